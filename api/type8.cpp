// Type-8 field functions. Placeholder until the Group 4 codec lands.
#include "api/state.h"

RP_EXPORT(void, SetNISTType8ImageColorInversion)(int32_t, int32_t, int32_t, int32_t) {}
RP_EXPORT(int32_t, CreateNISTType8UncompressedBinaryFieldfromImage)(const uint8_t*, int32_t,
                                                                    int32_t, uint8_t**, int32_t*) {
  return 0;
}
RP_EXPORT(int32_t, CreateNISTType8CompressedBinaryFieldfromImage)(const uint8_t*, int32_t,
                                                                  int32_t, uint8_t**, int32_t*) {
  return 0;
}
RP_EXPORT(uint8_t*, CreateImageFromNISTType8UncompressedBinaryField)(const uint8_t*, int32_t,
                                                                     int32_t, int32_t) {
  return nullptr;
}
RP_EXPORT(uint8_t*, CreateImageFromNISTType8CompressedBinaryField)(const uint8_t*, int32_t,
                                                                   int32_t, int32_t) {
  return nullptr;
}
RP_EXPORT(uint8_t*, CreateNISTType8UncompressedBinaryFieldfromHBITMAP)(HBITMAP) { return nullptr; }
RP_EXPORT(uint8_t*, CreateNISTType8CompressedBinaryFieldfromHBITMAP)(HBITMAP) { return nullptr; }
RP_EXPORT(uint8_t*, CreateNISTType8BinaryFieldfromHBITMAP)(HBITMAP, int32_t) { return nullptr; }
RP_EXPORT(HBITMAP, CreateHBITMAPfromNISTType8UncompressedBinaryField)(int32_t, int32_t,
                                                                      const uint8_t*, int32_t) {
  return nullptr;
}
RP_EXPORT(HBITMAP, CreateHBITMAPfromNISTType8CompressedBinaryField)(int32_t, int32_t,
                                                                    const uint8_t*, int32_t) {
  return nullptr;
}
RP_EXPORT(HBITMAP, CreateHBITMAPfromNISTType8BinaryField)(int32_t, int32_t, int32_t,
                                                          const uint8_t*, int32_t) {
  return nullptr;
}
RP_EXPORT(int32_t, ReadType8DataWidth)(void) { return 0; }
RP_EXPORT(int32_t, ReadType8DataHeight)(void) { return 0; }
RP_EXPORT(int32_t, ReadSizeOfNISTType8BinaryField)(void) { return 0; }
RP_EXPORT(int32_t, ReadType8DataCompressionType)(void) { return 0; }
RP_EXPORT(void, FreeNISTType8Image)(uint8_t*) {}

// Image file functions. Placeholder until the format dispatch lands.
#include "api/state.h"

RP_EXPORT(HBITMAP, CreateBMPFromFile)(const char*) { return nullptr; }
RP_EXPORT(int32_t, SaveBMPToFile)(HBITMAP, const char*, int32_t) { return rp::api::kClassic ? 1 : 0; }
RP_EXPORT(HBITMAP, CreateBMPFromWSQByteArray)(const uint8_t*, int32_t) { return nullptr; }
RP_EXPORT(int32_t, SaveWSQByteArrayToImageFile)(const uint8_t*, int32_t, const char*, int32_t) {
  return 0;
}
RP_EXPORT(HBITMAP, ConvertHBITMAPtoGrayScale256)(HBITMAP) { return nullptr; }
RP_EXPORT(int32_t, SaveHBITMAPtoFileAsGrayScale256BMP)(HBITMAP, const char*) { return 0; }

// Bitmap handle functions. Placeholder until the bitmap registry lands.
#include "api/state.h"

RP_EXPORT(HBITMAP, CreateDIBFromPixels)(const RidgepakBitmapInfo*, const void*, int32_t) {
  return nullptr;
}
RP_EXPORT(int32_t, ReadDIBInfo)(HBITMAP, RidgepakBitmapInfo*) { return 0; }
RP_EXPORT(int32_t, ReadDIBPixels)(HBITMAP, void*, int32_t) { return 0; }
RP_EXPORT(int32_t, DeleteDIB)(HBITMAP) { return 0; }

/*
 * Runs each bitmap conversion on the picture this flavour reads into: the one library-lifetime
 * object when kFlavour.shared_raster_object is set, otherwise a fresh picture per call. Each
 * wrapper forwards to the raster:: function of the same name; gray_from_bitmap adds the flavour's
 * gray rule and the ppi setting, and gray256_from_bitmap always uses the luminance rule.
 */
#include "api/shared_raster.h"

#include "api/state.h"

namespace rp::api {
namespace {

// Constructed when the library loads.
raster::Image g_shared_raster;

// Runs op on the picture this flavour reads bitmaps into.
template <class Op>
auto with_picture(Op op) {
  if constexpr (kFlavour.shared_raster_object) {
    return op(g_shared_raster);
  } else {
    // A scratch picture lives only for this call, so nothing read here reaches a later call.
    raster::Image scratch;
    return op(scratch);
  }
}

}  // namespace

raster::Image& shared_raster() { return g_shared_raster; }

raster::RasterStatus gray_from_bitmap(HBITMAP bitmap, std::vector<uint8_t>& gray, int32_t& width,
                                      int32_t& height) {
  return with_picture([&](raster::Image& picture) {
    return raster::gray_from_bitmap(picture, bitmap, kFlavour.gray_rule, settings().ppi, gray, width, height);
  });
}

raster::RasterStatus planes_from_bitmap(HBITMAP bitmap, std::vector<uint8_t>& planes,
                                        int32_t& width, int32_t& height) {
  return with_picture([&](raster::Image& picture) {
    return raster::planes_from_bitmap(picture, bitmap, planes, width, height);
  });
}

HBITMAP gray256_from_bitmap(HBITMAP bitmap) {
  return with_picture([&](raster::Image& picture) {
    return raster::gray256_from_bitmap(picture, bitmap, raster::GrayRule::Luminance);
  });
}

}  // namespace rp::api

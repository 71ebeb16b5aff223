// The raster operations as this flavour runs them.
//
// The 64 flavour reads every caller's bitmap into one shared raster object that lives as long
// as the library: it keeps the last picture read and a resolution (96 ppi at load, the ppi
// setting after gray_from_bitmap) that later saves through the object use. The classic
// flavour reads into a scratch picture per call and converts colour to gray by the average
// rule in its own code; the 8-bit gray bitmaps use the luminance rule in both flavours.
#pragma once

#include <cstdint>
#include <vector>

#include "api/flavour.h"
#include "raster/raster_ops.h"

namespace rp::api {

// The shared raster object (used by a flavour that keeps one).
raster::Image& shared_raster();

// gray_from_bitmap with this flavour's picture, rule and the ppi setting.
raster::RasterStatus gray_from_bitmap(HBITMAP bitmap, std::vector<uint8_t>& gray, int32_t& width,
                                      int32_t& height);
// planes_from_bitmap with this flavour's picture.
raster::RasterStatus planes_from_bitmap(HBITMAP bitmap, std::vector<uint8_t>& planes,
                                        int32_t& width, int32_t& height);
// gray256_from_bitmap with this flavour's picture (luminance rule).
HBITMAP gray256_from_bitmap(HBITMAP bitmap);

}  // namespace rp::api

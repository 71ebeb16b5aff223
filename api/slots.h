// The library's result slots for bitmaps: a returned bitmap stays the library's and lives
// until the next call that fills the same slot.
//
//  - returned-bitmap slot: CreateBMPFromFile, CreateBMPFromWSQByteArray and the three
//    CreateHBITMAPfromNISTType8*BinaryField functions share it;
//  - conversion slot: ConvertHBITMAPtoGrayScale256 alone.
#pragma once

#include "ridgepak.h"

namespace rp::api {

class BitmapSlot {
 public:
  BitmapSlot() = default;
  BitmapSlot(const BitmapSlot&) = delete;
  BitmapSlot& operator=(const BitmapSlot&) = delete;
  // No release at unload: the bitmap registry frees every bitmap it still holds.

  HBITMAP get() const { return held_; }
  // Deletes the bitmap the slot holds, if any; the slot is empty afterwards. A bitmap a
  // caller deleted against the rules is refused by the registry, nothing worse.
  void release();
  // Holds `bitmap` (null leaves the slot empty), releasing what the slot held; returns it.
  HBITMAP put(HBITMAP bitmap);

 private:
  HBITMAP held_ = nullptr;
};

BitmapSlot& returned_bitmap_slot();
BitmapSlot& conversion_slot();

}  // namespace rp::api

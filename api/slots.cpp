/*
 * Each slot owns at most one bitmap; put deletes the held bitmap only when handed a different one,
 * so putting the same handle again keeps it alive.
 */
#include "api/slots.h"

#include "platform/dib.h"

namespace rp::api {

void BitmapSlot::release() {
  if (held_) platform::delete_object(held_);
  held_ = nullptr;
}

HBITMAP BitmapSlot::put(HBITMAP bitmap) {
  if (bitmap != held_) release();
  held_ = bitmap;
  return bitmap;
}

BitmapSlot& returned_bitmap_slot() {
  static BitmapSlot slot;
  return slot;
}

BitmapSlot& conversion_slot() {
  static BitmapSlot slot;
  return slot;
}

}  // namespace rp::api

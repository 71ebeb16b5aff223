#include "raster/wsq_picture.h"

#include "wsq/decoder.h"

namespace rp::raster {

int decode_wsq_picture(const uint8_t* data, int32_t length, WsqPicture& out) {
  out = WsqPicture{};
  uint8_t* pixels = nullptr;
  int32_t depth = 0, lossy = 0;
  wsq::HeaderPickup pickup;  // lets the comment pass below go on from the decode's walk
  if (int ret = wsq::wsq_decode_mem(pixels, out.width, out.height, depth, out.ppi, lossy, out.encoder,
                                    out.software, data, length, {}, pickup)) {
    out = WsqPicture{};
    return ret;
  }
  out.gray.reset(pixels);
  wsq::HeaderComments found;
  // The stream has just decoded, so its first two markers read: the pass cannot fail, and a
  // walk it ends early leaves what it gathered.
  (void)wsq::read_header_comments(found, pickup, data, length);
  out.has_comment = found.com_segments > 0 && found.last_read;
  if (out.has_comment) out.comment = std::move(found.last_text);
  return 0;
}

}  // namespace rp::raster

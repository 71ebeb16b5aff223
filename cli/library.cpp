#include "cli/library.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cli/console.h"
#include "cli/failure.h"
#include "cli/output.h"
#include "ridgepak.h"

namespace rp::cli {
namespace {

void show_diagnostic(const char* text, void*) {
  if (verbose() && text) print_raw(text);
}

void show_message_box(const char* caption, const char* text, int32_t, void*) {
  if (verbose()) print_line(std::string(caption ? caption : "") + ": " + (text ? text : ""));
}

// The reason of the calling thread's last failed rp_ call.
std::string reason(const char* fallback) {
  const char* e = rp_last_error();
  return e && *e ? std::string(e) : std::string(fallback);
}

// Takes what the library handed out in an image: the pixels become the picture's.
Picture take(rp_image& image) {
  Picture p;
  p.width = image.width;
  p.height = image.height;
  p.ppi_x = image.ppi_x > 0 ? image.ppi_x : 0;
  p.ppi_y = image.ppi_y > 0 ? image.ppi_y : 0;
  p.format = image.format ? image.format : "";
  p.page_count = std::max(1, image.page_count);
  p.orientation = image.orientation >= 1 && image.orientation <= 8 ? image.orientation : 1;
  if (image.pixels) {
    p.gray.assign(image.pixels, image.pixels + static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
  }
  rp_free(image.pixels);
  image.pixels = nullptr;
  return p;
}

// A pointer the library accepts for bytes that may be none.
const uint8_t* bytes_of(const std::vector<uint8_t>& v) {
  static const uint8_t kNone = 0;
  return v.empty() ? &kNone : v.data();
}

// Bytes the library handed out, copied and released.
std::vector<uint8_t> take(uint8_t* data, size_t size) {
  std::vector<uint8_t> out(data, data + size);
  rp_free(data);
  return out;
}

}  // namespace

void install_library_hooks() {
  SetDiagnosticHandler(show_diagnostic, nullptr);
  SetMessageBoxHandler(show_message_box, nullptr);
}

std::vector<uint8_t> encode_wsq(const Picture& picture, double bitrate, int32_t ppi, const char* comment,
                                const std::string& name) {
  rp_options o{};
  o.bitrate = bitrate;
  o.ppi = ppi;
  o.comment = comment;
  uint8_t* out = nullptr;
  size_t size = 0;
  if (rp_wsq_encode(picture.gray.data(), picture.width, picture.height, &o, &out, &size) != RP_OK) {
    throw Failure(name, reason("WSQ encoding failed"));
  }
  return take(out, size);
}

Picture decode_wsq(const std::vector<uint8_t>& stream, const std::string& name) {
  rp_image image{};
  if (rp_wsq_decode(bytes_of(stream), stream.size(), &image) != RP_OK) {
    rp_free(image.pixels);
    throw Failure(name, reason("the stream does not decode"));
  }
  Picture p = take(image);
  p.format = "wsq";
  return p;
}

bool looks_like_wsq(const std::vector<uint8_t>& head) {
  return head.size() >= 2 && head[0] == 0xFF && head[1] == 0xA0;
}

Picture load_picture(const std::string& path, const LoadOptions& options) {
  // Files and standard input alike: read here (so a missing file or a folder says so), the
  // format found by the library from the content.
  const std::vector<uint8_t> bytes = read_file(path);
  // A file that begins as a WSQ stream or says it is one gets the decoder's own reason.
  if (looks_like_wsq(bytes) || lower_extension(path) == "wsq") {
    try {
      return decode_wsq(bytes, path);
    } catch (Failure& f) {
      throw std::move(f.mark_unreadable());
    }
  }
  rp_options o{};
  o.page = options.page;
  rp_image image{};
  if (rp_load_memory(bytes_of(bytes), bytes.size(), &o, &image) != RP_OK) {
    rp_free(image.pixels);
    throw std::move(Failure(path, reason("not a picture the library reads")).mark_unreadable());
  }
  return take(image);
}

std::vector<uint8_t> save_picture(const Picture& picture, const Format& format, const std::string& report_name) {
  rp_options o{};
  o.ppi = picture.ppi_x > 0 ? static_cast<int32_t>(std::lround(picture.ppi_x)) : 0;
  uint8_t* out = nullptr;
  size_t size = 0;
  if (rp_save_memory(picture.gray.data(), picture.width, picture.height, format.name.c_str(), &o, &out, &size) !=
      RP_OK) {
    throw Failure(report_name, reason("the library could not write the file"));
  }
  return take(out, size);
}

int32_t loaded_bit_depth(const std::string& path) {
  if (is_stdio(path)) return 0;
  HBITMAP loaded = CreateBMPFromFile(path.c_str());
  RidgepakBitmapInfo info{};
  if (!loaded || !ReadDIBInfo(loaded, &info)) return 0;
  if (info.bits_per_pixel != 24 && info.bits_per_pixel != 32) return info.bits_per_pixel;
  // The loader widens pictures it keeps no palette for: gray content is 8 bits all the same.
  const int64_t rows = std::abs(static_cast<int64_t>(info.height));
  const int64_t size = int64_t{info.stride} * rows;
  if (size <= 0 || size > INT32_MAX) return info.bits_per_pixel;
  std::vector<uint8_t> stored(static_cast<size_t>(size));
  if (ReadDIBPixels(loaded, stored.data(), static_cast<int32_t>(size)) != size) return info.bits_per_pixel;
  const int step = info.bits_per_pixel / 8;
  for (int64_t y = 0; y < rows; ++y) {
    const uint8_t* p = stored.data() + y * info.stride;
    for (int32_t x = 0; x < info.width; ++x, p += step) {
      if (p[0] != p[1] || p[1] != p[2]) return 24;
    }
  }
  return 8;
}

}  // namespace rp::cli

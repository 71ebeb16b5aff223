// The rp_ functions of a loaded library, and small helpers of their tests.
#pragma once

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/library.h"
#include "tests/wsq/encode/encode_helpers.h"

namespace rp::test {

// Groups the library's rp_ entry points as function pointers taken from one loaded Library, plus
// helpers that copy each buffer the library hands out into a std::vector or std::string and then
// release it through the library's own free pointer.
struct Rp {
  // Every pointer is looked up once, here, so the Library must stay loaded for as long as this
  // object is used.
  explicit Rp(const Library& lib)
      : version(RP_FN(lib, rp_version)),
        last_error(RP_FN(lib, rp_last_error)),
        free(RP_FN(lib, rp_free)),
        load_file(RP_FN(lib, rp_load_file)),
        load_memory(RP_FN(lib, rp_load_memory)),
        save_file(RP_FN(lib, rp_save_file)),
        save_memory(RP_FN(lib, rp_save_memory)),
        wsq_encode(RP_FN(lib, rp_wsq_encode)),
        wsq_decode(RP_FN(lib, rp_wsq_decode)),
        wsq_describe(RP_FN(lib, rp_wsq_describe)),
        type8_encode(RP_FN(lib, rp_type8_encode)),
        type8_decode(RP_FN(lib, rp_type8_decode)),
        format_list(RP_FN(lib, rp_format_list)) {}

  decltype(&::rp_version) version;
  decltype(&::rp_last_error) last_error;
  decltype(&::rp_free) free;
  decltype(&::rp_load_file) load_file;
  decltype(&::rp_load_memory) load_memory;
  decltype(&::rp_save_file) save_file;
  decltype(&::rp_save_memory) save_memory;
  decltype(&::rp_wsq_encode) wsq_encode;
  decltype(&::rp_wsq_decode) wsq_decode;
  decltype(&::rp_wsq_describe) wsq_describe;
  decltype(&::rp_type8_encode) type8_encode;
  decltype(&::rp_type8_decode) type8_decode;
  decltype(&::rp_format_list) format_list;

  // Bytes the library handed out, copied and released.
  std::vector<uint8_t> take(uint8_t* p, size_t n) const {
    // A null pointer gives an empty vector whatever n says, and the pointer is still passed on to
    // free.
    std::vector<uint8_t> v(p, p + (p ? n : 0));
    free(p);
    return v;
  }
  // The text is copied before free runs, so the returned string does not depend on the library's
  // buffer; null becomes an empty string.
  std::string take_text(char* p) const {
    std::string s = p ? p : "";
    free(p);
    return s;
  }

  // A loaded or decoded picture, copied and released.
  struct Picture {
    // Return code of the load; the picture fields below are filled only when it equals RP_OK and
    // otherwise keep their zero or empty defaults.
    int32_t status = 0;
    std::string error;
    Gray gray;
    double ppi_x = 0, ppi_y = 0;
    std::string format;
    int32_t page_count = 0, orientation = 0;
  };
  // last_error is read straight after the caller's load, so no other library call may come between
  // them. Width and height are widened to size_t before multiplying, so 97 x 131 takes exactly
  // 12707 bytes.
  Picture picture(int32_t status, rp_image& img) const {
    Picture p;
    p.status = status;
    p.error = last_error();
    if (status == RP_OK) {
      p.gray.width = img.width;
      p.gray.height = img.height;
      p.gray.pixels = take(img.pixels, static_cast<size_t>(img.width) * static_cast<size_t>(img.height));
      p.ppi_x = img.ppi_x;
      p.ppi_y = img.ppi_y;
      // Only the format text is copied; unlike pixels, its pointer is not freed here.
      p.format = img.format ? img.format : "";
      p.page_count = img.page_count;
      p.orientation = img.orientation;
    }
    return p;
  }
  Picture load(const std::vector<uint8_t>& bytes, const rp_options* o = nullptr) const {
    // Zero-initialised so that any field the load leaves untouched reads as null or zero.
    rp_image img{};
    const int32_t st = load_memory(bytes.data(), bytes.size(), o, &img);
    return picture(st, img);
  }
  Picture load(const std::string& path, const rp_options* o = nullptr) const {
    rp_image img{};
    const int32_t st = load_file(path.c_str(), o, &img);
    return picture(st, img);
  }

  struct Bytes {
    int32_t status = 0;
    std::string error;
    std::vector<uint8_t> bytes;
  };
  // out and n start at null and zero, so if the save writes nothing, take yields an empty vector;
  // the error text is read before take calls free.
  Bytes save(const Gray& g, const char* format, const rp_options* o = nullptr) const {
    uint8_t* out = nullptr;
    size_t n = 0;
    Bytes b;
    b.status = save_memory(g.pixels.data(), g.width, g.height, format, o, &out, &n);
    b.error = last_error();
    b.bytes = take(out, n);
    return b;
  }
  // Same pattern as save, through the WSQ encoder, which takes no format name.
  Bytes encode(const Gray& g, const rp_options* o = nullptr) const {
    uint8_t* out = nullptr;
    size_t n = 0;
    Bytes b;
    b.status = wsq_encode(g.pixels.data(), g.width, g.height, o, &out, &n);
    b.error = last_error();
    b.bytes = take(out, n);
    return b;
  }
};

// A file that does not open yields an empty vector, because the stream starts failed and both
// iterators compare equal.
inline std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  // The temporary stream is closed at the end of this statement, so the file is complete on
  // return; write failures are not reported.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

}  // namespace rp::test

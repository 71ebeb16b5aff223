#include "raster/codec_jpeg2000.h"

#include <openjpeg.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/diag.h"

namespace rp::raster {
namespace {

OPJ_SIZE_T read_fn(void* dst, OPJ_SIZE_T n, void* user) {
  const size_t k = static_cast<MemoryFile*>(user)->read(dst, n);
  return k ? k : static_cast<OPJ_SIZE_T>(-1);
}

OPJ_SIZE_T write_fn(void* src, OPJ_SIZE_T n, void* user) {
  return static_cast<MemoryFile*>(user)->write(src, n) ? n : static_cast<OPJ_SIZE_T>(-1);
}

OPJ_OFF_T skip_fn(OPJ_OFF_T n, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  if (n < 0 && static_cast<uint64_t>(-n) > f->pos) return -1;
  return f->seek(f->pos + static_cast<uint64_t>(n)) ? n : -1;
}

OPJ_BOOL seek_fn(OPJ_OFF_T n, void* user) {
  return n >= 0 && static_cast<MemoryFile*>(user)->seek(static_cast<uint64_t>(n)) ? OPJ_TRUE : OPJ_FALSE;
}

void quiet(const char*, void*) {}
void tell_error(const char* message, void*) { platform::library_message("OpenJPEG", message); }

struct Handles {
  opj_stream_t* stream = nullptr;
  opj_codec_t* codec = nullptr;
  opj_image_t* image = nullptr;
  ~Handles() {
    if (image) opj_image_destroy(image);
    if (codec) opj_destroy_codec(codec);
    if (stream) opj_stream_destroy(stream);
  }
};

void silence(opj_codec_t* codec) {
  opj_set_info_handler(codec, quiet, nullptr);
  opj_set_warning_handler(codec, quiet, nullptr);
  opj_set_error_handler(codec, tell_error, nullptr);
}

bool is_jp2(const uint8_t* data, size_t size) {
  static constexpr uint8_t kSignature[] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  return size >= sizeof kSignature && std::memcmp(data, kSignature, sizeof kSignature) == 0;
}

uint8_t to8(int32_t v, const opj_image_comp_t& c) {
  int64_t u = v;
  if (c.sgnd) u += int64_t{1} << (c.prec - 1);
  const int64_t max = (int64_t{1} << c.prec) - 1;
  u = std::clamp<int64_t>(u, 0, max);
  if (c.prec == 8) return static_cast<uint8_t>(u);
  if (c.prec > 8) return static_cast<uint8_t>(u >> (c.prec - 8));
  return static_cast<uint8_t>(u * 255 / max);
}

}  // namespace

CodecStatus read_jpeg2000(const uint8_t* data, size_t size, Image& image) {
  image = Image{};
  const bool jp2 = is_jp2(data, size);
  if (!jp2 && !(size >= 4 && data[0] == 0xFF && data[1] == 0x4F && data[2] == 0xFF && data[3] == 0x51))
    return CodecStatus::Corrupt;
  MemoryFile buffer = MemoryFile::reading(data, size);
  Handles h;
  h.stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
  h.codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  if (!h.stream || !h.codec) return CodecStatus::NoMemory;
  opj_stream_set_user_data(h.stream, &buffer, nullptr);
  opj_stream_set_user_data_length(h.stream, size);
  opj_stream_set_read_function(h.stream, read_fn);
  opj_stream_set_skip_function(h.stream, skip_fn);
  opj_stream_set_seek_function(h.stream, seek_fn);
  silence(h.codec);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  if (!opj_setup_decoder(h.codec, &parameters)) return CodecStatus::Corrupt;
  if (!opj_read_header(h.stream, h.codec, &h.image) || !h.image) return CodecStatus::Corrupt;
  const opj_image_t* img = h.image;
  if (img->x1 <= img->x0 || img->y1 <= img->y0) return CodecStatus::Corrupt;
  const uint64_t width = img->x1 - img->x0, height = img->y1 - img->y0;
  const uint32_t used = img->numcomps >= 3 ? 3 : img->numcomps == 1 ? 1 : 0;
  if (used == 0) return CodecStatus::Unsupported;
  if (!image_size_ok(width, height, used == 1 ? 8 : 24)) return CodecStatus::BadSize;
  for (uint32_t i = 0; i < used; ++i) {
    const opj_image_comp_t& c = img->comps[i];
    if (c.dx != 1 || c.dy != 1 || c.x0 != 0 || c.y0 != 0 || c.w != width || c.h != height)
      return CodecStatus::Unsupported;
    if (c.prec < 1 || c.prec > 31) return CodecStatus::Unsupported;
  }
  if (!opj_decode(h.codec, h.stream, h.image) || !opj_end_decompress(h.codec, h.stream))
    return CodecStatus::Corrupt;
  for (uint32_t i = 0; i < used; ++i)
    if (!img->comps[i].data || img->comps[i].w != width || img->comps[i].h != height) return CodecStatus::Corrupt;
  if (CodecStatus s = make_image(image, width, height, used == 1 ? 8 : 24); s != CodecStatus::Ok) return s;
  for (uint64_t y = 0; y < height; ++y) {
    uint8_t* dst = image.top_row(static_cast<int32_t>(y));
    for (uint64_t x = 0; x < width; ++x) {
      const size_t i = y * width + x;
      if (used == 1) {
        dst[x] = to8(img->comps[0].data[i], img->comps[0]);
        continue;
      }
      for (uint32_t c = 0; c < 3; ++c) dst[3 * x + 2 - c] = to8(img->comps[c].data[i], img->comps[c]);
    }
  }
  return CodecStatus::Ok;
}

CodecStatus write_jpeg2000(const Image& image, Jpeg2000Kind kind, double rate, std::vector<uint8_t>& out,
                           bool always_rgb) {
  out.clear();
  if (!image.valid()) return CodecStatus::BadSize;
  if (!(rate > 0)) return CodecStatus::Unsupported;
  const bool gray = !always_rgb && image.bpp == 8 && is_gray_ramp(image) && image.palette.size() == 256;
  const uint32_t comps = gray ? 1 : 3;
  opj_image_cmptparm_t parms[3];
  std::memset(parms, 0, sizeof parms);
  for (uint32_t c = 0; c < comps; ++c) {
    parms[c].dx = parms[c].dy = 1;
    parms[c].w = static_cast<OPJ_UINT32>(image.width);
    parms[c].h = static_cast<OPJ_UINT32>(image.height);
    parms[c].prec = 8;
    parms[c].sgnd = 0;
  }
  Handles h;
  h.image = opj_image_create(comps, parms, gray ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB);
  if (!h.image) return CodecStatus::NoMemory;
  h.image->x0 = h.image->y0 = 0;
  h.image->x1 = static_cast<OPJ_UINT32>(image.width);
  h.image->y1 = static_cast<OPJ_UINT32>(image.height);
  for (int32_t r = 0; r < image.height; ++r) {
    const int32_t y = image.height - 1 - r;
    for (int32_t x = 0; x < image.width; ++x) {
      const size_t i = static_cast<size_t>(r) * image.width + x;
      if (gray) {
        h.image->comps[0].data[i] = image.row(y)[x];
        continue;
      }
      const Rgbq p = pixel_at(image, x, y);
      h.image->comps[0].data[i] = p.r;
      h.image->comps[1].data[i] = p.g;
      h.image->comps[2].data[i] = p.b;
    }
  }
  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  parameters.tcp_numlayers = 1;
  parameters.cp_disto_alloc = 1;
  if (rate < 1) {
    parameters.tcp_rates[0] = static_cast<float>(1 / rate);  // compression ratio
    parameters.irreversible = 1;
  } else {
    parameters.tcp_rates[0] = 0;  // lossless
    parameters.irreversible = 0;
  }
  // The smallest side must hold 2^(resolutions - 1) samples.
  int resolutions = 1;
  while (resolutions < 6 && (std::min(image.width, image.height) >> resolutions) > 0) ++resolutions;
  parameters.numresolution = resolutions;
  h.codec = opj_create_compress(kind == Jpeg2000Kind::Jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  if (!h.codec) return CodecStatus::NoMemory;
  silence(h.codec);
  if (!opj_setup_encoder(h.codec, &parameters, h.image)) return CodecStatus::Unsupported;
  MemoryFile buffer = MemoryFile::writing(out);
  h.stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE);
  if (!h.stream) return CodecStatus::NoMemory;
  opj_stream_set_user_data(h.stream, &buffer, nullptr);
  opj_stream_set_write_function(h.stream, write_fn);
  opj_stream_set_skip_function(h.stream, skip_fn);
  opj_stream_set_seek_function(h.stream, seek_fn);
  const bool ok = opj_start_compress(h.codec, h.image, h.stream) && opj_encode(h.codec, h.stream) &&
                  opj_end_compress(h.codec, h.stream);
  if (!ok) {
    out.clear();
    return CodecStatus::WriteFailed;
  }
  return CodecStatus::Ok;
}

double classic_jpeg2000_rate(int32_t width, int32_t height) {
  const double pixels = static_cast<double>(width) * height;
  if (pixels <= 2500) return 1;
  const int components = 3, bytes_per_pixel = 3;
  const double r = 100.0 / (15 * 15) + (550.0 + 142.0 * (components - 1)) /
                                           (pixels * bytes_per_pixel * components);
  // The rate as the encoder option text carries it ("%g"), read back; free of the locale.
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, r, std::chars_format::general, 6);
  double rate = r;
  std::from_chars(text, written.ptr, rate);
  return rate;
}

}  // namespace rp::raster

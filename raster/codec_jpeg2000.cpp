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

// What a code stream declares, read from its headers before OpenJPEG sees it. OpenJPEG
// builds its coding records for every tile and component when it reads the main header, and
// its code-block records for every component when it decodes, used or not: a few hundred
// bytes of stream can declare 16384 components and 65535 tiles. The budget below is worked
// out from these figures, measured on OpenJPEG 2.5: per tile about 9.6 KiB plus 1.05 KiB per
// component; per code block (or precinct, whichever is smaller) about 550 bytes; per decoded
// sample 4 bytes.
struct Declared {
  uint64_t tiles = 0;
  uint64_t largest_tile = 0;  // samples of the largest tile of one full-size component
  std::vector<uint64_t> samples;  // per component
  uint32_t smallest_block = 1u << 30;  // samples in the smallest code block any header allows
  // A component transform mixes the first three components: OpenJPEG skips it when asked for
  // some components only, so such streams are decoded whole.
  bool transform = false;
};

constexpr uint64_t kTileBytes = 10 * 1024;
constexpr uint64_t kTileComponentBytes = 3 * 1024;  // coding record and decode-time tile record
constexpr uint64_t kBlockBytes = 640;
constexpr uint64_t kSampleBytes = 4;

uint32_t be16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }
uint32_t be32(const uint8_t* p) { return be16(p) << 16 | be16(p + 2); }
uint64_t ceil_div(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// Code-block style of a COD or COC segment body (from the decomposition levels on): the
// smallest block it allows, limited at each resolution by the precinct size.
void take_block_style(const uint8_t* p, size_t n, bool precincts, Declared& d) {
  if (n < 3) return;
  const uint32_t levels = std::min<uint32_t>(p[0], 32);
  const uint32_t xcb = (p[1] & 15) + 2, ycb = (p[2] & 15) + 2;
  for (uint32_t r = 0; r <= levels; ++r) {
    uint32_t w = xcb, h = ycb;
    if (precincts) {
      const uint8_t pp = 5 + r < n ? p[5 + r] : 0;
      const uint32_t pw = pp & 15, ph = pp >> 4;
      w = std::min(w, r ? (pw ? pw - 1 : 0) : pw);
      h = std::min(h, r ? (ph ? ph - 1 : 0) : ph);
    }
    // Code-block sides are at most 2^17 each: a block past 2^31 samples counts as 2^31.
    d.smallest_block = std::min(d.smallest_block, 1u << std::min<uint32_t>(w + h, 31));
  }
}

// Reads SIZ and walks the main and tile-part headers for their code-block styles. False when
// the stream is not one OpenJPEG could decode either.
bool read_declared(const uint8_t* cs, size_t n, Declared& d) {
  if (n < 6 || be16(cs) != 0xFF4F || be16(cs + 2) != 0xFF51) return false;
  const uint32_t lsiz = be16(cs + 4);
  if (lsiz < 41 || n < 4 + static_cast<size_t>(lsiz)) return false;
  const uint8_t* siz = cs + 6;
  const uint64_t xsiz = be32(siz + 2), ysiz = be32(siz + 6), xo = be32(siz + 10), yo = be32(siz + 14);
  const uint64_t xt = be32(siz + 18), yt = be32(siz + 22), xto = be32(siz + 26), yto = be32(siz + 30);
  const uint32_t csiz = be16(siz + 34);
  if (csiz < 1 || csiz > 16384 || lsiz != 38 + 3 * csiz) return false;
  if (xsiz <= xo || ysiz <= yo || xt == 0 || yt == 0 || xto > xo || yto > yo || xto + xt <= xo ||
      yto + yt <= yo)
    return false;
  d.tiles = ceil_div(xsiz - xto, xt) * ceil_div(ysiz - yto, yt);
  d.largest_tile = std::min(xt, xsiz - xo) * std::min(yt, ysiz - yo);
  for (uint32_t c = 0; c < csiz; ++c) {
    const uint8_t* comp = siz + 36 + 3 * c;
    const uint64_t dx = comp[1], dy = comp[2];
    if (dx == 0 || dy == 0) return false;
    d.samples.push_back((ceil_div(xsiz, dx) - ceil_div(xo, dx)) * (ceil_div(ysiz, dy) - ceil_div(yo, dy)));
  }
  const size_t coc_index = csiz < 257 ? 1 : 2;
  size_t pos = 4 + lsiz;
  while (pos + 4 <= n) {
    const uint32_t marker = be16(cs + pos);
    if (marker == 0xFFD9) break;  // EOC
    const uint32_t length = be16(cs + pos + 2);
    if (length < 2 || pos + 2 + length > n) break;
    const uint8_t* body = cs + pos + 4;
    const size_t body_n = length - 2;
    if (marker == 0xFF52 && body_n >= 5) {  // COD: Scod, progression, layers, transform
      take_block_style(body + 5, body_n - 5, body[0] & 1, d);
      d.transform |= body[4] != 0;
    }
    if (marker == 0xFF74 || marker == 0xFF75 || marker == 0xFF77) d.transform = true;  // MCT, MCC, MCO
    if (marker == 0xFF53 && body_n > coc_index + 1)  // COC: component, Scoc
      take_block_style(body + coc_index + 1, body_n - coc_index - 1, body[coc_index] & 1, d);
    if (marker == 0xFF90 && body_n >= 8) {  // SOT: the tile-part header runs to SOD
      const uint64_t psot = be32(body + 2);
      size_t hp = pos + 2 + length;
      while (hp + 4 <= n && be16(cs + hp) != 0xFF93) {
        const uint32_t hl = be16(cs + hp + 2);
        if (hl < 2 || hp + 2 + hl > n) break;
        const uint32_t hm = be16(cs + hp);
        const uint8_t* hb = cs + hp + 4;
        if (hm == 0xFF52 && hl - 2 >= 5) {
          take_block_style(hb + 5, hl - 7, hb[0] & 1, d);
          d.transform |= hb[4] != 0;
        }
        if (hm == 0xFF74 || hm == 0xFF75 || hm == 0xFF77) d.transform = true;
        if (hm == 0xFF53 && hl - 2 > coc_index + 1)
          take_block_style(hb + coc_index + 1, hl - 2 - coc_index - 1, hb[coc_index] & 1, d);
        hp += 2 + hl;
      }
      if (psot < 14) break;  // 0: the last tile-part runs to the end
      pos += psot;
      continue;
    }
    pos += 2 + length;
  }
  if (d.smallest_block > (1u << 20)) d.smallest_block = 1;  // no COD read: assume the worst
  return true;
}

// The code stream of a JP2 file: the contents of its first jp2c box.
bool code_stream_of_jp2(const uint8_t* data, size_t size, const uint8_t*& cs, size_t& n) {
  size_t pos = 0;
  while (pos + 8 <= size) {
    uint64_t length = be32(data + pos);
    size_t header = 8;
    if (length == 1) {
      if (pos + 16 > size) return false;
      length = uint64_t{be32(data + pos + 8)} << 32 | be32(data + pos + 12);
      header = 16;
    } else if (length == 0) {
      length = size - pos;
    }
    if (length < header || length > size - pos) return false;
    if (std::memcmp(data + pos + 4, "jp2c", 4) == 0) {
      cs = data + pos + header;
      n = static_cast<size_t>(length) - header;
      return true;
    }
    pos += static_cast<size_t>(length);
  }
  return false;
}

}  // namespace

uint64_t jpeg2000_working_bytes(const uint8_t* data, size_t size, uint32_t shown, bool* shown_only) {
  if (shown_only) *shown_only = false;
  const uint8_t* cs = data;
  size_t n = size;
  if (is_jp2(data, size) && !code_stream_of_jp2(data, size, cs, n)) return UINT64_MAX;
  Declared d;
  if (!read_declared(cs, n, d)) return UINT64_MAX;
  const uint64_t comps = d.samples.size();
  const bool subset = !d.transform && shown < comps;
  if (shown_only) *shown_only = subset;
  const uint64_t decoded = subset ? shown : comps;
  // Every term is far below 2^64: tiles < 2^32 (OpenJPEG takes at most 65535), components at
  // most 16384, samples per component below 2^64 / 2^14 only for absurd sizes, which the
  // saturating sum below keeps absurd.
  auto add = [](uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; };
  auto mul = [](uint64_t a, uint64_t b) { return a && b > UINT64_MAX / a ? UINT64_MAX : a * b; };
  uint64_t total = mul(d.tiles, add(kTileBytes, mul(comps, kTileComponentBytes)));
  for (uint64_t c = 0; c < comps; ++c) {
    total = add(total, mul(d.samples[c], kBlockBytes) / d.smallest_block);
    if (c < decoded) {
      total = add(total, mul(d.samples[c], kSampleBytes));
      if (d.tiles > 1) total = add(total, mul(d.largest_tile, kSampleBytes));
    }
  }
  return add(total, 2 * uint64_t{size});
}

CodecStatus read_jpeg2000(const uint8_t* data, size_t size, Image& image) {
  image = Image{};
  const bool jp2 = is_jp2(data, size);
  if (!jp2 && !(size >= 4 && data[0] == 0xFF && data[1] == 0x4F && data[2] == 0xFF && data[3] == 0x51))
    return CodecStatus::Corrupt;
  // Refused before OpenJPEG allocates anything: what the headers declare must decode within
  // the budget, counting the components it decodes (no more than three) and the records it
  // keeps for all of them.
  bool shown_only = false;
  if (jpeg2000_working_bytes(data, size, 3, &shown_only) > kJpeg2000Budget) return CodecStatus::BadSize;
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
  // Only the components shown are decoded where no transform ties them to the others (OpenJPEG
  // still keeps block records for every component).
  static constexpr OPJ_UINT32 kShown[3] = {0, 1, 2};
  if (shown_only && img->numcomps > used && !opj_set_decoded_components(h.codec, used, kShown, OPJ_FALSE))
    return CodecStatus::Corrupt;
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

namespace {

// The sample of component c at column x of top row r.
uint8_t sample(const Image& image, bool gray, uint32_t c, int32_t x, int32_t r) {
  const int32_t y = image.height - 1 - r;
  if (gray) return image.row(y)[x];
  const Rgbq p = pixel_at(image, x, y);
  return c == 0 ? p.r : c == 1 ? p.g : p.b;
}

}  // namespace

CodecStatus write_jpeg2000(const Image& image, Jpeg2000Kind kind, double rate, std::vector<uint8_t>& out,
                           bool always_rgb) {
  out.clear();
  if (!image.valid()) return CodecStatus::BadSize;
  if (!(rate > 0)) return CodecStatus::Unsupported;
  const bool gray = !always_rgb && image.bpp == 8 && is_gray_ramp(image) && image.palette.size() == 256;
  const uint32_t comps = gray ? 1 : 3;
  // Large pictures go to OpenJPEG a tile at a time: whole, it would hold two 32-bit copies of
  // every sample (a 9000 x 9000 RGB picture took 1.9 GB); in tiles it holds one tile's.
  const bool tiled = uint64_t{static_cast<uint32_t>(image.width)} * static_cast<uint32_t>(image.height) >
                     kJpeg2000TiledAbove;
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
  const OPJ_COLOR_SPACE space = gray ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB;
  h.image = tiled ? opj_image_tile_create(comps, parms, space) : opj_image_create(comps, parms, space);
  if (!h.image) return CodecStatus::NoMemory;
  h.image->x0 = h.image->y0 = 0;
  h.image->x1 = static_cast<OPJ_UINT32>(image.width);
  h.image->y1 = static_cast<OPJ_UINT32>(image.height);
  if (!tiled) {
    for (int32_t r = 0; r < image.height; ++r)
      for (int32_t x = 0; x < image.width; ++x) {
        const size_t i = static_cast<size_t>(r) * image.width + x;
        for (uint32_t c = 0; c < comps; ++c) h.image->comps[c].data[i] = sample(image, gray, c, x, r);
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
  if (tiled) {
    parameters.tile_size_on = OPJ_TRUE;
    parameters.cp_tx0 = parameters.cp_ty0 = 0;
    parameters.cp_tdx = parameters.cp_tdy = static_cast<int>(kJpeg2000Tile);
  }
  // The smallest side (of a tile, when tiled) must hold 2^(resolutions - 1) samples.
  const int32_t side = std::min(image.width, image.height);
  const int32_t smallest = tiled ? std::min<int32_t>(side, static_cast<int32_t>(kJpeg2000Tile)) : side;
  int resolutions = 1;
  while (resolutions < 6 && (smallest >> resolutions) > 0) ++resolutions;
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
  bool ok = opj_start_compress(h.codec, h.image, h.stream);
  if (ok && tiled) {
    // Tiles in raster order, each as its components' planes of 8-bit samples.
    const uint32_t across = (static_cast<uint32_t>(image.width) + kJpeg2000Tile - 1) / kJpeg2000Tile;
    const uint32_t down = (static_cast<uint32_t>(image.height) + kJpeg2000Tile - 1) / kJpeg2000Tile;
    std::vector<uint8_t> tile;
    for (uint32_t ty = 0; ok && ty < down; ++ty)
      for (uint32_t tx = 0; ok && tx < across; ++tx) {
        const int32_t x0 = static_cast<int32_t>(tx * kJpeg2000Tile), r0 = static_cast<int32_t>(ty * kJpeg2000Tile);
        const int32_t w = std::min<int32_t>(static_cast<int32_t>(kJpeg2000Tile), image.width - x0);
        const int32_t rows = std::min<int32_t>(static_cast<int32_t>(kJpeg2000Tile), image.height - r0);
        tile.resize(static_cast<size_t>(w) * rows * comps);
        uint8_t* dst = tile.data();
        for (uint32_t c = 0; c < comps; ++c)
          for (int32_t r = 0; r < rows; ++r)
            for (int32_t x = 0; x < w; ++x) *dst++ = sample(image, gray, c, x0 + x, r0 + r);
        ok = opj_write_tile(h.codec, ty * across + tx, tile.data(), static_cast<OPJ_UINT32>(tile.size()), h.stream);
      }
  } else if (ok) {
    ok = opj_encode(h.codec, h.stream);
  }
  ok = ok && opj_end_compress(h.codec, h.stream);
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

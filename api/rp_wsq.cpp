// rp_wsq_encode, rp_wsq_decode and rp_wsq_describe: WSQ streams in memory with explicit
// options, over the same encoder and decoder as the stream exports.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "api/bitrate.h"
#include "api/rp_common.h"
#include "api/rp_wsq.h"
#include "wsq/decoder.h"
#include "wsq/encoder.h"
#include "wsq/layout.h"

namespace rp::api::rpc {

// A bit rate of 0 or no options selects the default. A ppi of 0 selects the WSQ default ppi.
// Negative ppi is refused, and no upper ppi bound applies here.
int32_t wsq_options(const rp_options* options, float& rate, int32_t& ppi) {
  double r = options ? options->bitrate : 0.0;
  if (r == 0.0) r = kDefaultBitrate;
  // The rate later becomes a float, so values above FLT_MAX, such as 1e39, are refused along with
  // zero, negative and non-finite rates.
  if (!std::isfinite(r) || r <= 0.0 || r > FLT_MAX) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", r);
    return fail(RP_ERR_ARGUMENT, std::string("bit rate ") + text + " must be a positive finite number");
  }
  rate = wsq_bitrate(r);
  ppi = options && options->ppi != 0 ? options->ppi : kDefaultWsqPpi;
  if (ppi < 0) return fail(RP_ERR_ARGUMENT, "ppi " + std::to_string(ppi) + " is negative");
  return RP_OK;
}

int32_t wsq_encode(const uint8_t* pixels, int32_t width, int32_t height, const rp_options* options,
                   std::vector<uint8_t>& stream) {
  if (int32_t st = check_pixels(pixels, width, height)) return st;
  float rate = 0;
  int32_t ppi = 0;
  if (int32_t st = wsq_options(options, rate, ppi)) return st;
  uint8_t* out = nullptr;
  int32_t len = 0;
  // The samples are always passed as 8-bit. The comment comes from the options, when given, and
  // the software number from the library's flavour.
  const int rc = wsq::wsq_encode_1(&out, &len, rate, pixels, width, height, 8, ppi,
                                   options ? options->comment : nullptr, kFlavour.software_number);
  if (rc != 0) {
    // Return code -14 maps to RP_ERR_LIMIT; -10, -12 and -13 map to RP_ERR_MEMORY; any other
    // nonzero code maps to RP_ERR_CODEC. The code is also kept in the message.
    const bool size_refused = rc == -14;
    return fail(size_refused ? RP_ERR_LIMIT : rc == -10 || rc == -12 || rc == -13 ? RP_ERR_MEMORY : RP_ERR_CODEC,
                "WSQ encoding failed (" + std::to_string(rc) + ")");
  }
  // If assign throws, the encoder's malloc'd buffer is freed before rethrowing, so it does not
  // leak.
  try {
    stream.assign(out, out + len);
  } catch (...) {
    std::free(out);
    throw;
  }
  std::free(out);
  return RP_OK;
}

int32_t wsq_decode(const uint8_t* data, size_t size, rp_image& out) {
  if (!data) return fail(RP_ERR_ARGUMENT, "data is null");
  // The size is narrowed to int32 for the decoder, so larger streams are refused first.
  if (size > static_cast<size_t>(INT32_MAX)) return fail(RP_ERR_LIMIT, "WSQ stream above 2 GiB");
  uint8_t* pixels = nullptr;
  int32_t w = 0, h = 0, depth = 0, ppi = -1, lossy = 0, encoder = 0, software = 0;
  const int rc = wsq::wsq_decode_mem(pixels, w, h, depth, ppi, lossy, encoder, software, data,
                                     static_cast<int32_t>(size));
  if (rc != 0) {
    return fail(rc == -23 ? RP_ERR_LIMIT : RP_ERR_CODEC, "WSQ decoding failed (" + std::to_string(rc) + ")");
  }
  out.pixels = pixels;
  out.width = w;
  out.height = h;
  // The ppi starts at -1, and any non-positive decoded value is reported as 0.
  out.ppi_x = out.ppi_y = ppi > 0 ? ppi : 0;
  out.format = "wsq";
  out.page_count = 1;
  // A WSQ stream is reported as a single page with orientation 1.
  out.orientation = 1;
  return RP_OK;
}

namespace {

// The description: the keys and meanings of the tool's `info --json` for a WSQ file, less
// "file", plus "schema_version", "bit_depth" and "compressed_bits_per_pixel".
std::string describe(const wsq::WsqLayout& l) {
  JsonWriter w;
  w.begin_object().field("schema_version", 1).field("format", "wsq").field("size", l.size);
  if (l.frame) {
    const wsq::FrameHeader& f = *l.frame;
    // The bits per pixel uses the whole stream size. For example, 50000 bytes over 1000 x 1000
    // pixels gives 0.4. A zero side yields 0 instead of dividing by zero.
    const double bpp = f.width && f.height ? 8.0 * static_cast<double>(l.size) /
                                                 (static_cast<double>(f.width) * f.height)
                                           : 0.0;
    w.field("width", f.width).field("height", f.height).field("ppi", l.ppi).field("bit_depth", 8);
    // Both keys carry the same value.
    w.field("bits_per_pixel", bpp).field("compressed_bits_per_pixel", bpp);
    w.field("black", f.black).field("white", f.white).field("shift", f.m_shift).field("scale", f.r_scale);
    w.field("encoder", f.wsq_encoder).field("software", f.software);
  }
  w.key("comments").begin_array();
  for (const wsq::WsqComment& c : l.comments) {
    w.begin_object().field("offset", c.offset).field("text", c.text);
    if (c.nistcom) {
      // A later entry of a name replaces the earlier one in its place, as in a JSON object.
      std::vector<std::pair<std::string, std::optional<std::string>>> unique;
      // Entries are matched by a linear search, so a repeated name keeps its first position and
      // takes its last value. For example, a=1, b=2, a=3 becomes a=3, b=2.
      for (const auto& e : c.entries) {
        auto same = std::find_if(unique.begin(), unique.end(), [&](const auto& u) { return u.first == e.first; });
        if (same != unique.end()) same->second = e.second;
        else unique.push_back(e);
      }
      w.key("nist_com").begin_object();
      for (const auto& [name, value] : unique) {
        w.key(name);
        // An entry without a value is written as JSON null.
        if (value) w.string(*value);
        else w.null();
      }
      w.end_object();
    }
    w.end_object();
  }
  w.end_array().key("segments").begin_array();
  for (const wsq::WsqSegment& seg : l.segments)
    w.begin_object().field("marker", seg.name).field("offset", seg.offset).field("length", seg.length).end_object();
  w.end_array().key("huffman_tables").begin_array();
  for (int table : l.huffman_tables) w.integer(table);
  w.end_array().key("blocks").begin_array();
  for (const wsq::WsqBlock& b : l.blocks) {
    w.begin_object().field("table", b.table).field("offset", b.offset).field("data_length", b.data_length);
    w.field("coefficients", b.coefficients).end_object();
  }
  w.end_array();
  if (l.quantization) {
    w.key("quantization").begin_object().field("bin_center", l.quantization->cr).key("subbands").begin_array();
    // Every one of the kMaxSubbands entries is written, whatever the image uses.
    for (int i = 0; i < wsq::kMaxSubbands; ++i)
      w.begin_object().field("q", l.quantization->q[i]).field("z", l.quantization->z[i]).end_object();
    w.end_array().end_object();
  }
  w.field("complete", l.complete);
  // The error object appears only when the walk recorded an error. Complete is always written.
  if (!l.error.empty()) w.key("error").begin_object().field("offset", l.error_offset).field("what", l.error).end_object();
  w.end_object();
  return w.text();
}

}  // namespace

}  // namespace rp::api::rpc

using namespace rp::api::rpc;

RP_EXPORT(int32_t, rp_wsq_encode)(const uint8_t* pixels, int32_t width, int32_t height,
                                  const rp_options* options, uint8_t** out, size_t* out_size) {
  return run_call([&]() -> int32_t {
    if (!out || !out_size) return fail(RP_ERR_ARGUMENT, "out or out_size is null");
    *out = nullptr;
    *out_size = 0;
    std::vector<uint8_t> stream;
    if (int32_t st = wsq_encode(pixels, width, height, options, stream)) return st;
    *out = hand_out(stream.data(), stream.size());
    if (!*out) return fail(RP_ERR_MEMORY, "out of memory");
    *out_size = stream.size();
    return RP_OK;
  });
}

RP_EXPORT(int32_t, rp_wsq_decode)(const uint8_t* data, size_t size, rp_image* out) {
  return run_call([&]() -> int32_t {
    // The output is reset before anything else, and a null data pointer is refused inside
    // wsq_decode.
    if (!out) return fail(RP_ERR_ARGUMENT, "out is null");
    *out = rp_image{};
    return wsq_decode(data, size, *out);
  });
}

RP_EXPORT(int32_t, rp_wsq_describe)(const uint8_t* data, size_t size, char** json) {
  return run_call([&]() -> int32_t {
    if (!json) return fail(RP_ERR_ARGUMENT, "json is null");
    *json = nullptr;
    if (!data) return fail(RP_ERR_ARGUMENT, "data is null");
    const rp::wsq::WsqLayout layout = rp::wsq::walk_wsq(data, size);
    // A walk that finds no segment at all is treated as not WSQ. A walk that stops partway still
    // produces a description, with complete and error set.
    if (layout.segments.empty()) return fail(RP_ERR_FORMAT, "not a WSQ stream: no SOI marker");
    *json = hand_out_text(describe(layout));
    // A null from hand_out_text is reported as out of memory.
    if (!*json) return fail(RP_ERR_MEMORY, "out of memory");
    return RP_OK;
  });
}

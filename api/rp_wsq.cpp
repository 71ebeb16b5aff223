// rp_wsq_encode, rp_wsq_decode and rp_wsq_describe: WSQ streams in memory with explicit
// options, over the same encoder and decoder as the stream exports.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "api/rp_common.h"
#include "api/rp_wsq.h"
#include "wsq/decoder.h"
#include "wsq/encoder.h"
#include "wsq/layout.h"

namespace rp::api::rpc {

int32_t wsq_options(const rp_options* options, float& rate, int32_t& ppi) {
  double r = options ? options->bitrate : 0.0;
  if (r == 0.0) r = kDefaultBitrate;
  if (!std::isfinite(r) || r <= 0.0 || r > FLT_MAX) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", r);
    return fail(RP_ERR_ARGUMENT, std::string("bit rate ") + text + " must be a positive finite number");
  }
  rate = static_cast<float>(r);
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
  const int rc = wsq::wsq_encode_1(&out, &len, rate, pixels, width, height, 8, ppi,
                                   options ? options->comment : nullptr, kSoftwareNumber);
  if (rc != 0) {
    const bool size_refused = rc == -14;
    return fail(size_refused ? RP_ERR_LIMIT : rc == -10 || rc == -12 || rc == -13 ? RP_ERR_MEMORY : RP_ERR_CODEC,
                "WSQ encoding failed (" + std::to_string(rc) + ")");
  }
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
  out.ppi_x = out.ppi_y = ppi > 0 ? ppi : 0;
  out.format = "wsq";
  out.page_count = 1;
  out.orientation = 1;
  return RP_OK;
}

namespace {

void json_size(std::string& out, size_t v) { out += std::to_string(v); }

// The description: the keys and meanings of the tool's `info --json` for a WSQ file, less
// "file", plus "schema_version", "bit_depth" and "compressed_bits_per_pixel".
std::string describe(const wsq::WsqLayout& l) {
  std::string o = "{\n  \"schema_version\": 1,\n  \"format\": \"wsq\",\n  \"size\": ";
  json_size(o, l.size);
  if (l.frame) {
    const wsq::FrameHeader& f = *l.frame;
    const double bpp = f.width && f.height ? 8.0 * static_cast<double>(l.size) /
                                                 (static_cast<double>(f.width) * f.height)
                                           : 0.0;
    o += ",\n  \"width\": " + std::to_string(f.width);
    o += ",\n  \"height\": " + std::to_string(f.height);
    o += ",\n  \"ppi\": " + std::to_string(l.ppi);
    o += ",\n  \"bit_depth\": 8";
    o += ",\n  \"bits_per_pixel\": ";
    json_number(o, bpp);
    o += ",\n  \"compressed_bits_per_pixel\": ";
    json_number(o, bpp);
    o += ",\n  \"black\": " + std::to_string(f.black);
    o += ",\n  \"white\": " + std::to_string(f.white);
    o += ",\n  \"shift\": ";
    json_float(o, f.m_shift);
    o += ",\n  \"scale\": ";
    json_float(o, f.r_scale);
    o += ",\n  \"encoder\": " + std::to_string(f.wsq_encoder);
    o += ",\n  \"software\": " + std::to_string(f.software);
  }
  o += ",\n  \"comments\": [";
  for (size_t i = 0; i < l.comments.size(); ++i) {
    const wsq::WsqComment& c = l.comments[i];
    o += i ? ",\n    {" : "\n    {";
    o += "\"offset\": ";
    json_size(o, c.offset);
    o += ", \"text\": ";
    json_string(o, c.text);
    if (c.nistcom) {
      o += ", \"nist_com\": {";
      // Later entries of the same name replace earlier ones, as in a JSON object.
      std::vector<std::pair<std::string, std::optional<std::string>>> unique;
      for (const auto& e : c.entries) {
        bool replaced = false;
        for (auto& u : unique)
          if (u.first == e.first) u.second = e.second, replaced = true;
        if (!replaced) unique.push_back(e);
      }
      for (size_t k = 0; k < unique.size(); ++k) {
        if (k) o += ", ";
        json_string(o, unique[k].first);
        o += ": ";
        if (unique[k].second) json_string(o, *unique[k].second);
        else o += "null";
      }
      o += "}";
    }
    o += "}";
  }
  o += l.comments.empty() ? "]" : "\n  ]";
  o += ",\n  \"segments\": [";
  for (size_t i = 0; i < l.segments.size(); ++i) {
    const wsq::WsqSegment& s = l.segments[i];
    o += i ? ",\n    {" : "\n    {";
    o += "\"marker\": ";
    json_string(o, s.name);
    o += ", \"offset\": ";
    json_size(o, s.offset);
    o += ", \"length\": ";
    json_size(o, s.length);
    o += "}";
  }
  o += l.segments.empty() ? "]" : "\n  ]";
  o += ",\n  \"huffman_tables\": [";
  for (size_t i = 0; i < l.huffman_tables.size(); ++i) {
    if (i) o += ", ";
    o += std::to_string(l.huffman_tables[i]);
  }
  o += "],\n  \"blocks\": [";
  for (size_t i = 0; i < l.blocks.size(); ++i) {
    const wsq::WsqBlock& b = l.blocks[i];
    o += i ? ",\n    {" : "\n    {";
    o += "\"table\": " + std::to_string(b.table) + ", \"offset\": ";
    json_size(o, b.offset);
    o += ", \"data_length\": ";
    json_size(o, b.data_length);
    o += ", \"coefficients\": " + std::to_string(b.coefficients) + "}";
  }
  o += l.blocks.empty() ? "]" : "\n  ]";
  if (l.quantization) {
    o += ",\n  \"quantization\": {\"bin_center\": ";
    json_float(o, l.quantization->cr);
    o += ", \"subbands\": [";
    for (int i = 0; i < wsq::MAX_SUBBANDS; ++i) {
      o += i ? ",\n    {\"q\": " : "\n    {\"q\": ";
      json_float(o, l.quantization->q[i]);
      o += ", \"z\": ";
      json_float(o, l.quantization->z[i]);
      o += "}";
    }
    o += "\n  ]}";
  }
  o += ",\n  \"complete\": ";
  o += l.complete ? "true" : "false";
  if (!l.error.empty()) {
    o += ",\n  \"error\": {\"offset\": ";
    json_size(o, l.error_offset);
    o += ", \"what\": ";
    json_string(o, l.error);
    o += "}";
  }
  o += "\n}\n";
  return o;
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
    if (layout.segments.empty()) return fail(RP_ERR_FORMAT, "not a WSQ stream: no SOI marker");
    *json = hand_out_text(describe(layout));
    if (!*json) return fail(RP_ERR_MEMORY, "out of memory");
    return RP_OK;
  });
}

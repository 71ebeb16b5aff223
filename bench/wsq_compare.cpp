// The WSQ codec next to three other codecs on the corpus, one thread, each other codec tuned
// to the size of the WSQ stream: libjpeg-turbo (quality searched), HTJ2K through OpenJPH
// (irreversible 9/7, 5 levels, quantization step searched) and OpenJPEG (9/7, 5 levels, rate
// searched). Prints, per image and bit rate, Mpixel/s of encode and decode, PSNR, the ratios
// of WSQ's speed to each other codec's, and the peak heap bytes per pixel of WSQ's encode
// and decode. Times are the calling thread's processor time (every codec runs on this one
// thread), best of repeated runs, so other work on a busy machine disturbs them less.
//
//   build/release/bench/wsq_compare [--rates 0.75,2.25] [--min-time 0.3] [--images a.pgm,...]
//                                   [--simd scalar|sse2|avx2|avx512]
#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// (jpeglib.h needs stdio first; the OpenJPH headers need their base definitions first.)
#include <jpeglib.h>
#include <openjpeg.h>
#include <openjph/ojph_arch.h>
#include <openjph/ojph_base.h>
#include <openjph/ojph_defs.h>
#include <openjph/ojph_codestream.h>
#include <openjph/ojph_file.h>
#include <openjph/ojph_mem.h>
#include <openjph/ojph_params.h>

#include "bench/heap_count.h"
#include "tests/wsq/encode/encode_helpers.h"
#include "wsq/decoder.h"
#include "wsq/encoder.h"
#include "wsq/simd.h"

namespace {

using rp::test::Gray;
using Bytes = std::vector<uint8_t>;

// Set by --min-time; larger values take more repeats and steadier best times.
double g_min_time = 0.3;  // seconds of repeats per measurement

// Processor time of the calling thread only, so time used by other threads or processes does not
// count.
double thread_seconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Best processor time of one call, in seconds, over repeats filling g_min_time (at least 3).
double best_time(const std::function<void()>& run) {
  // Runs at least three times and then until the summed times reach g_min_time: a 0.05 s call with
  // the default 0.3 s runs six times, and the shortest is returned.
  double best = 1e30, spent = 0;
  for (int i = 0; i < 3 || spent < g_min_time; ++i) {
    const double t0 = thread_seconds();
    run();
    const double t = thread_seconds() - t0;
    best = std::min(best, t);
    spent += t;
  }
  return best;
}

// Returns 0 for a size mismatch or empty input, as when a decode failed and gave no pixels, and 99
// for identical images; otherwise 10·log10(255²/MSE), so a mean squared error of 1 gives about
// 48.1 dB.
double psnr(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double se = 0;
  for (size_t i = 0; i < a.size(); ++i) se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  if (se == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * a.size() / se);
}

// ---- WSQ --------------------------------------------------------------------------------
Bytes wsq_encode(const Gray& g, float rate) {
  // Empty on failure; otherwise the encoder's buffer is copied and freed.
  uint8_t* out = nullptr;
  int32_t len = 0;
  if (rp::wsq::wsq_encode_1(&out, &len, rate, g.pixels.data(), g.width, g.height, 8, 500,
                            nullptr, 11280) != 0)
    return {};
  Bytes s(out, out + len);
  free(out);
  return s;
}

Bytes wsq_decode(const Bytes& s) {
  uint8_t* out = nullptr;
  int32_t w = 0, h = 0, d, p, l, e, sw;
  if (rp::wsq::wsq_decode_mem(out, w, h, d, p, l, e, sw, s.data(), int32_t(s.size())) != 0)
    return {};
  Bytes px(out, out + size_t(w) * h);
  free(out);
  return px;
}

// ---- libjpeg-turbo ----------------------------------------------------------------------
Bytes jpeg_encode(const Gray& g, int quality) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  // buf holds the compressed stream after jpeg_finish_compress; its bytes are copied out and buf
  // freed.
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = g.width;
  c.image_height = g.height;
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  // TRUE limits the quantization tables to baseline values.
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    // One row per call; the const_cast only satisfies JSAMPROW's type.
    JSAMPROW row = const_cast<uint8_t*>(g.pixels.data()) + size_t(c.next_scanline) * g.width;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes s(buf, buf + size);
  free(buf);
  return s;
}

Bytes jpeg_decode(const Bytes& s) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, s.data(), s.size());
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  // One byte per output pixel, which fits the single-component streams jpeg_encode writes.
  Bytes px(size_t(d.output_width) * d.output_height);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = px.data() + size_t(d.output_scanline) * d.output_width;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return px;
}

// ---- HTJ2K (OpenJPH) --------------------------------------------------------------------
Bytes htj2k_encode(const Gray& g, float delta) {
  ojph::codestream cs;
  // One component of 8 unsigned bits, one tile the size of the image, 5 levels of the irreversible
  // transform with 64 × 64 code blocks; delta is the base quantization step, so a larger delta
  // gives a smaller stream.
  ojph::param_siz siz = cs.access_siz();
  siz.set_image_extent(ojph::point(g.width, g.height));
  siz.set_num_components(1);
  siz.set_component(0, ojph::point(1, 1), 8, false);
  siz.set_image_offset(ojph::point(0, 0));
  siz.set_tile_size(ojph::size(g.width, g.height));
  siz.set_tile_offset(ojph::point(0, 0));
  ojph::param_cod cod = cs.access_cod();
  cod.set_num_decomposition(5);
  cod.set_block_dims(64, 64);
  cod.set_progression_order("RPCL");
  cod.set_color_transform(false);
  cod.set_reversible(false);
  cs.access_qcd().set_irrev_quant(delta);
  cs.set_planar(false);
  ojph::mem_outfile out;
  out.open();
  cs.write_headers(&out);
  ojph::ui32 comp = 0;
  // Passing nullptr fetches the first line buffer; each later exchange hands over a filled row and
  // returns the buffer for the next.
  ojph::line_buf* line = cs.exchange(nullptr, comp);
  for (int32_t y = 0; y < g.height; ++y) {
    const uint8_t* row = g.pixels.data() + size_t(y) * g.width;
    for (int32_t x = 0; x < g.width; ++x) line->i32[x] = row[x];
    line = cs.exchange(line, comp);
  }
  cs.flush();
  // tell() is the number of bytes written; they are copied out before close.
  Bytes s(out.get_data(), out.get_data() + out.tell());
  cs.close();
  return s;
}

Bytes htj2k_decode(const Bytes& s) {
  ojph::codestream cs;
  ojph::mem_infile in;
  in.open(s.data(), s.size());
  cs.read_headers(&in);
  const ojph::param_siz siz = cs.access_siz();
  const uint32_t w = siz.get_image_extent().x, h = siz.get_image_extent().y;
  cs.create();
  Bytes px(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y) {
    ojph::ui32 comp;
    // One pull per row, in order; values are clamped because lossy reconstruction can fall outside
    // 0..255.
    ojph::line_buf* line = cs.pull(comp);
    uint8_t* row = px.data() + size_t(y) * w;
    for (uint32_t x = 0; x < w; ++x) row[x] = uint8_t(std::clamp<int32_t>(line->i32[x], 0, 255));
  }
  cs.close();
  return px;
}

// ---- OpenJPEG ---------------------------------------------------------------------------
struct MemStream {
  // The whole stream in memory; pos is the read or write cursor shared by the four callbacks
  // below.
  Bytes data;
  size_t pos = 0;
};

OPJ_SIZE_T mem_read(void* buf, OPJ_SIZE_T n, void* user) {
  auto* m = static_cast<MemStream*>(user);
  // Returning (OPJ_SIZE_T)-1 tells OpenJPEG the stream has ended; otherwise the read is cut to the
  // bytes left.
  if (m->pos >= m->data.size()) return OPJ_SIZE_T(-1);
  n = std::min<OPJ_SIZE_T>(n, m->data.size() - m->pos);
  std::memcpy(buf, m->data.data() + m->pos, n);
  m->pos += n;
  return n;
}
OPJ_SIZE_T mem_write(void* buf, OPJ_SIZE_T n, void* user) {
  auto* m = static_cast<MemStream*>(user);
  // Writes past the end grow the vector, so the encoder's output needs no size in advance.
  if (m->pos + n > m->data.size()) m->data.resize(m->pos + n);
  std::memcpy(m->data.data() + m->pos, buf, n);
  m->pos += n;
  return n;
}
OPJ_OFF_T mem_skip(OPJ_OFF_T n, void* user) {
  auto* m = static_cast<MemStream*>(user);
  // The cursor is kept at zero or above; the requested count is returned.
  m->pos = size_t(std::max<OPJ_OFF_T>(0, OPJ_OFF_T(m->pos) + n));
  return n;
}
OPJ_BOOL mem_seek(OPJ_OFF_T n, void* user) {
  static_cast<MemStream*>(user)->pos = size_t(n);
  return OPJ_TRUE;
}

// A 1 << 16 = 65536-byte buffer sits between OpenJPEG and the callbacks; m is passed with no free
// function, so the caller keeps it and it must outlive the stream. For output, m starts empty and
// the declared length is 0.
opj_stream_t* mem_stream(MemStream& m, bool input) {
  opj_stream_t* st = opj_stream_create(1 << 16, input ? OPJ_TRUE : OPJ_FALSE);
  opj_stream_set_user_data(st, &m, nullptr);
  opj_stream_set_user_data_length(st, m.data.size());
  opj_stream_set_read_function(st, mem_read);
  opj_stream_set_write_function(st, mem_write);
  opj_stream_set_skip_function(st, mem_skip);
  opj_stream_set_seek_function(st, mem_seek);
  return st;
}

Bytes openjpeg_encode(const Gray& g, float ratio) {
  opj_cparameters_t p;
  opj_set_default_encoder_parameters(&p);
  p.irreversible = 1;
  // Six resolutions are five decomposition levels; one quality layer, with tcp_rates[0] a
  // compression ratio that cp_disto_alloc makes the encoder aim for, so a higher ratio gives a
  // smaller stream.
  p.numresolution = 6;
  p.tcp_numlayers = 1;
  p.tcp_rates[0] = ratio;
  p.cp_disto_alloc = 1;
  opj_image_cmptparm_t cp{};
  cp.dx = cp.dy = 1;
  cp.w = g.width;
  cp.h = g.height;
  cp.prec = 8;
  cp.sgnd = 0;
  opj_image_t* img = opj_image_create(1, &cp, OPJ_CLRSPC_GRAY);
  img->x1 = g.width;
  img->y1 = g.height;
  // Pixels are widened into the component's integer samples in row-major order.
  for (size_t i = 0; i < g.pixels.size(); ++i) img->comps[0].data[i] = g.pixels[i];
  opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
  opj_setup_encoder(codec, &p, img);
  MemStream m;
  opj_stream_t* st = mem_stream(m, false);
  const bool ok = opj_start_compress(codec, img, st) && opj_encode(codec, st) &&
                  opj_end_compress(codec, st);
  opj_stream_destroy(st);
  opj_destroy_codec(codec);
  opj_image_destroy(img);
  // Empty when any compression step fails, which the size search sees as a size of 0.
  return ok ? m.data : Bytes{};
}

Bytes openjpeg_decode(const Bytes& s) {
  opj_dparameters_t p;
  opj_set_default_decoder_parameters(&p);
  opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
  opj_setup_decoder(codec, &p);
  MemStream m{s, 0};
  opj_stream_t* st = mem_stream(m, true);
  opj_image_t* img = nullptr;
  Bytes px;
  if (opj_read_header(st, codec, &img) && opj_decode(codec, st, img) &&
      opj_end_decompress(codec, st)) {
    const auto& c = img->comps[0];
    // Clamped into 0..255 as in the HTJ2K decode; px stays empty when any decoding step fails.
    px.resize(size_t(c.w) * c.h);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(std::clamp<int32_t>(c.data[i], 0, 255));
  }
  opj_image_destroy(img);
  opj_stream_destroy(st);
  opj_destroy_codec(codec);
  return px;
}

// ---- size searches ----------------------------------------------------------------------
// The setting of a monotone knob whose stream size comes closest to target, by bisection
// over [lo, hi] (size grows with the knob when rising, else falls).
template <class Encode>
double search_size(Encode encode, double lo, double hi, size_t target, bool rising, int steps,
                   bool integer) {
  // Keeps the closest size seen, not the last midpoint, so a search that ends off target still
  // returns its best try.
  double best = lo;
  size_t best_gap = SIZE_MAX;
  for (int i = 0; i < steps && lo <= hi; ++i) {
    // Integer knobs bisect on whole numbers: quality over 1..100 tries 50, then 25 if that stream
    // is too big. Real knobs use the geometric mean, as they span orders of magnitude: 1e-4..2
    // tries about 0.0141 first.
    double mid = integer ? std::floor((lo + hi) / 2) : std::sqrt(lo * hi);
    const size_t size = encode(mid).size();
    const size_t gap = size > target ? size - target : target - size;
    if (gap < best_gap) best_gap = gap, best = mid;
    const bool too_big = size > target;
    // rising says which side holds the target: when size grows with the knob, a stream too big
    // lowers hi, else it raises lo.
    if (too_big == rising) hi = integer ? mid - 1 : mid;
    else lo = integer ? mid + 1 : mid;
  }
  return best;
}

struct Result {
  double enc_mps = 0, dec_mps = 0, psnr = 0;
  size_t bytes = 0;
};

Result measure(const Gray& g, const std::function<Bytes()>& enc,
               const std::function<Bytes(const Bytes&)>& dec) {
  // One encode gives the size and, decoded, the PSNR against the source; encode and decode are
  // then timed apart, decode on that first stream. 1.6 Mpx in a best time of 0.02 s gives 80
  // Mpixel/s.
  Result r;
  const double mpix = double(g.width) * g.height / 1e6;
  const Bytes s = enc();
  r.bytes = s.size();
  r.psnr = psnr(g.pixels, dec(s));
  r.enc_mps = mpix / best_time([&] { (void)enc(); });
  r.dec_mps = mpix / best_time([&] { (void)dec(s); });
  return r;
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string p; std::getline(in, p, ',');) parts.push_back(p);
  return parts;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<float> rates = {0.75f, 2.25f};
  std::vector<std::string> images = rp::test::corpus_names();
  // Options come in pairs of name and value; a last name with no value is not read.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i], val = argv[i + 1];
    if (opt == "--rates") {
      rates.clear();
      for (auto& r : split(val)) rates.push_back(std::stof(r));
    } else if (opt == "--min-time") {
      g_min_time = std::stod(val);
    } else if (opt == "--images") {
      images = split(val);
    } else if (opt == "--simd") {
      rp::wsq::SimdLevel level;
      // An unparsable level exits with status 2, as an unknown option does.
      if (!rp::wsq::parse_simd_level(val.c_str(), level)) return 2;
      rp::wsq::set_simd_cap(level);
    } else {
      std::fprintf(stderr, "unknown option %s\n", opt.c_str());
      return 2;
    }
  }
  std::printf("WSQ kernels at %s; Mpixel/s enc / dec (thread time, best of repeats); ratio = WSQ "
              "speed / other codec's speed\n\n",
              rp::wsq::simd_level_name(rp::wsq::simd_level()));
  std::printf("| image @ bpp | WSQ enc / dec Mpix/s | WSQ PSNR | peak B/pix enc / dec | "
              "vs libjpeg-turbo (PSNR) | vs HTJ2K (PSNR) | vs OpenJPEG 9/7 (PSNR) |\n"
              "|---|---|---|---|---|---|---|\n");
  for (const std::string& name : images) {
    const Gray g = rp::test::corpus_image(name);
    if (g.pixels.empty()) {
      std::fprintf(stderr, "%s: not found\n", name.c_str());
      continue;
    }
    const double pixels = double(g.width) * g.height;
    for (float rate : rates) {
      const Result wsq = measure(
          g, [&] { return wsq_encode(g, rate); }, wsq_decode);
      const Bytes stream = wsq_encode(g, rate);
      // Peaks of a first encode and decode on a fresh thread: nothing a thread keeps between
      // calls (the decoder's plans of the last picture) is already in place.
      auto first_call_peak = [&](auto&& call) {
        // g_peak is reset to current use, so its rise is the most the call held at once; dividing
        // by pixels gives bytes per pixel.
        const int64_t base = g_in_use.load();
        g_peak.store(base);
        std::thread(call).join();
        return double(g_peak.load() - base) / pixels;
      };
      const double enc_peak = first_call_peak([&] { (void)wsq_encode(g, rate); });
      const double dec_peak = first_call_peak([&] { (void)wsq_decode(stream); });

      // Every other codec is tuned to WSQ's stream size at this rate.
      const size_t target = wsq.bytes;
      // JPEG quality over 1..100, size rising with quality, 8 integer steps, enough to narrow a
      // 100-value range to one.
      const int quality = int(search_size([&](double q) { return jpeg_encode(g, int(q)); }, 1,
                                          100, target, true, 8, true));
      const Result jpg = measure(
          g, [&] { return jpeg_encode(g, quality); }, jpeg_decode);
      // HTJ2K step over 1e-4..2, size falling as the step grows, 18 geometric steps.
      const float delta = float(search_size([&](double d) { return htj2k_encode(g, float(d)); },
                                            1e-4, 2.0, target, false, 18, false));
      const Result htj = measure(
          g, [&] { return htj2k_encode(g, delta); }, htj2k_decode);
      // OpenJPEG ratio over 2..400, size falling as the ratio grows, 12 geometric steps.
      const float ratio = float(search_size(
          [&](double r) { return openjpeg_encode(g, float(r)); }, 2.0, 400.0, target, false,
          12, false));
      const Result opj = measure(
          g, [&] { return openjpeg_encode(g, ratio); }, openjpeg_decode);

      // Ratios above 1 mean WSQ was faster; the other codec's PSNR and size follow, showing how
      // close the search came.
      auto vs = [&](const Result& o) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%.2fx / %.2fx (%.1f dB, %zu B)", wsq.enc_mps / o.enc_mps,
                      wsq.dec_mps / o.dec_mps, o.psnr, o.bytes);
        return std::string(buf);
      };
      std::printf(
          "| %s %dx%d @ %.2f | %.1f / %.1f | %.1f dB, %zu B | %.2f / %.2f | %s | %s | %s |\n",
          name.c_str(), g.width, g.height, double(rate), wsq.enc_mps, wsq.dec_mps, wsq.psnr,
          wsq.bytes, enc_peak, dec_peak, vs(jpg).c_str(), vs(htj).c_str(), vs(opj).c_str());
      // Flushed after each row so results appear as each measurement finishes.
      std::fflush(stdout);
    }
  }
  return 0;
}

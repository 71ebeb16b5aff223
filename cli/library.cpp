#include "cli/library.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <optional>
#include <unistd.h>

#include "cli/console.h"
#include "cli/convert.h"
#include "cli/failure.h"
#include "cli/formats.h"
#include "cli/output.h"
#include "platform/diag.h"
#include "ridgepak.h"

namespace rp::cli {
namespace {

// Set while the tool makes calls whose diagnostics mean nothing to the user (warm-up).
thread_local bool t_quiet = false;

void show_diagnostic(const char* text, void*) {
  if (verbose() && !t_quiet && text) print_raw(text);
}

void show_message_box(const char* caption, const char* text, int32_t, void*) {
  if (verbose() && !t_quiet) {
    print_line(std::string(caption ? caption : "") + ": " + (text ? text : ""));
  }
}

// The variables a thread passes to the stream functions. The library releases the buffer a
// variable holds at the next call of the same function, so each thread keeps its own set
// and passes it back every time. A set outlives its thread in a pool (never freed, so what
// it holds at exit stays reachable) and serves the next thread that starts.
struct StreamBuffers {
  uint8_t* encoded = nullptr;
  uint8_t* decoded = nullptr;
  char* comment = nullptr;
};

struct BufferPool {
  std::mutex lock;
  std::vector<StreamBuffers*> free;
};

BufferPool& pool() {
  static BufferPool* p = new BufferPool;
  return *p;
}

struct BufferLease {
  StreamBuffers* buffers = nullptr;
  ~BufferLease() {
    if (!buffers) return;
    std::lock_guard<std::mutex> g(pool().lock);
    pool().free.push_back(buffers);
  }
};

StreamBuffers& thread_buffers() {
  thread_local BufferLease lease;
  if (!lease.buffers) {
    std::lock_guard<std::mutex> g(pool().lock);
    if (pool().free.empty()) {
      lease.buffers = new StreamBuffers;
    } else {
      lease.buffers = pool().free.back();
      pool().free.pop_back();
    }
  }
  return *lease.buffers;
}

Failure unreadable(const std::string& path) {
  return std::move(Failure(path, "cannot read this picture (damaged, or a kind of file the library does not read)")
                       .mark_unreadable());
}

// A private file for a library call that works on names, removed when done.
struct ScratchFile {
  std::string name;
  explicit ScratchFile(const std::string& suffix) {
    const char* tmp = std::getenv("TMPDIR");
    name = std::string(tmp && *tmp ? tmp : "/tmp") + "/.ridgepak-XXXXXX" + suffix;
    const int fd = mkstemps(name.data(), static_cast<int>(suffix.size()));
    if (fd < 0) throw Failure("", "cannot create a scratch file: " + errno_text(errno));
    close(fd);
  }
  ~ScratchFile() { unlink(name.c_str()); }
};

std::string dimensions(int64_t w, int64_t h) { return std::to_string(w) + " x " + std::to_string(h); }

// Reads the 8-bit rows of a gray bitmap top-down, mapping indices through its palette.
Picture gray_pixels(HBITMAP gray, const std::string& path) {
  RidgepakBitmapInfo info{};
  if (!ReadDIBInfo(gray, &info) || info.bits_per_pixel != 8 || info.width < 1 || info.height == 0) {
    throw Failure(path, "the library returned no 8-bit gray picture");
  }
  const int64_t rows = std::abs(static_cast<int64_t>(info.height));
  const int64_t size = int64_t{info.stride} * rows;
  if (info.stride < info.width || size > INT_MAX) {
    throw Failure(path, "picture too large (" + dimensions(info.width, rows) + ")");
  }
  std::vector<uint8_t> stored(static_cast<size_t>(size));
  if (ReadDIBPixels(gray, stored.data(), static_cast<int32_t>(size)) != size) {
    throw Failure(path, "cannot read the picture's pixels");
  }
  // The gray rule's output carries the ramp palette; map through any other palette all the
  // same, with the same weights.
  uint8_t map[256];
  for (int i = 0; i < 256; ++i) {
    map[i] = static_cast<uint8_t>(i);
    if (i < info.palette_size) {
      const uint8_t* e = info.palette[i];
      map[i] = static_cast<uint8_t>((306 * e[2] + 601 * e[1] + 117 * e[0]) >> 10);
    }
  }
  Picture p;
  p.width = info.width;
  p.height = static_cast<int32_t>(rows);
  p.gray.resize(static_cast<size_t>(p.width) * static_cast<size_t>(rows));
  for (int64_t y = 0; y < rows; ++y) {
    const int64_t stored_row = info.height > 0 ? rows - 1 - y : y;
    const uint8_t* src = stored.data() + stored_row * info.stride;
    uint8_t* dst = p.gray.data() + y * p.width;
    for (int32_t x = 0; x < p.width; ++x) dst[x] = map[src[x]];
  }
  return p;
}

}  // namespace

std::mutex& library_mutex() {
  static std::mutex m;
  return m;
}

void install_library_hooks() {
  std::lock_guard<std::mutex> g(library_mutex());
  SetDiagnosticHandler(show_diagnostic, nullptr);
  SetMessageBoxHandler(show_message_box, nullptr);
  // The codec core linked into the tool itself (segment walk of `info`) speaks here.
  platform::set_diag_handler(show_diagnostic, nullptr);
  platform::set_message_box_handler(show_message_box, nullptr);
}

void warm_up() {
  t_quiet = true;
  StreamBuffers& b = thread_buffers();
  std::vector<uint8_t> flat(80 * 80, 128);
  int32_t length = 0;
  WSQ_encode_stream(flat.data(), 80, 80, 0.75, 500, nullptr, &b.encoded, &length);
  // SOI then EOI: the second marker reads, so the call runs to its end even without a stream.
  static const uint8_t kMarkersOnly[] = {0xFF, 0xA0, 0xFF, 0xA1};
  const uint8_t* stream = b.encoded ? b.encoded : kMarkersOnly;
  if (!b.encoded) length = sizeof kMarkersOnly;
  int32_t w = 0, h = 0, ppi = 0;
  WSQ_decode_stream(stream, length, &b.decoded, &w, &h, &ppi, &b.comment);
  t_quiet = false;
}

std::vector<uint8_t> encode_wsq(const Picture& picture, double bitrate, int32_t ppi,
                                const char* comment, const std::string& name) {
  StreamBuffers& b = thread_buffers();
  int32_t length = 0;
  WSQ_encode_stream(picture.gray.data(), picture.width, picture.height, bitrate, ppi, comment,
                    &b.encoded, &length);
  if (!b.encoded || length <= 0) {
    throw Failure(name, "WSQ encoding failed (" + dimensions(picture.width, picture.height) +
                            " at " + std::to_string(bitrate) + " bits per pixel)");
  }
  return std::vector<uint8_t>(b.encoded, b.encoded + length);
}

Picture decode_wsq(const std::vector<uint8_t>& stream, const std::string& name) {
  StreamBuffers& b = thread_buffers();
  int32_t w = 0, h = 0, ppi = -1;
  const int32_t rc = WSQ_decode_stream(stream.data(), static_cast<int32_t>(stream.size()),
                                       &b.decoded, &w, &h, &ppi, &b.comment);
  if (rc != 1) throw Failure(name, "not a WSQ stream");
  if (!b.decoded || w < 1 || h < 1) throw Failure(name, "damaged WSQ stream: it does not decode");
  Picture p;
  p.width = w;
  p.height = h;
  p.ppi_x = p.ppi_y = ppi > 0 ? ppi : 0;
  p.gray.assign(b.decoded, b.decoded + static_cast<size_t>(w) * static_cast<size_t>(h));
  return p;
}

bool looks_like_wsq(const std::vector<uint8_t>& head) {
  return head.size() >= 2 && head[0] == 0xFF && head[1] == 0xA0;
}

Picture load_picture(const std::string& path, const LoadOptions&) {
  const std::vector<uint8_t> head = read_head(path, 2);
  if (looks_like_wsq(head) || lower_extension(path) == "wsq") {
    Picture p = decode_wsq(read_file(path), path);
    p.format = "wsq";
    return p;
  }
  std::optional<ScratchFile> scratch;
  std::string name = path;
  if (is_stdio(path)) {
    // The loader reads a file whose name lies about its kind by its content.
    scratch.emplace(".png");
    const std::vector<uint8_t>& bytes = read_file(path);
    FILE* f = std::fopen(scratch->name.c_str(), "wb");
    const bool written = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (!f || std::fclose(f) != 0 || !written) throw Failure(path, "cannot keep standard input in a scratch file");
    name = scratch->name;
  }
  std::lock_guard<std::mutex> g(library_mutex());
  HBITMAP loaded = CreateBMPFromFile(name.c_str());
  if (!loaded) throw unreadable(path);
  RidgepakBitmapInfo info{};
  ReadDIBInfo(loaded, &info);
  HBITMAP gray = ConvertHBITMAPtoGrayScale256(loaded);
  if (!gray) throw Failure(path, "the library cannot convert this picture to gray");
  Picture p = gray_pixels(gray, path);
  p.bit_depth = info.bits_per_pixel;
  p.ppi_x = ppm_to_ppi(info.x_pels_per_meter);
  p.ppi_y = ppm_to_ppi(info.y_pels_per_meter);
  if (p.ppi_x == 96 && p.ppi_y == 96) p.ppi_x = p.ppi_y = 0;  // the loader's "none"
  const Format* f = format_by_extension(path);
  p.format = f ? f->name : "";
  return p;
}

std::vector<uint8_t> save_picture(const Picture& picture, const Format& format, const std::string& report_name) {
  RidgepakBitmapInfo info{};
  info.width = picture.width;
  info.height = picture.height;  // positive: rows stored bottom-up
  info.bits_per_pixel = 8;
  info.stride = (picture.width + 3) / 4 * 4;
  info.palette_size = 256;
  info.x_pels_per_meter = ppi_to_ppm(picture.ppi_x);
  info.y_pels_per_meter = ppi_to_ppm(picture.ppi_y);
  for (int i = 0; i < 256; ++i) {
    info.palette[i][0] = info.palette[i][1] = info.palette[i][2] = static_cast<uint8_t>(i);
  }
  std::vector<uint8_t> rows(static_cast<size_t>(info.stride) * static_cast<size_t>(picture.height));
  for (int32_t y = 0; y < picture.height; ++y) {
    std::memcpy(rows.data() + static_cast<size_t>(picture.height - 1 - y) * info.stride,
                picture.gray.data() + static_cast<size_t>(y) * picture.width, picture.width);
  }
  ScratchFile scratch(format.extension);
  std::lock_guard<std::mutex> g(library_mutex());
  HBITMAP bitmap = CreateDIBFromPixels(&info, rows.data(), 0);
  if (!bitmap) throw Failure(report_name, "the library cannot make a bitmap of " + dimensions(picture.width, picture.height));
  WriteWSQ_ppi(static_cast<int32_t>(std::lround(picture.ppi_x)));
  const int32_t ok = SaveBMPToFile(bitmap, scratch.name.c_str(), format.code);
  DeleteDIB(bitmap);
  if (ok != 1) throw Failure(report_name, "the library could not write the file");
  return read_file(scratch.name);
}

double ppm_to_ppi(int32_t ppm) {
  // Files store whole pixels per metre: the inch value nearest to a whole one is meant.
  if (ppm <= 0) return 0;
  const double ppi = ppm * 0.0254;
  const double whole = std::round(ppi);
  return std::fabs(ppi - whole) < 0.0254 ? whole : ppi;
}

int32_t ppi_to_ppm(double ppi) {
  return ppi > 0 ? static_cast<int32_t>(std::lround(ppi / 0.0254)) : 0;
}

}  // namespace rp::cli

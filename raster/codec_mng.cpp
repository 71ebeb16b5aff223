/*
 * Decodes MNG and JNG by giving libmng a Context as user data and letting it call back into
 * read_data, process_header, canvas_line and refresh until a frame is drawn. Encoding deflates the
 * pixels with zlib into PNG-style rows, then has libmng emit the chunks through write_data.
 * Context is the only state shared with the callbacks: they find it through context() and record
 * the frame-size outcome and whether anything was drawn, which read_mng checks after
 * mng_readdisplay returns. Handle owns the library handle, so open_handle must succeed before any
 * callback is registered.
 */
#include "raster/codec_mng.h"

// The shared library is built with write support and chunk access; say we use it.
#define MNG_USE_SO
#include <libmng.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "platform/diag.h"

namespace rp::raster {
namespace {

// State shared between read_mng or write_mng and the callbacks; it lives on the caller's stack for
// the whole library session.
struct Context {
  MemoryFile file;
  Image* image = nullptr;
  // Starts as Corrupt, so a file whose header callback never runs is reported as corrupt.
  CodecStatus header = CodecStatus::Corrupt;  // outcome of the frame size check
  // Set by refresh; without it, a file that passes the header check but never draws still counts
  // as a failure.
  bool drawn = false;
  // Clock for tick_count, advanced by the queries themselves rather than by real time.
  uint32_t ticks = 0;
};

// Only valid for handles made by open_handle, whose user data is a Context.
Context& context(mng_handle h) { return *static_cast<Context*>(mng_get_userdata(h)); }

// libmng expects zeroed memory; a single request beyond any sane picture is refused.
mng_ptr MNG_DECL alloc(mng_size_t n) { return n > 2 * kMaxImageBytes ? nullptr : std::calloc(1, n); }
void MNG_DECL release(mng_ptr p, mng_size_t) { std::free(p); }
// The stream is the in-memory file, so there is nothing to open or close.
mng_bool MNG_DECL open_stream(mng_handle) { return MNG_TRUE; }
mng_bool MNG_DECL close_stream(mng_handle) { return MNG_TRUE; }

// Passes on however many bytes the memory file gave; a short count at the end of the data goes to
// libmng as a count, not as an error.
mng_bool MNG_DECL read_data(mng_handle h, mng_ptr buf, mng_uint32 n, mng_uint32p got) {
  *got = static_cast<mng_uint32>(context(h).file.read(buf, n));
  return MNG_TRUE;
}

// A refused write reports zero bytes and MNG_FALSE, so mng_write fails and write_mng returns
// WriteFailed.
mng_bool MNG_DECL write_data(mng_handle h, mng_ptr buf, mng_uint32 n, mng_uint32p written) {
  const bool ok = context(h).file.write(buf, n);
  *written = ok ? n : 0;
  return ok ? MNG_TRUE : MNG_FALSE;
}

// Runs once the frame size is known: makes the 24-bit picture and asks for BGR8 canvas rows. A
// refused size stays in header and stops decoding, and read_mng then returns it instead of
// Corrupt.
mng_bool MNG_DECL process_header(mng_handle h, mng_uint32 width, mng_uint32 height) {
  Context& c = context(h);
  c.header = make_image(*c.image, width, height, 24);
  if (c.header != CodecStatus::Ok) return MNG_FALSE;
  return mng_set_canvasstyle(h, MNG_CANVAS_BGR8) == MNG_NOERROR ? MNG_TRUE : MNG_FALSE;
}

mng_ptr MNG_DECL canvas_line(mng_handle h, mng_uint32 line) {
  Context& c = context(h);
  if (!c.image->valid() || line >= static_cast<mng_uint32>(c.image->height)) return nullptr;
  return c.image->top_row(static_cast<int32_t>(line));
}

// Only notes that drawing happened; the pixels are already in the image rows.
mng_bool MNG_DECL refresh(mng_handle h, mng_uint32, mng_uint32, mng_uint32, mng_uint32) {
  context(h).drawn = true;
  return MNG_TRUE;
}

// Each query moves the clock on by 10 (10, 20, 30, ...), so delays in the file elapse after a few
// queries with no real waiting.
mng_uint32 MNG_DECL tick_count(mng_handle h) { return context(h).ticks += 10; }
// No timer is started; read_mng counts MNG_NEEDTIMERWAIT as a finished read, so nothing resumes
// the display.
mng_bool MNG_DECL set_timer(mng_handle, mng_uint32) { return MNG_TRUE; }
// Forwards the library's text, or "error" when there is none, and returns MNG_FALSE.
mng_bool MNG_DECL on_error(mng_handle, mng_int32, mng_int8, mng_chunkid, mng_uint32, mng_int32, mng_int32,
                           mng_pchar text) {
  platform::library_message("libmng", text ? text : "error");
  return MNG_FALSE;
}

// Runs mng_cleanup when it leaves scope, so each early return frees the library state. It is
// declared after its Context, so it is destroyed first and the context outlives it.
struct Handle {
  mng_handle h = nullptr;
  ~Handle() {
    if (h) mng_cleanup(&h);
  }
};

// A library handle over the context, with the callbacks reading and writing share.
bool open_handle(Handle& handle, Context& c) {
  // The context becomes the user data that context() reads back; the library's memory goes through
  // alloc and release.
  handle.h = mng_initialize(&c, alloc, release, MNG_NULL);
  if (!handle.h) return false;
  mng_setcb_errorproc(handle.h, on_error);
  mng_setcb_openstream(handle.h, open_stream);
  mng_setcb_closestream(handle.h, close_stream);
  return true;
}

// The 8-byte signature must start with one of the two 4-byte leads and end with the four bytes of
// kTail.
bool is_mng_or_jng(const uint8_t* data, size_t size) {
  static constexpr uint8_t kTail[] = {0x0D, 0x0A, 0x1A, 0x0A};
  return size >= 8 && (std::memcmp(data, "\x8AMNG", 4) == 0 || std::memcmp(data, "\x8BJNG", 4) == 0) &&
         std::memcmp(data + 4, kTail, 4) == 0;
}

}  // namespace

CodecStatus read_mng(const uint8_t* data, size_t size, Image& image) {
  // Cleared first so that every failure leaves an empty image.
  image = Image{};
  if (!is_mng_or_jng(data, size)) return CodecStatus::Corrupt;
  Context c;
  c.file = MemoryFile::reading(data, size);
  c.image = &image;
  Handle handle;
  if (!open_handle(handle, c)) return CodecStatus::NoMemory;
  mng_handle h = handle.h;
  mng_setcb_readdata(h, read_data);
  mng_setcb_processheader(h, process_header);
  mng_setcb_getcanvasline(h, canvas_line);
  mng_setcb_refresh(h, refresh);
  mng_setcb_gettickcount(h, tick_count);
  mng_setcb_settimer(h, set_timer);
  // Reads and displays until the first frame is complete or the library asks to wait.
  const mng_retcode rc = mng_readdisplay(h);
  // Success needs all three: a normal or timer-wait return, a frame size make_image accepted, and
  // at least one refresh. A file with a good header that ends before any row is drawn gives
  // Corrupt.
  const bool ok = (rc == MNG_NOERROR || rc == MNG_NEEDTIMERWAIT) && c.header == CodecStatus::Ok && c.drawn;
  if (!ok) {
    const CodecStatus s = c.header == CodecStatus::Ok ? CodecStatus::Corrupt : c.header;
    image = Image{};
    return s;
  }
  return CodecStatus::Ok;
}

CodecStatus write_mng(const Image& image, std::vector<uint8_t>& out) {
  out.clear();
  if (!image.valid()) return CodecStatus::BadSize;
  // Only an 8-bit, 256-entry gray ramp is written as one gray channel; every other image goes
  // through pixel_at as RGB.
  const bool gray = image.bpp == 8 && is_gray_ramp(image) && image.palette.size() == 256;
  const size_t channels = gray ? 1 : 3;
  const size_t w = static_cast<size_t>(image.width), rows = static_cast<size_t>(image.height);
  // PNG image data: each row a filter byte (0, none) and its samples, all deflated.
  std::vector<uint8_t> raw((1 + w * channels) * rows);
  for (size_t r = 0; r < rows; ++r) {
    // Each buffer row is 1 + w * channels bytes, e.g. 31 for a 10-pixel RGB row.
    uint8_t* dst = raw.data() + r * (1 + w * channels);
    *dst++ = 0;
    // Output row r takes image row height - 1 - r, so the first row written comes from row height
    // - 1.
    const int32_t y = image.height - 1 - static_cast<int32_t>(r);
    for (size_t x = 0; x < w; ++x) {
      if (gray) {
        dst[x] = image.row(y)[x];
        continue;
      }
      const Rgbq p = pixel_at(image, static_cast<int32_t>(x), y);
      dst[3 * x] = p.r, dst[3 * x + 1] = p.g, dst[3 * x + 2] = p.b;
    }
  }
  // compressBound gives the worst case; compress2 then shrinks packed_size to the bytes used, and
  // that is what IDAT receives.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packed_size);
  // Level 6; any zlib failure is reported as NoMemory.
  if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK)
    return CodecStatus::NoMemory;
  Context c;
  c.file = MemoryFile::writing(out);
  Handle handle;
  if (!open_handle(handle, c)) return CodecStatus::NoMemory;
  mng_handle h = handle.h;
  mng_setcb_writedata(h, write_data);
  const auto width = static_cast<mng_uint32>(image.width), height = static_cast<mng_uint32>(image.height);
  // The chunks are queued in file order and only mng_write puts them into out; the && chain stops
  // at the first failing call.
  const bool ok = mng_create(h) == MNG_NOERROR &&
                  mng_putchunk_mhdr(h, width, height, 1000, 1, 1, 0, 0) == MNG_NOERROR &&
                  mng_putchunk_ihdr(h, width, height, 8, gray ? MNG_COLORTYPE_GRAY : MNG_COLORTYPE_RGB, 0, 0, 0) ==
                      MNG_NOERROR &&
                  mng_putchunk_idat(h, static_cast<mng_uint32>(packed_size), packed.data()) == MNG_NOERROR &&
                  mng_putchunk_iend(h) == MNG_NOERROR && mng_putchunk_mend(h) == MNG_NOERROR &&
                  mng_write(h) == MNG_NOERROR;
  if (!ok) {
    // Partial output is dropped, so a failure never leaves bytes behind.
    out.clear();
    return CodecStatus::WriteFailed;
  }
  return CodecStatus::Ok;
}

}  // namespace rp::raster

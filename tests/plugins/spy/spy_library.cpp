// A stand-in for the libraries in the module tests. It exports what the modules bind, under
// both flavours' names; forwards every call to the real library file "real-<its own file
// name>" in its own folder (when there is one; else calls fail as a library's would); and
// appends what the modules asked of it to "spy.log" in that folder, one line each:
//   load / unload                           the spy was loaded / unloaded
//   CreateBMPFromFile NAME
//   WriteWSQ_bitrate VALUE / WriteWSQ_ppi VALUE / WriteWSQ_comment TEXT
//   SaveBMPToFile CODE WIDTH HEIGHT BPP HEX NAME    HEX: the bitmap's rows as stored
//   SetMessageBoxHandler
// Builds of the spy that lack one export (both names) stand for libraries without it.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/module_binding.h"
#include "ridgepak.h"

#define SPY_API extern "C" __attribute__((visibility("default")))

namespace {

std::string own_file_name() {
  const std::string path = rp::platform::module_path();
  return path.substr(path.rfind('/') + 1);
}

void log_line(const std::string& line) {
  const std::string folder = rp::platform::module_folder();
  if (folder.empty()) return;
  if (FILE* f = std::fopen((folder + "spy.log").c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

struct Real {
  void* handle = nullptr;
  Real() {
    log_line("load");
    const std::string folder = rp::platform::module_folder();
    if (!folder.empty())
      handle = dlopen((folder + "real-" + own_file_name()).c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  ~Real() {
    if (handle) dlclose(handle);
    log_line("unload");
  }
};

Real& real() {
  static Real r;
  return r;
}

// Loaded and unloaded with the spy, not at its first call.
[[gnu::constructor]] void on_load() { real(); }

template <class F>
F* lookup(const char* prefix, const char* name) {
  void* h = real().handle;
  return h ? reinterpret_cast<F*>(dlsym(h, (std::string(prefix) + name).c_str())) : nullptr;
}

std::string bitmap_text(const char* prefix, HBITMAP bitmap) {
  const auto info_fn = lookup<decltype(::ReadDIBInfo)>(prefix, "ReadDIBInfo");
  const auto pixels_fn = lookup<decltype(::ReadDIBPixels)>(prefix, "ReadDIBPixels");
  RidgepakBitmapInfo info{};
  if (!info_fn || !pixels_fn || info_fn(bitmap, &info) != 1) return "0 0 0 -";
  const int32_t rows = info.height < 0 ? -info.height : info.height;
  std::vector<uint8_t> bytes(static_cast<size_t>(info.stride) * rows);
  pixels_fn(bitmap, bytes.data(), static_cast<int32_t>(bytes.size()));
  std::string hex;
  char two[3];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return std::to_string(info.width) + " " + std::to_string(info.height) + " " +
         std::to_string(info.bits_per_pixel) + " " + (hex.empty() ? "-" : hex);
}

HBITMAP create_bmp(const char* prefix, const char* name) {
  log_line(std::string("CreateBMPFromFile ") + (name ? name : "(null)"));
  const auto f = lookup<decltype(::CreateBMPFromFile)>(prefix, "CreateBMPFromFile");
  return f ? f(name) : nullptr;
}

int32_t save_bmp(const char* prefix, HBITMAP bitmap, const char* name, int32_t code) {
  log_line("SaveBMPToFile " + std::to_string(code) + " " + bitmap_text(prefix, bitmap) + " " +
           (name ? name : "(null)"));
  const auto f = lookup<decltype(::SaveBMPToFile)>(prefix, "SaveBMPToFile");
  return f ? f(bitmap, name, code) : 0;
}

void write_bitrate(const char* prefix, double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  log_line(std::string("WriteWSQ_bitrate ") + text);
  if (const auto f = lookup<decltype(::WriteWSQ_bitrate)>(prefix, "WriteWSQ_bitrate")) f(value);
}

void write_ppi(const char* prefix, int32_t value) {
  log_line("WriteWSQ_ppi " + std::to_string(value));
  if (const auto f = lookup<decltype(::WriteWSQ_ppi)>(prefix, "WriteWSQ_ppi")) f(value);
}

void write_comment(const char* prefix, const char* text) {
  log_line(std::string("WriteWSQ_comment ") + (text ? text : "(null)"));
  if (const auto f = lookup<decltype(::WriteWSQ_comment)>(prefix, "WriteWSQ_comment")) f(text);
}

void set_box_handler(const char* prefix, RidgepakMessageBoxHandler handler, void* user) {
  log_line("SetMessageBoxHandler");
  const auto f = lookup<decltype(::SetMessageBoxHandler)>(prefix, "SetMessageBoxHandler");
  if (f) f(handler, user);
}

HBITMAP create_dib(const char* prefix, const RidgepakBitmapInfo* info, const void* pixels,
                   int32_t stride) {
  const auto f = lookup<decltype(::CreateDIBFromPixels)>(prefix, "CreateDIBFromPixels");
  return f ? f(info, pixels, stride) : nullptr;
}

int32_t read_info(const char* prefix, HBITMAP bitmap, RidgepakBitmapInfo* info) {
  const auto f = lookup<decltype(::ReadDIBInfo)>(prefix, "ReadDIBInfo");
  return f ? f(bitmap, info) : 0;
}

int32_t read_pixels(const char* prefix, HBITMAP bitmap, void* buffer, int32_t size) {
  const auto f = lookup<decltype(::ReadDIBPixels)>(prefix, "ReadDIBPixels");
  return f ? f(bitmap, buffer, size) : 0;
}

int32_t delete_dib(const char* prefix, HBITMAP bitmap) {
  const auto f = lookup<decltype(::DeleteDIB)>(prefix, "DeleteDIB");
  return f ? f(bitmap) : 0;
}

}  // namespace

// Both flavours' names of every export.
#define SPY_EXPORT(ret, name, params, call)    \
  SPY_API ret name params { return call(""); } \
  SPY_API ret _##name params { return call("_"); }

SPY_EXPORT(HBITMAP, CreateBMPFromFile, (const char* n),
           [&](const char* p) { return create_bmp(p, n); })
SPY_EXPORT(int32_t, SaveBMPToFile, (HBITMAP b, const char* n, int32_t c),
           [&](const char* p) { return save_bmp(p, b, n, c); })
SPY_EXPORT(void, WriteWSQ_bitrate, (double v), [&](const char* p) { write_bitrate(p, v); })
SPY_EXPORT(void, WriteWSQ_ppi, (int32_t v), [&](const char* p) { write_ppi(p, v); })
SPY_EXPORT(void, WriteWSQ_comment, (const char* t), [&](const char* p) { write_comment(p, t); })
SPY_EXPORT(void, SetMessageBoxHandler, (RidgepakMessageBoxHandler h, void* u),
           [&](const char* p) { set_box_handler(p, h, u); })
SPY_EXPORT(HBITMAP, CreateDIBFromPixels, (const RidgepakBitmapInfo* i, const void* px, int32_t s),
           [&](const char* p) { return create_dib(p, i, px, s); })
SPY_EXPORT(int32_t, ReadDIBInfo, (HBITMAP b, RidgepakBitmapInfo* i),
           [&](const char* p) { return read_info(p, b, i); })
SPY_EXPORT(int32_t, ReadDIBPixels, (HBITMAP b, void* buf, int32_t s),
           [&](const char* p) { return read_pixels(p, b, buf, s); })
SPY_EXPORT(int32_t, DeleteDIB, (HBITMAP b), [&](const char* p) { return delete_dib(p, b); })

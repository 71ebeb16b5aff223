// _ridgepak: the extension module under the `ridgepak` package. A thin layer over the rp_
// functions of libridgepak64: it checks what Python hands in, releases the GIL for every
// library call, hands out the library's buffers without copying pixels where it can, and
// turns a failed call into ridgepak.WsqError with the library's status and reason. The
// friendlier signatures, defaults and docstrings live in ridgepak/__init__.py.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "ridgepak.h"

namespace py = pybind11;

namespace {

// A failed rp_ call: its status and the calling thread's reason, read before anything else
// can call into the library on this thread.
struct CallFailure {
  int32_t code;
  std::string text;
};

void check(int32_t status) {
  if (status == RP_OK) return;
  const char* text = rp_last_error();
  throw CallFailure{status, text ? text : ""};
}

// Runs one library call without the GIL and raises on failure.
template <typename Call>
void call_released(Call&& call) {
  int32_t status;
  {
    py::gil_scoped_release unlocked;
    status = call();
  }
  check(status);
}

// Owns what an rp_ function handed out until it is given to Python.
struct Owned {
  void* p = nullptr;
  Owned() = default;
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { rp_free(p); }
  void* release() { return std::exchange(p, nullptr); }
};

py::bytes to_bytes(Owned& data, size_t size) {
  if (size > static_cast<size_t>(std::numeric_limits<Py_ssize_t>::max())) throw std::bad_alloc();
  return py::bytes(static_cast<const char*>(data.p), static_cast<Py_ssize_t>(size));
}

// A height x width uint8 array over pixels the library handed out; the array frees them.
py::array_t<uint8_t> to_array(Owned& pixels, int32_t width, int32_t height) {
  if (!pixels.p || width < 1 || height < 1) throw CallFailure{RP_ERR_CODEC, "the library returned no pixels"};
  void* p = pixels.release();
  py::capsule owner(p, [](void* q) { rp_free(q); });
  return py::array_t<uint8_t>({static_cast<py::ssize_t>(height), static_cast<py::ssize_t>(width)},
                              static_cast<const uint8_t*>(p), owner);
}

// Gray pixels handed in: a 2-D, C-contiguous buffer of unsigned bytes whose sides fit the
// library's 32-bit sizes. The Python layer makes any array so; this is the last guard.
struct Pixels {
  py::buffer_info info;
  const uint8_t* data;
  int32_t width, height;
};

Pixels gray_pixels(const py::buffer& buffer) {
  py::buffer_info info = buffer.request();
  if (info.ndim != 2) throw py::value_error("pixels must be 2-D (height, width), not " + std::to_string(info.ndim) + "-D");
  if (info.itemsize != 1 || (info.format != "B" && info.format != "c"))
    throw py::type_error("pixels must be unsigned 8-bit (uint8), not format '" + info.format + "'");
  const py::ssize_t h = info.shape[0], w = info.shape[1];
  if (w < 1 || h < 1) throw py::value_error("pixels must not be empty");
  if (w > std::numeric_limits<int32_t>::max() || h > std::numeric_limits<int32_t>::max())
    throw py::value_error("pixels are larger than the library takes");
  if (info.strides[1] != 1 || info.strides[0] != w) throw py::value_error("pixels must be C-contiguous");
  const auto* data = static_cast<const uint8_t*>(info.ptr);
  return Pixels{std::move(info), data, static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

struct Bytes {
  py::buffer_info info;
  const uint8_t* data;
  size_t size;
};

Bytes byte_buffer(const py::buffer& buffer) {
  py::buffer_info info = buffer.request();
  if (info.ndim > 1 && info.strides.back() != info.itemsize)
    throw py::value_error("data must be a contiguous byte buffer");
  const size_t size = static_cast<size_t>(info.size) * static_cast<size_t>(info.itemsize);
  if (info.ndim == 1 && info.strides[0] != info.itemsize && info.size > 1)
    throw py::value_error("data must be a contiguous byte buffer");
  const auto* data = static_cast<const uint8_t*>(info.ptr);
  return Bytes{std::move(info), data, size};
}

// Options as the Python layer passes them: keywords with plain values, None for unset.
struct Options {
  rp_options o{};
  std::string comment;  // keeps o.comment alive
};

Options make_options(double bitrate, int32_t ppi, const py::object& comment, int32_t quality,
                     int32_t page) {
  Options r;
  r.o.bitrate = bitrate;
  r.o.ppi = ppi;
  r.o.quality = quality;
  r.o.page = page;
  if (!comment.is_none()) {
    if (py::isinstance<py::str>(comment)) {
      r.comment = comment.cast<std::string>();
    } else if (py::isinstance<py::bytes>(comment)) {
      r.comment = std::string(comment.cast<py::bytes>());
    } else {
      throw py::type_error("comment must be str or bytes");
    }
    if (r.comment.find('\0') != std::string::npos) throw py::value_error("comment must not contain NUL characters");
    r.o.comment = r.comment.c_str();
  }
  return r;
}

std::string path_text(const py::object& path) {
  py::object fs = py::module_::import("os").attr("fsencode")(path);
  std::string s = fs.cast<std::string>();
  if (s.find('\0') != std::string::npos) throw py::value_error("path must not contain NUL characters");
  return s;
}

py::tuple image_result(rp_image& image) {
  Owned pixels;
  pixels.p = image.pixels;
  py::array_t<uint8_t> array = to_array(pixels, image.width, image.height);
  py::dict meta;
  meta["ppi_x"] = image.ppi_x;
  meta["ppi_y"] = image.ppi_y;
  meta["format"] = image.format ? py::str(image.format) : py::str("");
  meta["page_count"] = image.page_count;
  meta["orientation"] = image.orientation;
  return py::make_tuple(std::move(array), std::move(meta));
}

}  // namespace

PYBIND11_MODULE(_ridgepak, m) {
  m.doc() = "Low-level binding of libridgepak64's rp_ functions; use the ridgepak package.";

  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const CallFailure& f) {
      // ridgepak._errors.error_for(code, text) picks the exception class for the status.
      // The reason may quote a file name that is not UTF-8.
      py::object text = py::reinterpret_steal<py::object>(
          PyUnicode_DecodeUTF8(f.text.data(), static_cast<Py_ssize_t>(f.text.size()), "replace"));
      if (!text) throw py::error_already_set();
      py::object e = py::module_::import("ridgepak._errors").attr("error_for")(f.code, text);
      PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(e.ptr())), e.ptr());
    }
  });

  m.def("version", [] { return std::string(rp_version()); });

  m.def("wsq_encode", [](const py::buffer& pixels, double bitrate, int32_t ppi, const py::object& comment) {
    Pixels px = gray_pixels(pixels);
    Options opt = make_options(bitrate, ppi, comment, 0, 0);
    Owned out;
    size_t size = 0;
    call_released([&] {
      return rp_wsq_encode(px.data, px.width, px.height, &opt.o, reinterpret_cast<uint8_t**>(&out.p), &size);
    });
    return to_bytes(out, size);
  });

  m.def("wsq_decode", [](const py::buffer& data) {
    Bytes in = byte_buffer(data);
    rp_image image{};
    call_released([&] { return rp_wsq_decode(in.data, in.size, &image); });
    return image_result(image);
  });

  m.def("wsq_describe", [](const py::buffer& data) {
    Bytes in = byte_buffer(data);
    Owned json;
    call_released([&] { return rp_wsq_describe(in.data, in.size, reinterpret_cast<char**>(&json.p)); });
    return std::string(json.p ? static_cast<const char*>(json.p) : "");
  });

  m.def("load_file", [](const py::object& path, int32_t page) {
    const std::string name = path_text(path);
    Options opt = make_options(0, 0, py::none(), 0, page);
    rp_image image{};
    call_released([&] { return rp_load_file(name.c_str(), &opt.o, &image); });
    return image_result(image);
  });

  m.def("load_memory", [](const py::buffer& data, int32_t page) {
    Bytes in = byte_buffer(data);
    Options opt = make_options(0, 0, py::none(), 0, page);
    rp_image image{};
    call_released([&] { return rp_load_memory(in.data, in.size, &opt.o, &image); });
    return image_result(image);
  });

  m.def("save_file", [](const py::buffer& pixels, const py::object& path, const py::object& format, double bitrate,
                        int32_t ppi, const py::object& comment, int32_t quality) {
    Pixels px = gray_pixels(pixels);
    const std::string name = path_text(path);
    const std::string fmt = format.is_none() ? std::string() : format.cast<std::string>();
    Options opt = make_options(bitrate, ppi, comment, quality, 0);
    call_released([&] {
      return rp_save_file(px.data, px.width, px.height, name.c_str(), format.is_none() ? nullptr : fmt.c_str(), &opt.o);
    });
  });

  m.def("save_memory", [](const py::buffer& pixels, const std::string& format, double bitrate, int32_t ppi,
                          const py::object& comment, int32_t quality) {
    Pixels px = gray_pixels(pixels);
    Options opt = make_options(bitrate, ppi, comment, quality, 0);
    Owned out;
    size_t size = 0;
    call_released([&] {
      return rp_save_memory(px.data, px.width, px.height, format.c_str(), &opt.o,
                            reinterpret_cast<uint8_t**>(&out.p), &size);
    });
    return to_bytes(out, size);
  });

  m.def("type8_encode", [](const py::buffer& pixels, bool compressed) {
    Pixels px = gray_pixels(pixels);
    Owned out;
    size_t size = 0;
    call_released([&] {
      return rp_type8_encode(px.data, px.width, px.height, compressed ? 1 : 0, reinterpret_cast<uint8_t**>(&out.p),
                             &size);
    });
    return to_bytes(out, size);
  });

  m.def("type8_decode", [](const py::buffer& field, int32_t width, int32_t height, bool compressed) {
    Bytes in = byte_buffer(field);
    Owned out;
    call_released([&] {
      return rp_type8_decode(in.data, in.size, width, height, compressed ? 1 : 0, reinterpret_cast<uint8_t**>(&out.p));
    });
    return to_array(out, width, height);
  });

  m.def("format_list", [] {
    Owned json;
    call_released([&] { return rp_format_list(reinterpret_cast<char**>(&json.p)); });
    return std::string(json.p ? static_cast<const char*>(json.p) : "");
  });
}

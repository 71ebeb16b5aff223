/*
 * Reads a picture file into a host Document and writes one back out. On read, the whole file is
 * loaded, its format is detected from the bytes rather than the name, it is decoded by the PNG or
 * PNM codec, and the pixels are copied into the document with their byte order reversed. Writing
 * runs the same swap into a fresh raster image and picks the encoder from the name's ending.
 * Either way a failure leaves its reason in the optional error string.
 */
#include "plugins/host/document_file.h"

#include "platform/file_io.h"
#include "raster/codec_png.h"
#include "raster/codec_pnm.h"
#include "raster/detect.h"
#include "raster/image.h"

namespace rp::host {
namespace {

// Stores why only when the caller asked for a reason, and returns false so a failing path fits in
// one return.
bool fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// Exact, case-sensitive suffix test: "a.PPM" does not match ".ppm" and is therefore written as
// PNG.
bool ends_with(const std::string& s, const char* tail) {
  const std::string t = tail;
  return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

}  // namespace

std::optional<Document> read_document(const std::string& path, std::string* error) {
  std::vector<uint8_t> bytes;
  if (platform::read_whole_file(platform::utf8_to_utf16(path.c_str()), bytes) !=
      platform::ReadStatus::Ok) {
    fail(error, "cannot read " + path);
    return std::nullopt;
  }
  raster::Image image;
  const raster::Format format = raster::detect_format(bytes.data(), bytes.size());
  // Stays Unsupported when the detected format is neither PNG nor PNM, so such files get the same
  // error as a failed decode.
  raster::CodecStatus status = raster::CodecStatus::Unsupported;
  if (format == raster::Format::Png) status = raster::read_png(bytes.data(), bytes.size(), image);
  if (format == raster::Format::Pnm) status = raster::read_pnm(bytes.data(), bytes.size(), image);
  if (status != raster::CodecStatus::Ok) {
    fail(error, path + ": not a PNG or portable any-map file the host reads");
    return std::nullopt;
  }
  // Images not at 32 bits per pixel go through increase_bpp_to_24; planes is then bpp / 8, e.g. 4
  // for a 32-bit image.
  if (image.bpp != 32 && !raster::increase_bpp_to_24(image)) {
    fail(error, path + ": cannot take its pixels");
    return std::nullopt;
  }
  Document doc;
  doc.rows = image.height;
  doc.columns = image.width;
  doc.planes = image.bpp / 8;
  doc.pixels.reserve(static_cast<size_t>(doc.rows) * doc.columns * doc.planes);
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* row = image.top_row(y);
    for (int32_t x = 0; x < image.width; ++x, row += doc.planes) {
      // The image holds a pixel's colour bytes in the reverse order of the document, so bytes 2,
      // 1, 0 become the document's first three samples; a fourth byte is copied unchanged.
      doc.pixels.insert(doc.pixels.end(), {row[2], row[1], row[0]});
      if (doc.planes == 4) doc.pixels.push_back(row[3]);
    }
  }
  return doc;
}

bool write_document(const Document& document, const std::string& path, std::string* error) {
  const int32_t planes = document.planes;
  if ((planes != 3 && planes != 4) ||
      document.pixels.size() != static_cast<size_t>(document.rows) * document.columns * planes)
    return fail(error, "the host writes documents of 3 or 4 planes");
  // A ".ppm" or ".pnm" name forces a 24-bit image, so a 4-plane document loses its alpha: the loop
  // still steps the input by 4 but writes three bytes per pixel.
  const bool pnm = ends_with(path, ".ppm") || ends_with(path, ".pnm");
  raster::Image image;
  if (!raster::create_image(image, document.columns, document.rows, pnm ? 24 : planes * 8))
    return fail(error, "cannot make a picture of that size");
  const uint8_t* in = document.pixels.data();
  for (int32_t y = 0; y < image.height; ++y) {
    uint8_t* row = image.top_row(y);
    for (int32_t x = 0; x < image.width; ++x, in += planes) {
      row[0] = in[2], row[1] = in[1], row[2] = in[0];
      if (image.bpp == 32) row[3] = in[3];
      row += image.bpp / 8;
    }
  }
  std::vector<uint8_t> bytes;
  const raster::CodecStatus status =
      pnm ? raster::write_pnm(image, bytes) : raster::write_png(image, bytes);
  if (status != raster::CodecStatus::Ok) return fail(error, "cannot encode " + path);
  if (platform::write_whole_file(platform::utf8_to_utf16(path.c_str()), bytes.data(),
                                 bytes.size()) != platform::WriteStatus::Ok)
    return fail(error, "cannot write " + path);
  return true;
}

}  // namespace rp::host

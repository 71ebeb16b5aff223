/*
 * Reads and writes GIF through giflib, with MemoryFile callbacks standing in for files. read_gif
 * steps over extension records and decodes only the first image descriptor into an 8-bit palette
 * image, placing interlaced rows by pass. write_gif builds indices and a palette (exact colours
 * when possible, else giflib's quantizer), pads the palette to a power of two, then writes the
 * screen and image descriptors and the rows. Reader and Writer close the giflib handles on every
 * early return.
 */
#include "raster/codec_gif.h"

#include <gif_lib.h>

#include <cstring>
#include <map>

#include "platform/diag.h"

namespace rp::raster {
namespace {

int read_fn(GifFileType* gif, GifByteType* dst, int n) {
  // Input callback: pulls up to n bytes from the MemoryFile held in UserData and returns the count
  // read reports; a non-positive n reads nothing.
  return n <= 0 ? 0 : static_cast<int>(static_cast<MemoryFile*>(gif->UserData)->read(dst, static_cast<size_t>(n)));
}

int write_fn(GifFileType* gif, const GifByteType* src, int n) {
  // Output callback: reports all n bytes written, or 0 when the MemoryFile write fails.
  return n >= 0 && static_cast<MemoryFile*>(gif->UserData)->write(src, static_cast<size_t>(n)) ? n : 0;
}

// A refused GIF: giflib's reason goes to the calling thread's capture.
CodecStatus refused(int error) {
  // A null error text is replaced so the message is always printable.
  const char* text = GifErrorString(error);
  platform::library_message("giflib", text ? text : "unknown error");
  return CodecStatus::Corrupt;
}

struct Reader {
  GifFileType* gif = nullptr;
  ~Reader() {
    int error = 0;
    // The close error is discarded because the decode result has already been decided.
    if (gif) DGifCloseFile(gif, &error);
  }
};

CodecStatus decode_image(GifFileType* gif, Image& image) {
  if (DGifGetImageDesc(gif) != GIF_OK) return refused(gif->Error);
  const GifImageDesc& d = gif->Image;
  // Non-positive sizes are rejected before the casts to uint64_t.
  if (d.Width <= 0 || d.Height <= 0) return CodecStatus::Corrupt;
  if (!image_size_ok(static_cast<uint64_t>(d.Width), static_cast<uint64_t>(d.Height), 8))
    return CodecStatus::BadSize;
  if (CodecStatus s = make_image(image, static_cast<uint64_t>(d.Width), static_cast<uint64_t>(d.Height), 8);
      s != CodecStatus::Ok)
    return s;
  // The local map wins over the global one; with neither, the palette stays as make_image set it.
  const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
  if (map) {
    for (int i = 0; i < 256; ++i) {
      // Entries past the map's count are zeroed: a 4-colour map fills entries 0 to 3 and leaves 4
      // to 255 black.
      const bool in = i < map->ColorCount && map->Colors;
      image.palette[i] = in ? Rgbq{map->Colors[i].Blue, map->Colors[i].Green, map->Colors[i].Red, 0} : Rgbq{};
    }
  }
  std::vector<int32_t> order;
  order.reserve(static_cast<size_t>(d.Height));
  if (d.Interlace) {
    // Four passes: every 8th row from 0, every 8th from 4, every 4th from 2, then every 2nd from
    // 1. For height 10 the order is 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int32_t y = kStart[pass]; y < d.Height; y += kStep[pass]) order.push_back(y);
  } else {
    for (int32_t y = 0; y < d.Height; ++y) order.push_back(y);
  }
  // Lines arrive in file order, so each one is written to its precomputed row.
  for (int32_t y : order)
    if (DGifGetLine(gif, image.top_row(y), d.Width) != GIF_OK) return refused(gif->Error);
  return CodecStatus::Ok;
}

}  // namespace

CodecStatus read_gif(const uint8_t* data, size_t size, Image& image) {
  image = Image{};
  if (size < 6 || std::memcmp(data, "GIF", 3) != 0) return CodecStatus::Corrupt;
  MemoryFile source = MemoryFile::reading(data, size);
  Reader reader;
  int error = 0;
  reader.gif = DGifOpen(&source, read_fn, &error);
  if (!reader.gif) return refused(error);
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(reader.gif, &type) != GIF_OK) return refused(reader.gif->Error);
    if (type == IMAGE_DESC_RECORD_TYPE) {
      const CodecStatus s = decode_image(reader.gif, image);
      // A partly decoded image is discarded.
      if (s != CodecStatus::Ok) image = Image{};
      return s;
    }
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(reader.gif, &code, &block) != GIF_OK) return refused(reader.gif->Error);
      // Every sub-block must be consumed before giflib can return the next record.
      while (block)
        if (DGifGetExtensionNext(reader.gif, &block) != GIF_OK) return refused(reader.gif->Error);
      continue;
    }
    return CodecStatus::Corrupt;  // trailer or garbage before any image
  }
}

namespace {

struct Writer {
  GifFileType* gif = nullptr;
  ColorMapObject* map = nullptr;
  ~Writer() {
    int error = 0;
    if (gif) EGifCloseFile(gif, &error);
    // The colour map is owned separately from the file handle, so it is freed on its own.
    if (map) GifFreeMapObject(map);
  }
};

// Smallest power of two that is at least n, never below 2, as GifMakeMapObject needs: 3 gives 4,
// 256 stays 256, 1 gives 2.
int power_of_two_at_least(size_t n) {
  int size = 2;
  while (static_cast<size_t>(size) < n) size *= 2;
  return size;
}

// Indices (top row first) and palette of the image, at most 256 colours.
bool index_image(const Image& image, std::vector<uint8_t>& indices, std::vector<GifColorType>& colours) {
  const size_t w = static_cast<size_t>(image.width), h = static_cast<size_t>(image.height);
  indices.resize(w * h);
  if (image.bpp <= 8) {
    for (const Rgbq& e : image.palette) colours.push_back({e.r, e.g, e.b});
    // Index height-1-r is row r counted from the top, matching GIF's top-first order.
    for (size_t r = 0; r < h; ++r) row_indices(image, image.height - 1 - static_cast<int32_t>(r), &indices[r * w]);
    return true;
  }
  // Colours are keyed as 0xRRGGBB and numbered in first-seen order.
  std::map<uint32_t, uint8_t> seen;
  bool exact = true;
  for (size_t r = 0; r < h && exact; ++r)
    for (size_t x = 0; x < w; ++x) {
      const Rgbq p = pixel_at(image, static_cast<int32_t>(x), image.height - 1 - static_cast<int32_t>(r));
      const uint32_t key = uint32_t{p.r} << 16 | uint32_t{p.g} << 8 | p.b;
      auto it = seen.find(key);
      if (it == seen.end()) {
        // A 257th distinct colour ends the exact pass and switches to quantizing the whole image.
        if (seen.size() == 256) {
          exact = false;
          break;
        }
        it = seen.emplace(key, static_cast<uint8_t>(seen.size())).first;
        colours.push_back({p.r, p.g, p.b});
      }
      indices[r * w + x] = it->second;
    }
  if (exact) return true;
  colours.assign(256, GifColorType{});
  // The quantizer takes three separate planes, red, green and blue, each w * h bytes.
  std::vector<GifByteType> planes(3 * w * h);
  for (size_t r = 0; r < h; ++r)
    for (size_t x = 0; x < w; ++x) {
      const Rgbq p = pixel_at(image, static_cast<int32_t>(x), image.height - 1 - static_cast<int32_t>(r));
      planes[r * w + x] = p.r, planes[w * h + r * w + x] = p.g, planes[2 * w * h + r * w + x] = p.b;
    }
  int count = 256;
  if (GifQuantizeBuffer(static_cast<unsigned>(w), static_cast<unsigned>(h), &count, planes.data(),
                        planes.data() + w * h, planes.data() + 2 * w * h, indices.data(),
                        colours.data()) != GIF_OK)
    return false;
  // The palette is shrunk to the number of colours the quantizer actually used.
  colours.resize(static_cast<size_t>(count));
  return true;
}

}  // namespace

CodecStatus write_gif(const Image& image, std::vector<uint8_t>& out) {
  out.clear();
  if (!image.valid()) return CodecStatus::BadSize;
  // GIF stores width and height in 16 bits.
  if (image.width > 65535 || image.height > 65535) return CodecStatus::BadSize;
  std::vector<uint8_t> indices;
  std::vector<GifColorType> colours;
  if (!index_image(image, indices, colours)) return CodecStatus::NoMemory;
  MemoryFile sink = MemoryFile::writing(out);  // outlives the writer, which may still write
  Writer w;
  const int size = power_of_two_at_least(colours.size());
  colours.resize(static_cast<size_t>(size), GifColorType{});
  w.map = GifMakeMapObject(size, colours.data());
  int error = 0;
  w.gif = EGifOpen(&sink, write_fn, &error);
  // The map is checked as well because GifMakeMapObject can return null.
  if (!w.map || !w.gif) return CodecStatus::NoMemory;
  bool ok = EGifPutScreenDesc(w.gif, image.width, image.height, GifBitSize(size), 0, w.map) == GIF_OK &&
            EGifPutImageDesc(w.gif, 0, 0, image.width, image.height, false, nullptr) == GIF_OK;
  for (int32_t r = 0; ok && r < image.height; ++r)
    ok = EGifPutLine(w.gif, indices.data() + static_cast<size_t>(r) * image.width, image.width) == GIF_OK;
  // Closing flushes the output, so its result counts toward success. The handle is released by the
  // call, so it is nulled to keep ~Writer from closing it a second time.
  ok = EGifCloseFile(w.gif, &error) == GIF_OK && ok;
  w.gif = nullptr;
  if (!ok) {
    out.clear();
    return CodecStatus::WriteFailed;
  }
  return CodecStatus::Ok;
}

}  // namespace rp::raster

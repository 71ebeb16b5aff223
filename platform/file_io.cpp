#include "platform/file_io.h"

#include <sys/stat.h>

namespace rp::platform {

std::u16string utf8_to_utf16(const char* utf8) {
  std::u16string out;
  if (!utf8) return out;
  const auto* s = reinterpret_cast<const unsigned char*>(utf8);
  constexpr char32_t kReplacement = 0xFFFD;
  while (*s) {
    const unsigned char c = *s;
    char32_t cp;
    int extra;
    char32_t min;
    if (c < 0x80) {
      cp = c;
      extra = 0;
      min = 0;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      extra = 1;
      min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      extra = 2;
      min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      extra = 3;
      min = 0x10000;
    } else {
      // A continuation byte without a lead, or a lead byte no sequence starts with.
      out.push_back(kReplacement);
      ++s;
      continue;
    }
    ++s;
    bool malformed = false;
    for (int i = 0; i < extra; ++i) {
      if ((*s & 0xC0) != 0x80) {  // also stops at the terminating zero
        malformed = true;
        break;
      }
      cp = (cp << 6) | (*s & 0x3F);
      ++s;
    }
    if (malformed || cp < min || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
      out.push_back(kReplacement);
    } else if (cp > 0xFFFF) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string utf16_to_utf8(const std::u16string& utf16) {
  std::string out;
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t cp = utf16[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // a lone surrogate has no UTF-8 form
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

File open_file(const std::u16string& name, const char* mode) {
  const std::string path = utf16_to_utf8(name);
  if (path.empty()) return nullptr;
  File f(std::fopen(path.c_str(), mode));
  // A folder opens for reading here but is no file: refuse it as a name that cannot be opened.
  struct stat st;
  if (f && fstat(fileno(f.get()), &st) == 0 && S_ISDIR(st.st_mode)) return nullptr;
  return f;
}

ReadStatus read_whole_file(const std::u16string& name, std::vector<uint8_t>& data,
                           uint64_t max_bytes) {
  data.clear();
  File f = open_file(name, "rb");
  if (!f) return ReadStatus::OpenFailed;
  if (std::fseek(f.get(), 0, SEEK_END) != 0) return ReadStatus::ShortRead;
  const long size = std::ftell(f.get());
  if (size < 0) return ReadStatus::ShortRead;
  if (static_cast<uint64_t>(size) > max_bytes) return ReadStatus::TooLarge;
  std::rewind(f.get());
  data.resize(static_cast<size_t>(size));
  if (size > 0 && std::fread(data.data(), 1, data.size(), f.get()) != data.size()) {
    data.clear();
    return ReadStatus::ShortRead;
  }
  return ReadStatus::Ok;
}

WriteStatus write_whole_file(const std::u16string& name, const void* data, size_t size) {
  File f = open_file(name, "wb");
  if (!f) return WriteStatus::OpenFailed;
  if (size > 0 && std::fwrite(data, 1, size, f.get()) != size) return WriteStatus::ShortWrite;
  if (std::fclose(f.release()) != 0) return WriteStatus::ShortWrite;
  return WriteStatus::Ok;
}

}  // namespace rp::platform

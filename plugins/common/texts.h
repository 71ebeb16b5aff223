// Texts both modules show.
#pragma once

#include <string>

namespace rp::plugin {

// Where the About box sends a person for more.
inline constexpr char kMakerAddress[] = "https://ridgepak.example.org/";

// "<module> Plug-in Version 1.0", CR LF, "more info at: " and the address.
inline std::string about_text(const char* module) {
  return std::string(module) + " Plug-in Version 1.0\r\nmore info at: " + kMakerAddress;
}

inline constexpr char kOutOfMemory[] = "Out of memory";

}  // namespace rp::plugin

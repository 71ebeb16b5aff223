// A decimal-comma locale built for the tests, and a scoped LC_NUMERIC.
#pragma once

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace rp::test {

// A decimal-comma locale made for the tests (de_DE, UTF-8) in a folder of its own, found
// through LOCPATH. Empty when it cannot be made.
inline std::string comma_locale() {
  static const std::string name = [] {
    const auto dir = std::filesystem::temp_directory_path() / "ridgepak-test-locales";
    std::filesystem::create_directories(dir);
    if (!std::filesystem::exists(dir / "de_DE.UTF-8" / "LC_NUMERIC")) {
      const std::string cmd = "localedef -c -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() +
                              "' >/dev/null 2>&1";
      (void)std::system(cmd.c_str());
    }
    setenv("LOCPATH", dir.c_str(), 1);
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    const bool ok = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    std::setlocale(LC_NUMERIC, saved.c_str());
    return ok ? std::string("de_DE.UTF-8") : std::string();
  }();
  return name;
}

// Sets LC_NUMERIC for the scope.
class NumericLocale {
 public:
  explicit NumericLocale(const std::string& name) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    saved_ = old ? old : "C";
    ok_ = std::setlocale(LC_NUMERIC, name.c_str()) != nullptr;
  }
  ~NumericLocale() { std::setlocale(LC_NUMERIC, saved_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::string saved_;
  bool ok_ = false;
};

}  // namespace rp::test

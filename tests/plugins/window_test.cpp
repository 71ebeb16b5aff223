// The modules' file dialog in a real window on a private X display: a picture selected in
// the list is previewed beside the chooser, loaded through the library. The picture of the
// screen is kept under the build folder (tests/artifacts/).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "tests/dialogs/forms/support.h"
#include "plugins/host/document_file.h"
#include "support.h"

// The font library behind the toolkit keeps its caches for the life of the process.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libXft.so\n";
}

namespace rp::test {
namespace {

// Counts the pixels of one colour on the screen, grabbing it as a PPM (and keeping a PNG).
struct Grab {
  std::string name;
  uint8_t r, g, b;
  long matches = -1;
};

void grab_screen(RidgepakForm*, const RidgepakFormOps*, void* data) {
  auto& grab = *static_cast<Grab*>(data);
  const fs::path png = artifact_folder() / (grab.name + ".png");
  const fs::path ppm = artifact_folder() / (grab.name + ".ppm");
  const std::string cmd =
      "import -display " + shared_display().display() + " -window root -depth 8 ";
  if (std::system((cmd + "'" + png.string() + "'").c_str()) != 0) return;
  if (std::system((cmd + "'ppm:" + ppm.string() + "'").c_str()) != 0) return;
  std::ifstream in(ppm, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  in.get();
  std::vector<uint8_t> rgb(static_cast<size_t>(w > 0 ? w : 0) * (h > 0 ? h : 0) * 3);
  in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  if (magic != "P6" || !in) return;
  grab.matches = 0;
  for (size_t i = 0; i < rgb.size(); i += 3)
    grab.matches += rgb[i] == grab.r && rgb[i + 1] == grab.g && rgb[i + 2] == grab.b;
  fs::remove(ppm);
}

class WorkingFolder {
 public:
  explicit WorkingFolder(const fs::path& dir) : saved_(fs::current_path()) {
    fs::current_path(dir);
  }
  ~WorkingFolder() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

TEST(ModuleWindow, PreviewBesideTheChooser) {
  RP_REQUIRE(shared_display().running(), "Xvfb");
  const fs::path window_module = library_folder() / platform::kWindowModuleName;
  RP_REQUIRE(fs::exists(window_module), "the window module");
  struct Case {
    Side side;
    int32_t png_filter;  // 0-based item of the filter list showing PNG files
  };
  for (const Case& c : {Case{Side::Import, 10}, Case{Side::Export, 3}}) {
    SCOPED_TRACE(module_file(c.side));
    ModuleFolder folder(c.side, Beside::Real);
    fs::copy_file(window_module, folder / platform::kWindowModuleName);
    host::Document magenta;
    magenta.rows = 40;
    magenta.columns = 60;
    magenta.planes = 3;
    for (int i = 0; i < 40 * 60; ++i) magenta.pixels.insert(magenta.pixels.end(), {255, 0, 255});
    std::string error;
    ASSERT_TRUE(host::write_document(magenta, (folder / "magenta.png").string(), &error)) << error;

    // The module opens the window module beside it; opened here first, its script entry is
    // at hand.
    void* window = dlopen((folder / platform::kWindowModuleName).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(window, nullptr) << dlerror();
    const auto set_script = reinterpret_cast<void (*)(const RidgepakFormStep*, int32_t)>(
        dlsym(window, "ridgepak_fltk_set_script"));
    ASSERT_NE(set_script, nullptr);
    Grab grab{std::string("preview_") + (c.side == Side::Import ? "open" : "save"), 255, 0, 255};
    const RidgepakFormStep steps[] = {
        {RIDGEPAK_STEP_PICK, "Filter", "", c.png_filter, nullptr, nullptr},
        {RIDGEPAK_STEP_PICK, "FileList", "magenta.png", 0, nullptr, nullptr},
        {RIDGEPAK_STEP_CALL, "", "", 0, grab_screen, &grab},
        {RIDGEPAK_STEP_CLICK, "CancelBtn", "", 0, nullptr, nullptr},
    };
    set_script(steps, 4);
    {
      WorkingFolder here(folder.dir());  // where the dialog starts browsing
      Hosted h(folder);
      h.module().set_file_dialog_presenter(nullptr, nullptr);  // the default: the window
      const int16_t result = c.side == Side::Import
                                 ? h.acquire().result
                                 : h.export_document(test_document(1, 1, 3)).result;
      EXPECT_EQ(result, kResultCancelled);
      EXPECT_TRUE(h.boxes.empty());
    }
    // The whole picture fits the preview box unscaled.
    EXPECT_GE(grab.matches, 40 * 60);
    EXPECT_LT(grab.matches, 2 * 40 * 60);
    dlclose(window);
  }
}

// The open dialog's GIF entry has the pattern "*gif": it also lists names that end in "gif"
// without a dot. Picking one in the window previews it through the library.
TEST(ModuleWindow, GifEntryListsNamesWithoutDot) {
  RP_REQUIRE(shared_display().running(), "Xvfb");
  const fs::path window_module = library_folder() / platform::kWindowModuleName;
  RP_REQUIRE(fs::exists(window_module), "the window module");
  ModuleFolder folder(Side::Import, Beside::Spy);
  fs::copy_file(window_module, folder / platform::kWindowModuleName);
  for (const char* name : {"scangif", "photo.gif", "photo.png"})
    std::ofstream(folder / name) << "x";
  void* window = dlopen((folder / platform::kWindowModuleName).c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(window, nullptr) << dlerror();
  const auto set_script = reinterpret_cast<void (*)(const RidgepakFormStep*, int32_t)>(
      dlsym(window, "ridgepak_fltk_set_script"));
  ASSERT_NE(set_script, nullptr);
  const RidgepakFormStep steps[] = {
      {RIDGEPAK_STEP_PICK, "Filter", "", 11, nullptr, nullptr},
      {RIDGEPAK_STEP_PICK, "FileList", "scangif", 0, nullptr, nullptr},
      {RIDGEPAK_STEP_PICK, "FileList", "photo.gif", 0, nullptr, nullptr},
      {RIDGEPAK_STEP_PICK, "FileList", "photo.png", 0, nullptr, nullptr},  // not listed
      {RIDGEPAK_STEP_CLICK, "CancelBtn", "", 0, nullptr, nullptr},
  };
  set_script(steps, 5);
  {
    WorkingFolder here(folder.dir());
    Hosted h(folder);
    h.module().set_file_dialog_presenter(nullptr, nullptr);
    EXPECT_EQ(h.acquire().result, kResultCancelled);
  }
  EXPECT_EQ(folder.spy_calls("CreateBMPFromFile"),
            (std::vector<std::string>{"CreateBMPFromFile " + (folder / "scangif").string(),
                                      "CreateBMPFromFile " + (folder / "photo.gif").string()}));
  dlclose(window);
}

}  // namespace
}  // namespace rp::test

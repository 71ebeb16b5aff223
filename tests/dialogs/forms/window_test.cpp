// The real window: which presenter a library picks, and pictures of the forms as drawn on a
// private X display, kept under the build folder (tests/artifacts/).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "dialogs/tiff_dialog.h"
#include "dialogs/wsq_dialog.h"
#include "support.h"

// The font library behind the toolkit keeps its caches for the life of the process.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libXft.so\n";
}

namespace rp::test {
namespace {

namespace fs = std::filesystem;
using dialogs::TTiffDialog;
using dialogs::TWSQDialog;

struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  const unsigned char* at(int x, int y) const {
    return &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
  }
  bool white(int x, int y) const { return at(x, y)[0] == 255 && at(x, y)[1] == 255 && at(x, y)[2] == 255; }
  bool dark(int x, int y) const { return at(x, y)[0] < 100 && at(x, y)[1] < 100 && at(x, y)[2] < 100; }
  int dark_pixels(int x, int y, int w, int h) const {
    int n = 0;
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) n += dark(i, j);
    return n;
  }
};

// Reads a binary PPM as the screen grabber writes it.
Picture read_ppm(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  Picture p;
  in >> magic >> p.width >> p.height >> maxval;
  in.get();
  if (magic != "P6" || maxval != 255 || p.width <= 0 || p.height <= 0) return {};
  p.rgb.resize(static_cast<size_t>(p.width) * static_cast<size_t>(p.height) * 3);
  in.read(reinterpret_cast<char*>(p.rgb.data()), static_cast<std::streamsize>(p.rgb.size()));
  return in ? p : Picture{};
}

// A picture of the whole screen while a form is up: name.png is kept as an artifact, the
// same picture is returned for checks.
struct Shot {
  std::string name;
  Picture picture;
  RidgepakFormInfo form{};
};

void take_shot(RidgepakForm* form, const RidgepakFormOps* ops, void* data) {
  auto* shot = static_cast<Shot*>(data);
  ops->info(form, &shot->form);
  const fs::path png = artifact_folder() / (shot->name + ".png");
  const fs::path ppm = artifact_folder() / (shot->name + ".ppm");
  const std::string grab = "import -display " + shared_display().display() + " -window root -depth 8 ";
  if (std::system((grab + "'" + png.string() + "'").c_str()) != 0) return;
  if (std::system((grab + "'ppm:" + ppm.string() + "'").c_str()) != 0) return;
  shot->picture = read_ppm(ppm);
  fs::remove(ppm);
}

class Window : public testing::Test {
 protected:
  void SetUp() override {
    RP_REQUIRE(shared_display().running(), "Xvfb");
    window_ = WindowModule::open();
    RP_REQUIRE(window_.ready(), "the window module");
    RP_REQUIRE(std::system("command -v import >/dev/null 2>&1") == 0, "ImageMagick's import");
  }
  WindowModule window_;
};

TEST_F(Window, WsqFormDrawnTypedIntoAndRead) {
  TWSQDialog form;
  Shot shot{"wsq_properties", {}, {}};
  const int32_t result = present(form,
                                 FormScript()
                                     .type("BitrateEdit", "\b\b\b\b2,25x")
                                     .type("ppiEdit", "\b\b\b1000 dpi")
                                     .type("comment_textEdit", " right index")
                                     .call(take_shot, &shot)
                                     .click("OKBtn"),
                                 Via::Window, &window_);
  EXPECT_EQ(result, RIDGEPAK_MODAL_OK);
  const dialogs::WsqBoxes read = dialogs::read_wsq_boxes(form);
  EXPECT_EQ(read.bitrate, 2.25);
  EXPECT_EQ(read.ppi, 1000);
  EXPECT_EQ(read.comment, "Tessamir right index");

  // Centred on the 1024 x 768 screen, halves rounded down.
  EXPECT_EQ(shot.form.left, (1024 - 313) / 2);
  EXPECT_EQ(shot.form.top, (768 - 148) / 2);
  const Picture& p = shot.picture;
  ASSERT_EQ(p.width, 1024) << "no picture taken";
  const int x = shot.form.left, y = shot.form.top;
  EXPECT_TRUE(p.white(x + 144 + 148, y + 16 + 10)) << "bit-rate box in the window colour";
  EXPECT_FALSE(p.white(x + 3, y + 3)) << "form in the button face colour";
  EXPECT_GT(p.dark_pixels(x + 144, y + 16, 60, 21), 5) << "typed bit rate drawn";
  EXPECT_GT(p.dark_pixels(x + 13, y + 16, 40, 13), 5) << "label \"Bitrate\" drawn";
  EXPECT_GT(p.dark_pixels(x + 77, y + 115, 75, 25), 5) << "OK button drawn";
}

// The export module's copy: its own caption and size, centred on the desktop, and no key
// filter, so whatever is typed stays in the box.
TEST_F(Window, ExportModulesWsqFormKeepsWhatIsTyped) {
  dialogs::plugin::TWSQDialog form;
  Shot shot{"export_wsq_properties", {}, {}};
  const int32_t result =
      present(form,
              FormScript()
                  .type("BitrateEdit", "\b\b\b\bfast, 1,5")
                  .call(take_shot, &shot)
                  .click("OKBtn"),
              Via::Window, &window_);
  EXPECT_EQ(result, RIDGEPAK_MODAL_OK);
  EXPECT_EQ(form[dialogs::wsq::BitrateEdit].text, "fast, 1,5");
  EXPECT_EQ(shot.form.left, (1024 - 316) / 2);
  EXPECT_EQ(shot.form.top, (768 - 150) / 2);
  const Picture& p = shot.picture;
  ASSERT_EQ(p.width, 1024) << "no picture taken";
  const int x = shot.form.left, y = shot.form.top;
  EXPECT_GT(p.dark_pixels(x + 144, y + 16, 60, 21), 5) << "typed text drawn";
  EXPECT_GT(p.dark_pixels(x + 77, y + 115, 75, 25), 5) << "OK button drawn";
}

TEST_F(Window, TiffFormPredictorBoxFollowsTheList) {
  TTiffDialog form;
  Shot before{"tiff_properties_none", {}, {}}, after{"tiff_properties_macintosh", {}, {}};
  present(form,
          FormScript()
              .call(take_shot, &before)
              .pick("CompressionBox", dialogs::tiff::kMacintosh)
              .type("PredictorEdit", "\b4")
              .call(take_shot, &after)
              .click("OKBtn"),
          Via::Window, &window_);
  EXPECT_EQ(form[dialogs::tiff::PredictorEdit].text, "4");
  EXPECT_EQ(dialogs::read_tiff_choice(form).compression, dialogs::tiff::kCodePackBits);
  ASSERT_EQ(before.picture.width, 1024);
  ASSERT_EQ(after.picture.width, 1024);
  const int x = before.form.left + 143 + 150, y = before.form.top + 41 + 10;
  EXPECT_FALSE(before.picture.white(x, y)) << "disabled predictor box in the button face colour";
  EXPECT_TRUE(after.picture.white(x, y)) << "enabled predictor box in the window colour";
}

// A library uses the window only where DISPLAY is set and the module lies in its folder.
TEST(WindowPresenter, ChosenByDisplayAndModuleBesideTheLibrary) {
  const fs::path with = fs::temp_directory_path() / ("rp-forms-with-" + std::to_string(getpid()));
  const fs::path without = fs::temp_directory_path() / ("rp-forms-without-" + std::to_string(getpid()));
  fs::create_directories(with);
  fs::create_directories(without);
  fs::copy_file(library_folder() / platform::kWindowModuleName, with / platform::kWindowModuleName,
                fs::copy_options::overwrite_existing);

  // A display that does not answer gives no window and does not end the process. The
  // toolkit's connection is process-wide, so this runs in a fresh process (before this
  // test starts its X server, which the fresh process must not start again).
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("DISPLAY", ":4711", 1);
        std::_Exit(platform::window_presenter_in(with.string()) ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");

  RP_REQUIRE(shared_display().running(), "Xvfb");
  const std::string display = shared_display().display();

  struct Case {
    const fs::path& folder;
    const char* display;
    bool window;
  };
  const Case cases[] = {
      {with, "", false},
      {with, nullptr, false},
      {without, display.c_str(), false},
      {with, display.c_str(), true},
  };
  for (const Case& c : cases) {
    if (c.display)
      setenv("DISPLAY", c.display, 1);
    else
      unsetenv("DISPLAY");
    EXPECT_EQ(platform::window_presenter_in(c.folder.string()) != nullptr, c.window)
        << c.folder << " DISPLAY=" << (c.display ? c.display : "(unset)");
  }
  setenv("DISPLAY", display.c_str(), 1);
  fs::remove_all(with);
  fs::remove_all(without);
}

}  // namespace
}  // namespace rp::test

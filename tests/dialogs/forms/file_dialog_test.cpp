// File dialogs: the model, the headless and scripted presenters, and the real window.
#include <gtest/gtest.h>

#include "platform/presenter_file.h"
#include "support.h"

namespace rp::test {
namespace {

namespace fs = std::filesystem;
using platform::FileChoice;
using platform::FileDialog;

// A dialog that remembers what was selected while browsing (where a preview would load it).
struct PreviewingDialog : FileDialog {
  // Paths passed to on_selection_change, in order, across every showing of this dialog.
  std::vector<std::string> previewed;
  void on_selection_change(const std::string& path) override { previewed.push_back(path); }
};

// A save dialog with five filter entries; filter_index counts them from 1, while filters() indexes
// them from 0.
PreviewingDialog save_dialog() {
  PreviewingDialog d;
  d.kind = RIDGEPAK_FILE_SAVE;
  d.filter =
      "WSQ Image File (*.wsq)|*.wsq|Bitmaps (*.bmp)|*.bmp|Pictures|*.png;*.jpg|All|*.*|Any|*";
  d.default_extension = "wsq";
  return d;
}

TEST(FileDialogModel, FilterEntriesAndChosenNames) {
  PreviewingDialog d = save_dialog();
  ASSERT_EQ(d.filters().size(), 5u);
  EXPECT_EQ(d.filters()[2], (std::pair<std::string, std::string>{"Pictures", "*.png;*.jpg"}));
  d.filter = "odd|*.x|dangling";
  EXPECT_EQ(d.filters().size(), 1u);  // a description without pattern is no entry

  struct Case {
    int32_t kind;
    std::string path;
    int32_t index;
    std::string name;
    int32_t filter_index;
  };
  // Indexes 4 ("*.*") and 5 ("*") give no usable extension, so the default wsq is added; index 9
  // is out of range and falls back to filter 1 with wsq, and the dot in "my.dir" is not taken for
  // an extension. An open dialog leaves the name as given and turns index 0 into 1.
  const Case cases[] = {
      // A name without extension takes the chosen filter's first one, else the default.
      {RIDGEPAK_FILE_SAVE, "scan", 2, "scan.bmp", 2},
      {RIDGEPAK_FILE_SAVE, "scan", 3, "scan.png", 3},
      {RIDGEPAK_FILE_SAVE, "scan", 4, "scan.wsq", 4},
      {RIDGEPAK_FILE_SAVE, "scan", 5, "scan.wsq", 5},
      {RIDGEPAK_FILE_SAVE, "scan.png", 3, "scan.png", 3},
      {RIDGEPAK_FILE_SAVE, "/tmp/my.dir/scan", 9, "/tmp/my.dir/scan.wsq", 1},  // index kept
      {RIDGEPAK_FILE_OPEN, "/tmp/scan", 0, "/tmp/scan", 1},
  };
  for (const Case& c : cases) {
    PreviewingDialog f = save_dialog();
    f.kind = c.kind;
    EXPECT_TRUE(f.choose(c.path, c.index));
    EXPECT_EQ(f.file_name, c.name);
    EXPECT_EQ(f.filter_index, c.filter_index);
  }
  // An empty name is refused.
  EXPECT_FALSE(d.choose("", 1));
}

// Nobody can choose a file without a display: the dialog fails closed, as Cancel.
TEST(FileDialogModel, HeadlessCancels) {
  const char* old = std::getenv("DISPLAY");
  const std::string saved = old ? old : "";
  // DISPLAY is removed for the call and put back afterwards only if it was set before.
  unsetenv("DISPLAY");
  PreviewingDialog d = save_dialog();
  d.file_name = "kept";
  // The result is 2, as for Cancel, and file_name keeps its previous value.
  EXPECT_EQ(platform::show_file_dialog(d), 2);
  EXPECT_EQ(d.file_name, "kept");
  if (old) setenv("DISPLAY", saved.c_str(), 1);
}

TEST(FileDialogModel, Scripted) {
  platform::ScriptedFilePresenter presenter;
  // Two queued showings: the first previews two files, then picks "/out/scan" with filter 2, which
  // adds .bmp; the second previews "/c" but chooses no name.
  presenter.then(FileChoice{{"/a.wsq", "/b.png"}, "/out/scan", 2}).then(FileChoice{{"/c"}, "", 0});
  platform::set_file_dialog_presenter(platform::ScriptedFilePresenter::present, &presenter);
  PreviewingDialog d = save_dialog();
  EXPECT_EQ(platform::show_file_dialog(d), 1);
  EXPECT_EQ(d.file_name, "/out/scan.bmp");
  EXPECT_EQ(d.filter_index, 2);
  EXPECT_EQ(platform::show_file_dialog(d), 2);  // no name chosen: Cancel
  EXPECT_EQ(d.file_name, "/out/scan.bmp");
  // Previews accumulate over both showings, including the cancelled one.
  EXPECT_EQ(d.previewed, (std::vector<std::string>{"/a.wsq", "/b.png", "/c"}));
  platform::set_file_dialog_presenter(nullptr, nullptr);
}

// A script step that saves a picture of the whole X root window into the artifact folder, named
// after the void* argument.
void picture(RidgepakForm*, const RidgepakFormOps*, void* name) {
  const fs::path png = artifact_folder() / (static_cast<const char*>(name) + std::string(".png"));
  (void)std::system(("import -display " + shared_display().display() + " -window root '" +
                     png.string() + "'").c_str());
}

TEST(FileDialogWindow, NameAndFilterChosenInTheWindow) {
  RP_REQUIRE(shared_display().running(), "Xvfb");
  const WindowModule window = WindowModule::open();
  RP_REQUIRE(window.ready(), "the window module");
  const auto present = platform::window_file_presenter_in(library_folder().string());
  ASSERT_NE(present, nullptr);
  // A folder named by process id, so concurrent runs don't share it; it is removed at the end of
  // the test.
  const fs::path folder = fs::temp_directory_path() / ("rp-files-" + std::to_string(getpid()));
  fs::create_directories(folder);
  platform::set_file_dialog_presenter(present, nullptr);

  struct Case {
    FormScript script;
    int32_t result;
    std::string name;
    int32_t filter_index;
  };
  // Non-const storage because a call step passes its argument as void*.
  static char shot_name[] = "save_file_dialog";
  // pick("Filter", 1) selects the second entry, Bitmaps, which the dialog reports as filter_index
  // 2, appending .bmp to the name in the dialog's folder; Cancel and closing the window both give
  // 2 with an empty name and filter 1.
  const Case cases[] = {
      {FormScript().type("FileName", "scan").pick("Filter", 1).call(picture, shot_name)
           .click("OKBtn"),
       1, (folder / "scan.bmp").string(), 2},
      {FormScript().set_text("FileName", "other").click("CancelBtn"), 2, "", 1},
      {FormScript().set_text("FileName", "other").close(), 2, "", 1},
  };
  for (const Case& c : cases) {
    PreviewingDialog d = save_dialog();
    d.folder = folder.string();
    const auto steps = c.script.steps();
    // The window module plays these steps as toolkit events during the next showing.
    window.set_script(steps.data(), static_cast<int32_t>(steps.size()));
    EXPECT_EQ(platform::show_file_dialog(d), c.result);
    EXPECT_EQ(d.file_name, c.name);
    EXPECT_EQ(d.filter_index, c.filter_index);
  }
  platform::set_file_dialog_presenter(nullptr, nullptr);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace rp::test

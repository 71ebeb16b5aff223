// The property forms and the save paths' form steps, on settings and forms made here with
// the classic flavour's policy. No export reaches the steps before a save does.
#include <gtest/gtest.h>

#include "api/forms.h"
#include "api/state.h"
#include "platform/diag.h"

#include "support.h"

namespace rp::test {
namespace {

namespace wsq = dialogs::wsq;
namespace tiff = dialogs::tiff;

// Settings and forms as the classic library makes them at load.
struct Classic {
  // Declared before forms, so settings is already built when forms is constructed from it.
  api::Settings settings{api::kClassicFlavour};
  api::PropertyForms forms{settings, api::kClassicFlavour};
};

// The three WSQ text boxes compared as one value: the defaulted equality compares all three
// strings, and operator<< lets gtest print a mismatch.
struct Boxes {
  std::string bitrate, ppi, comment;
  bool operator==(const Boxes&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Boxes& b) {
  return os << "{" << b.bitrate << ", " << b.ppi << ", " << b.comment << "}";
}
// Reads the current text of the bit rate, resolution and comment boxes from the WSQ form.
Boxes wsq_boxes(api::PropertyForms& forms) {
  const auto& f = forms.wsq();
  return {f[wsq::BitrateEdit].text, f[wsq::ppiEdit].text, f[wsq::comment_textEdit].text};
}

// Message boxes shown while alive.
struct Boxed {
  // Each message box is recorded as "caption: text", the shape in which the expected warnings of
  // the save cases are written.
  std::vector<std::string> shown;
  Boxed() {
    // Registers this object as the handler's user pointer, so a Boxed must stay at one address
    // while registered; the destructor unregisters the handler.
    platform::set_message_box_handler(
        [](const char* caption, const char* text, int32_t, void* user) {
          static_cast<Boxed*>(user)->shown.push_back(std::string(caption) + ": " + text);
        },
        this);
  }
  ~Boxed() { platform::set_message_box_handler(nullptr, nullptr); }
};

TEST(ClassicForms, MadeAtLoadAndWrittenByTheSetters) {
  Classic lib;
  EXPECT_EQ(lib.settings.comment, std::string("Tessamir"));
  EXPECT_EQ(wsq_boxes(lib.forms), (Boxes{"0.75", "500", "Tessamir"}));
  EXPECT_EQ(lib.forms.tiff()[tiff::CompressionBox].item_index, tiff::kNone);

  struct Case {
    double bitrate;
    int32_t ppi;
    const char* comment;
    Boxes shown;
  };
  // Each row sets all three values and checks the boxes: 2.0 prints as "2", a null comment empties
  // the box, 1e-7 prints in exponent form, INT32_MIN prints in full, and a trailing byte that is
  // not valid UTF-8 comes back as the three bytes of the replacement character.
  const Case cases[] = {
      {1.25, 1000, "left thumb", {"1.25", "1000", "left thumb"}},
      {2.0, -1, "", {"2", "-1", ""}},
      {0.1, 0, nullptr, {"0.1", "0", ""}},
      {1e-7, INT32_MIN, "Daumen \xc3\xa9\xff", {"1e-07", "-2147483648", "Daumen \xc3\xa9\xef\xbf\xbd"}},
  };
  for (const Case& c : cases) {
    lib.forms.show_bitrate(c.bitrate);
    lib.forms.show_ppi(c.ppi);
    lib.forms.show_comment(c.comment);
    EXPECT_EQ(wsq_boxes(lib.forms), c.shown);
  }
  // With a decimal-comma numeric locale in effect, the bit rate box shows 0.5 as "0,5", so the
  // setter's formatting follows the current locale.
  const std::string comma = comma_locale();
  RP_REQUIRE(!comma.empty(), "a decimal-comma locale (package locales)");
  NumericLocale in(comma);
  lib.forms.show_bitrate(0.5);
  EXPECT_EQ(wsq_boxes(lib.forms).bitrate, "0,5");
}

// Successive WSQ saves: the form keeps its boxes between them.
TEST(ClassicForms, WsqSaveTakesTheBoxesWhateverButtonClosedTheForm) {
  Classic lib;
  api::Settings& settings = lib.settings;
  struct Case {
    const char* what;
    int32_t flag;
    FormScript script;
    int32_t result;
    double bitrate;
    int32_t ppi;
    std::string comment;
    Boxes boxes;
    std::vector<std::string> warnings;
  };
  // The rows run in order on one lib, so each starts from what the row before left; for example,
  // Cancel returns 2 and keeps 1.5, 1000 and "Tessamir 2" from the OK row, and the comma row under
  // the C locale still reads 2.5 while the box keeps "2,5" as typed.
  const Case cases[] = {
      {"flag 0: not shown", 0, FormScript().type("BitrateEdit", "9").click("OKBtn"), 0, 0.75,
       500, "Tessamir", {"0.75", "500", "Tessamir"}, {}},
      {"flag 2: not shown", 2, FormScript().type("BitrateEdit", "9").click("OKBtn"), 0, 0.75,
       500, "Tessamir", {"0.75", "500", "Tessamir"}, {}},
      {"OK", 1, FormScript().type("BitrateEdit", "\b\b\b\b1.5").type("ppiEdit", "\b\b\b1000")
                    .type("comment_textEdit", " 2").click("OKBtn"),
       1, 1.5, 1000, "Tessamir 2", {"1.5", "1000", "Tessamir 2"}, {}},
      {"Cancel: the values the form opened with", 1,
       FormScript().type("BitrateEdit", "5").type("ppiEdit", "5").click("CancelBtn"), 2, 1.5,
       1000, "Tessamir 2", {"1.5", "1000", "Tessamir 2"}, {}},
      {"a comma under the C locale", 1,
       FormScript().set_text("BitrateEdit", "").type("BitrateEdit", "2,5").click("OKBtn"), 1,
       2.5, 1000, "Tessamir 2", {"2,5", "1000", "Tessamir 2"}, {}},
      {"empty boxes", 1,
       FormScript().set_text("BitrateEdit", "").set_text("ppiEdit", "")
           .set_text("comment_textEdit", "").click("OKBtn"),
       1, 2.5, 1000, "", {"2.5", "1000", ""},
       {"Quillon Error: The bit rate \"\" is not a number: the bit rate stays 2.5.",
        "Quillon Error: The resolution in pixels per inch \"\" is not a number: the "
        "resolution in pixels per inch stays 1000."}},
      {"pasted text that is no number", 1,
       FormScript().set_text("BitrateEdit", "fast").set_text("ppiEdit", "99999999999")
           .click("OKBtn"),
       1, 2.5, 1000, "", {"2.5", "1000", ""},
       {"Quillon Error: The bit rate \"fast\" is not a number: the bit rate stays 2.5.",
        "Quillon Error: The resolution in pixels per inch \"99999999999\" is not a number: the "
        "resolution in pixels per inch stays 1000."}},
  };
  for (const Case& c : cases) {
    // A fresh Boxed for each row, so the collected warnings are only those of this save.
    Boxed boxed;
    platform::ScriptedPresenter presenter;
    presenter.then(c.script);
    platform::set_form_presenter(platform::ScriptedPresenter::present, &presenter);
    settings.show_dialog = c.flag;
    // Result 0 means the form was not shown (flags 0 and 2 here, whose typed 9 is ignored), 1 is
    // OK and 2 is Cancel; the showings check ties a nonzero result to exactly one showing.
    EXPECT_EQ(lib.forms.take_wsq_into_settings(), c.result) << c.what;
    platform::set_form_presenter(nullptr, nullptr);
    EXPECT_EQ(presenter.showings(), c.result != 0 ? 1 : 0) << c.what;
    // Empty or non-numeric bit rate and resolution text leaves the previous value and raises one
    // warning each; even the all-digit "99999999999" is rejected.
    EXPECT_EQ(settings.bitrate, c.bitrate) << c.what;
    EXPECT_EQ(settings.ppi, c.ppi) << c.what;
    ASSERT_NE(settings.comment, nullptr) << c.what;
    // An emptied comment box is taken as the empty string with no warning, unlike the two numeric
    // boxes.
    EXPECT_EQ(settings.comment, c.comment) << c.what;
    EXPECT_EQ(wsq_boxes(lib.forms), c.boxes) << c.what;
    EXPECT_EQ(boxed.shown, c.warnings) << c.what;
  }
  // The comment taken from the form is the library's own copy.
  EXPECT_EQ(settings.comment, settings.owned_comment.get());
}

// Successive TIFF saves: the selection is taken whether or not the form was shown.
TEST(ClassicForms, TiffSaveTakesTheSelection) {
  Classic lib;
  api::Settings& settings = lib.settings;
  // Starting values for the first, unshown save: the compression becomes the form's None while the
  // predictor stays 7.
  settings.tiff_compression = tiff::kCodeDeflate;
  settings.tiff_predictor = 7;
  struct Case {
    const char* what;
    int32_t flag;
    FormScript script;
    int32_t result;
    int32_t compression;
    uint16_t predictor;
  };
  // The rows chain on one lib: "\b3" erases one character before typing 3; Macintosh maps to
  // PackBits and leaves the predictor at 3 despite the typed 9; Cancel returns 2 and restores the
  // selection the form opened with.
  const Case cases[] = {
      {"not shown: the form's None replaces the setting", 0, FormScript().click("OKBtn"), 0,
       tiff::kCodeNone, 7},
      {"ZIP with predictor 3", 1,
       FormScript().pick("CompressionBox", tiff::kZip).type("PredictorEdit", "\b3").click("OKBtn"),
       1, tiff::kCodeDeflate, 3},
      {"not shown: ZIP stays selected", 0, FormScript(), 0, tiff::kCodeDeflate, 3},
      {"Macintosh leaves the predictor", 1,
       FormScript().pick("CompressionBox", tiff::kMacintosh).type("PredictorEdit", "\b9")
           .click("OKBtn"),
       1, tiff::kCodePackBits, 3},
      {"Cancel puts back Macintosh", 1,
       FormScript().pick("CompressionBox", tiff::kNone).click("CancelBtn"), 2,
       tiff::kCodePackBits, 3},
      {"ZIP with a predictor past 16 bits", 1,
       FormScript().pick("CompressionBox", tiff::kZip).type("PredictorEdit", "\b70000")
           .click("OKBtn"),
       1, tiff::kCodeDeflate, 4464},
      {"ZIP with an emptied predictor box", 1,
       FormScript().set_text("PredictorEdit", "").click("OKBtn"), 1, tiff::kCodeDeflate, 0},
  };
  for (const Case& c : cases) {
    platform::ScriptedPresenter presenter;
    presenter.then(c.script);
    platform::set_form_presenter(platform::ScriptedPresenter::present, &presenter);
    settings.show_dialog = c.flag;
    // Unlike the WSQ path, the selection is copied into the settings even when the result is 0, so
    // an unshown save still writes the form's compression.
    EXPECT_EQ(lib.forms.take_tiff_into_settings(), c.result) << c.what;
    platform::set_form_presenter(nullptr, nullptr);
    EXPECT_EQ(settings.tiff_compression, c.compression) << c.what;
    // The predictor is a uint16_t, so 70000 arrives as 70000 − 65536 = 4464; an emptied box gives
    // 0.
    EXPECT_EQ(settings.tiff_predictor, c.predictor) << c.what;
  }
}

}  // namespace
}  // namespace rp::test

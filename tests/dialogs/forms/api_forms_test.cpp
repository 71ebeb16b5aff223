// The classic library's form instances and the save paths' form steps. No export reaches
// them before a save does, so this file compiles the library's own sources for the classic
// flavour and calls them directly.
#define RIDGEPAK_CLASSIC 1
#include "api/forms.cpp"
#include "api/state.cpp"

#include <gtest/gtest.h>

#include "support.h"

namespace rp::test {
namespace {

namespace wsq = dialogs::wsq;
namespace tiff = dialogs::tiff;
using api::settings;

struct Boxes {
  std::string bitrate, ppi, comment;
  bool operator==(const Boxes&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Boxes& b) {
  return os << "{" << b.bitrate << ", " << b.ppi << ", " << b.comment << "}";
}
Boxes wsq_boxes() {
  const auto& f = api::wsq_form();
  return {f[wsq::BitrateEdit].text, f[wsq::ppiEdit].text, f[wsq::comment_textEdit].text};
}

// Message boxes shown while alive.
struct Boxed {
  std::vector<std::string> shown;
  Boxed() {
    platform::set_message_box_handler(
        [](const char* caption, const char* text, int32_t, void* user) {
          static_cast<Boxed*>(user)->shown.push_back(std::string(caption) + ": " + text);
        },
        this);
  }
  ~Boxed() { platform::set_message_box_handler(nullptr, nullptr); }
};

TEST(ClassicForms, MadeAtLoadAndWrittenByTheSetters) {
  EXPECT_EQ(wsq_boxes(), (Boxes{"0.75", "500", "Tessamir"}));
  EXPECT_EQ(api::tiff_form()[tiff::CompressionBox].item_index, tiff::kNone);

  struct Case {
    double bitrate;
    int32_t ppi;
    const char* comment;
    Boxes shown;
  };
  const Case cases[] = {
      {1.25, 1000, "left thumb", {"1.25", "1000", "left thumb"}},
      {2.0, -1, "", {"2", "-1", ""}},
      {0.1, 0, nullptr, {"0.1", "0", ""}},
      {1e-7, INT32_MIN, "Daumen \xc3\xa9\xff", {"1e-07", "-2147483648", "Daumen \xc3\xa9\xef\xbf\xbd"}},
  };
  for (const Case& c : cases) {
    api::show_bitrate_in_form(c.bitrate);
    api::show_ppi_in_form(c.ppi);
    api::show_comment_in_form(c.comment);
    EXPECT_EQ(wsq_boxes(), c.shown);
  }
  const std::string comma = comma_locale();
  RP_REQUIRE(!comma.empty(), "a decimal-comma locale (package locales)");
  NumericLocale in(comma);
  api::show_bitrate_in_form(0.5);
  EXPECT_EQ(wsq_boxes().bitrate, "0,5");
}

// Successive WSQ saves: the form keeps its boxes between them.
TEST(ClassicForms, WsqSaveTakesTheBoxesWhateverButtonClosedTheForm) {
  settings().bitrate = 0.75;
  settings().ppi = 500;
  api::set_caller_comment("Tessamir");
  api::show_bitrate_in_form(0.75);
  api::show_ppi_in_form(500);
  api::show_comment_in_form("Tessamir");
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
    Boxed boxed;
    platform::ScriptedPresenter presenter;
    presenter.then(c.script);
    platform::set_form_presenter(platform::ScriptedPresenter::present, &presenter);
    settings().show_dialog = c.flag;
    EXPECT_EQ(api::take_wsq_form_into_settings(), c.result) << c.what;
    platform::set_form_presenter(nullptr, nullptr);
    EXPECT_EQ(presenter.showings(), c.result != 0 ? 1 : 0) << c.what;
    EXPECT_EQ(settings().bitrate, c.bitrate) << c.what;
    EXPECT_EQ(settings().ppi, c.ppi) << c.what;
    ASSERT_NE(settings().comment, nullptr) << c.what;
    EXPECT_EQ(settings().comment, c.comment) << c.what;
    EXPECT_EQ(wsq_boxes(), c.boxes) << c.what;
    EXPECT_EQ(boxed.shown, c.warnings) << c.what;
  }
  // The comment taken from the form is the library's own copy.
  EXPECT_EQ(settings().comment, settings().owned_comment.get());
}

// Successive TIFF saves: the selection is taken whether or not the form was shown.
TEST(ClassicForms, TiffSaveTakesTheSelection) {
  settings().tiff_compression = tiff::kCodeDeflate;
  settings().tiff_predictor = 7;
  struct Case {
    const char* what;
    int32_t flag;
    FormScript script;
    int32_t result;
    int32_t compression;
    uint16_t predictor;
  };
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
    settings().show_dialog = c.flag;
    EXPECT_EQ(api::take_tiff_form_into_settings(), c.result) << c.what;
    platform::set_form_presenter(nullptr, nullptr);
    EXPECT_EQ(settings().tiff_compression, c.compression) << c.what;
    EXPECT_EQ(settings().tiff_predictor, c.predictor) << c.what;
  }
}

}  // namespace
}  // namespace rp::test

// Number texts of the boxes, the form model's placement and the export module's copy.
#include <gtest/gtest.h>

#include <cmath>

#include "dialogs/number_text.h"
#include "dialogs/tiff_dialog.h"
#include "dialogs/wsq_dialog.h"
#include "platform/presenter_text.h"
#include "support.h"

namespace rp::test {
namespace {

using dialogs::float_text;
using dialogs::text_to_float;
using dialogs::text_to_int;

TEST(NumberText, FloatTextIsShortestAndFollowsTheLocale) {
  const std::pair<double, const char*> cases[] = {
      {0.75, "0.75"}, {2.0, "2"}, {0.1, "0.1"}, {1.0 / 3, "0.3333333333333333"},
      {1e-7, "1e-07"}, {-2.5, "-2.5"}, {1e21, "1e+21"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(float_text(value), text);

  const std::string comma = comma_locale();
  RP_REQUIRE(!comma.empty(), "a decimal-comma locale (package locales)");
  NumericLocale in(comma);
  ASSERT_TRUE(in.ok());
  EXPECT_EQ(float_text(0.75), "0,75");
  EXPECT_EQ(float_text(2.0), "2");
  // The WSQ form's create event formats its bit rate with the locale of that moment.
  EXPECT_EQ(dialogs::TWSQDialog()[dialogs::wsq::BitrateEdit].text, "0,75");
  // Either separator reads back under any locale: the key filter lets both through.
  EXPECT_EQ(text_to_float("0,75"), 0.75);
  EXPECT_EQ(text_to_float("0.75"), 0.75);
  // A box without key filter is read in the locale's format only.
  EXPECT_EQ(dialogs::locale_text_to_float("0,75"), 0.75);
  EXPECT_EQ(dialogs::locale_text_to_float("0.75"), std::nullopt);
}

TEST(NumberText, BoxTextsThatConvertAndThoseThatDoNot) {
  const std::pair<const char*, std::optional<double>> floats[] = {
      {"1.5", 1.5},   {"1,5", 1.5},  {" 2 ", 2.0},    {"+.5", 0.5},     {"1.", 1.0},
      {"-0.25", -0.25}, {"1e-3", 1e-3}, {"", {}},     {".", {}},        {",", {}},
      {"1.5.2", {}},  {"1,5.2", {}}, {"abc", {}},     {"inf", {}},      {"nan", {}},
      {"1e999", {}},  {"0x1p3", {}}, {"1 5", {}},     {"++1", {}},      {"\xef\xbc\x91", {}},
  };
  for (const auto& [text, value] : floats) EXPECT_EQ(text_to_float(text), value) << '"' << text << '"';
  // Under a decimal point, a comma makes no number where no key filter vouches for it.
  EXPECT_EQ(dialogs::locale_text_to_float("1.5"), 1.5);
  EXPECT_EQ(dialogs::locale_text_to_float("1,5"), std::nullopt);
  EXPECT_EQ(dialogs::locale_text_to_float("1,000"), std::nullopt);

  const std::pair<const char*, std::optional<int32_t>> ints[] = {
      {"500", 500},          {" 600 ", 600},  {"+7", 7},     {"-1", -1},  {"0500", 500},
      {"2147483647", INT32_MAX}, {"2147483648", {}}, {"-2147483649", {}}, {"", {}},
      {"12abc", {}},         {"1.0", {}},     {"99999999999999999", {}},
  };
  for (const auto& [text, value] : ints) EXPECT_EQ(text_to_int(text), value) << '"' << text << '"';

  const std::pair<const char*, uint16_t> predictors[] = {
      {"2", 2}, {"", 0}, {"x2", 0}, {"12ab", 12}, {"70000", 4464}, {"99999999999999999999", 65535},
  };
  for (const auto& [text, value] : predictors)
    EXPECT_EQ(dialogs::leading_digits_u16(text), value) << '"' << text << '"';
}

TEST(NumberText, Utf8BoxText) {
  const std::pair<std::string, std::string> cases[] = {
      {"Tessamir", "Tessamir"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
      {"a\xff" "b", "a\xef\xbf\xbd" "b"},
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},          // overlong
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogate
      {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // > U+10FFFF
      {"x\xe2\x82", "x\xef\xbf\xbd\xef\xbf\xbd"},        // cut short
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(platform::utf8_sanitize(in), out);
  // Limits count characters, not bytes.
  EXPECT_EQ(platform::utf8_length("\xc3\xa9\xf0\x9f\x98\x80x"), 3u);
}

TEST(FormModel, CentredWithHalvesRoundedTowardZero) {
  struct Case {
    RidgepakScreen screen;
    int32_t wsq_left, wsq_top, plugin_left, plugin_top;
  };
  const Case cases[] = {
      {{1024, 768, 0, 0, 1024, 768}, 355, 310, 354, 309},
      {{1920, 1080, 0, 0, 1920, 1080}, 803, 466, 802, 465},
      {{300, 100, 0, 0, 300, 100}, -6, -24, -8, -25},  // larger than the screen
      // Two screens: the classic form centres on the primary one, the copy on the desktop.
      {{1920, 1080, -1920, 0, 3840, 1080}, 803, 466, -158, 465},
  };
  for (const Case& c : cases) {
    dialogs::TWSQDialog wsq;
    dialogs::plugin::TWSQDialog copy;
    wsq.show(c.screen);
    copy.show(c.screen);
    EXPECT_EQ(wsq.left, c.wsq_left);
    EXPECT_EQ(wsq.top, c.wsq_top);
    EXPECT_EQ(copy.left, c.plugin_left);
    EXPECT_EQ(copy.top, c.plugin_top);
  }
  dialogs::TTiffDialog tiff;
  tiff.show({1024, 768, 0, 0, 1024, 768});
  EXPECT_EQ(tiff.left, 355);
  EXPECT_EQ(tiff.top, (768 - 109) / 2);
}

// The export module's copy: the same boxes, no filters, no Cancel handling; what it reads.
TEST(FormModel, ExportModuleCopyHasNoHandlers) {
  dialogs::plugin::TWSQDialog form;
  EXPECT_EQ(form.caption, "WSQ properties");
  EXPECT_EQ(form[dialogs::wsq::BitrateEdit].text, "0.75");
  platform::ScriptedPresenter presenter;
  presenter.then(FormScript().type("BitrateEdit", "abc").type("ppiEdit", "x").click("CancelBtn"));
  platform::set_form_presenter(platform::ScriptedPresenter::present, &presenter);
  EXPECT_EQ(platform::show_modal(form), RIDGEPAK_MODAL_CANCEL);
  platform::set_form_presenter(nullptr, nullptr);
  EXPECT_EQ(form[dialogs::wsq::BitrateEdit].text, "0.75abc");
  EXPECT_EQ(form[dialogs::wsq::ppiEdit].text, "500x");
  const dialogs::WsqBoxes read = dialogs::read_wsq_boxes(form);
  EXPECT_FALSE(read.bitrate);
  EXPECT_FALSE(read.ppi);
  EXPECT_EQ(read.comment, "Tessamir");
}

// Without a host's presenter and without a display, a form is closed as if OK was pressed.
TEST(FormModel, HeadlessByDefault) {
  const char* old = std::getenv("DISPLAY");
  const std::string saved = old ? old : "";
  unsetenv("DISPLAY");
  dialogs::TWSQDialog form;
  form[dialogs::wsq::BitrateEdit].text = "1.5";
  EXPECT_EQ(platform::show_modal(form), RIDGEPAK_MODAL_OK);
  EXPECT_EQ(form[dialogs::wsq::BitrateEdit].text, "1.5");
  EXPECT_EQ(form.left, 355);
  if (old) setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
}  // namespace rp::test

// The property forms as a person uses them: key filters, Cancel, the TIFF list, played
// through the scripted presenter and again as toolkit events on a real window.
#include <gtest/gtest.h>

#include "common/capture.h"
#include "dialogs/tiff_dialog.h"
#include "dialogs/wsq_dialog.h"
#include "support.h"

namespace rp::test {
namespace {

using dialogs::TTiffDialog;
using dialogs::TWSQDialog;
namespace wsq = dialogs::wsq;
namespace tiff = dialogs::tiff;

class Forms : public testing::TestWithParam<Via> {
 protected:
  void SetUp() override {
    if (GetParam() == Via::Window) {
      RP_REQUIRE(shared_display().running(), "Xvfb");
      window_ = WindowModule::open();
      RP_REQUIRE(window_.ready(), "the window module");
    }
  }
  int32_t run(platform::Form& form, const FormScript& script) {
    return present(form, script, GetParam(), &window_);
  }

  WindowModule window_;
};

INSTANTIATE_TEST_SUITE_P(Presenters, Forms, testing::Values(Via::Model, Via::Window), via_name);

const std::string k61(61, '1'), k62(62, '1'), k16(16, '5'), k17(17, '5');

struct KeyCase {
  const char* box;
  std::string start;  // the box's text before typing (pasted, unfiltered)
  std::string keys;   // typed one by one; "\b" is backspace
  std::string expected;
};

// Typing into the WSQ form's boxes.
const KeyCase kWsqKeys[] = {
    {"BitrateEdit", "", "1.5", "1.5"},
    {"BitrateEdit", "", "1.5.", "1.5"},
    {"BitrateEdit", "", "1,5", "1,5"},
    {"BitrateEdit", "", "1.5,2", "1.52"},     // either character counts as the separator
    {"BitrateEdit", "1,", ".5", "1,5"},
    {"BitrateEdit", "", "a1b.c5-e+ ", "1.5"}, // letters, signs and spaces are discarded
    {"BitrateEdit", "", "1\xc3\xa9" "2", "12"},      // so is a non-ASCII character
    {"BitrateEdit", "0.75", "\b\b\b", "0"},
    {"BitrateEdit", "12", "\b\b\b", ""},
    {"BitrateEdit", k61, "2", k61 + "2"},     // 61 characters: still takes a key
    {"BitrateEdit", k62, "2", k62},           // more than 61: every key discarded ...
    {"BitrateEdit", k62, "\b", k62},          // ... backspace too
    {"BitrateEdit", "x.y", "5,", "x.y5"},     // pasted text is not filtered, but counts
    {"ppiEdit", "", "600dpi", "600"},
    {"ppiEdit", "", "6.0,0", "600"},
    {"ppiEdit", "500", "\b\b", "5"},
    {"ppiEdit", k16, "7", k16 + "7"},
    {"ppiEdit", k17, "7", k17},
    {"ppiEdit", k17, "\b", k17},
    {"comment_textEdit", "", "a.b,c \xc3\xa9!", "a.b,c \xc3\xa9!"},  // no filter
    {"comment_textEdit", k62, "x\b\b", k62.substr(1)},
};

TEST_P(Forms, WsqKeyFilters) {
  for (const KeyCase& c : kWsqKeys) {
    TWSQDialog form;
    const int32_t box = form.find(c.box);
    form[box].text = c.start;
    EXPECT_EQ(run(form, FormScript().type(c.box, c.keys).click("OKBtn")), RIDGEPAK_MODAL_OK);
    EXPECT_EQ(form[box].text, c.expected)
        << c.box << " holding \"" << c.start << "\", typed \"" << c.keys << "\"";
  }
}

TEST_P(Forms, TiffPredictorFilter) {
  const KeyCase cases[] = {
      {"PredictorEdit", "", "2x3", "23"},
      {"PredictorEdit", "2", "\b1.0", "10"},
      {"PredictorEdit", k17, "\b", k17},
  };
  for (const KeyCase& c : cases) {
    TTiffDialog form;
    form[tiff::PredictorEdit].text = c.start;
    run(form, FormScript().pick("CompressionBox", tiff::kZip).type(c.box, c.keys).click("OKBtn"));
    EXPECT_EQ(form[tiff::PredictorEdit].text, c.expected) << "typed \"" << c.keys << "\"";
  }
  // With "None" the box is disabled: typing changes nothing.
  TTiffDialog form;
  run(form, FormScript().type("PredictorEdit", "7").click("OKBtn"));
  EXPECT_EQ(form[tiff::PredictorEdit].text, "2");
}

struct Boxes {
  std::string bitrate, ppi, comment;
  bool operator==(const Boxes&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Boxes& b) {
  return os << "{" << b.bitrate << ", " << b.ppi << ", " << b.comment << "}";
}
Boxes boxes(const TWSQDialog& f) {
  return {f[wsq::BitrateEdit].text, f[wsq::ppiEdit].text, f[wsq::comment_textEdit].text};
}

TEST_P(Forms, WsqCancelRestoresWhatTheFormOpenedWith) {
  const FormScript edit_all = FormScript()
                                  .type("BitrateEdit", "\b\b\b\b1.2")
                                  .type("ppiEdit", "\b\b\b1000")
                                  .type("comment_textEdit", " left thumb");
  const Boxes opened{"0.75", "500", "Tessamir"};
  const Boxes edited{"1.2", "1000", "Tessamir left thumb"};
  struct Case {
    const char* what;
    FormScript script;
    int32_t result;
    Boxes after;
  };
  const Case cases[] = {
      {"Cancel", FormScript(edit_all).click("CancelBtn"), RIDGEPAK_MODAL_CANCEL, opened},
      {"Escape", FormScript(edit_all).key(RIDGEPAK_KEY_ESCAPE), RIDGEPAK_MODAL_CANCEL, opened},
      {"OK", FormScript(edit_all).click("OKBtn"), RIDGEPAK_MODAL_OK, edited},
      {"Enter", FormScript(edit_all).key(RIDGEPAK_KEY_ENTER), RIDGEPAK_MODAL_OK, edited},
      // The close box runs no event: the boxes keep what was typed.
      {"close box", FormScript(edit_all).close(), RIDGEPAK_MODAL_CANCEL, edited},
  };
  for (const Case& c : cases) {
    TWSQDialog form;
    EXPECT_EQ(run(form, c.script), c.result) << c.what;
    EXPECT_EQ(boxes(form), c.after) << c.what;
  }
}

TEST_P(Forms, WsqCancelPutsBackNumbersFormattedAnewAndOtherTextAsItWas) {
  struct Case {
    Boxes opened, after_cancel;
  };
  const Case cases[] = {
      {{"1.50", "0500", "x"}, {"1.5", "500", "x"}},
      {{"", "", ""}, {"", "", ""}},            // an empty box does not convert: kept as it was
      {{"1.", "12abc", "y"}, {"1", "12abc", "y"}},
  };
  for (const Case& c : cases) {
    TWSQDialog form;
    form[wsq::BitrateEdit].text = c.opened.bitrate;
    form[wsq::ppiEdit].text = c.opened.ppi;
    form[wsq::comment_textEdit].text = c.opened.comment;
    run(form, FormScript().type("BitrateEdit", "9").type("ppiEdit", "9").type("comment_textEdit", "9")
                  .click("CancelBtn"));
    EXPECT_EQ(boxes(form), c.after_cancel) << "opened with " << c.opened;
  }
}

// What the TIFF form's list and predictor box show after each step.
struct TiffState {
  std::string item;
  std::string predictor;
  int32_t predictor_flags;
  bool operator==(const TiffState&) const = default;
};
std::ostream& operator<<(std::ostream& os, const TiffState& s) {
  return os << "{" << s.item << ", " << s.predictor << ", flags " << s.predictor_flags << "}";
}

constexpr int32_t kLocked = RIDGEPAK_CONTROL_DISABLED | RIDGEPAK_CONTROL_READ_ONLY;
constexpr int32_t kEditable = RIDGEPAK_CONTROL_WINDOW_COLOUR;

void record_tiff_state(RidgepakForm* form, const RidgepakFormOps* ops, void* into) {
  RidgepakControlInfo list{}, box{};
  ops->control(form, ops->find(form, "CompressionBox"), &list);
  ops->control(form, ops->find(form, "PredictorEdit"), &box);
  static_cast<std::vector<TiffState>*>(into)->push_back({list.text, box.text, box.flags});
}

TEST_P(Forms, TiffListEnablesThePredictorBox) {
  std::vector<TiffState> seen;
  TTiffDialog form;
  FormScript script;
  script.call(record_tiff_state, &seen);
  for (int32_t item : {tiff::kMacintosh, tiff::kNone, tiff::kZip})
    script.pick("CompressionBox", item).call(record_tiff_state, &seen);
  script.type("PredictorEdit", "\b3").call(record_tiff_state, &seen).click("OKBtn");
  EXPECT_EQ(run(form, script), RIDGEPAK_MODAL_OK);
  const std::vector<TiffState> expected = {
      {"None", "2", kLocked},  // the first showing
      {"Macintosh", "2", kEditable},
      {"None", "2", kLocked},
      {"ZIP", "2", kEditable},
      {"ZIP", "3", kEditable},
  };
  EXPECT_EQ(seen, expected);

  // Cancel puts back the item and the text the form opened with; the predictor box keeps the
  // state of the last pick (it is not recomputed for the restored item).
  seen.clear();
  run(form, FormScript().pick("CompressionBox", tiff::kNone).click("CancelBtn"));
  run(form, FormScript().call(record_tiff_state, &seen).pick("CompressionBox", tiff::kMacintosh)
                .type("PredictorEdit", "9").click("CancelBtn"));
  run(form, FormScript().call(record_tiff_state, &seen).close());
  EXPECT_EQ(seen, (std::vector<TiffState>{{"ZIP", "3", kLocked}, {"ZIP", "3", kEditable}}));
  run(form, FormScript().pick("CompressionBox", tiff::kNone).click("OKBtn"));
  run(form, FormScript().pick("CompressionBox", tiff::kZip).click("CancelBtn"));
  seen.clear();
  run(form, FormScript().call(record_tiff_state, &seen).close());
  EXPECT_EQ(seen, (std::vector<TiffState>{{"None", "3", kEditable}}));
}

// A key event may replace the key: the box takes the replacement.
TEST_P(Forms, KeyEventReplacingTheKey) {
  struct Shouting : platform::Form {
    Shouting() {
      platform::Control box;
      box.name = "Box";
      box.kind = platform::ControlKind::Edit;
      box.left = 10, box.top = 10, box.width = 200, box.height = 21;
      controls = {box};
    }
    char32_t on_key_press(int32_t, char32_t key) override {
      return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key;
    }
  } form;
  run(form, FormScript().type("Box", "ab1\bc\xc3\xa9").close());
  EXPECT_EQ(form[0].text, "ABC\xc3\xa9");
}

}  // namespace
}  // namespace rp::test

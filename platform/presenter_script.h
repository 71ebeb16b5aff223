// Scripted presenting: a list of steps played on a form as a person would do them, every
// event firing on the way. The scripted presenter plays them on the form model through the
// operations table; the window module plays the same steps as toolkit events on the real
// window (ridgepak_fltk_set_script), so one script checks both.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "ridgepak.h"

extern "C" {

enum {
  RIDGEPAK_STEP_TYPE = 1,     // text typed key by key into control ("\b" is backspace)
  RIDGEPAK_STEP_SET_TEXT = 2, // control's text replaced without typing (select all, delete,
                              // paste text)
  RIDGEPAK_STEP_PICK = 3,     // item value chosen in the list control
  RIDGEPAK_STEP_CLICK = 4,    // button control pressed
  RIDGEPAK_STEP_KEY = 5,      // key value (RIDGEPAK_KEY_*) pressed on the form
  RIDGEPAK_STEP_CLOSE = 6,    // the window's close box: modal result 2, no event
  RIDGEPAK_STEP_CALL = 7,     // call(form, ops, user) while the form is up (checks, pictures)
};
enum { RIDGEPAK_KEY_ENTER = 1, RIDGEPAK_KEY_ESCAPE = 2 };

typedef void (*RidgepakStepCall)(RidgepakForm* form, const RidgepakFormOps* ops, void* user);

typedef struct RidgepakFormStep {
  int32_t action;
  const char* control;
  const char* text;
  int32_t value;
  RidgepakStepCall call;
  void* user;
} RidgepakFormStep;
}

namespace rp::platform {

// A script: built step by step, kept with its own copies of the texts.
class FormScript {
 public:
  FormScript& type(std::string control, std::string keys);
  FormScript& set_text(std::string control, std::string text);
  FormScript& pick(std::string control, int32_t item);
  FormScript& click(std::string control);
  FormScript& key(int32_t key);
  FormScript& close();
  FormScript& call(RidgepakStepCall call, void* user);

  // The steps as C records; valid while the script lives and is not changed.
  std::vector<RidgepakFormStep> steps() const;

 private:
  struct Step {
    int32_t action;
    std::string control, text;
    int32_t value = 0;
    RidgepakStepCall call = nullptr;
    void* user = nullptr;
  };
  std::vector<Step> steps_;
};

// Plays steps on a form through the operations table, after showing it on screen. Returns
// the modal result of the click or key that closed the form; steps after it are not played.
// A script that ends with the form still open closes it as the close box does (2).
int32_t play_steps(RidgepakForm* form, const RidgepakFormOps* ops,
                   const std::vector<RidgepakFormStep>& steps, const RidgepakScreen& screen);

// The scripted presenter: each showing plays the next queued script; a showing with none
// left is closed as if OK was pressed (the headless behaviour). Install with
// set_form_presenter(ScriptedPresenter::present, &presenter) or through SetFormPresenter.
class ScriptedPresenter {
 public:
  explicit ScriptedPresenter(RidgepakScreen screen = {1024, 768, 0, 0, 1024, 768})
      : screen_(screen) {}
  ScriptedPresenter& then(FormScript script) {
    scripts_.push_back(std::move(script));
    return *this;
  }
  int32_t showings() const { return showings_; }
  const std::vector<int32_t>& results() const { return results_; }

  static int32_t present(RidgepakForm* form, const RidgepakFormOps* ops, void* self);

 private:
  RidgepakScreen screen_;
  std::deque<FormScript> scripts_;
  int32_t showings_ = 0;
  std::vector<int32_t> results_;
};

}  // namespace rp::platform

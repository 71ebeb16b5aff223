/*
 * Records scripted user actions and replays them on a form through the C operations table.
 * FormScript keeps its own copies of the control names and texts, and steps() turns them into C
 * records pointing into those copies. play_steps shows the form and plays each record as the
 * matching table call. It stops at the first step that yields a modal result. ScriptedPresenter
 * plays one queued script per showing, records the result, and falls back to the headless
 * behaviour when the queue is empty.
 */
#include "platform/presenter_script.h"

#include "platform/presenter.h"
#include "platform/presenter_text.h"

namespace rp::platform {

FormScript& FormScript::type(std::string control, std::string keys) {
  steps_.push_back({RIDGEPAK_STEP_TYPE, std::move(control), std::move(keys)});
  return *this;
}
FormScript& FormScript::set_text(std::string control, std::string text) {
  steps_.push_back({RIDGEPAK_STEP_SET_TEXT, std::move(control), std::move(text)});
  return *this;
}
FormScript& FormScript::pick(std::string control, int32_t item) {
  steps_.push_back({RIDGEPAK_STEP_PICK, std::move(control), {}, item});
  return *this;
}
FormScript& FormScript::click(std::string control) {
  steps_.push_back({RIDGEPAK_STEP_CLICK, std::move(control), {}});
  return *this;
}
FormScript& FormScript::key(int32_t key) {
  steps_.push_back({RIDGEPAK_STEP_KEY, {}, {}, key});
  return *this;
}
FormScript& FormScript::close() {
  steps_.push_back({RIDGEPAK_STEP_CLOSE, {}, {}});
  return *this;
}
FormScript& FormScript::call(RidgepakStepCall call, void* user) {
  steps_.push_back({RIDGEPAK_STEP_CALL, {}, {}, 0, call, user});
  return *this;
}

// Each record's strings are c_str pointers into steps_. Steps without a control or text point to
// empty strings, not null.
std::vector<RidgepakFormStep> FormScript::steps() const {
  std::vector<RidgepakFormStep> out;
  out.reserve(steps_.size());
  for (const Step& s : steps_)
    out.push_back({s.action, s.control.c_str(), s.text.c_str(), s.value, s.call, s.user});
  return out;
}

int32_t play_steps(RidgepakForm* form, const RidgepakFormOps* ops,
                   const std::vector<RidgepakFormStep>& steps, const RidgepakScreen& screen) {
  ops->show(form, &screen);
  for (const RidgepakFormStep& s : steps) {
    // Names are resolved on every step. An unknown name gives -1, which the table entries reject,
    // so that step changes nothing.
    const int32_t control = s.control ? ops->find(form, s.control) : -1;
    int32_t result = 0;
    switch (s.action) {
      case RIDGEPAK_STEP_TYPE: {
        // Each character goes through type_key on its own, so the form's key event runs once per
        // character. n is the byte length of the character taken from the front.
        std::string_view keys = s.text ? s.text : "";
        while (!keys.empty()) {
          size_t n;
          const char32_t c = utf8_first(keys, &n);
          ops->type_key(form, control, c);
          keys.remove_prefix(n);
        }
        break;
      }
      case RIDGEPAK_STEP_SET_TEXT:
        ops->set_text(form, control, s.text);
        break;
      case RIDGEPAK_STEP_PICK:
        ops->select_item(form, control, s.value);
        break;
      case RIDGEPAK_STEP_CLICK:
        result = ops->click(form, control);
        break;
      case RIDGEPAK_STEP_KEY: {
        // Enter presses the first default button and Escape the first cancel button. Any other key
        // value, or no matching button, does nothing.
        const int32_t flag = s.value == RIDGEPAK_KEY_ENTER    ? RIDGEPAK_CONTROL_DEFAULT
                             : s.value == RIDGEPAK_KEY_ESCAPE ? RIDGEPAK_CONTROL_CANCEL
                                                              : 0;
        const int32_t button = flag ? find_button(form, ops, flag) : -1;
        if (button >= 0) result = ops->click(form, button);
        break;
      }
      case RIDGEPAK_STEP_CLOSE:
        return RIDGEPAK_MODAL_CANCEL;
      case RIDGEPAK_STEP_CALL:
        if (s.call) s.call(form, ops, s.user);
        break;
      default:
        break;
    }
    // A non-zero result means a button closed the form. Later steps are skipped, as the header
    // states.
    if (result != 0) return result;
  }
  return RIDGEPAK_MODAL_CANCEL;
}

int32_t ScriptedPresenter::present(RidgepakForm* form, const RidgepakFormOps* ops, void* self) {
  auto& p = *static_cast<ScriptedPresenter*>(self);
  ++p.showings_;
  int32_t result;
  if (p.scripts_.empty()) {
    result = headless_presenter(form, ops, nullptr);
  } else {
    // The script is moved out of the queue into a local. Its strings then outlive the temporary
    // steps vector used by play_steps.
    const FormScript script = std::move(p.scripts_.front());
    p.scripts_.pop_front();
    result = play_steps(form, ops, script.steps(), p.screen_);
  }
  p.results_.push_back(result);
  return result;
}

}  // namespace rp::platform

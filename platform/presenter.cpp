/*
 * Defines the form model's user actions and exposes them to presenters as a C operations table
 * whose entries cast the opaque handle back to the Form and call its methods. Each action shows
 * the form first if it is not shown, checks the control's kind and state, runs the form's virtual
 * event, and reports what it did. show_modal hides the form, picks the installed presenter (or a
 * default), and hands it the form and the table. The presenter drives the form only through that
 * table. The form is hidden again afterwards.
 */
#include "platform/presenter.h"
#include "platform/presenter_slot.h"

#include <mutex>

#include "platform/presenter_text.h"

namespace rp::platform {

// Linear search by exact name. With duplicate names the lowest index wins.
int32_t Form::find(std::string_view name) const {
  for (size_t i = 0; i < controls.size(); ++i)
    if (controls[i].name == name) return static_cast<int32_t>(i);
  return -1;
}

// Example: a 300-wide form on a 1024-wide screen gets left 362. A 1100-wide form gets (1024 -
// 1100) / 2 = -38, so it overhangs both edges. DesktopCenter adds the desktop origin to the same
// halving.
void Form::centre_on_screen(const RidgepakScreen& screen) {
  // Integer division truncates toward zero, also for a form larger than the screen.
  if (placement == Placement::DesktopCenter) {
    left = screen.desktop_left + (screen.desktop_width - client_width) / 2;
    top = screen.desktop_top + (screen.desktop_height - client_height) / 2;
  } else {
    left = (screen.width - client_width) / 2;
    top = (screen.height - client_height) / 2;
  }
}

// shown_ is set before on_show runs, so an action called from inside on_show sees the form as
// shown and does not start a second show.
void Form::show(const RidgepakScreen& screen) {
  shown_ = true;
  centre_on_screen(screen);
  on_show(screen);
}

void Form::ensure_shown() {
  if (!shown_) show(headless_screen());
}

// Returns 0 for an invalid index, a non-edit control or a disabled box, and on_key_press never
// runs for them. Otherwise it returns whatever the event gives back, which may differ from key.
char32_t Form::key_press(int32_t control, char32_t key) {
  ensure_shown();
  if (!valid(control)) return 0;
  const Control& c = (*this)[control];
  if (c.kind != ControlKind::Edit || !c.enabled) return 0;
  return on_key_press(control, key);
}

// A non-zero kept key implies key_press already validated the index, so indexing here is in range.
// A read-only box still runs its key event but keeps its text.
bool Form::type_key(int32_t control, char32_t key) {
  const char32_t kept = key_press(control, key);
  if (kept == 0 || (*this)[control].read_only) return false;
  std::string& text = (*this)[control].text;
  if (kept == kBackspace) return utf8_pop_back(text);
  // An edit box takes no control characters.
  if (kept < 0x20 || kept == 0x7F) return false;
  return utf8_append(text, kept);
}

// No key event runs here. The text is sanitized to UTF-8 before it is stored, keeping the
// Control::text rule.
bool Form::set_text(int32_t control, std::string_view text) {
  ensure_shown();
  if (!valid(control)) return false;
  Control& c = (*this)[control];
  if (c.kind != ControlKind::Edit || !c.enabled || c.read_only) return false;
  c.text = utf8_sanitize(text);
  return true;
}

// on_change runs only after item_index is updated, so the event reads the new selection. An
// out-of-range item changes nothing and fires no event.
bool Form::select_item(int32_t control, int32_t item) {
  ensure_shown();
  if (!valid(control)) return false;
  Control& c = (*this)[control];
  if (c.kind != ControlKind::DropDownList || !c.enabled || item < 0 ||
      static_cast<size_t>(item) >= c.items.size())
    return false;
  c.item_index = item;
  on_change(control);
  return true;
}

// The modal result is read after on_click, so the event can set or clear it. Example: a click that
// sets modal_result to 1 makes the caller close with 1.
int32_t Form::click(int32_t control) {
  ensure_shown();
  if (!valid(control)) return 0;
  const Control& c = (*this)[control];
  if (c.kind != ControlKind::Button || !c.enabled) return 0;
  on_click(control);
  return (*this)[control].modal_result;
}

// ---- The C operations table ----------------------------------------------------------------

namespace {

// The C handle is the Form's own address from c_form, so only handles made there may be cast back.
Form* of(RidgepakForm* f) { return reinterpret_cast<Form*>(f); }
const Form* of(const RidgepakForm* f) { return reinterpret_cast<const Form*>(f); }

void op_info(const RidgepakForm* f, RidgepakFormInfo* out) {
  if (!f || !out) return;
  const Form& form = *of(f);
  out->caption = form.caption.c_str();
  out->client_width = form.client_width;
  out->client_height = form.client_height;
  out->left = form.left;
  out->top = form.top;
  out->placement = static_cast<int32_t>(form.placement);
  out->font_name = form.font_name.c_str();
  out->font_height = form.font_height;
  out->has_icon = form.has_icon ? 1 : 0;
  out->control_count = static_cast<int32_t>(form.controls.size());
}

// Pointers written to out point into the form's strings. They stay usable only while those strings
// are left unchanged.
int32_t op_control(const RidgepakForm* f, int32_t index, RidgepakControlInfo* out) {
  if (!f || !out || !of(f)->valid(index)) return 0;
  const Control& c = (*of(f))[index];
  out->name = c.name.c_str();
  out->kind = static_cast<int32_t>(c.kind);
  out->left = c.left;
  out->top = c.top;
  out->width = c.width;
  out->height = c.height;
  // A drop-down list with a valid selection reports the selected item as its text. Any other
  // control, or a list with item_index -1, reports its own text.
  const bool listed = c.kind == ControlKind::DropDownList && c.item_index >= 0 &&
                      static_cast<size_t>(c.item_index) < c.items.size();
  out->text = listed ? c.items[static_cast<size_t>(c.item_index)].c_str() : c.text.c_str();
  out->item_count = static_cast<int32_t>(c.items.size());
  out->item_index = c.item_index;
  out->item_height = c.item_height;
  out->tab_order = c.tab_order;
  // DISABLED is the one inverted bit: it is set when enabled is false.
  out->flags = (c.is_default ? RIDGEPAK_CONTROL_DEFAULT : 0) |
               (c.is_cancel ? RIDGEPAK_CONTROL_CANCEL : 0) |
               (c.enabled ? 0 : RIDGEPAK_CONTROL_DISABLED) |
               (c.read_only ? RIDGEPAK_CONTROL_READ_ONLY : 0) |
               (c.colour == Colour::Window ? RIDGEPAK_CONTROL_WINDOW_COLOUR : 0);
  out->modal_result = c.modal_result;
  return 1;
}

const char* op_item(const RidgepakForm* f, int32_t control, int32_t item) {
  if (!f || !of(f)->valid(control)) return nullptr;
  const Control& c = (*of(f))[control];
  if (item < 0 || static_cast<size_t>(item) >= c.items.size()) return nullptr;
  return c.items[static_cast<size_t>(item)].c_str();
}

int32_t op_find(const RidgepakForm* f, const char* name) {
  return f && name ? of(f)->find(name) : -1;
}

void op_show(RidgepakForm* f, const RidgepakScreen* screen) {
  if (f) of(f)->show(screen ? *screen : headless_screen());
}

uint32_t op_key_press(RidgepakForm* f, int32_t control, uint32_t key) {
  return f ? of(f)->key_press(control, key) : 0;
}

int32_t op_type_key(RidgepakForm* f, int32_t control, uint32_t key) {
  return f && of(f)->type_key(control, key) ? 1 : 0;
}

int32_t op_set_text(RidgepakForm* f, int32_t control, const char* text) {
  return f && of(f)->set_text(control, text ? text : "") ? 1 : 0;
}

int32_t op_select_item(RidgepakForm* f, int32_t control, int32_t item) {
  return f && of(f)->select_item(control, item) ? 1 : 0;
}

int32_t op_click(RidgepakForm* f, int32_t control) { return f ? of(f)->click(control) : 0; }

// Positional initialization, so the entries must follow the field order of RidgepakFormOps, with
// the struct size first.
const RidgepakFormOps kOps = {
    sizeof(RidgepakFormOps), op_info,     op_control,     op_item,        op_find,
    op_show,                 op_key_press, op_type_key,   op_set_text,    op_select_item,
    op_click,
};

// Function-local static: created on first use, shared by set_form_presenter and show_modal.
PresenterSlot<RidgepakFormPresenter>& slot() {
  static PresenterSlot<RidgepakFormPresenter> s;
  return s;
}

}  // namespace

RidgepakForm* c_form(Form& form) { return reinterpret_cast<RidgepakForm*>(&form); }
const RidgepakFormOps& form_ops() { return kOps; }

RidgepakScreen headless_screen() { return RidgepakScreen{1024, 768, 0, 0, 1024, 768}; }

// Works only through ops, so it serves any presenter. Returns the lowest-indexed button sharing
// any bit with flag. Controls whose lookup fails are skipped.
int32_t find_button(const RidgepakForm* form, const RidgepakFormOps* ops, int32_t flag) {
  RidgepakFormInfo info{};
  ops->info(form, &info);
  for (int32_t i = 0; i < info.control_count; ++i) {
    RidgepakControlInfo c{};
    if (ops->control(form, i, &c) && c.kind == RIDGEPAK_CONTROL_BUTTON && (c.flags & flag))
      return i;
  }
  return -1;
}

// A missing default button, or one whose click yields 0, ends as RIDGEPAK_MODAL_CANCEL, so this
// never returns 0.
int32_t headless_presenter(RidgepakForm* form, const RidgepakFormOps* ops, void*) {
  const RidgepakScreen screen = headless_screen();
  ops->show(form, &screen);
  const int32_t ok = find_button(form, ops, RIDGEPAK_CONTROL_DEFAULT);
  const int32_t result = ok >= 0 ? ops->click(form, ok) : 0;
  return result != 0 ? result : RIDGEPAK_MODAL_CANCEL;
}

void set_form_presenter(RidgepakFormPresenter presenter, void* user) { slot().set(presenter, user); }

// choose receives the window-module lookup and the headless presenter as the defaults for when
// nothing has been set.
int32_t show_modal(Form& form) {
  const auto [presenter, user] = slot().choose(window_presenter_beside_binary, headless_presenter);
  // Hiding first makes the presenter's show call run on_show again on every showing. Hiding after
  // leaves the form ready for the next showing.
  form.hide();
  const int32_t result = presenter(c_form(form), &kOps, user);
  form.hide();
  return result;
}

}  // namespace rp::platform

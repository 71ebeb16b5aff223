// Modal forms: the model a form is made of, and the presenters that show it to a person.
//
// A form is plain data (caption, client size, placement rule, controls with their geometry,
// texts and flags) plus the events its owner gives it. Nothing here draws: a presenter shows
// the form and reports what a person does through the C operations table of ridgepak.h
// (RidgepakFormOps), whose calls run the form's events. Three presenters exist: headless
// (the default without a display: shown and closed as if OK was pressed), scripted (tests;
// platform/presenter_script.h) and a real window (the module platform/fltk, loaded at run
// time only where a display is). A host replaces them through SetFormPresenter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ridgepak.h"

namespace rp::platform {

enum class ControlKind : int32_t {
  Bevel = RIDGEPAK_CONTROL_BEVEL,
  Label = RIDGEPAK_CONTROL_LABEL,
  Button = RIDGEPAK_CONTROL_BUTTON,
  Edit = RIDGEPAK_CONTROL_EDIT,
  DropDownList = RIDGEPAK_CONTROL_DROP_DOWN_LIST,
};

enum class Colour { ButtonFace, Window };
enum class Placement : int32_t {
  ScreenCenter = RIDGEPAK_PLACE_SCREEN_CENTER,
  DesktopCenter = RIDGEPAK_PLACE_DESKTOP_CENTER,
};

inline constexpr char32_t kBackspace = 8;

struct Control {
  std::string name;
  ControlKind kind = ControlKind::Label;
  int32_t left = 0, top = 0, width = 0, height = 0;
  std::string text;                 // caption, or the box's text (valid UTF-8)
  std::vector<std::string> items;   // drop-down list
  int32_t item_index = -1;
  int32_t item_height = 0;
  int32_t tab_order = -1;           // -1: takes no focus
  bool is_default = false;          // pressed by Enter
  bool is_cancel = false;           // pressed by Escape
  int32_t modal_result = 0;         // a button closes the form with it
  bool enabled = true;
  bool read_only = false;
  Colour colour = Colour::Window;
};

// A form. Forms derive from it and override the events they handle; the person's actions
// (show, key_press, type_key, set_text, select_item, click) run them.
class Form {
 public:
  std::string caption;
  int32_t client_width = 0, client_height = 0;
  int32_t left = 0, top = 0;  // screen position of the client area
  Placement placement = Placement::ScreenCenter;
  std::string font_name;      // empty: the presenter's default
  int32_t font_height = 0;    // 0: default; negative: character height in pixels
  bool has_icon = false;
  std::vector<Control> controls;

  Form() = default;
  Form(const Form&) = default;
  Form& operator=(const Form&) = default;
  virtual ~Form() = default;

  // Index of the named control, or -1.
  int32_t find(std::string_view name) const;
  bool valid(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < controls.size();
  }
  Control& operator[](int32_t index) { return controls[static_cast<size_t>(index)]; }
  const Control& operator[](int32_t index) const { return controls[static_cast<size_t>(index)]; }

  // The form appears on a screen: it is placed by its placement rule, centred with the
  // halves rounded toward zero, then its show event runs.
  void show(const RidgepakScreen& screen);
  // The form closes. An action on a form that is not shown shows it first on the headless
  // screen, so its show event always runs before anything a person does.
  void hide() { shown_ = false; }
  bool shown() const { return shown_; }
  // A typed character reaches an enabled edit box: its key event runs; the result is the
  // key the box takes (0: discarded).
  char32_t key_press(int32_t control, char32_t key);
  // key_press, then the kept key applied at the end of the box's text (backspace removes
  // the last character). False when nothing was applied.
  bool type_key(int32_t control, char32_t key);
  // The box's text is replaced without a typed character (pasting, deleting, a presenter's
  // own edit box reporting its text). False for read-only or disabled boxes.
  bool set_text(int32_t control, std::string_view text);
  // A list item is chosen: the list's change event runs.
  bool select_item(int32_t control, int32_t item);
  // A button is pressed: its click event runs; the result is the modal result the form
  // closes with (0: it stays open).
  int32_t click(int32_t control);

 protected:
  virtual void on_show(const RidgepakScreen&) {}
  virtual char32_t on_key_press(int32_t /*control*/, char32_t key) { return key; }
  virtual void on_click(int32_t /*control*/) {}
  virtual void on_change(int32_t /*control*/) {}


  // Centres the form on the screen (left = (screen width - form width) / 2, and the same for
  // top), as the placement rule and the show events do.
  void centre_on_screen(const RidgepakScreen& screen);

 private:
  void ensure_shown();
  bool shown_ = false;
};

// The C view of a form handed to presenters, and the operations on it.
RidgepakForm* c_form(Form& form);
const RidgepakFormOps& form_ops();

// Shows the form modally through the current presenter and returns its modal result.
int32_t show_modal(Form& form);

// Replaces the presenter; null restores the default (a real window where a display and the
// window module are found, else headless).
void set_form_presenter(RidgepakFormPresenter presenter, void* user);

// The screen a presenter without a display reports: 1024 x 768, one monitor.
RidgepakScreen headless_screen();

// Shows the form and presses its default button (OK); a form without one closes with 2.
int32_t headless_presenter(RidgepakForm* form, const RidgepakFormOps* ops, void* user);

// Index of the first button carrying flag (RIDGEPAK_CONTROL_DEFAULT or _CANCEL), or -1.
int32_t find_button(const RidgepakForm* form, const RidgepakFormOps* ops, int32_t flag);

// The window presenter: the module file_name in folder, used only when DISPLAY names a
// display it can open. Null when there is none. A module once opened stays loaded.
RidgepakFormPresenter window_presenter_in(const std::string& folder);

// The window presenter of the module in the folder of the binary holding this code (the
// library), or null.
RidgepakFormPresenter window_presenter_beside_binary();

// File name of the window module.
inline constexpr const char* kWindowModuleName = "ridgepak_fltk.so";
// Where an installed library finds it: this folder under its own.
inline constexpr const char* kInstalledWindowModuleFolder = "ridgepak";
// The folders, in order, where a library or module in binary_folder (no trailing "/") looks
// for the window module: its own folder; <lib>/ridgepak/ for a library installed in <lib>/;
// and <lib>/ridgepak/ for a module installed in <lib>/ridgepak/plugins/.
std::vector<std::string> window_module_folders(const std::string& binary_folder);

}  // namespace rp::platform

// The real-window presenter: draws a form with the toolkit's widgets at the form's positions
// and sizes, and reports everything a person does through the form's operations table, so
// the form's own events (key filters, Cancel, list changes) decide what the boxes take.
// The form model stays the truth: after every reported action the widgets are refreshed
// from it.
//
// Entry points (C, looked up by name):
//   ridgepak_fltk_open_display  1 when the display named by DISPLAY opens, else 0; must
//                               succeed before a form is shown
//   ridgepak_fltk_show_form     the presenter (RidgepakFormPresenter)
//   ridgepak_fltk_show_file_dialog  the file-dialog presenter (RidgepakFileDialogPresenter)
//   ridgepak_fltk_set_script    the next showing plays these steps as toolkit events instead
//                               of waiting for a person (tests, demonstrations); a file
//                               dialog's controls are "FileName", "FileList" (picked by
//                               line text or index), "Filter", "OKBtn" and "CancelBtn"
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Input.H>
#include <FL/fl_draw.H>
#include <FL/fl_utf8.h>
#include <FL/x.H>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "platform/presenter_file.h"
#include "platform/presenter_script.h"
#include "ridgepak.h"

#define RP_MODULE_API extern "C" __attribute__((visibility("default")))

namespace {

struct Session;

// An edit box whose typed characters pass the form's key event first.
class FormInput : public Fl_Input {
 public:
  FormInput(Session& s, int32_t index, int x, int y, int w, int h)
      : Fl_Input(x, y, w, h), session_(s), index_(index) {}
  int handle(int event) override;

 private:
  Session& session_;
  int32_t index_;
};

// The default button carries a dark outer frame.
class DefaultButton : public Fl_Button {
 public:
  using Fl_Button::Fl_Button;
  void draw() override {
    Fl_Button::draw();
    fl_color(FL_BLACK);
    fl_rect(x(), y(), w(), h());
  }
};

// One showing of a form.
struct Session {
  RidgepakForm* form = nullptr;
  const RidgepakFormOps* ops = nullptr;
  Fl_Double_Window* window = nullptr;
  std::vector<Fl_Widget*> widgets;  // by control index
  int32_t result = 0;
  bool done = false;

  RidgepakControlInfo control(int32_t index) const {
    RidgepakControlInfo c{};
    ops->control(form, index, &c);
    return c;
  }
  int32_t find(const char* name) const { return name ? ops->find(form, name) : -1; }
  Fl_Widget* widget(const char* name) const {
    const int32_t i = find(name);
    return i >= 0 && static_cast<size_t>(i) < widgets.size() ? widgets[static_cast<size_t>(i)]
                                                             : nullptr;
  }

  void build();
  void refresh();
  void close(int32_t modal_result) {
    result = modal_result;
    done = true;
    window->hide();
  }
};

int FormInput::handle(int event) {
  if (event == FL_KEYBOARD && !(Fl::event_state() & (FL_CTRL | FL_ALT | FL_META))) {
    uint32_t key = 0;
    if (Fl::event_key() == FL_BackSpace) {
      key = 8;
    } else if (Fl::event_length() > 0) {
      int len = 0;
      const char* text = Fl::event_text();
      const unsigned c = fl_utf8decode(text, text + Fl::event_length(), &len);
      if (c >= 0x20 && c != 0x7F) key = c;
    }
    // Only typed characters reach the key event; Delete, arrows and shortcuts do not.
    const uint32_t kept = key != 0 ? session_.ops->key_press(session_.form, index_, key) : 0;
    if (key != 0 && kept == 0) return 1;
    if (kept != key && kept != 8) {
      // The event replaced the key: the box takes the replacement.
      char text[8];
      const int n = fl_utf8encode(kept, text);
      text[n] = '\0';
      char* const typed = Fl::e_text;
      const int typed_length = Fl::e_length;
      Fl::e_text = text;
      Fl::e_length = n;
      const int handled = Fl_Input::handle(event);
      Fl::e_text = typed;
      Fl::e_length = typed_length;
      return handled;
    }
  }
  return Fl_Input::handle(event);
}

Fl_Color colour_of(int32_t flags) {
  return (flags & RIDGEPAK_CONTROL_WINDOW_COLOUR) ? FL_BACKGROUND2_COLOR : FL_BACKGROUND_COLOR;
}

void input_changed(Fl_Widget* w, void* data) {
  auto* s = static_cast<Session*>(data);
  const auto it = std::find(s->widgets.begin(), s->widgets.end(), w);
  s->ops->set_text(s->form, static_cast<int32_t>(it - s->widgets.begin()),
                   static_cast<Fl_Input*>(w)->value());
  s->refresh();
}

void choice_changed(Fl_Widget* w, void* data) {
  auto* s = static_cast<Session*>(data);
  const auto it = std::find(s->widgets.begin(), s->widgets.end(), w);
  s->ops->select_item(s->form, static_cast<int32_t>(it - s->widgets.begin()),
                      static_cast<Fl_Choice*>(w)->value());
  s->refresh();
}

void button_pressed(Fl_Widget* w, void* data) {
  auto* s = static_cast<Session*>(data);
  const auto it = std::find(s->widgets.begin(), s->widgets.end(), w);
  const int32_t result = s->ops->click(s->form, static_cast<int32_t>(it - s->widgets.begin()));
  s->refresh();
  if (result != 0) s->close(result);
}

// The close box (or Escape nobody took): closes with Cancel's result, running no event.
void window_closed(Fl_Widget*, void* data) {
  static_cast<Session*>(data)->close(RIDGEPAK_MODAL_CANCEL);
}

// Menu labels treat "/", "&" and "\" specially; list items are shown as they are.
std::string menu_label(const char* item) {
  std::string out;
  for (const char* p = item; *p; ++p) {
    if (*p == '/' || *p == '\\') out += '\\';
    if (*p == '&') out += '&';
    out += *p;
  }
  return out;
}

void Session::build() {
  RidgepakFormInfo info{};
  ops->info(form, &info);
  const int size = info.font_height != 0 ? std::abs(info.font_height) : 12;
  window = new Fl_Double_Window(info.left, info.top, info.client_width, info.client_height);
  window->copy_label(info.caption);
  window->color(FL_BACKGROUND_COLOR);
  window->callback(window_closed, this);

  // Children in tab order (those taking no focus first): the toolkit's Tab walks children.
  std::vector<int32_t> order(static_cast<size_t>(std::max(info.control_count, 0)));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [this](int32_t a, int32_t b) {
    return control(a).tab_order < control(b).tab_order;
  });
  widgets.assign(order.size(), nullptr);
  window->begin();
  for (const int32_t i : order) {
    const RidgepakControlInfo c = control(i);
    Fl_Widget* w = nullptr;
    switch (c.kind) {
      case RIDGEPAK_CONTROL_BEVEL:
        w = new Fl_Box(FL_ENGRAVED_FRAME, c.left, c.top, c.width, c.height, nullptr);
        break;
      case RIDGEPAK_CONTROL_LABEL:
        w = new Fl_Box(FL_NO_BOX, c.left, c.top, c.width, c.height, nullptr);
        w->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE);
        break;
      case RIDGEPAK_CONTROL_BUTTON: {
        Fl_Button* b = (c.flags & RIDGEPAK_CONTROL_DEFAULT)
                           ? new DefaultButton(c.left, c.top, c.width, c.height)
                           : new Fl_Button(c.left, c.top, c.width, c.height);
        if (c.flags & RIDGEPAK_CONTROL_DEFAULT) b->shortcut(FL_Enter);
        if (c.flags & RIDGEPAK_CONTROL_CANCEL) b->shortcut(FL_Escape);
        b->callback(button_pressed, this);
        w = b;
        break;
      }
      case RIDGEPAK_CONTROL_EDIT: {
        auto* in = new FormInput(*this, i, c.left, c.top, c.width, c.height);
        in->textsize(size);
        in->when(FL_WHEN_CHANGED);
        in->callback(input_changed, this);
        w = in;
        break;
      }
      case RIDGEPAK_CONTROL_DROP_DOWN_LIST: {
        auto* ch = new Fl_Choice(c.left, c.top, c.width, c.height);
        ch->textsize(size);
        for (int32_t k = 0; k < c.item_count; ++k) {
          const char* item = ops->item(form, i, k);
          ch->add(menu_label(item ? item : "").c_str());
        }
        ch->callback(choice_changed, this);
        w = ch;
        break;
      }
      default:
        break;
    }
    if (w) w->labelsize(size);
    widgets[static_cast<size_t>(i)] = w;
  }
  window->end();
  window->set_modal();
}

void Session::refresh() {
  for (size_t i = 0; i < widgets.size(); ++i) {
    Fl_Widget* w = widgets[i];
    if (!w) continue;
    const RidgepakControlInfo c = control(static_cast<int32_t>(i));
    const bool active = !(c.flags & RIDGEPAK_CONTROL_DISABLED);
    if (active != (w->active() != 0)) active ? w->activate() : w->deactivate();
    switch (c.kind) {
      case RIDGEPAK_CONTROL_LABEL:
      case RIDGEPAK_CONTROL_BUTTON:
        if (!w->label() || std::strcmp(w->label(), c.text) != 0) w->copy_label(c.text);
        break;
      case RIDGEPAK_CONTROL_EDIT: {
        auto* in = static_cast<Fl_Input*>(w);
        if (std::strcmp(in->value(), c.text) != 0) in->value(c.text);
        in->readonly((c.flags & RIDGEPAK_CONTROL_READ_ONLY) ? 1 : 0);
        if (in->color() != colour_of(c.flags)) in->color(colour_of(c.flags));
        break;
      }
      case RIDGEPAK_CONTROL_DROP_DOWN_LIST: {
        auto* ch = static_cast<Fl_Choice*>(w);
        if (c.item_index >= 0 && c.item_index < ch->size() - 1 && ch->value() != c.item_index)
          ch->value(c.item_index);
        if (ch->color() != colour_of(c.flags)) ch->color(colour_of(c.flags));
        break;
      }
      default:
        break;
    }
    w->redraw();
  }
}

RidgepakScreen screen_now() {
  int x, y, w, h;
  Fl::screen_xywh(x, y, w, h, 0);
  RidgepakScreen s{w, h, x, y, w, h};
  int right = x + w, bottom = y + h;
  for (int n = 1; n < Fl::screen_count(); ++n) {
    Fl::screen_xywh(x, y, w, h, n);
    s.desktop_left = std::min(s.desktop_left, x);
    s.desktop_top = std::min(s.desktop_top, y);
    right = std::max(right, x + w);
    bottom = std::max(bottom, y + h);
  }
  s.desktop_width = right - s.desktop_left;
  s.desktop_height = bottom - s.desktop_top;
  return s;
}

// ---- Scripts: steps played as toolkit events --------------------------------------------

struct Step {
  int32_t action;
  std::string control, text;
  int32_t value;
  RidgepakStepCall call;
  void* user;
};

std::vector<Step>& pending_script() {
  static std::vector<Step> steps;
  return steps;
}

char g_event_text[8];

// A left-button press and release at a point of the window, through the toolkit's dispatch.
void click_at(Fl_Window* win, int x, int y) {
  Fl::e_x = x;
  Fl::e_y = y;
  Fl::e_x_root = win->x() + x;
  Fl::e_y_root = win->y() + y;
  Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
  Fl::e_state = FL_BUTTON1;
  Fl::e_clicks = 0;
  Fl::e_is_click = 1;
  Fl::handle(FL_PUSH, win);
  Fl::e_state = 0;
  Fl::handle(FL_RELEASE, win);
}

// One key press through the toolkit's dispatch: the focus widget first, then shortcuts.
void press_key(Fl_Window* win, int keysym, const char* text, int state = 0) {
  const size_t n = std::min(std::strlen(text), sizeof g_event_text - 1);
  std::memcpy(g_event_text, text, n);
  g_event_text[n] = '\0';
  Fl::e_keysym = keysym;
  Fl::e_original_keysym = keysym;
  Fl::e_text = g_event_text;
  Fl::e_length = static_cast<int>(n);
  Fl::e_state = state;
  Fl::handle(FL_KEYBOARD, win);
  Fl::e_state = 0;
}

// Focuses a box as a person does, by clicking near its right end, then puts the caret last.
void focus_box(Fl_Window* win, Fl_Widget* w) {
  click_at(win, w->x() + w->w() - 4, w->y() + w->h() / 2);
  press_key(win, FL_End, "");
}

void type_text(Fl_Window* win, const std::string& keys) {
  const char* p = keys.c_str();
  const char* end = p + keys.size();
  while (p < end) {
    int len = 0;
    const unsigned c = fl_utf8decode(p, end, &len);
    if (len <= 0) len = 1;
    const std::string one(p, static_cast<size_t>(len));
    if (c == 8)
      press_key(win, FL_BackSpace, "\b");
    else
      press_key(win, c < 0x80 ? static_cast<int>(c) : static_cast<int>(0x01000000 + c),
                one.c_str());
    p += len;
  }
}

// Select all, delete, then paste the text: the box's text changes without a typed key.
void replace_text(Fl_Window* win, Fl_Widget* w, const std::string& text) {
  focus_box(win, w);
  press_key(win, 'a', "\x01", FL_CTRL);
  press_key(win, FL_Delete, "");
  if (!text.empty() && Fl::focus() == w) {
    std::string copy = text;
    Fl::e_text = copy.data();
    Fl::e_length = static_cast<int>(copy.size());
    w->handle(FL_PASTE);
    Fl::e_text = g_event_text;
    Fl::e_length = 0;
  }
}

// Lets the windows draw everything pending and waits until the display has it.
void settle() {
  for (int i = 0; i < 3; ++i) {
    Fl::check();
    Fl::flush();
    XSync(fl_display, False);
  }
}

// Plays steps on a shown window, one per turn of the event loop.
struct Player {
  Fl_Window* window = nullptr;
  std::function<Fl_Widget*(const std::string&)> find;
  std::function<bool()> done;
  RidgepakForm* form = nullptr;  // handed to call steps (null for file dialogs)
  const RidgepakFormOps* ops = nullptr;
  std::vector<Step> steps;
  size_t next = 0;
};

void play_next(void* data) {
  auto* p = static_cast<Player*>(data);
  if (p->done()) return;
  Fl_Window* win = p->window;
  if (p->next >= p->steps.size()) {
    // A script that leaves the window open closes it as the close box does.
    win->do_callback();
    return;
  }
  const Step& step = p->steps[p->next++];
  Fl_Widget* w = p->find(step.control);
  switch (step.action) {
    case RIDGEPAK_STEP_TYPE:
      if (w) focus_box(win, w);
      type_text(win, step.text);
      break;
    case RIDGEPAK_STEP_SET_TEXT:
      if (w) replace_text(win, w, step.text);
      break;
    case RIDGEPAK_STEP_PICK:
      // What the list does when a person picks from its pop-up menu.
      if (auto* ch = dynamic_cast<Fl_Choice*>(w);
          ch && ch->active() && step.value >= 0 && step.value < ch->size() - 1) {
        ch->picked(ch->menu() + step.value);
        ch->redraw();  // the closing pop-up menu would have exposed it
      }
      // What a single click on a line of a file list does: the line named by the step's text
      // (none when no line has it), else line value (0-based).
      if (auto* list = dynamic_cast<Fl_File_Browser*>(w); list && list->active()) {
        int line = step.text.empty() ? step.value + 1 : 0;
        for (int i = 1; !step.text.empty() && i <= list->size(); ++i)
          if (list->text(i) && step.text == list->text(i)) line = i;
        if (line >= 1 && line <= list->size()) {
          list->value(line);
          list->do_callback();
        }
      }
      break;
    case RIDGEPAK_STEP_CLICK:
      if (w) click_at(win, w->x() + w->w() / 2, w->y() + w->h() / 2);
      break;
    case RIDGEPAK_STEP_KEY:
      if (step.value == RIDGEPAK_KEY_ENTER) press_key(win, FL_Enter, "\r");
      if (step.value == RIDGEPAK_KEY_ESCAPE) press_key(win, FL_Escape, "\x1b");
      break;
    case RIDGEPAK_STEP_CLOSE:
      win->do_callback();
      break;
    case RIDGEPAK_STEP_CALL:
      settle();
      if (step.call) step.call(p->form, p->ops, step.user);
      break;
    default:
      break;
  }
  if (!p->done()) Fl::add_timeout(0.0, play_next, p);
}

// Starts the pending script, if any, on a window just shown.
void start_script(Player& player) {
  player.steps = std::move(pending_script());
  pending_script().clear();
  if (player.steps.empty()) return;
  settle();
  Fl::add_timeout(0.0, play_next, &player);
}

// The widgets of a window, depth first.
void collect(Fl_Widget* w, std::vector<Fl_Widget*>& out) {
  out.push_back(w);
  if (Fl_Group* g = w->as_group())
    for (int i = 0; i < g->children(); ++i) collect(g->child(i), out);
}

// "desc|*.a;*.b|desc2|*.c" as the chooser's tab-separated "desc (pattern)" entries. The
// chooser takes an entry's pattern from its first "(" to its last ")", so a description that
// already ends in its own "(pattern)" stands alone, and other parentheses of a description
// are shown as brackets.
std::string chooser_filter(const RidgepakFileDialog* d, const RidgepakFileDialogOps* ops,
                           int32_t count) {
  std::string out;
  for (int32_t i = 1; i <= count; ++i) {
    const std::string desc = ops->filter_description(d, i) ? ops->filter_description(d, i) : "";
    std::string alternatives = ops->filter_pattern(d, i) ? ops->filter_pattern(d, i) : "*";
    for (char& c : alternatives)
      if (c == ';') c = ',';
    if (alternatives.find(',') != std::string::npos) alternatives = "{" + alternatives + "}";
    const std::string tail = "(" + alternatives + ")";
    if (!out.empty()) out += '\t';
    if (desc.size() > tail.size() && desc.compare(desc.size() - tail.size(), tail.size(), tail) == 0 &&
        desc.find('(') == desc.size() - tail.size()) {
      out += desc;
      continue;
    }
    for (char c : desc) out += c == '(' ? '[' : c == ')' ? ']' : c;
    out += " " + tail;
  }
  return out;
}

struct FileSession {
  RidgepakFileDialog* dialog = nullptr;
  const RidgepakFileDialogOps* ops = nullptr;
  Fl_Box* preview_box = nullptr;
  std::vector<uint8_t> rgb;              // the preview's pixels as the toolkit takes them
  std::unique_ptr<Fl_Image> shown;       // scaled to the box
};

// Tables of older libraries end before the preview operation.
bool has_preview(const RidgepakFileDialogOps* ops) {
  return ops->size >= static_cast<int32_t>(offsetof(RidgepakFileDialogOps, preview) +
                                           sizeof ops->preview) &&
         ops->preview;
}

// Shows the dialog's preview of the file just selected, scaled down to fit the box.
void show_preview(FileSession& s) {
  s.preview_box->image(nullptr);
  s.shown.reset();
  const uint8_t* bgra = nullptr;
  int32_t w = 0, h = 0;
  if (has_preview(s.ops) && s.ops->preview(s.dialog, &bgra, &w, &h) && bgra && w > 0 && h > 0) {
    s.rgb.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    for (size_t i = 0, n = static_cast<size_t>(w) * static_cast<size_t>(h); i < n; ++i) {
      s.rgb[3 * i] = bgra[4 * i + 2];
      s.rgb[3 * i + 1] = bgra[4 * i + 1];
      s.rgb[3 * i + 2] = bgra[4 * i];
    }
    Fl_RGB_Image full(s.rgb.data(), w, h, 3);
    const double scale = std::min({1.0, double(s.preview_box->w() - 4) / w,
                                   double(s.preview_box->h() - 4) / h});
    s.shown.reset(full.copy(std::max(1, int(w * scale)), std::max(1, int(h * scale))));
    s.preview_box->image(s.shown.get());
  }
  s.preview_box->redraw();
}

void chooser_selection(Fl_File_Chooser* chooser, void* data) {
  auto* s = static_cast<FileSession*>(data);
  if (const char* v = chooser->value()) {
    s->ops->selection_changed(s->dialog, v);
    show_preview(*s);
  }
}

}  // namespace

RP_MODULE_API int32_t ridgepak_fltk_open_display(void) {
  if (fl_display) return 1;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 0;
  fl_open_display(d);
  return 1;
}

RP_MODULE_API void ridgepak_fltk_set_script(const RidgepakFormStep* steps, int32_t count) {
  std::vector<Step>& pending = pending_script();
  pending.clear();
  for (int32_t i = 0; steps && i < count; ++i) {
    const RidgepakFormStep& s = steps[i];
    pending.push_back({s.action, s.control ? s.control : "", s.text ? s.text : "", s.value,
                       s.call, s.user});
  }
}

RP_MODULE_API int32_t ridgepak_fltk_show_form(RidgepakForm* form, const RidgepakFormOps* ops,
                                              void*) {
  if (!form || !ops || !ridgepak_fltk_open_display()) return RIDGEPAK_MODAL_CANCEL;
  const RidgepakScreen screen = screen_now();
  ops->show(form, &screen);
  Session s;
  s.form = form;
  s.ops = ops;
  s.build();
  s.refresh();
  s.window->show();

  Player player;
  player.window = s.window;
  player.find = [&s](const std::string& name) { return s.widget(name.c_str()); };
  player.done = [&s] { return s.done; };
  player.form = form;
  player.ops = ops;
  start_script(player);
  while (!s.done && s.window->shown()) Fl::wait();
  Fl::remove_timeout(play_next, &player);
  if (!s.done) s.result = RIDGEPAK_MODAL_CANCEL;
  s.window->hide();
  delete s.window;
  Fl::flush();
  return s.result;
}

RP_MODULE_API int32_t ridgepak_fltk_show_file_dialog(RidgepakFileDialog* dialog,
                                                     const RidgepakFileDialogOps* ops, void*) {
  if (!dialog || !ops || !ridgepak_fltk_open_display()) return 2;
  RidgepakFileDialogInfo info{};
  ops->info(dialog, &info);
  const std::string filter = chooser_filter(dialog, ops, info.filter_count);
  // A folder ends in "/", so that a typed name goes into it.
  std::string start = *info.file_name ? info.file_name : (*info.folder ? info.folder : ".");
  if (!*info.file_name && start.back() != '/') start += '/';
  // The chooser takes the preview box out of its window before deleting it: the box is ours.
  std::unique_ptr<Fl_Box> preview_box;
  Fl_File_Chooser chooser(start.c_str(), filter.empty() ? nullptr : filter.c_str(),
                          info.kind == RIDGEPAK_FILE_SAVE ? Fl_File_Chooser::CREATE
                                                          : Fl_File_Chooser::SINGLE,
                          *info.title ? info.title : nullptr);
  if (info.filter_index >= 1 && info.filter_index <= info.filter_count)
    chooser.filter_value(info.filter_index - 1);
  FileSession session;
  session.dialog = dialog;
  session.ops = ops;
  chooser.callback(chooser_selection, &session);
  // The dialog's own preview replaces the toolkit's, which reads pictures by itself.
  chooser.preview(0);
  chooser.previewButton->hide();
  if (has_preview(ops)) {
    preview_box = std::make_unique<Fl_Box>(FL_DOWN_BOX, 0, 0, 240, 180, nullptr);
    session.preview_box = preview_box.get();
    session.preview_box->align(FL_ALIGN_INSIDE | FL_ALIGN_CENTER);
    chooser.add_extra(session.preview_box);
  }
  chooser.show();

  // The chooser's window is the modal one just shown; its widgets are found by kind.
  Fl_Window* win = Fl::modal() ? Fl::modal() : Fl::first_window();
  std::vector<Fl_Widget*> widgets;
  if (win) collect(win, widgets);
  Player player;
  player.window = win;
  player.find = [&widgets](const std::string& name) -> Fl_Widget* {
    for (Fl_Widget* w : widgets) {
      if (name == "FileName" && dynamic_cast<Fl_File_Input*>(w)) return w;
      if (name == "FileList" && dynamic_cast<Fl_File_Browser*>(w)) return w;
      if (name == "Filter" && dynamic_cast<Fl_Choice*>(w)) return w;
      if (name == "OKBtn" && dynamic_cast<Fl_Return_Button*>(w)) return w;
      if (name == "CancelBtn" && w->label() && std::strcmp(w->label(), fl_cancel) == 0) return w;
    }
    return nullptr;
  };
  player.done = [&chooser] { return !chooser.shown(); };
  if (win) start_script(player);
  while (chooser.shown()) Fl::wait();
  Fl::remove_timeout(play_next, &player);
  if (session.preview_box) session.preview_box->image(nullptr);
  const char* chosen = chooser.value();
  if (!chosen || !*chosen) return 2;
  return ops->choose(dialog, chosen, chooser.filter_value() + 1) ? 1 : 2;
}

// File dialogs (the plug-in modules' open and save picture dialogs), presented the way forms
// are: a model, a C operations table, and presenters that show it (headless: fails closed,
// as Cancel; scripted; the window module). A person browsing reports each file selected
// (previews follow the selection) and finally the chosen name with its filter.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

extern "C" {

typedef struct RidgepakFileDialog RidgepakFileDialog; /* opaque */

enum { RIDGEPAK_FILE_OPEN = 1, RIDGEPAK_FILE_SAVE = 2 };

typedef struct RidgepakFileDialogInfo {
  int32_t kind;                  /* RIDGEPAK_FILE_OPEN or _SAVE */
  const char* title;             /* "" = the presenter's default */
  const char* filter;            /* "description|pattern|description|pattern...", patterns of
                                    one entry joined by ";" */
  int32_t filter_count;
  int32_t filter_index;          /* 1-based */
  const char* default_extension; /* without "."; "" = none */
  const char* folder;            /* where browsing starts; "" = the current folder */
  const char* file_name;         /* proposed, then chosen, name (UTF-8) */
} RidgepakFileDialogInfo;

typedef struct RidgepakFileDialogOps {
  int32_t size; /* sizeof(RidgepakFileDialogOps); later versions only append */
  void (*info)(const RidgepakFileDialog* dialog, RidgepakFileDialogInfo* out);
  /* Entry index (1-based) of the filter: its description and its pattern. */
  const char* (*filter_description)(const RidgepakFileDialog* dialog, int32_t index);
  const char* (*filter_pattern)(const RidgepakFileDialog* dialog, int32_t index);
  /* The person selected a file while browsing (previews follow). */
  void (*selection_changed)(RidgepakFileDialog* dialog, const char* path);
  /* The person confirmed path with the filter shown: 1 when taken; the presenter then
     returns 1 (OK). Returning 2 means Cancel. */
  int32_t (*choose)(RidgepakFileDialog* dialog, const char* path, int32_t filter_index);
  /* The picture previewing the file last selected: *width x *height pixels, rows from the
     top, 4 bytes each (blue, green, red, unused), valid until the next call that changes the
     dialog. 0 when there is none (the dialog has no preview, or the file gave no picture). */
  int32_t (*preview)(const RidgepakFileDialog* dialog, const uint8_t** bgra, int32_t* width,
                     int32_t* height);
} RidgepakFileDialogOps;

typedef int32_t (*RidgepakFileDialogPresenter)(RidgepakFileDialog* dialog,
                                               const RidgepakFileDialogOps* ops, void* user);
}

namespace rp::platform {

class FileDialog {
 public:
  int32_t kind = RIDGEPAK_FILE_OPEN;
  std::string title, filter, default_extension, folder, file_name;
  int32_t filter_index = 1;

  virtual ~FileDialog() = default;

  // The filter's entries: description and pattern (kept until the filter text changes).
  const std::vector<std::pair<std::string, std::string>>& filters() const;

  // Takes a confirmed name: a save name whose last part has no "." gets the extension of the
  // chosen filter (its first pattern, when that is "*.ext"), else the default extension; a
  // filter index outside the entries keeps the current one. False for an empty name.
  bool choose(const std::string& path, int32_t index);

  virtual void on_selection_change(const std::string& /*path*/) {}
  // The preview of the file last selected (see RidgepakFileDialogOps::preview); none here.
  virtual bool preview_pixels(const uint8_t** /*bgra*/, int32_t* /*width*/,
                              int32_t* /*height*/) const {
    return false;
  }

 private:
  std::string extension_to_add() const;

  mutable std::string parsed_;
  mutable std::vector<std::pair<std::string, std::string>> entries_;
};

RidgepakFileDialog* c_file_dialog(FileDialog& dialog);
const RidgepakFileDialogOps& file_dialog_ops();

// Shows the dialog modally through the current file-dialog presenter: 1 OK (file_name and
// filter_index hold the choice), 2 Cancel.
int32_t show_file_dialog(FileDialog& dialog);

// Null restores the default: the window module where a display is, else headless.
void set_file_dialog_presenter(RidgepakFileDialogPresenter presenter, void* user);

// Without a display nobody can choose a file: the dialog is cancelled.
int32_t headless_file_presenter(RidgepakFileDialog* dialog, const RidgepakFileDialogOps* ops,
                                void* user);

// One scripted showing: files selected while browsing, then the chosen name and filter index
// (0 keeps the shown filter), or Cancel when no name is given.
struct FileChoice {
  std::vector<std::string> browse;
  std::string path;
  int32_t filter_index = 0;
};

class ScriptedFilePresenter {
 public:
  ScriptedFilePresenter& then(FileChoice choice) {
    choices_.push_back(std::move(choice));
    return *this;
  }
  int32_t showings() const { return showings_; }
  static int32_t present(RidgepakFileDialog* dialog, const RidgepakFileDialogOps* ops, void* self);

 private:
  std::deque<FileChoice> choices_;
  int32_t showings_ = 0;
};

// The window module's file-dialog presenter in folder, under the rules of the form
// presenter (platform/presenter.h); null when there is none.
RidgepakFileDialogPresenter window_file_presenter_in(const std::string& folder);
RidgepakFileDialogPresenter window_file_presenter_beside_binary();

}  // namespace rp::platform

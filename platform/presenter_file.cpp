/*
 * Implements the file-dialog model and its C operations table, in the same pattern as forms.
 * FileDialog parses its "description|pattern" filter text lazily into cached pairs. choose uses
 * those pairs to record a confirmed name, adding an extension to bare save names. The table's
 * entries cast the opaque handle back and forward to these methods and the virtual selection and
 * preview hooks. show_file_dialog runs the installed or default presenter and reduces its answer
 * to 1 or 2. The scripted presenter replays queued browse selections and a choice through the same
 * table.
 */
#include "platform/presenter_file.h"
#include "platform/presenter_slot.h"

#include <mutex>

namespace rp::platform {

// The cache is reused when the text is unchanged, except when it is non-empty yet produced no
// pairs (such as "abc"), which is parsed again on each call. Reparsing clears entries_, so earlier
// pointers into it lapse.
const std::vector<std::pair<std::string, std::string>>& FileDialog::filters() const {
  if (parsed_ == filter && (!entries_.empty() || filter.empty())) return entries_;
  parsed_ = filter;
  entries_.clear();
  std::vector<std::string> parts;
  size_t start = 0;
  // Splits on every bar. A trailing "|" yields a final empty part, because start may equal size.
  while (start <= filter.size() && !filter.empty()) {
    const size_t bar = filter.find('|', start);
    parts.push_back(filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  // Parts are paired in order and an odd last part is dropped. Example: "Tiff|*.tif;*.tiff|All|*"
  // gives (Tiff, *.tif;*.tiff) and (All, *). "A|*.a|B" gives only (A, *.a).
  for (size_t i = 0; i + 1 < parts.size(); i += 2) entries_.emplace_back(parts[i], parts[i + 1]);
  return entries_;
}

std::string FileDialog::extension_to_add() const {
  const auto& entries = filters();
  if (filter_index >= 1 && static_cast<size_t>(filter_index) <= entries.size()) {
    // The first pattern of the filter shown, when it names one plain extension ("*.tif").
    const std::string& patterns = entries[static_cast<size_t>(filter_index - 1)].second;
    // Example: "*.tif;*.tiff" gives "*.tif", hence "tif". "*.*", "*.tar.gz" and "*" fail the test,
    // so the default extension is used.
    const std::string first = patterns.substr(0, patterns.find(';'));
    if (first.size() > 2 && first.compare(0, 2, "*.") == 0 &&
        first.find_first_of("*?. ", 2) == std::string::npos)
      return first.substr(2);
  }
  return default_extension;
}

bool FileDialog::choose(const std::string& path, int32_t index) {
  if (path.empty()) return false;
  // filter_index is updated before extension_to_add runs, so the newly chosen filter supplies the
  // extension.
  if (index >= 1 && static_cast<size_t>(index) <= filters().size()) filter_index = index;
  file_name = path;
  const size_t slash = path.rfind('/');
  const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  // Only the part after the last slash is checked for a dot. Example: saving "/pics.v2/scan" with
  // filter "*.tif" stores "/pics.v2/scan.tif".
  if (kind == RIDGEPAK_FILE_SAVE && last.find('.') == std::string::npos) {
    const std::string extension = extension_to_add();
    if (!extension.empty()) file_name += "." + extension;
  }
  return true;
}

namespace {

FileDialog* of(RidgepakFileDialog* d) { return reinterpret_cast<FileDialog*>(d); }
const FileDialog* of(const RidgepakFileDialog* d) { return reinterpret_cast<const FileDialog*>(d); }

// The entry texts handed out stay valid while the dialog's filter text is unchanged.
const char* entry(const RidgepakFileDialog* d, int32_t index, bool pattern) {
  // Indexes are 1-based, matching filter_index. Index 0 or one past the last entry gives null.
  if (!d) return nullptr;
  const auto& entries = of(d)->filters();
  if (index < 1 || static_cast<size_t>(index) > entries.size()) return nullptr;
  const auto& e = entries[static_cast<size_t>(index - 1)];
  return pattern ? e.second.c_str() : e.first.c_str();
}

// Fills out in RidgepakFileDialogInfo field order. The strings point into the dialog and its
// cached entries.
void op_info(const RidgepakFileDialog* d, RidgepakFileDialogInfo* out) {
  if (!d || !out) return;
  const FileDialog& f = *of(d);
  *out = {f.kind,
          f.title.c_str(),
          f.filter.c_str(),
          static_cast<int32_t>(f.filters().size()),
          f.filter_index,
          f.default_extension.c_str(),
          f.folder.c_str(),
          f.file_name.c_str()};
}

const char* op_description(const RidgepakFileDialog* d, int32_t index) {
  return entry(d, index, false);
}
const char* op_pattern(const RidgepakFileDialog* d, int32_t index) { return entry(d, index, true); }

void op_selection_changed(RidgepakFileDialog* d, const char* path) {
  if (d && path) of(d)->on_selection_change(path);
}

int32_t op_choose(RidgepakFileDialog* d, const char* path, int32_t index) {
  return d && path && of(d)->choose(path, index) ? 1 : 0;
}

// Reports a picture only when the hook succeeds with non-null pixels and a positive size. Each out
// pointer may be null to skip it.
int32_t op_preview(const RidgepakFileDialog* d, const uint8_t** bgra, int32_t* width,
                   int32_t* height) {
  const uint8_t* pixels = nullptr;
  int32_t w = 0, h = 0;
  if (!d || !of(d)->preview_pixels(&pixels, &w, &h) || !pixels || w <= 0 || h <= 0) return 0;
  if (bgra) *bgra = pixels;
  if (width) *width = w;
  if (height) *height = h;
  return 1;
}

const RidgepakFileDialogOps kOps = {sizeof(RidgepakFileDialogOps), op_info,   op_description,
                                    op_pattern, op_selection_changed,          op_choose,
                                    op_preview};

PresenterSlot<RidgepakFileDialogPresenter>& slot() {
  static PresenterSlot<RidgepakFileDialogPresenter> s;
  return s;
}

}  // namespace

RidgepakFileDialog* c_file_dialog(FileDialog& dialog) {
  return reinterpret_cast<RidgepakFileDialog*>(&dialog);
}
const RidgepakFileDialogOps& file_dialog_ops() { return kOps; }

int32_t headless_file_presenter(RidgepakFileDialog*, const RidgepakFileDialogOps*, void*) {
  return 2;
}

void set_file_dialog_presenter(RidgepakFileDialogPresenter presenter, void* user) {
  slot().set(presenter, user);
}

// Any answer other than 1 is reported as Cancel (2).
int32_t show_file_dialog(FileDialog& dialog) {
  const auto [presenter, user] =
      slot().choose(window_file_presenter_beside_binary, headless_file_presenter);
  return presenter(c_file_dialog(dialog), &kOps, user) == 1 ? 1 : 2;
}

// self must be the ScriptedFilePresenter passed at installation. The showing is counted even when
// no choice is queued and the dialog is cancelled.
int32_t ScriptedFilePresenter::present(RidgepakFileDialog* dialog, const RidgepakFileDialogOps* ops,
                                       void* self) {
  auto& p = *static_cast<ScriptedFilePresenter*>(self);
  ++p.showings_;
  if (p.choices_.empty()) return headless_file_presenter(dialog, ops, nullptr);
  const FileChoice choice = std::move(p.choices_.front());
  p.choices_.pop_front();
  // Selections are reported in order before the choice, so on_selection_change sees the same
  // sequence a person would produce.
  for (const std::string& path : choice.browse) ops->selection_changed(dialog, path.c_str());
  if (choice.path.empty()) return 2;
  RidgepakFileDialogInfo info{};
  ops->info(dialog, &info);
  // A scripted index of 0 reuses the dialog's current filter, which choose then keeps.
  const int32_t index = choice.filter_index != 0 ? choice.filter_index : info.filter_index;
  return ops->choose(dialog, choice.path.c_str(), index) ? 1 : 2;
}

}  // namespace rp::platform

// A small host for the acquire and export modules: it reads a module's PiPL from the file,
// loads the module, and drives whole runs through its entry point the way an image editor
// does, playing the part of the editor's document.
//
//   acquire: Prepare; then Start, Continue (the module hands the pixels over through
//            advanceState) and Finish for as long as the module asks for another file;
//            Finalize ends every run that got past loading, also a cancelled one.
//   export:  Prepare; Start (the module asks for the document's pixels through advanceState);
//            Continue until the module leaves an empty area; Finish ends every run.
//
// The host keeps no state between runs; a module it loads stays loaded until the Module is
// destroyed, so consecutive runs meet the module's process-wide state as an editor's would.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/presenter_file.h"
#include "plugins/common/records.h"
#include "plugins/host/pipl_reader.h"
#include "ridgepak.h"

namespace rp::host {

enum class ModuleKind { Acquire, Export };

// Pixels of a document: rows x columns pixels of `planes` bytes each (red, green, blue, then
// further channels such as alpha), top row first, no gaps.
struct Document {
  int32_t rows = 0, columns = 0, planes = 0;
  std::vector<uint8_t> pixels;
  std::string name;  // acquire: the file name the module gave
};

// The host's own refusal of what a module put in a record (a result of advanceState).
inline constexpr int16_t kHostBadRecord = -1;

class Module {
 public:
  // Reads the PiPL of the module file and loads it. Null with the reason in *error when the
  // file has no readable PiPL, is neither an acquire nor an export module, cannot be loaded
  // or lacks the entry point its PiPL names.
  static std::unique_ptr<Module> open(const std::string& path, std::string* error);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  ModuleKind kind() const { return kind_; }
  const Pipl& pipl() const { return pipl_; }
  const std::string& entry_name() const { return entry_name_; }

  // One call of the entry point with a record of the module's kind (or null).
  int16_t call(int16_t selector, void* record);

  // The module's hooks (null restores its defaults). False when it lacks the hook.
  bool set_message_box_handler(RidgepakMessageBoxHandler handler, void* user);
  bool set_form_presenter(RidgepakFormPresenter presenter, void* user);
  bool set_file_dialog_presenter(RidgepakFileDialogPresenter presenter, void* user);

 private:
  Module() = default;
  void* find(const char* name) const;

  ModuleKind kind_ = ModuleKind::Acquire;
  Pipl pipl_;
  std::string entry_name_;
  void* handle_ = nullptr;
  void* entry_ = nullptr;
  intptr_t data_word_ = 0;
};

struct Call {
  int16_t selector = 0, result = 0;
};

struct AcquireRun {
  int16_t result = 0;            // the first non-zero result, or 0
  std::vector<Document> images;  // what each Continue handed over (0 x 0 when nothing)
  std::vector<Call> calls;
};

struct ExportRequest {
  PluginRect rect{};
  int16_t lo_plane = 0, hi_plane = 0;
};

struct ExportRun {
  int16_t result = 0;                   // the first non-zero result, or 0
  std::vector<ExportRequest> requests;  // every advanceState
  std::vector<Call> calls;
};

// The About selector of either kind.
int16_t run_about(Module& module);
AcquireRun run_acquire(Module& module);
ExportRun run_export(Module& module, const Document& document);

// Whole runs stop after this many pixel exchanges, so a module that never ends one cannot
// hold the host.
inline constexpr int kMaxExchanges = 4096;

}  // namespace rp::host

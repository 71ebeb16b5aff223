/*
 * Loads an acquire or export module from a shared library and drives one run of it through its
 * selectors, playing the host's side of the record exchange. Module::open checks the PiPL's kind
 * and entry name and binds the entry with dlopen and dlsym. run_acquire and run_export fill a
 * record, point the thread-local current at it and at the run, and call the selectors in order
 * through step, which logs each call. The module's advanceState callback reaches the record and
 * document through current, which is cleared when the run ends.
 */
#include "plugins/host/host.h"

#include <dlfcn.h>

#include <filesystem>

#include "plugins/common/hooks.h"

namespace rp::host {
namespace {

bool fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// Empty when either extent is zero or negative, e.g. {0, 0, 0, 0}; the export exchange stops on
// such a rectangle.
bool empty(const PluginRect& r) { return r.bottom <= r.top || r.right <= r.left; }

// The run whose record the module is working on: advanceState takes no arguments.
struct Current {
  AcquireRecord* acquire_record = nullptr;
  AcquireRun* acquire = nullptr;
  ExportRecord* export_record = nullptr;
  const Document* document = nullptr;
  ExportRun* export_run = nullptr;
  // r->data points into this until the next export_advance call or until current is reset at the
  // run's end.
  std::vector<uint8_t> buffer;  // pixels handed to the export module
};
// thread_local, so runs on separate threads keep separate callback state.
thread_local Current current;

// The acquire module hands over its pixels: the area theRect of an image of imageSize,
// planes loPlane..hiPlane, each sample at (row - top) * rowBytes + (column - left) * colBytes
// + (plane - loPlane) * planeBytes.
int16_t acquire_advance() {
  const AcquireRecord* r = current.acquire_record;
  if (!r || !current.acquire) return kHostBadRecord;
  Document doc;
  // filename is a count byte followed by that many bytes, read without any terminator.
  doc.name.assign(reinterpret_cast<const char*>(r->filename + 1), r->filename[0]);
  const PluginRect a = r->theRect;
  if (r->imageSize.v < 0 || r->imageSize.h < 0 || r->planes < 0) return kHostBadRecord;
  doc.rows = r->imageSize.v;
  doc.columns = r->imageSize.h;
  doc.planes = r->planes;
  // Starts all zero: samples outside theRect or outside loPlane..hiPlane stay 0, and an empty
  // theRect yields an all-zero document.
  doc.pixels.assign(static_cast<size_t>(doc.rows) * doc.columns * doc.planes, 0);
  if (!empty(a)) {
    // Depth, strides and data are checked only when there is an area to copy. Example: rowBytes
    // 30, colBytes 3, planeBytes 1, top 0, left 0, loPlane 0 puts row 2, column 4, plane 1 at
    // data[2*30 + 4*3 + 1] = data[73].
    const bool fits = a.top >= 0 && a.left >= 0 && a.bottom <= doc.rows && a.right <= doc.columns &&
                      r->loPlane >= 0 && r->loPlane <= r->hiPlane && r->hiPlane < doc.planes &&
                      r->depth == 8 && r->colBytes > 0 && r->rowBytes > 0 && r->planeBytes > 0 &&
                      r->data;
    if (!fits) return kHostBadRecord;
    const auto* data = static_cast<const uint8_t*>(r->data);
    for (int32_t y = a.top; y < a.bottom; ++y)
      for (int32_t x = a.left; x < a.right; ++x)
        for (int32_t p = r->loPlane; p <= r->hiPlane; ++p)
          doc.pixels[(static_cast<size_t>(y) * doc.columns + x) * doc.planes + p] =
              data[static_cast<size_t>(y - a.top) * r->rowBytes +
                   static_cast<size_t>(x - a.left) * r->colBytes +
                   static_cast<size_t>(p - r->loPlane) * r->planeBytes];
  }
  // Each call appends one document, so a module acquiring several files yields several images.
  current.acquire->images.push_back(std::move(doc));
  return kResultOk;
}

// The export module asks for the area theRect, planes loPlane..hiPlane: the host fills data
// with those samples, pixel after pixel and row after row without gaps.
int16_t export_advance() {
  ExportRecord* r = current.export_record;
  const Document* doc = current.document;
  if (!r || !doc || !current.export_run) return kHostBadRecord;
  current.export_run->requests.push_back({r->theRect, r->loPlane, r->hiPlane});
  const PluginRect a = r->theRect;
  if (empty(a)) {
    // An empty area ends the exchange: data is cleared and the result is OK.
    r->data = nullptr;
    return kResultOk;
  }
  if (a.top < 0 || a.left < 0 || a.bottom > doc->rows || a.right > doc->columns || r->loPlane < 0 ||
      r->loPlane > r->hiPlane || r->hiPlane >= doc->planes)
    return kHostBadRecord;
  const int32_t n = r->hiPlane - r->loPlane + 1;
  // Example: rows 0..2, columns 0..3, planes 0..2 give 2 * 3 * 3 = 18 bytes.
  current.buffer.assign(static_cast<size_t>(a.bottom - a.top) * (a.right - a.left) * n, 0);
  uint8_t* out = current.buffer.data();
  for (int32_t y = a.top; y < a.bottom; ++y)
    for (int32_t x = a.left; x < a.right; ++x)
      for (int32_t p = r->loPlane; p <= r->hiPlane; ++p)
        *out++ = doc->pixels[(static_cast<size_t>(y) * doc->columns + x) * doc->planes + p];
  r->data = current.buffer.data();
  return kResultOk;
}

// Calls the entry and notes the call; keeps the first error.
template <class Run>
int16_t step(Module& module, Run& run, int16_t selector, void* record) {
  const int16_t result = module.call(selector, record);
  run.calls.push_back({selector, result});
  // run.result keeps the first non-zero result; later calls are still logged.
  if (run.result == kResultOk) run.result = result;
  return result;
}

}  // namespace

std::unique_ptr<Module> Module::open(const std::string& path, std::string* error) {
  auto pipl = read_pipl(path, error);
  if (!pipl) return nullptr;
  // m owns the module from here, so a later nullptr return destroys it and the destructor closes
  // any handle already opened.
  std::unique_ptr<Module> m(new Module);
  m->pipl_ = std::move(*pipl);
  const std::string kind = m->pipl_.code("kind");
  if (kind == "8BAM") {
    m->kind_ = ModuleKind::Acquire;
  } else if (kind == "8BEM") {
    m->kind_ = ModuleKind::Export;
  } else {
    fail(error, "neither an acquire nor an export module (kind \"" + kind + "\")");
    return nullptr;
  }
  // This host runs modules as native code: the 64-bit entry when the PiPL names one, else
  // the 32-bit one.
  m->entry_name_ = sizeof(void*) == 8 ? m->pipl_.text("8664") : std::string();
  if (m->entry_name_.empty()) m->entry_name_ = m->pipl_.text("wx86");
  if (m->entry_name_.empty()) {
    fail(error, "the PiPL names no entry point");
    return nullptr;
  }
  // A full path, so the loader never searches for the module.
  std::error_code ec;
  const std::string full = std::filesystem::absolute(path, ec).string();
  m->handle_ = dlopen(full.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m->handle_) {
    const char* why = dlerror();
    fail(error, std::string("cannot load the module: ") + (why ? why : full));
    return nullptr;
  }
  m->entry_ = dlsym(m->handle_, m->entry_name_.c_str());
  if (!m->entry_) {
    fail(error, "the module lacks its entry point " + m->entry_name_);
    return nullptr;
  }
  return m;
}

Module::~Module() {
  if (handle_) dlclose(handle_);
}

void* Module::find(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

// The acquire entry returns nothing and reports through result; for export, the entry's return
// value is what is used.
int16_t Module::call(int16_t selector, void* record) {
  int16_t result = 0;
  if (kind_ == ModuleKind::Acquire) {
    reinterpret_cast<AcquireEntryProc>(entry_)(selector, static_cast<AcquireRecord*>(record),
                                               &data_word_, &result);
    return result;
  }
  return reinterpret_cast<ExportEntryProc>(entry_)(selector, static_cast<ExportRecord*>(record),
                                                   &data_word_, &result);
}

// The hook exports are optional; false only means the module lacks this one.
bool Module::set_message_box_handler(RidgepakMessageBoxHandler handler, void* user) {
  auto set = reinterpret_cast<PluginSetMessageBoxHandlerProc>(find("PluginSetMessageBoxHandler"));
  if (set) set(handler, user);
  return set != nullptr;
}

bool Module::set_form_presenter(RidgepakFormPresenter presenter, void* user) {
  auto set = reinterpret_cast<PluginSetFormPresenterProc>(find("PluginSetFormPresenter"));
  if (set) set(presenter, user);
  return set != nullptr;
}

bool Module::set_file_dialog_presenter(RidgepakFileDialogPresenter presenter, void* user) {
  auto set =
      reinterpret_cast<PluginSetFileDialogPresenterProc>(find("PluginSetFileDialogPresenter"));
  if (set) set(presenter, user);
  return set != nullptr;
}

int16_t run_about(Module& module) { return module.call(kSelectorAbout, nullptr); }

AcquireRun run_acquire(Module& module) {
  AcquireRun run;
  AcquireRecord record{};
  record.advanceState = acquire_advance;
  current = Current{};
  current.acquire_record = &record;
  current.acquire = &run;
  // Each round is Start, Continue, Finish and repeats only while the module sets acquireAgain,
  // which the fresh record leaves zero; kMaxExchanges caps the rounds, and Finalize follows even
  // when Prepare failed.
  if (step(module, run, kSelectorPrepare, &record) == kResultOk) {
    for (int i = 0; i < kMaxExchanges; ++i) {
      if (step(module, run, kSelectorStart, &record) != kResultOk ||
          step(module, run, kSelectorContinue, &record) != kResultOk ||
          step(module, run, kSelectorFinish, &record) != kResultOk || !record.acquireAgain)
        break;
    }
  }
  step(module, run, kSelectorFinalize, &record);
  current = Current{};
  return run;
}

ExportRun run_export(Module& module, const Document& document) {
  ExportRun run;
  // The record's sizes are 16-bit.
  if (document.rows < 0 || document.columns < 0 || document.planes < 0 ||
      document.rows > INT16_MAX || document.columns > INT16_MAX || document.planes > INT16_MAX ||
      document.pixels.size() !=
          static_cast<size_t>(document.rows) * document.columns * document.planes) {
    // A document the 16-bit record cannot describe is refused before the module is called.
    run.result = kHostBadRecord;
    return run;
  }
  ExportRecord record{};
  record.imageSize = {static_cast<int16_t>(document.rows), static_cast<int16_t>(document.columns)};
  record.planes = static_cast<int16_t>(document.planes);
  record.advanceState = export_advance;
  current = Current{};
  current.export_record = &record;
  current.document = &document;
  current.export_run = &run;
  // The record starts zeroed, so Continue follows only when Start leaves a non-empty theRect; it
  // repeats while theRect stays non-empty, at most kMaxExchanges times, and Finish is always sent.
  if (step(module, run, kSelectorPrepare, &record) == kResultOk &&
      step(module, run, kSelectorStart, &record) == kResultOk) {
    for (int i = 0; i < kMaxExchanges && !empty(record.theRect); ++i)
      if (step(module, run, kSelectorContinue, &record) != kResultOk) break;
  }
  step(module, run, kSelectorFinish, &record);
  // Clears the pointers to this stack record and run and drops the buffer, so a late advanceState
  // call gets kHostBadRecord.
  current = Current{};
  return run;
}

}  // namespace rp::host

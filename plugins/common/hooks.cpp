/*
 * Keeps the host's message box handler for this module and passes the three host setters on to the
 * platform. The handler is stored twice: once in this module's sink, which hand_message_boxes_to
 * reads for each library bound later, and once in the platform through set_message_box_handler.
 */
#include "plugins/common/hooks.h"

#include <mutex>

#include "platform/diag.h"
#include "platform/presenter.h"
#include "platform/module_binding.h"
#include "plugins/common/module_api.h"

namespace rp::plugin {
namespace {

struct Sink {
  std::mutex lock;
  MessageBoxSink sink;
};

Sink& sink() {
  static Sink s;
  return s;
}

}  // namespace

MessageBoxSink host_message_box_sink() {
  std::lock_guard<std::mutex> g(sink().lock);
  return sink().sink;
}

void hand_message_boxes_to(const platform::LibraryBinding& library, const char* prefix) {
  const MessageBoxSink s = host_message_box_sink();
  // With no host handler set, the library keeps its own boxes. A library bound before the handler
  // was set is not handed it from here.
  if (!s.handler) return;
  const auto set = library.find_as<decltype(::SetMessageBoxHandler)>(
      (std::string(prefix) + "SetMessageBoxHandler").c_str());
  if (set) set(s.handler, s.user);
}

}  // namespace rp::plugin

RIDGEPAK_MODULE_API void PluginSetMessageBoxHandler(RidgepakMessageBoxHandler handler, void* user) {
  {
    std::lock_guard<std::mutex> g(rp::plugin::sink().lock);
    // A null handler clears the user pointer as well, so host_message_box_sink never returns a
    // leftover pointer without a handler.
    rp::plugin::sink().sink = {handler, handler ? user : nullptr};
  }
  rp::platform::set_message_box_handler(handler, user);
}

RIDGEPAK_MODULE_API void PluginSetFormPresenter(RidgepakFormPresenter presenter, void* user) {
  rp::platform::set_form_presenter(presenter, user);
}

RIDGEPAK_MODULE_API void PluginSetFileDialogPresenter(RidgepakFileDialogPresenter presenter,
                                                      void* user) {
  rp::platform::set_file_dialog_presenter(presenter, user);
}

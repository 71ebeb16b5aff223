// What a host may redirect in a module: where its message boxes go and who presents its
// forms and file dialogs. Each module exports the three setters below (C names, the same in
// both modules); a null handler or presenter restores the default.
//
//   void PluginSetMessageBoxHandler(RidgepakMessageBoxHandler handler, void* user);
//   void PluginSetFormPresenter(RidgepakFormPresenter presenter, void* user);
//   void PluginSetFileDialogPresenter(RidgepakFileDialogPresenter presenter, void* user);
//
// A message box handler set here also receives the boxes of every library the module binds
// afterwards (through the library's own SetMessageBoxHandler export), as on a desktop where
// all boxes appear on the same screen.
#pragma once

#include "platform/presenter_file.h"
#include "platform/module_binding.h"
#include "ridgepak.h"

namespace rp::plugin {

struct MessageBoxSink {
  RidgepakMessageBoxHandler handler = nullptr;
  void* user = nullptr;
};

// The handler the host gave this module (null handler: none).
MessageBoxSink host_message_box_sink();

// Hands the host's handler, if any, to a library just bound, through its export
// prefix + "SetMessageBoxHandler" (a library without it keeps its own boxes).
void hand_message_boxes_to(const platform::LibraryBinding& library, const char* prefix);

}  // namespace rp::plugin

extern "C" {
typedef void (*PluginSetMessageBoxHandlerProc)(RidgepakMessageBoxHandler handler, void* user);
typedef void (*PluginSetFormPresenterProc)(RidgepakFormPresenter presenter, void* user);
typedef void (*PluginSetFileDialogPresenterProc)(RidgepakFileDialogPresenter presenter, void* user);
}

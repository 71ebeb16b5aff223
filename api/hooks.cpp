// Host hooks: where message boxes and diagnostic lines go.
#include "api/flavour.h"
#include "platform/diag.h"

RP_EXPORT(void, SetMessageBoxHandler)(RidgepakMessageBoxHandler handler, void* user) {
  rp::platform::set_message_box_handler(handler, user);
}

RP_EXPORT(void, SetDiagnosticHandler)(RidgepakDiagnosticHandler handler, void* user) {
  rp::platform::set_diag_handler(handler, user);
}

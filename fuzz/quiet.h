// Fuzz targets feed mostly broken input: its diagnostic lines go nowhere.
#pragma once

#include "platform/diag.h"

inline void silence_diagnostics_once() {
  static const bool done = [] {
    rp::platform::set_diag_handler([](const char*, void*) {}, nullptr);
    return true;
  }();
  (void)done;
}

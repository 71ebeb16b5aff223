// Exported C entry points of the modules (everything else in a module stays hidden; the
// modules' version scripts list the same names).
#pragma once

#define RIDGEPAK_MODULE_API extern "C" __attribute__((visibility("default")))

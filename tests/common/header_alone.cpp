/* The public header must compile on its own. */
#include "ridgepak.h"
int ridgepak_header_compiles_alone(void) { return RIDGEPAK_FORMAT_PCX; }

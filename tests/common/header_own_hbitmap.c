/* A program with an HBITMAP of its own switches the header's alias off and uses the
 * handle's own name. */
typedef void* HBITMAP;
#define RIDGEPAK_NO_HBITMAP 1
#include "ridgepak.h"
HBITMAP ridgepak_own_handle_type(void) { return (void*)0; }
int ridgepak_handle_own_name(const char* path) {
  RidgepakBitmap bitmap = RIDGEPAK_FN(CreateBMPFromFile)(path);
  return bitmap ? RIDGEPAK_FN(DeleteDIB)(bitmap) : 0;
}

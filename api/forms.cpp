#include "api/forms.h"

namespace rp::api {

// The property forms are not part of this build yet: the setters have nothing to update.
void show_bitrate_in_form(double) {}
void show_ppi_in_form(int32_t) {}
void show_comment_in_form(const char*) {}

}  // namespace rp::api

// Where the classic library's WSQ setters show their values in its WSQ properties form.
#pragma once

#include <cstdint>

namespace rp::api {

void show_bitrate_in_form(double bitrate);
void show_ppi_in_form(int32_t ppi);
void show_comment_in_form(const char* utf8);

}  // namespace rp::api

// Documents of the host as picture files (PNG, or the portable any-map family), read and
// written with the project's own codecs: the host's side of a run, not a module's.
#pragma once

#include <optional>
#include <string>

#include "plugins/host/host.h"

namespace rp::host {

// PNG (gray, colour, with alpha: 3 or 4 planes) or PBM/PGM/PPM (3 planes).
std::optional<Document> read_document(const std::string& path, std::string* error);

// A 3-plane document as PPM when the name ends in ".ppm" or ".pnm", else as PNG (4 planes:
// PNG with alpha).
bool write_document(const Document& document, const std::string& path, std::string* error);

}  // namespace rp::host

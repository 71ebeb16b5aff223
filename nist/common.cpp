// What the reader, writer and validator share: field names, labels, number parsing.
#include <array>
#include <charconv>
#include <cstdio>

#include "nist/binary_layout.h"
#include "nist/transaction.h"

namespace rp::nist {
namespace {

// Layout of Types 3 to 6, in file order: tag 1 takes four bytes, tag 4 holds six one-byte finger
// positions, tags 6 and 7 take two bytes each, and tag 9 is the data, so binary_header_size gives
// 4+1+1+6+1+2+2+1 = 18 bytes.
constexpr std::array<BinaryItem, 9> kFingerLayout{{
    {1, 4, 1}, {2, 1, 1}, {3, 1, 1}, {4, 1, 6}, {5, 1, 1}, {6, 2, 1}, {7, 2, 1}, {8, 1, 1}, {9, 0, 1}}};
// Type 8 has the same sizes except that tag 4 is a single byte and the data sits at tag 8, so its
// header is 4+1+1+1+1+2+2 = 12 bytes.
constexpr std::array<BinaryItem, 8> kSignatureLayout{{
    {1, 4, 1}, {2, 1, 1}, {3, 1, 1}, {4, 1, 1}, {5, 1, 1}, {6, 2, 1}, {7, 2, 1}, {8, 0, 1}}};
// Type 7 has only a four-byte tag 1 and a one-byte tag 2 before its data at tag 3, so its header
// is 5 bytes.
constexpr std::array<BinaryItem, 3> kUserLayout{{{1, 4, 1}, {2, 1, 1}, {3, 0, 1}}};

// Pairs a field tag with its mnemonic; the tables below are searched in order by lookup, so the
// first entry for a tag wins.
struct Name {
  int32_t tag;
  const char* name;
};
constexpr Name kType1Names[] = {{1, "LEN"}, {2, "VER"}, {3, "CNT"}, {4, "TOT"},  {5, "DAT"},
                                {6, "PRY"}, {7, "DAI"}, {8, "ORI"}, {9, "TCN"},  {10, "TCR"},
                                {11, "NSR"}, {12, "NTR"}, {13, "DOM"}, {14, "GMT"}, {15, "DCS"}};
constexpr Name kFingerNames[] = {{1, "LEN"}, {2, "IDC"}, {3, "IMP"}, {4, "FGP"}, {5, "ISR"},
                                 {6, "HLL"}, {7, "VLL"}, {8, "GCA"}, {9, "DATA"}};
constexpr Name kSignatureNames[] = {{1, "LEN"}, {2, "IDC"}, {3, "SIG"}, {4, "SRT"},
                                    {5, "ISR"}, {6, "HLL"}, {7, "VLL"}, {8, "DATA"}};
constexpr Name kUserNames[] = {{1, "LEN"}, {2, "IDC"}, {3, "DATA"}};
// Tagged tables name the data tag 999, where the binary tables name the last tag of the layout.
constexpr Name kImageNames[] = {{1, "LEN"}, {2, "IDC"}, {3, "IMP"}, {4, "SRC"}, {5, "DAT"},
                                {6, "HLL"}, {7, "VLL"}, {8, "SLC"}, {9, "HPS"}, {10, "VPS"},
                                {11, "CGA"}, {12, "BPX"}, {13, "FGP"}, {999, "DATA"}};
constexpr Name kFaceNames[] = {{1, "LEN"}, {2, "IDC"}, {3, "IMT"}, {4, "SRC"}, {5, "PHD"},
                               {6, "HLL"}, {7, "VLL"}, {8, "SLC"}, {9, "HPS"}, {10, "VPS"},
                               {11, "CGA"}, {12, "CSP"}, {999, "DATA"}};
constexpr Name kPalmNames[] = {{1, "LEN"}, {2, "IDC"}, {3, "IMP"}, {4, "SRC"}, {5, "DAT"},
                               {6, "HLL"}, {7, "VLL"}, {8, "SLC"}, {9, "HPS"}, {10, "VPS"},
                               {11, "CGA"}, {12, "BPX"}, {13, "PLP"}, {999, "DATA"}};
// Used by field_name for every type it does not list, so only these three tags get a name there.
constexpr Name kTaggedNames[] = {{1, "LEN"}, {2, "IDC"}, {999, "DATA"}};

// Returns an empty string, not null, for a tag the table lacks, so callers can test the first
// character directly.
template <size_t N>
const char* lookup(const Name (&names)[N], int32_t tag) {
  for (const Name& n : names)
    if (n.tag == tag) return n.name;
  return "";
}

}  // namespace

// Types 3 to 6 share one layout; any type outside 3 to 8 gets an empty span, which makes
// binary_header_size and data_tag both return 0.
std::span<const BinaryItem> binary_layout(int32_t type) {
  switch (type) {
    case 3: case 4: case 5: case 6: return kFingerLayout;
    case 7: return kUserLayout;
    case 8: return kSignatureLayout;
    default: return {};
  }
}

// The data item adds nothing because its bytes is 0, so the sum covers only the fixed header.
int32_t binary_header_size(int32_t type) {
  int32_t size = 0;
  for (const BinaryItem& item : binary_layout(type)) size += item.bytes * item.count;
  return size;
}

bool is_binary_type(int32_t type) { return type >= 3 && type <= 8; }

// The data item is always the last entry of a layout, so this gives 9 for Types 3 to 6, 3 for Type
// 7 and 8 for Type 8.
int32_t data_tag(int32_t type) {
  const auto layout = binary_layout(type);
  return layout.empty() ? 0 : layout.back().tag;
}

const char* field_name(int32_t type, int32_t tag) {
  switch (type) {
    case 1: return lookup(kType1Names, tag);
    case 3: case 4: case 5: case 6: return lookup(kFingerNames, tag);
    case 7: return lookup(kUserNames, tag);
    case 8: return lookup(kSignatureNames, tag);
    case 10: return lookup(kFaceNames, tag);
    case 13: case 14: return lookup(kImageNames, tag);
    case 15: return lookup(kPalmNames, tag);
    default: return lookup(kTaggedNames, tag);
  }
}

// The tag is zero-padded to three digits, so type 14 and tag 9 give "14.009"; 32 bytes hold any
// two int32 values.
std::string field_label(int32_t type, int32_t tag) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d.%03d", type, tag);
  return buf;
}

std::string record_label(size_t index, int32_t type) {
  return std::string("record ") + std::to_string(index) + " (Type-" + std::to_string(type) + ")";
}

std::string Finding::text() const {
  std::string out;
  if (record >= 0) out = record_label(static_cast<size_t>(record), type);
  else out = "file";
  if (tag > 0) {
    out += " field " + field_label(type, tag);
    const char* name = field_name(type, tag);
    if (*name) out += std::string(" ") + name;
  }
  return out + ": " + message;
}

const Field* Record::find(int32_t tag) const {
  for (const Field& f : fields)
    if (f.tag == tag) return &f;
  return nullptr;
}

// Writable twin of the const find, used by set; with duplicate tags only the first is ever found.
Field* Record::find(int32_t tag) {
  for (Field& f : fields)
    if (f.tag == tag) return &f;
  return nullptr;
}

// The view points into the field's string, so it stays valid only until that field changes or the
// fields vector is altered.
std::optional<std::string_view> Record::value(int32_t tag) const {
  const Field* f = find(tag);
  if (!f) return std::nullopt;
  return std::string_view(f->value);
}

// A tag already present is overwritten in place; a new one goes before the first field with a
// larger tag, so fields 1, 2, 5 plus set(3) become 1, 2, 3, 5.
void Record::set(int32_t tag, std::string value) {
  if (Field* f = find(tag)) {
    f->value = std::move(value);
    return;
  }
  auto at = fields.begin();
  while (at != fields.end() && at->tag < tag) ++at;
  fields.insert(at, Field{tag, std::move(value)});
}

// Empty parts are kept: "a,,b" split on ',' gives "a", "", "b", and an empty input gives one empty
// part. The views point into value.
std::vector<std::string_view> split(std::string_view value, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = value.find(separator, start);
    if (at == std::string_view::npos) {
      parts.push_back(value.substr(start));
      return parts;
    }
    parts.push_back(value.substr(start, at - start));
    start = at + 1;
  }
}

// At most 18 digits keeps v below 10^18, well inside int64, so the accumulation cannot overflow;
// signs, spaces and empty text are refused.
std::optional<int64_t> parse_uint(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// The first pass admits only digits and dots, so from_chars never sees a sign or exponent;
// requiring it to consume everything rejects text like "1.2.3".
std::optional<double> parse_decimal(std::string_view text) {
  if (text.empty() || text.size() > 32) return std::nullopt;
  for (char c : text)
    if ((c < '0' || c > '9') && c != '.') return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

}  // namespace rp::nist

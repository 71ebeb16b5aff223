// Validation: what a receiving system would refuse, each finding naming its record and field.
#include <algorithm>
#include <initializer_list>
#include <set>

#include "nist/images.h"
#include "nist/validate.h"

namespace rp::nist {
namespace {

// Checks one transaction and appends findings to the caller's vector. index_ is the record that
// add() attributes the next finding to, and run() sets it before each record's checks.
class Checker {
 public:
  Checker(const Transaction& t, std::vector<Finding>& out, int64_t max_pixels)
      : t_(t), out_(out), max_pixels_(max_pixels) {}

  void run() {
    // An empty transaction yields no findings at all, not even for a missing Type-1.
    if (t_.records.empty()) return;
    check_content_list();
    for (size_t i = 0; i < t_.records.size(); ++i) {
      index_ = i;
      const Record& r = t_.records[i];
      switch (r.type) {
        case 1: check_type1(r); break;
        case 2: require(r, {1, 2}); break;
        case 3: case 4: case 5: case 6: check_binary_finger(r); break;
        case 8: check_signature(r); break;
        case 10: check_tagged_image(r, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 999}); break;
        case 13: case 14: case 15: check_tagged_image(r, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 999}); break;
        // Type-7, Type-9 and any other type not listed only need fields 1 and 2.
        default: require(r, {1, 2}); break;
      }
      // Field 2 is IDC here; for Type-1 it is VER, which check_type1 tests. A missing IDC is left
      // to require().
      if (r.type != 1 && !r.binary && r.value(2) && !parse_uint(*r.value(2))) add(r, 2, "not a number");
      if (has_image(r)) check_image(r);
    }
  }

 private:
  void add(const Record& r, int32_t tag, std::string message) {
    out_.push_back(Finding{static_cast<int64_t>(index_), r.type, tag, std::move(message)});
  }

  void require(const Record& r, std::initializer_list<int32_t> tags) {
    for (int32_t tag : tags)
      if (!r.find(tag)) add(r, tag, "mandatory field missing");
  }

  // An absent field gives no finding here, because require() reports absence. Out-of-range values
  // are quoted, cut to 40 characters.
  bool numeric(const Record& r, int32_t tag, int64_t low, int64_t high) {
    const auto v = r.value(tag);
    if (!v) return false;
    const auto n = parse_uint(*v);
    if (!n || *n < low || *n > high) {
      add(r, tag, std::string("\"") + std::string(v->substr(0, 40)) + "\" is not a number from " + std::to_string(low) + " to " +
                      std::to_string(high));
      return false;
    }
    return true;
  }

  void date(const Record& r, int32_t tag) {
    const auto v = r.value(tag);
    if (!v) return;
    // Only exactly 8 digits are parsed. The value splits as YYYY, MM, DD, and day 29 of month 2
    // passes only when the year is a leap year.
    const auto n = v->size() == 8 ? parse_uint(*v) : std::nullopt;
    bool ok = false;
    if (n) {
      const int64_t year = *n / 10000, month = *n / 100 % 100, day = *n % 100;
      static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
      const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
      ok = year >= 1900 && month >= 1 && month <= 12 && day >= 1 &&
           day <= (month == 2 && !leap ? 28 : kDays[month - 1]);
    }
    if (!ok) add(r, tag, std::string("\"") + std::string(v->substr(0, 40)) + "\" is not a date YYYYMMDD");
  }

  // Compares subfield i with record i for as many as both have. Type and missing-IDC findings go
  // to record 0, field 1.003, while an IDC disagreement goes to the record itself.
  void check_content_list() {
    const Record& type1 = t_.records[0];
    const auto cnt = type1.value(3);
    if (!cnt) return;
    const auto subfields = split(*cnt, kRS);
    for (size_t i = 1; i < subfields.size() && i < t_.records.size(); ++i) {
      const auto items = split(subfields[i], kUS);
      const Record& r = t_.records[i];
      // A type item that is not a number gives nullopt, which never equals r.type, so it is
      // reported as a mismatch too.
      if (parse_uint(items[0]) != r.type) {
        index_ = 0;
        add(type1, 3, std::string("subfield ") + std::to_string(i + 1) + " names Type-" + std::string(items[0]) + ", record " +
                          std::to_string(i) + " is Type-" + std::to_string(r.type));
      }
      // -1 stands for an item or IDC that is absent or not a number.
      const int64_t listed = items.size() > 1 ? parse_uint(items[1]).value_or(-1) : -1;
      const int64_t own = r.value(2) ? parse_uint(*r.value(2)).value_or(-1) : -1;
      if (listed < 0) {
        index_ = 0;
        add(type1, 3, std::string("subfield ") + std::to_string(i + 1) + " has no IDC");
      } else if (own >= 0 && own != listed) {
        index_ = i;
        add(r, 2, std::string("IDC ") + std::to_string(own) + " but the content list gives " + std::to_string(listed));
      }
    }
  }

  void check_type1(const Record& r) {
    require(r, {1, 2, 3, 4, 5, 7, 8, 9, 11, 12});
    if (const auto ver = r.value(2)) {
      static const std::set<std::string_view> kVersions{"0200", "0201", "0300", "0400", "0500", "0501", "0502"};
      if (!kVersions.count(*ver)) add(r, 2, std::string("\"") + std::string(ver->substr(0, 40)) + "\" is not a version");
    }
    date(r, 5);
    // NSR and NTR accept a fraction, such as "19.69".
    for (int32_t tag : {11, 12}) {
      const auto v = r.value(tag);
      if (v && !parse_decimal(*v)) add(r, tag, std::string("\"") + std::string(v->substr(0, 40)) + "\" is not pixels per millimetre");
    }
    // These fields may not be present but empty.
    for (int32_t tag : {4, 7, 8, 9})
      if (const auto v = r.value(tag); v && v->empty()) add(r, tag, "empty");
  }

  void check_binary_finger(const Record& r) {
    numeric(r, 3, 0, 29);  // IMP
    if (const auto fgp = r.value(4)) {
      const auto parts = split(*fgp, kRS);
      const auto first = parse_uint(parts[0]);
      // The first finger position must be 0 to 20. The other five may also be 255.
      if (!first || *first > 20) add(r, 4, "the first finger position is not 0 to 20");
      for (size_t k = 1; k < parts.size(); ++k) {
        const auto p = parse_uint(parts[k]);
        if (!p || (*p > 20 && *p != 255)) add(r, 4, std::string("finger position ") + std::string(parts[k]) + " is not 0 to 20 or 255");
      }
    }
    numeric(r, 5, 0, 1);
    numeric(r, 6, 1, 65535);
    numeric(r, 7, 1, 65535);
    // GCA allows 0 to 6 for Types 3 and 4, and only 0 or 1 for Types 5 and 6.
    numeric(r, 8, 0, r.type == 4 || r.type == 3 ? 6 : 1);
    check_binary_resolution(r);
  }

  void check_signature(const Record& r) {
    numeric(r, 3, 0, 1);  // SIG
    numeric(r, 4, 0, 2);  // SRT
    numeric(r, 5, 0, 1);
    // An absent SRT also differs from "2", so HLL and VLL are checked then.
    if (r.value(4) != "2") {
      numeric(r, 6, 1, 65535);
      numeric(r, 7, 1, 65535);
    }
    check_binary_resolution(r);
  }

  void check_binary_resolution(const Record& r) {
    // ISR "1" points to 1.012. Any other value, or none, points to 1.011, and the finding lands on
    // ISR.
    const int32_t tag = r.value(5) == "1" ? 12 : 11;
    const auto v = t_.records[0].value(tag);
    const auto ppmm = v ? parse_decimal(*v) : std::nullopt;
    if (!ppmm || *ppmm <= 0)
      add(r, 5, "the resolution it points to (" + field_label(1, tag) + ") is not set");
  }

  void check_tagged_image(const Record& r, std::initializer_list<int32_t> tags) {
    require(r, tags);
    date(r, 5);
    numeric(r, 6, 1, 99999);
    numeric(r, 7, 1, 99999);
    numeric(r, 8, 0, 2);
    numeric(r, 9, 1, 99999);
    numeric(r, 10, 1, 99999);
    if (const auto cga = r.value(11)) {
      static const std::set<std::string_view> kCodes{"NONE", "WSQ20", "JPEGB", "JPEGL", "JP2", "JP2L", "PNG"};
      if (!kCodes.count(*cga)) add(r, 11, std::string("\"") + std::string(cga->substr(0, 40)) + "\" is not a compression code");
    }
    // BPX (12) is checked for Types 13 to 15 but not for Type-10.
    if (r.type != 10) numeric(r, 12, 8, 16);
  }

  void check_image(const Record& r) {
    ExtractedImage image;
    std::string error;
    if (!extract_image(t_, index_, image, error, max_pixels_)) {
      // extract_image's error is a whole Finding text. The prefix length is measured by formatting
      // an empty-message Finding with the same record, type and tag, and cutting it off keeps
      // add() from prefixing it twice.
      const size_t prefix = Finding{static_cast<int64_t>(index_), r.type, image.error_tag, ""}.text().size();
      add(r, image.error_tag, error.size() > prefix ? error.substr(prefix) : error);
      return;
    }
    const int64_t hll = r.value(6) ? parse_uint(*r.value(6)).value_or(-1) : -1;
    const int64_t vll = r.value(7) ? parse_uint(*r.value(7)).value_or(-1) : -1;
    // The sizes are compared only when HLL and VLL are both numbers. The finding goes on the image
    // data field: 999, or the binary type's data tag.
    if (hll >= 0 && vll >= 0 && (hll != image.width || vll != image.height))
      add(r, r.binary ? data_tag(r.type) : 999,
          std::string("the ") + image.compression + " image is " + std::to_string(image.width) + " x " +
              std::to_string(image.height) + ", HLL x VLL say " + std::to_string(hll) + " x " + std::to_string(vll));
  }

  const Transaction& t_;
  std::vector<Finding>& out_;
  int64_t max_pixels_;
  size_t index_ = 0;
};

}  // namespace

// Findings are appended, so the caller's earlier entries stay.
void validate_transaction(const Transaction& transaction, std::vector<Finding>& findings, int64_t max_pixels) {
  Checker(transaction, findings, max_pixels).run();
}

}  // namespace rp::nist

// Writing a transaction in the strict form: every tag with three-digit field numbers, LEN
// first, the image field .999 last, the content list and every length computed here.
#include <algorithm>
#include <cstdio>

#include "nist/binary_layout.h"
#include "nist/transaction.h"

namespace rp::nist {
namespace {

// Serializes a Transaction into bytes. write_transaction runs a Writer, which first checks the
// record list and builds the Type-1 content list from each later record's type and IDC. It then
// writes Type-1 and every later record, in order, into the shared output buffer. Tagged records
// become labelled fields separated by GS, with the image field moved last and a LEN that counts
// its own digits. Binary records become big-endian fixed-width numbers laid out by binary_layout,
// followed by the data field's bytes. Any refusal stores a Finding's text in the error string, and
// write_transaction then clears the output.
std::string tag_text(int32_t type, int32_t tag) { return field_label(type, tag) + ":"; }

// Left-pads an IDC with zeros to at least two characters: "7" becomes "07", while "123" is kept as
// it is.
std::string two_digits(std::string_view idc) {
  std::string s(idc);
  if (s.size() < 2) s.insert(0, 2 - s.size(), '0');
  return s;
}

class Writer {
 public:
  Writer(std::vector<uint8_t>& out, std::string& error) : out_(out), error_(error) {}

  bool write(const Transaction& t) {
    // Record 0 must be a tagged Type-1 record, because it carries the content list built below.
    if (t.records.empty() || t.records[0].type != 1 || t.records[0].binary)
      return fail(-1, 0, 0, "a transaction starts with a Type-1 record");
    // kMaxRecords bounds only the records after Type-1, which are the ones the content list
    // counts.
    if (t.records.size() - 1 > kMaxRecords)
      return fail(-1, 0, 0, std::string("more than ") + std::to_string(kMaxRecords) + " records");
    // A copy, so that field 3 can be set without touching the caller's transaction.
    Record type1 = t.records[0];
    // The list starts with "1", US and the count of later records. For Type-1 plus two records
    // this is "1" US "2", and each record then appends RS, its type, US and its IDC.
    std::string cnt = std::string("1") + std::string(1, kUS) + std::to_string(t.records.size() - 1);
    for (size_t i = 1; i < t.records.size(); ++i) {
      const Record& r = t.records[i];
      if (r.type < 2 || r.type > 999) return fail(static_cast<int64_t>(i), r.type, 0, "not a record type");
      if (r.binary != is_binary_type(r.type))
        return fail(static_cast<int64_t>(i), r.type, 0, "Types 3 to 8 are binary records, the others tagged");
      // The content list repeats each record's IDC: it must be a number, or the list written
      // would not read back.
      const std::string_view idc = r.value(2).value_or("0");
      // At most 9 digits: "0012" passes and is listed as "0012", while an empty value, "12a" or
      // ten digits are refused.
      if (idc.empty() || idc.size() > 9 || idc.find_first_not_of("0123456789") != std::string_view::npos)
        return fail(static_cast<int64_t>(i), r.type, 2, "the IDC is not a number of at most 9 digits");
      // A record without field 2 is listed with IDC "00", from the "0" default passed through
      // two_digits.
      cnt += kRS + std::to_string(r.type) + kUS + two_digits(idc);
    }
    // Field 3 of the copy gets the list built here, so the count written comes from this pass and
    // not from the input.
    type1.set(3, std::move(cnt));
    // Earlier contents of out are dropped only once every record has passed the checks above; a
    // later failure still leaves partial bytes, which write_transaction clears.
    out_.clear();
    if (!write_tagged(0, type1)) return false;
    for (size_t i = 1; i < t.records.size(); ++i) {
      const Record& r = t.records[i];
      if (!(r.binary ? write_binary(i, r) : write_tagged(i, r))) return false;
    }
    return true;
  }

 private:
  // Stores the finding's text in the caller's error string and returns false, so checks can end
  // with return fail(...).
  bool fail(int64_t record, int32_t type, int32_t tag, const std::string& message) {
    error_ = Finding{record, type, tag, message}.text();
    return false;
  }

  bool write_tagged(size_t index, const Record& r) {
    const auto i = static_cast<int64_t>(index);
    std::string body;  // every field after LEN, each preceded by GS
    const Field* image = nullptr;
    for (const Field& f : r.fields) {
      if (f.tag < 1 || f.tag > 999999999) return fail(i, r.type, f.tag, "field number out of range");
      // Any LEN in the input is skipped, because it is recomputed below.
      if (f.tag == 1) continue;
      // The image field is held back and appended last, wherever it stood in the input.
      if (f.tag == 999) {
        if (image) return fail(i, r.type, f.tag, "the image field can appear only once");
        image = &f;
        continue;
      }
      // GS separates fields and FS ends the record, so either one inside a value would cut the
      // record on reading. The image field is exempt from this check.
      if (f.value.find_first_of(std::string{kGS, kFS}) != std::string::npos)
        return fail(i, r.type, f.tag, "a text value may not hold GS or FS");
      body += kGS + tag_text(r.type, f.tag) + f.value;
    }
    if (image) body += kGS + tag_text(r.type, 999) + image->value;
    body += kFS;
    const std::string head = tag_text(r.type, 1);
    // LEN counts its own digits: grow the digit count until it holds.
    size_t digits = 1;
    size_t length = 0;
    for (;;) {
      // Worked example: if head plus body is 96 bytes, one digit gives 97, which has two digits,
      // so it fails; two digits give 98, which matches, so LEN is 98.
      length = head.size() + digits + body.size();
      if (std::to_string(length).size() == digits) break;
      ++digits;
    }
    // The limit is checked against the whole record, LEN text included.
    if (length > kMaxTransactionBytes) return fail(i, r.type, 1, "the record is longer than 2^30 bytes");
    const std::string first = head + std::to_string(length);
    out_.insert(out_.end(), first.begin(), first.end());
    out_.insert(out_.end(), body.begin(), body.end());
    return true;
  }

  bool write_binary(size_t index, const Record& r) {
    const auto i = static_cast<int64_t>(index);
    // The loop below writes header numbers item by item and stops at the first item of zero width;
    // the layout's last item names the data field.
    const auto layout = binary_layout(r.type);
    const Field* data = r.find(layout.back().tag);
    const size_t data_size = data ? data->value.size() : 0;
    // LEN covers the fixed header plus the data bytes; a record without a data field gets just the
    // header.
    const size_t length = static_cast<size_t>(binary_header_size(r.type)) + data_size;
    // The length must fit in 32 bits, because it is narrowed to uint32_t below, and also stay
    // within the transaction limit.
    if (length > 0xFFFFFFFFu || length > kMaxTransactionBytes)
      return fail(i, r.type, 1, "the record is longer than 2^30 bytes");
    for (const BinaryItem& item : layout) {
      if (item.bytes == 0) break;
      std::vector<uint32_t> numbers;
      if (item.tag == 1) {
        // LEN is always the computed length, never the record's own field 1.
        numbers.push_back(static_cast<uint32_t>(length));
      } else {
        const auto value = r.value(item.tag);
        // A field may hold several numbers separated by RS, up to item.count of them; a missing
        // field gives none.
        const auto parts = value ? split(*value, kRS) : std::vector<std::string_view>{};
        if (static_cast<int32_t>(parts.size()) > item.count)
          return fail(i, r.type, item.tag, std::string("holds more than ") + std::to_string(item.count) + " numbers");
        // Each number must fit in item.bytes bytes: for a 1-byte item the limit is 256, so 255
        // passes and 256 is refused.
        const uint64_t limit = uint64_t{1} << (8 * item.bytes);
        for (int32_t k = 0; k < item.count; ++k) {
          // Missing finger positions are 255 (unused); a missing number is 0.
          if (k >= static_cast<int32_t>(parts.size())) {
            // With a count of 6 and the value "2", the numbers are 2 then five 255s; with no value
            // at all, they are 0 then five 255s.
            numbers.push_back(k > 0 ? 255 : 0);
            continue;
          }
          const auto v = parse_uint(parts[static_cast<size_t>(k)]);
          if (!v || static_cast<uint64_t>(*v) >= limit)
            return fail(i, r.type, item.tag,
                        std::string("\"") + std::string(parts[static_cast<size_t>(k)]) + "\" is not a number below " +
                            std::to_string(limit));
          numbers.push_back(static_cast<uint32_t>(*v));
        }
      }
      // Numbers go out big-endian, in item.bytes bytes each: 300 in a 2-byte item gives 0x01 0x2C.
      for (uint32_t v : numbers)
        for (int32_t b = item.bytes - 1; b >= 0; --b) out_.push_back(static_cast<uint8_t>(v >> (8 * b)));
    }
    // The data bytes follow the header unchanged.
    if (data) out_.insert(out_.end(), data->value.begin(), data->value.end());
    return true;
  }

  std::vector<uint8_t>& out_;
  std::string& error_;
};

}  // namespace

// Returns true with out holding the whole transaction; on failure error holds the reason.
bool write_transaction(const Transaction& transaction, std::vector<uint8_t>& out, std::string& error) {
  Writer writer(out, error);
  if (writer.write(transaction)) return true;
  // Writer may have appended earlier records before failing, so the buffer is cleared and callers
  // never see a partial transaction.
  out.clear();
  return false;
}

}  // namespace rp::nist

// Reading a transaction: the Type-1 record, then each record its content list names, every
// length checked against the bytes before it is used.
//
// Lenient where real files differ from the standard and the meaning stays clear: field
// numbers of any width ("1.01:" as well as "1.001:"), a record whose tag type differs from
// the content list (the record's own type wins), a record whose last byte is not FS, a
// content-list count that disagrees with its list (the list wins), bytes after the last
// record. Each of these is kept as a note. A length that runs past the file, a record that is
// not a sequence of tagged fields, or a content list that cannot be walked stops the read.
#include <cstring>
#include <unordered_set>

#include "nist/binary_layout.h"
#include "nist/transaction.h"

namespace rp::nist {
namespace {

// One parsed tag: the type and field numbers as read, and `value`, an absolute offset into the
// data (not relative to `at`) where the field's value begins.
struct Tag {
  int32_t type = 0;
  int32_t field = 0;
  size_t value = 0;  // offset of the value, just past the colon
};

// "T.NNN:" at data[at], within [at, end): at most 3 digits of type and 9 of field.
std::optional<Tag> read_tag(const uint8_t* data, size_t at, size_t end) {
  Tag tag;
  size_t p = at;
  // Reads at most max_digits digits from p and moves p past them. It is true only when at least
  // one digit was read. With 9 digits the largest field is 999999999, which still fits int32_t.
  auto number = [&](size_t max_digits, int32_t& out) {
    size_t digits = 0;
    int64_t v = 0;
    while (p < end && data[p] >= '0' && data[p] <= '9' && digits < max_digits) {
      v = v * 10 + (data[p] - '0');
      ++p;
      ++digits;
    }
    out = static_cast<int32_t>(v);
    return digits > 0;
  };
  // A type of four digits fails here: the fourth digit is not '.'. For "1.01:" at offset 0, the
  // type is 1 and the field is 1, and the value starts at offset 5.
  if (!number(3, tag.type) || p >= end || data[p] != '.') return std::nullopt;
  ++p;
  if (!number(9, tag.field) || p >= end || data[p] != ':') return std::nullopt;
  tag.value = p + 1;
  return tag;
}

// Walks the bytes with a single cursor, pos_. Each read_ method starts a record at pos_ and, on
// success, moves pos_ to that record's end. Notes and the error go into the caller's objects, and
// fail() returns false so that a caller can simply return its result.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size, std::vector<Finding>& notes, std::string& error)
      : data_(data), size_(size), notes_(notes), error_(error) {}

  // Type-1 has to be read before anything else, because its content list decides how many records
  // follow and whether each is read as binary or tagged.
  bool read(Transaction& out) {
    if (size_ > kMaxTransactionBytes) return fail(-1, 0, 0, "larger than 2^30 bytes");
    Record first;
    if (!read_tagged(0, 1, first)) return false;
    out.records.push_back(std::move(first));
    const Record& type1 = out.records[0];
    const auto cnt = type1.value(3);
    if (!cnt) return fail(0, 1, 3, "missing: the content list names the records that follow");
    const auto subfields = split(*cnt, kRS);
    if (subfields.size() - 1 > kMaxRecords)
      return fail(0, 1, 3, std::string("lists more than ") + std::to_string(kMaxRecords) + " records");
    const auto head = split(subfields[0], kUS);
    // A malformed head such as "1" alone, or a head whose count is not a number, only gives a
    // note, since the subfields after it are what the loop follows.
    const auto count = head.size() >= 2 ? parse_uint(head[1]) : std::nullopt;
    if (head.size() != 2 || head[0] != "1" || !count)
      note(0, 1, 3, "the first subfield is not \"1\", US, the count of the other records");
    else if (*count != static_cast<int64_t>(subfields.size() - 1))
      note(0, 1, 3, std::string("says ") + std::to_string(*count) + " records but lists " +
                        std::to_string(subfields.size() - 1));
    // Subfield i describes record i, and its first item is that record's type. Type 1 cannot
    // appear again because types start at 2.
    for (size_t i = 1; i < subfields.size(); ++i) {
      const auto items = split(subfields[i], kUS);
      const auto type = parse_uint(items[0]);
      if (!type || *type < 2 || *type > 999)
        return fail(0, 1, 3, std::string("subfield ") + std::to_string(i + 1) + ": \"" + std::string(items[0]) +
                                 "\" is not a record type");
      const int32_t t = static_cast<int32_t>(*type);
      // The message counts Type-1 among the records read. For example, with three subfields and
      // data ending after the first listed record, i is 2.
      if (pos_ >= size_)
        return fail(static_cast<int64_t>(i), t, 0,
                    std::string("missing: the file ends after ") + std::to_string(i) + " records, the content list names " +
                        std::to_string(subfields.size()));
      Record record;
      // The listed type alone chooses binary or tagged reading, since a binary record has no tag
      // that could say its type.
      if (is_binary_type(t) ? !read_binary(i, t, record) : !read_tagged(i, t, record)) return false;
      out.records.push_back(std::move(record));
    }
    if (pos_ < size_)
      note(-1, 0, 0, std::to_string(size_ - pos_) + " bytes after the last record the content list names");
    return true;
  }

 private:
  // Record -1 and tag 0 mean the file as a whole; Finding::text() puts the record and field in
  // front of the message.
  bool fail(int64_t record, int32_t type, int32_t tag, const std::string& message) {
    error_ = Finding{record, type, tag, message}.text();
    return false;
  }
  void note(int64_t record, int32_t type, int32_t tag, std::string message) {
    notes_.push_back(Finding{record, type, tag, std::move(message)});
  }

  // LEN of a record at pos_: checked against the bytes left.
  bool check_length(size_t index, int32_t type, int64_t length, size_t minimum) {
    // `minimum` is the number of bytes of the record already consumed to find LEN, so a LEN
    // smaller than them cannot be the record's length. pos_ never passes size_, so size_ - pos_
    // does not wrap.
    if (length < static_cast<int64_t>(minimum))
      return fail(static_cast<int64_t>(index), type, 1,
                  std::to_string(length) + " is shorter than the record's first " + std::to_string(minimum) +
                      " bytes");
    if (static_cast<uint64_t>(length) > size_ - pos_)
      return fail(static_cast<int64_t>(index), type, 1,
                  std::to_string(length) + " runs past the end of the file (" + std::to_string(size_ - pos_) +
                      " bytes left)");
    return true;
  }

  bool read_tagged(size_t index, int32_t listed_type, Record& record) {
    const auto i = static_cast<int64_t>(index);
    const auto first = read_tag(data_, pos_, size_);
    // The first tag must be field 1, the record's LEN. For Type-1 a missing tag means the data is
    // not a transaction at all.
    if (!first || first->field != 1) {
      if (index == 0) return fail(-1, 0, 0, "not a transaction: it does not start with a 1.001 tag");
      return fail(i, listed_type, 1, "the record does not start with its " + field_label(listed_type, 1) + " tag");
    }
    int32_t type = first->type;
    if (index == 0 && type != 1) return fail(-1, 0, 0, "not a transaction: it does not start with a 1.001 tag");
    if (type != listed_type) {
      note(i, type, 0, std::string("the content list gives Type-") + std::to_string(listed_type) + "; the record's tags say Type-" +
                           std::to_string(type));
      // A tag claiming a binary type or type 0 is not believed, and the listed type stays. Any
      // other tag type replaces the listed one.
      if (is_binary_type(type) || type < 1) type = listed_type;
    }
    size_t p = first->value;
    while (p < size_ && p - first->value < 20 && data_[p] >= '0' && data_[p] <= '9') ++p;
    if (p >= size_ || (data_[p] != kGS && data_[p] != kFS))
      return fail(i, type, 1, "not a record length followed by a separator");
    const auto length = parse_uint(std::string_view(reinterpret_cast<const char*>(data_) + first->value,
                                                    p - first->value));
    if (!length) return fail(i, type, 1, "not a record length");
    // The minimum is the tag, the digits and the separator. "10.001:123" followed by GS gives 11.
    if (!check_length(index, type, *length, p + 1 - pos_)) return false;
    const size_t end = pos_ + static_cast<size_t>(*length);
    size_t body_end = end;
    // end - 1 is inside the record because LEN is at least the minimum. The final FS is left out
    // of the body. Without it, the whole length is body and a note is kept.
    if (data_[end - 1] == kFS) --body_end;
    else note(i, type, 0, "the record's last byte is not FS");

    record.type = type;
    record.binary = false;
    record.offset = pos_;
    record.length = static_cast<size_t>(*length);
    // Each kind of irregularity is noted only once per record, however often it recurs.
    bool noted_type = false, noted_fs = false, noted_twice = false;
    std::unordered_set<int32_t> seen;  // a record may hold a great many fields
    size_t cur = pos_;
    // Parsing starts again at the record's first byte, so LEN itself becomes the first field.
    while (cur < body_end) {
      const auto tag = read_tag(data_, cur, body_end);
      if (!tag) {
        // The failure names the last field read, or 0 when none was read.
        const int32_t after = record.fields.empty() ? 0 : record.fields.back().tag;
        return fail(i, type, after, std::string("no field tag follows it (offset ") + std::to_string(cur - pos_) +
                                        " in the record)");
      }
      if (tag->type != type && !noted_type) {
        note(i, type, tag->field, std::string("tagged as Type-") + std::to_string(tag->type));
        noted_type = true;
      }
      // Both copies stay in record.fields; only the note says which one counts.
      if (!seen.insert(tag->field).second && !noted_twice) {
        note(i, type, tag->field, "appears more than once; the first is used");
        noted_twice = true;
      }
      size_t value_end;
      // Field 999 takes the rest of the body, so any field written after it becomes part of its
      // bytes.
      if (tag->field == 999) {
        value_end = body_end;  // binary image data: by length, never by separators
        cur = body_end;
      } else {
        value_end = tag->value;
        while (value_end < body_end && data_[value_end] != kGS && data_[value_end] != kFS) ++value_end;
        // The value stops at this FS and reading goes on after it, up to the length LEN gives.
        if (value_end < body_end && data_[value_end] == kFS && !noted_fs) {
          note(i, type, tag->field, "ends with FS before the record's length is reached");
          noted_fs = true;
        }
        cur = value_end < body_end ? value_end + 1 : body_end;
      }
      record.fields.push_back(Field{tag->field, std::string(reinterpret_cast<const char*>(data_) + tag->value,
                                                            value_end - tag->value)});
    }
    // pos_ moves by LEN, not by where the parse stopped, so the next record starts exactly LEN
    // bytes on.
    pos_ = end;
    return true;
  }

  bool read_binary(size_t index, int32_t type, Record& record) {
    const auto i = static_cast<int64_t>(index);
    const size_t header = static_cast<size_t>(binary_header_size(type));
    if (size_ - pos_ < 4)
      return fail(i, type, 1, "the file ends inside the 4-byte record length");
    const uint8_t* p = data_ + pos_;
    // Big-endian 4-byte LEN: bytes 00 00 01 2C give 300.
    const int64_t length = int64_t{p[0]} << 24 | int64_t{p[1]} << 16 | int64_t{p[2]} << 8 | p[3];
    // Requiring at least binary_header_size bytes keeps the fixed header items inside the record
    // that check_length already bounded by the file.
    if (!check_length(index, type, length, header)) return false;
    record.type = type;
    record.binary = true;
    record.offset = pos_;
    record.length = static_cast<size_t>(length);
    size_t at = pos_;
    // `at` starts at pos_, so the first item read is LEN again. An item of 0 bytes takes
    // everything from `at` to the record's end. Other items are `count` big-endian numbers of
    // `bytes` bytes each, joined by RS; six 1-byte finger positions become "1 RS 255 RS ...".
    for (const BinaryItem& item : binary_layout(type)) {
      std::string value;
      if (item.bytes == 0) {
        value.assign(reinterpret_cast<const char*>(data_) + at, pos_ + record.length - at);
      } else {
        for (int32_t k = 0; k < item.count; ++k) {
          uint32_t v = 0;
          for (int32_t b = 0; b < item.bytes; ++b) v = v << 8 | data_[at++];
          if (k) value += kRS;
          value += std::to_string(v);
        }
      }
      record.fields.push_back(Field{item.tag, std::move(value)});
    }
    // The next record starts LEN bytes on, whatever the layout consumed.
    pos_ += record.length;
    return true;
  }

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  std::vector<Finding>& notes_;
  std::string& error_;
};

}  // namespace

bool read_transaction(const uint8_t* data, size_t size, Transaction& out, std::vector<Finding>& notes,
                      std::string& error) {
  out.records.clear();
  // Null data is read as an empty file over a one-byte static, so the Reader never dereferences
  // null. It then fails at the first tag with "not a transaction".
  if (!data) size = 0;
  static const uint8_t kNone = 0;
  Reader reader(data ? data : &kNone, size, notes, error);
  if (reader.read(out)) return true;
  // On failure no partial records are left in `out`; notes already added stay in `notes`.
  out.records.clear();
  return false;
}

}  // namespace rp::nist

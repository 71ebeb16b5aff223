// ANSI/NIST-ITL transactions in the traditional binary encoding: the records of a file held in
// memory, read from bytes and written back to bytes.
//
// A transaction is a Type-1 record followed by the records its content list (1.003 CNT) names.
// Tagged records (Types 1, 2, 9, 10, 13 to 99) are fields "T.NNN:value" separated by GS and
// ended by FS; a value splits into subfields on RS and into information items on US. The image
// field .999 is binary and runs to the record's last byte (its FS): it is taken by the record's
// length, never by looking for separators. Binary records (Types 3 to 8) have a fixed header of
// big-endian numbers followed by the image data.
//
// Binary records are held as fields too, numbered as the header items are (Type-4: 1 LEN,
// 2 IDC, 3 IMP, 4 FGP, 5 ISR, 6 HLL, 7 VLL, 8 GCA, 9 DATA; Type-8: 1 LEN, 2 IDC, 3 SIG, 4 SRT,
// 5 ISR, 6 HLL, 7 VLL, 8 DATA; Type-7: 1 LEN, 2 IDC, 3 DATA): every number as decimal text, the
// six finger positions as six numbers separated by RS, the data as its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rp::nist {

inline constexpr char kFS = 0x1C;  // ends a record
inline constexpr char kGS = 0x1D;  // ends a field
inline constexpr char kRS = 0x1E;  // separates subfields
inline constexpr char kUS = 0x1F;  // separates information items

// Largest transaction read or written: 2^30 bytes.
inline constexpr size_t kMaxTransactionBytes = size_t{1} << 30;
// Most records a content list may name.
inline constexpr size_t kMaxRecords = 100000;

struct Field {
  int32_t tag = 0;    // field number (the NNN of T.NNN)
  std::string value;  // bytes between the colon and the separator (binary for .999)
};

struct Record {
  int32_t type = 0;
  bool binary = false;      // a fixed binary header (Types 3 to 8)
  std::vector<Field> fields;  // in file order
  size_t offset = 0;        // where the record starts in the file it was read from
  size_t length = 0;        // bytes it occupies there

  const Field* find(int32_t tag) const;
  Field* find(int32_t tag);
  // Value of a field, or nullopt when the record has no such field.
  std::optional<std::string_view> value(int32_t tag) const;
  // Sets a field (replacing it, or adding it in tag order).
  void set(int32_t tag, std::string value);
};

struct Transaction {
  std::vector<Record> records;
};

// A record type with a fixed binary header.
bool is_binary_type(int32_t type);
// Field number of a binary record's image data (9 for Types 3 to 6, 8 for Type-8, 3 for
// Type-7), or 0 for tagged types; tagged records keep their image in 999.
int32_t data_tag(int32_t type);
// Short name of a field ("LEN", "HLL", "CGA"...), "" when it has none here.
const char* field_name(int32_t type, int32_t tag);
// "4.006" or "14.999".
std::string field_label(int32_t type, int32_t tag);
// "record 3 (Type-4)".
std::string record_label(size_t index, int32_t type);

// A finding of the reader or the validator: record index (-1: the file as a whole), field
// tag (0: the record as a whole) and what is wrong.
struct Finding {
  int64_t record = -1;
  int32_t type = 0;
  int32_t tag = 0;
  std::string message;
  // "record 3 (Type-4) field 4.006 HLL: message".
  std::string text() const;
};

// Reads a whole transaction. On success returns true and fills `out`; `notes` receives what
// the reader let pass (a lenient reading: a content-list count that disagrees with its list,
// a record whose last byte is not FS, bytes after the last record...). On failure returns
// false and `error` names the record and field that stopped it; nothing is ever read outside
// [data, data + size).
bool read_transaction(const uint8_t* data, size_t size, Transaction& out, std::vector<Finding>& notes,
                      std::string& error);

// Writes a transaction: every LEN and the Type-1 content list are computed from the records
// (their other fields are written as they are, tags as T.NNN with three digits at least, the
// binary header numbers in their fixed sizes). False with `error` when a record cannot be
// written (a binary header number out of its range, a tag out of range, a record too long).
bool write_transaction(const Transaction& transaction, std::vector<uint8_t>& out, std::string& error);

// Splits a value on a separator.
std::vector<std::string_view> split(std::string_view value, char separator);
// A whole decimal number (digits only, at most 18 of them), or nullopt.
std::optional<int64_t> parse_uint(std::string_view text);
// A decimal number with an optional fraction ("19.69"), or nullopt.
std::optional<double> parse_decimal(std::string_view text);

}  // namespace rp::nist

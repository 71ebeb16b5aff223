// Transaction files through the exports: handles kept in a registry (opaque numbers, never
// addresses, never reused), a thread's last failure reason, and nothing process-wide besides.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "api/flavour.h"
#include "nist/images.h"
#include "nist/transaction.h"
#include "nist/validate.h"
#include "ridgepak.h"

namespace {

using rp::nist::Finding;

// The state behind one open-transaction handle. `notes` holds what the reader reported. `findings`
// and `texts` stay empty until the first NIST_finding_count fills them, and after that they are
// never changed again. NIST_finding hands out `texts[i].c_str()`, so those pointers live as long
// as this object does.
struct OpenTransaction {
  rp::nist::Transaction transaction;
  std::vector<Finding> notes;  // the reader's
  // Guards the one-time filling of `findings` and `texts`. Threads that ask for the count at the
  // same moment wait for the first of them to finish, and afterwards all of them read without a
  // lock.
  std::once_flag validated;
  std::vector<Finding> findings;
  std::vector<std::string> texts;
};

// A transaction under construction. `mutex` serialises every edit and the finish. `binary_ppi` is
// 0 until the first binary image record is accepted, then holds that record's resolution. Later
// binary records must match it, and finish_transaction receives it.
struct Builder {
  std::mutex mutex;
  rp::nist::Transaction transaction;
  int32_t binary_ppi = 0;
};

// Both kinds draw their numbers from one counter, so a handle of one kind is unknown as the
// other.
class Registry {
 public:
  // Registers the object and returns a fresh number as its handle. Numbers only ever increase, so
  // a closed handle is never given out again and stays unknown.
  template <class T>
  uintptr_t add(std::shared_ptr<T> object) {
    std::lock_guard<std::mutex> g(mutex_);
    const uintptr_t id = next_++;
    table<T>().emplace(id, std::move(object));
    return id;
  }
  // Returns a shared copy of the pointer, so the object outlives a concurrent close or free until
  // the calling export returns. Null when the number is not in this kind's table.
  template <class T>
  std::shared_ptr<T> find(uintptr_t id) {
    std::lock_guard<std::mutex> g(mutex_);
    auto& t = table<T>();
    const auto it = t.find(id);
    return it == t.end() ? nullptr : it->second;
  }
  // True only when the handle was present and has now been dropped. A second close of the same
  // handle therefore fails.
  template <class T>
  bool remove(uintptr_t id) {
    std::lock_guard<std::mutex> g(mutex_);
    return table<T>().erase(id) == 1;
  }

 private:
  // Picks the table by type: OpenTransaction maps to `transactions_`, and any other T maps to
  // `builders_`.
  template <class T>
  std::unordered_map<uintptr_t, std::shared_ptr<T>>& table() {
    if constexpr (std::is_same_v<T, OpenTransaction>) return transactions_;
    else return builders_;
  }
  std::mutex mutex_;
  // Starting above zero means no handle ever equals null, which is the value the open and builder
  // exports leave in `*out` on failure.
  uintptr_t next_ = 0x4E1500;  // never 0
  std::unordered_map<uintptr_t, std::shared_ptr<OpenTransaction>> transactions_;
  std::unordered_map<uintptr_t, std::shared_ptr<Builder>> builders_;
};

// Created on first use and shared by every thread; its own mutex guards the tables.
Registry& registry() {
  static Registry r;
  return r;
}

// Per thread, so one thread's failure reason never overwrites another's. Every export that uses it
// clears it on entry, except NIST_free and the argument check of NIST_finding.
thread_local std::string last_error;

// Returns `status` unchanged so that callers can write `return fail(...)`.
int32_t fail(int32_t status, std::string why) {
  last_error = std::move(why);
  return status;
}

// The handle is read as a registry number and never dereferenced. On a miss it sets the reason,
// and the caller returns RP_ERR_ARGUMENT itself.
std::shared_ptr<OpenTransaction> find(NistTransaction handle) {
  auto t = registry().find<OpenTransaction>(reinterpret_cast<uintptr_t>(handle));
  if (!t) fail(RP_ERR_ARGUMENT, "not an open transaction handle");
  return t;
}

std::shared_ptr<Builder> find(NistBuilder handle) {
  auto b = registry().find<Builder>(reinterpret_cast<uintptr_t>(handle));
  if (!b) fail(RP_ERR_ARGUMENT, "not a transaction builder handle");
  return b;
}

// Record indexes run from 0 to size−1. For example, with 3 records, record 3 fails with "record 3:
// the transaction has 3 records", and so does −1.
const rp::nist::Record* find_record(const OpenTransaction& t, int32_t record) {
  if (record < 0 || static_cast<size_t>(record) >= t.transaction.records.size()) {
    fail(RP_ERR_ARGUMENT, "record " + std::to_string(record) + ": the transaction has " +
                              std::to_string(t.transaction.records.size()) + " records");
    return nullptr;
  }
  return &t.transaction.records[static_cast<size_t>(record)];
}

// Copies bytes into a malloc'ed buffer for the caller.
int32_t hand_out(const void* bytes, size_t size, uint8_t** out, size_t* out_size) {
  // At least one byte is requested, so a null result can only mean memory ran out. An empty result
  // still gets a real pointer that the caller must release with NIST_free.
  auto* copy = static_cast<uint8_t*>(std::malloc(size ? size : 1));
  if (!copy) return fail(RP_ERR_MEMORY, "out of memory");
  if (size) std::memcpy(copy, bytes, size);
  *out = copy;
  *out_size = size;
  return RP_OK;
}

// Maps the extracted name onto a static literal, so the pointer stored in NistImage stays valid
// after the local ExtractedImage is gone. A name outside the list gives "".
const char* static_compression(const std::string& name) {
  static const char* const kNames[] = {"NONE", "WSQ20", "JPEGB", "JPEGL", "JP2", "JP2L", "PNG", "G4"};
  for (const char* n : kNames)
    if (name == n) return n;
  return "";
}

// The object is registered only after the reader succeeds. On failure the reader's own message
// becomes the reason, and `*out` keeps the null the caller wrote.
int32_t open_bytes(const uint8_t* data, size_t size, NistTransaction* out) {
  auto t = std::make_shared<OpenTransaction>();
  std::string error;
  if (!rp::nist::read_transaction(data, size, t->transaction, t->notes, error)) return fail(RP_ERR_FORMAT, error);
  *out = reinterpret_cast<NistTransaction>(registry().add(std::move(t)));
  return RP_OK;
}

}  // namespace

// Points into this thread's text, and stays valid until that thread's next export call changes it.
RP_EXPORT(const char*, NIST_last_error)(void) { return last_error.c_str(); }

// Releases the buffers handed out by NIST_image (pixels), NIST_write and NIST_builder_finish.
RP_EXPORT(void, NIST_free)(void* memory) { std::free(memory); }

RP_EXPORT(int32_t, NIST_open)(const uint8_t* data, size_t size, NistTransaction* out) {
  last_error.clear();
  // Null data is accepted only together with size 0, which gives the reader an empty input.
  if (!out || (!data && size)) return fail(RP_ERR_ARGUMENT, "no data or no handle to fill");
  *out = nullptr;
  try {
    return open_bytes(data, size, out);
  } catch (const std::bad_alloc&) {
    return fail(RP_ERR_MEMORY, "out of memory");
  }
}

RP_EXPORT(int32_t, NIST_open_file)(const char* path, NistTransaction* out) {
  last_error.clear();
  if (!out || !path) return fail(RP_ERR_ARGUMENT, "no path or no handle to fill");
  *out = nullptr;
  // The unique_ptr closes the file on every return path, including the exception path.
  std::unique_ptr<FILE, decltype(&std::fclose)> f(std::fopen(path, "rb"), &std::fclose);
  if (!f) return fail(RP_ERR_IO, std::string(path) + ": cannot be opened");
  try {
    std::vector<uint8_t> bytes;
    // The file is read in 64 KiB pieces. The limit is checked before each append, so the vector
    // never grows past kMaxTransactionBytes.
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) {
      if (bytes.size() + n > rp::nist::kMaxTransactionBytes)
        return fail(RP_ERR_LIMIT, std::string(path) + ": larger than 2^30 bytes");
      bytes.insert(bytes.end(), chunk, chunk + n);
    }
    // fread returns 0 both at end of file and on error, so ferror decides which of the two ended
    // the loop.
    if (std::ferror(f.get())) return fail(RP_ERR_IO, std::string(path) + ": cannot be read");
    return open_bytes(bytes.data(), bytes.size(), out);
  } catch (const std::bad_alloc&) {
    return fail(RP_ERR_MEMORY, "out of memory");
  }
}

// Removing the handle drops the registry's reference. An export still running on another thread
// keeps the object alive until that export returns.
RP_EXPORT(int32_t, NIST_close)(NistTransaction transaction) {
  last_error.clear();
  if (!registry().remove<OpenTransaction>(reinterpret_cast<uintptr_t>(transaction)))
    return fail(RP_ERR_ARGUMENT, "not an open transaction handle");
  return RP_OK;
}

// Counts and statuses share one return value. NIST_finding treats a negative value from its count
// call as a status.
RP_EXPORT(int32_t, NIST_record_count)(NistTransaction transaction) {
  last_error.clear();
  const auto t = find(transaction);
  if (!t) return RP_ERR_ARGUMENT;
  return static_cast<int32_t>(t->transaction.records.size());
}

RP_EXPORT(int32_t, NIST_record_type)(NistTransaction transaction, int32_t record) {
  last_error.clear();
  const auto t = find(transaction);
  if (!t) return RP_ERR_ARGUMENT;
  const auto* r = find_record(*t, record);
  return r ? r->type : RP_ERR_ARGUMENT;
}

RP_EXPORT(int32_t, NIST_field_count)(NistTransaction transaction, int32_t record) {
  last_error.clear();
  const auto t = find(transaction);
  if (!t) return RP_ERR_ARGUMENT;
  const auto* r = find_record(*t, record);
  return r ? static_cast<int32_t>(r->fields.size()) : RP_ERR_ARGUMENT;
}

// `index` is a position within the record's fields. The returned tag is what NIST_field looks
// fields up by.
RP_EXPORT(int32_t, NIST_field_tag)(NistTransaction transaction, int32_t record, int32_t index) {
  last_error.clear();
  const auto t = find(transaction);
  if (!t) return RP_ERR_ARGUMENT;
  const auto* r = find_record(*t, record);
  if (!r) return RP_ERR_ARGUMENT;
  if (index < 0 || static_cast<size_t>(index) >= r->fields.size())
    return fail(RP_ERR_ARGUMENT, "field index " + std::to_string(index) + " out of range");
  return r->fields[static_cast<size_t>(index)].tag;
}

// `field` is a tag found through `r->find`, not a position. The value points into the open
// transaction's own field (no export changes an open transaction), and it is not copied.
RP_EXPORT(int32_t, NIST_field)(NistTransaction transaction, int32_t record, int32_t field,
                               const uint8_t** value, size_t* size) {
  last_error.clear();
  if (!value || !size) return fail(RP_ERR_ARGUMENT, "no value or size to fill");
  const auto t = find(transaction);
  if (!t) return RP_ERR_ARGUMENT;
  const auto* r = find_record(*t, record);
  if (!r) return RP_ERR_ARGUMENT;
  const rp::nist::Field* f = r->find(field);
  if (!f)
    return fail(RP_ERR_ARGUMENT, rp::nist::record_label(static_cast<size_t>(record), r->type) + " has no field " +
                                     rp::nist::field_label(r->type, field));
  *value = reinterpret_cast<const uint8_t*>(f->value.data());
  *size = f->value.size();
  return RP_OK;
}

// `*out` is zeroed first, so a failed call leaves no stale pointers in it.
RP_EXPORT(int32_t, NIST_image)(NistTransaction transaction, int32_t record, NistImage* out) {
  last_error.clear();
  if (!out) return fail(RP_ERR_ARGUMENT, "no image to fill");
  *out = NistImage{};
  const auto t = find(transaction);
  if (!t) return RP_ERR_ARGUMENT;
  const auto* r = find_record(*t, record);
  if (!r) return RP_ERR_ARGUMENT;
  // Checked before extraction, so "this record has no image" (UNSUPPORTED) is told apart from a
  // codec failure (CODEC).
  if (!rp::nist::has_image(*r))
    return fail(RP_ERR_UNSUPPORTED, rp::nist::record_label(static_cast<size_t>(record), r->type) + ": no image");
  try {
    rp::nist::ExtractedImage image;
    std::string error;
    if (!rp::nist::extract_image(t->transaction, static_cast<size_t>(record), image, error))
      return fail(RP_ERR_CODEC, error);
    uint8_t* pixels = nullptr;
    size_t size = 0;
    // The gray pixels are copied into a buffer the caller releases with NIST_free.
    if (hand_out(image.gray.data(), image.gray.size(), &pixels, &size) != RP_OK) return RP_ERR_MEMORY;
    out->pixels = pixels;
    out->width = image.width;
    out->height = image.height;
    out->ppi = image.ppi;
    out->compression = static_compression(image.compression);
    out->data = reinterpret_cast<const uint8_t*>(image.data.data());
    out->data_size = image.data.size();
    return RP_OK;
  } catch (const std::bad_alloc&) {
    return fail(RP_ERR_MEMORY, "out of memory");
  }
}

RP_EXPORT(int32_t, NIST_finding_count)(NistTransaction transaction) {
  last_error.clear();
  const auto t = find(transaction);
  if (!t) return RP_ERR_ARGUMENT;
  try {
    // Validation runs lazily, once per handle. `findings` starts as the reader's notes before
    // validate_transaction is given it, and `texts` is built in the same order, so `texts[i]`
    // belongs to `findings[i]`.
    std::call_once(t->validated, [&] {
      t->findings = t->notes;
      rp::nist::validate_transaction(t->transaction, t->findings);
      for (const Finding& f : t->findings) t->texts.push_back(f.text());
    });
  } catch (const std::bad_alloc&) {
    return fail(RP_ERR_MEMORY, "out of memory");
  }
  return static_cast<int32_t>(t->findings.size());
}

// Going through NIST_finding_count makes validation run even when this is the first call on the
// handle, and it clears the error text. The second lookup fails if the handle was closed in
// between.
RP_EXPORT(int32_t, NIST_finding)(NistTransaction transaction, int32_t index, NistFinding* out) {
  if (!out) return fail(RP_ERR_ARGUMENT, "no finding to fill");
  const int32_t count = RIDGEPAK_FN(NIST_finding_count)(transaction);
  if (count < 0) return count;
  if (index < 0 || index >= count) return fail(RP_ERR_ARGUMENT, "finding " + std::to_string(index) + " out of range");
  const auto t = find(transaction);
  if (!t) return RP_ERR_ARGUMENT;
  const Finding& f = t->findings[static_cast<size_t>(index)];
  out->record = static_cast<int32_t>(f.record);
  out->type = f.type;
  out->field = f.tag;
  out->text = t->texts[static_cast<size_t>(index)].c_str();
  return RP_OK;
}

// Serialises the transaction as it now stands into a fresh buffer the caller frees with NIST_free.
// A writer failure becomes RP_ERR_FORMAT.
RP_EXPORT(int32_t, NIST_write)(NistTransaction transaction, uint8_t** out, size_t* size) {
  last_error.clear();
  if (!out || !size) return fail(RP_ERR_ARGUMENT, "no output to fill");
  const auto t = find(transaction);
  if (!t) return RP_ERR_ARGUMENT;
  try {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!rp::nist::write_transaction(t->transaction, bytes, error)) return fail(RP_ERR_FORMAT, error);
    return hand_out(bytes.data(), bytes.size(), out, size);
  } catch (const std::bad_alloc&) {
    return fail(RP_ERR_MEMORY, "out of memory");
  }
}

RP_EXPORT(int32_t, NIST_builder_new)(NistBuilder* out) {
  last_error.clear();
  if (!out) return fail(RP_ERR_ARGUMENT, "no handle to fill");
  try {
    auto b = std::make_shared<Builder>();
    rp::nist::Record type1;
    type1.type = 1;
    // A new builder starts with a Type-1 record whose field 1 holds "0"; records added through
    // NIST_builder_add_record start the same way.
    type1.fields = {{1, "0"}};
    b->transaction.records.push_back(std::move(type1));
    *out = reinterpret_cast<NistBuilder>(registry().add(std::move(b)));
    return RP_OK;
  } catch (const std::bad_alloc&) {
    return fail(RP_ERR_MEMORY, "out of memory");
  }
}

RP_EXPORT(int32_t, NIST_builder_free)(NistBuilder builder) {
  last_error.clear();
  if (!registry().remove<Builder>(reinterpret_cast<uintptr_t>(builder)))
    return fail(RP_ERR_ARGUMENT, "not a transaction builder handle");
  return RP_OK;
}

RP_EXPORT(int32_t, NIST_builder_add_record)(NistBuilder builder, int32_t type, int32_t* record) {
  last_error.clear();
  const auto b = find(builder);
  if (!b) return RP_ERR_ARGUMENT;
  // Only tagged types from 2 to 99 are allowed here. Binary types are refused, because they come
  // in through NIST_builder_add_image.
  if (type < 2 || type > 99 || rp::nist::is_binary_type(type))
    return fail(RP_ERR_ARGUMENT, "Type-" + std::to_string(type) + ": not a tagged record type after Type-1");
  std::lock_guard<std::mutex> g(b->mutex);
  // Checked under the builder's lock, so two threads cannot both pass the check and then both
  // append.
  if (b->transaction.records.size() > rp::nist::kMaxRecords) return fail(RP_ERR_LIMIT, "too many records");
  rp::nist::Record r;
  r.type = type;
  r.fields = {{1, "0"}};
  b->transaction.records.push_back(std::move(r));
  // The index returned is the record's position. The first record added to a new builder gets 1,
  // because Type-1 holds 0.
  if (record) *record = static_cast<int32_t>(b->transaction.records.size() - 1);
  return RP_OK;
}

RP_EXPORT(int32_t, NIST_builder_add_image)(NistBuilder builder, int32_t type, const uint8_t* pixels, int32_t width,
                                           int32_t height, int32_t ppi, const char* compression, double rate,
                                           int32_t* record) {
  last_error.clear();
  const auto b = find(builder);
  if (!b) return RP_ERR_ARGUMENT;
  if (!compression) return fail(RP_ERR_ARGUMENT, "no compression named");
  std::lock_guard<std::mutex> g(b->mutex);
  if (b->transaction.records.size() > rp::nist::kMaxRecords) return fail(RP_ERR_LIMIT, "too many records");
  // The first binary record fixes the resolution. For example, after one binary record at 500 ppi,
  // a second at 1000 fails with "500 ppi, not 1000".
  if (rp::nist::is_binary_type(type) && b->binary_ppi > 0 && ppi != b->binary_ppi)
    return fail(RP_ERR_ARGUMENT, "binary records share Type-1's resolution: " + std::to_string(b->binary_ppi) +
                                     " ppi, not " + std::to_string(ppi));
  try {
    rp::nist::Record r;
    std::string error;
    if (!rp::nist::make_image_record(type, pixels, width, height, ppi, compression, rate, r, error,
                                     rp::api::kFlavour.software_number))
      return fail(RP_ERR_ARGUMENT, error);
    // `binary_ppi` is set only after make_image_record succeeds, so a rejected record never fixes
    // the resolution.
    if (rp::nist::is_binary_type(type)) b->binary_ppi = ppi;
    b->transaction.records.push_back(std::move(r));
    if (record) *record = static_cast<int32_t>(b->transaction.records.size() - 1);
    return RP_OK;
  } catch (const std::bad_alloc&) {
    return fail(RP_ERR_MEMORY, "out of memory");
  }
}

RP_EXPORT(int32_t, NIST_builder_set_field)(NistBuilder builder, int32_t record, int32_t field, const uint8_t* value,
                                           size_t size) {
  last_error.clear();
  const auto b = find(builder);
  if (!b) return RP_ERR_ARGUMENT;
  if (!value && size) return fail(RP_ERR_ARGUMENT, "no value");
  std::lock_guard<std::mutex> g(b->mutex);
  auto& records = b->transaction.records;
  if (record < 0 || static_cast<size_t>(record) >= records.size())
    return fail(RP_ERR_ARGUMENT, "record " + std::to_string(record) + ": the builder holds " +
                                     std::to_string(records.size()) + " records");
  rp::nist::Record& r = records[static_cast<size_t>(record)];
  // Tag 1 is never the caller's to set, and neither is tag 3 of the Type-1 record at index 0.
  if (field < 2 || field > 999 || (record == 0 && field == 3))
    return fail(RP_ERR_ARGUMENT, rp::nist::field_label(r.type, field) + ": not a field the caller sets");
  // In a binary record only tags below data_tag are header items; data_tag itself and every tag
  // above it are refused.
  if (r.binary && (field > rp::nist::data_tag(r.type) || field == rp::nist::data_tag(r.type)))
    return fail(RP_ERR_ARGUMENT, rp::nist::field_label(r.type, field) + ": not a header item of the binary record");
  // The size is checked before the string is built, so an oversized value never allocates.
  if (size > rp::nist::kMaxTransactionBytes) return fail(RP_ERR_LIMIT, "value longer than 2^30 bytes");
  try {
    // A null value with size 0 becomes an empty string taken from the "" literal.
    r.set(field, std::string(reinterpret_cast<const char*>(value ? value : reinterpret_cast<const uint8_t*>("")), size));
    return RP_OK;
  } catch (const std::bad_alloc&) {
    return fail(RP_ERR_MEMORY, "out of memory");
  }
}

RP_EXPORT(int32_t, NIST_builder_finish)(NistBuilder builder, uint8_t** out, size_t* size) {
  last_error.clear();
  if (!out || !size) return fail(RP_ERR_ARGUMENT, "no output to fill");
  const auto b = find(builder);
  if (!b) return RP_ERR_ARGUMENT;
  std::lock_guard<std::mutex> g(b->mutex);
  try {
    // Works on a copy, so the builder keeps its records unchanged. It can be finished again or
    // edited further, and the lock keeps the copy consistent.
    rp::nist::Transaction t = b->transaction;
    std::string error;
    if (!rp::nist::finish_transaction(t, b->binary_ppi, error)) return fail(RP_ERR_ARGUMENT, error);
    std::vector<uint8_t> bytes;
    if (!rp::nist::write_transaction(t, bytes, error)) return fail(RP_ERR_ARGUMENT, error);
    return hand_out(bytes.data(), bytes.size(), out, size);
  } catch (const std::bad_alloc&) {
    return fail(RP_ERR_MEMORY, "out of memory");
  }
}

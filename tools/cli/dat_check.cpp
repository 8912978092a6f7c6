/*
 * Verifies a data-file family in a fixed order: the header, every record slot, the deleted chain
 * and then each key file. Each step stops at the first fault and writes it to the caller's problem
 * string. The steps depend on one another through shared state: Header fills h_, Slots fills
 * status_, link_ and the expected key entries that DeletedChain and Keys use, so the && chain must
 * keep this order. PrepareShapes must run before Run, because Slots adds one entry to each shape's
 * list. All checks run while holding a shared operation lock on the data file.
 */
#include "cli/dat_check.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <span>
#include <unordered_map>

#include "core/value.h"
#include "files/dat21/dat_crypt.h"
#include "files/dat21/dat_state.h"
#include "files/dat21/key_encoding.h"
#include "files/dat21/key_file.h"

namespace pw::cli {
namespace {

using namespace pw::files;
using namespace pw::files::dat21;

// A slot's status byte must be non-zero and may use only these four bits.
constexpr uint8_t kStatusAdded = 0x01;
constexpr uint8_t kStatusChanged = 0x04;
constexpr uint8_t kStatusDeleted = 0x10;
constexpr uint8_t kStatusHeld = 0x40;

std::string Num(int64_t n) { return LongToText(n); }

class Checker {
 public:
  Checker(const DatFamily& f, std::string* problem) : f_(f), problem_(problem) {}

  // The lock is released after the checks whether they pass or fail.
  bool Run() {
    int os = 0;
    int rc = data_.Open(f_.data_path, kReadOnly | kDenyNone, false, &os);
    if (rc != 0) return Fail("cannot open the data file: code " + Num(rc));
    if (data_.Lock(kOperationLock, 1, LockType::kShared, LockWait::For(5000)) != 0) {
      return Fail("the data file stays locked by another station");
    }
    // && stops at the first failing step, so later steps never see the state of a step that
    // failed.
    bool ok = Header() && Slots() && DeletedChain() && Keys();
    data_.Unlock(kOperationLock, 1);
    return ok;
  }

 private:
  bool Fail(const std::string& why) {
    *problem_ = why;
    return false;
  }

  bool Header() {
    // Re-read under the lock: ReadFamily's copy may be older.
    uint8_t bytes[kHeaderSize];
    size_t done = 0;
    if (data_.ReadAt(0, bytes, sizeof bytes, &done) != 0 || done != sizeof bytes) {
      return Fail("header: short read");
    }
    if (UnsealHeader(bytes, f_.key_word, h_) != 0) return Fail("header: bad signature or checksum");
    if (h_.Has(kHdrDirty)) return Fail("header: changes not recorded (a program stopped during a change)");
    // Records must start right after the header and the encoded descriptions.
    uint32_t described = kHeaderSize + f_.description.EncodedSize();
    if (h_.first_record != described) {
      return Fail("header: first record at " + Num(h_.first_record) + ", descriptions end at " + Num(described));
    }
    if (h_.key_count != f_.description.keys.size()) return Fail("header: key count differs from the descriptions");
    uint64_t size = 0;
    if (data_.Size(&size) != 0) return Fail("data file: cannot take its size");
    // Widened to 64 bits so that slots times slot_length cannot overflow. Example: first_record
    // 512 with 10 slots of 100 bytes expects 1512 bytes; a 1600-byte file gives an 88-byte note,
    // and a 1500-byte file fails.
    uint64_t expected = h_.first_record + uint64_t{h_.slots} * h_.slot_length;
    if (size > expected) {
      // An ADD stopped after writing its slot but before counting it: the
      // bytes are not a record, and the next ADD writes over them.
      note_ = LongToText(static_cast<int64_t>(size - expected)) + " bytes past the last slot";
    } else if (size != expected) {
      return Fail("data file: " + Num(static_cast<int64_t>(size)) + " bytes, " + Num(h_.slots) +
                  " slots need " + Num(static_cast<int64_t>(expected)));
    }
    if (h_.deleted > h_.slots) return Fail("header: more deleted records than slots");
    if (h_.highest > h_.slots) return Fail("header: highest record " + Num(h_.highest) + " beyond the slots");
    // 0 is below every bound and ends the chain, which DeletedChain relies on.
    if (h_.deleted_head > h_.slots) return Fail("header: deleted chain starts beyond the slots");
    return true;
  }

  // Reads the slots in batches of about 1 MiB: batch is max(1, 2^20 / length), so 100-byte slots
  // give 10485 slots per read, and a slot over 1 MiB is read alone. status_ and link_ are indexed
  // by record number from 1 to slots, so index 0 stays unused. Deleted slots are only counted;
  // each live record's image is decrypted when the file is both owned and encrypted, then gets one
  // expected entry per key.
  bool Slots() {
    uint32_t length = h_.slot_length;
    uint32_t record_size = length - kSlotPrefix;
    const uint32_t batch = std::max<uint32_t>(1, (1u << 20) / length);
    std::vector<uint8_t> buffer;
    status_.assign(h_.slots + 1, 0);
    link_.assign(h_.slots + 1, 0);
    for (uint32_t first = 1; first <= h_.slots; first += batch) {
      // The last batch takes only what is left: slots - first + 1.
      uint32_t n = std::min(batch, h_.slots - first + 1);
      buffer.resize(size_t{n} * length);
      size_t done = 0;
      if (data_.ReadAt(h_.first_record + uint64_t{first - 1} * length, buffer.data(), buffer.size(), &done) != 0 ||
          done != buffer.size()) {
        return Fail("record " + Num(first) + ": short read");
      }
      for (uint32_t i = 0; i < n; ++i) {
        uint32_t record = first + i;
        const uint8_t* slot = buffer.data() + size_t{i} * length;
        uint8_t status = slot[0];
        if (status == 0 || (status & ~(kStatusAdded | kStatusChanged | kStatusDeleted | kStatusHeld)) != 0) {
          return Fail("record " + Num(record) + ": bad status byte " + Num(status));
        }
        status_[record] = status;
        // The 4 bytes after the status byte are copied as they are; for a deleted slot they are
        // its link in the deleted chain.
        std::memcpy(&link_[record], slot + 1, 4);
        if (status & kStatusDeleted) {
          ++deleted_marked_;
          continue;
        }
        std::vector<uint8_t> image(slot + kSlotPrefix, slot + kSlotPrefix + record_size);
        if (h_.Has(kHdrOwned) && h_.Has(kHdrEncrypted)) XorWords(image.data(), image.size(), f_.key_word);
        for (size_t k = 0; k < shapes_.size(); ++k) {
          entries_[k].push_back({EncodeKeyValue(shapes_[k], image.data()), record});
        }
      }
    }
    return true;
  }

  // First the count of slots marked deleted must match the header. Then the walk follows link_
  // from deleted_head until it reaches 0: each step must stay within the slots, visit no record
  // twice and land on a record marked deleted. Example: head 3, link_[3]=7, link_[7]=0 gives a
  // chain of 2.
  bool DeletedChain() {
    if (deleted_marked_ != h_.deleted) {
      return Fail("header counts " + Num(h_.deleted) + " deleted records, the slots hold " + Num(deleted_marked_));
    }
    std::vector<bool> seen(h_.slots + 1, false);
    uint32_t count = 0;
    for (uint32_t r = h_.deleted_head; r != 0; r = link_[r]) {
      if (r > h_.slots) return Fail("deleted chain: link to " + Num(r) + " beyond the slots");
      if (seen[r]) return Fail("deleted chain: record " + Num(r) + " twice (a loop)");
      if (!(status_[r] & kStatusDeleted)) return Fail("deleted chain: record " + Num(r) + " is not deleted");
      seen[r] = true;
      ++count;
    }
    if (count != h_.deleted) {
      return Fail("deleted chain: " + Num(count) + " records, the header counts " + Num(h_.deleted));
    }
    return true;
  }

  // A family read from its files alone does not know which components
  // sort descending: the key file does not record it. A descending
  // component is stored as the complement of its ascending form, so the
  // first record whose stored entry tells the two apart decides, and every
  // expected value of the key is turned accordingly.
  void InferDirections(size_t k, const std::vector<KeyEntry>& on_disk) {
    // at is the byte offset of the current component inside the key value, and by_record maps a
    // record number to its expected ascending value. No on-disk entry that decides leaves the
    // component as PrepareShapes set it. Example: expected bytes 41 42 stored as BE BD are a
    // complement, so the component is descending.
    KeyShape& shape = shapes_[k];
    auto& expected = entries_[k];
    std::unordered_map<uint32_t, const std::vector<uint8_t>*> by_record;
    for (const KeyEntry& e : expected) by_record.emplace(e.record, &e.value);
    uint32_t at = 0;
    for (KeyComponent& c : shape.components) {
      for (const KeyEntry& d : on_disk) {
        auto it = by_record.find(d.record);
        // Entries for unknown records, or too short to hold this component, give no evidence and
        // are skipped.
        if (it == by_record.end() || d.value.size() < at + c.length) continue;
        const uint8_t* stored = d.value.data() + at;
        const uint8_t* ascending = it->second->data() + at;
        bool same = std::equal(stored, stored + c.length, ascending);
        bool complement = true;
        for (uint32_t i = 0; i < c.length && complement; ++i) {
          complement = stored[i] == static_cast<uint8_t>(~ascending[i]);
        }
        if (same == complement) continue;  // both (cannot tell) or neither (damage)
        c.descending = complement;
        break;
      }
      // Once a component is known to be descending, its bytes are flipped in every expected value,
      // so the later comparison is done in the stored form.
      if (c.descending) {
        for (KeyEntry& e : expected) {
          for (uint32_t i = 0; i < c.length; ++i) e.value[at + i] = static_cast<uint8_t>(~e.value[at + i]);
        }
      }
      at += c.length;
    }
  }

  // For each key: open its file, load and check the header, require the consistent flag to be 1
  // and the tree to pass CheckTree, then read its entries. Expected entries are sorted by value
  // and then by record number, and the two lists are walked together; the walk treats on_disk as
  // already in this same order.
  bool Keys() {
    for (size_t k = 0; k < shapes_.size(); ++k) {
      const KeyDecl& decl = f_.keys[k];
      std::string name(decl.TraceName());
      std::string path = FamilyPath(f_.data_path, KeyExtension(decl, static_cast<int>(k)));
      FamilyFile file;
      int os = 0;
      int rc = file.file.Open(path, kReadOnly | kDenyNone, false, &os);
      if (rc != 0) return Fail("key " + name + ": cannot open " + path + " (code " + Num(rc) + ")");
      const KeyDesc& desc = f_.description.keys[k];
      KeyFile tree(file, desc.value_length, desc.kind, static_cast<uint8_t>(desc.components.size()));
      if (tree.Load() != 0) return Fail("key " + name + ": header does not describe this key");
      if (tree.Header().consistent != 1) return Fail("key " + name + ": marked as needing a rebuild");
      std::string why;
      if (tree.CheckTree(&why) != 0) return Fail("key " + name + ": " + why);
      std::vector<KeyEntry> on_disk;
      if (tree.Entries(&on_disk) != 0) return Fail("key " + name + ": cannot read its entries");
      auto& expected = entries_[k];
      if (!f_.directions_known) InferDirections(k, on_disk);
      auto less = [](const KeyEntry& a, const KeyEntry& b) {
        return a.value != b.value ? a.value < b.value : a.record < b.record;
      };
      std::sort(expected.begin(), expected.end(), less);
      size_t i = 0, j = 0;
      while (i < expected.size() || j < on_disk.size()) {
        bool have_e = i < expected.size(), have_d = j < on_disk.size();
        if (have_e && have_d && expected[i].record == on_disk[j].record && expected[i].value == on_disk[j].value) {
          ++i, ++j;
          continue;
        }
        // When the on-disk entry sorts first, it is an extra entry: it points either at a record
        // that is not live, or at a live record whose value differs. Otherwise the expected record
        // has no entry.
        if (have_d && (!have_e || less(on_disk[j], expected[i]))) {
          uint32_t r = on_disk[j].record;
          if (r == 0 || r > h_.slots || (status_[r] & kStatusDeleted)) {
            return Fail("key " + name + ": entry for record " + Num(r) + ", which is not a live record");
          }
          return Fail("key " + name + ": entry for record " + Num(r) + " does not match the record");
        }
        return Fail("key " + name + ": record " + Num(expected[i].record) + " has no matching entry");
      }
      // Sorting by value puts equal values next to each other, so a key without duplicates only
      // needs its neighbouring values compared.
      if (!(desc.kind & kKindDup)) {
        for (size_t e = 1; e < expected.size(); ++e) {
          if (expected[e].value == expected[e - 1].value) {
            return Fail("key " + name + ": records " + Num(expected[e - 1].record) + " and " +
                        Num(expected[e].record) + " have the same value in a key without duplicates");
          }
        }
      }
    }
    return true;
  }

 public:
  // Builds one shape per described key. Field numbers are 1-based, hence c.field - 1, and
  // value_length adds up the component lengths. entries_ gets one empty list per shape for Slots
  // to fill.
  void PrepareShapes() {
    for (size_t k_index = 0; k_index < f_.description.keys.size(); ++k_index) {
      const KeyDesc& k = f_.description.keys[k_index];
      // The file does not record a component's direction; a family built
      // from a declaration knows it from the declaration's signs.
      std::span<const int32_t> declared = f_.keys[k_index].components;
      KeyShape shape;
      shape.nocase = (k.kind & kKindNoCase) != 0;
      for (size_t ci = 0; ci < k.components.size(); ++ci) {
        const KeyComponentDesc& c = k.components[ci];
        KeyComponent part;
        part.type = f_.fields[c.field - 1].type;
        part.offset = c.offset;
        part.length = c.length;
        // A component beyond the declared list, or with a sign that is not negative, is taken as
        // ascending.
        part.descending = ci < declared.size() && declared[ci] < 0;
        shape.components.push_back(part);
        shape.value_length += c.length;
      }
      shapes_.push_back(std::move(shape));
    }
    entries_.resize(shapes_.size());
  }

 private:
  const DatFamily& f_;
  std::string* problem_;

 public:
  // Public so that CheckFamily can copy the note after Run.
  std::string note_;

 private:
  PosixFile data_;
  DatHeader h_;
  // status_ and link_ hold each slot's status byte and raw link, indexed by record number.
  std::vector<uint8_t> status_;
  std::vector<uint32_t> link_;
  uint32_t deleted_marked_ = 0;
  std::vector<KeyShape> shapes_;
  std::vector<std::vector<KeyEntry>> entries_;
};

}  // namespace

// The note is copied even when the check fails, so a size oddity found in Header is kept.
bool CheckFamily(const DatFamily& family, std::string* problem, std::string* note) {
  Checker checker(family, problem);
  checker.PrepareShapes();
  bool sound = checker.Run();
  if (note != nullptr) *note = checker.note_;
  return sound;
}

}  // namespace pw::cli

/*
 * Builds and parses the tree keys of one table's records (table name, data, counters, character
 * tables, definition blocks, memo chunks, index prefixes) and reads and writes those records
 * through Tree. Each per-table key starts with the table's four big-endian number bytes and a kind
 * byte, so one table's records of one kind sort together and ListTables, ErasePrefix and
 * ReadChunks can walk them with Find from a prefix. Values split over several records (the
 * definition stream, memo text) are stored as numbered pieces and joined again on read, with a
 * short last piece marking the end. The functions return 0 or an error code.
 */
#include "files/keyed/keyed_table.h"

#include <algorithm>
#include <cstring>

#include "files/keyed/keyed_format.h"

namespace pw::files::keyed {
namespace {

constexpr int kBadDeclaration = 47;
constexpr int kInvalidDataFile = 36;

}  // namespace

// Big-endian, so numeric order matches byte order inside keys: 7 gives 00 00 00 07 and 256 gives
// 00 00 01 00.
TableId TableIdOf(uint32_t n) {
  return {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
          static_cast<uint8_t>(n)};
}
// Inverse of TableIdOf; reads exactly four bytes from p.
uint32_t NumberOf(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
void PutNumber(std::vector<uint8_t>& out, uint32_t n) {
  TableId b = TableIdOf(n);
  out.insert(out.end(), b.begin(), b.end());
}

std::vector<uint8_t> TableNameKey(std::string_view name) {
  // Fills every byte with the kind, then overwrites all but the first with the name: "AB" gives
  // the kind byte, 'A', 'B'.
  std::vector<uint8_t> k(name.size() + 1, kKindTableName);
  std::copy(name.begin(), name.end(), k.begin() + 1);
  return k;
}
std::vector<uint8_t> DataKey(const TableId& t, uint32_t record) {
  std::vector<uint8_t> k(t.begin(), t.end());
  k.push_back(kKindData);
  PutNumber(k, record);
  return k;
}
std::vector<uint8_t> CountersKey(const TableId& t, uint8_t which) {
  std::vector<uint8_t> k(t.begin(), t.end());
  k.push_back(kKindCounters);
  k.push_back(which);
  return k;
}
std::vector<uint8_t> CharTablesKey(const TableId& t) {
  std::vector<uint8_t> k(t.begin(), t.end());
  k.push_back(kKindCharTables);
  k.push_back(0x01);
  return k;
}
std::vector<uint8_t> DefinitionKey(const TableId& t, uint16_t block) {
  std::vector<uint8_t> k(t.begin(), t.end());
  k.push_back(kKindDefinition);
  // The block number is stored low byte first; blocks are fetched here only by exact key, so their
  // sort order among themselves does not matter.
  k.push_back(static_cast<uint8_t>(block));
  k.push_back(static_cast<uint8_t>(block >> 8));
  return k;
}
std::vector<uint8_t> MemoKey(const TableId& t, uint32_t record, uint8_t memo, uint16_t chunk) {
  std::vector<uint8_t> k(t.begin(), t.end());
  k.push_back(kKindMemo);
  PutNumber(k, record);
  k.push_back(memo);
  // Chunk number high byte first, so a memo's chunks sort in chunk order, which ReadChunks relies
  // on when it walks them with Find.
  k.push_back(static_cast<uint8_t>(chunk >> 8));
  k.push_back(static_cast<uint8_t>(chunk));
  return k;
}
std::vector<uint8_t> IndexPrefix(const TableId& t, uint8_t key) {
  std::vector<uint8_t> k(t.begin(), t.end());
  k.push_back(key);
  return k;
}

bool HasPrefix(Bytes key, Bytes prefix) {
  return key.size() >= prefix.size() && std::memcmp(key.data(), prefix.data(), prefix.size()) == 0;
}

int FindTable(Tree& tree, std::string_view name, uint32_t* number, bool* found) {
  std::vector<uint8_t> data;
  int rc = tree.Get(TableNameKey(name), &data, found);
  if (rc != 0 || !*found) return rc;
  // A name record whose value is not exactly four bytes is reported as kInvalidDataFile with
  // *found cleared, so no caller uses a partial number.
  if (data.size() != 4) {
    *found = false;
    return kInvalidDataFile;
  }
  *number = NumberOf(data.data());
  return 0;
}

int ListTables(Tree& tree, std::vector<std::pair<std::string, uint32_t>>& out) {
  out.clear();
  // The lone kind byte sorts before every name key, since each is that byte followed by the name.
  std::vector<uint8_t> at{kKindTableName};
  Entry e;
  bool found = false;
  SeekHint hint;
  int rc = tree.Find(at, Seek::kAtOrAfter, e, &found, &hint);
  // Stops at the first key whose first byte is not the name kind; the hint lets each kAfter step
  // continue from the previous leaf.
  while (rc == 0 && found && !e.key.empty() && e.key[0] == kKindTableName) {
    if (e.data.size() != 4) return kInvalidDataFile;
    out.emplace_back(std::string(e.key.begin() + 1, e.key.end()), NumberOf(e.data.data()));
    at = e.key;
    rc = tree.Find(at, Seek::kAfter, e, &found, &hint);
  }
  return rc;
}

int ReadDefinition(Tree& tree, const TableId& t, Definition& def, std::vector<uint8_t>* raw) {
  std::vector<uint8_t> stream, block;
  // Reads blocks 0, 1, ... until one is missing or shorter than a full block: a 1100-byte stream
  // is read as 512 + 512 + 76 and the loop stops at block 2.
  for (uint32_t b = 0; b <= 0xFFFF; ++b) {
    bool found = false;
    int rc = tree.Get(DefinitionKey(t, static_cast<uint16_t>(b)), &block, &found);
    if (rc != 0) return rc;
    if (!found) break;
    if (block.size() > kDefinitionBlockBytes) return kBadDeclaration;
    stream.insert(stream.end(), block.begin(), block.end());
    if (block.size() < kDefinitionBlockBytes) break;
  }
  // No block 0 means the table has no definition.
  if (stream.empty()) return kBadDeclaration;
  if (raw) *raw = stream;
  return DecodeDefinition(stream, def);
}

int WriteDefinition(Tree& tree, const TableId& t, const Definition& def) {
  std::vector<uint8_t> stream = EncodeDefinition(def);
  // Always one block more than the full blocks, so the last is short and ends the read: 1024 bytes
  // are written as 512, 512 and an empty block 2, where ReadDefinition stops; blocks numbered past
  // it are never reached by that read.
  size_t blocks = stream.size() / kDefinitionBlockBytes + 1;
  if (blocks > 0xFFFF) return kBadDeclaration;
  for (size_t b = 0; b < blocks; ++b) {
    size_t from = b * kDefinitionBlockBytes;
    size_t size = std::min<size_t>(kDefinitionBlockBytes, stream.size() - from);
    bool existed = false;
    // replace is true so a block left by an earlier definition is overwritten.
    int rc = tree.Put(DefinitionKey(t, static_cast<uint16_t>(b)), Bytes(stream).subspan(from, size), true, &existed);
    if (rc != 0) return rc;
  }
  return 0;
}

int ReadCharTables(Tree& tree, const TableId& t, CharTables& out) {
  std::vector<uint8_t> data;
  bool found = false;
  int rc = tree.Get(CharTablesKey(t), &data, &found);
  if (rc != 0) return rc;
  // A missing record and an undecodable one both give kInvalidDataFile.
  if (!found || !DecodeCharTables(data, out)) return kInvalidDataFile;
  return 0;
}

int ReadCounters(Tree& tree, const TableId& t, uint8_t which, Counters* out, bool* found) {
  std::vector<uint8_t> data;
  *out = Counters();
  int rc = tree.Get(CountersKey(t, which), &data, found);
  if (rc != 0 || !*found) return rc;
  if (data.size() != 8) return kInvalidDataFile;
  // Both counters are little-endian, unlike the big-endian numbers inside keys.
  out->count = uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24;
  out->second = uint32_t{data[4]} | uint32_t{data[5]} << 8 | uint32_t{data[6]} << 16 | uint32_t{data[7]} << 24;
  return 0;
}

int WriteCounters(Tree& tree, const TableId& t, uint8_t which, const Counters& c) {
  uint8_t data[8];
  for (int i = 0; i < 4; ++i) {
    data[i] = static_cast<uint8_t>(c.count >> (8 * i));
    data[4 + i] = static_cast<uint8_t>(c.second >> (8 * i));
  }
  bool existed = false;
  return tree.Put(CountersKey(t, which), data, true, &existed);
}

int ErasePrefix(Tree& tree, PageStore& store, Bytes prefix) {
  Entry e;
  for (;;) {
    bool found = false;
    // Searches from the prefix again after every erase instead of stepping on, since the erase may
    // reshape the tree; ends when the first entry at or after the prefix no longer starts with it.
    int rc = tree.Find(prefix, Seek::kAtOrAfter, e, &found);
    if (rc != 0) return rc;
    if (!found || !HasPrefix(e.key, prefix)) return 0;
    rc = tree.Erase(e.key, &found);
    // Called after each erase so the store can commit part way through a long run of removals.
    if (rc == 0) rc = store.MaybeSpill();
    if (rc != 0) return rc;
  }
}

int WriteChunks(Tree& tree, const TableId& t, uint32_t record, uint8_t memo, Bytes text) {
  // MemoKey's bytes, built once: T FC N m c1 c0.
  std::array<uint8_t, 12> key;
  std::copy(t.begin(), t.end(), key.begin());
  key[4] = kKindMemo;
  const TableId n = TableIdOf(record);
  std::copy(n.begin(), n.end(), key.begin() + 5);
  key[9] = memo;
  // Empty text writes no chunk. 600 bytes become chunks 0 and 1 of 256 bytes and chunk 2 of 88;
  // chunks numbered past the new count are not touched here.
  for (size_t from = 0, chunk = 0; from < text.size(); from += kMemoChunkBytes, ++chunk) {
    // Chunk numbers are 16 bits in the key.
    if (chunk > 0xFFFF) return kBadDeclaration;
    size_t size = std::min<size_t>(kMemoChunkBytes, text.size() - from);
    key[10] = static_cast<uint8_t>(chunk >> 8);
    key[11] = static_cast<uint8_t>(chunk);
    bool existed = false;
    int rc = tree.Put(key, text.subspan(from, size), true, &existed);
    if (rc != 0) return rc;
  }
  return 0;
}

int ReadChunks(Tree& tree, PageStore& store, const TableId& t, uint32_t record, uint8_t memo, bool blob,
               uint32_t limit, std::vector<uint8_t>& out, SeekHint* hint) {
  out.clear();
  // T FC N m c1 c0: the chunks share the first 10 bytes.
  constexpr size_t kPrefix = 10;
  std::array<uint8_t, kPrefix + 2> at{};
  std::copy(t.begin(), t.end(), at.begin());
  at[4] = kKindMemo;
  const TableId n = TableIdOf(record);
  std::copy(n.begin(), n.end(), at.begin() + 5);
  at[9] = memo;
  const Bytes prefix(at.data(), kPrefix);
  // Reused: a scan reads a memo at every record.
  static thread_local Entry e;
  // Without a caller's hint a local one still speeds the walk from chunk to chunk.
  SeekHint local;
  if (hint == nullptr) hint = &local;
  bool found = false;
  int rc = tree.Find(at, Seek::kAtOrAfter, e, &found, hint);
  uint32_t expect = 0;
  bool short_seen = false;
  while (rc == 0 && found && HasPrefix(e.key, prefix)) {
    // Under this 10-byte prefix only 12-byte keys can be this memo's chunks.
    if (e.key.size() != kPrefix + 2) return store.Corrupt(kErrBadTree);
    uint32_t chunk = uint32_t{e.key[kPrefix]} << 8 | e.key[kPrefix + 1];
    // Chunks are numbered from 0 without gaps and only the last is short.
    if (chunk != expect || short_seen || e.data.size() > kMemoChunkBytes || e.data.empty()) {
      return store.Corrupt(kErrBadTree);
    }
    short_seen = e.data.size() < kMemoChunkBytes;
    out.insert(out.end(), e.data.begin(), e.data.end());
    // Checked while reading so a long broken chain stops early; the 4 extra bytes allow for a
    // BLOB's length prefix.
    if (out.size() > uint64_t{limit} + 4) return store.Corrupt(kErrBadTree);
    ++expect;
    // A short chunk is the last: no need to look at the next entry.
    if (short_seen) break;
    // Seeks just past the chunk just read; with the hint this is usually the next slot of the same
    // leaf.
    at[kPrefix] = e.key[kPrefix];
    at[kPrefix + 1] = e.key[kPrefix + 1];
    rc = tree.Find(at, Seek::kAfter, e, &found, hint);
  }
  if (rc != 0) return rc;
  // A BLOB stores a little-endian byte count before its contents; it must equal the bytes that
  // follow and is stripped. A memo is bounded by limit alone.
  if (blob && !out.empty()) {
    if (out.size() < 4) return store.Corrupt(kErrBadTree);
    uint32_t length = uint32_t{out[0]} | uint32_t{out[1]} << 8 | uint32_t{out[2]} << 16 | uint32_t{out[3]} << 24;
    if (length != out.size() - 4) return store.Corrupt(kErrBadTree);
    out.erase(out.begin(), out.begin() + 4);
  } else if (out.size() > limit) {
    return store.Corrupt(kErrBadTree);
  }
  return 0;
}

int EraseChunks(Tree& tree, const TableId& t, uint32_t record, uint8_t memo) {
  // Erases chunk 0, 1, ... and stops at the first missing one, relying on chunks being numbered
  // without gaps.
  for (uint32_t chunk = 0; chunk <= 0xFFFF; ++chunk) {
    bool found = false;
    int rc = tree.Erase(MemoKey(t, record, memo, static_cast<uint16_t>(chunk)), &found);
    if (rc != 0) return rc;
    if (!found) return 0;
  }
  return 0;
}

}  // namespace pw::files::keyed

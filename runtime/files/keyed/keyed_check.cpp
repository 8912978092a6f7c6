/*
 * Reads and checks a keyed file through its page store. OpenForChecking opens a store; ReadTables
 * and ForEachRecord list tables and their records, each inside its own read section. CheckFile
 * walks the whole page tree depth first with Walk, which checks every page's packing, order and
 * key bounds and hands each leaf entry to a callback that files it by table and kind into
 * TableCheck. The gathered records, counters and index entries are then compared with each table's
 * definition, and the first failure's text is left in `problem`.
 */
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <unordered_set>

#include "core/codepage.h"
#include "files/keyed/key_encoding.h"
#include "files/keyed/keyed_verify.h"

namespace pw::files::keyed {
namespace {

// At most the first 24 bytes are shown, as space-separated upper-case pairs, to keep messages
// short.
std::string Hex(Bytes b) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < b.size() && i < 24; ++i) {
    if (i) s += ' ';
    s += digits[b[i] >> 4];
    s += digits[b[i] & 15];
  }
  return s;
}

// Depth-first walker: `seen` holds every page reached and is later compared with the region
// totals; `last_key` carries the last leaf key across pages so order is checked over the whole
// tree, not per page; `visit` receives every leaf entry, and a false from it stops the walk.
struct Walk {
  PageStore& store;
  std::string* problem;
  std::set<uint32_t> seen;
  std::vector<uint8_t> last_key;
  bool have_last = false;
  std::function<bool(const Entry&)> visit;

  // Stores the text in the caller's string and returns false, so a failure can be returned
  // directly.
  bool Fail(const std::string& text) {
    *problem = text;
    return false;
  }

  // Keys under `ref` must lie in [lo, hi) (no bound when empty/absent).
  bool Page(uint32_t ref, int level, const std::vector<uint8_t>* lo, const std::vector<uint8_t>* hi) {
    // A page reached twice means a shared child or a cycle; stopping here also keeps the recursion
    // finite.
    if (!seen.insert(ref).second) return Fail("page " + std::to_string(ref) + " is referenced twice");
    keyed::Page* p = nullptr;
    if (store.GetPage(ref, &p) != 0) return Fail("page " + std::to_string(ref) + " cannot be read");
    // A level of -1 (the root) accepts any level; below it each child must sit one level under its
    // parent.
    if (level >= 0 && p->level != level) return Fail("page " + std::to_string(ref) + " has the wrong level");
    if (p->Count() == 0) return Fail("page " + std::to_string(ref) + " is empty");
    // Packing: the stored bytes are exactly what the writer makes of the records.
    std::vector<uint8_t> stored = p->image;
    // The copy is re-serialized, so the cached page itself is left untouched.
    keyed::Page copy = *p;
    copy.changed = true;
    std::vector<uint8_t> again;
    copy.Serialize(again);
    if (again != stored) return Fail("page " + std::to_string(ref) + " is not packed as its records demand");
    const size_t n = p->Count();
    const int page_level = p->level;  // `p` may leave the cache while children are read
    // Keys and child references are copied too, because the recursion below may evict `p`.
    std::vector<std::vector<uint8_t>> keys;
    std::vector<uint32_t> children = p->children;
    for (size_t i = 0; i < n; ++i) keys.emplace_back(p->Key(i).begin(), p->Key(i).end());
    // In an interior page the first separator is never used as a bound (child 0 takes the parent's
    // lower bound), so ordering starts at the second pair; in a leaf every adjacent pair must rise
    // strictly, which also rules out duplicates.
    for (size_t i = p->level > 0 ? 2 : 1; i < n; ++i) {
      if (CompareKeys(keys[i - 1], keys[i]) >= 0) {
        return Fail("page " + std::to_string(ref) + " (level " + std::to_string(p->level) + "): keys out of order at record " +
                    std::to_string(i) + ": " + Hex(keys[i - 1]) + " / " + Hex(keys[i]));
      }
    }
    if (p->level == 0) {
      std::vector<Entry> entries(n);
      for (size_t i = 0; i < n; ++i) {
        entries[i].key = keys[i];
        entries[i].data.assign(p->Data(i).begin(), p->Data(i).end());
      }
      for (Entry& e : entries) {
        // Each leaf key must fall in [lo, hi) from the separators above and follow the last key of
        // the previous leaf.
        if (lo && CompareKeys(e.key, *lo) < 0) return Fail("key " + Hex(e.key) + " lies below its separator");
        if (hi && CompareKeys(e.key, *hi) >= 0) return Fail("key " + Hex(e.key) + " lies past the next separator");
        if (have_last && CompareKeys(last_key, e.key) >= 0) return Fail("key " + Hex(e.key) + " out of order");
        last_key = e.key;
        have_last = true;
        if (!visit(e)) return false;
      }
      return true;
    }
    for (size_t i = 0; i < n; ++i) {
      // Interior records are separators only; any data bytes there fail the check.
      if (!p->Data(i).empty()) return Fail("separator with data in page " + std::to_string(ref));
    }
    // Separator i leads to child i, so the child count must equal the record count.
    if (children.size() != n) return Fail("page " + std::to_string(ref) + " lacks child references");
    for (size_t i = 0; i < n; ++i) {
      // Child i covers [keys[i], keys[i+1]); the first inherits the parent's lower bound and the
      // last its upper bound. Example: separators (-, K1, K2) give [lo, K1), [K1, K2), [K2, hi).
      const std::vector<uint8_t>* child_lo = i == 0 ? lo : &keys[i];
      const std::vector<uint8_t>* child_hi = i + 1 < n ? &keys[i + 1] : hi;
      // Separators from the second on must not fall below the range the parent gave this page.
      if (i > 0 && lo && CompareKeys(keys[i], *lo) < 0) return Fail("separator below its page's range");
      if (!Page(children[i], page_level - 1, child_lo, child_hi)) return false;
    }
    return true;
  }
};

// What the walk gathers about one table before the cross-checks: records by number, index entries
// as (key number, full entry key, record number), and the key numbers that have a counters record.
struct TableCheck {
  TableInfo info;
  bool has_def = false, has_tables = false, has_counters = false;
  std::vector<KeyShape> shapes;
  std::map<uint32_t, std::vector<uint8_t>> records;  // number -> image
  std::vector<uint32_t> entries;                      // per key
  std::vector<std::pair<uint32_t, uint32_t>> memo_last;  // (record, memo) of the last chunk seen
  std::vector<std::tuple<uint8_t, std::vector<uint8_t>, uint32_t>> index;  // key, entry key, record
  std::set<uint8_t> counters;
};

}  // namespace

// Opens with the read-only and deny-none flags; the system error code is discarded and only the
// store's result is returned.
int OpenForChecking(const std::string& path, std::string_view password, std::unique_ptr<PageStore>& out) {
  out = std::make_unique<PageStore>();
  int os = 0;
  return out->Open(path, kReadOnly | kDenyNone, false, password, &os);
}

// Reads inside one read section, and EndRead runs even after a failure; `out` keeps every table
// reached, the one that failed included.
int ReadTables(PageStore& store, std::vector<TableInfo>& out) {
  out.clear();
  int rc = store.BeginRead();
  if (rc != 0) return rc;
  Tree tree(store);
  std::vector<std::pair<std::string, uint32_t>> names;
  rc = ListTables(tree, names);
  for (size_t i = 0; rc == 0 && i < names.size(); ++i) {
    TableInfo info;
    info.name = names[i].first;
    info.number = names[i].second;
    TableId t = TableIdOf(info.number);
    rc = ReadDefinition(tree, t, info.def);
    if (rc == 0) rc = ReadCharTables(tree, t, info.tables);
    bool found = false;
    if (rc == 0) rc = ReadCounters(tree, t, kKindData, &info.records, &found);
    // Key numbers are one byte, so at most 256 keys are read; `found` is not checked, so a key
    // without a counters record is still listed.
    for (size_t k = 0; rc == 0 && k < info.def.keys.size() && k < 256; ++k) {
      Counters c;
      rc = ReadCounters(tree, t, static_cast<uint8_t>(k), &c, &found);
      info.keys.push_back(c);
    }
    out.push_back(std::move(info));
  }
  store.EndRead();
  return rc;
}

int ForEachRecord(PageStore& store, const TableInfo& table, const std::function<bool(const StoredRecord&)>& each) {
  int rc = store.BeginRead();
  if (rc != 0) return rc;
  Tree tree(store);
  TableId t = TableIdOf(table.number);
  // Data records sort under this prefix; a 9-byte key (4 bytes of table number, the kind byte, 4
  // of record number) marks one, so the loop ends at the first key that leaves the prefix or has
  // another length.
  std::vector<uint8_t> range = IndexPrefix(t, kKindData);
  std::vector<uint8_t> at = range;
  Entry e;
  SeekHint hint;
  bool found = false;
  rc = tree.Find(at, Seek::kAtOrAfter, e, &found, &hint);
  StoredRecord r;
  while (rc == 0 && found && HasPrefix(e.key, range) && e.key.size() == 9) {
    r.number = NumberOf(e.key.data() + 5);
    r.image = e.data;
    r.memos.assign(table.def.memos.size(), {});
    // Each memo is read whole, with a limit of 0x7FFFFFFF bytes for a blob and the declared size
    // for a plain memo.
    for (size_t m = 0; rc == 0 && m < table.def.memos.size() && m < 256; ++m) {
      bool blob = (table.def.memos[m].attributes & kMemoBlob) != 0;
      rc = ReadChunks(tree, store, t, r.number, static_cast<uint8_t>(m), blob,
                      blob ? 0x7FFFFFFF : table.def.memos[m].size, r.memos[m]);
    }
    // A false from `each` ends the walk with the current rc, normally 0.
    if (rc != 0 || !each(r)) break;
    // Swapping hands the current key to `at` without copying; the next Find starts just after it,
    // reusing the hint from the last search.
    at.swap(e.key);
    rc = tree.Find(at, Seek::kAfter, e, &found, &hint);
  }
  store.EndRead();
  return rc;
}

// Returns 0 when the file passes, 1 when a check fails (text in `problem`), or the BeginRead
// error.
int CheckFile(PageStore& store, std::string* problem) {
  problem->clear();
  int rc = store.BeginRead();
  if (rc != 0) {
    *problem = "the header cannot be read (" + std::to_string(rc) + ")";
    return rc;
  }
  Header h = store.Head();
  std::map<uint32_t, TableCheck> tables;  // by number
  std::map<std::string, uint32_t> names;
  Walk walk{store, problem, {}, {}, false, {}};
  // Files each leaf entry by its key layout: a table-name kind byte followed by the name, or a
  // 4-byte table number, a kind byte at offset 4 and kind-specific bytes after it.
  walk.visit = [&](const Entry& e) -> bool {
    const auto& k = e.key;
    if (k.empty()) return walk.Fail("a record with an empty key");
    // A name record's data is the table's 4-byte number; it also creates the TableCheck, so later
    // checks can require a name.
    if (k[0] == kKindTableName) {
      if (e.data.size() != 4) return walk.Fail("table name record without a table number");
      uint32_t n = NumberOf(e.data.data());
      names[std::string(k.begin() + 1, k.end())] = n;
      tables[n].info.name = std::string(k.begin() + 1, k.end());
      tables[n].info.number = n;
      return true;
    }
    if (k.size() < 6) return walk.Fail("record " + Hex(k) + " of no known kind");
    uint32_t n = NumberOf(k.data());
    TableCheck& t = tables[n];
    uint8_t kind = k[4];
    if (kind == kKindData) {
      if (k.size() != 9) return walk.Fail("data record key " + Hex(k) + " has the wrong length");
      t.records[NumberOf(k.data() + 5)] = e.data;
    } else if (kind == kKindCounters) {
      // A counters record is keyed by byte 5, the key number or the data kind, and holds 8 bytes.
      if (k.size() != 6 || e.data.size() != 8) return walk.Fail("counters record " + Hex(k) + " malformed");
      t.counters.insert(k[5]);
    } else if (kind == kKindDefinition || kind == kKindCharTables) {
      // Read again below through the table functions.
    } else if (kind == kKindMemo) {
      if (k.size() != 12) return walk.Fail("memo chunk key " + Hex(k) + " has the wrong length");
      uint32_t rec = NumberOf(k.data() + 5);
      // The owning record must already have been gathered; the walk visits keys in ascending
      // order.
      if (!t.records.count(rec)) return walk.Fail("memo chunk " + Hex(k) + " of a missing record");
    } else {
      // Any other kind byte is the key number of an index entry whose data is the 4-byte record
      // number.
      if (e.data.size() != 4) return walk.Fail("index entry " + Hex(k) + " without a record number");
      t.index.emplace_back(kind, k, NumberOf(e.data.data()));
    }
    return true;
  };
  bool ok = true;
  // An empty tree has no root and goes straight to the region count.
  if (h.root != kNoPage) ok = walk.Page(h.root, -1, nullptr, nullptr);
  uint64_t slots = 0;
  // Every page counted in the header's regions must have been reached exactly once, so pages that
  // no path reaches fail here.
  for (int i = 1; i <= kMaxClass; ++i) slots += h.PagesIn(i);
  if (ok && slots != walk.seen.size()) {
    ok = walk.Fail("regions hold " + std::to_string(slots) + " pages but the tree uses " +
                   std::to_string(walk.seen.size()));
  }
  // Newer copies of an interrupted commit leave the first length at the old end.
  const bool length_ok = store.HasPendingCopies() ? h.length1 >= h.UsedLength() : h.length1 == h.UsedLength();
  if (ok && !length_ok) ok = walk.Fail("file length does not match the regions");
  Tree tree(store);
  // Cross-checks run in table-number order and stop at the first table that fails.
  for (auto it = tables.begin(); ok && it != tables.end(); ++it) {
    TableCheck& t = it->second;
    const uint32_t n = it->first;
    // Data, counters or index records under a number that no name record gave.
    if (t.info.name.empty()) {
      ok = walk.Fail("records of table " + std::to_string(n) + " without a table name");
      break;
    }
    TableId id = TableIdOf(n);
    if (ReadDefinition(tree, id, t.info.def) != 0) {
      ok = walk.Fail("table " + t.info.name + ": definition missing or malformed");
      break;
    }
    if (ReadCharTables(tree, id, t.info.tables) != 0) {
      ok = walk.Fail("table " + t.info.name + ": character tables missing");
      break;
    }
    Counters c;
    bool found = false;
    // The data counters' count must equal the records seen in the walk.
    ReadCounters(tree, id, kKindData, &c, &found);
    if (!found || c.count != t.records.size()) {
      ok = walk.Fail("table " + t.info.name + ": record counter " + std::to_string(c.count) + ", records " +
                     std::to_string(t.records.size()));
      break;
    }
    for (const auto& [rec, image] : t.records) {
      if (image.size() != t.info.def.record_length) {
        ok = walk.Fail("table " + t.info.name + ": record " + std::to_string(rec) + " has the wrong length");
        break;
      }
      // Memo chunks are read as ForEachRecord reads them; a failure leaves both loops through
      // `ok`.
      for (size_t m = 0; ok && m < t.info.def.memos.size() && m < 256; ++m) {
        std::vector<uint8_t> text;
        bool blob = (t.info.def.memos[m].attributes & kMemoBlob) != 0;
        std::string quiet;
        if (ReadChunks(tree, store, id, rec, static_cast<uint8_t>(m), blob, blob ? 0x7FFFFFFF : t.info.def.memos[m].size,
                       text) != 0) {
          ok = walk.Fail("table " + t.info.name + ": broken memo chunks of record " + std::to_string(rec));
        }
      }
      if (!ok) break;
    }
    std::vector<uint32_t> per_key(t.info.def.keys.size(), 0);
    for (size_t k = 0; ok && k < t.info.def.keys.size(); ++k) {
      KeyShape shape;
      // A malformed shape is still pushed so key numbers keep matching positions in `shapes`; `ok`
      // then skips the index check.
      if (!ShapeOfKey(t.info.def, k, shape)) ok = walk.Fail("table " + t.info.name + ": key " + std::to_string(k) + " malformed");
      t.shapes.push_back(shape);
    }
    for (auto& [key, entry, rec] : t.index) {
      if (!ok) break;
      if (key >= t.shapes.size()) {
        ok = walk.Fail("table " + t.info.name + ": index entry of an undeclared key " + Hex(entry));
        break;
      }
      auto r = t.records.find(rec);
      if (r == t.records.end()) {
        ok = walk.Fail("table " + t.info.name + ": index entry " + Hex(entry) + " names missing record " +
                       std::to_string(rec));
        break;
      }
      std::vector<uint8_t> image = r->second;
      // With OEM tables, string fields are converted to ANSI first, because key values come from
      // the program's form of the record, as the build code makes them.
      if (t.info.tables.oem) {
        for (const DefField& f : t.info.def.fields) {
          if ((f.type == kString || f.type == kCString || f.type == kPString) && f.over == 0 &&
              uint32_t{f.offset} + f.size <= image.size()) {
            OemToAnsi(reinterpret_cast<char*>(image.data() + f.offset), f.type == kString ? f.size : 0);
          }
        }
      }
      // The expected entry is the index prefix, the encoded value and, for keys that allow
      // duplicates, the record number; it must equal the stored key byte for byte.
      std::vector<uint8_t> expect = IndexPrefix(id, key);
      EncodeKey(t.shapes[key], t.info.tables, image.data(), expect);
      if (t.shapes[key].dup) PutNumber(expect, rec);
      if (expect != entry) {
        ok = walk.Fail("table " + t.info.name + ": index entry " + Hex(entry) + " does not match record " +
                       std::to_string(rec));
        break;
      }
      ++per_key[key];
    }
    for (size_t k = 0; ok && k < t.shapes.size(); ++k) {
      Counters kc;
      ReadCounters(tree, id, static_cast<uint8_t>(k), &kc, &found);
      // Each key's count must equal its index entries, and count plus second must equal the
      // table's records.
      if (!found || kc.count != per_key[k] || uint64_t{kc.count} + kc.second != t.records.size()) {
        ok = walk.Fail("table " + t.info.name + ": key " + std::to_string(k) + " counters (" + std::to_string(kc.count) +
                       ", " + std::to_string(kc.second) + ") against " + std::to_string(per_key[k]) + " entries and " +
                       std::to_string(t.records.size()) + " records");
      }
    }
  }
  // The read section always closes; a failure's text stays in `problem`.
  store.EndRead();
  return ok ? 0 : 1;
}

}  // namespace pw::files::keyed

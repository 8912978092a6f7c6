// Opening, creating, removing, emptying and closing a table of a keyed file.
#include <cstring>

#include "core/locale.h"
#include "files/file_names.h"
#include "files/keyed/keyed_state.h"
#include "files/os_errors.h"
#include "files/posix_file.h"

namespace pw::files::keyed {
namespace {

// Codes returned to callers: 2 when the table is absent, 47 for a definition that does not match
// or cannot be encoded, 88 for an over-long key.
constexpr int kFileNotFound = 2;
constexpr int kInvalidRecordDecl = 47;
constexpr int kInvalidKeyLength = 88;
// The largest record and key value that always fit a page unpacked.
constexpr uint32_t kMaxRecordBytes = 15000;
constexpr uint32_t kMaxKeyBytes = 4000;

int CountGroups(const Definition& def) {
  int n = 0;
  for (const DefField& f : def.fields) n += f.type == kGroup ? 1 : 0;
  return n;
}

// Sets held to 0 without releasing it, so a caller holding a record must call ReleaseRecord first,
// as DoClose does.
void ResetRecordState(KeyedState& s) {
  s.pending.clear();
  s.has_pending = false;
  s.current = 0;
  s.seq = Sequence();
  s.data_hint = SeekHint();
  s.memo_hint = SeekHint();
  s.no_memo_next = false;
  s.held = 0;
  s.watch_armed = false;
  s.watch_image.clear();
  s.stream_by_view = false;
}

// Shapes of the stored keys; 47/88 when a key cannot be encoded.
int PrepareKeys(const FileDecl& file, KeyedState& s) {
  // Rebuilt from the stored definition on each open; one blob slot is kept per declared memo.
  s.shapes.clear();
  for (size_t k = 0; k < s.def.keys.size(); ++k) {
    KeyShape shape;
    if (!ShapeOfKey(s.def, k, shape)) return kInvalidRecordDecl;
    if (shape.length > kMaxKeyBytes) return kInvalidKeyLength;
    s.shapes.push_back(std::move(shape));
  }
  s.blobs.assign(file.memos.size(), {});
  return 0;
}

}  // namespace

// Creates the state on first use; the cast relies on file.state only ever holding a KeyedState.
KeyedState& StateOf(FileDecl& file) {
  if (!file.state) file.state = std::make_unique<KeyedState>();
  return static_cast<KeyedState&>(*file.state);
}

// Splits at the first "\!" whose left part is not an existing folder, uppercasing the table; e.g.
// "DATA\!cust" gives file DATA and table CUST unless DATA is a folder, in which case a later "\!"
// is tried. With no usable split the whole name is the file and the table is UNNAMED.
void SplitName(std::string_view name, std::string* path, std::string* table) {
  std::string_view file = name;
  *table = "UNNAMED";
  for (size_t at = name.find("\\!"); at != std::string_view::npos; at = name.find("\\!", at + 1)) {
    std::string_view before = name.substr(0, at);
    if (!before.empty() && FolderExists(OsPathFromName(before))) continue;
    file = before;
    *table = ToUpperText(name.substr(at + 2));
    break;
  }
  *path = ResolveCase(WithDefaultExtension(OsPathFromName(file), ".BRK"));
}

// Reads the table's number, definition and character tables in one read transaction. The store is
// kept in s.store only on success; every failure after AcquireStore releases it.
int DoOpen(FileDecl& file, KeyedState& s, int mode) {
  ResetRecordState(s);
  s.os_error = 0;
  SplitName(s.name, &s.path, &s.table);
  PageStore* store = nullptr;
  int rc = AcquireStore(s.path, mode, false, s.owner, &store, &s.os_error);
  if (rc != 0) return rc;
  store->SetDisplayName(s.name);
  auto fail = [&](int code) {
    ReleaseStore(store);
    return code;
  };
  rc = store->BeginRead();
  if (rc != 0) return fail(rc);
  Tree tree(*store);
  bool found = false;
  rc = FindTable(tree, s.table, &s.number, &found);
  if (rc == 0 && !found) rc = kFileNotFound;
  if (rc == 0) {
    s.t = TableIdOf(s.number);
    rc = ReadDefinition(tree, s.t, s.def);
  }
  Definition declared;
  // The definition stored in the file must equal the one the program declares, else 47.
  if (rc == 0 && (DefinitionOf(file, declared) != 0 || !SameDefinition(s.def, declared))) rc = kInvalidRecordDecl;
  if (rc == 0) rc = ReadCharTables(tree, s.t, s.tables);
  // EndRead follows every successful BeginRead, whatever rc the lookups left.
  store->EndRead();
  if (rc == 0) rc = PrepareKeys(file, s);
  if (rc != 0) return fail(rc);
  int groups = CountGroups(s.def);
  // Groups are taken last, so no failure path has to give them back.
  rc = TakeGroups(groups);
  if (rc != 0) return fail(rc);
  s.groups = groups;
  s.store = store;
  s.mode = mode;
  return 0;
}

// Checks the record length and every key against the limits before the file is touched, then
// builds the table in one write transaction: old table with the same name erased, a new number,
// the name record, definition, counters for data and each key, and character tables. The store is
// released, not kept open.
int DoCreate(FileDecl& file, KeyedState& s) {
  ResetRecordState(s);
  s.os_error = 0;
  Definition def;
  int rc = DefinitionOf(file, def);
  if (rc != 0) return rc;
  if (def.record_length > kMaxRecordBytes) return kInvalidRecordDecl;
  for (size_t k = 0; k < def.keys.size(); ++k) {
    KeyShape shape;
    if (!ShapeOfKey(def, k, shape)) return kInvalidRecordDecl;
    if (shape.length > kMaxKeyBytes) return kInvalidKeyLength;
  }
  SplitName(s.name, &s.path, &s.table);
  PageStore* store = nullptr;
  rc = AcquireStore(s.path, kReadWrite | kDenyWrite, true, s.owner, &store, &s.os_error);
  if (rc != 0) return rc;
  store->SetDisplayName(s.name);
  rc = store->BeginWrite();
  if (rc != 0) {
    ReleaseStore(store);
    return rc;
  }
  Tree tree(*store);
  bool found = false;
  uint32_t old = 0;
  rc = FindTable(tree, s.table, &old, &found);
  if (rc == 0 && found) {
    // The 4-byte table id is the prefix of every record of the old table.
    std::vector<uint8_t> prefix(4);
    TableId t = TableIdOf(old);
    std::memcpy(prefix.data(), t.data(), 4);
    rc = ErasePrefix(tree, *store, prefix);
  }
  uint32_t number = 0;
  // A recreated table always gets a fresh number, never the old one.
  if (rc == 0) rc = store->NextNumber(&number);
  TableId t = TableIdOf(number);
  bool existed = false;
  if (rc == 0) rc = tree.Put(TableNameKey(s.table), t, true, &existed);
  if (rc == 0) rc = WriteDefinition(tree, t, def);
  if (rc == 0) rc = WriteCounters(tree, t, kKindData, {});
  for (size_t k = 0; rc == 0 && k < def.keys.size(); ++k) {
    rc = WriteCounters(tree, t, static_cast<uint8_t>(k), {});
  }
  if (rc == 0) {
    CharTables tables = CurrentCharTables((file.attributes & kFileOem) != 0);
    rc = tree.Put(CharTablesKey(t), EncodeCharTables(tables), true, &existed);
  }
  // On any failure the changes are discarded before EndWrite receives rc.
  if (rc != 0) store->Discard();
  rc = store->EndWrite(rc);
  int close_rc = ReleaseStore(store);
  // An error from the transaction wins over one from releasing the store.
  return rc != 0 ? rc : close_rc;
}

// Erases the table's records and its name record; when no table remains and this is the store's
// only use, the file itself is unlinked after the store is released.
int DoRemove(FileDecl& file, KeyedState& s) {
  (void)file;
  s.os_error = 0;
  SplitName(s.name, &s.path, &s.table);
  PageStore* store = nullptr;
  int rc = AcquireStore(s.path, kReadWrite | kDenyWrite, false, s.owner, &store, &s.os_error);
  if (rc != 0) return rc;
  store->SetDisplayName(s.name);
  rc = store->BeginWrite();
  if (rc != 0) {
    ReleaseStore(store);
    return rc;
  }
  Tree tree(*store);
  bool found = false;
  uint32_t number = 0;
  rc = FindTable(tree, s.table, &number, &found);
  if (rc == 0 && !found) rc = kFileNotFound;
  if (rc == 0) {
    TableId t = TableIdOf(number);
    rc = ErasePrefix(tree, *store, t);
  }
  if (rc == 0) rc = tree.Erase(TableNameKey(s.table), &found);
  bool last = false;
  if (rc == 0) {
    std::vector<std::pair<std::string, uint32_t>> tables;
    rc = ListTables(tree, tables);
    last = rc == 0 && tables.empty();
  }
  if (rc != 0) store->Discard();
  rc = store->EndWrite(rc);
  // Counted before ReleaseStore, while this use still counts as one.
  bool sole = StoreUses(store) == 1;
  int close_rc = ReleaseStore(store);
  if (rc == 0 && close_rc == 0 && last && sole) {
    int err = Io().Unlink(s.path);
    if (err != 0) return FileErrorFromErrno(err, &s.os_error, s.path);
  }
  return rc != 0 ? rc : close_rc;
}

// Needs an open store. Erases each key's index entries, the data records and the memos, then
// writes empty counters for each key and for data; record state is reset even when a step fails.
int DoEmpty(FileDecl& file, KeyedState& s) {
  (void)file;
  int rc = s.store->BeginWrite();
  if (rc != 0) return rc;
  Tree tree(*s.store);
  s.pending.clear();
  s.has_pending = false;
  // Data records, index entries and memos go; names, definitions, tables stay.
  for (uint8_t k = 0; rc == 0 && k < s.shapes.size(); ++k) rc = ErasePrefix(tree, *s.store, IndexPrefix(s.t, k));
  if (rc == 0) rc = ErasePrefix(tree, *s.store, IndexPrefix(s.t, kKindData));
  if (rc == 0) rc = ErasePrefix(tree, *s.store, IndexPrefix(s.t, kKindMemo));
  for (uint8_t k = 0; rc == 0 && k < s.shapes.size(); ++k) rc = WriteCounters(tree, s.t, k, {});
  if (rc == 0) rc = WriteCounters(tree, s.t, kKindData, {});
  if (rc != 0) s.store->Discard();
  ResetRecordState(s);
  return s.store->EndWrite(rc);
}

// Releases any held record and settles counters before the store goes; Flush runs only when
// changes are being kept and this is the store's last use. Groups are given back and state reset
// whatever the outcome; the first error is returned.
int DoClose(FileDecl& file, KeyedState& s) {
  (void)file;
  if (!s.store) return 0;
  if (s.held != 0) s.store->ReleaseRecord(s.held);
  int rc = SettleCounters(s);
  if (rc == 0 && s.store->KeepingChanges() && StoreUses(s.store) == 1) rc = s.store->Flush();
  int close_rc = ReleaseStore(s.store);
  GiveGroups(s.groups);
  s.groups = 0;
  s.store = nullptr;
  ResetRecordState(s);
  return rc != 0 ? rc : close_rc;
}

}  // namespace pw::files::keyed

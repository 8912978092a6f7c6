// Opening, creating, closing, emptying, removing, renaming and copying a
// data-file family.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/value.h"
#include "files/dat21/dat_crypt.h"
#include "files/dat21/dat_state.h"
#include "files/dat21/memo_file.h"
#include "files/file_names.h"
#include "files/os_errors.h"

namespace pw::files::dat21 {
namespace {

// Status codes returned from this file. 36 is also what UnsealHeader and DecodeDescription report,
// and 47 is what CompareDescriptions reports.
constexpr int kInvalidDataFile = 36;
constexpr int kInvalidRecordDecl = 47;
constexpr int kKeyMustBeRebuilt = 46;
constexpr int kMemoMissing = 73;
constexpr int kUnsupportedType = 79;
constexpr int kUnableToRollback = 65;

// Any failure of stat, not only a missing file, counts as "does not exist".
bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Maps 0..9 to '0'..'9' and 10..35 to 'A'..'Z'; callers pass values already reduced mod 36.
char Base36(int digit) { return static_cast<char>(digit < 10 ? '0' + digit : 'A' + digit - 10); }

// The one memo a record may have; 79 for a BLOB or a second memo.
int MemoOf(const FileDecl& file, MemoDecl** memo) {
  *memo = nullptr;
  // Only the first plain memo is accepted. A BLOB, or any memo after the first, returns 79, so
  // callers must check the code before using *memo.
  for (MemoDecl& m : file.memos) {
    if (m.kind != MemoKind::kMemo || *memo != nullptr) return kUnsupportedType;
    *memo = &m;
  }
  return 0;
}

// Creation uses the owner only as typed. DoOpen may also retry with the blank-padded form.
uint16_t CreationKeyWord(const DatState& s) { return OwnerKeyWord(s.owner); }

// Returns the state to what a fresh open expects. The hold and the operation lock are released
// while the data file is still open, caches are dropped before the files close, and every per-open
// flag goes back to its default, with maintain_time set back to true.
void CloseFamily(DatState& s) {
  ReleaseHold(s);
  if (s.data.IsOpen() && (s.locked_by_lock || s.locked_by_transaction)) ReleaseOperationLock(s);
  s.data.UseCache(0, 0);
  s.memo.UseCache(0, 0);
  s.data.file.Close();
  s.memo.file.Close();
  s.keys.clear();
  s.journal.reset();
  s.locked_by_lock = s.locked_by_transaction = false;
  s.header_pending = s.disk_dirty = false;
  s.current = 0;
  s.current_image.clear();
  s.cursor = Cursor();
  s.watch_record = 0;
  s.watch_raw.clear();
  s.no_memo_next = false;
  s.rebuild_counts = false;
  s.ignore_status = s.ignore_corruptions = false;
  s.maintain_time = true;
  s.transaction_finished = false;
}

// The byte ranges of text fields, converted for a file that keeps OEM text.
void FindTextRanges(const FileDecl& file, DatState& s) {
  // Fields lying over another field (over != 0) are skipped so their bytes are not converted
  // twice. A declaration without a layout has no text ranges.
  s.text_ranges.clear();
  if (file.layout == nullptr) return;
  for (const FieldDecl& f : file.layout->fields) {
    if (f.over == 0 && f.IsString()) s.text_ranges.emplace_back(f.offset, f.TotalBytes());
  }
}

// Pairs each stored key declaration with the next key description, in order. This relies on
// s.description.keys holding only stored keys in declaration order, and on it being decoded first,
// since the kind comes from the file. A negative component number is a descending component of
// field -n. key_slot_of_decl is filled with 0xFF bytes so that every unmapped entry reads as -1;
// declarations past index 255 are never mapped. The result is always 0.
int BuildKeyShapes(FileDecl& file, DatState& s) {
  s.keys.clear();
  std::memset(s.key_slot_of_decl, -1, sizeof s.key_slot_of_decl);
  size_t desc_index = 0;
  for (size_t i = 0; i < file.keys.size(); ++i) {
    KeyDecl& decl = file.keys[i];
    if (!IsStoredKey(decl)) continue;
    StoredKey k;
    k.decl = &decl;
    k.kind = s.description.keys[desc_index++].kind;
    k.shape.nocase = (decl.attributes & kKeyNoCase) != 0;
    k.shape.oem = s.oem;
    for (int32_t component : decl.components) {
      const FieldDecl* f = file.layout->Field(component < 0 ? -component : component);
      KeyComponent c;
      c.type = f->type;
      c.offset = f->offset;
      c.length = f->size;
      c.descending = component < 0;
      k.shape.components.push_back(c);
      k.shape.value_length += f->size;
    }
    if (i < 256) s.key_slot_of_decl[i] = static_cast<int>(s.keys.size());
    s.keys.push_back(std::move(k));
  }
  return 0;
}

int OpenKeyFiles(FileDecl& file, DatState& s, int access) {
  for (StoredKey& k : s.keys) {
    std::string path = FamilyPath(s.data_path, KeyExtension(*k.decl, k.decl->Number()));
    // The family index comes from the key's position in s.keys, so the vector must not be
    // reordered after this.
    k.file.index = FamilyKeyIndex(static_cast<int>(&k - s.keys.data()));
    int os = 0;
    int rc = k.file.file.Open(path, access | kDenyNone, false, &os);
    // The tree object is built even when the key file cannot be opened, so a later BUILD has
    // something to rebuild into.
    k.tree = std::make_unique<KeyFile>(k.file, k.shape.value_length, k.kind,
                                       static_cast<uint8_t>(k.shape.components.size()));
    // These are the same codes the memo open turns into 73 (memo missing). Here they mark the key
    // for rebuilding instead of failing the open.
    if (rc == 2 || rc == 3) {
      k.must_rebuild = true;
      continue;
    }
    if (rc != 0) {
      s.os_error = os;
      return rc;
    }
    // A load reporting 46, or a header whose consistent flag is not 1, marks the key for
    // rebuilding. Any other load error fails the open.
    rc = k.tree->Load();
    if (rc == kKeyMustBeRebuilt) {
      k.must_rebuild = true;
    } else if (rc != 0) {
      return rc;
    } else if (k.tree->Header().consistent != 1) {
      k.must_rebuild = true;
    }
  }
  (void)file;
  return 0;
}

}  // namespace

// A journal left by a program that ended inside a transaction: undone
// unless its transaction's marker says it was committed.
int RecoverAbandonedJournal(const std::string& journal_path) {
  // A missing journal, or one still held by a live program, needs nothing. When the marker file
  // starts with "Q21TR", the transaction id as 16 hex digits and "DONE" (for example, txid 0x1a
  // gives "Q21TR 000000000000001a DONE"), the transaction committed and the journal is only
  // deleted. Otherwise RecoverJournal undoes it. Either failure gives 65. The line buffer is
  // zero-filled and read with one byte to spare, so it stays terminated, and only a prefix is
  // compared.
  if (!Exists(journal_path) || JournalHeld(journal_path)) return 0;
  uint64_t txid = 0;
  std::string marker;
  if (ReadJournalOwner(journal_path, &txid, &marker)) {
    int fd = -1;
    if (Io().Open(marker, O_RDONLY, 0, &fd) == 0) {
      char line[64] = {};
      size_t done = 0;
      Io().ReadAt(fd, 0, line, sizeof line - 1, &done);
      Io().Close(fd);
      char expected[64];
      std::snprintf(expected, sizeof expected, "Q21TR %016llx DONE", static_cast<unsigned long long>(txid));
      if (std::strncmp(line, expected, std::strlen(expected)) == 0) {
        return Io().Unlink(journal_path) == 0 ? 0 : kUnableToRollback;
      }
    }
  }
  return RecoverJournal(journal_path) == 0 ? 0 : kUnableToRollback;
}

// ".I" for an index and ".K" otherwise, then two base-36 digits. For example, number 40 gives
// 40/36 = 1 and 40%36 = 4, so ".K14". From 1296 upward the first digit wraps.
std::string KeyExtension(const KeyDecl& key, int number) {
  std::string ext = ".";
  ext += (key.attributes & kKeyIndex) ? 'I' : 'K';
  ext += Base36((number / 36) % 36);
  ext += Base36(number % 36);
  return ext;
}

std::string DataPathFor(std::string_view name) {
  return ResolveCase(WithDefaultExtension(OsPathFromName(name), ".DAT"));
}

std::string FamilyPath(const std::string& data_path, std::string_view extension) {
  return ResolveCase(ReplaceExtension(data_path, extension));
}

// Any earlier open on this state is closed first. The abandoned journal is recovered before the
// data file is opened, so the header read below already reflects the rollback.
int DoOpen(FileDecl& file, DatState& s, int mode) {
  CloseFamily(s);
  s.os_error = 0;
  MemoDecl* memo_decl = nullptr;
  int rc = MemoOf(file, &memo_decl);
  if (rc != 0) return rc;
  s.data_path = DataPathFor(s.name.empty() ? std::string(file.label) : s.name);
  rc = RecoverAbandonedJournal(FamilyPath(s.data_path, ".LOG"));
  if (rc != 0) return rc;

  rc = s.data.file.Open(s.data_path, mode, false, &s.os_error);
  if (rc != 0) return rc;
  s.data.index = kFamilyData;
  s.mode = mode;
  // The high nibble of mode is the sharing mode and the low two bits are the access.
  s.exclusive = (mode & 0xF0) == kDenyAll;
  s.writable = (mode & 0x03) != kReadOnly;
  s.oem = (file.attributes & kFileOem) != 0;
  FindTextRanges(file, s);

  // Every failure after the data file opens goes through here, so no partial family stays open and
  // the operation lock is dropped.
  auto fail = [&](int code) {
    CloseFamily(s);
    return code;
  };
  // A shared open reads the header and descriptions under the operation lock so another station
  // cannot change them in between. The lock is released near the end of the open.
  if (!s.exclusive) {
    rc = TakeOperationLock(s, false, Settings().lock_wait_millis);
    if (rc != 0) return fail(rc);
  }
  uint8_t bytes[kHeaderSize];
  bool whole = false;
  int err = s.data.ReadWhole(0, bytes, sizeof bytes, &whole);
  if (err != 0) return fail(s.SysError(err, s.data_path));
  if (!whole) return fail(kInvalidDataFile);
  // The owner as typed, then as the blank-padded variable holds it.
  s.key_word = OwnerKeyWord(s.owner);
  rc = UnsealHeader(bytes, s.key_word, s.header);
  // Attribute bytes 2..3 are never XORed, so the owned bit can be tested before decrypting. The
  // retry uses the owner variable's full, blank-padded length.
  if (rc != 0 && file.owner.Present() && (LoadU16(bytes + 2) & kHdrOwned)) {
    std::string padded(file.owner.data, file.owner.length);
    s.key_word = OwnerKeyWord(padded);
    rc = UnsealHeader(bytes, s.key_word, s.header);
  }
  if (rc != 0) return fail(rc);

  uint64_t size = 0;
  err = s.data.Size(&size);
  if (err != 0) return fail(s.SysError(err, s.data_path));
  const DatHeader& h = s.header;
  // The slot must hold more than its 5-byte prefix, and the description area must lie between byte
  // 85 and the end of the file and be no larger than 1 MiB. For example, first_record 85 means an
  // empty description area.
  if (h.slot_length <= kSlotPrefix || h.first_record < kHeaderSize ||
      h.first_record - kHeaderSize > kMaxDescriptionBytes || h.first_record > size) {
    return fail(kInvalidDataFile);
  }
  std::vector<uint8_t> desc_bytes(h.first_record - kHeaderSize);
  err = s.data.ReadWhole(kHeaderSize, desc_bytes.data(), desc_bytes.size(), &whole);
  if (err != 0) return fail(s.SysError(err, s.data_path));
  if (!whole) return fail(kInvalidDataFile);
  rc = DecodeDescription(desc_bytes, h, s.description);
  if (rc != 0) return fail(rc);
  Description declared;
  rc = Describe(file, declared);
  if (rc != 0) return fail(rc);
  rc = CompareDescriptions(s.description, declared);
  // The layout must match the file in slot length (record size + 5) and in whether a memo exists,
  // beyond what CompareDescriptions checks.
  if (rc == 0 && h.slot_length != file.RecordSize() + kSlotPrefix) rc = kInvalidRecordDecl;
  if (rc == 0 && h.Has(kHdrMemo) != (memo_decl != nullptr)) rc = kInvalidRecordDecl;
  if (rc != 0) return fail(rc);
  s.owned = h.Has(kHdrOwned);
  // The encrypted bit counts only on an owned file.
  s.encrypted = s.owned && h.Has(kHdrEncrypted);

  // The memo and key files take the data file's read or write access but deny nothing; sharing is
  // decided by the data file's mode.
  int access = s.writable ? kReadWrite : kReadOnly;
  if (memo_decl != nullptr) {
    s.memo_decl = memo_decl;
    s.has_memo = true;
    s.memo.index = kFamilyMemo;
    int os = 0;
    rc = s.memo.file.Open(FamilyPath(s.data_path, ".MEM"), access | kDenyNone, false, &os);
    if (rc == 2 || rc == 3) return fail(kMemoMissing);
    if (rc != 0) {
      s.os_error = os;
      return fail(rc);
    }
    MemoFile memo(s.memo, s.encrypted, s.key_word);
    rc = memo.Check(&s.os_error);
    if (rc != 0) return fail(rc);
  } else {
    s.memo_decl = nullptr;
    s.has_memo = false;
  }

  // Needs s.description decoded above, because each key's kind is taken from the file.
  BuildKeyShapes(file, s);
  rc = OpenKeyFiles(file, s, access);
  if (rc != 0) return fail(rc);
  UseFamilyCaches(s);
  // A dirty bit seen while other programs have the file open may be theirs, so it only triggers
  // rebuilding when this is the only opener.
  if (h.Has(kHdrDirty) && !OthersHaveOpen(s)) {
    // A program stopped in the middle of a change: nothing the keys or the
    // counts say can be trusted until they are rebuilt.
    s.rebuild_counts = true;
    for (StoredKey& k : s.keys) k.must_rebuild = true;
  }
  if (!s.exclusive) ReleaseOperationLock(s);
  ApplyDriverString(file, s);

  s.bits &= ~(kStWrite | kStExclusive);
  if (s.writable) s.bits |= kStWrite;
  if (s.exclusive) s.bits |= kStExclusive;
  // The first key needing a rebuild makes the open return 46 while the open bit is still set.
  for (const StoredKey& k : s.keys) {
    if (k.must_rebuild) {
      // The file stays open so that BUILD can repair it.
      s.bits |= kStOpen;
      return kKeyMustBeRebuilt;
    }
  }
  return 0;
}

// Describe and MemoOf run before any file is touched, so 47, 79 or 88 leave the disk unchanged.
int DoCreate(FileDecl& file, DatState& s) {
  s.os_error = 0;
  Description desc;
  int rc = Describe(file, desc);
  if (rc != 0) return rc;
  MemoDecl* memo_decl = nullptr;
  rc = MemoOf(file, &memo_decl);
  if (rc != 0) return rc;
  std::string data_path = DataPathFor(s.name.empty() ? std::string(file.label) : s.name);
  std::string journal = FamilyPath(data_path, ".LOG");

  FamilyFile data;
  rc = data.file.Open(data_path, kReadWrite | kDenyAll, true, &s.os_error);
  if (rc != 0) return rc;
  // A stale journal from an earlier file of this name is deleted unless a live program holds it.
  if (Exists(journal) && !JournalHeld(journal)) Io().Unlink(journal);

  DatHeader h;
  bool owned = !s.owner.empty();
  uint16_t key = CreationKeyWord(s);
  h.attributes = kHdrAlways;
  if (owned) h.attributes |= kHdrOwned;
  // As on open, encryption is recorded only for an owned file.
  if (owned && (file.attributes & kFileEncrypt)) h.attributes |= kHdrEncrypted;
  if (memo_decl != nullptr) h.attributes |= kHdrMemo;
  if (file.attributes & kFileReclaim) h.attributes |= kHdrReclaim;
  h.key_count = static_cast<uint8_t>(desc.keys.size());
  h.field_count = static_cast<uint16_t>(desc.fields.size());
  h.picture_count = static_cast<uint16_t>(desc.pictures.size());
  h.array_count = static_cast<uint16_t>(desc.arrays.size());
  h.slot_length = static_cast<uint16_t>(file.RecordSize() + kSlotPrefix);
  // Records start right after the header and the descriptions, and the memo length is clipped to
  // 65535.
  h.first_record = static_cast<uint32_t>(kHeaderSize + desc.EncodedSize());
  h.file_prefix = desc.file_prefix;
  if (memo_decl != nullptr) h.memo_length = static_cast<uint16_t>(std::min<uint32_t>(memo_decl->size, 0xFFFF));

  std::vector<uint8_t> bytes = EncodeDescription(desc);
  // The descriptions go in first. The header is then stamped through a temporary state, exactly as
  // an open file would write it. Truncating to first_record drops the records of any earlier file
  // that had this name.
  int err = data.Write(kHeaderSize, bytes.data(), bytes.size());
  DatState temp;  // header stamping as an open file would do it
  temp.header = h;
  temp.key_word = key;
  temp.data.file = std::move(data.file);
  temp.data_path = data_path;
  if (err == 0) {
    rc = WriteHeader(temp, true);
    if (rc != 0) return rc;
    err = temp.data.Truncate(h.first_record);
  }
  if (err == 0) err = temp.data.Sync();
  if (err != 0) return s.SysError(err, data_path);

  if (memo_decl != nullptr) {
    FamilyFile memo;
    rc = memo.file.Open(FamilyPath(data_path, ".MEM"), kReadWrite | kDenyAll, true, &s.os_error);
    if (rc != 0) return rc;
    MemoFile m(memo, owned && (file.attributes & kFileEncrypt), key);
    rc = m.Create(&s.os_error);
    if (rc != 0) return rc;
  }
  // Each stored key's file is created and reset to an empty tree, using the same key description
  // order that BuildKeyShapes relies on.
  size_t desc_index = 0;
  for (const KeyDecl& decl : file.keys) {
    if (!IsStoredKey(decl)) continue;
    const KeyDesc& kd = desc.keys[desc_index++];
    FamilyFile kf;
    rc = kf.file.Open(FamilyPath(data_path, KeyExtension(decl, decl.Number())), kReadWrite | kDenyAll, true,
                      &s.os_error);
    if (rc != 0) return rc;
    KeyFile tree(kf, kd.value_length, kd.kind, static_cast<uint8_t>(kd.components.size()));
    rc = tree.Reset();
    if (rc != 0) return rc;
  }
  return 0;
}

int DoClose(FileDecl& file, DatState& s) {
  (void)file;
  // While counts are due for rebuilding, the header is not rewritten, only the family is flushed.
  // The family is closed even when writing fails, and the first error is returned.
  int rc = s.header_pending && !s.rebuild_counts ? WriteHeader(s, true) : FlushFamily(s);
  CloseFamily(s);
  s.bits = kStOpen;  // the state update clears it
  return rc;
}

// Zeroes the counts and chain heads, cuts the data file back to the end of the descriptions,
// recreates the memo file, and resets every key file, creating any that is missing. Empty keys
// agree with an empty file, so the rebuild flags are cleared and the current record and cursor are
// dropped.
int DoEmpty(FileDecl& file, DatState& s) {
  OpScope op(file, s, true);
  int rc = op.Begin();
  if (rc != 0) return op.End(rc);
  DatHeader& h = s.header;
  h.slots = h.deleted = h.deleted_head = 0;
  h.highest = h.lowest = 0;
  int err = s.data.Truncate(h.first_record);
  if (err != 0) return op.End(s.SysError(err, s.data_path));
  if (s.has_memo) {
    MemoFile memo(s.memo, s.encrypted, s.key_word);
    rc = memo.Create(&s.os_error);
    if (rc != 0) return op.End(rc);
  }
  for (StoredKey& k : s.keys) {
    if (!k.file.IsOpen()) {
      rc = k.file.file.Open(FamilyPath(s.data_path, KeyExtension(*k.decl, k.decl->Number())),
                            kReadWrite | kDenyNone, true, &s.os_error);
      if (rc != 0) return op.End(rc);
    }
    rc = k.tree->Reset();
    if (rc != 0) return op.End(rc);
    k.must_rebuild = false;
  }
  s.rebuild_counts = false;
  s.current = 0;
  s.cursor = Cursor();
  return op.End(0);
}

namespace {

// The family's files as they exist on disk (data file first).
std::vector<std::pair<std::string, std::string>> FamilyFiles(const FileDecl& file, const std::string& data_path) {
  // The data file is always listed, even when absent. Memo, journal and stored key files are
  // listed only when they exist.
  std::vector<std::pair<std::string, std::string>> files;  // (path, extension)
  files.emplace_back(data_path, "");
  for (std::string_view ext : {".MEM", ".LOG"}) {
    std::string p = FamilyPath(data_path, ext);
    if (Exists(p)) files.emplace_back(p, std::string(ext));
  }
  for (const KeyDecl& key : file.keys) {
    if (!IsStoredKey(key)) continue;
    std::string ext = KeyExtension(key, key.Number());
    std::string p = FamilyPath(data_path, ext);
    if (Exists(p)) files.emplace_back(p, ext);
  }
  return files;
}

}  // namespace

// The deny-all probe fails while any other program has the file open, so nothing is removed then.
// Files already gone are ignored. A failure partway stops with the earlier files already deleted.
int DoRemove(FileDecl& file, DatState& s) {
  s.os_error = 0;
  std::string data_path = DataPathFor(s.name.empty() ? std::string(file.label) : s.name);
  PosixFile probe;  // no other program may have it open
  int rc = probe.Open(data_path, kReadWrite | kDenyAll, false, &s.os_error);
  if (rc != 0) return rc;
  for (const auto& [path, ext] : FamilyFiles(file, data_path)) {
    int err = Io().Unlink(path);
    if (err != 0 && err != ENOENT) return s.SysError(err, path);
  }
  return 0;
}

// The empty-name check (45) happens after the target is built.
int DoRename(FileDecl& file, DatState& s, std::string_view new_name) {
  s.os_error = 0;
  std::string data_path = DataPathFor(s.name.empty() ? std::string(file.label) : s.name);
  std::string target = WithDefaultExtension(OsPathFromName(new_name), ".DAT");
  if (new_name.empty()) return 45;
  PosixFile probe;
  int rc = probe.Open(data_path, kReadWrite | kDenyAll, false, &s.os_error);
  if (rc != 0) return rc;
  // An existing target is refused with 90 unless it resolves to this very data file, as when only
  // the letter case changes.
  if (Exists(target) && ResolveCase(target) != data_path) {
    s.os_error = kDosFileExists;
    return 90;
  }
  // Completed renames are undone in reverse order when one fails; errors while undoing are
  // ignored.
  std::vector<std::pair<std::string, std::string>> done;
  for (const auto& [path, ext] : FamilyFiles(file, data_path)) {
    // Each family file takes the target name with its own extension.
    std::string to = ext.empty() ? target : ReplaceExtension(target, ext);
    int err = Io().Rename(path, to);
    if (err != 0) {
      for (auto it = done.rbegin(); it != done.rend(); ++it) Io().Rename(it->second, it->first);
      return s.SysError(err, to);
    }
    done.emplace_back(path, to);
  }
  return 0;
}

// Holding the source with deny-write keeps writers out for the whole copy. The journal is not
// copied, and a file whose target resolves to itself is skipped.
int DoCopy(FileDecl& file, DatState& s, std::string_view new_name) {
  s.os_error = 0;
  std::string data_path = DataPathFor(s.name.empty() ? std::string(file.label) : s.name);
  std::string target = WithDefaultExtension(OsPathFromName(new_name), ".DAT");
  if (new_name.empty()) return 45;
  PosixFile source;  // nobody writes while it is copied
  int rc = source.Open(data_path, kReadOnly | kDenyWrite, false, &s.os_error);
  if (rc != 0) return rc;
  for (const auto& [path, ext] : FamilyFiles(file, data_path)) {
    if (ext == ".LOG") continue;
    std::string to = ext.empty() ? target : ReplaceExtension(target, ext);
    if (ResolveCase(to) == path) continue;
    PosixFile from;
    PosixFile into;
    rc = from.Open(path, kReadOnly | kDenyNone, false, &s.os_error);
    if (rc == 0) rc = into.Open(to, kReadWrite | kDenyAll, true, &s.os_error);
    if (rc != 0) return rc;
    std::vector<uint8_t> buffer(1 << 16);
    uint64_t at = 0;
    // Copies in 64 KiB blocks at matching offsets until a read returns 0 bytes, then syncs each
    // target.
    for (;;) {
      size_t got = 0;
      int err = from.ReadAt(at, buffer.data(), buffer.size(), &got);
      if (err == 0 && got > 0) err = into.WriteAt(at, buffer.data(), got);
      if (err != 0) return s.SysError(err, to);
      if (got == 0) break;
      at += got;
    }
    int err = into.Sync();
    if (err != 0) return s.SysError(err, to);
  }
  return 0;
}

}  // namespace pw::files::dat21

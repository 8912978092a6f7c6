// File, key and memo declarations, the driver entry and its argument list.
//
// How a driver uses this: the application declares each file once as a
// static FileDecl whose first field is the driver's entry. Every file
// statement (files/dispatch.h) packs its arguments into an ArgList and calls
// entry(op, target, args), where `target` names the file and, for key
// operations, the key. On its first call for a file the driver creates its
// private per-file state (a class derived from DriverFileState) in
// `file.state`; the state lives until the program ends. Around the work
// proper the driver calls the shared CheckState / UpdateState
// (files/state_check.h) with the state's bits, and reports through the
// returned code alone: 0 for success, a file error code otherwise (for 90
// it also puts the DOS error number into args.os_error). Results other than
// the code (RECORDS, POINTER, POSITION, NAME, SEND ...) go into the result
// fields of the ArgList. A driver answers operations it does not serve
// with 80.
//
// Texts are code page 1251 bytes. Declarations are data: static, walked by
// the runtime, never freed; only `state` and `KeyDecl::state` change.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_ops.h"
#include "files/record_layout.h"

namespace pw::files {

struct FileDecl;
struct KeyDecl;
struct MemoDecl;
struct ViewDecl;
class ArgList;
struct OpTarget;

// One function per driver: returns 0 or a file error code.
using DriverEntry = int (*)(int op, const OpTarget& target, ArgList& args);

// A view declaration begins with its entry (the view engine's, or the one a
// driver hands back for QUERY_VIEW); the view engine extends this.
struct ViewDecl {
  DriverEntry entry = nullptr;
};
// What an operation acts on. For key operations both `file` (the key's
// owning file) and `key` are set; blob operations set `blob` and `file`;
// view operations set `view` (and `file` when the view has one).
struct OpTarget {
  FileDecl* file = nullptr;
  KeyDecl* key = nullptr;
  MemoDecl* blob = nullptr;
  ViewDecl* view = nullptr;
};

// A text the declaration refers to: a constant, or a variable (a fixed-length
// blank-padded buffer whose current value is read when the file is used).
// Empty when `data` is null.
struct TextRef {
  const char* data = nullptr;
  uint32_t length = 0;

  bool Present() const { return data != nullptr; }
  // The current value with trailing blanks (and NULs) removed.
  std::string_view Clipped() const;
};

// File attribute bits.
enum FileAttr : uint32_t {
  kFileEncrypt = 1u << 0,
  kFileCreate = 1u << 1,
  kFileReclaim = 1u << 2,
  kFileOem = 1u << 3,  // text fields are kept in the OEM code page on disk
};

// Marks of texts that never change, so they need not be re-read.
enum FixedMark : uint32_t {
  kNameFixed = 1u << 0,
  kOwnerFixed = 1u << 1,
  kDriverStringFixed = 1u << 2,
};

// Key attribute bits.
enum KeyAttr : uint32_t {
  kKeyDup = 1u << 0,
  kKeyOpt = 1u << 1,
  kKeyNoCase = 1u << 2,
  kKeyPrimary = 1u << 4,
  kKeyOnDemand = 1u << 6,  // built on demand: its usable bit is checked
  kKeyIndex = 1u << 14,
};

// Per-file state bits (DriverFileState::bits) and the key's usable bit.
enum StateBit : uint32_t {
  kStOpen = 0x0001,
  kStRecord = 0x0002,
  kStLogout = 0x0004,
  kStStream = 0x0008,
  kStLocked = 0x0010,
  kStSequence = 0x0020,
  kStWrite = 0x0040,
  kStExclusive = 0x0080,
  kStKeyUsable = 0x0100,  // in KeyDecl::state; on the file: inside a view read
  kStWatch = 0x0200,
  kSt0400 = 0x0400,  // set by no row; free for the driver (see state_check.h)
  kStHeld = 0x0800,
  kSt1000 = 0x1000,  // set by no row; cleared by RELEASE and writes
  kSt2000 = 0x2000,  // set by SET and RESET, cleared when a read fails
  kStBuilding = 0x4000,
};

struct KeyDecl {
  TextRef name;                 // external NAME; empty when none
  std::string_view label = {};  // "TLY:KEY_DATE"
  uint32_t attributes = 0;
  // Signed 1-based field numbers; negative sorts descending. At most 255.
  std::span<const int32_t> components;
  FileDecl* file = nullptr;  // owning file
  uint32_t state = 0;        // kStKeyUsable for a key built on demand

  // The external name, or the label when there is none.
  std::string_view TraceName() const;
  // 0-based position in the owning file's key list; -1 if not there.
  int Number() const;
};

enum class MemoKind : uint8_t { kMemo, kBlob };

struct MemoDecl {
  std::string_view label;
  TextRef name;       // external NAME
  uint32_t size = 0;  // MEMO: its maximum length in bytes
  MemoKind kind = MemoKind::kMemo;
  bool binary = false;
  uint8_t* buffer = nullptr;  // MEMO: `size` bytes; BLOB: none
  FileDecl* file = nullptr;   // owning file

  // Blank fill. After a read the buffer holds the memo's text followed by
  // blanks up to `size`, whatever it held before; a write stores the text
  // without its trailing blanks. For a large buffer both cost a pass over
  // all of it, unless the program sets `tracked` and keeps this promise:
  // every byte at or past `blank_from` is a blank. It calls Wrote(end)
  // after putting text into the buffer itself, or Touched() when it cannot
  // tell. A driver then blanks and scans only below the mark and lowers it
  // to the text's end. Untracked buffers are always handled whole.
  bool tracked = false;
  uint32_t blank_from = UINT32_MAX;  // clamped to `size`
  void Wrote(uint32_t end) {
    if (end > blank_from) blank_from = end;
  }
  void Touched() { blank_from = UINT32_MAX; }
  // The end of the part that may hold text.
  uint32_t InUse() const { return tracked && blank_from < size ? blank_from : size; }
};

// The driver's private per-file state. Drivers derive from it; the shared
// part holds what the state check and the traces need.
class DriverFileState {
 public:
  virtual ~DriverFileState() = default;

  uint32_t bits = 0;  // StateBit values
  // The file's NAME, OWNER and driver string as taken by the state check
  // (clipped). `name` falls back to the label when the file has no name.
  std::string name;
  std::string owner;
  std::string driver_string;
  bool texts_taken = false;

  // Trace settings, read from the user's profile on the driver's first call
  // for the file (files/trace.h).
  bool trace_read = false;
  bool trace_on = false;
  bool trace_details = false;  // already limited by ALLOWDETAILS
  std::string trace_path;
};

struct FileDecl {
  DriverEntry entry = nullptr;  // first: dispatch reads it from here
  TextRef name;                 // constant text or a 256-character variable
  std::string_view label;       // "PENWICK"
  TextRef owner;                // password; absent when not owned
  TextRef driver_string;        // DRIVER attribute's second argument
  uint32_t attributes = 0;      // FileAttr
  uint8_t* record = nullptr;    // record buffer, layout.record_size bytes
  const RecordLayout* layout = nullptr;
  std::span<MemoDecl> memos;
  std::span<KeyDecl> keys;
  uint32_t fixed = 0;  // FixedMark
  // Empty until the driver's first call; kept until the program ends.
  std::unique_ptr<DriverFileState> state;

  uint32_t RecordSize() const { return layout ? layout->record_size : 0; }
  // Current state bits; 0 before the driver's first call.
  uint32_t Bits() const { return state ? state->bits : 0; }
  // The name to open: the state's taken name, else the current NAME value,
  // else the label.
  std::string CurrentName() const;
};

// One argument of a statement: a number, a text, a file (LOGOUT's list) or
// a key (the second key of SET(key, key)).
struct Arg {
  enum class Kind : uint8_t { kNumber, kText, kFile, kKey };
  Kind kind = Kind::kNumber;
  int64_t number = 0;
  std::string text;  // code page 1251
  FileDecl* file = nullptr;
  KeyDecl* key = nullptr;
};

// The statement's remaining arguments in statement order, plus the results
// an operation hands back besides its error code.
class ArgList {
 public:
  ArgList() = default;

  ArgList& AddNumber(int64_t value);
  ArgList& AddText(std::string_view text);
  ArgList& AddFile(FileDecl* file);
  ArgList& AddKey(KeyDecl* key);

  size_t Size() const { return args_.size(); }
  const Arg& At(size_t i) const { return args_[i]; }
  bool IsNumber(size_t i) const { return i < args_.size() && args_[i].kind == Arg::Kind::kNumber; }
  bool IsText(size_t i) const { return i < args_.size() && args_[i].kind == Arg::Kind::kText; }
  // The i-th argument as a number (a text converts from its leading digits),
  // or `fallback` when there is none.
  int64_t NumberAt(size_t i, int64_t fallback = 0) const;
  // The i-th argument as text; empty when there is none or it is a file.
  std::string_view TextAt(size_t i) const;
  FileDecl* FileAt(size_t i) const;
  KeyDecl* KeyAt(size_t i) const;
  // The first text argument (positions for RESET and REGET).
  std::string_view FirstText() const;

  // Results.
  int64_t result_number = 0;           // RECORDS, POINTER, BYTES, BOF, EOF, DUPLICATE ...
  std::string result_text;             // POSITION, NAME, SEND, GET_PROPERTY
  DriverEntry result_entry = nullptr;  // QUERY_VIEW: a driver's own view entry
  int os_error = 0;                    // DOS error number behind code 90

 private:
  std::vector<Arg> args_;
};

// Open access modes (low nibble: access; high nibble: sharing).
enum AccessMode : int {
  kReadOnly = 0x00,
  kWriteOnly = 0x01,
  kReadWrite = 0x02,
  kDenyCompat = 0x00,  // compatibility mode: treated as deny none
  kDenyAll = 0x10,
  kDenyWrite = 0x20,
  kDenyRead = 0x30,
  kDenyNone = 0x40,
};
constexpr int kOpenDefaultMode = kReadWrite | kDenyWrite;  // OPEN(file)
constexpr int kShareDefaultMode = kReadWrite | kDenyNone;  // SHARE(file)

}  // namespace pw::files

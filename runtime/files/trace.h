// Driver and view trace logs, switched on in the user's profile (win.ini):
//
//   [QZQuillon]            (or QZBRACKTON, QZVIEW)
//   Profile=1              non-zero: trace on
//   TraceFile=Quillon.LOG  log file; empty or missing: the default
//   Details=1              non-zero: file structure and record contents
//   TraceIntoFiles=0       view engine only
//
// One line per operation:
//   "<OPNAME>(<file>[,<key>[<n>]] <thread>) " padded to 18, then
//   "Error: <text> " or "File Error: <os text> " when the code is not 0,
//   then "Time Taken: <s>.<hh> secs\r\n".
// A view's line starts "VIEW:<id hex>:" and pads to 24.
// Records of an ENCRYPT file reach the log only when its driver string has
// the option ALLOWDETAILS; its owner always shows as "******".
// The log is opened for appending, written and closed at each operation; a
// log that cannot be written is skipped without a word. Durations come
// from the monotonic clock (files/mono_clock.h).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "files/file_decl.h"

namespace pw::files {

struct TraceSection {
  std::string_view section;
  std::string_view default_log;
};
inline constexpr TraceSection kQuillonTrace{"QZQuillon", "Quillon.LOG"};
inline constexpr TraceSection kBracktonTrace{"QZBRACKTON", "BRACKTON.LOG"};
inline constexpr TraceSection kViewTrace{"QZVIEW", "VIEW.LOG"};

struct TraceSettings {
  bool on = false;
  std::string path;  // code page 1251, at most 260 characters
  bool details = false;
  bool into_files = false;
};
// Reads the section from the user's profile (defaults when it is missing).
TraceSettings ReadTraceSettings(const TraceSection& section);

// True when the driver string holds `option` ("/ALLOWDETAILS", "ALLOWDETAILS=1"
// ...): options are matched by their first letter, then by name, without
// regard to case.
bool HasDriverOption(std::string_view driver_string, std::string_view option);

// The runtime thread number written in trace lines; the event engine
// installs its own (default: 1, the program's first thread).
using ThreadNumberFn = int (*)();
void SetTraceThreadNumber(ThreadNumberFn fn);
int TraceThreadNumber();

// ---- Line pieces (exposed for the view engine and tests) ----

// "NAME(file[,key[n]] thread) " padded to 18; `key_number` is 1-based.
std::string FormatOpText(int op, std::string_view file_name, const KeyDecl* key, int thread);
// "VIEW:<id>:" and the op text padded to 24.
std::string FormatViewOpText(uint64_t view_id, int op, std::string_view name, int thread);
// "" for 0, "File Error: <os text> " for 90, "Error: <text> " otherwise.
std::string FormatOutcome(int code, int os_error);
// "Time Taken: 1.05 secs\r\n".
std::string FormatTimeTaken(int64_t nanos);
// The structure block written once per file and run.
std::string FormatStructure(const FileDecl& file, std::string_view driver_name,
                            std::string_view driver_string);
// Memo hex dumps, then one "  <label>: <value>\r\n" line per field.
std::string FormatRecord(const FileDecl& file);
// The key's component fields from the record buffer, one line each.
std::string FormatKeyValue(const KeyDecl& key);
// One field's value as the record dump shows it.
std::string FormatFieldValue(const FieldDecl& field, const uint8_t* data);
// Hex dump lines of `size` bytes.
std::string FormatHexDump(const uint8_t* data, size_t size);

// Appends `text` to the log at `path` (code page 1251 name); false when it
// cannot be written.
bool AppendToLog(std::string_view path, std::string_view text);

// A driver's trace: one per driver, process-wide.
class DriverTrace {
 public:
  DriverTrace(const TraceSection& section, std::string_view driver_name);

  // Reads the profile for `file` on the first call (state must exist).
  void Prepare(FileDecl& file);
  bool On(const FileDecl& file) const { return file.state && file.state->trace_on; }
  // Writes the line of one finished operation (and with Details the
  // structure once, the record or key value after reads and writes).
  void Log(int op, const OpTarget& target, int result, int os_error, int64_t elapsed_nanos);

  // Forgets which files were described (tests).
  void ResetDescribed() { described_.clear(); }

 private:
  TraceSection section_;
  std::string driver_name_;
  std::set<const FileDecl*> described_;
};

// Times one operation: construct before the work, call Done with the code.
class TraceScope {
 public:
  TraceScope(DriverTrace& trace, int op, const OpTarget& target);
  void Done(int result, int os_error);

 private:
  DriverTrace& trace_;
  int op_;
  OpTarget target_;
  int64_t start_;
  bool on_;
};

}  // namespace pw::files

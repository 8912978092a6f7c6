/*
 * Builds the text of the driver trace logs and appends it to the log file. DriverTrace::Prepare
 * reads the profile section once per file state and caches the on switch, the details switch and
 * the log path in DriverFileState; On only turns true after that. TraceScope reads the monotonic
 * clock when the operation starts and, in Done, passes the elapsed time to DriverTrace::Log. Log
 * puts together the structure block (once per file while details are on), the operation line, the
 * outcome, the time and then a key value or record dump, and writes it all with one AppendToLog
 * call. The format helpers are free functions so the view engine can build its lines the same way.
 */
#include "files/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "core/dates.h"
#include "core/decimal.h"
#include "core/errors.h"
#include "core/profile.h"
#include "files/file_names.h"
#include "files/mono_clock.h"

namespace pw::files {
namespace {

// ReadTraceSettings cuts longer profile paths to this many characters.
constexpr size_t kMaxTracePath = 260;
// Indexed by month - 1, and only after DayToDate has accepted the day.
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A function-local static atomic, so installing the callback and reading it from different threads
// needs no lock; null means the default thread number 1.
std::atomic<ThreadNumberFn>& ThreadFn() {
  static std::atomic<ThreadNumberFn> fn{nullptr};
  return fn;
}

// Pads with spaces up to `width`. Longer text comes back as it is, so a long operation text pushes
// the rest of the line to the right and is not cut.
std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// ASCII only: bytes outside a-z, including code page characters above 127, are compared unchanged.
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

// Formats into a 128-byte stack buffer. Longer output is cut to the 127 characters that fit
// (snprintf returns n >= 128, and sizeof buffer - 1 is used), and an encoding error gives an empty
// string.
std::string Printf(const char* format, auto... values) {
  char buffer[128];
  int n = std::snprintf(buffer, sizeof buffer, format, values...);
  if (n < 0) return {};
  return std::string(buffer,
                     static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1);
}

// "%f" without the C library's locale: six decimals, '.' as the point.
std::string FixedSix(double value) {
  // Sized for the widest finite double written in fixed form with six decimals; if to_chars still
  // reports an error, the value is shown as zero.
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  if (ec != std::errc()) return "0.000000";
  return std::string(buffer, end);
}

// Prefers the name taken into the state, so the log shows the name the file was opened under.
// Otherwise it evaluates the current NAME into the caller's `storage`, which must outlive the
// returned view.
std::string_view FileNameOf(const FileDecl& file, std::string& storage) {
  if (file.state && file.state->texts_taken) return file.state->name;
  storage = file.CurrentName();
  return storage;
}

// With details on, Log appends the record dump after these record reads and writes, DELETE
// included.
bool DumpsRecord(int op) {
  switch (op) {
    case kOpAdd:
    case kOpAddFileLen:
    case kOpAppend:
    case kOpAppendLen:
    case kOpDelete:
    case kOpGetFileKey:
    case kOpGetFilePtr:
    case kOpGetFilePtrLen:
    case kOpGetKeyPtr:
    case kOpNext:
    case kOpPrevious:
    case kOpPut:
    case kOpPutFilePtr:
    case kOpPutFilePtrLen:
    case kOpRegetFile:
    case kOpRegetKey:
      return true;
    default:
      return false;
  }
}

// Stops at the first NUL within `size`, so a C string shows without its terminator and the bytes
// after it. A string with no NUL shows all `size` bytes, trailing spaces included.
std::string TextValue(const char* data, size_t size) {
  size_t length = 0;
  while (length < size && data[length] != '\0') ++length;
  return "'" + std::string(data, length) + "'";
}

}  // namespace

// A missing section or key gives the defaults (off, default log, no details); an empty TraceFile
// also falls back to the default log.
TraceSettings ReadTraceSettings(const TraceSection& section) {
  const std::string profile = SystemProfilePath();
  TraceSettings settings;
  settings.on = GetProfileInt(profile, section.section, "Profile", 0) != 0;
  settings.path = GetProfileString(profile, section.section, "TraceFile", section.default_log);
  if (settings.path.empty()) settings.path = std::string(section.default_log);
  if (settings.path.size() > kMaxTracePath) settings.path.resize(kMaxTracePath);
  settings.details = GetProfileInt(profile, section.section, "Details", 0) != 0;
  settings.into_files = GetProfileInt(profile, section.section, "TraceIntoFiles", 0) != 0;
  return settings;
}

// Walks tokens separated by spaces, slashes or tabs and compares each one only up to its first
// '='. So "ALLOWDETAILS=0" still counts as present. Example: " /AllowDetails=1 /X" gives the
// tokens "AllowDetails" and "X", and the first matches "ALLOWDETAILS". The first-letter test only
// saves the full comparison.
bool HasDriverOption(std::string_view driver_string, std::string_view option) {
  if (option.empty()) return false;
  size_t pos = 0;
  while (pos < driver_string.size()) {
    size_t start = driver_string.find_first_not_of(" /\t", pos);
    if (start == std::string_view::npos) break;
    size_t end = driver_string.find_first_of(" /\t", start);
    if (end == std::string_view::npos) end = driver_string.size();
    std::string_view token = driver_string.substr(start, end - start);
    // substr(0, npos) keeps the whole token when it has no '='.
    token = token.substr(0, token.find('='));
    if (!token.empty() && UpperAscii(token[0]) == UpperAscii(option[0]) && EqualNoCase(token, option)) {
      return true;
    }
    pos = end;
  }
  return false;
}

void SetTraceThreadNumber(ThreadNumberFn fn) { ThreadFn().store(fn); }

int TraceThreadNumber() {
  ThreadNumberFn fn = ThreadFn().load();
  return fn != nullptr ? fn() : 1;
}

std::string FormatOpText(int op, std::string_view file_name, const KeyDecl* key, int thread) {
  std::string text(OpName(op));
  text += '(';
  text += file_name;
  if (key != nullptr) {
    text += ',';
    text += key->TraceName();
    text += '[';
    text += std::to_string(key->Number() + 1);
    text += ']';
  }
  text += ' ';
  text += std::to_string(thread);
  text += ") ";
  return Padded(std::move(text), 18);
}

// The view id is written in uppercase hex without leading zeros: id 26 gives "VIEW:1A:".
std::string FormatViewOpText(uint64_t view_id, int op, std::string_view name, int thread) {
  std::string text(OpName(op));
  text += '(';
  text += name;
  text += ' ';
  text += std::to_string(thread);
  text += ") ";
  return Printf("VIEW:%llX:", static_cast<unsigned long long>(view_id)) + Padded(std::move(text), 24);
}

std::string FormatOutcome(int code, int os_error) {
  if (code == 0) return {};
  // OS errors are looked up in the error text table at an offset of 300, so OS error 2 shows text
  // 302.
  if (code == kFileSystemError) return "File Error: " + ErrorTextFor(300 + os_error) + " ";
  return "Error: " + ErrorTextFor(code) + " ";
}

// A negative duration shows as 0.00. The time is cut, not rounded, to hundredths: 1,059,000,000 ns
// gives 105 hundredths, so "1.05".
std::string FormatTimeTaken(int64_t nanos) {
  if (nanos < 0) nanos = 0;
  int64_t hundredths = nanos / 10'000'000;
  return Printf("Time Taken: %lld.%02lld secs\r\n", static_cast<long long>(hundredths / 100),
                static_cast<long long>(hundredths % 100));
}

// Writes the file as a declaration. A set owner appears only as the placeholder, never as its
// text. Key components are signed field numbers, and a negative one is shown as '-' for
// descending. A field number the layout does not know is shown as '?'.
std::string FormatStructure(const FileDecl& file, std::string_view driver_name,
                            std::string_view driver_string) {
  std::string out = "FILE,DRIVER(" + std::string(driver_name);
  if (!driver_string.empty()) out += ",'" + std::string(driver_string) + "'";
  out += ')';
  // Takes the owner that was taken into the state when there is one, as FileNameOf does for the
  // name.
  std::string_view owner =
      file.state && file.state->texts_taken ? std::string_view(file.state->owner) : file.owner.Clipped();
  if (!owner.empty()) out += ",OWNER(******)";
  if (file.name.Present()) {
    std::string storage;
    out += ",NAME('" + std::string(FileNameOf(file, storage)) + "')";
  }
  if (file.attributes & kFileCreate) out += ",CREATE";
  if (file.attributes & kFileEncrypt) out += ",ENCRYPT";
  if (file.attributes & kFileReclaim) out += ",RECLAIM";
  out += "\r\n";

  const RecordLayout* layout = file.layout;
  for (const KeyDecl& key : file.keys) {
    std::string line = Padded(std::string(key.label), 18);
    line += (key.attributes & kKeyIndex) ? "INDEX(" : "KEY(";
    for (size_t i = 0; i < key.components.size(); ++i) {
      int32_t component = key.components[i];
      const FieldDecl* field = layout ? layout->Field(component < 0 ? -component : component) : nullptr;
      if (i > 0) line += ',';
      line += component < 0 ? '-' : '+';
      line += field ? std::string(field->label) : std::string("?");
    }
    line += ')';
    if (key.attributes & kKeyDup) line += ",DUP";
    if (key.attributes & kKeyOpt) line += ",OPT";
    if (key.attributes & kKeyNoCase) line += ",NOCASE";
    if (key.attributes & kKeyPrimary) line += ",PRIMARY";
    if (!key.name.Clipped().empty()) line += ",NAME(" + std::string(key.name.Clipped()) + ")";
    out += line + "\r\n";
  }
  for (const MemoDecl& memo : file.memos) {
    std::string line = Padded(std::string(memo.label), 18);
    line += memo.kind == MemoKind::kBlob ? std::string("BLOB") : Printf("MEMO(%u)", memo.size);
    if (!memo.name.Clipped().empty()) line += ",NAME(" + std::string(memo.name.Clipped()) + ")";
    if (memo.binary) line += ",BINARY";
    out += line + "\r\n";
  }
  out += "RECORD\r\n";
  if (layout != nullptr) {
    for (const FieldDecl& field : layout->fields) {
      std::string line = Padded(std::string(field.label), 18);
      line += TypeName(field.type);
      // Decimal types show digits and places; other types show their picture, or their size for
      // strings, or nothing.
      if (field.type == kDecimal || field.type == kPDecimal) {
        line += Printf("(%u,%u)", unsigned{field.digits}, unsigned{field.places});
      } else if (!field.picture.empty()) {
        line += "(@" + std::string(field.picture) + ")";
      } else if (field.IsString()) {
        line += Printf("(%u)", field.size);
      }
      // `dims` ends at its first zero, so a zero in the first slot means no DIM.
      if (field.dims[0] != 0) {
        line += ", DIM(";
        for (size_t d = 0; d < field.dims.size() && field.dims[d] != 0; ++d) {
          if (d > 0) line += ',';
          line += std::to_string(field.dims[d]);
        }
        line += ')';
      }
      // `over` is a field number, and zero means no OVER.
      if (const FieldDecl* over = field.over ? layout->Field(field.over) : nullptr) {
        line += ", OVER(" + std::string(over->label) + ")";
      }
      out += line + "\r\n";
    }
  }
  out += "END\r\n";
  out += "END\r\n\r\n";
  return out;
}

// Writes 16 bytes per line. A short last line is padded with three spaces for each missing byte so
// that " | " lines up, and then bytes 32..126 are shown as characters and all others as '.'. Zero
// bytes give an empty string.
std::string FormatHexDump(const uint8_t* data, size_t size) {
  std::string out;
  for (size_t line = 0; line < size; line += 16) {
    for (size_t i = line; i < line + 16; ++i) {
      out += i < size ? Printf("%02X ", unsigned{data[i]}) : std::string("   ");
    }
    out += " | ";
    for (size_t i = line; i < line + 16 && i < size; ++i) {
      out += data[i] >= 32 && data[i] <= 126 ? static_cast<char>(data[i]) : '.';
    }
    out += "\r\n";
  }
  return out;
}

// `data` points at the field's first byte in the record; the caller has checked that the field
// fits in the record. Types not listed give an empty value.
std::string FormatFieldValue(const FieldDecl& field, const uint8_t* data) {
  switch (field.type) {
    case kByte:
      return Printf("%02XH", unsigned{data[0]});
    case kShort:
      return std::to_string(static_cast<int16_t>(LoadU16(data)));
    case kUShort:
      return std::to_string(LoadU16(data));
    case kDate: {
      int32_t day = PackedDateToDay(data);
      DateRecord date;
      // Day numbers of zero or below, and any that DayToDate rejects, are shown as invalid along
      // with the raw number.
      if (day > 0 && DayToDate(day, date)) {
        return Printf("%02d %s %d (%ld)", int{date.day}, kMonths[date.month - 1], int{date.year}, long{day});
      }
      return Printf("Invalid date (%ld)", long{day});
    }
    case kTime: {
      int32_t value = static_cast<int32_t>(LoadU32(data));
      TimeRecord time;
      if (TimeToRecord(value, time)) {
        return Printf("%02d:%02d:%02d.%02d (%ld)", int{time.hours}, int{time.minutes}, int{time.seconds},
                      int{time.hundredths}, long{value});
      }
      return Printf("Invalid time (%ld)", long{value});
    }
    case kLong:
      return std::to_string(static_cast<int32_t>(LoadU32(data)));
    case kULong:
      return std::to_string(LoadU32(data));
    case kSReal:
      return FixedSix(LoadF32(data));
    case kReal:
      return FixedSix(LoadF64(data));
    case kDecimal:
      return Decimal::FromPacked(data, static_cast<int>(field.size), field.places).ToText();
    case kPDecimal:
      return Decimal::FromPdecimal(data, static_cast<int>(field.size), field.places).ToText();
    case kString:
    case kCString:
      return TextValue(reinterpret_cast<const char*>(data), field.size);
    case kPString: {
      // The first byte is the length, capped at size - 1 so that reading never goes past the
      // field; a zero-size field shows ''.
      size_t length = field.size > 0 ? std::min<size_t>(data[0], field.size - 1) : 0;
      return "'" + std::string(reinterpret_cast<const char*>(data + 1), length) + "'";
    }
    default:
      return {};
  }
}

namespace {

std::string FieldLine(const FieldDecl& field, const uint8_t* record, uint32_t record_size) {
  // Skips the field when there is no record buffer or when it would run past the record; the sum
  // is taken in 64 bits so offset + size cannot wrap.
  if (record == nullptr || uint64_t{field.offset} + field.size > record_size) return {};
  return "  " + Padded(std::string(field.label), 18) + ": " + FormatFieldValue(field, record + field.offset) +
         "\r\n";
}

}  // namespace

std::string FormatRecord(const FileDecl& file) {
  std::string out;
  // Memos come first, each dumped over its whole declared size, then the fields.
  for (const MemoDecl& memo : file.memos) {
    if (memo.buffer != nullptr) out += FormatHexDump(memo.buffer, memo.size);
  }
  if (file.layout == nullptr) return out;
  for (const FieldDecl& field : file.layout->fields) {
    out += FieldLine(field, file.record, file.layout->record_size);
  }
  return out;
}

// Reads the component fields from the owning file's record buffer as it is when logged. A key with
// no file or no layout gives an empty string.
std::string FormatKeyValue(const KeyDecl& key) {
  std::string out;
  const FileDecl* file = key.file;
  if (file == nullptr || file->layout == nullptr) return out;
  for (int32_t component : key.components) {
    const FieldDecl* field = file->layout->Field(component < 0 ? -component : component);
    if (field != nullptr) out += FieldLine(*field, file->record, file->layout->record_size);
  }
  return out;
}

bool AppendToLog(std::string_view path, std::string_view text) {
  std::string os_path = OsPathFromName(path);
  // Opened, appended to and closed on every call, and created if missing. O_APPEND puts each write
  // at the current end even when several processes share the log.
  int fd = ::open(os_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // Writes cut short by a signal are retried. A zero or failed write gives false, and any part
    // already written stays in the log.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return ok;
}

DriverTrace::DriverTrace(const TraceSection& section, std::string_view driver_name)
    : section_(section), driver_name_(driver_name) {}

void DriverTrace::Prepare(FileDecl& file) {
  // Runs only once per file state, because trace_read guards it; it must run before On can return
  // true for the file.
  if (!file.state || file.state->trace_read) return;
  DriverFileState& state = *file.state;
  TraceSettings settings = ReadTraceSettings(section_);
  std::string_view driver_string =
      state.texts_taken ? std::string_view(state.driver_string) : file.driver_string.Clipped();
  state.trace_read = true;
  state.trace_on = settings.on;
  // Records of an encrypted file stay out of the log unless its driver
  // string allows them.
  state.trace_details = settings.details &&
                        (!(file.attributes & kFileEncrypt) || HasDriverOption(driver_string, "ALLOWDETAILS"));
  state.trace_path = settings.path;
}

void DriverTrace::Log(int op, const OpTarget& target, int result, int os_error, int64_t elapsed_nanos) {
  const FileDecl* file = target.file;
  if (file == nullptr || !On(*file)) return;
  const DriverFileState& state = *file->state;
  std::string text;
  // `described_` is keyed by the FileDecl address, so each declaration gets its structure block
  // once for the life of this DriverTrace.
  if (state.trace_details && !described_.count(file)) {
    std::string_view driver_string =
        state.texts_taken ? std::string_view(state.driver_string) : file->driver_string.Clipped();
    text += FormatStructure(*file, driver_name_, driver_string);
  }
  std::string storage;
  // A key is shown only for key operations, so a file operation on a key target shows only the
  // file.
  const KeyDecl* key = IsKeyOp(op) ? target.key : nullptr;
  text += FormatOpText(op, FileNameOf(*file, storage), key, TraceThreadNumber());
  text += FormatOutcome(result, os_error);
  text += FormatTimeTaken(elapsed_nanos);
  if (state.trace_details) {
    // The SET key operations show the key's component values instead of the whole record.
    if ((op == kOpSetKeyKey || op == kOpSetKeyKeyPtr) && target.key != nullptr) {
      text += FormatKeyValue(*target.key);
    } else if (DumpsRecord(op)) {
      text += FormatRecord(*file);
    }
  }
  // A log that cannot be written is skipped; the structure is then written
  // with the next line that reaches the log.
  if (AppendToLog(state.trace_path, text) && state.trace_details) described_.insert(file);
}

// `on_` is fixed here: if tracing is off at construction, Done writes nothing even if tracing is
// switched on later.
TraceScope::TraceScope(DriverTrace& trace, int op, const OpTarget& target)
    : trace_(trace),
      op_(op),
      target_(target),
      start_(0),
      on_(target.file != nullptr && trace.On(*target.file)) {
  if (on_) start_ = MonotonicNanos();
}

void TraceScope::Done(int result, int os_error) {
  if (!on_) return;
  // The elapsed time runs from construction to Done, so it covers both the state checks and the
  // work done in between.
  trace_.Log(op_, target_, result, os_error, MonotonicNanos() - start_);
}

}  // namespace pw::files

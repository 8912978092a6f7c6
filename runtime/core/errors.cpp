/*
 * Keeps per-thread error codes, turns codes into message text, and routes runtime errors, halts
 * and stops through hooks the host can install. Without a hook, output goes to stderr and the
 * process exits. RuntimeError records the code, builds the text and hands it to the runtime-error
 * hook. Unless a halt is already running, it then halts silently with exit code 2. Each entry
 * point copies its hook under the mutex and calls it after releasing the lock, so a hook may
 * install hooks or raise errors without deadlocking.
 */
#include "core/errors.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "core/locale.h"
#include "core/thread_state.h"

namespace pw {
namespace {

// The runtime's message resources: file error codes, the operating-system
// texts behind code 90 (300 + DOS number), runtime errors.
const std::map<int, std::string_view>& Texts() {
  // The map is built once, on first use; codes missing from it get the composed unknown-error text
  // in ErrorTextFor.
  static const std::map<int, std::string_view> texts = {
      {2, "File Not Found"},
      {3, "Path Not Found"},
      {4, "Too Many Open Files"},
      {5, "Access Denied"},
      {7, "Memory Corrupted"},
      {8, "Insufficient Memory"},
      {30, "Entry Not Found"},
      {32, "File Is Already Locked"},
      {33, "Record Not Available"},
      {35, "Record Not Found"},
      {36, "Invalid Data File"},
      {37, "File Not Open"},
      {38, "Invalid Key File"},
      {40, "Creates Duplicate Key"},
      {43, "Record Is Already Held"},
      {45, "Invalid Filename"},
      {46, "Key File Must Be Rebuilt"},
      {47, "Invalid Record Declaration"},
      {48, "Unable To Log Transaction"},
      {52, "File Already Open"},
      {53, "Invalid Quillon File"},
      {54, "No Create Attribute"},
      {55, "File Must Be Shared"},
      {56, "LOGOUT Already Active"},
      {57, "Invalid Memo File"},
      {63, "Exclusive Access Required"},
      {64, "Sharing Violation"},
      {65, "Unable To ROLLBACK Transaction"},
      {73, "Memo File Missing"},
      {75, "Invalid Field Type Descriptor"},
      {76, "Invalid Index String"},
      {77, "Unable To Access Index"},
      {78, "Invalid Number Of Parameters "},
      {79, "Unsupported Data Type In File"},
      {80, "Unsupported File Driver Function"},
      {81, "Unknown Error Posted"},
      {88, "Invalid Key Length"},
      {89, "Record Changed By Another Station"},
      {90, "File System Error"},
      {91, "LOGOUT Not Active"},
      {92, "BUILD In Progress"},
      {93, "BUILD Cancelled"},
      {301, "Invalid Function"},
      {302, "File Not Found"},
      {303, "Path Not Found"},
      {304, "Too Many Open Files"},
      {305, "Access Denied"},
      {306, "Invalid Handle"},
      {307, "Memory Corrupted"},
      {308, "Insufficient Memory"},
      {309, "Invalid Memory Block"},
      {310, "Invalid Environment"},
      {311, "Invalid Format"},
      {312, "Invalid Access"},
      {313, "Invalid Data"},
      {315, "Invalid Drive"},
      {316, "Invalid Operation For Current Directory"},
      {317, "Not Same Device"},
      {318, "No More Files"},
      {319, "Write Protect"},
      {320, "Invalid Unit"},
      {321, "Device Not Ready"},
      {322, "Invalid Command"},
      {323, "Media Checksum Failed"},
      {324, "Invalid Length"},
      {325, "Seek Location Inaccessible"},
      {326, "Not DOS Disk"},
      {327, "Sector Not Found"},
      {328, "Out Of Paper"},
      {329, "Write Fault"},
      {330, "Read Fault"},
      {331, "General Failure"},
      {332, "Sharing Violation"},
      {333, "Lock Violation"},
      {334, "Wrong Disk"},
      {335, "FCB Unavailable"},
      {336, "Sharing Buffer Exceeded"},
      {337, "Code Page Mismatched"},
      {338, "Handle EOF"},
      {339, "Handle Disk Full"},
      {350, "Not Supported "},
      {351, "REM Not List"},
      {352, "Duplicate Name Encountered"},
      {353, "Invalid Network Path"},
      {354, "Network Busy"},
      {355, "Device Does Not Exist"},
      {356, "Too Many Commands"},
      {357, "Adapter/Hardware Failure"},
      {358, "Invalid Network Response"},
      {359, "Unexpected Network Error"},
      {360, "Invalid REM Adapter"},
      {361, "Print Queue Full"},
      {362, "No Spool Space"},
      {363, "Print Cancelled"},
      {364, "Network Name Deleted"},
      {365, "Network Access Denied"},
      {366, "Invalid Device Type"},
      {367, "Invalid Network Name"},
      {368, "Too Many Names"},
      {369, "Too Many Sessions"},
      {370, "Sharing Paused"},
      {371, "Request Not Accepted"},
      {372, "Network Redirection Paused"},
      {380, "File Already Exists"},
      {381, "Duplicate FCB"},
      {382, "Cannot Make"},
      {383, "Fail Critical Error"},
      {384, "Out Of Structures"},
      {385, "Already Assigned"},
      {386, "Invalid Password"},
      {387, "Invalid Parameter"},
      {388, "Network Write Fault"},
      {390, "System Component Not Loaded"},
      {391, "Unknown Error"},
      {406, "No return value from function"},
      {501, "Internal error 01"},
      {502, "Internal error 02"},
      {503, "Internal error 03"},
      {504, "Internal error 04"},
      {505, "Internal error 05"},
      {506, "Internal error 06"},
      {507, "Internal error 07"},
      {508, "Internal error 08"},
      {509, "Internal error 09"},
      {510, "Internal error 10"},
      {511, "Internal error 11"},
      {512, "Internal error 12"},
      {513, "Internal error 13"},
      {514, "Internal error 14"},
      {515, "Internal error 15"},
      {520, "Mismatch with QZVBX.DLL detected"},
      {521, "VBX control is too complex"},
      {522, "Event posted to a report control"},
      {523, "Metafile record too large in report"},
      {524, "Unexpected error opening printer device"},
      {525, "Report is already open"},
      {526, "Unable to open APPLICATION (APPLICATION already active)"},
      {527, "Unable to open APPLICATION (system is MODAL)"},
      {528, "Unable to open APPLICATION"},
      {529, "Unable to open WINDOW"},
      {530, "Unable to open MDI window (No APPLICATION active)"},
      {531, "Unable to open MDI window (system is MODAL)"},
      {532, "Unable to open MDI window on APPLICATION's thread"},
      {533, "Unable to open MDI WINDOW"},
      {534, "Too many keystrokes PRESSed"},
      {535, "Window is already open"},
      {536, "Window is not open"},
      {537, "ACCEPT loop requires a window"},
      {538, "PRINT must only be called for reports"},
      {539, "ENDPAGE must only be called for reports"},
      {540, "Unable to process ACCEPT (system is MODAL)"},
      {541, "Unable to create control (system is MODAL)"},
      {542, "Unable to complete operation (system is MODAL)"},
      {543, "Slider controls are only available in 32-bit programs"},
      {544, "Too Many VBX Hooks"},
      {800, "Invalid expression for EVALUATE"},
      {801, "No BIND on variable"},
      {802, "Mismatched PUSHSCOPE/POPSCOPE"},
  };
  return texts;
}

// Hooks are installed once at start-up (or by a test) before threads run.
struct Hooks {
  // mu guards only the three hook fields; callers copy a hook out under the lock and call the
  // copy.
  std::mutex mu;
  RuntimeErrorHook runtime_error;
  HaltHook halt;
  StopHook stop;
};
Hooks& TheHooks() {
  static Hooks hooks;
  return hooks;
}

// Set while a halt runs (its hook may shut the program down in order); a
// runtime error raised meanwhile is reported but does not halt again.
std::atomic<bool> halting{false};

}  // namespace

// Both codes live in the calling thread's state, so a code set on one thread is not seen by
// another.
int ErrorCode() { return CurrentThreadState().error; }
std::string ErrorText() { return ErrorTextFor(ErrorCode()); }
void SetError(int code) { CurrentThreadState().error = code; }
// ClearError resets both the main code and the operating-system code; SetError touches only the
// main one.
void ClearError() {
  CurrentThreadState().error = 0;
  CurrentThreadState().os_error = 0;
}
void SetOsError(int dos_code) { CurrentThreadState().os_error = dos_code; }
int OsErrorCode() { return CurrentThreadState().os_error; }

std::string ErrorTextFor(int code) {
  // A text set with ORBMSGn replaces the built-in one.
  std::string text = MessageText(code);
  // An empty result from MessageText means no replacement text is set for this code.
  if (text.empty()) {
    const auto& texts = Texts();
    // Code 0 skips the lookup and is reported like an unlisted code, for example 999 gives the
    // kUnknownErrorPosted text followed by " : 999".
    auto it = code == 0 ? texts.end() : texts.find(code);
    if (it != texts.end()) {
      text = it->second;
    } else {
      text = std::string(texts.at(kUnknownErrorPosted)) + " : " + std::to_string(code);
    }
  }
  // The 255-byte cap applies to every result: replacement, built-in or composed.
  if (text.size() > 255) text.resize(255);
  return text;
}

std::string FormatErrorNumber(std::string_view text, int number) {
  char buf[64];
  if (text.empty()) {
    // The number is shown in decimal and as hex with a leading 0 and trailing H: 90 gives "90
    // (05AH)". A negative number shows its unsigned bit pattern, for example -1 gives "-1
    // (0FFFFFFFFH)".
    std::snprintf(buf, sizeof buf, "%d (0%XH)", number, static_cast<unsigned>(number));
    return buf;
  }
  // With text, 5 gives "Access Denied (5 (05H))".
  std::snprintf(buf, sizeof buf, " (%d (0%XH))", number, static_cast<unsigned>(number));
  return std::string(text) + buf;
}

void SetRuntimeErrorHook(RuntimeErrorHook hook) {
  std::lock_guard lock(TheHooks().mu);
  TheHooks().runtime_error = std::move(hook);
}
void SetHaltHook(HaltHook hook) {
  std::lock_guard lock(TheHooks().mu);
  TheHooks().halt = std::move(hook);
}
void SetStopHook(StopHook hook) {
  std::lock_guard lock(TheHooks().mu);
  TheHooks().stop = std::move(hook);
}

void RuntimeError(int number, std::string_view message) {
  // The code is recorded before the hook runs, so the hook can read it through ErrorCode.
  SetError(number);
  std::string text = ErrorTextFor(number);
  if (!message.empty()) {
    text += " : ";
    text += message;
  }
  RuntimeErrorHook hook;
  {
    std::lock_guard lock(TheHooks().mu);
    hook = TheHooks().runtime_error;
  }
  if (hook) {
    hook(number, text);
  } else {
    std::fprintf(stderr, "Runtime error: %s\n", text.c_str());
  }
  // If a halt hook returns, RuntimeError returns to its caller too, which then goes on with its
  // fallback. During a running halt the error is only reported, which prevents a halt from nesting
  // inside itself.
  if (!halting.load()) Halt(2, {}, true);
}

void Halt(int exit_code, std::string_view message, bool silent) {
  HaltHook hook;
  {
    std::lock_guard lock(TheHooks().mu);
    hook = TheHooks().halt;
  }
  // exchange keeps the previous flag, so a nested halt restores the state its outer halt set
  // instead of clearing it.
  const bool was_halting = halting.exchange(true);
  if (hook) {
    hook(exit_code, std::string(message));
    // A returning hook means the program goes on, so the flag goes back to what it was before this
    // call.
    halting.store(was_halting);
    return;
  }
  // Nothing is printed when the halt is silent or the message is empty; the process exits with
  // exit_code either way.
  if (!silent && !message.empty()) std::fprintf(stderr, "Halt: %.*s\n", static_cast<int>(message.size()), message.data());
  std::exit(exit_code);
}

void Stop(std::string_view message, bool ask) {
  StopHook hook;
  {
    std::lock_guard lock(TheHooks().mu);
    hook = TheHooks().stop;
  }
  std::string text(message);
  // With ask set, the hook's answer decides whether the process ends with code 0. Without a hook,
  // Stop always exits; if the hook returns false, Stop returns to its caller.
  if (ask) text += "\nExit?";
  bool end = hook ? hook(text) : true;
  if (end) std::exit(0);
}

}  // namespace pw

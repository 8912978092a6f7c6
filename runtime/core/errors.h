// Error codes of the runtime: the current error behind ERRORCODE() and
// ERROR(), the fixed text table, and the fatal runtime-error path.
//
// Texts are code page 1251 bytes, as everything inside the runtime.
// The current error is per runtime thread (it lives in ThreadState).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace pw {

// Error codes used throughout the runtime (file codes, queue codes,
// evaluator and stack codes). Only the ones referenced by name in code
// are listed; any int is a valid error code.
enum ErrorCodes : int {
  kNoError = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kAccessDenied = 5,
  kInsufficientMemory = 8,
  kEntryNotFound = 30,
  kInvalidFieldTypeDescriptor = 75,
  kUnsupportedDriverFunction = 80,
  kUnknownErrorPosted = 81,
  kFileSystemError = 90,
  kNoReturnValue = 406,
  kStringStackErrorBase = 500,
  kInvalidExpression = 800,
  kNoBind = 801,
  kMismatchedScope = 802,
};

// ERRORCODE(): the code the last statement left (0 when it succeeded).
int ErrorCode();
// ERROR(): the text of ErrorCode().
std::string ErrorText();
void SetError(int code);
void ClearError();

// For code 90: the operating-system error behind it, in the DOS numbering
// (the text is ErrorTextFor(300 + code)).
void SetOsError(int dos_code);
int OsErrorCode();

// The text of code n: the table entry, or the text of 81 followed by
// " : " and n when there is none (code 0 also gives the text of 81).
// At most 255 characters.
std::string ErrorTextFor(int code);

// "text (n (0xH))" form: "%s (%d (0%XH))", or "%d (0%XH)" for empty text.
std::string FormatErrorNumber(std::string_view text, int number);

// ---- Fatal runtime errors and halting --------------------------------

// Receives the box text of a runtime error; installed by the program (or
// a test) to show it instead of the default report on stderr.
using RuntimeErrorHook = std::function<void(int number, const std::string& text)>;
// Receives (exit code, message) when the program halts. When it returns,
// the halt returns to its caller (tests, orderly shutdown of the engine);
// when no hook is installed the process ends with the exit code.
using HaltHook = std::function<void(int exit_code, const std::string& message)>;
// Asked by Stop(); returns true to end the program (Abort), false to go on.
using StopHook = std::function<bool(const std::string& message)>;

void SetRuntimeErrorHook(RuntimeErrorHook hook);
void SetHaltHook(HaltHook hook);
void SetStopHook(StopHook hook);

// Reports a fatal runtime error: sets the current error to `number`, builds
// the box text (error text, then " : " and `message` when not empty),
// passes it to the hook (or stderr), then halts with exit code 2.
void RuntimeError(int number, std::string_view message = {});
// Ends the program with `exit_code` (see HaltHook).
void Halt(int exit_code, std::string_view message = {}, bool silent = false);
// Asks whether to end the program; returns only when the answer is to go on.
void Stop(std::string_view message, bool ask);

}  // namespace pw

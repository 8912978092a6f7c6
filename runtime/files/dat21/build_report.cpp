/*
 * Formats duplicate-record reports and appends them to one file, which is opened on the first
 * report and written at a running end offset. BeginKey resets the heading flag and the last-named
 * record, so each key's first report carries both.
 */
#include "files/dat21/build_report.h"

#include "files/file_decl.h"
#include "files/os_errors.h"

namespace pw::files::dat21 {

void BuildReport::BeginKey(std::string_view name) {
  key_ = std::string(name);
  heading_done_ = false;
  last_existing_ = 0;
}

int BuildReport::Append(const std::string& text, int* os_error) {
  if (!file_.IsOpen()) {
    int rc = file_.Open(path_, kReadWrite | kDenyWrite, true, os_error);
    if (rc != 0) {
      // Any failure code other than 90 becomes the OS error itself; an empty error still reports
      // as a write fault.
      if (rc != 90) *os_error = rc;
      if (*os_error == 0) *os_error = kDosWriteFault;
      return 90;
    }
    end_ = 0;
  }
  int err = file_.WriteAt(end_, text.data(), text.size());
  if (err != 0) {
    *os_error = DosErrorFromErrno(err, path_);
    if (*os_error == 0) *os_error = kDosWriteFault;
    return 90;
  }
  end_ += text.size();
  return 0;
}

int BuildReport::Duplicate(uint32_t existing, uint32_t added, int* os_error) {
  std::string text;
  if (!heading_done_) {
    text += "Duplicate record numbers for:\r\n" + key_ + "\r\n";
    heading_done_ = true;
  }
  // For example, the reports (5,7) and then (5,9) name record 5 once, followed by 7 and 9.
  if (existing != last_existing_) {
    text += "Record number: " + std::to_string(existing) + "\r\n";
    last_existing_ = existing;
  }
  text += "Record number: " + std::to_string(added) + "\r\n\r\n";
  return Append(text, os_error);
}

}  // namespace pw::files::dat21

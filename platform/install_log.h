// The install log that "/LOG path" asks for: one timestamped UTF-8 line per
// event, appended to the file.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>

#include "platform/scoped_handle.h"

class InstallLog {
 public:
  InstallLog() = default;
  InstallLog(const InstallLog&) = delete;
  InstallLog& operator=(const InstallLog&) = delete;

  // Opens `path` (made absolute against the current directory) for
  // appending, creating it when missing, and writes a first line to prove it
  // can be written. A link, a junction or a file with more than one name is
  // refused (ERROR_REPARSE_ATTRIBUTE_CONFLICT): an elevated program must not
  // append to a file that another path leads to. ERROR_SUCCESS or the error.
  DWORD Open(const std::wstring& path);

  bool IsOpen() const { return file_.IsValid(); }

  // Appends "YYYY-MM-DD hh:mm:ss.mmm text" and a line break; nothing when
  // the log is not open. Safe to call from the worker and the window thread.
  void Write(const std::wstring& text);

  // The first error a write met, or ERROR_SUCCESS.
  DWORD WriteError() const { return write_error_; }

 private:
  av::ScopedFileHandle file_;
  std::mutex lock_;
  DWORD write_error_ = ERROR_SUCCESS;
};

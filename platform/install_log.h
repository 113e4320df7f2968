// The install log that "/LOG path" asks for: one UTF-8 line per event,
// stamped with the local time and the writing process's id, appended to the
// file.
#pragma once

#include <windows.h>

#include <functional>
#include <mutex>
#include <string>

#include "platform/scoped_handle.h"

class InstallLog {
 public:
  InstallLog() = default;
  InstallLog(const InstallLog&) = delete;
  InstallLog& operator=(const InstallLog&) = delete;

  // Opens `path` (made absolute against the current directory; local) for
  // appending, shared with other writers that append, creating it when missing, and writes a first line to prove it
  // can be written. The folder is opened and verified first (no link or
  // junction anywhere on the way, its final path the one named) and held,
  // without sharing deletion, while the log is open; the file is created or
  // opened relative to that handle and must be a plain file with one name.
  // Anything else is refused before a byte is written:
  // ERROR_REPARSE_ATTRIBUTE_CONFLICT for a path that leads elsewhere (a
  // linked folder, a file link, a dangling link, a hard link), or the error.
  // `place`, when given, judges where the log really is before the file is
  // created or opened: the folder's final path (no trailing backslash
  // unless a drive's root) and the file's name as written; an error it
  // returns refuses the log with nothing written.
  using PlaceCheck = std::function<DWORD(const std::wstring& folder, const std::wstring& name)>;
  DWORD Open(const std::wstring& path, const PlaceCheck& place = nullptr);

  bool IsOpen() const { return file_.IsValid(); }

  // Appends "YYYY-MM-DD hh:mm:ss.mmm [pid] text" and a line break, pid in
  // decimal, so that runs sharing one log can be told apart; nothing when
  // the log is not open. Safe to call from the worker and the window thread.
  // ERROR_SUCCESS, or the error of this write (a later failed write never
  // changes how the run ends).
  DWORD Write(const std::wstring& text);

 private:
  av::ScopedFileHandle folder_;  // the log's folder, held while the log is open
  av::ScopedFileHandle file_;
  std::mutex lock_;
};

#include "engine/target_replacement.h"

#include "platform/file_security.h"
#include "platform/file_system.h"
#include "platform/scoped_handle.h"

namespace {

// Flushes the file at `path` to disk.
DWORD FlushFile(const std::wstring& path) {
  const av::ScopedFileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return ::GetLastError();
  return ::FlushFileBuffers(file.Get()) ? ERROR_SUCCESS : ::GetLastError();
}

// Whether `target` could be deleted now: ERROR_SUCCESS when it can or does
// not exist, else the error a delete would meet (ERROR_SHARING_VIOLATION for
// a file held open).
DWORD ProbeReplaceable(const std::wstring& target) {
  const av::ScopedFileHandle file(::CreateFileW(
      target.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (file) return ERROR_SUCCESS;
  const DWORD error = ::GetLastError();
  return (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ? ERROR_SUCCESS : error;
}

// Moves `source` to `replacement` (absent), gives it the access list that
// the folder of `replacement` passes on to its files (as to a file created
// there, and kept in step with later changes of the folder's list) and
// flushes it. ERROR_SUCCESS, or the error of the step that failed. A move
// that fails (a source on another volume fails with ERROR_NOT_SAME_DEVICE)
// leaves the source where it was, for a copy to be made instead; a failure
// after the move leaves the moved file there, for the caller to remove.
DWORD MoveWithFolderAccess(const std::wstring& source, const std::wstring& replacement,
                           bool* moved) {
  *moved = false;
  if (!::MoveFileExW(source.c_str(), replacement.c_str(), 0)) return ::GetLastError();
  *moved = true;
  const av::ScopedFileHandle file(::CreateFileW(replacement.c_str(), GENERIC_WRITE | READ_CONTROL | WRITE_DAC, 0,
                                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return ::GetLastError();
  const DWORD error = av::InheritFolderAccess(file.Get());
  if (error != ERROR_SUCCESS) return error;
  return ::FlushFileBuffers(file.Get()) ? ERROR_SUCCESS : ::GetLastError();
}

// Writes the temporary copy of `source` at `replacement` and flushes it:
// moved where `source_use` allows and the volume is the same, else copied.
DWORD WriteReplacement(const std::wstring& source, const std::wstring& replacement, SourceUse source_use) {
  // A copy left by a run that was ended midway is replaced.
  ClearReadOnly(replacement);
  if (source_use == SourceUse::kMoved) {
    ::DeleteFileW(replacement.c_str());
    bool moved = false;
    const DWORD error = MoveWithFolderAccess(source, replacement, &moved);
    // Only a move that did not happen may still become a copy: once moved,
    // the private copy is gone.
    if (error == ERROR_SUCCESS || moved) return error;
  }
  if (!::CopyFileW(source.c_str(), replacement.c_str(), FALSE)) return ::GetLastError();
  return FlushFile(replacement);
}

}  // namespace

std::wstring ReplacementPath(const std::wstring& target) { return target + L".avnew"; }

DWORD RetryWhileInUse(const std::function<DWORD()>& rename) {
  DWORD error = rename();
  for (int attempt = 1; attempt < RENAME_ATTEMPTS &&
                        (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION);
       ++attempt) {
    ::Sleep(RENAME_RETRY_PAUSE_MS);
    error = rename();
  }
  return error;
}

DWORD ReplaceTargetFile(const std::wstring& source, const std::wstring& target,
                        const std::function<DWORD()>& keep_installed, SourceUse source_use) {
  if (!IsLocalAbsolutePath(source) || !IsLocalAbsolutePath(target)) return ERROR_BAD_PATHNAME;
  ClearReadOnly(target);
  // A target that is held open without delete sharing is reported as such
  // before anything is written beside it.
  DWORD error = ProbeReplaceable(target);
  if (error != ERROR_SUCCESS) return error;
  const std::wstring replacement = ReplacementPath(target);
  error = WriteReplacement(source, replacement, source_use);
  // The installed file is kept (or the target recorded as new) only once the
  // whole new one is on disk beside it.
  if (error == ERROR_SUCCESS && keep_installed) error = keep_installed();
  if (error == ERROR_SUCCESS) {
    // One step: whoever opens the target meanwhile gets one file or the other.
    error = RetryWhileInUse([&replacement, &target] {
      return ::MoveFileExW(replacement.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                 ? ERROR_SUCCESS
                 : ::GetLastError();
    });
  }
  if (error != ERROR_SUCCESS) ::DeleteFileW(replacement.c_str());
  return error;
}

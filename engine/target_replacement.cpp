#include "engine/target_replacement.h"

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
                        const std::function<DWORD()>& keep_installed) {
  if (!IsLocalAbsolutePath(source) || !IsLocalAbsolutePath(target)) return ERROR_BAD_PATHNAME;
  ClearReadOnly(target);
  // A target that is held open without delete sharing is reported as such
  // before anything is written beside it.
  DWORD error = ProbeReplaceable(target);
  if (error != ERROR_SUCCESS) return error;
  // A copy left by a run that was ended midway is simply overwritten.
  const std::wstring replacement = ReplacementPath(target);
  ClearReadOnly(replacement);
  if (!::CopyFileW(source.c_str(), replacement.c_str(), FALSE)) {
    const DWORD error = ::GetLastError();
    ::DeleteFileW(replacement.c_str());
    return error;
  }
  error = FlushFile(replacement);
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

#include "engine/target_replacement.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/file_security.h"
#include "platform/file_system.h"
#include "platform/scoped_handle.h"
#include "platform/system_library.h"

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

// FILE_RENAME_INFO as FileRenameInfoEx takes it: flags in place of the
// ReplaceIfExists byte.
struct RenameInfoEx {
  DWORD Flags;
  HANDLE RootDirectory;
  DWORD FileNameLength;  // in bytes
  WCHAR FileName[1];
};
// FILE_INFO_BY_HANDLE_CLASS value of FileRenameInfoEx (Windows 10 1709).
constexpr int kFileRenameInfoEx = 22;

DWORD RenameOverOpenTarget(const std::wstring& from, const std::wstring& to) {
  using SetFileInformationByHandleFn = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
  const auto set_information = av::KernelFunction<SetFileInformationByHandleFn>("SetFileInformationByHandle");
  if (set_information == nullptr) return ERROR_PROC_NOT_FOUND;
  const av::ScopedFileHandle file(::CreateFileW(from.c_str(), DELETE | SYNCHRONIZE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return ::GetLastError();
  const size_t bytes = to.size() * sizeof(WCHAR);
  std::vector<BYTE> buffer(offsetof(RenameInfoEx, FileName) + bytes + sizeof(WCHAR));
  auto* rename = reinterpret_cast<RenameInfoEx*>(buffer.data());
  // Existing handles to the replaced file stay valid; later opens of the
  // name get the new file.
  rename->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(bytes);
  std::copy(to.begin(), to.end(), rename->FileName);
  return set_information(file.Get(), static_cast<FILE_INFO_BY_HANDLE_CLASS>(kFileRenameInfoEx), rename,
                         static_cast<DWORD>(buffer.size()))
             ? ERROR_SUCCESS
             : ::GetLastError();
}

DWORD RenameOver(const std::wstring& from, const std::wstring& to) {
  return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? ERROR_SUCCESS
             : ::GetLastError();
}

// Renames `replacement` over `target` in one step: first by the rename that
// supersedes an open target, then, where that is missing or refused, by
// MoveFileExW while the target is in use for a moment. Sets *way on success.
DWORD RenameInOneStep(const std::wstring& replacement, const std::wstring& target, ReplacementWay* way) {
  const TargetReplacementSystem& system = GetTargetReplacementSystem();
  if (system.renameOverOpen(replacement, target) == ERROR_SUCCESS) {
    *way = ReplacementWay::kOverOpenTarget;
    return ERROR_SUCCESS;
  }
  const DWORD error = RetryWhileInUse([&] { return system.renameOver(replacement, target); });
  if (error == ERROR_SUCCESS) *way = ReplacementWay::kOneStep;
  return error;
}

}  // namespace

TargetReplacementSystem& GetTargetReplacementSystem() {
  static TargetReplacementSystem system = {RenameOverOpenTarget, RenameOver};
  return system;
}

std::wstring ReplacementPath(const std::wstring& target) { return target + L".avnew"; }

bool IsRefusedAsInUse(DWORD error) { return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION; }

DWORD RetryWhileInUse(const std::function<DWORD()>& rename) {
  DWORD error = rename();
  for (int attempt = 1; attempt < RENAME_ATTEMPTS && IsRefusedAsInUse(error); ++attempt) {
    ::Sleep(RENAME_RETRY_PAUSE_MS);
    error = rename();
  }
  return error;
}

DWORD ReplaceTargetFile(const std::wstring& source, const std::wstring& target, const TargetKeeping& keeping,
                        SourceUse source_use, ReplacementWay* way) {
  ReplacementWay went = ReplacementWay::kNotReplaced;
  if (way != nullptr) *way = went;
  if (!IsLocalAbsolutePath(source) || !IsLocalAbsolutePath(target)) return ERROR_BAD_PATHNAME;
  ClearReadOnly(target);
  // A target that is held open without delete sharing is reported as such
  // before anything is written beside it. (Access denied here is the
  // target's own access list, not another program.)
  DWORD error = ProbeReplaceable(target);
  if (error != ERROR_SUCCESS) {
    if (way != nullptr && error == ERROR_SHARING_VIOLATION) *way = ReplacementWay::kRefusedAsInUse;
    return error;
  }
  const std::wstring replacement = ReplacementPath(target);
  error = WriteReplacement(source, replacement, source_use);
  // The installed file is kept (or the target recorded as new) only once the
  // whole new one is on disk beside it.
  if (error == ERROR_SUCCESS && keeping.keep_installed) error = keeping.keep_installed();
  bool renaming = false;
  if (error == ERROR_SUCCESS) {
    // One step: whoever opens the target meanwhile gets one file or the other.
    renaming = true;
    error = RenameInOneStep(replacement, target, &went);
  }
  if (IsRefusedAsInUse(error) && renaming && keeping.set_aside) {
    // Renaming the target itself is allowed where a rename over it is not;
    // whoever opens the target between the two renames finds no file.
    error = keeping.set_aside();
    if (error == ERROR_SUCCESS) error = GetTargetReplacementSystem().renameOver(replacement, target);
    if (error == ERROR_SUCCESS) went = ReplacementWay::kSetAside;
  }
  if (error == ERROR_SHARING_VIOLATION || (renaming && IsRefusedAsInUse(error))) {
    went = ReplacementWay::kRefusedAsInUse;
  }
  if (error != ERROR_SUCCESS) ::DeleteFileW(replacement.c_str());
  if (way != nullptr) *way = went;
  return error;
}

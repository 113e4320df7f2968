#include "platform/install_log.h"

#include <string>

#include "platform/file_system.h"
#include "platform/held_folder.h"
#include "platform/utf8_text.h"

namespace {

std::wstring FullPathOf(const std::wstring& path) {
  const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return std::wstring();
  std::wstring full(size, L'\0');
  const DWORD length = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return std::wstring();
  full.resize(length);
  return full;
}

// Appends `value` in decimal with leading zeros up to `width` digits.
void AppendPadded(std::string* out, unsigned value, size_t width) {
  const std::string digits = std::to_string(value);
  if (digits.size() < width) out->append(width - digits.size(), '0');
  *out += digits;
}

// "YYYY-MM-DD hh:mm:ss.mmm [pid] ", local time.
std::string LogLineStamp(const SYSTEMTIME& now, DWORD process_id) {
  std::string stamp;
  AppendPadded(&stamp, now.wYear, 4);
  stamp += '-';
  AppendPadded(&stamp, now.wMonth, 2);
  stamp += '-';
  AppendPadded(&stamp, now.wDay, 2);
  stamp += ' ';
  AppendPadded(&stamp, now.wHour, 2);
  stamp += ':';
  AppendPadded(&stamp, now.wMinute, 2);
  stamp += ':';
  AppendPadded(&stamp, now.wSecond, 2);
  stamp += '.';
  AppendPadded(&stamp, now.wMilliseconds, 3);
  stamp += " [" + std::to_string(process_id) + "] ";
  return stamp;
}

}  // namespace

DWORD InstallLog::Open(const std::wstring& path, const PlaceCheck& place) {
  const std::wstring full = FullPathOf(path);
  if (full.empty()) return ERROR_INVALID_NAME;
  if (!IsLocalAbsolutePath(full)) return ERROR_BAD_PATHNAME;
  const size_t separator = full.find_last_of(L'\\');
  const std::wstring name = full.substr(separator + 1);
  if (name.empty()) return ERROR_INVALID_NAME;
  av::ScopedFileHandle folder;
  std::wstring folder_path;
  DWORD error = av::OpenVerifiedFolder(full.substr(0, separator + 1), &folder, &folder_path);
  if (error != ERROR_SUCCESS) return error;
  if (place) {
    error = place(folder_path, name);
    if (error != ERROR_SUCCESS) return error;
  }
  // A new file is made with FILE_CREATE, which never goes through an existing
  // name; an existing one is opened as it is and appended to.
  // Shared for writing: a second installer given the same log appends its
  // lines (why it ended) to it. Opened for appending only, every line is
  // written whole at the file's end, whoever wrote last.
  constexpr ULONG kSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
  av::ScopedFileHandle file;
  error = av::OpenFileInFolder(folder.Get(), name, FILE_APPEND_DATA, kSharing,
                               av::FileDisposition::kCreateNew, &file);
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
    // An existing file is checked while open for its attributes only, and
    // opened for appending through that handle once it has passed, so that
    // nothing another path leads to is ever opened for writing.
    av::ScopedFileHandle checked;
    error = av::OpenFileInFolder(folder.Get(), name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 av::FileDisposition::kOpenExisting, &checked);
    if (error == ERROR_SUCCESS) {
      error = av::ReopenFile(checked.Get(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                             kSharing, &file);
      // The installer that created the log holds it with the right to delete
      // it again (should it have landed elsewhere); a second installer
      // appending meanwhile must share that.
      if (error == ERROR_SHARING_VIOLATION) {
        error = av::ReopenFile(checked.Get(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                               kSharing | FILE_SHARE_DELETE, &file);
      }
    }
    if (error == ERROR_PROC_NOT_FOUND) {
      // Before Vista: opened for appending relative to the held folder and
      // checked before the first write.
      error = av::OpenFileInFolder(folder.Get(), name, FILE_APPEND_DATA, kSharing,
                                   av::FileDisposition::kOpenExisting, &file);
    }
  }
  if (error != ERROR_SUCCESS) return error;
  folder_ = std::move(folder);
  file_ = std::move(file);
  if (folder_path.back() != L'\\') folder_path += L'\\';
  return Write(L"log opened: " + folder_path + name);
}

DWORD InstallLog::Write(const std::wstring& text) {
  if (!file_) return ERROR_SUCCESS;
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  // One event, one line: line breaks and tabs inside a text become blanks.
  std::wstring flat = text;
  for (wchar_t& c : flat) {
    if (c == L'\r' || c == L'\n' || c == L'\t') c = L' ';
  }
  const std::string line = LogLineStamp(now, ::GetCurrentProcessId()) + ToUtf8(flat) + "\r\n";
  const std::lock_guard<std::mutex> hold(lock_);
  DWORD written = 0;
  if (!::WriteFile(file_.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr)) {
    return ::GetLastError();
  }
  return written == line.size() ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

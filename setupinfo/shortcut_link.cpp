#include "setupinfo/shortcut_link.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cwchar>

#include "platform/scoped_handle.h"

namespace {

// The shell's link object with the entry's fields; the HRESULT of the first
// step that failed.
HRESULT BuildShellLink(const std::wstring& working_directory, const std::wstring& icon,
                       const std::wstring& target, const std::wstring& arguments,
                       const std::wstring& description, av::ScopedComPtr<IShellLinkW>* link) {
  HRESULT result = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                      link->Receive());
  if (FAILED(result)) return result;
  // Paths go to the system in MAX_PATH buffers; a longer one fails rather
  // than being cut into another path.
  wchar_t full_target[MAX_PATH];
  const DWORD length = ::GetFullPathNameW(target.c_str(), MAX_PATH, full_target, nullptr);
  if (length == 0) return HRESULT_FROM_WIN32(::GetLastError());
  if (length >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  result = (*link)->SetPath(full_target);
  if (SUCCEEDED(result)) result = (*link)->SetArguments(arguments.c_str());
  if (SUCCEEDED(result)) result = (*link)->SetWorkingDirectory(working_directory.c_str());
  if (SUCCEEDED(result)) result = (*link)->SetIconLocation(icon.c_str(), 0);
  if (SUCCEEDED(result)) result = (*link)->SetDescription(description.c_str());
  return result;
}

// A link file is a few hundred bytes; anything near this is not one.
constexpr ULONGLONG SHORTCUT_BYTES_LIMIT = 1 << 20;

}  // namespace

HRESULT SaveShortcutBytes(const ShortcutEntry& entry, const std::wstring& engine_path, std::string* bytes) {
  av::ScopedComPtr<IShellLinkW> link;
  HRESULT result = BuildShellLink(entry.strLocation, entry.strIcon, engine_path, entry.strCommand, entry.strId, &link);
  if (FAILED(result)) return result;
  av::ScopedComPtr<IPersistStream> persist;
  result = link->QueryInterface(IID_IPersistStream, persist.Receive());
  if (FAILED(result)) return result;
  av::ScopedComPtr<IStream> stream;
  result = ::CreateStreamOnHGlobal(nullptr, TRUE, reinterpret_cast<IStream**>(stream.Receive()));
  if (SUCCEEDED(result)) result = persist->Save(stream.Get(), TRUE);
  STATSTG stat = {};
  if (SUCCEEDED(result)) result = stream->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(result)) return result;
  if (stat.cbSize.QuadPart == 0 || stat.cbSize.QuadPart > SHORTCUT_BYTES_LIMIT) return E_UNEXPECTED;
  const LARGE_INTEGER start = {};
  result = stream->Seek(start, STREAM_SEEK_SET, nullptr);
  if (FAILED(result)) return result;
  bytes->assign(static_cast<size_t>(stat.cbSize.QuadPart), '\0');
  ULONG read = 0;
  result = stream->Read(bytes->data(), static_cast<ULONG>(bytes->size()), &read);
  if (SUCCEEDED(result) && read != bytes->size()) result = E_UNEXPECTED;
  return result;
}

HRESULT CreateShortcut(const std::wstring& working_directory, const std::wstring& icon,
                       const std::wstring& target, const std::wstring& shortcut_file,
                       const std::wstring& arguments, const std::wstring& description) {
  av::ScopedComPtr<IShellLinkW> link;
  HRESULT result = BuildShellLink(working_directory, icon, target, arguments, description, &link);
  if (FAILED(result)) return result;
  av::ScopedComPtr<IPersistFile> file;
  link->QueryInterface(IID_IPersistFile, file.Receive());
  if (file.Get() == nullptr) return result;
  if (shortcut_file.size() >= SHORTCUT_PATH_CAPACITY) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  wchar_t save_path[SHORTCUT_PATH_CAPACITY];
  std::wcscpy(save_path, shortcut_file.c_str());
  return file->Save(save_path, TRUE);
}

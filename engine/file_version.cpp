#include "engine/file_version.h"

#include <windows.h>

#include <cstddef>
#include <cwchar>
#include <cwctype>
#include <vector>

#include "engine/version_resource_reader.h"
#include "platform/file_system.h"
#include "platform/file_time.h"
#include "platform/system_library.h"
#include "platform/number_text.h"

namespace {

int ReadError() { return static_cast<int>(0x80070000u | ::GetLastError()); }

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty()) return name;
  if (folder.back() == L'\\') return folder + name;
  return folder + L'\\' + name;
}

std::wstring LowerCase(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

std::wstring VersionText(const VS_FIXEDFILEINFO& fixed) {
  return av::DecimalText(HIWORD(fixed.dwFileVersionMS)) + L',' + av::DecimalText(LOWORD(fixed.dwFileVersionMS)) +
         L',' + av::DecimalText(HIWORD(fixed.dwFileVersionLS)) + L',' + av::DecimalText(LOWORD(fixed.dwFileVersionLS));
}

enum class DirectRead { kFixed, kAskTheSystem };

// Reads the fixed file information from the program's or library's version
// resource, mapping the file once as data, as the system's reader does
// twice (once for the size, once for the data). Anything but a Unicode
// version resource with its fixed information in place is left to the
// system's reader, which also reads other file formats.
DirectRead ReadFixedFileInfo(const std::wstring& path, VS_FIXEDFILEINFO* fixed) {
  const av::ScopedLibrary file(::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
  if (!file) return DirectRead::kAskTheSystem;
  HRSRC found = ::FindResourceW(file.Get(), MAKEINTRESOURCEW(VS_VERSION_INFO), MAKEINTRESOURCEW(16));
  if (found == nullptr) return DirectRead::kAskTheSystem;
  const HGLOBAL loaded = ::LoadResource(file.Get(), found);
  if (!ReadVersionHead(loaded != nullptr ? ::LockResource(loaded) : nullptr, ::SizeofResource(file.Get(), found),
                       fixed)) {
    return DirectRead::kAskTheSystem;
  }
  return DirectRead::kFixed;
}

// The component of `text` that starts at `start`, up to the next comma.
std::wstring Component(const std::wstring& text, size_t start, size_t* next) {
  const size_t comma = text.find(L',', start);
  *next = comma;
  return text.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
}

}  // namespace

int GetFileVersionText(const std::wstring& folder, const std::wstring& name, std::wstring* text) {
  using SizeFn = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
  using InfoFn = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
  using QueryFn = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);
  text->clear();
  if (name.empty()) return FILE_VERSION_NOT_TRIED;
  const std::wstring path = JoinPath(folder, LowerCase(name));

  VS_FIXEDFILEINFO direct = {};
  // A few reads where the file is a plain case; else, where it exists, one
  // mapping of it.
  const VersionByReads read = ReadVersionByReads(path, &direct);
  if (read == VersionByReads::kNoFile || (read != VersionByReads::kFound && !PathExists(path))) {
    return FILE_VERSION_DONE;
  }
  switch (read == VersionByReads::kFound ? DirectRead::kFixed : ReadFixedFileInfo(path, &direct)) {
    case DirectRead::kFixed:
      if (direct.dwFileVersionMS == 0 && direct.dwFileVersionLS == 0) break;  // the system's reader decides
      *text = VersionText(direct);
      return FILE_VERSION_DONE;
    case DirectRead::kAskTheSystem:
      break;
  }

  const av::ScopedLibrary version = av::LoadSystemLibrary(L"version.dll");
  const auto get_size = av::GetLibraryFunction<SizeFn>(version, "GetFileVersionInfoSizeW");
  const auto get_info = av::GetLibraryFunction<InfoFn>(version, "GetFileVersionInfoW");
  const auto query = av::GetLibraryFunction<QueryFn>(version, "VerQueryValueW");
  if (get_size == nullptr || get_info == nullptr || query == nullptr) return FILE_VERSION_NOT_TRIED;

  DWORD handle = 0;
  const DWORD size = get_size(path.c_str(), &handle);
  if (size == 0) return FILE_VERSION_DONE;
  std::vector<BYTE> data(size);
  if (!get_info(path.c_str(), 0, size, data.data())) return ReadError();
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_size = 0;
  if (!query(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size) ||
      fixed == nullptr || (fixed->dwFileVersionMS == 0 && fixed->dwFileVersionLS == 0)) {
    return ReadError();
  }
  *text = VersionText(*fixed);
  return FILE_VERSION_DONE;
}

int CompareVersionText(const std::wstring& a_text, const std::wstring& b_text) {
  if (a_text.empty()) return b_text.empty() ? 0 : -1;
  if (b_text.empty()) return 1;
  std::wstring a = a_text;
  std::wstring b = b_text;
  for (wchar_t& c : a) c = c == L'.' ? L',' : c;
  for (wchar_t& c : b) c = c == L'.' ? L',' : c;
  size_t a_pos = 0;
  size_t b_pos = 0;
  for (;;) {
    size_t a_next = 0;
    size_t b_next = 0;
    const int a_value = _wtoi(Component(a, a_pos, &a_next).c_str());
    const int b_value = _wtoi(Component(b, b_pos, &b_next).c_str());
    if (a_value > b_value) return 1;
    if (a_value < b_value) return -1;
    const bool a_more = a_next != std::wstring::npos;
    const bool b_more = b_next != std::wstring::npos;
    if (!a_more && !b_more) return 0;
    if (!b_more) return 1;
    if (!a_more) return -1;
    a_pos = a_next + 1;
    b_pos = b_next + 1;
  }
}

int IsNewerVersion(const std::wstring& new_folder, const std::wstring& new_name,
                   const std::wstring& installed_folder, const std::wstring& installed_name) {
  std::wstring new_version;
  std::wstring installed_version;
  if (GetFileVersionText(new_folder, new_name, &new_version) != FILE_VERSION_DONE) return 0;
  if (GetFileVersionText(installed_folder, installed_name, &installed_version) != FILE_VERSION_DONE) {
    return 0;
  }
  if (new_version.empty()) return 0;
  if (installed_version.empty()) return 1;
  return CompareVersionText(new_version, installed_version) > 0 ? 1 : 0;
}

int IsNewerFileTime(const std::wstring& new_path, const std::wstring& installed_path) {
  FileTimestamp new_time = 0;
  FileTimestamp installed_time = 0;
  if (!GetFileLastWriteTime(new_path, &new_time)) return 0;
  if (!GetFileLastWriteTime(installed_path, &installed_time)) return 1;
  return new_time > installed_time ? 1 : 0;
}

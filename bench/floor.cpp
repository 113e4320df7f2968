// The benchmark's floor: the least an installer of these files must do. It
// carries the same resources as the installer, opens a window, writes each
// payload once from its resource straight into the install folder, writes
// the uninstall entry's version and exits.
#include <windows.h>

#include <shlobj.h>

#include <string>

#include "platform/scoped_handle.h"
#include "floor_files.h"  // kFloorFiles: resource id and file name of each payload

namespace {

constexpr wchar_t kInstallSubPath[] = L"\\QUORBAND\\ARVENTIUM\\9.2";
constexpr wchar_t kUninstallKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    L"{5A7C31D2-4E90-4b17-A6F3-2C81D9E0B46F}";
constexpr wchar_t kVersion[] = L"9.2.0.131";

DWORD WritePayload(HMODULE module, UINT id, const std::wstring& path) {
  HRSRC resource = ::FindResourceW(module, MAKEINTRESOURCEW(id), L"AvFILES");
  if (resource == nullptr) return ::GetLastError();
  HGLOBAL loaded = ::LoadResource(module, resource);
  const void* bytes = loaded != nullptr ? ::LockResource(loaded) : nullptr;
  if (bytes == nullptr) return ::GetLastError();
  const DWORD size = ::SizeofResource(module, resource);
  const av::ScopedFileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return ::GetLastError();
  DWORD written = 0;
  if (!::WriteFile(file.Get(), bytes, size, &written, nullptr)) return ::GetLastError();
  return written == size ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

DWORD WriteVersionValue() {
  HKEY key = nullptr;
  LSTATUS status = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, nullptr, 0,
                                     KEY_SET_VALUE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return static_cast<DWORD>(status);
  status = ::RegSetValueExW(key, L"DisplayVersion", 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(kVersion), sizeof(kVersion));
  ::RegCloseKey(key);
  return static_cast<DWORD>(status);
}

DWORD Install(HMODULE module) {
  wchar_t program_files[MAX_PATH];
  if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT,
                                program_files))) {
    return ERROR_PATH_NOT_FOUND;
  }
  const std::wstring folder = program_files + std::wstring(kInstallSubPath);
  const int made = ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS) return static_cast<DWORD>(made);
  for (const FloorFile& file : kFloorFiles) {
    const DWORD error = WritePayload(module, file.id, folder + L'\\' + file.name);
    if (error != ERROR_SUCCESS) return error;
  }
  return WriteVersionValue();
}

void PumpPendingMessages() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  HWND window = ::CreateWindowExW(0, L"STATIC", L"ARVENTIUM 9.2", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                  CW_USEDEFAULT, CW_USEDEFAULT, 400, 150, nullptr, nullptr,
                                  instance, nullptr);
  if (window == nullptr) return static_cast<int>(::GetLastError());
  ::UpdateWindow(window);
  PumpPendingMessages();
  const DWORD result = Install(instance);
  ::DestroyWindow(window);
  PumpPendingMessages();
  return static_cast<int>(result);
}

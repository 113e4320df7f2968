// Entry point of the installer. For now it writes every embedded payload into
// a private folder below the temporary folder, prints what it wrote, and
// removes the copies again.
#include <windows.h>

#include <cstdio>
#include <string>

#include "engine/install_file_table.h"
#include "engine/payload_extraction.h"
#include "engine/payload_folder.h"

namespace {

void Print(const std::wstring& text) {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(size > 0 ? size - 1 : 0, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), size, nullptr, nullptr);
  DWORD written = 0;
  ::WriteFile(out, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  PayloadFolder folder;
  ExtractAllPayloads(instance, &folder);
  Print(L"Extracted into " + folder.Path() + L"\n");
  int written = 0;
  for (const InstallFileEntry& row : GetInstallFileTable()) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    const std::wstring path = folder.Path() + row.pszFileName;
    wchar_t line[400];
    if (::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
      ++written;
      std::swprintf(line, 400, L"  %3u  %-26ls %8lu bytes\n", row.nResourceId, row.pszFileName,
                    data.nFileSizeLow);
    } else {
      std::swprintf(line, 400, L"  %3u  %-26ls missing\n", row.nResourceId, row.pszFileName);
    }
    Print(line);
  }
  DeleteExtractedPayloads(&folder);
  Print(std::to_wstring(written) + L" of " + std::to_wstring(INSTALL_FILE_COUNT) +
        L" payloads written; temporary copies removed.\n");
  return written == INSTALL_FILE_COUNT ? 0 : 1;
}

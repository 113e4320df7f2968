/* Stand-in for the VC runtime's redistributable package. Run as
   "vcredist_x86.exe /Q /T:<folder>" (the folder in double quotes when it has
   blanks), it records the folder it was told to use in the registry,
   unpacks a file into the folder, registers the runtime's Windows Installer
   product key (unless built to register nothing), removes what it unpacked
   and exits 0, or with the code it was built with (AV_EXIT_CODE: 3010 says,
   as Microsoft's packages do, that Windows must restart to complete it). */
#include <windows.h>

#define PRODUCT_KEY L"Installer\\Products\\3E43B73803C7C394F8A6B2F0402E19C2"
/* In the 64-bit view, like the product key, whatever the package's bitness. */
#define RECORD_KEY L"SOFTWARE\\QUORBAND\\ARVENTIUM\\SampleRuntimePackage"
#ifndef AV_EXIT_CODE
#define AV_EXIT_CODE 0
#endif

static int UnpackFolder(const wchar_t* command_line, wchar_t* folder, int capacity) {
  const wchar_t* option = wcsstr(command_line, L"/T:");
  wchar_t end = L' ';
  int i = 0;
  if (option == NULL) return 0;
  option += 3;
  if (*option == L'"') {
    end = L'"';
    ++option;
  }
  while (option[i] != L'\0' && option[i] != end && i < capacity - 1) {
    folder[i] = option[i];
    ++i;
  }
  folder[i] = L'\0';
  return i > 0;
}

static void RecordFolder(const wchar_t* folder) {
  HKEY key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, RECORD_KEY, 0, NULL, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                      NULL, &key, NULL) == ERROR_SUCCESS) {
    RegSetValueExW(key, L"UnpackFolder", 0, REG_SZ, (const BYTE*)folder,
                   (lstrlenW(folder) + 1) * sizeof(wchar_t));
    RegCloseKey(key);
  }
}

static void RegisterRuntime(void) {
#ifndef AV_REGISTER_NOTHING
  HKEY key;
  static const wchar_t name[] = L"Microsoft Visual C++ 2005 Redistributable";
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, PRODUCT_KEY, 0, NULL, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                      NULL, &key, NULL) == ERROR_SUCCESS) {
    RegSetValueExW(key, L"ProductName", 0, REG_SZ, (const BYTE*)name, sizeof(name));
    RegCloseKey(key);
  }
#endif
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR command_line, int show) {
  wchar_t folder[MAX_PATH], unpacked[MAX_PATH + 32];
  HANDLE file;
  DWORD written;
  static const char content[] = "sample runtime package content\r\n";
  (void)instance;
  (void)previous;
  (void)show;
  if (command_line == NULL || wcsstr(command_line, L"/Q") == NULL ||
      !UnpackFolder(command_line, folder, MAX_PATH)) {
    return 1;
  }
  RecordFolder(folder);
  lstrcpyW(unpacked, folder);
  lstrcatW(unpacked, L"\\vcredist.msi");
  file = CreateFileW(unpacked, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return 2;
  WriteFile(file, content, sizeof(content) - 1, &written, NULL);
  CloseHandle(file);
  RegisterRuntime();
  DeleteFileW(unpacked);
  return AV_EXIT_CODE;
}

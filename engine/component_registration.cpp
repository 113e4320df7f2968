#include "engine/component_registration.h"

#include <windows.h>

#include "engine/payload_extraction.h"
#include "platform/file_system.h"
#include "platform/run_process.h"
#include "platform/scoped_handle.h"
#include "platform/system_library.h"
#include "registry/vu_registry.h"

namespace {

constexpr DWORD CURRENT_DIRECTORY_CAPACITY = 1024;
constexpr REGSAM VC_RUNTIME_KEY_ACCESS = KEY_ALL_ACCESS | KEY_WOW64_64KEY;

// "DllRegisterServer" may report that the server was already registered.
constexpr HRESULT REGISTER_STATUS_ALREADY_EXISTS = ERROR_ALREADY_EXISTS;

// True when the loader knows the LOAD_LIBRARY_SEARCH_* flags, which is where
// the installer's start-up may have restricted the default DLL search to the
// system folder.
bool HasSearchFlags() {
  const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  return kernel != nullptr && ::GetProcAddress(kernel, "SetDefaultDllDirectories") != nullptr;
}

// Loads a control by full path so that the DLLs it imports are found in its
// own folder (where the engine's other libraries lie) and in the system
// folder, whatever default search the process has set; the application's
// folder and the user's PATH are never searched for them.
av::ScopedLibrary LoadControl(const std::wstring& library_path) {
  const DWORD flags = HasSearchFlags()
                          ? (LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32)
                          : LOAD_WITH_ALTERED_SEARCH_PATH;
  return av::ScopedLibrary(::LoadLibraryExW(library_path.c_str(), nullptr, flags));
}

int CallDllRegisterServer(const av::ScopedLibrary& library) {
  using RegisterFn = HRESULT(STDAPICALLTYPE*)();
  const auto register_server = reinterpret_cast<RegisterFn>(
      reinterpret_cast<void*>(::GetProcAddress(library.Get(), "DllRegisterServer")));
  if (register_server == nullptr) return 1;
  const HRESULT status = register_server();
  return (status == S_OK || status == REGISTER_STATUS_ALREADY_EXISTS) ? 1 : 0;
}

// Makes a folder current for one scope and puts the old one back.
class CurrentDirectoryScope {
 public:
  explicit CurrentDirectoryScope(const std::wstring& folder) {
    const DWORD length = ::GetCurrentDirectoryW(CURRENT_DIRECTORY_CAPACITY, m_szPrevious);
    if (length == 0 || length >= CURRENT_DIRECTORY_CAPACITY) m_szPrevious[0] = L'\0';
    m_bChanged = ::SetCurrentDirectoryW(folder.c_str()) != FALSE;
  }
  ~CurrentDirectoryScope() {
    if (m_bChanged && m_szPrevious[0] != L'\0') ::SetCurrentDirectoryW(m_szPrevious);
  }
  CurrentDirectoryScope(const CurrentDirectoryScope&) = delete;
  CurrentDirectoryScope& operator=(const CurrentDirectoryScope&) = delete;
  bool Changed() const { return m_bChanged; }

 private:
  wchar_t m_szPrevious[CURRENT_DIRECTORY_CAPACITY];
  bool m_bChanged = false;
};

}  // namespace

int RegisterComServer(const std::wstring& folder, const std::wstring& library_path) {
  const CurrentDirectoryScope current(folder);
  if (!current.Changed()) return 0;
  // The control's folder joins the DLL search only while it loads and
  // registers, so that it finds the engine's libraries by name; the library
  // is released before the search and the current directory are put back.
  const av::DllSearchScope search(folder);
  const av::ScopedLibrary library = LoadControl(library_path);
  if (!library) return 0;
  return CallDllRegisterServer(library);
}

int EnsureVcRuntime(const std::wstring& package_path) {
  Vu_Registry product;
  if (product.Open(VC_RUNTIME_KEY_ACCESS, HKEY_CLASSES_ROOT, VC_RUNTIME_PRODUCT_KEY) != 1) {
    // The package unpacks into the scratch folder; it is started even when
    // the folder could not be made, and reports its own trouble through the
    // product key checked below.
    CreateDirectoryTree(SCRATCH_DIRECTORY);
    // Quoted: the package lies below Program Files, whose name has a blank.
    RunProcess(L"\"" + package_path + L"\"" + VC_RUNTIME_PACKAGE_ARGUMENTS);
    RemoveScratchDirectory();
  }
  const int registered =
      product.Open(VC_RUNTIME_KEY_ACCESS, HKEY_CLASSES_ROOT, VC_RUNTIME_PRODUCT_KEY);
  DeleteTargetFile(package_path);
  if (registered != 1) return RUNTIME_STILL_MISSING;
  product.Close();
  return 1;
}

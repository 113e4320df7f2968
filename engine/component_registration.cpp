#include "engine/component_registration.h"

#include <windows.h>

#include "engine/payload_extraction.h"
#include "platform/private_folder.h"
#include "platform/file_system.h"
#include "platform/held_folder.h"
#include "platform/run_process.h"
#include "platform/scoped_handle.h"
#include "platform/system_library.h"
#include "registry/vu_registry.h"
#include "platform/number_text.h"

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

int CallDllUnregisterServer(const av::ScopedLibrary& library) {
  using UnregisterFn = HRESULT(STDAPICALLTYPE*)();
  const auto unregister_server = reinterpret_cast<UnregisterFn>(
      reinterpret_cast<void*>(::GetProcAddress(library.Get(), "DllUnregisterServer")));
  if (unregister_server == nullptr) return 1;
  return SUCCEEDED(unregister_server()) ? 1 : 0;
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

// Creates and holds a new folder for the runtime package inside
// `private_folder`, with the private folder's access list. *path is its path
// (no trailing backslash), or on failure the path that could not be made.
DWORD CreateUnpackFolder(const std::wstring& private_folder, av::ScopedFileHandle* folder,
                         std::wstring* path) {
  *path = private_folder + VC_RUNTIME_UNPACK_FOLDER;
  if (!IsLocalAbsolutePath(private_folder) || private_folder.back() != L'\\') {
    return ERROR_BAD_PATHNAME;
  }
  av::ScopedLocalMemory descriptor;
  DWORD error = PrivateFolderDescriptor(&descriptor);
  if (error != ERROR_SUCCESS) return error;
  error = ERROR_ALREADY_EXISTS;
  for (int attempt = 0; attempt < 10; ++attempt) {
    *path = private_folder + VC_RUNTIME_UNPACK_FOLDER;
    if (attempt > 0) *path += L"-" + av::DecimalText(attempt);
    error = av::CreateHeldFolder(*path, descriptor.Get(), folder);
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return error;
  }
  return error;
}

// The held unpack folder at `path` as the package reads it after "/T:": the
// path as it is, or its 8.3 form when the path is too long for the package
// or has a blank, in double quotes when what is handed over has a blank.
// ERROR_FILENAME_EXCED_RANGE when neither form is short enough, or the error
// that kept the 8.3 form from being found.
DWORD PackageFolderArgument(HANDLE folder, const std::wstring& path, std::wstring* argument) {
  const auto fits = [](const std::wstring& form) {
    return form.size() <= VC_RUNTIME_UNPACK_FOLDER_MAX_LENGTH;
  };
  const auto quoted = [](const std::wstring& form) {
    return form.find(L' ') == std::wstring::npos ? form : L"\"" + form + L"\"";
  };
  if (fits(path) && path.find(L' ') == std::wstring::npos) {
    *argument = path;
    return ERROR_SUCCESS;
  }
  // The folder is held without sharing deletion, so the name this form
  // leads through cannot be given to another folder while the package runs.
  std::wstring short_form;
  const DWORD error = av::GetShortFolderPath(folder, path, &short_form);
  if (error == ERROR_SUCCESS && fits(short_form)) {
    *argument = quoted(short_form);
    return ERROR_SUCCESS;
  }
  if (fits(path)) {
    *argument = quoted(path);
    return ERROR_SUCCESS;
  }
  return error != ERROR_SUCCESS ? error : ERROR_FILENAME_EXCED_RANGE;
}

// Runs the package with a new unpack folder, which is removed again
// afterwards, and sets *exit_code to the package's exit code. The system
// error and the folder's path when the folder cannot be made or handed over
// (the package is then not started and *exit_code left alone).
InstallFailure RunRuntimePackage(const std::wstring& package_path, const std::wstring& private_folder,
                                 int* exit_code) {
  // The package runs elevated and unpacks into the folder it is given; a
  // folder that any user could make in advance (at the root of the system
  // drive, say) could hold links to system files under the names it
  // writes. This one is ours alone and new.
  av::ScopedFileHandle unpack_folder;
  std::wstring unpack_path;
  DWORD error = CreateUnpackFolder(private_folder, &unpack_folder, &unpack_path);
  if (error != ERROR_SUCCESS) return InstallFailure::SystemError(error, unpack_path);
  std::wstring argument;
  error = PackageFolderArgument(unpack_folder.Get(), unpack_path, &argument);
  if (error == ERROR_SUCCESS) {
    // Quoted: the package lies below Program Files, whose name has a blank.
    *exit_code = RunProcess(L"\"" + package_path + L"\"" + VC_RUNTIME_PACKAGE_ARGUMENTS + argument);
  }
  av::DeleteFilesInOwnFolder(unpack_folder.Get());
  av::DeleteFolderOnClose(unpack_folder.Get());
  return InstallFailure::SystemError(error, unpack_path);
}

}  // namespace

namespace {

// Loads the control at `library_path` with `folder` as the current directory
// and on the DLL search, and hands it to `call`; 0 when it cannot be loaded.
int WithControlLoaded(const std::wstring& folder, const std::wstring& library_path,
                      int (*call)(const av::ScopedLibrary&)) {
  const CurrentDirectoryScope current(folder);
  if (!current.Changed()) return 0;
  // The control's folder joins the DLL search only while it loads and
  // registers, so that it finds the engine's libraries by name; the library
  // is released before the search and the current directory are put back.
  const av::DllSearchScope search(folder);
  const av::ScopedLibrary library = LoadControl(library_path);
  if (!library) return 0;
  return call(library);
}

}  // namespace

int RegisterComServer(const std::wstring& folder, const std::wstring& library_path) {
  return WithControlLoaded(folder, library_path, CallDllRegisterServer);
}

int UnregisterComServer(const std::wstring& folder, const std::wstring& library_path) {
  return WithControlLoaded(folder, library_path, CallDllUnregisterServer);
}

InstallFailure EnsureVcRuntime(const std::wstring& package_path, const std::wstring& private_folder,
                               bool* restart_required) {
  *restart_required = false;
  Vu_Registry product;
  InstallFailure failure;
  int exit_code = 0;
  if (product.Open(VC_RUNTIME_KEY_ACCESS, HKEY_CLASSES_ROOT, VC_RUNTIME_PRODUCT_KEY) != 1) {
    failure = RunRuntimePackage(package_path, private_folder, &exit_code);
  }
  const int registered =
      failure.Failed() ? 0 : product.Open(VC_RUNTIME_KEY_ACCESS, HKEY_CLASSES_ROOT, VC_RUNTIME_PRODUCT_KEY);
  DeleteTargetFile(package_path);
  if (failure.Failed()) return failure;
  if (registered != 1) {
    return InstallFailure::Because(FailureReason::kRuntimeMissing, ERROR_SUCCESS,
                                   package_path.substr(package_path.rfind(L'\\') + 1));
  }
  product.Close();
  for (const DWORD code : VC_RUNTIME_RESTART_CODES) {
    if (static_cast<DWORD>(exit_code) == code) *restart_required = true;
  }
  return InstallFailure();
}

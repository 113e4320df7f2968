#include "platform/native_file_calls.h"

#include <string_view>

#include "platform/file_system.h"

namespace av {

const NativeCalls& Native() {
  static const NativeCalls calls = [] {
    NativeCalls found;
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) return found;
    found.create = reinterpret_cast<NtCreateFileFn>(
        reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtCreateFile")));
    found.setInformation = reinterpret_cast<NtSetInformationFileFn>(
        reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtSetInformationFile")));
    found.queryDirectory = reinterpret_cast<NtQueryDirectoryFileFn>(
        reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtQueryDirectoryFile")));
    found.toDosError = reinterpret_cast<RtlNtStatusToDosErrorFn>(
        reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlNtStatusToDosError")));
    found.queryObject = reinterpret_cast<NtQueryObjectFn>(
        reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtQueryObject")));
    found.queryInformation = reinterpret_cast<NtQueryInformationFileFn>(
        reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtQueryInformationFile")));
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    if (kernel != nullptr) {
      found.finalPathName = reinterpret_cast<GetFinalPathNameByHandleFn>(
          reinterpret_cast<void*>(::GetProcAddress(kernel, "GetFinalPathNameByHandleW")));
      found.fileInformationEx = reinterpret_cast<GetFileInformationByHandleExFn>(
          reinterpret_cast<void*>(::GetProcAddress(kernel, "GetFileInformationByHandleEx")));
    }
    return found;
  }();
  return calls;
}

DWORD ToError(NTSTATUS status) {
  const NativeCalls& native = Native();
  return native.toDosError != nullptr ? native.toDosError(status) : ERROR_GEN_FAILURE;
}

DWORD ToNativePath(const std::wstring& path, std::wstring* native) {
  if (!IsLocalAbsolutePath(path)) return ERROR_BAD_PATHNAME;
  *native = L"\\??\\" + path;
  if (native->size() > 4 + 3 && native->back() == L'\\') native->pop_back();
  return ERROR_SUCCESS;
}

DWORD OpenNative(HANDLE root, const std::wstring& name, ACCESS_MASK access, ULONG sharing,
                 ULONG disposition, ULONG options, PSECURITY_DESCRIPTOR descriptor,
                 ScopedFileHandle* opened) {
  const NativeCalls& native = Native();
  if (native.create == nullptr) return ERROR_PROC_NOT_FOUND;
  if (name.size() * sizeof(wchar_t) >= 0xFFFF) return ERROR_FILENAME_EXCED_RANGE;
  UNICODE_STRING text;
  text.Buffer = const_cast<PWSTR>(name.c_str());
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, root, descriptor);
  IO_STATUS_BLOCK io = {};
  HANDLE handle = nullptr;
  const NTSTATUS status = native.create(&handle, access, &attributes, &io, nullptr,
                                        FILE_ATTRIBUTE_NORMAL, sharing, disposition,
                                        options | kSynchronousIo, nullptr, 0);
  if (status < 0) return ToError(status);
  opened->Reset(handle);
  return ERROR_SUCCESS;
}

bool IsLinkTag(DWORD tag) { return tag == 0 || (tag & 0x20000000) != 0; }

bool HandleIsLink(HANDLE file, DWORD attributes) {
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  const NativeCalls& native = Native();
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  if (native.fileInformationEx == nullptr ||
      !native.fileInformationEx(file, FileAttributeTagInfo, &tag, sizeof(tag))) {
    return true;
  }
  return IsLinkTag(tag.ReparseTag);
}

namespace {

// FILE_INFORMATION_CLASS values and layouts that QueryFileFacts reads.
constexpr ULONG kFileStandardInformation = 5;
constexpr ULONG kFileInternalInformation = 6;
constexpr ULONG kFileAttributeTagInformation = 35;
struct StandardInformation {
  LARGE_INTEGER AllocationSize;
  LARGE_INTEGER EndOfFile;
  ULONG NumberOfLinks;
  BOOLEAN DeletePending;
  BOOLEAN Directory;
};
struct AttributeTagInformation {
  ULONG FileAttributes;
  ULONG ReparseTag;
};

bool QueryInformation(HANDLE file, ULONG information_class, void* buffer, ULONG size) {
  const NativeCalls& native = Native();
  IO_STATUS_BLOCK io = {};
  return native.queryInformation != nullptr &&
         native.queryInformation(file, &io, buffer, size, information_class) >= 0;
}

}  // namespace

DWORD QueryFileFacts(HANDLE file, FileFacts* facts) {
  // GetFileInformationByHandle also asks the volume for its serial number,
  // a far dearer question than these three on some systems.
  AttributeTagInformation tag = {};
  StandardInformation standard = {};
  LARGE_INTEGER id = {};
  if (QueryInformation(file, kFileAttributeTagInformation, &tag, sizeof(tag)) &&
      QueryInformation(file, kFileStandardInformation, &standard, sizeof(standard)) &&
      QueryInformation(file, kFileInternalInformation, &id, sizeof(id))) {
    facts->attributes = tag.FileAttributes;
    facts->links = standard.NumberOfLinks;
    facts->id = static_cast<ULONGLONG>(id.QuadPart);
    facts->link = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsLinkTag(tag.ReparseTag);
    return ERROR_SUCCESS;
  }
  BY_HANDLE_FILE_INFORMATION information = {};
  if (!::GetFileInformationByHandle(file, &information)) return ::GetLastError();
  facts->attributes = information.dwFileAttributes;
  facts->links = information.nNumberOfLinks;
  facts->id = (static_cast<ULONGLONG>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  facts->link = HandleIsLink(file, information.dwFileAttributes);
  return ERROR_SUCCESS;
}

bool IsSinglePathPart(const std::wstring& name) {
  if (name.empty() || name == L"." || name == L".." || name.back() == L'.' ||
      name.back() == L' ') {
    return false;
  }
  for (const wchar_t c : name) {
    if (c < 32 || std::wstring_view(L"\\/:*?\"<>|").find(c) != std::wstring_view::npos) {
      return false;
    }
  }
  return true;
}

}  // namespace av

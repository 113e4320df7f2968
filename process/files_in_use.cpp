#include "process/files_in_use.h"

#include <tlhelp32.h>
#include <winternl.h>

#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/scoped_handle.h"
#include "platform/system_library.h"
#include "platform/number_text.h"
#include "process/running_processes.h"

namespace {

// The value PROCESS_ALL_ACCESS has in the headers of the versions before
// Vista; newer versions accept it too, and it includes SYNCHRONIZE for the
// wait after ending.
constexpr DWORD PROCESS_END_ACCESS = 0x1F0FFF;

// A 64-bit process lists the 32-bit modules of a 32-bit process only when
// asked for them too; a 32-bit process sees the 32-bit modules either way.
#ifdef _WIN64
constexpr DWORD MODULE_SNAPSHOT_FLAGS = TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32;
#else
constexpr DWORD MODULE_SNAPSHOT_FLAGS = TH32CS_SNAPMODULE;
#endif

constexpr DWORD PATH_BUFFER_CHARS = 1024;

using GetMappedFileNameFn = DWORD(WINAPI*)(HANDLE, LPVOID, LPWSTR, DWORD);
using QueryFullProcessImageNameFn = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);
using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
using QueryProcessFn = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);

// What a process's loader records of its modules, for a process of this
// program's own bitness (pointer-sized fields), as far as the scan reads it.
struct RemoteList {
  ULONG_PTR flink;
  ULONG_PTR blink;
};
struct RemoteText {
  USHORT length;  // in bytes
  USHORT maximum_length;
  ULONG_PTR buffer;
};
struct RemoteProcessBlockHead {  // PEB
  BYTE flags[4];
  ULONG_PTR mutant;
  ULONG_PTR image_base;
  ULONG_PTR loader_data;
};
struct RemoteLoaderData {  // PEB_LDR_DATA
  ULONG length;
  BOOLEAN initialized;
  ULONG_PTR ss_handle;
  RemoteList load_order;
};
struct RemoteModule {  // LDR_DATA_TABLE_ENTRY
  RemoteList load_order;
  RemoteList memory_order;
  RemoteList init_order;
  ULONG_PTR base;
  ULONG_PTR entry_point;
  ULONG size;
  RemoteText full_name;
  RemoteText base_name;
};
#ifdef _WIN64
static_assert(offsetof(RemoteProcessBlockHead, loader_data) == 0x18 && offsetof(RemoteLoaderData, load_order) == 0x10 &&
              offsetof(RemoteModule, full_name) == 0x48 && offsetof(RemoteModule, base_name) == 0x58);
#else
static_assert(offsetof(RemoteProcessBlockHead, loader_data) == 0x0C && offsetof(RemoteLoaderData, load_order) == 0x0C &&
              offsetof(RemoteModule, full_name) == 0x24 && offsetof(RemoteModule, base_name) == 0x2C);
#endif

// More modules than any process loads: a list that does not end by then is
// read while it changes, and the system's snapshot is asked instead.
constexpr int MAX_LISTED_MODULES = 8192;

// What one scan compares each module with.
struct ScanTargets {
  const TargetFileMap& targets;
  std::vector<bool> name_lengths;  // [n]: some target's file name has n characters
  QueryProcessFn query_process = nullptr;
  ULONG_PTR own_wow64_block = 0;  // nonzero for a 32-bit process on 64-bit Windows
  // Where this process's loader keeps its records, and their length: inside
  // the system library that every process of one bitness maps at one address.
  ULONG_PTR own_loader_data = 0;
  ULONG own_loader_length = 0;
};

wchar_t UpperAscii(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

std::wstring UpperAscii(const std::wstring& text) {
  std::wstring upper(text);
  for (wchar_t& c : upper) c = UpperAscii(c);
  return upper;
}

bool EqualsIgnoringAsciiCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

// Reads another process's memory a page at a time and keeps what it read:
// a loader's records of its modules lie mostly on a few pages, and each read
// of another process's memory costs a call into the system.
class RemotePages {
 public:
  explicit RemotePages(HANDLE process) : process_(process) {}

  bool Read(ULONG_PTR address, void* out, size_t size) {
    BYTE* to = static_cast<BYTE*>(out);
    while (size > 0) {
      const ULONG_PTR page = address & ~static_cast<ULONG_PTR>(PAGE_BYTES - 1);
      const size_t offset = static_cast<size_t>(address - page);
      const size_t part = size < PAGE_BYTES - offset ? size : PAGE_BYTES - offset;
      const BYTE* bytes = Page(page);
      if (bytes != nullptr) {
        std::memcpy(to, bytes + offset, part);
      } else if (!ReadExactly(address, to, part)) {
        return false;
      }
      to += part;
      address += part;
      size -= part;
    }
    return true;
  }

  template <typename T>
  bool Read(ULONG_PTR address, T* value) {
    return Read(address, value, sizeof(T));
  }

 private:
  // The smallest page of the processors Windows runs on: a page is readable
  // as a whole or not at all.
  static constexpr size_t PAGE_BYTES = 4096;

  bool ReadExactly(ULONG_PTR address, void* out, size_t size) {
    SIZE_T read = 0;
    return ::ReadProcessMemory(process_, reinterpret_cast<LPCVOID>(address), out, size, &read) && read == size;
  }

  // The page's bytes, or null when the page cannot be read whole.
  const BYTE* Page(ULONG_PTR page) {
    for (const auto& [start, bytes] : pages_) {
      if (start == page) return bytes.empty() ? nullptr : bytes.data();
    }
    std::vector<BYTE> bytes(PAGE_BYTES);
    if (!ReadExactly(page, bytes.data(), bytes.size())) bytes.clear();
    pages_.emplace_back(page, std::move(bytes));
    return pages_.back().second.empty() ? nullptr : pages_.back().second.data();
  }

  HANDLE process_;
  std::vector<std::pair<ULONG_PTR, std::vector<BYTE>>> pages_;
};

// Adds the path of the process's program file (Vista and later, which grant
// the limited query that it needs for processes that allow no other).
// Returns 0 or the error.
DWORD AppendProgramPath(HANDLE process, std::vector<std::wstring>* paths) {
  const auto query_image_name = av::KernelFunction<QueryFullProcessImageNameFn>("QueryFullProcessImageNameW");
  if (!query_image_name) return ERROR_PROC_NOT_FOUND;
  wchar_t path[PATH_BUFFER_CHARS];
  DWORD length = PATH_BUFFER_CHARS;
  if (!query_image_name(process, 0, path, &length)) return ::GetLastError();
  paths->emplace_back(path, length);
  return ERROR_SUCCESS;
}

// Where the process's loader records lie. The address they have in this
// process is tried first, as one read; only when the bytes there are not a
// loader's records (a system that maps its library elsewhere, a process
// still starting) is the process's own block read for the address.
bool ReadLoaderData(HANDLE process, const ScanTargets& scan, RemotePages* memory, ULONG_PTR* address,
                    RemoteLoaderData* loader) {
  if (scan.own_loader_data != 0 && memory->Read(scan.own_loader_data, loader) &&
      loader->length == scan.own_loader_length && loader->initialized && loader->load_order.flink != 0) {
    *address = scan.own_loader_data;
    return true;
  }
  PROCESS_BASIC_INFORMATION basic = {};
  if (scan.query_process(process, ProcessBasicInformation, &basic, sizeof(basic), nullptr) < 0) return false;
  RemoteProcessBlockHead block = {};
  const ULONG_PTR block_address = reinterpret_cast<ULONG_PTR>(basic.PebBaseAddress);
  if (block_address == 0 || !memory->Read(block_address, &block) || block.loader_data == 0 ||
      !memory->Read(block.loader_data, loader)) {
    return false;
  }
  *address = block.loader_data;
  return true;
}

// Adds the full path of each module in the loader's list of a process of
// this program's own bitness whose file name has the length of a target's
// name (the other modules cannot match), reading each entry of the list once
// from the process's memory; this is what the system's module snapshot reads
// too, without copying every module's names into a snapshot first. kRead
// when the list was read from its head round to its head again; kNotRead when it
// cannot be read this way (another bitness, no access, a list changing
// meanwhile), and the system's snapshot is to be asked; kWiderThanUs for a
// 64-bit process seen from a 32-bit one, whose list the snapshot cannot
// read either: its program file's path is added instead, through the handle
// already open.
enum class LoaderList { kRead, kNotRead, kWiderThanUs };
LoaderList AppendLoaderModulePaths(DWORD process_id, const ScanTargets& scan, std::vector<std::wstring>* paths) {
  if (scan.query_process == nullptr) return LoaderList::kNotRead;
  const av::ScopedHandle process(::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, process_id));
  if (!process) return LoaderList::kNotRead;
  ULONG_PTR wow64_block = 0;
  if (scan.query_process(process.Get(), ProcessWow64Information, &wow64_block, sizeof(wow64_block), nullptr) < 0) {
    return LoaderList::kNotRead;
  }
  if (scan.own_wow64_block != 0 && wow64_block == 0) {
    AppendProgramPath(process.Get(), paths);
    return LoaderList::kWiderThanUs;
  }
  if ((wow64_block != 0) != (scan.own_wow64_block != 0)) return LoaderList::kNotRead;
  RemotePages memory(process.Get());
  ULONG_PTR loader_data = 0;
  RemoteLoaderData loader = {};
  if (!ReadLoaderData(process.Get(), scan, &memory, &loader_data, &loader)) return LoaderList::kNotRead;
  const ULONG_PTR head = loader_data + offsetof(RemoteLoaderData, load_order);
  ULONG_PTR link = loader.load_order.flink;
  for (int listed = 0; listed < MAX_LISTED_MODULES && link != 0; ++listed) {
    if (link == head) return LoaderList::kRead;
    // The list links each entry by its first field.
    RemoteModule module = {};
    if (!memory.Read(link, &module)) return LoaderList::kNotRead;
    const size_t name_length = module.base_name.length / sizeof(wchar_t);
    if (name_length < scan.name_lengths.size() && scan.name_lengths[name_length] && module.full_name.length > 0) {
      std::wstring path(module.full_name.length / sizeof(wchar_t), L'\0');
      if (!memory.Read(module.full_name.buffer, path.data(), path.size() * sizeof(wchar_t))) {
        return LoaderList::kNotRead;
      }
      paths->push_back(std::move(path));
    }
    link = module.load_order.flink;
  }
  return LoaderList::kNotRead;
}

// Adds the full path of every module the process's loader lists. Returns 0,
// or the error of a snapshot that cannot be taken or lists nothing.
DWORD AppendSnapshotModulePaths(DWORD process_id, std::vector<std::wstring>* paths) {
  const av::ScopedFileHandle modules = TakeSnapshot(MODULE_SNAPSHOT_FLAGS, process_id);
  if (!modules) return ::GetLastError();
  MODULEENTRY32W module = {};
  module.dwSize = sizeof(module);
  if (!::Module32FirstW(modules.Get(), &module)) return ::GetLastError();
  do paths->push_back(module.szExePath);
  while (::Module32NextW(modules.Get(), &module));
  return ERROR_SUCCESS;
}

// True when this is a 32-bit process on 64-bit Windows and `process` is a
// 64-bit one: its libraries lie mostly beyond the addresses a 32-bit caller
// can query, and none of them can be a 32-bit engine library.
bool IsWiderThanUs(HANDLE process) {
  const auto is_wow64 = av::KernelFunction<IsWow64ProcessFn>("IsWow64Process");
  BOOL we = FALSE, it = FALSE;
  return is_wow64 && is_wow64(::GetCurrentProcess(), &we) && we && is_wow64(process, &it) && !it;
}

// Adds the file behind every image (program or library) mapped into the
// process, as the system records the mapping (a device path such as
// "\Device\HarddiskVolume1\...", or a DOS device path "\??\C:\..."): the
// system answers from its own records, without reading the process's memory.
// Returns 0 or the error.
DWORD AppendMappedImagePaths(HANDLE process, std::vector<std::wstring>* paths) {
  const av::ScopedLibrary psapi = av::LoadSystemLibrary(L"psapi.dll");
  const auto get_mapped_file_name = av::GetLibraryFunction<GetMappedFileNameFn>(psapi, "GetMappedFileNameW");
  if (!get_mapped_file_name) return ::GetLastError();
  MEMORY_BASIC_INFORMATION region = {};
  const char* address = nullptr;
  while (::VirtualQueryEx(process, address, &region, sizeof(region)) == sizeof(region)) {
    // An image's first region starts where its mapping does.
    if (region.Type == MEM_IMAGE && region.BaseAddress == region.AllocationBase) {
      wchar_t name[PATH_BUFFER_CHARS];
      const DWORD length = get_mapped_file_name(process, region.BaseAddress, name, PATH_BUFFER_CHARS);
      if (length > 0) paths->emplace_back(name, length);
    }
    const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
    if (next <= address) break;  // the top of the address space
    address = next;
  }
  return ERROR_SUCCESS;
}

// The same, through a handle opened for the limited query alone.
DWORD AppendProgramPath(DWORD process_id, std::vector<std::wstring>* paths) {
  const av::ScopedHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
  if (!process) return ::GetLastError();
  return AppendProgramPath(process.Get(), paths);
}

// Where the loader's list cannot be read: a 32-bit caller and a 64-bit
// process (ERROR_PARTIAL_COPY), or any process whose memory cannot be read
// as the snapshot needs (a system that gives wrong bytes fails the snapshot).
// The images mapped into the process serve instead; a 64-bit process seen
// from a 32-bit one, and a process open only to limited queries, are judged
// by their program file.
void AppendPathsWithoutSnapshot(DWORD process_id, std::vector<std::wstring>* paths) {
  const av::ScopedHandle process(::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, process_id));
  if (process && !IsWiderThanUs(process.Get())) {
    AppendMappedImagePaths(process.Get(), paths);
  } else {
    AppendProgramPath(process_id, paths);
  }
}

// True when `path` names a target file in a folder path that contains the
// target's sub-path.
bool IsTargetPath(const std::wstring& path, const TargetFileMap& targets) {
  const std::wstring name = FileNameOf(path);
  for (const auto& [file_name, sub_path] : targets) {
    if (!EqualsIgnoringAsciiCase(name, file_name)) continue;
    if (UpperAscii(path).find(UpperAscii(sub_path)) != std::wstring::npos) return true;
  }
  return false;
}

// True when one of the process's modules is a target loaded from a folder
// path that contains the target's sub-path.
bool ProcessHoldsTarget(DWORD process_id, const ScanTargets& scan) {
  std::vector<std::wstring> paths;
  switch (AppendLoaderModulePaths(process_id, scan, &paths)) {
    case LoaderList::kRead:
    case LoaderList::kWiderThanUs:
      break;
    case LoaderList::kNotRead:
      paths.clear();
      if (AppendSnapshotModulePaths(process_id, &paths) != ERROR_SUCCESS) {
        paths.clear();
        AppendPathsWithoutSnapshot(process_id, &paths);
      }
      break;
  }
  for (const std::wstring& path : paths) {
    if (IsTargetPath(path, scan.targets)) return true;
  }
  return false;
}

ScanTargets PrepareScan(const TargetFileMap& targets) {
  ScanTargets scan{targets, {}};
  for (const auto& entry : targets) {
    const size_t length = entry.first.size();
    if (length >= scan.name_lengths.size()) scan.name_lengths.resize(length + 1);
    scan.name_lengths[length] = true;
  }
  scan.query_process = reinterpret_cast<QueryProcessFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  if (scan.query_process != nullptr &&
      scan.query_process(::GetCurrentProcess(), ProcessWow64Information, &scan.own_wow64_block,
                         sizeof(scan.own_wow64_block), nullptr) < 0) {
    scan.query_process = nullptr;
  }
  PROCESS_BASIC_INFORMATION basic = {};
  if (scan.query_process != nullptr &&
      scan.query_process(::GetCurrentProcess(), ProcessBasicInformation, &basic, sizeof(basic), nullptr) >= 0 &&
      basic.PebBaseAddress != nullptr) {
    RemoteProcessBlockHead block = {};
    std::memcpy(&block, basic.PebBaseAddress, sizeof(block));
    if (block.loader_data != 0) {
      RemoteLoaderData loader = {};
      std::memcpy(&loader, reinterpret_cast<const void*>(block.loader_data), sizeof(loader));
      scan.own_loader_data = block.loader_data;
      scan.own_loader_length = loader.length;
    }
  }
  return scan;
}

void EndProcess(DWORD process_id, DWORD exit_wait_ms) {
  const av::ScopedHandle process(::OpenProcess(PROCESS_END_ACCESS, FALSE, process_id));
  if (!process) return;  // another user's process, or already gone: it is left alone
  ::TerminateProcess(process.Get(), 0);
  // The pipeline comes next and must not race a dying process for its files.
  ::WaitForSingleObject(process.Get(), exit_wait_ms);
}

}  // namespace

void FindProcessesUsingTargets(const TargetFileMap& targets, InUseProcessMap* found) {
  found->clear();
  const std::vector<RunningProcess> processes = ListRunningProcesses();
  if (processes.empty()) return;
  const ScanTargets scan = PrepareScan(targets);
  for (const RunningProcess& process : processes) {
    if (ProcessHoldsTarget(process.id, scan)) (*found)[process.id] = process.name;
  }
}

std::wstring FormatInUseProcessList(const InUseProcessMap& found) {
  std::wstring list;
  for (const auto& [process_id, name] : found) {
    list += L"\t* " + name + L" ( PID: " + av::DecimalText(process_id) + L" )\n";
  }
  return list;
}

std::wstring FormatInUseQuestion(const std::wstring& question_format, const std::wstring& list) {
  std::wstring text;
  bool list_placed = false;
  for (size_t i = 0; i < question_format.size(); ++i) {
    if (question_format[i] == L'%' && i + 1 < question_format.size()) {
      const wchar_t next = question_format[i + 1];
      if (next == L'%') {
        text += L'%';
        ++i;
        continue;
      }
      if (next == L's' && !list_placed) {
        text += list;
        list_placed = true;
        ++i;
        continue;
      }
    }
    text += question_format[i];
  }
  return text;
}

int CloseProcessesUsingTargets(const TargetFileMap& targets, const std::wstring& question_format,
                               const AskUserFunction& ask_user, DWORD exit_wait_ms) {
  InUseProcessMap found;
  FindProcessesUsingTargets(targets, &found);
  if (found.empty()) return 1;
  const std::wstring question = FormatInUseQuestion(question_format, FormatInUseProcessList(found));
  if (ask_user(question) == IDNO) return 0;
  // Scanned again: holders the user closed meanwhile are gone, and holders
  // that started while the question was open are ended too.
  FindProcessesUsingTargets(targets, &found);
  for (const auto& entry : found) EndProcess(entry.first, exit_wait_ms);
  return 1;
}

#include "process/running_processes.h"

#include <tlhelp32.h>
#include <winternl.h>

#include <cstddef>
#include <cstring>
#include <utility>


namespace {

using QuerySystemFn = NTSTATUS(NTAPI*)(SYSTEM_INFORMATION_CLASS, PVOID, ULONG, PULONG);

constexpr NTSTATUS kStatusInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);

// The system's list: a few hundred bytes a process and some more a thread.
// The first buffer holds a busy desktop's; a larger list is asked for again
// at the size the system names, up to a size no desktop reaches.
constexpr ULONG kFirstListBytes = 256 * 1024;
constexpr ULONG kMostListBytes = 32 * 1024 * 1024;
constexpr int kListAttempts = 4;

// The fields of an entry that are read.
constexpr size_t kFieldsRead =
    offsetof(SYSTEM_PROCESS_INFORMATION, UniqueProcessId) + sizeof(SYSTEM_PROCESS_INFORMATION::UniqueProcessId);

constexpr int kSnapshotAttempts = 3;

// The list that the system's process snapshot is made from, read in one
// call into a buffer that usually holds it, without the snapshot's copy of
// it into a section of its own.
bool ListFromSystem(std::vector<RunningProcess>* list) {
  const auto query = reinterpret_cast<QuerySystemFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (query == nullptr) return false;
  std::vector<BYTE> bytes;
  ULONG size = kFirstListBytes;
  NTSTATUS status = kStatusInfoLengthMismatch;
  ULONG needed = 0;
  for (int attempt = 0; attempt < kListAttempts && status == kStatusInfoLengthMismatch; ++attempt) {
    bytes.assign(size, 0);
    needed = 0;
    status = query(SystemProcessInformation, bytes.data(), size, &needed);
    // Processes that start meanwhile make the list longer: a quarter more.
    const ULONG next = needed > size ? needed + needed / 4 : size * 2;
    if (next > kMostListBytes) break;
    size = next;
  }
  if (status < 0) return false;
  const size_t end = needed != 0 && needed <= bytes.size() ? needed : bytes.size();
  for (size_t at = 0;;) {
    // Only the fields up to the process id are read: what follows them has
    // changed between versions of the system.
    if (end - at < kFieldsRead) return false;
    SYSTEM_PROCESS_INFORMATION entry = {};
    std::memcpy(&entry, bytes.data() + at, kFieldsRead);
    RunningProcess process{static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(entry.UniqueProcessId)), {}};
    // The name lies in the same buffer; one that does not is not taken.
    const ULONG_PTR first = reinterpret_cast<ULONG_PTR>(bytes.data());
    const ULONG_PTR name = reinterpret_cast<ULONG_PTR>(entry.ImageName.Buffer);
    const size_t name_bytes = entry.ImageName.Length & ~static_cast<size_t>(1);
    if (name != 0 && name_bytes > 0) {
      if (name < first || name - first > end || end - (name - first) < name_bytes) return false;
      process.name = FileNameOf(std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + (name - first)),
                                             name_bytes / sizeof(wchar_t)));
    }
    list->push_back(std::move(process));
    if (entry.NextEntryOffset == 0) return true;
    if (entry.NextEntryOffset > end - at) return false;
    at += entry.NextEntryOffset;
  }
}

bool ListFromSnapshot(std::vector<RunningProcess>* list) {
  const av::ScopedFileHandle snapshot = TakeSnapshot(TH32CS_SNAPPROCESS, 0);
  if (!snapshot) return false;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  if (!::Process32FirstW(snapshot.Get(), &entry)) return false;
  do list->push_back({entry.th32ProcessID, FileNameOf(entry.szExeFile)});
  while (::Process32NextW(snapshot.Get(), &entry));
  return true;
}

}  // namespace

std::wstring FileNameOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L'\\');
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

av::ScopedFileHandle TakeSnapshot(DWORD flags, DWORD process_id) {
  av::ScopedFileHandle snapshot;
  for (int attempt = 0; attempt < kSnapshotAttempts && !snapshot; ++attempt) {
    snapshot.Reset(::CreateToolhelp32Snapshot(flags, process_id));
    if (!snapshot && ::GetLastError() != ERROR_BAD_LENGTH) break;
  }
  return snapshot;
}

std::vector<RunningProcess> ListRunningProcesses() {
  std::vector<RunningProcess> list;
  if (ListFromSystem(&list) && !list.empty()) return list;
  list.clear();
  ListFromSnapshot(&list);
  return list;
}

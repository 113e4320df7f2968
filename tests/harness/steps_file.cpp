#include "tests/harness/steps_file.h"

#include <cwchar>
#include <utility>
#include <vector>

#include "tests/harness/step_support.h"
#include "tests/harness/text.h"

namespace harness {
namespace {

enum class Absent { kAllowed, kFails };

std::wstring PathArg(const Args& args, size_t index) { return HostToWinePath(args[index]); }

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool MakeFolders(const std::wstring& folder) {
  if (folder.empty() || Exists(folder)) return true;
  const size_t slash = folder.find_last_of(L'\\');
  if (slash != std::wstring::npos && slash > 2 && !MakeFolders(folder.substr(0, slash))) return false;
  return ::CreateDirectoryW(folder.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS;
}

bool ReadAll(const std::wstring& path, std::string* bytes) {
  const av::ScopedFileHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  bytes->assign(::GetFileSize(file.Get(), nullptr), '\0');
  DWORD read = 0;
  const bool ok =
      bytes->empty() || ::ReadFile(file.Get(), bytes->data(), static_cast<DWORD>(bytes->size()), &read, nullptr);
  bytes->resize(read);
  return ok;
}

// The name of the first file or folder matching `pattern`, or empty.
std::wstring FirstMatch(const std::wstring& pattern) {
  WIN32_FIND_DATAW found;
  const av::ScopedFindHandle find(::FindFirstFileW(pattern.c_str(), &found));
  return find ? found.cFileName : L"";
}

bool CheckExists(const Args& args, std::wstring* detail, bool want) {
  const std::wstring path = PathArg(args, 0);
  if (Exists(path) == want) return true;
  *detail = Quote(path) + (want ? L" does not exist" : L" exists");
  return false;
}

// Target and payload paths: the pair given, or given two folders, each file
// of the payload folder but the skipped names (args[2...]) in both.
std::vector<std::pair<std::wstring, std::wstring>> PayloadPairs(const Args& args) {
  const std::wstring target = PathArg(args, 0), payload = PathArg(args, 1);
  const DWORD attributes = ::GetFileAttributesW(payload.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return {{target, payload}};
  std::vector<std::pair<std::wstring, std::wstring>> pairs;
  WIN32_FIND_DATAW found;
  const av::ScopedFindHandle find(::FindFirstFileW((payload + L"\\*").c_str(), &found));
  if (!find) return pairs;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    const std::wstring file = found.cFileName;
    bool skipped = false;
    for (size_t i = 2; i < args.size(); ++i) skipped = skipped || ::lstrcmpiW(args[i].c_str(), file.c_str()) == 0;
    if (!skipped) pairs.emplace_back(target + L"\\" + file, payload + L"\\" + file);
  } while (::FindNextFileW(find.Get(), &found));
  return pairs;
}

// Files that a killed run may have been replacing are never anything but
// absent or the whole payload; after a completed run every payload but the
// skipped ones is in place with its bytes.
bool ComparePayloads(const Args& args, std::wstring* detail, Absent absent_is) {
  const auto pairs = PayloadPairs(args);
  size_t absent = 0;
  for (const auto& [target_path, payload_path] : pairs) {
    if (!Exists(target_path)) {
      ++absent;
      if (absent_is == Absent::kAllowed) continue;
      *detail = Quote(target_path) + L" is missing";
      return false;
    }
    std::string target, payload;
    if (!ReadAll(target_path, &target) || !ReadAll(payload_path, &payload)) {
      *detail = L"cannot read " + Quote(target_path) + L": " + SystemError(::GetLastError());
      return false;
    }
    if (target != payload) {
      *detail = Quote(target_path) + L" differs from " + Quote(payload_path) + L" (" +
                std::to_wstring(target.size()) + L" and " + std::to_wstring(payload.size()) + L" bytes)";
      return false;
    }
  }
  *detail = std::to_wstring(pairs.size() - absent) + L" same as the payload, " + std::to_wstring(absent) + L" absent";
  return true;
}

// The lines of a UTF-8 log, without their line ends; false when it cannot be read.
bool ReadLogLines(const std::wstring& path, std::vector<std::wstring>* lines, std::wstring* detail) {
  std::string bytes;
  if (!ReadAll(path, &bytes)) {
    *detail = L"cannot read " + Quote(path) + L": " + SystemError(::GetLastError());
    return false;
  }
  size_t begin = 0;
  while (begin < bytes.size()) {
    size_t end = bytes.find('\n', begin);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines->push_back(FromUtf8(line));
    begin = end + 1;
  }
  return true;
}

// A log line without its timestamp and the writer's process id
// ("2026-12-13 19:27:15.402 [1234] ").
std::wstring EventOf(const std::wstring& line) {
  constexpr size_t kStamp = 24;
  const bool stamped = line.size() >= kStamp && line[4] == L'-' && line[10] == L' ' && line[19] == L'.' &&
                       line[kStamp - 1] == L' ';
  if (!stamped) return line;
  size_t end = kStamp;
  if (end < line.size() && line[end] == L'[') {
    size_t digits = end + 1;
    while (digits < line.size() && line[digits] >= L'0' && line[digits] <= L'9') ++digits;
    if (digits > end + 1 && line.compare(digits, 2, L"] ") == 0) end = digits + 2;
  }
  return line.substr(end);
}

// The time of a stamped log line in milliseconds since 1601, from the
// program's own clock; false for a line without a timestamp.
bool StampOf(const std::wstring& line, long long* ms) {
  if (EventOf(line).size() == line.size()) return false;
  SYSTEMTIME t = {};
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milli = 0;
  if (::swscanf(line.c_str(), L"%4u-%2u-%2u %2u:%2u:%2u.%3u", &year, &month, &day, &hour, &minute, &second,
                &milli) != 7) {
    return false;
  }
  t.wYear = static_cast<WORD>(year);
  t.wMonth = static_cast<WORD>(month);
  t.wDay = static_cast<WORD>(day);
  t.wHour = static_cast<WORD>(hour);
  t.wMinute = static_cast<WORD>(minute);
  t.wSecond = static_cast<WORD>(second);
  t.wMilliseconds = static_cast<WORD>(milli);
  FILETIME file_time;
  if (!::SystemTimeToFileTime(&t, &file_time)) return false;
  *ms = static_cast<long long>((static_cast<ULONGLONG>(file_time.dwHighDateTime) << 32) | file_time.dwLowDateTime) /
        10000;
  return true;
}

// The first line from `from` on whose event contains `text`, or lines.size().
size_t FindEvent(const std::vector<std::wstring>& lines, size_t from, const std::wstring& text) {
  for (size_t i = from; i < lines.size(); ++i) {
    if (EventOf(lines[i]).find(text) != std::wstring::npos) return i;
  }
  return lines.size();
}

}  // namespace

std::wstring LogTail(const std::wstring& path, size_t count) {
  std::vector<std::wstring> lines;
  std::wstring detail;
  if (!ReadLogLines(path, &lines, &detail)) return L"  (" + detail + L")\n";
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::wstring tail;
  for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) {
    tail += L"  " + lines[i] + L"\n";
  }
  return tail.empty() ? L"  (empty)\n" : tail;
}

bool StepMkdir(RunState&, const Args& args, std::wstring* detail) {
  if (MakeFolders(PathArg(args, 0))) return true;
  *detail = SystemError(::GetLastError());
  return false;
}

bool StepCopyFile(RunState&, const Args& args, std::wstring* detail) {
  const std::wstring from = PathArg(args, 0), to = PathArg(args, 1);
  const size_t slash = to.find_last_of(L'\\');
  if ((slash == std::wstring::npos || MakeFolders(to.substr(0, slash))) && ::CopyFileW(from.c_str(), to.c_str(), FALSE)) {
    return true;
  }
  *detail = SystemError(::GetLastError());
  return false;
}

bool StepLinkFile(RunState&, const Args& args, std::wstring* detail) {
  const std::wstring existing = PathArg(args, 0), made = PathArg(args, 1);
  const size_t slash = made.find_last_of(L'\\');
  if ((slash == std::wstring::npos || MakeFolders(made.substr(0, slash))) &&
      ::CreateHardLinkW(made.c_str(), existing.c_str(), nullptr)) {
    return true;
  }
  *detail = SystemError(::GetLastError());
  return false;
}

bool StepWriteFile(RunState&, const Args& args, std::wstring* detail) {
  const std::wstring path = PathArg(args, 0);
  const std::string bytes = ToUtf8(DecodeEscapes(args[1]));
  const size_t slash = path.find_last_of(L'\\');
  if (slash != std::wstring::npos && !MakeFolders(path.substr(0, slash))) {
    *detail = SystemError(::GetLastError());
    return false;
  }
  const av::ScopedFileHandle file(
      ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (!file || !::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
      written != bytes.size()) {
    *detail = L"cannot write " + Quote(path) + L": " + SystemError(::GetLastError());
    return false;
  }
  *detail = std::to_wstring(bytes.size()) + L" bytes";
  return true;
}

bool StepDeleteFile(RunState&, const Args& args, std::wstring* detail) {
  // The step makes sure the file is absent: a missing file or folder is fine.
  if (::DeleteFileW(PathArg(args, 0).c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND ||
      ::GetLastError() == ERROR_PATH_NOT_FOUND)
    return true;
  *detail = SystemError(::GetLastError());
  return false;
}

bool StepHoldFile(RunState& run, const Args& args, std::wstring* detail) {
  const std::wstring path = PathArg(args, 0);
  if (run.held_files.count(path)) {
    *detail = Quote(path) + L" is already held";
    return false;
  }
  // No sharing at all: any other open, delete or copy over it fails with 32.
  // "read" shares reading only, as a program that keeps a library open
  // does: others read it, but writing, renaming or deleting it fails with 32.
  // "all" shares reading, writing and deletion, as indexers, backup agents
  // and virus scanners open files: the file can be renamed, but NTFS (and
  // Wine) refuse a rename over it.
  DWORD sharing = 0;
  if (args.size() > 1) {
    if (args[1] == L"read") {
      sharing = FILE_SHARE_READ;
    } else if (args[1] == L"all") {
      sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    } else {
      *detail = L"the sharing must be \"read\" or \"all\", not " + Quote(args[1]);
      return false;
    }
  }
  av::ScopedFileHandle file(
      ::CreateFileW(path.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    *detail = L"cannot open " + Quote(path) + L": " + SystemError(::GetLastError());
    return false;
  }
  run.held_files[path] = std::move(file);
  return true;
}

bool StepReleaseFile(RunState& run, const Args& args, std::wstring* detail) {
  const std::wstring path = PathArg(args, 0);
  if (run.held_files.erase(path)) return true;
  *detail = Quote(path) + L" is not held";
  return false;
}

bool StepExpectFile(RunState&, const Args& args, std::wstring* detail) { return CheckExists(args, detail, true); }

bool StepExpectNoFile(RunState&, const Args& args, std::wstring* detail) { return CheckExists(args, detail, false); }

bool StepExpectSameFile(RunState&, const Args& args, std::wstring* detail) {
  std::string bytes[2];
  for (size_t i = 0; i < 2; ++i) {
    if (!ReadAll(PathArg(args, i), &bytes[i])) {
      *detail = L"cannot read " + Quote(PathArg(args, i)) + L": " + SystemError(::GetLastError());
      return false;
    }
  }
  const std::string& a = bytes[0];
  const std::string& b = bytes[1];
  if (a == b) {
    *detail = std::to_wstring(a.size()) + L" bytes";
    return true;
  }
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  *detail = L"sizes " + std::to_wstring(a.size()) + L" and " + std::to_wstring(b.size()) +
            L", first difference at byte " + std::to_wstring(at);
  return false;
}

bool StepWaitMatch(RunState& run, const Args& args, std::wstring* detail) {
  DWORD ms = 0, waited = 0;
  if (!run.WaitLimit(args, 1, &ms, detail)) return false;
  const std::wstring pattern = PathArg(args, 0);
  std::wstring name;
  if (Await(ms, [&](std::wstring*) { return !(name = FirstMatch(pattern)).empty(); }, detail, &waited)) {
    *detail = name;
    return true;
  }
  *detail = L"nothing matched within " + std::to_wstring(ms) + L" ms";
  return false;
}

bool StepWaitFileInUse(RunState& run, const Args& args, std::wstring* detail) {
  DWORD ms = 0, waited = 0;
  if (!run.WaitLimit(args, 1, &ms, detail)) return false;
  const std::wstring path = PathArg(args, 0);
  // Write access is refused with error 32 while a program runs from the
  // file or has it mapped; any other outcome means not yet.
  const auto in_use = [&](std::wstring* state) {
    const av::ScopedFileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    const DWORD error = file ? ERROR_SUCCESS : ::GetLastError();
    *state = file ? L"it opens for writing" : SystemError(error);
    return error == ERROR_SHARING_VIOLATION;
  };
  if (Await(ms, in_use, detail, &waited)) {
    *detail = L"after " + std::to_wstring(waited) + L" ms";
    return true;
  }
  *detail = Quote(path) + L" is not in use within " + std::to_wstring(ms) + L" ms: " + *detail;
  return false;
}

bool StepExpectNoMatch(RunState&, const Args& args, std::wstring* detail) {
  const std::wstring name = FirstMatch(PathArg(args, 0));
  if (name.empty()) return true;
  *detail = Quote(name) + L" matches";
  return false;
}

bool StepExpectAbsentOrSame(RunState&, const Args& args, std::wstring* detail) {
  return ComparePayloads(args, detail, Absent::kAllowed);
}

bool StepExpectInstalled(RunState&, const Args& args, std::wstring* detail) {
  return ComparePayloads(args, detail, Absent::kFails);
}

bool StepExpectNoneInstalled(RunState&, const Args& args, std::wstring* detail) {
  const auto pairs = PayloadPairs(args);
  for (const auto& pair : pairs) {
    if (!Exists(pair.first)) continue;
    *detail = Quote(pair.first) + L" exists";
    return false;
  }
  *detail = std::to_wstring(pairs.size()) + L" absent";
  return true;
}

}  // namespace harness

namespace harness {

bool StepExpectLogEnd(RunState&, const Args& args, std::wstring* detail) {
  std::vector<std::wstring> lines;
  if (!ReadLogLines(PathArg(args, 0), &lines, detail)) return false;
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  const std::wstring want = DecodeEscapes(args[1]);
  const std::wstring last = lines.empty() ? std::wstring() : EventOf(lines.back());
  if (last == want) return true;
  // A run that died leaves a log without its closing line.
  *detail = lines.empty() ? L"the log is empty" : L"the log ends with " + Quote(last);
  *detail += L"; expected " + Quote(want);
  return false;
}

bool StepExpectLogContains(RunState&, const Args& args, std::wstring* detail) {
  std::vector<std::wstring> lines;
  if (!ReadLogLines(PathArg(args, 0), &lines, detail)) return false;
  const std::wstring want = DecodeEscapes(args[1]);
  for (const std::wstring& line : lines) {
    if (EventOf(line).find(want) == std::wstring::npos) continue;
    *detail = EventOf(line);
    return true;
  }
  *detail = L"no line of " + std::to_wstring(lines.size()) + L" contains " + Quote(want);
  return false;
}

bool StepSetShortPath(RunState& run, const Args& args, std::wstring* detail) {
  const std::wstring path = PathArg(args, 1);
  const DWORD size = ::GetShortPathNameW(path.c_str(), nullptr, 0);
  std::wstring short_path(size, L'\0');
  const DWORD length = size == 0 ? 0 : ::GetShortPathNameW(path.c_str(), short_path.data(), size);
  if (length == 0 || length >= size) {
    *detail = L"no short form of " + Quote(path) + L": " + SystemError(::GetLastError());
    return false;
  }
  short_path.resize(length);
  run.Define(args[0], short_path);
  *detail = args[0] + L"=" + short_path;
  return true;
}

bool StepExpectLogFrom(RunState&, const Args& args, std::wstring* detail) {
  std::vector<std::wstring> lines;
  if (!ReadLogLines(PathArg(args, 0), &lines, detail)) return false;
  const std::wstring process = L" [" + args[1] + L"] ";
  const std::wstring want = DecodeEscapes(args[2]);
  size_t from_process = 0;
  for (const std::wstring& line : lines) {
    const std::wstring event = EventOf(line);
    // The process id stands between the timestamp and the event.
    if (event.size() == line.size() || line.compare(line.size() - event.size() - process.size(), process.size(),
                                                    process) != 0) {
      continue;
    }
    ++from_process;
    if (event.find(want) == std::wstring::npos) continue;
    *detail = line;
    return true;
  }
  *detail = L"no line of " + std::to_wstring(from_process) + L" from process " + args[1] + L" contains " +
            Quote(want);
  return false;
}

bool StepWaitLogContains(RunState& run, const Args& args, std::wstring* detail) {
  DWORD ms = 0, waited = 0;
  if (!run.WaitLimit(args, 2, &ms, detail)) return false;
  const Args expect = {args[0], args[1]};
  std::wstring seen;
  const bool found = Await(ms, [&](std::wstring* state) { return StepExpectLogContains(run, expect, state); },
                           &seen, &waited);
  *detail = found ? seen + L", " + After(waited) : seen + L" within " + std::to_wstring(ms) + L" ms";
  return found;
}

bool StepExpectInstalledAsLogged(RunState&, const Args& args, std::wstring* detail) {
  std::vector<std::wstring> lines;
  if (!ReadLogLines(PathArg(args, 2), &lines, detail)) return false;
  const auto pairs = PayloadPairs({args[0], args[1]});
  size_t installed = 0;
  for (const auto& [target_path, payload_path] : pairs) {
    const std::wstring name = target_path.substr(target_path.find_last_of(L'\\') + 1);
    const bool logged = FindEvent(lines, 0, name + L": installed") < lines.size();
    if (!logged && Exists(target_path)) {
      *detail = Quote(target_path) + L" exists, but the log does not say it was installed";
      return false;
    }
    if (!logged) continue;
    ++installed;
    if (!ComparePayloads({target_path, payload_path}, detail, Absent::kFails)) return false;
  }
  *detail = std::to_wstring(installed) + L" installed as logged, " + std::to_wstring(pairs.size() - installed) +
            L" absent";
  return true;
}

bool StepExpectLogWait(RunState&, const Args& args, std::wstring* detail) {
  long long least = 0;
  if (!ParseNumber(args[3], &least)) {
    *detail = L"not a number of milliseconds: " + Quote(args[3]);
    return false;
  }
  std::vector<std::wstring> lines;
  if (!ReadLogLines(PathArg(args, 0), &lines, detail)) return false;
  const std::wstring from_text = DecodeEscapes(args[1]);
  const std::wstring to_text = DecodeEscapes(args[2]);
  const size_t from = FindEvent(lines, 0, from_text);
  const size_t to = from < lines.size() ? FindEvent(lines, from + 1, to_text) : lines.size();
  if (from == lines.size() || to == lines.size()) {
    *detail = L"no line containing " + Quote(from == lines.size() ? from_text : to_text) +
              (from == lines.size() ? L"" : L" after " + Quote(EventOf(lines[from])));
    return false;
  }
  long long from_ms = 0, to_ms = 0;
  for (const size_t line : {from, to}) {
    if (StampOf(lines[line], line == from ? &from_ms : &to_ms)) continue;
    *detail = L"a line without a timestamp: " + Quote(lines[line]);
    return false;
  }
  *detail = L"the log's own clock: " + std::to_wstring(to_ms - from_ms) + L" ms from " +
            Quote(EventOf(lines[from])) + L" to " + Quote(EventOf(lines[to]));
  if (to_ms - from_ms >= least) return true;
  *detail += L", less than " + args[3];
  return false;
}

bool StepExpectLogLacks(RunState&, const Args& args, std::wstring* detail) {
  std::vector<std::wstring> lines;
  if (!ReadLogLines(PathArg(args, 0), &lines, detail)) return false;
  const std::wstring unwanted = DecodeEscapes(args[1]);
  for (const std::wstring& line : lines) {
    if (EventOf(line).find(unwanted) == std::wstring::npos) continue;
    *detail = L"a line contains " + Quote(unwanted) + L": " + EventOf(line);
    return false;
  }
  *detail = L"none of " + std::to_wstring(lines.size()) + L" lines";
  return true;
}

}  // namespace harness

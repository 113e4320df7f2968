#include "tests/harness/steps_file.h"

#include <utility>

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
      *detail = Quote(target_path) + L" has " + std::to_wstring(target.size()) + L" bytes, the payload " +
                std::to_wstring(payload.size());
      return false;
    }
  }
  *detail = std::to_wstring(pairs.size() - absent) + L" same as the payload, " + std::to_wstring(absent) + L" absent";
  return true;
}

// The last line of `bytes` without its line end, or empty when there is none.
std::string LastLine(std::string bytes) {
  while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.pop_back();
  const size_t start = bytes.find_last_of('\n');
  return start == std::string::npos ? bytes : bytes.substr(start + 1);
}

// `line` without the "YYYY-MM-DD HH:MM:SS.mmm " that starts each line of the
// install log; other text unchanged.
std::wstring WithoutTimestamp(const std::wstring& line) {
  const bool dated = line.size() > 24 && line[4] == L'-' && line[7] == L'-' && line[10] == L' ' &&
                     line[13] == L':' && line[16] == L':' && line[19] == L'.' && line[23] == L' ';
  return dated ? line.substr(24) : line;
}

}  // namespace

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
  av::ScopedFileHandle file(
      ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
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

bool StepExpectLogLastLine(RunState&, const Args& args, std::wstring* detail) {
  const std::wstring path = PathArg(args, 0);
  std::string bytes;
  if (!ReadAll(path, &bytes)) {
    *detail = L"cannot read " + Quote(path) + L": " + SystemError(::GetLastError());
    return false;
  }
  const std::wstring last = FromUtf8(LastLine(bytes));
  const std::wstring want = DecodeEscapes(args[1]);
  if (WithoutTimestamp(last) == want) return true;
  *detail = last.empty() ? L"the log has no line" : L"the last line is " + Quote(last);
  *detail += L"; expected " + Quote(want);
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

}  // namespace harness

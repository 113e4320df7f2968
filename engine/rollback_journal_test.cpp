#include "engine/rollback_journal.h"
#include "engine/interrupted_run_recovery.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/component_registration.h"
#include "engine/target_replacement.h"
#include "platform/file_system.h"
#include "platform/held_folder.h"
#include "tests/support/test_paths.h"

// The link below C:\avtest-rollback is made by rollback_journal_test.sh
// before the test runs (see there).
namespace {

constexpr wchar_t kBasic[] = L"AvBasicLib92.dll";
constexpr wchar_t kClass[] = L"AvClassLib92.dll";
constexpr wchar_t kHttp[] = L"AvHttpLib92.dll";
constexpr wchar_t kTheme[] = L"default.avtheme";
constexpr wchar_t kControl[] = L"ArventiumAX92.dll";
constexpr wchar_t kControlRecordKey[] = L"SOFTWARE\\QUORBAND\\ARVENTIUM\\SampleControl";
constexpr char kHeader[] = "ARVENTIUM rollback journal 2\n";
constexpr char kHeader1[] = "ARVENTIUM rollback journal 1\n";

// An install folder two levels below a scratch folder, made by "the run":
// <scratch>\QUORBAND and <scratch>\QUORBAND\9.2.
class InstallPlace {
 public:
  explicit InstallPlace(const wchar_t* name, const wchar_t* outer = L"QUORBAND") : scratch_(name) {
    outer_ = scratch_.File(outer);
    install_ = outer_ + L"\\9.2";
    ::CreateDirectoryW(outer_.c_str(), nullptr);
    ::CreateDirectoryW(install_.c_str(), nullptr);
  }
  const std::wstring& Install() const { return install_; }
  const std::wstring& Outer() const { return outer_; }
  std::vector<std::wstring> Created() const { return {outer_, install_}; }
  std::wstring Target(const std::wstring& name) const { return install_ + L"\\" + name; }
  // A rollback folder of that name, as a journal found at start-up has it.
  std::wstring Rollback(const wchar_t* folder = ROLLBACK_FOLDER_NAME) const {
    return install_ + L"\\" + folder;
  }
  // Whether `folder` is a run's own rollback folder here: "AvRollback.<digits>".
  bool IsRunFolder(const std::wstring& folder) const {
    const std::wstring prefix = install_ + L"\\" + ROLLBACK_FOLDER_NAME + L".";
    return folder.size() > prefix.size() && av::SamePath(folder.substr(0, prefix.size()), prefix) &&
           folder.find_first_not_of(L"0123456789", prefix.size()) == std::wstring::npos;
  }

 private:
  avtest::ScratchFolder scratch_;
  std::wstring outer_;
  std::wstring install_;
};

// Reads a file that the journal holds open for writing.
std::string ReadShared(const std::wstring& path) {
  return avtest::ReadFileBytes(path, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
}

BY_HANDLE_FILE_INFORMATION FileInformation(const std::wstring& path) {
  HANDLE file = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  BY_HANDLE_FILE_INFORMATION information = {};
  const bool read = file != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(file, &information);
  if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  if (!read) information = BY_HANDLE_FILE_INFORMATION();
  return information;
}

// The file's volume and id: the same file by a second name or after a
// rename, another after a copy.
std::pair<DWORD, ULONGLONG> FileId(const std::wstring& path) {
  const BY_HANDLE_FILE_INFORMATION information = FileInformation(path);
  return {information.dwVolumeSerialNumber,
          (static_cast<ULONGLONG>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

DWORD Names(const std::wstring& path) { return FileInformation(path).nNumberOfLinks; }

// Puts `bytes` in place of `path` by one rename over it, as the pipeline
// replaces a target: a write into the file would reach a kept second name.
bool ReplaceByRename(const std::wstring& path, const std::string& bytes) {
  const std::wstring staged = path + L".staged";
  if (!avtest::WriteFileBytes(staged, bytes)) return false;
  ClearReadOnly(path);
  return ::MoveFileExW(staged.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The names in `folder` that start with "AvRollback".
std::vector<std::wstring> RollbackFolders(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW((folder + L"\\" + ROLLBACK_FOLDER_NAME + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    names.push_back(found.cFileName);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return names;
}

struct Logged {
  std::vector<std::wstring> lines;
  RollbackLog Log() {
    return [this](const std::wstring& line) { lines.push_back(line); };
  }
  bool Has(const std::wstring& part) const {
    for (const std::wstring& line : lines) {
      if (line.find(part) != std::wstring::npos) return true;
    }
    return false;
  }
  std::string All() const {
    std::string all;
    for (const std::wstring& line : lines) all += Narrow(line) + "\n";
    return all;
  }
};

// Puts back what `journal` recorded: by the process that wrote it, or, once
// that process is gone (the journal dropped as a killed run leaves it), by
// the next start's recovery.
DWORD PutBack(RollbackJournal* journal, const std::wstring& install, bool by_this_process,
              const RollbackLog& log) {
  if (by_this_process) return journal->Rollback(log);
  { RollbackJournal ended = std::move(*journal); }
  return RecoverInterruptedRun(install, log);
}

// Holds a file open as another program would, with the sharing given.
class Holder {
 public:
  Holder(const std::wstring& path, DWORD sharing)
      : handle_(::CreateFileW(path.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~Holder() { Close(); }
  bool Held() const { return handle_ != INVALID_HANDLE_VALUE; }
  void Close() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

// ---------------------------------------------------------------------------
// Keeping targets, then putting them back

struct TargetRow {
  const char* label;
  const wchar_t* name;
  const char* before;     // nullptr: no target before the run
  const char* written;    // what the run then puts there; nullptr: nothing
  bool read_only_before;
};

const std::vector<TargetRow>& TargetRows() {
  static const std::vector<TargetRow> rows = {
      {"an installed file replaced", kBasic, "old basic", "new basic", false},
      {"an installed file kept, the run stopped before its write", kClass, "old class", nullptr, false},
      {"a read-only installed file replaced", kTheme, "old theme", "new theme", true},
      {"a new file written", kHttp, nullptr, "new http", false},
      {"a new file announced, never written", L"Arventium.exe", nullptr, nullptr, false},
  };
  return rows;
}

void PrepareTargets(const InstallPlace& place) {
  for (const TargetRow& row : TargetRows()) {
    if (row.before == nullptr) continue;
    ASSERT_TRUE(avtest::WriteFileBytes(place.Target(row.name), row.before)) << row.label;
    if (row.read_only_before) {
      ASSERT_TRUE(::SetFileAttributesW(place.Target(row.name).c_str(), FILE_ATTRIBUTE_READONLY));
    }
  }
}

// Keeps every row's target and replaces it by a rename as the run does;
// checks that a kept file is the installed file by a second name (not a
// copy), that the target never left, and that the replacement leaves the
// earlier file to the kept name alone.
void KeepAndWrite(const InstallPlace& place, RollbackJournal* journal) {
  for (const TargetRow& row : TargetRows()) {
    SCOPED_TRACE(row.label);
    const auto id_before = FileId(place.Target(row.name));
    ASSERT_EQ(journal->KeepTarget(row.name), static_cast<DWORD>(ERROR_SUCCESS));
    const std::wstring kept = journal->FolderPath() + L"\\" + row.name;
    if (row.before != nullptr) {
      EXPECT_EQ(avtest::ReadFileBytes(place.Target(row.name)), row.before) << "the target left";
      EXPECT_EQ(avtest::ReadFileBytes(kept), row.before);
      EXPECT_EQ(FileId(kept), id_before) << "the kept file is a copy, not the installed file";
      EXPECT_EQ(Names(kept), 2u);
    } else {
      EXPECT_FALSE(PathExists(place.Target(row.name)));
      EXPECT_FALSE(PathExists(kept));
    }
    if (row.written != nullptr) {
      ASSERT_TRUE(ReplaceByRename(place.Target(row.name), row.written));
      if (row.before != nullptr) {
        EXPECT_EQ(avtest::ReadFileBytes(kept), row.before);
        EXPECT_EQ(Names(kept), 1u);
      }
    }
  }
}

void ExpectTargetsAsBefore(const InstallPlace& place) {
  for (const TargetRow& row : TargetRows()) {
    SCOPED_TRACE(row.label);
    if (row.before == nullptr) {
      EXPECT_FALSE(PathExists(place.Target(row.name)));
    } else {
      EXPECT_EQ(avtest::ReadFileBytes(place.Target(row.name)), row.before);
    }
  }
}

TEST(RollbackJournal, KeepThenRollbackRestoresEveryTarget) {
  InstallPlace place(L"rollback-keep");
  PrepareTargets(place);
  // A file the run never touches, and a leftover copy beside a target.
  ASSERT_TRUE(avtest::WriteFileBytes(place.Target(L"AvMemPoolLib92.dll"), "untouched"));
  RollbackJournal journal;
  ASSERT_EQ(journal.Open(place.Install(), {}), static_cast<DWORD>(ERROR_SUCCESS));
  const std::wstring folder = journal.FolderPath();
  EXPECT_TRUE(place.IsRunFolder(folder)) << Narrow(folder);
  KeepAndWrite(place, &journal);
  ASSERT_TRUE(avtest::WriteFileBytes(place.Target(std::wstring(kBasic) + L".avnew"), "partial"));
  EXPECT_EQ(ReadShared(folder + L"\\journal"),
            std::string(kHeader) +
                "kept\tAvBasicLib92.dll\nkept\tAvClassLib92.dll\nkept\tdefault.avtheme\n"
                "new\tAvHttpLib92.dll\nnew\tArventium.exe\n");

  Logged logged;
  EXPECT_EQ(journal.Rollback(logged.Log()), static_cast<DWORD>(ERROR_SUCCESS)) << logged.All();
  ExpectTargetsAsBefore(place);
  EXPECT_EQ(avtest::ReadFileBytes(place.Target(L"AvMemPoolLib92.dll")), "untouched");
  EXPECT_FALSE(PathExists(place.Target(std::wstring(kBasic) + L".avnew")));
  EXPECT_FALSE(PathExists(folder));
  EXPECT_FALSE(journal.IsOpen());
  // The file kept by a second name and never replaced has its one name again.
  EXPECT_EQ(Names(place.Target(kClass)), 1u);
  for (const wchar_t* line : {L"AvBasicLib92.dll put back", L"default.avtheme put back",
                              L"AvHttpLib92.dll removed"}) {
    EXPECT_TRUE(logged.Has(line)) << Narrow(line) << " not in\n" << logged.All();
  }
  // Nothing was put back where nothing had left.
  EXPECT_FALSE(logged.Has(L"Arventium.exe")) << logged.All();
  EXPECT_FALSE(logged.Has(L"AvClassLib92.dll put back")) << logged.All();
  // Not created by the run: both stay.
  EXPECT_TRUE(PathExists(place.Install()));
}

TEST(RollbackJournal, SecondKeepOfANameKeepsTheFirst) {
  InstallPlace place(L"rollback-twice");
  ASSERT_TRUE(avtest::WriteFileBytes(place.Target(kBasic), "before the process"));
  RollbackJournal journal;
  ASSERT_EQ(journal.Open(place.Install(), {}), static_cast<DWORD>(ERROR_SUCCESS));
  // A second Open (a second worker of the same process) changes nothing.
  ASSERT_EQ(journal.Open(place.Install(), {}), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(journal.KeepTarget(kBasic), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_TRUE(ReplaceByRename(place.Target(kBasic), "first run"));
  ASSERT_EQ(journal.KeepTarget(kBasic), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_TRUE(ReplaceByRename(place.Target(kBasic), "second run"));
  ASSERT_EQ(journal.KeepTarget(kHttp), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_TRUE(ReplaceByRename(place.Target(kHttp), "first run"));
  ASSERT_EQ(journal.KeepTarget(kHttp), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(avtest::ReadFileBytes(journal.FolderPath() + L"\\" + kBasic), "before the process");
  EXPECT_EQ(ReadShared(journal.FolderPath() + L"\\journal"),
            std::string(kHeader) + "kept\tAvBasicLib92.dll\nnew\tAvHttpLib92.dll\n");
  EXPECT_EQ(journal.Rollback(RollbackLog()), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(avtest::ReadFileBytes(place.Target(kBasic)), "before the process");
  EXPECT_FALSE(PathExists(place.Target(kHttp)));
}

TEST(RollbackJournal, HeldTargetIsNeitherRecordedNorMoved) {
  const struct {
    const char* label;
    DWORD sharing;  // the other program's
    DWORD expected;
  } rows[] = {
      {"held for reading, sharing reading", FILE_SHARE_READ, ERROR_SHARING_VIOLATION},
      {"held sharing reading and writing", FILE_SHARE_READ | FILE_SHARE_WRITE, ERROR_SHARING_VIOLATION},
      {"held sharing deletion too", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
       ERROR_SUCCESS},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    InstallPlace place(L"rollback-held");
    ASSERT_TRUE(avtest::WriteFileBytes(place.Target(kBasic), "installed"));
    RollbackJournal journal;
    ASSERT_EQ(journal.Open(place.Install(), {}), static_cast<DWORD>(ERROR_SUCCESS));
    Holder holder(place.Target(kBasic), row.sharing);
    ASSERT_TRUE(holder.Held());

    EXPECT_EQ(journal.KeepTarget(kBasic), row.expected);
    EXPECT_EQ(ReadShared(place.Target(kBasic)), "installed");
    if (row.expected != ERROR_SUCCESS) {
      EXPECT_FALSE(PathExists(journal.FolderPath() + L"\\" + kBasic));
      EXPECT_EQ(ReadShared(journal.FolderPath() + L"\\journal"), kHeader);
    } else {
      EXPECT_EQ(ReadShared(journal.FolderPath() + L"\\" + kBasic), "installed");
    }
    holder.Close();
    EXPECT_EQ(journal.Rollback(RollbackLog()), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(avtest::ReadFileBytes(place.Target(kBasic)), "installed");
  }
}

TEST(RollbackJournal, RefusesNamesKeysAndFoldersItMayNotRecord) {
  InstallPlace place(L"rollback-refuse");
  RollbackJournal journal;
  EXPECT_EQ(journal.KeepTarget(kBasic), static_cast<DWORD>(ERROR_INVALID_STATE));
  const struct {
    const char* label;
    std::vector<std::wstring> created;
    DWORD expected;
  } opens[] = {
      {"a folder beside the install folder", {place.Outer() + L"\\other"}, ERROR_BAD_PATHNAME},
      {"a drive's root", {L"C:\\"}, ERROR_BAD_PATHNAME},
      {"a relative folder", {L"QUORBAND"}, ERROR_BAD_PATHNAME},
      {"a folder below the install folder", {place.Install() + L"\\sub"}, ERROR_BAD_PATHNAME},
  };
  for (const auto& row : opens) {
    EXPECT_EQ(journal.Open(place.Install(), row.created), row.expected) << row.label;
    EXPECT_TRUE(RollbackFolders(place.Install()).empty()) << row.label;
  }
  ASSERT_EQ(journal.Open(place.Install(), place.Created()), static_cast<DWORD>(ERROR_SUCCESS));
  const struct {
    const char* label;
    DWORD (RollbackJournal::*record)(const std::wstring&);
    const wchar_t* value;
    DWORD expected;
  } records[] = {
      {"a name outside the table", &RollbackJournal::KeepTarget, L"evil.dll", ERROR_INVALID_NAME},
      {"a path for a name", &RollbackJournal::KeepTarget, L"..\\AvBasicLib92.dll", ERROR_INVALID_NAME},
      {"a control outside the table", &RollbackJournal::RecordRegistration, L"x.ocx", ERROR_INVALID_NAME},
      {"a key outside the plug-in keys", &RollbackJournal::RecordPluginKey, L"SOFTWARE\\Microsoft",
       ERROR_INVALID_PARAMETER},
      {"a key that only starts like them", &RollbackJournal::RecordPluginKey,
       L"SOFTWARE\\MozillaPluginsX", ERROR_INVALID_PARAMETER},
      {"a key with an empty part", &RollbackJournal::RecordPluginKey,
       L"SOFTWARE\\MozillaPlugins\\\\x", ERROR_INVALID_PARAMETER},
  };
  for (const auto& row : records) {
    EXPECT_EQ((journal.*row.record)(row.value), row.expected) << row.label;
  }
  EXPECT_EQ(ReadShared(journal.FolderPath() + L"\\journal"),
            std::string(kHeader) + "folder\t" + Narrow(place.Outer()) + "\nfolder\t" +
                Narrow(place.Install()) + "\n");
  EXPECT_EQ(journal.Rollback(RollbackLog()), static_cast<DWORD>(ERROR_SUCCESS));
}

// ---------------------------------------------------------------------------
// A process that ends without Rollback, and the next start

TEST(RollbackJournal, KilledRunIsPutBackAtTheNextStart) {
  InstallPlace place(L"rollback-killed");
  PrepareTargets(place);
  std::wstring folder;
  {
    RollbackJournal journal;
    ASSERT_EQ(journal.Open(place.Install(), {}), static_cast<DWORD>(ERROR_SUCCESS));
    folder = journal.FolderPath();
    KeepAndWrite(place, &journal);
    // The process ends here: its handles close, nothing is undone.
  }
  EXPECT_TRUE(PathExists(folder + L"\\journal"));
  EXPECT_EQ(avtest::ReadFileBytes(place.Target(kBasic)), "new basic");

  Logged logged;
  EXPECT_EQ(RecoverInterruptedRun(place.Install(), logged.Log()), static_cast<DWORD>(ERROR_SUCCESS))
      << logged.All();
  ExpectTargetsAsBefore(place);
  EXPECT_FALSE(PathExists(folder));
  EXPECT_EQ(Names(place.Target(kClass)), 1u);
  EXPECT_TRUE(logged.Has(L"AvBasicLib92.dll put back")) << logged.All();

  // Nothing left: the next start logs nothing.
  Logged again;
  EXPECT_EQ(RecoverInterruptedRun(place.Install(), again.Log()), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(again.lines.empty()) << again.All();
  EXPECT_EQ(RecoverInterruptedRun(place.Install() + L"\\missing", again.Log()),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(again.lines.empty()) << again.All();
}

// How every target stands is written down in one flush before the run; a
// target is moved only when its row keeps it, one never reached stays where
// it is, and a kill anywhere is put back at the next start.
TEST(RollbackJournal, IntentsWrittenUpFrontMoveATargetOnlyWhenItIsKept) {
  InstallPlace place(L"rollback-intents");
  ASSERT_TRUE(avtest::WriteFileBytes(place.Target(kBasic), "old basic"));
  ASSERT_TRUE(avtest::WriteFileBytes(place.Target(kClass), "old class"));
  std::wstring folder;
  {
    RollbackJournal journal;
    ASSERT_EQ(journal.Open(place.Install(), {}), static_cast<DWORD>(ERROR_SUCCESS));
    folder = journal.FolderPath();
    ASSERT_EQ(journal.RecordIntents({kBasic, kClass, kHttp}), static_cast<DWORD>(ERROR_SUCCESS));
    const std::string text = ReadShared(folder + L"\\journal");
    EXPECT_NE(text.find("kept\tAvBasicLib92.dll\nkept\tAvClassLib92.dll\nnew\tAvHttpLib92.dll\n"),
              std::string::npos) << text;
    EXPECT_FALSE(PathExists(folder + L"\\" + kBasic));
    // The first row keeps its target and replaces it; a second keep is nothing.
    ASSERT_EQ(journal.KeepTarget(kBasic), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(avtest::ReadFileBytes(folder + L"\\" + kBasic), "old basic");
    ASSERT_TRUE(ReplaceByRename(place.Target(kBasic), "new basic"));
    ASSERT_EQ(journal.KeepTarget(kBasic), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(avtest::ReadFileBytes(folder + L"\\" + kBasic), "old basic");
    ASSERT_EQ(journal.KeepTarget(kHttp), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_TRUE(ReplaceByRename(place.Target(kHttp), "new http"));
    EXPECT_EQ(ReadShared(folder + L"\\journal"), text) << "the keeps wrote records again";
    // The process ends before the class row.
  }
  Logged logged;
  EXPECT_EQ(RecoverInterruptedRun(place.Install(), logged.Log()), static_cast<DWORD>(ERROR_SUCCESS))
      << logged.All();
  EXPECT_EQ(avtest::ReadFileBytes(place.Target(kBasic)), "old basic");
  EXPECT_EQ(avtest::ReadFileBytes(place.Target(kClass)), "old class");
  EXPECT_FALSE(PathExists(place.Target(kHttp)));
  EXPECT_FALSE(PathExists(folder));
}

TEST(RollbackJournal, CommitRemovesKeptFilesAndJournal) {
  InstallPlace place(L"rollback-commit");
  PrepareTargets(place);
  RollbackJournal journal;
  ASSERT_EQ(journal.Open(place.Install(), place.Created()), static_cast<DWORD>(ERROR_SUCCESS));
  KeepAndWrite(place, &journal);
  EXPECT_EQ(journal.Commit(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(RollbackFolders(place.Install()).empty());
  EXPECT_FALSE(journal.IsOpen());
  EXPECT_EQ(journal.KeepTarget(kBasic), static_cast<DWORD>(ERROR_INVALID_STATE));
  EXPECT_EQ(avtest::ReadFileBytes(place.Target(kBasic)), "new basic");
  EXPECT_EQ(avtest::ReadFileBytes(place.Target(kHttp)), "new http");
  // A kept file that was never replaced lost only its second name.
  EXPECT_EQ(avtest::ReadFileBytes(place.Target(kClass)), "old class");
  EXPECT_EQ(Names(place.Target(kClass)), 1u);
  EXPECT_TRUE(PathExists(place.Install()));
}

// The system's list of files to delete at the next restart (a multi-string
// of source and target names), as one text with the zeros kept.
constexpr wchar_t kSessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr wchar_t kPendingRenames[] = L"PendingFileRenameOperations";

std::wstring PendingRenames() {
  std::vector<wchar_t> text(65536);
  DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, kSessionManager, kPendingRenames, RRF_RT_REG_MULTI_SZ,
                     nullptr, text.data(), &size) != ERROR_SUCCESS) {
    return std::wstring();
  }
  return std::wstring(text.data(), size / sizeof(wchar_t));
}

// A kept file that another program holds (an old engine library still in
// use) cannot be deleted at once: it is scheduled for deletion at the next
// restart with its journal and folder, a start meanwhile goes on and leaves
// it, a later run keeps its files in a folder of its own, and the first
// start after the holder ended finishes the clean-up, leaving the completed
// run's files alone.
TEST(RollbackJournal, CommitThatCannotCleanUpIsFinishedAtTheNextStart) {
  InstallPlace place(L"rollback-commit-held");
  PrepareTargets(place);
  RollbackJournal journal;
  ASSERT_EQ(journal.Open(place.Install(), place.Created()), static_cast<DWORD>(ERROR_SUCCESS));
  KeepAndWrite(place, &journal);
  const std::wstring folder = journal.FolderPath();
  Holder holder(folder + L"\\" + kBasic, FILE_SHARE_READ);
  ASSERT_TRUE(holder.Held());
  const std::wstring pending_before = PendingRenames();
  Logged committed;
  EXPECT_EQ(journal.Commit(committed.Log()), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(journal.IsOpen());
  EXPECT_TRUE(committed.Has(L"kept AvBasicLib92.dll not removed")) << committed.All();
  const std::string written = avtest::ReadFileBytes(folder + L"\\journal");
  EXPECT_EQ(written.substr(written.size() - 9), "complete\n");
  // What could go went.
  EXPECT_FALSE(PathExists(folder + L"\\" + kTheme));
  EXPECT_FALSE(PathExists(folder + L"\\" + kClass));
  // The held file, the journal and the folder go at the next restart, in that order.
  const std::wstring pending = PendingRenames();
  const size_t at_file = pending.find(folder + L"\\" + kBasic);
  const size_t at_journal = pending.find(folder + L"\\journal");
  const size_t at_folder = pending.rfind(folder + std::wstring(1, L'\0'));
  EXPECT_NE(at_file, std::wstring::npos) << Narrow(pending) << "\n" << committed.All();
  EXPECT_LT(at_file, at_journal);
  EXPECT_NE(at_journal, std::wstring::npos);
  EXPECT_LT(at_journal, at_folder);
  EXPECT_NE(at_folder, std::wstring::npos);

  // A start while the file is still held goes on and leaves it.
  Logged held;
  EXPECT_EQ(RecoverInterruptedRun(place.Install(), held.Log()), static_cast<DWORD>(ERROR_SUCCESS))
      << held.All();
  EXPECT_TRUE(held.Has(L"stays with its journal")) << held.All();
  EXPECT_EQ(ReadShared(folder + L"\\" + kBasic), "old basic");
  EXPECT_TRUE(PathExists(folder + L"\\journal"));
  // The next run keeps its own files elsewhere and completes.
  {
    RollbackJournal next;
    ASSERT_EQ(next.Open(place.Install(), {}), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(place.IsRunFolder(next.FolderPath())) << Narrow(next.FolderPath());
    EXPECT_FALSE(av::SamePath(next.FolderPath(), folder));
    ASSERT_EQ(next.KeepTarget(kBasic), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_TRUE(ReplaceByRename(place.Target(kBasic), "newer basic"));
    EXPECT_EQ(next.Commit(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_FALSE(PathExists(next.FolderPath()));
  }
  EXPECT_EQ(ReadShared(folder + L"\\" + kBasic), "old basic");
  holder.Close();

  Logged logged;
  EXPECT_EQ(RecoverInterruptedRun(place.Install(), logged.Log()), static_cast<DWORD>(ERROR_SUCCESS))
      << logged.All();
  EXPECT_FALSE(PathExists(folder));
  EXPECT_TRUE(RollbackFolders(place.Install()).empty());
  EXPECT_EQ(avtest::ReadFileBytes(place.Target(kBasic)), "newer basic");
  EXPECT_EQ(avtest::ReadFileBytes(place.Target(kHttp)), "new http");
  EXPECT_TRUE(PathExists(place.Install()));
  EXPECT_FALSE(logged.Has(L"put back")) << logged.All();
  // The restart finds nothing of this run's names.
  HKEY key = nullptr;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
  if (pending_before.empty()) {
    ::RegDeleteValueW(key, kPendingRenames);
  } else {
    ::RegSetValueExW(key, kPendingRenames, 0, REG_MULTI_SZ,
                     reinterpret_cast<const BYTE*>(pending_before.data()),
                     static_cast<DWORD>(pending_before.size() * sizeof(wchar_t)));
  }
  ::RegCloseKey(key);
}

// Where the volume has no hard links, a kept file is moved into the rollback
// folder by one rename, as before hard links were used, and goes back the
// same way, by the process or at the next start.
TEST(RollbackJournal, VolumeWithoutHardLinksKeepsByMoving) {
  struct NoHardLinks {
    NoHardLinks() : saved(GetRollbackJournalSystem()) {
      GetRollbackJournalSystem().linkFileIntoFolder = [](HANDLE, HANDLE, const std::wstring&) {
        return static_cast<DWORD>(ERROR_INVALID_FUNCTION);  // what FAT answers
      };
    }
    ~NoHardLinks() { GetRollbackJournalSystem() = saved; }
    RollbackJournalSystem saved;
  } no_hard_links;
  for (const bool by_this_process : {true, false}) {
    SCOPED_TRACE(by_this_process ? "Rollback by the process" : "RecoverInterruptedRun at a start");
    InstallPlace place(L"rollback-no-links");
    ASSERT_TRUE(avtest::WriteFileBytes(place.Target(kBasic), "old basic"));
    const auto id_before = FileId(place.Target(kBasic));
    RollbackJournal journal;
    ASSERT_EQ(journal.Open(place.Install(), {}), static_cast<DWORD>(ERROR_SUCCESS));
    const std::wstring folder = journal.FolderPath();
    ASSERT_EQ(journal.KeepTarget(kBasic), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_FALSE(PathExists(place.Target(kBasic)));
    EXPECT_EQ(FileId(folder + L"\\" + kBasic), id_before);
    EXPECT_EQ(Names(folder + L"\\" + kBasic), 1u);
    ASSERT_TRUE(avtest::WriteFileBytes(place.Target(kBasic), "new basic"));
    EXPECT_EQ(PutBack(&journal, place.Install(), by_this_process, RollbackLog()),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(avtest::ReadFileBytes(place.Target(kBasic)), "old basic");
    EXPECT_FALSE(PathExists(folder));
  }
}

// Journals found at start-up, written as a process would have left them.
struct FoundRow {
  const char* label;
  std::string journal;  // empty: no journal file in the folder
  enum Outcome { kPutBack, kCleanedUp, kLeftAlone } outcome;
};

TEST(RecoverInterruptedRun, ActsOnlyOnJournalsOfItsOwnFormat) {
  const std::string header = kHeader;
  const std::string long_name(ROLLBACK_JOURNAL_MAX_LINE, 'x');
  std::string oversized = header + "kept\tAvBasicLib92.dll\n";
  while (oversized.size() <= ROLLBACK_JOURNAL_MAX_BYTES) oversized += "registered\tArventiumAX92.dll\n";
  const std::vector<FoundRow> rows = {
      {"a run that did not complete", header + "kept\tAvBasicLib92.dll\nnew\tAvHttpLib92.dll\n",
       FoundRow::kPutBack},
      {"a last record whose write did not finish",
       header + "kept\tAvBasicLib92.dll\nnew\tAvHttpLib92.dll\ncompl", FoundRow::kPutBack},
      {"a completed run", header + "kept\tAvBasicLib92.dll\nnew\tAvHttpLib92.dll\ncomplete\n",
       FoundRow::kCleanedUp},
      {"a run of the first format that did not complete",
       kHeader1 + std::string("kept\tAvBasicLib92.dll\nnew\tAvHttpLib92.dll\n"), FoundRow::kPutBack},
      {"a completed run of the first format",
       kHeader1 + std::string("kept\tAvBasicLib92.dll\nnew\tAvHttpLib92.dll\ncomplete\n"),
       FoundRow::kCleanedUp},
      {"another format's first line", "ARVENTIUM rollback journal 3\nkept\tAvBasicLib92.dll\n",
       FoundRow::kLeftAlone},
      {"no line end after the first line", "ARVENTIUM rollback journal 2", FoundRow::kLeftAlone},
      {"an unknown record", header + "kept\tAvBasicLib92.dll\nmoved\tAvHttpLib92.dll\n",
       FoundRow::kLeftAlone},
      {"a name outside the table", header + "kept\tAvBasicLib92.dll\nnew\tevil.dll\n",
       FoundRow::kLeftAlone},
      {"a path for a name", header + "kept\tAvBasicLib92.dll\nnew\t..\\..\\AvHttpLib92.dll\n",
       FoundRow::kLeftAlone},
      {"a folder outside the install folder's line",
       header + "folder\tC:\\windows\nkept\tAvBasicLib92.dll\n", FoundRow::kLeftAlone},
      {"a plug-in key elsewhere", header + "kept\tAvBasicLib92.dll\npluginkey\tSOFTWARE\\Classes\n",
       FoundRow::kLeftAlone},
      {"an over-long line", header + "kept\tAvBasicLib92.dll\nnew\t" + long_name + "\n",
       FoundRow::kLeftAlone},
      {"a file over 64 KiB", oversized, FoundRow::kLeftAlone},
      {"not UTF-8", header + "kept\tAvBasicLib92.dll\nnew\t\xff\xfe\n", FoundRow::kLeftAlone},
      {"a record after complete", header + "complete\nkept\tAvBasicLib92.dll\n",
       FoundRow::kLeftAlone},
      {"an empty line", header + "\nkept\tAvBasicLib92.dll\n", FoundRow::kLeftAlone},
      {"no journal in the folder", "", FoundRow::kLeftAlone},
  };
  for (const FoundRow& row : rows) {
    SCOPED_TRACE(row.label);
    InstallPlace place(L"rollback-found");
    // The ended run: AvBasicLib92.dll kept and replaced, AvHttpLib92.dll new.
    const std::wstring folder = place.Rollback();
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    if (!row.journal.empty()) {
      ASSERT_TRUE(avtest::WriteFileBytes(folder + L"\\journal", row.journal));
    }
    ASSERT_TRUE(avtest::WriteFileBytes(folder + L"\\" + kBasic, "old basic"));
    ASSERT_TRUE(avtest::WriteFileBytes(place.Target(kBasic), "new basic"));
    ASSERT_TRUE(avtest::WriteFileBytes(place.Target(kHttp), "new http"));

    Logged logged;
    EXPECT_EQ(RecoverInterruptedRun(place.Install(), logged.Log()),
              static_cast<DWORD>(ERROR_SUCCESS));
    switch (row.outcome) {
      case FoundRow::kPutBack:
        EXPECT_EQ(avtest::ReadFileBytes(place.Target(kBasic)), "old basic");
        EXPECT_FALSE(PathExists(place.Target(kHttp)));
        EXPECT_FALSE(PathExists(folder));
        break;
      case FoundRow::kCleanedUp:
        EXPECT_EQ(avtest::ReadFileBytes(place.Target(kBasic)), "new basic");
        EXPECT_EQ(avtest::ReadFileBytes(place.Target(kHttp)), "new http");
        EXPECT_FALSE(PathExists(folder));
        break;
      case FoundRow::kLeftAlone: {
        EXPECT_EQ(avtest::ReadFileBytes(place.Target(kBasic)), "new basic");
        EXPECT_EQ(avtest::ReadFileBytes(place.Target(kHttp)), "new http");
        EXPECT_EQ(avtest::ReadFileBytes(folder + L"\\" + kBasic), "old basic");
        if (!row.journal.empty()) {
          EXPECT_EQ(avtest::ReadFileBytes(folder + L"\\journal"), row.journal);
        }
        EXPECT_TRUE(logged.Has(L"left alone")) << logged.All();
        // The next journal goes into a folder of its own.
        RollbackJournal journal;
        ASSERT_EQ(journal.Open(place.Install(), {}), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_TRUE(place.IsRunFolder(journal.FolderPath())) << Narrow(journal.FolderPath());
        EXPECT_EQ(journal.Rollback(RollbackLog()), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(avtest::ReadFileBytes(folder + L"\\" + kBasic), "old basic");
        break;
      }
    }
  }
}

TEST(RecoverInterruptedRun, LooksAtEveryRollbackFolderAndLeavesOthers) {
  InstallPlace place(L"rollback-several");
  // A plain file under the folder's name, a folder of ours under a counted
  // name, and a folder whose name only starts like ours.
  ASSERT_TRUE(avtest::WriteFileBytes(place.Rollback(), "a file"));
  const std::wstring counted = place.Rollback(L"AvRollback.7");
  ASSERT_TRUE(::CreateDirectoryW(counted.c_str(), nullptr));
  ASSERT_TRUE(avtest::WriteFileBytes(counted + L"\\journal", std::string(kHeader) + "new\tAvHttpLib92.dll\n"));
  const std::wstring other = place.Rollback(L"AvRollbackOld");
  ASSERT_TRUE(::CreateDirectoryW(other.c_str(), nullptr));
  ASSERT_TRUE(avtest::WriteFileBytes(other + L"\\journal", std::string(kHeader) + "new\tAvBasicLib92.dll\n"));
  ASSERT_TRUE(avtest::WriteFileBytes(place.Target(kHttp), "new http"));
  ASSERT_TRUE(avtest::WriteFileBytes(place.Target(kBasic), "installed"));

  Logged logged;
  EXPECT_EQ(RecoverInterruptedRun(place.Install(), logged.Log()), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_FALSE(PathExists(place.Target(kHttp)));
  EXPECT_FALSE(PathExists(counted));
  EXPECT_EQ(avtest::ReadFileBytes(place.Rollback()), "a file");
  EXPECT_TRUE(PathExists(other + L"\\journal"));
  EXPECT_EQ(avtest::ReadFileBytes(place.Target(kBasic)), "installed");
  EXPECT_TRUE(logged.Has(L"left alone")) << logged.All();
}

TEST(RecoverInterruptedRun, LinkedRollbackFolderIsLeftAlone) {
  const std::wstring install = L"C:\\avtest-rollback\\install";
  ASSERT_NE(::GetFileAttributesW((install + L"\\AvRollback").c_str()), INVALID_FILE_ATTRIBUTES)
      << "run through rollback_journal_test.sh, which makes the link";
  Logged logged;
  EXPECT_EQ(RecoverInterruptedRun(install, logged.Log()), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(avtest::ReadFileBytes(install + L"\\" + kBasic), "installed");
  EXPECT_TRUE(logged.Has(L"left alone")) << logged.All();
  RollbackJournal journal;
  ASSERT_EQ(journal.Open(install, {}), static_cast<DWORD>(ERROR_SUCCESS));
  const std::wstring folder = journal.FolderPath();
  EXPECT_EQ(folder.rfind(install + L"\\AvRollback.", 0), 0u) << Narrow(folder);
  EXPECT_EQ(journal.Rollback(RollbackLog()), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_FALSE(PathExists(folder));
  // (The wrapper checks that the link and what it leads to are unchanged.)
}

// ---------------------------------------------------------------------------
// A kept file that cannot go back

TEST(RollbackJournal, KeptFileThatCannotGoBackStaysWithTheJournal) {
  for (const bool by_this_process : {true, false}) {
    SCOPED_TRACE(by_this_process ? "Rollback by the process" : "RecoverInterruptedRun at a start");
    InstallPlace place(L"rollback-stuck");
    ASSERT_TRUE(avtest::WriteFileBytes(place.Target(kBasic), "old basic"));
    ASSERT_TRUE(avtest::WriteFileBytes(place.Target(kClass), "old class"));
    RollbackJournal journal;
    ASSERT_EQ(journal.Open(place.Install(), place.Created()), static_cast<DWORD>(ERROR_SUCCESS));
    for (const wchar_t* name : {kBasic, kClass, kHttp}) {
      ASSERT_EQ(journal.KeepTarget(name), static_cast<DWORD>(ERROR_SUCCESS));
      ASSERT_TRUE(ReplaceByRename(place.Target(name), "new"));
    }
    const std::wstring folder = journal.FolderPath();
    // Another program holds the new AvBasicLib92.dll without sharing deletion.
    Holder holder(place.Target(kBasic), FILE_SHARE_READ);
    ASSERT_TRUE(holder.Held());
    Logged logged;
    const DWORD error = PutBack(&journal, place.Install(), by_this_process, logged.Log());
    EXPECT_NE(error, static_cast<DWORD>(ERROR_SUCCESS)) << logged.All();
    EXPECT_TRUE(logged.Has(L"AvBasicLib92.dll not put back")) << logged.All();
    EXPECT_EQ(avtest::ReadFileBytes(folder + L"\\" + kBasic), "old basic");
    EXPECT_TRUE(PathExists(folder + L"\\journal"));
    // The rest went back.
    EXPECT_EQ(avtest::ReadFileBytes(place.Target(kClass)), "old class");
    EXPECT_FALSE(PathExists(place.Target(kHttp)));
    EXPECT_TRUE(PathExists(place.Install()));

    // Once the holder is gone, the next start finishes.
    holder.Close();
    Logged next;
    EXPECT_EQ(RecoverInterruptedRun(place.Install(), next.Log()), static_cast<DWORD>(ERROR_SUCCESS))
        << next.All();
    EXPECT_EQ(avtest::ReadFileBytes(place.Target(kBasic)), "old basic");
    EXPECT_EQ(avtest::ReadFileBytes(place.Target(kClass)), "old class");
    EXPECT_FALSE(PathExists(folder));
    EXPECT_FALSE(PathExists(place.Target(kHttp)));
  }
}

// ---------------------------------------------------------------------------
// Created folders, registrations, plug-in keys

TEST(RollbackJournal, CreatedFoldersGoWhereEmpty) {
  const struct {
    const char* label;
    bool foreign_file_in_outer;  // something the run did not put there
    bool by_this_process;
    const wchar_t* outer;
  } rows[] = {
      {"both empty, Rollback", false, true, L"QUORBAND"},
      {"both empty, next start", false, false, L"QUORBAND"},
      {"a file of another program in the outer folder, Rollback", true, true, L"QUORBAND"},
      {"a file of another program in the outer folder, next start", true, false, L"QUORBAND"},
      // Recorded in UTF-8 and read back.
      {"a name beyond ASCII, next start", false, false, L"QUORBAND \u00e9\u6f22\u5b57"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    InstallPlace place(L"rollback-folders", row.outer);
    if (row.foreign_file_in_outer) {
      ASSERT_TRUE(avtest::WriteFileBytes(place.Outer() + L"\\notes.txt", "theirs"));
    }
    {
      RollbackJournal journal;
      ASSERT_EQ(journal.Open(place.Install(), place.Created()), static_cast<DWORD>(ERROR_SUCCESS));
      ASSERT_EQ(journal.KeepTarget(kBasic), static_cast<DWORD>(ERROR_SUCCESS));
      ASSERT_TRUE(avtest::WriteFileBytes(place.Target(kBasic), "new"));
      if (row.by_this_process) {
        EXPECT_EQ(journal.Rollback(RollbackLog()), static_cast<DWORD>(ERROR_SUCCESS));
      }
    }
    if (!row.by_this_process) {
      EXPECT_EQ(RecoverInterruptedRun(place.Install(), RollbackLog()),
                static_cast<DWORD>(ERROR_SUCCESS));
    }
    EXPECT_FALSE(PathExists(place.Install()));
    EXPECT_EQ(PathExists(place.Outer()), row.foreign_file_in_outer);
  }
}

std::wstring RegisteredPath() {
  wchar_t text[1024] = {};
  DWORD size = sizeof(text) - sizeof(wchar_t);
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, kControlRecordKey, L"RegisteredPath", RRF_RT_REG_SZ,
                     nullptr, text, &size) != ERROR_SUCCESS) {
    return std::wstring();
  }
  return text;
}

TEST(RollbackJournal, ControlRegisteredAgainOrUnregistered) {
  const std::wstring samples = avtest::HostPath(AV_SAMPLE_PAYLOAD_DIR);
  const struct {
    const char* label;
    bool installed_before;
    bool by_this_process;
  } rows[] = {
      {"a kept control, Rollback", true, true},
      {"a kept control, next start", true, false},
      {"a new control, Rollback", false, true},
      {"a new control, next start", false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kControlRecordKey, KEY_WOW64_64KEY, 0);
    InstallPlace place(L"rollback-control");
    // The control imports AvBasicLib92.dll, which lies beside it untouched.
    ASSERT_TRUE(::CopyFileW((samples + L"\\" + kBasic).c_str(), place.Target(kBasic).c_str(), FALSE));
    const std::wstring control = place.Target(kControl);
    if (row.installed_before) {
      ASSERT_TRUE(::CopyFileW((samples + L"\\" + kControl).c_str(), control.c_str(), FALSE));
      ASSERT_EQ(RegisterComServer(place.Install(), control), 1);
    }
    const std::string before = avtest::ReadFileBytes(control);
    {
      RollbackJournal journal;
      ASSERT_EQ(journal.Open(place.Install(), {}), static_cast<DWORD>(ERROR_SUCCESS));
      ASSERT_EQ(journal.KeepTarget(kControl), static_cast<DWORD>(ERROR_SUCCESS));
      ASSERT_EQ(ReplaceTargetFile(samples + L"\\" + kControl, control),
                static_cast<DWORD>(ERROR_SUCCESS));
      ASSERT_EQ(journal.RecordRegistration(kControl), static_cast<DWORD>(ERROR_SUCCESS));
      ASSERT_EQ(RegisterComServer(place.Install(), control), 1);
      ASSERT_EQ(::lstrcmpiW(RegisteredPath().c_str(), control.c_str()), 0);
      // Forgotten here, so that only a new registration brings the record back.
      if (row.installed_before) {
        ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kControlRecordKey, KEY_WOW64_64KEY, 0);
      }
      if (row.by_this_process) {
        Logged logged;
        EXPECT_EQ(journal.Rollback(logged.Log()), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_TRUE(logged.Has(row.installed_before ? L"ArventiumAX92.dll registered again"
                                                    : L"ArventiumAX92.dll unregistered"))
            << logged.All();
      }
    }
    if (!row.by_this_process) {
      EXPECT_EQ(RecoverInterruptedRun(place.Install(), RollbackLog()),
                static_cast<DWORD>(ERROR_SUCCESS));
    }
    if (row.installed_before) {
      EXPECT_EQ(avtest::ReadFileBytes(control), before);
      EXPECT_EQ(::lstrcmpiW(RegisteredPath().c_str(), control.c_str()), 0)
          << "registered: " << Narrow(RegisteredPath());
    } else {
      EXPECT_FALSE(PathExists(control));
      EXPECT_EQ(RegisteredPath(), L"") << "the new control is still registered";
    }
  }
  ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kControlRecordKey, KEY_WOW64_64KEY, 0);
}

TEST(RollbackJournal, RecordedPluginKeysAreDeleted) {
  const std::wstring root = ROLLBACK_PLUGIN_KEY_ROOT;
  const std::wstring recorded = root + L"\\@quorband.example/RollbackTest,version=1";
  const std::wstring unrecorded = root + L"\\@quorband.example/RollbackTestOther,version=1";
  for (const bool by_this_process : {true, false}) {
    SCOPED_TRACE(by_this_process ? "Rollback" : "next start");
    InstallPlace place(L"rollback-keys");
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, unrecorded.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
    {
      RollbackJournal journal;
      ASSERT_EQ(journal.Open(place.Install(), {}), static_cast<DWORD>(ERROR_SUCCESS));
      ASSERT_EQ(journal.RecordPluginKey(recorded), static_cast<DWORD>(ERROR_SUCCESS));
      ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                                  (recorded + L"\\MimeTypes\\application/x-test").c_str(), 0,
                                  nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                ERROR_SUCCESS);
      ::RegSetValueExW(key, L"Suffixes", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"*"), 4);
      ::RegCloseKey(key);
      if (by_this_process) {
        EXPECT_EQ(journal.Rollback(RollbackLog()), static_cast<DWORD>(ERROR_SUCCESS));
      }
    }
    if (!by_this_process) {
      EXPECT_EQ(RecoverInterruptedRun(place.Install(), RollbackLog()),
                static_cast<DWORD>(ERROR_SUCCESS));
    }
    EXPECT_NE(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, recorded.c_str(), 0, KEY_READ, &key),
              ERROR_SUCCESS);
    ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, unrecorded.c_str(), 0, KEY_READ, &key),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
    ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, unrecorded.c_str());
  }
}

// ---------------------------------------------------------------------------
// A rename over the target that the system refuses

// The renames that NTFS refuses while a target is mapped as an image (a
// loaded library): any rename over it, while a rename of the file itself
// is allowed. (Wine 8 refuses a rename over a held or mapped target as
// well, but has no rename with POSIX semantics: FileRenameInfoEx gives 87
// there. Here it is missing, as before Windows 10 1709, refused, or
// superseding the open target as from 1709, and a run can be ended at each
// step.)
enum class PosixRename { kMissing, kRefused, kReplaces };
PosixRename g_posix_rename = PosixRename::kMissing;
bool g_refuse_over_existing = true;

// Ends this process, as a kill does, when the steps counted reach
// g_end_at_step (0: never).
int g_end_at_step = 0;
int g_step = 0;
bool g_refusal_counted = false;
void CountStep() {
  if (g_end_at_step != 0 && ++g_step == g_end_at_step) ::TerminateProcess(::GetCurrentProcess(), 9);
}

DWORD RenameOverOpenAsWindows(const std::wstring& from, const std::wstring& to) {
  CountStep();
  if (g_posix_rename == PosixRename::kMissing) return ERROR_INVALID_PARAMETER;
  if (g_posix_rename == PosixRename::kRefused) return ERROR_ACCESS_DENIED;
  return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) ? ERROR_SUCCESS : ::GetLastError();
}

DWORD RenameOverAsWindows(const std::wstring& from, const std::wstring& to) {
  if (g_refuse_over_existing && PathExists(to)) {
    // The first refusal is a step; the retries that follow change nothing.
    if (!g_refusal_counted) CountStep();
    g_refusal_counted = true;
    return ERROR_ACCESS_DENIED;
  }
  const DWORD error = ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) ? ERROR_SUCCESS
                                                                                      : ::GetLastError();
  CountStep();
  return error;
}

DWORD LinkAndCount(HANDLE file, HANDLE folder, const std::wstring& name) {
  CountStep();
  const DWORD error = av::LinkFileIntoFolder(file, folder, name);
  CountStep();
  return error;
}

DWORD MoveAndCount(HANDLE file, HANDLE folder, const std::wstring& name, bool replace) {
  const DWORD error = av::MoveNameIntoFolder(file, folder, name, replace);
  CountStep();
  return error;
}

// Puts the seams above in place for the life of the object.
class RenamesAsWindows {
 public:
  RenamesAsWindows() : replacement_(GetTargetReplacementSystem()), journal_(GetRollbackJournalSystem()) {
    GetTargetReplacementSystem() = {RenameOverOpenAsWindows, RenameOverAsWindows};
    GetRollbackJournalSystem().linkFileIntoFolder = LinkAndCount;
    GetRollbackJournalSystem().moveFileIntoFolder = MoveAndCount;
  }
  ~RenamesAsWindows() {
    GetTargetReplacementSystem() = replacement_;
    GetRollbackJournalSystem() = journal_;
  }

 private:
  TargetReplacementSystem replacement_;
  RollbackJournalSystem journal_;
};

// Replaces the target `name` in `place` by the file `payload` as the
// pipeline does: kept, renamed over, or set aside.
DWORD ReplaceAsThePipeline(RollbackJournal* journal, const InstallPlace& place, const std::wstring& payload,
                           const std::wstring& name, ReplacementWay* way) {
  TargetKeeping keeping;
  keeping.keep_installed = [journal, name] { return journal->KeepTarget(name); };
  keeping.set_aside = [journal, name] { return journal->SetTargetAside(name); };
  return ReplaceTargetFile(payload, place.Target(name), keeping, SourceUse::kCopied, way);
}

// An installed library replaced while the rename over it is refused (or
// another program really has it open, sharing deletion): the update goes
// on, and the journal still puts back or removes the earlier file.
TEST(RefusedReplacement, TargetIsSetAsideAndTheRunCompletesOrIsPutBack) {
  const struct {
    const char* label;
    PosixRename posix;
    bool refused;              // the plain rename over the target is refused
    bool held_sharing_delete;  // really held, no seam
    ReplacementWay way;
  } rows[] = {
      {"mapped image, no POSIX rename (before Windows 10 1709)", PosixRename::kMissing, true, false,
       ReplacementWay::kSetAside},
      {"mapped image, the POSIX rename refused too", PosixRename::kRefused, true, false,
       ReplacementWay::kSetAside},
      {"open sharing deletion, the POSIX rename supersedes it", PosixRename::kReplaces, true, false,
       ReplacementWay::kOverOpenTarget},
      {"nothing open", PosixRename::kMissing, false, false, ReplacementWay::kOneStep},
      {"really held, sharing reading, writing and deletion", PosixRename::kMissing, false, true,
       ReplacementWay::kSetAside},
  };
  for (const auto& row : rows) {
    for (const bool commit : {true, false}) {
      SCOPED_TRACE(std::string(row.label) + (commit ? ", committed" : ", rolled back"));
      InstallPlace place(L"rollback-refused");
      ASSERT_TRUE(avtest::WriteFileBytes(place.Target(kBasic), "old basic"));
      const std::wstring payload = place.Outer() + L"\\payload.dll";
      ASSERT_TRUE(avtest::WriteFileBytes(payload, "new basic"));
      RollbackJournal journal;
      ASSERT_EQ(journal.Open(place.Install(), {}), static_cast<DWORD>(ERROR_SUCCESS));
      const std::wstring folder = journal.FolderPath();
      ReplacementWay way = ReplacementWay::kNotReplaced;
      Holder holder(place.Target(kBasic), FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
      if (!row.held_sharing_delete) holder.Close();
      {
        std::unique_ptr<RenamesAsWindows> seams;
        if (!row.held_sharing_delete) seams = std::make_unique<RenamesAsWindows>();
        g_posix_rename = row.posix;
        g_refuse_over_existing = row.refused;
        ASSERT_EQ(ReplaceAsThePipeline(&journal, place, payload, kBasic, &way),
                  static_cast<DWORD>(ERROR_SUCCESS));
      }
      EXPECT_EQ(way, row.way);
      EXPECT_EQ(avtest::ReadFileBytes(place.Target(kBasic)), "new basic");
      EXPECT_EQ(ReadShared(folder + L"\\" + kBasic), "old basic");
      EXPECT_EQ(PathExists(folder + L"\\AvBasicLib92.dll.avold"), way == ReplacementWay::kSetAside);
      EXPECT_FALSE(PathExists(ReplacementPath(place.Target(kBasic))));
      holder.Close();
      if (commit) {
        EXPECT_EQ(journal.Commit(), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(avtest::ReadFileBytes(place.Target(kBasic)), "new basic");
      } else {
        Logged logged;
        EXPECT_EQ(journal.Rollback(logged.Log()), static_cast<DWORD>(ERROR_SUCCESS)) << logged.All();
        EXPECT_EQ(avtest::ReadFileBytes(place.Target(kBasic)), "old basic");
        EXPECT_EQ(Names(place.Target(kBasic)), 1u);
      }
      EXPECT_FALSE(PathExists(folder));
    }
  }
}

// The process ended at each step of a replacement whose rename over the
// target is refused: keeping, each rename tried, the set-aside, the move-in.
// The next start puts the earlier file back, whole.
TEST(RefusedReplacement, RunEndedAtEveryStepIsPutBackAtTheNextStart) {
  wchar_t self[MAX_PATH];
  ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  // Steps: before and after the link, the POSIX rename, the first plain
  // rename, the set-aside, the move-in; the last row is one past them.
  constexpr int kSteps = 6;
  for (int step = 1; step <= kSteps + 1; ++step) {
    SCOPED_TRACE("ended at step " + std::to_string(step));
    InstallPlace place(L"rollback-refused-ended");
    ASSERT_TRUE(avtest::WriteFileBytes(place.Target(kBasic), "old basic"));
    ASSERT_TRUE(avtest::WriteFileBytes(place.Outer() + L"\\payload.dll", "new basic"));
    ::SetEnvironmentVariableW(L"AV_TEST_END_AT_STEP", std::to_wstring(step).c_str());
    ::SetEnvironmentVariableW(L"AV_TEST_INSTALL", place.Install().c_str());
    std::wstring command = L"\"" + std::wstring(self) +
                           L"\" --gtest_also_run_disabled_tests --gtest_filter=RefusedReplacement.DISABLED_EndedChild";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                 &startup, &process));
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    ::SetEnvironmentVariableW(L"AV_TEST_END_AT_STEP", nullptr);
    // Ended by the step, or (one past the steps) completed with the new file.
    EXPECT_EQ(code, step <= kSteps ? 9u : 0u);
    Logged logged;
    EXPECT_EQ(RecoverInterruptedRun(place.Install(), logged.Log()), static_cast<DWORD>(ERROR_SUCCESS))
        << logged.All();
    EXPECT_EQ(avtest::ReadFileBytes(place.Target(kBasic)), step <= kSteps ? "old basic" : "new basic")
        << logged.All();
    EXPECT_EQ(Names(place.Target(kBasic)), 1u);
    EXPECT_FALSE(PathExists(ReplacementPath(place.Target(kBasic))));
    EXPECT_TRUE(RollbackFolders(place.Install()).empty()) << logged.All();
  }
}

// The run that RunEndedAtEveryStepIsPutBackAtTheNextStart ends: started by
// it in a process of its own, never by itself.
TEST(RefusedReplacement, DISABLED_EndedChild) {
  wchar_t value[MAX_PATH] = {};
  ASSERT_GT(::GetEnvironmentVariableW(L"AV_TEST_END_AT_STEP", value, MAX_PATH), 0u);
  g_end_at_step = _wtoi(value);
  ASSERT_GT(::GetEnvironmentVariableW(L"AV_TEST_INSTALL", value, MAX_PATH), 0u);
  const std::wstring install = value;
  const std::wstring payload = install.substr(0, install.rfind(L'\\')) + L"\\payload.dll";
  RenamesAsWindows seams;
  g_posix_rename = PosixRename::kMissing;
  g_refuse_over_existing = true;
  RollbackJournal journal;
  ASSERT_EQ(journal.Open(install, {}), static_cast<DWORD>(ERROR_SUCCESS));
  TargetKeeping keeping;
  keeping.keep_installed = [&journal] { return journal.KeepTarget(kBasic); };
  keeping.set_aside = [&journal] { return journal.SetTargetAside(kBasic); };
  ASSERT_EQ(ReplaceTargetFile(payload, install + L"\\" + kBasic, keeping),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(journal.Commit(), static_cast<DWORD>(ERROR_SUCCESS));
}

// Kept names are told by what they are: a further name that someone made
// elsewhere for an installed file stops nothing, and a kept name that is the
// target's own file counts as put back even while another program holds the
// file so that the name cannot be deleted yet; it goes later, and no start
// is refused for it.
TEST(RollbackJournal, KeptNamesAreToldByFileIdentity) {
  const struct {
    const char* label;
    bool linked_elsewhere;  // another name of the installed file outside the install folder
    bool held;              // held without delete sharing when the run is put back
    bool by_this_process;
  } rows[] = {
      {"a name elsewhere, put back by the process", true, false, true},
      {"a name elsewhere, put back at the next start", true, false, false},
      {"held, put back by the process", false, true, true},
      {"held, put back at the next start", false, true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    InstallPlace place(L"rollback-identity");
    ASSERT_TRUE(avtest::WriteFileBytes(place.Target(kBasic), "old basic"));
    ASSERT_TRUE(avtest::WriteFileBytes(place.Target(kClass), "old class"));
    const std::wstring elsewhere = place.Outer() + L"\\elsewhere.dll";
    if (row.linked_elsewhere) {
      ASSERT_TRUE(::CreateHardLinkW(elsewhere.c_str(), place.Target(kBasic).c_str(), nullptr));
    }
    RollbackJournal journal;
    ASSERT_EQ(journal.Open(place.Install(), {}), static_cast<DWORD>(ERROR_SUCCESS));
    const std::wstring folder = journal.FolderPath();
    ASSERT_EQ(journal.RecordIntents({kBasic, kClass}), static_cast<DWORD>(ERROR_SUCCESS));
    // The basic library is kept and replaced; the class library only kept
    // (the run fails before its replacement), so its kept name is the
    // target's own file.
    ASSERT_EQ(journal.KeepTarget(kBasic), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_TRUE(ReplaceByRename(place.Target(kBasic), "new basic"));
    ASSERT_EQ(journal.KeepTarget(kClass), static_cast<DWORD>(ERROR_SUCCESS));
    Holder holder(place.Target(kClass), FILE_SHARE_READ);
    if (!row.held) holder.Close();
    Logged logged;
    const DWORD error = PutBack(&journal, place.Install(), row.by_this_process, logged.Log());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS)) << logged.All();
    EXPECT_FALSE(logged.Has(L"not put back")) << logged.All();
    EXPECT_EQ(ReadShared(place.Target(kBasic)), "old basic");
    EXPECT_EQ(ReadShared(place.Target(kClass)), "old class");
    if (row.linked_elsewhere) {
      EXPECT_EQ(avtest::ReadFileBytes(elsewhere), "old basic");
    }
    // Where the system refuses to delete the kept name yet, it waits.
    EXPECT_EQ(logged.Has(L"AvClassLib92.dll in the rollback folder is still open or loaded"), row.held)
        << logged.All();
    // Nothing is put back twice: a later start only removes what was left.
    holder.Close();
    Logged later;
    EXPECT_EQ(RecoverInterruptedRun(place.Install(), later.Log()), static_cast<DWORD>(ERROR_SUCCESS))
        << later.All();
    EXPECT_FALSE(later.Has(L"put back")) << later.All();
    EXPECT_FALSE(PathExists(folder)) << logged.All() << later.All();
    EXPECT_EQ(Names(place.Target(kClass)), 1u);
    EXPECT_EQ(avtest::ReadFileBytes(place.Target(kClass)), "old class");
  }
}

// A new target that another program has mapped as an image when the run is
// put back: no rename over it is allowed, so it is renamed aside into the
// rollback folder and the earlier file moved back; the mapped file goes
// later, and no start puts anything back again.
TEST(RollbackJournal, MappedNewTargetIsSetAsideToPutTheEarlierFileBack) {
  wchar_t system[MAX_PATH];
  ASSERT_GT(::GetSystemDirectoryW(system, MAX_PATH), 0u);
  for (const bool by_this_process : {true, false}) {
    SCOPED_TRACE(by_this_process ? "Rollback by the process" : "RecoverInterruptedRun at a start");
    InstallPlace place(L"rollback-mapped");
    ASSERT_TRUE(avtest::WriteFileBytes(place.Target(kBasic), "old basic"));
    RollbackJournal journal;
    ASSERT_EQ(journal.Open(place.Install(), {}), static_cast<DWORD>(ERROR_SUCCESS));
    const std::wstring folder = journal.FolderPath();
    ASSERT_EQ(journal.KeepTarget(kBasic), static_cast<DWORD>(ERROR_SUCCESS));
    // The new library: any image will do.
    const std::wstring staged = place.Target(kBasic) + L".staged";
    ASSERT_TRUE(::CopyFileW((std::wstring(system) + L"\\version.dll").c_str(), staged.c_str(), FALSE));
    ASSERT_TRUE(::MoveFileExW(staged.c_str(), place.Target(kBasic).c_str(), MOVEFILE_REPLACE_EXISTING));
    HMODULE mapped = ::LoadLibraryExW(place.Target(kBasic).c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(mapped, nullptr);
    Logged logged;
    const DWORD error = PutBack(&journal, place.Install(), by_this_process, logged.Log());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS)) << logged.All();
    EXPECT_EQ(ReadShared(place.Target(kBasic)), "old basic") << logged.All();
    EXPECT_TRUE(logged.Has(L"AvBasicLib92.dll.avnew in the rollback folder is still open or loaded")) << logged.All();
    ::FreeLibrary(mapped);
    Logged later;
    EXPECT_EQ(RecoverInterruptedRun(place.Install(), later.Log()), static_cast<DWORD>(ERROR_SUCCESS))
        << later.All();
    EXPECT_FALSE(later.Has(L"put back")) << later.All();
    EXPECT_FALSE(PathExists(folder)) << logged.All() << later.All();
    EXPECT_EQ(avtest::ReadFileBytes(place.Target(kBasic)), "old basic");
  }
}

}  // namespace

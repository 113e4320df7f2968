#include "process/files_in_use.h"

#include <gtest/gtest.h>
#include <psapi.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/scoped_handle.h"
#include "tests/support/test_paths.h"

namespace {

const std::wstring kSampleProgram = avtest::HostPath(AV_SAMPLE_PAYLOAD_DIR) + L"\\Arventium.exe";
const wchar_t kSubPath[] = L"QUORBAND\\ARVENTIUM\\9.2";
const wchar_t kQuestion[] = L"In use:\n\n%s";

// A few rows of the install file table: a program, a library, a document
// and the system library that shares a name with the engine's copy.
TargetFileMap Targets() {
  return {{L"Arventium.exe", kSubPath},
          {L"AvBasicLib92.dll", kSubPath},
          {L"OpenSource License.txt", kSubPath},
          {L"gdiplus.dll", kSubPath}};
}


// A copy of the sample engine program, started with "/stay" from
// <scratch folder>\<sub folder>\<file name>. Ended when the object ends.
class RunningCopy {
 public:
  RunningCopy(const std::wstring& root, const std::wstring& sub_folder, const std::wstring& file_name) {
    const std::wstring folder = root + L"\\" + sub_folder;
    path_ = folder + L"\\" + file_name;
    if (!CreateDirectoryTree(folder) || !::CopyFileW(kSampleProgram.c_str(), path_.c_str(), FALSE)) {
      ADD_FAILURE() << "cannot copy the sample program to " << testing::PrintToString(path_);
      return;
    }
    std::wstring command_line = L"\"" + path_ + L"\" /stay";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!::CreateProcessW(path_.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &info)) {
      ADD_FAILURE() << "cannot start " << testing::PrintToString(path_) << ": " << ::GetLastError();
      return;
    }
    ::CloseHandle(info.hThread);
    process_.Reset(info.hProcess);
    id_ = info.dwProcessId;
    WaitUntilLoaded();
  }
  ~RunningCopy() {
    if (IsRunning()) {
      ::TerminateProcess(process_.Get(), 1);
      ::WaitForSingleObject(process_.Get(), 5000);
    }
  }
  DWORD Id() const { return id_; }
  bool IsRunning() const { return process_ && ::WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT; }
  DWORD ExitCode() const {
    DWORD code = STILL_ACTIVE;
    ::GetExitCodeProcess(process_.Get(), &code);
    return code;
  }

 private:
  // A new process can be scanned only once its loader has mapped its
  // libraries; the program has no message loop, so WaitForInputIdle would not
  // tell. Its image mappings are read from the system's records rather than
  // from a module snapshot, which reads the process's memory and cannot where
  // 32-bit Wine runs through qemu.
  void WaitUntilLoaded() {
    for (int attempt = 0; attempt < 3000; ++attempt) {
      if (MapsImageNamed(L"\\msvcrt.dll")) return;  // the sample program's last import
      ::Sleep(20);
    }
    ADD_FAILURE() << "the libraries of " << testing::PrintToString(path_) << " never showed";
  }
  bool MapsImageNamed(const std::wstring& ending) const {
    MEMORY_BASIC_INFORMATION region = {};
    const char* address = nullptr;
    while (::VirtualQueryEx(process_.Get(), address, &region, sizeof(region)) == sizeof(region)) {
      wchar_t name[1024];
      const DWORD length = region.Type == MEM_IMAGE && region.BaseAddress == region.AllocationBase
                               ? ::GetMappedFileNameW(process_.Get(), region.BaseAddress, name, 1024)
                               : 0;
      if (length >= ending.size() && ::lstrcmpiW(name + length - ending.size(), ending.c_str()) == 0) return true;
      const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
      if (next <= address) break;
      address = next;
    }
    return false;
  }

  std::wstring path_;
  av::ScopedHandle process_;
  DWORD id_ = 0;
};

class FilesInUseTest : public testing::Test {
 protected:
  void TearDown() override {
    copies_.clear();
    avtest::RemoveTree(scratch_.Path() + L"\\tree");
  }
  RunningCopy& Start(const std::wstring& sub_folder, const std::wstring& file_name = L"Arventium.exe") {
    copies_.push_back(std::make_unique<RunningCopy>(scratch_.Path() + L"\\tree", sub_folder, file_name));
    return *copies_.back();
  }
  // The scan's result restricted to the processes this test started, so
  // that unrelated programs of the prefix do not disturb it.
  InUseProcessMap FoundAmongOurs() {
    InUseProcessMap found;
    FindProcessesUsingTargets(Targets(), &found);
    InUseProcessMap ours;
    for (const auto& copy : copies_) {
      const auto it = found.find(copy->Id());
      if (it != found.end()) ours.insert(*it);
    }
    return ours;
  }

  avtest::ScratchFolder scratch_{L"files-in-use"};
  std::vector<std::unique_ptr<RunningCopy>> copies_;
};

TEST_F(FilesInUseTest, FindsAProgramLoadedFromAFolderWithTheSubPath) {
  struct Case {
    const wchar_t* sub_folder;
    const wchar_t* file_name;
    bool found;
  };
  const Case cases[] = {
      {L"Program Files\\QUORBAND\\ARVENTIUM\\9.2", L"Arventium.exe", true},
      {L"program files\\quorband\\arventium\\9.2", L"arventium.exe", true},
      {L"other drive\\QUORBAND\\ARVENTIUM\\9.2\\bin", L"Arventium.exe", true},
      {L"Program Files\\QUORBAND\\ARVENTIUM\\9.1", L"Arventium.exe", false},
      {L"Program Files\\ARVENTIUM", L"Arventium.exe", false},
      // The folder is right but the file is not a target.
      {L"Program Files\\QUORBAND\\ARVENTIUM\\9.2", L"Renamed.exe", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "folder " << testing::PrintToString(std::wstring(c.sub_folder))
                                    << ", file " << testing::PrintToString(std::wstring(c.file_name)));
    RunningCopy& copy = Start(c.sub_folder, c.file_name);
    const InUseProcessMap found = FoundAmongOurs();
    if (c.found) {
      ASSERT_EQ(1u, found.size());
      EXPECT_EQ(copy.Id(), found.begin()->first);
      EXPECT_EQ(c.file_name, found.begin()->second);
    } else {
      EXPECT_TRUE(found.empty());
    }
    copies_.clear();
  }
}

// This test's own process loads a copy of an engine library: the scan must
// see libraries, not only programs, and see them in a process of either
// architecture that the test is built for.
TEST_F(FilesInUseTest, FindsALibraryLoadedFromAFolderWithTheSubPath) {
  struct Case {
    const wchar_t* sub_folder;
    bool found;
  };
  const Case cases[] = {
      {L"lib\\QUORBAND\\ARVENTIUM\\9.2", true},
      {L"lower\\quorband\\arventium\\9.2", true},
      {L"lib\\QUORBAND\\ARVENTIUM\\9.1", false},
  };
  const std::wstring library = avtest::HostPath(AV_SAMPLE_PAYLOAD_DIR) + L"\\AvBasicLib92.dll";
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "folder " << testing::PrintToString(std::wstring(c.sub_folder)));
    const std::wstring folder = scratch_.Path() + L"\\tree\\" + c.sub_folder;
    const std::wstring copy = folder + L"\\AvBasicLib92.dll";
    ASSERT_TRUE(CreateDirectoryTree(folder));
    ASSERT_TRUE(::CopyFileW(library.c_str(), copy.c_str(), FALSE)) << ::GetLastError();
    const av::ScopedLibrary loaded(::LoadLibraryW(copy.c_str()));
    ASSERT_TRUE(loaded) << ::GetLastError();
    InUseProcessMap found;
    FindProcessesUsingTargets(Targets(), &found);
    EXPECT_EQ(c.found, found.count(::GetCurrentProcessId()) == 1);
  }
}

TEST_F(FilesInUseTest, AsksOnceWithOneLinePerHolderLowerIdFirst) {
  const DWORD a = Start(L"one\\QUORBAND\\ARVENTIUM\\9.2").Id();
  const DWORD b = Start(L"two\\QUORBAND\\ARVENTIUM\\9.2").Id();
  const DWORD low = a < b ? a : b, high = a < b ? b : a;
  const std::wstring expected_list = L"\t* Arventium.exe ( PID: " + std::to_wstring(low) +
                                     L" )\n\t* Arventium.exe ( PID: " + std::to_wstring(high) + L" )\n";
  EXPECT_EQ(expected_list, FormatInUseProcessList(FoundAmongOurs()));

  std::vector<std::wstring> questions;
  CloseProcessesUsingTargets(Targets(), kQuestion, [&](const std::wstring& message) {
    questions.push_back(message);
    return IDNO;
  });
  ASSERT_EQ(1u, questions.size());
  // Other holders in the prefix would add lines; ours must be there in order.
  EXPECT_EQ(0u, questions[0].find(L"In use:\n\n")) << testing::PrintToString(questions[0]);
  EXPECT_NE(std::wstring::npos, questions[0].find(expected_list)) << testing::PrintToString(questions[0]);
  EXPECT_EQ(L'\n', questions[0].back());
}

TEST_F(FilesInUseTest, TheAnswerDecidesWhetherHoldersAreEnded) {
  RunningCopy& declined = Start(L"QUORBAND\\ARVENTIUM\\9.2");
  EXPECT_EQ(0, CloseProcessesUsingTargets(Targets(), kQuestion, [](const std::wstring&) { return IDNO; }));
  EXPECT_TRUE(declined.IsRunning()) << "No must end nothing";

  int asked = 0;
  EXPECT_EQ(1, CloseProcessesUsingTargets(Targets(), kQuestion, [&](const std::wstring&) {
              ++asked;
              return IDYES;
            }));
  EXPECT_EQ(1, asked);
  // Gone already when the call returns, not merely told to end.
  EXPECT_FALSE(declined.IsRunning());
  EXPECT_EQ(0u, declined.ExitCode());
}

TEST_F(FilesInUseTest, EndsAHolderThatStartedAfterTheQuestion) {
  Start(L"first\\QUORBAND\\ARVENTIUM\\9.2");
  RunningCopy* late = nullptr;
  EXPECT_EQ(1, CloseProcessesUsingTargets(Targets(), kQuestion, [&](const std::wstring& message) {
              late = &Start(L"late\\QUORBAND\\ARVENTIUM\\9.2");
              EXPECT_EQ(std::wstring::npos, message.find(std::to_wstring(late->Id()) + L" )"));
              return IDYES;
            }));
  ASSERT_NE(nullptr, late);
  EXPECT_FALSE(late->IsRunning());
  EXPECT_FALSE(copies_.front()->IsRunning());
}

TEST_F(FilesInUseTest, NoHolderMeansNoQuestion) {
  RunningCopy& elsewhere = Start(L"not the install folder");
  bool asked = false;
  EXPECT_EQ(1, CloseProcessesUsingTargets(Targets(), kQuestion, [&](const std::wstring&) {
              asked = true;
              return IDNO;
            }));
  EXPECT_FALSE(asked);
  EXPECT_TRUE(elsewhere.IsRunning());
}

TEST(FormatInUseQuestionTest, PutsTheListAtPercentS) {
  struct Case {
    const wchar_t* format;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {L"Close these:\n\n%s", L"Close these:\n\n\t* a ( PID: 1 )\n"},
      {L"%s", L"\t* a ( PID: 1 )\n"},
      {L"100%% sure? %s", L"100% sure? \t* a ( PID: 1 )\n"},
      {L"no list", L"no list"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, FormatInUseQuestion(c.format, L"\t* a ( PID: 1 )\n"))
        << "format " << testing::PrintToString(std::wstring(c.format));
  }
}

}  // namespace

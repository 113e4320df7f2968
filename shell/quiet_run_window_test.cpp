#include "shell/quiet_run_window.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "engine/install_session.h"
#include "framework/worker_thread.h"
#include "platform/file_system.h"
#include "platform/install_log.h"
#include "shell/exit_codes.h"
#include "shell/run_options.h"
#include "shell/run_person.h"

namespace {

HANDLE WINAPI RefuseThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD, LPDWORD) {
  ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

// Threads cannot be made while it lives.
class NoThreads {
 public:
  NoThreads() : saved_(GetWorkerThreadSystem()) { GetWorkerThreadSystem().createThread = RefuseThread; }
  ~NoThreads() { GetWorkerThreadSystem() = saved_; }
  NoThreads(const NoThreads&) = delete;
  NoThreads& operator=(const NoThreads&) = delete;

 private:
  WorkerThreadSystem saved_;
};

std::string ReadFileBytes(const std::wstring& path) {
  std::ifstream file(path.c_str(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A quiet run has nobody to close its hidden window: a worker that cannot be
// started ends the run as a failure, with its exit code and its log line,
// instead of leaving the window waiting for a run's end that never comes.
TEST(QuietRunWindow, QuietRunEndsWhenItsWorkerCannotStart) {
  const std::wstring log_path = GetTempFolder() + L"installer_dialog_test.log";
  ::DeleteFileW(log_path.c_str());
  InstallEndState end = InstallEndState::kCompleted;
  {
    InstallLog log;
    ASSERT_EQ(log.Open(log_path), static_cast<DWORD>(ERROR_SUCCESS));
    const NoThreads no_threads;
    InstallSessionSettings settings;
    settings.hPayloadModule = ::GetModuleHandleW(nullptr);
    settings.log = [&log](const std::wstring& text) { log.Write(text); };
    QuietPerson person;
    InstallSession session(settings, &person);
    QuietRunWindow window(session, person, &log);
    EXPECT_EQ(window.Run(ReadRunOptions(L"installer.exe /QUIET")), static_cast<DWORD>(ERROR_SUCCESS));
    end = session.EndState();
  }
  EXPECT_EQ(ExitCodeFor(end), 1603);
  EXPECT_NE(ReadFileBytes(log_path).find("failed: the install worker could not be started, * 8: "),
            std::string::npos)
      << ReadFileBytes(log_path);
  ::DeleteFileW(log_path.c_str());
}

}  // namespace

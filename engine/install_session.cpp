#include "engine/install_session.h"

#include <objbase.h>

#include <iterator>
#include <utility>

#include "engine/install_file_table.h"
#include "engine/install_person.h"
#include "engine/install_run_control.h"
#include "engine/install_thread.h"
#include "engine/interrupted_run_recovery.h"
#include "platform/error_text.h"
#include "platform/file_system.h"
#include "platform/private_folder.h"
#include "platform/thread_run.h"
#include "process/files_in_use.h"

namespace {

// The log line of a run that ended without completing.
std::wstring FailureLogLine(const InstallFailure& failure, const std::wstring& detail) {
  switch (failure.reason) {
    case FailureReason::kProcessesKept:
      return L"stopped: the processes that hold engine files were left running";
    case FailureReason::kCancelled:
      return L"stopped: cancelled";
    case FailureReason::kSessionEnding:
      return L"stopped: the Windows session is ending";
    case FailureReason::kRuntimeMissing:
      return L"stopped: " + failure.strFile + L": the runtime is still missing after the package ran";
    case FailureReason::kWorkerNotStarted:
      return L"failed: the install worker could not be started, " + detail;
    default:
      return L"failed: " + detail;
  }
}

}  // namespace

InstallSession::InstallSession(InstallSessionSettings settings, InstallPerson* person)
    : settings_(std::move(settings)), person_(person) {}

InstallSession::~InstallSession() = default;

void InstallSession::Log(const std::wstring& text) const {
  if (settings_.log) settings_.log(text);
}

DWORD InstallSession::RecoverInterruptedRun(const std::wstring& program_files, std::wstring* not_restored) {
  program_files_ = program_files;
  const DWORD error = ::RecoverInterruptedRun(GetInstallDirectory(program_files_),
                                              [this](const std::wstring& text) { Log(text); }, not_restored);
  if (error != ERROR_SUCCESS) end_state_ = InstallEndState::kFailed;
  return error;
}

bool InstallSession::StartRun() {
  // From the first run on, a process that ends before a run does is cancelled.
  if (end_state_ == InstallEndState::kNotStarted) end_state_ = InstallEndState::kCancelled;
  auto* worker = AfxBeginThread<CAVEngineInstallThread>(THREAD_PRIORITY_NORMAL, CREATE_SUSPENDED);
  if (worker == nullptr) {
    // A run that failed before its first step ends as any failure.
    DWORD error = ::GetLastError();
    if (error == ERROR_SUCCESS) error = ERROR_NOT_ENOUGH_MEMORY;
    TakeFailure(InstallFailure::Because(FailureReason::kWorkerNotStarted, error));
    return false;
  }
  // An earlier worker has reported its end; its clean-up is finished first.
  WaitForWorkerEnd(WORKER_END_WAIT_MS);
  worker_thread_ = worker->DuplicateThreadHandle();
  InstallRequest request = MakeRequest();
  run_control_ = request.pRunControl;
  worker->SetRequest(std::move(request));
  worker->ResumeThread();
  // From here on the worker may end and delete itself at any time.
  return true;
}

InstallRequest InstallSession::MakeRequest() {
  InstallRequest request;
  request.postProgress = [person = person_](RunProgress progress) { person->PostProgress(progress); };
  request.finished = [this](const InstallFailure& failure) { TakeFailure(failure); };
  request.closeProcessesUsingTargets = [this] { return CloseProcessesUsingTargets(); };
  InstallPipelineContext& pipeline = request.pipeline;
  pipeline.strProgramFiles = program_files_;
  pipeline.hPayloadModule = settings_.hPayloadModule;
  pipeline.showFileProgress = [person = person_](int i) { person->ShowFileProgress(i); };
  pipeline.uninstallTexts = settings_.uninstallTexts;
  // Someone watching follows the progress; otherwise no pacing.
  pipeline.dwRowPauseMs = person_->Watches() ? 100 : 0;
  pipeline.log = settings_.log;
  pipeline.pJournal = &journal_;
  return request;
}

int InstallSession::CloseProcessesUsingTargets() {
  TargetFileMap targets;
  for (const InstallFileEntry& row : GetInstallFileTable()) targets[row.pszFileName] = row.pszSubPath;
  return ::CloseProcessesUsingTargets(targets, settings_.strFilesInUseQuestion, [this](const std::wstring& question) {
    Log(L"files in use: " + question);
    // Nobody to ask: no process is ended unasked.
    const int answer = person_->Answers() ? person_->AskYesNo(question) : IDNO;
    Log(answer == IDNO ? L"files in use: the processes are left running" : L"files in use: ending the processes");
    return answer;
  });
}

void InstallSession::TakeFailure(const InstallFailure& failure) {
  failure_ = failure;
  failure_taken_.store(true, std::memory_order_release);
}

void InstallSession::Cancel() {
  // The flag is shared with the worker, so this is safe even if the worker
  // has just ended.
  if (run_control_) run_control_->m_bCancel = 1;
}

const RunEnd& InstallSession::EndRun() {
  if (failure_taken_.exchange(false, std::memory_order_acquire)) {
    // A runtime installed by an earlier run of this process still needs the
    // restart when a later run completes.
    if (run_control_ && run_control_->m_bRestartRequired) restart_required_ = true;
    run_control_.reset();
    end_state_ = RunEndState(failure_, person_->Answers());
    if (end_state_ == InstallEndState::kCompleted && restart_required_) {
      end_state_ = InstallEndState::kCompletedRestartRequired;
    }
    failure_detail_ = FormatFailureDetail(failure_);
    if (failure_.Failed()) Log(FailureLogLine(failure_, failure_detail_));
    last_reason_ = failure_.reason;
  }
  return FindRunEnd(last_reason_);
}

void InstallSession::FinishRuns() {
  if (person_->Watches()) ::Sleep(RUN_END_PAUSE_MS);
  if (last_reason_ == FailureReason::kNone) RefreshShortcutsOnOwnThread();
}

void InstallSession::RefreshShortcutsOnOwnThread() {
  const auto refresh = [this] {
    // The thread joins COM by itself; the shell links live in its apartment.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // The links are saved in a private folder of their own (the payloads' is
    // gone with the worker), made only when the refresh needs it, and moved
    // from there into the user's folders.
    PayloadFolder saved_links;
    const auto make_folder = [&saved_links](std::wstring* path) {
      const DWORD error = saved_links.Create(GetTempFolder());
      if (error == ERROR_SUCCESS) *path = saved_links.Path();
      return error;
    };
    RefreshShortcuts(program_files_, settings_.shortcuts, make_folder, settings_.log);
    if (SUCCEEDED(com)) ::CoUninitialize();
  };
  // The refresh runs on a thread started for it, and this thread waits for
  // it without handling messages: the shell's work behind the links (and
  // its COM apartment) stays off the window's thread, which is ending the
  // run, and on Windows the extra thread costs only its start.
  if (av::RunOnNewThread(refresh) != ERROR_SUCCESS) refresh();
}

void InstallSession::WaitForWorkerEnd(DWORD ms) {
  if (worker_thread_) ::WaitForSingleObject(worker_thread_.Get(), ms);
  worker_thread_.Reset();
}

InstallEndState InstallSession::End() {
  // The last worker has reported its end, or ends now; its clean-up is
  // finished first.
  WaitForWorkerEnd(WORKER_END_WAIT_MS);
  // A run whose final status never reached a window still ends the same way.
  EndRun();
  if (!journal_.IsOpen() || IsCompleted(end_state_)) return end_state_;
  person_->ShowRollingBack();
  std::wstring not_restored;
  const DWORD error = PutBackRuns(&not_restored);
  if (error != ERROR_SUCCESS) {
    // The journal stays; the next start tries again. The person learns it
    // before the process ends.
    end_state_ = InstallEndState::kFailed;
    person_->ShowRollbackNotFinished(error, not_restored);
    return end_state_;
  }
  person_->ShowRolledBack();
  return end_state_;
}

DWORD InstallSession::PutBackRuns(std::wstring* not_restored) {
  Log(L"putting back what this run changed");
  DWORD error = ERROR_SUCCESS;
  const auto roll_back = [this, &error, not_restored] {
    error = journal_.Rollback([this](const std::wstring& text) { Log(text); }, not_restored);
  };
  // On a thread started for it, as the shortcut refresh (see there): the
  // journal's file and registry work stays off the window's thread, which
  // waits for it without handling messages.
  if (av::RunOnNewThread(roll_back) != ERROR_SUCCESS) roll_back();
  if (error != ERROR_SUCCESS) {
    Log(L"failed: not everything could be put back, " + FormatErrorDetail(error, *not_restored) +
        L"; the next start finishes putting it back");
  } else {
    Log(L"the earlier installation is back");
  }
  return error;
}

bool InstallSession::HoldsUnfinishedRun() const {
  if (run_control_ != nullptr) return true;
  // Once a run's end is taken its worker no longer touches the journal.
  return journal_.IsOpen() && !IsCompleted(end_state_);
}

namespace {

// Waits for `thread` to end, at most `ms`, handling meanwhile the messages
// that other threads send to this thread's windows (a worker showing its
// progress waits for them), but no posted ones. True when it ended.
bool WaitHandlingSentMessages(HANDLE thread, DWORD ms) {
  const DWORD start = ::GetTickCount();
  for (;;) {
    const DWORD waited = ::GetTickCount() - start;
    const DWORD left = waited >= ms ? 0 : ms - waited;
    const DWORD result = ::MsgWaitForMultipleObjects(1, &thread, FALSE, left, QS_SENDMESSAGE);
    if (result == WAIT_OBJECT_0) return true;
    if (result != WAIT_OBJECT_0 + 1) return false;
    MSG message;
    ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

}  // namespace

InstallEndState InstallSession::EndAtSessionEnd() {
  Log(run_control_ ? L"the Windows session is ending: the run stops before its next file"
                   : L"the Windows session is ending");
  if (run_control_) {
    run_control_->m_bSessionEnding = true;
    run_control_->m_bCancel = 1;
  }
  if (!worker_thread_ || WaitHandlingSentMessages(worker_thread_.Get(), SESSION_END_WORKER_WAIT_MS)) {
    worker_thread_.Reset();
    EndRun();
  }
  if (run_control_ != nullptr) {
    // The worker still runs: whatever it changed is in the journal, which
    // the next start reads as after a kill.
    Log(L"failed: the run did not stop in time for the session's end; the next start finishes or puts back "
        L"what it left");
    end_state_ = InstallEndState::kSessionEnded;
    return end_state_;
  }
  if (journal_.IsOpen() && !IsCompleted(end_state_)) {
    person_->ShowRollingBack();
    std::wstring not_restored;
    PutBackRuns(&not_restored);
  } else if (IsCompleted(end_state_)) {
    Log(L"every file was in place: the product's records were completed before the end");
  }
  // Ended by the session, not by itself, whatever the worker reached.
  end_state_ = InstallEndState::kSessionEnded;
  return end_state_;
}

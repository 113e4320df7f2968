#include "shell/run_person.h"

#include "engine/install_session.h"
#include "framework/ui_text.h"
#include "platform/error_text.h"
#include "resources/resource.h"
#include "shell/installer_dialog.h"

std::wstring RollbackFailureText(DWORD error, const std::wstring& file) {
  return LoadResString(IDS_FAILED) + L"\n" + FormatErrorDetail(error, file) + L"\n\n" +
         LoadResString(IDS_ROLLBACK_NEXT_START);
}

HWND WindowPerson::Owner() const { return dialog_ != nullptr ? dialog_->GetSafeHwnd() : nullptr; }

bool WindowPerson::HasWindow() const { return Owner() != nullptr; }

int WindowPerson::AskYesNo(const std::wstring& question) {
  return AfxMessageBox(question, MB_YESNO | MB_ICONINFORMATION, Owner());
}

void WindowPerson::PostProgress(RunProgress progress) {
  ::PostMessageW(Owner(), WM_INSTALL_PROGRESS, static_cast<WPARAM>(progress), 0);
}

void WindowPerson::ShowFileProgress(int row) {
  if (dialog_ != nullptr) dialog_->ShowFileProgress(row);
}

void WindowPerson::ShowRollingBack() {
  if (HasWindow()) dialog_->ShowRollingBack();
}

void WindowPerson::ShowRolledBack() {
  if (HasWindow()) ::Sleep(RUN_END_PAUSE_MS);
}

void WindowPerson::ShowRollbackNotFinished(DWORD error, const std::wstring& file) {
  AfxMessageBox(RollbackFailureText(error, file), MB_OK | MB_ICONERROR, Owner());
}

void UnattendedPerson::ShowRollbackNotFinished(DWORD error, const std::wstring& file) {
  if (!HasWindow()) return;
  // Shown for a moment, asking nothing, as any failure of a passive run.
  dialog_->ShowText(RollbackFailureText(error, file));
  ::Sleep(PASSIVE_FAILURE_SHOWN_MS);
}

void QuietPerson::PostProgress(RunProgress progress) {
  ::PostMessageW(window_, WM_INSTALL_PROGRESS, static_cast<WPARAM>(progress), 0);
}

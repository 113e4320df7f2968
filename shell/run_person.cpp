#include "shell/run_person.h"

#include "engine/install_session.h"
#include "engine/install_status.h"
#include "framework/ui_text.h"
#include "platform/error_text.h"
#include "resources/resource.h"
#include "shell/installer_dialog.h"

std::wstring RollbackFailureText(DWORD error, const std::wstring& file) {
  return LoadResString(IDS_FAILED) + L"\n" + FormatErrorDetail(error, file) + L"\n\n" +
         LoadResString(IDS_ROLLBACK_NEXT_START);
}

bool WindowPerson::HasWindow() const { return dialog_->GetSafeHwnd() != nullptr; }

int WindowPerson::AskYesNo(const std::wstring& question) {
  return AfxMessageBox(question, MB_YESNO | MB_ICONINFORMATION, dialog_->GetSafeHwnd());
}

void WindowPerson::PostStatus(int status) {
  ::PostMessageW(dialog_->GetSafeHwnd(), WM_INSTALL_STATUS, static_cast<WPARAM>(status), 0);
}

void WindowPerson::ShowFileProgress(int row) { dialog_->ShowFileProgress(row); }

void WindowPerson::ShowRollingBack() {
  if (HasWindow()) dialog_->ShowRollingBack();
}

void WindowPerson::ShowRolledBack() {
  if (HasWindow() && Watches()) ::Sleep(RUN_END_PAUSE_MS);
}

void WindowPerson::ShowRollbackNotFinished(DWORD error, const std::wstring& file) {
  AfxMessageBox(RollbackFailureText(error, file), MB_OK | MB_ICONERROR, dialog_->GetSafeHwnd());
}

void UnattendedPerson::ShowRollbackNotFinished(DWORD error, const std::wstring& file) {
  if (!watched_ || !HasWindow()) return;
  // Shown for a moment, asking nothing, as any failure of a passive run.
  dialog_->ShowText(RollbackFailureText(error, file));
  ::Sleep(PASSIVE_FAILURE_SHOWN_MS);
}

std::unique_ptr<InstallPerson> MakeRunPerson(const RunOptions& options, CRORadazuDeruvirodDlg* dialog) {
  if (!options.AsksNothing()) return std::make_unique<WindowPerson>(dialog);
  return std::make_unique<UnattendedPerson>(dialog, options.bPassive);
}

#include "setupinfo/shortcut_user_judgement.h"

#include "platform/error_text.h"

bool JudgeAsUser(ShortcutUser* user, ShortcutFolders* user_folders, const ShortcutEntry& entry,
                 const ShortcutFolder** folder, std::wstring* reason) {
  if (user->CanImpersonate()) {
    const ShortcutUser::Scope as_user(user);
    if (as_user.Error() != ERROR_SUCCESS) {
      *reason = L"the user's token cannot be used, " + FormatErrorDetail(as_user.Error());
      return false;
    }
    const ShortcutFolder* own = user_folders->Find(entry, reason);
    if (own == nullptr) return false;
    if (own->kind != ShortcutPlaceKind::kUser) {
      *reason = L"the folder was exchanged meanwhile";
      return false;
    }
    *folder = own;
    return true;
  }
  const DWORD error = user->CheckMayAddFile((*folder)->handle.Get());
  if (error != ERROR_SUCCESS) {
    *reason = L"the user may not create files there, " + FormatErrorDetail(error);
    return false;
  }
  return true;
}

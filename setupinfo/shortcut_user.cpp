#include "setupinfo/shortcut_user.h"

#include <string>
#include <vector>

#include "platform/held_folder.h"

ShortcutUserSystem& GetShortcutUserSystem() {
  static ShortcutUserSystem system;
  return system;
}

ShortcutUser::ShortcutUser() {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return;
  const av::ScopedHandle process_token(raw);
  const auto query = GetShortcutUserSystem().getTokenInformation;
  // Only an elevated token's linked token is the user's unelevated one.
  TOKEN_ELEVATION_TYPE elevation = TokenElevationTypeDefault;
  DWORD size = 0;
  if (!query(process_token.Get(), TokenElevationType, &elevation, sizeof(elevation), &size) ||
      elevation != TokenElevationTypeFull) {
    return;
  }
  TOKEN_LINKED_TOKEN linked = {};
  if (!query(process_token.Get(), TokenLinkedToken, &linked, sizeof(linked), &size) ||
      linked.LinkedToken == nullptr) {
    return;
  }
  token_.Reset(linked.LinkedToken);
  TOKEN_TYPE type = TokenPrimary;
  SECURITY_IMPERSONATION_LEVEL level = SecurityAnonymous;
  if (::GetTokenInformation(token_.Get(), TokenType, &type, sizeof(type), &size)) {
    can_impersonate_ = type == TokenPrimary ||
                       (::GetTokenInformation(token_.Get(), TokenImpersonationLevel, &level, sizeof(level),
                                              &size) &&
                        level >= SecurityImpersonation);
  }
}

DWORD ShortcutUser::CheckMayAddFile(HANDLE folder) const {
  if (!token_) return ERROR_SUCCESS;
  std::vector<BYTE> descriptor;
  const DWORD error = av::ReadSecurity(
      folder, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &descriptor);
  if (error != ERROR_SUCCESS) return error;
  DWORD size = 0;
  // AccessCheck takes an impersonation token; a primary one is copied so.
  av::ScopedHandle check_token;
  HANDLE raw = nullptr;
  TOKEN_TYPE type = TokenPrimary;
  if (::GetTokenInformation(token_.Get(), TokenType, &type, sizeof(type), &size) && type == TokenPrimary) {
    if (!::DuplicateToken(token_.Get(), SecurityIdentification, &raw)) return ::GetLastError();
    check_token.Reset(raw);
  }
  GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  PRIVILEGE_SET privileges = {};
  DWORD privileges_size = sizeof(privileges);
  DWORD granted = 0;
  BOOL allowed = FALSE;
  if (!::AccessCheck(descriptor.data(), check_token ? check_token.Get() : token_.Get(), FILE_ADD_FILE, &mapping,
                     &privileges, &privileges_size, &granted, &allowed)) {
    return ::GetLastError();
  }
  return allowed ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

ShortcutUser::Scope::Scope(const ShortcutUser* user) {
  if (user == nullptr || !user->token_ || !user->can_impersonate_) return;
  if (::ImpersonateLoggedOnUser(user->token_.Get())) {
    impersonating_ = true;
  } else {
    error_ = ::GetLastError();
  }
}

ShortcutUser::Scope::~Scope() {
  if (impersonating_) ::RevertToSelf();
}

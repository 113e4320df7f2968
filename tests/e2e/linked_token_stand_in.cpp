// Linked into the test variant e2e_linked_token_installer: the process token
// answers as an elevated one, linked to a stand-in for the user's unelevated
// token as Vista and 7 hand it to an elevated program without the TCB
// privilege: the same user with the Administrators group for denying only,
// at identification level. Wine links no token of its own.
#include <windows.h>

#include "platform/scoped_handle.h"
#include "setupinfo/shortcut_user.h"

namespace {

// A new handle to the stand-in token, or null.
HANDLE NewStandInToken() {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ALL_ACCESS, &raw)) return nullptr;
  const av::ScopedHandle process_token(raw);
  BYTE admins[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof(admins);
  if (!::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &size)) return nullptr;
  SID_AND_ATTRIBUTES deny_only[] = {{admins, 0}};
  if (!::CreateRestrictedToken(process_token.Get(), 0, 1, deny_only, 0, nullptr, 0, nullptr, &raw)) {
    return nullptr;
  }
  const av::ScopedHandle restricted(raw);
  if (!::DuplicateTokenEx(restricted.Get(), TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_IMPERSONATE, nullptr,
                          SecurityIdentification, TokenImpersonation, &raw)) {
    return nullptr;
  }
  return raw;
}

BOOL WINAPI StandInTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS type, LPVOID data, DWORD size,
                                    PDWORD returned) {
  if (type == TokenElevationType && size >= sizeof(TOKEN_ELEVATION_TYPE)) {
    *static_cast<TOKEN_ELEVATION_TYPE*>(data) = TokenElevationTypeFull;
    *returned = sizeof(TOKEN_ELEVATION_TYPE);
    return TRUE;
  }
  if (type == TokenLinkedToken && size >= sizeof(TOKEN_LINKED_TOKEN)) {
    const HANDLE linked = NewStandInToken();
    if (linked == nullptr) return FALSE;
    static_cast<TOKEN_LINKED_TOKEN*>(data)->LinkedToken = linked;
    *returned = sizeof(TOKEN_LINKED_TOKEN);
    return TRUE;
  }
  return ::GetTokenInformation(token, type, data, size, returned);
}

// Only the query is replaced before the entry point runs, which loads no
// library; the token is made when the shortcut refresh asks for it.
[[maybe_unused]] const bool kStandInUsed = [] {
  GetShortcutUserSystem().getTokenInformation = StandInTokenInformation;
  return true;
}();

}  // namespace

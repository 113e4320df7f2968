// The unelevated user behind an elevated installer. Where the system links
// the elevated token to the user's unelevated one (Vista and later),
// shortcuts in the user's own places are judged against that token, so that
// nothing lands where the user could not write; the all-users places are
// administrators' and are not judged so.
#pragma once

#include <windows.h>

#include <string>

#include "platform/scoped_handle.h"

// The token query, replaceable in tests (the unit tests, and the installer
// variant that tests/e2e/linked_token_stand_in.cpp makes), which stand in
// for the elevated token linked to a user's unelevated one that Windows
// gives an administrator under User Account Control.
struct ShortcutUserSystem {
  BOOL(WINAPI* getTokenInformation)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD,
                                    PDWORD) = ::GetTokenInformation;
};
ShortcutUserSystem& GetShortcutUserSystem();

class ShortcutUser {
 public:
  // Looks up the linked token of the process token when that is an elevated
  // one (TokenElevationTypeFull); none on systems without linked tokens and
  // for a token that is not elevated.
  ShortcutUser();
  ShortcutUser(const ShortcutUser&) = delete;
  ShortcutUser& operator=(const ShortcutUser&) = delete;

  // True when the linked token allows impersonation; the system hands a
  // caller without the TCB privilege an identification token instead.
  bool CanImpersonate() const { return can_impersonate_; }

  // Whether the user may create a file in the open `folder` (held with
  // READ_CONTROL): the system's access check of its access list, read
  // through the handle, against the linked token. ERROR_SUCCESS without a
  // linked token.
  DWORD CheckMayAddFile(HANDLE folder) const;

  // While alive, the thread acts with `user`'s linked token when it can
  // impersonate it; otherwise, and for no user (null: the installer's own
  // rights), nothing changes. Error() is the system's error when the
  // impersonation failed (then the thread acts as before).
  class Scope {
   public:
    explicit Scope(const ShortcutUser* user);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    DWORD Error() const { return error_; }

   private:
    bool impersonating_ = false;
    DWORD error_ = ERROR_SUCCESS;
  };

 private:
  av::ScopedHandle token_;
  bool can_impersonate_ = false;
};

// A named mutex with a timed lock.
#pragma once

#include <windows.h>

#include "platform/scoped_handle.h"

// The call that creates or opens a named mutex, replaceable in tests, so
// that they can see the refusal Windows gives when a process of another
// user or session made the mutex without granting this one full access (an
// installer run as SYSTEM, say, whose objects give Administrators only read
// and wait access).
struct NamedMutexSystem {
  HANDLE(WINAPI* createMutex)(LPSECURITY_ATTRIBUTES, BOOL, LPCWSTR) = ::CreateMutexW;
};
NamedMutexSystem& GetNamedMutexSystem();

class CMutex {
 public:
  // Creates the mutex or opens the existing one of that name.
  CMutex(BOOL initially_owned, const wchar_t* name);
  // True when the wait ended with the mutex owned (also when abandoned);
  // false for a mutex that could not be created or opened, whose name
  // another process holds in a way this one cannot use.
  bool Lock(DWORD timeout_ms);
  bool Unlock() { return m_hObject && ::ReleaseMutex(m_hObject.Get()); }
  bool IsValid() const { return m_hObject.IsValid(); }

 private:
  av::ScopedHandle m_hObject;
};

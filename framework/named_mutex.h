// A named mutex with a timed lock.
#pragma once

#include <windows.h>

#include "platform/scoped_handle.h"

class CMutex {
 public:
  // Creates the mutex or opens the existing one of that name.
  CMutex(BOOL initially_owned, const wchar_t* name);
  // True when the wait ended with the mutex owned (also when abandoned).
  bool Lock(DWORD timeout_ms);
  bool Unlock() { return m_hObject && ::ReleaseMutex(m_hObject.Get()); }
  bool IsValid() const { return m_hObject.IsValid(); }

 private:
  av::ScopedHandle m_hObject;
};

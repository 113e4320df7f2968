#include "framework/named_mutex.h"

NamedMutexSystem& GetNamedMutexSystem() {
  static NamedMutexSystem system;
  return system;
}

CMutex::CMutex(BOOL initially_owned, const wchar_t* name)
    : m_hObject(GetNamedMutexSystem().createMutex(nullptr, initially_owned, name)) {}

bool CMutex::Lock(DWORD timeout_ms) {
  if (!m_hObject) return false;
  const DWORD wait = ::WaitForSingleObject(m_hObject.Get(), timeout_ms);
  return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
}

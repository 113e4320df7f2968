// A worker thread with a message queue whose work runs in idle processing.
#pragma once

#include <windows.h>

#include "platform/scoped_handle.h"

// The system call that makes worker threads, replaceable in tests: a thread
// that cannot be made (the process out of memory or address space) is not a
// fault a test can cause at will.
struct WorkerThreadSystem {
  HANDLE(WINAPI* createThread)(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD,
                               LPDWORD) = ::CreateThread;
};
WorkerThreadSystem& GetWorkerThreadSystem();

class CWinThread {
 public:
  CWinThread() = default;
  virtual ~CWinThread() = default;
  CWinThread(const CWinThread&) = delete;
  CWinThread& operator=(const CWinThread&) = delete;

  // Starts the thread (CREATE_SUSPENDED to start it later with ResumeThread).
  // False when the thread could not be made; the caller still owns the object.
  bool CreateThread(DWORD flags, int priority);
  DWORD ResumeThread() { return ::ResumeThread(m_hThread.Get()); }
  // A handle of its own to wait for the thread's end, valid after the object
  // has deleted itself; empty when it cannot be made.
  av::ScopedHandle DuplicateThreadHandle() const;

  virtual BOOL InitInstance() { return TRUE; }
  // The message loop: idle processing while the queue is empty, then a wait
  // for the next message when OnIdle asks for no more idle time.
  virtual int Run();
  // TRUE asks for another idle call at once; FALSE waits for a message.
  virtual BOOL OnIdle(LONG count);
  // Its result is the thread's exit code.
  virtual int ExitInstance() { return m_nExitCode; }

  DWORD m_nThreadID = 0;
  // Deleted when its thread ends.
  bool m_bAutoDelete = true;

 private:
  static DWORD WINAPI ThreadMain(void* self);
  av::ScopedHandle m_hThread;
  int m_nExitCode = 0;
};

// Creates a worker of type T; null when its thread could not be started,
// with the system's error as the thread's last error.
template <typename T>
T* AfxBeginThread(int priority, DWORD flags) {
  T* thread = new T();
  if (!thread->CreateThread(flags, priority)) {
    const DWORD error = ::GetLastError();
    delete thread;
    ::SetLastError(error);
    return nullptr;
  }
  return thread;
}

#include "framework/worker_thread.h"

WorkerThreadSystem& GetWorkerThreadSystem() {
  static WorkerThreadSystem system;
  return system;
}

bool CWinThread::CreateThread(DWORD flags, int priority) {
  m_hThread.Reset(GetWorkerThreadSystem().createThread(nullptr, 0, ThreadMain, this, flags | CREATE_SUSPENDED, &m_nThreadID));
  if (!m_hThread) return false;
  ::SetThreadPriority(m_hThread.Get(), priority);
  if ((flags & CREATE_SUSPENDED) == 0) ResumeThread();
  return true;
}

av::ScopedHandle CWinThread::DuplicateThreadHandle() const {
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), m_hThread.Get(), ::GetCurrentProcess(), &copy, SYNCHRONIZE,
                         FALSE, 0)) {
    return av::ScopedHandle();
  }
  return av::ScopedHandle(copy);
}

BOOL CWinThread::OnIdle(LONG) { return FALSE; }

int CWinThread::Run() {
  LONG idle_count = 0;
  MSG message;
  for (;;) {
    while (!::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE)) {
      if (!OnIdle(idle_count++)) break;
    }
    // Blocks until something is posted: the thread uses no CPU while it waits.
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) {
      m_nExitCode = got == 0 ? static_cast<int>(message.wParam) : -1;
      return ExitInstance();
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
    idle_count = 0;
  }
}

DWORD WINAPI CWinThread::ThreadMain(void* self) {
  auto* thread = static_cast<CWinThread*>(self);
  // Makes the message queue exist before anyone posts to it.
  MSG message;
  ::PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  const int code = thread->InitInstance() ? thread->Run() : thread->ExitInstance();
  if (thread->m_bAutoDelete) delete thread;
  return static_cast<DWORD>(code);
}

// The statuses of a run that a window shows, and the message that carries them.
#pragma once

#include <windows.h>

#include <atomic>

inline constexpr UINT WM_INSTALL_STATUS = WM_USER + 1001;  // 2025

inline constexpr int INSTALL_STATUS_PREPARING = 1;
inline constexpr int INSTALL_STATUS_INSTALLING = 2;
inline constexpr int INSTALL_STATUS_COMPLETED = 3;
inline constexpr int INSTALL_STATUS_CANCELLED = 5;
inline constexpr int INSTALL_STATUS_FAILED = -1;

// What the session and the worker of one run share, so that a late Cancel
// never reaches a worker that has already ended: the cancel request, and
// whether the run needs a restart of Windows to be complete (written by the
// worker before it reports its end).
struct InstallRunControl {
  std::atomic<int> m_bCancel{0};
  std::atomic<bool> m_bRestartRequired{false};
  // Set before m_bCancel when the stop is the end of the Windows session,
  // not the person's Cancel.
  std::atomic<bool> m_bSessionEnding{false};
};

// What the session and the worker of one run share.
#pragma once

#include <atomic>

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

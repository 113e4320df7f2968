// The one message between the install worker and the installer dialog.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "engine/install_failure.h"

inline constexpr UINT WM_INSTALL_STATUS = WM_USER + 1001;  // 2025

inline constexpr int INSTALL_STATUS_PREPARING = 1;
inline constexpr int INSTALL_STATUS_INSTALLING = 2;
inline constexpr int INSTALL_STATUS_COMPLETED = 3;
inline constexpr int INSTALL_STATUS_CANCELLED = 5;
inline constexpr int INSTALL_STATUS_FAILED = -1;

// What the worker knows of its dialog. The dialog owns it and outlives
// every worker it starts.
struct InstallDialogLink {
  HWND hWnd = nullptr;                          // receives WM_INSTALL_STATUS
  std::atomic<int> m_nInstallStatus{0};         // last status the dialog stored
  // Written once by the worker before its final status: what ended the run
  // (nothing for a completed one) and its detail text, "* %d: %s".
  InstallFailure m_failure;
  std::wstring m_strErrorDetail;
};

// The cancel request of one run. Shared by the dialog and the worker so that
// a late Cancel never reaches a worker that has already ended.
struct InstallRunControl {
  std::atomic<int> m_bCancel{0};
};

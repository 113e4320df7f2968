// The progress bar control, driven through its window messages.
#pragma once

#include <windows.h>

#include <commctrl.h>

class CProgressCtrl {
 public:
  void Attach(HWND window) { m_hWnd = window; }
  HWND GetSafeHwnd() const { return m_hWnd; }
  void SetRange32(int lower, int upper) { ::SendMessageW(m_hWnd, PBM_SETRANGE32, lower, upper); }
  void SetStep(int step) { ::SendMessageW(m_hWnd, PBM_SETSTEP, step, 0); }
  void SetPos(int position) { ::SendMessageW(m_hWnd, PBM_SETPOS, position, 0); }

 private:
  HWND m_hWnd = nullptr;
};

// The About box, opened from the installer window's system menu.
#pragma once

#include "framework/dialog.h"

class CAboutDlg : public CDialog {
 public:
  explicit CAboutDlg(HWND parent);
};

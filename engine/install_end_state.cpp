#include "engine/install_end_state.h"

InstallEndState FailureEndState(DWORD error) {
  return (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) ? InstallEndState::kDiskFull
                                                                       : InstallEndState::kFailed;
}

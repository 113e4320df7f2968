#include "engine/install_end_state.h"

bool IsCompleted(InstallEndState state) {
  return state == InstallEndState::kCompleted || state == InstallEndState::kCompletedRestartRequired;
}

InstallEndState FailureEndState(DWORD error) {
  return (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) ? InstallEndState::kDiskFull
                                                                       : InstallEndState::kFailed;
}

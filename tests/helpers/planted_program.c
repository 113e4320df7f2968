/* A program planted in the current folder under a payload's name. When it
   is started, it leaves "<its path>.ran" beside itself. */
#include "marker.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR command_line, int show) {
  (void)instance; (void)previous; (void)command_line; (void)show;
  LeaveMarker(NULL, L".ran");
  return 0;
}

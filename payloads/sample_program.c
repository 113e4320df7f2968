/* A sample engine program. Started with "/stay" it keeps running (for at
   most ten minutes) so that it holds its own file, as a running engine does;
   otherwise it exits at once. */
#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR command_line, int show) {
  (void)instance;
  (void)previous;
  (void)show;
  if (command_line != NULL && wcsstr(command_line, L"/stay") != NULL) {
    Sleep(10 * 60 * 1000);
  }
  return 0;
}

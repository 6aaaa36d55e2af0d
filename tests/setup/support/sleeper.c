/* Waits a minute and exits: stands for a running program in the Windows tests. */
#include <windows.h>
int main(void) {
  Sleep(60000);
  return 0;
}

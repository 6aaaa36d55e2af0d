/* Stands in for the application in the setup bundle, which cannot be built for Windows here. Larger
 * than the setup's 1,000,000-byte floor for a payload; when started it records its start in
 * "started.txt" beside itself and ends. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

/* Kept whole: read at an index known only when running. */
const unsigned char ballast[1200000] = {1};

int WINAPI WinMain(HINSTANCE inst, HINSTANCE prev, LPSTR cmd, int show) {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(NULL, path, MAX_PATH);
  (void)inst, (void)prev, (void)cmd, (void)show;
  while (n > 0 && path[n - 1] != '\\') --n;
  if (n + 12 >= MAX_PATH) return 1;
  strcpy(path + n, "started.txt");
  FILE* f = fopen(path, "ab");
  if (!f) return 1;
  fprintf(f, "started %d\n", ballast[n % sizeof ballast] != 0);
  fclose(f);
  return 0;
}

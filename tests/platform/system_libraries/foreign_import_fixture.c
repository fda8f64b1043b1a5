/* Imports version.dll, a library outside the system's known ones, as the
   shipped program once did: the import check must refuse it. */
#include <windows.h>

int main(int argc, char** argv) {
  DWORD ignored = 0;
  (void)argc;
  return GetFileVersionInfoSizeA(argv[0], &ignored) != 0 ? 0 : 1;
}

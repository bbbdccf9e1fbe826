// Locks a file as another Windows program does (opened without sharing) until its standard input
// ends, so that a run of arcvane.exe meets a file in use. Prints "locked" once the file is locked.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  HANDLE h = ::CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 1;
  std::printf("locked\n");
  std::fflush(stdout);
  char b;
  DWORD got = 0;
  while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &b, 1, &got, nullptr) && got > 0) {
  }
  ::CloseHandle(h);
  return 0;
}

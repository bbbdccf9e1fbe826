// Windows build of the tests only: there is no fork, so a test that needs one sees it fail.
#pragma once

typedef int pid_t_shim;
inline int fork() { return -1; }
inline int waitpid(int, int*, int) { return -1; }
#define WIFEXITED(s) 0
#define WEXITSTATUS(s) 0

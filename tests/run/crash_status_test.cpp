// A crash on a worker thread ends the process with a status that is not 0, so that a script or a
// batch run never takes a crashed run for a whole one: on POSIX by the fault's signal, after the
// terminal is put back; on Windows with the exception's code and a line on standard error, from
// the program's own handler (the system's course, through wine's debugger, ended a crash that had
// damaged the heap with status 0).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "support/scratch_folder.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#endif

namespace av {
namespace {

std::string fileText(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// In the thread's work, and in what runs at the thread's end.
TEST(CrashStatus, AFaultOnAWorkerThreadEndsTheProcessWithAStatusThatIsNotZero) {
  ScratchFolder folder;
  folder.enter("av-crash");
  for (const char* where : {"", "at-end"}) {
    SCOPED_TRACE(where);
    const std::string command = std::string("\"" ARCVANE_CRASH_IN_THREAD "\" ") + where + " > out.txt 2> err.txt";
    const int status = std::system(command.c_str());
    const std::string out = fileText("out.txt");
    EXPECT_NE(out.find("the worker faults"), std::string::npos) << out;
    EXPECT_EQ(out.find("the worker ended"), std::string::npos) << out;
#ifdef _WIN32
    EXPECT_EQ(static_cast<unsigned>(status), 0xC0000005u);
    EXPECT_NE(fileText("err.txt").find("Crashed: exception 0xC0000005"), std::string::npos) << fileText("err.txt");
#else
    // Killed by SIGSEGV, or the status the shell gives for that.
    const bool bySignal = WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV;
    const bool byShell = WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGSEGV;
    EXPECT_TRUE(bySignal || byShell) << "status " << status << ": " << fileText("err.txt");
#endif
  }
}

}  // namespace
}  // namespace av

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "run/backend.h"
#include "run/console.h"
#include "run/pass_beside.h"
#include "run/runtime.h"
#include "support/scratch_folder.h"
#include "tablestore/files.h"
#include "tablestore/host.h"
#include "tablestore/process.h"
#include "tablestore/store.h"

namespace av {
namespace {

void onAnotherThread(const std::function<void()>& call) {
  std::thread worker(call);
  worker.join();
}

class ProgramThreadTest : public testing::Test {
 protected:
  void SetUp() override {
    scratch_.enter("arcvane-program-thread");
    SET(17, "off");
  }
  void TearDown() override {
    closeCapturesQuietly();
    closeFilesQuietly();
  }
  ScratchFolder scratch_;
};

TEST_F(ProgramThreadTest, TheThreadThatStartedTheProcessIsTheProgramThread) {
  EXPECT_TRUE(process().onProgramThread());
  bool elsewhere = true;
  onAnotherThread([&] { elsewhere = process().onProgramThread(); });
  EXPECT_FALSE(elsewhere);
}

// The handle table, the capture channels, the form, the screen, the store's host, the program's work
// areas and the passes beside belong to the program's thread: a call from
// any other thread ends the process at once, naming the function, also in a release build. The
// statement makes its file on the program's thread of the child that dies.
TEST_F(ProgramThreadTest, SharedStateUsedFromAnotherThreadEndsTheProcessLoudly) {
  struct Case {
    const char* operation;
    std::function<void(int handle)> call;
  };
  const Case cases[] = {
      {"FWRITE", [](int handle) { FWRITE(handle, "lost"); }},
      {"FCLOSE", [](int handle) { FCLOSE(handle); }},
      {"FCREATE", [](int) { FCREATE("other.txt"); }},
      {"SET", [](int) { SET(24, "printer.prn"); }},
      {"SET", [](int) { SET(18, "on"); }},
      {"SET", [](int) { SET(17, "on"); }},
      {"CLEARGETS", [](int) { CLEARGETS(); }},
      {"the screen", [](int) { QOUT("lost"); }},
      {"installConsoleBackend", [](int) { installConsoleBackend(makeSilentBackend(), 25, 80); }},
      {"installStoreHost", [](int) { installStoreHost(StoreHost{}); }},
      {"ScopedStoreHost", [](int) { const ScopedStoreHost none(StoreHost{}); }},
      {"the program's work areas", [](int) { DBSELECTAREA(2); }},
      {"PassBeside", [](int) { PassBeside pass([] {}, "PASS"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    const std::string message =
        std::string("Error BASE/9999  Internal failure: ") + c.operation + " called on a thread other than the program";
    EXPECT_DEATH(
        {
          const int handle = FCREATE("out.txt");
          if (handle >= 0 && FWRITE(handle, "kept") == 4) onAnotherThread([&] { c.call(handle); });
        },
        message);
  }
}

}  // namespace
}  // namespace av

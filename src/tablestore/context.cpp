#include "tablestore/context.h"

#include <type_traits>

#include "tablestore/host.h"
#include "tablestore/store_internal.h"

namespace av {

// Nothing to destroy, so that what runs at exit still has the program's context, and a thread's
// end frees nothing of it (see tests/run/thread_locals_test.py).
static_assert(std::is_trivially_destructible_v<ThreadContext>);
ThreadContext g_programContext;

struct ThreadContextScope::Own {
  StoreHost host;
  StoreHost none;  // the host while the scope's tables are closed: nothing answers, nothing polls
};

ThreadContextScope::ThreadContextScope(const Options& options) : own_(new Own), saved_(t_threadContext) {
  context_.options = options;
  context_.host = saved_->host;
  context_.session = openWorkSession();
  t_threadContext = &context_;
}

ThreadContextScope::ThreadContextScope(const Options& options, const StoreHost& host)
    : ThreadContextScope(options) {
  own_->host = host;
  context_.host = &own_->host;
}

ThreadContextScope::~ThreadContextScope() {
  context_.host = &own_->none;
  endWorkSession(context_.session);
  t_threadContext = saved_;
  delete own_;
}

}  // namespace av

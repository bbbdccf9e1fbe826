#include "tablestore/host.h"

#include <chrono>
#include <string>
#include <utility>

#include "platform/console.h"
#include "tablestore/process.h"

namespace av {

namespace {

// The program's host. Only the program's thread installs one (checked); threads without a context of
// their own read it, which is safe as the program installs a host only while none of them polls.
StoreHost& hostSlot() {
  static StoreHost host;
  return host;
}

StoreHost& hostSlotToSet(const char* operation) {
  process().requireProgramThread(operation);
  return hostSlot();
}

}  // namespace

void installStoreHost(StoreHost host) { hostSlotToSet("installStoreHost") = std::move(host); }

void resetStoreHost() { hostSlotToSet("resetStoreHost") = StoreHost{}; }

const StoreHost& storeHost() {
  const StoreHost* own = threadContext().host;
  return own != nullptr ? *own : hostSlot();
}

ScopedStoreHost::ScopedStoreHost(StoreHost host) : saved_(hostSlotToSet("ScopedStoreHost")) {
  installStoreHost(std::move(host));
}

ScopedStoreHost::~ScopedStoreHost() { installStoreHost(std::move(saved_)); }

void noticeUser(std::string_view text) {
  if (const NoticeHook hook = storeHost().notice) {
    hook(text);
    return;
  }
  const std::string line = std::string(text) + "\n";
  sys::writeStandardError(line.data(), line.size());
}

void pollIfDue() {
  const PollHook poll = storeHost().poll;
  if (poll == nullptr) return;
  const auto now = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point& lastPoll = threadContext().lastPoll;
  if (now - lastPoll < std::chrono::milliseconds(20)) return;
  lastPoll = now;
  poll();
}

}  // namespace av

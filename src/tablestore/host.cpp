#include "tablestore/host.h"

#include <chrono>
#include <string>
#include <utility>

#include "platform/console.h"

namespace av {

namespace {

StoreHost& hostSlot() {
  static StoreHost host;
  return host;
}

}  // namespace

void installStoreHost(StoreHost host) { hostSlot() = std::move(host); }

void resetStoreHost() { hostSlot() = StoreHost{}; }

const StoreHost& storeHost() {
  const StoreHost* own = threadContext().host;
  return own != nullptr ? *own : hostSlot();
}

ScopedStoreHost::ScopedStoreHost(StoreHost host) : saved_(hostSlot()) { installStoreHost(std::move(host)); }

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

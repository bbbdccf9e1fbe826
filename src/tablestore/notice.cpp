// The notice hook of store.h and the notices of the store that reach it.
#include "tablestore/notice.h"

#include <cstdio>

#include "tablestore/store.h"

namespace av {

namespace {
NoticeHook g_noticeHook = nullptr;
}  // namespace

void setNoticeHook(NoticeHook hook) { g_noticeHook = hook; }

void noticeUser(std::string_view text) {
  if (g_noticeHook) {
    g_noticeHook(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
}

}  // namespace av

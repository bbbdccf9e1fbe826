// Notices of the store for the user: things the store did in place of what was asked, which the
// run goes on after (an index file it could not write). The console routes them to the screen and
// to standard error through the hook it sets (see setNoticeHook in store.h; both are defined in notice.cpp).
#pragma once

#include <string_view>

namespace av {

// Hands the text to the hook; without a hook it goes to standard error.
void noticeUser(std::string_view text);

}  // namespace av

// What the Windows console and interrupt code share: the event that an interrupt sets, so that a
// wait for keys ends at once, and the resize notice that console input carries (Windows only).
#pragma once

#include <windows.h>

namespace av::sys {

HANDLE interruptEvent();  // a manual-reset event, set by Ctrl+C and Ctrl+Break
void noticeResize();      // calls the resize handler, when one is installed

}  // namespace av::sys

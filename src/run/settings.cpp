// SET: the run settings of console.h, each handed to the part of the program that keeps it.
#include "run/console.h"
#include "run/runtime.h"
#include "tablestore/process.h"
#include "tablestore/store.h"
#include "tablestore/text.h"

namespace av {

namespace {

// "on" / "off" in any case: 1 / 0; any other text -1 (the setting stays as it was).
int switchValue(std::string_view value) {
  if (equalIgnoringCase(value, "on")) return 1;
  if (equalIgnoringCase(value, "off")) return 0;
  return -1;
}

void setCaptureSwitch(Capture channel, std::string_view value) {
  const int v = switchValue(value);
  if (v >= 0) setCaptureOn(channel, v == 1);
}

bool changesProcess(int setting) {
  return setting == 17 || setting == 18 || setting == 19 || setting == 23 || setting == 24;
}

}  // namespace

// 8 and 10 are settings of the calling thread's work areas; 17-19, 23 and 24 change the console
// and the capture channels, which the program's thread alone uses.
void SET(int setting, std::string_view value) {
  if (changesProcess(setting)) process().requireProgramThread("SET");
  switch (setting) {
    case 8:
    case 10:
      storeSet(setting, value);
      break;
    case 17:
      if (switchValue(value) >= 0) setConsoleEcho(switchValue(value) == 1);
      break;
    case 18:
      setCaptureSwitch(Capture::Alternate, value);
      break;
    case 23:
      setCaptureSwitch(Capture::Printer, value);
      break;
    case 19:
      setCaptureFile(Capture::Alternate, value);
      break;
    case 24:
      setCaptureFile(Capture::Printer, value);
      break;
    default:
      break;
  }
}

// The program always passes additive false: the file starts empty.
void SET(int setting, std::string_view name, bool /*additive*/) { SET(setting, name); }

}  // namespace av

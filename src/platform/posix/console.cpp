// The console on POSIX systems: termios raw mode, the size by TIOCGWINSZ, waits by poll (by select
// on systems whose poll does not take terminals, and in the portable build).
#include "platform/console.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#if defined(__linux__) && !defined(ARCVANE_PORTABLE_POSIX)
#include <poll.h>
#define ARCVANE_POLL_TERMINAL 1
#endif

namespace av::sys {

namespace {

constexpr int kInput = 0;

// What leaveRawMode needs, kept where a signal handler can reach it.
struct RawState {
  struct termios saved {};
  int outFd = 1;
  volatile sig_atomic_t raw = 0;
};
RawState g_raw;

void writeAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

}  // namespace

bool inputIsTerminal() { return ::isatty(kInput) == 1; }
bool errorIsTerminal() { return ::isatty(2) == 1; }

bool enterRawMode() {
  int outFd = 1;
  if (::isatty(1) != 1) {
    outFd = ::open("/dev/tty", O_WRONLY | O_CLOEXEC);
    if (outFd < 0) return false;
  }
  struct termios raw {};
  if (::tcgetattr(kInput, &g_raw.saved) != 0) return false;
  raw = g_raw.saved;
  // Raw input, bytes as they come; output processing stays on so that "\n" from anywhere keeps
  // meaning a new line.
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(kInput, TCSADRAIN, &raw) != 0) return false;
  g_raw.outFd = outFd;
  g_raw.raw = 1;
  return true;
}

void leaveRawMode() {
  if (!g_raw.raw) return;
  ::tcsetattr(kInput, TCSADRAIN, &g_raw.saved);
  g_raw.raw = 0;
}

bool screenSize(int* rows, int* cols) {
  struct winsize ws {};
  if (::ioctl(g_raw.outFd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
  *rows = ws.ws_row;
  *cols = ws.ws_col;
  return true;
}

int waitForInput(int timeoutMs) {
#if ARCVANE_POLL_TERMINAL
  struct pollfd p {};
  p.fd = kInput;
  p.events = POLLIN;
  const int r = ::poll(&p, 1, timeoutMs);
#else
  fd_set ready;
  FD_ZERO(&ready);
  FD_SET(kInput, &ready);
  struct timeval wait {};
  wait.tv_sec = timeoutMs / 1000;
  wait.tv_usec = (timeoutMs % 1000) * 1000;
  const int r = ::select(kInput + 1, &ready, nullptr, nullptr, timeoutMs < 0 ? nullptr : &wait);
#endif
  if (r < 0) return -1;
  return r > 0 ? 1 : 0;
}

long readInput(char* into, std::size_t n) {
  const ssize_t got = ::read(kInput, into, n);
  if (got < 0) return errno == EINTR || errno == EAGAIN ? -1 : 0;
  return static_cast<long>(got);
}

int readInputByte() {
  unsigned char b = 0;
  for (;;) {
    const ssize_t n = ::read(kInput, &b, 1);
    if (n == 1) return b;
    if (n == 0 || errno != EINTR) return -1;
    return -2;
  }
}

void writeTerminal(const char* bytes, std::size_t n) { writeAll(g_raw.outFd, bytes, n); }
void writeStandardOutput(const char* bytes, std::size_t n) { writeAll(1, bytes, n); }
void writeStandardError(const char* bytes, std::size_t n) { writeAll(2, bytes, n); }

// A terminal is a byte stream here, never a grid of cells.
bool cellConsole() { return false; }
bool cursorPosition(int*, int*) { return false; }
void writeCells(int, int, const unsigned short*, const unsigned char*, std::size_t) {}
void placeCursor(int, int) {}
void cursorShape(bool) {}
void beep() {}
int readKeyEvents(KeyEvent*, std::size_t, int) { return -1; }
void forgetInterrupt() {}
unsigned consoleProcessCount() { return 0; }

}  // namespace av::sys

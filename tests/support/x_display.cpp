// tests/support/x_display.cpp
//
// Xvfb is told to write its display number to a pipe once it accepts connections (-displayfd), so
// a test never races the server's start-up; nothing comes when it cannot start (not installed:
// the child exits 127), and the wait gives up after 15 s.
#include "support/x_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

XDisplay::XDisplay() {
  const char* display = getenv("DISPLAY");
  if (display && display[0]) {
    name_ = display;
    return;
  }
  start(96, "1280x1024x24");
}

XDisplay::XDisplay(int dpi, const char* screen) { start(dpi, screen); }

void XDisplay::start(int dpi, const char* screen) {
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    std::string fd = std::to_string(fds[1]), density = std::to_string(dpi);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-dpi", density.c_str(),
           "-nolisten", "tcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  if (pid_ < 0) {
    close(fds[0]);
    return;
  }
  std::string number;
  pollfd p = {fds[0], POLLIN, 0};
  char c;
  while (poll(&p, 1, 15000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (!number.empty()) name_ = ":" + number;
}

XDisplay::~XDisplay() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

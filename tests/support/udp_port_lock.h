// tests/support/udp_port_lock.h
//
// The netplay ports (7777 to 7809, and the top of the range the search stops at) are one resource
// of the machine that the suite's tests probe and hold from parallel processes: ctest runs every
// test in a process of its own, and the sanitizer build's suite runs beside this one. A test that
// probes them holds this lock for its whole run, so that no other test of the suite takes or
// gives back one of their ports while it searches. Without the lock file (a folder that takes no
// files) the test runs unlocked.
#pragma once
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

class UdpPortLock {
 public:
  UdpPortLock() : fd_(open("/tmp/qf-tests-udp-ports.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~UdpPortLock() {
    if (fd_ >= 0) close(fd_);  // gives the lock back
  }
  UdpPortLock(const UdpPortLock&) = delete;
  UdpPortLock& operator=(const UdpPortLock&) = delete;

 private:
  int fd_;
};

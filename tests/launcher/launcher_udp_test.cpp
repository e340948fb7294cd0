// UDP port probes and endpoint texts. Every probe here binds only the loopback address, and
// ports are held busy with loopback sockets of the test's own; nothing is ever sent. Ports that
// other programs on the machine happen to hold only ever make a port busier, so each expectation
// is one that stays true when a port is taken by someone else.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "launcher/launcher_udp.h"
#include "platform/udp_socket.h"
#include "support/udp_port_lock.h"

namespace {

// A loopback UDP socket holding a port (0: any free port) until destroyed.
class HeldPort {
 public:
  explicit HeldPort(int port) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd_ < 0) return;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(sa);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
      close(fd_);
      fd_ = -1;
      return;
    }
    port_ = ntohs(sa.sin_port);
  }
  ~HeldPort() {
    if (fd_ >= 0) close(fd_);
  }
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Every port of [first, last] held by this test, so that what a search finds there depends on
// nothing else on the machine (the suite's own probes wait on UdpPortLock). A port another
// program holds for a moment makes the whole range go and be tried again after a random pause,
// so that two holders never wait on each other's halves; one held for longer leaves the range
// incomplete, and the test that needs it is skipped.
class HeldRange {
 public:
  HeldRange(int first, int last) : first_(first), ports_(size_t(last - first + 1)) {
    std::mt19937 pause{static_cast<unsigned>(getpid())};
    for (int attempt = 0; attempt < 300; attempt++) {
      for (int port = first; port <= last; port++) hold(port);
      if (complete()) return;
      for (auto& held : ports_) held.reset();
      usleep(2000 + pause() % 8000);
    }
  }
  bool complete() const {
    for (const auto& held : ports_)
      if (!held || held->port() == 0) return false;
    return true;
  }
  void release(int port) { ports_[size_t(port - first_)].reset(); }
  void hold(int port) {
    std::unique_ptr<HeldPort>& held = ports_[size_t(port - first_)];
    if (!held || held->port() == 0) held = std::make_unique<HeldPort>(port);
  }

 private:
  int first_;
  std::vector<std::unique_ptr<HeldPort>> ports_;
};

class LauncherUdp : public ::testing::Test {
 protected:
  void SetUp() override { launcher_udp_set_probe_address_for_tests(kPlatformUdpLoopback); }
  void TearDown() override { launcher_udp_set_probe_address_for_tests(kPlatformUdpAnyAddress); }
  UdpPortLock lock_;  // the suite's other probes wait for this test
};

TEST_F(LauncherUdp, AHeldPortIsBusyAndTheSearchMovesPastIt) {
  HeldPort held(0);
  ASSERT_GT(held.port(), 0);
  EXPECT_EQ(launcher_udp_port_available(held.port()), 0);
  int found = launcher_udp_find_free_port(held.port(), 32);
  EXPECT_GT(found, held.port());
  EXPECT_LT(found, held.port() + 32);
  EXPECT_EQ(launcher_udp_find_free_port(held.port(), 1), -1);
  for (int port : {0, -1, 65536, 70000}) EXPECT_EQ(launcher_udp_port_available(port), 0) << port;
  // The probe closed its socket: a port it found free can be bound at once.
  if (found > 0) {
    HeldPort again(found);
    EXPECT_EQ(again.port(), found);
  }
}

// The fault this mends: the search for the default range was compared with one for 7777 and 32
// while only 7777 was held, so a port another process took or gave back in between (the suite's
// own guest-bind probe runs from 7778 in a parallel process) changed one answer and not the other.
// Each search now runs over a range this test holds whole, with one port of its own let go.
TEST_F(LauncherUdp, SearchNeverGoesAbove65535AndDefaultsItsRange) {
  {
    HeldRange top(65530, 65535);
    if (!top.complete()) GTEST_SKIP() << "another program holds a port of 65530..65535";
    EXPECT_EQ(launcher_udp_find_free_port(65530, 32), -1);  // 65536 and up are never tried
    top.release(65535);
    EXPECT_EQ(launcher_udp_find_free_port(65530, 32), 65535);
  }

  // A start outside 1..65535 means 7777 and a span of 0 or less means 32: of 7777..7809 only the
  // port let go is free, the first, the last of the 32, or the one past them.
  HeldRange range(7777, 7809);
  if (!range.complete()) GTEST_SKIP() << "another program holds a port of 7777..7809";
  struct Case {
    int free_port;
    int found;
  };
  for (const Case& c : {Case{7777, 7777}, Case{7808, 7808}, Case{7809, -1}}) {
    SCOPED_TRACE(c.free_port);
    range.release(c.free_port);
    EXPECT_EQ(launcher_udp_find_free_port(7777, 32), c.found);
    EXPECT_EQ(launcher_udp_find_free_port(0, 0), c.found);
    EXPECT_EQ(launcher_udp_find_free_port(70000, -5), c.found);
    range.hold(c.free_port);
  }
}

TEST_F(LauncherUdp, GuestBindNamesTheWildcardAddressAndNeedsSixteenBytes) {
  char small[15];
  EXPECT_EQ(launcher_udp_prepare_guest_bind(small, sizeof(small)), -1);
  EXPECT_EQ(launcher_udp_prepare_guest_bind(nullptr, 64), -1);
  char buf[16];
  if (launcher_udp_prepare_guest_bind(buf, sizeof(buf)) == 0) {
    int port = 0;
    ASSERT_EQ(sscanf(buf, "0.0.0.0:%d", &port), 1) << buf;
    EXPECT_GE(port, 7778);
    EXPECT_LE(port, 7809);
  }
  EXPECT_NE(vor_net_startup(), 0);  // started by the probes above: later calls return at once
}

TEST(LauncherEndpoint, PortIsTheNumberAfterTheLastColon) {
  struct Case {
    const char* text;
    int port;
  } cases[] = {{nullptr, 7777},          {"", 7777},           {"10.0.0.1", 7777},      {"10.0.0.1:", 7777},
               {"10.0.0.1:0", 7777},     {"10.0.0.1:70000", 7777}, {"10.0.0.1:8000", 8000}, {"a:b:9001", 9001},
               {"host:65535", 65535},    {"host:12ab", 12},    {"host:-5", 7777},       {"host:99999999999999999999", 7777}};
  for (const Case& c : cases) EXPECT_EQ(launcher_endpoint_port(c.text), c.port) << (c.text ? c.text : "(null)");
}

TEST(LauncherEndpoint, SetPortKeepsTheAddressPart) {
  struct Case {
    std::string before;
    size_t size;
    int port;
    int result;
    std::string after;
  } cases[] = {
      {"10.0.0.1", 32, 9000, 0, "10.0.0.1:9000"},
      {"10.0.0.1:7777", 32, 9000, 0, "10.0.0.1:9000"},
      {":7777", 32, 9000, 0, "0.0.0.0:9000"},
      {"", 32, 80, 0, "0.0.0.0:80"},
      {std::string(80, 'h') + ":1", 96, 2, 0, std::string(63, 'h') + ":2"},
      {"10.0.0.1:7777", 8, 9000, -1, "10.0.0."},  // cut to fit
      {"10.0.0.1:7777", 3, 9000, -1, "10.0.0.1:7777"},
      {"10.0.0.1:7777", 32, 0, -1, "10.0.0.1:7777"},
      {"10.0.0.1:7777", 32, 65536, -1, "10.0.0.1:7777"},
  };
  for (const Case& c : cases) {
    char text[128] = {};
    memcpy(text, c.before.data(), c.before.size());
    EXPECT_EQ(launcher_endpoint_set_port(text, c.size, c.port), c.result) << c.before;
    EXPECT_EQ(std::string(text), c.after) << c.before;
  }
  EXPECT_EQ(launcher_endpoint_set_port(nullptr, 32, 80), -1);
}

}  // namespace

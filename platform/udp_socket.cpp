// platform/udp_socket.cpp
//
// UDP bind probes over POSIX sockets. No SO_REUSEADDR: a probe must fail where the netplay
// service's own later bind would, so a port another socket holds reads as busy.
#include "platform/udp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {
std::atomic<bool> s_started{false};
}

int platform_udp_startup() { return s_started.exchange(true) ? 1 : 0; }

bool platform_udp_bind_probe(uint32_t address, int port) {
  if (port < 1 || port > 65535) return false;
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) return false;
  sockaddr_in sa;
  memset(&sa, 0, sizeof(sa));
  sa.sin_family = AF_INET;
  sa.sin_port = htons(uint16_t(port));
  sa.sin_addr.s_addr = htonl(address);
  bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa)) == 0;
  close(fd);
  return bound;
}

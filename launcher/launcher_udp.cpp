// launcher/launcher_udp.cpp
//
// Port probes over the platform's UDP bind check, and the endpoint text helpers. A probe that
// cannot even create a socket counts the port as busy, so a machine without working sockets
// reports "no free port" rather than a port the service will then fail to bind.
#include "launcher/launcher_udp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/udp_socket.h"

namespace {
uint32_t s_probe_address = kPlatformUdpAnyAddress;
}

int vor_net_startup() { return platform_udp_startup(); }

int launcher_udp_probe(uint32_t address, int port) {
  if (port < 1 || port > 65535) return 0;
  vor_net_startup();
  return platform_udp_bind_probe(address, port) ? 1 : 0;
}

void launcher_udp_set_probe_address_for_tests(uint32_t address) { s_probe_address = address; }

int launcher_udp_port_available(int port) { return launcher_udp_probe(s_probe_address, port); }

int launcher_udp_find_free_port(int start, int span) {
  if (start < 1 || start > 65535) start = kNpDefaultHostPort;
  if (span <= 0) span = kNpPortSpan;
  for (int i = 0; i < span && start + i <= 65535; i++)
    if (launcher_udp_port_available(start + i)) return start + i;
  return -1;
}

int launcher_udp_prepare_guest_bind(char* buf, size_t size) {
  if (!buf || size < 16) return -1;
  int port = launcher_udp_find_free_port(kNpFirstGuestPort, kNpPortSpan);
  if (port < 0) return -1;
  int n = snprintf(buf, size, "0.0.0.0:%d", port);
  return n > 0 && size_t(n) < size ? 0 : -1;
}

int launcher_endpoint_port(const char* text) {
  if (!text || !text[0]) return kNpDefaultHostPort;
  const char* colon = strrchr(text, ':');
  if (!colon || !colon[1]) return kNpDefaultHostPort;
  // An integer prefix, as atoi reads it; strtol keeps an absurdly long number from overflowing.
  long port = strtol(colon + 1, nullptr, 10);
  return port >= 1 && port <= 65535 ? int(port) : kNpDefaultHostPort;
}

int launcher_endpoint_set_port(char* text, size_t size, int port) {
  if (!text || size < 4 || port < 1 || port > 65535) return -1;
  char address[64];
  const char* colon = strrchr(text, ':');
  size_t length = colon ? size_t(colon - text) : strlen(text);
  if (length > sizeof(address) - 1) length = sizeof(address) - 1;
  memcpy(address, text, length);
  address[length] = 0;
  int n = snprintf(text, size, "%s:%d", address[0] ? address : "0.0.0.0", port);
  return n > 0 && size_t(n) < size ? 0 : -1;
}

// platform/udp_socket.h
//
// The one piece of socket work the launcher does itself: finding out whether a UDP port on this
// machine can be bound, by binding an IPv4 datagram socket and closing it at once. Nothing is
// ever sent or received. POSIX sockets need no library start-up; the start-up call only records
// that it happened, for callers written against a socket library that has one.
#pragma once
#include <cstdint>

// The wildcard address (every interface) and the loopback address, in host byte order.
constexpr uint32_t kPlatformUdpAnyAddress = 0x00000000u;
constexpr uint32_t kPlatformUdpLoopback = 0x7F000001u;

// 0 when the socket library started now, non-zero when it had started already.
int platform_udp_startup();

// True when a UDP socket could be bound to address:port (host byte order) and was closed again.
// False for a port outside 1..65535, a socket that cannot be created, or a failed bind. The
// socket is bound without address reuse, so a port held by another socket counts as busy.
bool platform_udp_bind_probe(uint32_t address, int port);

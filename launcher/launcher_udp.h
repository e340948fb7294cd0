// launcher/launcher_udp.h
//
// UDP port probes and endpoint texts for the netplay views. Before the service is asked to host
// or join, the views check which UDP ports on this machine are free: each probe binds a socket
// and closes it at once, and the service binds the port for real later. Endpoint texts are an
// address, a colon and a port, the form in which the views hand addresses to the service.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kNpDefaultHostPort = 7777;
constexpr int kNpPortSpan = 32;
constexpr int kNpFirstGuestPort = 7778;

// Starts the socket library once per process: 0 when it started now, non-zero afterwards.
int vor_net_startup();

// 1 when a UDP socket can be bound to the port on all interfaces (and is closed at once); 0 for
// a busy port, a port outside 1..65535, or no socket.
int launcher_udp_port_available(int port);
// The first free port of start..start+span-1, never above 65535; -1 when none is. A start
// outside 1..65535 means 7777, a span of 0 or less means 32.
int launcher_udp_find_free_port(int start, int span);
// Writes "0.0.0.0:%d" with the first free port of 7778..7809 into buf: 0 done; -1 when no port
// is free, buf is null, size is below 16, or the text does not fit.
int launcher_udp_prepare_guest_bind(char* buf, size_t size);

// The port after the last ':' when it is 1..65535, else 7777 (also for null, "", no colon).
int launcher_endpoint_port(const char* text);
// Rewrites text as "<address>:<port>" (address = the part before the last ':', cut to 63
// characters, "0.0.0.0" when empty). 0 when it fits, -1 when cut; -1 without writing for a null
// text, size below 4 or a port outside 1..65535.
int launcher_endpoint_set_port(char* text, size_t size, int port);

// The probe itself, at an explicit address (host byte order); the functions above use the
// wildcard address. Tests switch them to the loopback address so that nothing binds beyond it.
int launcher_udp_probe(uint32_t address, int port);
void launcher_udp_set_probe_address_for_tests(uint32_t address);

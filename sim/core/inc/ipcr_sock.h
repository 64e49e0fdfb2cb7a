// IPC router sockets of the platform: datagram sockets to services of other
// processors (the modem's coexistence link).
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  IPCR_AF = 27,          // address family of the IPC router
  IPCR_SOCK_DGRAM = 2,
  // krecv result when nothing arrived within the receive time-out.
  IPCR_ERR_TIMEDOUT = -16,
};

// Opens a socket. Returns a descriptor (>= 0) or -1.
int ksocket(int domain, int type, int protocol);
// Binds a socket to an address. Returns 0 or -1.
int kbind(int fd, const void* addr, uint32_t addrlen);
// Sets a socket option. Returns 0 or -1.
int ksetsockopt(int fd, int level, int optname, const void* optval, uint32_t optlen);
// Receives one datagram into buf (at most len bytes; a longer datagram is
// cut). Blocks until one arrives or the receive time-out passes. Returns the
// bytes received, IPCR_ERR_TIMEDOUT, or -1 for a descriptor not open.
int krecv(int fd, void* buf, uint32_t len, int flags);
// Sends one datagram. Returns the bytes sent or -1.
int ksendto(int fd, const void* buf, uint32_t len, int flags, const void* to, uint32_t tolen);
// Closes a socket (a blocked receive returns). Returns 0 or -1.
int kclose(int fd);

#ifdef __cplusplus
}
#endif

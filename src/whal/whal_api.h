// MAC hardware abstraction: the calls the platform's restart path and crash
// callback make.
#pragma once
#include <stdint.h>

struct whal_mac_ctx;
// Enables (non-zero) or disables (0) the receive ring group of MAC handle
// `mac`. Returns 1, or 0 when a disable found a ring that did not go idle in
// time (whal_recv.h).
uint32_t whalSetRxRingsEnable(whal_mac_ctx* mac, uint32_t enable);
// Waits until the MAC trace of `mac` is idle; 0 on success.
int whal_debug_wait_trace_idle(uint32_t mac);
// 1 when the power state of MAC `mac` allows register access (its
// power-management state, WMAC state, MAC power register and the PHY's
// power-management clock), else 0.
uint32_t whal_mac_reg_access_allowed(uint32_t mac);

// Debug-log module and record id of the register poll's time-out.
enum : uint32_t { LPUTILS_DBGLOG_MODULE = 19, LPUTILS_DBGLOG_ID_POLL_TIMEOUT = 0x2000 };
// Polls the register at window offset `offset` until (value & mask) equals
// `value`: one read, then at most `max_polls` more, 100 us apart. Returns 0
// on a match; on a time-out logs the offset, the value and `tag` and returns
// -1, or asserts when `fatal` is non-zero.
int lputils_hwio_poll_reg(uint32_t offset, uint32_t mask, uint32_t value, uint32_t max_polls, uint32_t tag,
                          uint32_t fatal);

// Rate control of the lower-MAC data path.
#pragma once
#include <stdint.h>

// The device-level rate-control set-up at WMI init; 0, or a non-zero status.
int RATE_PdevInit(void* device);
// Dynamic bandwidth of a MAC's lower-MAC device (`pdev`): 1 on, 0 off.
void wal_rc_enable_dyn_bw(void* pdev, uint32_t on);
// The last value the interim dynamic-bandwidth switch got, per call order (interim).
extern uint32_t interim_wal_rc_dyn_bw_calls;
extern uint32_t interim_wal_rc_dyn_bw_last;

// The per-MAC clock and register bring-up and the platform's settle timer.
#pragma once
#include <stdint.h>

#include "plat_timer.h"

// Clock and register bring-up of MAC `mac` (0 or 1; another id asserts),
// run once per MAC before its lower-MAC attach.
void plat_mac_clk_bringup(uint32_t mac);

// The settle timer: armed by the lower MAC's SoC attach; its expiry sets
// plat_settle_timer_expired, which the core power-domain state machine reads.
extern timer_type plat_settle_timer;
extern volatile uint32_t plat_settle_timer_expired;
extern uint32_t plat_settle_timer_arms;
void plat_settle_timer_arm(uint64_t us);

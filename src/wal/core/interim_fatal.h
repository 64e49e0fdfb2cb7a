// What the interim reset path and PHY relay of this folder saw
// (interim_fatal.cpp); they go with the definitions when their owners land.
#pragma once
#include <stdint.h>

struct wal_pdev;

struct interim_wal_fatal_state {
  uint32_t phy_notify_regs;
  uint32_t executes, last_execute_reason;
  uint32_t rf_resets;
};
extern interim_wal_fatal_state interim_wal_fatal;
// The reset request's claim and thread message 36, as the request posts
// them, ending in the interim execution (a MAC reset and event 0x8000).
void interim_wal_reset_post(wal_pdev* pdev, uint32_t reason);

// The chip's guards around the PHY hardware: the baseband watchdog's
// configuration and status, the RF-control bus error handler and the PHY
// accessibility checks (declared in halphy_api.h), and the records they keep.
#pragma once
#include <stdint.h>

#include "halphy/halphy_api.h"

enum : uint32_t {
  HALPHY_RFA_CTRL_CHANNELS = 2,
  // Ten errors of one channel within this many hardware-timer ticks (0.5 s)
  // are fatal.
  HALPHY_RFA_CTRL_BURST_ERRORS = 10,
  HALPHY_RFA_CTRL_BURST_TICKS = 9600000,
};

// What the handler last read of one RF-bus channel, and the two error
// counts it keeps itself (16 words, in this order).
struct halphy_rfa_ctrl_err_rec {
  uint32_t rf_bus_config;          // 26 bits
  uint32_t rf_bus_error_status;    // 31 bits
  uint32_t arb_status;             // 16 bits
  uint32_t perror_count;
  uint32_t nak_count;
  uint32_t bp_timeout_count;
  uint32_t rfapb_timeout_count;
  uint32_t resynch_req_count;
  uint32_t rf_bus_mode_timeout_count;
  uint32_t dropped_phycmds_count;
  uint32_t rf_bus_status;          // 10 bits
  uint32_t phy_hw_sm_status;       // 30 bits
  uint32_t phy_hw_sm_more_status;  // 6 bits
  uint32_t rfapb_status;           // 3 bits
  uint32_t bp_timeout_error_count;
  uint32_t nak_error_count;
};
static_assert(sizeof(halphy_rfa_ctrl_err_rec) == 16 * 4, "sixteen words per channel");
// The error burst of one channel: errors counted so far and the hardware
// time of the burst's first error.
struct halphy_rfa_ctrl_burst {
  uint32_t count;
  uint64_t first_ticks;
};
// Zeroed at attach.
extern halphy_rfa_ctrl_err_rec halphy_rfa_ctrl_err[HALPHY_RFA_CTRL_CHANNELS];
extern halphy_rfa_ctrl_burst halphy_rfa_ctrl_bursts[HALPHY_RFA_CTRL_CHANNELS];
// Watchdog-status reads answered with zeros because phy 1 is not in use
// (hardware mode 0).
extern uint32_t halphy_bbwdog_unused_phy_reads;

// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

struct interim_halphy_knobs {
  uint32_t phy_count;      // PHYs the attach reports (2 unless a test sets 1)
  uint32_t hw_mode;        // hardware-mode word of the PHY list
  uint32_t ctl_len;        // CTL blob length word
  uint32_t ctl_bad;        // non-zero: the CTL check fails
  uint32_t bdf_init_fail;  // non-zero: board-data operation 0 fails
};
extern interim_halphy_knobs interim_halphy;
struct interim_halphy_counts {
  uint32_t attach, device_init, otp_loads, ani_enable, dump_init, ctl_attach;
  uint32_t regdomain, ctl_calls;  // the last CTL regulatory domain set
  uint8_t ctl[2];                  // and its CTL groups {5 GHz, 2.4 GHz}
};
extern interim_halphy_counts interim_halphy_calls;
// PHY restart pulses per PHY (interim_whal_recv.cpp).
extern uint32_t interim_halphy_phy_restarts[2];

// Knobs of the transmit-power interims (interim_whal_xmit.cpp): the rate
// power lookup (null: 20 for every rate), the chain delta (absent unless
// chain_delta_present) and the last band limit set per PHY.
struct interim_halphy_tpc_knobs {
  int32_t (*rate_tpc)(uint32_t rix, uint32_t flags, uint32_t tpc_class);
  uint32_t chain_delta_present;
  int8_t chain_delta;
  uint32_t band_limit[2];
  uint32_t band_limit_calls;
};
extern interim_halphy_tpc_knobs interim_halphy_tpc;
// The PHY reset steps the interim definitions of interim_whal_reset.cpp
// were called with, in order (one code per call), and their knobs.
enum : uint32_t {
  INTERIM_HALPHY_UPDATE_RESET_PARMS = 1,
  INTERIM_HALPHY_PROG_INI_TABLES,
  INTERIM_HALPHY_PROG_CHAN_FLAGS,
  INTERIM_HALPHY_PROG_CHANNEL_SETTINGS,
  INTERIM_HALPHY_SET_CHANNEL,
  INTERIM_HALPHY_CALIBRATE_CHANNEL,
  INTERIM_HALPHY_ANI_RESET,
  INTERIM_HALPHY_DO_RESET,
  INTERIM_HALPHY_BBWDOG,
  INTERIM_HALPHY_ANT_SWITCH,
  INTERIM_HALPHY_SPECTRAL_CONFIGURE,
  INTERIM_HALPHY_SPECTRAL_DISABLE,
  INTERIM_HALPHY_SPECTRAL_START,
  INTERIM_HALPHY_RESET_LOG_MAX = 256,
};
struct interim_halphy_reset_call {
  uint32_t code;
  uint32_t phy_id;
  uint32_t a, b;  // the call's first two scalar arguments (op and value for the watchdog)
};
struct interim_halphy_reset_log_t {
  uint32_t count;
  interim_halphy_reset_call call[INTERIM_HALPHY_RESET_LOG_MAX];
  uint32_t unsupported_mhz;  // a frequency IsChannelSupported refuses (0: none)
};
extern interim_halphy_reset_log_t interim_halphy_reset_log;

// Knobs and records of the PHY interims the pdev services call
// (interim_pdevsvc.cpp); they go when the PHY layer lands.
#pragma once
#include <stdint.h>

struct interim_halphy_pdevsvc_state {
  uint32_t tx_power_cfg[2], tx_power_cfg_calls[2];
  uint32_t tx_power_limit[2];
  uint32_t ani_control[2], ani_level[2];
  uint32_t noise_immunity[2][2];
  uint32_t band_power_offset[2], band_power_offset_calls;   // by band (0 5 GHz, 1 2.4 GHz)
  uint32_t phy_switch[2];
  uint32_t stat[2][32];          // knob: what the statistic getter answers by PHY and id
  uint16_t state_value[2];       // knob
  uint8_t state_flags[2];        // knob: bit 3 RSSI calibrated
  uint8_t chip_table_mac_count[4];   // knob (0: the default table)
  uint8_t feature_bytes[2];          // knob: the board data's two feature bytes
};
extern interim_halphy_pdevsvc_state interim_halphy_pdevsvc;
// The notification target each PHY relays to (halphy_set_notify_target).
struct interim_halphy_notify_target {
  void* ctx;
  void (*fn)(void* ctx, uint32_t arg, uint32_t value);
};
extern interim_halphy_notify_target interim_halphy_notify[];

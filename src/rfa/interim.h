// Knobs and counters of the interim definitions of this folder (interim.cpp)
// that tests read or set; they go with the definitions when the RF chip
// drivers land.
#pragma once
#include <stdint.h>

// Chip id that the interim chip-id read reports (tests set it; 0 until set).
extern uint32_t interim_rfa_chip_id;
// What the interim identity reads report: the chip revision, the efuse
// configuration word, the part/version word and the chip variant (also the
// efuse group's slot 4).
struct interim_rfa_identity_knobs {
  uint32_t chip_rev;
  uint32_t efuse_cfg;
  uint32_t part_version;
  uint32_t variant;
};
extern interim_rfa_identity_knobs interim_rfa_identity;
// Antenna-switch logs the MAC resets asked for.
extern uint32_t interim_rfa_ant_switch_logs;
// WLAN antenna-switch settings asked for: count and the last chains and level.
struct interim_rfa_wlan_as_calls {
  uint32_t count, chain_mask, level;
};
extern interim_rfa_wlan_as_calls interim_rfa_wlan_as;
// RF chip resets (configuration operation 15).
extern uint32_t interim_rfa_chip_resets;

// The chip's DC-offset correction tables as the interim table write kept
// them: the last 1004-byte record per chain (12-byte head, then RF I, RF Q,
// baseband I and baseband Q tables of u32 codes), writes per chain and
// read-backs.
enum : uint32_t { INTERIM_RFA_RXDCO_LUT_BYTES = 1004 };
struct interim_rfa_rxdco_state {
  uint8_t lut[2][INTERIM_RFA_RXDCO_LUT_BYTES];
  uint32_t writes[2];
  uint32_t read_backs;
};
extern interim_rfa_rxdco_state interim_rfa_rxdco;

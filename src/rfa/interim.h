// Knobs and counters of the interim definitions of this folder (interim.cpp)
// that tests read or set; they go with the definitions when the RF chip
// drivers land.
#pragma once
#include <stdint.h>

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

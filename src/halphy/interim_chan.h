// Knobs and records of the interim PHY steps of the channel change's chain
// re-programming and board-data operations (interim_chan.cpp).
#pragma once
#include <stdint.h>

struct interim_halphy_chan_state {
  uint32_t phy_active_writes;     // SetPhyActive calls
  uint32_t phy_active;            // last value
  uint32_t rfa_tunes, rx_cfgs, cca_programs;
  uint32_t bdf_ops_present;       // knob: non-zero makes operations 45, 59 and 63 present
  uint8_t band_flag_2g, band_flag_5g, chain_value;  // what operations 63 and 59 answer
  uint32_t chan_applies;          // operation 45 calls
};
extern interim_halphy_chan_state interim_halphy_chan;

// Channel number and centre frequency conversion.
//
// IEEE channel numbers of the 2.4 GHz band (1 to 14), the 2.5 GHz public
// safety numbering (15 to 26), the 4.9 GHz half-channel numbering and the
// 5 GHz band. The frequency-to-channel formulas are computed in signed
// arithmetic with truncating division, so a frequency below a band's base
// gives the formula's (possibly negative) value instead of a wrapped one.
#pragma once
#include <stdint.h>

// Centre frequency in MHz of a channel number.
int32_t wlan_chan_to_freq(int32_t chan);
// Channel number of a centre frequency in MHz.
int32_t wlan_freq_to_chan(uint32_t freq);
// wlan_freq_to_chan of the low 16 bits of `value`.
int32_t wlan_freq_to_chan_u16(uint32_t value);

// Channel number and centre frequency conversion (see wlan_chan_freq.h).
#include "os/wlan_chan_freq.h"

namespace {
constexpr int32_t CHAN_FREQ_2G_BASE = 2407;    // channel 0 of the 2.4 GHz band
constexpr int32_t CHAN_FREQ_CH14 = 2484;       // channel 14 is off the 5 MHz grid
constexpr int32_t CHAN_14 = 14;
constexpr int32_t CHAN_FREQ_PS_BASE = 2512;    // channel 15, first 20 MHz public-safety channel
constexpr int32_t CHAN_PS_FIRST = 15;
constexpr int32_t CHAN_PS_LAST = 26;
constexpr int32_t CHAN_PS_STEP = 20;
constexpr int32_t CHAN_FREQ_5G_BASE = 5000;
constexpr int32_t CHAN_STEP = 5;
constexpr int32_t FREQ_2G_MAX = 2999;
constexpr int32_t FREQ_5G_BASE = 5000;
constexpr int32_t FREQ_49_HALF_LO = 4941;      // 4.9 GHz half-megahertz numbering
constexpr int32_t FREQ_49_HALF_HI = 4989;
constexpr int32_t FREQ_49_HALF_ORIGIN = 49400; // in tenths of MHz
constexpr int32_t FREQ_49_MAX = 4900;
constexpr int32_t FREQ_4G_BASE = 4000;
}  // namespace

int32_t wlan_chan_to_freq(int32_t chan) {
  // 64-bit intermediate: a channel number from the host never overflows.
  const int64_t c = chan;
  int64_t f;
  if (c == CHAN_14)
    f = CHAN_FREQ_CH14;
  else if (c < CHAN_14)
    f = CHAN_FREQ_2G_BASE + CHAN_STEP * c;
  else if (c <= CHAN_PS_LAST)
    f = CHAN_FREQ_PS_BASE + CHAN_PS_STEP * (c - CHAN_PS_FIRST);
  else
    f = CHAN_FREQ_5G_BASE + CHAN_STEP * c;
  return (int32_t)(uint32_t)f;
}

int32_t wlan_freq_to_chan(uint32_t freq_mhz) {
  // Above 5 GHz in unsigned arithmetic, so that any 32-bit input is defined.
  if (freq_mhz > (uint32_t)FREQ_5G_BASE) return (int32_t)((freq_mhz - (uint32_t)FREQ_5G_BASE) / (uint32_t)CHAN_STEP);
  const int32_t f = (int32_t)freq_mhz;
  if (f <= FREQ_2G_MAX) {
    if (f == CHAN_FREQ_CH14) return CHAN_14;
    if (f > CHAN_FREQ_CH14) return (f - CHAN_FREQ_PS_BASE) / CHAN_PS_STEP + CHAN_PS_FIRST;
    return (f - CHAN_FREQ_2G_BASE) / CHAN_STEP;
  }
  // 3000 to 5000 MHz.
  if (f >= FREQ_49_HALF_LO && f <= FREQ_49_HALF_HI) {
    // A frequency ending in 2 or 7 stands for the half-megahertz centre above it.
    const int32_t tenths = (f % CHAN_STEP == 2) ? 10 * f + 5 : 10 * f;
    return (tenths - FREQ_49_HALF_ORIGIN) / CHAN_STEP;
  }
  if (f <= FREQ_49_MAX) return ((f - CHAN_FREQ_PS_BASE) & 0xffff) / CHAN_PS_STEP + CHAN_PS_FIRST;
  return ((f - FREQ_4G_BASE) & 0xffff) / CHAN_STEP;
}

int32_t wlan_freq_to_chan_u16(uint32_t value) { return wlan_freq_to_chan(value & 0xffffu); }

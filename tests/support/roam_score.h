// The RSSI terms of the roam tests' weighted candidate score: best -55,
// good -70 and bad -80 dBm, percents 80 and 30 at the good and bad
// thresholds, buckets of 5 and 4 dB.
#pragma once
#include <cstdint>

#include "wlan/roam/wlan_roam.h"

namespace test_roam {

inline void SetRssiBuckets(uint32_t* score_params) {
  uint32_t* p = score_params;
  p[WLAN_ROAM_SP_BEST] = (uint16_t)-55;
  p[WLAN_ROAM_SP_GOOD] = (uint16_t)-70;
  p[WLAN_ROAM_SP_BAD] = (uint16_t)-80;
  p[WLAN_ROAM_SP_GOOD_PCNT] = 80;
  p[WLAN_ROAM_SP_BAD_PCNT] = 30;
  p[WLAN_ROAM_SP_GOOD_BUCKET] = 5;
  p[WLAN_ROAM_SP_BAD_BUCKET] = 4;
}

}  // namespace test_roam

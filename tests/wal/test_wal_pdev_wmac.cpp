// The pdev's hand-down of the partial power-save wake value and interval
// into its MAC's low-power record.
#include <gtest/gtest.h>

#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/zn_wal_connection_pause.h"
#include "whal/whal_main.h"
#include "whal/whal_power_config_seq.h"
#include "wal/core/zn_wal_connection_pause.h"

namespace {

TEST(WalPdevWmac, WakeValueAndIntervalReachTheMacRecord) {
  whal_power_config_defaults();
  g_whal_mac_ctx[1].mac_id = 1;
  static wal_pdev pd;
  pd.mac_ctx = &g_whal_mac_ctx[1];
  whal_wmac_lp_cfg& rec = g_whal_wmac_lp_cfg[1];

  wal_pdev_set_wmac_wake_value(&pd, 7);
  EXPECT_EQ(7u, rec.timed_sleep_opt);
  EXPECT_EQ(WAL_PDEV_PPS_WAKE_FLAGS, g_wal_pdev_pps[1].flags);
  wal_pdev_set_wmac_wake_value(&pd, 9);  // the flags are set: kept
  EXPECT_EQ(7u, rec.timed_sleep_opt);
  g_wal_pdev_pps[1].flags |= 0x1;
  wal_pdev_set_wmac_wake_value(&pd, 0);
  EXPECT_EQ(0u, rec.timed_sleep_opt);
  EXPECT_EQ(0x1u, g_wal_pdev_pps[1].flags) << "only the wake flags are cleared";

  wal_pdev_set_wmac_interval(&pd, 3 * 102400 + 5);
  EXPECT_EQ(3u, rec.timed_sleep_val);
  EXPECT_EQ(3u * 102400 + 5, g_wal_pdev_pps[1].interval);
  wal_pdev_set_wmac_interval(&pd, 1000);  // below one unit: kept, the field stays
  EXPECT_EQ(3u, rec.timed_sleep_val);
  EXPECT_EQ(1000u, g_wal_pdev_pps[1].interval);
  EXPECT_EQ(900u, g_whal_wmac_lp_cfg[0].timed_sleep_val) << "MAC 0's record is untouched";
}

// The interval unit at its edge: 102399 gives no quotient (the field
// stays), 102400 gives 1; the same value again changes nothing. Any one of
// the wake flags 0x60c blocks a new wake value, and lets a zero clear them.
TEST(WalPdevWmac, IntervalUnitAndEachWakeFlag) {
  whal_power_config_defaults();
  g_whal_mac_ctx[1].mac_id = 1;
  static wal_pdev pd;
  pd.mac_ctx = &g_whal_mac_ctx[1];
  whal_wmac_lp_cfg& rec = g_whal_wmac_lp_cfg[1];
  g_wal_pdev_pps[1] = {};
  rec.timed_sleep_val = 77;
  wal_pdev_set_wmac_interval(&pd, 102399);
  EXPECT_EQ(77u, rec.timed_sleep_val);
  EXPECT_EQ(102399u, g_wal_pdev_pps[1].interval);
  wal_pdev_set_wmac_interval(&pd, 102400);
  EXPECT_EQ(1u, rec.timed_sleep_val);
  rec.timed_sleep_val = 55;
  wal_pdev_set_wmac_interval(&pd, 102400);  // unchanged: not applied again
  EXPECT_EQ(55u, rec.timed_sleep_val);
  wal_pdev_set_wmac_interval(&pd, 2 * 102400 - 1);
  EXPECT_EQ(1u, rec.timed_sleep_val);

  for (uint32_t flag : {0x4u, 0x8u, 0x200u, 0x400u}) {
    SCOPED_TRACE(flag);
    g_wal_pdev_pps[1].flags = (uint16_t)(flag | 0x1);
    rec.timed_sleep_opt = 3;
    wal_pdev_set_wmac_wake_value(&pd, 9);
    EXPECT_EQ(3u, rec.timed_sleep_opt) << "a wake flag set: the value is kept";
    wal_pdev_set_wmac_wake_value(&pd, 0);
    EXPECT_EQ(0u, rec.timed_sleep_opt);
    EXPECT_EQ(0x1u, g_wal_pdev_pps[1].flags);
  }
  // No flag set: a zero changes nothing.
  g_wal_pdev_pps[1].flags = 0x2;
  rec.timed_sleep_opt = 4;
  wal_pdev_set_wmac_wake_value(&pd, 0);
  EXPECT_EQ(4u, rec.timed_sleep_opt);
  EXPECT_EQ(0x2u, g_wal_pdev_pps[1].flags);
  wal_pdev_set_wmac_wake_value(&pd, 6);
  EXPECT_EQ(6u, rec.timed_sleep_opt);
  EXPECT_EQ(0x60eu, g_wal_pdev_pps[1].flags) << "all four wake flags set";
}

}  // namespace

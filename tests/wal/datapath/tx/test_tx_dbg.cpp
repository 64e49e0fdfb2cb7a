// The transmit debug commands of unit-test module 0x44: the switches each
// command sets, refused arguments, and the data-stall modes with their
// vdev check.
#include <gtest/gtest.h>

#include <vector>

#include "sim/core/sim_core.h"
#include "tests/wal/wal_test_util.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/datapath/tx/zn_wal_tx_de.h"
#include "wal/core/zn_wal_peer.h"
#include "wal/core/zn_wal_vdev.h"

namespace {

const uint8_t kApMac[6] = {0x02, 0x0e, 0, 0, 0, 0x01};
const uint8_t kStaMac[6] = {0x02, 0x0e, 0, 0, 0, 0x11};
const uint8_t kBssid[6] = {0x02, 0x0e, 0, 0, 0, 0x51};

class WalTxDbg : public wal_test::WalFixture {
 public:
  void SetUp() override {
    boot(wal_test::kOneMac);
    wal_attach_cfg c = wal_test::typical_cfg();
    c.max_vdevs = 4;
    c.max_peers = 16;
    c.max_tids = 80;
    ASSERT_EQ(WAL_STATUS_OK, attach(c));
    pdev_ = table_[0];
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
      ASSERT_EQ(0, wal_vdev_attach(pdev_, &ap_, kApMac, WAL_VDEV_TYPE_AP, 0, 0, 0));
      ASSERT_EQ(0, wal_vdev_attach(pdev_, &sta_, kStaMac, WAL_VDEV_TYPE_STA, 1, 0, 0));
      ASSERT_EQ(0, wal_peer_alloc(sta_, &bss_, kBssid, nullptr, nullptr, WAL_PEER_TYPE_BSS, nullptr));
    }));
    ASSERT_TRUE(sim::wait_idle());
    sta_->bss_peer = bss_;
  }
  void Ut(const std::vector<uint32_t>& args, uint32_t vdev = 1) {
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { wal_tx_unit_test((uint32_t)args.size(), args.data(), vdev); }));
    ASSERT_TRUE(sim::wait_idle());
  }
  wal_tx_pdev* Ctx() const { return static_cast<wal_tx_pdev*>(pdev_->tx_send); }

  wal_pdev* pdev_ = nullptr;
  wal_vdev* ap_ = nullptr;
  wal_vdev* sta_ = nullptr;
  wal_peer* bss_ = nullptr;
};

// The switches of commands 2-5 and 7, and arguments that do nothing.
TEST_F(WalTxDbg, CommandsAndTheirSwitches) {
  Ut({7, 0x101});
  EXPECT_EQ(1, g_wal_tx_de_trace) << "the low byte";
  Ut({7, 0});
  EXPECT_EQ(0, g_wal_tx_de_trace);
  Ut({8, 1});   // another command with two arguments
  EXPECT_EQ(0, g_wal_tx_de_trace);

  Ut({2, 0, 1});
  EXPECT_EQ(1u << 30, Ctx()->coex_sched_pause & (3u << 30));
  Ut({2, 0, 0});
  EXPECT_EQ(1u << 31, Ctx()->coex_sched_pause & (3u << 30));
  Ut({2, 1, 1});   // no second MAC here
  Ut({2, 7, 1});   // a pdev index above 1
  EXPECT_EQ(1u << 31, Ctx()->coex_sched_pause & (3u << 30));

  Ut({4, 0, 2});   // burst TXOP: flag bit 1, mode bit 30 of the pdev's word
  EXPECT_EQ(1u << 30, Ctx()->burst_txop_word & (1u << 30));
  Ut({4, 0, 0});
  EXPECT_EQ(0u, Ctx()->burst_txop_word & (1u << 30));

  Ut({5, 1, 0});
  EXPECT_EQ(1u, g_wal_tx_dbg_rx_pktinfo_flag);
  Ut({5, 0, 0});
  EXPECT_EQ(0u, g_wal_tx_dbg_rx_pktinfo_flag);

  Ut({3, 1, 5});
  EXPECT_TRUE(sim::diag_contains("Unsupported argument for WDI TX stats"));
  Ut({3, 2, 9});
  EXPECT_TRUE(sim::diag_contains("Unsupported argument for WDI RX stats"));
  Ut({3, 4, 0});
  EXPECT_TRUE(sim::diag_contains("Unsupported argument for WDI stats"));

  Ut({1});
  Ut({1, 2, 3, 4});
  EXPECT_TRUE(sim::diag_contains("wal_tx_dbg_enable_delay_sched-FAILED : provide correct arguments (4)"));
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [] { wal_tx_unit_test(3, nullptr, 0); }));
}

// Command 6: modes 0, 3, 4 and 5 set by a non-zero value, cleared by 0;
// modes above 6 change nothing; mode 1 programs the BSS peer's TID filters
// and holds them; mode 6 arms the baseband watchdog.
TEST_F(WalTxDbg, DataStallModes) {
  struct Row {
    uint32_t mode, value, expect;
  } rows[] = {{4, 1, 4}, {4, 0, 0}, {5, 3, 5}, {9, 1, 5}, {3, 1, 3}, {0, 1, 0}, {6, 0x20, 6}, {5, 0, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode);
    Ut({6, r.mode, r.value});
    EXPECT_EQ(r.expect, pdev_->data_stall.mode);
  }
  wal_peer_tid* t = nullptr;
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] { ASSERT_EQ(0, zn_wal_peer_alloc_tid(bss_, 0, &t, 0)); }));
  ASSERT_TRUE(sim::wait_idle());
  Ut({6, 1, 1});
  EXPECT_EQ(1u, pdev_->data_stall.mode);
  EXPECT_TRUE(t->flags & WAL_TID_F_HW_FILTER);
  // While the mode is 1 another request to clear the filter is ignored.
  zn_wal_peer_set_hw_filter(t, 0);
  EXPECT_TRUE(t->flags & WAL_TID_F_HW_FILTER);
  Ut({6, 1, 0});
  EXPECT_EQ(0u, pdev_->data_stall.mode);
  EXPECT_FALSE(t->flags & WAL_TID_F_HW_FILTER);
  // Mode 1 naming a vdev without a BSS peer is logged and changes nothing.
  Ut({6, 1, 1}, 3);
  EXPECT_EQ(0u, pdev_->data_stall.mode);
}

// A data-stall command naming an up vdev that is not a station vdev is refused.
TEST_F(WalTxDbg, DataStallRefusedForAnUpNonStationVdev) {
  ap_->flags |= WAL_VDEV_F_UP;
  Ut({6, 4, 1}, 0);
  EXPECT_EQ(0u, pdev_->data_stall.mode);
  EXPECT_TRUE(sim::diag_contains("data_stall debug support is not allowed as the vdev_type is not"));
  Ut({6, 4, 1}, 1);   // the station vdev
  EXPECT_EQ(4u, pdev_->data_stall.mode);
  Ut({6, 4, 0}, 200);   // a vdev id beyond the table: no vdev
  EXPECT_EQ(0u, pdev_->data_stall.mode);
}

}  // namespace

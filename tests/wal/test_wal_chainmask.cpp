// Pdev chain masks, spectral scan and modem indications: which requests
// re-program the PHY and which reach rate control and the event handlers,
// the spectral bits of the receive filter, and the modem states that become
// pdev events.
#include <functional>
#include <mutex>
#include <vector>

#include "hw/sim_hw.h"
#include "wal/core/interim.h"
#include "wlan/power/wal/interim.h"
#include "wal/core/wal_channel_change.h"
#include "wal/core/zn_wal_phy_dev_chainmask.h"
#include "wal_test_util.h"
#include "whal/whal_recv.h"
#include "whal/whal_xmit.h"

namespace {

struct Ev {
  wal_pdev* pdev;
  uint32_t type, a, b;
};
std::mutex g_mu;
std::vector<Ev> g_events;
void on_event(void* obj, wal_pdev_event* ev, void*) {
  std::lock_guard<std::mutex> g(g_mu);
  if (ev->type == WAL_PDEV_EVT_CHAINMASK) {
    uint8_t m[2];
    memcpy(m, ev->data, 2);
    g_events.push_back({static_cast<wal_pdev*>(obj), ev->type, m[0], m[1]});
  } else {
    g_events.push_back({static_cast<wal_pdev*>(obj), ev->type, ev->data[0], ev->data[1]});
  }
}

class WalChainmask : public wal_test::WalFixture {
 protected:
  void SetUp() override {
    boot(wal_test::kTwoMacs);
    ASSERT_EQ(WAL_STATUS_OK, attach(wal_test::typical_cfg()));
    ASSERT_TRUE(test_boot::run_on(0, [&] {
      for (uint32_t m = 0; m < 2; ++m)
        wal_pdev_register_event_handler(table_[m], on_event, nullptr,
                                        (uint32_t)WAL_PDEV_EVT_CHAINMASK | WAL_PDEV_EVT_MODEM_IND);
    }));
  }
  wal_pdev* pdev() { return table_[0]; }
  void On0(const std::function<void()>& f) {
    ASSERT_TRUE(test_boot::run_on(0, f));
    ASSERT_TRUE(sim::wait_idle());
  }
  std::vector<Ev> Take() {
    std::lock_guard<std::mutex> g(g_mu);
    std::vector<Ev> r;
    r.swap(g_events);
    return r;
  }
  static uint32_t Filter() { return g_whal_rx_cfg_shadow[0].rx_filter_mask; }
};

// Both masks: the PHY's chains on the current channel, then rate control and
// event 0x2000; exactly one mask zero: nothing; both zero: rate control and
// the event only. Each runs inside a wake request.
TEST_F(WalChainmask, RequestsByTheirMasks) {
  struct Row {
    uint8_t rx, tx;
    bool applied, phy;
  };
  const Row rows[] = {{0, 1, false, false}, {1, 0, false, false}, {0, 0, true, false}, {1, 3, true, true}};
  for (const Row& r : rows) {
    halphy_phy_state[0].tx_chainmask = halphy_phy_state[0].rx_chainmask = 0;
    pdev()->rc.tx_chainmask[0] = pdev()->rc.tx_chainmask[1] = 0;
    wal_chainmask_req q{r.rx, r.tx, {0x21, 0x43}, {7, 9}, 0, {0, 0}};
    On0([&] { wal_pdev_apply_chainmasks_internal(pdev(), &q); });
    EXPECT_EQ(r.phy ? r.tx : 0u, halphy_phy_state[0].tx_chainmask) << +r.rx << "/" << +r.tx;
    EXPECT_EQ(r.phy ? r.rx : 0u, halphy_phy_state[0].rx_chainmask);
    if (r.phy) {
      EXPECT_EQ(7, pdev()->chain_cfg[0]);
    }
    // Rate control takes the low four bits of each band byte.
    EXPECT_EQ(r.applied ? 1 : 0, pdev()->rc.tx_chainmask[0]);
    EXPECT_EQ(r.applied ? 3 : 0, pdev()->rc.tx_chainmask[1]);
    const auto ev = Take();
    if (!r.applied) {
      EXPECT_TRUE(ev.empty());
      continue;
    }
    EXPECT_EQ(2, pdev()->rc.max_nss);
    ASSERT_EQ(1u, ev.size());
    EXPECT_EQ(pdev(), ev[0].pdev);
    EXPECT_EQ(r.tx, ev[0].a);
    EXPECT_EQ(r.rx, ev[0].b);
  }
  EXPECT_EQ(0, wal_test::pm_wal_client_held(pdev())) << "every wake request released";
  // The uniform request: the transmit mask is also the band word and the
  // power table's chain value.
  whal_tx_state* ts = whal_tx_state_of(pdev()->mac_ctx);
  On0([&] { wal_pdev_apply_uniform_chainmask(pdev(), 3, 1); });
  EXPECT_EQ(3u, halphy_phy_state[0].tx_chainmask);
  EXPECT_EQ(1u, halphy_phy_state[0].rx_chainmask);
  EXPECT_EQ(3, pdev()->rc.tx_chainmask[0]);
  EXPECT_EQ(3, pdev()->rc.tx_chainmask[1]);
  EXPECT_EQ(3, ts->tpc_chain_cfg[2]);
  uint32_t tx = 0, rx = 0;
  wal_pdev_get_chainmasks(pdev(), &tx, &rx);
  EXPECT_EQ(3u, tx);
  EXPECT_EQ(1u, rx);
  EXPECT_EQ(1u, Take().size());
}

// Spectral reception follows the mode and the channel's flags (bit 15 of
// the filter, the PHY's scan enable PHY +0x1C4 bit 0); spectral scan
// configures and disables with bit 16, starts only while the scan control
// (PHY +0x194 bit 0) shows the configured scan, and resets on action 2.
TEST_F(WalChainmask, SpectralFilterBitsAndScanActions) {
  const uint32_t regs = pdev()->phy->phy_regs;
  const halphy_spectral_rec& rec = halphy_spectral_recs[pdev()->phy->phy_id];
  auto phy_reg = [&](uint32_t off) { return sim::hw::peek(sim::hw::win(regs + off)); };
  On0([&] { wal_pdev_spectral_set_enable(pdev(), 0); });
  EXPECT_TRUE(Filter() & WAL_RX_FILTER_SPECTRAL);
  EXPECT_EQ(1u, phy_reg(0x1c4) & 1);
  On0([&] { wal_pdev_spectral_set_enable(pdev(), 1); });
  EXPECT_FALSE(Filter() & WAL_RX_FILTER_SPECTRAL);
  EXPECT_EQ(0u, phy_reg(0x1c4) & 1);
  for (uint16_t flags : {0x4, 0x100}) {
    pdev()->cur_chan.flags = flags;
    On0([&] { wal_pdev_spectral_sync(pdev()); });
    EXPECT_TRUE(Filter() & WAL_RX_FILTER_SPECTRAL) << flags;
    pdev()->cur_chan.flags = 0;
    On0([&] { wal_pdev_spectral_sync(pdev()); });
    EXPECT_FALSE(Filter() & WAL_RX_FILTER_SPECTRAL);
  }

  // Nothing configured: the control register refuses the start.
  sim::hw::poke(sim::hw::win(regs + 0x463f8), 0x1234);
  On0([&] { wal_spectral_scan_enable(pdev(), 1, 0); });
  EXPECT_EQ(0u, rec.started);
  EXPECT_EQ(0x1234u, phy_reg(0x463f8));
  // Configure, then the start the running scan allows: the watchdog replaced.
  On0([&] { wal_spectral_scan_enable(pdev(), 1, 1); });
  EXPECT_TRUE(Filter() & WAL_RX_FILTER_SPECTRAL_SCAN);
  EXPECT_EQ(1u, rec.configured);
  EXPECT_EQ(1u, rec.started);
  EXPECT_EQ(0x80012u, phy_reg(0x463f8));
  EXPECT_EQ(3u, phy_reg(0x194) & 0xf) << "running, active trigger";
  On0([&] { wal_spectral_scan_enable(pdev(), 2, 2); });
  EXPECT_FALSE(Filter() & WAL_RX_FILTER_SPECTRAL_SCAN);
  EXPECT_EQ(0u, rec.active);
  EXPECT_EQ(0u, rec.started);
  EXPECT_EQ(0u, phy_reg(0x194) & 0xf);
  EXPECT_EQ(0x1234u, phy_reg(0x463f8)) << "the watchdog restored";
  EXPECT_EQ(0, wal_test::pm_wal_client_held(pdev()));
}

// Monitor 1 with hysteresis (95, 85, 85, 70: on, then off only), monitors 23
// and 25 on any nonzero level; repeats, unknown commands and monitors give
// no event. Each change reaches both pdevs.
TEST_F(WalChainmask, ModemIndicationsBecomePdevEvents) {
  struct Row {
    uint32_t monitor, level, command;
    int state;   // -1: no event
  };
  const Row rows[] = {
      {1, 95, 0, 1}, {1, 85, 0, -1}, {1, 85, 1, -1}, {1, 70, 3, 0}, {1, 80, 7, -1},
      {23, 5, 0, 1}, {23, 9, 0, -1}, {23, 0, 0, 0},  {25, 1, 1, 1}, {25, 0, 1, 0},
      {1, 95, 2, -1}, {1, 95, 8, -1}, {1, 95, 0xffffffff, -1}, {7, 95, 0, -1},
  };
  for (const Row& r : rows) {
    On0([&] { wal_cfcm_ksock_msg_ind(r.monitor, r.level, r.command); });
    const auto ev = Take();
    if (r.state < 0) {
      EXPECT_TRUE(ev.empty()) << r.monitor << " " << r.level << " " << r.command;
      continue;
    }
    ASSERT_EQ(2u, ev.size()) << r.monitor << " " << r.level;
    for (uint32_t m = 0; m < 2; ++m) {
      EXPECT_EQ((uint32_t)WAL_PDEV_EVT_MODEM_IND, ev[m].type);
      EXPECT_EQ(r.monitor, ev[m].a);
      EXPECT_EQ((uint32_t)r.state, ev[m].b);
    }
    EXPECT_NE(ev[0].pdev, ev[1].pdev);
  }
  // Fourteen indications: the history wrapped to entry 4, entry 3 the last.
  EXPECT_EQ(4u, g_wal_modem_ind.next);
  EXPECT_EQ(7, g_wal_modem_ind.history[3].monitor);
  EXPECT_EQ(0, sim::fatal_count());
}

// The PHY settings: link channels counted (never below 0) and handed down,
// the factory-test word in the PHY's record, the two configuration words.
TEST_F(WalChainmask, PhySettingsAndConfigurationWords) {
  On0([&] {
    wal_pdev_phy_update_link_chan(pdev(), 5180, 1);
    wal_pdev_phy_update_link_chan(pdev(), 2412, 1);
    wal_pdev_phy_update_link_chan(pdev(), 5180, 0);
  });
  EXPECT_EQ(1u, pdev()->link_chan_count);
  // 5180 removed: 2412 moved down to the first slot.
  EXPECT_EQ(2412u, halphy_phy_state[0].link_chan_mhz[0]);
  EXPECT_EQ(0u, halphy_phy_state[0].link_chan_mhz[1]);
  On0([&] {
    wal_pdev_phy_update_link_chan(pdev(), 5180, 0);
    wal_pdev_phy_update_link_chan(pdev(), 5180, 0);
  });
  EXPECT_EQ(0u, pdev()->link_chan_count);
  EXPECT_EQ(2412u, halphy_phy_state[0].link_chan_mhz[0]);
  On0([&] { wal_pdev_set_phy_tcmd_word(table_[1], 0xc0ffee); });
  EXPECT_EQ(0xc0ffeeu, halphy_phy_state[table_[1]->phy->phy_id].tcmd_word);
  wal_pdev_set_cfg_word_a(pdev(), 5);
  wal_pdev_set_cfg_word_b(pdev(), 6);
  EXPECT_EQ(5u, pdev()->cfg_word_a);
  EXPECT_EQ(6u, pdev()->cfg_word_b);
}

}  // namespace

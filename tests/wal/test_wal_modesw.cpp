// The hardware-mode switch on a two-MAC part (band mask, PHY mode, which
// MACs are activated, quiesced and resumed, the chain masks of the
// activation), the vdev migration's synchronisation between "WLAN RT" and
// "WLAN BE" through its three barrier points, the MAC mode choice, the BSS
// association id around the receive PCU and the vdev TSF reads.
#include <algorithm>
#include <functional>
#include <mutex>
#include <vector>

#include "coex/wal/interim.h"
#include "halphy/halphy_api.h"
#include "hw/sim_mac_recv.h"
#include "hw/sim_mac_reset.h"
#include "wal/core/interim.h"
#include "wlan/power/wal/interim.h"
#include "wal/core/wal_modules.h"
#include "wal/core/zn_wal_phy_dev_caps.h"
#include "wal/core/zn_wal_soc_dev_mode.h"
#include "wal/core/zn_wal_vdev_migrate.h"
#include "wal/datapath/rx/rx_test_rings.h"
#include "wal/datapath/tx/tx_sched.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/core/obj/wal_peer.h"
#include "wal_test_util.h"
#include "whal/whal_recv.h"
#include "whal/whal_reset.h"
#include "wal/core/wal_concurrency.h"
#include "wal/core/zn_wal_peer.h"
#include "wal/core/zn_wal_vdev.h"
#include "wal/datapath/tx/zn_wal_tx_flush.h"

namespace {

// Runs of the pdev's transmit completion thread stage.
uint32_t StageRuns(wal_pdev* pdev) {
  return __atomic_load_n(&static_cast<wal_tx_pdev*>(pdev->tx_send)->cmpl.stage_runs, __ATOMIC_RELAXED);
}

wal_channel chan(uint16_t mhz) {
  wal_channel c{};
  c.mhz = mhz;
  c.band_center_freq1 = mhz;
  return c;
}

struct Seen {
  uint32_t vdev_id, bit, word3, word4;
};
std::mutex g_mu;
std::vector<Seen> g_seen;
void on_vdev_event(void* obj, wal_pdev_event* ev, void*) {
  std::lock_guard<std::mutex> g(g_mu);
  g_seen.push_back({static_cast<wal_vdev*>(obj)->vdev_id, ev->type, ev->data[3], ev->data[4]});
}

class WalModeSwitch : public wal_test::WalFixture {
 protected:
  void SetUp() override {
    boot(wal_test::kTwoMacs);
    ASSERT_EQ(WAL_STATUS_OK, attach(wal_test::typical_cfg()));
    ASSERT_EQ(0u, g_wal_soc->hw_mode);
    g_seen.clear();
  }
  void Switch(uint32_t mode, uint16_t mhz0, uint16_t mhz1, uint16_t rx0 = 0, uint16_t rx1 = 0) {
    c_[0] = chan(mhz0);
    c_[1] = chan(mhz1);
    wal_channel_change_req req[2] = {};
    for (uint32_t i = 0; i < 2; ++i) req[i].channel = &c_[i];
    req[0].rx_chainmask = rx0;
    req[0].tx_chainmask = rx0;
    req[1].rx_chainmask = rx1;
    req[1].tx_chainmask = rx1;
    ASSERT_TRUE(test_boot::run_on(0, [&] { wal_soc_switch_mode(mode, req); }));
  }
  // Kinds of the SoC's event history records from running number `from` on.
  static std::vector<uint32_t> Kinds(uint32_t from) {
    std::vector<uint32_t> k;
    for (uint32_t back = g_wal_soc->hist_count - from; back-- > 0;) {
      wal_soc_hist_rec r{};
      if (wal_soc_hist_get(back, &r)) k.push_back(r.kind);
    }
    return k;
  }
  wal_vdev* Attach(wal_pdev* p, uint32_t id, uint32_t type) {
    wal_vdev* v = nullptr;
    EXPECT_TRUE(test_boot::run_on(0, [&] {
      EXPECT_EQ(0, wal_vdev_attach(p, &v, addr_, type, id, 0, 1));
      if (v) {
        EXPECT_EQ(0u, wal_vdev_register_event_handler(v, on_vdev_event, nullptr, 0xc00000));
      }
    }));
    return v;
  }
  wal_channel c_[2] = {};
};

// Mode 2 with MAC 0 on 2412 MHz and MAC 1 on 5180 MHz: band mask 0x21, RF
// mode 1, both MACs on their channels, history 9 then 10. Switching to it
// again only logs. Mode 0 then quiesces both MACs (they ran), resumes
// pdev 1 and activates only MAC 0, resuming its traffic; mode 3 gives RF
// mode 2. The awake holds are released each time.
TEST_F(WalModeSwitch, ModesBandMaskAndMacActivation) {
  const uint32_t hist = g_wal_soc->hist_count;
  const int32_t held[2] = {wal_test::pm_wal_client_held(table_[0]), wal_test::pm_wal_client_held(table_[1])};
  Switch(2, 2412, 5180);
  EXPECT_EQ(2u, g_wal_soc->hw_mode);
  EXPECT_EQ(0x21u, interim_wal_coex_mode.band_mask);
  EXPECT_EQ(2u, interim_wal_coex_mode.mode);
  EXPECT_EQ(1u, halphy_phy_list.hw_mode);
  EXPECT_EQ(2412, table_[0]->cur_chan.mhz);
  EXPECT_EQ(5180, table_[1]->cur_chan.mhz);
  EXPECT_EQ((std::vector<uint32_t>{WAL_SOC_HIST_MODE_SWITCH, WAL_SOC_HIST_MODE_DONE}), Kinds(hist));
  for (uint32_t m = 0; m < 2; ++m) {
    EXPECT_EQ(1u, table_[m]->reset_enable);
    EXPECT_EQ(1u, table_[m]->mac_active);
    EXPECT_EQ(held[m], wal_test::pm_wal_client_held(table_[m]));
  }

  const uint32_t changes = interim_wal_coex_mode.mode_changes, hist2 = g_wal_soc->hist_count;
  Switch(2, 2412, 5180);
  EXPECT_EQ(changes, interim_wal_coex_mode.mode_changes);
  EXPECT_EQ(hist2, g_wal_soc->hist_count);

  auto aborts_of = [&](uint32_t m) { return static_cast<const wal_tx_pdev*>(table_[m]->tx_send)->abort_count; };
  auto resumes_of = [&](uint32_t m) { return static_cast<const wal_tx_pdev*>(table_[m]->tx_send)->resume_count; };
  const uint32_t aborts[2] = {aborts_of(0), aborts_of(1)}, resumes[2] = {resumes_of(0), resumes_of(1)};
  sim::diag_clear();
  Switch(0, 5180, 2412);
  EXPECT_EQ(0u, g_wal_soc->hw_mode);
  EXPECT_EQ(0x10u, interim_wal_coex_mode.band_mask) << "only MAC 0, on 5 GHz";
  EXPECT_EQ(0u, halphy_phy_list.hw_mode);
  EXPECT_EQ(5180, table_[0]->cur_chan.mhz);
  EXPECT_EQ(5180, table_[1]->cur_chan.mhz) << "MAC 1 is not activated";
  EXPECT_EQ(0u, table_[1]->mac_active);
  // Two quiesces stop both MACs; the channel change's own abort on MAC 0
  // joins the quiesce's and does not stop it again. Both run again at the end.
  for (uint32_t m = 0; m < 2; ++m) {
    const auto* tx = static_cast<const wal_tx_pdev*>(table_[m]->tx_send);
    EXPECT_EQ(aborts[m] + 1, aborts_of(m)) << m;
    EXPECT_EQ(resumes[m] + 1, resumes_of(m)) << m;
    EXPECT_EQ(0u, tx->abort_mask) << m;
    EXPECT_EQ(0u, tx->cmpl.aborted) << m;
  }
  EXPECT_EQ(3u, rx_test::suspends());
  // Pdev 1 resumed, MAC 0 resumed after its activation (and once by its
  // channel change).
  EXPECT_EQ(3u, rx_test::resumes());

  Switch(3, 5180, 2412);
  EXPECT_EQ(2u, halphy_phy_list.hw_mode);
  EXPECT_EQ(0x12u, interim_wal_coex_mode.band_mask);
  EXPECT_EQ(1u, table_[1]->mac_active);
  EXPECT_EQ(0, sim::fatal_count());
}

// Activation programs a MAC's chain parameters and gives rate control the
// per-band bytes of its receive mask (byte 1 only with two chains) when its
// request carries masks; a request without masks leaves both alone.
TEST_F(WalModeSwitch, ActivationChainMasks) {
  for (wal_pdev* p : {table_[0], table_[1]}) p->rc.tx_chainmask[0] = p->rc.tx_chainmask[1] = 0;
  Switch(2, 2412, 5180, 3, 0);
  EXPECT_EQ(3u, halphy_phy_state[0].pdev_chain_param[0]);
  EXPECT_EQ(3, table_[0]->rc.tx_chainmask[0]);
  EXPECT_EQ(3, table_[0]->rc.tx_chainmask[1]);
  EXPECT_EQ(0, table_[1]->rc.tx_chainmask[0]) << "MAC 1's request has no masks";
  Switch(3, 2412, 5180, 0, 1);
  EXPECT_EQ(1u, halphy_phy_state[1].pdev_chain_param[0]);
  EXPECT_EQ(1, table_[1]->rc.tx_chainmask[0]);
  EXPECT_EQ(0, table_[1]->rc.tx_chainmask[1]) << "byte 1 only with two chains";
  EXPECT_EQ(1, table_[1]->rc.max_nss);
}

// Modes 1, 4, 5 and above are the firmware's own mistake.
TEST_F(WalModeSwitch, RefusedModesAssert) {
  for (uint32_t mode : {1u, 4u, 5u, 6u}) {
    SCOPED_TRACE(mode);
    c_[0] = chan(2412);
    c_[1] = chan(5180);
    const int before = sim::fatal_count();
    ASSERT_TRUE(test_boot::run_in_thread(
        [this, mode] {
          wal_channel_change_req req[2] = {};
          req[0].channel = &c_[0];
          req[1].channel = &c_[1];
          wal_soc_switch_mode(mode, req);
        },
        "mode"));
    EXPECT_EQ(before + 1, sim::fatal_count());
    g_wal_soc->hw_mode = 0;
  }
}

// The management-queue flush of a pdev reaches the queues every vdev has
// on it: a vdev of MAC 1 with a self peer on MAC 0 has that peer's TIDs 19,
// 21 and 22 flushed when MAC 0's queues are, and none when MAC 1's are.
TEST_F(WalModeSwitch, ManagementFlushReachesTheSelfPeersOtherMacsVdevsKeepHere) {
  wal_vdev* v = Attach(table_[1], 0, WAL_VDEV_TYPE_STA);
  ASSERT_TRUE(v);
  const uint8_t self[6] = {0x02, 0, 0, 0, 0x01, 0x30};
  wal_peer* p = nullptr;
  ASSERT_TRUE(test_boot::run_on(0, [&] {
    EXPECT_EQ(0, wal_peer_alloc(v, &p, self, nullptr, this, WAL_PEER_TYPE_SELF, table_[0]));
  }));
  ASSERT_TRUE(sim::wait_idle());
  ASSERT_TRUE(p);
  ASSERT_EQ(p, v->self_peer[0]);
  // The peer flush logs its pdev and mask as it posts the request.
  sim::diag_clear();
  ASSERT_TRUE(test_boot::run_on(0, [&] { wal_pdev_flush_vdev_mgmt_queues(table_[1]); }));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_FALSE(sim::diag_contains("wal_peer_flush_tids:"));
  ASSERT_TRUE(test_boot::run_on(0, [&] { wal_pdev_flush_vdev_mgmt_queues(table_[0]); }));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_TRUE(sim::diag_contains("wal_peer_flush_tids: pdev 0 mask 0x680000"));
}

// The migration of a station from MAC 0 to MAC 1 on two threads: "WLAN RT"
// prepares, rebinds the vdev and restarts its TIDs while "WLAN BE" drains
// the receive side and raises the events, meeting at the barrier three
// times (the test would hang otherwise). The receive side's last step comes
// after the rebinding; 0x400000 names both pdevs, 0x800000 reaches the
// vdev on its new pdev from both sides.
TEST_F(WalModeSwitch, MigrationSyncOverThreeBarrierPoints) {
  wal_vdev* v = Attach(table_[0], 0, WAL_VDEV_TYPE_STA);
  ASSERT_TRUE(v);
  const uint32_t compl_runs = StageRuns(table_[0]);
  const uint32_t hist = g_wal_soc->hist_count;
  uint32_t state_mid = 9, state_end = 9;
  ASSERT_TRUE(test_boot::run_on(0, [&] {
    wal_vdev_pre_migrate(1u << 0, table_[0], table_[1]);
    wal_pdev_get_migration_state(table_[0], &state_mid);
    zn_wal_vdev_to_pdev_detach(v);
    ASSERT_EQ(0, zn_wal_vdev_to_pdev_attach(v, table_[1]));
    wal_migrate_step(table_[1], 17, v, table_[0], 0, 0);
    wal_vdev_migration_barrier_wait();
    wal_vdev_migration_barrier_wait();
    wal_vdevs_deliver_migration_event(WLAN_THREAD_RT, 1u << 0, WAL_VDEV_EV_MIGRATED, table_[0], table_[1]);
    wal_vdev_migrate_tids(table_[1], 1u << 0, WAL_MIGRATE_TIDS_RESTART);
    wal_pdev_get_migration_state(table_[0], &state_end);
  }));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(0, sim::fatal_count());
  EXPECT_EQ(WAL_MIGRATION_HANDED_OVER, state_mid);
  EXPECT_EQ(WAL_MIGRATION_IDLE, state_end);
  EXPECT_EQ(compl_runs + 1, StageRuns(table_[0])) << "the source's completion status ran before the move";
  const std::vector<uint32_t> k = Kinds(hist);
  // Up to the rebinding the two threads take turns; after the last barrier
  // point the receive side's last record and the TID restart run side by side.
  const std::vector<uint32_t> turns = {WAL_MIGRATE_HIST_BEGIN,     WAL_MIGRATE_HIST_TIDS_BEGIN,
                                       WAL_MIGRATE_HIST_TIDS_END,  WAL_MIGRATE_HIST_SYNC_SENT,
                                       WAL_MIGRATE_HIST_RX_BEGIN,  WAL_MIGRATE_HIST_RX_DRAINED,
                                       WAL_MIGRATE_HIST_SYNC_DONE, WAL_MIGRATE_HIST_HANDED_OVER,
                                       17};
  ASSERT_EQ(turns.size() + 3, k.size());
  EXPECT_TRUE(std::equal(turns.begin(), turns.end(), k.begin()));
  std::vector<uint32_t> rest(k.begin() + (long)turns.size(), k.end());
  EXPECT_LT(std::find(rest.begin(), rest.end(), (uint32_t)WAL_MIGRATE_HIST_TIDS_BEGIN),
            std::find(rest.begin(), rest.end(), (uint32_t)WAL_MIGRATE_HIST_TIDS_END));
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ((std::vector<uint32_t>{WAL_MIGRATE_HIST_TIDS_BEGIN, WAL_MIGRATE_HIST_TIDS_END, WAL_MIGRATE_HIST_RX_DONE}),
            rest);
  std::lock_guard<std::mutex> g(g_mu);
  // The events raised on "WLAN BE" reach the handler on "WLAN RT" as
  // messages, after the move: their order among themselves is not fixed.
  ASSERT_EQ(3u, g_seen.size());
  const auto pre = std::find_if(g_seen.begin(), g_seen.end(), [](const Seen& e) { return e.bit == WAL_VDEV_EV_PRE_MIGRATE; });
  ASSERT_NE(g_seen.end(), pre);
  EXPECT_EQ(0u, pre->word3);
  EXPECT_EQ(1u, pre->word4);
  EXPECT_EQ(2, std::count_if(g_seen.begin(), g_seen.end(), [](const Seen& e) { return e.bit == WAL_VDEV_EV_MIGRATED; }));
}

// The management TIDs of a BSS peer get a scheduler post each, reason 1
// when they stop (the TIDs pause) and 0 when they restart; a vdev of the
// mask without a BSS peer is skipped.
TEST_F(WalModeSwitch, MigrateTidsPostsTheBssPeersManagementTids) {
  wal_vdev* sta = Attach(table_[0], 0, WAL_VDEV_TYPE_STA);
  wal_vdev* lone = Attach(table_[0], 1, WAL_VDEV_TYPE_STA);
  ASSERT_TRUE(sta && lone);
  const uint8_t ap[6] = {0x02, 0xaa, 0, 0, 0, 1};
  wal_peer* bss = nullptr;
  wal_peer_tid* t[2] = {};
  ASSERT_TRUE(test_boot::run_on(0, [&] {
    ASSERT_EQ(0, wal_peer_alloc(sta, &bss, ap, nullptr, nullptr, WAL_PEER_TYPE_BSS, nullptr));
    ASSERT_EQ(0, zn_wal_peer_alloc_tid(bss, WAL_TID_19, &t[0], 0));
    ASSERT_EQ(0, zn_wal_peer_alloc_tid(bss, WAL_TID_18, &t[1], 0));
  }));
  ASSERT_EQ(bss, sta->bss_peer);
  ASSERT_EQ(nullptr, lone->bss_peer);
  for (uint32_t phase : {(uint32_t)WAL_MIGRATE_TIDS_STOP, (uint32_t)WAL_MIGRATE_TIDS_RESTART}) {
    SCOPED_TRACE(phase);
    const uint16_t posts = tx_sched_post_count();
    ASSERT_TRUE(test_boot::run_on(0, [&] { wal_vdev_migrate_tids(table_[0], 0x3, phase); }));
    ASSERT_TRUE(sim::wait_idle());
    EXPECT_EQ((uint16_t)(posts + 2), tx_sched_post_count());
    for (wal_peer_tid* x : t)   // paused by reason 1, resumed by reason 0
      EXPECT_EQ(phase == WAL_MIGRATE_TIDS_STOP, (x->sched_flags & TX_SCHED_TID_PAUSED) != 0) << wal_peer_tid_num(x);
  }
  EXPECT_EQ(0, sim::fatal_count());
}

// The migration's own invariants: a second preparation while one runs, a
// vdev of the mask missing from the pdev, an up vdev with a data TID still
// running.
TEST_F(WalModeSwitch, MigrationInvariantsAreFatal) {
  wal_vdev* v = Attach(table_[0], 0, WAL_VDEV_TYPE_STA);
  ASSERT_TRUE(v);
  wal_pdev* p0 = table_[0];
  wal_pdev* p1 = table_[1];
  // A data TID that is neither paused nor waiting, with a sequence in
  // flight, keeps the vdev running.
  const uint8_t ap[6] = {0x02, 0xaa, 0, 0, 0, 2};
  wal_peer* bss = nullptr;
  wal_peer_tid* t0 = nullptr;
  ASSERT_TRUE(test_boot::run_on(0, [&] {
    ASSERT_EQ(0, wal_peer_alloc(v, &bss, ap, nullptr, nullptr, WAL_PEER_TYPE_BSS, nullptr));
    ASSERT_EQ(0, zn_wal_peer_alloc_tid(bss, 0, &t0, 0));
  }));
  ASSERT_TRUE(sim::wait_idle());
  const uint32_t saved = t0->sched_flags;
  const struct {
    const char* name;
    std::function<void()> body;
  } kCases[] = {
      {"running", [=] { p0->migration_state = WAL_MIGRATION_PREPARING; wal_vdev_pre_migrate(1, p0, p1); }},
      {"empty slot", [=] { wal_vdev_migrate_tids(p0, 1u << 2, WAL_MIGRATE_TIDS_STOP); }},
      {"tid running", [=] {
         v->flags |= WAL_VDEV_F_UP;
         t0->sched_flags &= ~TX_SCHED_TID_PAUSED;
         t0->cnt8 = 1;   // a sequence in flight
         wal_vdev_pre_migrate(1, p0, p1);
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    p0->migration_state = WAL_MIGRATION_IDLE;
    const int before = sim::fatal_count();
    ASSERT_TRUE(test_boot::run_in_thread(c.body, "migrate"));
    EXPECT_EQ(before + 1, sim::fatal_count());
  }
  t0->sched_flags = saved;
  t0->cnt8 = 0;
  v->flags &= ~WAL_VDEV_F_UP;
}

// The MAC mode by the vdev type starting (or none, going down) and the
// kinds of vdevs started on the MAC, in the rule order IBSS, station,
// access point, NAN data; reaching the MAC.
TEST_F(WalModeSwitch, MacModeChoice) {
  const struct {
    int32_t type;
    uint32_t started_type;   // 255: none
    uint32_t mode;
  } kCases[] = {
      {-1, WAL_VDEV_TYPE_STA, WAL_MAC_MODE_STA},   // a down leaving one station
      {WAL_VDEV_TYPE_NDI, 255, WAL_MAC_MODE_NDI},  // the only vdev
      {WAL_VDEV_TYPE_NDI, WAL_VDEV_TYPE_IBSS, WAL_MAC_MODE_IBSS},
      {WAL_VDEV_TYPE_NDI, WAL_VDEV_TYPE_AP, WAL_MAC_MODE_AP},
      {WAL_VDEV_TYPE_STA, WAL_VDEV_TYPE_AP, WAL_MAC_MODE_STA},
      {WAL_VDEV_TYPE_IBSS, WAL_VDEV_TYPE_STA, WAL_MAC_MODE_IBSS},
      {-1, 255, WAL_MAC_MODE_AP},
  };
  wal_pdev* p = table_[0];
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " started " << c.started_type);
    memset(p->started_by_type, 0, sizeof p->started_by_type);
    if (c.started_type != 255) p->started_by_type[c.started_type] = 1;
    ASSERT_TRUE(test_boot::run_on(0, [&] { wal_pdev_set_mac_mode(p, c.type); }));
    EXPECT_EQ(c.mode, p->mac_mode);
    EXPECT_EQ(c.mode, g_whal_reset_shadow[0].mac_mode);
  }
  memset(p->started_by_type, 0, sizeof p->started_by_type);
}

// The BSSID and 13-bit association id go in with the receive PCU stopped
// and it starts again; a stop that fails asks for a MAC reset instead.
TEST_F(WalModeSwitch, BssAssocIdAroundTheReceivePcu) {
  const uint8_t bssid[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  wal_pdev* p = table_[0];
  const uint32_t resets = table_[0]->svc.reset_requests;
  // The receive PCU (its control word's disable bit 1) is stopped around
  // the change and started again.
  const uint64_t pcu_ctrl = sim::hw::win(0x200000 + 0x111b4);
  sim::hw::set_access_log(true);
  const size_t writes = sim::hw::writes_to(pcu_ctrl).size();
  ASSERT_TRUE(test_boot::run_on(0, [&] { wal_set_bss_associd(p, 1, bssid, 0xe005); }));
  EXPECT_EQ(0, memcmp(bssid, g_whal_reset_shadow[0].bssid[1], 6));
  EXPECT_EQ(0x0005u, g_whal_reset_shadow[0].aid[1]);
  const std::vector<uint32_t> w = sim::hw::writes_to(pcu_ctrl);
  bool stopped = false;
  for (size_t i = writes; i < w.size(); ++i) stopped = stopped || (w[i] & 2);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(0u, sim::hw::peek(pcu_ctrl) & 2) << "started again";
  EXPECT_EQ(resets, table_[0]->svc.reset_requests);
  // A receive PCU that never goes idle: the stop fails and nothing restarts it.
  sim::hw::mac::withhold_rx_idle(0, true);
  ASSERT_TRUE(test_boot::run_on(0, [&] { wal_set_bss_associd(p, 1, bssid, 7); }));
  sim::hw::mac::withhold_rx_idle(0, false);
  EXPECT_EQ(7u, g_whal_reset_shadow[0].aid[1]);
  EXPECT_EQ(2u, sim::hw::peek(pcu_ctrl) & 2) << "no restart after a failed stop";
  EXPECT_EQ(resets + 1, table_[0]->svc.reset_requests);
}

// TSF reads: a vdev on a hardware slot reads the MAC's TSF of that slot; a
// station without one runs on from its base with the global counter; a
// load sets either; another vdev without a slot is fatal.
TEST_F(WalModeSwitch, TsfReadsAndLoads) {
  wal_vdev* sta = Attach(table_[0], 0, WAL_VDEV_TYPE_STA);
  wal_vdev* ap = Attach(table_[0], 1, WAL_VDEV_TYPE_AP);
  wal_vdev* idle_ap = Attach(table_[0], 2, WAL_VDEV_TYPE_AP);
  ASSERT_TRUE(sta && ap && idle_ap);
  ASSERT_EQ((uint32_t)WAL_VDEV_NO_HW_TSF, sta->tsf_id);
  uint64_t t = 0;
  ASSERT_TRUE(test_boot::run_on(0, [&] {
    wal_vdev_set_tsf64(sta, 0x123456789ull);
    t = wal_vdev_get_tsf64(sta);
  }));
  EXPECT_EQ(0x123456789ull, t);
  sim::clock_advance_us(1000);
  ASSERT_TRUE(test_boot::run_on(0, [&] { t = wal_vdev_get_tsf64(sta); }));
  EXPECT_EQ(0x123456789ull + 1000, t);
  EXPECT_EQ((uint32_t)(0x123456789ull + 1000), wal_vdev_get_tsf32(sta));
  // A started access point runs on TSF slot 1.
  ASSERT_TRUE(test_boot::run_on(0, [&] { wal_vdev_start(ap, addr_, 0); }));
  ASSERT_EQ(1u, ap->tsf_id);
  sim::hw::mac::set_tsf(0, 1, sim::ticks_to_us(sim::clock_ticks()) + 5000000);
  ASSERT_TRUE(test_boot::run_on(0, [&] { t = wal_vdev_get_tsf64(ap); }));
  EXPECT_EQ(sim::hw::mac::tsf(0, 1), t);
  EXPECT_EQ(5000000u, t - sim::ticks_to_us(sim::clock_ticks()));
  const int before = sim::fatal_count();
  ASSERT_TRUE(test_boot::run_in_thread([idle_ap] { wal_vdev_get_tsf64(idle_ap); }, "tsf"));
  EXPECT_EQ(before + 1, sim::fatal_count());
}

// A station's start switches its BSS slot's all-beacon filter mode on and
// its down off; a reconfig that reprograms the slot switches it on again.
TEST_F(WalModeSwitch, AllBeaconFilterModeFollowsTheStationsSlot) {
  wal_vdev* v = Attach(table_[0], 0, WAL_VDEV_TYPE_STA);
  ASSERT_TRUE(v);
  auto filter = [] { return g_whal_rx_cfg_shadow[0].rx_filter_mask & WAL_RXF_BEACON_SLOT0; };
  ASSERT_EQ(0u, filter());
  ASSERT_TRUE(test_boot::run_on(0, [&] { wal_vdev_start(v, addr_, 3); }));
  ASSERT_EQ(0u, v->hw_slot);
  EXPECT_NE(0u, filter());
  ASSERT_TRUE(test_boot::run_on(0, [&] { wal_vdev_down(v); }));
  EXPECT_EQ(0u, filter());
  ASSERT_TRUE(test_boot::run_on(0, [&] { wal_vdev_start(v, addr_, 3); }));
  ASSERT_TRUE(test_boot::run_on(0, [&] {
    const uint8_t zero[6] = {};
    wal_pdev_set_allbcn_filter_mode(table_[0], 0, 0);
    whalSetBssidAndAid(table_[0]->mac_ctx, 0, zero, 0);
  }));
  ASSERT_TRUE(test_boot::run_on(0, [&] { wal_vdev_reconfig(v, nullptr, 0, 0x10); }));
  EXPECT_NE(0u, filter());
  EXPECT_EQ(3u, g_whal_reset_shadow[0].aid[0]) << "the association id programmed again";
}

}  // namespace

// The DBS hardware-mode manager and DBSMGR_SM on a two-MAC device whose
// hardware-mode table the fixture sets: mode 0 one MAC for both bands,
// mode 1 MAC 0 on 2.4 GHz and MAC 1 on 5 GHz, mode 2 two 5 GHz MACs. The
// test thread runs no timebase: the fixture's Drive() fires the armed
// timers and reports the schedulers' quiesce as the firmware would.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/sim_core.h"
#include "core/sim_diagpkt.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_timer.h"
#include "resmgr/resmgr_api.h"
#include "resmgr/resmgr_dbsmgr.h"
#include "resmgr/resmgr_ocs.h"
#include "tests/resmgr/resmgr_test_boot.h"
#include "tests/support/fw_boot.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_pdev.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_vdev_misc_api.h"
#include "wlan/power/power_api.h"

namespace {

// Scan-configuration word with bits 27-31, and the firmware-mode word of a capable device.
constexpr uint32_t kScanAll = 0xf8000000u;
// Bit 30 is left out. Bit 29 is the one whose loss makes the enable request return
// RESMGR_DBS_REFUSED_17, while bits 28 and 27 set the two flags that the vdev counting test
// switches on by hand.
constexpr uint32_t kFwCapable = (1u << 31) | (1u << 29) | (1u << 28) | (1u << 27);

// One completion as a test hears it. The kind is the callback argument, so a test passes (void*)2
// or (void*)3 and later reads which request was answered.
struct Heard {
  uint32_t kind;
  uint32_t value;
};
std::vector<Heard> g_heard;
// A null record is stored as 0xffffffff, which keeps a completion without a record apart from one
// whose value is 0.
void Completion(void* arg, const resmgr_dbsmgr_compl_rec* rec) {
  g_heard.push_back({(uint32_t)(uintptr_t)arg, rec ? rec->value : 0xffffffffu});
}
std::vector<uint16_t> g_masks;
void PolicyHandler(void*, const uint16_t* rec, resmgr_dbsmgr_policy_node*) { g_masks.push_back(rec[0]); }
void OtherHandler(void*, const uint16_t*, resmgr_dbsmgr_policy_node*) {}
std::vector<uint32_t> g_queued;
// Argument and status share one word, the status in the upper half. An expected list of {1, 2, 3}
// therefore also demands status 0: argument 1 with status 1 would read 0x10001.
void QueuedDone(void* arg, uint32_t status) { g_queued.push_back((uint32_t)(uintptr_t)arg | status << 16); }
std::vector<resmgr_notif_event> g_notifs;
void Notif(void*, const resmgr_notif_event* ev) { g_notifs.push_back(*ev); }
// NAN as the switch sees it: enabled, and the reasons it was disabled for.
std::vector<uint32_t> g_nan_disables;
uint32_t NanOn() { return 1; }
void NanDisable(uint32_t reason) { g_nan_disables.push_back(reason); }
// The object is static because registration hands over its address. TearDown registers nullptr
// again, so the next test starts without NAN.
const wlan_resmgr_nan_ops kNanOn = {.is_enabled = NanOn, .disable_for_concurrency = NanDisable};

// The flag test comes first: the link field says something about arming only once the timer has
// been prepared.
bool Armed(const cmnos_timer& t) { return (t.flags & CMNOS_TIMER_FLAG_PREPARED) && t.next != CMNOS_TIMER_NOT_ARMED; }
bool FireIfArmed(cmnos_timer& t) {
  if (!Armed(t)) return false;
  // Disarmed before the callback runs, so a callback that arms the same timer again keeps its new
  // arming. The other order would cancel it.
  cmnos_timer_disarm(&t);
  t.callback(&t, t.arg);
  return true;
}

// The fixture boots a device, fills its hardware-mode table and creates the resource manager anew
// for each test. Tests reach into the manager's context directly, to set up a state without
// walking the state machine there or to read the result.
class Dbsmgr : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(resmgr_test::BootTwoMacDevice(&d));
    wlan_pm_arbiter_module_init(d, 64);
    // SetPhy() only adds MAC bits to a mode's bitmap, so whatever the boot left there has to be
    // cleared first. Otherwise a mode could keep a MAC this table doesn't give it.
    for (wlan_hw_mode& hm : d->hw_modes) hm.phy_bitmap = 0;
    // Band bit 0 is 2.4 GHz and bit 1 is 5 GHz. Mode 0 gets two chains (mask 0x3) and width code
    // 3, the other modes one chain (0x1) and code 2. The tests on chain and width needs rest on
    // this gap between mode 0 and mode 1.
    SetPhy(0, 0, 0x3, 0x3, 3);
    SetPhy(1, 0, 0x1, 0x1, 2);
    SetPhy(1, 1, 0x2, 0x1, 2);
    SetPhy(2, 0, 0x2, 0x1, 2);
    SetPhy(2, 1, 0x2, 0x1, 2);
    d->hw_mode_count = 3;
    d->hw_mode_index = 0;
    // The table, the mode count and the current mode must be in place before this call, since the
    // manager takes its starting kind and MAC count from the device's mode.
    rm = resmgr_init(d, 4);
    ASSERT_NE(nullptr, rm);
    m = static_cast<resmgr_dbsmgr_ctxt*>(rm->dbsmgr);
    ASSERT_NE(nullptr, m);
    // The recorders are globals shared by all tests in the process. They are emptied after the
    // init, so that nothing recorded while booting counts.
    g_heard.clear();
    g_masks.clear();
    g_queued.clear();
    g_notifs.clear();
    g_nan_disables.clear();
  }
  void TearDown() override {
    wlan_resmgr_nan_register(nullptr);
    // A fatal that no ExpectFatal() announced fails the test here, with the assert's reason in the
    // message.
    EXPECT_EQ(fatals_expected, sim::fatal_count()) << cmnos_assert_reason();
  }
  // PHY record of `mac` in `mode`: band bits, one mask for every chain field, 5 GHz width code.
  void SetPhy(uint32_t mode, uint32_t mac, uint32_t bands, uint32_t mask, uint32_t bw5) {
    wlan_hw_mode& hm = d->hw_modes[mode];
    // The bit is added, not assigned, so that two calls can give a mode two MACs. Calling again
    // for the same MAC replaces its record as a whole, which is how some tests change a mode after
    // the init.
    hm.phy_bitmap |= 1u << mac;
    uint8_t* p = hm.phy[mac];
    std::memset(p, 0, WLAN_PHY_RECORD_BYTES);
    // The PDEV field counts from one: MAC 0 is written as 1 and MAC 1 as 2.
    const uint32_t pdev = mac + 1;
    // The record is a byte array with fields at fixed offsets, so values are copied in with memcpy
    // and no alignment is assumed.
    std::memcpy(p + WLAN_PHY_REC_PDEV, &pdev, 4);
    std::memcpy(p + WLAN_PHY_REC_BANDS, &bands, 4);
    std::memcpy(p + WLAN_PHY_REC_BW_5G, &bw5, 4);
    for (uint32_t off : {WLAN_PHY_REC_CM_2G_A, WLAN_PHY_REC_CM_2G_B, WLAN_PHY_REC_CM_5G_A, WLAN_PHY_REC_CM_5G_B})
      std::memcpy(p + off, &mask, 4);
  }
  // Goes through the public configuration call, so the policy mask is recomputed and handlers hear
  // about a change. With the defaults the mask rises from 1 to 15.
  void Capable(uint32_t fw = kFwCapable, uint32_t scan = kScanAll) { resmgr_dbsmgr_set_dual_mac_config(rm, scan, fw); }
  // Runs DBSMGR_SM until it rests: the schedulers' quiesce, the chainmask
  // manager's and the manager's timers.
  void Drive() {
    resmgr_chmgr_ctxt* c = resmgr_get_chmgr(rm);
    // The bound turns a state machine that keeps arming timers into a test failure instead of a
    // hang.
    for (int i = 0; i < 64; ++i) {
      bool moved = false;
      for (uint32_t mac = 0; mac < 2; ++mac)
        if (rm->ocm->quiesce_mask & (1u << mac)) {
          // The report can advance the state machine and change the mask, so the mask is read
          // afresh for each MAC.
          resmgr_ocm_ocs_quiesced(rm->ocm, mac);
          moved = true;
        }
      // A timer fires at once, whatever its delay. One callback may arm a timer already passed in
      // this round; that one is picked up in the next round.
      for (cmnos_timer* t : {&c->recompute_timer, &c->settle_timer, &c->smps_wait_timer, &m->pause_timer, &m->noa_timer})
        moved |= FireIfArmed(*t);
      // A round with no quiesce to report and no armed timer means nothing can move the state
      // machine further without a new request.
      if (!moved) return;
    }
    ADD_FAILURE() << "DBSMGR_SM did not rest";
  }
  uint8_t State() { return resmgr_dbsmgr_sm_state(m); }
  // Runs a body that must hit exactly one fatal whose reason names `fn`. The count is compared
  // before and after, so a second fatal in the same body fails too.
  void ExpectFatal(std::function<void()> body, const char* fn) {
    sim::fatal_set_test_mode(true);
    const int before = sim::fatal_count();
    EXPECT_TRUE(test_boot::run_in_thread(std::move(body), "dbsmgr_test"));
    EXPECT_EQ(before + 1, sim::fatal_count()) << fn;
    EXPECT_NE(std::string::npos, std::string(cmnos_assert_reason()).find(fn)) << cmnos_assert_reason();
    // Tells TearDown() to accept this fatal. Without it the test would pass here and fail on the
    // way out.
    ++fatals_expected;
  }

  wlan_dev* d = nullptr;
  resmgr_ctxt* rm = nullptr;
  resmgr_dbsmgr_ctxt* m = nullptr;
  int fatals_expected = 0;
};

TEST_F(Dbsmgr, InitFollowsTheDeviceMode) {
  EXPECT_EQ(RESMGR_DBS_KIND_SINGLE, m->mode_kind);
  EXPECT_EQ(0u, m->cur_hw_mode);
  // 6 is no index into the three-mode table. The target holds it while no switch is pending, and
  // returns to it after a finished one.
  EXPECT_EQ(6u, m->prev_hw_mode);
  EXPECT_EQ(6u, m->target_hw_mode);
  EXPECT_EQ(1u, m->num_macs);
  EXPECT_EQ(DBSMGR_ST_IDLE, State());
  EXPECT_EQ(1u, m->allowed_policies) << "not DBS capable: legacy only";
  EXPECT_EQ(5220, m->default_5g.mhz);
  EXPECT_EQ(2412, m->default_2g.mhz);
  EXPECT_EQ(1u, m->default_2g.phy_mode);
}

TEST_F(Dbsmgr, BandToMacPerMode) {
  struct Case {
    // Band 0 is 2.4 GHz, band 1 is 5 GHz. In mode 2 both MACs serve 5 GHz and the first is taken.
    // Band 0 in mode 2 and a mode number past the table both give MAC 0, not the 255 that a band
    // missing from mode 0 or 1 gives.
    uint32_t band, mode, mac;
  } cases[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}, {0, 2, 0}, {1, 2, 0}, {0, 4, 0}};
  for (const Case& c : cases) EXPECT_EQ(c.mac, resmgr_dbsmgr_band_to_mac(rm, c.band, c.mode)) << c.band << "/" << c.mode;
  // A single-MAC mode without 2.4 GHz, a DBS mode without 5 GHz.
  SetPhy(0, 0, 0x2, 0x3, 3);
  SetPhy(1, 1, 0x1, 0x1, 2);
  EXPECT_EQ(255u, resmgr_dbsmgr_band_to_mac(rm, 0, 0));
  EXPECT_EQ(255u, resmgr_dbsmgr_band_to_mac(rm, 1, 1));
}

TEST_F(Dbsmgr, ChanToMacPerKind) {
  d->mac_2g = 0;
  d->mac_5g = 1;
  // The two ranges leave a gap from 5321 to 5499 MHz, which the table below probes with 5400.
  d->pdev[0]->freq_lo = 4915, d->pdev[0]->freq_hi = 5320;
  d->pdev[1]->freq_lo = 5500, d->pdev[1]->freq_hi = 5925;
  struct Case {
    uint32_t kind, mhz, mac;
  } cases[] = {
      {1, 2412, 0}, {1, 5180, 0},
      {2, 2412, 0}, {2, 2999, 0}, {2, 65535, 0}, {2, 3000, 0}, {2, 4900, 0}, {2, 4901, 1}, {2, 5180, 1},
      {4, 3000, 0}, {4, 4900, 0}, {4, 5180, 0}, {4, 5400, 0}, {4, 5500, 1}, {4, 5745, 1},
      {5, 2412, 0}, {5, 5745, 1}, {5, 5320, 0},
  };
  // Kind 1 maps to MAC 0. Kind 2 splits by band: 4900 still counts as low and 4901 as 5 GHz, with
  // 65535 on the low side. Kinds 4 and 5 split 5 GHz by the pdev ranges: 5500 reaches MAC 1, while
  // 5400, in the gap, falls to MAC 0.
  for (const Case& c : cases) {
    m->mode_kind = c.kind;
    const wlan_pdev* p = resmgr_dbsmgr_chan_to_mac(rm, c.mhz);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(c.mac, p->mac_id) << "kind " << c.kind << " " << c.mhz;
  }
  // With the 2.4 GHz MAC moved to 1, the answer for 2412 must follow the device field. The rows
  // above can't show this, as there the field is 0.
  d->mac_2g = 1;
  m->mode_kind = 2;
  EXPECT_EQ(1u, resmgr_dbsmgr_chan_to_mac_id(rm, 2412)) << "the device's 2.4 GHz MAC";
  m->mode_kind = 5;
  EXPECT_EQ(1u, resmgr_dbsmgr_chan_to_mac_id(rm, 2412));
  m->mode_kind = 4;
  // Kind 4 has no 2.4 GHz MAC, so mapping such a channel is fatal. Callers have to check the
  // channel first, as the next test does.
  ExpectFatal([&] { resmgr_dbsmgr_chan_to_mac(rm, 2412); }, "resmgr_dbsmgr_chan_to_mac");
}

TEST_F(Dbsmgr, HostChannelNotServedByTheModeIsRefusedBeforeTheMapping) {
  // Mode 2 has no 2.4 GHz MAC: the host's 2.4 GHz channel is refused, not mapped.
  m->cur_hw_mode = 2;
  // The second argument decides whether the mode is consulted: 2 refuses 2412 MHz, while 0 below
  // lets the same channel through.
  EXPECT_FALSE(resmgr_dbsmgr_is_chan_allowed(m, 2, 2412));
  EXPECT_TRUE(resmgr_dbsmgr_is_chan_allowed(m, 2, 5180));
  EXPECT_TRUE(resmgr_dbsmgr_is_chan_allowed(m, 0, 2412));
}

TEST_F(Dbsmgr, ScanPolicyMask) {
  // Each mask bit stands for the policy of that number: bit 0 legacy, bit 1 agile, bit 3 async
  // DBS. "Blocked" loses bit 3 (15 to 7) and "Extra" bit 2 (15 to 11). Forced DBS keeps bits 0 and
  // 3 (9), even against a blocker. An active radar AP swaps the low bits for bits 4 and 5 (48): a
  // blocker then removes bit 4 (32), forcing removes bit 5 (16).
  struct Case {
    const char* name;
    uint32_t capable, scan, forced, blockers, extra, requestors;
    uint16_t flags;
    uint16_t mask;
  } cases[] = {
      {"ScanWordZero", 1, 0, 0, 0, 0, 0, 0, 1},
      {"ScanWordZeroForced", 1, 0, 1, 0, 0, 0, 0, 1},
      {"NotCapable", 0, kScanAll, 0, 0, 0, 0, 0, 1},
      {"All", 1, kScanAll, 0, 0, 0, 0, 0, 15},
      {"Forced", 1, kScanAll, 1, 0, 0, 0, 0, 9},
      {"Blocked", 1, kScanAll, 0, 1, 0, 0, 0, 7},
      {"BlockedForced", 1, kScanAll, 1, 1, 0, 0, 0, 9},
      {"Extra", 1, kScanAll, 0, 0, 1, 0, 0, 11},
      {"Requestors", 1, kScanAll, 0, 0, 0, 1, 0, 7},
      {"NoBit31", 1, kScanAll & ~(1u << 31), 0, 0, 0, 0, 0, 3},
      {"NoBit30", 1, kScanAll & ~(1u << 30), 0, 0, 0, 0, 0, 13},
      {"NoBit28", 1, kScanAll & ~(1u << 28), 0, 0, 0, 0, 0, 7},
      {"NoBit27", 1, kScanAll & ~(1u << 27), 0, 0, 0, 0, 0, 11},
      {"RadarApActive", 1, kScanAll, 0, 0, 0, 0, DBSMGR_F_AP_RADAR_ACTIVE, 48},
      {"RadarApActiveBlocked", 1, kScanAll, 0, 1, 0, 0, DBSMGR_F_AP_RADAR_ACTIVE, 32},
      {"RadarApActiveForced", 1, kScanAll, 1, 0, 0, 0, DBSMGR_F_AP_RADAR_ACTIVE, 16},
      {"RadarApActiveNotCapable", 0, kScanAll, 0, 0, 0, 0, DBSMGR_F_AP_RADAR_ACTIVE, 0},
      {"RadarApInactive", 1, kScanAll, 0, 0, 0, 0, DBSMGR_F_AP_RADAR_INACTIVE, 0},
  };
  for (const Case& c : cases) {
    m->dbs_capable = c.capable;
    m->scan_cfg = c.scan;
    m->forced_dbs = c.forced;
    m->blockers = c.blockers;
    m->extra_block = c.extra;
    m->requestor_mask = c.requestors;
    // Assigned whole, so flags from the row before, or from the init, don't carry over into this
    // row.
    m->flags = c.flags;
    // Called directly because the inputs were written straight into the context and no request ran
    // that would recompute the mask.
    dbsmgr_update_scan_policy_mask(m);
    EXPECT_EQ(c.mask, m->allowed_policies) << c.name;
  }
}

TEST_F(Dbsmgr, PolicyHandlersHearChangesOnly) {
  ASSERT_EQ(RESMGR_DBS_OK, resmgr_dbsmgr_register_hw_mode_change_notify_handler(rm, PolicyHandler, nullptr));
  EXPECT_EQ(std::vector<uint16_t>{1}, g_masks) << "told at once";
  // A handler is identified by function and argument together. The repeated pair is refused and
  // tells nobody, so the list below holds three entries: one for each registration that succeeded.
  EXPECT_EQ(RESMGR_DBS_E_ALREADY, resmgr_dbsmgr_register_hw_mode_change_notify_handler(rm, PolicyHandler, nullptr));
  EXPECT_EQ(RESMGR_DBS_OK, resmgr_dbsmgr_register_hw_mode_change_notify_handler(rm, OtherHandler, nullptr));
  EXPECT_EQ(RESMGR_DBS_OK, resmgr_dbsmgr_register_hw_mode_change_notify_handler(rm, OtherHandler, &g_masks));
  EXPECT_EQ((std::vector<uint16_t>{1, 1, 1}), g_masks) << "every registration tells every handler";
  // Three pairs are registered by now and this fourth, new pair finds no free node.
  EXPECT_EQ(RESMGR_DBS_E_NO_NODE, resmgr_dbsmgr_register_hw_mode_change_notify_handler(rm, PolicyHandler, &g_masks));
  EXPECT_EQ(RESMGR_DBS_E_BAD_ARG, resmgr_dbsmgr_register_hw_mode_change_notify_handler(nullptr, PolicyHandler, nullptr));
  EXPECT_NE(nullptr, resmgr_dbsmgr_find_hw_mode_change_notify_handler(m->policy_head, OtherHandler, &g_masks));
  g_masks.clear();
  // Registration repeats the current mask, but a configuration call notifies only when the mask
  // differs from the last one told.
  Capable();
  EXPECT_EQ(std::vector<uint16_t>{15}, g_masks);
  Capable();
  EXPECT_EQ(std::vector<uint16_t>{15}, g_masks) << "same mask: no call";
  EXPECT_EQ(15u, m->last_notified);
}

TEST_F(Dbsmgr, SelectScanPolicyPerHomeAndScanBands) {
  Capable();
  // Written over the computed 15 to offer policies 0 to 5 at once, so the choice depends on the
  // bands and not on what is allowed.
  m->allowed_policies = 0x3f;
  // Rows: home bands; columns: scan bands (DBS allowed, nothing forced).
  const uint32_t expect[4][4] = {{3, 0, 0, 0}, {2, 0, 0, 0}, {2, 0, 0, 0}, {2, 0, 0, 0}};
  for (uint32_t h = 0; h < 4; ++h)
    for (uint32_t s = 0; s < 4; ++s) EXPECT_EQ(expect[h][s], resmgr_dbsmgr_select_scan_policy(rm, h, s, 0, 0)) << h << "/" << s;
  // The fourth argument is a mask of policies to leave out. 0x0c removes 2 and 3, so the (0, 0)
  // case that gave 3 in the table falls to legacy, 0.
  EXPECT_EQ(0u, resmgr_dbsmgr_select_scan_policy(rm, 0, 0, 0x0c, 0)) << "DBS policies excluded";
  m->forced_dbs = 1;
  EXPECT_EQ(3u, resmgr_dbsmgr_select_scan_policy(rm, 1, 0, 0, 0)) << "forced DBS keeps async";
  m->forced_dbs = 0;
  m->asm_state = 3;
  EXPECT_EQ(1u, resmgr_dbsmgr_select_scan_policy(rm, 2, 3, 0, 0)) << "agile with the antenna";
  EXPECT_EQ(0u, resmgr_dbsmgr_select_scan_policy(rm, 2, 3, 0, 1)) << "the flag removes agile";
  m->allowed_policies = 0x10;
  // Only policy 4 is on offer here (0x10). 7 is the answer when no policy fits, as the next two
  // checks show.
  EXPECT_EQ(4u, resmgr_dbsmgr_select_scan_policy(rm, 2, 1, 0, 0));
  m->flags &= (uint16_t)~DBSMGR_F_DBS_ALLOWED;
  EXPECT_EQ(7u, resmgr_dbsmgr_select_scan_policy(rm, 2, 1, 0, 0)) << "without bit 29 no agile_dfs_2g";
  EXPECT_EQ(7u, resmgr_dbsmgr_select_scan_policy(rm, 4, 0, 0, 0)) << "home bands out of range";
  // The single-MAC mode has more 5 GHz chains than the DBS mode: with the flag, no DBS policy.
  m->flags |= DBSMGR_F_DBS_ALLOWED;
  m->allowed_policies = 0x3f;
  // The table gave 2 for these bands without the flag. Mode 0 has two 5 GHz chains against one in
  // mode 1, so the flag turns the choice to legacy.
  EXPECT_EQ(0u, resmgr_dbsmgr_select_scan_policy(rm, 2, 0, 0, 1));
}

TEST_F(Dbsmgr, DesiredModeAndCompatibility) {
  Capable();
  struct Case {
    uint32_t forced, requestors, scan;
    uint32_t desired;
  } cases[] = {{0, 0, 0, 0}, {1, 0, 0, 1}, {0, 1, 3, 0}, {0, 0, 3, 1}, {0, 0, 5, 1}, {0, 0, 2, 0}, {0, 0, 1, 0}};
  for (const Case& c : cases) {
    m->forced_dbs = c.forced;
    m->requestor_mask = c.requestors;
    m->scan_state = c.scan;
    EXPECT_EQ(c.desired, dbsmgr_arbit_hw_mode(m)) << c.forced << c.requestors << c.scan;
  }
  m->scan_state = 0;
  m->cur_hw_mode = 0;
  // The second argument is the kind being judged (1 single MAC, 2 DBS), the third the mode that is
  // wanted. Kind 4 serves neither wish here.
  EXPECT_TRUE(dbsmgr_is_hw_mode_compatible(m, 1, 0));
  EXPECT_FALSE(dbsmgr_is_hw_mode_compatible(m, 1, 1));
  EXPECT_TRUE(dbsmgr_is_hw_mode_compatible(m, 2, 1));
  EXPECT_FALSE(dbsmgr_is_hw_mode_compatible(m, 2, 0));
  EXPECT_FALSE(dbsmgr_is_hw_mode_compatible(m, 4, 0));
  // Single-MAC wish in mode 1 without a scan: the single-MAC kind serves it
  // only while the device's flag byte is set.
  m->cur_hw_mode = 1;
  EXPECT_FALSE(dbsmgr_is_hw_mode_compatible(m, 1, 0));
  d->feature_byte27 = 1;
  EXPECT_TRUE(dbsmgr_is_hw_mode_compatible(m, 1, 0));
  d->feature_byte27 = 0;
  m->scan_state = 1;
  EXPECT_TRUE(dbsmgr_is_hw_mode_compatible(m, 1, 0)) << "a scan runs";
  m->scan_state = 0;
  m->cur_hw_mode = 0;
  m->dbs_capable = 0;
  m->forced_dbs = 1;
  // Missing capability overrides forcing: the same forced_dbs gave mode 1 in the table above.
  EXPECT_EQ(0u, dbsmgr_arbit_hw_mode(m)) << "not capable";
}

TEST_F(Dbsmgr, HostDbsParameterSwitchesBothWays) {
  ASSERT_EQ(0, resmgr_register_notif_handler(rm, Notif, nullptr));
  wlan_resmgr_nan_register(&kNanOn);
  // Logging of this code is switched on before the switch, because the packet is emitted along the
  // way and read back afterwards.
  sim::diag_log_code_set_enabled(DBSMGR_DIAG_HW_MODE_CHANGE, true);
  EXPECT_EQ(RESMGR_DBS_REFUSED_17, resmgr_dbsmgr_set_dbs_enable(rm, 1)) << "not capable yet";
  Capable();
  EXPECT_EQ(RESMGR_DBS_E_BAD_ARG, resmgr_dbsmgr_set_dbs_enable(rm, 2));
  EXPECT_EQ(RESMGR_DBS_PENDING, resmgr_dbsmgr_set_dbs_enable(rm, 1));
  // The target is set as soon as the request is accepted; cur_hw_mode changes only while Drive()
  // runs.
  EXPECT_EQ(1u, m->target_hw_mode);
  Drive();
  EXPECT_EQ(DBSMGR_ST_IDLE, State());
  EXPECT_EQ(1u, m->cur_hw_mode);
  EXPECT_EQ(0u, m->prev_hw_mode);
  EXPECT_EQ(6u, m->target_hw_mode);
  EXPECT_EQ(RESMGR_DBS_KIND_DBS, m->mode_kind);
  EXPECT_EQ(2u, m->num_macs);
  EXPECT_EQ(1u, d->hw_mode_index);
  EXPECT_EQ(0u, m->pending_kinds);
  EXPECT_TRUE(sim::diag_contains("wal_soc_switch_mode: mode 2 (now 0)")) << "hardware mode 1 is SoC mode 2";
  // No home channel on either MAC: the defaults.
  EXPECT_EQ(2412, d->pdev[0]->wal->cur_chan.mhz);
  EXPECT_EQ(5220, d->pdev[1]->wal->cur_chan.mhz);
  const auto pkt = sim::diag_log_packet_last();
  ASSERT_TRUE(pkt.has_value());
  EXPECT_EQ(6670, pkt->code);
  ASSERT_EQ(25u, pkt->bytes.size());
  // From byte 12 on come the new mode and the old one. Both channels are little-endian: 2412 is
  // 0x096c, stored as 0x6c, 0x09.
  EXPECT_EQ(1, pkt->bytes[12]);
  EXPECT_EQ(0, pkt->bytes[13]);
  EXPECT_EQ(1, pkt->bytes[14]);
  EXPECT_EQ(2412, pkt->bytes[15] | pkt->bytes[16] << 8);
  EXPECT_EQ(5220, pkt->bytes[17] | pkt->bytes[18] << 8);
  ASSERT_EQ(1u, g_notifs.size());
  EXPECT_EQ(4u, g_notifs[0].event);
  EXPECT_EQ(1u, g_notifs[0].w1);
  EXPECT_EQ(0u, g_notifs[0].w2);
  EXPECT_EQ(0x21u, g_notifs[0].w3) << "2.4 GHz on MAC 0 (bit 0), 5 GHz on MAC 1 (bit 5)";
  // The chainmask manager holds mode 1's masks.
  EXPECT_EQ(1u, resmgr_get_chmgr(rm)->hw_mode);
  EXPECT_EQ(std::vector<uint32_t>{7}, g_nan_disables) << "NAN is disabled for concurrency (reason 7) entering DBS";
  // A wish the current mode already meets returns OK at once and starts nothing. Only PENDING
  // needs a Drive().
  EXPECT_EQ(RESMGR_DBS_OK, resmgr_dbsmgr_set_dbs_enable(rm, 1)) << "already there";
  g_notifs.clear();
  EXPECT_EQ(RESMGR_DBS_PENDING, resmgr_dbsmgr_set_dbs_enable(rm, 0));
  Drive();
  EXPECT_EQ(0u, m->cur_hw_mode);
  EXPECT_EQ(1u, m->prev_hw_mode);
  EXPECT_EQ(RESMGR_DBS_KIND_SINGLE, m->mode_kind);
  EXPECT_EQ(1u, m->num_macs);
  ASSERT_EQ(1u, g_notifs.size());
  // The low four bits of w3 name the MACs for 2.4 GHz, the next four those for 5 GHz. MAC 0 for
  // both gives bits 0 and 4, so 0x11.
  EXPECT_EQ(0x11u, g_notifs[0].w3) << "both bands on MAC 0";
  EXPECT_EQ(1u, g_nan_disables.size()) << "leaving DBS leaves NAN alone";
  EXPECT_TRUE(sim::diag_contains("wal_soc_switch_mode: mode 0 (now 2)"));
}

TEST_F(Dbsmgr, EnableRefusals) {
  Capable(kFwCapable & ~(1u << 29));
  EXPECT_EQ(RESMGR_DBS_REFUSED_17, resmgr_dbsmgr_set_dbs_enable(rm, 1)) << "no firmware-mode bit 29";
  // A refused request must leave no trace: had forced_dbs stayed set, a later arbitration would
  // switch to DBS by itself.
  EXPECT_EQ(0u, m->forced_dbs);
  EXPECT_EQ(DBSMGR_ST_IDLE, State());
  Capable();
  // This requestor holds off the host's parameter with a different refusal code, though the device
  // is now fully capable.
  resmgr_dbsmgr_set_hw_mode_requestor(m, 1, DBSMGR_REQUESTOR_BLOCKS_HOST);
  EXPECT_EQ(RESMGR_DBS_REFUSED_16, resmgr_dbsmgr_set_dbs_enable(rm, 1));
  EXPECT_EQ(RESMGR_DBS_PENDING, resmgr_dbsmgr_roam_dbs_request(rm, 1, Completion, (void*)3)) << "roaming is not blocked";
  Drive();
  EXPECT_EQ(1u, m->cur_hw_mode);
  ASSERT_EQ(1u, g_heard.size());
  EXPECT_EQ(3u, g_heard[0].kind);
  resmgr_dbsmgr_set_hw_mode_requestor(m, 1, 32);  // no such bit
  // Requestor 32 lies outside a 32-bit mask. It is ignored, and the bit set earlier stays.
  EXPECT_EQ(1u << DBSMGR_REQUESTOR_BLOCKS_HOST, m->requestor_mask);
  EXPECT_EQ(RESMGR_DBS_E_BAD_ARG, resmgr_dbsmgr_set_dbs_enable(nullptr, 1));
}

TEST_F(Dbsmgr, ScanInAsyncDbsSwitchesAndTheEndSwitchesBack) {
  Capable();
  // A request answered with OK is not followed by a completion. Of the three calls here only the
  // pending one is heard, hence a single entry after Drive().
  EXPECT_EQ(RESMGR_DBS_OK, resmgr_dbsmgr_change_scan_state(rm, 1, Completion, (void*)2)) << "legacy fits mode 0";
  EXPECT_EQ(RESMGR_DBS_PENDING, resmgr_dbsmgr_change_scan_state(rm, 3, Completion, (void*)2));
  EXPECT_EQ(RESMGR_DBS_OK, resmgr_dbsmgr_change_scan_state(rm, 3, Completion, (void*)2)) << "unchanged";
  Drive();
  EXPECT_EQ(1u, m->cur_hw_mode);
  ASSERT_EQ(1u, g_heard.size());
  EXPECT_EQ(2u, g_heard[0].kind);
  EXPECT_EQ(3u, g_heard[0].value) << "the scan state";
  // Ending the scan removes the last reason for DBS, so this too is a switch with its own
  // completion.
  EXPECT_EQ(RESMGR_DBS_PENDING, resmgr_dbsmgr_change_scan_state(rm, 0, Completion, (void*)2));
  Drive();
  EXPECT_EQ(0u, m->cur_hw_mode);
  EXPECT_EQ(2u, g_heard.size());
  m->forced_dbs = 1;
  ExpectFatal([&] { resmgr_dbsmgr_change_scan_state(rm, 4, nullptr, nullptr); }, "resmgr_dbsmgr_change_scan_state");
}

TEST_F(Dbsmgr, RequestDuringASwitchIsServedFromIdle) {
  Capable();
  ASSERT_EQ(RESMGR_DBS_PENDING, resmgr_dbsmgr_roam_dbs_request(rm, 1, Completion, (void*)3));
  // The switch is under way (the schedulers quiesce): a scan's request waits.
  EXPECT_NE(DBSMGR_ST_IDLE, State());
  EXPECT_EQ(RESMGR_DBS_PENDING, resmgr_dbsmgr_change_scan_state(rm, 1, Completion, (void*)2));
  EXPECT_TRUE(g_heard.empty());
  Drive();
  EXPECT_EQ(1u, m->cur_hw_mode);
  ASSERT_EQ(2u, g_heard.size()) << "both completions after the one switch";
  // The scan asked second but is heard first, so completions don't follow the order of arrival.
  EXPECT_EQ(2u, g_heard[0].kind);
  EXPECT_EQ(3u, g_heard[1].kind);
  EXPECT_EQ(0u, m->pending_kinds);
}

TEST_F(Dbsmgr, AbortInWaitForChmmgrReversesTheMasks) {
  Capable();
  ASSERT_EQ(RESMGR_DBS_PENDING, resmgr_dbsmgr_roam_dbs_request(rm, 1, Completion, (void*)3));
  // The quiesce is reported by hand and no timer fires, which holds the state machine at the chain
  // mask step. Drive() would run past it.
  for (uint32_t mac = 0; mac < 2; ++mac)
    if (rm->ocm->quiesce_mask & (1u << mac)) resmgr_ocm_ocs_quiesced(rm->ocm, mac);
  ASSERT_EQ(DBSMGR_ST_WAIT_FOR_CHMMGR, State());
  EXPECT_EQ(1u, m->chm_req.hw_mode);
  const uint32_t seq = m->chm_req.seq;
  // Roaming takes the request back while the chain masks are prepared.
  EXPECT_EQ(RESMGR_DBS_PENDING, resmgr_dbsmgr_roam_dbs_request(rm, 0, Completion, (void*)3));
  EXPECT_EQ(DBSMGR_ST_ABORT_WAIT_FOR_CHMMGR, State());
  // The chainmask manager has to finish the request it already holds before the masks can be put
  // back. Firing its timer is what moves the abort on to REVERSE_CHM.
  FireIfArmed(resmgr_get_chmgr(rm)->recompute_timer);
  EXPECT_EQ(DBSMGR_ST_REVERSE_CHM, State());
  EXPECT_EQ(0u, m->chm_req.hw_mode) << "the current mode's masks go back";
  // Putting the masks back is a new request with its own sequence number, so its answer can be
  // told from that of the first.
  EXPECT_EQ(seq + 1, m->chm_req.seq);
  Drive();
  EXPECT_EQ(DBSMGR_ST_IDLE, State());
  EXPECT_EQ(0u, m->cur_hw_mode);
  EXPECT_EQ(0u, m->flags & DBSMGR_F_ABORT);
  EXPECT_EQ(0u, resmgr_get_chmgr(rm)->hw_mode);
  // Both roaming calls returned PENDING, yet the second took over the slot of the first, so one
  // completion answers them.
  ASSERT_EQ(1u, g_heard.size()) << "one completion for the roaming slot";
  EXPECT_EQ(3u, g_heard[0].kind);
}

TEST_F(Dbsmgr, AbortAfterThePauseIsIgnored) {
  Capable();
  ASSERT_EQ(RESMGR_DBS_PENDING, resmgr_dbsmgr_roam_dbs_request(rm, 1, Completion, (void*)3));
  // Advances step by step with the quiesce reports and the recompute timer only. The pause timer
  // is left alone, so the state machine stays in the pause state for the checks.
  for (int i = 0; i < 8 && State() != DBSMGR_ST_CUR_CHAN_PAUSE; ++i) {
    for (uint32_t mac = 0; mac < 2; ++mac)
      if (rm->ocm->quiesce_mask & (1u << mac)) resmgr_ocm_ocs_quiesced(rm->ocm, mac);
    FireIfArmed(resmgr_get_chmgr(rm)->recompute_timer);
  }
  ASSERT_EQ(DBSMGR_ST_CUR_CHAN_PAUSE, State());
  EXPECT_EQ(0u, m->pause_bits) << "no current channel: paused at once";
  resmgr_dbsmgr_sm_event(m, DBSMGR_EV_ABORT_HW_MODE_CHANGE);
  // From the pause on the switch can't be taken back: the abort event leaves the state as it is
  // and the switch runs to its end.
  EXPECT_EQ(DBSMGR_ST_CUR_CHAN_PAUSE, State());
  Drive();
  EXPECT_EQ(1u, m->cur_hw_mode) << "the switch completed";
}

TEST_F(Dbsmgr, QueuedRequestsRunWithoutAModeChange) {
  Capable();
  resmgr_dbsmgr_hw_mode_req q = {};
  q.cb = QueuedDone;
  q.mhz = 5180;
  for (uint32_t i = 0; i < 3; ++i) {
    // The same `q` is refilled for each call and the callbacks still deliver 1, 2 and 3, so a
    // request's contents are taken over when it is queued.
    q.arg = (void*)(uintptr_t)(i + 1);
    EXPECT_EQ(RESMGR_DBS_PENDING, resmgr_dbsmgr_queue_hw_mode_req(rm, &q));
  }
  // The queue holds three requests. A fourth is turned away with an error and its callback doesn't
  // run, as the list after Drive() shows.
  EXPECT_EQ(RESMGR_DBS_E_NO_NODE, resmgr_dbsmgr_queue_hw_mode_req(rm, &q));
  EXPECT_EQ(RESMGR_DBS_E_BAD_ARG, resmgr_dbsmgr_queue_hw_mode_req(rm, nullptr));
  EXPECT_TRUE(m->flags & DBSMGR_F_QUEUED);
  // Another input waits behind them.
  EXPECT_EQ(RESMGR_DBS_PENDING, resmgr_dbsmgr_roam_dbs_request(rm, 1, Completion, (void*)3));
  Drive();
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3}), g_queued);
  EXPECT_EQ(1u, m->cur_hw_mode) << "the roaming request switched after them";
  ASSERT_EQ(1u, g_heard.size());
  EXPECT_EQ(0u, m->flags & DBSMGR_F_QUEUED);
  // A request waiting for a NoA start goes through WAIT_FOR_P2P_GO_NOA_START.
  g_queued.clear();
  q.wait_noa = 1;
  q.noa_start_us = 0;
  q.arg = (void*)9;
  EXPECT_EQ(RESMGR_DBS_PENDING, resmgr_dbsmgr_queue_hw_mode_req(rm, &q));
  // The request stays here until the NoA timer fires, which Drive() does even for a start time of
  // 0.
  EXPECT_EQ(DBSMGR_ST_WAIT_FOR_P2P_GO_NOA_START, State());
  Drive();
  EXPECT_EQ(std::vector<uint32_t>{9}, g_queued);
  EXPECT_EQ(DBSMGR_ST_IDLE, State());
}

TEST_F(Dbsmgr, DbsNeededByVdevCounts) {
  // Without firmware-mode bits 28 and 27 the manager starts with flag bits 8 and 9 clear. The test
  // then sets each by hand to see what it permits.
  Capable(kFwCapable & ~(1u << 28) & ~(1u << 27));
  wlan_vdev_chan ch[3] = {};
  std::vector<wlan_vdev*> vs;
  for (uint32_t i = 0; i < 2; ++i) {
    wlan_vdev* v = d->vdevs[i];
    ASSERT_NE(nullptr, v);
    v->state_flags = WLAN_VDEV_ST_UP | WLAN_VDEV_ST_STARTED;
    v->type = WLAN_VDEV_TYPE_STA;
    v->subtype = 0;
    v->chan = &ch[i];
    vs.push_back(v);
  }
  ch[0].mhz = 2412;
  ch[1].mhz = 5180;
  EXPECT_EQ(0, resmgr_dbsmgr_is_dbs_needed(rm, nullptr, nullptr)) << "two stations need flag bit 8";
  m->flags |= DBSMGR_F_FW_BIT28;
  EXPECT_EQ(1, resmgr_dbsmgr_is_dbs_needed(rm, nullptr, nullptr));
  // The vdev passed here is left out of the count. Without the 5180 MHz station only 2412 MHz
  // remains, and one band needs no second MAC.
  EXPECT_EQ(0, resmgr_dbsmgr_is_dbs_needed(rm, vs[1], nullptr)) << "one band only";
  vs[1]->subtype = WLAN_VDEV_SUBTYPE_P2P_CLI;
  vs[1]->type = WLAN_VDEV_TYPE_STA;
  EXPECT_EQ(0, resmgr_dbsmgr_is_dbs_needed(rm, nullptr, nullptr)) << "station and P2P need flag bit 9";
  m->flags |= DBSMGR_F_FW_BIT27;
  EXPECT_EQ(1, resmgr_dbsmgr_is_dbs_needed(rm, nullptr, nullptr));
  resmgr_chan_rec cand = {};
  // The candidate counts as a further channel, given in MHz, beside those of the running vdevs.
  cand.chan = 5745;
  EXPECT_EQ(1, resmgr_dbsmgr_is_dbs_needed(rm, nullptr, &cand)) << "two channels on 5 GHz";
  m->flags &= (uint16_t)~DBSMGR_F_DBS_ALLOWED;
  EXPECT_EQ(0, resmgr_dbsmgr_is_dbs_needed(rm, nullptr, &cand)) << "without bit 29 never";
  // The vdevs point at the local `ch` array, so the pointers must be cleared before it goes out of
  // scope and the device is used again.
  for (wlan_vdev* v : vs) v->state_flags = 0, v->chan = nullptr;
}

TEST_F(Dbsmgr, RangingBandRequests) {
  // The single-MAC mode serves 2.4 GHz: every request is 0 at once.
  Capable();
  EXPECT_EQ(0u, resmgr_dbsmgr_rtt_band_request(rm, 1, nullptr, nullptr));
  // A 5 GHz-only single-MAC mode: the 2.4 GHz band needs DBS.
  SetPhy(0, 0, 0x2, 0x3, 3);
  struct Case {
    uint32_t req, result;
  } cases[] = {{4, 4}, {0, 0}};
  for (const Case& c : cases) EXPECT_EQ(c.result, resmgr_dbsmgr_rtt_band_request(rm, c.req, nullptr, nullptr)) << c.req;
  EXPECT_EQ(1u, resmgr_dbsmgr_rtt_band_request(rm, 1, nullptr, nullptr)) << "deferred: the switch runs";
  Drive();
  EXPECT_EQ(1u, m->cur_hw_mode);
  // The release itself returns 0, yet the switch back to one MAC still has to run, hence the
  // Drive() after it.
  EXPECT_EQ(0u, resmgr_dbsmgr_rtt_band_request(rm, 0, nullptr, nullptr));
  Drive();
  EXPECT_EQ(0u, m->cur_hw_mode) << "released: back to one MAC";
  // With this flag set the policy mask holds none of the usual DBS policies, so a request that
  // would need DBS can't be met.
  m->flags |= DBSMGR_F_AP_RADAR_ACTIVE;
  EXPECT_EQ(4u, resmgr_dbsmgr_rtt_band_request(rm, 2, nullptr, nullptr)) << "refused, not fatal";
}

TEST_F(Dbsmgr, NeedsUpdateTheBlockers) {
  Capable();
  resmgr_chan_rec wide = {};
  wide.chan = 5180;
  // A wide channel: the DBS mode's 5 GHz MAC has width code 2, short of what this PHY mode needs.
  wide.phy_mode = 15;
  const resmgr_dbsmgr_update_rec r22 = {rm, DBSMGR_UPD_RANGING, (uintptr_t)&wide, 0, 0};
  resmgr_dbsmgr_update_scan_policy(&r22);
  EXPECT_EQ(DBSMGR_BLOCK_160, m->blockers) << "the DBS mode's 5 GHz MAC lacks width 3 or 4";
  EXPECT_EQ(7u, m->allowed_policies);
  // The last field of the record marks the end of the need. The channel is the same, and the
  // blocker it raised goes away.
  const resmgr_dbsmgr_update_rec r22off = {rm, DBSMGR_UPD_RANGING, (uintptr_t)&wide, 0, 1};
  resmgr_dbsmgr_update_scan_policy(&r22off);
  EXPECT_EQ(0u, m->blockers);
  resmgr_chan_rec five = {};
  five.chan = 5180;
  // The fourth field is the number of chains needed. 2 exceeds the single chain of mask 0x1 and
  // blocks; the record with 1 fits and clears the blocker again.
  const resmgr_dbsmgr_update_rec r38 = {rm, DBSMGR_UPD_PEER_CHAINS, (uintptr_t)&five, 2, 0};
  resmgr_dbsmgr_update_scan_policy(&r38);
  EXPECT_EQ(DBSMGR_BLOCK_RX_CHAINS, m->blockers) << "two chains needed, the DBS 5 GHz MAC has one";
  const resmgr_dbsmgr_update_rec r38one = {rm, DBSMGR_UPD_PEER_CHAINS, (uintptr_t)&five, 1, 0};
  resmgr_dbsmgr_update_scan_policy(&r38one);
  EXPECT_EQ(0u, m->blockers);
  const resmgr_dbsmgr_update_rec r46 = {rm, DBSMGR_UPD_NAN, 0, 1, 0};
  resmgr_dbsmgr_update_scan_policy(&r46);
  EXPECT_EQ(DBSMGR_BLOCK_NAN, m->blockers);
  const resmgr_dbsmgr_update_rec r4 = {rm, DBSMGR_UPD_EXTRA, 0, 1, 0};
  resmgr_dbsmgr_update_scan_policy(&r4);
  // This need has a field of its own beside the blockers; in the policy mask it costs bit 2 and
  // not bit 3.
  EXPECT_EQ(1u, m->extra_block);
  ExpectFatal([&] { resmgr_dbsmgr_update_scan_policy(nullptr); }, "resmgr_dbsmgr_update_scan_policy");
}

// The vdev pass (code 8): a receive-chain need above the DBS mode's chains
// for the vdev's band, or a capability need the DBS mode's MAC of that band
// has neither capability bit for, blocks DBS (the mask loses async_dbs).
TEST_F(Dbsmgr, VdevNeedsBlockDbs) {
  Capable();
  wlan_vdev* v = d->vdevs[0];
  ASSERT_NE(nullptr, v);
  wlan_vdev_chan ch = {};
  v->state_flags = WLAN_VDEV_ST_UP | WLAN_VDEV_ST_STARTED;
  v->type = WLAN_VDEV_TYPE_STA;
  v->chan = &ch;
  struct Case {
    uint16_t mhz;
    uint8_t rx_need, needs_cap;
    uint32_t caps;  // the capability word of the band on the DBS mode's MAC (bits 0 and 1 count)
    bool blocked;
  } cases[] = {
      {2412, 0, 0, 0, false},
      {2412, 1, 0, 0, false},  // the DBS 2.4 GHz MAC has one chain
      {2412, 2, 0, 0, true},
      {5180, 1, 0, 0, false},
      {5180, 2, 0, 0, true},
      {5180, 0, 1, 0, true},
      {5180, 0, 1, 0x1, false},
      {5180, 0, 1, 0x2, false},
      {5180, 0, 1, 0x4, true},
      {2412, 0, 1, 0x2, false},
      {2412, 0, 1, 0, true},
  };
  for (const Case& c : cases) {
    ch.mhz = c.mhz;
    v->rx_chain_need = c.rx_need;
    v->needs_cap = c.needs_cap;
    const uint32_t mac = c.mhz < 3000 ? 0 : 1;  // mode 1: 2.4 GHz on MAC 0, 5 GHz on MAC 1
    uint8_t* p = d->hw_modes[1].phy[mac];
    // Both capability words are cleared first, so that a row can't pass or fail on a word left by
    // the row before.
    std::memset(p + WLAN_PHY_REC_HT_2G, 0, 4);
    std::memset(p + WLAN_PHY_REC_HT_5G, 0, 4);
    std::memcpy(p + (c.mhz < 3000 ? WLAN_PHY_REC_HT_2G : WLAN_PHY_REC_HT_5G), &c.caps, 4);
    const resmgr_dbsmgr_update_rec r8 = {rm, DBSMGR_UPD_VDEVS, 0, 0, 0};
    // The pass works out the vdev blocker anew each time. An unblocked row after a blocked one
    // therefore expects 0, with no separate call to clear it.
    resmgr_dbsmgr_update_scan_policy(&r8);
    EXPECT_EQ(c.blocked ? DBSMGR_BLOCK_VDEV : 0u, m->blockers) << c.mhz << " need " << +c.rx_need << " cap " << c.caps;
    // Blocking takes bit 3 out of 15 and leaves 7. For example, a capability word of 0x4 has
    // neither bit 0 nor bit 1, so the 5180 MHz row with it is blocked.
    EXPECT_EQ(c.blocked ? 7u : 15u, m->allowed_policies) << c.mhz << " need " << +c.rx_need << " cap " << c.caps;
  }
  v->state_flags = 0;
  v->chan = nullptr;
  v->rx_chain_need = v->needs_cap = 0;
}

TEST_F(Dbsmgr, HistoryRecordsRequestorsAndIdle) {
  Capable();
  const uint32_t start = m->hist_index;
  ASSERT_EQ(RESMGR_DBS_PENDING, resmgr_dbsmgr_roam_dbs_request(rm, 1, Completion, (void*)3));
  Drive();
  std::vector<uint8_t> types;
  // The history is a ring: the index is the next slot to write and wraps at DBSMGR_HIST_RECORDS,
  // so the walk wraps in the same way. State machine events are skipped, as their number depends
  // on the path taken.
  for (uint32_t i = start; i != m->hist_index; i = (i + 1) % DBSMGR_HIST_RECORDS)
    if (m->hist[i].type != DBSMGR_HIST_SM_EVENT) types.push_back(m->hist[i].type);
  // Idle is entered before the completion is delivered, so a callback already finds the switch
  // finished. IDLE_DONE follows once the completions are out.
  EXPECT_EQ((std::vector<uint8_t>{DBSMGR_HIST_REQUESTOR, DBSMGR_HIST_IDLE_ENTERED, DBSMGR_HIST_COMPLETION,
                                  DBSMGR_HIST_IDLE_DONE}),
            types);
}

// Up vdevs whose band another MAC serves move there; down vdevs away from
// MAC 0 come along when the move goes to MAC 0 or nothing else moves.
TEST_F(Dbsmgr, MigrationListFollowsTheModesBands) {
  ASSERT_GE(wlan_dev_vdev_slots(d), 3u);
  wlan_vdev_chan ch[3] = {};
  wlan_vdev* saved[3];
  std::vector<std::vector<uint8_t>> copies;
  for (uint32_t i = 0; i < 3; ++i) {
    saved[i] = d->vdevs[i];
    // The bytes of each vdev are kept and copied back at the end. That undoes the changed state
    // and also drops the pointers into the local `ch` array.
    copies.emplace_back((uint8_t*)saved[i], (uint8_t*)saved[i] + sizeof(wlan_vdev));
    d->vdevs[i]->chan = &ch[i];
  }
  auto up = [&](uint32_t i, uint32_t mhz, uint8_t mac) {
    d->vdevs[i]->state_flags = WLAN_VDEV_ST_UP | WLAN_VDEV_ST_STARTED;
    d->vdevs[i]->type = WLAN_VDEV_TYPE_STA;
    d->vdevs[i]->mac_id = mac;
    ch[i].mhz = (uint16_t)mhz;
  };
  auto down = [&](uint32_t i, uint8_t mac) {
    d->vdevs[i]->state_flags = 0;
    d->vdevs[i]->mac_id = mac;
  };
  uint32_t to = 0;
  up(0, 2412, 0);
  up(1, 5180, 0);  // mode 1 serves 5 GHz on MAC 1
  down(2, 1);
  // Bit 1 stands for vdev 1, the one that moves. Vdev 0 is already on the right MAC, and the down
  // vdev 2 stays since the move goes to MAC 1.
  EXPECT_EQ(0x2u, wlan_vdev_get_migrate_active_vdev_list(d, &to, 1));
  EXPECT_EQ(1u, to);
  // Mode 0 serves both bands on MAC 0: nothing up moves, the down vdev on MAC 1 goes to MAC 0.
  EXPECT_EQ(0x4u, wlan_vdev_get_migrate_active_vdev_list(d, &to, 0));
  EXPECT_EQ(0u, to);
  // A move to MAC 0 takes the down vdev too.
  up(1, 5180, 1);
  // 0x6 is vdev 1, whose 5 GHz band moves from MAC 1 to MAC 0, plus the down vdev 2.
  EXPECT_EQ(0x6u, wlan_vdev_get_migrate_active_vdev_list(d, &to, 0));
  EXPECT_EQ(0u, to);
  // Nothing at all.
  down(2, 0);
  up(1, 5180, 0);
  EXPECT_EQ(0u, wlan_vdev_get_migrate_active_vdev_list(d, &to, 0));
  // With an empty list the destination is 255, which is no MAC, so a caller has to look at the
  // list before using it.
  EXPECT_EQ(255u, to);
  for (uint32_t i = 0; i < 3; ++i) std::memcpy(saved[i], copies[i].data(), sizeof(wlan_vdev));
}

}  // namespace

// The concurrency manager on a two-MAC device: the input events and the
// handler events they raise, the handler list (duplicates, a full pool,
// removal), and the low-frequency rule with each of its exits.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/sim_core.h"
#include "halphy/halphy_api.h"
#include "hostif/wmi/wmi_svc.h"
#include "hw/sim_hw.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_intr.h"
#include "os/module_id_map.h"
#include "resmgr/resmgr_api.h"
#include "resmgr/resmgr_concurrency_mgr.h"
#include "resmgr/resmgr_dbsmgr.h"
#include "tests/resmgr/resmgr_test_boot.h"
#include "tests/support/fw_boot.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/wlan_dev_api.h"
#include "wlan/device/wlan_init_cfg.h"
#include "wlan/power/power_api.h"

namespace {

// Handler appends here and nothing empties it between events, so a test clears it before a step
// whose exact events it compares.
std::vector<uint32_t> g_events;
void Handler(void*, const resmgr_notif_event* ev) { g_events.push_back(ev->event); }
// Records nothing, so it can fill handler slots while g_events still shows only what Handler
// heard.
void Other(void*, const resmgr_notif_event*) {}
// The answer of both entries of kNan, in MHz. As they share one function, a test can't tell from
// the value which entry was called.
uint32_t g_disc = 0;
uint32_t Disc() { return g_disc; }
const wlan_resmgr_nan_ops kNan = {Disc, Disc};

// Fixture that boots a fresh device and manager for each test. Tests send input through Ev and
// then read the manager's context directly, which works because an event has taken full effect by
// the time Ev returns.
class Conc : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(resmgr_test::BootTwoMacDevice(&d));
    wlan_pm_arbiter_module_init(d, 64);
    // The DBS mode (1) serves 2.4 GHz on MAC 1, 5 GHz on MAC 0; the host forced it.
    SetBands(1, 0, 0x2);
    SetBands(1, 1, 0x1);
    rm = resmgr_init(d, 4);
    ASSERT_NE(nullptr, rm);
    c = static_cast<resmgr_concurrency_mgr_ctxt*>(rm->concurrency_mgr);
    ASSERT_NE(nullptr, c);
    static_cast<resmgr_dbsmgr_ctxt*>(rm->dbsmgr)->forced_dbs = 1;
    g_events.clear();
    g_disc = 0;
    wlan_resmgr_nan_register(&kNan);
  }
  // The registration isn't tied to a device, so it would otherwise outlast this test.
  void TearDown() override { wlan_resmgr_nan_register(nullptr); }
  // The band bits of `mac`'s PHY record in `mode`.
  void SetBands(uint32_t mode, uint32_t mac, uint32_t bands) {
    wlan_hw_mode& hm = d->hw_modes[mode];
    // The bit is only ever added: a second call for the same MAC replaces its bands and leaves it
    // present in the mode.
    hm.phy_bitmap |= 1u << mac;
    // The record's id counts from one, so MAC 0 is stored as 1. The record is a byte array, hence
    // the copies by offset.
    const uint32_t pdev = mac + 1;
    std::memcpy(hm.phy[mac] + WLAN_PHY_REC_PDEV, &pdev, 4);
    std::memcpy(hm.phy[mac] + WLAN_PHY_REC_BANDS, &bands, 4);
  }

 public:
  // Public because the rule table's lambdas call it through a Conc pointer, which protected access
  // would refuse. b4 and b5 are named after their byte offsets, right behind the four-byte code.
  void Ev(uint32_t code, uint8_t b4 = 0, uint8_t b5 = 0, uint32_t mhz = 0, uint32_t word = 0) {
    const resmgr_concurrency_event e = {code, {b4, b5, 0, 0}, mhz, word};
    resmgr_concurrency_mgr_notify_event(rm, &e);
  }
  // One vdev of the counted kind with NAN on: the rule's first test passes.
  void OneVdevNan() {
    // Byte 4 selects the counted kind and byte 5 means up; the NAN event then sets state bit 16
    // alone.
    Ev(RESMGR_CONC_EV_VDEV, 1, 1);
    Ev(RESMGR_CONC_EV_NAN, 1);
  }
  uint32_t LowFreq(uint32_t band) { return resmgr_concurrency_mgr_is_low_freq_vdev_chreq_apply(rm, band); }
  resmgr_link* Link(uint16_t mhz) {
    // Links are given a pointer to their record, so records outlive the call. The index runs on
    // across tests and wraps, so a fifth call overwrites the first record.
    static resmgr_chan_rec recs[4];
    static uint32_t n;
    resmgr_chan_rec& r = recs[n++ % 4];
    r = {};
    r.chan = r.band_center = mhz;
    resmgr_link_attrs a = {};
    a.chan = &r;
    return resmgr_create_link(rm, 0, nullptr, nullptr, &a);
  }
  wlan_dev* d = nullptr;
  resmgr_ctxt* rm = nullptr;
  resmgr_concurrency_mgr_ctxt* c = nullptr;
};

TEST_F(Conc, EventTable) {
  ASSERT_EQ(0, resmgr_concurrency_mgr_register_handler(rm, Handler, nullptr));
  struct Case {
    uint32_t code;
    uint8_t b4, b5;
    uint32_t mhz, word;
    uint32_t hdlr, state;
    uint8_t need;
  } cases[] = {
      {4, 1, 0, 0, 0, 1, 1u << 8, 0},
      {4, 2, 0, 0, 0, 1, 0, 0},                          // only bit 0 counts
      {9, 1, 0, 0, 0, 2, 1u << 0, 0},
      {9, 0, 0, 0, 0, 2, 0, 0},
      {46, 3, 0, 0, 0, 3, 3u << 16, 0},
      {46, 2, 0, 0, 0, 3, 1u << 17, 0},
      {46, 0, 0, 0, 0, 3, 0, 0},
      {22, 0, 0, 2999, 1, 4, 1u << 24, 0},
      {22, 0, 0, 3000, 1, 4, 3u << 24, 0},
      {22, 0, 0, 5180, 0, 4, 0, 0},                      // without bit 0 both clear
      {38, 0, 0, 2999, 0x100, 5, 0, 0x1},
      {38, 0, 0, 5180, 0x300, 5, 0, 0x7},
      {38, 0, 0, 5180, 0x000, 5, 0, 0x0},
      {77, 1, 1, 0, 0, 6, 0, 0},
  };
  // State carries over from row to row, so order matters: 4 with byte 1 sets bit 8 and the next
  // row clears it again. Comparing the whole vector also proves that each input raises exactly one
  // handler event.
  for (const Case& k : cases) {
    g_events.clear();
    Ev(k.code, k.b4, k.b5, k.mhz, k.word);
    EXPECT_EQ(std::vector<uint32_t>{k.hdlr}, g_events) << k.code;
    EXPECT_EQ(k.state, c->state) << k.code << " " << k.mhz;
    EXPECT_EQ(k.need, c->chain_need) << k.code << " " << k.mhz;
  }
  // Vdev counts: byte 5 bit 0 up or down, byte 4 == 1 the counted kind.
  Ev(8, 1, 1);
  // A vdev of another kind raises the total to 2 but leaves the counted number at 1.
  Ev(8, 2, 1);
  EXPECT_EQ(2, c->vdevs);
  EXPECT_EQ(1, c->counted_vdevs);
  Ev(8, 1, 0);
  EXPECT_EQ(1, c->vdevs);
  EXPECT_EQ(0, c->counted_vdevs);
}

TEST_F(Conc, HandlerList) {
  EXPECT_EQ(RESMGR_OK, resmgr_concurrency_mgr_register_handler(rm, Handler, nullptr));
  EXPECT_EQ(RESMGR_E_ALREADY, resmgr_concurrency_mgr_register_handler(rm, Handler, nullptr));
  int args[4];
  // The same function is accepted again with a different argument, so a duplicate means both
  // match. With Handler this makes four entries, and the fifth is refused.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(RESMGR_OK, resmgr_concurrency_mgr_register_handler(rm, Other, &args[i]));
  EXPECT_EQ(RESMGR_E_NO_RESOURCE, resmgr_concurrency_mgr_register_handler(rm, Other, &args[3]));
  resmgr_concurrency_mgr_unregister_handler(rm, Handler, nullptr);
  resmgr_concurrency_mgr_unregister_handler(rm, Handler, nullptr);  // absent: nothing
  Ev(9, 1);
  EXPECT_TRUE(g_events.empty());
  // Succeeds only because the removal above gave its slot back.
  EXPECT_EQ(RESMGR_OK, resmgr_concurrency_mgr_register_handler(rm, Handler, &args[3]));
  Ev(9, 0);
  EXPECT_EQ(std::vector<uint32_t>{2}, g_events);
}

// Each exit of the rule, band by band (2.4 GHz on MAC 1, 5 GHz on MAC 0).
TEST_F(Conc, LowFrequencyRule) {
  EXPECT_EQ(0u, LowFreq(0));  // no vdev
  struct Case {
    const char* name;
    std::function<void(Conc*)> set;
    uint32_t band, expect;
  } cases[] = {
      {"plain 2.4", [](Conc*) {}, 0, 1},
      {"plain 5", [](Conc*) {}, 1, 1},
      {"scan", [](Conc* t) { t->Ev(9, 1); }, 1, 0},
      {"coex on 2.4", [](Conc* t) { t->Ev(4, 1); }, 0, 0},
      {"coex on 5", [](Conc* t) { t->Ev(4, 1); }, 1, 1},
      {"ranging 2.4 asked 2.4", [](Conc* t) { t->Ev(22, 0, 0, 2412, 1); }, 0, 0},
      {"ranging 2.4 asked 5", [](Conc* t) { t->Ev(22, 0, 0, 2412, 1); }, 1, 1},
      {"ranging 5 asked 5", [](Conc* t) { t->Ev(22, 0, 0, 5180, 1); }, 1, 0},
      {"chain need 2.4 asked 2.4", [](Conc* t) { t->Ev(38, 0, 0, 2412, 0x100); }, 0, 0},
      {"chain need 2.4 asked 5", [](Conc* t) { t->Ev(38, 0, 0, 2412, 0x100); }, 1, 1},
      {"chain need 5 asked 5", [](Conc* t) { t->Ev(38, 0, 0, 5180, 0x100); }, 1, 0},
      {"chain need bit 2", [](Conc* t) { t->Ev(38, 0, 0, 2412, 0x200); }, 1, 0},
      {"second vdev", [](Conc* t) { t->Ev(8, 2, 1); }, 1, 0},
      {"NAN bit 17 only", [](Conc* t) { t->Ev(46, 2); }, 1, 0},
  };
  for (const Case& k : cases) {
    // Unlike the event table, each row starts from nothing. The baseline must come before the
    // row's own change: "second vdev" needs one already up, and "NAN bit 17 only" replaces bit 16.
    c->state = 0, c->chain_need = 0, c->vdevs = 0, c->counted_vdevs = 0;
    OneVdevNan();
    k.set(this);
    EXPECT_EQ(k.expect, LowFreq(k.band)) << k.name;
  }
  EXPECT_TRUE(sim::diag_contains("concurrency mgr: low freq exit 4 answer 0"));
}

// Answer 3: NAN's discovery channel of the band is the MAC's one home channel.
TEST_F(Conc, DiscoveryChannelIsHome) {
  OneVdevNan();
  ASSERT_NE(nullptr, Link(5180));
  g_disc = 5180;
  EXPECT_EQ(3u, LowFreq(1));
  g_disc = 5200;
  EXPECT_EQ(1u, LowFreq(1));
  ASSERT_NE(nullptr, Link(5200));  // two home channels
  // 5200 is now a home channel too, yet the answer stays 1, so matching alone isn't enough.
  EXPECT_EQ(1u, LowFreq(1));
}

TEST_F(Conc, BandWithoutMacIsFatal) {
  OneVdevNan();
  SetBands(1, 0, 0x1);  // no MAC of the DBS mode serves 5 GHz
  sim::fatal_set_test_mode(true);
  // Compared as a difference, since the count may already be above zero.
  const int before = sim::fatal_count();
  EXPECT_TRUE(test_boot::run_in_thread([&] { LowFreq(1); }, "conc_test"));
  EXPECT_EQ(before + 1, sim::fatal_count());
  // Naming the function keeps a fatal raised elsewhere from passing the test.
  EXPECT_NE(std::string::npos, std::string(cmnos_assert_reason()).find("resmgr_concurrency_mgr_is_low_freq_vdev_chreq_apply"));
}

}  // namespace

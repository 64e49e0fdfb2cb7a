// Vdevs as the host drives them over WMI: the keepalive, the elements the
// host hands over (the element table and its length checks), the TSF,
// coexistence and packet-filter reports, the RSSI monitor, the spectral
// registers, the beacon-miss offload in virtual time and the migration of a
// vdev between the two MACs.
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "tests/support/offldmgr_rx.h"
#include "hostif/wmi/wmi_svc.h"

#include "coex/wal/interim.h"
#include "e2e_wmi_fixture.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac_reset.h"
#include "os/whal_reg_write.h"
#include "halphy/halphy_api.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "hwio.h"
#include "wal/core/interim.h"
#include "wlan/conn/interim.h"
#include "wlan/power/wal/interim.h"
#include "hw/sim_mac_sched.h"
#include "host/ieee80211/ieee80211_frame.h"
#include "ieee80211/ieee80211_frame.h"
#include "wlan/conn/conn_api.h"
#include "os/buf_chunk.h"
#include "core/sim_diagpkt.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "whal/whal_beacon.h"
#include "whal/whal_main.h"
#include "whal/whal_xmit.h"
#include "wal/datapath/tx/tx_send.h"
#include "e2e_ocs.h"
#include "wlan/device/interim.h"
#include "wlan/conn/wlan_beacon.h"
#include "wlan/offload/interim.h"
#include "wal/core/wal_concurrency.h"
#include "wlan/device/wlan_bmiss.h"
#include "wlan/device/wlan_brssi_mon.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_pdev.h"
#include "wlan/device/wlan_thermal.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/power/power_api.h"
#include "wal/core/wal_modules.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/zn_wal_soc_dev_mode.h"
#include "wal/core/zn_wal_vdev_migrate.h"
#include "wlan/power/wlan_pm_arbiter.h"
#include "wlan/power/wlan_powersave_sta.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_vdev.h"
#include "wmi/wmi_host_vrest.h"
#include "wlan/device/wlan_vdev_schedule_api.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wlan/device/wlan_peer_api.h"
#include "wlan/device/wlan_pdev_api.h"
#include "wal/core/zn_wal_vdev.h"


namespace e2e {
namespace {

// Step markers the lower-MAC vdev logged since the last diag_clear that
// begin with `prefix` (its start and up each log one).
uint32_t LowerSteps(const std::string& prefix) {
  uint32_t n = 0;
  for (const auto& l : sim::diag_lines()) n += l.text.rfind(prefix, 0) == 0;
  return n;
}

using host::wmi::WmiBringup;
using namespace wmi_host;

constexpr uint32_t kVdevs = 4;
constexpr uint8_t kMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x10};
constexpr uint8_t kBssid[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x20};

class VdevRest : public E2EWmi {
 public:
  virtual void BeforeBoot() {}
  virtual void Options(host::wmi::BringupOptions&) {}
  void SetUp() override {
    E2E::SetUp();
    WmiBringup::prepare();
    BeforeBoot();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    opt.init.cfg.set(wmi_host::kCfgVdevs, kVdevs - 1);
    opt.init.cfg.set(wmi_host::kCfgBmissVdevs, 2);
    Options(opt);
    ASSERT_TRUE(StartWmi(opt));
    ASSERT_EQ(kVdevs, g_wlan_dev->vdev_count);
  }
  // Sends a command; the events it produced.
  static std::vector<Event> Of(const std::vector<Event>& ev, uint32_t id) {
    std::vector<Event> out;
    for (const auto& e : ev)
      if (e.id == id) out.push_back(e);
    return out;
  }
  void Create(uint32_t id, uint32_t host_type) {
    Cmd(build_vdev_create(id, host_type, 0, kMac));
    ASSERT_FALSE(wlan_vdev_is_free(vdev(id)));
  }
  VdevStart StartOn(uint32_t mhz) {
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = mhz;
    return s;
  }
  // A station started on `mhz` and up on its BSS, with its BSS peer from
  // the peer table; a non-zero `sync_mode` is set (vdev parameter 71) before the start.
  void UpStation(uint32_t id, uint32_t mhz = 2412, uint32_t sync_mode = 0) {
    Create(id, kVdevSta);
    if (sync_mode) Cmd(build_vdev_set_param(id, 71, sync_mode));
    Cmd(build_vdev_start(id, StartOn(mhz)));
    RunOn(WLAN_THREAD_RT, [id] { ASSERT_NE(nullptr, wlan_alloc_new_peer(vdev(id), kBssid, WLAN_PEER_TYPE_BSS)); });
    ASSERT_NE(nullptr, vdev(id)->bss_peer);
    Cmd(build_vdev_up(id, 1, kBssid));
    ASSERT_TRUE(vdev(id)->state_flags & WLAN_VDEV_ST_UP);
  }
};

// A start on phy mode 16 (or any mode above 15) is refused with a log; the
// PHY never sees it and nothing asserts.
TEST_F(VdevRest, StartOnPhyModeSixteenIsRefused) {
  Create(0, kVdevSta);
  for (uint32_t mode : {16u, 63u}) {
    VdevStart st = StartOn(5180);
    st.chan.info = mode;
    sim::diag_clear();
    Cmd(build_vdev_start(0, st));
    EXPECT_TRUE(sim::diag_contains("vdev 0: start on phy mode " + std::to_string(mode) + " refused")) << mode;
    EXPECT_FALSE(vdev(0)->state_flags & WLAN_VDEV_ST_STARTED) << mode;
  }
  EXPECT_EQ(0, sim::fatal_count());
  // A mode the PHY knows: the start goes on.
  VdevStart ok = StartOn(5250);
  ok.chan.info = 0;
  Cmd(build_vdev_start(0, ok));
  EXPECT_TRUE(vdev(0)->state_flags & WLAN_VDEV_ST_STARTED);
}

// ---- lower-MAC pdev events of the vdev module ------------------------------------------

constexpr uint8_t kStaA[6] = {0x02, 0x05, 0x00, 0x00, 0x00, 0x0a};
constexpr uint8_t kStaB[6] = {0x02, 0x05, 0x00, 0x00, 0x00, 0x0b};
constexpr uint8_t kStaC[6] = {0x02, 0x05, 0x00, 0x00, 0x00, 0x0c};

// The peers of an access point: each joining peer runs the access point's
// hold request and gets a kick-out notifier whose data event reaches the host
// as 0x6001. A leaving peer stops the access point's channel request only
// once no remaining peer waits for its key, and the last one runs the idle
// hook.
TEST_F(VdevRest, AccessPointPeersJoinAndLeave) {
  Create(0, kVdevAp);
  Cmd(build_vdev_start(0, StartOn(5180)));
  ASSERT_NE(nullptr, vdev(0)->crit_ch_req);
  const interim_wlan_vdev_hooks before = interim_wlan_vdev_hook_calls;
  sim::diag_clear();
  for (const uint8_t* m : {kStaA, kStaB})
    EXPECT_TRUE(Of(Cmd(build_peer_create(0, m, kPeerSelf)), wmi_host::WMI_PEER_STA_KICKOUT_EVENTID).empty());
  // Each joining peer runs the access point's hold request (which the
  // start's critical request makes unnecessary here).
  EXPECT_EQ(2u, LowerSteps("wlan_vdev_ap_hold_ch_req: vdev 0 "));

  // The lower MAC gives up on B: the host hears of B.
  wlan_peer* b = wlan_vdev_find_peer(vdev(0), kStaB);
  ASSERT_NE(nullptr, b);
  RunOn(WLAN_THREAD_RT, [b] {
    uint32_t rec[3] = {0, 23, 2};
    zn_wal_peer_deliver_event(b->wal, rec, WAL_PEER_DATA_EV_KICKOUT);
  });
  wmi->pump();
  auto ko = Of(wmi->take_events(), wmi_host::WMI_PEER_STA_KICKOUT_EVENTID);
  ASSERT_EQ(1u, ko.size());
  ASSERT_EQ(1u, ko[0].tlvs.size());
  uint8_t mac[6];
  const uint32_t w0 = ko[0].tlvs[0].word(0), w1 = ko[0].tlvs[0].word(1);
  std::memcpy(mac, &w0, 4);
  std::memcpy(mac + 4, &w1, 2);
  EXPECT_EQ(0, std::memcmp(mac, kStaB, 6));

  // A leaves while B waits for its key: the request stays, B remains.
  Cmd(build_peer_delete(0, kStaA));
  EXPECT_NE(nullptr, vdev(0)->crit_ch_req);
  EXPECT_EQ(before.ap_idle[0], interim_wlan_vdev_hook_calls.ap_idle[0]);
  // B keyed; C joins keyed and leaves: nobody waits, the request stops.
  Cmd(build_peer_set_param(0, kStaB, WLAN_PEER_PARAM_AUTHORIZE, 1));
  Cmd(build_peer_create(0, kStaC, kPeerSelf));
  Cmd(build_peer_set_param(0, kStaC, WLAN_PEER_PARAM_AUTHORIZE, 1));
  Cmd(build_peer_delete(0, kStaC));
  EXPECT_EQ(nullptr, vdev(0)->crit_ch_req);
  EXPECT_EQ(before.ap_idle[0], interim_wlan_vdev_hook_calls.ap_idle[0]);
  // The last peer (the vdev's own self peer aside) leaves: the idle hook;
  // its notifier went with it.
  const wal_peer* bw = b->wal;
  Cmd(build_peer_delete(0, kStaB));
  EXPECT_EQ(before.ap_idle[0] + 1, interim_wlan_vdev_hook_calls.ap_idle[0]);
  for (const wal_data_event_notif* n = vdev(0)->wal->notif_head; n; n = n->next) {
    EXPECT_NE((uintptr_t)bw, n->peer_tag);
  }
  ExpectClean();
}

// A station's BSS peer leaving takes the station's channel request and its
// link with it; another peer of the station leaves them alone.
TEST_F(VdevRest, StationBssPeerLeavingReleasesTheChannelRequests) {
  UpStation(0);
  ASSERT_NE(nullptr, vdev(0)->crit_ch_req);
  ASSERT_NE(nullptr, vdev(0)->link);
  Cmd(build_peer_create(0, kStaA, kPeerSta));
  Cmd(build_peer_delete(0, kStaA));
  EXPECT_NE(nullptr, vdev(0)->crit_ch_req);
  Cmd(build_vdev_down(0));
  Cmd(build_vdev_start(0, StartOn(2412)));
  ASSERT_NE(nullptr, vdev(0)->crit_ch_req);
  Cmd(build_peer_delete(0, kBssid));
  EXPECT_EQ(nullptr, vdev(0)->bss_peer);
  EXPECT_EQ(nullptr, vdev(0)->crit_ch_req);
  EXPECT_EQ(nullptr, vdev(0)->link);
  ExpectClean();
}

// Events 0x1000 and 0x8000 as the lower MAC raises them on a MAC: the
// beaconing vdevs' bitmap is kept per MAC and only its started vdevs set up
// their channel requests (an access point's beacon request, created or
// updated in the scheduler); a reset re-evaluates that MAC alone.
TEST_F(VdevRest, BeaconingBitmapAndResetDoneOfAMac) {
  Create(0, kVdevAp);
  Cmd(build_vdev_start(0, StartOn(5180)));
  Cmd(build_vdev_up(0, 0, kBssid));  // its beacon interval is known from here on
  Create(1, kVdevAp);  // not started
  const uint32_t mac = vdev(0)->mac_id;
  const struct {
    uint32_t bit, bitmap;
    uint32_t setups0, setups1, reevals;  // expected increments
  } cases[] = {
      {WAL_PDEV_EVT_SWBA_SET, 0x3, 1, 0, 0},
      {WAL_PDEV_EVT_SWBA_SET, 0x2, 0, 0, 0},  // the started vdev is not in it
      {WAL_PDEV_EVT_SWBA_SET, 0x0, 0, 0, 0},
      {WAL_PDEV_EVT_RESET_DONE, 0, 0, 0, 1},
  };
  // Beacon-request set-ups of vdev `id` (starts and updates of its request) the scheduler traced.
  const auto setups = [](uint32_t id) {
    const ocs_ch_req* r = wlan_vdev_sched_of(vdev(id)).home_ch_req;
    return r ? OcsTraced(kOcsTraceStart, r->id) + OcsTraced(kOcsTraceUpdate, r->id) : 0u;
  };
  // Station power-save re-evaluations of MAC `m` logged since the last diag_clear.
  const auto reevals = [](uint32_t m) { return LowerSteps("sta ps: mac " + std::to_string(m) + " re-evaluated"); };
  for (const auto& c : cases) {
    sim::diag_clear();
    const uint32_t kept = g_wlan_dev->vdev_bitmap[mac];
    RunOn(WLAN_THREAD_RT, [&] { interim_wal_pdev_raise_event(mac, c.bit, c.bitmap, 0); });
    EXPECT_EQ(c.bit == WAL_PDEV_EVT_SWBA_SET ? c.bitmap : kept, g_wlan_dev->vdev_bitmap[mac]) << std::hex << c.bit;
    EXPECT_EQ(c.setups0, setups(0)) << std::hex << c.bit << " " << c.bitmap;
    EXPECT_EQ(c.setups1, setups(1));
    EXPECT_EQ(nullptr, wlan_vdev_sched_of(vdev(1)).home_ch_req);
    EXPECT_EQ(c.reevals, reevals(mac));
    EXPECT_EQ(0u, reevals(mac ^ 1));
  }
  ExpectClean();
}

// ---- management-frame client 24 ------------------------------------------------------

// A beacon or probe response of `fc0` from kBssid, with the given elements.
std::vector<uint8_t> MgmtFrame(uint8_t fc0, const std::vector<uint8_t>& elements, uint8_t fc1 = 0) {
  std::vector<uint8_t> f(36 + elements.size(), 0);
  f[0] = fc0;
  f[1] = fc1;
  std::memcpy(&f[10], kBssid, 6);
  std::memcpy(&f[16], kBssid, 6);
  for (size_t i = 0; i < elements.size(); ++i) f[36 + i] = elements[i];
  return f;
}

// From the grant until up, a station consumes the non-protected beacons and
// probe responses it hears and writes the beacons as log packet 0x1942;
// protected frames, other frames and frames while the frame-diag switch is
// on pass; up removes the client.
TEST_F(VdevRest, JoiningStationLogsTheBeaconsItHears) {
  Create(0, kVdevSta);
  Cmd(build_vdev_start(0, StartOn(2437)));
  ASSERT_NE(nullptr, offldmgr_get_ctx()->nondata[24].handler);
  ASSERT_EQ(vdev(0), offldmgr_get_ctx()->nondata[24].ctx);
  const std::vector<uint8_t> ssid = {0, 3, 'a', 'b', 'c'};
  const std::vector<uint8_t> ds = {0, 3, 'a', 'b', 'c', 3, 1, 6};
  std::vector<uint8_t> big(800, 0xdd);
  big[0] = 221, big[1] = 255;  // one long vendor element: the packet is capped
  const struct {
    std::vector<uint8_t> frame;
    int result;
    bool logged;
    uint32_t chan;
  } cases[] = {
      {MgmtFrame(0x80, ds), 2, true, 6},          // beacon: DS-parameter channel
      {MgmtFrame(0x80, ssid), 2, true, 6},        // no channel element: 2437 MHz
      {MgmtFrame(0x80, {61, 22, 11}), 2, true, 6},  // HT operation overruns the frame: 2437 MHz
      {MgmtFrame(0x50, ds), 2, false, 0},         // probe response: consumed, not logged
      {MgmtFrame(0x80, ds, 0x40), 0, false, 0},   // protected
      {MgmtFrame(0x40, ds), 0, false, 0},         // probe request
      {MgmtFrame(0x88, ds), 0, false, 0},         // data
      {MgmtFrame(0x80, big), 2, true, 6},
  };
  for (const auto& c : cases) {
    const size_t logs = sim::diag_log_packets().size();
    int r = -1;
    RunOn(WLAN_THREAD_RT, [&] { r = wlan_vdev_mgmt_rx_diag_hook(vdev(0), c.frame.data(), c.frame.size(), 2437, 40); });
    EXPECT_EQ(c.result, r) << std::hex << (int)c.frame[0];
    auto l = sim::diag_log_packets();
    ASSERT_EQ(logs + (c.logged ? 1 : 0), l.size()) << std::hex << (int)c.frame[0];
    if (!c.logged) continue;
    const auto& b = l.back().bytes;
    const uint32_t n = std::min<uint32_t>(c.frame.size(), 748);
    EXPECT_EQ(0x1942, l.back().code);
    ASSERT_EQ(20 + n, b.size());
    EXPECT_EQ((std::vector<uint8_t>{WLAN_MGMT_DIAG_KIND_RX, (uint8_t)(vdev(0)->mac_id + 1), (uint8_t)c.chan, 40,
                                    c.frame[0], 0, (uint8_t)n, (uint8_t)(n >> 8)}),
              std::vector<uint8_t>(b.begin() + 12, b.begin() + 20));
    EXPECT_EQ(0, std::memcmp(b.data() + 20, c.frame.data(), n));
  }
  // The frame-diag switch on: the frames pass.
  g_wlan_dev->frame_diag = 1;
  EXPECT_EQ(0, wlan_vdev_mgmt_rx_diag_hook(vdev(0), cases[0].frame.data(), cases[0].frame.size(), 2437, 40));
  g_wlan_dev->frame_diag = 0;

  RunOn(WLAN_THREAD_RT, [] { ASSERT_NE(nullptr, wlan_alloc_new_peer(vdev(0), kBssid, WLAN_PEER_TYPE_BSS)); });
  Cmd(build_vdev_up(0, 1, kBssid));
  ASSERT_TRUE(vdev(0)->state_flags & WLAN_VDEV_ST_UP);
  EXPECT_EQ(nullptr, offldmgr_get_ctx()->nondata[24].handler);
  ExpectClean();
}

// ---- keepalive ------------------------------------------------------------------------

// The keepalive timer runs while an up station has an interval: the
// command re-arms it, an interval of 0 disarms it for good, down stops it,
// and up starts it again; 0x1d007 reads the interval back.
TEST_F(VdevRest, KeepaliveTimerFollowsTheIntervalAndTheLifecycle) {
  UpStation(0);
  const uint8_t ip[8] = {10, 0, 0, 1, 10, 0, 0, 2}, mac[6] = {2, 9, 9, 9, 9, 9};
  Cmd(build_vdev_keepalive(0, 2, 3, true, ip, mac));
  EXPECT_EQ(0, memcmp(vdev(0)->ka_ipv4, ip, 8));
  EXPECT_EQ(0, memcmp(vdev(0)->ka_mac, mac, 6));
  const uint32_t before = vdev(0)->ka.sent;
  sim::clock_advance_us(3000000);
  ASSERT_TRUE(sim::wait_idle());
  // One keepalive round: the ARP frame, and its retries while the air does
  // not acknowledge it.
  const uint32_t round = vdev(0)->ka.sent;
  EXPECT_GT(round, before);

  auto ka = Of(Cmd(build_vdev_get_keepalive(0)), wmi_host::WMI_VDEV_GET_KEEPALIVE_EVENTID);
  ASSERT_EQ(1u, ka.size());
  auto r = parse_vdev_keepalive(ka[0]);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(0u, r->vdev_id);
  EXPECT_EQ(3u, r->interval);

  Cmd(build_vdev_set_keepalive_interval(0, 0));
  EXPECT_EQ(1u, vdev(0)->ka_method);
  sim::clock_advance_us(10000000);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(round, vdev(0)->ka.sent);

  Cmd(build_vdev_set_keepalive_interval(0, 1));
  Cmd(build_vdev_down(0));
  sim::clock_advance_us(5000000);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(round, vdev(0)->ka.sent);
  ExpectClean();
}

// ---- elements -------------------------------------------------------------------------

struct IeCase {
  const char* name;
  uint32_t id, len, band;
  bool stored;  // stored (or cleared) as sent; otherwise the table is unchanged
};
const IeCase kIeCases[] = {
    {"ExtCapsFit", 127, 11, 0, true},      {"ExtCapsTooLong", 127, 12, 0, false},
    {"RmCapsFit", 59, 63, 0, true},        {"RmCapsTooLong", 59, 64, 0, false},
    {"Ie36TooLong", 36, 96, 0, false},     {"Ie33Exact", 33, 2, 0, true},
    {"Ie33Other", 33, 3, 0, false},        {"Ie33Clears", 33, 0, 0, true},
    {"Ie70Exact", 70, 5, 0, true},         {"Ie70Other", 70, 4, 0, false},
    {"HtCapsBand5", 45, 26, 2, true},      {"HtCapsTooLong", 45, 32, 0, false},
    {"VhtBadBand", 191, 12, 3, false},     {"Ie255TooLong", 255, 100, 0, false},
};

class VdevIe : public VdevRest, public ::testing::WithParamInterface<IeCase> {};

// Each id against its capacity: what fits is stored, what does not leaves
// the element stored before unchanged.
TEST_P(VdevIe, StoredOnlyWhenItFits) {
  const IeCase& c = GetParam();
  Create(0, kVdevSta);
  // A previous value of the element (two bytes fit every id of the table).
  const uint32_t prev_len = c.id == 70 ? 5 : 2;
  Cmd(build_vdev_set_ie(0, c.id, std::vector<uint8_t>(prev_len, c.id == 255 ? 32 : 0xaa), 0));
  std::vector<uint8_t> body(c.len, 0x5a);
  if (c.id == 255 && c.len) body[0] = 32;
  Cmd(build_vdev_set_ie(0, c.id, body, c.band));
  const wlan_vdev_ies& t = vdev(0)->ies;
  uint8_t len = 0;
  const uint8_t* stored = nullptr;
  switch (c.id) {
    case 127: len = t.len127, stored = t.e127; break;
    case 59: len = t.len59, stored = t.e59; break;
    case 36: len = t.len36, stored = t.e36; break;
    case 33: len = t.len33, stored = t.e33; break;
    case 70: len = t.len70, stored = t.e70; break;
    case 45: len = t.len45[1], stored = t.e45[1]; break;
    case 191: len = t.len191[1], stored = t.e191[1]; break;
    case 255: len = t.len255, stored = t.e255; break;
  }
  if (c.stored) {
    EXPECT_EQ(c.len, len);
    if (c.len) {
      EXPECT_EQ(0, memcmp(stored, body.data(), c.len));
    }
  } else {
    EXPECT_EQ(prev_len, len);
    EXPECT_NE(0x5a, stored[prev_len - 1]);
  }
  ExpectClean();
}
INSTANTIATE_TEST_SUITE_P(Cases, VdevIe, ::testing::ValuesIn(kIeCases),
                         [](const ::testing::TestParamInfo<IeCase>& i) { return i.param.name; });

// The length word must fit the bytes the command carries; element 244
// longer than 16 clears the stored one; elements 45 and 191 keep a slot
// per band (band 0 writes both).
TEST_F(VdevRest, ElementLengthsAndBands) {
  Create(0, kVdevSta);
  const wlan_vdev_ies& t = vdev(0)->ies;
  Cmd(build_vdev_set_ie(0, 127, {1, 2, 3, 4}, 0, 9));  // 9 claimed, 4 (padded to 4) sent
  EXPECT_EQ(0u, t.len127);
  Cmd(build_vdev_set_ie(0, 244, std::vector<uint8_t>(16, 7), 0));
  EXPECT_EQ(16u, t.len244);
  Cmd(build_vdev_set_ie(0, 244, std::vector<uint8_t>(17, 7), 0));
  EXPECT_EQ(0u, t.len244);
  Cmd(build_vdev_set_ie(0, 45, std::vector<uint8_t>(20, 1), 0));
  EXPECT_EQ(20u, t.len45[0]);
  EXPECT_EQ(20u, t.len45[1]);
  Cmd(build_vdev_set_ie(0, 45, std::vector<uint8_t>(8, 2), 1));
  EXPECT_EQ(8u, t.len45[0]);
  EXPECT_EQ(20u, t.len45[1]);
  Cmd(build_vdev_set_ie(0, 255, {31, 1, 2}, 0));  // not extension 32: not kept
  EXPECT_EQ(0u, t.len255);
  ExpectClean();
}

// An id-256 list: the non-vendor elements go into the table, the vendor
// elements become the host blob. A list with an element running past its
// end, or one that does not fit, is refused as a whole.
// The host elements the frame builders hold for vdev 0 and frame-type
// bitmap 16 (the host's vendor elements), as stored in their chunk buffer.
static std::vector<uint8_t> StoredHostIes() {
  for (const wlan_frmgen_vdev_ie_slot& s : g_wlan_dev->frmgen_ies) {
    if (s.vdev_id != 0 || s.frame_types != 16) continue;
    std::vector<uint8_t> out(BUF_CHUNK_DATA_BYTES);
    buf_chunk_copy_out_data(g_wlan_dev->frmgen_chunk, out.data(), s.chunks);
    out.resize(s.len);
    return out;
  }
  return {};
}

TEST_F(VdevRest, ElementListStoresAndLeavesTheVendorElements) {
  Create(0, kVdevSta);
  const wlan_vdev_ies& t = vdev(0)->ies;
  const std::vector<uint8_t> vendor = {221, 4, 0x00, 0x50, 0xf2, 0x09};
  const std::vector<uint8_t> list = {33, 2, 9, 9, 221, 4, 0x00, 0x50, 0xf2, 0x09, 127, 3, 1, 2, 3};
  EXPECT_TRUE(StoredHostIes().empty());
  Cmd(build_vdev_set_ie(0, 256, list, 0));
  EXPECT_EQ(2u, t.len33);
  EXPECT_EQ(3u, t.len127);
  EXPECT_EQ(vendor, StoredHostIes());

  struct Bad {
    const char* why;
    std::vector<uint8_t> list;
  };
  const Bad bad[] = {
      {"last element runs past the list", {59, 2, 1, 1, 127, 9, 1}},
      {"header cut", {59, 2, 1, 1, 127}},
      {"element 70 of length 4", {59, 2, 1, 1, 70, 4, 1, 2, 3, 4}},
      {"element 127 too long", {59, 2, 1, 1, 127, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Bad& b : bad) {
    Cmd(build_vdev_set_ie(0, 256, b.list, 0));
    EXPECT_EQ(0u, t.len59) << b.why;
    EXPECT_EQ(vendor, StoredHostIes()) << b.why;
  }
  // A length word beyond the bytes of the list.
  Cmd(build_vdev_set_ie(0, 256, {59, 2, 1, 1}, 0, 40));
  EXPECT_EQ(0u, t.len59);
  ExpectClean();
}

// Roaming's vendor elements: the known ones are kept and cut from the
// buffer; a CCX element of a length other than 5 refuses the buffer.
TEST_F(VdevRest, OptionalVendorElements) {
  Create(0, kVdevSta);
  RunOn(WLAN_THREAD_RT, [] {
    wlan_vdev* v = vdev(0);
    uint8_t buf[] = {221, 6, 0x00, 0x50, 0xf2, 0x02, 2, 7,           // TSPEC: kept
                     221, 5, 0x00, 0x40, 0x96, 0x03, 1,              // CCX: kept
                     48, 2, 1, 0,                                    // not vendor: skipped
                     221, 5, 0x50, 0x6f, 0x9a, 0x16, 3,              // MBO: kept
                     221, 4, 0x00, 0x11, 0x22, 0x33};                // other: skipped
    uint32_t len = sizeof buf;
    ASSERT_EQ(0, wlan_vdev_extract_optional_vendor_ies(v, buf, &len));
    EXPECT_EQ(4u + 6u, len);
    const uint8_t rest[] = {48, 2, 1, 0, 221, 4, 0x00, 0x11, 0x22, 0x33};
    EXPECT_EQ(0, memcmp(buf, rest, sizeof rest));
    EXPECT_EQ(8u, v->ies.tspec_len);
    EXPECT_EQ(5u, v->ies.ccx_len);
    EXPECT_EQ(5u, v->ies.mbo_len);
    uint8_t bad[] = {221, 6, 0x00, 0x40, 0x96, 0x03, 1, 2};
    uint32_t bad_len = sizeof bad;
    EXPECT_EQ(-1, wlan_vdev_extract_optional_vendor_ies(v, bad, &bad_len));
    EXPECT_EQ(sizeof bad, bad_len);
  });
  ExpectClean();
}

// ---- reports --------------------------------------------------------------------------

// TSF: a vdev that is not up refuses actions 1 to 3 and answers action 4
// with TSF 0; an up vdev answers action 4 with its MAC's TSF.
TEST_F(VdevRest, TsfReport) {
  Create(0, kVdevSta);
  EXPECT_TRUE(Of(Cmd(build_vdev_tsf_action(0, 2)), wmi_host::WMI_VDEV_TSF_REPORT_EVENTID).empty());
  auto ev = Of(Cmd(build_vdev_tsf_action(0, 4)), wmi_host::WMI_VDEV_TSF_REPORT_EVENTID);
  ASSERT_EQ(1u, ev.size());
  auto r = parse_vdev_tsf_report(ev[0]);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(0u, r->tsf);
  Cmd(build_vdev_delete(0));
  UpStation(1);
  const uint32_t slot = vdev(1)->wal->tsf_id;
  ASSERT_LE(slot, 1u) << "the station holds a hardware TSF slot";
  sim::hw::mac::set_tsf(0, slot, sim::ticks_to_us(sim::clock_ticks()) + 0x100000000ull);
  sim::clock_advance_us(777);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_TRUE(Of(Cmd(build_vdev_tsf_action(1, 1)), wmi_host::WMI_VDEV_TSF_REPORT_EVENTID).empty());
  ev = Of(Cmd(build_vdev_tsf_action(1, 4)), wmi_host::WMI_VDEV_TSF_REPORT_EVENTID);
  ASSERT_EQ(1u, ev.size());
  r = parse_vdev_tsf_report(ev[0]);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(1u, r->vdev_id);
  EXPECT_EQ(r->time_us + 0x100000000ull, r->tsf);
  ExpectClean();
}

// Coexistence state kinds 1 to 5 answer with their event and the
// coexistence module's record; other kinds are ignored. The packet-filter
// state removes the vdev's filter and reports the lower-MAC state, with
// the feature values when feature bits are set.
TEST_F(VdevRest, CoexistenceAndPacketFilterReports) {
  Create(0, kVdevSta);
  const uint32_t ids[5] = {wmi_host::WMI_VDEV_MWSCOEX_STATE_EVENTID, wmi_host::WMI_VDEV_ANT_SHARE_STATE_EVENTID,
                           wmi_host::WMI_VDEV_DPWB_STATE_EVENTID, wmi_host::WMI_VDEV_TDM_STATE_EVENTID,
                           wmi_host::WMI_VDEV_IDRX_STATE_EVENTID};
  const uint32_t lens[5] = {32, 44, 12, 44, 56};
  for (uint32_t k = 1; k <= 5; ++k) {
    auto ev = Of(Cmd(build_vdev_mwscoex_state(0, k)), ids[k - 1]);
    ASSERT_EQ(1u, ev.size()) << k;
    ASSERT_EQ(lens[k - 1], ev[0].tlvs[0].value.size());
    EXPECT_EQ(0u, ev[0].tlvs[0].word(0));
    EXPECT_EQ(0xc0 + k, ev[0].tlvs[0].value[4]);
  }
  const auto none = Cmd(build_vdev_mwscoex_state(0, 6));
  for (uint32_t id : ids) EXPECT_TRUE(Of(none, id).empty());

  // The feature filter (value 4 in list 0) goes; the filter beside it stays.
  RunOn(WLAN_THREAD_RT, [] {
    ASSERT_EQ(0, wal_vdev_add_packet_filter(0, 4, 2, 0, 4, 0, nullptr, 0));
    ASSERT_EQ(0, wal_vdev_add_packet_filter(0, 5, 2, 0, 4, 0, nullptr, 0));
  });
  auto ev = Of(Cmd(build_vdev_cmd(wmi_host::WMI_VDEV_PKT_FILTER_CMDID, 0)), wmi_host::WMI_VDEV_PKT_FILTER_EVENTID);
  ASSERT_EQ(1u, ev.size());
  RunOn(WLAN_THREAD_RT, [] {
    const wal_vdev_pkt_filter* f = vdev(0)->wal->pkt_filters[0].head;
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(5, f->filter_id);
    EXPECT_EQ(nullptr, f->next);
  });
  ASSERT_EQ(1u, ev[0].tlvs.size());
  EXPECT_EQ(1u, ev[0].tlvs[0].word(7));  // filter state 0
  Cmd(build_vdev_wal_flags(0, 1, true, 0x4, 21, 22));
  ev = Of(Cmd(build_vdev_cmd(wmi_host::WMI_VDEV_PKT_FILTER_CMDID, 0)), wmi_host::WMI_VDEV_PKT_FILTER_EVENTID);
  ASSERT_EQ(1u, ev.size());
  ASSERT_EQ(2u, ev[0].tlvs.size());
  EXPECT_EQ(0x2cbu << 16 | 8, ev[0].tlvs[1].word(0));
  EXPECT_EQ(21u, ev[0].tlvs[1].word(1));
  EXPECT_EQ(22u, ev[0].tlvs[1].word(2));
  ExpectClean();
}

// The host's requester (2) of the vdev's beacon-RSSI monitor, or null.
const brssi_mon_requester* HostRssiRequester(uint32_t id) {
  const brssi_mon_vdev_ctx* c = E2EWmi::vdev(id)->misc.brssi;
  for (const brssi_mon_requester* r = c ? c->req_head : nullptr; r; r = r->next)
    if (r->id == BRSSI_MON_REQ_HOST) return r;
  return nullptr;
}

// RSSI monitor: the previous requester goes first; either threshold adds
// it again with the thresholds above the noise floor; a crossing is
// reported with the BSS address.
TEST_F(VdevRest, RssiMonitor) {
  UpStation(0);
  Cmd(build_vdev_rssi_monitor(0, 0x9, -80, -40));
  const brssi_mon_requester* req = HostRssiRequester(0);
  ASSERT_NE(nullptr, req);
  EXPECT_EQ(3u, req->flags);
  EXPECT_EQ(16u, req->low);
  EXPECT_EQ(56u, req->high);
  // The previous request goes first: a low-only request keeps no high flag.
  Cmd(build_vdev_rssi_monitor(0, 0x1, -80, -40));
  EXPECT_EQ(1u, req->flags);
  Cmd(build_vdev_rssi_monitor(0, 0x9, -80, -40));
  EXPECT_EQ(3u, req->flags);
  // A low crossing at a beacon RSSI of 14 (the cached value: the MAC's
  // registers are off limits).
  RunOn(WLAN_THREAD_RT, [] {
    wal_pm_vdev_lp_flag_update(vdev(0)->wal, 1);  // the MAC-PM flag: registers off limits
    brssi_mon_vdev_ctx* c = vdev(0)->misc.brssi;
    c->bcn_rssi = 14;
    wal_pdev_event ev = {};
    ev.type = WAL_VDEV_EVT_BRSSI_LOW;
    wlan_rssi_hw_event_handler(vdev(0)->wal, &ev, c);
  });
  wmi->pump();
  auto ev = Of(wmi->take_events(), wmi_host::WMI_VDEV_RSSI_CROSSING_EVENTID);
  ASSERT_EQ(1u, ev.size());
  auto r = parse_vdev_rssi_crossing(ev[0]);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(1u, r->event);
  EXPECT_EQ(14u, r->rssi);
  EXPECT_EQ(0, memcmp(r->bssid, kBssid, 6));
  Cmd(build_vdev_rssi_monitor(0, 0x2, -80, -40));  // neither flag: removed only
  EXPECT_EQ(0u, req->flags);
  // Thresholds at the ends of the host's range still get their 96 (as u32
  // words, without a signed overflow).
  Cmd(build_vdev_rssi_monitor(0, 0x9, 0x7fffffb0, INT32_MIN));
  req = HostRssiRequester(0);
  ASSERT_NE(nullptr, req);
  EXPECT_EQ(0x80000010u, req->low);
  EXPECT_EQ(0x80000060u, req->high);
  ExpectClean();
}

// Spectral parameters land in the shadow record and in their register fields.
TEST_F(VdevRest, SpectralConfigurationReachesThePhyRegisters) {
  Create(0, kVdevSta);
  const uint32_t base = (uint32_t)halphy_phy_list.phys[0].phy_regs;
  hwio_write32(base + 0x194, 0xffffffffu);
  hwio_write32(base + 0x198, 0x00008000u);
  std::vector<uint32_t> p(18);
  for (uint32_t i = 0; i < 18; ++i) p[i] = i + 2;  // p_n = n
  p[14 - 2] = 0xdeadbeef;
  Cmd(build_vdev_spectral_config(0, p));
  for (uint32_t i = 0; i < 18; ++i) EXPECT_EQ((uint8_t)p[i], halphy_spectral_recs[0].paramBytes[i]) << i;
  // 0x194: bits 0, 1 kept, p5 at 4, p3 at 8, p2 at 16, p4 bit 0 at 29, p6 bit 0 at 30, p7 at 31.
  EXPECT_EQ(0x3u | 5u << 4 | 3u << 8 | 2u << 16 | 0u << 29 | 0u << 30 | 1u << 31, hwio_read32(base + 0x194));
  // 0x198: p8, p9, p10, p11, bit 15 cleared, p12 at 30, p13 bit 0 at 31.
  EXPECT_EQ(8u | 9u << 8 | 10u << 16 | 11u << 24 | 0u << 30 | 1u << 31, hwio_read32(base + 0x198));
  EXPECT_EQ(0xdeadbeefu, hwio_read32(base + 0x19c));
  EXPECT_EQ(3u << 4, hwio_read32(base + 0x18c) & 0xf0);  // p19 = 19 -> 4 bits 0x3
  ExpectClean();
}

// ---- register dump --------------------------------------------------------------------

// The dump's segments: data lengths and "more" flags.
std::vector<std::pair<uint32_t, uint32_t>> DumpSegments(const std::vector<Event>& ev) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (const auto& e : ev) {
    if (e.id != wmi_host::WMI_PDEV_REG_DUMP_EVENTID) continue;
    EXPECT_EQ(2u, e.tlvs.size());
    if (e.tlvs.size() != 2 || e.tlvs[1].value.size() < 9) continue;
    EXPECT_EQ(e.tlvs[0].word(0), e.tlvs[1].value.size());
    out.push_back({(uint32_t)e.tlvs[1].value.size() - 9, e.tlvs[1].value[8]});
  }
  return out;
}

// Device unit test 18 sends the dump of both PHYs and the RF registers; a
// 700-byte dump goes out as 347, 347 and 6 bytes, the first two marked
// "more"; an empty dump or one above 1041 bytes is not sent.
TEST_F(VdevRest, RegisterDumpSegments) {
  auto seg = DumpSegments(Cmd(build_unit_test(0, 0, 1, {18})));
  uint32_t total = 0;
  for (const auto& x : seg) total += x.first;
  EXPECT_EQ(halphy_phy_list.phy_count * 256u + 64u, total);
  ASSERT_FALSE(seg.empty());
  EXPECT_EQ(0u, seg.back().second);
  static std::vector<uint8_t> dump(1042, 0x11);
  RunOn(WLAN_THREAD_RT, [] { EXPECT_EQ(0, wlan_pdev_reg_dump_send(dump.data(), 700)); });
  wmi->pump();
  seg = DumpSegments(wmi->take_events());
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{347, 1}, {347, 1}, {6, 0}}), seg);
  RunOn(WLAN_THREAD_RT, [] {
    EXPECT_EQ(-1, wlan_pdev_reg_dump_send(dump.data(), 0));
    EXPECT_EQ(-1, wlan_pdev_reg_dump_send(dump.data(), 1042));
  });
  wmi->pump();
  EXPECT_TRUE(DumpSegments(wmi->take_events()).empty());
  ExpectClean();
}

// Phy 0 held in reset: its part of the dump carries the refused-read
// pattern instead of its registers; the size stays.
TEST_F(VdevRest, RegisterDumpSkipsAHeldPhy0) {
  const uint64_t hold = sim::hw::win(0x346308);
  const uint32_t before = sim::hw::peek(hold);
  sim::hw::poke(hold, before | 2u);
  std::vector<uint8_t> bytes;
  for (const auto& e : Cmd(build_unit_test(0, 0, 1, {18})))
    if (e.id == wmi_host::WMI_PDEV_REG_DUMP_EVENTID && e.tlvs.size() == 2 && e.tlvs[1].value.size() >= 9)
      bytes.insert(bytes.end(), e.tlvs[1].value.begin() + 9, e.tlvs[1].value.end());
  sim::hw::poke(hold, before);
  ASSERT_EQ(halphy_phy_list.phy_count * 256u + 64u, bytes.size());
  for (uint32_t i = 0; i < 256; i += 4) {
    uint32_t w;
    memcpy(&w, bytes.data() + i, 4);
    EXPECT_EQ(0xdeadbeefu, w) << i;
  }
  ExpectClean();
}

// ---- beacon-miss offload ---------------------------------------------------------------

constexpr uint32_t kBeaconUs = 100 * 1024;  // the start's beacon interval, 100 TU

// What the test client of the station's beacon-miss context saw.
struct BmissSeen {
  std::vector<uint32_t> events, args;
  uint32_t count(uint32_t ev) const {
    uint32_t n = 0;
    for (uint32_t e : events) n += e == ev;
    return n;
  }
};
BmissSeen g_seen;

// The MAC's beacon state: bit 0 of a tracking slot's flags lets the hardware
// offload run; the slot keeps the threshold the offload programmed.
void SetSlotFlag(uint32_t mac, uint32_t slot, bool on) {
  uint8_t& f = g_whal_beacon_state[mac].track[slot].flags;
  f = on ? (uint8_t)(f | 1) : (uint8_t)(f & ~1);
}
uint32_t Threshold(uint32_t vdev_id) {
  const wal_vdev* w = g_wlan_dev->vdevs[vdev_id]->wal;
  return g_whal_beacon_state[w->pdev->mac_ctx->mac_id].track[w->hw_slot].bmiss_value;
}

class VdevBmiss : public VdevRest {
 public:
  void SetUp() override {
    VdevRest::SetUp();
    g_seen = {};
    // Software detection unless a test lets the hardware offload run.
    for (uint32_t m = 0; m < WHAL_MAX_MACS; ++m) SetSlotFlag(m, 0, false);
  }
  // An up station on 2412 MHz with the test's client on every event.
  void UpWatched(uint32_t id) {
    // The start takes virtual time of its own (the cold-boot calibration's
    // resets and closing sleep among it): begin on a beacon boundary, so
    // that the checks below fall where they are expected.
    const uint64_t now_us = sim::ticks_to_us(sim::clock_ticks());
    if (now_us % kBeaconUs) sim::clock_advance_us(kBeaconUs - now_us % kBeaconUs);
    // Sync mode 2 (as a DTIM policy sets it) with the listen interval of
    // one beacon: each check counts one beacon.
    UpStation(id, 2412, 2);
    ASSERT_NE(nullptr, vdev(id)->bmiss);
    RunOn(WLAN_THREAD_RT, [id] {
      ASSERT_EQ(0, wlan_bmiss_offload_register_notif_handler(
                       vdev(id)->bmiss,
                       [](void*, const wlan_bmiss_report* r) {
                         g_seen.events.push_back(r->event);
                         g_seen.args.push_back(r->arg);
                       },
                       nullptr, 0x1f));
    });
    // Checks run half an interval after each expected beacon: from here on
    // each Miss(1) sees exactly one.
    sim::clock_advance_us(kBeaconUs / 2);
    ASSERT_TRUE(sim::wait_idle());
    // The access point answers no probe unless the test says so.
    HoldCompletions();
  }
  // The MAC takes nothing from its rings from here on: each local frame
  // waits on its queue until Answer lets the MAC send what is held, acked
  // (status 0) or unanswered (status 1) by the peer. An unanswered frame
  // goes out again until it fails; Answer lets every attempt go.
  static void HoldCompletions() { sim::hw::mac::sched::withhold(0, true); }
  static void Answer(uint32_t status) {
    namespace sched = sim::hw::mac::sched;
    if (status) sched::inject_status(0, 1, 0, 0);
    for (int i = 0; i < 64 && sched::release_one(0); ++i) ASSERT_TRUE(sim::wait_idle());
    sched::clear_status(0);
  }
  // The probes on the air (null data frames to the BSS), each counted once
  // however often it went out: the attempts of one probe all go when one
  // Answer lets them, at one time.
  static std::vector<uint64_t> Probes() {
    std::vector<uint64_t> out;
    for (const auto& pp : sim::hw::mac::sched::ppdus(0))
      for (const auto& m : pp.mpdus) {
        const auto fr = ieee80211::decode(m.frame);
        if (!fr || fr->type != ieee80211::Type::Data || fr->addrs.empty() ||
            std::memcmp(fr->addrs[0].data(), kBssid, 6) != 0)
          continue;
        if (out.empty() || out.back() != pp.time_us) out.push_back(pp.time_us);
      }
    return out;
  }
  // `n` beacon intervals pass without a beacon.
  static void Miss(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      sim::clock_advance_us(kBeaconUs);
      ASSERT_TRUE(sim::wait_idle());
    }
  }
  // A beacon (or probe response, subtype 0x50) from `bssid` on channel 1,
  // cut to `len` bytes when given.
  static void Beacon(const uint8_t bssid[6], uint8_t subtype = 0x80, size_t len = 24 + 12 + 3) {
    std::vector<uint8_t> f(24 + 12 + 3, 0);
    f[0] = subtype;
    f[36] = 3;  // DS parameter: channel 1
    f[37] = 1;
    f[38] = 1;
    memset(&f[4], 0xff, 6);
    memcpy(&f[10], bssid, 6);
    memcpy(&f[16], bssid, 6);
    f.resize(len);
    RunOn(WLAN_THREAD_RT, [f] { (void)test_offldmgr_rx_mgmt(f.data(), (uint32_t)f.size(), 2412, 40); });
  }
  static uint32_t Counter(uint32_t id) { return (vdev(id)->bmiss->cfg & WLAN_BMISS_CFG_COUNTER) >> 16; }
  static std::vector<std::vector<uint8_t>> DiagThresholds() {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& e : sim::diag_events())
      if (e.id == WLAN_BMISS_DIAG_EVENT) out.push_back(e.payload);
    return out;
  }
};

// The software timer: 1.5 intervals after the next expected beacon, less
// the time since the last one (TSF mod (I x 1024), TSF in microseconds),
// plus the further beacons of a check; whole milliseconds. The pre
// threshold never goes below 0.
TEST(BmissArithmetic, TimerDelayAndPreThreshold) {
  struct Case {
    uint64_t tsf;
    uint32_t bi, bpc;
    uint64_t us;
  };
  const Case cases[] = {
      {0, 100, 1, 153600},                       // 153.6 ms, whole milliseconds: 153
      {51200, 100, 1, 102400},                   // half an interval since the beacon
      {102400 * 7 + 51200, 100, 1, 102400},      // the same phase later on
      {102399, 100, 1, 51201},                   // just before the next beacon
      {600, 100, 1, 153000},                     // on a whole millisecond
      {599, 100, 1, 153001},                     // a microsecond before it: still 153
      {601, 100, 1, 152999},                     // a microsecond after it: 152
      {0, 100, 3, 153600 + 204800},              // two further beacons of the check
      {(1ull << 40) + 1000, 200, 1, 307200 - ((1ull << 40) + 1000) % 204800},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.us / 1000 * 1000, wlan_swbmiss_timer_delay_us(c.tsf, c.bi, c.bpc)) << c.tsf << " " << c.bi;
  const std::pair<uint32_t, uint32_t> pre[] = {{15, 11}, {40, 30}, {16, 12}, {4, 0}, {3, 0}, {0, 0}};
  for (const auto& [first, threshold] : pre) EXPECT_EQ(threshold, wlan_bmiss_pre_threshold(first)) << first;
}

// With first 15 and final 45 the pre event comes at 11 missed beacons, the
// first at 15 (probe) and the final threshold at 60 (probe); the second
// probe unanswered reports the final event.
TEST_F(VdevBmiss, SoftwareDetectionPreFirstFinalAndTheProbes) {
  UpWatched(0);
  Miss(10);
  EXPECT_EQ(10u, g_seen.count(WLAN_BMISS_EV_MISSED));
  EXPECT_EQ(0u, g_seen.count(WLAN_BMISS_EV_PRE));
  Miss(1);
  EXPECT_EQ(1u, g_seen.count(WLAN_BMISS_EV_PRE));
  const size_t sent = Probes().size();
  Miss(3);
  EXPECT_EQ(0u, g_seen.count(WLAN_BMISS_EV_FIRST));
  Miss(1);
  EXPECT_EQ(1u, g_seen.count(WLAN_BMISS_EV_FIRST));
  Answer(1);  // unanswered: detection goes on
  ASSERT_EQ(sent + 1, Probes().size());
  Miss(44);
  EXPECT_EQ(0u, g_seen.count(WLAN_BMISS_EV_FINAL));
  Miss(1);
  EXPECT_EQ(0u, g_seen.count(WLAN_BMISS_EV_FINAL));
  Answer(1);
  ASSERT_EQ(sent + 2, Probes().size());
  ASSERT_EQ(1u, g_seen.count(WLAN_BMISS_EV_FINAL));
  EXPECT_EQ(0u, g_seen.args.back());
  // Diag events: the pre threshold 11, the first count 15, first + final 60.
  const auto diag = DiagThresholds();
  ASSERT_EQ(3u, diag.size());
  EXPECT_EQ((std::vector<uint8_t>{11, 15, 60}), (std::vector<uint8_t>{diag[0][3], diag[1][3], diag[2][3]}));
  EXPECT_EQ(0u, diag[0][5]);  // vdev id
  // The statistics saw every miss.
  EXPECT_EQ(60u, vdev(0)->bcn_missed);
  EXPECT_EQ(1u, vdev(0)->bcn_miss_hist[0] & 1);
  ExpectClean();
}

// A beacon or probe response of the BSS clears the counter (event 4); one
// of another BSS changes nothing; an answered probe is a recovery too.
// The own-beacon path's 11b mark: a beacon at 1000, 2000, 5500 or 11000
// kbit/s marks the BSS as sending CCK rates; any other rate leaves it alone.
TEST_F(VdevBmiss, ElevenBBeaconRatesMarkTheBss) {
  UpWatched(0);
  ASSERT_NE(nullptr, vdev(0)->bmiss);
  const struct {
    uint32_t kbps, marked;
  } cases[] = {{6000, 0}, {54000, 0}, {1000, 1}, {2000, 1}, {5500, 1}, {11000, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kbps);
    vdev(0)->bmiss->cck_rate_bss = 0;
    RunOn(WLAN_THREAD_RT, [&] { wlan_bmiss_mark_11b_beacon(c.kbps, vdev(0)); });
    EXPECT_EQ(c.marked, vdev(0)->bmiss->cck_rate_bss);
  }
  ExpectClean();
}

TEST_F(VdevBmiss, BeaconsOfTheBssRecover) {
  UpWatched(0);
  Miss(5);
  const uint8_t other[6] = {2, 0, 0, 0, 0, 0x99};
  Beacon(other);
  EXPECT_EQ(5u, Counter(0));
  EXPECT_EQ(0u, g_seen.count(WLAN_BMISS_EV_BEACON));
  Beacon(kBssid, 0x80, 23);  // shorter than a management header: not a beacon
  EXPECT_EQ(5u, Counter(0));
  EXPECT_EQ(0u, g_seen.count(WLAN_BMISS_EV_BEACON));
  Beacon(kBssid, 0x80, 24);  // the header alone is one
  EXPECT_EQ(0u, Counter(0));
  EXPECT_EQ(1u, g_seen.count(WLAN_BMISS_EV_BEACON));
  Miss(5);
  Beacon(kBssid, 0x50);
  EXPECT_EQ(0u, Counter(0));
  EXPECT_EQ(2u, g_seen.count(WLAN_BMISS_EV_BEACON));
  EXPECT_EQ(40u, vdev(0)->misc.brssi->last_sample);
  Miss(15);
  ASSERT_EQ(1u, g_seen.count(WLAN_BMISS_EV_FIRST));
  const size_t probes = Probes().size();
  Answer(0);
  ASSERT_EQ(probes + 1, Probes().size());
  EXPECT_EQ(3u, g_seen.count(WLAN_BMISS_EV_BEACON));
  EXPECT_EQ(1u, g_seen.args.back());
  EXPECT_EQ(0u, Counter(0));
  Miss(11);
  EXPECT_EQ(2u, g_seen.count(WLAN_BMISS_EV_PRE));  // a fresh sequence
  ExpectClean();
}

// Counts: the first count 40 puts the pre miss at 30; with first + final
// at 90 the final threshold reports the final event at once, without a
// probe. A first count below 4 is refused; 0 restores 15.
TEST_F(VdevBmiss, CountsFromTheVdevParameters) {
  UpWatched(0);
  // The first count's floor is 4: below it the count in force stays.
  const std::pair<uint32_t, uint32_t> kFirst[] = {{3, 15}, {4, 4}, {5, 5}, {3, 5}, {0, 15}};
  for (const auto& [value, in_force] : kFirst) {
    Cmd(build_vdev_set_param(0, 18, value));
    EXPECT_EQ(in_force, vdev(0)->bmiss->cfg & 0xff) << value;
  }
  Cmd(build_vdev_set_param(0, 18, 40));
  Cmd(build_vdev_set_param(0, 19, 50));
  EXPECT_EQ(40u, vdev(0)->bmiss->cfg & 0xff);
  Miss(29);
  EXPECT_EQ(0u, g_seen.count(WLAN_BMISS_EV_PRE));
  Miss(1);
  EXPECT_EQ(1u, g_seen.count(WLAN_BMISS_EV_PRE));
  Miss(10);
  ASSERT_EQ(1u, g_seen.count(WLAN_BMISS_EV_FIRST));
  const size_t sent = Probes().size();
  Miss(50);
  EXPECT_EQ(1u, g_seen.count(WLAN_BMISS_EV_FINAL));
  Answer(1);
  EXPECT_EQ(sent + 1, Probes().size()) << "only the probe of the first count";
  Cmd(build_vdev_set_param(0, 18, 0));
  EXPECT_EQ(15u, vdev(0)->bmiss->cfg & 0xff);
  ExpectClean();
}

// At the final threshold a probe goes out unless 90 or more beacons were
// missed since the last one: then the final event comes at once. Each row
// starts from a beacon of the BSS. Every check and beacon counts in the
// beacon statistics, which stop at 255.
TEST_F(VdevBmiss, TheFinalThresholdProbesBelowNinetyMissedBeacons) {
  UpWatched(0);
  const struct {
    uint32_t final_count;  // with the first count 40
    bool probe;
  } kRows[] = {{49, true}, {50, false}, {51, false}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(40 + r.final_count);
    Beacon(kBssid);
    Cmd(build_vdev_set_param(0, 18, 40));
    Cmd(build_vdev_set_param(0, 19, r.final_count));
    const size_t sent = Probes().size();
    const uint32_t finals = g_seen.count(WLAN_BMISS_EV_FINAL);
    Miss(40);
    EXPECT_TRUE(vdev(0)->bmiss->cfg & WLAN_BMISS_CFG_FIRST_REACHED);
    Answer(1);  // the first count's probe goes unanswered
    EXPECT_EQ(sent + 1, Probes().size());
    Miss(r.final_count - 1);
    EXPECT_FALSE(vdev(0)->bmiss->cfg & WLAN_BMISS_CFG_FINAL_REACHED);
    Miss(1);
    EXPECT_EQ(r.probe ? finals : finals + 1, g_seen.count(WLAN_BMISS_EV_FINAL));
    Answer(1);
    EXPECT_EQ(sent + (r.probe ? 2 : 1), Probes().size());
    EXPECT_EQ(finals + 1, g_seen.count(WLAN_BMISS_EV_FINAL));
  }
  EXPECT_EQ(255u, vdev(0)->bcn_count);
  ExpectClean();
}

// Setting the final count while the final threshold is passed changes it
// and restarts the sequence; two modules suspending and one resuming keep
// detection suspended.
TEST_F(VdevBmiss, FinalCountDuringTheSequenceAndSuspensions) {
  UpWatched(0);
  Miss(60);
  ASSERT_TRUE(vdev(0)->bmiss->cfg & WLAN_BMISS_CFG_FINAL_REACHED);
  Cmd(build_vdev_set_param(0, 19, 20));
  EXPECT_EQ(20u, (vdev(0)->bmiss->cfg >> 8) & 0xff);
  EXPECT_FALSE(vdev(0)->bmiss->cfg & (WLAN_BMISS_CFG_FINAL_REACHED | WLAN_BMISS_CFG_FIRST_REACHED |
                                      WLAN_BMISS_CFG_PRE_REACHED));
  RunOn(WLAN_THREAD_RT, [] {
    wlan_swbmiss_disable(vdev(0)->bmiss, 2);
    wlan_swbmiss_disable(vdev(0)->bmiss, 3);
    wlan_swbmiss_enable(vdev(0)->bmiss, 2);
  });
  const uint32_t seen = g_seen.count(WLAN_BMISS_EV_MISSED);
  Miss(5);
  EXPECT_EQ(seen, g_seen.count(WLAN_BMISS_EV_MISSED));
  RunOn(WLAN_THREAD_RT, [] { wlan_swbmiss_enable(vdev(0)->bmiss, 3); });
  Miss(1);
  EXPECT_EQ(seen + 1, g_seen.count(WLAN_BMISS_EV_MISSED));
  ExpectClean();
}

// The loss of the BSS peer ends detection (no more checks); so does down
// for a station that still has it.
TEST_F(VdevBmiss, TheLossOfTheBssPeerEndsDetection) {
  UpWatched(0);
  UpWatched(1);
  Miss(2);
  ASSERT_TRUE(vdev(0)->bmiss->cfg & WLAN_BMISS_CFG_SW_RUNNING);
  RunOn(WLAN_THREAD_RT, [] { wlan_free_peer(vdev(0), static_cast<wlan_peer*>(vdev(0)->bss_peer)); });
  EXPECT_FALSE(vdev(0)->bmiss->cfg & WLAN_BMISS_CFG_SW_RUNNING);
  EXPECT_TRUE(vdev(1)->bmiss->cfg & WLAN_BMISS_CFG_SW_RUNNING);
  Cmd(build_vdev_down(1));
  EXPECT_FALSE(vdev(1)->bmiss->cfg & WLAN_BMISS_CFG_SW_RUNNING);
  const uint32_t seen = g_seen.count(WLAN_BMISS_EV_MISSED);
  Miss(3);
  EXPECT_EQ(seen, g_seen.count(WLAN_BMISS_EV_MISSED));
  ExpectClean();
}

// The hardware offload runs while the station is the MAC's only up vdev
// and its TSF slot allows it: the threshold in checks goes to the lower MAC;
// the hardware's miss event switches back to software with its count.
TEST_F(VdevBmiss, HardwareOffloadAndItsMissEvent) {
  SetSlotFlag(0, 0, true);
  UpWatched(0);
  ASSERT_TRUE(vdev(0)->bmiss->cfg & WLAN_BMISS_CFG_HW);
  EXPECT_EQ(11u, Threshold(0));
  Miss(5);  // the software timer is idle
  EXPECT_EQ(0u, g_seen.count(WLAN_BMISS_EV_MISSED));
  RunOn(WLAN_THREAD_RT, [] {
    wal_pdev_event ev = {};
    ev.type = WAL_VDEV_EV_HW_BMISS;
    zn_wal_vdev_deliver_event(vdev(0)->wal, &ev, WAL_VDEV_EV_HW_BMISS);
  });
  EXPECT_FALSE(vdev(0)->bmiss->cfg & WLAN_BMISS_CFG_HW);
  EXPECT_EQ(0u, Threshold(0));
  EXPECT_EQ(11u, Counter(0));
  EXPECT_EQ(1u, g_seen.count(WLAN_BMISS_EV_PRE));
  // A beacon puts detection back into the hardware, whose threshold is the
  // pre threshold first - max(first / 4, 4) in checks of `beacons` beacons
  // (the listen interval), rounded up, at least one; the hardware's miss
  // event sets the counter to its checks times their beacons.
  const struct {
    uint32_t first, beacons, threshold, counter;
  } kThresholds[] = {{4, 1, 1, 1},   {5, 1, 1, 1},   {6, 1, 2, 2},   {15, 1, 11, 11}, {16, 1, 12, 12},
                     {20, 1, 15, 15}, {21, 1, 16, 16}, {15, 3, 4, 12}, {16, 3, 4, 12},  {17, 3, 5, 15}};
  wlan_beacon_ctx* bc = vdev(0)->bcn;
  ASSERT_NE(nullptr, bc);
  const uint16_t listen_interval = bc->listen_interval, sync_mode = bc->sync_mode;
  bc->sync_mode = 2;  // the listen interval counts the beacons of a check
  for (const auto& [first, beacons, threshold, counter] : kThresholds) {
    SCOPED_TRACE(testing::Message() << first << " " << beacons);
    bc->listen_interval = (uint16_t)beacons;
    Cmd(build_vdev_set_param(0, 18, first));
    Beacon(kBssid);
    ASSERT_TRUE(vdev(0)->bmiss->cfg & WLAN_BMISS_CFG_HW);
    EXPECT_EQ(threshold, Threshold(0));
    RunOn(WLAN_THREAD_RT, [] {
      wal_pdev_event ev = {};
      ev.type = WAL_VDEV_EV_HW_BMISS;
      zn_wal_vdev_deliver_event(vdev(0)->wal, &ev, WAL_VDEV_EV_HW_BMISS);
    });
    EXPECT_FALSE(vdev(0)->bmiss->cfg & WLAN_BMISS_CFG_HW);
    EXPECT_EQ(counter, Counter(0));
  }
  bc->listen_interval = listen_interval;
  bc->sync_mode = sync_mode;
  // A second up vdev on the MAC keeps to software, its slot allowing it or not.
  SetSlotFlag(0, 1, true);
  UpWatched(1);
  EXPECT_FALSE(vdev(1)->bmiss->cfg & WLAN_BMISS_CFG_HW);
  SetSlotFlag(0, 1, false);
  SetSlotFlag(0, 0, false);
  ExpectClean();
}

// ---- migration between the two MACs --------------------------------------------------

struct NotifSeen {
  uint32_t code, from, to, mac_id;
  uint32_t hold;  // the lower-MAC vdev's migration hold word (9: no lower-MAC vdev)
};
std::vector<NotifSeen> g_notifs;

class VdevMigrate : public VdevBmiss {
 public:
  void BeforeBoot() override { sim::hw::set_hw_version(0x40010000); }  // a two-MAC hardware version
  // Hardware mode 1: MAC 0 serves 5 GHz, MAC 1 2.4 GHz.
  void Options(host::wmi::BringupOptions& opt) override {
    opt.init.hw_mode = 1;
    opt.init.band_to_mac = {{1, 5180, 5825}, {2, 2412, 2484}};
  }
  void SetUp() override {
    VdevBmiss::SetUp();
    g_notifs.clear();
    ASSERT_EQ(2u, g_wlan_dev->mac_count);
    ASSERT_NE(g_wlan_dev->mac_2g, g_wlan_dev->mac_5g);
  }
  // Records notifications 18 and 19 of vdev `id` with the MAC it is on.
  void Watch(uint32_t id) {
    RunOn(WLAN_THREAD_RT, [id] {
      wlan_vdev_register_notif_handler(
          vdev(id),
          [](wlan_vdev* v, wlan_vdev_event* ev, void*) {
            if (ev->code == WLAN_VDEV_EV_MIGRATE_BEGIN || ev->code == WLAN_VDEV_EV_MIGRATE_END)
              g_notifs.push_back({ev->code, ev->arg, ev->arg2, v->mac_id, v->wal ? v->wal->migration_hold : 9u});
          },
          nullptr);
    });
  }
  static wal_pdev* Wal(uint32_t mac) { return g_wlan_dev->wal_devs[mac]; }
  // The records of the SoC's event history from running number `from` on.
  static std::vector<wal_soc_hist_rec> History(uint32_t from) {
    std::vector<wal_soc_hist_rec> out;
    const uint32_t n = g_wal_soc->hist_count;
    for (uint32_t back = n - from; back-- > 0;) {
      wal_soc_hist_rec r{};
      if (wal_soc_hist_get(back, &r)) out.push_back(r);
    }
    return out;
  }
  // The MAC whose thermal state the vdev's thermal handler names (-1 none).
  static int ThermalMac(uint32_t id) {
    for (const wlan_vdev_notif_entry* e = vdev(id)->notif_head; e; e = e->next)
      if (e->handler == wlan_thermal_vdev_evt_handler)
        for (int m = 0; m < 2; ++m)
          if (e->ctx == &g_wlan_thermal_ctx->mac[m]) return m;
    return -1;
  }
};

// A station started on the other MAC's band moves there (attached and
// started, not up), with notifications 18 and 19 around the move and both
// MACs held awake only for it; its down brings it back to MAC 0.
TEST_F(VdevMigrate, StartOnTheOtherBandMovesTheVdevAndDownBringsItBack) {
  ASSERT_EQ(1u, g_wlan_dev->mac_2g) << "the 2.4 GHz band is MAC 1 in this mode";
  Create(0, kVdevSta);
  Watch(0);
  EXPECT_EQ(0, ThermalMac(0));
  interim_wal_migrate.keeps_timing[0] = 1;
  const int32_t held0 = pm_wal_client_held(0), held1 = pm_wal_client_held(1);
  const uint32_t hist0 = g_wal_soc->hist_count;
  ASSERT_NE(nullptr, g_wlan_dev->vdev_hist);
  const uint16_t vhist0 = g_wlan_dev->vdev_hist_next;
  sim::diag_clear();  // the lower MAC's start and up are counted from here
  const uint32_t starts = LowerSteps("wal_vdev_start: vdev 0 "), ups = LowerSteps("wal_vdev_up: vdev 0 ");
  Cmd(build_vdev_start(0, StartOn(2412)));
  // The vdev history: the move's begin (1) with the old MAC, its end (2)
  // with the new one.
  constexpr uint32_t kVdevHistRecBytes = 32;  // {op, ..., caller at 16, vdev at 24, MAC at 28}
  std::vector<std::pair<uint32_t, uint32_t>> moves;
  for (uint16_t i = vhist0; i != g_wlan_dev->vdev_hist_next; i = (uint16_t)((i + 1) % g_wlan_dev->vdev_hist_size)) {
    const uint8_t* r = g_wlan_dev->vdev_hist + kVdevHistRecBytes * i;
    uint32_t op, who;
    std::memcpy(&op, r, 4);
    std::memcpy(&who, r + 24, 4);
    if ((op == 1 || op == 2) && who == (uint32_t)(uintptr_t)vdev(0)) moves.push_back({op, r[28]});
  }
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}, {2, 1}}), moves);
  EXPECT_EQ(1u, vdev(0)->mac_id);
  EXPECT_EQ(Wal(1), vdev(0)->wal->pdev);
  EXPECT_EQ(vdev(0)->wal, Wal(1)->vdev_by_id[0]);
  EXPECT_EQ(nullptr, Wal(0)->vdev_by_id[0]);
  EXPECT_EQ(1u, vdev(0)->wal->mac_id);
  EXPECT_EQ(1, ThermalMac(0));  // the thermal handler follows the vdev
  // So does the station power save's requester (id 2).
  ASSERT_NE(nullptr, wlan_ps_sta_get_instance(vdev(0)));
  EXPECT_EQ(wlan_pm_arbiter_of_mac(1),
            static_cast<const wlan_pm_requester*>(wlan_ps_sta_get_instance(vdev(0))->pm_req)->arbiter);
  ASSERT_EQ(2u, g_notifs.size());
  EXPECT_EQ(WLAN_VDEV_EV_MIGRATE_BEGIN, g_notifs[0].code);
  EXPECT_EQ(0u, g_notifs[0].mac_id);
  EXPECT_EQ(WLAN_VDEV_EV_MIGRATE_END, g_notifs[1].code);
  EXPECT_EQ(1u, g_notifs[1].mac_id);
  for (const auto& n : g_notifs) EXPECT_EQ((std::pair<uint32_t, uint32_t>{0, 1}), std::make_pair(n.from, n.to));
  // The lower-MAC vdev is held through the move, and released after it.
  for (const auto& n : g_notifs) EXPECT_EQ(1u, n.hold) << n.code;
  EXPECT_EQ(0u, vdev(0)->wal->migration_hold);
  EXPECT_EQ(starts + 1, LowerSteps("wal_vdev_start: vdev 0 on mac 1"));  // started again on the new MAC ...
  EXPECT_EQ(ups, LowerSteps("wal_vdev_up: vdev 0 "));                     // ... but not brought up
  EXPECT_EQ(held0, pm_wal_client_held(0));
  EXPECT_EQ(held1, pm_wal_client_held(1));
  // The lower MAC's move: synchronised with the receive thread through all
  // its points, the management TIDs stopped on MAC 0 and restarted on MAC 1.
  const std::vector<wal_soc_hist_rec> h = History(hist0);
  auto count = [&](uint32_t kind, uint32_t src, uint32_t tgt) {
    return std::count_if(h.begin(), h.end(), [&](const wal_soc_hist_rec& r) {
      return r.kind == kind && r.source == src && r.target == tgt;
    });
  };
  for (uint32_t k : {WAL_MIGRATE_HIST_SYNC_SENT, WAL_MIGRATE_HIST_RX_BEGIN, WAL_MIGRATE_HIST_RX_DRAINED,
                     WAL_MIGRATE_HIST_RX_DONE, WAL_MIGRATE_HIST_SYNC_DONE, WAL_MIGRATE_HIST_HANDED_OVER})
    EXPECT_EQ(1, count(k, 0, 1)) << "history kind " << k;
  // The receive thread passed its last barrier point only after the vdev
  // was attached to MAC 1 (step 17 of the upper MAC's move).
  auto at = [&](uint32_t kind) {
    return std::find_if(h.begin(), h.end(), [&](const wal_soc_hist_rec& r) { return r.kind == kind; }) - h.begin();
  };
  EXPECT_LT(at(17), at(WAL_MIGRATE_HIST_RX_DONE));
  EXPECT_EQ(1, count(WAL_MIGRATE_HIST_TIDS_BEGIN, 0, WAL_SOC_HIST_NONE));
  EXPECT_EQ(1, count(WAL_MIGRATE_HIST_TIDS_BEGIN, WAL_SOC_HIST_NONE, 1));
  uint32_t state = 9;
  EXPECT_EQ(0u, wal_pdev_get_migration_state(Wal(0), &state));
  EXPECT_EQ(0u, state) << "the migration is over";

  Cmd(build_vdev_down(0));
  EXPECT_EQ(0u, vdev(0)->mac_id);
  EXPECT_EQ(0, ThermalMac(0));
  EXPECT_EQ(vdev(0)->wal, Wal(0)->vdev_by_id[0]);
  ASSERT_EQ(4u, g_notifs.size());
  EXPECT_EQ((std::pair<uint32_t, uint32_t>{1, 0}), std::make_pair(g_notifs[3].from, g_notifs[3].to));
  interim_wal_migrate.keeps_timing[0] = 0;
  ExpectClean();
}

// An up station whose hardware beacon-miss offload runs keeps its beacon
// statistics and its TSF across the move, and is up on the new MAC; its
// up count moves with it.
TEST_F(VdevMigrate, AnUpStationKeepsItsBeaconStatisticsAndTsf) {
  SetSlotFlag(0, 0, true);
  SetSlotFlag(1, 0, true);
  interim_wal_migrate.keeps_timing[0] = 1;
  UpWatched(0);  // on 2412 MHz: MAC 1
  ASSERT_EQ(1u, vdev(0)->mac_id);
  ASSERT_TRUE(vdev(0)->bmiss->cfg & WLAN_BMISS_CFG_HW);
  // MAC 1's beacon statistics: 40 beacons (bits 24-31 of 0x123E4), 3 missed
  // (bits 8-15) and the history 0x123EC-0x12408.
  const auto mac_reg = [](uint32_t mac, uint32_t off) {
    return sim::hw::win(g_whal_mac_ctx[mac].mac_regs - wlan_hwio_base + off);
  };
  sim::hw::poke(mac_reg(1, 0x123E4), (40u << 24) | (3u << 8));
  for (uint32_t i = 0; i < 8; ++i) sim::hw::poke(mac_reg(1, 0x123EC + 4 * i), i == 0 ? 0x7u : i == 7 ? 0x80000000u : 0u);
  const uint32_t slot1 = vdev(0)->wal->tsf_id;
  ASSERT_LE(slot1, 1u);
  sim::hw::mac::set_tsf(1, slot1, sim::ticks_to_us(sim::clock_ticks()) + 5000000);
  // MAC 1's beacon RSSI average for the vdev's slot: 37 (twelve bits, four
  // of them fraction), which the move programs into the new slot on MAC 0.
  const uint32_t rssi_avg = 0x1203c;  // the MAC's beacon RSSI average register
  const uint32_t hw_slot1 = vdev(0)->wal->hw_slot;
  ASSERT_LE(hw_slot1, 1u);
  sim::hw::poke(sim::hw::win(g_whal_mac_ctx[1].mac_regs - wlan_hwio_base + rssi_avg), (37u << 4) << (16 * hw_slot1));
  vdev(0)->wal->saved_bcn_rssi = 37;  // the same while MAC 1 sleeps
  sim::diag_clear();  // the lower MAC's ups are counted from here
  const uint32_t ups = LowerSteps("wal_vdev_up: vdev 0 ");
  const uint32_t up0 = g_wlan_dev->pdev[0]->up_vdevs, up1 = g_wlan_dev->pdev[1]->up_vdevs;
  RunOn(WLAN_THREAD_RT, [] { wlan_vdevs_migrate(g_wlan_dev, 1u << 0, 0); });
  EXPECT_EQ(0u, vdev(0)->mac_id);
  EXPECT_EQ(ups + 1, LowerSteps("wal_vdev_up: vdev 0 on mac 0"));
  EXPECT_EQ(up0 + 1, g_wlan_dev->pdev[0]->up_vdevs);
  EXPECT_EQ(up1 - 1, g_wlan_dev->pdev[1]->up_vdevs);
  // The hardware offload runs on MAC 0 with the statistics of MAC 1 (the
  // missed count recounted from the history: 4).
  EXPECT_TRUE(vdev(0)->bmiss->cfg & WLAN_BMISS_CFG_HW);
  EXPECT_FALSE(vdev(0)->bmiss->cfg & WLAN_BMISS_CFG_MIGRATING);
  const uint32_t params0 = sim::hw::peek(mac_reg(0, 0x123E4));
  EXPECT_EQ(40u, params0 >> 24) << std::hex << params0;
  EXPECT_EQ(4u, (params0 >> 8) & 0xff) << std::hex << params0;
  EXPECT_EQ(0x7u, sim::hw::peek(mac_reg(0, 0x123EC)));
  EXPECT_EQ(0x80000000u, sim::hw::peek(mac_reg(0, 0x12408)));
  const uint32_t hw_slot0 = vdev(0)->wal->hw_slot;
  ASSERT_LE(hw_slot0, 1u);
  const uint32_t avg0 = sim::hw::peek(sim::hw::win(g_whal_mac_ctx[0].mac_regs - wlan_hwio_base + rssi_avg));
  EXPECT_EQ(37u << 4, (avg0 >> (16 * hw_slot0)) & 0xfff) << std::hex << avg0;
  // The TSF went on from where MAC 1 had it; the load takes effect at its
  // trigger, after the settle waits of the two load-register writes. A
  // microsecond is 19.2 ticks and a settle wait 19 of them, so the
  // difference read in whole microseconds may be one short, depending on
  // the clock's phase when the test starts.
  const uint32_t slot0 = vdev(0)->wal->tsf_id;
  ASSERT_LE(slot0, 1u);
  EXPECT_NEAR(5000000 - 2 * (int64_t)WHAL_REG_SETTLE_US,
              (int64_t)(sim::hw::mac::tsf(0, slot0) - sim::ticks_to_us(sim::clock_ticks())), 1);
  SetSlotFlag(0, 0, false);
  SetSlotFlag(1, 0, false);
  interim_wal_migrate.keeps_timing[0] = 0;
  ExpectClean();
}

// WMI init with hardware mode 1 switches the lower MAC to its mode 2: each
// MAC on its initial channel (2412 MHz: both serve 2.4 GHz in some mode)
// with the chain masks of its PHY's band in the mode (one chain each); the
// band mask names both MACs on 2.4 GHz.
TEST_F(VdevMigrate, InitSwitchesTheLowerMacToTheHostsMode) {
  EXPECT_EQ(2u, g_wal_soc->hw_mode);
  EXPECT_EQ(0x3u, interim_wal_coex_mode.band_mask);
  EXPECT_EQ(2412, Wal(0)->cur_chan.mhz);
  EXPECT_EQ(2412, Wal(1)->cur_chan.mhz);
  EXPECT_EQ(1, Wal(1)->rc.tx_chainmask[0]) << "one chain (its band byte 1 is empty)";
  for (uint32_t m = 0; m < 2; ++m) {
    // Mode 2: phy 0 on chain 1, phy 1 on chain 0.
    EXPECT_EQ(m == 0 ? 2u : 1u, halphy_phy_state[m].pdev_chain_param[0]) << "MAC " << m;
    EXPECT_EQ(1u, Wal(m)->mac_active);
  }
}

// A started access point's move takes its all-beacons receive filter
// (requester 2) from the old MAC to the new one, and its up count stays
// where it was: it is not up.
TEST_F(VdevMigrate, AStartedAccessPointTakesItsBeaconFilterAlong) {
  Create(0, kVdevAp);
  Cmd(build_vdev_start(0, StartOn(5180)));
  ASSERT_EQ(0u, vdev(0)->mac_id);
  ASSERT_TRUE(vdev(0)->state_flags & WLAN_VDEV_ST_STARTED);
  RunOn(WLAN_THREAD_RT, [] { wal_set_allbcn_filter(Wal(0), 1, 2); });
  ASSERT_EQ(2u, Wal(0)->conc.allbcn_req & 2);
  const uint32_t up0 = g_wlan_dev->pdev[0]->up_vdevs, up1 = g_wlan_dev->pdev[1]->up_vdevs;
  RunOn(WLAN_THREAD_RT, [] { wlan_vdevs_migrate(g_wlan_dev, 1u << 0, 1); });
  EXPECT_EQ(0, sim::fatal_count());
  EXPECT_EQ(1u, vdev(0)->mac_id);
  EXPECT_EQ(0u, Wal(0)->conc.allbcn_req & 2);
  EXPECT_EQ(2u, Wal(1)->conc.allbcn_req & 2);
  EXPECT_EQ(up0, g_wlan_dev->pdev[0]->up_vdevs);
  EXPECT_EQ(up1, g_wlan_dev->pdev[1]->up_vdevs);
}

// A started station whose host set its WMM parameters takes the four
// categories to the new MAC's transmit queues (BE, BK, VI, VO on hardware
// queues 9, 10, 8, 7; the TXOP limit in 32-us units).
TEST_F(VdevMigrate, AStationTakesTheHostsWmmParametersAlong) {
  Create(0, kVdevSta);
  Cmd(build_vdev_start(0, StartOn(5180)));
  ASSERT_EQ(0u, vdev(0)->mac_id);
  WmmAc ac[4];
  for (uint32_t i = 0; i < 4; ++i) ac[i] = {3 + i, 40 + i, 5 + i, 10 + i, i & 1, i >> 1};  // ACM and no-ack differ
  Cmd(build_vdev_wmm_params(0, ac));
  ASSERT_TRUE(vdev(0)->flags2 & WLAN_VDEV_F2_HOST_WMM);
  RunOn(WLAN_THREAD_RT, [] { wlan_vdevs_migrate(g_wlan_dev, 1u << 0, 1); });
  EXPECT_EQ(0, sim::fatal_count());
  ASSERT_EQ(1u, vdev(0)->mac_id);
  const uint32_t kHwq[4] = {9, 10, 8, 7};
  for (uint32_t i = 0; i < 4; ++i) {
    whal_txq q{};
    whalGetTxQueueProps(Wal(1)->mac_ctx, kHwq[i], &q);
    EXPECT_EQ((std::vector<uint32_t>{3 + i, 40 + i, 5 + i, 32 * (10 + i)}),
              (std::vector<uint32_t>{q.cw_min, q.cw_max, q.aifsn, q.caller_word2}))
        << "category " << i;
  }
  // The admission-control and no-ack bytes of each category, on the new MAC.
  const auto* tx = static_cast<const wal_tx_pdev*>(Wal(1)->tx_send);
  EXPECT_EQ((std::vector<uint8_t>{0, 1, 0, 1}), std::vector<uint8_t>(tx->ac_byte_a, tx->ac_byte_a + 4));
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 1, 1}), std::vector<uint8_t>(tx->ac_byte_b, tx->ac_byte_b + 4));
  ExpectClean();
}

// The peers' periodic timer runs on the MACs that hold an up access point
// (or IBSS or NDI vdev) after a move: it follows an up access point to
// MAC 1 and stops on MAC 0; a started access point that is not up keeps
// it on neither.
TEST_F(VdevMigrate, ThePeriodicTimerFollowsAnUpAccessPoint) {
  const auto armed = [](uint32_t mac) {
    const cmnos_timer& t = g_wlan_dev->pdev[mac]->peer_ka_timer;
    return (t.flags & CMNOS_TIMER_FLAG_PREPARED) && t.next != CMNOS_TIMER_NOT_ARMED;
  };
  Create(0, kVdevAp);
  Cmd(build_vdev_start(0, StartOn(5180)));
  ASSERT_EQ(0u, vdev(0)->mac_id);
  RunOn(WLAN_THREAD_RT, [] { wlan_vdevs_migrate(g_wlan_dev, 1u << 0, 1); });
  EXPECT_FALSE(armed(0));
  EXPECT_FALSE(armed(1)) << "started, not up";
  RunOn(WLAN_THREAD_RT, [] { wlan_vdevs_migrate(g_wlan_dev, 1u << 0, 0); });
  Cmd(build_vdev_up(0, 0, kMac));
  ASSERT_TRUE(vdev(0)->state_flags & WLAN_VDEV_ST_UP);
  RunOn(WLAN_THREAD_RT, [] { wlan_vdevs_migrate(g_wlan_dev, 1u << 0, 1); });
  EXPECT_EQ(0, sim::fatal_count());
  ASSERT_EQ(1u, vdev(0)->mac_id);
  EXPECT_FALSE(armed(0));
  EXPECT_TRUE(armed(1));
}

// Vdevs on two MACs cannot move as one set: the firmware's own error.
TEST_F(VdevMigrate, AMoveOfVdevsOnTwoMacsIsFatal) {
  Create(0, kVdevSta);
  Create(1, kVdevSta);
  Cmd(build_vdev_start(0, StartOn(2412)));
  ASSERT_EQ(1u, vdev(0)->mac_id);
  ASSERT_EQ(0u, vdev(1)->mac_id);
  Watch(0);
  Watch(1);
  RunOn(WLAN_THREAD_RT, [] { wlan_vdevs_migrate(g_wlan_dev, 0x3, 1); });
  EXPECT_EQ(1, sim::fatal_count());
  EXPECT_NE(nullptr, std::strstr(cmnos_assert_reason(), "wlan_vdev_migrate")) << cmnos_assert_reason();
  // Refused before anything moved.
  EXPECT_EQ(1u, vdev(0)->mac_id);
  EXPECT_EQ(0u, vdev(1)->mac_id);
  EXPECT_TRUE(g_notifs.empty());
}

// A move to the MAC the vdev already uses is the firmware's own error.
TEST_F(VdevMigrate, AMoveToTheSameMacIsFatal) {
  Create(0, kVdevSta);
  ASSERT_EQ(0u, vdev(0)->mac_id);
  RunOn(WLAN_THREAD_RT, [] { wlan_vdevs_migrate(g_wlan_dev, 1u << 0, 0); });
  EXPECT_EQ(1, sim::fatal_count());
  EXPECT_NE(nullptr, std::strstr(cmnos_assert_reason(), "wlan_vdev_migrate")) << cmnos_assert_reason();
}

}  // namespace
}  // namespace e2e

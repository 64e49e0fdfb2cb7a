// The beacon and probe-response template offload driven from the host end:
// templates and their refusals, the beacons on the air at each alert, the
// first-beacon status event, the DTIM count, the CSA switch time, probe
// requests answered or passed to the host, the pools' limit and a vdev that
// goes down with a beacon in flight.
#include <cstring>
#include <vector>

#include "core/sim_intr.h"
#include "e2e_wmi_fixture.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_reset.h"
#include "resmgr/scan/wlan_scan_sch.h"
#include "wal/core/obj/wal_peer.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wal/core/zn_wal_vdev.h"
#include "tests/support/local_air.h"
#include "wal/core/obj/wal_vdev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/conn/wlan_beacon.h"
#include "wal/core/wal_swba.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wlan/offload/wlan_beacon_tx_offload.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_bcn.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

using host::wmi::WmiBringup;
using namespace wmi_host;
namespace mac = sim::hw::mac;

constexpr uint32_t kBcnOffloadVdevs = 2, kIntervalUs = 100 * 1024;

class BcnOffload : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    opt.init.cfg.set(kCfgVdevs, 4);
    opt.init.cfg.set(kCfgBeaconOffloadVdevs, kBcnOffloadVdevs);
    ASSERT_TRUE(StartWmi(opt));
    mac::set_irq_handler([](uint32_t intr) { sim::intr_fire_async(intr); });
  }
  void TearDown() override {
    mac::set_irq_handler(nullptr);
    E2EWmi::TearDown();
  }
  static void Mac(uint32_t id, uint8_t out[6]) {
    const uint8_t m[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, (uint8_t)(0x20 + id)};
    std::memcpy(out, m, 6);
  }
  // An access point created (and, with `up`, started on 2412 MHz and up).
  void Ap(uint32_t id, bool up = true, const std::string& ssid = "", bool hidden = false) {
    uint8_t m[6];
    Mac(id, m);
    Cmd(build_vdev_create(id, kVdevAp, 0, m));
    if (!up) return;
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = 2412;
    s.ssid = ssid;
    s.flags = hidden ? 1 : 0;
    Cmd(build_vdev_start(id, s));
    Cmd(build_vdev_up(id, 0, m));
    ASSERT_TRUE(vdev(id)->state_flags & WLAN_VDEV_ST_UP);
  }
  BcnTmpl Tmpl(uint32_t id, const TmplSpec& base = {}) {
    TmplSpec spec = base;
    Mac(id, spec.bssid);
    BcnTmpl t;
    t.vdev = id;
    t.frame = make_tmpl(spec, &t.tim_offset);
    return t;
  }
  // The next TBTT's alert passes (the beacon is queued, sent and completed).
  void NextAlert() {
    sim::clock_advance_us(kIntervalUs);
    mac::time_poll();
    ASSERT_TRUE(sim::wait_idle());
  }
  static std::vector<local_air::Sent> Beacons(uint32_t id) {
    uint8_t m[6];
    Mac(id, m);
    std::vector<local_air::Sent> out;
    for (auto& f : local_air::on_air())
      if (f.bytes.size() >= 24 && f.bytes[0] == 0x80 && !std::memcmp(f.bytes.data() + 10, m, 6)) out.push_back(f);
    return out;
  }
  static uint32_t Count(const std::vector<Event>& ev, uint32_t id) {
    uint32_t n = 0;
    for (const auto& e : ev) n += e.id == id;
    return n;
  }
  // Runs the probe-request client on "WLAN RT" with `frame`: its verdict.
  static uint32_t Probe(std::vector<uint8_t> frame) {
    uint32_t verdict = 99;
    RunOn(WLAN_THREAD_RT,
          [&] { verdict = _wlan_probe_req_handler(nullptr, 0, frame.data(), (uint32_t)frame.size()); });
    return verdict;
  }
};

// A probe request from a locally administered station: SSID (wildcard when
// empty), then the given vendor element bytes.
std::vector<uint8_t> ProbeReq(const std::string& ssid, const std::vector<uint8_t>& vendor = {}) {
  std::vector<uint8_t> f = {0x40, 0, 0, 0};
  for (int i = 0; i < 6; ++i) f.push_back(0xff);
  const uint8_t sta[6] = {0x02, 0x55, 0, 0, 0, 0x01};
  f.insert(f.end(), sta, sta + 6);
  for (int i = 0; i < 6; ++i) f.push_back(0xff);
  f.push_back(0);
  f.push_back(0);
  f.push_back(0);
  f.push_back((uint8_t)ssid.size());
  f.insert(f.end(), ssid.begin(), ssid.end());
  f.insert(f.end(), vendor.begin(), vendor.end());
  return f;
}
const std::vector<uint8_t> kWpsIe = {221, 5, 0x00, 0x50, 0xf2, 0x04, 0x10};

// Every offset and length the host gives is held against the template and
// the bytes it sent: a template that does not fit is refused, no context
// is made, and a fitting one is then accepted.
TEST_F(BcnOffload, TemplatesOutsideTheirBytesAreRefused) {
  Ap(0, false);
  const BcnTmpl good = Tmpl(0);
  const uint32_t size = (uint32_t)good.frame.size(), tim = good.tim_offset;
  struct Case {
    const char* what;
    uint32_t tim, len, csa;
    int cut;  // bytes the host leaves out of its array
  };
  const Case cases[] = {
      {"TIM offset at the end", size - 1, size, 0, 0},
      {"TIM offset past the end", size + 40, size, 0, 0},
      {"TIM offset inside the fixed fields", 30, size, 0, 0},
      {"TIM offset not on a TIM element", tim + 1, size, 0, 0},
      {"length above 512", tim, 513, 0, 0},
      {"length beyond the bytes sent", tim, size + 8, 0, 0},
      {"bytes sent short of the length", tim, size, 0, 8},
      {"CSA offset past the end", tim, size, size, 0},
      {"length shorter than a beacon header", tim, 20, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BcnTmpl t = good;
    t.tim_offset = c.tim;
    t.len_override = c.len;
    t.csa_offset = c.csa;
    if (c.cut) t.frame.resize(t.frame.size() - c.cut);
    const uint32_t refused = g_bto.refused;
    Cmd(build_bcn_tmpl(t));
    EXPECT_EQ(refused + 1, g_bto.refused);
    EXPECT_EQ(nullptr, vdev(0)->bcn_tx_offload);
  }
  // A TIM element whose length runs past the template.
  BcnTmpl t = good;
  t.frame[tim + 1] = (uint8_t)(size - tim);
  Cmd(build_bcn_tmpl(t));
  EXPECT_EQ(nullptr, vdev(0)->bcn_tx_offload);
  // A probe-response template longer than its bytes, a P2P element above 256.
  Cmd(build_prb_tmpl(0, good.frame, size + 4));
  EXPECT_EQ(nullptr, vdev(0)->bcn_tx_offload);
  Cmd(build_p2p_go_bcn_ie(0, std::vector<uint8_t>(260, 0xdd)));
  // A station's template and one for no vdev.
  uint8_t sm[6];
  Mac(1, sm);
  Cmd(build_vdev_create(1, kVdevSta, 0, sm));
  BcnTmpl st = Tmpl(1);
  Cmd(build_bcn_tmpl(st));
  EXPECT_EQ(nullptr, vdev(1)->bcn_tx_offload);
  st.vdev = 9;
  Cmd(build_bcn_tmpl(st));

  Cmd(build_bcn_tmpl(good));
  ASSERT_NE(nullptr, vdev(0)->bcn_tx_offload);
  EXPECT_EQ(size, vdev(0)->bcn_tx_offload->bcn_len);
  EXPECT_EQ(tim, vdev(0)->bcn_tx_offload->tim_offset);
  EXPECT_EQ(1u, vdev(0)->bcn_tmpl_rcvd);
  ExpectClean();
}

// The pools hold one set per beacon-offload vdev: a template for one vdev
// more is refused with a log, not an assert.
TEST_F(BcnOffload, OneVdevMoreThanThePoolsIsRefused) {
  for (uint32_t id = 0; id <= kBcnOffloadVdevs; ++id) Ap(id, false);
  for (uint32_t id = 0; id < kBcnOffloadVdevs; ++id) {
    Cmd(build_bcn_tmpl(Tmpl(id)));
    EXPECT_NE(nullptr, vdev(id)->bcn_tx_offload) << id;
  }
  const uint32_t refused = g_bto.refused;
  Cmd(build_bcn_tmpl(Tmpl(kBcnOffloadVdevs)));
  Cmd(build_prb_tmpl(kBcnOffloadVdevs, Tmpl(kBcnOffloadVdevs).frame));
  EXPECT_EQ(nullptr, vdev(kBcnOffloadVdevs)->bcn_tx_offload);
  EXPECT_EQ(refused + 2, g_bto.refused);
  ExpectClean();
}

// Beacons at each alert: the header of the vdev's BSS, consecutive
// sequence numbers; only the first completion after a template update is
// reported (0x7004, status 0), and again after the next update; with the
// lower MAC's beacons off (0x700b operation 0) nothing goes out.
TEST_F(BcnOffload, BeaconsFromTheTemplateAndTheFirstStatus) {
  Ap(0);
  const BcnTmpl t = Tmpl(0);
  Cmd(build_bcn_tmpl(t));
  Cmd(build_bcn_offload_ctrl(0, 1));
  std::vector<Event> ev;
  for (int i = 0; i < 3; ++i) {
    NextAlert();
    wmi->pump();
    for (auto& e : wmi->take_events()) ev.push_back(e);
  }
  const auto b = Beacons(0);
  ASSERT_GE(b.size(), 3u);
  uint8_t m[6];
  Mac(0, m);
  for (size_t i = 0; i < b.size(); ++i) {
    EXPECT_EQ(0, std::memcmp(b[i].bytes.data() + 16, m, 6)) << i;
    if (i) {
      EXPECT_EQ(((b[i - 1].bytes[22] | b[i - 1].bytes[23] << 8) >> 4) + 1, (b[i].bytes[22] | b[i].bytes[23] << 8) >> 4);
    }
  }
  ASSERT_EQ(1u, Count(ev, wmi_host::WMI_OFFLOAD_BCN_TX_STATUS_EVENTID));
  for (const auto& e : ev)
    if (auto s = parse_bcn_tx_status(e, wmi_host::WMI_OFFLOAD_BCN_TX_STATUS_EVENTID)) {
      EXPECT_EQ(0u, s->vdev);
      EXPECT_EQ(0u, s->status);
    }
  EXPECT_EQ(1u, vdev(0)->bcn_tx_offload->last_code);

  Cmd(build_bcn_tmpl(t));
  NextAlert();
  wmi->pump();
  EXPECT_EQ(1u, Count(wmi->take_events(), wmi_host::WMI_OFFLOAD_BCN_TX_STATUS_EVENTID));

  Cmd(build_bcn_offload_ctrl(0, 0));
  const size_t before = Beacons(0).size();
  NextAlert();
  NextAlert();
  EXPECT_EQ(before, Beacons(0).size());
  ExpectClean();
}

// The DTIM count steps c, c-1, ..., 0, period-1, ...; the first beacon
// carries 0; a period of 0 counts as 2.
TEST_F(BcnOffload, DtimCountSteps) {
  Ap(0, false);
  Cmd(build_bcn_tmpl(Tmpl(0)));
  struct Case {
    uint8_t period;
    std::vector<uint8_t> counts;
  };
  const Case cases[] = {{3, {0, 2, 1, 0, 2}}, {0, {0, 1, 0, 1}}, {1, {0, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE((int)c.period);
    RunOn(WLAN_THREAD_RT, [&] {
      wlan_vdev* v = vdev(0);
      v->bcn_tx_offload->dtim_count = 0;
      v->dtim = c.period;
      for (uint8_t want : c.counts) {
        EXPECT_EQ(want, _wlan_beacon_tx_offload_get_DTIMCnt(v));
        _wlan_beacon_tx_offload_update_DTIMCnt(v);
      }
    });
  }
  ExpectClean();
}

// A CSA counter of 1 to 254 beacons sets the switch time (TSF + count x
// interval x 1024 us + 10 ms); 0 and 255 set none.
TEST_F(BcnOffload, CsaCountSetsTheSwitchTime) {
  Ap(0);
  Cmd(build_bcn_offload_ctrl(0, 1));  // no context yet: ignored
  struct Case {
    uint8_t count;
    bool sets;
  };
  const Case cases[] = {{0, false}, {1, true}, {5, true}, {254, true}, {255, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE((int)c.count);
    TmplSpec spec;
    spec.extra = {37, 3, 1, 6, c.count};  // Channel Switch: mode, channel, count
    BcnTmpl t = Tmpl(0, spec);
    t.csa_offset = (uint32_t)t.frame.size() - 1;
    Cmd(build_bcn_tmpl(t));
    Cmd(build_bcn_offload_ctrl(0, 1));
    uint64_t tsf = 0;
    RunOn(WLAN_THREAD_RT, [&] {
      const uint32_t bitmap[1] = {1u};
      vdev(0)->wal->bcn_csa_switch_tsf = 0;
      tsf = wal_vdev_get_tsf64(vdev(0)->wal);
      _wlan_beacon_tx_offload_handle_beacon(nullptr, bitmap);
    });
    const uint64_t sw = vdev(0)->wal->bcn_csa_switch_tsf;
    if (c.sets) {
      const uint64_t want = tsf + (uint64_t)c.count * 100 * 1024 + 10000;
      EXPECT_GE(sw, want);
      EXPECT_LE(sw, want + 1000);
    } else {
      EXPECT_EQ(0u, sw);
    }
    ASSERT_TRUE(sim::wait_idle());
  }
  ExpectClean();
}

// The probe responses on the air.
std::vector<local_air::Sent> Responses() {
  std::vector<local_air::Sent> out;
  for (auto& f : local_air::on_air())
    if (!f.bytes.empty() && f.bytes[0] == 0x50) out.push_back(f);
  return out;
}

// A hidden-SSID access point ignores a wildcard probe request and answers
// one naming its SSID, to the requester, with a response that carries the
// SSID; the first response's status goes to the host (0x7005).
TEST_F(BcnOffload, HiddenSsidAnswersOnlyItsName) {
  EXPECT_EQ(1u, Probe(ProbeReq(""))) << "no beaconing vdev: dropped";
  Ap(0, true, "hidden", true);
  EXPECT_EQ(0u, Probe(ProbeReq(""))) << "a beaconing vdev without a context: passed on";
  TmplSpec spec;
  spec.fc0 = 0x50;
  spec.hide = true;
  spec.tim = false;
  Mac(0, spec.bssid);
  Cmd(build_bcn_tmpl(Tmpl(0)));
  Cmd(build_prb_tmpl(0, make_tmpl(spec)));
  EXPECT_EQ(1u, wlan_beacon_tx_offload_prb_rsp_enabled(vdev(0)));
  EXPECT_EQ(1u, Probe(ProbeReq("")));
  EXPECT_EQ(1u, Probe(ProbeReq("hidde")));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(0u, Responses().size()) << "a wildcard or another name is not answered";
  EXPECT_EQ(1u, Probe(ProbeReq("hidden")));
  ASSERT_TRUE(sim::wait_idle());
  const auto r = Responses();
  ASSERT_EQ(1u, r.size());
  const auto& f = r[0].bytes;
  const uint8_t sta[6] = {0x02, 0x55, 0, 0, 0, 0x01};
  uint8_t m[6];
  Mac(0, m);
  EXPECT_EQ(0, std::memcmp(f.data() + 4, sta, 6));
  EXPECT_EQ(0, std::memcmp(f.data() + 10, m, 6));
  EXPECT_EQ(0, std::memcmp(f.data() + 16, m, 6));
  ASSERT_GE(f.size(), 36u + 8);
  EXPECT_EQ(0, f[36]);
  EXPECT_EQ(6, f[37]);
  EXPECT_EQ(0, std::memcmp(f.data() + 38, "hidden", 6));
  EXPECT_EQ(1, f[44]) << "the template's rates follow";
  wmi->pump();
  EXPECT_EQ(1u, Count(wmi->take_events(), wmi_host::WMI_OFFLOAD_PROB_RESP_TX_STATUS_EVENTID));
  ExpectClean();
}

// A shown SSID answers the wildcard and the template's own SSID, skips
// another; a WPS element goes to the host and is not answered; a frame that
// is no probe request passes on, one without an SSID element is dropped.
TEST_F(BcnOffload, ShownSsidAndWps) {
  Ap(0, true, "offload");
  Cmd(build_bcn_tmpl(Tmpl(0)));
  TmplSpec spec;
  spec.fc0 = 0x50;
  spec.tim = false;
  Mac(0, spec.bssid);
  Cmd(build_prb_tmpl(0, make_tmpl(spec)));
  EXPECT_EQ(2u, Probe(ProbeReq("", kWpsIe)));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(0u, Responses().size()) << "WPS is the host's";
  EXPECT_EQ(1u, Probe(ProbeReq("")));
  EXPECT_EQ(1u, Probe(ProbeReq("offload")));
  EXPECT_EQ(1u, Probe(ProbeReq("other")));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(2u, Responses().size());
  std::vector<uint8_t> beacon = ProbeReq("");
  beacon[0] = 0x80;
  EXPECT_EQ(0u, Probe(beacon));
  std::vector<uint8_t> no_ssid = ProbeReq("");
  no_ssid.resize(24);
  EXPECT_EQ(1u, Probe(no_ssid));
  ExpectClean();
}

// The host's beacon alerts (0x700b operation 3) make the alert go to the
// host too; operation 2 ends them.
TEST_F(BcnOffload, HostBeaconAlerts) {
  Ap(0, false);
  Cmd(build_bcn_tmpl(Tmpl(0)));
  const uint32_t bitmap[1] = {1u};
  EXPECT_EQ(0u, wlan_beacon_tx_offload_host_vdevs(bitmap));
  Cmd(build_bcn_offload_ctrl(0, 3));
  EXPECT_EQ(1u, wlan_beacon_tx_offload_host_vdevs(bitmap));
  Cmd(build_bcn_offload_ctrl(0, 2));
  EXPECT_EQ(0u, wlan_beacon_tx_offload_host_vdevs(bitmap));
  ExpectClean();
}

// An access point up with offloaded beacons answers the transmit path's
// question for its beacons (type 128) with 25600 us; other frames get no
// answer from it.
TEST_F(BcnOffload, UpAnswersTheTransmitPathForBeacons) {
  Ap(0);
  ASSERT_TRUE(vdev(0)->wal);
  // A frame of the access point's own vdev: its context is the lower-MAC vdev.
  wal_peer self{};
  self.vdev = vdev(0)->wal;
  int32_t beacon = 0, other = -1;
  RunOn(WLAN_THREAD_RT, [&] {
    beacon = tbd_dispatch(&self, 128);
    other = tbd_dispatch(&self, 0x50);
  });
  EXPECT_EQ(25600, beacon);
  EXPECT_EQ(0, other);
  ExpectClean();
}

// An IBSS vdev's beacon queue: the default contention {queue 2, CWmin 31,
// CWmax 1023} from its up; the aggressive window {2, 7, 511} for the next
// 12 beacons sent, then the default again. An access point has no
// aggressive window.
TEST_F(BcnOffload, IbssAggressiveWindowForTwelveBeacons) {
  uint8_t m[6];
  Mac(1, m);
  Cmd(build_vdev_create(1, kVdevIbss, 0, m));
  VdevStart st;
  st.chan.mhz = st.chan.band_center1 = 2412;
  Cmd(build_vdev_start(1, st));
  ASSERT_TRUE(vdev(1)->wal && vdev(1)->wal->pdev && vdev(1)->wal->pdev->beacon);
  wal_beacon_record* rec = vdev(1)->wal->pdev->beacon;
  const auto txq = [&] {
    std::vector<uint32_t> q;
    RunOn(WLAN_THREAD_RT, [&] { q.assign(rec->txq_params, rec->txq_params + 3); });
    return q;
  };
  RunOn(WLAN_THREAD_RT, [&] { wal_vdev_program_txq_props(vdev(1)->wal, 9, 9, 9); });
  Cmd(build_vdev_up(1, 0, m));
  ASSERT_TRUE(vdev(1)->state_flags & WLAN_VDEV_ST_UP);
  EXPECT_EQ((std::vector<uint32_t>{2, 31, 1023}), txq()) << "programmed at up";
  Cmd(build_bcn_tmpl(Tmpl(1)));
  Cmd(build_bcn_offload_ctrl(1, 1));

  RunOn(WLAN_THREAD_RT, [&] { _wlan_beacon_update_aggr_cw(vdev(1), 1); });
  EXPECT_EQ((std::vector<uint32_t>{2, 7, 511}), txq());
  EXPECT_EQ(12u, wlan_beacon_aggr_cw_countdown());
  RunOn(WLAN_THREAD_RT, [&] { _wlan_beacon_update_aggr_cw(vdev(1), 1); });
  EXPECT_EQ(12u, wlan_beacon_aggr_cw_countdown()) << "already on";
  // The beacon completions the offload reports: 0 sent, 1 failed.
  const auto done = [&](uint32_t status) {
    RunOn(WLAN_THREAD_RT, [&] { _wlan_beacon_tx_offload_beacon_done(vdev(1)->bcn_tx_offload, status); });
  };
  for (int i = 0; i < 11; ++i) done(0);
  done(1);
  EXPECT_EQ(1u, wlan_beacon_aggr_cw_countdown()) << "a failed beacon does not count";
  EXPECT_EQ((std::vector<uint32_t>{2, 7, 511}), txq());
  done(0);
  EXPECT_EQ(0u, wlan_beacon_aggr_cw_countdown());
  EXPECT_EQ((std::vector<uint32_t>{2, 31, 1023}), txq()) << "after the twelfth beacon";
  // Switched off before the countdown ends; on again starts at 12.
  RunOn(WLAN_THREAD_RT, [&] { _wlan_beacon_update_aggr_cw(vdev(1), 1); });
  done(0);
  EXPECT_EQ(11u, wlan_beacon_aggr_cw_countdown());
  RunOn(WLAN_THREAD_RT, [&] { _wlan_beacon_update_aggr_cw(vdev(1), 0); });
  EXPECT_EQ(0u, wlan_beacon_aggr_cw_countdown());
  EXPECT_EQ((std::vector<uint32_t>{2, 31, 1023}), txq());
  // The notification is gone with it: a later "on" counts from 12 again.
  done(0);
  RunOn(WLAN_THREAD_RT, [&] { _wlan_beacon_update_aggr_cw(vdev(1), 1); });
  done(0);
  EXPECT_EQ(11u, wlan_beacon_aggr_cw_countdown()) << "one notification, not two";
  RunOn(WLAN_THREAD_RT, [&] { _wlan_beacon_update_aggr_cw(vdev(1), 0); });

  Ap(0);
  RunOn(WLAN_THREAD_RT, [&] { _wlan_beacon_update_aggr_cw(vdev(0), 1); });
  EXPECT_EQ(0u, wlan_beacon_aggr_cw_countdown()) << "an access point";
  EXPECT_EQ((std::vector<uint32_t>{1, 0, 0}), txq());
  ExpectClean();
}

// A vdev that goes down with a beacon in flight keeps its context until the
// completion, which then releases it.
TEST_F(BcnOffload, DownWithABeaconInFlight) {
  Ap(0);
  Cmd(build_bcn_tmpl(Tmpl(0)));
  Cmd(build_bcn_offload_ctrl(0, 1));
  bool survived = false;
  RunOn(WLAN_THREAD_RT, [&] {
    const uint32_t bitmap[1] = {1u};
    _wlan_beacon_tx_offload_handle_beacon(nullptr, bitmap);
    ASSERT_EQ(1u, vdev(0)->bcn_tx_offload->outstanding);
    wlan_beacon_tx_offload_free_bufs(vdev(0));
    survived = vdev(0)->bcn_tx_offload != nullptr && vdev(0)->bcn_tx_offload->free_pending == 1;
  });
  EXPECT_TRUE(survived);
  NextAlert();
  EXPECT_EQ(nullptr, vdev(0)->bcn_tx_offload) << "the last completion released it";
  ExpectClean();
}

}  // namespace
}  // namespace e2e

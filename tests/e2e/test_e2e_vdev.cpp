// Vdevs as the host drives them over WMI in driver mode 0: the lifecycle of
// every vdev type (create, start, up, down, stop, delete and their
// answers), as many concurrent vdevs as WMI init configured, the command
// layer's refusals (never fatal; a refused start answered with status
// 0xFFFFFFFF), the routing of vdev parameters to their owners, the
// two-phase delete and a create in the freed slot right after 0x5006,
// starts that nothing else would answer, a stop that waits for the lower
// MAC's queues, and the voltage-corner vote.
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/pm_arbiter_probe.h"
#include "halphy/halphy_api.h"
#include "hostif/wmi/wmi_svc.h"
#include "wlan/power/wal/wal_wdcvs.h"
#include "wlan/power/wlan_smps.h"

#include "apps/wlan-sim/wlan_sim_vdev.h"
#include "e2e_wmi_fixture.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "wal/core/obj/wal_vdev.h"
#include "wlan/offload/offldmgr_api.h"
#include "e2e_ocs.h"
#include "resmgr/virtual_channel.h"
#include "wlan/device/wlan_vdev_resmgr.h"
#include "wal/core/interim.h"
#include "coex/wal/interim.h"
#include "nan/interim.h"
#include "rtt/interim.h"
#include "wal/datapath/tx/tx_send.h"
#include "whal/whal_xmit.h"
#include "wal/datapath/tx/zn_wal_tx_dm.h"
#include "core/sim_diagpkt.h"
#include "wal/core/wal_soc_dp.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/wal_wmm.h"
#include "wal/core/obj/zn_wal_ast.h"
#include "wlan/device/wlan_brssi_mon.h"
#include "wlan/conn/interim.h"
#include "wlan/device/interim.h"
#include "wlan/power/wlan_pps.h"
#include "wlan/conn/wlan_beacon.h"
#include "wlan/offload/interim.h"
#include "wlan/offload/wlan_quiet_ie_sta.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/power/wal/interim.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_vdev.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wlan/device/wlan_peer_api.h"
#include "wal/core/zn_wal_peer.h"
#include "wal/core/zn_wal_phy_dev_param.h"
#include "wal/core/zn_wal_vdev.h"


namespace e2e {
namespace {

using host::wmi::WmiBringup;
using namespace wmi_host;

constexpr uint32_t kVdevs = 4;
constexpr uint8_t kMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x10};
constexpr uint8_t kBssid[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x20};

VdevStart StartOn(uint32_t mhz) {
  VdevStart s;
  s.chan.mhz = s.chan.band_center1 = mhz;
  s.pref_rx = 2;
  s.pref_tx = 2;
  return s;
}

class Vdev : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    opt.init.cfg.set(wmi_host::kCfgVdevs, kVdevs - 1);  // the firmware adds one of its own
    ASSERT_TRUE(StartWmi(opt));
    ASSERT_EQ(kVdevs, g_wlan_dev->vdev_count);
  }

  // The packet filters of list `list` of vdev `id`'s lower-MAC vdev: (value, descriptor) in list order.
  using FilterList = std::vector<std::pair<uint32_t, uint32_t>>;
  static FilterList Filters(uint32_t id, uint32_t list) {
    FilterList out;
    RunOn(WLAN_THREAD_RT, [&] {
      for (const wal_vdev_pkt_filter* f = vdev(id)->wal->pkt_filters[list].head; f; f = f->next)
        out.emplace_back((uint8_t)f->filter_id, f->pattern);
    });
    return out;
  }

  // The duration of the critical request vdev `id` holds (0 none).
  static uint32_t CritDuration(uint32_t id) { return vdev(id)->crit_ch_req ? vdev(id)->crit_ch_req->duration : 0; }

  // Sends a command and returns the vdev events it produced.
  std::vector<Event> Cmd(const std::vector<uint8_t>& cmd) {
    EXPECT_TRUE(wmi->send(cmd));
    wmi->pump();
    std::vector<Event> all = wmi->take_events();
    if (IsStart(cmd)) WaitStartResp(all);
    std::vector<Event> out;
    for (auto& e : all)
      if (e.id >= wmi_host::WMI_VDEV_START_RESP_EVENTID && e.id <= wmi_host::WMI_VDEV_DELETE_RESP_EVENTID)
        out.push_back(std::move(e));
    return out;
  }
  // The single event of `id` among `ev` (fails the test otherwise).
  static Event One(const std::vector<Event>& ev, uint32_t id) {
    EXPECT_EQ(1u, ev.size());
    for (const auto& e : ev)
      if (e.id == id) return e;
    ADD_FAILURE() << "no event " << std::hex << id;
    return Event{};
  }
  VdevStartResp StartResp(const std::vector<Event>& ev) {
    auto r = parse_vdev_start_resp(One(ev, wmi_host::WMI_VDEV_START_RESP_EVENTID));
    EXPECT_TRUE(r.has_value());
    return r.value_or(VdevStartResp{});
  }
  void Create(uint32_t id, uint32_t host_type, uint32_t subtype = 0) {
    EXPECT_TRUE(Cmd(build_vdev_create(id, host_type, subtype, kMac)).empty());
    ASSERT_FALSE(wlan_vdev_is_free(vdev(id)));
  }
  static bool Free(uint32_t id) { return wlan_vdev_is_free(vdev(id)); }


  // Rows of the peer table in use (live or in teardown).
  static uint32_t UsedPeerRows() {
    uint32_t n = 0;
    static constexpr uint8_t zero[6] = {};
    for (uint32_t i = 0; i < wlan_peer_table_rows(g_wlan_dev); ++i)
      n += memcmp(wlan_peer_table_row(g_wlan_dev, i)->mac_addr, zero, 6) != 0;
    return n;
  }


};

// Every host type through its lifecycle. A station and an NDI are never
// up here (a station needs its BSS peer, an NDI never counts as started);
// a NAN vdev's delete is silent while the NAN-concurrency bit is clear.
struct TypeCase {
  const char* name;
  uint32_t host_type;
  uint8_t type;
  bool comes_up;
  bool delete_answered;
};
const TypeCase kTypes[] = {
    {"AccessPoint", kVdevAp, WLAN_VDEV_TYPE_AP, true, true},
    {"Station", kVdevSta, WLAN_VDEV_TYPE_STA, false, true},
    {"Ibss", kVdevIbss, WLAN_VDEV_TYPE_IBSS, true, true},
    {"Monitor", kVdevMonitor, WLAN_VDEV_TYPE_MONITOR, true, true},
    {"Nan", kVdevNan, WLAN_VDEV_TYPE_NAN, true, false},
    {"Ndi", kVdevNdi, WLAN_VDEV_TYPE_NDI, false, true},
};
class VdevTypes : public Vdev, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(VdevTypes, LifecycleAnswersEachStep) {
  const TypeCase& c = GetParam();
  const uint32_t peers = UsedPeerRows();
  Create(2, c.host_type);
  EXPECT_EQ(c.type, vdev(2)->type);
  EXPECT_EQ(0, memcmp(kMac, vdev(2)->mac_addr, 6));
  // The MAC's station-id slots held by vdev 2: a NAN vdev takes one at
  // create; whatever it holds goes back at delete.
  const auto staid_slots = [] {
    uint32_t n = 0;
    for (uint32_t m = 0; m < wal_soc_get_pdev_count(); ++m)
      for (uint8_t owner : wal_soc_get_pdev_handle(m)->conc.staid_owner) n += owner == 2;
    return n;
  };
  if (c.type == WLAN_VDEV_TYPE_NAN) {
    EXPECT_EQ(1u, staid_slots());
  }
  // Bit 15 of flag half-word four: set for a monitor and a NAN vdev only.
  const bool bit15 = c.type == WLAN_VDEV_TYPE_MONITOR || c.type == WLAN_VDEV_TYPE_NAN;
  EXPECT_EQ(bit15 ? 0x8000u : 0u, vdev(2)->flags4 & 0x8000u);

  const VdevStartResp r = StartResp(Cmd(build_vdev_start(2, StartOn(2412))));
  EXPECT_EQ(2u, r.vdev_id);
  EXPECT_EQ(0u, r.status);
  EXPECT_EQ(0u, r.resp_type);
  EXPECT_EQ(0u, r.mac_id);
  EXPECT_EQ(0x1u, r.chain_mask);  // hardware mode 0 of a group-A SoC (0x4067): one chain on each band
  EXPECT_EQ(2u, r.tx_streams);
  EXPECT_EQ(2u, r.rx_streams);
  // The vdev's resource-manager link (none for an NDI): CTS-to-self for
  // every type but an access point or a monitor; a station takes part in
  // the SMPS DTIM indication and needs 4000 us to leave its channel.
  const resmgr_link* link = vdev(2)->link;
  EXPECT_EQ(c.type == WLAN_VDEV_TYPE_NDI, link == nullptr);
  if (link) {
    const bool sta = c.type == WLAN_VDEV_TYPE_STA;
    EXPECT_EQ(c.type != WLAN_VDEV_TYPE_AP && c.type != WLAN_VDEV_TYPE_MONITOR, (link->flags & RESMGR_LINK_F_CTS2S) != 0);
    EXPECT_EQ(sta, (link->flags & RESMGR_LINK_F_SMPS_DTIM) != 0);
    EXPECT_EQ(sta ? 4000u : 0u, link->leave_time);
  }

  EXPECT_TRUE(Cmd(build_vdev_up(2, 1, kBssid)).empty());
  EXPECT_EQ(c.comes_up, (vdev(2)->state_flags & WLAN_VDEV_ST_UP) != 0);
  EXPECT_EQ(c.comes_up ? 1u : 0u, g_wlan_dev->up_vdevs);
  if (c.comes_up) {
    EXPECT_TRUE(Cmd(build_vdev_down(2)).empty());
    EXPECT_EQ(0u, g_wlan_dev->up_vdevs);
  }
  EXPECT_EQ(2u, parse_vdev_stopped(One(Cmd(build_vdev_stop(2)), wmi_host::WMI_VDEV_STOPPED_EVENTID)));
  EXPECT_EQ(0u, g_wlan_dev->started_vdevs);

  const auto del = Cmd(build_vdev_delete(2));
  if (c.delete_answered) {
    EXPECT_EQ(2u, parse_vdev_delete_resp(One(del, wmi_host::WMI_VDEV_DELETE_RESP_EVENTID)));
  } else {
    EXPECT_TRUE(del.empty());
  }
  EXPECT_TRUE(Free(2));
  // Everything the vdev held went back: peers, station ids, channel
  // requests, PM votes; no station id was freed that the vdev did not hold.
  EXPECT_EQ(peers, UsedPeerRows());
  EXPECT_EQ(0u, staid_slots());
  EXPECT_FALSE(sim::diag_contains("holds no slot"));
  EXPECT_EQ(0u, OcsLiveRequests());
  for (uint32_t m = 0; m < g_wlan_dev->mac_count; ++m) EXPECT_EQ(0u, wlan_dev_home_channels(g_wlan_dev, m));
  EXPECT_EQ(0, pm_arbiter_holders());
  ExpectClean();
}
INSTANTIATE_TEST_SUITE_P(Types, VdevTypes, ::testing::ValuesIn(kTypes),
                         [](const ::testing::TestParamInfo<TypeCase>& i) { return std::string(i.param.name); });

// A restart answers with response type 1; a restart of an access point
// without its BSS peer is refused before anything changes.
TEST_F(Vdev, RestartAnswersWithItsTypeAndNeedsTheBssPeerOfAnAccessPoint) {
  Create(0, kVdevIbss);
  ASSERT_EQ(0u, StartResp(Cmd(build_vdev_start(0, StartOn(2412)))).status);
  EXPECT_TRUE(Cmd(build_vdev_up(0, 0, kBssid)).empty());
  const VdevStartResp r = StartResp(Cmd(build_vdev_start(0, StartOn(2437), true)));
  EXPECT_EQ(0u, r.status);
  EXPECT_EQ(1u, r.resp_type);
  EXPECT_EQ(2437u, vdev(0)->chan->mhz);
  EXPECT_EQ(1u, g_wlan_vdev_cmd_counts.start);  // a restart is not counted
  // An SSID length above 32 is clamped.
  VdevStart s = StartOn(2412);
  s.ssid = std::string(32, 'x');
  s.ssid_len_override = 40;
  EXPECT_EQ(0u, StartResp(Cmd(build_vdev_start(0, s, true))).status);
  EXPECT_EQ(32u, vdev(0)->ssid_len);

  Create(1, kVdevAp);
  const VdevStartResp ref = StartResp(Cmd(build_vdev_start(1, StartOn(2412), true)));
  EXPECT_TRUE(ref.refused());
  EXPECT_EQ(1u, ref.resp_type);
  EXPECT_FALSE(vdev(1)->state_flags & WLAN_VDEV_ST_STARTED);
  ExpectClean();
}

// The channel record a start fills from the host's channel, the flags it
// derives, what the lower-MAC vdev and the critical channel request get, and
// what up adds. Info word: bits 0-5 phy mode, 10 radar, 14/15 HT40 +/-, 16.
struct ChanCase {
  const char* name;
  uint32_t host_type, subtype;
  uint32_t mhz, center1, center2, info, reg1, reg2;
  uint32_t bintval;       // the start's beacon interval
  uint16_t flags;         // channel flags after the start
  uint32_t flags2_chan;   // flag word two bits 22 (info 14) and 21 (info 15)
  uint8_t reg_a, reg_b, power;
  uint32_t width, selfgen, duration_us;
  uint8_t antenna;        // holds the 5 GHz antenna grant (above 4900 MHz)
  bool comes_up;
  uint16_t flags_up;      // channel flags after up
  uint16_t bintval_up;    // the record's beacon interval after up
};
constexpr uint32_t kF2Ht40p = 1u << 22, kF2Ht40m = 1u << 21;
const ChanCase kChans[] = {
    {"IbssHt40Plus", kVdevIbss, 0, 2412, 2422, 0, 6 | 1u << 14, 0x00ab0000, 0x00001f5c, 0, 0x9, kF2Ht40p, 0xab,
     0x5c, 0x3e, 1, 67, 1500000, 0, true, 0x9, 100},
    {"StationHt40Minus", kVdevSta, 0, 2437, 2427, 0, 7 | 1u << 15, 0x00120000, 0x0000ff01, 0, 0xa, kF2Ht40m, 0x12,
     0x01, 0xfe, 1, 67, 1500000, 0, false, 0, 0},
    {"GroupOwner", kVdevAp, 3, 2462, 2462, 0, 8, 0x00340000, 0x00000203, 1, 0x8, 0, 0x34, 0x03, 0x04, 0, 3, 1000000,
     0, true, 0x8, 1},
    {"P2pDevice", kVdevSta, 1, 2484, 2484, 0, 9, 0x00560000, 0x00000405, 0, 0x8, 0, 0x56, 0x05, 0x08, 1, 3, 1500000,
     0, false, 0, 0},
    {"P2pClient", kVdevSta, 2, 2472, 2472, 0, 9, 0, 0, 0, 0x8, 0, 0, 0, 0, 1, 3, 1500000, 0, false, 0, 0},
    {"NoBmissStation", kVdevSta, 4, 2417, 2417, 0, 10, 0x00780000, 0x00000607, 0, 0x8, 0, 0x78, 0x07, 0x0c, 2, 67,
     1500000, 0, false, 0, 0},
    {"LowBandEdge", kVdevIbss, 0, 2999, 2999, 0, 5, 0, 0, 2999, 0x8, 0, 0, 0, 0, 0, 67, 1500000, 0, true, 0x8, 2999},
    {"HighBandEdge", kVdevIbss, 0, 3000, 3000, 0, 5, 0, 0, 3000, 0x8, 0, 0, 0, 0, 0, 3, 1500000, 0, true, 0x8, 3000},
    {"RadarAccessPoint", kVdevAp, 0, 5260, 5260, 0, 11 | 1u << 10, 0x009a0000, 0x00000809, 150, 0x34, 0, 0x9a,
     0x09, 0x10, 0, 3, 61000000, 1, true, 0x30, 150},
    {"RadarAccessPointBit16", kVdevAp, 0, 5500, 5510, 0, 12 | 1u << 16 | 1u << 10, 0, 0, 200, 0x134, 0, 0, 0, 0, 1,
     3, 61000000, 1, true, 0x130, 200},
    {"MonitorBit16", kVdevMonitor, 0, 5180, 5190, 0, 13 | 1u << 16, 0, 0, 300, 0x108, 0, 0, 0, 0, 0, 3, 1000000, 1,
     true, 0x108, 0},
    {"RadarIbss", kVdevIbss, 0, 5280, 5290, 0, 14 | 1u << 10, 0, 0, 0, 0xc, 0, 0, 0, 0, 3, 3, 1500000, 1, true, 0xc,
     100},
    {"AccessPoint80p80", kVdevAp, 0, 5745, 5775, 5855, 15, 0, 0, 0, 0x8, 0, 0, 0, 0, 3, 3, 1000000, 1, true, 0x8,
     100},
    {"AntennaEdge", kVdevAp, 0, 4900, 4910, 4990, 16 - 1, 0, 0, 0, 0x8, 0, 0, 0, 0, 3, 3, 1000000, 0, false, 0, 0},
    {"AboveAntennaEdge", kVdevAp, 0, 4905, 4905, 0, 4, 0, 0, 0, 0x8, 0, 0, 0, 0, 0, 3, 1000000, 1, false, 0, 0},
};
class VdevChan : public Vdev, public ::testing::WithParamInterface<ChanCase> {};

TEST_P(VdevChan, RecordFlagsAndRequestFromTheChannel) {
  const ChanCase& c = GetParam();
  const uint32_t id = 3;
  ASSERT_NO_FATAL_FAILURE(Create(id, c.host_type, c.subtype));
  VdevStart s = StartOn(c.mhz);
  s.chan.band_center1 = c.center1;
  s.chan.band_center2 = c.center2;
  s.chan.info = c.info;
  s.chan.reg1 = c.reg1;
  s.chan.reg2 = c.reg2;
  s.beacon_interval = c.bintval;
  const VdevStartResp r = StartResp(Cmd(build_vdev_start(id, s)));
  ASSERT_EQ(0u, r.status);
  const wlan_vdev* v = vdev(id);
  ASSERT_NE(nullptr, v->crit_ch_req);
  const ocs_ch_req req = *v->crit_ch_req;
  ASSERT_NE(nullptr, v->chan);
  EXPECT_EQ(c.mhz, v->chan->mhz);
  EXPECT_EQ(c.center1, v->chan->band_center1);
  EXPECT_EQ(c.center2, v->chan->band_center2);
  EXPECT_EQ(c.info & 0x3f, v->chan->phy_mode);
  EXPECT_EQ(c.reg_a, v->chan->reg_a);
  EXPECT_EQ(c.reg_b, v->chan->reg_b);
  EXPECT_EQ(c.power, v->chan->power);
  EXPECT_EQ(c.flags, v->chan->flags) << std::hex << v->chan->flags;
  EXPECT_EQ(c.flags2_chan, v->flags2 & (kF2Ht40p | kF2Ht40m));
  EXPECT_EQ(c.antenna, v->ant_granted);
  EXPECT_EQ(c.antenna ? 1u : 0u, g_wlan_dev->ant_count);
  ASSERT_NE(nullptr, v->wal);
  EXPECT_EQ(c.width, wal_vdev_field_get(v->wal, WAL_VDEV_FIELD_CHAN_WIDTH));
  EXPECT_EQ(c.selfgen, wal_vdev_field_get(v->wal, WAL_VDEV_FIELD_SELFGEN_RATE));
  EXPECT_EQ(c.mhz, wal_vdev_field_get(v->wal, WAL_VDEV_FIELD_MHZ));
  EXPECT_EQ(c.mhz, req.chan);
  ASSERT_NE(nullptr, OcsReqVc(&req));
  EXPECT_EQ(c.center1, OcsReqVc(&req)->chan.band_center);
  EXPECT_EQ(c.duration_us, req.duration);
  // A non-zero beacon interval is kept, except by a monitor.
  EXPECT_EQ(c.host_type == kVdevMonitor ? 0u : c.bintval, v->bintval);
  EXPECT_EQ(0x8u, v->flags2 & 0xcu) << "critical request granted";
  // The vdev's channel is a home channel of its MAC: registered in the
  // PHY's link-channel table at once, unless the channel's home-channel
  // calibration is blocked (flag 8 clear): then only once it is unblocked.
  ASSERT_TRUE(v->dev->pdev[v->mac_id] && v->dev->pdev[v->mac_id]->wal && v->dev->pdev[v->mac_id]->wal->phy);
  const uint8_t phy = v->dev->pdev[v->mac_id]->wal->phy->phy_id;
  EXPECT_EQ((c.flags & 0x8) ? 1u : 0u, halphy_IsLinkChannel(phy, (uint16_t)c.center1)) << c.name;
  if (!c.comes_up) return;
  EXPECT_TRUE(Cmd(build_vdev_up(id, 7, kBssid)).empty());
  ASSERT_TRUE(v->state_flags & WLAN_VDEV_ST_UP);
  EXPECT_EQ((c.flags_up & 0x8) ? 1u : 0u, halphy_IsLinkChannel(phy, (uint16_t)c.center1)) << c.name;
  EXPECT_EQ(c.flags_up, v->chan->flags) << std::hex << v->chan->flags;
  EXPECT_EQ(c.bintval_up, v->chan->bintval);
  EXPECT_EQ(7u, v->chan->aid);
  // An access point's BSS is its own address; the others take the host's.
  EXPECT_EQ(0, memcmp(c.host_type == kVdevAp ? kMac : kBssid, v->chan->bssid, 6));
}
INSTANTIATE_TEST_SUITE_P(Cases, VdevChan, ::testing::ValuesIn(kChans),
                         [](const ::testing::TestParamInfo<ChanCase>& i) { return std::string(i.param.name); });

// An access point restarting on exactly the channel its MAC already uses asks
// for a quarter second when another vdev is started there, else for the
// whole second; any other channel part differing keeps the whole second.
TEST_F(Vdev, AccessPointRestartOnItsOwnChannel) {
  static constexpr uint8_t bss[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x41};
  Create(0, kVdevAp);
  RunOn(WLAN_THREAD_RT, [] { ASSERT_NE(nullptr, wlan_alloc_new_peer(Vdev::vdev(0), bss, WLAN_PEER_TYPE_BSS)); });
  ASSERT_NE(nullptr, vdev(0)->bss_peer);
  VdevStart s = StartOn(2437);
  s.chan.band_center1 = 2447;
  s.chan.info = 7;
  ASSERT_EQ(0u, StartResp(Cmd(build_vdev_start(0, s))).status);
  EXPECT_EQ(1000000u, CritDuration(0));
  ASSERT_EQ(1u, g_wlan_dev->started_vdevs);
  ASSERT_EQ(0u, StartResp(Cmd(build_vdev_start(0, s, true))).status);
  EXPECT_EQ(1000000u, CritDuration(0)) << "one vdev started";

  Create(1, kVdevIbss);
  ASSERT_EQ(0u, StartResp(Cmd(build_vdev_start(1, s))).status);
  ASSERT_EQ(2u, g_wlan_dev->started_vdevs);
  ASSERT_EQ(vdev(0)->mac_id, vdev(1)->mac_id);
  ASSERT_EQ(0u, StartResp(Cmd(build_vdev_start(0, s, true))).status);
  EXPECT_EQ(250000u, CritDuration(0)) << "the same channel with two started";
  // One part of the channel differing keeps the whole second.
  struct Diff {
    const char* what;
    uint32_t VdevChannel::*field;
    uint32_t value;
  };
  const Diff diffs[] = {{"frequency", &VdevChannel::mhz, 2442},
                        {"phy mode", &VdevChannel::info, 11},  // one that can share the channel with 7
                        {"segment 1", &VdevChannel::band_center1, 2427},
                        {"segment 2", &VdevChannel::band_center2, 5},
  };
  for (const Diff& d : diffs) {
    VdevStart o = s;
    o.chan.*d.field = d.value;
    ASSERT_EQ(0u, StartResp(Cmd(build_vdev_start(0, o, true))).status) << d.what;
    EXPECT_EQ(1000000u, CritDuration(0)) << d.what;
    ASSERT_EQ(0u, StartResp(Cmd(build_vdev_start(0, s, true))).status) << d.what;
    EXPECT_EQ(250000u, CritDuration(0)) << d.what;
  }
  // A plain start (not a restart) on the shared channel asks for the whole second.
  EXPECT_EQ(0u, StartResp(Cmd(build_vdev_start(0, s))).status);
  EXPECT_EQ(1000000u, CritDuration(0));
}

// What a start stores from its fixed structure: the SSID (its length
// clamped to 32), flags bit 0 and bit 3, the preferred streams; a start is
// counted and a restart is not.
TEST_F(Vdev, StartStoresSsidFlagsAndStreams) {
  Create(1, kVdevIbss);
  struct Case {
    uint32_t sent_len, stored_len;
    uint32_t flags;
    uint32_t rx, tx;
    bool restart;
    uint32_t hidden, bit3;  // flag word two bit 0, flag word three bit 0
  };
  const Case cases[] = {
      {31, 31, 0x1, 1, 3, false, 1, 0}, {32, 32, 0x8, 3, 1, true, 0, 1},  {33, 32, 0x9, 2, 4, false, 1, 1},
      {40, 32, 0x6, 4, 2, true, 0, 0},  {0, 0, 0x2, 1, 2, false, 0, 0},
  };
  uint32_t starts = g_wlan_vdev_cmd_counts.start;
  char fill = 'a';
  for (const Case& c : cases) {
    VdevStart s = StartOn(2412);
    s.ssid = std::string(c.sent_len < 32 ? c.sent_len : 32, fill);
    s.ssid_len_override = c.sent_len;
    s.flags = c.flags;
    s.pref_rx = c.rx;
    s.pref_tx = c.tx;
    const VdevStartResp r = StartResp(Cmd(build_vdev_start(1, s, c.restart)));
    ASSERT_EQ(0u, r.status) << c.sent_len;
    EXPECT_EQ(c.restart ? 1u : 0u, r.resp_type);
    if (!c.restart) ++starts;
    EXPECT_EQ(starts, g_wlan_vdev_cmd_counts.start) << c.sent_len;
    const wlan_vdev* v = vdev(1);
    EXPECT_EQ(c.stored_len, v->ssid_len) << c.sent_len;
    for (uint32_t i = 0; i < 32; ++i)
      EXPECT_EQ(i < c.stored_len ? (uint8_t)fill : 0u, v->ssid[i]) << "byte " << i << " of length " << c.sent_len;
    EXPECT_EQ(c.hidden, v->flags2 & 1u) << c.sent_len;
    EXPECT_EQ(c.bit3, v->flags3 & 1u) << c.sent_len;
    EXPECT_EQ(c.rx, v->pref_rx);
    EXPECT_EQ(c.tx, v->pref_tx);
    EXPECT_EQ(c.tx, r.tx_streams);
    EXPECT_EQ(c.rx, r.rx_streams);
    ++fill;
  }
  ExpectClean();
}

// Starts the resource manager could not take are refused first: 160 MHz or
// 80+80 MHz (phy modes 14, 15) at or below 2999 MHz, and a second vdev on a
// channel whose phy mode cannot share it with the first's (0 and 1).
TEST_F(Vdev, StartsTheArbiterCannotMergeAreRefused) {
  Create(0, kVdevMonitor);
  Create(1, kVdevMonitor);
  for (const uint32_t mode : {14u, 15u}) {
    VdevStart wide = StartOn(2412);
    wide.chan.info = mode;
    EXPECT_TRUE(StartResp(Cmd(build_vdev_start(0, wide))).refused()) << mode;
    EXPECT_FALSE(vdev(0)->state_flags & WLAN_VDEV_ST_STARTED);
  }
  EXPECT_TRUE(sim::diag_contains("start on 2412 with phy mode 14 refused"));
  VdevStart a = StartOn(5180);
  a.chan.info = kPhyMode11a;
  EXPECT_EQ(0u, StartResp(Cmd(build_vdev_start(0, a))).status);
  VdevStart g = StartOn(5180);
  g.chan.info = kPhyMode11g;
  EXPECT_TRUE(StartResp(Cmd(build_vdev_start(1, g))).refused());
  EXPECT_FALSE(vdev(1)->state_flags & WLAN_VDEV_ST_STARTED);
  EXPECT_TRUE(sim::diag_contains("beside vdev 0's mode 0 refused"));
  EXPECT_EQ(0u, StartResp(Cmd(build_vdev_start(1, a))).status);
  EXPECT_EQ(0, sim::fatal_count());
}

// Without the two-station feature only a second plain station (subtype 0)
// is refused, and only while the other plain station is started; the
// firmware's own restarts (requestor 5) and hardware with the feature pass.
// A MAC serves two home channels at most: a host start on a third channel
// of the MAC is refused (nothing changes, nothing asserts); a start on one
// of the two, or a restart that moves a channel's only vdev, is taken.
TEST_F(Vdev, StartOnAThirdHomeChannelOfTheMacIsRefused) {
  Create(0, kVdevMonitor);
  Create(1, kVdevMonitor);
  Create(2, kVdevMonitor);
  Create(3, kVdevMonitor);
  EXPECT_EQ(0u, StartResp(Cmd(build_vdev_start(0, StartOn(5180)))).status);
  EXPECT_EQ(0u, StartResp(Cmd(build_vdev_start(1, StartOn(5200)))).status);
  const VdevStartResp third = StartResp(Cmd(build_vdev_start(2, StartOn(5240))));
  EXPECT_TRUE(third.refused());
  EXPECT_FALSE(vdev(2)->state_flags & WLAN_VDEV_ST_STARTED);
  EXPECT_TRUE(sim::diag_contains("would be a third home channel of its MAC, refused"));
  EXPECT_EQ(0u, StartResp(Cmd(build_vdev_start(3, StartOn(5200)))).status);
  EXPECT_EQ(2u, wlan_dev_home_channels(g_wlan_dev, vdev(0)->mac_id));
  // Vdev 0 is alone on 5180: its restart on 5240 gives 5180 up.
  VdevStart moved = StartOn(5240);
  EXPECT_EQ(0u, StartResp(Cmd(build_vdev_start(0, moved, true))).status);
  EXPECT_EQ(2u, wlan_dev_home_channels(g_wlan_dev, vdev(0)->mac_id));
  EXPECT_EQ(0, sim::fatal_count());
}

// Wide-mode links on one frequency with other second centres are virtual
// channels of their own: a third such start on a MAC with two home channels
// is refused like a third frequency (it asserted in the resource manager).
TEST_F(Vdev, WideStartOfAnotherSegmentIsAThirdHomeChannel) {
  Create(0, kVdevMonitor);
  Create(1, kVdevMonitor);
  Create(2, kVdevMonitor);
  EXPECT_EQ(0u, StartResp(Cmd(build_vdev_start(0, StartOn(5180)))).status);
  VdevStart w = StartOn(5200);
  w.chan.info = 14;  // a wide mode, told apart by its second centre
  w.chan.band_center1 = 5210;
  w.chan.band_center2 = 5530;
  EXPECT_EQ(0u, StartResp(Cmd(build_vdev_start(1, w))).status);
  w.chan.band_center2 = 5610;
  EXPECT_TRUE(StartResp(Cmd(build_vdev_start(2, w))).refused());
  EXPECT_TRUE(sim::diag_contains("would be a third home channel of its MAC, refused"));
  EXPECT_EQ(2u, wlan_dev_home_channels(g_wlan_dev, vdev(0)->mac_id));
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(Vdev, SecondStationRuleCoversOnlyStartedPlainStations) {
  interim_wal_sta_sta_supported = 0;
  Create(0, kVdevSta);
  Create(1, kVdevSta);
  Create(2, kVdevSta, 2);  // P2P client
  Create(3, kVdevSta, 1);  // P2P device
  // Another plain station that is only created does not block.
  EXPECT_EQ(0u, StartResp(Cmd(build_vdev_start(0, StartOn(2412)))).status);
  EXPECT_EQ(0u, StartResp(Cmd(build_vdev_start(2, StartOn(2437)))).status);
  EXPECT_EQ(0u, StartResp(Cmd(build_vdev_start(3, StartOn(2437)))).status);  // two home channels at most
  const VdevStartResp ref = StartResp(Cmd(build_vdev_start(1, StartOn(2412))));
  EXPECT_TRUE(ref.refused());
  EXPECT_EQ(1u, ref.vdev_id);
  EXPECT_FALSE(vdev(1)->state_flags & WLAN_VDEV_ST_STARTED);
  EXPECT_EQ(3u, g_wlan_dev->started_vdevs);
  // The firmware's own requestor skips the rule (its start is not answered).
  VdevStart own = StartOn(2412);
  own.requestor = 5;
  EXPECT_TRUE(Cmd(build_vdev_start(1, own)).empty());
  EXPECT_TRUE(vdev(1)->state_flags & WLAN_VDEV_ST_STARTED);
  EXPECT_EQ(5u, vdev(1)->start_requestor);
  EXPECT_EQ(1u, parse_vdev_stopped(One(Cmd(build_vdev_stop(1)), wmi_host::WMI_VDEV_STOPPED_EVENTID)));
  // Once the first plain station stopped, the second may start.
  EXPECT_EQ(0u, parse_vdev_stopped(One(Cmd(build_vdev_stop(0)), wmi_host::WMI_VDEV_STOPPED_EVENTID)));
  EXPECT_EQ(0u, StartResp(Cmd(build_vdev_start(1, StartOn(2412)))).status);
  EXPECT_EQ(0u, vdev(1)->start_requestor);
  // With the feature the two plain stations run together.
  interim_wal_sta_sta_supported = 1;
  EXPECT_EQ(0u, StartResp(Cmd(build_vdev_start(0, StartOn(2437)))).status);
  EXPECT_EQ(4u, g_wlan_dev->started_vdevs);
}

// Each create leaves a record in the device's vdev history (operation 0,
// the vdev, its MAC); the ring of 128 records wraps.
TEST_F(Vdev, HistoryRecordsTheCreateAndWrapsAfter128) {
  ASSERT_EQ(128u, g_wlan_dev->vdev_hist_size);
  const uint16_t start = g_wlan_dev->vdev_hist_next;
  Create(2, kVdevIbss);
  const uint16_t after = g_wlan_dev->vdev_hist_next;
  ASSERT_NE(start, after);
  const uint8_t* r = g_wlan_dev->vdev_hist + 32 * ((after + 127) % 128);
  uint32_t op, ptr;
  memcpy(&op, r, 4);
  memcpy(&ptr, r + 24, 4);
  EXPECT_EQ(0u, op);
  EXPECT_EQ((uint32_t)(uintptr_t)vdev(2), ptr);
  EXPECT_EQ(vdev(2)->mac_id, r[28]);
  RunOn(WLAN_THREAD_RT, [] {
    for (uint32_t i = 0; i < 130; ++i) wlan_vdev_history_record(g_wlan_dev, 2, Vdev::vdev(2), 1);
  });
  EXPECT_EQ((after + 130) % 128, g_wlan_dev->vdev_hist_next);
  const uint8_t* last = g_wlan_dev->vdev_hist + 32 * ((g_wlan_dev->vdev_hist_next + 127) % 128);
  memcpy(&op, last, 4);
  EXPECT_EQ(2u, op);
  EXPECT_EQ(1, last[28]);
}

// What each lifecycle command leaves behind: the six command counters
// (a restart not among them), the vdev's own up and down counts, the
// pending-response word (0x5001 until the start is answered, cleared by up
// and down), the connection byte 3 of up, flag word two bit 8 at up and bits
// 14 and 15 as 1 and 0 at the host's down, which also ends "started".
TEST_F(Vdev, LifecycleCountersAndBookkeeping) {
  const wlan_vdev_cmd_counts c0 = g_wlan_vdev_cmd_counts;
  auto delta = [&c0] {
    const wlan_vdev_cmd_counts& c = g_wlan_vdev_cmd_counts;
    return std::vector<uint32_t>{c.create - c0.create, c.del - c0.del, c.start - c0.start,
                                 c.up - c0.up,         c.down - c0.down, c.stop - c0.stop};
  };
  Create(3, kVdevIbss);
  EXPECT_EQ((std::vector<uint32_t>{1, 0, 0, 0, 0, 0}), delta());
  wlan_vdev* v = vdev(3);
  ASSERT_EQ(0u, StartResp(Cmd(build_vdev_start(3, StartOn(2412)))).status);
  EXPECT_EQ((std::vector<uint32_t>{1, 0, 1, 0, 0, 0}), delta());
  EXPECT_EQ(0u, v->pending_resp) << "answered";
  EXPECT_TRUE(v->state_flags & (1u << 12)) << "channel granted";
  EXPECT_EQ(1u, g_wlan_dev->started_vdevs);
  EXPECT_TRUE(Cmd(build_vdev_up(3, 0, kBssid)).empty());
  EXPECT_EQ((std::vector<uint32_t>{1, 0, 1, 1, 0, 0}), delta());
  EXPECT_EQ(1u, v->up_cmds);
  EXPECT_EQ(3, v->conn_byte);
  EXPECT_TRUE(v->flags2 & (1u << 8)) << "up-notified";
  ASSERT_EQ(0u, StartResp(Cmd(build_vdev_start(3, StartOn(2437), true))).status);
  EXPECT_EQ((std::vector<uint32_t>{1, 0, 1, 1, 0, 0}), delta()) << "a restart is not counted";
  EXPECT_TRUE(Cmd(build_vdev_up(3, 0, kBssid)).empty());
  EXPECT_EQ(2u, v->up_cmds);
  EXPECT_TRUE(Cmd(build_vdev_down(3)).empty());
  EXPECT_EQ((std::vector<uint32_t>{1, 0, 1, 2, 1, 0}), delta());
  EXPECT_EQ(1u, v->down_cmds);
  EXPECT_EQ(1u << 14, v->flags2 & (3u << 14)) << "down by the host";
  EXPECT_FALSE(v->state_flags & (WLAN_VDEV_ST_UP | WLAN_VDEV_ST_STARTED));
  EXPECT_EQ(0u, g_wlan_dev->up_vdevs);
  EXPECT_EQ(0u, g_wlan_dev->started_vdevs);
  EXPECT_EQ(3u, parse_vdev_stopped(One(Cmd(build_vdev_stop(3)), wmi_host::WMI_VDEV_STOPPED_EVENTID)));
  EXPECT_EQ((std::vector<uint32_t>{1, 0, 1, 2, 1, 1}), delta());
  EXPECT_EQ(3u, parse_vdev_delete_resp(One(Cmd(build_vdev_delete(3)), wmi_host::WMI_VDEV_DELETE_RESP_EVENTID)));
  EXPECT_EQ((std::vector<uint32_t>{1, 1, 1, 2, 1, 1}), delta());
  ExpectClean();
}

// As many vdevs as configured run at once; a create beyond the count is refused.
TEST_F(Vdev, ConcurrentVdevsUpToTheConfiguredCount) {
  for (uint32_t i = 0; i < kVdevs; ++i) {
    Create(i, kVdevAp);
    ASSERT_EQ(0u, StartResp(Cmd(build_vdev_start(i, StartOn(2412)))).status) << i;
    EXPECT_TRUE(Cmd(build_vdev_up(i, 0, kBssid)).empty());
  }
  EXPECT_EQ(kVdevs, g_wlan_dev->up_vdevs);
  EXPECT_EQ(kVdevs, g_wlan_dev->started_vdevs);
  EXPECT_EQ((int)kVdevs, wlan_pdev_get_up_vdev_count(g_wlan_dev));
  // Every lower-MAC vdev is on its pdev's list.
  auto on_pdev = [] {
    uint32_t n = 0;
    for (wal_vdev* v = g_wlan_dev->wal_devs[0]->vdev_head; v; v = v->next_on_pdev) ++n;
    return n;
  };
  EXPECT_EQ(kVdevs, on_pdev());
  EXPECT_TRUE(Cmd(build_vdev_create(kVdevs, kVdevAp, 0, kMac)).empty());
  // The up count of the vdevs' MAC goes down with each stop, the other MAC's stays.
  const uint32_t mac = vdev(0)->mac_id;
  ASSERT_LT(mac, 2u);
  EXPECT_EQ(kVdevs, g_wlan_dev->pdev[mac]->up_vdevs);
  if (g_wlan_dev->pdev[1 - mac]) {
    EXPECT_EQ(0u, g_wlan_dev->pdev[1 - mac]->up_vdevs);
  }
  for (uint32_t i = 0; i < kVdevs; ++i) {
    EXPECT_EQ(i, parse_vdev_stopped(One(Cmd(build_vdev_stop(i)), wmi_host::WMI_VDEV_STOPPED_EVENTID)));
    EXPECT_EQ(kVdevs - i - 1, g_wlan_dev->pdev[mac]->up_vdevs) << "after the stop of vdev " << i;
    EXPECT_EQ(kVdevs - i - 1, g_wlan_dev->up_vdevs);
    EXPECT_EQ(i, parse_vdev_delete_resp(One(Cmd(build_vdev_delete(i)), wmi_host::WMI_VDEV_DELETE_RESP_EVENTID)));
  }
  EXPECT_EQ(0u, g_wlan_dev->up_vdevs);
  EXPECT_EQ(0u, on_pdev());
  ExpectClean();
}

// The command layer's refusals: no handler runs, nothing stops, a start or
// restart gets its refusal and every other command only a log.
struct RefusalCase {
  const char* name;
  std::function<void(Vdev*)> setup;  // with vdev 0 an access point and vdev 1 a created station
  std::function<std::vector<uint8_t>()> cmd;
  int32_t refused_start;             // -1: no event; else the response type of the refusal
  uint32_t vdev_id;
  const char* log = nullptr;         // the refusal's log line, when not the command layer's
};
const RefusalCase kRefusals[] = {
    {"StartAtTheCount", nullptr, [] { return build_vdev_start(kVdevs, VdevStart{}); }, 0, kVdevs},
    {"StartHugeId", nullptr, [] { return build_vdev_start(0xffffffff, VdevStart{}); }, 0, 0xffffffff},
    {"RestartOfAFreeSlot", nullptr, [] { return build_vdev_start(2, VdevStart{}, true); }, 1, 2},
    {"StartWithoutChannel", nullptr,
     [] {
       VdevStart s;
       s.with_channel = false;
       return build_vdev_start(0, s);
     },
     0, 0},
    {"RestartAtTheCount", nullptr, [] { return build_vdev_start(kVdevs, StartOn(2412), true); }, 1, kVdevs},
    {"RestartOfAStationWithoutBssPeer",
     [](Vdev* t) { ASSERT_EQ(0u, t->StartResp(t->Cmd(build_vdev_start(1, StartOn(2412)))).status); },
     [] { return build_vdev_start(1, StartOn(2437), true); }, 1, 1},
    {"StartOnAFreeSlot", nullptr, [] { return build_vdev_start(2, StartOn(2412)); }, 0, 2},
    {"UpOfAFreeSlot", nullptr, [] { return build_vdev_up(3, 0, kBssid); }, -1, 3},
    {"StopOfAFreeSlot", nullptr, [] { return build_vdev_stop(2); }, -1, 2},
    {"DownOfAFreeSlot", nullptr, [] { return build_vdev_down(3); }, -1, 3},
    {"DeleteOfAFreeSlot", nullptr, [] { return build_vdev_delete(2); }, -1, 2},
    {"ParamOfAFreeSlot", nullptr, [] { return build_vdev_set_param(3, 15, 1); }, -1, 3},
    {"ParamAtTheCount", nullptr, [] { return build_vdev_set_param(kVdevs, 15, 1); }, -1, kVdevs},
    {"CreateHostType9", nullptr, [] { return build_vdev_create(2, 9, 0, kMac); }, -1, 2},
    {"CreateHugeHostType", nullptr, [] { return build_vdev_create(2, 0xffffffff, 0, kMac); }, -1, 2},
    {"CreateHugeId", nullptr, [] { return build_vdev_create(0xffffffff, kVdevAp, 0, kMac); }, -1, 0xffffffff},
    {"ParamBeyondTheCount", nullptr, [] { return build_vdev_set_param(9, 15, 1); }, -1, 9},
    {"CreateAtTheCount", nullptr, [] { return build_vdev_create(kVdevs, kVdevAp, 0, kMac); }, -1, kVdevs},
    {"CreateOfABusySlot", nullptr, [] { return build_vdev_create(1, kVdevAp, 0, kMac); }, -1, 1},
    {"CreateHostType0", nullptr, [] { return build_vdev_create(2, 0, 0, kMac); }, -1, 2},
    {"CreateHostType6", nullptr, [] { return build_vdev_create(2, 6, 0, kMac); }, -1, 2},
    {"CreateHostType8", nullptr, [] { return build_vdev_create(2, 8, 0, kMac); }, -1, 2},
    {"CreateAllZeroAddress", nullptr,
     [] {
       static constexpr uint8_t z[6] = {};
       return build_vdev_create(2, kVdevAp, 0, z);
     },
     -1, 2},
    {"UpNotStarted", nullptr, [] { return build_vdev_up(0, 0, kBssid); }, -1, 0},
    {"UpStationWithoutBssPeer",
     [](Vdev* t) { ASSERT_EQ(0u, t->StartResp(t->Cmd(build_vdev_start(1, StartOn(2412)))).status); },
     [] { return build_vdev_up(1, 1, kBssid); }, -1, 1},
    {"DeleteWithLivePeers",
     [](Vdev*) {
       static constexpr uint8_t sta[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x30};
       Vdev::RunOn(WLAN_THREAD_RT, [] { ASSERT_NE(nullptr, wlan_alloc_new_peer(Vdev::vdev(0), sta, WLAN_PEER_TYPE_STA)); });
     },
     [] { return build_vdev_delete(0); }, -1, 0},
    {"DeleteOfAStartedVdev",
     [](Vdev* t) { ASSERT_EQ(0u, t->StartResp(t->Cmd(build_vdev_start(0, StartOn(2412)))).status); },
     [] { return build_vdev_delete(0); }, -1, 0},
    {"TruncatedCommand", nullptr, [] { return build_cmd(wmi_host::WMI_VDEV_UP_CMDID, {}); }, -1, 255},
    {"SecondPlainStationWithoutTheFeature",
     [](Vdev* t) {
       t->Create(2, kVdevSta);
       ASSERT_EQ(0u, t->StartResp(t->Cmd(build_vdev_start(1, StartOn(2412)))).status);
       interim_wal_sta_sta_supported = 0;
     },
     [] { return build_vdev_start(2, StartOn(2412)); }, 0, 2,
     "Rejecting vdev_start request for vdev_id = 2 from requestor_id = 0x0. STA + STA not supported"},
};
class VdevRefusals : public Vdev, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(VdevRefusals, RefusedWithoutRunningTheHandler) {
  const RefusalCase& c = GetParam();
  Create(0, kVdevAp);
  Create(1, kVdevSta);
  if (c.setup) {
    ASSERT_NO_FATAL_FAILURE(c.setup(this));
  }
  wlan_vdev before[kVdevs];
  for (uint32_t i = 0; i < kVdevs; ++i) memcpy(&before[i], vdev(i), sizeof before[i]);
  const wlan_vdev_cmd_counts counts = g_wlan_vdev_cmd_counts;

  const std::vector<uint8_t> cmd = c.cmd();
  sim::diag_clear();
  const auto ev = Cmd(cmd);
  // The refusal names the command and the vdev id it was for.
  char logged[128];
  snprintf(logged, sizeof logged, "vdev command %x for vdev %u refused", cmd[0] | cmd[1] << 8 | cmd[2] << 16,
           c.vdev_id);
  if (c.log) snprintf(logged, sizeof logged, "%s", c.log);
  EXPECT_TRUE(sim::diag_contains(logged)) << logged;
  if (c.refused_start < 0) {
    EXPECT_TRUE(ev.empty());
  } else {
    const VdevStartResp r = StartResp(ev);
    EXPECT_TRUE(r.refused());
    EXPECT_EQ(c.vdev_id, r.vdev_id);
    EXPECT_EQ((uint32_t)c.refused_start, r.resp_type);
  }
  for (uint32_t i = 0; i < kVdevs; ++i) {
    EXPECT_EQ(before[i].state_flags, vdev(i)->state_flags) << "vdev " << i;
    EXPECT_EQ(before[i].type, vdev(i)->type) << "vdev " << i;
    EXPECT_EQ(before[i].flags2, vdev(i)->flags2) << "vdev " << i;
  }
  EXPECT_EQ(0, memcmp(&counts, &g_wlan_vdev_cmd_counts, sizeof counts));
  ExpectClean();
}
INSTANTIATE_TEST_SUITE_P(Cases, VdevRefusals, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

// A started vdev is deleted only after the host stopped it; the delete of
// the stopped vdev then answers.
TEST_F(Vdev, DeleteOfAStartedVdevWaitsForTheStop) {
  Create(0, kVdevAp);
  ASSERT_EQ(0u, StartResp(Cmd(build_vdev_start(0, StartOn(2412)))).status);
  EXPECT_TRUE(Cmd(build_vdev_up(0, 0, kBssid)).empty());
  EXPECT_TRUE(Cmd(build_vdev_delete(0)).empty());
  EXPECT_FALSE(Free(0));
  EXPECT_TRUE(vdev(0)->state_flags & WLAN_VDEV_ST_UP);
  EXPECT_EQ(0u, parse_vdev_stopped(One(Cmd(build_vdev_stop(0)), wmi_host::WMI_VDEV_STOPPED_EVENTID)));
  EXPECT_EQ(0u, parse_vdev_delete_resp(One(Cmd(build_vdev_delete(0)), wmi_host::WMI_VDEV_DELETE_RESP_EVENTID)));
  EXPECT_TRUE(Free(0));
  ExpectClean();
}

// 0x5006 goes out once the slot is free again: a create sent right after
// it finds the slot free and the new vdev starts.
// Locks registered with the platform, walked once around their ring; -1
// when a link does not lead back (a lock registered twice or left behind).
int RegisteredLocks() {
  cmnos_rmutex_t* head = cmnos_rmutex_list_head();
  int n = 0;
  for (cmnos_rmutex_t* m = head; m; m = m->next) {
    if (m->next->prev != m || ++n > 100000) return -1;
    if (m->next == head) break;
  }
  return n;
}

TEST_F(Vdev, RecreateInTheFreedSlotRightAfterTheDeleteResponse) {
  // The lower-MAC vdev records are reused: their locks stay registered once.
  const int locks = RegisteredLocks();
  ASSERT_GT(locks, 0);
  for (int round = 0; round < 3; ++round) {
    Create(1, round % 2 ? kVdevSta : kVdevAp);
    ASSERT_TRUE(wmi->send(build_vdev_delete(1)));
    auto e = wmi->wait_event(wmi_host::WMI_VDEV_DELETE_RESP_EVENTID);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(1u, parse_vdev_delete_resp(*e));
    // No pump between the answer and the next command.
    ASSERT_TRUE(wmi->send(build_vdev_create(1, kVdevIbss, 0, kMac)));
    auto r = parse_vdev_start_resp(One(Cmd(build_vdev_start(1, StartOn(2412))), wmi_host::WMI_VDEV_START_RESP_EVENTID));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(0u, r->status);
    EXPECT_EQ(WLAN_VDEV_TYPE_IBSS, vdev(1)->type);
    EXPECT_EQ(1u, parse_vdev_stopped(One(Cmd(build_vdev_stop(1)), wmi_host::WMI_VDEV_STOPPED_EVENTID)));
    EXPECT_EQ(1u, parse_vdev_delete_resp(One(Cmd(build_vdev_delete(1)), wmi_host::WMI_VDEV_DELETE_RESP_EVENTID)));
  }
  EXPECT_EQ(locks, RegisteredLocks());
  ExpectClean();
}

// A vdev whose self peer the lower MAC refuses (here: the SoC's address
// search table is full) is not created: the slot goes back to free through
// the delete path, the host hears no delete response, and nothing is left
// half-made.
TEST_F(Vdev, CreateRefusedWhenTheSelfPeerCannotBeMade) {
  constexpr uint32_t kHostNdi = 7;
  wal_pdev* pdev = g_wlan_dev->wal_devs[0];
  // The table points at the keys' physical addresses: one key in firmware
  // memory serves every filler entry.
  void* key = cmnos_allocram_base(0, 160);
  ASSERT_NE(nullptr, key);
  uint16_t index = 0;
  uint32_t n = 0;
  for (; n < 256; ++n) {
    const uint8_t mac[6] = {0x06, 0x00, 0x00, 0x00, (uint8_t)(n >> 8), (uint8_t)n};
    if (wal_ast_add_peer_entry(pdev, mac, key, &index, 0, 0, 0) != WAL_AST_STATUS_OK) break;
  }
  ASSERT_LT(n, 256u);
  const uint32_t rows = UsedPeerRows();
  for (const auto& e : Cmd(build_vdev_create(2, kHostNdi, 0, kMac))) ADD_FAILURE() << "event " << std::hex << e.id;
  EXPECT_TRUE(Free(2));
  EXPECT_EQ(rows, UsedPeerRows());
  // The slot takes a create again once it is free.
  EXPECT_TRUE(Cmd(build_vdev_create(2, kVdevMonitor, 0, kMac)).empty());
  EXPECT_FALSE(Free(2));
  EXPECT_EQ(2u, parse_vdev_delete_resp(One(Cmd(build_vdev_delete(2)), wmi_host::WMI_VDEV_DELETE_RESP_EVENTID)));
}


// A start that nothing else would answer is refused: an antenna answer
// that is neither a grant nor pending, after the bound.
TEST_F(Vdev, UnansweredStartsAreRefused) {
  Create(0, kVdevAp);
  interim_wal_ant_share_answer = -3;
  EXPECT_TRUE(Cmd(build_vdev_start(0, StartOn(5180))).empty());
  sim::clock_advance_us(WLAN_VDEV_START_ANSWER_US);
  wmi->pump();
  auto e = wmi->wait_event(wmi_host::WMI_VDEV_START_RESP_EVENTID);
  ASSERT_TRUE(e.has_value());
  EXPECT_TRUE(parse_vdev_start_resp(*e)->refused());
  interim_wal_ant_share_answer = 0;
  EXPECT_EQ(0u, parse_vdev_stopped(One(Cmd(build_vdev_stop(0)), wmi_host::WMI_VDEV_STOPPED_EVENTID)));

  ExpectClean();
}

// A start response dropped for want of an event buffer is answered by a
// refusal once buffers are back and the bound has passed.
TEST_F(Vdev, AStartResponseWithoutEventBufferIsRefusedLater) {
  Create(0, kVdevAp);
  std::vector<wmi_event_buf*> held;
  RunOn(WLAN_THREAD_RT, [&] {
    for (uint32_t cls : {WMI_EVT_CLASS_LARGE_3, WMI_EVT_CLASS_LARGE_STRICT, WMI_EVT_CLASS_LARGE_4})
      while (wmi_event_buf* ev = _WMI_AllocEvent(cls, WMI_VDEV_START_RESP_LEN)) held.push_back(ev);
  });
  ASSERT_FALSE(held.empty());
  ASSERT_TRUE(wmi->send(build_vdev_start(0, StartOn(2412))));
  wmi->pump();
  for (const auto& e : wmi->take_events()) EXPECT_NE(wmi_host::WMI_VDEV_START_RESP_EVENTID, e.id);
  EXPECT_TRUE(vdev(0)->state_flags & WLAN_VDEV_ST_GRANTED);
  RunOn(WLAN_THREAD_RT, [&] {
    for (wmi_event_buf* ev : held) _WMI_FreeEvent(ev);
  });
  sim::clock_advance_us(WLAN_VDEV_START_ANSWER_US);
  auto e = wmi->wait_event(wmi_host::WMI_VDEV_START_RESP_EVENTID);
  ASSERT_TRUE(e.has_value());
  EXPECT_TRUE(parse_vdev_start_resp(*e)->refused());
  EXPECT_EQ(0u, parse_vdev_stopped(One(Cmd(build_vdev_stop(0)), wmi_host::WMI_VDEV_STOPPED_EVENTID)));
  ExpectClean();
}

// A stop with frames still queued answers when the lower MAC reports the
// queues drained; a stop of a vdev never started answers at once.
TEST_F(Vdev, StopWaitsForTheQueues) {
  Create(0, kVdevAp);
  EXPECT_EQ(0u, parse_vdev_stopped(One(Cmd(build_vdev_stop(0)), wmi_host::WMI_VDEV_STOPPED_EVENTID)));
  ASSERT_EQ(0u, StartResp(Cmd(build_vdev_start(0, StartOn(2412)))).status);
  // A TID of the vdev's first peer counts five frames and has a sequence
  // in flight (the test stands in for the hardware): the stop's flush
  // waits for the sequence.
  wal_peer* peer = vdev(0)->wal->peer_head;
  ASSERT_NE(nullptr, peer);
  wal_peer_tid* tid = peer->active_head;
  ASSERT_NE(nullptr, tid);
  RunOn(WLAN_THREAD_TAC0, [tid] {
    tid->queued = 5;
    tid->cnt8 = 1;
  });
  EXPECT_TRUE(Cmd(build_vdev_stop(0)).empty());
  EXPECT_TRUE(vdev(0)->flags2 & WLAN_VDEV_F2_STOP_PENDING);
  EXPECT_TRUE(Cmd(build_vdev_delete(0)).empty());  // refused while the stop is pending
  // The sequence completes, its frames gone: the deferred flush runs and
  // the scheduler's command-done hook reports the queue drained.
  RunOn(WLAN_THREAD_TAC0, [tid] {
    tid->queued = 0;
    tid->cnt8 = 0;
    tid->sched_flags &= ~((1u << 4) | (1u << 16));
    zn_wal_tx_send_flush_tid(tid->peer->pdev, tid, 0, 0, 0);
    wal_peer_tid_sched_cmd_done(tid);
  });
  wmi->pump();
  auto evs = wmi->take_events();
  ASSERT_EQ(1u, evs.size());
  EXPECT_EQ(0u, parse_vdev_stopped(evs[0]));
  EXPECT_EQ(0u, parse_vdev_delete_resp(One(Cmd(build_vdev_delete(0)), wmi_host::WMI_VDEV_DELETE_RESP_EVENTID)));
  ExpectClean();
}

// Parameters reach their owners; an id the table does not list changes nothing.
struct ParamCase {
  const char* name;
  uint32_t id, value;
  std::function<bool()> reached;
};
const ParamCase kParams[] = {
    {"WalParam15", 15, 77, [] { return (g_wlan_dev->vdevs[0]->wal->flags & (1u << 1)) != 0; }},
    // The lower MAC takes parameter 40 only up to 3: it refuses 9 with a log.
    {"WalParam126", 126, 9, [] { return sim::diag_contains("wal_vdev_set_param: vdev 0 id 40 value 9 refused"); }},
    {"WalField1", 1, 0x1234, [] { return wal_vdev_field_get(g_wlan_dev->vdevs[0]->wal, WAL_VDEV_FIELD_PARAM1) == 0x1234; }},
    {"WalFlag28Set", 28, 3, [] { return (wal_vdev_field_get(g_wlan_dev->vdevs[0]->wal, WAL_VDEV_FIELD_FLAGS) & (1u << 12)) != 0; }},
    {"WalFlag28Clear", 28, 2, [] { return (wal_vdev_field_get(g_wlan_dev->vdevs[0]->wal, WAL_VDEV_FIELD_FLAGS) & (1u << 12)) == 0; }},
    {"PdevParam80", 80, 5, [] { return halphy_phy_state[0].tx_power_cfg == 5; }},
    // Lower-MAC parameter 2 is one the lower MAC takes and ignores.
    {"PdevParam7", 7, 2, [] { return sim::diag_contains("wal_set_pdev_param: pdev 0 id 2 value 0x1"); }},
    {"VdevInactivity", 41, 333, [] { return g_wlan_dev->vdevs[0]->inact_b == 333; }},
    {"VdevBeaconInterval", 3, 200, [] { return g_wlan_dev->vdevs[0]->bintval == 200; }},
    {"VdevBeaconIntervalZeroKeeps", 3, 0, [] { return g_wlan_dev->vdevs[0]->bintval == 0; }},
    {"RateControlNss", 34, 1,
     [] { return static_cast<const rate_vdev_ctxt*>(g_wlan_dev->vdevs[0]->rc_ctx)->max_nss == 1; }},
    {"BeaconListenIntervalZeroIsOne", 4, 0,
     [] { return g_wlan_dev->vdevs[0]->bcn && g_wlan_dev->vdevs[0]->bcn->listen_interval == 1; }},
    // Partial power save keeps records for stations only: an access point's
    // request is logged and ignored.
    {"PowerSave46", 46, 0x80000001,
     [] { return sim::diag_contains("pps: feature bits 0x1 for a vdev without a record") && pm_wal_client_held(0) == 0; }},
    {"ChainLimits117", 117, 0x00020001, [] { return g_wlan_dev->chain_limit[0] == 1 && g_wlan_dev->chain_limit[1] == 2; }},
    {"Width21Out", 21, 4, [] { return wal_vdev_field_get(g_wlan_dev->vdevs[0]->wal, WAL_VDEV_FIELD_CHAN_WIDTH) == 0; }},
    {"RateCode27Refused", 27, 0x20, [] { return wal_vdev_field_get(g_wlan_dev->vdevs[0]->wal, WAL_VDEV_FIELD_RATE_CODE) == 0; }},
    {"ReliableMulticast59", 59, 5, [] { return g_wlan_dev->vdevs[0]->rmc != nullptr; }},
    {"Unlisted2", 2, 7, nullptr},
    {"Above163", 200, 7, nullptr},
};
class VdevParams : public Vdev, public ::testing::WithParamInterface<ParamCase> {};

TEST_P(VdevParams, ReachTheirOwner) {
  const ParamCase& c = GetParam();
  Create(0, kVdevAp);
  uint32_t wal_before[WAL_VDEV_FIELDS];
  memcpy(wal_before, vdev(0)->wal->fields, sizeof wal_before);
  // Every stand-in setter a parameter may reach counts its calls.
  const auto all_calls = [] {
    return interim_wlan_vdev_last_call.count;
  };
  const uint32_t calls = all_calls();
  wlan_vdev before;
  memcpy(&before, vdev(0), sizeof before);
  EXPECT_TRUE(Cmd(build_vdev_set_param(0, c.id, c.value)).empty());
  if (c.reached) {
    EXPECT_TRUE(c.reached());
  } else {
    EXPECT_EQ(0, memcmp(wal_before, vdev(0)->wal->fields, sizeof wal_before));
    EXPECT_EQ(calls, all_calls());
    EXPECT_EQ(0, memcmp(&before, vdev(0), sizeof before));
  }
  ExpectClean();
}
INSTANTIATE_TEST_SUITE_P(Cases, VdevParams, ::testing::ValuesIn(kParams),
                         [](const ::testing::TestParamInfo<ParamCase>& i) { return std::string(i.param.name); });

// Commands that no event answers keep the host's credit coming back: each
// is answered by a credit report (more than the three a report may have in
// flight).
TEST_F(Vdev, EventlessCommandsKeepTheHostsCredits) {
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(Cmd(build_vdev_set_param(3, 15, 1)).empty()) << i;
  ExpectClean();
}

// The commands of the other vdev groups reach their handlers once each
// (seen by what each handler changes).
TEST_F(Vdev, OtherCommandsReachTheirHandlers) {
  Create(0, kVdevSta);
  // The install-key handler answers every install it runs (0x5003; no peer here).
  {
    const auto ev = Cmd(build_vdev_cmd(wmi_host::WMI_VDEV_INSTALL_KEY_CMDID, 0));
    ASSERT_EQ(1u, ev.size());
    EXPECT_EQ(wmi_host::WMI_VDEV_INSTALL_KEY_COMPLETE_EVENTID, ev[0].id);
  }
  EXPECT_TRUE(Cmd(build_vdev_cmd(wmi_host::WMI_VDEV_SET_IE_CMDID, 0, {33, 0})).empty());  // element 33 cleared
  EXPECT_TRUE(Cmd(build_vdev_cmd(wmi_host::WMI_VDEV_SPECTRAL_SCAN_CONFIGURE_CMDID, 0,
                                 {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x5a}))
                  .empty());
  RunOn(WLAN_THREAD_RT, [] { EXPECT_EQ(0x5a, halphy_spectral_recs[0].paramBytes[12]); });  // p14
  EXPECT_TRUE(Cmd(build_vdev_cmd(wmi_host::WMI_VDEV_KEEPALIVE_CMDID, 0, {0, 1, 7})).empty());
  EXPECT_EQ(7u, vdev(0)->ka_interval);
  // The RSSI monitor command removes the host's requester first.
  RunOn(WLAN_THREAD_RT, [] {
    const brssi_mon_request r = {BRSSI_MON_FLAG_LOW | BRSSI_MON_FLAG_HIGH, 0, 20, 60};
    EXPECT_EQ(0, brssi_mon_add_requester(BRSSI_MON_REQ_HOST, vdev(0), &r, nullptr, nullptr));
  });
  EXPECT_TRUE(Cmd(build_vdev_cmd(wmi_host::WMI_VDEV_RSSI_MONITOR_CMDID, 0)).empty());
  ASSERT_NE(nullptr, vdev(0)->misc.brssi);
  ASSERT_NE(nullptr, vdev(0)->misc.brssi->req_head);
  EXPECT_EQ(0u, vdev(0)->misc.brssi->req_head->flags);
  // And none runs for a free slot (no answer).
  EXPECT_TRUE(Cmd(build_vdev_cmd(wmi_host::WMI_VDEV_INSTALL_KEY_CMDID, 3)).empty());
  ExpectClean();
}

// The host's per-vdev rate masks (0x5014 {type, mask}): legacy, HT and VHT
// stream limits reach the vdev's rate control; other types change nothing.
TEST_F(Vdev, RateMasksReachRateControl) {
  Create(0, kVdevSta);
  const rate_vdev_ctxt* vc = static_cast<const rate_vdev_ctxt*>(vdev(0)->rc_ctx);
  ASSERT_NE(nullptr, vc);
  EXPECT_TRUE(Cmd(build_vdev_cmd(wmi_host::WMI_VDEV_RC_PARAM_CMDID, 0, {0, 0xfff0})).empty());
  EXPECT_EQ(0xff0u, vc->eff_mask[0]);
  EXPECT_TRUE(Cmd(build_vdev_cmd(wmi_host::WMI_VDEV_RC_PARAM_CMDID, 0, {1, 0x0f1f})).empty());
  EXPECT_EQ(0x1fu, vc->ht_limit[0]);
  EXPECT_EQ(0x0f1fu, vc->ht_limit[1]);
  EXPECT_TRUE(Cmd(build_vdev_cmd(wmi_host::WMI_VDEV_RC_PARAM_CMDID, 0, {2, 0xfffff3})).empty());
  EXPECT_EQ(0x3f3u, vc->vht_limit[0]);
  EXPECT_EQ(0xffff3u, vc->vht_limit[1]);
  EXPECT_TRUE(Cmd(build_vdev_cmd(wmi_host::WMI_VDEV_RC_PARAM_CMDID, 0, {7, 0})).empty());
  EXPECT_EQ(0xff0u, vc->eff_mask[0]);
  EXPECT_EQ(0x3f3u, vc->vht_limit[0]);
  ExpectClean();
}

// The masks are taken only while the vdev is not up.
TEST_F(Vdev, RateMasksWaitWhileTheVdevIsUp) {
  Create(1, kVdevIbss);
  const rate_vdev_ctxt* vc = static_cast<const rate_vdev_ctxt*>(vdev(1)->rc_ctx);
  ASSERT_NE(nullptr, vc);
  ASSERT_EQ(0u, StartResp(Cmd(build_vdev_start(1, StartOn(2412)))).status);
  EXPECT_TRUE(Cmd(build_vdev_cmd(wmi_host::WMI_VDEV_RC_PARAM_CMDID, 1, {0, 0xfff0})).empty());
  EXPECT_EQ(0xff0u, vc->eff_mask[0]) << "started, not up: taken";
  EXPECT_TRUE(Cmd(build_vdev_up(1, 0, kBssid)).empty());
  ASSERT_TRUE(vdev(1)->state_flags & WLAN_VDEV_ST_UP);
  EXPECT_TRUE(Cmd(build_vdev_cmd(wmi_host::WMI_VDEV_RC_PARAM_CMDID, 1, {0, 0x0ff0})).empty());
  EXPECT_EQ(0xff0u, vc->eff_mask[0]) << "up: refused";
  EXPECT_TRUE(Cmd(build_vdev_down(1)).empty());
  EXPECT_TRUE(Cmd(build_vdev_cmd(wmi_host::WMI_VDEV_RC_PARAM_CMDID, 1, {0, 0x0f30})).empty());
  EXPECT_EQ(0xf30u, vc->eff_mask[0]) << "down again: taken";
}

// The quiet command's times arrive in TU and set the station's schedule in
// microseconds; enable 0 stops it, a free slot runs nothing.
TEST_F(Vdev, QuietTimesInMicroseconds) {
  Create(2, kVdevSta);
  EXPECT_TRUE(Cmd(build_vdev_cmd(wmi_host::WMI_VDEV_SET_QUIET_CMDID, 2, {3, 100, 7, 0x101})).empty());
  wlan_quiet_ie_sta_ctx c{};
  RunOn(WLAN_THREAD_RT, [&] { c = *wlan_quiet_ie_sta_ctx_of(vdev(2)); });
  EXPECT_EQ(100u * 1024, c.period);
  EXPECT_EQ(3u * 1024, c.duration);
  EXPECT_EQ(7u * 1024, c.next_start);
  // A start of 7 TU is long behind the vdev's TSF: the period begins at once.
  EXPECT_EQ(WLAN_QUIET_STA_QUIET, c.state);
  EXPECT_EQ(WLAN_QUIET_STA_F_ACTIVE | WLAN_QUIET_STA_F_PAUSED, c.flags);
  EXPECT_TRUE(Cmd(build_vdev_cmd(wmi_host::WMI_VDEV_SET_QUIET_CMDID, 2, {3, 100, 7, 0x100})).empty());
  RunOn(WLAN_THREAD_RT, [&] { c = *wlan_quiet_ie_sta_ctx_of(vdev(2)); });
  EXPECT_EQ(WLAN_QUIET_STA_IDLE, c.state);
  EXPECT_EQ(0u, c.flags & (WLAN_QUIET_STA_F_ACTIVE | WLAN_QUIET_STA_F_PAUSED));
  EXPECT_TRUE(Cmd(build_vdev_cmd(wmi_host::WMI_VDEV_SET_QUIET_CMDID, 3, {1, 2, 3, 1})).empty());
}

// Station quiet periods in virtual time: the vdev is paused for each period;
// a periodic schedule repeats, period 0 runs once.
TEST_F(Vdev, StationQuietPeriodsPauseTheVdev) {
  Create(2, kVdevSta);
  struct Case {
    uint32_t period_us;
    bool repeats;
  } cases[] = {{0, false}, {50000, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.period_us);
    RunOn(WLAN_THREAD_RT, [&] {
      wlan_quiet_ie_sta_set_quiet(vdev(2), 20000, k.period_us, wal_vdev_get_tsf32(vdev(2)->wal) + 10000, 1);
    });
    auto state = [&] {
      wlan_quiet_ie_sta_ctx c{};
      RunOn(WLAN_THREAD_RT, [&] { c = *wlan_quiet_ie_sta_ctx_of(vdev(2)); });
      return c;
    };
    auto step = [](uint32_t us) {
      sim::clock_advance_us(us);
      EXPECT_TRUE(sim::wait_idle());
    };
    EXPECT_EQ(WLAN_QUIET_STA_WAIT, state().state);
    EXPECT_FALSE(state().flags & WLAN_QUIET_STA_F_PAUSED);
    step(15000);  // 5 ms into the quiet period
    EXPECT_EQ(WLAN_QUIET_STA_QUIET, state().state);
    EXPECT_TRUE(state().flags & WLAN_QUIET_STA_F_PAUSED);
    step(20000);  // it ended 5 ms ago
    EXPECT_FALSE(state().flags & WLAN_QUIET_STA_F_PAUSED);
    EXPECT_EQ(k.repeats ? WLAN_QUIET_STA_WAIT : WLAN_QUIET_STA_IDLE, state().state);
    EXPECT_EQ(k.repeats, (state().flags & WLAN_QUIET_STA_F_ACTIVE) != 0);
    if (k.repeats) {
      step(50000);  // the next period, 50 ms after the last one ended
      EXPECT_EQ(WLAN_QUIET_STA_QUIET, state().state);
      RunOn(WLAN_THREAD_RT, [&] { wlan_quiet_ie_sta_set_quiet(vdev(2), 0, 0, 0, 0); });
      EXPECT_FALSE(state().flags & WLAN_QUIET_STA_F_PAUSED);
      EXPECT_EQ(WLAN_QUIET_STA_IDLE, state().state);
    }
  }
}

// While the access point still announces quiet, a period's end waits for a
// beacon: one with the element keeps waiting, one without resumes the cycle
// from the recorded end (here 25 ms into the 50 ms gap: 25 ms to the next).
TEST_F(Vdev, StationQuietResynchronisesOnTheNextBeacon) {
  Create(2, kVdevSta);
  static const uint8_t kQuietIe[] = {40, 6, 1, 1, 20, 0, 0, 0};
  auto state = [&] {
    wlan_quiet_ie_sta_ctx c{};
    RunOn(WLAN_THREAD_RT, [&] { c = *wlan_quiet_ie_sta_ctx_of(vdev(2)); });
    return c;
  };
  auto step = [](uint32_t us) {
    sim::clock_advance_us(us);
    EXPECT_TRUE(sim::wait_idle());
  };
  auto beacon = [&](const uint8_t* ie) { RunOn(WLAN_THREAD_RT, [&] { wlan_quiet_ie_sta_beacon_hook(vdev(2), ie); }); };
  RunOn(WLAN_THREAD_RT, [&] {
    wlan_quiet_ie_sta_set_quiet(vdev(2), 20000, 50000, wal_vdev_get_tsf32(vdev(2)->wal) + 10000, 1);
  });
  beacon(kQuietIe);
  step(15000);
  EXPECT_EQ(WLAN_QUIET_STA_QUIET, state().state);
  step(15000);  // the period ended 0-5 ms ago
  EXPECT_EQ(WLAN_QUIET_STA_RESYNC, state().state);
  EXPECT_FALSE(state().flags & WLAN_QUIET_STA_F_PAUSED);
  beacon(kQuietIe);
  step(25000);
  EXPECT_EQ(WLAN_QUIET_STA_RESYNC, state().state) << "a beacon with the element keeps waiting";
  beacon(nullptr);
  EXPECT_EQ(WLAN_QUIET_STA_WAIT, state().state);
  step(15000);
  EXPECT_EQ(WLAN_QUIET_STA_WAIT, state().state);
  step(10000);
  EXPECT_EQ(WLAN_QUIET_STA_QUIET, state().state);
  EXPECT_TRUE(state().flags & WLAN_QUIET_STA_F_PAUSED);
  RunOn(WLAN_THREAD_RT, [&] { wlan_quiet_ie_sta_set_quiet(vdev(2), 0, 0, 0, 0); });
}

// WMM parameters: every category reaches the vdev's transmit queue and
// the vdev's copy; only video and voice keep their ACM flag in the lower
// MAC. A command shorter than its four entries is padded with zeros.
TEST_F(Vdev, WmmParamsReachTheQueueAndAShortCommandIsPadded) {
  Create(0, kVdevSta);
  WmmAc ac[4];
  for (uint32_t i = 0; i < 4; ++i) ac[i] = {1 + i, 10 + i, 2 + i, 100 * i, 1, i & 1};
  EXPECT_TRUE(Cmd(build_vdev_wmm_params(0, ac)).empty());
  const wal_vdev_cfg* cfg = wal_vdev_cfg_of(vdev(0)->wal);
  ASSERT_NE(nullptr, cfg);
  // The categories BE, BK, VI, VO are on hardware queues 9, 10, 8, 7; the
  // TXOP limit is counted in 32-µs units.
  const uint32_t kHwq[4] = {9, 10, 8, 7};
  whal_mac_ctx* mac = g_wlan_dev->wal_devs[0]->mac_ctx;
  const auto* tx = static_cast<const wal_tx_pdev*>(g_wlan_dev->wal_devs[0]->tx_send);
  for (uint32_t i = 0; i < 4; ++i) {
    whal_txq q{};
    whalGetTxQueueProps(mac, kHwq[i], &q);
    EXPECT_EQ((std::vector<uint32_t>{1 + i, 10 + i, 2 + i, 3200 * i}),
              (std::vector<uint32_t>{q.cw_min, q.cw_max, q.aifsn, q.caller_word2}));
    EXPECT_EQ(i & 1, tx->ac_byte_b[i]);
    EXPECT_EQ(1 + i, vdev(0)->wmm_ac[i][0]);
    EXPECT_EQ(1u, vdev(0)->wmm_ac[i][4]);
    EXPECT_EQ(i >= 2 ? 1 : 0, cfg->acm[i]) << i;
  }
  EXPECT_TRUE(vdev(0)->flags2 & WLAN_VDEV_F2_HOST_WMM);
  // Category 0 only (eight words): the others read as zeros.
  EXPECT_TRUE(Cmd(build_vdev_cmd(wmi_host::WMI_VDEV_SET_WMM_PARAMS_CMDID, 0, {0, 7, 8, 9, 10, 0, 0})).empty());
  whal_txq be{}, vo{};
  whalGetTxQueueProps(mac, kHwq[0], &be);
  whalGetTxQueueProps(mac, kHwq[3], &vo);
  EXPECT_EQ(7u, be.cw_min);
  EXPECT_EQ(0u, vo.cw_max);
  EXPECT_EQ(0u, vdev(0)->wmm_ac[3][0]);
  EXPECT_EQ(0, cfg->acm[3]);
  ExpectClean();
}

// Admission-controlled streams: video and voice of an up vdev with a BSS
// peer only; an add reaches the BSS peer's admission-control record, a
// delete posts (category, 0, 2) when the peer holds a record.
TEST_F(Vdev, AdmissionControlNeedsAnUpVdevAndVideoOrVoice) {
  // The updates the lower MAC applied, by their log lines.
  const auto updates = [] {
    std::vector<std::string> out;
    for (const auto& l : sim::diag_lines())
      if (l.text.find("wal_wmmac_update: category") != std::string::npos) out.push_back(l.text);
    return out;
  };
  Create(0, kVdevSta);
  sim::diag_clear();
  EXPECT_TRUE(Cmd(build_vdev_addts(0, 2, 5, 6)).empty());  // not up
  ASSERT_EQ(0u, StartResp(Cmd(build_vdev_start(0, StartOn(2412)))).status);
  wal_peer* bss = nullptr;
  RunOn(WLAN_THREAD_RT, [&bss] {
    wlan_peer* p = wlan_alloc_new_peer(vdev(0), kBssid, WLAN_PEER_TYPE_BSS);
    ASSERT_NE(nullptr, p);
    bss = p->wal;
  });
  ASSERT_NE(nullptr, bss);
  ASSERT_NE(nullptr, wal_wmmac_ctx_of(bss)) << "made with the peer";
  EXPECT_TRUE(Cmd(build_vdev_up(0, 1, kBssid)).empty());
  ASSERT_TRUE(vdev(0)->state_flags & WLAN_VDEV_ST_UP);
  EXPECT_TRUE(Cmd(build_vdev_addts(0, 1, 5, 6)).empty());  // best effort: ignored
  EXPECT_TRUE(Cmd(build_vdev_addts(0, 7, 5, 6)).empty());
  EXPECT_TRUE(updates().empty());
  EXPECT_TRUE(Cmd(build_vdev_addts(0, 3, 5, 6)).empty());
  ASSERT_EQ(1u, updates().size());
  EXPECT_NE(std::string::npos, updates()[0].find("category 3 medium 5 action 6"));
  const wal_wmmac_ac_rec& vo = wal_wmmac_ctx_of(bss)->ac[WAL_WMM_AC_VO - WAL_WMM_AC_VI];
  EXPECT_EQ(5u, vo.admitted);
  EXPECT_EQ(5u, vo.medium);
  EXPECT_TRUE(Cmd(build_vdev_delts(0, 3)).empty());
  ASSERT_EQ(2u, updates().size());
  EXPECT_NE(std::string::npos, updates()[1].find("category 3 medium 0 action 2"));
  EXPECT_EQ(0u, vo.admitted);
  // Without a record (the peer's context gone) a delete posts nothing.
  RunOn(WLAN_THREAD_BE, [bss] { wal_wmm_params_peer_handle_free(bss); });
  EXPECT_TRUE(Cmd(build_vdev_delts(0, 2)).empty());
  EXPECT_EQ(2u, updates().size());
  EXPECT_TRUE(Cmd(build_vdev_down(0)).empty());
  ExpectClean();
}

// Aggregation sizes: A-MSDU sizes capped at 3 (0 reads 3), A-MPDU sizes per
// category or for all four (then the vdev's limit too, 0 when the size
// was 0), the receive size, and a command that leaves transmit alone.
struct AggrCase {
  const char* name;
  uint32_t tx, rx, flags;
  uint8_t amsdu;                // both A-MSDU bytes
  uint8_t ac_amsdu[4], ac_ampdu[4];
  uint8_t ampdu_limit;
  uint32_t rx_size;
};
const AggrCase kAggr[] = {
    {"AmsduFiveIsThree", 5, 0, 4, 3, {3, 3, 3, 3}, {0, 0, 0, 0}, 0, 0},
    {"AmsduZeroIsThree", 0, 0, 4, 3, {3, 3, 3, 3}, {0, 0, 0, 0}, 0, 0},
    {"AmsduOneCategory", 2, 0, 4 | 32 | 1, 2, {0, 2, 0, 0}, {0, 0, 0, 0}, 0, 0},
    {"AmpduZeroAllCategories", 0, 0, 0, 0, {0, 0, 0, 0}, {1, 1, 1, 1}, 0, 1},
    {"AmpduAllCategories", 32, 80, 0, 0, {0, 0, 0, 0}, {32, 32, 32, 32}, 32, 64},
    {"AmpduOneCategory", 16, 8, 32 | 3, 0, {0, 0, 0, 0}, {0, 0, 0, 16}, 0, 0},
    {"NoTransmitChange", 16, 8, 8, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 8},
};
class VdevAggr : public Vdev, public ::testing::WithParamInterface<AggrCase> {};

TEST_P(VdevAggr, SizesLandInTheLowerMacVdev) {
  const AggrCase& c = GetParam();
  Create(0, kVdevSta);
  EXPECT_TRUE(Cmd(build_vdev_aggr_size(0, c.tx, c.rx, c.flags)).empty());
  RunOn(WLAN_THREAD_RT, [&c] {
    const wal_vdev_cfg* cfg = wal_vdev_cfg_of(vdev(0)->wal);
    ASSERT_NE(nullptr, cfg);
    EXPECT_EQ(c.amsdu, cfg->amsdu[0]);
    EXPECT_EQ(c.amsdu, cfg->amsdu[1]);
    EXPECT_EQ(0, memcmp(c.ac_amsdu, cfg->ac_amsdu, 4));
    EXPECT_EQ(0, memcmp(c.ac_ampdu, cfg->ac_ampdu, 4));
    EXPECT_EQ(c.ampdu_limit, wal_vdev_get_ampdu_limit(vdev(0)->wal, 0));
    EXPECT_EQ(c.rx_size, cfg->rx_aggr_size);
  });
  ExpectClean();
}
INSTANTIATE_TEST_SUITE_P(Cases, VdevAggr, ::testing::ValuesIn(kAggr),
                         [](const ::testing::TestParamInfo<AggrCase>& i) { return std::string(i.param.name); });

// Per-category aggregation limits (stations): direction 0 capped by the
// MAC's limit two, 1 by limit one, stored at the remapped category; a
// category above 3 (low byte) and other directions change nothing.
struct AcLimitCase {
  const char* name;
  uint32_t ac, dir, value;
  int table, index;  // -1: nothing stored
  uint32_t stored;
};
const AcLimitCase kAcLimits[] = {
    {"BestEffortDir0", 0, 0, 50, 0, 3, 32},   {"BackgroundDir1", 1, 1, 50, 1, 2, 50},
    {"VideoDir1Capped", 2, 1, 99, 1, 0, 64},  {"VoiceDir0", 3, 0, 7, 0, 1, 7},
    {"HighBytesIgnored", 0x103, 0, 7, 0, 1, 7}, {"CategoryFourRefused", 4, 0, 7, -1, 0, 0},
    {"CategoryByteFFRefused", 0xff, 1, 7, -1, 0, 0}, {"DirectionTwo", 1, 2, 7, -1, 0, 0},
};
class VdevAcLimit : public Vdev, public ::testing::WithParamInterface<AcLimitCase> {};

TEST_P(VdevAcLimit, StoredAtTheRemappedCategory) {
  const AcLimitCase& c = GetParam();
  Create(0, kVdevSta);
  Create(1, kVdevAp);
  EXPECT_TRUE(Cmd(build_vdev_ac_limit(0, c.ac, c.dir, c.value)).empty());
  EXPECT_TRUE(Cmd(build_vdev_ac_limit(1, 0, 0, 9)).empty());  // not a station: ignored
  RunOn(WLAN_THREAD_RT, [&c] {
    const wal_vdev_cfg* cfg = wal_vdev_cfg_of(vdev(0)->wal);
    ASSERT_NE(nullptr, cfg);
    for (int t = 0; t < 2; ++t)
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(t == c.table && i == c.index ? c.stored : 0u, cfg->ac_limit[t][i]) << t << " " << i;
    const wal_vdev_cfg* ap = wal_vdev_cfg_of(vdev(1)->wal);
    ASSERT_NE(nullptr, ap);
    EXPECT_EQ(0u, ap->ac_limit[0][3]);
  });
  ExpectClean();
}
INSTANTIATE_TEST_SUITE_P(Cases, VdevAcLimit, ::testing::ValuesIn(kAcLimits),
                         [](const ::testing::TestParamInfo<AcLimitCase>& i) { return std::string(i.param.name); });

// Off-channel limits: the host's record combines with the vdev's other one
// (flags ORed, smallest non-zero maximum, largest rest); the device's
// handlers see the bitmap; a disable clears bit and record.
TEST_F(Vdev, OffChannelLimitsCombineAndReachTheHandlers) {
  static std::vector<uint32_t> seen;
  seen.clear();
  RunOn(WLAN_THREAD_RT, [] {
    EXPECT_EQ(0, wlan_pdev_register_limit_offchan_notif_handler(
        g_wlan_dev, [](void*, uint32_t b) { seen.push_back(b); }, nullptr));
  });
  Create(1, kVdevSta);
  struct {
    uint32_t other_max, host_max, max, rest;
  } const cases[] = {{0, 20, 20, 30}, {10, 20, 10, 30}, {20, 0, 20, 30}};
  for (const auto& k : cases) {
    RunOn(WLAN_THREAD_RT, [&k] { vdev(1)->offchan[1] = {1 | 4, k.other_max, 5}; });
    EXPECT_TRUE(Cmd(build_vdev_limit_offchan(1, 1 | 2, k.host_max, 30)).empty());
    EXPECT_EQ(1u << 1, g_wlan_dev->limit_offchan_bitmap);
    EXPECT_EQ(7u, vdev(1)->offchan_combined.flags);
    EXPECT_EQ(k.max, vdev(1)->offchan_combined.max_time) << k.other_max << " " << k.host_max;
    EXPECT_EQ(k.rest, vdev(1)->offchan_combined.rest_time);
  }
  EXPECT_TRUE(Cmd(build_vdev_limit_offchan(1, 0, 50, 50)).empty());
  EXPECT_EQ(0u, g_wlan_dev->limit_offchan_bitmap);
  EXPECT_EQ(0u, vdev(1)->offchan[0].max_time);
  // Only the other record is left.
  EXPECT_EQ(5u, vdev(1)->offchan_combined.flags);
  EXPECT_EQ(20u, vdev(1)->offchan_combined.max_time);
  EXPECT_EQ(5u, vdev(1)->offchan_combined.rest_time);
  EXPECT_EQ((std::vector<uint32_t>{2, 2, 2, 0}), seen);
  ExpectClean();
}

// Temporary addresses: a set fills the MAC's two-entry table and is
// answered with 0x5008 (0 once full); a restore removes the vdev's address.
TEST_F(Vdev, TemporaryAddressSetAndRestore) {
  Create(0, kVdevSta);
  const uint8_t a1[6] = {2, 0, 0, 0, 0, 1}, a2[6] = {2, 0, 0, 0, 0, 2}, a3[6] = {2, 0, 0, 0, 0, 3};
  auto send = [&](uint32_t op, const uint8_t* mac) {
    EXPECT_TRUE(wmi->send(build_vdev_set_restore_mac(0, op, mac, 2412)));
    wmi->pump();
    std::vector<VdevMacAddrResp> out;
    for (const auto& e : wmi->take_events())
      if (auto r = parse_vdev_mac_addr_resp(e)) out.push_back(*r);
    return out;
  };
  for (const auto* mac : {a1, a2, a3}) {
    const auto r = send(1, mac);
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(0u, r[0].vdev_id);
    EXPECT_EQ(mac == a3 ? 0u : 1u, r[0].added);
  }
  // The MAC's random-address table: bit n says that entry n is used.
  auto used = [](uint32_t entry) { return (g_wal_soc->pdev[0]->conc.random_valid >> entry & 1) != 0; };
  EXPECT_TRUE(send(0, a1).empty());  // no answer to a restore
  EXPECT_FALSE(used(0));
  EXPECT_TRUE(used(1));
  EXPECT_TRUE(send(0, a3).empty());  // not held: nothing changes
  EXPECT_TRUE(used(1));
  ExpectClean();
}

// Lower-MAC feature flags: a set ORs the bits in (bit 2 keeps A and B,
// bit 3 keeps C), a clear takes them out with their values; filter bit 0 or
// a missing record switches the host's receive filter (on for a set, with
// an offload filter; off otherwise), falling back when the lower MAC refuses.
TEST_F(Vdev, FeatureFlagsAndTheReceiveFilter) {
  Create(0, kVdevSta);
  EXPECT_TRUE(Cmd(build_vdev_wal_flags(0, 1, true, 0x2 | 0x4 | 0x8, 11, 12, 13)).empty());
  RunOn(WLAN_THREAD_RT, [] {
    const wal_vdev_cfg* c = wal_vdev_cfg_of(vdev(0)->wal);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(0xeu, c->features);
    EXPECT_EQ((std::vector<uint32_t>{11, 12, 13}), (std::vector<uint32_t>{c->feat_a, c->feat_b, c->feat_c}));
    EXPECT_EQ(0u, c->filter_state);  // bit 0 not among the bits
  });
  EXPECT_TRUE(Filters(0, 0).empty());
  EXPECT_TRUE(Cmd(build_vdev_wal_flags(0, 7, true, 0xe)).empty());  // another operation: nothing
  EXPECT_TRUE(Cmd(build_vdev_wal_flags(0, 0, true, 0x4)).empty());
  RunOn(WLAN_THREAD_RT, [] {
    const wal_vdev_cfg* c = wal_vdev_cfg_of(vdev(0)->wal);
    EXPECT_EQ(0xau, c->features);
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 13}), (std::vector<uint32_t>{c->feat_a, c->feat_b, c->feat_c}));
  });
  EXPECT_TRUE(Cmd(build_vdev_wal_flags(0, 1, true, 0x1)).empty());
  // The offload filter: value 4, field 2, kind 4 in list 0.
  EXPECT_EQ((FilterList{{4, 4 | 2 << 8 | 4 << 16}}), Filters(0, 0));
  EXPECT_EQ(1u, vdev(0)->filter_words[0]);
  EXPECT_EQ(1u, vdev(0)->filter_words[1]);
  RunOn(WLAN_THREAD_RT, [] { EXPECT_EQ(1u, wal_vdev_cfg_of(vdev(0)->wal)->filter_state); });
  EXPECT_TRUE(Cmd(build_vdev_wal_flags(0, 0, false)).empty());  // no record: filter off
  RunOn(WLAN_THREAD_RT, [] { EXPECT_EQ(0u, wal_vdev_cfg_of(vdev(0)->wal)->filter_state); });
  EXPECT_EQ(0u, vdev(0)->filter_words[0]);
  interim_wal_traffic.filter_refuse = 1;
  const uint32_t fallbacks = interim_wal_traffic.filter_fallbacks;
  EXPECT_TRUE(Cmd(build_vdev_wal_flags(0, 1, false)).empty());
  EXPECT_EQ(fallbacks + 1, interim_wal_traffic.filter_fallbacks);
  interim_wal_traffic.filter_refuse = 0;
  ExpectClean();
}

// A vdev coming up gets the default filters on field 11 (value 6 in list
// 0, 41 in list 1, 11 in list 2; kind 1 with the data path awake). Lists
// stay in ascending order of value, a repeated value is updated in place,
// list 3 and unknown vdevs are refused, and a multicast-address filter
// (type 1, list 1) carries its address's hash and sets its hash bit.
TEST_F(Vdev, PacketFilterListsOfTheLowerMacVdev) {
  Create(0, kVdevIbss);
  ASSERT_EQ(0u, StartResp(Cmd(build_vdev_start(0, StartOn(2412)))).status);
  EXPECT_TRUE(Cmd(build_vdev_up(0, 0, kBssid)).empty());
  EXPECT_EQ((FilterList{{6, 6 | 11 << 8 | 1 << 16}}), Filters(0, 0));
  EXPECT_EQ((FilterList{{41, 41 | 11 << 8 | 1 << 13 | 1 << 16}}), Filters(0, 1));
  EXPECT_EQ((FilterList{{11, 11 | 11 << 8 | 2 << 13 | 1 << 16}}), Filters(0, 2));
  RunOn(WLAN_THREAD_RT, [] {
    EXPECT_EQ(0, wal_vdev_add_packet_filter(0, 20, 3, 0, 2, 0, nullptr, 0));
    EXPECT_EQ(0, wal_vdev_add_packet_filter(0, 2, 3, 0, 2, 0, nullptr, 0));
    EXPECT_EQ(0, wal_vdev_add_packet_filter(0, 30, 3, 0, 2, 0, nullptr, 0));
    EXPECT_EQ(0, wal_vdev_add_packet_filter(0, 20, 5, 0, 4, 0, nullptr, 0));  // same value: in place
    EXPECT_EQ(-1, wal_vdev_add_packet_filter(0, 7, 3, 3, 2, 0, nullptr, 0));
    EXPECT_EQ(-1, wal_vdev_add_packet_filter(9, 7, 3, 0, 2, 0, nullptr, 0));
    EXPECT_EQ(-1, wal_vdev_add_packet_filter(200, 7, 3, 0, 2, 0, nullptr, 0));
  });
  EXPECT_EQ((FilterList{{2, 2 | 3 << 8 | 2 << 16}, {6, 6 | 11 << 8 | 1 << 16}, {20, 20 | 5 << 8 | 4 << 16},
                        {30, 30 | 3 << 8 | 2 << 16}}),
            Filters(0, 0));
  // 01:00:5e:00:00:01 hashes to 38, 33:33:ff:12:34:56 to 7.
  RunOn(WLAN_THREAD_RT, [] {
    const uint8_t v4[8] = {0x01, 0x00, 0x5e, 0x00, 0x00, 0x01}, v6[8] = {0x33, 0x33, 0xff, 0x12, 0x34, 0x56};
    vdev(0)->wal->mcast_hash = 0;
    EXPECT_EQ(0, wal_vdev_add_packet_filter(0, 50, 11, 1, 1, 1, v4, 6));
    EXPECT_EQ(0, wal_vdev_add_packet_filter(0, 51, 11, 1, 1, 1, v6, 8));
    EXPECT_EQ(1ull << 38 | 1ull << 7, vdev(0)->wal->mcast_hash);
  });
  EXPECT_EQ((FilterList{{41, 41 | 11 << 8 | 1 << 13 | 1 << 16},
                        {50, 50 | 11 << 8 | 1 << 13 | 1 << 16 | 1 << 20 | 38u << 24},
                        {51, 51 | 11 << 8 | 1 << 13 | 1 << 16 | 1 << 20 | 7u << 24}}),
            Filters(0, 1));
  // A repeated value replaces the data too: eight bytes, copied only with a
  // type and a length (else the field is zero).
  RunOn(WLAN_THREAD_RT, [] {
    const uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    auto data = [] {
      for (const wal_vdev_pkt_filter* f = vdev(0)->wal->pkt_filters[2].head; f; f = f->next)
        if (f->filter_id == 60) return std::array<uint32_t, 2>{f->data[0], f->data[1]};
      return std::array<uint32_t, 2>{0xdead, 0xdead};
    };
    EXPECT_EQ(0, wal_vdev_add_packet_filter(0, 60, 4, 2, 1, 2, a, 8));
    EXPECT_EQ((std::array<uint32_t, 2>{0x04030201, 0x08070605}), data());
    EXPECT_EQ(0, wal_vdev_add_packet_filter(0, 60, 4, 2, 1, 2, b, 3));
    EXPECT_EQ((std::array<uint32_t, 2>{0x00332211, 0}), data());
    EXPECT_EQ(0, wal_vdev_add_packet_filter(0, 60, 4, 2, 1, 0, a, 8));
    EXPECT_EQ((std::array<uint32_t, 2>{0, 0}), data());
    wlan_vdev_clear_packet_filter(0, 60, 2);
  });
  RunOn(WLAN_THREAD_RT, [] {
    wlan_vdev_clear_packet_filter(0, 20, 0);
    wlan_vdev_clear_packet_filter(0, 51, 1);
    EXPECT_EQ(1ull << 38, vdev(0)->wal->mcast_hash);
  });
  EXPECT_EQ((FilterList{{2, 2 | 3 << 8 | 2 << 16}, {6, 6 | 11 << 8 | 1 << 16}, {30, 30 | 3 << 8 | 2 << 16}}),
            Filters(0, 0));
  ExpectClean();
}

// MAC 0's clock/voltage column, where power parameter 1 (the voltage-corner vote) lands.
uint32_t Corner() { return static_cast<const wal_wdcvs_ctx*>(g_wal_soc->pdev[0]->dcvs)->column; }

// The voltage-corner vote of MAC 0: no vdev up votes 1; an access point
// (code 6) votes 2; an IBSS vdev whose lower-MAC code is 2 wins with 7; a
// lower-MAC code of 4 counts as 0 (vote 5).
TEST_F(Vdev, VoltageCornerFollowsTheUpVdevs) {
  EXPECT_EQ(1u, Corner());
  Create(0, kVdevAp);
  ASSERT_EQ(0u, StartResp(Cmd(build_vdev_start(0, StartOn(2412)))).status);
  EXPECT_TRUE(Cmd(build_vdev_up(0, 0, kBssid)).empty());
  EXPECT_EQ(2u, Corner());
  Create(1, kVdevIbss);
  interim_wal_vdevs[1].corner = 2;
  ASSERT_EQ(0u, StartResp(Cmd(build_vdev_start(1, StartOn(2412)))).status);
  EXPECT_TRUE(Cmd(build_vdev_up(1, 0, kBssid)).empty());
  EXPECT_EQ(7u, Corner());
  interim_wal_vdevs[1].corner = 4;
  EXPECT_TRUE(Cmd(build_vdev_set_param(1, 21, 4)).empty());  // re-votes
  EXPECT_EQ(5u, Corner());
  EXPECT_TRUE(Cmd(build_vdev_down(1)).empty());
  EXPECT_TRUE(Cmd(build_vdev_down(0)).empty());
  EXPECT_EQ(1u, Corner());
  // The order of the vdevs does not matter: the IBSS vdev's code 2 still
  // wins over an access point that comes after it in the table.
  Create(2, kVdevIbss);
  interim_wal_vdevs[2].corner = 2;
  ASSERT_EQ(0u, StartResp(Cmd(build_vdev_start(2, StartOn(2412)))).status);
  EXPECT_TRUE(Cmd(build_vdev_up(2, 0, kBssid)).empty());
  EXPECT_EQ(7u, Corner());
  Create(3, kVdevAp);
  ASSERT_EQ(0u, StartResp(Cmd(build_vdev_start(3, StartOn(2412)))).status);
  EXPECT_TRUE(Cmd(build_vdev_up(3, 0, kBssid)).empty());
  EXPECT_EQ(7u, Corner());
  EXPECT_TRUE(Cmd(build_vdev_down(3)).empty());
  EXPECT_TRUE(Cmd(build_vdev_down(2)).empty());
  EXPECT_EQ(1u, Corner());
  ExpectClean();
}

// A state change made on the offload thread itself completes without
// parking that thread.
// Host vdev parameters that reach the lower-MAC vdev, each read back from
// the lower-MAC vdev record: the host id, the lower-MAC parameter it maps
// to, and that parameter's effect on the record.
struct VdevParamCase {
  const char* name;
  uint32_t id, value;
  std::function<uint32_t(const wal_vdev*)> read;
  uint32_t want;
};
void PrintTo(const VdevParamCase& c, std::ostream* os) { *os << c.name; }
uint32_t vflag(const wal_vdev* w, uint32_t bit) { return w->flags >> bit & 1; }
uint32_t vfield_bit(const wal_vdev* w, uint32_t bit) { return wal_vdev_field_get(w, WAL_VDEV_FIELD_FLAGS) >> bit & 1; }
const VdevParamCase kVdevParams[] = {
    {"Id15IsLowerMac1FlagBit1", 15, 5, [](const wal_vdev* w) { return vflag(w, 1); }, 1},
    {"Id37IsLowerMac4FlagBit3", 37, 1, [](const wal_vdev* w) { return vflag(w, 3); }, 1},
    {"Id38IsLowerMac5FlagBit4", 38, 2, [](const wal_vdev* w) { return vflag(w, 4); }, 1},
    {"Id39IsLowerMac6FlagBit6", 39, 1, [](const wal_vdev* w) { return vflag(w, 6); }, 1},
    {"Id47IsLowerMac9FlagBit7", 47, 1, [](const wal_vdev* w) { return vflag(w, 7); }, 1},
    {"Id76IsLowerMac22", 76, 0xabcdef, [](const wal_vdev* w) { return w->param_u32[WAL_VDEV_P32_22]; }, 0xabcdef},
    {"Id101IsLowerMac35LowByte", 101, 0x1234, [](const wal_vdev* w) { return (uint32_t)w->param35; }, 0x34},
    {"Id104IsLowerMac38LowByte", 104, 0x1255, [](const wal_vdev* w) { return (uint32_t)w->param38; }, 0x55},
    {"Id126IsLowerMac40ThirdByteBit1", 126, 1, [](const wal_vdev* w) { return w->param_byte3 >> 1 & 1u; }, 1},
    {"Id131IsLowerMac42Bit3WhenZero", 131, 0, [](const wal_vdev* w) { return w->param_flags >> 3 & 1u; }, 1},
    {"Id131NonZeroClearsBit3", 131, 7, [](const wal_vdev* w) { return w->param_flags >> 3 & 1u; }, 0},
    {"Id132IsLowerMac44Bit4FromBit0", 132, 3, [](const wal_vdev* w) { return w->param_flags >> 4 & 1u; }, 1},
    {"Id132EvenValueClearsBit4", 132, 2, [](const wal_vdev* w) { return w->param_flags >> 4 & 1u; }, 0},
    {"Id133IsLowerMac47Bit5WhenZero", 133, 0, [](const wal_vdev* w) { return w->param_flags >> 5 & 1u; }, 1},
    {"Id134IsLowerMac39SecondByteBit0", 134, 9, [](const wal_vdev* w) { return w->param_byte2 & 1u; }, 1},
    {"Id147IsLowerMac51", 147, 0x51515151, [](const wal_vdev* w) { return w->param_u32[WAL_VDEV_P32_51]; },
     0x51515151},
    {"Id28Value3SetsFlagBit12", 28, 3, [](const wal_vdev* w) { return vfield_bit(w, 12); }, 1},
    {"Id28Value2LeavesFlagBit12", 28, 2, [](const wal_vdev* w) { return vfield_bit(w, 12); }, 0},
    {"Id29SetsFlagBit10", 29, 4, [](const wal_vdev* w) { return vfield_bit(w, 10); }, 1},
    {"Id30SetsFlagBit4", 30, 1, [](const wal_vdev* w) { return vfield_bit(w, 4); }, 1},
    {"Id32ZeroSetsTheField", 32, 0, [](const wal_vdev* w) { return wal_vdev_field_get(w, WAL_VDEV_FIELD_NOT_PARAM32); },
     1},
    {"Id6IsTheSelfGeneratedRateByte", 6, 0x1a2b,
     [](const wal_vdev* w) { return wal_vdev_field_get(w, WAL_VDEV_FIELD_SELFGEN_RATE); }, 0x2b},
    {"Id1IsTheField", 1, 0xdeadbeef, [](const wal_vdev* w) { return wal_vdev_field_get(w, WAL_VDEV_FIELD_PARAM1); },
     0xdeadbeef},
    {"Id25IsTheSelfGeneratedRateByteToo", 25, 0x3c4d,
     [](const wal_vdev* w) { return wal_vdev_field_get(w, WAL_VDEV_FIELD_SELFGEN_RATE); }, 0x4d},
    {"Id21Width3", 21, 3, [](const wal_vdev* w) { return wal_vdev_field_get(w, WAL_VDEV_FIELD_CHAN_WIDTH); }, 3},
    {"Id21Width2", 21, 2, [](const wal_vdev* w) { return wal_vdev_field_get(w, WAL_VDEV_FIELD_CHAN_WIDTH); }, 2},
    {"Id27Value8Taken", 27, 0x08, [](const wal_vdev* w) { return wal_vdev_field_get(w, WAL_VDEV_FIELD_RATE_CODE); },
     0x08},
    {"Id27Value10Refused", 27, 0x0a, [](const wal_vdev* w) { return wal_vdev_field_get(w, WAL_VDEV_FIELD_RATE_CODE); },
     0},
    {"Id27Value0x19Taken", 27, 0x19, [](const wal_vdev* w) { return wal_vdev_field_get(w, WAL_VDEV_FIELD_RATE_CODE); },
     0x19},
    {"Id27Value0x0cRefused", 27, 0x0c, [](const wal_vdev* w) { return wal_vdev_field_get(w, WAL_VDEV_FIELD_RATE_CODE); },
     0},
    {"Id27Bit5Refused", 27, 0x21, [](const wal_vdev* w) { return wal_vdev_field_get(w, WAL_VDEV_FIELD_RATE_CODE); },
     0},
    {"Id27LowByte255Taken", 27, 0x1ff, [](const wal_vdev* w) { return wal_vdev_field_get(w, WAL_VDEV_FIELD_RATE_CODE); },
     0x1ff},
    {"Id28Value1SetsFlagBit12", 28, 1, [](const wal_vdev* w) { return vfield_bit(w, 12); }, 1},
    {"Id28Value4LeavesFlagBit12", 28, 4, [](const wal_vdev* w) { return vfield_bit(w, 12); }, 0},
    {"Id32NonZeroClearsTheField", 32, 1,
     [](const wal_vdev* w) { return wal_vdev_field_get(w, WAL_VDEV_FIELD_NOT_PARAM32); }, 0},
    {"Id35IsRateByteB", 35, 0x2345, [](const wal_vdev* w) { return wal_vdev_field_get(w, WAL_VDEV_FIELD_RATE_B); },
     0x45},
    {"Id36IsRateByteC", 36, 0x3456, [](const wal_vdev* w) { return wal_vdev_field_get(w, WAL_VDEV_FIELD_RATE_C); },
     0x56},
    {"Id43SetsFlags0x28", 43, 1, [](const wal_vdev* w) { return wal_vdev_field_get(w, WAL_VDEV_FIELD_FLAGS) & 0x28u; },
     0x28},
    {"Id48Value2", 48, 2, [](const wal_vdev* w) { return wal_vdev_field_get(w, WAL_VDEV_FIELD_MODE48); }, 2},
    {"Id48Value1", 48, 1, [](const wal_vdev* w) { return wal_vdev_field_get(w, WAL_VDEV_FIELD_MODE48); }, 1},
    {"Id48Value3Refused", 48, 3, [](const wal_vdev* w) { return wal_vdev_field_get(w, WAL_VDEV_FIELD_MODE48); }, 0},
    {"Id63IsTheTransmitFailureThreshold", 63, 17,
     [](const wal_vdev* w) { return wal_vdev_field_get(w, WAL_VDEV_FIELD_TXFAIL_THRESH); }, 17},
    {"Id91Value1", 91, 1, [](const wal_vdev* w) { return wal_vdev_field_get(w, WAL_VDEV_FIELD_BYTE91); }, 1},
    {"Id91Value2", 91, 2, [](const wal_vdev* w) { return wal_vdev_field_get(w, WAL_VDEV_FIELD_BYTE91); }, 2},
    {"Id91Value9", 91, 9, [](const wal_vdev* w) { return wal_vdev_field_get(w, WAL_VDEV_FIELD_BYTE91); }, 2},
    {"Id128IsTheField", 128, 0x12800128,
     [](const wal_vdev* w) { return wal_vdev_field_get(w, WAL_VDEV_FIELD_PARAM128); }, 0x12800128},
};
// Parameters the vdev keeps itself: `setup` runs first (vdev 0 of the
// row's type created), then the parameter, then `read` on vdev 0.
struct VdevOwnParamCase {
  const char* name;
  uint32_t host_type;
  std::function<void(Vdev*)> setup;
  uint32_t id, value;
  std::function<uint32_t(const wlan_vdev*)> read;
  uint32_t want;
};
void SetParam0(Vdev* t, uint32_t id, uint32_t value) { EXPECT_TRUE(t->Cmd(build_vdev_set_param(0, id, value)).empty()); }
void StartUp0(Vdev* t, uint32_t bintval) {
  VdevStart s = StartOn(2412);
  s.beacon_interval = bintval;
  ASSERT_EQ(0u, t->StartResp(t->Cmd(build_vdev_start(0, s))).status);
  EXPECT_TRUE(t->Cmd(build_vdev_up(0, 0, kBssid)).empty());
  ASSERT_TRUE(Vdev::vdev(0)->state_flags & WLAN_VDEV_ST_UP);
}
const VdevOwnParamCase kOwnParams[] = {
    {"Id40FirstInactivity", kVdevAp, nullptr, 40, 111, [](const wlan_vdev* v) { return (uint32_t)v->inact_a; }, 111},
    {"Id41SecondInactivity", kVdevAp, nullptr, 41, 222, [](const wlan_vdev* v) { return (uint32_t)v->inact_b; }, 222},
    {"Id42ThirdInactivity", kVdevAp, nullptr, 42, 333, [](const wlan_vdev* v) { return (uint32_t)v->inact_c; }, 333},
    {"InactivityDefaults", kVdevAp, nullptr, 2, 0,
     [](const wlan_vdev* v) { return (uint32_t)v->inact_a << 20 | (uint32_t)v->inact_b << 10 | (uint32_t)v->inact_c; },
     100u << 20 | 400u << 10 | 405u},
    {"Id13Dtim", kVdevAp, nullptr, 13, 3, [](const wlan_vdev* v) { return (uint32_t)v->dtim; }, 3},
    {"Id13ZeroKeepsTheDtim", kVdevAp, [](Vdev* t) { SetParam0(t, 13, 5); }, 13, 0,
     [](const wlan_vdev* v) { return (uint32_t)v->dtim; }, 5},
    {"Id49Byte", kVdevAp, nullptr, 49, 77, [](const wlan_vdev* v) { return (uint32_t)v->byte49; }, 77},
    {"Id49CreatedAs10", kVdevAp, nullptr, 2, 77, [](const wlan_vdev* v) { return (uint32_t)v->byte49; }, 10},
    {"NdiCreatedWith120And20", kVdevNdi, nullptr, 2, 0, [](const wlan_vdev* v) { return (uint32_t)v->half151; },
     41080},
    {"AccessPointCreatedWithoutThem", kVdevAp, nullptr, 2, 0, [](const wlan_vdev* v) { return (uint32_t)v->half151; },
     0},
    {"NanCreatedWithState2", kVdevNan, nullptr, 2, 0, [](const wlan_vdev* v) { return v->nan_state & 3u; }, 2},
    {"Id60Ibss", kVdevIbss, nullptr, 60, 0x6060, [](const wlan_vdev* v) { return v->word60; }, 0x6060},
    {"Id60NotForAnAccessPoint", kVdevAp, nullptr, 60, 0x6060, [](const wlan_vdev* v) { return v->word60; }, 0},
    {"Id108Sets", kVdevAp, nullptr, 108, 5, [](const wlan_vdev* v) { return v->flags2 & (1u << 29); }, 1u << 29},
    {"Id108Clears", kVdevAp, [](Vdev* t) { SetParam0(t, 108, 1); }, 108, 0,
     [](const wlan_vdev* v) { return v->flags2 & (1u << 29); }, 0},
    {"Id109Field", kVdevAp, nullptr, 109, 0x10900109, [](const wlan_vdev* v) { return v->field109; }, 0x10900109},
    {"Id113Sets", kVdevAp, nullptr, 113, 9, [](const wlan_vdev* v) { return v->flags4 & 0x2u; }, 0x2},
    {"Id113Clears", kVdevAp, [](Vdev* t) { SetParam0(t, 113, 1); }, 113, 0,
     [](const wlan_vdev* v) { return v->flags4 & 0x2u; }, 0},
    {"Id120LowBitsAndBit6", kVdevAp, nullptr, 120, 0x5f, [](const wlan_vdev* v) { return v->flags4 & 0x3f00u; },
     0x3f00},
    {"Id120Bits0To4Only", kVdevAp, [](Vdev* t) { SetParam0(t, 120, 0x5f); }, 120, 0x25,
     [](const wlan_vdev* v) { return v->flags4 & 0x3f00u; }, 0x0500},
    {"Id120Bit5IsFeatureEntry11", kVdevAp, nullptr, 120, 0x25,
     [](const wlan_vdev*) {
       return interim_wlan_vdev_last_call.what == INTERIM_CALL_FEATURE_TABLE ? interim_wlan_vdev_last_call.a << 4 |
                                                                                   interim_wlan_vdev_last_call.b
                                                                             : 0xffffu;
     },
     11u << 4 | 1u},
    {"Id125Bit0", kVdevAp, [](Vdev* t) { SetParam0(t, 125, 0), SetParam0(t, 129, 0); }, 125, 4,
     [](const wlan_vdev* v) { return (uint32_t)v->feature_byte & 0x3u; }, 0x1},
    {"Id125Clears", kVdevAp, [](Vdev* t) { SetParam0(t, 125, 1), SetParam0(t, 129, 1); }, 125, 0,
     [](const wlan_vdev* v) { return (uint32_t)v->feature_byte & 0x3u; }, 0x2},
    {"Id129Bit1", kVdevAp, [](Vdev* t) { SetParam0(t, 125, 0), SetParam0(t, 129, 0); }, 129, 4,
     [](const wlan_vdev* v) { return (uint32_t)v->feature_byte & 0x3u; }, 0x2},
    {"Id129ClearKeepsBit0", kVdevAp, [](Vdev* t) { SetParam0(t, 125, 1), SetParam0(t, 129, 1); }, 129, 0,
     [](const wlan_vdev* v) { return (uint32_t)v->feature_byte & 0x3u; }, 0x1},
    {"Id151LowElevenBits", kVdevAp, [](Vdev* t) { SetParam0(t, 155, 0x15); }, 151, 0x1234,
     [](const wlan_vdev* v) { return (uint32_t)v->half151; }, 0x15u << 11 | 0x234},
    {"Id155HighFiveBits", kVdevAp, [](Vdev* t) { SetParam0(t, 151, 0x7ff); }, 155, 0x2a,
     [](const wlan_vdev* v) { return (uint32_t)v->half151; }, 0xau << 11 | 0x7ff},
    {"Id156Nan", kVdevNan, [](Vdev* t) { SetParam0(t, 156, 0), SetParam0(t, 163, 0); }, 156, 2,
     [](const wlan_vdev* v) { return (uint32_t)v->nan_state & 0x3u; }, 0x1},
    {"Id156NanClears", kVdevNan, [](Vdev* t) { SetParam0(t, 156, 1), SetParam0(t, 163, 0); }, 156, 0,
     [](const wlan_vdev* v) { return (uint32_t)v->nan_state & 0x3u; }, 0},
    {"Id156NotNan", kVdevAp, [](Vdev* t) { SetParam0(t, 163, 0); }, 156, 2,
     [](const wlan_vdev* v) { return (uint32_t)v->nan_state & 0x3u; }, 0},
    {"Id163Bit0", kVdevAp, [](Vdev* t) { SetParam0(t, 163, 0); }, 163, 3,
     [](const wlan_vdev* v) { return (uint32_t)v->nan_state & 0x3u; }, 0x2},
    {"Id163EvenClears", kVdevAp, [](Vdev* t) { SetParam0(t, 163, 1); }, 163, 2,
     [](const wlan_vdev* v) { return (uint32_t)v->nan_state & 0x3u; }, 0},
    {"Id110GroupOwner", kVdevAp, nullptr, 110, 1, [](const wlan_vdev* v) { return (uint32_t)v->p2p_byte & 0x2u; }, 0x2},
    {"Id110GroupOwnerClears", kVdevAp, [](Vdev* t) { SetParam0(t, 110, 1); }, 110, 0,
     [](const wlan_vdev* v) { return (uint32_t)v->p2p_byte & 0x2u; }, 0},
    {"Id110NotForAnAccessPoint", kVdevIbss, nullptr, 110, 1,
     [](const wlan_vdev* v) { return (uint32_t)v->p2p_byte & 0x2u; }, 0},
    {"Id56PowerWithChannel", kVdevAp, [](Vdev* t) { StartUp0(t, 0); }, 56, 0x21,
     [](const wlan_vdev* v) { return (uint32_t)v->chan->power; }, 0x42},
    {"Id3UpTakesTheInterval", kVdevIbss, [](Vdev* t) { StartUp0(t, 0); }, 3, 250,
     [](const wlan_vdev* v) { return (uint32_t)v->chan->bintval << 16 | v->bintval; }, 250u << 16 | 250},
    {"Id3UpZeroGives100", kVdevIbss, [](Vdev* t) { StartUp0(t, 0); }, 3, 0,
     [](const wlan_vdev* v) { return (uint32_t)v->chan->bintval << 16 | v->bintval; }, 100u << 16 | 0},
    {"Id3UpZeroKeepsTheStored", kVdevIbss, [](Vdev* t) { StartUp0(t, 120); }, 3, 0x10000,
     [](const wlan_vdev* v) { return (uint32_t)v->chan->bintval << 16 | v->bintval; }, 120u << 16 | 120},
    {"Id26SetsStateBit11", kVdevAp, nullptr, 26, 1, [](const wlan_vdev* v) { return v->state_flags & (1u << 11); },
     1u << 11},
    {"Id26ClearsStateBit11", kVdevAp, [](Vdev* t) { SetParam0(t, 26, 1); }, 26, 0,
     [](const wlan_vdev* v) { return v->state_flags & (1u << 11); }, 0},
    {"Id43SetsStateBit5", kVdevAp, nullptr, 43, 0, [](const wlan_vdev* v) { return v->state_flags & (1u << 5); },
     1u << 5},
    {"Id117ChainLimits", kVdevAp, nullptr, 117, 0x00030004,
     [](const wlan_vdev* v) { return (uint32_t)v->chain_limit[0] << 8 | v->chain_limit[1]; }, 0x0403},
};
// Ids 11, 45, 46, 56, 59, 80 and 81 wake the vdev's MAC before the change
// (power request 2) and release it after (request 1); their neighbours and
// the ids outside 1 to 163 do not.
TEST_F(Vdev, ParametersThatWakeTheMacHoldItThroughTheChange) {
  Create(0, kVdevAp);
  sim::diag_set_level(MSG_LEGACY_LOW);
  const auto wakes = [](uint32_t id) {
    for (uint32_t w : {11u, 45u, 46u, 56u, 59u, 80u, 81u})
      if (id == w) return true;
    return false;
  };
  for (uint32_t id : {10u, 11u, 12u, 44u, 45u, 46u, 47u, 55u, 56u, 57u, 58u, 59u, 60u, 79u, 80u, 81u, 82u, 0u, 164u}) {
    SCOPED_TRACE(id);
    sim::diag_clear();
    SetParam0(this, id, 0);
    std::vector<std::string> votes;
    for (const sim::DiagLine& l : sim::diag_lines())
      if (l.text.find("state_change_request") != std::string::npos &&
          l.text.find("function:wlan_vdev_set_param") != std::string::npos)
        votes.push_back(l.text.substr(l.text.find("state:"), 7));
    EXPECT_EQ(wakes(id) ? (std::vector<std::string>{"state:2", "state:1"}) : std::vector<std::string>{}, votes);
  }
  sim::diag_set_level(sim::kDiagDefaultLevel);
}

class VdevOwnParams : public Vdev, public ::testing::WithParamInterface<VdevOwnParamCase> {};
TEST_P(VdevOwnParams, StoredInTheVdev) {
  const VdevOwnParamCase& c = GetParam();
  Create(0, c.host_type, std::string(c.name).rfind("Id110GroupOwner", 0) == 0 ? 3u : 0u);
  if (c.setup) {
    ASSERT_NO_FATAL_FAILURE(c.setup(this));
  }
  EXPECT_TRUE(Cmd(build_vdev_set_param(0, c.id, c.value)).empty());
  EXPECT_EQ(c.want, c.read(vdev(0))) << std::hex << c.read(vdev(0));
}
INSTANTIATE_TEST_SUITE_P(Cases, VdevOwnParams, ::testing::ValuesIn(kOwnParams),
                         [](const ::testing::TestParamInfo<VdevOwnParamCase>& i) { return std::string(i.param.name); });

// The device keeps the smallest non-zero chain limit of each kind over its
// vdevs, 0 when no vdev sets one.
TEST_F(Vdev, ChainLimitsAreTheSmallestNonZeroOverTheVdevs) {
  Create(0, kVdevAp);
  Create(1, kVdevIbss);
  Create(2, kVdevMonitor);
  EXPECT_TRUE(Cmd(build_vdev_set_param(1, 117, 0x00030004)).empty());
  EXPECT_EQ(4u, g_wlan_dev->chain_limit[0]);
  EXPECT_EQ(3u, g_wlan_dev->chain_limit[1]);
  EXPECT_TRUE(Cmd(build_vdev_set_param(0, 117, 0x00050002)).empty());
  EXPECT_EQ(2u, g_wlan_dev->chain_limit[0]);
  EXPECT_EQ(3u, g_wlan_dev->chain_limit[1]);
  EXPECT_TRUE(Cmd(build_vdev_set_param(2, 117, 0x00010000)).empty());
  EXPECT_EQ(2u, g_wlan_dev->chain_limit[0]) << "a zero byte sets no limit";
  EXPECT_EQ(1u, g_wlan_dev->chain_limit[1]);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_TRUE(Cmd(build_vdev_set_param(i, 117, 0)).empty());
  EXPECT_EQ(0u, g_wlan_dev->chain_limit[0]);
  EXPECT_EQ(0u, g_wlan_dev->chain_limit[1]);
  ExpectClean();
}

class VdevParamToLowerMac : public Vdev, public ::testing::WithParamInterface<VdevParamCase> {};
TEST_P(VdevParamToLowerMac, ReachesTheLowerMacVdev) {
  const VdevParamCase& c = GetParam();
  Create(0, kVdevAp);
  const wal_vdev* w = vdev(0)->wal;
  ASSERT_NE(nullptr, w);
  EXPECT_TRUE(Cmd(build_vdev_set_param(0, c.id, c.value)).empty());
  EXPECT_EQ(c.want, c.read(w));
  ExpectClean();
}
INSTANTIATE_TEST_SUITE_P(Cases, VdevParamToLowerMac, ::testing::ValuesIn(kVdevParams),
                         [](const ::testing::TestParamInfo<VdevParamCase>& i) { return std::string(i.param.name); });

TEST_F(Vdev, StateChangeOnTheOffloadThreadDoesNotParkIt) {
  bool done = false;
  RunOn(WLAN_VDEV_OFFLOAD_THREAD, [&] {
    wlan_vdev_state_change_notify(WLAN_VDEV_SC_UP, 0);
    done = true;
  });
  EXPECT_TRUE(done);
  ExpectClean();
}

// The lookups by address and by lower-MAC vdev find allocated vdevs only;
// the station power-save events 4 and 5 set and clear the power-save bit
// with notifications 14 and 15, 3 and 2 hold the MAC awake and release it.
TEST_F(Vdev, LookupsAndStationPowerSaveEvents) {
  Create(1, kVdevSta);
  RunOn(WLAN_THREAD_RT, [] {
    EXPECT_EQ(vdev(1), wlan_find_vdev_by_mac(g_wlan_dev, kMac));
    EXPECT_EQ(vdev(1), wlan_vdev_wal_vdev_to_vdev(vdev(1)->wal));
    // The lower-MAC vdev is registered under its id with the SoC and its pdev.
    ASSERT_NE(nullptr, vdev(1)->wal);
    EXPECT_EQ(vdev(1)->wal, wal_soc_get_vdev_by_id(1));
    EXPECT_EQ(1u, vdev(1)->wal->vdev_id);
    EXPECT_EQ(vdev(1)->wal, vdev(1)->wal->pdev->vdev_by_id[1]);
    EXPECT_EQ(nullptr, wlan_find_vdev_by_mac(g_wlan_dev, kBssid));
    static std::vector<uint32_t> codes;
    codes.clear();
    ASSERT_EQ(0, wlan_vdev_register_notif_handler(
                     vdev(1), [](wlan_vdev*, wlan_vdev_event* ev, void*) { codes.push_back(ev->code); }, nullptr));
    wlan_vdev_sta_ps_event_cb(nullptr, vdev(1), WLAN_VDEV_STA_PS_ENTER);
    EXPECT_TRUE(vdev(1)->flags4 & WLAN_VDEV_F4_STA_PS);
    wlan_vdev_sta_ps_event_cb(nullptr, vdev(1), WLAN_VDEV_STA_PS_AWAKE_BEGIN);
    EXPECT_EQ(1, pm_arbiter_holders());
    wlan_vdev_sta_ps_event_cb(nullptr, vdev(1), WLAN_VDEV_STA_PS_AWAKE_END);
    EXPECT_EQ(0, pm_arbiter_holders());
    wlan_vdev_sta_ps_event_cb(nullptr, vdev(1), WLAN_VDEV_STA_PS_LEAVE);
    wlan_vdev_sta_ps_event_cb(nullptr, vdev(1), 9);
    EXPECT_FALSE(vdev(1)->flags4 & WLAN_VDEV_F4_STA_PS);
    EXPECT_EQ((std::vector<uint32_t>{WLAN_VDEV_EV_STA_PS_ENTER, WLAN_VDEV_EV_STA_PS_LEAVE}), codes);
  });
  EXPECT_EQ(1u, parse_vdev_delete_resp(One(Cmd(build_vdev_delete(1)), wmi_host::WMI_VDEV_DELETE_RESP_EVENTID)));
  RunOn(WLAN_THREAD_RT, [] {
    EXPECT_EQ(nullptr, wlan_find_vdev_by_mac(g_wlan_dev, kMac));
    EXPECT_EQ(nullptr, wal_soc_get_vdev_by_id(1));
  });
  ExpectClean();
}

// wlan-sim's steps after ready run through.
TEST_F(Vdev, WlanSimSteps) {
  std::vector<std::string> lines;
  EXPECT_EQ("", wlan_sim::run_vdev_steps(*wmi, [&](const std::string& l) { lines.push_back(l); }));
  // The events are printed by the host's WMI end; the steps print one
  // summary per vdev and the access point's beacons on the air.
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ(0u, lines[0].find("<- air: 3 beacons of the access point, one per TBTT, beacon interval 100 TU"));
  EXPECT_EQ(0u, lines[1].find("-- access point vdev 0: created, started on 2412 MHz, up, down, stopped and deleted"));
  EXPECT_EQ(0u, lines[2].find("-- station vdev 1: created, started, stopped and deleted"));
  EXPECT_TRUE(Free(0));
  EXPECT_TRUE(Free(1));
  ExpectClean();
}

// A station's stop: the diag event 2754 {MAC id + 1, vdev id, channel
// number, state byte, 1, beacon RSSI, BSSID, first beacon-miss count, rate
// byte}; a flush request (message 30, kind 2, the lower-MAC vdev) to the
// MAC's transmit thread; flow control started at the grant and stopped at
// the end.
TEST_F(Vdev, StationStopReportsFlushesAndStopsTheFlow) {
  Create(0, kVdevSta);
  EXPECT_EQ(TX_DM_SET_NONE, tx_dm_vdev_set(0));
  ASSERT_EQ(0u, StartResp(Cmd(build_vdev_start(0, StartOn(2437)))).status);
  EXPECT_EQ(0u, tx_dm_vdev_set(0));  // the flow started: the first bin set
  RunOn(WLAN_THREAD_RT, [] { ASSERT_NE(nullptr, wlan_alloc_new_peer(vdev(0), kBssid, WLAN_PEER_TYPE_BSS)); });
  EXPECT_TRUE(Cmd(build_vdev_up(0, 1, kBssid)).empty());
  ASSERT_TRUE(vdev(0)->state_flags & WLAN_VDEV_ST_UP);
  sim::diag_clear();
  EXPECT_EQ(0u, parse_vdev_stopped(One(Cmd(build_vdev_stop(0)), wmi_host::WMI_VDEV_STOPPED_EVENTID)));
  EXPECT_EQ(TX_DM_SET_NONE, tx_dm_vdev_set(0));  // the flow stopped: its bin set went back
  // One vdev flush, asked from "WLAN RT", served by the MAC's transmit thread.
  uint32_t vdev_flushes = 0;
  for (const auto& l : sim::diag_lines())
    if (l.text.find("zn_wal_vdev_flush_tids: vdev 0 requester 0 thread 2") != std::string::npos) ++vdev_flushes;
  EXPECT_EQ(1u, vdev_flushes);
  std::vector<std::vector<uint8_t>> diag;
  for (const auto& e : sim::diag_events())
    if (e.id == 2754) diag.push_back(e.payload);
  ASSERT_EQ(1u, diag.size());
  ASSERT_EQ(16u, diag[0].size());
  EXPECT_EQ(1, diag[0][0]);  // MAC 0
  EXPECT_EQ(0, diag[0][1]);
  EXPECT_EQ(6, diag[0][2]);  // 2437 MHz
  EXPECT_EQ(3, diag[0][3]);  // the host's up
  EXPECT_EQ(1, diag[0][4]);
  EXPECT_EQ(0, memcmp(kBssid, &diag[0][6], 6));
}
// Create and delete: the green-AP state and the SMPS instance of a
// station, access point or IBSS come and go with the vdev; the delete
// cancels the vdev's ranging; the last vdev other than NAN and NDI tells NAN
// (reason 8) unless the NAN-concurrency bit is set; a NAN vdev of an enabled
// NAN with the bit set is left to NAN.
namespace {
// The SMPS instances the module has handed out.
uint32_t SmpsInstances() {
  const wlan_smps_module* m = wlan_smps_get_module();
  return m ? m->inst_count : 0;
}
}  // namespace
TEST_F(Vdev, CreateAndDeleteReachPowerRangingAndNan) {
  const auto smps = SmpsInstances();
  Create(0, kVdevSta);
  Create(1, kVdevMonitor);
  // The station has its partial power-save record in its MAC's list.
  ASSERT_NE(nullptr, vdev(0)->pps);
  EXPECT_EQ(nullptr, vdev(1)->pps);
  const auto* pps_mac = static_cast<const wlan_pps_mac_rec*>(g_wlan_dev->pdev[0]->pps);
  ASSERT_NE(nullptr, pps_mac);
  EXPECT_EQ(vdev(0)->pps, pps_mac->head);
  EXPECT_EQ(smps + 1, SmpsInstances());
  const uint32_t rtt = interim_rtt_vdev_deletes, disables = interim_nan_vdev.disables;
  EXPECT_EQ(1u, parse_vdev_delete_resp(One(Cmd(build_vdev_delete(1)), wmi_host::WMI_VDEV_DELETE_RESP_EVENTID)));
  EXPECT_EQ(disables, interim_nan_vdev.disables);  // the station stays
  EXPECT_EQ(0u, parse_vdev_delete_resp(One(Cmd(build_vdev_delete(0)), wmi_host::WMI_VDEV_DELETE_RESP_EVENTID)));
  EXPECT_EQ(disables + 1, interim_nan_vdev.disables);
  EXPECT_EQ(8u, interim_nan_vdev.last_disable_reason);
  EXPECT_EQ(rtt + 2, interim_rtt_vdev_deletes);
  EXPECT_EQ(nullptr, pps_mac->head);
  EXPECT_EQ(smps, SmpsInstances());

  Create(2, kVdevNan);
  RunOn(WLAN_THREAD_RT, [] { g_wlan_dev->nan_concurrency |= 0x80; });
  interim_nan_vdev.enabled = 1;
  EXPECT_TRUE(Cmd(build_vdev_delete(2)).empty());
  EXPECT_FALSE(Free(2));
  EXPECT_EQ(disables + 2, interim_nan_vdev.disables);
  interim_nan_vdev.enabled = 0;
  const uint32_t hooks = interim_nan_vdev.delete_hooks;
  Cmd(build_vdev_delete(2));
  EXPECT_EQ(hooks + 1, interim_nan_vdev.delete_hooks);
  EXPECT_EQ(disables + 2, interim_nan_vdev.disables);  // the bit is set
}
}  // namespace
}  // namespace e2e

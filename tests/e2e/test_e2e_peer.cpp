// Peers as the host drives them over WMI: create, assoc and delete on
// access-point and station vdevs with the peer map and unmap on HTT, the
// reference counts and the delete response that waits for the lower MAC's
// confirmation (thread message 11 on the MAC's transmit thread), a
// station's BSS peer that lets it come up, the peer-info event, the peer
// parameters that reach rate control, and every refusal of a command the
// host got wrong (never fatal, nothing changed).
#include <cstring>
#include <functional>
#include <vector>

#include "e2e_wmi_fixture.h"
#include "htt/htt_host.h"
#include "hw/sim_hw.h"
#include "hw/sim_phy.h"
#include "core/sim_diagpkt.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "wal/core/interim.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/zn_wal_ast.h"
#include "wal/datapath/rx/zn_wal_rx.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/roam/roam_api.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_vdev.h"
#include "wlan/device/wlan_peer_api.h"
#include "wal/core/zn_wal_peer.h"
#include "wal/core/zn_wal_vdev.h"

namespace e2e {
namespace {
// A lower-MAC peer parameter as the getter reports it.
uint32_t wal_param(const wal_peer* w, uint32_t id) {
  uint32_t v = 0;
  wal_peer_get_param(w, id, &v);
  return v;
}

namespace hh = htt_host;
using host::wmi::WmiBringup;
using namespace wmi_host;

constexpr uint32_t kVdevs = 4;
constexpr uint32_t kHostPeers = 44;
constexpr uint8_t kApMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x10};
constexpr uint8_t kStaMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x11};
constexpr uint8_t kPeerMac[6] = {0x02, 0x55, 0x00, 0x00, 0x00, 0x01};
constexpr uint8_t kZeroMac[6] = {};
constexpr uint8_t kBcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

uint8_t* PeerMac(uint32_t i) {
  static uint8_t m[6];
  memcpy(m, kPeerMac, 6);
  m[5] = (uint8_t)i;
  return m;
}

class Peer : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    WmiBringup::prepare();
    if (hw_version) sim::hw::set_hw_version(hw_version);
    ASSERT_TRUE(Boot());
    wmi = std::make_unique<WmiBringup>(Client());
    host::wmi::BringupOptions opt;
    opt.services = {{0x300, 4, 0x8}};  // HTT: the peer map and unmap
    opt.init.cfg.set(kCfgVdevs, kVdevs - 1);
    opt.init.cfg.set(kCfgPeers, kHostPeers);
    ASSERT_EQ("", wmi->boot(opt));
    (void)wmi->take_events();
    htt_ep = wmi->endpoint_of(0x300);
    ASSERT_NE(0xff, htt_ep);
    (void)Htt();
  }

  // Sends a command and returns the peer and vdev events it produced.
  std::vector<Event> Cmd(const std::vector<uint8_t>& cmd) {
    EXPECT_TRUE(wmi->send(cmd));
    wmi->pump();
    std::vector<Event> all = wmi->take_events();
    if (IsStart(cmd)) WaitStartResp(all);
    std::vector<Event> out;
    for (auto& e : all)
      if (e.id >= wmi_host::WMI_VDEV_START_RESP_EVENTID && e.id <= wmi_host::WMI_PEER_DELETE_RESP_EVENTID)
        out.push_back(std::move(e));
    return out;
  }
  // The HTT peer maps and unmaps sent so far.
  std::vector<hh::PeerMap> Htt() {
    std::vector<hh::PeerMap> out;
    wmi->pump();
    while (auto m = wmi->htc().take(htt_ep))
      if (auto p = hh::parse_peer_map(m->payload)) out.push_back(*p);
    return out;
  }
  static wlan_peer* Find(uint32_t v, const uint8_t* mac) { return wlan_vdev_find_peer(vdev(v), mac); }
  static uint32_t UsedRows() {
    uint32_t n = 0;
    for (uint32_t i = 0; i < wlan_peer_table_rows(g_wlan_dev); ++i)
      n += memcmp(wlan_peer_table_row(g_wlan_dev, i)->mac_addr, kZeroMac, 6) != 0;
    return n;
  }

  void Vdev(uint32_t id, uint32_t host_type, const uint8_t* mac, bool up) {
    EXPECT_TRUE(Cmd(build_vdev_create(id, host_type, 0, mac)).empty());
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = 2412;
    auto ev = Cmd(build_vdev_start(id, s));
    ASSERT_EQ(1u, ev.size());
    ASSERT_FALSE(parse_vdev_start_resp(ev[0])->refused());
    if (up) {
      EXPECT_TRUE(Cmd(build_vdev_up(id, 0, mac)).empty());
    }
    (void)Htt();  // the self peers' maps
  }
  static PeerAssoc Assoc(uint32_t vdev_id, const uint8_t* mac) {
    PeerAssoc a;
    a.vdev = vdev_id;
    memcpy(a.mac, mac, 6);
    a.aid = 5;
    a.flags = 0x1 | 0x1000;  // authorised, HT
    a.nss = 2;
    a.ht_rates = {0, 1, 2, 3, 8, 9};
    return a;
  }

  uint8_t htt_ep = 0xff;
  uint32_t hw_version = 0;  // the fixture's default unless a test sets one
};

// An access point's station: created (its id mapped to the host), associated
// (0x6006 status 0, counted, rate control updated on the MAC's thread) and
// deleted (unmapped, 0x6007 once the lower MAC confirmed, the row free).
TEST_F(Peer, AccessPointStationCreateAssocDelete) {
  Vdev(0, kVdevAp, kApMac, true);
  const uint32_t rows = UsedRows();
  EXPECT_TRUE(Cmd(build_peer_create(0, kStaMac, kPeerSelf)).empty());
  const auto maps = Htt();
  ASSERT_EQ(1u, maps.size());
  EXPECT_TRUE(maps[0].map);
  EXPECT_EQ(0, maps[0].vdev_id);
  EXPECT_EQ(0, memcmp(kStaMac, maps[0].mac, 6));
  wlan_peer* p = Find(0, kStaMac);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(1, p->ref_count);
  EXPECT_EQ(rows + 1, UsedRows());
  EXPECT_EQ(maps[0].peer_id, p->wal->peer_id);
  const rate_node* node = static_cast<const rate_node*>(p->rc_node);
  ASSERT_NE(nullptr, node);
  const uint32_t updates = node->updates;

  auto ev = Cmd(build_peer_assoc(Assoc(0, kStaMac)));
  ASSERT_EQ(1u, ev.size());
  auto conf = parse_peer_assoc_conf(ev[0]);
  ASSERT_TRUE(conf);
  EXPECT_EQ(0u, conf->vdev_id);
  EXPECT_EQ(0, memcmp(kStaMac, conf->mac, 6));
  EXPECT_EQ(0u, conf->status);
  EXPECT_EQ(WLAN_PEER_STATE_ASSOCIATED, p->state & WLAN_PEER_STATE_ASSOC_MASK);
  EXPECT_EQ(3u, (p->state >> WLAN_PEER_STATE_SS_B_SHIFT) & 3);  // two streams
  EXPECT_EQ(5, p->assoc_id);
  EXPECT_EQ(1, vdev(0)->assoc_sta_count);
  EXPECT_EQ(2u, wal_param(p->wal, WAL_PEER_PARAM_AUTH));
  EXPECT_EQ(3839, p->wal->max_frame_len);  // HT without the long A-MSDU bit
  EXPECT_EQ(updates + 1, node->updates);
  EXPECT_EQ(0u, node->last_reason);
  EXPECT_GE(p->wal->rc_sched_active.count, 1) << "the association builds the peer's rate schedule";
  EXPECT_TRUE(p->wal->rate_word & 0x8);

  ev = Cmd(build_peer_delete(0, kStaMac));
  ASSERT_EQ(1u, ev.size());
  auto del = parse_peer_delete_resp(ev[0]);
  ASSERT_TRUE(del);
  EXPECT_EQ(0u, del->vdev_id);
  EXPECT_EQ(0, memcmp(kStaMac, del->mac, 6));
  const auto unmaps = Htt();
  ASSERT_EQ(1u, unmaps.size());
  EXPECT_FALSE(unmaps[0].map);
  EXPECT_EQ(maps[0].peer_id, unmaps[0].peer_id);
  EXPECT_EQ(nullptr, Find(0, kStaMac));
  EXPECT_EQ(rows, UsedRows());
  EXPECT_EQ(0, vdev(0)->assoc_sta_count);
  ExpectClean();
}

// A station comes up only with its BSS peer: the access point's address
// created with type 0 becomes type 1 and the vdev's BSS peer; the vdev's own
// address stays type 0. Deleting the peers lets the vdev go.
TEST_F(Peer, StationBssPeerLetsTheStationComeUp) {
  Vdev(1, kVdevSta, kStaMac, false);
  EXPECT_TRUE(Cmd(build_vdev_up(1, 1, kApMac)).empty());
  EXPECT_FALSE(vdev(1)->state_flags & WLAN_VDEV_ST_UP);
  EXPECT_TRUE(Cmd(build_peer_create(1, kApMac, kPeerSelf)).empty());
  wlan_peer* bss = Find(1, kApMac);
  ASSERT_NE(nullptr, bss);
  EXPECT_EQ(WLAN_PEER_TYPE_BSS, bss->type);
  EXPECT_EQ(bss, vdev(1)->bss_peer);
  EXPECT_TRUE(Cmd(build_vdev_up(1, 1, kApMac)).empty());
  EXPECT_TRUE(vdev(1)->state_flags & WLAN_VDEV_ST_UP);
  // The station's own address: a self peer (type 0x81) exists already; on a
  // station it is found, and a host create of it references it.
  ASSERT_EQ(1u, Htt().size());

  EXPECT_TRUE(Cmd(build_vdev_down(1)).empty());
  EXPECT_TRUE(Cmd(build_vdev_delete(1)).empty());  // refused: the BSS peer is the host's
  EXPECT_FALSE(wlan_vdev_is_free(vdev(1)));
  auto ev = Cmd(build_vdev_stop(1));
  ASSERT_EQ(1u, ev.size());
  ev = Cmd(build_peer_delete(1, kApMac));
  ASSERT_EQ(1u, ev.size());
  EXPECT_TRUE(parse_peer_delete_resp(ev[0]));
  EXPECT_EQ(nullptr, vdev(1)->bss_peer);
  ev = Cmd(build_vdev_delete(1));
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ(1u, parse_vdev_delete_resp(ev[0]));
  EXPECT_EQ(0u, UsedRows());
  ExpectClean();
}

// Each station peer of an access point or group owner is announced on the
// diag with its MAC, channel, vdev, kind (33 for a group owner), created or
// deleted and the vdev's live-peer count; the count excludes the BSS peer
// and rows in teardown.
TEST_F(Peer, PeerDiagEventsCarryTheVdevAndItsLivePeerCount) {
  static constexpr uint8_t go_mac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x12};
  EXPECT_TRUE(Cmd(build_vdev_create(2, kVdevAp, 3, go_mac)).empty());
  VdevStart s;
  s.chan.mhz = s.chan.band_center1 = 2437;
  ASSERT_EQ(0u, parse_vdev_start_resp(Cmd(build_vdev_start(2, s)).at(0))->status);
  EXPECT_TRUE(Cmd(build_vdev_create(1, kVdevAp, 0, kApMac)).empty());  // no channel yet
  (void)Htt();
  auto peer_events = [] {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& e : sim::diag_events())
      if (e.id == 2757) out.push_back(e.payload);
    return out;
  };
  // The vdevs' own (self, type 0) peers count; one MAC, one each.
  ASSERT_EQ(1u, g_wlan_dev->mac_count);
  EXPECT_EQ(1u, wlan_vdev_get_peer_count(vdev(2)));
  const size_t before = peer_events().size();
  for (uint32_t i = 1; i <= 3; ++i) EXPECT_TRUE(Cmd(build_peer_create(2, PeerMac(i), kPeerSelf)).empty());
  EXPECT_TRUE(Cmd(build_peer_create(1, PeerMac(9), kPeerSelf)).empty());
  EXPECT_EQ(4u, wlan_vdev_get_peer_count(vdev(2)));
  EXPECT_EQ(2u, wlan_vdev_get_peer_count(vdev(1)));
  auto ev = peer_events();
  ASSERT_EQ(before + 4, ev.size());
  for (uint32_t i = 0; i < 4; ++i) {
    const auto& b = ev[before + i];
    ASSERT_EQ(12u, b.size());
    const bool go = i < 3;
    EXPECT_EQ(vdev(go ? 2 : 1)->mac_id + 1, b[0]) << i;
    EXPECT_EQ(go ? 6 : 0, b[1]) << i;  // 2437 MHz; vdev 1 has no channel
    EXPECT_EQ(go ? 2 : 1, b[2]) << i;
    EXPECT_EQ(go ? 33 : 1, b[3]) << i;
    EXPECT_EQ(0, b[4]) << i;
    EXPECT_EQ(go ? i + 2 : 2, b[5]) << i;
    EXPECT_EQ(0, memcmp(PeerMac(go ? i + 1 : 9), &b[6], 6)) << i;
  }
  ASSERT_EQ(1u, Cmd(build_peer_delete(2, PeerMac(2))).size());
  EXPECT_EQ(3u, wlan_vdev_get_peer_count(vdev(2)));
  ev = peer_events();
  ASSERT_EQ(before + 5, ev.size());
  const auto& d = ev.back();
  EXPECT_EQ(2, d[2]);
  EXPECT_EQ(1, d[4]) << "deleted";
  // The live count once the row is in teardown (3), less one.
  EXPECT_EQ(2, d[5]);
  EXPECT_EQ(0, memcmp(PeerMac(2), &d[6], 6));
  // A second reference is no new peer: no event, the same count.
  EXPECT_TRUE(Cmd(build_peer_create(2, PeerMac(3), kPeerSelf)).empty());
  EXPECT_EQ(before + 5, peer_events().size());
  EXPECT_EQ(3u, wlan_vdev_get_peer_count(vdev(2)));
}

// References: a second create of (vdev, address) takes the same row; the
// host's delete drops one reference and is answered at once; the last drop
// waits for the lower MAC. While the confirmation is held back, the row is
// in teardown, a create of its address yields nothing and the host has no
// answer; the confirmation on the MAC's thread answers and frees the row.
TEST_F(Peer, DeleteResponseFollowsReferencesAndTheConfirmation) {
  Vdev(0, kVdevAp, kApMac, true);
  EXPECT_TRUE(Cmd(build_peer_create(0, kStaMac, kPeerSelf)).empty());
  EXPECT_TRUE(Cmd(build_peer_create(0, kStaMac, kPeerSelf)).empty());
  wlan_peer* p = Find(0, kStaMac);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(2, p->ref_count);
  EXPECT_EQ(1u, Htt().size());  // one lower-MAC peer, one map

  auto ev = Cmd(build_peer_delete(0, kStaMac));
  ASSERT_EQ(1u, ev.size());
  EXPECT_TRUE(parse_peer_delete_resp(ev[0]));
  EXPECT_EQ(1, p->ref_count);
  EXPECT_EQ(0, p->delete_flags);
  EXPECT_TRUE(Htt().empty());

  // Hold the lower MAC's confirmation back.
  static wal_peer* held;
  static uint32_t held_thread;
  held = nullptr;
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(WAL_PEER_THREAD_MSG_DELETE_CONF, nullptr);
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(WAL_PEER_THREAD_MSG_DELETE_CONF,
                                                    [](void*, uint32_t, uint64_t, void* w, void*) {
                                                      held = static_cast<wal_peer*>(w);
                                                      held_thread = (uint32_t)cmnos_thread_self_id();
                                                    });
  EXPECT_TRUE(Cmd(build_peer_delete(0, kStaMac)).empty());
  ASSERT_NE(nullptr, held);
  EXPECT_EQ(held_thread, wal_peer_pdev_thread(held));
  EXPECT_NE((uint32_t)WLAN_THREAD_RT, held_thread);
  EXPECT_EQ(WLAN_PEER_DEL_HOST_PENDING | WLAN_PEER_DEL_DELETED, p->delete_flags);
  EXPECT_EQ(1u, Htt().size());  // unmapped at the free
  const uint32_t rows = UsedRows();
  EXPECT_TRUE(Cmd(build_peer_create(0, kStaMac, kPeerSelf)).empty());
  EXPECT_EQ(rows, UsedRows());
  EXPECT_EQ(0, p->ref_count);
  EXPECT_TRUE(Htt().empty());

  wlan_thread_msg_handler_register_dval_dptr1_dptr2(WAL_PEER_THREAD_MSG_DELETE_CONF, nullptr);
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(WAL_PEER_THREAD_MSG_DELETE_CONF, wlan_peer_delete_conf_msg_hdlr);
  RunOn(held_thread, [] { wlan_peer_delete_conf_msg_hdlr(nullptr, WAL_PEER_THREAD_MSG_DELETE_CONF, 0, held, nullptr); });
  wmi->pump();
  std::vector<Event> after;
  for (auto& e : wmi->take_events())
    if (e.id == wmi_host::WMI_PEER_DELETE_RESP_EVENTID) after.push_back(e);
  ASSERT_EQ(1u, after.size());
  EXPECT_TRUE(parse_peer_delete_resp(after[0]));
  EXPECT_EQ(nullptr, Find(0, kStaMac));
  EXPECT_EQ(rows - 1, UsedRows());
  ExpectClean();
}

// With every pooled event buffer taken, delete responses find none: they are
// owed, not dropped. The reference drop's answer (given on "WLAN RT") and the
// last drop's (given by the lower MAC's confirmation on the MAC's thread)
// both reach the host, in order, once buffers come back.
TEST_F(Peer, DeleteResponsesWithoutAnEventBufferGoOutOnceOneFrees) {
  Vdev(0, kVdevAp, kApMac, true);
  EXPECT_TRUE(Cmd(build_peer_create(0, kStaMac, kPeerSelf)).empty());
  EXPECT_TRUE(Cmd(build_peer_create(0, kStaMac, kPeerSelf)).empty());
  (void)Htt();
  static std::vector<wmi_event_buf*> held;
  held.clear();
  RunOn(WLAN_THREAD_RT, [] {
    for (uint32_t cls : {1u, 2u, 3u, 4u})
      while (wmi_event_buf* e = _WMI_AllocEvent(cls, cls == 1 ? 16 : 100)) held.push_back(e);
  });
  ASSERT_FALSE(held.empty());
  EXPECT_TRUE(Cmd(build_peer_delete(0, kStaMac)).empty());  // one reference left
  EXPECT_TRUE(Cmd(build_peer_delete(0, kStaMac)).empty());  // the last, confirmed on the MAC's thread
  EXPECT_EQ(nullptr, Find(0, kStaMac));
  EXPECT_TRUE(sim::diag_contains("no event buffer, kept until one frees"));

  // One buffer back: the first answer goes out; its completion frees the
  // buffer for the second.
  RunOn(WLAN_THREAD_RT, [] {
    _WMI_FreeEvent(held.back());
    held.pop_back();
  });
  wmi->pump();
  std::vector<PeerDeleteResp> got;
  for (auto& e : wmi->take_events())
    if (e.id == wmi_host::WMI_PEER_DELETE_RESP_EVENTID)
      if (auto r = parse_peer_delete_resp(e)) got.push_back(*r);
  ASSERT_EQ(2u, got.size());
  for (const auto& r : got) {
    EXPECT_EQ(0u, r.vdev_id);
    EXPECT_EQ(0, memcmp(r.mac, kStaMac, 6));
  }
  RunOn(WLAN_THREAD_RT, [] {
    for (wmi_event_buf* e : held) _WMI_FreeEvent(e);
    held.clear();
  });
  EXPECT_TRUE(Cmd(build_peer_create(0, kStaMac, kPeerSelf)).empty());  // the row is free again
  ExpectClean();
}

// Broadcast peer info on an access point with 40 stations: 32 records, 31
// stations in row order and the BSS peer last (its value sent as 0); a single
// address gives its one record; an unknown address no event.
TEST_F(Peer, PeerInfoReportsAtMost32RecordsWithTheBssPeerLast) {
  Vdev(0, kVdevAp, kApMac, false);
  EXPECT_TRUE(Cmd(build_peer_cmd(wmi_host::WMI_PEER_INTERNAL_CREATE_CMDID,
                                 {0, wlan_get_le32(kStaMac), wlan_get_le16(kStaMac + 4), kPeerBss}))
                  .empty());
  ASSERT_EQ(Find(0, kStaMac), vdev(0)->bss_peer);
  for (uint32_t i = 1; i <= 40; ++i) EXPECT_TRUE(Cmd(build_peer_create(0, PeerMac(i), kPeerSelf)).empty());
  ASSERT_NE(nullptr, Find(0, PeerMac(40)));
  Find(0, PeerMac(1))->info_value = 77;
  static_cast<wlan_peer*>(vdev(0)->bss_peer)->info_value = 99;

  auto ev = Cmd(build_peer_info_req(0, kBcast));
  ASSERT_EQ(1u, ev.size());
  auto info = parse_peer_info(ev[0]);
  ASSERT_TRUE(info) << ev[0].error;
  ASSERT_EQ(32u, info->recs.size());
  EXPECT_EQ(0, memcmp(kStaMac, info->recs[31].mac, 6));
  EXPECT_EQ(0u, info->recs[31].value);
  // Row order: the vdev's self peers (type 0 on an access point) and then
  // the stations as created; the value goes as the row holds it.
  uint32_t stations = 0, seventy_seven = 0;
  for (uint32_t i = 0; i < 31; ++i) {
    const bool sta = memcmp(info->recs[i].mac, kPeerMac, 5) == 0;
    if (sta) {
      EXPECT_EQ(stations + 1, info->recs[i].mac[5]);
    }
    stations += sta;
    seventy_seven += info->recs[i].value == 77;
  }
  EXPECT_EQ(31u - g_wlan_dev->mac_count, stations);
  EXPECT_EQ(1u, seventy_seven);
  for (const auto& r : info->recs) EXPECT_EQ(1000u, r.tx_rate);  // no rate yet, 2.4 GHz

  ev = Cmd(build_peer_info_req(0, PeerMac(7)));
  ASSERT_EQ(1u, ev.size());
  info = parse_peer_info(ev[0]);
  ASSERT_TRUE(info);
  ASSERT_EQ(1u, info->recs.size());
  EXPECT_EQ(0, memcmp(PeerMac(7), info->recs[0].mac, 6));
  EXPECT_TRUE(Cmd(build_peer_info_req(0, PeerMac(99))).empty());
  ExpectClean();
}

// Peer parameters: what reaches rate control (thread message 73) and the
// vdev's notification of code 6.
uint32_t g_notifs[16];
void count_notif(wlan_vdev*, wlan_vdev_event* ev, void*) {
  if (ev->code < 16) ++g_notifs[ev->code];
}
struct ParamCase {
  const char* name;
  uint32_t param, value;
  uint32_t posts;        // rate-control requests
  uint32_t change_notifs;
};
const ParamCase kParams[] = {
    {"MimoPsStaticPosts", 1, 1, 1, 1},
    {"MimoPsAlreadyStaticPostsNothing", 1, 1, 0, 1},  // run after the case above on the same peer
    {"BandwidthLevel2Posts", 4, 2, 1, 1},
    {"StreamCount1Posts", 5, 1, 1, 1},
    {"StreamCount32Refused", 5, 32, 0, 0},
    {"BandwidthLevel4Refused", 4, 4, 0, 0},
    {"Parameter29OnlyNotifies", 29, 7, 0, 1},
    {"Parameter30Ignored", 30, 1, 0, 0},
};
class PeerParams : public Peer, public ::testing::WithParamInterface<ParamCase> {};

TEST_P(PeerParams, ReachRateControlAndNotify) {
  const ParamCase& c = GetParam();
  Vdev(0, kVdevAp, kApMac, true);
  EXPECT_TRUE(Cmd(build_peer_create(0, kStaMac, kPeerSelf)).empty());
  EXPECT_EQ(1u, Cmd(build_peer_assoc(Assoc(0, kStaMac))).size());
  memset(g_notifs, 0, sizeof g_notifs);
  RunOn(WLAN_THREAD_RT, [] { ASSERT_EQ(0, wlan_vdev_register_notif_handler(vdev(0), count_notif, nullptr)); });
  if (strcmp(c.name, "MimoPsAlreadyStaticPostsNothing") == 0) {
    Cmd(build_peer_set_param(0, kStaMac, 1, 1));
    memset(g_notifs, 0, sizeof g_notifs);
  }
  wlan_peer* p = Find(0, kStaMac);
  const rate_node* node = static_cast<const rate_node*>(p->rc_node);
  const uint32_t updates = node->updates;
  const uint16_t state = p->state;
  EXPECT_TRUE(Cmd(build_peer_set_param(0, kStaMac, c.param, c.value)).empty());
  EXPECT_EQ(updates + c.posts, node->updates);  // each request handled on the MAC's thread
  EXPECT_EQ(c.change_notifs, g_notifs[WLAN_VDEV_EV_PEER_CHANGE]);
  if (!c.change_notifs) {
    EXPECT_EQ(state, p->state);
  }
  ExpectClean();
}
INSTANTIATE_TEST_SUITE_P(Cases, PeerParams, ::testing::ValuesIn(kParams),
                         [](const ::testing::TestParamInfo<ParamCase>& i) { return std::string(i.param.name); });

// What a host assoc hands to the lower MAC, for each kind of peer: the
// lower-MAC peer's parameters and fields as the assoc sets them from the
// command's words. Flag bits: 0 authorised, 1 parameter 0, 2 and 4
// parameters 23 and 24, 10, 12 (HT) and 25 (VHT) aggregation, 13, 26 and 30
// the 40, 80 and 160 MHz widths, 27 parameter 70, 31 parameter 47.
constexpr uint32_t kFlagAuth = 1u << 0, kFlagHt = 1u << 12, kFlagVht = 1u << 25, kFlag10 = 1u << 10;
struct AssocCase {
  const char* name;
  uint32_t flags, ht_caps, vht_caps, max_ampdu, density, nss, phy_mode, rx_override;
  uint16_t vht_rate_set;
  // expected
  uint32_t ampdu_exp;       // largest e with 2^(13+e) - 1 <= the maximum A-MPDU length
  uint32_t max_frame_len;
  uint32_t density_code;    // parameter 1 (0 without aggregation)
  uint32_t aggr;            // parameter 27: bit 12 | bit 25 << 1 | bit 10 << 2
  uint32_t masks;           // state bits 8-9 << 4 | bits 6-7 << 2 | bits 4-5
  bool ht_only;             // lower-MAC flag word bit 21
  bool vht_single_fffc;     // capability flag bit 12
};
const AssocCase kAssocCases[] = {
    // No aggregation bit: the exponent, density and aggregation stay unset.
    {"Legacy", kFlagAuth, 0, 0, 65535, 16, 1, 0, 0, 0, 0, 2276, 0, 0, 0x15, false, false},
    {"HtShortestAmpdu", kFlagHt, 0, 0, 8191, 1, 2, 0, 0, 0, 0, 3839, 3, 1, 0x3f, true, false},
    {"HtLongAmsdu", kFlagHt | kFlagAuth, 0x800, 0, 16383, 2, 2, 0, 0, 0, 1, 4065, 4, 1, 0x3f, true, false},
    {"HtJustBelowAPowerOfTwo", kFlagHt, 0, 0, 65534, 8, 1, 0, 0, 0, 2, 3839, 6, 1, 0x15, true, false},
    {"HtDensityWithoutCode", kFlagHt, 0, 0, 65535, 3, 3, 0, 0, 0, 3, 3839, 0, 1, 0x3f, true, false},
    {"VhtLongest", kFlagHt | kFlagVht, 0, 0x1, 1048575, 4, 2, 0, 0, 0, 7, 7935, 5, 3, 0x3f, false, false},
    {"Flag10MiddleLength", kFlag10, 0, 0x2, 32767, 16, 1, 0, 0, 0, 2, 11454, 7, 4, 0x15, false, false},
    {"Phy10OneStreamFffc", kFlagVht, 0, 0x1, 65535, 0, 1, 10, 0, 0xfffc, 3, 7935, 0, 2, 0x15, false, true},
    {"Phy10TwoStreamsFffc", kFlagVht, 0, 0x1, 65535, 0, 2, 10, 0, 0xfffc, 3, 7935, 0, 2, 0x3f, false, false},
    // Phy modes 14 and 15 take bits 4-5 from a valid receive-stream override.
    {"Phy14RxOverrideOneStream", kFlagVht, 0, 0x1, 65535, 0, 2, 14, 0x80000000, 0, 3, 7935, 0, 2, 0x3d, false, false},
    {"Phy15RxOverrideTwoStreams", kFlagVht, 0, 0x1, 65535, 0, 1, 15, 0x80000001, 0, 3, 7935, 0, 2, 0x17, false, false},
    {"Phy14OverrideNotValid", kFlagVht, 0, 0x1, 65535, 0, 2, 14, 0x00000000, 0, 3, 7935, 0, 2, 0x3f, false, false},
    {"Phy10OverrideIgnored", kFlagVht, 0, 0x1, 65535, 0, 2, 10, 0x80000000, 0, 3, 7935, 0, 2, 0x3f, false, false},
    {"NoStreams", kFlagAuth, 0, 0, 65535, 0, 0, 0, 0, 0, 0, 2276, 0, 0, 0x00, false, false},
};
void PrintTo(const AssocCase& c, std::ostream* os) { *os << c.name; }
class PeerAssocToLowerMac : public Peer, public ::testing::WithParamInterface<AssocCase> {};

TEST_P(PeerAssocToLowerMac, SetsTheLowerMacPeer) {
  const AssocCase& c = GetParam();
  Vdev(0, kVdevAp, kApMac, true);
  EXPECT_TRUE(Cmd(build_peer_create(0, kStaMac, kPeerSelf)).empty());
  PeerAssoc a = Assoc(0, kStaMac);
  a.aid = 0x123;
  a.flags = c.flags;
  a.ht_caps = c.ht_caps;
  a.vht_caps = c.vht_caps;
  a.max_ampdu = c.max_ampdu;
  a.mpdu_density = c.density;
  a.nss = c.nss;
  a.phy_mode = c.phy_mode;
  a.rx_override = c.rx_override;
  a.vht_rate_set = c.vht_rate_set;
  auto ev = Cmd(build_peer_assoc(a));
  ASSERT_EQ(1u, ev.size());
  ASSERT_EQ(0u, parse_peer_assoc_conf(ev[0])->status);
  wlan_peer* p = Find(0, kStaMac);
  ASSERT_NE(nullptr, p);
  const wal_peer* w = p->wal;
  EXPECT_EQ(c.ampdu_exp, w->ampdu_exp);
  EXPECT_EQ(c.max_frame_len, w->max_frame_len);
  EXPECT_EQ(c.density_code, wal_param(w, 1));
  EXPECT_EQ(c.aggr, wal_param(w, 27));
  EXPECT_EQ(0x123u, wal_param(w, 32));
  EXPECT_EQ(c.flags & kFlagAuth ? 2u : 1u, wal_param(w, 8));
  EXPECT_EQ(c.ht_only, (w->flag_word >> 21 & 1) != 0);
  EXPECT_EQ(c.vht_single_fffc, (w->cap_flags >> 12 & 1) != 0);
  const uint32_t masks = (p->state >> 8 & 3) << 4 | (p->state >> 6 & 3) << 2 | (p->state >> 4 & 3);
  EXPECT_EQ(c.masks, masks);
  EXPECT_EQ(3u, p->state & 0xfu) << "associated";
  // The peer record keeps the command's words as they came.
  EXPECT_EQ(0x123u, p->assoc_id);
  EXPECT_EQ(c.flags, p->flags);
  EXPECT_EQ((uint16_t)c.ht_caps, p->ht_caps);
  EXPECT_EQ(c.vht_caps, p->vht_caps);
  EXPECT_EQ(c.max_ampdu, p->max_ampdu_len);
  EXPECT_EQ(c.density, p->min_mpdu_spacing);
  EXPECT_EQ(c.nss, p->nss);
  ExpectClean();
}
INSTANTIATE_TEST_SUITE_P(Cases, PeerAssocToLowerMac, ::testing::ValuesIn(kAssocCases),
                         [](const ::testing::TestParamInfo<AssocCase>& i) { return std::string(i.param.name); });

// The lower-MAC peer's beamforming flags from the VHT capabilities (bit
// 11 SU beamformer, 12 SU beamformee, 19 MU beamformer, 20 MU beamformee):
// bit 0 SU beamformee, 1 SU beamformer, 2 MU beamformer, 3 MU beamformee;
// any of them sets bit 28 of the peer's flag word (a vdev without
// beamforming capabilities keeps them all).
TEST_F(Peer, AssocBeamformingFlagsFromTheVhtCapabilities) {
  Vdev(0, kVdevAp, kApMac, true);
  const struct {
    uint32_t vht;
    uint8_t flags;
  } cases[] = {{0, 0}, {1u << 11, 0x2}, {1u << 12, 0x1}, {1u << 19, 0x4}, {1u << 20, 0x8},
               {1u << 11 | 1u << 20, 0xa}, {1u << 12 | 1u << 19, 0x5}};
  uint8_t last = 0x30;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.vht);
    const uint8_t mac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, ++last};
    EXPECT_TRUE(Cmd(build_peer_create(0, mac, kPeerSelf)).empty());
    PeerAssoc a = Assoc(0, mac);
    a.flags = kFlagVht;
    a.vht_caps = c.vht;
    a.nss = 2;
    auto ev = Cmd(build_peer_assoc(a));
    ASSERT_EQ(1u, ev.size());
    ASSERT_EQ(0u, parse_peer_assoc_conf(ev[0])->status);
    wlan_peer* p = Find(0, mac);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(c.flags, p->wal->bf_flags);
    EXPECT_EQ(c.flags != 0, (p->wal->flag_word >> 28 & 1) != 0);
  }
  ExpectClean();
}

// Each single flag bit of the assoc reaches its lower-MAC parameter alone.
struct FlagCase {
  uint32_t bit, param;
};
TEST_F(Peer, AssocFlagBitsReachTheirLowerMacParameters) {
  Vdev(0, kVdevAp, kApMac, true);
  const FlagCase kFlags[] = {{1, 0}, {2, 23}, {4, 24}, {13, 40}, {26, 41}, {30, 42}, {27, 70}, {31, 47}};
  uint8_t mac[6];
  memcpy(mac, kStaMac, 6);
  for (const FlagCase& f : kFlags) {
    mac[5] = (uint8_t)(0x20 + f.bit);
    EXPECT_TRUE(Cmd(build_peer_create(0, mac, kPeerSelf)).empty());
    PeerAssoc a = Assoc(0, mac);
    a.flags = kFlagHt | 1u << f.bit;
    ASSERT_EQ(1u, Cmd(build_peer_assoc(a)).size());
    wlan_peer* p = Find(0, mac);
    ASSERT_NE(nullptr, p);
    for (const FlagCase& g : kFlags)
      EXPECT_EQ(g.bit == f.bit, wal_param(p->wal, g.param) != 0)
          << "flag bit " << f.bit << ", parameter " << g.param;
  }
  ExpectClean();
}

// Host peer parameters read back from the lower-MAC peer after an assoc:
// the host id and value, the lower-MAC parameter and what it holds then.
struct PeerLowerCase {
  const char* name;
  uint32_t param, value;
  std::vector<std::pair<uint32_t, uint32_t>> lower;   // lower-MAC parameter, value (flags as 0/1)
};
void PrintTo(const PeerLowerCase& c, std::ostream* os) { *os << c.name; }
const PeerLowerCase kPeerLower[] = {
    {"MimoPsStatic", 1, 1, {{12, 0}}},
    {"MimoPsDynamic", 1, 2, {{12, 1}}},
    {"MimoPsOther", 1, 3, {{12, 0}}},
    {"PowerSaveOnAuthorises2", 3, 1, {{8, 2}}},
    {"BandwidthLevel1", 4, 1, {{40, 1}, {41, 0}, {42, 0}}},
    {"BandwidthLevel2", 4, 2, {{40, 1}, {41, 1}, {42, 0}}},
    {"BandwidthLevel3", 4, 3, {{40, 1}, {41, 1}, {42, 1}}},
    {"BandwidthLevel0", 4, 0, {{40, 0}, {41, 0}, {42, 0}}},
    {"Parameter14IsLowerMac10", 14, 0x37, {{10, 0x37}}},
};
class PeerParamToLowerMac : public Peer, public ::testing::WithParamInterface<PeerLowerCase> {};
TEST_P(PeerParamToLowerMac, ReachesTheLowerMacPeer) {
  const PeerLowerCase& c = GetParam();
  Vdev(0, kVdevAp, kApMac, true);
  EXPECT_TRUE(Cmd(build_peer_create(0, kStaMac, kPeerSelf)).empty());
  PeerAssoc a = Assoc(0, kStaMac);
  a.flags = kFlagHt | 1u << 13 | 1u << 26 | 1u << 30;  // every width first, so that a level clears
  ASSERT_EQ(1u, Cmd(build_peer_assoc(a)).size());
  EXPECT_TRUE(Cmd(build_peer_set_param(0, kStaMac, c.param, c.value)).empty());
  const wal_peer* w = Find(0, kStaMac)->wal;
  for (auto [id, want] : c.lower) {
    const uint32_t got = wal_param(w, id);
    EXPECT_EQ(want, want <= 1 && id != 10 && id != 8 ? (uint32_t)(got != 0) : got) << "lower-MAC parameter " << id;
  }
  ExpectClean();
}
INSTANTIATE_TEST_SUITE_P(Cases, PeerParamToLowerMac, ::testing::ValuesIn(kPeerLower),
                         [](const ::testing::TestParamInfo<PeerLowerCase>& i) { return std::string(i.param.name); });

// The width level (parameter 4) and the mode value (13) wait for the
// association (state 3): before it they leave the lower-MAC peer and the
// peer's flags alone, while an ungated parameter (14) takes effect at once.
TEST_F(Peer, WidthAndModeParametersWaitForTheAssociation) {
  Vdev(0, kVdevAp, kApMac, true);
  EXPECT_TRUE(Cmd(build_peer_create(0, kStaMac, kPeerSelf)).empty());
  wlan_peer* p = Find(0, kStaMac);
  ASSERT_NE(nullptr, p);
  ASSERT_NE(3u, p->state & 0xfu);
  const uint32_t flags = p->flags;
  EXPECT_TRUE(Cmd(build_peer_set_param(0, kStaMac, 4, 3)).empty());
  EXPECT_TRUE(Cmd(build_peer_set_param(0, kStaMac, 13, 0)).empty());
  EXPECT_EQ(flags, p->flags);
  for (uint32_t id : {40u, 41u, 42u}) EXPECT_EQ(0u, wal_param(p->wal, id)) << "lower-MAC parameter " << id;
  EXPECT_TRUE(Cmd(build_peer_set_param(0, kStaMac, 14, 0x21)).empty());
  EXPECT_EQ(0x21u, wal_param(p->wal, 10));
  // Associated: the same level reaches the lower MAC.
  ASSERT_EQ(1u, Cmd(build_peer_assoc(Assoc(0, kStaMac))).size());
  EXPECT_TRUE(Cmd(build_peer_set_param(0, kStaMac, 4, 3)).empty());
  for (uint32_t id : {40u, 41u, 42u}) EXPECT_NE(0u, wal_param(p->wal, id)) << "lower-MAC parameter " << id;
  ExpectClean();
}

// A parameter for an internal peer (type 0x80) does nothing and notifies nobody.
TEST_F(Peer, ParameterOfAnInternalPeerIsIgnored) {
  Vdev(0, kVdevAp, kApMac, true);
  EXPECT_TRUE(Cmd(build_peer_cmd(wmi_host::WMI_PEER_INTERNAL_CREATE_CMDID,
                                 {0, wlan_get_le32(kStaMac), wlan_get_le16(kStaMac + 4), 0x80}))
                  .empty());
  wlan_peer* p = Find(0, kStaMac);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(1, p->kind);
  memset(g_notifs, 0, sizeof g_notifs);
  RunOn(WLAN_THREAD_RT, [] { ASSERT_EQ(0, wlan_vdev_register_notif_handler(vdev(0), count_notif, nullptr)); });
  const uint32_t flags = p->flags, mimo = wal_param(p->wal, WAL_PEER_PARAM_MIMO_PS);
  EXPECT_TRUE(Cmd(build_peer_set_param(0, kStaMac, 3, 1)).empty());
  EXPECT_TRUE(Cmd(build_peer_set_param(0, kStaMac, 1, 2)).empty());
  EXPECT_EQ(flags, p->flags);
  EXPECT_EQ(mimo, wal_param(p->wal, WAL_PEER_PARAM_MIMO_PS));
  EXPECT_EQ(0u, g_notifs[WLAN_VDEV_EV_PEER_CHANGE]);
  ExpectClean();
}

// The assoc's second rate-control limit word: under mode word 2 or 3 a set
// word becomes 10 x the pdev's block-ack retry threshold - 20 for an
// address beginning 86:c5:a6, else the low half of the first word; other
// mode words and a zero word are left alone.
struct LimitCase {
  const char* name;
  uint32_t mode_word, limit1;
  bool oui;
  uint32_t expect;
};
const LimitCase kLimitCases[] = {
    {"Mode2Oui", 2, 30, true, 10 * 7 - 20},
    {"Mode3Oui", 3, 30, true, 10 * 7 - 20},
    {"Mode2Other", 2, 30, false, 0x0010},
    {"Mode3Other", 3, 30, false, 0x0010},
    {"Mode1Untouched", 1, 30, true, 30},
    {"ZeroWordUntouched", 2, 0, true, 0},
};
class PeerAssocLimit : public Peer, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(PeerAssocLimit, SecondLimitWordFollowsTheAssocRule) {
  const LimitCase& c = GetParam();
  Vdev(0, kVdevAp, kApMac, true);
  uint8_t mac[6] = {0x86, 0xc5, 0xa6, 0x00, 0x00, 0x42};
  if (!c.oui) mac[2] = 0xa7;
  EXPECT_TRUE(Cmd(build_peer_create(0, mac, kPeerSelf)).empty());
  wal_rc_vdev_mode* m = &vdev(0)->wal->rc;
  ASSERT_NE(nullptr, m);
  m->mode_word = c.mode_word;
  m->limit[0] = 0x12340010;
  m->limit[1] = c.limit1;
  vdev(0)->wal->pdev->rc.ba_sw_retries = 7;
  const auto ev = Cmd(build_peer_assoc(Assoc(0, mac)));
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ(c.expect, m->limit[1]);
  EXPECT_EQ(0x12340010u, m->limit[0]);
  ExpectClean();
}
INSTANTIATE_TEST_SUITE_P(Cases, PeerAssocLimit, ::testing::ValuesIn(kLimitCases),
                         [](const ::testing::TestParamInfo<LimitCase>& i) { return std::string(i.param.name); });

// Vdev parameter 44 derives the limit words the assoc then rewrites: mode
// 0x21 under mode word 2 gives 2 R - 4 to both, and the assoc of an
// ordinary address copies the first word's low half into the second.
TEST_F(Peer, RateModeParameterFeedsTheAssocLimitRule) {
  Vdev(0, kVdevAp, kApMac, true);
  wal_rc_vdev_mode* m = &vdev(0)->wal->rc;
  ASSERT_NE(nullptr, m);
  m->mode_word = 2;
  vdev(0)->wal->pdev->rc.ba_sw_retries = 9;
  EXPECT_TRUE(Cmd(build_vdev_set_param(0, 44, 0x21)).empty());
  EXPECT_EQ(14u, m->limit[0]);
  EXPECT_EQ(14u, m->limit[1]);
  m->limit[0] = 0x00050006;
  EXPECT_TRUE(Cmd(build_peer_create(0, kStaMac, kPeerSelf)).empty());
  ASSERT_EQ(1u, Cmd(build_peer_assoc(Assoc(0, kStaMac))).size());
  EXPECT_EQ(6u, m->limit[1]);
  ExpectClean();
}

// Flag bit 31 of a station's assoc is kept in the vdev's record (for the
// vdev restart's calibration); an access point has no roam context.
TEST_F(Peer, AssocFlagBit31ReachesTheRoamContext) {
  Vdev(1, kVdevSta, kStaMac, false);
  ASSERT_NE(nullptr, vdev(1)->roam_ctx);
  EXPECT_TRUE(Cmd(build_peer_create(1, kApMac, kPeerSelf)).empty());
  PeerAssoc a = Assoc(1, kApMac);
  a.flags |= 1u << 31;
  ASSERT_EQ(1u, Cmd(build_peer_assoc(a)).size());
  EXPECT_EQ(1u, vdev(1)->roam_peer_flag31);
  a.flags &= ~(1u << 31);
  ASSERT_EQ(1u, Cmd(build_peer_assoc(a)).size());
  EXPECT_EQ(0u, vdev(1)->roam_peer_flag31);
  Vdev(0, kVdevAp, kApMac, true);
  EXPECT_EQ(nullptr, vdev(0)->roam_ctx);
  ExpectClean();
}

// With the lower MAC's tracing feature (0x400 of the vdev's feature word),
// a bandwidth level (parameter 4) and a stream count (request 3 from
// parameter 5) leave a trace record; without it, none.
TEST_F(Peer, TracingFeatureRecordsBandwidthAndStreamChanges) {
  Vdev(0, kVdevAp, kApMac, true);
  EXPECT_TRUE(Cmd(build_peer_create(0, kStaMac, kPeerSelf)).empty());
  ASSERT_EQ(1u, Cmd(build_peer_assoc(Assoc(0, kStaMac))).size());
  wlan_peer* p = Find(0, kStaMac);
  ASSERT_NE(nullptr, p);
  ASSERT_NE(nullptr, p->rc_node);
  const std::string row = "peer row " + std::to_string(p->row_index) + " of vdev 0 ";
  EXPECT_TRUE(Cmd(build_peer_set_param(0, kStaMac, 4, 2)).empty());
  EXPECT_TRUE(Cmd(build_peer_set_param(0, kStaMac, 5, 1)).empty());
  EXPECT_FALSE(sim::diag_contains("rate trace:"));
  wal_vdev_cfg* cfg = wal_vdev_cfg_of(vdev(0)->wal);
  ASSERT_NE(nullptr, cfg);
  cfg->features |= 0x400;
  EXPECT_TRUE(Cmd(build_peer_set_param(0, kStaMac, 4, 3)).empty());
  EXPECT_TRUE(sim::diag_contains("rate trace: " + row + "bandwidth level 3"));
  EXPECT_TRUE(Cmd(build_peer_set_param(0, kStaMac, 5, 2)).empty());
  EXPECT_TRUE(sim::diag_contains("rate trace: " + row + "streams 2"));
  ExpectClean();
}

// Everything the host may get wrong: refused with a log, never fatal; the
// peer table, the vdevs and the lower MAC's peers stay as they were, and no
// event or only the one named answers.
struct RefusalCase {
  const char* name;
  std::function<void(Peer*)> setup;
  std::function<std::vector<uint8_t>()> cmd;
  uint32_t answer;  // 0 none, else the one event id
};
uint32_t w0(const uint8_t* m) { return wlan_get_le32(m); }
uint32_t w1(const uint8_t* m) { return wlan_get_le16(m + 4); }
const RefusalCase kRefusals[] = {
    {"CreateAtTheVdevCount", nullptr, [] { return build_peer_create(kVdevs, kStaMac, 0); }, 0},
    {"CreateOnAFreeSlot", nullptr, [] { return build_peer_create(2, kStaMac, 0); }, 0},
    {"CreateHugeVdevId", nullptr, [] { return build_peer_create(0xffffffff, kStaMac, 0); }, 0},
    {"CreateUndefinedType3", nullptr, [] { return build_peer_create(0, kStaMac, 3); }, 0},
    // The neighbours of the internal and hidden types (0x80, 0x81), and the largest byte.
    {"CreateUndefinedType0x7f", nullptr, [] { return build_peer_create(0, kStaMac, 0x7f); }, 0},
    {"CreateUndefinedType0x82", nullptr, [] { return build_peer_create(0, kStaMac, 0x82); }, 0},
    {"CreateUndefinedType0xff", nullptr, [] { return build_peer_create(0, kStaMac, 0xff); }, 0},
    {"CreateType0x100", nullptr, [] { return build_peer_create(0, kStaMac, 0x100); }, 0},
    {"CreateAllZeroAddress", nullptr, [] { return build_peer_create(0, kZeroMac, 0); }, 0},
    {"InternalCreateOnAFreeSlot", nullptr,
     [] {
       return build_peer_cmd(wmi_host::WMI_PEER_INTERNAL_CREATE_CMDID, {3, w0(kStaMac), w1(kStaMac), 2});
     },
     0},
    {"CreateBeyondTheConfiguredPeerCount",
     [](Peer* t) {
       for (uint32_t i = 0, used = 0; used != t->UsedRows(); ++i) {
         used = t->UsedRows();
         ASSERT_TRUE(t->Cmd(build_peer_create(0, PeerMac(i), 0)).empty());
       }
       ASSERT_EQ(kHostPeers + g_wlan_dev->mac_count, t->UsedRows());  // and the access point's self peers
     },
     [] { return build_peer_create(0, PeerMac(250), 0); }, 0},
    {"DeleteVdevId16", nullptr, [] { return build_peer_delete(16, kStaMac); }, 0},
    {"DeleteOnAFreeSlot", nullptr, [] { return build_peer_delete(2, kStaMac); }, 0},
    {"FlushOnAFreeSlot", nullptr,
     [] {
       return build_peer_cmd(wmi_host::WMI_PEER_FLUSH_TIDS_CMDID, {2, w0(kStaMac), w1(kStaMac), 0xff});
     },
     0},
    {"ParamAtTheVdevCount", nullptr, [] { return build_peer_set_param(kVdevs, kStaMac, 3, 1); }, 0},
    {"ParamStreamCount32", nullptr, [] { return build_peer_set_param(0, kStaMac, 5, 32); }, 0},
    {"InfoAtTheVdevCount", nullptr, [] { return build_peer_info_req(kVdevs, kStaMac); }, 0},
    {"ValueWithAnAbsentVdev", nullptr,
     [] {
       return build_peer_cmd(wmi_host::WMI_PEER_VALUE_REQ_CMDID, {w0(kStaMac), w1(kStaMac), 1, 9});
     },
     0},
    {"AssocOnAFreeSlot", nullptr, [] { return build_peer_assoc(Peer::Assoc(2, kStaMac)); }, 0},
    {"AssocUnknownPeer", nullptr, [] { return build_peer_assoc(Peer::Assoc(0, PeerMac(250))); }, 0x6006},
    {"Assoc13LegacyRates", nullptr,
     [] {
       PeerAssoc a = Peer::Assoc(0, kStaMac);
       a.legacy_rates.assign(13, 12);
       return build_peer_assoc(a);
     },
     0x6006},
    {"AssocLegacyCountBeyondItsArray", nullptr,
     [] {
       PeerAssoc a = Peer::Assoc(0, kStaMac);
       a.legacy_count = 8;
       return build_peer_assoc(a);
     },
     0x6006},
    {"AssocHtCountBeyondItsArray", nullptr,
     [] {
       PeerAssoc a = Peer::Assoc(0, kStaMac);
       a.ht_count = 12;
       return build_peer_assoc(a);
     },
     0x6006},
    {"WdsEntryOnAFreeSlot", nullptr,
     [] {
       return build_peer_cmd(wmi_host::WMI_PEER_ADD_WDS_ENTRY_CMDID,
                             {w0(kApMac), w1(kApMac), w0(kStaMac), w1(kStaMac), 1, 3});
     },
     0},
};
class PeerRefusals : public Peer, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PeerRefusals, RefusedWithoutChangingAnything) {
  const RefusalCase& c = GetParam();
  Vdev(0, kVdevAp, kApMac, true);
  EXPECT_TRUE(Cmd(build_peer_create(0, kStaMac, kPeerSelf)).empty());
  if (c.setup) {
    ASSERT_NO_FATAL_FAILURE(c.setup(this));
  }
  (void)Htt();
  const uint32_t rows = UsedRows(), wal_live = wal_peer_live_count();
  const uint32_t wds = interim_wal_peer.wds_events;
  wlan_peer* p = Find(0, kStaMac);
  const rate_node* node = static_cast<const rate_node*>(p->rc_node);
  const uint32_t updates = node ? node->updates : 0;
  const wlan_peer before = *p;
  const auto ev = Cmd(c.cmd());
  if (c.answer) {
    ASSERT_EQ(1u, ev.size());
    EXPECT_EQ(c.answer, ev[0].id);
    auto conf = parse_peer_assoc_conf(ev[0]);
    ASSERT_TRUE(conf);
    EXPECT_EQ(1u, conf->status);
  } else {
    EXPECT_TRUE(ev.empty());
  }
  EXPECT_EQ(rows, UsedRows());
  EXPECT_EQ(wal_live, wal_peer_live_count());
  EXPECT_EQ(updates, node ? node->updates : 0) << "no rate-control request";
  EXPECT_EQ(wds, interim_wal_peer.wds_events);
  EXPECT_EQ(0, memcmp(&before, p, sizeof before));
  EXPECT_TRUE(Htt().empty());
  EXPECT_EQ(0, vdev(0)->assoc_sta_count);
  ExpectClean();
}
INSTANTIATE_TEST_SUITE_P(Cases, PeerRefusals, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

// A vdev's peer lookup takes the address, the owner and the MAC id: a row
// made for the vdev on its other MAC is not the vdev's peer there, while
// the device-wide lookup by address finds it; the vdev keeps its own MAC.
class TwoMacPeer : public Peer {
 public:
  TwoMacPeer() { hw_version = 0x40010000; }  // a hardware version with two MACs
};
TEST_F(TwoMacPeer, VdevLookupMatchesTheMacIdAsWell) {
  Vdev(0, kVdevAp, kApMac, true);
  const uint8_t home = vdev(0)->mac_id, other = (uint8_t)(1 - home);
  ASSERT_NE(nullptr, g_wlan_dev->pdev[other]) << "a two-MAC device";
  RunOn(WLAN_THREAD_RT, [other] {
    EXPECT_NE(nullptr, wlan_alloc_new_peer_on_mac(vdev(0), PeerMac(7), WLAN_PEER_TYPE_STA, other));
  });
  EXPECT_EQ(home, vdev(0)->mac_id);
  wlan_peer* row = wlan_find_peer_by_mac(g_wlan_dev, PeerMac(7));
  ASSERT_NE(nullptr, row);
  EXPECT_EQ(other, row->mac_id);
  EXPECT_EQ(nullptr, Find(0, PeerMac(7)));
  // The same address made on the vdev's own MAC is a row of its own, found by the vdev.
  EXPECT_TRUE(Cmd(build_peer_create(0, PeerMac(7), kPeerSelf)).empty());
  wlan_peer* mine = Find(0, PeerMac(7));
  ASSERT_NE(nullptr, mine);
  EXPECT_NE(row, mine);
  EXPECT_EQ(home, mine->mac_id);
  EXPECT_EQ(1, mine->ref_count);
  EXPECT_EQ(1, row->ref_count);
}

// Refusals of the table itself: a second BSS peer for an address on
// another MAC of the vdev, a lower-MAC peer that cannot be had (the row is
// undone), and the last reference of an active access point's BSS peer (the
// peer stays; the host's pending delete is answered when the peer goes).
TEST_F(Peer, SecondBssPeerAndAFailedLowerMacPeerCreateNothing) {
  Vdev(1, kVdevSta, kStaMac, false);
  EXPECT_TRUE(Cmd(build_peer_create(1, kApMac, kPeerBss)).empty());
  const uint32_t rows = UsedRows(), live = wal_peer_live_count();
  RunOn(WLAN_THREAD_RT, [] { EXPECT_EQ(nullptr, wlan_alloc_new_peer_on_mac(vdev(1), kApMac, WLAN_PEER_TYPE_BSS, 1)); });
  RunOn(WLAN_THREAD_RT, [] { EXPECT_EQ(nullptr, wlan_alloc_new_peer(vdev(1), kApMac, WLAN_PEER_TYPE_BSS)); });
  EXPECT_EQ(1, Find(1, kApMac)->ref_count);
  {
    // The address search table is full: every slot is marked taken.
    auto* t = static_cast<wal_ast_table*>(vdev(1)->wal->pdev->ast);
    std::vector<uint8_t> saved(t->valid_map, t->valid_map + t->valid_bytes);
    memset(t->valid_map, 0xff, t->valid_bytes);
    EXPECT_TRUE(Cmd(build_peer_create(1, PeerMac(1), kPeerSta)).empty());
    memcpy(t->valid_map, saved.data(), saved.size());
  }
  EXPECT_EQ(nullptr, Find(1, PeerMac(1)));
  EXPECT_EQ(rows, UsedRows());
  EXPECT_EQ(live, wal_peer_live_count());
  EXPECT_EQ(1u, Htt().size());  // only the BSS peer's map
  ExpectClean();
}

// A WDS entry behind an access point's station: the host hears of it
// (0x6009 kind 1 with both addresses), it ages out after three aging ticks
// without traffic (kind 2 with its address), and the host's release of
// address search indices it never had is refused without harm.
TEST_F(Peer, AWdsEntryAddedByTheHostAgesOutAfterThreeTicks) {
  constexpr uint8_t kBehind[6] = {0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
  constexpr uint64_t kAgingUs = 60000000;
  Vdev(0, kVdevAp, kApMac, true);
  EXPECT_TRUE(Cmd(build_peer_create(0, kStaMac, kPeerSta)).empty());
  auto wds_events = [this] {
    wmi->pump();
    std::vector<PeerWdsEvent> out;
    for (auto& e : wmi->take_events())
      if (auto w = parse_peer_wds_event(e)) out.push_back(*w);
    return out;
  };
  ASSERT_TRUE(wmi->send(build_peer_add_wds(0, kBehind, kStaMac)));
  auto ev = wds_events();
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ(1u, ev[0].kind);
  EXPECT_EQ(0, memcmp(kStaMac, ev[0].peer_mac, 6));
  EXPECT_EQ(0, memcmp(kBehind, ev[0].wds_mac, 6));
  for (uint32_t tick = 1; tick <= 3; ++tick) {
    EXPECT_TRUE(wds_events().empty()) << "tick " << tick;
    sim::clock_advance_us(kAgingUs);
    ASSERT_TRUE(sim::wait_idle());
  }
  ev = wds_events();
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ(2u, ev[0].kind);
  EXPECT_EQ(0, memcmp(kZeroMac, ev[0].peer_mac, 6));
  EXPECT_EQ(0, memcmp(kBehind, ev[0].wds_mac, 6));
  ASSERT_TRUE(wmi->send(build_peer_ast_release({0xffff, 0x10000, 5, 5})));
  EXPECT_TRUE(wds_events().empty());
  EXPECT_TRUE(Cmd(build_peer_delete(0, kStaMac)).size() <= 1u);
  ExpectClean();
}

// A deleted station takes the addresses learnt behind it along: the host
// hears each one freed (0x6009 kind 2), the address resolves to no peer
// even once the station's keys serve new peers (a station and a vdev's
// self peer), and the host's refresh of every WDS entry meets none left
// pointing at a returned key.
TEST_F(Peer, DeletingAStationFreesTheWdsEntriesBehindIt) {
  constexpr uint8_t kBehind[6] = {0x02, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
  Vdev(0, kVdevAp, kApMac, true);
  EXPECT_TRUE(Cmd(build_peer_create(0, kStaMac, kPeerSta)).empty());
  ASSERT_TRUE(wmi->send(build_peer_add_wds(0, kBehind, kStaMac)));
  wmi->pump();
  wal_pdev* pdev = vdev(0)->wal->pdev;
  wal_peer* owner = nullptr;
  uint32_t flags = WAL_AST_FLAG_NO_REFRESH;
  wal_ast_find_peer_by_mac(pdev, kBehind, &owner, &flags);
  ASSERT_EQ(Find(0, kStaMac)->wal, owner);
  (void)wmi->take_events();

  ASSERT_TRUE(wmi->send(build_peer_delete(0, kStaMac)));
  wmi->pump();
  std::vector<PeerWdsEvent> freed;
  for (auto& e : wmi->take_events())
    if (auto w = parse_peer_wds_event(e)) freed.push_back(*w);
  ASSERT_EQ(1u, freed.size());
  EXPECT_EQ(2u, freed[0].kind);
  EXPECT_EQ(0, memcmp(kBehind, freed[0].wds_mac, 6));
  EXPECT_EQ(0u, static_cast<const wal_ast_table*>(pdev->ast)->wds_count);
  EXPECT_EQ(CMNOS_TIMER_NOT_ARMED, pdev->wds_aging_timer.next);

  EXPECT_TRUE(Cmd(build_peer_create(0, PeerMac(1), kPeerSta)).empty());
  EXPECT_TRUE(Cmd(build_vdev_create(1, kVdevAp, 0, PeerMac(201))).empty());
  ASSERT_TRUE(wmi->send(build_peer_update_wds(0, kZeroMac, kZeroMac, 1)));
  wmi->pump();
  owner = nullptr;
  flags = WAL_AST_FLAG_NO_REFRESH;
  wal_ast_find_peer_by_mac(pdev, kBehind, &owner, &flags);
  EXPECT_EQ(nullptr, owner);
  ExpectClean();
}

// The rows beyond the host's peer count stay for the self peers of the
// vdevs it creates later: with every host peer taken, vdevs still come and go.
TEST_F(Peer, SelfPeersOfLaterVdevsKeepTheirRows) {
  Vdev(0, kVdevAp, kApMac, false);
  for (uint32_t i = 0; i < kHostPeers + 4; ++i) Cmd(build_peer_create(0, PeerMac(i), kPeerSelf));
  EXPECT_EQ(nullptr, Find(0, PeerMac(kHostPeers)));
  for (uint32_t id = 1; id < kVdevs; ++id) {
    EXPECT_TRUE(Cmd(build_vdev_create(id, id == 1 ? kVdevSta : kVdevAp, 0, PeerMac(200 + id))).empty());
    EXPECT_FALSE(wlan_vdev_is_free(vdev(id)));
  }
  EXPECT_EQ(wlan_peer_table_rows(g_wlan_dev), UsedRows());
  EXPECT_EQ(3u, parse_vdev_delete_resp(Cmd(build_vdev_delete(3)).at(0)));
  EXPECT_TRUE(Cmd(build_vdev_create(3, kVdevAp, 0, PeerMac(203))).empty());
  ExpectClean();
}

// The host's reference on a vdev's own peer (a create of the access
// point's own address takes one more on its self peer) keeps the vdev: its
// delete is refused until the host deleted that peer.
TEST_F(Peer, HostReferenceOnASelfPeerKeepsTheVdev) {
  Vdev(0, kVdevAp, kApMac, false);
  EXPECT_TRUE(Cmd(build_peer_create(0, kApMac, kPeerSelf)).empty());
  wlan_peer* self = Find(0, kApMac);
  ASSERT_EQ(self, vdev(0)->self_peers[0]);
  EXPECT_EQ(2, self->ref_count);
  EXPECT_EQ(1u, Cmd(build_vdev_stop(0)).size());
  EXPECT_TRUE(Cmd(build_vdev_delete(0)).empty());
  EXPECT_FALSE(wlan_vdev_is_free(vdev(0)));
  auto ev = Cmd(build_peer_delete(0, kApMac));
  ASSERT_EQ(1u, ev.size());
  EXPECT_TRUE(parse_peer_delete_resp(ev[0]));
  EXPECT_EQ(1, self->ref_count);
  ev = Cmd(build_vdev_delete(0));
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ(0u, parse_vdev_delete_resp(ev[0]));
  EXPECT_EQ(0u, UsedRows());
  ExpectClean();
}

TEST_F(Peer, LastReferenceOfAnActiveAccessPointsBssPeerIsKept) {
  Vdev(0, kVdevAp, kApMac, true);
  EXPECT_TRUE(
      Cmd(build_peer_cmd(wmi_host::WMI_PEER_INTERNAL_CREATE_CMDID, {0, w0(kStaMac), w1(kStaMac), kPeerBss})).empty());
  wlan_peer* bss = Find(0, kStaMac);
  ASSERT_EQ(bss, vdev(0)->bss_peer);
  EXPECT_TRUE(Cmd(build_peer_delete(0, kStaMac)).empty());
  EXPECT_EQ(bss, Find(0, kStaMac));
  EXPECT_EQ(1, bss->ref_count);
  EXPECT_EQ(WLAN_PEER_DEL_HOST_PENDING, bss->delete_flags);
  // Down and stopped, the vdev's delete frees its BSS peer: the host's
  // delete is answered then, before the vdev's.
  EXPECT_TRUE(Cmd(build_vdev_down(0)).empty());
  EXPECT_EQ(1u, Cmd(build_vdev_stop(0)).size());
  auto ev = Cmd(build_vdev_delete(0));
  ASSERT_EQ(2u, ev.size());
  EXPECT_TRUE(parse_peer_delete_resp(ev[0]));
  EXPECT_EQ(0u, parse_vdev_delete_resp(ev[1]));
  EXPECT_EQ(0u, UsedRows());
  ExpectClean();
}

// Peer parameters 7 (MU group id) and 8 (user position, applies both): the
// group reaches the vdev's table and the PHY; a group id above 63 or a
// position above 3 is refused at the setter and changes nothing; groups 0
// and 99 are taken and ignored.
TEST_F(Peer, MuGroupParametersReachTheTableAndThePhyWithinTheirLimits) {
  Vdev(0, kVdevAp, kApMac, true);
  EXPECT_TRUE(Cmd(build_peer_create(0, kStaMac, kPeerSelf)).empty());
  wlan_peer* p = Find(0, kStaMac);
  ASSERT_NE(nullptr, p);
  struct step { uint32_t param, value, gid5; };
  const step table[] = {
      {7, 5, 0}, {8, 2, 2}, {7, 64, 2}, {8, 1, 1}, {8, 4, 1}, {7, 0, 1}, {8, 3, 1}, {7, 99, 1}, {8, 3, 1},
      {7, 5, 1}, {8, 0, 0},
  };
  for (const step& s : table) {
    EXPECT_TRUE(Cmd(build_peer_set_param(0, kStaMac, s.param, s.value)).empty());
    EXPECT_EQ(s.gid5, wal_mu_get_sta_user_position(p->wal, 5)) << "param " << s.param << " value " << s.value;
    // Group 5's 2-bit field, bits 10-11 of PHY 0x40554.
    EXPECT_EQ(s.gid5, sim::hw::peek(sim::hw::win(sim::hw::phy::kBlock + 0x40554)) >> 10 & 3u)
        << "param " << s.param << " value " << s.value;
  }
  EXPECT_EQ(0u, wal_mu_get_sta_user_position(p->wal, 0));
  ExpectClean();
}

}  // namespace
}  // namespace e2e

// The hand-over of a roamed connection to the host: the connection engine
// authenticates and reassociates with a candidate on the air, the test
// (as roaming) reports the connection's progress, and the host model
// decodes what reaches it over WMI: a full 0xb003 with the frames of the
// air, or two 0xb004 and a partial 0xb003 for a large response, then the
// host takes the connection over.
#include <algorithm>
#include <cstring>
#include <vector>

#include "e2e_wmi_fixture.h"
#include "hw/sim_mac_sched.h"
#include "ieee80211/ieee80211_frame.h"
#include "os/cmnos_thread.h"
#include "core/sim_core.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/zn_wal_ast.h"
#include "wlan/conn/conn_api.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_roam.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

using namespace wmi_host;
namespace sched = sim::hw::mac::sched;
constexpr uint32_t kSta = 0;
const uint8_t kStaMac[6] = {0x02, 0x5c, 0x00, 0x00, 0x00, 0x01};
const uint8_t kCand[6] = {0x02, 0xca, 0x00, 0x00, 0x00, 0x07};

void on_auth(const uint16_t*, void*, uint32_t) {}
void on_reassoc(const wlan_mlme_reassoc_result*, void*) {}
void on_update(void*, uint32_t) {}
// What the sequences' callbacks heard: (which, status).
std::vector<std::pair<int, uint32_t>> g_seq;
void on_seq(void* arg, uint32_t status) { g_seq.push_back({(int)(intptr_t)arg, status}); }

class MlmeSyncE2E : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    ASSERT_TRUE(StartWmi(host::wmi::BringupOptions{}));
    (void)Cmd(build_vdev_create(kSta, kVdevSta, 0, kStaMac));
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = 5180;
    (void)Cmd(build_vdev_start(kSta, s));
    ASSERT_TRUE(vdev(kSta));
  }
  static wlan_mlme_session* Session() {
    wlan_mlme_ctx* ctx = g_wlan_dev->mlme;
    return wlan_mlme_session_find(g_wlan_dev->vdevs[kSta], kCand, ctx, ctx->session_count);
  }
  static void Rx(const std::vector<uint8_t>& f) {
    RunOn(WLAN_THREAD_RT,
          [&] { (void)wlan_mlme_mgmt_rx_handler(g_wlan_dev->mlme, f.data(), (uint32_t)f.size(), 5180, 50); });
  }
  static std::vector<uint8_t> Hdr(uint8_t fc0) {
    std::vector<uint8_t> f(24, 0);
    f[0] = fc0;
    std::memcpy(&f[4], kStaMac, 6);
    std::memcpy(&f[10], kCand, 6);
    std::memcpy(&f[16], kCand, 6);
    return f;
  }
  // A candidate made the way roaming makes one, authenticated and
  // reassociated over the air; the response is `size` bytes (vendor
  // elements fill it) when that is above its 34.
  void Roam(size_t size, uint32_t sync_flags = 1) {
    beacon = Hdr(0x50);
    std::memset(&beacon[4], 0xff, 6);
    beacon.insert(beacon.end(), 12, 0);
    beacon[24 + 8] = 100;
    beacon.insert(beacon.end(), {0, 3, 'c', 'a', 'n', 1, 2, 0x8c, 0x98});
    const wlan_mlme_chan ch = {5180, 5180, 0, 0, 0, {0, 0}};
    wlan_mlme_roam_cand c = {};
    c.peer = kCand;
    c.chan = &ch;
    c.frame = beacon.data();
    c.frame_len = (uint32_t)beacon.size();
    c.frame_kind = 1;
    c.smps = 8;
    c.reported = 0x33;
    c.sync_flags = sync_flags;  // 1: the host hears of the roam at association
    uint32_t rc = 99;
    RunOn(WLAN_THREAD_RT, [&] { rc = wlan_mlme_roam_create_session(vdev(kSta), &c); });
    ASSERT_EQ(0u, rc);
    RunOn(WLAN_THREAD_RT, [&] { rc = wlan_mlme_auth_start(vdev(kSta), kCand, on_auth, nullptr); });
    ASSERT_EQ(0u, rc);
    auto auth = Hdr(0xb0);
    auth.insert(auth.end(), {0, 0, 2, 0, 0, 0, 0, 0, 0, 0});
    Rx(auth);
    RunOn(WLAN_THREAD_RT, [&] { rc = wlan_mlme_reassoc_start(vdev(kSta), kCand, on_reassoc, nullptr, nullptr, 0); });
    ASSERT_EQ(0u, rc);
    sim::clock_advance_us(2000);
    response = Hdr(0x30);
    response.insert(response.end(), {0x01, 0x00, 0, 0, 0x05, 0xc0, 1, 2, 0x8c, 0x98});
    // Vendor elements of an unknown OUI up to `size` bytes.
    while (response.size() + 5 <= size) {
      uint32_t n = (uint32_t)std::min<size_t>(255, size - response.size() - 2);
      if (size - response.size() - 2 - n > 0 && size - response.size() - 2 - n < 5) n -= 5;
      response.insert(response.end(), {221, (uint8_t)n, 0x00, 0x11, 0x22});
      for (uint32_t i = 3; i < n; ++i) response.push_back((uint8_t)i);
    }
    auto with_fcs = response;
    with_fcs.insert(with_fcs.end(), 4, 0);
    Rx(with_fcs);
    ASSERT_TRUE(Session());
    ASSERT_EQ((uint32_t)WLAN_MLME_PH_REASSOCIATED, Session()->phase);
    (void)wmi->take_events();
  }
  // Roaming's reports of an open connection: authenticated, associated
  // (the host synchronisation at association), the host update, keys
  // installed.
  void Connect() {
    RunOn(WLAN_THREAD_RT, [&] { wlan_mlme_set_stat_mt(vdev(kSta), kCand, 2); });
    RunOn(WLAN_THREAD_RT, [&] { wlan_mlme_set_stat_mt(vdev(kSta), kCand, 3); });
    uint32_t rc = 99;
    RunOn(WLAN_THREAD_RT, [&] { rc = wlan_mlme_session_host_update(vdev(kSta), kCand, on_update, nullptr); });
    EXPECT_EQ(1u, rc);
    RunOn(WLAN_THREAD_RT, [&] { wlan_mlme_set_stat_mt(vdev(kSta), kCand, 6); });
    wmi->pump();
  }
  std::vector<Event> Taken(uint32_t id) {
    std::vector<Event> out;
    for (auto& e : wmi->take_events())
      if (e.id == id) out.push_back(e);
    return out;
  }
  std::vector<uint8_t> beacon, response;
};

TEST_F(MlmeSyncE2E, FullSyncCarriesTheFramesOfTheAirAndTheHostTakesOver) {
  ASSERT_NO_FATAL_FAILURE(Roam(0));
  const std::vector<uint8_t> req = [] {
    for (const auto& pp : sched::ppdus(0))
      for (const auto& m : pp.mpdus)
        if (auto f = ieee80211::decode(m.frame); f && f->type == ieee80211::Type::Mgmt && f->subtype == 0x2)
          return std::vector<uint8_t>(m.frame.begin(), m.frame.begin() + 24 + f->body.size());
    return std::vector<uint8_t>{};
  }();
  ASSERT_FALSE(req.empty());
  Connect();
  // Everything the host got, in order.
  std::vector<Event> all = wmi->take_events();
  std::vector<Event> sync;
  for (auto& e : all) {
    EXPECT_NE(WMI_ROAM_SYNCH_FRAME_EVENTID_HOST, e.id) << "a small roam goes whole";
    if (e.id == WMI_ROAM_SYNCH_EVENTID_HOST) sync.push_back(e);
  }
  ASSERT_EQ(1u, sync.size());
  std::string why;
  auto s = parse_roam_synch(sync[0], &why);
  ASSERT_TRUE(s) << why;
  EXPECT_TRUE(s->full);
  EXPECT_EQ(1u, s->kind) << "sent at association";
  EXPECT_EQ(kSta, s->vdev);
  EXPECT_EQ(0, std::memcmp(s->bssid, kCand, 6));
  EXPECT_EQ(0x33u, s->reported);
  EXPECT_EQ(5180u, s->mhz);
  EXPECT_EQ(beacon, s->bcn);
  EXPECT_EQ(response, s->rsp) << "the response without its FCS";
  // The request as it went on the air, but for the duration the MAC fills in.
  ASSERT_EQ(req.size(), s->req.size());
  EXPECT_TRUE(std::equal(req.begin() + 4, req.end(), s->req.begin() + 4));
  EXPECT_FALSE(s->short_keys || s->long_keys || s->fils || s->pmk) << "an open access point";
  EXPECT_EQ(1u, s->hw_vdevs) << "the started station vdev";
  EXPECT_EQ(9u, Session()->state);
  // The host takes the connection over (on the MAC's thread, which owns the
  // hand-over timer).
  RunOn(wlan_vdev_mac_thread(vdev(kSta)), [&] { wlan_mlme_session_host_handover(vdev(kSta), kCand); });
  EXPECT_EQ(10u, Session()->state);
  // A later report sends nothing more.
  RunOn(WLAN_THREAD_RT, [&] { wlan_mlme_set_stat_mt(vdev(kSta), kCand, 9); });
  wmi->pump();
  EXPECT_TRUE(Taken(WMI_ROAM_SYNCH_EVENTID_HOST).empty());
  ExpectClean();
}

// With this access point's short beacon and request a 1000-byte response
// still fits one event; 1300 bytes take the split.
TEST_F(MlmeSyncE2E, LargeResponseGoesInFrameEventsThenAPartialSync) {
  ASSERT_NO_FATAL_FAILURE(Roam(1300));
  ASSERT_EQ(1300u, response.size());
  Connect();
  std::vector<Event> all = wmi->take_events();
  std::vector<uint32_t> ids;
  for (const auto& e : all)
    if (e.id == WMI_ROAM_SYNCH_EVENTID_HOST || e.id == WMI_ROAM_SYNCH_FRAME_EVENTID_HOST) ids.push_back(e.id);
  ASSERT_EQ((std::vector<uint32_t>{0xb004, 0xb004, 0xb003}), ids);
  std::vector<const Event*> ev;
  for (const auto& e : all)
    if (e.id == WMI_ROAM_SYNCH_EVENTID_HOST || e.id == WMI_ROAM_SYNCH_FRAME_EVENTID_HOST) ev.push_back(&e);
  std::string why;
  auto f1 = parse_roam_synch_frame(*ev[0], &why);
  ASSERT_TRUE(f1) << why;
  auto f2 = parse_roam_synch_frame(*ev[1], &why);
  ASSERT_TRUE(f2) << why;
  auto s = parse_roam_synch(*ev[2], &why);
  ASSERT_TRUE(s) << why;
  EXPECT_EQ(1u, f1->more);
  EXPECT_EQ(beacon, f1->bcn);
  EXPECT_EQ(response, f1->rsp);
  EXPECT_EQ(0u, f2->more);
  EXPECT_FALSE(f2->req.empty());
  EXPECT_FALSE(s->full);
  EXPECT_EQ(1u, s->kind);
  // The host does not take over: the hand-over timer expires after 6 s.
  sim::diag_clear();
  sim::clock_advance_us(5990000);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_FALSE(sim::diag_contains("host sync timed out"));
  sim::clock_advance_us(20000);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_TRUE(sim::diag_contains("host sync timed out"));
  EXPECT_EQ(9u, Session()->state) << "the session waits for the host";
  ExpectClean();
}

// The update brings the vdev and the new peer up through the device's own
// handlers, the completions it waits for never reaching the host; the
// delete tears them down again.
TEST_F(MlmeSyncE2E, UpdateSetsUpPeerAndVdevAndTheDeleteTearsThemDown) {
  ASSERT_NO_FATAL_FAILURE(Roam(0));
  RunOn(WLAN_THREAD_RT, [&] { wlan_mlme_set_stat_mt(vdev(kSta), kCand, 2); });
  RunOn(WLAN_THREAD_RT, [&] { wlan_mlme_set_stat_mt(vdev(kSta), kCand, 3); });
  (void)wmi->take_events();
  g_seq.clear();
  uint32_t rc = 99;
  RunOn(WLAN_THREAD_RT, [&] { rc = wlan_mlme_session_host_update(vdev(kSta), kCand, on_seq, (void*)1); });
  EXPECT_EQ(1u, rc);
  ASSERT_TRUE(sim::wait_idle());
  wmi->pump();
  EXPECT_EQ((std::vector<std::pair<int, uint32_t>>{{1, 0}}), g_seq);
  for (const auto& e : wmi->take_events()) {
    EXPECT_NE(0x5001u, e.id) << "the vdev start response is the sequence's";
    EXPECT_NE(0x6006u, e.id) << "the peer assoc confirmation is the sequence's";
  }
  wlan_vdev* v = vdev(kSta);
  ASSERT_TRUE(v->bss_peer);
  wlan_peer* p = wlan_vdev_find_peer(v, kCand);
  ASSERT_TRUE(p);
  EXPECT_EQ(p, v->bss_peer);
  EXPECT_TRUE(v->state_flags & WLAN_VDEV_ST_UP);
  EXPECT_EQ(1u, Session()->internal_setup);
  // The host takes over first: its hand-over timer belongs to the MAC's thread.
  RunOn(wlan_vdev_mac_thread(vdev(kSta)), [&] { wlan_mlme_session_host_handover(vdev(kSta), kCand); });
  // The teardown: vdev stop, TID flush, peer delete, vdev down.
  RunOn(WLAN_THREAD_RT, [&] { rc = wlan_mlme_session_delete(vdev(kSta), kCand, 0, on_seq, (void*)2); });
  EXPECT_EQ(1u, rc);
  ASSERT_TRUE(sim::wait_idle());
  wmi->pump();
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ((std::vector<std::pair<int, uint32_t>>{{1, 0}, {2, 0}}), g_seq);
  for (const auto& e : wmi->take_events()) {
    EXPECT_NE(0x5002u, e.id);
    EXPECT_NE(0x6007u, e.id);
  }
  EXPECT_FALSE(Session()) << "the delete frees the session";
  EXPECT_FALSE(vdev(kSta)->state_flags & WLAN_VDEV_ST_UP);
  ExpectClean();
}

// An open connection whose host hears of it only once the keys are done:
// the association has no supplicant to tell, the update sets up peer and
// vdev, and status 6 sends the full synchronisation the host takes over by.
TEST_F(MlmeSyncE2E, OpenRoamSyncsTheHostWhenTheKeysAreDone) {
  ASSERT_NO_FATAL_FAILURE(Roam(0, 0));
  sim::diag_watch("no supplicant started");
  RunOn(WLAN_THREAD_RT, [&] { wlan_mlme_set_stat_mt(vdev(kSta), kCand, 2); });
  RunOn(WLAN_THREAD_RT, [&] { wlan_mlme_set_stat_mt(vdev(kSta), kCand, 3); });
  wmi->pump();
  EXPECT_EQ(1u, sim::diag_watch_count()) << "the association tells no supplicant";
  EXPECT_TRUE(Taken(WMI_ROAM_SYNCH_EVENTID_HOST).empty()) << "no synchronisation at association";
  EXPECT_EQ(3u, Session()->state);
  g_seq.clear();
  uint32_t rc = 99;
  RunOn(WLAN_THREAD_RT, [&] { rc = wlan_mlme_session_host_update(vdev(kSta), kCand, on_seq, (void*)1); });
  EXPECT_EQ(1u, rc);
  ASSERT_TRUE(sim::wait_idle());
  wmi->pump();
  EXPECT_EQ((std::vector<std::pair<int, uint32_t>>{{1, 0}}), g_seq);
  for (const auto& e : wmi->take_events()) {
    EXPECT_NE(0x5001u, e.id);
    EXPECT_NE(0x6006u, e.id);
    EXPECT_NE(WMI_ROAM_SYNCH_EVENTID_HOST, e.id);
  }
  wlan_vdev* v = vdev(kSta);
  wlan_peer* p = wlan_vdev_find_peer(v, kCand);
  ASSERT_TRUE(p);
  EXPECT_EQ(p, v->bss_peer);
  EXPECT_TRUE(v->state_flags & WLAN_VDEV_ST_UP);
  ASSERT_TRUE(p->wal && p->wal->pdev);
  EXPECT_TRUE(zn_wal_ast_search_sw_peer_key(static_cast<wal_ast_table*>(p->wal->pdev->ast), kCand, 0, 0, nullptr))
      << "the address search table holds the new peer";
  RunOn(WLAN_THREAD_RT, [&] { wlan_mlme_set_stat_mt(vdev(kSta), kCand, 6); });
  wmi->pump();
  auto sync = Taken(WMI_ROAM_SYNCH_EVENTID_HOST);
  ASSERT_EQ(1u, sync.size());
  std::string why;
  auto s = parse_roam_synch(sync[0], &why);
  ASSERT_TRUE(s) << why;
  EXPECT_TRUE(s->full);
  EXPECT_EQ(2u, s->kind) << "sent when the keys are done";
  EXPECT_EQ(0, std::memcmp(s->bssid, kCand, 6));
  EXPECT_EQ(beacon, s->bcn);
  EXPECT_EQ(response, s->rsp);
  EXPECT_FALSE(s->short_keys || s->long_keys || s->fils || s->pmk) << "an open access point";
  EXPECT_EQ(9u, Session()->state);
  RunOn(wlan_vdev_mac_thread(vdev(kSta)), [&] { wlan_mlme_session_host_handover(vdev(kSta), kCand); });
  EXPECT_EQ(10u, Session()->state);
  ExpectClean();
}

// A delete while the update waits: the update hears 9, then the teardown runs.
TEST_F(MlmeSyncE2E, DeleteDuringTheUpdate) {
  ASSERT_NO_FATAL_FAILURE(Roam(0));
  RunOn(WLAN_THREAD_RT, [&] { wlan_mlme_set_stat_mt(vdev(kSta), kCand, 2); });
  RunOn(WLAN_THREAD_RT, [&] { wlan_mlme_set_stat_mt(vdev(kSta), kCand, 3); });
  RunOn(wlan_vdev_mac_thread(vdev(kSta)), [&] { wlan_mlme_session_host_handover(vdev(kSta), kCand); });
  g_seq.clear();
  RunOn(WLAN_THREAD_RT, [&] {
    EXPECT_EQ(1u, wlan_mlme_session_host_update(vdev(kSta), kCand, on_seq, (void*)1));
    EXPECT_EQ(1u, wlan_mlme_session_delete(vdev(kSta), kCand, 0, on_seq, (void*)2));
  });
  ASSERT_TRUE(sim::wait_idle());
  wmi->pump();
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ((std::vector<std::pair<int, uint32_t>>{{1, 9}, {2, 0}}), g_seq);
  EXPECT_FALSE(Session());
  ExpectClean();
}

}  // namespace
}  // namespace e2e

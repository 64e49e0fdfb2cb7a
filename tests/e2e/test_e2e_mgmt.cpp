// Keys and management frames as the host drives them over WMI: install key
// (0x5009) and its refusals, the crypto-engine test (0x501a), the frame and
// beacon in the command buffer (0x7006, 0x7001), the beacon by reference
// (0x7002), the host management frames by value and by reference (0x7008,
// 0x7009), and the completions the lower MAC reports: alone, immediate and
// bundled (0x7006, 0x7009, 0x7007), and local frames with their frame (0x5011).
#include <atomic>
#include <cstring>
#include <functional>

#include "support/pm_arbiter_probe.h"
#include "apps/wlan-sim/wlan_sim_mgmt.h"
#include "e2e_wmi_fixture.h"
#include "core/sim_core.h"
#include "buf/buf_pool.h"
#include "buf/wlan_buf.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "ieee80211/ieee80211_frame.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "resmgr/resmgr_api.h"
#include "resmgr/scan/scan_api.h"
#include "wal/core/interim.h"
#include "tests/support/local_air.h"
#include "wal/core/wal_local_frame.h"
#include "wal/core/wal_soc_dp.h"
#include "wal/core/wal_swba.h"
#include "whal/whal_main.h"
#include "whal/whal_recv.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/zn_wal_ast.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "wlan/conn/wlan_key_mgmt.h"
#include "wlan/conn/wlan_pmf_offload.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/wlan_mgmt.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_vdev_key.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_mgmt.h"
#include "wmi/wmi_host_vdev.h"
#include "wlan/device/wlan_vdev_schedule_api.h"
#include "wlan/device/wlan_peer_api.h"
#include "wal/core/zn_wal_peer.h"
#include "wal/core/zn_wal_vdev.h"
#include "wal/datapath/tx/zn_wal_tx_flush.h"

namespace e2e {
namespace {
// The log line key management writes for every key it is given.
constexpr char kKeyInstallFmt[] = "keymgmt: vdev %u install cipher";
// A lower-MAC peer parameter as the getter reports it.
uint32_t wal_param(const wal_peer* w, uint32_t id) {
  uint32_t v = 0;
  wal_peer_get_param(w, id, &v);
  return v;
}

using host::wmi::WmiBringup;
using namespace wmi_host;

// The n-th local frame on the air since the test began, or none.
std::optional<local_air::Sent> Sent(size_t n) {
  auto all = local_air::on_air();
  if (n >= all.size()) return std::nullopt;
  return all[n];
}
// Takes every thread-0 transmit descriptor (run on "WLAN RT"), so that the
// next local frame's enqueue there is refused; Give returns them.
std::vector<wal_tx_desc*> g_taken;
void TakeAllDescs() {
  while (wal_tx_desc* d = tx_send_alloc_wal_tx_desc(g_wal_soc->tx_soc, 0)) g_taken.push_back(d);
}
void GiveDescs() {
  for (wal_tx_desc* d : g_taken) tx_send_free_wal_tx_desc(g_wal_soc->tx_soc, d, 0);
  g_taken.clear();
}

constexpr uint32_t kVdevs = 4;
constexpr uint8_t kApMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x10};
constexpr uint8_t kStaMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x30};
constexpr uint8_t kPeerMac[6] = {0x02, 0x44, 0x55, 0x66, 0x77, 0x01};
constexpr uint32_t kAp = 0, kSta = 1;

class Mgmt : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    WmiBringup::prepare();
    wal_crypto_engine = {};
    local_air::clear();
    sim::diag_watch(kKeyInstallFmt);
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    opt.init.cfg.set(kCfgVdevs, kVdevs - 1);
    opt.init.cfg.set(kCfgFeatureFlags, 1u << 9);  // the management-frame block with bundling
    ASSERT_TRUE(StartWmi(opt));
    ASSERT_TRUE(g_wlan_mgmt_tx_ctxt);
  }
  void TearDown() override {
    wal_soc_dp()->compl_rec = nullptr;
    E2EWmi::TearDown();
  }
  // Per-MSDU records on: completions carry the lower MAC's record.
  void RecordsOn() {
    records_ = {};
    records_.mode = 2;
    wal_soc_dp()->compl_rec = &records_;
  }
  wal_soc_tx_compl_records records_{};

  std::vector<Event> Cmd(const std::vector<uint8_t>& cmd) {
    EXPECT_TRUE(wmi->send(cmd));
    wmi->pump();
    return Events();
  }
  // The events of interest the firmware sent since the last look.
  std::vector<Event> Events() {
    wmi->pump();
    std::vector<Event> out;
    for (auto& e : wmi->take_events())
      if (e.id == wmi_host::WMI_VDEV_INSTALL_KEY_COMPLETE_EVENTID ||
          e.id == wmi_host::WMI_VDEV_ENCRYPT_DECRYPT_DATA_RESP_EVENTID ||
          e.id == wmi_host::WMI_LOCAL_MGMT_TX_COMPL_EVENTID ||
          (e.id >= wmi_host::WMI_MGMT_TX_COMPL_EVENTID && e.id <= wmi_host::WMI_MGMT_TX_IMMEDIATE_COMPL_EVENTID &&
           e.id != wmi_host::WMI_VDEV_VALUES_EVENTID))
        out.push_back(std::move(e));
    return out;
  }
  // The single event of `ev` (fails the test otherwise).
  static Event One(const std::vector<Event>& ev) {
    EXPECT_EQ(1u, ev.size());
    return ev.empty() ? Event{} : ev[0];
  }
  void CreateAp(bool up) {
    (void)Cmd(build_vdev_create(kAp, kVdevAp, 0, kApMac));
    if (!up) return;
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = 2412;
    (void)Cmd(build_vdev_start(kAp, s));
    (void)Cmd(build_vdev_up(kAp, 0, kApMac));
    ASSERT_TRUE(vdev(kAp)->state_flags & WLAN_VDEV_ST_UP);
  }

  // A completion from the lower MAC on transmit-completion thread `thread`.
  void Complete(uint32_t thread, uint32_t id, uint32_t status, uint32_t value = 0, uint32_t imm = 0,
                uint32_t ppdu = 0) {
    RunOn(thread, [=] { wlan_mgmt_tx_wmi_txcomp_ind(id, status, value, imm, ppdu); });
  }
  // Frames the lower MAC counts as handed over and not completed (what a
  // 0x7008 send counts before its completion).
  static void InFlight(int32_t n) { g_wlan_mgmt_tx_ctxt->in_flight = n; }


};

// ---- install key without a peer, and its refusals ------------------------------------

// Every install is answered: status 0xFFFFFFFF with a zeroed address when
// the vdev has no peer of that address, and the same refusal for a key
// length beyond the key bytes carried (nothing reaches key management).
// Frames sent to the host in pool buffers: pool interface 8 (which the
// firmware leaves unused) takes the pool's last free buffer under a reserve
// of one and reports it used; the host's completion hands it back.
class MgmtHostRx : public Mgmt {
 protected:
  static constexpr uint32_t kIntf = 8;
  static inline std::vector<wlan_buf_desc*> posted;
  wlan_buf_desc* TakeOne() {
    posted.clear();
    uint16_t entry[4] = {1, 1, 1, 1};
    buf_pool_set_dispatcher(kIntf, [](buf_pool_chain* c) {
      for (wlan_buf_desc* d = c->head; d; d = d->link) posted.push_back(d);
    }, entry, 1);
    EXPECT_EQ(1u, posted.size());
    if (posted.size() != 1) return nullptr;
    buf_pool_chain none = {nullptr, nullptr, 0};
    buf_pool_replenish(kIntf, 1, &none);
    EXPECT_EQ(0u, none.count);
    posted[0]->next = nullptr;
    return posted[0];
  }
};

TEST_F(MgmtHostRx, ConsumedBuffersGoBackToThePool) {
  wlan_buf_desc* head = TakeOne();
  ASSERT_TRUE(head);
  const buf_pool_intf* in = buf_pool_get_intf(kIntf);
  ASSERT_EQ(1, in->outstanding);
  const int32_t free = g_buf_pool_ctxt->free_count;
  head->link = head;  // a stale link must not survive the return
  RunOn(WLAN_THREAD_RT, [head] { _wlan_mgmt_rx_complete_from_host(head); });
  EXPECT_EQ(0, in->outstanding);
  EXPECT_EQ(free + 1, g_buf_pool_ctxt->free_count);
  EXPECT_EQ(head, g_buf_pool_ctxt->free_tail);
  EXPECT_EQ(nullptr, head->link);
  RunOn(WLAN_THREAD_RT, [] { _wlan_mgmt_rx_complete_from_host(nullptr); });
  ExpectClean();
}

// A chain whose buffers belong to different owners is the firmware's own
// error, found before anything goes back to the pool.
TEST_F(MgmtHostRx, MixedOwnersAreFatal) {
  wlan_buf_desc* head = TakeOne();
  ASSERT_TRUE(head);
  wlan_buf_desc other = {};
  other.owner = BUF_POOL_OWNER_VALID | 7;
  head->next = &other;
  const int32_t free = g_buf_pool_ctxt->free_count;
  RunOn(WLAN_THREAD_RT, [head] { _wlan_mgmt_rx_complete_from_host(head); });
  EXPECT_EQ(1, sim::fatal_count());
  EXPECT_NE(nullptr, std::strstr(cmnos_assert_reason(), "wlan_mgmt_txrx")) << cmnos_assert_reason();
  EXPECT_EQ(free, g_buf_pool_ctxt->free_count);
}

TEST_F(Mgmt, InstallKeyWithoutPeerOrWithAnOverlongKeyIsAnsweredAsFailed) {
  CreateAp(false);
  struct Case {
    const char* name;
    uint32_t key_bytes, key_len;
    bool mac_zeroed;
  };
  const Case cases[] = {
      {"no peer", 16, 16, true},
      {"length beyond the bytes", 16, 17, false},
      {"length beyond the pending node", 64, 65, false},
      {"length with no bytes at all", 0, 4, false},
  };
  for (const Case& c : cases) {
    InstallKey k;
    k.vdev = kAp;
    std::memcpy(k.mac, kPeerMac, 6);
    k.key_index = 2;
    k.cipher = 4;
    k.key.assign(c.key_bytes, 0xab);
    k.key_len_override = c.key_len;
    const auto ev = Cmd(build_install_key(k));
    ASSERT_EQ(1u, ev.size()) << c.name;
    const auto r = parse_install_key_complete(ev[0]);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(0xffffffffu, r->status) << c.name;
    EXPECT_EQ(kAp, r->vdev);
    EXPECT_EQ(2u, r->key_index);
    const uint8_t zero[6] = {};
    EXPECT_EQ(0, std::memcmp(r->mac, c.mac_zeroed ? zero : kPeerMac, 6)) << c.name;
  }
  EXPECT_EQ(0u, sim::diag_watch_count());
  ExpectClean();
}

// ---- the crypto test -------------------------------------------------------------------

// The data comes back from the engine; the key entry carries the key type,
// the key and both addresses of the header.
TEST_F(Mgmt, CryptoTestRunsUpTo1512BytesAndBuildsTheKeyEntry) {
  CreateAp(false);
  CryptoTest c;
  c.vdev = kAp;
  c.data.assign(1512, 0);
  for (size_t i = 0; i < c.data.size(); ++i) c.data[i] = (uint8_t)i;
  c.header.assign(24, 0);
  c.header[0] = 0x08;  // data
  for (int i = 0; i < 6; ++i) c.header[4 + i] = (uint8_t)(0xa0 + i), c.header[10 + i] = (uint8_t)(0xb0 + i);
  c.key.assign(16, 0x5a);
  c.pn = 0x0000123456789abcull;
  const auto ev = Cmd(build_crypto_test(c));
  ASSERT_EQ(1u, ev.size());
  const auto r = parse_crypto_resp(ev[0]);
  ASSERT_TRUE(r);
  EXPECT_EQ(0u, r->status);
  EXPECT_EQ(1512u, r->data_len);
  EXPECT_EQ(c.data, r->data);
  EXPECT_EQ(24u, wal_crypto_engine.hdr_len);
  EXPECT_EQ(c.pn, wal_crypto_engine.pn);
  const uint8_t* k = wal_crypto_engine.key_entry;
  EXPECT_EQ(4u, (uint32_t)(k[2] & 0xf));  // 128-bit key type
  EXPECT_EQ(0x5a, k[16]);
  EXPECT_EQ(0, std::memcmp(k + 4, &c.header[4], 6));
  EXPECT_EQ(0, std::memcmp(k + 10, &c.header[10], 6));
  ExpectClean();
}

// What the host may get wrong is answered with the error form and reaches
// no engine: data above 1512 bytes or beyond its TLV, another cipher, a
// key above 32 bytes, an engine mode other than 0 or 1, and a header
// (four addresses, QoS, HT control: 36 bytes) beyond the 32 the command holds.
TEST_F(Mgmt, CryptoTestRefusalsAnswerWithTheErrorForm) {
  CreateAp(false);
  struct Case {
    const char* name;
    std::function<void(CryptoTest&)> edit;
    uint32_t engine_mode;
  };
  const Case cases[] = {
      {"1513 data bytes", [](CryptoTest& c) { c.data.assign(1513, 1); }, 0},
      {"data length beyond the TLV", [](CryptoTest& c) { c.data.assign(8, 1), c.data_len_override = 64; }, 0},
      {"cipher 3", [](CryptoTest& c) { c.cipher = 3; }, 0},
      {"33-byte key", [](CryptoTest& c) { c.key.assign(32, 1), c.key_len_override = 33; }, 0},
      {"engine mode 2", [](CryptoTest&) {}, 2},
      {"36-byte header",
       [](CryptoTest& c) {
         c.header.assign(32, 0);
         c.header[0] = 0x88;  // QoS data
         c.header[1] = 0x83;  // to-DS, from-DS, order
       },
       0},
  };
  for (const Case& tc : cases) {
    CryptoTest c;
    c.vdev = kAp;
    c.data.assign(16, 7);
    tc.edit(c);
    wal_crypto_engine.mode = tc.engine_mode;
    const uint32_t posts = wal_crypto_engine.posts;
    const auto ev = Cmd(build_crypto_test(c));
    ASSERT_EQ(1u, ev.size()) << tc.name;
    const auto r = parse_crypto_resp(ev[0]);
    ASSERT_TRUE(r) << tc.name;
    EXPECT_EQ(0xffffffffu, r->status) << tc.name;
    EXPECT_TRUE(r->data.empty()) << tc.name;
    EXPECT_EQ(posts, wal_crypto_engine.posts) << tc.name;
  }
  // A 32-byte header (four addresses and QoS) and a 256-bit key still run.
  wal_crypto_engine.mode = 1;
  CryptoTest c;
  c.vdev = kAp;
  c.key.assign(32, 3);
  c.data.assign(5, 9);
  c.header.assign(32, 0);
  c.header[0] = 0x88;
  c.header[1] = 0x03;
  const auto r = parse_crypto_resp(One(Cmd(build_crypto_test(c))));
  ASSERT_TRUE(r);
  EXPECT_EQ(0u, r->status);
  EXPECT_EQ(32u, wal_crypto_engine.hdr_len);
  EXPECT_EQ(std::vector<uint8_t>(5, 9), r->data);
  ExpectClean();
}

// ---- the command-buffer routes ------------------------------------------------------------

// A 0x7006 for a vdev that does not exist, whose frame length runs past
// the message, or on a vdev type without a peer to send from, gives its
// buffer back to HTC and sends nothing; the host's
// receive path keeps going (many such commands do not starve it).
TEST_F(Mgmt, FrameInTheCommandForNoVdevOrTooLongGoesBackToHtc) {
  std::vector<uint8_t> frame(40, 0);
  frame[0] = 0xd0;
  for (int i = 0; i < 30; ++i) {
    (void)Cmd(build_mgmt_tx_send(3, kPeerMac, frame));
    (void)Cmd(build_mgmt_tx_send(kVdevs + 5, kPeerMac, frame));
  }
  CreateAp(false);
  (void)Cmd(build_mgmt_tx_send(kAp, kPeerMac, frame, 2000));
  (void)Cmd(build_mgmt_tx_send(kAp, kPeerMac, frame, 41));
  // A monitor vdev has no peer to send from.
  (void)Cmd(build_vdev_create(2, kVdevMonitor, 0, kStaMac));
  (void)Cmd(build_mgmt_tx_send(2, kPeerMac, frame));
  EXPECT_EQ(0u, local_air::count());
  // The receive path still serves commands.
  CryptoTest c;
  c.vdev = kAp;
  EXPECT_EQ(1u, Cmd(build_crypto_test(c)).size());
  ExpectClean();
}

std::vector<uint8_t> Beacon(const std::vector<uint8_t>& elements) {
  std::vector<uint8_t> b(36 + elements.size(), 0);  // header (24), timestamp, interval, capability
  b[0] = 0x80;
  for (size_t i = 0; i < elements.size(); ++i) b[36 + i] = elements[i];
  return b;
}

// A beacon goes out only while the lower MAC waits for the host's beacon
// (from the up until a beacon of the vdev is in flight, and again once its
// beacon-sent callback ran), as the host wrote it, on the access point's beacon queue
// (TID 18); its TIM element (wholly inside the beacon) sets the next DTIM
// time and the group-traffic flag.
TEST_F(Mgmt, BeaconInTheCommandIsSentOnlyWhenWaitedForAndReadsItsTim) {
  const std::vector<uint8_t> tim = {0x00, 0x03, 'a', 'b', 'c', 0x05, 0x04, 0x00, 0x02, 0x01, 0x00};
  CreateAp(false);
  (void)Cmd(build_beacon_tx(kAp, Beacon(tim)));  // created, not up: no beacon is awaited
  VdevStart s;
  s.chan.mhz = s.chan.band_center1 = 2412;
  (void)Cmd(build_vdev_start(kAp, s));
  (void)Cmd(build_vdev_up(kAp, 0, kApMac));
  wal_vdev* w = vdev(kAp)->wal;
  constexpr uint32_t kIntervalUs = 100 * 1024;  // the up's default beacon interval, 100 TU
  ASSERT_EQ(kIntervalUs, w->bcn_intval);
  EXPECT_EQ(0u, local_air::count());

  EXPECT_EQ(1u, w->beacon_ready);
  local_air::hold();  // the beacon stays in flight (and its command buffer with it)
  const uint64_t tsf_before = wal_vdev_get_tsf64(w);
  (void)Cmd(build_beacon_tx(kAp, Beacon(tim)));
  const uint64_t tsf_after = wal_vdev_get_tsf64(w);
  EXPECT_EQ(0u, w->beacon_ready) << "no beacon awaited while one is in flight";
  ASSERT_TRUE(local_air::release());
  local_air::unhold();
  EXPECT_EQ(1u, w->beacon_ready) << "the beacon-sent callback awaits the next";
  ASSERT_EQ(1u, local_air::count());
  const local_air::Sent f = local_air::last();
  EXPECT_EQ(local_air::kLocal, f.how);
  EXPECT_EQ(18u, f.tid);
  EXPECT_EQ(Beacon(tim), f.bytes);
  EXPECT_GE(w->next_dtim_tsf, tsf_before + kIntervalUs);  // the TSF when the beacon went, plus the interval
  EXPECT_LE(w->next_dtim_tsf, tsf_after + kIntervalUs);
  EXPECT_TRUE(w->flags & (1u << 2));  // group traffic buffered

  // Completed: the next beacon is awaited. A TIM that runs past the
  // beacon's end is not read: no DTIM time, the group flag cleared.
  const uint64_t dtim = w->next_dtim_tsf;
  const std::vector<uint8_t> cut = Beacon({0x05, 0x09, 0x00, 0x02, 0x01});
  (void)Cmd(build_beacon_tx(kAp, cut));
  ASSERT_EQ(2u, local_air::count());
  EXPECT_EQ(cut, local_air::last().bytes);
  EXPECT_EQ(dtim, w->next_dtim_tsf);
  EXPECT_FALSE(w->flags & (1u << 2));
  // A TIM of three bytes (count, period, bitmap control) is read; one of
  // two is none.
  sim::clock_advance_us(1000);
  ASSERT_TRUE(sim::wait_idle());
  (void)Cmd(build_beacon_tx(kAp, Beacon({0x05, 0x03, 0x00, 0x02, 0x01})));
  ASSERT_EQ(3u, local_air::count());
  EXPECT_GE(w->next_dtim_tsf, dtim + 1000);
  EXPECT_TRUE(w->flags & (1u << 2));
  const uint64_t dtim3 = w->next_dtim_tsf;
  (void)Cmd(build_beacon_tx(kAp, Beacon({0x05, 0x02, 0x00, 0x02})));
  ASSERT_EQ(4u, local_air::count());
  EXPECT_EQ(dtim3, w->next_dtim_tsf);
  EXPECT_FALSE(w->flags & (1u << 2));
  // A length beyond the message sends nothing.
  (void)Cmd(build_beacon_tx(kAp, Beacon(tim), 400));
  EXPECT_EQ(4u, local_air::count());
  // Nor does a beacon the lower MAC does not wait for (one of the vdev's
  // own in flight): its TIM is not read either.
  w->beacon_ready = 0;
  (void)Cmd(build_beacon_tx(kAp, Beacon(tim)));
  EXPECT_EQ(4u, local_air::count());
  EXPECT_EQ(0u, w->beacon_ready);
  EXPECT_EQ(dtim3, w->next_dtim_tsf);
  EXPECT_FALSE(w->flags & (1u << 2));
  w->beacon_ready = 1;
  ExpectClean();
}

// A beacon for an access point that went down and stopped (its TSF slot
// given back) is refused, even one whose TIM asks for the DTIM time.
TEST_F(Mgmt, BeaconInTheCommandForAStoppedVdevIsRefused) {
  const std::vector<uint8_t> dtim0 = {0x00, 0x03, 'a', 'b', 'c', 0x05, 0x04, 0x00, 0x02, 0x01, 0x00};
  CreateAp(false);
  VdevStart s;
  s.chan.mhz = s.chan.band_center1 = 2412;
  (void)Cmd(build_vdev_start(kAp, s));
  (void)Cmd(build_vdev_up(kAp, 0, kApMac));
  (void)Cmd(build_beacon_tx(kAp, Beacon(dtim0)));
  ASSERT_EQ(1u, local_air::count());
  (void)Cmd(build_vdev_down(kAp));
  (void)Cmd(build_vdev_stop(kAp));
  ASSERT_TRUE(sim::wait_idle());
  (void)Cmd(build_beacon_tx(kAp, Beacon(dtim0)));
  EXPECT_EQ(1u, local_air::count());
  ExpectClean();
}

// 0x7002 reaches the lower MAC only for an up vdev; 0x7004 through the
// table does nothing.
TEST_F(Mgmt, BeaconByReferenceOnlyForAnUpVdev) {
  const auto by_ref = [](uint32_t vdev, uint32_t len = 300) {
    return build_cmd(wmi_host::WMI_MGMT_BCN_BY_REF_CMDID,
                     TlvWriter().struc(0x1a5, {vdev, 0x1000, 0x2, len, 7}).bytes());
  };
  CreateAp(false);
  (void)Cmd(by_ref(kAp));
  (void)Cmd(build_cmd(wmi_host::WMI_MGMT_7004_CMDID, TlvWriter().struc(0x1a8, {kAp}).bytes()));
  EXPECT_EQ(0u, local_air::count());
  const wal_beacon_record* rec = g_wal_soc->pdev[0]->beacon;
  ASSERT_TRUE(rec);
  EXPECT_EQ(0u, rec->last_len);
  VdevStart s;
  (void)Cmd(build_vdev_start(kAp, s));
  (void)Cmd(build_vdev_up(kAp, 0, kApMac));
  (void)Cmd(by_ref(kAp));
  // The beacon by reference reached the lower MAC, which could not read
  // the frame at that address (no firmware memory region holds it).
  EXPECT_EQ(0u, local_air::count());
  EXPECT_EQ(0x1000u, (uint32_t)rec->last_addr);  // the address's low word
  EXPECT_EQ(300u, rec->last_len);
  EXPECT_EQ(1u, rec->unreadable);
  // A vdev that sends its beacons itself ignores the host's; so does one
  // that went down (its lower-MAC vdev still waits for a beacon).
  alignas(8) static uint8_t offload[64];
  vdev(kAp)->bcn_tx_offload = reinterpret_cast<beacon_tx_offload_ctxt*>(offload);
  (void)Cmd(by_ref(kAp, 301));
  vdev(kAp)->bcn_tx_offload = nullptr;
  EXPECT_EQ(300u, rec->last_len);
  (void)Cmd(build_vdev_down(kAp));
  ASSERT_FALSE(vdev(kAp)->state_flags & WLAN_VDEV_ST_UP);
  ASSERT_EQ(1u, vdev(kAp)->wal->beacon_ready);
  (void)Cmd(by_ref(kAp, 302));
  EXPECT_EQ(300u, rec->last_len);
  EXPECT_EQ(1u, rec->unreadable);
  ExpectClean();
}

// ---- completions ---------------------------------------------------------------------------

// A completion alone is 0x7006 with the lower status mapped (3 and 2 swap)
// and the lower value + 1; an immediate one is 0x7009.
TEST_F(Mgmt, SingleAndImmediateCompletionsMapTheStatus) {
  const uint32_t map[][2] = {{0, 0}, {1, 1}, {2, 3}, {3, 2}, {4, 4}};
  for (const auto& m : map) {
    InFlight(1);
    Complete(WLAN_THREAD_TAC0, 7, m[0], 10, 0, 99);
    const auto r = parse_mgmt_tx_compl(One(Events()));
    ASSERT_TRUE(r);
    EXPECT_EQ(7u, r->desc_id);
    EXPECT_EQ(m[1], r->status) << m[0];
    EXPECT_EQ(11u, r->value_plus1);
    EXPECT_EQ(99u, r->ppdu);
    EXPECT_FALSE(r->has_record);
  }
  InFlight(1);
  Complete(WLAN_THREAD_TAC1, 8, 2, 4, 1);
  const auto i = parse_mgmt_tx_immediate(One(Events()));
  ASSERT_TRUE(i);
  EXPECT_EQ(8u, i->desc_id);
  EXPECT_EQ(3u, i->status);
  EXPECT_EQ(5u, i->value_plus1);
  EXPECT_EQ(0u, wlan_mgmt_tx_get_pending_cnt());
  // A completion no frame waits for (a refused beacon by reference) goes
  // alone and leaves nothing counted.
  Complete(WLAN_THREAD_TAC0, 12, 0, 1);
  const auto stray = parse_mgmt_tx_compl(One(Events()));
  ASSERT_TRUE(stray);
  EXPECT_EQ(12u, stray->desc_id);
  EXPECT_EQ(0u, wlan_mgmt_tx_get_pending_cnt());
  EXPECT_EQ(0, g_wlan_mgmt_tx_ctxt->in_flight);
  ExpectClean();
}

// Three completions while other frames are in flight, from both transmit
// threads, wait for the 1000-microsecond timer and go as one bundle.
TEST_F(Mgmt, CompletionsWhileFramesAreInFlightGoAsOneBundleAtTheTimer) {
  InFlight(5);
  Complete(WLAN_THREAD_TAC0, 1, 0);
  Complete(WLAN_THREAD_TAC1, 2, 2);
  Complete(WLAN_THREAD_TAC0, 3, 0, 0, 0, 33);
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(2u + 3u, wlan_mgmt_tx_get_pending_cnt());
  sim::clock_advance_us(1001);
  ASSERT_TRUE(sim::wait_idle());
  wmi->pump();
  const auto b = parse_mgmt_tx_bundle(One(Events()));
  ASSERT_TRUE(b);
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3}), b->desc_ids);
  EXPECT_EQ((std::vector<uint32_t>{0, 3, 0}), b->statuses);
  EXPECT_EQ(33u, b->ppdus[2]);
  EXPECT_EQ(0u, b->records);
  // Nothing more comes from the earlier timer.
  sim::clock_advance_us(5000);
  ASSERT_TRUE(sim::wait_idle());
  wmi->pump();
  EXPECT_TRUE(Events().empty());
  ExpectClean();
}

// The fifteenth entry sends the bundle at once; with per-frame records a
// bundle is sent before it outgrows its event (four entries of 76 bytes).
TEST_F(Mgmt, AFullBundleIsSentAtOnce) {
  InFlight(40);
  for (uint32_t i = 0; i < 15; ++i) Complete(i % 2 ? WLAN_THREAD_TAC1 : WLAN_THREAD_TAC0, 100 + i, 0);
  wmi->pump();
  auto b = parse_mgmt_tx_bundle(One(Events()));
  ASSERT_TRUE(b);
  EXPECT_EQ(15u, b->desc_ids.size());
  EXPECT_EQ(114u, b->desc_ids.back());

  RecordsOn();
  for (uint32_t i = 0; i < 4; ++i) Complete(WLAN_THREAD_TAC0, 200 + i, 0, i);
  wmi->pump();
  b = parse_mgmt_tx_bundle(One(Events()));
  ASSERT_TRUE(b);
  EXPECT_EQ(4u, b->desc_ids.size());
  EXPECT_EQ(4u, b->records);
  // A completion alone carries its record.
  InFlight(1);
  Complete(WLAN_THREAD_TAC0, 9, 0, 6);
  const auto r = parse_mgmt_tx_compl(One(Events()));
  ASSERT_TRUE(r && r->has_record);
  EXPECT_EQ(6u, r->record.at(0));
  ExpectClean();
}

// A local frame that the lower MAC reports with its frame comes back as
// 0x5011: the record and the frame padded to a word; one too long for an
// event is dropped with a log.
TEST_F(Mgmt, LocalFrameCompletionCarriesRecordAndFrame) {
  uint8_t rec[64] = {};
  rec[4] = 0x42;
  // The upper MAC installed it in the pdev as its local completion with frame.
  wal_local_txcomp_evt_fn local = wal_pdev_get_local_txcomp_handler(g_wlan_dev->wal_devs[0]);
  ASSERT_EQ(&wlan_mgmt_local_tx_wmi_txcomp_send_evt, local);
  // The frame padded with zeros to a whole word.
  const std::pair<uint16_t, size_t> kPads[] = {{27, 28}, {28, 28}, {29, 32}, {1, 4}};
  for (const auto& [len, padded] : kPads) {
    SCOPED_TRACE(len);
    RunOn(WLAN_THREAD_TAC0, [&, len = len] {
      wlan_buf_desc* b = wlan_buf_get_mgmt_buffer(0x1, 0);
      ASSERT_TRUE(b);
      b->length = len;
      std::memset(b->data, 0xc0, len);
      std::memset(b->data + len, 0x77, 4);
      local(rec, b);
      wlan_buf_recycle_buffers(b);
    });
    wmi->pump();
    const auto r = parse_local_mgmt_compl(One(Events()));
    ASSERT_TRUE(r);
    EXPECT_EQ(0x42u, r->record.at(0));
    ASSERT_EQ(padded, r->frame.size());
    for (size_t i = 0; i < padded; ++i) EXPECT_EQ(i < len ? 0xc0 : 0, r->frame[i]) << i;
  }
  // One too long for an event is dropped.
  RunOn(WLAN_THREAD_TAC0, [&] {
    wlan_buf_desc* b = wlan_buf_get_mgmt_buffer(0x1, 0);
    ASSERT_TRUE(b);
    b->length = 400;
    local(rec, b);
    wlan_buf_recycle_buffers(b);
  });
  wmi->pump();
  EXPECT_TRUE(Events().empty());
  ExpectClean();
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// With peers of the peer table (created on "WLAN RT" as the peer commands do).
class MgmtPeers : public Mgmt {
 public:
  // A peer of `vdev` for `mac` of `type`, associated (state 3) when asked.
  wlan_peer* Peer(uint32_t vdev_id, const uint8_t* mac, uint8_t type, bool assoc) {
    wlan_peer* p = nullptr;
    RunOn(WLAN_THREAD_RT, [&] {
      p = wlan_alloc_new_peer(vdev(vdev_id), mac, type);
      if (p && assoc) p->state = (uint16_t)((p->state & ~WLAN_PEER_STATE_ASSOC_MASK) | WLAN_PEER_STATE_ASSOCIATED);
    });
    EXPECT_TRUE(p);
    return p;
  }
  // A station vdev with its access point as BSS peer.
  wlan_peer* Station(bool assoc) {
    (void)Cmd(build_vdev_create(kSta, kVdevSta, 0, kStaMac));
    wlan_peer* bss = Peer(kSta, kApMac, WLAN_PEER_TYPE_SELF, assoc);
    EXPECT_EQ(static_cast<void*>(bss), vdev(kSta)->bss_peer);
    return bss;
  }
  InstallKeyComplete Install(uint32_t vdev_id, const uint8_t* mac, uint32_t cipher, uint32_t flags = 0,
                             size_t key_bytes = 16, uint32_t tx_mic = 0, uint32_t rx_mic = 0) {
    InstallKey k;
    k.vdev = vdev_id;
    std::memcpy(k.mac, mac, 6);
    k.key_index = 1;
    k.key_flags = flags;
    k.cipher = cipher;
    k.key.assign(key_bytes, 0x3c);
    k.tx_mic_len = tx_mic;
    k.rx_mic_len = rx_mic;
    const auto ev = Cmd(build_install_key(k));
    if (ev.empty()) return InstallKeyComplete{0xff, 0, 0, {}, 0xdead};
    EXPECT_EQ(1u, ev.size());
    return parse_install_key_complete(ev[0]).value_or(InstallKeyComplete{});
  }
  // The key object the address search table gives for the peer's address,
  // key index and group flag, and its first key bytes (from word 4).
  static const wal_sw_peer_key* PeerKey(const wlan_peer* p, uint32_t index, uint32_t group) {
    if (!p || !p->wal || !p->wal->pdev) return nullptr;
    auto* t = static_cast<wal_ast_table*>(p->wal->pdev->ast);
    return static_cast<const wal_sw_peer_key*>(zn_wal_ast_search_sw_peer_key(t, p->mac_addr, index, group, nullptr));
  }
  static std::vector<uint8_t> KeyBytes(const wal_sw_peer_key* k, size_t n) {
    const auto* b = reinterpret_cast<const uint8_t*>(&k->hw[4]);
    return std::vector<uint8_t>(b, b + n);
  }
  // The station's deauthentication (`deauth` 1) or disassociation from its
  // access point, for `reason`, on the vdev's MAC.
  static wlan_mgmt_deauth_req StationDeauthReq(uint32_t deauth, uint16_t reason) {
    wlan_mgmt_deauth_req r = {};
    r.vdev = vdev(kSta);
    std::memcpy(r.da, kApMac, 6);
    std::memcpy(r.sa, kStaMac, 6);
    std::memcpy(r.bssid, kApMac, 6);
    r.deauth = deauth;
    r.reason = reason;
    r.mac_id = -1;
    return r;
  }
};

// An access point's pairwise key for an associated station goes to key
// management; the peer is marked keyed and the lower-MAC peer authorised.
TEST_F(MgmtPeers, InstallKeyForAnAssociatedStationReachesKeyManagement) {
  CreateAp(true);
  wlan_peer* p = Peer(kAp, kPeerMac, WLAN_PEER_TYPE_STA, true);
  const auto r = Install(kAp, kPeerMac, 4);
  EXPECT_EQ(0u, r.status);
  EXPECT_EQ(0, std::memcmp(r.mac, kPeerMac, 6));
  EXPECT_EQ(1u, sim::diag_watch_count());
  // The key (cipher 4, index 1) sits in the peer's key object of index 1:
  // MAC cipher code 6, the 16 bytes in words 4-7.
  const wal_sw_peer_key* key = PeerKey(p, 1, 0);
  ASSERT_NE(nullptr, key);
  EXPECT_EQ(6u, key->hw[0] >> 16 & 0xf);
  EXPECT_EQ(std::vector<uint8_t>(16, 0x3c), KeyBytes(key, 16));
  EXPECT_TRUE(p->flags & (1u << 6)) << "a pairwise key installed";
  EXPECT_TRUE(p->flags & 1u);
  EXPECT_EQ(2u, wal_param(p->wal, WAL_PEER_PARAM_AUTH));
  // Key removal (cipher 0) is delivered to the lower-MAC peer's listeners
  // of data event 4096 (here one that counts).
  static std::atomic<uint32_t> removed{0};
  removed = 0;
  const wal_peer_data_event_fn count = [](wal_peer*, const uint32_t* rec) {
    if (rec[0] == 4096) ++removed;
  };
  RunOn(WLAN_THREAD_BE, [&] { EXPECT_EQ(0u, wal_register_data_event_notif(p->wal, nullptr, count, 4096)); });
  EXPECT_EQ(0u, Install(kAp, kPeerMac, 0).status);
  EXPECT_EQ(1u, removed.load());
  RunOn(WLAN_THREAD_BE, [&] { EXPECT_EQ(0u, wal_unregister_data_event_notif(p->wal, nullptr, count)); });
  ExpectClean();
}

// An access point stops its channel request once no station waits for its
// key any more (its self peers do not count): the stopped stretch ends and
// the request is gone; a refused key stops nothing.
TEST_F(MgmtPeers, AccessPointStopsItsChannelRequestOnceEveryStationIsKeyed) {
  CreateAp(true);
  // The critical request alone on the channel: the beacon window the access
  // point holds once beaconing is set aside.
  RunOn(WLAN_THREAD_RT, [] { wlan_vdev_sched_release(vdev(kAp)); });
  const auto running = [] { return vdev(kAp)->crit_ch_req && vdev(kAp)->crit_ch_req->state != OCS_REQ_STOPPED; };
  ASSERT_TRUE(running());
  uint8_t second[6];
  std::memcpy(second, kPeerMac, 6);
  second[5] = 0x02;
  Peer(kAp, kPeerMac, WLAN_PEER_TYPE_STA, true);
  wlan_peer* p2 = Peer(kAp, second, WLAN_PEER_TYPE_STA, false);
  EXPECT_EQ(0u, Install(kAp, kPeerMac, 4).status);
  EXPECT_TRUE(running());
  // A group key before the association keys nothing; once associated, the
  // same key again is refused by key management as installed already, and
  // keys nothing either.
  EXPECT_EQ(0u, Install(kAp, second, 4, 1).status);
  RunOn(WLAN_THREAD_RT, [&] { p2->state = (uint16_t)((p2->state & ~WLAN_PEER_STATE_ASSOC_MASK) | WLAN_PEER_STATE_ASSOCIATED); });
  (void)Install(kAp, second, 4, 1);
  EXPECT_TRUE(sim::diag_contains("group key 1 installed already"));
  EXPECT_TRUE(running());
  EXPECT_EQ(0u, Install(kAp, second, 4).status);
  EXPECT_EQ(nullptr, vdev(kAp)->crit_ch_req);
  ExpectClean();
}

// A station's pairwise key waits while the EAPOL exchange is pending and is
// answered when the lower MAC reports the exchange done; a second deferred
// key replaces the first, and cipher 0 drops a deferred key and its notifier.
TEST_F(MgmtPeers, PairwiseKeyWaitsForTheEapolExchange) {
  wlan_peer* bss = Station(true);
  bss->wal->flag_word |= WAL_PEER_F_KEY_EXCHANGE | WAL_PEER_F_EAPOL_PENDING;
  EXPECT_EQ(0xffu, Install(kSta, kApMac, 4, 0, 16).vdev);  // no answer yet
  EXPECT_EQ(0xffu, Install(kSta, kApMac, 4, 0, 32).vdev);
  EXPECT_EQ(1u, wlan_vdev_pending_key_in_use(kSta));
  EXPECT_EQ(0u, sim::diag_watch_count());
  EXPECT_TRUE(bss->wal->data_event_mask & 0x4000000u) << "the peer listens for the end of the exchange";
  // The lower MAC reports the exchange done (data event 0x4000000).
  RunOn(WLAN_THREAD_TAC0, [&] {
    uint32_t rec[WAL_PEER_DATA_EV_RECORD_WORDS] = {};
    zn_wal_peer_deliver_event(bss->wal, rec, 0x4000000);
  });
  const auto ev = Events();
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ(0u, parse_install_key_complete(ev[0])->status);
  EXPECT_EQ(1u, sim::diag_watch_count());
  const wal_sw_peer_key* key = PeerKey(bss, 1, 0);
  ASSERT_NE(nullptr, key);
  EXPECT_EQ(8u, key->hw[0] >> 16 & 0xf) << "the second key: 32 bytes";
  EXPECT_EQ(0u, wlan_vdev_pending_key_in_use(kSta));
  EXPECT_FALSE(bss->wal->data_event_mask & 0x4000000u) << "its notifier is gone";

  bss->wal->flag_word |= WAL_PEER_F_EAPOL_PENDING;
  EXPECT_EQ(0xffu, Install(kSta, kApMac, 4).vdev);
  EXPECT_EQ(0u, Install(kSta, kApMac, 0).status);  // removal: the deferred key is dropped, answered
  EXPECT_EQ(0u, wlan_vdev_pending_key_in_use(kSta));
  EXPECT_FALSE(bss->wal->data_event_mask & 0x4000000u) << "its notifier is gone";
  EXPECT_EQ(1u, sim::diag_watch_count());
  ExpectClean();
}

// A station's group management key goes to the PMF offload with its MICs
// taken off; MIC lengths above the key length are refused.
TEST_F(MgmtPeers, GroupManagementKeyGoesToThePmfOffload) {
  Station(true);
  const wlan_pmf_offload_ctx* pmf = vdev(kSta)->pmf;
  ASSERT_NE(nullptr, pmf);
  EXPECT_EQ(0u, pmf->igtk_installed);
  EXPECT_EQ(0u, Install(kSta, kApMac, 7, 1, 24, 8, 0).status);
  EXPECT_EQ(1u, pmf->igtk_installed);
  EXPECT_EQ(16u, pmf->igtk_len);
  EXPECT_EQ(7u, pmf->igtk_cipher);
  EXPECT_EQ(1u, pmf->igtk_key_idx);
  EXPECT_EQ(0x3c, pmf->igtk[0]);
  EXPECT_EQ(0u, sim::diag_watch_count());
  EXPECT_EQ(0xffffffffu, Install(kSta, kApMac, 10, 1, 16, 8, 9).status);
  EXPECT_EQ(7u, pmf->igtk_cipher) << "the refused key changed nothing";
  ExpectClean();
}

std::vector<uint8_t> Mgmt80211(uint8_t fc0, const uint8_t* ra, const uint8_t* ta, size_t body) {
  std::vector<uint8_t> f(24 + body, 0);
  f[0] = fc0;
  std::memcpy(&f[4], ra, 6);
  std::memcpy(&f[10], ta, 6);
  std::memcpy(&f[16], ta, 6);
  for (size_t i = 0; i < body; ++i) f[24 + i] = (uint8_t)(0x40 + i);
  return f;
}

// Host frames by value and by reference: a unicast frame of an access
// point goes to its peer with queue 17 and the lower MAC's rate; a group
// frame to the BSS peer; a probe response takes the channel path (queue 19
// with the MAC's self peer, the probe-response retry limit). Each completes
// as 0x7006 with its descriptor id.
TEST_F(MgmtPeers, HostFramesByValueAndByReference) {
  CreateAp(true);
  wlan_peer* sta = Peer(kAp, kPeerMac, WLAN_PEER_TYPE_STA, true);
  MgmtTx m;
  m.vdev = kAp;
  m.desc_id = 0x11;
  m.frame = Mgmt80211(0xd0, kPeerMac, kApMac, 8);
  auto ev = Cmd(build_mgmt_tx(wmi_host::WMI_MGMT_TX_HOST_CMDID, m));
  ASSERT_EQ(1u, local_air::count());
  auto f = Sent(0);
  EXPECT_EQ(local_air::kMgmt, f->how);
  EXPECT_EQ(static_cast<void*>(sta->wal), f->wal_peer);
  EXPECT_EQ(17u, f->tid);
  EXPECT_EQ(0xffffffffu, f->rate);
  EXPECT_EQ(32u, f->len);
  auto fr = ieee80211::decode(f->bytes);
  ASSERT_TRUE(fr);
  EXPECT_TRUE(fr->is(ieee80211::Type::Mgmt, ieee80211::kSubAction));
  auto c = parse_mgmt_tx_compl(One(ev));
  ASSERT_TRUE(c);
  EXPECT_EQ(0x11u, c->desc_id);

  // By reference: the first 24 bytes carried, the frame 200 bytes long.
  m.desc_id = 0x12;
  m.host_addr = 0x1234500000ull;
  m.frame = Mgmt80211(0xd0, kPeerMac, kApMac, 0);
  m.frame_len = 200;
  ev = Cmd(build_mgmt_tx(wmi_host::WMI_MGMT_TX_HOST_CMDID, m));
  EXPECT_EQ(200u, Sent(1)->len);
  EXPECT_EQ(0x12u, parse_mgmt_tx_compl(One(ev))->desc_id);

  // Group-addressed: the BSS peer. This access point has no BSS peer row
  // (its own address is its self peer's), and the lower MAC refuses a frame
  // without a peer: nothing is sent and the host hears of a failure.
  ASSERT_FALSE(vdev(kAp)->bss_peer);
  const uint8_t bcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  MgmtTx g;
  g.vdev = kAp;
  g.desc_id = 0x13;
  g.frame = Mgmt80211(0xd0, bcast, kApMac, 4);
  (void)Cmd(build_mgmt_tx(wmi_host::WMI_MGMT_TX_HOST_CMDID, g));
  EXPECT_EQ(2u, local_air::count());
  EXPECT_FALSE(Sent(2));

  // A probe response: the channel path.
  MgmtTx pr;
  pr.vdev = kAp;
  pr.frame = Mgmt80211(0x50, kPeerMac, kApMac, 12);
  (void)Cmd(build_mgmt_tx(wmi_host::WMI_MGMT_TX_IMMEDIATE_CMDID, pr));
  f = Sent(2);
  EXPECT_EQ(19u, f->tid);
  const wlan_peer* self = static_cast<const wlan_peer*>(vdev(kAp)->self_peers[vdev(kAp)->mac_id & 1]);
  EXPECT_EQ(self ? static_cast<void*>(self->wal) : nullptr, f->wal_peer);
  EXPECT_EQ(8u, (f->rate >> 19) & 0xf);  // the probe-response retry limit
  EXPECT_EQ(67u, f->rate & 0xff);        // 2.4 GHz without a fixed management rate

  // A header alone, carried whole, goes (a frame whose body the lower MAC
  // reads, an action frame, needs that body).
  MgmtTx h;
  h.vdev = kAp;
  h.desc_id = 0x14;
  h.frame = Mgmt80211(0x40, kPeerMac, kApMac, 0);  // no body to read
  ASSERT_EQ(24u, h.frame.size());
  (void)Cmd(build_mgmt_tx(wmi_host::WMI_MGMT_TX_HOST_CMDID, h));
  ASSERT_EQ(4u, local_air::count());
  EXPECT_EQ(24u, Sent(3)->len);
  ExpectClean();
}

// 0x7009 with transmit parameters: queue 30 from the self peer of the
// vdev's MAC; the rate word takes the parameters' rate code (bits 0-7), a
// chain mask of one bit per stream (bits 8-11 of the parameters, eight
// streams at most) and their retry limit (bits 28-31), 15 when it is 0.
TEST_F(MgmtPeers, TransmitParametersMakeTheRateWord) {
  CreateAp(true);
  Peer(kAp, kPeerMac, WLAN_PEER_TYPE_STA, true);
  const struct {
    uint32_t params;
    uint32_t code, chains, retry;
  } kRows[] = {
      {0x0000022c, 0x2c, 0x03, 15}, {0x5000010b, 0x0b, 0x01, 5},  {0x00000781, 0x81, 0x7f, 15},
      {0x10000842, 0x42, 0xff, 1},  {0xf0000903, 0x03, 0xff, 15}, {0x00000f07, 0x07, 0xff, 15},
      {0x00000006, 0x06, 0x00, 15},
  };
  const wlan_peer* self = static_cast<const wlan_peer*>(vdev(kAp)->self_peers[vdev(kAp)->mac_id & 1]);
  ASSERT_TRUE(self);
  size_t n = 0;
  for (const auto& r : kRows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.params);
    MgmtTx m;
    m.vdev = kAp;
    m.desc_id = 0x30 + (uint32_t)n;
    m.frame = Mgmt80211(0xd0, kPeerMac, kApMac, 4);
    m.with_tx_params = true;
    m.tx_params = r.params;
    (void)Cmd(build_mgmt_tx(wmi_host::WMI_MGMT_TX_IMMEDIATE_CMDID, m));
    ASSERT_EQ(++n, local_air::count());
    const auto f = Sent(n - 1);
    ASSERT_TRUE(f);
    EXPECT_EQ(30u, f->tid);
    EXPECT_EQ(static_cast<void*>(self->wal), f->wal_peer);
    EXPECT_EQ(r.code, f->rate & 0xff);
    EXPECT_EQ(r.chains, (f->rate >> 8) & 0xff);
    EXPECT_EQ(r.retry, (f->rate >> 19) & 0xf);
  }
  ExpectClean();
}

// What 0x7008 and 0x7009 get wrong is refused and nothing is sent: no such
// vdev, no frame TLV, a carried count beyond the TLV or below a header, a
// frame in the command longer than what it carries.
TEST_F(MgmtPeers, HostFrameRefusals) {
  CreateAp(true);
  struct Case {
    const char* name;
    std::function<void(MgmtTx&)> edit;
  };
  const Case cases[] = {
      {"no such vdev", [](MgmtTx& m) { m.vdev = 3; }},
      {"vdev id beyond the count", [](MgmtTx& m) { m.vdev = 200; }},
      {"no frame TLV", [](MgmtTx& m) { m.with_frame_tlv = false; }},
      {"carried beyond the TLV", [](MgmtTx& m) { m.carried_override = 64; }},
      {"shorter than a header", [](MgmtTx& m) { m.frame.resize(12), m.carried_override = 12; }},
      {"a byte short of a header", [](MgmtTx& m) { m.frame.resize(23), m.carried_override = 23; }},
      {"longer than carried", [](MgmtTx& m) { m.frame_len = 100; }},
      {"a byte longer than carried", [](MgmtTx& m) { m.frame_len = (uint32_t)m.frame.size() + 1; }},
  };
  for (uint32_t id : {0x7008u, 0x7009u})
    for (const Case& c : cases) {
      MgmtTx m;
      m.vdev = kAp;
      m.frame = Mgmt80211(0xd0, kPeerMac, kApMac, 8);
      c.edit(m);
      EXPECT_TRUE(Cmd(build_mgmt_tx(id, m)).empty()) << c.name;
      EXPECT_EQ(0u, local_air::count()) << c.name;
    }
  EXPECT_EQ(0u, wlan_mgmt_tx_get_pending_cnt());
  ExpectClean();
}

// Held host frames complete through the bundle: two in flight, the first
// completion waits for the second, which closes nothing (none in flight)
// until the timer sends both.
TEST_F(MgmtPeers, HostFramesInFlightCompleteAsABundle) {
  CreateAp(true);
  Peer(kAp, kPeerMac, WLAN_PEER_TYPE_STA, true);
  local_air::hold();
  for (uint32_t id : {1u, 2u}) {
    MgmtTx m;
    m.vdev = kAp;
    m.desc_id = id;
    m.frame = Mgmt80211(0xd0, kPeerMac, kApMac, 4);
    EXPECT_TRUE(Cmd(build_mgmt_tx(wmi_host::WMI_MGMT_TX_HOST_CMDID, m)).empty());
  }
  EXPECT_EQ(2u, wlan_mgmt_tx_get_pending_cnt());
  // The first is acknowledged, the second goes unanswered until it fails.
  ASSERT_TRUE(sim::hw::mac::sched::release_one(0));
  ASSERT_TRUE(sim::wait_idle());
  ASSERT_TRUE(local_air::release(1));
  local_air::unhold();
  EXPECT_TRUE(Events().empty());
  sim::clock_advance_us(1001);
  ASSERT_TRUE(sim::wait_idle());
  const auto b = parse_mgmt_tx_bundle(One(Events()));
  ASSERT_TRUE(b);
  EXPECT_EQ((std::vector<uint32_t>{1, 2}), b->desc_ids);
  // The unanswered frame completes with code 2 (no acknowledgement), which
  // the host hears as 3.
  EXPECT_EQ((std::vector<uint32_t>{0, 3}), b->statuses);
  EXPECT_EQ(0u, wlan_mgmt_tx_get_pending_cnt());
  ExpectClean();
}

// A frame in the command buffer for an access point's station goes to that
// peer with queue 17, the frame as the host wrote it.
TEST_F(MgmtPeers, FrameInTheCommandReachesThePeer) {
  CreateAp(true);
  wlan_peer* sta = Peer(kAp, kPeerMac, WLAN_PEER_TYPE_STA, true);
  const auto frame = Mgmt80211(0xc0, kPeerMac, kApMac, 2);
  for (int i = 0; i < 20; ++i) (void)Cmd(build_mgmt_tx_send(kAp, kPeerMac, frame));
  ASSERT_EQ(20u, local_air::count());
  // A frame shorter than a management header goes back to HTC; the header
  // alone goes.
  (void)Cmd(build_mgmt_tx_send(kAp, kPeerMac, std::vector<uint8_t>(frame.begin(), frame.begin() + 23)));
  EXPECT_EQ(20u, local_air::count());
  (void)Cmd(build_mgmt_tx_send(kAp, kPeerMac, std::vector<uint8_t>(frame.begin(), frame.begin() + 24)));
  ASSERT_EQ(21u, local_air::count());
  EXPECT_EQ(24u, Sent(20)->bytes.size());
  auto f = Sent(19);
  EXPECT_EQ(local_air::kLocal, f->how);
  EXPECT_EQ(17u, f->tid);
  EXPECT_EQ(static_cast<void*>(sta->wal), f->wal_peer);
  const auto fr = ieee80211::decode(f->bytes);
  ASSERT_TRUE(fr);
  EXPECT_TRUE(fr->is(ieee80211::Type::Mgmt, ieee80211::kSubDeauth));
  EXPECT_EQ(0x4140u, fr->reason.value_or(0));
  ExpectClean();
}

// ---- local frames ------------------------------------------------------------------------

// The PS-Poll of a station with association id 5 carries 0xc005, the BSS
// and the station's own address, the power-management bit.
TEST_F(MgmtPeers, PsPollCarriesTheAssociationId) {
  wlan_peer* bss = Station(true);
  vdev(kSta)->chan = nullptr;
  static wlan_vdev_chan chan;
  chan = {};
  chan.aid = 5;
  vdev(kSta)->chan = &chan;
  int r = -1;
  RunOn(WLAN_THREAD_RT, [&] { r = wlan_frmgen_get_pspoll(vdev(kSta), 5); });
  EXPECT_EQ(0, r);
  ASSERT_EQ(1u, local_air::count());
  auto f = Sent(0);
  EXPECT_EQ(local_air::kLocalRate, f->how);
  EXPECT_EQ(0x400003u | 1u << 8, f->rate) << "the one transmit chain of each band of a group-A SoC";
  EXPECT_EQ(static_cast<void*>(bss->wal), f->wal_peer);
  const auto fr = ieee80211::decode(f->bytes);
  ASSERT_TRUE(fr);
  EXPECT_TRUE(fr->is(ieee80211::Type::Ctrl, ieee80211::kSubPsPoll));
  EXPECT_EQ(0xc005u, fr->duration_id);
  EXPECT_EQ(5u, fr->aid());
  EXPECT_TRUE(fr->pwr_mgt);
  EXPECT_EQ(0, std::memcmp(fr->addrs[0].data(), kApMac, 6));
  EXPECT_EQ(0, std::memcmp(fr->addrs[1].data(), kStaMac, 6));
  vdev(kSta)->chan = nullptr;
  ExpectClean();
}

// A class-3 frame from a station that is no peer of the access point is
// answered with a deauthentication (reason 7) whose BSSID the frame's DS
// bits name; a four-address frame and a frame from a live peer get none.
TEST_F(MgmtPeers, Class3FrameFromAnUnknownStationIsDeauthenticated) {
  CreateAp(true);
  Peer(kAp, kPeerMac, WLAN_PEER_TYPE_STA, true);
  const uint8_t stranger[6] = {0x02, 0x99, 0x99, 0x99, 0x99, 0x01};
  const uint8_t other[6] = {0x02, 0x77, 0x77, 0x77, 0x77, 0x77};
  struct Case {
    const char* name;
    uint8_t ds;
    const uint8_t* ta;
    bool answered;
    const uint8_t* bssid;
  };
  const Case cases[] = {
      {"no DS bits: the third address", 0x0, stranger, true, other},
      {"to-DS: the first address", 0x1, stranger, true, kApMac},
      {"from-DS: the second address", 0x2, stranger, true, stranger},
      {"both DS bits: no frame", 0x3, stranger, false, nullptr},
      {"a live peer", 0x1, kPeerMac, false, nullptr},
  };
  for (const Case& c : cases) {
    const uint32_t before = local_air::count();
    wlan_mgmt_class3_hdr h = {};
    h.fc[0] = 0x08;
    h.fc[1] = c.ds;
    std::memcpy(h.addr1, kApMac, 6);
    std::memcpy(h.addr2, c.ta, 6);
    std::memcpy(h.addr3, other, 6);
    RunOn(WLAN_THREAD_BE, [&] { wlan_mgmt_send_deauth_to_unknown_sta_msg_hdlr(nullptr, &h, sizeof h); });
    ASSERT_EQ(before + (c.answered ? 1 : 0), local_air::count()) << c.name;
    if (!c.answered) continue;
    auto f = Sent(before);
    EXPECT_EQ(19u, f->tid) << c.name;
    const auto fr = ieee80211::decode(f->bytes);
    ASSERT_TRUE(fr) << c.name;
    EXPECT_TRUE(fr->is(ieee80211::Type::Mgmt, ieee80211::kSubDeauth)) << c.name;
    EXPECT_EQ(7u, fr->reason.value_or(0)) << c.name;
    EXPECT_EQ(0, std::memcmp(fr->addrs[0].data(), c.ta, 6)) << c.name;
    EXPECT_EQ(0, std::memcmp(fr->addrs[1].data(), kApMac, 6)) << c.name;
    EXPECT_EQ(0, std::memcmp(fr->addrs[2].data(), c.bssid, 6)) << c.name;
  }
  // A record shorter than a header is ignored, even one byte short.
  uint8_t shortrec[4] = {};
  RunOn(WLAN_THREAD_BE, [&] { wlan_mgmt_send_deauth_to_unknown_sta_msg_hdlr(nullptr, shortrec, sizeof shortrec); });
  wlan_mgmt_class3_hdr h = {};
  h.fc[0] = 0x08;
  std::memcpy(h.addr1, kApMac, 6);
  std::memcpy(h.addr2, stranger, 6);
  std::memcpy(h.addr3, other, 6);
  uint32_t before = local_air::count();
  RunOn(WLAN_THREAD_BE, [&] { wlan_mgmt_send_deauth_to_unknown_sta_msg_hdlr(nullptr, &h, sizeof h - 1); });
  EXPECT_EQ(before, local_air::count());

  // A receiver address no vdev holds: the first vdev in use on the current
  // channel answers, passing over an access point without a BSS peer and
  // a P2P client.
  const uint8_t nobody[6] = {0x02, 0x55, 0x55, 0x55, 0x55, 0x55};
  std::memcpy(h.addr1, nobody, 6);
  RunOn(WLAN_THREAD_BE, [&] { wlan_mgmt_send_deauth_to_unknown_sta_msg_hdlr(nullptr, &h, sizeof h); });
  EXPECT_EQ(before, local_air::count()) << "the access point has no BSS peer";
  const uint8_t p2p_mac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x21};
  const uint8_t sta_mac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x22};
  VdevStart st;
  st.chan.mhz = st.chan.band_center1 = 2412;
  (void)Cmd(build_vdev_create(1, kVdevSta, WLAN_VDEV_SUBTYPE_P2P_CLI, p2p_mac));
  (void)Cmd(build_vdev_start(1, st));
  RunOn(WLAN_THREAD_BE, [&] { wlan_mgmt_send_deauth_to_unknown_sta_msg_hdlr(nullptr, &h, sizeof h); });
  EXPECT_EQ(before, local_air::count()) << "a P2P client does not answer";
  (void)Cmd(build_vdev_create(2, kVdevSta, 0, sta_mac));
  (void)Cmd(build_vdev_start(2, st));
  ASSERT_TRUE(vdev(2)->state_flags & WLAN_VDEV_ST_STARTED);
  RunOn(WLAN_THREAD_BE, [&] { wlan_mgmt_send_deauth_to_unknown_sta_msg_hdlr(nullptr, &h, sizeof h); });
  ASSERT_EQ(before + 1, local_air::count());
  const auto fr = ieee80211::decode(Sent(before)->bytes);
  ASSERT_TRUE(fr);
  EXPECT_TRUE(fr->is(ieee80211::Type::Mgmt, ieee80211::kSubDeauth));
  EXPECT_EQ(0, std::memcmp(fr->addrs[0].data(), stranger, 6));
  EXPECT_EQ(0, std::memcmp(fr->addrs[1].data(), sta_mac, 6));
  ExpectClean();
}

// A frame the lower MAC refuses is freed, unless its descriptor says the
// caller keeps it; the block-ack action reports 0 then.
TEST_F(MgmtPeers, RefusedLocalFrameIsFreedUnlessKept) {
  CreateAp(true);
  wlan_peer* sta = Peer(kAp, kPeerMac, WLAN_PEER_TYPE_STA, true);
  RunOn(WLAN_THREAD_RT, [&] {
    const uint32_t free_before = wlan_buf_get_available_buf_cnt(0) + g_wlan_buf_ctxt->mgmt_free;
    TakeAllDescs();
    EXPECT_EQ(0, wlan_mgmt_send_action_ba(sta, 3, 1, 37));
    EXPECT_EQ(free_before, wlan_buf_get_available_buf_cnt(0) + g_wlan_buf_ctxt->mgmt_free);
    wlan_buf_desc* b = wlan_buf_get_mgmt_buffer(0x1, 0);
    ASSERT_TRUE(b);
    b->length = 26;
    std::memset(b->data, 0, 26);
    b->data[0] = 0xc0;
    wal_tx_desc_set(b, WAL_TX_DESC_KEEP | WAL_TX_DESC_LOCAL);
    EXPECT_EQ(-1, wlan_mgmt_local_send_default(vdev(kAp), sta, b, nullptr));
    GiveDescs();
    EXPECT_EQ(free_before - 1, wlan_buf_get_available_buf_cnt(0) + g_wlan_buf_ctxt->mgmt_free);  // still the caller's
    wlan_buf_recycle_buffers(b);
    EXPECT_EQ(1, wlan_mgmt_send_action_ba(sta, 3, 1, 37));
  });
  auto f = Sent(0);
  ASSERT_TRUE(f);
  const auto fr = ieee80211::decode(f->bytes);
  ASSERT_TRUE(fr);
  EXPECT_EQ(ieee80211::kCatBlockAck, fr->category.value_or(0));
  EXPECT_EQ((1u << 11) | (3u << 12), fr->delba_params.value_or(0));
  EXPECT_EQ(37u, fr->reason.value_or(0));
  ExpectClean();
}

// wlan-sim's steps on an up access point with an associated station: the
// key's answer and the frame's completion (each printed by the host's WMI
// end as one line), then the steps' summary.
TEST_F(MgmtPeers, WlanSimStepsInstallAKeyAndSendAFrame) {
  CreateAp(true);
  Peer(kAp, kPeerMac, WLAN_PEER_TYPE_STA, true);
  std::vector<std::string> out;
  EXPECT_EQ("", wlan_sim::run_mgmt_steps(*wmi, kAp, kApMac, kPeerMac, [&](const std::string& l) { out.push_back(l); }));
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ(out[0], "-- vdev 0: pairwise key installed, management frame sent and completed");
  EXPECT_EQ(1u, sim::diag_watch_count());
  ExpectClean();
}

// A scan leaving a foreign channel of the station's MAC (event 0x100)
// pauses and flushes its self peer's queues and turns the probe-request
// filter on; a foreign-channel event (8) turns both back. Events of another
// MAC, or for no vdev, do nothing.
TEST_F(MgmtPeers, OffChannelScanPausesTheSelfPeer) {
  Station(false);
  const auto raise = [](uint32_t type, uint32_t vdev_id, uint32_t mac) {
    wlan_scan_event ev = {};
    ev.type = type;
    ev.vdev_id = vdev_id;
    ev.mac_id = mac;
    ev.scan_id = 0xc0ff;  // no request of the scheduler
    RunOn(WLAN_THREAD_RT, [&] { wlan_scan_sch_process_event(wlan_scan_get_ctx(g_wlan_dev), &ev); });
  };
  const uint32_t pauses = g_wal_tx_pause_stats.peer_pause_calls, releases = g_wal_tx_pause_stats.peer_unpause_calls;
  sim::diag_clear();
  raise(0x100, kSta, 1);
  raise(0x100, 3, 0);
  EXPECT_EQ(pauses, g_wal_tx_pause_stats.peer_pause_calls);
  raise(0x100, kSta, 0);
  EXPECT_EQ(pauses + 1, g_wal_tx_pause_stats.peer_pause_calls);
  uint32_t flushes = 0;
  for (const auto& l : sim::diag_lines())
    if (l.text.find("wal_peer_flush_tids: pdev 0 mask 0x40000000 ") != std::string::npos) ++flushes;
  EXPECT_EQ(1u, flushes);
  // The probe-request filter of the MAC: the scan's requester bit and the filter bit 0x20.
  auto probe_filter = [] {
    const wal_pdev* p = g_wal_soc->pdev[0];
    const bool on = (g_whal_rx_cfg_shadow[p->mac_ctx->mac_id].rx_filter_mask & WAL_RXF_PROBE_REQ) != 0;
    return on && p->conc.probe_req_req ? 1u : 0u;
  };
  EXPECT_EQ(1u, probe_filter());
  raise(8, kSta, 0);
  EXPECT_EQ(releases + 1, g_wal_tx_pause_stats.peer_unpause_calls);
  EXPECT_EQ(0u, probe_filter());
  ExpectClean();
}

// A station deauthenticates from its self peer with queue 19; nothing is
// sent while the vdev waits for its deletion.
TEST_F(MgmtPeers, StationDeauthenticationGoesFromTheSelfPeer) {
  Station(true);
  wlan_mgmt_deauth_req r = StationDeauthReq(0, 8);
  int rc = -1;
  RunOn(WLAN_THREAD_RT, [&] { rc = wlan_mgmt_send_deauth_disassoc(&r); });
  EXPECT_EQ(0, rc);
  ASSERT_EQ(1u, local_air::count());
  auto f = Sent(0);
  EXPECT_EQ(19u, f->tid);
  const wlan_peer* self = static_cast<const wlan_peer*>(vdev(kSta)->self_peers[vdev(kSta)->mac_id & 1]);
  ASSERT_TRUE(self);
  EXPECT_EQ(static_cast<void*>(self->wal), f->wal_peer);
  const auto fr = ieee80211::decode(f->bytes);
  ASSERT_TRUE(fr);
  EXPECT_TRUE(fr->is(ieee80211::Type::Mgmt, ieee80211::kSubDisassoc));
  EXPECT_EQ(8u, fr->reason.value_or(0));
  vdev(kSta)->flags2 |= WLAN_VDEV_F2_DELETE_PENDING;
  RunOn(WLAN_THREAD_RT, [&] { rc = wlan_mgmt_send_deauth_disassoc(&r); });
  vdev(kSta)->flags2 &= ~WLAN_VDEV_F2_DELETE_PENDING;
  EXPECT_EQ(-1, rc);
  EXPECT_EQ(1u, local_air::count());
  ExpectClean();
}

// The station's deauthentication holds the MAC awake through the vdev's
// vote until the lower MAC completes it; a refused frame releases the vote
// at once. An access point sends from its BSS peer without a vote.
TEST_F(MgmtPeers, StationDeauthenticationHoldsAwakeUntilItsCompletion) {
  Station(true);
  wlan_mgmt_deauth_req r = StationDeauthReq(1, 3);
  const int32_t awake = pm_arbiter_holders();
  local_air::hold();
  int rc = -1;
  RunOn(WLAN_THREAD_RT, [&] { rc = wlan_mgmt_send_deauth_disassoc(&r); });
  EXPECT_EQ(0, rc);
  EXPECT_EQ(awake + 1, pm_arbiter_holders());
  EXPECT_TRUE(local_air::release());
  EXPECT_EQ(awake, pm_arbiter_holders());
  EXPECT_FALSE(local_air::release()) << "nothing else held";

  RunOn(WLAN_THREAD_RT, [&] {
    TakeAllDescs();
    rc = wlan_mgmt_send_deauth_disassoc(&r);
    GiveDescs();
  });
  EXPECT_EQ(-1, rc);
  EXPECT_EQ(awake, pm_arbiter_holders());
  EXPECT_FALSE(local_air::release()) << "nothing held";
  local_air::unhold();
  ExpectClean();
}

// A null frame to the BSS peer (not a QoS peer): from "WLAN RT" a local
// frame with queue 17, from "WLAN BE" a data frame with TID 23; ToDS, the
// access point as address 1 and 3.
TEST_F(MgmtPeers, NullFrameGoesAsDataFromTheOffloadThread) {
  wlan_peer* bss = Station(true);
  RunOn(WLAN_THREAD_RT, [&] { EXPECT_EQ(0, wlan_mgmt_local_send_nullfunc(vdev(kSta), bss, 1, 5, 2, WAL_RATE_DEFAULT, nullptr)); });
  RunOn(WLAN_THREAD_BE, [&] { EXPECT_EQ(0, wlan_mgmt_local_send_nullfunc(vdev(kSta), bss, 0, 5, 2, WAL_RATE_DEFAULT, nullptr)); });
  ASSERT_EQ(2u, local_air::count());
  auto rt = Sent(0);
  auto be = Sent(1);
  EXPECT_EQ(local_air::kLocal, rt->how);
  EXPECT_EQ(17u, rt->tid);
  EXPECT_EQ(local_air::kData, be->how);
  EXPECT_EQ(23u, be->tid);
  EXPECT_EQ(5u | 2u << 21 | 0x100000u, rt->desc);
  const auto fr = ieee80211::decode(rt->bytes);
  ASSERT_TRUE(fr);
  EXPECT_TRUE(fr->is(ieee80211::Type::Data, ieee80211::kSubNull));
  EXPECT_TRUE(fr->to_ds && fr->pwr_mgt);
  EXPECT_FALSE(fr->qos_ctrl.has_value());
  ASSERT_EQ(3u, fr->addrs.size());
  EXPECT_EQ(0, std::memcmp(fr->addrs[0].data(), kApMac, 6));
  EXPECT_EQ(0, std::memcmp(fr->addrs[1].data(), kStaMac, 6));
  EXPECT_EQ(0, std::memcmp(fr->addrs[2].data(), kApMac, 6));
  // The vdev's management counter numbers them: the second one follows.
  EXPECT_EQ((fr->seq_ctrl >> 4) + 1, ieee80211::decode(be->bytes)->seq_ctrl >> 4);
  EXPECT_FALSE(ieee80211::decode(be->bytes)->pwr_mgt);
  ExpectClean();
}

// A CTS-to-self goes on the air from the frame builder: a 10-byte control
// frame whose receiver address is the vdev's own and whose Duration field
// is the caller's.
TEST_F(MgmtPeers, CtsToSelfGoesOnTheAirWithItsDuration) {
  wlan_peer* bss = Station(true);
  RunOn(WLAN_THREAD_RT, [&] { EXPECT_EQ(0, wlan_mgmt_send_cts2self(vdev(kSta), bss, 0x1234, 0, WLAN_MGMT_TID_NORMAL, nullptr)); });
  ASSERT_EQ(1u, local_air::count());
  const auto sent = Sent(0);
  ASSERT_TRUE(sent);
  const auto fr = ieee80211::decode(sent->bytes);
  ASSERT_TRUE(fr);
  EXPECT_TRUE(fr->is(ieee80211::Type::Ctrl, ieee80211::kSubCts));
  EXPECT_EQ(10u, sent->bytes.size());
  EXPECT_EQ(0x1234, fr->duration_id);
  ASSERT_EQ(1u, fr->addrs.size());
  EXPECT_EQ(0, std::memcmp(fr->addrs[0].data(), kStaMac, 6));
  ExpectClean();
}

// ---- key management ------------------------------------------------------------------

// The key's length (total less both MIC keys) and the host's cipher code
// give the MAC's cipher code in bits 16-19 of the key object; a length,
// MIC length, cipher or index outside the key types is refused with a log
// and leaves the key object as it was.
TEST_F(MgmtPeers, KeyManagementMapsCipherAndLengthToTheMacCipherCode) {
  CreateAp(true);
  wlan_peer* p = Peer(kAp, kPeerMac, WLAN_PEER_TYPE_STA, true);
  constexpr uint32_t kRefused = 0xff;
  const struct {
    const char* name;
    uint32_t cipher, bytes, tx_mic, rx_mic, index, flags, hw;
  } cases[] = {
      {"WEP-40", 1, 5, 0, 0, 1, 0, 0},        {"WEP-104", 1, 13, 0, 0, 1, 0, 1},
      {"WEP-128", 1, 16, 0, 0, 1, 0, 3},      {"WEP of 12 bytes", 1, 12, 0, 0, 1, 0, kRefused},
      {"TKIP with MIC keys", 2, 32, 8, 8, 1, 0, 4}, {"TKIP MIC key of 9", 2, 33, 9, 8, 1, 0, kRefused},
      {"CCMP-128", 4, 16, 0, 0, 1, 0, 6},     {"CCMP-256", 3, 32, 0, 0, 1, 0, 8},
      {"CCMP of 24 bytes", 4, 24, 0, 0, 1, 0, kRefused}, {"GCMP-128", 9, 16, 0, 0, 1, 0, 9},
      {"GCMP-256", 10, 32, 0, 0, 1, 0, 10},   {"WAPI", 5, 16, 0, 0, 1, 0, 5},
      {"cipher 8", 8, 16, 0, 0, 1, 0, kRefused}, {"MIC keys longer than the key", 2, 8, 8, 8, 1, 0, kRefused},
      {"group key index 4", 4, 16, 0, 0, 4, 1, kRefused},
  };
  uint32_t last = 0;
  for (const auto& c : cases) {
    sim::diag_clear();
    InstallKey k;
    k.vdev = kAp;
    std::memcpy(k.mac, kPeerMac, 6);
    k.key_index = c.index;
    k.key_flags = c.flags;
    k.cipher = c.cipher;
    for (uint32_t i = 0; i < c.bytes; ++i) k.key.push_back((uint8_t)(0x40 + i));
    k.tx_mic_len = c.tx_mic;
    k.rx_mic_len = c.rx_mic;
    (void)Cmd(build_install_key(k));
    const wal_sw_peer_key* key = PeerKey(p, 1, 0);
    ASSERT_NE(nullptr, key) << c.name;
    if (c.hw == kRefused) {
      EXPECT_TRUE(sim::diag_contains("key refused")) << c.name;
      EXPECT_EQ(last, key->hw[0] >> 16 & 0xf) << c.name << ": the key object is left alone";
      continue;
    }
    EXPECT_EQ(c.hw, key->hw[0] >> 16 & 0xf) << c.name;
    const uint32_t len = c.bytes - c.tx_mic - c.rx_mic;
    EXPECT_EQ(k.key, KeyBytes(key, c.bytes)) << c.name << ": key, then the MIC keys, from word 4";
    (void)len;
    last = c.hw;
  }
  ExpectClean();
}

// The first pairwise CCMP key of a peer starts its transmit PN at 1; the
// second is a rekey: the peer's transmission is blocked until the lower MAC
// has reset the PNs for the new key, then the block is released.
TEST_F(MgmtPeers, FirstPairwiseKeyStartsThePnAtOneARekeyBlocksUntilThePnsAreReset) {
  CreateAp(true);
  wlan_peer* p = Peer(kAp, kPeerMac, WLAN_PEER_TYPE_STA, true);
  wal_peer* w = p->wal;
  RunOn(WLAN_THREAD_BE, [&] { w->ppn_lo = 500; });
  EXPECT_EQ(0u, Install(kAp, kPeerMac, 4).status);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(1u, w->ppn_lo);
  EXPECT_FALSE(sim::diag_contains("pairwise rekey"));
  RunOn(WLAN_THREAD_BE, [&] { w->ppn_lo = 500; });
  sim::diag_clear();
  EXPECT_EQ(0u, Install(kAp, kPeerMac, 4, 0, 32).status);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_TRUE(sim::diag_contains("pairwise rekey: transmission blocked"));
  EXPECT_FALSE(w->rt_flags & WAL_PEER_RT_PTK_REKEY) << "the rekey completed";
  EXPECT_EQ(1u, w->ppn_lo) << "the PNs start afresh for the new key";
  EXPECT_EQ(0u, w->tx_block_all_bitmap);
  for (wal_peer_tid* t = w->active_head; t; t = t->next) EXPECT_EQ(0u, t->tx_block_bitmap) << "TID released";
  ExpectClean();
}

// The same group key twice: the second is refused as installed already and
// the receive path hears of the key once (its replay window stays); another
// key is announced again. A station keeps its multicast key bookkeeping.
TEST_F(MgmtPeers, SameGroupKeyTwiceLeavesTheReplayStateAlone) {
  wlan_peer* bss = Station(true);
  static std::atomic<uint32_t> announced{0};
  announced = 0;
  const wal_peer_data_event_fn count = [](wal_peer*, const uint32_t* rec) {
    if (rec[0] == 0x1000) ++announced;
  };
  RunOn(WLAN_THREAD_BE, [&] { EXPECT_EQ(0u, wal_register_data_event_notif(bss->wal, nullptr, count, 0x1000)); });
  EXPECT_EQ(0u, Install(kSta, kApMac, 4, 1).status);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(1u, announced.load());
  EXPECT_TRUE(bss->flags & (1u << 3)) << "a group key installed";
  EXPECT_EQ(1u, bss->wal->mcast_key_in_use);
  EXPECT_EQ(1u, bss->wal->mcast_key_idx);
  (void)Install(kSta, kApMac, 4, 1);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(1u, announced.load()) << "not installed again";
  EXPECT_TRUE(sim::diag_contains("group key 1 installed already"));
  // Index 2: the new current key, index 1 the previous one.
  InstallKey k;
  k.vdev = kSta;
  std::memcpy(k.mac, kApMac, 6);
  k.key_index = 2;
  k.key_flags = 1;
  k.cipher = 4;
  k.key.assign(16, 0x5a);
  (void)Cmd(build_install_key(k));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(2u, announced.load());
  EXPECT_EQ(2u, bss->wal->mcast_key_idx);
  EXPECT_EQ(1u, bss->wal->mcast_prev_in_use);
  EXPECT_EQ(1u, bss->wal->mcast_prev_idx);
  RunOn(WLAN_THREAD_BE, [&] { EXPECT_EQ(0u, wal_unregister_data_event_notif(bss->wal, nullptr, count)); });
  ExpectClean();
}

// Key objects made for further key indices go back to the pdev's key pool
// with the peer.
TEST_F(MgmtPeers, PeerDeleteReturnsTheKeyObjectsItsKeysMade) {
  CreateAp(true);
  const auto* pools = static_cast<const wal_peer_pools*>(g_wlan_dev->wal_devs[0]->peer_pools);
  const uint32_t before = pools->peer_keys->free_count;
  Peer(kAp, kPeerMac, WLAN_PEER_TYPE_STA, true);
  const uint32_t with_peer = pools->peer_keys->free_count;
  EXPECT_EQ(0u, Install(kAp, kPeerMac, 4).status);      // pairwise index 1
  EXPECT_EQ(0u, Install(kAp, kPeerMac, 4, 1).status);   // group index 1
  EXPECT_EQ(with_peer - 2, pools->peer_keys->free_count);
  (void)Cmd(build_peer_delete(kAp, kPeerMac));
  ASSERT_TRUE(sim::wait_idle());
  (void)Events();
  EXPECT_EQ(before, pools->peer_keys->free_count);
  ExpectClean();
}

// After a roam the saved keys before the first WEP entry take the new
// access point's address, and that WEP key is installed for it again.
TEST_F(MgmtPeers, ReinstallGivesSavedKeysTheNewAccessPoint) {
  Station(true);
  constexpr uint8_t kNewAp[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x11};
  EXPECT_EQ(0u, Install(kSta, kApMac, 4, 1).status);       // group CCMP, index 1
  InstallKey wep;
  wep.vdev = kSta;
  std::memcpy(wep.mac, kApMac, 6);
  wep.key_index = 2;
  wep.key_flags = 1;
  wep.cipher = 1;
  wep.key.assign(13, 0x77);
  (void)Cmd(build_install_key(wep));
  wlan_peer* np = Peer(kSta, kNewAp, WLAN_PEER_TYPE_STA, true);
  RunOn(WLAN_THREAD_RT, [&] { _keymgmt_reinstall_pairwise_key(vdev(kSta), kNewAp); });
  ASSERT_TRUE(sim::wait_idle());
  (void)Events();
  const keymgmt_key_entry* e = vdev(kSta)->key_list;
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(1u, e->key_index);
  EXPECT_EQ(0, std::memcmp(e->peer_mac, kNewAp, 6));
  ASSERT_NE(nullptr, e->next);
  EXPECT_EQ(0, std::memcmp(e->next->peer_mac, kNewAp, 6));
  const wal_sw_peer_key* key = PeerKey(np, 2, 1);
  ASSERT_NE(nullptr, key) << "the WEP key reached the new access point's peer";
  EXPECT_EQ(1u, key->hw[0] >> 16 & 0xf);
  EXPECT_EQ(std::vector<uint8_t>(13, 0x77), KeyBytes(key, 13));
  ExpectClean();
}

}  // namespace
}  // namespace e2e

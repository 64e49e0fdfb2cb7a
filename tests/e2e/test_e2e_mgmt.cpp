// Keys and management frames as the host drives them over WMI: install key
// (0x5009) and its refusals, the crypto-engine test (0x501a), the frame and
// beacon in the command buffer (0x7006, 0x7001), the beacon by reference
// (0x7002), the host management frames by value and by reference (0x7008,
// 0x7009), and the completions the lower MAC reports: alone, immediate and
// bundled (0x7006, 0x7009, 0x7007), and local frames with their frame (0x5011).
#include <cstring>
#include <functional>

#include "e2e_fixture.h"
#include "ieee80211/ieee80211_frame.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "wal/core/interim_mgmt.h"
#include "wlan/conn/interim_mgmt.h"
#include "wlan/device/wlan_dev.h"
#include "wlan/device/wlan_mgmt.h"
#include "wlan/device/wlan_peer.h"
#include "wlan/device/wlan_vdev.h"
#include "wlan/device/wlan_vdev_key.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_mgmt.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

using host::wmi::WmiBringup;
using namespace wmi_host;

constexpr uint32_t kVdevs = 4;
constexpr uint32_t kRunMsg = 84;  // runs a body on a WLAN thread (no firmware handler has the id)
constexpr uint8_t kApMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x10};
constexpr uint8_t kStaMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x30};
constexpr uint8_t kPeerMac[6] = {0x02, 0x44, 0x55, 0x66, 0x77, 0x01};
constexpr uint32_t kAp = 0, kSta = 1;

class Mgmt : public E2E {
 public:
  void SetUp() override {
    E2E::SetUp();
    WmiBringup::prepare();
    interim_wal_mgmt = {};
    interim_keymgmt = {};
    ASSERT_TRUE(Boot());
    wmi = std::make_unique<WmiBringup>(Client());
    host::wmi::BringupOptions opt;
    opt.init.cfg.set(kCfgVdevs, kVdevs - 1);
    opt.init.cfg.set(kCfgFeatureFlags, 1u << 9);  // the management-frame block with bundling
    ASSERT_EQ("", wmi->to_fw_ready(opt));
    ASSERT_EQ("", wmi->start(opt));
    (void)wmi->take_events();
    ASSERT_TRUE(g_wlan_mgmt_tx_ctxt);
  }
  void TearDown() override {
    if (HasFailure() && wmi)
      for (const auto& e : wmi->errors()) std::fprintf(stderr, "  host: %s\n", e.c_str());
    E2E::TearDown();
  }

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
      if (e.id == 0x5003 || e.id == 0x5007 || e.id == 0x5011 || (e.id >= 0x7006 && e.id <= 0x7009 && e.id != 0x7008))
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
  static wlan_vdev* vdev(uint32_t id) { return g_wlan_dev->vdevs[id]; }

  static void RunOn(uint32_t idx, std::function<void()> body) {
    static std::function<void()> pending;
    pending = std::move(body);
    wlan_thread_msg_handler_register_dval_dptr1_dptr2(
        kRunMsg, [](void*, uint32_t, uint64_t, void* p1, void*) { (*static_cast<std::function<void()>*>(p1))(); });
    cmnos_thread_msg_send_by_any(wlan_thread_get(idx), kRunMsg, 0, 0, &pending, nullptr);
    ASSERT_TRUE(sim::wait_idle());
  }
  // A completion from the lower MAC on transmit-completion thread `thread`.
  void Complete(uint32_t thread, uint32_t id, uint32_t status, uint32_t value = 0, uint32_t imm = 0,
                uint32_t ppdu = 0) {
    RunOn(thread, [=] { wlan_mgmt_tx_wmi_txcomp_ind(id, status, value, imm, ppdu); });
  }
  // Frames the lower MAC counts as handed over and not completed (what a
  // 0x7008 send counts before its completion).
  static void InFlight(int32_t n) { g_wlan_mgmt_tx_ctxt->in_flight = n; }

  void ExpectClean() {
    EXPECT_TRUE(wmi->errors().empty());
    EXPECT_FALSE(wmi->stalled());
    EXPECT_EQ(0, sim::fatal_count());
  }

  std::unique_ptr<WmiBringup> wmi;
};

// ---- install key without a peer, and its refusals ------------------------------------

// Every install is answered: status 0xFFFFFFFF with a zeroed address when
// the vdev has no peer of that address, and the same refusal for a key
// length beyond the key bytes carried (nothing reaches key management).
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
  EXPECT_EQ(0u, interim_keymgmt.adds);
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
  EXPECT_EQ(24u, interim_wal_mgmt.hdr_len);
  EXPECT_EQ(c.pn, interim_wal_mgmt.pn);
  const uint8_t* k = interim_wal_mgmt.key_entry;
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
    interim_wal_mgmt.engine_mode = tc.engine_mode;
    const uint32_t posts = interim_wal_mgmt.crypto_posts;
    const auto ev = Cmd(build_crypto_test(c));
    ASSERT_EQ(1u, ev.size()) << tc.name;
    const auto r = parse_crypto_resp(ev[0]);
    ASSERT_TRUE(r) << tc.name;
    EXPECT_EQ(0xffffffffu, r->status) << tc.name;
    EXPECT_TRUE(r->data.empty()) << tc.name;
    EXPECT_EQ(posts, interim_wal_mgmt.crypto_posts) << tc.name;
  }
  // A 32-byte header (four addresses and QoS) and a 256-bit key still run.
  interim_wal_mgmt.engine_mode = 1;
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
  EXPECT_EQ(32u, interim_wal_mgmt.hdr_len);
  EXPECT_EQ(std::vector<uint8_t>(5, 9), r->data);
  ExpectClean();
}

// ---- the command-buffer routes ------------------------------------------------------------

// A 0x7006 for a vdev that does not exist, or whose frame length runs past
// the message, gives its buffer back to HTC and sends nothing; the host's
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
  EXPECT_EQ(0u, interim_wal_mgmt.sends);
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

// A beacon goes out only while the lower MAC waits for the host's beacon;
// its TIM element (wholly inside the beacon) sets the next DTIM time and
// the group-traffic flag.
TEST_F(Mgmt, BeaconInTheCommandIsSentOnlyWhenWaitedForAndReadsItsTim) {
  CreateAp(true);
  wal_vdev_beacon_state* bs = wal_vdev_beacon_state_of(vdev(kAp)->wal);
  ASSERT_TRUE(bs);
  const std::vector<uint8_t> tim = {0x00, 0x03, 'a', 'b', 'c', 0x05, 0x04, 0x00, 0x02, 0x01, 0x00};
  (void)Cmd(build_beacon_tx(kAp, Beacon(tim)));
  EXPECT_EQ(0u, interim_wal_mgmt.sends);

  bs->waiting_host_beacon = 1;
  bs->bintval = 102400;
  const uint64_t tsf_before = wal_vdev_get_tsf64(vdev(kAp)->wal);
  (void)Cmd(build_beacon_tx(kAp, Beacon(tim)));
  const uint64_t tsf_after = wal_vdev_get_tsf64(vdev(kAp)->wal);
  ASSERT_EQ(1u, interim_wal_mgmt.sends);
  const interim_wal_frame* f = interim_wal_mgmt_frame(0);
  EXPECT_EQ(INTERIM_WAL_SEND_BEACON, f->how);
  EXPECT_EQ(18u, f->tid);
  EXPECT_EQ(Beacon(tim).size(), f->len);
  EXPECT_EQ(0u, bs->waiting_host_beacon);
  EXPECT_GE(bs->next_dtim_tsf, tsf_before + 102400u);  // the TSF when the beacon went, plus the interval
  EXPECT_LE(bs->next_dtim_tsf, tsf_after + 102400u);
  EXPECT_TRUE(bs->beacon_flags & WAL_BCN_FLAG_GROUP);

  // A TIM that runs past the beacon's end is not read.
  bs->waiting_host_beacon = 1;
  bs->next_dtim_tsf = 0;
  bs->beacon_flags = 0;
  (void)Cmd(build_beacon_tx(kAp, Beacon({0x05, 0x09, 0x00, 0x02, 0x01})));
  EXPECT_EQ(2u, interim_wal_mgmt.sends);
  EXPECT_EQ(0u, bs->next_dtim_tsf);
  EXPECT_EQ(0u, bs->beacon_flags);
  // A length beyond the message sends nothing.
  bs->waiting_host_beacon = 1;
  (void)Cmd(build_beacon_tx(kAp, Beacon(tim), 400));
  EXPECT_EQ(2u, interim_wal_mgmt.sends);
  ExpectClean();
}

// 0x7002 reaches the lower MAC only for an up vdev; 0x7004 through the
// table does nothing.
TEST_F(Mgmt, BeaconByReferenceOnlyForAnUpVdev) {
  const auto by_ref = [](uint32_t vdev) {
    return build_cmd(0x7002, TlvWriter().struc(0x1a5, {vdev, 0x1000, 0x2, 300, 7}).bytes());
  };
  CreateAp(false);
  (void)Cmd(by_ref(kAp));
  (void)Cmd(build_cmd(0x7004, TlvWriter().struc(0x1a8, {kAp}).bytes()));
  EXPECT_EQ(0u, interim_wal_mgmt.sends);
  VdevStart s;
  (void)Cmd(build_vdev_start(kAp, s));
  (void)Cmd(build_vdev_up(kAp, 0, kApMac));
  (void)Cmd(by_ref(kAp));
  ASSERT_EQ(1u, interim_wal_mgmt.sends);
  const interim_wal_frame* f = interim_wal_mgmt_frame(0);
  EXPECT_EQ(INTERIM_WAL_SEND_BEACON_REF, f->how);
  EXPECT_EQ(0x1000u, f->tid);  // the address's low word
  EXPECT_EQ(300u, f->len);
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

  interim_wal_mgmt.record_mode = 2;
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
  RunOn(WLAN_THREAD_TAC0, [&] {
    wlan_buf_desc* b = wlan_buf_get_mgmt_buffer(0x1, 0);
    ASSERT_TRUE(b);
    b->length = 27;
    std::memset(b->data, 0xc0, 27);
    interim_wal_local_complete(0, rec, b);
    b->length = 400;
    interim_wal_local_complete(0, rec, b);
    wlan_buf_recycle_buffers(b);
  });
  wmi->pump();
  const auto r = parse_local_mgmt_compl(One(Events()));
  ASSERT_TRUE(r);
  EXPECT_EQ(0x42u, r->record.at(0));
  ASSERT_EQ(28u, r->frame.size());
  EXPECT_EQ(0xc0, r->frame[26]);
  EXPECT_EQ(0, r->frame[27]);
  ExpectClean();
}

}  // namespace
}  // namespace e2e

// The offload manager's status-buffer hook: the checks of the status word,
// the copy's classification and its conversion to the host's data format
// (restored after the walk), the slots that need the whole frame, the
// verdicts and the cap on what passes to a sleeping host.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "sim/core/sim_core.h"
#include "tests/support/fw_boot.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "os/cmnos_time.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/offload_api.h"

namespace {

using Bytes = std::vector<uint8_t>;
const uint8_t kOwn[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const uint8_t kAp[6] = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0x01};
const uint8_t kFar[6] = {0x02, 0x00, 0x00, 0x00, 0x0b, 0x02};
const uint8_t kBcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

// Status words as the receive path presets them.
constexpr uint32_t kCopy80211 = 0x10000, kCopyEth = 0x20000, kFrag = 0x50000, kNonData = 0x90000;
constexpr uint32_t kKind1Ok = 1u << 20, kError = 1u << 21, kWakeFrame = 1u << 22, kWoke = 1u << 0;

void Put(Bytes& f, const uint8_t* a) { f.insert(f.end(), a, a + 6); }
Bytes Arp() {
  Bytes p(28, 0);
  p[1] = 1;  // Ethernet
  p[2] = 0x08;
  p[4] = 6;
  p[5] = 4;
  p[7] = 1;  // request
  return p;
}
// An 802.11 data frame from the access point (From-DS: destination address
// 1, source address 3) as the status buffer holds it: a QoS header padded
// to 28 bytes, then the RFC 1042 header with `ethertype` and the payload.
Bytes Wlan(bool qos, uint16_t ethertype, const Bytes& payload, const uint8_t* da = kOwn, uint8_t fc1 = 0x02) {
  Bytes f = {(uint8_t)(qos ? 0x88 : 0x08), fc1, 0, 0};
  Put(f, da);
  Put(f, kAp);
  Put(f, kFar);
  f.insert(f.end(), {0x10, 0x00});
  if (fc1 == 0x03) Put(f, kFar);
  if (qos) f.insert(f.end(), {0x03, 0x00, 0x00, 0x00});  // QoS control and the pad to four bytes
  f.insert(f.end(), {0xaa, 0xaa, 0x03, 0x00, 0x00, 0x00, (uint8_t)(ethertype >> 8), (uint8_t)ethertype});
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}
// An Ethernet copy: destination, source, type (or an 802.3 length with LLC/SNAP).
Bytes Eth(uint16_t ethertype, const Bytes& payload, bool snap = false) {
  Bytes f;
  Put(f, kOwn);
  Put(f, kFar);
  if (snap) {
    const uint16_t l = (uint16_t)(8 + payload.size());
    f.insert(f.end(), {(uint8_t)(l >> 8), (uint8_t)l, 0xaa, 0xaa, 0x03, 0x00, 0x00, 0x00});
  }
  f.insert(f.end(), {(uint8_t)(ethertype >> 8), (uint8_t)ethertype});
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

// What the data client of slot 5 saw, and its verdict.
struct Seen {
  uint32_t calls = 0, verdict = 0, len = 0;
  const uint8_t* at = nullptr;
  Bytes bytes;
  offldmgr_classify_rec rec{};
  bool wakes = false;  // the client starts the host's wake-up (asleep -> waking)
};
Seen g_seen;

void SetWow(uint32_t s) {
  wow_pdev_ctx* c = wow_pdev_ctx_get();
  ASSERT_NE(nullptr, c);
  __atomic_store_n(&c->host_state, s, __ATOMIC_RELEASE);
  __atomic_store_n(&c->dp_state, s, __ATOMIC_RELEASE);
}

uint32_t client(void*, uint32_t, uint32_t, uint32_t, uint8_t* frame, uint32_t len, offldmgr_classify_rec* rec) {
  ++g_seen.calls;
  g_seen.at = frame;
  g_seen.len = len;
  g_seen.bytes.assign(frame, frame + len);
  g_seen.rec = *rec;
  if (g_seen.wakes) SetWow(2);
  return g_seen.verdict;
}

class StatusBuf : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    ASSERT_TRUE(test_boot::os_boot());
    dev = std::make_unique<wlan_dev>();
    std::memset(dev.get(), 0, sizeof *dev);
    dev->vdev_count = 2;
    ASSERT_EQ(0, wlan_vdev_slots_init(dev.get()));
    g_wlan_dev = dev.get();
    v = dev->vdevs[0];
    v->type = WLAN_VDEV_TYPE_STA;
    v->state_flags = WLAN_VDEV_ST_UP;
    std::memcpy(v->mac_addr, kOwn, 6);
    wv = std::make_unique<wal_vdev>();
    v->wal = wv.get();
    wp = std::make_unique<wal_peer>();
    wp->vdev = wv.get();
    peer_id = wal_peer_id_assign(wp.get());
    ASSERT_NE(0u, peer_id);
    _offldmgr_init(nullptr);
    (void)_wow_pdev_init(g_wlan_dev);
    c = offldmgr_get_ctx();
    ASSERT_NE(nullptr, c);
    SetWow(0);
    g_seen = {};
    offldmgr_host_data_format = 2;
  }
  void TearDown() override {
    for (uint32_t s = 0; s < OFFLDMGR_DATA_CLIENTS; ++s) _offldmgr_deregister_data_offload(s, 0);
    offldmgr_host_data_format = 2;
    wal_peer_id_release(wp.get());
    g_wlan_dev = nullptr;
  }
  // Data client slot 5 of vdev 0 for every frame type and cast.
  void Slot(uint8_t kind = OFFLDMGR_DATA_KIND_STATUSBUF, uint32_t awake = 1, uint32_t trunc = 1, uint16_t min_len = 0) {
    _offldmgr_deregister_data_offload(5, 0);
    const offldmgr_data_client_cfg cfg = {0xffffffffu, trunc, awake, min_len, 0, 7};
    ASSERT_EQ(0, _offldmgr_register_data_offload(kind, 5, client, nullptr, nullptr, &cfg));
  }
  uint32_t Offer(Bytes& f, uint32_t* st, uint32_t full_len = 0, uint32_t pid = 0) {
    return _offldmgr_statusbuf_data_handler(0, pid ? pid : peer_id, 3, f.data(), (uint32_t)f.size(),
                                            full_len ? full_len : (uint32_t)f.size(), st);
  }
  std::unique_ptr<wlan_dev> dev;
  std::unique_ptr<wal_vdev> wv;
  std::unique_ptr<wal_peer> wp;
  wlan_vdev* v = nullptr;
  offldmgr_ctx* c = nullptr;
  uint32_t peer_id = 0;
};

// The status word and the vdev decide before the copy is looked at: no
// peer or a vdev neither up nor roaming drops it (0); an errored frame
// passes up (1) unless the host sleeps, where it wakes the host with
// reason 53 when wake event 37 is on and is dropped otherwise; fragments
// and non-data frames pass while the host is awake only; a copy that
// cannot be classified goes to the full path (3); a four-address copy on a
// station is dropped.
TEST_F(StatusBuf, StatusChecksAndClassificationDecideFirst) {
  const struct {
    const char* what;
    uint32_t st, wow;
    bool up, known_peer, event37, no_copy;
    Bytes frame;
    uint32_t result;
    bool woke;
  } rows[] = {
      {"no slot takes it", kCopy80211, 0, true, true, false, false, Wlan(true, 0x0806, Arp()), 1, false},
      {"unknown peer", kCopy80211, 0, true, false, false, false, Wlan(true, 0x0806, Arp()), 0, false},
      {"vdev not up, not roaming", kCopy80211, 0, false, true, false, false, Wlan(true, 0x0806, Arp()), 0, false},
      {"errored, host awake", kCopy80211 | kError, 0, true, true, false, false, Wlan(true, 0x0806, Arp()), 1, false},
      {"errored, host waking", kCopy80211 | kError, 2, true, true, false, false, Wlan(true, 0x0806, Arp()), 1, false},
      {"errored, asleep, event 37 off", kCopy80211 | kError, 1, true, true, false, false, Wlan(true, 0x0806, Arp()), 0,
       false},
      {"errored, asleep, event 37 on", kCopy80211 | kError, 1, true, true, true, false, Wlan(true, 0x0806, Arp()), 1,
       true},
      {"fragment, awake", kFrag, 0, true, true, false, false, Wlan(true, 0x0806, Arp()), 1, false},
      {"fragment, asleep", kFrag, 1, true, true, false, false, Wlan(true, 0x0806, Arp()), 0, false},
      {"non-data, waking", kNonData, 2, true, true, false, false, Wlan(true, 0x0806, Arp()), 0, false},
      {"non-data, awake", kNonData, 0, true, true, false, false, Wlan(true, 0x0806, Arp()), 1, false},
      {"no copy (host memory)", kCopy80211, 0, true, true, false, true, Wlan(true, 0x0806, Arp()), 3, false},
      {"unknown ethertype", kCopy80211, 0, true, true, false, false, Wlan(true, 0x1234, Arp()), 3, false},
      {"802.11 copy shorter than its header", kCopy80211, 0, true, true, false, false, Bytes(20, 0x08), 3, false},
      {"four addresses on a station", kCopy80211, 0, true, true, false, false, Wlan(false, 0x0806, Arp(), kOwn, 0x03),
       0, false},
      {"Ethernet copy of 13 bytes", kCopyEth, 0, true, true, false, false, Bytes(13, 0x02), 0, false},
  };
  for (const auto& k : rows) {
    SCOPED_TRACE(k.what);
    v->state_flags = k.up ? WLAN_VDEV_ST_UP : 0;
    SetWow(k.wow);
    wow_pdev_ctx* w = wow_pdev_ctx_get();
    _wow_wakeup_record_reset(w);
    std::memset(w->evt_bitmap, 0, sizeof w->evt_bitmap);
    if (k.event37) w->evt_bitmap[1] = 1u << 5;
    Bytes f = k.frame;
    uint32_t st = k.st;
    const uint32_t r = k.no_copy ? _offldmgr_statusbuf_data_handler(0, peer_id, 3, nullptr, 0, 300, &st)
                                 : Offer(f, &st, 0, k.known_peer ? 0 : peer_id + 7);
    EXPECT_EQ(k.result, r);
    EXPECT_EQ(k.woke ? 53u : (uint32_t)WOW_WAKE_REASON_NONE, w->wake_reason);
    EXPECT_EQ(k.frame, f) << "the copy is as it was";
  }
  EXPECT_EQ(0, sim::fatal_count());
}

// A slot of kind 1 needs the whole frame unless status bit 20 allows the
// copy, and a truncated copy must suit the slot's truncation mode (1 any
// copy, 2 one of at least its minimum length): otherwise the frame goes to
// the full path (3), or passes up (1) when the slot sleeps with the host
// and the host is already waking.
TEST_F(StatusBuf, SlotsThatNeedTheWholeFrameSendItToTheFullPath) {
  const struct {
    const char* what;
    uint8_t kind;
    uint32_t awake, trunc;
    uint16_t min_len;
    uint32_t st, wow, copy_len, full_len;
    uint32_t result;
    bool called;
  } rows[] = {
      {"kind 2", 2, 1, 0, 0, kCopy80211, 0, 0, 0, 1, true},
      {"kind 1 without bit 20", 1, 1, 0, 0, kCopy80211, 0, 0, 0, 3, false},
      {"kind 1 with bit 20", 1, 1, 0, 0, kCopy80211 | kKind1Ok, 0, 0, 0, 1, true},
      {"kind 1 without bit 20, waking, asleep-only slot", 1, 0, 0, 0, kCopy80211, 2, 0, 0, 1, false},
      {"kind 1 without bit 20, waking, awake slot", 1, 1, 0, 0, kCopy80211, 2, 0, 0, 3, false},
      {"truncated, mode 0", 2, 1, 0, 0, kCopy80211, 0, 60, 100, 3, false},
      {"truncated, mode 1", 2, 1, 1, 0, kCopy80211, 0, 60, 100, 1, true},
      {"truncated, mode 2, minimum 59", 2, 1, 2, 59, kCopy80211, 0, 60, 100, 1, true},
      {"truncated, mode 2, minimum 60", 2, 1, 2, 60, kCopy80211, 0, 60, 100, 1, true},
      {"truncated, mode 2, minimum 61", 2, 1, 2, 61, kCopy80211, 0, 60, 100, 3, false},
      {"copy of the whole frame, mode 0", 2, 1, 0, 0, kCopy80211, 0, 60, 60, 1, true},
      {"copy one byte short, mode 0", 2, 1, 0, 0, kCopy80211, 0, 60, 61, 3, false},
  };
  for (const auto& k : rows) {
    SCOPED_TRACE(k.what);
    _offldmgr_deregister_data_offload(5, 0);
    Slot(k.kind, k.awake, k.trunc, k.min_len);
    SetWow(k.wow);
    g_seen = {};
    Bytes f = Wlan(true, 0x0806, Arp());
    f.resize(k.copy_len ? k.copy_len : f.size());
    uint32_t st = k.st;
    EXPECT_EQ(k.result, Offer(f, &st, k.full_len));
    EXPECT_EQ(k.called ? 1u : 0u, g_seen.calls);
  }
  EXPECT_EQ(0, sim::fatal_count());
}

// Verdict 1 drops the frame (0), verdict 2 passes it up (1) and counts it
// to the pass-up count, verdict 4 passes it up with status bit 22 and
// leaves the count; a client that starts the host's wake-up sets bit 0;
// verdict 0 lets the frame pass. Consumed and passed frames are counted by
// cast.
TEST_F(StatusBuf, VerdictsBecomeDropOrPassUp) {
  Slot();
  const struct {
    const char* what;
    uint32_t verdict, wow;
    bool wakes;
    const uint8_t* da;
    uint32_t result, st_bits, pass_up;
    uint32_t consumed[3], passed[3];
    bool stamped;  // the vdev records when a unicast frame passed up
  } rows[] = {
      {"consumed", 1, 0, false, kOwn, 0, 0, 0, {1, 0, 0}, {0, 0, 0}, false},
      {"consumed broadcast", 1, 0, false, kBcast, 0, 0, 0, {0, 0, 1}, {0, 0, 0}, false},
      {"passed", 2, 0, false, kOwn, 1, 0, 1, {0, 0, 0}, {1, 0, 0}, true},
      {"passed broadcast", 2, 0, false, kBcast, 1, 0, 1, {0, 0, 0}, {0, 0, 1}, false},
      {"passed and wake", 4, 0, false, kOwn, 1, kWakeFrame, 0, {0, 0, 0}, {0, 0, 0}, false},
      {"passed as the host starts waking", 2, 1, true, kOwn, 1, kWoke, 1, {0, 0, 0}, {1, 0, 0}, true},
      {"not mine", 0, 0, false, kOwn, 1, 0, 0, {0, 0, 0}, {0, 0, 0}, false},
  };
  for (const auto& k : rows) {
    SCOPED_TRACE(k.what);
    _offldmgr_notify_data_clients(OFFLDMGR_NOTIFY_HOST_SUSPENDED);  // the pass-up count restarts
    std::memset(c->sb_consumed, 0, sizeof c->sb_consumed);
    std::memset(c->sb_passed, 0, sizeof c->sb_passed);
    SetWow(k.wow);
    g_seen = {};
    g_seen.verdict = k.verdict;
    g_seen.wakes = k.wakes;
    Bytes f = Wlan(true, 0x0806, Arp(), k.da);
    uint32_t st = kCopy80211;
    sim::clock_advance_us(1000);
    v->data_pass_up_us = 0;
    EXPECT_EQ(k.result, Offer(f, &st));
    EXPECT_EQ(k.stamped ? cmnos_get_time_us64() : 0u, v->data_pass_up_us);
    EXPECT_EQ(1u, g_seen.calls);
    EXPECT_EQ(kCopy80211 | k.st_bits, st);
    EXPECT_EQ(k.pass_up, c->pass_up);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(k.consumed[i], c->sb_consumed[i]) << "cast " << i;
      EXPECT_EQ(k.passed[i], c->sb_passed[i]) << "cast " << i;
    }
  }
  EXPECT_EQ(0, sim::fatal_count());
}

// While the host sleeps at most 64 frames pass up: the 65th is dropped
// without being offered until the next suspend restarts the count; an
// awake host has no cap.
TEST_F(StatusBuf, TheSixtyFifthFrameToASleepingHostIsDropped) {
  Slot();
  g_seen.verdict = 2;
  SetWow(2);
  _offldmgr_notify_data_clients(OFFLDMGR_NOTIFY_HOST_SUSPENDED);
  for (int i = 0; i < 64; ++i) {
    Bytes f = Wlan(true, 0x0806, Arp());
    uint32_t st = kCopy80211;
    ASSERT_EQ(1u, Offer(f, &st)) << i;
  }
  const uint32_t calls = g_seen.calls;
  Bytes f = Wlan(true, 0x0806, Arp());
  uint32_t st = kCopy80211;
  EXPECT_EQ(0u, Offer(f, &st)) << "frame 65";
  EXPECT_EQ(calls, g_seen.calls);
  SetWow(0);
  EXPECT_EQ(1u, Offer(f, &st)) << "awake: no cap";
  SetWow(2);
  _offldmgr_notify_data_clients(OFFLDMGR_NOTIFY_HOST_SUSPENDED);
  EXPECT_EQ(1u, Offer(f, &st)) << "after the next suspend";
  EXPECT_EQ(calls + 2, g_seen.calls);
  EXPECT_EQ(0, sim::fatal_count());
}

// The clients see the copy in the host's data format and the receive path
// gets it back as it was. Ethernet host: the 802.11 header and LLC/SNAP
// header become a 14-byte Ethernet header (destination, source, ethertype
// big-endian) right before the payload; an Ethernet copy with a 14-byte
// header is used as it is. Native 802.11 host: a link header above 32 bytes
// becomes a 24-byte header (QoS subtype bit cleared) and the LLC/SNAP
// header right before the payload; a shorter one is used as it is; an
// Ethernet copy goes to the full path.
TEST_F(StatusBuf, CopyIsConvertedForTheClientsAndRestoredAfterTheWalk) {
  Slot();
  const Bytes arp = Arp();
  Bytes eth_hdr;
  Put(eth_hdr, kOwn);
  Put(eth_hdr, kFar);
  eth_hdr.insert(eth_hdr.end(), {0x08, 0x06});
  Bytes eth_seen = eth_hdr;
  eth_seen.insert(eth_seen.end(), arp.begin(), arp.end());
  // The native header of the QoS frame: frame control 0x08 0x02, the
  // addresses and sequence control, then LLC/SNAP with 0x0806.
  Bytes native = Wlan(false, 0x0806, arp);
  const struct {
    const char* what;
    uint8_t host_fmt;
    uint32_t st;
    Bytes frame;
    uint32_t result;
    Bytes seen;          // empty: not offered
    int32_t seen_at;     // offset of what the client got into the copy
    uint32_t net_off;    // the record's network offset the client reads
  } rows[] = {
      {"Ethernet host, QoS 802.11 copy", 2, kCopy80211, Wlan(true, 0x0806, arp), 1, eth_seen, 36 - 14, 14},
      {"Ethernet host, non-QoS 802.11 copy", 2, kCopy80211, Wlan(false, 0x0806, arp), 1, eth_seen, 32 - 14, 14},
      {"Ethernet host, Ethernet copy", 2, kCopyEth, Eth(0x0806, arp), 1, eth_seen, 0, 14},
      {"Ethernet host, 802.3 copy with LLC/SNAP", 2, kCopyEth, Eth(0x0806, arp, true), 1, eth_seen, 22 - 14, 14},
      {"native host, QoS 802.11 copy", 1, kCopy80211, Wlan(true, 0x0806, arp), 1, native, 36 - 32, 32},
      {"native host, non-QoS 802.11 copy", 1, kCopy80211, Wlan(false, 0x0806, arp), 1, native, 0, 32},
      {"native host, Ethernet copy", 1, kCopyEth, Eth(0x0806, arp), 3, {}, 0, 0},
  };
  for (const auto& k : rows) {
    SCOPED_TRACE(k.what);
    offldmgr_host_data_format = k.host_fmt;
    g_seen = {};
    Bytes f = k.frame;
    uint32_t st = k.st;
    EXPECT_EQ(k.result, Offer(f, &st));
    EXPECT_EQ(k.frame, f) << "restored after the walk";
    if (k.seen.empty()) {
      EXPECT_EQ(0u, g_seen.calls);
      continue;
    }
    ASSERT_EQ(1u, g_seen.calls);
    EXPECT_EQ(k.seen, g_seen.bytes);
    EXPECT_EQ(f.data() + k.seen_at, g_seen.at);
    EXPECT_EQ(k.net_off, g_seen.rec.net_off);
    EXPECT_EQ(0x0806u, g_seen.rec.ethertype);
    EXPECT_EQ(OFFLDMGR_CAST_UNICAST, g_seen.rec.cast);
  }
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace

namespace {
// An Ethernet frame to `da` from kFar carrying ARP.
Bytes EthTo(const uint8_t* da) {
  Bytes f;
  Put(f, da);
  Put(f, kFar);
  f.insert(f.end(), {0x08, 0x06});
  const Bytes p = Arp();
  f.insert(f.end(), p.begin(), p.end());
  return f;
}
}  // namespace

// Every Ethernet frame the classifier parses counts on its vdev by cast
// (unicast, multicast, broadcast); an 802.11 frame does not.
TEST_F(StatusBuf, EthernetFramesCountOnTheirVdevByCast) {
  const uint8_t kGroup[6] = {0x01, 0x00, 0x5e, 0x00, 0x00, 0x01};
  const struct {
    const char* what;
    Bytes frame;
    uint32_t fmt;
    uint32_t uc, mc, bc;
  } rows[] = {
      {"unicast", EthTo(kOwn), 2, 1, 0, 0},
      {"multicast", EthTo(kGroup), 2, 0, 1, 0},
      {"broadcast", EthTo(kBcast), 2, 0, 0, 1},
      {"802.11, not counted", Wlan(false, 0x0806, Arp()), 1, 0, 0, 0},
  };
  for (const auto& k : rows) {
    SCOPED_TRACE(k.what);
    const uint32_t before[3] = {v->data_rx_eth_cast[0], v->data_rx_eth_cast[1], v->data_rx_eth_cast[2]};
    offldmgr_classify_rec r;
    (void)_offldmgr_classify_frame(0, nullptr, k.frame.data(), (uint32_t)k.frame.size(), &r, k.fmt);
    EXPECT_EQ(k.uc, v->data_rx_eth_cast[0] - before[0]);
    EXPECT_EQ(k.mc, v->data_rx_eth_cast[1] - before[1]);
    EXPECT_EQ(k.bc, v->data_rx_eth_cast[2] - before[2]);
  }
  // A vdev id beyond the table counts nowhere.
  const Bytes f = EthTo(kOwn);
  offldmgr_classify_rec r;
  EXPECT_EQ(4u, _offldmgr_classify_frame(200, nullptr, f.data(), (uint32_t)f.size(), &r, 2));
  EXPECT_EQ(0, sim::fatal_count());
}

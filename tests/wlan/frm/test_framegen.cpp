// Frame builders: the sequence counter, the header push, address choice,
// the protected layout, the host element table, CTS-to-self and null
// frames, probe requests, deauthentication and disassociation, and the
// block-ack, operating-mode and FILS discovery action frames. Expected
// bytes are written as the frame formats give them; headers are read back
// through the host's 802.11 decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "buf/wlan_buf.h"
#include "core/sim_core.h"
#include "host/ieee80211/ieee80211_frame.h"
#include "os/buf_chunk.h"
#include "os/cmnos_assert.h"
#include "os/os_test_util.h"
#include "os/wlan_fw_config.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wlan/conn/frm/wlan_frameparse.h"
#include "wlan/conn/frm/wlan_framegen.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_frm_ops.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kOwn[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
constexpr uint8_t kPeer[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02};
constexpr uint8_t kBssid[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x03};
constexpr uint8_t kBcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
constexpr uint32_t kCcmpField = 6;  // the key's cipher field of CCMP

Bytes bytes(const wlan_buf_desc* b) { return Bytes(b->data, b->data + b->length); }
Bytes mac(const uint8_t* m) { return Bytes(m, m + 6); }
Bytes mac(const ieee80211::Mac& m) { return Bytes(m.begin(), m.end()); }

class FrameGen : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    os_test::arenas_setup();
    wlan_fw_config_init();
    wlan_buf_init(0);
    dev_ = std::make_unique<wlan_dev>();
    std::memset(dev_.get(), 0, sizeof(wlan_dev));
    wlan_frmgen_init(dev_.get(), buf_chunk_create());
    vdev_ = Vdev(WLAN_VDEV_TYPE_STA, 0);
  }
  void TearDown() override {
    for (wlan_buf_desc* b : taken_) wlan_buf_recycle_buffers(b);
    wlan_frm_mlme_register(nullptr);
    wlan_frm_suppl_register(nullptr);
    wlan_frm_scan_register(nullptr);
  }
  std::unique_ptr<wlan_vdev> Vdev(uint8_t type, uint8_t id) {
    auto v = std::make_unique<wlan_vdev>();
    std::memset(v.get(), 0, sizeof(wlan_vdev));
    v->type = type;
    v->id = id;
    v->dev = dev_.get();
    std::memcpy(v->mac_addr, kOwn, 6);
    chan_.bintval = 100;
    std::memcpy(chan_.bssid, kBssid, 6);
    v->chan = &chan_;
    return v;
  }
  // A peer of `type`; `ccmp`: management-frame protection in force with a CCMP key.
  wlan_peer* Peer(uint8_t type, bool ccmp = false, uint32_t flags = 0) {
    std::memset(&peer_, 0, sizeof peer_);
    std::memset(&wal_, 0, sizeof wal_);
    std::memset(&key_, 0, sizeof key_);
    std::memcpy(peer_.mac_addr, kPeer, 6);
    peer_.type = type;
    peer_.flags = flags;
    peer_.vdev = vdev_.get();
    peer_.wal = &wal_;
    wal_.key = &key_;
    if (ccmp) {
      peer_.mfp_flags = WLAN_PEER_MFP_NEGOTIATED;
      wal_.frame_type = 1u << 14;  // keys installed
      key_.hw[0] = kCcmpField << WAL_KEY_W0_CIPHER_SHIFT;
    }
    return &peer_;
  }
  wlan_buf_desc* Keep(wlan_buf_desc* b) {
    if (b) taken_.push_back(b);
    return b;
  }
  // Takes every management buffer (returned at the end of the test).
  void DrainBuffers() {
    while (wlan_buf_desc* b = wlan_buf_get_mgmt_buffer(0x1, 0)) taken_.push_back(b);
  }
  static ieee80211::Frame Decode(const wlan_buf_desc* b) {
    std::string err;
    auto f = ieee80211::decode(b->data, b->length, &err);
    EXPECT_TRUE(f) << err;
    return f.value_or(ieee80211::Frame{});
  }

  std::unique_ptr<wlan_dev> dev_;
  std::unique_ptr<wlan_vdev> vdev_;
  wlan_vdev_chan chan_ = {};
  wlan_peer peer_ = {};
  wal_peer wal_ = {};
  wal_sw_peer_key key_ = {};
  std::vector<wlan_buf_desc*> taken_;
};

// ---- sequence numbers, push ------------------------------------------------------

TEST_F(FrameGen, SequenceCounterWrapsAt2048AndStandsStillWithoutABuffer) {
  vdev_->mgmt_seq = 2047;
  wlan_buf_desc* a = Keep(wlan_frmgen_get_cts2self(vdev_.get(), 0, 0));  // control frame: no counter
  ASSERT_TRUE(a);
  EXPECT_EQ(2047u, vdev_->mgmt_seq);
  wlan_peer* p = Peer(WLAN_PEER_TYPE_BSS);
  wlan_buf_desc* b = Keep(wlan_frmgen_get_nullfunc_with_htctrl(vdev_.get(), 0, 0, p, nullptr, kOwn, nullptr, nullptr));
  ASSERT_TRUE(b);
  EXPECT_EQ(2047u << 4, Decode(b).seq_ctrl);
  EXPECT_EQ(0u, vdev_->mgmt_seq);
  wlan_buf_desc* c = Keep(wlan_frmgen_get_nullfunc_with_htctrl(vdev_.get(), 0, 0, p, nullptr, kOwn, nullptr, nullptr));
  EXPECT_EQ(0u, Decode(c).seq_ctrl);
  // A caller's own counter is used and advanced instead.
  uint16_t own = 5;
  wlan_buf_desc* d = Keep(wlan_frmgen_get_nullfunc_with_htctrl(vdev_.get(), 0, 0, p, nullptr, kOwn, nullptr, &own));
  EXPECT_EQ(5u << 4, Decode(d).seq_ctrl);
  EXPECT_EQ(6u, own);
  EXPECT_EQ(1u, vdev_->mgmt_seq);
  DrainBuffers();
  const wlan_frmgen_deauth_req r = {vdev_.get(), kPeer, kOwn, kPeer, 1, 3, 0, 0, nullptr, 0};
  vdev_->bss_peer = p;
  EXPECT_EQ(nullptr, wlan_frmgen_get_deauth_disassoc(&r));
  EXPECT_EQ(nullptr, wlan_frmgen_get_probe_req(vdev_.get(), kBcast, nullptr, 0, nullptr, 0, 0, 2412, nullptr, 0, nullptr));
  EXPECT_EQ(1u, vdev_->mgmt_seq);
}

TEST_F(FrameGen, PushIntoTheRecordHeaderIsFatal) {
  static wlan_buf_desc* b;
  b = Keep(wlan_frmgen_get_mgmt_buf());
  ASSERT_TRUE(b);
  const uint32_t room = (uint32_t)(b->data - b->block) - WLAN_FRMGEN_HEADROOM_FLOOR;
  wlan_frmgen_push(b, room, "fits", 1);  // exactly to the record's end
  EXPECT_EQ(b->block + WLAN_FRMGEN_HEADROOM_FLOOR, b->data);
  EXPECT_EQ(room, b->length);
  os_test::run_in_thread([] { wlan_frmgen_push(b, 1, "wlan_frmgen_get_probe_req", 77); });
  EXPECT_STREQ("Asserted in wlan_framegen:wlan_frmgen_get_probe_req:77", cmnos_assert_reason());
}

// ---- CTS-to-self and null frames -------------------------------------------------

TEST_F(FrameGen, CtsToSelf) {
  wlan_buf_desc* b = Keep(wlan_frmgen_get_cts2self(vdev_.get(), 0, 0x1234));
  ASSERT_TRUE(b);
  Bytes want = {0xC4, 0x00, 0x34, 0x12};
  want.insert(want.end(), kOwn, kOwn + 6);
  EXPECT_EQ(want, bytes(b));
}

TEST_F(FrameGen, NullFramesByVdevTypePeerAndFlags) {
  struct Case {
    const char* what;
    uint8_t vdev_type;
    int peer_type;        // -1: no peer
    uint32_t peer_flags;  // bit 1: QoS peer
    uint32_t flags;
    bool htc;             // the device's HT Control flag
    uint32_t ac;
    uint8_t fc0, fc1;
    const uint8_t* a1;
    const uint8_t* a3;
    uint32_t len;
    int tid;              // QoS Control TID, -1 none
  };
  const Case cases[] = {
      {"station to its access point", WLAN_VDEV_TYPE_STA, WLAN_PEER_TYPE_BSS, 0, 0, false, 0, 0x48, 0x01, kPeer, kPeer, 24, -1},
      {"power management bit", WLAN_VDEV_TYPE_STA, WLAN_PEER_TYPE_BSS, 0, 0x200, false, 0, 0x48, 0x11, kPeer, kPeer, 24, -1},
      {"access point to a station", WLAN_VDEV_TYPE_AP, WLAN_PEER_TYPE_STA, 0, 0, false, 0, 0x48, 0x02, kPeer, kOwn, 24, -1},
      {"QoS peer, access category 2", WLAN_VDEV_TYPE_STA, WLAN_PEER_TYPE_BSS, 0x2, 0, false, 2, 0xC8, 0x01, kPeer, kPeer, 26, 5},
      {"QoS peer with HT Control room", WLAN_VDEV_TYPE_STA, WLAN_PEER_TYPE_BSS, 0x2, 0, true, 4, 0xC8, 0x01, kPeer, kPeer, 28, 6},
      {"QoS peer, caller's BSSID flag", WLAN_VDEV_TYPE_STA, WLAN_PEER_TYPE_BSS, 0x2, 0x1000, false, 2, 0x48, 0x01, kPeer, kPeer, 24, -1},
      {"station peer of a station", WLAN_VDEV_TYPE_STA, WLAN_PEER_TYPE_STA, 0, 0, false, 0, 0x48, 0x00, kPeer, kBssid, 24, -1},
      {"no peer, BSSID and QoS flags", WLAN_VDEV_TYPE_STA, -1, 0, 0x1000 | 0x40000, false, 1, 0xC8, 0x01, kBcast, kBssid, 26, 1},
      {"no peer, no flags", WLAN_VDEV_TYPE_STA, -1, 0, 0, false, 0, 0x48, 0x01, kBcast, kBssid, 24, -1},
      {"monitor vdev", WLAN_VDEV_TYPE_MONITOR, WLAN_PEER_TYPE_BSS, 0, 0, false, 0, 0x48, 0x00, kPeer, kBssid, 24, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vdev_ = Vdev(c.vdev_type, 0);
    dev_->frmgen_flags = c.htc ? (uint8_t)WLAN_FRMGEN_DEV_F_HTC : (uint8_t)0;
    wlan_peer* p = c.peer_type < 0 ? nullptr : Peer((uint8_t)c.peer_type, false, c.peer_flags);
    wlan_buf_desc* b = Keep(wlan_frmgen_get_nullfunc_with_htctrl(vdev_.get(), c.ac, c.flags, p, kBcast, kOwn,
                                                                 kBssid, nullptr));
    ASSERT_TRUE(b);
    ASSERT_EQ(c.len, b->length);
    EXPECT_EQ(c.fc0, b->data[0]);
    EXPECT_EQ(c.fc1, b->data[1]);
    const ieee80211::Frame f = Decode(b);
    ASSERT_EQ(3u, f.addrs.size());
    EXPECT_EQ(mac(c.a1), mac(f.addrs[0]));
    EXPECT_EQ(mac(kOwn), mac(f.addrs[1]));
    EXPECT_EQ(mac(c.a3), mac(f.addrs[2]));
    if (c.tid < 0) {
      EXPECT_FALSE(f.qos_ctrl);
    } else {
      EXPECT_EQ(Bytes({(uint8_t)c.tid, 0}), Bytes(b->data + 24, b->data + 26));
      EXPECT_FALSE(f.order);  // the HT Control room is not announced
    }
  }
}

TEST_F(FrameGen, PeerlessNullFrameWithoutDestinationIsFatal) {
  static wlan_vdev* v;
  v = vdev_.get();
  os_test::run_in_thread([] { wlan_frmgen_get_nullfunc_with_htctrl(v, 0, 0, nullptr, nullptr, kOwn, kBssid, nullptr); });
  EXPECT_NE(nullptr, std::strstr(cmnos_assert_reason(), "wlan_framegen:wlan_frmgen_get_nullfunc_with_htctrl"));
}

// ---- host element table ----------------------------------------------------------

TEST_F(FrameGen, HostElementTableReplacesDropsAndFillsThreeSlots) {
  wlan_vdev* v = vdev_.get();
  auto probe_ies = [&] {
    Bytes out(512, 0xee);
    uint8_t* end = wlan_frmgen_append_vdev_ie(v, WLAN_FRMGEN_IE_PROBE_REQ, out.data());
    out.resize(end - out.data());
    return out;
  };
  Bytes forty(40);
  for (size_t i = 0; i < forty.size(); ++i) forty[i] = (uint8_t)(i + 1);  // two chunks
  EXPECT_EQ(0u, wlan_frmgen_set_vdev_ie(v, 0x10, Bytes{221, 1, 7}.data(), 3));
  EXPECT_EQ(0u, wlan_frmgen_set_vdev_ie(v, 0x10, forty.data(), 40));  // replaces
  EXPECT_EQ(forty, probe_ies());
  EXPECT_EQ(40u, wlan_frmgen_vdev_ie_size(v));
  EXPECT_EQ(0u, wlan_frmgen_set_vdev_ie(v, 0x04, Bytes{221, 1, 9}.data(), 3));  // reassociation only
  EXPECT_EQ(40u, wlan_frmgen_vdev_ie_size(v));
  EXPECT_EQ(0u, wlan_frmgen_set_vdev_ie(v, 0x14, Bytes{221, 1, 8}.data(), 3));  // both
  EXPECT_EQ(43u, wlan_frmgen_vdev_ie_size(v));
  Bytes both = forty;
  both.insert(both.end(), {221, 1, 8});
  EXPECT_EQ(both, probe_ies());
  // A fourth distinct set finds no slot and stores nothing.
  EXPECT_EQ(2u, wlan_frmgen_set_vdev_ie(v, 0x01, Bytes{221, 1, 6}.data(), 3));
  // Length 0 only drops.
  EXPECT_EQ(0u, wlan_frmgen_set_vdev_ie(v, 0x10, nullptr, 0));
  EXPECT_EQ(3u, wlan_frmgen_vdev_ie_size(v));
  EXPECT_EQ(Bytes({221, 1, 8}), probe_ies());
  // Refused arguments.
  EXPECT_EQ(14u, wlan_frmgen_set_vdev_ie(nullptr, 0x10, forty.data(), 3));
  EXPECT_EQ(14u, wlan_frmgen_set_vdev_ie(v, 0x10, nullptr, 3));
  // More bytes than the chunk buffer holds: status 2, nothing stored.
  Bytes huge(BUF_CHUNK_DATA_BYTES, 1);
  EXPECT_EQ(2u, wlan_frmgen_set_vdev_ie(v, 0x10, huge.data(), (uint32_t)huge.size()));
  EXPECT_EQ(3u, wlan_frmgen_vdev_ie_size(v));
  // Another vdev's sets are its own.
  auto other = Vdev(WLAN_VDEV_TYPE_STA, 1);
  EXPECT_EQ(0u, wlan_frmgen_vdev_ie_size(other.get()));
}

// ---- probe requests --------------------------------------------------------------

TEST_F(FrameGen, ProbeRequestElementsByFlag) {
  struct Case {
    uint32_t flags;
    uint32_t max_ch_time;
    Bytes body;
  };
  const Bytes cck = {1, 4, 0x02, 0x04, 0x0B, 0x16};
  const Bytes ofdm = {0x0C, 0x12, 0x18, 0x24, 0x30, 0x48, 0x60, 0x6C};
  auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const Case cases[] = {
      {0x1 | 0x2, 0, cat({cck, {50, 8}, ofdm})},
      {0x2, 0, cat({{1, 8}, ofdm})},
      {0x200 | 0x1, 0, cat({{0, 3, 'a', 'b', 'c'}, cck})},
      {0x800, 0, {255, 3, 2, 0, 255}},
      {0x800, 1, {255, 3, 2, 0, 1}},
      {0x800, 254, {255, 3, 2, 0, 254}},
      {0x800, 255, {255, 3, 2, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    wlan_buf_desc* b = Keep(wlan_frmgen_get_probe_req(vdev_.get(), kBssid, nullptr, 0, (const uint8_t*)"abc", 3,
                                                      c.flags | 0x100, 2412, nullptr, c.max_ch_time, nullptr));
    ASSERT_TRUE(b);
    ASSERT_GE(b->length, 24u);
    EXPECT_EQ(c.body, Bytes(b->data + 24, b->data + b->length));
    const ieee80211::Frame f = Decode(b);
    EXPECT_TRUE(f.is(ieee80211::Type::Mgmt, ieee80211::kSubProbeReq));
    EXPECT_EQ(mac(kBssid), mac(f.addrs[0]));
    EXPECT_EQ(mac(kOwn), mac(f.addrs[1]));
    EXPECT_EQ(mac(kBssid), mac(f.addrs[2]));
    // The host's decoder sees the same elements.
    size_t at = 0;
    for (const ieee80211::Element& e : f.elements) {
      ASSERT_LT(at + 1, c.body.size());
      EXPECT_EQ(c.body[at], e.id);
      at += 2 + c.body[at + 1];
    }
    EXPECT_EQ(c.body.size(), at);
    if (c.flags & 0x800) {
      const ieee80211::Element* fils = f.ext_element(2);
      ASSERT_TRUE(fils);
      EXPECT_EQ(Bytes({0, c.body[4]}), fils->body);
    }
  }
}

TEST_F(FrameGen, ProbeRequestStoredCapabilitiesByBandAndHostElements) {
  wlan_vdev* v = vdev_.get();
  v->ies.len45[0] = 2, v->ies.e45[0][0] = 0x24, v->ies.e45[0][1] = 0x25;
  v->ies.len45[1] = 1, v->ies.e45[1][0] = 0x55;
  v->ies.len191[1] = 1, v->ies.e191[1][0] = 0x91;
  v->ies.len127 = 1, v->ies.e127[0] = 0x7f;
  ASSERT_EQ(0u, wlan_frmgen_set_vdev_ie(v, WLAN_FRMGEN_IE_PROBE_REQ, Bytes{221, 1, 0xdd}.data(), 3));
  const uint32_t flags = 0x4 | 0x8 | 0x80;
  wlan_buf_desc* g = Keep(wlan_frmgen_get_probe_req(v, kBcast, nullptr, 0, nullptr, 0, flags, 2412, nullptr, 0, nullptr));
  EXPECT_EQ(Bytes({45, 2, 0x24, 0x25, 127, 1, 0x7f, 221, 1, 0xdd}), Bytes(g->data + 24, g->data + g->length));
  wlan_buf_desc* a = Keep(wlan_frmgen_get_probe_req(v, kBcast, Bytes{221, 1, 0xee}.data(), 3, nullptr, 0,
                                                    flags | 0x100, 5180, nullptr, 0, nullptr));
  EXPECT_EQ(Bytes({45, 1, 0x55, 127, 1, 0x7f, 191, 1, 0x91, 221, 1, 0xee}), Bytes(a->data + 24, a->data + a->length));
}

TEST_F(FrameGen, ProbeRequestExtraBytesStopAtTheBuffersEnd) {
  // 6 bytes of rates before the extra bytes. A management buffer holds 722
  // data bytes (816-byte blocks, data at +94), short of the frame's own
  // limits: extra bytes that would not fit are left out, the frame is still
  // built.
  for (uint32_t extra : {715u, 716u, 717u}) {
    SCOPED_TRACE(extra);
    Bytes x(extra, 0x11);
    wlan_buf_desc* b = Keep(wlan_frmgen_get_probe_req(vdev_.get(), kBcast, x.data(), extra, nullptr, 0, 0x1 | 0x100,
                                                      2412, nullptr, 0, nullptr));
    ASSERT_TRUE(b);
    EXPECT_EQ(24u + 6 + (6 + extra <= 722 ? extra : 0), b->length);
  }
  // The scan's descriptor puts the channel time into the caller's FILS element.
  Bytes fils = {255, 3, 2, 0, 0};
  wlan_frmgen_probe_ie_desc d = {};
  d.set_fils_time = 1;
  d.fils_off = 2;  // the element's body: its channel time 2 bytes further
  wlan_buf_desc* b = Keep(wlan_frmgen_get_probe_req(vdev_.get(), kBcast, fils.data(), 5, nullptr, 0, 0x100, 2412,
                                                    nullptr, 20, &d));
  EXPECT_EQ(Bytes({255, 3, 2, 0, 20}), Bytes(b->data + 24, b->data + b->length));
}

// The scan manager's side: its probe blocks and the OCE record of the
// serving MAC (two OCE access points, `fd_senders` FILS discovery senders).
struct ScanSide {
  static inline uint32_t fd_senders;
  static uint8_t* ies(uint32_t, uint8_t* pos) {
    const uint8_t ds[] = {3, 1, 6};
    std::memcpy(pos, ds, 3);
    return pos + 3;
  }
  static uint32_t ext(uint32_t, uint8_t* out) {
    out[0] = 0x14, out[1] = 0x05;
    return 2;
  }
  static uint32_t oce(uint32_t, uint32_t list, uint8_t* out, uint32_t max) {
    const uint32_t n = list == WLAN_FRM_OCE_APS ? 2 : fd_senders;
    for (uint32_t i = 0; i < n && i < max; ++i) {
      const uint8_t b[6] = {0x02, 0, 0, 0, (uint8_t)list, (uint8_t)i};
      std::memcpy(out + 6 * i, b, 6);
    }
    return n;
  }
};

TEST_F(FrameGen, ProbeRequestScanBlocksAndOceBssids) {
  static const wlan_frm_scan_ops kScan = {ScanSide::ies, ScanSide::ext, ScanSide::oce};
  wlan_frm_scan_register(&kScan);
  wlan_buf_desc* blocks = Keep(wlan_frmgen_get_probe_req(vdev_.get(), kBcast, nullptr, 0, nullptr, 0,
                                                         0x20 | 0x10 | 0x100, 2412, nullptr, 0, nullptr));
  EXPECT_EQ(Bytes({3, 1, 6, 221, 7, 0x00, 0x50, 0xF2, 0x08, 0x00, 0x14, 0x05}),
            Bytes(blocks->data + 24, blocks->data + blocks->length));
  auto id = [](uint8_t list, uint8_t i) { return Bytes({0x02, 0, 0, 0, list, i}); };
  auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const Bytes aps = cat({id(0, 0), id(0, 1)});
  const Bytes fds = cat({id(1, 0), id(1, 1), id(1, 2)});
  const Bytes oui = {0x50, 0x6F, 0x9A, 0x16};
  const Bytes prefix = {0, 1, 'x'}, suffix = {127, 1, 0};
  struct Case {
    const char* what;
    uint32_t fd_senders, flags;
    bool inner;
    Bytes element, want;
  };
  const Case cases[] = {
      {"own attribute, both lists", 3, 0, false, cat({{221, 7}, oui, {101, 1, 0x11}}),
       cat({{221, 39}, oui, {101, 1, 0x11, 105, 30}, aps, fds})},
      {"own attribute, two FILS discovery senders are not listed", 2, 0, false, cat({{221, 7}, oui, {101, 1, 0x11}}),
       cat({{221, 21}, oui, {101, 1, 0x11, 105, 12}, aps})},
      {"own attribute, flag 0x2000", 3, 0x2000, false, cat({{221, 7}, oui, {101, 1, 0x11}}),
       cat({{221, 21}, oui, {101, 1, 0x11, 105, 12}, aps})},
      {"into the named attribute", 3, 0, true, cat({{221, 10}, oui, {101, 1, 0x11, 106, 1, 0x22}}),
       cat({{221, 40}, oui, {101, 31, 0x11}, aps, fds, {106, 1, 0x22}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScanSide::fd_senders = c.fd_senders;
    const Bytes extra = cat({prefix, c.element, suffix});
    wlan_frmgen_probe_ie_desc d = {};
    d.has_oce = 1;
    d.oce_off = 3;
    d.has_inner = c.inner;
    d.oce_inner_off = 6;
    wlan_buf_desc* b = Keep(wlan_frmgen_get_probe_req(vdev_.get(), kBcast, extra.data(), (uint32_t)extra.size(),
                                                      nullptr, 0, c.flags | 0x100, 2412, nullptr, 0, &d));
    ASSERT_TRUE(b);
    EXPECT_EQ(cat({prefix, c.want, suffix}), Bytes(b->data + 24, b->data + b->length));
  }
  // An element that runs past the extra bytes gets nothing inserted.
  const Bytes cut = {221, 40, 0x50, 0x6F};
  wlan_frmgen_probe_ie_desc d = {};
  d.has_oce = 1;
  wlan_buf_desc* b = Keep(wlan_frmgen_get_probe_req(vdev_.get(), kBcast, cut.data(), 4, nullptr, 0, 0x100, 2412,
                                                    nullptr, 0, &d));
  EXPECT_EQ(cut, Bytes(b->data + 24, b->data + b->length));
}

// ---- deauthentication and disassociation ----------------------------------------

TEST_F(FrameGen, DeauthenticationAndDisassociation) {
  wlan_vdev* v = vdev_.get();
  wlan_peer* p = Peer(WLAN_PEER_TYPE_BSS);
  v->bss_peer = p;
  wlan_frmgen_deauth_req r = {v, kPeer, kOwn, kBssid, 1, 7, 0, 0, nullptr, 0};
  wlan_buf_desc* d = Keep(wlan_frmgen_get_deauth_disassoc(&r));
  ASSERT_TRUE(d);
  Bytes want = {0xC0, 0x00, 0, 0};
  for (const uint8_t* m : {kPeer, kOwn, kBssid}) want.insert(want.end(), m, m + 6);
  want.insert(want.end(), {0, 0, 7, 0});
  EXPECT_EQ(want, bytes(d));
  // Disassociation with extra bytes.
  const Bytes extra = {221, 1, 5};
  r.deauth = 0;
  r.extra = extra.data();
  r.extra_len = 3;
  wlan_buf_desc* a = Keep(wlan_frmgen_get_deauth_disassoc(&r));
  EXPECT_EQ(0xA0, a->data[0]);
  EXPECT_EQ(Bytes({7, 0, 221, 1, 5}), Bytes(a->data + 24, a->data + a->length));
  EXPECT_EQ((1u << 4), Decode(a).seq_ctrl);
  // A CCMP-protected access point: 24 + 8 + 2 + 8 bytes, Protected bit.
  Peer(WLAN_PEER_TYPE_BSS, true);
  r.deauth = 1;
  r.extra = nullptr;
  r.extra_len = 0;
  wlan_buf_desc* c = Keep(wlan_frmgen_get_deauth_disassoc(&r));
  ASSERT_EQ(42u, c->length);
  EXPECT_EQ(0x40, c->data[1]);
  EXPECT_EQ(Bytes({7, 0}), Bytes(c->data + 32, c->data + 34));
  // The use-MAC-peer flag with an empty slot of that MAC builds nothing.
  r.use_mac_peer = 1;
  r.mac_index = 1;
  EXPECT_EQ(nullptr, wlan_frmgen_get_deauth_disassoc(&r));
  v->self_peers[1] = p;
  EXPECT_TRUE(Keep(wlan_frmgen_get_deauth_disassoc(&r)));
  // An access point sends unprotected, whatever its peers.
  auto ap = Vdev(WLAN_VDEV_TYPE_AP, 2);
  r.vdev = ap.get();
  wlan_buf_desc* u = Keep(wlan_frmgen_get_deauth_disassoc(&r));
  EXPECT_EQ(26u, u->length);
  EXPECT_EQ(0x00, u->data[1]);
}

// ---- authentication --------------------------------------------------------------

// The MLME's and the supplicant's sides of an authentication, as their
// records give them: one session, an RSN writer, and an element writer
// that fails when told to (the supplicant's FILS writer does so for an ERP
// sequence number it cannot use).
struct AuthSide {
  static inline bool fail;
  static int session(const void* s, wlan_frm_auth_session* out) {
    if (!s) return -1;
    *out = *static_cast<const wlan_frm_auth_session*>(s);
    return 0;
  }
  static uint8_t* rsn(wlan_vdev*, void*, uint8_t* pos) {
    const uint8_t e[] = {48, 2, 1, 0};
    std::memcpy(pos, e, sizeof e);
    return pos + sizeof e;
  }
  static uint8_t* fils(wlan_vdev*, void*, uint8_t* pos) {
    if (fail) return nullptr;
    const uint8_t e[] = {255, 2, 0x12, 0x34};
    std::memcpy(pos, e, sizeof e);
    return pos + sizeof e;
  }
};

TEST_F(FrameGen, AuthenticationFromTheSessionAndTheSupplicantsElements) {
  wlan_frm_auth_session s = {};
  std::memcpy(s.ap, kPeer, 6);
  std::memcpy(s.bssid, kBssid, 6);
  const uint8_t fixed[6] = {4, 0, 1, 0, 0, 0};  // FILS shared key, sequence 1, status 0
  std::memcpy(s.auth, fixed, 6);
  // Without the MLME's record there is no session to build from.
  EXPECT_EQ(nullptr, wlan_frmgen_get_auth(vdev_.get(), &s));
  static const wlan_frm_mlme_ops kMlme = {AuthSide::session, AuthSide::rsn};
  static const wlan_frm_suppl_ops kSuppl = {AuthSide::fils};
  wlan_frm_mlme_register(&kMlme);
  wlan_frm_suppl_register(&kSuppl);
  AuthSide::fail = false;
  wlan_buf_desc* a = Keep(wlan_frmgen_get_auth(vdev_.get(), &s));
  ASSERT_TRUE(a);
  EXPECT_EQ(Bytes({4, 0, 1, 0, 0, 0, 255, 2, 0x12, 0x34}), Bytes(a->data + 24, a->data + a->length));
  const ieee80211::Frame f = Decode(a);
  EXPECT_TRUE(f.is(ieee80211::Type::Mgmt, ieee80211::kSubAuth));
  EXPECT_EQ(mac(kPeer), mac(f.addrs[0]));
  EXPECT_EQ(mac(kOwn), mac(f.addrs[1]));
  EXPECT_EQ(mac(kBssid), mac(f.addrs[2]));
  EXPECT_EQ(4, f.auth_alg.value_or(0));
  EXPECT_EQ(1, f.auth_seq.value_or(0));
  EXPECT_EQ(0, f.status.value_or(0xffff));
  ASSERT_EQ(1u, f.elements.size());
  EXPECT_EQ(0x12, f.elements[0].ext_id.value_or(0));
  // FILS in the capability word: the RSN element comes first.
  s.caps = WLAN_FRM_SESSION_CAP_FILS;
  wlan_buf_desc* b = Keep(wlan_frmgen_get_auth(vdev_.get(), &s));
  EXPECT_EQ(Bytes({4, 0, 1, 0, 0, 0, 48, 2, 1, 0, 255, 2, 0x12, 0x34}), Bytes(b->data + 24, b->data + b->length));
  // The supplicant's writer fails: the buffer goes back, no frame, the
  // counter stays.
  AuthSide::fail = true;
  const uint32_t free_before = g_wlan_buf_ctxt->mgmt_free;
  const uint16_t seq = vdev_->mgmt_seq;
  EXPECT_EQ(nullptr, wlan_frmgen_get_auth(vdev_.get(), &s));
  EXPECT_EQ(free_before, g_wlan_buf_ctxt->mgmt_free);
  EXPECT_EQ(seq, vdev_->mgmt_seq);
}

// ---- element writers -------------------------------------------------------------

TEST_F(FrameGen, RateHtAndVhtWritersRoundTripThroughTheParsers) {
  wlan_frmparse_rates r = {};
  r.count = 2, r.rates[0] = 0x82, r.rates[1] = 0x84;
  r.ext_count = 1, r.ext_rates[0] = 0x6C;
  uint8_t out[64];
  EXPECT_EQ(out + 4, wlan_frmgen_rates_ie(&r, out, 0));
  EXPECT_EQ(Bytes({1, 2, 0x82, 0x84}), Bytes(out, out + 4));
  EXPECT_EQ(out + 3, wlan_frmgen_rates_ie(&r, out, 1));
  EXPECT_EQ(Bytes({50, 1, 0x6C}), Bytes(out, out + 3));
  r.ext_count = 0;
  EXPECT_EQ(out, wlan_frmgen_rates_ie(&r, out, 1));

  const Bytes ht_ie = {45, 26, 0xEF, 0x01, 0x1B, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                       0x04, 0x00, 0x11, 0x22, 0x33, 0x44, 0x07};
  wlan_frmparse_ht_cap ht = {};
  ASSERT_EQ(0u, wlan_frmparse_ht_cap_ie(ht_ie.data(), (uint32_t)ht_ie.size(), &ht));
  EXPECT_EQ(out + 28, wlan_frmgen_ht_cap_ie(&ht, out));
  EXPECT_EQ(ht_ie, Bytes(out, out + 28));
  const Bytes vht_ie = {191, 12, 0x32, 0x00, 0x80, 0x03, 0xFA, 0xFF, 0x00, 0x00, 0xFA, 0xFF, 0x00, 0x00};
  wlan_frmparse_vht_cap vht = {};
  ASSERT_EQ(0u, wlan_frmparse_vht_cap_ie(vht_ie.data(), (uint32_t)vht_ie.size(), &vht));
  EXPECT_EQ(out + 14, wlan_frmgen_vht_cap_ie(&vht, out));
  EXPECT_EQ(vht_ie, Bytes(out, out + 14));
  ht.present = vht.present = 0;
  EXPECT_EQ(out, wlan_frmgen_ht_cap_ie(&ht, out));
  EXPECT_EQ(out, wlan_frmgen_vht_cap_ie(&vht, out));
}

// ---- action frames ---------------------------------------------------------------

TEST_F(FrameGen, BlockAckFrames) {
  struct Case {
    const char* what;
    uint32_t kind;
    wlan_frmgen_ba_params bp;
    bool ccmp;
    uint32_t len;
    Bytes body;  // from the category on
  };
  const Case cases[] = {
      {"ADDBA request", 0, {0x1002, 0x0123, 0, 0}, false, 33, {3, 0, 9, 0x02, 0x10, 0, 0, 0x20, 0x01}},
      {"ADDBA request with extension", 0, {0x1002, 0x0120, 0xFF, 1}, false, 36,
       {3, 0, 9, 0x02, 0x10, 0, 0, 0x20, 0x01, 0x9F, 0x01, 0x07}},
      {"ADDBA response", 1, {0x1002, 37, 0, 0}, false, 33, {3, 1, 9, 37, 0, 0x02, 0x10, 0, 0}},
      {"DELBA", 2, {0x3800, 37, 0, 0}, false, 30, {3, 2, 0x00, 0x38, 37, 0}},
      {"DELBA, CCMP", 2, {0x3800, 37, 0, 0}, true, 46, {3, 2, 0x00, 0x38, 37, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    wlan_peer* p = Peer(WLAN_PEER_TYPE_BSS, c.ccmp);
    wlan_buf_desc* b = Keep(wlan_frmgen_get_action_ba(vdev_.get(), p, 0, c.kind, 9, &c.bp));
    ASSERT_TRUE(b);
    ASSERT_EQ(c.len, b->length);
    EXPECT_EQ(0xD0, b->data[0]);
    EXPECT_EQ(c.ccmp ? 0x40 : 0x00, b->data[1]);
    const uint32_t at = 24 + (c.ccmp ? 8 : 0);
    EXPECT_EQ(c.body, Bytes(b->data + at, b->data + at + c.body.size()));
    const ieee80211::Frame f = Decode(b);
    EXPECT_EQ(mac(kPeer), mac(f.addrs[0]));
    EXPECT_EQ(mac(kPeer), mac(f.addrs[2]));  // a station's access point
    if (c.ccmp) continue;
    EXPECT_EQ(c.kind == 2 ? 0x3800 : 0x1002, c.kind == 2 ? f.delba_params.value_or(0) : f.ba_params.value_or(0));
    if (c.kind == 0) {
      EXPECT_EQ(9, f.dialog_token.value_or(0));
      EXPECT_EQ(0, f.ba_timeout.value_or(0xffff));
      EXPECT_EQ(0x0120, f.ba_ssc.value_or(0));  // fragment bits cleared
      EXPECT_EQ(c.bp.flags ? 1u : 0u, f.elements.size());
    } else if (c.kind == 1) {
      EXPECT_EQ(37, f.status.value_or(0));
    }
  }
}

TEST_F(FrameGen, ProtectedFramesBuiltHereParseBackWithTheSameOverhead) {
  // CCMP: 8 bytes of security header, 16 of overhead in all. What the
  // builders add the parser takes off: the payload starts after the
  // security header and ends before the MIC.
  wlan_peer* p = Peer(WLAN_PEER_TYPE_BSS, true);
  vdev_->bss_peer = p;
  const wlan_frmgen_ba_params bp = {0x3800, 37, 0, 0};
  wlan_buf_desc* delba = Keep(wlan_frmgen_get_action_ba(vdev_.get(), p, 0, 2, 9, &bp));
  ASSERT_TRUE(delba);
  ASSERT_EQ(46u, delba->length);
  const uint8_t* pl = nullptr;
  uint32_t pl_len = 0;
  ASSERT_EQ(1u, wlan_frmparse_get_mgmt_payload(p, delba->data, delba->length, &pl, &pl_len));
  EXPECT_EQ(32, pl - delba->data);
  EXPECT_EQ(6u, pl_len);
  EXPECT_EQ(Bytes({3, 2, 0x00, 0x38, 37, 0}), Bytes(pl, pl + pl_len));
  const wlan_frmgen_deauth_req r = {vdev_.get(), kPeer, kOwn, kPeer, 1, 7, 0, 0, nullptr, 0};
  wlan_buf_desc* d = Keep(wlan_frmgen_get_deauth_disassoc(&r));
  ASSERT_TRUE(d);
  ASSERT_EQ(42u, d->length);
  const uint8_t* reason = wlan_frmparse_get_status_or_reason(p, d->data, 0xc0, d->length, 7);
  ASSERT_TRUE(reason);
  EXPECT_EQ(32, reason - d->data);
  ASSERT_EQ(1u, wlan_frmparse_get_mgmt_payload(p, d->data, d->length, &pl, &pl_len));
  EXPECT_EQ(2u, pl_len);
  // Without the Protected bit the same peer's frame has no security header.
  d->data[1] = 0;
  ASSERT_EQ(1u, wlan_frmparse_get_mgmt_payload(p, d->data, d->length, &pl, &pl_len));
  EXPECT_EQ(24, pl - d->data);
  EXPECT_EQ(18u, pl_len);
  // Protected, but shorter than header and overhead: no payload.
  d->data[1] = 0x40;
  EXPECT_EQ(0u, wlan_frmparse_get_mgmt_payload(p, d->data, 40, &pl, &pl_len));
}

TEST_F(FrameGen, OperatingModeNotification) {
  wlan_peer* p = Peer(WLAN_PEER_TYPE_BSS);
  wlan_buf_desc* b = Keep(wlan_frmgen_get_vht_action_opmode_notification(vdev_.get(), p, 2, 1, 1));
  ASSERT_TRUE(b);
  ASSERT_EQ(27u, b->length);
  EXPECT_EQ(Bytes({21, 2, 0x92}), Bytes(b->data + 24, b->data + 27));
  const ieee80211::Frame f = Decode(b);
  EXPECT_EQ(0x92, f.vht_opmode.value_or(0));
  EXPECT_EQ(mac(kBssid), mac(f.addrs[2]));
}

TEST_F(FrameGen, FilsDiscoveryOfAnAccessPoint) {
  vdev_ = Vdev(WLAN_VDEV_TYPE_AP, 0);
  vdev_->misc.fils_short_ssid = 0x11223344;
  chan_.bintval = 0x64;
  wlan_buf_desc* b = Keep(wlan_frmgen_get_action_fils_discovery(vdev_.get()));
  ASSERT_TRUE(b);
  ASSERT_EQ(42u, b->length);
  // No lower-MAC vdev here: the timestamp is 0.
  EXPECT_EQ(Bytes({4, 34, 0x43, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x64, 0x00, 0x44, 0x33, 0x22, 0x11}),
            Bytes(b->data + 24, b->data + 42));
  const ieee80211::Frame f = Decode(b);
  EXPECT_EQ(mac(kBcast), mac(f.addrs[0]));
  EXPECT_EQ(mac(kOwn), mac(f.addrs[1]));
  EXPECT_EQ(mac(kOwn), mac(f.addrs[2]));
}

}  // namespace

namespace {

TEST_F(FrameGen, SaQueryWnmAndNeighborReportBodies) {
  struct Case {
    const char* what;
    bool ccmp;
    std::function<wlan_buf_desc*(wlan_vdev*, wlan_peer*)> build;
    uint32_t len;  // frame length
    Bytes body;    // from the category on
  };
  const Bytes target = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0xee};
  const Case cases[] = {
      {"SA Query request", false, [](wlan_vdev* v, wlan_peer* p) { return wlan_frmgen_get_action_sa_query(v, p, 0x1234, 0); },
       28, {8, 0, 0x34, 0x12}},
      {"SA Query response, CCMP", true, [](wlan_vdev* v, wlan_peer* p) { return wlan_frmgen_get_action_sa_query(v, p, 7, 1); },
       44, {8, 1, 7, 0}},
      {"BTM query", false, [](wlan_vdev* v, wlan_peer* p) { return wlan_frmgen_get_btm_query(v, p, 3, 16); },
       28, {10, 6, 3, 16}},
      {"BTM query with the candidate list (none from roaming)", false,
       [](wlan_vdev* v, wlan_peer* p) { return wlan_frmgen_get_btm_query(v, p, 3, 19); }, 28, {10, 6, 3, 19}},
      {"BTM response, accepted with a target", false,
       [&](wlan_vdev* v, wlan_peer* p) { return wlan_frmgen_get_btm_response(v, p, 4, 0, target.data(), 0, 0); },
       35, {10, 8, 4, 0, 0, 0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0xee}},
      {"BTM response, accepted without a target", false,
       [](wlan_vdev* v, wlan_peer* p) { return wlan_frmgen_get_btm_response(v, p, 4, 0, nullptr, 1, 9); }, 29,
       {10, 8, 4, 0, 0}},
      {"BTM response, termination", false,
       [](wlan_vdev* v, wlan_peer* p) { return wlan_frmgen_get_btm_response(v, p, 4, 5, nullptr, 0, 0); }, 29,
       {10, 8, 4, 5, 255}},
      {"BTM response, rejected with the MBO reason, CCMP", true,
       [](wlan_vdev* v, wlan_peer* p) { return wlan_frmgen_get_btm_response(v, p, 4, 6, nullptr, 1, 3); }, 54,
       {10, 8, 4, 6, 0, 221, 7, 0x50, 0x6F, 0x9A, 0x16, 0x07, 0x01, 3}},
      {"neighbor report request", false,
       [](wlan_vdev* v, wlan_peer* p) { return wlan_frmgen_get_action_neighbor_report_req(v, p, (const uint8_t*)"ab", 2, 5); },
       31, {5, 4, 5, 0, 2, 'a', 'b'}},
      {"neighbor report request without SSID", false,
       [](wlan_vdev* v, wlan_peer* p) { return wlan_frmgen_get_action_neighbor_report_req(v, p, nullptr, 0, 5); }, 27,
       {5, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    wlan_peer* p = Peer(WLAN_PEER_TYPE_BSS, c.ccmp);
    wlan_buf_desc* b = Keep(c.build(vdev_.get(), p));
    ASSERT_TRUE(b);
    ASSERT_EQ(c.len, b->length);
    EXPECT_EQ(0xD0, b->data[0]);
    const uint32_t at = 24 + (c.ccmp ? 8 : 0);
    EXPECT_EQ(c.body, Bytes(b->data + at, b->data + at + c.body.size()));
    const ieee80211::Frame f = Decode(b);
    EXPECT_EQ(mac(kPeer), mac(f.addrs[0]));
    EXPECT_EQ(mac(kPeer), mac(f.addrs[2]));
  }
  // The SA Query is marked protected even before keys are in place.
  wlan_buf_desc* q = Keep(wlan_frmgen_get_action_sa_query(vdev_.get(), Peer(WLAN_PEER_TYPE_BSS), 1, 0));
  EXPECT_EQ(0x40, q->data[1]);
  // An SSID longer than 32 bytes is refused.
  const Bytes long_ssid(33, 'x');
  EXPECT_EQ(nullptr, wlan_frmgen_get_action_neighbor_report_req(vdev_.get(), Peer(WLAN_PEER_TYPE_BSS),
                                                                 long_ssid.data(), 33, 1));
}

TEST_F(FrameGen, ReliableMulticastLeaderInform) {
  wlan_peer* p = Peer(WLAN_PEER_TYPE_BSS);
  const uint8_t leader[6] = {0x02, 1, 2, 3, 4, 5};
  wlan_buf_desc* b = Keep(wlan_frmgen_get_action_rmc_ldr_inform(vdev_.get(), p, 0, 1, kBcast, 0x01020304, leader));
  ASSERT_TRUE(b);
  ASSERT_EQ(46u, b->length);
  EXPECT_EQ(Bytes({127, 0x00, 0x16, 0x32, 'V', 'E', 'L', 'M', 'A', 'R', 1, 1, 4, 3, 2, 1, 0x02, 1, 2, 3, 4, 5}),
            Bytes(b->data + 24, b->data + 46));
  const ieee80211::Frame f = Decode(b);
  EXPECT_EQ(mac(kBcast), mac(f.addrs[0]));
  EXPECT_EQ(mac(kBssid), mac(f.addrs[2]));
  EXPECT_EQ(nullptr, wlan_frmgen_get_action_rmc_ldr_inform(vdev_.get(), p, 0, 2, kBcast, 0, nullptr));
  EXPECT_EQ(nullptr, wlan_frmgen_get_action_rmc_ldr_inform(vdev_.get(), p, 0, 3, kBcast, 0, nullptr));
  static wlan_vdev* v;
  static wlan_peer* sp;
  v = vdev_.get();
  sp = p;
  os_test::run_in_thread([] { wlan_frmgen_get_action_rmc_ldr_inform(v, sp, 0, 1, kBcast, 0, nullptr); });
  EXPECT_NE(nullptr, std::strstr(cmnos_assert_reason(), "wlan_frmgen_get_action_rmc_ldr_inform"));
}

TEST_F(FrameGen, TdlsFramesTravelAsDataWithTheirLinkIdentifier) {
  const wlan_frmgen_tdls_ctx ctx = {kBssid, kOwn};
  // The 802.11z encapsulation as a receiver reads it: a data frame of the
  // direct link (no DS bits; peer, own address, BSSID), QoS data with the
  // TID for a QoS peer, then LLC/SNAP with EtherType 0x890D, payload type 2
  // and the TDLS body.
  auto eth = [](const Bytes& body) {
    Bytes out = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x89, 0x0D, 2};
    out.insert(out.end(), body.begin(), body.end());
    return out;
  };
  auto bytes = [](const wlan_buf_desc* b, std::optional<uint16_t> qos) {
    const ieee80211::Frame f = Decode(b);
    EXPECT_EQ(ieee80211::Type::Data, f.type);
    EXPECT_EQ(qos ? 8 : 0, f.subtype);
    EXPECT_FALSE(f.to_ds || f.from_ds);
    EXPECT_EQ(3u, f.addrs.size());
    if (f.addrs.size() == 3) {
      EXPECT_EQ(mac(kPeer), mac(f.addrs[0]));
      EXPECT_EQ(mac(kOwn), mac(f.addrs[1]));
      EXPECT_EQ(mac(kBssid), mac(f.addrs[2]));
    }
    EXPECT_EQ(qos, f.qos_ctrl ? std::optional<uint16_t>(*f.qos_ctrl & 0xf) : std::nullopt);
    return f.body;
  };
  auto link = [](bool own_first) {
    Bytes e = {101, 18};
    e.insert(e.end(), kBssid, kBssid + 6);
    const uint8_t* a = own_first ? kOwn : kPeer;
    const uint8_t* b = own_first ? kPeer : kOwn;
    e.insert(e.end(), a, a + 6);
    e.insert(e.end(), b, b + 6);
    return e;
  };
  const Bytes timing = {104, 4, 0x10, 0x00, 0x20, 0x00};
  auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // Peer traffic response: the QoS peer's frame goes on queue 2, TID 5.
  wlan_peer* qos = Peer(WLAN_PEER_TYPE_STA, false, 0x2);
  wlan_buf_desc* ptr = Keep(wlan_frmgen_get_tdls_action_ptr(vdev_.get(), qos, kBssid, kOwn, 1, 7));
  ASSERT_TRUE(ptr);
  EXPECT_EQ(eth(cat({{12, 9, 7}, link(true)})), bytes(ptr, 5));
  EXPECT_EQ(5u | 2u << 21 | WAL_TX_DESC_LOCAL, wal_tx_desc_get(ptr));
  // Peer traffic indication: token, Link Identifier, PU Buffer Status (AC_VI).
  wlan_buf_desc* pti = Keep(wlan_frmgen_tdls_action_pti_build(qos, kBssid, kOwn, 0, 9, 0x04));
  ASSERT_TRUE(pti);
  const ieee80211::Frame pf = Decode(pti);
  EXPECT_TRUE(pf.to_ds && !pf.from_ds) << "through the access point";
  ASSERT_EQ(3u, pf.addrs.size());
  EXPECT_EQ(mac(kBssid), mac(pf.addrs[0]));
  EXPECT_EQ(mac(kOwn), mac(pf.addrs[1]));
  EXPECT_EQ(mac(kPeer), mac(pf.addrs[2])) << "the peer is the destination";
  EXPECT_EQ(eth(cat({{12, 4, 9}, link(false), {106, 1, 0x04}})), pf.body);
  // Channel switch requests by offset code.
  wlan_frmgen_tdls_target t = {5180, 5210, 5530, 0};
  struct Case {
    uint32_t code, phy;
    Bytes body;
  };
  const Case cases[] = {
      {0, 0, cat({{12, 5, 36, 115}, link(false), timing})},
      {3, 0, cat({{12, 5, 36, 116, 62, 1, 3}, link(false), timing})},
      {4, 10, cat({{12, 5, 36, 128}, link(false), timing, {194, 3, 1, 42, 0}})},
      {4, 14, cat({{12, 5, 36, 128}, link(false), timing, {194, 3, 3, 42, 106}})},
      {4, 15, cat({{12, 5, 36, 129}, link(false), timing, {194, 3, 2, 42, 0}})},
  };
  wlan_peer* p = Peer(WLAN_PEER_TYPE_STA, false, 0x2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code * 100 + c.phy);
    t.phy_mode = c.phy;
    const uint8_t opclass = c.body[3];
    wlan_buf_desc* b =
        Keep(wlan_frmgen_get_tdls_action_channel_switch_req(&ctx, 3, p, 0, 0x10, 0x20, &t, opclass, c.code));
    ASSERT_TRUE(b);
    EXPECT_EQ(eth(c.body), bytes(b, 6));
    EXPECT_EQ(6u | 3u << 21 | WAL_TX_DESC_LOCAL, wal_tx_desc_get(b));  // access category 3: TID 6
  }
  EXPECT_EQ(nullptr, wlan_frmgen_get_tdls_action_channel_switch_req(&ctx, 3, p, 0, 0x10, 0x20, &t, 115, 2));
  // Channel switch response to a peer without QoS: queue 0, TID 0.
  wlan_peer* plain = Peer(WLAN_PEER_TYPE_STA);
  wlan_buf_desc* r = Keep(wlan_frmgen_get_tdls_action_channel_switch_resp(&ctx, 3, plain, 1, 0x10, 0x20, 37));
  ASSERT_TRUE(r);
  EXPECT_EQ(eth(cat({{12, 6, 37, 0}, link(true), timing})), bytes(r, std::nullopt));
  EXPECT_EQ((uint32_t)WAL_TX_DESC_LOCAL, wal_tx_desc_get(r));
}

TEST_F(FrameGen, NanElementContainerAttribute) {
  wlan_frmparse_rates r = {};
  r.count = 1, r.rates[0] = 0x8C;
  wlan_frmparse_vht_cap vht = {};
  vht.present = 1;
  vht.rx_mcs_map = 0xFFFA;
  wlan_frmparse_ht_cap ht = {};  // not present
  const wlan_frmgen_nan_caps caps = {&r, &ht, &vht};
  uint8_t out[96];
  const uint32_t n = wlan_frmgen_nan_elem_container_attr(out, &caps);
  const Bytes want = {29, 18, 0, 0, 1, 1, 0x8C, 191, 12, 0, 0, 0, 0, 0xFA, 0xFF, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(want.size(), n);
  EXPECT_EQ(want, Bytes(out, out + n));
}

}  // namespace

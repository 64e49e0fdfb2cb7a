// The EAPOL and WAI inspection of host frames: the transmit flags, peer
// handshake flags, notifiers, pause and diag events of each handshake step
// on a station and an access-point vdev; short frames; the completion and
// key-installed notifiers, a failed message 4 and its retry.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "host/htt/htt_tx_frames.h"
#include "host/ieee80211/eapol.h"
#include "sim/core/sim_diagpkt.h"
#include "tests/wal/wal_test_util.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_connection_pause.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/datapath/tx/zn_wal_tx_de.h"
#include "wal/core/zn_wal_connection_pause.h"
#include "wal/core/zn_wal_peer.h"
#include "wal/core/zn_wal_vdev.h"

namespace {
namespace txf = htt_host::txf;
using ieee80211::KeyMsg;
using txf::Bytes;
using txf::Mac;

const Mac kApMac = {0x02, 0x0e, 0, 0, 0, 0x01};
const Mac kStaMac = {0x02, 0x0e, 0, 0, 0, 0x11};
const Mac kBssid = {0x02, 0x0e, 0, 0, 0, 0x51};
const Mac kStaA = {0x02, 0x0e, 0, 0, 0, 0x21};

// Peer flag word bits as the inspection gives them.
constexpr uint32_t kGroupSent = 1u << 3, kAuthorized = 1u << 4, kKeyEarly = 1u << 5, kAllowData = 1u << 6,
                   kAuthPending = 1u << 19, kHeld = 1u << 25;
constexpr uint32_t kKeyPending = 1u << 27;   // peer parameter word
constexpr uint16_t kFcProtected = 1u << 14;
// Record flags: 0x001 track the completion, 0x010 send unencrypted; id word bit 26 message 4.
constexpr uint32_t kTrack = 0x001, kClear = 0x010, kM4Mark = 1u << 26;

class WalTxEapol : public wal_test::WalFixture {
 public:
  void SetUp() override {
    boot(wal_test::kOneMac);
    wal_attach_cfg c = wal_test::typical_cfg();
    c.max_vdevs = 4;
    c.max_peers = 16;
    c.max_peer_keys = 16;
    c.max_tids = 80;
    ASSERT_EQ(WAL_STATUS_OK, attach(c));
    pdev_ = table_[0];
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
      ASSERT_EQ(0, wal_vdev_attach(pdev_, &ap_, kApMac.data(), WAL_VDEV_TYPE_AP, 0, 0, 0));
      ASSERT_EQ(0, wal_vdev_attach(pdev_, &sta_, kStaMac.data(), WAL_VDEV_TYPE_STA, 1, 0, 0));
      ASSERT_EQ(0, wal_peer_alloc(ap_, &sta_a_, kStaA.data(), nullptr, nullptr, WAL_PEER_TYPE_4, nullptr));
      ASSERT_EQ(0, wal_peer_alloc(sta_, &bss_, kBssid.data(), nullptr, nullptr, WAL_PEER_TYPE_BSS, nullptr));
    }));
    ASSERT_TRUE(sim::wait_idle());
    sta_->bss_peer = bss_;
    pdev_->cur_chan.mhz = 5180;
    // A data TID on each peer shows the pause of all TIDs.
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] {
      ASSERT_EQ(0, zn_wal_peer_alloc_tid(bss_, 0, &bss_tid_, 0));
      ASSERT_EQ(0, zn_wal_peer_alloc_tid(sta_a_, 0, &sta_a_tid_, 0));
    }));
    ASSERT_TRUE(sim::wait_idle());
  }

  struct Out {
    uint32_t rc = 0xff;
    wal_tx_msdu_record r{};
  };
  // Inspects `body` behind an Ethernet II header on "WLAN BE", the frame in
  // a buffer of exactly its bytes.
  Out Inspect(wal_peer* p, const Bytes& body, uint16_t type = ieee80211::kEtherEapol, uint32_t cut = 0xffffffff) {
    const Bytes f = txf::eth2(p == bss_ ? kBssid : kStaA, p == bss_ ? kStaMac : kApMac, type, body);
    const uint32_t n = cut < f.size() ? cut : (uint32_t)f.size();
    std::unique_ptr<uint8_t[]> buf(new uint8_t[n ? n : 1]);
    memcpy(buf.get(), f.data(), n);
    Out o;
    o.r.encap = WAL_TX_ENCAP_ETH2;
    o.r.id_word = 0x123;
    EXPECT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] { o.rc = _tx_de_eapol_inspect(p, buf.get(), n, &o.r, 6, type); }));
    EXPECT_TRUE(sim::wait_idle());
    return o;
  }
  // The peer back to no handshake state: flags, notifiers, the module-20 pause.
  void Reset(wal_peer* p) {
    p->addr_flags &= ~(kGroupSent | kAuthorized | kAuthPending | kHeld);
    p->peer_flags &= ~kKeyEarly;
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] {
      for (auto cb : {_tx_de_eapol_key_installed_cb, _tx_de_eapol_m4_compl_cb, _tx_de_eapol_auth_compl_cb})
        wal_unregister_data_event_notif(p, nullptr, cb);
      wal_connection_pause_disable(p, 20, 0x1ffff);
    }));
    ASSERT_TRUE(sim::wait_idle());
  }
  // The handshake's flags: the key ahead (bit 5) is in the peer flags, where
  // key management's parameter 18 sets it; the others in the flag word.
  static uint32_t Handshake(const wal_peer* p) {
    return (p->addr_flags & (kGroupSent | kAuthorized | kAuthPending | kHeld)) | (p->peer_flags & kKeyEarly);
  }
  static void Give(wal_peer* p, uint32_t f) {
    p->addr_flags |= f & ~kKeyEarly;
    p->peer_flags |= f & kKeyEarly;
  }
  static bool Has(wal_peer* p, wal_peer_data_event_fn cb) { return wal_data_event_notif_find(p->vdev, p, cb) != nullptr; }
  static uint32_t Count(wal_peer* p, wal_peer_data_event_fn cb) {
    uint32_t n = 0;
    for (const wal_data_event_notif* e = p->vdev->notif_head; e; e = e->next)
      if (e->cb == cb && e->peer_tag == p->peer_tag && !e->remove_pending) ++n;
    return n;
  }
  static std::vector<sim::DiagEvent> Events(uint32_t id) {
    std::vector<sim::DiagEvent> out;
    for (auto& e : sim::diag_events())
      if (e.id == id) out.push_back(e);
    return out;
  }
  // A transmit completion (peer data event 0x20000) to `cb` on "WLAN BE".
  void Complete(wal_peer* p, wal_peer_data_event_fn cb, uint32_t failed, uint32_t value) {
    uint32_t rec[8] = {0x20000, 0, 0, 0, failed, value, 0, 0};
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] { cb(p, rec); }));
    ASSERT_TRUE(sim::wait_idle());
  }
  // The peer's key: cipher field `cipher` (6 is class 6, 0 class 3, 1 class 2).
  void Keyed(wal_peer* p, uint32_t cipher, bool protect) {
    ASSERT_NE(nullptr, p->key);
    p->key->hw[0] = (p->key->hw[0] & ~(0xfu << 16)) | cipher << 16;
    p->frame_type = protect ? (uint16_t)(p->frame_type | kFcProtected) : (uint16_t)(p->frame_type & ~kFcProtected);
  }

  wal_pdev* pdev_ = nullptr;
  wal_vdev* ap_ = nullptr;
  wal_vdev* sta_ = nullptr;
  wal_peer* sta_a_ = nullptr;
  wal_peer* bss_ = nullptr;
  wal_peer_tid* bss_tid_ = nullptr;
  wal_peer_tid* sta_a_tid_ = nullptr;
  bool Paused(const wal_peer* p) const { return (p == bss_ ? bss_tid_ : sta_a_tid_)->tx_pause_bitmap != 0; }
};

// Each handshake step on each vdev type, from an unprotected peer without
// flags: the record's flags, the peer's flags, the notifiers and the pause.
TEST_F(WalTxEapol, HandshakeStepsPerVdevType) {
  struct Row {
    const char* what;
    bool on_sta;
    Bytes body;
    uint16_t type;
    uint32_t flags_before;
    uint32_t tx_flags;        // 0x001 and 0x010 bits expected
    uint32_t id_bit26;
    uint32_t peer_set;        // handshake flag bits set afterwards
    bool key_cb, m4_cb, auth_cb, paused;
  } rows[] = {
      {"STA message 2", true, ieee80211::eapol_key(KeyMsg::kM2, 1), ieee80211::kEtherEapol, 0, kClear, 0, 0, true,
       false, false, false},
      {"STA message 2, authorized peer", true, ieee80211::eapol_key(KeyMsg::kM2, 1), ieee80211::kEtherEapol,
       kAuthorized, 0, 0, 0, true, false, false, false},
      {"STA message 2, key ahead", true, ieee80211::eapol_key(KeyMsg::kM2, 1), ieee80211::kEtherEapol, kKeyEarly,
       kClear, 0, 0, false, false, false, false},
      {"STA message 4", true, ieee80211::eapol_key(KeyMsg::kM4, 2), ieee80211::kEtherEapol, 0, kTrack | kClear,
       1, kHeld, false, true, false, true},
      {"STA message 4, key ahead", true, ieee80211::eapol_key(KeyMsg::kM4, 2), ieee80211::kEtherEapol, kKeyEarly,
       kTrack | kClear, 1, kHeld, false, true, false, false},
      {"STA message 4, key ahead, auth pending", true, ieee80211::eapol_key(KeyMsg::kM4, 2),
       ieee80211::kEtherEapol, kKeyEarly | kAuthPending, kTrack, 1, kHeld, false, true, false, false},
      {"STA group message 2", true, ieee80211::eapol_key(KeyMsg::kG2, 3), ieee80211::kEtherEapol, 0, 0, 0, 0,
       false, false, false, false},
      {"STA message 1 (not the supplicant's)", true, ieee80211::eapol_key(KeyMsg::kM1, 1), ieee80211::kEtherEapol,
       0, 0, 0, 0, false, false, false, false},
      {"STA WAI unicast key response", true, ieee80211::wai_frame(1, 9, 1), ieee80211::kEtherWai, 0, kClear, 0, 0,
       true, false, false, false},
      {"STA WAI response, authorized", true, ieee80211::wai_frame(1, 9, 1), ieee80211::kEtherWai, kAuthorized,
       kTrack, 0, 0, true, false, true, false},
      {"STA WAI multicast key response", true, ieee80211::wai_frame(1, 12, 2), ieee80211::kEtherWai, 0,
       kTrack | kClear, 1, kHeld, false, true, false, true},
      {"STA WAI other subtype", true, ieee80211::wai_frame(1, 10, 2), ieee80211::kEtherWai, 0, 0, 0, 0, false,
       false, false, false},
      {"AP message 1", false, ieee80211::eapol_key(KeyMsg::kM1, 1), ieee80211::kEtherEapol, 0, kClear, 0, 0, false,
       false, false, false},
      {"AP message 3, key ahead", false, ieee80211::eapol_key(KeyMsg::kM3, 2), ieee80211::kEtherEapol, kKeyEarly,
       0, 0, 0, false, false, false, false},
      {"AP group message 1", false, ieee80211::eapol_key(KeyMsg::kG1, 3), ieee80211::kEtherEapol, 0, 0, 0,
       kGroupSent, true, false, false, true},
      {"AP WAI frame", false, ieee80211::wai_frame(1, 12, 2), ieee80211::kEtherWai, 0, 0, 0, 0, false, false, false,
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    wal_peer* p = row.on_sta ? bss_ : sta_a_;
    Reset(p);
    Give(p, row.flags_before);
    const Out o = Inspect(p, row.body, row.type);
    EXPECT_EQ(1u, o.rc);
    EXPECT_EQ(row.tx_flags, o.r.tx_flags & (kTrack | kClear));
    EXPECT_EQ(row.id_bit26, (o.r.id_word & kM4Mark) ? 1u : 0u);
    EXPECT_EQ(row.flags_before | row.peer_set, Handshake(p));
    EXPECT_EQ(row.key_cb, Has(p, _tx_de_eapol_key_installed_cb));
    EXPECT_EQ(row.m4_cb, Has(p, _tx_de_eapol_m4_compl_cb));
    EXPECT_EQ(row.auth_cb, Has(p, _tx_de_eapol_auth_compl_cb));
    EXPECT_EQ(row.paused, Paused(p));
  }
}

// Ciphers of class 1, 2, 3 and 7 send every handshake frame in the clear on
// a protected link; other classes, or an unprotected template, do not.
TEST_F(WalTxEapol, ClearCipherClasses) {
  struct Row {
    uint32_t cipher;  // the key's cipher field: class 3, 2, 1 (fields 0, 1, 3), 7 (5); 6 (6), 5 (2)
    bool protect;
    bool clear;
  } rows[] = {{0, true, true}, {1, true, true}, {3, true, true}, {5, true, true},
              {6, true, false}, {2, true, false}, {0, false, false}};
  bss_->addr_flags |= kAuthorized;   // message 2 of an authorized peer sets nothing else
  for (const Row& r : rows) {
    SCOPED_TRACE(r.cipher);
    Keyed(bss_, r.cipher, r.protect);
    const Out o = Inspect(bss_, ieee80211::eapol_key(KeyMsg::kM2, 1));
    EXPECT_EQ(r.clear, (o.r.tx_flags & kClear) != 0);
  }
}

// Diag event 2751 per EAPOL-Key frame, with the fields the host decodes;
// an EAPOL-Start frame is sent without one.
TEST_F(WalTxEapol, KeyFramesAreReportedAndStartIsNot) {
  const size_t before = Events(2751).size();
  const Out s = Inspect(bss_, ieee80211::eapol_other(ieee80211::kEapolTypeStart));
  EXPECT_EQ(1u, s.rc);
  EXPECT_EQ(before, Events(2751).size());
  Keyed(bss_, 6, true);
  const Bytes m2 = ieee80211::eapol_key(KeyMsg::kM2, 1);
  Inspect(bss_, m2);
  const auto ev = Events(2751);
  ASSERT_EQ(before + 1, ev.size());
  const Bytes& b = ev.back().payload;
  ASSERT_EQ(19u, b.size());
  EXPECT_EQ(1, b[0]);                   // MAC 0 + 1
  EXPECT_EQ(5180 & 0xff, b[1]);         // low byte of the frequency
  EXPECT_EQ(sta_->vdev_id, b[2]);
  EXPECT_EQ(6, b[3]);                   // TID
  EXPECT_EQ(6, b[4]);                   // cipher class of field 6
  EXPECT_EQ(ieee80211::eapol_key_info(m2), (uint16_t)(b[5] << 8 | b[6]));
  EXPECT_EQ(0x123, b[7] | b[8] << 8);   // MSDU id
  const uint32_t len = 14 + (uint32_t)m2.size();
  EXPECT_EQ(len, (uint32_t)(b[9] | b[10] << 8));
  EXPECT_EQ(Bytes(kBssid.begin(), kBssid.end()), Bytes(b.begin() + 11, b.begin() + 17));
  EXPECT_EQ(0, b[17] | b[18]);
}

// On a station, while message 4 is held, a further EAPOL packet other than
// subtype 2 is dropped; frames cut short are sent without inspection and
// change nothing.
TEST_F(WalTxEapol, HeldEapolAndShortFrames) {
  bss_->addr_flags |= kHeld;
  EXPECT_EQ(0u, Inspect(bss_, ieee80211::eapol_other(ieee80211::kEapolTypeStart)).rc);
  EXPECT_EQ(1u, Inspect(bss_, ieee80211::eapol_other(2)).rc);
  bss_->addr_flags &= ~kHeld;
  const Bytes m4 = ieee80211::eapol_key(KeyMsg::kM4, 2);
  const size_t before = Events(2751).size();
  // Every cut of message 4 before the end of its nonce (14 + 49 bytes), and
  // of a WAI frame before its subtype.
  for (uint32_t cut = 0; cut < 14 + 49; ++cut) {
    SCOPED_TRACE(cut);
    const Out o = Inspect(bss_, m4, ieee80211::kEtherEapol, cut);
    EXPECT_EQ(1u, o.rc);
    EXPECT_EQ(0u, o.r.tx_flags & kTrack);
    EXPECT_EQ(0u, bss_->addr_flags & kHeld);
  }
  for (uint32_t cut = 0; cut < 14 + 4; ++cut) EXPECT_EQ(1u, Inspect(bss_, ieee80211::wai_frame(1, 12, 2), ieee80211::kEtherWai, cut).rc);
  EXPECT_EQ(0u, bss_->addr_flags & kHeld);
  EXPECT_FALSE(Has(bss_, _tx_de_eapol_m4_compl_cb));
  EXPECT_EQ(before, Events(2751).size());
  // The whole frame is inspected.
  EXPECT_EQ(kTrack, Inspect(bss_, m4).r.tx_flags & kTrack);
}

// Message 4's completion: a failure keeps the peer unauthorized and the
// notifier registered but releases the EAPOL hold, so the retried message 4
// goes out (and registers no second notifier); its success authorizes the
// peer, installs the pending key, lets data flow and reports event 2752.
TEST_F(WalTxEapol, FailedMessage4IsRetriedThenCompletes) {
  Keyed(bss_, 6, false);
  bss_->param_word |= kKeyPending;
  const Bytes m4 = ieee80211::eapol_key(KeyMsg::kM4, 2);
  Inspect(bss_, m4);
  ASSERT_TRUE(bss_->addr_flags & kHeld);
  Complete(bss_, _tx_de_eapol_m4_compl_cb, 1, 0);
  EXPECT_EQ(0u, bss_->addr_flags & (kAuthorized | kHeld));
  EXPECT_TRUE(Has(bss_, _tx_de_eapol_m4_compl_cb));
  // The supplicant's retry and a further EAPOL frame are not dropped.
  EXPECT_EQ(1u, Inspect(bss_, ieee80211::eapol_other(ieee80211::kEapolTypeStart)).rc);
  const Out retry = Inspect(bss_, m4);
  EXPECT_EQ(1u, retry.rc);
  EXPECT_EQ(kTrack | kClear, retry.r.tx_flags & (kTrack | kClear));
  EXPECT_EQ(1u, Count(bss_, _tx_de_eapol_m4_compl_cb));
  const size_t before = Events(2752).size();
  Complete(bss_, _tx_de_eapol_m4_compl_cb, 0, 0x2a);
  EXPECT_EQ(kAuthorized | kAllowData, bss_->addr_flags & (kAuthorized | kAllowData | kHeld));
  EXPECT_TRUE(bss_->frame_type & kFcProtected) << "the pending key is installed";
  EXPECT_FALSE(Has(bss_, _tx_de_eapol_m4_compl_cb));
  const auto ev = Events(2752);
  ASSERT_EQ(before + 1, ev.size());
  EXPECT_EQ((Bytes{1, (uint8_t)sta_->vdev_id, 36, 0x2a, 0, 0, 0, 0}), ev.back().payload);
  // A completion value of 0 sends no event.
  Inspect(bss_, m4);
  Complete(bss_, _tx_de_eapol_m4_compl_cb, 0, 0);
  EXPECT_EQ(before + 1, Events(2752).size());
}

// The authorization event pending on a peer (flag 19) is delivered by a
// successful completion and cleared; a failed one changes nothing.
TEST_F(WalTxEapol, AuthCompletionDeliversThePendingEvent) {
  bss_->addr_flags |= kAuthorized | kAuthPending;
  Inspect(bss_, ieee80211::wai_frame(1, 9, 1), ieee80211::kEtherWai);
  ASSERT_TRUE(Has(bss_, _tx_de_eapol_auth_compl_cb));
  Complete(bss_, _tx_de_eapol_auth_compl_cb, 1, 0);
  EXPECT_TRUE(bss_->addr_flags & kAuthPending);
  EXPECT_TRUE(Has(bss_, _tx_de_eapol_auth_compl_cb));
  Complete(bss_, _tx_de_eapol_auth_compl_cb, 0, 0);
  EXPECT_EQ(0u, bss_->addr_flags & kAuthPending);
  EXPECT_FALSE(Has(bss_, _tx_de_eapol_auth_compl_cb));
}

// The key-installed notifier waits for a key installed ahead of the
// handshake end (flag 5); then, on an access point that sent group message 1
// with a key install pending, it installs the key, lifts the module-20 pause
// and unregisters.
TEST_F(WalTxEapol, KeyInstalledLiftsThePause) {
  Keyed(sta_a_, 6, false);
  sta_a_->param_word |= kKeyPending;
  Inspect(sta_a_, ieee80211::eapol_key(KeyMsg::kG1, 3));
  ASSERT_TRUE(Paused(sta_a_));
  uint32_t rec[WAL_PEER_DATA_EV_RECORD_WORDS] = {0x1000};
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] { _tx_de_eapol_key_installed_cb(sta_a_, rec); }));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_TRUE(Has(sta_a_, _tx_de_eapol_key_installed_cb)) << "no key ahead yet: it waits";
  EXPECT_TRUE(Paused(sta_a_));
  Give(sta_a_, kKeyEarly);
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] { _tx_de_eapol_key_installed_cb(sta_a_, rec); }));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_FALSE(Has(sta_a_, _tx_de_eapol_key_installed_cb));
  EXPECT_FALSE(Paused(sta_a_));
  EXPECT_TRUE(sta_a_->addr_flags & kAllowData);
  EXPECT_TRUE(sta_a_->frame_type & kFcProtected);
}

}  // namespace

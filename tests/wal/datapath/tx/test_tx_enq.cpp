// The TID enqueue: the bin a frame is charged to, the descriptor words and
// MSDU bank entry it leaves, A-MSDU aggregation into the tail MPDU with its
// subframe header and pads, priority insertion behind the MPDUs under way,
// the MPDU length with the security overhead of a frame sent unencrypted,
// the lifetime stamp, the small-frame score, the scheduler wake-ups and the
// discards. Frames are enqueued on "WLAN BE" and stay on their TID (the
// test holds the scheduler's queues stopped).
#include "wal/datapath/datarx/blockack.h"
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "os/cmnos_time.h"
#include "tests/wal/wal_test_util.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/datapath/tx/tx_sched.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/datapath/tx/zn_wal_tx_de.h"
#include "wal/datapath/tx/zn_wal_tx_dm.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"
#include "wal/core/zn_wal_peer.h"
#include "wal/core/zn_wal_vdev.h"

namespace {

const uint8_t kApMac[6] = {0x02, 0x0e, 0, 0, 0, 0x01};
const uint8_t kSta[6] = {0x02, 0x0e, 0, 0, 0, 0x21};
const uint8_t kApMac2[6] = {0x02, 0x0e, 0, 0, 0, 0x02};
const uint8_t kSta2[6] = {0x02, 0x0e, 0, 0, 0, 0x22};

// Bin kinds: 0 BE, 1 BK, 2 VI, 3 VO, 5 general, 6 group queue.
constexpr uint32_t kBe = 0, kBk = 1, kVi = 2, kVo = 3, kGeneral = 5, kGroup = 6;

class WalTxEnq : public wal_test::WalFixture {
 public:
  void SetUp() override {
    boot(wal_test::kOneMac);
    wal_attach_cfg c = wal_test::typical_cfg();
    c.max_vdevs = 4;
    c.max_peers = 16;
    c.max_tids = 80;
    ASSERT_EQ(WAL_STATUS_OK, attach(c));
    pdev_ = table_[0];
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
      ASSERT_EQ(0, wal_vdev_attach(pdev_, &ap_, kApMac, WAL_VDEV_TYPE_AP, 0, 0, 0));
      ASSERT_EQ(0, wal_vdev_attach(pdev_, &ap2_, kApMac2, WAL_VDEV_TYPE_AP, 1, 0, 0));
      ASSERT_EQ(0, wal_peer_alloc(ap_, &sta_, kSta, nullptr, nullptr, WAL_PEER_TYPE_4, nullptr));
      ASSERT_EQ(0, wal_peer_alloc(ap2_, &sta2_, kSta2, nullptr, nullptr, WAL_PEER_TYPE_4, nullptr));
      tx_dm_assign_hcm_vdev_id((uint8_t)ap_->vdev_id);   // the second vdev's host flow has not started
    }));
    ASSERT_TRUE(sim::wait_idle());
    sta_->peer_flags |= 1u << 8;   // authorised: admitted on an access point
    sta2_->peer_flags |= 1u << 8;
    // The scheduler is held: the frames stay on their TIDs.
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] { tx_sched_stop_queues(pdev_, TX_SCHED_ALL_CLASSES, kHold); }));
  }
  void TearDown() override {
    test_boot::run_on(WLAN_THREAD_TAC0, [&] { tx_sched_resume_queues(pdev_, TX_SCHED_ALL_CLASSES, kHold); });
  }
  static constexpr uint32_t kHold = 31;   // the test's stop requester

  wal_peer_tid* Tid(wal_peer* p, uint32_t tid) {
    wal_peer_tid* t = nullptr;
    EXPECT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] { EXPECT_EQ(0, zn_wal_peer_alloc_tid(p, tid, &t, 0)); }));
    return t;
  }
  static wal_tx_msdu_record Rec(uint16_t id, uint16_t len, uint32_t encap = WAL_TX_ENCAP_ETH2) {
    wal_tx_msdu_record r{};
    r.host_word_a = 0xa0000000u + id;
    r.host_word_b = 0x0965003fu;   // peer id bits and frequency: word 2 keeps the low 5 bits
    r.msdu_len = len;
    r.encap = encap;
    r.id_word = id;
    r.frame_ctl = 0x0208;
    for (uint16_t i = 0; i < 6; ++i) r.hdr_info[i] = (uint16_t)(0x1100 * (i + 1));
    r.ether_type = 0x0800;
    r.port = 5001;
    return r;
  }
  uint32_t Enq(wal_peer* p, wal_peer_tid* t, wal_tx_msdu_record r, uint32_t kind = 0) {
    uint32_t rc = 0xff;
    EXPECT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] {
      wal_tx_request req{};
      req.msdu = &r;
      rc = zn_wal_tx_q_enque(p, t, &req, kind);
    }));
    return rc;
  }
  static wal_tx_desc* D(uint32_t index) { return wal_tx_desc_at(wal_tx_desc_pool_get(), index); }
  // The MPDUs of the queue: each a list of descriptors.
  static std::vector<std::vector<wal_tx_desc*>> Queue(const wal_peer_tid* t) {
    std::vector<std::vector<wal_tx_desc*>> q;
    for (uint32_t i = t->q_head; i; i = D(i)->word[12]) {
      q.emplace_back();
      for (uint32_t k = i; k; k = D(k)->word[0] & 0xffff) q.back().push_back(D(k));
    }
    return q;
  }
  // The descriptors waiting on completion-pending list `kind` of the pdev
  // (nothing installed the host's completion slots, so they stay there).
  std::vector<wal_tx_desc*> Pending(uint32_t kind) const {
    std::vector<wal_tx_desc*> out;
    const tx_send_comp_pending& l = static_cast<const wal_tx_pdev*>(pdev_->tx_send)->comp_pending[kind];
    for (wal_tx_desc* d = l.head; d; d = (d->word[0] & 0xffff) ? D(d->word[0] & 0xffff) : nullptr) out.push_back(d);
    EXPECT_EQ(out.empty() ? nullptr : out.back(), l.tail);
    return out;
  }
  // The MSDU ids of the frames discarded with reason 4 (a lookup failure).
  std::vector<uint16_t> Discarded() const {
    std::vector<uint16_t> ids;
    for (const wal_tx_desc* d : Pending(4)) ids.push_back(wal_tx_desc_msdu_id(d));
    return ids;
  }
  static uint32_t BinKind(const wal_tx_desc* d) { return g_tx_dm_ctx->bins[d->word[3] & 0x3f].kind; }
  static uint32_t MpduLen(const wal_tx_desc* d) { return d->word[11] >> 16 & 0x3fff; }
  // The MPDU length as words 5 and 6 split it.
  static uint32_t MpduLen56(const wal_tx_desc* d) { return (d->word[5] >> 22) | (d->word[6] >> 29) << 10; }
  static std::vector<uint32_t> Bank(const wal_tx_desc* d) {
    const uint8_t* e = wal_tx_msdu_bank_entry(wal_tx_desc_pool_get(), d->index);
    std::vector<uint32_t> w(3);
    memcpy(w.data(), e, 12);
    return w;
  }

  wal_pdev* pdev_ = nullptr;
  wal_vdev* ap_ = nullptr;
  wal_vdev* ap2_ = nullptr;
  wal_peer* sta_ = nullptr;
  wal_peer* sta2_ = nullptr;
};

// The bin of each TID and kind; a TID above 16 or a control-path frame
// takes the general bin, a group queue its own.
TEST_F(WalTxEnq, BinChoiceByTidAndKind) {
  struct Row {
    const char* what;
    uint32_t tid, kind, tid_flags, bin_kind;
  } rows[] = {
      {"TID 0", 0, 0, 0, kBe},        {"TID 1", 1, 0, 0, kBk},         {"TID 2", 2, 0, 0, kBk},
      {"TID 3", 3, 0, 0, kBe},        {"TID 5", 5, 0, 0, kVi},         {"TID 7", 7, 0, 0, kVo},
      {"TID 9", 9, 0, 0, kBe},        {"TID 16", 16, 0, 0, kBe},       {"TID 18", 18, 0, 0, kGeneral},
      {"control path", 6, 0x02, 0, kGeneral},
      {"group queue", 4, 0, 1u << 6, kGroup},
      {"TID flag 1 group queue", 4, 0, (1u << 1) | (1u << 6), kBe},
      {"TID flag 1", 4, 0, 1u << 1, kGeneral},
  };
  uint16_t id = 1;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    wal_peer_tid* t = Tid(sta_, r.tid);
    ASSERT_NE(nullptr, t);
    t->flags = (t->flags & ~((1u << 1) | (1u << 6))) | r.tid_flags;
    ASSERT_EQ(0u, Enq(sta_, t, Rec(id++, 200), r.kind));
    const auto q = Queue(t);
    ASSERT_FALSE(q.empty());
    EXPECT_EQ(r.bin_kind, BinKind(q.back()[0]));
  }
}

// Every word the enqueue writes into a new MPDU's descriptor, and the bank
// entry that mirrors words 0-2.
TEST_F(WalTxEnq, DescriptorWordsAndBankEntry) {
  wal_peer_tid* t = Tid(sta_, 0);
  t->tx_hdr_len = 26;
  wal_tx_msdu_record r = Rec(0xbeef, 1501, WAL_TX_ENCAP_ETH2 | WAL_TX_ENCAP_4ADDR);
  r.tx_flags = 0x040;
  ASSERT_EQ(0u, Enq(sta_, t, r, 0x04));
  const auto q = Queue(t);
  ASSERT_EQ(1u, q.size());
  ASSERT_EQ(1u, q[0].size());
  const wal_tx_desc* d = q[0][0];
  EXPECT_EQ(0x60000u, d->word[0]) << "encap bits, no next";
  EXPECT_EQ(0xa000beefu, d->word[1]);
  EXPECT_EQ(0x1fu, d->word[2]);
  EXPECT_EQ(0x3eefu, d->word[3] >> 18) << "the low 14 bits of the MSDU id";
  EXPECT_EQ(0u, d->word[3] >> 6 & 0xfff) << "no lifetime: no stamp";
  EXPECT_EQ(0xbeef, wal_tx_desc_msdu_id(d)) << "all 16 bits kept";
  EXPECT_EQ(kBe, BinKind(d));
  EXPECT_EQ(1501u, d->word[4] & 0xffff);
  EXPECT_EQ(3u, d->word[4] >> 16 & 3) << "pad to 4 bytes";
  EXPECT_EQ(0x140u, d->word[4] >> 19 & 0xfff) << "priority adds 0x100";
  // Header + MSDU + 6 (four addresses) + 4 (FCS).
  EXPECT_EQ(26u + 1501 + 6 + 4, MpduLen(d));
  EXPECT_EQ(MpduLen(d), MpduLen56(d));
  EXPECT_EQ(0x22001100u, d->word[7]);
  EXPECT_EQ(0x44003300u, d->word[8]);
  EXPECT_EQ(0x66005500u, d->word[9]);
  EXPECT_EQ((5001u << 16) | 0x0800, d->word[10]);
  EXPECT_EQ((std::vector<uint32_t>{d->word[0], d->word[1], d->word[2]}), Bank(d));
  EXPECT_EQ(1, t->queued);
  EXPECT_EQ(1, t->pending_descs);
  EXPECT_EQ(1, t->tx_host_frames);
}

// MSDUs join the tail MPDU while it has room: the second adds the 14-byte
// subframe header, each adds the previous pad; the limits close it.
TEST_F(WalTxEnq, AmsduAggregation) {
  wal_peer_tid* t = Tid(sta_, 0);
  t->flags = (t->flags | 1u << 3) & ~(1u << 5);   // A-MSDU allowed, not forbidden
  t->tx_hdr_len = 26;
  ap_->tx_amsdu_max_subframes = 3;
  sta_->amsdu_limit = 1000;
  // The vdev's BE statistics: counters 0 and 1 enqueued MPDUs, 2 A-MSDU subframes.
  const uint32_t enq0 = ap_->tx_ac_stats[0][0], enq1 = ap_->tx_ac_stats[0][1], sub = ap_->tx_ac_stats[0][2];
  ASSERT_EQ(0u, Enq(sta_, t, Rec(1, 101)));
  ASSERT_EQ(0u, Enq(sta_, t, Rec(2, 102)));   // + 14 + 101 + 3 pad of the first
  ASSERT_EQ(0u, Enq(sta_, t, Rec(3, 103)));   // + 2 pad of the second
  ASSERT_EQ(0u, Enq(sta_, t, Rec(4, 50)));    // a fourth subframe is over the vdev's maximum
  ASSERT_EQ(0u, Enq(sta_, t, Rec(5, 900)));   // 50 + 900 fits the 1000 bytes, ...
  ASSERT_EQ(0u, Enq(sta_, t, Rec(6, 10)));    // ... 26+50+4+14+2+900 = 996, + 10 does not
  auto q = Queue(t);
  ASSERT_EQ(3u, q.size());
  ASSERT_EQ(3u, q[0].size());
  const uint32_t first = 26 + 101 + 4, second = first + 3 + 102 + 14, third = second + 2 + 103;
  EXPECT_EQ(third, MpduLen(q[0][0]));
  EXPECT_EQ(second, MpduLen56(q[0][1]));
  EXPECT_EQ(third, MpduLen56(q[0][2]));
  // Pads of 101, 102 and 103 bytes.
  EXPECT_EQ(3u, q[0][0]->word[4] >> 16 & 3);
  EXPECT_EQ(2u, q[0][1]->word[4] >> 16 & 3);
  EXPECT_EQ(1u, q[0][2]->word[4] >> 16 & 3);
  // Each subframe links the next, and its bank entry was refreshed.
  EXPECT_EQ(q[0][1]->index, q[0][0]->word[0] & 0xffff);
  EXPECT_EQ(q[0][0]->word[0], Bank(q[0][0])[0]);
  EXPECT_EQ(q[0][2]->index, Bank(q[0][1])[0] & 0xffff);
  EXPECT_EQ(0u, Bank(q[0][2])[0] & 0xffff);
  ASSERT_EQ(2u, q[1].size());
  EXPECT_EQ(26u + 50 + 4 + 14 + 2 + 900, MpduLen(q[1][0]));
  EXPECT_EQ(1u, q[2].size());
  EXPECT_EQ(3, t->queued);
  EXPECT_EQ(6, t->desc_count);
  EXPECT_EQ(enq0 + 3, ap_->tx_ac_stats[0][0]);
  EXPECT_EQ(enq1 + 3, ap_->tx_ac_stats[0][1]);
  EXPECT_EQ(sub + 3, ap_->tx_ac_stats[0][2]);
}

// Each queued MSDU's bytes add to word 0 of the peer's statistics block,
// the transmit bytes the traffic monitor samples; the count wraps at 2^32.
TEST_F(WalTxEnq, QueuedBytesCountInThePeersStatisticsBlock) {
  ASSERT_TRUE(sta_->stats);
  const uint32_t near_wrap = 0xffffff00u;
  memcpy(sta_->stats, &near_wrap, 4);
  wal_peer_tid* t = Tid(sta_, 0);
  ASSERT_EQ(0u, Enq(sta_, t, Rec(1, 200)));
  EXPECT_EQ(near_wrap + 200, wal_peer_get_stats_word0(sta_));
  ASSERT_EQ(0u, Enq(sta_, t, Rec(2, 1500)));
  EXPECT_EQ((uint32_t)(near_wrap + 1700u), wal_peer_get_stats_word0(sta_));
  EXPECT_EQ(0u, wal_peer_get_stats_word0(sta2_)) << "another peer's block is untouched";
}

// What keeps an MSDU out of the tail MPDU.
TEST_F(WalTxEnq, AmsduRefusals) {
  struct Row {
    const char* what;
    uint32_t tid, tid_flags, tx_flags, peer_flags, id_word_bits;
    size_t mpdus;
  } rows[] = {
      {"A-MSDU allowed: one MPDU", 0, 1u << 3, 0, 0, 0, 1},
      {"A-MSDU not allowed", 0, 0, 0, 0, 0, 2},
      {"A-MSDU forbidden", 0, (1u << 3) | (1u << 5), 0, 0, 0, 2},
      {"TID 16", 16, 1u << 3, 0, 0, 0, 2},
      {"control-path mark 0x004", 0, 1u << 3, 0x004, 0, 0, 2},
      {"control-path mark 0x020", 0, 1u << 3, 0x020, 0, 0, 2},
      {"peer without A-MSDU", 0, 1u << 3, 0, 1u << 22, 0, 2},
      {"host transmit parameters", 0, 1u << 3, 0, 0, 1u << 28, 2},
  };
  ap_->tx_amsdu_max_subframes = 8;
  sta_->amsdu_limit = 4000;
  uint16_t id = 1;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    wal_peer_tid* t = Tid(sta_, r.tid);
    t->flags = (t->flags & ~((1u << 3) | (1u << 5))) | r.tid_flags;
    sta_->flag_word = r.peer_flags;
    const size_t before = Queue(t).size();
    for (int i = 0; i < 2; ++i) {
      wal_tx_msdu_record m = Rec(id++, 100);
      m.tx_flags = r.tx_flags;
      m.id_word |= r.id_word_bits;
      ASSERT_EQ(0u, Enq(sta_, t, m));
    }
    EXPECT_EQ(before + r.mpdus, Queue(t).size());
    t->subframes = 100;   // the next row starts a new MPDU
  }
  sta_->flag_word = 0;
}

// A priority frame goes behind the MPDUs already under way (word 4 bits
// 27-29), ahead of the others; an ARP frame (kind 0x26) closes its MPDU.
TEST_F(WalTxEnq, PriorityInsertion) {
  wal_peer_tid* t = Tid(sta_, 0);
  t->flags = (t->flags | 1u << 3) & ~(1u << 5);   // A-MSDU allowed, not forbidden
  ap_->tx_amsdu_max_subframes = 8;
  sta_->amsdu_limit = 4000;
  wal_tx_msdu_record m = Rec(1, 100);
  m.tx_flags = 0x004;                          // closed: each its own MPDU
  for (uint16_t i = 1; i <= 3; ++i) {
    m.id_word = i;
    ASSERT_EQ(0u, Enq(sta_, t, m));
  }
  D(t->q_head)->word[4] |= 1u << 28;           // the first is under way
  wal_tx_msdu_record arp = Rec(9, 60);
  arp.tx_flags = 0x0a4;
  ASSERT_EQ(0u, Enq(sta_, t, arp, 0x26));
  auto q = Queue(t);
  ASSERT_EQ(4u, q.size());
  std::vector<uint16_t> ids;
  for (const auto& mpdu : q) ids.push_back(wal_tx_desc_msdu_id(mpdu[0]));
  EXPECT_EQ((std::vector<uint16_t>{1, 9, 2, 3}), ids);
  EXPECT_EQ(0x1a4u, q[1][0]->word[4] >> 19 & 0xfff);
  // The tail MPDU stays the aggregation target, closed by the ARP frame.
  EXPECT_EQ(q[3][0], t->last_msdu);
  EXPECT_EQ(100, t->subframes);
  // All under way: the priority frame goes to the tail and closes it.
  for (const auto& mpdu : q) mpdu[0]->word[4] |= 1u << 27;
  arp.id_word = 10;
  ASSERT_EQ(0u, Enq(sta_, t, arp, 0x26));
  q = Queue(t);
  ASSERT_EQ(5u, q.size());
  EXPECT_EQ(10, wal_tx_desc_msdu_id(q[4][0]));
  EXPECT_EQ(q[4][0], t->last_msdu);
  EXPECT_EQ(100, t->subframes);
  // An empty queue: at the head.
  wal_peer_tid* t2 = Tid(sta_, 2);
  ASSERT_EQ(0u, Enq(sta_, t2, arp, 0x26));
  EXPECT_EQ(1u, Queue(t2).size());
}

// The MPDU length of a frame sent unencrypted on a protected link of a vdev
// with a crypto mode loses its cipher's overhead.
TEST_F(WalTxEnq, SecurityOverhead) {
  struct Row {
    const char* what;
    uint32_t cipher, tx_flags;
    bool protect;
    uint8_t crypto;
    uint32_t overhead;
    uint32_t protected_bit;
  } rows[] = {
      {"cipher 0 (class 3)", 0, 0x010, true, 1, 8, 1},  {"cipher 2 (class 5)", 2, 0x010, true, 1, 12, 1},
      {"cipher 4 (class 4)", 4, 0x010, true, 1, 20, 1}, {"cipher 5 (class 7)", 5, 0x010, true, 1, 34, 1},
      {"cipher 6 (class 6)", 6, 0x010, true, 1, 16, 1}, {"cipher 7 (class 0)", 7, 0x010, true, 1, 0, 1},
      {"cipher 8 (class 8)", 8, 0x010, true, 1, 24, 1}, {"cipher 11 (class 0)", 11, 0x010, true, 1, 0, 1},
      {"encrypted frame", 4, 0, true, 1, 0, 1},         {"no crypto mode", 4, 0x010, true, 0, 0, 1},
      {"link not protected", 4, 0x010, false, 1, 0, 0},
  };
  wal_sw_peer_key key{};
  wal_sw_peer_key* const saved = sta_->key;
  sta_->key = &key;
  wal_peer_tid* t = Tid(sta_, 0);
  t->tx_hdr_len = 30;
  uint16_t id = 1;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    key.hw[0] = r.cipher << 16;
    sta_->frame_type = r.protect ? (uint16_t)(sta_->frame_type | 0x4000) : (uint16_t)(sta_->frame_type & ~0x4000);
    ap_->tx_crypto_mode = r.crypto;
    wal_tx_msdu_record m = Rec(id++, 500);
    m.tx_flags = r.tx_flags | 0x004;
    ASSERT_EQ(0u, Enq(sta_, t, m));
    const wal_tx_desc* d = Queue(t).back()[0];
    EXPECT_EQ(30u + 500 + 4 - r.overhead, MpduLen(d));
    EXPECT_EQ(MpduLen(d), MpduLen56(d));
    EXPECT_EQ(r.protected_bit, d->word[4] >> 18 & 1);
  }
  sta_->key = saved;
}

// The pdev's data-stall debug mode 5 takes 8 bytes off a new MPDU's length
// instead of adding the 4-byte FCS; the other modes leave the FCS.
TEST_F(WalTxEnq, DataStallModeMpduLength) {
  struct Row {
    const char* what;
    uint32_t mode, hdr_len, msdu_len, encap, expected;
  } rows[] = {
      {"mode 0", 0, 26, 1000, WAL_TX_ENCAP_ETH2, 26 + 1000 + 4},
      {"mode 5", 5, 26, 1000, WAL_TX_ENCAP_ETH2, 26 + 1000 - 8},
      {"mode 5, four addresses", 5, 26, 1000, WAL_TX_ENCAP_ETH2 | WAL_TX_ENCAP_4ADDR, 26 + 1000 + 6 - 8},
      {"mode 4", 4, 26, 1000, WAL_TX_ENCAP_ETH2, 26 + 1000 + 4},
      {"mode 6", 6, 26, 1000, WAL_TX_ENCAP_ETH2, 26 + 1000 + 4},
      {"mode 5, shorter than 8", 5, 0, 3, WAL_TX_ENCAP_ETH2, 0},
  };
  wal_peer_tid* t = Tid(sta_, 0);
  uint16_t id = 1;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    pdev_->data_stall.mode = r.mode;
    t->tx_hdr_len = (uint8_t)r.hdr_len;
    wal_tx_msdu_record m = Rec(id++, (uint16_t)r.msdu_len, r.encap);
    m.tx_flags = 0x004;  // closes the MPDU: each frame starts its own
    ASSERT_EQ(0u, Enq(sta_, t, m));
    const wal_tx_desc* d = Queue(t).back()[0];
    EXPECT_EQ(r.expected, MpduLen(d));
    EXPECT_EQ(MpduLen(d), MpduLen56(d));
    // The length setter of a queued MPDU follows the same rule.
    wal_tx_desc copy = *d;
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] { wal_tx_q_set_mpdu_len(sta_, t, &m, &copy); }));
    EXPECT_EQ(r.expected, MpduLen(&copy));
  }
  pdev_->data_stall.mode = 0;
}

// The lifetime stamp ((L + ms / 4) mod 4096, lowest bit set) and the
// small-frame score.
TEST_F(WalTxEnq, LifetimeStampAndSmallFrameScore) {
  wal_peer_tid* t = Tid(sta_, 0);
  pdev_->tx_lifetime = 4000;
  const uint64_t ms = cmnos_get_time_ms();
  ASSERT_EQ(0u, Enq(sta_, t, Rec(1, 40)));
  const uint32_t stamp = (uint32_t)((4000 + ms / 4) % 4096) | 1;
  EXPECT_EQ(stamp, D(t->q_head)->word[3] >> 6 & 0xfff);
  EXPECT_EQ(1, t->tx_small_score);
  ASSERT_EQ(0u, Enq(sta_, t, Rec(2, 49)));
  EXPECT_EQ(2, t->tx_small_score);
  ASSERT_EQ(0u, Enq(sta_, t, Rec(3, 1500)));
  ASSERT_EQ(0u, Enq(sta_, t, Rec(4, 1500)));
  ASSERT_EQ(0u, Enq(sta_, t, Rec(5, 1500)));
  EXPECT_EQ(0, t->tx_small_score) << "never below 0";
  t->tx_small_score = 255;
  ASSERT_EQ(0u, Enq(sta_, t, Rec(6, 40)));
  EXPECT_EQ(255, t->tx_small_score) << "never above 255";
}

// A TID 0-16 wakes the scheduler (reason 2) when its queue was empty, a TID
// above 16 on every enqueue, a TID with flag bit 1 never (its frames carry
// word 4 bit 19).
TEST_F(WalTxEnq, SchedulerWakeUps) {
  wal_peer_tid* t0 = Tid(sta_, 0);
  wal_peer_tid* t18 = Tid(sta_, 18);
  wal_peer_tid* t3 = Tid(sta_, 3);
  t3->flags |= 1u << 1;
  const uint16_t posts = tx_sched_post_count();
  ASSERT_EQ(0u, Enq(sta_, t0, Rec(1, 100)));
  EXPECT_EQ((uint16_t)(posts + 1), tx_sched_post_count());
  EXPECT_NE(0u, t0->sched_flags & TX_SCHED_TID_ON_LIST) << "the wake-up put it on its list";
  ASSERT_EQ(0u, Enq(sta_, t0, Rec(2, 100)));
  EXPECT_EQ((uint16_t)(posts + 1), tx_sched_post_count()) << "not empty before";
  ASSERT_EQ(0u, Enq(sta_, t18, Rec(3, 100)));
  ASSERT_EQ(0u, Enq(sta_, t18, Rec(4, 100)));
  EXPECT_EQ((uint16_t)(posts + 3), tx_sched_post_count());
  EXPECT_NE(0u, t18->sched_flags & TX_SCHED_TID_ON_LIST);
  ASSERT_EQ(0u, Enq(sta_, t3, Rec(5, 100)));
  EXPECT_EQ((uint16_t)(posts + 3), tx_sched_post_count());
  EXPECT_EQ(0u, t3->sched_flags & TX_SCHED_TID_ON_LIST);
  EXPECT_EQ(1u, D(t3->q_head)->word[4] >> 19 & 1);
}

// Frames the enqueue cannot take: a host frame completes with reason 4
// (result 0), a firmware-built one goes back to its caller (2) without a
// descriptor.
TEST_F(WalTxEnq, Discards) {
  wal_peer_tid* t = Tid(sta_, 0);
  wal_peer_tid* t2 = Tid(sta2_, 0);
  const uint16_t in_use = wal_tx_desc_pool_get()->t1.in_use;
  const tx_hcm_bin& reserve = g_tx_dm_ctx->bins[g_tx_dm_ctx->reserve_bin];
  const uint16_t reserve_used = reserve.used;
  // Drops count in counter 3 of the vdev's statistics block of the category (TID 0: BE).
  const uint32_t drops = ap_->tx_ac_stats[0][3], drops2 = ap2_->tx_ac_stats[0][3];
  // A vdev whose host flow has not started has no bin set.
  ASSERT_EQ(0u, Enq(sta2_, t2, Rec(1, 100)));
  EXPECT_EQ((std::vector<uint16_t>{1}), Discarded());
  EXPECT_EQ(0u, t2->q_head);
  // A station not yet admitted on the access point.
  sta_->peer_flags &= ~(1u << 8);
  ASSERT_EQ(0u, Enq(sta_, t, Rec(2, 100)));
  EXPECT_EQ((std::vector<uint16_t>{1, 2}), Discarded());
  wal_tx_msdu_record fw = Rec(3, 100);
  fw.tx_flags = 0x002;
  EXPECT_EQ(2u, Enq(sta_, t, fw));
  EXPECT_EQ((std::vector<uint16_t>{1, 2}), Discarded()) << "the caller completes it";
  EXPECT_EQ(drops2 + 1, ap2_->tx_ac_stats[0][3]);
  EXPECT_EQ(drops + 2, ap_->tx_ac_stats[0][3]);
  sta_->peer_flags |= 1u << 8;
  // A peer without a vdev: a host frame is a lookup failure, a firmware one 4.
  wal_vdev* const v = sta_->vdev;
  sta_->vdev = nullptr;
  ASSERT_EQ(0u, Enq(sta_, t, Rec(4, 100)));
  EXPECT_EQ((std::vector<uint16_t>{1, 2, 4}), Discarded());
  EXPECT_EQ(4u, Enq(sta_, t, fw));
  sta_->vdev = v;
  // Each host discard holds one descriptor until its completion: MSDU id
  // and host words, charged to the reserve bin; the TIDs' counts are not
  // touched.
  EXPECT_EQ(in_use + 3u, wal_tx_desc_pool_get()->t1.in_use);
  EXPECT_EQ(reserve_used + 3u, reserve.used);
  for (const wal_tx_desc* d : Pending(4)) {
    const uint32_t id = wal_tx_desc_msdu_id(d);
    EXPECT_EQ(0xa0000000u + id, d->word[1]);
    EXPECT_EQ(0x1fu, d->word[2]);
    EXPECT_EQ(id << 18 | g_tx_dm_ctx->reserve_bin, d->word[3]);
    EXPECT_EQ(0u, d->word[12]);
  }
  EXPECT_TRUE(Pending(3).empty());
  EXPECT_EQ(0u, t->pending_descs);
  EXPECT_EQ(0u, t2->pending_descs);
  EXPECT_EQ(0u, t->q_head);
  // A firmware frame bypasses the budget and is queued.
  EXPECT_EQ(0u, Enq(sta_, t, fw));
  EXPECT_EQ(1u, Queue(t).size());
  EXPECT_EQ(0u, D(t->q_head)->word[3] & 0x3f) << "no bin";
  EXPECT_EQ(0, t->tx_host_frames);
}

// Firmware-built frames bypass the budget, so the descriptor list can run
// empty (but for the discards' reserve): a firmware frame then returns 2, a
// host frame completes with reason 4 on a descriptor of the reserve, and
// neither leaves a charge or an active TID behind. With the reserve spent
// too, a host frame is parked and counted (the e2e ingress tests see it
// complete once descriptors are back).
TEST_F(WalTxEnq, EmptyDescriptorListDiscards) {
  wal_peer_tid* t = Tid(sta_, 0);
  wal_tx_msdu_record fw = Rec(1, 100);
  fw.tx_flags = 0x002;
  uint32_t queued = 0, rc = 0;
  while (queued < 5000 && (rc = Enq(sta_, t, fw)) == 0) ++queued;
  ASSERT_EQ(2u, rc);
  const wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
  EXPECT_EQ(pool->t1_count - 16u, pool->t1.in_use) << "the reserve is left";
  wal_peer_tid* t7 = Tid(sta_, 7);
  ASSERT_TRUE(t7->tx_flag_byte & 1);
  ASSERT_EQ(0u, Enq(sta_, t7, Rec(2, 100)));
  EXPECT_EQ((std::vector<uint16_t>{2}), Discarded());
  EXPECT_EQ(0u, t7->q_head);
  EXPECT_TRUE(t7->tx_flag_byte & 1) << "the TID is idle again";
  const tx_hcm_bin& vo = g_tx_dm_ctx->bins[g_tx_dm_ctx->sets[0][kVo]];
  EXPECT_EQ(vo.precharged, vo.used) << "only precharged descriptors stay charged";
  for (uint16_t id = 3; id <= 17; ++id) ASSERT_EQ(0u, Enq(sta_, t7, Rec(id, 100)));
  EXPECT_EQ(16u, Discarded().size());
  EXPECT_EQ(pool->t1_count, pool->t1.in_use);
  const uint32_t lost = g_wal_tx_de_counters.discard_no_desc;
  ASSERT_EQ(0u, Enq(sta_, t7, Rec(18, 100)));
  EXPECT_EQ(lost + 1, g_wal_tx_de_counters.discard_no_desc);
  EXPECT_EQ(16u, Discarded().size());
  EXPECT_EQ(1u, zn_wal_tx_q_enque_discard_retry_parked(pdev_)) << "no descriptor back yet";
}

// The bin refuses once the budget is spent: the frame is discarded and the
// bin's failure counted.
TEST_F(WalTxEnq, BudgetRefusalDiscards) {
  wal_peer_tid* t = Tid(sta_, 4);
  t->flags |= 1u << 6;                   // the group-queue bin: a hard limit of 256
  uint16_t id = 1;
  for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(0u, Enq(sta_, t, Rec(id++, 100)));
  EXPECT_TRUE(Discarded().empty());
  const uint8_t bin = (uint8_t)(D(t->q_head)->word[3] & 0x3f);
  const uint32_t fails = g_tx_dm_ctx->bins[bin].fail_count;
  ASSERT_EQ(0u, Enq(sta_, t, Rec(id++, 100)));
  EXPECT_EQ((std::vector<uint16_t>{257}), Discarded());
  EXPECT_EQ(fails + 1, g_tx_dm_ctx->bins[bin].fail_count);
  EXPECT_EQ(256u, Queue(t).size());
}

// The header summary of each input, read within the bytes present.
TEST_F(WalTxEnq, HeaderSummary) {
  // Raw 802.11, FromDS only: BSSID = address 2, source = address 3, destination = address 1.
  std::vector<uint8_t> raw(30, 0);
  raw[0] = 0x88;
  raw[1] = 0x02;
  for (uint32_t i = 0; i < 6; ++i) raw[4 + i] = (uint8_t)(0x10 + i), raw[10 + i] = (uint8_t)(0x20 + i),
                                   raw[16 + i] = (uint8_t)(0x30 + i);
  raw[22] = 0x50;
  raw[23] = 0x12;
  struct Row {
    const char* what;
    std::vector<uint8_t> frame;
    uint32_t present, encap;
    uint8_t ds;
    std::vector<uint16_t> want;
  } rows[] = {
      {"raw FromDS", raw, 30, WAL_TX_ENCAP_RAW, 0x02, {0x0288, 0x1250, 0x2324, 0x3334, 0x1314, 0x0077}},
      {"raw ToDS", raw, 30, WAL_TX_ENCAP_RAW, 0x01, {0x0188, 0x1250, 0x1314, 0x2324, 0x3334, 0x0077}},
      {"raw no DS", raw, 30, WAL_TX_ENCAP_RAW, 0x00, {0x0088, 0x1250, 0x3334, 0x2324, 0x1314, 0x0077}},
      {"native Wi-Fi", raw, 30, WAL_TX_ENCAP_NWIFI, 0x02, {0x0288, 0, 0x2324, 0x3334, 0x1314, 0x0077}},
      {"raw cut before the sequence", raw, 23, WAL_TX_ENCAP_RAW, 0x02, {0x0288, 0, 0x2324, 0x3334, 0x1314, 0x0077}},
      {"raw cut in address 3", raw, 20, WAL_TX_ENCAP_RAW, 0x02, {0x0288, 0, 0x2324, 0, 0x1314, 0x0077}},
      {"raw cut in address 1", raw, 8, WAL_TX_ENCAP_RAW, 0x02, {0x0288, 0, 0, 0, 0, 0x0077}},
      {"raw of one byte", raw, 1, WAL_TX_ENCAP_RAW, 0x02, {0, 0, 0, 0, 0, 0x0077}},
      // Ethernet: destination bytes 3-4 are frame bytes 3-4, source bytes 3-4 frame bytes 9-10.
      {"Ethernet", raw, 30, WAL_TX_ENCAP_ETH2, 0x02, {0x0208, 0, 0, 0x1520, 0x0010, 0x0077}},
      {"Ethernet cut in the source", raw, 10, WAL_TX_ENCAP_8023, 0x02, {0x0208, 0, 0, 0, 0x0010, 0x0077}},
  };
  wal_sw_peer_key* const saved = sta_->key;
  sta_->key = nullptr;
  for (Row& r : rows) {
    SCOPED_TRACE(r.what);
    r.frame[1] = r.ds;
    std::vector<uint8_t> buf(r.frame.begin(), r.frame.begin() + r.present);
    wal_tx_msdu_record m{};
    m.frame_ctl = 0x0208;
    wal_tx_request req{};
    req.msdu = &m;
    wal_tx_fill_hdr_info(buf.data(), r.present, &req, r.encap, sta_, 0x77);
    EXPECT_EQ(r.want, std::vector<uint16_t>(m.hdr_info, m.hdr_info + 6));
  }
  // The key bytes of an Ethernet frame's third half-word: word 1 bits 24-31, word 2 bits 0-7.
  wal_sw_peer_key key{};
  key.hw[1] = 0xab000000;
  key.hw[2] = 0x000000cd;
  sta_->key = &key;
  wal_tx_msdu_record m{};
  wal_tx_request req{};
  req.msdu = &m;
  wal_tx_fill_hdr_info(nullptr, 0, &req, WAL_TX_ENCAP_ETH2, sta_, 0);
  EXPECT_EQ(0xabcd, m.hdr_info[2]);
  sta_->key = saved;
}

}  // namespace

// Every queued host frame tells the block-ack code of the TID's data
// activity, except on a TID with flag bit 2 or 6 and for EAPOL, ARP and
// DHCP frames; a firmware-built frame never does.
TEST_F(WalTxEnq, BlockAckActivityOfQueuedHostFrames) {
  struct Row {
    const char* what;
    uint32_t tid, kind, tid_flags, tx_flags;
    bool told;
  } rows[] = {
      {"plain frame, TID 3", 3, 0, 0, 0, true},
      {"TID flag bit 2", 1, 0, 1u << 2, 0, false},
      {"group queue", 2, 0, 1u << 6, 0, false},
      {"EAPOL", 4, 0x01, 0, 0, false},
      {"ARP", 5, 0x20, 0, 0, false},
      {"DHCP", 6, 0x40, 0, 0, false},
      {"control path", 7, 0x02, 0, 0, true},
      {"firmware-built", 0, 0, 0, 0x002, false},
  };
  uint16_t id = 1;
  // The upper MAC's block-ack frame sender (nothing is queued).
  wal_ba_register_frame_send([](void*, uint32_t, uint32_t, uint32_t, const uint16_t*, const wal_ba_tx_compl*) {
    return 0u;
  });
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    wal_peer_tid* t = Tid(sta_, r.tid);
    t->flags |= r.tid_flags;
    wal_tx_msdu_record rec = Rec(id++, 100);
    rec.tx_flags = r.tx_flags;
    // The originator machine records each event it is given.
    const uint32_t before = g_wal_ba.hist_seq;
    ASSERT_EQ(0u, Enq(sta_, t, rec, r.kind));
    EXPECT_EQ(before + (r.told ? 1 : 0), g_wal_ba.hist_seq);
    if (r.told) {
      const wal_ba_hist_rec& h = g_wal_ba.tx_hist.recs[(g_wal_ba.tx_hist.next + 31) % 32];
      EXPECT_EQ((uintptr_t)t, h.tid_or_ctx);
      EXPECT_EQ(0u, h.event) << "start";
    }
  }
  wal_ba_register_frame_send(nullptr);
}

// After a key install the MPDUs queued unprotected grow by the security
// overhead of the key's cipher class (16 bytes for class 6), in the first
// descriptor's length and the last subframe's; they are marked, so a second
// install adds nothing. MPDUs queued protected, and TIDs without flag bit 1,
// are left alone.
TEST_F(WalTxEnq, KeyInstallGrowsQueuedMpdusOnce) {
  wal_peer_tid* t = Tid(sta_, 0);
  wal_peer_tid* other = Tid(sta_, 1);
  t->flags = (t->flags | 1u << 1 | 1u << 3) & ~(1u << 5);   // flag bit 1; A-MSDU allowed
  other->flags &= ~(1u << 1);
  t->tx_hdr_len = other->tx_hdr_len = 26;
  ap_->tx_amsdu_max_subframes = 3;
  sta_->amsdu_limit = 1000;
  wal_sw_peer_key key{};
  key.hw[0] = 6u << 16;   // cipher field 6: class 6
  wal_sw_peer_key* const saved = sta_->key;
  sta_->key = &key;
  sta_->frame_type &= (uint16_t)~0x4000;
  ASSERT_EQ(0u, Enq(sta_, t, Rec(1, 101)));
  ASSERT_EQ(0u, Enq(sta_, t, Rec(2, 102)));            // an A-MSDU of two
  wal_tx_msdu_record single = Rec(3, 300);
  single.tx_flags |= 0x004;                            // a control-path frame starts its own MPDU
  ASSERT_EQ(0u, Enq(sta_, t, single));
  ASSERT_EQ(0u, Enq(sta_, other, Rec(4, 400)));
  sta_->frame_type |= 0x4000;                          // the key is in place
  wal_tx_msdu_record late = Rec(5, 500);
  late.tx_flags |= 0x004;
  ASSERT_EQ(0u, Enq(sta_, t, late));                   // queued protected
  const auto q = Queue(t);
  ASSERT_EQ(3u, q.size());
  const uint32_t amsdu = MpduLen(q[0][0]), one = MpduLen(q[1][0]), prot = MpduLen(q[2][0]);
  const uint32_t other_len = MpduLen(Queue(other)[0][0]);
  for (int install = 0; install < 2; ++install) {
    SCOPED_TRACE(install);
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] { zn_wal_tx_q_update_data_queue_mpdu_len(sta_); }));
    EXPECT_EQ(amsdu + 16, MpduLen(q[0][0]));
    EXPECT_EQ(amsdu + 16, MpduLen56(q[0][1]));
    EXPECT_EQ(one + 16, MpduLen(q[1][0]));
    EXPECT_EQ(one + 16, MpduLen56(q[1][0]));
    EXPECT_EQ(prot, MpduLen(q[2][0]));
    EXPECT_EQ(1u, q[0][0]->word[4] >> 18 & 1);
    EXPECT_EQ(other_len, MpduLen(Queue(other)[0][0]));
  }
  // A key of cipher none changes nothing.
  key.hw[0] = 7u << 16;
  q[1][0]->word[4] &= ~(1u << 18);
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] { zn_wal_tx_q_update_data_queue_mpdu_len(sta_); }));
  EXPECT_EQ(one + 16, MpduLen(q[1][0]));
  sta_->key = saved;
}

// A TXOP abort (the completion's status-4 hook) first flushes the blocked
// TIDs' frames that were already transmitted (tried only, PN marks
// cleared): the retried head A-MSDU completes as failed and a block-ack
// request becomes due. Then each queued A-MSDU is split into single-MSDU
// MPDUs in its place, each with its own MPDU length, under the module-68
// block that is lifted afterwards; a second report while the split runs
// starts nothing.
TEST_F(WalTxEnq, TxopAbortSplitsQueuedAmsdus) {
  wal_peer_tid* t = Tid(sta_, 0);
  t->flags = (t->flags | 1u << 3) & ~(1u << 5);
  t->tx_hdr_len = 26;
  ap_->tx_amsdu_max_subframes = 3;
  sta_->amsdu_limit = 2000;
  // [1 2] [3] [4 5 6]: an A-MSDU of two, a control-path frame that closes
  // it, an A-MSDU of three.
  ASSERT_EQ(0u, Enq(sta_, t, Rec(1, 90)));
  ASSERT_EQ(0u, Enq(sta_, t, Rec(2, 95)));
  wal_tx_msdu_record ctrl = Rec(3, 300);
  ctrl.tx_flags |= 0x004;
  ASSERT_EQ(0u, Enq(sta_, t, ctrl));
  for (uint16_t i = 0; i < 3; ++i) ASSERT_EQ(0u, Enq(sta_, t, Rec((uint16_t)(4 + i), (uint16_t)(101 + i))));
  auto q = Queue(t);
  ASSERT_EQ(3u, q.size());
  ASSERT_EQ(2u, q[0].size());
  ASSERT_EQ(3u, q[2].size());
  q[0][0]->word[4] |= 1u << 29;                        // retried
  const uint16_t queued = t->queued, pending = t->pending_descs;
  // The status hook runs on the thread stage of the completion, on "WLAN BE".
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] {
    wal_tx_q_txop_abort_peer_pause(t);
    wal_tx_q_txop_abort_peer_pause(t);                 // a second report during the split
  }));
  ASSERT_TRUE(sim::wait_idle());
  q = Queue(t);
  ASSERT_EQ(4u, q.size()) << "the retried A-MSDU is flushed, the other A-MSDU split";
  EXPECT_EQ(3u, wal_tx_desc_msdu_id(q[0][0]));
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const std::vector<wal_tx_desc*>& m = q[1 + i];
    ASSERT_EQ(1u, m.size());
    EXPECT_EQ(4u + i, wal_tx_desc_msdu_id(m[0]));
    EXPECT_EQ(26u + 101 + i + 4, MpduLen(m[0]));
    EXPECT_EQ(MpduLen(m[0]), MpduLen56(m[0]));
    EXPECT_EQ(0u, Bank(m[0])[0] & 0xffff) << "the bank entry links no subframe";
  }
  EXPECT_EQ(queued - 1 + 2, t->queued);
  EXPECT_EQ(pending - 1 + 2, t->pending_descs);
  EXPECT_EQ(1u, t->split_count);
  EXPECT_EQ(0u, t->tx_block_bitmap) << "the block is lifted";
  EXPECT_EQ(0u, sta_->flag_word16 & 1u) << "the split is over";
  EXPECT_NE(0u, t->sched_flags & (1u << 13)) << "a block-ack request is due";
  // This fixture has no self-generated frame buffers: the request is not sent.
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] { t->sched_flags &= ~(1u << 13); }));
  // The tail link still ends the queue: a new frame goes last, alone.
  wal_tx_msdu_record r7 = Rec(7, 50);
  r7.tx_flags |= 0x004;
  ASSERT_EQ(0u, Enq(sta_, t, r7));
  EXPECT_EQ(7u, wal_tx_desc_msdu_id(Queue(t).back()[0]));
}

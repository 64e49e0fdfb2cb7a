// PPDU construction and self-generated PPDUs, driven directly on the
// pdev's transmit thread with a hand-made sequence over a station TID whose
// frames the real enqueue queued: the MPDU counts (window, aggregation off,
// the halving above policy 2, the byte limit, the end mark), the MPDU-info
// entries, the PN credit, the window positions and the rebuilt PPDU's
// bitmaps; on the air (the MAC model's log, decoded as 802.11) the QoS data
// headers, sequence numbers and PNs, the block-ack request and the CTS.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "core/sim_core.h"
#include "core/sim_mem.h"
#include "hw/sim_mac_sched.h"
#include "ieee80211/ieee80211_frame.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "tests/wal/wal_test_util.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/tx/tx_sched.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/datapath/tx/zn_wal_tx_de.h"
#include "wal/datapath/tx/zn_wal_tx_dm.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"
#include "wal/datapath/tx/zn_wal_tx_seq.h"
#include "whal/whal_reset.h"
#include "whal/whal_xmit.h"
#include "wal/core/zn_wal_peer.h"
#include "wal/core/zn_wal_vdev.h"

namespace {

namespace sched = sim::hw::mac::sched;
using ieee80211::Mac;

const uint8_t kApMac[6] = {0x02, 0x0e, 0, 0, 0, 0x01};
const uint8_t kSta[6] = {0x02, 0x0e, 0, 0, 0, 0x21};
const uint8_t kSrc[6] = {0x02, 0x0e, 0, 0, 0, 0x77};

constexpr uint32_t kFrameBytes = 100;    // Ethernet II frames from the host
// The ingress counts an Ethernet II frame with the 8 bytes its LLC/SNAP
// conversion adds; the MPDU length holds that and the FCS.
constexpr uint32_t kMsduBytes = kFrameBytes + 8, kMpduBytes = kMsduBytes + 4;
constexpr uint32_t kAggr = 1u << 25;     // user word 2: aggregation allowed
constexpr uint32_t kPnTrack = 1u << 14;  // user flags: PN tracking
constexpr uint32_t kBeClass = 1;

Mac M(const uint8_t* a) {
  Mac m;
  memcpy(m.data(), a, 6);
  return m;
}

class TxPpdu : public wal_test::WalFixture {
 public:
  void SetUp() override {
    boot(wal_test::kOneMac);
    wal_attach_cfg c = wal_test::typical_cfg();
    c.max_vdevs = 2;
    c.max_peers = 8;
    c.max_tids = 80;
    ASSERT_EQ(WAL_STATUS_OK, attach(c));
    pdev_ = table_[0];
    ctx_ = static_cast<wal_tx_pdev*>(pdev_->tx_send);
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
      ASSERT_EQ(0, wal_vdev_attach(pdev_, &ap_, kApMac, WAL_VDEV_TYPE_AP, 0, 0, 0));
      ASSERT_EQ(0, wal_peer_alloc(ap_, &sta_, kSta, nullptr, nullptr, WAL_PEER_TYPE_4, nullptr));
      tx_dm_assign_hcm_vdev_id((uint8_t)ap_->vdev_id);
    }));
    ASSERT_TRUE(sim::wait_idle());
    sta_->peer_flags |= 1u << 8;
    // The scheduler stays stopped: the test builds its own sequences from
    // the frames the enqueue queues.
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] { tx_sched_stop_queues(pdev_, TX_SCHED_ALL_CLASSES, kStopper); }));
    host_ = sim::mem_block("test_tx_ppdu_host", 1u << 16);
    q_ = &ctx_->hwq[tx_send_get_hw_queue_num(pdev_, kBeClass)];
    sched::clear_ppdus(0);
    EXPECT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] { EXPECT_EQ(0, zn_wal_peer_alloc_tid(sta_, 0, &tid_, 0)); }));
    ASSERT_NE(nullptr, tid_);
    // A block-ack agreement of 64 from sequence number 100.
    ASSERT_EQ(0u, tx_send_set_tid_ba_window(sta_, 0, 100, 64, 1, 0));
  }
  void TearDown() override {
    // After a fatal assert the asserting thread is parked holding what it
    // held, so the transmit thread cannot run the clean-up: leave the
    // firmware as it stopped.
    if (stopped_) {
      delete seq_;
      return;
    }
    if (seq_) test_boot::run_on(WLAN_THREAD_TAC0, [&] { tx_send_ppdu_prealloc_free(ctx_, seq_); });
    delete seq_;
    test_boot::run_on(WLAN_THREAD_TAC0, [&] { tx_sched_resume_queues(pdev_, TX_SCHED_ALL_CLASSES, kStopper); });
  }
  bool stopped_ = false;

  void UseTid(uint32_t n) {
    tid_ = nullptr;
    EXPECT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] { EXPECT_EQ(0, zn_wal_peer_alloc_tid(sta_, n, &tid_, 0)); }));
  }
  // Queues `n` Ethernet II frames on the TID through the enqueue.
  void Queue(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t k = next_frame_++;
      uint8_t* f = reinterpret_cast<uint8_t*>(host_.virt) + k * 128;
      memcpy(f, kSta, 6);
      memcpy(f + 6, kSrc, 6);
      f[12] = 0x08;
      f[13] = 0x00;
      for (uint32_t b = 14; b < kFrameBytes; ++b) f[b] = (uint8_t)(k + b);
      const uint64_t pa = host_.phys + k * 128;
      wal_tx_msdu_record r{};
      r.host_word_a = (uint32_t)pa;
      r.host_word_b = (uint32_t)(pa >> 32) & 0x1f;
      r.msdu_len = kMsduBytes;
      r.encap = WAL_TX_ENCAP_ETH2;
      r.id_word = (uint16_t)(k + 1);
      r.frame_ctl = 0x0208;
      r.ether_type = 0x0800;
      ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] {
        wal_tx_request req{};
        req.msdu = &r;
        zn_wal_tx_q_enque(sta_, tid_, &req, 0);
      }));
    }
  }
  // A one-user sequence of `policy` and `kind` over the TID, with two records.
  void Seq(uint32_t policy = 1, uint32_t kind = 2, uint32_t uflags = 0, uint32_t max_mpdus = 64,
           uint32_t bytes = 65535) {
    seq_ = new tx_send_seq{};
    cmd_ = tx_sched_cmd{};
    cmd_.n_users = 1;
    cmd_.send_n_count = 0xffff;
    cmd_.ppdu_limit = 10;  // the scheduler's default PPDU count of a sequence
    seq_->cmd = &cmd_;
    seq_->policy = policy;
    seq_->kind = kind;
    seq_->mpdu_limit = 64;
    seq_->sub[0].seq = seq_;
    seq_->user[0].tid = tid_;
    uint32_t* p = seq_->user[0].params;
    p[0] = uflags;
    p[2] = kAggr;
    p[6] = max_mpdus;
    p[7] = bytes;
    tx_send_rate_rec& r = seq_->sub[0].rate[0];
    r.rate_rix[0][0] = 16;  // HT20 MCS 4: the byte limits of the rows are the PPDU's
    r.bw_mask[0] = 1;
    r.chain_mask[0][0] = 1;
    r.tries[0][0] = 1;
    r.series_idx = 0;
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] { tx_send_ppdu_prealloc_init(ctx_, seq_, 2); }));
  }
  // Builds and posts the user's PPDU: the MPDUs placed.
  uint32_t Post(void* comp = nullptr) {
    uint32_t k = 0;
    const int fatal = sim::fatal_count();
    EXPECT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] {
      k = tx_send_post_user_data_ppdu(pdev_, q_, comp, tid_, &seq_->sub[0], &seq_->sub[0].rate[0], seq_->user[0].params,
                                      0x10 | 1u << 8 | 1u << 9 | 1u << 10, 0);
    }));
    EXPECT_EQ(fatal, sim::fatal_count()) << cmnos_assert_reason();
    return k;
  }
  wal_tx_ppdu* Last() {
    wal_tx_ppdu* p = seq_->posted_head;
    while (p && p->next) p = p->next;
    return p;
  }
  uint32_t FreeRecords() const {
    uint32_t n = 0;
    for (wal_tx_ppdu* p = seq_->prealloc_head; p; p = p->next) ++n;
    return n;
  }
  std::vector<sched::Mpdu> Air() {
    const std::vector<sched::Ppdu> pp = sched::ppdus(0);
    return pp.empty() ? std::vector<sched::Mpdu>{} : pp.back().mpdus;
  }
  static std::vector<ieee80211::Frame> Decode(const std::vector<sched::Mpdu>& ms) {
    std::vector<ieee80211::Frame> out;
    for (const sched::Mpdu& m : ms) {
      std::string err;
      auto f = ieee80211::decode(m.frame, &err);
      EXPECT_TRUE(f.has_value()) << err;
      if (f) out.push_back(*f);
    }
    return out;
  }

  wal_pdev* pdev_ = nullptr;
  wal_tx_pdev* ctx_ = nullptr;
  wal_vdev* ap_ = nullptr;
  wal_peer* sta_ = nullptr;
  wal_peer_tid* tid_ = nullptr;
  wal_txq* q_ = nullptr;
  tx_send_seq* seq_ = nullptr;
  tx_sched_cmd cmd_{};
  sim::MemBlock host_{};
  static constexpr uint32_t kStopper = 5;  // a stop requester of the test's own
  uint32_t next_frame_ = 0;
};

// An A-MPDU of the queued frames: QoS data from the access point to the
// station with consecutive sequence numbers from the window start, the
// MPDU-info array closed by bit 31 and a 0 entry, the window positions
// taken, the queue emptied.
TEST_F(TxPpdu, AmpduReachesTheAirWithQosHeadersAndSequenceNumbers) {
  Queue(5);
  ASSERT_EQ(5u, tid_->queued);
  Seq();
  ASSERT_EQ(5u, Post());
  wal_tx_ppdu* p = Last();
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(5u, p->mpdu_total);
  EXPECT_EQ(0x1full, p->win_bitmap);
  EXPECT_EQ(100u, p->win_start);
  EXPECT_EQ(0u, tid_->queued);
  EXPECT_EQ(0x1full, tid_->out_bitmap);
  EXPECT_EQ(59u, tid_->free_slots);
  EXPECT_EQ(1u, tid_->ppdus_in_flight);
  // Watchdog: 400 ms + the larger of the queue's 50 ms and the 50000-µs expiry.
  EXPECT_EQ(450u, p->wdog_ms);
  EXPECT_EQ(1, q_->outstanding);
  const std::vector<sched::Mpdu> air = Air();
  {
    const std::vector<sched::Ppdu> pp = sched::ppdus(0);
    ASSERT_EQ(1u, pp.size());
    EXPECT_FALSE(pp[0].tlv_area.empty());
    EXPECT_EQ(100u, pp[0].start_seq);
    EXPECT_EQ(0x1full, pp[0].sent_bitmap);
  }
  ASSERT_EQ(5u, air.size());
  const std::vector<ieee80211::Frame> f = Decode(air);
  ASSERT_EQ(5u, f.size());
  for (uint32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(f[i].is(ieee80211::Type::Data, ieee80211::kSubQosData));
    EXPECT_TRUE(f[i].from_ds);
    EXPECT_FALSE(f[i].to_ds);
    EXPECT_FALSE(f[i].protected_frame);
    ASSERT_EQ(3u, f[i].addrs.size());
    EXPECT_EQ(M(kSta), f[i].addrs[0]);
    EXPECT_EQ(M(kApMac), f[i].addrs[1]);
    EXPECT_EQ(M(kSrc), f[i].addrs[2]);
    EXPECT_EQ((100u + i) << 4, f[i].seq_ctrl);
    ASSERT_TRUE(f[i].qos_ctrl.has_value());
    EXPECT_EQ(0u, *f[i].qos_ctrl & 0xf);
    // LLC/SNAP with the frame's type, then its payload.
    ASSERT_EQ(8u + kFrameBytes - 14, f[i].body.size());
    EXPECT_EQ(0xaa, f[i].body[0]);
    EXPECT_EQ(0x08, f[i].body[6]);
    EXPECT_EQ((uint8_t)(i + 14), f[i].body[8]);
  }
  // The descriptor's MPDU-info entries: length, index, bit 31 on the last,
  // then a 0 entry.
  const uint8_t* info = p->desc->tlv + whal_ppdu_tlv_offset(1, 0x40) + 4;
  uint32_t e[6];
  memcpy(e, info, sizeof e);
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(kMpduBytes, e[i] & 0x3fff);
    EXPECT_EQ(air[i].desc_index, e[i] >> 16 & 0x3fff);
    EXPECT_EQ(i == 4, (e[i] >> 31) != 0);
  }
  EXPECT_EQ(0u, e[5]);
  // Command word 2: the TID and the peer's index.
  const std::vector<sched::Ppdu> pp = sched::ppdus(0);
  EXPECT_EQ(((uint32_t)sta_->peer_id & 0x7f) << 7, pp.back().cmd[2] >> 16 & 0x3fff);
  EXPECT_EQ(1u, FreeRecords());
}

// How many MPDUs go in: the halving above policy 2 (queued 20 with room
// 30: 10; 40: 30; 1: 1), the per-user maximum, half a window for kind 1,
// aggregation off, and the byte limit (a head MPDU above it goes alone).
TEST_F(TxPpdu, MpduCountsFollowTheLimits) {
  struct Row {
    const char* what;
    uint32_t queued, policy, kind, max_mpdus, bytes, win, aggr, want;
  } rows[] = {
      {"policy 3, queued 20, room 30", 20, 3, 2, 30, 65535, 64, 1, 10},
      {"policy 3, queued 40, room 30", 40, 3, 2, 30, 65535, 64, 1, 30},
      {"policy 3, queued 1", 1, 3, 2, 30, 65535, 64, 1, 1},
      {"policy 2 does not halve", 20, 2, 2, 30, 65535, 64, 1, 20},
      {"the window", 20, 1, 2, 64, 65535, 8, 1, 8},
      {"kind 1: half the window", 20, 1, 1, 64, 65535, 8, 1, 4},
      {"aggregation off", 20, 1, 2, 64, 65535, 64, 0, 1},
      {"byte limit of three MPDUs", 20, 1, 2, 64, 3 * kMpduBytes, 64, 1, 3},
      {"a head MPDU above the byte limit", 20, 1, 2, 64, 50, 64, 1, 1},
  };
  uint32_t tid = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // A fresh TID and sequence for each row.
    if (seq_) test_boot::run_on(WLAN_THREAD_TAC0, [&] { tx_send_ppdu_prealloc_free(ctx_, seq_); });
    delete seq_;
    seq_ = nullptr;
    UseTid(tid);
    ASSERT_EQ(0u, tx_send_set_tid_ba_window(sta_, tid++, 0, r.win, 1, 0));
    Queue(r.queued);
    Seq(r.policy, r.kind, 0, r.max_mpdus, r.bytes);
    if (!r.aggr) seq_->user[0].params[2] &= ~kAggr;
    EXPECT_EQ(r.want, Post());
    EXPECT_EQ(r.queued - r.want, tid_->queued);
    EXPECT_EQ(r.want, Air().size());
  }
}

// The command's PPDU limit is a count of PPDUs (1 for a TID served on its
// send-N credit), not a duration: a one-PPDU command still carries every
// queued MPDU the window and the bytes allow.
TEST_F(TxPpdu, OnePpduCommandStillAggregates) {
  Queue(20);
  Seq();
  cmd_.ppdu_limit = 1;
  const uint32_t ppdus = pdev_->tx_ppdus;
  EXPECT_EQ(20u, Post());
  EXPECT_EQ(20u, Air().size());
  EXPECT_EQ(0u, tid_->queued);
  EXPECT_EQ(ppdus + 1, pdev_->tx_ppdus) << "the pdev counts the PPDU posted";
}

// PNs: the MPDUs of a PN-tracked TID take consecutive PNs from the peer's
// counter; with the credit spent (256 slots held) an unmarked head MPDU
// gives no PPDU and the record goes back to the free list.
TEST_F(TxPpdu, PnsFromThePeerCounterAndCreditExhausted) {
  sta_->ppn_lo = 0x1000;
  sta_->ppn_hi = 0;
  Queue(3);
  Seq(1, 2, kPnTrack);
  ASSERT_EQ(3u, Post());
  const std::vector<sched::Mpdu> air = Air();
  ASSERT_EQ(3u, air.size());
  const std::vector<ieee80211::Frame> f = Decode(air);
  ASSERT_EQ(3u, f.size());
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(f[i].protected_frame);
    EXPECT_TRUE(air[i].has_pn);
    EXPECT_EQ(0x1000u + i, air[i].pn);
  }
  EXPECT_EQ(0x1003u, sta_->ppn_lo);
  EXPECT_EQ(0x7ull, tid_->pn_bitmap[0]);
  const wal_tx_ppdu* p = Last();
  EXPECT_EQ(0x1000u, p->pn_lo);
  EXPECT_EQ(0x7ull, p->pn_slots[0]);

  // The credit spent: the peer counter 256 slots past the first PN (the
  // sequence has posted its first data PPDU).
  seq_->data_ppdus = 1;
  Queue(1);
  sta_->ppn_lo = tid_->fpn_lo + 256;
  const size_t ppdus = sched::ppdus(0).size();
  EXPECT_EQ(0u, Post());
  EXPECT_EQ(1u, tid_->queued);
  EXPECT_EQ(ppdus, sched::ppdus(0).size());
  EXPECT_EQ(1u, FreeRecords());
}

// PN slots of an assisted sequence (policy 2) on a PN-tracked TID. Its
// first PPDU on a whole window takes positions and PNs from the same start:
// its window bitmap is its slot bitmap, and the hardware may go on (PN
// continuity); a later PPDU takes the next slots. Where the window and the
// PN window stand apart (two positions still out, no PN held) the first
// PPDU keeps the slots its MPDUs hold; a window with a held position above
// the free ones refuses the continuity, and the sequence takes no more.
TEST_F(TxPpdu, AssistedSequenceSlotsFollowTheWindow) {
  struct Row {
    const char* what;
    uint64_t free_before;  // the TID's free window positions before the first PPDU
    uint64_t first_slots;  // the first PPDU's PN slots
    bool continues;        // the PN-continuity flag after it
  } rows[] = {
      {"whole window", ~0ull, 0x3f, true},
      {"two positions out, no PN held", ~0ull << 2, 0x3f, true},
      {"a held position above", ~(1ull << 10), 0x3f, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_EQ(0u, tx_send_set_tid_ba_window(sta_, 0, 100, 64, 1, 0));
    tid_->win_bitmap = r.free_before;
    tid_->out_bitmap = ~r.free_before;
    tid_->free_slots = (uint8_t)__builtin_popcountll(r.free_before);
    sta_->ppn_lo = 0x2000;
    sta_->ppn_hi = 0;
    Queue(6);
    if (seq_) {
      test_boot::run_on(WLAN_THREAD_TAC0, [&] { tx_send_ppdu_prealloc_free(ctx_, seq_); });
      delete seq_;
    }
    Seq(2, 3, kPnTrack);
    ASSERT_EQ(6u, Post());
    const wal_tx_ppdu* first = Last();
    EXPECT_EQ(0x2000u, first->pn_lo);
    EXPECT_EQ(r.first_slots, first->pn_slots[0]);
    EXPECT_EQ(r.continues, seq_->pn_cont != 0);
    EXPECT_EQ(0x3full, tid_->pn_bitmap[0]);
    // The sequence's next PPDU.
    seq_->data_ppdus = 1;
    Queue(4);
    if (r.continues) {
      ASSERT_EQ(4u, Post());
      EXPECT_EQ(0x3c0ull, Last()->pn_slots[0]) << "the next four slots";
      EXPECT_EQ(0x3ffull, tid_->pn_bitmap[0]);
    } else {
      EXPECT_EQ(0u, Post());
      EXPECT_EQ(4u, tid_->queued);
    }
    // Give the window and PNs back for the next row.
    tid_->q_head = 0;
    tid_->q_tail = &tid_->q_head;
    tid_->queued = 0;
    memset(tid_->pn_bitmap, 0, sizeof tid_->pn_bitmap);
    tid_->fpn_lo = tid_->lpn_lo = 1;
    tid_->fpn_hi = tid_->lpn_hi = 0;
  }
}

// A later PPDU of an assisted sequence whose positions do not run in a row
// (the peer acknowledged out of order) is logged with its position, window,
// count and bitmap; it is still sent.
TEST_F(TxPpdu, AssistedLaterPpduWithAHoleIsLogged) {
  Queue(3);
  Seq(2, 3);
  // Positions 0-5 out, 8 out: the next three free are 6, 7 and 9.
  tid_->win_bitmap = ~0x13full;
  tid_->out_bitmap = 0x13f;
  tid_->free_slots = 57;
  seq_->data_ppdus = 1;
  seq_->pn_cont = 1;
  sim::diag_clear();
  ASSERT_EQ(3u, Post());
  EXPECT_EQ(0x2c0ull, Last()->win_bitmap);
  EXPECT_TRUE(sim::diag_contains("tx_send_post_user_data_ppdu: assisted PPDU at 6 window 64 count 3"));
  EXPECT_TRUE(sim::diag_contains("tx_send_post_user_data_ppdu: bitmap 0x0000002c0"));
}

// An MPDU with the end-of-PPDU mark (word 4 bit 24) goes alone at the head;
// behind others the PPDU ends before it.
TEST_F(TxPpdu, EndMarkEndsThePpdu) {
  Queue(4);
  wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
  const uint32_t second = wal_tx_desc_at(pool, tid_->q_head)->word[12];
  wal_tx_desc_at(pool, wal_tx_desc_at(pool, second)->word[12])->word[4] |= 1u << 24;  // the third
  Seq();
  EXPECT_EQ(2u, Post());
  EXPECT_EQ(1u << 5, seq_->user_mark[0] & 0x30);
  EXPECT_EQ(2u, tid_->queued);
  // The marked MPDU now heads the queue: alone.
  EXPECT_EQ(1u, Post());
  EXPECT_EQ(1u, tid_->queued);
}

// A rebuilt PPDU's software status whose bitmaps overlap window positions
// the TID holds free comes from a stray block ack: no stop, no carry, a
// BAR due; one whose window start is 64 or more behind stops the firmware.
TEST_F(TxPpdu, RebuiltPpduBitmapsAreChecked) {
  Queue(2);
  Seq();
  tx_send_ppdu_comp c{};
  c.flags = TX_PPDU_COMP_F_RETRY;
  c.win_start = 100;
  c.all_bitmap = 0x3;  // positions 0-1: free in the TID's window
  c.retry_bitmap = 0x1;
  c.mpdu_count = 1;
  c.mpdu_list.head = 0;
  c.mpdu_list.tail = &c.mpdu_list.head;
  EXPECT_EQ(2u, Post(&c));
  EXPECT_NE(0u, tid_->sched_flags & TX_SEND_TID_F_BAR_DUE);
  EXPECT_EQ(0u, c.flags & TX_PPDU_COMP_F_CONSUMED);
  EXPECT_EQ(1u, c.mpdu_count);

  tx_send_ppdu_comp far = c;
  far.win_start = (uint16_t)(100 - 64);
  far.mpdu_list.tail = &far.mpdu_list.head;
  Queue(1);
  const int before = sim::fatal_count();
  EXPECT_TRUE(test_boot::run_in_thread(
      [&] {
        tx_send_post_user_data_ppdu(pdev_, q_, &far, tid_, &seq_->sub[0], &seq_->sub[0].rate[0], seq_->user[0].params,
                                    0x10 | 1u << 8 | 1u << 9 | 1u << 10, 0);
      },
      "ppdu"));
  EXPECT_EQ(before + 1, sim::fatal_count());
  stopped_ = sim::fatal_count() != before;
  EXPECT_NE(std::string::npos, std::string(cmnos_assert_reason()).find("tx_send_align_and_check_bmaps"));
}

// Self-generated frames on the air: a block-ack request carrying BAR
// control 0x0004 | TID << 12 and the window start << 4; a CTS to the key
// record's address, or to the peer's own when it has none.
TEST_F(TxPpdu, SelfGeneratedBarAndCts) {
  wal_peer_tid* t5 = nullptr;
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] { EXPECT_EQ(0, zn_wal_peer_alloc_tid(sta_, 5, &t5, 0)); }));
  ASSERT_EQ(0u, tx_send_set_tid_ba_window(sta_, 5, 0x123, 64, 1, 0));
  Seq();
  seq_->user[0].tid = t5;
  auto post = [&](uint32_t kind) {
    seq_->cmds[0] = tx_seq_cmd_make(kind, 1, 0);
    seq_->next_cmd = 0;
    const int fatal = sim::fatal_count();
    EXPECT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] { tx_send_post_selfgen_ppdu(pdev_, q_, seq_, &cmd_, 0); }));
    EXPECT_EQ(fatal, sim::fatal_count()) << cmnos_assert_reason();
    ++seq_->cmds_posted;
    const std::vector<sched::Mpdu> air = Air();
    EXPECT_EQ(1u, air.size());
    return air.empty() ? std::vector<uint8_t>{} : air[0].frame;
  };
  const std::vector<uint8_t> bar = post(TX_SEQ_CMD_BAR);
  // Duration/ID as the MAC puts it on the air: SIFS (16 us) and the
  // compressed BlockAck at 6 Mb/s (68 us).
  const std::vector<uint8_t> want_bar = {0x84, 0,    84, 0, 0x02, 0x0e, 0,    0,    0,    0x21,
                                         0x02, 0x0e, 0,  0, 0,    0x01, 0x04, 0x50, 0x30, 0x12};
  EXPECT_EQ(want_bar, bar);

  seq_->user[0].key = sta_->key;
  const std::vector<uint8_t> cts = post(TX_SEQ_CMD_CTS);
  ASSERT_EQ(10u, cts.size());
  EXPECT_EQ(0xc4, cts[0]);
  EXPECT_EQ(std::vector<uint8_t>(kSta, kSta + 6), std::vector<uint8_t>(cts.begin() + 4, cts.end()));

  // The key object's address, whatever the peer's.
  const uint8_t other[6] = {0x02, 0x0e, 0, 0, 0, 0x99};
  wal_sw_peer_key key{};
  memcpy(reinterpret_cast<uint8_t*>(key.hw) + 10, other, 6);
  seq_->user[0].key = &key;
  std::vector<uint8_t> f(32, 0);
  EXPECT_EQ(10u, tx_send_selfgen_construct_pkt(seq_, TX_SEQ_CMD_CTS, 1, f.data()));
  EXPECT_EQ(std::vector<uint8_t>(other, other + 6), std::vector<uint8_t>(f.begin() + 4, f.begin() + 10));
  // The beamforming report poll and the NDP announcement of one user: the
  // receiver, the transmitter (bit 0 set on the poll), the retransmission
  // bitmap 0xFF; the dialog token × 4 and the station-info field (the AID
  // only for a vdev-type-0 sequence).
  seq_->token = 3;
  seq_->vdev_type0 = 1;
  sta_->assoc_word = 5u << 7;
  EXPECT_EQ(17u, tx_send_selfgen_construct_pkt(seq_, TX_SEQ_CMD_BRPOLL, 1, f.data()));
  const std::vector<uint8_t> brp = {0x44, 0, 0, 0, 0x02, 0x0e, 0, 0, 0, 0x21, 0x03, 0x0e, 0, 0, 0, 0x01, 0xff};
  EXPECT_EQ(brp, std::vector<uint8_t>(f.begin(), f.begin() + 17));
  std::vector<uint8_t> g(32, 0);
  EXPECT_EQ(19u, tx_send_selfgen_construct_pkt(seq_, TX_SEQ_CMD_NDPA, 1, g.data()));
  const std::vector<uint8_t> ndpa = {0x54, 0, 0, 0, 0x02, 0x0e, 0, 0, 0, 0x21, 0x02, 0x0e, 0, 0, 0, 0x01, 12, 5, 0};
  EXPECT_EQ(ndpa, std::vector<uint8_t>(g.begin(), g.begin() + 19));
  // A user entry without a key object: the peer's own address, no null access.
  seq_->user[0].key = nullptr;
  EXPECT_EQ(10u, tx_send_selfgen_construct_pkt(seq_, TX_SEQ_CMD_CTS, 1, f.data()));
  EXPECT_EQ(std::vector<uint8_t>(kSta, kSta + 6), std::vector<uint8_t>(f.begin() + 4, f.begin() + 10));
}

// The users of the scheduler command: each built, the last one queued; a
// command without users builds nothing.
TEST_F(TxPpdu, ConstructUserPpdusBuildsEachUser) {
  Queue(3);
  Seq();
  uint32_t rc = 9;
  auto build = [&] {
    rc = 9;
    EXPECT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0,
                                  [&] { rc = tx_send_construct_user_ppdus(pdev_, &seq_->sub[0], nullptr, q_, 0); }));
  };
  cmd_.n_users = 0;
  build();
  EXPECT_EQ(0u, rc);
  EXPECT_EQ(3u, tid_->queued);
  cmd_.n_users = 1;
  build();
  EXPECT_EQ(0u, rc);
  EXPECT_EQ(0u, tid_->queued);
  EXPECT_EQ(3u, Air().size());
  // Nothing left to send: the user yields no PPDU.
  build();
  EXPECT_EQ(1u, rc);
}

// The PN window realigned to its first held slot: the first PN moves on by
// that many steps and the bitmap shifts down across its words.
TEST(TxPpduPn, AlignMovesTheWindowToItsFirstHeldSlot) {
  wal_peer_tid t{};
  t.pn_bitmap[0] = 1;
  struct Row {
    uint64_t b[4], want[4], fpn_lo, want_lo, want_hi;
  } rows[] = {
      {{0x1, 0, 0, 0}, {0x1, 0, 0, 0}, 10, 10, 0},
      {{0x18, 0, 0, 0}, {0x3, 0, 0, 0}, 10, 13, 0},
      {{0, 0x5, 0, 0}, {0x5, 0, 0, 0}, 10, 74, 0},
      {{1ull << 63, 0x1, 0, 0}, {0x3, 0, 0, 0}, ~0ull - 10, 52, 1},
  };
  for (const Row& r : rows) {
    uint64_t b[4] = {r.b[0], r.b[1], r.b[2], r.b[3]};
    uint64_t lo = r.fpn_lo, hi = 0;
    tx_send_align_pn_bmap(nullptr, &t, &lo, &hi, b);
    EXPECT_EQ(r.want_lo, lo);
    EXPECT_EQ(r.want_hi, hi);
    for (uint32_t w = 0; w < 4; ++w) EXPECT_EQ(r.want[w], b[w]) << w;
  }
}

}  // namespace

namespace {
// Helpers of the self-generated path: the alternate transmit parameters go
// into the MAC's chain choices of the two legacy preamble classes unless
// either is 255; the quiet mode is kept and programmed; a TID's
// coexistence mark (TID word bit 10) is copied into its flag bit 3 or
// cleared with it, and a TID the peer lacks answers null.
TEST_F(TxPpdu, SelfGeneratedHelpersForCoexistenceAndQuiet) {
  whal_tx_state* ts = whal_tx_state_of(pdev_->mac_ctx);
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] {
    const uint16_t keep2 = ts->tpc_chain_cfg[2];
    tx_send_set_alt_params(pdev_, 1, 2);
    EXPECT_EQ(1u, ts->tpc_chain_cfg[0]);
    EXPECT_EQ(2u, ts->tpc_chain_cfg[1]);
    EXPECT_EQ(keep2, ts->tpc_chain_cfg[2]);
    tx_send_set_alt_params(pdev_, 3, 255);
    EXPECT_EQ(1u, ts->tpc_chain_cfg[0]) << "255 leaves both as they were";
    EXPECT_EQ(2u, ts->tpc_chain_cfg[1]);
    wal_pdev_set_quiet_mode(pdev_, 1);
    EXPECT_EQ(1u, pdev_->quiet_value);
    EXPECT_EQ(1u, g_whal_reset_shadow[pdev_->mac_ctx->mac_id & 1].quiet_mode);
    wal_pdev_set_quiet_mode(pdev_, 0);
    EXPECT_EQ(0u, g_whal_reset_shadow[pdev_->mac_ctx->mac_id & 1].quiet_mode);
  }));
  const uint32_t mark = 1u << 3;
  wal_peer_tid_word_update(tid_, 0, 1u << 10);
  tid_->sched_flags &= ~mark;
  EXPECT_EQ(tid_, wal_tid_sync_coex_mark(sta_, 0));
  EXPECT_EQ(mark, tid_->sched_flags & mark);
  wal_peer_tid_word_update(tid_, 1u << 10, 0);
  EXPECT_EQ(tid_, wal_tid_sync_coex_mark(sta_, 0));
  EXPECT_EQ(0u, tid_->sched_flags & mark) << "a TID word without the mark clears the flag";
  wal_peer_tid_word_update(tid_, 0, 1u << 10);
  tid_->sched_flags |= mark;
  EXPECT_EQ(tid_, wal_tid_clear_coex_mark(sta_, 0));
  EXPECT_EQ(0u, tid_->sched_flags & mark);
  EXPECT_EQ(0u, wal_peer_tid_word(tid_) & (1u << 10));
  EXPECT_EQ(nullptr, wal_tid_sync_coex_mark(sta_, 6)) << "no TID 6";
  EXPECT_EQ(nullptr, wal_tid_clear_coex_mark(nullptr, 0));
}
}  // namespace

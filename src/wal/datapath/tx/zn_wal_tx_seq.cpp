// Transmit sequences and their sub-sequence start.
//
// A scheduler pick becomes one sequence: the user entry is filled from the
// TID's head frame and its peer, the current sub-sequence is started (rate
// query, beamforming, PPDU length against the queue's TXOP, the xmit
// policy and PPDU-sequence kind, the hardware-assist evaluation), the
// policy is counted on the queue class, the command list is built and the
// sequence either posts its first commands, waits behind the queue's
// posted sequences, or is dropped. Assisted policies (2, 4, 6) use the
// MAC's sequence assist, which one queue class holds at a time.
//
// The assist mode is written by the host (pdev parameter 18) on another
// thread; the transmit thread brings the assist disable time in line with
// the mode it reads before it evaluates the assist, so that no mode the
// host chooses meets a disable time that contradicts it.
#include "wal/core/obj/wal_core_ops.h"
#include "wal/core/obj/wal_txbf.h"
#include "wal/datapath/tx/zn_wal_tx_seq.h"

#include <string.h>

#include <initializer_list>

#include "os/cmnos_assert.h"
#include "os/cmnos_allocram.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_connection_pause.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/datapath/tx/zn_wal_tx_de.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"
#include "whal/whal_hwsch.h"
#include "whal/whal_main.h"
#include "os/whal_reg.h"
#include "whal/whal_wmac_recipes.h"
#include "whal/whal_xmit.h"

CMNOS_ASSERT_FILE("zn_wal_tx_seq");

namespace {
// TID scheduler flags read here.
constexpr uint32_t kTidPaused = WAL_TID_SCHED_HELD;     // bit 1
constexpr uint32_t kTidAggr = 1u << 2;
constexpr uint32_t kTidFlushWait = 1u << 4;
constexpr uint32_t kTidVdevRule = 1u << 6;
constexpr uint32_t kTidBarDue = TX_SEND_TID_F_BAR_DUE;  // bit 13
constexpr uint32_t kTidBusyMask = 7u << 13;             // bits 13-15
constexpr uint32_t kTidSpecialInFlight = 1u << 20;
// Descriptor word 4 of the head frame.
constexpr uint32_t kW4Local = WAL_TX_DESC_W4_LOCAL;     // bit 20
constexpr uint32_t kW4NoAggr = 1u << 21;
constexpr uint32_t kW4Bit22 = 1u << 22;
constexpr uint32_t kW4NoPn = 1u << 23;
constexpr uint32_t kW4Bit24 = 1u << 24;
// User parameters.
constexpr uint32_t kSeqFlagQos = 1u << 7;
constexpr uint32_t kSeqFlagPm = 1u << 12;
constexpr uint32_t kSeqFlagMoreData = 1u << 13;
constexpr uint32_t kSeqFlagPnTrack = 1u << 14;
constexpr uint32_t kHalfEosp = 1u << 4;
constexpr uint32_t kHalfNoAck = 1u << 5;
constexpr uint32_t kSeedAggr = 1u << 25;
constexpr uint32_t kSeedNoAck = 1u << 1;
constexpr uint32_t kFrameFlag0 = 1u << 0;
constexpr uint32_t kFrameFlagAggr = 1u << 1;
constexpr uint32_t kFrameFlagMarked = 1u << 7;
constexpr uint32_t kFrameFlagNoAggr = 1u << 8;
constexpr uint16_t kTid16Half = 0xffff;
constexpr uint32_t kLocalWordNone = 0xffffffffu;
// Peer words.
constexpr uint32_t kPeerPmBit = WAL_PEER_FLAG_PM;
constexpr uint32_t kPeerSecondMark = 1u << 23;          // of peer_flags
// The local sender's descriptor flags (wal_local_frag_desc::flag_word).
constexpr uint32_t kLocalValid = WAL_LOCAL_DESC_F_BUF_VALID, kLocalPmSet = 1u << 5, kLocalPmClear = 1u << 6;
constexpr uint32_t kPeerNoBurst = 1u << 5;              // of seq_flag_byte
constexpr uint32_t kAidShift = 7, kAidMask = 0xfff, kStaShift = 19, kStaMask = 7;
constexpr int32_t kAmpduExpBase = 13, kAmpduExpMaxShift = 20;
constexpr uint8_t kVdevFlagMark = 1u << 2;
// Send-N reason byte.
constexpr uint32_t kReasonMoreData = 1u << 0;
constexpr uint32_t kReasonFullMoreData = 1u << 1;
constexpr uint32_t kReasonFullEosp = 1u << 2;
constexpr uint32_t kReasonNoAggr = 1u << 5;
constexpr uint32_t kMaxHolders = 2;
// Sequence building.
constexpr uint32_t kMpduCeiling = TX_SEND_MAX_MPDUS_PER_PPDU;
constexpr uint32_t kPdevMpduWindow = TX_SEND_MAX_MPDUS_PER_PPDU;
constexpr uint32_t kKindPostOneMask = 0x3ac;            // kinds 2, 3, 5, 7, 8, 9
constexpr uint16_t kCmdsPostedMax = 0xffff;
constexpr uint32_t kFirstUser = 1u << 8, kLastUser = 3u << 9, kUsersShift = 4, kSelShift = 12;
constexpr uint32_t kStartMode = 5;
constexpr uint32_t kAssistBurstMin = 2400;
constexpr uint32_t kPpduLenMarginUs = 100;
constexpr uint32_t kRetryNibble = 0x10, kRetryByte = 15, kRixNibble = 0xf;
constexpr uint32_t kRetryLimitMask = 0x7f;
constexpr uint32_t kClassBe = 1, kClassVi = 2, kClassVo = 3, kClassAcMax = 3, kClassQ0 = 6;
constexpr uint32_t kTxModeQ0 = 1;
constexpr uint32_t kBadPolicy = 255;
constexpr uint32_t kCodeEnded = 1;
constexpr uint32_t kBwMax = 3;
constexpr uint32_t kCvStreamBit = 8, kCvStreamsMax = 3;
constexpr uint32_t kPolicyMax = TX_SEQ_POLICIES;
constexpr uint32_t kAssistedPolicies = (1u << 2) | (1u << 4) | (1u << 6);
constexpr uint64_t kActivityWindowUs = TX_ASSIST_REENABLE_US;
// History events of a sequence.
enum : uint32_t {
  kHistAlloc = 1, kHistPostCmds = 4, kHistPostOne = 5, kHistPostData = 6, kHistPostNone = 7, kHistPostDone = 8,
  kHistPosted = 9, kHistQueued = 10, kHistRetired = 11, kHistNext = 24, kHistNextPosted = 25, kHistRepostNo = 20,
  kHistRepostUser = 21, kHistRepostPolicy = 22, kHistRepostYes = 23, kHistNextDropped = 32, kHistFirstPost = 33,
  kHistRepostPn = 35,
};

wal_tx_pdev* ctx_of(wal_pdev* pdev) { return static_cast<wal_tx_pdev*>(pdev->tx_send); }
uint32_t tid_ac(uint32_t tidnum) { return wal_tid_to_ac(tidnum); }
uint32_t tid_class(const wal_peer_tid* t) { return (wal_peer_tid_word(t) >> 5) & 0xf; }
uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }
bool assisted(uint32_t p) { return p <= kPolicyMax && ((kAssistedPolicies >> p) & 1); }

tx_send_sub_seq* cur_sub(tx_send_seq* seq) { return &seq->sub[seq->cur_sub]; }
wal_peer_tid* user_tid(const tx_send_seq* seq) { return seq->user[0].tid; }
wal_txq* class_queue(wal_tx_pdev* ctx, uint32_t cls) {
  const uint8_t hw = cls < TX_SEND_LOGICAL_QUEUES ? ctx->logical_to_hw[cls] : (uint8_t)TX_SEND_NO_QUEUE;
  return hw < TX_SEND_HW_QUEUES ? &ctx->hwq[hw] : nullptr;
}

// Whether a queue class other than `cls` holds a sequence of a policy in
// `policies` (bit per policy).
bool other_class_holds(const wal_tx_pdev* ctx, uint32_t cls, uint32_t policies) {
  for (uint32_t p = 1; p <= kPolicyMax; ++p) {
    if (!((policies >> p) & 1)) continue;
    for (uint32_t c = 0; c < TX_SEND_LOGICAL_QUEUES; ++c)
      if (c != cls && tx_send_seq_policy_count(ctx, p, c)) return true;
  }
  return false;
}
constexpr uint32_t kAllPolicies = 0x7e;
uint32_t policies_but(uint32_t p) { return kAllPolicies & ~(1u << p); }

uint64_t mac_now(wal_tx_pdev* ctx) { return whal_wmac_get_cur_time64(ctx->mac, WHAL_WMAC_SEL_GLOBAL); }

uint32_t hold_word(const wal_tx_pdev* ctx) { return __atomic_load_n(&ctx->hold_word, __ATOMIC_ACQUIRE); }
void hold_mode_write(wal_tx_pdev* ctx, uint32_t mode) {
  uint32_t old = __atomic_load_n(&ctx->hold_word, __ATOMIC_RELAXED);
  while (!__atomic_compare_exchange_n(&ctx->hold_word, &old,
                                      (old & ~TX_ASSIST_MODE_MASK) | (mode << TX_ASSIST_MODE_SHIFT), true,
                                      __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) {
  }
}

// Posted list of a hardware queue: sequences linked through `next`.
void posted_append(wal_txq* q, tx_send_seq* seq) {
  seq->next = nullptr;
  *q->seq_tail = seq;
  q->seq_tail = &seq->next;
}
void posted_unlink_head(wal_txq* q) {
  auto* head = static_cast<tx_send_seq*>(q->seq_head);
  q->seq_head = head->next;
  if (!q->seq_head) {
    q->seq_tail = &q->seq_head;
    q->cur_seq = nullptr;
  }
  head->next = nullptr;
}
bool posted_contains(const wal_txq* q, const tx_send_seq* seq) {
  for (auto* s = static_cast<const tx_send_seq*>(q->seq_head); s; s = static_cast<const tx_send_seq*>(s->next))
    if (s == seq) return true;
  return false;
}
tx_send_seq* posted_last(const wal_txq* q) {
  auto* s = static_cast<tx_send_seq*>(q->seq_head);
  while (s && s->next) s = static_cast<tx_send_seq*>(s->next);
  return s;
}

// Whether the TID has PNs in flight beyond the one the peer expects next
// (its PN window above 1). A TID that holds no PN slot has no window: its
// first and last PN then say nothing about the peer's.
bool pn_window_open(const wal_peer_tid* t) {
  if (!(t->pn_bitmap[0] | t->pn_bitmap[1] | t->pn_bitmap[2] | t->pn_bitmap[3])) return false;
  return tx_send_compute_ppn_lpn_delta(t) > 1;
}

// The PPDU a command just posted (the last of the posted list) learns its
// command and whether it is the CTS fallback of a data command.
void mark_posted(tx_send_seq* seq, uint32_t index, uint32_t cts) {
  wal_tx_ppdu* p = seq->posted_head;
  if (!p) return;
  while (p->next) p = p->next;
  p->cmd_idx = (uint8_t)index;
  p->cts_fallback = (uint8_t)cts;
}

// The MPDU lengths of the TID's first two queued MPDUs (under the TID lock).
void head_lengths(wal_peer_tid* tid, uint32_t* l1, uint32_t* l2) {
  *l1 = *l2 = 0;
  wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
  if (!pool) return;
  cmnos_rmutex_lock(&tid->lock);
  if (tid->q_head) {
    const wal_tx_desc* d = wal_tx_desc_at(pool, tid->q_head);
    *l1 = wal_tx_desc_mpdu_len(d);
    if (d->word[12]) *l2 = wal_tx_desc_mpdu_len(wal_tx_desc_at(pool, d->word[12]));
  }
  cmnos_rmutex_unlock(&tid->lock);
}

void count_kind(wal_tx_pdev* ctx, tx_send_seq* seq) {
  if (seq->kind <= TX_SEQ_KINDS) ++ctx->kind_done[seq->kind];
  seq->kind = 0;
}

// The space-time streams of a single user whose rate record asks for a
// stream allocation: every used entry needs 1 to 4 streams.
void tx_send_seq_allocate_nsts(tx_send_seq* seq) {
  A_ASSERT(seq->cmd->n_users <= TX_SEQ_USERS);
  const tx_send_rate_rec& r = cur_sub(seq)->rate[0];
  constexpr uint32_t kNssMax = 4;
  for (uint32_t s = 0; s < r.n_series && s < TX_RATE_SERIES; ++s)
    for (uint32_t b = 0; b < TX_RATE_BWS; ++b)
      if ((r.bw_mask[s] >> b) & 1) A_ASSERT(r.nss[s][b] >= 1 && r.nss[s][b] <= kNssMax);
}
}  // namespace

uint32_t tx_send_seq_assist_mode(const wal_tx_pdev* ctx) {
  return (hold_word(ctx) & TX_ASSIST_MODE_MASK) >> TX_ASSIST_MODE_SHIFT;
}

void tx_send_seq_pdev_init(wal_tx_pdev* ctx) {
  A_ASSERT(ctx && ctx->pool_532);
  // Assist starts off: its disable time is set (never 0 while off).
  const uint64_t now = mac_now(ctx);
  ctx->assist_disable_time = now ? now : 1;
  ctx->assist_prev_disable_time = 0;
  hold_mode_write(ctx, TX_ASSIST_MODE_OFF);
}

// ---- allocation and free -------------------------------------------------------------------

tx_send_seq* tx_send_seq_alloc(wal_tx_pdev* ctx, wal_peer_tid* tid, tx_sched_cmd* cmd) {
  auto* seq = static_cast<tx_send_seq*>(_pool_alloc(ctx->pool_532));
  if (!seq) A_ASSERT_FAIL();
  memset(seq, 0, sizeof *seq);
  seq->sub[0].seq = seq;
  seq->sub[1].seq = seq;
  seq->assist_tail = &seq->assist_head;
  seq->requeue_tail = &seq->requeue_head;
  seq->prealloc_tail = &seq->prealloc_head;
  seq->cmd = cmd;
  seq->mpdu_limit = tid->win_size;
  // With its first sub-sequence, so that the record keeps the scheduler
  // command as the scheduler filled it (the PPDU construction counts its
  // send-N credit down, the policy sets its PPDU limit).
  tx_send_seq_hist_record(class_queue(ctx, tid_class(tid)), seq, &seq->sub[0], kHistAlloc, seq->mpdu_limit, 0);
  return seq;
}

void tx_send_seq_free(wal_tx_pdev* ctx, tx_send_seq* seq) {
  for (tx_send_seq_user& u : seq->user) {
    if (!u.tid) continue;
    A_ASSERT(u.tid->seq_users);
    --u.tid->seq_users;
  }
  A_ASSERT(!seq->assist_head);
  _pool_free(ctx->pool_532, seq);
}

int32_t tx_send_seq_get_peer_userid(const tx_send_seq* seq, const wal_peer* peer, uint32_t flags) {
  A_ASSERT(seq);
  return (flags & 1) && seq->user[0].tid && seq->user[0].tid->peer == peer ? 0 : -1;
}

// ---- per-user set-up -----------------------------------------------------------------------

namespace {
// The header of a local frame at the head of a user's TID (not marked by
// descriptor word 4 bit 24): with a valid buffer its PM bit follows the
// peer's while that is set (with H bit 4 from the peer's second mark), and
// on a send-N pick, when full, reason bit 1 gives its More Data bit and bit
// 2 its EOSP bit (QoS control bit 4, and H bit 4), otherwise bit 0 More
// Data; the user's flag word S becomes the frame's frame control. A stored
// header word takes the PM bit the same way and becomes S. Otherwise S
// stays `s`.
uint32_t local_frame_header(wal_vdev* vdev, wal_peer* peer, wal_local_frag_desc* l, bool send_n, bool full,
                            uint32_t reason, uint32_t* h, uint32_t s) {
  constexpr uint8_t kFc1MoreData = 0x20;
  constexpr uint8_t kQosDataMask = 0x8c, kQosData = 0x88, kQosEosp = 0x10;
  constexpr uint32_t kQosCtrlOffset = 24, kFcBytes = 2;
  const bool pm = (peer->flag_word & kPeerPmBit) != 0;
  if (l->flag_word & kLocalValid) {
    auto* f = const_cast<uint8_t*>(l->frame);
    const uint32_t len = l->len_word >> 16;
    if (!f || len < kFcBytes) cmnos_assert(cmnos_assert_file_, "tx_send_setup_ppdu_params", __LINE__);
    if (pm) {
      wal_core_peer_sync_frame_pm_bit(vdev, peer, l);
      if (peer->peer_flags & kPeerSecondMark) *h |= kHalfEosp;
    }
    if (send_n) {
      const bool more = full ? (reason & kReasonFullMoreData) != 0 : (reason & kReasonMoreData) != 0;
      f[1] = more ? (uint8_t)(f[1] | kFc1MoreData) : (uint8_t)(f[1] & ~kFc1MoreData);
      if (full) {
        const bool eosp = (reason & kReasonFullEosp) != 0;
        if ((f[0] & kQosDataMask) == kQosData && len > kQosCtrlOffset)
          f[kQosCtrlOffset] = eosp ? (uint8_t)(f[kQosCtrlOffset] | kQosEosp) : (uint8_t)(f[kQosCtrlOffset] & ~kQosEosp);
        *h = eosp ? (*h | kHalfEosp) : (*h & ~kHalfEosp);
      }
    }
    return (uint32_t)f[0] | (uint32_t)f[1] << 8;
  }
  if (l->flag_word & WAL_LOCAL_DESC_F_HDR_STORED) {
    if (pm) wal_core_peer_sync_frame_pm_bit(vdev, peer, l);
    return l->frame_control;
  }
  return s;
}
}  // namespace

uint32_t tx_send_setup_ppdu_params(wal_pdev* pdev, tx_send_seq* seq, wal_peer_tid* tid, uint32_t pos) {
  A_ASSERT(pos < TX_SEQ_USERS && tid && tid->peer);
  wal_tx_pdev* ctx = ctx_of(pdev);
  tx_sched_cmd* cmd = seq->cmd;
  tx_send_seq_user& u = seq->user[pos];
  wal_peer* peer = tid->peer;
  wal_vdev* vdev = peer->vdev;
  // The user's key, association id, station index and position.
  u.key = peer->key;
  u.aid = (uint16_t)((peer->assoc_word >> kAidShift) & kAidMask);
  u.sta_idx = (uint8_t)((peer->assoc_word >> kStaShift) & kStaMask);
  u.pos = (uint8_t)pos;
  if (vdev && vdev->type == 0) seq->vdev_type0 = 1;
  // The head frame, read under the TID lock (the enqueue appends on "WLAN BE").
  wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
  cmnos_rmutex_lock(&tid->lock);
  const uint32_t head = tid->q_head;
  const wal_tx_desc* head_desc = head && pool ? wal_tx_desc_at(pool, head) : nullptr;
  const uint32_t w = head_desc ? head_desc->word[4] : 0;
  const uint32_t local_index = head_desc && (w & kW4Local) ? wal_tx_desc_msdu_id(head_desc) : 0;
  // A local data frame in Ethernet II form has no 802.11 header of its
  // own: the MAC builds it, so its first bytes (the destination address)
  // are neither its frame control nor the place of the PM bit.
  const bool local_eth2 = local_index && (head_desc->word[0] & WAL_TX_DESC_W0_ENCAP_MASK) == WAL_TX_ENCAP_ETH2;
  cmnos_rmutex_unlock(&tid->lock);
  if (!head || !pool) return 1;
  // A local frame at the head may announce a PM change (its sender's flag
  // bit 5: PM set, bit 6: PM cleared, with its sequence number in bits
  // 16-31): the peer's PM bit follows before the users' flags are taken.
  wal_local_frag_desc* local = nullptr;
  if (local_index >= 1 && local_index <= pool->local_count) {
    local = wal_local_frag_desc_at(pool, local_index);
    const uint32_t lf = local->flag_word;
    if (lf & kLocalValid) {
      if (!(w & kW4Bit24) && (lf & (kLocalPmSet | kLocalPmClear)))
        tx_send_update_peer_pm_state(peer, (lf & kLocalPmSet) ? 1u : 0u, (uint16_t)(lf >> 16));
      else if ((w & kW4Bit24) && (peer->peer_flags & kPeerSecondMark) && (lf & kLocalPmClear))
        tx_send_update_peer_pm_state(peer, 0, (uint16_t)(lf >> 16));
    }
  }
  // The TID's send-N state and whether it aggregates.
  const uint32_t tidnum = wal_peer_tid_num(tid);
  const bool send_n = (tid->sched_flags & kTidPaused) != 0;
  const uint32_t reason = cmd->send_n_reason & 0xff;
  bool aggr = (tid->sched_flags & kTidAggr) && vdev && !vdev->tx_no_aggr && !(w & kW4NoAggr);
  uint32_t n, bytes;
  if (aggr) {
    n = min_u32(tid->free_slots, cmd->send_n_count);
    // The peer's A-MPDU length exponent is a signed 7-bit field.
    const int32_t e = (int8_t)(uint8_t)(peer->ampdu_exp << 1) >> 1;
    int32_t sh = kAmpduExpBase + e;
    if (sh < 0) sh = 0;
    if (sh > kAmpduExpMaxShift) sh = kAmpduExpMaxShift;
    bytes = min_u32((1u << sh) - 1, cmd->byte_limit);
  } else {
    n = 1;
    bytes = cmd->byte_limit;
  }
  if (send_n && (reason & kReasonNoAggr) && n == 1) aggr = false;
  if (n == 0) {
    A_ASSERT(tid->cnt8 > 0);  // the credit is held by a sequence in flight
    return 1;
  }
  n = min_u32(min_u32(n, kMpduCeiling), tid->win_size);
  if (n == 0) return 1;
  // The user's sequence flags by access category.
  const uint32_t ac = tid_ac(tidnum);
  const bool b = ctx->ac_byte_b[ac] != 0;
  uint32_t s = peer->tx_flag_words[0];
  if (tidnum != WAL_TID_NON_QOS) s |= kSeqFlagQos;
  if (w & kW4NoPn) s &= ~kSeqFlagPnTrack;
  uint32_t h = tidnum == WAL_TID_NON_QOS ? kTid16Half
                                          : (uint32_t)(peer->tx_flag_words[1] | (tidnum & 0xf) | (b ? kHalfNoAck : 0));
  if (w & kW4Bit24) cmd->flags |= TX_SCHED_CMD_F_W24;
  uint32_t seed = (aggr ? kSeedAggr : 0) | (b ? kSeedNoAck : 0);
  uint32_t frame_flags = 0;
  bool marked = false;
  if (tid->sched_flags & kTidVdevRule) {
    if (w & kW4Bit22) {
      seed |= kSeedNoAck;
      frame_flags |= kFrameFlag0;
    } else if (vdev && (vdev->seq_flag_byte & kVdevFlagMark)) {
      marked = true;
    } else {
      seed |= kSeedNoAck;
    }
  }
  if (peer->flag_word & kPeerPmBit) {
    s |= kSeqFlagPm;
    if (peer->peer_flags & kPeerSecondMark) h |= kHalfEosp;
  }
  if (send_n) {
    const bool full = n == cmd->send_n_count;
    if (full) {
      s = (reason & kReasonFullMoreData) ? (s | kSeqFlagMoreData) : (s & ~kSeqFlagMoreData);
      h = (reason & kReasonFullEosp) ? (h | kHalfEosp) : (h & ~kHalfEosp);
    } else {
      s = (reason & kReasonMoreData) ? (s | kSeqFlagMoreData) : (s & ~kSeqFlagMoreData);
    }
  }
  // A local frame the firmware built carries its header in its own buffer
  // (or a stored header word): the PM, More Data and EOSP bits go into that
  // header, whose frame control then stands for the user's flags.
  if (local && !local_eth2 && !(w & kW4Bit24)) s = local_frame_header(vdev, peer, local, send_n, n == cmd->send_n_count, reason, &h, s);
  if (seed & kSeedAggr) frame_flags |= kFrameFlagAggr;
  if (w & kW4NoAggr) frame_flags |= kFrameFlagNoAggr;
  if (!b && ((seed & kSeedNoAck) || marked)) frame_flags |= kFrameFlagMarked;
  memset(u.params, 0, sizeof u.params);
  u.params[TX_SEQ_UP_FLAGS] = (s & 0xffff) | (h & 0xffff) << 16;
  u.params[TX_SEQ_UP_SEED] = seed;
  const uint16_t ac_max = vdev ? vdev->ac_max_mpdus[ac] : 0;
  u.params[TX_SEQ_UP_MAX_MPDUS] = ac_max ? ac_max : kMpduCeiling;
  u.params[TX_SEQ_UP_BYTES] = bytes;
  u.mpdu_limit = (uint8_t)n;
  u.frame_flags = frame_flags;
  u.max_mpdus = &u.params[TX_SEQ_UP_MAX_MPDUS];
  u.s_copy = (uint16_t)s;
  u.bytes_copy = (uint16_t)bytes;
  u.h_copy = (uint16_t)h;
  u.zero = 0;
  u.local_word = kLocalWordNone;
  // Hold the TID for the sequence.
  u.tid = tid;
  ++tid->seq_users;
  A_ASSERT(tid->seq_users <= kMaxHolders);
  return 0;
}

// ---- xmit policy ---------------------------------------------------------------------------

void tx_send_seq_set_xmit_policy(wal_pdev* pdev, wal_txq* q, tx_send_seq* seq) {
  wal_tx_pdev* ctx = ctx_of(pdev);
  tx_send_sub_seq* sub = cur_sub(seq);
  const uint32_t p = sub->policy;
  // Copy the sub-sequence's kind and flags into the sequence.
  seq->sub_flags = sub->flags;
  seq->assist_allowed = sub->assist_allowed;
  seq->kind = sub->kind;
  seq->flags = (uint8_t)((seq->flags & ~1u) | (sub->flag_byte & 1u));
  seq->policy = p;
  // Take the transmit policy for the queue's class.
  A_ASSERT(p >= 1 && p <= kPolicyMax);
  const uint32_t cls = q->cls;
  A_ASSERT(tx_send_seq_policy_count(ctx, p, cls) <= 1);
  ctx->xmit_policy[p] += 1u << (2 * cls);
  if (assisted(p)) ++ctx->assisted_seqs;
  // Limit the sequence to twice the block-ack window.
  const uint32_t twice = 2u * user_tid(seq)->win_size;
  seq->mpdu_limit_copy = seq->mpdu_limit;
  seq->mpdu_limit = min_u32(twice, kMpduCeiling);
  if (p > 2) seq->cmd->flags |= TX_SCHED_CMD_F_ASSIST | TX_SCHED_CMD_F_STOP;
  if (p == 4 || p == 6) {
    const uint32_t lim = ctx->assist_mpdu_limit ? ctx->assist_mpdu_limit : kMpduCeiling;
    seq->mpdu_limit = min_u32(lim, twice);
  }
  if (p == 1 && seq->kind != 2) seq->cmd->ppdu_limit = 1;
  if (p == 2) seq->cmd->ppdu_limit = 4;
}

void tx_send_seq_clr_xmit_policy(wal_pdev* pdev, uint32_t cls, tx_send_seq* seq) {
  wal_tx_pdev* ctx = ctx_of(pdev);
  const uint32_t p = seq->policy;
  A_ASSERT(p <= kPolicyMax);
  ++ctx->policy_cleared[p];
  if (p && cls < TX_SEND_LOGICAL_QUEUES && tx_send_seq_policy_count(ctx, p, cls))
    ctx->xmit_policy[p] -= 1u << (2 * cls);
  seq->policy = 0;
}

// ---- the command list ----------------------------------------------------------------------

void tx_send_seq_construct_sequence(tx_send_seq* seq) {
  A_ASSERT(seq->cur_sub == 0);
  tx_send_sub_seq* sub = &seq->sub[0];
  wal_peer_tid* tid = user_tid(seq);
  A_ASSERT(tid && tid->peer && tid->peer->pdev);
  wal_tx_pdev* ctx = ctx_of(tid->peer->pdev);
  wal_txq* q = class_queue(ctx, tid_class(tid));
  A_ASSERT(q);
  const uint32_t users = seq->cmd->n_users ? seq->cmd->n_users : 1;
  // The users that sound.
  uint32_t m = 0;
  for (uint32_t u = 0; u < users && u < TX_SEQ_USERS; ++u)
    if (sub->rate[u].flags & TX_RATE_F_SOUNDING) m |= 1u << u;
  uint32_t n = 0;
  if (m) {
    const uint32_t rest = m & (m - 1);
    seq->cmds[0] = tx_seq_cmd_make(TX_SEQ_CMD_NDPA, m, 0);
    seq->cmds[1] = tx_seq_cmd_make(TX_SEQ_CMD_NDP, rest, 0);
    n = 2;
    for (uint32_t u = 0; u < 3; ++u)
      if ((rest >> u) & 1) seq->cmds[n++] = tx_seq_cmd_make(TX_SEQ_CMD_BRPOLL, 1u << u, 0);
  }
  // The PPDUs per pass for the policy.
  const uint32_t per_seq = q->fixed_a;
  uint32_t pp = (seq->policy <= 1) ? (seq->kind == 2 ? per_seq : 1) : per_seq;
  // A block-ack request due goes first, one PPDU per pass.
  if (tid->sched_flags & kTidBarDue) {
    A_ASSERT(sub->flags & TX_SUBSEQ_F_BAR_DUE);
    seq->cmds[n] = tx_seq_cmd_make(TX_SEQ_CMD_BAR, 1, 0);
    pp = 1;
    sub->mode = 0;
    seq->cmd->ppdu_limit = 0;
  } else {
    if (sub->rate[0].flags & TX_RATE_F_NSTS_MASK) {
      seq->cmd->flags |= TX_SCHED_CMD_F_NSTS;
      tx_send_seq_allocate_nsts(seq);
    }
    if (seq->kind == 6) A_ASSERT(users == 1);
    seq->cmds[n] = tx_seq_cmd_make(seq->kind == 6 ? TX_SEQ_CMD_DATA_CTS : TX_SEQ_CMD_DATA, TX_SEQ_CMD_DATA_USERS, 0);
  }
  // Repost and end commands after the data.
  uint32_t last = n + 3;
  seq->cmds[n + 1] = tx_seq_cmd_make(TX_SEQ_CMD_REPOST, 0, last);
  seq->cmds[n + 2] = tx_seq_cmd_make(TX_SEQ_CMD_END, 0, 0);
  seq->end_idx = (uint8_t)(n + 2);
  // Assisted policies of several PPDUs per pass.
  if (pp > 1 && seq->policy > 2) {
    const uint32_t k = seq->kind;
    if (k == 5 || (k >= 7 && k <= 9)) {
      A_ASSERT(users == 1);
    } else if (k != 6) {
      seq->cmds[n + 3] = tx_seq_cmd_make(TX_SEQ_CMD_CTS, 0, 0);
      last = n + 4;
      seq->cmds[n + 1] = tx_seq_cmd_make(TX_SEQ_CMD_REPOST, 0, last);
    }
  }
  // Jump back to the first command.
  A_ASSERT(last < TX_SEQ_CMDS);
  seq->cmds[last] = tx_seq_cmd_make(TX_SEQ_CMD_JUMP, 0, n);
  seq->n_cmds = (uint8_t)(last + 1);
  seq->ppdus_per_pass = (uint8_t)pp;
}

// ---- posting -------------------------------------------------------------------------------

uint32_t tx_send_seq_chk_repost_stop(wal_pdev* pdev, wal_txq* q, uint32_t, tx_send_seq* seq) {
  wal_tx_pdev* ctx = ctx_of(pdev);
  const uint32_t p = seq->policy;
  wal_peer_tid* tid = user_tid(seq);
  // The command's PPDU limit reached.
  if (p <= 2 && seq->cmd->ppdu_limit <= seq->data_ppdus) return 1;
  // An assisted policy waits for the other classes and an open PN window.
  if (assisted(p)) {
    A_ASSERT(!other_class_holds(ctx, q->cls, kAssistedPolicies));
    if (other_class_holds(ctx, q->cls, policies_but(p))) return 1;
    if (tid && pn_window_open(tid)) return 1;
  }
  // Every command slot posted.
  if (seq->cmds_posted == kCmdsPostedMax) return 1;
  // The send-N count used up.
  if (tid && tid->send_n_count == 0) return 1;
  return 0;
}

uint32_t tx_send_seq_post_one_cmd(wal_pdev* pdev, wal_txq* q, tx_send_sub_seq* sub, uint32_t index, wal_tx_ppdu*) {
  tx_send_seq* seq = sub->seq;
  A_ASSERT(index < seq->n_cmds);
  const uint32_t type = tx_seq_cmd_type(seq->cmds[index]);
  tx_send_seq_hist_record(q, seq, sub, kHistPostOne, index, type);
  seq->next_cmd = (uint8_t)index;  // the self-generated frame builder reads the command there
  if (type <= TX_SEQ_CMD_CFEND) {
    const uint32_t r = tx_send_post_selfgen_ppdu(pdev, q, seq, seq->cmd, seq->cur_sub);
    if (r == 0) mark_posted(seq, index, 0);
    return r;
  }
  A_ASSERT(type >= TX_SEQ_CMD_DATA_CTS && type <= TX_SEQ_CMD_DATA_MU);
  tx_send_seq_user& u = seq->user[0];
  const uint32_t users = seq->cmd->n_users ? seq->cmd->n_users : 1;
  const uint32_t flags = (users << kUsersShift) | kFirstUser | kLastUser | ((sub->rate[0].series_sel & 3u) << kSelShift);
  const uint32_t placed =
      tx_send_post_user_data_ppdu(pdev, q, nullptr, u.tid, sub, &sub->rate[0], u.params, flags, seq->cur_sub);
  if (placed) {
    mark_posted(seq, index, 0);
    ++seq->data_ppdus;
    tx_send_seq_hist_record(q, seq, sub, kHistPostData, placed, seq->data_ppdus);
    return 0;
  }
  if (type == TX_SEQ_CMD_DATA_CTS && !seq->cts_posted) {
    // The one CTS fallback of the sequence; the frame builder sees the
    // data-or-CTS command and builds the CTS.
    ++seq->cts_posted;
    tx_send_post_selfgen_ppdu(pdev, q, seq, seq->cmd, seq->cur_sub);
    mark_posted(seq, index, 1);
    return 0;
  }
  tx_send_seq_hist_record(q, seq, sub, kHistPostNone, index, seq->data_ppdus);
  if (type != TX_SEQ_CMD_DATA_CTS && seq->kind <= TX_SEQ_KINDS && ((kKindPostOneMask >> seq->kind) & 1) &&
      seq->data_ppdus >= 1) {
    seq->cmd->ppdu_limit = 1;
    return 5;
  }
  return 1;
}

uint32_t tx_send_seq_post_cmds(wal_pdev* pdev, tx_send_seq* seq, wal_txq* q, wal_tx_ppdu* first, uint32_t count,
                               uint32_t link) {
  wal_tx_pdev* ctx = ctx_of(pdev);
  tx_send_sub_seq* sub = cur_sub(seq);
  tx_sched_cmd* cmd = seq->cmd;
  tx_send_seq_hist_record(q, seq, sub, kHistPostCmds, count, link);
  // A stopped sequence starts over from its first command.
  if (seq->stop != -1) {
    seq->cmds_posted = 0;
    seq->ppdus_done = 0;
    seq->accounted = 0;
    seq->cts_posted = 0;
    seq->data_ppdus = 0;
    seq->stop = -1;
    cmd->ring_seq_word = q->status_word;
    sub->txop_budget = cmd->txop_budget;
    for (tx_send_seq_user& u : seq->user)
      if (u.tid) u.tid->send_n_count = cmd->send_n_count;
    if (assisted(seq->policy)) {
      A_ASSERT(!other_class_holds(ctx, q->cls, kAllPolicies));
      whalSetTxSeqCtrlFlag(ctx->mac->mac_regs, 1);
    }
  }
  // A pass walks at most every command twice between two posts.
  uint32_t idx = seq->next_cmd;
  uint32_t steps = 0;
  wal_tx_ppdu* ppdu = first;
  for (uint32_t k = 0; k < count;) {
    A_ASSERT(idx < seq->n_cmds && ++steps <= 2u * TX_SEQ_CMDS * (count + 1));
    const tx_seq_cmd c = seq->cmds[idx];
    const uint32_t type = tx_seq_cmd_type(c);
    if (type == TX_SEQ_CMD_REPOST) {
      idx = tx_send_seq_chk_repost_stop(pdev, q, 0, seq) ? idx + 1 : tx_seq_cmd_arg(c);
      continue;
    }
    if (type == TX_SEQ_CMD_JUMP) {
      idx = tx_seq_cmd_arg(c);
      continue;
    }
    if (type == TX_SEQ_CMD_END) break;
    if (type >= TX_SEQ_CMD_DATA_CTS && type <= TX_SEQ_CMD_DATA_MU && seq->failed_posts &&
        (cmd->flags & TX_SCHED_CMD_F_W24))
      break;
    const uint32_t r = tx_send_seq_post_one_cmd(pdev, q, sub, idx, ppdu);
    ppdu = nullptr;
    if (r == 0) {
      if (sub->cmds_posted == 0) tx_send_seq_hist_record(q, seq, sub, kHistFirstPost, idx, 0);
      ++idx;
      ++seq->cmds_posted;
      ++sub->cmds_posted;
      ++k;
    } else if (r == 5) {
      ++seq->failed_posts;
      ++k;
    } else {
      seq->next_cmd = (uint8_t)idx;
      tx_send_seq_hist_record(q, seq, sub, kHistPostDone, idx, 1);
      // A data PPDU that cannot be built (PN credit or byte room used up)
      // on an idle queue before anything was posted: nothing is in the
      // hardware, so the caller drops the sequence and retries later.
      if (!q->seq_head && seq->cmds_posted == 0) return 1;
      if (link && !posted_contains(q, seq)) {
        if (!q->seq_head) q->cur_seq = seq;
        posted_append(q, seq);
      }
      return 1;
    }
  }
  // Remember the next command.
  seq->next_cmd = (uint8_t)idx;
  // Make the sequence current or link it on the posted list.
  if (!q->seq_head) q->cur_seq = seq;
  if (link && !posted_contains(q, seq)) posted_append(q, seq);
  A_ASSERT(q->seq_head && (link ? posted_last(q) == seq : posted_contains(q, seq)));
  // Trigger the command ring for sounding and record the post.
  if (sub->flags & TX_SUBSEQ_F_SOUNDING) whal_hwsch_trig_cmd_ring(ctx->mac, q->hw_num);
  tx_send_seq_hist_record(q, seq, sub, kHistPostDone, idx, 0);
  return 0;
}

void tx_send_seq_end_sub_sequence(tx_send_sub_seq* sub, uint32_t) {
  A_ASSERT(sub->started);
  sub->started = 0;
  sub->cmds_posted = 0;
  sub->cmds_done = 0;
}

void tx_send_seq_retire_unposted(wal_tx_pdev* ctx, wal_txq* q, tx_send_seq* seq) {
  tx_send_sub_seq* sub = cur_sub(seq);
  if (sub->started) tx_send_seq_end_sub_sequence(sub, kCodeEnded);
  tx_send_seq_hist_record(q, seq, sub, kHistRetired, 0, 0);
  tx_send_seq_clr_xmit_policy(ctx->pdev, q->cls, seq);
  count_kind(ctx, seq);
  tx_send_ppdu_prealloc_free(ctx, seq);
  tx_send_seq_free(ctx, seq);
}

uint32_t tx_send_seq_post_sched_cmd(wal_pdev* pdev, wal_txq* q, tx_send_seq* seq, wal_peer_tid* tid) {
  wal_tx_pdev* ctx = ctx_of(pdev);
  if (tx_send_setup_ppdu_params(pdev, seq, tid, 0)) {
    tx_send_seq_retire_unposted(ctx, q, seq);
    return 1;
  }
  tx_send_sub_seq* sub = cur_sub(seq);
  tx_send_seq_start_sub_sequence(pdev, sub, q, 0);
  if (sub->policy == 0) {
    tx_send_seq_retire_unposted(ctx, q, seq);
    return 1;
  }
  tx_send_seq_set_xmit_policy(pdev, q, seq);
  tx_send_seq_construct_sequence(seq);
  tx_send_ppdu_prealloc_init(ctx, seq, seq->ppdus_per_pass);
  // The TID's mark of a special sequence in flight; a dropped pick
  // leaves no mark behind (nothing would clear it: the mark is cleared when
  // the TID's last sequence is done).
  const bool special = (sub->flags & TX_SUBSEQ_F_SPECIAL_MASK) || (tid->sched_flags & kTidSpecialInFlight);
  // Sequences queued already: a special frame's sequence retires unposted.
  if (q->seq_head) {
    if (special && tid->cnt8 > 0) {
      tx_send_seq_retire_unposted(ctx, q, seq);
      return 1;
    }
    if (special) tid->sched_flags |= kTidSpecialInFlight;
    posted_append(q, seq);
    tx_send_seq_hist_record(q, seq, sub, kHistQueued, 0, 0);
    return 0;
  }
  // Post the first pass; a sequence that posts nothing retires.
  if (tx_send_seq_post_cmds(pdev, seq, q, nullptr, seq->ppdus_per_pass, 1) && !posted_contains(q, seq)) {
    tx_send_seq_retire_unposted(ctx, q, seq);
    return 1;
  }
  if (special) tid->sched_flags |= kTidSpecialInFlight;
  tx_send_seq_hist_record(q, seq, sub, kHistPosted, seq->cmds_posted, 0);
  return 0;
}

uint32_t tx_send_seq_check_repost(wal_pdev* pdev, wal_txq* q, tx_send_seq* seq, uint32_t strict) {
  wal_tx_pdev* ctx = ctx_of(pdev);
  tx_send_sub_seq* sub = cur_sub(seq);
  // An aborted sequence is not reposted.
  if (seq->abort_state) {
    tx_send_seq_hist_record(q, seq, sub, kHistRepostNo, seq->abort_state, 0);
    return 0;
  }
  // An assisted policy another class holds blocks the repost.
  if (assisted(seq->policy)) {
    A_ASSERT(!other_class_holds(ctx, q->cls, kAssistedPolicies));
    if (other_class_holds(ctx, q->cls, policies_but(seq->policy))) {
      tx_send_seq_hist_record(q, seq, sub, kHistRepostPolicy, seq->policy, 0);
      return 0;
    }
    if (user_tid(seq) && pn_window_open(user_tid(seq))) {
      tx_send_seq_hist_record(q, seq, sub, kHistRepostPn, 0, 0);
      return 0;
    }
  }
  // A user whose TID waits for a flush or has nothing queued blocks the repost.
  for (const tx_send_seq_user& u : seq->user) {
    wal_peer_tid* t = u.tid;
    if (!t) continue;
    // Read under the TID lock: another thread may be queuing on it.
    cmnos_rmutex_lock(&t->lock);
    const uint32_t flags = t->sched_flags, queued = t->queued;
    const bool no = (flags & kTidFlushWait) || queued == 0 ||
                    ((seq->sub_flags & TX_SUBSEQ_F_SEND_N) && (!t->send_n_count || !t->send_n_reason)) ||
                    (strict && (flags & (kTidPaused | kTidBusyMask)));
    cmnos_rmutex_unlock(&t->lock);
    if (no) {
      tx_send_seq_hist_record(q, seq, sub, kHistRepostUser, flags, queued);
      return 0;
    }
  }
  tx_send_seq_hist_record(q, seq, sub, kHistRepostYes, 0, 0);
  return 1;
}

uint32_t tx_send_seq_post_next_sched_cmd(wal_pdev* pdev, wal_txq* q, tx_sched_cmd** cmd_out) {
  wal_tx_pdev* ctx = ctx_of(pdev);
  *cmd_out = nullptr;
  auto* head = static_cast<tx_send_seq*>(q->seq_head);
  tx_send_seq_hist_record(q, head, nullptr, kHistNext, 0, 0);
  // No sequence queued.
  if (!head) return 0;
  // The current sequence still has commands posted.
  if (head == q->cur_seq && head->cmds_posted) {
    A_ASSERT(head->stop != 0);
    return 0;
  }
  // The head sequence has stopped.
  A_ASSERT(head->stop == 0);
  // Unlink the head and post it again when it may repost.
  posted_unlink_head(q);
  if (tx_send_seq_check_repost(pdev, q, head, 0) &&
      tx_send_seq_post_cmds(pdev, head, q, nullptr, head->ppdus_per_pass, 1) == 0) {
    tx_send_seq_hist_record(q, head, nullptr, kHistNextPosted, head->cmds_posted, 0);
    ++ctx->seqs_reposted_next;
    return 1;
  }
  if (posted_contains(q, head)) return 0;  // it posted some commands and stays
  // Otherwise drop it and end its sub-sequence.
  ++ctx->seqs_dropped;
  tx_send_seq_hist_record(q, head, nullptr, kHistNextDropped, head->abort_state, 0);
  tx_send_sub_seq* sub = cur_sub(head);
  if (sub->started) tx_send_seq_end_sub_sequence(sub, kCodeEnded);
  tx_send_ppdu_prealloc_free(ctx, head);
  for (uint32_t u = 0; u < TX_SEQ_USERS; ++u)
    if (head->user[u].tid) tx_sch_sched_cmd_done_user(head, u, kCodeEnded);
  tx_send_seq_clr_xmit_policy(pdev, q->cls, head);
  count_kind(ctx, head);
  const bool terminated = head->abort_state == TX_SEQ_ABORT_ASSIST;
  tx_sched_cmd* cmd = head->cmd;
  tx_send_seq_free(ctx, head);
  if (terminated) {
    A_ASSERT(!q->seq_head);
    tx_send_release_sched_hold(pdev, q);
    WLAN_MSG(MSG_LEGACY_HIGH, "seq_post_next_sched_cmd:disable assist and resume scheduler ts %x seq_ctrl_head %x",
             (uint32_t)mac_now(ctx), (uint32_t)(uintptr_t)q->seq_head);
  }
  *cmd_out = cmd;
  return 0;
}

// ---- sequence progress and completion --------------------------------------------------------
//
// Each completed PPDU of a running sequence moves it on by one command: the
// next command is posted, or the sequence stops with the reason of the
// first stop it meets. When the last posted PPDU of a stopped sequence is
// back, the sequence retires (or is reposted whole), the sequence queued
// behind it may continue at once, and the scheduler gets its slot back.

namespace {
enum : uint32_t {
  kHistNextCtrl = 12, kHistNextPostedCmd = 13, kHistNextCtrlDone = 14, kHistTrigDone = 16, kHistTrigNotDone = 17,
  kHistReposted = 18, kHistSeqRetired = 19, kHistContinue = 28, kHistContinueStart = 29, kHistContinuePosted = 30,
  kHistContinueWaits = 31, kHistSubDone = 34,
};
enum : int8_t {
  kStopEnd = 1, kStopReqA = 2, kStopRepost = 3, kStopReqB = 4, kStopPostFailed = 5, kStopDropped = 6,
  kStopW24 = 7, kStopOther = -1 /* 255 as a u8 */, kRunning = -1,
};
constexpr uint8_t kStopAny = 0xff;
constexpr uint8_t kPeerFlushByte = 1u << 4;       // of the peer's sequence flag byte
constexpr uint32_t kKindsOneInFlight = (1u << 5) | (1u << 7) | (1u << 8) | (1u << 9);
constexpr uint32_t kSubFlagTxopTwo = TX_SUBSEQ_F_LEN_TWO_OVER;  // sub-sequence flag bit 17
constexpr uint32_t kTxopBaseUs = 800;
constexpr uint32_t kCoexFailLimit = 4;
constexpr uint32_t kCoexQuietMaxUs = 500, kCoexMarginUs = 50;
constexpr uint32_t kCoexReq = 3;                  // scheduler stop requester of the coexistence back-off
constexpr uint32_t kAssistHistMax = 10;

// A coexistence flush leaves the flushed ring paused: it is let go (toggled
// while transmit is aborted). A ring the MAC did not pause is left alone,
// since the flush report comes from the MAC's status.
void unpause_flushed_ring(wal_tx_pdev* ctx, wal_txq* q) {
  const uint32_t ring = q->hw_num;
  if (ctx->cmpl.aborted)
    whal_hwsch_unpause_ring(ctx->mac, ring, 1);
  else if (whal_rd(ctx->mac->mac_regs + WHAL_HWSCH_PAUSED_RINGS) & (1u << ring))
    whal_hwsch_unpause_ring(ctx->mac, ring, 0);
}

void set_stop(tx_send_seq* seq, uint8_t code) {
  if (seq->stop == kRunning) seq->stop = (int8_t)code;
}
void posted_remove(wal_txq* q, tx_send_seq* seq) {
  void** link = &q->seq_head;
  while (*link && *link != seq) link = &static_cast<tx_send_seq*>(*link)->next;
  if (!*link) return;
  *link = seq->next;
  if (q->seq_tail == &seq->next) q->seq_tail = link;
  seq->next = nullptr;
  if (!q->seq_head) q->seq_tail = &q->seq_head;
  // The queue's current sequence is never left pointing at a freed one.
  if (q->cur_seq == seq) q->cur_seq = q->seq_head;
}

// The TXOP budget of the sub-sequence after one of its PPDUs.
void tx_sub_seq_account_txop(tx_send_seq* seq, tx_send_sub_seq* sub, const wal_tx_ppdu* ppdu, uint32_t in_flight) {
  tx_sched_cmd* cmd = seq->cmd;
  if (!sub->txop_budget) sub = cur_sub(seq);
  if (!sub->txop_budget || seq->stop != kRunning || seq->policy <= 2 || cmd->ppdu_limit == 1) return;
  const bool one = seq->kind <= TX_SEQ_KINDS && ((kKindsOneInFlight >> seq->kind) & 1);
  if (one && in_flight > 1) cmnos_assert(cmnos_assert_file_, "tx_sub_seq_account_txop", __LINE__);
  if (!(cmd->flags & TX_SCHED_CMD_F_STOP)) {
    sub->txop_budget = 0;
    return;
  }
  const uint32_t d = ppdu->duration;
  if (d > sub->txop_budget) {
    cmd->flags &= (uint16_t)~TX_SCHED_CMD_F_STOP;
    return;
  }
  uint32_t rest = sub->txop_budget - d;
  if (rest == 0) rest = 1;
  sub->txop_budget = (uint16_t)rest;
  const bool two = (sub->flags & kSubFlagTxopTwo) != 0;
  const uint32_t k = (one ? 1u : 0u) + (two ? 0u : 1u);
  const uint32_t threshold = two ? (k | 2u) * d : kTxopBaseUs + k * d;
  if (rest <= threshold) cmd->flags &= (uint16_t)~TX_SCHED_CMD_F_STOP;
}

// The sequence behind `seq` on the queue continues at once, from the
// completion that ended `seq`.
void continue_next(wal_pdev* pdev, wal_txq* q, tx_send_seq* seq, const wal_tx_ppdu* ppdu, uint8_t* posted_next) {
  wal_tx_pdev* ctx = ctx_of(pdev);
  if (q->cur_seq != seq) cmnos_assert(cmnos_assert_file_, "tx_send_seq_post_isr_next_seq_ctrl", __LINE__);
  tx_send_seq_hist_record(q, seq, cur_sub(seq), kHistContinue, 0, 0);
  auto* next = static_cast<tx_send_seq*>(seq->next);
  if (!next || next->abort_state || ctx->cmpl.aborted || !tx_send_seq_check_repost(pdev, q, next, 1)) return;
  tx_send_seq_hist_record(q, next, cur_sub(next), kHistContinueStart, 0, 0);
  // The MPDUs this PPDU had to retry are back in the TID queue already:
  // the next sequence of the same TID takes them first.
  q->cur_seq = next;
  if (ppdu->seq_flags & TX_PPDU_SF_COEX_FLUSH) {
    if (!seq->abort_state) unpause_flushed_ring(ctx, q);
    set_stop(seq, kStopDropped);
  }
  const uint32_t hw = q->outstanding > 0 ? (uint32_t)q->outstanding : 0;
  const uint32_t count = next->ppdus_per_pass > hw ? next->ppdus_per_pass - hw : 0;
  if (count) tx_send_seq_post_cmds(pdev, next, q, nullptr, count, 0);
  if (next->cmds_posted) {
    tx_send_seq_hist_record(q, next, cur_sub(next), kHistContinuePosted, next->cmds_posted, 0);
    *posted_next = 1;
  } else {
    // Nothing went out: it waits for the scheduler's next-sequence post.
    next->stop = 0;
    tx_send_seq_hist_record(q, next, cur_sub(next), kHistContinueWaits, 0, 0);
    *posted_next = 0;
  }
}

// Retires a sequence whose last PPDU is back: the users' scheduler state,
// the policy, the kind, the assist and the coexistence back-off; then the
// scheduler gets its slot back.
void retire_sequence(wal_pdev* pdev, wal_txq* q, tx_send_seq* seq) {
  wal_tx_pdev* ctx = ctx_of(pdev);
  const uint32_t abort = seq->abort_state;
  // The users' TIDs of the retiring sequence.
  if (!q->cur_seq && !q->seq_head) cmnos_assert(cmnos_assert_file_, "tx_send_seq_trig_dsr_done", __LINE__);
  bool users = false;
  wal_peer_tid* first = nullptr;
  for (uint32_t u = 0; u < TX_SEQ_USERS; ++u) {
    wal_peer_tid* t = seq->user[u].tid;
    if (!t) continue;
    if (!first) first = t;
    users = true;
    cmnos_rmutex_lock(&t->lock);
    if (ctx->cmpl.aborted)
      t->send_n_count = 0;
    else if (t->send_n_count > t->queued)
      t->send_n_count = t->queued;
    cmnos_rmutex_unlock(&t->lock);
    tx_sch_sched_cmd_done_user(seq, u, abort);
  }
  // Count an assisted sequence's data PPDUs.
  if (assisted(seq->policy)) {
    A_ASSERT(!seq->assist_head);
    ++ctx->assist_ppdu_hist[seq->data_ppdus > kAssistHistMax - 1 ? kAssistHistMax : seq->data_ppdus];
  }
  // Unlink the sequence and give back its transmit policy.
  posted_remove(q, seq);
  tx_send_seq_hist_record(q, seq, cur_sub(seq), kHistSeqRetired, abort, seq->data_ppdus);
  tx_send_seq_clr_xmit_policy(pdev, q->cls, seq);
  if (seq->kind > TX_SEQ_KINDS) cmnos_assert(cmnos_assert_file_, "tx_send_seq_clr_ppdu_seq", __LINE__);
  count_kind(ctx, seq);
  tx_sched_cmd* cmd = seq->cmd;
  tx_send_seq_free(ctx, seq);
  // The last assisted sequence gone: assist off and the scheduler resumed.
  if (abort == TX_SEQ_ABORT_ASSIST && !q->seq_head) {
    whalSetTxSeqCtrlFlag(ctx->mac->mac_regs, 0);
    tx_send_release_sched_hold(pdev, q);
    WLAN_MSG(MSG_LEGACY_HIGH, "seq_trig_dsr_done:disable assist and resume scheduler ts %x", (uint32_t)mac_now(ctx));
  }
  // Too many coexistence flushes: stop the queues for a quiet time.
  if (ctx->cmpl.coex_flushes > kCoexFailLimit) {
    tx_sched_stop_queues(pdev, TX_SCHED_ALL_CLASSES, kCoexReq);
    // No quiet time of the MAC's coexistence reaches the data path: the ceiling holds.
    uint32_t t = kCoexQuietMaxUs;
    if (t > kCoexMarginUs) t -= kCoexMarginUs;
    cmnos_timer_disarm(&ctx->coex_timer);
    cmnos_timer_arm(&ctx->coex_timer, t, 0);
    ++ctx->coex_backoffs;
    WLAN_MSG(MSG_LEGACY_HIGH, "seq_trig_dsr_done:suspend the Tx scheduler till %d due to coex flush", t);
  }
  // Tell the scheduler the command is done.
  if (users) tx_sch_sched_cmd_done(pdev, q, cmd, first);
}
}  // namespace

void tx_send_seq_post_isr_next_seq_ctrl(wal_pdev* pdev, wal_txq* q, wal_tx_ppdu* ppdu, uint8_t* posted_next) {
  static const char fn[] = "tx_send_seq_post_isr_next_seq_ctrl";
  *posted_next = 0;
  tx_send_seq* seq = ppdu ? ppdu->seq : nullptr;
  if (!seq || !seq->cmd) cmnos_assert(cmnos_assert_file_, fn, __LINE__);
  wal_tx_pdev* ctx = ctx_of(pdev);
  tx_sched_cmd* cmd = seq->cmd;
  tx_send_sub_seq* sub = &seq->sub[ppdu->sub_idx & 1];
  tx_send_seq_hist_record(q, seq, sub, kHistNextCtrl, ppdu->cmd_idx, ppdu->seq_flags);
  uint32_t& f = ppdu->seq_flags;
  // Count the PPDU done and those still in flight.
  if (!(f & TX_PPDU_SF_ABNORMAL)) ++seq->ppdus_done;
  // PPDUs of the sequence not settled yet: still on the hardware, or back
  // from it with their records behind this one in the ISR ring.
  const uint32_t in_flight = seq->cmds_posted > seq->ppdus_done ? (uint32_t)(seq->cmds_posted - seq->ppdus_done) : 0u;
  if (f & TX_PPDU_SF_ABNORMAL) {
    const wal_peer_tid* t = user_tid(seq);
    if ((t && t->peer && (t->peer->seq_flag_byte & kPeerFlushByte)) || in_flight >= seq->ppdus_per_pass)
      set_stop(seq, kStopAny);
  }
  // Where the PPDU stood among the sequence's data PPDUs.
  ppdu->data_at = seq->data_ppdus;
  if (seq->stop == kRunning) {
    // A policy-5 pause is undone while PPDUs are still in flight.
    if (!(f & TX_PPDU_SF_DROPPED) && !seq->abort_state && (f & TX_PPDU_SF_RECOVER) && in_flight) {
      ++ctx->seq_recoveries;
      WLAN_MSG(MSG_LEGACY_MED, "tx_send_seq_post_isr_next_seq_ctrl: queue %u ring unpaused", q->hw_num);
      whal_hwsch_unpause_rings_by_mask(ctx->mac, 1u << q->hw_num);
      f &= ~(TX_PPDU_SF_COEX_FLUSH | TX_PPDU_SF_RECOVER);
    }
    // Stop checks, the first that applies wins.
    bool flush_waits = false;
    for (const tx_send_seq_user& u : seq->user)
      if (u.tid && (u.tid->sched_flags & kTidFlushWait)) flush_waits = true;
    if (f & (TX_PPDU_SF_DROPPED | TX_PPDU_SF_COEX_FLUSH))
      set_stop(seq, kStopDropped);
    else if (seq->data_ppdus && (cmd->flags & TX_SCHED_CMD_F_W24)) {
      if (!(f & TX_PPDU_SF_ABNORMAL)) set_stop(seq, kStopW24);
    } else if (f & TX_PPDU_SF_STOP_B)
      set_stop(seq, kStopReqB);
    else if (f & TX_PPDU_SF_REPOST)
      set_stop(seq, kStopRepost);
    else if (f & TX_PPDU_SF_STOP_A)
      set_stop(seq, kStopReqA);
    else if (flush_waits)
      set_stop(seq, kStopAny);
  }
  if (seq->stop == kRunning) {
    // Account the sub-sequence's TXOP.
    tx_sub_seq_account_txop(seq, sub, ppdu, in_flight);
    // The next command; a pass looks at every command at most twice.
    uint32_t idx = seq->next_cmd;
    for (uint32_t steps = 0; seq->stop == kRunning; ++steps) {
      if (idx >= seq->n_cmds || steps > 2u * TX_SEQ_CMDS) cmnos_assert(cmnos_assert_file_, fn, __LINE__);
      const tx_seq_cmd c = seq->cmds[idx];
      const uint32_t type = tx_seq_cmd_type(c);
      tx_send_sub_seq* cs = cur_sub(seq);
      if (type == TX_SEQ_CMD_REPOST) {
        const bool go_on = !tx_send_seq_chk_repost_stop(pdev, q, 0, seq);
        if (go_on && seq->policy > 2 && !cs->txop_budget) {
          if (q->cur_seq != seq) cmnos_assert(cmnos_assert_file_, fn, __LINE__);
          tx_send_sub_seq* ns = nullptr;
          idx = tx_send_seq_reset_sequence(pdev, seq, q, &ns) == 0 ? tx_seq_cmd_arg(c) : idx + 1;
        } else {
          idx = go_on ? tx_seq_cmd_arg(c) : idx + 1;
        }
        continue;
      }
      if (type == TX_SEQ_CMD_JUMP) {
        if (seq->policy > 2 && !cs->txop_budget) {
          tx_send_sub_seq* ns = nullptr;
          idx = tx_send_seq_reset_sequence(pdev, seq, q, &ns) == 0 ? tx_seq_cmd_arg(c) : seq->end_idx;
        } else {
          idx = tx_seq_cmd_arg(c);
        }
        continue;
      }
      if (type == TX_SEQ_CMD_END) {
        set_stop(seq, kStopEnd);
        break;
      }
      // Post it.
      if (ppdu->cts_fallback && seq->cts_posted) --seq->cts_posted;
      const uint32_t r = tx_send_seq_post_one_cmd(pdev, q, cs, idx, nullptr);
      if (r != 0) {
        seq->next_cmd = (uint8_t)idx;
        set_stop(seq, kStopPostFailed);
        break;
      }
      if (cs->cmds_posted == 0) {
        tx_send_seq_hist_record(q, seq, cs, kHistFirstPost, idx, 0);
        if (seq->policy > 2 && (cs->flags & TX_SUBSEQ_F_NO_TXOP)) cmd->flags &= (uint16_t)~TX_SCHED_CMD_F_STOP;
      }
      seq->next_cmd = (uint8_t)(idx + 1);
      ++seq->cmds_posted;
      ++cs->cmds_posted;
      if (cs->flags & TX_SUBSEQ_F_SOUNDING) whal_hwsch_trig_cmd_ring(ctx->mac, q->hw_num);
      f |= TX_PPDU_SF_ACCOUNTED;
      tx_send_seq_hist_record(q, seq, cs, kHistNextPostedCmd, idx, seq->cmds_posted);
      return;
    }
  }
  // Stopped.
  if (f & TX_PPDU_SF_COEX_FLUSH) f |= TX_PPDU_SF_SEQ_DONE;
  bool go_next = false;
  if (in_flight == 0) {
    f |= TX_PPDU_SF_SEQ_DONE;
    if (!(f & TX_PPDU_SF_REPOST)) {
      const uint32_t unaccounted = (uint32_t)(seq->cmds_posted - seq->accounted);
      auto* next = static_cast<tx_send_seq*>(seq->next);
      if (unaccounted <= 1) {
        f |= TX_PPDU_SF_CONTINUE;
        go_next = true;
      } else if (next && next->cmds_posted) {
        if (next->stop != kRunning) cmnos_assert(cmnos_assert_file_, fn, __LINE__);
        go_next = true;
      }
    }
  }
  // The end of an assisted sequence clears the sequence control flag.
  if ((f & TX_PPDU_SF_SEQ_DONE) && assisted(seq->policy)) {
    A_ASSERT(!other_class_holds(ctx, q->cls, kAssistedPolicies));
    whalSetTxSeqCtrlFlag(ctx->mac->mac_regs, 0);
  }
  // Continue with the next sequence when asked.
  if (go_next && (f & TX_PPDU_SF_CONTINUE)) continue_next(pdev, q, seq, ppdu, posted_next);
  // Mark the PPDU accounted and record it.
  f |= TX_PPDU_SF_ACCOUNTED;
  tx_send_seq_hist_record(q, seq, sub, kHistNextCtrlDone, (uint32_t)(uint8_t)seq->stop, *posted_next);
}

void tx_send_seq_trig_dsr_done(wal_pdev* pdev, wal_txq* q, wal_tx_ppdu* ppdu) {
  static const char fn[] = "tx_send_seq_trig_dsr_done";
  wal_tx_pdev* ctx = ctx_of(pdev);
  if (!ppdu) {
    // A queue's sequence completed without a PPDU record (the misc DSR):
    // it retires once nothing of it is left on the hardware.
    auto* seq = static_cast<tx_send_seq*>(q->cur_seq);
    if (!seq || seq->posted_head || !seq->cmd) return;
    for (tx_send_sub_seq& s : seq->sub)
      if (s.started) tx_send_seq_end_sub_sequence(&s, seq->abort_state);
    tx_send_ppdu_prealloc_free(ctx, seq);
    retire_sequence(pdev, q, seq);
    return;
  }
  tx_send_seq* seq = ppdu->seq;
  if (!seq || !seq->cmd) cmnos_assert(cmnos_assert_file_, fn, __LINE__);
  tx_send_sub_seq* sub = &seq->sub[ppdu->sub_idx & 1];
  tx_send_seq_hist_record(q, seq, sub, kHistTrigDone, ppdu->cmd_idx, ppdu->seq_flags);
  const uint32_t f = ppdu->seq_flags;
  // An accounted PPDU counts to its sub-sequence's commands done.
  if (f & TX_PPDU_SF_ACCOUNTED) {
    ++seq->accounted;
    ++sub->cmds_done;
    if (sub->started && sub->cmds_done >= sub->cmds_posted) {
      tx_send_seq_hist_record(q, seq, sub, kHistSubDone, sub->cmds_done, 0);
      tx_send_seq_end_sub_sequence(sub, seq->abort_state);
    }
  }
  // The sequence is not done yet.
  if (!(f & TX_PPDU_SF_SEQ_DONE)) {
    tx_send_seq_hist_record(q, seq, sub, kHistTrigNotDone, 0, 0);
    return;
  }
  // Requeue what is left; otherwise every PPDU must be settled.
  const bool requeued = seq->posted_head != nullptr;
  if (requeued) tx_send_requeue_ppdu(pdev, q, seq);
  if (!requeued && (seq->ppdus_done != seq->cmds_posted || seq->accounted != seq->cmds_posted))
    cmnos_assert(cmnos_assert_file_, fn, __LINE__);
  for (tx_send_sub_seq& s : seq->sub)
    if (s.started) tx_send_seq_end_sub_sequence(&s, seq->abort_state);
  // A coexistence flush unpauses the ring and drops the sequence.
  if (f & TX_PPDU_SF_COEX_FLUSH) {
    if (!seq->abort_state) unpause_flushed_ring(ctx, q);
    seq->stop = kStopDropped;
  }
  // Reposted whole while nothing changed in its policy, kind and flags.
  if ((f & TX_PPDU_SF_REPOST) && !seq->abort_state) {
    if (q->cur_seq != seq || q->seq_head != seq || (f & TX_PPDU_SF_STOP_B))
      cmnos_assert(cmnos_assert_file_, fn, __LINE__);
    tx_send_sub_seq* cs = cur_sub(seq);
    tx_send_seq_start_sub_sequence(pdev, cs, q, 1);
    if (cs->policy == seq->policy && cs->kind == seq->kind && cs->flags == seq->sub_flags) {
      seq->next_cmd = 0;
      if (tx_send_seq_post_cmds(pdev, seq, q, nullptr, seq->ppdus_per_pass, 0) == 0 && seq->cmds_posted) {
        ++ctx->seq_reposts;
        tx_send_seq_hist_record(q, seq, cs, kHistReposted, seq->cmds_posted, 0);
        return;
      }
    }
    if (cs->started) tx_send_seq_end_sub_sequence(cs, kCodeEnded);
  }
  // Free the preallocated PPDUs and retire the sequence.
  if (seq->requeue_head) cmnos_assert(cmnos_assert_file_, fn, __LINE__);
  tx_send_ppdu_prealloc_free(ctx, seq);
  retire_sequence(pdev, q, seq);
}

uint32_t tx_send_seq_reset_sequence(wal_pdev* pdev, tx_send_seq* seq, wal_txq* q, tx_send_sub_seq** out) {
  wal_tx_pdev* ctx = ctx_of(pdev);
  const uint32_t p = seq->policy;
  *out = nullptr;
  if (p < 1 || p > kPolicyMax) cmnos_assert(cmnos_assert_file_, "tx_send_seq_same_policy_in_same_txq", __LINE__);
  // Only policies 5 and 6, alone on their class (6: alone on the pdev).
  if (p != 5 && p != 6) return 1;
  const uint32_t cls = q->cls;
  bool others = tx_send_seq_policy_count(ctx, p, cls) >= 2;
  for (uint32_t o = 1; o <= kPolicyMax && !others; ++o)
    if (o != p && tx_send_seq_policy_count(ctx, o, cls)) others = true;
  if (others) {
    if (seq->next == nullptr && q->seq_head != seq)
      cmnos_assert(cmnos_assert_file_, "tx_send_seq_reset_sequence", __LINE__);
    return 1;
  }
  if (p == 6 && other_class_holds(ctx, cls, kAllPolicies)) return 1;
  // No switch while every command is posted or the other half runs.
  tx_send_sub_seq* other = &seq->sub[seq->cur_sub ^ 1];
  if (seq->cmds_posted == kCmdsPostedMax || other->started) return 1;
  // Switch to the other sub-sequence and start it.
  const uint8_t old = seq->cur_sub;
  seq->cur_sub = (uint8_t)(old ^ 1);
  tx_send_seq_start_sub_sequence(pdev, other, q, 1);
  if (other->policy == seq->policy && other->kind == seq->kind && other->flags == seq->sub_flags) {
    *out = other;
    other->txop_budget = seq->cmd->txop_budget;
    if (seq->cmd->flags & TX_SCHED_CMD_F_STOP) cmnos_assert(cmnos_assert_file_, "tx_send_seq_reset_sequence", __LINE__);
    seq->cmd->flags |= TX_SCHED_CMD_F_STOP;
    return 0;
  }
  if (other->started) tx_send_seq_end_sub_sequence(other, kCodeEnded);
  seq->cur_sub = old;
  return 1;
}

// ---- sub-sequence start ---------------------------------------------------------------------

namespace {
// Brings the assist disable time in line with the mode the host may have
// written meanwhile: on (1, 3) has no disable time, off (0) has one.
uint32_t assist_mode_sync(wal_tx_pdev* ctx) {
  const uint32_t mode = tx_send_seq_assist_mode(ctx);
  if ((mode == TX_ASSIST_MODE_ON || mode == TX_ASSIST_MODE_ON3) && ctx->assist_disable_time) {
    ctx->assist_prev_disable_time = ctx->assist_disable_time;
    ctx->assist_disable_time = 0;
  } else if (mode == TX_ASSIST_MODE_OFF && !ctx->assist_disable_time) {
    const uint64_t now = mac_now(ctx);
    ctx->assist_disable_time = now ? now : 1;
  }
  return mode;
}

// The queues whose last PPDU post lies in the second up to `t`.
uint32_t active_queues(const wal_tx_pdev* ctx, uint64_t t) {
  uint32_t n = 0;
  const uint64_t from = t > kActivityWindowUs ? t - kActivityWindowUs : 0;
  for (uint32_t c = 0; c < TX_SEND_LOGICAL_QUEUES; ++c) {
    const uint8_t hw = ctx->logical_to_hw[c];
    if (hw >= TX_SEND_HW_QUEUES) continue;
    const uint64_t lp = ctx->hwq[hw].last_post_time;
    if (lp > from && lp <= t) ++n;
  }
  return n;
}

// The assist evaluation: the candidate stands, or 0 when another class's
// assisted sequences are being terminated.
uint32_t tx_send_seq_check_assist_policy(wal_pdev* pdev, wal_txq* q, uint32_t candidate) {
  wal_tx_pdev* ctx = ctx_of(pdev);
  const uint32_t mode = assist_mode_sync(ctx);
  if (mode == TX_ASSIST_MODE_HELD) return candidate;
  if (mode != TX_ASSIST_MODE_OFF) A_ASSERT(ctx->assist_disable_time == 0);
  uint32_t holders = 0;
  for (uint32_t c = 0; c < TX_SEND_LOGICAL_QUEUES; ++c)
    for (uint32_t p : {2u, 4u, 6u})
      if (tx_send_seq_policy_count(ctx, p, c)) holders |= 1u << c;
  A_ASSERT((holders & (holders - 1)) == 0);
  A_ASSERT(holders < (1u << (kClassAcMax + 1)));
  if (!holders) {
    if (mode == TX_ASSIST_MODE_OFF) {
      const uint64_t d = ctx->assist_disable_time;
      A_ASSERT(d);
      const uint64_t t = ctx->last_ppdu_post_time;
      if (t >= d && t - d >= TX_ASSIST_REENABLE_US && active_queues(ctx, t) <= 1) {
        const uint64_t now = mac_now(ctx);
        A_ASSERT(now >= d + TX_ASSIST_REENABLE_US);
        hold_mode_write(ctx, TX_ASSIST_MODE_ON);
        ctx->assist_prev_disable_time = d;
        ctx->assist_disable_time = 0;
        WLAN_PRINTF(MSG_LEGACY_HIGH, "enable assist on pdev=%d,curr1=%x disable=%x active=%u ts=%x", pdev->pdev_id,
                 (uint32_t)now, (uint32_t)d, active_queues(ctx, t), (uint32_t)now);
      }
    }
    return candidate;
  }
  const uint32_t held_cls = (uint32_t)__builtin_ctz(holders);
  if (held_cls == q->cls) return candidate;
  // Another access-category class holds the assist: terminate its sequences.
  wal_txq* hq = class_queue(ctx, held_cls);
  A_ASSERT(hq);
  auto* cur = static_cast<tx_send_seq*>(hq->cur_seq);
  if (cur && cur->abort_state == TX_SEQ_ABORT_ASSIST) {
    WLAN_MSG(MSG_LEGACY_HIGH, "term_assist:(pdev=%d,txqid=%d): assist_disable1", pdev->pdev_id, hq->hw_num);
    return 0;
  }
  if (cur) {
    cur->abort_state = TX_SEQ_ABORT_ASSIST;
    if (auto* behind = static_cast<tx_send_seq*>(cur->next)) behind->abort_state = TX_SEQ_ABORT_ASSIST;
  }
  ++ctx->assist_terms;
  tx_sched_stop_queues(pdev, TX_SCHED_ALL_CLASSES, TX_SCHED_REQ_ASSIST);
  WLAN_MSG(MSG_LEGACY_HIGH, "term_assist:disable assist on pdev=%d,txqid=%d", pdev->pdev_id, hq->hw_num);
  WLAN_MSG(MSG_LEGACY_HIGH, "evaluate_xmit_policy:term_assist_seq (pdev=%d,txqid=%d): seq_term1", pdev->pdev_id,
           hq->hw_num);
  return 0;
}
}  // namespace

void tx_send_seq_set_ppdu_seq(wal_tx_pdev* ctx, tx_send_sub_seq* sub, wal_txq* q) {
  const uint32_t p = sub->policy;
  if (sub->flags & TX_SUBSEQ_F_SOUNDING) A_ASSERT(p == 3 || p == 5);
  const bool nonagg_ac = (sub->flags & TX_SUBSEQ_F_NOT_AGGR) && q->cls <= kClassAcMax;
  const uint32_t users = sub->seq && sub->seq->cmd && sub->seq->cmd->n_users ? sub->seq->cmd->n_users : 1;
  switch (p) {
    case 0:
    case 1: sub->kind = nonagg_ac ? 2 : 1; break;
    case 2: sub->kind = 3; break;
    case 6: sub->kind = 9; break;
    case 3:
    case 5:
      if (nonagg_ac) {
        sub->kind = p == 5 ? 8 : 5;
      } else if (ctx->assist_state == 3 && users == 1) {
        A_ASSERT(p == 3);
        sub->kind = 6;
      } else if (ctx->assist_state == 2 && users == 1) {
        sub->kind = p == 5 ? 8 : 5;
      } else if (!sub->kind) {
        sub->kind = p == 5 ? 8 : 4;
      }
      break;
    default: A_ASSERT_FAIL();
  }
}

void tx_send_seq_start_sub_sequence(wal_pdev* pdev, tx_send_sub_seq* sub, wal_txq* q, uint32_t restart) {
  wal_tx_pdev* ctx = ctx_of(pdev);
  tx_send_seq* seq = sub->seq;
  tx_sched_cmd* cmd = seq->cmd;
  A_ASSERT(!sub->started);
  A_ASSERT(cmd->n_users <= TX_SEQ_USERS);
  // Mark the sub-sequence started; a restarted non-AC class keeps its set-up.
  sub->started = 1;
  if (restart && (sub->flags & TX_SUBSEQ_F_NON_AC_CLASS)) return;
  // Whether assist and burst apply to the class.
  const uint32_t cls = q->cls;
  bool assist = (__atomic_load_n(&ctx->burst_txop_word, __ATOMIC_ACQUIRE) & TX_ASSIST_PERMITTED) &&
                q->burst_copy >= kAssistBurstMin;
  bool burst = (hold_word(ctx) >> TX_ASSIST_MODE_SHIFT) & 1;
  uint32_t flags = cls > kClassAcMax ? (uint32_t)TX_SUBSEQ_F_NON_AC_CLASS : 0u;
  sub->policy = 0;
  sub->kind = 0;
  // The first user's TID and peer.
  tx_send_seq_user& u = seq->user[0];
  wal_peer_tid* tid = u.tid;
  A_ASSERT(tid && tid->peer);
  wal_peer* peer = tid->peer;
  wal_vdev* vdev = peer->vdev;
  const uint32_t tidnum = wal_peer_tid_num(tid);
  const uint32_t ac = tid_ac(tidnum);
  tx_send_rate_rec* rate = &sub->rate[0];
  memset(rate, 0, TX_RATE_REC_CLEARED);
  rate->series_idx = TX_RATE_SERIES_NONE;
  if (cmd->send_n_reason & TX_SCHED_SEND_N_IMMED) {
    A_ASSERT(tid->send_n_count);
    flags |= TX_SUBSEQ_F_SEND_N;
    burst = assist = false;
  }
  if (ctx->ac_byte_a[ac]) flags |= TX_SUBSEQ_F_WMM_AC;
  if (tid->sched_flags & kTidBarDue) {
    flags |= TX_SUBSEQ_F_BAR_DUE;
    burst = assist = false;
  }
  if (peer->seq_flag_byte & kPeerNoBurst) burst = assist = false;
  if (!restart) {
    const uint32_t need = min_u32(kPdevMpduWindow / 2, u.mpdu_limit);
    if (tx_send_compute_pn_credit(tid) < need) {
      flags |= TX_SUBSEQ_F_PN_WINDOW;
      burst = false;
    }
  }
  // The transmit chains and the rate table.
  // A phy without chains in the host's hardware mode reads an empty mask:
  // the frame goes out on chain 0 with one stream, as the rate entries do.
  uint32_t chains = (uint32_t)__builtin_popcount(wal_rc_get_tx_chainmask(pdev, 1, 0));
  if (chains == 0) {
    WLAN_PRINTF(MSG_LEGACY_ERROR, "tx_send_seq_start_sub_sequence: pdev %u has no transmit chain, using chain 0",
                pdev->pdev_id);
    chains = 1;
  }
  sub->mode = kStartMode;
  const void* table = nullptr;
  uint32_t result = 0;
  wal_rc_query_rate_info(pdev, rate, &table, tid, 0, &result, chains);
  if (rate->flags & TX_RATE_F_SINGLE_PPDU) {
    cmd->ppdu_limit = 1;
    assist = false;
    flags |= TX_SUBSEQ_F_SINGLE_PPDU;
  }
  if (rate->flags & TX_RATE_F_NOT_AGGR) {
    flags |= TX_SUBSEQ_F_NOT_AGGR;
    burst = false;
    u.params[TX_SEQ_UP_SEED] &= ~kSeedAggr;
    u.frame_flags &= ~kFrameFlagAggr;
    rate->flags &= ~TX_RATE_F_AGGR;
  }
  if (rate->max_rix > TX_RATE_LEGACY_MAX) flags |= TX_SUBSEQ_F_HT_RATE;
  // The retry count of a non-AC class and of a software retry.
  if (cls > kClassAcMax && (tid->retry_limit & kRetryLimitMask)) rate->retry_count = tid->retry_limit & kRetryLimitMask;
  if ((flags & TX_SUBSEQ_F_NOT_AGGR) && tid->sw_retry_on) {
    const int32_t thres = vdev ? vdev->ac_retry_thres[ac] : 0;
    int32_t remaining = thres - (int32_t)tid->sw_retry_fail;
    if (remaining <= 0) {
      WLAN_PRINTF(MSG_LEGACY_HIGH,
               "tx_send_seq_start_sub_sequence: vdev_id %u, peer 0x%x, tid %u, sw_retry_failure(%u) is over "
               "retry_thres(%u)",
               vdev ? vdev->vdev_id : 0u, (uint32_t)(uintptr_t)peer, tidnum, tid->sw_retry_fail, (uint32_t)thres);
      remaining = 1;
    }
    if (rate->retry_count > remaining) {
      WLAN_PRINTF(MSG_LEGACY_HIGH,
               "tx_send_seq_start_sub_sequence: non_agg_th %d sw_retry_failure %d rate_ctrl_tries %d update "
               "reamining tries %d",
               thres, tid->sw_retry_fail, rate->retry_count, remaining);
      rate->retry_count = (uint8_t)remaining;
    }
  }
  // Cap the spatial streams at the context's limit.
  if (ctx->stream_limit) {
    const uint32_t lim = ctx->stream_limit;
    for (uint32_t s = 0; s < TX_RATE_SERIES; ++s)
      for (uint32_t b = 0; b < TX_RATE_BWS; ++b)
        if (rate->nss[s][b] > lim) {
          rate->nss[s][b] = (uint8_t)lim;
          uint32_t m = rate->chain_mask[s][b], kept = 0;
          for (uint32_t i = 0; i < lim && m; ++i) {
            kept |= m & (0u - m);
            m &= m - 1;
          }
          rate->chain_mask[s][b] = (uint8_t)kept;
        }
  }
  // The rate and retry nibbles of each series.
  for (uint32_t s = 0; s < rate->n_series && s < TX_RATE_SERIES; ++s) {
    rate->rate_nibble[s] = (uint8_t)((rate->rate_rix[s][0] & kRixNibble) | kRetryNibble);
    for (uint8_t& r : rate->retry_byte[s]) r = kRetryByte;
  }
  // Beamforming only for data TIDs in a bandwidth the vdev beamforms.
  rate->flags &= ~TX_RATE_F_BF;
  rate->cv_handle = 0;
  if (tidnum <= WAL_TID_NON_QOS && vdev && rate->bw_class <= kBwMax && ((vdev->txbf_bw_mask >> rate->bw_class) & 1)) {
    const uint32_t nss = rate->nss[0][0];
    const uint32_t streams = nss >= 1 && nss <= kCvStreamsMax ? 1u << (kCvStreamBit + nss - 1) : 0;
    uint32_t cv = 0;
    if (wal_txbf_query_cv(pdev, peer, (1u << rate->bw_class) | streams, &cv)) {
      rate->flags |= TX_RATE_F_BF;
      rate->cv_handle = cv;
    } else {
      flags |= TX_SUBSEQ_F_SOUNDING;
      rate->flags |= TX_RATE_F_SOUNDING;
      burst = false;
      assist = true;
    }
  }
  // A command with bit 24 goes without burst or assist.
  if (cmd->flags & TX_SCHED_CMD_F_W24) {
    flags |= TX_SUBSEQ_F_CMD_BIT5;
    burst = assist = false;
  }
  if (cmd->flags & TX_SCHED_CMD_F_TID7) flags |= TX_SUBSEQ_F_CMD_BIT2;
  // An assisted HT PPDU's length within the active duration.
  if (assist && (flags & TX_SUBSEQ_F_HT_RATE) && !(flags & TX_SUBSEQ_F_SOUNDING)) {
    const uint32_t dur = q->active_dur > kPpduLenMarginUs ? q->active_dur - kPpduLenMarginUs : 0;
    const uint32_t b = tx_send_compute_ppdu_length(tid, 0, rate, table, u.params[TX_SEQ_UP_BYTES], dur);
    uint32_t l1, l2;
    head_lengths(tid, &l1, &l2);
    if (2ull * l1 >= 3ull * b) {
      flags |= TX_SUBSEQ_F_LEN_OVER_HALF;
      assist = false;
    } else if (l1 > b) {
      flags |= TX_SUBSEQ_F_LEN_OVER;
    } else if (l1 + l2 > b) {
      flags |= TX_SUBSEQ_F_LEN_TWO_OVER;
    }
  }
  // The assist's byte budget for the class.
  uint32_t budget = 0;
  if (assist) {
    if (cls > kClassAcMax) {
      if (cls == kClassQ0 && ctx->tx_mode == kTxModeQ0)
        sub->kind = 5;
      else
        assist = false;
    } else if (!(flags & TX_SUBSEQ_F_SOUNDING)) {
      budget = q->burst_copy;
      if ((flags & TX_SUBSEQ_F_NOT_AGGR) && !(flags & TX_SUBSEQ_F_HT_RATE) && tidnum != WAL_TID_NON_QOS) {
        wal_txq* vi = class_queue(ctx, kClassVi);
        wal_txq* vo = class_queue(ctx, kClassVo);
        if (cls == kClassBe && ((vi && vi->cur_seq) || (vo && vo->cur_seq)))
          budget = 0;
        else
          budget = q->txop_budget;
      }
      if (budget == 0 || cmd->ppdu_limit == 1) {
        assist = false;
        flags |= cmd->ppdu_limit == 1 ? (uint32_t)TX_SUBSEQ_F_NO_TXOP_ONE : (uint32_t)TX_SUBSEQ_F_NO_TXOP;
      } else if (cmd->ppdu_limit > 1 && (flags & TX_SUBSEQ_F_CMD_BIT5)) {
        assist = false;
        cmd->ppdu_limit = 1;
      }
    }
  }
  if (cls > kClassAcMax || cmd->n_users > 1) burst = false;
  if (cmd->ppdu_limit == 1) {
    burst = false;
    flags |= TX_SUBSEQ_F_NO_TXOP_ONE;
  }
  cmd->txop_budget = (uint16_t)min_u32(budget, 0xffff);
  // The policy from assist and burst.
  uint32_t p = assist ? (burst ? 6u : 5u) : (burst ? 2u : 1u);
  // Check the policy against what the other classes hold.
  p = tx_send_seq_check_assist_policy(pdev, q, p);
  sub->assist_allowed = assist;
  sub->flag_byte = burst ? 1 : 0;
  if (p == 0) {
    sub->flags = flags;
    sub->policy = 0;
    return;
  }
  // Sounding uses policy 3; else a policy another class holds falls back.
  if (flags & TX_SUBSEQ_F_SOUNDING) {
    p = 3;
  } else {
    const bool other = other_class_holds(ctx, cls, policies_but(p));
    if (p == 2 && other) p = 1;
    if (p == 6 && other) p = assist ? 5 : 1;
    if (p == 5) {
      if (ctx->assist_state == 0 || ctx->assist_state == 2 || ((flags & TX_SUBSEQ_F_NOT_AGGR) && cls <= kClassAcMax))
        flags |= TX_SUBSEQ_F_KEPT;
      else
        p = 3;
    }
    if (p == 6) flags |= TX_SUBSEQ_F_KEPT;
  }
  A_ASSERT(p != 0 && p != kBadPolicy);
  sub->policy = p;
  sub->flags = flags;
  // The bandwidth class of the sequence.
  if (p > 2) {
    const uint32_t bw = wal_rc_query_seq_bandwidth(pdev, rate);
    A_ASSERT(bw <= kBwMax);
    sub->mode = bw;
  }
  // Set up the sequence's PPDUs.
  tx_send_seq_set_ppdu_seq(ctx, sub, q);
}

// ---- the scheduler hold of the assist ---------------------------------------------------------

void tx_send_release_sched_hold(wal_pdev* pdev, wal_txq* q) {
  wal_tx_pdev* ctx = ctx_of(pdev);
  hold_mode_write(ctx, TX_ASSIST_MODE_OFF);
  ctx->assist_disable_time = q->last_post_time;
  ctx->hold_release_time = q->last_post_time;
  ++ctx->hold_releases;
  assist_mode_sync(ctx);
  tx_sched_resume_queues(pdev, TX_SCHED_ALL_CLASSES, TX_SCHED_REQ_ASSIST);
}

void wal_tx_send_set_sched_hold_mode(wal_pdev* pdev, uint32_t mode) {
  constexpr uint32_t kModeMax = 3;
  if (mode > kModeMax) {
    WLAN_ERR("wal_tx_send_set_sched_hold_mode: mode %u refused (0 to 3)", mode);
    return;
  }
  wal_tx_pdev* ctx = pdev ? ctx_of(pdev) : nullptr;
  if (!ctx) return;
  // The transmit thread moves the assist disable time with the mode at
  // its next evaluation (assist_mode_sync).
  hold_mode_write(ctx, mode);
}

void wal_tx_send_set_burst_txop_mode(wal_pdev* pdev, uint32_t flags) {
  constexpr uint32_t kFlagAssist = 1u << 0, kFlagBurst = 1u << 1;
  constexpr uint32_t kBurstModeBit = 1u << 30, kModeMask = 3u << 30;
  constexpr uint32_t kAssistBurstUs = 10000;
  wal_tx_pdev* ctx = pdev ? ctx_of(pdev) : nullptr;
  if (!ctx) return;
  ctx->burst_mode_time = mac_now(ctx);
  const uint32_t set = ((flags & kFlagAssist) ? (uint32_t)TX_ASSIST_PERMITTED : 0u) | ((flags & kFlagBurst) ? kBurstModeBit : 0u);
  uint32_t old = __atomic_load_n(&ctx->burst_txop_word, __ATOMIC_RELAXED);
  while (!__atomic_compare_exchange_n(&ctx->burst_txop_word, &old, (old & ~kModeMask) | set, true, __ATOMIC_ACQ_REL,
                                      __ATOMIC_RELAXED)) {
  }
  tx_send_adj_burst_txop(pdev, (flags & kFlagAssist) ? kAssistBurstUs : 0u);
}

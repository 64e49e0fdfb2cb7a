// PPDU construction and the hardware-scheduler command.
//
// For every data PPDU the sequence builder asks for, one software PPDU
// record (wal_tx_ppdu) is filled from the head of a TID's MPDU queue: how
// many MPDUs go in (block-ack window, send-N count, half a window for some
// sequence kinds, halving for the policies above 2, the byte limit of the
// user's rate), their MPDU-info entries in the PPDU descriptor, the PNs
// reserved for MPDUs that have none, the window positions they take; the
// MAC layer fills the per-user and per-PPDU parts of the descriptor and the
// 13-word command is posted on the ring of the hardware queue.
//
// Everything here runs on the pdev's transmit thread. The TID lock guards
// the merge of a rebuilt PPDU and the MPDU walk, because other threads
// append to the TID queue.
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_misc.h"
#include "os/cmnos_time.h"
#include "os/cmnos_timer.h"
#include "os/plat_mem_region.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_bits.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"
#include "wal/datapath/tx/zn_wal_tx_seq.h"
#include "whal/whal_hwsch.h"
#include "whal/whal_main.h"
#include "whal/whal_rate.h"
#include "whal/whal_recv.h"
#include "whal/whal_tracer.h"
#include "whal/whal_wmac_recipes.h"
#include "whal/whal_xmit.h"

CMNOS_ASSERT_FILE("zn_wal_tx_send");

namespace {
constexpr uint32_t kBits = 64;
constexpr uint32_t kSeqMod = 4096;
constexpr uint32_t kNoSendN = 0xffff;
constexpr uint32_t kHalvingMin = 2, kHalvingMax = 39, kHalvingCap = 10;
constexpr uint32_t kAssistPolicyA = 2, kAssistPolicyB = 4, kAssistPolicyC = 6;
constexpr uint32_t kHalvingPolicyAbove = 2;
constexpr uint32_t kKindPolicyHalfA = 7, kKindPolicyHalfB = 9;
constexpr uint32_t kTidQosMax = 16;            // TIDs 0-16 count as data PPDUs
constexpr uint32_t kTidCtrl = 18, kTidMgmtB = 21, kTidMgmtC = 22;
constexpr uint32_t kSchedQueueCtrl = 7, kSchedQueueLong = 4;
constexpr uint32_t kTracerMergeEvent = 6;
constexpr uint32_t kLogModule = 18;
constexpr uint32_t kLogNoPnCredit = 9814;
constexpr uint32_t kLogAssistBmap = 9813;
constexpr uint32_t kCurTimeGlobal = 6;
constexpr uint32_t kBwMax = 3;
constexpr uint32_t kVdevAggrDurUs = 4000;      // the vdev's aggregation duration limit
constexpr uint32_t kWdogBaseMs = 400;
// Expiry values (µs) and descriptor flags.
constexpr uint64_t kExpiryDefault = 50000, kExpiryLong = 500000, kExpiryMgmtB = 13000;
constexpr uint32_t kExpF_Deadline0 = 0x2000, kExpF_Deadline1 = 0x4000, kExpF_Deadline2 = 0x1000, kExpF_None = 0x800;
constexpr uint32_t kExpF_Ctrl0 = 0x200, kExpF_Ctrl1 = 0x400, kExpF_CtrlVdev2 = 0x20000;
constexpr uint32_t kExpF_MgmtB0 = 0x4000A00, kExpF_MgmtB1 = 0x4000C00;
// MPDU descriptor bits.
constexpr uint32_t kW4Bit19 = 1u << 19, kW4EndA = 1u << 20, kW4EndB = 1u << 21, kW4EndC = 1u << 24;
constexpr uint32_t kW4PnMarked = 1u << 28;
constexpr uint32_t kAloneMarks = 3u << 4;     // bits 4-5 of the MPDU's flag byte 3 (byte 3 of word 5)
constexpr uint32_t kUserFlagPnTrack = 1u << 14;
constexpr uint32_t kUserCtrlWord = 5;          // the user parameters' seed of the control word
constexpr uint32_t kFlagsUserMask = 0xf, kFlagsUsersShift = 4, kFlagsFirst = 1u << 8, kFlagsSetup = 1u << 9,
                   kFlagsQueue = 1u << 10, kFlagsSelShift = 12;
constexpr uint32_t kMpduInfoLenMask = 0x3fff, kMpduInfoIdxShift = 16, kMpduInfoIdxMask = 0x3fff, kMpduInfoLast = 1u << 31;
constexpr uint32_t kTlvMpduTag = 0x40;
constexpr uint32_t kSubSounding = 1u << 0;
constexpr uint32_t kTidPaused = 1u << 1;
constexpr uint32_t kRcModeFallbackBits = 0x21;  // the vdev's rate-control mode that passes the fallback flags on
constexpr uint32_t kTidRateFallbackA = 1u << 21, kTidRateFallbackB = 1u << 22;  // TID flag word
constexpr uint32_t kW4RateFallbackA = 1u << 7, kW4RateFallbackB = 1u << 4;      // descriptor word 4
constexpr uint32_t kTidSendAlone = 1u << 8;   // the TID sends MPDUs with their alone mark by themselves

void fail(const char* fn, uint32_t line) { cmnos_assert(cmnos_assert_file_, fn, line); }
#define CHECK(cond, fn)                      \
  do {                                       \
    if (__builtin_expect(!(cond), 0)) fail(fn, __LINE__); \
  } while (0)

bool assisted(uint32_t policy) { return policy == kAssistPolicyA || policy == kAssistPolicyB || policy == kAssistPolicyC; }
uint32_t popcount(uint64_t v) { return (uint32_t)__builtin_popcountll(v); }
uint32_t lowest(uint64_t v) { return v ? (uint32_t)__builtin_ctzll(v) : kBits; }
uint32_t min3(uint32_t a, uint32_t b, uint32_t c) { return a < b ? (a < c ? a : c) : (b < c ? b : c); }
uint32_t min2(uint32_t a, uint32_t b) { return a < b ? a : b; }
// The bits below the position just past the n-th set bit of v (n >= 1).
uint64_t lowest_set_bits(uint64_t v, uint32_t n) {
  uint64_t out = 0;
  for (uint32_t i = 0; i < n && v; ++i) {
    const uint64_t b = v & (~v + 1);
    out |= b;
    v &= ~b;
  }
  return out;
}

wal_tx_desc* mpdu_at(uint32_t index) { return wal_tx_desc_at(wal_tx_desc_pool_get(), index); }

void list_reset(wal_tx_mpdu_list* l) {
  l->head = 0;
  l->tail = &l->head;
}
bool list_empty(const wal_tx_mpdu_list* l) { return l->head == 0; }
void list_append(wal_tx_mpdu_list* to, wal_tx_mpdu_list* from) {
  if (list_empty(from)) return;
  *to->tail = from->head;
  to->tail = from->tail;
  list_reset(from);
}

// The MPDU-info array of the descriptor's user 0.
uint8_t* mpdu_info(whal_ppdu_desc* d) { return d->tlv + whal_ppdu_tlv_offset(d->kind, kTlvMpduTag) + 4; }
void put_info(whal_ppdu_desc* d, uint32_t i, uint32_t v) { wlan_put_le32(mpdu_info(d) + 4 * i, v); }
uint32_t get_info(whal_ppdu_desc* d, uint32_t i) { return wlan_get_le32(mpdu_info(d) + 4 * i); }
uint32_t info_entry(const wal_tx_desc* m) {
  return (wal_tx_desc_mpdu_len(m) & kMpduInfoLenMask) | (uint32_t)(m->index & kMpduInfoIdxMask) << kMpduInfoIdxShift;
}


uint32_t tid_num(const wal_peer_tid* t) { return wal_peer_tid_num(t); }

// The PN slots the PPDU's K MPDUs hold, counted from the TID's first PN:
// the lowest slots of the TID's PN window that no PPDU posted earlier in
// the sequence holds. Returns the number of slots found.
uint32_t take_held_slots(const wal_peer_tid* t, const tx_send_seq* seq, wal_tx_ppdu* p, uint32_t K) {
  uint64_t held[TX_SEND_PN_WORDS] = {};
  for (const wal_tx_ppdu* o = seq->posted_head; o; o = o->next)
    for (uint32_t w = 0; w < TX_SEND_PN_WORDS; ++w) held[w] ^= o->pn_slots[w];
  uint32_t need = K, got = 0;
  for (uint32_t w = 0; w < TX_SEND_PN_WORDS && need; ++w) {
    uint64_t avail = t->pn_bitmap[w] & ~held[w];
    while (avail && need) {
      const uint64_t b = avail & (~avail + 1);
      p->pn_slots[w] |= b;
      avail &= ~b;
      --need;
      ++got;
    }
  }
  return got;
}

// The first PPDU of an assisted sequence: its window bitmap becomes its PN
// slot bitmap when its K-th position exists and the TID's PN window, up to
// that position, holds exactly those slots (window positions and PN slots
// then count from the same start). Where the peer's block acks left the
// two windows apart, the slots are taken as for any other PPDU: logged,
// not fatal, since the completion releases a PPDU's slots by its MPDUs.
bool assist_slots_from_window(const wal_peer_tid* t, wal_tx_ppdu* p, uint32_t K) {
  const uint64_t bmap = p->win_bitmap;
  const uint32_t upto = bitmap64_find_nth_set((uint32_t)bmap, (uint32_t)(bmap >> 32), K);
  const uint64_t mask = upto >= kBits ? ~0ull : (1ull << upto) - 1;
  if (upto == 0 || (t->pn_bitmap[0] & mask) != bmap) {
    WLAN_MSG(MSG_LEGACY_MED, "tx_send_compute_ppdu_pn: TID %d window 0x%x apart from its PN slots 0x%x", tid_num(t),
             (uint32_t)bmap, (uint32_t)t->pn_bitmap[0]);
    return false;
  }
  p->pn_slots[0] = bmap;
  for (uint32_t w = 1; w < TX_SEND_PN_WORDS; ++w) p->pn_slots[w] = 0;
  return true;
}

// The window after the first PPDU of an assisted sequence: the PPDU holds
// the position just below the window's lowest free one, and the free
// positions run unbroken from there to the top.
bool assist_window_continues(uint64_t win_bitmap, uint64_t ppdu_bmap) {
  const uint32_t f = lowest(win_bitmap);
  if (f == 0 || !((ppdu_bmap >> (f - 1)) & 1)) return false;
  return win_bitmap == 0 || (win_bitmap | ((1ull << f) - 1)) == ~0ull;
}

// A later PPDU of an assisted sequence takes the next positions of the
// window: from its lowest one, min(K, window size) positions in a row.
// Positions the peer's block acks left free out of order break the run;
// that is logged (the sequence still completes each PPDU by its own
// positions), not fatal.
void assist_check_later_bmap(const wal_peer_tid* t, uint64_t ppdu_bmap, uint32_t K) {
  const uint32_t pos = lowest(ppdu_bmap);
  const uint32_t n = min2(K, t->win_size);
  const uint64_t want = n >= kBits ? ~0ull : (1ull << n) - 1;
  const uint64_t got = pos >= kBits ? 0 : ppdu_bmap >> pos;
  if (got == want) return;
  wlan_log_write(kLogAssistBmap, wlan_log_ctl(kLogModule, WLAN_LOG_LEVEL_ALWAYS, 5), pos, t->win_size, K,
                 (uint32_t)ppdu_bmap, (uint32_t)(ppdu_bmap >> 32));
  WLAN_MSG(MSG_LEGACY_HIGH, "tx_send_post_user_data_ppdu: assisted PPDU at %d window %d count %d", pos, t->win_size, K);
  WLAN_MSG(MSG_LEGACY_HIGH, "tx_send_post_user_data_ppdu: bitmap 0x%x%08x", (uint32_t)(ppdu_bmap >> 32),
           (uint32_t)ppdu_bmap, 0);
}
wal_tx_mpdu_list* user_list(wal_tx_ppdu* p, tx_send_seq* s, uint32_t u) {
  (void)s;
  return &p->user[u].mpdu_list;
}

// Merges the software status of the TID's previous PPDU: the MPDUs to send
// again are carried into this PPDU. Its bitmaps come from a peer's block
// ack: one that overlaps what the TID still holds free, or whose retry
// positions lie outside its MPDUs, is a block-ack mismatch, not a reason to
// stop: the carry is dropped, the TID gets its BAR due and its MPDUs stay
// with the record for the completion path. Returns the carried count.
uint32_t merge_completion(wal_pdev* pdev, wal_tx_ppdu* p, tx_send_seq* seq, wal_peer_tid* t,
                          tx_send_ppdu_comp* c, wal_tx_mpdu_list* list, bool* mismatch) {
  *mismatch = false;
  const uint32_t off = (uint32_t)(t->win_start - c->win_start) % kSeqMod;
  const uint64_t all = off ? c->all_bitmap >> off : c->all_bitmap;
  const uint64_t retry = off ? c->retry_bitmap >> off : c->retry_bitmap;
  const uint64_t both = all | retry;
  if ((both & t->win_bitmap) || (retry & ~both)) {
    if (pdev && pdev->mac_ctx) whal_tracer_log_sw_event(pdev->mac_ctx, kTracerMergeEvent, 0, 0);
    WLAN_MSG(MSG_LEGACY_ERROR, "tx_send_align_and_check_bmaps: TID %u bitmaps overlap the window (start %u), BAR due",
             tid_num(t), t->win_start);
    t->sched_flags |= TX_SEND_TID_F_BAR_DUE;
    *mismatch = true;
    return 0;
  }
  // The MPDUs to retry take free window positions again; the others are
  // settled by the completion path.
  t->out_bitmap &= ~retry;
  t->win_bitmap |= retry;
  const uint32_t back = popcount(retry);
  t->free_slots = (uint8_t)min2((uint32_t)t->free_slots + back, t->win_size);
  if (c->flags & TX_PPDU_COMP_F_WIN_DONE) {
    if (assisted(seq->policy)) {
      CHECK(t->assist_carry >= 0 && (uint32_t)t->assist_carry <= c->mpdu_count, "tx_send_post_user_data_ppdu");
      c->mpdu_count -= (uint32_t)t->assist_carry;
      t->assist_carry = 0;
    }
  }
  uint32_t carried = 0;
  if (retry) {
    if (!list_empty(&c->mpdu_list)) {
      carried = c->mpdu_count;
      list_append(list, &c->mpdu_list);
    } else {
      CHECK(c->flags & TX_PPDU_COMP_F_WIN_DONE, "tx_send_post_user_data_ppdu");
    }
  } else {
    CHECK(c->mpdu_count == 0, "tx_send_post_user_data_ppdu");
  }
  c->flags |= TX_PPDU_COMP_F_CONSUMED;
  c->retry_bitmap = 0;
  (void)p;
  if (!assisted(seq->policy) && t->send_n_count < carried) t->send_n_count = (uint16_t)carried;
  return carried;
}

// The expiry value (µs) and descriptor flags of the PPDU.
void expiry(const wal_peer_tid* t, const tx_sched_cmd* cmd, uint32_t sched_q, uint32_t w2, uint32_t vdev_type,
            uint64_t* v, uint32_t* f) {
  const uint32_t tid = tid_num(t);
  const uint32_t timer_sel = 0;  // the vdev's timer selector
  if (tid == kTidCtrl || sched_q == kSchedQueueCtrl) {
    *f = timer_sel == 0 ? kExpF_Ctrl0 : kExpF_Ctrl1;
    *v = 0;
    if (w2 & TX_PPDU_F2_CTRL_EXPIRY) {
      *v = kExpiryDefault;
      *f |= kExpF_None;
      if (vdev_type == 2) *f |= kExpF_CtrlVdev2;
    }
    if (sched_q == kSchedQueueCtrl && cmd) {
      *v = cmd->deadline;
      *f |= timer_sel == 0 ? kExpF_Deadline0 : kExpF_Deadline1;
    }
    return;
  }
  if (tid == kTidMgmtC) {
    *v = 0;
    *f = timer_sel == 0 ? kExpF_Deadline0 : kExpF_Deadline1;
    return;
  }
  if (tid == kTidMgmtB) {
    *v = kExpiryMgmtB;
    *f = timer_sel == 0 ? kExpF_MgmtB0 : kExpF_MgmtB1;
    return;
  }
  if (cmd && cmd->deadline) {
    static constexpr uint32_t kByKind[3] = {kExpF_Deadline0, kExpF_Deadline1, kExpF_Deadline2};
    if (cmd->deadline_kind > 2) {
      *v = 0;
      *f = 0;
    } else {
      *v = cmd->deadline;
      *f = kByKind[cmd->deadline_kind];
    }
    return;
  }
  *v = sched_q == kSchedQueueLong ? kExpiryLong : kExpiryDefault;
  *f = kExpF_None;
}

// The MAC layer's view of the user's rate record.
void rate_series_rec(const tx_send_rate_rec* r, whal_rate_series_rp* rp) {
  memset(rp, 0, sizeof *rp);
  for (uint32_t s = 0; s < TX_RATE_SERIES; ++s) {
    for (uint32_t b = 0; b < TX_RATE_BWS; ++b) {
      rp->rc_flags[s][b] = (uint16_t)(r->rate_word[s][b] | (r->chain_mask[s][b] & 0xf));
      rp->rate_rix[s][b] = r->rate_rix[s][b];
      rp->fixed_power[s][b] = r->power[s][b] < 0 ? r->power[s][b] : 0;
    }
    rp->cmd_count[s] = r->tries[s][0];
    rp->avail_mask[s] = r->bw_mask[s];
  }
  rp->dur_exp = -1;
}
}  // namespace

// ---- the hardware-scheduler section ----
namespace {
constexpr uint32_t kDescNodeBytes = 1024;
constexpr uint32_t kSectionTlvWord = 2, kPeerLinkWord = 7, kPhysHiBits = 0x1f;
}  // namespace
static_assert(sizeof(whal_ppdu_desc) + WHAL_PPDU_SECTION_BYTES <= kDescNodeBytes,
              "the section fits behind the descriptor in its node");

uint8_t* tx_send_ppdu_section(whal_ppdu_desc* desc) {
  return reinterpret_cast<uint8_t*>(desc) + ((sizeof(whal_ppdu_desc) + 3) & ~(size_t)3);
}

void tx_send_ppdu_link_peer(whal_ppdu_desc* d, const uint8_t* section, const void* peer_entry) {
  uint8_t* s = const_cast<uint8_t*>(section);
  memset(s, 0, WHAL_PPDU_SECTION_BYTES);
  const uint64_t tlv = convert_virt_to_phys((uintptr_t)d->tlv);
  wlan_put_le32(s + 4 * kSectionTlvWord, (uint32_t)tlv);
  wlan_put_le32(s + 4 * (kSectionTlvWord + 1), (uint32_t)(tlv >> 32) & kPhysHiBits);
  const uint64_t pe = convert_virt_to_phys((uintptr_t)peer_entry);
  d->cmd[kPeerLinkWord] = (uint32_t)pe;
  d->cmd[kPeerLinkWord + 1] = (uint32_t)(pe >> 32) & kPhysHiBits;
}

// ---- records ------------------------------------------------------------------------------------
void tx_send_ppdu_prealloc_init(wal_tx_pdev* ctx, tx_send_seq* seq, uint32_t count) {
  static const char fn[] = "tx_send_ppdu_prealloc_init";
  CHECK(ctx && seq, fn);
  if (!seq->prealloc_tail) {
    seq->prealloc_head = nullptr;
    seq->prealloc_tail = &seq->prealloc_head;
  }
  static_assert(sizeof(wal_tx_ppdu) <= 320 && sizeof(whal_ppdu_desc) <= 1024, "records fit their pools");
  for (uint32_t i = 0; i < count; ++i) {
    auto* p = static_cast<wal_tx_ppdu*>(ctx->pool_320 ? _pool_alloc(ctx->pool_320) : nullptr);
    CHECK(p, fn);
    auto* d = static_cast<whal_ppdu_desc*>(ctx->pool_1024 ? _pool_alloc(ctx->pool_1024) : nullptr);
    CHECK(d, fn);
    memset(p, 0, sizeof *p);
    memset(d, 0, sizeof *d);
    p->list_kind = TX_PPDU_LIST_SU;
    p->desc = d;
    p->win_start = TX_PPDU_NO_WIN_START;
    for (wal_tx_ppdu_user& u : p->user) list_reset(&u.mpdu_list);
    *seq->prealloc_tail = p;
    seq->prealloc_tail = &p->next;
  }
}

void tx_send_ppdu_prealloc_free(wal_tx_pdev* ctx, tx_send_seq* seq) {
  static const char fn[] = "tx_send_ppdu_prealloc_free";
  CHECK(ctx && seq, fn);
  for (wal_tx_ppdu* p = seq->prealloc_head; p;) {
    wal_tx_ppdu* next = p->next;
    CHECK(p->list_kind == TX_PPDU_LIST_SU && p->desc, fn);
    _pool_free(ctx->pool_1024, p->desc);
    _pool_free(ctx->pool_320, p);
    p = next;
  }
  seq->prealloc_head = nullptr;
  seq->prealloc_tail = &seq->prealloc_head;
}

wal_tx_ppdu* tx_send_ppdu_get(tx_send_seq* seq, uint32_t kind) {
  static const char fn[] = "tx_send_ppdu_get";
  CHECK(seq && kind <= TX_PPDU_LIST_MU, fn);
  wal_tx_ppdu* p = seq->prealloc_head;
  CHECK(p, fn);
  if (kind == TX_PPDU_LIST_SU) {
    seq->prealloc_head = p->next;
    if (!seq->prealloc_head) seq->prealloc_tail = &seq->prealloc_head;
    p->next = nullptr;
  }
  p->win_start = TX_PPDU_NO_WIN_START;
  p->seq = seq;
  p->owner = seq;
  p->seq_flags = 0;
  p->cmd_idx = 0;
  p->cts_fallback = 0;
  p->data_at = 0;
  p->duration = 0;
  if (!assisted(seq->policy)) {
    CHECK(list_empty(&p->user[0].mpdu_list), fn);
    list_reset(&p->user[0].mpdu_list);
  } else if (seq->policy == kAssistPolicyA || seq->policy == kAssistPolicyB) {
    seq->assist_head = nullptr;
    seq->assist_tail = &seq->assist_head;
  }
  return p;
}

void tx_send_ppdu_put(tx_send_seq* seq, wal_tx_ppdu* p) {
  static const char fn[] = "tx_send_ppdu_put";
  CHECK(seq && p, fn);
  if (p->list_kind == TX_PPDU_LIST_MU) return;
  CHECK(p->list_kind == TX_PPDU_LIST_SU && p->desc, fn);
  p->user[0].ctrl &= ~0xffu;
  p->mpdu_total = 0;
  p->win_bitmap = 0;
  p->spare = 0;
  p->pn_lo = p->pn_hi = 0;
  memset(p->pn_slots, 0, sizeof p->pn_slots);
  CHECK(list_empty(&p->user[0].mpdu_list), fn);
  p->seq = nullptr;
  p->next = nullptr;
  if (!seq->prealloc_tail) seq->prealloc_tail = &seq->prealloc_head;
  *seq->prealloc_tail = p;
  seq->prealloc_tail = &p->next;
}

// ---- window and PN bookkeeping ------------------------------------------------------------------
uint64_t tx_send_compute_ppdu_bmap(wal_peer_tid* t, uint32_t n, const tx_send_seq* seq, uint32_t release) {
  static const char fn[] = "tx_send_compute_ppdu_bmap";
  const bool as = seq && assisted(seq->policy);
  uint32_t m = n;
  if (as) {
    if (release) {
      const uint32_t give = min2((uint32_t)t->assist_carry, t->free_slots);
      t->assist_carry = (int16_t)(t->assist_carry - (int32_t)give);
      return 0;
    }
    CHECK(n <= t->win_size, fn);
    if (t->free_slots == 0) {
      t->assist_carry = (int16_t)(t->assist_carry + (int32_t)n);
      return n >= kBits ? ~0ull : (1ull << n) - 1;
    }
    m = min2(n, t->free_slots);
    t->assist_carry = (int16_t)(t->assist_carry + (int32_t)(n - m));
  }
  if (release) return 0;
  CHECK(m <= t->free_slots, fn);
  t->free_slots = (uint8_t)(t->free_slots - m);
  uint64_t take;
  if (m == kBits) {
    take = t->win_bitmap;
  } else {
    CHECK(popcount(t->win_bitmap) >= m, fn);
    take = lowest_set_bits(t->win_bitmap, m);
  }
  t->win_bitmap &= ~take;
  t->out_bitmap |= take;
  return take;
}

void tx_send_align_pn_bmap(wal_pdev*, const wal_peer_tid* t, uint64_t* fpn_lo, uint64_t* fpn_hi,
                           uint64_t b[TX_SEND_PN_WORDS]) {
  static const char fn[] = "tx_send_align_pn_bmap";
  CHECK(t->pn_bitmap[0] & 1, fn);
  if (b[0] & 1) return;
  uint32_t s = 0;
  for (uint32_t w = 0; w < TX_SEND_PN_WORDS; ++w) {
    if (b[w]) {
      s = w * kBits + lowest(b[w]);
      break;
    }
    s = (w + 1) * kBits;
  }
  CHECK(s <= 254, fn);
  const int32_t e = tx_send_pn_step_exp(t);
  const uint64_t step = e >= 0 ? (uint64_t)s << e : (uint64_t)s >> -e;
  const uint64_t was = *fpn_lo;
  *fpn_lo += step;
  if (*fpn_lo < was) ++*fpn_hi;
  const uint32_t ws = s / kBits, bs = s % kBits;
  for (uint32_t w = 0; w < TX_SEND_PN_WORDS; ++w) {
    const uint64_t lo = w + ws < TX_SEND_PN_WORDS ? b[w + ws] : 0;
    const uint64_t hi = w + ws + 1 < TX_SEND_PN_WORDS ? b[w + ws + 1] : 0;
    b[w] = bs ? (lo >> bs) | (hi << (kBits - bs)) : lo;
  }
}

uint32_t tx_send_compute_ppdu_length(wal_peer_tid* t, uint32_t series, const tx_send_rate_rec* rate,
                                     const void* rate_table, uint32_t requested, uint32_t duration) {
  static const char fn[] = "tx_send_compute_ppdu_length";
  CHECK(series <= 1 && rate, fn);
  wal_pdev* pdev = t && t->peer ? t->peer->pdev : nullptr;
  const uint32_t dur = min2(kVdevAggrDurUs, duration ? duration : kVdevAggrDurUs);
  uint32_t best = 0;
  for (uint32_t b = 0; b <= rate->max_bw[series]; ++b) {
    CHECK(b <= kBwMax, fn);
    if (!(rate->bw_mask[series] & (1u << b))) continue;
    const uint32_t len = wal_rc_get_max_ppdu_len(pdev, rate_table, rate->rate_rix[series][b], dur);
    if (len > requested) return requested;
    if (len > best) best = len;
  }
  return best;
}

// ---- one user's part of a data PPDU ---------------------------------------------------------------
uint32_t tx_send_post_user_data_ppdu(wal_pdev* pdev, wal_txq* q, void* comp_rec, wal_peer_tid* t,
                                     tx_send_sub_seq* sub, tx_send_rate_rec* rate, uint32_t* up, uint32_t flags,
                                     uint32_t sub_idx) {
  static const char fn[] = "tx_send_post_user_data_ppdu";
  static const char fn_info[] = "tx_send_construct_ppdu_info";
  CHECK(pdev && q && t && sub && sub->seq && rate && up, fn);
  tx_send_seq* seq = sub->seq;
  tx_sched_cmd* cmd = seq->cmd;
  auto* comp = static_cast<tx_send_ppdu_comp*>(comp_rec);
  wal_tx_pdev* ctx = static_cast<wal_tx_pdev*>(pdev->tx_send);
  const uint32_t u = flags & kFlagsUserMask;
  const uint32_t n_users = (flags >> kFlagsUsersShift) & 0xf;
  const uint32_t uflags = up[TX_SEQ_UP_FLAGS];
  const bool pn_track = (uflags & kUserFlagPnTrack) != 0;
  const bool as = assisted(seq->policy);
  CHECK(u < TX_PPDU_USERS, fn);
  // Take a PPDU record and reset the user's part.
  wal_tx_ppdu* p = tx_send_ppdu_get(seq, n_users > 1 ? TX_PPDU_LIST_MU : TX_PPDU_LIST_SU);
  p->sub_idx = (uint8_t)sub_idx;
  wal_tx_ppdu_user& us = p->user[u];
  us.ctrl = 0;
  us.mpdus = 0;
  us.flags[0] = up[TX_SEQ_UP_SEED];
  us.flags[1] = up[TX_SEQ_UP_SEED + 1];
  us.flags[2] = up[TX_SEQ_UP_SEED + 2];
  if (pn_track) us.flags[1] |= TX_PPDU_F3_PN_TRACK;
  wal_tx_mpdu_list* list = user_list(p, seq, u);
  // Under the TID lock, the MPDUs to send again.
  uint32_t R = 0;
  cmnos_rmutex_lock(&t->lock);
  if (comp && (comp->flags & TX_PPDU_COMP_F_RETRY)) {
    // The window moves only on this thread: its start is checked before
    // the lock, so that a stop does not leave the lock held.
    CHECK((uint32_t)(t->win_start - comp->win_start) % kSeqMod < kBits, "tx_send_align_and_check_bmaps");
    if (as) CHECK(t->win_start == comp->win_start, "tx_send_align_and_check_bmaps");
    bool mismatch = false;
    R = merge_completion(pdev, p, seq, t, comp, list, &mismatch);
  } else if (!comp) {
    CHECK(t->assist_carry == 0, fn);
  }
  // The queue count moves under this lock when a frame is queued on another thread.
  const uint32_t M = t->queued;
  cmnos_rmutex_unlock(&t->lock);
  // Mark an assisted PPDU (and the first one of the sequence).
  if (as) {
    us.flags[1] |= TX_PPDU_F3_ASSIST;
    if (seq->data_ppdus == 0) us.flags[1] |= TX_PPDU_F3_ASSIST_FIRST;
  }
  const uint32_t A = up[TX_SEQ_UP_MAX_MPDUS];
  CHECK(A != 0, fn);
  uint32_t B;
  if (!(us.flags[0] & TX_PPDU_F2_AGGR)) {
    B = t->free_slots ? 1 : 0;
  } else {
    uint32_t W = t->free_slots;
    // A later PPDU of an assisted sequence may take up to the sequence's
    // remaining MPDU limit, but no more than the window has free: each
    // PPDU's MPDUs hold their own positions (their sequence numbers), by
    // which its block ack is settled. Positions owed beyond the window
    // would repeat sequence numbers still in flight.
    if (as && seq->data_ppdus) W = seq->pn_cont ? min2(seq->mpdu_limit, t->free_slots) : 0;
    const uint32_t S = cmd ? cmd->send_n_count : kNoSendN;
    B = min2(W, S);
  }
  const uint32_t C = min2(B, A);
  uint32_t D;
  const uint32_t kind = seq->kind;
  if (kind == 1 || kind == 3 || kind == 5 || kind == 8) {
    D = min2(C, t->win_size / 2u);
  } else {
    D = min3(C, kBits, t->win_size);
    if ((kind == kKindPolicyHalfA || kind == kKindPolicyHalfB) && ctx && ctx->assist_mpdu_limit)
      D = min2(D, ctx->assist_mpdu_limit / 2u);
  }
  CHECK(R <= D, fn);
  const uint32_t E = D - R;
  // The peer record has no no-halving flag yet: every peer halves.
  const bool no_halving = false;
  uint32_t N;
  if (!no_halving && seq->policy > kHalvingPolicyAbove && M >= kHalvingMin && M <= kHalvingMax && E > 0)
    N = min3(M / 2, kHalvingCap, E);
  else
    N = min2(E, M);
  if (R + N == 0) {
    tx_send_ppdu_put(seq, p);
    return 0;
  }
  // The rate series the PPDU uses.
  const uint32_t series = rate->series_idx == TX_RATE_SERIES_NONE ? 0 : rate->series_idx;
  // The scheduler's command carries a PPDU count (1 on send-N credit, else
  // up to 10), not a duration: read as microseconds it cut every PPDU to a
  // few bytes and so to its head MPDU. The vdev's aggregation duration
  // limit alone bounds the bytes.
  const uint32_t L = tx_send_compute_ppdu_length(t, series, rate, nullptr, up[TX_SEQ_UP_BYTES], 0);
  // Reserve the PN credit for new MPDUs.
  uint32_t P = 0;
  const bool reserve = pn_track && N > 0;
  if (reserve) P = tx_send_compute_pn_credit(t);
  // Reset the PPDU descriptor and take the TID lock for the MPDU walk.
  whal_ppdu_desc* d = p->desc;
  if (flags & kFlagsFirst) whalResetPpduDesc(d, WHAL_PPDU_KIND_STD, 1);
  cmnos_rmutex_lock(&t->lock);
  uint32_t T = 0, i = 0, reserved = 0, newly = 0;
  bool bit19 = false, any_retry = false;
  const bool alone_rule = (t->sched_flags & kTidSendAlone) && (up[kUserCtrlWord] & TX_PPDU_CTRL_SEND_ALONE);
  for (uint32_t idx = list->head; idx; idx = mpdu_at(idx)->word[12], ++i) {
    wal_tx_desc* m = mpdu_at(idx);
    put_info(d, i, info_entry(m));
    T += wal_tx_desc_mpdu_len(m);
    if (m->word[4] & WAL_TX_DESC_W4_RETRY) {
      any_retry = true;
    }
    if (m->word[4] & kW4Bit19) bit19 = true;
    if (m->word[4] & (kW4EndA | kW4EndB | kW4EndC)) {
      CHECK(m->word[12] == 0, fn);
      N = 0;
    }
    if (alone_rule && ((m->word[5] >> 24) & kAloneMarks)) {
      CHECK(R == 1, fn);
      us.flags[0] &= ~TX_PPDU_F2_AGGR;
      N = 0;
    }
  }
  CHECK(i == R, fn);
  if (T > L) N = 0;
  // Walk the TID's queue for the retried and new MPDUs.
  uint32_t* link = &t->q_head;
  bool abandoned = false;
  while (i < R + N) {
    const uint32_t idx = *link;
    CHECK(idx, fn_info);
    wal_tx_desc* m = mpdu_at(idx);
    const bool has_pn = (m->word[4] & kW4PnMarked) != 0;
    bool last = false;
    // No PN credit for a new MPDU at the head: stop.
    if (reserve && P == 0 && !has_pn) {
      wlan_log_write(kLogNoPnCredit, wlan_log_ctl(kLogModule, WLAN_LOG_LEVEL_ALWAYS, 4), tid_num(t), R, newly,
                     reserved);
      WLAN_MSG(MSG_LEGACY_HIGH, "contruct_ppdu_info(TID=%d,0x%x): UNMARKED PN @head,no PN credits", tid_num(t),
               (uint32_t)(uintptr_t)t, 0);
      WLAN_MSG(MSG_LEGACY_HIGH, "contruct_ppdu_info: %d/%d/%d", R, newly, reserved);
      if (i == 0) abandoned = true;
      break;
    }
    // An MPDU that ends the PPDU.
    if (m->word[4] & kW4EndC) {
      if (i > 0) {
        seq->user_mark[0] = (seq->user_mark[0] & ~(3u << 4)) | (1u << 5);
        break;
      }
      if (seq->data_ppdus) {
        abandoned = true;
        break;
      }
      last = true;
    } else if (m->word[4] & (kW4EndA | kW4EndB)) {
      last = true;
    }
    // An MPDU that must go alone.
    if (alone_rule && ((m->word[5] >> 24) & kAloneMarks)) {
      if (i > 0) break;
      us.flags[0] &= ~TX_PPDU_F2_AGGR;
      last = true;
    }
    // Stop at the length limit; else add the MPDU.
    const uint32_t len = wal_tx_desc_mpdu_len(m);
    if (T + len > L && i > 0) break;
    put_info(d, i, info_entry(m));
    T += len;
    if (T > L) {
      last = true;
      if (!has_pn && reserve) {
        CHECK(P != 0, fn_info);
        --P;
        ++reserved;
        m->word[4] |= kW4PnMarked;
      }
    } else if (!reserve || has_pn) {
      // Note a retried MPDU.
      if (m->word[4] & WAL_TX_DESC_W4_RETRY) {
        any_retry = true;
      }
    } else {
      CHECK(P != 0, fn_info);
      --P;
      ++reserved;
      m->word[4] |= kW4PnMarked;
      if (P == 0) last = true;
    }
    // Count the MPDU and move on.
    if (m->word[4] & kW4Bit19) bit19 = true;
    ++i;
    ++newly;
    link = &m->word[12];
    if (last) break;
  }
  if (abandoned) {
    CHECK(R == 0 && newly == 0 && seq->data_ppdus, fn_info);
  }
  const uint32_t K = R + newly;
  // Mark the last MPDU of the PPDU.
  if (K) {
    put_info(d, K - 1, get_info(d, K - 1) | kMpduInfoLast);
    put_info(d, K, 0);
  }
  // Control bit 0 for a paused send-N TID.
  if (bit19 || ((t->sched_flags & kTidPaused) && t->send_n_reason && !(t->send_n_reason & (1 << 6))))
    us.ctrl |= TX_PPDU_CTRL_BIT0;
  // Move the TID's PN on by the MPDUs reserved.
  if (pn_track && reserved) tx_send_update_tid_pn(t, reserved);
  // Nothing to send: give the PPDU back.
  if (K == 0) {
    cmnos_rmutex_unlock(&t->lock);
    tx_send_ppdu_put(seq, p);
    return 0;
  }
  us.mpdus = K;
  p->mpdu_total += K;
  p->win_bitmap = tx_send_compute_ppdu_bmap(t, K, seq, 0);
  if (newly) {
    // Unlink the new MPDUs from the queue head and append them to the user's list.
    const uint32_t first = t->q_head;
    t->q_head = *link;
    if (!t->q_head) {
      t->q_tail = &t->q_head;
      t->last_msdu = nullptr;
      t->subframes = 100;
    }
    *list->tail = first;
    list->tail = link;
    *link = 0;
  }
  CHECK(t->queued >= newly, fn);
  t->queued = (uint16_t)(t->queued - newly);
  CHECK(t->queued <= t->pending_descs, fn);
  ++t->ppdus_in_flight;
  CHECK(t->out_bitmap & 1, fn);
  // An assisted PPDU uses up the sequence's MPDU limit.
  if (as) {
    CHECK(K <= seq->mpdu_limit, fn);
    seq->mpdu_limit -= K;
    if (seq->data_ppdus) {
      assist_check_later_bmap(t, p->win_bitmap, K);
    } else {
      CHECK(!seq->pn_cont, fn);
      // The hardware goes on where this PPDU ends only when it ends right
      // below the window's free positions and those run whole to the top.
      if (assist_window_continues(t->win_bitmap, p->win_bitmap) &&
          tx_send_hw_assist_pn_continuity_check(pdev, t, K, pn_track, 0))
        seq->pn_cont = 1;
    }
  }
  const uint16_t win_start = t->win_start;
  cmnos_rmutex_unlock(&t->lock);
  // The user's control word and descriptor set-up.
  us.ctrl = (up[kUserCtrlWord] & ~TX_PPDU_CTRL_BIT0) | (us.ctrl & TX_PPDU_CTRL_BIT0);
  p->user_mask |= (uint8_t)(1u << u);
  whalSetupPpduDesc(d, u, n_users ? n_users : 1, flags & kFlagsFirst);
  uint64_t V = 0;
  uint32_t F = 0;
  const uint32_t sched_q = q->cls;
  const uint32_t vdev_type = t->peer && t->peer->vdev ? t->peer->vdev->type : 0;
  expiry(t, cmd, sched_q, us.flags[0], vdev_type, &V, &F);
  p->wdog_ms = q->wdog_ms ? kWdogBaseMs + (uint32_t)((q->wdog_ms > V / 1000) ? q->wdog_ms : V / 1000) : 0;
  whal_ppdu_setup_params sp{};
  if (flags & kFlagsSetup) {
    sp.start_time = V;
    sp.prot_duration = cmd && (cmd->flags & TX_SCHED_CMD_F_ASSIST) ? cmd->txop_budget : sub->txop_budget;
    us.flags[1] |= F;
    if (seq->cmds_posted == 0) us.flags[1] |= (1u << 3) | (1u << 19);
    if (seq->policy > kHalvingPolicyAbove) us.flags[0] |= 1u << 19;
    if (tid_num(t) > kTidQosMax) us.flags[1] |= 1u << 29;
    const uint32_t fl[3] = {us.flags[0], us.flags[1], us.flags[2]};
    whalFillPpduSetupTlv(pdev->mac_ctx ? pdev->mac_ctx->mac_id : 0, d, fl, &sp);
  }
  // Every data PPDU keeps the window start its bitmap was taken against,
  // so that its completion places its MPDUs (assisted sequences too).
  if (seq->cmds_posted == 0) CHECK(p->win_bitmap == (t->out_bitmap & p->win_bitmap), fn);
  p->win_start = win_start;
  if (rate->tries[series][0] >= 2 && !any_retry) us.flags[2] |= 1u << 5;
  // The vdev's rate-control mode 0x21 hands the TID's two rate-fallback
  // flags to the descriptor.
  if (t->peer && t->peer->vdev && t->peer->vdev->rc_mode == kRcModeFallbackBits) {
    if (t->sched_flags & kTidRateFallbackA) us.flags[2] |= kW4RateFallbackA;
    if (t->sched_flags & kTidRateFallbackB) us.flags[2] |= kW4RateFallbackB;
  }
  // The peer entry: the 152-byte record of the peer's key.
  wal_peer* peer = t->peer;
  uint8_t* entry = peer && peer->key ? reinterpret_cast<uint8_t*>(peer->key->hw) : nullptr;
  CHECK(entry, fn);
  whal_rate_series_rp rp;
  rate_series_rec(rate, &rp);
  const uint32_t rw[6] = {7, 0, 0, 0, (uint32_t)rp.rc_flags[series][0], 0};
  const uint32_t tid_field = tid_num(t) | (uint32_t)(peer->peer_id & 0x7f) << 7;
  uint8_t* section = tx_send_ppdu_section(d);
  tx_send_ppdu_link_peer(d, section, entry);
  whalUpdatePpduHwschedDesc(pdev->mac_ctx, d, rw, section, uflags & 0xffff, uflags >> 16, us.flags[0], us.flags[1],
                            0, u, 0, t->win_size, tid_field, q->hw_num);
  {
    const uint32_t fl[3] = {us.flags[0], us.flags[1], us.flags[2]};
    whal_rate_series_sp ssp{};
    whalSetupPdgRateSeries(pdev->mac_ctx, d, fl, series, &rp, nullptr, &ssp, u, 0, 5, rate->bw_mask[series]);
  }
  // The PN snapshot.
  uint32_t pn_block[4] = {};
  uint32_t slot_block[8] = {};
  if (pn_track) {
    cmnos_rmutex_lock(&t->lock);
    p->pn_lo = t->fpn_lo;
    p->pn_hi = t->fpn_hi;
    // The first PPDU of an assisted sequence uses its window positions as
    // its PN slots, when they are the slots its MPDUs hold; any other PPDU
    // takes the lowest held slots no earlier PPDU of the sequence holds.
    const bool from_window = as && seq->data_ppdus == 0 && assist_slots_from_window(t, p, K);
    const uint32_t got = from_window ? K : take_held_slots(t, seq, p, K);
    cmnos_rmutex_unlock(&t->lock);
    CHECK(got == K, "tx_send_compute_ppdu_pn");
    pn_block[0] = (uint32_t)p->pn_lo;
    pn_block[1] = (uint32_t)(p->pn_lo >> 32);
    pn_block[2] = (uint32_t)p->pn_hi;
    pn_block[3] = (uint32_t)(p->pn_hi >> 32);
    for (uint32_t w = 0; w < TX_SEND_PN_WORDS; ++w) {
      slot_block[2 * w] = (uint32_t)p->pn_slots[w];
      slot_block[2 * w + 1] = (uint32_t)(p->pn_slots[w] >> 32);
    }
  }
  // The user's window, PN and slot fields and the scheduler extension.
  whalSetPpduUserTlvFields(d, win_start, (uint32_t)p->win_bitmap, (uint32_t)(p->win_bitmap >> 32), pn_block,
                           slot_block, u);
  whalPpduAdjustMpduInfoArray(d, WHAL_PPDU_KIND_STD, u, K);
  whalUpdatePpduHwschedSuExt(pdev->mac_ctx, d, WHAL_PPDU_KIND_STD, q->hw_num);
  // Queue the PPDU at the end of the sequence's posted list.
  if (flags & kFlagsQueue) {
    p->next = nullptr;
    wal_tx_ppdu** at = &seq->posted_head;
    while (*at) at = &(*at)->next;
    *at = p;
    tx_send_queue_to_hw(pdev, ctx, q, p, t, (sub->flags & kSubSounding) ? 0 : 1);
  }
  // Take the MPDUs sent off the send-N count.
  if (cmd && cmd->send_n_count != kNoSendN) {
    CHECK(K <= cmd->send_n_count, fn);
    cmd->send_n_count = (uint16_t)(cmd->send_n_count - K);
  }
  return K;
}

uint32_t tx_send_construct_user_ppdus(wal_pdev* pdev, tx_send_sub_seq* sub, tx_send_ppdu_comp* comp, wal_txq* q,
                                      uint32_t sub_idx) {
  tx_send_seq* seq = sub->seq;
  const uint32_t n = seq->cmd ? seq->cmd->n_users : 0;
  if (n == 0) return 0;
  for (uint32_t u = 0; u < n && u < TX_SEQ_USERS; ++u) {
    tx_send_seq_user& su = seq->user[u];
    const uint32_t sel = su.params[1] & 3;  // the user record's rate-series selector
    uint32_t flags = u | n << kFlagsUsersShift | sel << kFlagsSelShift;
    if (u == 0) flags |= kFlagsFirst;
    if (u + 1 == n) flags |= kFlagsSetup | kFlagsQueue;
    if (!tx_send_post_user_data_ppdu(pdev, q, comp, su.tid, sub, &sub->rate[u], su.params, flags, sub_idx)) return 1;
  }
  return 0;
}

// ---- posting --------------------------------------------------------------------------------------
namespace {
// The MAC's medium-busy cycle, transmit-frame and receive-frame counters at
// the post.
void ppdu_mib_snapshot(whal_mac_ctx* mac, wal_tx_ppdu* p) {
  uint32_t w[WHAL_RX_MIB_WORDS];
  whalGetMibCycleCounts(mac, w);
  p->post_cycles = w[WHAL_MIB_BUSY];
  p->post_tx_frames = w[WHAL_MIB_TX_FRAMES];
  p->post_rx_frames = w[WHAL_MIB_RX_FRAMES];
}
}  // namespace

void tx_send_queue_to_hw(wal_pdev* pdev, wal_tx_pdev* ctx, wal_txq* q, wal_tx_ppdu* p, wal_peer_tid* t,
                         uint32_t trigger) {
  static const char fn[] = "tx_send_queue_to_hw";
  CHECK(pdev && ctx && q && p && p->desc, fn);
  // Post the descriptor (and trigger the command ring).
  whal_hwsch_post_cmd(ctx->mac, q->hw_num, p->desc);
  if (trigger) whal_hwsch_trig_cmd_ring(ctx->mac, q->hw_num);
  // Count the PPDU outstanding on the queue.
  ++q->outstanding;
  // The post time and the MIB counters at the post (medium-busy cycles,
  // transmitted and received frames) for the stall check and the assist.
  p->post_time = whal_wmac_get_cur_time64(ctx->mac, kCurTimeGlobal);
  ppdu_mib_snapshot(ctx->mac, p);
  ctx->last_ppdu_post_time = p->post_time;
  q->last_post_time = p->post_time;
  // Arm the queue's watchdog for a triggered post.
  if (trigger && q->wdog_ms) {
    CHECK(p->wdog_ms != 0, fn);
    cmnos_timer_disarm(&q->wdog_timer);
    cmnos_timer_arm(&q->wdog_timer, (uint64_t)p->wdog_ms * 1000u, 0);
  }
  // Note the post for the stall check.
  if (q->wdog_ms) {
    q->last_post_cycles = p->post_cycles;
    q->stall_post_us = cmnos_get_time_us64();
  }
  q->stall_flag = 1;
  // The pdev's PPDU counter (self-generated PPDUs, which have no TID, too).
  ++pdev->tx_ppdus;
  // Record the PPDU's packet info when armed.
  if (wal_tx_pkt_type_armed(WAL_TX_PKT_INFO_REC_PPDU)) tx_send_post_pkt_info(pdev, q, p, t);
}

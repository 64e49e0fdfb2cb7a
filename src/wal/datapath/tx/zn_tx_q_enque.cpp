// TID enqueue: one MSDU, described by its MSDU record, onto a peer's TID
// queue.
//
// The enqueue admits the frame (a vdev of type 0 takes frames only for a
// peer in one of its admitting states), charges the descriptor budget of
// the vdev's bin set (firmware-built frames bypass it), takes a transmit
// descriptor and fills it and its MSDU bank entry, and then either appends
// the MSDU to the A-MSDU at the tail of the queue or starts a new MPDU (at
// the tail, or for a priority frame behind the MPDUs already under way). A
// TID 0-16 whose queue was empty, and any TID above 16, wakes the transmit
// scheduler. A frame the enqueue cannot take is discarded: a host frame
// returns to the host through the completion path with reason 4, a
// firmware-built frame goes back to its caller (result 2).
//
// The header summary is six half-words taken from the frame as the host
// gave it (each from two frame bytes, the high byte first): for an
// Ethernet-style frame the record's frame control, the key bytes, the
// source and destination address bytes 3-4 and the protocol; for a raw
// 802.11 or native Wi-Fi frame the frame control, the sequence control (raw
// only), the BSSID, source and destination bytes 3-4 chosen by the DS bits,
// and the protocol. Only the bytes the host transferred are read: a field
// past them stays 0.
//
// The MPDU length is the TID's header length plus the MSDU, the extra
// address of a four-address frame and the FCS, less the security overhead
// the MAC does not add to a frame sent unencrypted. The pdev's data-stall
// debug mode 5 takes 8 bytes off instead of adding the FCS (0 at least).
#include <stddef.h>
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_time.h"
#include "os/plat_mem_region.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_core_ops.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/zn_wal_connection_pause.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/datapath/tx/wal_tx_local.h"
#include "wal/datapath/tx/zn_tx_hdr_info.h"
#include "wal/datapath/tx/zn_wal_tx_de.h"
#include "wal/datapath/tx/tx_sched.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/zn_wal_tx_dm.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"
#include "wal/datapath/tx/zn_wal_tx_flush.h"

CMNOS_ASSERT_FILE("zn_tx_q_enque");

namespace {
// Header-summary positions.
enum : uint32_t {
  kHdrFc = 0, kHdrSeq = 1, kHdrBssid = 2, kHdrSrc = 3, kHdrDst = 4, kHdrProto = 5,
};
// Frame offsets of an 802.11 frame: the addresses and sequence control;
// bytes 3-4 of an address are its summary part.
enum : uint32_t {
  kWlanFc = 0, kWlanA1 = 4, kWlanA2 = 10, kWlanA3 = 16, kWlanSeqLo = 22, kWlanSeqHi = 23,
  kAddrPart = 3,
};
// DS bits of the frame control's second byte.
enum : uint8_t { kToDs = 0x01, kFromDs = 0x02 };

bool has(uint32_t n, uint32_t off, uint32_t len) { return off <= n && len <= n - off; }
// Two frame bytes at `off`, the first as the high byte; 0 when not present.
uint16_t hi_first(const uint8_t* f, uint32_t n, uint32_t off) {
  return has(n, off, 2) ? (uint16_t)(f[off] << 8 | f[off + 1]) : 0;
}

// Security overhead of a frame the MAC sends unencrypted, by the cipher
// field of the key's first word (bits 16-19): its cipher class, then the
// overhead of the class in bytes.
constexpr uint8_t kCipherClass[] = {3, 2, 5, 1, 4, 7, 6, 0, 8, 9, 10, 0};
constexpr uint8_t kClassOverhead[] = {0, 8, 8, 8, 20, 12, 16, 34, 24, 24, 24};
constexpr uint32_t kCipherShift = 16, kCipherMask = 0xf;
constexpr uint16_t kFcProtected = 1u << 14;   // of the peer's frame-control template
constexpr uint32_t kFourAddrExtra = 6, kFcsBytes = 4;
// The pdev's data-stall debug mode that takes 8 bytes off a new MPDU's
// length instead of adding the FCS.
constexpr uint32_t kDataStallShortMpdu = 5, kDataStallLess = 8;
// Word 4 bit 18: the frame goes out protected; the MPDU length's parts in
// words 5 and 6.
constexpr uint32_t kW4Protected = 1u << 18;
constexpr uint32_t kW5LenShift = 22, kW5LenMask = 0x3ffu << 22, kLenLoBits = 10;
constexpr uint32_t kW6LenShift = 29, kW6LenMask = 0x7u << 29;
constexpr uint32_t kMpduLenMask = 0x3fff;

uint32_t security_overhead(const wal_peer* peer) {
  if (!peer || !peer->key) return 0;
  const uint32_t cipher = peer->key->hw[0] >> kCipherShift & kCipherMask;
  if (cipher >= sizeof kCipherClass) return 0;
  return kClassOverhead[kCipherClass[cipher]];
}
}  // namespace

WLAN_BSS const wal_tx_ba_ops* g_wal_tx_ba_ops;
void wal_tx_register_ba_ops(const wal_tx_ba_ops* ops) { g_wal_tx_ba_ops = ops; }

void wal_tx_fill_hdr_info(const uint8_t* frame, uint32_t frame_bytes, wal_tx_request* req, uint32_t encap,
                          wal_peer* peer, uint32_t proto) {
  if (!req || !req->msdu) return;
  wal_tx_msdu_record* r = req->msdu;
  const uint32_t n = frame ? frame_bytes : 0;
  const uint32_t kind = encap & WAL_TX_ENCAP_MASK;
  if (kind == WAL_TX_ENCAP_ETH2 || kind == WAL_TX_ENCAP_8023) {
    wal_tx_hdr_info_eth(frame, n, r, peer, proto);
    return;
  }
  uint16_t h[6] = {};
  if (has(n, kWlanFc, 2)) {
    h[kHdrFc] = (uint16_t)(frame[kWlanFc] | frame[kWlanFc + 1] << 8);
    if (kind == WAL_TX_ENCAP_RAW && has(n, kWlanSeqLo, 2))
      h[kHdrSeq] = (uint16_t)(frame[kWlanSeqHi] << 8 | frame[kWlanSeqLo]);
    const uint8_t ds = frame[kWlanFc + 1] & (kToDs | kFromDs);
    uint32_t bssid = kWlanA3, src = kWlanA2, dst = kWlanA1;
    if (ds == kToDs) {
      bssid = kWlanA1, src = kWlanA2, dst = kWlanA3;
    } else if (ds == kFromDs) {
      bssid = kWlanA2, src = kWlanA3, dst = kWlanA1;
    }
    h[kHdrBssid] = hi_first(frame, n, bssid + kAddrPart);
    h[kHdrSrc] = hi_first(frame, n, src + kAddrPart);
    h[kHdrDst] = hi_first(frame, n, dst + kAddrPart);
  }
  h[kHdrProto] = (uint16_t)proto;
  memcpy(r->hdr_info, h, sizeof h);
}

namespace {
// The MPDU length of a new MPDU, under the TID lock the caller holds.
inline __attribute__((always_inline)) void mpdu_len_locked(const wal_peer* peer, const wal_vdev* vdev, const wal_peer_tid* tid,
                     const wal_tx_msdu_record* record, wal_tx_desc* desc) {
  A_ASSERT(cmnos_rmutex_held_by_me(&tid->lock));
  uint32_t len = (uint32_t)tid->tx_hdr_len + record->msdu_len;
  if (record->encap & WAL_TX_ENCAP_4ADDR) len += kFourAddrExtra;
  if (peer->pdev && peer->pdev->data_stall.mode == kDataStallShortMpdu)
    len = len > kDataStallLess ? len - kDataStallLess : 0;
  else
    len += kFcsBytes;
  const bool prot = (peer->frame_type & kFcProtected) != 0;
  desc->word[4] = (desc->word[4] & ~kW4Protected) | (prot ? kW4Protected : 0);
  if ((record->tx_flags & WAL_TX_F_NO_ENCRYPT) && prot && vdev && vdev->tx_crypto_mode) {
    const uint32_t over = security_overhead(peer);
    len = len > over ? len - over : 0;
  }
  len &= kMpduLenMask;
  desc->word[5] = (desc->word[5] & ~kW5LenMask) | (len << kW5LenShift & kW5LenMask);
  desc->word[6] = (desc->word[6] & ~kW6LenMask) | ((len >> kLenLoBits) << kW6LenShift & kW6LenMask);
  desc->word[11] = (desc->word[11] & ~WAL_TX_DESC_W11_MPDU_LEN_MASK) | len << WAL_TX_DESC_W11_MPDU_LEN_SHIFT;
  desc->word[0] &= ~WAL_TX_DESC_W0_NEXT_MASK;
}
}  // namespace

void wal_tx_q_set_mpdu_len(wal_peer* peer, wal_peer_tid* tid, const wal_tx_msdu_record* record, wal_tx_desc* desc) {
  A_ASSERT(peer && tid && record && desc);
  cmnos_rmutex_lock(&tid->lock);
  mpdu_len_locked(peer, wal_peer_get_vdev(peer), tid, record, desc);
  cmnos_rmutex_unlock(&tid->lock);
}

// ---- the enqueue ----------------------------------------------------------------------
namespace {
// TID flag word (wal_peer_tid::flags) bits the enqueue tests.
enum : uint32_t {
  kTidNoBudgetQueue = 1u << 1,   // queued without a scheduler wake (word 4 bit 19 set)
  kTidNoBaHook = 1u << 2,
  kTidAmsduAllowed = 1u << 3,
  kTidAmsduForbidden = 1u << 5,
  kTidGroup = 1u << 6,
  kTidVow = 1u << 17,
};
// Peer state bits that admit a frame on a vdev of type 0, the peer's
// no-A-MSDU flag, its enqueue-event subscriptions and its ARP-report bit.
constexpr uint32_t kPeerAdmit = (1u << 8) | (1u << 9) | (1u << 17) | (1u << 20);
constexpr uint32_t kPeerNoAmsdu = 1u << 22;
constexpr uint32_t kEvEnqueA = 0x10000000, kEvEnqueB = 0x20000000;
constexpr uint16_t kPeerArpReport = 1u << 2;
// Enqueue kinds beyond the ones the ingress names.
constexpr uint32_t kKindGeneralInIdle = 0x08, kKindEvent = 0x10;
// Results.
enum : uint32_t { kQueued = 0, kFirmwareDiscard = 2, kNoVdev = 4 };
// The scheduler wake-up reason of an enqueue.
constexpr uint32_t kWakeEnqueue = 2;

constexpr uint32_t kStatsOther = 4;
// Counters of a vdev's per-access-category transmit statistics block.
enum : uint32_t { kStatEnqueA = 0, kStatEnqueB = 1, kStatAmsdu = 2, kStatDrop = 3 };
constexpr uint32_t kTidMaxData = 16, kTidAmsduBelow = 16;
constexpr uint8_t kSubframesClosed = 100;
constexpr uint32_t kSmallMsdu = 49;
constexpr uint32_t kSubframeHdr = 14;
// Descriptor word fields the enqueue writes beyond zn_wal_tx_send.h's.
constexpr uint32_t kW2HostBits = 0x1f;
constexpr uint32_t kW3ValidStamp = 1u << 6;
constexpr uint32_t kW3StampBits = 0xfff;
constexpr uint32_t kW4PadShift = 16, kW4PadMask = 3u << 16;
constexpr uint32_t kW4NoLinkMask = (1u << 21) | (1u << 24);
constexpr uint32_t kW4UnderWay = 7u << 27;
constexpr uint32_t kW4Flag0x001 = 1u << 19;
constexpr uint32_t kLifetimeUnitMs = 4;
// Host transmit parameters: the record's valid bits and values, and where
// descriptor words 5 and 6 take them.
constexpr uint32_t kHpValid1 = 1u << 1, kHpValid2 = 1u << 2, kHpValid3 = 1u << 3, kHpValid7 = 1u << 7;
constexpr uint32_t kHpApplied = kHpValid1 | kHpValid2 | kHpValid3 | kHpValid7;

// Access-category index of a TID: 0 BE, 1 BK, 2 VI, 3 VO; 8-16 BE; above 16 other.
uint32_t tid_ac(uint32_t tid) {
  return tid <= kTidMaxData ? wal_tid_to_ac(tid) : kStatsOther;
}

// The descriptor list a frame takes: the thread-0 list on "WLAN RT", the
// thread-1 list on every other thread.
inline __attribute__((always_inline)) uint32_t desc_thread(void) {
  return cmnos_thread_self_id() == (int32_t)WAL_TX_THREAD_RT ? WAL_TX_THREAD_RT : WAL_TX_THREAD_BE;
}

// The first descriptor of the tail MPDU of a non-empty queue (its word 12
// is the queue's tail link).
wal_tx_desc* tail_mpdu(const wal_peer_tid* t) {
  return reinterpret_cast<wal_tx_desc*>(reinterpret_cast<uintptr_t>(t->q_tail) - offsetof(wal_tx_desc, word[12]));
}

bool bin_in_set(const tx_dm_ctx* ctx, uint32_t set, uint8_t bin) {
  for (uint32_t k = 0; k < TX_DM_SET_BINS; ++k)
    if (ctx->sets[set][k] == bin) return true;
  return false;
}

// The bin of the frame and the charge flags; 0 when the vdev has no set.
uint8_t choose_bin(const tx_dm_ctx* ctx, uint32_t set, const wal_peer_tid* t, uint32_t tid, uint32_t ac,
                   uint32_t kind, uint32_t* flags) {
  const uint8_t* s = ctx->sets[set];
  *flags = 0;
  const bool idle_general = (kind & kKindGeneralInIdle) && ctx->state == TX_DM_STATE_ONE_AC;
  if ((kind & WAL_TX_KIND_CTRL) || idle_general || tid > kTidMaxData) {
    if ((kind & WAL_TX_KIND_CTRL) || idle_general) *flags = TX_HCM_CHARGE_NO_CHECK;
    return s[TX_DM_KIND_GENERAL];
  }
  const bool vow = (t->flags & kTidVow) && (tid == 4 || tid == 5) && t->video_bin;
  if (t->flags & kTidNoBudgetQueue) {
    if (t->flags & kTidGroup) return s[TX_DM_KIND_BE];
    if (vow) return t->video_bin;
    *flags = TX_HCM_CHARGE_NO_CHECK;
    return s[TX_DM_KIND_GENERAL];
  }
  if (t->flags & kTidGroup) return s[TX_DM_KIND_GROUP];
  if (ac == TX_DM_KIND_VI && vow) return t->video_bin;
  return s[ac];
}

// Words 5 and 6 of the host's per-frame transmit parameters.
void apply_host_params(wal_tx_desc* d, const wal_tx_msdu_record* r) {
  const uint32_t v = r->host_param_valid, val = r->host_param_value;
  d->word[5] |= WAL_TX_DESC_W5_PARAMS | (v & kHpApplied);
  if (v & kHpValid1) d->word[6] |= (v >> 16 & 0xfff) << 8;
  if (v & kHpValid2) d->word[6] |= (v >> 28 & 0xf) << 20;
  if (v & kHpValid3) d->word[6] |= (val & 1) << 24;
  if (v & kHpValid7) d->word[5] |= (val >> 16 & 0x3f) << 16;
}

void set_pad(wal_peer_tid* t, wal_tx_desc* d, uint32_t msdu_len) {
  const uint32_t pad = (0u - msdu_len) & 3u;
  d->word[4] = (d->word[4] & ~kW4PadMask) | pad << kW4PadShift;
  t->amsdu_pad = (uint8_t)pad;
}

void store_mpdu_len(wal_tx_desc* d, uint32_t len) {
  constexpr uint32_t kW5 = 0x3ffu << 22, kW6 = 0x7u << 29;
  d->word[5] = (d->word[5] & ~kW5) | (len & 0x3ff) << 22;
  d->word[6] = (d->word[6] & ~kW6) | (len >> 10 & 0x7) << 29;
}

// The enqueue events of a peer with subscribers (kept out of line: most
// peers have none).
__attribute__((noinline)) void enqueue_events(wal_peer* peer, const wal_peer_tid* t, uint32_t tid, uint32_t kind,
                                              uint16_t frame_ctl, uint32_t subscribed) {
  uint32_t rec[WAL_PEER_DATA_EV_RECORD_WORDS] = {};
  rec[1] = tid;
  rec[2] = (t->flags & kTidGroup) ? 1 : 0;
  rec[3] = kind & WAL_TX_KIND_EAPOL;
  rec[4] = (t->flags & kTidNoBaHook) ? 1 : 0;
  rec[5] = frame_ctl;
  rec[6] = (kind & kKindEvent) ? 1 : 0;
  if (kind & WAL_TX_KIND_ARP) peer->flag_word16 |= kPeerArpReport;
  if (subscribed & kEvEnqueA) zn_wal_peer_deliver_event(peer, rec, kEvEnqueA);
  if (subscribed & kEvEnqueB) zn_wal_peer_deliver_event(peer, rec, kEvEnqueB);
  if (kind & WAL_TX_KIND_ARP) peer->flag_word16 &= (uint16_t)~kPeerArpReport;
}

// The queued MSDU bytes in word 0 of the peer's statistics block (modulo
// 2^32), which the traffic monitor samples as the peer's transmit bytes.
void count_stats_block_bytes(wal_peer* peer, uint32_t bytes) {
  if (!peer->stats) return;
  uint8_t* at = static_cast<uint8_t*>(peer->stats) + 4 * WAL_PEER_STATS_TX_BYTES_WORD;
  uint32_t w;
  memcpy(&w, at, sizeof w);
  w += bytes;
  memcpy(at, &w, sizeof w);
}

// The discard of step 13 for a frame the enqueue cannot take.
// Why: 1 no vdev, 2 admission, 3 no bin set, 4 budget, 5 no descriptor.
// The drop counts in the vdev's statistics block of the TID's category.
// Links MPDU `d` into the TID's queue: a priority frame behind the MPDUs
// already under way and ahead of the others, any other frame at the tail.
// True when it went to the tail.
bool link_mpdu(wal_tx_desc_pool* pool, wal_peer_tid* t, wal_tx_desc* d, bool prio) {
  if (!prio) {
    *t->q_tail = d->index;
    t->q_tail = &d->word[12];
    return true;
  }
  uint32_t* link = &t->q_head;
  while (*link && (wal_tx_desc_at(pool, *link)->word[4] & kW4UnderWay)) link = &wal_tx_desc_at(pool, *link)->word[12];
  const bool at_tail = *link == 0;
  d->word[12] = *link;
  *link = d->index;
  if (at_tail) t->q_tail = &d->word[12];
  return at_tail;
}
uint32_t enque_discard(wal_pdev* pdev, wal_vdev* vdev, wal_peer_tid* tid, wal_tx_msdu_record* r, uint32_t why) {
  WLAN_MSG(MSG_LEGACY_LOW, "zn_wal_tx_q_enque: msdu 0x%x discarded (%u)", r->id_word & WAL_TX_ID_MSDU_MASK, why);
  const uint32_t ac = tid_ac(wal_peer_tid_num(tid));
  if (vdev) ++vdev->tx_ac_stats[ac][kStatDrop];
  if (tid->peer) ++tid->peer->tx_drops[ac];
  if (r->tx_flags & WAL_TX_F_LOCAL) return kFirmwareDiscard;
  r->discard_reason = WAL_TX_DISCARD_LOOKUP;
  zn_wal_tx_q_enque_discard(pdev, tid, r);
  return kQueued;
}
}  // namespace

uint32_t zn_wal_tx_q_enque(wal_peer* peer, void* tid_ctx, wal_tx_request* req, uint32_t kind) {
  if (req && !req->msdu) return tx_send_local_frame_enque(peer, tid_ctx, req, kind);
  A_ASSERT(peer && tid_ctx && req);
  auto* t = static_cast<wal_peer_tid*>(tid_ctx);
  wal_tx_msdu_record* r = req->msdu;
  const bool host = !(r->tx_flags & WAL_TX_F_LOCAL);
  // The vdev. A host frame whose peer lost its vdev is the host's frame
  // failing: it completes as a lookup failure.
  wal_vdev* vdev = peer->vdev;  // the peer is checked above
  if (!vdev) {
    if (!host) return kNoVdev;
    return enque_discard(peer->pdev, nullptr, t, r, 1);
  }
  wal_pdev* pdev = vdev->pdev;
  const uint32_t tid = wal_peer_tid_num(t);
  const uint32_t ac = tid_ac(tid);
  // Admission.
  if (vdev->type == WAL_VDEV_TYPE_AP && !(peer->peer_flags & kPeerAdmit)) return enque_discard(pdev, vdev, t, r, 2);
  // The budget.
  uint8_t bin = 0;
  tx_dm_ctx* ctx = g_tx_dm_ctx;
  if (host) {
    const uint32_t set = ctx ? tx_dm_vdev_set((uint8_t)vdev->vdev_id) : TX_DM_SET_NONE;
    if (set >= TX_DM_SETS) return enque_discard(pdev, vdev, t, r, 3);
    uint32_t flags = 0;
    bin = choose_bin(ctx, set, t, tid, ac, kind, &flags);
    A_ASSERT(bin != 0 && bin < TX_HCM_BINS && (bin_in_set(ctx, set, bin) || bin == t->video_bin));
    tx_hcm_bin* b = &ctx->bins[bin];
    if (b->precharged) {
      --b->precharged;
    } else if (!tx_cong_ctrl_bin_exhausted(ctx, bin, flags, set)) {
      ++b->fail_count;
      return enque_discard(pdev, vdev, t, r, 4);
    }
  }
  // The TID becomes active.
  const bool activated = tid <= kTidMaxData && (t->tx_flag_byte & WAL_TID_TX_DESC_IDLE);
  if (activated) tx_dm_tid_active(pdev, t);
  // The descriptor. Firmware frames and the discards bypass the budget,
  // so the list may be empty: the frame is discarded, its charge and the
  // activation returned.
  wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
  wal_tx_desc* d = pool ? tx_send_alloc_wal_tx_desc(pool, desc_thread()) : nullptr;
  if (!d) {
    if (bin) tx_hcm_credit_desc(ctx, bin);
    if (activated) tx_dm_tid_deactive(pdev, t);
    return enque_discard(pdev, vdev, t, r, 5);
  }
  uint32_t tx_flags = r->tx_flags;
  if (kind & WAL_TX_KIND_PRIO) tx_flags |= WAL_TX_F_PRIORITY;
  A_ASSERT(tx_flags <= WAL_TX_FLAGS_MAX);
  for (uint32_t& w : d->word) w = 0;
  d->word[4] = tx_flags << WAL_TX_DESC_W4_FLAGS_SHIFT;
  d->word[3] = bin & WAL_TX_DESC_W3_BIN_MASK;
  wal_tx_desc_set_msdu_id(d, (uint16_t)(r->id_word & WAL_TX_ID_MSDU_MASK));
  memcpy(&d->word[7], r->hdr_info, sizeof r->hdr_info);
  d->word[10] = (uint32_t)r->ether_type | (uint32_t)r->port << 16;
  const uint32_t encap_bits = r->encap & WAL_TX_DESC_W0_ENCAP_MASK;
  const uint32_t msdu_len = r->msdu_len;
  const bool params = (r->id_word & WAL_TX_ID_HOST_PARAMS) != 0;
  // Take the TID lock and count a host frame.
  cmnos_rmutex_lock(&t->lock);
  if (host) ++t->tx_host_frames;
  // Aggregation into the tail MPDU.
  bool aggregate = false;
  wal_tx_desc* first = nullptr;
  if (t->q_head && t->last_msdu && (t->flags & kTidAmsduAllowed) && !(t->flags & kTidAmsduForbidden) &&
      tid < kTidAmsduBelow && !(tx_flags & (WAL_TX_F_CTRL_A | WAL_TX_F_CTRL_B)) && !(peer->flag_word & kPeerNoAmsdu) &&
      !params && t->subframes < vdev->tx_amsdu_max_subframes) {
    first = tail_mpdu(t);
    aggregate = peer->amsdu_limit > wal_tx_desc_mpdu_len(first) + msdu_len && !(first->word[4] & WAL_TX_DESC_W4_RETRY);
  }
  // The lock stays held for a new MPDU too: its length, words and bank
  // entry are written before it joins the queue, and nothing else waits.
  if (!aggregate && params) apply_host_params(d, r);
  // Lifetime stamp and small-frame score.
  if (pdev && pdev->tx_lifetime) {
    const uint32_t stamp = ((uint32_t)pdev->tx_lifetime + (uint32_t)(cmnos_get_time_ms() / kLifetimeUnitMs)) & kW3StampBits;
    d->word[3] |= (stamp << WAL_TX_DESC_W3_EXPIRY_SHIFT) | kW3ValidStamp;
  }
  if (msdu_len <= kSmallMsdu) {
    if (t->tx_small_score < 0xff) ++t->tx_small_score;
  } else if (t->tx_small_score) {
    --t->tx_small_score;
  }
  // A further subframe of the tail MPDU.
  if (aggregate) {
    wal_tx_desc* last = t->last_msdu;
    A_ASSERT(!(last->word[4] & kW4NoLinkMask));
    d->word[0] = encap_bits;
    last->word[0] = (last->word[0] & ~WAL_TX_DESC_W0_NEXT_MASK) | d->index;
    d->word[1] = r->host_word_a;
    d->word[2] = r->host_word_b & kW2HostBits;
    d->word[4] |= msdu_len;
    wal_tx_msdu_bank_write(pool, d);
    wal_tx_msdu_bank_write(pool, last);
    const uint32_t len = (wal_tx_desc_mpdu_len(first) + t->amsdu_pad + msdu_len + (t->subframes == 1 ? kSubframeHdr : 0)) &
                         (WAL_TX_DESC_W11_MPDU_LEN_MASK >> WAL_TX_DESC_W11_MPDU_LEN_SHIFT);
    store_mpdu_len(d, len);
    first->word[11] = (first->word[11] & ~WAL_TX_DESC_W11_MPDU_LEN_MASK) | len << WAL_TX_DESC_W11_MPDU_LEN_SHIFT;
    t->last_msdu = d;
    ++t->subframes;
    set_pad(t, d, msdu_len);
    ++t->desc_count;
    ++vdev->tx_ac_stats[ac][kStatAmsdu];
    cmnos_rmutex_unlock(&t->lock);
    return kQueued;
  }
  // A new MPDU.
  d->word[4] |= msdu_len;
  d->word[0] = encap_bits;
  mpdu_len_locked(peer, vdev, t, r, d);
  d->word[1] = r->host_word_a;
  d->word[2] = r->host_word_b & kW2HostBits;
  wal_tx_msdu_bank_write(pool, d);
  const bool was_empty = t->pending_descs == 0;
  d->word[12] = 0;
  const bool at_tail = link_mpdu(pool, t, d, kind & WAL_TX_KIND_PRIO);
  if (at_tail) {
    t->subframes = 1;
    t->last_msdu = d;
    set_pad(t, d, msdu_len);
  }
  // Close the A-MSDU on a control frame and count the queued descriptor.
  if (tx_flags & (WAL_TX_F_CTRL_A | WAL_TX_F_CTRL_B)) t->subframes = kSubframesClosed;
  ++t->pending_descs;
  ++t->queued;
  ++t->desc_count;
  A_ASSERT(t->pending_descs >= t->queued);
  uint32_t* ac_stats = vdev->tx_ac_stats[ac];
  ++ac_stats[kStatEnqueA];
  ++ac_stats[kStatEnqueB];
  cmnos_rmutex_unlock(&t->lock);
  // The block-ack data activity, events and the scheduler.
  if (host && !(t->flags & (kTidNoBaHook | kTidGroup)) &&
      !(kind & (WAL_TX_KIND_EAPOL | WAL_TX_KIND_ARP | WAL_TX_KIND_DHCP)))
    wal_tx_ba_try_start(peer, tid);
  const uint32_t subscribed = __atomic_load_n(&peer->data_event_mask, __ATOMIC_RELAXED) & (kEvEnqueA | kEvEnqueB);
  if ((kind & WAL_TX_KIND_ARP) && subscribed != (kEvEnqueA | kEvEnqueB))
    WLAN_MSG(MSG_LEGACY_MED, "ARP enque - peer: 0x%x - event_bitmap:%x", (uint32_t)(uintptr_t)peer,
             __atomic_load_n(&peer->data_event_mask, __ATOMIC_RELAXED));
  if (subscribed) enqueue_events(peer, t, tid, kind, r->frame_ctl, subscribed);
  ++peer->tx_enq_frames;
  peer->tx_enq_bytes += msdu_len;
  count_stats_block_bytes(peer, msdu_len);
  if (t->flags & kTidNoBudgetQueue) {
    d->word[4] |= kW4Flag0x001;
    return kQueued;
  }
  if (was_empty || tid > kTidMaxData) tx_sched_post_sched_msg(t, kWakeEnqueue);
  return kQueued;
}

// A host frame that is not queued goes back to the host through the
// completion path: a descriptor of the calling thread's list (the discard
// reserve included) carries its MSDU id and host words, is charged to the
// reserve bin so that its completion credit balances, and waits alone on
// the completion-pending list of its discard reason. A firmware-built
// frame is its caller's to complete.
// A host with more frames outstanding than there are descriptors leaves a
// discard without one: the frame is parked (its id, host words and reason)
// and the delivery timer retries the park, in order, until descriptors come
// back, so that every MSDU id the host gave still gets its one completion.
namespace {
struct parked_discard {
  wal_pdev* pdev;
  uint32_t host_word_a, host_word_b;
  uint16_t msdu_id;
  uint8_t reason;
};
WLAN_BSS parked_discard g_tx_q_parked[WAL_TX_PARKED_DISCARDS];
WLAN_BSS uint32_t g_tx_q_parked_head, g_tx_q_parked_count;

// Reports one discard on descriptor `d`.
void queue_discard(wal_pdev* pdev, wal_peer_tid* tid, wal_tx_desc* d, uint16_t msdu_id, uint32_t word_a, uint32_t word_b,
                   uint32_t reason) {
  for (uint32_t& w : d->word) w = 0;
  wal_tx_desc_set_msdu_id(d, msdu_id);
  d->word[1] = word_a;
  d->word[2] = word_b & kW2HostBits;
  if (tx_dm_ctx* ctx = g_tx_dm_ctx; ctx && ctx->bins && ctx->reserve_bin) tx_cong_ctrl_discard_desc(ctx, d);
  wal_tx_mpdu_list list = {d->index, &d->word[12]};
  tx_send_queue_comp_pending_descs(pdev, tid, &list, reason, nullptr);
}
}  // namespace

uint32_t zn_wal_tx_q_enque_discard_retry_parked(wal_pdev* pdev) {
  wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
  if (!pool) return g_tx_q_parked_count;
  while (g_tx_q_parked_count) {
    const parked_discard& e = g_tx_q_parked[g_tx_q_parked_head];
    wal_tx_desc* d = tx_send_alloc_wal_tx_desc_for_discard(pool, WAL_TX_THREAD_BE);
    if (!d) break;
    queue_discard(e.pdev, nullptr, d, e.msdu_id, e.host_word_a, e.host_word_b, e.reason);
    // Another pdev's discard goes out with that pdev's delivery.
    if (e.pdev != pdev) tx_send_arm_comp_pending_delivery(e.pdev);
    g_tx_q_parked_head = (g_tx_q_parked_head + 1) % WAL_TX_PARKED_DISCARDS;
    --g_tx_q_parked_count;
  }
  return g_tx_q_parked_count;
}

void zn_wal_tx_q_enque_discard(wal_pdev* pdev, wal_peer_tid* tid, wal_tx_msdu_record* r) {
  A_ASSERT(pdev && r && r->discard_reason < TX_SEND_COMP_KINDS);
  if (r->tx_flags & WAL_TX_F_LOCAL) return;
  wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
  A_ASSERT(pool);
  const uint16_t id = (uint16_t)(r->id_word & WAL_TX_ID_MSDU_MASK);
  // Frames parked earlier go first: the host hears of its discards in order.
  wal_tx_desc* d = zn_wal_tx_q_enque_discard_retry_parked(pdev) ? nullptr
                                                                 : tx_send_alloc_wal_tx_desc_for_discard(pool, desc_thread());
  if (d) return queue_discard(pdev, tid, d, id, r->host_word_a, r->host_word_b, r->discard_reason);
  ++g_wal_tx_de_counters.discard_no_desc;
  if (g_tx_q_parked_count == WAL_TX_PARKED_DISCARDS) {
    // Not even room to park it: this one cannot be reported.
    ++g_wal_tx_de_counters.discard_lost;
    WLAN_MSG(MSG_LEGACY_ERROR, "zn_wal_tx_q_enque_discard: msdu 0x%x, no descriptor, park full", id);
    return;
  }
  WLAN_MSG(MSG_LEGACY_ERROR, "zn_wal_tx_q_enque_discard: msdu 0x%x, no descriptor, parked", id);
  parked_discard& e = g_tx_q_parked[(g_tx_q_parked_head + g_tx_q_parked_count) % WAL_TX_PARKED_DISCARDS];
  e = {pdev, r->host_word_a, r->host_word_b, id, (uint8_t)r->discard_reason};
  ++g_tx_q_parked_count;
  tx_send_arm_comp_pending_delivery(pdev);
}

// ---- maintenance of queued frames -------------------------------------------------------
// Two events change frames already queued. A pairwise key installed after
// frames were queued unprotected: their MPDU lengths grow by the key's
// security overhead, once (word 4 bit 18 marks an MPDU counted). A TXOP the
// peer aborted (completion status 4): the peer's TIDs are blocked for module
// 68, the blocked TIDs flushed, and each queued A-MSDU split into
// single-MSDU MPDUs in its place before the block is lifted. The peer lock
// is taken before each TID's lock.
WLAN_BSS wal_tx_desc* g_tx_q_deaggr_first;
WLAN_BSS wal_tx_desc* g_tx_q_deaggr_last;
WLAN_BSS uint32_t g_tx_q_deaggr_count;

namespace {
enum : uint32_t {
  kMaintMaxTid = 16,
  kMaintTidFlag = 1u << 1,             // the TID's flag word bit the length update needs
  kW4SentProtected = 1u << 18, kW4Bit23 = 1u << 23,
  kW4NoSplit = 3u << 28,               // bits 28-29: retried or under way
  kDeaggrModule = 68, kDeaggrAllTids = 0x1ffff,
  kDeaggrFlushReason = WAL_TX_FLUSH_OPT_TRIED_ONLY | WAL_TX_FLUSH_OPT_CLEAR_PN,   // 5
  kCipherFieldNone = 7,
};
constexpr uint16_t kPeerSplitting = 1u << 0;   // the peer's flag half-word

// The flags are set on "WLAN RT" while this runs on the pause thread.
bool maint_deleting(const wal_peer* p) { return (__atomic_load_n(&p->peer_flags, __ATOMIC_RELAXED) & WAL_PEER_F_DELETING) != 0; }

uint32_t stored_len56(const wal_tx_desc* d) {
  return (d->word[5] & kW5LenMask) >> kW5LenShift | ((d->word[6] & kW6LenMask) >> kW6LenShift) << kLenLoBits;
}

// The flush completion: the split runs.
void _tx_q_deaggr_flush_done(void* arg, const wal_tx_flush_compl*, uint32_t) {
  _tx_q_deaggr_amsdu(static_cast<wal_peer*>(arg));
}

void _tx_q_txop_abort_peer_conn_pause_cb(const wal_pause_rsp* rsp) {
  auto* peer = static_cast<wal_peer*>(rsp ? rsp->arg : nullptr);
  WLAN_MSG(MSG_LEGACY_MED, "_tx_q_txop_abort_peer_conn_pause_cb: peer 0x%x", (uint32_t)(uintptr_t)peer);
  A_ASSERT(peer && (peer->flag_word16 & kPeerSplitting));
  if (maint_deleting(peer)) return;
  const uint32_t active = wal_tid_list_mask(peer->active_head);
  const uint32_t blocked = wal_tid_list_state_mask(peer->active_head, kDeaggrAllTids, 1);
  WLAN_MSG(MSG_LEGACY_MED, "_tx_q_txop_abort_peer_conn_pause_cb: active 0x%x blocked 0x%x", active, blocked);
  // The tried frames of the blocked TIDs are flushed first (their PN marks
  // cleared); the split runs in the flush's completion.
  wal_peer_flush_tids(peer, blocked, kDeaggrFlushReason, _tx_q_deaggr_flush_done, peer);
}

// The queue's counts agree with what it holds; logged when they do not.
bool deaggr_counts_agree(const wal_peer_tid* t, const char* when) {
  const wal_tx_mpdu_list list = {t->q_head, t->q_tail};
  uint32_t msdus = 0;
  const uint32_t mpdus = tx_send_count_mpdus_in_list(&list, &msdus, nullptr);
  WLAN_PRINTF(MSG_LEGACY_MED, "_tx_q_deaggr_amsdu: tid %u %s: %u MPDUs %u MSDUs queued %u", wal_peer_tid_num(t), when,
              mpdus, msdus, t->queued);
  if (mpdus == t->queued && mpdus == t->pending_descs && msdus == t->tx_host_frames && !(mpdus == 0 && t->q_head))
    return true;
  WLAN_PRINTF(MSG_LEGACY_ERROR, "_tx_q_deaggr_amsdu: tid %u counts disagree: queued %u pending %u host %u",
              wal_peer_tid_num(t), t->queued, t->pending_descs, t->tx_host_frames);
  return false;
}

// Splits the A-MSDUs of one TID's queue (TID lock held).
void deaggr_tid(wal_peer* peer, wal_peer_tid* t) {
  A_ASSERT(cmnos_rmutex_held_by_me(&t->lock));
  wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
  for (uint32_t i = t->q_head; i;) {
    wal_tx_desc* m = wal_tx_desc_at(pool, i);
    const uint32_t next_mpdu = m->word[12];
    if ((m->word[4] & kW4NoSplit) || !(m->word[0] & WAL_TX_DESC_W0_NEXT_MASK)) {
      i = next_mpdu;
      continue;
    }
    if (!g_tx_q_deaggr_first) g_tx_q_deaggr_first = m;
    g_tx_q_deaggr_last = m;
    ++g_tx_q_deaggr_count;
    ++t->split_count;
    // Each subframe becomes an MPDU directly after its predecessor, with
    // the length of its own MSDU.
    wal_tx_desc* prev = m;
    uint32_t sub = m->word[0] & WAL_TX_DESC_W0_NEXT_MASK;
    for (wal_tx_desc* d = m; d;) {
      wal_tx_msdu_record r{};
      r.msdu_len = (uint16_t)(d->word[4] & WAL_TX_DESC_W4_LEN_MASK);
      r.tx_flags = (d->word[4] & WAL_TX_DESC_W4_FLAGS_MASK) >> WAL_TX_DESC_W4_FLAGS_SHIFT;
      r.encap = d->word[0] & WAL_TX_DESC_W0_ENCAP_MASK;
      wal_tx_q_set_mpdu_len(peer, t, &r, d);   // clears word 0's next index
      wal_tx_msdu_bank_write(pool, d);
      if (d != m) {
        d->word[12] = prev->word[12];
        prev->word[12] = d->index;
        if (t->q_tail == &prev->word[12]) t->q_tail = &d->word[12];
        ++t->queued;
        ++t->pending_descs;
        WLAN_MSG(MSG_LEGACY_LOW, "_tx_q_deaggr_amsdu: subframe %u follows %u", d->index, prev->index);
        prev = d;
      }
      d = sub ? wal_tx_desc_at(pool, sub) : nullptr;
      sub = d ? (d->word[0] & WAL_TX_DESC_W0_NEXT_MASK) : 0;
    }
    if (t->last_msdu == prev) t->subframes = 1;   // the tail MPDU now holds one MSDU
    i = next_mpdu;
  }
}
}  // namespace

void zn_wal_tx_q_update_data_queue_mpdu_len(wal_peer* peer) {
  CMNOS_ASSERT_THREAD(WLAN_THREAD_BE);
  if (!peer) return;
  if (maint_deleting(peer)) {
    WLAN_MSG(MSG_LEGACY_MED, "zn_wal_tx_q_update_data_queue_mpdu_len: peer 0x%x being deleted",
             (uint32_t)(uintptr_t)peer);
    return;
  }
  if (!peer->key || ((peer->key->hw[0] >> kCipherShift) & kCipherMask) == kCipherFieldNone ||
      !(peer->frame_type & kFcProtected))
    return;
  A_ASSERT(cmnos_thread_self_id() == (int32_t)WAL_TX_THREAD_BE);
  const uint32_t over = security_overhead(peer);
  const wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
  cmnos_rmutex_lock(&peer->lock);
  for (wal_peer_tid* t = peer->active_head; t; t = t->next) {
    const uint32_t tid = wal_peer_tid_num(t);
    if (tid > kMaintMaxTid || (peer->tid_delete_bitmap & (1u << tid))) {
      WLAN_MSG(MSG_LEGACY_LOW, "zn_wal_tx_q_update_data_queue_mpdu_len: tid %u skipped", tid);
      continue;
    }
    cmnos_rmutex_lock(&t->lock);
    if (t->flags & kMaintTidFlag) {
      for (uint32_t i = t->q_head; i; i = wal_tx_desc_at(pool, i)->word[12]) {
        wal_tx_desc* m = wal_tx_desc_at(pool, i);
        if (m->word[4] & (kW4SentProtected | kW4Bit23)) {
          WLAN_MSG(MSG_LEGACY_LOW, "zn_wal_tx_q_update_data_queue_mpdu_len: MPDU %u left alone", m->index);
          continue;
        }
        wal_tx_desc* last = m;
        while (last->word[0] & WAL_TX_DESC_W0_NEXT_MASK)
          last = wal_tx_desc_at(pool, last->word[0] & WAL_TX_DESC_W0_NEXT_MASK);
        const uint32_t len = wal_tx_desc_mpdu_len(m);
        if (stored_len56(last) != len) continue;
        const uint32_t grown = (len + over) & kMpduLenMask;
        store_mpdu_len(last, grown);
        m->word[11] = (m->word[11] & ~WAL_TX_DESC_W11_MPDU_LEN_MASK) | grown << WAL_TX_DESC_W11_MPDU_LEN_SHIFT;
        m->word[4] |= kW4SentProtected;
        WLAN_MSG(MSG_LEGACY_LOW, "zn_wal_tx_q_update_data_queue_mpdu_len: MPDU %u now %u bytes", m->index, grown);
      }
    }
    cmnos_rmutex_unlock(&t->lock);
  }
  cmnos_rmutex_unlock(&peer->lock);
}

void wal_tx_q_txop_abort_peer_pause(wal_peer_tid* tid) {
  if (!tid || !tid->peer) return;
  wal_peer* peer = tid->peer;
  WLAN_MSG(MSG_LEGACY_MED, "wal_tx_q_txop_abort_peer_pause: tid %u peer 0x%x", wal_peer_tid_num(tid),
           (uint32_t)(uintptr_t)peer);
  if (maint_deleting(peer) || (peer->flag_word16 & kPeerSplitting)) return;
  peer->flag_word16 |= kPeerSplitting;
  wal_core_connection_block_enable(peer, kDeaggrModule, kDeaggrAllTids, 0, _tx_q_txop_abort_peer_conn_pause_cb, peer);
}

void _tx_q_deaggr_amsdu(wal_peer* peer) {
  if (!peer) return;
  if (maint_deleting(peer)) {
    WLAN_MSG(MSG_LEGACY_MED, "_tx_q_deaggr_amsdu: peer 0x%x being deleted", (uint32_t)(uintptr_t)peer);
    return;
  }
  const uint32_t blocked = wal_tid_list_state_mask(peer->active_head, kDeaggrAllTids, 1);
  if (peer->pdev) tx_send_process_compl_status_hdlr(peer->pdev);
  cmnos_rmutex_lock(&peer->lock);
  for (wal_peer_tid* t = peer->active_head; t; t = t->next) {
    const uint32_t bit = 1u << wal_peer_tid_num(t);
    if (!(blocked & bit) || (peer->tid_delete_bitmap & bit)) continue;
    cmnos_rmutex_lock(&t->lock);
    // A queue whose counts disagree is left as it is rather than split on
    // numbers that cannot be trusted.
    if (deaggr_counts_agree(t, "before")) {
      deaggr_tid(peer, t);
      deaggr_counts_agree(t, "after");
    }
    cmnos_rmutex_unlock(&t->lock);
  }
  if (blocked) {
    WLAN_MSG(MSG_LEGACY_MED, "_tx_q_deaggr_amsdu: unblocking tids 0x%x", blocked);
    wal_core_connection_block_disable(peer, kDeaggrModule, blocked, nullptr, nullptr);
  }
  cmnos_rmutex_unlock(&peer->lock);
  peer->flag_word16 &= (uint16_t)~kPeerSplitting;
}

// ---- the local-frame road ------------------------------------------------------------
// A frame the firmware built (a management, control or null frame, or a
// host management frame given by reference) travels as one MPDU of its
// own: a transmit descriptor whose word 4 bit 20 marks it local and whose
// MSDU id is the index of the frame's local descriptor. The frame is sent
// as built, so its bank entry points the MAC at the frame itself (address,
// then the frame length in the third word); the MPDU is closed to A-MSDU
// aggregation. The descriptor comes from the list of the TID's thread,
// where the purge returns it; the sender runs on that thread.
uint32_t wal_tx_tid_thread(const wal_peer_tid* tid) {
  return tid && (WAL_PEER_TIDS_RT_MASK >> wal_peer_tid_num(tid) & 1) ? WAL_TX_THREAD_RT : WAL_TX_THREAD_BE;
}

namespace {
enum : uint32_t { kLocalRefused = 1, kLocalNoDesc = 2 };

// The physical address of a frame the firmware holds, or `fallback` when
// its memory is not in the region table (a caller-given address).
uint64_t local_frame_phys(const uint8_t* frame, uint64_t fallback) {
  if (!frame) return fallback;
  const uintptr_t v = reinterpret_cast<uintptr_t>(frame);
  for (const plat_mem_region& r : g_plat_mem_region)
    if (r.size && v - r.virt_base < r.size) return r.phys_base + (v - r.virt_base);
  return fallback;
}

// Why a frame is refused: 1 no request, peer or TID, 2 the peer has no
// vdev, 3 no descriptor pool, 4 the local descriptor's index, 5 the frame
// length, 6 the caller is not the TID's thread.
enum : uint32_t { kWhyArgs = 1, kWhyNoVdev, kWhyNoPool, kWhyIndex, kWhyLength, kWhyThread };
uint32_t local_refuse(const wal_tx_request* req, uint32_t why) {
  WLAN_MSG(MSG_LEGACY_ERROR, "tx_send_local_frame_enque: frame 0x%x refused (%u)",
           req ? (uint32_t)req->frame_control : 0u, why);
  return kLocalRefused;
}
}  // namespace

uint32_t tx_send_local_frame_enque(wal_peer* peer, void* tid_ctx, wal_tx_request* req, uint32_t options) {
  if (!req || !req->desc || !peer || !tid_ctx) return local_refuse(req, kWhyArgs);
  auto* t = static_cast<wal_peer_tid*>(tid_ctx);
  wal_local_frag_desc* l = req->desc;
  wal_vdev* vdev = peer->vdev;
  if (!vdev) return local_refuse(req, kWhyNoVdev);
  wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
  if (!pool) return local_refuse(req, kWhyNoPool);
  const uint32_t index = tx_send_desc_index(pool, l);
  if (index == 0 || index > pool->local_count || (req->queue_word & 0xffff) != index)
    return local_refuse(req, kWhyIndex);
  const uint32_t frame_len = l->len_word >> TX_DESC_FRAME_LEN_SHIFT;
  if (frame_len == 0 || frame_len > (WAL_TX_DESC_W11_MPDU_LEN_MASK >> WAL_TX_DESC_W11_MPDU_LEN_SHIFT) - kFcsBytes)
    return local_refuse(req, kWhyLength);
  const uint32_t thread = wal_tx_tid_thread(t);
  if (cmnos_thread_count() && cmnos_thread_self_id() != (int32_t)thread)
    return local_refuse(req, kWhyThread);
  wal_tx_desc* d = tx_send_alloc_wal_tx_desc(pool, thread);
  if (!d) {
    WLAN_MSG(MSG_LEGACY_ERROR, "tx_send_local_frame_enque: no transmit descriptor for TID %u", wal_peer_tid_num(t));
    return kLocalNoDesc;
  }
  const uint32_t tid = wal_peer_tid_num(t);
  uint32_t tx_flags = WAL_TX_F_LOCAL;
  if (options & WAL_TX_KIND_PRIO) tx_flags |= WAL_TX_F_PRIORITY;
  const uint64_t given = l->paddr_lo | (uint64_t)(l->len_word & TX_DESC_ADDR_HI_BITS) << 32;
  const uint64_t pa = local_frame_phys(l->frame, given);
  // The MPDU on the air: the frame (with the header extension the request
  // may add) and its FCS.
  const uint32_t air_len = ((uint32_t)(req->frame_len > frame_len ? req->frame_len : frame_len) + kFcsBytes) & kMpduLenMask;
  for (uint32_t& w : d->word) w = 0;
  d->word[1] = (uint32_t)pa;
  d->word[2] = (uint32_t)(pa >> 32) & TX_DESC_ADDR_HI_BITS;
  d->word[4] = tx_flags << WAL_TX_DESC_W4_FLAGS_SHIFT | (frame_len & WAL_TX_DESC_W4_LEN_MASK);
  wal_tx_desc_set_msdu_id(d, (uint16_t)index);
  d->word[11] = air_len << WAL_TX_DESC_W11_MPDU_LEN_SHIFT;
  store_mpdu_len(d, air_len);
  // A data frame that asks for the header extension is in Ethernet II
  // form: the MAC builds its 802.11 header (from the peer's entry) and the
  // LLC/SNAP header, as it does for a host frame of that encapsulation, so
  // its bank entry names the encapsulation and the buffer. Any other frame
  // is sent as built: the entry gives the frame's length.
  const bool eth2 = (req->flags & WAL_TX_REQ_HDR_EXT) != 0;
  if (eth2) d->word[0] = (uint32_t)WAL_TX_ENCAP_ETH2 & WAL_TX_DESC_W0_ENCAP_MASK;
  const uint32_t bank[3] = {d->word[0], (uint32_t)pa, (uint32_t)(pa >> 32) & TX_DESC_ADDR_HI_BITS};
  const uint32_t local_bank[3] = {(uint32_t)pa, (uint32_t)(pa >> 32) & TX_DESC_ADDR_HI_BITS,
                                  (frame_len << TX_DESC_FRAME_LEN_SHIFT) & TX_DESC_FRAME_LEN_MASK};
  memcpy(wal_tx_msdu_bank_entry(pool, d->index), eth2 ? bank : local_bank, sizeof bank);
  l->in_use = 1;
  cmnos_rmutex_lock(&t->lock);
  const bool was_empty = t->pending_descs == 0;
  const bool at_tail = link_mpdu(pool, t, d, options & WAL_TX_KIND_PRIO);
  if (at_tail) {
    t->last_msdu = d;
    t->amsdu_pad = 0;
  }
  // Nothing joins a firmware frame as a further subframe.
  if (at_tail) t->subframes = kSubframesClosed;
  ++t->pending_descs;
  ++t->queued;
  ++t->desc_count;
  A_ASSERT(t->pending_descs >= t->queued);
  cmnos_rmutex_unlock(&t->lock);
  WLAN_PRINTF(MSG_LEGACY_LOW, "tx_send_local_frame_enque: fc 0x%x TID %u descriptor %u local %u", req->frame_control,
           tid, d->index, index);
  if (was_empty || tid > kTidMaxData) tx_sched_post_sched_msg(t, kWakeEnqueue);
  return kQueued;
}

// The transmit data engine's input: the door through which every host data
// frame enters the lower MAC.
//
// Per frame the ingress looks the flow up in its vdev's four-entry cache
// (steady unicast IPv4/IPv6 flows over Ethernet II, or host frames with
// classification metadata); a hit takes the cached peer, TID queue and
// record words. A miss classifies the frame (zn_wal_tx_de_classify.cpp) into
// the entry chosen for replacement (the first empty one, else the least-hit
// one); only a plain Ethernet II frame with a peer and a TID queue leaves the
// entry valid. The frame then goes to the TID enqueue, or, for a lookup
// failure (reason 4) or a frame without route (reason 3), is counted and
// reported back to the host through the completion path.
//
// The host's frame is read only within the bytes it put in its message
// (`frame_bytes`): a cache key that lies beyond them does not match, a field
// beyond them is treated as absent.
//
// Runs on the thread that receives the host's data messages ("WLAN BE");
// the cache takes no lock.
#include "wal/datapath/tx/zn_wal_tx_de.h"

#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/wlan_bits.h"
#include "os/wlan_chan_freq.h"
#include "os/wlan_dbglog_cfg.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_core_ops.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_connection_pause.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "wal/datapath/tx/wal_tx_local.h"
#include "wal/datapath/tx/zn_tx_hdr_info.h"

CMNOS_ASSERT_FILE("zn_wal_tx_de");

WLAN_BSS wal_tx_de_counters g_wal_tx_de_counters;
WLAN_BSS uint8_t g_wal_tx_de_trace;
WLAN_BSS uint32_t g_wal_tx_de_gen;

namespace {
enum : uint32_t {
  kEtherIpv4 = 0x0800,
  kEtherIpv6 = 0x86dd,
  kLenDeltaEth2 = 8,           // Ethernet II grows into LLC/SNAP
  kNoHit = 0xff,
  kNoThread = 255,
  kFlagsEncap = 0xf,
  kFlagHostTid = 0x10,
  kMaxHostTid = 16,
  kEncapRawFlag = 0x1,
  kPeerRawMode = 1u << 24,     // the BSS peer's flag word: raw 802.11 mode
  kVdevDhcpRestrict = 1u << 4,
  kProtoUdp = 17,
  kFcFromDsOnly = 0x0200,
  kFcDsMask = 0x0300,
  // Fixed offsets of an Ethernet II frame the cache keys read.
  kOffEtherType = 12, kOffIp = 14, kOffIp6Flow = 16, kOffIp6Next = 20, kOffIpProto = 23,
  // Trace offsets (an Ethernet, 20-byte IPv4 and TCP header).
  kOffTraceSport = 34, kOffTraceDport = 36, kOffTraceSeq = 38,
  kMetaHostByte0 = 0x40, kMetaHostByte33 = 0x02,
  kLineCtxPool = 3036, kLineCtxVdev = 3037, kLineCtxEmpty = 3041, kLineCheck = 3026, kLineFromDs = 1410,
};

// The contexts of the SoC's vdevs: as many as the SoC attach says
// (wal_tx_de_module_init), at most the 16 vdevs the device takes.
struct wal_tx_de_pool {
  wal_tx_de_ctxt ctxt[WAL_TX_DE_MAX_VDEVS];
  uint32_t count;
};
WLAN_BSS wal_tx_de_pool g_wal_tx_de_pool;
WLAN_BSS wal_tx_de_pdev g_wal_tx_de_pdevs[WAL_MAX_MACS];

uint32_t meta_word(const uint8_t* m, uint32_t off) { return wlan_get_le32(m + off); }

// The trace line of a frame (trace switch set).
void trace_frame(const wal_tx_de_frame& f, const uint8_t* meta, uint32_t msdu_id) {
  if (meta && (meta[0] & kMetaHostByte0) && (meta[WAL_TX_META_B33] & kMetaHostByte33)) {
    const uint32_t ports = meta_word(meta, WAL_TX_META_PORTS), seq = meta_word(meta, WAL_TX_META_TCP_SEQ);
    WLAN_PRINTF(MSG_LEGACY_HIGH, "HOST- T/H S: %d D: %d SN: %d (0x%x) m_id 0x%x", ports & 0xffff, ports >> 16, seq,
             seq, msdu_id);
    return;
  }
  // The frame's fields count only when the host put them in its message.
  const uint32_t sport = f.has(kOffTraceSport, 2) ? wlan_get_be16(f.p + kOffTraceSport) : 0;
  const uint32_t dport = f.has(kOffTraceDport, 2) ? wlan_get_be16(f.p + kOffTraceDport) : 0;
  const uint32_t seq = f.has(kOffTraceSeq, 4) ? wlan_get_be32(f.p + kOffTraceSeq) : 0;
  WLAN_PRINTF(MSG_LEGACY_HIGH, "IPA -T/H S: %d D: %d SN: %lu (0x%x) m_id 0x%x", sport, dport, (unsigned long)seq, seq,
              msdu_id);
}

// Does the valid entry `e` match the frame? The keys come as values (not
// the classifier's argument record, which only a miss builds).
inline __attribute__((always_inline)) bool entry_matches(const wal_tx_de_cache_entry& e, const wal_vdev* vdev,
                                                         const wal_tx_de_frame& f, uint32_t flags, uint32_t host_tid,
                                                         const uint8_t* meta) {
  if (e.vdev != vdev || e.flags != flags || e.host_tid != host_tid) return false;
  if (meta) {
    const uint32_t w0 = meta_word(meta, WAL_TX_META_W0), w1 = meta_word(meta, WAL_TX_META_W1);
    const uint32_t et = wlan_get_le16(meta + WAL_TX_META_ETHER_TYPE);
    if (et != kEtherIpv4 && et != kEtherIpv6) return false;
    if (w0 & WAL_TX_META_W0_NO_DEST_AST) return false;
    if ((vdev->flags & kVdevDhcpRestrict) && meta_word(meta, WAL_TX_META_PORTS) == WAL_TX_META_DHCP_S2C)
      return false;
    if (WAL_TX_META_TOS.get(w1) != e.ip_key || (w0 & WAL_TX_META_W0_SEARCH) || WAL_TX_META_PROTO.get(w1) != e.proto)
      return false;
    if (!(w0 & WAL_TX_META_W0_INVALID)) return WAL_TX_META_DEST_AST.get(w0) == e.ast_index;
    return vdev->type == WAL_VDEV_TYPE_STA && e.ast_index == WAL_AST_INDEX_NONE;
  }
  if (!f.has(0, kOffIp + 2)) return false;
  const uint32_t et = wlan_get_be16(f.p + kOffEtherType);
  if (et != kEtherIpv4 && et != kEtherIpv6) return false;
  if ((f.p[0] & 1) || (vdev->flags & kVdevDhcpRestrict)) return false;
  if (wlan_get_le32(f.p) != e.da_lo || wlan_get_le16(f.p + 4) != e.da_hi) return false;
  if (wlan_get_le16(f.p + kOffIp) != e.ip_key) return false;
  if (et == kEtherIpv4) return f.has(kOffIpProto, 1) && f.p[kOffIpProto] == e.proto;
  return f.has(kOffIp6Next, 1) && wlan_get_le16(f.p + kOffIp6Flow) == e.ip6_key && f.p[kOffIp6Next] == e.proto;
}

// The record's ether type and port on a hit.
void hit_record(const wal_tx_de_frame& f, const uint8_t* meta, wal_tx_msdu_record* r) {
  if (meta) {
    r->ether_type = wlan_get_le16(meta + WAL_TX_META_ETHER_TYPE);
    r->port = (uint16_t)(meta_word(meta, WAL_TX_META_PORTS) & 0xffff);
    return;
  }
  r->ether_type = (uint16_t)wlan_get_be16(f.p + kOffEtherType);
  if (r->ether_type != kEtherIpv4 || f.p[kOffIpProto] != kProtoUdp) return;
  const uint32_t sport = kOffIp + (uint32_t)(f.p[kOffIp] & 0xf) * 4;  // at the IPv4 header length
  if (f.has(sport, 2)) r->port = wlan_get_be16(f.p + sport);
}

// Reports the frame back as discarded (reason 4 or 3) and counts it.
int discard(wal_vdev* vdev, wal_tx_de_ctxt* ctx, wal_tx_msdu_record* r, uint32_t host_word_a, uint32_t host_word_b,
            uint32_t msdu_id, uint16_t reason) {
  if (reason == WAL_TX_DISCARD_NO_ROUTE)
    ++ctx->no_route_discards;
  else
    ++ctx->lookup_discards;
  r->host_word_a = host_word_a;
  r->host_word_b = host_word_b;
  r->id_word = msdu_id & WAL_TX_ID_MSDU_MASK;
  r->discard_reason = reason;
  zn_wal_tx_q_enque_discard(vdev->pdev, nullptr, r);
  if (reason == WAL_TX_DISCARD_NO_ROUTE) {
    const int32_t self = cmnos_thread_self_id();
    tx_send_deliver_comp_pending_descs(vdev->pdev, WAL_TX_DISCARD_NO_ROUTE, self < 0 ? kNoThread : (uint32_t)self, 0);
  }
  return 0;
}
}  // namespace

// ---- the ingress ---------------------------------------------------------------------
int zn_wal_tx_de_input(wal_vdev* vdev, const uint8_t* frame, uint32_t frame_bytes, uint32_t host_word_a,
                       uint32_t host_word_b, uint32_t length, uint32_t msdu_id, uint32_t tid, uint32_t flags,
                       uint32_t ast_hint, const uint8_t* meta, uint32_t meta_bytes, wal_tx_msdu_record* record) {
  if (!vdev) return 0;
  CMNOS_ASSERT_THREAD_WHEN_RUN(WLAN_THREAD_BE);
  wal_tx_msdu_record own;
  wal_tx_msdu_record* r = record;
  if (!r) {
    own = {};
    r = &own;
  }
  wal_tx_de_ctxt* ctx = vdev->tx_de;
  A_ASSERT(ctx);
  // The host's TID is 0-16: another one names no queue of a data frame.
  if ((flags & kFlagHostTid) && tid > kMaxHostTid) {
    WLAN_MSG(MSG_LEGACY_ERROR, "zn_wal_tx_de_input: msdu 0x%x with host TID %u, dropped", msdu_id, tid);
    return discard(vdev, ctx, r, host_word_a, host_word_b, msdu_id, WAL_TX_DISCARD_LOOKUP);
  }
  // A raw-mode BSS peer makes every frame raw 802.11.
  if (vdev->bss_peer && (vdev->bss_peer->addr_flags & kPeerRawMode)) flags = (flags & ~kFlagsEncap) | kEncapRawFlag;
  // The metadata counts only when whole, of a known type, and not for raw 802.11.
  if (meta && (meta_bytes < WAL_TX_META_BYTES || WAL_TX_META_TYPE.get(meta_word(meta, WAL_TX_META_W0)) >
                                                   WAL_TX_META_TYPE_MAX || (flags & kEncapRawFlag)))
    meta = nullptr;
  const wal_tx_de_frame f = {frame, frame ? frame_bytes : 0};
  // Trace the frame when tracing is on.
  if (g_wal_tx_de_trace) trace_frame(f, meta, msdu_id);

  // One visit of each entry from the last one hit.
  const uint32_t start = ctx->last_hit < WAL_TX_DE_CACHE_ENTRIES ? ctx->last_hit : 0;
  uint32_t first_free = kNoHit, victim = start, min_hits = ctx->entry[start].hits, hit = kNoHit;
  for (uint32_t k = 0; k < WAL_TX_DE_CACHE_ENTRIES; ++k) {
    const uint32_t i = (start + k) % WAL_TX_DE_CACHE_ENTRIES;
    const wal_tx_de_cache_entry& e = ctx->entry[i];
    if (!e.valid) {
      if (first_free == kNoHit) first_free = i;
      continue;
    }
    if (entry_matches(e, vdev, f, flags, tid, meta)) {
      hit = i;
      break;
    }
    if (e.hits < min_hits) {
      min_hits = e.hits;
      victim = i;
    }
  }

  wal_peer* peer;
  wal_peer_tid* tid_ctx;
  uint32_t kind, proto;
  if (hit != kNoHit) {
    // A hit: the cached flow's peer, queue and record words.
    wal_tx_de_cache_entry& e = ctx->entry[hit];
    ++(meta ? g_wal_tx_de_counters.hits_meta : g_wal_tx_de_counters.hits_parse);
    hit_record(f, meta, r);
    ++e.hits;
    ctx->last_hit = (uint8_t)hit;
    r->encap = e.encap;
    r->tx_flags = e.tx_flags;
    r->frame_ctl = e.frame_ctl;
    length += e.len_delta;
    peer = e.peer;
    tid_ctx = e.tid;
    kind = e.kind;
    proto = e.proto;
  } else {
    // A miss: classify into the entry chosen for replacement.
    const uint32_t slot = first_free != kNoHit ? first_free : victim;
    wal_tx_de_cache_entry& e = ctx->entry[slot];
    ctx->last_hit = (uint8_t)slot;
    e = {};
    wal_tx_de_args a = {vdev, f, msdu_id, tid, flags, ast_hint, meta};
    constexpr uint16_t kEtherTdls = 0x890d;
    const bool parse = !meta || wlan_get_le16(meta + WAL_TX_META_ETHER_TYPE) == kEtherTdls;
    if (parse) a.meta = nullptr;
    const int32_t st = parse ? _tx_de_input_pkt_inspect(&a, &length, r, &e) : _tx_de_input_tx_classify(&a, &length, r, &e);
    // Lookup failures and frames without route go back to the host.
    if (st == WAL_TX_DE_LOOKUP_FAIL || st == WAL_TX_DE_NO_ROUTE) {
      e.valid = 0;
      e.hits = 0;
      return discard(vdev, ctx, r, host_word_a, host_word_b, msdu_id,
                     st == WAL_TX_DE_NO_ROUTE ? WAL_TX_DISCARD_NO_ROUTE : WAL_TX_DISCARD_LOOKUP);
    }
    A_ASSERT(st == WAL_TX_DE_QUEUE && e.peer && e.tid);
    peer = e.peer;
    tid_ctx = e.tid;
    kind = e.kind;
    proto = e.proto;
    // Only a plain Ethernet II flow of a live peer and TID stays cached.
    const uint32_t tid_num = wal_peer_tid_num(tid_ctx);
    const bool cacheable = kind == 0 && (e.encap & WAL_TX_ENCAP_MASK) == WAL_TX_ENCAP_ETH2 &&
                           !(peer->peer_flags & WAL_PEER_F_DELETING) && !(__atomic_load_n(&peer->tid_delete_bitmap, __ATOMIC_RELAXED) & (1u << tid_num));
    if (cacheable) {
      A_ASSERT_LINE(!(vdev->type == WAL_VDEV_TYPE_STA && (e.frame_ctl & kFcDsMask) == kFcFromDsOnly), kLineFromDs);
      e.valid = 1;
      e.hits = 1;
      e.len_delta = kLenDeltaEth2;
      e.fill_stamp = g_wal_tx_de_gen;
      ++g_wal_tx_de_counters.fills;
    } else {
      e.valid = 0;
      e.hits = 0;
    }
  }

  // Queue.
  r->host_word_a = host_word_a;
  r->host_word_b = host_word_b;
  r->msdu_len = (uint16_t)length;
  r->id_word = (msdu_id & WAL_TX_ID_MSDU_MASK) | (tid & 0xff) << WAL_TX_ID_HOST_TID_SHIFT | (r->id_word & WAL_TX_ID_OPTIONS);
  wal_tx_request req = {};
  req.frame_control = r->frame_ctl;
  req.frame_len = r->msdu_len;
  req.msdu = r;
  // The Ethernet II flows of the cache take the Ethernet summary inline.
  const uint32_t encap_kind = r->encap & WAL_TX_ENCAP_MASK;
  if (encap_kind == WAL_TX_ENCAP_ETH2 || encap_kind == WAL_TX_ENCAP_8023)
    wal_tx_hdr_info_eth(frame, frame ? frame_bytes : 0, r, peer, proto);
  else
    wal_tx_fill_hdr_info(frame, frame ? frame_bytes : 0, &req, r->encap, peer, proto);
  if (kind & WAL_TX_KIND_ARP)
    WLAN_MSG(MSG_LEGACY_MED, "de_inspection_status for ARP frame:%d - peer->event_bitmap:0x%X", WAL_TX_DE_QUEUE,
             __atomic_load_n(&peer->data_event_mask, __ATOMIC_RELAXED));
  const uint32_t rc = zn_wal_tx_q_enque(peer, tid_ctx, &req, kind);
  if (rc == 0) return 0;
  // A refusal of the enqueue (no budget, no descriptor) is the host's frame
  // failing, not the firmware's: it is reported back like a lookup failure.
  WLAN_MSG(MSG_LEGACY_ERROR, "zn_wal_tx_de_input: msdu 0x%x refused by the enqueue (%u)", msdu_id, rc);
  return discard(vdev, ctx, r, host_word_a, host_word_b, msdu_id, WAL_TX_DISCARD_LOOKUP);
}

void wal_tx_de_gen_advance(void) { ++g_wal_tx_de_gen; }

// ---- contexts ------------------------------------------------------------------------
void wal_tx_de_module_init(uint32_t max_vdevs) {
  memset(&g_wal_tx_de_pool, 0, sizeof g_wal_tx_de_pool);
  if (max_vdevs > WAL_TX_DE_MAX_VDEVS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_tx_de_module_init: %u vdevs, contexts for %u", max_vdevs,
             (uint32_t)WAL_TX_DE_MAX_VDEVS);
    max_vdevs = WAL_TX_DE_MAX_VDEVS;
  }
  g_wal_tx_de_pool.count = max_vdevs;
}

wal_tx_de_ctxt* wal_tx_de_ctxt_attach(wal_vdev* vdev) {
  A_ASSERT_LINE(g_wal_tx_de_pool.count, kLineCtxPool);
  A_ASSERT_LINE(vdev, kLineCtxVdev);
  for (uint32_t i = 0; i < g_wal_tx_de_pool.count; ++i) {
    wal_tx_de_ctxt& c = g_wal_tx_de_pool.ctxt[i];
    if (!c.in_use) {
      c = {};
      c.in_use = 1;
      c.mcast_allowed = 1;
      return &c;
    }
  }
  A_ASSERT_LINE(0, kLineCtxEmpty);
  return nullptr;
}

void wal_tx_de_ctxt_detach(wal_tx_de_ctxt* ctx) {
  const wal_tx_de_pool& p = g_wal_tx_de_pool;
  A_ASSERT(p.count && ctx && ctx >= p.ctxt && ctx < p.ctxt + p.count && ctx->in_use);
  ctx->in_use = 0;
}

// ---- invalidation -----------------------------------------------------------------
void wal_tx_de_cache_invalidate_tid(wal_vdev* vdev, wal_peer* peer, wal_peer_tid* tid) {
  if (!vdev || !vdev->tx_de) return;
  wal_tx_de_ctxt* ctx = vdev->tx_de;
  for (uint32_t i = 0; i < WAL_TX_DE_CACHE_ENTRIES; ++i) {
    wal_tx_de_cache_entry& e = ctx->entry[i];
    if (e.tid == tid && e.peer == peer) {
      e.valid = 0;
      e.hits = 0;
      e.inval_stamp = g_wal_tx_de_gen;
      WLAN_MSG(MSG_LEGACY_MED, "tx_de cache: entry %u of TID %u invalidated", i, tid ? wal_peer_tid_num(tid) : 0xff);
    } else {
      e.check_stamp = g_wal_tx_de_gen;
      e.check_peer = peer;
      ++g_wal_tx_de_gen;
    }
  }
}

void wal_tx_de_cache_invalidate_peer(wal_vdev* vdev, wal_peer* peer) {
  if (!vdev || !vdev->tx_de) return;
  for (wal_tx_de_cache_entry& e : vdev->tx_de->entry)
    if (e.peer == peer && e.valid) wal_tx_de_cache_invalidate_tid(vdev, peer, e.tid);
}

void wal_tx_de_cache_invalidation_check(wal_vdev* vdev, wal_peer* peer) {
  if (!vdev || !vdev->tx_de) return;
  for (const wal_tx_de_cache_entry& e : vdev->tx_de->entry) A_ASSERT_LINE(!(e.valid && e.peer == peer), kLineCheck);
}

// ---- settings -------------------------------------------------------------------------
wal_tx_de_pdev* wal_tx_de_pdev_of(const wal_pdev* pdev) {
  return pdev && pdev->pdev_id < WAL_MAX_MACS ? &g_wal_tx_de_pdevs[pdev->pdev_id] : nullptr;
}

// A map with a TID above 7 is refused whole: the map stays as it was.
void wal_tx_de_setup_dscp_mapping(wal_pdev* pdev, const wal_tx_dscp_map_cmd* cmd) {
  constexpr uint32_t kMaxDscpTid = 7;
  wal_tx_de_pdev* d = wal_tx_de_pdev_of(pdev);
  if (!d || !cmd) return;
  for (uint32_t i = 0; i < WAL_TX_DSCP_VALUES; ++i)
    if (cmd->tid[i] > kMaxDscpTid) {
      WLAN_MSG(MSG_LEGACY_ERROR, "wal_tx_de_setup_dscp_mapping: DSCP %u maps to TID %u, map refused", i, cmd->tid[i]);
      return;
    }
  for (uint32_t i = 0; i < WAL_TX_DSCP_VALUES; ++i) d->dscp_map[i] = (uint8_t)cmd->tid[i];
}

// ---- EAPOL and WAI inspection ---------------------------------------------------------
// Every EAPOL (0x888e) and WAI (0x88b4) frame the classifier routes to a
// peer passes here. The inspection tracks the peer's key handshake: the
// supplicant's message 2 arms a key-installed notifier (the key that arrives
// while the handshake runs lifts the module-20 pause and grows the queued
// MPDUs by the security overhead), message 4 holds the peer's EAPOL until its
// completion and goes out in the clear, its completion authorizes the peer
// and installs the pending key; on an access point the group message 1
// installs the key or pauses the peer until it arrives. Each EAPOL-Key frame
// is reported as diag event 2751, a completed message 4 as 2752.
//
// The frame is read only within the bytes the host gave: a frame too short
// for the fields a step reads is sent without inspection (logged). A
// message 4 whose completion fails releases the EAPOL hold, so that the
// supplicant's retry is not dropped; a notifier is never registered twice
// for one peer.
namespace {
enum : uint32_t {
  kEapolEtherType = 0x888e, kWaiEtherType = 0x88b4,
  // Peer flag word (addr_flags). The pairwise key in place (bit 5) is the
  // peer flags' bit that key management sets through parameter 18.
  kEapGroupSent = 1u << 3, kEapAuthorized = 1u << 4, kEapAllowData = 1u << 6,
  kEapAuthPending = 1u << 19, kEapRawMode = 1u << 24, kEapHeld = 1u << 25,
  // Peer parameter word: a key install is pending.
  kEapKeyPending = 1u << 27,
  // Frame-control template: Protected.
  kEapFcProtected = 1u << 14,
  // Cipher classes that send handshake frames in the clear: 1, 2, 3 and 7.
  kEapClearClasses = 0x8e,
  kEapPauseModule = 20, kEapAllTids = 0x1ffff,
  kEapEvKeyInstalled = 0x1000, kEapEvTxDone = 0x20000, kEapEvAuthDone = 0x4000000,
  kEapParamKey = 25,
  // Header lengths before the EAPOL or WAI header.
  kEapNwifiHdr = 32, kEapNwifiHdr4 = 38, kEapEth2Hdr = 14, kEap8023Hdr = 22,
  kEapRawHdr = 24, kEapRawQos = 2, kEapRawAddr4 = 6, kEapRawLlc = 8,
  kEapFc0Qos = 0x80, kEapFc1DsBoth = 0x03,
  // EAPOL header: version, type, length; the key descriptor from byte 4.
  kEapolType = 1, kEapolTypeKey = 3, kEapolKeyDesc = 4, kEapolKeyInfo = 5, kEapolKeyInfoLen = 2,
  kEapolNonce = kEapolKeyDesc + 13, kEapolNonceLen = 32,
  kEapolSubtypeNoDrop = 2,
  // Key information bits.
  kKiPairwise = 1u << 3, kKiAck = 1u << 7, kKiSecure = 1u << 9,
  // WAI header: type at byte 2, subtype at byte 3.
  kWaiType = 2, kWaiSubtype = 3, kWaiTypeAuth = 1, kWaiSubM2 = 9, kWaiSubM4 = 12,
  // Diag events.
  kDiagEapolKey = 2751, kDiagEapolKeyLen = 19, kDiagM4Done = 2752, kDiagM4DoneLen = 8,
  kEvStatusWord = 4, kEvValueWord = 5, kEvStatusFailed = 1u << 0,
  kEapNoThread = 255,
};

const char* const kEapolFn = "_tx_de_eapol_inspect";

// The bytes before the EAPOL or WAI header of a frame of encapsulation
// `encap`; 0 when the frame is too short to tell.
uint32_t eapol_offset(const uint8_t* f, uint32_t n, uint32_t encap) {
  switch (encap & WAL_TX_ENCAP_MASK) {
    case WAL_TX_ENCAP_NWIFI:
      if (n < 2) return 0;
      return (f[1] & kEapFc1DsBoth) == kEapFc1DsBoth ? kEapNwifiHdr4 : kEapNwifiHdr;
    case WAL_TX_ENCAP_ETH2:
      return kEapEth2Hdr;
    case WAL_TX_ENCAP_8023:
      return kEap8023Hdr;
    default: {
      if (n < 2) return 0;
      uint32_t off = kEapRawHdr + ((f[0] & kEapFc0Qos) ? kEapRawQos : 0u);
      if ((f[1] & kEapFc1DsBoth) == kEapFc1DsBoth) off += kEapRawAddr4;
      return off + kEapRawLlc;
    }
  }
}

// Whether the peer's pairwise key is in place (peer flags bit 5, written by
// key management on the command thread).
bool eapol_key_early(const wal_peer* peer) {
  return __atomic_load_n(&peer->peer_flags, __ATOMIC_RELAXED) & WAL_PEER_F_KEY_PROTECT;
}

uint32_t eapol_cipher_class(const wal_peer* peer) {
  if (!peer->key) return 0;
  return wal_key_cipher_class((peer->key->hw[0] & WAL_KEY_W0_CIPHER) >> WAL_KEY_W0_CIPHER_SHIFT);
}

uint32_t eapol_cipher_field(const wal_peer* peer) {
  return peer->key ? (peer->key->hw[0] & WAL_KEY_W0_CIPHER) >> WAL_KEY_W0_CIPHER_SHIFT : 0;
}

// Registers `cb` for `mask` on the peer unless it is registered already:
// a handshake retried before its notifier fired must not add a second one.
void eapol_notif_add(wal_peer* peer, wal_peer_data_event_fn cb, uint32_t mask) {
  if (wal_data_event_notif_find(peer->vdev, peer, cb)) return;
  const uint32_t rc = wal_register_data_event_notif(peer, nullptr, cb, mask);
  if (rc != 0)
    WLAN_MSG(MSG_LEGACY_ERROR, "_tx_de_eapol_inspect: peer 0x%x notifier for 0x%x not registered (%u)",
             (uint32_t)(uintptr_t)peer, mask, rc);
}

// Installs the peer's key now and lets data flow.
void eapol_install_key(wal_peer* peer, wal_sw_peer_key* key, const char* who) {
  wal_core_peer_set_param(peer, kEapParamKey, reinterpret_cast<uintptr_t>(key));
  peer->addr_flags |= kEapAllowData;
  WLAN_PRINTF(MSG_LEGACY_MED, "%s: peer 0x%x flags 0x%x fc 0x%x cipher %u key installed", who,
              (uint32_t)(uintptr_t)peer, peer->addr_flags, peer->frame_type, eapol_cipher_field(peer));
}

// Peer data event 0x4000000: the authorization event the peer waited for.
void eapol_auth_event(wal_peer* peer) {
  if (!(peer->addr_flags & kEapAuthPending)) return;
  peer->addr_flags &= ~kEapAuthPending;
  uint32_t rec[WAL_PEER_DATA_EV_RECORD_WORDS] = {};
  rec[0] = kEapEvAuthDone;
  zn_wal_peer_deliver_event(peer, rec, kEapEvAuthDone);
}

// Diag event 2751 of an EAPOL-Key frame.
void eapol_key_diag(const wal_peer* peer, const wal_tx_msdu_record* r, uint32_t tid, uint32_t cls, uint16_t key_info,
                    uint32_t length) {
  uint8_t ev[kDiagEapolKeyLen] = {};
  const wal_vdev* v = peer->vdev;
  const wal_pdev* pdev = v ? v->pdev : nullptr;
  ev[0] = (uint8_t)(pdev ? pdev->pdev_id + 1 : 0);
  ev[1] = (uint8_t)(pdev ? pdev->cur_chan.mhz : 0);
  ev[2] = (uint8_t)(v ? v->vdev_id : 0);
  ev[3] = (uint8_t)tid;
  ev[4] = (uint8_t)cls;
  ev[5] = (uint8_t)(key_info >> 8);
  ev[6] = (uint8_t)key_info;
  const uint16_t msdu = (uint16_t)(r->id_word & WAL_TX_ID_MSDU_MASK);
  ev[7] = (uint8_t)msdu;
  ev[8] = (uint8_t)(msdu >> 8);
  ev[9] = (uint8_t)length;
  ev[10] = (uint8_t)(length >> 8);
  wal_peer_get_mac_addr(peer, &ev[11]);
  wdiag_event_payload(kDiagEapolKey, kDiagEapolKeyLen, ev);
}
}  // namespace

void _tx_de_eapol_key_installed_cb(wal_peer* peer, const uint32_t* ev) {
  CMNOS_ASSERT_THREAD(WLAN_THREAD_BE);
  if (!peer) return;
  // The address flags are not logged: the key installation on "WLAN RT"
  // may be changing them while this runs.
  WLAN_PRINTF(MSG_LEGACY_MED, "_tx_de_eapol_key_installed_cb: peer 0x%x fc 0x%x event 0x%x",
              (uint32_t)(uintptr_t)peer, peer->frame_type, ev ? ev[0] : 0u);
  if (!eapol_key_early(peer)) return;
  // Both words as atomic loads: the host's key installation on "WLAN RT"
  // updates them while this runs.
  if ((__atomic_load_n(&peer->addr_flags, __ATOMIC_RELAXED) & kEapGroupSent) &&
      (__atomic_load_n(&peer->param_word, __ATOMIC_RELAXED) & kEapKeyPending))
    eapol_install_key(peer, peer->key, "_tx_de_eapol_key_installed_cb");
  zn_wal_tx_q_update_data_queue_mpdu_len(peer);
  wal_core_connection_pause_disable(peer, kEapPauseModule, kEapAllTids);
  wal_unregister_data_event_notif(peer, nullptr, _tx_de_eapol_key_installed_cb);
}

void _tx_de_eapol_auth_compl_cb(wal_peer* peer, const uint32_t* ev) {
  CMNOS_ASSERT_THREAD(WLAN_THREAD_BE);
  if (!peer || !ev || ev[0] != kEapEvTxDone || (ev[kEvStatusWord] & kEvStatusFailed)) return;
  eapol_auth_event(peer);
  wal_unregister_data_event_notif(peer, nullptr, _tx_de_eapol_auth_compl_cb);
}

void _tx_de_eapol_m4_compl_cb(wal_peer* peer, const uint32_t* ev) {
  CMNOS_ASSERT_THREAD(WLAN_THREAD_BE);
  if (!peer || !ev || ev[0] != kEapEvTxDone) return;
  if (ev[kEvStatusWord] & kEvStatusFailed) {
    // The message did not go out: the supplicant sends it again. Release
    // the hold so the retry is not dropped; the notifier stays for the
    // retry's completion.
    if (peer->addr_flags & kEapHeld) {
      peer->addr_flags &= ~kEapHeld;
      WLAN_MSG(MSG_LEGACY_ERROR, "_tx_de_eapol_m4_compl_cb: peer 0x%x message 4 failed, EAPOL released",
               (uint32_t)(uintptr_t)peer);
    }
    return;
  }
  peer->addr_flags |= kEapAuthorized;
  eapol_auth_event(peer);
  const uint32_t value = ev[kEvValueWord];
  WLAN_MSG(MSG_LEGACY_MED, "_tx_de_eapol_m4_compl_cb: peer 0x%x completion 0x%x", (uint32_t)(uintptr_t)peer, value);
  if (peer->param_word & kEapKeyPending) {
    eapol_install_key(peer, (peer->addr_flags & kEapRawMode) ? nullptr : peer->key, "_tx_de_eapol_m4_compl_cb");
    peer->addr_flags &= ~kEapHeld;
  }
  if (value) {
    uint8_t d[kDiagM4DoneLen] = {0xff, 0xff, 0xff, (uint8_t)value, 0, 0, 0, 0};
    if (const wal_vdev* v = peer->vdev) {
      d[0] = (uint8_t)(v->pdev ? v->pdev->pdev_id + 1 : 0);
      d[1] = (uint8_t)v->vdev_id;
      d[2] = (uint8_t)(v->pdev ? wlan_freq_to_chan(v->pdev->cur_chan.mhz) : 0);
    }
    wdiag_event_payload(kDiagM4Done, kDiagM4DoneLen, d);
  }
  wal_unregister_data_event_notif(peer, nullptr, _tx_de_eapol_m4_compl_cb);
}

uint32_t _tx_de_eapol_inspect(wal_peer* peer, const uint8_t* frame, uint32_t length, wal_tx_msdu_record* r,
                              uint32_t tid, uint32_t ether_type) {
  const int32_t self = cmnos_thread_self_id();
  WLAN_MSG(MSG_LEGACY_LOW, "_tx_de_eapol_inspect: ether type 0x%x tid %u thread %u", ether_type, tid,
           self < 0 ? (uint32_t)kEapNoThread : (uint32_t)self);
  // Nothing to inspect without a peer, its vdev or a record.
  if (!peer || !peer->vdev || !r) return 1;
  wal_vdev* vdev = peer->vdev;
  // Ciphers that send handshake frames in the clear.
  if (peer->addr_flags & kEapRawMode) __atomic_fetch_or(&peer->peer_flags, (uint32_t)WAL_PEER_F_KEY_PROTECT, __ATOMIC_RELAXED);
  const uint32_t cls = eapol_cipher_class(peer);
  if (peer->key && (peer->frame_type & kEapFcProtected) && cls < 32 && ((1u << cls) & kEapClearClasses))
    r->tx_flags |= WAL_TX_F_NO_ENCRYPT;
  // The EAPOL or WAI header.
  const uint32_t n = frame ? length : 0;
  const uint32_t off = eapol_offset(frame, n, r->encap);
  if (off == 0 || off > n) {
    WLAN_MSG(MSG_LEGACY_ERROR, "_tx_de_eapol_inspect: frame of %u bytes too short, sent uninspected", n);
    return 1;
  }
  const uint8_t* h = frame + off;
  const uint32_t hn = n - off;
  bool key = false, m2 = false, m4 = false, wai_m2 = false;
  uint16_t key_info = 0;
  uint32_t pairwise = 0, ack = 0, secure = 0;
  if (ether_type == kEapolEtherType) {
    // An EAPOL header too short for its type goes uninspected.
    if (hn <= kEapolType) {
      WLAN_MSG(MSG_LEGACY_ERROR, "_tx_de_eapol_inspect: EAPOL header of %u bytes, sent uninspected", hn);
      return 1;
    }
    if (h[kEapolType] != kEapolTypeKey) {
      if (vdev->type == WAL_VDEV_TYPE_STA && h[kEapolType] != kEapolSubtypeNoDrop && (peer->addr_flags & kEapHeld)) {
        WLAN_MSG(MSG_LEGACY_MED,
                 "WAL_DBGID_TX_EAPOL_PKT dropped due to frame calssification reason. type_or_length:0x%x key:0x%x",
                 h[kEapolType], 0);
        return 0;
      }
      WLAN_MSG(MSG_LEGACY_MED, "WAL_DBGID_TX_EAPOL_PKT type_or_length:0x%x key:0x%x", h[kEapolType], 0);
      return 1;
    }
    if (hn < kEapolNonce + kEapolNonceLen) {
      WLAN_MSG(MSG_LEGACY_ERROR, "_tx_de_eapol_inspect: EAPOL-Key of %u bytes, sent uninspected", hn);
      return 1;
    }
    key = true;
    key_info = (uint16_t)(h[kEapolKeyInfo] << 8 | h[kEapolKeyInfo + 1]);
    pairwise = key_info & kKiPairwise;
    ack = key_info & kKiAck;
    secure = key_info & kKiSecure;
    bool zero_nonce = true;
    for (uint32_t i = 0; i < kEapolNonceLen; ++i) zero_nonce = zero_nonce && h[kEapolNonce + i] == 0;
    m2 = pairwise && !ack && !secure;
    m4 = pairwise && !m2 && zero_nonce;
  } else {
    // A WAI header too short for its subtype goes uninspected.
    if (hn <= kWaiSubtype) {
      WLAN_MSG(MSG_LEGACY_ERROR, "_tx_de_eapol_inspect: WAI header of %u bytes, sent uninspected", hn);
      return 1;
    }
    if (h[kWaiType] == kWaiTypeAuth && h[kWaiSubtype] == kWaiSubM2) m2 = wai_m2 = true;
    else if (h[kWaiType] == kWaiTypeAuth && h[kWaiSubtype] == kWaiSubM4) m4 = true;
  }
  // Log the handshake message and track the key on a station vdev.
  WLAN_PRINTF(MSG_LEGACY_MED, "_tx_de_eapol_inspect: pairwise %u ack %u secure %u peer 0x%x flags 0x%x",
              pairwise ? 1 : 0, ack ? 1 : 0, secure ? 1 : 0, (uint32_t)(uintptr_t)peer, peer->addr_flags);
  if (key || m2 || m4) {
    if (vdev->type == WAL_VDEV_TYPE_STA || vdev->type == WAL_VDEV_TYPE_IBSS) {
      // Message 2: wait for the key, in the clear until authorized.
      if (m2) {
        if (!eapol_key_early(peer))
          eapol_notif_add(peer, _tx_de_eapol_key_installed_cb, kEapEvKeyInstalled);
        if (!(peer->addr_flags & kEapAuthorized)) r->tx_flags |= WAL_TX_F_NO_ENCRYPT;
        if (wai_m2 && (peer->addr_flags & kEapAuthorized)) {
          r->tx_flags |= WAL_TX_F_TRACKED;
          eapol_notif_add(peer, _tx_de_eapol_auth_compl_cb, kEapEvTxDone);
        }
      } else if (m4) {
        r->tx_flags |= WAL_TX_F_TRACKED;
        peer->addr_flags |= kEapHeld;
        r->id_word |= WAL_TX_ID_EAPOL_SEEN;
        eapol_notif_add(peer, _tx_de_eapol_m4_compl_cb, kEapEvTxDone);
        if (eapol_key_early(peer)) {
          if (!(peer->addr_flags & kEapAuthPending)) r->tx_flags |= WAL_TX_F_NO_ENCRYPT;
        } else {
          wal_core_connection_pause_enable(peer, kEapPauseModule, kEapAllTids, 0);
          r->tx_flags |= WAL_TX_F_NO_ENCRYPT;
        }
      } else if (key && secure && !pairwise && !ack) {
        // Group message 2.
        if (eapol_key_early(peer) && !(peer->addr_flags & (kEapAuthorized | kEapAuthPending)) &&
            (peer->param_word & kEapKeyPending))
          eapol_install_key(peer, peer->key, kEapolFn);
      }
    } else if (vdev->type == WAL_VDEV_TYPE_AP && key) {
      // Pairwise messages go in the clear before the key; a group message marks the group key sent.
      if (pairwise) {
        if (!eapol_key_early(peer) && !(peer->addr_flags & kEapAuthPending)) r->tx_flags |= WAL_TX_F_NO_ENCRYPT;
      } else if (ack) {
        peer->addr_flags |= kEapGroupSent;
        if (eapol_key_early(peer)) {
          eapol_install_key(peer, peer->key, kEapolFn);
        } else {
          wal_core_connection_pause_enable(peer, kEapPauseModule, kEapAllTids, 0);
          eapol_notif_add(peer, _tx_de_eapol_key_installed_cb, kEapEvKeyInstalled);
        }
      }
    }
  }
  // Log the key frame's details.
  if (key) eapol_key_diag(peer, r, tid, cls, key_info, length);
  return 1;
}

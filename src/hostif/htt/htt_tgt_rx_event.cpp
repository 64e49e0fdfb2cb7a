// HTT receive indication, peer map and flow steering, and the set-up of
// the HTT control and data paths at MAC core initialisation.
//
// Received MSDUs already lie in host-posted buffers; the in-order receive
// indication (T2H type 18) tells the host which buffers hold which frames:
// one 12-byte record per MSDU, one message per batch of one peer and TID.
// Class-0 MSDUs go back to the lower MAC, class-1 (and class-2 while the
// offloads want the host to see them) to the host, other class-2 MSDUs to
// the offloads. MSDUs bound for the host that lie in buffers the IP
// accelerator lent the remote ring go to the accelerator's indication
// operations instead. A buffer handed on has its address poisoned, so a
// second use is caught.
//
// Flow steering (H2T type 15 with bit 8): MSDUs collect per MAC in three
// flow pipes, one per HTT endpoint, and a pipe is flushed as one indication
// when it reaches the threshold, when the next MSDU belongs to another peer,
// vdev or TID, when its timer fires, at the end of a PPDU, before a peer
// unmap, and at the start of a delivery while none of the MAC's flushed
// indications is still on its way to the host (nothing to wait behind).
// Each flow's indications carry a 6-bit sequence number, checked again when
// HTC has sent them. A second configuration while flow steering
// is on changes only the threshold: the state, its timers and the pending
// MSDUs stay. All flow-steering state belongs to "WLAN BE"; a peer unmap
// that arrives on another thread is handed to it, flush and all.
//
// In monitor mode the lower MAC delivers monitor-ring buffers: every buffer
// of a batch not yet handed on becomes a record of one indication on
// endpoint 0, without classes, offloads or flow pipes.
//
// Peer map and unmap (types 3, 4) go on endpoint 0, or on every connected
// endpoint with flow steering; the security indication (type 11) on
// endpoint 0.
#include <string.h>

#include "hostif/htt/htt_api.h"
#include "hostif/htt/ipa/wdi_ipa.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/cmnos_timer.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/wal_soc_dp.h"
#include "wal/datapath/datarx/data_rx_module.h"
#include "wal/datapath/rx/zn_wal_rx.h"
#include "wal/datapath/rx/zn_wal_rx_offload.h"
#include "wal/core/zn_wal_soc_dev.h"

CMNOS_ASSERT_FILE("htt_tgt_rx_event");

namespace {
constexpr uint32_t HTT_RFS_FLOWS = 3;
constexpr uint32_t HTT_RFS_NODES = 576;
constexpr uint32_t HTT_RFS_TIMEOUT_US = 20000;
constexpr uint32_t HTT_RFS_MODE2_FLUSH = 31;
constexpr uint32_t HTT_RX_NODE_POOL_NODES = 384;
constexpr uint32_t HTT_RX_NODE_POOL_BYTES = 12;
constexpr uint32_t HTT_RX_NODE_POOL_FLAGS = 9;
constexpr uint32_t HTT_SEQ_MOD = 64;
constexpr uint32_t HTT_RX_DELIVERY_MODE2 = 2;
constexpr uint32_t HTT_RX_PKTINFO_MASK = 0x20;
constexpr uint32_t HTT_BE_WORK_UNMAP = 1;          // val bits 32-39 of thread message HTT_THREAD_MSG_BE_WORK
constexpr uint32_t HTT_BE_WORK_RELEASE = 2;
constexpr uint32_t HTT_BE_WORK_CALL = 3;           // ptr1: a function of one argument, ptr2 its argument
constexpr uint32_t HTT_FLUSH_THRESHOLD = 1;
constexpr uint32_t HTT_FLUSH_PPDU = 2;
constexpr uint32_t HTT_FLUSH_OTHER_PEER = 4;
constexpr uint32_t HTT_FLUSH_LINK_IDLE = 5;
constexpr uint32_t HTT_FLUSH_UNMAP = 6;
constexpr uint32_t HTT_FLUSH_TIMER = 8;
constexpr uint8_t htt_rfs_pipe_of_value[8] = {1, 2, 1, 2, 1, 2, 1, 2};
constexpr uint16_t HTT_BUF_FLAG_RX_TRACKED = 0x4000;  // descriptor flag: a stamped type-18 message
// Descriptor flags of a flushed flow-pipe indication: counted among its MAC's
// delivered indications (MAC 1 when HTT_BUF_FLAG_RX_RFS_MAC1 is also set).
constexpr uint16_t HTT_BUF_FLAG_RX_RFS = 0x2000;
constexpr uint16_t HTT_BUF_FLAG_RX_RFS_MAC1 = 0x8000;
static_assert(WAL_MAX_MACS <= 2, "one descriptor flag bit names the MAC of a flushed indication");
constexpr uint32_t HTT_RX_DELIVERY_MONITOR = 1;   // the only delivery kind of monitor mode

struct htt_rfs_node {
  htt_rfs_node* next;
  uint32_t paddr_lo;
  uint32_t paddr_hi;
  uint32_t len_flags;
  uint8_t marker;
};
struct htt_tgt_rx_flow_pipe {
  htt_rfs_node* head;
  htt_rfs_node* tail;
  uint32_t pending;
  uint32_t ind_word;   // peer id 0-15, vdev 16-23, TID 24-31
  uint32_t msdus_sent;
  uint32_t inds_sent;
};
struct htt_rfs_mac {
  htt_rfs_node nodes[HTT_RFS_NODES];
  htt_rfs_node* free_list;
  htt_tgt_rx_flow_pipe pipe[HTT_RFS_FLOWS];
  uint32_t indicated;
  // Flushed indications handed to HTC and not yet reported sent: the
  // delivered list, kept as a count since the records left with the message.
  // Atomic: the send completion may run on another thread than delivery.
  uint32_t delivered;
  cmnos_timer timer;
  uint32_t armed;
};
struct htt_tgt_rfs_state {
  uint32_t threshold;
  htt_rfs_mac mac[WAL_MAX_MACS];
  uint8_t seq_stamp[HTT_RFS_FLOWS];
  uint8_t seq_expect[HTT_RFS_FLOWS];
};
}  // namespace

struct htt_tgt_rx_event_ctxt {
  htt_tgt_rx_offload_ops offload;
  uint32_t rfs_enabled;
  htt_tgt_rfs_state* rfs;
  uint32_t class0_returned;
  uint32_t to_offload;
  uint32_t indicated;
  uint32_t dropped;
  uint32_t ipa_indicated;
  uint32_t ipa_returned;
  uint32_t offload_taken;
};

WLAN_BSS static htt_tgt_rx_event_ctxt* htt_rx_ev;
WLAN_BSS uint32_t htt_rx_monitor_mode;

const htt_tgt_rx_event_ctxt* htt_tgt_rx_event_get(void) { return htt_rx_ev; }
void htt_tgt_rx_offload_register(const htt_tgt_rx_offload_ops* ops) {
  if (htt_rx_ev) htt_rx_ev->offload = ops ? *ops : htt_tgt_rx_offload_ops{};
}
uint32_t htt_tgt_rx_event_stat(uint32_t which) {
  if (!htt_rx_ev) return 0;
  switch (which) {
    case 0: return htt_rx_ev->indicated;
    case 1: return htt_rx_ev->class0_returned;
    case 2: return htt_rx_ev->to_offload;
    case HTT_RX_STAT_IPA_INDICATED: return htt_rx_ev->ipa_indicated;
    case HTT_RX_STAT_IPA_RETURNED: return htt_rx_ev->ipa_returned;
    case HTT_RX_STAT_OFFLOAD_TAKEN: return htt_rx_ev->offload_taken;
    default: return htt_rx_ev->dropped;
  }
}

namespace {
bool htt_on_be(void) {
  const int32_t self = cmnos_thread_self_id();
  return self < 0 || self == (int32_t)WLAN_THREAD_BE || !cmnos_thread_count();
}

uint32_t htt_rx_max_records(void) {
  const uint32_t p = htt_tgt_hif_svc_max_payload();
  return p > HTT_RX_IND_HDR_BYTES ? (p - HTT_RX_IND_HDR_BYTES) / HTT_RX_IND_REC_BYTES : 0;
}

void htt_rx_put_record(uint8_t* rec, uint32_t lo, uint32_t hi, uint32_t len_flags) {
  wlan_put_le32(rec, lo);
  wlan_put_le32(rec + 4, hi);
  wlan_put_le32(rec + 8, len_flags);
}

// The MSDU's length as the receive path wrote it into the record's flag word.
uint32_t htt_rx_msdu_len(const wal_rx_msdu* m) { return (m->status & WAL_RX_MSDU_LEN_MASK) >> WAL_RX_MSDU_LEN_SHIFT; }

uint32_t htt_rx_len_flags(const wal_rx_msdu* m) {
  return HTT_RX_REC_LEN.make(htt_rx_msdu_len(m)) | HTT_RX_REC_FLAGS.make(m->flags) |
         HTT_RX_REC_MARK.make((m->status & WAL_RX_MSDU_MARK) ? 1 : 0);
}

uint32_t htt_rx_class(const wal_rx_msdu* m) {
  const wal_soc_dp_state* soc = wal_soc_dp();
  if (soc->rx_options[0] && soc->rx_options[1]) return 0;
  return (m->status >> WAL_RX_MSDU_CLASS_SHIFT) & WAL_RX_MSDU_CLASS_MASK;
}

bool htt_rx_poisoned(const wal_rx_msdu* m) { return m->paddr_lo == WAL_RX_POISON && m->paddr_hi == WAL_RX_POISON; }
void htt_rx_poison(wal_rx_msdu* m) { m->paddr_lo = m->paddr_hi = WAL_RX_POISON; }

// The remote delivery: an MSDU of the full receive path (class 3, the
// offload manager wants the whole frame) that lies in one of the host's
// remote-ring buffers goes to data receive's offload-remote callback with
// the 28-byte delivery record. The receive offload copies it out of host
// memory and decides; once it has queued the frame it owns the host buffer
// (delivered later as a frame of its own, or returned to the ring), so the
// MSDU is taken here. A frame it lets go on, or one that cannot be
// described (an IP accelerator's buffer, remote-ring entry indices, a vdev
// id beyond the record's five bits), is indicated as class 1.
bool htt_rx_remote_deliver(wal_rx_msdu* m, uint32_t mac, uint32_t peer, uint32_t vdev, uint32_t tid) {
  constexpr uint32_t VDEV_ID_MAX = (1u << RX_OFFLOAD_W4_VAL5.width) - 1;
  constexpr uint32_t LEN_MAX = (1u << RX_OFFLOAD_W3_MSDU_LEN.width) - 1;
  const uint32_t len = htt_rx_msdu_len(m);
  if (m->provider != WAL_RX_BUF_SOURCE_HOST || wal_rx_remote_ring_mode || vdev > VDEV_ID_MAX || len > LEN_MAX ||
      mac >= WAL_MAX_MACS)
    return false;
  uint8_t rec[RX_OFFLOAD_REC_BYTES] = {};
  wlan_put_le32(rec + 4, m->paddr_lo);
  wlan_put_le32(rec + 8, m->paddr_hi);
  wlan_put_le32(rec + 12, RX_OFFLOAD_W3_BYTE.make(m->flags) | RX_OFFLOAD_W3_MSDU_LEN.make(len) |
                              RX_OFFLOAD_W3_PDEV.make(mac));
  wlan_put_le32(rec + 16, RX_OFFLOAD_W4_VAL16.make(peer) | RX_OFFLOAD_W4_TID.make(tid) | RX_OFFLOAD_W4_VAL5.make(vdev) |
                              RX_OFFLOAD_W4_CODE.make((m->status & WAL_RX_MSDU_MARK) ? 1 : 0));
  // Status word 1 bit 18: the offload manager looks at the frame's status first.
  const uint32_t status[2] = {0, RX_OFFLOAD_ST1_STATUSBUF.make(1)};
  if (!data_rx_offload_remote(rec, status)) return false;
  if (!RX_OFFLOAD_W6_QUEUED.get(wlan_get_le32(rec + 24))) return false;
  ++htt_rx_ev->offload_taken;
  return true;
}

// A class-3 MSDU: the receive filter's, or the receive offload's; -1 when
// one of them took it. Kept out of line, off the path of every other MSDU.
[[gnu::noinline]] int htt_rx_full_path_class(wal_rx_msdu* m, uint32_t mac, uint32_t peer, uint32_t vdev,
                                             uint32_t tid) {
  uint32_t cls = 3;
  wal_soc_rx_filter_fn hook = wal_soc_dp()->rx_filter_hook;
  if (!hook) {
    if (!htt_rx_remote_deliver(m, mac, peer, vdev, tid)) return 1;
    htt_rx_poison(m);
    return -1;
  }
  if (hook(m, &cls, &m->flags)) {
    htt_rx_poison(m);
    return -1;
  }
  return (int)cls;
}

// The class of an MSDU after the receive filter: -1 when the filter or the
// receive offload took it.
inline int htt_rx_filtered_class(wal_rx_msdu* m, uint32_t mac, uint32_t peer, uint32_t vdev, uint32_t tid) {
  const uint32_t cls = htt_rx_class(m);
  return cls != 3 ? (int)cls : htt_rx_full_path_class(m, mac, peer, vdev, tid);
}

void htt_rx_ind_header(uint8_t* msg, uint32_t peer, uint32_t vdev, uint32_t tid, uint32_t count, uint32_t flow_byte) {
  const uint32_t w0 = HTT_RX_IND_TYPE.make(HTT_T2H_MSG_TYPE_RX_IN_ORD_IND) | HTT_RX_IND_TID.make(tid) |
                      HTT_RX_IND_PKTINFO.make(wal_soc_pkt_info_is_enabled(HTT_RX_PKTINFO_MASK) ? 1 : 0) |
                      HTT_RX_IND_PEER.make(peer);
  wlan_put_le32(msg, w0);
  wlan_put_le32(msg + 4, HTT_RX_IND_VDEV.make(vdev) | HTT_RX_IND_FLOW_BYTE.make(flow_byte) | HTT_RX_IND_COUNT.make(count));
}

// Sends one indication of the MSDUs collected in `recs` (count n) on endpoint `ep`.
struct htt_rx_msg {
  uint8_t* block;
  uint8_t* msg;
  uint32_t n;
  uint32_t cap;
};
bool htt_rx_msg_open(htt_rx_msg* r, uint32_t cap, uint32_t ep) {
  r->block = htt_tgt_hif_svc_msg_alloc(HTT_T2H_RESERVE + HTT_RX_IND_HDR_BYTES + HTT_RX_IND_REC_BYTES * cap, ep);
  r->msg = r->block ? htt_tgt_blk_msg(r->block) : nullptr;
  r->n = 0;
  r->cap = cap;
  return r->block != nullptr;
}
void htt_rx_msg_send(htt_rx_msg* r, uint32_t peer, uint32_t vdev, uint32_t tid, uint32_t flow_byte, uint32_t ep,
                     uint32_t frag) {
  htt_rx_ind_header(r->msg, peer, vdev, tid, r->n, flow_byte);
  if (frag) wlan_put_le32(r->msg, HTT_RX_IND_FRAG.put(wlan_get_le32(r->msg), 1));
  const uint32_t len = HTT_RX_IND_HDR_BYTES + HTT_RX_IND_REC_BYTES * r->n;
  if (ep == 0) htt_tgt_hif_svc_msg_realloc(r->block, HTT_T2H_RESERVE + len);
  htt_tgt_hif_svc_msg_to_host(r->block, r->msg, len, ep);
  htt_rx_ev->indicated += r->n;
  r->block = nullptr;
}

// ---- default delivery ------------------------------------------------------------

// The MSDUs of a delivery received into the IP accelerator's buffers: they
// belong to the accelerator, not to the host, and go to the registered
// receive-indication operations as one batch (room for the MSDUs left when
// the first comes; shrunk to what was written; committed at the end). One
// that finds no operations, a suspended accelerator or no room goes back to
// the remote ring, counted, and so do the rest of the delivery's.
struct htt_rx_ipa_batch {
  const wal_rx_ind_ops* ops;
  void* area;
  uint32_t room;
  uint32_t n;
  bool refused;
};
void htt_rx_ipa_take(htt_rx_ipa_batch* b, wal_rx_msdu* m, uint32_t left, uint8_t vdev) {
  htt_tgt_rx_event_ctxt* c = htt_rx_ev;
  if (!b->area && !b->refused) {
    b->ops = wal_rx_get_ind_ops();
    if (b->ops && !(b->ops->is_suspended && b->ops->is_suspended())) b->area = b->ops->alloc(left);
    b->room = b->area ? left : 0;
    b->refused = !b->area;
    if (b->refused)
      WLAN_MSG(MSG_LEGACY_ERROR, "HTT rx: IP accelerator took no indications (%u MSDUs), buffers returned", left);
  }
  if (!b->area || b->n >= b->room) {
    ++c->ipa_returned;
    wal_rx_msdu_free(m);
    return;
  }
  b->ops->fill(b->area, b->n++, m->paddr_lo, m->paddr_hi, htt_rx_msdu_len(m), vdev, m->flags);
  ++c->ipa_indicated;
  htt_rx_poison(m);
}
void htt_rx_ipa_commit(htt_rx_ipa_batch* b) {
  if (!b->area) return;
  if (b->n < b->room && b->ops->adjust) b->ops->adjust(b->area, b->n);
  if (b->n) b->ops->commit(b->area, b->n);
}

void htt_tgt_rx_ll_default(uint32_t mac, uint16_t peer, uint8_t vdev, uint8_t tid, wal_rx_msdu* list, uint32_t n,
                           wal_rx_msdu** kept) {
  if (mac >= WAL_MAX_MACS || !list || n == 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "HTT rx: delivery of MAC %u with %u MSDUs ignored", mac, n);
    return;
  }
  htt_tgt_rx_event_ctxt* c = htt_rx_ev;
  const uint32_t max_recs = htt_rx_max_records();
  htt_rx_msg r = {};
  void* handle = nullptr;
  bool opened = false;
  uint32_t announced = 0, handed = 0, left = n;
  htt_rx_ipa_batch ipa = {};
  for (wal_rx_msdu* m = list; m && left; m = m->next, --left) {
    if ((m->flags & WAL_RX_MSDU_DROP_BITS) || htt_rx_poisoned(m)) continue;
    const int cls = htt_rx_filtered_class(m, mac, peer, vdev, tid);
    if (cls < 0) continue;
    if (cls == 0) {
      ++c->class0_returned;
      wal_rx_msdu_free(m);
      continue;
    }
    const bool to_host = cls == 1 || (cls == 2 && (!c->offload.open || (c->offload.host_check && c->offload.host_check())));
    if (to_host && m->provider == WAL_RX_BUF_SOURCE_IPA) {
      htt_rx_ipa_take(&ipa, m, left, vdev);
      continue;
    }
    if (to_host) {
      if (r.block && r.n == r.cap) htt_rx_msg_send(&r, peer, vdev, tid, 0, 0, 0);
      if (!r.block && !htt_rx_msg_open(&r, left < max_recs ? left : max_recs, 0)) {
        ++c->dropped;
        WLAN_MSG(MSG_LEGACY_ERROR, "HTT rx: no block for an indication of peer %u, MSDU returned", peer);
        wal_rx_msdu_free(m);
        continue;
      }
      htt_rx_put_record(r.msg + HTT_RX_IND_HDR_BYTES + HTT_RX_IND_REC_BYTES * r.n, m->paddr_lo, m->paddr_hi,
                        htt_rx_len_flags(m));
      ++r.n;
      htt_rx_poison(m);
      continue;
    }
    if (cls != 2) {
      ++c->dropped;
      WLAN_MSG(MSG_LEGACY_ERROR, "HTT rx: MSDU of class %d returned", cls);
      wal_rx_msdu_free(m);
      continue;
    }
    if (!opened) {
      opened = true;
      announced = left;
      handle = c->offload.open(left);
    }
    if (!handle) {
      if (kept && !*kept) *kept = m;
      continue;
    }
    c->offload.per_msdu(handle, handed++, m->paddr_lo, m->paddr_hi, htt_rx_msdu_len(m), m->status, m->flags);
    ++c->to_offload;
    htt_rx_poison(m);
  }
  if (r.block) htt_rx_msg_send(&r, peer, vdev, tid, 0, 0, 0);
  htt_rx_ipa_commit(&ipa);
  if (handle) {
    if (handed < announced && c->offload.short_close) c->offload.short_close(handle, handed);
    if (c->offload.close) c->offload.close(handle, handed);
  }
}

// ---- flow steering --------------------------------------------------------------------

void htt_rfs_flush(uint32_t mac, uint32_t flow, uint32_t reason) {
  htt_tgt_rfs_state* s = htt_rx_ev->rfs;
  A_ASSERT(flow < HTT_RFS_FLOWS && mac < WAL_MAX_MACS);
  htt_rfs_mac* mm = &s->mac[mac];
  htt_tgt_rx_flow_pipe* p = &mm->pipe[flow];
  A_ASSERT(p->head && p->pending);
  // The flow's own endpoint when the host connected it, else endpoint 0.
  const uint32_t ep = htt_tgt_hif_svc_is_endpoint_valid(flow) ? flow : 0;
  htt_rx_msg r = {};
  if (!htt_rx_msg_open(&r, p->pending, ep)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "HTT rx: no block on endpoint %u for flow %u (%u MSDUs)", ep, flow, p->pending);
    cmnos_assert(cmnos_assert_file_, "_htt_tgt_rx_flush_rx_ind_flow_pipe", __LINE__);
  }
  const uint32_t flow_byte = p->head->marker ? HTT_RX_IND_MARKER_FLOW : flow;  // the flow id in bits 8-9 of word 1
  while (htt_rfs_node* nd = p->head) {
    p->head = nd->next;
    htt_rx_put_record(r.msg + HTT_RX_IND_HDR_BYTES + HTT_RX_IND_REC_BYTES * r.n, nd->paddr_lo, nd->paddr_hi,
                      nd->len_flags);
    ++r.n;
    nd->next = mm->free_list;
    mm->free_list = nd;
  }
  A_ASSERT(r.n == p->pending);
  p->tail = nullptr;
  WLAN_MSG(MSG_LEGACY_LOW, "HTT rfs: flush MAC %u flow %u reason %u", mac, flow, reason);
  const uint32_t w = p->ind_word;
  // Counted as delivered when it goes to HTC (the tracker), uncounted when
  // the inspection hook keeps it.
  auto* d = (wlan_buf_desc*)r.block;
  d->flags = (uint16_t)(d->flags | HTT_BUF_FLAG_RX_RFS | (mac ? HTT_BUF_FLAG_RX_RFS_MAC1 : 0));
  htt_rx_msg_send(&r, w & 0xffff, (w >> 16) & 0xff, w >> 24, flow_byte, ep, 0);
  p->msdus_sent += p->pending;
  ++p->inds_sent;
  p->pending = 0;
}

void htt_rfs_flush_all(uint32_t mac, uint32_t reason) {
  htt_rfs_mac* mm = &htt_rx_ev->rfs->mac[mac];
  if (mm->armed) {
    cmnos_timer_disarm(&mm->timer);
    mm->armed = 0;
  }
  for (uint32_t f = 0; f < HTT_RFS_FLOWS; ++f) {
    A_ASSERT(!mm->pipe[f].head == !mm->pipe[f].pending);
    if (mm->pipe[f].pending) htt_rfs_flush(mac, f, reason);
  }
}

void htt_rfs_timeout(cmnos_timer*, void* arg) {
  const uint32_t mac = (uint32_t)(uintptr_t)arg;
  htt_rfs_mac* mm = &htt_rx_ev->rfs->mac[mac];
  A_ASSERT(mm->armed);
  mm->armed = 0;
  htt_rfs_flush_all(mac, HTT_FLUSH_TIMER);
}

uint32_t htt_rfs_pipe_of(const wal_rx_msdu* m, uint32_t mode) {
  if (mode == HTT_RX_DELIVERY_MODE2) {
    if (!m->rx_desc) return 0;
    const uint32_t marks = wlan_get_le32(m->rx_desc + 32);
    if (!(marks & (3u << 12))) return 0;
    return htt_rfs_pipe_of_value[wlan_get_le32(m->rx_desc + 28) & 7];
  }
  return (m->flags & WAL_RX_MSDU_STEER) ? htt_rfs_pipe_of_value[m->selector & 7] : 0;
}

void htt_tgt_rx_ll_with_rfs(uint32_t mac, uint16_t peer, uint8_t vdev, uint8_t tid, wal_rx_msdu* list, uint32_t n,
                            wal_rx_msdu** kept, uint32_t mode) {
  htt_tgt_rx_event_ctxt* c = htt_rx_ev;
  if (mac >= WAL_MAX_MACS || mac >= wal_soc_get_pdev_count() || !list || n == 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "HTT rx: delivery of MAC %u with %u MSDUs ignored", mac, n);
    return;
  }
  htt_rfs_mac* mm = &c->rfs->mac[mac];
  // Nothing of this MAC on its way to the host: what earlier deliveries left
  // pending goes now rather than at the threshold or the timer.
  if (!__atomic_load_n(&mm->delivered, __ATOMIC_ACQUIRE)) htt_rfs_flush_all(mac, HTT_FLUSH_LINK_IDLE);
  const uint32_t word = (uint32_t)peer | (uint32_t)vdev << 16 | (uint32_t)tid << 24;
  const uint32_t max_recs = htt_rx_max_records();
  uint32_t left = n;
  htt_rx_ipa_batch ipa = {};
  for (wal_rx_msdu* m = list; m && left; m = m->next, --left) {
    if ((m->flags & WAL_RX_MSDU_DROP_BITS) || htt_rx_poisoned(m)) continue;
    const int cls = htt_rx_filtered_class(m, mac, peer, vdev, tid);
    if (cls < 0) continue;
    if (cls == 0) {
      ++c->class0_returned;
      wal_rx_msdu_free(m);
      continue;
    }
    if (cls != 1 && cls != 2) {
      ++c->dropped;
      wal_rx_msdu_free(m);
      continue;
    }
    if (m->provider == WAL_RX_BUF_SOURCE_IPA) {
      htt_rx_ipa_take(&ipa, m, left, vdev);
      continue;
    }
    const uint32_t f = htt_rfs_pipe_of(m, mode);
    htt_tgt_rx_flow_pipe* p = &mm->pipe[f];
    if (p->pending && (p->ind_word != word || p->pending >= max_recs)) htt_rfs_flush(mac, f, HTT_FLUSH_OTHER_PEER);
    if (!mm->free_list) htt_rfs_flush_all(mac, HTT_FLUSH_OTHER_PEER);
    htt_rfs_node* nd = mm->free_list;
    if (!nd) {
      if (kept && !*kept) *kept = m;
      continue;
    }
    mm->free_list = nd->next;
    nd->next = nullptr;
    nd->paddr_lo = m->paddr_lo;
    nd->paddr_hi = m->paddr_hi;
    nd->len_flags = htt_rx_len_flags(m);
    nd->marker = (m->status & WAL_RX_MSDU_MARK) ? 1 : 0;
    if (p->tail)
      p->tail->next = nd;
    else
      p->head = nd;
    p->tail = nd;
    p->ind_word = word;
    ++p->pending;
    ++mm->indicated;
    htt_rx_poison(m);
    if (p->pending == c->rfs->threshold || (mode == HTT_RX_DELIVERY_MODE2 && p->pending > HTT_RFS_MODE2_FLUSH))
      htt_rfs_flush(mac, f, HTT_FLUSH_THRESHOLD);
  }
  htt_rx_ipa_commit(&ipa);
  bool pending = false;
  for (uint32_t f = 0; f < HTT_RFS_FLOWS; ++f) pending |= mm->pipe[f].pending != 0;
  if (pending && !mm->armed) {
    cmnos_timer_arm(&mm->timer, HTT_RFS_TIMEOUT_US, 0);
    mm->armed = 1;
  }
}

void htt_tgt_rx_ll(uint32_t mac, uint16_t peer, uint8_t vdev, uint8_t tid, wal_rx_msdu* list, uint32_t n,
                   wal_rx_msdu** kept, uint32_t mode) {
  if (htt_rx_ev->rfs_enabled)
    htt_tgt_rx_ll_with_rfs(mac, peer, vdev, tid, list, n, kept, mode);
  else
    htt_tgt_rx_ll_default(mac, peer, vdev, tid, list, n, kept);
}

// Monitor mode: the batch's monitor-ring buffers, all of them that are not
// yet handed on, in one indication on endpoint 0.
void monitor_htt_tgt_rx_ll(uint32_t mac, uint16_t peer, uint8_t vdev, uint8_t tid, wal_rx_msdu* list, uint32_t n,
                           wal_rx_msdu** kept, uint32_t mode) {
  (void)mac;
  (void)kept;
  A_ASSERT(mode == HTT_RX_DELIVERY_MONITOR);
  // The lower MAC gives one peer and TID per batch, sized to one message.
  A_ASSERT(n <= htt_rx_max_records());
  htt_rx_msg r = {};
  uint32_t walked = 0;
  for (wal_rx_msdu* m = list; m && walked < n; m = m->next, ++walked) {
    if (htt_rx_poisoned(m)) continue;
    if (!r.block && !htt_rx_msg_open(&r, n, 0)) {
      WLAN_MSG(MSG_LEGACY_ERROR, "HTT rx: no block for a monitor indication of peer %u (%u MSDUs)", peer, n);
      A_ASSERT_FAIL();
      return;
    }
    htt_rx_put_record(r.msg + HTT_RX_IND_HDR_BYTES + HTT_RX_IND_REC_BYTES * r.n, m->paddr_lo, m->paddr_hi,
                      htt_rx_len_flags(m));
    ++r.n;
    htt_rx_poison(m);
  }
  // The chain holds as many MSDUs as the batch announces.
  A_ASSERT(walked == n);
  if (r.block) htt_rx_msg_send(&r, peer, vdev, tid, 0, 0, 0);
}

void htt_tgt_rx_event_flush_ppdu_done(uint32_t mac) {
  if (!htt_rx_ev || !htt_rx_ev->rfs || mac >= wal_soc_get_pdev_count()) return;
  htt_rfs_flush_all(mac, HTT_FLUSH_PPDU);
}

void htt_tgt_rx_delivered_rx_ind_cb(uint8_t* block) {
  auto* d = (wlan_buf_desc*)block;
  if (d->flags & HTT_BUF_FLAG_RX_RFS) {
    htt_rfs_mac* mm = &htt_rx_ev->rfs->mac[(d->flags & HTT_BUF_FLAG_RX_RFS_MAC1) ? 1 : 0];
    const uint32_t was = __atomic_fetch_sub(&mm->delivered, 1, __ATOMIC_ACQ_REL);
    A_ASSERT(was != 0);
    d->flags = (uint16_t)(d->flags & ~(HTT_BUF_FLAG_RX_RFS | HTT_BUF_FLAG_RX_RFS_MAC1));
  }
  if (d->flags & HTT_BUF_FLAG_RX_TRACKED) {
    const uint8_t flow_byte = (uint8_t)HTT_RX_IND_FLOW_BYTE.get(wlan_get_le32(htt_tgt_blk_msg(block) + 4));
    const uint32_t flow = flow_byte >> 6;
    htt_tgt_rfs_state* s = htt_rx_ev->rfs;
    A_ASSERT(flow < HTT_RFS_FLOWS && (flow_byte & 0x3f) == s->seq_expect[flow]);
    s->seq_expect[flow] = (uint8_t)((s->seq_expect[flow] + 1) % HTT_SEQ_MOD);
    d->flags = (uint16_t)(d->flags & ~HTT_BUF_FLAG_RX_TRACKED);
  }
  htt_tgt_hif_svc_msg_free(block);
}

// ---- peer messages -----------------------------------------------------------------------

void htt_peer_msg_send(const uint8_t* body, uint32_t len) {
  const uint32_t eps = htt_rx_ev && htt_rx_ev->rfs_enabled ? HTT_TGT_EPS : 1;
  for (uint32_t ep = 0; ep < eps; ++ep) {
    if (!htt_tgt_hif_svc_is_endpoint_valid(ep)) continue;
    uint8_t* block = htt_tgt_hif_svc_msg_alloc(HTT_T2H_RESERVE + len, ep);
    if (!block) {
      WLAN_MSG(MSG_LEGACY_ERROR, "HTT: no block for peer message type %u on endpoint %u", body[0], ep);
      continue;
    }
    memcpy(htt_tgt_blk_msg(block), body, len);
    htt_tgt_hif_svc_msg_to_host(block, htt_tgt_blk_msg(block), len, ep);
  }
}

void htt_peer_unmap_on_be(uint32_t peer_id, uint32_t vdev_id) {
  if (htt_rx_ev && htt_rx_ev->rfs)
    for (uint32_t mac = 0; mac < wal_soc_get_pdev_count(); ++mac) htt_rfs_flush_all(mac, HTT_FLUSH_UNMAP);
  uint8_t body[HTT_PEER_UNMAP_BYTES] = {HTT_T2H_MSG_TYPE_PEER_UNMAP, (uint8_t)vdev_id, 0, 0};
  wlan_put_le16(body + 2, (uint16_t)peer_id);
  htt_peer_msg_send(body, sizeof body);
}

void htt_be_work(void*, uint32_t, uint64_t val, void* p1, void* p2) {
  switch ((uint32_t)(val >> 32)) {
    case HTT_BE_WORK_UNMAP: htt_peer_unmap_on_be((uint32_t)val & 0xffff, ((uint32_t)val >> 16) & 0xff); break;
    case HTT_BE_WORK_RELEASE: htt_tgt_hif_svc_release_held(); break;
    case HTT_BE_WORK_CALL:
      if (p1) reinterpret_cast<htt_be_work_fn>(p1)(p2);
      break;
    default: break;
  }
}

void htt_tgt_rx_event_cb(void*, uint16_t peer_id, const data_rx_event* ev) {
  if (!ev) return;
  switch (ev->kind) {
    case 3: htt_tgt_rx_event_peer_id_add(ev->peer_id, ev->vdev_id, ev->mac_addr); break;
    case 4: htt_tgt_rx_event_peer_id_del(ev->peer_id, ev->vdev_id); break;
    case 2: htt_tgt_rx_event_sec_ind(peer_id, ev->unicast, ev->sec_type, ev->value1, ev->value2, ev->key); break;
    default: break;
  }
}

void htt_tgt_rx_frag_ind(uint8_t vdev_id, uint16_t peer_id, uint8_t tid, wal_rx_msdu* msdus, uint32_t count) {
  if (!msdus || count == 0) return;
  if (wal_soc_get_rx_reorder_pool() || htt_rx_class(msdus) == 0 || count > htt_rx_max_records()) {
    uint32_t left = count;
    for (wal_rx_msdu* m = msdus; m && left; m = m->next, --left) wal_rx_msdu_free(m);
    return;
  }
  htt_rx_msg r = {};
  if (!htt_rx_msg_open(&r, count, 0)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "HTT rx: no block for a fragment indication of peer %u", peer_id);
    uint32_t left = count;
    for (wal_rx_msdu* m = msdus; m && left; m = m->next, --left) wal_rx_msdu_free(m);
    return;
  }
  uint32_t left = count;
  for (wal_rx_msdu* m = msdus; m && left; m = m->next, --left) {
    A_ASSERT(!htt_rx_poisoned(m));
    htt_rx_put_record(r.msg + HTT_RX_IND_HDR_BYTES + HTT_RX_IND_REC_BYTES * r.n, m->paddr_lo, m->paddr_hi,
                      htt_rx_len_flags(m));
    ++r.n;
    htt_rx_poison(m);
  }
  htt_rx_msg_send(&r, peer_id, vdev_id, tid, 0, 0, 1);
}
}  // namespace

// ---- public -------------------------------------------------------------------------------

void htt_tgt_rx_event_add_rx_ind_tracker(uint8_t* msg, wlan_buf_desc* desc) {
  if (!htt_rx_ev || !htt_rx_ev->rfs_enabled) return;
  if (desc->flags & HTT_BUF_FLAG_RX_RFS)
    __atomic_fetch_add(&htt_rx_ev->rfs->mac[(desc->flags & HTT_BUF_FLAG_RX_RFS_MAC1) ? 1 : 0].delivered, 1,
                       __ATOMIC_ACQ_REL);
  const uint32_t w1 = wlan_get_le32(msg + 4);
  const uint32_t flow_byte = HTT_RX_IND_FLOW_BYTE.get(w1);
  // The marker byte 0xc0 names no flow: it is sent as it is, without a stamp.
  if ((flow_byte & HTT_RX_IND_MARKER_FLOW) == HTT_RX_IND_MARKER_FLOW) return;
  const uint32_t flow = flow_byte & 3;
  A_ASSERT(flow < HTT_RFS_FLOWS);
  htt_tgt_rfs_state* s = htt_rx_ev->rfs;
  wlan_put_le32(msg + 4, HTT_RX_IND_FLOW_BYTE.put(w1, flow << 6 | s->seq_stamp[flow]));
  s->seq_stamp[flow] = (uint8_t)((s->seq_stamp[flow] + 1) % HTT_SEQ_MOD);
  desc->flags |= HTT_BUF_FLAG_RX_TRACKED;
}

void htt_tgt_rx_event_peer_id_add(uint32_t peer_id, uint32_t vdev_id, const uint8_t* mac) {
  if (peer_id > 0xffff || vdev_id > 0xff || !mac) {
    WLAN_MSG(MSG_LEGACY_ERROR, "HTT: peer map of peer %u vdev %u refused", peer_id, vdev_id);
    return;
  }
  uint8_t body[HTT_PEER_MAP_BYTES] = {HTT_T2H_MSG_TYPE_PEER_MAP, (uint8_t)vdev_id};
  wlan_put_le16(body + 2, (uint16_t)peer_id);
  memcpy(body + 4, mac, 6);
  htt_peer_msg_send(body, sizeof body);
}

void htt_tgt_rx_event_peer_id_del(uint32_t peer_id, uint32_t vdev_id) {
  if (peer_id > 0xffff || vdev_id > 0xff) {
    WLAN_MSG(MSG_LEGACY_ERROR, "HTT: peer unmap of peer %u vdev %u refused", peer_id, vdev_id);
    return;
  }
  // The flow pipes and their timers belong to "WLAN BE": the flush and the
  // unmap after it run there.
  if (htt_on_be() || !htt_rx_ev || !htt_rx_ev->rfs) {
    htt_peer_unmap_on_be(peer_id, vdev_id);
    return;
  }
  const uint64_t val = (uint64_t)HTT_BE_WORK_UNMAP << 32 | vdev_id << 16 | peer_id;
  const int32_t self = cmnos_thread_self_id();
  cmnos_thread_msg_send_by_any(wlan_thread_get(WLAN_THREAD_BE), HTT_THREAD_MSG_BE_WORK, self < 0 ? 0 : (uint32_t)self,
                               val, nullptr, nullptr);
}

void htt_tgt_rx_event_post_release(void) {
  const int32_t self = cmnos_thread_self_id();
  cmnos_thread_msg_send_by_any(wlan_thread_get(WLAN_THREAD_BE), HTT_THREAD_MSG_BE_WORK, self < 0 ? 0 : (uint32_t)self,
                               (uint64_t)HTT_BE_WORK_RELEASE << 32, nullptr, nullptr);
}

void htt_tgt_be_work_call(htt_be_work_fn fn, void* arg) {
  const int32_t self = cmnos_thread_self_id();
  cmnos_thread_msg_send_by_any(wlan_thread_get(WLAN_THREAD_BE), HTT_THREAD_MSG_BE_WORK, self < 0 ? 0 : (uint32_t)self,
                               (uint64_t)HTT_BE_WORK_CALL << 32, reinterpret_cast<void*>(fn), arg);
}

void htt_tgt_rx_event_sec_ind(uint32_t peer_id, uint32_t unicast, uint32_t sec_type, uint32_t v1, uint32_t v2,
                              const uint8_t* key16) {
  if (peer_id > 0xffff || unicast > 1 || sec_type > 127) {
    WLAN_MSG(MSG_LEGACY_ERROR, "HTT: security indication of peer %u refused (type %u)", peer_id, sec_type);
    return;
  }
  uint8_t* block = htt_tgt_hif_svc_msg_alloc(HTT_T2H_RESERVE + HTT_SEC_IND_BYTES, 0);
  if (!block) {
    WLAN_MSG(MSG_LEGACY_ERROR, "HTT: no block for the security indication of peer %u", peer_id);
    return;
  }
  uint8_t* m = htt_tgt_blk_msg(block);
  memset(m, 0, HTT_SEC_IND_BYTES);
  wlan_put_le32(m, HTT_T2H_MSG_TYPE_SEC_IND | HTT_SEC_IND_TYPE.make(sec_type) | HTT_SEC_IND_UNICAST.make(unicast) |
                       HTT_SEC_IND_PEER.make(peer_id));
  wlan_put_le32(m + 4, v1);
  wlan_put_le32(m + 8, v2);
  if (sec_type == HTT_SEC_TYPE_KEYED && key16) memcpy(m + 12, key16, 16);
  htt_tgt_hif_svc_msg_to_host(block, m, HTT_SEC_IND_BYTES, 0);
}

void htt_tgt_rx_event_handle_h2t_rfs_cfg_msg(uint8_t* msg, uint32_t len) {
  htt_tgt_rx_event_ctxt* c = htt_rx_ev;
  if (!msg || !c || len < HTT_RFS_CFG_MIN_BYTES) {
    ++g_htt_tgt_ctxt->refused;
    WLAN_MSG(MSG_LEGACY_ERROR, "HTT: flow-steering configuration of %u bytes refused", len);
    return;
  }
  const uint32_t w = wlan_get_le32(msg);
  if (!HTT_RFS_CFG_ENABLE.get(w)) return;
  const uint32_t thr = HTT_RFS_CFG_THRESHOLD.get(w);
  if (c->rfs_enabled) {
    // Already on: only the threshold changes.
    if (thr >= 1 && thr <= HTT_RFS_THRESHOLD_MAX) c->rfs->threshold = thr;
    return;
  }
  auto* s = (htt_tgt_rfs_state*)A_ALLOCRAM(sizeof(htt_tgt_rfs_state));
  memset(s, 0, sizeof *s);
  for (uint32_t mac = 0; mac < WAL_MAX_MACS; ++mac) {
    htt_rfs_mac* mm = &s->mac[mac];
    for (uint32_t i = HTT_RFS_NODES; i-- > 0;) {
      mm->nodes[i].next = mm->free_list;
      mm->free_list = &mm->nodes[i];
    }
    cmnos_timer_setfn(&mm->timer, htt_rfs_timeout, (void*)(uintptr_t)mac);
  }
  s->threshold = HTT_RFS_THRESHOLD_MAX;
  if (thr >= 1 && thr <= HTT_RFS_THRESHOLD_MAX) s->threshold = thr;
  c->rfs = s;
  c->rfs_enabled = 1;
  htt_tgt_hif_svc_t2h_compl_set(HTT_T2H_MSG_TYPE_RX_IN_ORD_IND, htt_tgt_rx_delivered_rx_ind_cb);
  data_rx_register_ppdu_rcvd_cb(htt_tgt_rx_event_flush_ppdu_done);
  WLAN_MSG(MSG_LEGACY_HIGH, "HTT: flow steering on, threshold %u", s->threshold);
}

void htt_tgt_rx_event_init(void) {
  if (htt_rx_ev) return;
  htt_rx_ev = (htt_tgt_rx_event_ctxt*)A_ALLOCRAM(sizeof(htt_tgt_rx_event_ctxt));
  memset(htt_rx_ev, 0, sizeof *htt_rx_ev);
  static constexpr uint8_t freed_types[] = {1, 2, 3, 4, 5, 6, 10, 11, 16, 17, 18, 21};
  for (uint8_t t : freed_types) htt_tgt_hif_svc_t2h_compl_set(t, htt_tgt_hif_svc_msg_free);
  htt_tgt_hif_svc_h2t_msg_cb_set(HTT_H2T_MSG_TYPE_RFS_CFG, htt_tgt_rx_event_handle_h2t_rfs_cfg_msg);
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(HTT_THREAD_MSG_BE_WORK, htt_be_work);
  data_rx_register_deliver_cb(htt_rx_monitor_mode ? monitor_htt_tgt_rx_ll : htt_tgt_rx_ll);
  data_rx_register_event_cb(htt_tgt_rx_event_cb);
  data_rx_register_frag_ind_cb(htt_tgt_rx_frag_ind);
}

int mac_core_init_htt_tgt_ctrl_data_init(uint8_t option) {
  if (!g_htt_tgt_ctxt) {
    WLAN_MSG(MSG_LEGACY_ERROR, "HTT: control and data paths without the service, not set up");
    return 0;
  }
  if (option) {
    pool_ctxt* pool = pool_init_proxy_base(HTT_RX_NODE_POOL_BYTES, HTT_RX_NODE_POOL_NODES, HTT_RX_NODE_POOL_FLAGS);
    A_ASSERT(pool);
    wal_soc_dp()->node_pool = pool;
  }
  if (!htt_tgt_tx_init()) return -1;
  data_rx_module_init();
  htt_tgt_rx_event_init();
  htt_tgt_stats_init();
  htt_tgt_rx_init();
  if (wal_soc_dp()->ipa_offload) wdi_ipa_init();
  return 0;
}

// HTT target service: the three HTC services, H2T dispatch and T2H message
// memory.
//
// Receive: HTC hands a batch of H2T buffers to htt_tgt_hif_svc_h2t_input.
// Each buffer is swapped against a spare before its handler runs, so the
// pipe never runs short, and goes back on the free list after it. Transmit
// messages (type 1) in a row are handled as one batch closed by a single
// end-of-batch call; any other message ends the dispatch call after itself.
// A message whose type has no handler, or that breaks a length rule, is
// logged, counted and dropped: its buffer is returned like any other.
//
// A sync message (type 4) whose number is ahead of the target's sync number
// holds every later H2T buffer in a list. The target reaches the host's sync
// point when no transmit message it took before is still in flight; the
// held buffers are then dispatched in order, on "WLAN BE".
//
// Send: T2H blocks come from the endpoint's ring heap, which frees only its
// oldest block. Every endpoint keeps its blocks in allocation order; a block
// freed while older ones are still out (a completion that overtook another,
// a message the inspection hook kept) waits there until they are freed. The
// endpoint's lock covers allocation, send and free.
#include <string.h>

#include "hostif/htt/htt_api.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/wlan_data.h"
#include "os/wlan_fw_config.h"
#include "os/wlan_log.h"
#include "wal/core/wal_soc_dp.h"

CMNOS_ASSERT_FILE("htt_tgt_hif_svc");

// The lines the assert reasons report, named by the check.
enum : uint32_t {
  LINE_MSG_EP = 188,            // a message to the host on an endpoint that does not exist
  LINE_MSG_EP_UNBOUND = 190,    // a message to the host on an endpoint not connected
  LINE_MSG_OUTSIDE = 193,       // a message outside its block's payload
  LINE_COMPL_TYPE = 224,        // a kept message of a type without a completion
  LINE_EP_HEAP = 1538,      // the endpoint's heap could not be made
  LINE_NO_T2H_COMPL = 338,  // a sent message of a type without a completion handler
};

WLAN_BSS htt_tgt_ctxt* g_htt_tgt_ctxt;
WLAN_BSS htt_t2h_inspect_fn g_htt_tgt_t2h_inspect_hook;
WLAN_BSS static htt_tgt_peer_map_rec* htt_peer_map_hist;
WLAN_BSS static uint16_t htt_peer_map_hist_next;
WLAN_BSS static uint32_t htt_peer_map_hist_count;
WLAN_BSS static cmnos_rmutex_t htt_free_lock;

namespace {
constexpr uint32_t HTT_HELD_EP_BACK = 8;
constexpr uint32_t HTT_H2T_BUF_DATA_MIN = (HTT_H2T_BUF_DATA_BYTES + HTT_H2T_BUF_ALIGN - 1) & ~(HTT_H2T_BUF_ALIGN - 1);
constexpr uint32_t HTT_BLK_ALIGN_SLACK = alignof(wlan_buf_desc) - 1;  // the heap's blocks are 4-byte aligned
constexpr uint32_t HTT_HTC_HDR = 8;
constexpr uint32_t HTT_DISPATCH_BATCH = 32;

htt_tgt_ctxt* ctxt() { return g_htt_tgt_ctxt; }

uint32_t htt_align_up(uint32_t v, uint32_t a) { return (v + a - 1) & ~(a - 1); }

// The largest host-to-target transfer of the HTT services' pipes (0 when none has one).
uint32_t htt_h2t_pipe_max(uint32_t* pipes_with_h2t) {
  const htc_hif_ops* hif = htc_hif_get();
  uint32_t max = 0, n = 0;
  for (uint32_t i = 0; i < HTT_TGT_EPS; ++i) {
    const int32_t pipe = hif && hif->pipe_lookup ? hif->pipe_lookup(HTT_SVC_ID_BASE + i, HTT_PIPE_DIR_H2T) : -1;
    if (pipe < 0) continue;
    ++n;
    const uint32_t m = hif->pipe_max_len ? hif->pipe_max_len((uint32_t)pipe, HTT_PIPE_DIR_H2T) : 0;
    if (m > max) max = m;
  }
  if (pipes_with_h2t) *pipes_with_h2t = n;
  return max;
}

htt_tgt_ep* htt_ep_of_block(htt_tgt_ctxt* c, const uint8_t* block) {
  for (uint32_t i = 0; i < c->ep_count; ++i)
    if (c->ep[i].heap && kheap_addr_in_heap(c->ep[i].heap, block)) return &c->ep[i];
  return nullptr;
}

void htt_free_put(htt_tgt_ctxt* c, wlan_buf_desc* b) {
  cmnos_rmutex_lock(&htt_free_lock);
  b->next = c->free_list;
  c->free_list = b;
  ++c->free_count;
  cmnos_rmutex_unlock(&htt_free_lock);
}

wlan_buf_desc* htt_free_take(htt_tgt_ctxt* c) {
  cmnos_rmutex_lock(&htt_free_lock);
  wlan_buf_desc* b = c->free_list;
  if (b) {
    c->free_list = b->next;
    b->next = nullptr;
    --c->free_count;
  }
  cmnos_rmutex_unlock(&htt_free_lock);
  return b;
}

// Returns a spare buffer to HTC: its data pointer at the 64-byte aligned
// start, nothing in it.
void htt_give_to_htc(htt_tgt_ctxt*, uint32_t ep, wlan_buf_desc* b) {
  b->length = 0;
  _HTC_PipeReturnBuffers(htc_get_handle(0), ep, b);
}

// The H2T handler that does nothing (type 6).
void htt_h2t_ignored(uint8_t*, uint32_t) {}

// Handles one message in place; false when it was dropped.
bool htt_dispatch_one(htt_tgt_ctxt* c, uint8_t type, uint8_t* msg, uint32_t len, bool* batch_open) {
  if (type >= HTT_H2T_MSG_TYPES || !c->h2t[type]) {
    ++c->dropped;
    WLAN_MSG(MSG_LEGACY_ERROR, "HTT: H2T message type %u (%u bytes) has no handler, dropped", type, len);
    return false;
  }
  if (type == HTT_H2T_MSG_TYPE_TX_FRM && !(wal_soc_dp()->options & WAL_SOC_OPT_HTT_TX_LONG)) {
    if (len <= HTT_TX_LONG_EXTRA) {
      ++c->refused;
      WLAN_MSG(MSG_LEGACY_ERROR, "HTT: transmit message of %u bytes refused (more than %u needed)", len,
               HTT_TX_LONG_EXTRA);
      return false;
    }
    len -= HTT_TX_LONG_EXTRA;
  }
  if (type == HTT_H2T_MSG_TYPE_TX_FRM) *batch_open = true;
  c->h2t[type](msg, len);
  return true;
}

// Dispatches buffers from the start of `bufs`; returns how many it consumed.
uint32_t htt_tgt_hif_svc_h2t_msg_dispatch(wlan_buf_desc** bufs, uint32_t ep, uint32_t n) {
  htt_tgt_ctxt* c = ctxt();
  bool batch_open = false;
  uint32_t i = 0;
  while (i < n) {
    wlan_buf_desc* b = bufs[i];
    A_ASSERT(((uintptr_t)b->data & 3) == 0);
    const uint8_t type = b->length ? b->data[0] : (uint8_t)0xff;
    if (batch_open && type != HTT_H2T_MSG_TYPE_TX_FRM) break;
    // The pipe gets its spare before the handler runs.
    if (wlan_buf_desc* spare = htt_free_take(c))
      htt_give_to_htc(c, ep, spare);
    else
      WLAN_MSG(MSG_LEGACY_ERROR, "HTT: no spare H2T buffer for endpoint %u, its pipe runs one short", ep);
    c->cur_buf_bytes = b->length;
    htt_dispatch_one(c, type, b->data, b->length, &batch_open);
    c->cur_buf_bytes = 0;
    b->data -= HTT_HTC_HDR;
    b->length = 0;
    htt_free_put(c, b);
    ++i;
    if (type != HTT_H2T_MSG_TYPE_TX_FRM) break;
  }
  if (batch_open) c->h2t[HTT_H2T_MSG_TYPE_TX_FRM](nullptr, 0);
  return i;
}

// Hands the held buffers to dispatch, in order (on "WLAN BE").
void htt_release_held(htt_tgt_ctxt* c) {
  CMNOS_ASSERT_THREAD(WLAN_THREAD_BE);
  c->in_release = 1;
  while (c->held_head && !c->hold) {
    wlan_buf_desc* batch[HTT_DISPATCH_BATCH];
    uint32_t n = 0;
    const uint32_t ep = wlan_get_le32(c->held_head->data - HTT_HELD_EP_BACK);
    while (c->held_head && n < HTT_DISPATCH_BATCH && wlan_get_le32(c->held_head->data - HTT_HELD_EP_BACK) == ep) {
      wlan_buf_desc* b = c->held_head;
      c->held_head = b->next;
      b->next = nullptr;
      batch[n++] = b;
    }
    if (!c->held_head) c->held_tail = nullptr;
    // A sync in the batch may set the hold again: what it did not consume goes back in front.
    uint32_t i = 0;
    while (i < n && !c->hold) i += htt_tgt_hif_svc_h2t_msg_dispatch(batch + i, ep, n - i);
    for (uint32_t k = n; k > i; --k) {
      batch[k - 1]->next = c->held_head;
      c->held_head = batch[k - 1];
      if (!c->held_tail) c->held_tail = batch[k - 1];
    }
  }
  c->in_release = 0;
}

bool htt_on_be(void) {
  const int32_t self = cmnos_thread_self_id();
  return self < 0 || self == (int32_t)WLAN_THREAD_BE || !cmnos_thread_count();
}
}  // namespace

// ---- the sync point ------------------------------------------------------------------

void htt_tgt_hif_svc_sync_release(uint8_t num) {
  htt_tgt_ctxt* c = ctxt();
  if (!c) return;
  c->tgt_sync = num;
  if ((int8_t)(uint8_t)(c->req_sync - c->tgt_sync - 1) >= 0) return;  // the host's number is still ahead
  if (c->hold) WLAN_MSG(MSG_LEGACY_HIGH, "HTT: sync %u reached, held messages released", num);
  c->hold = 0;
  if (!c->held_head) return;
  if (c->in_release) return;  // the running release goes on with them
  if (htt_on_be())
    htt_release_held(c);
  else
    htt_tgt_rx_event_post_release();
}

void htt_tgt_hif_svc_release_held(void) {
  htt_tgt_ctxt* c = ctxt();
  if (c && !c->hold && !c->in_release) htt_release_held(c);
}

void htt_tgt_hif_svc_h2t_sync_msg_handler(uint8_t* msg, uint32_t len) {
  htt_tgt_ctxt* c = ctxt();
  if (len != HTT_SYNC_MSG_BYTES) {
    ++c->refused;
    WLAN_MSG(MSG_LEGACY_ERROR, "HTT: sync message of %u bytes refused (%u expected)", len, HTT_SYNC_MSG_BYTES);
    return;
  }
  c->req_sync = (uint8_t)HTT_SYNC_NUM.get(wlan_get_le32(msg));
  if ((int8_t)(uint8_t)(c->req_sync - c->tgt_sync - 1) >= 0) c->hold = 1;
}

void htt_tgt_hif_svc_tx_idle(void) {
  htt_tgt_ctxt* c = ctxt();
  if (c && c->hold) htt_tgt_hif_svc_sync_release(c->req_sync);
}

// ---- receive ---------------------------------------------------------------------------

void htt_tgt_hif_svc_h2t_input(uint32_t ep, wlan_buf_desc** bufs, uint32_t n) {
  htt_tgt_ctxt* c = ctxt();
  A_ASSERT(c && bufs);
  if (!c->hold && c->held_head && !c->in_release) htt_release_held(c);
  uint32_t i = 0;
  while (i < n) {
    if (c->hold || c->held_head) {
      // Held: queued in order, the endpoint in the HTC header room.
      wlan_buf_desc* b = bufs[i++];
      A_ASSERT(((uintptr_t)(b->data - HTT_HELD_EP_BACK) & 3) == 0);
      wlan_put_le32(b->data - HTT_HELD_EP_BACK, ep);
      b->next = nullptr;
      if (c->held_tail)
        c->held_tail->next = b;
      else
        c->held_head = b;
      c->held_tail = b;
      continue;
    }
    i += htt_tgt_hif_svc_h2t_msg_dispatch(bufs + i, ep, n - i);
  }
  // Nothing in flight: the target is at the host's sync point.
  if (c->hold && htt_tgt_tx_get_stats()->in_flight == 0) htt_tgt_hif_svc_sync_release(c->req_sync);
}

uint32_t htt_tgt_hif_svc_h2t_refill_recv_buf(uint32_t ep, uint32_t count) {
  htt_tgt_ctxt* c = ctxt();
  A_ASSERT(c);
  uint32_t given = 0;
  for (; given < count; ++given) {
    wlan_buf_desc* b = htt_free_take(c);
    if (!b) break;
    htt_give_to_htc(c, ep, b);
  }
  if (given < count) {
    ++c->refill_short;
    WLAN_MSG(MSG_LEGACY_ERROR, "HTT: refill of endpoint %u: %u of %u buffers left to give", ep, given, count);
  }
  return given;
}

void htt_tgt_hif_svc_h2t_refill_cb(uint32_t ep) {
  htt_tgt_ctxt* c = ctxt();
  A_ASSERT(c);
  // Parameter 12 buffers, but with more than one host-to-target pipe the
  // list is shared out: each endpoint still to be refilled gets its part,
  // one buffer stays for the swap.
  const uint32_t want = (uint32_t)wal_get_mac_core_config_param(HTT_CFG_RX_BUFS, 0);
  // A pipe whose largest transfer exceeds the buffers' room gets none: the
  // copy engine would write past them.
  const htc_hif_ops* hif = htc_hif_get();
  for (uint32_t i = 0; i < c->ep_count; ++i) {
    if (c->ep[i].ep_id != (int32_t)ep || !hif || !hif->pipe_lookup || !hif->pipe_max_len) continue;
    const int32_t pipe = hif->pipe_lookup(HTT_SVC_ID_BASE + i, HTT_PIPE_DIR_H2T);
    const uint32_t max = pipe >= 0 ? hif->pipe_max_len((uint32_t)pipe, HTT_PIPE_DIR_H2T) : 0;
    if (max > c->rx_buf_data_bytes) {
      ++c->refill_short;
      WLAN_MSG(MSG_LEGACY_ERROR, "HTT: pipe %d carries %u bytes, more than the %u of a receive buffer: none posted",
               pipe, max, c->rx_buf_data_bytes);
      return;
    }
  }
  const uint32_t left = c->h2t_eps > c->h2t_eps_refilled ? c->h2t_eps - c->h2t_eps_refilled : 1;
  const uint32_t share = c->free_count > 1 ? (c->free_count - 1) / left : 0;
  const uint32_t give = want < share ? want : share;
  if (give < want)
    WLAN_MSG(MSG_LEGACY_HIGH, "HTT: endpoint %u gets %u of %u receive buffers (list shared by %u pipes)", ep, give,
             c->h2t_eps);
  ++c->h2t_eps_refilled;
  htt_tgt_hif_svc_h2t_refill_recv_buf(ep, give);
}

void htt_tgt_hif_svc_h2t_recv_buf_pool_attach(uint32_t count, uint32_t data_bytes) {
  htt_tgt_ctxt* c = ctxt();
  A_ASSERT(c && count != 0 && data_bytes % HTT_H2T_BUF_ALIGN == 0);
  const uint32_t head = htt_align_up(sizeof(wlan_buf_desc), HTT_H2T_BUF_ALIGN);
  const uint32_t stride = head + data_bytes;
  uint8_t* mem = (uint8_t*)cmnos_allocram_base(CMNOS_ARENA_SHARED | CMNOS_ALLOCRAM_NO_ASSERT,
                                               count * stride + HTT_H2T_BUF_ALIGN);
  if (!mem && data_bytes > HTT_H2T_BUF_DATA_MIN) {
    // No room for buffers sized to the pipes: the smallest ones; the pipes
    // that carry more get none (htt_tgt_hif_svc_h2t_refill_cb).
    WLAN_MSG(MSG_LEGACY_ERROR, "HTT: no room for %u receive buffers of %u bytes, %u bytes each instead", count,
             data_bytes, HTT_H2T_BUF_DATA_MIN);
    return htt_tgt_hif_svc_h2t_recv_buf_pool_attach(count, HTT_H2T_BUF_DATA_MIN);
  }
  A_ASSERT(mem);
  uint8_t* base = (uint8_t*)(((uintptr_t)mem + HTT_H2T_BUF_ALIGN - 1) & ~(uintptr_t)(HTT_H2T_BUF_ALIGN - 1));
  c->rx_buf_count = count;
  c->rx_buf_data_bytes = data_bytes;
  // Linked in address order: the first buffer is the list head.
  for (uint32_t i = count; i-- > 0;) {
    uint8_t* p = base + (size_t)i * stride;
    auto* d = (wlan_buf_desc*)p;
    memset(d, 0, sizeof *d);
    d->block = p + head;
    d->data = p + head;
    d->capacity = data_bytes;
    d->owner_thread = WLAN_BUF_THREAD_NONE;
    d->next = c->free_list;
    c->free_list = d;
  }
  c->free_count = count;
}

// ---- version -----------------------------------------------------------------------------

void htt_tgt_hif_svc_ver_req(uint8_t*, uint32_t) {
  uint8_t* block = htt_tgt_hif_svc_msg_alloc(HTT_T2H_RESERVE + HTT_VERSION_CONF_BYTES, 0);
  if (!block) {
    ++ctxt()->ver_dropped;
    WLAN_MSG(MSG_LEGACY_ERROR, "HTT: no message block for the version reply, request dropped");
    return;
  }
  uint8_t* m = htt_tgt_blk_msg(block);
  wlan_put_le32(m, HTT_VERSION_CONF_WORD);
  htt_tgt_hif_svc_msg_to_host(block, m, HTT_VERSION_CONF_BYTES, 0);
}

// ---- set-up ------------------------------------------------------------------------------

void htt_tgt_hif_svc_init(void) {
  if (g_htt_tgt_ctxt) return;
  htt_peer_map_hist = (htt_tgt_peer_map_rec*)A_ALLOCRAM(HTT_PEER_MAP_HIST * sizeof(htt_tgt_peer_map_rec));
  htt_peer_map_hist_next = 0;
  htt_peer_map_hist_count = 0;
  auto* c = (htt_tgt_ctxt*)A_ALLOCRAM(sizeof(htt_tgt_ctxt));
  memset(c, 0, sizeof *c);
  cmnos_rmutex_init(&htt_free_lock);
  g_htt_tgt_ctxt = c;

  // The receive buffers: parameter 12 spares and one more for the swap,
  // each large enough for the largest transfer the HTT host-to-target pipes
  // carry. With more than one such pipe the refills share them out.
  uint32_t h2t_eps = 0;
  const uint32_t pipe_max = htt_h2t_pipe_max(&h2t_eps);
  const uint32_t count = (uint32_t)wal_get_mac_core_config_param(HTT_CFG_RX_BUFS, 0) + 1;
  c->h2t_eps = h2t_eps;
  uint32_t data_bytes = HTT_H2T_BUF_DATA_MIN;
  if (pipe_max > data_bytes) {
    data_bytes = htt_align_up(pipe_max, HTT_H2T_BUF_ALIGN);
    WLAN_MSG(MSG_LEGACY_HIGH, "HTT: H2T buffers of %u data bytes for a pipe of %u", data_bytes, pipe_max);
  }
  if (h2t_eps > 1) WLAN_MSG(MSG_LEGACY_HIGH, "HTT: %u H2T pipes share %u receive buffers", h2t_eps, count);
  htt_tgt_hif_svc_h2t_recv_buf_pool_attach(count, data_bytes);

  const htc_hif_ops* hif = htc_hif_get();
  const int32_t t2h_pipe = hif && hif->pipe_lookup ? hif->pipe_lookup(HTT_SVC_ID_BASE, HTT_PIPE_DIR_T2H) : -1;
  const uint32_t t2h_max = t2h_pipe >= 0 && hif->pipe_max_len ? hif->pipe_max_len((uint32_t)t2h_pipe, HTT_PIPE_DIR_T2H) : 0;
  c->max_msg_len = t2h_max ? t2h_max : HTT_SVC_MAX_MSG_LEN;
  c->ep_count = HTT_TGT_EPS;
  c->ep = (htt_tgt_ep*)A_ALLOCRAM(HTT_TGT_EPS * sizeof(htt_tgt_ep));
  memset(c->ep, 0, HTT_TGT_EPS * sizeof(htt_tgt_ep));

  // The ring heaps come from arena 1 (the memory the copy engines reach)
  // when the platform made it.
  const cmnos_allocram_arena* large = cmnos_allocram_get_arena(CMNOS_ARENA_LARGE);
  const uint32_t heap_arena = large && large->current ? CMNOS_ARENA_LARGE : CMNOS_ARENA_GENERAL;
  for (uint32_t i = 0; i < HTT_TGT_EPS; ++i) {
    htt_tgt_ep* e = &c->ep[i];
    e->ep_id = -1;
    e->svc.service_id = (uint16_t)(HTT_SVC_ID_BASE + i);
    e->svc.max_msg_len = HTT_SVC_MAX_MSG_LEN;
    e->svc.send_done = htt_tgt_hif_svc_callback;
    e->svc.connect = htt_tgt_hif_svc_connect;
    const int32_t h2t = hif && hif->pipe_lookup ? hif->pipe_lookup(HTT_SVC_ID_BASE + i, HTT_PIPE_DIR_H2T) : -1;
    if (h2t >= 0) {
      e->svc.batch_recv = htt_tgt_hif_svc_h2t_input;
      e->svc.refill = htt_tgt_hif_svc_h2t_refill_cb;
    }
    if (htc_handle_t h = htc_get_handle(0)) _HTC_RegisterService(h, &e->svc);
    e->heap = _kheap_init_ex(heap_arena, HTT_EP_HEAP_BYTES, KHEAP_FLAG_ARENA_QUANTUM);
    if (!e->heap) cmnos_assert(cmnos_assert_file_, "htt_tgt_hif_svc_init", LINE_EP_HEAP);
    cmnos_rmutex_init(&e->lock);
  }

  htt_tgt_hif_svc_h2t_msg_cb_set(HTT_H2T_MSG_TYPE_VERSION_REQ, htt_tgt_hif_svc_ver_req);
  c->t2h_compl[HTT_T2H_MSG_TYPE_VERSION_CONF] = htt_tgt_hif_svc_msg_free;
  htt_tgt_hif_svc_h2t_msg_cb_set(HTT_H2T_MSG_TYPE_IGNORED, htt_h2t_ignored);
  c->hold = c->req_sync = c->tgt_sync = 0;
  htt_tgt_hif_svc_h2t_msg_cb_set(HTT_H2T_MSG_TYPE_SYNC, htt_tgt_hif_svc_h2t_sync_msg_handler);
  c->t2h_filter_mask = 0;
}

uint32_t htt_tgt_hif_svc_connect(htc_service* svc, uint32_t ep, const uint8_t*, uint32_t, uint8_t*, uint32_t*) {
  htt_tgt_ctxt* c = ctxt();
  A_ASSERT(c && svc);
  const uint32_t idx = (uint32_t)svc->service_id - HTT_SVC_ID_BASE;
  A_ASSERT((svc->service_id >> 8) == (HTT_SVC_ID_BASE >> 8) && idx < c->ep_count);
  A_ASSERT(c->ep[idx].ep_id == -1);
  c->ep[idx].ep_id = (int32_t)ep;
  return 0;
}

int htt_tgt_hif_svc_is_endpoint_valid(uint32_t ep_index) {
  htt_tgt_ctxt* c = ctxt();
  A_ASSERT(c && ep_index < c->ep_count);
  return c->ep[ep_index].ep_id != -1;
}

void htt_tgt_hif_svc_h2t_msg_cb_set(uint32_t type, htt_h2t_msg_fn fn) {
  htt_tgt_ctxt* c = ctxt();
  A_ASSERT(c && type < HTT_H2T_MSG_TYPES && !c->h2t[type]);
  c->h2t[type] = fn;
}

void htt_tgt_hif_svc_t2h_compl_set(uint32_t type, htt_t2h_compl_fn fn) {
  htt_tgt_ctxt* c = ctxt();
  A_ASSERT(c && type < HTT_T2H_MSG_TYPES);
  c->t2h_compl[type] = fn;
}

void htt_tgt_hif_svc_t2h_filter_enable(uint32_t enable, uint32_t bit) {
  htt_tgt_ctxt* c = ctxt();
  A_ASSERT(c && bit < 32);
  // The owners switch their bits from their own threads while every
  // sending thread reads the mask.
  if (enable)
    __atomic_fetch_or(&c->t2h_filter_mask, 1u << bit, __ATOMIC_ACQ_REL);
  else
    __atomic_fetch_and(&c->t2h_filter_mask, ~(1u << bit), __ATOMIC_ACQ_REL);
}

uint32_t htt_tgt_hif_svc_max_payload(void) {
  htt_tgt_ctxt* c = ctxt();
  A_ASSERT(c);
  // The design's 24-byte reserve counts against the pipe's largest transfer.
  const uint32_t pipe = c->max_msg_len > HTT_T2H_WIRE_RESERVE ? c->max_msg_len - HTT_T2H_WIRE_RESERVE : 0;
  return pipe < HTT_SVC_MAX_MSG_LEN ? pipe : HTT_SVC_MAX_MSG_LEN;
}

void htt_tgt_hif_svc_set_inspect_hook(htt_t2h_inspect_fn fn) { g_htt_tgt_t2h_inspect_hook = fn; }

// ---- T2H message memory --------------------------------------------------------------------

uint8_t* htt_tgt_hif_svc_msg_alloc(uint32_t len, uint32_t ep_index) {
  htt_tgt_ctxt* c = ctxt();
  A_ASSERT(c && ep_index < c->ep_count);
  htt_tgt_ep* e = &c->ep[ep_index];
  if (e->ep_id == -1) {
    // The host did not connect this service: nothing can go there.
    WLAN_MSG(MSG_LEGACY_ERROR, "HTT: endpoint %u not connected, no message block", ep_index);
    return nullptr;
  }
  for (uint32_t attempt = 0; attempt <= HTT_MSG_ALLOC_RETRIES; ++attempt) {
    if (attempt) _HTC_ServicePipe(htc_get_handle(0), (uint32_t)e->ep_id);  // finished sends free room
    cmnos_rmutex_lock(&e->lock);
    uint8_t* raw =
        e->blk_count < HTT_EP_BLOCKS_MAX ? (uint8_t*)kheap_alloc(e->heap, len + HTT_BLK_ALIGN_SLACK) : nullptr;
    if (raw) {
      uint8_t* block = (uint8_t*)(((uintptr_t)raw + alignof(wlan_buf_desc) - 1) & ~(uintptr_t)(alignof(wlan_buf_desc) - 1));
      htt_tgt_blk& r = e->blks[(e->blk_head + e->blk_count) % HTT_EP_BLOCKS_MAX];
      r.block = block;
      r.raw = raw;
      r.freed = 0;
      ++e->blk_count;
      ++e->outstanding;
      cmnos_rmutex_unlock(&e->lock);
      memset(block, 0, HTT_T2H_RESERVE);
      auto* d = (wlan_buf_desc*)block;
      d->block = block;
      d->capacity = len;
      return block;
    }
    cmnos_rmutex_unlock(&e->lock);
  }
  return nullptr;
}

int32_t htt_tgt_hif_svc_msg_realloc(uint8_t* block, uint32_t new_len) {
  htt_tgt_ctxt* c = ctxt();
  A_ASSERT(c && c->ep_count && c->ep[0].ep_id != -1);
  htt_tgt_ep* e = &c->ep[0];
  cmnos_rmutex_lock(&e->lock);
  int32_t diff = 0;
  // Only the newest block may change its size.
  const htt_tgt_blk* newest = e->blk_count ? &e->blks[(e->blk_head + e->blk_count - 1u) % HTT_EP_BLOCKS_MAX] : nullptr;
  if (newest && newest->block == block) {
    diff = kheap_resize(e->heap, newest->raw, new_len + (uint32_t)(block - newest->raw));
    if (diff) ((wlan_buf_desc*)block)->capacity = new_len;
  }
  cmnos_rmutex_unlock(&e->lock);
  return diff;
}

int32_t htt_tgt_hif_svc_max_buf_sz(void) {
  htt_tgt_ctxt* c = ctxt();
  A_ASSERT(c && c->ep_count);
  cmnos_rmutex_lock(&c->ep[0].lock);
  const int32_t v = kheap_get_free_space(c->ep[0].heap);
  cmnos_rmutex_unlock(&c->ep[0].lock);
  return v;
}

void htt_tgt_hif_svc_msg_free(uint8_t* block) {
  htt_tgt_ctxt* c = ctxt();
  A_ASSERT(c && block);
  htt_tgt_ep* e = htt_ep_of_block(c, block);
  A_ASSERT(e);
  cmnos_rmutex_lock(&e->lock);
  --e->outstanding;
  A_ASSERT(e->outstanding >= 0);
  uint32_t k = 0;
  while (k < e->blk_count && e->blks[(e->blk_head + k) % HTT_EP_BLOCKS_MAX].block != block) ++k;
  A_ASSERT(k < e->blk_count && !e->blks[(e->blk_head + k) % HTT_EP_BLOCKS_MAX].freed);
  e->blks[(e->blk_head + k) % HTT_EP_BLOCKS_MAX].freed = 1;
  // The heap takes back its oldest blocks, as far as they are all freed.
  while (e->blk_count && e->blks[e->blk_head].freed) {
    kheap_free(e->heap, e->blks[e->blk_head].raw);
    e->blks[e->blk_head].block = e->blks[e->blk_head].raw = nullptr;
    e->blk_head = (uint16_t)((e->blk_head + 1) % HTT_EP_BLOCKS_MAX);
    --e->blk_count;
  }
  cmnos_rmutex_unlock(&e->lock);
}

void htt_tgt_hif_svc_callback(uint32_t, wlan_buf_desc* chain) {
  htt_tgt_ctxt* c = ctxt();
  A_ASSERT(c);
  for (wlan_buf_desc* d = chain; d;) {
    wlan_buf_desc* next = d->next;
    d->next = nullptr;
    uint8_t* block = d->block;
    const uint8_t type = htt_tgt_blk_type(block);
    if (type >= HTT_T2H_MSG_TYPES || !c->t2h_compl[type]) cmnos_assert(cmnos_assert_file_, __func__, LINE_NO_T2H_COMPL);
    c->t2h_compl[type](block);
    d = next;
  }
}

void htt_tgt_hif_svc_msg_to_host(uint8_t* block, uint8_t* msg, uint32_t len, uint32_t ep_index) {
  htt_tgt_ctxt* c = ctxt();
  A_ASSERT_LINE(c && ep_index < c->ep_count, LINE_MSG_EP);
  htt_tgt_ep* e = &c->ep[ep_index];
  A_ASSERT_LINE(e->ep_id != -1, LINE_MSG_EP_UNBOUND);
  A_ASSERT_LINE(msg >= block + HTT_T2H_RESERVE && (uint32_t)(msg - block) - HTT_T2H_RESERVE + len <= htt_tgt_hif_svc_max_payload(), LINE_MSG_OUTSIDE);
  const uint8_t type = msg[0];
  bool consumed = false;
  const uint32_t filter_mask = __atomic_load_n(&c->t2h_filter_mask, __ATOMIC_ACQUIRE);
  if (filter_mask && g_htt_tgt_t2h_inspect_hook)
    consumed = g_htt_tgt_t2h_inspect_hook(msg, len, ep_index) == (int)HTT_INSPECT_CONSUMED;
  if (type == HTT_T2H_MSG_TYPE_PEER_MAP || type == HTT_T2H_MSG_TYPE_PEER_UNMAP) {
    htt_tgt_peer_map_rec& r = htt_peer_map_hist[htt_peer_map_hist_next];
    memset(&r, 0, sizeof r);
    r.kind = type == HTT_T2H_MSG_TYPE_PEER_MAP ? 1 : 2;
    r.ep = (uint8_t)ep_index;
    r.vdev_id = msg[1];
    r.peer_id = wlan_get_le16(msg + 2);
    r.mac_hi = type == HTT_T2H_MSG_TYPE_PEER_MAP && len >= 10 ? wlan_get_be32(msg + 6) : 0xffffffffu;
    r.mask = filter_mask;
    r.hook = (uintptr_t)g_htt_tgt_t2h_inspect_hook;
    r.consumed = consumed;
    htt_peer_map_hist_next = (uint16_t)((htt_peer_map_hist_next + 1) % HTT_PEER_MAP_HIST);
    ++htt_peer_map_hist_count;
  }
  if (consumed) {
    // Kept by the hook: completes at once, freed in order with the rest.
    A_ASSERT_LINE(type < HTT_T2H_MSG_TYPES && c->t2h_compl[type], LINE_COMPL_TYPE);
    if (type == HTT_T2H_MSG_TYPE_RX_IN_ORD_IND)
      htt_tgt_hif_svc_msg_free(block);
    else
      c->t2h_compl[type](block);
    return;
  }
  if (type == HTT_T2H_MSG_TYPE_RX_IN_ORD_IND) htt_tgt_rx_event_add_rx_ind_tracker(msg, (wlan_buf_desc*)block);
  auto* d = (wlan_buf_desc*)block;
  d->next = nullptr;
  d->data = msg;
  d->length = (uint16_t)len;
  d->block = block;
  _CompleteHTCMsg(htc_get_handle(0), (uint32_t)e->ep_id, d);
}

int htt_tgt_rx_evt_copy(const uint8_t* msg, uint32_t len, uint32_t ep_index) {
  htt_tgt_ctxt* c = g_htt_tgt_ctxt;
  if (!c || !msg || !len || ep_index >= c->ep_count || len > htt_tgt_hif_svc_max_payload() ||
      !htt_tgt_hif_svc_is_endpoint_valid(ep_index)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "HTT: kept message of %u bytes for endpoint %u lost", len, ep_index);
    return -1;
  }
  uint8_t* block = htt_tgt_hif_svc_msg_alloc(HTT_T2H_RESERVE + len, ep_index);
  if (!block) {
    WLAN_MSG(MSG_LEGACY_ERROR, "HTT: no block for a kept type %u message (%u bytes), lost", msg[0], len);
    return -1;
  }
  memcpy(htt_tgt_blk_msg(block), msg, len);
  htt_tgt_hif_svc_msg_to_host(block, htt_tgt_blk_msg(block), len, ep_index);
  return 0;
}

const htt_tgt_peer_map_rec* htt_tgt_peer_map_hist_get(uint32_t age) {
  if (!htt_peer_map_hist || age >= htt_peer_map_hist_count || age >= HTT_PEER_MAP_HIST) return nullptr;
  return &htt_peer_map_hist[(htt_peer_map_hist_next + HTT_PEER_MAP_HIST - 1 - age) % HTT_PEER_MAP_HIST];
}

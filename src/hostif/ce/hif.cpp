// HIF layer over the copy engines.
//
// Flow: HTC sets its pipes up by direction (direction 1 gives the engine a
// source ring and the send-completion callback, direction 2 a destination
// ring and the receive callback). A send posts one buffer (virtual address,
// transfer id -1) and retries while the ring is full; a send list posts up to
// four buffers gathered into one transfer. Receive buffers are posted with
// their data pointer aligned up to 64 bytes. Completed receive entries are
// chained per batch (at most 32) and handed to HTC once, at the engine's
// end-of-batch call; completed sends go back to HTC one per buffer (the inner
// fragments of a send list are skipped).
//
// Engine 6 also serves as a memory-copy engine: a copy is a destination
// buffer posted as a receive entry and the source posted as a send, which
// the engine copies into the destination.
#include "hostif/ce/hif.h"

#include "hostif/ce/copy_engine_hw.h"
#include "hwio.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_misc.h"
#include "os/plat_mem_region.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "plat_timer.h"
#include "hostif/ce/ce_internal.h"
#include "tovu.h"

CMNOS_ASSERT_FILE("hif");

WLAN_BSS HIF_ops g_hif_ops;
WLAN_BSS uint32_t g_hif_send_retries;
WLAN_BSS CE_state* g_hif_memcpy_ce;
WLAN_BSS static HIF_CE_state* hif_ctxt;
WLAN_BSS static cmnos_rmutex_t hif_memcpy_lock;
WLAN_BSS static uint8_t hif_memcpy_lock_made;
WLAN_BSS static volatile uint8_t hif_memcpy_busy;

namespace {
inline uint32_t lo32(uint64_t v) { return (uint32_t)v; }
inline uint32_t hi32(uint64_t v) { return (uint32_t)(v >> 32); }

void hif_nop(void) {}
uint32_t hif_one(void) { return 1; }
uint32_t hif_zero(void) { return 0; }
uint32_t hif_total_credit_count(void) {
  A_ASSERT_FAIL();  // not supported by this bus
}
void _HIF_CE_isr_handler(void) { A_ASSERT_FAIL(); }

HIF_CE_pipe_info* hif_pipe(HIF_CE_state* hif, uint32_t pipe) {
  A_ASSERT(hif && pipe < HIF_PIPE_COUNT);
  return &hif->pipes[pipe];
}

void hif_stop_all(void* arg) {
  HIF_CE_state* hif = HIF_get_context();
  for (HIF_CE_pipe_info& p : hif->pipes) {
    if (!p.ce_hdl) continue;
    g_ce_ops.stop(p.ce_hdl);
    p.ce_hdl = nullptr;
    p.dirs = 0;
  }
}

void hif_register_callbacks(HIF_CE_state* hif, const HIF_CALLBACK* cb) {
  hif->send_done = cb->send_done;
  hif->recv = cb->recv;
  hif->context = cb->context;
}

int hif_halt_resume_all(uint32_t halt) { return g_ce_ops.halt_resume_all(halt); }
int hif_halt_pipe(uint32_t pipe) { return g_ce_ops.halt_pipe(pipe); }

uintptr_t hif_virt_of(uint64_t paddr) { return convert_phys_to_virt(paddr); }

// Memory-copy engine callbacks: the send completion ends a copy; the receive
// side needs no action.
void hif_memcpy_send_cb(CE_state* ce, void* arg, void* ctx, uintptr_t buffer, uint32_t nbytes, uint32_t transfer_id,
                        uint32_t flags) {
  auto* rec = static_cast<HIF_CE_memcpy_record*>(ctx);
  if (!rec || ctx == CE_SENDLIST_ITEM_CTXT) return;
  rec->done = 1;
  if (rec->fn) rec->fn(rec->arg, 0, rec);
  if (rec->waiter) cmnos_thread_signal(rec->waiter, __builtin_ctz(HIF_MEMCPY_SIGNAL));
}
void hif_memcpy_recv_cb(CE_state*, void*, void*, uintptr_t, uint32_t, uint32_t, uint32_t) {}

void hif_memcpy_ring_space(uint32_t* src_free, uint32_t* dst_free) {
  CE_state* ce = g_hif_memcpy_ce;
  if (src_free) *src_free = ce ? g_ce_ops.src_free_entries(ce) : 0;
  if (dst_free) *dst_free = ce ? g_ce_ops.dest_free_entries(ce) : 0;
}

// The wait of a copy with the wait flag: the engine is serviced from the
// waiting thread so that its completion (queued to this thread in
// demultiplexing mode) can arrive; -1 after 20 timer ticks.
int hif_memcpy_wait(HIF_CE_memcpy_record* rec) {
  for (uint32_t tick = 0;; ++tick) {
    _CE_per_engine_handler(g_hif_memcpy_ce->id, nullptr);
    if (rec->done) return 0;
    if (tick >= HIF_MEMCPY_WAIT_TICKS) return -1;
    timer_sleep(1, T_TICK, 1);
  }
}

void hif_memcpy_begin(HIF_CE_memcpy_record* rec, uint32_t flags) {
  if (!rec) return;
  rec->done = 0;
  rec->waiter = nullptr;
  if (flags & HIF_MEMCPY_FLAG_WAIT) {
    cmnos_thread_ctxt* self = cmnos_thread_self();
    if (self) cmnos_thread_sig_clear(HIF_MEMCPY_SIGNAL);
    rec->waiter = self;
  }
}

int hif_memcpy_finish(HIF_CE_memcpy_record* rec, uint32_t flags) {
  if (rec && (flags & HIF_MEMCPY_FLAG_WAIT)) return hif_memcpy_wait(rec);
  g_ce_ops.demux_drain_own(g_hif_memcpy_ce);
  return 0;
}
}  // namespace

// ---- context and pipes ----------------------------------------------------------------

HIF_CE_state* HIF_get_context(void) {
  if (!hif_ctxt) {
    hif_ctxt = static_cast<HIF_CE_state*>(A_ALLOCRAM(sizeof(HIF_CE_state)));
    for (uint32_t i = 0; i < HIF_PIPE_COUNT; ++i) {
      hif_ctxt->pipes[i].pipe_num = (uint8_t)i;
      hif_ctxt->pipes[i].hif_state = hif_ctxt;
    }
  }
  return hif_ctxt;
}

int HIF_pipe_setup(HIF_CE_state* hif, uint32_t pipe, uint32_t dir_mask) {
  if (pipe >= HIF_PIPE_COUNT || !g_pipecfg_ce_config) {
    CE_ERR("HIF pipe %u: no such pipe, not set up", pipe);
    return -1;
  }
  HIF_CE_pipe_info* p = hif_pipe(hif, pipe);
  const uint32_t want = dir_mask & (HIF_DIR_TARGET_TO_HOST | HIF_DIR_HOST_TO_TARGET) & ~(uint32_t)p->dirs;
  if (!want) return 0;  // nothing to do: the pipe has these directions
  // The directions come from the host's service map: one the pipe lacks is
  // refused here rather than by the configuration lookup's assert.
  if (want & ~g_pipecfg_ce_config[pipe].pipedir & PIPEDIR_INOUT) {
    CE_ERR("HIF pipe %u: direction %u not configured (pipe direction %u), not set up", pipe, want,
           g_pipecfg_ce_config[pipe].pipedir);
    return -1;
  }
  const CE_pipe_config* cfg = _CE_pipe_config(pipe, want);
  // A destination descriptor carries no length: what bounds the engine's
  // write into a posted receive buffer is the pipe's largest transfer.
  if ((want & HIF_DIR_HOST_TO_TARGET) && cfg->nbytes_max > HIF_RX_BUF_ROOM_MIN) {
    CE_ERR("HIF pipe %u: host-to-target transfer limit %u exceeds receive buffer room %u, pipe not set up", pipe,
           cfg->nbytes_max, HIF_RX_BUF_ROOM_MIN);
    return -1;
  }
  // A second direction of a pipe that already has an engine adds its ring to
  // the same engine (same attributes, same transfer limit).
  CE_attr attr = {cfg->flags, 0, (want & HIF_DIR_TARGET_TO_HOST) ? cfg->nentries : 0, cfg->nbytes_max,
                  (want & HIF_DIR_HOST_TO_TARGET) ? cfg->nentries : 0};
  CE_state* ce = g_ce_ops.init(pipe, &attr);
  if (!ce) {
    CE_ERR("HIF pipe %u: copy engine not set up for direction %u", pipe, want);
    return -1;
  }
  A_ASSERT(!p->ce_hdl || p->ce_hdl == ce);
  p->ce_hdl = ce;
  p->pipe_num = (uint8_t)pipe;
  p->buf_sz = (uint16_t)cfg->nbytes_max;
  p->hif_state = hif;
  p->dirs = (uint8_t)(p->dirs | want);
  if (want & HIF_DIR_HOST_TO_TARGET) g_ce_ops.recv_cb_register(ce, _HIF_CE_recv_cb, p);
  if (want & HIF_DIR_TARGET_TO_HOST) g_ce_ops.send_cb_register(ce, _HIF_CE_send_cb, p);
  return 0;
}

void _HIF_CE_register_pipe_callback(HIF_CE_state* hif, uint32_t pipe, const HIF_PIPE_CALLBACK* cb) {
  HIF_CE_pipe_info* p = hif_pipe(hif, pipe);
  p->pipe_send_cb = cb->send_done;
  p->pipe_cb2 = cb->cb2;
  p->pipe_cb_arg = cb->arg;
}

CE_state* HIF_raw_setup(uint32_t pipe) {
  const CE_pipe_config* cfg = _CE_pipe_config(pipe, PIPEDIR_INOUT);
  CE_attr attr = {cfg->flags, 0, cfg->nentries, cfg->nbytes_max, cfg->nentries};
  return g_ce_ops.init(pipe, &attr);
}

void _HIF_CE_service_pipe(HIF_CE_state* hif, uint32_t pipe) {
  HIF_CE_pipe_info* p = hif_pipe(hif, pipe);
  A_ASSERT(p->ce_hdl != nullptr);
  g_ce_ops.per_engine_handler(p->ce_hdl->id, nullptr);
  if (g_ce_ops.is_demux(p->ce_hdl)) g_ce_ops.demux_drain_own(p->ce_hdl);
}

void hif_service_pipe_all(HIF_CE_state* hif, uint32_t pipe) {
  _HIF_CE_service_pipe(hif, pipe);
  CE_state* ce = hif_pipe(hif, pipe)->ce_hdl;
  if (g_ce_ops.is_demux(ce)) CE_demux_drain_all(ce);
}

void hif_host_wake(HIF_CE_state*) {
  WLAN_MSG(MSG_LEGACY_HIGH, "HIF: raising the host wake signal");
  hwio_write32(CE_WRAPPER_HOST_WAKE, CE_WRAPPER_HOST_WAKE_RAISE);
}

// ---- sending ---------------------------------------------------------------------------

int HIF_send(HIF_CE_state* hif, uint32_t pipe, wlan_buf_desc* buf) {
  HIF_CE_pipe_info* p = hif_pipe(hif, pipe);
  CE_state* ce = p->ce_hdl;
  A_ASSERT(ce != nullptr && buf != nullptr);
  const uintptr_t data = (uintptr_t)buf->data;
  tovu_mem_dcache_clean(data, buf->length);
  const bool demux = g_ce_ops.is_demux(ce) != 0;
  for (uint32_t fails = 0; g_ce_ops.send(ce, buf, lo32(data), hi32(data), buf->length, HIF_SEND_TRANSFER_ID,
                                         CE_FLAG_VIRT_ADDR) != 0;) {
    ++g_hif_send_retries;
    // A full ring of a demultiplexing engine is not reaped by the send
    // itself: service the pipe so that the retry can end.
    if (demux) _HIF_CE_service_pipe(hif, pipe);
    tovu_busywait(HIF_SEND_RETRY_WAIT_US);
    if (++fails % HIF_SEND_RETRIES_PER_SLEEP == 0) timer_sleep(1, T_TICK, 1);
  }
  if (demux) g_ce_ops.demux_drain_own(ce);
  return 0;
}

int _HIF_CE_send_bufferlist(HIF_CE_state* hif, uint32_t pipe, wlan_buf_desc* chain) {
  A_ASSERT(pipe < HIF_PIPE_COUNT);
  HIF_CE_pipe_info* p = hif_pipe(hif, pipe);
  CE_state* ce = p->ce_hdl;
  A_ASSERT(ce != nullptr && chain != nullptr);
  CE_sendlist list;
  g_ce_ops.sendlist_init(&list);
  for (wlan_buf_desc* b = chain; b; b = b->next) {
    const uintptr_t data = (uintptr_t)b->data;
    tovu_mem_dcache_clean(data, b->length);
    const uint64_t pa = convert_virt_to_phys(data);
    g_ce_ops.sendlist_buf_add(&list, lo32(pa), hi32(pa), b->length);
  }
  const bool demux = g_ce_ops.is_demux(ce) != 0;
  for (uint32_t tries = 0; g_ce_ops.sendlist_send(ce, chain, &list, HIF_SEND_TRANSFER_ID) != 0;) {
    A_ASSERT(++tries < HIF_SENDLIST_RETRY_MAX);
    ++g_hif_send_retries;
    if (demux) _HIF_CE_service_pipe(hif, pipe);
  }
  if (demux) g_ce_ops.demux_drain_own(ce);
  return 0;
}

int HIF_return_recv_buf(HIF_CE_state* hif, uint32_t pipe, wlan_buf_desc* buf) {
  HIF_CE_pipe_info* p = hif_pipe(hif, pipe);
  A_ASSERT(p->ce_hdl != nullptr && buf != nullptr);
  buf->next = nullptr;
  uintptr_t d = ((uintptr_t)buf->data + HIF_RX_ALIGN - 1) & ~(uintptr_t)(HIF_RX_ALIGN - 1);
  buf->data = reinterpret_cast<uint8_t*>(d);
  int rc = g_ce_ops.recv_buf_enqueue(p->ce_hdl, buf, HIF_RECV_POST_FLAGS, 0, lo32(d), hi32(d));
  A_ASSERT(rc == 0);
  return 0;
}

// ---- engine callbacks ------------------------------------------------------------------

void _HIF_CE_recv_cb(CE_state* ce, void* arg, void* ctx, uintptr_t buffer, uint32_t nbytes, uint32_t transfer_id,
                     uint32_t flags) {
  auto* p = static_cast<HIF_CE_pipe_info*>(arg);
  HIF_CE_state* hif = p->hif_state;
  if (!ctx) {
    A_ASSERT(p->rx_head != nullptr && hif->recv != nullptr);
    wlan_buf_desc* chain = p->rx_head;
    p->rx_head = p->rx_tail = nullptr;
    hif->recv(p->pipe_num, 0, chain, hif->context, 1);
    return;
  }
  auto* buf = static_cast<wlan_buf_desc*>(ctx);
  A_ASSERT(nbytes != 0 && buf->next == nullptr);
  buf->length = (uint16_t)nbytes;
  if (p->rx_tail)
    p->rx_tail->next = buf;
  else
    p->rx_head = buf;
  p->rx_tail = buf;
}

void _HIF_CE_send_cb(CE_state* ce, void* arg, void* ctx, uintptr_t buffer, uint32_t nbytes, uint32_t transfer_id,
                     uint32_t flags) {
  auto* p = static_cast<HIF_CE_pipe_info*>(arg);
  HIF_CE_state* hif = p->hif_state;
  A_ASSERT(hif->send_done != nullptr);
  if (ctx == CE_SENDLIST_ITEM_CTXT) return;
  if (p->pipe_send_cb)
    p->pipe_send_cb(ctx, p->pipe_cb_arg, 1);
  else
    hif->send_done(static_cast<wlan_buf_desc*>(ctx), hif->context, 1);
}

// ---- memory-copy service ---------------------------------------------------------------

void HIF_memcpy_setup(void) {
  if (g_hif_memcpy_ce) return;
  if (!hif_memcpy_lock_made) {
    cmnos_rmutex_init(&hif_memcpy_lock);
    hif_memcpy_lock_made = 1;
  }
  CE_state* ce = HIF_raw_setup(HIF_MEMCPY_PIPE);
  A_ASSERT(ce != nullptr);
  g_ce_ops.send_cb_register(ce, hif_memcpy_send_cb, nullptr);
  g_ce_ops.recv_cb_register(ce, hif_memcpy_recv_cb, nullptr);
  g_hif_memcpy_ce = ce;
}

int _HIF_CE_memcpy(uint64_t dst, uint64_t src, uint32_t len, uint32_t flags, HIF_CE_memcpy_record* rec) {
  CE_state* ce = g_hif_memcpy_ce;
  A_ASSERT(ce != nullptr);
  hif_memcpy_begin(rec, flags);
  if (flags & HIF_MEMCPY_FLAG_CLEAN_SRC) {
    uintptr_t v = hif_virt_of(src);
    if (v != PLAT_MEM_REGION_NO_VIRT) tovu_mem_dcache_clean(v, len);
  }
  cmnos_rmutex_lock(&hif_memcpy_lock);
  A_ASSERT(!hif_memcpy_busy);
  hif_memcpy_busy = 1;
  int rc = g_ce_ops.recv_buf_enqueue(ce, rec, 0, 0, lo32(dst), hi32(dst));
  A_ASSERT(rc == 0);
  rc = g_ce_ops.send(ce, rec, lo32(src), hi32(src), len, 0, 0);
  A_ASSERT(rc == 0);
  hif_memcpy_busy = 0;
  cmnos_rmutex_unlock(&hif_memcpy_lock);
  return hif_memcpy_finish(rec, flags);
}

int _HIF_CE_memcpy_gather(CE_state* ce, uint64_t dst, const HIF_CE_memcpy_seg* segs, uint32_t nsegs, uint32_t flags,
                          HIF_CE_memcpy_record* rec) {
  if (!ce) ce = g_hif_memcpy_ce;
  A_ASSERT(ce != nullptr && segs != nullptr);
  hif_memcpy_begin(rec, flags);
  CE_sendlist list;
  g_ce_ops.sendlist_init(&list);
  for (uint32_t i = 0; i < nsegs; ++i) {
    if (flags & HIF_MEMCPY_FLAG_CLEAN_SRC) {
      uintptr_t v = hif_virt_of(segs[i].addr);
      if (v != PLAT_MEM_REGION_NO_VIRT) tovu_mem_dcache_clean(v, segs[i].len);
    }
    g_ce_ops.sendlist_buf_add(&list, lo32(segs[i].addr), hi32(segs[i].addr), segs[i].len);
  }
  cmnos_rmutex_lock(&hif_memcpy_lock);
  A_ASSERT(!hif_memcpy_busy);
  hif_memcpy_busy = 1;
  int rc = g_ce_ops.recv_buf_enqueue(ce, rec, 0, 0, lo32(dst), hi32(dst));
  A_ASSERT(rc == 0);
  rc = g_ce_ops.sendlist_send(ce, rec, &list, 0);
  A_ASSERT(rc == 0);
  hif_memcpy_busy = 0;
  cmnos_rmutex_unlock(&hif_memcpy_lock);
  return hif_memcpy_finish(rec, flags);
}

int _HIF_blocking_memcpy(CE_state* ce, uint64_t dst, uint64_t src, uint32_t len) {
  A_ASSERT(ce != nullptr);
  uintptr_t dv = hif_virt_of(dst), sv = hif_virt_of(src);
  if (dv != PLAT_MEM_REGION_NO_VIRT) tovu_mem_dcache_inv(dv, len);
  if (sv != PLAT_MEM_REGION_NO_VIRT) tovu_mem_dcache_clean(sv, len);
  int rc = g_ce_ops.recv_buf_enqueue(ce, nullptr, 0, 0, lo32(dst), hi32(dst));
  A_ASSERT(rc == 0);
  rc = g_ce_ops.send(ce, nullptr, lo32(src), hi32(src), len, 0, 0);
  A_ASSERT(rc == 0);
  uint32_t polls = 0;
  while (!g_ce_ops.irq_pending(ce) && ++polls < HIF_BLOCKING_POLLS) tovu_busywait(1);
  g_ce_ops.clear_status(ce);
  void* ctx;
  uintptr_t buf;
  uint32_t nbytes, xid, fl;
  void* cb_arg;
  const int got_recv = g_ce_ops.completed_recv_next(ce, &ctx, &buf, &nbytes, &cb_arg, &xid, &fl);
  const int got_send = g_ce_ops.completed_send_next(ce, &ctx, &buf, &nbytes, &cb_arg, &xid);
  if (got_recv != 0 || got_send != 0) {
    CE_ERR("HIF blocking copy of %u bytes on CE %u did not complete", len, ce->id);
    return -1;
  }
  return 0;
}

// ---- installation --------------------------------------------------------------------------

void hif_module_install(uint32_t bus_type) {
  A_ASSERT(bus_type == HIF_BUS_TYPE_CE);
  g_hif_ops.get_context = HIF_get_context;
  g_hif_ops.stop_all = hif_stop_all;
  g_hif_ops.register_callbacks = hif_register_callbacks;
  g_hif_ops.total_credit_count = hif_total_credit_count;
  g_hif_ops.slot4 = hif_nop;
  g_hif_ops.pipe_setup = HIF_pipe_setup;
  g_hif_ops.send = HIF_send;
  g_hif_ops.return_recv_buf = HIF_return_recv_buf;
  g_hif_ops.slot8 = hif_one;
  g_hif_ops.slot9 = hif_zero;
  g_hif_ops.isr_handler = _HIF_CE_isr_handler;
  g_hif_ops.slot11 = g_hif_ops.slot12 = g_hif_ops.slot13 = g_hif_ops.slot14 = g_hif_ops.slot15 = hif_nop;
  g_hif_ops.memcpy_setup = HIF_memcpy_setup;
  g_hif_ops.memcpy = _HIF_CE_memcpy;
  g_hif_ops.memcpy_gather = _HIF_CE_memcpy_gather;
  g_hif_ops.slot19 = hif_nop;
  g_hif_ops.register_pipe_callback = _HIF_CE_register_pipe_callback;
  g_hif_ops.send_bufferlist = _HIF_CE_send_bufferlist;
  g_hif_ops.halt_resume_all = hif_halt_resume_all;
  g_hif_ops.raw_setup = HIF_raw_setup;
  g_hif_ops.blocking_memcpy = _HIF_blocking_memcpy;
  g_hif_ops.memcpy_ring_space = hif_memcpy_ring_space;
  g_hif_ops.service_pipe = _HIF_CE_service_pipe;
  g_hif_ops.halt_pipe = hif_halt_pipe;
}

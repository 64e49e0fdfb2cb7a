// HTC: endpoints, credits and control messages.
//
// Protocol flow:
//   1. Services register their records; `_HTC_PipeReady` sets up the pipes,
//      posts one receive buffer on the control pipe and sends READY (credit
//      count = receive buffers pooled so far, credit size = buffer size + 8).
//   2. The host sends CONNECT SERVICE per service on endpoint 0; HTC binds
//      the next free endpoint (1..21) to the service and its pipes and
//      answers CONNECT SERVICE RESPONSE. Connection flags bits 8-15 ask for
//      receive buffers; a request that the free receive list or the receive
//      pipe cannot hold is refused (status 4) so that setup completion
//      never runs dry.
//   3. SETUP COMPLETE distributes the pooled receive buffers and turns on
//      credit flow (unless the host asked for none).
//   4. Every host message an endpoint holds counts as "held"; every buffer
//      the service gives back becomes a credit to report. Credits go to the
//      host in a trailer of the next target-to-host message that has room,
//      or in a separate credit report (an empty endpoint-0 message with a
//      trailer) when the credits reach the threshold or the host asked.
//   5. Suspend: active -> draining (sends outstanding) -> SUSPEND COMPLETE
//      sent -> suspended; resume goes back to active.
//
// Host input is checked before it is used: a frame shorter than its header,
// a header length above the bytes received or the service's maximum, an
// endpoint above 21, an endpoint without a service, a send-only service, or
// a frame on another service's pipe is logged and dropped, its buffer posted
// again; malformed control messages are logged and dropped.
//
// Locking: the free lists, control buffers, class-9 counters, and the
// credit state (credits, held counts, reports in flight and the report
// masks, which services on different threads touch: WMI on "WLAN RT", HTT on
// "WLAN BE") are under the context's recursive mutex, never held across a
// call into HIF or a service. The counters of send classes 0 and 1 belong to
// the thread of their pipes; a credit report due on another thread is handed
// to the control endpoint's thread (htc_ctrl_sender).
//
// Host maps: a pipe HIF could not set up is never posted to or sent on; the
// control service without both pipes leaves HTC unstarted, a service on such
// a pipe is refused at connect, and a message for an endpoint without a send
// pipe is completed unsent. Each is logged.
#include "hostif/htc/htc_api.h"

#include "hostif/htc/htc_wire.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_thread.h"
#include "os/wlan_log.h"

CMNOS_ASSERT_FILE("htc");

namespace {
enum : uint32_t {
  HTC_PIPE_NONE = 0xff,
  HTC_CTRL_BLOCK_BYTES = HTC_HDR_LEN + HTC_CTRL_BUF_DATA,
  HTC_DIR_T2H = 1,   // target to host: the send pipe
  HTC_DIR_H2T = 2,   // host to target: the receive pipe
  HTC_CONNECT_RSP_META_MAX = HTC_CTRL_BUF_DATA - HTC_CONNECT_RSP_LEN,
};

// Send classes 0 and 1 belong to one thread each (see htc_ctrl_sender).
constexpr uint32_t HTC_SEND_CLASSES_OWNED = 2;
constexpr uint32_t htc_class_thread[HTC_SEND_CLASSES_OWNED] = {WLAN_THREAD_RT, WLAN_THREAD_BE};
// Values of thread message 27: continue a suspend (1), run the credit
// reports handed over by another thread (2).
constexpr uint64_t HTC_MSG_VAL_SUSPEND_CONTINUE = 1;
constexpr uint64_t HTC_MSG_VAL_CREDIT_REPORT = 2;
// The all-endpoints check in the hand-over mask (endpoints use bits 0-21).
constexpr uint32_t HTC_REPORT_HANDOFF_ALL = 1u << 31;

// Services whose pipes HTC sets up at start, in this order.
constexpr uint16_t htc_start_services[] = {WMI_CONTROL_SVC, HTT_DATA_MSG_SVC, HTT_DATA2_MSG_SVC, HTT_DATA3_MSG_SVC,
                                           HTC_CTRL_RSVD_SVC, 0x101, 0x102, 0x103, 0x104};
}  // namespace

WLAN_BSS htc_ops_table g_htc_ops;
WLAN_BSS static const htc_hif_ops* htc_hif;
WLAN_BSS static htc_ctxt* htc_handles[HTC_INSTANCES];
WLAN_BSS static htc_recv_hist htc_hist[HTC_RECV_HISTORY];
WLAN_BSS static uint32_t htc_hist_count;
WLAN_BSS static uint32_t htc_hist_next;   // the slot of the next record (htc_hist_count modulo the length)

void htc_hif_attach(const htc_hif_ops* ops) { htc_hif = ops; }
const htc_hif_ops* htc_hif_get(void) { return htc_hif; }

namespace {
// The optional HIF operations; the others are always bound.
// No start operation: the pipes run once they are set up.
inline void htc_hif_start(void* hif) {
  if (htc_hif->start) htc_hif->start(hif);
}
// No suspend notification: HIF is not told.
inline void htc_hif_suspend_notify(void* hif) {
  if (htc_hif->suspend_notify) htc_hif->suspend_notify(hif);
}
// No wake operation: the host is not woken through HIF.
inline void htc_hif_wake(void* hif) {
  if (htc_hif->wake) htc_hif->wake(hif);
}

// The suspend state and options are read by every sending thread, and a
// send during a suspend that left the host awake moves the state back from
// that thread: every access is atomic.
inline uint32_t htc_susp_state(const htc_ctxt* h) { return __atomic_load_n(&h->suspend_state, __ATOMIC_ACQUIRE); }
inline void htc_susp_state_set(htc_ctxt* h, uint32_t s) { __atomic_store_n(&h->suspend_state, s, __ATOMIC_RELEASE); }
inline uint8_t htc_susp_opts(const htc_ctxt* h) { return __atomic_load_n(&h->suspend_opts, __ATOMIC_ACQUIRE); }
inline void htc_susp_opts_set(htc_ctxt* h, uint8_t bits) {
  (void)__atomic_fetch_or(&h->suspend_opts, bits, __ATOMIC_ACQ_REL);
}
inline void htc_susp_opts_clear(htc_ctxt* h, uint8_t bits) {
  (void)__atomic_fetch_and(&h->suspend_opts, (uint8_t)~bits, __ATOMIC_ACQ_REL);
}

// The resume of a suspended link: the host is woken through HIF when the
// suspend asked for it, the state goes back to active and the suspend's
// options are dropped.
void htc_link_resume(htc_ctxt* h) {
  if (htc_susp_opts(h) & HTC_SUSPEND_OPT_HIF_WAKE) htc_hif_wake(h->hif);
  htc_susp_state_set(h, HTC_SUSPEND_ACTIVE);
  htc_susp_opts_clear(h, HTC_SUSPEND_OPT_NO_HIF_NOTIFY | HTC_SUSPEND_OPT_HIF_WAKE);
}

// A message to send while the link is suspending or suspended. Whether the
// host sleeps is not HTC's to know from the suspend's arguments: D0
// wake-on-WLAN suspends with the same (1, 0, 0) a wake-on-WLAN suspend may
// use. The suspend that leaves the host in its working power state is
// marked beforehand (htc_suspend_host_awake_next); while it lasts, a
// message is not lost: a suspended link is brought back through the resume
// path and the message sent; a suspend still under way (draining, SUSPEND
// COMPLETE in flight) counts the message as one more outstanding send and
// finishes after it. Any other suspend keeps completing the message
// unsent. Returns whether the message goes to HIF.
bool htc_suspended_send_goes(htc_ctxt* h, uint32_t ep) {
  if (!__atomic_load_n(&h->host_awake, __ATOMIC_ACQUIRE)) return false;
  uint32_t expect = HTC_SUSPENDED;
  if (__atomic_compare_exchange_n(&h->suspend_state, &expect, HTC_SUSPEND_ACTIVE, false, __ATOMIC_ACQ_REL,
                                  __ATOMIC_ACQUIRE)) {
    // This sender took the link back (a concurrent one finds it active or
    // still suspending and just sends); the rest of the resume follows.
    htc_link_resume(h);
    WLAN_MSG(MSG_LEGACY_HIGH, "HTC: host awake, link resumed for a message on endpoint %u", ep);
  }
  return true;
}
}  // namespace

htc_handle_t htc_get_handle(uint32_t instance) { return instance < HTC_INSTANCES ? htc_handles[instance] : nullptr; }

const htc_recv_hist* htc_recv_history(uint32_t age) {
  if (age >= HTC_RECV_HISTORY || age >= htc_hist_count) return nullptr;
  return &htc_hist[(htc_hist_next + HTC_RECV_HISTORY - 1 - age) % HTC_RECV_HISTORY];
}
uint32_t htc_recv_history_count(void) { return htc_hist_count; }

namespace {
void htc_hist_add(uint8_t type, uint32_t ep, int32_t a, int32_t b) {
  const uint32_t slot = htc_hist_next;
  htc_recv_hist& r = htc_hist[slot];
  r.time = cmnos_get_time_us64();
  r.type = type;
  r.endpoint = (uint8_t)ep;
  r.a = (uint8_t)a;
  r.b = (uint8_t)b;
  htc_hist_count++;
  htc_hist_next = slot + 1 == HTC_RECV_HISTORY ? 0 : slot + 1;
}

inline uint32_t htc_buf_ep(const wlan_buf_desc* b) { return (uint32_t)(b->flags & HTC_BUF_EP_MASK) >> HTC_BUF_EP_SHIFT; }
inline void htc_buf_tag(wlan_buf_desc* b, uint32_t ep, uint16_t extra) {
  b->flags = (uint16_t)((b->flags & ~HTC_BUF_TAG_MASK) | ((ep << HTC_BUF_EP_SHIFT) & HTC_BUF_EP_MASK) | extra);
}
inline void htc_buf_untag(wlan_buf_desc* b) { b->flags = (uint16_t)(b->flags & ~HTC_BUF_TAG_MASK); }

// Bytes free after the data of a buffer (its end is block + capacity).
inline uint32_t htc_buf_room(const wlan_buf_desc* b) {
  if (!b->block) return 0;
  const uint8_t* end = b->block + b->capacity;
  const uint8_t* used = b->data + b->length;
  return used < end ? (uint32_t)(end - used) : 0;
}

uint32_t htc_send_class_of(uint32_t pipe_flags) {
  switch (pipe_flags & 0xf0) {
    case 0x20: return 0;
    case 0x10: return 1;
    default: return HTC_SEND_CLASS_LOCKED;
  }
}

uint8_t htc_pipe_of(uint16_t service, uint32_t dir) {
  int32_t p = htc_hif->pipe_lookup(service, dir);
  return (p < 0 || p >= (int32_t)HTC_PIPE_COUNT) ? (uint8_t)HTC_PIPE_NONE : (uint8_t)p;
}

uint32_t htc_outstanding_total(htc_ctxt* ctx) {
  uint32_t n = ctx->class9_outstanding;
  for (uint32_t c = 0; c < HTC_SEND_CLASSES; c++) n += __atomic_load_n(&ctx->cls[c].outstanding, __ATOMIC_RELAXED);
  return n;
}

// ---- control buffers ------------------------------------------------------------
// A free control buffer, emptied, or null; called under the mutex.
wlan_buf_desc* htc_ctrl_buf_get_held(htc_ctxt* ctx) {
  A_ASSERT(cmnos_rmutex_held_by_me(&ctx->lock));
  wlan_buf_desc* d = ctx->ctrl_free;
  if (d) {
    ctx->ctrl_free = d->link;
    d->link = nullptr;
    d->next = nullptr;
    d->data = d->block + HTC_HDR_LEN;
    d->length = 0;
    htc_buf_untag(d);
  }
  return d;
}

wlan_buf_desc* htc_ctrl_buf_get(htc_ctxt* ctx) {
  cmnos_rmutex_lock(&ctx->lock);
  wlan_buf_desc* d = htc_ctrl_buf_get_held(ctx);
  cmnos_rmutex_unlock(&ctx->lock);
  return d;
}

// The slot of one of HTC's control buffers, or HTC_CTRL_BUF_SLOTS. The HTC
// start makes their descriptors as one array in slot order, so the slot is
// the distance from the first (checked against the table): no search.
uint32_t htc_ctrl_slot(const htc_ctxt* ctx, const wlan_buf_desc* d) {
  const uintptr_t off = (uintptr_t)d - (uintptr_t)ctx->ctrl_slots[0];
  const uintptr_t i = off / sizeof(wlan_buf_desc);
  return i < HTC_CTRL_BUF_SLOTS && ctx->ctrl_slots[i] == d ? (uint32_t)i : HTC_CTRL_BUF_SLOTS;
}

// Puts back one of HTC's control buffers (its slot checked by the caller);
// called under the mutex.
void htc_ctrl_buf_put_held(htc_ctxt* ctx, wlan_buf_desc* d) {
  A_ASSERT(cmnos_rmutex_held_by_me(&ctx->lock));
  d->next = nullptr;
  d->link = ctx->ctrl_free;
  ctx->ctrl_free = d;
}

// ---- receive-buffer free list -------------------------------------------------------
void htc_free_rx_put(htc_ctxt* ctx, wlan_buf_desc* d) {
  cmnos_rmutex_lock(&ctx->lock);
  d->next = ctx->free_rx;
  ctx->free_rx = d;
  ctx->free_rx_count++;
  cmnos_rmutex_unlock(&ctx->lock);
}

wlan_buf_desc* htc_free_rx_take(htc_ctxt* ctx) {
  cmnos_rmutex_lock(&ctx->lock);
  wlan_buf_desc* d = ctx->free_rx;
  if (d) {
    ctx->free_rx = d->next;
    d->next = nullptr;
    ctx->free_rx_count--;
  }
  cmnos_rmutex_unlock(&ctx->lock);
  return d;
}

void htc_post_rx(htc_ctxt* ctx, uint32_t pipe, wlan_buf_desc* d) {
  d->next = nullptr;
  // A service's own buffer (HTT's) may hold less than HTC's receive size:
  // it is labelled with what it holds.
  d->length = (uint16_t)(d->capacity && d->capacity < ctx->rx_buf_size ? d->capacity : ctx->rx_buf_size);
  htc_buf_untag(d);
  htc_hif->return_recv_buf(ctx->hif, pipe, d);
}

// ---- sending -------------------------------------------------------------------------
int htc_send_ctrl(htc_ctxt* ctx, wlan_buf_desc* d) { return _CompleteHTCMsg(ctx, HTC_CTRL_EP, d); }

void htc_send_simple_ctrl(htc_ctxt* ctx, uint16_t id) {
  wlan_buf_desc* d = htc_ctrl_buf_get(ctx);
  if (!d) {
    WLAN_MSG(MSG_LEGACY_ERROR, "HTC: no control buffer for message %u", id);
    return;
  }
  memset(d->data, 0, HTC_SUSPEND_MSG_LEN);
  wlan_put_le16(d->data, id);
  d->length = HTC_SUSPEND_MSG_LEN;
  htc_send_ctrl(ctx, d);
}

// The thread that sends on the control endpoint when it is not the calling
// one, or null to send here. Send classes 0 and 1 are the pipes whose
// interrupts "WLAN RT" (flags 0x20) and "WLAN BE" (0x10) take, and their
// counters are that thread's alone, so a message on endpoint 0 goes out from
// that thread; class 9 counts under the mutex and any thread sends. Without
// the WLAN threads (HTC driven directly) everything is sent here.
cmnos_thread_ctxt* htc_ctrl_sender(htc_ctxt* ctx) {
  const uint32_t cls = ctx->ep[HTC_CTRL_EP].send_class;
  if (cls >= HTC_SEND_CLASSES_OWNED || !cmnos_thread_count()) return nullptr;
  const uint32_t owner = htc_class_thread[cls];
  return cmnos_thread_self_id() == (int32_t)owner ? nullptr : wlan_thread_get(owner);
}

// Sends the credit report that htc_check_credit_report_held decided for one
// endpoint (e) or all (null), or hands it to the control endpoint's thread
// (thread message 27, value 2), which runs the check again there. Entered
// with the mutex held; returns with it released.
[[gnu::noinline]] void htc_credit_report_send_held(htc_ctxt* ctx, htc_endpoint* e) {
  A_ASSERT(cmnos_rmutex_held_by_me(&ctx->lock));
  if (cmnos_thread_ctxt* owner = htc_ctrl_sender(ctx)) {
    const bool post = ctx->report_handoff_mask == 0;
    ctx->report_handoff_mask |= e ? 1u << e->id : HTC_REPORT_HANDOFF_ALL;
    cmnos_rmutex_unlock(&ctx->lock);
    if (post) {
      const int32_t self = cmnos_thread_self_id();
      cmnos_thread_msg_send_by_any(owner, HTC_MSG_SUSPEND_CONTINUE, self < 0 ? 0 : (uint32_t)self,
                                   HTC_MSG_VAL_CREDIT_REPORT, ctx, nullptr);
    }
    return;
  }
  wlan_buf_desc* d = htc_ctrl_buf_get_held(ctx);
  if (!d) {
    ctx->state |= HTC_STATE_CREDIT_REPORT_PENDING;
    cmnos_rmutex_unlock(&ctx->lock);
    return;
  }
  const uint32_t rep_ep = e ? e->id : HTC_CTRL_EP;
  if (e)
    e->reports_in_flight++;
  else
    ctx->extra_buf_count++;
  htc_buf_tag(d, rep_ep, HTC_BUF_CREDIT_REPORT);
  ctx->ctrl_report_ep[htc_ctrl_slot(ctx, d)] = (uint8_t)rep_ep;
  cmnos_rmutex_unlock(&ctx->lock);
  htc_send_ctrl(ctx, d);
}

// Credit-report check for one endpoint (e) or all (null) within `mask`,
// entered with the mutex held (the caller's update of the credit state and
// this decision are one step); returns with it released. Deciding that no
// report is due is the common case and stays inline.
inline void htc_check_credit_report_held(htc_ctxt* ctx, htc_endpoint* e, uint32_t mask) {
  if (e) {
    if (e->report_threshold && e->credits_to_report >= (int16_t)e->report_threshold) {
      htc_credit_report_send_held(ctx, e);
      return;
    }
    if (e->dribble_mark && e->dribble_mark > e->credits_to_report) {
      cmnos_rmutex_unlock(&ctx->lock);
      return;
    }
    if (e->reports_in_flight >= ctx->reports_in_flight_limit) {
      ctx->state |= HTC_STATE_CREDIT_REPORT_PENDING;
      cmnos_rmutex_unlock(&ctx->lock);
      return;
    }
  }
  if ((mask & ctx->report_requested_mask) && (mask & ctx->report_eligible_mask)) {
    htc_credit_report_send_held(ctx, e);
    return;
  }
  cmnos_rmutex_unlock(&ctx->lock);
}

// The credit-report check, deciding under the mutex.
void htc_check_credit_report(htc_ctxt* ctx, htc_endpoint* e, uint32_t mask) {
  cmnos_rmutex_lock(&ctx->lock);
  htc_check_credit_report_held(ctx, e, mask);
}

// Retries a report marked pending (no control buffer, or the reports in
// flight at their limit) for all endpoints.
void htc_retry_pending_report(htc_ctxt* ctx) {
  cmnos_rmutex_lock(&ctx->lock);
  ctx->state &= ~HTC_STATE_CREDIT_REPORT_PENDING;
  cmnos_rmutex_unlock(&ctx->lock);
  htc_check_credit_report(ctx, nullptr, HTC_ALL_ENDPOINTS_MASK);
}

// The checks handed over by other threads, run on the control endpoint's.
void htc_run_handed_reports(htc_ctxt* ctx) {
  cmnos_rmutex_lock(&ctx->lock);
  const uint32_t mask = ctx->report_handoff_mask;
  ctx->report_handoff_mask = 0;
  cmnos_rmutex_unlock(&ctx->lock);
  for (uint32_t ep = 0; ep < HTC_MAX_ENDPOINTS; ep++)
    if (mask & (1u << ep)) htc_check_credit_report(ctx, &ctx->ep[ep], 1u << ep);
  if (mask & HTC_REPORT_HANDOFF_ALL) htc_check_credit_report(ctx, nullptr, HTC_ALL_ENDPOINTS_MASK);
}

// Writes the credit trailer into the room after `last`; returns its length.
// Called under the mutex (the credits and masks are shared by the threads).
uint32_t htc_write_trailer(htc_ctxt* ctx, wlan_buf_desc* last) {
  A_ASSERT(cmnos_rmutex_held_by_me(&ctx->lock));
  uint32_t room = htc_buf_room(last);
  if (room > HTC_TRAILER_MAX) room = HTC_TRAILER_MAX;
  uint8_t* rec = last->data + last->length;
  uint32_t len = HTC_RECORD_HDR_LEN;
  // Endpoints in ascending order, only those with credits to report: the
  // walk visits the set bits of the eligible mask and stops when the next
  // entry would not fit.
  uint32_t todo = ctx->report_eligible_mask & ((1u << HTC_MAX_ENDPOINTS) - 1);
  while (todo && len + HTC_CREDIT_ENTRY_LEN <= room) {
    const uint32_t ep = (uint32_t)__builtin_ctz(todo);
    const uint32_t bit = 1u << ep;
    todo &= todo - 1;
    htc_endpoint* e = &ctx->ep[ep];
    int32_t credits = e->credits_to_report > 0 ? e->credits_to_report : 0;
    // One entry carries at most 255 credits; the rest waits for the next report.
    int32_t now = credits > (int32_t)HTC_CREDITS_PER_ENTRY_MAX ? (int32_t)HTC_CREDITS_PER_ENTRY_MAX : credits;
    rec[len] = (uint8_t)ep;
    rec[len + 1] = (uint8_t)now;
    len += HTC_CREDIT_ENTRY_LEN;
    e->credits_to_report = (int16_t)(credits - now);
    if (e->conn_flags & HTC_CONNECT_FLAGS_REDUCE_CREDIT_DRIBBLE) e->dribble_mark = e->held;
    ctx->report_requested_mask &= ~bit;
    htc_hist_add(HTC_HIST_CREDIT_TRAILER, ep, e->held, now);
    if (e->credits_to_report == 0) ctx->report_eligible_mask &= ~bit;
  }
  A_ASSERT(len <= HTC_TRAILER_MAX);
  rec[0] = HTC_RECORD_CREDITS;
  rec[1] = (uint8_t)(len - HTC_RECORD_HDR_LEN);
  return len;
}

// ---- delivery ----------------------------------------------------------------------------
// Whether a service has a receive callback of the style it uses.
inline bool htc_service_receives(const htc_service* s) {
  return s->ctx ? (s->recv_ctx || s->batch_recv_ctx) : (s->recv || s->batch_recv);
}

[[gnu::always_inline]] inline void htc_deliver(htc_ctxt* ctx, uint32_t ep, wlan_buf_desc** bufs, uint32_t count) {
  if (!count) return;
  htc_service* s = ctx->ep[ep].service;
  A_ASSERT(s);   // receive checks deliver only to bound endpoints
  if (s->ctx) {
    if (s->recv_ctx) {
      for (uint32_t i = 0; i < count; i++) s->recv_ctx(s, ep, bufs[i]);
      return;
    }
    if (s->batch_recv_ctx) {
      s->batch_recv_ctx(s, ep, bufs, count);
      return;
    }
  } else {
    if (s->recv) {
      for (uint32_t i = 0; i < count; i++) s->recv(ep, bufs[i]);
      return;
    }
    if (s->batch_recv) {
      s->batch_recv(ep, bufs, count);
      return;
    }
  }
  A_ASSERT_FAIL();   // the receive checks deliver only to services that receive
}

// Gives a host message that is not delivered back: through the credit path
// when its endpoint is bound to the arriving pipe after setup, else straight
// back onto the pipe it came from.
void htc_drop_rx(htc_ctxt* ctx, uint32_t pipe, int32_t ep, wlan_buf_desc* d) {
  if (ep >= 0 && (ctx->state & HTC_STATE_SETUP_COMPLETE) && ctx->ep[ep].recv_pipe == pipe) {
    d->next = nullptr;
    _HTC_PipeReturnBuffers(ctx, (uint32_t)ep, d);
    return;
  }
  htc_post_rx(ctx, pipe, d);
}

void htc_setup_complete(htc_ctxt* ctx, bool credit_flow);
}  // namespace

// ---- creation ---------------------------------------------------------------------------------
static htc_ctxt* htc_init(uint32_t instance, htc_setup_complete_cb cb, uint32_t rx_buf_size,
                          htc_setup_complete_ex_cb cb_ex, void* arg) {
  A_ASSERT(instance < HTC_INSTANCES);
  if (!htc_hif) htc_hif_attach_default();
  htc_ctxt* ctx = (htc_ctxt*)cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(htc_ctxt));
  cmnos_rmutex_init(&ctx->lock);
  ctx->instance = instance;
  ctx->rx_buf_size = (uint16_t)rx_buf_size;
  ctx->setup_complete = cb;
  ctx->setup_complete_ex = cb_ex;
  ctx->setup_complete_arg = arg;
  for (uint32_t i = 0; i < HTC_MAX_ENDPOINTS; i++) {
    ctx->ep[i].id = i;
    ctx->ep[i].send_pipe = HTC_PIPE_NONE;
    ctx->ep[i].recv_pipe = HTC_PIPE_NONE;
    ctx->ep[i].send_class = HTC_SEND_CLASS_LOCKED;
  }
  // Endpoint 0: the built-in control service.
  htc_service* cs = &ctx->ctrl_service;
  cs->service_id = HTC_CTRL_RSVD_SVC;
  cs->max_msg_len = HTC_CTRL_MAX_MSG;
  cs->ctx = ctx;
  cs->recv_ctx = _HTCPipeProcessControlMsg;
  cs->send_done_ctx = _HTCPipeProcessCtrlSendComplete;
  cs->flags = HTC_SERVICE_CONNECTED;
  ctx->ep[HTC_CTRL_EP].service = cs;
  ctx->next_ep = 1;
  ctx->reports_in_flight_limit = HTC_REPORTS_IN_FLIGHT_MAX;
  ctx->extra_buf_limit = HTC_EXTRA_BUFS_MAX;
  // Control buffers: header room + 128 data bytes each. The copy engines
  // read them: from arena 1 (the memory the engines reach, as the network
  // buffers), the general arena where there is no arena 1.
  auto* descs = (wlan_buf_desc*)cmnos_allocram_base(CMNOS_ARENA_GENERAL, HTC_CTRL_BUFS * sizeof(wlan_buf_desc));
  auto* mem = (uint8_t*)cmnos_allocram_base(CMNOS_ARENA_LARGE | CMNOS_ALLOCRAM_NO_ASSERT, HTC_CTRL_BUFS * HTC_CTRL_BLOCK_BYTES);
  if (!mem) mem = (uint8_t*)cmnos_allocram_base(CMNOS_ARENA_GENERAL, HTC_CTRL_BUFS * HTC_CTRL_BLOCK_BYTES);
  for (uint32_t i = 0; i < HTC_CTRL_BUFS; i++) {
    wlan_buf_desc* d = &descs[i];
    d->block = mem + i * HTC_CTRL_BLOCK_BYTES;
    d->capacity = HTC_CTRL_BLOCK_BYTES;
    d->data = d->block + HTC_HDR_LEN;
    d->owner_thread = 0xff;
    ctx->ctrl_slots[i] = d;
    d->link = ctx->ctrl_free;
    ctx->ctrl_free = d;
  }
  ctx->hif = htc_hif->get_context();
  htc_hif->register_callbacks(ctx->hif, HifLayerSendDoneCallback, HifLayerRecvCallback, ctx);
  htc_susp_opts_clear(ctx, HTC_SUSPEND_OPT_NO_HIF_NOTIFY | HTC_SUSPEND_OPT_HIF_WAKE);
  htc_handles[instance] = ctx;
  static const wlan_buf_htc_ops buf_ops = {_HTC_PipeReturnBuffers, _HTC_RecvBufReserve};
  wlan_buf_htc_register(ctx, &buf_ops);
  return ctx;
}

htc_handle_t _HTC_Init(uint32_t instance, htc_setup_complete_cb setup_complete, uint32_t rx_buf_size) {
  return htc_init(instance, setup_complete, rx_buf_size, nullptr, nullptr);
}

htc_handle_t _HTC_InitEx(uint32_t instance, htc_setup_complete_ex_cb cb, uint32_t rx_buf_size, void* arg) {
  return htc_init(instance, nullptr, rx_buf_size, cb, arg);
}

void _HTC_RegisterService(htc_handle_t h, htc_service* svc) {
  A_ASSERT(h && svc);
  svc->next = h->services;
  h->services = svc;
}

void _HTC_RecvBufReserve(htc_handle_t h, uint32_t count) {
  if (h) h->recv_buf_reserve = count;
}

void _HTC_PipeReady(htc_handle_t h) {
  htc_endpoint* e0 = &h->ep[HTC_CTRL_EP];
  e0->recv_pipe = htc_pipe_of(HTC_CTRL_RSVD_SVC, HTC_DIR_H2T);
  e0->send_pipe = htc_pipe_of(HTC_CTRL_RSVD_SVC, HTC_DIR_T2H);
  if (e0->recv_pipe == HTC_PIPE_NONE || e0->send_pipe == HTC_PIPE_NONE) {
    WLAN_MSG(MSG_LEGACY_ERROR, "HTC: control service has pipes %u/%u (receive/send), HTC not started",
             e0->recv_pipe, e0->send_pipe);
    return;
  }
  e0->send_class = htc_send_class_of(htc_hif->pipe_flags(e0->send_pipe, HTC_DIR_T2H));
  for (uint16_t svc : htc_start_services) {
    const uint8_t pipes[2] = {htc_pipe_of(svc, HTC_DIR_T2H), htc_pipe_of(svc, HTC_DIR_H2T)};
    for (uint32_t i = 0; i < 2; i++) {
      const uint32_t dir = i == 0 ? HTC_DIR_T2H : HTC_DIR_H2T;
      if (pipes[i] == HTC_PIPE_NONE || htc_hif->pipe_setup(h->hif, pipes[i], dir) == 0) continue;
      WLAN_MSG(MSG_LEGACY_ERROR, "HTC: pipe %u (direction %u) of service 0x%x not set up", pipes[i], dir, svc);
      h->pipe_setup_failed[pipes[i]] = (uint8_t)(h->pipe_setup_failed[pipes[i]] | dir);
    }
  }
  if ((h->pipe_setup_failed[e0->recv_pipe] & HTC_DIR_H2T) || (h->pipe_setup_failed[e0->send_pipe] & HTC_DIR_T2H)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "HTC: control pipes %u/%u not set up, HTC not started", e0->recv_pipe, e0->send_pipe);
    return;
  }
  htc_hif_start(h->hif);

  wlan_buf_desc* ready = htc_ctrl_buf_get(h);
  A_ASSERT(ready);
  uint8_t* p = ready->data;
  memset(p, 0, HTC_READY_LEN);
  wlan_put_le16(p, HTC_MSG_READY_ID);
  wlan_put_le16(p + HTC_READY_OFF_CREDIT_COUNT, (uint16_t)h->free_rx_count);
  wlan_put_le16(p + HTC_READY_OFF_CREDIT_SIZE, (uint16_t)(h->rx_buf_size + HTC_HDR_LEN));
  p[HTC_READY_OFF_MAX_EP] = HTC_MAX_ENDPOINTS;
  p[HTC_READY_OFF_VERSION] = HTC_VERSION;
  ready->length = HTC_READY_LEN;

  wlan_buf_desc* rx = htc_free_rx_take(h);
  A_ASSERT(rx);   // the receive pool must hold a buffer for the control endpoint
  h->pipe_promised[e0->recv_pipe]++;
  htc_post_rx(h, e0->recv_pipe, rx);
  htc_send_ctrl(h, ready);
}

// ---- receive -----------------------------------------------------------------------------------
void HifLayerRecvCallback(uint32_t pipe, uint32_t, wlan_buf_desc* chain, void* handle, uint32_t) {
  htc_ctxt* ctx = (htc_ctxt*)handle;
  if (!chain) return;
  if (chain->length == 0) {
    // A returned empty buffer: post it again.
    A_ASSERT(!chain->next);
    htc_post_rx(ctx, pipe, chain);
    return;
  }
  wlan_buf_desc* batch[HTC_RECV_BATCH];
  uint32_t n = 0;
  int32_t batch_ep = -1;
  int32_t last_ep = -1;
  wlan_buf_desc* next;
  for (wlan_buf_desc* d = chain; d; d = next) {
    next = d->next;
    d->next = nullptr;
    if (d->length < HTC_HDR_LEN) {
      WLAN_MSG(MSG_LEGACY_ERROR, "HTC rx: %u bytes on pipe %u, shorter than the header", d->length, pipe);
      htc_drop_rx(ctx, pipe, -1, d);
      continue;
    }
    htc_frame_hdr hdr = htc_hdr_read(d->data);
    const uint32_t ep = hdr.endpoint;
    if (ep >= HTC_MAX_ENDPOINTS) {
      WLAN_MSG(MSG_LEGACY_ERROR, "HTC rx: endpoint %u above 21 on pipe %u", ep, pipe);
      htc_drop_rx(ctx, pipe, -1, d);
      continue;
    }
    htc_endpoint* e = &ctx->ep[ep];
    if (!e->service) {
      WLAN_MSG(MSG_LEGACY_ERROR, "HTC rx: endpoint %u has no service (pipe %u)", ep, pipe);
      htc_drop_rx(ctx, pipe, -1, d);
      continue;
    }
    if (e->recv_pipe != pipe || !htc_service_receives(e->service)) {
      // A send-only service (no receive pipe) or another service's pipe.
      WLAN_MSG(MSG_LEGACY_ERROR, "HTC rx: endpoint %u does not receive on pipe %u (its pipe %u)", ep, pipe,
               e->recv_pipe);
      htc_drop_rx(ctx, pipe, -1, d);
      continue;
    }
    const bool flow = (ctx->state & HTC_STATE_CREDIT_FLOW) && !(e->conn_flags & HTC_CONNECT_FLAGS_DISABLE_CREDIT_FLOW);
    if (flow || (hdr.flags & HTC_FLAG_NEED_CREDIT_UPDATE)) {
      cmnos_rmutex_lock(&ctx->lock);
      if (flow) e->held++;
      if (hdr.flags & HTC_FLAG_NEED_CREDIT_UPDATE) {
        ctx->report_requested_mask |= 1u << ep;
        if ((e->conn_flags & HTC_CONNECT_FLAGS_DRIBBLE_MASK) == HTC_CONNECT_FLAGS_REDUCE_CREDIT_DRIBBLE)
          e->dribble_mark = 0;
        htc_hist_add(HTC_HIST_CREDIT_ASKED, ep, e->held, e->credits_to_report);
      }
      cmnos_rmutex_unlock(&ctx->lock);
    }
    last_ep = (int32_t)ep;
    if (hdr.payload_len > d->length - HTC_HDR_LEN || hdr.payload_len > e->service->max_msg_len) {
      WLAN_MSG(MSG_LEGACY_ERROR, "HTC rx: endpoint %u length %u refused (%u bytes received)", ep,
               hdr.payload_len, d->length);
      htc_drop_rx(ctx, pipe, (int32_t)ep, d);
      continue;
    }
    d->length = hdr.payload_len;
    d->data += HTC_HDR_LEN;
    htc_buf_tag(d, ep, 0);
    if (ctx->paused_mask & (1u << ep)) {
      d->flags |= HTC_BUF_PAUSED;
      d->link = nullptr;
      if (e->paused_tail)
        e->paused_tail->link = d;
      else
        e->paused_head = d;
      e->paused_tail = d;
      continue;
    }
    if (n && (batch_ep != (int32_t)ep || n == HTC_RECV_BATCH)) {
      htc_deliver(ctx, (uint32_t)batch_ep, batch, n);
      n = 0;
    }
    batch_ep = (int32_t)ep;
    batch[n++] = d;
  }
  if (n) htc_deliver(ctx, (uint32_t)batch_ep, batch, n);
  if (last_ep >= 0) htc_check_credit_report(ctx, &ctx->ep[last_ep], 1u << last_ep);
}

void _HTC_PauseRecv(htc_handle_t h, uint32_t ep) {
  A_ASSERT(h && ep < HTC_MAX_ENDPOINTS);
  h->paused_mask |= 1u << ep;
}

void _HTCPipeDequeuePausedRecv(htc_handle_t h, uint32_t ep) {
  A_ASSERT(h && ep < HTC_MAX_ENDPOINTS);
  htc_endpoint* e = &h->ep[ep];
  h->paused_mask &= ~(1u << ep);
  while (e->paused_head && !(h->paused_mask & (1u << ep))) {
    wlan_buf_desc* d = e->paused_head;
    e->paused_head = d->link;
    if (!e->paused_head) e->paused_tail = nullptr;
    d->link = nullptr;
    d->flags = (uint16_t)(d->flags & ~HTC_BUF_PAUSED);
    htc_deliver(h, ep, &d, 1);
  }
}

void _HTC_PipeReturnBuffers(htc_handle_t h, uint32_t ep, wlan_buf_desc* chain) {
  A_ASSERT(h && ep < HTC_MAX_ENDPOINTS);
  htc_endpoint* e = &h->ep[ep];
  int16_t count = 0;
  wlan_buf_desc* next;
  if (!(h->state & HTC_STATE_SETUP_COMPLETE) || e->recv_pipe == HTC_PIPE_NONE) {
    for (wlan_buf_desc* d = chain; d; d = next) {
      next = d->next;
      d->length = h->rx_buf_size;
      htc_buf_untag(d);
      htc_free_rx_put(h, d);
    }
    return;
  }
  for (wlan_buf_desc* d = chain; d; d = next) {
    next = d->next;
    htc_post_rx(h, e->recv_pipe, d);
    count++;
  }
  if ((h->state & HTC_STATE_CREDIT_FLOW) && !(e->conn_flags & HTC_CONNECT_FLAGS_DISABLE_CREDIT_FLOW)) {
    cmnos_rmutex_lock(&h->lock);
    e->credits_to_report = (int16_t)(e->credits_to_report + count);
    e->held = (int16_t)(e->held > count ? e->held - count : 0);
    h->report_eligible_mask |= 1u << ep;
    htc_check_credit_report_held(h, e, 1u << ep);
  }
}

// ---- send -------------------------------------------------------------------------------------
int _CompleteHTCMsg(htc_handle_t h, uint32_t ep, wlan_buf_desc* chain) {
  A_ASSERT(h && chain && ep < HTC_MAX_ENDPOINTS);
  htc_endpoint* e = &h->ep[ep];
  A_ASSERT(e->service);
  uint32_t total = 0;
  wlan_buf_desc* last = chain;
  for (wlan_buf_desc* d = chain; d; d = d->next) {
    total += d->length;
    htc_buf_tag(d, ep, d->flags & HTC_BUF_CREDIT_REPORT);
    last = d;
  }
  A_ASSERT(total <= e->service->max_msg_len);
  // Where the message goes is decided first: one completed here takes no
  // credits, trailer or sequence number, which only a message that reaches
  // the host may carry.
  if (e->send_pipe == HTC_PIPE_NONE) {
    // The host's map gave the service no target-to-host pipe.
    WLAN_MSG(MSG_LEGACY_ERROR, "HTC: endpoint %u (service 0x%x) has no send pipe, message completed unsent", ep,
             e->service->service_id);
    HifLayerSendDoneCallback(chain, h, 0);
    return 0;
  }
  if (htc_susp_state(h) != HTC_SUSPEND_ACTIVE && ep != HTC_CTRL_EP && !htc_suspended_send_goes(h, ep)) {
    // Suspending or suspended with the host asleep: complete at once
    // instead of sending.
    HifLayerSendDoneCallback(chain, h, 0);
    return 0;
  }
  htc_frame_hdr hdr = {(uint8_t)ep, 0, 0, 0, 0};
  const bool flow = (h->state & HTC_STATE_CREDIT_FLOW) && !(e->conn_flags & HTC_CONNECT_FLAGS_DISABLE_CREDIT_FLOW);
  const bool trailer =
      flow && h->report_eligible_mask && htc_buf_room(last) > HTC_RECORD_HDR_LEN + HTC_CREDIT_ENTRY_LEN - 1;
  const bool class9 = e->send_class >= HTC_SEND_CLASSES;
  // The trailer's credits and the class-9 counters: one hold of the mutex.
  if (trailer || class9) cmnos_rmutex_lock(&h->lock);
  if (trailer && h->report_eligible_mask) {
    uint32_t tl = htc_write_trailer(h, last);
    last->length = (uint16_t)(last->length + tl);
    total += tl;
    hdr.flags |= HTC_FLAG_RECV_TRAILER;
    hdr.trailer_len = (uint8_t)tl;
  }
  A_ASSERT(total <= 0xffff);
  hdr.payload_len = (uint16_t)total;
  // Sequence number of the send class.
  if (class9) {
    hdr.seq = (uint8_t)(h->class9_seq % HTC_SEQ_MODULO);
    h->class9_seq++;
    h->class9_outstanding++;
  }
  if (trailer || class9) cmnos_rmutex_unlock(&h->lock);
  if (!class9) {
    htc_class_counters& c = h->cls[e->send_class];
    hdr.seq = (uint8_t)(c.seq % HTC_SEQ_MODULO);
    c.seq++;
    // The send completion may run on another thread (the engine's): the
    // count is shared with it.
    __atomic_fetch_add(&c.outstanding, 1, __ATOMIC_RELAXED);
  }
  chain->data -= HTC_HDR_LEN;
  chain->length = (uint16_t)(chain->length + HTC_HDR_LEN);
  chain->flags |= HTC_BUF_HDR_ADDED;
  htc_hdr_write(chain->data, hdr);
  if (chain->next)
    htc_hif->send_bufferlist(h->hif, e->send_pipe, chain);
  else
    htc_hif->send(h->hif, e->send_pipe, chain);
  return 0;
}

int _HTC_SendArray(htc_handle_t h, uint32_t ep, wlan_buf_desc** bufs, uint32_t count) {
  for (uint32_t i = 0; i < count; i++) _CompleteHTCMsg(h, ep, bufs[i]);
  return 0;
}

void _HTC_ServicePipe(htc_handle_t h, uint32_t ep) {
  A_ASSERT(h && ep < HTC_MAX_ENDPOINTS);
  if (h->ep[ep].send_pipe != HTC_PIPE_NONE) htc_hif->service_pipe(h->hif, h->ep[ep].send_pipe);
}

void htc_service_pipe_all(htc_handle_t h, uint32_t ep) {
  A_ASSERT(h && ep < HTC_MAX_ENDPOINTS);
  const uint8_t pipe = h->ep[ep].send_pipe;
  if (pipe == HTC_PIPE_NONE) return;
  if (htc_hif->service_pipe_all)
    htc_hif->service_pipe_all(h->hif, pipe);
  else
    htc_hif->service_pipe(h->hif, pipe);
}

namespace {
void htc_send_suspend_complete(htc_ctxt* ctx) {
  htc_susp_state_set(ctx, HTC_SUSPEND_COMPLETE_SENT);
  htc_send_simple_ctrl(ctx, HTC_MSG_SEND_SUSPEND_COMPLETE);
}

void htc_enter_suspended(htc_ctxt* ctx) {
  htc_susp_state_set(ctx, HTC_SUSPENDED);
  if (!(htc_susp_opts(ctx) & HTC_SUSPEND_OPT_NO_HIF_NOTIFY)) htc_hif_suspend_notify(ctx->hif);
}

void htc_post_suspend_continue(htc_ctxt* ctx) {
  cmnos_thread_ctxt* rt = cmnos_thread_count() ? wlan_thread_get(WLAN_THREAD_RT) : nullptr;
  if (!rt) {
    // No WLAN threads (HTC driven directly): continue here.
    _HTC_SuspendMsgHandler(nullptr, HTC_MSG_SUSPEND_CONTINUE, HTC_MSG_VAL_SUSPEND_CONTINUE, ctx, nullptr);
    return;
  }
  int32_t self = cmnos_thread_self_id();
  cmnos_thread_msg_send_by_any(rt, HTC_MSG_SUSPEND_CONTINUE, self < 0 ? 0 : (uint32_t)self,
                               HTC_MSG_VAL_SUSPEND_CONTINUE, ctx, nullptr);
}
}  // namespace

void HifLayerSendDoneCallback(wlan_buf_desc* chain, void* handle, uint32_t) {
  htc_ctxt* ctx = (htc_ctxt*)handle;
  bool suspend_complete_done = false;
  wlan_buf_desc* d = chain;
  while (d) {
    // One group: consecutive buffers of one endpoint.
    const uint32_t ep = htc_buf_ep(d);
    wlan_buf_desc* head = d;
    wlan_buf_desc* tail = nullptr;
    while (d && htc_buf_ep(d) == ep) {
      if (d->flags & HTC_BUF_HDR_ADDED) {
        htc_endpoint* e = &ctx->ep[ep];
        if (e->send_class >= HTC_SEND_CLASSES) {
          cmnos_rmutex_lock(&ctx->lock);
          A_ASSERT(ctx->class9_outstanding > 0);
          ctx->class9_outstanding--;
          cmnos_rmutex_unlock(&ctx->lock);
        } else {
          const uint32_t before = __atomic_fetch_sub(&ctx->cls[e->send_class].outstanding, 1, __ATOMIC_RELAXED);
          A_ASSERT(before > 0);
        }
        if (ep == HTC_CTRL_EP && d->length >= HTC_HDR_LEN + 2 &&
            wlan_get_le16(d->data + HTC_HDR_LEN) == HTC_MSG_SEND_SUSPEND_COMPLETE && !(d->flags & HTC_BUF_CREDIT_REPORT))
          suspend_complete_done = true;
        d->data += HTC_HDR_LEN;
        d->length = (uint16_t)(d->length - HTC_HDR_LEN);
        d->flags = (uint16_t)(d->flags & ~HTC_BUF_HDR_ADDED);
      }
      tail = d;
      d = d->next;
    }
    tail->next = nullptr;
    htc_service* s = ctx->ep[ep].service;
    if (s) {
      if (s->ctx && s->send_done_ctx)
        s->send_done_ctx(s, ep, head);
      else if (s->send_done)
        s->send_done(ep, head);
    }
  }
  if ((ctx->state & HTC_STATE_CREDIT_REPORT_PENDING) && cmnos_thread_self_id() == (int32_t)WLAN_THREAD_RT)
    htc_retry_pending_report(ctx);
  // The sends still outstanding matter only while a suspend is under way.
  const uint32_t susp = htc_susp_state(ctx);
  if (susp == HTC_SUSPEND_COMPLETE_SENT) {
    if (suspend_complete_done) htc_susp_opts_set(ctx, HTC_SUSPEND_OPT_COMPLETE_DONE);  // SUSPEND COMPLETE has gone out
    if (htc_susp_opts(ctx) & HTC_SUSPEND_OPT_COMPLETE_DONE) {
      const uint32_t outstanding = htc_outstanding_total(ctx);
      const uint32_t allowed = (htc_susp_opts(ctx) & HTC_SUSPEND_OPT_WAKEUP_SENT) ? 1 : 0;
      if (outstanding <= allowed) {
        htc_susp_opts_clear(ctx, HTC_SUSPEND_OPT_COMPLETE_DONE);
        htc_enter_suspended(ctx);
      } else {
        // Another message (a credit report) is still on its way: enter the
        // suspended state when it completes.
        WLAN_MSG(MSG_LEGACY_HIGH, "HTC suspend: %u sends outstanding after SUSPEND COMPLETE", outstanding);
      }
    }
  } else if (susp == HTC_SUSPEND_DRAINING && htc_outstanding_total(ctx) == 0) {
    htc_post_suspend_continue(ctx);
  }
}

void _HTC_SuspendMsgHandler(void*, uint32_t, uint64_t val, void* ptr1, void*) {
  htc_ctxt* ctx = (htc_ctxt*)ptr1;
  if (!ctx) return;
  if (val == HTC_MSG_VAL_CREDIT_REPORT) {
    htc_run_handed_reports(ctx);
    return;
  }
  if (htc_susp_state(ctx) != HTC_SUSPEND_DRAINING) return;
  if (ctx->state & HTC_STATE_CREDIT_REPORT_PENDING) htc_retry_pending_report(ctx);
  if (val == HTC_MSG_VAL_SUSPEND_CONTINUE && htc_outstanding_total(ctx) == 0) htc_send_suspend_complete(ctx);
}

void _HTC_SuspendSend(htc_handle_t h, uint32_t suspend, uint32_t a, uint32_t b) {
  A_ASSERT(h);
  if (!suspend) {
    const uint32_t state = htc_susp_state(h);
    if (state == HTC_SUSPEND_DRAINING || state == HTC_SUSPEND_COMPLETE_SENT) {
      // A suspend still under way is not undone. A host-awake one keeps its
      // mark, so that the first message after it brings the link back.
      WLAN_MSG(MSG_LEGACY_ERROR, "HTC resume refused: suspend state %u", state);
      return;
    }
    const uint8_t host_awake = __atomic_exchange_n(&h->host_awake, (uint8_t)0, __ATOMIC_ACQ_REL);
    if (state == HTC_SUSPEND_ACTIVE) {
      if (host_awake) {
        // A message already brought the link of a host-awake suspend back.
        WLAN_MSG(MSG_LEGACY_HIGH, "HTC resume: link already back");
      } else {
        // The host asked to resume what is not suspended.
        WLAN_MSG(MSG_LEGACY_ERROR, "HTC resume refused: suspend state %u", state);
      }
      return;
    }
    htc_link_resume(h);
    return;
  }
  // Only the suspend marked for it leaves the host awake.
  __atomic_store_n(&h->host_awake, __atomic_exchange_n(&h->host_awake_next, (uint8_t)0, __ATOMIC_ACQ_REL),
                   __ATOMIC_RELEASE);
  if (a) htc_susp_opts_set(h, HTC_SUSPEND_OPT_NO_HIF_NOTIFY);
  if (b & 1)
    htc_susp_opts_set(h, HTC_SUSPEND_OPT_HIF_WAKE);
  else
    htc_susp_opts_clear(h, HTC_SUSPEND_OPT_HIF_WAKE);
  htc_susp_opts_clear(h, HTC_SUSPEND_OPT_WAKEUP_SENT | HTC_SUSPEND_OPT_COMPLETE_DONE);
  const uint32_t outstanding = htc_outstanding_total(h);
  if (h->report_requested_mask || outstanding) {
    htc_susp_state_set(h, HTC_SUSPEND_DRAINING);
    // Draining for a credit report with nothing in flight: no send
    // completion will come to continue, so continue now (the handler sends
    // the pending report, or SUSPEND COMPLETE when there is none).
    if (!outstanding) htc_post_suspend_continue(h);
    return;
  }
  htc_send_suspend_complete(h);
}

void _HTC_NACKSuspend(htc_handle_t h) {
  A_ASSERT(h);
  htc_send_simple_ctrl(h, HTC_MSG_NACK_SUSPEND);
}

void _HTC_WakeUp(htc_handle_t h) {
  A_ASSERT(h);
  if (htc_susp_opts(h) & HTC_SUSPEND_OPT_HIF_WAKE) {
    htc_hif_wake(h->hif);
    return;
  }
  htc_susp_opts_set(h, HTC_SUSPEND_OPT_WAKEUP_SENT);
  htc_send_simple_ctrl(h, HTC_MSG_WAKEUP);
}

void hif_suspend_op(uint32_t suspend, uint32_t a, uint32_t flag) {
  htc_handle_t h = htc_get_handle(0);
  if (!h) {
    WLAN_MSG(MSG_LEGACY_ERROR, "HTC: link suspend %u without an HTC instance ignored", suspend);
    return;
  }
  if (g_htc_ops.suspend_send)
    g_htc_ops.suspend_send(h, suspend, a, flag);
  else
    _HTC_SuspendSend(h, suspend, a, flag);
}

void htc_suspend_host_awake_next(void) {
  htc_handle_t h = htc_get_handle(0);
  if (!h) {
    WLAN_MSG(MSG_LEGACY_ERROR, "HTC: host-awake suspend without an HTC instance ignored");
    return;
  }
  __atomic_store_n(&h->host_awake_next, (uint8_t)1, __ATOMIC_RELEASE);
}

void htc_host_wake_request(void) {
  htc_handle_t h = htc_get_handle(0);
  if (!h) {
    WLAN_MSG(MSG_LEGACY_ERROR, "HTC: host wake request without an HTC instance ignored");
    return;
  }
  _HTC_WakeUp(h);
}

// ---- control endpoint -----------------------------------------------------------------------------
namespace {
void htc_process_connect(htc_ctxt* ctx, const uint8_t* msg, uint32_t len) {
  if (len < HTC_CONNECT_MIN_LEN) {
    WLAN_MSG(MSG_LEGACY_ERROR, "HTC: CONNECT SERVICE of %u bytes, shorter than 8", len);
    return;
  }
  const uint16_t svc_id = wlan_get_le16(msg + HTC_CONNECT_OFF_SERVICE);
  const uint16_t flags = wlan_get_le16(msg + HTC_CONNECT_OFF_FLAGS);
  const uint32_t meta_len = msg[HTC_CONNECT_OFF_META_LEN];
  if (meta_len > HTC_CONNECT_META_MAX || HTC_CONNECT_OFF_META + meta_len > len) {
    WLAN_MSG(MSG_LEGACY_ERROR, "HTC: CONNECT SERVICE 0x%x: metadata length %u in a %u-byte message",
             svc_id, meta_len, len);
    return;
  }
  wlan_buf_desc* rsp = htc_ctrl_buf_get(ctx);
  if (!rsp) {
    // Every control buffer holds a message the host has not taken yet (its
    // earlier responses): no room for this one.
    WLAN_MSG(MSG_LEGACY_ERROR, "HTC: CONNECT SERVICE 0x%x dropped, no control buffer for the response", svc_id);
    return;
  }
  uint8_t* r = rsp->data;
  memset(r, 0, HTC_CONNECT_RSP_LEN);
  wlan_put_le16(r, HTC_MSG_CONNECT_SERVICE_RESPONSE_ID);
  wlan_put_le16(r + HTC_CONNECT_RSP_OFF_SERVICE, svc_id);
  uint32_t status = HTC_SERVICE_SUCCESS;
  uint32_t rsp_meta_len = 0;
  htc_service* s = ctx->services;
  while (s && s->service_id != svc_id) s = s->next;
  const uint32_t want = HTC_CONNECT_FLAGS_RECV_BUFS.get(flags);
  uint8_t rp = HTC_PIPE_NONE, sp = HTC_PIPE_NONE;
  if (!s) {
    status = HTC_SERVICE_NOT_FOUND;
  } else if (ctx->next_ep >= HTC_MAX_ENDPOINTS) {
    status = HTC_SERVICE_NO_RESOURCES;
  } else {
    rp = htc_pipe_of(svc_id, HTC_DIR_H2T);
    sp = htc_pipe_of(svc_id, HTC_DIR_T2H);
    if ((rp != HTC_PIPE_NONE && (ctx->pipe_setup_failed[rp] & HTC_DIR_H2T)) ||
        (sp != HTC_PIPE_NONE && (ctx->pipe_setup_failed[sp] & HTC_DIR_T2H))) {
      WLAN_MSG(MSG_LEGACY_ERROR, "HTC: CONNECT 0x%x refused, its pipes %u/%u were not set up", svc_id, rp, sp);
      status = HTC_SERVICE_NO_PIPE;
    } else if (want) {
      const uint32_t ring = rp == HTC_PIPE_NONE ? 0 : htc_hif->pipe_entries(rp, HTC_DIR_H2T);
      const uint32_t ring_free = ring > 0 ? ring - 1 - (ring - 1 < ctx->pipe_promised[rp] ? ring - 1 : ctx->pipe_promised[rp]) : 0;
      if (ctx->rx_promised + want > ctx->free_rx_count || want > ring_free) {
        WLAN_MSG(MSG_LEGACY_ERROR, "HTC: CONNECT 0x%x asks %u receive buffers, %u free", svc_id, want,
                 ctx->free_rx_count - ctx->rx_promised);
        status = HTC_SERVICE_NO_RECV_BUFFERS;
      }
    }
    if (status == HTC_SERVICE_SUCCESS && s->connect) {
      status = s->connect(s, ctx->next_ep, msg + HTC_CONNECT_OFF_META, meta_len, r + HTC_CONNECT_RSP_OFF_META,
                          &rsp_meta_len);
      if (rsp_meta_len > HTC_CONNECT_RSP_META_MAX) rsp_meta_len = HTC_CONNECT_RSP_META_MAX;
    }
  }
  if (status == HTC_SERVICE_SUCCESS) {
    const uint32_t id = ctx->next_ep++;
    htc_endpoint* e = &ctx->ep[id];
    e->service = s;
    e->conn_flags = flags;
    e->report_threshold = HTC_CREDIT_REPORT_THRESHOLD;
    e->id = id;
    e->recv_pipe = rp;
    e->send_pipe = sp;
    e->send_class =
        e->send_pipe == HTC_PIPE_NONE ? HTC_SEND_CLASS_LOCKED : htc_send_class_of(htc_hif->pipe_flags(e->send_pipe, HTC_DIR_T2H));
    s->flags |= HTC_SERVICE_CONNECTED;
    ctx->rx_promised += want;
    if (rp != HTC_PIPE_NONE) ctx->pipe_promised[rp] = (uint16_t)(ctx->pipe_promised[rp] + want);
    r[HTC_CONNECT_RSP_OFF_EP] = (uint8_t)id;
    wlan_put_le16(r + HTC_CONNECT_RSP_OFF_MAX_MSG, s->max_msg_len);
    r[HTC_CONNECT_RSP_OFF_META_LEN] = (uint8_t)rsp_meta_len;
  } else {
    rsp_meta_len = 0;
    WLAN_MSG(MSG_LEGACY_HIGH, "HTC: CONNECT SERVICE 0x%x refused, status %u", svc_id, status);
  }
  r[HTC_CONNECT_RSP_OFF_STATUS] = (uint8_t)status;
  rsp->length = (uint16_t)(HTC_CONNECT_RSP_LEN + rsp_meta_len);
  htc_send_ctrl(ctx, rsp);
}

void htc_setup_complete(htc_ctxt* ctx, bool credit_flow) {
  ctx->state |= HTC_STATE_SETUP_COMPLETE;
  for (uint32_t id = 1; id < ctx->next_ep; id++) {
    htc_endpoint* e = &ctx->ep[id];
    if (!e->service) continue;
    uint32_t want = HTC_CONNECT_FLAGS_RECV_BUFS.get(e->conn_flags);
    if (want) {
      for (uint32_t i = 0; i < want; i++) {
        wlan_buf_desc* d = htc_free_rx_take(ctx);
        A_ASSERT(d);   // connections were refused beyond the free list
        htc_post_rx(ctx, e->recv_pipe, d);
      }
    } else if (e->service->refill) {
      e->service->refill(id);
    }
  }
  if (credit_flow) ctx->state |= HTC_STATE_CREDIT_FLOW;
  for (uint32_t id = 1; id < ctx->next_ep; id++) {
    htc_service* s = ctx->ep[id].service;
    if (s && s->setup_done) s->setup_done(id);
  }
  if (ctx->setup_complete) ctx->setup_complete();
  if (ctx->setup_complete_ex) ctx->setup_complete_ex(ctx->setup_complete_arg);
}
}  // namespace

void _HTCPipeProcessControlMsg(htc_service* svc, uint32_t ep, wlan_buf_desc* buf) {
  htc_ctxt* ctx = (htc_ctxt*)svc->ctx;
  const uint16_t id = buf->length >= 2 ? wlan_get_le16(buf->data) : 0;
  bool is_setup = false;
  switch (id) {
    case HTC_MSG_CONNECT_SERVICE_ID:
      htc_process_connect(ctx, buf->data, buf->length);
      break;
    case HTC_MSG_SETUP_COMPLETE_ID:
      if (ctx->state & HTC_STATE_SETUP_COMPLETE) {
        WLAN_MSG(MSG_LEGACY_ERROR, "HTC: second SETUP COMPLETE dropped");
      } else if (buf->length < HTC_SETUP_COMPLETE_MIN_LEN) {
        WLAN_MSG(MSG_LEGACY_ERROR, "HTC: SETUP COMPLETE of %u bytes dropped", buf->length);
      } else {
        is_setup = true;
      }
      break;
    default:
      WLAN_MSG(MSG_LEGACY_ERROR, "HTC: unexpected control message %u (%u bytes)", id, buf->length);
      break;
  }
  // The request buffer goes back.
  buf->data -= HTC_HDR_LEN;
  if (is_setup) {
    const bool flow = !(buf->data[HTC_HDR_LEN + HTC_SETUP_COMPLETE_OFF_FLAGS] & HTC_SETUP_COMPLETE_FLAGS_NO_CREDIT_FLOW);
    buf->length = ctx->rx_buf_size;
    htc_buf_untag(buf);
    htc_free_rx_put(ctx, buf);
    htc_setup_complete(ctx, flow);
  } else if (!(ctx->state & HTC_STATE_SETUP_COMPLETE)) {
    htc_post_rx(ctx, ctx->ep[ep].recv_pipe, buf);
  } else {
    _HTC_PipeReturnBuffers(ctx, ep, buf);
  }
}

void _HTCPipeProcessCtrlSendComplete(htc_service* svc, uint32_t, wlan_buf_desc* chain) {
  htc_ctxt* ctx = (htc_ctxt*)svc->ctx;
  wlan_buf_desc* next;
  for (wlan_buf_desc* d = chain; d; d = next) {
    next = d->next;
    // A returned control buffer must be one of HTC's.
    const uint32_t slot = htc_ctrl_slot(ctx, d);
    A_ASSERT(slot < HTC_CTRL_BUF_SLOTS);
    const bool report = d->flags & HTC_BUF_CREDIT_REPORT;
    htc_buf_untag(d);
    // The report's bookkeeping and the buffer's return to the free list:
    // one hold of the mutex.
    cmnos_rmutex_lock(&ctx->lock);
    if (report) {
      const uint32_t rep_ep = ctx->ctrl_report_ep[slot];
      htc_endpoint* e = &ctx->ep[rep_ep];
      htc_hist_add(HTC_HIST_CREDIT_REPORT_DONE, rep_ep, e->held, e->credits_to_report);
      if (rep_ep == HTC_CTRL_EP) {
        if (ctx->extra_buf_count > 0) ctx->extra_buf_count--;
      } else {
        A_ASSERT(e->reports_in_flight > 0);
        e->reports_in_flight--;
      }
    }
    htc_ctrl_buf_put_held(ctx, d);
    cmnos_rmutex_unlock(&ctx->lock);
  }
}

void htc_module_install(void) {
  g_htc_ops.init = _HTC_Init;
  g_htc_ops.init_ex = _HTC_InitEx;
  g_htc_ops.register_service = _HTC_RegisterService;
  g_htc_ops.pipe_ready = _HTC_PipeReady;
  g_htc_ops.return_buffers = _HTC_PipeReturnBuffers;
  g_htc_ops.send_msg = _CompleteHTCMsg;
  g_htc_ops.pause_recv = _HTC_PauseRecv;
  g_htc_ops.resume_recv = _HTCPipeDequeuePausedRecv;
  g_htc_ops.recv_buf_reserve = _HTC_RecvBufReserve;
  g_htc_ops.send_array = _HTC_SendArray;
  g_htc_ops.suspend_send = _HTC_SuspendSend;
  g_htc_ops.service_pipe = _HTC_ServicePipe;
}

// "WLAN RT" set-up: starts HTC instance 0 when it exists.
static void htc_thread_start(void) {
  htc_handle_t h = htc_get_handle(0);
  if (h) _HTC_PipeReady(h);
}

void htc_thread_register(void) {
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(HTC_MSG_SUSPEND_CONTINUE, _HTC_SuspendMsgHandler);
  wlan_thread_callback_register(WLAN_THREAD_CB_HTC_START, htc_thread_start);
}

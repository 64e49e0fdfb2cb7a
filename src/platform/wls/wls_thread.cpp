// WLAN-service threads and the bridge to WMI.
//
// "wls_fw_WLAN" runs the bridge's event side and the job timer;
// "wls_wlansvc_WLAN" serves the WLAN service and "wls_locsvc_WLAN" the
// location service, each on the message service's event signal. The bridge
// has two four-slot queues: queue 1 carries the server's WMI commands to
// "WLAN RT", where thread message 22 drains it into the WMI dispatcher;
// queue 0 carries the WMI events whose id has route bits 01 to
// "wls_fw_WLAN", which hands each to its registered handler.
//
// The direction is the caller's: the WMI event path calls
// wls_bridge_send_event, the server's own commands go through
// wls_send_cmd. (Taking it from the calling thread, "WLAN RT" meaning an
// event, would feed an event sent from another thread back into WMI as a
// command.) Nothing is copied into a slot before its length is checked: a
// command or event longer than a slot's 2400 bytes is refused.
#include <string.h>

#include <initializer_list>

#include "hostif/wmi/wmi_ops.h"

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "platform/plat_log.h"
#include "platform/plat_soc.h"
#include "platform/wls/wls.h"
#include "wlan/device/wlan_wls.h"

CMNOS_ASSERT_FILE("wls");

WLAN_BSS wls_ctx* g_wls;
WLAN_BSS static wls_ctx wls_ctx_block;

namespace {

constexpr uint32_t WLS_STOP_TRIES = 10;

struct lock_guard {
  explicit lock_guard(tovu_mutex_t* m) : m_(m) { tovu_mutex_lock(m_); }
  ~lock_guard() { tovu_mutex_unlock(m_); }
  tovu_mutex_t* m_;
};

void queue_clear(wls_queue* q) {
  lock_guard g(&q->lock);
  q->wr = q->rd = q->count = 0;
}

void bridge_reset(wls_ctx* c) {
  for (auto& q : c->bridge.q) queue_clear(&q);
  lock_guard g(&c->bridge.ring_lock);
  c->bridge.ring_rd = c->bridge.ring_count = 0;
  c->bridge.pending = 0;
}

// Copies `len` bytes into the next free slot of `q`; the slot index, or -1
// when the queue is full.
int32_t queue_put(wls_queue* q, const uint8_t* data, uint32_t len) {
  lock_guard g(&q->lock);
  if (q->count >= WLS_QUEUE_SLOTS) return -1;
  const uint32_t s = q->wr;
  memcpy(q->slot[s].data, data, len);
  q->slot[s].len = len;
  q->wr = (q->wr + 1) % WLS_QUEUE_SLOTS;
  q->count++;
  return (int32_t)s;
}

void queue_release(wls_queue* q) {
  lock_guard g(&q->lock);
  if (!q->count) return;
  q->rd = (q->rd + 1) % WLS_QUEUE_SLOTS;
  q->count--;
}

// Tells "WLAN RT" that a queue-0 slot is free again: thread message 22
// without a buffer, which "WLAN RT" answers with the drain of queue 1. At
// most one notice is outstanding; the drain clears it.
void notify_rt(wls_ctx* c) {
  if (__atomic_exchange_n(&c->bridge.rt_notice, 1, __ATOMIC_ACQ_REL)) return;
  cmnos_thread_ctxt* rt = cmnos_thread_find_by_name("WLAN RT");
  if (!rt) {
    __atomic_store_n(&c->bridge.rt_notice, 0, __ATOMIC_RELEASE);
    return;
  }
  c->bridge.rt_notices++;
  cmnos_thread_msg_send_by_any(rt, WMI_MSG_RT_RETURN_BUF, (uint32_t)cmnos_thread_self_id(), WMI_NON_HTC_ENDPOINT,
                               nullptr, nullptr);
}

// Hands every event of the ring to its handler (under the module lock),
// releasing each event's slot and telling "WLAN RT" after it.
void fw_dispatch_events(wls_ctx* c) {
  lock_guard m(&c->module_lock);
  for (;;) {
    uint32_t slot, len;
    {
      lock_guard g(&c->bridge.ring_lock);
      if (!c->bridge.ring_count) break;
      slot = c->bridge.ring[c->bridge.ring_rd].slot;
      len = c->bridge.ring[c->bridge.ring_rd].len;
      c->bridge.ring_rd = (c->bridge.ring_rd + 1) % WLS_FW_RING;
      c->bridge.ring_count--;
    }
    const uint8_t* d = c->bridge.q[WLS_QUEUE_EVENTS].slot[slot].data;
    const uint32_t id = wlan_get_le32(d) & WMI_CMD_ID_MASK;
    if (id > WLS_EVT_ID_FLOOR) {
      if (wls_evt_handler fn = wls_find_event_handler(id))
        fn(nullptr, d + WMI_HDR_LEN, len - WMI_HDR_LEN);
      else
        PLAT_ERR("wls: event 0x%x has no handler", id);
    }
    queue_release(&c->bridge.q[WLS_QUEUE_EVENTS]);
    notify_rt(c);
  }
}

}  // namespace

// ---- bridge -------------------------------------------------------------------------

int wls_bridge_send_cmd(const uint8_t* msg, uint32_t len) {
  wls_ctx* c = g_wls;
  A_ASSERT(msg && len);
  if (!c || !c->bridge.active) return -1;
  if (len > WLS_SLOT_BYTES) {
    PLAT_ERR("wls: command of %u bytes does not fit a slot, refused", len);
    return -1;
  }
  if (queue_put(&c->bridge.q[WLS_QUEUE_CMDS], msg, len) < 0) {
    PLAT_ERR("wls: command queue full, 0x%x dropped", wlan_get_le32(msg) & WMI_CMD_ID_MASK);
    return -1;
  }
  c->bridge.pending = 1;
  cmnos_thread_ctxt* rt = cmnos_thread_find_by_name("WLAN RT");
  if (rt)
    cmnos_thread_msg_send_by_any(rt, WMI_MSG_RT_RETURN_BUF, (uint32_t)cmnos_thread_self_id(), WMI_NON_HTC_ENDPOINT,
                                 nullptr, nullptr);
  return 0;
}

int wls_send_cmd(uint8_t* msg, uint32_t len, uint32_t cmd_id) {
  wlan_put_le32(msg, (cmd_id & WMI_CMD_ID_MASK) | WLS_ROUTE_BITS);
  return wls_bridge_send_cmd(msg, len + WMI_HDR_LEN);
}

int wls_bridge_send_event(uint8_t* data, uint32_t len, wmi_event_buf* ev) {
  wls_ctx* c = g_wls;
  A_ASSERT(data && len);
  int32_t slot = -1;
  if (!c || !c->bridge.active)
    PLAT_ERR("wls: event 0x%x without the server, completed", wlan_get_le32(data) & WMI_CMD_ID_MASK);
  else if (len > WLS_SLOT_BYTES)
    PLAT_ERR("wls: event 0x%x of %u bytes does not fit a slot, dropped", wlan_get_le32(data) & WMI_CMD_ID_MASK, len);
  else if ((slot = queue_put(&c->bridge.q[WLS_QUEUE_EVENTS], data, len)) < 0)
    PLAT_ERR("wls: event queue full, 0x%x dropped", wlan_get_le32(data) & WMI_CMD_ID_MASK);
  if (c && c->send_complete)
    c->send_complete(ev);
  else
    _WMI_wls_send_complete(ev);
  if (slot < 0) return 0;
  {
    lock_guard g(&c->bridge.ring_lock);
    if (c->bridge.ring_count < WLS_FW_RING) {
      const uint32_t at = (c->bridge.ring_rd + c->bridge.ring_count) % WLS_FW_RING;
      c->bridge.ring[at] = {(uint32_t)slot, len};
      c->bridge.ring_count++;
    }
  }
  tovu_anysignal_set(&c->fw_work, WLS_FW_EVENTS);
  return 0;
}

void wls_bridge_drain(void) {
  wls_ctx* c = g_wls;
  if (!c) return;
  if (strncmp(cmnos_thread_get_name(), "WLAN RT", 8) != 0) {
    PLAT_ERR("wls: drain outside \"WLAN RT\"");
    return;
  }
  // Cleared before the queue is read: a slot freed from here on is told again.
  __atomic_store_n(&c->bridge.rt_notice, 0, __ATOMIC_RELEASE);
  wls_queue* q = &c->bridge.q[WLS_QUEUE_CMDS];
  for (;;) {
    wls_queue_slot* s;
    {
      lock_guard g(&q->lock);
      if (!q->count) break;
      s = &q->slot[q->rd];
    }
    c->bridge.pending = 0;
    if (c->cmd_input) c->cmd_input(s->data, s->len);
    queue_release(q);
  }
}

int wls_register_event_handler(uint32_t id, wls_evt_handler fn) {
  wls_ctx* c = g_wls;
  if (!c || !fn || c->bridge.handler_count >= WLS_EVT_HANDLERS) return -1;
  c->bridge.handlers[c->bridge.handler_count++] = {id, fn};
  return 0;
}

wls_evt_handler wls_find_event_handler(uint32_t id) {
  wls_ctx* c = g_wls;
  if (!c) return nullptr;
  for (uint32_t i = 0; i < c->bridge.handler_count; ++i)
    if (c->bridge.handlers[i].id == id) return c->bridge.handlers[i].fn;
  return nullptr;
}

// ---- threads --------------------------------------------------------------------------

void wls_fw_thread(void* arg) {
  wls_ctx* c = static_cast<wls_ctx*>(arg);
  c->timer_defined =
      timer_def_osal(&c->job_timer, nullptr, TIMER_NATIVE_OS_SIGNAL_TYPE, &c->fw_work, WLS_FW_JOB_TIMER) == TOVU_EOK;
  if (!c->timer_defined) PLAT_ERR("wls: no job timer, jobs run without it");
  __atomic_store_n(&c->started[0], 1, __ATOMIC_RELEASE);
  const uint32_t first = tovu_anysignal_wait(&c->fw_start, WLS_FW_START | WLS_FW_STOP);
  tovu_anysignal_clear(&c->fw_start, first);
  if (!(first & WLS_FW_STOP)) {
    {
      lock_guard m(&c->module_lock);
      wls_jobs_reset(c);
    }
    bridge_reset(c);
    c->bridge.handler_count = 0;
    wls_register_event_handler(WLS_EVT_RESULTS, wls_evt_2b001);
    wls_register_event_handler(WLS_EVT_JOB_STATUS, wls_evt_2b002);
    wls_register_event_handler(WLS_EVT_SCAN_REPORT, wls_evt_2b003);
    wls_register_event_handler(WLS_EVT_DATA, wls_evt_27004);
    c->bridge.active = 1;
    tovu_anysignal_set(&c->fw_ready, WLS_FW_READY);
    for (;;) {
      const uint32_t bits = tovu_anysignal_wait(&c->fw_work, WLS_FW_STOP | WLS_FW_EVENTS | WLS_FW_JOB_TIMER);
      tovu_anysignal_clear(&c->fw_work, bits);
      if (bits & WLS_FW_EVENTS) fw_dispatch_events(c);
      if (bits & WLS_FW_JOB_TIMER) {
        lock_guard m(&c->module_lock);
        if (c->current_job != WLS_NO_JOB) wls_job_abort(c->current_job, WLS_REASON_TIMEOUT);
      }
      if (bits & WLS_FW_STOP) break;
    }
  }
  if (c->timer_defined) timer_undef(&c->job_timer);
  {
    lock_guard m(&c->module_lock);
    wls_jobs_release_all(c);
  }
  tovu_anysignal_set(&c->fw_ready, WLS_FW_DONE);
}

void wls_wlansvc_thread(void* arg) {
  wls_ctx* c = static_cast<wls_ctx*>(arg);
  __atomic_store_n(&c->started[1], 1, __ATOMIC_RELEASE);
  c->wlan_os = {&c->wlan_sig, WLS_WLAN_EVENT};
  if (xri_csi_register_with_options(wls_wlansvc_get_service_object(), wls_wlansvc_connect, wls_wlansvc_disconnect,
                                    wls_wlansvc_req_cb, c, &c->wlan_os, nullptr, &c->wlan_svc) != XRI_CSI_NO_ERR) {
    PLAT_ERR("wls: WLAN service not registered");
    c->wlan_svc = nullptr;
    return;
  }
  for (;;) {
    const uint32_t bits = tovu_anysignal_wait(&c->wlan_sig, WLS_WLAN_EVENT | WLS_WLAN_STOP);
    tovu_anysignal_clear(&c->wlan_sig, bits);
    if (bits & WLS_WLAN_EVENT) xri_csi_handle_event(c->wlan_svc, &c->wlan_os);
    if (bits & WLS_WLAN_STOP) break;
  }
  xri_csi_unregister(c->wlan_svc);
  c->wlan_svc = nullptr;
}

void wls_locsvc_thread(void* arg) {
  wls_ctx* c = static_cast<wls_ctx*>(arg);
  __atomic_store_n(&c->started[2], 1, __ATOMIC_RELEASE);
  bool first = true;
  while (!c->shutdown) {
    const uint32_t ctl = tovu_anysignal_wait(&c->loc_ctl, WLS_LOC_START | WLS_LOC_STOP);
    tovu_anysignal_clear(&c->loc_ctl, ctl & (WLS_LOC_START | WLS_LOC_STOP));
    if (c->shutdown) break;
    if (!(ctl & WLS_LOC_START)) continue;
    bridge_reset(c);
    if (first) {
      first = false;
      tovu_anysignal_set(&c->fw_start, WLS_FW_START);
      const uint32_t r = tovu_anysignal_wait(&c->fw_ready, WLS_FW_READY | WLS_FW_DONE);
      if (r & WLS_FW_DONE) break;
    } else {
      lock_guard m(&c->module_lock);
      wls_jobs_release_all(c);
      wls_jobs_reset(c);
    }
    c->loc_os = {&c->loc_ctl, WLS_LOC_EVENT};
    if (xri_csi_register_with_options(wls_locsvc_get_service_object(), wls_client_connect, wls_client_disconnect,
                                      wls_locsvc_req_cb, c, &c->loc_os, nullptr, &c->loc_svc) != XRI_CSI_NO_ERR) {
      PLAT_ERR("wls: location service not registered");
      c->loc_svc = nullptr;
      return;
    }
    c->loc_registered = 1;
    PLAT_LOG("wls: location service up");
    for (;;) {
      const uint32_t bits = tovu_anysignal_wait(&c->loc_ctl, WLS_LOC_EVENT | WLS_LOC_STOP);
      tovu_anysignal_clear(&c->loc_ctl, bits & (WLS_LOC_EVENT | WLS_LOC_STOP));
      if (bits & WLS_LOC_EVENT) xri_csi_handle_event(c->loc_svc, &c->loc_os);
      if (bits & WLS_LOC_STOP) break;
    }
    xri_csi_unregister(c->loc_svc);
    c->loc_svc = nullptr;
    wls_clients_reset(c);
    c->loc_registered = 0;
    PLAT_LOG("wls: location service down");
  }
}

// ---- start and stop -----------------------------------------------------------------------

void* wls_service_ctx_setup(void) {
  if (!g_wls) {
    g_wls = &wls_ctx_block;
    memset(g_wls, 0, sizeof *g_wls);
  }
  wls_ctx* c = g_wls;
  if (c->threads_started) return c;
  c->cmd_input = _WMI_wls_cmd_input;
  c->send_complete = _WMI_wls_send_complete;
  tovu_mutex_init(&c->module_lock);
  tovu_mutex_init(&c->job_lock);
  for (auto& q : c->bridge.q) tovu_mutex_init(&q.lock);
  tovu_mutex_init(&c->bridge.ring_lock);
  c->locks_ready = 1;
  wls_server_init(c);
  c->current_job = WLS_NO_JOB;
  c->shutdown = 0;
  c->bridge.rt_notice = 0;  // a notice lost with an earlier "WLAN RT"
  for (auto& s : c->started) s = 0;
  c->state = 2;
  for (tovu_anysignal_t* s : {&c->fw_start, &c->fw_work, &c->fw_ready, &c->loc_ctl, &c->wlan_sig})
    tovu_anysignal_init(s);
  return c;
}

void wls_service_threads_started(void* ctx) {
  wls_ctx* c = static_cast<wls_ctx*>(ctx);
  // A thread WMI init skipped (no stack) counts as started, so that the
  // stop does not wait for it.
  for (uint32_t i = 0; i < WLAN_WLS_THREADS; ++i)
    if (!g_wlan_wls_threads.made[i]) __atomic_store_n(&c->started[i], 1, __ATOMIC_RELEASE);
  c->threads_started = 1;
}

const wlan_wls_ops plat_wls_ops = {
    platform_kvns_core_disabled,
    wls_service_ctx_setup,
    {wls_fw_thread, wls_wlansvc_thread, wls_locsvc_thread},
    wls_service_threads_started,
};

void wls_stop(void) {
  wls_ctx* c = g_wls;
  if (!c || !c->threads_started) return;
  auto all_started = [c] {
    for (auto& s : c->started)
      if (!__atomic_load_n(&s, __ATOMIC_ACQUIRE)) return false;
    return true;
  };
  for (uint32_t i = 0; i < WLS_STOP_TRIES && !all_started(); ++i) timer_sleep(1, T_MSEC, 0);
  if (!all_started()) cmnos_assert("wls", "wls_stop", __LINE__);
  c->shutdown = 1;
  tovu_anysignal_set(&c->fw_start, WLS_FW_STOP);
  tovu_anysignal_set(&c->fw_work, WLS_FW_STOP);
  tovu_anysignal_set(&c->loc_ctl, WLS_LOC_STOP);
  tovu_anysignal_set(&c->wlan_sig, WLS_WLAN_STOP);
  for (uint32_t i = 0; i < WLAN_WLS_THREADS; ++i) {
    if (!g_wlan_wls_threads.made[i]) continue;
    tovu_thread_join(g_wlan_wls_threads.tid[i], nullptr);
    g_wlan_wls_threads.made[i] = 0;
  }
  for (tovu_anysignal_t* s : {&c->fw_start, &c->fw_work, &c->fw_ready, &c->loc_ctl, &c->wlan_sig})
    tovu_anysignal_destroy(s);
  c->bridge.active = 0;
  c->threads_started = 0;
  tovu_mutex_destroy(&c->module_lock);
  tovu_mutex_destroy(&c->job_lock);
  c->locks_ready = 0;
}

void wls_register(void) {
  static const wmi_wls_ops ops = {wls_bridge_send_event, wls_bridge_drain};
  wmi_wls_register(&ops);
}

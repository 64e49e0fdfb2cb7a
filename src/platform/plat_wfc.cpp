// WFC client: call-status indications of the modem turned into the
// WLAN-call-active word and the call-state callbacks of the power management.
//
// The indication callback runs in the message service's context: it only
// decodes, queues an item (ring heap, queue lock) and raises bit 2 of the
// platform thread. The platform thread takes the oldest item, updates the
// word under the dispatch lock and hands it to "WLAN RT" (thread message 46),
// whose handler runs the callbacks, releases the dispatch lock and raises
// bit 2 again for the next item: at most one notification is in flight.
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "platform/plat_ctxt.h"
#include "platform/plat_log.h"
#include "platform/plat_modem.h"

CMNOS_ASSERT_FILE("plat_wfc");

// The lines the assert reasons report, named by the check.
enum : uint32_t {
  LINE_START_QUEUED = 411,       // a client start with notifications still queued
  LINE_NO_HEAP = 416,            // no heap for the queued notifications
  LINE_NO_ITEM = 266,            // no room for a notification
};

WLAN_BSS plat_wfc_client plat_wfc;
WLAN_BSS uint32_t plat_wlan_call_active;
WLAN_BSS plat_call_state_cb_entry plat_call_state_cbs[PLAT_CALL_STATE_CB_MAX];
WLAN_BSS uint8_t plat_call_state_cb_count;
// Work area of the indication decode.
WLAN_BSS wfc_call_status_ind_msg plat_wfc_ind_work;

namespace {

constexpr uint32_t PLAT_CALL_HEAP_ARENA = 3;
constexpr uint32_t PLAT_CALL_HEAP_FLAGS = 1;

void wfc_notify_cb(xri_client_type, xri_idl_service_object_type, int, void*) {
  PLAT_LOG("XRI platform: WFC service up, starting the client");
  wfc_start_client();
}

void wfc_error_cb(xri_client_type, xri_client_error_type error, void*) {
  PLAT_ERR("XRI platform: WFC service error %d", (int)error);
}

void wfc_send_register(void) {
  wfc_ind_register_req_msg req = {};
  req.call_status_valid = 1;
  req.call_status = 1;
  modem_generic_resp_msg resp = {};
  xri_client_error_type rc = xri_client_send_msg_sync(plat_wfc.client, WFC_IND_REGISTER_REQ, &req, sizeof(req),
                                                      &resp, sizeof(resp), plat_wfc.timeout_ms);
  if (rc != XRI_NO_ERR || resp.resp.result != 0)
    PLAT_ERR("XRI platform: WFC registration failed (%d, result %u error 0x%x)", (int)rc, resp.resp.result,
             resp.resp.error);
}

void wfc_free_item(plat_call_state_item* it) {
  tovu_sem_wait(&plat_wfc.heap_lock);
  kheap_free(plat_wfc.heap, it);
  tovu_sem_post(&plat_wfc.heap_lock);
}

}  // namespace

void wfc_start_client(void) {
  if (!plat_wfc.locks_ready) {
    tovu_sem_init(&plat_wfc.queue_lock, 1);
    tovu_sem_init(&plat_wfc.heap_lock, 1);
    tovu_sem_init(&plat_wfc.dispatch_lock, 1);
    plat_wfc.locks_ready = 1;
  }
  A_ASSERT_LINE(plat_wfc.count == 0 && plat_wfc.head == nullptr, LINE_START_QUEUED);
  if (!plat_wfc.heap) {
    plat_wfc.heap = _kheap_init_ex(PLAT_CALL_HEAP_ARENA, PLAT_CALL_HEAP_BYTES, PLAT_CALL_HEAP_FLAGS);
    A_ASSERT_LINE(plat_wfc.heap != nullptr, LINE_NO_HEAP);
  }
  plat_wfc.timeout_ms = PLAT_MODEM_TIMEOUT_MS;
  if (plat_wfc.client) return;  // already connected (a retry after the service came up)
  xri_idl_service_object_type obj = wfc_get_service_object();
  xri_service_info info[1];
  unsigned int n = 1, total = 0;
  xri_client_error_type rc = xri_client_get_service_list(obj, info, &n, &total);
  if (rc == XRI_NO_ERR && n == 0) rc = XRI_NOT_FOUND;
  if (rc != XRI_NO_ERR) {
    PLAT_ERR("XRI platform: WFC xri_client_get_service_instance() returns error %d", (int)rc);
  } else {
    rc = xri_client_init(&info[0], obj, wfc_handle_all_call_status_ind, nullptr, nullptr, &plat_wfc.client);
    if (rc != XRI_NO_ERR) PLAT_ERR("XRI platform: WFC xri_client_init() returns error %d", (int)rc);
  }
  if (rc != XRI_NO_ERR) {
    if (plat_wfc.client) xri_client_release(plat_wfc.client);
    plat_wfc.client = nullptr;
    if (!plat_wfc.notifier) {
      rc = xri_client_notifier_init(obj, nullptr, &plat_wfc.notifier);
      if (rc != XRI_NO_ERR) {
        PLAT_ERR("XRI platform: WFC xri_client_notifier_init() returns error %d", (int)rc);
        plat_wfc.notifier = nullptr;
        return;
      }
      plat_wfc.notifier_registered = 1;
      xri_client_register_notify_cb(plat_wfc.notifier, wfc_notify_cb, nullptr);
    }
    return;
  }
  xri_client_register_error_cb(plat_wfc.client, wfc_error_cb, nullptr);
  wfc_send_register();
}

void wfc_release_client(void) {
  if (plat_wfc.client) xri_client_release(plat_wfc.client);
  if (plat_wfc.notifier) xri_client_release(plat_wfc.notifier);
  plat_wfc.client = nullptr;
  plat_wfc.notifier = nullptr;
  plat_wfc.notifier_registered = 0;
  if (!plat_wfc.locks_ready) return;
  tovu_sem_wait(&plat_wfc.queue_lock);
  plat_call_state_item* it = plat_wfc.head;
  plat_wfc.head = plat_wfc.tail = nullptr;
  plat_wfc.count = 0;
  tovu_sem_post(&plat_wfc.queue_lock);
  while (it) {
    plat_call_state_item* next = it->next;
    wfc_free_item(it);
    it = next;
  }
  tovu_sem_destroy(&plat_wfc.queue_lock);
  tovu_sem_destroy(&plat_wfc.heap_lock);
  tovu_sem_destroy(&plat_wfc.dispatch_lock);
  plat_wfc.locks_ready = 0;
}

void wfc_handle_all_call_status_ind(xri_client_type client, unsigned int msg_id, void* body, unsigned int length,
                                    void*) {
  if (!body || (length == 0 && client)) {
    PLAT_ERR("XRI platform: WFC indication 0x%x without a body", msg_id);
    return;
  }
  if (msg_id != WFC_CALL_STATUS_IND) {
    PLAT_LOG("XRI platform: WFC indication 0x%x ignored", msg_id);
    return;
  }
  wfc_call_status_ind_msg& ind = plat_wfc_ind_work;
  if (xri_client_message_decode(client, XRI_IDL_INDICATION, msg_id, body, length, &ind, sizeof(ind)) !=
      XRI_NO_ERR) {
    PLAT_ERR("XRI platform: WFC call status does not decode");
    return;
  }
  uint32_t wlan_calls = 0;
  for (uint32_t i = 0; i < ind.call_info_len; ++i) wlan_calls += ind.call_info[i].call_type == WFC_CALL_TYPE_WLAN;
  if (!wlan_calls || !plat_wfc.locks_ready || !plat_wfc.heap) return;
  tovu_sem_wait(&plat_wfc.heap_lock);
  auto* it = static_cast<plat_call_state_item*>(kheap_alloc(plat_wfc.heap, sizeof(plat_call_state_item)));
  tovu_sem_post(&plat_wfc.heap_lock);
  A_ASSERT_LINE(it != nullptr, LINE_NO_ITEM);
  it->msg_id = WFC_CALL_STATUS_IND;
  it->num_calls = ind.call_info_len;
  memcpy(it->calls, ind.call_info, sizeof(it->calls));
  it->next = nullptr;
  tovu_sem_wait(&plat_wfc.queue_lock);
  if (plat_wfc.tail)
    plat_wfc.tail->next = it;
  else
    plat_wfc.head = it;
  plat_wfc.tail = it;
  ++plat_wfc.count;
  tovu_sem_post(&plat_wfc.queue_lock);
  PLAT_LOG("XRI platform: WFC call status queued (%u calls, %u WLAN)", ind.call_info_len, wlan_calls);
  tovu_anysignal_set(&g_plat_ctxt.svc_signal, PLAT_SIG_CALL_STATE);
}

void platform_call_state_notify_handle(void) {
  if (!plat_wfc.locks_ready) return;
  // One notification in flight: while "WLAN RT" holds the dispatch lock the
  // item stays queued; its handler raises bit 2 again when it is done.
  if (!tovu_sem_trywait(&plat_wfc.dispatch_lock)) return;
  tovu_sem_wait(&plat_wfc.queue_lock);
  plat_call_state_item* it = plat_wfc.head;
  if (it) {
    plat_wfc.head = it->next;
    if (!plat_wfc.head) plat_wfc.tail = nullptr;
    --plat_wfc.count;
  }
  tovu_sem_post(&plat_wfc.queue_lock);
  if (!it) {
    tovu_sem_post(&plat_wfc.dispatch_lock);
    return;
  }
  bool sent = false;
  if (it->msg_id == WFC_CALL_STATUS_IND) {
    uint32_t n = it->num_calls < WFC_CALLS_MAX ? it->num_calls : (uint32_t)WFC_CALLS_MAX;
    for (uint32_t i = 0; i < n; ++i) {
      if (it->calls[i].call_state == WFC_CALL_STATE_END) plat_wlan_call_active = 0;
      if (it->calls[i].call_state == WFC_CALL_STATE_ACTIVE) plat_wlan_call_active = 1;
    }
    cmnos_thread_ctxt* rt = plat_state == 1 ? cmnos_thread_find_by_name("WLAN RT") : nullptr;
    if (rt) {
      cmnos_thread_msg_send_by_any(rt, PLAT_THREAD_MSG_CALL_STATE, 0, 0, &plat_wlan_call_active, nullptr);
      sent = true;
    } else {
      PLAT_ERR("call state: no WLAN RT to run the callbacks, notification dropped");
    }
  } else {
    PLAT_ERR("call state: notification 0x%x ignored", it->msg_id);
  }
  if (!sent) tovu_sem_post(&plat_wfc.dispatch_lock);
  wfc_free_item(it);
  // The next queued item, if any, when nothing is in flight.
  if (!sent && plat_wfc.count) tovu_anysignal_set(&g_plat_ctxt.svc_signal, PLAT_SIG_CALL_STATE);
}

void platform_call_state_dispatch_hdlr(void*, uint32_t msg_id, uint64_t val, void* ptr1, void* ptr2) {
  CMNOS_ASSERT_THREAD_WHEN_RUN(WLAN_THREAD_RT);
  if (!ptr2) {
    uint32_t self = cmnos_thread_self_id();
    for (uint32_t i = 0; i < plat_call_state_cb_count && i < PLAT_CALL_STATE_CB_MAX; ++i) {
      plat_call_state_cb_entry& e = plat_call_state_cbs[i];
      if (e.owner_tid != self) continue;
      if (!e.cb) {
        PLAT_ERR("call state: callback entry %u without a callback", i);
        continue;
      }
      PLAT_LOG("call state: callback %u, WLAN call active %u", i, ptr1 ? *static_cast<uint32_t*>(ptr1) : 0);
      e.cb(e.arg, msg_id, val, ptr1, ptr2);
    }
  }
  if (plat_wfc.locks_ready) tovu_sem_post(&plat_wfc.dispatch_lock);
  tovu_anysignal_set(&g_plat_ctxt.svc_signal, PLAT_SIG_CALL_STATE);
}

uint32_t platform_call_state_cb_register(uint32_t owner_tid, uint32_t kind, void* arg, plat_call_state_cb cb) {
  if (kind != 0 || plat_call_state_cb_count >= PLAT_CALL_STATE_CB_MAX) return 1;
  plat_call_state_cbs[plat_call_state_cb_count++] = {owner_tid, arg, cb};
  return 0;
}

void platform_call_state_cb_clear(void) {
  memset(plat_call_state_cbs, 0, sizeof(plat_call_state_cbs));
  plat_call_state_cb_count = 0;
}

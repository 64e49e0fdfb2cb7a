// Message-service client of service 0x129: the firmware's end of the WMI
// exchange 0x34001.
//
// States: 0 no client; 1 registering the notifier; 2 connected; 3 enable
// request sent; 4 enabled; 5 disable request sent. The start registers a
// notifier for the service; when the service comes up the client opens
// (state 2). WMI event 0x34001 {1} sends request 0x2 (state 3); its
// response sends the confirmation 0x20, whose response enables (state 4).
// Event 0x34001 {0} in state 4 sends request 0x3 (state 5); its response
// connects again (state 2). Indication 5 becomes WMI command 0x34001 (kind
// 0, the mapped report); a failed enable injects kind 1, a reset kind 2.
//
// The message service's callbacks run on its threads: they only queue a
// record and post thread message 60 to the thread that first sent an event
// through the client ("WLAN RT" until one did, so a callback before any send
// still reaches a WLAN thread). The reset request is a flag of its own, not
// a bit shared with the pending states 1, 3 and 5, so the responses to 0x2
// and 0x3 reach their handling by kind and enable completes. The three lists
// are moved under one short lock: the callbacks and the thread both touch
// them.
#include "platform/cmc_xric.h"

#include <stddef.h>
#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread_msg.h"
#include "os/cmnos_time.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "platform/plat_log.h"
#include "tovu.h"

CMNOS_ASSERT_FILE("cmc_xric");

// The lines the assert reasons report, named by the check.
enum : uint32_t {
  LINE_CLIENT_TWICE = 726,  // a second client opened while one is held
};

WLAN_BSS cmc_xric_ctx* g_cmc_xric;
WLAN_BSS static tovu_mutex_t cmc_xric_lock;
WLAN_BSS static uint8_t cmc_xric_lock_ready;

// ---- service description ------------------------------------------------------------
namespace {

#define N_(a) (uint32_t)(sizeof(a) / sizeof((a)[0]))
#define FSZ_(T, f) (uint32_t)sizeof(((T*)nullptr)->f)
#define XM(S, f, t) {0, t, XRI_IDL_SCALAR, 0, 0, 0, 0, (uint32_t)offsetof(S, f), FSZ_(S, f), nullptr, 0}
#define XT(tlv, M, f, t) {tlv, t, XRI_IDL_SCALAR, 0, 0, 0, 0, (uint32_t)offsetof(M, f), FSZ_(M, f), nullptr, 0}
#define XTO(tlv, M, f, t) \
  {tlv, t, XRI_IDL_SCALAR, 1, 0, (uint32_t)offsetof(M, f##_valid), 0, (uint32_t)offsetof(M, f), FSZ_(M, f), nullptr, 0}
#define XT_S(tlv, M, f, mem) \
  {tlv, XRI_IDL_STRUCT, XRI_IDL_SCALAR, 0, 0, 0, 0, (uint32_t)offsetof(M, f), FSZ_(M, f), mem, N_(mem)}
#define XTO_S(tlv, M, f, mem)                                                                                     \
  {tlv, XRI_IDL_STRUCT, XRI_IDL_SCALAR, 1, 0, (uint32_t)offsetof(M, f##_valid), 0, (uint32_t)offsetof(M, f), \
   FSZ_(M, f), mem, N_(mem)}

constexpr uint8_t U8 = XRI_IDL_U8, U32 = XRI_IDL_U32;

const xri_idl_elem k_resp_m[] = {XM(cmc_resp_type, result, U8), XM(cmc_resp_type, error, U8)};
const xri_idl_elem k_param_m[] = {XM(cmc_enable_param, a, U32), XM(cmc_enable_param, b, U8)};
const xri_idl_elem k_code_m[] = {XM(cmc_report_code, code, U32), XM(cmc_report_code, extra, U32)};

const xri_idl_elem k_enable_req[] = {XTO_S(0x10, cmc_enable_req_msg, param, k_param_m)};
const xri_idl_elem k_value_resp[] = {XT_S(0x02, cmc_value_resp_msg, resp, k_resp_m),
                                     XTO(0x10, cmc_value_resp_msg, value, U8)};
const xri_idl_elem k_disable_req[] = {XT(0x01, cmc_disable_req_msg, value, U8)};
const xri_idl_elem k_confirm_req[] = {
    XT(0x01, cmc_confirm_req_msg, value, U8), XT(0x02, cmc_confirm_req_msg, b, U8),
    XT(0x03, cmc_confirm_req_msg, c, U32),    XT(0x04, cmc_confirm_req_msg, d, U32),
    XT(0x05, cmc_confirm_req_msg, e, U32),
};
const xri_idl_elem k_report_ind[] = {
    XT(0x01, cmc_report_ind_msg, a, U8),
    XT(0x02, cmc_report_ind_msg, b, U32),
    XT_S(0x03, cmc_report_ind_msg, report, k_code_m),
    XTO(0x10, cmc_report_ind_msg, flag, U32),
};
const xri_idl_elem k_status_ind[] = {
    XT(0x01, cmc_status_ind_msg, a, U8),
    XT(0x02, cmc_status_ind_msg, b, U32),
    XT(0x03, cmc_status_ind_msg, c, U8),
};

const xri_idl_msg k_reqs[] = {
    {CMC_ENABLE_REQ, sizeof(cmc_enable_req_msg), k_enable_req, N_(k_enable_req)},
    {CMC_DISABLE_REQ, sizeof(cmc_disable_req_msg), k_disable_req, N_(k_disable_req)},
    {CMC_CONFIRM_REQ, sizeof(cmc_confirm_req_msg), k_confirm_req, N_(k_confirm_req)},
};
const xri_idl_msg k_resps[] = {
    {CMC_ENABLE_REQ, sizeof(cmc_value_resp_msg), k_value_resp, N_(k_value_resp)},
    {CMC_DISABLE_REQ, sizeof(cmc_value_resp_msg), k_value_resp, N_(k_value_resp)},
    {CMC_CONFIRM_REQ, sizeof(cmc_value_resp_msg), k_value_resp, N_(k_value_resp)},
};
const xri_idl_msg k_inds[] = {
    {CMC_REPORT_IND, sizeof(cmc_report_ind_msg), k_report_ind, N_(k_report_ind)},
    {CMC_STATUS_IND, sizeof(cmc_status_ind_msg), k_status_ind, N_(k_status_ind)},
};
const xri_idl_service_object k_cmc_obj = {CMC_SERVICE_ID, CMC_IDL_VERSION, CMC_IDL_MINOR_VERSION, CMC_MAX_MSG_LEN,
                                          k_reqs, N_(k_reqs), k_resps, N_(k_resps), k_inds, N_(k_inds)};

// ---- lists --------------------------------------------------------------------------
struct cmc_lock_guard {
  cmc_lock_guard() { tovu_mutex_lock(&cmc_xric_lock); }
  ~cmc_lock_guard() { tovu_mutex_unlock(&cmc_xric_lock); }
};

void list_push(cmc_xric_list* l, cmc_xric_rec* r) {
  r->next = nullptr;
  if (l->tail)
    l->tail->next = r;
  else
    l->head = r;
  l->tail = r;
}
cmc_xric_rec* list_pop(cmc_xric_list* l) {
  cmc_xric_rec* r = l->head;
  if (!r) return nullptr;
  l->head = r->next;
  if (!l->head) l->tail = nullptr;
  r->next = nullptr;
  return r;
}
bool list_remove(cmc_xric_list* l, cmc_xric_rec* r) {
  cmc_xric_rec* prev = nullptr;
  for (cmc_xric_rec* x = l->head; x; prev = x, x = x->next) {
    if (x != r) continue;
    if (prev)
      prev->next = x->next;
    else
      l->head = x->next;
    if (l->tail == x) l->tail = prev;
    x->next = nullptr;
    return true;
  }
  return false;
}
cmc_xric_rec* take_free(cmc_xric_ctx* c) {
  cmc_lock_guard g;
  return list_pop(&c->free_list);
}
void give_free(cmc_xric_ctx* c, cmc_xric_rec* r) {
  cmc_lock_guard g;
  list_push(&c->free_list, r);
}

void stamp(cmc_xric_ctx* c) {
  c->stamps[c->stamp_idx % CMC_NOTIFY_STAMPS] = cmnos_get_time_us();
  c->stamp_idx++;
}

// Thread message 60 to the recorded thread, "WLAN RT" before any send.
void post(cmc_xric_ctx* c) {
  cmnos_thread_ctxt* t = __atomic_load_n(&c->thread, __ATOMIC_ACQUIRE);
  if (!t) t = cmnos_thread_find_by_name("WLAN RT");
  if (!t) {
    PLAT_ERR("cmc_xric: no WLAN thread for message 60, work stays queued");
    return;
  }
  cmnos_thread_msg_send_by_any(t, CMC_THREAD_MSG, (uint32_t)cmnos_thread_self_id(), 0, nullptr, nullptr);
}

void release_client(cmc_xric_ctx* c) {
  if (c->client) xri_client_release(c->client);
  c->client = nullptr;
  c->state = CMC_STATE_NONE;
}

// An asynchronous request with a record on the pending list; false when no
// record is free or the send fails (logged).
bool send_req(cmc_xric_ctx* c, uint16_t msg_id, void* req, uint32_t req_len) {
  cmc_xric_rec* r = take_free(c);
  if (!r) {
    PLAT_ERR("cmc_xric: no record for request 0x%x", msg_id);
    return false;
  }
  memset(&r->u, 0, sizeof r->u);
  r->kind = msg_id == CMC_CONFIRM_REQ ? (uint32_t)CMC_KIND_CONFIRM_RESP : (uint32_t)msg_id;
  r->err = 0;
  {
    cmc_lock_guard g;
    list_push(&c->pending, r);
  }
  const xri_client_error_type rc = xri_client_send_msg_async(c->client, msg_id, req, req_len, &r->u.resp,
                                                             sizeof r->u.resp, cmc_xric_resp_cb, r, nullptr);
  if (rc != XRI_NO_ERR) {
    PLAT_ERR("cmc_xric: request 0x%x not sent (%d)", msg_id, (int)rc);
    cmc_lock_guard g;
    list_remove(&c->pending, r);
    list_push(&c->free_list, r);
    return false;
  }
  return true;
}

void test_timer_fn(cmnos_timer*, void* arg);

}  // namespace

xri_idl_service_object_type cmc_get_service_object(void) { return &k_cmc_obj; }

int32_t cmc_xric_map_code(uint32_t code) {
  switch (code) {
    case 0: return 0;
    case 1: case 3: return 1;
    case 6: case 7: return 2;
    case 5: case 8: return 3;
    default: return -1;
  }
}

// ---- operations ---------------------------------------------------------------------

void cmc_xric_init(void) {
  if (!cmc_xric_lock_ready) {
    tovu_mutex_init(&cmc_xric_lock);
    cmc_xric_lock_ready = 1;
  }
  if (!g_cmc_xric) {
    cmc_xric_ctx* c = (cmc_xric_ctx*)cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(cmc_xric_ctx));
    memset(c, 0, sizeof *c);
    c->recs = (cmc_xric_rec*)cmnos_allocram_base(CMNOS_ARENA_GENERAL, CMC_RECORDS * sizeof(cmc_xric_rec));
    memset(c->recs, 0, CMC_RECORDS * sizeof(cmc_xric_rec));
    for (uint32_t i = 0; i < CMC_RECORDS; ++i) list_push(&c->free_list, &c->recs[i]);
    c->cmd = (cmc_xric_cmd*)cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(cmc_xric_cmd));
    memset(c->cmd, 0, sizeof *c->cmd);
    g_cmc_xric = c;
  }
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(CMC_THREAD_MSG, cmc_xric_msg_hdlr);
  cmnos_timer_setfn(&g_cmc_xric->test_timer, test_timer_fn, g_cmc_xric);
}

void cmc_xric_set_callbacks(wmi_cmc_send_complete_fn send_complete, wmi_cmc_cmd_input_fn cmd_input, void* ctx) {
  cmc_xric_ctx* c = g_cmc_xric;
  if (!c) return;
  c->send_complete = send_complete;
  c->cmd_input = cmd_input;
  c->cb_ctx = ctx;
}

int cmc_xric_send_event(wmi_event_buf* ev) {
  cmc_xric_ctx* c = g_cmc_xric;
  A_ASSERT(ev);
  if (!c) return 0;
  if (!__atomic_load_n(&c->thread, __ATOMIC_ACQUIRE))
    __atomic_store_n(&c->thread, cmnos_thread_self(), __ATOMIC_RELEASE);
  const uint8_t* d = ev->buf.data;
  const uint32_t id = ev->buf.length >= WMI_HDR_LEN ? wlan_get_le32(d) & WMI_CMD_ID_MASK : 0;
  if (id == WMI_MAWC_ENABLE_SENSOR_EVENTID && ev->buf.length >= WMI_HDR_LEN + WMI_MAWC_ENABLE_SENSOR_EVENT_SIZE) {
    const uint32_t enable = wlan_get_le32(d + WMI_HDR_LEN + 4);
    PLAT_LOG("cmc_xric: sensor event %u in state %u", enable, c->state);
    if (enable && c->state == CMC_STATE_CONNECTED) {
      cmc_enable_req_msg req = {};
      if (send_req(c, CMC_ENABLE_REQ, &req, sizeof req)) c->state = CMC_STATE_ENABLING;
    } else if (!enable && c->state == CMC_STATE_ENABLED) {
      cmc_disable_req_msg req = {c->kept_value};
      if (send_req(c, CMC_DISABLE_REQ, &req, sizeof req)) c->state = CMC_STATE_DISABLING;
    }
  } else {
    PLAT_LOG("cmc_xric: event 0x%x not for the service, completed", id);
  }
  if (c->send_complete) c->send_complete(ev);
  return 0;
}

void cmc_xric_free_cmd(wlan_buf_desc* buf) {
  cmc_xric_ctx* c = g_cmc_xric;
  if (!c || !buf || buf != &c->cmd->buf) return;
  if (c->state >= CMC_STATE_CONNECTED) PLAT_LOG("cmc_xric: command returned in state %u", c->state);
  c->cmd->in_use = 0;
}

void cmc_xric_start(void) {
  cmc_xric_ctx* c = g_cmc_xric;
  if (!c) return;
  {
    cmc_lock_guard g;
    while (cmc_xric_rec* r = list_pop(&c->pending)) list_push(&c->free_list, r);
    while (cmc_xric_rec* r = list_pop(&c->events)) list_push(&c->free_list, r);
  }
  PLAT_LOG("cmc_xric: start in state %u", c->state);
  if (c->state != CMC_STATE_NONE) return;
  c->state = CMC_STATE_REGISTERING;
  if (xri_client_notifier_init(&k_cmc_obj, nullptr, &c->notifier) != XRI_NO_ERR) {
    PLAT_ERR("cmc_xric: no notifier for service 0x%x", CMC_SERVICE_ID);
    c->notifier = nullptr;
    c->state = CMC_STATE_NONE;
    return;
  }
  // A service already up calls back from inside the registration; until
  // it comes up there is no client.
  xri_client_register_notify_cb(c->notifier, cmc_xric_notify_cb, c);
  if (c->state == CMC_STATE_REGISTERING) c->state = CMC_STATE_NONE;
}

void cmc_xric_stop(void) {
  cmc_xric_ctx* c = g_cmc_xric;
  if (!c) return;
  switch (c->state) {
    case CMC_STATE_NONE:
      break;
    case CMC_STATE_REGISTERING:
    case CMC_STATE_ENABLING:
    case CMC_STATE_DISABLING:
      c->reset_requested = 1;
      break;
    case CMC_STATE_ENABLED: {
      c->reset_requested = 1;
      cmc_disable_req_msg req = {c->kept_value};
      c->state = CMC_STATE_DISABLING;
      send_req(c, CMC_DISABLE_REQ, &req, sizeof req);
      break;
    }
    default:
      release_client(c);
      break;
  }
}

void cmc_xric_release(void) {
  cmc_xric_ctx* c = g_cmc_xric;
  if (!c) return;
  release_client(c);
  if (c->notifier) xri_client_release(c->notifier);
  c->notifier = nullptr;
}

void cmc_xric_register(void) {
  static const wmi_cmc_ops ops = {cmc_xric_init,  cmc_xric_set_callbacks, cmc_xric_send_event, cmc_xric_free_cmd,
                                  cmc_xric_start, cmc_xric_stop,          cmc_xric_release};
  wmi_cmc_register(&ops);
  if (wlan_unit_test_register(CMC_UT_MODULE, [](uint32_t argc, const uint32_t* args, uint8_t, uint32_t) {
        cmc_xric_ctx* c = g_cmc_xric;
        if (!c || argc < 1) return;
        for (uint32_t i = 0; i < 4; ++i) c->test_args[i] = i < argc ? args[i] : 0;
        PLAT_LOG("cmc_xric: unit test %u armed", c->test_args[0]);
        cmnos_timer_arm(&c->test_timer, 1000, 0);
      }) != 0)
    PLAT_ERR("cmc_xric: unit-test module %u not registered", CMC_UT_MODULE);
}

// ---- message-service callbacks ----------------------------------------------------

void cmc_xric_notify_cb(xri_client_type, xri_idl_service_object_type obj, int event, void* data) {
  cmc_xric_ctx* c = static_cast<cmc_xric_ctx*>(data);
  if (!c) return;
  stamp(c);
  if (c->reset_requested) {
    PLAT_LOG("cmc_xric: service notification during a reset");
    return;
  }
  if (event != 0 || c->client) return;
  xri_service_info info[1];
  unsigned int n = 1, total = 0;
  xri_client_error_type rc = xri_client_get_service_list(obj, info, &n, &total);
  if (rc == XRI_NO_ERR && n == 0) rc = XRI_NOT_FOUND;
  xri_client_type client = nullptr;
  if (rc == XRI_NO_ERR) rc = xri_client_init(&info[0], &k_cmc_obj, cmc_xric_ind_cb, c, nullptr, &client);
  if (rc != XRI_NO_ERR) {
    PLAT_ERR("cmc_xric: client not opened (%d)", (int)rc);
    c->state = CMC_STATE_NONE;
    return;
  }
  if (c->client) cmnos_assert("cmc_xric", "cmc_xric_notify_cb", LINE_CLIENT_TWICE);
  c->client = client;
  xri_client_register_error_cb(client, cmc_xric_err_cb, c);
  c->state = CMC_STATE_CONNECTED;
  PLAT_LOG("cmc_xric: connected to service 0x%x", CMC_SERVICE_ID);
}

void cmc_xric_resp_cb(xri_client_type, unsigned int msg_id, void*, unsigned int, void* data, xri_client_error_type err) {
  cmc_xric_ctx* c = g_cmc_xric;
  cmc_xric_rec* r = static_cast<cmc_xric_rec*>(data);
  if (!c || !r) return;
  r->err = (uint32_t)err;
  if (err != XRI_NO_ERR || r->u.resp.resp.result != 0)
    PLAT_ERR("cmc_xric: response 0x%x result %u error %d", msg_id, r->u.resp.resp.result, (int)err);
  {
    cmc_lock_guard g;
    list_remove(&c->pending, r);
    list_push(&c->events, r);
  }
  post(c);
}

void cmc_xric_ind_cb(xri_client_type h, unsigned int msg_id, void* buf, unsigned int len, void* data) {
  cmc_xric_ctx* c = static_cast<cmc_xric_ctx*>(data);
  if (!c) return;
  if (msg_id != CMC_REPORT_IND && msg_id != CMC_STATUS_IND) {
    PLAT_LOG("cmc_xric: indication 0x%x ignored", msg_id);
    return;
  }
  cmc_xric_rec* r = take_free(c);
  if (!r) {
    PLAT_ERR("cmc_xric: no record for indication 0x%x, reset", msg_id);
    c->reset_requested = 1;
    post(c);
    return;
  }
  memset(&r->u, 0, sizeof r->u);
  const uint32_t size = msg_id == CMC_REPORT_IND ? sizeof r->u.report : sizeof r->u.status;
  if (xri_client_message_decode(h, XRI_IDL_INDICATION, msg_id, buf, len, &r->u, size) != XRI_NO_ERR) {
    PLAT_ERR("cmc_xric: indication 0x%x of %u bytes does not decode", msg_id, len);
    give_free(c, r);
    return;
  }
  r->kind = msg_id;
  {
    cmc_lock_guard g;
    list_push(&c->events, r);
  }
  post(c);
}

void cmc_xric_err_cb(xri_client_type, xri_client_error_type err, void* data) {
  cmc_xric_ctx* c = static_cast<cmc_xric_ctx*>(data);
  if (!c) return;
  stamp(c);
  PLAT_ERR("cmc_xric: service error %d", (int)err);
  if ((uint32_t)err == CMC_ERR_SERVICE_GONE) {
    c->reset_requested = 1;
    post(c);
  }
}

// ---- thread message 60 --------------------------------------------------------------

void cmc_xric_inject_cmd(uint32_t flag, uint32_t value) {
  cmc_xric_ctx* c = g_cmc_xric;
  if (!c) return;
  if (flag == 0) {
    const int32_t v = cmc_xric_map_code(value);
    if (v < 0) {
      PLAT_LOG("cmc_xric: code %u sends no command", value);
      return;
    }
    value = (uint32_t)v;
  }
  cmc_xric_cmd* cmd = c->cmd;
  if (cmd->in_use) {
    PLAT_ERR("cmc_xric: command record busy, (%u, %u) dropped", flag, value);
    return;
  }
  cmd->in_use = 1;
  wlan_put_le32(cmd->data, WMI_MAWC_SENSOR_REPORT_CMDID);
  wlan_put_le32(cmd->data + 4, wmitlv_hdr(CMC_CMD_TLV_TAG, 8));
  wlan_put_le32(cmd->data + 8, value);
  wlan_put_le32(cmd->data + 12, flag);
  cmd->buf = {};
  cmd->buf.block = cmd->data;
  cmd->buf.data = cmd->data;
  cmd->buf.length = CMC_CMD_BYTES;
  cmd->buf.capacity = CMC_CMD_BYTES;
  PLAT_LOG("cmc_xric: inject command 0x34001 value %u flag %u", value, flag);
  if (!c->cmd_input) {
    cmd->in_use = 0;
    return;
  }
  c->cmd_input(&cmd->buf);
}

void cmc_xric_msg_hdlr(void*, uint32_t, uint64_t, void*, void*) {
  cmc_xric_ctx* c = g_cmc_xric;
  if (!c) return;
  if (c->reset_requested) {
    PLAT_LOG("cmc_xric: reset in state %u", c->state);
    c->reset_requested = 0;
    release_client(c);
    if (c->notifier) xri_client_release(c->notifier);
    c->notifier = nullptr;
    cmc_xric_start();
    cmc_xric_inject_cmd(WLAN_CMC_FLAG_RESTART, 0);
  }
  for (;;) {
    cmc_xric_rec* r;
    {
      cmc_lock_guard g;
      r = list_pop(&c->events);
    }
    if (!r) break;
    const bool failed = r->err != 0 || r->u.resp.resp.result != 0;
    switch (r->kind) {
      case CMC_ENABLE_REQ:
        if (c->reset_requested) {
          release_client(c);
        } else if (failed) {
          cmc_xric_inject_cmd(WLAN_CMC_FLAG_HOST_STOPPED, 0);
          c->state = CMC_STATE_CONNECTED;
        } else {
          if (r->u.resp.value_valid) c->kept_value = r->u.resp.value;
          cmc_confirm_req_msg req = {c->kept_value, 0, 0, 1, 0};
          if (!send_req(c, CMC_CONFIRM_REQ, &req, sizeof req)) c->state = CMC_STATE_CONNECTED;
        }
        break;
      case CMC_DISABLE_REQ:
        if (c->reset_requested) {
          release_client(c);
        } else if (failed) {
          PLAT_ERR("cmc_xric: disable refused");
        } else {
          if (r->u.resp.value_valid) c->kept_value = r->u.resp.value;
          c->state = CMC_STATE_CONNECTED;
        }
        break;
      case CMC_KIND_CONFIRM_RESP:
        if (c->reset_requested) {
          release_client(c);
          break;
        }
        if (failed) PLAT_ERR("cmc_xric: confirmation refused");
        c->state = CMC_STATE_ENABLED;
        break;
      case CMC_REPORT_IND:
        if (r->u.report.flag_valid && r->u.report.flag == 1) cmc_xric_inject_cmd(0, r->u.report.report.code);
        break;
      case CMC_STATUS_IND:
        PLAT_LOG("cmc_xric: status %u %u %u", r->u.status.a, r->u.status.b, r->u.status.c);
        break;
      default:
        break;
    }
    give_free(c, r);
  }
}

namespace {
// The unit test's timer: 1 a command (flag, value), 2 an indication 5
// (code), 3 an indication 6 (three values), 4 the error callback (error).
void test_timer_fn(cmnos_timer*, void* arg) {
  cmc_xric_ctx* c = static_cast<cmc_xric_ctx*>(arg);
  const uint32_t* a = c->test_args;
  switch (a[0]) {
    case 1:
      cmc_xric_inject_cmd(a[1], a[2]);
      break;
    case 2:
    case 3: {
      cmc_xric_rec* r = take_free(c);
      if (!r) return;
      memset(&r->u, 0, sizeof r->u);
      r->err = 0;
      if (a[0] == 2) {
        r->kind = CMC_REPORT_IND;
        r->u.report.report.code = a[1];
        r->u.report.flag_valid = 1;
        r->u.report.flag = 1;
      } else {
        r->kind = CMC_STATUS_IND;
        r->u.status = {(uint8_t)a[1], a[2], (uint8_t)a[3]};
      }
      {
        cmc_lock_guard g;
        list_push(&c->events, r);
      }
      post(c);
      break;
    }
    case 4: {
      // The host's word must be one of the message service's errors.
      const int32_t e = (int32_t)a[1];
      if (e < XRI_DECODE_ERR || e > XRI_NO_ERR) {
        PLAT_ERR("cmc_xric: unit test error %d is no service error, refused", (int)e);
        break;
      }
      cmc_xric_err_cb(c->client, (xri_client_error_type)e, c);
      break;
    }
    default:
      PLAT_LOG("cmc_xric: unit test %u unknown", a[0]);
      break;
  }
}
}  // namespace

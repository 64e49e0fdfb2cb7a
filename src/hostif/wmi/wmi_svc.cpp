// WMI service core: the one service context, its start-up, the dispatch
// table registry and the entry points of the three command paths (HTC, the
// message-service client, the WLAN-service server).
//
// Start-up (_WMI_Init) stores the device in the WMI glue record, builds the
// context with its event pools, registers service 0x100 with HTC, publishes
// the TLV array buffer, registers the service's own tables (echo, recovery
// test, roaming BSS load), sets up the diag glue state and brings up the
// debug log with its WMI record and configuration table (unless the log is
// already running). Tables are only ever added; their order of registration
// is the order of the dispatch walk. Each table brings the descriptor rows of
// its commands, registered with it.
#include "hostif/wmi/wmi_svc.h"

#include <string.h>

#include "diagpkt.h"
#include "hostif/htt/htt_api.h"
#include "hostif/wmi/wmi_ops.h"
#include "hostif/wmi/wmi_tlv.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog_cfg.h"
#include "os/wlan_log.h"

CMNOS_ASSERT_FILE("wmi_svc");

WLAN_BSS wmi_svc_ctxt* g_wmi_svc_ctxt;

namespace {
// The glue operation whose answer is fixed.
int wmi_glue_query(void) { return WMI_GLUE_QUERY_RESULT; }
}  // namespace

// The glue record points into itself: the set-up-complete word and the
// second word are its own fields.
WLAN_DATA wmi_glue g_wmi_glue = {
    &g_wmi_glue.setup_complete, &g_wmi_glue.second, wmi_glue_query, _wmi_directbuf_event_sent, wmi_glue_start,
    nullptr, 0, 0, {},
};

namespace {

enum : uint32_t {
  WMI_TLV_ARRAY_CAPACITY = WMITLV_MAX_TLVS,
  WMI_RECV_BUF_RESERVE = WMI_EVT_LARGE_COUNT + WMI_EVT_CLASS0_COUNT,  // 43
  WMI_DIAG_TRACE_BUF_BYTES = 131072,
};

// Forwarder of 0x27005 to the roaming module (no roaming module: ignored).
void wmi_roam_bss_load_forward(void* ctx, uint32_t id, void* tlvs, uint32_t len) {
  if (wmi_roam_bss_load_cmd(ctx, id, tlvs, len)) return;
  WLAN_MSG(MSG_LEGACY_MED, "WMI: roam BSS-load cmd (len %u) without roaming module", len);
}

// The service's own commands and their descriptor rows.
constexpr uint32_t wmi_echo_desc[] = {
    WMITLV_ROW(WMI_ECHO_CMDID, WMITLV_STRUC(WMITLV_TAG_ECHO_CMD, WMI_ECHO_CMD_SIZE))};
constexpr uint32_t wmi_recovery_desc[] = {
    WMITLV_ROW(WMI_FORCE_FW_HANG_CMDID, WMITLV_STRUC(WMITLV_TAG_RECOVERY_TEST_CMD, WMI_RECOVERY_TEST_CMD_SIZE))};
// 0x27005, the channel-utilisation query: its fixed structure and the item bytes.
constexpr uint32_t wmi_roam_desc[] = {WMITLV_ROW(WMI_ROAM_BSS_LOAD_CMDID,
                                                 WMITLV_STRUC(WMITLV_TAG_ROAM_CU_QUERY, WMI_ROAM_CU_QUERY_BYTES),
                                                 WMITLV_VAR(WMITLV_TAG_ARRAY_BYTE, 1))};
constexpr uint32_t wmi_dbglog_desc[] = {
    WMITLV_ROW(WMI_DBGLOG_CFG_CMDID, WMITLV_STRUC(WMITLV_TAG_DBGLOG_CFG_CMD, WMI_DBGLOG_CFG_CMD_SIZE),
               WMITLV_FIXED(WMITLV_TAG_ARRAY_UINT32, 4, 16))};

const wmi_dispatch_entry wmi_echo_rows[] = {{_wmi_echo_cmd_handler, WMI_ECHO_CMDID, 0}};
const wmi_dispatch_entry wmi_recovery_rows[] = {{_wmi_recovery_test_cmd_handler, WMI_FORCE_FW_HANG_CMDID, 0}};
const wmi_dispatch_entry wmi_roam_rows[] = {{wmi_roam_bss_load_forward, WMI_ROAM_BSS_LOAD_CMDID, 0}};
const wmi_dispatch_entry wmi_dbglog_rows[] = {{dbglog_dispatch_WMI_cmd, WMI_DBGLOG_CFG_CMDID, 0}};

WLAN_DATA wmi_dispatch_table wmi_echo_table = wmi_dispatch_table_of(wmi_echo_rows, WMI_DISPATCH_THREAD_RX, wmi_echo_desc);
WLAN_DATA wmi_dispatch_table wmi_recovery_table =
    wmi_dispatch_table_of(wmi_recovery_rows, WMI_DISPATCH_THREAD_RX, wmi_recovery_desc);
WLAN_DATA wmi_dispatch_table wmi_roam_table = wmi_dispatch_table_of(wmi_roam_rows, WMI_DISPATCH_THREAD_RX, wmi_roam_desc);
WLAN_DATA wmi_dispatch_table wmi_dbglog_table =
    wmi_dispatch_table_of(wmi_dbglog_rows, WMI_DISPATCH_THREAD_RX, wmi_dbglog_desc);

void wmi_dbglog_status_hook(uint32_t status) { _wmi_fw_status_event(status, nullptr); }

void wmi_pool_init(wmi_event_buf* pool, uint32_t count, uint32_t size) {
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* b = (uint8_t*)cmnos_allocram_base(CMNOS_ARENA_LARGE, size);
    A_ASSERT(((uintptr_t)b & 3u) == 0);
    wmi_event_buf* ev = &pool[i];
    ev->buf.block = b;
    ev->buf.data = b + HTC_HDR_ROOM;
    ev->buf.capacity = size;  // HTC reads the room after the data as block + capacity
    ev->payload = b + WMI_EVT_BUF_HDR_ROOM;
    ev->buf_size = (uint16_t)(size << WMI_EVT_BUF_SIZE_SHIFT);
  }
}

inline htc_handle_t wmi_htc(void) { return htc_get_handle(0); }

}  // namespace

void* wmi_get_device(void) { return g_wmi_glue.device; }

void _WMI_Init(void* device) {
  g_wmi_glue.device = device;
  g_wmi_glue.setup_complete = 0;
  A_ASSERT(wmitlv_desc_rows_valid(wmitlv_desc, wmitlv_desc_words));

  if (!g_wmi_svc_ctxt) {
    wmi_svc_ctxt* c = (wmi_svc_ctxt*)cmnos_allocram_base(CMNOS_ARENA_LARGE, sizeof(wmi_svc_ctxt));
    c->large_count = WMI_EVT_LARGE_COUNT;
    c->class0_count = WMI_EVT_CLASS0_COUNT;
    c->free_large = WMI_EVT_LARGE_COUNT;
    static const uint32_t quotas[WMI_EVT_CLASSES] = {WMI_EVT_CLASS0_COUNT, WMI_EVT_SMALL_COUNT, 6, 6, 7};
    for (uint32_t i = 0; i < WMI_EVT_CLASSES; ++i) c->cls[i].quota = quotas[i];
    c->small_pool = c->small;
    c->large_pool = c->large;
    c->class0_pool = c->class0;
    c->event_filter = wmi_offldmgr_event_filter;
    c->event_filter_arg = &g_wmi_glue.device;
    c->predispatch = nullptr;
    c->predispatch_arg = nullptr;
    wmi_pool_init(c->large, WMI_EVT_LARGE_COUNT, WMI_EVT_LARGE_BUF_BYTES);
    wmi_pool_init(c->small, WMI_EVT_SMALL_COUNT, WMI_EVT_SMALL_BUF_BYTES);

    c->htc_svc.service_id = WMI_SERVICE_ID;
    c->htc_svc.max_msg_len = WMI_MAX_MSG_LEN;
    c->htc_svc.recv = _WMI_htc_recv_cb;
    c->htc_svc.send_done = _WMI_SendCompleteHandler;
    c->htc_svc.connect = _WMI_htc_connect_cb;
    g_wmi_svc_ctxt = c;
    wmi_dispatch_forget();
    if (g_htc_ops.register_service) g_htc_ops.register_service(wmi_htc(), &c->htc_svc);

    wmitlv_array_entry* arr = (wmitlv_array_entry*)cmnos_allocram_base(
        CMNOS_ARENA_GENERAL, WMI_TLV_ARRAY_CAPACITY * sizeof(wmitlv_array_entry));
    wmitlv_set_array_buf(arr, WMI_TLV_ARRAY_CAPACITY);
    if (g_htc_ops.recv_buf_reserve) g_htc_ops.recv_buf_reserve(wmi_htc(), WMI_RECV_BUF_RESERVE);
    // The message-service client (not in driver mode 1): its context, the
    // two WMI callbacks, and the watch for its service.
    if (plat_get_driver_mode() != PLAT_DRIVER_MODE_FTM) {
      wmi_cmc_init();
      wmi_cmc_set_callbacks(_WMI_cmc_send_complete, _WMI_cmc_cmd_input, nullptr);
      wmi_cmc_start();
    }
  }

  wlan_thread_msg_handler_register_var_len_buf(WMI_MSG_BE_CMD, _WMI_msg_recv_hdlr_be);
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(WMI_MSG_RT_RETURN_BUF, _WMI_msg_return_buf_hdlr_rt);

  _WMI_RegisterDispatchTable(&wmi_echo_table);
  _WMI_RegisterDispatchTable(&wmi_recovery_table);
  _WMI_RegisterDispatchTable(&wmi_roam_table);

  // The HTT target-to-host inspection hook: the offload manager's HTT hook
  // dispatcher, through its registered operations.
  htt_tgt_hif_svc_set_inspect_hook(wmi_offldmgr_htt_hooks_dispatch);

  // The diag trace facility keeps the process domain's trace buffer.
  uint8_t* trace = (uint8_t*)cmnos_allocram_base(CMNOS_ARENA_GENERAL, WMI_DIAG_TRACE_BUF_BYTES);
  const int trace_rc = diag_lsm_f3_trace_init(trace, WMI_DIAG_TRACE_BUF_BYTES);
  if (trace_rc != 1) WLAN_MSG(MSG_LEGACY_ERROR, "WMI: diag trace buffer not taken (%d)", trace_rc);

  // The diag glue state, then the debug log: the WMI record it sends
  // through, the configuration table, the log.
  wdiag_init();
  static const wlan_log_wmi_ops dbglog_ops = {_wmi_dbglog_send_event, wmi_dbglog_status_hook};
  wlan_log_wmi_register(&dbglog_ops);
  if (plat_get_driver_mode() == PLAT_DRIVER_MODE_FTM) {
    WLAN_MSG(MSG_LEGACY_HIGH, "WMI: driver mode 1, debug log rebuilt");
    wlan_log_set_enabled(0);
  } else if (g_wlan_log.enabled) {
    WLAN_MSG(MSG_LEGACY_HIGH, "WMI: debug log already enabled");
    return;
  }
  _WMI_RegisterDispatchTable(&wmi_dbglog_table);
  wlan_log_init();
}

wmi_dispatch_table* _WMI_RegisterDispatchTable(wmi_dispatch_table* t) {
  wmi_svc_ctxt* c = g_wmi_svc_ctxt;
  A_ASSERT(c && t);
  A_ASSERT(t->thread <= WMI_DISPATCH_THREAD_BE);
  // A table registered twice would loop the list: keep the first registration.
  for (wmi_dispatch_table* x = c->list_head; x; x = x->next)
    if (x == t) return t;
  wmi_dispatch_forget();
  if (t->tlv_desc.words) wmitlv_register_desc(&t->tlv_desc);
  uint32_t lo = WMI_DISPATCH_ID_NONE_LOW, hi = 0;
  for (uint32_t i = 0; i < t->row_count; ++i) {
    const wmi_dispatch_entry* row = &t->rows[i];
    // Every command a table lists has a handler and a descriptor row: one
    // without a row would be refused by the TLV check whatever the host sent.
    wmitlv_attributes a = {};
    A_ASSERT(row->handler && wmitlv_get_attributes(row->cmd_id, WMITLV_INDEX_COUNT_ONLY, &a) == 0);
    if (row->cmd_id < lo) lo = row->cmd_id;
    if (row->cmd_id > hi) hi = row->cmd_id;
  }
  t->lowest_id = lo;
  t->highest_id = hi;
  t->next = nullptr;
  if (c->list_tail)
    c->list_tail->next = t;
  else
    c->list_head = t;
  c->list_tail = t;
  return t;
}

void _WMI_SetIntercept(uint32_t which, wmi_intercept_fn fn) {
  A_ASSERT(g_wmi_svc_ctxt && which < WMI_INTERCEPTS);
  g_wmi_svc_ctxt->intercept[which] = fn;
}

uint32_t _WMI_htc_connect_cb(htc_service* svc, uint32_t ep, const uint8_t* req_meta, uint32_t req_meta_len,
                             uint8_t* rsp_meta, uint32_t* rsp_meta_len) {
  if (g_wmi_svc_ctxt) g_wmi_svc_ctxt->endpoint = ep;
  if (rsp_meta_len) *rsp_meta_len = 0;
  return 0;
}

void _WMI_htc_recv_cb(uint32_t ep, wlan_buf_desc* buf) {
  if (WMI_DispatchCmd(ep, buf)) {
    buf->data -= HTC_HDR_ROOM;
    buf->next = nullptr;
    if (g_htc_ops.return_buffers) g_htc_ops.return_buffers(wmi_htc(), ep, buf);
  }
}

int _WMI_cmc_cmd_input(wlan_buf_desc* buf) {
  const int r = WMI_DispatchCmd(WMI_NON_HTC_ENDPOINT, buf);
  // Handled, dropped or refused: the command record goes back to the client.
  if (r) wmi_cmc_free_cmd(buf);
  return r;
}

void _WMI_cmc_send_complete(wmi_event_buf* ev) { _WMI_SendCompleteHandler(0, ev ? &ev->buf : nullptr); }

int _WMI_wls_cmd_input(uint8_t* data, uint32_t len) {
  if (!data || len > 0xffff) {
    WLAN_MSG(MSG_LEGACY_ERROR, "WMI: WLAN-service command of %u bytes dropped", len);
    return 1;
  }
  // A descriptor on the stack: no room beyond the message, so padding that
  // would grow it is refused by the TLV check.
  wlan_buf_desc d = {};
  d.data = data;
  d.length = (uint16_t)len;
  d.capacity = len;
  return WMI_DispatchCmd(WMI_NON_HTC_ENDPOINT, &d);
}

void _WMI_wls_send_complete(wmi_event_buf* ev) { _WMI_SendCompleteHandler(WMI_NON_HTC_ENDPOINT, ev ? &ev->buf : nullptr); }

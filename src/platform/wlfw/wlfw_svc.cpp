// Host control service (service 0x45).
//
// The host's WLAN driver brings the firmware up over this service: it
// registers for indications, announces its capabilities, hands over remote
// memory, downloads board and calibration data, configures the copy-engine
// pipes and sets the driver mode. Every callback runs on the platform thread
// inside xri_csi_handle_event, so the client table, the history and the state
// need no lock.
//
// Every request passes the bring-up state machine: a request in the wrong
// state is answered with error 0x5A, a malformed one with 0x30, and a
// refused request leaves the state as it was (the state moves only once the
// handler has accepted the request). Typical cold bring-up:
//   0 -0x34-> 3 -0x35 sent-> 4 -0x36-> 5 -0x37 sent-> 6 -0x24-> 7
//     -0x25/0x26-> 8 -> 9 (0x38) or 10 (0x21) -0x23-> 11 -0x22-> 12 -mode 4-> 13
// and the remote-region path 0 -0x2D-> 1 -0x2E-> 2 -0x2B sent-> 6.
#include "platform/wlfw/wlfw_svc.h"

#include <string.h>

#include "dal.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/plat_mem_region.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_thread.h"
#include "platform/plat_bdf.h"
#include "platform/plat_diag_mem.h"
#include "platform/plat_minidump.h"
#include "platform/plat_modem.h"
#include "platform/plat_restart.h"
#include "halphy/halphy_api.h"
#include "rfa/rfa_api.h"
#include "wlan/power/wal/wal_spm.h"
#include "platform/plat_init.h"
#include "platform/plat_log.h"
#include "platform/plat_main.h"
#include "platform/plat_remote_mem.h"
#include "platform/plat_soc.h"
#include "tovu.h"

CMNOS_ASSERT_FILE("wlfw_svc");

// The lines the assert reasons report, named by the check.
enum : uint32_t {
  LINE_CONNECT_NO_CLIENT = 509,  // a connect without the client handle
  LINE_CONNECT_NO_CONN = 513,    // a connect without room for the connection
  LINE_REQ_NO_HANDLE = 1718,     // a request without its handle
};

namespace {

constexpr uint32_t WLFW_REQ_FIRST = 0x20;
constexpr uint32_t WLFW_REQ_LAST = 0x43;
constexpr uint32_t PLAT_THREAD_MSG_IPA_CE_HALT = 82;
constexpr uint32_t PLAT_FEATURE_MINIDUMP_OFF = 0x10;

const err_image_version_type k_image_version[] = {
    {"WLAN", "WLAN.SIM.1.0-00001-FWSIM-1"},
};

// Bring-up states (the service state byte).
enum : uint8_t {
  ST_MSA_INFO = 1,
  ST_MSA_READY = 2,
  ST_HOST_CAP = 3,
  ST_MEM_REQ_SENT = 4,
  ST_MEM_RESP = 5,
  ST_FW_MEM_READY = 6,
  ST_CAP = 7,
  ST_DOWNLOAD = 8,
  ST_CAL_DONE = 9,
  ST_FW_READY = 10,
  ST_WLAN_CFG = 11,
  ST_MODE_ON = 12,
  ST_MODE_OFF = 13,
  ST_RESTART_OFF = 14,
};

uint64_t wlfw_now(void) {
  uint64_t t = 0;
  if (g_plat_ctxt.timer_handle) DalTimetick_GetTimetick64(g_plat_ctxt.timer_handle, &t);
  return t;
}

// Whether a client enabled an indication (false for ids it cannot enable).
bool wlfw_ind_enabled(const wlfw_ind_register_req_msg& r, uint16_t id) {
  switch (id) {
    case WLFW_FW_READY_IND: return r.fw_ready_enable_valid && r.fw_ready_enable;
    case WLFW_CAL_DOWNLOAD_IND: return r.cal_download_enable_valid && r.cal_download_enable;
    case WLFW_CAL_UPLOAD_IND: return r.cal_upload_enable_valid && r.cal_upload_enable;
    case WLFW_MSA_READY_IND: return r.msa_ready_enable_valid && r.msa_ready_enable;
    case WLFW_PIN_CONNECT_RESULT_IND: return r.pin_connect_result_enable_valid && r.pin_connect_result_enable;
    case WLFW_REQUEST_MEM_IND: return r.request_mem_enable_valid && r.request_mem_enable;
    case WLFW_FW_MEM_READY_IND: return r.fw_mem_ready_enable_valid && r.fw_mem_ready_enable;
    case WLFW_COLD_BOOT_CAL_DONE_IND: return r.cold_boot_cal_done_enable_valid && r.cold_boot_cal_done_enable;
    case WLFW_REJUVENATE_IND: return r.rejuvenate_enable_valid && r.rejuvenate_enable;
    case WLFW_XO_CAL_IND: return r.xo_cal_enable_valid && r.xo_cal_enable;
    case WLFW_CAL_DONE_IND: return r.cal_done_enable_valid && r.cal_done_enable;
    case WLFW_QDSS_TRACE_SAVE_IND: return r.qdss_trace_save_enable_valid && r.qdss_trace_save_enable;
    default: return false;
  }
}

bool wlfw_req_empty(const void* req, uint32_t len) { return !req || len == 0; }

}  // namespace

// ---- history, responses ---------------------------------------------------------------

// Indications are sent from the WLAN threads too (a calibration-file fetch
// runs on "WLAN RT" while the platform thread serves requests): the slot is
// claimed and the service state read atomically. The state is written only
// by the platform thread, always atomically.
void wlfw_hist_record(uint32_t msg_id, uint32_t kind) {
  uint32_t idx = __atomic_load_n(&g_plat_ctxt.history_idx, __ATOMIC_RELAXED);
  while (!__atomic_compare_exchange_n(&g_plat_ctxt.history_idx, &idx, (idx + 1) % WLFW_HISTORY_MAX, false,
                                      __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
  }
  const uint8_t state = __atomic_load_n(&g_plat_ctxt.svc_state, __ATOMIC_RELAXED);
  wlfw_hist_rec& h = g_plat_ctxt.history[idx % WLFW_HISTORY_MAX];
  h.msg_id = msg_id;
  h.kind = kind | ((uint32_t)state << 16);
  h.timestamp = wlfw_now();
  PLAT_LOG("wlfw hist: msg 0x%x kind %u state %u", msg_id, kind, state);
}

// Body of a header-only answer: every response structure starts with the
// header, and with its other fields zero only the header (and empty
// mandatory arrays) is encoded.
union wlfw_any_resp {
  wlfw_generic_resp_msg generic;
  wlfw_ind_register_resp_msg ind_register;
  wlfw_cap_resp_msg cap;
  wlfw_bdf_download_resp_msg bdf;
  wlfw_cal_upload_resp_msg cal_upload;
  wlfw_msa_info_resp_msg msa_info;
  wlfw_athdiag_read_resp_msg athdiag_read;
  wlfw_dynamic_feature_mask_resp_msg feature_mask;
  wlfw_data_upload_resp_msg data_upload;
  wlfw_exit_power_save_resp_msg exit_power_save;
  wlfw_get_info_resp_msg get_info;
};
WLAN_BSS wlfw_any_resp wlfw_simple_resp_buf;

xri_csi_error wlfw_send_simple_resp(xri_req_handle req_handle, uint16_t msg_id, uint32_t result, uint32_t error) {
  uint32_t len = xri_idl_get_message_c_struct_len(wlfw_svc_get_service_object(), XRI_IDL_RESPONSE, msg_id);
  A_ASSERT(len <= sizeof(wlfw_simple_resp_buf));
  memset(&wlfw_simple_resp_buf, 0, sizeof(wlfw_simple_resp_buf));
  wlfw_simple_resp_buf.generic.resp.result = result;
  wlfw_simple_resp_buf.generic.resp.error = error;
  xri_csi_error rc = xri_csi_send_resp(req_handle, msg_id, &wlfw_simple_resp_buf, len);
  if (rc != XRI_CSI_NO_ERR) PLAT_ERR("wlfw: response 0x%x not sent (%d)", msg_id, rc);
  return rc;
}

// ---- state machine ---------------------------------------------------------------------

bool wlfw_state_allows(uint32_t msg_id, uint32_t arg, uint8_t* next) {
  uint8_t s = g_plat_ctxt.svc_state;
  uint8_t n = s;
  bool ok = true;
  switch (msg_id) {
    case WLFW_FW_READY_IND: n = ST_FW_READY; break;
    case WLFW_WLAN_MODE_REQ:
      if (arg <= 2) {
        ok = s == ST_WLAN_CFG;
        n = ST_MODE_ON;
      } else if (arg == 3 || arg == 5 || arg == 6) {
        n = ST_MODE_ON;
      } else if (arg == PLAT_DRIVER_MODE_OFF) {
        ok = s == ST_MODE_ON;
        n = ST_MODE_OFF;
      } else if (arg == 7) {
        ok = s == ST_CAL_DONE;
        n = ST_MODE_ON;
      }
      break;
    case WLFW_WLAN_CFG_REQ:
      ok = s == ST_CAL_DONE || s == ST_FW_READY;
      n = ST_WLAN_CFG;
      break;
    case WLFW_CAP_REQ:
      if (g_plat_ctxt.restart_indicator == 0) {
        ok = s >= ST_MSA_READY;
        if (s == ST_MSA_READY || s == ST_FW_MEM_READY) n = ST_CAP;
      } else {
        ok = s >= ST_FW_MEM_READY;
        if (s == ST_FW_MEM_READY) n = ST_CAP;
      }
      break;
    case WLFW_BDF_DOWNLOAD_REQ:
    case WLFW_CAL_REPORT_REQ:
    case WLFW_M3_INFO_REQ:
      ok = s == ST_CAP || s == ST_DOWNLOAD;
      n = ST_DOWNLOAD;
      break;
    case WLFW_MSA_READY_IND:
      ok = s == ST_MSA_READY;
      n = ST_FW_MEM_READY;
      break;
    case WLFW_MSA_INFO_REQ:
      ok = s == 0 || s == ST_HOST_CAP || s == ST_MEM_REQ_SENT;
      n = ST_MSA_INFO;
      break;
    case WLFW_MSA_READY_REQ:
      ok = s == ST_MSA_INFO;
      n = ST_MSA_READY;
      break;
    case WLFW_HOST_CAP_REQ:
      ok = s == 0;
      n = ST_HOST_CAP;
      break;
    case WLFW_REQUEST_MEM_IND:
      ok = s == ST_HOST_CAP || s == ST_MEM_REQ_SENT;
      n = ST_MEM_REQ_SENT;
      break;
    case WLFW_RESPOND_MEM_REQ:
      ok = s == ST_MEM_REQ_SENT;
      n = ST_MEM_RESP;
      break;
    case WLFW_FW_MEM_READY_IND:
      ok = s == ST_MEM_RESP;
      n = ST_FW_MEM_READY;
      break;
    case WLFW_COLD_BOOT_CAL_DONE_IND:
      ok = s == ST_DOWNLOAD && g_plat_ctxt.dl_bdf_received && g_plat_ctxt.dl_first_boot &&
           g_plat_ctxt.dl_bdf_checksum_good;
      n = ST_CAL_DONE;
      break;
    case WLFW_CAL_DONE_IND:
      ok = s == (g_plat_ctxt.restart_indicator ? ST_MODE_ON : ST_FW_READY);
      break;
    default:
      break;
  }
  *next = n;
  return ok;
}

void wlfw_state_commit(uint32_t msg_id, uint8_t next) {
  __atomic_store_n(&g_plat_ctxt.svc_state, next, __ATOMIC_RELAXED);
  switch (msg_id) {
    case WLFW_BDF_DOWNLOAD_REQ: g_plat_ctxt.dl_bdf_received = 1; break;
    case WLFW_CAL_REPORT_REQ: g_plat_ctxt.dl_cal_report_received = 1; break;
    case WLFW_HOST_CAP_REQ: g_plat_ctxt.host_cap_valid = 1; break;
    case WLFW_M3_INFO_REQ: g_plat_ctxt.dl_first_boot = 1; break;
    default: break;
  }
}

int wlfw_state_check(uint32_t msg_id, uint32_t arg) {
  uint8_t next;
  if (!wlfw_state_allows(msg_id, arg, &next)) {
    PLAT_ERR("wlfw: msg 0x%x not allowed in state %u", msg_id, g_plat_ctxt.svc_state);
    return -1;
  }
  wlfw_state_commit(msg_id, next);
  return 0;
}

void wlfw_state_set(uint8_t state) { __atomic_store_n(&g_plat_ctxt.svc_state, state, __ATOMIC_RELAXED); }

// ---- indications ---------------------------------------------------------------------------

int wlfw_send_ind(uint16_t ind_id, void* body, uint32_t len) {
  // Nobody enabled it: nothing was sent, which is a failed send for the caller.
  int last = WLFW_IND_NO_CLIENT;
  for (wlfw_client_rec& c : g_plat_ctxt.clients) {
    if (!c.conn_handle || !wlfw_ind_enabled(c.reg, ind_id)) continue;
    last = xri_csi_send_ind(c.conn_handle, ind_id, body, len);
    if (last != XRI_CSI_NO_ERR) {
      PLAT_ERR("wlfw: indication 0x%x not sent (%d)", ind_id, last);
      continue;
    }
    wlfw_hist_record(ind_id, WLFW_HIST_IND_SENT);
    if (ind_id == WLFW_FW_READY_IND) c.fw_status |= WLFW_FW_STATUS_FW_READY_SENT;
    if (ind_id == WLFW_FW_MEM_READY_IND) c.fw_status |= WLFW_FW_STATUS_FW_MEM_READY_SENT;
  }
  if (last == WLFW_IND_NO_CLIENT) PLAT_ERR("wlfw: indication 0x%x enabled by no client, not sent", ind_id);
  return last;
}

void wlfw_send_fw_ready(void) {
  wlfw_state_check(WLFW_FW_READY_IND, 0);
  wlfw_empty_msg ind = {};
  wlfw_send_ind(WLFW_FW_READY_IND, &ind, sizeof(ind));
}

// ---- client table -----------------------------------------------------------------------------

wlfw_client_rec* wlfw_find_client(void* connection) {
  if (!connection) return nullptr;
  for (wlfw_client_rec& c : g_plat_ctxt.clients)
    if (c.conn_handle == connection) return &c;
  return nullptr;
}

// The connection token handed to the message service is the client handle
// itself: the record that holds it is the connection's record, also after the
// registration moved the connection into an older record.
int wlfw_connect_cb(xri_client_handle client_handle, void* service_cookie, void** connection) {
  A_ASSERT_LINE(client_handle != nullptr, LINE_CONNECT_NO_CLIENT);
  A_ASSERT_LINE(connection != nullptr, LINE_CONNECT_NO_CONN);
  wlfw_client_rec* rec = nullptr;
  for (wlfw_client_rec& c : g_plat_ctxt.clients) {
    if (!c.conn_handle && !c.reg.client_id_valid) {
      rec = &c;
      break;
    }
  }
  if (!rec) {
    // Every record carries a client id: reuse the one disconnected longest ago.
    for (wlfw_client_rec& c : g_plat_ctxt.clients)
      if (!c.conn_handle && (!rec || c.disconnect_seq < rec->disconnect_seq)) rec = &c;
    if (rec) PLAT_LOG("wlfw: reusing the record of disconnected client id %u", rec->reg.client_id);
  }
  if (!rec) {
    PLAT_ERR("wlfw: client table full, connection refused");
    return WLFW_CB_CONN_REFUSED;
  }
  memset(rec, 0, sizeof(*rec));
  rec->conn_handle = client_handle;
  *connection = client_handle;
  PLAT_LOG("wlfw: client connected (record %u)", (uint32_t)(rec - g_plat_ctxt.clients));
  return WLFW_CB_OK;
}

void wlfw_disconnect_cb(void* connection, void* service_cookie) {
  wlfw_client_rec* rec = wlfw_find_client(connection);
  if (!rec) {
    PLAT_ERR("wlfw: disconnect of a connection not in the table");
    return;
  }
  PLAT_LOG("wlfw: client disconnected (record %u)", (uint32_t)(rec - g_plat_ctxt.clients));
  if (g_plat_ctxt.reg_count) --g_plat_ctxt.reg_count;
  rec->conn_handle = nullptr;
  rec->disconnect_seq = ++g_plat_ctxt.disconnect_seq;
}

// ---- handlers -------------------------------------------------------------------------------

static void wlfw_handle_ind_register_req(wlfw_client_rec* rec, xri_req_handle req_handle,
                                         const wlfw_ind_register_req_msg* req, uint32_t len) {
  uint8_t next;
  if (!wlfw_state_allows(WLFW_IND_REGISTER_REQ, 0, &next)) {
    wlfw_send_error(req_handle, WLFW_IND_REGISTER_REQ, WLFW_ERR_INVALID_STATE);
    return;
  }
  if (wlfw_req_empty(req, len)) {
    wlfw_send_error(req_handle, WLFW_IND_REGISTER_REQ, WLFW_ERR_INVALID_ARG);
    return;
  }
  bool found = false;
  if (req->client_id_valid) {
    for (wlfw_client_rec& c : g_plat_ctxt.clients) {
      if (&c == rec || !c.reg.client_id_valid || c.reg.client_id != req->client_id) continue;
      // Take over the earlier record of this client id; the requesting record is freed.
      c.conn_handle = rec->conn_handle;
      memset(rec, 0, sizeof(*rec));
      rec = &c;
      found = true;
      PLAT_LOG("wlfw: client id %u found, registration kept", req->client_id);
      break;
    }
    if (!found) PLAT_LOG("wlfw: new client id %u", req->client_id);
  }
  rec->reg = *req;
  if (plat_msa_mapped) rec->fw_status |= WLFW_FW_STATUS_EARLY_STATE;
  wlfw_ind_register_resp_msg resp = {};
  resp.fw_status_valid = 1;
  resp.fw_status = rec->fw_status;
  xri_csi_send_resp(req_handle, WLFW_IND_REGISTER_REQ, &resp, sizeof(resp));
  ++g_plat_ctxt.reg_count;
  rec->fw_status |= WLFW_FW_STATUS_REGISTERED;
  if (!found && g_plat_ctxt.restart_indicator) platform_send_request_mem_ind();
}

static void wlfw_handle_wlan_mode_req(wlfw_client_rec* rec, xri_req_handle req_handle,
                                      const wlfw_wlan_mode_req_msg* req, uint32_t len) {
  plat_set_stage(&plat_mode_stage, 1);
  if (wlfw_req_empty(req, len) || !rec) {
    wlfw_send_error(req_handle, WLFW_WLAN_MODE_REQ, WLFW_ERR_INVALID_ARG);
    return;
  }
  uint32_t mode = req->mode;
  PLAT_LOG("wlfw: driver mode request %u (current %u)", mode, plat_get_driver_mode());
  if (plat_rejuv_pending == 1) {
    // Between the restart request and its acknowledgement the WLAN threads
    // and every registered mutex are gone: nothing may start on them.
    PLAT_ERR("wlfw: driver mode %u refused, a restart is pending", mode);
    wlfw_send_error(req_handle, WLFW_WLAN_MODE_REQ, WLFW_ERR_INVALID_STATE);
    plat_set_stage(&plat_mode_stage, 3);
    return;
  }
  if (plat_get_driver_mode() != PLAT_DRIVER_MODE_COLD_BOOT_CAL && mode == plat_get_driver_mode()) {
    wlfw_send_error(req_handle, WLFW_WLAN_MODE_REQ, WLFW_ERR_INVALID_ARG);
    return;
  }
  if (req->hw_debug_valid && req->hw_debug > 1) {
    wlfw_send_error(req_handle, WLFW_WLAN_MODE_REQ, WLFW_ERR_INVALID_ARG);
    return;
  }
  if (mode > PLAT_DRIVER_MODE_MAX) {
    // Refused before anything is stored: neither the mode nor the debug flag changes.
    PLAT_ERR("wlfw: driver mode %u out of range", mode);
    wlfw_send_error(req_handle, WLFW_WLAN_MODE_REQ, WLFW_ERR_INVALID_ARG);
    return;
  }
  uint8_t next;
  if (!wlfw_state_allows(WLFW_WLAN_MODE_REQ, mode, &next)) {
    PLAT_ERR("wlfw: driver mode %u not allowed in state %u", mode, g_plat_ctxt.svc_state);
    wlfw_send_error(req_handle, WLFW_WLAN_MODE_REQ, WLFW_ERR_INVALID_STATE);
    plat_set_stage(&plat_mode_stage, 3);
    return;
  }
  bool needs_init = mode <= 3 || mode == 6 || mode == 7;
  if (needs_init && g_plat_mem_region[PLAT_MEM_REGION_STATIC].size == 0) {
    // platform_init makes the RAM arenas from the memory regions that the
    // calibration report fills: without them the request cannot be served.
    PLAT_ERR("wlfw: driver mode %u before the calibration memory regions", mode);
    wlfw_send_error(req_handle, WLFW_WLAN_MODE_REQ, WLFW_ERR_INVALID_STATE);
    plat_set_stage(&plat_mode_stage, 3);
    return;
  }
  g_plat_ctxt.hw_debug = req->hw_debug_valid ? req->hw_debug : 0;
  g_plat_ctxt.driver_mode = (uint8_t)mode;
  wlfw_state_commit(WLFW_WLAN_MODE_REQ, next);
  plat_set_stage(&plat_mode_stage, 4);

  bool restart_init = false;
  if (needs_init) {
    plat_set_stage(&plat_mode_stage, 5);
    if (g_plat_ctxt.restart_indicator == 0) {
      plat_set_stage(&plat_mode_stage, 6);
      if (plat_hw_version == 0) PLAT_ERR("wlfw: wlan hw version not read");
    }
    plat_set_stage(&plat_mode_stage, 7);
    if (platform_init(g_plat_ctxt.hw_debug) != 0) {
      PLAT_ERR("wlfw: platform_init failed");
      wlfw_state_set(ST_FW_READY);
      wlfw_send_error(req_handle, WLFW_WLAN_MODE_REQ, WLFW_ERR_BRINGUP_FAILED);
      return;
    }
    plat_set_stage(&plat_mode_stage, 8);
    if (platform_kvns_core_disabled()) {
      plat_set_stage(&plat_mode_stage, 10);
      PLAT_LOG("wlfw: connectivity core services off, no WFC client");
    } else {
      plat_set_stage(&plat_mode_stage, 9);
      wfc_start_client();
    }
    restart_init = g_plat_ctxt.restart_indicator != 0;
  } else if (mode == PLAT_DRIVER_MODE_OFF) {
    plat_set_stage(&plat_mode_stage, 11);
    g_plat_ctxt.driver_mode = PLAT_DRIVER_MODE_OFF;
    platform_wlan_stop();
    plat_set_stage(&plat_mode_stage, 12);
    if (plat_hw_version == 0) PLAT_ERR("wlfw: wlan hw version not read");
    plat_set_stage(&plat_mode_stage, 13);
    wfc_release_client();
    plat_set_stage(&plat_mode_stage, 14);
    mcs_release_client();
    plat_set_stage(&plat_mode_stage, 15);
    plat_set_stage(&plat_mode_stage, 16);
    wlfw_state_set(g_plat_ctxt.restart_indicator ? ST_RESTART_OFF : ST_FW_READY);
  }
  wlfw_send_simple_resp(req_handle, WLFW_WLAN_MODE_REQ, WLFW_RESULT_SUCCESS, WLFW_ERR_NONE);
  if (g_plat_ctxt.restart_indicator) {
    if (mode == PLAT_DRIVER_MODE_OFF) {
      plat_set_stage(&plat_mode_stage, 17);
      tovu_anysignal_set(&g_plat_ctxt.svc_signal, PLAT_SIG_STOP);
      plat_set_stage(&plat_mode_stage, 18);
    } else {
      plat_set_stage(&plat_mode_stage, 19);
    }
    if (restart_init) {
      plat_set_stage(&plat_mode_stage, 20);
      wlfw_pin_connect_result_ind_msg ind = {};
      ind.pwr_pin_result_valid = 1;
      ind.pwr_pin_result = 1;
      wlfw_send_ind(WLFW_PIN_CONNECT_RESULT_IND, &ind, sizeof(ind));
      plat_set_stage(&plat_mode_stage, 21);
    }
  }
}

static void wlfw_handle_wlan_cfg_req(xri_req_handle req_handle, const wlfw_wlan_cfg_req_msg* req, uint32_t len) {
  uint8_t next;
  if (!wlfw_state_allows(WLFW_WLAN_CFG_REQ, 0, &next)) {
    PLAT_ERR("wlfw: wlan cfg not allowed in state %u", g_plat_ctxt.svc_state);
    wlfw_send_error(req_handle, WLFW_WLAN_CFG_REQ, WLFW_ERR_INVALID_STATE);
    return;
  }
  if (wlfw_req_empty(req, len)) {
    wlfw_send_error(req_handle, WLFW_WLAN_CFG_REQ, WLFW_ERR_INVALID_ARG);
    return;
  }
  if (req->host_version_valid) PLAT_LOG("wlfw: host version %s", req->host_version);
  // The whole request is checked before anything is changed.
  uint32_t err = platform_wlan_cfg_validate(req);
  if (err) {
    wlfw_send_error(req_handle, WLFW_WLAN_CFG_REQ, err);
    return;
  }
  platform_wlan_cfg_apply(req);
  wlfw_state_commit(WLFW_WLAN_CFG_REQ, next);
  wlfw_send_simple_resp(req_handle, WLFW_WLAN_CFG_REQ, WLFW_RESULT_SUCCESS, WLFW_ERR_NONE);
}

static void wlfw_handle_cap_req(xri_req_handle req_handle) {
  uint8_t next;
  if (!wlfw_state_allows(WLFW_CAP_REQ, 0, &next)) {
    PLAT_ERR("wlfw: capability not allowed in state %u", g_plat_ctxt.svc_state);
    wlfw_send_error(req_handle, WLFW_CAP_REQ, WLFW_ERR_INVALID_STATE);
    return;
  }
  wlfw_cap_resp_msg& cap = g_plat_ctxt.cap_resp;
  if (!cap.soc_id_valid) {
    if (platform_ccpm_init() != 0) {
      platform_por_check();
      tovu_busywait(50);
      wlfw_send_error(req_handle, WLFW_CAP_REQ, WLFW_ERR_BRINGUP_FAILED);
      return;
    }
    memset(&cap, 0, sizeof(cap));
    uint32_t part = 0, chip_id = 0, revision = 0;
    const uint32_t variant = halphy_rfa_GetChipInfo(&part, &chip_id, &revision);
    cap.chip_info_valid = 1;
    cap.chip_info.chip_id = chip_id;
    cap.chip_info.chip_family = variant;
    if (variant) {
      cap.board_id_valid = 1;
      cap.board_id = variant;
    }
    cap.soc_id_valid = 1;
    cap.soc_id = plat_hw_version;
    cap.fw_version_info_valid = 1;
    cap.fw_version_info.fw_version = WLFW_FW_VERSION;
    strncpy(cap.fw_version_info.fw_build_timestamp, WLFW_FW_BUILD_TIME, WLFW_BUILD_TIME_MAX - 1);
    cap.fw_build_id_valid = 1;
    strncpy(cap.fw_build_id, k_image_version[0].version, WLFW_BUILD_ID_MAX - 1);
    uint32_t rf = halphy_rfa_config_device_GetChipId();
    if (rf == 0x4001 || rf == 0x4002 || rf == 0x4007) {
      cap.rf_chip_value_valid = 1;
      cap.rf_chip_value = rf == 0x4001 ? 2 : 1;
    }
  }
  wlfw_state_commit(WLFW_CAP_REQ, next);
  xri_csi_send_resp(req_handle, WLFW_CAP_REQ, &cap, sizeof(cap));
}

static void wlfw_handle_ini_req(xri_req_handle req_handle, const wlfw_ini_req_msg* req, uint32_t len) {
  if (wlfw_req_empty(req, len)) {
    wlfw_send_error(req_handle, WLFW_INI_REQ, WLFW_ERR_INVALID_ARG);
    return;
  }
  if (g_plat_ctxt.restart_indicator == 0)
    wlan_log_set_host_enable(req->enablefwlog_valid && req->enablefwlog == 1);
  else
    PLAT_LOG("wlfw: firmware log request ignored after a restart");
  wlfw_send_simple_resp(req_handle, WLFW_INI_REQ, WLFW_RESULT_SUCCESS, WLFW_ERR_NONE);
}

static void wlfw_handle_vbatt_req(xri_req_handle req_handle, const wlfw_vbatt_req_msg* req, uint32_t len) {
  if (wlfw_req_empty(req, len)) {
    wlfw_send_error(req_handle, WLFW_VBATT_REQ, WLFW_ERR_INVALID_ARG);
    return;
  }
  uint64_t uv = req->voltage_uv;
  PLAT_LOG("wlfw: battery voltage %u uV", (uint32_t)uv);
  uint32_t level = g_plat_ctxt.batt_level;
  if (platform_soc_is_family4()) {
    level = uv > 3200000 ? 4 : (uv > 3000000 ? 3 : 2);
  } else if (platform_soc_is_variant_b()) {
    if (uv == 3200000)
      level = 7;
    else if (uv == 3300000)
      level = 4;
    else if (uv == 3000000)
      level = 2;
    else if (uv == 3100000)
      level = 6;
    else if (uv < 2850001)
      level = 5;
  } else {
    level = uv >= 3600001 ? 0 : (uv >= 3450000 ? 1 : 2);
  }
  g_plat_ctxt.batt_level = level;
  bool family = platform_soc_is_family1() || platform_soc_is_variant_a() || platform_soc_is_family4() ||
                platform_soc_is_variant_b() || platform_soc_is_family6() || platform_soc_is_variant_c();
  if (family && g_plat_ctxt.wlan_powered) {
    PLAT_LOG("wlfw: battery level %u to the power manager", level);
    wal_spm_vbatt_update(level);
  }
  wlfw_send_simple_resp(req_handle, WLFW_VBATT_REQ, WLFW_RESULT_SUCCESS, WLFW_ERR_NONE);
}

static void wlfw_handle_mac_addr_req(xri_req_handle req_handle, const wlfw_mac_addr_req_msg* req, uint32_t len) {
  if (wlfw_req_empty(req, len)) {
    wlfw_send_error(req_handle, WLFW_MAC_ADDR_REQ, WLFW_ERR_INVALID_ARG);
    return;
  }
  if (req->mac_addr_valid) {
    memcpy(g_plat_ctxt.mac_addr, req->mac_addr, sizeof(g_plat_ctxt.mac_addr));
    const uint8_t* m = g_plat_ctxt.mac_addr;
    PLAT_LOG("wlfw: MAC address %02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
  }
  wlfw_send_simple_resp(req_handle, WLFW_MAC_ADDR_REQ, WLFW_RESULT_SUCCESS, WLFW_ERR_NONE);
}

static void wlfw_handle_host_cap_req(xri_req_handle req_handle, const wlfw_host_cap_req_msg* req, uint32_t len) {
  uint8_t next;
  if (!wlfw_state_allows(WLFW_HOST_CAP_REQ, 0, &next)) {
    PLAT_ERR("wlfw: host capability not allowed in state %u", g_plat_ctxt.svc_state);
    wlfw_send_error(req_handle, WLFW_HOST_CAP_REQ, WLFW_ERR_INVALID_STATE);
    return;
  }
  if (wlfw_req_empty(req, len)) {
    wlfw_send_error(req_handle, WLFW_HOST_CAP_REQ, WLFW_ERR_INVALID_ARG);
    return;
  }
  PLAT_LOG("wlfw: host cap 0x10 %u/%u, 0x13 %u/%u", req->num_clients_valid, req->num_clients,
           req->kvns_core_disabled_valid, req->kvns_core_disabled);
  g_plat_ctxt.host_cap = *req;
  wlfw_state_commit(WLFW_HOST_CAP_REQ, next);
  if (wlfw_send_simple_resp(req_handle, WLFW_HOST_CAP_REQ, WLFW_RESULT_SUCCESS, WLFW_ERR_NONE) == XRI_CSI_NO_ERR)
    platform_send_request_mem_ind();
}

static void wlfw_handle_feature_mask_req(xri_req_handle req_handle, const wlfw_dynamic_feature_mask_req_msg* req,
                                         uint32_t len) {
  wlfw_dynamic_feature_mask_resp_msg resp = {};
  if (!wlfw_req_empty(req, len) && req->mask_valid) {
    resp.prev_mask_valid = 1;
    resp.prev_mask = g_plat_ctxt.feature_mask;
    resp.curr_mask_valid = 1;
    resp.curr_mask = req->mask;
    g_plat_ctxt.feature_mask = req->mask;
    platform_wlan_md_config((req->mask & PLAT_FEATURE_MINIDUMP_OFF) ? 0 : 1);
  }
  xri_csi_send_resp(req_handle, WLFW_DYNAMIC_FEATURE_MASK_REQ, &resp, sizeof(resp));
}

void wlfw_data_upload_set(uint32_t upload_id, uintptr_t addr0, uint32_t len0, uintptr_t addr1, uint32_t len1,
                          void (*done_cb)(void)) {
  plat_data_upload& u = g_plat_ctxt.upload;
  u.upload_id = upload_id;
  u.part_addr[0] = addr0;
  u.part_left[0] = len0;
  u.part_addr[1] = addr1;
  u.part_left[1] = len1;
  u.expected_seq = 0;
  u.done_cb = done_cb;
}

static void wlfw_handle_data_upload_req(xri_req_handle req_handle, const wlfw_data_upload_req_msg* req,
                                        uint32_t len) {
  wlfw_data_upload_resp_msg& resp = g_plat_ctxt.large_resp.data_upload;
  memset(&resp, 0, sizeof(resp));
  plat_data_upload& u = g_plat_ctxt.upload;
  if (wlfw_req_empty(req, len)) {
    wlfw_send_error(req_handle, WLFW_DATA_UPLOAD_REQ, WLFW_ERR_INVALID_ARG);
    return;
  }
  if (req->seg_id != u.expected_seq) {
    PLAT_ERR("wlfw: upload sequence %u, expected %u", req->seg_id, u.expected_seq);
    wlfw_send_error(req_handle, WLFW_DATA_UPLOAD_REQ, WLFW_ERR_INVALID_ARG);
    return;
  }
  ++u.expected_seq;
  uint32_t part = u.part_left[0] ? 0 : 1;
  uint32_t n = u.part_left[part] < WLFW_DATA_MAX ? u.part_left[part] : WLFW_DATA_MAX;
  if (n) memcpy(resp.data, reinterpret_cast<const void*>(u.part_addr[part]), n);
  u.part_addr[part] += n;
  u.part_left[part] -= n;
  // The upload ends once both parts are exhausted.
  bool end = u.part_left[0] == 0 && u.part_left[1] == 0;
  resp.upload_id_valid = 1;
  resp.upload_id = u.upload_id;
  resp.seg_id_valid = 1;
  resp.seg_id = req->seg_id;
  resp.data_valid = 1;
  resp.data_len = n;
  resp.end_valid = 1;
  resp.end = end ? 1 : 0;
  xri_csi_send_resp(req_handle, WLFW_DATA_UPLOAD_REQ, &resp, sizeof(resp));
  if (end && u.done_cb) {
    void (*cb)(void) = u.done_cb;
    u.done_cb = nullptr;
    cb();
  }
}

static void wlfw_handle_shutdown_req(xri_req_handle req_handle, const wlfw_shutdown_req_msg* req, uint32_t len) {
  if (wlfw_req_empty(req, len)) {
    wlfw_send_error(req_handle, WLFW_SHUTDOWN_REQ, WLFW_ERR_INVALID_ARG);
    return;
  }
  if (plat_state == 1) {
    // In modes 3, 6 and 7 platform_init leaves no WLAN threads and no
    // barrier: there is nobody to halt the copy engine or to meet.
    cmnos_thread_ctxt* rt = cmnos_thread_find_by_name("WLAN RT");
    if (rt) {
      // "WLAN RT" may be calibrating and waiting for a file the host will
      // no longer send: it would never reach the halt.
      plat_cal_fetch_close();
      cmnos_thread_msg_send_by_any(rt, PLAT_THREAD_MSG_IPA_CE_HALT, (uint32_t)cmnos_thread_self_id(), 0, nullptr,
                                   nullptr);
      PLAT_LOG("Sent msg to RT to halt IPA CE");
      cmnos_barrier_wait(&g_wlan_thread_barrier_platform);
    } else {
      PLAT_LOG("wlfw: shutdown without WLAN threads, no copy-engine halt");
    }
  }
  if (req->shutdown_valid) plat_state = 4;
  wlfw_send_simple_resp(req_handle, WLFW_SHUTDOWN_REQ, WLFW_RESULT_SUCCESS, WLFW_ERR_NONE);
}

static void wlfw_handle_rejuvenate_ack(void* connection, xri_req_handle req_handle) {
  // Only a restart whose indication went out and that is not acknowledged yet.
  if (plat_rejuv_pending != 1 || !g_plat_ctxt.rejuv_ind_sent) {
    PLAT_ERR("wlfw: restart acknowledgement without a pending restart");
    wlfw_send_error(req_handle, WLFW_REJUVENATE_ACK_REQ, WLFW_ERR_INVALID_STATE);
    return;
  }
  g_plat_ctxt.rejuv_ind_sent = 0;
  wlfw_handle_rejuvenate_ack_req(connection, req_handle);
}

// 0x3C: nothing of its body is used; it moves the state (7 and 8 to 8) and
// sets the first-boot flag, which after a restart (indicator 1 or 2) no
// board-data download sets.
static uint32_t wlfw_handle_m3_info_req(xri_req_handle req_handle, const wlfw_m3_info_req_msg* req, uint32_t len) {
  if (wlfw_req_empty(req, len)) {
    wlfw_send_error(req_handle, WLFW_M3_INFO_REQ, WLFW_ERR_INVALID_ARG);
    return WLFW_ERR_INVALID_ARG;
  }
  wlfw_send_simple_resp(req_handle, WLFW_M3_INFO_REQ, WLFW_RESULT_SUCCESS, WLFW_ERR_NONE);
  return 0;
}

// A request whose state check the dispatcher does before the owner's handler.
template <typename T>
static void wlfw_checked(uint32_t msg_id, xri_req_handle req_handle, const void* req, uint32_t len,
                         uint32_t (*handler)(xri_req_handle, const T*, uint32_t)) {
  uint8_t next;
  if (msg_id == WLFW_BDF_DOWNLOAD_REQ && (g_plat_ctxt.restart_indicator == 0 || g_plat_ctxt.restart_indicator > 2))
    g_plat_ctxt.dl_first_boot = 1;
  if (!wlfw_state_allows(msg_id, 0, &next)) {
    PLAT_ERR("wlfw: msg 0x%x not allowed in state %u", msg_id, g_plat_ctxt.svc_state);
    wlfw_send_error(req_handle, (uint16_t)msg_id, WLFW_ERR_INVALID_STATE);
    return;
  }
  if (handler(req_handle, static_cast<const T*>(req), len) == 0) wlfw_state_commit(msg_id, next);
}

int wlfw_process_req_cb(void* connection, xri_req_handle req_handle, unsigned int msg_id, void* req,
                        unsigned int req_len, void* service_cookie) {
  wlfw_hist_record(msg_id, WLFW_HIST_REQ_RECEIVED);
  wlfw_client_rec* rec = wlfw_find_client(connection);
  if (!rec) {
    PLAT_ERR("wlfw: request 0x%x from a connection not in the table", msg_id);
    return WLFW_CB_UNKNOWN_CONN;
  }
  A_ASSERT_LINE(req_handle != nullptr, LINE_REQ_NO_HANDLE);
  bool handled = msg_id >= WLFW_REQ_FIRST && msg_id <= WLFW_REQ_LAST;
  switch (handled ? msg_id : 0) {
    case WLFW_IND_REGISTER_REQ:
      wlfw_handle_ind_register_req(rec, req_handle, static_cast<const wlfw_ind_register_req_msg*>(req), req_len);
      break;
    case WLFW_WLAN_MODE_REQ:
      wlfw_handle_wlan_mode_req(rec, req_handle, static_cast<const wlfw_wlan_mode_req_msg*>(req), req_len);
      break;
    case WLFW_WLAN_CFG_REQ:
      wlfw_handle_wlan_cfg_req(req_handle, static_cast<const wlfw_wlan_cfg_req_msg*>(req), req_len);
      break;
    case WLFW_CAP_REQ: wlfw_handle_cap_req(req_handle); break;
    case WLFW_BDF_DOWNLOAD_REQ: wlfw_checked(msg_id, req_handle, req, req_len, wlfw_handle_bdf_download_req); break;
    case WLFW_CAL_REPORT_REQ: wlfw_checked(msg_id, req_handle, req, req_len, wlfw_handle_cal_report_req); break;
    case WLFW_M3_INFO_REQ: wlfw_checked(msg_id, req_handle, req, req_len, wlfw_handle_m3_info_req); break;
    case WLFW_CAL_DOWNLOAD_REQ:
      wlfw_handle_cal_download_req(req_handle, static_cast<const wlfw_cal_download_req_msg*>(req), req_len);
      break;
    case WLFW_CAL_UPLOAD_REQ:
      wlfw_handle_cal_upload_req(req_handle, static_cast<const wlfw_cal_upload_req_msg*>(req), req_len);
      break;
    case WLFW_MSA_INFO_REQ:
      platform_proc_msa_info_req(req_handle, static_cast<const wlfw_msa_info_req_msg*>(req), req_len);
      break;
    case WLFW_MSA_READY_REQ: platform_proc_msa_ready_req(req_handle); break;
    case WLFW_INI_REQ: wlfw_handle_ini_req(req_handle, static_cast<const wlfw_ini_req_msg*>(req), req_len); break;
    case WLFW_ATHDIAG_READ_REQ:
      wlfw_handle_athdiag_read_req(req_handle, static_cast<const wlfw_athdiag_read_req_msg*>(req), req_len);
      break;
    case WLFW_ATHDIAG_WRITE_REQ:
      wlfw_handle_athdiag_write_req(req_handle, static_cast<const wlfw_athdiag_write_req_msg*>(req), req_len);
      break;
    case WLFW_VBATT_REQ: wlfw_handle_vbatt_req(req_handle, static_cast<const wlfw_vbatt_req_msg*>(req), req_len); break;
    case WLFW_MAC_ADDR_REQ:
      wlfw_handle_mac_addr_req(req_handle, static_cast<const wlfw_mac_addr_req_msg*>(req), req_len);
      break;
    case WLFW_HOST_CAP_REQ:
      wlfw_handle_host_cap_req(req_handle, static_cast<const wlfw_host_cap_req_msg*>(req), req_len);
      break;
    case WLFW_RESPOND_MEM_REQ:
      platform_proc_remote_ddr_mem_req(req_handle, static_cast<const wlfw_respond_mem_req_msg*>(req), req_len);
      break;
    case WLFW_REJUVENATE_ACK_REQ: wlfw_handle_rejuvenate_ack(connection, req_handle); break;
    case WLFW_DYNAMIC_FEATURE_MASK_REQ:
      wlfw_handle_feature_mask_req(req_handle, static_cast<const wlfw_dynamic_feature_mask_req_msg*>(req), req_len);
      break;
    case WLFW_DATA_UPLOAD_REQ:
      wlfw_handle_data_upload_req(req_handle, static_cast<const wlfw_data_upload_req_msg*>(req), req_len);
      break;
    case WLFW_SHUTDOWN_REQ:
      wlfw_handle_shutdown_req(req_handle, static_cast<const wlfw_shutdown_req_msg*>(req), req_len);
      break;
    default: handled = false; break;
  }
  wlfw_hist_record(msg_id, WLFW_HIST_REQ_HANDLED);
  if (!handled) {
    PLAT_LOG("wlfw: request 0x%x not handled", msg_id);
    return WLFW_CB_NOT_HANDLED;
  }
  return WLFW_CB_OK;
}

// ---- registration -------------------------------------------------------------------------

int wlfw_svc_register(void) {
  xri_csi_options opt;
  XRI_CSI_OPTIONS_INIT(opt);
  XRI_CSI_OPTIONS_SET_INSTANCE_ID(opt, g_plat_ctxt.svc_instance);
  return xri_csi_register_with_options(wlfw_svc_get_service_object(), wlfw_connect_cb, wlfw_disconnect_cb,
                                       wlfw_process_req_cb, nullptr, &g_plat_ctxt.svc_params, &opt,
                                       &g_plat_ctxt.svc_handle);
}

void wlfw_svc_unregister(void) {
  if (g_plat_ctxt.svc_handle) xri_csi_unregister(g_plat_ctxt.svc_handle);
  g_plat_ctxt.svc_handle = nullptr;
}

const err_image_version_type* wlfw_image_version_records(void) { return k_image_version; }
uint32_t wlfw_image_version_record_count(void) { return sizeof(k_image_version) / sizeof(k_image_version[0]); }

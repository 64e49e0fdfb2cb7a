// Small WMI commands of the host interface: echo (liveness), recovery test
// (the host asks the firmware to fail), the generic unit-test command (test
// arguments routed to the module named by its id) and the block-ack
// negotiation group 0x8 (host-driven block-ack requests for the lower MAC).
//
// Every field comes from the host and is checked before use: a short or
// missing structure, an argument count beyond the array, a vdev id above
// 15, an unknown peer, a peer in the wrong state or a TID beyond the lower
// MAC's range makes the handler log and ignore the command.
#include <string.h>

#include "hostif/htc/pktlog.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_ops.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"

CMNOS_ASSERT_FILE("wmi_cmds");

namespace {

enum : uint32_t {
  WMI_BA_MAX_VDEVS = 16,
  WMI_PEER_STATE_MASK = 0xf,
  WMI_PEER_STATE_AUTHORIZED = 3,
  WMI_PEER_F_BA_CAPABLE = 1u << 0,
  WMI_PEER_F_QOS = 1u << 1,
  WMI_PEER_F_HT = 1u << 12,
  WMI_PEER_F_VHT = 1u << 25,
  WMI_UT_MODULE_POWER_DEBUG = 19,
  WMI_UT_MODULE_NOP = 81,
  WMI_UT_MAX_ARGS = 2048 / 4,       // the largest checked payload in words
};

// Unit-test module ids, in table order (first match wins).
constexpr uint32_t wmi_ut_modules[WMI_UNIT_TEST_MODULES] = {0,  4,  5,  52, 53, 38, 46, 18, 35, 22, 19, 9,  66, 50, 29,
                                                             61, 62, 40, 68, 11, 2,  12, 67, 43, 30, 47, 45, 77, 8,  81};
WLAN_BSS wlan_unit_test_fn wmi_ut_fns[WMI_UNIT_TEST_MODULES];
WLAN_BSS wmi_power_debug_fn wmi_ut_power_debug;
// Arguments of an unaligned command, copied so that handlers read aligned words.
WLAN_BSS uint32_t wmi_ut_args[WMI_UT_MAX_ARGS];

void wmi_ut_power_debug_entry(uint32_t argc, const uint32_t* args, uint8_t vdev_id, uint32_t token) {
  if (!wmi_ut_power_debug) {
    WLAN_MSG(MSG_LEGACY_ERROR, "WMI unit test: no power-debug entry for vdev %u", vdev_id);
    return;
  }
  wmi_ut_power_debug(argc, args, vdev_id);
}

void wmi_ut_nop_entry(uint32_t argc, const uint32_t* args, uint8_t vdev_id, uint32_t token) {
  WLAN_MSG(MSG_LEGACY_HIGH, "WMI unit test: no-op module, vdev %u argc %u token %u", vdev_id, argc, token);
}

int32_t wmi_ut_index(uint32_t module) {
  for (uint32_t i = 0; i < WMI_UNIT_TEST_MODULES; ++i)
    if (wmi_ut_modules[i] == module) return (int32_t)i;
  return -1;
}

void wmi_recovery_timer_setup(void) {
  if (!(g_wmi_glue.recovery.timer.flags & CMNOS_TIMER_FLAG_PREPARED))
    cmnos_timer_setfn(&g_wmi_glue.recovery.timer, recovery_delay_timer_handle, &g_wmi_glue.recovery);
}

// Packet log start and stop: the packet log reads the fixed parameters
// (padded by the TLV check to the firmware's 16 bytes).
void wmi_pktlog_enable_cmd(void* ctx, uint32_t id, void* tlvs, uint32_t len) {
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (!e) {
    WLAN_MSG(MSG_LEGACY_ERROR, "WMI pktlog enable: no parameters (len %u), ignored", len);
    return;
  }
  pktlog_enable(static_cast<const uint8_t*>(e->ptr), WMI_PKTLOG_ENABLE_CMD_SIZE);
}
void wmi_pktlog_disable_cmd(void* ctx, uint32_t id, void* tlvs, uint32_t len) { pktlog_disable(); }

constexpr uint32_t wmi_pktlog_desc[] = {
    WMITLV_ROW(WMI_PDEV_PKTLOG_ENABLE_CMDID, WMITLV_STRUC(WMITLV_TAG_PKTLOG_ENABLE_CMD, WMI_PKTLOG_ENABLE_CMD_SIZE)),
    WMITLV_ROW(WMI_PDEV_PKTLOG_DISABLE_CMDID, WMITLV_STRUC(WMITLV_TAG_PKTLOG_DISABLE_CMD, WMI_PKTLOG_DISABLE_CMD_SIZE)),
};
const wmi_dispatch_entry wmi_pktlog_rows[] = {{wmi_pktlog_enable_cmd, WMI_PDEV_PKTLOG_ENABLE_CMDID, 0},
                                              {wmi_pktlog_disable_cmd, WMI_PDEV_PKTLOG_DISABLE_CMDID, 0}};

// 0x1f003: fixed part and the argument words.
constexpr uint32_t wmi_ut_desc[] = {
    WMITLV_ROW(WMI_UNIT_TEST_CMDID, WMITLV_STRUC(WMITLV_TAG_UNIT_TEST_CMD, WMI_UNIT_TEST_CMD_SIZE),
               WMITLV_VAR(WMITLV_TAG_ARRAY_UINT32, 4)),
};
const wmi_dispatch_entry wmi_ut_rows[] = {{wlan_unit_test_cmd_handler, WMI_UNIT_TEST_CMDID, 0}};

// Block-ack group 0x8: {hdr, vdev id, mac 0-3, mac 4-5} and the per-command words.
constexpr uint32_t wmi_ba_desc[] = {
    WMITLV_ROW(WMI_ADDBA_CLEAR_RESP_CMDID, WMITLV_STRUC(WMITLV_TAG_ADDBA_CLEAR_RESP_CMD, WMI_BA_CMD_SIZE)),
    WMITLV_ROW(WMI_ADDBA_SEND_CMDID, WMITLV_STRUC(WMITLV_TAG_ADDBA_SEND_CMD, WMI_BA_CMD_SIZE + 4)),
    WMITLV_ROW(WMI_DELBA_SEND_CMDID, WMITLV_STRUC(WMITLV_TAG_DELBA_SEND_CMD, WMI_BA_CMD_MAX_SIZE)),
    WMITLV_ROW(WMI_ADDBA_SET_RESP_CMDID, WMITLV_STRUC(WMITLV_TAG_ADDBA_SET_RESP_CMD, WMI_BA_CMD_SIZE + 4)),
    WMITLV_ROW(WMI_SEND_SINGLEAMSDU_CMDID, WMITLV_STRUC(WMITLV_TAG_SEND_SINGLEAMSDU_CMD, WMI_BA_CMD_SIZE + 4)),
};
const wmi_dispatch_entry wmi_ba_rows[] = {
    {wlan_ba_cmd_handler, WMI_ADDBA_CLEAR_RESP_CMDID, 0}, {wlan_ba_cmd_handler, WMI_ADDBA_SEND_CMDID, 0},
    {wlan_ba_cmd_handler, WMI_DELBA_SEND_CMDID, 0},       {wlan_ba_cmd_handler, WMI_ADDBA_SET_RESP_CMDID, 0},
    {wlan_ba_cmd_handler, WMI_SEND_SINGLEAMSDU_CMDID, 0},
};

}  // namespace

WLAN_DATA wmi_dispatch_table wmi_unit_test_dispatch_table =
    wmi_dispatch_table_of(wmi_ut_rows, WMI_DISPATCH_THREAD_RX, wmi_ut_desc);
WLAN_DATA wmi_dispatch_table wmi_ba_dispatch_table = wmi_dispatch_table_of(wmi_ba_rows, WMI_DISPATCH_THREAD_RX, wmi_ba_desc);
WLAN_DATA wmi_dispatch_table wmi_pktlog_dispatch_table =
    wmi_dispatch_table_of(wmi_pktlog_rows, WMI_DISPATCH_THREAD_RX, wmi_pktlog_desc);

// ---- echo -----------------------------------------------------------------------

void _wmi_echo_cmd_handler(void* ctx, uint32_t id, void* tlvs, uint32_t len) {
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (!e) {
    WLAN_MSG(MSG_LEGACY_ERROR, "WMI echo: no structure (len %u), ignored", len);
    return;
  }
  _wmi_echo_event(wmitlv_word(e, WMI_ECHO_W_VALUE));
}

int _wmi_echo_event(uint32_t value) {
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, WMI_ECHO_EVENT_SIZE);
  if (!ev) {
    // The host sees no reply; it retries or gives up on its own.
    WLAN_MSG(MSG_LEGACY_ERROR, "WMI echo: no event buffer, %#x unanswered", value);
    return -1;
  }
  wmi_tlv_writer w = {ev->payload, WMI_ECHO_EVENT_SIZE};
  w.tlv(WMITLV_TAG_ECHO_EVENT, WMI_ECHO_EVENT_SIZE - WMITLV_HDR_LEN);
  w.u32(value);
  return wmi_event_send_or_free(ev, WMI_ECHO_EVENTID, WMI_ECHO_EVENT_SIZE);
}

// ---- recovery test ----------------------------------------------------------------

void _wmi_recovery_test_cmd_handler(void* ctx, uint32_t id, void* tlvs, uint32_t len) {
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (!e) {
    WLAN_MSG(MSG_LEGACY_ERROR, "WMI recovery test: no structure (len %u), ignored", len);
    return;
  }
  _wmi_set_recovery_test_params(wmitlv_word(e, WMI_RECOVERY_TEST_W_MODE), wmitlv_word(e, WMI_RECOVERY_TEST_W_DELAY_MS));
}

void _wmi_set_recovery_test_params(uint32_t mode, uint32_t delay_ms) {
  g_wmi_glue.recovery.mode = mode;
  g_wmi_glue.recovery.fired = 0;
  WLAN_MSG(MSG_LEGACY_HIGH, "WMI recovery test: mode %u delay %u ms", mode, delay_ms);
  if (mode == WMI_RECOVERY_MODE_BRSSI_1 || mode == WMI_RECOVERY_MODE_BRSSI_2) {
    const uint32_t type = mode == WMI_RECOVERY_MODE_BRSSI_1 ? 1 : 2;
    if (wmi_dev_brssi_oneshot(0, type, delay_ms) != 0)
      WLAN_MSG(MSG_LEGACY_ERROR, "WMI recovery test: mode %u needs vdev 0, ignored", mode);
    return;
  }
  if (mode == WMI_RECOVERY_MODE_ASSERT_NOW) A_ASSERT_FAIL();
  if (delay_ms == 0xffffffffu) delay_ms = cmnos_get_time_ms();
  wmi_recovery_timer_setup();
  cmnos_timer_disarm(&g_wmi_glue.recovery.timer);
  cmnos_timer_arm(&g_wmi_glue.recovery.timer, (uint64_t)delay_ms * 1000u, 0);
}

void recovery_delay_timer_handle(cmnos_timer* timer, void* arg) {
  g_wmi_glue.recovery.fired = 1;
  if (g_wmi_glue.recovery.mode == WMI_RECOVERY_MODE_ASSERT_ON_TIMER) A_ASSERT_FAIL();
}

void wmi_glue_start(void* glue_ctx) { wmi_recovery_timer_setup(); }

// ---- unit test ----------------------------------------------------------------------

int wlan_unit_test_register(uint32_t module_id, wlan_unit_test_fn fn) {
  const int32_t i = wmi_ut_index(module_id);
  if (i < 0 || module_id == WMI_UT_MODULE_POWER_DEBUG || module_id == WMI_UT_MODULE_NOP) return -1;
  wmi_ut_fns[i] = fn;
  return 0;
}

void wlan_unit_test_set_power_debug(wmi_power_debug_fn fn) { wmi_ut_power_debug = fn; }

void wlan_unit_test_cmd_handler(void* ctx, uint32_t id, void* tlvs, uint32_t len) {
  const wmitlv_array_entry* fixed = wmitlv_struc(tlvs, 0);
  if (!fixed) {
    WLAN_MSG(MSG_LEGACY_ERROR, "WMI unit test: no structure (len %u), dropped", len);
    return;
  }
  const wmitlv_array_entry* arr = wmitlv_entry(tlvs, 1);
  const uint32_t vdev = wmitlv_word(fixed, WMI_UNIT_TEST_W_VDEV_ID),
                 module = wmitlv_word(fixed, WMI_UNIT_TEST_W_MODULE_ID);
  const uint32_t argc = wmitlv_word(fixed, WMI_UNIT_TEST_W_ARG_COUNT),
                 token = wmitlv_word(fixed, WMI_UNIT_TEST_W_DIAG_TOKEN);
  if (argc > arr->count) {
    WLAN_MSG(MSG_LEGACY_ERROR, "WMI unit test: %u arguments announced, %u sent: dropped", argc, arr->count);
    return;
  }
  WLAN_LOG("WMI unit test: vdev %u module %u argc %u token %u array %u", vdev,
           module, argc, token, arr->count);
  const int32_t i = wmi_ut_index(module);
  if (i < 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "WMI unit test: module %u unknown, ignored", module);
    return;
  }
  wlan_unit_test_fn fn = wmi_ut_fns[i];
  if (module == WMI_UT_MODULE_POWER_DEBUG) fn = wmi_ut_power_debug_entry;
  if (module == WMI_UT_MODULE_NOP) fn = wmi_ut_nop_entry;
  if (!fn) {
    WLAN_MSG(MSG_LEGACY_MED, "WMI unit test: module %u not present, ignored", module);
    return;
  }
  const uint32_t* args = nullptr;
  if (argc) {
    if (argc > WMI_UT_MAX_ARGS) return;  // cannot happen: the array lies inside the checked payload
    memcpy(wmi_ut_args, arr->ptr, argc * 4u);
    args = wmi_ut_args;
  }
  // The modules take the vdev id as a byte. A wider id names no vdev: it is handed on as
  // 0xff (no slot) so that it cannot alias a low slot (256 would reach vdev 0).
  uint8_t vdev_id = (uint8_t)vdev;
  if (vdev > 0xffu) {
    WLAN_MSG(MSG_LEGACY_ERROR, "WMI unit test: vdev id %u names no vdev, passed as 0xff", vdev);
    vdev_id = 0xff;
  }
  fn(argc, args, vdev_id, token);
}

// ---- block ack ------------------------------------------------------------------------

void wlan_ba_cmd_handler(void* ctx, uint32_t id, void* tlvs, uint32_t len) {
  if (id < WMI_ADDBA_CLEAR_RESP_CMDID || id > WMI_SEND_SINGLEAMSDU_CMDID || id == WMI_ADDBA_STATUS_CMDID) return;
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (!e) {
    WLAN_MSG(MSG_LEGACY_ERROR, "WMI BA: cmd %#x without structure, ignored", id);
    return;
  }
  const uint32_t vdev = wmitlv_word(e, WMI_BA_W_VDEV_ID);
  if (vdev >= WMI_BA_MAX_VDEVS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "WMI BA: cmd %#x for vdev %u ignored", id, vdev);
    return;
  }
  uint8_t mac[6];
  const uint32_t m03 = wmitlv_word(e, WMI_BA_W_MAC_LO), m45 = wmitlv_word(e, WMI_BA_W_MAC_HI);
  wlan_put_le32(mac, m03);
  wlan_put_le16(mac + 4, (uint16_t)m45);
  wmi_ba_peer peer = {};
  if (wmi_dev_ba_find_peer(vdev, mac, &peer) != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "WMI BA: cmd %#x: no such peer on vdev %u", id, vdev);
    return;
  }
  if (peer.is_bss_peer) return;
  const bool ok = (peer.state & WMI_PEER_STATE_MASK) == WMI_PEER_STATE_AUTHORIZED && (peer.flags & WMI_PEER_F_QOS) &&
                  (peer.flags & (WMI_PEER_F_HT | WMI_PEER_F_VHT)) &&
                  (id == WMI_ADDBA_CLEAR_RESP_CMDID || (peer.flags & WMI_PEER_F_BA_CAPABLE)) &&
                  (id != WMI_SEND_SINGLEAMSDU_CMDID || (peer.flags & WMI_PEER_F_VHT));
  if (!ok) {
    WLAN_MSG(MSG_LEGACY_MED, "WMI BA: cmd %#x: peer not ready (flags %#x)", id, peer.flags);
    return;
  }
  wmi_ba_request req = {};
  req.wal_peer = peer.wal_peer;
  const uint32_t tids = wmi_wal_ba_max_tid();
  switch (id) {
    case WMI_ADDBA_CLEAR_RESP_CMDID: req.kind = 0; break;
    case WMI_ADDBA_SEND_CMDID:
      req.kind = 1;
      req.tid = wmitlv_word(e, WMI_BA_W_TID);
      break;
    case WMI_DELBA_SEND_CMDID:
      req.kind = 2;
      req.tid = wmitlv_word(e, WMI_BA_W_TID);
      req.value0 = wmitlv_word(e, WMI_BA_W_VALUE0);
      req.value1 = wmitlv_word(e, WMI_BA_W_VALUE1);
      break;
    case WMI_ADDBA_SET_RESP_CMDID:
      req.kind = 3;
      req.value0 = wmitlv_word(e, WMI_BA_W_VALUE) & 0xff;
      break;
    default:
      req.kind = 4;
      req.tid = wmitlv_word(e, WMI_BA_W_TID);
      break;
  }
  if (id != WMI_ADDBA_CLEAR_RESP_CMDID && id != WMI_ADDBA_SET_RESP_CMDID && req.tid >= tids) {
    WLAN_MSG(MSG_LEGACY_ERROR, "WMI BA: cmd %#x: TID %u out of range, ignored", id, req.tid);
    return;
  }
  wmi_wal_ba_handle_host_cmd(&req);
}

// Sensor-report relay.
//
// Flow: the first client to register makes the relay send event 0x34001
// {1} (start reports); the host answers with command 0x34001 records of
// kind 0 carrying a report value, which the relay hands to every client when
// it differs from the last one. A client that registers later gets the last
// report at once. When the last client leaves, a five-second stop timer is
// armed; if nobody registered meanwhile the relay forgets the last report
// and sends event 0x34001 {0}. Kind 1 says the host stopped on its own
// (the started state is cleared), kind 2 asks the relay to start again.
// Everything runs on "WLAN RT" (the command, the timer and the module calls).
#include "wlan/device/wlan_mawc.h"

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wlan/device/obj/wlan_dev.h"

CMNOS_ASSERT_FILE("wlan_mawc");

WLAN_BSS wlan_mawc_ctx* g_wlan_mawc_ctx;
WLAN_BSS static wlan_mawc_ctx wlan_mawc_ctx_block;

namespace {

constexpr uint32_t MAWC_POOL_FLAGS = POOL_FLAG_CLEAR | POOL_FLAG_ARENA3_A | POOL_FLAG_NO_LOCK;
constexpr uint32_t MAWC_UT_INJECT = 1;
constexpr uint32_t MAWC_UT_DEFAULT_REPORT = 2;
constexpr uint32_t MAWC_INJECT_BYTES = WMI_HDR_LEN + WMI_MAWC_SENSOR_REPORT_CMD_SIZE;

constexpr uint32_t wlan_mawc_desc[] = {WMITLV_ROW(
    WMI_MAWC_SENSOR_REPORT_CMDID, WMITLV_STRUC(WMITLV_TAG_MAWC_SENSOR_REPORT_CMD, WMI_MAWC_SENSOR_REPORT_CMD_SIZE))};
const wmi_dispatch_entry wlan_mawc_rows[] = {{wlan_mawc_sensor_report_cmd, WMI_MAWC_SENSOR_REPORT_CMDID, 0}};
WLAN_DATA wmi_dispatch_table wlan_mawc_table =
    wmi_dispatch_table_of(wlan_mawc_rows, WMI_DISPATCH_THREAD_RX, wlan_mawc_desc);

void wlan_mawc_deliver(wlan_mawc_ctx* c, uint32_t value) {
  WLAN_MSG(MSG_LEGACY_MED, "MAWC: deliver last %u new %u", c->last_report, value);
  if (value == c->last_report) return;
  for (wlan_mawc_client* e = c->head; e; e = e->next) e->cb(e->client_id, value, e->ctx);
  c->last_report = value;
}

void wlan_mawc_stop_timer_fn(cmnos_timer*, void* arg) {
  wlan_mawc_ctx* c = static_cast<wlan_mawc_ctx*>(arg);
  if (c->head) return;
  c->last_report = 0;
  wlan_mawc_send_wmi_sensor_enable_event(0);
}

// Unit-test module 61: argument 0 = 1 injects command 0x34001 with report
// argument 1 (2 when absent) and kind argument 2 (0 when absent).
void wlan_mawc_unit_test(uint32_t argc, const uint32_t* args, uint8_t, uint32_t) {
  if (argc < 1 || args[0] != MAWC_UT_INJECT) {
    WLAN_MSG(MSG_LEGACY_MED, "MAWC unit test: argc %u, nothing to do", argc);
    return;
  }
  const uint32_t report = argc > 1 ? args[1] : MAWC_UT_DEFAULT_REPORT;
  const uint32_t kind = argc > 2 ? args[2] : WLAN_MAWC_KIND_REPORT;
  WLAN_MSG(MSG_LEGACY_HIGH, "MAWC unit test: inject report %u kind %u", report, kind);
  alignas(4) uint8_t cmd[MAWC_INJECT_BYTES];
  wlan_put_le32(cmd, WMI_MAWC_SENSOR_REPORT_CMDID);
  wlan_put_le32(cmd + 4, wmitlv_hdr(WMITLV_TAG_MAWC_SENSOR_REPORT_CMD, WMI_MAWC_SENSOR_REPORT_CMD_SIZE - 4));
  wlan_put_le32(cmd + 8, report);
  wlan_put_le32(cmd + 12, kind);
  _WMI_wls_cmd_input(cmd, sizeof cmd);
}

}  // namespace

int wlan_mawc_init(wlan_dev* dev) {
  if (!dev || !dev->vdev_count) return -1;
  wlan_mawc_ctx* c = &wlan_mawc_ctx_block;
  *c = {};
  c->tail = &c->head;
  c->pool = pool_init_proxy_base_no_assert(sizeof(wlan_mawc_client), WLAN_MAWC_CLIENTS_PER_VDEV * dev->vdev_count,
                                           MAWC_POOL_FLAGS);
  if (!c->pool) {
    WLAN_MSG(MSG_LEGACY_ERROR, "MAWC: no pool for %u vdevs, relay off", dev->vdev_count);
    return -1;
  }
  cmnos_timer_setfn(&c->stop_timer, wlan_mawc_stop_timer_fn, c);
  g_wlan_mawc_ctx = c;
  _WMI_RegisterDispatchTable(&wlan_mawc_table);
  if (wlan_unit_test_register(WLAN_MAWC_UT_MODULE, wlan_mawc_unit_test) != 0)
    WLAN_MSG(MSG_LEGACY_ERROR, "MAWC: unit-test module %u not registered", WLAN_MAWC_UT_MODULE);
  return 0;
}

int wlan_mawc_register_client(uint32_t client_id, wlan_mawc_cb cb, void* ctx) {
  wlan_mawc_ctx* c = g_wlan_mawc_ctx;
  if (!c || !c->pool || !cb) {
    WLAN_MSG(MSG_LEGACY_ERROR, "MAWC: register %u without a relay", client_id);
    return -1;
  }
  for (wlan_mawc_client* e = c->head; e; e = e->next)
    if (e->client_id == client_id && e->cb == cb && e->ctx == ctx) {
      WLAN_MSG(MSG_LEGACY_ERROR, "MAWC: client %u already registered", client_id);
      return -1;
    }
  wlan_mawc_client* n = static_cast<wlan_mawc_client*>(_pool_alloc(c->pool));
  if (!n) {
    WLAN_MSG(MSG_LEGACY_ERROR, "MAWC: no entry for client %u", client_id);
    return -1;
  }
  *n = {nullptr, client_id, cb, ctx};
  const bool was_empty = c->head == nullptr;
  *c->tail = n;
  c->tail = &n->next;
  if (was_empty) {
    if (!c->started) {
      wlan_mawc_send_wmi_sensor_enable_event(1);
      return 0;
    }
    cmnos_timer_disarm(&c->stop_timer);
  }
  if (c->last_report) cb(client_id, c->last_report, ctx);
  return 0;
}

int wlan_mawc_deregister_client(uint32_t client_id, wlan_mawc_cb cb, void* ctx) {
  wlan_mawc_ctx* c = g_wlan_mawc_ctx;
  if (!c) return -1;
  for (wlan_mawc_client** link = &c->head; *link; link = &(*link)->next) {
    wlan_mawc_client* e = *link;
    if (e->client_id != client_id || e->cb != cb || e->ctx != ctx) continue;
    *link = e->next;
    if (c->tail == &e->next) c->tail = link;
    _pool_free(c->pool, e);
    if (!c->head) cmnos_timer_arm(&c->stop_timer, WLAN_MAWC_STOP_DELAY_US, 0);
    return 0;
  }
  WLAN_MSG(MSG_LEGACY_ERROR, "MAWC: deregister of unknown client %u", client_id);
  return -1;
}

int wlan_mawc_send_wmi_sensor_enable_event(uint32_t enable) {
  wlan_mawc_ctx* c = g_wlan_mawc_ctx;
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, WMI_MAWC_ENABLE_SENSOR_EVENT_SIZE);
  if (!ev) {
    // Not fatal: the started state stays as it was, so the next
    // registration or restart request sends the event again.
    WLAN_MSG(MSG_LEGACY_ERROR, "MAWC: no event buffer for sensor enable %u", enable);
    return -1;
  }
  wmi_tlv_writer w = {wmi_event_payload(ev), WMI_MAWC_ENABLE_SENSOR_EVENT_SIZE};
  w.tlv(WMITLV_TAG_MAWC_ENABLE_SENSOR_EVENT, WMI_MAWC_ENABLE_SENSOR_EVENT_SIZE - 4);
  w.u32(enable);
  if (c) c->started = enable;
  (void)_WMI_SendEvent(ev, WMI_MAWC_ENABLE_SENSOR_EVENTID, WMI_MAWC_ENABLE_SENSOR_EVENT_SIZE, WMI_ROUTE_CMC);
  return 0;
}

void wlan_mawc_sensor_report_cmd(void*, uint32_t cmd_id, void* tlvs, uint32_t len) {
  wlan_mawc_ctx* c = g_wlan_mawc_ctx;
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (!e || !c) {
    WLAN_MSG(MSG_LEGACY_ERROR, "MAWC: command %#x (len %u) without TLVs or relay", cmd_id, len);
    return;
  }
  if (cmd_id != WMI_MAWC_SENSOR_REPORT_CMDID) return;
  const uint32_t report = wmitlv_word(e, WMI_MAWC_SENSOR_REPORT_W_VALUE);
  const uint32_t kind = wmitlv_word(e, WMI_MAWC_SENSOR_REPORT_W_KIND);
  WLAN_MSG(MSG_LEGACY_MED, "MAWC: report %u kind %u", report, kind);
  switch (kind) {
    case WLAN_MAWC_KIND_REPORT:
      wlan_mawc_deliver(c, report);
      break;
    case WLAN_MAWC_KIND_HOST_STOPPED:
      WLAN_MSG(MSG_LEGACY_HIGH, "MAWC: the host stopped reporting");
      c->started = 0;
      break;
    case WLAN_MAWC_KIND_RESTART:
      WLAN_MSG(MSG_LEGACY_HIGH, "MAWC: the host asks for a restart");
      if (c->head) {
        wlan_mawc_send_wmi_sensor_enable_event(1);
        wlan_mawc_deliver(c, 0);
      }
      break;
    default:
      WLAN_MSG(MSG_LEGACY_MED, "MAWC: kind %u ignored", kind);
      break;
  }
}

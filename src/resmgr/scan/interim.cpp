// Interim definitions of the scan scheduler, until it lands.
#include "resmgr/scan/interim.h"

#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_allocram.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "resmgr/scan/scan_api.h"

struct interim_scan_sch {
  wlan_dev* dev;
  uint32_t limit;
  uint32_t n;
  wlan_scan_chan_evt_dispatcher chan_evt[2];   // one per MAC
};
WLAN_BSS interim_scan_sch interim_scan;

// Stands in for the scan scheduler: a context that keeps its arguments.
int wlan_scan_sch_init(void** out, wlan_dev* dev, uint32_t limit, uint32_t n, uint32_t) {
  if (!out) return -1;
  interim_scan = {dev, limit, n, {}};
  *out = &interim_scan;
  return 0;
}
// Stands in for the relay's allocator: plain arena-3 blocks.
void* wlan_lpi_alloc(uint32_t size) {
  return cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, size);
}
// Stands in for the scheduler's per-MAC channel-event dispatchers.
wlan_scan_chan_evt_dispatcher* wlan_scan_get_chan_evt_dispatcher(void* scan_sch, uint32_t mac) {
  auto* s = static_cast<interim_scan_sch*>(scan_sch);
  return s && mac < 2 ? &s->chan_evt[mac] : nullptr;
}
// Stands in for the channel-event dispatch: every registered client is told.
void wlan_scan_chan_evt_dispatch(void* ctx, const void* event) {
  auto* d = static_cast<wlan_scan_chan_evt_dispatcher*>(ctx);
  if (!d) return;
  for (const wlan_scan_chan_evt_client& c : d->clients)
    if (c.fn) c.fn(c.ctx, event);
}

// ---- the scheduler's event-handler registration (the handlers are kept for tests to call) ----

WLAN_BSS interim_scan_evt_handlers interim_scan_evt;

// Stands in for the scheduler's handler list.
int wlan_scan_sch_register_evt_handler(wlan_scan_evt_handler_fn fn, void* ctx) {
  interim_scan_evt_handlers& h = interim_scan_evt;
  for (uint32_t i = 0; i < h.count; ++i)
    if (h.fn[i] == fn && h.ctx[i] == ctx) return 0;
  if (h.count >= INTERIM_SCAN_EVT_HANDLERS) return -1;
  h.fn[h.count] = fn;
  h.ctx[h.count] = ctx;
  ++h.count;
  return 0;
}
void interim_scan_evt_raise(const wlan_scan_event* ev) {
  for (uint32_t i = 0; i < interim_scan_evt.count; ++i) interim_scan_evt.fn[i](interim_scan_evt.ctx[i], ev);
}

// ---- the scheduler's request queries ----

WLAN_BSS uint32_t interim_scan_cur_requester;
WLAN_BSS uint8_t interim_scan_ctx_marker;
// Stands in for the scheduler's context: one per firmware.
void* wlan_scan_get_ctx(wlan_dev*) { return &interim_scan_ctx_marker; }
// Stands in for the running request: the requester word the test set.
int wlan_scan_sch_cur_req_match(void* ctx, uint32_t kind, uint32_t value) {
  return ctx && kind == 2 && interim_scan_cur_requester && interim_scan_cur_requester == value ? 1 : 0;
}
// Stands in for the scheduler's channel filter: no scan runs for it to block.
void wlan_scan_sch_update_chan_filter(wlan_vdev*, uint32_t, uint32_t, uint32_t) {}

// ---- the scan module's device settings ----

WLAN_DATA uint32_t interim_wlan_scan_channels = 16;
WLAN_BSS uint32_t interim_scan_pdev_time;
// Stands in for the scan module's supported list: the knob's count of channels.
uint32_t wlan_scan_supported_channels(void) { return interim_wlan_scan_channels; }
// Stands in for the scan module's time parameter: stored.
void wlan_scan_set_pdev_time_param(uint32_t value) { interim_scan_pdev_time = value; }

// ---- the low-power scan relay's commands ----

WLAN_BSS interim_lpscan_knobs interim_lpscan;

namespace {
constexpr uint32_t WLS_ROUTE = 0x01000000;
constexpr uint32_t TAG_SCAN_CTRL = 0x128, TAG_MEASURE = 0x129;
constexpr uint32_t MEASURE_BYTES = 88;  // header and 21 words

constexpr uint32_t interim_lpi_desc[] = {
    WMITLV_ROW(0x2b001, WMITLV_STRUC(TAG_SCAN_CTRL, 16)),
    WMITLV_ROW(0x2b002, WMITLV_STRUC(TAG_MEASURE, MEASURE_BYTES), WMITLV_VAR(WMITLV_TAG_ARRAY_UINT32, 4),
               WMITLV_VAR(WMITLV_TAG_ARRAY_FIXED_STRUC, 36), WMITLV_VAR(WMITLV_TAG_ARRAY_FIXED_STRUC, 36),
               WMITLV_VAR(WMITLV_TAG_ARRAY_BYTE, 1)),
};

// Class-0 room for long results: 12 bytes in front of the payload.
alignas(4) WLAN_BSS uint8_t interim_lpi_buf[12 + INTERIM_LPSCAN_RESULTS_MAX];
void interim_lpi_release(void*) {}

// A pooled event, or the relay's own buffer (class 0) beyond 372 bytes,
// routed to the WLAN-service server.
void send_routed(uint32_t id, const uint8_t* payload, uint32_t len) {
  if (len > WMI_EVT_LARGE_MAX_PAYLOAD) {
    if (len > INTERIM_LPSCAN_RESULTS_MAX) return;
    wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS0, len);
    if (!ev) return;
    memcpy(interim_lpi_buf + 12, payload, len);
    wmi_event_set_class0(ev, interim_lpi_buf + 12, interim_lpi_release, nullptr);
    wmi_event_send_or_free(ev, id | WLS_ROUTE, len);
    return;
  }
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, len);
  if (!ev) return;
  memcpy(wmi_event_payload(ev), payload, len);
  wmi_event_send_or_free(ev, id | WLS_ROUTE, len);
}

// Stands in for the relay's scan-report control.
void interim_scan_ctrl_cmd(void*, uint32_t, void* tlvs, uint32_t) {
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (!e) return;
  interim_lpscan.scan_ctrl_cmds++;
  interim_lpscan.scan_ctrl_enable = wmitlv_word(e, 1);
  interim_lpscan.scan_ctrl_value = wmitlv_word(e, 2);
}

// Stands in for the relay's measurement job: records it and answers as
// scripted.
void interim_measure_cmd(void*, uint32_t, void* tlvs, uint32_t) {
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (!e) return;
  interim_lpscan_knobs& k = interim_lpscan;
  k.measure_cmds++;
  for (uint32_t i = 0; i < 22; ++i) k.measure_words[i] = wmitlv_word(e, i);
  const wmitlv_array_entry* ch = wmitlv_entry(tlvs, 1);
  const wmitlv_array_entry* ss = wmitlv_entry(tlvs, 2);
  k.measure_channels = ch ? ch->count : 0;
  k.measure_ssids = ss ? ss->count : 0;
  const uint32_t job = wmitlv_word(e, 2);
  if (k.results_len >= 8 && k.results_len <= sizeof k.results) {
    uint8_t buf[sizeof k.results];
    memcpy(buf, k.results, k.results_len);
    wlan_put_le32(buf + 4, job);
    send_routed(0x2b001, buf, k.results_len);
  }
  if (k.send_status) {
    uint8_t st[8];
    wlan_put_le32(st, k.status);
    wlan_put_le32(st + 4, job);
    send_routed(0x2b002, st, sizeof st);
  }
}

const wmi_dispatch_entry interim_lpi_rows[] = {{interim_scan_ctrl_cmd, 0x2b001, 0}, {interim_measure_cmd, 0x2b002, 0}};
}  // namespace

// Stands in for the relay's command table.
WLAN_DATA wmi_dispatch_table wlan_lpi_dispatch_table =
    wmi_dispatch_table_of(interim_lpi_rows, WMI_DISPATCH_THREAD_RX, interim_lpi_desc);

// Interim definitions of the scan manager, the scan channel table and the
// OCE results, until they land.
#include "resmgr/scan/interim.h"

#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_timer.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "resmgr/scan/scan_api.h"
#include "resmgr/scan/wlan_scan_hdl.h"
#include "resmgr/scan/wlan_scan_mgr.h"
#include "resmgr/scan/wlan_scan_sm.h"
#include "wlan/device/obj/wlan_dev.h"

WLAN_DATA interim_scan_mgr_knobs interim_scan_mgr = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {}, 0, 0, 0, 0, 0, 0, 0};

namespace {
constexpr uint32_t INTERIM_EVENTS = 32;
// The stand-in's context: its scheduler, the running entry and the events
// waiting for the 0 ms timer.
struct interim_mgr {
  wlan_scan_sch_ctxt* sch;
  wlan_dev* dev;
  wlan_scan_sch_entry* running;
  wlan_scan_hdl* hdl[2];
  cmnos_timer timer;
  uint32_t pending;           // events queued
  wlan_scan_event ev[INTERIM_EVENTS];
};
WLAN_BSS interim_mgr g_interim_mgr;
WLAN_BSS wlan_scan_chan_evt_dispatcher g_interim_chan_evt[2];
// The descriptor and IE bytes a start hands to MAC 0's handle.
WLAN_BSS wlan_scan_req g_interim_req;
WLAN_BSS uint8_t g_interim_ies[WLAN_SCAN_MAX_IE_LEN + 64];

// What the manager's completion does to every handle: the scan and stop
// bits cleared, the maximum-scan-time timer disarmed.
void end_on_handles(interim_mgr* m) {
  for (wlan_scan_hdl* h : m->hdl)
    if (h) {
      h->state &= (uint16_t)~(WLAN_SCAN_HDL_ST_SCANNING | WLAN_SCAN_HDL_ST_STOP_REQ);
      (void)cmnos_timer_disarm(&h->max_scan_timer);
    }
}

void mgr_timer_cb(cmnos_timer*, void* arg) {
  interim_mgr* m = static_cast<interim_mgr*>(arg);
  while (m->pending) {
    wlan_scan_event ev = m->ev[0];
    memmove(m->ev, m->ev + 1, sizeof(wlan_scan_event) * (m->pending - 1));
    --m->pending;
    if (ev.type == WLAN_SCAN_EVT_COMPLETED) {
      m->running = nullptr;
      end_on_handles(m);
    }
    wlan_scan_sch_process_event(m->sch, &ev);
  }
}

void post(interim_mgr* m, const wlan_scan_sch_entry* e, uint32_t type) {
  if (m->pending >= INTERIM_EVENTS) return;
  wlan_scan_event& ev = m->ev[m->pending++];
  ev = {};
  ev.type = type;
  ev.requester = e->requester;
  ev.requester_id = e->requester_id;
  ev.scan_id = e->scan_id;
  ev.vdev_id = e->req.vdev_id;
  ev.num_chan = e->req.num_chan;
  ev.chan_list = e->req.chan_list;
  ev.chan_freq = e->req.num_chan ? e->req.chan_list[0] : 0;
  cmnos_timer_arm(&m->timer, 0, 0);
}
}  // namespace

// Stands in for the scan manager: a context bound to its scheduler, with
// the scan handle of each MAC.
int wlan_scan_mgr_init(void** out, wlan_scan_sch_ctxt* sch, wlan_dev* dev, uint32_t setting) {
  if (!out) return -1;
  g_interim_mgr = {};
  g_interim_mgr.sch = sch;
  g_interim_mgr.dev = dev;
  const uint32_t macs = dev ? (dev->mac_count < 2 ? dev->mac_count : 2u) : 0u;
  for (uint32_t mac = 0; mac < macs; ++mac) {
    const int st = wlan_scan_hdl_create(&g_interim_mgr, &g_interim_mgr.hdl[mac], dev, 0, 0, mac);
    if (st != 0) return st;
    g_interim_mgr.hdl[mac]->sch = sch;
  }
  cmnos_timer_setfn(&g_interim_mgr.timer, mgr_timer_cb, &g_interim_mgr);
  g_interim_mgr.timer.flags |= CMNOS_TIMER_FLAG_IGNORE_ARMED;
  interim_scan_mgr.setting = setting;
  memset(g_interim_chan_evt, 0, sizeof g_interim_chan_evt);
  *out = &g_interim_mgr;
  return 0;
}
// Stands in for the scan start: the knob's status; MAC 0's handle runs the
// request. With auto_run a request the handle cannot run reports its start
// and its completion from the timer.
int wlan_scan_mgr_scan_start(void* mgr, wlan_scan_sch_entry* e) {
  interim_mgr* m = static_cast<interim_mgr*>(mgr);
  ++interim_scan_mgr.starts;
  if (interim_scan_mgr.start_status) return (int)interim_scan_mgr.start_status;
  m->running = e;
  interim_scan_mgr.band_mark = 0;
  // Only MAC 0's handle runs (the policy every request gets here). The
  // manager clears the handles at each completion, which a test that feeds
  // the events itself bypasses: a new start finds them clear.
  end_on_handles(m);
  int st = -1;
  if (wlan_scan_hdl* h = m->hdl[0]) {
    wlan_scan_req& req = g_interim_req;
    uint8_t* ies = g_interim_ies;
    req = e->req;
    req.ie_len = (uint16_t)wlan_scan_sch_copy_ies(m->sch, e, ies, sizeof g_interim_ies);
    req.ie = req.ie_len ? ies : nullptr;
    uint32_t id = e->scan_id;
    st = wlan_scan_start(h, &req, e->requester, e->requester_id, e->priority, &id, 0);
  }
  if (interim_scan_mgr.auto_run && st != 0) {
    post(m, e, WLAN_SCAN_EVT_STARTED);
    post(m, e, WLAN_SCAN_EVT_COMPLETED);
  }
  return 0;
}
// Stands in for the scan stop: every handle stops; their machines report
// the completion.
int wlan_scan_mgr_scan_stop(void* mgr, uint32_t, uint32_t scan_id, uint32_t kind) {
  interim_mgr* m = static_cast<interim_mgr*>(mgr);
  ++interim_scan_mgr.stops;
  interim_scan_mgr.last_stop_scan_id = scan_id;
  if (!m->running || m->running->scan_id != scan_id) return 14;
  for (wlan_scan_hdl* h : m->hdl)
    if (h) (void)wlan_scan_stop(h, m->running->requester, scan_id, kind);
  return 0;
}
// Stands in for the manager's event preprocessing: the handle's event as
// the record the scheduler takes, passed on from the timer with auto_run
// (without it the test feeds the events itself).
void wlan_scan_mgr_preprocess_event(wlan_scan_hdl* h, uint32_t type, uint32_t reason, uint32_t chan,
                                    uint32_t fourth, uint32_t extra) {
  interim_mgr* m = &g_interim_mgr;
  if (!h || !m->running || !interim_scan_mgr.auto_run) return;
  if (type == WLAN_SCAN_EVT_COMPLETED) (void)cmnos_timer_disarm(&h->max_scan_timer);
  if (m->pending >= INTERIM_EVENTS) return;
  wlan_scan_event& ev = m->ev[m->pending++];
  ev = {};
  ev.type = type;
  ev.reason = reason;
  ev.chan_freq = chan;
  ev.requester = h->requester;
  ev.requester_id = h->requester_id;
  ev.scan_id = h->scan_id;
  ev.vdev_id = h->req.vdev_id;
  ev.num_chan = (uint32_t)h->cnt_2g + h->cnt_5g;
  ev.chan_list = m->running->req.chan_list;
  ev.synthetic = fourth;
  ev.mac_id = h->scanhdl_id;
  ev.extra = extra;
  cmnos_timer_arm(&m->timer, 0, 0);
}
// Stands in for the manager's setting.
uint32_t wlan_scan_mgr_setting(const void*) { return interim_scan_mgr.setting; }
// Stands in for the quiet-restart flag: the knob.
uint32_t wlan_scan_mgr_quiet_flag(const void*) { return interim_scan_mgr.quiet; }
void wlan_scan_mgr_clear_quiet_flag(void*) { interim_scan_mgr.quiet &= ~1u; }
// Stands in for the host channel list: installed on every MAC.
void wlan_scan_mgr_set_chan_list(void* mgr, const void* tlvs) {
  interim_mgr* m = static_cast<interim_mgr*>(mgr);
  ++interim_scan_mgr.chan_list_cmds;
  for (wlan_scan_hdl* h : m->hdl)
    if (h) wlan_scan_set_chan_list(h, tlvs);
}
// Stands in for the per-MAC handle lookup.
wlan_scan_hdl* wlan_scan_mgr_get_scan_hdl(void* mgr, uint32_t mac) {
  interim_mgr* m = static_cast<interim_mgr*>(mgr);
  if (!m || !m->dev || m->dev->mac_count > 2 || mac >= m->dev->mac_count) return nullptr;
  return m->hdl[mac];
}
// Stands in for the scan policy: `legacy`.
uint32_t wlan_scan_mgr_get_scan_policy(const void*) { return 0; }
// Stands in for the current scan record: its band mark, and MAC 0 as the
// MAC still scanning (byte 7) while a request runs.
uint8_t wlan_scan_mgr_cur_scan_byte(const void*, uint32_t i) {
  if (i == WLAN_SCAN_MGR_REC_BAND_MARK) return (uint8_t)interim_scan_mgr.band_mark;
  return i == 7 && g_interim_mgr.running ? 1 : 0;
}
// Stands in for the band-boundary check: the mark is kept and counted; the
// recompute changes nothing (every request keeps `legacy`).
void wlan_scan_mgr_set_band_mark(void*, uint8_t mark) {
  interim_scan_mgr.band_mark = mark;
  ++interim_scan_mgr.band_mark_changes;
}
uint32_t wlan_scan_mgr_policy_recompute_check(void*) { return interim_scan_mgr.recompute_stops; }
// Stand in for adaptive dwell's per-visit hooks: counted.
void wlan_scan_adaptive_active_start(wlan_scan_hdl*, uint32_t, uint32_t) { ++interim_scan_mgr.adaptive_active; }
void wlan_scan_adaptive_passive_start(wlan_scan_hdl*, uint32_t, uint32_t) { ++interim_scan_mgr.adaptive_passive; }
void wlan_scan_adaptive_probe_tx_done(wlan_scan_hdl*, uint32_t status) {
  if (status == 0) ++interim_scan_mgr.adaptive_probe_done;
}
void wlan_scan_adaptive_visit_end(wlan_scan_hdl*) { ++interim_scan_mgr.adaptive_ends; }
// Stands in for the hidden-BSS mark: none.
uint32_t wlan_scan_mgr_hidden_bss(const void*) { return 0; }
// Stands in for the probe-request OUI of the scan handles: recorded.
void wlan_scan_mgr_set_probe_req_oui(void* mgr, uint32_t oui) {
  interim_scan_mgr.probe_oui = oui;
  for (wlan_scan_hdl* h : static_cast<interim_mgr*>(mgr)->hdl)
    if (h) h->probe_oui = oui;
}
// Stand in for the adaptive-dwell and requester-alternation commands: counted.
void wlan_scan_adaptive_dwell_cmd(void*, const void* fixed, const void* array) {
  ++interim_scan_mgr.adaptive_cmds;
  const auto* fx = static_cast<const wmitlv_array_entry*>(fixed);
  const auto* arr = static_cast<const wmitlv_array_entry*>(array);
  interim_scan_mgr.adaptive_enable = fx && fx->ptr ? wmitlv_word(fx, 1) : 0;
  interim_scan_mgr.adaptive_has_array = arr && arr->ptr ? 1 : 0;
  for (uint32_t i = 0; i < 4; ++i)
    interim_scan_mgr.adaptive_words[i] = arr && arr->ptr ? wlan_get_le32(static_cast<const uint8_t*>(arr->ptr) + 4 * (i + 1)) : 0;
}
void wlan_scan_mgr_requester_alt_cmd(void*, const void*, const void*) { ++interim_scan_mgr.alt_cmds; }

// Stands in for adaptive dwell's step table: empty rows.
namespace {
WLAN_BSS wlan_scan_adaptive_row g_interim_steps[WLAN_SCAN_ADAPTIVE_MODES][WLAN_SCAN_ADAPTIVE_BANDS];
}  // namespace
wlan_scan_adaptive_row* wlan_scan_adaptive_step_row(uint32_t mode, uint32_t band) {
  if (mode >= WLAN_SCAN_ADAPTIVE_MODES || band >= WLAN_SCAN_ADAPTIVE_BANDS) return nullptr;
  return &g_interim_steps[mode][band];
}
// Stands in for a handle's adaptive-dwell settings: the default mode 3 (off).
void wlan_scan_adaptive_get_values(const wlan_scan_hdl*, wlan_scan_adaptive_values* out) {
  if (out) *out = {3, 0, 0, 0};
}

// Stands in for the scheduler's per-MAC channel-event dispatchers.
wlan_scan_chan_evt_dispatcher* wlan_scan_get_chan_evt_dispatcher(void* scan_sch, uint32_t mac) {
  return scan_sch && mac < 2 ? &g_interim_chan_evt[mac] : nullptr;
}
// Stands in for the channel-event dispatch: every registered client is told.
void wlan_scan_chan_evt_dispatch(void* ctx, const void* event) {
  auto* d = static_cast<wlan_scan_chan_evt_dispatcher*>(ctx);
  if (!d) return;
  for (const wlan_scan_chan_evt_client& c : d->clients)
    if (c.fn) c.fn(c.ctx, event);
}
// Stands in for the relay's allocator: plain arena-3 blocks.
void* wlan_lpi_alloc(uint32_t size) {
  return cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, size);
}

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

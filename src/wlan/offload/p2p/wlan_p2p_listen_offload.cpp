// P2P listen offload (see wlan_p2p_listen_offload.h).
#include "wlan/offload/p2p/wlan_p2p_listen_offload.h"

#include <string.h>

#include "buf/wlan_buf.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "resmgr/scan/wlan_11d_scan.h"
#include "resmgr/scan/wlan_scan.h"
#include "resmgr/scan/wlan_scan_sch.h"
#include "wal/core/wal_local_frame.h"
#include "wal/datapath/ratectrl/wal_rc.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_scan_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/offload_api.h"

namespace {

constexpr uint32_t kHdr = 24, kRatesMax = 15, kReqTypesMax = 10;
constexpr uint8_t kFcProbeReq = 0x40, kFcAction = 0xd0, kFcProbeRsp = 0x50, kCatPublic = 4, kActP2p = 9;
constexpr uint8_t kEidSsid = 0, kEidRates = 1, kEidExtRates = 50, kEidVendor = 221;
constexpr uint8_t kP2pOui[4] = {0x50, 0x6f, 0x9a, 0x09}, kWpsOui[4] = {0x00, 0x50, 0xf2, 0x04};
constexpr uint8_t kBcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
constexpr char kListenSsid[] = "DIRECT-";
constexpr uint32_t kListenSsidLen = sizeof kListenSsid - 1;  // 7
constexpr uint8_t kP2pAttrDeviceId = 3, kP2pAttrDeviceInfo = 13;
constexpr uint16_t kWpsReqDevType = 0x106a, kWpsDevName = 0x1011;
// Words of the start (and, word 1 alone, the stop) command's fixed parameters.
enum : uint32_t {
  LO_W_VDEV = 1, LO_W_CTRL = 2, LO_W_CHAN = 3, LO_W_DURATION = 4, LO_W_PERIOD = 5, LO_W_COUNT = 6,
  LO_W_TYPES_LEN = 7, LO_W_TMPL_LEN = 8,
};
constexpr uint32_t kDevNameMax = 32, kSeqMod = 2048, kRateWord = 0x200003, kRcClass = 3;
constexpr uint32_t kBufFlags = 0x1;

WLAN_BSS wlan_p2p_lo_ctx g_lo;
WLAN_BSS wlan_dev* g_lo_dev;
WLAN_BSS uint32_t g_lo_table_registered;

wlan_vdev* vdev_of(uint32_t id) {
  return g_lo_dev && id < wlan_dev_vdev_slots(g_lo_dev) ? g_lo_dev->vdevs[id] : nullptr;
}
wlan_scan_sch_ctxt* sch(void) { return g_lo_dev ? wlan_scan_get_ctx(g_lo_dev) : nullptr; }

void send_stopped(uint32_t vdev_id, uint32_t reason) {
  WLAN_MSG(MSG_LEGACY_HIGH, "p2p listen offload: vdev %u stopped, reason %u", vdev_id, reason);
  wmi_event_buf* ev = _WMI_AllocEvent(3, WMI_P2P_LO_STOPPED_EVENT_BYTES);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "p2p listen offload: no event buffer for the stop of vdev %u", vdev_id);
    return;
  }
  wmi_tlv_writer w = {ev->payload, WMI_P2P_LO_STOPPED_EVENT_BYTES};
  w.tlv(WMITLV_TAG_P2P_LO_STOPPED_EVENT, 8);
  w.u32(vdev_id);
  w.u32(reason);
  wmi_event_send_or_free(ev, WMI_P2P_LISTEN_OFFLOAD_STOPPED_EVENTID, WMI_P2P_LO_STOPPED_EVENT_BYTES);
}

bool host_asleep(const wlan_p2p_lo_ctx* c) {
  if (c->asleep_override & 2) return c->asleep_override & 1;
  return c->dev && wlan_wow_get_state(c->dev) == 1;
}

void stop_scan(wlan_p2p_lo_ctx* c) {
  if (!(c->flags & P2P_LO_F_SCAN_PENDING)) return;
  if (wlan_scan_sch_ctxt* s = sch()) (void)wlan_scan_sch_rem(s, c->vdev_id, P2P_LO_SCAN_REQUESTER, WLAN_SCAN_REM_SCAN_ID, c->scan_id);
  c->flags &= ~P2P_LO_F_SCAN_PENDING;
}

void start_listen(wlan_p2p_lo_ctx* c) {
  static_assert(sizeof(wlan_scan_req) <= 2048, "the request fits the stack");
  wlan_scan_req req;
  memset(&req, 0, sizeof req);
  req.vdev_id = (uint16_t)c->vdev_id;
  req.num_chan = 1;
  req.chan_list[0] = c->channel;
  req.dwell_active = req.dwell_passive = (uint16_t)c->duration;
  req.min_rest = 0;
  req.max_rest = 20;
  req.repeat_probe = 0;
  req.probe_spacing = 10;
  req.max_scan_time = (uint16_t)(c->period + 1000 > 0xffff ? 0xffff : c->period + 1000);
  req.probe_delay = 0;
  req.num_ssids = 1;
  req.ssids[0].len = sizeof kListenSsid;  // with its terminating zero
  memcpy(req.ssids[0].ssid, kListenSsid, sizeof kListenSsid);
  wlan_scan_sch_ctxt* s = sch();
  const int st = s ? wlan_scan_sch_add(s, &req, P2P_LO_SCAN_REQUESTER, 0, P2P_LO_SCAN_PRIORITY, &c->scan_id) : -1;
  if (st != 0) WLAN_MSG(MSG_LEGACY_ERROR, "p2p listen offload: vdev %u listen not queued (%d)", c->vdev_id, st);
  c->flags |= P2P_LO_F_SCAN_PENDING;
  if (c->state == P2P_LO_ST_IDLE || c->state == P2P_LO_ST_LISTENING) {
    cmnos_timer_disarm(&c->timer);
    cmnos_timer_arm(&c->timer, (uint64_t)c->period * 1000u, 0);
  }
  ++c->listens;
}

void scan_evt(wlan_scan_sch_ctxt*, wlan_scan_event* ev, void* arg, uint32_t) {
  auto* c = static_cast<wlan_p2p_lo_ctx*>(arg);
  if (!c || !c->in_use || !ev || ev->scan_id != c->scan_id) return;
  if (ev->type == WLAN_SCAN_EVT_FOREIGN_CHANNEL_EXIT || ev->type == WLAN_SCAN_EVT_COMPLETED) {
    c->flags &= ~P2P_LO_F_SCAN_PENDING;
    c->state = P2P_LO_ST_IDLE;
  } else if (ev->type == WLAN_SCAN_EVT_STARTED || ev->type == WLAN_SCAN_EVT_RESTARTED) {
    c->state = P2P_LO_ST_LISTENING;
  }
}

void vdev_evt(wlan_vdev* v, wlan_vdev_event* ev, void* ctx) {
  auto* c = static_cast<wlan_p2p_lo_ctx*>(ctx);
  if (!c || !c->in_use || !ev || !v || v->id != c->vdev_id) return;
  const bool end = ev->code == WLAN_VDEV_EV_DOWN || ev->code == WLAN_VDEV_EV_STOP ||
                   (ev->code == WLAN_VDEV_EV_UP && v->type == WLAN_VDEV_TYPE_AP);
  if (!end) return;
  const uint32_t id = c->vdev_id;
  (void)wlan_scan_offload_vdev_stop(id, WLAN_SCAN_OFFLOAD_KIND_P2P_LO);
  send_stopped(id, P2P_LO_REASON_REFUSED);
}

// The requested device types of a WPS element and the check of its
// attribute lengths; false when an attribute has a length its type forbids
// or runs past the element.
uint32_t wps_len_of(uint16_t t) {
  switch (t) {
    case 0x1002: case 0x1003: case 0x1004: case 0x1008: case 0x1009: case 0x100f: case 0x1010: case 0x1012:
    case 0x1053: return 2;
    case 0x1005: case 0x101e: case 0x1054: case 0x106a: return 8;
    case 0x100d: case 0x1022: case 0x1026: case 0x1028: case 0x103a: case 0x103b: case 0x103c: case 0x1041:
    case 0x1044: case 0x104a: case 0x1057: case 0x1061: case 0x1062: return 1;
    case 0x1014: case 0x1015: case 0x103d: case 0x103e: return 32;
    case 0x1016: case 0x1017: case 0x101a: case 0x1039: case 0x103f: case 0x1040: case 0x1047: case 0x1048: return 16;
    case 0x1020: return 6;
    case 0x102c: return 54;
    case 0x102d: return 4;
    default: return 0;  // any length
  }
}

struct probe_view {
  const uint8_t* ssid = nullptr;
  uint32_t ssid_len = 0;
  uint8_t rates[kRatesMax] = {};
  uint32_t n_rates = 0;
  bool p2p = false;
  const uint8_t* device_id = nullptr;
  const uint8_t* req_types[kReqTypesMax] = {};
  uint32_t n_req_types = 0;
};

bool parse_wps(const uint8_t* a, uint32_t n, probe_view* p) {
  for (uint32_t at = 0; at + 4 <= n;) {
    const uint16_t t = (uint16_t)(a[at] << 8 | a[at + 1]), l = (uint16_t)(a[at + 2] << 8 | a[at + 3]);
    if (at + 4 + l > n) return false;
    if (t >= 0x1002 && t <= 0x106a) {
      const uint32_t want = wps_len_of(t);
      if (want && l != want) return false;
    }
    if (t == kWpsReqDevType && p->n_req_types < kReqTypesMax) p->req_types[p->n_req_types++] = a + at + 4;
    at += 4 + l;
  }
  return true;
}

// The device info attribute: address 6, config methods 2, primary type 8,
// the secondary count and types, then the device name as a WPS attribute.
bool device_info_ok(const uint8_t* a, uint32_t n) {
  if (n < 17) return false;
  const uint32_t name = 17 + 8u * a[16];
  if (name + 4 > n) return false;
  const uint16_t t = (uint16_t)(a[name] << 8 | a[name + 1]), l = (uint16_t)(a[name + 2] << 8 | a[name + 3]);
  return t == kWpsDevName && l <= kDevNameMax && name + 4 + l <= n;
}

bool parse_p2p(const uint8_t* a, uint32_t n, probe_view* p) {
  for (uint32_t at = 0; at + 3 <= n;) {
    const uint32_t l = wlan_get_le16(a + at + 1);
    if (at + 3 + l > n) return false;
    if (a[at] == kP2pAttrDeviceId && l >= 6) p->device_id = a + at + 3;
    if (a[at] == kP2pAttrDeviceInfo && !device_info_ok(a + at + 3, l)) return false;
    at += 3 + l;
  }
  p->p2p = true;
  return true;
}

bool parse_probe(const uint8_t* ies, uint32_t n, probe_view* p) {
  for (uint32_t at = 0; at < n;) {
    if (at + 2 > n || at + 2 + ies[at + 1] > n) return false;
    const uint8_t id = ies[at], l = ies[at + 1];
    const uint8_t* b = ies + at + 2;
    if (id == kEidSsid) {
      p->ssid = b, p->ssid_len = l;
    } else if (id == kEidRates || id == kEidExtRates) {
      for (uint32_t i = 0; i < l && p->n_rates < kRatesMax; ++i) p->rates[p->n_rates++] = b[i] & 0x7f;
    } else if (id == kEidVendor && l >= 4 && !memcmp(b, kWpsOui, 4)) {
      if (!parse_wps(b + 4, l - 4u, p)) return false;
    } else if (id == kEidVendor && l >= 4 && !memcmp(b, kP2pOui, 4)) {
      if (!parse_p2p(b + 4, l - 4u, p)) return false;
    }
    at += 2u + l;
  }
  return true;
}

bool type_matches(const uint8_t* have, const uint8_t* want) {
  if (!memcmp(have, want, P2P_LO_DEV_TYPE_BYTES)) return true;
  static constexpr uint8_t kZero[6] = {};
  return !memcmp(have, want, 2) && !memcmp(want + 2, kZero, 6);
}

bool answers(const wlan_p2p_lo_ctx* c, const wlan_vdev* v, const probe_view& p) {
  if (!p.p2p || p.ssid_len != kListenSsidLen || memcmp(p.ssid, kListenSsid, kListenSsidLen)) return false;
  bool non_11b = false;
  for (uint32_t i = 0; i < p.n_rates; ++i)
    non_11b |= p.rates[i] != 2 && p.rates[i] != 4 && p.rates[i] != 11 && p.rates[i] != 22;
  if (!non_11b) return false;
  if (p.device_id && memcmp(p.device_id, v->mac_addr, 6)) return false;
  if (!p.n_req_types) return true;
  for (uint32_t r = 0; r < p.n_req_types; ++r)
    for (uint32_t t = 0; t + P2P_LO_DEV_TYPE_BYTES <= c->dev_types_len; t += P2P_LO_DEV_TYPE_BYTES)
      if (type_matches(c->dev_types + t, p.req_types[r])) return true;
  return false;
}

void send_probe_rsp(wlan_p2p_lo_ctx* c, wlan_vdev* v, const uint8_t* req) {
  wlan_buf_desc* b = wlan_buf_get_mgmt_buffer(kBufFlags, 0);
  if (!b) {
    WLAN_MSG(MSG_LEGACY_ERROR, "p2p listen offload: vdev %u no buffer for a probe response", v->id);
    return;
  }
  const uint32_t n = c->tmpl_len;
  if (n > b->capacity || n > P2P_LO_FRAME_MAX) {
    wlan_buf_recycle_buffers(b);
    WLAN_MSG(MSG_LEGACY_ERROR, "p2p listen offload: vdev %u probe response of %u bytes not sent", v->id, n);
    return;
  }
  uint8_t* out = b->data;
  memcpy(out + kHdr, c->tmpl + kHdr, n - kHdr);
  memset(out, 0, kHdr);
  out[0] = kFcProbeRsp;
  memcpy(out + 4, req + 10, 6);
  memcpy(out + 10, v->mac_addr, 6);
  memcpy(out + 16, v->mac_addr, 6);
  const uint16_t seq = (uint16_t)(v->mgmt_seq % kSeqMod);
  v->mgmt_seq = (uint16_t)((seq + 1) % kSeqMod);
  wlan_put_le16(out + 22, (uint16_t)(seq << 4));
  b->length = (uint16_t)n;
  wal_tx_desc_set(b, WAL_TX_DESC_LOCAL);
  const wlan_pdev* pd = v->dev && v->mac_id < WAL_MAX_MACS ? v->dev->pdev[v->mac_id] : nullptr;
  const uint32_t chains = pd && pd->wal ? wal_rc_get_tx_chainmask(pd->wal, 1, kRcClass) : 0;
  const bool sender = g_wlan_conn_mgmt_ops && g_wlan_conn_mgmt_ops->local_send;
  if (wlan_conn_local_send(v, nullptr, P2P_LO_TID_PROBE_RSP, b, kRateWord | chains << 8, nullptr) != 0) {
    if (!sender) wlan_buf_recycle_buffers(b);
    WLAN_MSG(MSG_LEGACY_ERROR, "p2p listen offload: vdev %u probe response not sent", v->id);
    return;
  }
  ++c->responses;
}

void stop_cmd(uint32_t vdev_id) {
  (void)wlan_scan_offload_vdev_stop(vdev_id, WLAN_SCAN_OFFLOAD_KIND_P2P_LO);
  send_stopped(vdev_id, P2P_LO_REASON_HOST_STOP);
}

const uint8_t* bytes_of(void* tlvs, uint32_t i, uint32_t* n) {
  const wmitlv_array_entry* e = wmitlv_entry(tlvs, i);
  *n = e && e->ptr ? e->count : 0;
  return e ? static_cast<const uint8_t*>(e->ptr) : nullptr;
}

void start_cmd(void* tlvs, const wmitlv_array_entry* f) {
  const uint32_t id = wmitlv_word(f, LO_W_VDEV), ctrl = wmitlv_word(f, LO_W_CTRL), chan = wmitlv_word(f, LO_W_CHAN),
                 duration = wmitlv_word(f, LO_W_DURATION), period = wmitlv_word(f, LO_W_PERIOD),
                 count = wmitlv_word(f, LO_W_COUNT), types_len = wmitlv_word(f, LO_W_TYPES_LEN),
                 tmpl_len = wmitlv_word(f, LO_W_TMPL_LEN);
  // 1. Listening needs every active vdev to be a station.
  for (uint32_t i = 0; g_lo_dev && i < wlan_dev_vdev_slots(g_lo_dev); ++i) {
    const wlan_vdev* v = g_lo_dev->vdevs[i];
    if (v && !wlan_vdev_is_free(v) && (v->state_flags & WLAN_VDEV_ST_STARTED) && v->type != WLAN_VDEV_TYPE_STA) {
      WLAN_MSG(MSG_LEGACY_ERROR, "p2p listen offload: vdev %u is active and not a station, start refused", v->id);
      send_stopped(id, P2P_LO_REASON_REFUSED);
      return;
    }
  }
  // 2. One at a time; the running one goes on unchanged.
  if (g_lo.in_use) {
    WLAN_MSG(MSG_LEGACY_ERROR, "p2p listen offload: vdev %u listens already, start for vdev %u not taken",
             g_lo.vdev_id, id);
    if (g_lo.vdev_id != id) send_stopped(id, P2P_LO_REASON_REFUSED);
    return;
  }
  // 3. The parameters, and the arrays as long as they claim.
  uint32_t have_types = 0, have_tmpl = 0;
  const uint8_t* types = bytes_of(tlvs, 1, &have_types);
  const uint8_t* tmpl = bytes_of(tlvs, 2, &have_tmpl);
  wlan_vdev* v = vdev_of(id);
  const bool ok = v && !wlan_vdev_is_free(v) && duration >= 1 && duration <= 0xffff && period >= 1 &&
                  period <= 0xffff && duration <= period && count <= 0xffff && types_len >= 8 &&
                  types_len <= P2P_LO_DEV_TYPES_MAX && types_len % 8 == 0 && tmpl_len >= kHdr &&
                  tmpl_len <= P2P_LO_TMPL_MAX && types && types_len <= have_types && tmpl && tmpl_len <= have_tmpl;
  if (!ok) {
    WLAN_PRINTF(MSG_LEGACY_ERROR,
             "p2p listen offload: vdev %u start refused: duration %u period %u count %u types %u (%u sent) "
             "template %u (%u sent)",
             id, duration, period, count, types_len, have_types, tmpl_len, have_tmpl);
    send_stopped(id, P2P_LO_REASON_INVALID);
    return;
  }
  // 4. The context and its registrations.
  wlan_p2p_lo_ctx* c = &g_lo;
  memset(c, 0, sizeof *c);
  c->dev = g_lo_dev;
  c->vdev_id = id;
  c->ctrl_flags = ctrl;
  c->channel = chan;
  c->duration = duration;
  c->period = period;
  c->count = count;
  c->dev_types_len = types_len;
  memcpy(c->dev_types, types, types_len);
  c->tmpl_len = tmpl_len;
  memcpy(c->tmpl, tmpl, tmpl_len);
  if (_offldmgr_register_nondata_offload(P2P_LO_OFFLD_CLIENT, wlan_p2p_lo_vdev_generate_probe_rsp, c,
                                         P2P_LO_FRAME_MASK) != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "p2p listen offload: vdev %u offload client taken, start refused", id);
    send_stopped(id, P2P_LO_REASON_REFUSED);
    return;
  }
  c->in_use = 1;
  cmnos_timer_setfn(&c->timer, wlan_p2p_lo_timer_cb, c);
  if (wlan_scan_sch_ctxt* s = sch()) (void)_wlan_scan_sch_register_event_handler(s, scan_evt, c);
  (void)wlan_vdev_register_notif_handler(v, vdev_evt, c);
  c->state = P2P_LO_ST_IDLE;
  WLAN_PRINTF(MSG_LEGACY_HIGH, "p2p listen offload: vdev %u on %u MHz, %u ms every %u ms, %u times", id, chan,
              duration, period, count);
  start_listen(c);
}

const uint32_t lo_desc[] = {
    WMITLV_ROW(WMI_P2P_LISTEN_OFFLOAD_START_CMDID, WMITLV_STRUC(WMITLV_TAG_P2P_LO_START_CMD, WMI_P2P_LO_START_CMD_SIZE),
               WMITLV_VAR(WMITLV_TAG_ARRAY_BYTE, 1), WMITLV_VAR(WMITLV_TAG_ARRAY_BYTE, 1)),
    WMITLV_ROW(WMI_P2P_LISTEN_OFFLOAD_STOP_CMDID, WMITLV_STRUC(WMITLV_TAG_P2P_LO_STOP_CMD, WMI_P2P_LO_STOP_CMD_SIZE)),
};
const wmi_dispatch_entry lo_rows[] = {
    {wlan_p2p_lo_wmi_handler, WMI_P2P_LISTEN_OFFLOAD_START_CMDID, 0},
    {wlan_p2p_lo_wmi_handler, WMI_P2P_LISTEN_OFFLOAD_STOP_CMDID, 0},
};
constexpr wlan_scan_p2p_ops kScanOps = {.lo_vdev_stop = wlan_p2p_lo_vdev_stop};

}  // namespace

WLAN_DATA wmi_dispatch_table wlan_p2p_lo_dispatch_table =
    wmi_dispatch_table_of(lo_rows, WMI_DISPATCH_THREAD_RX, lo_desc);

void wlan_p2p_lo_init(wlan_dev* dev) {
  g_lo_dev = dev;
  memset(&g_lo, 0, sizeof g_lo);
  if (!g_lo_table_registered) {
    _WMI_RegisterDispatchTable(&wlan_p2p_lo_dispatch_table);
    g_lo_table_registered = 1;
  }
  wlan_scan_p2p_register(&kScanOps);
}

wlan_p2p_lo_ctx* wlan_p2p_lo_get_ctx(void) { return g_lo.in_use ? &g_lo : nullptr; }

void wlan_p2p_lo_wmi_handler(void*, uint32_t cmd_id, void* tlvs, uint32_t) {
  const wmitlv_array_entry* f = wmitlv_struc(tlvs, 0);
  if (!f) {
    WLAN_MSG(MSG_LEGACY_ERROR, "p2p listen offload: command %#x without its fixed parameters", cmd_id);
    return;
  }
  if (cmd_id == WMI_P2P_LISTEN_OFFLOAD_START_CMDID) start_cmd(tlvs, f);
  if (cmd_id == WMI_P2P_LISTEN_OFFLOAD_STOP_CMDID) stop_cmd(wmitlv_word(f, LO_W_VDEV));
}

void wlan_p2p_lo_vdev_stop(uint32_t vdev_id) {
  wlan_p2p_lo_ctx* c = &g_lo;
  if (!c->in_use || c->vdev_id != vdev_id) return;
  stop_scan(c);
  cmnos_timer_disarm(&c->timer);
  _offldmgr_deregister_nondata_offload(P2P_LO_OFFLD_CLIENT);
  if (wlan_scan_sch_ctxt* s = sch()) (void)_wlan_scan_sch_unregister_event_handler(s, scan_evt, c);
  if (wlan_vdev* v = vdev_of(vdev_id)) wlan_vdev_unregister_notif_handler(v, vdev_evt, c);
  c->state = P2P_LO_ST_STOPPED;
  c->in_use = 0;
}

void wlan_p2p_lo_vdev_delete(uint32_t vdev_id) {
  if (!g_lo.in_use || g_lo.vdev_id != vdev_id) return;
  wlan_p2p_lo_vdev_stop(vdev_id);
  send_stopped(vdev_id, P2P_LO_REASON_REFUSED);
}

void wlan_p2p_lo_timer_cb(cmnos_timer*, void* arg) {
  auto* c = static_cast<wlan_p2p_lo_ctx*>(arg);
  if (!c || !c->in_use) return;
  if (c->count && c->listens >= c->count) {
    const uint32_t id = c->vdev_id;
    c->state = P2P_LO_ST_FINISHED;
    if (host_asleep(c)) _wow_wakeup_host(0, P2P_LO_WAKE_REASON, id);
    (void)wlan_scan_offload_vdev_stop(id, WLAN_SCAN_OFFLOAD_KIND_P2P_LO);
    send_stopped(id, P2P_LO_REASON_COUNT_REACHED);
    return;
  }
  stop_scan(c);
  start_listen(c);
}

uint32_t wlan_p2p_lo_vdev_generate_probe_rsp(void* ctx, wal_peer*, offldmgr_mgmt_buf* b) {
  auto* c = static_cast<wlan_p2p_lo_ctx*>(ctx);
  if (!c || !c->in_use || c->state != P2P_LO_ST_LISTENING || !b || !b->frame || b->len < kHdr) return 0;
  wlan_vdev* v = vdev_of(c->vdev_id);
  if (!v || wlan_vdev_is_free(v)) return 0;
  const uint8_t* f = b->frame;
  const uint32_t len = b->len;
  if ((f[0] & 0xfc) == kFcAction) {
    const uint8_t* body = f + kHdr;
    if (!memcmp(f + 4, v->mac_addr, 6) && len - kHdr > 5 && body[0] == kCatPublic && body[1] == kActP2p &&
        !memcmp(body + 2, kP2pOui, 4) && host_asleep(c)) {
      _wow_wakeup_host(0, P2P_LO_WAKE_REASON, v->id);
      return 2;
    }
    return 0;
  }
  if ((f[0] & 0xfc) != kFcProbeReq) return 0;
  if ((memcmp(f + 4, kBcast, 6) && memcmp(f + 4, v->mac_addr, 6)) || memcmp(f + 16, kBcast, 6)) {
    WLAN_MSG(MSG_LEGACY_LOW, "p2p listen offload: vdev %u probe request not for it", v->id);
    return 0;
  }
  probe_view p;
  if (!parse_probe(f + kHdr, len - kHdr, &p) || !answers(c, v, p)) return 0;
  send_probe_rsp(c, v, f);
  return host_asleep(c) ? 1 : 0;
}

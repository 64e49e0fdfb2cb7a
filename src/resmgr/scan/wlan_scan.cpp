// The host's scan commands (0x3001 to 0x3008) and the per-channel
// statistics of scans (wlan_scan.h).
#include "resmgr/scan/wlan_scan.h"

#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_assert.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "resmgr/scan/wlan_scan_mgr.h"
#include "resmgr/scan/wlan_scan_sch.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/zn_wal_phy_dev_caps.h"
#include "wal/datapath/ratectrl/wal_rc.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/obj/wlan_vdev.h"

WLAN_BSS uint8_t g_wlan_scan_dwell_override;
WLAN_BSS uint8_t g_wlan_scan_dwell_override_2g;

namespace {

constexpr uint32_t S = WMITLV_TAG_ARRAY_UINT32;
constexpr uint32_t B = WMITLV_TAG_ARRAY_BYTE;
constexpr uint32_t T = WMITLV_TAG_ARRAY_STRUC;
constexpr uint32_t F = WMITLV_TAG_ARRAY_FIXED_STRUC;

// Words of the start-scan command's fixed part (word 0 its TLV header).
enum : uint32_t {
  W_SCAN_ID = 1, W_REQUESTER_ID = 2, W_VDEV_ID = 3, W_PRIORITY = 4, W_NOTIFY = 5,
  W_DWELL_ACTIVE = 6, W_DWELL_PASSIVE = 7, W_MIN_REST = 8, W_MAX_REST = 9, W_REPEAT_PROBE = 10,
  W_PROBE_SPACING = 11, W_IDLE = 12, W_MAX_SCAN = 13, W_PROBE_DELAY = 14, W_FLAGS = 15, W_BURST = 16,
  W_NUM_CHAN = 17, W_NUM_BSSID = 18, W_NUM_SSID = 19, W_IE_LEN = 20, W_PROBE_COUNT = 21,
  W_RAND_ADDR = 22, W_RAND_MASK = 24, W_ALLOWED_IE = 26, W_NUM_OUI = 34, W_EXT_FLAGS = 35, W_DWELL_2G = 36,
};
// TLVs of the start-scan command, in order.
enum : uint32_t { TLV_CHANNELS = 1, TLV_SSIDS = 2, TLV_BSSIDS = 3, TLV_IES = 4, TLV_OUIS = 5 };
constexpr uint32_t SSID_REC = 36, BSSID_REC = 8;
// Host flag bits that keep their position in the descriptor's flag word.
constexpr uint32_t HOST_FLAGS_KEPT = 0x7fu | 1u << 8 | 0x1fu << 10 | 0x7u << 16 | 1u << 20;
constexpr uint32_t HOST_FLAG_19 = 1u << 19, EXT_FLAG_2 = 1u << 2;
constexpr uint32_t DWELL_MODE_SHIFT = 21, DWELL_MODE_MASK = 7;

// Stop: words 2 scan id, 3 match kind, 4 vdev id (word 1 not used).
enum : uint32_t { W_STOP_SCAN_ID = 2, W_STOP_MATCH = 3, W_STOP_VDEV = 4 };
// Priority table: word 1 a WMI vdev type, word 2 a row count; the rows follow.
enum : uint32_t { W_PRIO_VDEV_TYPE = 1, W_PRIO_ROWS = 2 };
// Probe-request OUI: words 1 OUI, 2 vdev id, 3 flags, 4-11 the allowed-IE
// bitmap, 12 the vendor OUI count; the entries follow.
enum : uint32_t { W_OUI = 1, W_OUI_VDEV = 2, W_OUI_FLAGS = 3, W_OUI_BITMAP = 4, W_OUI_COUNT = 12 };

uint16_t u16_of(uint32_t v) { return (uint16_t)v; }

wlan_scan_sch_ctxt* sch_of_device() { return wlan_scan_get_ctx(g_wlan_dev); }

// The start-failed event of a host scan that was never queued.
void send_start_failed(uint32_t scan_id, uint32_t vdev_id) {
  wmi_event_buf* buf = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_STRICT, WMI_SCAN_EVENT_BYTES);
  if (!buf) buf = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, WMI_SCAN_EVENT_BYTES);
  if (!buf) {
    WLAN_MSG(MSG_LEGACY_ERROR, "scan: no event buffer for the start failure of scan 0x%x", scan_id);
    return;
  }
  wmi_tlv_writer w{wmi_event_payload(buf), WMI_SCAN_EVENT_BYTES};
  w.tlv(WMI_SCAN_EVENT_TAG, WMI_SCAN_EVENT_BYTES - 4);
  w.u32(WLAN_SCAN_EVT_START_FAILED);
  w.u32(WLAN_SCAN_REASON_START_FAILED);
  w.u32(0);
  w.u32(WLAN_SCAN_REQUESTER_HOST);
  w.u32(scan_id);
  w.u32(vdev_id);
  w.u32(0);
  wmi_event_send_or_free(buf, WMI_SCAN_EVENTID, WMI_SCAN_EVENT_BYTES);
}

uint32_t flag_word(uint32_t host, uint32_t ext) {
  uint32_t f = host & HOST_FLAGS_KEPT;
  if (host & HOST_FLAG_19) f |= WLAN_SCAN_F_RANDOM_SEQ;
  if (ext & EXT_FLAG_2) f |= WLAN_SCAN_F_EXT_BIT2;
  return f;
}

void _wlan_scan_sch_wmi_start(void*, uint32_t, void* tlvs, uint32_t) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  if (!fx) {
    WLAN_MSG(MSG_LEGACY_ERROR, "scan: start without its fixed part");
    return;
  }
  const uint32_t scan_id_in = wmitlv_word(fx, W_SCAN_ID);
  const uint32_t vdev_id = wmitlv_word(fx, W_VDEV_ID);
  wlan_scan_sch_ctxt* s = sch_of_device();
  const wmitlv_array_entry* ch = wmitlv_entry(tlvs, TLV_CHANNELS);
  const wmitlv_array_entry* ss = wmitlv_entry(tlvs, TLV_SSIDS);
  const wmitlv_array_entry* bs = wmitlv_entry(tlvs, TLV_BSSIDS);
  const wmitlv_array_entry* ie = wmitlv_entry(tlvs, TLV_IES);
  const wmitlv_array_entry* ou = wmitlv_entry(tlvs, TLV_OUIS);
  const uint32_t ch_have = ch && ch->ptr ? ch->count : 0;
  const uint32_t ss_have = ss && ss->ptr ? ss->count : 0;
  const uint32_t bs_have = bs && bs->ptr ? bs->count : 0;
  const uint32_t ie_have = ie && ie->ptr ? ie->count : 0;
  const uint32_t ou_have = ou && ou->ptr ? ou->count : 0;
  uint32_t n_chan = wmitlv_word(fx, W_NUM_CHAN);
  uint32_t n_oui = wmitlv_word(fx, W_NUM_OUI);
  // Counts beyond what the descriptor holds are refused whole; counts
  // beyond what the command carries are cut to its TLVs.
  if (n_chan > WLAN_SCAN_HOST_MAX_CHANNELS || n_oui > WLAN_SCAN_MAX_VENDOR_OUIS || !s) {
    WLAN_MSG(MSG_LEGACY_ERROR, "scan: start of scan 0x%x refused (%u channels, %u vendor OUIs)", scan_id_in, n_chan,
             n_oui);
    send_start_failed(scan_id_in, vdev_id);
    return;
  }
  if (n_chan > ch_have) n_chan = ch_have;
  if (n_oui > ou_have) n_oui = ou_have;
  wlan_scan_req req;
  memset(&req, 0, sizeof req);
  req.vdev_id = u16_of(vdev_id);
  req.dwell_active = u16_of(wmitlv_word(fx, W_DWELL_ACTIVE));
  req.dwell_passive = u16_of(wmitlv_word(fx, W_DWELL_PASSIVE));
  req.min_rest = u16_of(wmitlv_word(fx, W_MIN_REST));
  req.max_rest = u16_of(wmitlv_word(fx, W_MAX_REST));
  req.repeat_probe = u16_of(wmitlv_word(fx, W_REPEAT_PROBE));
  req.probe_spacing = u16_of(wmitlv_word(fx, W_PROBE_SPACING));
  req.idle_time = u16_of(wmitlv_word(fx, W_IDLE));
  req.max_scan_time = u16_of(wmitlv_word(fx, W_MAX_SCAN));
  req.probe_delay = u16_of(wmitlv_word(fx, W_PROBE_DELAY));
  req.num_chan = u16_of(n_chan);
  for (uint32_t i = 0; i < n_chan; ++i) req.chan_list[i] = wmitlv_array_word(ch, i);
  uint32_t n_ssid = wmitlv_word(fx, W_NUM_SSID);
  if (n_ssid > WLAN_SCAN_HOST_MAX_SSIDS) {
    WLAN_MSG(MSG_LEGACY_HIGH, "scan: %u SSIDs clamped to %u", n_ssid, (uint32_t)WLAN_SCAN_HOST_MAX_SSIDS);
    n_ssid = WLAN_SCAN_HOST_MAX_SSIDS;
  }
  if (n_ssid > ss_have) n_ssid = ss_have;
  req.num_ssids = (uint8_t)n_ssid;
  for (uint32_t i = 0; i < n_ssid; ++i) {
    const uint8_t* rec = static_cast<const uint8_t*>(ss->ptr) + SSID_REC * i;
    uint32_t len = wlan_get_le32(rec);
    if (len > WLAN_SCAN_SSID_MAX_LEN) len = WLAN_SCAN_SSID_MAX_LEN;
    req.ssids[i].len = (uint8_t)len;
    memcpy(req.ssids[i].ssid, rec + 4, len);
  }
  uint32_t n_bssid = wmitlv_word(fx, W_NUM_BSSID);
  if (n_bssid > WLAN_SCAN_HOST_MAX_BSSIDS) {
    WLAN_MSG(MSG_LEGACY_HIGH, "scan: %u BSSIDs clamped to %u", n_bssid, (uint32_t)WLAN_SCAN_HOST_MAX_BSSIDS);
    n_bssid = WLAN_SCAN_HOST_MAX_BSSIDS;
  }
  if (n_bssid > bs_have) n_bssid = bs_have;
  req.num_bssids = (uint8_t)n_bssid;
  for (uint32_t i = 0; i < n_bssid; ++i)
    memcpy(req.bssids[i], static_cast<const uint8_t*>(bs->ptr) + BSSID_REC * i, 6);
  uint32_t ie_len = wmitlv_word(fx, W_IE_LEN);
  if (ie_len > ie_have) ie_len = ie_have;
  req.ie_len = ie_len > 0xffff ? 0xffff : u16_of(ie_len);
  req.ie = ie_len ? static_cast<const uint8_t*>(ie->ptr) : nullptr;
  const uint32_t host_flags = wmitlv_word(fx, W_FLAGS);
  const uint32_t ext_flags = wmitlv_word(fx, W_EXT_FLAGS);
  req.flags = flag_word(host_flags, ext_flags);
  req.burst_duration = wmitlv_word(fx, W_BURST);
  req.probe_count = u16_of(wmitlv_word(fx, W_PROBE_COUNT));
  const uint32_t code = (host_flags >> DWELL_MODE_SHIFT) & DWELL_MODE_MASK;
  req.dwell_mode = (uint8_t)(code ? code - 1 : 4);
  const uint8_t* fb = static_cast<const uint8_t*>(fx->ptr);
  memcpy(req.rand_addr, fb + 4 * W_RAND_ADDR, 6);
  memcpy(req.rand_mask, fb + 4 * W_RAND_MASK, 6);
  memcpy(req.allowed_ie, fb + 4 * W_ALLOWED_IE, sizeof req.allowed_ie);
  req.num_vendor_ouis = n_oui;
  for (uint32_t i = 0; i < n_oui; ++i)
    memcpy(req.vendor_ouis[i], static_cast<const uint8_t*>(ou->ptr) + WLAN_SCAN_VENDOR_OUI_BYTES * i,
           WLAN_SCAN_VENDOR_OUI_BYTES);
  req.ext_flags = (uint8_t)(ext_flags & 3);
  req.dwell_active_2g = u16_of(wmitlv_word(fx, W_DWELL_2G));
  if (g_wlan_scan_dwell_override) {
    req.dwell_active = g_wlan_scan_dwell_override;
    req.dwell_active_2g = g_wlan_scan_dwell_override_2g;
  }
  s->host_notify_mask = wmitlv_word(fx, W_NOTIFY);
  uint32_t scan_id = scan_id_in;
  const int st = wlan_scan_sch_add(s, &req, WLAN_SCAN_REQUESTER_HOST, wmitlv_word(fx, W_REQUESTER_ID),
                                   wmitlv_word(fx, W_PRIORITY), &scan_id);
  if (st != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "scan: start of scan 0x%x failed (%d)", scan_id_in, st);
    send_start_failed(scan_id_in, vdev_id);
  }
}

void _wlan_scan_sch_wmi_stop(void*, uint32_t, void* tlvs, uint32_t) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  wlan_scan_sch_ctxt* s = sch_of_device();
  if (!fx || !s) {
    WLAN_MSG(MSG_LEGACY_ERROR, "scan: stop without its fixed part");
    return;
  }
  (void)wlan_scan_sch_rem(s, wmitlv_word(fx, W_STOP_VDEV), WLAN_SCAN_REQUESTER_HOST, wmitlv_word(fx, W_STOP_MATCH),
                          wmitlv_word(fx, W_STOP_SCAN_ID));
}

void _wlan_scan_sch_wmi_set_chan_list(void*, uint32_t, void* tlvs, uint32_t) {
  wlan_scan_sch_ctxt* s = sch_of_device();
  if (!wmitlv_struc(tlvs, 0) || !s) {
    WLAN_MSG(MSG_LEGACY_ERROR, "scan: channel list without its fixed part");
    return;
  }
  wlan_scan_mgr_set_chan_list(s->mgr, tlvs);
  wlan_resmgr_nan_scan_chan_list_update();
}

// WMI vdev types 1, 2, 3, 4 and 7 and the priority-table slots they name.
int32_t prio_slot_of_wmi_type(uint32_t type) {
  switch (type) {
    case 1: return 2;
    case 2: return 1;
    case 3: return 0;
    case 4: return 3;
    case 7: return 6;
    default: return -1;
  }
}

void _wlan_scan_sch_wmi_set_priority_table(void*, uint32_t, void* tlvs, uint32_t) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  const wmitlv_array_entry* rows = wmitlv_entry(tlvs, 1);
  wlan_scan_sch_ctxt* s = sch_of_device();
  if (!fx || !s) {
    WLAN_MSG(MSG_LEGACY_ERROR, "scan: priority table without its fixed part");
    return;
  }
  const uint32_t type = wmitlv_word(fx, W_PRIO_VDEV_TYPE);
  const int32_t slot = prio_slot_of_wmi_type(type);
  if (slot < 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "scan: priority table for vdev type %u refused", type);
    return;
  }
  // The rows copied are bounded by what the command carries.
  uint32_t n = wmitlv_word(fx, W_PRIO_ROWS);
  const uint32_t words = rows && rows->ptr ? rows->count : 0;
  if (n > words / WLAN_SCAN_SCH_PRIORITIES) {
    WLAN_MSG(MSG_LEGACY_ERROR, "scan: priority table names %u rows, carries %u words: refused", n, words);
    return;
  }
  uint32_t vals[256 * WLAN_SCAN_SCH_PRIORITIES];
  if (n > 256) n = 256;
  for (uint32_t i = 0; i < n * WLAN_SCAN_SCH_PRIORITIES; ++i) vals[i] = wmitlv_array_word(rows, i);
  wlan_scan_sch_set_prio_rows(s, (uint32_t)slot, vals, n);
}

void _wlan_scan_sch_wmi_set_prob_req_oui(void*, uint32_t, void* tlvs, uint32_t) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  const wmitlv_array_entry* ou = wmitlv_entry(tlvs, 1);
  wlan_scan_sch_ctxt* s = sch_of_device();
  if (!fx || !s) {
    WLAN_MSG(MSG_LEGACY_ERROR, "scan: probe OUI without its fixed part");
    return;
  }
  const uint32_t vdev_id = wmitlv_word(fx, W_OUI_VDEV);
  const uint32_t n = wmitlv_word(fx, W_OUI_COUNT);
  const uint32_t have = ou && ou->ptr ? ou->count : 0;
  wlan_vdev* v = wlan_vdev_find_vdev(s->dev, vdev_id);
  if (!v || n > WLAN_SCAN_MAX_VENDOR_OUIS || n > have) {
    WLAN_MSG(MSG_LEGACY_ERROR, "scan: probe OUI for vdev %u with %u vendor OUIs (%u carried) refused", vdev_id, n,
             have);
    return;
  }
  const uint32_t oui = wmitlv_word(fx, W_OUI) & 0xffffff;
  wlan_scan_mgr_set_probe_req_oui(s->mgr, oui);
  wlan_vdev_scan_spoof& sp = v->scan_spoof;
  sp.oui = oui;
  sp.flags = wmitlv_word(fx, W_OUI_FLAGS);
  memcpy(sp.allowed_ie, static_cast<const uint8_t*>(fx->ptr) + 4 * W_OUI_BITMAP, sizeof sp.allowed_ie);
  sp.num_vendor_ouis = n;
  memset(sp.vendor_ouis, 0, sizeof sp.vendor_ouis);
  for (uint32_t i = 0; i < n; ++i)
    memcpy(sp.vendor_ouis[i], static_cast<const uint8_t*>(ou->ptr) + WLAN_SCAN_VENDOR_OUI_BYTES * i,
           WLAN_SCAN_VENDOR_OUI_BYTES);
}

void _wlan_scan_sch_wmi_adaptive_cmd(void*, uint32_t cmd_id, void* tlvs, uint32_t) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  const wmitlv_array_entry* arr = wmitlv_entry(tlvs, 1);
  wlan_scan_sch_ctxt* s = sch_of_device();
  if (!tlvs || !fx || !fx->ptr || !s) {
    WLAN_MSG(MSG_LEGACY_ERROR, "scan: command 0x%x without its fixed part", cmd_id);
    return;
  }
  // The array may be absent: 0x3007 then only switches adaptive dwell on
  // or off, and 0x3008 is logged and ignored.
  const wmitlv_array_entry* entries = arr && arr->ptr && arr->count ? arr : nullptr;
  if (cmd_id == WMI_SCAN_ADAPTIVE_DWELL_CMDID)
    wlan_scan_adaptive_dwell_cmd(s->mgr, fx, entries);
  else
    wlan_scan_mgr_requester_alt_cmd(s->mgr, fx, entries);
}

constexpr uint32_t scan_tlv_desc[] = {
    WMITLV_ROW(WMI_START_SCAN_CMDID, WMITLV_STRUC(WMITLV_TAG_START_SCAN_CMD, 168), WMITLV_VAR(S, 4),
               WMITLV_VAR(F, SSID_REC), WMITLV_VAR(F, BSSID_REC), WMITLV_VAR(B, 1), WMITLV_VAR(T, 8),
               WMITLV_VAR(B, 1), WMITLV_VAR(F, 8), WMITLV_VAR(F, 12), WMITLV_VAR(S, 4)),
    WMITLV_ROW(WMI_STOP_SCAN_CMDID, WMITLV_STRUC(WMITLV_TAG_STOP_SCAN_CMD, 20)),
    WMITLV_ROW(WMI_SCAN_CHAN_LIST_CMDID, WMITLV_STRUC(WMITLV_TAG_SCAN_CHAN_LIST_CMD, 12),
               WMITLV_VAR(T, WMI_SCAN_CHAN_REC_BYTES)),
    WMITLV_ROW(WMI_SCAN_SCH_PRIO_TBL_CMDID, WMITLV_STRUC(WMITLV_TAG_SCAN_PRIO_TBL_CMD, 12), WMITLV_VAR(S, 4)),
    WMITLV_ROW(WMI_SCAN_PROB_REQ_OUI_CMDID, WMITLV_STRUC(WMITLV_TAG_SCAN_PROB_REQ_OUI_CMD, 52),
               WMITLV_VAR(T, WLAN_SCAN_VENDOR_OUI_BYTES)),
    WMITLV_ROW(WMI_SCAN_ADAPTIVE_DWELL_CMDID, WMITLV_STRUC(WMITLV_TAG_SCAN_ADAPTIVE_DWELL_CMD, 8),
               WMITLV_VAR(T, 20)),
    WMITLV_ROW(WMI_SCAN_DBS_SCAN_CMDID, WMITLV_STRUC(WMITLV_TAG_SCAN_DBS_SCAN_CMD, 8), WMITLV_VAR(T, 16)),
};
constexpr wmi_dispatch_entry scan_rows[] = {
    {_wlan_scan_sch_wmi_start, WMI_START_SCAN_CMDID, 0},
    {_wlan_scan_sch_wmi_stop, WMI_STOP_SCAN_CMDID, 0},
    {_wlan_scan_sch_wmi_set_chan_list, WMI_SCAN_CHAN_LIST_CMDID, 0},
    {_wlan_scan_sch_wmi_set_priority_table, WMI_SCAN_SCH_PRIO_TBL_CMDID, 0},
    {_wlan_scan_sch_wmi_set_prob_req_oui, WMI_SCAN_PROB_REQ_OUI_CMDID, 0},
    {_wlan_scan_sch_wmi_adaptive_cmd, WMI_SCAN_ADAPTIVE_DWELL_CMDID, 0},
    {_wlan_scan_sch_wmi_adaptive_cmd, WMI_SCAN_DBS_SCAN_CMDID, 0},
};
WLAN_DATA wmi_dispatch_table scan_dispatch_table =
    wmi_dispatch_table_of(scan_rows, WMI_DISPATCH_THREAD_RX, scan_tlv_desc);

// ---- per-channel statistics ----

// Snapshot words.
enum : uint32_t { SW_FREQ = 1, SW_W2 = 2, SW_NOISE = 3, SW_C0 = 4, SW_C1 = 5, SW_TPC_A = 6, SW_TPC_B = 7,
                  SW_C3 = 8, SW_C4 = 9, SW_C2 = 11, SW_PHY = 12 };
constexpr uint32_t FREQ_2G_MAX = 2999;

void read_counters(wal_pdev* pdev, uint32_t* snap) {
  uint32_t c[5] = {};
  (void)wal_pdev_get_mib_cycle_counts(pdev, &c[0], &c[1], &c[2], &c[3], &c[4]);
  snap[SW_C0] = c[0];
  snap[SW_C1] = c[1];
  snap[SW_C2] = c[2];
  snap[SW_C3] = c[3];
  snap[SW_C4] = c[4];
}

uint32_t counter_delta(uint32_t now, uint32_t then) { return now >= then ? now - then : now - then - 1u; }

void send_chan_info(const uint32_t* snap, uint32_t vdev_id) {
  uint8_t rec[WLAN_SCAN_CHAN_INFO_BYTES] = {};
  // Record words 1 to 13 are the snapshot's words 0 to 12.
  for (uint32_t i = 0; i < WLAN_SCAN_CHAN_STATS_WORDS; ++i) wlan_put_le32(rec + 4 * (i + 1), snap[i]);
  wlan_put_le32(rec + 4 * 14, vdev_id);
  (void)_wmi_chan_info_event(rec);
}

}  // namespace

void wlan_scan_wmi_register(void) { _WMI_RegisterDispatchTable(&scan_dispatch_table); }

void wlan_scan_chan_stats_event_handler(wlan_scan_sch_ctxt* s, wlan_scan_event* ev, void*, uint32_t) {
  if (!s || !ev || !s->dev) return;
  switch (ev->type) {
    case WLAN_SCAN_EVT_STARTED:
    case WLAN_SCAN_EVT_RESTARTED:
    case WLAN_SCAN_EVT_RESUMED:
      memset(s->chan_stats, 0, sizeof s->chan_stats);
      memset(s->chan_stats_valid, 0, sizeof s->chan_stats_valid);
      return;
    case WLAN_SCAN_EVT_FOREIGN_CHANNEL: {
      if (ev->mac_id >= s->dev->mac_count || ev->mac_id >= 2) return;
      wal_pdev* pdev = s->dev->wal_devs[ev->mac_id];
      if (!pdev) return;
      uint32_t* snap = s->chan_stats[ev->mac_id];
      const uint32_t freq = ev->chan_freq ? ev->chan_freq : pdev->cur_chan.mhz;
      if (!freq) {
        WLAN_MSG(MSG_LEGACY_ERROR, "scan: foreign channel of MAC %u without a frequency", ev->mac_id);
        return;
      }
      snap[SW_FREQ] = freq;
      read_counters(pdev, snap);
      s->chan_stats_valid[ev->mac_id] = 1;
      return;
    }
    case WLAN_SCAN_EVT_FOREIGN_CHANNEL_EXIT: {
      if (ev->mac_id >= s->dev->mac_count || ev->mac_id >= 2) return;
      wal_pdev* pdev = s->dev->wal_devs[ev->mac_id];
      if (!pdev || !s->chan_stats_valid[ev->mac_id]) return;
      uint32_t* snap = s->chan_stats[ev->mac_id];
      uint32_t now[WLAN_SCAN_CHAN_STATS_WORDS] = {};
      read_counters(pdev, now);
      snap[SW_FREQ] = ev->chan_freq;
      static constexpr uint32_t kCounters[] = {SW_C0, SW_C1, SW_C3, SW_C4, SW_C2};
      for (uint32_t w : kCounters) snap[w] = counter_delta(now[w], snap[w]);
      snap[SW_W2] = 0;
      snap[SW_NOISE] = WLAN_SCAN_NOISE_FLOOR;
      snap[SW_PHY] = 0;  // the PHY's per-MAC constant: the lower MAC gives none
      const bool g2 = ev->chan_freq <= FREQ_2G_MAX;
      const uint32_t mask = pdev->rc.tx_chainmask[0] & 0xf;
      snap[SW_TPC_A] = (uint32_t)wal_rc_get_rate_tpc(pdev->phy, nullptr, g2 ? 3 : 7, mask);
      snap[SW_TPC_B] = (uint32_t)wal_rc_get_rate_tpc(pdev->phy, nullptr, g2 ? 0 : 8, mask);
      s->chan_stats_valid[ev->mac_id] = 0;
      const wlan_scan_sch_entry* r = s->running;
      if (r && r->scan_id == ev->scan_id && (r->req.flags & WLAN_SCAN_F_CHAN_STATS)) send_chan_info(snap, ev->vdev_id);
      return;
    }
    case WLAN_SCAN_EVT_COMPLETED: {
      const wlan_scan_sch_entry* r = s->running;
      if (!r || r->scan_id != ev->scan_id || !(r->req.flags & WLAN_SCAN_F_CHAN_STATS)) return;
      uint32_t last[WLAN_SCAN_CHAN_STATS_WORDS] = {};
      last[SW_W2] = 1;  // the last report
      send_chan_info(last, ev->vdev_id);
      return;
    }
    default: return;
  }
}

// The network-list offload: configuration, the scan schedule, motion-aided
// intervals and the unit-test module.
#include "resmgr/scan/wlan_network_list_offload.h"

#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_allocram.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "resmgr/scan/wlan_extscan.h"
#include "resmgr/scan/wlan_ch_prediction.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/obj/wlan_scan_ops.h"

namespace {

constexpr uint32_t S = WMITLV_TAG_ARRAY_UINT32;
constexpr uint32_t T = WMITLV_TAG_ARRAY_STRUC;

// Words of the fixed part of 0x18001.
enum : uint32_t {
  W_FLAGS = 1, W_VDEV = 2, W_MAX_CYCLES = 3, W_DWELL_ACTIVE = 4, W_DWELL_PASSIVE = 5, W_BUNDLE = 6, W_MIN_REST = 7,
  W_MAX_REST = 8, W_MULTIPLIER = 9, W_FAST = 10, W_SLOW = 11, W_NET_COUNT = 12, W_CHAN_COUNT = 13, W_DELAY = 14,
  B_SPOOF = 60, B_MASK = 68, B_IE_BITMAP = 76, W_OUI_COUNT = 27, W_BAND_COUNT = 28,
};
// The TLVs of 0x18001.
enum : uint32_t { TLV_FIXED = 0, TLV_NETS = 1, TLV_CHANS = 2, TLV_PRED = 3, TLV_UNUSED = 4, TLV_OUIS = 5,
                  TLV_REL_RSSI = 6, TLV_BAND_RSSI = 7 };
// 0x18004.
enum : uint32_t { M_VDEV = 1, M_ENABLE = 2, M_GROWTH = 3, M_INIT = 4, M_MAX = 5 };
// The relative-RSSI structure.
enum : uint32_t { RW_REL_RSSI = 1 };

// Defaults.
enum : uint32_t {
  DEF_MAX_CYCLES = 15, DEF_MULTIPLIER = 1, DEF_FAST_MS = 60000, DEF_SLOW_MS = 180000, DEF_DWELL_ACTIVE = 40,
  DEF_DWELL_PASSIVE = 110, DEF_MIN_REST = 50, DEF_MAX_REST = 200, REPEAT_PROBE_MS = 20, IDLE_MS = 200,
  SCAN_TIME_MARGIN_MS = 10, DIRECT_SSID = 2,
};
// Control flags of the embedded request.
constexpr uint32_t kReqFlagsAlways = 0x4 | 0x8 | 0x400 | 0x800;
constexpr uint32_t kSensorMoving = 1, kSensorStationary = 2, kSensorOther = 3;

constexpr uint32_t nlo_desc[] = {
    WMITLV_ROW(WMI_NLO_CONFIG_CMDID, WMITLV_STRUC(WMITLV_TAG_NLO_CONFIG_CMD, WMI_NLO_CONFIG_FIXED_SIZE),
               WMITLV_VAR(T, WMI_NLO_NETWORK_SIZE), WMITLV_VAR(S, 4), WMITLV_VAR(T, WMI_NLO_PRED_SIZE),
               WMITLV_STRUC(WMITLV_TAG_NLO_UNUSED_STRUC, WMI_NLO_UNUSED_STRUC_SIZE), WMITLV_VAR(T, WMI_NLO_OUI_SIZE),
               WMITLV_STRUC(WMITLV_TAG_NLO_REL_RSSI, WMI_NLO_REL_RSSI_SIZE), WMITLV_VAR(T, WMI_NLO_BAND_RSSI_SIZE),
               WMITLV_VAR(S, 4)),
    WMITLV_ROW(WMI_NLO_MAWC_CMDID, WMITLV_STRUC(WMITLV_TAG_NLO_MAWC_CMD, WMI_NLO_MAWC_SIZE)),
};
constexpr wmi_dispatch_entry nlo_rows[] = {
    {wlan_nlo_wmi_dispatch, WMI_NLO_CONFIG_CMDID, 0},
    {wlan_nlo_wmi_dispatch, WMI_NLO_MAWC_CMDID, 0},
};

WLAN_BSS wlan_nlo_ctx* g_nlo;

const uint8_t* bytes_of(const wmitlv_array_entry* e) { return static_cast<const uint8_t*>(e->ptr); }
// An array entry with at least one element, else null.
const wmitlv_array_entry* array_of(void* tlvs, uint32_t i) {
  const wmitlv_array_entry* e = wmitlv_entry(tlvs, i);
  return e && e->ptr && e->count ? e : nullptr;
}

wlan_nlo_record* find_record(wlan_nlo_ctx* c, uint32_t vdev_id) {
  for (uint32_t i = 0; i < c->count; ++i)
    if (c->records[i].in_use && c->records[i].vdev_id == vdev_id) return &c->records[i];
  return nullptr;
}
wlan_nlo_record* free_record(wlan_nlo_ctx* c) {
  for (uint32_t i = 0; i < c->count; ++i)
    if (!c->records[i].in_use) return &c->records[i];
  return nullptr;
}

void mawc_off(wlan_nlo_record* r) {
  if (!r->mawc_on) return;
  (void)wlan_scan_mawc_deregister(r->vdev_id, wlan_nlo_mawc_sensor_cb, r);
  r->mawc_interval_ms = 0;
}
void mawc_register(wlan_nlo_record* r) {
  r->mawc_state = 0;
  r->mawc_interval_ms = 0;
  if (wlan_scan_mawc_register(r->vdev_id, wlan_nlo_mawc_sensor_cb, r) != 0)
    WLAN_MSG(MSG_LEGACY_ERROR, "NLO: vdev %u: no motion reports", r->vdev_id);
}
void pred_off(wlan_nlo_record* r) {
  if (!r->pred_on) return;
  wlan_ch_prediction_stop();
  r->pred_on = 0;
}

void frames_on(wlan_nlo_record* r) {
  (void)wlan_resmgr_register_nondata(WLAN_NLO_CLIENT, wlan_nlo_rx_frame, r, WLAN_NLO_FRAME_MASK);
}
void frames_off(void) { wlan_resmgr_deregister_nondata(WLAN_NLO_CLIENT); }

void submit(wlan_nlo_ctx* c, wlan_nlo_record* r) {
  r->scan_id = 0;
  if (wlan_nlo_submit_scan(r->pred_on, c->sch, &r->req, &r->scan_id) == 0)
    r->queued = 1;
  else
    WLAN_MSG(MSG_LEGACY_ERROR, "NLO: vdev %u: scan not queued", r->vdev_id);
}

// The period that runs from this scan start to the next (0: the timer stays off).
uint32_t next_period(wlan_nlo_record* r) {
  if (r->mawc_interval_ms) return r->mawc_interval_ms;
  if (r->flags & WLAN_NLO_F_SLOW) return r->slow_ms;
  if (!(r->flags & WLAN_NLO_F_FAST)) return 0;
  if (++r->fast_cycles != r->max_cycles) return r->fast_ms;
  r->fast_cycles = 0;
  if (r->multiplier > 1 && r->slow_ms > (uint64_t)r->fast_ms * r->multiplier) {
    r->fast_ms *= r->multiplier;
    return r->fast_ms;
  }
  r->flags = (r->flags & ~WLAN_NLO_F_FAST) | WLAN_NLO_F_SLOW;
  return r->slow_ms;
}

void mawc_advance(wlan_nlo_record* r) {
  if (r->mawc_state != kSensorMoving && r->mawc_state != kSensorOther) return;
  if (!r->mawc_interval_ms) {
    r->mawc_interval_ms = r->mawc_init_ms;
  } else if (r->mawc_max_ms > r->mawc_interval_ms) {
    const uint64_t grown = r->mawc_interval_ms + (uint64_t)r->mawc_interval_ms * r->mawc_growth / 100;
    r->mawc_interval_ms = (uint32_t)(grown < r->mawc_max_ms ? grown : r->mawc_max_ms);
  }
}

// (Re-)arms the record's timer: a report or scan start may come while it runs.
void arm(wlan_nlo_record* r, uint32_t ms) {
  cmnos_timer_disarm(&r->timer);
  cmnos_timer_arm(&r->timer, (uint64_t)ms * 1000u, 0);
}

// ePNO: the networks of record 0 (matching only; nothing is scheduled).
void config_epno(wlan_nlo_ctx* c, const wmitlv_array_entry* fx, const wlan_nlo_network* nets, uint32_t n) {
  wlan_nlo_record* r = &c->records[0];
  r->flags = wmitlv_word(fx, W_FLAGS);
  r->vdev_id = (uint8_t)wmitlv_word(fx, W_VDEV);
  bool hidden = false;
  r->active = 0;
  memset(r->nets, 0, sizeof r->nets);
  for (uint32_t i = 0; i < n; ++i) {
    wlan_nlo_network& d = r->nets[i];
    const wlan_nlo_network& s = nets[i];
    d.ssid_valid = s.ssid_valid;
    d.ssid_len = s.ssid_len;
    memcpy(d.ssid, s.ssid, sizeof d.ssid);
    d.auth_valid = s.auth_valid;
    d.auth = s.auth_valid ? s.auth : 0;
    d.rssi_valid = s.rssi_valid;
    d.rssi_thresh = s.rssi_valid ? s.rssi_thresh : 0;
    d.flags_valid = s.flags_valid;
    d.flags = s.flags_valid ? s.flags : 0;
    if (s.ssid_valid) r->active = 1;
    if (s.flags_valid && (s.flags & 1u)) hidden = true;
  }
  if (hidden)
    (void)xbk_nlo_ssid_provider_add(wlan_nlo_get_hidden_ssids, c);
  else
    xbk_nlo_ssid_provider_remove(wlan_nlo_get_hidden_ssids, c);
  r->net_count = (uint8_t)n;
  WLAN_MSG(MSG_LEGACY_HIGH, "NLO: ePNO list of %u networks on vdev %u (active %u)", n, r->vdev_id, r->active);
}

}  // namespace

WLAN_DATA wmi_dispatch_table wlan_nlo_dispatch_table =
    wmi_dispatch_table_of(nlo_rows, WMI_DISPATCH_THREAD_RX, nlo_desc);

wlan_nlo_ctx* wlan_nlo_get_ctx(void) { return g_nlo; }

wlan_nlo_ctx* wlan_nlo_init(wlan_dev* dev) {
  wlan_scan_sch_ctxt* sch = wlan_scan_get_ctx(dev);
  if (!dev || !sch) {
    WLAN_MSG(MSG_LEGACY_ERROR, "NLO: no device or scan scheduler, offload off");
    return nullptr;
  }
  auto* c = static_cast<wlan_nlo_ctx*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, sizeof(wlan_nlo_ctx)));
  auto* recs = static_cast<wlan_nlo_record*>(
      cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, sizeof(wlan_nlo_record) * WLAN_NLO_RECORDS));
  if (!c || !recs) {
    WLAN_MSG(MSG_LEGACY_ERROR, "NLO: no memory for the context, offload off");
    return nullptr;
  }
  memset(c, 0, sizeof *c);
  memset(recs, 0, sizeof(wlan_nlo_record) * WLAN_NLO_RECORDS);
  c->records = recs;
  c->sch = sch;
  c->count = WLAN_NLO_RECORDS;
  c->dev = dev;
  (void)_wlan_scan_sch_register_event_handler(sch, wlan_nlo_scan_event_handler, c);
  for (uint32_t i = 0; i < c->count; ++i) cmnos_timer_setfn(&recs[i].timer, wlan_nlo_timer_handler, &recs[i]);
  g_nlo = c;
  if (wlan_unit_test_register(WLAN_NLO_UT_MODULE, wlan_nlo_unit_test) != 0)
    WLAN_MSG(MSG_LEGACY_ERROR, "NLO: unit-test module %u not registered", WLAN_NLO_UT_MODULE);
  return c;
}

void wlan_nlo_wmi_dispatch(void*, uint32_t cmd_id, void* tlvs, uint32_t) {
  if ((cmd_id & ~0xfffu) != 0x18000u) return;
  switch (cmd_id & 0xffu) {
    case 1: wlan_network_list_offload_config_handle(tlvs); return;
    case 4: wlan_nlo_mawc_config_handle(tlvs); return;
    default: return;
  }
}

void wlan_network_list_offload_config_handle(void* tlvs) {
  wlan_nlo_ctx* c = g_nlo;
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, TLV_FIXED);
  if (!c || !fx) {
    WLAN_MSG(MSG_LEGACY_ERROR, "NLO: config without its fixed part or the offload (%u)", c ? 1u : 0u);
    return;
  }
  const wmitlv_array_entry* na = array_of(tlvs, TLV_NETS);
  const auto* nets = na ? reinterpret_cast<const wlan_nlo_network*>(na->ptr) : nullptr;
  // The host's count, at most 16 (written back into the command), and no
  // more than the array holds.
  uint32_t n = wmitlv_word(fx, W_NET_COUNT);
  if (n > WLAN_NLO_MAX_NETWORKS) {
    n = WLAN_NLO_MAX_NETWORKS;
    wlan_put_le32(static_cast<uint8_t*>(fx->ptr) + 4 * W_NET_COUNT, n);
  }
  const uint32_t have = na ? na->count : 0;
  if (n > have) {
    WLAN_MSG(MSG_LEGACY_ERROR, "NLO: %u networks announced, %u sent: command refused", n, have);
    return;
  }
  for (uint32_t i = 0; i < n; ++i)
    if (nets[i].ssid_valid && nets[i].ssid_len > WLAN_SCAN_SSID_MAX_LEN) {
      WLAN_MSG(MSG_LEGACY_ERROR, "NLO: network %u SSID length %u: command ignored", i, nets[i].ssid_len);
      return;
    }
  const uint32_t flags = wmitlv_word(fx, W_FLAGS);
  const uint32_t vdev_id = wmitlv_word(fx, W_VDEV);
  if (flags & WLAN_NLO_F_EPNO) {
    config_epno(c, fx, nets, n);
    return;
  }
  wlan_nlo_record* r = find_record(c, vdev_id);
  if (!(flags & WLAN_NLO_F_START)) {
    if (!(flags & WLAN_NLO_F_STOP)) return;
    if (!r) {
      WLAN_MSG(MSG_LEGACY_ERROR, "NLO: stop for vdev %u without a list", vdev_id);
      return;
    }
    mawc_off(r);
    pred_off(r);
    wlan_nlo_stop(c, r);
    r->in_use = 0;
    r->active = 0;
    WLAN_MSG(MSG_LEGACY_HIGH, "NLO: vdev %u stopped", vdev_id);
    return;
  }
  // The start's host counts are checked before anything changes.
  const uint32_t nchan = wmitlv_word(fx, W_CHAN_COUNT);
  const wmitlv_array_entry* ch = array_of(tlvs, TLV_CHANS);
  if (nchan > WLAN_SCAN_MAX_CHANNELS || nchan > (ch ? ch->count : 0)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "NLO: channel count %u (%u sent, at most %u): command refused", nchan,
             ch ? ch->count : 0, WLAN_SCAN_MAX_CHANNELS);
    return;
  }
  const uint32_t nouis = wmitlv_word(fx, W_OUI_COUNT);
  const wmitlv_array_entry* ou = array_of(tlvs, TLV_OUIS);
  const uint32_t nouis_sent = ou ? ou->count : 0;
  if (nouis > WLAN_SCAN_MAX_VENDOR_OUIS || nouis_sent > WLAN_SCAN_MAX_VENDOR_OUIS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "NLO: %u vendor OUIs announced, %u sent (at most %u): command refused", nouis,
             nouis_sent, (uint32_t)WLAN_SCAN_MAX_VENDOR_OUIS);
    return;
  }
  if (!r) {
    r = free_record(c);
    if (!r) {
      WLAN_MSG(MSG_LEGACY_ERROR, "NLO: start for vdev %u refused, the list is in use by vdev %u", vdev_id,
               c->records[0].vdev_id);
      return;
    }
    r->in_use = 1;
    r->mawc_on = 0;
  }
  // The timer may run for a record that never became active (a delayed
  // start of a list without a valid SSID): it is disarmed either way, as
  // arming an armed timer below would be fatal.
  cmnos_timer_disarm(&r->timer);
  r->active = 0;
  pred_off(r);
  // The record and its scan request.
  auto val = [&](uint32_t w, uint32_t def) { const uint32_t v = wmitlv_word(fx, w); return v ? v : def; };
  r->vdev_id = (uint8_t)vdev_id;
  r->flags = flags;
  r->max_cycles = (uint16_t)val(W_MAX_CYCLES, DEF_MAX_CYCLES);
  r->multiplier = (uint16_t)val(W_MULTIPLIER, DEF_MULTIPLIER);
  r->fast_ms = val(W_FAST, DEF_FAST_MS);
  r->slow_ms = val(W_SLOW, DEF_SLOW_MS);
  r->delay_ms = wmitlv_word(fx, W_DELAY);
  WLAN_MSG(MSG_LEGACY_LOW, "NLO: probe bundle %u", wmitlv_word(fx, W_BUNDLE));
  wlan_scan_req& q = r->req;
  memset(&q, 0, sizeof q);
  q.vdev_id = (uint16_t)vdev_id;
  q.dwell_active = (uint16_t)val(W_DWELL_ACTIVE, DEF_DWELL_ACTIVE);
  q.dwell_passive = (uint16_t)val(W_DWELL_PASSIVE, DEF_DWELL_PASSIVE);
  q.min_rest = (uint16_t)val(W_MIN_REST, DEF_MIN_REST);
  q.max_rest = (uint16_t)val(W_MAX_REST, DEF_MAX_REST);
  q.repeat_probe = REPEAT_PROBE_MS;
  q.probe_spacing = 0;
  q.idle_time = IDLE_MS;
  q.probe_delay = 0;
  q.flags = kReqFlagsAlways | ((flags & WLAN_NLO_F_PASSIVE) ? (uint32_t)WLAN_SCAN_F_PASSIVE : 0u) |
            ((flags & (1u << 10)) ? 0x1000u : 0) | ((flags & (1u << 11)) ? 0x80000u : 0) |
            ((flags & (1u << 12)) ? 0x100000u : 0);
  const uint32_t dm = flags >> 21 & 7u;
  q.dwell_mode = (uint8_t)(dm ? dm - 1 : 4);
  const uint8_t* fb = bytes_of(fx);
  memcpy(q.rand_addr, fb + B_SPOOF, 6);
  memcpy(q.rand_mask, fb + B_MASK, 6);
  memcpy(q.allowed_ie, fb + B_IE_BITMAP, sizeof q.allowed_ie);
  q.num_vendor_ouis = nouis_sent;
  for (uint32_t i = 0; i < nouis_sent; ++i) memcpy(q.vendor_ouis[i], bytes_of(ou) + WMI_NLO_OUI_SIZE * i, WMI_NLO_OUI_SIZE);
  if (flags & WLAN_NLO_F_CONNECTED) {
    const wmitlv_array_entry* rr = wmitlv_struc(tlvs, TLV_REL_RSSI);
    r->rel_rssi = rr ? (int32_t)wmitlv_word(rr, RW_REL_RSSI) : 0;
    if (const wmitlv_array_entry* b = array_of(tlvs, TLV_BAND_RSSI)) {
      const uint32_t nb = wmitlv_word(fx, W_BAND_COUNT) < b->count ? wmitlv_word(fx, W_BAND_COUNT) : b->count;
      for (uint32_t i = 0; i < nb; ++i) {
        const uint8_t* e = bytes_of(b) + WMI_NLO_BAND_RSSI_SIZE * i;
        const uint32_t type = wlan_get_le32(e + 4);
        const int32_t value = (int32_t)wlan_get_le32(e + 8);
        if (type == 1) r->band1 = value;
        else if (type == 2) r->band2 = value;
      }
    }
  }
  memset(r->nets, 0, sizeof r->nets);
  for (uint32_t i = 0; i < n; ++i) {
    const wlan_nlo_network& s = nets[i];
    wlan_nlo_network& d = r->nets[i];
    const bool direct = s.flags_valid && s.flags == DIRECT_SSID;
    if (s.ssid_valid && (flags & WLAN_NLO_F_DIRECT_SSID_ONLY) && !direct) {
      q.flags |= WLAN_SCAN_F_ADD_BCAST;
    } else if (s.ssid_valid && q.num_ssids < WLAN_SCAN_MAX_SSIDS) {
      q.ssids[q.num_ssids].len = (uint8_t)s.ssid_len;
      memcpy(q.ssids[q.num_ssids].ssid, s.ssid, sizeof q.ssids[0].ssid);
      ++q.num_ssids;
    }
    d.tlv_hdr = s.tlv_hdr;
    d.ssid_valid = s.ssid_valid;
    d.ssid_len = s.ssid_len;
    memcpy(d.ssid, s.ssid, sizeof d.ssid);
    d.cipher_valid = s.cipher_valid;
    d.cipher = s.cipher_valid ? s.cipher : 0;
    d.auth_valid = s.auth_valid;
    d.auth = s.auth_valid ? s.auth : 0;
    d.rssi_valid = s.rssi_valid;
    d.rssi_thresh = s.rssi_valid ? s.rssi_thresh : 0;
    d.flags_valid = s.flags_valid;
    d.flags = (flags & WLAN_NLO_F_DIRECT_SSID_ONLY) && s.flags_valid ? s.flags : 0;
    if (s.ssid_valid) r->active = 1;
  }
  r->net_count = (uint8_t)n;
  memset(q.bssids[0], 0xff, 6);
  q.num_bssids = 1;
  if (nchan) {
    for (uint32_t i = 0; i < nchan; ++i) q.chan_list[i] = wmitlv_array_word(ch, i);
    q.num_chan = (uint16_t)nchan;
  }
  // Channel prediction when the host asks for it and prediction takes it.
  r->pred_on = 0;
  if (const wmitlv_array_entry* p = array_of(tlvs, TLV_PRED)) {
    const uint8_t* e = bytes_of(p);
    if (wlan_get_le32(e + 4)) {
      r->pred_repeat_probe = q.repeat_probe;
      q.repeat_probe = REPEAT_PROBE_MS;
      r->pred_on = wlan_ch_prediction_start(WLAN_NLO_REQUESTER, wlan_get_le32(e + 8), wlan_get_le32(e + 12),
                                            wlan_get_le32(e + 16), c->sch, wlan_nlo_scan_event_handler, c);
      if (!r->pred_on) q.repeat_probe = r->pred_repeat_probe;
    }
  }
  if (r->mawc_on) mawc_register(r);
  WLAN_MSG(MSG_LEGACY_HIGH, "NLO: vdev %u: %u networks, fast %u ms, slow %u ms", vdev_id, n, r->fast_ms, r->slow_ms);
  if (!r->delay_ms)
    wlan_nlo_start_cycle(c, r);
  else
    arm(r, r->delay_ms);
}

void wlan_nlo_start_cycle(wlan_nlo_ctx* c, wlan_nlo_record* r) {
  r->fast_cycles = 0;
  r->flags |= WLAN_NLO_F_FAST;
  r->req.max_scan_time = (uint16_t)(r->fast_ms - SCAN_TIME_MARGIN_MS);
  if (!r->queued)
    submit(c, r);
  else
    r->rescan_pending = 1;
  r->stopped = 0;
}

int wlan_nlo_submit_scan(uint32_t pred_on, wlan_scan_sch_ctxt* sch, wlan_scan_req* req, uint32_t* scan_id) {
  if (pred_on) return wlan_ch_prediction_scan(sch, req, WLAN_NLO_REQUESTER, 0, 1, scan_id);
  return wlan_scan_sch_add(sch, req, WLAN_NLO_REQUESTER, 0, 1, scan_id);
}

void wlan_nlo_stop(wlan_nlo_ctx* c, wlan_nlo_record* r) {
  r->stopped = 1;
  cmnos_timer_disarm(&r->timer);
  if (r->queued) {
    const uint32_t id = r->scan_id;
    (void)wlan_scan_sch_rem(c->sch, r->vdev_id, WLAN_NLO_REQUESTER, WLAN_SCAN_REM_SCAN_ID << 24, id);
    if (id) frames_off();
  }
  const cmnos_timer keep = r->timer;
  memset(r, 0, sizeof *r);
  r->timer = keep;
}

void wlan_nlo_timer_handler(cmnos_timer*, void* arg) {
  auto* r = static_cast<wlan_nlo_record*>(arg);
  wlan_nlo_ctx* c = g_nlo;
  if (!r || !c) return;
  if (r->delay_ms) {
    r->delay_ms = 0;
    wlan_nlo_start_cycle(c, r);
    return;
  }
  const uint32_t period = r->mawc_interval_ms ? r->mawc_interval_ms
                          : (r->flags & WLAN_NLO_F_SLOW) ? r->slow_ms
                                                          : r->fast_ms;
  r->req.max_scan_time = (uint16_t)(period - SCAN_TIME_MARGIN_MS);
  cmnos_timer_disarm(&r->timer);
  if (!r->queued)
    submit(c, r);
  else
    r->rescan_pending = 1;
}

void wlan_nlo_scan_event_handler(wlan_scan_sch_ctxt*, wlan_scan_event* ev, void* ctx, uint32_t) {
  auto* c = static_cast<wlan_nlo_ctx*>(ctx);
  if (!c || !ev) return;
  const bool end = ev->type == WLAN_SCAN_EVT_COMPLETED || ev->type == WLAN_SCAN_EVT_DEQUEUED;
  if (ev->requester == WLAN_NLO_EXTSCAN_REQUESTER) {
    wlan_nlo_record* r0 = &c->records[0];
    if (!(r0->flags & WLAN_NLO_F_EPNO)) return;
    if (ev->type == WLAN_SCAN_EVT_STARTED)
      frames_on(r0);
    else if (end)
      frames_off();
    return;
  }
  if (ev->requester != WLAN_NLO_REQUESTER) return;
  for (uint32_t i = 0; i < c->count; ++i) {
    wlan_nlo_record* r = &c->records[i];
    if (!r->in_use) continue;
    if (ev->type == WLAN_SCAN_EVT_STARTED && ev->vdev_id == r->vdev_id) {
      r->scan_id = ev->scan_id;
      frames_on(r);
      if (r->mawc_on) mawc_advance(r);
      if (const uint32_t ms = next_period(r)) arm(r, ms);
      WLAN_MSG(MSG_LEGACY_MED, "NLO: vdev %u scan 0x%x started, cycle %u", r->vdev_id, r->scan_id, r->fast_cycles);
      return;
    }
    if (end && r->scan_id && ev->scan_id == r->scan_id) {
      r->queued = 0;
      r->match_sent = 0;
      frames_off();
      (void)wlan_nlo_send_event(WMI_NLO_SCAN_COMPLETE_EVENTID, r->vdev_id);
      if (!r->stopped && r->rescan_pending) {
        r->rescan_pending = 0;
        submit(c, r);
      }
      return;
    }
  }
}

int wlan_nlo_send_event(uint32_t event_id, uint32_t vdev_id) {
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, WMI_NLO_EVENT_SIZE);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "NLO: no buffer for event %#x (vdev %u)", event_id, vdev_id);
    return -1;
  }
  wmi_tlv_writer w = {wmi_event_payload(ev), WMI_NLO_EVENT_SIZE};
  w.tlv(WMITLV_TAG_NLO_EVENT, WMI_NLO_EVENT_SIZE - 4);
  w.u32(vdev_id);
  (void)wmi_event_send_or_free(ev, event_id, WMI_NLO_EVENT_SIZE);
  return 0;
}

void wlan_nlo_mawc_config_handle(void* tlvs) {
  wlan_nlo_ctx* c = g_nlo;
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (!c || !e) {
    WLAN_MSG(MSG_LEGACY_ERROR, "NLO: motion-aided command without its structure or offload");
    return;
  }
  const uint32_t vdev_id = wmitlv_word(e, M_VDEV);
  wlan_nlo_record* r = find_record(c, vdev_id);
  if (!r) {
    r = free_record(c);
    if (!r) {
      WLAN_MSG(MSG_LEGACY_ERROR, "NLO: motion-aided command for vdev %u: no free record", vdev_id);
      return;
    }
    r->in_use = 1;
    r->vdev_id = (uint8_t)vdev_id;
    r->active = 0;
  }
  if (!wmitlv_word(e, M_ENABLE)) {
    mawc_off(r);
    r->mawc_on = 0;
    return;
  }
  r->mawc_growth = wmitlv_word(e, M_GROWTH);
  r->mawc_init_ms = wmitlv_word(e, M_INIT);
  r->mawc_max_ms = wmitlv_word(e, M_MAX);
  if (!r->mawc_on && r->active) mawc_register(r);
  r->mawc_on = 1;
}

void wlan_nlo_mawc_sensor_cb(uint32_t, uint32_t state, void* arg) {
  auto* r = static_cast<wlan_nlo_record*>(arg);
  if (!r || !r->active || !r->in_use || !r->mawc_on) return;
  if (state == kSensorStationary) {
    r->mawc_interval_ms = 0;
    if (r->flags & WLAN_NLO_F_SLOW)
      arm(r, r->slow_ms);
    else if (r->flags & WLAN_NLO_F_FAST)
      arm(r, r->fast_ms);
  } else if (state == kSensorMoving && r->mawc_state == kSensorStationary && !r->queued) {
    arm(r, 0);
  }
  r->mawc_state = state;
}

uint32_t wlan_nlo_get_hidden_ssids(void* ctx, wlan_scan_ssid* out, uint32_t max) {
  auto* c = static_cast<wlan_nlo_ctx*>(ctx);
  if (!c || !out) return 0;
  const wlan_nlo_record& r = c->records[0];
  uint32_t k = 0;
  for (uint32_t i = 0; i < r.net_count && i < WLAN_NLO_MAX_NETWORKS && k < max; ++i) {
    const wlan_nlo_network& n = r.nets[i];
    if (!n.ssid_valid || !n.flags_valid || !(n.flags & 1u)) continue;
    out[k].len = (uint8_t)n.ssid_len;
    memcpy(out[k].ssid, n.ssid, sizeof out[k].ssid);
    ++k;
  }
  return k;
}

// ---- the unit-test module ----

namespace {
enum : uint32_t { UT_START = 1, UT_STOP = 2, UT_MAWC = 3 };
constexpr char kUtSsid[] = "NLO_UT_SSID";  // 11 bytes

uint32_t arg_or(uint32_t argc, const uint32_t* args, uint32_t i, uint32_t def) { return i < argc ? args[i] : def; }

void ut_put(uint8_t* p, uint32_t& off, uint32_t v) {
  wlan_put_le32(p + off, v);
  off += 4;
}
}  // namespace

void wlan_nlo_unit_test(uint32_t argc, const uint32_t* args, uint8_t vdev_id, uint32_t) {
  if (!argc || !args) return;
  alignas(4) uint8_t cmd[4 + WMI_NLO_CONFIG_FIXED_SIZE + 4 + WMI_NLO_NETWORK_SIZE + 8 + 4 + 4 +
                         WMI_NLO_UNUSED_STRUC_SIZE + 4 + WMI_NLO_REL_RSSI_SIZE + 4 + 4] = {};
  uint32_t off = 0;
  switch (args[0]) {
    case UT_START:
    case UT_STOP: {
      const bool start = args[0] == UT_START;
      ut_put(cmd, off, WMI_NLO_CONFIG_CMDID);
      const uint32_t fx = off;
      ut_put(cmd, off, wmitlv_hdr(WMITLV_TAG_NLO_CONFIG_CMD, WMI_NLO_CONFIG_FIXED_SIZE - 4));
      off = fx + WMI_NLO_CONFIG_FIXED_SIZE;
      auto word = [&](uint32_t w, uint32_t v) { wlan_put_le32(cmd + fx + 4 * w, v); };
      word(W_FLAGS, start ? WLAN_NLO_F_START : WLAN_NLO_F_STOP);
      word(W_VDEV, vdev_id);
      if (start) {
        word(W_DWELL_ACTIVE, DEF_DWELL_ACTIVE);
        word(W_DWELL_PASSIVE, DEF_DWELL_PASSIVE);
        word(W_MIN_REST, DEF_MIN_REST);
        word(W_MAX_REST, DEF_MAX_REST);
        word(W_MAX_CYCLES, arg_or(argc, args, 1, 15));
        word(W_FAST, arg_or(argc, args, 2, 1000));
        word(W_SLOW, arg_or(argc, args, 3, 10000));
        word(W_MULTIPLIER, arg_or(argc, args, 4, 0));
        word(W_DELAY, arg_or(argc, args, 5, 0));
        word(W_NET_COUNT, 1);
        word(W_CHAN_COUNT, 1);
        ut_put(cmd, off, wmitlv_hdr(WMITLV_TAG_ARRAY_STRUC, WMI_NLO_NETWORK_SIZE));
        wlan_nlo_network net = {};
        net.tlv_hdr = wmitlv_hdr(WMITLV_TAG_NLO_NETWORK, WMI_NLO_NETWORK_SIZE - 4);
        net.ssid_valid = 1;
        net.ssid_len = sizeof kUtSsid - 1;
        memcpy(net.ssid, kUtSsid, sizeof kUtSsid - 1);
        memcpy(cmd + off, &net, sizeof net);
        off += sizeof net;
        ut_put(cmd, off, wmitlv_hdr(WMITLV_TAG_ARRAY_UINT32, 4));
        ut_put(cmd, off, arg_or(argc, args, 6, 2412));
      }
      break;
    }
    case UT_MAWC: {
      ut_put(cmd, off, WMI_NLO_MAWC_CMDID);
      ut_put(cmd, off, wmitlv_hdr(WMITLV_TAG_NLO_MAWC_CMD, WMI_NLO_MAWC_SIZE - 4));
      ut_put(cmd, off, vdev_id);
      ut_put(cmd, off, arg_or(argc, args, 1, 1));
      ut_put(cmd, off, arg_or(argc, args, 2, 2));
      ut_put(cmd, off, arg_or(argc, args, 3, 10000));
      ut_put(cmd, off, arg_or(argc, args, 4, 60000));
      break;
    }
    default:
      WLAN_MSG(MSG_LEGACY_MED, "NLO unit test: sub-command %u unknown", args[0]);
      return;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "NLO unit test: sub-command %u, vdev %u", args[0], vdev_id);
  (void)_WMI_wls_cmd_input(cmd, off);
}

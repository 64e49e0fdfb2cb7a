// The roam module, the per-vdev roam contexts and the host's roam settings.
//
// The module is made once at device initialisation with one slot per vdev
// of the device. A station vdev takes the first free slot at create and
// gives it back at delete; the slot keeps the host's configuration (the
// 0xb000 commands, wlan_roam_wmi.cpp), the three disabled-trigger masks and
// the control word. Settings are checked and clamped here, never by the
// command layer: a value out of range takes the default the design gives
// it, with a log line.
#include "wlan/roam/wlan_roam.h"
#include "wlan/roam/wlan_roam_htt.h"
#include "wlan/roam/wlan_roam_subnet_detection.h"

#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_timer.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "hostif/wmi/wmi_ops.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_frm_ops.h"
#include "wlan/device/obj/wlan_scan_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/obj/wlan_vdev_misc.h"
#include "wlan/offload/offload_api.h"
#include "wlan/offload/wlan_latency_manager.h"

namespace {
enum : uint32_t {
  ROAM_SVC_OFFLOAD = 64,                // WMI service bit: roam offload
  DEF_BMISS_FIRST_MULT = 2,
  DEF_BMISS_FINAL_MS = 20,
  DEF_RSSI_CFG_MS = 1000,
  DEF_5G_PREF_LAST = 96,
  DEF_RSSI_THRESH_CLAMPED = 20,
  CTRL_BYTE_OFFLOAD = 0x1, CTRL_BYTE_MODE = 0x2, CTRL_BYTE_BIT2 = 0x4, CTRL_BYTE_MODE1 = 0x8,
  CTRL_BIT2_VALUE = 4,
  TRIGGER_ALL_MASK = 0xffff,
  DENSE_TRIGGER = 7,
};
// Scan template defaults: words 6-13 of the 0xb001 scan TLV.
constexpr uint32_t kScanDefaults[] = {105, 315, 50, 200, 50, 0, 200, 50000};

WLAN_BSS wlan_roam_module* g_wlan_roam_module;

bool in_use(const wlan_roam_vdev* r) { return r && (r->ctrl & WLAN_ROAM_CTRL_IN_USE); }
// A station is connected while it is up with its BSS peer.
bool vdev_connected(const wlan_vdev* v) { return v && v->bss_peer && (v->state_flags & WLAN_VDEV_ST_UP); }

void apply_defaults(wlan_roam_vdev* r) {
  r->bmiss_first_mult = DEF_BMISS_FIRST_MULT;
  r->bmiss_final_ms = DEF_BMISS_FINAL_MS;
  r->rssi_cfg_ms = DEF_RSSI_CFG_MS;
  r->periodic_timer_ctrl = 0;
  r->chan_type = WLAN_ROAM_CHAN_LIST_DEFAULT_TYPE;
  static_assert(sizeof kScanDefaults / sizeof kScanDefaults[0] <= WLAN_ROAM_SCAN_WORDS);
  memcpy(r->scan_words, kScanDefaults, sizeof kScanDefaults);
  r->n_probes = 0;
  r->pref_5g[WLAN_ROAM_5G_PREF_WORDS - 1] = DEF_5G_PREF_LAST;
}

// Everything the host configured: from the periodic timer slot through the
// scan periods and the channel bitmap.
void clear_config(wlan_roam_vdev* r) {
  uint8_t* from = reinterpret_cast<uint8_t*>(&r->periodic_timer_ctrl);
  uint8_t* to = reinterpret_cast<uint8_t*>(&r->scan_status);
  memset(from, 0, (size_t)(to - from));
}

void roam_vdev_notif_handler(wlan_vdev*, wlan_vdev_event* ev, void* ctx) {
  auto* r = static_cast<wlan_roam_vdev*>(ctx);
  if (!ev) return;
  if (!in_use(r)) {
    WLAN_MSG(MSG_LEGACY_MED, "roam: vdev notification %u for a slot not in use", ev->code);
    return;
  }
  switch (ev->code) {
    case WLAN_VDEV_EV_UP:
    case WLAN_VDEV_EV_PEER_ASSOC:
      if (ev->code == WLAN_VDEV_EV_PEER_ASSOC && !vdev_connected(r->vdev)) break;
      r->ctrl |= WLAN_ROAM_CTRL_LINK_UP | WLAN_ROAM_CTRL_INIT_CONN;
      r->ctrl &= ~WLAN_ROAM_CTRL_KICKOUT;
      (void)wlan_roam_deauth_trigger_arm(r);
      break;
    case WLAN_VDEV_EV_DOWN:
    case WLAN_VDEV_EV_STOP:
      wlan_roam_stop(r);
      r->ctrl &= ~(WLAN_ROAM_CTRL_FINAL_BMISS | WLAN_ROAM_CTRL_KICKOUT | WLAN_ROAM_CTRL_LINK_UP);
      break;
    default:
      break;
  }
}

void set_realm_hash(wlan_roam_vdev* r, const uint8_t hash[2]) {
  if (!r || !hash) return;
  r->fils_realm_hash[0] = hash[0];
  r->fils_realm_hash[1] = hash[1];
}
void set_fils_hlp_result(wlan_roam_vdev* r, uint32_t result) {
  if (r) r->fils_hlp_result = (uint8_t)result;
}
uint32_t get_fils_hlp_result(const wlan_roam_vdev* r) { return r ? r->fils_hlp_result : 0; }

const wlan_frm_roam_ops kRoamFrmOps = {wlan_mgmt_hdr_init, wlan_roam_fill_neighbor_report_ies};
const wlan_scan_roam_ops kRoamScanOps = {wlan_roam_is_bssid_listed};
// The offloads' trigger mask: the triggers requester `req` holds enabled
// (0 is the empty mask, every trigger of the requester off).
void offload_trigger_mask(wlan_vdev* v, uint32_t req, uint32_t enabled) {
  wlan_roam_vdev* r = v ? v->roam_ctx : nullptr;
  if (!r) return;
  wlan_roam_set_trigger_mask(r, WLAN_ROAM_TRIGGER_ALL, req, enabled ? 1 : 0);
  if (!enabled) return;
  for (uint32_t t = 0; t < WLAN_ROAM_TRIGGER_ALL; ++t)
    if (!(enabled >> t & 1u)) wlan_roam_set_trigger_mask(r, t, req, 0);
}
int32_t offload_rssi_thresh(wlan_vdev* v, uint32_t kind) { return (int32_t)wlan_roam_get_rssi_thresh(v, kind); }
wlan_conn_roam_ops roam_conn_ops() {
  wlan_conn_roam_ops o = {_wlan_vdev_roam_get_param, set_realm_hash, wlan_roam_ho_update_status,
                          wlan_roam_handle_deauth_disassoc};
  o.set_fils_hlp_result = set_fils_hlp_result;
  o.fils_hlp_result = get_fils_hlp_result;
  o.set_trigger_mask = offload_trigger_mask;
  o.get_scan_candidates = wlan_roam_get_scan_candidates;
  o.get_candidate_bssids = wlan_roam_get_candidate_bssids;
  o.get_better_aps = wlan_roam_get_better_aps;
  o.update_channel_map = _wlan_roam_update_channel_map;
  o.update_rejected_ap_list = wlan_roam_update_rejected_ap_list;
  o.invoke_with_candidates = wlan_roam_invoke_with_candidates;
  o.get_best_candidate_bssid = wlan_roam_get_best_candidate_bssid;
  o.btm_query_pending = wlan_roam_btm_query_pending;
  o.set_btm_mark = wlan_roam_set_btm_mark;
  o.get_rssi_thresh = offload_rssi_thresh;
  o.cur_ap_in_history = wlan_roam_cur_ap_in_history;
  o.add_cur_ap_to_history = wlan_roam_add_cur_ap_to_history;
  o.try_btm_query = wlan_roam_try_btm_query;
  o.ap_supports_nbr_rpt = wlan_roam_ap_supports_nbr_rpt;
  o.per_client_register = wlan_roam_per_client_register;
  o.per_client_unregister = wlan_roam_per_client_unregister;
  o.stats_report = wlan_roam_stats_report;
  o.pmk_cache_updated = wlan_roam_pmk_cache_updated;
  return o;
}
const wlan_conn_roam_ops kRoamConnOps = roam_conn_ops();
wmi_roam_ops roam_wmi_ops() {
  wmi_roam_ops o;
  o.bss_load_cmd = wlan_oem_send_event_for_cu_data;
  return o;
}
const wmi_roam_ops kRoamWmiOps = roam_wmi_ops();

// What the offload manager and its modules ask of roaming, by vdev id.
wlan_vdev* vdev_by_id(uint32_t vdev_id) {
  return g_wlan_dev && vdev_id < WLAN_MAX_VDEVS ? g_wlan_dev->vdevs[vdev_id] : nullptr;
}
int offld_is_active_vdev(uint32_t vdev_id) { return (int)wlan_roam_is_active_vdev(vdev_by_id(vdev_id)); }
void offld_set_scan_suspend(uint32_t vdev_id, uint32_t index, uint32_t set) {
  wlan_vdev* v = vdev_by_id(vdev_id);
  if (v && v->roam_ctx) wlan_roam_set_scan_suspend(v->roam_ctx, index, set ? 0 : 1);
}
uint32_t offld_roam_started(uint32_t vdev_id) {
  wlan_vdev* v = vdev_by_id(vdev_id);
  return v && v->roam_ctx ? wlan_roam_vdev_is_roam_started(v->roam_ctx) : 0;
}
offldmgr_roam_ops roam_offld_ops() {
  offldmgr_roam_ops o;
  o.is_active_vdev = offld_is_active_vdev;
  o.set_scan_suspend = offld_set_scan_suspend;
  o.vdev_is_roam_started = offld_roam_started;
  return o;
}
const offldmgr_roam_ops kRoamOffldOps = roam_offld_ops();

// The latency manager's word for roaming: class 0 lets every trigger of
// requester 0 run and resumes suspend bit 0, class 1 suspends roaming,
// class 2 resumes with only the beacon-miss trigger of requester 0.
void roam_latency_cb(wlan_vdev* v, const wlan_wlm_level* level) {
  wlan_roam_vdev* r = v ? v->roam_ctx : nullptr;
  if (!r || !level) return;
  WLAN_MSG(MSG_LEGACY_MED, "roam: vdev %u latency class %u", v->id, level->level);
  switch (level->level) {
    case 0:
      wlan_roam_set_trigger_mask(r, WLAN_ROAM_TRIGGER_ALL, 0, 1);
      wlan_roam_set_scan_suspend(r, 0, 1);
      break;
    case 1: wlan_roam_set_scan_suspend(r, 0, 0); break;
    case 2:
      wlan_roam_set_scan_suspend(r, 0, 1);
      wlan_roam_set_trigger_mask(r, WLAN_ROAM_TRIGGER_ALL, 0, 0);
      wlan_roam_set_trigger_mask(r, WLAN_ROAM_TRIG_BMISS, 0, 1);
      break;
    default: break;
  }
}

void* roam_alloc(uint32_t arena, uint32_t bytes) {
  return cmnos_allocram_base(arena | CMNOS_ALLOCRAM_NO_ASSERT, bytes);
}
}  // namespace

wlan_roam_module* wlan_roam_module_init(uint32_t slots, void* dev, void* scan_sch) {
  if (slots == 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "roam: no vdev slots, roaming is off");
    return nullptr;
  }
  auto* m = static_cast<wlan_roam_module*>(roam_alloc(CMNOS_ARENA_GENERAL, sizeof(wlan_roam_module)));
  auto* vdevs = static_cast<wlan_roam_vdev*>(roam_alloc(CMNOS_ARENA_GENERAL, slots * sizeof(wlan_roam_vdev)));
  auto* nodes =
      static_cast<wlan_roam_chan_node*>(roam_alloc(CMNOS_ARENA_GENERAL, slots * sizeof(wlan_roam_chan_node)));
  // The element buffers and the event scratch prefer the large arena.
  auto* ie_bufs = static_cast<uint8_t*>(roam_alloc(CMNOS_ARENA_LARGE, WLAN_ROAM_CACHE_ENTRIES * WLAN_ROAM_CACHE_BUF_BYTES));
  if (!ie_bufs)
    ie_bufs = static_cast<uint8_t*>(roam_alloc(CMNOS_ARENA_GENERAL, WLAN_ROAM_CACHE_ENTRIES * WLAN_ROAM_CACHE_BUF_BYTES));
  auto* scratch = static_cast<uint8_t*>(roam_alloc(CMNOS_ARENA_LARGE, WLAN_ROAM_SCRATCH_BYTES));
  if (!scratch) scratch = static_cast<uint8_t*>(roam_alloc(CMNOS_ARENA_GENERAL, WLAN_ROAM_SCRATCH_BYTES));
  if (!m || !vdevs || !nodes || !scratch || !ie_bufs) {
    // Arena memory is never given back: the device runs without roaming.
    WLAN_MSG(MSG_LEGACY_ERROR, "roam: no memory for %u vdev slots, roaming is off", slots);
    return nullptr;
  }
  m->slot_count = slots;
  m->dev = dev;
  m->scan_sch = scan_sch;
  m->vdevs = vdevs;
  m->chan_nodes = nodes;
  m->scratch = scratch;
  m->scratch_len = WLAN_ROAM_SCRATCH_USABLE;
  m->ie_bufs = ie_bufs;
  _wlan_roam_ho_module_init(&m->ho);
  m->htt = wlan_roam_htt_init(slots);
  wlan_roam_subnet_detect_init(wlan_roam_subnet_ctx_get(), slots);
  WLAN_MSG(MSG_LEGACY_LOW, "roam: %u vdev slots of %u bytes", slots, (uint32_t)sizeof(wlan_roam_vdev));
  for (uint32_t i = 0; i < slots; ++i) {
    vdevs[i].module = m;
    vdevs[i].vdev = nullptr;
    vdevs[i].chan_list = nullptr;
  }
  g_wlan_roam_module = m;
  wlan_roam_thread_init();
  wlan_frm_roam_register(&kRoamFrmOps);
  wlan_conn_roam_register(&kRoamConnOps);
  wlan_scan_roam_register(&kRoamScanOps);
  wmi_roam_register(&kRoamWmiOps);
  offldmgr_roam_register(&kRoamOffldOps);
  wlan_roam_scan_events_init(m);
  return m;
}

wlan_roam_module* wlan_roam_module_get(void) { return g_wlan_roam_module; }

void wlan_roam_register_wmi_service(uint32_t* service_bitmap) {
  if (service_bitmap) service_bitmap[ROAM_SVC_OFFLOAD / 32] |= 1u << (ROAM_SVC_OFFLOAD % 32);
}

wlan_roam_vdev* wlan_roam_vdev_attach(wlan_roam_module* m, wlan_vdev* v) {
  if (!m || !v) return nullptr;
  const uint32_t vdev_id = v->id;
  wlan_roam_vdev* r = nullptr;
  for (uint32_t i = 0; i < m->slot_count && !r; ++i)
    if (!(m->vdevs[i].ctrl & WLAN_ROAM_CTRL_IN_USE)) r = &m->vdevs[i];
  if (!r) {
    WLAN_MSG(MSG_LEGACY_ERROR, "roam: no free slot for vdev %u", vdev_id);
    return nullptr;
  }
  memset(r, 0, sizeof *r);
  r->module = m;
  if (wlan_vdev_register_notif_handler(v, roam_vdev_notif_handler, r) != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "roam: vdev %u notification registration failed", vdev_id);
    return nullptr;
  }
  r->vdev = v;
  r->ctrl |= WLAN_ROAM_CTRL_IN_USE | WLAN_ROAM_CTRL_INIT_CONN | WLAN_ROAM_CTRL_LINK_UP;
  r->ctrl &= ~(WLAN_ROAM_CTRL_RSSI_LOW_REQ | WLAN_ROAM_CTRL_RSSI_HIGH_REQ);
  apply_defaults(r);
  r->bmiss_mask = WLAN_ROAM_BMISS_EV_FINAL;
  wlan_roam_htt_vdev_attach(m->htt);
  wlan_roam_subnet_detect_vdev_attach(wlan_roam_subnet_ctx_get());
  // A vdev made before the latency manager's record only logs there.
  (void)wlan_wlm_register_client(v, roam_latency_cb, v, WLAN_WLM_CLIENT_ROAM);
  return r;
}

void wlan_roam_vdev_detach(wlan_roam_vdev* r) {
  if (!in_use(r)) {
    WLAN_MSG(MSG_LEGACY_MED, "roam: detach of a slot not in use");
    return;
  }
  wlan_roam_stop(r);
  if (r->vdev && r->module) wlan_roam_htt_vdev_detach(r->module->htt, r->vdev->id);
  wlan_roam_subnet_detect_vdev_detach(wlan_roam_subnet_ctx_get());
  if (r->vdev) (void)wlan_vdev_unregister_notif_handler(r->vdev, roam_vdev_notif_handler, r);
  r->ctrl &= ~(WLAN_ROAM_CTRL_BMISS_NOTIF | WLAN_ROAM_CTRL_STARTED | WLAN_ROAM_CTRL_IN_USE);
  wlan_roam_ho_vdev_deinit(r);
  wlan_roam_ho_cache_clear(r);
  wlan_roam_ho_clear_candidates(&r->cnd_list);
  wlan_roam_clear_chan_list(r);
  clear_config(r);
}

uint8_t* wlan_roam_ie_buf_alloc(wlan_roam_module* m) {
  if (!m || !m->ie_bufs) return nullptr;
  for (uint32_t i = 0; i < WLAN_ROAM_CACHE_ENTRIES; ++i)
    if (!m->ie_buf_used[i]) {
      m->ie_buf_used[i] = 1;
      return m->ie_bufs + i * WLAN_ROAM_CACHE_BUF_BYTES;
    }
  return nullptr;
}

void wlan_roam_ie_buf_free(wlan_roam_module* m, uint8_t* buf) {
  if (!m || !buf || buf < m->ie_bufs) return;
  const uintptr_t off = (uintptr_t)(buf - m->ie_bufs);
  // Only a block start of the pool is taken back.
  if (off % WLAN_ROAM_CACHE_BUF_BYTES || off / WLAN_ROAM_CACHE_BUF_BYTES >= WLAN_ROAM_CACHE_ENTRIES) {
    cmnos_assert("wlan_roam", "wlan_roam_ie_buf_free", __LINE__);
    return;
  }
  m->ie_buf_used[off / WLAN_ROAM_CACHE_BUF_BYTES] = 0;
}

uint32_t _wlan_vdev_roam_get_param(const wlan_roam_vdev* r, uint32_t id) {
  if (!r) {
    cmnos_assert("wlan_roam", "_wlan_vdev_roam_get_param", __LINE__);
    return 0;
  }
  switch (id) {
    case WLAN_ROAM_PARAM_SCAN_RUNNING: return r->scan_status & 1u;
    case WLAN_ROAM_PARAM_AUTHMODE: return r->profile.authmode;
    case WLAN_ROAM_PARAM_UCAST_CIPHER: return r->profile.ucast_cipher;
    case WLAN_ROAM_PARAM_MCAST_CIPHER: return r->profile.mcast_cipher;
    case WLAN_ROAM_PARAM_PMF: return (r->profile.flags >> 2) & 1u;
    case WLAN_ROAM_PARAM_CTRL_BIT2: return r->profile.ctrl_bit2;
    case WLAN_ROAM_PARAM_RSSI_PREF: return r->ho_rssi_pref;
    case WLAN_ROAM_PARAM_MGMT_CIPHER: return r->profile.mgmt_cipher;
    default: return 0;
  }
}

uint32_t wlan_roam_get_vdev_ctx(wlan_vdev* v, wlan_roam_vdev** out) {
  if (!v) return WLAN_ROAM_NO_VDEV;
  if (!v->bss_peer) return WLAN_ROAM_NO_BSS_PEER;
  if (!vdev_connected(v)) return WLAN_ROAM_NOT_CONNECTED;
  if (out) *out = v->roam_ctx;
  return WLAN_ROAM_OK;
}

uint32_t wlan_roam_check_offload_ready(const wlan_roam_vdev* r) {
  if (!r) return WLAN_ROAM_NO_CTX;
  if (!r->profile.offload_enabled) return WLAN_ROAM_OFFLOAD_DISABLED;
  if (!in_use(r)) return WLAN_ROAM_CTX_NOT_IN_USE;
  if (r->profile.ssid_len == 0) return WLAN_ROAM_NO_SSID;
  return WLAN_ROAM_OK;
}

uint32_t wlan_roam_is_active_vdev(wlan_vdev* v) {
  const wlan_roam_module* m = g_wlan_roam_module;
  if (!v || !m || !in_use(v->roam_ctx)) return 0;
  return m->ho.roaming == v->roam_ctx ? 1 : 0;
}

void wlan_roam_vdev_set_ctrl_flags(wlan_roam_vdev* r, uint32_t b) {
  if (!r) {
    WLAN_MSG(MSG_LEGACY_ERROR, "roam: control byte 0x%x for a vdev without roam context", b);
    return;
  }
  if (r->ctrl & WLAN_ROAM_CTRL_STARTED) {
    WLAN_MSG(MSG_LEGACY_ERROR, "roam: control byte 0x%x refused while roaming is started", b);
    return;
  }
  r->profile.offload_enabled = (b & CTRL_BYTE_OFFLOAD) ? 1 : 0;
  r->profile.offload_mode = !(b & CTRL_BYTE_MODE) ? 0 : (b & CTRL_BYTE_MODE1) ? 1 : 2;
  r->profile.ctrl_bit2 = (b & CTRL_BYTE_BIT2) ? (uint32_t)CTRL_BIT2_VALUE : 0u;
}

void wlan_roam_set_trigger_mask(wlan_roam_vdev* r, uint32_t trigger, uint32_t requester, uint32_t enable) {
  if (!r || trigger > WLAN_ROAM_TRIGGER_ALL || requester >= WLAN_ROAM_REQUESTERS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "roam: trigger mask %u of requester %u ignored", trigger, requester);
    return;
  }
  uint32_t& m = r->disabled_mask[requester];
  if (trigger == WLAN_ROAM_TRIGGER_ALL)
    m = enable ? 0u : (uint32_t)TRIGGER_ALL_MASK;
  else if (enable)
    m &= ~(1u << trigger);
  else
    m |= 1u << trigger;
  wlan_roam_apply_trigger_masks(r);
}

void wlan_roam_apply_trigger_masks(wlan_roam_vdev* r) {
  if (!r) return;
  const uint32_t before = r->disabled_trigger_mask;
  r->disabled_trigger_mask = r->disabled_mask[0] | r->disabled_mask[1] | r->disabled_mask[2];
  const uint32_t changed = before ^ r->disabled_trigger_mask;
  // The triggers whose state changes at once (PER, hi-RSSI, dense, BSS load,
  // idle) run only while roaming is started: they are not armed before.
  if (changed && (r->ctrl & WLAN_ROAM_CTRL_STARTED))
    WLAN_MSG(MSG_LEGACY_MED, "roam: disabled triggers 0x%x (changed 0x%x)", r->disabled_trigger_mask, changed);
}

wlan_roam_rssi wlan_roam_get_rssi_thresh(wlan_vdev* v, uint32_t kind) {
  const wlan_roam_vdev* r = v ? v->roam_ctx : nullptr;
  if (!r) return 0;
  // Dense roaming (which raises the current threshold above the normal one)
  // is not configured yet: every kind is the roam threshold.
  (void)kind;
  return r->rssi_thresh;
}

// ---- host configuration ----------------------------------------------------------

void wlan_roam_config_rssi_thresh(wlan_roam_vdev* r, uint32_t thresh, uint32_t hyst, uint32_t hi_max,
                                  uint32_t hi_delta, uint32_t hi_ub, uint32_t ofs_5g) {
  if (!r) return;
  if (thresh > WLAN_ROAM_RSSI_NEVER) {
    WLAN_MSG(MSG_LEGACY_ERROR, "roam: RSSI threshold %u out of range, %u taken", thresh, DEF_RSSI_THRESH_CLAMPED);
    thresh = DEF_RSSI_THRESH_CLAMPED;
  }
  if (thresh + hyst > WLAN_ROAM_RSSI_NEVER || hyst > WLAN_ROAM_RSSI_NEVER) {
    WLAN_MSG(MSG_LEGACY_ERROR, "roam: hysteresis %u out of range, 0 taken", hyst);
    hyst = 0;
  }
  if (thresh + ofs_5g > WLAN_ROAM_RSSI_NEVER || ofs_5g > WLAN_ROAM_RSSI_NEVER) {
    WLAN_MSG(MSG_LEGACY_ERROR, "roam: 5 GHz offset %u out of range, 0 taken", ofs_5g);
    ofs_5g = 0;
  }
  r->hysteresis = hyst;
  r->rssi_thresh_2g = thresh;
  r->rssi_thresh_5g = thresh + ofs_5g;
  r->rssi_thresh = thresh;
  r->rssi_thresh1 = thresh + hyst;
  r->hirssi_max_count = hi_max;
  r->hirssi_delta = hi_delta;
  r->hirssi_upper_bound = hi_ub;
  r->hirssi_thresh = hi_delta ? r->rssi_thresh1 + hi_delta : WLAN_ROAM_RSSI_NEVER;
  WLAN_MSG(MSG_LEGACY_HIGH,
           "ROAM_CONFIG_RSSI_THRESH rssi_threshold1 = %d dBm rssi_threshold2 = %d dBm rssi_threshold2_2g = %d dBm "
           "rssi_threshold2_5g = %d dBm",
           wlan_roam_rssi_dbm_mag(r->rssi_thresh1), wlan_roam_rssi_dbm_mag(r->rssi_thresh),
           wlan_roam_rssi_dbm_mag(r->rssi_thresh_2g), wlan_roam_rssi_dbm_mag(r->rssi_thresh_5g));
  WLAN_MSG(MSG_LEGACY_HIGH,
           "ROAM_SCAN_HIRSSI_THRESHOLD hirssi_scan_delta = %d hirssi_scan_max_count = %d hirssi_upper_bound = %d dBm "
           "hirssi_threshold = %d dBm",
           hi_delta, hi_max, wlan_roam_rssi_dbm_mag(hi_ub), wlan_roam_rssi_dbm_mag(r->hirssi_thresh));
}

void wlan_roam_set_scan_period(wlan_roam_vdev* r, uint32_t period, uint32_t age, uint32_t inact_ms,
                               uint32_t inact_count, uint32_t after_inact_ms, uint32_t full_ms) {
  if (!r) return;
  if (full_ms > WLAN_ROAM_FULL_SCAN_PERIOD_MAX) full_ms = WLAN_ROAM_FULL_SCAN_PERIOD_MAX;
  WLAN_MSG(MSG_LEGACY_HIGH, "roam_scan_period = %d roam_scan_age = %d roam_ctrl.running = %d inactivity_time_period = %d",
           period, age, (r->ctrl & WLAN_ROAM_CTRL_STARTED) ? 1 : 0, inact_ms);
  if (period == 0) period = full_ms;
  const uint32_t old_period = r->scan_period_ms & 0xffff;
  r->scan_period_ms = period & 0xffff;
  if (r->ctrl & WLAN_ROAM_CTRL_STARTED) {
    if (r->scan_period_ms != old_period) wlan_roam_periodic_ctrl(r, 0);
    if (wlan_roam_get_state(r) != WLAN_ROAM_ST_IDLE) wlan_roam_periodic_ctrl(r, WLAN_ROAM_PERIODIC_AFTER_LOW_RSSI);
  }
  r->scan_age = age;
  r->inactivity_period_ms = inact_ms;
  r->inactive_count = inact_count;
  r->period_after_inactivity_ms = after_inact_ms;
  r->full_scan_period_ms = full_ms;
  if (inact_ms || full_ms)
    r->ctrl |= WLAN_ROAM_CTRL_RSSI_HDLR_V2;
  else
    r->ctrl &= ~WLAN_ROAM_CTRL_RSSI_HDLR_V2;
  if (!inact_ms && full_ms)
    r->ctrl |= WLAN_ROAM_CTRL_FULL_SCAN_ONLY;
  else
    r->ctrl &= ~WLAN_ROAM_CTRL_FULL_SCAN_ONLY;
}

void wlan_roam_set_rssi_change(wlan_roam_vdev* r, uint32_t step, uint32_t hi_interval_ms) {
  if (!r) return;
  r->rssi_change_step = step > r->rssi_thresh1 ? r->rssi_thresh1 : step;
  r->hirssi_interval_ms = hi_interval_ms & 0xffffff;
}

uint32_t wlan_roam_map_authmode(uint32_t c) {
  static constexpr uint32_t kAuth[] = {
      0x1,      0x2,      0x4,       0x8,       0x50,     0x40,     0x10,     0xc00,    0x100,    0xa0,
      0x80,     0x20,     0x200,     0x1000,    0x2000,   0x4000,   0x8000,   0x800,    0x400,    0x10000,
      0x20000,  0x1000000, 0x2000000, 0x40000,  0x80000,  0x100000, 0x200000, 0x800000, 0x400000};
  return c < sizeof kAuth / sizeof kAuth[0] ? kAuth[c] : 0;
}

uint32_t wlan_roam_map_cipher(uint32_t c) {
  static constexpr uint32_t kCipher[] = {0x1, 0x2, 0x4, 0, 0x8, 0x20, 0, 0x10, 0xa6b7, 0x100, 0x200, 0, 0, 0x400, 0, 0x800};
  return c < sizeof kCipher / sizeof kCipher[0] ? kCipher[c] : 0;
}

uint32_t wlan_roam_freq_to_chan(uint32_t mhz) {
  if (mhz == 2484) return 14;
  if (mhz >= 2412 && mhz < 2484) return (mhz - 2407) / 5;
  if (mhz >= 5000 && mhz <= 5900) return (mhz - 5000) / 5;
  if (mhz >= 4900 && mhz < 5000) return (mhz - 4000) / 5;
  return 0;
}

void wlan_roam_clear_chan_list(wlan_roam_vdev* r) {
  if (!r || !r->chan_list) return;
  wlan_roam_module* m = r->module;
  for (uint32_t i = 0; m && i < m->slot_count; ++i)
    if (m->chan_nodes[i].freq == r->chan_list) m->chan_nodes[i].used = 0;
  r->chan_list = nullptr;
  r->chan_count = 0;
}

void wlan_roam_set_chan_list(wlan_roam_vdev* r, uint32_t type, const uint32_t* freqs, uint32_t count) {
  if (!r) return;
  if (count > WLAN_ROAM_CHAN_LIST_MAX) {
    WLAN_MSG(MSG_LEGACY_ERROR, "roam: channel list of %u frequencies, the first %u kept", count,
             WLAN_ROAM_CHAN_LIST_MAX);
    count = WLAN_ROAM_CHAN_LIST_MAX;
  }
  if (type == WLAN_ROAM_CHAN_LIST_HOST_ONLY) memset(r->chan_bitmap, 0, sizeof r->chan_bitmap);
  r->chan_type = (uint8_t)type;
  wlan_roam_clear_chan_list(r);
  if (count == 0 || !freqs) return;
  wlan_roam_module* m = r->module;
  wlan_roam_chan_node* node = nullptr;
  for (uint32_t i = 0; m && i < m->slot_count && !node; ++i)
    if (!m->chan_nodes[i].used) node = &m->chan_nodes[i];
  if (!node) {
    // One node per slot and one list per slot: a missing node is a broken invariant.
    cmnos_assert("wlan_roam", "wlan_roam_set_chan_list", __LINE__);
    return;
  }
  node->used = 1;
  for (uint32_t i = 0; i < count; ++i) {
    node->freq[i] = (uint16_t)freqs[i];
    const uint32_t ch = wlan_roam_freq_to_chan(freqs[i]);
    if (ch && ch <= WLAN_ROAM_CHAN_NUM_MAX) r->chan_bitmap[ch / 32] |= 1u << (ch % 32);
  }
  r->chan_list = node->freq;
  r->chan_count = (uint16_t)count;
}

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
#include "wlan/roam/wlan_roam_prof.h"
#include "wlan/roam/wlan_roam_subnet_detection.h"

#include <string.h>

#include "os/cmnos_allocram.h"
#include "wal/core/obj/wal_peer.h"
#include "wlan/device/obj/wlan_peer.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_timer.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "hostif/wmi/wmi_ops.h"
#include "hostif/wmi/wmi_svc.h"
#include "os/wlan_bits.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/conn/wlan_btm_offload.h"
#include "wlan/conn/wlan_mlme_if.h"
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
  _wlan_roam_per_vdev_evt_handler(r, ev);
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
      // Roaming has stopped with the connection, and with it any roam
      // attempt on it.
      if (r->vdev) wlan_vdev_clear_roam_flag(r->vdev);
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
void ho_timing_advance(wlan_roam_vdev*) { wlan_roam_prof_next_ho_record(); }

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
}  // namespace
void wlan_roam_set_akm_type(wlan_roam_vdev* r, uint32_t akm) {
  if (!r) return;
  static constexpr struct {
    uint32_t akm, cipher;
  } kMap[] = {{0x20, 16}, {0x2000, 1024}, {0x800, 512}, {0x1000, 2048}};
  uint32_t cipher = 1;
  for (const auto& m : kMap)
    if (m.akm == akm) cipher = m.cipher;
  r->profile.mgmt_cipher = cipher;
  if (cipher != 1) r->profile.flags |= WLAN_ROAM_PROFILE_F_PMF;
  else r->profile.flags &= ~WLAN_ROAM_PROFILE_F_PMF;
}
namespace {
int32_t offload_rssi_thresh(wlan_vdev* v, uint32_t kind) { return (int32_t)wlan_roam_get_rssi_thresh(v, kind); }
wlan_conn_roam_ops roam_conn_ops() {
  wlan_conn_roam_ops o = {_wlan_vdev_roam_get_param, set_realm_hash, wlan_roam_ho_update_status,
                          wlan_roam_handle_deauth_disassoc};
  o.set_fils_hlp_result = set_fils_hlp_result;
  o.ho_timing_advance = ho_timing_advance;
  o.prof_start_record = wlan_roam_prof_start_record;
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
  o.stats_record_event = wlan_roam_stats_record_event;
  o.set_akm_type = wlan_roam_set_akm_type;
  o.set_fail_reason = wlan_roam_set_fail_reason;
  return o;
}
const wlan_conn_roam_ops kRoamConnOps = roam_conn_ops();
wmi_roam_ops roam_wmi_ops() {
  wmi_roam_ops o;
  o.bss_load_cmd = wlan_oem_send_event_for_cu_data;
  o.sta_kickout_recv = wlan_roam_sta_kickout_recv;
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
  o.send_pending_stats = wlan_roam_send_pending_stats;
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

enum : uint32_t { UT_MODULE_ROAM = 5 };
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
  memset(m->per_dirs, 0, sizeof m->per_dirs);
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
  wlan_roam_stats_init(m);
  if (wlan_unit_test_register(UT_MODULE_ROAM, wlan_roam_unit_test) != 0)
    WLAN_MSG(MSG_LEGACY_ERROR, "roam: unit-test module %u not registered", UT_MODULE_ROAM);
  return m;
}

wlan_roam_module* wlan_roam_module_get(void) { return g_wlan_roam_module; }

uint32_t wlan_roam_any_vdev_roaming(const void* dev) {
  const wlan_roam_module* m = g_wlan_roam_module;
  return m && (!dev || m->dev == dev) && m->ho.roaming ? 1 : 0;
}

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
  wlan_roam_per_init(r);
  r->bmiss_mask = WLAN_ROAM_BMISS_EV_FINAL;
  r->btm_pending_type = WLAN_ROAM_BTM_NONE_TYPE;
  r->btm_pending_reason = WLAN_ROAM_BTM_NONE_REASON;
  wlan_roam_htt_vdev_attach(m->htt);
  wlan_roam_subnet_detect_vdev_attach(wlan_roam_subnet_ctx_get());
  // A vdev made before the latency manager's record only logs there.
  r->wlm_registered = wlan_wlm_register_client(v, roam_latency_cb, v, WLAN_WLM_CLIENT_ROAM) == 0 ? 1 : 0;
  return r;
}

void wlan_roam_vdev_detach(wlan_roam_vdev* r) {
  if (!in_use(r)) {
    WLAN_MSG(MSG_LEGACY_MED, "roam: detach of a slot not in use");
    return;
  }
  // The latency manager forgets its roaming client with the vdev's roam context.
  if (r->wlm_registered && r->vdev) (void)wlan_wlm_deregister_client(r->vdev, WLAN_WLM_CLIENT_ROAM);
  r->wlm_registered = 0;
  wlan_roam_stop(r);
  wlan_roam_per_stop(r);
  wlan_roam_idle_config(r, 0, 0, 0, 0, 0, 0);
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
  if (!changed || !(r->ctrl & WLAN_ROAM_CTRL_STARTED) || !r->vdev || !r->vdev->bss_peer) return;
  WLAN_MSG(MSG_LEGACY_MED, "roam: disabled triggers 0x%x (changed 0x%x)", r->disabled_trigger_mask, changed);
  auto now_on = [&](uint32_t t) { return !(r->disabled_trigger_mask & (1u << t)); };
  if (changed & (1u << WLAN_ROAM_TRIG_PER)) {
    if (now_on(WLAN_ROAM_TRIG_PER)) wlan_roam_per_start(r);
    else wlan_roam_per_stop(r);
  }
  if (changed & (1u << WLAN_ROAM_TRIG_DENSE)) wlan_roam_dense_trigger_update(r, now_on(WLAN_ROAM_TRIG_DENSE));
  if (changed & (1u << WLAN_ROAM_TRIG_BSS_LOAD)) {
    if (now_on(WLAN_ROAM_TRIG_BSS_LOAD)) wlan_roam_bss_load_arm(r);
    else wlan_roam_bss_load_stop(r, 0);
  }
  if (changed & (1u << WLAN_ROAM_TRIG_IDLE))
    wlan_roam_idle_update(r, now_on(WLAN_ROAM_TRIG_IDLE) ? wlan_roam_idle_dev_state() : WLAN_ROAM_IDLE_STATE_BUSY);
}

wlan_roam_rssi wlan_roam_get_rssi_thresh(wlan_vdev* v, uint32_t kind) {
  const wlan_roam_vdev* r = v ? v->roam_ctx : nullptr;
  if (!r) return 0;
  if (kind == 2) return r->rssi_thresh;
  // The configured dense threshold (the roam threshold without dense roaming).
  const wlan_roam_rssi dense = r->dense.rssi_offset ? r->dense.cfg_thresh : r->rssi_thresh;
  if (kind == 1) return dense;
  // The normal threshold: T unless dense roaming raised it, then the kept value.
  return r->rssi_thresh < dense || !r->dense.switched ? r->rssi_thresh : r->dense.thresh;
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
  // The dense threshold follows the new roam threshold.
  wlan_roam_dense_refresh(r);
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
  if (inact_ms && (r->ctrl & WLAN_ROAM_CTRL_STARTED)) wlan_roam_inactivity_start(r);
}

void wlan_roam_set_rssi_change(wlan_roam_vdev* r, uint32_t step, uint32_t hi_interval_ms) {
  if (!r) return;
  r->rssi_change_step = step > r->rssi_thresh1 ? r->rssi_thresh1 : step;
  r->hirssi_interval_ms = hi_interval_ms & 0xffffff;
  // A roam that is scanning takes the new step from a fresh start.
  if ((r->ctrl & WLAN_ROAM_CTRL_STARTED) && wlan_roam_get_state(r) != WLAN_ROAM_ST_IDLE) {
    wlan_roam_stop(r);
    wlan_roam_start(r);
  }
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

// ---- the roam unit-test commands (module 5) ----
//
// Sub-command 1 to 33 in word 0, its arguments after it. Most set a
// device-wide test setting; others build a configuration in memory and hand
// it to the handler the host's command would reach, or fire a trigger.

WLAN_DATA wlan_roam_ut_settings g_wlan_roam_ut = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 255};

namespace {
enum : uint32_t {
  UT_SUB_MAX = 33,
  UT_INVOKE_MAX = 2,
  UT_TUNE_DEFAULT = 0xffffffff,
};
// The invoke the sub-command 5 forms build (two channels and BSSIDs at most).
struct ut_invoke {
  uint32_t vdev_id;
  wlan_roam_invoke_cmd cmd;
};
WLAN_BSS ut_invoke g_ut_invoke;

// Argument k, or `dflt` when the host did not give it.
uint32_t arg_or(uint32_t argc, const uint32_t* a, uint32_t k, uint32_t dflt) { return k < argc ? a[k] : dflt; }
wlan_roam_vdev* ut_roam(uint8_t vdev_id) {
  wlan_vdev* v = vdev_by_id(vdev_id);
  return v ? v->roam_ctx : nullptr;
}

void ut_force_scan(wlan_roam_vdev* r, uint32_t argc, const uint32_t* a) {
  if (!r) return;
  const uint32_t mode = arg_or(argc, a, 1, 0);
  if (mode == 2) {
    r->ctrl &= ~(WLAN_ROAM_CTRL_SCAN_STATE_MASK | WLAN_ROAM_CTRL_FINAL_BMISS);
    r->ctrl |= WLAN_ROAM_ST_ACTIVE_ROAM << WLAN_ROAM_CTRL_SCAN_STATE_SHIFT;
  } else if (mode == 1) {
    r->ctrl |= WLAN_ROAM_CTRL_FINAL_BMISS;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_UT force scan final_bmiss %d state %d", (r->ctrl >> 8) & 1, wlan_roam_get_state(r));
  if (wlan_roam_scan_start(r, WLAN_ROAM_SCAN_FULL, WLAN_ROAM_TRIG_UNIT_TEST) != 0)
    WLAN_MSG(MSG_LEGACY_MED, "ROAM_UT force scan refused on vdev %d", r->vdev ? r->vdev->id : 0xff);
  r->ctrl |= WLAN_ROAM_CTRL_FORCED_LIST;
  r->inv.bssid_count = 0;
}

void ut_invoke_cmd(uint8_t vdev_id, uint32_t argc, const uint32_t* a) {
  ut_invoke& u = g_ut_invoke;
  if (argc == 2) {
    memset(&u, 0, sizeof u);
    u.vdev_id = a[0];
    u.cmd.flags = a[1];
  } else if (argc == 4) {
    if (u.cmd.chan_count >= UT_INVOKE_MAX || u.cmd.bssid_count >= UT_INVOKE_MAX) {
      WLAN_MSG(MSG_LEGACY_MED, "ROAM_UT invoke: %d entries held already", 8);
      return;
    }
    u.cmd.chans[u.cmd.chan_count++] = a[1];
    uint8_t* b = u.cmd.bssids[u.cmd.bssid_count++];
    wlan_put_le32(b, a[2]);
    b[4] = (uint8_t)a[3];
    b[5] = (uint8_t)(a[3] >> 8);
    u.cmd.num_chan = u.cmd.chan_count;
    u.cmd.num_bssid = u.cmd.bssid_count;
  } else if (argc == 1) {
    wlan_roam_vdev* r = u.vdev_id < 0x100 ? ut_roam((uint8_t)u.vdev_id) : nullptr;
    if (!r) return;
    WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_UT invoke with %d channels", u.cmd.chan_count);
    (void)wlan_roam_invoke(r, &u.cmd);
  }
  (void)vdev_id;
}

// Sub-command 13: argument 1 the tunable, argument 2 its value (missing or all ones: the default).
void ut_tunable(wlan_roam_vdev* r, uint8_t vdev_id, uint32_t argc, const uint32_t* a) {
  if (argc < 2) {
    WLAN_MSG(MSG_LEGACY_MED, "ROAM_UT tunables: no index for vdev %d", vdev_id);
    return;
  }
  const uint32_t idx = a[1];
  if (idx < 1 || idx > 16) {
    WLAN_MSG(MSG_LEGACY_MED, "ROAM_UT tunables: vdev %d index %d of %d words", vdev_id, idx, argc);
    return;
  }
  if (!r || !r->module) return;
  static constexpr uint32_t kDefault[17] = {0, 25, 200, 30, 30, 4200, 0, 50, 20, 10000, 15000, 2, 20, 1000, 12000, 10000, 40};
  const uint32_t given = arg_or(argc, a, 2, UT_TUNE_DEFAULT);
  const uint32_t v = given == UT_TUNE_DEFAULT ? kDefault[idx] : given;
  wlan_roam_ho_module& h = r->module->ho;
  switch (idx) {
    case 1: h.drain_step_ms = (uint16_t)v; break;
    case 2: h.drain_budget_ms = (uint16_t)v; break;
    case 3: h.ch_dur_ms[0] = (uint16_t)v; break;
    case 4: h.ch_dur_ms[1] = (uint16_t)v; break;
    case 5: h.ch_lifetime_ms = (uint16_t)v; break;
    case 6: h.preauth_delay_ms = (uint16_t)v; break;
    case 7: h.ch_hold_ms = (uint16_t)v; break;
    case 8: h.restart_delay_ms = (uint16_t)v; break;
    case 9: r->scan_period_ms = (r->scan_period_ms & ~0xffffffu) | (v & 0xffffff); break;
    case 10: r->hirssi_interval_ms = v; break;
    case 11: r->bmiss_first_mult = (uint16_t)v; break;
    case 12: r->bmiss_final_ms = (uint16_t)v; break;
    case 13: r->rssi_cfg_ms = (uint16_t)v; break;
    case 14: r->per.rest_word = (r->per.rest_word & ~0xffffffu) | (v & 0xffffff); break;
    case 15: r->min_scan_interval_ms = v; break;
    case 16: h.deauth_wait_ms = v; break;
    default: break;
  }
  WLAN_MSG(MSG_LEGACY_MED, "ROAM_UT tunables: vdev %d index %d value %d", vdev_id, idx, v);
}

// Sub-command 17: the scoring test set.
void ut_scoring(wlan_roam_vdev* r, uint32_t argc, const uint32_t* a) {
  if (argc == 2 && a[1] != 1) {
    WLAN_MSG(MSG_LEGACY_MED, "ROAM_UT scoring %d", -1);
    return;
  }
  if (!r) return;
  uint32_t* p = r->score_params;
  memset(p, 0, sizeof r->score_params);
  static constexpr int8_t kWeights[11] = {25, 7, 5, 2, 10, 5, 5, 5, 2, 10, 0};
  for (uint32_t i = 0; i < 11; ++i) p[WLAN_ROAM_SP_W_RSSI + i] = (uint32_t)(uint8_t)kWeights[i];
  p[WLAN_ROAM_SP_BEST] = (uint16_t)-50;
  p[WLAN_ROAM_SP_GOOD] = (uint16_t)-70;
  p[WLAN_ROAM_SP_BAD] = (uint16_t)-85;
  p[WLAN_ROAM_SP_GOOD_PCNT] = 85;
  p[WLAN_ROAM_SP_BAD_PCNT] = 40;
  p[WLAN_ROAM_SP_GOOD_BUCKET] = 5;
  p[WLAN_ROAM_SP_BAD_BUCKET] = 5;
  p[WLAN_ROAM_SP_5G_PREF] = (uint16_t)-70;
  p[WLAN_ROAM_SP_WIDTH_PCNT] = 0u | 80u << 8 | 90u << 16 | 100u << 24;
  p[WLAN_ROAM_SP_BAND_PCNT] = 0u | 100u << 8;
  p[WLAN_ROAM_SP_NSS_PCNT] = 75u | 100u << 8 | 100u << 16 | 100u << 24;
  p[WLAN_ROAM_SP_CONG_SLOTS] = 4;
  p[WLAN_ROAM_SP_CONG_PCNT] = 75u | 100u << 8 | 25u << 16 | 25u << 24;
  p[WLAN_ROAM_SP_CONG_PCNT + 1] = 25;
  WLAN_MSG(MSG_LEGACY_MED, "ROAM_UT scoring: weights rssi %d ht %d vht %d", 25, 7, 5);
  WLAN_MSG(MSG_LEGACY_MED, "ROAM_UT scoring: best %d good %d bad %d dBm", -50, -70, -85);
}

// Sub-command 14: the packet-error-rate trigger as a 0xb00f built of
// 32-bit words would set it (its byte and 16-bit fields read the words as
// they fall), then the rest period with both directions held.
void ut_per(wlan_roam_vdev* r, uint32_t argc, const uint32_t* a) {
  if (!r) return;
  uint32_t w[WLAN_ROAM_PER_CONFIG_BYTES / 4] = {};
  w[1] = r->vdev ? r->vdev->id : 0;
  w[2] = arg_or(argc, a, 1, 1);
  w[6] = arg_or(argc, a, 2, 12);
  w[5] = arg_or(argc, a, 3, 60);
  w[3] = arg_or(argc, a, 4, 72000);
  w[4] = arg_or(argc, a, 5, 60000);
  uint8_t f[WLAN_ROAM_PER_CONFIG_BYTES];
  for (uint32_t i = 0; i < WLAN_ROAM_PER_CONFIG_BYTES / 4; ++i) wlan_put_le32(f + 4 * i, w[i]);
  wlan_roam_per_config_cmd(r, f, sizeof f);
  _wlan_roam_per_mon_update_state(r, WLAN_ROAM_PER_CAUSE_REST, WLAN_ROAM_PER_DIR_BOTH, 1);
  if (r->per.enable) wlan_roam_per_start(r);
}

// Sub-command 18: the BSS-transition offload with test flags, and one of
// its actions.
void ut_btm(wlan_roam_vdev* r, uint32_t argc, const uint32_t* a) {
  if (!r || !r->vdev) return;
  const uint32_t args = argc - 1;
  uint32_t flags = args ? (a[1] & 1u) : 1u;
  if (args == 3) flags += (a[2] == 1 ? 8u : 0u) + (a[3] == 1 ? 2u : 0u);
  if (args == 2 && a[1] == 255) flags = a[2];
  uint32_t cfg[WMI_ROAM_BTM_CONFIG_BYTES / 4] = {};
  cfg[1] = r->vdev->id;
  cfg[2] = flags;
  _wlan_btm_ofld_vdev_init(r->vdev, cfg);
  uint32_t cands = 0;
  if (args == 4 && (flags & 1u)) {
    switch (a[4]) {
      case 1: _wlan_btm_ofld_trigger(r->vdev, 0); break;
      case 2: {
        wlan_conn_roam_invoke req = {};
        req.kind = WLAN_CONN_ROAM_KIND_SCAN;
        (void)wlan_roam_invoke_with_candidates(r->vdev, &req);
        break;
      }
      case 3: {
        uint8_t b[WLAN_ROAM_CACHE_ENTRIES][6], ch[WLAN_ROAM_CACHE_ENTRIES];
        cands = wlan_roam_get_scan_candidates(r->vdev, b, ch, WLAN_ROAM_CACHE_ENTRIES);
        for (uint32_t i = 0; i < cands && i < WLAN_ROAM_CACHE_ENTRIES; ++i)
          WLAN_MSG(MSG_LEGACY_MED, "ROAM_UT BTM candidate %02x:..:%02x%02x channel %d", b[i][0], b[i][4], b[i][5], ch[i]);
        break;
      }
      default: break;
    }
  }
  WLAN_MSG(MSG_LEGACY_MED, "ROAM_UT BTM words %d flags 0x%x candidates %d", argc, flags, cands);
}

// Sub-command 22: the idle trigger of vdev 0 as a 0xb015 would set it.
void ut_idle(uint32_t argc, const uint32_t* a) {
  wlan_roam_vdev* r = ut_roam(0);
  if (!r) {
    WLAN_MSG(MSG_LEGACY_MED, "ROAM_UT idle: vdev 0 has no roam context");
    return;
  }
  wlan_roam_idle_config(r, arg_or(argc, a, 1, 1), arg_or(argc, a, 2, 0), 5, (uint32_t)-65, 10, 10);
}

// Sub-command 24: a deauthentication (argument 1 non-zero) or disassociation
// with reason code 1 from the vdev to its BSS.
void ut_deauth(uint8_t vdev_id, uint32_t deauth) {
  wlan_vdev* v = vdev_by_id(vdev_id);
  wlan_mlme_session* s = v && v->bss_peer && v->mlme ? wlan_mlme_find_live_session(v->mlme, v->mlme->session_count) : nullptr;
  if (!s) {
    WLAN_MSG(MSG_LEGACY_MED, "ROAM_UT vdev %d has no BSS to leave", vdev_id);
    return;
  }
  const uint32_t st = wlan_mlme_deauth_disassoc_send(s, deauth ? 1 : 0, 1);
  WLAN_MSG(MSG_LEGACY_MED, "ROAM_UT vdev %d deauthentication(1)/disassociation(0) %d sent: status %d", vdev_id,
           deauth ? 1 : 0, st);
}

// Sub-command 19: the BSS-load trigger as 0xb013 would set it.
void ut_bss_load(wlan_roam_vdev* r, uint32_t argc, const uint32_t* a) {
  if (!r) return;
  const uint32_t enable = arg_or(argc, a, 1, 1), w1 = arg_or(argc, a, 2, 70), w2 = arg_or(argc, a, 3, 70);
  const uint32_t thresh = arg_or(argc, a, 4, 70), period = arg_or(argc, a, 5, 10000);
  const bool limits = argc > 7;
  const uint32_t l2 = limits ? a[6] : WLAN_ROAM_RSSI_NEVER, l5 = limits ? a[7] : WLAN_ROAM_RSSI_NEVER;
  if (!enable) {
    wlan_roam_bss_load_stop(r, 1);
    return;
  }
  wlan_roam_bss_load_config(r, period, thresh, l2, l5, w1, w2);
}
}  // namespace

void wlan_roam_unit_test(uint32_t argc, const uint32_t* a, uint8_t vdev_id, uint32_t token) {
  (void)token;
  if (argc == 0 || !a || a[0] < 1 || a[0] > UT_SUB_MAX) return;
  wlan_roam_vdev* r = ut_roam(vdev_id);
  const uint32_t a1 = arg_or(argc, a, 1, 0);
  wlan_roam_ut_settings& t = g_wlan_roam_ut;
  WLAN_MSG(MSG_LEGACY_MED, "ROAM_UT vdev %d sub-command %d words %d", vdev_id, a[0], argc);
  switch (a[0]) {
    case 1: break;
    case 2: ut_force_scan(r, argc, a); break;
    case 3: t.hold_sync = a1 != 0; break;
    case 4: t.no_sync_pause = a1 != 0; break;
    case 5: ut_invoke_cmd(vdev_id, argc - 1, a + 1); break;
    case 6:
      if (argc > 1) t.subnet_result = (uint8_t)(a1 + 1);
      break;
    case 7: t.reassoc_fail = a1 != 0; break;
    case 8:
      if (a1 == 1) t.auth_status = (uint16_t)arg_or(argc, a, 2, 0);
      else if (a1 == 2) t.reassoc_status = (uint16_t)arg_or(argc, a, 2, 0);
      break;
    case 9: {
      // The vdev's BSS peer and its frames with the hardware and still queued.
      wlan_vdev* v = vdev_by_id(vdev_id);
      wlan_peer* bss = v ? static_cast<wlan_peer*>(v->bss_peer) : nullptr;
      wal_peer* wp = bss ? bss->wal : nullptr;
      WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_UT vdev %d bss_peer %d hw %d queued %d", v ? vdev_id : 0xff, bss ? 1 : 0,
               wp ? wal_peer_tid_sum_cnt8(wp) : 0, wp ? wal_peer_tid_sum_queued(wp) : 0);
      break;
    }
    case 12: t.session_update_fail = a1 != 0; break;
    case 13: ut_tunable(r, vdev_id, argc, a); break;
    case 15: t.force_auth = a1 != 0; break;
    case 16:
      t.retry_delay = t.rssi_drop = 0;
      if (argc == 4 && a1 == 1) {
        t.retry_delay = (uint8_t)a[2];
        t.rssi_drop = a[2] ? (uint8_t)a[3] : 0;
      }
      break;
    case 10:
      // The motion trigger: enable 1, 300, RSSI threshold 30, steps 5 and 5 unless given.
      if (r) {
        const uint32_t p[4] = {arg_or(argc, a, 2, 300), arg_or(argc, a, 3, 30), arg_or(argc, a, 4, 5), arg_or(argc, a, 5, 5)};
        wlan_roam_set_mawc(r, arg_or(argc, a, 1, 1), p);
      }
      break;
    case 14: ut_per(r, argc, a); break;
    case 17: ut_scoring(r, argc, a); break;
    case 18: ut_btm(r, argc, a); break;
    case 19: ut_bss_load(r, argc, a); break;
    case 21: wlan_roam_idle_state_cmd(a1); break;
    case 22: ut_idle(argc, a); break;
    case 24: ut_deauth(vdev_id, a1); break;
    case 31:
      if (r) wlan_roam_get_scan_channel_list_event(r, WLAN_ROAM_CHAN_LIST_EV_HOST);
      break;
    case 23:
      if (r) wlan_roam_deauth_trigger_cmd(r, a1);
      break;
    case 28:
      if (argc > 1) {
        t.score_algo = a1;
        if (r) r->score_params[WLAN_ROAM_SP_ALGO] = a1;
      }
      break;
    case 30: t.stats_diag = a1 != 0; break;
    case 32: t.burst_ms = (uint16_t)a1; break;
    case 33: {
      wlan_vdev* v = vdev_by_id(vdev_id);
      if (r && v && v->type == WLAN_VDEV_TYPE_STA && v->bss_peer && v->chan) wlan_roam_sta_kickout_event(r);
      break;
    }
    default:
      // 11, 20, 25, 26, 27 and 29 do nothing.
      WLAN_MSG(MSG_LEGACY_MED, "ROAM_UT sub-command %d not served on vdev %d", a[0], vdev_id);
      break;
  }
}

uint32_t wlan_roam_vdev_id_of(const wlan_roam_vdev* r) { return r && r->vdev ? r->vdev->id : 0xff; }

// Vdev slots and lifecycle: the lookup by id, the creation of a vdev in a
// free slot (reset, lower-MAC vdev, self peers, per-type contexts), its
// two-phase deletion and the state-change rendezvous with the offload
// thread.
//
//   create/delete (command thread, "WLAN RT")
//     -> wlan_vdev_state_change_notify: park the offload thread (message
//        67), change the vdev's data-offload state, resume it, post 8
//   message 8 (offload thread): delete only: free the offload contexts,
//     post 39 to the thread of the vdev's MAC
//   message 39 (MAC thread): delete confirmed -> wlan_vdev_delete_conf_msg_hdlr
//     frees the slot once no peer is left, then sends 0x5006
//
// The command path and the completion share the slot state and the
// notification pool: both run under the device's vdev lock, and the delete
// response goes out only after the slot is free again, so that a host that
// creates the vdev again on 0x5006 finds the slot free.
#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "wlan/offload/p2p/p2p_main.h"
#include "wlan/offload/p2p/wlan_p2p_listen_offload.h"
#include "wlan/offload/wlan_latency_manager.h"
#include "wlan/offload/wlan_wow_enhance.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/cmnos_time.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "wlan/conn/wlan_key_mgmt.h"
#include "wlan/conn/wlan_beacon.h"
#include "wlan/conn/wlan_11k_offload.h"
#include "wlan/conn/wlan_btm_offload.h"
#include "wlan/conn/wlan_pmf_offload.h"
#include "wlan/device/wlan_bmiss.h"
#include "wlan/device/wlan_brssi_mon.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/wlan_dev_modules.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/wlan_thermal.h"
#include "wlan/device/wlan_traffic_mon.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wlan/offload/offload_api.h"
#include "wlan/offload/tdls/wlan_tdls.h"
#include "wlan/offload/wlan_bcn_fwd.h"
#include "wlan/offload/wlan_quiet_ie_ap.h"
#include "wlan/device/wlan_voltage_corner.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/bpf_offload.h"
#include "wlan/offload/wlan_csa_offload.h"
#include "wlan/offload/wlan_mcast_filter_offload.h"
#include "wlan/offload/wlan_pktFilter_offload.h"
#include "wlan/offload/wlan_wow_mgmt.h"
#include "wlan/power/power_api.h"
#include "wlan/power/wlan_powersave_sta.h"
#include "wlan/power/wlan_twt.h"
#include "wlan/roam/roam_api.h"
#include "nan/nan_api.h"
#include "resmgr/scan/wlan_11d_scan.h"
#include "resmgr/scan/wlan_lpi.h"
#include "resmgr/scan/wlan_obss_scan_offload.h"
#include "rtt/rtt_api.h"
#include "wlan/device/wlan_vdev_schedule_api.h"
#include "wlan/device/wlan_vdev_pause_api.h"
#include "wlan/device/wlan_vdev_misc_api.h"
#include "wlan/device/wlan_vdev_keepalive_api.h"
#include "wlan/device/wlan_peer_api.h"
#include "wal/core/wal_concurrency.h"
#include "wal/core/zn_wal_vdev.h"

CMNOS_ASSERT_FILE("wlan_vdev");

namespace {
constexpr uint32_t WLAN_PM_REQ_VDEV = 8;
constexpr uint32_t WLAN_PM_REQ_STA = 13;
constexpr uint16_t WLAN_VDEV_INACT_A = 100, WLAN_VDEV_INACT_B = 400;
constexpr int16_t WLAN_VDEV_INACT_C = 405;
constexpr uint8_t WLAN_VDEV_BYTE49_INIT = 10;
constexpr uint16_t WLAN_VDEV_NDI_HALF151 = 41080;  // 120 and 20 (parameters 151 and 155)
constexpr uint8_t WLAN_NAN_STATE_CREATED = 2;
constexpr uint8_t WLAN_VDEV_FEATURE_BIT0 = 0x1;
constexpr uint32_t WLAN_HIST_OP_CREATED = 0;

// Lower-MAC type by internal type (5 does not exist).
constexpr uint8_t wal_type_of[WLAN_VDEV_TYPE_MAX + 1] = {WAL_VDEV_TYPE_IBSS, WAL_VDEV_TYPE_STA, WAL_VDEV_TYPE_AP,
                                                        WAL_VDEV_TYPE_MONITOR, WAL_VDEV_TYPE_NAN, 0xff,
                                                        WAL_VDEV_TYPE_NDI};

// The thermal state of the vdev's MAC, once the per-MAC thermal set-up ran.
wlan_thermal_pdev* thermal_of(const wlan_vdev* v) {
  wlan_thermal_ctx* c = g_wlan_thermal_ctx;
  return c && v->mac_id < WAL_MAX_MACS && c->mac[v->mac_id].ready ? &c->mac[v->mac_id] : nullptr;
}

void* pm_arbiter(wlan_vdev* v) {
  wlan_pdev* p = v->dev->pdev[v->mac_id];
  return p ? p->pm_arbiter : nullptr;
}

bool has_self_peers(const wlan_vdev* v) {
  return v->type == WLAN_VDEV_TYPE_STA || v->type == WLAN_VDEV_TYPE_AP || v->type == WLAN_VDEV_TYPE_NAN ||
         v->type == WLAN_VDEV_TYPE_NDI;
}

int alloc_self_peers(wlan_vdev* v) {
  for (uint32_t m = 0; m < v->dev->mac_count && m < 2; ++m) {
    v->self_peers[m] = wlan_vdev_alloc_self_peer(v, m);
    if (!v->self_peers[m]) return -1;
  }
  return 0;
}

// The data-offload state of the vdev while the offload thread is parked.
// Codes 1 and 4 change the vdev's data-offload state, 2 drops it, 3 sets
// up its filters; the offload manager holds those states.
void _wlan_vdev_state_change_rt_hdlr_for_data_offload(uint32_t val) {
  const uint32_t id = val >> 16, code = val & 0xffff;
  WLAN_MSG(MSG_LEGACY_LOW, "vdev %u data offload state change %u", id, code);
  if (!offldmgr_get_ctx() || (code != WLAN_VDEV_SC_UP && code != WLAN_VDEV_SC_DOWN)) return;
  wlan_vdev* v = g_wlan_dev && id < WLAN_MAX_VDEVS ? wlan_vdev_find_vdev(g_wlan_dev, id) : nullptr;
  if (!v) return;
  _offldmgr_vdev_state_notify(v, code == WLAN_VDEV_SC_UP ? OFFLDMGR_NOTIFY_VDEV_UP : OFFLDMGR_NOTIFY_VDEV_DOWN);
}
}  // namespace

void wlan_vdev_pm_hold_awake(wlan_vdev* v) { wlan_pm_arbiter_request(pm_arbiter(v), v->pm_req, WLAN_PM_HOLD_AWAKE); }
void wlan_vdev_pm_allow_sleep(wlan_vdev* v) { wlan_pm_arbiter_request(pm_arbiter(v), v->pm_req, WLAN_PM_ALLOW_SLEEP); }

// ---- create ----------------------------------------------------------------------

namespace {
void wlan_vdev_reset(wlan_vdev* v) {
  wlan_dev* d = v->dev;
  v->pause_bitmap = 0;
  v->state_flags &= (uint16_t)~WLAN_VDEV_ST_RESET_MASK;
  v->flags2 &= ~WLAN_VDEV_F2_RESET_MASK;
  v->sta_bcn_time = 0;
  v->peer_table = d->peer_table;
  v->peer_rows = (uint8_t)d->peer_rows;
  A_ASSERT(!v->notif_head);  // entries went back to the pool at the last delete
  v->notif_head = nullptr;
  v->notif_tail = &v->notif_head;
  v->create_time = cmnos_get_time_us();
  d->limit_offchan_bitmap &= ~(1u << v->id);
  memset(v->offchan, 0, sizeof v->offchan);
  memset(&v->offchan_combined, 0, sizeof v->offchan_combined);
  wlan_vdev_fils_disc_start(v, 0);  // a timer still armed must leave the list before the state goes
  v->misc = {};
  wlan_wlm_vdev_create(wlan_wlm_get_module(), v->id);
  wlan_vdev_misc_create(v);
  if (v->type == WLAN_VDEV_TYPE_NAN) v->nan_state = (uint8_t)((v->nan_state & ~3u) | WLAN_NAN_STATE_CREATED);
}
}  // namespace

wlan_vdev* wlan_vdev_create(wlan_dev* d, uint32_t id, uint8_t type, uint8_t subtype, const uint8_t* mac) {
  wlan_vdev* v = wlan_vdev_find_vdev(d, id);
  A_ASSERT(v && wlan_vdev_is_free(v));  // the command layer refused anything else
  WLAN_MSG(MSG_LEGACY_HIGH, "vdev create: id %u type %u subtype %u", id, type, subtype);
  // Take the vdev and set its type.
  v->state_flags &= (uint16_t)~WLAN_VDEV_ST_FREE;
  v->flags2 &= ~(WLAN_VDEV_F2_STOP_PENDING | WLAN_VDEV_F2_STOP_IN_PROGRESS);
  v->flags4 &= WLAN_VDEV_F4_CREATE_KEEP;
  v->type = type;
  v->subtype = subtype;
  memcpy(v->mac_addr, mac, 6);
  v->flags3 |= WLAN_VDEV_F3_CRIT_ID;
  v->mac_id = 0;
  v->crit_flags = 0;
  v->crit_ch_req = nullptr;
  v->bss_peer = nullptr;
  v->bintval = 0;
  v->pending_resp = 0;
  v->start_answer_tries = 0;
  v->byte49 = WLAN_VDEV_BYTE49_INIT;
  wlan_vdev_history_record(d, WLAN_HIST_OP_CREATED, v, 0);
  // Reset it and set up its timers and schedule.
  wlan_vdev_reset(v);
  wlan_vdev_start_timer_setup(v);
  wlan_vdev_ka_timer_setup(v);
  wlan_vdev_sched_create(v);
  // The device PM requester on MAC 0, held awake through the create.
  v->pm_req = wlan_pm_arbiter_create_instance(pm_arbiter(v), WLAN_PM_REQ_VDEV, id);
  if (!v->pm_req) cmnos_assert("wlan_vdev", "wlan_vdev_create", __LINE__);
  wlan_vdev_pm_hold_awake(v);
  // Attach the lower MAC's vdev.
  v->create_refused = 0;
  const int arc = wlan_vdev_attach(v);
  if (arc != 0 && arc != WLAN_VDEV_ATTACH_NO_SELF_PEER) {
    WLAN_MSG(MSG_LEGACY_ERROR, "vdev create %u refused: the lower MAC refused the vdev (%d)", id, arc);
    wlan_pm_arbiter_delete_instance(pm_arbiter(v), v->pm_req);
    v->pm_req = nullptr;
    wlan_wlm_vdev_delete(wlan_wlm_get_module(), id);
    if (v->start_timer.flags & CMNOS_TIMER_FLAG_PREPARED) cmnos_timer_disarm(&v->start_timer);
    wlan_vdev_ka_timer_stop(v);
    v->state_flags |= WLAN_VDEV_ST_FREE;
    return nullptr;
  }
  wal_vdev_field_set(v->wal, WAL_VDEV_FIELD_CLEARED_AT_CREATE, 0);
  if (RATE_PdevReady())
    v->rc_ctx = RATE_VdevInit(v, static_cast<rate_vdev_ctxt*>(v->rc_ctx), type, subtype, 0);
  // The NDI's fixed half-word.
  if (type == WLAN_VDEV_TYPE_NDI) v->half151 = WLAN_VDEV_NDI_HALF151;
  // The feature modules' instances.
  wlan_egap_vdev_attach(v);
  v->ps_ap = wlan_ps_ap_vdev_create_instance(g_wlan_dev_module_blocks.ps_ap, v);
  wlan_pps_vdev_register_notif(v);
  if (type == WLAN_VDEV_TYPE_STA)
    wlan_ps_sta_create_instance(static_cast<wlan_ps_module*>(g_wlan_dev_module_blocks.ps_sta), v, nullptr,
                                wlan_vdev_ps_report);
  if (void* smps = g_wlan_dev_module_blocks.smps) {
    if (type == WLAN_VDEV_TYPE_STA)
      v->smps = wlan_smps_sta_create_instance(smps, v);
    else if (type == WLAN_VDEV_TYPE_AP || type == WLAN_VDEV_TYPE_IBSS)
      v->smps = wlan_smps_ap_ibss_create_instance(smps, v);
    if ((type == WLAN_VDEV_TYPE_STA || type == WLAN_VDEV_TYPE_AP || type == WLAN_VDEV_TYPE_IBSS) && !v->smps)
      cmnos_assert("wlan_vdev", "wlan_vdev_create", __LINE__);
  }
  wlan_sta_twt_vdev_init(v);
  // Its wake-on-WLAN context: no wake events until the host enables them.
  (void)_wow_vdev_init(id);
  // Beacon tracking.
  wlan_beacon_vdev_init(v);
  // Voltage corner and notification handlers.
  WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u created", id);
  wlan_vdev_update_voltage_corner(v);
  if (wlan_vdev_register_notif_handler(v, wlan_voltage_corner_vdev_evt_handler, nullptr) != WLAN_VDEV_NOTIF_OK ||
      wlan_vdev_register_notif_handler(v, wlan_vdev_migration_bmiss_notif, nullptr) != WLAN_VDEV_NOTIF_OK)
    cmnos_assert("wlan_vdev", "wlan_vdev_create", __LINE__);
  // Inactivity values, and the create announced.
  v->inact_a = WLAN_VDEV_INACT_A;
  v->inact_b = WLAN_VDEV_INACT_B;
  v->inact_c = WLAN_VDEV_INACT_C;
  wlan_vdev_state_change_notify(WLAN_VDEV_SC_CREATE, id);
  wlan_vdev_pm_allow_sleep(v);
  // Feature bit, thermal handler and pause state.
  if (type == WLAN_VDEV_TYPE_STA || type == WLAN_VDEV_TYPE_AP || type == WLAN_VDEV_TYPE_NAN)
    v->feature_byte |= WLAN_VDEV_FEATURE_BIT0;
  if (wlan_thermal_pdev* t = thermal_of(v)) wlan_vdev_register_notif_handler(v, wlan_thermal_vdev_evt_handler, t);
  wlan_vdev_pause_vdev_init(v);
  wlan_vdev_keepalive_vdev_init(v);
  if (wlan_traffic_mon_module* tm = wlan_traffic_mon_module_get(d)) {
    v->traffic_mon = wlan_traffic_mon_vdev_attach(tm, v);
    wlan_vdev_register_notif_handler(v, wlan_traffic_mon_soc_vdev_evt_handler, &tm->soc);
  }
  if (arc == WLAN_VDEV_ATTACH_NO_SELF_PEER) {
    // The self peers made so far are freed through their confirmations:
    // the regular delete takes the slot back, silently.
    WLAN_MSG(MSG_LEGACY_ERROR, "vdev create %u refused: a self peer could not be made", id);
    v->create_refused = 1;
    wlan_vdev_delete(v);
    return nullptr;
  }
  return v;
}

int wlan_vdev_attach(wlan_vdev* v) {
  if (v->type > WLAN_VDEV_TYPE_MAX || wal_type_of[v->type] == 0xff) return -1;
  wal_pdev* pdev = v->dev->wal_devs[v->mac_id];
  const uint32_t flag = v->type == WLAN_VDEV_TYPE_MONITOR ? 0 : 1;
  const int rc = wal_vdev_attach(pdev, &v->wal, v->mac_addr, wal_type_of[v->type], v->id, v->subtype, flag);
  if (rc != 0) return rc;
  v->mlme = v->dev->mlme;
  wlan_wow_mgmt_vdev_init(v);
  switch (v->type) {
    case WLAN_VDEV_TYPE_STA:
      if (alloc_self_peers(v) != 0) return WLAN_VDEV_ATTACH_NO_SELF_PEER;
      if (v->subtype != WLAN_VDEV_SUBTYPE_NO_BMISS && g_wlan_bmiss_module) wlan_vdev_bmiss_attach(v);
      v->sta_pm_req = wlan_pm_arbiter_create_instance(pm_arbiter(v), WLAN_PM_REQ_STA, v->id);
      if (!v->sta_pm_req) cmnos_assert("wlan_vdev", "wlan_vdev_attach", __LINE__);
      if (g_wlan_dev_module_blocks.roam && v->subtype == WLAN_VDEV_SUBTYPE_NONE)
        v->roam_ctx = wlan_roam_vdev_attach(static_cast<wlan_roam_module*>(g_wlan_dev_module_blocks.roam), v);
      v->misc.brssi = brssi_mon_vdev_attach(v->dev->brssi_mon, v);
      _wlan_pmf_offload_vdev_init(v);
      wlan_csa_offload_vdev_attach(v);
      wlan_pkt_filter_vdev_init(v);
      wlan_bpf_offload_vdev_init(v);
      if (v->dev->pdev[v->mac_id] && v->dev->pdev[v->mac_id]->pps)
        wlan_pps_vdev_init(static_cast<wlan_pps_mac_rec*>(v->dev->pdev[v->mac_id]->pps), v);
      break;
    case WLAN_VDEV_TYPE_AP:
    case WLAN_VDEV_TYPE_NDI:
      if (alloc_self_peers(v) != 0) return WLAN_VDEV_ATTACH_NO_SELF_PEER;
      if (v->type == WLAN_VDEV_TYPE_NDI) {
        v->bss_peer = wlan_vdev_alloc_bss_peer(v);
        if (!v->bss_peer) return WLAN_VDEV_ATTACH_NO_SELF_PEER;
      }
      break;
    case WLAN_VDEV_TYPE_MONITOR:
      v->flags4 |= WLAN_VDEV_F4_STAID;
      break;
    case WLAN_VDEV_TYPE_NAN:
      if (alloc_self_peers(v) != 0) return WLAN_VDEV_ATTACH_NO_SELF_PEER;
      wal_vdev_staid_alloc(pdev, v->wal);
      v->flags4 |= WLAN_VDEV_F4_STAID;
      break;
    default:
      break;
  }
  return 0;
}

// ---- delete ----------------------------------------------------------------------

void wlan_vdev_delete(wlan_vdev* v) {
  // Log and keep the device awake.
  WLAN_MSG(MSG_LEGACY_HIGH, "vdev delete: id %u type %u", v->id, v->type);
  wlan_vdev_pm_hold_awake(v);
  wlan_beacon_vdev_deinit(v);
  _keymgmt_free_vdev_entries(v);
  wlan_dev* d = v->dev;
  // The last vdev other than NAN and NDI leaves: NAN is told.
  if (!(d->nan_concurrency & WLAN_DEV_NAN_CONCURRENCY)) {
    bool others = false;
    for (uint32_t i = 0; i < d->vdev_count && i < WLAN_MAX_VDEVS; ++i) {
      const wlan_vdev* o = d->vdevs[i];
      if (o && o != v && !wlan_vdev_is_free(o) && o->type != WLAN_VDEV_TYPE_NAN && o->type != WLAN_VDEV_TYPE_NDI)
        others = true;
    }
    if (!others) wlan_nan_disable_for_concurrency(WLAN_NAN_CONCURRENCY_REASON_DELETE);
  }
  // The ranging requests and the 11d scan offload bound to the vdev; NAN's
  // part of a NAN vdev.
  wlan_rtt_vdev_delete_hdl(v);
  (void)wlan_scan_offload_vdev_stop(v->id, WLAN_SCAN_OFFLOAD_KIND_11D);
  if (v->type == WLAN_VDEV_TYPE_NAN) wlan_nan_vdev_delete_hook(v);
  // A station's beacon-miss state and power request.
  if (v->type == WLAN_VDEV_TYPE_STA) {
    wlan_11k_offload_vdev_deinit(v);
    _wlan_btm_ofld_vdev_deinit(v);
    if (v->bmiss) wlan_vdev_bmiss_detach(v);
    wlan_pm_arbiter_delete_instance(pm_arbiter(v), v->sta_pm_req);
    v->sta_pm_req = nullptr;
    wlan_vdev_mgmt_rx_diag_deregister(v);
    if (v->roam_ctx) wlan_roam_vdev_detach(v->roam_ctx);
    v->roam_ctx = nullptr;
    brssi_mon_vdev_detach(v->misc.brssi);
    v->misc.brssi = nullptr;
    _wlan_pmf_offload_vdev_deinit(v);
    wlan_csa_offload_vdev_detach(v);
    wlan_pkt_filter_vdev_deinit(v);
    wlan_bpf_offload_vdev_deinit(v);
    wlan_mcast_filter_vdev_deinit(v);
    if (v->obss_cfg) wlan_obss_scan_offload_stop(v);
    wlan_lpi_vdev_delete(v);
  } else if (v->type == WLAN_VDEV_TYPE_NAN) {
    v->nan_word = 0;
  } else if (v->type == WLAN_VDEV_TYPE_NDI) {
    if (v->chan) _pool_free(v->dev->chan_pool, v->chan);
    v->chan = nullptr;
    wlan_vdev_release_chan_reqs(v);
  }
  // The feature modules' instances.
  if (v->rmc) wlan_rmc_vdev_detach(v->rmc);
  if (v->tdls) wlan_tdls_delete_instance(v->tdls);
  wlan_egap_vdev_detach(v);
  wlan_ps_ap_vdev_delete_instance(v->ps_ap);
  v->ps_ap = nullptr;
  wlan_ps_sta_delete_instance(wlan_ps_sta_get_instance(v));
  wlan_wlm_vdev_delete(wlan_wlm_get_module(), v->id);
  if (v->smps) {
    if (v->type == WLAN_VDEV_TYPE_STA)
      wlan_smps_sta_delete_instance(g_wlan_dev_module_blocks.smps, v->smps);
    else
      wlan_smps_vdev_detach(g_wlan_dev_module_blocks.smps, v->smps);
    v->smps = nullptr;
  }
  wlan_sta_twt_vdev_deinit(v);
  wlan_pps_vdev_deinit(static_cast<wlan_pps_vdev*>(v->pps));
  v->pps = nullptr;
  // Pause state and notification handlers.
  WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u deleted", v->id);
  wlan_p2p_lo_vdev_delete(v->id);
  p2p_vdev_deinit(v);
  wlan_vdev_pause_vdev_deinit(v);
  wlan_vdev_unregister_notif_handler(v, wlan_voltage_corner_vdev_evt_handler, nullptr);
  wlan_vdev_unregister_notif_handler(v, wlan_vdev_migration_bmiss_notif, nullptr);
  if (wlan_thermal_pdev* t = thermal_of(v)) wlan_vdev_unregister_notif_handler(v, wlan_thermal_vdev_evt_handler, t);
  if (wlan_traffic_mon_module* tm = wlan_traffic_mon_module_get(v->dev)) {
    if (v->traffic_mon) wlan_traffic_mon_vdev_detach(v->traffic_mon);
    wlan_vdev_unregister_notif_handler(v, wlan_traffic_mon_soc_vdev_evt_handler, &tm->soc);
  }
  v->traffic_mon = nullptr;
  // Mark the delete pending.
  v->dev->limit_offchan_bitmap &= ~(1u << v->id);
  v->flags2 &= ~WLAN_VDEV_F2_DELETE_CONFIRMED;
  v->flags2 |= WLAN_VDEV_F2_DELETE_PENDING;
  // Free the vdev and let the device sleep.
  wlan_vdev_free(v);
  wlan_vdev_pm_allow_sleep(v);
  // Announce the delete.
  wlan_vdev_state_change_notify(WLAN_VDEV_SC_DELETE, v->id);
}

void wlan_vdev_free(wlan_vdev* v) {
  if (v->start_timer.flags & CMNOS_TIMER_FLAG_PREPARED) cmnos_timer_disarm(&v->start_timer);
  wlan_vdev_ka_timer_stop(v);
  if (v->type == WLAN_VDEV_TYPE_AP || v->type == WLAN_VDEV_TYPE_NDI) {
    if (v->bss_peer) wlan_vdev_free_peer(v, v->bss_peer);
    v->bss_peer = nullptr;
  }
  if (has_self_peers(v))
    for (void*& p : v->self_peers) {
      if (p) wlan_vdev_free_peer(v, p);
      p = nullptr;
    }
  // The command layer refused a delete with live peers.
  A_ASSERT(!wlan_vdev_has_live_peers(v));
}

void wlan_vdev_delete_conf_msg_hdlr(wlan_vdev* v) {
  wlan_dev* d = v->dev;
  wlan_vdev_lock();
  // Not yet both pending and confirmed: wait.
  const uint32_t both = WLAN_VDEV_F2_DELETE_PENDING | WLAN_VDEV_F2_DELETE_CONFIRMED;
  if ((v->flags2 & both) != both) {
    wlan_vdev_unlock();
    return;
  }
  // An access point's beacon offload context goes first; with a beacon or
  // probe response still out, its last completion finishes the delete.
  if (v->type == WLAN_VDEV_TYPE_AP) wlan_quiet_ie_ap_vdev_down(v);
  if (v->type == WLAN_VDEV_TYPE_STA) wlan_bcn_fwd_vdev_delete(v);
  if (v->type == WLAN_VDEV_TYPE_AP && v->bcn_tx_offload) wlan_beacon_tx_offload_free_bufs(v);
  if (v->type == WLAN_VDEV_TYPE_AP && v->bcn_tx_offload) {
    v->delete_deferred = 1;
    wlan_vdev_unlock();
    return;
  }
  // Wait for the vdev's peers to go.
  const int row = wlan_peer_find_row_of_vdev(d, v);
  if (row >= 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "vdev %u delete waits for peer row %d", v->id, row);
    wlan_vdev_unlock();
    return;
  }
  // Detach the lower MAC's vdev and free the rate context.
  if (v->type == WLAN_VDEV_TYPE_NAN && v->wal) wal_vdev_staid_free(wal_vdev_get_pdev(v->wal), v->wal);
  if (v->wal) wal_vdev_detach(v->wal);
  v->wal = nullptr;
  if (v->rc_ctx) RATE_vdev_ctxt_free(static_cast<rate_vdev_ctxt*>(v->rc_ctx));
  v->rc_ctx = nullptr;
  // Free the notification entries.
  for (wlan_vdev_notif_entry* e = v->notif_head; e;) {
    wlan_vdev_notif_entry* next = e->next;
    _pool_free(d->notif_pool, e);
    e = next;
  }
  v->notif_head = nullptr;
  v->notif_tail = &v->notif_head;
  WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u freed: type %u subtype %u", v->id, v->type, v->subtype);
  // The slot is free before the host hears of it (6).
  wlan_dev_pm_req_delete(pm_arbiter(v), v->pm_req);
  v->pm_req = nullptr;
  v->flags2 &= ~(WLAN_VDEV_F2_STOP_PENDING | WLAN_VDEV_F2_DELETE_PENDING | WLAN_VDEV_F2_DELETE_CONFIRMED);
  v->delete_deferred = 0;
  const bool silent = v->create_refused || (v->type == WLAN_VDEV_TYPE_NAN && !(d->nan_concurrency & 0x80));
  v->create_refused = 0;
  __atomic_fetch_or(&v->state_flags, (uint16_t)WLAN_VDEV_ST_FREE, __ATOMIC_RELAXED);
  // Answer the host.
  if (!silent) wlan_vdev_simple_event(v, WMI_VDEV_DELETE_RESP_EVENTID, WMITLV_TAG_VDEV_DELETE_RESP_EVENT);
  wlan_vdev_unlock();
}

// ---- state-change rendezvous ---------------------------------------------------------

void wlan_vdev_state_change_notify(uint32_t code, uint32_t id) {
  const uint32_t val = id << 16 | code;
  WLAN_MSG(MSG_LEGACY_LOW, "vdev %u state change %u", id, code);
  // Without the WLAN threads (a device driven from a test) the change
  // completes in place.
  if (cmnos_thread_started_count() == 0 || !cmnos_thread_self()) {
    _wlan_vdev_state_change_rt_hdlr_for_data_offload(val);
    _wlan_vdev_state_change_msg_hdlr(nullptr, WLAN_THREAD_MSG_VDEV_STATE_CHANGE, val, nullptr, nullptr);
    return;
  }
  cmnos_thread_ctxt* off = wlan_thread_get(WLAN_VDEV_OFFLOAD_THREAD);
  {
    // On the offload thread itself nothing else runs meanwhile: no park.
    const offldmgr_data_thread_park park(val);
    _wlan_vdev_state_change_rt_hdlr_for_data_offload(val);
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u state change %u posted", id, code);
  cmnos_thread_msg_send_by_any(off, WLAN_THREAD_MSG_VDEV_STATE_CHANGE, (uint32_t)cmnos_thread_self_id(), val,
                               nullptr, nullptr);
}

void _wlan_vdev_state_change_msg_hdlr(void*, uint32_t, uint64_t val, void*, void*) {
  const uint32_t id = (uint32_t)(val >> 16) & 0xffff, code = (uint32_t)val & 0xffff;
  if (code != WLAN_VDEV_SC_DELETE) return;
  wlan_vdev* v = wlan_vdev_find_vdev(g_wlan_dev, id);
  if (!v) return;
  // The vdev's offload contexts (WoW data, ARP/NS, packet filters) belong
  // to the offload manager; then the MAC's thread confirms.
  WLAN_MSG(MSG_LEGACY_LOW, "vdev %u delete: offload state freed", id);
  if (cmnos_thread_started_count() == 0 || !cmnos_thread_self()) {
    wlan_vdev_delete_conf_rcvd(nullptr, WLAN_THREAD_MSG_VDEV_DELETE_CONF, val, nullptr, nullptr);
    return;
  }
  cmnos_thread_msg_send_by_any(wlan_thread_get(wlan_vdev_mac_thread(v)), WLAN_THREAD_MSG_VDEV_DELETE_CONF,
                               (uint32_t)cmnos_thread_self_id(), val, nullptr, nullptr);
}

void wlan_vdev_delete_conf_rcvd(void*, uint32_t, uint64_t val, void*, void*) {
  wlan_vdev* v = wlan_vdev_find_vdev(g_wlan_dev, (uint32_t)(val >> 16) & 0xffff);
  if (!v) return;
  wlan_vdev_lock();
  v->flags2 |= WLAN_VDEV_F2_DELETE_CONFIRMED;
  wlan_vdev_delete_conf_msg_hdlr(v);
  wlan_vdev_unlock();
}

void wlan_vdev_sta_ps_event_cb(void*, wlan_vdev* v, uint32_t event) {
  WLAN_MSG(MSG_LEGACY_LOW, "vdev %u station power-save event %u", v->id, event);
  switch (event) {
    case WLAN_VDEV_STA_PS_SLEEP:
    case WLAN_VDEV_STA_PS_WAKE: break;  // the sleep and wake hooks belong to power save
    case WLAN_VDEV_STA_PS_AWAKE_END: wlan_vdev_pm_allow_sleep(v); break;
    case WLAN_VDEV_STA_PS_AWAKE_BEGIN: wlan_vdev_pm_hold_awake(v); break;
    case WLAN_VDEV_STA_PS_ENTER: {
      v->flags4 |= WLAN_VDEV_F4_STA_PS;
      wlan_vdev_event ev = {WLAN_VDEV_EV_STA_PS_ENTER, 0, v->id};
      wlan_vdev_deliver_notif(v, &ev);
      break;
    }
    case WLAN_VDEV_STA_PS_LEAVE: {
      v->flags4 &= (uint16_t)~WLAN_VDEV_F4_STA_PS;
      wlan_vdev_event ev = {WLAN_VDEV_EV_STA_PS_LEAVE, 0, v->id};
      wlan_vdev_deliver_notif(v, &ev);
      break;
    }
    default: break;
  }
}

namespace {
wlan_vdev* live_vdev(uint32_t id) {
  wlan_vdev* v = wlan_vdev_find_vdev(g_wlan_dev, id);
  return v && !wlan_vdev_is_free(v) ? v : nullptr;
}
}  // namespace

int wlan_vdev_wmi_swba_vdev(uint32_t id, uint32_t* type, uint32_t* subtype) {
  wlan_vdev* v = live_vdev(id);
  if (!v) return -1;
  *type = v->type;
  *subtype = v->subtype;
  return 0;
}
void wlan_vdev_wmi_set_kickout_state(uint32_t id, uint32_t state) {
  if (wlan_vdev* v = live_vdev(id)) v->kickout_state = (uint8_t)state;
}
int wlan_vdev_wmi_brssi_oneshot(uint32_t id, uint32_t type, uint32_t delay_ms) {
  wlan_vdev* v = live_vdev(id);
  return v ? brssi_mon_oneshot_request(v, type, delay_ms) : -1;
}
uint32_t wlan_vdev_wmi_brssi_get(uint32_t id) {
  wlan_vdev* v = live_vdev(id);
  return v ? brssi_mon_get_bcn_rssi(v) : 0;
}

// A vdev of MAC `mac` changed (its beacon interval, its power-save flags,
// its MAC, an up or a down, a reset of the MAC): the station power save of
// the MAC's vdevs is worked out again.
void wlan_vdev_mac_reevaluate(uint32_t mac) {
  wlan_dev* d = g_wlan_dev;
  if (!d || mac >= d->mac_count || mac >= WAL_MAX_MACS || !d->pdev[mac]) return;
  wlan_ps_sta_pdev_reevaluate(d->pdev[mac]);
}

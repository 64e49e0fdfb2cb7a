// SMPS module: the pools of channel records and vdev instances, the host's
// commands (0x22001 forced mode, 0x22002 parameters), forced modes, enable
// and disable, the periodic RSSI evaluation, channel switches and the
// hardware SMPS mode of each MAC.
#include "wlan/power/wlan_smps.h"

#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_assert.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "resmgr/virtual_channel.h"
#include "wal/core/zn_wal_phy_dev_chainmask.h"
#include "buf/wlan_buf.h"
#include "wal/core/wal_local_frame.h"
#include "wlan/conn/frm/wlan_framegen.h"
#include "wlan/conn/frm/wlan_framegen_local.h"
#include "wlan/conn/frm/wlan_frameparse.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/obj/wlan_scan_ops.h"

namespace {

constexpr uint32_t WMI_SMPS_FORCE_MODE_CMDID = 0x22001;
constexpr uint32_t WMI_SMPS_PARAM_CMDID = 0x22002;
constexpr uint32_t WMITLV_TAG_SMPS_FORCE_MODE_CMD = 0x3d4;
constexpr uint32_t WMITLV_TAG_SMPS_PARAM_CMD = 0x3d5;
constexpr uint32_t WMI_SMPS_FORCE_MODE_CMD_SIZE = 12;  // {hdr, vdev id, mode}
constexpr uint32_t WMI_SMPS_PARAM_CMD_SIZE = 16;       // {hdr, vdev id, parameter id, value}
enum : uint32_t { W_VDEV = 1, W_MODE = 2, W_PARAM = 2, W_VALUE = 3 };

// Record defaults.
constexpr uint32_t EVAL_PERIOD_MS = 100;
constexpr int8_t T_HIGH = 64, T_MID = 56, T_LOW = 47, DTIM_HIGH = 46, DTIM_LOW = 26;
constexpr uint32_t SM_DEFERRED_NODES = 8;

// One module serves the whole firmware, and wlan_smps_module_init clears and refills it. Its
// contents count only while g_smps_made is set, because a failed init leaves it partly filled.
WLAN_BSS wlan_smps_module g_smps;
// Set after both pools and the state machine exist. vdev_of, wlan_smps_get_module and rm_vc_init
// test it, so commands and channel hooks that come before a good init, or after a failed one, find
// no module.
WLAN_BSS bool g_smps_made;

// Disarms only a timer that is both prepared and armed, so callers can stop a timer without
// knowing its state. Timer handlers also call it on their own timer.
void timer_stop(cmnos_timer* t) {
  if ((t->flags & CMNOS_TIMER_FLAG_PREPARED) && t->next != CMNOS_TIMER_NOT_ARMED) cmnos_timer_disarm(t);
}

// Null when a link of the chain from record to MAC is missing. Callers pass the result on
// unchecked because wal_smps_set_hw_mode finds no hardware entry for null and does nothing.
wal_pdev* pdev_of(const wlan_smps_vc_ctx* r) {
  return r && r->vc && r->vc->instance ? r->vc->instance->mac : nullptr;
}

// Maps a requested mode to the event that forces it. An unknown mode gives SMPS_EV_NONE, which is
// why the setters reject modes above SMPS_REQ_DYNAMIC before they come here.
uint32_t mode_event(uint32_t mode) {
  switch (mode) {
    case SMPS_REQ_AUTO: return SMPS_EV_AUTO;
    case SMPS_REQ_DISABLE: return SMPS_EV_FORCE_DISABLE;
    case SMPS_REQ_STATIC: return SMPS_EV_FORCE_STATIC;
    case SMPS_REQ_DYNAMIC: return SMPS_EV_FORCE_DYNAMIC;
    default: return SMPS_EV_NONE;
  }
}

// A forced mode's event, now or (paused channel) as the deferred event.
void post(wlan_smps_vc_ctx* r, uint32_t ev) {
  // There is a single deferred slot: a second event posted during the pause replaces the first, so
  // only the latest mode counts when wlan_smps_vc_switch resumes the channel.
  if (r->flags & SMPS_VC_F_PAUSED) {
    r->deferred_event = ev;
    return;
  }
  wlan_smps_dispatch(r, ev);
}

// The hardware mode that the machine's state stands for.
void hw_follow_state(wlan_smps_vc_ctx* r) {
  wal_pdev* p = pdev_of(r);
  switch (r->state) {
    case SMPS_STATE_DYNAMIC:
    case SMPS_STATE_DYNAMIC_LOW_RSSI: wal_smps_set_hw_mode(p, SMPS_HW_DYNAMIC); break;
    case SMPS_STATE_STATIC: wal_smps_set_hw_mode(p, SMPS_HW_STATIC); break;
    // While a transition is pending the peers have not yet confirmed the new mode and may still
    // send on several streams, so the full chain masks stay in use.
    case SMPS_STATE_DISABLE_PENDING:
    case SMPS_STATE_STATIC_PENDING:
    case SMPS_STATE_DYNAMIC_PENDING: wal_smps_set_hw_mode(p, SMPS_HW_NONE); break;
    // In the disabled state the hardware mode is left as it is.
    default: break;
  }
}

wlan_vdev* vdev_of(uint32_t id) {
  wlan_dev* d = g_smps_made ? g_smps.dev : nullptr;
  // The id comes from the host, so it is checked against both the device's vdev count and the size
  // of the vdev array before it is used as an index. A slot marked free counts as no vdev.
  if (!d || id >= d->vdev_count || id >= WLAN_MAX_VDEVS) return nullptr;
  wlan_vdev* v = d->vdevs[id];
  return v && !wlan_vdev_is_free(v) ? v : nullptr;
}
// The channel record a command names; null (logged) when the vdev, its
// SMPS instance or its channel record is missing.
wlan_smps_vc_ctx* cmd_record(uint32_t cmd, uint32_t id) {
  wlan_vdev* v = vdev_of(id);
  auto* in = v ? static_cast<wlan_smps_instance*>(v->smps) : nullptr;
  if (!in || !in->record) {
    WLAN_MSG(MSG_LEGACY_ERROR, "smps: command 0x%x for vdev %u without an SMPS channel record, ignored", cmd, id);
    return nullptr;
  }
  return in->record;
}

void wmi_force_mode(void*, uint32_t, void* tlvs, uint32_t) {
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (!e) return;
  const uint32_t id = wmitlv_word(e, W_VDEV), mode = wmitlv_word(e, W_MODE);
  if (mode > SMPS_REQ_DYNAMIC) {
    WLAN_MSG(MSG_LEGACY_ERROR, "smps: vdev %u forced mode %u unknown, ignored", id, mode);
    return;
  }
  wlan_smps_vc_ctx* r = cmd_record(WMI_SMPS_FORCE_MODE_CMDID, id);
  if (!r) return;
  WLAN_MSG(MSG_LEGACY_HIGH, "smps: vdev %u host forces mode %u", id, mode);
  wlan_smps_set_host_mode(r, mode);
}

void wmi_param(void*, uint32_t, void* tlvs, uint32_t) {
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (!e) return;
  const uint32_t id = wmitlv_word(e, W_VDEV), param = wmitlv_word(e, W_PARAM), value = wmitlv_word(e, W_VALUE);
  wlan_smps_vc_ctx* r = cmd_record(WMI_SMPS_PARAM_CMDID, id);
  if (!r) return;
  if (!wlan_smps_set_param(r, param, value))
    WLAN_MSG(MSG_LEGACY_ERROR, "smps: vdev %u parameter %u unknown, ignored", id, param);
}

constexpr uint32_t wlan_smps_wmi_desc[] = {
    WMITLV_ROW(WMI_SMPS_FORCE_MODE_CMDID, WMITLV_STRUC(WMITLV_TAG_SMPS_FORCE_MODE_CMD, WMI_SMPS_FORCE_MODE_CMD_SIZE)),
    WMITLV_ROW(WMI_SMPS_PARAM_CMDID, WMITLV_STRUC(WMITLV_TAG_SMPS_PARAM_CMD, WMI_SMPS_PARAM_CMD_SIZE)),
};
constexpr wmi_dispatch_entry wlan_smps_wmi_rows[] = {
    {wmi_force_mode, WMI_SMPS_FORCE_MODE_CMDID, 0},
    {wmi_param, WMI_SMPS_PARAM_CMDID, 0},
};

// Takes an instance from the module's pool and clears it, since pool memory may hold old contents.
// Its channel record stays null until wlan_smps_vdev_set_channel links one. Null is returned when
// the pool is empty, and inst_count goes up only on success.
wlan_smps_instance* make_instance(void* module, wlan_vdev* v, bool sta) {
  auto* m = static_cast<wlan_smps_module*>(module);
  if (!m || !v || !m->inst_pool) return nullptr;
  auto* in = static_cast<wlan_smps_instance*>(_pool_alloc(m->inst_pool));
  if (!in) return nullptr;
  memset(in, 0, sizeof(*in));
  in->module = m;
  in->vdev = v;
  in->is_sta = sta ? 1 : 0;
  in->band = 3;
  in->dtim_ind = 1;
  ++m->inst_count;
  return in;
}
// Counterpart of make_instance, which keeps inst_count equal to the instances handed out. A null
// module or instance is ignored, so failed creations need no check by the caller.
void free_instance(void* module, void* instance) {
  auto* m = static_cast<wlan_smps_module*>(module);
  if (!m || !instance || !m->inst_pool) return;
  _pool_free(m->inst_pool, instance);
  --m->inst_count;
}

}  // namespace

WLAN_DATA wmi_dispatch_table wlan_smps_dispatch_table =
    wmi_dispatch_table_of(wlan_smps_wmi_rows, WMI_DISPATCH_THREAD_RX, wlan_smps_wmi_desc);

// ---- module and instances ------------------------------------------------------------

namespace {
void rm_ops_register();
}  // namespace

// Builds the pools, the shared state machine and the per-MAC hardware table, then registers the
// channel hooks. Returns null if one of the allocations fails, and later ones are then not tried.
// A new call starts from a cleared module.
void* wlan_smps_module_init(wlan_dev* dev, uint32_t vdev_limit) {
  g_smps = {};
  g_smps_made = false;
  wlan_smps_module* m = &g_smps;
  m->dev = dev;
  // A missing device or a zero count is treated as one MAC. The record pool holds two records per
  // MAC, so two MACs give four records.
  const uint32_t macs = dev && dev->mac_count ? dev->mac_count : 1;
  // Sized by the host's vdev count: a configuration the general arena
  // cannot hold is refused (null), not asserted on.
  m->vc_pool = pool_init_proxy_base_no_assert((uint32_t)sizeof(wlan_smps_vc_ctx), 2 * macs, 0);
  m->inst_pool = m->vc_pool ? pool_init_proxy_base_no_assert((uint32_t)sizeof(wlan_smps_instance),
                                                             vdev_limit ? vdev_limit : 1, 0)
                            : nullptr;
  m->sm = m->inst_pool ? sm_shared_create_by_arena_no_assert(SM_DEFERRED_NODES, 0, WLAN_SMPS_SM_ID,
                                                             wlan_smps_sm_desc(), nullptr, nullptr)
                       : nullptr;
  if (!m->sm) {
    WLAN_MSG(MSG_LEGACY_ERROR, "smps: no room for the module of %u vdevs", vdev_limit);
    return nullptr;
  }
  for (uint32_t i = 0; i < WAL_MAX_MACS; ++i) {
    // A MAC that does not exist keeps a null pdev here. wlan_smps_hw_of refuses a null pdev, so
    // such an entry is never matched.
    m->hw[i].pdev = dev && i < dev->mac_count && dev->pdev[i] ? dev->pdev[i]->wal : nullptr;
    // Starting value only: wal_smps_set_hw_mode overwrites both masks with the MAC's real ones
    // when it leaves SMPS_HW_NONE.
    m->hw[i].mask[0] = m->hw[i].mask[1] = 3;
  }
  if (m->hw[0].pdev) {
    uint32_t tx = 0, rx = 0;
    wal_pdev_get_chainmasks(m->hw[0].pdev, &tx, &rx);
    // The first MAC's transmit mask, cut to SMPS_MOD_F_CHAIN_MASK, is stored in the low flag bits.
    // A masked value of 1 or 2 leaves SMPS_MOD_F_DTIM_SINGLE_CHAIN clear and 3 sets it; host
    // parameter 5 can change that flag later.
    m->flags = (uint8_t)(tx & SMPS_MOD_F_CHAIN_MASK);
    if ((tx & SMPS_MOD_F_CHAIN_MASK) > 2) m->flags |= SMPS_MOD_F_DTIM_SINGLE_CHAIN;
  }
  // Must come before the hooks are registered, since rm_vc_init ignores a channel while this flag
  // is clear.
  g_smps_made = true;
  rm_ops_register();
  return m;
}

wlan_smps_module* wlan_smps_get_module() { return g_smps_made ? &g_smps : nullptr; }

void* wlan_smps_sta_create_instance(void* module, wlan_vdev* vdev) { return make_instance(module, vdev, true); }
namespace {
void ap_vdev_notif(wlan_vdev* vdev, wlan_vdev_event* ev, void* ctx);
}  // namespace

void* wlan_smps_ap_ibss_create_instance(void* module, wlan_vdev* vdev) {
  wlan_smps_instance* in = make_instance(module, vdev, false);
  // A peer that leaves must not hold up the notification round.
  if (in && wlan_vdev_register_notif_handler(vdev, ap_vdev_notif, in) != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "smps: vdev %u notification handler not registered", vdev->id);
    // Gives the instance back so that inst_count stays right, and the vdev is left without SMPS.
    free_instance(module, in);
    return nullptr;
  }
  return in;
}
void wlan_smps_sta_delete_instance(void* module, void* instance) { free_instance(module, instance); }
void wlan_smps_vdev_detach(void* module, void* instance) {
  auto* in = static_cast<wlan_smps_instance*>(instance);
  // The handler has the instance as its context, so it is removed before the instance returns to
  // the pool; otherwise a later vdev event would reach freed memory. Stations never register this
  // handler.
  if (in && !in->is_sta && in->vdev) wlan_vdev_unregister_notif_handler(in->vdev, ap_vdev_notif, in);
  free_instance(module, instance);
}

void wlan_smps_vdev_set_channel(wlan_vdev* vdev, wlan_smps_vc_ctx* record) {
  auto* in = vdev ? static_cast<wlan_smps_instance*>(vdev->smps) : nullptr;
  if (in) in->record = record;
}

// ---- channel records -----------------------------------------------------------------

namespace {
// A record with its defaults, on channel `vc`.
wlan_smps_chain_req req_idle() {
  // The empty request: no mask, no value, no flags and no requester. Used to clear the running,
  // deferred and queued slots. If it were submitted, wlan_smps_vdev_update would reject it as
  // naming no value.
  return {0, SMPS_REQ_MASK_NONE, SMPS_REQ_MASK_NONE, SMPS_REQ_VALUE_NONE, SMPS_REQ_VALUE_NONE, 0, 0};
}
void req_deleted(wlan_smps_vc_ctx* r);
void req_hist(wlan_smps_vc_ctx* r, uint32_t reason);
void req_start_queued(wlan_smps_vc_ctx* r, uint32_t reason);

void vc_record_init(wlan_smps_vc_ctx* r, wlan_smps_module* m, wlan_virtual_chan* vc) {
  // The record may be reused pool memory, so everything is cleared first. This also leaves the
  // coexistence and chain-request modes at zero, which means no override.
  memset(r, 0, sizeof(*r));
  r->module = m;
  r->vc = vc;
  sm_instance_init(m->sm, &r->sm);
  r->state = SMPS_STATE_DISABLED;
  r->host_mode = SMPS_REQ_DISABLE;
  r->eval_period_ms = EVAL_PERIOD_MS;
  // The active band starts at 47 to 64, the same pair that wlan_smps_set_param chooses for the
  // disabled state. The state machine's other states use narrower parts of it.
  r->t_high = r->upper = T_HIGH;
  r->t_mid = T_MID;
  r->t_low = r->lower = T_LOW;
  r->dtim_high = DTIM_HIGH;
  r->dtim_low = DTIM_LOW;
  r->deferred_event = SMPS_EV_NONE;
  // The channel starts unpaused with several chains granted. A first request for several chains is
  // therefore no class change, while a first request for one chain is.
  r->flags = SMPS_CLASS_MULTI_CHAIN << SMPS_VC_GRANTED_SHIFT;
  cmnos_timer_setfn(&r->eval_timer, wlan_smps_eval_timer_hdlr, r);
  cmnos_timer_setfn(&r->renotify_timer, wlan_smps_renotify_timer_hdlr, r);
  cmnos_timer_setfn(&r->static_delay_timer, wlan_smps_static_delay_timer_hdlr, r);
  cmnos_timer_setfn(&r->req_timer, wlan_smps_req_timer_hdlr, r);
  // With an idle request as the configuration in force, the first real request sees its values and
  // second mask as changed wherever they differ from the none values.
  r->req_cur = r->req_run = r->req_deferred = r->req_queued = req_idle();
  r->req_timeout_ms = SMPS_REQ_TIMEOUT_DEFAULT_MS;
}
// The record stops: its timers, and no vdev keeps pointing at it.
void vc_record_release(wlan_smps_vc_ctx* r) {
  // Set before anything else, so that the evaluation and static-delay handlers return early if
  // they still run while the record is being taken down.
  r->deleted = 1;
  timer_stop(&r->static_delay_timer);
  timer_stop(&r->eval_timer);
  timer_stop(&r->renotify_timer);
  // Ends the running, queued and deferred requests with SMPS_REQ_ST_GONE and stops the request
  // timer, so each caller waiting on a callback hears of it while the record is still valid.
  req_deleted(r);
  wlan_dev* d = r->module ? r->module->dev : nullptr;
  // Every vdev is searched because several vdevs may share a channel and the record keeps no list
  // of them. A pointer left behind would outlive the record.
  for (uint32_t i = 0; d && i < d->vdev_count && i < WLAN_MAX_VDEVS; ++i) {
    wlan_vdev* v = d->vdevs[i];
    auto* in = v ? static_cast<wlan_smps_instance*>(v->smps) : nullptr;
    if (in && in->record == r) in->record = nullptr;
  }
}
// The resource manager's hooks on a home channel's handle, which comes
// from the module's record pool (the pool the vdevs' links name).
void rm_vc_init(void* smps, wlan_virtual_chan* vc) {
  if (!g_smps_made || !g_smps.sm || !smps) return;
  auto* r = static_cast<wlan_smps_vc_ctx*>(smps);
  vc_record_init(r, &g_smps, vc);
  // Dynamic SMPS is allowed on such a channel. A fresh record has host mode SMPS_REQ_DISABLE, so
  // enabling it dispatches SMPS_EV_FORCE_DISABLE and starts no evaluation timer here.
  wlan_smps_enable(r, 1);
}
void rm_vc_release(void* smps) {
  // Stops the record but does not free it: the handle's memory belongs to whoever allocated it.
  // wlan_smps_vc_delete is the variant that also returns the record to the pool.
  if (smps) vc_record_release(static_cast<wlan_smps_vc_ctx*>(smps));
}
constexpr wlan_resmgr_smps_ops g_smps_rm_ops = {.vc_init = rm_vc_init, .vc_release = rm_vc_release};
// These callbacks let the channel reach a station: notify sends the action frame, query updates
// the smoothed RSSI and consent compares it with a threshold. The beacon request stays null, as a
// station has no beacon to change.
resmgr_link_cbs sta_link_cbs() {
  resmgr_link_cbs c{};
  c.smps_notify = wlan_smps_sta_announce;
  c.smps_query = wlan_smps_sta_rssi_update;
  c.smps_consent = wlan_smps_sta_rssi_above;
  return c;
}
// An access point or IBSS announces to its peers and updates its beacon, but takes no part in the
// RSSI evaluation, so query and consent stay null.
resmgr_link_cbs ap_link_cbs() {
  resmgr_link_cbs c{};
  c.smps_notify = wlan_smps_ap_ibss_send_action_frame;
  c.smps_request = wlan_smps_ap_beacon_opmode_update;
  return c;
}
// Filled at each use: the link copies it.
WLAN_BSS resmgr_link_cbs g_smps_sta_link_cbs;
void rm_ops_register() { wlan_resmgr_smps_register(&g_smps_rm_ops); }
}  // namespace

// Allocates a record with its defaults but leaves it disabled; the caller must run
// wlan_smps_enable before modes or requests take effect. Null when the module is not ready or the
// pool is empty.
wlan_smps_vc_ctx* wlan_smps_vc_create(wlan_smps_module* m, wlan_virtual_chan* vc) {
  if (!m || !m->vc_pool || !m->sm) return nullptr;
  auto* r = static_cast<wlan_smps_vc_ctx*>(_pool_alloc(m->vc_pool));
  if (!r) {
    WLAN_MSG(MSG_LEGACY_ERROR, "smps: no channel record left");
    return nullptr;
  }
  vc_record_init(r, m, vc);
  return r;
}

void wlan_smps_vc_delete(wlan_smps_vc_ctx* r) {
  if (!r) return;
  // The release goes first because it ends timers and requests and clears the vdevs' pointers. It
  // leaves r->module in place, which the next line needs to find the pool.
  vc_record_release(r);
  _pool_free(r->module->vc_pool, r);
}

void* wlan_smps_record_pool(void* module) {
  auto* m = static_cast<wlan_smps_module*>(module);
  return m && m->sm ? m->vc_pool : nullptr;
}

const resmgr_link_cbs* wlan_smps_link_cbs(wlan_vdev* v) {
  auto* in = v ? static_cast<wlan_smps_instance*>(v->smps) : nullptr;
  if (!in) return nullptr;
  // All callers share this one static structure and the next call overwrites it, so the returned
  // contents must be used or copied before another vdev asks.
  g_smps_sta_link_cbs = in->is_sta ? sta_link_cbs() : ap_link_cbs();
  return &g_smps_sta_link_cbs;
}

void wlan_smps_vdev_link_changed(wlan_vdev* v) {
  wlan_virtual_chan* vc = v && v->link ? v->link->vc : nullptr;
  // The channel's handle is an untyped pointer, so it is taken as a record only when it came from
  // this module's pool. In the other cases, including a vdev without a link or channel, the vdev's
  // record is set to null.
  auto* r = vc && vc->smps && vc->smps_pool == wlan_smps_record_pool(&g_smps) ? static_cast<wlan_smps_vc_ctx*>(vc->smps)
                                                                              : nullptr;
  wlan_smps_vdev_set_channel(v, r);
}

uint32_t wlan_smps_granted_class(const wlan_smps_vc_ctx* r) {
  // The flags word holds two class fields, granted and wanted, at different shifts. The granted
  // one changes only when a request ends with a grant.
  return (r->flags >> SMPS_VC_GRANTED_SHIFT) & SMPS_VC_CLASS_MASK;
}

void wlan_smps_eval_timer_stop(wlan_smps_vc_ctx* r) { timer_stop(&r->eval_timer); }
void wlan_smps_eval_timer_start(wlan_smps_vc_ctx* r) {
  timer_stop(&r->eval_timer);
  // The period is in milliseconds and the timer call takes it times 1000, so the default of 100
  // becomes 100000. The product is formed in 64 bits so that a long period cannot overflow. A
  // period of zero leaves the evaluation off.
  if (r->eval_period_ms) cmnos_timer_arm(&r->eval_timer, (uint64_t)r->eval_period_ms * 1000, 0);
}

void wlan_smps_eval_timer_hdlr(cmnos_timer*, void* arg) {
  auto* r = static_cast<wlan_smps_vc_ctx*>(arg);
  timer_stop(&r->eval_timer);
  if (r->deleted) return;
  // The RSSI averages are refreshed on each run, even under a forced mode, so they are current
  // when the channel goes back to automatic operation.
  wlan_virtual_chan_smps_query_all(r->vc, 0);
  // Events follow from RSSI only when neither the host nor coexistence forces a mode and the
  // channel allows dynamic SMPS.
  if (r->host_mode == SMPS_REQ_AUTO && r->coex_mode == SMPS_REQ_AUTO && r->enabled && r->dynamic_allowed == 1) {
    // Both tests use the band of the present state, and the gap between the limits gives
    // hysteresis. With 47 and 64, stations at 70 and 66 give the high event, 70 and 50 give none,
    // and 70 and 40 give the low one. The casts keep the sign of a negative threshold, which the
    // station's consent callback casts back.
    if (wlan_virtual_chan_smps_all_agree(r->vc, (uint32_t)(int32_t)r->upper))
      wlan_smps_dispatch(r, SMPS_EV_RSSI_HIGH);
    else if (!wlan_virtual_chan_smps_all_agree(r->vc, (uint32_t)(int32_t)r->lower))
      wlan_smps_dispatch(r, SMPS_EV_RSSI_LOW);
  }
  // Checked again after the dispatch, which may have changed the period or released the record.
  if (r->eval_period_ms && !r->deleted) cmnos_timer_arm(&r->eval_timer, (uint64_t)r->eval_period_ms * 1000, 0);
}

void wlan_smps_renotify_timer_hdlr(cmnos_timer*, void* arg) {
  auto* r = static_cast<wlan_smps_vc_ctx*>(arg);
  // The event is raised only while the channel is paused; on a running channel the timer passes
  // without effect.
  if (r->flags & SMPS_VC_F_PAUSED) wlan_smps_dispatch(r, SMPS_EV_RENOTIFY);
}

void wlan_smps_eval_restart(wlan_smps_vc_ctx* r, uint32_t restart) {
  // Without effect on a disabled channel; on an enabled one the timer is stopped in any case and
  // started again only if asked.
  if (!r || !r->enabled) return;
  timer_stop(&r->eval_timer);
  if (!restart) return;
  // Coexistence outranks the host: evaluation stays off when coexistence disables SMPS, or when it
  // leaves the choice open and the host disables it.
  if (r->coex_mode == SMPS_REQ_DISABLE || (r->coex_mode == SMPS_REQ_AUTO && r->host_mode == SMPS_REQ_DISABLE)) return;
  wlan_smps_eval_timer_start(r);
}

void wlan_smps_enable(wlan_smps_vc_ctx* r, uint32_t dynamic_allowed) {
  // Enabling twice is harmless: the second call changes neither the state nor dynamic_allowed.
  if (!r || r->enabled) return;
  r->enabled = 1;
  r->dynamic_allowed = dynamic_allowed;
  // Order of precedence: a chain request first, then coexistence, then the host. Zero in either of
  // the first two means no override, so the next one decides.
  const uint32_t m = r->chain_req_mode ? r->chain_req_mode : r->coex_mode ? r->coex_mode : r->host_mode;
  // Automatic mode enters through SMPS_EV_START_EVAL here, not through the SMPS_EV_AUTO that
  // mode_event would give.
  if (m == SMPS_REQ_AUTO) {
    wlan_smps_dispatch(r, SMPS_EV_START_EVAL);
    return;
  }
  const uint32_t ev = mode_event(m);
  if (ev == SMPS_EV_FORCE_DYNAMIC && !r->dynamic_allowed) {
    WLAN_MSG(MSG_LEGACY_ERROR, "smps: dynamic SMPS not allowed on this channel, not entered");
    return;
  }
  // The forced static and dynamic modes also run the evaluation timer, which then only refreshes
  // the RSSI averages.
  if (ev == SMPS_EV_FORCE_STATIC || ev == SMPS_EV_FORCE_DYNAMIC) wlan_smps_eval_timer_start(r);
  wlan_smps_dispatch(r, ev);
}

void wlan_smps_disable(wlan_smps_vc_ctx* r) {
  if (!r || !r->enabled) return;
  // Cleared before the dispatch, so that code reached from the state machine already sees the
  // channel as disabled. The event is dispatched directly, not through post, so a paused channel
  // gets it at once too.
  r->enabled = 0;
  wlan_smps_dispatch(r, SMPS_EV_FORCE_DISABLE);
}

void wlan_smps_set_host_mode(wlan_smps_vc_ctx* r, uint32_t mode) {
  if (!r || mode > SMPS_REQ_DYNAMIC) return;
  // The mode is stored even if it cannot act now. It takes effect when the channel is enabled, or
  // when a coexistence mode is withdrawn and wlan_smps_set_forced_mode falls back to it.
  r->host_mode = mode;
  if (!r->enabled || r->chain_req_mode || r->coex_mode) return;
  const uint32_t ev = mode_event(mode);
  if (ev == SMPS_EV_FORCE_DYNAMIC && !r->dynamic_allowed) {
    WLAN_MSG(MSG_LEGACY_ERROR, "smps: host forced dynamic SMPS where it is not allowed: back to automatic");
    // The refused mode is replaced by automatic and no event is posted, so the state machine stays
    // where it is until the next evaluation or command.
    r->host_mode = SMPS_REQ_AUTO;
    return;
  }
  post(r, ev);
}

void wlan_smps_set_forced_mode(wlan_vdev* vdev, uint32_t mode) {
  auto* in = vdev ? static_cast<wlan_smps_instance*>(vdev->smps) : nullptr;
  wlan_smps_vc_ctx* r = in ? in->record : nullptr;
  if (!r || mode > SMPS_REQ_DYNAMIC) {
    WLAN_MSG(MSG_LEGACY_ERROR, "smps: forced mode %u without a channel record or unknown, ignored", mode);
    return;
  }
  // Kept even while the channel is disabled or under a chain request; wlan_smps_enable reads it
  // later.
  r->coex_mode = mode;
  if (!r->enabled || r->chain_req_mode) return;
  // Mode zero withdraws the override and returns to the host's choice: with the host at
  // SMPS_REQ_STATIC, it posts SMPS_EV_FORCE_STATIC.
  const uint32_t ev = mode ? mode_event(mode) : mode_event(r->host_mode);
  if (ev == SMPS_EV_FORCE_DYNAMIC && !r->dynamic_allowed) {
    WLAN_MSG(MSG_LEGACY_ERROR, "smps: forced dynamic SMPS not allowed on this channel, not entered");
    return;
  }
  post(r, ev);
}

bool wlan_smps_set_param(wlan_smps_vc_ctx* r, uint32_t id, uint32_t value) {
  if (!r || id > 5) return false;
  // Only the low byte counts and it is read as signed: 64 stays 64 and 200 becomes -56.
  const int8_t v = (int8_t)(uint8_t)value;
  switch (id) {
    case 0: r->t_high = v; break;
    case 1: r->t_mid = v; break;
    case 2: r->t_low = v; break;
    case 3: r->dtim_high = v; break;
    case 4: r->dtim_low = v; break;
    // Parameter 5 is not a threshold but a flag of the module, so setting it through one vdev
    // changes it for all channels. Zero clears it and any other value sets it.
    default:
      if (value)
        r->module->flags |= SMPS_MOD_F_DTIM_SINGLE_CHAIN;
      else
        r->module->flags &= (uint8_t)~SMPS_MOD_F_DTIM_SINGLE_CHAIN;
      return true;
  }
  // A changed threshold must also reach the band in use, which depends on the state. With the
  // defaults it is 47 to 64 when disabled, 56 to 64 when dynamic and 47 to 56 in the low-RSSI
  // state. Other states keep their band; the stored value serves later.
  switch (r->state) {
    case SMPS_STATE_DISABLED: r->upper = r->t_high; r->lower = r->t_low; break;
    case SMPS_STATE_DYNAMIC: r->upper = r->t_high; r->lower = r->t_mid; break;
    case SMPS_STATE_DYNAMIC_LOW_RSSI: r->upper = r->t_mid; r->lower = r->t_low; break;
    default: break;
  }
  return true;
}

void wlan_smps_vc_switch(wlan_smps_vc_ctx* nr, wlan_smps_vc_ctx* old) {
  if (old && old->enabled) {
    // Set before the request is ended and the event dispatched, so that modes posted from their
    // callbacks are deferred and late announcements are ignored by wlan_smps_transition_done.
    old->flags |= SMPS_VC_F_PAUSED;
    // A request running on a channel that is left ends as timed out.
    if (old->req_running) wlan_smps_req_finish(old, SMPS_REQ_ST_TIMEOUT);
    // The MAC gets its full chain masks back before it serves another channel, unless a chain
    // request governs this one.
    if (old->state != SMPS_STATE_DISABLED && !old->chain_req_mode) wal_smps_set_hw_mode(pdev_of(old), SMPS_HW_NONE);
    wlan_smps_dispatch(old, old->chain_req_mode ? SMPS_EV_STATIC_DONE : SMPS_EV_DISABLE_DONE);
  }
  if (nr && nr->enabled) {
    // Cleared first, because a request started below would otherwise be deferred or rejected
    // again.
    nr->flags &= ~SMPS_VC_F_PAUSED;
    const uint32_t ev = nr->deferred_event;
    // The slot is emptied before the dispatch, so an event deferred from now on is not lost.
    // SMPS_EV_NONE is what is dispatched if nothing was waiting.
    nr->deferred_event = SMPS_EV_NONE;
    // A deferred chain request dispatches its own event when it starts below.
    if (!nr->req_has_deferred) wlan_smps_dispatch(nr, ev);
    // Leaving the channel had put the hardware back to full masks, so the mode that fits the
    // machine's state is programmed again.
    if (!nr->chain_req_mode) hw_follow_state(nr);
    if (nr->req_has_deferred) {
      // The request that arrived while paused runs now.
      nr->req_has_deferred = 0;
      // Request and callback are copied and the slots cleared before the restart, since
      // wlan_smps_vdev_update works on the same record and may fill them again.
      wlan_smps_chain_req q = nr->req_deferred;
      wlan_smps_chain_req_cb cb = nr->req_deferred_cb;
      nr->req_deferred = req_idle();
      nr->req_deferred_cb = {};
      req_hist(nr, SMPS_HIST_DEFERRED_STARTED);
      // Any result but SMPS_REQ_PENDING means that no completion will follow, so the waiting
      // caller is told here, once, that its request is gone.
      if (wlan_smps_vdev_update(nr, cb.fn ? &cb : nullptr, q) != SMPS_REQ_PENDING && cb.fn) cb.fn(cb.arg, SMPS_REQ_ST_GONE);
    }
    req_start_queued(nr, SMPS_HIST_QUEUED_ON_RESUME);
  }
}

void wlan_smps_resume_hw(wlan_smps_vc_ctx* r, uint32_t resume) {
  if (!r || !r->enabled || r->chain_req_mode) return;
  if (resume) {
    // Only settled power-saving states are programmed again. Pending states keep the full masks
    // until their announcement completes.
    if (r->state == SMPS_STATE_DYNAMIC || r->state == SMPS_STATE_DYNAMIC_LOW_RSSI || r->state == SMPS_STATE_STATIC)
      hw_follow_state(r);
    return;
  }
  // With SMPS disabled by the host or by coexistence there is no reduced mode to suspend.
  if (r->host_mode != SMPS_REQ_DISABLE && r->coex_mode != SMPS_REQ_DISABLE) wal_smps_set_hw_mode(pdev_of(r), SMPS_HW_NONE);
}

// ---- station client operations --------------------------------------------------------

uint32_t wlan_smps_sta_rssi_update(void* arg, uint32_t, resmgr_link*) {
  auto* v = static_cast<wlan_vdev*>(arg);
  auto* in = v ? static_cast<wlan_smps_instance*>(v->smps) : nullptr;
  if (!in) return 0;
  const uint32_t newest = wlan_scan_bcn_rssi(v) & 0xff;
  // A running average with weight one eighth for the newest value; zero means no average yet and
  // takes the first value whole. With 64 stored and 32 received the result is 64 - 8 + 4 = 60.
  // Each division rounds down.
  in->rssi = in->rssi ? (uint8_t)(in->rssi - in->rssi / 8 + newest / 8) : (uint8_t)newest;
  return in->rssi;
}

uint32_t wlan_smps_sta_rssi_above(void* arg, uint32_t threshold, resmgr_link*) {
  auto* v = static_cast<wlan_vdev*>(arg);
  auto* in = v ? static_cast<wlan_smps_instance*>(v->smps) : nullptr;
  if (!in) return 0;
  // Signed comparison, so a negative threshold works, and strict: an average of 64 is not above
  // 64. A vdev without an instance answers no.
  return (int32_t)in->rssi > (int32_t)threshold ? 1 : 0;
}

// ---- hardware --------------------------------------------------------------------------

wlan_smps_hw* wlan_smps_hw_of(wal_pdev* pdev) {
  wlan_smps_module* m = wlan_smps_get_module();
  if (!m || !pdev) return nullptr;
  for (wlan_smps_hw& h : m->hw)
    if (h.pdev == pdev) return &h;
  return nullptr;
}

void wal_smps_set_hw_mode(wal_pdev* pdev, uint32_t mode) {
  wlan_smps_hw* h = wlan_smps_hw_of(pdev);
  // An unchanged mode returns here, so repeated calls neither program the MAC again nor disturb
  // the saved masks.
  if (!h || mode > SMPS_HW_DYNAMIC || h->mode == mode) return;
  // The masks are saved only on leaving SMPS_HW_NONE. Between static and dynamic the receive mask
  // is already 1, and saving that would lose the full one. With 3 and 3: entering static saves
  // both and applies 3 and 1, going to dynamic saves nothing, and returning to none applies 3 and
  // 3.
  if (h->mode == SMPS_HW_NONE) {
    uint32_t tx = 0, rx = 0;
    wal_pdev_get_chainmasks(pdev, &tx, &rx);
    h->mask[0] = (uint16_t)tx;
    h->mask[1] = (uint16_t)rx;
  }
  WLAN_MSG(MSG_LEGACY_MED, "smps: hardware mode %u -> %u", h->mode, mode);
  h->mode = mode;
  if (mode == SMPS_HW_NONE)
    wal_pdev_apply_uniform_chainmask(pdev, h->mask[0], h->mask[1]);
  else
    wal_pdev_apply_uniform_chainmask(pdev, h->mask[0], 1);
}

// ---- station announcements and their completion ---------------------------------------

namespace {

constexpr uint8_t CAT_HT = 7, ACT_SM_POWER_SAVE = 1;
constexpr uint32_t SMPS_FRAME_BODY = 3;   // category, action, SM power control
// The retry counter moves in steps of 0x10 up to 0x30, which allows three repeats after the first
// frame, four tries in all.
constexpr uint8_t RETRY_STEP = 0x10, RETRY_LIMIT = 3 * RETRY_STEP;

void sta_tx_done(void* arg, uint32_t status);

// Builds and sends the SM power-save action frame of `mode` to the AP;
// true when the sender took it.
bool sta_send(wlan_smps_instance* in, uint8_t mode) {
  wlan_vdev* v = in->vdev;
  auto* ap = static_cast<wlan_peer*>(v->bss_peer);
  if (!ap) {
    WLAN_MSG(MSG_LEGACY_ERROR, "smps: vdev %u has no access point to announce mode %u to", v->id, mode);
    return false;
  }
  uint32_t sec = 0, ovh = 0;
  // Yields the room needed in front of the body and the whole protection overhead. Both stay zero
  // for an unprotected peer, and the frame is then just header and body.
  wlan_frmgen_peer_protection(ap, &sec, &ovh);
  wlan_buf_desc* b = wlan_frmgen_get_action_mgmt_buf();
  if (!b) {
    WLAN_MSG(MSG_LEGACY_ERROR, "smps: vdev %u no buffer for the SM power-save frame", v->id);
    return false;
  }
  memset(b->data, 0, b->capacity);
  wal_tx_desc_set(b, WAL_TX_DESC_LOCAL);
  uint8_t* p = b->data + sec;
  p[0] = CAT_HT;
  p[1] = ACT_SM_POWER_SAVE;
  p[2] = mode;
  // The body starts after the leading protection part, but the length covers the full overhead: 3
  // bytes plus ovh. The header pushed next goes in front of this.
  b->length = (uint16_t)(SMPS_FRAME_BODY + ovh);
  uint8_t* h = wlan_frmgen_push(b, WLAN_FRMGEN_MGMT_HDR_LEN, __func__, __LINE__);
  wlan_frmgen_mgmt_hdr_init(h, wlan_frmgen_next_seq(v, nullptr), WLAN_FRM_FC0_ACTION,
                            ovh ? WLAN_FRM_FC1_PROTECTED : 0, ap->mac_addr, v->mac_addr, ap->mac_addr);
  // One context per mode, so a frame still in flight for an earlier mode keeps its own mode value
  // and sta_tx_done can tell that it is out of date.
  wlan_smps_tx_ctx& c = in->tx[mode & 3];
  c.done = {sta_tx_done, &c};
  c.in = in;
  c.mode = mode;
  // Decides who owns the buffer after a failed send: with no sender installed nobody took it and
  // it is recycled here; with one installed it is not touched again.
  const bool sender = g_wlan_conn_mgmt_ops && g_wlan_conn_mgmt_ops->local_send;
  if (wlan_conn_local_send(v, ap, WLAN_SMPS_TID_MGMT, b, WLAN_SMPS_RATE_DEFAULT, &c.done) != 0) {
    if (!sender) wlan_buf_recycle_buffers(b);
    WLAN_MSG(MSG_LEGACY_ERROR, "smps: vdev %u SM power-save frame (mode %u) not sent", v->id, mode);
    return false;
  }
  return true;
}

void sta_tx_done(void* arg, uint32_t status) {
  auto* c = static_cast<wlan_smps_tx_ctx*>(arg);
  wlan_smps_instance* in = c->in;
  wlan_smps_vc_ctx* r = in ? in->record : nullptr;
  // Only an answer to the mode now being announced counts; a late one must not clear the bit that
  // the newer announcement has set.
  if (!r || c->mode != r->adv_mode) return;  // an older announcement
  // Each vdev owns one bit of the channel's bitmap; vdev 5 has 0x20. The channel's transition
  // completes only when all bits are clear.
  const uint32_t bit = 1u << (in->vdev->id & 31);
  r->notify_bitmap &= ~bit;
  if (status != 0 && in->retry < RETRY_LIMIT) {
    in->retry = (uint8_t)(in->retry + RETRY_STEP);
    WLAN_MSG(MSG_LEGACY_MED, "smps: vdev %u mode %u not acknowledged, again (%u)", in->vdev->id, c->mode,
             in->retry / RETRY_STEP);
    // The bit was cleared above and is set again only if the repeat was taken, as only then will
    // another completion arrive.
    if (sta_send(in, c->mode)) r->notify_bitmap |= bit;
    return;
  }
  // Reached on success or once the repeats are used up. The status is passed on, so
  // wlan_smps_transition_done can choose between finishing and falling back.
  in->retry = 0;
  in->confirmed = c->mode;
  wlan_smps_transition_done(r, c->mode, status);
}

}  // namespace

// Returns 1 when a frame is in flight and sta_tx_done will report on it, and 0 when nothing was
// sent and no answer will come.
uint32_t wlan_smps_sta_announce(void* arg, uint32_t mode, resmgr_link*) {
  auto* v = static_cast<wlan_vdev*>(arg);
  auto* in = v ? static_cast<wlan_smps_instance*>(v->smps) : nullptr;
  if (mode != SMPS_ADV_DISABLED && mode != SMPS_ADV_STATIC && mode != SMPS_ADV_DYNAMIC)
    cmnos_assert("wlan_smps", "wlan_smps_sta_announce", __LINE__);
  if (!in || !in->record) return 0;
  // A new announcement starts with all its repeats, whatever the previous one used.
  in->retry = 0;
  if (!sta_send(in, (uint8_t)mode)) return 0;
  in->record->notify_bitmap |= 1u << (v->id & 31);
  return 1;
}

void wlan_smps_transition_done(wlan_smps_vc_ctx* r, uint32_t mode, uint32_t status) {
  if (!r) return;
  const uint32_t forced = r->coex_mode > 1 ? r->coex_mode : r->host_mode > 1 ? r->host_mode : 0;
  // Each vdev that finishes calls here, but only the last one passes: as long as a bit is set,
  // others are still waiting. Old modes and paused channels are ignored as well.
  if (mode != r->adv_mode || r->notify_bitmap || (r->flags & SMPS_VC_F_PAUSED)) return;
  wal_pdev* p = pdev_of(r);
  // A running chain request owns the completion and is handled before the ordinary transitions.
  if (r->req_running) {
    // The peers heard what the running request needed.
    if (r->renotify_period_ms) timer_stop(&r->renotify_timer);
    // The class is granted if the request changed it, or for a request with neither flags nor
    // requester. Other requests changed only width or streams and leave the granted class alone.
    const bool grant = (r->req_run.flags & SMPS_REQ_F_CLASS) || (!r->req_run.flags && !r->req_run.requester);
    if (grant)
      wlan_smps_req_grant(r, SMPS_REQ_DONE);
    else
      wlan_smps_req_finish(r, SMPS_REQ_DONE);
    // The request has ended by now and its callback has run. chain_req_mode is non-zero for one
    // chain, which leads to the static state, and zero leads to the disabled one.
    wlan_smps_dispatch(r, r->chain_req_mode ? SMPS_EV_STATIC_DONE : SMPS_EV_DISABLE_DONE);
    req_start_queued(r, SMPS_HIST_QUEUED_AFTER_DONE);
    return;
  }
  // Acknowledged in automatic operation: the pending state moves to its final one.
  if (status == 0 && forced == 0) {
    switch (r->state) {
      case SMPS_STATE_DISABLE_PENDING:
        // The peers now send on every stream: a MAC left on one receive
        // chain by an earlier forced mode takes all of them back.
        wal_smps_set_hw_mode(p, SMPS_HW_NONE);
        wlan_smps_dispatch(r, SMPS_EV_DISABLE_DONE);
        return;
      case SMPS_STATE_STATIC_PENDING: wlan_smps_dispatch(r, SMPS_EV_STATIC_DONE); return;
      case SMPS_STATE_DYNAMIC_PENDING: wlan_smps_dispatch(r, SMPS_EV_DYNAMIC_DONE); return;
      default: break;
    }
  }
  // Acknowledged under a forced mode: the hardware is switched here, after the peers have heard of
  // it and before the state machine is told.
  if (status == 0 && forced && !r->chain_req_mode) {
    if (mode == SMPS_ADV_DYNAMIC && r->state == SMPS_STATE_DYNAMIC_PENDING) {
      wal_smps_set_hw_mode(p, SMPS_HW_DYNAMIC);
      wlan_smps_dispatch(r, SMPS_EV_DYNAMIC_DONE);
      return;
    }
    if (mode == SMPS_ADV_STATIC && r->state == SMPS_STATE_STATIC_PENDING) {
      // Static mode forced by coexistence waits WLAN_SMPS_STATIC_DELAY_MS before the chains are
      // reduced. The state stays pending meanwhile and the timer handler finishes the transition.
      if (r->coex_mode == SMPS_REQ_STATIC) {
        timer_stop(&r->static_delay_timer);  // a delay still running from an earlier round
        cmnos_timer_arm(&r->static_delay_timer, (uint64_t)WLAN_SMPS_STATIC_DELAY_MS * 1000, 0);
        return;
      }
      // A channel already granted one chain skips the hardware change and only completes its
      // state.
      if (wlan_smps_granted_class(r) != SMPS_CLASS_ONE_CHAIN) wal_smps_set_hw_mode(p, SMPS_HW_STATIC);
      wlan_smps_dispatch(r, SMPS_EV_STATIC_DONE);
      return;
    }
    if (mode == SMPS_ADV_DISABLED && r->state == SMPS_STATE_DISABLE_PENDING) {
      wal_smps_set_hw_mode(p, SMPS_HW_NONE);
      wlan_smps_dispatch(r, SMPS_EV_DISABLE_DONE);
      return;
    }
  }
  // A failed announcement: the pending state falls back through AUTO.
  const bool matches = (mode == SMPS_ADV_DYNAMIC && r->state == SMPS_STATE_DYNAMIC_PENDING) ||
                       (mode == SMPS_ADV_STATIC && r->state == SMPS_STATE_STATIC_PENDING) ||
                       (mode == SMPS_ADV_DISABLED && r->state == SMPS_STATE_DISABLE_PENDING);
  if (matches) {
    // The peers may not know the new mode and may still send on several streams, so full reception
    // is restored before the machine goes back to automatic.
    wal_smps_set_hw_mode(p, SMPS_HW_NONE);
    wlan_smps_eval_timer_stop(r);
    wlan_smps_dispatch(r, SMPS_EV_AUTO);
  }
  req_start_queued(r, SMPS_HIST_QUEUED_AFTER_DONE);
}

void wlan_smps_static_delay_timer_hdlr(cmnos_timer*, void* arg) {
  auto* r = static_cast<wlan_smps_vc_ctx*>(arg);
  timer_stop(&r->static_delay_timer);
  // Only while the static announcement still stands.
  if (r->deleted || r->coex_mode != SMPS_REQ_STATIC || r->state != SMPS_STATE_STATIC_PENDING) return;
  if (wlan_smps_granted_class(r) != SMPS_CLASS_ONE_CHAIN) wal_smps_set_hw_mode(pdev_of(r), SMPS_HW_STATIC);
  wlan_smps_dispatch(r, SMPS_EV_STATIC_DONE);
}


// ---- access-point and IBSS announcements and their completion ---------------------------
//
// An access point or IBSS cannot send an SM power-save action to its peers;
// it tells each associated VHT/HE peer the width and NSS of the running
// chain-mask request with an operating-mode notification, collects the
// acknowledgements peer by peer (three tries each) and, once none is left
// in flight, completes the channel's transition and keeps an operating-mode
// element for its beacon while it runs on one stream.

namespace {

// Peer capability flags (the host's peer-assoc flags).
enum : uint32_t {
  PEER_F_HE = 1u << 10, PEER_F_BW40 = 1u << 13, PEER_F_VHT = 1u << 25, PEER_F_BW80 = 1u << 26, PEER_F_BW160 = 1u << 30,
};
// The order matters: classes are compared as numbers, both between peers and with a request's
// value c.
enum : uint32_t { WIDTH_20 = 0, WIDTH_40 = 1, WIDTH_80 = 2, WIDTH_160 = 3 };
constexpr uint8_t OPMODE_NSS_SHIFT = 4, OPMODE_NSS_MASK = 0x70, OPMODE_WIDTH_MASK = 0x03, OPMODE_NSS_TYPE_SHIFT = 7;
constexpr uint16_t MASK_A_MAX = 254;
constexpr uint8_t AP_RETRY_LIMIT = 3;

uint32_t peer_width_class(const wlan_peer* p) {
  // The widest flag is tested first, because a peer may carry the narrower ones as well.
  if (p->flags & PEER_F_BW160) return WIDTH_160;
  if (p->flags & PEER_F_BW80) return WIDTH_80;
  return (p->flags & PEER_F_BW40) ? WIDTH_40 : WIDTH_20;
}
// The NSS field for `mask` at width class `width`; false when the mask gives none.
bool opmode_nss(uint16_t mask, uint32_t width, uint32_t* nss) {
  // The field is the number of chains minus one, halved at 160 MHz. Mask 0x3 gives 1 at 80 MHz and
  // 0 at 160 MHz; mask 0xf gives 3 and 1. An empty mask or one above 254 gives no field, and *nss
  // is then left unwritten.
  const uint32_t n = (uint32_t)__builtin_popcount(mask);
  if (mask > MASK_A_MAX || n == 0) return false;
  *nss = width == WIDTH_160 ? ((n - 1) & 0xFEu) >> 1 : n - 1;
  return true;
}
uint8_t opmode_byte(uint32_t width, uint32_t nss, uint32_t nss_type) {
  // Width goes to bits 0-1, streams to bits 4-6 and the type to bit 7: width class 2 with field
  // value 1 gives 0x12.
  return (uint8_t)(((nss << OPMODE_NSS_SHIFT) & OPMODE_NSS_MASK) | (width & OPMODE_WIDTH_MASK) |
                   (nss_type << OPMODE_NSS_TYPE_SHIFT));
}
uint32_t vdev_width_class(const wlan_vdev* v) {
  switch (v->chan ? v->chan->phy_mode : WLAN_PHY_UNKNOWN) {
    case WLAN_PHY_HT40_5G: case WLAN_PHY_HT40_2G: case WLAN_PHY_VHT40_5G: case WLAN_PHY_VHT40_2G: return WIDTH_40;
    case WLAN_PHY_VHT80_5G: case WLAN_PHY_VHT80_2G: return WIDTH_80;
    case WLAN_PHY_VHT80_80: case WLAN_PHY_VHT160: return WIDTH_160;
    default: return WIDTH_20;
  }
}
void bcn_opmode_set(wlan_smps_instance* in, bool present, uint8_t opmode) {
  // Cleared in both cases, so an absent element is one with a total length of zero.
  in->bcn_opmode = {};
  if (!present) return;
  in->bcn_opmode.total_len = WLAN_SMPS_OPMODE_IE_LEN;
  in->bcn_opmode.ie[0] = WLAN_SMPS_OPMODE_IE_ID;
  in->bcn_opmode.ie[1] = 1;
  in->bcn_opmode.ie[2] = opmode;
}

void ap_tx_done(void* arg, uint32_t status);

// Sends the operating-mode notification `opmode` of the round announcing
// `mode` to `p`; true when the sender took it.
bool ap_send(wlan_smps_instance* in, wlan_peer* p, uint8_t opmode, uint8_t mode) {
  wlan_vdev* v = in->vdev;
  wlan_buf_desc* b = wlan_frmgen_get_vht_action_opmode_notification(
      v, p, opmode & OPMODE_WIDTH_MASK, (opmode & OPMODE_NSS_MASK) >> OPMODE_NSS_SHIFT, opmode >> OPMODE_NSS_TYPE_SHIFT);
  if (!b) {
    WLAN_MSG(MSG_LEGACY_ERROR, "smps: vdev %u no buffer for the operating-mode notification to peer %u", v->id,
             p->row_index);
    return false;
  }
  // The context is chosen by the peer's table row, so the row must be below WLAN_SMPS_AP_PEERS;
  // the announcing loop skips higher ones. The retry count is not reset here, so that repeats keep
  // counting.
  wlan_smps_peer_tx& c = in->peer_tx[p->row_index];
  c.done = {ap_tx_done, &c};
  c.in = in;
  c.peer_id = (uint8_t)p->row_index;
  c.opmode = opmode;
  c.mode = mode;
  const bool sender = g_wlan_conn_mgmt_ops && g_wlan_conn_mgmt_ops->local_send;
  if (wlan_conn_local_send(v, p, WLAN_SMPS_TID_MGMT, b, WLAN_SMPS_RATE_DEFAULT, &c.done) != 0) {
    if (!sender) wlan_buf_recycle_buffers(b);
    WLAN_MSG(MSG_LEGACY_ERROR, "smps: vdev %u operating-mode notification to peer %u not sent", v->id, p->row_index);
    return false;
  }
  return true;
}

// The last pending peer answered (or left): the vdev has told its peers.
void ap_round_done(wlan_smps_instance* in, uint8_t mode, uint8_t opmode, bool have_opmode, uint32_t status) {
  // Both callers have checked that the record exists. Clearing this vdev's bit first lets the
  // transition complete if no other vdev is waiting.
  wlan_smps_vc_ctx* r = in->record;
  r->notify_bitmap &= ~(1u << (in->vdev->id & 31));
  in->confirmed = mode;
  // The beacon first: completing the transition may start a queued request
  // that sets the element again. One stream announced: the element stays.
  if (have_opmode) bcn_opmode_set(in, mode == SMPS_ADV_STATIC, opmode & (uint8_t)~OPMODE_NSS_MASK);
  wlan_smps_transition_done(r, mode, status);
}

void ap_tx_done(void* arg, uint32_t status) {
  auto* c = static_cast<wlan_smps_peer_tx*>(arg);
  wlan_smps_instance* in = c->in;
  wlan_smps_vc_ctx* r = in ? in->record : nullptr;
  // The pending peers are a 64-bit set indexed by table row, hence the 64-bit shift.
  const uint64_t bit = 1ull << c->peer_id;
  // The round's own mode, not one read back from the byte: at 160 MHz two
  // chains give the NSS field of one stream.
  const uint8_t mode = c->mode;
  if (!r || !(in->pending_peers & bit) || mode != r->adv_mode) return;  // an older round
  if (status != 0) {
    // Three tries in all: the first and second failures send again, the third gives up and counts
    // the peer as done, so that one silent peer cannot hold up the round.
    if (++c->retry < AP_RETRY_LIMIT) {
      // Looked up again by row, since the peer may have gone or the row may belong to another vdev
      // since the first try.
      wlan_peer* p = wlan_peer_table_row(in->vdev->dev, c->peer_id);
      if (p && p->vdev == in->vdev && ap_send(in, p, c->opmode, c->mode)) return;
      WLAN_MSG(MSG_LEGACY_ERROR, "smps: vdev %u peer %u operating-mode notification not sent again", in->vdev->id,
               c->peer_id);
    }
  } else {
    c->retry = 0;
  }
  in->pending_peers &= ~bit;
  // Only the last outstanding peer completes the round, and its status is the one passed on.
  if (!in->pending_peers) ap_round_done(in, mode, c->opmode, true, status);
}

// A peer that is freed while its notification is in flight no longer
// holds up the round; the last one completes it as heard.
void ap_vdev_notif(wlan_vdev*, wlan_vdev_event* ev, void* ctx) {
  auto* in = static_cast<wlan_smps_instance*>(ctx);
  // The event carries the peer's table row. Rows beyond the tracked ones never have a bit in the
  // set.
  if (!in || !ev || ev->code != WLAN_VDEV_EV_PEER_FREE || ev->arg >= WLAN_SMPS_AP_PEERS) return;
  const uint64_t bit = 1ull << ev->arg;
  if (!(in->pending_peers & bit)) return;
  in->pending_peers &= ~bit;
  if (!in->pending_peers && in->record) ap_round_done(in, in->record->adv_mode, 0, false, 0);
}

}  // namespace

uint32_t wlan_smps_ap_ibss_send_action_frame(void* arg, uint32_t mode, resmgr_link*) {
  auto* v = static_cast<wlan_vdev*>(arg);
  auto* in = v ? static_cast<wlan_smps_instance*>(v->smps) : nullptr;
  if (!in || !in->record || !(v->state_flags & WLAN_VDEV_ST_UP)) return 0;
  if (v->type != WLAN_VDEV_TYPE_AP && v->type != WLAN_VDEV_TYPE_IBSS)
    cmnos_assert("wlan_smps", "wlan_smps_ap_ibss_send_action_frame", __LINE__);
  // Dynamic SMPS has no operating-mode form; the host can force it, so it
  // is refused here rather than taken down the firmware.
  if (mode != SMPS_ADV_DISABLED && mode != SMPS_ADV_STATIC) {
    WLAN_MSG(MSG_LEGACY_ERROR, "smps: vdev %u cannot announce mode %u to its peers, not sent", v->id, mode);
    return 0;
  }
  wlan_smps_vc_ctx* r = in->record;
  const wlan_smps_chain_req& q = r->req_run;
  // Without changes to announce, only a vdev whose own bit is in the requester mask goes on.
  if (q.flags == 0 && !(q.requester & (1u << (v->id & 31)))) return 0;
  // Starts a new round. A completion from the old one is dropped by ap_tx_done when its bit is not
  // set or its mode differs.
  in->pending_peers = 0;
  wlan_dev* d = v->dev;
  static const uint8_t kZero[6] = {};
  const uint32_t rows = d ? wlan_peer_table_rows(d) : 0;
  for (uint32_t i = 0; i < rows; ++i) {
    wlan_peer* p = wlan_peer_table_row(d, i);
    // An all-zero address marks an unused row. The table covers the whole device, so peers of
    // other vdevs are skipped too.
    if (!p || !memcmp(p->mac_addr, kZero, sizeof(kZero)) || p->vdev != v) continue;
    if (p == v->bss_peer || (v->state_flags & WLAN_VDEV_ST_P43) || p->type == WLAN_PEER_TYPE_HIDDEN) continue;
    const uint32_t cls = peer_width_class(p);
    // When nothing but the width changes, peers already at or below it need not be told: for 40
    // MHz, a 20 or 40 MHz peer is skipped and an 80 MHz peer is notified.
    if (q.flags == SMPS_REQ_F_C && cls <= q.c) continue;
    if (i >= WLAN_SMPS_AP_PEERS) {
      WLAN_MSG(MSG_LEGACY_ERROR, "smps: vdev %u peer %u beyond the tracked peers, not told", v->id, i);
      continue;
    }
    in->peer_tx[i].retry = 0;
    // The narrower of the requested width and the peer's own, so that no peer is told a width
    // above its capability. A request that leaves the width alone uses the peer's own.
    const uint32_t width = (q.flags & SMPS_REQ_F_C) && q.c < cls ? q.c : cls;
    uint32_t nss = 0;
    const bool assoc = (p->state & WLAN_PEER_STATE_ASSOC_MASK) == WLAN_PEER_STATE_ASSOCIATED;
    // The send comes last in the condition, so a frame goes out only for an associated VHT or HE
    // peer and a mask that gives a stream count. A bit is set only for frames that were taken.
    if (opmode_nss(q.mask_a, width, &nss) && assoc && (p->flags & (PEER_F_VHT | PEER_F_HE)) &&
        ap_send(in, p, opmode_byte(width, nss, 0), (uint8_t)mode)) {
      r->notify_bitmap |= 1u << (v->id & 31);
      in->pending_peers |= 1ull << i;
    } else {
      WLAN_MSG(MSG_LEGACY_MED, "smps: vdev %u peer %u not told (associated %u, flags 0x%x)", v->id, i, assoc ? 1u : 0u,
               p->flags);
    }
  }
  return in->pending_peers ? 1u : 0u;
}

void wlan_smps_ap_beacon_opmode_update(void* arg, uint32_t single_chain, void*, uint32_t mask) {
  auto* v = static_cast<wlan_vdev*>(arg);
  auto* in = v ? static_cast<wlan_smps_instance*>(v->smps) : nullptr;
  if (!in || in->is_sta) return;
  const uint32_t width = vdev_width_class(v);
  uint32_t nss = 0;
  // The element is present only for one chain and a mask that yields a stream count. Otherwise it
  // is removed, so the beacon never keeps an outdated one.
  if (single_chain && opmode_nss((uint16_t)mask, width, &nss))
    bcn_opmode_set(in, true, opmode_byte(width, nss, 0));
  else
    bcn_opmode_set(in, false, 0);
}

// ---- chain-mask requests --------------------------------------------------------------

WLAN_BSS wlan_smps_req_hist g_smps_req_hist[SMPS_REQ_HISTORY];
// The slot written next, which is also the oldest entry once the ring has filled.
WLAN_BSS uint32_t g_smps_req_hist_next;

namespace {
// At most one bit set means one chain: masks 1 and 2 qualify, 3 does not. Zero also falls into the
// one-chain class.
uint32_t class_of(uint16_t mask) { return (mask & (mask - 1)) == 0 ? SMPS_CLASS_ONE_CHAIN : SMPS_CLASS_MULTI_CHAIN; }
uint32_t wanted_class(const wlan_smps_vc_ctx* r) { return (r->flags >> SMPS_VC_WANTED_SHIFT) & SMPS_VC_CLASS_MASK; }
void set_class(wlan_smps_vc_ctx* r, uint32_t shift, uint32_t cls) {
  r->flags = (r->flags & ~(SMPS_VC_CLASS_MASK << shift)) | (cls & SMPS_VC_CLASS_MASK) << shift;
}
void req_timer_stop(wlan_smps_vc_ctx* r) {
  timer_stop(&r->req_timer);
  r->req_timer_armed = 0;
}
void req_timer_start(wlan_smps_vc_ctx* r) {
  req_timer_stop(r);
  cmnos_timer_arm(&r->req_timer, (uint64_t)r->req_timeout_ms * 1000, 0);
  r->req_timer_armed = 1;
}
// Ends the running request, granting the wanted class or not.
void req_end(wlan_smps_vc_ctx* r, int32_t status, bool grant) {
  req_timer_stop(r);
  r->req_running = 0;
  const wlan_smps_chain_req& q = r->req_run;
  // Decides whether the request becomes the configuration in force, against which later ones are
  // compared. One without flags and requester does not, nor does one with both SMPS_REQ_F_ALWAYS
  // and a requester.
  const bool keep = !(q.flags == 0 && q.requester == 0) && !((q.flags & SMPS_REQ_F_ALWAYS) && q.requester);
  if (keep) r->req_cur = q;
  if (grant) set_class(r, SMPS_VC_GRANTED_SHIFT, wanted_class(r));
  // The callback is copied and the record cleared before the call, which comes last: the callback
  // may submit another request, and that must find nothing running.
  wlan_smps_chain_req_cb cb = r->req_cb;
  r->req_cb = {};
  r->req_run = req_idle();
  if (cb.fn) cb.fn(cb.arg, status);
}

void req_hist(wlan_smps_vc_ctx* r, uint32_t reason) {
  // All channels share this ring. It copies the slots as they are at the call, so callers record
  // before or after a change depending on what the entry should show.
  wlan_smps_req_hist& h = g_smps_req_hist[g_smps_req_hist_next];
  g_smps_req_hist_next = (g_smps_req_hist_next + 1) % SMPS_REQ_HISTORY;
  h = {};
  h.running = r->req_run;
  h.deferred = r->req_deferred;
  h.current = r->req_cur;
  h.queued = r->req_queued;
  h.running_cb = r->req_cb;
  h.queued_cb = r->req_queued_cb;
  h.timeout_ms = r->req_timeout_ms;
  h.chan_id = r->vc ? r->vc->chan.chan : 0xffffffffu;  // the channel by its frequency
  h.reason = reason;
}

void req_start_queued(wlan_smps_vc_ctx* r, uint32_t reason) {
  if (!r->req_has_queued || r->req_running) return;
  r->req_has_queued = 0;
  // Taken out of the queue before the restart, so that the request does not find itself there. The
  // caller gets SMPS_REQ_ST_GONE unless the request is now pending.
  wlan_smps_chain_req q = r->req_queued;
  wlan_smps_chain_req_cb cb = r->req_queued_cb;
  r->req_queued = req_idle();
  r->req_queued_cb = {};
  req_hist(r, reason);
  if (wlan_smps_vdev_update(r, cb.fn ? &cb : nullptr, q) != SMPS_REQ_PENDING && cb.fn) cb.fn(cb.arg, SMPS_REQ_ST_GONE);
}

void req_deleted(wlan_smps_vc_ctx* r) {
  if (r->req_running) {
    // Same grant rule as in a normal completion, although the status says that the record is gone.
    const bool grant = (r->req_run.flags & SMPS_REQ_F_CLASS) || (!r->req_run.flags && !r->req_run.requester);
    req_end(r, SMPS_REQ_ST_GONE, grant);
  }
  req_timer_stop(r);
  req_hist(r, SMPS_HIST_DELETED);
  if (r->req_has_queued) {
    r->req_has_queued = 0;
    wlan_smps_chain_req_cb cb = r->req_queued_cb;
    r->req_queued_cb = {};
    r->req_queued = req_idle();
    if (cb.fn) cb.fn(cb.arg, SMPS_REQ_ST_GONE);
  }
  if (r->req_has_deferred) {
    r->req_has_deferred = 0;
    wlan_smps_chain_req_cb cb = r->req_deferred_cb;
    r->req_deferred_cb = {};
    r->req_deferred = req_idle();
    if (cb.fn) cb.fn(cb.arg, SMPS_REQ_ST_GONE);
  }
}
}  // namespace

void wlan_smps_req_finish(wlan_smps_vc_ctx* r, int32_t status) {
  if (r) req_end(r, status, false);
}
void wlan_smps_req_grant(wlan_smps_vc_ctx* r, int32_t status) {
  if (r) req_end(r, status, true);
}

void wlan_smps_req_timer_hdlr(cmnos_timer*, void* arg) {
  auto* r = static_cast<wlan_smps_vc_ctx*>(arg);
  r->req_timer_armed = 0;
  if (!r->req_running) return;
  // Recorded before req_end clears the running slot, so the entry still shows what timed out.
  req_hist(r, SMPS_HIST_TIMEOUT);
  WLAN_MSG(MSG_LEGACY_ERROR, "smps: chain-mask request timed out after %u ms", r->req_timeout_ms);
  // A class change is granted even on a timeout: peers that do not answer delay the chain change
  // but do not block it.
  const bool grant = (r->req_run.flags & SMPS_REQ_F_CLASS) || (!r->req_run.flags && !r->req_run.requester);
  req_end(r, SMPS_REQ_ST_TIMEOUT, grant);
  wlan_smps_dispatch(r, r->chain_req_mode ? SMPS_EV_STATIC_DONE : SMPS_EV_DISABLE_DONE);
  req_start_queued(r, SMPS_HIST_QUEUED_AFTER_TIMEOUT);
}

const wlan_smps_req_hist* wlan_smps_req_history(uint32_t* next) {
  if (next) *next = g_smps_req_hist_next;
  return g_smps_req_hist;
}

uint32_t wlan_smps_arbiter_expected_smps_mode(const wlan_smps_vc_ctx* r, uint32_t cls) {
  // One chain always means static, whatever the host or coexistence wants. For several chains
  // coexistence decides, then the host, and if both are zero SMPS is disabled.
  if (cls == SMPS_CLASS_ONE_CHAIN) return SMPS_REQ_STATIC;
  if (cls != SMPS_CLASS_MULTI_CHAIN) cmnos_assert("wlan_smps", "wlan_smps_arbiter_expected_smps_mode", __LINE__);
  if (r->coex_mode) return r->coex_mode;
  if (r->host_mode) return r->host_mode;
  return SMPS_REQ_DISABLE;
}

int32_t wlan_smps_vdev_update(wlan_smps_vc_ctx* r, wlan_smps_chain_req_cb* cb, wlan_smps_chain_req q) {
  if (!r) return SMPS_REQ_NO_RECORD;
  // A timeout out of range is replaced in the caller's own structure, not only in the record's
  // copy.
  if (cb && (cb->timeout_ms < SMPS_REQ_TIMEOUT_MIN_MS || cb->timeout_ms > SMPS_REQ_TIMEOUT_MAX_MS))
    cb->timeout_ms = SMPS_REQ_TIMEOUT_DEFAULT_MS;
  WLAN_MSG(MSG_LEGACY_MED, "smps: chain request masks 0x%x 0x%x, values %u %u", q.mask_a, q.mask_b, q.c, q.d);
  // A disabled channel has nothing to negotiate: the request counts as done, is not stored, and
  // its callback is not called.
  if (!r->enabled) return SMPS_REQ_DONE;
  const bool has_fn = cb && cb->fn;
  if (r->req_running) {
    // One request runs and one can wait; a third is refused and leaves the waiting one in place.
    if (r->req_has_queued) return SMPS_REQ_BUSY;
    r->req_queued = q;
    r->req_queued_cb = cb ? *cb : wlan_smps_chain_req_cb{};
    r->req_has_queued = 1;
    req_hist(r, SMPS_HIST_QUEUED);
    return has_fn ? SMPS_REQ_PENDING : SMPS_REQ_BUSY;
  }
  // A request that names no value at all asks for nothing.
  if (q.mask_a == SMPS_REQ_MASK_NONE && q.mask_b == SMPS_REQ_MASK_NONE && q.c == SMPS_REQ_VALUE_NONE &&
      q.d == SMPS_REQ_VALUE_NONE) {
    req_hist(r, SMPS_HIST_REJECTED);
    return SMPS_REQ_REJECTED;
  }
  // What changes against the configuration in force.
  const uint32_t cls = class_of(q.mask_a);
  // The change flags are worked out anew and only SMPS_REQ_F_ALWAYS is kept from the caller. With
  // several chains granted, mask 1 sets SMPS_REQ_F_CLASS and mask 3 does not.
  q.flags = (uint8_t)((q.flags & SMPS_REQ_F_ALWAYS) | (q.c != r->req_cur.c ? SMPS_REQ_F_C : 0) |
                      (q.d != r->req_cur.d ? SMPS_REQ_F_D : 0) | (q.mask_b != r->req_cur.mask_b ? SMPS_REQ_F_MASK_B : 0) |
                      (cls != wlan_smps_granted_class(r) ? SMPS_REQ_F_CLASS : 0));
  // The access points' and IBSSs' beacons follow the chain class.
  if (r->vc) {
    // A class change puts the new class and mask into the beacons at once; otherwise they are
    // refreshed from the configuration in force.
    if (q.flags & SMPS_REQ_F_CLASS)
      wlan_virtual_chan_smps_request_all(r->vc, cls == SMPS_CLASS_ONE_CHAIN ? 1u : 0u, q.mask_a);
    else
      wlan_virtual_chan_smps_request_all(r->vc, wlan_smps_granted_class(r) == SMPS_CLASS_ONE_CHAIN ? 1u : 0u,
                                         r->req_cur.mask_a);
  }
  // Without a change and without a callback nobody would notice the request. With a callback it
  // goes on, so that the caller still gets its completion.
  if (!has_fn && !(q.flags & ~SMPS_REQ_F_ALWAYS)) return SMPS_REQ_REJECTED;
  if (q.flags & SMPS_REQ_F_ALWAYS) WLAN_MSG(MSG_LEGACY_MED, "smps: chain request processed as asked (0x%x)", q.flags);
  r->req_run = q;
  r->req_timeout_ms = cb ? cb->timeout_ms : SMPS_REQ_TIMEOUT_DEFAULT_MS;
  const bool paused = (r->flags & SMPS_VC_F_PAUSED) != 0;
  if (q.flags & SMPS_REQ_F_CLASS) {
    set_class(r, SMPS_VC_WANTED_SHIFT, cls);
    if (wlan_smps_granted_class(r) == cls) {
      r->req_run = req_idle();
      return SMPS_REQ_DONE;
    }
    // Set before the event is chosen and dispatched, as it outranks the coexistence and host modes
    // wherever those are read. Several chains clear the override.
    r->chain_req_mode = cls == SMPS_CLASS_ONE_CHAIN ? (uint32_t)SMPS_REQ_STATIC : 0u;
    const uint32_t ev = mode_event(wlan_smps_arbiter_expected_smps_mode(r, cls));
    // A class change on a paused channel is kept with its callback, and wlan_smps_vc_switch
    // submits it again on resume. The running slot is cleared because nothing runs meanwhile.
    if (paused) {
      r->req_deferred = q;
      r->req_deferred_cb = cb ? *cb : wlan_smps_chain_req_cb{};
      r->req_has_deferred = 1;
      r->deferred_event = ev;
      r->req_run = req_idle();
      req_hist(r, SMPS_HIST_DEFERRED);
      return SMPS_REQ_DONE;
    }
    r->req_cb = cb ? *cb : wlan_smps_chain_req_cb{};
    req_timer_start(r);
    // Set before the dispatch, since the announcement it leads to completes through
    // wlan_smps_transition_done, which looks at this flag.
    r->req_running = 1;
    wlan_smps_dispatch(r, ev);
    req_hist(r, SMPS_HIST_STARTED);
    return has_fn ? SMPS_REQ_PENDING : SMPS_REQ_DONE;
  }
  // Changes of width or streams alone are not deferred: on a paused channel they are refused.
  if (paused) {
    r->req_run = req_idle();
    return SMPS_REQ_REJECTED;
  }
  r->req_cb = cb ? *cb : wlan_smps_chain_req_cb{};
  req_timer_start(r);
  r->req_running = 1;
  req_hist(r, SMPS_HIST_STARTED);
  // The peers learn the new width or NSS from the mode announced again.
  if (r->vc) wlan_virtual_chan_smps_notify_all(r->vc, r->adv_mode);
  return has_fn ? SMPS_REQ_PENDING : SMPS_REQ_DONE;
}

// ---- unit-test commands ----------------------------------------------------------

namespace {
void ut_chain_cb1(void*, int32_t status) { WLAN_MSG(MSG_LEGACY_HIGH, "smps unit test: request 1 status %d", status); }
void ut_chain_cb2(void*, int32_t status) { WLAN_MSG(MSG_LEGACY_HIGH, "smps unit test: request 2 status %d", status); }
}  // namespace

// The first word selects the command and the rest are its arguments. Without words, 0xffffffff is
// logged as the command and nothing is run.
void wlan_smps_unit_test(uint32_t n, const uint32_t* a, uint8_t vdev_id, uint32_t) {
  const uint32_t sub = n && a ? a[0] : 0xffffffffu;
  WLAN_MSG(MSG_LEGACY_HIGH, "wlan_smps_unit_test command = %d, vdev_id = %d, num_args = %d", sub, vdev_id, n);
  if (!n || !a) return;
  switch (sub) {
    case 0: {
      // The dump takes its vdev from the second word if there is one, otherwise from the command's
      // own vdev id.
      const uint32_t id = n >= 2 ? a[1] : (uint32_t)(vdev_id & 0xff);
      wlan_vdev* v = vdev_of(id);
      auto* in = v ? static_cast<wlan_smps_instance*>(v->smps) : nullptr;
      if (in && in->record) {
        const wlan_smps_vc_ctx* r = in->record;
        WLAN_MSG(MSG_LEGACY_HIGH, "smps dump: granted class %u, dynamic allowed %u, band %u",
                 wlan_smps_granted_class(r), r->dynamic_allowed, in->band & 0xf);
        WLAN_MSG(MSG_LEGACY_HIGH, "smps dump: DTIM low %d, DTIM high %d", r->dtim_low, r->dtim_high);
        WLAN_MSG(MSG_LEGACY_HIGH, "smps dump: enabled %u, state %u, host mode %u", r->enabled, r->state, r->host_mode);
        WLAN_MSG(MSG_LEGACY_HIGH, "smps dump: coexistence mode %u, paused %u", r->coex_mode,
                 (r->flags & SMPS_VC_F_PAUSED) ? 1u : 0u);
      }
      WLAN_MSG(MSG_LEGACY_HIGH, "smps dump: vdev %u", id);
      break;
    }
    case 6: {
      const uint32_t mode = n >= 2 ? a[1] : 0;
      WLAN_MSG(MSG_LEGACY_HIGH, "smps unit test: vdev %u forced mode %u", vdev_id, mode);
      if (wlan_vdev* v = vdev_of(vdev_id)) wlan_smps_set_forced_mode(v, mode);
      break;
    }
    case 7: {
      wlan_vdev* v = vdev_of(vdev_id);
      auto* in = v ? static_cast<wlan_smps_instance*>(v->smps) : nullptr;
      // Both thresholds are needed, so fewer than three words change nothing. The values go
      // straight into the record, one signed byte each.
      if (n >= 3 && in && in->record) {
        wlan_smps_vc_ctx* r = in->record;
        WLAN_MSG(MSG_LEGACY_HIGH, "smps unit test: DTIM thresholds %d/%d -> %d", r->dtim_low, r->dtim_high,
                 (int8_t)(a[1] & 0xff));
        r->dtim_low = (int8_t)(a[1] & 0xff);
        r->dtim_high = (int8_t)(a[2] & 0xff);
      }
      WLAN_MSG(MSG_LEGACY_HIGH, "smps unit test: DTIM thresholds, %u words", n);
      break;
    }
    case 102:
    case 103: {
      wlan_vdev* v = vdev_of(vdev_id);
      auto* in = v ? static_cast<wlan_smps_instance*>(v->smps) : nullptr;
      if (!in || !in->record) break;
      // The second word is the timeout, 100 if absent; wlan_smps_vdev_update replaces a value
      // outside its limits.
      wlan_smps_chain_req_cb cb1 = {ut_chain_cb1, nullptr, n >= 2 ? a[1] : 100u};
      wlan_smps_chain_req q = {0, 1, sub == 102 ? (uint16_t)0xff : (uint16_t)0x0f, 15, 15, SMPS_REQ_F_CLASS, 0};
      if (n >= 3) q.mask_a = (uint16_t)a[2];
      // Command 102 submits two requests in a row, the second with mask 3, to exercise the queue:
      // if the first is still running, the second waits behind it.
      if (sub == 102) {
        wlan_smps_chain_req_cb cb2 = {ut_chain_cb2, nullptr, cb1.timeout_ms};
        wlan_smps_chain_req q2 = q;
        q2.mask_a = 3;
        const int32_t r1 = wlan_smps_vdev_update(in->record, &cb1, q);
        WLAN_MSG(MSG_LEGACY_HIGH, "smps unit test: request mask 0x%x timeout %u: %d", q.mask_a, cb1.timeout_ms, r1);
        const int32_t r2 = wlan_smps_vdev_update(in->record, &cb2, q2);
        WLAN_MSG(MSG_LEGACY_HIGH, "smps unit test: second request: %d", r2);
        break;
      }
      if (n >= 4) {
        // The flags set here and below do not decide what is treated as changed:
        // wlan_smps_vdev_update compares the values itself and keeps only SMPS_REQ_F_ALWAYS from
        // them.
        q.c = (uint8_t)a[3];
        q.flags = 5;
      }
      if (n >= 5) {
        q.mask_b = (uint16_t)a[4];
        q.flags = 7;
      }
      if (n >= 6) {
        q.d = (uint8_t)a[5];
        q.flags = 15;
      }
      const int32_t r1 = wlan_smps_vdev_update(in->record, &cb1, q);
      WLAN_MSG(MSG_LEGACY_HIGH, "smps unit test: request mask 0x%x C %u timeout %u", q.mask_a, q.c, cb1.timeout_ms);
      WLAN_MSG(MSG_LEGACY_HIGH, "smps unit test: D %u mask B 0x%x: %d", q.d, q.mask_b, r1);
      break;
    }
    default: break;
  }
}

void wlan_smps_unit_test_register() {
  // A failed registration is only logged; the module works without its test commands.
  if (wlan_unit_test_register(WLAN_SMPS_UT_MODULE, wlan_smps_unit_test) != 0)
    WLAN_MSG(MSG_LEGACY_ERROR, "smps: unit-test module %u not registered", WLAN_SMPS_UT_MODULE);
}

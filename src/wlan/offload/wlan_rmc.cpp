// Reliable multicast: the leader choice and the barring of failed leaders.
//
// The transmitter keeps a table of the vdev's peers and makes the one it
// hears worst the leader, since what that peer receives the others are
// likely to receive too. A later peer takes over only when it is heard more
// than 3 worse than the leader, so two close peers do not swap at every
// frame. A leader that the lower MAC reports as failed is barred; each aging
// period releases it after 12 periods, or after 2 when its signal value
// rose by the threshold since it was barred (it is heard better now).
#include "wlan/offload/wlan_rmc.h"

#include "os/wlan_log.h"
#include "wlan/device/obj/wlan_peer.h"

namespace {

constexpr uint64_t RMC_US_PER_MS = 1000;

inline bool rmc_eligible(const wlan_rmc_peer_entry& e) { return e.peer && !(e.flags & WLAN_RMC_ENTRY_BARRED); }

}  // namespace

uint32_t wlan_rmc_peer_signal(const wlan_peer* peer) { return peer->last_rssi; }

wlan_rmc_peer_entry* wlan_rmc_find_entry(wlan_rmc_peer_entry* tbl, uint32_t n, const wlan_peer* peer) {
  if (!peer) return nullptr;
  for (uint32_t i = 0; i < n; ++i)
    if (tbl[i].peer == peer) return &tbl[i];
  return nullptr;
}

bool wlan_rmc_add_entry(wlan_rmc_peer_entry* tbl, uint32_t n, wlan_peer* peer) {
  for (uint32_t i = 0; i < n; ++i) {
    if (!tbl[i].peer) {
      tbl[i] = {peer, 0, 0, 0, 0};
      return true;
    }
  }
  WLAN_LOG("wlan_rmc: no free peer entry");
  return false;
}

bool wlan_rmc_choose_leader(wlan_rmc_peer_entry* tbl, uint32_t n, wlan_peer** leader, wlan_peer* proposed) {
  if (!*leader) {
    wlan_peer* best = nullptr;
    for (uint32_t i = 0; i < n; ++i) {
      if (!rmc_eligible(tbl[i])) continue;
      if (!best || wlan_rmc_peer_signal(tbl[i].peer) < wlan_rmc_peer_signal(best)) best = tbl[i].peer;
    }
    if (!best) {
      WLAN_LOG("wlan_rmc_select_leader: no eligible peer");
      return false;
    }
    *leader = best;
    return true;
  }
  if (!proposed || proposed == *leader) return false;
  const wlan_rmc_peer_entry* e = wlan_rmc_find_entry(tbl, n, proposed);
  if (e && (e->flags & WLAN_RMC_ENTRY_BARRED)) return false;
  // Compared in 64 bits so that the margin cannot wrap.
  if ((uint64_t)wlan_rmc_peer_signal(*leader) <= (uint64_t)wlan_rmc_peer_signal(proposed) + WLAN_RMC_SWITCH_MARGIN)
    return false;
  *leader = proposed;
  return true;
}

bool wlan_rmc_bar_entry(wlan_rmc_peer_entry* tbl, uint32_t n, const wlan_peer* leader, uint32_t now_us) {
  wlan_rmc_peer_entry* e = wlan_rmc_find_entry(tbl, n, leader);
  if (!e || (e->flags & WLAN_RMC_ENTRY_BARRED)) return false;
  e->flags |= WLAN_RMC_ENTRY_BARRED;
  e->barred_us = now_us;
  e->barred_signal = wlan_rmc_peer_signal(leader);
  e->barred_smoothed = leader->avg_rssi;
  return true;
}

uint32_t wlan_rmc_age_entries(wlan_rmc_peer_entry* tbl, uint32_t n, uint32_t now_us, const wlan_rmc_aging_cfg* cfg) {
  const uint64_t period_us = (uint64_t)cfg->period_ms * RMC_US_PER_MS;
  uint32_t still = 0;
  for (uint32_t i = 0; i < n; ++i) {
    wlan_rmc_peer_entry& e = tbl[i];
    if (!e.peer || !(e.flags & WLAN_RMC_ENTRY_BARRED)) continue;
    const uint64_t elapsed = (uint32_t)(now_us - e.barred_us);  // unsigned: a clock wrap still counts forward
    bool release;
    if (elapsed >= cfg->late_release * period_us) release = true;
    else if (elapsed < cfg->early_release * period_us) release = false;
    else release = (uint64_t)wlan_rmc_peer_signal(e.peer) >= (uint64_t)e.barred_signal + cfg->rise_threshold;
    if (release) {
      e.flags &= (uint8_t)~WLAN_RMC_ENTRY_BARRED;
      WLAN_LOG("wlan_rmc_leader_aging: entry %u released", i);
    } else {
      ++still;
    }
  }
  return still;
}

// ---- the module: contexts, the machine, the host's commands and the frames ----------------

#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "hostif/wmi/wmi_wire.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/cmnos_time.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_data.h"
#include "wal/core/obj/wal_vdev.h"
#include "wlan/conn/frm/wlan_framegen.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/power/wal/wal_rmc.h"

WLAN_BSS wlan_rmc_module g_wlan_rmc;

namespace {

enum : uint32_t {
  RMC_SM_MACHINE_ID = 160,
  RMC_SM_DEFERRED_NODES = 8,
  RMC_ENABLE_ON = 1,
  RMC_ENABLE_OFF = 0,
  // 0x24001 and 0x24002: words after the TLV header.
  W_VDEV = 1,
  W_VALUE = 2,
  // The leader-inform frame.
  LI_HDR = 24,
  LI_FCS = 4,
  LI_MIN_BODY = 22,          // frame length less header and FCS
  LI_ADDR2 = 10,
  LI_CATEGORY = 24,
  LI_OUI = 25,
  LI_TAG = 28,
  LI_ACTION = 35,
  LI_LEADER = 40,
  LI_CATEGORY_VENDOR = 127,
  PEER_TYPE_HIDDEN = 0x81,
};
constexpr uint8_t kLeaderGroup[6] = {0x01, 0x00, 0x5e, 0x00, 0x02, 0x0a};
constexpr uint64_t kUsPerMs = 1000;

wlan_peer* bss_peer_of(const wlan_rmc_vdev_ctx* c) { return static_cast<wlan_peer*>(c->vdev->bss_peer); }
wal_rmc_vdev_rec* wal_rec_of(const wlan_rmc_vdev_ctx* c) {
  return c->vdev->wal ? static_cast<wal_rmc_vdev_rec*>(c->vdev->wal->rmc) : nullptr;
}
wal_pdev* pdev_of(const wlan_rmc_vdev_ctx* c) { return c->vdev->wal ? c->vdev->wal->pdev : nullptr; }
uint16_t period_of(const wlan_rmc_vdev_ctx* c) { return c->settings[0]; }

void post(wlan_rmc_vdev_ctx* c, uint16_t event) {
  if (c->module && c->module->sm) sm_dispatch(c->module->sm, &c->sm_inst, c, event, 0, nullptr);
}

void restart_resend(wlan_rmc_vdev_ctx* c) {
  cmnos_timer_disarm(&c->resend_timer);
  // A period of 0 leaves the timer disarmed: nothing would pace it.
  if (period_of(c)) cmnos_timer_arm(&c->resend_timer, (uint64_t)period_of(c) * kUsPerMs, 1);
}

// Enters a peer joining the vdev, unless it is the BSS peer or hidden.
void enter_peer(wlan_rmc_vdev_ctx* c, wlan_peer* p) {
  if (!p || p == bss_peer_of(c) || p->type == PEER_TYPE_HIDDEN) return;
  if (wlan_rmc_find_entry(c->table, c->capacity, p)) return;
  (void)wlan_rmc_add_entry(c->table, c->capacity, p);
}
int enter_peer_iter(wlan_peer* p, void* ctx) {
  enter_peer(static_cast<wlan_rmc_vdev_ctx*>(ctx), p);
  return 0;
}

// ---- the machine ----

void st0_entry(void* ctx) { cmnos_timer_disarm(&static_cast<wlan_rmc_vdev_ctx*>(ctx)->resend_timer); }
int st0_event(void* ctx, uint16_t event, uint16_t, void*) {
  auto* c = static_cast<wlan_rmc_vdev_ctx*>(ctx);
  if (event == WLAN_RMC_EV_ENABLE || (event == WLAN_RMC_EV_PROPOSED && (c->flags & WLAN_RMC_F_ENABLED))) {
    if (wlan_rmc_select_leader(c)) sm_transition_to(c->module->sm, &c->sm_inst, c, WLAN_RMC_ST_LEADER);
    return 1;
  }
  return 0;
}
void st1_entry(void* ctx) {
  auto* c = static_cast<wlan_rmc_vdev_ctx*>(ctx);
  if (c->flags & WLAN_RMC_F_QUIET) return;
  wlan_rmc_send_leader_inform(c, WLAN_RMC_ACTION_SELECT);
  restart_resend(c);
  if (c->vdev->wal) c->vdev->wal->flags |= WAL_VDEV_F_RMC_LEADER;
  if (wal_rmc_vdev_rec* r = wal_rec_of(c)) {
    r->leader_value = WAL_RMC_LEADER_VALUE;
    r->last = 0;
  }
}
void st1_exit(void* ctx) {
  auto* c = static_cast<wlan_rmc_vdev_ctx*>(ctx);
  if (c->flags & WLAN_RMC_F_QUIET) return;
  cmnos_timer_disarm(&c->resend_timer);
  if (c->vdev->wal) c->vdev->wal->flags &= ~WAL_VDEV_F_RMC_LEADER;
  if (wal_rmc_vdev_rec* r = wal_rec_of(c)) r->leader_value = 0;
}
int st1_event(void* ctx, uint16_t event, uint16_t, void*) {
  auto* c = static_cast<wlan_rmc_vdev_ctx*>(ctx);
  sm_shared* sm = c->module->sm;
  c->flags |= WLAN_RMC_F_QUIET;
  switch (event) {
    case WLAN_RMC_EV_DISABLE:
      wlan_rmc_send_leader_inform(c, WLAN_RMC_ACTION_CANCEL);
      c->flags &= ~WLAN_RMC_F_QUIET;
      sm_transition_to(sm, &c->sm_inst, c, WLAN_RMC_ST_NO_LEADER);
      return 1;
    case WLAN_RMC_EV_PROPOSED:
      if (wlan_rmc_select_leader(c)) {
        c->flags &= ~WLAN_RMC_F_QUIET;
        sm_transition_to(sm, &c->sm_inst, c, WLAN_RMC_ST_LEADER);
      }
      return 1;
    case WLAN_RMC_EV_RESEND:
      wlan_rmc_send_leader_inform(c, WLAN_RMC_ACTION_SELECT);
      return 1;
    case WLAN_RMC_EV_LEADER_GONE:
      if (wlan_rmc_select_leader(c)) {
        wlan_rmc_send_leader_inform(c, WLAN_RMC_ACTION_SELECT);
      } else {
        c->flags &= ~WLAN_RMC_F_QUIET;
        sm_transition_to(sm, &c->sm_inst, c, WLAN_RMC_ST_NO_LEADER);
      }
      return 1;
    default:
      return 0;
  }
}

constexpr sm_state_row kRows[WLAN_RMC_ST_COUNT] = {
    {WLAN_RMC_ST_NO_LEADER, st0_entry, nullptr, st0_event},
    {WLAN_RMC_ST_LEADER, st1_entry, st1_exit, st1_event},
};
constexpr sm_desc kDesc = {WLAN_RMC_ST_NO_LEADER, WLAN_RMC_ST_COUNT, kRows};
const char* const kStateNames[WLAN_RMC_ST_COUNT] = {"NO_LEADER", "LEADER"};
const char* const kEventNames[10] = {"ENABLE", "DISABLE", "2", "3", "PROPOSED", "RESEND", "6", "7", "8", "LEADER_GONE"};
void rmc_trace(uint32_t code, sm_trace_rec* rec) {
  sm_str_print("wlan_rmc_sm", code, rec, kStateNames, WLAN_RMC_ST_COUNT, kEventNames, 10);
}
void rmc_trace_ctx(void* ctx, sm_trace_rec* rec) {
  const auto* c = static_cast<const wlan_rmc_vdev_ctx*>(ctx);
  if (c && c->vdev) rec->vdev_id = c->vdev->id;
}

// ---- timers and notifications ----

void wlan_rmc_resend_timer(cmnos_timer*, void* ctx) { post(static_cast<wlan_rmc_vdev_ctx*>(ctx), WLAN_RMC_EV_RESEND); }
void rmc_aging_timer(cmnos_timer*, void* ctx) { wlan_rmc_leader_aging(ctx); }

void wlan_rmc_vdev_notify(wlan_vdev* v, wlan_vdev_event* ev, void* ctx) {
  auto* c = static_cast<wlan_rmc_vdev_ctx*>(ctx);
  if (!c || !v || !ev) return;
  if (ev->code == WLAN_VDEV_EV_PEER_CREATE) {
    wlan_peer* p = wlan_peer_table_row(v->dev, ev->arg);
    if (p && p->vdev == v) enter_peer(c, p);
    return;
  }
  if (ev->code != WLAN_VDEV_EV_PEER_FREE) return;
  wlan_peer* p = wlan_peer_table_row(v->dev, ev->arg);
  wlan_rmc_peer_entry* e = wlan_rmc_find_entry(c->table, c->capacity, p);
  if (!e) return;
  if (e->flags & WLAN_RMC_ENTRY_LEADER) wal_rmc_del_filter_addr(p->mac_addr, pdev_of(c));
  *e = {};
  if (c->leader == p) {
    wlan_rmc_send_leader_inform(c, WLAN_RMC_ACTION_CANCEL);
    c->leader = nullptr;
    post(c, WLAN_RMC_EV_LEADER_GONE);
  }
}

// ---- management client 11 ----

wlan_rmc_vdev_ctx* ctx_of_peer(const wlan_peer* p) { return p && p->vdev ? p->vdev->rmc : nullptr; }

uint32_t wlan_rmc_rx_leader_inform(void*, wal_peer* wp, offldmgr_mgmt_buf* buf) {
  wlan_peer* p = wp ? static_cast<wlan_peer*>(wp->upper) : nullptr;
  if (!p || !buf || !buf->frame) return OFFLDMGR_NOT_MINE;
  wlan_rmc_vdev_ctx* c = ctx_of_peer(p);
  if (!c) return OFFLDMGR_NOT_MINE;
  const uint8_t* f = buf->frame;
  if (buf->len < LI_HDR + LI_FCS || buf->len - (LI_HDR + LI_FCS) < LI_MIN_BODY) {
    WLAN_MSG(MSG_LEGACY_LOW, "wlan_rmc: vdev %u leader inform of %u bytes too short", c->vdev->id, buf->len);
    return OFFLDMGR_NOT_MINE;
  }
  if (f[LI_CATEGORY] != LI_CATEGORY_VENDOR || memcmp(f + LI_TAG, RMC_VENDOR_TAG, sizeof RMC_VENDOR_TAG) != 0 ||
      memcmp(f + LI_OUI, RMC_OUI, sizeof RMC_OUI) != 0)
    return OFFLDMGR_NOT_MINE;
  bool selected = false;
  if (memcmp(f + LI_LEADER, c->vdev->mac_addr, 6) == 0) {
    const uint8_t action = f[LI_ACTION];
    if (action == WLAN_RMC_ACTION_SELECT) {
      selected = true;
    } else if (action != WLAN_RMC_ACTION_CANCEL) {
      WLAN_MSG(MSG_LEGACY_LOW, "wlan_rmc: vdev %u leader inform action %u ignored", c->vdev->id, action);
      return OFFLDMGR_NOT_MINE;
    }
  }
  wlan_rmc_peer_entry* e = wlan_rmc_find_entry(c->table, c->capacity, p);
  if (!e) {
    WLAN_MSG(MSG_LEGACY_LOW, "wlan_rmc: vdev %u leader inform from a peer without entry", c->vdev->id);
    return OFFLDMGR_NOT_MINE;
  }
  if (selected) {
    wal_rmc_add_filter_addr(f + LI_ADDR2, pdev_of(c));
    e->flags |= WLAN_RMC_ENTRY_LEADER;
  } else {
    wal_rmc_del_filter_addr(f + LI_ADDR2, pdev_of(c));
    e->flags &= (uint8_t)~WLAN_RMC_ENTRY_LEADER;
  }
  return OFFLDMGR_CONSUMED;
}

// ---- the host's commands ----

// The context of the vdev a command names; a vdev without one logs the command.
wlan_rmc_vdev_ctx* ctx_by_id(uint32_t id, uint32_t cmd_id) {
  wlan_vdev* v = g_wlan_dev && id < WLAN_MAX_VDEVS ? wlan_vdev_find_vdev(g_wlan_dev, id) : nullptr;
  wlan_rmc_vdev_ctx* c = v ? v->rmc : nullptr;
  if (!c) WLAN_MSG(MSG_LEGACY_ERROR, "wlan_rmc: command 0x%x for vdev %u without context ignored", cmd_id, id);
  return c;
}

void wlan_rmc_wmi_enable(void*, uint32_t, void* tlvs, uint32_t) {
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (!e) return;
  wlan_rmc_vdev_ctx* c = ctx_by_id(wmitlv_word(e, W_VDEV), WMI_RMC_SET_MODE_CMDID);
  if (!c) return;
  const uint32_t on = wmitlv_word(e, W_VALUE);
  wal_vdev* wv = c->vdev->wal;
  if (on == RMC_ENABLE_ON) {
    c->leader = nullptr;
    for (uint16_t& s : c->settings) s = WLAN_RMC_DEFAULT_PERIOD_MS;
    c->flags |= WLAN_RMC_F_ENABLED;
    if (wv) {
      c->saved_byte = wv->rmc_byte;
      wv->rmc_byte = 1;
    }
    post(c, WLAN_RMC_EV_ENABLE);
  } else if (on == RMC_ENABLE_OFF) {
    c->flags &= ~WLAN_RMC_F_ENABLED;
    if (wv) wv->rmc_byte = c->saved_byte;
    post(c, WLAN_RMC_EV_DISABLE);
    c->leader = nullptr;
  } else {
    WLAN_MSG(MSG_LEGACY_ERROR, "wlan_rmc: vdev %u enable value %u ignored", c->vdev->id, on);
  }
}

void wlan_rmc_wmi_set_period(void*, uint32_t, void* tlvs, uint32_t) {
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (!e) return;
  wlan_rmc_vdev_ctx* c = ctx_by_id(wmitlv_word(e, W_VDEV), WMI_RMC_SET_ACTION_PERIOD_CMDID);
  if (!c) return;
  c->settings[0] = (uint16_t)wmitlv_word(e, W_VALUE);
  restart_resend(c);
}

void wlan_rmc_wmi_config(void*, uint32_t, void*, uint32_t) {}

const uint32_t wlan_rmc_desc[] = {
    WMITLV_ROW(WMI_RMC_SET_MODE_CMDID, WMITLV_STRUC(WMITLV_TAG_RMC_SET_MODE_CMD, 12)),
    WMITLV_ROW(WMI_RMC_SET_ACTION_PERIOD_CMDID, WMITLV_STRUC(WMITLV_TAG_RMC_SET_ACTION_PERIOD_CMD, 12)),
    WMITLV_ROW(WMI_RMC_CONFIG_CMDID, WMITLV_STRUC(WMITLV_TAG_RMC_CONFIG_CMD, 28)),
};
const wmi_dispatch_entry wlan_rmc_rows[] = {
    {wlan_rmc_wmi_enable, WMI_RMC_SET_MODE_CMDID, 0},
    {wlan_rmc_wmi_set_period, WMI_RMC_SET_ACTION_PERIOD_CMDID, 0},
    {wlan_rmc_wmi_config, WMI_RMC_CONFIG_CMDID, 0},
};
WLAN_DATA wmi_dispatch_table wlan_rmc_dispatch_table =
    wmi_dispatch_table_of(wlan_rmc_rows, WMI_DISPATCH_THREAD_RX, wlan_rmc_desc);

}  // namespace

// ---- the module's operations ----

void* wlan_rmc_init(wlan_dev* dev) {
  g_wlan_rmc = {};
  g_wlan_rmc.dev = dev;
  g_wlan_rmc.sm = sm_shared_create_by_arena(RMC_SM_DEFERRED_NODES, 0, RMC_SM_MACHINE_ID, &kDesc, rmc_trace,
                                            rmc_trace_ctx);
  g_wlan_rmc.pool = pool_init_proxy_base(sizeof(wlan_rmc_vdev_ctx), WLAN_RMC_VDEV_CTX_POOL, POOL_FLAG_ARENA3_A);
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(WAL_RMC_MSG_REPORT, wal_rmc_event_msg_hdlr);
  return &g_wlan_rmc;
}

void wlan_rmc_wmi_register(void) { _WMI_RegisterDispatchTable(&wlan_rmc_dispatch_table); }

wlan_rmc_vdev_ctx* wlan_rmc_vdev_attach(wlan_dev*, wlan_vdev* v, uint32_t capacity) {
  wlan_rmc_module* m = &g_wlan_rmc;
  if (!v) return nullptr;
  if (v->rmc) return v->rmc;
  auto* c = m->pool ? static_cast<wlan_rmc_vdev_ctx*>(_pool_alloc(m->pool)) : nullptr;
  if (!c) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wlan_rmc: no context for vdev %u", v->id);
    return nullptr;
  }
  memset(c, 0, sizeof *c);
  c->module = m;
  c->vdev = v;
  c->capacity = capacity < WLAN_RMC_PEER_MAX ? capacity : (uint32_t)WLAN_RMC_PEER_MAX;
  c->aging = {WLAN_RMC_RISE_THRESHOLD, WLAN_RMC_EARLY_RELEASE, WLAN_RMC_LATE_RELEASE, WLAN_RMC_AGING_PERIOD_MS};
  if (m->sm) sm_instance_init(m->sm, &c->sm_inst);
  cmnos_timer_setfn(&c->resend_timer, wlan_rmc_resend_timer, c);
  cmnos_timer_setfn(&c->aging_timer, rmc_aging_timer, c);
  if (wlan_vdev_register_notif_handler(v, wlan_rmc_vdev_notify, c) != WLAN_VDEV_NOTIF_OK)
    WLAN_MSG(MSG_LEGACY_ERROR, "wlan_rmc: vdev %u notifications not registered", v->id);
  v->rmc = c;
  return c;
}

void wlan_rmc_vdev_activate(wlan_rmc_vdev_ctx* c) {
  if (!c) return;
  wlan_vdev* v = c->vdev;
  if (v->wal) {
    wal_rmc_vdev_enable(2, v->wal);
    if (wal_rmc_vdev_rec* r = wal_rec_of(c)) {
      r->cb = wlan_rmc_wal_event;
      r->ctx = c;
    }
  }
  if (_offldmgr_register_nondata_offload(WLAN_RMC_MGMT_CLIENT, wlan_rmc_rx_leader_inform, &g_wlan_rmc,
                                         WLAN_RMC_FRAME_MASK) != 0)
    WLAN_MSG(MSG_LEGACY_ERROR, "wlan_rmc: vdev %u management client not registered", v->id);
  wlan_vdev_iterate_peers(v->dev, v, enter_peer_iter, c);
}

void wlan_rmc_vdev_detach(wlan_rmc_vdev_ctx* c) {
  if (!c) return;
  wlan_vdev* v = c->vdev;
  (void)wlan_vdev_unregister_notif_handler(v, wlan_rmc_vdev_notify, c);
  if (wal_rmc_vdev_rec* r = wal_rec_of(c)) *r = {};
  if (v->wal) wal_rmc_vdev_enable(0, v->wal);
  cmnos_timer_disarm(&c->resend_timer);
  cmnos_timer_disarm(&c->aging_timer);
  for (wlan_rmc_peer_entry& e : c->table) e = {};
  _offldmgr_deregister_nondata_offload(WLAN_RMC_MGMT_CLIENT);
  v->rmc = nullptr;
  _pool_free(c->module->pool, c);
}

void wlan_rmc_peer_event(wlan_rmc_vdev_ctx* c, wlan_peer* p) {
  if (!c || !(c->flags & WLAN_RMC_F_ENABLED)) return;
  c->proposed = p;
  post(c, WLAN_RMC_EV_PROPOSED);
}

void wlan_rmc_wal_event(void* ctx, uint32_t status) {
  auto* c = static_cast<wlan_rmc_vdev_ctx*>(ctx);
  if (!c) return;
  if (status != WAL_RMC_STATUS_LEADER_FAIL) {
    WLAN_MSG(MSG_LEGACY_LOW, "wlan_rmc: vdev %u report %u", c->vdev->id, status);
    return;
  }
  if (!(c->flags & WLAN_RMC_F_ENABLED)) return;
  if (c->leader && wlan_rmc_bar_entry(c->table, c->capacity, c->leader, cmnos_get_time_us()) &&
      !(c->flags & WLAN_RMC_F_AGING)) {
    c->flags |= WLAN_RMC_F_AGING;
    cmnos_timer_arm(&c->aging_timer, (uint64_t)c->aging.period_ms * kUsPerMs, 1);
  }
  wlan_rmc_send_leader_inform(c, WLAN_RMC_ACTION_CANCEL);
  c->leader = nullptr;
  post(c, WLAN_RMC_EV_LEADER_GONE);
}

uint32_t wlan_rmc_select_leader(wlan_rmc_vdev_ctx* c) {
  wlan_peer* const old = c->leader;
  const bool changed = wlan_rmc_choose_leader(c->table, c->capacity, &c->leader, c->proposed);
  // A proposed peer taking over: the old leader's cancel first.
  if (changed && old) {
    memcpy(c->leader_addr, old->mac_addr, 6);
    wlan_peer* const now = c->leader;
    c->leader = old;
    wlan_rmc_send_leader_inform(c, WLAN_RMC_ACTION_CANCEL);
    c->leader = now;
  }
  if (c->leader) memcpy(c->leader_addr, c->leader->mac_addr, 6);
  if (changed)
    if (wal_rmc_vdev_rec* r = wal_rec_of(c)) r->last = 0;
  return changed ? 1 : 0;
}

void wlan_rmc_send_leader_inform(wlan_rmc_vdev_ctx* c, uint32_t action) {
  wlan_vdev* v = c->vdev;
  if (action == WLAN_RMC_ACTION_SELECT) {
    if (!c->leader) {
      WLAN_MSG(MSG_LEGACY_LOW, "wlan_rmc: vdev %u select without a leader not sent", v->id);
      return;
    }
    if (!bss_peer_of(c)) {
      WLAN_MSG(MSG_LEGACY_ERROR, "wlan_rmc: vdev %u has no BSS peer, select not sent", v->id);
    } else if (wlan_conn_send_rmc_ldr_inform(v, bss_peer_of(c), WLAN_RMC_ACTION_SELECT, kLeaderGroup, 0,
                                             c->leader->mac_addr) != 0) {
      WLAN_MSG(MSG_LEGACY_ERROR, "wlan_rmc: vdev %u select not sent", v->id);
    }
    if (period_of(c)) restart_resend(c);
    return;
  }
  uint8_t addr[6];
  memcpy(addr, c->leader_addr, 6);
  memset(c->leader_addr, 0, 6);
  cmnos_timer_disarm(&c->resend_timer);
  // Without a leader the cancel goes through the BSS peer; without either it is not sent.
  wlan_peer* via = c->leader ? c->leader : bss_peer_of(c);
  if (!via)
    WLAN_MSG(MSG_LEGACY_ERROR, "wlan_rmc: vdev %u has no peer for the cancel", v->id);
  else if (wlan_conn_send_rmc_ldr_inform(v, via, WLAN_RMC_ACTION_CANCEL, addr, 0, addr) != 0)
    WLAN_MSG(MSG_LEGACY_ERROR, "wlan_rmc: vdev %u cancel not sent", v->id);
}

void wlan_rmc_leader_aging(void* ctx) {
  auto* c = static_cast<wlan_rmc_vdev_ctx*>(ctx);
  if (!(c->flags & WLAN_RMC_F_AGING)) {
    cmnos_timer_disarm(&c->aging_timer);
    return;
  }
  if (wlan_rmc_age_entries(c->table, c->capacity, cmnos_get_time_us(), &c->aging) == 0) {
    c->flags &= ~WLAN_RMC_F_AGING;
    cmnos_timer_disarm(&c->aging_timer);
  }
}

// Wake-on-WLAN suspend and resume (wlan_wow.h).
//
// Suspend: the host's WoW enable (0x13004) arrives on "WLAN RT", the WoW
// owner. With management frames still queued or host data frames still in
// the transmit path the suspend is NACKed and nothing changes. Otherwise the
// data thread ("WLAN BE") is told first (message 23 code 1): it readies the
// receive path for offload, tells the data clients, installs HTT hook 1 and
// marks the data path suspended, then hands back (message 24 code 2): the
// owner tells the notification list, installs WMI hook 2, marks the host
// suspended and suspends the link.
//
// While the host is not awake the two hooks decide what happens to what
// would go to it: a few WMI events wake it (with the event as the wake
// packet), some are kept for the resume, the rest are dropped into a
// history ring; HTT messages the host must see are kept, block-ack updates
// replace an older one of the same peer and TID.
//
// Resume: the host's wake-up indication (0x13005): the link comes back, the
// wake-up event goes up, the notification list hears the resume, WMI hook 2
// goes and the kept WMI events follow in order; the data thread then marks
// the data path awake, delivers the kept HTT messages and removes its hook
// (message 23 code 4), and hands back (message 24 code 5).
#include "wlan/offload/wlan_wow.h"

#include <string.h>

#include "hostif/htc/htc_api.h"
#include "hostif/htt/htt_api.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "hostif/wmi/wmi_wire.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/cmnos_time.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog_cfg.h"
#include "os/wlan_log.h"
#include "os/wlan_thread.h"
#include "resmgr/scan/wlan_extscan.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/zn_wal_pkt_info.h"
#include "wal/datapath/rx/zn_wal_rx.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/wlan_latency_manager.h"
#include "wlan/offload/wlan_wow_data.h"
#include "wlan/offload/wlan_wow_mgmt.h"

namespace {

enum : uint32_t {
  // 0x13003 and 0x13004 / 0x13005 as the table describes them.
  WMI_WOW_ENABLE_DISABLE_WAKE_EVENT_CMDID = 0x13003,
  WMITLV_TAG_WOW_ADD_DEL_EVT_CMD = 0x87,
  WOW_EVT_CMD_BYTES = 4 + 24,
  WOW_ENABLE_CMD_BYTES = 4 + 12,
  WOW_HOSTWAKEUP_CMD_BYTES = 4 + 4,
  EN_W_PAUSE = 2, EN_W_FLAGS = 3,
  EN_F_OPT0 = 1u << 2, EN_F_OPT1 = 1u << 3, EN_F_OPT2_0 = 1u << 4,
  // The requester bit of the packet-info mask and the diagnostic buffer's holder.
  WOW_PKT_INFO_REQUESTER = 1,
  WOW_DIAG_HOLDER = 1,
  DIAG_WOW_SUSPEND = 2785, DIAG_WOW_RESUME = 2787,
  // Events while suspended.
  EVT_WAKEUP_HOST = 0x13001,
  EVT_PDEV_RESET = 0x4015,
  TAG_PDEV_RESET = 623, PDEV_RESET_LEN = 20, PDEV_RESET_EVT_BYTES = 28,
  ROAM_EVENTID = 0xB001,
  // HTT message types while suspended.
  HTT_T_BA_ADD = 5, HTT_T_BA_DEL = 6, HTT_T_NOT_WHILE_SUSPENDED = 18,
  WOW_EVT_HTT_STORE_LOW = 14, WOW_REASON_HTT_STORE_LOW = 17,
};

WLAN_BSS uint32_t g_wow_suspending;  // a suspend is on its way through the data thread (owner only)

wow_pdev_ctx* ctx() { return wow_pdev_ctx_get(); }

void set_dp_state(wow_pdev_ctx* c, uint32_t s) { __atomic_store_n(&c->dp_state, s, __ATOMIC_RELEASE); }

uint32_t word_of(const uint8_t* p, uint32_t len, uint32_t w) {
  return p && len >= 4 * (w + 1) ? wlan_get_le32(p + 4 * w) : 0;
}

void hist_add(wow_hist_ring* r, uint32_t id, const uint8_t* p, uint32_t len) {
  if (!r->recs || !r->size) return;
  wow_hist_rec& e = r->recs[r->next];
  e.time = cmnos_timetick_raw();
  e.id = id;
  for (uint32_t i = 0; i < 3; ++i) e.words[i] = word_of(p, len, i);
  r->next = (uint16_t)((r->next + 1) % r->size);
}

// Posts message `msg` with `code` to thread `idx`; in place when the
// threads do not run (or that thread does not exist).
void post(uint32_t idx, uint32_t msg, uint32_t code, cmnos_thread_msg_dval_fn fn) {
  cmnos_thread_ctxt* t = cmnos_thread_started_count() ? wlan_thread_get(idx) : nullptr;
  if (!t) {
    fn(nullptr, msg, code, nullptr, nullptr);
    return;
  }
  cmnos_thread_msg_send_by_any(t, msg, (uint32_t)cmnos_thread_self_id(), code, nullptr, nullptr);
}
void post_ctrl(wow_pdev_ctx* c, uint32_t code) {
  post(c->owner_thread, WLAN_THREAD_MSG_WOW_CTRL, code, _wow_ctrl_msg_hdlr);
}

void htt_filter(uint32_t on) {
  if (g_htt_tgt_ctxt) htt_tgt_hif_svc_t2h_filter_enable(on, WOW_HTT_FILTER_BIT);
}

// A suspend the host may not have: the diagnostic event, the tracker and
// NACK SUSPEND to the host.
void nack_suspend(wow_pdev_ctx* c, uint32_t mgmt, uint32_t data) {
  const uint32_t d[3] = {0, mgmt, data};
  wdiag_event_payload(DIAG_WOW_SUSPEND, sizeof d, d);
  WLAN_MSG(MSG_LEGACY_HIGH, "wow: suspend NACKed, %u management and %u data frames pending", mgmt, data);
  (void)_wow_assert_on_continuous_nack(c, cmnos_timetick_to_ms(cmnos_timetick_raw()));
  if (htc_handle_t h = htc_get_handle(0)) _HTC_NACKSuspend(h);
}

void send_stored_event(uint32_t id, wmi_event_buf* ev, uint32_t len) {
  WLAN_MSG(MSG_LEGACY_MED, "wow: kept event %#x (%u bytes) to the host", id, len);
  (void)_WMI_SendEvent(ev, id, len, WMI_ROUTE_ORDINARY);
}

void deliver_stored_htt(const uint8_t* msg, uint32_t len, uint8_t ep) { htt_tgt_rx_evt_copy(msg, len, ep); }

// The event's words while the host is suspended: a wake (and the event
// dropped), a store, or a drop.
int store_or_drop(uint32_t id, wmi_event_buf* ev, uint32_t len) {
  return _offldmgr_wmi_evt_store(id, ev, len) == OFFLDMGR_STORED ? OFFLDMGR_HOOK_HELD : OFFLDMGR_HOOK_ABSORBED;
}

bool evt_on(uint32_t e) { return _wow_is_evt_enabled(e) != 0; }

// The vdev of the peer whose address is in payload words 1 and 2, or -1.
int32_t peer_vdev_of(const uint8_t* p, uint32_t len) {
  if (!p || len < 12 || !g_wlan_dev) return -1;
  uint8_t mac[6];
  memcpy(mac, p + 4, 6);
  wlan_peer* peer = wlan_find_peer_by_mac(g_wlan_dev, mac);
  return peer && peer->vdev ? (int32_t)peer->vdev->id : -1;
}

}  // namespace

// ---- the WoW WMI table ----

namespace {
const uint32_t wow_wmi_desc[] = {
    WMITLV_ROW(WMI_WOW_ENABLE_DISABLE_WAKE_EVENT_CMDID,
               WMITLV_STRUC(WMITLV_TAG_WOW_ADD_DEL_EVT_CMD, WOW_EVT_CMD_BYTES)),
    WMITLV_ROW(WMI_WOW_HOSTWAKEUP_FROM_SLEEP_CMDID,
               WMITLV_STRUC(WMITLV_TAG_WOW_HOSTWAKEUP_FROM_SLEEP_CMD, WOW_HOSTWAKEUP_CMD_BYTES)),
    WMITLV_ROW(WMI_WOW_ENABLE_CMDID, WMITLV_STRUC(WMITLV_TAG_WOW_ENABLE_CMD, WOW_ENABLE_CMD_BYTES)),
    WMITLV_ROW(WMI_WOW_ACTION_WAKE_FILTER_CMDID,
               WMITLV_STRUC(WMITLV_TAG_WOW_ACTION_WAKE_FILTER_CMD, WOW_ACTION_FILTER_CMD_BYTES),
               WMITLV_VAR(WMITLV_TAG_ARRAY_UINT32, 4)),
};
const wmi_dispatch_entry wow_wmi_rows[] = {
    {_wow_wmi_dispatch, WMI_WOW_ENABLE_DISABLE_WAKE_EVENT_CMDID, 0},
    {_wow_wmi_dispatch, WMI_WOW_HOSTWAKEUP_FROM_SLEEP_CMDID, 0},
    {_wow_wmi_dispatch, WMI_WOW_ENABLE_CMDID, 0},
    {_wow_wmi_dispatch, WMI_WOW_ACTION_WAKE_FILTER_CMDID, 0},
};
WLAN_DATA wmi_dispatch_table wow_wmi_dispatch_table =
    wmi_dispatch_table_of(wow_wmi_rows, WMI_DISPATCH_THREAD_RX, wow_wmi_desc);
}  // namespace

void wow_wmi_register(void) {
  g_wow_suspending = 0;
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(WLAN_THREAD_MSG_WOW_DATA, _wow_data_htt_msg_hdlr);
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(WLAN_THREAD_MSG_WOW_CTRL, _wow_ctrl_msg_hdlr);
  wlan_thread_msg_handler_register_var_len_buf(WLAN_THREAD_MSG_WOW_WAKEUP, _wow_wakeup_msg_handler);
  _WMI_RegisterDispatchTable(&wow_wmi_dispatch_table);
}

void _wow_wmi_dispatch(void* c, uint32_t cmd_id, void* tlvs, uint32_t len) {
  switch (cmd_id) {
    case WMI_WOW_ENABLE_DISABLE_WAKE_EVENT_CMDID: wow_enable_disable_wake_event_cmd_handler(c, cmd_id, tlvs, len); break;
    case WMI_WOW_ENABLE_CMDID: _wow_enable_cmd_handler(c, cmd_id, tlvs, len); break;
    case WMI_WOW_HOSTWAKEUP_FROM_SLEEP_CMDID: _wow_host_wakeup_cmd_handler(c, cmd_id, tlvs, len); break;
    case WMI_WOW_ACTION_WAKE_FILTER_CMDID: _wow_action_wake_filter_cmd_handler(c, cmd_id, tlvs, len); break;
    default: WLAN_MSG(MSG_LEGACY_ERROR, "wow: command %#x refused", cmd_id); break;
  }
}

// ---- suspend ----

void wow_post_data_msg(uint32_t code) { post(WLAN_THREAD_BE, WLAN_THREAD_MSG_WOW_DATA, code, _wow_data_htt_msg_hdlr); }

void _wow_enable_cmd_handler(void*, uint32_t, void* tlvs, uint32_t) {
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  wow_pdev_ctx* c = ctx();
  if (!e || !c) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wow: enable without its structure or context, refused");
    return;
  }
  const uint32_t host = wow_host_state_of(c), dp = wow_dp_state_of(c);
  if (host != WOW_HOST_AWAKE || dp != WOW_HOST_AWAKE || g_wow_suspending) {
    // The host is suspended (or on its way there) already: nothing changes.
    WLAN_MSG(MSG_LEGACY_ERROR, "wow: enable in host state %u, data path %u, suspending %u: refused", host, dp,
             g_wow_suspending);
    return;
  }
  const uint32_t flags = wmitlv_word(e, EN_W_FLAGS);
  c->pause_cfg = wmitlv_word(e, EN_W_PAUSE);
  c->options = 0;
  if (flags & EN_F_OPT0) c->options = 1u | ((flags & EN_F_OPT1) ? 2u : 0u);
  c->options2 = (flags & EN_F_OPT2_0) ? 1u : 0u;
  WLAN_MSG(MSG_LEGACY_HIGH, "wow: enable, pause %u options %u/%u", c->pause_cfg, c->options, c->options2);
  WLAN_MSG(MSG_LEGACY_HIGH, "wow: device events %08x %08x %08x %08x", c->evt_bitmap[0], c->evt_bitmap[1],
           c->evt_bitmap[2], c->evt_bitmap[3]);
  const uint32_t mgmt = offldmgr_mgmt_tx_pending(), data = htt_tx_pending_count();
  if (mgmt || data) {
    nack_suspend(c, mgmt, data);
    return;
  }
  wal_soc_pkt_info_enable_by_requester(WOW_PKT_INFO_REQUESTER, 1);
  wdiag_buf_mode_hold(WOW_DIAG_HOLDER);
  c->nack = {};
  offldmgr_power_sta_wow_reset();
  g_wow_suspending = 1;
  wow_post_data_msg(WOW_DP_MSG_SUSPEND);
}

namespace {
void data_suspend(wow_pdev_ctx* c) {
  if (const uint32_t data = htt_tx_pending_count()) {
    // Host frames came in after the owner looked: this suspend is NACKed.
    const uint32_t d[3] = {1, 0, data};
    wdiag_event_payload(DIAG_WOW_SUSPEND, sizeof d, d);
    WLAN_MSG(MSG_LEGACY_ERROR, "wow: %u host data frames pending on the data thread, suspend NACKed", data);
    post_ctrl(c, WOW_CTRL_MSG_NACK);
    return;
  }
  if (cmnos_thread_self_id() == (int32_t)WLAN_THREAD_BE) wal_rx_setup_for_offload();
  wow_data_suspend_resume(WOW_DATA_SUSPEND);
  if (offldmgr_get_ctx()) {
    _offldmgr_notify_data_clients(OFFLDMGR_NOTIFY_HOST_SUSPENDED);
    (void)_offldmgr_register_htt_offload(WOW_HTT_HOOK, _wow_send_htt_evt_to_host, c);
  }
  htt_filter(1);
  // Each active station's BSS-peer activity at the suspend.
  wlan_dev* d = c->dev;
  for (uint32_t i = 0; d && c->vdevs && i < d->vdev_count && i < WLAN_MAX_VDEVS; ++i) {
    wlan_vdev* v = d->vdevs[i];
    if (!wlan_vdev_in_use(v) || v->type != WLAN_VDEV_TYPE_STA || !(v->state_flags & WLAN_VDEV_ST_UP)) continue;
    const wlan_peer* bss = static_cast<const wlan_peer*>(v->bss_peer);
    c->vdevs[i].suspend_activity_ts = bss && bss->wal ? wal_peer_get_activity_timestamp(bss->wal, v->wal, 2) : 0;
  }
  set_dp_state(c, WOW_HOST_SUSPENDED);
  post_ctrl(c, WOW_CTRL_MSG_SUSPEND_DONE);
}

void data_resume(wow_pdev_ctx* c) {
  set_dp_state(c, WOW_HOST_AWAKE);
  if (offldmgr_get_ctx()) _offldmgr_htt_evt_flush(deliver_stored_htt);
  wow_data_suspend_resume(WOW_DATA_RESUME);
  if (offldmgr_get_ctx()) {
    _offldmgr_notify_data_clients(OFFLDMGR_NOTIFY_HOST_RESUMED);
    _offldmgr_deregister_htt_offload(WOW_HTT_HOOK);
  }
  htt_filter(0);
  post_ctrl(c, WOW_CTRL_MSG_RESUME_DONE);
}

void ctrl_suspend_done(wow_pdev_ctx* c) {
  g_wow_suspending = 0;
  _wow_notify(c, WOW_NOTIF_SUSPENDED);
  if (offldmgr_get_ctx()) (void)_offldmgr_register_wmi_offload(WOW_WMI_HOOK, _wow_send_wmi_event_to_host, c);
  // The host through the interface: woken through HIF unless the host keeps
  // the link paused or asked for both option bits.
  const uint32_t flag = c->pause_cfg == 0 && (c->options & 3u) != 3u ? 1u : 0u;
  __atomic_store_n(&c->host_state, (uint32_t)WOW_HOST_SUSPENDED, __ATOMIC_RELEASE);
  hif_suspend_op(1, 0, flag);
  _wow_set_host_state(c, WOW_HOST_SUSPENDED);
  _wow_wakeup_record_reset(c);
  const uint32_t d[3] = {2, c->pause_cfg, flag};
  wdiag_event_payload(DIAG_WOW_SUSPEND, sizeof d, d);
  wlan_wlm_set_wow_state(c->dev, 1);
  WLAN_MSG(MSG_LEGACY_HIGH, "wow: host suspended (link flag %u)", flag);
}

void ctrl_nack(wow_pdev_ctx* c) {
  g_wow_suspending = 0;
  wdiag_buf_mode_release(WOW_DIAG_HOLDER);
  wal_soc_pkt_info_enable_by_requester(WOW_PKT_INFO_REQUESTER, 0);
  nack_suspend(c, 0, htt_tx_pending_count());
}
}  // namespace

void _wow_data_htt_msg_hdlr(void*, uint32_t, uint64_t code, void*, void*) {
  wow_pdev_ctx* c = ctx();
  if (!c) return;
  switch (code) {
    case WOW_DP_MSG_SUSPEND: data_suspend(c); break;
    case WOW_DP_MSG_RESUME: data_resume(c); break;
    case WOW_DP_MSG_WAKING: set_dp_state(c, WOW_HOST_WAKING); break;
    default: WLAN_MSG(MSG_LEGACY_ERROR, "wow: data-path message code %u dropped", (uint32_t)code); break;
  }
}

void _wow_ctrl_msg_hdlr(void*, uint32_t, uint64_t code, void*, void*) {
  wow_pdev_ctx* c = ctx();
  if (!c) return;
  switch (code) {
    case WOW_CTRL_MSG_SUSPEND_DONE: ctrl_suspend_done(c); break;
    case WOW_CTRL_MSG_NACK: ctrl_nack(c); break;
    case WOW_CTRL_MSG_RESUME_DONE: wal_soc_pkt_info_enable_by_requester(WOW_PKT_INFO_REQUESTER, 0); break;
    default: WLAN_MSG(MSG_LEGACY_ERROR, "wow: owner message code %u dropped", (uint32_t)code); break;
  }
}

// ---- resume ----

void _wow_host_wakeup_cmd_handler(void*, uint32_t, void*, uint32_t) {
  wow_pdev_ctx* c = ctx();
  if (!c) return;
  const uint32_t host = wow_host_state_of(c);
  if (host == WOW_HOST_AWAKE || g_wow_suspending) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wow: wake-up indication in host state %u, suspending %u: nothing to resume", host,
             g_wow_suspending);
    return;
  }
  const uint32_t d[2] = {host, c->wake_reason};
  wdiag_event_payload(DIAG_WOW_RESUME, sizeof d, d);
  wlan_wlm_set_wow_state(c->dev, 0);
  hif_suspend_op(0, 0, 0);
  _wow_set_host_state(c, WOW_HOST_AWAKE);
  c->nack.active = 0;
  WLAN_MSG(MSG_LEGACY_HIGH, "wow: host awake, wake reason %u vdev %u", c->wake_reason, c->wake_vdev_id);
  wdiag_buf_mode_release(WOW_DIAG_HOLDER);
  _wow_setup_wakeup_event(c);
  _wow_notify(c, WOW_NOTIF_RESUMED);
  if (offldmgr_get_ctx()) {
    _offldmgr_deregister_wmi_offload(WOW_WMI_HOOK);
    _offldmgr_wmi_evt_flush(send_stored_event);
  }
  wow_post_data_msg(WOW_DP_MSG_RESUME);
  if (c->dev) (void)wlan_mlme_wow_host_sync(c->dev);
  // What roaming and the extended scan kept for the host.
  for (uint32_t v = 0; v < WLAN_MAX_VDEVS; ++v) offldmgr_roam_send_pending_stats(v);
  xbk_results* r = xbk_results_get();
  if (r && r->cache_pending_wake) {
    r->cache_pending_wake = 0;
    xbk_send_cache_full_event();
  }
  xhl_host_wake_replay();
}

// ---- the notification list ----

int wlan_wow_register_notif_handler(wlan_dev*, wlan_wow_notif_fn fn, void* arg) {
  wow_pdev_ctx* c = ctx();
  if (!c || !fn) return -1;
  for (wow_notif_node* n = c->notif_head; n; n = n->next)
    if (n->handler == fn && n->arg == arg) return 0;
  for (wow_notif_node& n : c->notif_pool) {
    if (n.handler) continue;
    n = {nullptr, fn, arg};
    if (c->notif_tail)
      c->notif_tail->next = &n;
    else
      c->notif_head = &n;
    c->notif_tail = &n;
    return 0;
  }
  WLAN_MSG(MSG_LEGACY_ERROR, "wow: no free notification node, handler refused");
  return -1;
}

void _wow_notify(wow_pdev_ctx* c, uint32_t event) {
  if (!c) return;
  const wow_notif_rec rec = {event};
  for (wow_notif_node* n = c->notif_head; n; n = n->next) (void)n->handler(n->arg, rec.event);
}

// ---- the hooks ----

int _wow_send_wmi_event_to_host(uint32_t id, wmi_event_buf* ev, uint32_t len) {
  wow_pdev_ctx* c = ctx();
  if (!c) return OFFLDMGR_HOOK_SEND;
  const uint32_t host = wow_host_state_of(c);
  if (id == EVT_WAKEUP_HOST || host == WOW_HOST_AWAKE) return OFFLDMGR_HOOK_SEND;
  if (!cmnos_thread_on_when_run(WLAN_THREAD_RT)) {
    // The store and the history belong to the owner thread: an event sent
    // from elsewhere is not kept.
    WLAN_MSG(MSG_LEGACY_ERROR, "wow: event %#x from thread %d while the host sleeps, not kept", id,
             cmnos_thread_self_id());
    return OFFLDMGR_HOOK_ABSORBED;
  }
  if (host == WOW_HOST_WAKING) return store_or_drop(id, ev, len);
  const uint8_t* p = ev ? wmi_event_payload(ev) : nullptr;
  const uint32_t n = p ? len : 0;
  uint32_t reason = 0, vdev = 0;
  bool with_pkt = true, keep = false;
  switch (id) {
    case 0x4003:
    case 0x4006:
      if (evt_on(21)) reason = 25;
      break;
    case EVT_PDEV_RESET:
      if (evt_on(33)) reason = 46, with_pkt = false, keep = true;
      break;
    case 0x6001:
      if (evt_on(23)) {
        const int32_t v = peer_vdev_of(p, n);
        if (v >= 0) reason = 27, vdev = (uint32_t)v;
      }
      break;
    case 0x6007:
      break;
    case ROAM_EVENTID: {
      // Only the roam-scan wake names the event's vdev; the others wake on vdev 0.
      const uint32_t why = word_of(p, n, 2);
      if ((why == 1 || why == 4) && evt_on(1)) reason = 2, vdev = word_of(p, n, 1);
      else if (why == 2 && evt_on(0)) reason = 1;
      else if (why == 9 && evt_on(2)) reason = 3;
      else if (why == 5) reason = 24;
      break;
    }
    case 0xB007:
      if (evt_on(38)) reason = 59, with_pkt = false, keep = true;
      break;
    case 0xB008:
      if (evt_on(39)) reason = 60, with_pkt = false, keep = true;
      break;
    case 0x13003:
      return OFFLDMGR_HOOK_SEND;
    case 0x19002:
      if (evt_on(4)) reason = 5, vdev = word_of(p, n, 2);
      break;
    case 0x1A001:
      if (evt_on(10)) reason = 13;
      break;
    case 0x1D00E:
      if (evt_on(16)) reason = 19;
      break;
    case 0x1D011:
    case 0x1D013:
      if (evt_on(32)) reason = 43, with_pkt = false, keep = true;
      break;
    case 0x20001:
      if (evt_on(31)) reason = 42;
      break;
    case 0x28001:
      reason = 28;
      break;
    default:
      if (id >= 0x2C001 && id <= 0x2C008 && evt_on(25)) reason = 29;
      if (id >= 0x38001 && id <= 0x38007 && evt_on(29)) reason = 65535;
      break;
  }
  if (!reason) {
    hist_add(&c->wmi_hist, id, p, n);
    return OFFLDMGR_HOOK_ABSORBED;
  }
  if (vdev >= WLAN_MAX_VDEVS) vdev = 0;
  if (with_pkt)
    _wow_do_wakeup(c, reason, p, n, 0, vdev);
  else
    _wow_wakeup_host(0, reason, vdev);
  if (keep) return store_or_drop(id, ev, len);
  hist_add(&c->wmi_hist, id, p, n);
  return OFFLDMGR_HOOK_ABSORBED;
}

namespace {
void htt_drop(wow_pdev_ctx* c, const uint8_t* msg, uint32_t len) {
  const uint32_t type = len ? msg[0] : 0xffffffffu;
  hist_add(&c->htt_hist, type, msg, len);
  if (type == HTT_T_NOT_WHILE_SUSPENDED)
    WLAN_MSG(MSG_LEGACY_ERROR, "wow: HTT type %u while the host sleeps, dropped", type);
}
}  // namespace

int _wow_send_htt_evt_to_host(uint8_t* msg, uint32_t len, uint32_t word) {
  wow_pdev_ctx* c = ctx();
  if (!c || !msg) return 0;
  const uint32_t dp = wow_dp_state_of(c);
  if (dp == WOW_HOST_AWAKE) return 0;
  if (!cmnos_thread_on_when_run(WLAN_THREAD_BE)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wow: HTT message from thread %d while the host sleeps, not kept",
             cmnos_thread_self_id());
    return OFFLDMGR_HOOK_ABSORBED;
  }
  const uint8_t tag = (uint8_t)word;
  if (dp == WOW_HOST_WAKING) {
    if (_offldmgr_htt_evt_store(msg, len, tag) == OFFLDMGR_STORE_NO_MEMORY) htt_drop(c, msg, len);
    return OFFLDMGR_HOOK_ABSORBED;
  }
  const uint32_t type = len ? msg[0] : 0xffffffffu;
  int r;
  switch (type) {
    case 4:
    case 7:
    case 25:
      r = _offldmgr_htt_evt_store(msg, len, tag);
      break;
    case HTT_T_BA_ADD:
    case HTT_T_BA_DEL:
      r = _offldmgr_htt_evt_replace(msg, len, tag);
      break;
    default:
      htt_drop(c, msg, len);
      return OFFLDMGR_HOOK_ABSORBED;
  }
  if (r == OFFLDMGR_STORE_NO_MEMORY) htt_drop(c, msg, len);
  // A store that is (nearly) full wakes the host while it still has room.
  if ((r == OFFLDMGR_STORED_LOW || r == OFFLDMGR_STORE_NO_MEMORY) && evt_on(WOW_EVT_HTT_STORE_LOW))
    _wow_wakeup_host_rx_frame(WOW_REASON_HTT_STORE_LOW, msg, len);
  return OFFLDMGR_HOOK_ABSORBED;
}

// ---- the NACK tracker ----

int _wow_assert_on_continuous_nack(wow_pdev_ctx* c, uint64_t now) {
  if (!c) return 0;
  wow_nack_tracker& t = c->nack;
  if (!t.active) {
    t = {1, now, 0, now};
    return 0;
  }
  if (now - t.last_ms >= WOW_NACK_GAP_MS) {
    t.active = 0;
    return 0;
  }
  t.last_ms = now;
  t.elapsed_ms = now - t.first_ms;
  if (t.elapsed_ms < WOW_NACK_LIMIT_MS) return 0;
  // The host has been refused for half an hour: frames that never drain.
  WLAN_MSG(MSG_LEGACY_ERROR, "wow: suspends NACKed for %u ms without a break", (uint32_t)t.elapsed_ms);
  t.active = 0;
  return 1;
}

// ---- the rest ----

uint64_t _wow_get_activity_timestamp(wlan_vdev* v) {
  wow_pdev_ctx* c = ctx();
  if (!v || v->id >= WLAN_MAX_VDEVS) return 0;
  const wlan_peer* bss = static_cast<const wlan_peer*>(v->bss_peer);
  const uint64_t now = bss && bss->wal ? wal_peer_get_activity_timestamp(bss->wal, v->wal, 2) : 0;
  const uint64_t at_suspend = c && c->vdevs ? c->vdevs[v->id].suspend_activity_ts : 0;
  return now > at_suspend ? now : at_suspend;
}

void _wow_pdev_evt_handler(void*, wal_pdev_event* ev, void*) {
  if (!ev || !evt_on(33)) return;
  const uint32_t value = ev->data[0];
  wmi_event_buf* e = _WMI_AllocEvent(WMI_EVT_CLASS_SMALL, PDEV_RESET_EVT_BYTES);
  if (!e) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wow: no event for pdev event %#x", (uint32_t)WOW_PDEV_EVT);
    return;
  }
  // 28 bytes: the structure (its value word and four zero words) and a zero word.
  wmi_tlv_writer w = {wmi_event_payload(e), PDEV_RESET_EVT_BYTES};
  w.tlv(TAG_PDEV_RESET, PDEV_RESET_LEN);
  w.u32(value <= 3 ? value + 1 : 0);
  w.zeros(PDEV_RESET_EVT_BYTES - 8);
  (void)wmi_event_send_or_free(e, EVT_PDEV_RESET, PDEV_RESET_EVT_BYTES);
}

const wow_hist_rec* wow_hist_get(const wow_hist_ring* r, uint32_t age) {
  if (!r || !r->recs || age >= r->size) return nullptr;
  const wow_hist_rec* e = &r->recs[(r->next + r->size - 1 - age) % r->size];
  return e->time || e->id ? e : nullptr;
}

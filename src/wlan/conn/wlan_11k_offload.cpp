// Neighbor report (11k) offload of a station (see wlan_11k_offload.h).
//
// Flow: the host configures a vdev (0x3d001) and roaming enables the offload
// for a connection; each trigger asks for a report unless a cached one is
// still valid or the automatic requests are used up; the request goes out
// with the next dialog token and management client 30 waits for the
// response, which must come from the BSSID with that token. Its Neighbor
// Report elements (at most 8) replace the cache. Every length the access
// point sent is checked; a response that does not fit is logged and stores
// nothing beyond the last whole element.
#include "wlan/conn/wlan_11k_offload.h"

#include <string.h>

#include "buf/wlan_buf.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wlan/conn/frm/wlan_frameparse.h"
#include "wlan/conn/frm/wlan_framegen.h"
#include "wlan/conn/wlan_btm_offload.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/obj/wlan_vdev.h"

namespace {
// The `*_W_*` values are word indexes into a command's element, with word 0 its TLV header.
// `FC0_SUBTYPE_MASK` drops the two protocol-version bits, so 0xd0 matches an action frame by type
// and subtype. `NR_MIN_LEN` is the fixed part of a Neighbor Report element: BSSID 6, BSSID
// information 4, operating class 1, channel 1 and PHY type 1 make 13.
enum : uint32_t {
  HDR_LEN = 24, ADDR2 = 10, MAC_LEN = 6,
  FC0_SUBTYPE_MASK = 0xfc, FC0_ACTION = 0xd0,
  CAT_RADIO_MEAS = 5, RM_NBR_RPT_RESPONSE = 5,
  IE_NEIGHBOR_REPORT = 52, NR_MIN_LEN = 13,
  MIN_ELEM_AREA = 13,
  RSP_QUEUE = 17, RATE_DEFAULT = 0xffffffffu,
  ROAM_RSSI_KIND = 2,
  // The roam-scan trigger's client of roaming's PER monitor: request id 0,
  // the parameter byte as its percentage and 10 samples (5 s) each way.
  ROAM_SCAN_CLIENT_ID = 0, ROAM_SCAN_CLIENT_SLOTS = 10,
  BTM_QUERY_SCAN_TYPE = 2, BTM_QUERY_REASON = 10,
  CFG_W_VDEV = 1, CFG_W_FLAGS = 2,
  REQ_W_VDEV = 1, REQ_W_SSID_LEN = 3, REQ_W_SSID = 4,
  POOL_FLAGS = 0x109,
};

WLAN_BSS pool_ctxt* g_11k_pool;

// The order of the structures in a row is the index the handlers pass to `wmitlv_struc`: for the
// configuration, 0 is the fixed part and 1 the parameters. Change the two together.
const uint32_t wlan_11k_desc[] = {
    WMITLV_ROW(WMI_11K_OFFLOAD_REPORT_CMDID, WMITLV_STRUC(WMITLV_TAG_11K_OFFLOAD_REPORT_CMD, WMI_11K_CFG_FIXED_BYTES),
               WMITLV_STRUC(WMITLV_TAG_11K_OFFLOAD_PARAMS, WMI_11K_PARAMS_BYTES)),
    WMITLV_ROW(WMI_11K_INVOKE_NEIGHBOR_REPORT_CMDID,
               WMITLV_STRUC(WMITLV_TAG_11K_INVOKE_NEIGHBOR_REPORT_CMD, WMI_11K_NBR_REQ_BYTES)),
};
const wmi_dispatch_entry wlan_11k_rows[] = {
    {wlan_handle_11k_offload_config_param, WMI_11K_OFFLOAD_REPORT_CMDID, 0},
    {wlan_11k_offload_nbr_rpt_req_cmd, WMI_11K_INVOKE_NEIGHBOR_REPORT_CMDID, 0},
};
WLAN_DATA wmi_dispatch_table wlan_11k_dispatch_table =
    wmi_dispatch_table_of(wlan_11k_rows, WMI_DISPATCH_THREAD_RX, wlan_11k_desc);

wlan_vdev* vdev_by_id(uint32_t id) { return g_wlan_dev ? wlan_vdev_find_vdev(g_wlan_dev, id) : nullptr; }
// Accepts a null vdev, so a single null test on the result covers both "no vdev" and "offload not
// configured".
wlan_11k_ofld_ctx* ctx_of(const wlan_vdev* v) { return v ? v->nbr11k : nullptr; }
wlan_peer* bss_of(const wlan_vdev* v) { return v ? static_cast<wlan_peer*>(v->bss_peer) : nullptr; }
const uint8_t kNoBssid[6] = {};
const uint8_t* cur_bssid(const wlan_vdev* v) { return v->chan ? v->chan->bssid : kNoBssid; }
uint64_t now_ms() { return cmnos_get_time_ms(); }

// Leaves a timer without the prepared flag alone, so the stop path can run whether or not the
// timer was armed.
void timer_stop(cmnos_timer* t) {
  if (t->flags & CMNOS_TIMER_FLAG_PREPARED) cmnos_timer_disarm(t);
}
// Channel 36 is byte 4, bit 4. There is no range check here: callers must first reject channels
// from `WLAN_11K_CHAN_LIMIT` up, which keeps the index inside the 24 bytes.
void set_bit(uint8_t* bm, uint32_t chan) { bm[chan >> 3] = (uint8_t)(bm[chan >> 3] | 1u << (chan & 7)); }
bool test_bit(const uint8_t* bm, uint32_t chan) { return (bm[chan >> 3] >> (chan & 7) & 1u) != 0; }

uint32_t client(void* ctx, wal_peer* peer, offldmgr_mgmt_buf* buf) {
  return wlan_11k_offload_rx_response(ctx, peer, buf) ? OFFLDMGR_CONSUMED : OFFLDMGR_NOT_MINE;
}

void roam_scan_cb(wlan_vdev* v, uintptr_t, uint32_t, uintptr_t) { wlan_11k_offload_trigger(v); }

// The history limits this trigger to one attempt per access point. The access point is noted
// before the attempt, so it counts as handled even when no request goes out.
void periodic_timeout(cmnos_timer*, void* arg) {
  auto* c = static_cast<wlan_11k_ofld_ctx*>(arg);
  wlan_vdev* v = c->vdev;
  if (wlan_conn_roam_cur_ap_in_history(v)) return;
  wlan_conn_roam_add_cur_ap_to_history(v);
  wlan_11k_offload_trigger(v);
}

// Down, stop, reconfiguration and deletion: every trigger is stopped.
void stop_triggers(wlan_11k_ofld_ctx* c) {
  // The conditions below mirror those in `wlan_11k_offload_enable` and read the same `c->p`, so
  // this must run while the parameters the triggers were armed with are still in place. It does
  // not depend on `triggers_on`, as `drop_ctx` calls it for contexts that were never enabled.
  wlan_vdev* v = c->vdev;
  timer_stop(&c->periodic_timer);
  wlan_resmgr_deregister_nondata(WLAN_11K_MGMT_CLIENT);
  if (c->p.rssi_offset != WLAN_11K_OFF) {
    c->rssi_state &= ~(WLAN_11K_RSSI_LOW_ARMED | WLAN_11K_RSSI_HIGH_ARMED);
    wlan_conn_nbr_rssi_remove(v, WLAN_11K_RSSI_LOW_ARMED | WLAN_11K_RSSI_HIGH_ARMED);
  }
  if (c->p.roam_scan_param != WLAN_11K_OFF) (void)wlan_conn_roam_per_client_unregister(v, ROAM_SCAN_CLIENT_ID);
  if (c->p.bmiss_trigger == 1) wlan_conn_nbr_bmiss_notif(v, 0);
  c->triggers_on = 0;
}

// The context and its configuration survive a down or stop; the next `wlan_11k_offload_enable`
// starts the triggers again from them.
void nbr_vdev_notif(wlan_vdev*, wlan_vdev_event* ev, void* arg) {
  auto* c = static_cast<wlan_11k_ofld_ctx*>(arg);
  if (c && ev && (ev->code == WLAN_VDEV_EV_DOWN || ev->code == WLAN_VDEV_EV_STOP)) stop_triggers(c);
}

void drop_ctx(wlan_vdev* v) {
  wlan_11k_ofld_ctx* c = ctx_of(v);
  if (!c) return;
  // Order matters: the triggers, the timer and the notification handler all hold `c`, so they are
  // withdrawn before the vdev's pointer is cleared and the context goes back to the pool.
  stop_triggers(c);
  cmnos_timer_done(&c->periodic_timer);
  (void)wlan_vdev_unregister_notif_handler(v, nbr_vdev_notif, c);
  v->nbr11k = nullptr;
  _pool_free(g_11k_pool, c);
}

void req_sent(void* arg, uint32_t status) {
  auto* c = static_cast<wlan_11k_ofld_ctx*>(arg);
  WLAN_MSG(MSG_LEGACY_MED, "11k neighbor report request of vdev %u sent: status %u, token %u", c->vdev->id, status,
           c->token);
}

// The candidates' distinct channels below 170 into a bitmap, counted.
uint32_t count_channels(const wlan_btm_req_rec& r, uint8_t* bm) {
  memset(bm, 0, WLAN_11K_CHAN_BITMAP_BYTES);
  uint32_t n = 0;
  for (uint32_t i = 0; i < r.cand_count && i < WLAN_BTM_MAX_CANDIDATES; ++i) {
    const uint32_t ch = r.cand[i].chan;
    // A channel already in the bitmap is not counted again: candidates on 36, 36 and 149 give 2.
    if (ch >= WLAN_11K_CHAN_LIMIT || test_bit(bm, ch)) continue;
    set_bit(bm, ch);
    ++n;
  }
  return n;
}
}  // namespace

// ---- configuration ----------------------------------------------------------------

void wlan_11k_offload_wmi_register(void) {
  // Made once, however often this is called. One context per vdev is enough because a
  // reconfiguration returns the old one before it takes a new one.
  if (!g_11k_pool) g_11k_pool = pool_init_proxy_base(sizeof(wlan_11k_ofld_ctx), WLAN_MAX_VDEVS, POOL_FLAGS);
  _WMI_RegisterDispatchTable(&wlan_11k_dispatch_table);
}

void wlan_handle_11k_offload_config_param(void*, uint32_t, void* tlvs, uint32_t) {
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (!e) return;
  const uint32_t vdev_id = wmitlv_word(e, CFG_W_VDEV), flags = wmitlv_word(e, CFG_W_FLAGS);
  wlan_vdev* v = vdev_by_id(vdev_id);
  if (!v) {
    WLAN_MSG(MSG_LEGACY_ERROR, "11k offload config: no vdev %u", vdev_id);
    return;
  }
  // The old context goes first, whatever the new command holds. This stops its triggers under the
  // old parameters, frees its pool slot for the allocation below, and makes a command with zero
  // flags, no parameters or too long an SSID switch the offload off.
  drop_ctx(v);
  const wmitlv_array_entry* pe = wmitlv_struc(tlvs, 1);
  wlan_11k_params p = {};
  // Skips the 4-byte TLV header; the 60 bytes copied and that header make up
  // `WMI_11K_PARAMS_BYTES`. The copy is local, so the SSID length is checked before any context
  // exists.
  if (pe) memcpy(&p, static_cast<const uint8_t*>(pe->ptr) + 4, sizeof p);
  if (!pe || flags == 0 || p.ssid_len > WLAN_11K_SSID_MAX) {
    WLAN_MSG(MSG_LEGACY_HIGH, "11k offload of vdev %u off: parameters %u flags 0x%x SSID length %u", vdev_id,
             pe ? 1 : 0, flags, p.ssid_len);
    return;
  }
  auto* c = g_11k_pool ? static_cast<wlan_11k_ofld_ctx*>(_pool_alloc(g_11k_pool)) : nullptr;
  if (!c) cmnos_assert("wlan_11k_offload", __func__, __LINE__);
  memset(c, 0, sizeof *c);
  c->vdev = v;
  c->flags = flags;
  c->p = p;
  // Bit 0 gates the automatic triggers and the use of the cache. With flags 2, for example, the
  // context exists but `wlan_11k_offload_enable` arms nothing, while a host request can still be
  // sent.
  c->enabled = (uint8_t)(flags & 1u);
  c->token = 1;
  v->nbr11k = c;
  cmnos_timer_setfn(&c->periodic_timer, periodic_timeout, c);
  (void)wlan_vdev_register_notif_handler(v, nbr_vdev_notif, c);
  WLAN_MSG(MSG_LEGACY_HIGH, "11k offload of vdev %u configured: flags 0x%x, periodic %d s, lifetime %d s", vdev_id,
           flags, (int32_t)p.periodic_s, (int32_t)p.cache_lifetime_s);
  // Roaming's permission is kept in the vdev and so outlives the context. If the connection was
  // allowed before this command came, nothing else would start the triggers now.
  if (v->nbr_ofld_allowed) wlan_11k_offload_enable(v);
}

void wlan_11k_offload_nbr_rpt_req_cmd(void*, uint32_t, void* tlvs, uint32_t) {
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (!e) return;
  const uint32_t vdev_id = wmitlv_word(e, REQ_W_VDEV), len = wmitlv_word(e, REQ_W_SSID_LEN);
  wlan_vdev* v = vdev_by_id(vdev_id);
  if (!ctx_of(v) || len > WLAN_11K_SSID_MAX) {
    WLAN_MSG(MSG_LEGACY_ERROR, "11k host request: vdev %u without context or SSID length %u", vdev_id, len);
    return;
  }
  uint8_t ssid[WLAN_11K_SSID_MAX];
  // The whole 32-byte field is copied whatever `len` says; it starts at byte 16 and ends at the
  // element's 48 bytes. `len` tells the request how much of it counts.
  memcpy(ssid, static_cast<const uint8_t*>(e->ptr) + 4 * REQ_W_SSID, sizeof ssid);
  const int32_t r = wlan_11k_offload_send_nbr_rpt_req(v, ssid, len, 1);
  WLAN_MSG(MSG_LEGACY_HIGH, "11k host request of vdev %u: %d", vdev_id, r);
}

void wlan_11k_offload_vdev_deinit(wlan_vdev* v) { drop_ctx(v); }

// ---- enable and triggers ------------------------------------------------------------

void wlan_11k_offload_enable(wlan_vdev* v) {
  if (!v) return;
  // Set before the context is looked up, so that a configuration arriving later finds it and
  // enables itself. `wlan_11k_offload_setup_rssi_events` also arms nothing without it.
  v->nbr_ofld_allowed = 1;
  wlan_11k_ofld_ctx* c = ctx_of(v);
  if (!c || !c->enabled) return;
  // A second enable without a down in between must not register the triggers on top of those
  // already armed.
  if (c->triggers_on) stop_triggers(c);
  c->rssi_state = 0;
  if (c->p.rssi_offset != WLAN_11K_OFF) {
    c->rssi_state = WLAN_11K_RSSI_LOW_ARMED;
    wlan_11k_offload_setup_rssi_events(v, WLAN_11K_RSSI_LOW_ARMED);
  }
  // Each enable refills the budget of automatic requests and restarts the token.
  c->auto_left = c->p.max_auto_requests;
  c->token = 1;
  // The cached candidates came from the earlier connection. With the count at 0 the cache is not
  // valid, so the first trigger is free to ask.
  v->btm_req.cand_count = 0;
  v->btm_req.nbr_rpt_time_ms = 0;
  // Seconds to microseconds, widened first: 5000 s is 5,000,000,000 us, which does not fit in 32
  // bits.
  if (c->p.periodic_s != WLAN_11K_OFF) cmnos_timer_arm(&c->periodic_timer, (uint64_t)c->p.periodic_s * 1000000, 0);
  if (c->p.bmiss_trigger == 1) wlan_conn_nbr_bmiss_notif(v, 1);
  if (c->p.roam_scan_param != WLAN_11K_OFF) {
    // A parameter of 0x132 gives 50; the same percentage is used in both directions.
    const uint8_t pct = (uint8_t)(c->p.roam_scan_param & 0xff);
    const wlan_conn_roam_per_client req = {roam_scan_cb, 0, 0, ROAM_SCAN_CLIENT_ID, ROAM_SCAN_CLIENT_SLOTS,
                                           ROAM_SCAN_CLIENT_SLOTS, pct, pct};
    if (wlan_conn_roam_per_client_register(v, &req) != 0)
      WLAN_MSG(MSG_LEGACY_ERROR, "11k offload of vdev %u: roam-scan trigger not registered", v->id);
  }
  c->triggers_on = 1;
  WLAN_MSG(MSG_LEGACY_HIGH, "11k offload of vdev %u enabled: %u automatic requests", v->id, c->auto_left);
}

void wlan_11k_offload_setup_rssi_events(wlan_vdev* v, uint32_t mode) {
  wlan_11k_ofld_ctx* c = ctx_of(v);
  if (!c) return;
  const uint32_t all = WLAN_11K_RSSI_LOW_ARMED | WLAN_11K_RSSI_HIGH_ARMED;
  // Events outside `mode` are removed even when the offload is not allowed or no threshold is
  // known; a mode of 0 therefore just removes both.
  if (all & ~mode) wlan_conn_nbr_rssi_remove(v, all & ~mode);
  if (!v->nbr_ofld_allowed) return;
  const int32_t t = wlan_conn_roam_get_rssi_thresh(v, ROAM_RSSI_KIND);
  if (t == 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "11k offload of vdev %u: roaming has no RSSI threshold", v->id);
    return;
  }
  if (!(mode & all)) return;
  // Both levels are relative to roaming's threshold. With -75 and an offset of 5, low is -70 and
  // high is -55. The low byte is taken as unsigned, so an offset can only raise the level;
  // negative results travel as two's complement in the unsigned arguments.
  const uint32_t low = (uint32_t)(t + (int32_t)(c->p.rssi_offset & 0xff));
  const uint32_t high = (uint32_t)(t + (int32_t)WLAN_11K_RSSI_HIGH_MARGIN);
  if (wlan_conn_nbr_rssi_add(v, mode & all, low, high) != 0)
    WLAN_MSG(MSG_LEGACY_ERROR, "11k offload of vdev %u: RSSI events not armed", v->id);
  WLAN_MSG(MSG_LEGACY_MED, "11k offload of vdev %u: RSSI mode %u low %d high %d", v->id, mode, (int32_t)low,
           (int32_t)high);
}

void wlan_11k_offload_rssi_event(wlan_vdev* v, uint32_t kind) {
  wlan_11k_ofld_ctx* c = ctx_of(v);
  if (!c) return;
  // The two events alternate: after a low crossing only the high one is armed, and the other way
  // round. An RSSI hovering around the low level thus causes one trigger until it has recovered
  // past the high level.
  if (kind == 1) {
    wlan_11k_offload_trigger(v);
    c->rssi_state = WLAN_11K_RSSI_HIGH_ARMED;
    wlan_11k_offload_setup_rssi_events(v, WLAN_11K_RSSI_HIGH_ARMED);
  } else if (kind == 2) {
    c->rssi_state = WLAN_11K_RSSI_LOW_ARMED;
    wlan_11k_offload_setup_rssi_events(v, WLAN_11K_RSSI_LOW_ARMED);
  }
}

void wlan_11k_offload_trigger(wlan_vdev* v) {
  wlan_11k_ofld_ctx* c = ctx_of(v);
  if (!c) return;
  const int32_t r = wlan_11k_offload_send_nbr_rpt_req(v, c->p.ssid, c->p.ssid_len, 0);
  // 0 also covers a cache that is still valid and a spent budget, so these do not go on to the
  // BSS-transition query below. That query is the fallback for a request that was not possible,
  // got no frame or was not sent.
  if (r == 0) {
    c->last_result = WLAN_11K_LAST_REPORT_REQ;
    c->last_time = cmnos_get_time_ms();
    return;
  }
  if (!wlan_btm_ofld_flag8_is_set(v) || wlan_11k_offload_nbr_rpt_is_valid(v)) return;
  // The query draws on the same budget as the report requests.
  if (c->p.max_auto_requests != WLAN_11K_OFF) {
    if (c->auto_left == 0) return;
    --c->auto_left;
  }
  if (wlan_conn_roam_try_btm_query(v, BTM_QUERY_SCAN_TYPE, BTM_QUERY_REASON)) {
    c->last_result = WLAN_11K_LAST_BTM_QUERY;
    c->last_time = cmnos_get_time_ms();
  }
}

// ---- requests ----------------------------------------------------------------------

int32_t wlan_11k_offload_send_nbr_rpt_req(wlan_vdev* v, const uint8_t* ssid, uint32_t ssid_len, uint32_t from_host) {
  wlan_11k_ofld_ctx* c = ctx_of(v);
  wlan_peer* bss = bss_of(v);
  if (!c || !bss || !v->nbr_ofld_allowed || !wlan_conn_roam_ap_supports_nbr_rpt(v)) {
    WLAN_MSG(MSG_LEGACY_MED, "11k request of vdev %u not possible", v ? v->id : 0xffu);
    return -1;
  }
  // Tested ahead of the budget, so an attempt that ends here costs no automatic request.
  if (!(bss->flags & 1u)) return 0;
  // A host request skips both the cache and the budget. For the others the cache is tested first,
  // so a trigger answered by a valid report uses up nothing.
  if (!from_host) {
    if (wlan_11k_offload_nbr_rpt_is_valid(v)) return 0;
    if (c->p.max_auto_requests != WLAN_11K_OFF) {
      if (c->auto_left == 0) {
        WLAN_MSG(MSG_LEGACY_MED, "11k request of vdev %u: no automatic request left", v->id);
        return 0;
      }
      --c->auto_left;
    }
  }
  if (ssid_len > WLAN_11K_SSID_MAX) return -1;
  // The token is not advanced here but when a response is accepted. A repeated request carries the
  // same token, and the answer to either one matches.
  wlan_buf_desc* b = wlan_frmgen_get_action_neighbor_report_req(v, bss, ssid, ssid_len, c->token);
  if (!b) return 2;
  // The completion record is part of the context because it has to outlive this call.
  c->sent = {req_sent, c};
  if (wlan_conn_local_send(v, bss, RSP_QUEUE, b, RATE_DEFAULT, &c->sent) != 0) {
    // With no send function registered nobody else has taken the buffer, so it is returned here;
    // otherwise it is left to the sender.
    if (!wlan_conn_send_registered()) wlan_buf_recycle_buffers(b);
    WLAN_MSG(MSG_LEGACY_ERROR, "11k request of vdev %u not sent", v->id);
    return -1;
  }
  // The client's argument is the vdev, not the context, so the receive path looks the context up
  // afresh. A failure is logged, but the request still counts as sent.
  if (wlan_resmgr_register_nondata(WLAN_11K_MGMT_CLIENT, client, v, WLAN_11K_MGMT_MASK) != 0)
    WLAN_MSG(MSG_LEGACY_ERROR, "11k offload of vdev %u: frame client %u not registered", v->id,
             WLAN_11K_MGMT_CLIENT);
  WLAN_MSG(MSG_LEGACY_HIGH, "11k request of vdev %u sent: token %u, host %u", v->id, c->token, from_host);
  return 0;
}

uint32_t wlan_11k_offload_nbr_rpt_is_valid(wlan_vdev* v) {
  wlan_11k_ofld_ctx* c = ctx_of(v);
  // Testing `c` first also covers a null vdev, which the later terms dereference.
  if (!c || c->p.cache_lifetime_s == WLAN_11K_OFF || !c->enabled || !v->nbr_ofld_allowed ||
      !wlan_conn_roam_ap_supports_nbr_rpt(v)) {
    WLAN_MSG(MSG_LEGACY_LOW, "11k cache of vdev %u not usable", v ? v->id : 0xffu);
    return 0;
  }
  const wlan_btm_req_rec& r = v->btm_req;
  const uint64_t age = now_ms() - r.nbr_rpt_time_ms;
  // The limit is inclusive: with a lifetime of 60 s a report is used up to an age of 60,000 ms. A
  // report without candidates is not valid at any age.
  return r.cand_count >= 1 && age <= (uint64_t)c->p.cache_lifetime_s * 1000 ? 1 : 0;
}

uint32_t wlan_11k_offload_nbr_chan_bitmap(wlan_vdev* v, uint8_t out[WLAN_11K_CHAN_BITMAP_BYTES]) {
  memset(out, 0, WLAN_11K_CHAN_BITMAP_BYTES);
  if (!wlan_11k_offload_nbr_rpt_is_valid(v)) return 0;
  // A valid report implies a context, so `ctx_of` cannot be null here.
  memcpy(out, ctx_of(v)->chan_bitmap, WLAN_11K_CHAN_BITMAP_BYTES);
  return 1;
}

void wlan_11k_offload_report_stats(wlan_vdev* v) {
  wlan_11k_ofld_ctx* c = ctx_of(v);
  if (!c) return;
  c->last_rsp_time = cmnos_get_time_ms();
  c->stat_chan_count = count_channels(v->btm_req, c->stat_bitmap);
  wlan_conn_roam_stats_report(v);
}

// ---- responses ------------------------------------------------------------------------

uint32_t wlan_11k_offload_rx_response(void* ctx, wal_peer*, offldmgr_mgmt_buf* buf) {
  auto* v = static_cast<wlan_vdev*>(ctx);
  if (!v || !buf || !buf->frame) return 0;
  const uint8_t* f = buf->frame;
  uint32_t code = 0;
  const uint8_t* pl = nullptr;
  uint32_t pl_len = 0;
  // Each test relies on the ones before it: the length covers the reads of the frame control and
  // the transmitter address, and a payload of at least 3 bytes holds category, action and token.
  // The code is for the log; 6 and 7 come from `wlan_11k_offload_process_response`.
  if (buf->len < HDR_LEN || (f[0] & FC0_SUBTYPE_MASK) != FC0_ACTION)
    code = 1;
  else if (memcmp(f + ADDR2, cur_bssid(v), MAC_LEN) != 0)
    code = 2;
  else if (!wlan_frmparse_get_mgmt_payload(bss_of(v), f, buf->len, &pl, &pl_len) || pl_len < 3)
    code = 3;
  else if (pl[0] != CAT_RADIO_MEAS)
    code = 4;
  else if (pl[1] != RM_NBR_RPT_RESPONSE)
    code = 5;
  if (code) {
    WLAN_MSG(MSG_LEGACY_LOW, "11k response of vdev %u passed on: code %u", v->id, code);
    return 0;
  }
  return wlan_11k_offload_process_response(v, pl + 2, pl_len - 2);
}

uint32_t wlan_11k_offload_process_response(wlan_vdev* v, const uint8_t* body, uint32_t len) {
  wlan_11k_ofld_ctx* c = ctx_of(v);
  if (!c || !body || len < 1) return 0;
  // A mismatch leaves the cache untouched and passes the frame on. A duplicate of an accepted
  // response ends here too, because the token has moved on.
  if (body[0] != c->token) {
    WLAN_MSG(MSG_LEGACY_MED, "11k response of vdev %u passed on: code 6, token %u, waiting for %u", v->id, body[0],
             c->token);
    return 0;
  }
  // 254 is followed by 255 and 255 by 1, so 0 is not used as a token. The step comes before the
  // elements are parsed, so a malformed response uses up its token as well.
  c->token = (uint8_t)(body[0] == 255 ? 1 : body[0] + 1);
  wlan_btm_req_rec* r = &v->btm_req;
  // From here the old report is gone, even if the new one turns out empty or cut.
  r->cand_count = 0;
  r->max_pref = 0;
  memset(r->cand, 0, sizeof r->cand);
  c->last_rsp_time = cmnos_get_time_ms();
  const uint8_t* p = body + 1;
  uint32_t rem = len - 1;
  // An empty report is a proper answer: it is consumed and reported with zero channels.
  if (rem == 0) {
    wlan_11k_offload_report_stats(v);
    return 1;
  }
  if (rem < MIN_ELEM_AREA) {
    WLAN_MSG(MSG_LEGACY_ERROR, "11k response of vdev %u: code 7, %u bytes of elements", v->id, rem);
    return 1;
  }
  bool flawed = false;
  // Candidates are counted as they are filled. If a later element is cut, the earlier ones stay as
  // a usable cache, but the statistics and channel maps below are not updated.
  while (rem > 0 && r->cand_count < WLAN_BTM_MAX_CANDIDATES) {
    r->nbr_rpt_time_ms = now_ms();
    // `rem < 2` must come first, or `rem - 2` would wrap. With 10 bytes left and a stated length
    // of 13, 8 is less than 13 and the element is cut.
    if (rem < 2 || (p[0] == IE_NEIGHBOR_REPORT && rem - 2 < p[1])) {
      WLAN_MSG(MSG_LEGACY_ERROR, "11k response of vdev %u: element cut, %u bytes left", v->id, rem);
      return 1;
    }
    const uint32_t elen = p[1];
    if (rem - 2 < elen) {  // another element running past the end: it cannot be skipped
      WLAN_MSG(MSG_LEGACY_ERROR, "11k response of vdev %u: element %u runs past the end", v->id, p[0]);
      return 1;
    }
    if (p[0] == IE_NEIGHBOR_REPORT && elen >= NR_MIN_LEN) {
      wlan_btm_ofld_fill_candidate(&r->cand[r->cand_count++], p + 2, elen);
    } else {
      WLAN_MSG(MSG_LEGACY_MED, "11k response of vdev %u: element %u of %u bytes skipped", v->id, p[0], elen);
      flawed = true;
    }
    // Steps over identifier, length and body; the checks above guarantee that `rem` does not go
    // below 0.
    p += 2 + elen;
    rem -= 2 + elen;
  }
  // A skipped element ends the work here: the candidates stay cached, without statistics or
  // channel updates.
  if (flawed) return 1;
  wlan_11k_offload_report_stats(v);
  uint8_t chans[WLAN_BTM_MAX_CANDIDATES];
  uint32_t n = 0;
  for (uint32_t i = 0; i < r->cand_count; ++i) {
    const uint32_t ch = r->cand[i].chan;
    if (ch >= WLAN_11K_CHAN_LIMIT) continue;
    set_bit(c->chan_bitmap, ch);
    // Without a cache lifetime the report can't be looked up later through
    // `wlan_11k_offload_nbr_chan_bitmap`, so its channels are handed to roaming at once. `chans`
    // cannot overflow, as there is at most one entry per candidate, and the limit of 170 makes the
    // cast lossless.
    if (c->p.cache_lifetime_s == WLAN_11K_OFF) chans[n++] = (uint8_t)ch;
  }
  if (n) wlan_conn_roam_update_channel_map(v, chans, n);
  WLAN_MSG(MSG_LEGACY_HIGH, "11k response of vdev %u: %u candidates cached", v->id, r->cand_count);
  return 1;
}

// Vdev start, restart, up, down and stop, and the start completion.
//
//   start:   channel record from the host's channel TLV, link attributes,
//            5 GHz antenna grant, then the critical channel request
//   granted: wlan_vdev_crit_ch_req_cb event 0 -> station id, 0x5001 (status 0)
//   ended or rejected before that: events 2 and 4 -> 0x5001 (0xFFFFFFFF)
//   up:      the BSS (association id, BSSID) and the per-type set-up
//   down:    undoes up and start; the channel record goes back
//   stop:    0x5002 at once, or when the lower MAC's queues have drained
//
// A start the host waits on is always answered: where nothing else would
// answer it (an antenna grant that neither comes nor fails, a response
// dropped for want of an event buffer) the start timer refuses it after
// WLAN_VDEV_START_ANSWER_US. Everything runs on the command thread; the
// queues-drained notifier runs where the lower MAC reports it.
#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_bits.h"
#include "os/cmnos_timer.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "resmgr/resmgr_api.h"
#include "wlan/offload/p2p/p2p_main.h"
#include "wlan/device/wlan_vdev_resmgr.h"
#include "wal/core/wal_modules.h"
#include "wal/core/wal_swba.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "os/wlan_chan_freq.h"
#include "wlan/device/wlan_brssi_mon.h"
#include "diagpkt.h"
#include "wlan/device/wlan_estimate_linkspeed.h"
#include "wlan/conn/conn_api.h"
#include "wlan/conn/wlan_beacon.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wlan/offload/offload_api.h"
#include "wlan/offload/wlan_quiet_ie_ap.h"
#include "wlan/roam/roam_api.h"
#include "wal/core/obj/wal_concurrency.h"
#include "os/cmnos_time.h"
#include "nan/nan_api.h"
#include "wlan/device/wlan_bmiss.h"
#include "wlan/power/wlan_smps.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_vdev_schedule_api.h"
#include "wlan/device/wlan_vdev_pause_api.h"
#include "wlan/device/wlan_vdev_misc_api.h"
#include "wal/core/wal_concurrency.h"
#include "wal/core/zn_wal_connection_pause.h"
#include "wal/core/zn_wal_phy_dev_caps.h"
#include "wal/core/zn_wal_vdev.h"
#include "coex/wal/wal_coex_api.h"
#include "wal/datapath/tx/zn_wal_tx_flush.h"
#include "wlan/conn/wlan_phyerr.h"

CMNOS_ASSERT_FILE("wlan_vdev_start");

namespace {
constexpr uint32_t MHZ_5G_ANT = 4900;
constexpr uint32_t MHZ_LOW_BAND = 3000;
constexpr uint32_t WLAN_PAUSE_MODULE_RADAR = 8;
constexpr uint32_t WLAN_PAUSE_MODULE_STOP = 16;
constexpr uint32_t WLAN_ANT_CLIENT_KIND = 3;
constexpr uint16_t WLAN_BINTVAL_DEFAULT = 100;
constexpr uint32_t WLAN_STA_BCN_TIME = 12000;
constexpr uint32_t CRIT_DUR_STA = 1500000, CRIT_DUR_OTHER = 1000000, CRIT_DUR_AP_SAME = 250000,
                   CRIT_DUR_RADAR = 60000000;
constexpr uint32_t CRIT_PRIORITY = 6;
constexpr uint32_t CRIT_PAUSE_MODULE = 8;
constexpr uint8_t RESTART_NON_DATA_RATE = 255;
constexpr uint32_t ADAPT_TIME_A_US = 9000, ADAPT_TIME_B_US = 6000;
constexpr uint32_t NAN_ULW_NONE = 0xff, NAN_ULW_TIME_US = 30000;
constexpr uint32_t AP_HOLD_END_US = 3000000, AP_HOLD_DUR_US = 30000, PROBE_BASE_US = 20480;
constexpr uint32_t WLAN_ALLBCN_REQUESTER_START = 64, WLAN_HW_MODE_REQUESTER_VDEV = 8;
constexpr uint8_t WLAN_VDEV_CONN_STATE_UP = 5;
constexpr uint32_t MLME_STAT_KEYS_DONE = 6;
constexpr uint32_t WLAN_WAL_VDEV_FLAG_BCN_OFFSET = 0x20;
constexpr uint32_t SELFGEN_RATE_LOW = 67, SELFGEN_RATE = 3;
constexpr uint32_t CFG_WORD_BDF = 2, CFG_WORD = 3;
// Channel info word bits.
constexpr uint32_t INFO_PHYMODE = 0x3f, INFO_RADAR = 1u << 10, INFO_HT40P = 1u << 14, INFO_HT40M = 1u << 15,
                   INFO_16 = 1u << 16;

bool is_radar_ap(const wlan_vdev* v) {
  return v->type == WLAN_VDEV_TYPE_AP && v->chan && (v->chan->flags & WLAN_CHAN_F_RADAR);
}

void notify(wlan_vdev* v, uint32_t code) {
  wlan_vdev_event ev = {code, v->chan ? v->chan->mhz : 0u, v->id};
  wlan_vdev_deliver_notif(v, &ev);
}

void clear_started(wlan_vdev* v) {
  wlan_dev* d = v->dev;
  p2p_vdev_deinit(v);
  if (v->state_flags & WLAN_VDEV_ST_STARTED) {
    v->state_flags &= (uint16_t)~WLAN_VDEV_ST_STARTED;
    if (d->started_vdevs) --d->started_vdevs;
  }
  if (v->state_flags & WLAN_VDEV_ST_UP) {
    v->state_flags &= (uint16_t)~WLAN_VDEV_ST_UP;
    if (d->up_vdevs) --d->up_vdevs;
    wlan_pdev* p = d->pdev[v->mac_id];
    if (p && p->up_vdevs) --p->up_vdevs;
  }
}

// The 52-byte start response: status 0 with the vdev's values, or a
// refusal carrying only the vdev id, the response type and the status.
int start_resp_event(uint32_t vdev_id, uint32_t restart, uint32_t status, const wlan_vdev* v) {
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, WMI_VDEV_START_RESP_LEN);
  if (!ev) ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_STRICT, WMI_VDEV_START_RESP_LEN);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "vdev %u start response (status %x): no event buffer", vdev_id, status);
    return WMI_EVT_NO_BUFFER;
  }
  wmi_tlv_writer w = {ev->payload, WMI_VDEV_START_RESP_LEN};
  w.tlv(WMITLV_TAG_VDEV_START_RESP_EVENT, WMI_VDEV_START_RESP_LEN - 4);
  w.u32(vdev_id);
  w.u32(0);
  w.u32(restart);
  w.u32(status);
  if (v && status == WLAN_VDEV_START_STATUS_OK) {
    w.u32(v->chain_mask);  // read from the MAC at the critical request
    w.u32(wal_soc_bdf_feature_enabled() ? CFG_WORD_BDF : CFG_WORD);
    w.u32(v->mac_id);
    w.u32(v->pref_tx);
    w.u32(v->pref_rx);
    w.u32(v->max_tx_power_half);
    w.zeros(8);
  } else {
    w.zeros(WMI_VDEV_START_RESP_LEN - w.off);
  }
  wmi_event_send_or_free(ev, WMI_VDEV_START_RESP_EVENTID, WMI_VDEV_START_RESP_LEN);
  return WMI_EVT_BUILT;
}

// The start is still owed an answer: the timer refuses it later.
void answer_later(wlan_vdev* v) {
  if (v->pending_resp != WMI_VDEV_START_RESP_EVENTID) return;
  if (v->start_timer.next != CMNOS_TIMER_NOT_ARMED) cmnos_timer_disarm(&v->start_timer);
  cmnos_timer_arm(&v->start_timer, WLAN_VDEV_START_ANSWER_US, 0);
}

void start_answer_timeout(cmnos_timer*, void* arg) {
  wlan_vdev* v = static_cast<wlan_vdev*>(arg);
  if (wlan_vdev_is_free(v) || v->pending_resp != WMI_VDEV_START_RESP_EVENTID) return;
  const uint32_t restart = (v->crit_flags & WLAN_VDEV_CF_RESTART) ? 1 : 0;
  if (start_resp_event(v->id, restart, WLAN_VDEV_START_STATUS_REFUSED, v) != WMI_EVT_BUILT) {
    if (++v->start_answer_tries < WLAN_VDEV_START_ANSWER_TRIES) answer_later(v);
    return;
  }
  WLAN_MSG(MSG_LEGACY_ERROR, "vdev %u: start not answered in time, refused", v->id);
  v->pending_resp = 0;
  v->crit_flags |= WLAN_VDEV_CF_START_RESPONDED;
  v->crit_flags &= (uint16_t)~WLAN_VDEV_CF_RESTART;
}

// A start the host still waits on when the vdev stops: refuse it now.
void settle_owed_answer(wlan_vdev* v) {
  if (!(v->start_timer.flags & CMNOS_TIMER_FLAG_PREPARED)) return;
  if (v->start_timer.next != CMNOS_TIMER_NOT_ARMED) {
    cmnos_timer_disarm(&v->start_timer);
    start_answer_timeout(&v->start_timer, v);
  }
}

void fill_chan(wlan_vdev* v, const wlan_vdev_chan_tlv* ch, uint32_t requestor) {
  wlan_vdev_chan* c = v->chan;
  c->mhz = (uint16_t)ch->mhz;
  c->band_center1 = (uint16_t)ch->band_center1;
  c->band_center2 = (uint16_t)ch->band_center2;
  c->phy_mode = ch->info & INFO_PHYMODE;
  c->reg_a = (uint8_t)(ch->reg1 >> 16);
  c->reg_b = (uint8_t)ch->reg2;
  c->power = (uint8_t)(2 * ((ch->reg2 >> 8) & 0x7f));
  uint16_t f = 0;
  if ((ch->info & INFO_16) && (ch->info & INFO_RADAR))
    f = WLAN_CHAN_F_100 | WLAN_CHAN_F_RADAR;
  else if (ch->info & INFO_16)
    f = WLAN_CHAN_F_100;
  else if (ch->info & INFO_RADAR)
    f = WLAN_CHAN_F_RADAR;
  v->flags2 &= ~(WLAN_VDEV_F2_CHAN_FLAG0 | WLAN_VDEV_F2_CHAN_FLAG1);
  if (ch->info & INFO_HT40P) f |= WLAN_CHAN_F_HT40P, v->flags2 |= WLAN_VDEV_F2_CHAN_FLAG0;
  if (ch->info & INFO_HT40M) f |= WLAN_CHAN_F_HT40M, v->flags2 |= WLAN_VDEV_F2_CHAN_FLAG1;
  const bool radar_ap = v->type == WLAN_VDEV_TYPE_AP && (f & WLAN_CHAN_F_RADAR);
  if (requestor != WLAN_VDEV_REQUESTOR_RESTART && !radar_ap && v->type != WLAN_VDEV_TYPE_NDI) f |= WLAN_CHAN_F_8;
  c->flags = f;
}

// The vdev's link: a station takes part in the SMPS DTIM-RSSI indication
// and needs 4000 us to pause; every vdev but an access point or a monitor
// wants CTS-to-self; an access point of subtype 0 asks for a 25600 us latency.
void link_attrs(wlan_vdev* v, resmgr_link_attrs* a) {
  *a = {};
  if (v->type == WLAN_VDEV_TYPE_STA) a->attr |= RESMGR_LINK_ATTR_SMPS_DTIM;
  if (v->type != WLAN_VDEV_TYPE_AP && v->type != WLAN_VDEV_TYPE_MONITOR) a->attr |= RESMGR_LINK_ATTR_CTS2S;
  // A channel whose home-channel calibration is blocked (flag 8 clear: a
  // radar channel before its check, the firmware's own restart) parks the
  // link: its channel is registered with the PHY once the block is lifted.
  if (v->chan && !(v->chan->flags & WLAN_CHAN_F_8)) a->attr |= RESMGR_LINK_ATTR_PARK;
  a->leave_time = v->type == WLAN_VDEV_TYPE_STA ? 4000 : 0;
  a->latency = v->type == WLAN_VDEV_TYPE_AP && v->subtype == 0 ? 25600 : 0;
  a->chan = wlan_vdev_link_chan(v);
  // A vdev with an SMPS instance names the pool its home channel's SMPS record comes from.
  if (v->smps) a->smps_pool = wlan_smps_record_pool(wlan_smps_get_module());
  a->update_mask = RESMGR_LINK_UPD_CTS2S | RESMGR_LINK_UPD_SMPS_DTIM | RESMGR_LINK_UPD_LEAVE_TIME |
                   RESMGR_LINK_UPD_LATENCY;
}
// The vdevs' link channel records, by vdev id (the link keeps a pointer).
WLAN_BSS resmgr_chan_rec wlan_vdev_link_chans[WLAN_MAX_VDEVS];

// The transmit chain mask of the vdev's MAC on the vdev's band.
uint32_t mac_chain_mask(const wlan_vdev* v) {
  if (!v->chan) return 0;
  return wlan_dev_pdev_tx_chainmask(v->dev, v->dev->hw_mode_index, v->mac_id + 1u, v->chan->mhz >= MHZ_LOW_BAND);
}

}  // namespace

// The channel-request stage: the link, then, for a host start, the
// resource manager's say on what must come first, then the critical request.
void wlan_vdev_start_chan_req(wlan_vdev* v) {
  if (v->type != WLAN_VDEV_TYPE_NDI && resmgr_get_ctxt()) {
    resmgr_link_attrs a;
    link_attrs(v, &a);
    if (!v->link)
      v->link = resmgr_create_link(resmgr_get_ctxt(), (uintptr_t)v, wlan_smps_link_cbs(v), v, &a);
    else
      resmgr_update_link(resmgr_get_ctxt(), v->link, &a);
    wlan_smps_vdev_link_changed(v);
  }
  if (v->start_requestor == WLAN_VDEV_REQUESTOR_HOST &&
      wlan_vdev_start_ocs_req(v, wlan_vdev_ocs_resume_cb, nullptr) == WLAN_VDEV_OCS_PENDING)
    return;
  wlan_vdev_start_crit_ch_req_setup(v);
}

void wlan_vdev_ocs_resume_cb(wlan_vdev* v) {
  if (!(v->flags2 & WLAN_VDEV_F2_RESMGR_WAIT)) return;
  v->flags2 &= ~WLAN_VDEV_F2_RESMGR_WAIT;
  v->ocs_resume = nullptr;
  wlan_vdev_start_crit_ch_req_setup(v);
}

// The resource manager keeps no channel users that wait for a calibration
// or a hardware-mode change before a start: the start's critical request
// waits in the MAC's off-channel scheduler, which holds its queue through a
// hardware-mode change and serves it afterwards. So the start goes on (0);
// the waiting state (flag word two bit 27, the stored callback) stays for a
// resource manager that answers pending.
int wlan_vdev_start_ocs_req(wlan_vdev* v, wlan_vdev_ocs_resume_fn cb, void* ctx) {
  constexpr int answer = 0;
  if (answer == WLAN_VDEV_OCS_PENDING) {
    WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u start waits for the resource manager", v->id);
    v->flags2 |= WLAN_VDEV_F2_RESMGR_WAIT;
    v->ocs_resume = cb;
    v->ocs_resume_ctx = ctx;
  }
  return answer;
}

namespace {
// The resource manager let the calibration that had to come first run: the
// vdev stops waiting (it is up; nothing of a start is left to resume).
void home_chan_cal_resume(wlan_vdev* v) {
  v->flags2 &= ~WLAN_VDEV_F2_RESMGR_WAIT;
  v->ocs_resume = nullptr;
}
}  // namespace

// The vdev's channel may be calibrated again: channel flag 8 set, the
// link told so with the channel, and the resource manager asked whether a
// calibration must run now (a pending answer leaves the vdev waiting).
void wlan_vdev_unblock_home_chan_cal(wlan_vdev* v) {
  A_ASSERT(v->link != nullptr);
  if (v->chan) v->chan->flags |= WLAN_CHAN_F_8;
  // The park lifted: the link's channel is registered with the PHY.
  resmgr_link_attrs a = {};
  a.chan = wlan_vdev_link_chan(v);
  a.update_mask = RESMGR_LINK_UPD_PARK;
  resmgr_update_link(resmgr_get_ctxt(), v->link, &a);
  wlan_vdev_start_ocs_req(v, home_chan_cal_resume, nullptr);
}

namespace {
void wlan_vdev_on_channel(wlan_vdev* v);
}  // namespace

void wlan_vdev_start_crit_ch_req_setup(wlan_vdev* v) {
  wlan_dev* d = v->dev;
  if (v->type == WLAN_VDEV_TYPE_NDI) {
    WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u (NDI) started", v->id);
    v->chain_mask = mac_chain_mask(v);
    if (start_resp_event(v->id, 0, WLAN_VDEV_START_STATUS_OK, v) == WMI_EVT_BUILT)
      v->pending_resp = 0, v->crit_flags |= WLAN_VDEV_CF_START_RESPONDED;
    else
      answer_later(v);
    wlan_vdev_mt_flow_ctrl_msg_send(v->id, 0);
    return;
  }
  uint32_t dur = (v->type == WLAN_VDEV_TYPE_IBSS || v->type == WLAN_VDEV_TYPE_STA) ? CRIT_DUR_STA : CRIT_DUR_OTHER;
  if (v->type == WLAN_VDEV_TYPE_AP && (v->state_flags & WLAN_VDEV_ST_RESTART) && d->started_vdevs > 1) {
    // An access point restarting on the channel its MAC already uses.
    for (uint32_t i = 0; i < d->vdev_count; ++i) {
      const wlan_vdev* o = d->vdevs[i];
      if (o == v || wlan_vdev_is_free(o) || !(o->state_flags & WLAN_VDEV_ST_STARTED) || !o->chan) continue;
      if (o->mac_id == v->mac_id && o->chan->mhz == v->chan->mhz && o->chan->phy_mode == v->chan->phy_mode &&
          o->chan->band_center1 == v->chan->band_center1 && o->chan->band_center2 == v->chan->band_center2)
        dur = CRIT_DUR_AP_SAME;
    }
  }
  if (is_radar_ap(v)) dur += CRIT_DUR_RADAR;
  v->flags2 = (v->flags2 & ~WLAN_VDEV_F2_CRIT_STATE) | WLAN_VDEV_F2_CRIT_GRANTED;
  wlan_vdev_ch_req_drop(&v->crit_ch_req);
  v->chain_mask = mac_chain_mask(v);
  // One stretch from now; the scheduler answers on its next run.
  ocs_ch_req_params p{};
  p.start = cmnos_get_time_us();
  p.duration = dur;
  p.priority = CRIT_PRIORITY;
  v->crit_ch_req = wlan_vdev_ch_req_create(v, p, wlan_vdev_crit_ch_req_cb);
  // A channel the scheduler cannot serve (no virtual channel, no request
  // left) is a host start the checks before did not refuse: the vdev goes
  // on as if the channel had been granted, without a critical stretch.
  const bool no_req = v->crit_ch_req == nullptr;
  if (no_req)
    WLAN_MSG(MSG_LEGACY_ERROR, "vdev %u: no critical channel request on %u MHz, started without one", v->id,
             v->chan->mhz);
  else
    resmgr_ocs_ch_req_start(resmgr_get_ctxt(), v->crit_ch_req);
  WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u critical channel request: %u MHz for %u us", v->id, v->chan->mhz, dur);
  notify(v, WLAN_VDEV_EV_CHAN_REQ);
  if (v->wal) {
    wal_vdev_field_set(v->wal, WAL_VDEV_FIELD_CHAN_WIDTH, wlan_phymode_to_chan_width(v->chan->phy_mode));
    uint32_t rate = SELFGEN_RATE;
    if (v->chan->mhz < MHZ_LOW_BAND)
      rate = (v->subtype >= WLAN_VDEV_SUBTYPE_P2P_DEV && v->subtype <= WLAN_VDEV_SUBTYPE_P2P_GO) ? SELFGEN_RATE
                                                                                                   : SELFGEN_RATE_LOW;
    wal_vdev_field_set(v->wal, WAL_VDEV_FIELD_SELFGEN_RATE, rate);
  }
  wlan_vdev_state_change_notify(WLAN_VDEV_SC_START, v->id);
  if (no_req) wlan_vdev_on_channel(v);
}

namespace {
// The station's calibration pause in crit_state 4 took effect: the
// critical request ends and the beacon offsets are placed again.
void crit_pause_done(wlan_vdev* v, void*, uint32_t) {
  if ((v->flags2 & WLAN_VDEV_F2_CRIT_STATE) != WLAN_CRIT_STATE_MAY_END) return;
  v->flags2 = (v->flags2 & ~WLAN_VDEV_F2_CRIT_STATE) | WLAN_CRIT_STATE_ENDED;
  wlan_vdev_crit_ch_req_release(v, WLAN_CRIT_REL_BCN_OFFSET);
  wlan_vdev_unpause(v, CRIT_PAUSE_MODULE, nullptr, nullptr);
}

// The resource manager reaches the vdev's pause through its link.
int link_pause(void* vdev, uint32_t budget, uint32_t module, void* cb, void* arg) {
  return (int)wlan_vdev_pause(static_cast<wlan_vdev*>(vdev), budget, module,
                              reinterpret_cast<wlan_vdev_pause_cb>(cb), arg);
}
uint32_t link_is_paused(void* vdev) { return wlan_vdev_is_paused(static_cast<wlan_vdev*>(vdev)); }
int link_unpause(void* vdev, uint32_t module, void* cb, void* arg) {
  return (int)wlan_vdev_unpause(static_cast<wlan_vdev*>(vdev), module, reinterpret_cast<wlan_vdev_pause_cb>(cb), arg);
}

// The traffic-adapted times once the critical request is over (none for a
// P2P client).
void adapt_times(wlan_vdev* v) {
  const bool cli = v->subtype == WLAN_VDEV_SUBTYPE_P2P_CLI;
  v->pz.adapt_time_a = cli ? 0 : ADAPT_TIME_A_US;
  v->pz.adapt_time_b = cli ? 0 : ADAPT_TIME_B_US;
}

// A restart resets the non-data rate of every peer of the vdev.
int reset_non_data_rate(wlan_peer* p, void*) {
  if (p->wal) wal_rc_peer_set_non_data_rc(p->wal, RESTART_NON_DATA_RATE);
  return 0;
}

// Event 0: the vdev is on its channel; the start completes.
void wlan_vdev_on_channel(wlan_vdev* v) {
  // A critical state that may end pauses the vdev.
  if ((v->flags2 & WLAN_VDEV_F2_CRIT_STATE) == WLAN_CRIT_STATE_MAY_END) {
    if (v->type == WLAN_VDEV_TYPE_STA) {
      wlan_vdev_pause(v, wlan_vdev_get_dpd_cal_extra_time(v), CRIT_PAUSE_MODULE, crit_pause_done, nullptr);
    } else {
      v->flags2 = (v->flags2 & ~WLAN_VDEV_F2_CRIT_STATE) | WLAN_CRIT_STATE_ENDED;
      WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u critical request may end", v->id);
      if (v->type == WLAN_VDEV_TYPE_AP && v->chan && (v->chan->flags & WLAN_CHAN_F_RADAR))
        wlan_vdev_crit_ch_req_release(v, WLAN_CRIT_REL_BCN_OFFSET);
    }
  }
  // Complete the start unless answered.
  if (v->crit_flags & WLAN_VDEV_CF_START_RESPONDED) return;
  wlan_vdev_start_complete(v);
}
}  // namespace

void wlan_vdev_start_complete(wlan_vdev* v) {
  // The station id.
  if (v->type != WLAN_VDEV_TYPE_MONITOR && v->type != WLAN_VDEV_TYPE_NDI && v->subtype != WLAN_VDEV_SUBTYPE_NO_BMISS &&
      !(v->flags4 & WLAN_VDEV_F4_STAID) && v->wal) {
    if (wal_vdev_staid_alloc(wal_vdev_get_pdev(v->wal), v->wal) == 0) v->flags4 |= WLAN_VDEV_F4_STAID;
  }
  if (v->subtype == WLAN_VDEV_SUBTYPE_P2P_GO) wlan_vdev_set_sta_staid(v->dev, 1);
  // Strict timing and the channel request announced.
  if (v->crit_ch_req) resmgr_ocs_ch_req_strict_timing_update(v->crit_ch_req);
  notify(v, WLAN_VDEV_EV_CHAN_REQ);
  // The link's vdev operations.
  if (v->link) {
    resmgr_link_cbs ops = {};
    ops.pause = link_pause;
    ops.pause_done = link_is_paused;
    ops.resume = link_unpause;
    resmgr_link_set_vdev_ops(resmgr_get_ctxt(), v->link, &ops);
  }
  // Start answered and granted.
  v->crit_flags |= WLAN_VDEV_CF_START_RESPONDED;
  v->state_flags |= WLAN_VDEV_ST_GRANTED;
  v->flags2 &= ~WLAN_VDEV_F2_START_IN_PROGRESS;
  // The transmit path may send on the vdev's flow again.
  wlan_vdev_mt_flow_ctrl_msg_send(v->id, 0);
  // A station on its channel logs the beacons it hears until it is up.
  if (v->type == WLAN_VDEV_TYPE_STA && v->conn_byte != WLAN_VDEV_CONN_STATE_UP) {
    if (v->wal) wal_set_allbcn_filter(wal_vdev_get_pdev(v->wal), 1, WLAN_ALLBCN_REQUESTER_START);
    wlan_vdev_mgmt_rx_diag_register(v);
  }
  // The rates' transmit powers come from the PHY's board data, which
  // reports none yet.
  v->max_tx_power_half = 0;
  // A restart resets the peers' non-data rates.
  const uint32_t restart = (v->crit_flags & WLAN_VDEV_CF_RESTART) ? 1 : 0;
  if (restart) {
    wlan_vdev_lock();
    wlan_vdev_iterate_peers(v->dev, v, reset_non_data_rate, nullptr);
    wlan_vdev_unlock();
    v->crit_flags &= (uint16_t)~WLAN_VDEV_CF_RESTART;
    if (v->type == WLAN_VDEV_TYPE_STA) v->crit_flags |= WLAN_VDEV_CF_REL_B;
    if (v->wal) wal_vdev_pause_disable(v->wal, WLAN_PAUSE_MODULE_STOP, 0, nullptr);
  }
  // The firmware's own starts are not answered, but for the MLME's internal
  // start, whose sequence waits for the answer (it never reaches the host).
  const bool own_start = !restart && v->own_start_answer;
  v->own_start_answer = 0;
  if (v->pending_resp != WMI_VDEV_START_RESP_EVENTID && !own_start) return;
  if (start_resp_event(v->id, restart, WLAN_VDEV_START_STATUS_OK, v) == WMI_EVT_BUILT) {
    if (v->pending_resp == WMI_VDEV_START_RESP_EVENTID) v->pending_resp = 0;
  } else if (v->pending_resp == WMI_VDEV_START_RESP_EVENTID) {
    if (restart) v->crit_flags |= WLAN_VDEV_CF_RESTART;
    answer_later(v);
  }
}

void wlan_vdev_mt_flow_ctrl_msg_send(uint32_t flow_id, uint32_t stopped) {
  if (cmnos_thread_started_count() == 0) return;
  cmnos_thread_ctxt* off = wlan_thread_get(WLAN_VDEV_OFFLOAD_THREAD);
  uint8_t* m = static_cast<uint8_t*>(cmnos_thread_msg_buf_alloc(off, WLAN_THREAD_MSG_FLOW_CTRL,
                                                                WLAN_VDEV_FLOW_CTRL_MSG_BYTES));
  wlan_put_le32(m, flow_id);
  wlan_put_le32(m + 4, stopped ? 1u : 0u);
  cmnos_thread_msg_buf_send(off);
}

void wlan_vdev_start_timer_setup(wlan_vdev* v) {
  if ((v->start_timer.flags & CMNOS_TIMER_FLAG_PREPARED) && v->start_timer.next != CMNOS_TIMER_NOT_ARMED) return;
  cmnos_timer_setfn(&v->start_timer, start_answer_timeout, v);
}

uint32_t wlan_phymode_to_chan_width(uint32_t m) {
  constexpr uint8_t w[] = {1, 1, 0, 1, 2, 0, 1, 0, 3, 3};  // phy modes 6 to 15
  return m >= 6 && m <= 15 ? w[m - 6] : 0;
}

int wlan_vdev_reject_vdev_start_request(uint32_t vdev_id, uint32_t restart) {
  return start_resp_event(vdev_id, restart, WLAN_VDEV_START_STATUS_REFUSED, nullptr);
}

void wlan_vdev_crit_ch_req_cb(ocs_ch_req* req, uint32_t event, uintptr_t arg) {
  wlan_vdev* v = reinterpret_cast<wlan_vdev*>(arg);
  if (!v || wlan_vdev_is_free(v) || req != v->crit_ch_req) return;
  if (event == OCS_EV_ON_CHAN) {
    wlan_vdev_on_channel(v);
    return;
  }
  // The critical stretch is over when its one slot ended or, after a
  // release, its stopped slot did; finished means it never came.
  if (event != OCS_EV_SLOT_END && event != OCS_EV_STOPPED && event != OCS_EV_FINISHED) return;
  const bool ended = event != OCS_EV_FINISHED;
  const bool sta = v->type == WLAN_VDEV_TYPE_STA;
  const uint32_t mhz = v->chan ? v->chan->mhz : 0;
  // The other stations of this channel watch their beacons again.
  wlan_vdev_swbmiss_enable_all_sta(v->dev, 1, mhz, WLAN_BMISS_MODULE_CHAN, v->mac_id);
  notify(v, WLAN_VDEV_EV_CHAN_REQ_END);
  if (v->link && (v->type == WLAN_VDEV_TYPE_IBSS || sta)) wlan_vdev_link_set_active(v, 0);
  if (v->flags2 & WLAN_VDEV_F2_HW_MODE_REQ) {
    v->flags2 &= ~WLAN_VDEV_F2_HW_MODE_REQ;
    resmgr_dbsmgr_set_hw_mode_requestor(nullptr, 0, WLAN_HW_MODE_REQUESTER_VDEV);
  }
  resmgr_ocs_ch_req_delete(resmgr_get_ctxt(), v->crit_ch_req);
  v->crit_ch_req = nullptr;
  if (v->type != WLAN_VDEV_TYPE_AP) {
    if (sta && v->wal) wal_set_allbcn_filter(wal_vdev_get_pdev(v->wal), 0, WLAN_ALLBCN_REQUESTER_START);
    const bool active = (v->state_flags & WLAN_VDEV_ST_STARTED) != 0;
    if (ended) {
      if (sta) wlan_vdev_mgmt_rx_diag_deregister(v);
      v->crit_flags &= (uint16_t)~(WLAN_VDEV_CF_REL_A | WLAN_VDEV_CF_REL_B);
      if (active && v->type != WLAN_VDEV_TYPE_IBSS) {
        adapt_times(v);
        wlan_vdev_ch_req_setup(v);
      }
    } else {
      if (sta) {
        wlan_vdev_sched_timer_stop(wlan_vdev_probe_timer(v));
        wlan_vdev_ch_req_drop(&wlan_vdev_sched_of(v).probe_ch_req);
      }
      if (!active) {
        WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u critical request refused: flags %x", v->id, v->crit_flags);
        v->crit_flags &= (uint16_t)~(WLAN_VDEV_CF_REL_A | WLAN_VDEV_CF_REL_B);
      } else if (v->type != WLAN_VDEV_TYPE_MONITOR) {
        v->crit_flags &= (uint16_t)~(WLAN_VDEV_CF_POST_UP | WLAN_VDEV_CF_REL_A | WLAN_VDEV_CF_REL_B);
        if (v->type != WLAN_VDEV_TYPE_IBSS) {
          adapt_times(v);
          wlan_vdev_ch_req_setup(v);
        }
      } else {
        v->crit_flags &= (uint16_t)~(WLAN_VDEV_CF_REL_A | WLAN_VDEV_CF_REL_B);
      }
    }
  } else {
    v->crit_flags &= (uint16_t)~(WLAN_VDEV_CF_REL_A | WLAN_VDEV_CF_REL_B);
    if (!ended) v->crit_flags &= (uint16_t)~WLAN_VDEV_CF_POST_UP;
  }
  // A start still unanswered is refused, once.
  if (!(v->crit_flags & WLAN_VDEV_CF_START_RESPONDED)) {
    const uint32_t restart = (v->crit_flags & WLAN_VDEV_CF_RESTART) ? 1 : 0;
    WLAN_MSG(MSG_LEGACY_ERROR, "vdev %u: channel request event %u before the start response", v->id, event);
    v->crit_flags |= WLAN_VDEV_CF_START_RESPONDED;
    v->flags2 &= ~WLAN_VDEV_F2_START_IN_PROGRESS;
    if (v->pending_resp == WMI_VDEV_START_RESP_EVENTID) {
      if (wlan_vdev_reject_vdev_start_request(v->id, restart) == WMI_EVT_BUILT)
        v->pending_resp = 0;
      else
        answer_later(v);
    }
    if (v->pending_resp == 0) v->crit_flags &= (uint16_t)~WLAN_VDEV_CF_RESTART;
  }
  wlan_vdev_stop_nan_ulw(v);
}

// Stops the vdev's periodic NAN unaligned wake windows, when it has some.
void wlan_vdev_stop_nan_ulw(wlan_vdev* v) {
  const uint32_t id = (v->flags3 & WLAN_VDEV_F3_CRIT_ID) >> 5;
  if (id == NAN_ULW_NONE) return;
  wlan_nan20_start_stop_periodic_ulw(v, 0, 0, 0, NAN_ULW_TIME_US, NAN_ULW_TIME_US, id, 0);
  v->flags3 |= WLAN_VDEV_F3_CRIT_ID;
}

// The link has no active attribute: the update re-reads the channel record only.
void wlan_vdev_link_set_active(wlan_vdev* v, uint32_t) {
  if (!v->link || !resmgr_get_ctxt()) return;
  resmgr_link_attrs a = {};
  a.chan = wlan_vdev_link_chan(v);
  resmgr_update_link(resmgr_get_ctxt(), v->link, &a);
}

void wlan_vdev_crit_ch_req_release(wlan_vdev* v, uint32_t reason) {
  if (!v || !v->crit_ch_req) return;
  const uint32_t state = v->flags2 & WLAN_VDEV_F2_CRIT_STATE;
  if (v->type == WLAN_VDEV_TYPE_IBSS && reason == WLAN_CRIT_REL_CONNECTED) {
    v->crit_flags |= WLAN_VDEV_CF_REL_A;
    WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u critical request released (connected)", v->id);
    resmgr_ocs_ch_req_stop(resmgr_get_ctxt(), v->crit_ch_req);
    return;
  }
  if (v->type == WLAN_VDEV_TYPE_STA) {
    if (reason == WLAN_CRIT_REL_BCN_OFFSET) {
      wlan_vdev_ap_bcn_offset_compute(v->mac_id);
    } else if (reason == WLAN_CRIT_REL_KEYS) {
      v->crit_flags |= WLAN_VDEV_CF_REL_B;
      WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u critical request: keys installed", v->id);
      // A connected station that roamed may calibrate on its home channel again.
      if (v->conn_byte == WLAN_VDEV_CONN_STATE_UP && v->chan && !(v->chan->flags & WLAN_CHAN_F_8) && v->roam_ctx &&
          v->roam_peer_flag31) {
        wlan_vdev_unblock_home_chan_cal(v);
        const wlan_peer* bss = static_cast<const wlan_peer*>(v->bss_peer);
        wlan_mlme_set_stat_mt(v, bss ? bss->mac_addr : v->mac_addr, MLME_STAT_KEYS_DONE);
      }
    } else if (reason == WLAN_CRIT_REL_CONNECTED) {
      v->crit_flags |= WLAN_VDEV_CF_REL_A;
      wlan_vdev_sched_timer_stop(wlan_vdev_probe_timer(v));
      wlan_vdev_ch_req_drop(&wlan_vdev_sched_of(v).probe_ch_req);
    }
    if ((v->crit_flags & (WLAN_VDEV_CF_REL_A | WLAN_VDEV_CF_REL_B)) == (WLAN_VDEV_CF_REL_A | WLAN_VDEV_CF_REL_B)) {
      if (state == WLAN_CRIT_STATE_ENDED) {
        WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u critical request released (reason %u)", v->id, reason);
        resmgr_ocs_ch_req_stop(resmgr_get_ctxt(), v->crit_ch_req);
        wlan_vdev_stop_nan_ulw(v);
      }
    } else if (reason == WLAN_CRIT_REL_BEACON && !(v->flags2 & WLAN_VDEV_F2_DEFER_COUNT)) {
      v->flags2 = (v->flags2 & ~WLAN_VDEV_F2_CRIT_STATE) | WLAN_CRIT_STATE_MAY_END;
    }
    return;
  }
  if (v->type == WLAN_VDEV_TYPE_AP && state == WLAN_CRIT_STATE_ENDED) {
    resmgr_ocs_ch_req_stop(resmgr_get_ctxt(), v->crit_ch_req);
    if (v->wal && (v->wal->flags & WLAN_WAL_VDEV_FLAG_BCN_OFFSET)) wlan_vdev_ap_bcn_offset_compute(v->mac_id);
  }
}

void wlan_vdev_ap_hold_ch_req_cb(ocs_ch_req* req, uint32_t event, uintptr_t arg) {
  wlan_vdev* v = reinterpret_cast<wlan_vdev*>(arg);
  if (!v || wlan_vdev_is_free(v) || req != v->crit_ch_req) return;
  if (event != OCS_EV_STOPPED && event != OCS_EV_FINISHED) return;
  notify(v, WLAN_VDEV_EV_CHAN_REQ_END);
  if (v->subtype == WLAN_VDEV_SUBTYPE_P2P_GO && !(v->p2p_byte & 0x2) && !(v->flags2 & WLAN_VDEV_F2_GO_NOA_OFF))
    wlan_vdev_link_set_active(v, 0);
  wlan_vdev_swbmiss_enable_all_sta(v->dev, 1, v->chan ? v->chan->mhz : 0, WLAN_BMISS_MODULE_CHAN, v->mac_id);
  resmgr_ocs_ch_req_delete(resmgr_get_ctxt(), v->crit_ch_req);
  v->crit_ch_req = nullptr;
}

void wlan_vdev_ap_hold_ch_req(wlan_vdev* v) {
  if (!v) return;
  WLAN_MSG(MSG_LEGACY_HIGH, "wlan_vdev_ap_hold_ch_req: vdev %u critical request %u", v->id, v->crit_ch_req != nullptr);
  if (v->crit_ch_req || !v->chan) return;
  const uint32_t now = cmnos_get_time_us();
  ocs_ch_req_params r{};
  r.start = now;
  r.expiry = now + AP_HOLD_END_US;
  r.duration = AP_HOLD_DUR_US;
  r.interval = AP_HOLD_DUR_US;
  r.flags = OCS_PARAM_F_EXPIRY;
  r.priority = CRIT_PRIORITY;
  wlan_vdev_swbmiss_enable_all_sta(v->dev, 0, v->chan->mhz, WLAN_BMISS_MODULE_CHAN, v->mac_id);
  wlan_vdev_link_set_active(v, 1);
  v->crit_ch_req = wlan_vdev_ch_req_create(v, r, wlan_vdev_ap_hold_ch_req_cb);
  if (!v->crit_ch_req) return;
  resmgr_ocs_ch_req_start(resmgr_get_ctxt(), v->crit_ch_req);
  WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u hold request on %u MHz", v->id, v->chan->mhz);
  notify(v, WLAN_VDEV_EV_CHAN_REQ);
}

void wlan_vdev_start_deferred_cb(uint32_t event, wlan_dev* d) {
  if (!d || event != 0 || d->ant_state != 1) return;
  d->ant_state = 2;
  for (uint32_t i = 0; i < d->vdev_count && i < WLAN_MAX_VDEVS; ++i) {
    wlan_vdev* v = d->vdevs[i];
    if (!v || wlan_vdev_is_free(v) || !(v->flags2 & WLAN_VDEV_F2_ANT_WAIT)) continue;
    v->flags2 &= ~WLAN_VDEV_F2_ANT_WAIT;
    ++d->ant_count;
    v->ant_granted = 1;
    WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u start resumes", v->id);
    wlan_vdev_start_chan_req(v);
  }
}

void wlan_vdev_crit_wait_timer_fn(cmnos_timer*, void* arg) {
  wlan_vdev* v = static_cast<wlan_vdev*>(arg);
  if (v->crit_ch_req && (v->flags2 & WLAN_VDEV_F2_CRIT_STATE) == WLAN_CRIT_STATE_IDLE)
    v->flags2 |= WLAN_CRIT_STATE_MAY_END;
}

namespace {
void probe_req_cb(ocs_ch_req* req, uint32_t event, uintptr_t arg) {
  wlan_vdev* v = reinterpret_cast<wlan_vdev*>(arg);
  if (event != OCS_EV_SLOT_END || !v || req != wlan_vdev_sched_of(v).probe_ch_req) return;
  resmgr_ocs_ch_req_delete(resmgr_get_ctxt(), req);
  wlan_vdev_sched_of(v).probe_ch_req = nullptr;
}
}  // namespace

void wlan_vdev_probe_timer_fn(cmnos_timer*, void* arg) {
  wlan_vdev* v = static_cast<wlan_vdev*>(arg);
  if (!v->chan) return;
  wlan_vdev_ch_req_drop(&wlan_vdev_sched_of(v).probe_ch_req);
  ocs_ch_req_params r{};
  r.start = cmnos_get_time_us();
  r.duration = PROBE_BASE_US + (uint32_t)v->chan->bintval * 1024;
  r.priority = CRIT_PRIORITY;
  wlan_vdev_sched_of(v).probe_ch_req = wlan_vdev_ch_req_create(v, r, probe_req_cb);
  if (wlan_vdev_sched_of(v).probe_ch_req)
    resmgr_ocs_ch_req_start(resmgr_get_ctxt(), wlan_vdev_sched_of(v).probe_ch_req);
}

void wlan_vdev_sched_timers_setup(wlan_vdev* v) {
  cmnos_timer_setfn(wlan_vdev_crit_wait_timer(v), wlan_vdev_crit_wait_timer_fn, v);
  cmnos_timer_setfn(wlan_vdev_probe_timer(v), wlan_vdev_probe_timer_fn, v);
}

void wlan_vdev_stop_chan_req(wlan_vdev* v) {
  wlan_vdev_ch_req_drop(&v->crit_ch_req);
}

void wlan_vdev_release_chan_reqs(wlan_vdev* v) {
  wlan_vdev_stop_chan_req(v);
  wlan_vdev_sched_release(v);
  if (v->link) resmgr_delete_link(resmgr_get_ctxt(), v->link);
  v->link = nullptr;
  wlan_smps_vdev_link_changed(v);
}

// ---- start -----------------------------------------------------------------------

void wlan_vdev_start(wlan_vdev* v, uint32_t requestor, uint32_t hw_ack_disabled, const wlan_vdev_chan_tlv* ch) {
  wlan_dev* d = v->dev;
  // The MAC, the requester and the answer owed.
  const uint32_t mac = wlan_vdev_chan_to_mac(v, ch->mhz);
  v->start_requestor = requestor;
  v->start_flag = hw_ack_disabled;
  if (requestor == WLAN_VDEV_REQUESTOR_HOST) v->pending_resp = WMI_VDEV_START_RESP_EVENTID;
  v->start_answer_tries = 0;
  // Start in progress; keep the device awake.
  v->flags2 |= WLAN_VDEV_F2_START_IN_PROGRESS;
  wlan_vdev_pm_hold_awake(v);
  // Bring an up vdev down and stop it.
  if (v->state_flags & WLAN_VDEV_ST_UP) wlan_vdev_down(v);
  wlan_vdev_stop_common(v);
  if (!(v->state_flags & WLAN_VDEV_ST_RESTART) && v->wal) wal_vdev_pause_reset(v->wal);
  // Clear the stop and answer flags.
  v->flags2 &= ~WLAN_VDEV_F2_STOP_PENDING;
  v->flags4 &= (uint16_t)~WLAN_VDEV_F4_STA_PS;
  v->crit_flags &= (uint16_t)~WLAN_VDEV_CF_START_RESPONDED;
  // Migrate to the channel's MAC.
  A_ASSERT(mac <= 1);
  v->flags2 &= ~(1u << 30);
  if (mac != v->mac_id && v->type != WLAN_VDEV_TYPE_NDI) wlan_vdevs_migrate(d, 1u << v->id, mac);
  // Count the vdev started.
  if (v->type != WLAN_VDEV_TYPE_NDI && !(v->state_flags & WLAN_VDEV_ST_STARTED)) {
    v->state_flags |= WLAN_VDEV_ST_STARTED;
    ++d->started_vdevs;
  }
  // The channel record.
  if (!v->chan) v->chan = static_cast<wlan_vdev_chan*>(_pool_alloc(d->chan_pool));
  if (!v->chan) {
    cmnos_assert("wlan_vdev_start", "wlan_vdev_start", __LINE__);
    return;
  }
  memset(v->chan, 0, sizeof *v->chan);
  fill_chan(v, ch, requestor);
  // Channel flags.
  // An access point on a radar channel: radar detection on its MAC.
  if (is_radar_ap(v)) {
    wlan_phyerr_set_mode_mac(d, mac, WLAN_PHYERR_MODE_RADAR_ON);
    v->chan->flags |= WLAN_CHAN_F_RADAR_AP;
  }
  if (v->type == WLAN_VDEV_TYPE_NDI) v->chan->flags &= (uint16_t)~WLAN_CHAN_F_8;
  // Announce the start and give the lower MAC the channel.
  notify(v, WLAN_VDEV_EV_START);
  if (v->wal) {
    wal_vdev_field_set(v->wal, WAL_VDEV_FIELD_PREV_MHZ, wal_vdev_field_get(v->wal, WAL_VDEV_FIELD_MHZ));
    wal_vdev_field_set(v->wal, WAL_VDEV_FIELD_MHZ, v->chan->mhz);
  }
  v->state_flags &= (uint16_t)~WLAN_VDEV_ST_GRANTED;
  // A radar access point starts paused.
  if (is_radar_ap(v) && v->wal) {
    v->pause_bitmap |= 1u << WLAN_PAUSE_MODULE_RADAR;
    wal_vdev_pause_enable(v->wal, WLAN_PAUSE_MODULE_RADAR, 0, nullptr);
  }
  // The 5 GHz antenna (11, the link attributes, is part of the request stage).
  bool request = true;
  if (v->chan->mhz > MHZ_5G_ANT) {
    if (d->ant_state == 2) {
      ++d->ant_count;
      v->ant_granted = 1;
    } else if (d->ant_state == 1) {
      v->flags2 |= WLAN_VDEV_F2_ANT_WAIT;
      request = false;
    } else {
      const int r = wlan_ant_share_5g_request(d->ant_share_id, WLAN_ANT_CLIENT_KIND, 0, 1, 1, 2);
      if (r >= 0) {
        d->ant_state = 2;
        ++d->ant_count;
        v->ant_granted = 1;
      } else if (r == -2) {
        d->ant_state = 1;
        v->flags2 |= WLAN_VDEV_F2_ANT_WAIT;
        request = false;
      } else if (r == -1) {
        cmnos_assert("wlan_vdev_start", "wlan_vdev_start", __LINE__);
        request = false;
      } else {
        // Neither granted nor pending: nothing will answer the start.
        WLAN_MSG(MSG_LEGACY_ERROR, "vdev %u: 5 GHz antenna answer %d, start waits", v->id, r);
        request = false;
        answer_later(v);
      }
    }
  }
  if (request) wlan_vdev_start_chan_req(v);
  // Log and let the device sleep.
  WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u start: type %u subtype %u", v->id, v->type, v->subtype);
  WLAN_MSG(MSG_LEGACY_HIGH, "vdev start: %u MHz phy mode %u, segments %u", v->chan->mhz, v->chan->phy_mode,
           v->chan->band_center1);
  wlan_vdev_pm_allow_sleep(v);
}

void wlan_vdev_restart(wlan_vdev* v, uint32_t requestor, uint32_t hw_ack_disabled, const wlan_vdev_chan_tlv* ch) {
  v->state_flags |= WLAN_VDEV_ST_RESTART;
  v->crit_flags |= WLAN_VDEV_CF_RESTART;
  if (v->wal) wal_vdev_pause_enable(v->wal, WLAN_PAUSE_MODULE_STOP, 0, nullptr);
  if ((v->state_flags & WLAN_VDEV_ST_UP) || (v->flags2 & WLAN_VDEV_F2_STOP_IN_PROGRESS)) {
    v->flags2 &= ~WLAN_VDEV_F2_STOP_IN_PROGRESS;
    wlan_vdev_down(v);
  }
  wlan_vdev_start(v, requestor, hw_ack_disabled, ch);
  v->state_flags &= (uint16_t)~WLAN_VDEV_ST_RESTART;
}

// ---- up and down -------------------------------------------------------------------

void wlan_vdev_up(wlan_vdev* v, uint32_t aid, const uint8_t* bssid) {
  wlan_dev* d = v->dev;
  // The command layer refused an up of a vdev that is not started.
  A_ASSERT(v->state_flags & WLAN_VDEV_ST_STARTED);
  wlan_vdev_pm_hold_awake(v);
  WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u up: type %u", v->id, v->type);
  v->flags2 &= ~WLAN_VDEV_F2_STOP_PENDING;
  if (!v->chan) v->chan = static_cast<wlan_vdev_chan*>(_pool_alloc(d->chan_pool));
  if (!v->chan) {
    cmnos_assert("wlan_vdev_start", "wlan_vdev_up", __LINE__);
    return;
  }
  memcpy(v->chan->bssid, bssid, 6);
  v->chan->aid = aid;
  if (v->wal) wal_vdev_start(v->wal, bssid, aid);
  // Count the vdev up.
  if (!(v->state_flags & WLAN_VDEV_ST_UP)) {
    v->state_flags |= WLAN_VDEV_ST_UP;
    ++d->up_vdevs;
    if (d->pdev[v->mac_id]) ++d->pdev[v->mac_id]->up_vdevs;
  }
  if (v->wal) wal_vdev_up(v->wal);
  if (v->type != WLAN_VDEV_TYPE_MONITOR) {
    // The beacon interval.
    if (v->type != WLAN_VDEV_TYPE_NDI) v->chan->bintval = v->bintval ? v->bintval : WLAN_BINTVAL_DEFAULT;
    // The command layer refused a station without its BSS peer.
    if (v->type == WLAN_VDEV_TYPE_STA) {
      A_ASSERT(v->bss_peer);
      v->sta_bcn_time = WLAN_STA_BCN_TIME;
      v->sta_flag_byte = 0;
      wlan_vdev_mgmt_rx_diag_deregister(v);
    }
    // The P2P context of a P2P device, client or group owner.
    if (v->subtype == WLAN_VDEV_SUBTYPE_P2P_DEV || v->subtype == WLAN_VDEV_SUBTYPE_P2P_CLI ||
        v->subtype == WLAN_VDEV_SUBTYPE_P2P_GO)
      p2p_dev_init(v);
    // Set up by vdev type.
    if (v->type == WLAN_VDEV_TYPE_IBSS)
      wlan_vdev_up_setup_ibss(v);
    else if (v->type == WLAN_VDEV_TYPE_STA)
      wlan_vdev_up_setup_sta(v, aid);
    else if (v->type == WLAN_VDEV_TYPE_AP)
      wlan_vdev_up_setup_ap(v);
    // Beacon offsets, channel request and the up announced.
    wlan_vdev_ap_bcn_offset_compute(v->mac_id);
    if (v->type == WLAN_VDEV_TYPE_STA) wlan_vdev_ch_req_setup(v);
    notify(v, WLAN_VDEV_EV_UP);
    if (v->subtype == WLAN_VDEV_SUBTYPE_P2P_CLI || v->subtype == WLAN_VDEV_SUBTYPE_P2P_GO)
      wlan_est_linkspeed_vdev_update(v, v->mac_id, 1);
    wlan_vdev_state_change_notify(WLAN_VDEV_SC_UP, v->id);
    // A station's keepalive timer and beacon miss.
    if (v->type == WLAN_VDEV_TYPE_STA && v->ka_interval) wlan_vdev_ka_timer_rearm(v, "wlan_vdev_up()");
    if (v->type == WLAN_VDEV_TYPE_STA) wlan_vdev_bmiss_up(v);
    // Up notified; beacon miss reevaluated.
    v->flags2 |= WLAN_VDEV_F2_UP_NOTIFIED;
    wlan_bmiss_mac_reevaluate(d, v->mac_id);
  }
  wlan_vdev_update_multichan_vote(d, v->mac_id);
  wlan_vdev_pm_allow_sleep(v);
}

void wlan_vdev_up_setup_sta(wlan_vdev* v, uint32_t aid) {
  if (v->chan) v->chan->aid = aid;
  wlan_vdev_misc_sta_up(v);
  // A channel request held at up is released once the station is settled.
  if (v->crit_ch_req) v->state_flags |= WLAN_VDEV_ST_CHREQ_AT_UP;
}

void wlan_vdev_up_setup_ibss(wlan_vdev* v) {
  wlan_vdev_misc_ibss_up(v);
  if (v->crit_ch_req) v->state_flags |= WLAN_VDEV_ST_CHREQ_AT_UP;
  // The beacon queue's contention window.
  wlan_beacon_tbtt_cb_register(v);
  // Reliable multicast: an IBSS vdev gets its context at its first up.
  if (!v->rmc) wlan_rmc_vdev_activate(wlan_rmc_vdev_attach(v->dev, v, WLAN_RMC_PEER_MAX));
}

void wlan_vdev_up_setup_ap(wlan_vdev* v) {
  // Radar detection on the channel is over: traffic may flow.
  if (v->chan->flags & WLAN_CHAN_F_RADAR) {
    v->chan->flags &= (uint16_t)~WLAN_CHAN_F_RADAR;
    wlan_phyerr_set_mode_mac(v->dev, v->mac_id, WLAN_PHYERR_MODE_RADAR_OFF);
    v->pause_bitmap &= ~(1u << WLAN_PAUSE_MODULE_RADAR);
    if (v->wal) wal_vdev_pause_disable(v->wal, WLAN_PAUSE_MODULE_RADAR, 0, nullptr);
  }
  memcpy(v->chan->bssid, v->mac_addr, 6);
  // Offloaded beacons: the beacon queue's contention and the transmit
  // path's answer for them.
  if (wlan_beacon_tx_offload_enabled()) wlan_beacon_tbtt_cb_register(v);
  v->flags2 = (v->flags2 & ~WLAN_VDEV_F2_CRIT_STATE) | WLAN_VDEV_F2_CRIT_GRANTED;
  v->flags4 |= WLAN_VDEV_F4_MGMT_10;
}

void wlan_vdev_down(wlan_vdev* v) {
  wlan_dev* d = v->dev;
  // Keep the device awake; note the state.
  A_ASSERT(v->mac_id <= 1);
  wlan_vdev_pm_hold_awake(v);
  // A plain station that is not restarting ends the MLME session of its
  // access point: no more listening, then the session goes at once.
  if (v->type == WLAN_VDEV_TYPE_STA && v->subtype == 0 && !(v->state_flags & WLAN_VDEV_ST_RESTART) && v->bss_peer) {
    const wlan_peer* bp = static_cast<wlan_peer*>(v->bss_peer);
    if (bp->type == WLAN_PEER_TYPE_BSS) {
      WLAN_MSG(MSG_LEGACY_MED, "vdev %u down: MLME session of its access point ends (peer state %u)", v->id,
               bp->state);
      wlan_mlme_session_stop_listen(v, bp->mac_addr);
      (void)wlan_mlme_session_delete(v, bp->mac_addr, WLAN_MLME_DELETE_NOW, nullptr, nullptr);
    }
  }
  const bool was_started = (v->state_flags & WLAN_VDEV_ST_STARTED) != 0;
  const bool was_up = (v->state_flags & WLAN_VDEV_ST_UP) != 0;
  if (was_up && v->type == WLAN_VDEV_TYPE_STA && v->ka_interval) {
    wlan_vdev_ka_timer_stop(v);
    WLAN_MSG(MSG_LEGACY_HIGH, "KA: wlan_vdev_down() -> stop timer");
  }
  wlan_vdev_fils_disc_start(v, 0);
  // An access point's beacon offload lets go of its templates (after the
  // frames still out, when there are any).
  if (v->type == WLAN_VDEV_TYPE_AP && wlan_beacon_tx_offload_enabled()) wlan_beacon_tx_offload_free_bufs(v);
  // and its quiet period ends.
  if (v->type == WLAN_VDEV_TYPE_AP) wlan_quiet_ie_ap_vdev_down(v);
  wlan_vdev_stop_common(v);
  WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u down: type %u", v->id, v->type);
  v->flags2 &= ~WLAN_VDEV_F2_STOP_PENDING;
  // Clear the started state.
  clear_started(v);
  // Release the channel requests.
  if (v->type != WLAN_VDEV_TYPE_NDI) wlan_vdev_release_chan_reqs(v);
  v->flags4 &= (uint16_t)~WLAN_VDEV_F4_STA_PS;
  // Bring the lower MAC's vdev down.
  if (v->wal) wal_vdev_down(v->wal);
  if (was_up) wlan_vdev_ap_bcn_offset_compute(v->mac_id);
  // Announce the down.
  if (was_started) notify(v, WLAN_VDEV_EV_DOWN);
  // Clear the management flags.
  v->flags4 &= (uint16_t)~(WLAN_VDEV_F4_MGMT_7 | WLAN_VDEV_F4_MGMT_10 | WLAN_VDEV_F4_MGMT_1_2);
  // Free the channel record.
  if (v->type != WLAN_VDEV_TYPE_NDI && v->chan) {
    _pool_free(d->chan_pool, v->chan);
    v->chan = nullptr;
  }
  if (v->type != WLAN_VDEV_TYPE_MONITOR && v->subtype != WLAN_VDEV_SUBTYPE_NO_BMISS &&
      v->type != WLAN_VDEV_TYPE_NAN && (v->flags4 & WLAN_VDEV_F4_STAID) && v->wal) {
    wal_vdev_staid_free(wal_vdev_get_pdev(v->wal), v->wal);
    v->flags4 &= (uint16_t)~WLAN_VDEV_F4_STAID;
  }
  if (was_up) {
    wlan_vdev_mac_reevaluate(v->mac_id);
    wlan_bmiss_mac_reevaluate(d, v->mac_id);
  }
  // Reset the pause unless restarting; announce the down.
  const bool restarting = (v->state_flags & WLAN_VDEV_ST_RESTART) != 0;
  if (!restarting && v->wal) wal_vdev_pause_reset(v->wal);
  v->flags2 &= ~WLAN_VDEV_F2_UP_NOTIFIED;
  wlan_vdev_state_change_notify(WLAN_VDEV_SC_DOWN, v->id);
  // Back to MAC 0 unless restarting.
  if (!restarting && v->mac_id == 1) wlan_vdevs_migrate(d, 1u << v->id, 0);
  wlan_vdev_update_multichan_vote(d, v->mac_id);
  wlan_vdev_pm_allow_sleep(v);
}

// ---- stop ------------------------------------------------------------------------

namespace {
void send_stopped(wlan_vdev* v) {
  v->flags2 &= ~(WLAN_VDEV_F2_STOP_PENDING | WLAN_VDEV_F2_STOP_IN_PROGRESS);
  if (v->pending_resp == WMI_VDEV_STOPPED_EVENTID) v->pending_resp = 0;
  wlan_vdev_simple_event(v, WMI_VDEV_STOPPED_EVENTID, WMITLV_TAG_VDEV_STOPPED_EVENT);
}

// The vdev whose lower-MAC vdev is `wv`.
wlan_vdev* vdev_of_wal(const wal_vdev* wv) {
  wlan_dev* d = g_wlan_dev;
  for (uint32_t i = 0; d && wv && i < d->vdev_count && i < WLAN_MAX_VDEVS; ++i)
    if (wlan_vdev* v = d->vdevs[i]; v && !wlan_vdev_is_free(v) && v->wal == wv) return v;
  return nullptr;
}

// Frames still on the vdev's peers: queued in their TIDs or counted pending.
uint32_t frames_pending(wal_vdev* wv) {
  return wv ? wal_vdev_peers_sum_queued(wv->peer_head) + wal_vdev_peers_sum_cnt8(wv->peer_head) : 0;
}

// The lower MAC reports a TID of one of the vdev's peers drained: the stop
// answers once no frame is left on the vdev.
void stop_drained(wal_peer* peer, const uint32_t*) {
  wal_vdev* wv = wal_peer_get_vdev(peer);
  wlan_vdev* v = vdev_of_wal(wv);
  if (!v || !(v->flags2 & WLAN_VDEV_F2_STOP_PENDING) || frames_pending(wv) != 0) return;
  wal_unregister_data_event_notif(nullptr, wv, stop_drained);
  wlan_vdev_mt_flow_ctrl_msg_send(v->id, 1);
  send_stopped(v);
}
}  // namespace

namespace {
// Diag event of a station leaving its channel: MAC id + 1, vdev id, channel
// number, the vdev's state byte, 1, beacon RSSI, BSSID, the first
// beacon-miss count and the BSS peer's rate byte.
void sta_stop_diag(wlan_vdev* v) {
  uint8_t ev[WLAN_VDEV_STOP_DIAG_BYTES] = {};
  ev[0] = (uint8_t)(v->mac_id + 1);
  ev[1] = (uint8_t)v->id;
  const int32_t chan = v->chan ? wlan_freq_to_chan(v->chan->mhz) : 0;
  ev[2] = (uint8_t)(chan > 0 ? chan : 0);
  ev[3] = v->conn_byte;
  ev[4] = 1;
  ev[5] = (uint8_t)brssi_mon_get_bcn_rssi(v);
  if (v->chan) memcpy(ev + 6, v->chan->bssid, 6);
  ev[12] = v->bmiss ? (uint8_t)(v->bmiss->cfg & 0xff) : 0;
  ev[13] = 0;  // the BSS peer keeps no rate byte of its own in this build
  event_report_payload(WLAN_VDEV_STOP_DIAG_EVENT, sizeof ev, ev);
}

// Every MAC's transmit thread flushes the vdev's TID queues.
void post_vdev_flush(wlan_vdev* v) { wal_vdev_flush_tids(v->wal); }
}  // namespace

void wlan_vdev_stop_common(wlan_vdev* v) {
  if (!(v->state_flags & WLAN_VDEV_ST_STARTED)) return;
  wlan_dev* d = v->dev;
  // Settle an owed answer.
  if (v->type != WLAN_VDEV_TYPE_NDI) settle_owed_answer(v);
  if (v->type == WLAN_VDEV_TYPE_AP && v->chan) {
    v->chan->flags &= (uint16_t)~WLAN_CHAN_F_8;
    // Radar detection of the access point ends with it.
    if (v->chan->flags & WLAN_CHAN_F_RADAR_AP_ACTIVE) {
      v->chan->flags &= (uint16_t)~WLAN_CHAN_F_RADAR_AP_ACTIVE;
      wlan_phyerr_set_mode_mac(d, v->mac_id, WLAN_PHYERR_MODE_RADAR_OFF);
    }
  }
  // A station's stop diag.
  if (v->type == WLAN_VDEV_TYPE_STA && !wlan_roam_is_active_vdev(v)) sta_stop_diag(v);
  // Clear the started state.
  clear_started(v);
  // Frames still queued for the vdev are flushed, except across a
  // restart, where only an access point's own management TIDs go.
  const bool restarting = (v->state_flags & WLAN_VDEV_ST_RESTART) != 0;
  if (!restarting && v->wal) {
    wal_vdev_pause_enable(v->wal, WLAN_PAUSE_MODULE_STOP, 0, nullptr);
    if (cmnos_thread_started_count() != 0) post_vdev_flush(v);
  } else if (restarting && v->type == WLAN_VDEV_TYPE_AP && v->bss_peer) {
    if (wal_peer* bp = static_cast<wlan_peer*>(v->bss_peer)->wal) wal_peer_flush_tids(bp, WLAN_VDEV_RESTART_FLUSH_TIDS, WLAN_VDEV_RESTART_FLUSH_REASON);
  }
  // Release a granted antenna.
  if (v->ant_granted) {
    v->ant_granted = 0;
    if (d->ant_count && --d->ant_count == 0) {
      wlan_ant_share_5g_release(d->ant_share_id, WLAN_ANT_CLIENT_KIND);
      d->ant_state = 0;
    }
  }
  v->flags2 &= ~WLAN_VDEV_F2_ANT_WAIT;
  wlan_vdev_release_chan_reqs(v);
  // Clear the state flags.
  v->flags2 &= ~((1u << 11) | (1u << 12));
  v->state_flags &= (uint16_t)~WLAN_VDEV_ST_CHREQ_AT_UP;
  v->flags4 &= (uint16_t)~WLAN_VDEV_F4_STA_PS;
  v->flags2 &= ~((7u << 16) | (1u << 26));
  if (v->subtype == WLAN_VDEV_SUBTYPE_P2P_CLI || v->subtype == WLAN_VDEV_SUBTYPE_P2P_GO)
    wlan_est_linkspeed_vdev_update(v, v->mac_id, 0);
  notify(v, WLAN_VDEV_EV_STOP);
  if (v->wal) wal_vdev_stop(v->wal);
  if (v->wal && (v->type == WLAN_VDEV_TYPE_AP || v->type == WLAN_VDEV_TYPE_IBSS)) {
    // The remaining beaconing vdevs take over the alert; the last one stops it.
    wal_vdev_swba_refire(v->wal);
    wal_vdev_stop_beacon_hw_if_last(v->wal);
  }
  wlan_vdev_state_change_notify(WLAN_VDEV_SC_STOP, v->id);
  // Cancel a resource-manager wait (the resource manager keeps no list of
  // waiting starts: clearing the vdev's waiting state is all).
  if (v->flags2 & WLAN_VDEV_F2_RESMGR_WAIT) {
    v->flags2 &= ~WLAN_VDEV_F2_RESMGR_WAIT;
    v->ocs_resume = nullptr;
    v->ocs_resume_ctx = nullptr;
  }
}

void wlan_unified_vdev_stop(wlan_vdev* v, uint32_t internal) {
  // The MLME configuration goes (once no session is left).
  wlan_mlme_vdev_ctx_reset(v);
  // The answer owed.
  if (!internal) v->pending_resp = WMI_VDEV_STOPPED_EVENTID;
  // Nothing to stop: answer at once.
  if (!(v->flags2 & WLAN_VDEV_F2_STOP_PENDING) && v->type != WLAN_VDEV_TYPE_NDI &&
      !(v->state_flags & (WLAN_VDEV_ST_UP | WLAN_VDEV_ST_STARTED))) {
    send_stopped(v);
    return;
  }
  // Stop in progress; stop the keepalive timer.
  v->flags2 |= WLAN_VDEV_F2_STOP_IN_PROGRESS;
  wlan_vdev_pm_hold_awake(v);
  if ((v->state_flags & WLAN_VDEV_ST_UP) && v->type == WLAN_VDEV_TYPE_STA && v->ka_interval) {
    wlan_vdev_ka_timer_stop(v);
    WLAN_MSG(MSG_LEGACY_HIGH, "KA: wlan_vdev_stop() -> stop timer");
  }
  wlan_vdev_stop_common(v);
  // Frames pending: wait until the queues drain.
  if (v->wal && frames_pending(v->wal) != 0) {
    if (wal_register_data_event_notif(nullptr, v->wal, stop_drained, WAL_DATA_EV_QUEUES_DRAINED) != WAL_STATUS_OK)
      cmnos_assert("wlan_vdev_start", "wlan_unified_vdev_stop", __LINE__);
    v->flags2 |= WLAN_VDEV_F2_STOP_PENDING;
    WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u stop: %u frames queued, %u pending, waiting", v->id,
             wal_vdev_peers_sum_queued(v->wal->peer_head), wal_vdev_peers_sum_cnt8(v->wal->peer_head));
    wlan_vdev_pm_allow_sleep(v);
    return;
  }
  // Flow control, log and answer.
  wlan_vdev_mt_flow_ctrl_msg_send(v->id, 1);
  WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u stopped", v->id);
  send_stopped(v);
  wlan_vdev_pm_allow_sleep(v);
}

ocs_ch_req* wlan_vdev_ch_req_create(wlan_vdev* v, const ocs_ch_req_params& p, ocs_ch_req_cb cb) {
  resmgr_ctxt* rm = resmgr_get_ctxt();
  if (!v || !v->chan || !rm) return nullptr;
  const resmgr_home_chan c = wlan_vdev_req_chan(v);
  // The scheduler serves only channels a virtual channel stands for.
  if (!resmgr_vcm_find_virtual_chan(rm, &c)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "vdev %u: no virtual channel for %u MHz, no channel request", v->id, c.chan);
    return nullptr;
  }
  return resmgr_ocs_ch_req_create(rm, &c, &p, cb, (uintptr_t)v);
}

void wlan_vdev_ch_req_drop(ocs_ch_req** r) {
  if (!*r) return;
  resmgr_ocs_ch_req_stop(resmgr_get_ctxt(), *r);
  resmgr_ocs_ch_req_delete(resmgr_get_ctxt(), *r);
  *r = nullptr;
}

resmgr_chan_rec* wlan_vdev_link_chan(wlan_vdev* v) {
  resmgr_chan_rec& r = wlan_vdev_link_chans[v->id % WLAN_MAX_VDEVS];
  r = {};
  r.chan = v->chan ? v->chan->mhz : (uint16_t)RESMGR_CHAN_NONE;
  if (v->chan) {
    r.band_center = v->chan->band_center1;
    r.band_center2 = v->chan->band_center2;
    r.phy_mode = v->chan->phy_mode;
    // Links of the two wide modes are told apart on one channel by their
    // per-link number: the second centre, or the first when there is none.
    if (r.phy_mode == RESMGR_PHY_MODE_WIDE_A || r.phy_mode == RESMGR_PHY_MODE_WIDE_B)
      r.link_chan_num = r.band_center2 ? r.band_center2 : (r.band_center ? r.band_center : r.chan);
    r.chan_flags = v->chan->flags;
    r.tx_power = v->chan->power;
    r.reg_info[0] = v->chan->reg_a;
    r.reg_info[1] = v->chan->reg_b;
  }
  return &r;
}

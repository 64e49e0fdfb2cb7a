// Thermal manager.
//
// Temperature window: the lower MAC hands every temperature sample to
// wlan_thermal_temp_update; while the host has reporting enabled (0x1d00a),
// a sample outside the window [lower, upper] is sent to the host as event
// 0x1d00c. The firmware never moves the window; the host decides.
//
// Duty-cycle mitigation, per MAC: clients (0 the host through 0x1d017, 1-4
// the lower MAC's flow-control events) request it; while any does, the
// peers of the MAC's active vdevs are paused for the off time and released
// for the rest of each period, the on phase aligned to the beacon timing of
// those vdevs (re-synchronised every 5 s):
//
//   idle --enable--> on --(period - off)--> off --(off)--> on ...
//                     \--hold (power save, throughput watch)--> held
//
// While the host's request is active the traffic monitor reports the
// throughput once a second; low throughput holds the mitigation (the peers
// run free), traffic resumes it. A MAC in power save holds it too.
//
// A host enable with a period of 0 or an off percentage above 100 is
// refused: the off phase would be longer than the period, and a period of
// 0 would re-arm the duty-cycle timer at 0 ms for ever. A disable is served
// whatever its values. Everything runs on "WLAN RT"; no lock is taken.
#include "wlan/device/wlan_thermal.h"
#include "wlan/device/wlan_traffic_mon.h"

#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "resmgr/resmgr_dbsmgr.h"
#include "wlan/device/wlan_vdev_resmgr.h"
#include "wal/core/obj/wal_pdev_cfg.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/power/power_api.h"
#include "wal/core/wal_timer.h"
#include "wal/core/zn_wal_phy_dev.h"

// Checks temperature samples against a window and cycles the peers of a MAC between released and
// paused. The shared state hangs off g_wlan_thermal_ctx: wlan_thermal_init must create it before
// wlan_thermal_pdev_init prepares a MAC, and the mitigation loops pass over MACs that are not
// ready. Host commands, flow control, power save, vdev events and throughput reports lead to
// apply. recompute derives period, off time and offset; apply compares them with the applied
// copies and starts, holds or stops the cycle, and thermal_dc_timer_fn then flips the phases.
// Client bits record who asks for mitigation, hold bits what suspends it.
CMNOS_ASSERT_FILE("wlan_thermal");

// Null until wlan_thermal_init has run; the temperature and mitigation entry points test it before
// use.
WLAN_BSS wlan_thermal_ctx* g_wlan_thermal_ctx;

namespace {

enum : uint32_t {
  // An enable word of 2 in the window command asks for one reading; thermal_window_cmd answers it
  // without touching the window.
  THERMAL_ENABLE_GET_TEMP = 2,
  THERMAL_SVC_A = 47,
  THERMAL_SVC_B = 140,
  // Vdev types and subtypes the beacon alignment tells apart.
  THERMAL_VDEV_STA = 1,
  THERMAL_VDEV_AP = 2,
  THERMAL_SUB_P2P_CLI = 2,
  THERMAL_SUB_P2P_GO = 3,
  // Flow-control sub-types of event 0x10000000.
  CFCM_SUB_1 = 1,
  CFCM_SUB_23 = 23,
  CFCM_SUB_25 = 25,
  // Power states of event 0x200.
  PS_STATE_DOWN_1 = 1,
  PS_STATE_UP = 2,
  PS_STATE_DOWN_3 = 3,
  XPUT_LOW_START = 1,
};
// A client's number is its bit position in clients: the host (0) gives 0x01, flow-control sub-type
// 1 gives 0x02.
constexpr uint8_t HOST_BIT = 1u << WLAN_THERMAL_CLIENT_HOST;
constexpr uint8_t CFCM1_BIT = 1u << WLAN_THERMAL_CLIENT_CFCM_1;

void thermal_dc_timer_fn(cmnos_timer* timer, void* arg);

wlan_dev* dev(void) { return g_wlan_dev; }

// Relies on the pdev's count of up vdevs instead of walking the slots; a MAC whose pdev is not set
// has none.
bool has_active_vdev(const wlan_thermal_pdev* t) {
  wlan_dev* d = dev();
  return d && t->pdev && t->pdev->up_vdevs > 0;
}

// The active vdevs of the MAC (up, not free), in slot order.
template <typename F>
void for_each_active_vdev(const wlan_thermal_pdev* t, F f) {
  wlan_dev* d = dev();
  if (!d) return;
  for (uint32_t i = 0; i < d->vdev_count && i < WLAN_MAX_VDEVS; ++i) {
    wlan_vdev_pdev_view v;
    // The MAC is read afresh on each walk, so a vdev that has migrated is visited under its new
    // MAC.
    if (wlan_vdev_pdev_view_get(d, i, &v) && v.up && v.mac_id == t->mac) f(v);
  }
}

// Picks one offset in milliseconds from the next beacon times. P2P wins over AP and AP over STA;
// among several vdevs of the winning kind the last in slot order counts. An AP at 23400 us and a
// STA at 61000 us give 23. With no active vdev the result is 0.
uint32_t beacon_offset(const wlan_thermal_pdev* t) {
  bool p2p = false, ap = false, sta = false;
  uint32_t p2p_off = 0, ap_off = 0, sta_off = 0;
  for_each_active_vdev(t, [&](const wlan_vdev_pdev_view& v) {
    const uint32_t ms = v.next_tbtt_us / 1000;
    // The subtype is tested first, so that a P2P vdev is not counted as a plain AP or STA because
    // of its type.
    if (v.subtype == THERMAL_SUB_P2P_GO || v.subtype == THERMAL_SUB_P2P_CLI) {
      p2p = true;
      p2p_off = ms;
      if (v.subtype == THERMAL_SUB_P2P_GO)
        WLAN_MSG(MSG_LEGACY_MED, "THERMAL_DEBUG P2P GO OFFSET = %d", ms);
      else
        WLAN_MSG(MSG_LEGACY_MED, "THERMAL_DEBUG P2P CLIENT OFFSET = %d", ms);
    } else if (v.type == THERMAL_VDEV_AP) {
      ap = true;
      ap_off = ms;
      WLAN_MSG(MSG_LEGACY_MED, "THERMAL_DEBUG SAP OFFSET = %d", ms);
    } else if (v.type == THERMAL_VDEV_STA) {
      sta = true;
      sta_off = ms;
      WLAN_MSG(MSG_LEGACY_MED, "THERMAL_DEBUG STA OFFSET = %d", ms);
    }
  });
  return p2p ? p2p_off : ap ? ap_off : sta ? sta_off : 0;
}

// Replaces a pending expiry. The product is widened to 64 bits because more than 4294967 ms would
// overflow 32 bits when turned into microseconds.
void arm_ms(cmnos_timer* timer, uint32_t ms) {
  cmnos_timer_disarm(timer);
  cmnos_timer_arm(timer, (uint64_t)ms * 1000u, 0);
}

// Derives period, off and offset from the host's values, the number of home channels and the
// beacons. The running cycle is left alone: apply has to follow before new values take effect. The
// sync timer is restarted from zero, so each call also puts off the next synchronisation.
void recompute(wlan_thermal_pdev* t) {
  const uint32_t home = wlan_dev_home_channels(t->pdev ? t->pdev->dev : nullptr, t->mac);
  cmnos_timer_disarm(&t->sync_timer);
  t->offset = 0;
  if (t->active && has_active_vdev(t)) {
    WLAN_MSG(MSG_LEGACY_MED, "THERMAL_DEBUG Periodal Sync timer started");
    // While flow-control sub-type 1 asks, nothing is aligned: the offset stays 0 and no
    // synchronisation is armed, as apply then opens with the off phase at once.
    if (!(t->clients & CFCM1_BIT)) {
      cmnos_timer_arm(&t->sync_timer, WLAN_THERMAL_SYNC_US, 0);
      t->offset = beacon_offset(t);
    }
  }
  if (home == 2) {
    t->period = WLAN_THERMAL_TWO_HOME_PERIOD;
    // Scaling keeps the off share when the period shrinks: 30 ms of 100 becomes 15 ms of 50. The
    // test on the host period avoids a division by zero.
    t->off = t->host_period ? (uint32_t)((uint64_t)t->host_off * WLAN_THERMAL_TWO_HOME_PERIOD / t->host_period) : 0;
  } else {
    t->period = t->host_period;
    t->off = t->host_off;
  }
}

// Stops the cycle when on is false; otherwise starts, restarts, holds or leaves it, going by the
// values recompute stored. An unchanged running cycle is not restarted, so repeated calls do not
// stretch the current phase.
void apply(wlan_thermal_pdev* t, bool on) {
  if (!on) {
    // Peers are released before the duty-cycle timer is stopped, since without the timer nothing
    // would end their pause.
    if (t->paused) wlan_thermal_pause_unpause(t, 0);
    cmnos_timer_disarm(&t->dc_timer);
    cmnos_timer_disarm(&t->sync_timer);
    // A caller that stops the cycle because of a hold writes HELD over this after the call.
    t->state = WLAN_THERMAL_ST_IDLE;
    t->applied_period = t->applied_off = t->applied_offset = 0;
    return;
  }
  // State and timers stay as they are here; the vdev UP event calls apply again once there are
  // peers to pause.
  if (!has_active_vdev(t)) {
    WLAN_MSG(MSG_LEGACY_MED, "Mitigation enable: No vdevs active, return");
    return;
  }
  if (t->hold) {
    WLAN_MSG(MSG_LEGACY_MED, "Mitigation enable: But suspended 0x%x", t->hold);
    t->state = WLAN_THERMAL_ST_HELD;
    // The release is left to the timer callback, which finds HELD, unpauses the peers if needed
    // and does not re-arm.
    arm_ms(&t->dc_timer, 0);
    return;
  }
  // Only a running duty cycle can be unchanged: the applied values a MAC
  // starts with are the defaults, which a first request of 100 ms at 50 %
  // must still start.
  const bool running = t->state == WLAN_THERMAL_ST_ON || t->state == WLAN_THERMAL_ST_OFF;
  if (running && t->period == t->applied_period && t->off == t->applied_off && t->offset == t->applied_offset) {
    WLAN_MSG(MSG_LEGACY_MED, "Mitigation enable: No change in config, return");
    return;
  }
  t->applied_period = t->period;
  t->applied_off = t->off;
  t->applied_offset = t->offset;
  uint32_t first;
  if (t->clients & CFCM1_BIT) {
    t->state = WLAN_THERMAL_ST_OFF;
    wlan_thermal_pause_unpause(t, 1);
    first = t->off;
  } else {
    t->state = WLAN_THERMAL_ST_ON;
    if (t->paused) wlan_thermal_pause_unpause(t, 0);
    // The offset lengthens the first on phase and thereby shifts the later ones: period 100, off
    // 50 and offset 20 give 70 ms on, then 50 ms off and 50 ms on in turn.
    first = t->offset + (t->period - t->off);
  }
  arm_ms(&t->dc_timer, first);
}

// Suspends the mitigation until the monitor reports a transmit status of 1. The monitor keeps a
// single thermal requester, so a registration for a second MAC is refused there; the existing one
// still covers it, because the report is applied to the ready MACs together.
void xput_watch_start(wlan_thermal_pdev* t) {
  t->hold |= WLAN_THERMAL_HOLD_XPUT;
  t->state = WLAN_THERMAL_ST_HELD;
  cmnos_timer_disarm(&t->dc_timer);
  wlan_traffic_mon_soc_register(wlan_traffic_mon_soc_get(dev()));
}
// Drops the throughput hold alone; a power-save hold stays. The caller has to run apply for the
// change to reach the cycle.
void xput_watch_stop(wlan_thermal_pdev* t) {
  t->hold &= ~WLAN_THERMAL_HOLD_XPUT;
  wlan_traffic_mon_soc_deregister(wlan_traffic_mon_soc_get(dev()));
}

// Flips the phase at an expiry and re-arms for the next one. It uses the applied copies, so a
// recompute in mid-cycle cannot mix old and new phase lengths. In the idle state an expiry does
// nothing.
void thermal_dc_timer_fn(cmnos_timer*, void* arg) {
  wlan_thermal_pdev* t = static_cast<wlan_thermal_pdev*>(arg);
  switch (t->state) {
    case WLAN_THERMAL_ST_ON:
      if (!t->paused) wlan_thermal_pause_unpause(t, 1);
      arm_ms(&t->dc_timer, t->applied_off);
      t->state = WLAN_THERMAL_ST_OFF;
      break;
    case WLAN_THERMAL_ST_OFF:
      if (t->paused) wlan_thermal_pause_unpause(t, 0);
      // The off time must not exceed the period, or this unsigned difference would wrap to a huge
      // delay. The limit of 100 percent on a host enable and the scaling in recompute keep to
      // that.
      arm_ms(&t->dc_timer, t->applied_period - t->applied_off);
      t->state = WLAN_THERMAL_ST_ON;
      break;
    case WLAN_THERMAL_ST_HELD:
      cmnos_timer_disarm(&t->sync_timer);
      if (t->paused) wlan_thermal_pause_unpause(t, 0);
      break;
    default:
      break;
  }
}

// Lower-MAC events: flow control carries {sub-type, value}, the second flow
// control {value}, power save {sub-type, power state}.
void thermal_flow_ctrl_handler(void*, wal_pdev_event* ev, void* arg) {
  wlan_thermal_pdev* t = static_cast<wlan_thermal_pdev*>(arg);
  if (!t || !ev) return;
  uint32_t client, value;
  if (ev->type == WLAN_THERMAL_EV_FLOW_CTRL) {
    switch (ev->data[0]) {
      case CFCM_SUB_1: client = WLAN_THERMAL_CLIENT_CFCM_1; break;
      case CFCM_SUB_23: client = WLAN_THERMAL_CLIENT_CFCM_23; break;
      case CFCM_SUB_25: client = WLAN_THERMAL_CLIENT_CFCM_25; break;
      default:
        WLAN_MSG(MSG_LEGACY_ERROR, "Invalid CFCM client");
        return;
    }
    value = ev->data[1];
  } else if (ev->type == WLAN_THERMAL_EV_FLOW_CTRL2) {
    client = WLAN_THERMAL_CLIENT_FC2;
    value = ev->data[0];
  } else {
    return;
  }
  const bool en = value == 1;
  const uint32_t period = en ? (uint32_t)WLAN_THERMAL_DEFAULT_PERIOD : 0u;
  const uint32_t off = en ? (uint32_t)WLAN_THERMAL_DEFAULT_OFF : 0u;
  wlan_thermal_handle_mitigation_cmd(t->mac, en, period, off, client);
}

// Sets or clears the power-save hold by the state in the event's second word; other states change
// nothing.
void thermal_power_save_handler(void*, wal_pdev_event* ev, void* arg) {
  wlan_thermal_pdev* t = static_cast<wlan_thermal_pdev*>(arg);
  if (!t || !ev || ev->type != WLAN_THERMAL_EV_POWER_SAVE) return;
  const uint32_t st = ev->data[1];
  WLAN_MSG(MSG_LEGACY_MED, "PDEV_POWERSAVE event received power_state = %d", st);
  if (st == PS_STATE_DOWN_1 || st == PS_STATE_DOWN_3) {
    // The bit is set even when no client asks, so a request that arrives during power save starts
    // out held.
    t->hold |= WLAN_THERMAL_HOLD_PS;
    if (t->active) {
      apply(t, false);
      WLAN_MSG(MSG_LEGACY_MED, "PDEV_POWERSAVE stopped as mac is DOWN");
    }
    // apply has just written IDLE, so HELD has to come after it.
    t->state = WLAN_THERMAL_ST_HELD;
  } else if (st == PS_STATE_UP) {
    t->hold &= ~WLAN_THERMAL_HOLD_PS;
    if (t->active) {
      // The stop cancelled the sync timer and cleared the applied copies; this brings back the
      // timer and a fresh beacon offset before the restart. A throughput hold that is still set
      // keeps the mitigation suspended.
      recompute(t);
      apply(t, true);
      WLAN_MSG(MSG_LEGACY_MED, "PDEV_POWERSAVE resumed as mac is UP");
    }
  }
}

void thermal_window_cmd(const void* tlvs) {
  wlan_thermal_ctx* c = g_wlan_thermal_ctx;
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (!c || !e) {
    WLAN_MSG(MSG_LEGACY_ERROR, "thermal window: no structure, ignored");
    return;
  }
  const int32_t lower = (int32_t)wmitlv_word(e, WMI_THERMAL_WINDOW_W_LOWER);
  const int32_t upper = (int32_t)wmitlv_word(e, WMI_THERMAL_WINDOW_W_UPPER);
  const uint32_t enable = wmitlv_word(e, WMI_THERMAL_WINDOW_W_ENABLE);
  if (enable == THERMAL_ENABLE_GET_TEMP) {
    wlan_thermal_get_temp_cmd();
    return;
  }
  c->enabled = enable != 0;
  // An upper bound below the lower one is no window either.
  if (enable && lower >= 0 && upper <= (int32_t)WLAN_THERMAL_TEMP_MAX && upper >= lower) {
    c->lower = (int16_t)lower;
    c->upper = (int16_t)upper;
  } else {
    c->lower = 0;
    c->upper = WLAN_THERMAL_TEMP_MAX;
  }
}

// Unpacks the host's command for the common handler. Without a level element the off percentage
// stays 0; levels after the first are not read.
void thermal_mitigation_cmd(const void* tlvs) {
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (!e) {
    WLAN_MSG(MSG_LEGACY_ERROR, "thermal mitigation: no structure, ignored");
    return;
  }
  const wmitlv_array_entry* lv = wmitlv_entry(tlvs, 1);
  uint32_t off_percent = 0;
  if (lv && lv->ptr && lv->count) {
    // The first level's off percentage (word 3 of the element).
    off_percent = wlan_get_le32(static_cast<const uint8_t*>(lv->ptr) + 12);
  }
  wlan_thermal_handle_mitigation_cmd(
      wmitlv_word(e, WMI_THERMAL_MITIGATION_W_PDEV_ID) & 0xff, wmitlv_word(e, WMI_THERMAL_MITIGATION_W_ENABLE),
      wmitlv_word(e, WMI_THERMAL_MITIGATION_W_PERIOD_MS), off_percent, WLAN_THERMAL_CLIENT_HOST);
}

// The order inside a row matters: thermal_mitigation_cmd reads the structure as entry 0 and the
// level array as entry 1.
constexpr uint32_t wlan_thermal_desc[] = {
    WMITLV_ROW(WMI_THERMAL_SET_TEMP_WINDOW_CMDID,
               WMITLV_STRUC(WMITLV_TAG_THERMAL_WINDOW_CMD, WMI_THERMAL_WINDOW_CMD_SIZE)),
    WMITLV_ROW(WMI_THERMAL_MITIGATION_CMDID, WMITLV_STRUC(WMITLV_TAG_THERMAL_MITIGATION_CMD, WMI_THERMAL_MITIGATION_CMD_SIZE),
               WMITLV_VAR(WMITLV_TAG_ARRAY_STRUC, WMI_THERMAL_LEVEL_SIZE)),
};
const wmi_dispatch_entry wlan_thermal_rows[] = {
    {wlan_thermal_mgmt_wmi_cmd, WMI_THERMAL_SET_TEMP_WINDOW_CMDID, 0},
    {wlan_thermal_mgmt_wmi_cmd, WMI_THERMAL_MITIGATION_CMDID, 0},
};

}  // namespace

WLAN_DATA wmi_dispatch_table wlan_thermal_dispatch_table =
    wmi_dispatch_table_of(wlan_thermal_rows, WMI_DISPATCH_THREAD_RX, wlan_thermal_desc);

// A repeated call reuses the block but zeroes it, which clears the ready marks, so
// wlan_thermal_pdev_init has to follow again for the MACs.
void wlan_thermal_init(wlan_dev* d) {
  if (!g_wlan_thermal_ctx)
    g_wlan_thermal_ctx = (wlan_thermal_ctx*)cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(wlan_thermal_ctx));
  wlan_thermal_ctx* c = g_wlan_thermal_ctx;
  memset(c, 0, sizeof *c);
  c->lower = 0;
  c->upper = WLAN_THERMAL_TEMP_MAX;
  // Hooked after the window is filled in, so the first sample meets valid bounds.
  wal_soc_set_temp_hook(wlan_thermal_temp_update);
  wlan_pdev_register_wmi_service(d, THERMAL_SVC_A);
  wlan_pdev_register_wmi_service(d, THERMAL_SVC_B);
  _WMI_RegisterDispatchTable(&wlan_thermal_dispatch_table);
}

// Puts one MAC into the idle state with default timing and connects its timers and event handlers,
// which receive the MAC's state as their argument. It does nothing before wlan_thermal_init or for
// a MAC index out of range.
void wlan_thermal_pdev_init(wlan_pdev* pdev) {
  wlan_thermal_ctx* c = g_wlan_thermal_ctx;
  if (!c || !pdev || pdev->mac_id >= WAL_MAX_MACS) return;
  wlan_thermal_pdev* t = &c->mac[pdev->mac_id];
  memset(t, 0, sizeof *t);
  t->pdev = pdev;
  t->mac = pdev->mac_id;
  t->applied_period = t->host_period = t->period = WLAN_THERMAL_DEFAULT_PERIOD;
  t->applied_off = t->host_off = t->off = WLAN_THERMAL_DEFAULT_OFF;
  cmnos_timer_setfn(&t->dc_timer, thermal_dc_timer_fn, t);
  cmnos_timer_setfn(&t->sync_timer, wlan_thermal_periodical_sync_to_bcn, t);
  // The MAC's arbiter requester, allowing sleep until it is asked otherwise.
  t->pm_req = wlan_pm_arbiter_create_instance(pdev->pm_arbiter, WLAN_THERMAL_PM_REQUESTER, pdev->mac_id);
  if (t->pm_req) wlan_pm_arbiter_request(pdev->pm_arbiter, t->pm_req, WLAN_PM_ALLOW_SLEEP);
  if (pdev->wal) {
    wal_pdev_register_event_handler(pdev->wal, thermal_flow_ctrl_handler, t,
                                    WLAN_THERMAL_EV_FLOW_CTRL | WLAN_THERMAL_EV_FLOW_CTRL2);
    wal_pdev_register_event_handler(pdev->wal, thermal_power_save_handler, t, WLAN_THERMAL_EV_POWER_SAVE);
  }
  // Set last, because the mitigation and throughput loops and a migration take it as proof that
  // timers and defaults are in place.
  t->ready = 1;
}

void wlan_thermal_mgmt_wmi_cmd(void*, uint32_t cmd_id, void* tlvs, uint32_t) {
  WLAN_MSG(MSG_LEGACY_MED, "wlan_thermal_mgmt_wmi_cmd case : 0x%x", cmd_id);
  if ((cmd_id >> WMI_GROUP_SHIFT) != (WMI_THERMAL_MITIGATION_CMDID >> WMI_GROUP_SHIFT)) return;
  if (cmd_id == WMI_THERMAL_SET_TEMP_WINDOW_CMDID)
    thermal_window_cmd(tlvs);
  else if (cmd_id == WMI_THERMAL_MITIGATION_CMDID)
    thermal_mitigation_cmd(tlvs);
}

// Reports one reading on request, even with reporting disabled or the value inside the window.
void wlan_thermal_get_temp_cmd(void) {
  wlan_thermal_ctx* c = g_wlan_thermal_ctx;
  const int32_t t = wal_get_temperature();
  if (c) c->last = (int16_t)t;
  WLAN_MSG(MSG_LEGACY_HIGH, "thermal: temperature %d", t);
  wlan_thermal_send_temp_event(t);
}

void wlan_thermal_temp_update(int32_t t) {
  wlan_thermal_ctx* c = g_wlan_thermal_ctx;
  if (!c) return;
  c->last = (int16_t)t;
  if (!c->enabled) return;
  if (++c->readings >= WLAN_THERMAL_LOG_EVERY) {
    c->readings = 0;
    WLAN_MSG(MSG_LEGACY_MED, "thermal: reading %d", t);
  }
  // Both bounds count as inside: with a window of 10 to 60, 60 is quiet and 61 sends an event.
  // Further samples outside send further events.
  if (t < c->lower || t > c->upper) {
    WLAN_MSG(MSG_LEGACY_HIGH, "thermal: %d outside [%d, %d]", t, c->lower, c->upper);
    wlan_thermal_send_temp_event(t);
  }
}

// Builds and sends one temperature event. A negative temperature travels as its two's complement
// bits. Without a buffer the reading is dropped, not queued.
int wlan_thermal_send_temp_event(int32_t t) {
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, WMI_THERMAL_TEMP_EVENT_LEN);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "thermal: no event buffer, temperature %d dropped", t);
    return WMI_EVT_NO_BUFFER;
  }
  wmi_tlv_writer w = {ev->payload, WMI_THERMAL_TEMP_EVENT_LEN};
  // The TLV length leaves out its own header, while the event length includes it.
  w.tlv(WMITLV_TAG_THERMAL_TEMP_EVENT, WMI_THERMAL_TEMP_EVENT_LEN - WMITLV_HDR_LEN);
  w.u32((uint32_t)t);
  if (g_wlan_thermal_ctx) ++g_wlan_thermal_ctx->events;
  return wmi_event_send_or_free(ev, WMI_THERMAL_TEMPERATURE_EVENTID, WMI_THERMAL_TEMP_EVENT_LEN);
}

// Adds or removes one client's request on one MAC, or on the whole range for host pdev id 0, then
// recomputes and applies. The arguments are checked before the loop, so a refusal leaves the state
// of every MAC untouched.
int wlan_thermal_handle_mitigation_cmd(uint32_t pdev_id, uint32_t enable, uint32_t period, uint32_t off_percent,
                                       uint32_t client) {
  WLAN_LOG("wlan_thermal_handle_mitigation_cmd pdev id= %d, enable %d,dc = %d, dc_off_percent = %d, client = %d ", pdev_id,
           enable, period, off_percent, client);
  wlan_thermal_ctx* c = g_wlan_thermal_ctx;
  wlan_dev* d = dev();
  if (!c || !d || client >= WLAN_THERMAL_CLIENTS) return -1;
  if (enable && client == WLAN_THERMAL_CLIENT_HOST && (period == 0 || off_percent > 100)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "thermal mitigation: period %u ms, off %u %%: refused", period, off_percent);
    return -1;
  }
  uint32_t first, last;
  if (client == WLAN_THERMAL_CLIENT_HOST && pdev_id == 0) {
    first = 0;
    last = d->mac_count;
  } else {
    // Host pdev id 1 means MAC 0, while the other clients pass the MAC index itself.
    first = client == WLAN_THERMAL_CLIENT_HOST ? pdev_id - 1 : pdev_id;
    last = first + 1;
    if (first >= d->mac_count || first >= WAL_MAX_MACS) {
      WLAN_MSG(MSG_LEGACY_ERROR, "Invalid config : mac_id = %d", first);
      return -1;
    }
  }
  const uint8_t bit = (uint8_t)(1u << client);
  // Turns the percentage into milliseconds: 30 percent of a 200 ms period is 60 ms. The 64-bit
  // product cannot overflow.
  const uint32_t host_off = (uint32_t)((uint64_t)period * off_percent / 100);
  for (uint32_t m = first; m < last; ++m) {
    wlan_thermal_pdev* t = &c->mac[m];
    // A MAC that is not set up is skipped and the command still returns 0.
    if (!t->ready) continue;
    if (!enable) {
      t->clients &= (uint8_t)~bit;
      // With sub-type 1 gone and the host still asking, the mitigation depends on throughput
      // again.
      if (client == WLAN_THERMAL_CLIENT_CFCM_1 && (t->clients & HOST_BIT)) xput_watch_start(t);
      if (client == WLAN_THERMAL_CLIENT_HOST) {
        t->host_period = period;
        t->host_off = host_off;
        // While sub-type 1 still asks, the watch is already off, so there is nothing to stop.
        if (!(t->clients & CFCM1_BIT)) xput_watch_stop(t);
      }
    } else {
      // A request from sub-type 1 overrides the throughput condition: dropping that hold lets the
      // cycle run whatever the traffic.
      if (client == WLAN_THERMAL_CLIENT_CFCM_1 && (t->clients & HOST_BIT)) xput_watch_stop(t);
      if (client == WLAN_THERMAL_CLIENT_HOST) {
        t->host_period = period;
        t->host_off = host_off;
        // Tested before the client's bit is set, so a repeated host enable does not register the
        // watch again or hold a running cycle.
        if (!(t->clients & (HOST_BIT | CFCM1_BIT))) xput_watch_start(t);
      }
      t->clients |= bit;
    }
    t->active = t->clients != 0;
    // Without the host among the clients the timing falls back to 100 ms with 50 ms off, which
    // also replaces the values a host disable has just stored.
    if (t->clients & HOST_BIT) {
      t->period = t->host_period;
      t->off = t->host_off;
    } else {
      t->host_period = t->period = WLAN_THERMAL_DEFAULT_PERIOD;
      t->host_off = t->off = WLAN_THERMAL_DEFAULT_OFF;
    }
    if (t->active) {
      wlan_dev_dyn_sch_en_dis(d, m, WLAN_THERMAL_MODULE_ID, 0);
      recompute(t);
    } else {
      wlan_dev_dyn_sch_en_dis(d, m, WLAN_THERMAL_MODULE_ID, 1);
    }
    apply(t, t->active != 0);
  }
  return 0;
}

// Applies the SoC-wide transmit status to the ready MACs; the receive figures are just logged.
// Status 1 lifts the throughput hold and starts the cycle, 0 or 2 set the hold and stop it, and
// other values change nothing.
void wlan_thermal_adapt_to_soc_xput(void*, uint32_t red_id, uint32_t rx_status, uint32_t rx_xput, uint32_t tx_status,
                                    uint32_t tx_xput) {
  WLAN_LOG("wlan_thermal_adapt_to_soc_xput in last 1 sec red_id = %d, rx_status = %d, rx_xput = %d, tx_status = %d, "
           "tx_xput = %d",
           red_id, rx_status, rx_xput, tx_status, tx_xput);
  wlan_thermal_ctx* c = g_wlan_thermal_ctx;
  wlan_dev* d = dev();
  if (!c || !d) return;
  if (tx_status == XPUT_LOW_START) {
    for (uint32_t m = 0; m < d->mac_count && m < WAL_MAX_MACS; ++m) {
      wlan_thermal_pdev* t = &c->mac[m];
      if (!t->ready) continue;
      t->hold &= ~WLAN_THERMAL_HOLD_XPUT;
      recompute(t);
      apply(t, true);
    }
    WLAN_MSG(MSG_LEGACY_MED, "TM_LOW_XPUT started Mitigation");
  } else if (tx_status == 0 || tx_status == 2) {
    for (uint32_t m = 0; m < d->mac_count && m < WAL_MAX_MACS; ++m) {
      wlan_thermal_pdev* t = &c->mac[m];
      if (!t->ready) continue;
      t->hold |= WLAN_THERMAL_HOLD_XPUT;
      apply(t, false);
      t->state = WLAN_THERMAL_ST_HELD;
    }
    WLAN_MSG(MSG_LEGACY_MED, "TM_LOW_XPUT stopped Mitigation");
  }
}

// Acts on the vdevs active at the time of the call, under the thermal module's own id and for the
// 16 TIDs of the mask. The paused mark lets callers skip a second release.
void wlan_thermal_pause_unpause(wlan_thermal_pdev* t, uint32_t pause) {
  WLAN_MSG(MSG_LEGACY_MED, "THERMAL_DEBUG wlan_thermal_pause_unpause is_pause: 0x%x", pause);
  for_each_active_vdev(t, [&](const wlan_vdev_pdev_view& v) {
    wlan_vdev_pause_peers(v.vdev, WLAN_THERMAL_MODULE_ID, WLAN_THERMAL_TID_MASK, pause);
  });
  t->paused = pause ? 1 : 0;
}

// Refreshes the beacon offset and re-arms itself while a client asks. apply restarts the duty
// cycle when the offset has moved and otherwise leaves a running one undisturbed.
void wlan_thermal_periodical_sync_to_bcn(cmnos_timer*, void* arg) {
  wlan_thermal_pdev* t = static_cast<wlan_thermal_pdev*>(arg);
  t->offset = beacon_offset(t);
  cmnos_timer_disarm(&t->sync_timer);
  WLAN_MSG(MSG_LEGACY_MED, "THERMAL_DEBUG wlan_thermal_periodical_sync_to_bcn offset = %d", t->offset);
  if (t->active) {
    apply(t, true);
    cmnos_timer_arm(&t->sync_timer, WLAN_THERMAL_SYNC_US, 0);
  }
}

void wlan_thermal_vdev_evt_handler(wlan_vdev* vdev, wlan_vdev_event* ev, void* mac_ctx) {
  wlan_thermal_pdev* t = static_cast<wlan_thermal_pdev*>(mac_ctx);
  if (!t || !ev) return;
  WLAN_MSG(MSG_LEGACY_MED, "wlan_thermal_vdev_evt_handlerVdev Evt notif = %d, vdev = %d", ev->code,
           vdev ? vdev->id : 0xffu);
  switch (ev->code) {
    case WLAN_VDEV_EV_DOWN:
    case WLAN_VDEV_EV_STOP:
      recompute(t);
      // While another vdev is still up the cycle goes on; the recomputed values reach it at the
      // next apply, for instance from the sync timer.
      if (t->active && !has_active_vdev(t)) apply(t, false);
      break;
    case WLAN_VDEV_EV_UP:
      recompute(t);
      if (t->active) apply(t, true);
      break;
    case WLAN_VDEV_EV_MIGRATE_END: {
      wlan_thermal_ctx* c = g_wlan_thermal_ctx;
      const uint32_t to = ev->arg2;  // arg: the old MAC, arg2: the new one
      if (!c || to >= WAL_MAX_MACS || !c->mac[to].ready) break;
      wlan_thermal_pdev* n = &c->mac[to];
      recompute(t);
      // The handler is registered anew with the new MAC's state, or later events of this vdev
      // would still act on the old MAC.
      if (vdev && n != t) {
        wlan_vdev_unregister_notif_handler(vdev, wlan_thermal_vdev_evt_handler, t);
        wlan_vdev_register_notif_handler(vdev, wlan_thermal_vdev_evt_handler, n);
      }
      if (t->active && !has_active_vdev(t)) apply(t, false);
      // The new MAC has gained a vdev, so its home channels and beacon offset may differ and its
      // cycle may now have peers to pause.
      recompute(n);
      if (n->active) apply(n, true);
      break;
    }
    default:
      break;
  }
}

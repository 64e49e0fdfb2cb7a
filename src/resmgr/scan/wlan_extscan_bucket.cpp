// Extended scan: the base-period tick, bucket due times and exponential
// periods, the bucket scans at the scheduler and their events, motion
// thinning, and the SSID providers of the bucket scans.
#include <string.h>

#include <initializer_list>

#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "resmgr/scan/wlan_extscan.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/obj/wlan_scan_ops.h"
#include "wlan/device/obj/wlan_vdev.h"

namespace {

constexpr uint32_t kReqSet = 0x2 | 0x4 | 0x8, kReqClear = 0x1 | 0x20 | 0x40;
constexpr uint32_t kSensorMoving = 1, kSensorStationary = 2, kSensorOther = 3;
// Words of 0x2c00a.
enum : uint32_t { MW_VDEV = 1, MW_ENABLE = 2, MW_DIVISOR = 3 };

uint32_t now_ms() { return xbk_time_ms(); }

int bucket_of(const extscan_ctx* c, uint32_t scan_id) {
  if (!scan_id) return -1;
  for (uint32_t i = 0; i < c->nbuckets; ++i)
    if (c->scan_ids[i] == scan_id) return (int)i;
  return -1;
}

uint32_t next_scan_id(extscan_ctx* c) {
  const uint32_t id = c->scan_id_counter;
  c->scan_id_counter = (c->scan_id_counter + 1) & 0xfffu;
  if (!c->scan_id_counter) c->scan_id_counter = 1;
  return id;
}

void frames_on(extscan_ctx* c) {
  (void)wlan_resmgr_register_nondata(XBK_CLIENT, extscan_frame_handler, c, XBK_FRAME_MASK);
  ++c->client_regs;
}
void frames_drop_one(extscan_ctx* c) {
  if (!c->client_regs) return;
  if (--c->client_regs == 0) wlan_resmgr_deregister_nondata(XBK_CLIENT);
}
void frames_drop_all(extscan_ctx* c) {
  if (c->client_regs) wlan_resmgr_deregister_nondata(XBK_CLIENT);
  c->client_regs = 0;
}

// The SSID list of a bucket scan: what the providers give, in slot order, at most 16.
void fill_ssids(extscan_ctx* c, wlan_scan_req* q) {
  uint32_t n = 0;
  for (const xbk_provider& p : c->providers) {
    if (!p.fn || n >= XBK_PROVIDER_SSIDS) continue;
    const uint32_t got = p.fn(p.arg, q->ssids + n, XBK_PROVIDER_SSIDS - n);
    n += got < XBK_PROVIDER_SSIDS - n ? got : XBK_PROVIDER_SSIDS - n;
  }
  q->num_ssids = (uint8_t)n;
}

void cycle_end_report(extscan_ctx* c) {
  if (c->report_flags & XBK_REPORT_CYCLE) {
    xbk_send_operation_event(c, XBK_OP_RESULTS);
    c->report_flags &= ~XBK_REPORT_CYCLE;
  }
}

void motion_reload(extscan_ctx* c) {
  for (uint32_t& cd : c->countdown) cd = c->divisor;
}

void sensor_on(extscan_ctx* c) {
  if (c->motion_sensor_registered) return;
  if (wlan_scan_mawc_register(c->vdev_id, xbk_mawc_cb, c) == 0) c->motion_sensor_registered = 1;
}
void sensor_off(extscan_ctx* c) {
  if (!c->motion_sensor_registered) return;
  (void)wlan_scan_mawc_deregister(c->vdev_id, xbk_mawc_cb, c);
  c->motion_sensor_registered = 0;
}
wlan_vdev* motion_vdev(extscan_ctx* c) { return c->dev ? wlan_vdev_find_vdev(c->dev, c->vdev_id) : nullptr; }

}  // namespace

void xbk_tick(cmnos_timer*, void* arg) {
  auto* c = static_cast<extscan_ctx*>(arg);
  if (!c || !c->running) return;
  xbk_results_new_cycle(c);
  if (c->tick > 0 && c->running_mask) xbk_send_operation_event(c, XBK_OP_CYCLE_OVERRUN);
  c->completed_mask = 0;
  const uint64_t t = c->tick, base = c->base_ms;
  const uint64_t end = t * base;
  bool any_due = false;
  for (uint32_t i = 0; i < c->nbuckets; ++i) {
    extscan_bucket& b = c->buckets[i];
    const bool due = t == 0 || ((t - 1) * base < b.next_due_ms && b.next_due_ms <= end);
    if (!due) continue;
    any_due = true;
    if (t > 0) {
      if (b.max_period_ms > b.cur_period_ms && b.steps && b.scans && b.scans % b.steps == 0)
        b.cur_period_ms *= b.exponent;
      if (b.cur_period_ms > b.max_period_ms) b.cur_period_ms = b.max_period_ms;
      b.next_due_ms = (uint32_t)(end + b.cur_period_ms);
    }
    ++b.scans;
    if (c->motion_on && (c->motion_state == kSensorMoving || c->motion_state == kSensorOther)) {
      if (!c->divisor) continue;
      uint32_t& cd = c->countdown[i];
      if (!cd) cd = c->divisor;
      const bool skip = c->divisor > cd;
      if (--cd == 0) cd = c->divisor;
      if (skip) continue;
    }
    c->report_flags |= b.report_flags & (XBK_REPORT_DISPATCH | XBK_REPORT_CYCLE);
    if (c->scan_ids[i])
      (void)wlan_scan_sch_rem(c->sch, c->vdev_id, XBK_REQUESTER, WLAN_SCAN_REM_SCAN_ID << 24, c->scan_ids[i]);
    c->running_mask |= 1u << i;
    if ((c->report_flags & XBK_REPORT_DISPATCH) && i + 1 == c->nbuckets)
      xbk_send_operation_event(c, XBK_OP_DISPATCHED);
    // The bucket's request.
    wlan_scan_req& q = c->req;
    q.num_chan = b.nchan;
    for (uint32_t k = 0; k < b.nchan && k < WLAN_SCAN_MAX_CHANNELS; ++k) q.chan_list[k] = c->chans[b.first + k];
    q.ie_len = 0;
    q.ie = nullptr;
    fill_ssids(c, &q);
    q.flags = (q.flags | kReqSet) & ~kReqClear;
    wlan_scan_apply_vdev_spoof_cfg(&q, c->vdev_id);
    c->scan_ids[i] = next_scan_id(c);
    const uint32_t was_active = c->scan_active;
    c->scan_active = 1;
    const int st = c->sch ? wlan_scan_sch_add(c->sch, &q, XBK_REQUESTER, c->requester_id, c->priority, &c->scan_ids[i])
                          : -1;
    if (st != 0) {
      WLAN_MSG(MSG_LEGACY_ERROR, "extscan: bucket %u scan not queued (%d)", i, st);
      c->scan_ids[i] = 0;
      c->scan_active = was_active;
      c->running_mask &= ~(1u << i);
      xbk_send_operation_event(c, XBK_OP_BUCKET_FAILED);
    }
  }
  if (any_due && !c->scan_active) cycle_end_report(c);
  ++c->tick;
  cmnos_timer_disarm(&c->tick_timer);
  cmnos_timer_arm(&c->tick_timer, (uint64_t)c->base_ms * 1000u, 0);
}

void xbk_scan_event_handler(wlan_scan_sch_ctxt*, wlan_scan_event* ev, void* arg, uint32_t) {
  auto* c = static_cast<extscan_ctx*>(arg);
  if (!c || !ev || ev->requester != XBK_REQUESTER) return;
  const int i = bucket_of(c, ev->scan_id);
  if (i < 0) return;
  extscan_bucket& b = c->buckets[i];
  c->last_evt = ev->type;
  switch (ev->type) {
    case WLAN_SCAN_EVT_STARTED:
      c->scan_start_ms[i] = now_ms();
      c->fwd_flags = b.fwd_flags;
      frames_on(c);
      if (b.report_flags & (1u << 2)) xbk_send_operation_event(c, XBK_OP_BUCKET_STARTED);
      return;
    case WLAN_SCAN_EVT_FOREIGN_CHANNEL:
      c->fwd_flags = b.fwd_flags;
      return;
    case WLAN_SCAN_EVT_RESTARTED:
    case WLAN_SCAN_EVT_RESUMED:
      c->fwd_flags = b.fwd_flags;
      frames_on(c);
      return;
    case WLAN_SCAN_EVT_BSS_CHANNEL:
      c->fwd_flags = 0;
      return;
    case WLAN_SCAN_EVT_PREEMPTED:
    case WLAN_SCAN_EVT_SUSPENDED:
      frames_drop_one(c);
      c->fwd_flags = 0;
      return;
    case WLAN_SCAN_EVT_COMPLETED:
    case WLAN_SCAN_EVT_DEQUEUED: {
      frames_drop_all(c);
      c->fwd_flags = 0;
      if (b.report_flags & (1u << 3)) xbk_send_operation_event(c, XBK_OP_BUCKET_COMPLETED);
      c->scan_ids[i] = 0;
      c->running_mask &= ~(1u << i);
      c->completed_mask |= 1u << i;
      if (!c->running_mask) {
        c->scan_active = 0;
        cycle_end_report(c);
        ++c->cycle_count;
        ++c->cycle_no;
        if (!(c->cfg_flags & XBK_CFG_NO_RESULTS)) xbk_flush_scan_results(c);
      }
      const uint16_t* chans = c->chans + b.first;
      xwc_after_scan(chans, b.nchan, c->scan_start_ms[i]);
      xhl_check_bssid_lost(chans, b.nchan, c->scan_start_ms[i]);
      xhl_check_ssid_lost(chans, b.nchan, c->scan_start_ms[i], c->nbuckets, (uint32_t)i);
      return;
    }
    case WLAN_SCAN_EVT_START_FAILED:
      c->scan_ids[i] = 0;
      c->running_mask &= ~(1u << i);
      if (b.report_flags & (1u << 4)) xbk_send_operation_event(c, XBK_OP_BUCKET_FAILED);
      if (!c->running_mask) {
        c->scan_active = 0;
        cycle_end_report(c);
      }
      return;
    default:
      return;
  }
}

uint32_t xbk_cycle_ends_with(const wlan_scan_event* ev) {
  const extscan_ctx* c = xbk_ctx();
  if (!c->running_mask) return 1;
  if (!ev || ev->type != WLAN_SCAN_EVT_COMPLETED || ev->requester != XBK_REQUESTER) return 0;
  const int i = bucket_of(c, ev->scan_id);
  return i >= 0 && c->running_mask == (1u << i) ? 1 : 0;
}

// ---- motion ----

void xbk_motion_config_handle(void* tlvs) {
  extscan_ctx* c = xbk_ctx();
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (!e) return;
  const uint32_t vdev_id = wmitlv_word(e, MW_VDEV), enable = wmitlv_word(e, MW_ENABLE);
  if (!c->dev || !wlan_vdev_find_vdev(c->dev, vdev_id)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "extscan: motion setting for vdev %u, which does not exist", vdev_id);
    return;
  }
  c->divisor = wmitlv_word(e, MW_DIVISOR);
  if (!c->running) {
    c->motion_on = enable ? 1 : 0;
    c->motion_state = 0;
    return;
  }
  if (enable) {
    if (c->motion_on) motion_reload(c);
    c->motion_on = 1;
    xbk_motion_start(c);
  } else {
    xbk_motion_stop(c);
    c->motion_on = 0;
  }
}

void xbk_motion_start(extscan_ctx* c) {
  wlan_vdev* v = motion_vdev(c);
  if (!v) return;
  if (!c->motion_vdev_registered && wlan_vdev_register_notif_handler(v, extscan_vdev_notif, c) == 0)
    c->motion_vdev_registered = 1;
  if (!(v->state_flags & WLAN_VDEV_ST_UP)) sensor_on(c);
  c->motion_state = 0;
  motion_reload(c);
}

void xbk_motion_stop(extscan_ctx* c) {
  wlan_vdev* v = motion_vdev(c);
  if (v && c->motion_vdev_registered) (void)wlan_vdev_unregister_notif_handler(v, extscan_vdev_notif, c);
  c->motion_vdev_registered = 0;
  sensor_off(c);
}

void extscan_vdev_notif(wlan_vdev*, wlan_vdev_event* ev, void* arg) {
  auto* c = static_cast<extscan_ctx*>(arg);
  if (!c || !ev) return;
  switch (ev->code) {
    case WLAN_VDEV_EV_START:
    case WLAN_VDEV_EV_DOWN:
      sensor_on(c);
      c->motion_state = 0;
      break;
    case WLAN_VDEV_EV_UP:
      // The station is up again: the buckets start over from their periods.
      for (uint32_t i = 0; i < c->nbuckets; ++i) {
        c->buckets[i].cur_period_ms = c->buckets[i].period_ms;
        c->buckets[i].scans = 0;
      }
      sensor_off(c);
      c->motion_state = 0;
      break;
    case WLAN_VDEV_EV_STOP:
      sensor_off(c);
      c->motion_state = 0;
      break;
    default:
      break;
  }
}

void xbk_mawc_cb(uint32_t, uint32_t state, void* arg) {
  auto* c = static_cast<extscan_ctx*>(arg);
  if (!c || !c->running) return;
  const uint32_t prev = c->motion_state;
  if (state == kSensorOther && prev != kSensorMoving) motion_reload(c);
  if (state == kSensorMoving && prev != kSensorOther) {
    motion_reload(c);
    if (prev == kSensorStationary) {
      c->tick = 0;
      cmnos_timer_disarm(&c->tick_timer);
      cmnos_timer_arm(&c->tick_timer, 0, 0);
    }
  }
  c->motion_state = state;
}

// ---- SSID providers ----

int xbk_nlo_ssid_provider_add(xbk_nlo_ssid_provider_fn fn, void* arg) {
  extscan_ctx* c = xbk_ctx();
  if (!fn) return -1;
  for (const xbk_provider& p : c->providers)
    if (p.fn == fn && p.arg == arg) return 0;
  for (xbk_provider& p : c->providers)
    if (!p.fn) {
      p = {fn, arg};
      return 0;
    }
  WLAN_MSG(MSG_LEGACY_ERROR, "extscan: no free SSID provider slot");
  return -1;
}

void xbk_nlo_ssid_provider_remove(xbk_nlo_ssid_provider_fn fn, void* arg) {
  for (xbk_provider& p : xbk_ctx()->providers)
    if (p.fn == fn && p.arg == arg) p = {};
}

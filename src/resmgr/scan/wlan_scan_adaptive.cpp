// Adaptive dwell: leave a foreign channel before its dwell time is over
// when the channel looks empty.
//
// A visit that uses it (the descriptor's dwell mode, or the host's default
// mode for dwell mode 4) is measured in steps taken from a device-wide table
// of (mode, band): each step has a period and a busy-share threshold. An
// active visit starts measuring when its first set of probes has gone out,
// a passive one at once. While measuring, offload client 23 counts the
// beacons and probe responses heard on the MAC. At each step end the MAC's
// busy share (busy cycles over all cycles, smoothed from the second step
// on) is compared with the step's threshold: no frame and a share below it
// end the visit at once through the dwell timer; otherwise the next step
// runs, and after the last one the visit keeps its normal dwell time.
#include <string.h>

#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_timer.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "resmgr/resmgr.h"
#include "resmgr/resmgr_dbsmgr.h"
#include "resmgr/scan/wlan_scan_hdl.h"
#include "resmgr/scan/wlan_scan_mgr.h"
#include "wal/core/zn_wal_phy_dev_caps.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"

namespace {

enum : uint32_t {
  DEFAULT_MODE_OFF = 3,
  DEFAULT_WEIGHT = 80,
  DEFAULT_THIRD = 10,
  DEFAULT_FOURTH = 10,
  DWELL_MODE_DEFAULT = 4,
  MODE_CODE_NONE = 4,           // what a mode code of 0 stores
  MAX_MODE = 2,
  PCT = 100,
  SUBTYPE_MASK = 0xfc, SUBTYPE_PROBE_RSP = 0x50, SUBTYPE_BEACON = 0x80,
  FRAME_MIN = 24,
};
// Counter base slots: the outputs as stored (2nd, 1st, 3rd, 4th, 5th).
enum : uint32_t { B_ALL = 0, B_BUSY = 1, B_THIRD = 2, B_FOURTH = 3, B_FIFTH = 4, B_COUNT = 5 };

// The step table (changeable by the scan unit-test command).
WLAN_DATA wlan_scan_adaptive_row g_adaptive_steps[WLAN_SCAN_ADAPTIVE_MODES][WLAN_SCAN_ADAPTIVE_BANDS] = {
    {{2, {{14, 5}, {5, 10}}}, {2, {{14, 3}, {5, 5}}}},
    {{7, {{10, 30}, {5, 50}, {5, 60}, {5, 70}, {5, 80}, {5, 90}, {5, 100}}},
     {7, {{10, 30}, {5, 50}, {5, 60}, {5, 70}, {5, 80}, {5, 90}, {5, 100}}}},
    {{4, {{6, 50}, {4, 65}, {4, 75}, {4, 85}}}, {4, {{6, 20}, {4, 40}, {4, 60}, {4, 80}}}},
};

wlan_scan_mgr_handle* mgr_of(const wlan_scan_hdl* h) { return static_cast<wlan_scan_mgr_handle*>(h->mgr); }

// The MAC whose counters a visit reads: the handle's, or under `legacy`
// the MAC of the previous visit.
wal_pdev* counters_pdev(const wlan_scan_hdl* h) {
  uint32_t mac = h->scanhdl_id;
  const wlan_scan_mgr_handle* m = mgr_of(h);
  if (m && m->cur_scan_policy == WLAN_SCAN_POLICY_LEGACY) mac = m->prev_visit_mac;
  return h->dev && mac < h->dev->mac_count ? h->dev->wal_devs[mac] : nullptr;
}

void read_counters(const wlan_scan_hdl* h, uint32_t out[B_COUNT]) {
  uint32_t c[5] = {};
  if (wal_pdev* p = counters_pdev(h)) (void)wal_pdev_get_mib_cycle_counts(p, &c[0], &c[1], &c[2], &c[3], &c[4]);
  out[B_ALL] = c[1];
  out[B_BUSY] = c[0];
  out[B_THIRD] = c[2];
  out[B_FOURTH] = c[3];
  out[B_FIFTH] = c[4];
}

// A counter that wrapped gives new - old - 1 (modulo 2^32).
uint32_t diff(uint32_t now, uint32_t old) { return now >= old ? now - old : now - old - 1u; }

bool any_measuring(const wlan_scan_mgr_handle* m) {
  for (const wlan_scan_hdl* o : m->hdl)
    if (o && o->adaptive.measuring) return true;
  return false;
}

void start_measuring(wlan_scan_hdl* h, bool with_base) {
  wlan_scan_adaptive_blk& a = h->adaptive;
  if (a.measuring) {
    WLAN_MSG(MSG_LEGACY_LOW, "scan adaptive: MAC %u already measures", h->scanhdl_id);
    return;
  }
  if (with_base) {
    read_counters(h, a.base);
    a.busy = 0;
  }
  wlan_scan_mgr_handle* m = mgr_of(h);
  const bool first = !m || !any_measuring(m);
  a.measuring = 1;
  a.frames = 0;
  a.frames_seen = 0;
  if (first)
    (void)wlan_resmgr_register_nondata(WLAN_SCAN_ADAPTIVE_RX_CLIENT, wlan_scan_adaptive_rx_frame, m,
                                       WLAN_SCAN_RX_FRAME_MASK);
}

void stop_measuring(wlan_scan_hdl* h) {
  wlan_scan_adaptive_blk& a = h->adaptive;
  if (!a.measuring) return;
  a.measuring = 0;
  wlan_scan_mgr_handle* m = mgr_of(h);
  if (!m || !any_measuring(m)) wlan_resmgr_deregister_nondata(WLAN_SCAN_ADAPTIVE_RX_CLIENT);
}

uint32_t visit_mode(const wlan_scan_hdl* h, uint32_t dwell_mode) {
  return dwell_mode == DWELL_MODE_DEFAULT ? h->adaptive.default_mode : dwell_mode;
}

void end_step(wlan_scan_hdl* h) {
  wlan_scan_adaptive_blk& a = h->adaptive;
  if (!a.measuring) {
    WLAN_MSG(MSG_LEGACY_LOW, "scan adaptive: step end on MAC %u while not measuring", h->scanhdl_id);
    return;
  }
  uint32_t now[B_COUNT];
  read_counters(h, now);
  uint32_t d[B_COUNT];
  for (uint32_t i = 0; i < B_COUNT; ++i) d[i] = diff(now[i], a.base[i]);
  WLAN_MSG(MSG_LEGACY_LOW, "scan adaptive: step %u cycles %u busy %u frames %u", a.step, d[B_ALL], d[B_BUSY], a.frames);
  memcpy(a.base, now, sizeof a.base);
  if (d[B_ALL]) {
    const uint32_t share = (uint32_t)((uint64_t)PCT * d[B_BUSY] / d[B_ALL]);
    const uint32_t s = share > PCT ? (uint32_t)PCT : share;
    a.busy = a.step == 0 ? (uint8_t)s : (uint8_t)(((PCT - a.weight) * a.busy + (uint32_t)a.weight * s) / PCT);
  }
  a.frames_seen = a.frames ? 1 : 0;
  a.frames = 0;
}

void step_timer_cb(cmnos_timer*, void* arg) {
  wlan_scan_hdl* h = static_cast<wlan_scan_hdl*>(arg);
  wlan_scan_adaptive_blk& a = h->adaptive;
  if (!a.measuring) {
    end_step(h);
    return;
  }
  end_step(h);
  const uint32_t threshold = wlan_scan_adaptive_step_threshold(a.mode, a.band, a.step);
  if (!a.frames_seen && a.busy < threshold) {
    // An empty channel: leave now (DWELL_TIME_EXPIRE follows).
    stop_measuring(h);
    a.armed = 0;
    WLAN_MSG(MSG_LEGACY_MED, "scan adaptive: MAC %u leaves early at step %u (busy %u%% < %u%%)", h->scanhdl_id, a.step,
             a.busy, threshold);
    (void)cmnos_timer_disarm(&h->dwell_timer);
    cmnos_timer_arm(&h->dwell_timer, 0, 0);
    return;
  }
  ++a.step;
  const uint32_t period = wlan_scan_adaptive_step_period(a.mode, a.band, a.step);
  if (!period) {
    stop_measuring(h);  // no step left: the visit keeps its dwell time
    return;
  }
  cmnos_timer_arm(&a.step_timer, 1000ull * period, 0);
}

}  // namespace

wlan_scan_adaptive_row* wlan_scan_adaptive_step_row(uint32_t mode, uint32_t band) {
  if (mode >= WLAN_SCAN_ADAPTIVE_MODES || band >= WLAN_SCAN_ADAPTIVE_BANDS) return nullptr;
  return &g_adaptive_steps[mode][band];
}
uint32_t wlan_scan_adaptive_step_period(uint32_t mode, uint32_t band, uint32_t index) {
  const wlan_scan_adaptive_row* r = wlan_scan_adaptive_step_row(mode, band);
  return r && index < r->count && index < WLAN_SCAN_ADAPTIVE_STEPS ? r->step[index][0] : 0u;
}
uint32_t wlan_scan_adaptive_step_threshold(uint32_t mode, uint32_t band, uint32_t index) {
  const wlan_scan_adaptive_row* r = wlan_scan_adaptive_step_row(mode, band);
  return r && index < r->count && index < WLAN_SCAN_ADAPTIVE_STEPS ? r->step[index][1] : 0u;
}

void wlan_scan_adaptive_init(wlan_scan_hdl* h) {
  if (!h) return;
  wlan_scan_adaptive_blk& a = h->adaptive;
  a = wlan_scan_adaptive_blk{};
  a.hdl = h;
  a.default_mode = DEFAULT_MODE_OFF;
  a.weight = DEFAULT_WEIGHT;
  a.third = DEFAULT_THIRD;
  a.fourth = DEFAULT_FOURTH;
  cmnos_timer_setfn(&a.step_timer, step_timer_cb, h);
}

void wlan_scan_adaptive_get_values(const wlan_scan_hdl* h, wlan_scan_adaptive_values* out) {
  if (!out) return;
  if (!h) {
    *out = {DEFAULT_MODE_OFF, DEFAULT_WEIGHT, DEFAULT_THIRD, DEFAULT_FOURTH};
    return;
  }
  *out = {h->adaptive.default_mode, h->adaptive.weight, h->adaptive.third, h->adaptive.fourth};
}

// Word 1 of 0x3007's fixed part: the enable value.
enum : uint32_t { ADW_ENABLE = 1 };

void wlan_scan_adaptive_dwell_cmd(void* mgr, const void* fixed, const void* array) {
  auto* m = static_cast<wlan_scan_mgr_handle*>(mgr);
  const auto* fx = static_cast<const wmitlv_array_entry*>(fixed);
  const auto* arr = static_cast<const wmitlv_array_entry*>(array);
  if (!m || !fx || !fx->ptr) return;
  const uint32_t enable = wmitlv_word(fx, ADW_ENABLE);
  const uint8_t* e = arr && arr->ptr && arr->count ? static_cast<const uint8_t*>(arr->ptr) : nullptr;
  for (wlan_scan_hdl* h : m->hdl) {
    if (!h) continue;
    wlan_scan_adaptive_blk& a = h->adaptive;
    a.enable = enable != 0;
    if (!e || !enable) continue;
    const uint32_t code = wlan_get_le32(e + 4);
    a.default_mode = (uint8_t)(code ? code - 1 : (uint32_t)MODE_CODE_NONE);
    a.weight = (uint8_t)(wlan_get_le32(e + 8) > PCT ? (uint32_t)PCT : wlan_get_le32(e + 8));
    a.fourth = wlan_get_le32(e + 12);
    a.third = (uint8_t)wlan_get_le32(e + 16);
  }
  const wlan_scan_hdl* h0 = m->hdl[0];
  if (h0)
    WLAN_MSG(MSG_LEGACY_MED, "scan adaptive: enable %u mode %u weight %u values %u", h0->adaptive.enable,
             h0->adaptive.default_mode, h0->adaptive.weight, h0->adaptive.fourth);
}

void wlan_scan_adaptive_active_start(wlan_scan_hdl* h, uint32_t dwell_mode, uint32_t band) {
  if (!h || !h->adaptive.enable) return;
  const uint32_t mode = visit_mode(h, dwell_mode);
  if (mode > MAX_MODE) return;
  h->adaptive.mode = (uint8_t)mode;
  h->adaptive.band = (uint8_t)(band ? 1 : 0);
  h->adaptive.armed = 1;
}

void wlan_scan_adaptive_passive_start(wlan_scan_hdl* h, uint32_t dwell_mode, uint32_t band) {
  if (!h || !h->adaptive.enable) return;
  const uint32_t mode = visit_mode(h, dwell_mode);
  if (mode > MAX_MODE) return;
  h->adaptive.mode = (uint8_t)mode;
  h->adaptive.band = (uint8_t)(band ? 1 : 0);
  h->adaptive.armed = 1;
  start_measuring(h, false);
}

void wlan_scan_adaptive_probe_tx_done(wlan_scan_hdl* h, uint32_t status) {
  if (!h || status != 0 || !h->adaptive.start_on_probe) return;
  wlan_scan_adaptive_blk& a = h->adaptive;
  if (!a.armed) return;
  const uint32_t period = wlan_scan_adaptive_step_period(a.mode, a.band, a.step);
  if (!period) return;
  stop_measuring(h);
  start_measuring(h, true);
  cmnos_timer_arm(&a.step_timer, 1000ull * period, 0);
}

void wlan_scan_adaptive_visit_end(wlan_scan_hdl* h) {
  if (!h) return;
  wlan_scan_adaptive_blk& a = h->adaptive;
  a.start_on_probe = 0;
  a.step = 0;
  a.armed = 0;
  (void)cmnos_timer_disarm(&a.step_timer);
  stop_measuring(h);
}

int wlan_scan_adaptive_rx_frame(void* mgr, const uint8_t* f, uint32_t len, uint32_t rx_mhz, uint32_t) {
  auto* m = static_cast<wlan_scan_mgr_handle*>(mgr);
  if (!m || !f || len < FRAME_MIN) return 0;
  const uint8_t sub = f[0] & SUBTYPE_MASK;
  if (sub != SUBTYPE_BEACON && sub != SUBTYPE_PROBE_RSP) return 0;
  const uint32_t mac = resmgr_dbsmgr_chan_to_mac_id(resmgr_get_ctxt(), rx_mhz);
  if (mac < 2 && m->hdl[mac] && m->hdl[mac]->adaptive.measuring) ++m->hdl[mac]->adaptive.frames;
  return 0;
}

// The scan manager: between the scan scheduler, which queues requests, and
// the per-MAC scan state machines, which visit the channels.
//
// For each request the scheduler starts, the manager picks a scan policy
// with the dual-band manager (which MACs scan which bands), brings the
// hardware into the matching scan state, then starts the machine of every
// MAC that takes part. The machines report their events here: the STARTED
// and COMPLETED of several MACs are merged into one of each before the
// scheduler sees them. A change of the allowed policies in the middle of a
// scan stops it with the preempt mark and a quiet flag, so that it restarts
// under the new policy one channel before the interrupted one without the
// host hearing of it. Beacons and probe responses heard during a scan come
// in here (offload client 12): they mark the channel, feed the OCE records
// and end an `agile` dwell early when a hidden BSS answers.
#include "resmgr/scan/wlan_scan_mgr.h"

#include <string.h>

#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/cmnos_timer.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_bits.h"
#include "os/wlan_chan_freq.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "resmgr/resmgr.h"
#include "resmgr/resmgr_dbsmgr.h"
#include "resmgr/scan/wlan_scan_hdl.h"
#include "resmgr/scan/wlan_scan_sch.h"
#include "resmgr/scan/wlan_scan_sm.h"
#include "coex/wal/wal_coex_api.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/zn_wal_phy_dev_param.h"
#include "wal/core/obj/zn_wal_phy_dev_suspend.h"
#include "wal/core/zn_wal_phy_dev_param.h"
#include "wal/core/zn_wal_vdev.h"
#include "wlan/conn/frm/wlan_frameparse.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_frm_ops.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/power/wal/wal_wdcvs.h"

CMNOS_ASSERT_FILE("wlan_scan_mgr");

namespace {

enum : uint32_t {
  PM_HOLD_AWAKE = 0, PM_ALLOW_SLEEP = 1,
  REC_POOL_OPTIONS = 9,
  // Dual-band scan states of each policy.
  SCAN_STATE_NONE = 0,
  // Frame layout: 24-byte header, then timestamp, interval and capabilities.
  FRAME_HDR = 24, FRAME_FIXED = 12, BSSID_OFFSET = 16,
  IE_SSID = 0, IE_DS = 3, IE_HT_OP = 61,
  // First frame-control byte with its two version bits masked off. Type 0, management, leaves bits
  // 2 and 3 clear and the subtype sits in bits 4 to 7, so probe response, subtype 5, is 0x50 and
  // beacon, subtype 8, is 0x80.
  SUBTYPE_PROBE_RSP = 0x50, SUBTYPE_BEACON = 0x80,
  // Vdevs that count for the policy: up (bit 0) and not excluded (bit 4).
  VDEV_POLICY_MASK = 0x11, VDEV_POLICY_UP = 0x01,
  VDEV_TYPE_MONITOR = 3,
  EVT_W13_FLAGS = (1u << 13) | (1u << 14),
  HIST_START = 1, HIST_STOP = 2, HIST_POLICY = 3, HIST_END = 4,
};
// Indexed by policy, so the start rejects anything above WLAN_SCAN_POLICY_AGILE_DFS_5G before it
// reads the table. No entry may be 0: that is SCAN_STATE_NONE, and scan_state_change_comp_handler
// takes a zero value as the end of the scan.
constexpr uint8_t kPolicyToScanState[6] = {1, 4, 2, 3, 5, 6};

wlan_scan_mgr_handle* M(void* p) { return static_cast<wlan_scan_mgr_handle*>(p); }
const wlan_scan_mgr_handle* M(const void* p) { return static_cast<const wlan_scan_mgr_handle*>(p); }

// Clamped to 2 because the scan masks and the per-MAC loops below work with two MACs. A null
// handle or device gives 0, which turns those loops into no-ops.
uint32_t mac_count(const wlan_scan_mgr_handle* m) {
  return m && m->dev ? (m->dev->mac_count < 2 ? m->dev->mac_count : 2u) : 0u;
}
resmgr_ctxt* rm() { return resmgr_get_ctxt(); }

void* arbiter_of(const wlan_scan_mgr_handle* m, uint32_t mac) {
  return mac < m->dev->mac_count && m->dev->pdev[mac] ? m->dev->pdev[mac]->pm_arbiter : nullptr;
}
wal_pdev* wal_of(const wlan_scan_mgr_handle* m, uint32_t mac) {
  return mac < m->dev->mac_count ? m->dev->wal_devs[mac] : nullptr;
}
// Current channel of the MAC in MHz, taken from the low 16 bits of the stat word. A MAC without a
// device reads as 0, which equals no real frequency, so the receive path drops the frame.
uint32_t cur_chan(const wlan_scan_mgr_handle* m, uint32_t mac) {
  uint32_t w = 0;
  if (wal_pdev* p = wal_of(m, mac)) (void)wal_pdev_get_stat(p, WAL_PDEV_STAT_CHAN, &w);
  return w & 0xffffu;
}

void power_all(wlan_scan_mgr_handle* m, uint32_t value) {
  for (uint32_t mac = 0; mac < mac_count(m); ++mac)
    if (m->pm_req[mac]) wlan_resmgr_pm_request(arbiter_of(m, mac), m->pm_req[mac], value);
}
// The flag makes the vote idempotent: a scan that is interrupted and restarted comes through here
// again without a release in between and must not acquire twice. The client is held on MAC 0
// whichever MACs scan.
void dcvs_acquire(wlan_scan_mgr_handle* m) {
  if (m->flags & WLAN_SCAN_MGR_F_DCVS) return;
  if (wal_pdev* p = wal_of(m, 0)) wal_wdcvs_client_acquire(p, WLAN_SCAN_MGR_DCVS_CLIENT);
  m->flags |= WLAN_SCAN_MGR_F_DCVS;
}
void dcvs_release(wlan_scan_mgr_handle* m) {
  if (!(m->flags & WLAN_SCAN_MGR_F_DCVS)) return;
  if (wal_pdev* p = wal_of(m, 0)) wal_wdcvs_client_release(p, WLAN_SCAN_MGR_DCVS_CLIENT);
  m->flags &= (uint16_t)~WLAN_SCAN_MGR_F_DCVS;
}
void hist(wlan_scan_mgr_handle* m, uint32_t a, uint32_t b, uint32_t value) {
  wlan_scan_hist_mgr(m->sch, a, b, value, (uint8_t)m->cur_scan_policy, (uint8_t)m->flags,
                     m->cur ? m->cur->scanning : 0);
}

// The scan's receive client lives while any scan runs on a MAC.
void rx_client(wlan_scan_mgr_handle* m, bool on) {
  if (on == (m->rx_registered != 0)) return;
  if (on)
    (void)wlan_resmgr_register_nondata(
        WLAN_SCAN_MGR_RX_CLIENT,
        [](void* mgr, wal_peer*, offldmgr_mgmt_buf* b) -> uint32_t {
          // Only an answer of 2 would consume the frame. wlan_scan_mgr_rx_frame answers 0 on every
          // path, so the scan just listens and beacons stay available to the other clients.
          return wlan_scan_mgr_rx_frame(mgr, b->frame, b->len, b->rx_mhz, b->rssi) == 2 ? OFFLDMGR_CONSUMED
                                                                                       : OFFLDMGR_NOT_MINE;
        },
        m, WLAN_SCAN_RX_FRAME_MASK);
  else
    wlan_resmgr_deregister_nondata(WLAN_SCAN_MGR_RX_CLIENT);
  m->rx_registered = on ? 1 : 0;
}

// The end of the whole scan: power and clock votes go back.
void release_votes(wlan_scan_mgr_handle* m) {
  hist(m, HIST_END, 0, 0);
  power_all(m, PM_ALLOW_SLEEP);
  dcvs_release(m);
  rx_client(m, false);
}

// Drops the beacon-found mark of passive channels, so the next scan has to hear a beacon on them
// again. Flags 0x09 (passive, beacon found) become 0x01. Other channels are left alone, and a
// handle in special mode keeps all its marks.
void clear_bcn_found(wlan_scan_hdl* h) {
  if (!h || h->special_mode) return;
  for (uint32_t i = 0; i < h->num_chans; ++i)
    if (h->chans[i].flags & WLAN_SCAN_CHAN_PASSIVE) h->chans[i].flags &= (uint8_t)~WLAN_SCAN_CHAN_BCN_FOUND;
}

// Which bands the up vdevs use: 0 none, 1 2.4 GHz, 2 5 GHz, 3 both.
uint32_t home_bands(const wlan_scan_mgr_handle* m) {
  uint32_t b = 0;
  for (uint32_t i = 0; i < wlan_dev_vdev_slots(m->dev); ++i) {
    const wlan_vdev* v = m->dev->vdevs[i];
    // With mask 0x11 the result must be 0x01: bit 0 set and bit 4 clear. A vdev with flags 0x11 is
    // up but excluded and does not count. An up vdev without a channel is skipped too, because the
    // next lines read its frequency.
    if (!wlan_vdev_in_use(v) || (v->state_flags & VDEV_POLICY_MASK) != VDEV_POLICY_UP || !v->chan) continue;
    if (v->chan->mhz < 3000) b |= 1;
    if (v->chan->mhz > 4900) b |= 2;
  }
  return b;
}

// The request's bands against MAC 0's table, as a band mark.
uint8_t classify(wlan_scan_mgr_handle* m, const wlan_scan_sch_entry* e) {
  wlan_scan_hdl* h = m->hdl[0];
  if (!h) return WLAN_SCAN_BAND_NOTHING;
  const bool no_dfs = (e->req.flags & WLAN_SCAN_F_NO_DFS) != 0;
  uint32_t n2 = 0, active5 = 0, passive5 = 0;
  auto count = [&](const wlan_scan_chan_entry& c) {
    if (c.mhz <= WLAN_SCAN_FREQ_2G_MAX) {
      ++n2;
    } else if (c.mhz >= WLAN_SCAN_FREQ_5G_MIN) {
      if (c.flags & (WLAN_SCAN_CHAN_PASSIVE | WLAN_SCAN_CHAN_DFS)) {
        // A request without DFS leaves out channels that carry the DFS flag, but a channel that is
        // merely passive still counts.
        if (!(no_dfs && (c.flags & WLAN_SCAN_CHAN_DFS))) ++passive5;
      } else {
        ++active5;
      }
    }
  };
  if (e->req.num_chan) {
    const uint32_t n = e->req.num_chan < WLAN_SCAN_MAX_CHANNELS ? e->req.num_chan : (uint32_t)WLAN_SCAN_MAX_CHANNELS;
    for (uint32_t i = 0; i < n; ++i)
      if (const wlan_scan_chan_entry* c = wlan_scan_find_chan(h, e->req.chan_list[i])) count(*c);
  } else {
    for (uint32_t i = 0; i < h->num_chans; ++i) count(h->chans[i]);
  }
  WLAN_MSG(MSG_LEGACY_MED, "scan mgr: 2.4 GHz %u, 5 GHz active %u, DFS or passive %u", n2, active5, passive5);
  // Active 5 GHz channels outrank passive ones. With 3, 0 and 2 channels counted the mark is both
  // bands; with 0, 4 and 2 it is 5 GHz only; with 0, 0 and 2 it is the passive 5 GHz mark.
  if (n2) return (active5 || passive5) ? WLAN_SCAN_BAND_BOTH : WLAN_SCAN_BAND_2G_ONLY;
  if (active5) return WLAN_SCAN_BAND_5G_ONLY;
  if (passive5) return WLAN_SCAN_BAND_5G_PASSIVE;
  return WLAN_SCAN_BAND_NOTHING;
}

// The record's band mark as the dual-band manager's scan bands (0 both,
// 1 2.4 GHz, 2 5 GHz, 3 5 GHz DFS or passive).
uint32_t scan_bands(uint8_t mark) { return mark <= WLAN_SCAN_BAND_5G_PASSIVE ? mark : 0u; }

void copy_ies(wlan_scan_mgr_handle* m, wlan_scan_sch_entry* e, wlan_scan_req* req, uint8_t* buf, uint32_t cap) {
  *req = e->req;
  // The struct assignment also copied the entry's own IE fields, so length and pointer are both
  // replaced here to describe the caller's buffer. Without IE bytes the pointer becomes null.
  req->ie_len = (uint16_t)wlan_scan_sch_copy_ies(m->sch, e, buf, cap);
  req->ie = req->ie_len ? buf : nullptr;
}

// Room for the descriptor and IE bytes a start hands to a handle (the
// handle copies both).
WLAN_BSS wlan_scan_req g_mgr_req;
// One buffer serves both MACs in turn: start_on fills it again before each start.
alignas(4) WLAN_BSS uint8_t g_mgr_ies[WLAN_SCAN_MAX_IE_LEN];

// Starts MAC `mac` at the given visit positions (-1: from the first channel).
void start_on(wlan_scan_mgr_handle* m, wlan_scan_sch_entry* e, uint32_t mac, int32_t pos_2g, int32_t pos_5g) {
  wlan_scan_hdl* h = m->hdl[mac];
  copy_ies(m, e, &g_mgr_req, g_mgr_ies, sizeof g_mgr_ies);
  h->start_pos_2g = (int16_t)pos_2g;
  h->start_pos_5g = (int16_t)pos_5g;
  // The handle gets a local copy of the scan id, so whatever it writes back cannot change the id
  // the scheduler knows the request by.
  uint32_t id = e->scan_id;
  const int st = wlan_scan_start(h, &g_mgr_req, e->requester, e->requester_id, e->priority, &id, e->sched_value);
  h->start_pos_2g = h->start_pos_5g = -1;
  // The current record is checked again because the machine reports from inside the start and the
  // scheduler may have released the record by then. Without clearing the bits, the merged STARTED
  // and COMPLETED would wait for a MAC that never reports.
  if (st != WLAN_SCAN_OK && m->cur) {
    // The handle refused (its vdev is gone): nothing will report for this MAC.
    m->cur->start_wait &= (uint8_t)~(1u << mac);
    m->cur->scanning &= (uint8_t)~(1u << mac);
    WLAN_MSG(MSG_LEGACY_ERROR, "scan mgr: start of 0x%x on MAC %u refused (%d)", e->scan_id, mac, st);
  }
}

// Starts the machines of the MACs of the current policy. Every MAC's bits
// are set before the first machine starts, since a machine reports its
// STARTED at once.
void start_per_mac(wlan_scan_mgr_handle* m) {
  m->flags &= (uint16_t)~WLAN_SCAN_MGR_F_START_PENDING;
  wlan_scan_mgr_rec* r = m->cur;
  if (!r || !r->entry || m->cur_scan_policy > WLAN_SCAN_POLICY_AGILE_DFS_5G) return;
  wlan_scan_sch_entry* e = r->entry;
  // Set when an earlier run of this request was broken off. Its record then holds the positions
  // and counts that completed() saved.
  const bool resumed = e->preempt_requested || e->module_paused;
  int32_t pos[2][2] = {{-1, -1}, {-1, -1}};  // per MAC: 2.4 GHz, 5 GHz
  uint32_t macs = 0;
  if (m->cur_scan_policy == WLAN_SCAN_POLICY_ASYNC_DBS) {
    bool has2 = false, has5 = false;
    const uint32_t n = e->req.num_chan < WLAN_SCAN_MAX_CHANNELS ? e->req.num_chan : (uint32_t)WLAN_SCAN_MAX_CHANNELS;
    for (uint32_t i = 0; i < n; ++i) {
      has2 |= e->req.chan_list[i] <= WLAN_SCAN_FREQ_2G_MAX;
      has5 |= e->req.chan_list[i] >= WLAN_SCAN_FREQ_5G_MIN;
    }
    // MAC 0 takes the 5 GHz part, MAC 1 the 2.4 GHz part.
    bool go5 = has5 || !n, go2 = (has2 || !n) && mac_count(m) > 1;
    if (resumed) {
      // A position names the channel before the next one to visit, so channels remain only if the
      // count exceeds the position plus one. With 8 channels and position 3 the MAC goes on at
      // index 4; with position 7 nothing is left and it stays out. A count of 0 means none was
      // recorded for the band, so the part keeps its normal start. The next line does the same for
      // 2.4 GHz.
      if (r->cnt_5g > r->resume_5g + 1) pos[0][1] = r->resume_5g; else go5 = go5 && r->cnt_5g == 0;
      if (r->cnt_2g > r->resume_2g + 1) pos[1][0] = r->resume_2g; else go2 = go2 && r->cnt_2g == 0;
    }
    macs = (go5 ? 1u : 0u) | (go2 ? 2u : 0u);
  } else {
    if (resumed) {
      pos[0][0] = r->resume_2g;
      pos[0][1] = r->resume_5g;
      WLAN_MSG(MSG_LEGACY_MED, "scan mgr: 0x%x resumes at 2.4 GHz %d, 5 GHz %d", e->scan_id, r->resume_2g,
               r->resume_5g);
    }
    macs = 1;
  }
  // A MAC without a handle can never report, so its bit has to go before the wait masks are set.
  for (uint32_t mac = 0; mac < 2; ++mac)
    if (!m->hdl[mac]) macs &= ~(1u << mac);
  if (!macs) {
    WLAN_MSG(MSG_LEGACY_ERROR, "scan mgr: no MAC to start 0x%x on", e->scan_id);
    return;
  }
  // The receive client is registered before any machine starts, so that frames heard on the first
  // channel already reach the manager.
  rx_client(m, true);
  r->start_wait |= (uint8_t)macs;
  r->scanning |= (uint8_t)macs;
  for (uint32_t mac = 0; mac < 2; ++mac)
    if (macs & (1u << mac)) start_on(m, e, mac, pos[mac][0], pos[mac][1]);
}

// Called by the dual-band manager when a mode switch finishes. A non-zero value means the scan
// state was entered and the machines can start; zero means it was left, so the votes go back and
// the held completion is delivered.
void scan_state_change_comp_handler(void* arg, const resmgr_dbsmgr_compl_rec* rec) {
  wlan_scan_mgr_handle* m = M(arg);
  if (!m || !rec) cmnos_assert(cmnos_assert_file_, "scan_state_change_comp_handler", __LINE__);
  if (rec->value) {
    start_per_mac(m);
    return;
  }
  // The scan state went back to none: the whole scan is over.
  release_votes(m);
  if (m->cur && m->cur->saved_valid) {
    // The event is copied and its mark cleared before the scheduler sees it, because the scheduler
    // may release the record that holds it.
    wlan_scan_event ev = m->cur->saved;
    m->cur->saved_valid = 0;
    wlan_scan_sch_process_event(m->sch, &ev);
  }
}

void pass_on(wlan_scan_mgr_handle* m, wlan_scan_event* ev) { wlan_scan_sch_process_event(m->sch, ev); }

// The hardware leaves the scan state; the completion waits in the record
// while the switch runs.
void end_scan_state(wlan_scan_mgr_handle* m, wlan_scan_event* ev) {
  // The event is saved before the switch is requested, since the callback looks for it in the
  // record. The caller's event lives on the stack and would be gone by the time a pending switch
  // completes.
  m->cur->saved = *ev;
  m->cur->saved_valid = 1;
  // With a single MAC there is no scan state to leave; the 0 makes the code below deliver the
  // completion at once.
  const int st = mac_count(m) > 1 ? resmgr_dbsmgr_change_scan_state(rm(), SCAN_STATE_NONE,
                                                                    scan_state_change_comp_handler, m)
                                  : 0;
  WLAN_MSG(MSG_LEGACY_MED, "scan mgr: scan 0x%x ends, scan state none (%d)", ev->scan_id, st);
  // The switch is under way: scan_state_change_comp_handler will deliver the saved completion.
  if (st == RESMGR_DBS_PENDING) return;
  if (!m->cur->saved_valid) return;
  wlan_scan_event held = m->cur->saved;
  m->cur->saved_valid = 0;
  pass_on(m, &held);
}

// Takes in the COMPLETED of one MAC. It records where the MAC stopped, clears its bits, and lets
// the event through only when the last MAC is done. A scan that is to be restarted (preempted or
// paused by a module) keeps the hardware in its scan state; a finished one leaves it first.
void completed(wlan_scan_mgr_handle* m, wlan_scan_hdl* h, wlan_scan_event* ev) {
  wlan_scan_mgr_rec* r = m->cur;
  wlan_scan_sch_entry* e = r->entry;
  const uint32_t mac = h->scanhdl_id;
  if (mac > 1) cmnos_assert(cmnos_assert_file_, "wlan_scan_mgr_preprocess_event", __LINE__);
  (void)cmnos_timer_disarm(&h->max_scan_timer);
  ev->num_chan = (uint32_t)h->cnt_2g + h->cnt_5g;
  // A scan removed because its channel list is being replaced must not be followed by the next one
  // yet. wlan_scan_mgr_set_chan_list starts the queue itself once the new tables are in place.
  if ((h->cancel_flags & WLAN_SCAN_HDL_CHAN_LIST_REPLACE) && ev->reason == WLAN_SCAN_REASON_REMOVED)
    ev->w13 |= WLAN_SCAN_EVT_W13_NO_NEXT;
  const bool interrupted = e && (e->preempt_requested || e->module_paused);
  if (!interrupted) {
    if (m->cur_scan_policy == WLAN_SCAN_POLICY_ASYNC_DBS) {
      // In the split scan one MAC may finish while the other is interrupted later. The position
      // kept here lets start_per_mac see that this band has nothing left. The table holds 68
      // channels, so a position fits in 8 signed bits.
      if (mac == 1) r->resume_2g = (int8_t)h->pos_2g; else r->resume_5g = (int8_t)h->pos_5g;
    }
    r->scanning &= (uint8_t)~(1u << mac);
    WLAN_MSG(MSG_LEGACY_MED, "scan mgr: 0x%x done on MAC %u, still scanning 0x%x", ev->scan_id, mac, r->scanning);
  } else {
    r->cnt_2g = h->cnt_2g;
    r->cnt_5g = h->cnt_5g;
    // Resume one channel before the interrupted one, so it is scanned again.
    auto back = [](int32_t pos, uint32_t count, int32_t step) -> int8_t {
      // A position of -1 (not begun) or at the count and beyond (band done) is kept as it is.
      // Otherwise it moves back: with 8 channels, 5 becomes 4 and the restart visits index 5
      // again, while 0 becomes -1, the first channel.
      if (pos < 0 || (uint32_t)pos >= count) return (int8_t)pos;
      const int32_t p = pos - step;
      return (int8_t)(p < -1 ? -1 : p);
    };
    if (m->cur_scan_policy == WLAN_SCAN_POLICY_ASYNC_DBS) {
      if (mac == 1) r->resume_2g = back(h->pos_2g, h->cnt_2g, 1); else r->resume_5g = back(h->pos_5g, h->cnt_5g, 1);
    } else {
      r->resume_2g = back(h->pos_2g, h->cnt_2g, 1);
      // Agile steps back two 5 GHz positions, except from the first channel: 5 becomes 3, 1
      // becomes -1, and 0 also becomes -1 with a single step.
      const int32_t step5 = m->cur_scan_policy == WLAN_SCAN_POLICY_AGILE && h->pos_5g != 0 ? 2 : 1;
      r->resume_5g = back(h->pos_5g, h->cnt_5g, step5);
      // A legacy scan limited to one band marks the other band as done by setting its position to
      // the count, one past the last index. A restart under a different policy then has nothing to
      // resume there.
      if (m->cur_scan_policy == WLAN_SCAN_POLICY_LEGACY) {
        if (r->band_mark == WLAN_SCAN_BAND_5G_ONLY) r->resume_2g = (int8_t)h->cnt_2g;
        if (r->band_mark == WLAN_SCAN_BAND_2G_ONLY) r->resume_5g = (int8_t)h->cnt_5g;
      }
    }
    r->scanning &= (uint8_t)~(1u << mac);
    r->stopping &= (uint8_t)~(1u << mac);
    WLAN_MSG(MSG_LEGACY_MED, "scan mgr: 0x%x interrupted on MAC %u, resume 2.4 GHz %d 5 GHz %d", ev->scan_id, mac,
             r->resume_2g, r->resume_5g);
  }
  // The handle must be free before the event is passed on. The scheduler may start the next
  // request from inside that call, and wlan_scan_start refuses a handle on which a scan still
  // runs.
  h->state &= (uint16_t)~(WLAN_SCAN_HDL_ST_SCANNING | WLAN_SCAN_HDL_ST_STOP_REQ);
  h->cancel_flags &= ~WLAN_SCAN_HDL_CANCELLED;
  // A restart caused by a policy change is the same scan to the host, so its beacon-found marks
  // survive. Any other end clears them.
  if (!(interrupted && (r->policy_pending & 1))) clear_bcn_found(h);
  if (r->scanning) return;  // other MACs still scan: their completion speaks for all
  if (!interrupted) {
    end_scan_state(m, ev);
  } else {
    pass_on(m, ev);
  }
  // Covers the ends where no callback returned the votes, for instance an interrupted scan the
  // scheduler did not restart. A pending start means a new scan already owns the votes. If the
  // callback has released them before, the repeat changes nothing: clock vote and receive client
  // check their own flags, and the power vote sets the same value.
  if (m->sch && !m->sch->running && !(m->flags & WLAN_SCAN_MGR_F_START_PENDING)) release_votes(m);
}

// Alternation entry of a requester module in MAC 0's handle.
uint32_t* alt_entry(wlan_scan_mgr_handle* m, uint32_t requester) {
  wlan_scan_hdl* h = m->hdl[0];
  if (!h || !h->alt_recs) return nullptr;
  const uint32_t n = m->dev->vdev_count ? m->dev->vdev_count : 1u;
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t* p = h->alt_recs + WLAN_SCAN_HDL_ALT_REC_BYTES * i;
    if ((wlan_get_le32(p + 4) || wlan_get_le32(p + 8)) && wlan_get_le32(p) == requester)
      return reinterpret_cast<uint32_t*>(p);
  }
  return nullptr;
}

// The hidden SSID of an answer: empty, one space, or all zero bytes.
bool ssid_hidden(const uint8_t* ie) {
  const uint32_t len = ie[1];
  if (len == 0) return true;
  if (len == 1 && ie[2] == ' ') return true;
  for (uint32_t i = 0; i < len; ++i)
    if (ie[2 + i]) return false;
  return true;
}

// An element that lies whole inside the frame, or null.
const uint8_t* find_ie(const uint8_t* f, uint32_t len, uint32_t id) {
  const uint8_t* ie = wlan_frmparse_find_ie(f, f[0], len, id);
  // The element may not start before offset 36, the end of the header and the fixed fields. The
  // two checks below then bound it by the frame: in a 60-byte frame an element at offset 50 with
  // length 9 would end at 61 and is refused.
  if (!ie || ie < f + FRAME_HDR + FRAME_FIXED) return nullptr;
  const uint32_t off = (uint32_t)(ie - f);
  if (off + 2 > len || off + 2 + ie[1] > len) return nullptr;
  return ie;
}

uint8_t* frm_probe_req_ies(uint32_t mhz, uint8_t* pos);
uint32_t frm_probe_req_ext_ies(uint32_t mhz, uint8_t* out);
constexpr wlan_frm_scan_ops kFrmScanOps = {.probe_req_ies = frm_probe_req_ies,
                                           .probe_req_ext_ies = frm_probe_req_ext_ies,
                                           .oce_bssids = nullptr};
// The frame builder's callbacks carry no context pointer, so they find the manager here. It stays
// null until init has made the handles, and the callbacks then add no bytes.
WLAN_BSS wlan_scan_mgr_handle* g_scan_mgr;

uint32_t mac_of_chan(uint32_t mhz) {
  return resmgr_dbsmgr_chan_to_mac_id(rm(), mhz);
}
// Returns the position after what was written. With the 3-byte element in place that is pos + 3;
// with nothing to add the length stays 0 and pos comes back unchanged.
uint8_t* frm_probe_req_ies(uint32_t mhz, uint8_t* pos) {
  uint32_t len = 0;
  if (g_scan_mgr && pos) (void)wlan_scan_mgr_get_probe_req_ies(g_scan_mgr, pos, &len, mac_of_chan(mhz));
  return pos + len;
}
uint32_t frm_probe_req_ext_ies(uint32_t mhz, uint8_t* out) {
  uint32_t len = 0;
  if (g_scan_mgr && out) (void)wlan_scan_mgr_get_probe_req_ext_ies(g_scan_mgr, out, &len, mac_of_chan(mhz));
  return len;
}

}  // namespace

// ---- init and queries ----

int wlan_scan_mgr_init(void** out, wlan_scan_sch_ctxt* sch, wlan_dev* dev, uint32_t setting) {
  if (!out || !dev) return WLAN_SCAN_E_NO_RESOURCE;
  auto* m = static_cast<wlan_scan_mgr_handle*>(
      cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, sizeof(wlan_scan_mgr_handle)));
  if (!m) {
    WLAN_MSG(MSG_LEGACY_ERROR, "scan mgr: no room for its context");
    return WLAN_SCAN_E_NO_RESOURCE;
  }
  // Later code relies on the zeroes: a null handle or power requester marks a MAC that is skipped.
  memset(m, 0, sizeof *m);
  m->sch = sch;
  m->dev = dev;
  // Legacy is the only policy until the dual-band manager reports its own mask through
  // wlan_scan_mgr_policy_notify.
  m->allowed_mask = 1u << WLAN_SCAN_POLICY_LEGACY;
  // The top three bits of the setting become the low three flag bits in reverse order: bit 31 to
  // bit 0, bit 30 to bit 1, bit 29 to bit 2. A setting of 0xa0000000 gives flags 5.
  m->flags = (uint16_t)(((setting >> 31) & 1u) | ((setting >> 29) & 2u) | ((setting >> 27) & 4u));
  m->rec_pool = pool_init_proxy_base_no_assert(sizeof(wlan_scan_mgr_rec), WLAN_SCAN_MGR_RECS, REC_POOL_OPTIONS);
  if (!m->rec_pool) {
    WLAN_MSG(MSG_LEGACY_ERROR, "scan mgr: no room for its record pool");
    return WLAN_SCAN_E_NO_RESOURCE;
  }
  for (uint32_t mac = 0; mac < mac_count(m); ++mac) {
    const int st = wlan_scan_hdl_create(m, &m->hdl[mac], dev, 0, 0, mac);
    if (st != 0) return st;
    m->hdl[mac]->sch = sch;
    m->pm_req[mac] = wlan_resmgr_pm_create_instance(arbiter_of(m, mac), WLAN_SCAN_HDL_PM_REQUESTER,
                                                    WLAN_SCAN_HDL_PM_OWNER);
    if (!m->pm_req[mac]) {
      WLAN_MSG(MSG_LEGACY_ERROR, "scan mgr: no power requester for MAC %u", mac);
      return WLAN_SCAN_E_NO_RESOURCE;
    }
    if (wal_pdev* p = wal_of(m, mac))
      if (wal_pdev_register_event_handler(p, _wlan_scan_mgr_wal_pdev_evt_handler, m, WAL_PDEV_EVT_SUSPEND) != 0)
        cmnos_assert(cmnos_assert_file_, "wlan_scan_mgr_init", __LINE__);
  }
  *out = m;
  g_scan_mgr = m;
  // The dual-band manager calls the notification at once with its mask. A
  // device without one keeps `legacy` alone.
  const int st = resmgr_dbsmgr_register_hw_mode_change_notify_handler(
      rm(), wlan_scan_mgr_policy_notify, m);
  if (st == RESMGR_DBS_E_BAD_ARG)
    WLAN_MSG(MSG_LEGACY_MED, "scan mgr: no dual-band manager, legacy scans only");
  else if (st != RESMGR_DBS_OK)
    cmnos_assert(cmnos_assert_file_, "wlan_scan_mgr_init", __LINE__);
  m->ant.client = wal_ant_share_5g_register_client(0);
  if (m->ant.client <= 0) cmnos_assert(cmnos_assert_file_, "wlan_scan_mgr_init", __LINE__);
  wlan_frm_scan_register(&kFrmScanOps);
  return 0;
}

wlan_scan_hdl* wlan_scan_mgr_get_scan_hdl(void* mgr, uint32_t mac) {
  wlan_scan_mgr_handle* m = M(mgr);
  if (!m || !m->dev || m->dev->mac_count > 2 || mac >= m->dev->mac_count) return nullptr;
  return m->hdl[mac];
}
uint32_t wlan_scan_mgr_setting(const void* mgr) { return mgr ? M(mgr)->allowed_mask : 0u; }
uint32_t wlan_scan_mgr_get_scan_policy(const void* mgr) { return mgr ? M(mgr)->cur_scan_policy : 0u; }
uint32_t wlan_scan_mgr_quiet_flag(const void* mgr) {
  const wlan_scan_mgr_handle* m = M(mgr);
  return m && m->cur ? m->cur->policy_pending : 0u;
}
void wlan_scan_mgr_clear_quiet_flag(void* mgr) {
  wlan_scan_mgr_handle* m = M(mgr);
  if (m && m->cur) m->cur->policy_pending &= (uint8_t)~1u;
}
wlan_scan_mgr_rec* wlan_scan_mgr_cur_rec(void* mgr) { return mgr ? M(mgr)->cur : nullptr; }
// Gives raw access to the first 12 bytes of the current record, so the order and size of the
// record's leading fields matter to callers. Without a record, or beyond byte 11, the answer is 0.
uint8_t wlan_scan_mgr_cur_scan_byte(const void* mgr, uint32_t i) {
  const wlan_scan_mgr_handle* m = M(mgr);
  if (!m || !m->cur || i >= 12) return 0;
  uint8_t b[12];
  memcpy(b, m->cur, sizeof b);
  return b[i];
}
// Both references to the record, the entry's and the manager's, are dropped before it returns to
// the pool. A second call for the same entry finds a null block and does nothing.
void wlan_scan_mgr_release_rec(void* mgr, wlan_scan_sch_entry* e) {
  wlan_scan_mgr_handle* m = M(mgr);
  if (!m || !e || !e->mgr_block) return;
  auto* r = static_cast<wlan_scan_mgr_rec*>(e->mgr_block);
  e->mgr_block = nullptr;
  if (m->cur == r) m->cur = nullptr;
  _pool_free(m->rec_pool, r);
}

// ---- start ----

int wlan_scan_mgr_scan_start(void* mgr, wlan_scan_sch_entry* e) {
  wlan_scan_mgr_handle* m = M(mgr);
  if (!m || !e) return WLAN_SCAN_E_BAD_REQUEST;
  auto* r = static_cast<wlan_scan_mgr_rec*>(e->mgr_block);
  if (!r) {
    r = static_cast<wlan_scan_mgr_rec*>(_pool_alloc(m->rec_pool));
    if (!r) cmnos_assert(cmnos_assert_file_, "wlan_scan_mgr_scan_start", __LINE__);
    memset(r, 0, sizeof *r);
    r->resume_2g = r->resume_5g = -1;
    r->entry = e;
    e->mgr_block = r;
  }
  // A restart reuses the record, so bits and a saved completion left from the previous run must
  // not leak into this one.
  r->start_wait = r->scanning = r->stopping = 0;
  r->saved_valid = 0;
  m->cur = r;
  dcvs_acquire(m);
  // Set before the policy is computed: it keeps wlan_scan_mgr_policy_recompute from stopping a
  // scan that has no machine yet, and it tells wlan_scan_mgr_scan_stop to end the request without
  // one.
  m->flags |= WLAN_SCAN_MGR_F_START_PENDING;
  m->cur_scan_policy = WLAN_SCAN_POLICY_LEGACY;
  // With one MAC there is nothing to choose and no mode to switch, so the machine starts at once
  // under legacy.
  if (mac_count(m) < 2) {
    hist(m, HIST_START, 0, e->scan_id);
    if (m->pm_req[0]) wlan_resmgr_pm_request(arbiter_of(m, 0), m->pm_req[0], PM_HOLD_AWAKE);
    start_per_mac(m);
    return 0;
  }
  const uint32_t p = wlan_scan_mgr_policy_recompute(m, 1);
  if (p > WLAN_SCAN_POLICY_AGILE_DFS_5G) {
    m->flags &= (uint16_t)~WLAN_SCAN_MGR_F_START_PENDING;
    dcvs_release(m);
    WLAN_MSG(MSG_LEGACY_ERROR, "scan mgr: no scan policy for 0x%x (%u)", e->scan_id, p);
    return p == WLAN_SCAN_POLICY_NONE ? WLAN_SCAN_E_NOT_FOUND : 25;
  }
  const uint32_t state = kPolicyToScanState[p];
  m->cur_scan_policy = p;
  // Legacy visits one MAC at a time, starting on MAC 0, so only that MAC is held awake below and
  // wlan_scan_mgr_visit_on_mac moves the vote later. The other policies hold both MACs.
  m->prev_visit_mac = 0;
  hist(m, HIST_START, p, e->scan_id);
  for (uint32_t mac = 0; mac < mac_count(m); ++mac)
    if (m->pm_req[mac] && (p != WLAN_SCAN_POLICY_LEGACY || mac == 0))
      wlan_resmgr_pm_request(arbiter_of(m, mac), m->pm_req[mac], PM_HOLD_AWAKE);
  WLAN_MSG(MSG_LEGACY_MED, "scan mgr: scan 0x%x policy %u scan state %u", e->scan_id, p, state);
  if (resmgr_dbsmgr_change_scan_state(rm(), state, scan_state_change_comp_handler, m) == RESMGR_DBS_PENDING)
    return 0;  // the hardware mode switches first; its callback starts the MACs
  start_per_mac(m);
  return 0;
}

// ---- policy ----

int32_t wlan_scan_mgr_alternation(wlan_scan_mgr_handle* m, const wlan_scan_sch_entry* e) {
  if (!m || !e) return 0;
  if (e->req.ext_flags == 1) return (int32_t)WLAN_SCAN_ALT_AGILE_OFF;
  if (e->req.ext_flags == 2 || e->req.ext_flags == 3) return 0;
  uint32_t* w = alt_entry(m, e->requester);
  if (!w) return 0;
  // When both remaining counts are used up, the first pass reloads them and the second spends one.
  // Reloads of 2 and 1 give the sequence allowed, allowed, left out, and then the same again.
  // alt_entry returns only records with a non-zero reload, so the second pass finds something to
  // spend.
  for (int pass = 0; pass < 2; ++pass) {
    uint8_t* p = reinterpret_cast<uint8_t*>(w);
    const uint32_t ra = wlan_get_le32(p + 12), rb = wlan_get_le32(p + 16);
    if (ra) {
      wlan_put_le32(p + 12, ra - 1);
      return 0;
    }
    if (rb) {
      wlan_put_le32(p + 16, rb - 1);
      return (int32_t)WLAN_SCAN_ALT_AGILE_OFF;
    }
    wlan_put_le32(p + 12, wlan_get_le32(p + 4));
    wlan_put_le32(p + 16, wlan_get_le32(p + 8));
  }
  return 0;
}

// Asks the dual-band manager for a policy from the home bands, the request's band mark and the
// alternation. With `initial` set it only returns the choice for a start; without it, a choice
// that differs from the running policy also stops the scan. Runs without a request as well, with
// band mark 0, and then just reports the policy.
uint32_t wlan_scan_mgr_policy_recompute(wlan_scan_mgr_handle* m, uint32_t initial) {
  if (!m) return WLAN_SCAN_POLICY_NONE;
  const uint32_t vdev_index = home_bands(m);
  wlan_scan_sch_entry* e = m->sch ? m->sch->running : nullptr;
  wlan_scan_mgr_rec* r = e ? static_cast<wlan_scan_mgr_rec*>(e->mgr_block) : nullptr;
  uint32_t chan_index = 0;
  uint32_t excluded = 0, hidden = 0;
  if (e && r) {
    // A restart or a check in the middle of a scan keeps the stored mark. Only a fresh start
    // classifies the channels.
    if (e->preempt_requested || !initial || e->module_paused) {
      chan_index = r->band_mark;
    } else {
      chan_index = classify(m, e);
      r->band_mark = (uint8_t)chan_index;
    }
    if (chan_index == WLAN_SCAN_BAND_NOTHING) {
      WLAN_MSG(MSG_LEGACY_ERROR, "scan mgr: nothing to scan for 0x%x", e->scan_id);
      return WLAN_SCAN_POLICY_NOTHING;
    }
    // The alternation count is spent once per start. A recompute in mid-scan or a preempted
    // restart reuses the stored result, otherwise a single scan would use up several turns.
    if (initial && !e->preempt_requested) r->alt_result = wlan_scan_mgr_alternation(m, e);
    if (r->alt_result == (int32_t)WLAN_SCAN_ALT_AGILE_OFF) {
      excluded = 1u << WLAN_SCAN_POLICY_AGILE;
      WLAN_MSG(MSG_LEGACY_MED, "scan mgr: requester %u alternates: agile left out", e->requester);
    }
    hidden = e->hidden_bss ? 1 : 0;
  }
  const uint32_t p = resmgr_dbsmgr_select_scan_policy(rm(), vdev_index, scan_bands((uint8_t)chan_index), excluded,
                                                      hidden);
  WLAN_PRINTF(MSG_LEGACY_MED,
              "SCAN_MGR_SCAN_POLICY_RECOMPUTE vdev_index = %d, chan_index = %d, new_scan_policy = %d, "
              "scan_mgr_handle->cur_scan_policy = %d, suppress mode bitmap = 0x%x",
              (int)vdev_index, (int)chan_index, (int)p, (int)m->cur_scan_policy, excluded);
  // Home bands in the second byte, band mark in the first: 3 and 1 are logged as 0x301.
  hist(m, HIST_POLICY, p, vdev_index << 8 | chan_index);
  // There is something to stop only if machines are running, the start is no longer pending and
  // the policy really changes.
  if (e && r && !(m->flags & WLAN_SCAN_MGR_F_START_PENDING) && r->scanning && p != m->cur_scan_policy) {
    if (p <= WLAN_SCAN_POLICY_AGILE_DFS_5G && !initial) {
      // Restart under the new policy without the host hearing of it.
      e->preempt_requested = 1;
      r->policy_pending |= 1;
    } else if (p > WLAN_SCAN_POLICY_AGILE_DFS_5G) {
      e->preempt_requested = 0;
      r->policy_pending &= (uint8_t)~1u;
    }
    if (p > WLAN_SCAN_POLICY_AGILE_DFS_5G || !initial) {
      // Noted before the stop, because the machines may complete inside the call and the stopping
      // bits be gone when wlan_scan_mgr_policy_recompute_check looks.
      m->recompute_stopped = 1;
      (void)wlan_scan_mgr_scan_stop(m, e->requester, e->scan_id, WLAN_SCAN_STOP_CANCEL);
    }
  }
  return p;
}

uint32_t wlan_scan_mgr_policy_recompute_check(void* mgr) {
  wlan_scan_mgr_handle* m = M(mgr);
  if (!m) return 0;
  m->recompute_stopped = 0;
  (void)wlan_scan_mgr_policy_recompute(m, 0);
  // A machine may have completed its stop already (and the request been
  // restarted): the stop itself is what the caller must hear of.
  const bool stopped = m->recompute_stopped || (m->cur && m->cur->stopping);
  m->recompute_stopped = 0;
  if (stopped) {
    WLAN_MSG(MSG_LEGACY_MED, "scan mgr: the policy recompute stopped the scan (0x%x)", m->cur ? m->cur->stopping : 0);
    return 1;
  }
  return 0;
}

void wlan_scan_mgr_set_band_mark(void* mgr, uint8_t mark) {
  wlan_scan_mgr_handle* m = M(mgr);
  if (!m || !m->cur) return;
  m->cur->band_mark = mark <= WLAN_SCAN_BAND_NOTHING ? mark : (uint8_t)WLAN_SCAN_BAND_NOTHING;
}

// Moves the awake vote along with a scan that visits one MAC at a time. The new MAC is voted awake
// before the old one may sleep, so at no moment are both released.
void wlan_scan_mgr_visit_on_mac(void* mgr, uint32_t mac) {
  wlan_scan_mgr_handle* m = M(mgr);
  if (!m || mac >= mac_count(m) || mac == m->prev_visit_mac) return;
  const uint32_t old = m->prev_visit_mac;
  WLAN_MSG(MSG_LEGACY_MED, "scan mgr: visit moves from MAC %u to MAC %u", old, mac);
  if (m->pm_req[mac]) wlan_resmgr_pm_request(arbiter_of(m, mac), m->pm_req[mac], PM_HOLD_AWAKE);
  if (old < mac_count(m) && m->pm_req[old]) wlan_resmgr_pm_request(arbiter_of(m, old), m->pm_req[old], PM_ALLOW_SLEEP);
  m->prev_visit_mac = (uint8_t)mac;
}

uint32_t wlan_scan_mgr_hidden_bss(const void* mgr) {
  const wlan_scan_mgr_handle* m = M(mgr);
  const wlan_scan_sch_entry* e = m && m->sch ? m->sch->running : nullptr;
  return e && e->hidden_bss ? 1u : 0u;
}

// Runs at each change of the allowed policies and once during init, when no request runs yet. In
// mid-scan the recompute may stop the scan from inside this call.
void wlan_scan_mgr_policy_notify(void* arg, const uint16_t* rec, resmgr_dbsmgr_policy_node*) {
  wlan_scan_mgr_handle* m = M(arg);
  if (!m || !rec) return;
  m->allowed_mask = rec[0];
  WLAN_MSG(MSG_LEGACY_MED, "scan mgr: allowed scan policies 0x%x", rec[0]);
  (void)wlan_scan_mgr_policy_recompute(m, 0);
}

// ---- events ----

void wlan_scan_mgr_preprocess_event(wlan_scan_hdl* h, uint32_t type, uint32_t reason, uint32_t chan, uint32_t fourth,
                                    uint32_t extra) {
  if (!h) return;
  wlan_scan_mgr_handle* m = M(h->mgr);
  if (!m) return;
  wlan_scan_event ev{};
  ev.type = type;
  ev.reason = reason;
  ev.chan_freq = chan;
  ev.requester = h->requester;
  ev.requester_id = h->requester_id;
  ev.scan_id = h->scan_id;
  ev.vdev_id = h->req.vdev_id;
  ev.synthetic = fourth;
  wlan_vdev* v = h->vdev;
  // An up vdev other than a monitor supplies the TSF as time stamp. Otherwise it is the low 32
  // bits of the microsecond clock, which wrap after about 71 minutes.
  if (wlan_vdev_in_use(v) && (v->state_flags & WLAN_VDEV_ST_UP) && v->type != VDEV_TYPE_MONITOR && v->wal)
    ev.host_word = wal_vdev_get_tsf32(v->wal);
  else
    ev.host_word = (uint32_t)cmnos_get_time_us();
  ev.w13 = h->req.flags & EVT_W13_FLAGS;
  wlan_scan_sch_entry* running = m->sch ? m->sch->running : nullptr;
  if (!running || !m->cur) {
    WLAN_MSG(MSG_LEGACY_ERROR, "scan mgr: event 0x%x of MAC %u without a running request dropped", type,
             h->scanhdl_id);
    return;
  }
  switch (type) {
    case WLAN_SCAN_EVT_STARTED:
      ev.num_chan = (uint32_t)h->cnt_2g + h->cnt_5g;
      ev.chan_list = running->req.chan_list;
      ev.w10 = wlan_scan_has_passive_2g(h);
      ev.sched_value = running->sched_value;
      // With both MACs started the wait mask is 0x3. The first STARTED leaves one bit and goes no
      // further; the second empties the mask and is passed on, carrying the channel count of its
      // own handle.
      if (ev.scan_id == running->scan_id) {
        m->cur->start_wait &= (uint8_t)~(1u << h->scanhdl_id);
        if (m->cur->start_wait) return;  // one STARTED for all MACs
      }
      break;
    case WLAN_SCAN_EVT_BSS_CHANNEL:
    case WLAN_SCAN_EVT_FOREIGN_CHANNEL:
    case WLAN_SCAN_EVT_FOREIGN_CHANNEL_EXIT:
      ev.mac_id = h->scanhdl_id;
      ev.extra = extra;
      break;
    case WLAN_SCAN_EVT_COMPLETED:
      ev.chan_list = running->req.chan_list;
      completed(m, h, &ev);
      return;
    default:
      break;
  }
  pass_on(m, &ev);
}

// ---- stop ----

int wlan_scan_mgr_scan_stop(void* mgr, uint32_t requester, uint32_t scan_id, uint32_t kind) {
  wlan_scan_mgr_handle* m = M(mgr);
  if (!m || !m->cur || !m->cur->entry) return WLAN_SCAN_E_BAD_REQUEST;
  wlan_scan_mgr_rec* r = m->cur;
  wlan_scan_sch_entry* e = r->entry;
  if (e->scan_id != scan_id) {
    WLAN_MSG(MSG_LEGACY_ERROR, "scan mgr: stop of 0x%x, but 0x%x runs", scan_id, e->scan_id);
    return WLAN_SCAN_E_BAD_REQUEST;
  }
  hist(m, HIST_STOP, kind, scan_id);
  if (m->flags & WLAN_SCAN_MGR_F_START_PENDING) {
    // No machine ran: the request ends here with a made-up event pair.
    m->flags &= (uint16_t)~WLAN_SCAN_MGR_F_START_PENDING;
    power_all(m, PM_ALLOW_SLEEP);
    for (uint32_t mac = 0; mac < mac_count(m); ++mac) clear_bcn_found(m->hdl[mac]);
    dcvs_release(m);
    r->policy_pending &= (uint8_t)~1u;
    // No callback is given: the votes are already back and no completion is saved in the record,
    // so there is nothing left to do when the switch ends.
    if (mac_count(m) > 1) (void)resmgr_dbsmgr_change_scan_state(rm(), SCAN_STATE_NONE, nullptr, nullptr);
    wlan_scan_event ev{};
    ev.reason = WLAN_SCAN_REASON_REMOVED;
    ev.requester = e->requester;
    ev.requester_id = e->requester_id;
    ev.scan_id = e->scan_id;
    ev.vdev_id = e->req.vdev_id;
    ev.num_chan = e->req.num_chan;
    ev.chan_list = e->req.chan_list;
    ev.synthetic = WLAN_SCAN_EVT_SYNTHETIC;
    // A request that was preempted has announced its start before. It gets only the COMPLETED now,
    // so that STARTED is not reported twice.
    const bool started_before = e->started_once != 0;
    if (!started_before) {
      wlan_scan_event st = ev;
      st.type = WLAN_SCAN_EVT_STARTED;
      pass_on(m, &st);
    }
    ev.type = WLAN_SCAN_EVT_COMPLETED;
    pass_on(m, &ev);
    return WLAN_SCAN_OK;
  }
  r->stopping |= r->scanning;
  // A machine may complete at once, and the scheduler then retire the
  // record or start its next request: work from a copy of the mask and
  // stop only handles still on this scan.
  const uint8_t mask = r->stopping;
  for (uint32_t mac = 0; mac < mac_count(m); ++mac) {
    wlan_scan_hdl* h = m->hdl[mac];
    // All three conditions count: the MAC was in the mask, the handle still carries this scan id,
    // and it is still scanning. Stopping MAC 0 may already have led to a new scan on MAC 1.
    if ((mask & (1u << mac)) && h && h->scan_id == scan_id && (h->state & WLAN_SCAN_HDL_ST_SCANNING))
      (void)wlan_scan_stop(h, requester, scan_id, kind);
  }
  return WLAN_SCAN_OK;
}

// ---- host commands ----

void wlan_scan_mgr_set_chan_list(void* mgr, const void* tlvs) {
  wlan_scan_mgr_handle* m = M(mgr);
  if (!m) return;
  for (uint32_t mac = 0; mac < mac_count(m); ++mac)
    if (wlan_scan_hdl* h = m->hdl[mac]) {
      // Set before the stop, since the machine may complete inside that call and completed() reads
      // the flag to hold back the next request.
      h->cancel_flags |= WLAN_SCAN_HDL_CHAN_LIST_REPLACE;
      if (h->state & WLAN_SCAN_HDL_ST_SCANNING) (void)wlan_scan_mgr_scan_stop(m, h->requester, h->scan_id, 0);
    }
  for (uint32_t mac = 0; mac < mac_count(m); ++mac)
    if (m->hdl[mac]) wlan_scan_set_chan_list(m->hdl[mac], tlvs);
  for (uint32_t mac = 0; mac < mac_count(m); ++mac)
    if (m->hdl[mac]) m->hdl[mac]->cancel_flags &= ~WLAN_SCAN_HDL_CHAN_LIST_REPLACE;
  // The completions were marked so as not to start a successor, so a waiting request is started
  // here, now against the new tables.
  if (m->sch && !m->sch->running && m->sch->head) {
    const int st = wlan_scan_sch_start_next(m->sch);
    if (st != 0) WLAN_MSG(MSG_LEGACY_MED, "scan mgr: next start after the channel list: %d", st);
  }
}

void wlan_scan_mgr_set_probe_req_oui(void* mgr, uint32_t oui) {
  wlan_scan_mgr_handle* m = M(mgr);
  if (!m) return;
  for (uint32_t mac = 0; mac < mac_count(m); ++mac)
    if (m->hdl[mac]) m->hdl[mac]->probe_oui = oui;
  WLAN_MSG(MSG_LEGACY_MED, "scan mgr: probe-request OUI 0x%06x", oui);
}

// Word 1 of 0x3008's fixed part: the entry count.
enum : uint32_t { ALT_W_COUNT = 1 };

// Replaces the whole set of alternation records, which live in MAC 0's handle and are read by
// alt_entry. Both remaining counts start full, so the first scans of a requester fall under its
// first count.
void wlan_scan_mgr_requester_alt_cmd(void* mgr, const void* fixed, const void* array) {
  wlan_scan_mgr_handle* m = M(mgr);
  const auto* fx = static_cast<const wmitlv_array_entry*>(fixed);
  const auto* arr = static_cast<const wmitlv_array_entry*>(array);
  wlan_scan_hdl* h = m ? m->hdl[0] : nullptr;
  if (!h || !h->alt_recs) {
    WLAN_MSG(MSG_LEGACY_ERROR, "scan mgr: requester alternation without a scan handle");
    return;
  }
  const uint32_t want = fx && fx->ptr ? wmitlv_word(fx, ALT_W_COUNT) : 0;
  // The entries the array really carries bound the fixed part's count.
  const uint32_t carried = arr && arr->ptr ? arr->count : 0;
  const uint32_t n = want < carried ? want : carried;
  if (!n) {
    WLAN_MSG(MSG_LEGACY_ERROR, "scan mgr: requester alternation without entries (%u named, %u carried)", want,
             carried);
    return;
  }
  const uint32_t slots = m->dev->vdev_count ? m->dev->vdev_count : 1u;
  // Clearing all slots first removes requesters the new command no longer names; their zero reload
  // counts mark the slots unused.
  memset(h->alt_recs, 0, WLAN_SCAN_HDL_ALT_REC_BYTES * slots);
  const uint8_t* a = static_cast<const uint8_t*>(arr->ptr);
  // Entries beyond the slots are ignored. With 5 named, 3 carried and 2 slots, two are stored.
  for (uint32_t i = 0; i < n && i < slots; ++i) {
    const uint8_t* src = a + WLAN_SCAN_MGR_ALT_ENTRY_BYTES * i;
    uint8_t* dst = h->alt_recs + WLAN_SCAN_HDL_ALT_REC_BYTES * i;
    const uint32_t mod = wlan_get_le32(src + 4), ca = wlan_get_le32(src + 8), cb = wlan_get_le32(src + 12);
    wlan_put_le32(dst, mod);
    wlan_put_le32(dst + 4, ca);
    wlan_put_le32(dst + 8, cb);
    wlan_put_le32(dst + 12, ca);
    wlan_put_le32(dst + 16, cb);
    WLAN_MSG(MSG_LEGACY_MED, "scan mgr: requester %u alternates %u agile, %u without", mod, ca, cb);
  }
}

// ---- received beacons and probe responses ----

void wlan_scan_mgr_rx_beacon_probe_rsp(void* mgr, uint32_t mhz, const uint8_t* f, uint32_t len) {
  wlan_scan_mgr_handle* m = M(mgr);
  if (!m || !f || len < FRAME_HDR + FRAME_FIXED) return;
  const uint32_t mac = mac_of_chan(mhz);
  wlan_scan_sch_entry* e = m->sch ? m->sch->running : nullptr;
  if (mac >= mac_count(m) || !e || !m->hdl[mac]) {
    WLAN_MSG(MSG_LEGACY_LOW, "scan mgr: frame on %u MHz (MAC %u) outside a scan dropped", mhz, mac);
    return;
  }
  // The frame must come from the channel it was heard on.
  const uint8_t* ds = find_ie(f, len, IE_DS);
  // The DS element names the channel directly; without one, the first byte of the HT Operation
  // element gives the primary channel. A beacon for channel 6 picked up on 2442 MHz, channel 7, is
  // dropped. A frame with neither element passes.
  const uint8_t* ch_ie = ds ? ds : find_ie(f, len, IE_HT_OP);
  if (ch_ie && ch_ie[1] >= 1 && (int32_t)ch_ie[2] != wlan_freq_to_chan(mhz)) {
    WLAN_MSG(MSG_LEGACY_LOW, "scan mgr: frame for channel %u heard on %u MHz dropped", ch_ie[2], mhz);
    return;
  }
  // The frame may have been queued before the MAC moved on, so its frequency must still be the
  // current one.
  if (cur_chan(m, mac) != mhz) {
    WLAN_MSG(MSG_LEGACY_LOW, "scan mgr: frame on %u MHz while MAC %u is on %u MHz dropped", mhz, mac, cur_chan(m, mac));
    return;
  }
  wlan_scan_hdl* h = m->hdl[mac];
  wlan_scan_bcn_rx_on_chan(h, mhz);
  wlan_scan_oce_rx_frame(m->sch, f, len, f[0], mac);
  // A hidden BSS answered under `agile`: its name comes only in a probe
  // response, so end the dwell and let the policy be checked again.
  if (m->cur_scan_policy != WLAN_SCAN_POLICY_AGILE || !e->req.num_ssids) return;
  const uint8_t* ssid = find_ie(f, len, IE_SSID);
  if (!ssid) return;
  const wlan_vdev* v = h->vdev;
  // The BSS the scan's own vdev belongs to is already known and must not cut the dwell short.
  if (v && v->chan && memcmp(v->chan->bssid, f + BSSID_OFFSET, 6) == 0) return;
  const bool keep_marks = m->hdl[0] && m->hdl[0]->special_mode;
  // Normally only a hidden name counts. When MAC 0's handle is in special mode, any SSID does.
  if (!keep_marks && !ssid_hidden(ssid)) return;
  // Stays on the entry, so the policy selection gets it at the next recompute and
  // wlan_scan_mgr_hidden_bss reports it meanwhile.
  e->hidden_bss = 1;
  (void)cmnos_timer_disarm(&h->probe_timer);
  // Only a machine on a foreign channel has a dwell to end. Re-arming its timer with no delay lets
  // the dwell end through the machine's normal timer path instead of from inside the receive call.
  if (wlan_scan_sm_in_foreign_chan(h)) {
    (void)cmnos_timer_disarm(&h->dwell_timer);
    cmnos_timer_arm(&h->dwell_timer, 0, 0);
  }
  WLAN_MSG(MSG_LEGACY_MED, "scan mgr: hidden BSS on %u MHz, dwell ends", mhz);
}

// Filters for beacons and probe responses of at least 36 bytes and hands them on. The answer is 0
// in every case, also for a frame that was used.
int wlan_scan_mgr_rx_frame(void* mgr, const uint8_t* f, uint32_t len, uint32_t rx_mhz, uint32_t) {
  if (!f || len < FRAME_HDR + FRAME_FIXED) return 0;
  const uint8_t sub = f[0] & 0xfc;
  if (sub != SUBTYPE_BEACON && sub != SUBTYPE_PROBE_RSP) return 0;
  wlan_scan_mgr_rx_beacon_probe_rsp(mgr, rx_mhz, f, len);
  return 0;
}

// ---- probe-request element blocks ----

uint32_t wlan_scan_mgr_get_probe_req_ies(void* mgr, uint8_t* dst, uint32_t* out_len, uint32_t mac) {
  wlan_scan_mgr_handle* m = M(mgr);
  if (out_len) *out_len = 0;
  if (!m || !dst) return 0;
  wlan_scan_hdl* h = wlan_scan_mgr_get_scan_hdl(m, m->cur_scan_policy == WLAN_SCAN_POLICY_ASYNC_DBS ? mac : 0);
  if (!h || h->probe_blk1_len == 0 || h->probe_blk1_len > WLAN_SCAN_PROBE_BLK1_BYTES) return 0;
  memcpy(dst, h->probe_blk1, h->probe_blk1_len);
  WLAN_MSG(MSG_LEGACY_LOW, "scan mgr: probe DS channel %u", h->probe_blk1[2]);
  if (out_len) *out_len = h->probe_blk1_len;
  return h->probe_blk1_len;
}

// Same choice of handle for the transmit-power block, of which at most 4 bytes are copied. A
// stored length above that is refused, not cut.
uint32_t wlan_scan_mgr_get_probe_req_ext_ies(void* mgr, uint8_t* dst, uint32_t* out_len, uint32_t mac) {
  wlan_scan_mgr_handle* m = M(mgr);
  if (out_len) *out_len = 0;
  if (!m || !dst) return 0;
  wlan_scan_hdl* h = wlan_scan_mgr_get_scan_hdl(m, m->cur_scan_policy == WLAN_SCAN_POLICY_ASYNC_DBS ? mac : 0);
  if (!h || h->probe_blk2_len == 0 || h->probe_blk2_len > WLAN_SCAN_PROBE_BLK2_BYTES) return 0;
  memcpy(dst, h->probe_blk2, h->probe_blk2_len);
  if (out_len) *out_len = h->probe_blk2_len;
  return h->probe_blk2_len;
}

// ---- pdev suspend and resume ----

void _wlan_scan_mgr_wal_pdev_evt_handler(void* obj, wal_pdev_event* ev, void* arg) {
  wlan_scan_mgr_handle* m = M(arg);
  if (!m || !ev || !obj) cmnos_assert(cmnos_assert_file_, "_wlan_scan_mgr_wal_pdev_evt_handler", __LINE__);
  wal_pdev_suspend_event pl{};
  memcpy(&pl, ev->data, sizeof pl);
  if (pl.resumed == 0)
    wlan_scan_sch_pause_by_module(m->sch, WLAN_SCAN_MGR_MODULE);
  else
    wlan_scan_sch_resume_by_module(m->sch, WLAN_SCAN_MGR_MODULE);
}

// The scan channel table of each MAC's scan handle and the start of a
// queued request on one MAC (wlan_scan_hdl.h).
//
// The host installs the table with WMI 0x3003; the scan manager hands the
// command to every MAC's handle, so all MACs carry the same table. When the
// scan manager starts a request on a MAC, the handle copies the descriptor,
// bounds its dwell and rest times by the off-channel limits of the MAC's
// vdevs, adds the wildcard SSID and broadcast BSSID, gives a firmware scan
// id, builds the 2.4 GHz and 5 GHz visit orders from the table, draws the
// randomised addresses and sequence start, copies the IE bytes and arms
// the maximum-scan-time timer before the state machine takes over.
//
// Three marks age on the table: a beacon heard on a passive channel
// (cleared after the hold time the host sets), a channel switch
// announcement heard on a passive channel (the radar mark, 30 minutes), and
// a passive DFS channel on which a beacon lets the scan probe at once.
#include "resmgr/scan/wlan_scan_hdl.h"

#include <string.h>

#include "diagpkt.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/wlan_bits.h"
#include "os/wlan_chan_freq.h"
#include "os/wlan_log.h"
#include "resmgr/resmgr.h"
#include "resmgr/scan/wlan_scan_mgr.h"
#include "resmgr/scan/wlan_scan_sch.h"
#include "resmgr/scan/wlan_scan_sm.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/obj/wlan_vdev.h"

// Keeps one handle per MAC and works on channels by their position in its table: the visit orders,
// the beacon marks and the traces use table indexes, not frequencies. A handle is created first,
// then given a table, then started; the start copies the descriptor into h->req, and the limits,
// the broadcast entries and the orders work on that copy. The state word ties the parts together:
// its scanning bit admits one scan at a time, and its timer bits say whether an age-out timer is
// already armed. The queries are simple lookups in the table. A scan that runs too long is not
// ended here directly but through the scan manager, which identifies it by requester and scan id.
CMNOS_ASSERT_FILE("wlan_scan_chan");

namespace {

enum : uint32_t { TRACE_START = 0x84848019, TRACE_STOP = 0x8484801a, TRACE_CHAN = 0x8484801b };

// WMI 0x3003: fixed part {TLV header, channel count, flags}; records
// {TLV header, frequency, first and second centre frequency, info, two
// regulatory words}.
enum : uint32_t { W_CL_COUNT = 1, W_CL_FLAGS = 2 };
enum : uint32_t { CL_F_APPEND = 1u << 0, CL_F_MAX_BW = 1u << 1 };
enum : uint32_t { R_MHZ = 4, R_CF1 = 8, R_CF2 = 12, R_INFO = 16, R_REG1 = 20, R_REG2 = 24 };
enum : uint32_t {
  INFO_PHY_MODE = 0x3f, INFO_PASSIVE = 1u << 7, INFO_DFS = 1u << 10, INFO_HT = 1u << 11, INFO_VHT = 1u << 12,
  INFO_F2_BIT0 = 1u << 14, INFO_F2_BIT1 = 1u << 15, INFO_NAN_OFF = 1u << 19,
};

// The off-channel limit flags of a vdev: bit 0 in force, bit 1 no DFS channels.
enum : uint32_t { OFFCHAN_ENABLED = 1u << 0, OFFCHAN_NO_DFS = 1u << 1 };

// Serves the entry points that are called without a scheduler context; null before the device
// exists.
wlan_scan_sch_ctxt* dev_sch() { return g_wlan_dev ? wlan_scan_get_ctx(g_wlan_dev) : nullptr; }

// Null when the scheduler or its manager is missing, so callers test one result instead of the
// whole chain.
wlan_scan_hdl* hdl_of(wlan_scan_sch_ctxt* s, uint32_t mac) {
  return s && s->mgr ? wlan_scan_mgr_get_scan_hdl(s->mgr, mac) : nullptr;
}

// Capped at 2 because wlan_scan_hdl_create refuses any MAC id from 2 up.
uint32_t mac_count(const wlan_dev* d) { return d ? (d->mac_count < 2 ? d->mac_count : 2u) : 0u; }

// Linear search that returns the first match. An appended list may name a frequency twice; lookups
// through here then see the earlier entry.
int32_t find_index(const wlan_scan_hdl* h, uint32_t mhz) {
  for (uint32_t i = 0; i < h->num_chans; ++i)
    if (h->chans[i].mhz == mhz) return (int32_t)i;
  return -1;
}

// ---- timers ----

void bcn_timer_cb(cmnos_timer*, void* arg) {
  wlan_scan_hdl* h = static_cast<wlan_scan_hdl*>(arg);
  // The bit means "timer armed", so it drops as soon as the timer has fired. If it stayed set on
  // the early return below, wlan_scan_bcn_rx_on_chan would never arm the timer again.
  h->state &= (uint16_t)~WLAN_SCAN_HDL_ST_BCN_TIMER;
  // A hold time of 0 means that marks do not age: they stay until the table is replaced.
  if (!h->bcn_hold_ms) return;
  const uint32_t now = cmnos_get_time_ms();
  uint32_t next = 0;
  bool remain = false;
  for (uint32_t i = 0; i < h->num_chans; ++i) {
    wlan_scan_chan_entry& c = h->chans[i];
    if (!(c.flags & WLAN_SCAN_CHAN_PASSIVE) || !(c.flags & WLAN_SCAN_CHAN_BCN_FOUND)) continue;
    // Unsigned subtraction keeps the age right when the millisecond clock wraps.
    const uint32_t age = now - c.last_bcn_timestamp;
    if (age >= h->bcn_hold_ms) {
      // The same entry index on every MAC: all MACs carry the same table.
      for (uint32_t m = 0; m < mac_count(h->dev); ++m) {
        wlan_scan_hdl* o = hdl_of(h->sch, m);
        if (o && i < o->num_chans) o->chans[i].flags &= (uint8_t)~WLAN_SCAN_CHAN_BCN_FOUND;
      }
      WLAN_MSG(MSG_LEGACY_MED, "scan: clear is bcn found flag mhz %u", c.mhz);
    } else {
      // The timer is re-armed for the mark that expires first. With a hold of 10000 ms and marks
      // aged 10000 and 4000 ms, the first is cleared now and the timer runs again in 6000 ms.
      const uint32_t left = h->bcn_hold_ms - age;
      if (!remain || left < next) next = left;
      remain = true;
    }
  }
  if (remain) {
    cmnos_timer_arm(&h->bcn_timer, 1000ull * next, 0);
    h->state |= WLAN_SCAN_HDL_ST_BCN_TIMER;
    WLAN_MSG(MSG_LEGACY_MED, "scan: restarted ageout timer %u ms", next);
  }
}

// Works like the beacon age-out but clears the mark on this handle only, since
// wlan_scan_mark_passive_chan_active sets it on one MAC only.
void radar_timer_cb(cmnos_timer*, void* arg) {
  wlan_scan_hdl* h = static_cast<wlan_scan_hdl*>(arg);
  h->state &= (uint16_t)~WLAN_SCAN_HDL_ST_RADAR_TIMER;
  const uint32_t now = cmnos_get_time_ms();
  uint32_t next = 0;
  bool remain = false;
  for (uint32_t i = 0; i < h->num_chans; ++i) {
    wlan_scan_chan_entry& c = h->chans[i];
    if (!(c.flags & WLAN_SCAN_CHAN_RADAR)) continue;
    const uint32_t age = now - c.csa_recv_timestamp;
    if (age > WLAN_SCAN_RADAR_AGE_MS) {
      c.flags &= (uint8_t)~WLAN_SCAN_CHAN_RADAR;
      WLAN_MSG(MSG_LEGACY_MED, "scan: radar mark of %u MHz aged out", c.mhz);
    } else {
      // A mark goes only when its age exceeds the limit, hence the extra 1: a mark exactly at the
      // limit is looked at again after 1 ms, and the timer is never re-armed with 0, which would
      // make it fire again at once.
      const uint32_t left = WLAN_SCAN_RADAR_AGE_MS + 1 - age;
      if (!remain || left < next) next = left;
      remain = true;
    }
  }
  if (remain) {
    cmnos_timer_arm(&h->radar_timer, 1000ull * next, 0);
    h->state |= WLAN_SCAN_HDL_ST_RADAR_TIMER;
  }
}

// The maximum scan time ran out: the scan manager stops this scan with the
// time-out mark.
void max_scan_timer_cb(cmnos_timer*, void* arg) {
  wlan_scan_hdl* h = static_cast<wlan_scan_hdl*>(arg);
  WLAN_MSG(MSG_LEGACY_HIGH, "scan: scan 0x%x on MAC %u reached its maximum scan time %u ms", h->scan_id,
           h->scanhdl_id, h->max_scan_time);
  (void)wlan_scan_mgr_scan_stop(h->mgr, h->requester, h->scan_id, WLAN_SCAN_STOP_TIMEOUT);
}

// ---- start ----

// Bounds the descriptor by the off-channel limits of this MAC's active vdevs.
void apply_offchan_limits(wlan_scan_hdl* h) {
  wlan_dev* d = h->dev;
  wlan_scan_req& r = h->req;
  // Counts the vdevs whose limit applies. With none, the requester's own passive dwell, minimum
  // rest and burst duration stay untouched.
  uint32_t limited = 0;
  for (uint32_t i = 0; i < wlan_dev_vdev_slots(d); ++i) {
    wlan_vdev* v = d->vdevs[i];
    if (!wlan_vdev_in_use_started(v) || v->mac_id != h->scanhdl_id) continue;
    const wlan_vdev_offchan_limit& l = v->offchan_combined;
    if (!(l.flags & OFFCHAN_ENABLED)) continue;
    ++limited;
    // Over several vdevs the shortest off-channel time and the longest rest win: a dwell of 60 ms
    // with limits of 50 and 30 ms ends at 30 ms. The cast loses nothing, because the limit is
    // below a 16-bit value whenever it is taken.
    if (r.dwell_active > l.max_time) r.dwell_active = (uint16_t)l.max_time;
    if (r.dwell_active_2g > l.max_time) r.dwell_active_2g = (uint16_t)l.max_time;
    // Rest is only ever raised. The limit is wider than the field, so it saturates at 65535 ms
    // instead of wrapping to a short rest.
    if (r.max_rest < l.rest_time) r.max_rest = (uint16_t)(l.rest_time > 0xffff ? 0xffff : l.rest_time);
    // Must be set before build_orders runs, which reads this flag to leave out DFS channels.
    if (l.flags & OFFCHAN_NO_DFS) r.flags |= WLAN_SCAN_F_NO_DFS;
  }
  if (!limited) return;
  // The passive dwell is set to the bounded active dwell, so it obeys the same limit. Setting the
  // minimum rest to the maximum leaves one fixed rest time.
  r.dwell_passive = r.dwell_active;
  r.min_rest = r.max_rest;
  r.burst_duration = 0;
  WLAN_MSG(MSG_LEGACY_MED, "scan: %u vdevs limit off-channel time: dwell %u ms, rest %u ms", limited, r.dwell_active,
           r.max_rest);
}

void add_broadcast(wlan_scan_req& r) {
  if (!(r.flags & WLAN_SCAN_F_ADD_BCAST)) return;
  // A zero-length SSID is the wildcard. When the list is full it is left out and the scan goes on
  // with the listed SSIDs; wlan_scan_start has already clamped the counts used as indexes here.
  if (r.num_ssids < WLAN_SCAN_MAX_SSIDS) r.ssids[r.num_ssids++] = wlan_scan_ssid{};
  bool has_bcast = false;
  // Only the first byte is compared, so an address that begins with 0xff counts as the broadcast
  // BSSID and no second one is added.
  for (uint32_t i = 0; i < r.num_bssids && i < WLAN_SCAN_MAX_BSSIDS; ++i) has_bcast |= r.bssids[i][0] == 0xff;
  if (!has_bcast && r.num_bssids < WLAN_SCAN_MAX_BSSIDS) memset(r.bssids[r.num_bssids++], 0xff, 6);
}

// The 2.4 GHz order and the two groups of the 5 GHz order (active first,
// passive or DFS after), each in the order met.
void build_orders(wlan_scan_hdl* h) {
  const wlan_scan_req& r = h->req;
  const bool no_dfs = (r.flags & WLAN_SCAN_F_NO_DFS) != 0;
  // Collects the table indexes to visit. The static assertion below guarantees that a full request
  // list also fits.
  int32_t idx[WLAN_SCAN_CHAN_TABLE_MAX];
  static_assert((uint32_t)WLAN_SCAN_MAX_CHANNELS <= (uint32_t)WLAN_SCAN_CHAN_TABLE_MAX, "a request lists at most a table");
  uint32_t n = 0;
  // A count of 0 means the whole table. A list that names only frequencies absent from the table
  // is different: it yields empty orders, not a full scan.
  if (!r.num_chan) {
    for (uint32_t i = 0; i < h->num_chans; ++i) idx[n++] = (int32_t)i;
  } else {
    const uint32_t want = r.num_chan < WLAN_SCAN_MAX_CHANNELS ? r.num_chan : (uint32_t)WLAN_SCAN_MAX_CHANNELS;
    // Frequencies not in the table are skipped silently, and one listed twice is visited twice.
    for (uint32_t i = 0; i < want; ++i)
      if (const int32_t k = find_index(h, r.chan_list[i]); k >= 0) idx[n++] = k;
  }
  uint8_t passive5[WLAN_SCAN_CHAN_TABLE_MAX];
  uint32_t np5 = 0;
  h->cnt_2g = h->cnt_5g = 0;
  // For a table of 2412, 5180, 5260 (DFS) and 5745 MHz, the 2.4 GHz order becomes {0} and the 5
  // GHz order {1, 3, 2}; with the no-DFS flag the latter is {1, 3}. A frequency between the two
  // band bounds goes into neither order.
  for (uint32_t i = 0; i < n; ++i) {
    const wlan_scan_chan_entry& c = h->chans[idx[i]];
    if (no_dfs && (c.flags & WLAN_SCAN_CHAN_DFS)) continue;
    if (c.mhz <= WLAN_SCAN_FREQ_2G_MAX) {
      if (h->cnt_2g < WLAN_SCAN_CHAN_TABLE_MAX) h->order_2g[h->cnt_2g++] = (uint8_t)idx[i];
    } else if (c.mhz >= WLAN_SCAN_FREQ_5G_MIN) {
      if (c.flags & (WLAN_SCAN_CHAN_PASSIVE | WLAN_SCAN_CHAN_DFS)) {
        if (np5 < WLAN_SCAN_CHAN_TABLE_MAX) passive5[np5++] = (uint8_t)idx[i];
      } else if (h->cnt_5g < WLAN_SCAN_CHAN_TABLE_MAX) {
        h->order_5g[h->cnt_5g++] = (uint8_t)idx[i];
      }
    }
  }
  // The passive group is appended last, so channels that can be probed at once are visited before
  // those that need listening first.
  for (uint32_t i = 0; i < np5 && h->cnt_5g < WLAN_SCAN_CHAN_TABLE_MAX; ++i) h->order_5g[h->cnt_5g++] = passive5[i];
  // A restarted request resumes where the scan manager says (else -1).
  h->pos_2g = h->start_pos_2g;
  h->pos_5g = h->start_pos_5g;
}

uint32_t up_vdevs(const wlan_dev* d) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < wlan_dev_vdev_slots(d); ++i)
    if (wlan_vdev_in_use(d->vdevs[i]) && (d->vdevs[i]->state_flags & WLAN_VDEV_ST_UP)) ++n;
  return n;
}

// Diagnostic event 2759 of one visit order.
void order_diag(const wlan_scan_hdl* h, uint8_t kind, const uint8_t* order, uint32_t count) {
  if (!count) return;
  uint8_t ev[WLAN_SCAN_DIAG_EVENT_BYTES] = {};
  ev[0] = kind;
  ev[1] = (uint8_t)h->req.vdev_id;
  ev[2] = (uint8_t)h->requester;
  ev[3] = (uint8_t)h->priority;
  wlan_put_le32(ev + 4, h->scan_id);
  ev[8] = (uint8_t)up_vdevs(h->dev);
  // The event has a fixed size: channels beyond the limit are left out, and byte 9 gives the
  // number reported, not the length of the order.
  const uint32_t n = count < WLAN_SCAN_DIAG_MAX_CHANS ? count : (uint32_t)WLAN_SCAN_DIAG_MAX_CHANS;
  ev[9] = (uint8_t)n;
  for (uint32_t i = 0; i < n; ++i) ev[10 + i] = (uint8_t)wlan_freq_to_chan(h->chans[order[i]].mhz);
  event_report_payload(WLAN_SCAN_DIAG_EVENT_ORDER, sizeof ev, ev);
}

}  // namespace

// ---- the handle ----

int wlan_scan_hdl_create(void* mgr, wlan_scan_hdl** out, wlan_dev* dev, uint32_t, uint32_t extra_slots,
                         uint32_t mac) {
  if (!out || !dev || mac >= 2) return WLAN_SCAN_E_NO_RESOURCE;
  // A device with no vdevs configured still gets one record, so the second allocation is never of
  // size 0.
  const uint32_t vdevs = dev->vdev_count ? dev->vdev_count : 1u;
  // The extra slots of 8 bytes each lie directly behind the handle in the same block, so h->extra
  // points just past the structure and has no allocation of its own.
  const uint32_t bytes = (uint32_t)sizeof(wlan_scan_hdl) + 8u * extra_slots;
  auto* h = static_cast<wlan_scan_hdl*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, bytes));
  auto* alt = static_cast<uint8_t*>(
      cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, WLAN_SCAN_HDL_ALT_REC_BYTES * vdevs));
  if (!h || !alt) {
    WLAN_MSG(MSG_LEGACY_ERROR, "scan: no room for the scan handle of MAC %u", mac);
    return WLAN_SCAN_E_NO_RESOURCE;
  }
  memset(h, 0, bytes);
  memset(alt, 0, WLAN_SCAN_HDL_ALT_REC_BYTES * vdevs);
  h->dev = dev;
  h->mgr = mgr;
  h->sch = dev->scan_sch;
  h->scanhdl_id = (uint8_t)mac;
  h->alt_recs = alt;
  h->extra_slots = extra_slots;
  h->extra = extra_slots ? reinterpret_cast<uint8_t*>(h + 1) : nullptr;
  // -1 means no position. The start positions keep it unless the scan manager sets a resume point,
  // and build_orders copies them into the current positions.
  h->pos_2g = h->pos_5g = -1;
  h->start_pos_2g = h->start_pos_5g = -1;
  wlan_scan_adaptive_init(h);
  cmnos_timer_setfn(&h->bcn_timer, bcn_timer_cb, h);
  cmnos_timer_setfn(&h->radar_timer, radar_timer_cb, h);
  cmnos_timer_setfn(&h->max_scan_timer, max_scan_timer_cb, h);
  wlan_scan_sm_hdl_init(h);
  // The arbiter stays null when the device does not have this MAC.
  void* arbiter = mac < dev->mac_count && dev->pdev[mac] ? dev->pdev[mac]->pm_arbiter : nullptr;
  h->pm_req = wlan_resmgr_pm_create_instance(arbiter, WLAN_SCAN_HDL_PM_REQUESTER, WLAN_SCAN_HDL_PM_OWNER);
  if (!h->pm_req) {
    WLAN_MSG(MSG_LEGACY_ERROR, "scan: no power-arbiter requester for the scan handle of MAC %u", mac);
    return WLAN_SCAN_E_NO_RESOURCE;
  }
  *out = h;
  return WLAN_SCAN_OK;
}

// ---- the channel table ----

void wlan_scan_set_chan_list(wlan_scan_hdl* h, const void* tlvs) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  const wmitlv_array_entry* a = wmitlv_entry(tlvs, 1);
  if (!h || !fx) return;
  const uint32_t n = wmitlv_word(fx, W_CL_COUNT);
  const uint32_t flags = wmitlv_word(fx, W_CL_FLAGS);
  // The count in the fixed part comes from the host, so it is checked against the records actually
  // carried as well as against the room left in the table.
  const uint32_t carried = a && a->ptr ? a->count : 0;
  const bool append = (flags & CL_F_APPEND) != 0;
  const uint32_t room = append ? WLAN_SCAN_CHAN_TABLE_MAX - h->num_chans : (uint32_t)WLAN_SCAN_CHAN_TABLE_MAX;
  // Refusals leave the table as it was: check every record first.
  if (n > carried || n > room) {
    WLAN_MSG(MSG_LEGACY_ERROR, "scan: channel list of %u records (%u carried, room %u) refused", n, carried, room);
    return;
  }
  const uint8_t* recs = n ? static_cast<const uint8_t*>(a->ptr) : nullptr;
  // A first pass over the PHY modes only. The table is not written until every record has passed,
  // so a bad last record cannot leave half a list behind.
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t mode = wlan_get_le32(recs + WMI_SCAN_CHAN_REC_BYTES * i + R_INFO) & INFO_PHY_MODE;
    if (mode > WLAN_SCAN_PHY_MODE_MAX) {
      WLAN_MSG(MSG_LEGACY_ERROR, "scan: channel list record %u has PHY mode %u, refused", i, mode);
      return;
    }
  }
  // A replacing list also wipes the beacon and radar marks, which live in the entries; an
  // appending one keeps them. A replacing list with a count of 0 empties the table.
  if (!append) {
    memset(h->chans, 0, sizeof h->chans);
    h->num_chans = 0;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* p = recs + WMI_SCAN_CHAN_REC_BYTES * i;
    const uint32_t info = wlan_get_le32(p + R_INFO);
    const uint32_t reg1 = wlan_get_le32(p + R_REG1), reg2 = wlan_get_le32(p + R_REG2);
    const uint32_t idx = h->num_chans++;
    wlan_scan_chan_entry& c = h->chans[idx];
    c = wlan_scan_chan_entry{};
    c.mhz = (uint16_t)wlan_get_le32(p + R_MHZ);
    c.cf1 = (uint16_t)wlan_get_le32(p + R_CF1);
    c.cf2 = (uint16_t)wlan_get_le32(p + R_CF2);
    c.phy_mode = info & INFO_PHY_MODE;
    // Takes bits 16 to 23 of the first regulatory word; the cast drops the byte above them.
    c.reg_power = (uint8_t)(reg1 >> 16);
    c.flags2 = (uint16_t)(((info & INFO_F2_BIT0) ? 1u : 0u) | ((info & INFO_F2_BIT1) ? 2u : 0u));
    // A 7-bit field stored doubled: a second regulatory word of 0x1e00 holds 30 and gives 60. The
    // largest result, 254, still fits the byte.
    c.max_txpwr = (uint8_t)(((reg2 >> 8) & 0x7f) * 2);
    c.flags = (uint8_t)(((info & INFO_PASSIVE) ? WLAN_SCAN_CHAN_PASSIVE : 0) | ((info & INFO_HT) ? WLAN_SCAN_CHAN_HT : 0) |
                        ((info & INFO_VHT) ? WLAN_SCAN_CHAN_VHT : 0) | ((info & INFO_DFS) ? WLAN_SCAN_CHAN_DFS : 0) |
                        ((info & INFO_NAN_OFF) ? WLAN_SCAN_CHAN_NAN_OFF : 0));
    // The bandwidth in the record counts only when the command's flag announces it; otherwise
    // those bits are ignored and the default is used.
    c.max_bw = (flags & CL_F_MAX_BW) ? (reg2 >> 16) & 0xff : (uint32_t)WLAN_SCAN_MAX_BW_DEFAULT;
    WLAN_PRINTF(MSG_LEGACY_MED,
                "SCAN_SET_CHAN_LIST idx = %d, mhz = %d, is_passive = %d ch_info = 0x%x reg_info_1 = 0x%x max_bd=%d "
                "is_nan_disabled = %d",
                (int)idx, (int)c.mhz, (int)(c.flags & WLAN_SCAN_CHAN_PASSIVE), info, reg1, (int)c.max_bw,
                (int)((c.flags & WLAN_SCAN_CHAN_NAN_OFF) != 0));
    resmgr_trace(TRACE_CHAN, idx, c.mhz);
  }
}

// The pointer leads into the handle's table, so it refers to a different channel once the host
// replaces the list.
wlan_scan_chan_entry* wlan_scan_find_chan(wlan_scan_hdl* h, uint32_t mhz) {
  if (!h) return nullptr;
  const int32_t i = find_index(h, mhz);
  return i < 0 ? nullptr : &h->chans[i];
}

void wlan_scan_set_pdev_time_param(wlan_dev* dev, uint32_t seconds) {
  wlan_scan_sch_ctxt* s = dev ? wlan_scan_get_ctx(dev) : nullptr;
  const uint64_t ms = 1000ull * seconds;
  // Each handle gets the new hold time, because the mark and its timer belong to whichever MAC
  // hears the beacon. The product is formed in 64 bits and saturates: 4294968 s would exceed 32
  // bits of milliseconds. A running timer is not re-armed; its callback reads the new value.
  for (uint32_t m = 0; m < mac_count(dev); ++m)
    if (wlan_scan_hdl* h = hdl_of(s, m)) h->bcn_hold_ms = ms > 0xffffffffull ? 0xffffffffu : (uint32_t)ms;
  WLAN_MSG(MSG_LEGACY_MED, "scan: beacon-found hold %u s", seconds);
}

// ---- queries ----

uint32_t wlan_scan_is_chan_supported(uint32_t mhz) { return wlan_scan_find_chan(hdl_of(dev_sch(), 0), mhz) ? 1 : 0; }

uint32_t wlan_scan_get_chan_scan_type(wlan_scan_sch_ctxt* s, uint32_t mhz, uint32_t check_req, uint8_t* nan_off) {
  if (!s) return WLAN_SCAN_TYPE_NONE;
  wlan_vdev* v = s->running ? s->running->vdev : nullptr;
  // The running request's vdev decides which MAC's table is read. Without a running request, or
  // when that MAC has no handle, the first MAC's table answers.
  const uint32_t mac = v ? wlan_vdev_chan_to_mac(v, mhz) : 0;
  wlan_scan_hdl* h = hdl_of(s, mac);
  if (!h) h = hdl_of(s, 0);
  const wlan_scan_chan_entry* c = wlan_scan_find_chan(h, mhz);
  if (!c) return WLAN_SCAN_TYPE_NONE;
  // Written only when the channel is found, so the caller must preset its variable.
  if (nan_off) *nan_off = (c->flags & WLAN_SCAN_CHAN_NAN_OFF) ? 1 : 0;
  // With check_req set, a passive running request makes even an active channel report as passive;
  // without it only the table counts.
  const bool req_passive = check_req && s->running && (s->running->req.flags & WLAN_SCAN_F_PASSIVE);
  if ((c->flags & (WLAN_SCAN_CHAN_PASSIVE | WLAN_SCAN_CHAN_DFS)) || req_passive) return WLAN_SCAN_TYPE_PASSIVE;
  return WLAN_SCAN_TYPE_ACTIVE;
}

// Returns 1 when the channel is listed and 0 when not, rather than the entry's flag bits; max_bw
// is left alone on 0.
uint32_t wlan_scan_get_chan_flags(wlan_scan_sch_ctxt* s, uint32_t mhz, uint32_t* max_bw) {
  const wlan_scan_chan_entry* c = wlan_scan_find_chan(hdl_of(s, 0), mhz);
  if (!c) return 0;
  if (max_bw) *max_bw = c->max_bw;
  return 1;
}

// Returns -1 and writes nothing for a channel not in the table. Each output pointer may be null.
int32_t wlan_scan_get_chan_power_info(wlan_scan_sch_ctxt* s, uint32_t mhz, uint8_t* max_power, uint8_t* reg_power,
                                      uint8_t* power2) {
  const wlan_scan_chan_entry* c = wlan_scan_find_chan(hdl_of(s, 0), mhz);
  if (!c) return -1;
  if (max_power) *max_power = c->max_txpwr;
  if (reg_power) *reg_power = c->reg_power;
  if (power2) *power2 = c->power2;
  return 0;
}

uint32_t _wlan_scan_get_support_ch(wlan_scan_sch_ctxt* s, uint32_t kind, uint32_t* out, uint32_t size) {
  const wlan_scan_hdl* h = hdl_of(s, 0);
  // Stricter than the other queries, which report "not found" without a handle: here a missing
  // handle, an empty or null output or an unknown kind asserts.
  if (!size || !out || !h || kind > WLAN_SCAN_SUPP_5G_2G) cmnos_assert(cmnos_assert_file_, "_wlan_scan_get_support_ch", __LINE__);
  // Each pass takes one band; kinds 3 and 4 take two passes.
  uint32_t bands[2] = {kind, 0};
  uint32_t passes = 1;
  if (kind == WLAN_SCAN_SUPP_2G_5G) bands[0] = WLAN_SCAN_SUPP_2G, bands[1] = WLAN_SCAN_SUPP_5G, passes = 2;
  if (kind == WLAN_SCAN_SUPP_5G_2G) bands[0] = WLAN_SCAN_SUPP_5G, bands[1] = WLAN_SCAN_SUPP_2G, passes = 2;
  uint32_t n = 0;
  // The limit is shared by both passes, so the first band can use up all the room. With size 2 and
  // a table of 5180, 2412 and 2437 MHz, kind 3 returns 2412 and 2437 and nothing of 5 GHz; the
  // return value does not show the cut.
  for (uint32_t p = 0; p < passes; ++p)
    for (uint32_t i = 0; i < h->num_chans && n < size; ++i) {
      const uint32_t f = h->chans[i].mhz;
      if (bands[p] == WLAN_SCAN_SUPP_ALL || (bands[p] == WLAN_SCAN_SUPP_2G && f <= WLAN_SCAN_FREQ_2G_MAX) ||
          (bands[p] == WLAN_SCAN_SUPP_5G && f > 3000))
        out[n++] = f;
    }
  return n;
}

uint32_t wlan_scan_has_passive_2g(const wlan_scan_hdl* h) {
  if (!h) return 0;
  // A passive request or one with a burst duration answers yes without looking at the channels,
  // even when the 2.4 GHz order is empty. Otherwise the orders of the last start are read.
  if ((h->req.flags & WLAN_SCAN_F_PASSIVE) || h->req.burst_duration) return 1;
  for (uint32_t i = 0; i < h->cnt_2g; ++i)
    if (h->chans[h->order_2g[i]].flags & WLAN_SCAN_CHAN_PASSIVE) return 1;
  return 0;
}

// ---- start and stop ----

int wlan_scan_start(wlan_scan_hdl* h, const wlan_scan_req* req, uint32_t requester, uint32_t requester_id,
                    uint32_t priority, uint32_t* scan_id, uint32_t logged) {
  if (!h || !req || !scan_id) cmnos_assert(cmnos_assert_file_, "wlan_scan_start", __LINE__);
  wlan_vdev* v = wlan_vdev_find_vdev(h->dev, req->vdev_id);
  // A request names its vdev from outside (the host's vdev id): a vdev that
  // is gone or of type 0 is refused rather than asserted on.
  if (!wlan_vdev_in_use(v) || v->type == 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wlan_scan_start: vdev %u absent or of type 0, scan 0x%x refused", req->vdev_id,
             *scan_id);
    return WLAN_SCAN_E_BAD_REQUEST;
  }
  // Both refusals come before the first write to the handle, so a refused start leaves a scan in
  // progress and the caller's scan id as they were.
  if (h->state & WLAN_SCAN_HDL_ST_SCANNING) {
    WLAN_MSG(MSG_LEGACY_ERROR, "scan: MAC %u already scans 0x%x, scan 0x%x refused", h->scanhdl_id, h->scan_id,
             *scan_id);
    return WLAN_SCAN_E_BUSY;
  }
  h->start_time = cmnos_get_time_ms();
  h->max_scan_time = req->max_scan_time;
  h->req = *req;
  wlan_scan_req& r = h->req;
  if (!r.dwell_active_2g) r.dwell_active_2g = r.dwell_active;
  // The counts come from the requester; they are clamped here because add_broadcast uses them as
  // indexes for its next entry.
  if (r.num_ssids > WLAN_SCAN_MAX_SSIDS) r.num_ssids = WLAN_SCAN_MAX_SSIDS;
  if (r.num_bssids > WLAN_SCAN_MAX_BSSIDS) r.num_bssids = WLAN_SCAN_MAX_BSSIDS;
  apply_offchan_limits(h);
  h->requester = requester;
  h->requester_id = requester_id;
  h->priority = priority;
  h->state &= (uint16_t)~WLAN_SCAN_HDL_ST_BIT6;
  // Marks left by the previous scan must go, or this one would look cancelled or timed out from
  // the start.
  h->cancel_flags &= ~(WLAN_SCAN_HDL_CANCELLED | WLAN_SCAN_HDL_TIMED_OUT);
  add_broadcast(r);
  // An id of 0 asks for a firmware id. The low 12 bits come from the counter, so ids run from
  // 0xc000 to 0xcfff and repeat after 4096 scans; the fixed high bits keep the result from being
  // 0. The id is also handed back to the caller.
  if (*scan_id == 0) {
    *scan_id = (h->scan_id_counter & 0xfffu) | WLAN_SCAN_ID_FW_BITS;
    ++h->scan_id_counter;
  }
  h->scan_id = *scan_id;
  h->vdev = v;
  h->state |= WLAN_SCAN_HDL_ST_SCANNING;
  // Comes after the limits, which may have added the no-DFS flag to the descriptor.
  build_orders(h);
  WLAN_MSG(MSG_LEGACY_MED, "scan: start 0x%x on MAC %u: %u 2.4 GHz and %u 5 GHz channels", h->scan_id, h->scanhdl_id,
           h->cnt_2g, h->cnt_5g);
  if (h->dev->mac_count > 1) {
    uint32_t passive = 0;
    for (uint32_t i = 0; i < h->cnt_5g; ++i)
      passive += (h->chans[h->order_5g[i]].flags & (WLAN_SCAN_CHAN_PASSIVE | WLAN_SCAN_CHAN_DFS)) ? 1 : 0;
    WLAN_MSG(MSG_LEGACY_MED, "scan: 5 GHz split %u active, %u passive", h->cnt_5g - passive, passive);
  }
  resmgr_trace(TRACE_START, r.vdev_id, r.flags);
  WLAN_PRINTF(MSG_LEGACY_MED, "scan: dwell %u/%u/%u ms, rest %u-%u ms, max %u ms, burst %u, value %u", r.dwell_active,
              r.dwell_active_2g, r.dwell_passive, r.min_rest, r.max_rest, r.max_scan_time, r.burst_duration, logged);
  if (r.flags & WLAN_SCAN_F_RANDOM_SEQ) h->rand_seq = (uint16_t)wlan_get_random_11bit();
  if (r.flags & WLAN_SCAN_F_RANDOM_MAC) {
    wlan_dev_gen_random_mac(r.rand_addr, r.rand_mask, h->rand_addr[0], h->rand_addr[1], h->rand_addr[2]);
    const uint8_t* a = h->rand_addr[0];
    WLAN_MSG(MSG_LEGACY_MED, "scan: random address %02x:%02x:..:%02x", a[0], a[1], a[5]);
  }
  h->burst_left = r.burst_duration;
  // IE bytes that do not fit are dropped as a whole, not cut, since a cut could fall inside an
  // element. The scan then runs without them.
  if (r.ie_len >= 1 && r.ie_len <= WLAN_SCAN_HDL_IE_BYTES && r.ie) {
    memmove(h->ie, r.ie, r.ie_len);
    // From here the descriptor points at the handle's own buffer, so the scan no longer depends on
    // how long the requester keeps its bytes.
    r.ie = h->ie;
  } else {
    r.ie = nullptr;
    r.ie_len = 0;
  }
  order_diag(h, 1, h->order_5g, h->cnt_5g);
  order_diag(h, 2, h->order_2g, h->cnt_2g);
  // The handle's pointer was copied when it was created and may have been null then; the device is
  // asked again in that case.
  wlan_scan_sch_ctxt* s = h->sch ? h->sch : wlan_scan_get_ctx(h->dev);
  if (!s || !s->running) {
    WLAN_MSG(MSG_LEGACY_ERROR, "scan: no running request, start of 0x%x on MAC %u abandoned", h->scan_id,
             h->scanhdl_id);
    return WLAN_SCAN_OK;
  }
  // The maximum scan time counts from queueing, not from this start. A request with 5000 ms that
  // waited 400 ms gets 4600 ms; one that waited longer than its limit gets 0, so the timer expires
  // at once.
  const uint32_t waited = cmnos_get_time_ms() - s->running->queue_time;
  const uint32_t left = waited >= h->max_scan_time ? 0 : h->max_scan_time - waited;
  (void)cmnos_timer_disarm(&h->max_scan_timer);
  cmnos_timer_arm(&h->max_scan_timer, 1000ull * left, 0);
  wlan_scan_sm_start_on_mac(h);
  return WLAN_SCAN_OK;
}

// The requester and the scan id are only logged and traced here. The handle carries one scan at
// most, and that is the one stopped.
int wlan_scan_stop(wlan_scan_hdl* h, uint32_t requester, uint32_t scan_id, uint32_t kind) {
  if (!h) return WLAN_SCAN_E_BAD_REQUEST;
  WLAN_MSG(MSG_LEGACY_MED, "scan: stop 0x%x requester %u kind %u on MAC %u", scan_id, requester, kind, h->scanhdl_id);
  resmgr_trace(TRACE_STOP, requester, scan_id);
  if (!(h->state & WLAN_SCAN_HDL_ST_SCANNING)) return WLAN_SCAN_E_BAD_REQUEST;
  // A repeated stop succeeds without effect, so the kind given by the first stop decides the
  // marks. The bit is set before the state machine is called, which makes a nested stop return
  // here as well.
  if (h->state & WLAN_SCAN_HDL_ST_STOP_REQ) return WLAN_SCAN_OK;
  h->state |= WLAN_SCAN_HDL_ST_STOP_REQ;
  if (kind == WLAN_SCAN_STOP_CANCEL) h->cancel_flags |= WLAN_SCAN_HDL_CANCELLED;
  if (kind == WLAN_SCAN_STOP_TIMEOUT) h->cancel_flags |= WLAN_SCAN_HDL_TIMED_OUT;
  wlan_scan_sm_stop_on_mac(h);
  return WLAN_SCAN_OK;
}

// ---- marks ----

void wlan_scan_bcn_rx_on_chan(wlan_scan_hdl* h, uint32_t mhz) {
  if (!h) return;
  const int32_t idx = find_index(h, mhz);
  if (idx < 0) return;
  wlan_scan_chan_entry& c = h->chans[idx];
  if (!(c.flags & WLAN_SCAN_CHAN_PASSIVE)) return;
  // Read before the mark is set below: the early-probe step at the end acts only on the first
  // beacon, as later ones would keep restarting its timers.
  const bool had_mark = (c.flags & WLAN_SCAN_CHAN_BCN_FOUND) != 0;
  const uint32_t now = cmnos_get_time_ms();
  // The same entry index on every MAC: all MACs carry the same table.
  c.flags |= WLAN_SCAN_CHAN_BCN_FOUND;
  for (uint32_t m = 0; m < mac_count(h->dev); ++m) {
    wlan_scan_hdl* o = hdl_of(h->sch, m);
    if (o && o != h && (uint32_t)idx < o->num_chans) {
      o->chans[idx].flags |= WLAN_SCAN_CHAN_BCN_FOUND;
      if (h->bcn_hold_ms) o->chans[idx].last_bcn_timestamp = now;
    }
  }
  if (h->bcn_hold_ms) {
    c.last_bcn_timestamp = now;
    // An armed timer is left alone. It may fire too early for this newer beacon, but the callback
    // then works out the time left from the refreshed timestamp.
    if (!(h->state & WLAN_SCAN_HDL_ST_BCN_TIMER)) {
      cmnos_timer_arm(&h->bcn_timer, 1000ull * h->bcn_hold_ms, 0);
      h->state |= WLAN_SCAN_HDL_ST_BCN_TIMER;
    }
  }
  // A passive DFS channel turned active: probe soon instead of waiting out
  // the passive dwell.
  const bool scanning = (h->state & WLAN_SCAN_HDL_ST_SCANNING) != 0;
  const bool keep_passive = (h->req.flags & WLAN_SCAN_F_KEEP_PASSIVE) != 0;
  if (h->special_mode) {
    WLAN_MSG(MSG_LEGACY_LOW, "scan: beacon on %u MHz, special mode: stays passive", mhz);
    return;
  }
  // Without a hold time, a beacon matters only to a scan in progress that may turn active.
  if (!h->bcn_hold_ms && (!scanning || keep_passive)) {
    WLAN_MSG(MSG_LEGACY_LOW, "scan: beacon on %u MHz: no hold, stays passive", mhz);
    return;
  }
  if (wlan_scan_mgr_get_scan_policy(h->mgr) != 0 || (h->req.flags & WLAN_SCAN_F_PASSIVE) ||
      !wlan_scan_sm_in_foreign_chan(h))
    return;
  // The beacon must belong to the channel being visited. One heard for another table entry still
  // sets the mark above but does not touch the timers of this visit.
  if (h->pos_5g >= 0 && h->pos_5g < h->cnt_5g && h->order_5g[h->pos_5g] != (uint8_t)idx) return;
  if (!(c.flags & WLAN_SCAN_CHAN_DFS)) return;
  if (wlan_scan_mgr_cur_scan_byte(h->mgr, 5) <= wlan_scan_mgr_cur_scan_byte(h->mgr, 3)) return;
  if (had_mark || keep_passive || !scanning) return;
  (void)cmnos_timer_disarm(&h->probe_timer);
  (void)cmnos_timer_disarm(&h->dwell2_timer);
  (void)cmnos_timer_disarm(&h->dwell_timer);
  // The old dwell timers were set for passive listening and are stopped first. With an active
  // dwell of 40 ms, probing starts after the 2 ms given in the log below and the second dwell
  // timer ends at 42 ms, so the probe delay does not shorten the active dwell.
  cmnos_timer_arm(&h->probe_timer, WLAN_SCAN_DFS_PROBE_US, 0);
  cmnos_timer_arm(&h->dwell2_timer, 1000ull * h->req.dwell_active + WLAN_SCAN_DFS_PROBE_US, 0);
  WLAN_MSG(MSG_LEGACY_MED, "scan: beacon on passive DFS %u MHz, probing in 2 ms for %u ms", mhz, h->req.dwell_active);
}

// Despite the name it sets the radar mark, not an active one, and only on the handle of the MAC
// that serves this vdev and frequency.
void wlan_scan_mark_passive_chan_active(uint32_t mhz, uint32_t vdev_id) {
  wlan_scan_sch_ctxt* s = dev_sch();
  if (!s) {
    WLAN_MSG(MSG_LEGACY_ERROR, "scan: radar mark of %u MHz: no scheduler (3)", mhz);
    return;
  }
  wlan_vdev* v = wlan_vdev_find_vdev(s->dev, vdev_id);
  if (!wlan_vdev_in_use(v)) return;
  wlan_scan_hdl* h = hdl_of(s, wlan_vdev_chan_to_mac(v, mhz));
  if (!h) {
    WLAN_MSG(MSG_LEGACY_ERROR, "scan: radar mark of %u MHz: no handle (2)", mhz);
    return;
  }
  const uint32_t now = cmnos_get_time_ms();
  bool marked = false;
  // Walks the whole table instead of using find_index, so repeated entries of the frequency are
  // marked too. Entries that are not passive are skipped.
  for (uint32_t i = 0; i < h->num_chans; ++i) {
    wlan_scan_chan_entry& c = h->chans[i];
    if (c.mhz != mhz || !(c.flags & WLAN_SCAN_CHAN_PASSIVE)) continue;
    c.flags |= WLAN_SCAN_CHAN_RADAR;
    c.csa_recv_timestamp = now;
    marked = true;
  }
  // One timer serves all marks. If it already runs, radar_timer_cb finds the new mark through its
  // timestamp and re-arms for it.
  if (marked && !(h->state & WLAN_SCAN_HDL_ST_RADAR_TIMER)) {
    cmnos_timer_arm(&h->radar_timer, WLAN_SCAN_RADAR_HOLD_US, 0);
    h->state |= WLAN_SCAN_HDL_ST_RADAR_TIMER;
  }
}

// Extended scan results: the per-cycle result table, the BSS cache with its
// hash chains and the sighting history, the threshold and period reports,
// the cached results the host asks for, and the frame intake that feeds
// them, the hotlists and the significant-change monitor.
#include <string.h>

#include <initializer_list>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/wlan_chan_freq.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "resmgr/scan/wlan_extscan.h"
#include "wlan/conn/frm/wlan_frameparse.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_scan_ops.h"

namespace {

// One shared store joins the frame intake, the flush, the cached-results request and the retry
// timer. Frames of a running cycle collect in table, the flush moves them into cache and
// sightings, and the request reads those two. A sighting names its BSS by chain and position in
// the cache, so the cache and the history have to be emptied together.
WLAN_BSS xbk_results g_res;
constexpr uint32_t kEidSsid = 0, kEidDs = 3, kEidHtOp = 61;
constexpr int32_t kNoiseFloor = 96;
constexpr uint32_t kKeep = 0xeeee;
constexpr uint32_t kPerEvent = 2, kEventsPerCall = 5, kRetryUs = 2000;
constexpr uint32_t kCachedFixed = 52, kDescLen = 84, kSightLen = 24;

bool host_asleep(const extscan_ctx* c) { return wlan_scan_wow_get_state(c->dev) == 1; }

// Empties the cache and the history in one step and sets both alarm levels, either to their former
// values or to a share of each table; with 512 sighting records, 50 % gives 256. While resetting
// is up, extscan_frame_handler stores nothing and feeds neither the hotlists nor the change
// monitor.
void stores_empty(bool keep_thresholds, uint32_t percent) {
  xbk_results& r = g_res;
  const uint16_t ct = r.cache_threshold, st = r.sight_threshold;
  r.resetting = 1;
  xbk_cache_init();
  r.sight_used = 0;
  r.sight_flags = 0;
  memset(r.sightings, 0, sizeof r.sightings);
  if (keep_thresholds) {
    r.cache_threshold = ct;
    r.sight_threshold = st;
  } else {
    r.cache_threshold = (uint16_t)(percent * XBK_CACHE / 100);
    r.sight_threshold = (uint16_t)(percent * XBK_SIGHTINGS / 100);
  }
  r.resetting = 0;
}

// Carries on an unfinished reply at sighting retry_next, using the request words saved when the
// reply was broken off.
void retry_timer_fn(cmnos_timer*, void*) {
  xbk_results& r = g_res;
  r.retry_armed = 0;
  xbk_send_cached_results(r.retry_words, r.retry_next);
}

// The record of a sighting: chain h walked p links; null when it is not there.
const extscan_bss_entry* record_of(const extscan_sighting& s) {
  // A position stays valid because new entries go to the tail of a chain and single entries are
  // not removed, only the whole cache. Inserting at the head or freeing one entry would make older
  // sightings name a different BSS.
  if (s.chain >= XBK_CHAINS) return nullptr;
  uint32_t i = g_res.chain_head[s.chain];
  for (uint32_t k = 0; k < s.pos && i != XBK_END16; ++k) i = g_res.cache[i].next;
  return i == XBK_END16 ? nullptr : &g_res.cache[i];
}

}  // namespace

const uint8_t* g_xbk_forward_marked;

xbk_results* xbk_results_get(void) { return &g_res; }

// Threads all entries into one free list, 0 to 1 to 2 and on to XBK_END16, and marks the hash
// chains empty. The next field serves both the free list and the chains, so an entry can be in
// only one of them. The alarm levels and the sightings are not touched here.
void xbk_cache_init(void) {
  xbk_results& r = g_res;
  for (uint32_t i = 0; i < XBK_CACHE; ++i) {
    memset(&r.cache[i], 0, sizeof r.cache[i]);
    r.cache[i].next = i + 1 < XBK_CACHE ? i + 1 : XBK_END16;
  }
  r.free_head = 0;
  for (uint16_t& h : r.chain_head) h = XBK_END16;
  r.cache_free = XBK_CACHE;
  r.cache_used = 0;
  r.cache_flags = 0;
  r.cache_pending_wake = 0;
  // The callback is set once, because this function runs at each emptying and a retry may be armed
  // at that moment.
  if (!r.retry_set) {
    cmnos_timer_setfn(&r.retry_timer, retry_timer_fn, nullptr);
    r.retry_set = 1;
  }
}

void xbk_cache_configure(uint32_t percent) {
  // This value has to be caught before the clamp below, which would turn it into 100 % and lose
  // the current levels.
  if (percent == kKeep) return stores_empty(true, 0);
  // Above 100 % the sighting threshold would pass the table's 512 records.
  if (percent > 100) {
    WLAN_MSG(MSG_LEGACY_ERROR, "extscan: threshold %u%% taken as 100%%", percent);
    percent = 100;
  }
  stores_empty(false, percent);
}

// Opens an empty result table for the next cycle. When a flush has raised an alarm flag, the
// stores are emptied here and not in the flush, so the host can still fetch them in between.
void xbk_results_new_cycle(extscan_ctx* c) {
  xbk_results& r = g_res;
  r.count = 0;
  r.limit = (uint8_t)(c->max_results < XBK_RESULTS ? (uint32_t)c->max_results : (uint32_t)XBK_RESULTS);
  if ((r.cache_flags & 1u) || (r.sight_flags & 2u)) {
    stores_empty(true, 0);
    c->cycle_count = 0;
  }
}

// Takes one frame heard on a foreign channel, stores or refreshes its BSS in the cycle's table,
// and passes it to the change monitor and the hotlists. Returns 2 for a frame marked for
// forwarding and 1 in the other cases, refused frames included.
int extscan_frame_handler(void* ctx, const uint8_t* frame, uint32_t len, uint32_t rx_mhz, uint32_t rssi_byte) {
  auto* c = static_cast<extscan_ctx*>(ctx);
  xbk_results& r = g_res;
  if (!c || !frame || len < 24 || c->last_evt != WLAN_SCAN_EVT_FOREIGN_CHANNEL) return 1;
  const uint32_t subtype = frame[0];
  if ((subtype & 0x0c) != 0 || (subtype != WLAN_FC0_BEACON && subtype != WLAN_FC0_PROBE_RESP)) return 1;
  const uint8_t* ssid = wlan_frmparse_find_ie(frame, subtype, len, kEidSsid);
  if (ssid && ssid[1] > WLAN_SCAN_SSID_MAX_LEN) {
    WLAN_MSG(MSG_LEGACY_ERROR, "extscan: SSID element of %u bytes ignored", ssid[1]);
    return 1;
  }
  const uint8_t ssid_len = ssid ? ssid[1] : 0;
  const uint8_t* ds = wlan_frmparse_find_ie(frame, subtype, len, kEidDs);
  const uint8_t* ht = wlan_frmparse_find_ie(frame, subtype, len, kEidHtOp);
  const int32_t rx_chan = wlan_freq_to_chan(rx_mhz);
  int32_t chan = rx_chan;
  bool on_chan = true;
  // The channel named by the sender decides, first from the DS element, then from the HT operation
  // element. A beacon that names channel 6 but was received on channel 5 is neither stored nor
  // forwarded. Without either element the receive channel is taken as the sender's.
  if (ds && ds[1] >= 1)
    chan = ds[2], on_chan = chan == rx_chan;
  else if (ht && ht[1] >= 1)
    chan = ht[2], on_chan = chan == rx_chan;
  // The byte is a signed offset above the floor: 40 gives -56 and 0xf6, which is -10, gives -106.
  const int32_t rssi = (int32_t)(int8_t)rssi_byte - kNoiseFloor;
  const uint32_t now = xbk_time_ms();
  const uint8_t* bssid = frame + 16;
  if (!r.resetting && on_chan) {
    // The result flag of the lowest-numbered running bucket.
    uint32_t low = 0;
    while (low < XBK_MAX_BUCKETS && !(c->running_mask >> low & 1)) ++low;
    const bool store = !(c->cfg_flags & XBK_CFG_NO_RESULTS) && low < XBK_MAX_BUCKETS &&
                       (c->buckets[low].result_flags & 1u);
    if (store) {
      uint32_t weakest = 0;
      bool found = false;
      // One pass looks for both the BSS and the weakest row; weakest is used only when no match
      // ended the loop early, so it then covers the whole table. A repeat can only raise the RSSI:
      // after -70, a frame at -60 leaves -60 and one at -80 changes nothing. Time and SSID stay
      // those of the stored frame.
      for (uint32_t i = 0; i < r.count && i < XBK_RESULTS; ++i) {
        if (r.table_sight[i].rssi < r.table_sight[weakest].rssi) weakest = i;
        if (memcmp(r.table[i].bssid, bssid, 6) != 0) continue;
        if (r.table_sight[i].rssi < rssi) r.table_sight[i].rssi = (int8_t)rssi;
        found = true;
        break;
      }
      uint32_t at = XBK_RESULTS;
      // A new BSS takes a free row, or replaces the weakest one if it is strictly stronger. With a
      // limit of 0 the count stays 0 and neither branch stores anything.
      if (!found && r.count < r.limit)
        at = r.count++;
      else if (!found && r.count && r.table_sight[weakest].rssi < rssi)
        at = weakest;
      if (at < XBK_RESULTS) {
        extscan_bss_entry& e = r.table[at];
        memset(&e, 0, sizeof e);
        memcpy(e.bssid, bssid, 6);
        e.ssid_len = ssid_len;
        if (ssid_len) memcpy(e.ssid, ssid + 2, ssid_len);
        e.chan = (uint8_t)chan;
        e.time_ms = now;
        extscan_sighting& s = r.table_sight[at];
        memset(&s, 0, sizeof s);
        s.rssi = (int8_t)rssi;
        s.time_ms = now;
        s.cycle = c->cycle_no;
      }
    }
    const uint32_t mhz = (uint32_t)wlan_chan_to_freq(chan);
    xwc_frame(bssid, rssi);
    xhl_frame(c, bssid, ssid ? ssid + 2 : nullptr, ssid_len, mhz, rssi);
  }
  if (on_chan && (c->fwd_flags & 1u)) {
    // This keeps the caller's pointer, not a copy, so it is good only as long as that frame buffer
    // is.
    g_xbk_forward_marked = frame;
    if (host_asleep(c)) wlan_scan_wow_wakeup_host(0, XBK_WAKE_REASON, 0);
    return 2;
  }
  return 1;
}

// Ends a cycle: checks whether its results still fit below both alarm levels, merges them into the
// cache and the history, then tells the host or wakes it. The merge is all or nothing; once a flag
// is up, no result of the cycle is merged.
void xbk_flush_scan_results(extscan_ctx* c) {
  xbk_results& r = g_res;
  const uint32_t n = r.count;
  // The room left is compared with n, clamped at 0 so the subtraction cannot wrap. With a level of
  // 256 and 250 used, 6 results pass and 7 raise the flag. The cache test below counts each result
  // as a new BSS, the worst case.
  if (n > (uint32_t)(r.sight_threshold > r.sight_used ? r.sight_threshold - r.sight_used : 0)) r.sight_flags |= 2u;
  if (n > (uint32_t)(r.cache_threshold > r.cache_used ? r.cache_threshold - r.cache_used : 0)) r.cache_flags |= 1u;
  if (!(r.sight_flags & 2u) && !(r.cache_flags & 1u)) {
    for (uint32_t i = 0; i < n && i < XBK_RESULTS; ++i) {
      const extscan_bss_entry& e = r.table[i];
      // The mask spreads BSSIDs by their last byte and needs XBK_CHAINS to be a power of two.
      const uint32_t h = e.bssid[5] & (XBK_CHAINS - 1);
      uint32_t p = 0, idx = r.chain_head[h], last = XBK_END16;
      bool found = false;
      // At the end p is the position of the match, or the chain's length, which is exactly where a
      // new entry will be linked. Either way it is what the sighting has to store.
      for (; idx != XBK_END16; last = idx, idx = r.cache[idx].next, ++p)
        if (memcmp(r.cache[idx].bssid, e.bssid, 6) == 0) {
          found = true;
          break;
        }
      if (found) {
        extscan_bss_entry& d = r.cache[idx];
        d.time_ms = e.time_ms;
        d.chan = e.chan;
        d.ssid_len = e.ssid_len;
        memcpy(d.ssid, e.ssid, sizeof d.ssid);
      } else {
        // Skipping the rest of the round also leaves out the sighting, which would otherwise point
        // at an entry that does not exist.
        if (r.free_head == XBK_END16) {
          WLAN_MSG(MSG_LEGACY_ERROR, "extscan: cache full, BSS not kept");
          continue;
        }
        const uint16_t f = r.free_head;
        // The next free index has to be read first, since the copy below overwrites the entry
        // together with its next field.
        r.free_head = (uint16_t)r.cache[f].next;
        r.cache[f] = e;
        r.cache[f].next = XBK_END16;
        if (last == XBK_END16)
          r.chain_head[h] = f;
        else
          r.cache[last].next = f;
        --r.cache_free;
        ++r.cache_used;
      }
      if (r.sight_used >= XBK_SIGHTINGS) break;  // the threshold above keeps this from happening
      extscan_sighting s = r.table_sight[i];
      s.chain = (uint8_t)h;
      s.pos = (uint8_t)p;
      s.bucket_mask = (uint8_t)c->completed_mask;
      r.sightings[r.sight_used++] = s;
    }
    r.count = 0;
  }
  const bool asleep = host_asleep(c);
  if (r.cache_flags & 1u) {
    if (!asleep) {
      xbk_send_operation_event(c, XBK_OP_THRESHOLD);
    } else if (wlan_scan_wow_evt_enabled(XBK_WAKE_EVT)) {
      wlan_scan_wow_wakeup_host(0, XBK_WAKE_REASON, 0);
      r.cache_pending_wake = 1;
    }
  }
  // The report check.
  const uint32_t N = c->report_n ? c->report_n : 1;
  // With N = 4, a cycle_count of 8 reports and 9 does not. If period and alarm fall together, the
  // period is the one reported.
  const bool period = c->cycle_count % N == 0;
  if (period || (r.sight_flags & 2u)) {
    if (!asleep) {
      xbk_send_operation_event(c, period ? XBK_OP_PERIOD : XBK_OP_THRESHOLD);
    } else if (wlan_scan_wow_evt_enabled(XBK_WAKE_EVT)) {
      wlan_scan_wow_wakeup_host(0, XBK_WAKE_REASON, 0);
      r.pend_woken = 1;
      if (period) r.pend_period = 1;
      else r.pend_threshold = 1;
    }
  }
}

void xbk_get_cached_results_cmd(void* tlvs) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  if (!fx) return;
  uint32_t w[6];
  for (uint32_t i = 0; i < 6; ++i) w[i] = wmitlv_word(fx, i + 1);
  xbk_send_cached_results(w, 0);
}

// Sends the history from sighting first on, two records an event and at most five events a call,
// then leaves the rest to the retry timer. With 12 sightings, one call sends 0 to 9 and the timer
// sends 10 and 11. An empty history still yields one event with no records, so the host gets an
// answer.
void xbk_send_cached_results(const uint32_t words[6], uint32_t first) {
  xbk_results& r = g_res;
  extscan_ctx* c = xbk_ctx();
  const uint32_t total = r.sight_used;
  uint32_t f = first;
  for (uint32_t sent = 0;; ++sent) {
    if (sent == kEventsPerCall) {
      memcpy(r.retry_words, words, sizeof r.retry_words);
      r.retry_next = f;
      cmnos_timer_disarm(&r.retry_timer);
      cmnos_timer_arm(&r.retry_timer, kRetryUs, 0);
      r.retry_armed = 1;
      return;
    }
    const uint32_t k = f < total ? (total - f < kPerEvent ? total - f : kPerEvent) : 0;
    // The 64 bytes are the 52 fixed ones and three 4-byte array headers; each record adds 84 for
    // its descriptor and 24 for its sighting. Two records make 280.
    const uint32_t len = 64 + 108 * k;
    wmi_event_buf* ev = xbk_alloc_event(len);
    if (!ev) {
      memcpy(r.retry_words, words, sizeof r.retry_words);
      r.retry_next = f;
      cmnos_timer_disarm(&r.retry_timer);
      cmnos_timer_arm(&r.retry_timer, kRetryUs, 0);
      r.retry_armed = 1;
      return;
    }
    wmi_tlv_writer w = {wmi_event_payload(ev), len};
    w.tlv(WMITLV_TAG_EXTSCAN_CACHED_EVENT, kCachedFixed - 4);
    for (uint32_t v : {words[0], words[1], words[2], c->request_id, c->requester_id, c->vdev_id, words[3],
                       xbk_time_ms(), total, f, k, 0u})
      w.u32(v);
    w.tlv(WMITLV_TAG_ARRAY_STRUC, kDescLen * k);
    for (uint32_t j = 0; j < k; ++j) {
      const extscan_bss_entry* e = record_of(r.sightings[f + j]);
      extscan_bss_entry placeholder = {};
      // The placeholder keeps the descriptor array at k elements, so that descriptor j still
      // belongs to sighting j.
      if (!e) {
        memset(placeholder.bssid, 0xff, 6);
        placeholder.ssid_len = 1;
        placeholder.ssid[0] = 0x0f;
        placeholder.time_ms = 65535;
        WLAN_MSG(MSG_LEGACY_ERROR, "extscan: sighting %u names no cached BSS (chain %u, position %u)", f + j,
                 r.sightings[f + j].chain, r.sightings[f + j].pos);
        e = &placeholder;
      }
      w.tlv(WMITLV_TAG_EXTSCAN_BSS_DESC, kDescLen - 4);
      w.u32(wlan_get_le32(e->bssid));
      w.u32(wlan_get_le16(e->bssid + 4));
      w.u32(e->ssid_len <= WLAN_SCAN_SSID_MAX_LEN ? e->ssid_len : 0);
      w.bytes(e->ssid, 32);
      for (uint32_t v : {(uint32_t)wlan_chan_to_freq(e->chan), 0u, 0u, e->time_ms, 0u, 0u, 0u, 1u, 0u}) w.u32(v);
    }
    w.tlv(WMITLV_TAG_ARRAY_STRUC, kSightLen * k);
    for (uint32_t j = 0; j < k; ++j) {
      const extscan_sighting& s = r.sightings[f + j];
      w.tlv(WMITLV_TAG_EXTSCAN_SIGHTING, kSightLen - 4);
      // The RSSI goes out as one unsigned byte, so -56 is sent as 200.
      for (uint32_t v : {(uint32_t)(uint8_t)s.rssi, s.time_ms, (uint32_t)s.cycle, 0u, (uint32_t)s.bucket_mask}) w.u32(v);
    }
    w.tlv(WMITLV_TAG_ARRAY_BYTE, 0);
    (void)wmi_event_send_or_free(ev, WMI_EXTSCAN_CACHED_RESULTS_EVENTID, len);
    f += k;
    if (f >= total) break;
  }
  // Reached only after the last event, as the retries still read the stores. The period count
  // starts over, and bit 0 of the last request word asks for both stores to be emptied.
  c->cycle_count = 0;
  if (words[5] & 1u) stores_empty(true, 0);
}

void xbk_send_cache_full_event(void) { xbk_send_operation_event(xbk_ctx(), XBK_OP_THRESHOLD); }

// Extended scan hotlists: up to 128 BSSIDs and 8 SSIDs reported found the
// first time a bucket scan hears them within their RSSI limits, and lost
// after a number of consecutive scans of their channel that missed them.
#include <string.h>

#include <initializer_list>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "resmgr/scan/wlan_extscan.h"
#include "resmgr/scan/wlan_scan_hdl.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_scan_ops.h"

namespace {

// Each list has a header with ids and counts, its entries, and a wake record for a loss noticed
// while the host slept. Configuration fills the entries, xhl_frame marks them found, and the lost
// checks take that mark back. In an entry, flag bit 0 means reported found, and a chan_mhz of 0
// means there is no channel to check for loss.
WLAN_BSS xhl_bssid_list g_bssids;
WLAN_BSS xhl_ssid_list g_ssids;
// An event is 32 bytes of fixed part, a 4-byte array header and one 84-byte descriptor.
constexpr uint32_t kEventLen = 120, kDescLen = 84;
constexpr uint32_t kBssidEntry = 24, kSsidEntry = 52;
constexpr uint32_t kModeSet = 1, kModeClear = 2;

enum : uint32_t { W_REQ = 1, W_REQUESTER = 2, W_TABLE = 3, W_ECHO = 4, W_MODE = 5, W_TOTAL = 6, W_FIRST = 7,
                  W_ENTRIES = 8, W_LOST = 9 };

// The ids come from the command and not from the list header, so the answer is right even after
// the header has been wiped.
void status(const wmitlv_array_entry* fx, uint32_t cmd_id, uint32_t st) {
  extscan_send_start_stop_event(wmitlv_word(fx, W_REQ), wmitlv_word(fx, W_REQUESTER), cmd_id, st,
                                wmitlv_word(fx, W_ECHO));
}

// The command's ids and echoed byte into a list's header.
void store_ids(xhl_list_hdr& h, const wmitlv_array_entry* fx, uint16_t max) {
  h.request_id = wmitlv_word(fx, W_REQ);
  h.requester_id = wmitlv_word(fx, W_REQUESTER);
  h.table_id = wmitlv_word(fx, W_TABLE);
  h.echo = (uint8_t)wmitlv_word(fx, W_ECHO);
  h.max = max;
}

bool asleep() { return wlan_scan_wow_get_state(xbk_ctx()->dev) == 1; }

// Event 0x2c006 or 0x2c008: one BSS descriptor.
void notify(uint32_t id, uint32_t tag, const xhl_list_hdr& h, const uint8_t* bssid, const uint8_t* ssid,
            uint32_t ssid_len, uint32_t mhz, uint32_t last_seen, uint32_t found) {
  wmi_event_buf* ev = xbk_alloc_event(kEventLen);
  if (!ev) return;
  wmi_tlv_writer w = {wmi_event_payload(ev), kEventLen};
  w.tlv(tag, 28);
  for (uint32_t v : {h.request_id, h.requester_id, h.table_id, (uint32_t)h.echo, 1u, 0u, 1u}) w.u32(v);
  w.tlv(WMITLV_TAG_ARRAY_STRUC, kDescLen);
  w.tlv(WMITLV_TAG_EXTSCAN_BSS_DESC, kDescLen - 4);
  w.u32(bssid ? wlan_get_le32(bssid) : 0);
  w.u32(bssid ? wlan_get_le16(bssid + 4) : 0);
  w.u32(ssid ? ssid_len : 0);
  uint8_t s[32] = {};
  // The SSID field is 32 bytes wide whatever the length, so the copy is capped and the rest stays
  // zero.
  if (ssid && ssid_len) memcpy(s, ssid, ssid_len < 32 ? ssid_len : 32);
  w.bytes(s, 32);
  for (uint32_t v : {mhz, 0u, 0u, last_seen, found, 0u, 0u, 0u, 0u}) w.u32(v);
  (void)wmi_event_send_or_free(ev, id, kEventLen);
}

// Steps 2 to 5 of a configuration, common to both lists: 0 go on, else the
// status already sent.
template <typename List>
bool check_common(List& l, const wmitlv_array_entry* fx, uint32_t cmd_id, uint32_t limit, uint32_t first_max,
                  uint32_t mode) {
  // True lets the caller go on; false means the refusal has been sent. A list may arrive in
  // several commands: one that starts past entry 0 must carry the request id already stored. The
  // bounds on first and n come before their sum, so first + n cannot wrap; for 128 entries, first
  // = 100 allows n up to 28.
  const uint32_t first = wmitlv_word(fx, W_FIRST), total = wmitlv_word(fx, W_TOTAL), n = wmitlv_word(fx, W_ENTRIES);
  uint32_t code = 0;
  if (first && l.h.request_id != wmitlv_word(fx, W_REQ))
    code = 2;
  else if (mode != kModeSet && mode != kModeClear)
    code = 15;
  else if (first > first_max || total > limit || n > limit || first + n > limit || l.h.count + n > limit)
    code = 16;
  if (!code) return true;
  WLAN_MSG(MSG_LEGACY_ERROR, "extscan hotlist %#x: refused, code %u", cmd_id, code);
  // A refusal drops the whole list, including entries accepted before. With the stored id now 0,
  // later parts of the same request with a nonzero id are refused as well. The code is only
  // logged; the host sees the one rejected status.
  memset(&l.h, 0, sizeof l.h);
  memset(l.e, 0, sizeof l.e);
  status(fx, cmd_id, XBK_STATUS_REJECTED);
  return false;
}

// Gives 1 for 2412 to 2472 MHz, where (mhz - 2407) / 5 runs from 1 to 13. Other frequencies are
// sorted by the scheduler's scan type, 4 for passive and 2 for active. The caller compares the
// result for equality, so an entry's band is one value and not a mask.
uint32_t band_of(uint32_t mhz) {
  const uint32_t chan = mhz >= 2412 && mhz <= 2472 ? (mhz - 2407) / 5 : 0;
  if (chan >= 1 && chan <= 13) return 1;
  const uint32_t t = wlan_scan_get_chan_scan_type(xbk_ctx()->sch, mhz, 0, nullptr);
  if (t == WLAN_SCAN_TYPE_PASSIVE) return 4;
  if (t == WLAN_SCAN_TYPE_ACTIVE) return 2;
  return 0;
}

}  // namespace

xhl_bssid_list* xhl_bssids(void) { return &g_bssids; }
xhl_ssid_list* xhl_ssids(void) { return &g_ssids; }

// Sets, extends or clears the BSSID list. A start at entry 0 replaces the list; a later start adds
// to it.
void xhl_bssid_config_cmd(void* tlvs) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  const wmitlv_array_entry* arr = wmitlv_entry(tlvs, 1);
  if (!fx) return;
  xhl_bssid_list& l = g_bssids;
  uint32_t mode = wmitlv_word(fx, W_MODE);
  const uint32_t n = wmitlv_word(fx, W_ENTRIES);
  const uint32_t sent = arr && arr->ptr ? arr->count : 0;
  // A set command whose array is absent or shorter than its own count is handled as a clear, so
  // the copy below cannot read past the array.
  if (n > XBK_HOTLIST_BSSIDS || !sent || n > sent) mode = kModeClear;
  if (!check_common(l, fx, WMI_EXTSCAN_BSSID_HOTLIST_CMDID, XBK_HOTLIST_BSSIDS, XBK_HOTLIST_BSSIDS - 1, mode)) return;
  store_ids(l.h, fx, XBK_HOTLIST_BSSIDS);
  const uint32_t first = wmitlv_word(fx, W_FIRST);
  if (!first) {
    l.h.count = 0;
    memset(l.e, 0, sizeof l.e);
  }
  if (mode == kModeSet && wmitlv_word(fx, W_TOTAL) && n) {
    // Parts have to come in order and without gaps, because the count grows by n while the entries
    // go to first + i. First 0 with 100 entries, then first 100 with 28, fills all 128.
    l.h.count = (uint16_t)(l.h.count + n);
    l.h.lost_threshold = (uint8_t)wmitlv_word(fx, W_LOST);
    const uint8_t* p = static_cast<const uint8_t*>(arr->ptr);
    for (uint32_t i = 0; i < n; ++i) {
      extscan_hotlist_entry& e = l.e[first + i];
      // Wiping the entry also resets its found mark, misses and channel, so the BSSID is reported
      // as found again when next heard.
      memset(&e, 0, sizeof e);
      memcpy(e.bssid, p + kBssidEntry * i + 4, 6);
      e.rssi_thresh = (int8_t)p[kBssidEntry * i + 12];
    }
    status(fx, WMI_EXTSCAN_BSSID_HOTLIST_CMDID, kModeSet);
    return;
  }
  // Reached for a clear, and for a set whose total is 0; both end with an empty list and a stopped
  // status.
  memset(&l.h, 0, sizeof l.h);
  memset(l.e, 0, sizeof l.e);
  status(fx, WMI_EXTSCAN_BSSID_HOTLIST_CMDID, XBK_STATUS_STOPPED);
}

void xhl_ssid_config_cmd(void* tlvs) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  const wmitlv_array_entry* arr = wmitlv_entry(tlvs, 1);
  if (!fx) return;
  xhl_ssid_list& l = g_ssids;
  const uint32_t mode = wmitlv_word(fx, W_MODE);
  const uint32_t n = wmitlv_word(fx, W_ENTRIES);
  const uint32_t sent = arr && arr->ptr ? arr->count : 0;
  const uint8_t* p = sent ? static_cast<const uint8_t*>(arr->ptr) : nullptr;
  // An SSID longer than the limit ends the command before anything is changed: the old list stays,
  // and no status event is sent. Both bounds are needed, as n is the host's word and sent is what
  // the array holds.
  for (uint32_t i = 0; i < n && i < sent; ++i)
    if (wlan_get_le32(p + kSsidEntry * i + 4) > WLAN_SCAN_SSID_MAX_LEN) {
      WLAN_MSG(MSG_LEGACY_ERROR, "extscan SSID hotlist: SSID of %u bytes, command dropped",
               wlan_get_le32(p + kSsidEntry * i + 4));
      return;
    }
  if (!check_common(l, fx, WMI_EXTSCAN_SSID_HOTLIST_CMDID, XBK_HOTLIST_SSIDS, XBK_HOTLIST_SSIDS - 1, mode)) return;
  store_ids(l.h, fx, XBK_HOTLIST_SSIDS);
  const uint32_t first = wmitlv_word(fx, W_FIRST);
  if (!first) {
    l.h.count = 0;
    memset(l.e, 0, sizeof l.e);
  }
  // If the command names more entries than it brought, the copy is skipped and the list is cleared
  // further down.
  if (mode == kModeSet && wmitlv_word(fx, W_TOTAL) && n && n <= sent) {
    l.h.count = (uint16_t)(l.h.count + n);
    l.h.lost_threshold = (uint8_t)wmitlv_word(fx, W_LOST);
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* s = p + kSsidEntry * i;
      extscan_ssid_hotlist_entry& e = l.e[first + i];
      memset(&e, 0, sizeof e);
      e.ssid_len = (uint8_t)wlan_get_le32(s + 4);
      memcpy(e.ssid, s + 8, 32);
      e.band = wlan_get_le32(s + 40);
      e.low_rssi = (int32_t)wlan_get_le32(s + 44);
      e.high_rssi = (int32_t)wlan_get_le32(s + 48);
    }
    status(fx, WMI_EXTSCAN_SSID_HOTLIST_CMDID, kModeSet);
    return;
  }
  memset(&l.h, 0, sizeof l.h);
  memset(l.e, 0, sizeof l.e);
  status(fx, WMI_EXTSCAN_SSID_HOTLIST_CMDID, XBK_STATUS_STOPPED);
}

void xhl_frame(extscan_ctx*, const uint8_t* bssid, const uint8_t* ssid, uint32_t ssid_len, uint32_t mhz,
               int32_t rssi) {
  const uint32_t now = xbk_time_ms();
  xhl_bssid_list& b = g_bssids;
  for (uint32_t i = 0; i < b.h.count && i < XBK_HOTLIST_BSSIDS; ++i) {
    extscan_hotlist_entry& e = b.e[i];
    // A frame below the entry's RSSI limit counts as not heard. It leaves last_seen_ms alone, so a
    // BSS that turns too weak is lost in the end although its frames still arrive.
    if (memcmp(e.bssid, bssid, 6) != 0 || e.rssi_thresh > rssi) continue;
    e.last_seen_ms = now;
    e.misses = 0;
    if (!(e.flags & 1u)) {
      e.flags |= 1u;
      e.chan_mhz = (uint16_t)mhz;
      notify(WMI_EXTSCAN_BSSID_HOTLIST_EVENTID, WMITLV_TAG_EXTSCAN_BSSID_HOTLIST_EVENT, b.h, e.bssid, nullptr, 0,
             mhz, now, 1);
      // Leaving the loop after a found event limits this list to one such event a frame.
      break;
    }
  }
  xhl_ssid_list& s = g_ssids;
  for (uint32_t i = 0; i < s.h.count && i < XBK_HOTLIST_SSIDS; ++i) {
    extscan_ssid_hotlist_entry& e = s.e[i];
    // Band 0 accepts any channel and spares the scheduler lookup in band_of.
    if (e.band && band_of(mhz) != e.band) continue;
    // Only the entry's own length is compared, so the entry matches as a prefix of the SSID in the
    // frame.
    if (!ssid || ssid_len < e.ssid_len || memcmp(ssid, e.ssid, e.ssid_len) != 0) continue;
    if (rssi < e.low_rssi || rssi > e.high_rssi) continue;
    e.last_seen_ms = now;
    e.bucket_mask = 0;
    if (!(e.flags & 1u)) {
      e.flags |= 1u;
      e.chan_mhz = (uint16_t)mhz;
      notify(WMI_EXTSCAN_SSID_HOTLIST_EVENTID, WMITLV_TAG_EXTSCAN_SSID_HOTLIST_EVENT, s.h, nullptr, e.ssid,
             e.ssid_len, mhz, now, 1);
      break;
    }
    // A hit on another channel sets 0x80, which makes the lost check stricter. The entry moves to
    // the new channel only if its present one has already missed it, so misses has to be tested
    // before it is cleared below.
    if (e.chan_mhz != mhz) {
      e.flags |= 0x80u;
      if (e.misses) e.chan_mhz = (uint16_t)mhz;
    }
    e.misses = 0;
  }
}

// Run with the channels of a scan, it adds a miss to each tracked entry on those channels that was
// not heard since the scan began. With a threshold of 3, last seen at 500 and scans starting at
// 1000, 2000 and 3000, the third one reports the loss.
void xhl_check_bssid_lost(const uint16_t* chans, uint32_t nchan, uint32_t scan_start_ms) {
  xhl_bssid_list& b = g_bssids;
  for (uint32_t k = 0; k < nchan; ++k)
    for (uint32_t i = 0; i < b.h.count && i < XBK_HOTLIST_BSSIDS; ++i) {
      extscan_hotlist_entry& e = b.e[i];
      if (!e.chan_mhz || e.chan_mhz != chans[k]) continue;
      // The count stops at 255, since wrapping to 0 would make a long-lost entry look fresh.
      if (scan_start_ms > e.last_seen_ms && e.misses < 0xff) ++e.misses;
      if (e.misses < b.h.lost_threshold || !(e.flags & 1u)) continue;
      if (!asleep()) {
        const uint32_t mhz = e.chan_mhz;
        // Clearing the mark and the channel ends the tracking; the next good frame reports the
        // entry as found again. The channel is saved first because the event still needs it.
        e.flags &= (uint8_t)~1u;
        e.chan_mhz = 0;
        notify(WMI_EXTSCAN_BSSID_HOTLIST_EVENTID, WMITLV_TAG_EXTSCAN_BSSID_HOTLIST_EVENT, b.h, e.bssid, nullptr, 0,
               mhz, e.last_seen_ms, 0);
      } else if (wlan_scan_wow_evt_enabled(XBK_WAKE_EVT)) {
        // With the host asleep the entry keeps its mark and its misses, and the scan's arguments
        // are saved for xhl_host_wake_replay. If the wake event is disabled nothing is saved, but
        // the misses remain, so a later scan of the channel can still report the loss.
        wlan_scan_wow_wakeup_host(0, XBK_WAKE_REASON, 0);
        b.wake.pending = 1;
        b.wake.nchan = nchan < XBK_MAX_CHANNELS ? nchan : XBK_MAX_CHANNELS;
        memcpy(b.wake.chans, chans, sizeof(uint16_t) * b.wake.nchan);
        b.wake.scan_start_ms = scan_start_ms;
      }
    }
}

void xhl_check_ssid_lost(const uint16_t* chans, uint32_t nchan, uint32_t scan_start_ms, uint32_t nbuckets,
                         uint32_t bucket) {
  xhl_ssid_list& s = g_ssids;
  for (uint32_t k = 0; k < nchan; ++k)
    for (uint32_t i = 0; i < s.h.count && i < XBK_HOTLIST_SSIDS; ++i) {
      extscan_ssid_hotlist_entry& e = s.e[i];
      if (!e.chan_mhz || e.chan_mhz != chans[k]) continue;
      if (scan_start_ms > e.last_seen_ms && e.misses < 0xff) ++e.misses;
      if (e.misses < s.h.lost_threshold || !(e.flags & 1u)) continue;
      if (e.flags & 0x80u) {
        // Seen on several channels: lost only once every bucket missed it.
        if (i == 0 && bucket < 8) e.bucket_mask |= (uint8_t)(1u << bucket);
        if ((uint32_t)__builtin_popcount(e.bucket_mask) != nbuckets) continue;
        e.flags &= (uint8_t)~0x80u;
      }
      if (!asleep()) {
        const uint32_t mhz = e.chan_mhz;
        e.flags &= (uint8_t)~1u;
        e.chan_mhz = 0;
        notify(WMI_EXTSCAN_SSID_HOTLIST_EVENTID, WMITLV_TAG_EXTSCAN_SSID_HOTLIST_EVENT, s.h, nullptr, e.ssid,
               e.ssid_len, mhz, e.last_seen_ms, 0);
      } else if (wlan_scan_wow_evt_enabled(XBK_WAKE_EVT)) {
        wlan_scan_wow_wakeup_host(0, XBK_WAKE_REASON, 0);
        s.wake.pending = 1;
        s.wake.nchan = nchan < XBK_MAX_CHANNELS ? nchan : XBK_MAX_CHANNELS;
        memcpy(s.wake.chans, chans, sizeof(uint16_t) * s.wake.nchan);
        s.wake.scan_start_ms = scan_start_ms;
        // The bucket arguments are saved too, so that the replay uses the values of this scan and
        // not those in force at wake time.
        s.wake.nbuckets = nbuckets;
        s.wake.bucket = bucket;
      }
    }
}

// Repeats the saved lost checks once the host can take events. Each pending mark is cleared before
// its check, because the check sets it again if it finds the host still asleep.
void xhl_host_wake_replay(void) {
  xhl_bssid_list& b = g_bssids;
  if (b.wake.pending) {
    b.wake.pending = 0;
    xhl_check_bssid_lost(b.wake.chans, b.wake.nchan, b.wake.scan_start_ms);
  }
  xhl_ssid_list& s = g_ssids;
  if (s.wake.pending) {
    s.wake.pending = 0;
    xhl_check_ssid_lost(s.wake.chans, s.wake.nchan, s.wake.scan_start_ms, s.wake.nbuckets, s.wake.bucket);
  }
}

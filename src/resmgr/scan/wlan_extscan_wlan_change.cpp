// Extended scan's significant-change monitor: up to 16 BSSIDs with a
// sliding RSSI average over the last N samples and an allowed range; a BSS
// whose average leaves the range, or that is missed in enough scans in a
// row, is changed, and enough changed BSSs send the host the whole list.
#include <string.h>

#include <initializer_list>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "resmgr/scan/wlan_extscan.h"

namespace {

WLAN_BSS xwc_monitor g_mon;
constexpr uint32_t kEntryBytes = 24, kPerEvent = 4, kFixed = 48, kEntryLen = 40;
constexpr uint8_t kLostMark = 255;
constexpr uint32_t kModeSet = 1, kModeClear = 2;
enum : uint32_t { W_REQ = 1, W_REQUESTER = 2, W_TABLE = 3, W_ECHO = 4, W_MODE = 5, W_BOUND2 = 6, W_N = 7,
                  W_LOST = 8, W_MIN = 9, W_TOTAL = 10, W_FIRST = 11, W_ENTRIES = 12 };

uint8_t average(const extscan_change_entry& e, uint32_t n) {
  const uint32_t d = n < e.count ? n : e.count;
  return d ? (uint8_t)(e.sum / d) : 0;
}
bool out_of_range(const extscan_change_entry& e, uint32_t n) {
  const uint8_t a = average(e, n);
  return a < e.low || a > e.high;
}
bool lost(const extscan_change_entry& e, uint32_t threshold) {
  return e.misses == kLostMark || (threshold && e.misses >= threshold);
}
void clear_monitor() {
  const uint32_t keep_req = g_mon.request_id;
  memset(&g_mon, 0, sizeof g_mon);
  g_mon.request_id = keep_req;
  g_mon.max = XBK_CHANGE_ENTRIES;
}

}  // namespace

xwc_monitor* xwc_get(void) { return &g_mon; }

void xwc_config_cmd(void* tlvs) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  const wmitlv_array_entry* arr = wmitlv_entry(tlvs, 1);
  if (!fx) return;
  xwc_monitor& m = g_mon;
  auto w = [&](uint32_t i) { return wmitlv_word(fx, i); };
  const uint32_t mode = w(W_MODE), first = w(W_FIRST), n = w(W_ENTRIES), total = w(W_TOTAL);
  const uint32_t N = w(W_N), bound2 = w(W_BOUND2), min_changed = w(W_MIN);
  const uint32_t sent = arr && arr->ptr ? arr->count : 0;
  const uint8_t* p = sent ? static_cast<const uint8_t*>(arr->ptr) : nullptr;
  uint32_t code = 0;
  if (first && m.request_id != w(W_REQ))
    code = 2;
  else if (mode != kModeSet && mode != kModeClear)
    code = 15;
  else if (total > XBK_CHANGE_ENTRIES || m.count + n > XBK_CHANGE_ENTRIES || first + n > XBK_CHANGE_ENTRIES)
    code = 16;
  else if (mode == kModeSet && (N < 1 || N > 8 || bound2 < N))
    code = 17;
  else if (mode == kModeSet && (bound2 < 1 || bound2 > 8))
    code = 19;
  else if (mode == kModeSet && (min_changed > 15 || min_changed > n))
    code = 20;
  else if (mode == kModeSet && n > sent)
    code = 16;  // more entries announced than sent
  if (!code && mode == kModeSet)
    for (uint32_t i = 0; i < n; ++i) {
      const int32_t high = (int32_t)wlan_get_le32(p + kEntryBytes * i + 16);
      const int32_t low = (int32_t)wlan_get_le32(p + kEntryBytes * i + 20);
      if (high <= low) code = 21;
    }
  if (code) {
    WLAN_MSG(MSG_LEGACY_ERROR, "extscan change monitor: refused, code %u", code);
    clear_monitor();
    extscan_send_start_stop_event(w(W_REQ), w(W_REQUESTER), WMI_EXTSCAN_CHANGE_CONFIG_CMDID, XBK_STATUS_REJECTED,
                                  w(W_ECHO));
    return;
  }
  m.request_id = w(W_REQ);
  m.requester_id = w(W_REQUESTER);
  m.table_id = w(W_TABLE);
  m.echo = (uint8_t)w(W_ECHO);
  if (!first) {
    memset(m.e, 0, sizeof m.e);
    m.count = 0;
    m.changed = 0;
  }
  if (mode == kModeClear || !n) {
    clear_monitor();
    extscan_send_start_stop_event(w(W_REQ), w(W_REQUESTER), WMI_EXTSCAN_CHANGE_CONFIG_CMDID, XBK_STATUS_STOPPED,
                                  w(W_ECHO));
    return;
  }
  m.max = XBK_CHANGE_ENTRIES;
  m.n = (uint8_t)N;
  m.bound2 = (uint8_t)bound2;
  m.lost_threshold = (uint8_t)w(W_LOST);
  m.min_changed = (uint8_t)min_changed;
  m.changed = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* s = p + kEntryBytes * i;
    extscan_change_entry& e = m.e[first + i];
    memset(&e, 0, sizeof e);
    memcpy(e.bssid, s + 4, 6);
    e.chan_mhz = wlan_get_le16(s + 12);
    e.high = (uint8_t)wlan_get_le32(s + 16);
    e.low = (uint8_t)wlan_get_le32(s + 20);
  }
  m.count = (uint8_t)(m.count + n);
  extscan_send_start_stop_event(w(W_REQ), w(W_REQUESTER), WMI_EXTSCAN_CHANGE_CONFIG_CMDID, XBK_STATUS_STARTED,
                                w(W_ECHO));
}

void xwc_frame(const uint8_t* bssid, int32_t rssi) {
  xwc_monitor& m = g_mon;
  for (uint32_t i = 0; i < m.count && i < XBK_CHANGE_ENTRIES; ++i) {
    extscan_change_entry& e = m.e[i];
    if (memcmp(e.bssid, bssid, 6) != 0) continue;
    const bool was = e.flags & 1u;
    if (lost(e, m.lost_threshold)) {
      e.flags &= (uint8_t)~1u;
      memset(e.samples, 0, sizeof e.samples);
      e.sum = 0;
      e.index = 0;
      e.count = 0;
    }
    e.last_seen_ms = xbk_time_ms();
    e.misses = 0;
    const uint8_t v = (uint8_t)rssi;
    const uint32_t N = m.n ? m.n : 1;
    const uint8_t leaving = e.samples[(8 - N + e.index) % 8];
    e.sum = (uint16_t)(e.sum - leaving + v);
    e.samples[e.index] = v;
    if (e.count < 8) ++e.count;
    e.index = (uint8_t)((e.index + 1) % 8);
    const bool now = out_of_range(e, N);
    e.flags = (uint8_t)(now ? e.flags | 1u : e.flags & ~1u);
    if (now != was) {
      if (now) ++m.changed;
      else if (m.changed) --m.changed;
    }
    return;
  }
}

void xwc_after_scan(const uint16_t* chans, uint32_t nchan, uint32_t scan_start_ms) {
  xwc_monitor& m = g_mon;
  if (!m.count) return;
  for (uint32_t k = 0; k < nchan; ++k)
    for (uint32_t i = 0; i < m.count && i < XBK_CHANGE_ENTRIES; ++i) {
      extscan_change_entry& e = m.e[i];
      if (e.chan_mhz != chans[k] || e.last_seen_ms >= scan_start_ms) continue;
      if (e.misses != kLostMark) ++e.misses;
      if (lost(e, m.lost_threshold) && !(e.flags & 1u)) {
        e.flags |= 1u;
        ++m.changed;
      }
    }
  uint32_t changed = 0;
  for (uint32_t i = 0; i < m.count && i < XBK_CHANGE_ENTRIES; ++i) {
    const extscan_change_entry& e = m.e[i];
    if (lost(e, m.lost_threshold))
      ++changed;
    else if (e.count && out_of_range(e, m.n ? m.n : 1))
      ++changed;
  }
  if (changed >= m.min_changed) {
    const uint32_t own[3] = {m.request_id, m.requester_id, m.table_id};
    xwc_notify_wlan_change(own);
  }
}

void xwc_get_results_cmd(void* tlvs) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  if (!fx) return;
  const uint32_t echo[3] = {wmitlv_word(fx, W_REQ), wmitlv_word(fx, W_REQUESTER), wmitlv_word(fx, W_TABLE)};
  xwc_notify_wlan_change(echo);
}

void xwc_notify_wlan_change(const uint32_t echo[3]) {
  xwc_monitor& m = g_mon;
  const uint32_t count = m.count < XBK_CHANGE_ENTRIES ? (uint32_t)m.count : (uint32_t)XBK_CHANGE_ENTRIES;
  const uint32_t events = (count + kPerEvent - 1) / kPerEvent;
  for (uint32_t ev_i = 0; ev_i < events; ++ev_i) {
    const uint32_t first = ev_i * kPerEvent;
    const uint32_t k = count > first ? (count - first < kPerEvent ? count - first : kPerEvent) : 0;
    uint32_t sample_bytes = 0;
    for (uint32_t j = 0; j < k; ++j) {
      extscan_change_entry& e = m.e[first + j];
      if (e.count > 16) {
        WLAN_MSG(MSG_LEGACY_ERROR, "extscan change monitor: entry %u has %u samples, reset", first + j, e.count);
        e.count = 0;
        e.sum = 0;
      }
      sample_bytes += e.count < 8 ? e.count : 8;
    }
    const uint32_t padded = (sample_bytes + 3) & ~3u;
    const uint32_t len = kFixed + 4 + kEntryLen * k + 4 + padded;
    wmi_event_buf* ev = xbk_alloc_event(len);
    if (!ev) return;
    wmi_tlv_writer w = {wmi_event_payload(ev), len};
    w.tlv(WMITLV_TAG_EXTSCAN_CHANGE_EVENT, kFixed - 4);
    for (uint32_t v : {echo[0], echo[1], echo[2], m.request_id, m.requester_id, m.table_id, 0u, (uint32_t)m.changed,
                       count, first, k})
      w.u32(v);
    w.tlv(WMITLV_TAG_ARRAY_STRUC, kEntryLen * k);
    for (uint32_t j = 0; j < k; ++j) {
      const extscan_change_entry& e = m.e[first + j];
      w.tlv(WMITLV_TAG_EXTSCAN_CHANGE_ENTRY, kEntryLen - 4);
      w.u32(wlan_get_le32(e.bssid));
      w.u32(wlan_get_le16(e.bssid + 4));
      for (uint32_t v : {e.last_seen_ms, (uint32_t)e.high, (uint32_t)e.low, (uint32_t)e.chan_mhz,
                         (uint32_t)average(e, m.n ? m.n : 1), (uint32_t)e.flags, (uint32_t)e.count})
        w.u32(v);
    }
    w.tlv(WMITLV_TAG_ARRAY_BYTE, padded);
    uint8_t bytes[4 * 8 + 4] = {};
    uint32_t nb = 0;
    for (uint32_t j = 0; j < k; ++j) {
      const extscan_change_entry& e = m.e[first + j];
      const uint32_t c = e.count < 8 ? e.count : 8;
      for (uint32_t s = 0; s < c; ++s) bytes[nb++] = e.samples[(e.index + 7 - s) % 8];  // newest first
    }
    w.bytes(bytes, padded);
    (void)wmi_event_send_or_free(ev, WMI_EXTSCAN_CHANGE_EVENTID, len);
  }
}

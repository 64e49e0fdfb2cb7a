// Interval statistics and their WMI commands.
//
// 0x10001 {enable}: non-zero starts an interval, zero stops it and reports;
// 0x10002 {index, value} sets a record's interval; 0x10003 reports now;
// 0x10004 {index, value} enables or disables a record. The report, event
// 0x1d008, carries the elapsed time, the five counter differences and one
// entry per enabled record (at most 32). Entries go out eight to an event,
// each event with its own header and count, so that every event fits a
// pooled event buffer (36 + 40 x 8 = 356 of 372 bytes); a report of no
// record is one event of 36 bytes.
#include "wlan/device/perf_stats.h"

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_soc.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wal/core/zn_wal_soc_dev.h"

// Measures an interval by difference: a start stores the current counter sums and time in one
// global snapshot, a stop overwrites that snapshot with the differences, and the report reads
// whichever form the running flag indicates. The host enables records before the start, which
// clears their counting words and keeps their interval. Commands arrive through the dispatch table
// that perf_stats_init registers, and the handler calls start, stop or report directly. A stop
// sends its own report, and a later report command repeats the stored result.
WLAN_BSS perf_stats_record perf_stats_records[PERF_STATS_RECORDS];
WLAN_BSS perf_stats_snapshot perf_stats_snap;

namespace {

constexpr uint32_t PERF_WORD_ENABLED = 0, PERF_WORD_MIN_A = 4, PERF_WORD_MIN_B = 5, PERF_WORD_INTERVAL = 12;
constexpr uint32_t PERF_ARRAY_LEN_MASK = 0xfff8;
// Words of a record in the order they go out. With the record index in front they make nine words,
// the 36 bytes that follow an entry's TLV header, so this list and PERF_STATS_ENTRY_BYTES have to
// change together.
constexpr uint32_t PERF_ENTRY_WORDS[] = {2, 10, 4, 6, 12, 13, 14, 15};

constexpr uint32_t perf_stats_desc[] = {
    WMITLV_ROW(WMI_PERF_STATS_START_CMDID, WMITLV_STRUC(WMITLV_TAG_PERF_STATS_START_CMD, 8)),
    WMITLV_ROW(WMI_PERF_STATS_INTERVAL_CMDID, WMITLV_STRUC(WMITLV_TAG_PERF_STATS_INTERVAL_CMD, 12)),
    WMITLV_ROW(WMI_PERF_STATS_REPORT_CMDID, WMITLV_STRUC(WMITLV_TAG_PERF_STATS_REPORT_CMD, 4)),
    WMITLV_ROW(WMI_PERF_STATS_ENABLE_CMDID, WMITLV_STRUC(WMITLV_TAG_PERF_STATS_ENABLE_CMD, 12)),
};
const wmi_dispatch_entry perf_stats_rows[] = {
    {perf_stats_wmi_cmd, WMI_PERF_STATS_START_CMDID, 0},
    {perf_stats_wmi_cmd, WMI_PERF_STATS_INTERVAL_CMDID, 0},
    {perf_stats_wmi_cmd, WMI_PERF_STATS_REPORT_CMDID, 0},
    {perf_stats_wmi_cmd, WMI_PERF_STATS_ENABLE_CMDID, 0},
};
WLAN_DATA wmi_dispatch_table perf_stats_table =
    wmi_dispatch_table_of(perf_stats_rows, WMI_DISPATCH_THREAD_RX, perf_stats_desc);

// The five counters summed over the device's MACs.
void perf_stats_sums(uint32_t out[PERF_STATS_COUNTERS]) {
  for (uint32_t i = 0; i < PERF_STATS_COUNTERS; ++i) out[i] = 0;
  const wlan_dev* d = g_wlan_dev;
  // Without a device the sums stay zero, because the loop above has already cleared them.
  if (!d) return;
  for (uint32_t m = 0; m < d->mac_count && m < WAL_MAX_MACS; ++m) {
    wal_pdev* p = d->wal_devs[m];
    if (!p) continue;
    out[0] += wal_vdev_tx_per_ac_stats(p, 2);
    out[1] += wal_vdev_tx_per_ac_stats(p, 3);
    out[2] += wal_pdev_perf_counter(p);
    out[3] += wal_vdev_rx_per_ac_stats(p, 1);
    out[4] += wal_vdev_rx_per_ac_stats(p, 2);
  }
}

// One event of `n` entries starting at record `from`; returns the record
// after the last entry, or -1 when no buffer was free.
int32_t perf_stats_send(uint32_t from, uint32_t n, uint32_t elapsed, const uint32_t diff[PERF_STATS_COUNTERS]) {
  const uint32_t len = PERF_STATS_HDR_BYTES + PERF_STATS_ENTRY_BYTES * n;
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, len);
  if (!ev) ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_STRICT, len);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "perf stats: no event buffer of %u bytes", len);
    return -1;
  }
  wmi_tlv_writer w = {wmi_event_payload(ev), len};
  // The 28 bytes are seven words: elapsed time, five differences and the entry count. Together
  // with two 4-byte TLV headers they make up the 36 bytes of PERF_STATS_HDR_BYTES.
  w.tlv(WMITLV_TAG_PERF_STATS_EVENT, 28);
  w.u32(elapsed);
  for (uint32_t i = 0; i < PERF_STATS_COUNTERS; ++i) w.u32(diff[i]);
  w.u32(n);
  w.tlv(WMITLV_TAG_ARRAY_STRUC, (PERF_STATS_ENTRY_BYTES * n) & PERF_ARRAY_LEN_MASK);
  uint32_t r = from, done = 0;
  // Disabled records are passed over, so r can advance further than n. With records 3 and 10
  // enabled and n = 2 the loop ends with r at 11, which is where the next event has to continue.
  for (; r < PERF_STATS_RECORDS && done < n; ++r) {
    const perf_stats_record& rec = perf_stats_records[r];
    if (!rec.w[PERF_WORD_ENABLED]) continue;
    w.tlv(WMITLV_TAG_PERF_STATS_ENTRY, PERF_STATS_ENTRY_BYTES - 4);
    w.u32(r);
    for (uint32_t k : PERF_ENTRY_WORDS) w.u32(rec.w[k]);
    ++done;
  }
  wmi_event_send_or_free(ev, WMI_PERF_STATS_EVENTID, len);
  return (int32_t)r;
}

}  // namespace

void perf_stats_init(void) {
  for (auto& r : perf_stats_records) {
    r.w[PERF_WORD_ENABLED] = 0;
    r.w[PERF_WORD_INTERVAL] = PERF_STATS_INTERVAL_DEFAULT;
  }
  perf_stats_snap = {};
  _WMI_RegisterDispatchTable(&perf_stats_table);
}

void perf_stats_start(void) {
  for (auto& r : perf_stats_records) {
    if (!r.w[PERF_WORD_ENABLED]) continue;
    // Saved here because the next line clears the whole record. A stored interval of 0 becomes the
    // default at this point.
    const uint32_t interval = r.w[PERF_WORD_INTERVAL] ? r.w[PERF_WORD_INTERVAL] : PERF_STATS_INTERVAL_DEFAULT;
    r = {};
    r.w[PERF_WORD_ENABLED] = 1;
    r.w[PERF_WORD_MIN_A] = r.w[PERF_WORD_MIN_B] = 0xffffffff;
    r.w[PERF_WORD_INTERVAL] = interval;
  }
  // A start while an interval is running replaces the baseline, and the earlier interval goes
  // unreported.
  perf_stats_sums(perf_stats_snap.sums);
  perf_stats_snap.start_us = cmnos_get_time_us64();
  perf_stats_snap.running = 1;
}

void perf_stats_stop(void) {
  perf_stats_snapshot& s = perf_stats_snap;
  if (!s.running) return;
  // Cleared before the report at the end, so that perf_stats_report takes the stored differences
  // and does not subtract a second time.
  s.running = 0;
  s.start_us = cmnos_get_time_us64() - s.start_us;
  uint32_t now[PERF_STATS_COUNTERS];
  perf_stats_sums(now);
  // Unsigned subtraction stays right across one counter wrap: from 0xfffffff0 to 0x10 it gives
  // 0x20.
  for (uint32_t i = 0; i < PERF_STATS_COUNTERS; ++i) s.sums[i] = now[i] - s.sums[i];
  perf_stats_report();
}

uint32_t perf_stats_report(void) {
  uint32_t n = 0;
  for (const auto& r : perf_stats_records) {
    if (!r.w[PERF_WORD_ENABLED]) continue;
    // Tested before counting, so exactly 32 enabled records pass without the message and the 33rd
    // ends the count.
    if (n == PERF_STATS_REPORT_MAX) {
      WLAN_MSG(MSG_LEGACY_MED, "perf stats: more than %u records enabled, %u reported", PERF_STATS_REPORT_MAX,
               PERF_STATS_REPORT_MAX);
      break;
    }
    ++n;
  }
  const perf_stats_snapshot& s = perf_stats_snap;
  uint32_t elapsed, diff[PERF_STATS_COUNTERS];
  if (s.running) {
    // The cast keeps the low 32 bits, so the reported time wraps after about 71 minutes.
    elapsed = (uint32_t)(cmnos_get_time_us64() - s.start_us);
    // The differences go into a local array and the snapshot keeps its baseline, so a report in
    // mid-interval leaves the measurement running.
    perf_stats_sums(diff);
    for (uint32_t i = 0; i < PERF_STATS_COUNTERS; ++i) diff[i] -= s.sums[i];
  } else {
    elapsed = (uint32_t)s.start_us;
    for (uint32_t i = 0; i < PERF_STATS_COUNTERS; ++i) diff[i] = s.sums[i];
  }
  uint32_t sent = 0, from = 0, left = n;
  // Twenty records go out as 8, 8 and 4. The body runs once even with no record enabled, which
  // sends the bare header event.
  do {
    const uint32_t k = left < PERF_STATS_EVENT_ENTRIES ? left : PERF_STATS_EVENT_ENTRIES;
    const int32_t next = perf_stats_send(from, k, elapsed, diff);
    if (next < 0) break;
    ++sent;
    from = (uint32_t)next;
    left -= k;
  } while (left);
  return sent;
}

void perf_stats_wmi_cmd(void*, uint32_t cmd_id, void* tlvs, uint32_t len) {
  if (cmd_id < WMI_PERF_STATS_START_CMDID || cmd_id > WMI_PERF_STATS_ENABLE_CMDID) return;
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (!e) {
    WLAN_MSG(MSG_LEGACY_ERROR, "perf stats: command %#x (len %u) without its parameters", cmd_id, len);
    return;
  }
  switch (cmd_id) {
    case WMI_PERF_STATS_START_CMDID:
      if (wmitlv_word(e, WMI_PERF_STATS_START_W_ENABLE))
        perf_stats_start();
      else
        perf_stats_stop();
      break;
    case WMI_PERF_STATS_REPORT_CMDID:
      perf_stats_report();
      break;
    // The interval and enable commands share this path, since both carry a record index and a
    // value; the range check at the top keeps other ids out.
    default: {
      const uint32_t idx = wmitlv_word(e, WMI_PERF_STATS_W_RECORD), value = wmitlv_word(e, WMI_PERF_STATS_W_VALUE);
      if (idx >= PERF_STATS_RECORDS) {
        WLAN_MSG(MSG_LEGACY_ERROR, "perf stats: record %u ignored", idx);
        break;
      }
      perf_stats_records[idx].w[cmd_id == WMI_PERF_STATS_INTERVAL_CMDID ? PERF_WORD_INTERVAL : PERF_WORD_ENABLED] = value;
      break;
    }
  }
}

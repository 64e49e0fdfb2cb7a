// Extended scan: the host's commands, the start configuration, the status,
// operation and capability events, the unit-test module.
#include <string.h>

#include <initializer_list>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_time.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "resmgr/scan/wlan_extscan.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"

namespace {

constexpr uint32_t B = WMITLV_TAG_ARRAY_BYTE;
constexpr uint32_t T = WMITLV_TAG_ARRAY_STRUC;
constexpr uint32_t F = WMITLV_TAG_ARRAY_FIXED_STRUC;

// Words of the start command's fixed part.
enum : uint32_t {
  W_REQ = 1, W_REQUESTER = 2, W_VDEV = 3, W_TABLE = 4, W_BASE = 5, W_CFG = 8, W_REPORT = 9, W_PRIO = 10,
  W_MAX_RESULTS = 11, W_THRESHOLD = 13, W_DWELL_ACTIVE = 14, W_DWELL_PASSIVE = 16, W_MIN_REST = 18, W_MAX_REST = 19,
  W_REPEAT = 21, W_SPACING = 22, W_IDLE = 23, W_MAX_SCAN = 24, W_PROBE_DELAY = 25, W_CTRL = 26, W_BURST = 27,
  W_NBSSID = 28, W_NSSID = 29, W_IE_LEN = 30, W_NBUCKETS = 31, W_REPORT_N = 32,
};
// Positions of the start command's arrays; they have to follow the order of the start row in
// extscan_desc.
enum : uint32_t { TLV_FIXED = 0, TLV_SSIDS = 1, TLV_BSSIDS = 2, TLV_IES = 3, TLV_BUCKETS = 4, TLV_CHANS = 5 };
// Words of the stop (0x2c002) and capabilities (0x2c008) commands.
enum : uint32_t { SW_REQ = 1, SW_REQUESTER = 2, SW_VDEV = 3, SW_TABLE = 4 };
enum : uint32_t { CW_REQ = 1, CW_REQUESTER = 2 };
// Words of a bucket element.
enum : uint32_t { BW_ID = 1, BW_REPORT = 2, BW_FWD = 3, BW_RESULT = 4, BW_BAND = 5, BW_UNUSED = 6, BW_W10 = 10,
                  BW_NCHAN = 11, BW_PERIOD = 12, BW_MAX_PERIOD = 13, BW_EXPONENT = 14, BW_STEPS = 15 };
// Record sizes in bytes. An SSID record is a 4-byte length and 32 characters, a BSSID record is 6
// bytes with 2 of padding, and a bucket is 16 words with its TLV header as word 0.
constexpr uint32_t kSsidRec = 36, kBssidRec = 8, kBucketRec = 64, kChanRec = 20;
constexpr uint32_t kStatusLen = 32, kOpFixed = 28;
constexpr uint32_t kRejectFlags = 0x80000001u;
constexpr uint32_t kScanTimeMargin = 200, kDefActive = 30, kDefPassive = 110, kDwellMax = 1000;
constexpr uint32_t kMinMhz = 2400, kMaxMhz = 6000;
// Bits 0 to 3 and bit 5 of the host's control word pass into the scan request's flags; the others
// are masked off.
constexpr uint32_t kCtrlKept = 0xfu | 0x20u;

// The layout of each command, fixed part first and then its arrays. The sizes include the 4-byte
// TLV header, so the start command's 132 bytes are words 0 to 32. A command needs a row here and
// one in extscan_rows.
constexpr uint32_t extscan_desc[] = {
    WMITLV_ROW(WMI_EXTSCAN_START_CMDID, WMITLV_STRUC(WMITLV_TAG_EXTSCAN_START_CMD, 132), WMITLV_VAR(F, kSsidRec),
               WMITLV_VAR(F, kBssidRec), WMITLV_VAR(B, 1), WMITLV_VAR(T, kBucketRec), WMITLV_VAR(T, kChanRec)),
    WMITLV_ROW(WMI_EXTSCAN_STOP_CMDID, WMITLV_STRUC(WMITLV_TAG_EXTSCAN_STOP_CMD, 20)),
    WMITLV_ROW(WMI_EXTSCAN_CHANGE_CONFIG_CMDID, WMITLV_STRUC(WMITLV_TAG_EXTSCAN_CHANGE_CONFIG_CMD, 52),
               WMITLV_VAR(T, 24)),
    WMITLV_ROW(WMI_EXTSCAN_BSSID_HOTLIST_CMDID, WMITLV_STRUC(WMITLV_TAG_EXTSCAN_BSSID_HOTLIST_CMD, 40),
               WMITLV_VAR(T, 24)),
    WMITLV_ROW(WMI_EXTSCAN_GET_CACHED_CMDID, WMITLV_STRUC(WMITLV_TAG_EXTSCAN_GET_CACHED_CMD, 28)),
    WMITLV_ROW(WMI_EXTSCAN_GET_CHANGE_CMDID, WMITLV_STRUC(WMITLV_TAG_EXTSCAN_GET_CHANGE_CMD, 20)),
    WMITLV_ROW(WMI_EXTSCAN_IGNORED_CMDID, WMITLV_STRUC(WMITLV_TAG_EXTSCAN_IGNORED_CMD, 48), WMITLV_VAR(T, 28),
               WMITLV_VAR(T, 24), WMITLV_VAR(T, 16)),
    WMITLV_ROW(WMI_EXTSCAN_GET_CAPS_CMDID, WMITLV_STRUC(WMITLV_TAG_EXTSCAN_GET_CAPS_CMD, 12)),
    WMITLV_ROW(WMI_EXTSCAN_SSID_HOTLIST_CMDID, WMITLV_STRUC(WMITLV_TAG_EXTSCAN_SSID_HOTLIST_CMD, 40),
               WMITLV_VAR(T, 52)),
    WMITLV_ROW(WMI_EXTSCAN_MOTION_CMDID, WMITLV_STRUC(WMITLV_TAG_EXTSCAN_MOTION_CMD, 16)),
};

void start_cmd(void*, uint32_t, void* tlvs, uint32_t);
void stop_cmd(void*, uint32_t, void* tlvs, uint32_t);
void caps_cmd(void*, uint32_t, void* tlvs, uint32_t);
// Handlers like this one only drop the dispatcher arguments that the hotlist, cache, motion and
// change code does not use.
void change_cmd(void*, uint32_t, void* tlvs, uint32_t) { xwc_config_cmd(tlvs); }
void bssid_hotlist_cmd(void*, uint32_t, void* tlvs, uint32_t) { xhl_bssid_config_cmd(tlvs); }
void cached_cmd(void*, uint32_t, void* tlvs, uint32_t) { xbk_get_cached_results_cmd(tlvs); }
void get_change_cmd(void*, uint32_t, void* tlvs, uint32_t) { xwc_get_results_cmd(tlvs); }
void ignored_cmd(void*, uint32_t cmd_id, void*, uint32_t len) {
  WLAN_MSG(MSG_LEGACY_LOW, "extscan: command %#x (%u bytes) accepted, nothing to do", cmd_id, len);
}
void ssid_hotlist_cmd(void*, uint32_t, void* tlvs, uint32_t) { xhl_ssid_config_cmd(tlvs); }
void motion_cmd(void*, uint32_t, void* tlvs, uint32_t) { xbk_motion_config_handle(tlvs); }

constexpr wmi_dispatch_entry extscan_rows[] = {
    {start_cmd, WMI_EXTSCAN_START_CMDID, 0},
    {stop_cmd, WMI_EXTSCAN_STOP_CMDID, 0},
    {change_cmd, WMI_EXTSCAN_CHANGE_CONFIG_CMDID, 0},
    {bssid_hotlist_cmd, WMI_EXTSCAN_BSSID_HOTLIST_CMDID, 0},
    {cached_cmd, WMI_EXTSCAN_GET_CACHED_CMDID, 0},
    {get_change_cmd, WMI_EXTSCAN_GET_CHANGE_CMDID, 0},
    {ignored_cmd, WMI_EXTSCAN_IGNORED_CMDID, 0},
    {caps_cmd, WMI_EXTSCAN_GET_CAPS_CMDID, 0},
    {ssid_hotlist_cmd, WMI_EXTSCAN_SSID_HOTLIST_CMDID, 0},
    {motion_cmd, WMI_EXTSCAN_MOTION_CMDID, 0},
};

// The single scan context. Its request ids, start time and bucket masks are used by the event
// senders here and, through xbk_ctx, by the results and hotlist code.
WLAN_BSS extscan_ctx g_xbk;

const uint8_t* bytes_of(const wmitlv_array_entry* e) { return static_cast<const uint8_t*>(e->ptr); }
// An absent, null or empty array comes back as null, so a non-null result has at least one element
// to read.
const wmitlv_array_entry* array_of(void* tlvs, uint32_t i) {
  const wmitlv_array_entry* e = wmitlv_entry(tlvs, i);
  return e && e->ptr && e->count ? e : nullptr;
}

// Answers with the ids from the refused command, since the context may still hold those of a
// running request. The code and value go only to the log.
void reject(uint32_t code, uint32_t value, uint32_t req, uint32_t requester, uint32_t table) {
  WLAN_MSG(MSG_LEGACY_ERROR, "extscan: start refused, code %u (%u)", code, value);
  wmi_event_buf* ev = xbk_alloc_event(kStatusLen);
  if (!ev) return;
  wmi_tlv_writer w = {wmi_event_payload(ev), kStatusLen};
  w.tlv(WMITLV_TAG_EXTSCAN_STATUS_EVENT, kStatusLen - 4);
  for (uint32_t v : {req, requester, 0u, (uint32_t)WMI_EXTSCAN_START_CMDID, (uint32_t)XBK_STATUS_REJECTED, kRejectFlags,
                     table})
    w.u32(v);
  (void)wmi_event_send_or_free(ev, WMI_EXTSCAN_STATUS_EVENTID, kStatusLen);
}

// Zero and values above 1000 take the default, so an unset passive dwell becomes 110.
uint32_t dwell(uint32_t v, uint32_t def) { return v >= 1 && v <= kDwellMax ? v : def; }

// Works in three stages: check the whole command, copy it into the context, then run. A refusal
// leaves the context untouched, so a request already running goes on undisturbed. The host has to
// stop it before a new start is accepted.
void start_cmd(void*, uint32_t, void* tlvs, uint32_t) {
  extscan_ctx* c = &g_xbk;
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, TLV_FIXED);
  if (!fx || !c->dev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "extscan: start without its fixed part or device");
    return;
  }
  auto word = [&](uint32_t i) { return wmitlv_word(fx, i); };
  const uint32_t req = word(W_REQ), requester = word(W_REQUESTER), table = word(W_TABLE);
  const wmitlv_array_entry* ss = array_of(tlvs, TLV_SSIDS);
  const wmitlv_array_entry* bs = array_of(tlvs, TLV_BSSIDS);
  const wmitlv_array_entry* bk = array_of(tlvs, TLV_BUCKETS);
  const wmitlv_array_entry* ch = array_of(tlvs, TLV_CHANS);
  // The host's counts, each bounded by what its array holds.
  const uint32_t nssid = word(W_NSSID), nssid_sent = ss ? ss->count : 0;
  // The count must fit both the context's table and the array that came with the command; the loop
  // below reads that many records.
  if (nssid > XBK_MAX_SSIDS || nssid > nssid_sent) return reject(1, nssid, req, requester, table);
  for (uint32_t i = 0; i < nssid; ++i) {
    const uint32_t len = wlan_get_le32(bytes_of(ss) + kSsidRec * i);
    if (len > WLAN_SCAN_SSID_MAX_LEN) return reject(23, len, req, requester, table);
  }
  const uint32_t nbssid = word(W_NBSSID);
  if (nbssid > XBK_MAX_BSSIDS || nbssid > (bs ? bs->count : 0)) return reject(22, nbssid, req, requester, table);
  const uint32_t nbuckets = word(W_NBUCKETS);
  if (!bk || nbuckets > XBK_MAX_BUCKETS || nbuckets > bk->count) return reject(7, nbuckets, req, requester, table);
  if (c->running) return reject(12, req, req, requester, table);
  if (!nbuckets) return reject(7, 0, req, requester, table);
  // Each bucket's slice of the channel list, appended bucket by bucket.
  extscan_bucket b[XBK_MAX_BUCKETS] = {};
  uint32_t total = 0;
  for (uint32_t i = 0; i < nbuckets; ++i) {
    const uint8_t* e = bytes_of(bk) + kBucketRec * i;
    const uint32_t n = wlan_get_le32(e + 4 * BW_NCHAN);
    b[i].first = (uint8_t)(total < 255 ? total : 255);
    // The second test is needed because the sum can wrap: with total 4 and n 0xffffffff it is 3
    // and would pass. A count of 0 marks the bucket as bad for the next loop. In the good case,
    // two buckets of 2 channels get first 0 and 2, and total 4.
    b[i].nchan = (uint8_t)(total + n > XBK_MAX_CHANNELS || n > XBK_MAX_CHANNELS ? 0 : n);
    if (b[i].nchan) total += n;
  }
  const uint32_t nchan_sent = ch ? ch->count : 0;
  for (uint32_t i = 0; i < nbuckets; ++i) {
    if (!b[i].nchan) return reject(13, i, req, requester, table);
    if (b[i].first > XBK_MAX_CHANNELS - 1) return reject(9, b[i].first, req, requester, table);
    if (b[i].first + b[i].nchan > XBK_MAX_CHANNELS) return reject(10, b[i].first + b[i].nchan, req, requester, table);
    // The limit on k keeps the reads inside the array when fewer channels came than the buckets
    // claim; the test of total after the loops then refuses such a command.
    for (uint32_t k = b[i].first; k < b[i].first + b[i].nchan && k < nchan_sent; ++k) {
      const uint32_t mhz = wlan_get_le32(bytes_of(ch) + kChanRec * k + 4);
      if (mhz < kMinMhz || mhz > kMaxMhz) return reject(11, mhz, req, requester, table);
    }
  }
  // The buckets must use up the channel list exactly, since each slice is found by position alone.
  if (total != nchan_sent) return reject(18, nchan_sent, req, requester, table);

  // Clears what an earlier run left behind. It must come before vdev_id is overwritten, because
  // the removal of old scans uses the stored one.
  wlan_extscan_stop(c);
  c->request_id = req;
  c->requester_id = requester;
  c->table_id = table;
  c->vdev_id = word(W_VDEV);
  c->base_ms = word(W_BASE) < XBK_MIN_BASE_MS ? (uint32_t)XBK_MIN_BASE_MS : word(W_BASE);
  c->cfg_flags = word(W_CFG);
  c->report_flags = word(W_REPORT);
  c->priority = word(W_PRIO);
  uint32_t maxr = word(W_MAX_RESULTS);
  // One unsigned test covers two cases: 0 wraps to the largest value, so both 0 and anything above
  // XBK_RESULTS become XBK_RESULTS. With results switched off, the host's number is kept.
  if (!(c->cfg_flags & XBK_CFG_NO_RESULTS) && maxr - 1 > XBK_RESULTS - 1) maxr = XBK_RESULTS;
  c->max_results = (uint16_t)maxr;
  uint32_t pct = word(W_THRESHOLD) & 0xffu;
  c->threshold_pct = (uint8_t)pct;
  c->report_n = (uint8_t)word(W_REPORT_N);
  // The number is a divisor in the period test. The cast keeps only the low byte, so 256 ends up
  // here as well.
  if (!c->report_n) {
    WLAN_MSG(MSG_LEGACY_ERROR, "extscan: report every 0 cycles taken as every cycle");
    c->report_n = 1;
  }
  c->nbuckets = (uint8_t)nbuckets;
  c->nchan = (uint8_t)total;
  for (uint32_t k = 0; k < total; ++k) c->chans[k] = (uint16_t)wlan_get_le32(bytes_of(ch) + kChanRec * k + 4);
  for (uint32_t i = 0; i < nbuckets; ++i) {
    const uint8_t* e = bytes_of(bk) + kBucketRec * i;
    auto bw = [&](uint32_t w) { return wlan_get_le32(e + 4 * w); };
    extscan_bucket& d = c->buckets[i];
    // Takes over the checked slice and zeroes the rest, so no counter of the previous request
    // survives.
    d = b[i];
    d.id = (uint8_t)bw(BW_ID);
    d.band = (uint8_t)bw(BW_BAND);
    // A bucket cannot run more often than the base period. With base 10000, a period of 5000
    // becomes 10000, and a maximum of 8000 is then raised to 10000 too.
    d.period_ms = bw(BW_PERIOD) < c->base_ms ? c->base_ms : bw(BW_PERIOD);
    d.max_period_ms = !bw(BW_MAX_PERIOD) || bw(BW_MAX_PERIOD) < d.period_ms ? d.period_ms : bw(BW_MAX_PERIOD);
    d.exponent = (uint8_t)(bw(BW_EXPONENT) ? bw(BW_EXPONENT) : 1);
    d.steps = (uint16_t)bw(BW_STEPS);
    d.cur_period_ms = d.period_ms;
    d.scans = 0;
    d.next_due_ms = d.period_ms;
    for (uint32_t k = 0; k < 4; ++k) d.unused[k] = bw(BW_UNUSED + k);
    d.fwd_flags = (uint8_t)bw(BW_FWD);
    d.result_flags = (uint8_t)bw(BW_RESULT);
    d.w10 = bw(BW_W10);
    d.report_flags = (uint8_t)bw(BW_REPORT);
  }
  // The embedded request.
  wlan_scan_req& q = c->req;
  memset(&q, 0, sizeof q);
  q.vdev_id = (uint16_t)c->vdev_id;
  q.dwell_active = (uint16_t)dwell(word(W_DWELL_ACTIVE), kDefActive);
  q.dwell_passive = (uint16_t)dwell(word(W_DWELL_PASSIVE), kDefPassive);
  q.min_rest = (uint16_t)word(W_MIN_REST);
  q.max_rest = (uint16_t)word(W_MAX_REST);
  q.repeat_probe = (uint16_t)word(W_REPEAT);
  q.probe_spacing = (uint16_t)word(W_SPACING);
  q.idle_time = (uint16_t)word(W_IDLE);
  uint32_t max_scan = word(W_MAX_SCAN);
  // A scan has to end 200 ms before the base period does: base 10000 caps it at 9800. The
  // subtraction is unsigned, so XBK_MIN_BASE_MS must not drop below the margin.
  if (max_scan >= c->base_ms - kScanTimeMargin) max_scan = c->base_ms - kScanTimeMargin;
  q.max_scan_time = (uint16_t)max_scan;
  q.probe_delay = (uint16_t)word(W_PROBE_DELAY);
  const uint32_t ctrl = word(W_CTRL);
  q.flags = ctrl & kCtrlKept;
  const uint32_t dm = ctrl >> 21 & 7u;
  // Bits 21 to 23 hold the mode plus one, and 0 means none given, which selects 4. A control word
  // of 0x600025 gives 3 in that field, so mode 2, and flags 0x25.
  q.dwell_mode = (uint8_t)(dm ? dm - 1 : 4);
  q.burst_duration = word(W_BURST);
  c->own_nssids = (uint8_t)nssid;
  for (uint32_t i = 0; i < nssid; ++i) {
    const uint8_t* e = bytes_of(ss) + kSsidRec * i;
    c->own_ssids[i].len = (uint8_t)wlan_get_le32(e);
    memcpy(c->own_ssids[i].ssid, e + 4, WLAN_SCAN_SSID_MAX_LEN);
  }
  // All SSIDs stay in own_ssids, while the request takes only as many as it has room for, from the
  // front.
  q.num_ssids = (uint8_t)(nssid < WLAN_SCAN_MAX_SSIDS ? nssid : WLAN_SCAN_MAX_SSIDS);
  memcpy(q.ssids, c->own_ssids, sizeof(wlan_scan_ssid) * q.num_ssids);
  q.num_bssids = (uint8_t)nbssid;
  for (uint32_t i = 0; i < nbssid; ++i) {
    const uint8_t* e = bytes_of(bs) + kBssidRec * i;
    memcpy(q.bssids[i], e, 4);
    memcpy(q.bssids[i] + 4, e + 4, 2);
  }
  // Run.
  (void)_wlan_scan_sch_register_event_handler(c->sch, xbk_scan_event_handler, c);
  // The stores are emptied first, which also lowers the alarm flags; xbk_results_new_cycle then
  // finds none set and only prepares the table. It needs max_results to be in place by now.
  xbk_cache_configure(pct);
  xbk_results_new_cycle(c);
  memset(c->scan_ids, 0, sizeof c->scan_ids);
  c->running_mask = c->completed_mask = c->scan_active = 0;
  c->tick = c->cycle_count = 0;
  c->cycle_no = 0;
  c->client_regs = 0;
  c->last_evt = 0;
  c->running = 1;
  // Sets the zero point of xbk_time_ms before the first tick, so the run's time stamps count from
  // here. The started status goes out before the timer is armed, ahead of events raised by the
  // ticks.
  c->start_us = cmnos_get_time_us64();
  extscan_send_start_stop_event(req, requester, WMI_EXTSCAN_START_CMDID, XBK_STATUS_STARTED, table);
  cmnos_timer_arm(&c->tick_timer, 0, 0);
  if (c->motion_on) xbk_motion_start(c);
  WLAN_MSG(MSG_LEGACY_HIGH, "extscan: request %u started, %u buckets, base %u ms", req, nbuckets, c->base_ms);
}

// Stops whatever is running and answers with the command's own ids; they are not compared with the
// running request. With nothing running the host gets the same answer.
void stop_cmd(void*, uint32_t, void* tlvs, uint32_t) {
  extscan_ctx* c = &g_xbk;
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  if (!fx) return;
  wlan_extscan_stop(c);
  extscan_send_start_stop_event(wmitlv_word(fx, SW_REQ), wmitlv_word(fx, SW_REQUESTER), WMI_EXTSCAN_STOP_CMDID,
                                XBK_STATUS_STOPPED, wmitlv_word(fx, SW_TABLE));
  if (c->motion_on) xbk_motion_stop(c);
}

void caps_cmd(void*, uint32_t, void* tlvs, uint32_t) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  if (!fx) return;
  // The sum is 72 bytes of fixed part, then 32, 28 and 20 for the three arrays with their headers.
  // An added word changes this total, its element's length and, in an array, the array header's
  // length too.
  constexpr uint32_t kLen = 152;
  wmi_event_buf* ev = xbk_alloc_event(kLen);
  if (!ev) return;
  wmi_tlv_writer w = {wmi_event_payload(ev), kLen};
  w.tlv(WMITLV_TAG_EXTSCAN_CAPS_EVENT, 68);
  w.u32(wmitlv_word(fx, CW_REQ));
  w.u32(wmitlv_word(fx, CW_REQUESTER));
  w.u32(0);  // reserved
  for (uint32_t v : {1u, 1u, 1u, 0u, 0u, 0u, 1u, 1u, 1u, 4u, 16u, 32u, 8u, 16u}) w.u32(v);
  w.tlv(WMITLV_TAG_ARRAY_STRUC, 28);
  w.tlv(WMITLV_TAG_EXTSCAN_CAPS_CACHE, 24);
  for (uint32_t v : {0u, 18432u, 256u, 6u, 32u, 16u}) w.u32(v);
  w.tlv(WMITLV_TAG_ARRAY_STRUC, 24);
  w.tlv(WMITLV_TAG_EXTSCAN_CAPS_CHANGE, 20);
  // The fourth word is read from the change monitor at the time of the query; its neighbours are
  // constants.
  for (uint32_t v : {0u, 28u, 16u, (uint32_t)xwc_get()->n, 8u}) w.u32(v);
  w.tlv(WMITLV_TAG_ARRAY_STRUC, 16);
  w.tlv(WMITLV_TAG_EXTSCAN_CAPS_HOTLIST, 12);
  for (uint32_t v : {0u, 16u, 128u}) w.u32(v);
  (void)wmi_event_send_or_free(ev, WMI_EXTSCAN_CAPS_EVENTID, kLen);
}

}  // namespace

WLAN_DATA wmi_dispatch_table wlan_extscan_dispatch_table =
    wmi_dispatch_table_of(extscan_rows, WMI_DISPATCH_THREAD_RX, extscan_desc);

extscan_ctx* xbk_ctx(void) { return &g_xbk; }

// Milliseconds since the last start, cut to 32 bits, so the value wraps after about 49.7 days. A
// start at 5000000 us read at 5250000 us gives 250.
uint32_t xbk_time_ms(void) { return (uint32_t)((cmnos_get_time_us64() - g_xbk.start_us) / 1000u); }

void wlan_extscan_init(wlan_dev* dev) {
  extscan_ctx* c = &g_xbk;
  // On a repeated init the timer has to be disarmed and released before the memset, which would
  // otherwise wipe a timer still in use. timer_set tells whether there is one.
  if (c->timer_set) {
    cmnos_timer_disarm(&c->tick_timer);
    cmnos_timer_done(&c->tick_timer);
  }
  memset(c, 0, sizeof *c);
  c->dev = dev;
  c->sch = wlan_scan_get_ctx(dev);
  // Counting starts at 1, as a 0 in scan_ids stands for an empty slot.
  c->scan_id_counter = 1;
  cmnos_timer_setfn(&c->tick_timer, xbk_tick, c);
  c->timer_set = 1;
  xbk_cache_init();
  memset(xhl_bssids(), 0, sizeof *xhl_bssids());
  memset(xhl_ssids(), 0, sizeof *xhl_ssids());
  memset(xwc_get(), 0, sizeof *xwc_get());
  if (wlan_unit_test_register(XBK_UT_MODULE, wlan_extscan_unit_test) != 0)
    WLAN_MSG(MSG_LEGACY_ERROR, "extscan: unit-test module %u not registered", XBK_UT_MODULE);
}

// Ends all activity and can be called when nothing runs: the timer goes first so no new tick
// starts, then the scans still listed are removed, and the event handler is unregistered last. The
// request ids stay, as do the cached results, which the host can still fetch.
void wlan_extscan_stop(extscan_ctx* c) {
  cmnos_timer_disarm(&c->tick_timer);
  c->running = 0;
  for (uint32_t i = 0; i < XBK_MAX_BUCKETS; ++i) {
    if (c->scan_ids[i] && c->sch)
      (void)wlan_scan_sch_rem(c->sch, c->vdev_id, XBK_REQUESTER, WLAN_SCAN_REM_SCAN_ID << 24, c->scan_ids[i]);
    c->scan_ids[i] = 0;
  }
  if (c->client_regs) wlan_resmgr_deregister_nondata(XBK_CLIENT);
  c->client_regs = 0;
  c->running_mask = 0;
  c->scan_active = 0;
  c->last_evt = 0;
  if (c->sch) (void)_wlan_scan_sch_unregister_event_handler(c->sch, xbk_scan_event_handler, c);
}

// Tries the strict large class first and the other large class after it. On null the message is
// logged and most callers give up their event; xbk_send_cached_results tries again later instead.
wmi_event_buf* xbk_alloc_event(uint32_t len) {
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_STRICT, len);
  if (!ev) ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, len);
  if (!ev) WLAN_MSG(MSG_LEGACY_ERROR, "extscan: no event buffer of %u bytes, event dropped", len);
  return ev;
}

// The status event is a 4-byte header and seven words, 32 bytes. The last word echoes a value from
// the command, such as the table id for start and stop.
void extscan_send_start_stop_event(uint32_t request_id, uint32_t requester_id, uint32_t cmd_id, uint32_t status,
                                   uint32_t last_word) {
  wmi_event_buf* ev = xbk_alloc_event(kStatusLen);
  if (!ev) return;
  wmi_tlv_writer w = {wmi_event_payload(ev), kStatusLen};
  w.tlv(WMITLV_TAG_EXTSCAN_STATUS_EVENT, kStatusLen - 4);
  for (uint32_t v : {request_id, requester_id, 0u, cmd_id, status, 0u, last_word}) w.u32(v);
  (void)wmi_event_send_or_free(ev, WMI_EXTSCAN_STATUS_EVENTID, kStatusLen);
}

void xbk_send_operation_event(extscan_ctx* c, uint32_t type) {
  uint32_t n = 0;
  uint32_t idx[XBK_MAX_BUCKETS];
  // Only the dispatched type lists buckets, so running_mask has to be set before the call. A mask
  // of binary 101 lists 0 and 2 and makes the event 28 + 4 + 8 = 40 bytes; other types send an
  // empty list.
  if (type == XBK_OP_DISPATCHED)
    for (uint32_t i = 0; i < XBK_MAX_BUCKETS; ++i)
      if (c->running_mask >> i & 1) idx[n++] = i;
  const uint32_t len = kOpFixed + 4 + 4 * n;
  wmi_event_buf* ev = xbk_alloc_event(len);
  if (!ev) return;
  wmi_tlv_writer w = {wmi_event_payload(ev), len};
  w.tlv(WMITLV_TAG_EXTSCAN_OPERATION_EVENT, kOpFixed - 4);
  for (uint32_t v : {c->request_id, c->requester_id, c->vdev_id, type, c->table_id, n}) w.u32(v);
  w.tlv(WMITLV_TAG_ARRAY_UINT32, 4 * n);
  for (uint32_t i = 0; i < n; ++i) w.u32(idx[i]);
  (void)wmi_event_send_or_free(ev, WMI_EXTSCAN_OPERATION_EVENTID, len);
}

// ---- the unit-test module ----

namespace {
enum : uint32_t { UT_START = 1, UT_STOP = 2, UT_MOTION = 3 };
uint32_t arg_or(uint32_t argc, const uint32_t* args, uint32_t i, uint32_t def) { return i < argc ? args[i] : def; }
// Writes one word and moves the offset on, so that off ends up as the command's length.
void put(uint8_t* p, uint32_t& off, uint32_t v) {
  wlan_put_le32(p + off, v);
  off += 4;
}
}  // namespace

// Builds a host command in a local buffer and feeds it to the normal command input, so a test
// takes the same checks and handlers as the host. An unknown sub-command returns before anything
// is fed in.
void wlan_extscan_unit_test(uint32_t argc, const uint32_t* args, uint8_t vdev_id, uint32_t) {
  if (!argc || !args) return;
  constexpr uint32_t kChans[] = {2437, 2462, 2417, 2457};
  // The size follows the start command, the longest one: 364 bytes are used and 16 are spare. The
  // zero fill matters, as words that are not set must read as 0.
  alignas(4) uint8_t cmd[4 + 132 + 4 + 4 + 4 + 4 + 2 * kBucketRec + 4 + 4 * kChanRec + 16] = {};
  uint32_t off = 0;
  switch (args[0]) {
    case UT_START: {
      put(cmd, off, WMI_EXTSCAN_START_CMDID);
      const uint32_t fx = off;
      put(cmd, off, wmitlv_hdr(WMITLV_TAG_EXTSCAN_START_CMD, 128));
      // Jumps over the fixed part, whose words are filled in by position below. Those left at 0
      // get start_cmd's defaults, such as dwell times of 30 and 110.
      off = fx + 132;
      auto word = [&](uint32_t w, uint32_t v) { wlan_put_le32(cmd + fx + 4 * w, v); };
      word(W_REQ, arg_or(argc, args, 1, 4097));
      word(W_REQUESTER, 51);
      word(W_VDEV, vdev_id);
      word(W_TABLE, 4098);
      word(W_BASE, 10000);
      word(W_NBUCKETS, 2);
      word(W_REPORT_N, 1);
      put(cmd, off, wmitlv_hdr(WMITLV_TAG_ARRAY_FIXED_STRUC, 0));
      put(cmd, off, wmitlv_hdr(WMITLV_TAG_ARRAY_FIXED_STRUC, 0));
      put(cmd, off, wmitlv_hdr(WMITLV_TAG_ARRAY_BYTE, 0));
      put(cmd, off, wmitlv_hdr(WMITLV_TAG_ARRAY_STRUC, 2 * kBucketRec));
      for (uint32_t i = 0; i < 2; ++i) {
        const uint32_t e = off;
        put(cmd, off, wmitlv_hdr(WMITLV_TAG_EXTSCAN_START_CMD, kBucketRec - 4));
        off = e + kBucketRec;
        wlan_put_le32(cmd + e + 4 * BW_ID, i);
        wlan_put_le32(cmd + e + 4 * BW_NCHAN, 2);
        // Bucket 0 runs at the base period of 10000 ms and bucket 1 at 20000. They take two
        // channels each, 2437 and 2462, then 2417 and 2457, which uses up the list as start_cmd
        // requires.
        wlan_put_le32(cmd + e + 4 * BW_PERIOD, 10000 * (i + 1));
      }
      put(cmd, off, wmitlv_hdr(WMITLV_TAG_ARRAY_STRUC, 4 * kChanRec));
      for (uint32_t mhz : kChans) {
        const uint32_t e = off;
        put(cmd, off, wmitlv_hdr(WMITLV_TAG_EXTSCAN_START_CMD, kChanRec - 4));
        put(cmd, off, mhz);
        off = e + kChanRec;
      }
      break;
    }
    case UT_STOP:
      put(cmd, off, WMI_EXTSCAN_STOP_CMDID);
      put(cmd, off, wmitlv_hdr(WMITLV_TAG_EXTSCAN_STOP_CMD, 16));
      // The ids are those of the request in the context, so the stop status carries the same ones
      // as its start.
      put(cmd, off, g_xbk.request_id);
      put(cmd, off, g_xbk.requester_id);
      put(cmd, off, vdev_id);
      put(cmd, off, g_xbk.table_id);
      break;
    case UT_MOTION:
      put(cmd, off, WMI_EXTSCAN_MOTION_CMDID);
      put(cmd, off, wmitlv_hdr(WMITLV_TAG_EXTSCAN_MOTION_CMD, 12));
      put(cmd, off, vdev_id);
      put(cmd, off, arg_or(argc, args, 1, 1));
      put(cmd, off, arg_or(argc, args, 2, 5));
      break;
    default:
      WLAN_MSG(MSG_LEGACY_MED, "extscan unit test: sub-command %u unknown", args[0]);
      return;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "extscan unit test: sub-command %u, vdev %u", args[0], vdev_id);
  (void)_WMI_wls_cmd_input(cmd, off);
}

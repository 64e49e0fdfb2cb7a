// The OBSS scan offload and the 20/40 BSS coexistence report.
//
// Flow: the host enables a vdev (0x2a001, at most two at once); the first
// enable registers the scan-event handler and submits a scan of every
// supported 2.4 GHz channel at once. While the scan runs (started or
// restarted) the frame client collects, from beacons and probe responses,
// the channels of BSSs without HT capabilities (with their operating class)
// and the count of 40 MHz intolerant HT BSSs. At the scan's end each enabled
// vdev for which a report is needed sends its access point a 20/40
// coexistence frame; the lists are cleared and the next scan follows one
// interval later (the smallest interval any enable gave). The last disable
// stops the timer and takes the request back.
//
// Commands, the timer and scan events run on "WLAN RT"; frames on the
// receive path's thread.
#include "resmgr/scan/wlan_obss_scan_offload.h"

#include <string.h>

#include "buf/wlan_buf.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "hostif/wmi/wmi_wire.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_bits.h"
#include "os/wlan_chan_freq.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "resmgr/scan/wlan_scan.h"
#include "resmgr/scan/wlan_scan_hdl.h"
#include "resmgr/scan/wlan_scan_sch.h"
#include "wal/core/wal_local_frame.h"
#include "wlan/conn/frm/wlan_frameparse.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/obj/wlan_vdev.h"

// Runs one device-wide 2.4 GHz scan cycle for the enabled vdevs and reports to their access points
// what it heard. g_obss holds the shared pair list, intolerance count, interval and current scan
// ID, while a vdev's own settings hang from its obss_cfg. The cycle keeps itself going: a
// submitted scan yields events, its end arms the timer, and the timer submits again.
// wlan_obss_scan_offload_init must succeed first, since the command handler ignores commands while
// there is no context.
CMNOS_ASSERT_FILE("wlan_obss_scan_offload");

namespace {

enum : uint32_t {
  MIN_REST_MS = 110,
  MAX_REST_MS = 220,
  IDLE_MS = 200,
  MAX_SCAN_MS = 50000,
  BURST_MS = 300,
  FLAGS_ACTIVE = 0x26,
  FLAGS_PASSIVE = 0x2c,
  PROBES = 2,
  MAX_RX_MHZ = 4900,
  // Frames.
  HDR_LEN = 24,
  FCS_LEN = 4,
  FC_TYPE_MASK = 0x0c,
  FC0_ACTION = 0xd0,
  CAT_PUBLIC = 4,
  ACT_2040_COEX = 0,
  EID_DS = 3,
  EID_HT_CAP = 45,
  EID_OP_CLASSES = 59,
  EID_2040_COEX = 72,
  EID_2040_INTOL_REPORT = 73,
  HT_CAP_40_INTOLERANT = 1u << 14,
  COEX_40_INTOLERANT = 1u << 1,
  COEX_20_WIDTH_REQ = 1u << 2,
  SEQ_MASK = 0x7ff,
  TX_QUEUE = 17,                      // the management queue of an associated peer
};

WLAN_BSS obss_scan_ctx g_obss;
WLAN_BSS uint32_t g_obss_ready;

obss_vdev_cfg* cfg_of(const wlan_vdev* v) { return v ? static_cast<obss_vdev_cfg*>(v->obss_cfg) : nullptr; }

uint32_t frame_client(void* ctx, wal_peer*, offldmgr_mgmt_buf* b) {
  if (b) (void)wlan_obss_frame_handler(static_cast<obss_scan_ctx*>(ctx), b->frame, b->len, b->rx_mhz);
  // Collected only: the frame goes on to its other consumers.
  return OFFLDMGR_NOT_MINE;
}
void frames_on(obss_scan_ctx* c) {
  (void)wlan_resmgr_register_nondata(WLAN_OBSS_CLIENT, frame_client, c, WLAN_OBSS_FRAME_MASK);
}
void frames_off(void) { wlan_resmgr_deregister_nondata(WLAN_OBSS_CLIENT); }

// Restarts the wait from now. The 64-bit product matters: from 4295 s on, the microseconds no
// longer fit 32 bits.
void arm_interval(obss_scan_ctx* c) {
  cmnos_timer_disarm(&c->timer);
  cmnos_timer_arm(&c->timer, (uint64_t)c->interval_s * 1000u * 1000u, 0);
}

// Class 0 is what the frame handler stores when a BSS names no operating class; such a pair counts
// for every vdev.
bool pair_counts(const obss_pair& p, const obss_vdev_cfg* cfg) { return p.op_class == cfg->op_class || p.op_class == 0; }

const uint32_t wlan_obss_desc[] = {
    WMITLV_ROW(WMI_OBSS_SCAN_ENABLE_CMDID, WMITLV_STRUC(WMITLV_TAG_OBSS_SCAN_ENABLE_CMD, WMI_OBSS_SCAN_ENABLE_CMD_SIZE),
               WMITLV_VAR(WMITLV_TAG_ARRAY_BYTE, 1), WMITLV_VAR(WMITLV_TAG_ARRAY_BYTE, 1),
               WMITLV_VAR(WMITLV_TAG_ARRAY_UINT32, 4)),
    WMITLV_ROW(WMI_OBSS_SCAN_DISABLE_CMDID,
               WMITLV_STRUC(WMITLV_TAG_OBSS_SCAN_DISABLE_CMD, WMI_OBSS_SCAN_DISABLE_CMD_SIZE)),
};
const wmi_dispatch_entry wlan_obss_rows[] = {
    {wlan_obss_scan_offload_cmd_handler, WMI_OBSS_SCAN_ENABLE_CMDID, 0},
    {wlan_obss_scan_offload_cmd_handler, WMI_OBSS_SCAN_DISABLE_CMDID, 0},
};

// Applies one enable command. The checks on the vdev and the channel count come before any change,
// so a command they refuse leaves an earlier configuration and the device interval as they were.
void enable(obss_scan_ctx* c, const wmitlv_array_entry* e, const wmitlv_array_entry* chans) {
  const uint32_t vdev_id = wmitlv_word(e, WMI_OBSS_W_VDEV_ID);
  wlan_vdev* v = c->dev ? wlan_vdev_find_vdev(c->dev, vdev_id) : nullptr;
  if (!wlan_vdev_in_use(v)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "OBSS: enable of vdev %u, no such vdev", vdev_id);
    return;
  }
  // The channel count fills a 14-entry table from the host's byte array:
  // neither may be exceeded.
  const uint32_t count = wmitlv_word(e, WMI_OBSS_W_CHAN_COUNT);
  const uint32_t have = chans && chans->ptr ? chans->count : 0;
  if (count > WLAN_OBSS_MAX_CHANNELS || count > have) {
    WLAN_MSG(MSG_LEGACY_ERROR, "OBSS: enable of vdev %u refused, %u channels (%u given, at most %u)", vdev_id, count,
             have, WLAN_OBSS_MAX_CHANNELS);
    return;
  }
  obss_vdev_cfg* cfg = cfg_of(v);
  const bool fresh = !cfg;
  if (fresh) {
    // Only a vdev without settings takes a pool block; another enable of the same vdev rewrites
    // its block in place and leaves enabled_count alone.
    cfg = c->pool ? static_cast<obss_vdev_cfg*>(_pool_alloc(c->pool)) : nullptr;
    if (!cfg) {
      WLAN_MSG(MSG_LEGACY_ERROR, "OBSS: enable of vdev %u ignored, %u vdevs enabled already", vdev_id,
               c->enabled_count);
      return;
    }
    memset(cfg, 0, sizeof *cfg);
    v->obss_cfg = cfg;
    ++c->enabled_count;
  }
  cfg->vdev_id = (uint16_t)vdev_id;
  cfg->scan_type = wmitlv_word(e, WMI_OBSS_W_SCAN_TYPE);
  cfg->dwell_passive = (uint16_t)wmitlv_word(e, WMI_OBSS_W_DWELL_PASSIVE);
  cfg->dwell_active = (uint16_t)wmitlv_word(e, WMI_OBSS_W_DWELL_ACTIVE);
  cfg->interval_s = (uint16_t)wmitlv_word(e, WMI_OBSS_W_INTERVAL);
  for (uint32_t i = 0; i < 4; ++i) cfg->value[i] = (uint16_t)wmitlv_word(e, WMI_OBSS_W_VALUE0 + i);
  cfg->intolerant = (uint8_t)wmitlv_word(e, WMI_OBSS_W_INTOLERANT);
  cfg->op_class = (uint8_t)wmitlv_word(e, WMI_OBSS_W_OP_CLASS);
  cfg->enabled = 1;
  // The check above refuses a nonzero count without a byte array, so this pointer can be null only
  // when the loop below has nothing to read.
  const uint8_t* nums = static_cast<const uint8_t*>(chans ? chans->ptr : nullptr);
  uint32_t kept = 0;
  memset(cfg->chan_freq, 0, sizeof cfg->chan_freq);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t n = nums[i];
    if (n < 1 || n > 14) {
      WLAN_MSG(MSG_LEGACY_ERROR, "OBSS: vdev %u channel %u outside 1-14 dropped", vdev_id, n);
      continue;
    }
    cfg->chan_freq[kept++] = n == 14 ? 2484u : 2407u + 5u * n;
  }
  cfg->chan_count = (uint8_t)kept;
  // The smallest interval wins; 0 is replaced by the next enable.
  if (c->interval_s == 0 || cfg->interval_s <= c->interval_s) c->interval_s = cfg->interval_s;
  WLAN_MSG(MSG_LEGACY_HIGH, "OBSS: vdev %u enabled, interval %u s (device %u s), class %u", vdev_id, cfg->interval_s,
           c->interval_s, cfg->op_class);
  // A repeated enable registers and submits nothing; its new settings are used when the next scan
  // is built. Submission depends on the handler being registered, since without scan events
  // nothing would turn the frame client on or arm the timer.
  if (fresh && c->sch && _wlan_scan_sch_register_event_handler(c->sch, wlan_obss_scan_event_handler, c) == WLAN_SCAN_OK)
    (void)wlan_obss_submit_scan(c);
}

}  // namespace

WLAN_DATA wmi_dispatch_table wlan_obss_dispatch_table =
    wmi_dispatch_table_of(wlan_obss_rows, WMI_DISPATCH_THREAD_RX, wlan_obss_desc);

obss_scan_ctx* wlan_obss_scan_offload_get_ctx(void) { return g_obss_ready ? &g_obss : nullptr; }

obss_scan_ctx* wlan_obss_scan_offload_init(wlan_dev* dev, wlan_scan_sch_ctxt* sch) {
  obss_scan_ctx* c = &g_obss;
  // The pool and pair list survive a restart of the stack (their arena
  // blocks are not given back).
  pool_ctxt* pool = c->pool;
  obss_pair* pairs = c->pairs;
  // Clears the timer, counts and scan ID of the previous run; the two pointers had to be saved
  // first or their memory would be lost.
  memset(c, 0, sizeof *c);
  c->dev = dev;
  c->sch = sch;
  c->pool = pool ? pool : pool_init_proxy_base_no_assert(sizeof(obss_vdev_cfg), WLAN_OBSS_MAX_VDEVS,
                                                         POOL_FLAG_NO_LOCK | POOL_FLAG_ARENA3_B);
  c->pairs = pairs ? pairs
                   : static_cast<obss_pair*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT,
                                                                 sizeof(obss_pair) * WLAN_OBSS_MAX_PAIRS));
  if (!c->pool || !c->pairs) return nullptr;
  cmnos_timer_setfn(&c->timer, wlan_obss_timer_handler, c);
  g_obss_ready = 1;
  return c;
}

void wlan_obss_scan_offload_register(void) { _WMI_RegisterDispatchTable(&wlan_obss_dispatch_table); }

void wlan_obss_scan_offload_cmd_handler(void*, uint32_t cmd_id, void* tlvs, uint32_t) {
  obss_scan_ctx* c = wlan_obss_scan_offload_get_ctx();
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (!c || !e) {
    WLAN_MSG(MSG_LEGACY_ERROR, "OBSS: command %#x without its structure, ignored", cmd_id);
    return;
  }
  if (cmd_id == WMI_OBSS_SCAN_ENABLE_CMDID) {
    enable(c, e, wmitlv_entry(tlvs, 1));
  } else if (cmd_id == WMI_OBSS_SCAN_DISABLE_CMDID) {
    const uint32_t vdev_id = wmitlv_word(e, WMI_OBSS_W_VDEV_ID);
    wlan_vdev* v = c->dev ? wlan_vdev_find_vdev(c->dev, vdev_id) : nullptr;
    if (!v) {
      WLAN_MSG(MSG_LEGACY_ERROR, "OBSS: disable of vdev %u, no such vdev", vdev_id);
      return;
    }
    wlan_obss_scan_offload_stop(v);
  }
}

// Takes back one vdev's settings; a null vdev or one without settings is accepted and changes
// nothing. The shared timer, event handler, request and frame client stay while another vdev is
// enabled.
void wlan_obss_scan_offload_stop(wlan_vdev* v) {
  obss_scan_ctx* c = wlan_obss_scan_offload_get_ctx();
  obss_vdev_cfg* cfg = cfg_of(v);
  if (!c || !cfg) {
    WLAN_MSG(MSG_LEGACY_MED, "OBSS: vdev %u has no configuration", v ? v->id : 0xffu);
    return;
  }
  v->obss_cfg = nullptr;
  _pool_free(c->pool, cfg);
  if (c->enabled_count) --c->enabled_count;
  WLAN_MSG(MSG_LEGACY_HIGH, "OBSS: vdev %u disabled, %u left", v->id, c->enabled_count);
  if (c->enabled_count) return;
  cmnos_timer_disarm(&c->timer);
  // The handler goes first: a dequeue event for the removed request would still match scan_id and
  // arm the timer again.
  if (c->sch) {
    (void)_wlan_scan_sch_unregister_event_handler(c->sch, wlan_obss_scan_event_handler, c);
    if (c->scan_id) (void)wlan_scan_sch_rem(c->sch, v->id, WLAN_OBSS_REQUESTER, WLAN_SCAN_REM_SCAN_ID, c->scan_id);
  }
  c->scan_id = 0;
  frames_off();
}

// Builds one request for the whole device from the first enabled vdev in slot order; scan type,
// dwell times and probe spacing of the others aren't used. Returns -1 without a device, a
// scheduler or an enabled vdev, otherwise the scheduler's status.
int wlan_obss_submit_scan(obss_scan_ctx* c) {
  if (!c || !c->dev || !c->sch) return -1;
  const obss_vdev_cfg* cfg = nullptr;
  for (uint32_t i = 0; i < wlan_dev_vdev_slots(c->dev) && !cfg; ++i) {
    const obss_vdev_cfg* k = cfg_of(c->dev->vdevs[i]);
    if (k && k->enabled) cfg = k;
  }
  if (!cfg) return -1;
  // A request still held by the scheduler is replaced.
  if (c->scan_id) (void)wlan_scan_sch_rem(c->sch, cfg->vdev_id, WLAN_OBSS_REQUESTER, WLAN_SCAN_REM_SCAN_ID, c->scan_id);
  static_assert(sizeof(wlan_scan_req) <= 2048, "the request fits the stack");
  wlan_scan_req req;
  memset(&req, 0, sizeof req);
  const bool active = cfg->scan_type != 0;
  req.vdev_id = cfg->vdev_id;
  req.dwell_active = cfg->dwell_active;
  req.dwell_passive = cfg->dwell_passive;
  req.min_rest = MIN_REST_MS;
  req.max_rest = MAX_REST_MS;
  // Half of value[1], so 20 gives a spacing of 10; a passive scan has no probes to space and
  // leaves it 0.
  req.probe_spacing = active ? (uint16_t)(cfg->value[1] / 2) : 0;
  req.idle_time = IDLE_MS;
  req.max_scan_time = MAX_SCAN_MS;
  req.num_chan = (uint16_t)_wlan_scan_get_support_ch(c->sch, WLAN_SCAN_SUPP_2G, req.chan_list, WLAN_SCAN_MAX_CHANNELS);
  req.num_bssids = 1;
  memset(req.bssids[0], 0xff, 6);
  if (active) {
    // The SSID entry itself stays zeroed from the memset, and a zero-length SSID in a probe
    // request addresses any network.
    req.num_ssids = 1;
    req.probe_count = PROBES;
  }
  req.flags = active ? FLAGS_ACTIVE : FLAGS_PASSIVE;
  req.burst_duration = BURST_MS;
  c->scan_id = 0;
  const int st = wlan_scan_sch_add(c->sch, &req, WLAN_OBSS_REQUESTER, 0, WLAN_OBSS_PRIORITY, &c->scan_id);
  WLAN_MSG(MSG_LEGACY_MED, "OBSS: scan %#x of vdev %u, %u channels: %d", c->scan_id, cfg->vdev_id, req.num_chan, st);
  return st;
}

// Starts the next scan once the interval has run out. It doesn't arm the timer itself; the events
// of the new scan do that.
void wlan_obss_timer_handler(cmnos_timer*, void* arg) {
  auto* c = static_cast<obss_scan_ctx*>(arg);
  if (!c) return;
  cmnos_timer_disarm(&c->timer);
  (void)wlan_obss_submit_scan(c);
}

void wlan_obss_scan_event_handler(wlan_scan_sch_ctxt*, wlan_scan_event* ev, void* arg, uint32_t) {
  auto* c = static_cast<obss_scan_ctx*>(arg);
  // Events of other requesters and of a request already replaced are ignored, so a late one can't
  // arm the timer or send reports in the name of the current scan.
  if (!c || !ev || ev->requester != WLAN_OBSS_REQUESTER || ev->scan_id != c->scan_id) return;
  switch (ev->type) {
    case WLAN_SCAN_EVT_STARTED:
    case WLAN_SCAN_EVT_RESTARTED:
      frames_on(c);
      break;
    case WLAN_SCAN_EVT_DEQUEUED:
    case WLAN_SCAN_EVT_PREEMPTED:
      // An interrupted scan sends no report and keeps the lists, so what it collected still counts
      // in the report after the next completed scan.
      arm_interval(c);
      frames_off();
      break;
    case WLAN_SCAN_EVT_COMPLETED:
      arm_interval(c);
      // Collecting is turned off before the lists are read and cleared, because frames arrive on
      // another thread.
      frames_off();
      WLAN_MSG(MSG_LEGACY_MED, "OBSS: scan done, %u pairs, %u intolerant", c->pair_count, c->intolerant_count);
      for (uint32_t i = 0; c->dev && i < wlan_dev_vdev_slots(c->dev); ++i) {
        wlan_vdev* v = c->dev->vdevs[i];
        const obss_vdev_cfg* cfg = cfg_of(v);
        if (cfg && cfg->enabled && wlan_obss_report_needed(c, cfg)) (void)_wlan_obss_scan_form_2040coex_action_frame(c, v);
      }
      c->pair_count = 0;
      c->intolerant_count = 0;
      break;
    default:
      break;
  }
}

// Returns 1 on every path; the results are the pair list and intolerant_count. A BSS with HT
// capabilities is only checked for intolerance, one without them is entered as a pair of channel
// and class.
uint32_t wlan_obss_frame_handler(obss_scan_ctx* c, const uint8_t* frame, uint32_t len, uint32_t rx_mhz) {
  if (!c || !frame || len < HDR_LEN + FCS_LEN || rx_mhz > MAX_RX_MHZ) return 1;
  const uint8_t fc0 = frame[0];
  if ((fc0 & FC_TYPE_MASK) != 0 || (fc0 != WLAN_FC0_BEACON && fc0 != WLAN_FC0_PROBE_RESP)) return 1;
  const uint32_t flen = len - FCS_LEN;
  if (const uint8_t* ht = wlan_frmparse_find_ie(frame, fc0, flen, EID_HT_CAP)) {
    // The capability bits start after the ID and length bytes, and bit 14 lies in their second
    // byte, hence the length test. The count rises with each such frame, so one BSS heard three
    // times adds 3; the report only asks whether it is nonzero.
    if (ht[1] >= 2 && (wlan_get_le16(ht + 2) & HT_CAP_40_INTOLERANT)) ++c->intolerant_count;
    return 1;
  }
  // Comes after the HT branch so that intolerance is still counted when the pair list is full.
  if (c->pair_count >= WLAN_OBSS_MAX_PAIRS) return 1;
  const uint8_t* ds = wlan_frmparse_find_ie(frame, fc0, flen, EID_DS);
  const int32_t from_rx = wlan_freq_to_chan(rx_mhz);
  const uint8_t chan = ds && ds[1] >= 1 ? ds[2] : (uint8_t)(from_rx > 0 ? from_rx : 0);
  const uint8_t* oc = wlan_frmparse_find_ie(frame, fc0, flen, EID_OP_CLASSES);
  const uint8_t op_class = oc && oc[1] >= 1 ? oc[2] : 0;
  for (uint32_t i = 0; i < c->pair_count; ++i)
    if (c->pairs[i].chan == chan && c->pairs[i].op_class == op_class) return 1;
  c->pairs[c->pair_count++] = {chan, op_class};
  WLAN_MSG(MSG_LEGACY_LOW, "OBSS: non-HT BSS on channel %u class %u", chan, op_class);
  return 1;
}

// Any one cause is enough: the vdev's own intolerance, an intolerant BSS heard, or a pair that
// counts for the vdev. With cfg->op_class 81, the pairs {6, 81} and {11, 0} count but {3, 83} does
// not.
bool wlan_obss_report_needed(const obss_scan_ctx* c, const obss_vdev_cfg* cfg) {
  if (cfg->intolerant || c->intolerant_count) return true;
  for (uint32_t i = 0; i < c->pair_count; ++i)
    if (pair_counts(c->pairs[i], cfg)) return true;
  return false;
}

// Builds the body on the stack, copies it into a management buffer, puts the header in front and
// sends the frame to the vdev's access point. The vdev must not be null. Returns 0 once the buffer
// is handed over, -1 without settings, peer or buffer or when the send fails.
int _wlan_obss_scan_form_2040coex_action_frame(obss_scan_ctx* c, wlan_vdev* v) {
  const obss_vdev_cfg* cfg = cfg_of(v);
  const auto* peer = static_cast<const wlan_peer*>(v->bss_peer);
  if (!cfg || !peer) {
    WLAN_MSG(MSG_LEGACY_ERROR, "OBSS: vdev %u has no BSS peer, no report", v->id);
    return -1;
  }
  uint8_t body[5 + 3 + 3 + WLAN_OBSS_MAX_PAIRS];
  uint32_t n = 0;
  body[n++] = CAT_PUBLIC;
  body[n++] = ACT_2040_COEX;
  body[n++] = EID_2040_COEX;
  body[n++] = 1;
  // The vdev's own intolerance gives 0x2, an intolerant BSS heard gives 0x4, both give 0x6; a
  // report caused only by pairs carries 0 here and lists their channels.
  body[n++] = (uint8_t)((cfg->intolerant ? (uint32_t)COEX_40_INTOLERANT : 0u) | (c->intolerant_count ? (uint32_t)COEX_20_WIDTH_REQ : 0u));
  body[n++] = EID_2040_INTOL_REPORT;
  const uint32_t len_at = n++;
  body[n++] = cfg->op_class;
  for (uint32_t i = 0; i < c->pair_count; ++i)
    if (pair_counts(c->pairs[i], cfg)) body[n++] = c->pairs[i].chan;
  // Counts the class byte and the channels: with three channels n is 11 and len_at 6, so the
  // length is 4.
  body[len_at] = (uint8_t)(n - len_at - 1);
  wlan_buf_desc* b = wlan_buf_get_mgmt_buffer(1, 0);
  if (!b) {
    WLAN_MSG(MSG_LEGACY_ERROR, "OBSS: no buffer for vdev %u's report", v->id);
    return -1;
  }
  // The body at the buffer's data, the header in front of it: a
  // management buffer always has room there for the header.
  A_ASSERT(b->data && b->data >= b->block + HDR_LEN);
  wal_tx_desc_set(b, WAL_TX_DESC_LOCAL);
  memcpy(b->data, body, n);
  b->data -= HDR_LEN;
  b->length = HDR_LEN + n;
  uint8_t* f = b->data;
  memset(f, 0, HDR_LEN);
  f[0] = FC0_ACTION;
  // The access point is both receiver and BSSID, and the vdev's own address is the transmitter.
  memcpy(f + 4, peer->mac_addr, 6);
  memcpy(f + 10, v->mac_addr, 6);
  memcpy(f + 16, peer->mac_addr, 6);
  // The sequence number goes above the low four bits, which hold the fragment number and stay 0.
  wlan_put_le16(f + 22, (uint16_t)(v->mgmt_seq << 4));
  v->mgmt_seq = (uint16_t)((v->mgmt_seq + 1) & SEQ_MASK);
  WLAN_MSG(MSG_LEGACY_HIGH, "OBSS: 20/40 report of vdev %u, info %#x, %u channels", v->id, body[4], n - 8);
  if (wlan_resmgr_local_send(v, const_cast<wlan_peer*>(peer), TX_QUEUE, b, WAL_RATE_DEFAULT, nullptr) != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "OBSS: vdev %u's report not sent", v->id);
    // After a failed send the buffer still belongs to this function and is given back here; after
    // a successful one it must not be touched again.
    wlan_buf_recycle_buffers(b);
    return -1;
  }
  return 0;
}

// The 11d country scan offload.
//
// Flow: the host's start (0x3a002) binds one instance to a station vdev and
// queues a scan of every channel at once; every period the queued or running
// request is taken back and a fresh one queued, so each period yields at most
// one complete scan. While a scan runs, each beacon and probe response with a
// Country element of a known country counts once per access point (its
// BSSID). At the scan's end the country is decided ("US" unless the votes say
// otherwise) and, when it differs from the device's current country, sent
// to the host as event 0x3a002. A stop (0x3a003, the record's operation 1,
// the vdev going down or stopping, its deletion) frees the instance.
//
// Every entry runs on the thread that owns WMI commands, scan events, vdev
// notifications and the offloaded receive callbacks: no locks.
#include "resmgr/scan/wlan_11d_scan.h"

#include <string.h>

#include "halphy/halphy_api.h"
#include "halphy/halphy_regdb.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "hostif/wmi/wmi_wire.h"
#include "os/cmnos_assert.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "resmgr/resmgr.h"
#include "resmgr/scan/wlan_scan.h"
#include "resmgr/scan/wlan_scan_sch.h"
#include "wlan/conn/frm/wlan_frameparse.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/obj/wlan_scan_ops.h"
#include "wlan/device/obj/wlan_vdev.h"

// Counts votes per country from received management frames and turns them into one two-letter
// answer per completed scan. All of it hangs on one static context, which holds the votes, the
// BSSID list and a pointer to the single running instance. The instance carries the period timer,
// the scan id and the state that links the callbacks: the scan event handler moves it to the
// scanning state, the frame handler counts in that state alone, and completion leads to the
// decision. wlan_11d_scan_init has to run first, since the context getter returns null until then.
// Teardown goes through wlan_11d_scan_vdev_deinit, which undoes each registration before the
// instance returns to its pool.
CMNOS_ASSERT_FILE("wlan_11d_scan");

namespace {

enum : uint32_t {
  // The scan request.
  DWELL_ACTIVE_MS = 40,
  DWELL_PASSIVE_MS = 110,
  REPEAT_PROBE_MS = 20,
  MAX_SCAN_MS = 30000,
  SCAN_FLAGS = 0x2e,
  DWELL_MODE = 4,
  // Traces.
  TRACE_RX = 0x8904800a,
  TRACE_NOTIF = 0x8409000c,
  // Frames.
  HDR_LEN = 24,
  // The receive length counts the 4-byte frame check sequence at the end; wlan_11d_scan_rx_frame
  // takes it off so that the element search stays out of it.
  FCS_LEN = 4,
  // Address 3 of the 24-byte management header, which holds the BSSID in beacons and probe
  // responses.
  BSSID_OFF = 16,
  EID_COUNTRY = 7,
  // Three bytes of country string and one three-byte triplet, the smallest useful element body.
  COUNTRY_MIN_LEN = 6,
  COUNTRY_REPORTED_OFF = 7,   // the country table row's reported characters (bytes 7 and 8)        // a Country element of 5 bytes or less is ignored
  // Bits 2 and 3 of the first frame-control byte; zero means a management frame.
  FC_TYPE_MASK = 0x0c,
};

WLAN_BSS wlan_11d_scan_ctxt g_11d;
// Kept apart from g_11d, so that a zeroed context cannot be taken for an initialised one.
WLAN_BSS uint32_t g_11d_ready;

// Both list lengths share c->flags with the US bit, so they are read and written through these
// four helpers.
uint32_t n_countries(const wlan_11d_scan_ctxt* c) { return c->flags & WLAN_11D_CF_COUNTRIES_MASK; }
uint32_t n_bssids(const wlan_11d_scan_ctxt* c) { return (c->flags & WLAN_11D_CF_BSSIDS_MASK) >> WLAN_11D_CF_BSSIDS_SHIFT; }
// The count is ORed in unmasked and must fit its field. The callers pass zero-based length plus
// one, after checking the length against the list's maximum.
void set_countries(wlan_11d_scan_ctxt* c, uint32_t n) { c->flags = (c->flags & ~WLAN_11D_CF_COUNTRIES_MASK) | n; }
void set_bssids(wlan_11d_scan_ctxt* c, uint32_t n) {
  c->flags = (c->flags & ~WLAN_11D_CF_BSSIDS_MASK) | n << WLAN_11D_CF_BSSIDS_SHIFT;
}

// Unaligned loads for comparisons (byte order does not matter).
uint16_t load16(const uint8_t* p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}
uint32_t load32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

// Null when the context has no device; callers test the result before they use the scheduler.
wlan_scan_sch_ctxt* sch_of(const wlan_11d_scan_ctxt* c) { return c->dev ? wlan_scan_get_ctx(c->dev) : nullptr; }

// Whether the two characters name a row of the regulatory country table
// (its reported code, row bytes 7 and 8).
bool country_in_table(const uint8_t code[2]) {
  const uint8_t* t = static_cast<const uint8_t*>(halphy_regdb_tables.table[HALPHY_REGDB_TBL_COUNTRY]);
  if (!t) return false;
  const uint16_t want = load16(code);
  const uint8_t* end = t + halphy_regdb_tables.country_count * HALPHY_REGDB_COUNTRY_ROW_BYTES;
  // The pointer starts 7 bytes into the first row and moves by whole rows, so it stays on the
  // reported code. With a row count of 0, end equals t and the loop body does not run.
  for (const uint8_t* row = t + COUNTRY_REPORTED_OFF; row < end; row += HALPHY_REGDB_COUNTRY_ROW_BYTES)
    if (load16(row) == want) return true;
  return false;
}

// Whether `bssid` is among the first `n` of the list.
bool bssid_listed(const wlan_11d_scan_ctxt* c, uint32_t n, const uint8_t* bssid) {
  // The six address bytes are compared as one 4-byte and one 2-byte load. Both sides are loaded
  // the same way, so equality holds whatever the byte order.
  const uint32_t hi = load32(bssid);
  const uint16_t lo = load16(bssid + 4);
  for (uint32_t i = 0; i < n; ++i)
    if (load32(c->bssids[i]) == hi && load16(c->bssids[i] + 4) == lo) return true;
  return false;
}

// Adapter with the receive callback's signature; ctx is the context given at registration, not the
// instance. A null buffer yields 0, as does each path of wlan_11d_scan_rx_frame.
uint32_t frame_client(void* ctx, wal_peer*, offldmgr_mgmt_buf* b) {
  return b ? wlan_11d_scan_rx_frame(static_cast<wlan_11d_scan_ctxt*>(ctx), b->frame, b->len) : 0;
}

bool is_code(const uint8_t* a, char c0, char c1) { return a[0] == (uint8_t)c0 && a[1] == (uint8_t)c1; }

void send_new_country(const uint8_t answer[2]) {
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, WMI_11D_NEW_COUNTRY_EVENT_SIZE);
  // The answer is dropped, not kept for a retry. The device's current country is not changed here,
  // so the next completed scan compares against it again and can send the event then.
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "11d: no event buffer for the new country %c%c", answer[0], answer[1]);
    return;
  }
  uint8_t* p = wmi_event_payload(ev);
  // The header's length field leaves out the header itself; the two characters follow at bytes 4
  // and 5, and bytes 6 and 7 are zeroed.
  wlan_put_le32(p, wmitlv_hdr(WMITLV_TAG_11D_NEW_COUNTRY_EVENT, WMI_11D_NEW_COUNTRY_EVENT_SIZE - WMITLV_HDR_LEN));
  p[4] = answer[0];
  p[5] = answer[1];
  wlan_put_le16(p + 6, 0);
  WLAN_MSG(MSG_LEGACY_HIGH, "11d: new country %c%c sent to the host", answer[0], answer[1]);
  (void)wmi_event_send_or_free(ev, WMI_11D_NEW_COUNTRY_EVENTID, WMI_11D_NEW_COUNTRY_EVENT_SIZE);
}

// Refuses a start while a vdev other than a station is up.
bool other_type_up(const wlan_dev* d) {
  for (uint32_t i = 0; i < wlan_dev_vdev_slots(d); ++i) {
    const wlan_vdev* v = d->vdevs[i];
    // A station that is up does not block a start, and neither does a vdev that is allocated but
    // not up.
    if (v && (v->state_flags & WLAN_VDEV_ST_UP) && !wlan_vdev_is_free(v) && v->type != WLAN_VDEV_TYPE_STA) return true;
  }
  return false;
}

// Callers make sure that c->inst is null first. Period and state are set after
// wlan_11d_scan_vdev_init, which clears the instance from its state field on, and before the
// request, which reads both: it arms the timer only in the waiting or scanning state.
void start_instance(wlan_11d_scan_ctxt* c, uint32_t vdev_id, uint32_t period_ms) {
  wlan_11d_scan_vdev* inst = wlan_11d_scan_vdev_init(c, vdev_id);
  inst->period_ms = period_ms;
  inst->state = WLAN_11D_ST_WAIT;
  wlan_11d_scan_request(inst);
}

const uint32_t wlan_11d_desc[] = {
    WMITLV_ROW(WMI_11D_SCAN_START_CMDID, WMITLV_STRUC(WMITLV_TAG_11D_SCAN_START_CMD, WMI_11D_SCAN_START_CMD_SIZE)),
    WMITLV_ROW(WMI_11D_SCAN_STOP_CMDID, WMITLV_STRUC(WMITLV_TAG_11D_SCAN_STOP_CMD, WMI_11D_SCAN_STOP_CMD_SIZE)),
};
// Both commands share one handler, which tells them apart by the command id.
const wmi_dispatch_entry wlan_11d_rows[] = {
    {wlan_11d_scan_wmi_cmd_handler, WMI_11D_SCAN_START_CMDID, 0},
    {wlan_11d_scan_wmi_cmd_handler, WMI_11D_SCAN_STOP_CMDID, 0},
};

}  // namespace

WLAN_DATA wmi_dispatch_table wlan_11d_dispatch_table =
    wmi_dispatch_table_of(wlan_11d_rows, WMI_DISPATCH_THREAD_RX, wlan_11d_desc);

wlan_11d_scan_ctxt* wlan_11d_scan_get_ctxt(void) { return g_11d_ready ? &g_11d : nullptr; }

void wlan_11d_scan_init(wlan_dev* dev) {
  wlan_11d_scan_ctxt* c = &g_11d;
  // Saved across the memset below, which would otherwise lose the pointer to the pool.
  pool_ctxt* pool = c->pool;
  memset(c, 0, sizeof *c);
  c->dev = dev;
  // The pool survives a restart of the stack (its arena block is not given back).
  c->pool = pool ? pool : pool_init_proxy_base(sizeof(wlan_11d_scan_vdev), 1, POOL_FLAG_ARENA3_B);
  g_11d_ready = 1;
  if (dev) dev->d11_scan = c;
  _WMI_RegisterDispatchTable(&wlan_11d_dispatch_table);
}

void wlan_11d_scan_wmi_cmd_handler(void*, uint32_t cmd_id, void* tlvs, uint32_t) {
  if (cmd_id != WMI_11D_SCAN_START_CMDID && cmd_id != WMI_11D_SCAN_STOP_CMDID) return;
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (!e) {
    WLAN_MSG(MSG_LEGACY_ERROR, "11d: command %#x without its structure, ignored", cmd_id);
    return;
  }
  const uint32_t vdev_id = wmitlv_word(e, WMI_11D_W_VDEV_ID);
  // Handled before the context and other-vdev checks, so a stop gets through even while an access
  // point or another non-station vdev is up.
  if (cmd_id == WMI_11D_SCAN_STOP_CMDID) {
    (void)wlan_scan_offload_vdev_stop(vdev_id, WLAN_SCAN_OFFLOAD_KIND_11D);
    return;
  }
  wlan_11d_scan_ctxt* c = wlan_11d_scan_get_ctxt();
  if (!c || !c->dev) return;
  if (other_type_up(c->dev)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "11d: start on vdev %u refused, a vdev other than a station is up", vdev_id);
    return;
  }
  wlan_11d_scan_vdev_start_handler(vdev_id, wmitlv_word(e, WMI_11D_W_PERIOD));
}

void wlan_11d_scan_vdev_start_handler(uint32_t vdev_id, uint32_t period_ms) {
  wlan_11d_scan_ctxt* c = wlan_11d_scan_get_ctxt();
  if (!c || !c->dev) return;
  wlan_vdev* v = wlan_vdev_find_vdev(c->dev, vdev_id);
  if (!wlan_vdev_in_use(v) || (v->scan_flags & WLAN_VDEV_SCAN_REFUSE)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "11d: start refused, vdev %u is missing or refuses scans", vdev_id);
    return;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "11d: start on vdev %u, period %u ms", vdev_id, period_ms);
  if (c->inst) {
    // One instance per device; a repeated start of its own vdev changes
    // nothing either (the period keeps running).
    WLAN_MSG(MSG_LEGACY_ERROR, "11d: start on vdev %u ignored, vdev %u runs the offload", vdev_id, c->inst->vdev_id);
    return;
  }
  start_instance(c, vdev_id, period_ms);
}

// Second way in besides the WMI command, with the same effect on the instance: a start while one
// exists is dropped silently, and operations other than start and stop do nothing.
void wlan_11d_scan_offload_cmd(wlan_11d_scan_ctxt* ctx, const wlan_11d_scan_offload_rec* rec, uint32_t vdev_id) {
  if (!ctx || !rec) return;
  if (rec->op == WLAN_11D_OP_STOP) {
    (void)wlan_scan_offload_vdev_stop(vdev_id, WLAN_SCAN_OFFLOAD_KIND_11D);
  } else if (rec->op == WLAN_11D_OP_START && !ctx->inst) {
    start_instance(ctx, vdev_id, rec->period_ms);
  }
}

// Returns 0 in every case, also when the vdev runs no offload, so a repeated stop is harmless. The
// vdev id must match the instance's: a stop for vdev 2 leaves an offload on vdev 1 running.
int wlan_scan_offload_vdev_stop(uint32_t vdev_id, uint32_t kind) {
  WLAN_MSG(MSG_LEGACY_HIGH, "scan offload: stop of vdev %u kind %u", vdev_id, kind);
  if (kind == WLAN_SCAN_OFFLOAD_KIND_11D) {
    wlan_11d_scan_ctxt* c = wlan_11d_scan_get_ctxt();
    if (c && c->inst && c->inst->vdev_id == vdev_id)
      wlan_11d_scan_vdev_deinit(c->inst);
    else
      WLAN_MSG(MSG_LEGACY_MED, "11d: vdev %u runs no offload", vdev_id);
  } else if (kind == WLAN_SCAN_OFFLOAD_KIND_P2P_LO) {
    wlan_scan_p2p_lo_vdev_stop(vdev_id);
  }
  return 0;
}

// Takes back the current request and halts the timer but keeps the instance and its registrations.
// The period timer uses it between two scans, and wlan_11d_scan_vdev_deinit uses it as the first
// step of teardown.
void wlan_scan_offload_stop_periodic_scan(void* instance, uint32_t kind) {
  if (!instance) return;
  if (kind != WLAN_SCAN_OFFLOAD_KIND_11D) {
    // The listen offload stops its own request (wlan_scan_p2p_lo_vdev_stop).
    return;
  }
  auto* inst = static_cast<wlan_11d_scan_vdev*>(instance);
  // The flag means that a request may still be with the scheduler; the event handler clears it at
  // completion, so a finished scan is not removed again.
  if (inst->flags & WLAN_11D_F_QUEUED) {
    if (wlan_scan_sch_ctxt* sch = sch_of(inst->ctxt))
      (void)wlan_scan_sch_rem(sch, inst->vdev_id, WLAN_11D_REQUESTER, WLAN_SCAN_REM_SCAN_ID, inst->scan_id);
    inst->flags &= ~WLAN_11D_F_QUEUED;
  }
  // Leaving the scanning state also stops the vote count, since wlan_11d_scan_rx_frame ignores
  // frames in other states.
  inst->state = WLAN_11D_ST_WAIT;
  cmnos_timer_disarm(&inst->timer);
}

wlan_11d_scan_vdev* wlan_11d_scan_vdev_init(wlan_11d_scan_ctxt* ctx, uint32_t vdev_id) {
  auto* inst = static_cast<wlan_11d_scan_vdev*>(ctx && ctx->pool ? _pool_alloc(ctx->pool) : nullptr);
  // A null context, a missing pool and an exhausted pool all end up here.
  if (!inst) cmnos_assert(cmnos_assert_file_, "wlan_11d_scan_vdev_init", __LINE__);
  ctx->inst = inst;
  // Clears from the state field to the end of the structure; whatever lies in front of it stays as
  // the pool handed it out.
  memset(&inst->state, 0, sizeof *inst - offsetof(wlan_11d_scan_vdev, state));
  inst->ctxt = ctx;
  inst->vdev_id = vdev_id;
  cmnos_timer_setfn(&inst->timer, wlan_11d_scan_timer_handler, inst);
  (void)wlan_resmgr_register_nondata(WLAN_11D_CLIENT, frame_client, ctx, WLAN_11D_FRAME_MASK);
  // The scheduler and the vdev get the instance as callback argument, so both registrations must
  // be undone with the same handler and argument before the instance is freed.
  if (wlan_scan_sch_ctxt* sch = sch_of(ctx)) (void)_wlan_scan_sch_register_event_handler(sch, wlan_11d_scan_event_handler, inst);
  if (wlan_vdev* v = wlan_vdev_find_vdev(ctx->dev, vdev_id))
    (void)wlan_vdev_register_notif_handler(v, wlan_11d_scan_vdev_notif_handler, inst);
  return inst;
}

// The order matters: the request is taken back and the timer stopped first, then the callbacks are
// removed, and the memory is freed last, so no callback is left holding a freed pointer. Callers
// must not touch inst afterwards.
void wlan_11d_scan_vdev_deinit(wlan_11d_scan_vdev* inst) {
  if (!inst) return;
  // Read up front because the context is still needed after the instance has gone back to the
  // pool.
  wlan_11d_scan_ctxt* c = inst->ctxt;
  wlan_scan_offload_stop_periodic_scan(inst, WLAN_SCAN_OFFLOAD_KIND_11D);
  cmnos_timer_done(&inst->timer);
  wlan_resmgr_deregister_nondata(WLAN_11D_CLIENT);
  if (wlan_scan_sch_ctxt* sch = sch_of(c)) (void)_wlan_scan_sch_unregister_event_handler(sch, wlan_11d_scan_event_handler, inst);
  if (wlan_vdev* v = wlan_vdev_find_vdev(c->dev, inst->vdev_id))
    (void)wlan_vdev_unregister_notif_handler(v, wlan_11d_scan_vdev_notif_handler, inst);
  WLAN_MSG(MSG_LEGACY_HIGH, "11d: offload of vdev %u stopped", inst->vdev_id);
  inst->vdev_id = 0;
  _pool_free(c->pool, inst);
  // Allows the next start, and makes wlan_11d_scan_timer_handler and wlan_11d_scan_rx_frame return
  // early until then.
  c->inst = nullptr;
}

// Queues one scan and arms the timer for the following period. A request that is still queued has
// to be taken back first, because its scan id is overwritten here.
void wlan_11d_scan_request(wlan_11d_scan_vdev* inst) {
  wlan_11d_scan_ctxt* c = inst->ctxt;
  static_assert(sizeof(wlan_scan_req) <= 2048, "the request fits the stack");
  wlan_scan_req req;
  // Request fields that are not set below stay zero.
  memset(&req, 0, sizeof req);
  req.vdev_id = (uint16_t)inst->vdev_id;
  req.dwell_active = DWELL_ACTIVE_MS;
  req.dwell_passive = DWELL_PASSIVE_MS;
  req.repeat_probe = REPEAT_PROBE_MS;
  req.max_scan_time = MAX_SCAN_MS;
  req.flags = SCAN_FLAGS;
  req.dwell_mode = DWELL_MODE;
  // A fresh count for this scan.
  inst->scan_id = 0;
  // The votes are cleared when a scan is requested, not when one ends, so the decision at
  // completion still sees them all. Other bits of the flags word are kept.
  c->flags &= ~(WLAN_11D_CF_COUNTRIES_MASK | WLAN_11D_CF_US | WLAN_11D_CF_BSSIDS_MASK);
  memset(c->countries, 0, sizeof c->countries);
  memset(c->bssids, 0, sizeof c->bssids);
  wlan_scan_sch_ctxt* sch = sch_of(c);
  // A missing scheduler is treated like a refused request, with status -1.
  const int st = sch ? wlan_scan_sch_add(sch, &req, WLAN_11D_REQUESTER, 0, WLAN_11D_PRIORITY, &inst->scan_id) : -1;
  if (st != 0) WLAN_MSG(MSG_LEGACY_ERROR, "11d: scan of vdev %u not queued (%d)", inst->vdev_id, st);
  // Set in every case: the next period takes it back and tries again.
  inst->flags |= WLAN_11D_F_QUEUED;
  if (inst->state == WLAN_11D_ST_WAIT || inst->state == WLAN_11D_ST_SCAN) {
    cmnos_timer_disarm(&inst->timer);
    // The multiplication is done in 64 bits: from 4,294,968 ms on, the product of period and 1000
    // no longer fits 32 bits and would wrap to a very short delay.
    cmnos_timer_arm(&inst->timer, (uint64_t)inst->period_ms * 1000u, 0);
  }
}

void wlan_11d_scan_timer_handler(cmnos_timer*, void* arg) {
  wlan_11d_scan_ctxt* c = wlan_11d_scan_get_ctxt();
  auto* inst = static_cast<wlan_11d_scan_vdev*>(arg);
  // Drops an expiry whose instance is no longer the current one; the pointers are compared before
  // inst is dereferenced.
  if (!c || !c->inst || c->inst != inst) return;
  // Must come before the new request: the removal needs the old scan id, which
  // wlan_11d_scan_request resets.
  wlan_scan_offload_stop_periodic_scan(inst, WLAN_SCAN_OFFLOAD_KIND_11D);
  wlan_11d_scan_request(inst);
}

void wlan_11d_scan_event_handler(wlan_scan_sch_ctxt*, wlan_scan_event* ev, void* arg, uint32_t) {
  auto* inst = static_cast<wlan_11d_scan_vdev*>(arg);
  // The handler can see events of other scans, so the id decides. Events of an earlier request are
  // dropped once a newer id has replaced theirs.
  if (!inst || !ev || ev->scan_id != inst->scan_id) return;
  WLAN_MSG(MSG_LEGACY_MED, "11d: scan %#x event %#x", ev->scan_id, ev->type);
  switch (ev->type) {
    case WLAN_SCAN_EVT_STARTED:
    case WLAN_SCAN_EVT_RESTARTED:
    case WLAN_SCAN_EVT_RESUMED:
      // Opens the vote count in wlan_11d_scan_rx_frame.
      inst->state = WLAN_11D_ST_SCAN;
      break;
    case WLAN_SCAN_EVT_COMPLETED:
      // The one place where a country is decided, so a scan that ends early produces no answer.
      // The timer keeps running and brings the next request.
      wlan_11d_scan_decide_country(inst->ctxt);
      inst->flags &= ~WLAN_11D_F_QUEUED;
      inst->state = WLAN_11D_ST_WAIT;
      break;
    case WLAN_SCAN_EVT_DEQUEUED:
    case WLAN_SCAN_EVT_PREEMPTED:
    case WLAN_SCAN_EVT_START_FAILED:
    case WLAN_SCAN_EVT_SUSPENDED:
      // Votes gathered so far are left in the context undecided; the next wlan_11d_scan_request
      // clears them.
      inst->flags &= ~WLAN_11D_F_QUEUED;
      inst->state = WLAN_11D_ST_WAIT;
      break;
    default:
      break;
  }
}

void wlan_11d_scan_vdev_notif_handler(wlan_vdev* vdev, wlan_vdev_event* ev, void* arg) {
  auto* inst = static_cast<wlan_11d_scan_vdev*>(arg);
  if (!vdev || !ev || !inst) return;
  WLAN_MSG(MSG_LEGACY_MED, "11d: vdev %u notification %u", vdev->id, ev->code);
  resmgr_trace(TRACE_NOTIF, vdev->id, ev->code);
  // The stop frees the instance behind arg, so nothing may use inst after this call. Notifications
  // of other vdevs are only traced.
  if ((ev->code == WLAN_VDEV_EV_DOWN || ev->code == WLAN_VDEV_EV_STOP) && vdev->id == inst->vdev_id)
    (void)wlan_scan_offload_vdev_stop(vdev->id, WLAN_SCAN_OFFLOAD_KIND_11D);
}

// Casts at most one vote per call. The checks run from cheap to costly, and a frame changes the
// lists only after its code was found in the regulatory table.
uint32_t wlan_11d_scan_rx_frame(wlan_11d_scan_ctxt* c, const uint8_t* frame, uint32_t len) {
  // The shortest accepted length is 24 + 4 = 28 bytes, which also keeps the subtraction below from
  // wrapping.
  if (!c || !c->inst || c->inst->state != WLAN_11D_ST_SCAN || !frame || len < HDR_LEN + FCS_LEN) return 0;
  const uint32_t vdev_id = c->inst->vdev_id;
  const uint32_t flen = len - FCS_LEN;
  const uint8_t fc0 = frame[0];
  WLAN_MSG(MSG_LEGACY_LOW, "11d: frame %#x of %u bytes on vdev %u", fc0, flen, vdev_id);
  // Frame type goes into the top byte and subtype into the one below: a beacon (0x80) gives
  // 0x00800000, a probe response (0x50) gives 0x00500000. Other frames are traced too, since the
  // filter comes after this.
  resmgr_trace(TRACE_RX, vdev_id, (uint32_t)(fc0 & FC_TYPE_MASK) << 24 | (uint32_t)(fc0 & 0xf0) << 16);
  if ((fc0 & FC_TYPE_MASK) != 0 || (fc0 != WLAN_FC0_BEACON && fc0 != WLAN_FC0_PROBE_RESP)) return 0;
  const uint8_t* ie = wlan_frmparse_find_ie(frame, fc0, flen, EID_COUNTRY);
  if (!ie) {
    WLAN_MSG(MSG_LEGACY_LOW, "11d: no Country element");
    return 0;
  }
  if (ie[1] < COUNTRY_MIN_LEN) {
    WLAN_MSG(MSG_LEGACY_LOW, "11d: Country element of %u bytes ignored", ie[1]);
    return 0;
  }
  uint8_t code[3];
  for (uint32_t i = 0; i < 3; ++i) {
    uint8_t ch = ie[2 + i];
    // Upper-cased so that "us" and "US" count as one country and match the table.
    if (ch >= 'a' && ch <= 'z') ch = (uint8_t)(ch - 'a' + 'A');
    code[i] = ch;
  }
  // A zero third character is stored as a space. The third character takes no part in table lookup
  // or vote matching, which use the first two.
  if (code[2] == 0) code[2] = ' ';
  // Checked before the BSSID is recorded, so an access point with an unknown code takes no place
  // in the list.
  if (!country_in_table(code)) {
    WLAN_MSG(MSG_LEGACY_MED, "11d: country %c%c not in the regulatory table", code[0], code[1]);
    return 0;
  }
  const uint8_t* bssid = frame + BSSID_OFF;
  WLAN_MSG(MSG_LEGACY_MED, "11d: country %c%c from BSSID %06x%06x", code[0], code[1],
           (uint32_t)bssid[0] << 16 | (uint32_t)bssid[1] << 8 | bssid[2],
           (uint32_t)bssid[3] << 16 | (uint32_t)bssid[4] << 8 | bssid[5]);
  const uint32_t nb = n_bssids(c);
  // The stored count is limited to the array size before it bounds the search.
  if (bssid_listed(c, nb < WLAN_11D_MAX_BSSIDS ? nb : (uint32_t)WLAN_11D_MAX_BSSIDS, bssid)) {
    WLAN_MSG(MSG_LEGACY_LOW, "11d: access point already counted in this scan");
    return 0;
  }
  if (nb >= WLAN_11D_MAX_BSSIDS) {
    WLAN_MSG(MSG_LEGACY_MED, "11d: BSSID list full (%u), access point ignored", nb);
    return 0;
  }
  // Recorded before the country is looked up, so the access point counts as heard even when the
  // country list turns out to be full.
  memcpy(c->bssids[nb], bssid, 6);
  set_bssids(c, nb + 1);
  const uint32_t nc = n_countries(c);
  uint32_t i = 0;
  const uint16_t key = load16(code);
  while (i < nc && i < WLAN_11D_MAX_COUNTRIES && load16(c->countries[i].code) != key) ++i;
  // The search stops at a match or at the end of the list. With US and CA stored, a CA frame stops
  // at index 1 and adds a vote there; a DE frame reaches index 2, equal to nc, and is appended.
  if (i < nc) {
    ++c->countries[i].votes;
  } else {
    if (nc >= WLAN_11D_MAX_COUNTRIES) {
      WLAN_MSG(MSG_LEGACY_MED, "11d: country list full (%u), %c%c ignored", nc, code[0], code[1]);
      return 0;
    }
    c->countries[nc].votes = 1;
    memcpy(c->countries[nc].code, code, 3);
    set_countries(c, nc + 1);
  }
  WLAN_MSG(MSG_LEGACY_MED, "11d: country index %u votes %u, %u countries", i, c->countries[i].votes, n_countries(c));
  return 0;
}

void wlan_11d_scan_decide_country(wlan_11d_scan_ctxt* c) {
  if (!c || !c->dev) return;
  wlan_dev* d = c->dev;
  // Worked out again from the country list in the loop below.
  c->flags &= ~WLAN_11D_CF_US;
  const uint8_t* cur = d->current_country;
  const bool cur_us_or_00 = is_code(cur, 'U', 'S') || is_code(cur, '0', '0');
  const uint32_t nc = n_countries(c) < WLAN_11D_MAX_COUNTRIES ? n_countries(c) : (uint32_t)WLAN_11D_MAX_COUNTRIES;
  uint32_t best = 0;
  for (uint32_t i = 0; i < nc; ++i) {
    if (is_code(c->countries[i].code, 'U', 'S')) c->flags |= WLAN_11D_CF_US;
    // The comparison is strict, so a tie goes to the country heard first: with DE 2 and FR 2 in
    // that order, DE stays best.
    if (c->countries[i].votes > c->countries[best].votes) best = i;
  }
  if (nc)
    WLAN_MSG(MSG_LEGACY_MED, "11d: most votes %c%c (%u, index %u)", c->countries[best].code[0],
             c->countries[best].code[1], c->countries[best].votes, best);
  WLAN_MSG(MSG_LEGACY_MED, "11d: US heard %u, %u countries, current US or 00 %u, %u access points",
           (c->flags & WLAN_11D_CF_US) ? 1u : 0u, nc, cur_us_or_00 ? 1u : 0u, n_bssids(c));
  uint8_t answer[2];
  // With a current country other than US or 00, the most votes win, even a single one, and without
  // any the device's initial country is the answer. This branch does not look at the US bit.
  if (!cur_us_or_00) {
    memcpy(answer, nc ? c->countries[best].code : d->initial_country, 2);
  } else if (c->flags & WLAN_11D_CF_US) {
    // One US vote outweighs any other count when the current country is US or 00: US 1 against CA
    // 5 gives US.
    answer[0] = 'U', answer[1] = 'S';
  } else if (!nc) {
    WLAN_MSG(MSG_LEGACY_MED, "11d: no country heard, no answer");
    return;
  } else if (c->countries[best].votes > 2) {
    // Without a US vote, another country needs at least three access points: CA 3 gives CA, while
    // CA 2 falls through to US below.
    memcpy(answer, c->countries[best].code, 2);
  } else {
    answer[0] = 'U', answer[1] = 'S';
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "11d: answer %c%c, current %c%c", answer[0], answer[1], cur[0], cur[1]);
  // Only the first two characters count; an unchanged country is not reported.
  if (memcmp(answer, cur, 2) == 0) return;
  if (wlan_scan_wow_get_state(d) == 1) {
    if (!wlan_scan_wow_evt_enabled(WLAN_11D_WOW_EVENT)) {
      WLAN_MSG(MSG_LEGACY_MED, "11d: host asleep and event %u not enabled, %c%c not reported", WLAN_11D_WOW_EVENT,
               answer[0], answer[1]);
      // The answer is discarded, not stored until the host wakes; a later scan decides afresh.
      return;
    }
    wlan_scan_wow_wakeup_host(0, WLAN_11D_WOW_REASON, c->inst ? c->inst->vdev_id : 0);
  }
  // Comes after the wake-up request above when the host is asleep.
  send_new_country(answer);
}

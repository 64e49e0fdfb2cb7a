// Management frames from the host and their completions.
//
// The host sends management frames through the firmware on two routes:
// 0x7006 (frame in the command buffer) and 0x7001 (beacon in the command
// buffer) are taken by the WMI dispatcher before its table walk and handed
// over with their receive buffer, which then belongs to this file until it
// is sent or given back to HTC; 0x7008 and 0x7009 (frame carried in the
// command or by host address) arrive through a dispatch table, and 0x7002
// hands a beacon by reference to the lower MAC. The lower MAC reports each
// host frame's fate through wlan_mgmt_tx_wmi_txcomp_ind: at once as 0x7009
// (immediate), alone as 0x7006, or, with bundling on while other frames are
// in flight, collected into one 0x7007 sent when it is full or when the
// bundle timer expires. Locally generated frames that the lower MAC reports
// with their frame come back as 0x5011.
//
// What the host sent is checked before it is used: frame lengths against the
// message that carries them, the beacon's TIM element against the beacon,
// the vdev and the frame TLV of 0x7008/0x7009; a refusal is logged and the
// buffer goes back to HTC. Completions come from the lower MAC's completion
// threads: the in-flight count and the bundle are kept under one lock, and
// each completion thread arms a bundle timer of its own (a timer belongs to
// the thread that arms it), of which only the one armed last may send.
#include <string.h>

#include "hostif/wmi/wmi_ops.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "resmgr/scan/scan_api.h"
#include "wal/core/obj/wal_pdev_cfg.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/wal_local_frame.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/wlan_mgmt.h"
#include "wlan/device/wlan_mgmt_log.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/roam/wlan_roam_sm.h"
#include "wal/core/zn_wal_connection_pause.h"
#include "wal/core/zn_wal_vdev.h"
#include "wal/datapath/tx/zn_wal_tx_flush.h"

CMNOS_ASSERT_FILE("wlan_mgmt_txrx");

WLAN_BSS wlan_mgmt_tx_ctxt* g_wlan_mgmt_tx_ctxt;

namespace {
enum : uint32_t {
  DEV_FLAG_MGMT_BLOCK = 1u << 1,                                        // device flag 1
  TX_SEND_FRAME_OFFSET = WMI_MGMT_TX_SEND_FIXED_LEN + WMITLV_HDR_LEN,   // 32
  BEACON_FRAME_OFFSET = WMI_MGMT_BEACON_TX_FIXED_LEN + WMITLV_HDR_LEN,  // 24
  HTC_RX_LENGTH = WLAN_BUF_LARGE_CAPACITY,                              // 2176
  TIM_SEARCH_FROM = 36,
  IE_TIM = 5,
  BUNDLE_MAX_BYTES = 2036,
  BUNDLE_FIXED_BYTES = 28,
  LOWER_STATUS_A = 2,
  LOWER_STATUS_B = 3,
  RECORD_MODE_A = 2,
  RECORD_MODE_B = 3,
  WORD_BITS = 32,
  HDR_MIN = 24,
  // Rate word.
  RATE_RETRY_SHIFT = 19,
  RATE_RETRY_PROBE_RESP = 8,
  RATE_RETRY_OTHER = 15,
  RATE_CHAIN_SHIFT = 8,
  RATE_CODE_LOW = 3,
  RATE_CODE_2G = 67,
  RATE_CODE_PROBE_2G = 65,
  RATE_NONE = 255,
  TXP_RATE_MASK = 0xff,
  TXP_NSS_SHIFT = 8,
  TXP_NSS_MASK = 0xf,
  TXP_RETRY_SHIFT = 28,
  MHZ_2G_LIMIT = 3000,
  // Scan events of the vdev's self peer.
  SCAN_PROBE_FILTER_REQUESTER = 1,
  SCAN_FLUSH_TIDS = 0x40000000,
  SCAN_PAUSE_MODULE = 13,
};
// The 802.11 frame-control subtypes the paths tell apart (first byte).
enum : uint8_t {
  FC0_TYPE_SUBTYPE = 0xfc, FC0_ASSOC_REQ = 0x00, FC0_ASSOC_RESP = 0x10, FC0_REASSOC_REQ = 0x20,
  FC0_REASSOC_RESP = 0x30, FC0_PROBE_REQ = 0x40, FC0_PROBE_RESP = 0x50, FC0_DISASSOC = 0xa0, FC0_AUTH = 0xb0,
  FC0_DEAUTH = 0xc0,
};

wlan_vdev* live_vdev(uint32_t id) {
  wlan_vdev* v = g_wlan_dev ? wlan_vdev_find_vdev(g_wlan_dev, id) : nullptr;
  return v && !wlan_vdev_is_free(v) ? v : nullptr;
}
wal_pdev* pdev_of_mac(uint32_t mac) {
  return g_wlan_dev && mac < g_wlan_dev->mac_count && mac < WAL_MAX_MACS ? g_wlan_dev->wal_devs[mac] : nullptr;
}
wal_pdev* pdev_of(const wlan_vdev* v) { return pdev_of_mac(v->mac_id); }

uint32_t map_status(uint32_t s) {
  if (s == LOWER_STATUS_B) return LOWER_STATUS_A;
  if (s == LOWER_STATUS_A) return LOWER_STATUS_B;
  return s;
}

// ---- the buffer of an intercepted command -------------------------------------------

// Gives a command buffer back to HTC, as the receive path would have.
void give_back_to_htc(uint32_t endpoint, wlan_buf_desc* b) {
  b->data = b->block + WLAN_BUF_LARGE_DATA_OFFSET;
  b->length = HTC_RX_LENGTH;
  b->next = nullptr;
  wlan_buf_htc_return_buffers(endpoint, b);
}

// A frame command that did not come through HTC (the message-service
// client's or the WLAN-service server's, endpoint 22) carries no receive
// buffer to send from: it is refused and its record goes back to its sender.
bool refused_off_htc(uint32_t cmd_id, uint32_t endpoint, wlan_buf_desc* b) {
  if (endpoint < WLAN_BUF_HTC_ENDPOINTS && b->block) return false;
  WLAN_MSG(MSG_LEGACY_ERROR, "mgmt: command 0x%x from endpoint %u refused: not an HTC buffer", cmd_id, endpoint);
  b->data -= WMI_HDR_LEN;
  b->length = (uint16_t)(b->length + WMI_HDR_LEN);
  if (b->block) wmi_cmc_free_cmd(b);
  return true;
}

// The TLVs of an intercepted command (the buffer's data is its payload);
// null when the stream does not follow the command's descriptor.
wmitlv_array_entry* intercept_tlvs(uint32_t cmd_id, wlan_buf_desc* b) {
  uint32_t room = b->length;
  if (b->block && b->data >= b->block && b->data < b->block + WLAN_BUF_LARGE_BLOCK_BYTES) {
    const uint32_t to_end = (uint32_t)(b->block + WLAN_BUF_LARGE_BLOCK_BYTES - b->data);
    room = to_end < WMITLV_PAD_ROOM ? to_end : WMITLV_PAD_ROOM;
    if (room < b->length) room = b->length;
  }
  wmitlv_array_entry* arr = nullptr;
  if (wmitlv_check_and_pad_tlvs(b->data, b->length, cmd_id, &arr, room) != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mgmt: TLV check failed for command 0x%x", cmd_id);
    return nullptr;
  }
  return arr;
}

// The frame of an intercepted command: `offset` bytes into the payload,
// `len` bytes, all inside the message and inside its byte-array TLV.
bool frame_fits(const wlan_buf_desc* b, const wmitlv_array_entry* bytes, uint32_t offset, uint32_t len) {
  if (!bytes || !bytes->ptr || bytes->count < len) return false;
  return offset <= b->length && len <= b->length - offset;
}

// ---- events -------------------------------------------------------------------------

int send_single(uint32_t d, uint32_t status, uint32_t value, uint32_t ppdu, const uint8_t* record) {
  const uint32_t len = WMI_MGMT_TX_COMPL_LEN + (record ? WMITLV_HDR_LEN + WMI_MGMT_TX_RECORD_LEN : 0);
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, len);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mgmt: no event for the completion of %u (status %u)", d, status);
    return -1;
  }
  wmi_tlv_writer w{wmi_event_payload(ev), len};
  w.tlv(WMITLV_TAG_MGMT_TX_COMPL_EVENT, WMI_MGMT_TX_COMPL_LEN - WMITLV_HDR_LEN);
  w.u32(d);
  w.u32(status);
  w.u32(value + 1);
  w.u32(ppdu);
  w.zeros(WMI_MGMT_TX_COMPL_LEN - w.off);
  if (record) {
    w.tlv(WMITLV_TAG_ARRAY_STRUC, WMI_MGMT_TX_RECORD_LEN);
    w.tlv(WMITLV_TAG_MGMT_TX_RECORD, WMI_MGMT_TX_RECORD_LEN - WMITLV_HDR_LEN);
    w.bytes(record + WMITLV_HDR_LEN, WMI_MGMT_TX_RECORD_LEN - WMITLV_HDR_LEN);
  }
  return wmi_event_send_or_free(ev, WMI_MGMT_TX_COMPL_EVENTID, len);
}

int send_immediate(uint32_t d, uint32_t status, uint32_t value) {
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_SMALL, WMI_MGMT_TX_IMMEDIATE_LEN);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mgmt: no event for the immediate completion of %u", d);
    return -1;
  }
  wmi_tlv_writer w{wmi_event_payload(ev), WMI_MGMT_TX_IMMEDIATE_LEN};
  w.tlv(WMITLV_TAG_MGMT_TX_IMMEDIATE_EVENT, WMI_MGMT_TX_IMMEDIATE_LEN - WMITLV_HDR_LEN);
  w.u32(d);
  w.u32(status);
  w.u32(value + 1);
  return wmi_event_send_or_free(ev, WMI_MGMT_TX_IMMEDIATE_COMPL_EVENTID, WMI_MGMT_TX_IMMEDIATE_LEN);
}

// A bundle taken out of the context (under its lock) and sent outside it.
struct bundle_snapshot {
  uint32_t n;
  uint32_t with_records;
  uint32_t ids[WLAN_MGMT_BUNDLE_MAX], statuses[WLAN_MGMT_BUNDLE_MAX], ppdus[WLAN_MGMT_BUNDLE_MAX];
  uint8_t records[WLAN_MGMT_BUNDLE_MAX][WLAN_MGMT_RECORD_BYTES];
};

uint32_t bundle_bytes(uint32_t n, uint32_t with_records) {
  return BUNDLE_FIXED_BYTES + 12 * n + (with_records ? WLAN_MGMT_RECORD_BYTES * n : 0);
}
// The most entries one event holds: 15, fewer when records make each
// entry longer than the pooled event's payload allows.
uint32_t bundle_cap(uint32_t with_records) {
  uint32_t n = WLAN_MGMT_BUNDLE_MAX;
  while (n > 1 && bundle_bytes(n, with_records) > WMI_EVT_LARGE_MAX_PAYLOAD) --n;
  return n;
}

// Takes the bundle out of the context and empties it; the caller holds the lock.
void take_bundle(wlan_mgmt_tx_ctxt* c, bundle_snapshot* s) {
  A_ASSERT(cmnos_rmutex_held_by_me(&c->lock));
  s->n = c->bundle_count;
  s->with_records = c->record_flag;
  memcpy(s->ids, c->desc_ids, sizeof s->ids);
  memcpy(s->statuses, c->statuses, sizeof s->statuses);
  memcpy(s->ppdus, c->ppdus, sizeof s->ppdus);
  if (s->with_records) memcpy(s->records, c->records, sizeof s->records);
  c->bundle_count = 0;
  ++c->arm_seq;  // no timer armed before now may send
}

void send_bundle(const bundle_snapshot& s) {
  if (!s.n) return;
  const uint32_t len = bundle_bytes(s.n, s.with_records);
  if (len > BUNDLE_MAX_BYTES || len > WMI_EVT_LARGE_MAX_PAYLOAD) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mgmt: bundle of %u completions (%u bytes) not sent", s.n, len);
    return;
  }
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, len);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mgmt: no event for a bundle of %u completions: dropped", s.n);
    return;
  }
  wmi_tlv_writer w{wmi_event_payload(ev), len};
  w.tlv(WMITLV_TAG_MGMT_TX_BUNDLE_EVENT, 4);
  w.u32(s.n);
  const uint32_t* arrays[3] = {s.ids, s.statuses, s.ppdus};
  for (const uint32_t* a : arrays) {
    w.tlv(WMITLV_TAG_ARRAY_UINT32, 4 * s.n);
    for (uint32_t i = 0; i < s.n; ++i) w.u32(a[i]);
  }
  w.tlv(WMITLV_TAG_ARRAY_UINT32, 0);
  w.tlv(WMITLV_TAG_ARRAY_STRUC, s.with_records ? WLAN_MGMT_RECORD_BYTES * s.n : 0);
  for (uint32_t i = 0; s.with_records && i < s.n; ++i) {
    w.tlv(WMITLV_TAG_MGMT_TX_RECORD, WMI_MGMT_TX_RECORD_LEN - WMITLV_HDR_LEN);
    w.bytes(s.records[i] + WMITLV_HDR_LEN, WMI_MGMT_TX_RECORD_LEN - WMITLV_HDR_LEN);
  }
  wmi_event_send_or_free(ev, WMI_MGMT_TX_BUNDLE_COMPL_EVENTID, len);
}

// The calling thread's bundle timer (the process-wide slot outside the WLAN threads).
uint32_t timer_slot(void) {
  const int32_t self = cmnos_thread_self_id();
  return self >= 0 && self < (int32_t)WLAN_MGMT_BUNDLE_TIMERS ? (uint32_t)self : 0;
}

// ---- the 0x7002 table entry -----------------------------------------------------------
void wlan_mgmt_tx_table_cmd(void*, uint32_t id, void* tlvs, uint32_t) {
  if (id != WMI_MGMT_BCN_BY_REF_CMDID) return;  // the others come by the intercepts, or are ignored
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  if (!fx) return;
  wlan_vdev* v = live_vdev(wmitlv_word(fx, WMI_MGMT_W_VDEV_ID));
  if (!v || !(v->state_flags & WLAN_VDEV_ST_UP) || !v->wal) return;
  if (v->bcn_tx_offload) return;  // the firmware sends this vdev's beacons itself
  const uint64_t addr = (uint64_t)wmitlv_word(fx, WMI_MGMT_BCN_BY_REF_W_ADDR_HI) << WORD_BITS |
                        wmitlv_word(fx, WMI_MGMT_BCN_BY_REF_W_ADDR_LO);
  wal_beacon_vdev_send_beacon_by_ref(v->wal, addr, (uint16_t)wmitlv_word(fx, WMI_MGMT_BCN_BY_REF_W_LEN),
                                     (uint8_t)wmitlv_word(fx, WMI_MGMT_BCN_BY_REF_W_VALUE));
}

constexpr uint32_t B = WMITLV_TAG_ARRAY_BYTE;
constexpr uint32_t T = WMITLV_TAG_ARRAY_STRUC;
constexpr uint32_t wlan_mgmt_tlv_desc[] = {
    WMITLV_ROW(WMI_MGMT_BEACON_TX_CMDID, WMITLV_STRUC(WMITLV_TAG_MGMT_BEACON_TX_CMD, WMI_MGMT_BEACON_TX_FIXED_LEN),
               WMITLV_VAR(B, 1)),
    WMITLV_ROW(WMI_MGMT_BCN_BY_REF_CMDID, WMITLV_STRUC(WMITLV_TAG_MGMT_BCN_BY_REF_CMD, WMI_MGMT_BCN_BY_REF_LEN)),
    WMITLV_ROW(WMI_MGMT_7004_CMDID, WMITLV_STRUC(WMITLV_TAG_MGMT_7004_CMD, WMI_MGMT_7004_LEN)),
    WMITLV_ROW(WMI_MGMT_TX_SEND_CMDID, WMITLV_STRUC(WMITLV_TAG_MGMT_TX_SEND_CMD, WMI_MGMT_TX_SEND_FIXED_LEN),
               WMITLV_VAR(B, 1)),
};
constexpr uint32_t wlan_mgmt_host_tlv_desc[] = {
    WMITLV_ROW(WMI_MGMT_TX_HOST_CMDID, WMITLV_STRUC(WMITLV_TAG_MGMT_TX_HOST_CMD, WMI_MGMT_TX_HOST_FIXED_LEN),
               WMITLV_VAR(B, 1), WMITLV_VAR(T, WMI_MGMT_TX_PARAMS_LEN)),
    WMITLV_ROW(WMI_MGMT_TX_IMMEDIATE_CMDID, WMITLV_STRUC(WMITLV_TAG_MGMT_TX_HOST_CMD, WMI_MGMT_TX_HOST_FIXED_LEN),
               WMITLV_VAR(B, 1), WMITLV_VAR(T, WMI_MGMT_TX_PARAMS_LEN)),
};
// One shared entry: it acts on 0x7002; 0x7001 and 0x7006 come by the
// intercepts, 0x7004 is ignored.
constexpr wmi_dispatch_entry wlan_mgmt_rows[] = {
    {wlan_mgmt_tx_table_cmd, WMI_MGMT_BEACON_TX_CMDID, 0},
    {wlan_mgmt_tx_table_cmd, WMI_MGMT_7004_CMDID, 0},
    {wlan_mgmt_tx_table_cmd, WMI_MGMT_TX_SEND_CMDID, 0},
    {wlan_mgmt_tx_table_cmd, WMI_MGMT_BCN_BY_REF_CMDID, 0},
};
constexpr wmi_dispatch_entry wlan_mgmt_host_rows[] = {
    {wlan_mgmt_tx_send_wmi_cmd_handler, WMI_MGMT_TX_HOST_CMDID, 0},
    {wlan_mgmt_tx_send_wmi_cmd_handler, WMI_MGMT_TX_IMMEDIATE_CMDID, 0},
};
WLAN_DATA wmi_dispatch_table wlan_mgmt_dispatch_table =
    wmi_dispatch_table_of(wlan_mgmt_rows, WMI_DISPATCH_THREAD_RX, wlan_mgmt_tlv_desc);
WLAN_DATA wmi_dispatch_table wlan_mgmt_host_dispatch_table =
    wmi_dispatch_table_of(wlan_mgmt_host_rows, WMI_DISPATCH_THREAD_RX, wlan_mgmt_host_tlv_desc);

// ---- 0x7008 / 0x7009 ------------------------------------------------------------------
bool is_group(const uint8_t* a) { return (a[0] & 1) != 0; }
uint8_t subtype_of(const uint8_t* f) { return (uint8_t)(f[0] & FC0_TYPE_SUBTYPE); }
bool is_conn_mgmt(uint8_t st) {
  return st == FC0_ASSOC_REQ || st == FC0_ASSOC_RESP || st == FC0_REASSOC_REQ || st == FC0_REASSOC_RESP ||
         st == FC0_AUTH || st == FC0_DEAUTH || st == FC0_DISASSOC;
}
void* wal_peer_of(void* p) { return p ? static_cast<wlan_peer*>(p)->wal : nullptr; }

// The MAC whose lower-MAC pdev is on `mhz`, else `fallback`.
uint32_t mac_on(uint32_t mhz, uint32_t fallback) {
  for (uint32_t m = 0; g_wlan_dev && m < g_wlan_dev->mac_count && m < WAL_MAX_MACS; ++m)
    if (g_wlan_dev->wal_devs[m] && g_wlan_dev->wal_devs[m]->cur_chan.mhz == mhz) return m;
  return fallback;
}
}  // namespace

// ---- init, registration --------------------------------------------------------------

void wlan_mgmt_txrx_init(wlan_dev* d) {
  if (!d) return;
  if (d->dev_flags & DEV_FLAG_MGMT_BLOCK) {
    if (!g_wlan_mgmt_tx_ctxt) {
      g_wlan_mgmt_tx_ctxt =
          static_cast<wlan_mgmt_tx_ctxt*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(wlan_mgmt_tx_ctxt)));
      memset(g_wlan_mgmt_tx_ctxt, 0, sizeof *g_wlan_mgmt_tx_ctxt);
    }
    wlan_mgmt_tx_ctxt* c = g_wlan_mgmt_tx_ctxt;
    c->bundle_enable = 1;
    cmnos_rmutex_init(&c->lock);
    for (cmnos_timer& t : c->bundle_timer) {
      cmnos_timer_setfn(&t, wlan_mgmt_tx_bundle_timeout, c);
      t.flags |= CMNOS_TIMER_FLAG_REARM;
    }
  }
  wlan_mgmt_log_init();
  if (wlan_scan_sch_ctxt* sch = wlan_scan_get_ctx(d)) (void)_wlan_scan_sch_register_event_handler(sch, wlan_mgmt_scan_evt_handler, d);
  for (uint32_t m = 0; m < d->mac_count && m < WAL_MAX_MACS; ++m)
    if (d->wal_devs[m])
      wal_pdev_set_mgmt_txcomp_handlers(d->wal_devs[m], wlan_mgmt_tx_wmi_txcomp_ind,
                                        wlan_mgmt_local_tx_wmi_txcomp_send_evt);
}

void wlan_mgmt_wmi_register(void) {
  _WMI_RegisterDispatchTable(&wlan_mgmt_dispatch_table);
  _WMI_RegisterDispatchTable(&wlan_mgmt_host_dispatch_table);
  _WMI_SetIntercept(WMI_INTERCEPT_MGMT_TX, _wlan_mgmt_tx_send);
  _WMI_SetIntercept(WMI_INTERCEPT_BEACON_TX, wlan_mgmt_beacon_tx_send);
}

uint32_t wlan_mgmt_tx_get_pending_cnt(void) {
  wlan_mgmt_tx_ctxt* c = g_wlan_mgmt_tx_ctxt;
  if (!c || !c->bundle_enable) return 0;
  cmnos_rmutex_lock(&c->lock);
  const int32_t n = c->in_flight + (int32_t)c->bundle_count;
  cmnos_rmutex_unlock(&c->lock);
  return n > 0 ? (uint32_t)n : 0;
}

// ---- 0x7006: frame in the command buffer ----------------------------------------------

int _wlan_mgmt_tx_send(void*, uint32_t ep, wlan_buf_desc* b) {
  if (refused_off_htc(WMI_MGMT_TX_SEND_CMDID, ep, b)) return 0;
  wmitlv_array_entry* arr = intercept_tlvs(WMI_MGMT_TX_SEND_CMDID, b);
  const wmitlv_array_entry* fx = arr ? wmitlv_struc(arr, 0) : nullptr;
  if (!fx) {
    give_back_to_htc(ep, b);
    return 0;
  }
  wlan_vdev* v = live_vdev(wmitlv_word(fx, WMI_MGMT_W_VDEV_ID));
  const uint32_t len = wmitlv_word(fx, WMI_MGMT_TX_SEND_W_FRAME_LEN);
  if (!v || !frame_fits(b, wmitlv_entry(arr, 1), TX_SEND_FRAME_OFFSET, len) || len < HDR_MIN) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mgmt 0x7006: vdev %u or frame length %u refused", wmitlv_word(fx, WMI_MGMT_W_VDEV_ID),
             len);
    give_back_to_htc(ep, b);
    return 0;
  }
  uint8_t mac[6];
  wlan_put_le32(mac, wmitlv_word(fx, WMI_MGMT_TX_SEND_W_MAC_LO));
  const uint32_t hi = wmitlv_word(fx, WMI_MGMT_TX_SEND_W_MAC_HI);
  mac[4] = (uint8_t)hi;
  mac[5] = (uint8_t)(hi >> 8);
  // The peer: the vdev's peer of the address, else the vdev's own peer.
  wlan_peer* p = wlan_vdev_find_peer(v, mac);
  if (!p) {
    switch (v->type) {
      case WLAN_VDEV_TYPE_IBSS:
      case WLAN_VDEV_TYPE_AP:
      case WLAN_VDEV_TYPE_NAN:
      case WLAN_VDEV_TYPE_NDI: p = static_cast<wlan_peer*>(v->bss_peer); break;
      case WLAN_VDEV_TYPE_STA: p = static_cast<wlan_peer*>(v->self_peers[v->mac_id & 1]); break;
      default:
        WLAN_MSG(MSG_LEGACY_ERROR, "mgmt 0x7006: vdev %u of type %u has no peer slot", v->id, v->type);
        break;
    }
  }
  wal_pdev* pdev = pdev_of(v);
  if (!p || !pdev) {
    give_back_to_htc(ep, b);
    return 0;
  }
  // The buffer becomes the frame's.
  b->data += TX_SEND_FRAME_OFFSET;
  b->length = (uint16_t)len;
  b->next = nullptr;
  wlan_buf_block_set_endpoint(b->block, (uint8_t)ep);
  wal_tx_desc_set(b, 0);
  wlan_mgmt_log_frame(v, p, WLAN_MGMT_TID_NORMAL, b->data, len, WLAN_MGMT_LOG_TAG_HOST);
  if (wal_local_frame_send(pdev, static_cast<wal_peer*>(p->wal), WLAN_MGMT_TID_NORMAL, b, 0, {}, 0) != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mgmt 0x7006: the lower MAC refused the frame of vdev %u", v->id);
    give_back_to_htc(ep, b);
    return 0;
  }
  wlan_buf_htc_rx_replenish(nullptr);
  return 0;
}

// ---- 0x7001: beacon in the command buffer ----------------------------------------------

int wlan_mgmt_beacon_tx_send(void*, uint32_t ep, wlan_buf_desc* b) {
  if (refused_off_htc(WMI_MGMT_BEACON_TX_CMDID, ep, b)) return 0;
  wmitlv_array_entry* arr = intercept_tlvs(WMI_MGMT_BEACON_TX_CMDID, b);
  const wmitlv_array_entry* fx = arr ? wmitlv_struc(arr, 0) : nullptr;
  wlan_vdev* v = fx ? live_vdev(wmitlv_word(fx, WMI_MGMT_W_VDEV_ID)) : nullptr;
  wal_vdev* wv = v ? v->wal : nullptr;
  const uint32_t len = fx ? wmitlv_word(fx, WMI_MGMT_BEACON_TX_W_FRAME_LEN) : 0;
  // The lower MAC waits for the host's next beacon while its beacon-ready
  // flag is set (no beacon of the vdev in flight).
  if (!wv || wv->beacon_ready != 1 || !frame_fits(b, wmitlv_entry(arr, 1), BEACON_FRAME_OFFSET, len)) {
    if (fx && !frame_fits(b, wmitlv_entry(arr, 1), BEACON_FRAME_OFFSET, len))
      WLAN_MSG(MSG_LEGACY_ERROR, "mgmt 0x7001: beacon length %u refused", len);
    give_back_to_htc(ep, b);
    return 0;
  }
  if (!wal_vdev_has_tsf(wv)) {
    // Stopped or never started: the vdev holds no TSF slot to time the
    // beacon and its DTIM from.
    WLAN_MSG(MSG_LEGACY_ERROR, "mgmt 0x7001: vdev %u has no TSF (not started), beacon refused", v->id);
    give_back_to_htc(ep, b);
    return 0;
  }
  const uint8_t* f = b->data + BEACON_FRAME_OFFSET;
  // The TIM element, wholly inside the beacon: DTIM count, period, bitmap control.
  int32_t dtim_count = -1, bitmap_ctrl = 0;
  for (uint32_t at = TIM_SEARCH_FROM; at + 2 <= len;) {
    const uint32_t elen = f[at + 1];
    if (at + 2 + elen > len) break;
    if (f[at] == IE_TIM && elen >= 3) {
      dtim_count = f[at + 2];
      bitmap_ctrl = f[at + 4];
      break;
    }
    at += 2 + elen;
  }
  b->data += BEACON_FRAME_OFFSET;
  b->length = (uint16_t)len;
  b->next = nullptr;
  wlan_buf_block_set_endpoint(b->block, (uint8_t)ep);
  wal_tx_desc_set(b, 0);
  wv->beacon_ready = 0;
  wv->flags &= ~(uint32_t)WAL_VDEV_F_BCN_BIT2;
  if (dtim_count == 0) wv->next_dtim_tsf = wal_vdev_get_tsf64(wv) + wv->bcn_intval;
  if (bitmap_ctrl & 1) wv->flags |= WAL_VDEV_F_BCN_BIT2;  // group traffic buffered
  if (wal_beacon_send(wv, b) != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mgmt 0x7001: the lower MAC refused the beacon of vdev %u", v->id);
    give_back_to_htc(ep, b);
    return 0;
  }
  wlan_buf_htc_rx_replenish(nullptr);
  return 0;
}

// ---- 0x7008 / 0x7009: host management frame ---------------------------------------------

void wlan_mgmt_tx_send_wmi_cmd_handler(void*, uint32_t id, void* tlvs, uint32_t) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  const wmitlv_array_entry* fr = wmitlv_entry(tlvs, 1);
  const uint32_t vdev_id = fx ? wmitlv_word(fx, WMI_MGMT_W_VDEV_ID) : 0xff;
  wlan_vdev* v = fx ? live_vdev(vdev_id) : nullptr;
  const uint32_t carried = fx ? wmitlv_word(fx, WMI_MGMT_TX_HOST_W_CARRIED_LEN) : 0;
  const uint32_t flen = fx ? wmitlv_word(fx, WMI_MGMT_TX_HOST_W_FRAME_LEN) : 0;
  const uint64_t host_addr = fx ? ((uint64_t)wmitlv_word(fx, WMI_MGMT_TX_HOST_W_ADDR_HI) << WORD_BITS |
                                   wmitlv_word(fx, WMI_MGMT_TX_HOST_W_ADDR_LO))
                                : 0;
  // A vdev, a frame TLV that holds what the command says it carries,
  // and at least an 802.11 header; a frame carried in the command is all there.
  if (!v || !fr || !fr->ptr || carried > fr->count || carried < HDR_MIN || (!host_addr && flen > carried) ||
      !pdev_of(v)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mgmt 0x%x: vdev %u, frame TLV or lengths refused (carried %u)", id, vdev_id, carried);
    return;
  }
  const uint8_t* f = static_cast<const uint8_t*>(fr->ptr);
  const uint8_t st = subtype_of(f);
  const uint8_t* ra = f + 4;
  const uint32_t desc_id = wmitlv_word(fx, WMI_MGMT_TX_HOST_W_DESC_ID) & 0xffff;
  const wmitlv_array_entry* tp = wmitlv_entry(tlvs, 2);
  const bool has_txp = wmitlv_word(fx, WMI_MGMT_TX_HOST_W_TX_PARAMS_VALID) && tp && tp->ptr && tp->count;
  WLAN_MSG(MSG_LEGACY_MED, "mgmt 0x%x: subtype 0x%x length %u", id, st, flen);

  // The peer, or the channel path.
  void* peer = nullptr;
  bool marked = false;
  if (v->type == WLAN_VDEV_TYPE_AP) {
    if (is_group(ra)) {
      peer = v->bss_peer;
    } else {
      peer = wlan_vdev_find_peer(v, ra);
      if (!peer || st == FC0_PROBE_RESP) {
        peer = nullptr;
        marked = true;
      }
    }
  } else if (v->type == WLAN_VDEV_TYPE_STA) {
    const wlan_peer* bss = static_cast<const wlan_peer*>(v->bss_peer);
    if (bss && !is_group(ra) && memcmp(bss->mac_addr, ra, 6) == 0)
      peer = v->bss_peer;
    else
      marked = true;
  } else {
    peer = v->bss_peer;
  }

  // Channel and queue.
  uint32_t queue = WLAN_MGMT_TID_NORMAL;
  uint32_t mac = v->mac_id;
  uint32_t mhz = wmitlv_word(fx, WMI_MGMT_TX_HOST_W_CHAN_MHZ);
  const uint32_t own_mhz = v->chan ? v->chan->mhz : 0;
  // The host's SAE frames of a roam candidate go out on its channel.
  if (v->type == WLAN_VDEV_TYPE_STA && marked && v->roam_ctx) (void)wlan_roam_ho_sae_tx_channel(v->id, ra, &mhz);
  if (marked || has_txp) {
    wal_pdev* vp = pdev_of(v);
    if (!mhz) mhz = vp ? vp->cur_chan.mhz : own_mhz;
    mac = mac_on(mhz, v->mac_id);
    wal_pdev* cp = pdev_of_mac(mac);
    if (id == WMI_MGMT_TX_IMMEDIATE_CMDID && has_txp) {
      queue = WLAN_MGMT_TID_TXPARAMS;
      peer = v->self_peers[mac & 1];
    } else if (id == WMI_MGMT_TX_IMMEDIATE_CMDID || !marked) {
      if (mhz == own_mhz && v->type == WLAN_VDEV_TYPE_AP && st != FC0_PROBE_RESP) {
        queue = WLAN_MGMT_TID_HOST_AP;
        peer = v->bss_peer;
      } else if (cp && cp->cur_chan.mhz == mhz) {
        queue = WLAN_MGMT_TID_NO_PEER;
        peer = v->type == WLAN_VDEV_TYPE_IBSS ? v->bss_peer : v->self_peers[mac & 1];
      }
    }
  }
  wal_pdev* pdev = pdev_of_mac(mac);
  if (!pdev) pdev = pdev_of(v);

  // The rate word.
  uint32_t rate;
  if (has_txp) {
    const uint32_t pw = wlan_get_le32(static_cast<const uint8_t*>(tp->ptr) + WMITLV_HDR_LEN);
    uint32_t nss = (pw >> TXP_NSS_SHIFT) & TXP_NSS_MASK;
    if (nss > 8) nss = 8;
    const uint32_t retry = pw >> TXP_RETRY_SHIFT;
    rate = (pw & TXP_RATE_MASK) | (((1u << nss) - 1) & 0xff) << RATE_CHAIN_SHIFT |
           (retry ? retry : (uint32_t)RATE_RETRY_OTHER) << RATE_RETRY_SHIFT;
  } else if (!marked && queue == WLAN_MGMT_TID_NORMAL) {
    rate = WAL_RATE_DEFAULT;
  } else {
    uint32_t code;
    const uint32_t fixed = v->wal ? (uint32_t)v->wal->mgmt_fixed_rate : (uint32_t)RATE_NONE;
    if (v->subtype >= WLAN_VDEV_SUBTYPE_P2P_DEV && v->subtype <= WLAN_VDEV_SUBTYPE_P2P_GO)
      code = RATE_CODE_LOW;
    else if (v->type == WLAN_VDEV_TYPE_AP && st == FC0_PROBE_RESP && mhz < MHZ_2G_LIMIT && (v->feature_byte & 2))
      code = RATE_CODE_PROBE_2G;
    else if (fixed != RATE_NONE && fixed != 0)
      code = fixed & 0xff;
    else
      code = mhz < MHZ_2G_LIMIT ? RATE_CODE_2G : RATE_CODE_LOW;
    const uint32_t retry = st == FC0_PROBE_RESP ? RATE_RETRY_PROBE_RESP : RATE_RETRY_OTHER;
    rate = code | (wal_rc_get_pdev_tx_chainmask_4_rc(pdev, code, 1) & 0xff) << RATE_CHAIN_SHIFT | retry << RATE_RETRY_SHIFT;
  }

  // In flight, logged and sent.
  if (wlan_mgmt_tx_ctxt* c = g_wlan_mgmt_tx_ctxt) {
    cmnos_rmutex_lock(&c->lock);
    ++c->in_flight;
    cmnos_rmutex_unlock(&c->lock);
  }
  const uint32_t conn = is_conn_mgmt(st) ? 1 : 0;
  if (conn) wlan_mgmt_diag_conn_frame(v, queue, rate, desc_id, f, flen);
  wlan_mgmt_log_frame(v, static_cast<wlan_peer*>(peer), queue, f, carried, WLAN_MGMT_LOG_TAG_HOST_CMD);
  // The rate word travels as the descriptor word; a connection-management
  // frame is marked in the descriptor kind word (never 0).
  if (wal_mgmt_frame_send_with_rate(pdev, static_cast<wal_peer*>(wal_peer_of(peer)), queue, (uint16_t)desc_id, f,
                                    host_addr, host_addr ? flen : carried, {}, rate, conn ? 2 : 1, nullptr, 0) != 0) {
    // The lower MAC has already reported the refused descriptor as failed
    // through the host completion, which took it out of the in-flight count.
    WLAN_MSG(MSG_LEGACY_ERROR, "mgmt 0x%x: the lower MAC refused frame %u", id, desc_id);
  }
}

// ---- completions --------------------------------------------------------------------------

void wlan_mgmt_tx_wmi_txcomp_ind(uint32_t d, uint32_t s, uint32_t value, uint32_t immediate, uint32_t ppdu) {
  const uint32_t status = map_status(s);
  wal_pdev* pdev = pdev_of_mac(0);
  const uint32_t mode = wal_mgmt_record_mode(pdev);
  const uint8_t* record = nullptr;
  wlan_mgmt_tx_ctxt* c = g_wlan_mgmt_tx_ctxt;
  if (mode == RECORD_MODE_A || mode == RECORD_MODE_B) record = wal_mgmt_current_record(pdev, value);
  if (!c || !c->bundle_enable) {
    if (immediate)
      send_immediate(d, status, value);
    else
      send_single(d, status, value, ppdu, record);
    return;
  }
  cmnos_rmutex_lock(&c->lock);
  if (record) c->record_flag = 1;
  // A completion that no counted frame waits for (the lower MAC also
  // reports a refused beacon sent by reference here) leaves the count at 0.
  if (c->in_flight > 0)
    --c->in_flight;
  else
    WLAN_MSG(MSG_LEGACY_ERROR, "wlan_mgmt_tx_wmi_txcomp_ind: descriptor %u completes with no frame in flight", d);
  if (immediate) {
    cmnos_rmutex_unlock(&c->lock);
    send_immediate(d, status, value);
    return;
  }
  A_ASSERT(c->in_flight >= 0);
  if (c->in_flight > 0 || c->bundle_count > 0) {
    const uint32_t i = c->bundle_count++;
    c->desc_ids[i] = d;
    c->statuses[i] = status;
    c->ppdus[i] = ppdu;
    if (record)
      memcpy(c->records[i], record, WLAN_MGMT_RECORD_BYTES);
    else
      memset(c->records[i], 0, WLAN_MGMT_RECORD_BYTES);
    const uint32_t slot = timer_slot();
    if (c->bundle_count >= bundle_cap(c->record_flag)) {
      bundle_snapshot snap;
      take_bundle(c, &snap);
      cmnos_timer_disarm(&c->bundle_timer[slot]);
      cmnos_rmutex_unlock(&c->lock);
      send_bundle(snap);
      return;
    }
    c->timer_seq[slot] = ++c->arm_seq;
    cmnos_timer_arm(&c->bundle_timer[slot], WLAN_MGMT_BUNDLE_US, 0);
    cmnos_rmutex_unlock(&c->lock);
    return;
  }
  cmnos_rmutex_unlock(&c->lock);
  send_single(d, status, value, ppdu, record);
}

void wlan_mgmt_tx_bundle_timeout(cmnos_timer* t, void* arg) {
  wlan_mgmt_tx_ctxt* c = static_cast<wlan_mgmt_tx_ctxt*>(arg);
  if (!c) return;
  const uint32_t slot = (uint32_t)(t - c->bundle_timer);
  bundle_snapshot snap;
  snap.n = 0;
  cmnos_rmutex_lock(&c->lock);
  // Only the timer armed last sends: an earlier one finds a newer arm.
  if (slot < WLAN_MGMT_BUNDLE_TIMERS && c->timer_seq[slot] == c->arm_seq && c->bundle_count) take_bundle(c, &snap);
  cmnos_rmutex_unlock(&c->lock);
  send_bundle(snap);
}

void wlan_mgmt_local_tx_wmi_txcomp_send_evt(const uint8_t* record64, wlan_buf_desc* frame) {
  const uint32_t flen = frame ? frame->length : 0;
  const uint32_t padded = (flen + 3) & ~3u;
  const uint32_t len = WMI_MGMT_TX_RECORD_LEN + WMITLV_HDR_LEN + padded;
  if (!record64 || len > WMI_EVT_LARGE_MAX_PAYLOAD) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mgmt: local completion of %u frame bytes not reported", flen);
    return;
  }
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, len);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mgmt: no event for a local completion: dropped");
    return;
  }
  wmi_tlv_writer w{wmi_event_payload(ev), len};
  w.tlv(WMITLV_TAG_MGMT_TX_RECORD, WMI_MGMT_TX_RECORD_LEN - WMITLV_HDR_LEN);
  w.bytes(record64 + WMITLV_HDR_LEN, WMI_MGMT_TX_RECORD_LEN - WMITLV_HDR_LEN);
  w.tlv(WMITLV_TAG_ARRAY_BYTE, padded);
  if (flen) w.bytes(frame->data, flen);
  w.zeros(padded - flen);
  wmi_event_send_or_free(ev, WMI_LOCAL_MGMT_TX_COMPL_EVENTID, len);
}

void wlan_mgmt_scan_evt_handler(wlan_scan_sch_ctxt*, wlan_scan_event* ev, void*, uint32_t) {
  if (!ev) return;
  wlan_vdev* v = live_vdev(ev->vdev_id);
  if (!v) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mgmt: scan event %u for vdev %u, which does not exist", ev->type, ev->vdev_id);
    return;
  }
  WLAN_MSG(MSG_LEGACY_LOW, "mgmt: scan event tag 0x%x seq 0x%x event %u", (uint32_t)WLAN_MGMT_LOG_TAG_SCAN,
           (uint32_t)v->id << 16 | wlan_mgmt_frame_seq(), ev->type);
  const wlan_peer* self = static_cast<const wlan_peer*>(v->self_peers[v->mac_id & 1]);
  // Only the scans of the vdev's own MAC move its connection.
  if (!self || !self->wal || ev->mac_id != v->mac_id) return;
  wal_pdev* pdev = pdev_of(v);
  if (ev->type == WLAN_SCAN_EVT_FOREIGN_CHANNEL_EXIT) {
    wal_set_probe_req_filter(pdev, SCAN_PROBE_FILTER_REQUESTER, 1);
    wal_peer_flush_tids(self->wal, SCAN_FLUSH_TIDS, 0);
    wal_connection_pause_enable(self->wal, SCAN_PAUSE_MODULE, SCAN_FLUSH_TIDS, 1);
  } else if (ev->type == WLAN_SCAN_EVT_FOREIGN_CHANNEL) {
    wal_set_probe_req_filter(pdev, SCAN_PROBE_FILTER_REQUESTER, 0);
    wal_connection_pause_disable(self->wal, SCAN_PAUSE_MODULE, SCAN_FLUSH_TIDS);
  }
}

void _wlan_mgmt_rx_complete_from_host(void* head) {
  wlan_buf_desc* first = static_cast<wlan_buf_desc*>(head);
  if (!first) return;
  buf_pool_chain chain = {nullptr, nullptr, 0};
  for (wlan_buf_desc* d = first; d; d = d->next) {
    A_ASSERT(d->owner == first->owner);
    d->link = nullptr;
    if (chain.tail)
      chain.tail->link = d;
    else
      chain.head = d;
    chain.tail = d;
    ++chain.count;
  }
  buf_pool_free(&chain);
}

// Link-layer statistics: per-MAC radio times with the list of channels the
// radio was on, scan time per requesting module, per-vdev interface counters
// and connection times, per-peer rate tables, and their events.
//
// Flow: the host's request (0x16004, word 1: bit 0 radio, bit 1 interface,
// bit 2 peers) is answered with 0x16004 per MAC, 0x16002 and 0x16003 (two
// peers per event); 0x16006 clears by mask; 0x1600b asks one peer value
// (0x1600a). The radio record follows the MAC's channel: a channel change
// (pdev event 0x100) closes the old channel's record, adding its on, busy
// and receive times, and opens the new one; a MAC power-down (0x200)
// closes it and the power-up (0x400) reopens it.
//
// The interface, peer and radio events are class-0 events built in buffers
// of this module; their buffers are cleared before each build, so that the
// words the layout leaves unwritten read 0 rather than what an earlier
// event left there.
#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "resmgr/scan/scan_api.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "resmgr/resmgr_api.h"
#include "wal/core/obj/wal_pdev_stats.h"
#include "wal/core/wal_channel_change.h"
#include "wal/core/wal_local_frame.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_timer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/zn_wal_phy_dev_caps.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/wlan_mgmt.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/wlan_stats.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/power/power_api.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wal/core/wal_pdev_stats.h"
#include "wal/core/wal_timer.h"
#include "wal/core/zn_wal_peer.h"
#include "wal/core/zn_wal_vdev.h"

// Three sources feed the per-MAC and per-vdev records of the statistics context: pdev events, scan
// events and connection changes. The request handlers turn those records, together with WAL
// counters, into TLV events. Class-0 events are laid out in a fixed pool of slots: a slot is taken
// cleared, filled, handed to WMI and given back by a completion callback, so a builder that finds
// its slot in flight gives up. Open periods are marked by a non-zero start time, which is why a
// clock reading of 0 is stored as 1. The reachability probe, the channel-load samples and the
// management receive counters use the same context, and wlan_stats_ll_init must have run before
// the slot-based events can be built.
CMNOS_ASSERT_FILE("wlan_stats_ll");

namespace {

// The byte sizes here mirror the writer calls below, and the builders assert that the two agree,
// so a word added to a record needs its constant changed too. The radio event, for example, has 24
// bytes of header, 4 of array header, 312 of record and 4 of channel array header, which gives
// 344.
enum : uint32_t {
  PDEV_POWER_ON = 2,
  MAC_CLOCK_PER_US = 120,
  PDEV_EVENT_MASK = 0x700,
  REQ_RADIO = 0x1, REQ_IFACE = 0x2, REQ_PEERS = 0x4,
  IFACE_BYTES = 576,
  PEER_HDR_BYTES = 32,
  PEER_BYTES_EACH = 384,
  // Two peers give 32 + 2 * 384 = 800 bytes, well inside a slot.
  PEER_EVENT_MAX = PEER_HDR_BYTES + PEER_BYTES_EACH * WLAN_LL_PEERS_PER_EVENT,
  RADIO_FIXED = 344,
  RADIO_CHAN_BYTES = 36,
  // With the full 40 channels this is 344 + 36 * 40 = 1784 bytes, and that sets the size of every
  // slot.
  RADIO_MAX = RADIO_FIXED + RADIO_CHAN_BYTES * WLAN_LL_MAX_CHANNELS,
  ROOM = WMI_EVT_BUF_HDR_ROOM,
  PEER_SLOTS = 8,                 // peer events in flight at once
  BIN_SLOTS = 2,                  // one per MAC
  SLOTS = 2 + BIN_SLOTS + PEER_SLOTS,  // interface, radio, bin counters per MAC, peers
  SLOT_IFACE = 0, SLOT_RADIO = 1, SLOT_BINS0 = 2, SLOT_PEER0 = SLOT_BINS0 + BIN_SLOTS,
  BIN_HDR_BYTES = 24 + WMITLV_HDR_LEN,
  // ROOM bytes stay free in front of the payload; take_slot and send_slot both skip them, so the
  // two must keep using the same offset.
  SLOT_BYTES = ROOM + RADIO_MAX,  // the largest of the three
  // Clear masks.
  CLR_RADIO = 0x0f, CLR_RADIO_ALL = 0x1, CLR_RADIO_BUSY = 0x2, CLR_RADIO_W20 = 0x4, CLR_RADIO_SCAN = 0x8,
  CLR_IFACE = 0xf0, CLR_IFACE_ALL = 0x10, CLR_IFACE_COUNTERS = 0x20,
  CLR_PEER = 0x320, CLR_PEER_ONE = 0x200, CLR_PEER_ALL = 0x120,
  WAL_CLR_BLOCKS = 16, WAL_CLR_AC = 64,
  // The interface event reports exactly these bits, bit 24 in word 14 and bits 16 to 23 in word
  // 15, and the interface clear resets only them, leaving the rest of ps_word alone.
  PS_REPORTED_MASK = 0x01ff0000,  // ps_word bits 16 to 24
  RS_RATE_A = 64, RS_RATE_B = 54, RS_RATE_C = 74, RS_RATE_D = 44,
  SCAN_STARTED = WLAN_SCAN_EVT_FOREIGN_CHANNEL, SCAN_COMPLETED = WLAN_SCAN_EVT_FOREIGN_CHANNEL_EXIT,
  PEER_VALUE_BYTES = 28,
  PEER_PARAM_FIRST = 65,          // kinds 1 to 4: WAL peer parameters 65 to 68
};
static_assert((uint32_t)BIN_SLOTS == (uint32_t)WAL_MAX_MACS, "one bin-counter buffer per MAC");
// Byte offsets into the WAL peer's statistics block, where each names an array of ten 32-bit
// counters indexed by rate row. Seven counters and the packed rate word make the 32 bytes of a
// rate record, so adding an offset also changes PEER_BYTES_EACH.
constexpr uint32_t kCounterArrays[7] = {84, 124, 708, 164, 204, 244, 284};
// Requesting modules and their slots of the radio record.
constexpr uint32_t kScanModules[WLAN_LL_SCAN_SLOTS] = {46, 50, 5, 29, 49, 16};
// The vdev's internal categories in the order the interface event lists them.
constexpr uint32_t kAcOrder[4] = {3, 2, 0, 1};

WLAN_BSS uint8_t* g_ll_slot[SLOTS];
// Non-zero while WMI holds the slot's buffer. It is set in send_slot and cleared in slot_release;
// a slot that was taken but not sent stays free.
WLAN_BSS uint8_t g_ll_busy[SLOTS];

wlan_stats_ctx* ctx(void) { return wlan_stats_get_ctx(g_wlan_dev); }

// A null MAC reads as time 0, which lets callers pass an absent pdev without a check of their own.
uint64_t now_us(wal_pdev* p) { return p ? wal_pdev_get_global_count(p) : 0; }
// Shifts instead of dividing by 1000, so the unit is 1024 us: 1000000 us become 976, not 1000.
uint32_t ms(uint64_t us) { return (uint32_t)(us >> 10); }

// Declared ahead because slot_release needs the radio record when a bin-counter buffer comes back.
wlan_ll_radio* radio_of(uint32_t mac);

// Completion callback of a class-0 event. The argument is the slot number cast to a pointer, not
// an address, and a number outside the pool is ignored.
void slot_release(void* arg) {
  const uintptr_t i = reinterpret_cast<uintptr_t>(arg);
  if (i >= SLOTS) return;
  g_ll_busy[i] = 0;
  // The last bin-counter chunk of a MAC ends its radio report.
  if (i >= SLOT_BINS0 && i < SLOT_BINS0 + BIN_SLOTS) {
    wlan_ll_radio* r = radio_of((uint32_t)(i - SLOT_BINS0));
    // The report ends only once the progress has reached 180. Until then radio_in_progress stays
    // set and wlan_stats_radio_event skips this MAC.
    if (r && r->bin_progress >= WLAN_LL_BIN_COUNTERS) {
      r->bin_progress = 0;
      r->radio_in_progress = 0;
    }
  }
}
// A free buffer of slot `first` to `last`, cleared; null when all are in flight.
uint8_t* take_slot(uint32_t first, uint32_t last, uint32_t* which) {
  for (uint32_t i = first; i <= last; ++i) {
    if (g_ll_busy[i] || !g_ll_slot[i]) continue;
    // The whole slot is cleared, not just the length about to be used, because the builders seek
    // over words they do not write and those must read 0.
    memset(g_ll_slot[i], 0, SLOT_BYTES);
    *which = i;
    return g_ll_slot[i] + ROOM;
  }
  return nullptr;
}
// Sends the built slot as a class-0 event; false when no descriptor was free.
bool send_slot(uint32_t slot, uint32_t id, uint32_t len) {
  // The descriptor is obtained before the slot is marked, so a failure here leaves the slot free
  // for the next builder with nothing to undo.
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS0, len);
  if (!ev) return false;
  // Marked before the event is handed over: if the release callback ran inside the send call,
  // marking afterwards would leave the slot busy for good.
  g_ll_busy[slot] = 1;
  wmi_event_set_class0(ev, g_ll_slot[slot] + ROOM, slot_release, reinterpret_cast<void*>((uintptr_t)slot));
  wmi_event_send_or_free(ev, id, len);
  return true;
}

// Null for a missing context, a null vdev or an id beyond the table. Most callers take null as the
// sign to do nothing.
wlan_ll_iface* iface_of(wlan_stats_ctx* c, const wlan_vdev* v) {
  return c && v && v->id < WLAN_MAX_VDEVS ? &c->iface[v->id] : nullptr;
}

// Decides which peers count for a vdev: the row must belong to it and have a non-zero address. On
// an AP or NDI vdev the BSS-type peer is left out; on other types the self and hidden peers are.
// The interface event's peer count and the peer events both use this test, so their numbers agree.
bool reportable(const wlan_vdev* v, const wlan_peer* p) {
  static constexpr uint8_t zero[6] = {};
  if (!p || p->vdev != v || !memcmp(p->mac_addr, zero, 6)) return false;
  if (v->type == WLAN_VDEV_TYPE_AP || v->type == WLAN_VDEV_TYPE_NDI) return p->type != WLAN_PEER_TYPE_BSS;
  return p->type != WLAN_PEER_TYPE_SELF && p->type != WLAN_PEER_TYPE_HIDDEN;
}
uint32_t reportable_peers(wlan_dev* d, const wlan_vdev* v) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < wlan_peer_table_rows(d); ++i) n += reportable(v, wlan_peer_table_row(d, i));
  return n;
}

// ---- channels ---------------------------------------------------------------------------

wlan_ll_radio* radio_of(uint32_t mac) {
  wlan_stats_ctx* c = ctx();
  return c && mac < WAL_MAX_MACS ? &c->radio[mac] : nullptr;
}

// On a hit *prev is the node before the match, or null when the match is the head, which is the
// form move_to_tail expects. On a miss *prev is the last node, or null for an empty list.
wlan_ll_chan* find_chan(wlan_ll_radio* r, uint32_t freq, wlan_ll_chan** prev) {
  *prev = nullptr;
  for (wlan_ll_chan* n = r->head; n; *prev = n, n = n->next)
    if (n->freq == freq) return n;
  return nullptr;
}
// A free node of MAC `mac`'s share of the pool.
wlan_ll_chan* alloc_chan(uint32_t mac) {
  wlan_stats_ctx* c = ctx();
  wlan_ll_chan* pool = c->chan_nodes + mac * WLAN_LL_MAX_CHANNELS;
  for (uint32_t i = 0; i < WLAN_LL_MAX_CHANNELS; ++i)
    if (!pool[i].freq) return &pool[i];
  return nullptr;
}
// Keeps the list in order of last use, with the current channel at the tail. `n` must be in the
// list and `prev` its predecessor as find_chan gave it; a null `prev` means that `n` is the head.
void move_to_tail(wlan_ll_radio* r, wlan_ll_chan* n, wlan_ll_chan* prev) {
  // Without this return the tail would be unlinked and then made its own successor, which turns
  // the list into a loop.
  if (r->tail == n) return;
  if (prev) prev->next = n->next;
  else r->head = n->next;
  n->next = nullptr;
  r->tail->next = n;
  r->tail = n;
}

void read_counters(wal_pdev* p, uint32_t* c1, uint32_t* c3, uint32_t* rx) {
  uint32_t c2 = 0, c0 = 0, c1x = 0, c4 = 0, c3x = 0;
  // Counters 2, 3, 0, 1 and 4: the first and third MIB counters are 0 and
  // 2; counter 4 counts the MAC's receive time.
  wal_pdev_get_mib_cycle_counts(p, &c2, &c3x, &c0, &c1x, &c4);
  *c1 = c0;
  *c3 = c2;
  *rx = c4;
}

// Zeroes the times but keeps the nodes linked, so chan_count still matches the list length on
// which the radio event's size depends.
void radio_clear_counters(wlan_ll_radio* r) {
  for (wlan_ll_chan* n = r->head; n; n = n->next) n->on_ms = n->cca_busy_ms = n->c3_ms = n->rx_ms = 0;
}

// ---- thread messages 50 and 51 ----------------------------------------------------------

struct vdev_clear_msg {
  // Copied byte for byte by the sender and the handler. The vdev travels as a bare pointer, so the
  // WAL vdev has to exist until the thread has handled the message.
  uint32_t mask;
  wal_vdev* vdev;
};
void vdev_clear_msg_hdlr(void*, void* buf, uint16_t len) {
  // A message shorter than the structure is dropped, since the copy below would otherwise read
  // past its end.
  if (!buf || len < sizeof(vdev_clear_msg)) return;
  vdev_clear_msg m;
  memcpy(&m, buf, sizeof m);
  const wal_vdev_stats_reset_req req = {m.vdev, m.mask};
  wal_vdev_reset_stats(0, &req);
}
void peer_clear_msg_hdlr(void*, uint32_t, uint64_t, void* peer, void*) {
  zn_wal_peer_reset_rate_stats(static_cast<wal_peer*>(peer));
}
void scan_time_handler(wlan_scan_sch_ctxt*, wlan_scan_event* ev, void* arg, uint32_t) {
  const wlan_dev* d = static_cast<const wlan_dev*>(arg);
  // The MAC id is checked against the device's count and the array limit before it indexes
  // wal_devs.
  if (!ev || !d || ev->mac_id >= d->mac_count || ev->mac_id >= WAL_MAX_MACS) return;
  wlan_stats_scan_event(ev->type, ev->mac_id, ev->requester, now_us(d->wal_devs[ev->mac_id]));
}

}  // namespace

// ---- initialisation -----------------------------------------------------------------------

void wlan_stats_ll_init(wlan_dev* d, wlan_stats_ctx* c) {
  c->chan_nodes = static_cast<wlan_ll_chan*>(
      cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(wlan_ll_chan) * WLAN_LL_MAX_CHANNELS * WAL_MAX_MACS));
  A_ASSERT(c->chan_nodes);
  memset(c->chan_nodes, 0, sizeof(wlan_ll_chan) * WLAN_LL_MAX_CHANNELS * WAL_MAX_MACS);
  // Twelve slots in one block: the interface, the radio, two for bin counters and eight for peers.
  c->ll_buf_bytes = SLOT_BYTES * SLOTS;
  c->ll_buf = static_cast<uint8_t*>(cmnos_allocram_base(CMNOS_ARENA_LARGE | CMNOS_ALLOCRAM_FALLBACK, c->ll_buf_bytes));
  A_ASSERT(c->ll_buf);
  for (uint32_t i = 0; i < SLOTS; ++i) {
    g_ll_slot[i] = c->ll_buf + i * SLOT_BYTES;
    g_ll_busy[i] = 0;
  }
  for (uint32_t m = 0; m < d->mac_count && m < WAL_MAX_MACS; ++m)
    if (d->wal_devs[m]) wal_pdev_register_event_handler(d->wal_devs[m], wlan_stats_radio_pdev_event, d, PDEV_EVENT_MASK);
  wlan_thread_msg_handler_register_var_len_buf(WLAN_THREAD_MSG_STATS_VDEV_CLEAR, vdev_clear_msg_hdlr);
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(WLAN_THREAD_MSG_STATS_PEER_CLEAR, peer_clear_msg_hdlr);
  // Scan time: every scan event of the scheduler, on the event's MAC.
  if (wlan_scan_sch_ctxt* sch = wlan_scan_get_ctx(d)) (void)_wlan_scan_sch_register_event_handler(sch, scan_time_handler, d);
}

// ---- commands ------------------------------------------------------------------------------

void wlan_stats_vdev_cmd(uint32_t cmd_id, uint32_t vdev_id, void* tlvs, uint32_t) {
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  wlan_vdev* v = g_wlan_dev ? wlan_vdev_find_vdev(g_wlan_dev, vdev_id) : nullptr;
  if (!e || !v || wlan_vdev_is_free(v)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "link stats cmd %#x: no vdev %u", cmd_id, vdev_id);
    return;
  }
  // Copied out word by word because the builders take a plain array and index it with the
  // WMI_STATS_W_ constants.
  uint32_t req[WMI_STATS_WORDS];
  for (uint32_t i = 0; i < WMI_STATS_WORDS; ++i) req[i] = wmitlv_word(e, i);
  switch (cmd_id) {
    case WMI_STATS_16004_CMDID:
      if (req[WMI_STATS_W_VALUE] & REQ_RADIO) wlan_stats_radio_event(req);
      if (req[WMI_STATS_W_VALUE] & REQ_IFACE) wlan_stats_iface_event(req, v);
      if (req[WMI_STATS_W_VALUE] & REQ_PEERS) wlan_stats_peer_event(req, v);
      break;
    // No peer address is passed, so of the peer bits only those in CLR_PEER_ALL (0x120) take
    // effect through this command.
    case WMI_STATS_16006_CMDID: wlan_stats_ll_clear(req[WMI_STATS_W_VALUE], v, nullptr); break;
    case WMI_STATS_1600B_CMDID: {
      // The asked peer is the vdev's BSS peer (the command has no room for an address).
      const wlan_peer* bss = static_cast<const wlan_peer*>(v->bss_peer);
      static constexpr uint8_t none[6] = {};
      // Without a BSS peer an all-zero address goes in, and the host still gets an answer event as
      // long as a buffer can be had.
      wlan_stats_peer_value_event(vdev_id, bss ? bss->mac_addr : none, req[WMI_STATS_W_VALUE]);
      break;
    }
    default: break;
  }
}

// ---- interface ----------------------------------------------------------------------------

void wlan_stats_iface_event(const uint32_t* req, wlan_vdev* v) {
  wlan_stats_ctx* c = ctx();
  if (!c || !v || !v->wal) {
    WLAN_MSG(MSG_LEGACY_ERROR, "link stats: interface event without vdev");
    return;
  }
  wlan_ll_iface& f = *iface_of(c, v);
  uint32_t slot = 0;
  uint8_t* b = take_slot(SLOT_IFACE, SLOT_IFACE, &slot);
  // The interface has a single slot, so a request that arrives while the previous event is still
  // in flight gets no answer and no log.
  if (!b) return;
  // Zeroed first so that a counter the getters do not fill is reported as 0 instead of as stack
  // contents.
  uint32_t tx[WAL_VDEV_STATS_ACS][WAL_VDEV_TX_AC_COUNTERS] = {}, rx[WAL_VDEV_STATS_ACS][WAL_VDEV_RX_AC_COUNTERS] = {};
  uint32_t b3[17] = {}, b4[98] = {}, n = 0;
  wal_vdev_get_tx_ac_stats(v->wal, tx, sizeof tx, &n);
  wal_vdev_get_rx_ac_stats(v->wal, rx, sizeof rx, &n);
  wal_vdev_get_stats_block3(v->wal, b3, sizeof b3, &n);
  wal_vdev_get_stats_block4(v->wal, b4, sizeof b4, &n);
  const uint32_t peers = reportable_peers(v->dev, v);
  uint32_t assoc = 0, unassoc = 0;
  wlan_stats_conn_time_read(v, now_us(wal_vdev_get_pdev(v->wal)), &assoc, &unassoc);

  wmi_tlv_writer w = {b, IFACE_BYTES};
  w.tlv(WMITLV_TAG_LL_IFACE_HDR, 12);
  w.u32(req[WMI_STATS_W_ARG]);
  w.u32(req[WMI_STATS_W_VDEV_ID]);
  w.u32(8);
  w.tlv(WMITLV_TAG_ARRAY_STRUC, 116);
  const uint32_t base = w.off;
  w.tlv(WMITLV_TAG_LL_IFACE, 112);
  // word_at counts from the record's start, where word 0 is the TLV header; payload words
  // therefore begin at 1, and the 112-byte payload ends at word 28.
  w.word_at(base, 1, f.iface_w[0]);  // plus the pdev's beacon count (none counted here)
  for (uint32_t i = 1; i < 5; ++i) w.word_at(base, 1 + i, f.iface_w[i]);
  w.word_at(base, 6, b3[0]);
  w.word_at(base, 7, b4[3]);
  w.word_at(base, 8, peers);
  // The number of peer events that follow for this many peers at two per event: 5 peers give (5 +
  // 1) / 2 = 3, the same rounding as in wlan_stats_peer_event.
  w.word_at(base, 9, (peers + 1) / 2);
  w.word_at(base, 10, 4);
  // For other vdev types words 12 to 16 keep the 0 of the cleared slot.
  if (v->type == WLAN_VDEV_TYPE_STA) {
    w.word_at(base, 12, 0);
    w.word_at(base, 13, f.iface_w0);
    w.word_at(base, 14, f.ps_word >> 24 & 1);
    w.word_at(base, 15, f.ps_word >> 16 & 0xff);
    w.word_at(base, 16, 0);  // the station power-save context's value
  }
  w.word_at(base, 17, b4[38]);
  w.word_at(base, 18, b4[39]);
  w.word_at(base, 21, assoc);
  w.word_at(base, 22, unassoc);
  w.word_at(base, 23, f.rtt_init_ms);
  w.word_at(base, 24, f.rtt_resp_ms);
  w.word_at(base, 26, f.iface_w6);
  w.word_at(base, 27, 100);  // the channel's time share: no quota known
  // word_at does not move the writing position to the record's end, so the seek puts it behind the
  // 116 bytes before the next array starts.
  w.seek(base + 116);
  w.tlv(WMITLV_TAG_ARRAY_STRUC, 272);
  // The record carries the list position k, while the counters come from category kAcOrder[k]:
  // position 0 shows category 3, position 2 shows category 0.
  for (uint32_t k = 0; k < 4; ++k) {
    const uint32_t* t = tx[kAcOrder[k]];
    const uint32_t* r = rx[kAcOrder[k]];
    const uint32_t at = w.off;
    w.tlv(WMITLV_TAG_LL_AC, 64);
    w.u32(k);
    w.u32(t[8]);
    w.u32(r[5]);
    w.u32(t[9]);
    w.u32(r[6]);
    w.u32(r[7]);
    w.u32(t[10]);
    w.u32(t[13]);
    for (uint32_t i = 17; i <= 23; ++i) w.u32(t[i]);
    // Fifteen words were written into a 64-byte payload; the seek steps over the sixteenth, which
    // stays 0, and lands on the next record at 68 bytes.
    w.seek(at + 68);
  }
  w.tlv(WMITLV_TAG_ARRAY_STRUC, 160);
  for (uint32_t i = 0; i < WLAN_LL_IFACE_TABLE; ++i) {
    w.tlv(WMITLV_TAG_LL_TABLE, 16);
    w.u32(i);
    w.u32(f.table[i][0]);
    w.u32(f.table[i][1]);
    w.u32(f.table[i][2]);
  }
  A_ASSERT(w.off == IFACE_BYTES);
  WLAN_MSG(MSG_LEGACY_MED, "vdev:%d, iface_stats->time_slice_duty_cycle = %d, num_home_chans = %d", v->id, 100, 0);
  if (!send_slot(slot, WMI_LL_IFACE_EVENTID, IFACE_BYTES))
    WLAN_MSG(MSG_LEGACY_ERROR, "link stats: no event for the interface of vdev %u", v->id);
}

// ---- peers --------------------------------------------------------------------------------

void wlan_stats_peer_event(const uint32_t* req, wlan_vdev* v) {
  if (!v || !v->dev) return;
  wlan_dev* d = v->dev;
  const uint32_t total = reportable_peers(d, v);
  // A vdev with no reportable peer produces no event at all, not an empty one.
  if (!total) return;
  const uint32_t events = (total + WLAN_LL_PEERS_PER_EVENT - 1) / WLAN_LL_PEERS_PER_EVENT;
  uint32_t row = 0;
  for (uint32_t e = 1; e <= events; ++e) {
    const wlan_peer* list[WLAN_LL_PEERS_PER_EVENT] = {};
    uint32_t k = 0;
    for (; row < wlan_peer_table_rows(d) && k < WLAN_LL_PEERS_PER_EVENT; ++row) {
      const wlan_peer* p = wlan_peer_table_row(d, row);
      if (reportable(v, p)) list[k++] = p;
    }
    uint32_t slot = 0;
    uint8_t* b = take_slot(SLOT_PEER0, SLOT_PEER0 + PEER_SLOTS - 1, &slot);
    if (!b) {
      WLAN_MSG(MSG_LEGACY_ERROR, "link stats: no buffer for peer event %u of vdev %u", e, v->id);
      // Events already sent stay valid, but the remaining peers are dropped; the host can tell
      // from the last event's "more follows" word still being 1.
      return;
    }
    const uint32_t len = PEER_HDR_BYTES + PEER_BYTES_EACH * k;
    wmi_tlv_writer w = {b, len};
    w.tlv(WMITLV_TAG_LL_PEER_HDR, 20);
    w.u32(req[WMI_STATS_W_ARG]);
    w.u32(k);
    w.u32(e);
    // 1 while further events follow, 0 in the last one.
    w.u32(e < events ? 1 : 0);
    w.seek(w.off + 4);  // not written
    w.tlv(WMITLV_TAG_ARRAY_STRUC, 24 * k);
    for (uint32_t i = 0; i < k; ++i) {
      const wlan_peer* p = list[i];
      uint8_t row8[8];
      // Takes the first 8 bytes of the peer row as they lie in memory, so reordering the leading
      // members of wlan_peer would change what the host receives.
      memcpy(row8, p, 8);
      w.tlv(WMITLV_TAG_LL_PEER, 20);
      w.u32(p->type);
      w.u32(wlan_get_le32(row8));
      w.u32(wlan_get_le32(row8 + 4));
      w.u32(p->flags);
      w.u32(WLAN_LL_RATES);
    }
    w.tlv(WMITLV_TAG_ARRAY_STRUC, 360 * k);
    for (uint32_t i = 0; i < k; ++i) {
      // A peer without a WAL object or statistics block still gets its ten rate records, filled
      // with zeros, because the length was fixed from k beforehand.
      const uint8_t* rs = list[i]->wal ? static_cast<const uint8_t*>(list[i]->wal->stats) : nullptr;
      for (uint32_t r = 0; r < WLAN_LL_RATES; ++r) {
        w.tlv(WMITLV_TAG_LL_RATE, 32);
        if (!rs) {
          w.zeros(32);
          continue;
        }
        // Packs four per-rate bytes into one word at bits 0, 3, 5 and 8. Bytes of 1, 1, 2 and 5
        // give 1 + 8 + 64 + 1280 = 1353. The fields stay apart only while the first and third are
        // at most 7 and the second at most 3.
        w.u32((uint32_t)rs[RS_RATE_A + r] | (uint32_t)rs[RS_RATE_B + r] << 3 | (uint32_t)rs[RS_RATE_C + r] << 5 |
              (uint32_t)rs[RS_RATE_D + r] << 8);
        for (uint32_t a : kCounterArrays) w.u32(wlan_get_le32(rs + a + 4 * r));
      }
    }
    A_ASSERT(w.off == len);
    if (!send_slot(slot, WMI_LL_PEER_EVENTID, len)) {
      WLAN_MSG(MSG_LEGACY_ERROR, "link stats: no event for peer event %u of vdev %u", e, v->id);
      return;
    }
  }
}

// ---- radio --------------------------------------------------------------------------------

void wlan_stats_radio_event(const uint32_t* req) {
  wlan_dev* d = g_wlan_dev;
  wlan_stats_ctx* c = ctx();
  if (!d || !c) return;
  for (uint32_t m = 0; m < d->mac_count && m < WAL_MAX_MACS; ++m) {
    wlan_ll_radio& r = c->radio[m];
    wal_pdev* p = d->wal_devs[m];
    // Set from the moment the radio event is sent until the bin-counter buffer is released, so a
    // quick second request cannot restart a report that is still going out.
    if (r.radio_in_progress) {
      WLAN_MSG(MSG_LEGACY_MED, "link stats: radio event of MAC %u still in progress", m);
      continue;
    }
    // Closing and reopening the current channel at one and the same time brings its running stay
    // into the totals without a gap. The copy is needed because the reopening writes r.cur.
    if (p && p->power_state == PDEV_POWER_ON && r.chan_start) {
      const wlan_ll_chan_copy cur = r.cur;
      const uint64_t now = now_us(p);
      wlan_stats_chan_close(p, m, now);
      wlan_stats_chan_open(p, m, &cur, now);
    }
    uint32_t slot = 0;
    uint8_t* b = take_slot(SLOT_RADIO, SLOT_RADIO, &slot);
    if (!b) return;
    // Relies on chan_count being the exact list length, as the assertion after the loop checks.
    // Three channels give 344 + 108 = 452 bytes.
    const uint32_t len = RADIO_FIXED + RADIO_CHAN_BYTES * r.chan_count;
    wmi_tlv_writer w = {b, len};
    w.tlv(WMITLV_TAG_LL_RADIO_HDR, 20);
    w.u32(req[WMI_STATS_W_ARG]);
    w.u32(d->mac_count);
    w.u32(1);
    // Three of the header's five words were written; the seek to byte 24 leaves the other two at
    // 0.
    w.seek(24);
    w.tlv(WMITLV_TAG_ARRAY_STRUC, 312);
    const uint32_t base = w.off;
    w.tlv(WMITLV_TAG_LL_RADIO, 308);
    w.u32(m);
    w.u32(r.radio_on_ms);
    w.u32(0);  // transmit time: the pdev's transmit counters (none kept here)
    w.u32(0);  // receive time
    w.u32(r.scan_total_ms);
    for (uint32_t i = 0; i < 4; ++i) w.u32(r.scan_ms[i]);  // modules 46, 50, 5, 29
    w.u32(r.reserved20);
    w.u32(r.chan_count);
    // Leaves a table of 64 words at 0.
    w.seek(w.off + 4 * 64);
    w.u32(r.scan_ms[5]);  // module 16
    w.u32(r.scan_ms[4]);  // module 49
    A_ASSERT(w.off == base + 312);
    w.tlv(WMITLV_TAG_ARRAY_STRUC, RADIO_CHAN_BYTES * r.chan_count);
    for (const wlan_ll_chan* n = r.head; n; n = n->next) {
      w.tlv(WMITLV_TAG_LL_CHANNEL, 32);
      w.u32(n->width);
      w.u32(n->freq);
      w.u32(n->center0);
      w.u32(n->center1);
      w.u32(n->on_ms);
      w.u32(n->cca_busy_ms);
      w.u32(n->c3_ms);
      if (n->rx_ms > n->cca_busy_ms) WLAN_MSG(MSG_LEGACY_MED, "RADIO_LINK_STATS rx_time greater than cca_busy_time");
      // Caps the receive time at the busy time so the host does not see more receiving than busy
      // time on a channel.
      w.u32(n->rx_ms < n->cca_busy_ms ? n->rx_ms : n->cca_busy_ms);
    }
    A_ASSERT(w.off == len);
    if (!send_slot(slot, WMI_LL_RADIO_EVENTID, len)) {
      WLAN_MSG(MSG_LEGACY_ERROR, "link stats: no event for the radio of MAC %u", m);
      return;
    }
    // Raised before the loop below, whose condition tests it. A chunk that cannot be sent lowers
    // it again, which also ends the loop.
    r.radio_in_progress = 1;
    r.bin_progress = 0;
    while (r.radio_in_progress && r.bin_progress < WLAN_LL_BIN_COUNTERS) wlan_stats_bin_counters_send(m);
  }
}

void wlan_stats_bin_counters_send(uint32_t m) {
  wlan_ll_radio* r = radio_of(m);
  wlan_dev* d = g_wlan_dev;
  if (!r || !d || m >= WAL_MAX_MACS) return;
  const uint32_t start = r->bin_progress;
  // What is left, limited to 448 words. As 180 is below that limit, the first chunk already
  // carries everything: start 0, n 180.
  uint32_t n = WLAN_LL_BIN_COUNTERS - start;
  if (n > WLAN_LL_BIN_CHUNK) n = WLAN_LL_BIN_CHUNK;
  uint32_t slot = 0;
  uint8_t* b = take_slot(SLOT_BINS0 + m, SLOT_BINS0 + m, &slot);
  if (!b) {
    // Giving up resets both fields, otherwise the MAC would count as busy and later radio requests
    // would be skipped.
    r->bin_progress = 0;
    r->radio_in_progress = 0;
    return;
  }
  const uint32_t len = BIN_HDR_BYTES + 4 * n;
  wmi_tlv_writer w = {b, len};
  w.tlv(WMITLV_TAG_BIN_COUNTERS, 20);
  w.u32(WLAN_LL_BIN_COUNTERS);
  w.u32(n);
  w.u32(start);
  w.u32(m);
  w.u32(0);
  w.tlv(WMITLV_TAG_ARRAY_UINT32, 4 * n);
  uint32_t words[WLAN_LL_BIN_COUNTERS] = {};
  // The copy reports bytes, hence the division by 4. Words beyond what was copied go out as 0, so
  // the event keeps its announced length.
  const uint32_t got = wal_pdev_stats_copy_bin_counters(&g_wal_pdev_bin_counters, words, 4 * n, start) / 4;
  for (uint32_t i = 0; i < n; ++i) w.u32(i < got ? words[i] : 0);
  A_ASSERT(w.off == len);
  // Advanced before sending because slot_release compares this value with 180 to decide that the
  // report is over.
  r->bin_progress = (uint16_t)(start + n);
  if (!send_slot(slot, WMI_BIN_COUNTERS_EVENTID, len)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "link stats: no event for the bin counters of MAC %u", m);
    r->bin_progress = 0;
    r->radio_in_progress = 0;
  }
}

// ---- channel list -------------------------------------------------------------------------

void wlan_stats_chan_close(wal_pdev* p, uint32_t mac, uint64_t now) {
  wlan_ll_radio* r = radio_of(mac);
  if (!r || !r->chan_start || !p) return;
  uint32_t c1 = 0, c3 = 0, rxc = 0;
  read_counters(p, &c1, &c3, &rxc);
  uint32_t busy = 0, c3_ms = 0;
  // The MIB deltas count only while the MAC is on; otherwise busy and c3_ms start from 0.
  if (p->power_state == PDEV_POWER_ON) {
    // Unsigned subtraction gives the right delta even when a counter has wrapped once since the
    // last reading.
    const uint32_t d1 = c1 - r->mib_c1, d3 = c3 - r->mib_c3;
    if (d1 > d3) {
      // Clock ticks to microseconds to units of 1024 us. With d1 = 122880000 and d3 = 12288000
      // this is (1024000 - 102400) / 1024 = 900, and c3_ms becomes 100.
      busy = (d1 / MAC_CLOCK_PER_US - d3 / MAC_CLOCK_PER_US) / 1024;
      c3_ms = (d3 / MAC_CLOCK_PER_US) / 1024;
    }
  }
  const uint32_t rx = (rxc - r->rx_counter) / 1024;
  if (rx > busy) {
    WLAN_MSG(MSG_LEGACY_MED,
             "RADIO_LINK_STATS rx_time is greater than cca_busy_time, rx_time delta:%d cca_busy_time delta:%d", rx,
             busy);
    // Receiving implies a busy medium, so busy is raised to the receive time; per stay, rx is thus
    // at most busy.
    busy = rx;
  }
  // A clock that reads earlier than the start counts as no time instead of wrapping to a huge
  // value.
  const uint32_t on = now >= r->chan_start ? ms(now - r->chan_start) : 0;
  wlan_ll_chan* prev = nullptr;
  wlan_ll_chan* n = r->cur.freq ? find_chan(r, r->cur.freq, &prev) : nullptr;
  // There is no node when the channel list was full at opening. The stay then still counts in the
  // radio's totals below, so these can exceed the sum over the channels.
  if (n) {
    n->width = r->cur.width;
    n->center0 = r->cur.center0;
    n->center1 = r->cur.center1;
    n->on_ms += on;
    n->cca_busy_ms += busy;
    n->c3_ms += c3_ms;
    n->rx_ms += rx;
  }
  r->radio_on_ms += on;
  r->busy_acc += busy;
  // Zero marks the channel as closed, and the next close returns at once.
  r->chan_start = 0;
  r->rx_counter = 0;
}

// Makes `ch` the current channel and takes the reference readings that the next close subtracts. A
// frequency of 0 is refused because it marks a free node.
void wlan_stats_chan_open(wal_pdev* p, uint32_t mac, const wlan_ll_chan_copy* ch, uint64_t now) {
  wlan_ll_radio* r = radio_of(mac);
  if (!r || !ch || !ch->freq || !p) return;
  wlan_ll_chan* prev = nullptr;
  wlan_ll_chan* n = find_chan(r, ch->freq, &prev);
  if (n) {
    // A channel seen before keeps its node and its accumulated times; only its place in the list
    // changes. Its width and centres are refreshed at the close.
    move_to_tail(r, n, prev);
  } else if (r->chan_count < WLAN_LL_MAX_CHANNELS && (n = alloc_chan(mac))) {
    memset(n, 0, sizeof *n);
    n->freq = ch->freq;
    n->width = ch->width;
    n->center0 = ch->center0;
    n->center1 = ch->center1;
    if (r->tail) r->tail->next = n;
    else r->head = n;
    r->tail = n;
    // Must go up together with the linking, since the radio event takes its length from this
    // count.
    ++r->chan_count;
  }
  uint32_t c1 = 0, c3 = 0, rxc = 0;
  read_counters(p, &c1, &c3, &rxc);
  if (p->power_state == PDEV_POWER_ON) {
    r->mib_c1 = c1;
    r->mib_c3 = c3;
  }
  r->chan_start = now ? now : 1;
  r->rx_counter = rxc;
  // Done even when no node could be had, so that the stay is still timed.
  r->cur = *ch;
}

void wlan_stats_radio_pdev_event(void* pdev, wal_pdev_event* ev, void*) {
  wal_pdev* p = static_cast<wal_pdev*>(pdev);
  if (!p || !ev) return;
  const uint32_t mac = p->pdev_id;
  wlan_ll_radio* r = radio_of(mac);
  if (!r) return;
  const uint64_t now = now_us(p);
  switch (ev->type) {
    case WAL_PDEV_EVT_CHAN_CHANGE: {
      // Frequency in the low half, first centre in the high half: 0x145a143c means 5180 with
      // centre 5210.
      const uint32_t new_word = ev->data[1];
      wlan_ll_chan_copy ch = {};
      ch.freq = (uint16_t)new_word;
      ch.center0 = (uint16_t)(new_word >> 16);
      // The event word has no width, so it is derived from the phy mode in the MAC's current
      // channel.
      ch.width = (uint16_t)wlan_phymode_to_chan_width(p->cur_chan.phy_mode);
      ch.valid = 1;
      // Close must come first: it books the elapsed time on r->cur, which the open replaces.
      wlan_stats_chan_close(p, mac, now);
      wlan_stats_chan_open(p, mac, &ch, now);
      r->cur_freq = ch.freq;
      break;
    }
    case WAL_PDEV_EVT_POWER_REQ:
      if (ev->data[1] == 1 || ev->data[1] == 3) wlan_stats_chan_close(p, mac, now);
      break;
    case WAL_PDEV_EVT_POWER_DONE:
      // Reopens the channel left at power-down, but only if there ever was one. The times restart
      // here, so the powered-down span is not counted.
      if (ev->data[1] == 2 && r->cur.freq) {
        const wlan_ll_chan_copy saved = r->cur;
        wlan_stats_chan_open(p, mac, &saved, now);
      }
      break;
    default: break;
  }
}

// ---- scan time ----------------------------------------------------------------------------

void wlan_stats_scan_event(uint32_t event, uint32_t mac, uint32_t module, uint64_t now) {
  wlan_ll_radio* r = radio_of(mac);
  if (!r) return;
  // Stays -1 for a module that is not in the table; its scans count only in the total.
  int32_t slot = -1;
  for (uint32_t i = 0; i < WLAN_LL_SCAN_SLOTS; ++i)
    if (kScanModules[i] == module) slot = (int32_t)i;
  if (event == SCAN_STARTED) {
    r->scan_start = now ? now : 1;
    if (slot >= 0) r->scan_slot_start[slot] = r->scan_start;
  } else if (event == SCAN_COMPLETED && r->scan_start) {
    if (slot >= 0 && r->scan_slot_start[slot]) r->scan_ms[slot] += ms(now - r->scan_slot_start[slot]);
    r->scan_total_ms += ms(now - r->scan_start);
    r->scan_start = 0;
  }
}

// ---- connection time ----------------------------------------------------------------------

void wlan_stats_conn_time_update(wlan_vdev* v, void* peer, uint32_t kind) {
  wlan_ll_iface* f = iface_of(ctx(), v);
  if (!f || !v->wal) return;
  const uint64_t now = now_us(wal_vdev_get_pdev(v->wal));
  const wlan_peer* p = static_cast<const wlan_peer*>(peer);
  // No peer yet: the vdev counts as unassociated from now on.
  if (!p) {
    f->unassoc_start = now ? now : 1;
    return;
  }
  // A station's connection is the association of its BSS peer.
  if (v->type != WLAN_VDEV_TYPE_STA || p->type != WLAN_PEER_TYPE_BSS) return;
  if (kind == 2) {
    if (f->unassoc_start) f->unassoc_time_ms += ms(now - f->unassoc_start);
    f->unassoc_start = 0;
    f->assoc_start = now ? now : 1;
  } else if (kind == 1) {
    if (f->assoc_start) f->assoc_time_ms += ms(now - f->assoc_start);
    f->assoc_start = 0;
    f->unassoc_start = now ? now : 1;
  }
}

// Without an interface record both outputs are left untouched, so callers set them beforehand, as
// the interface event does with 0.
void wlan_stats_conn_time_read(wlan_vdev* v, uint64_t now, uint32_t* a, uint32_t* u) {
  wlan_ll_iface* f = iface_of(ctx(), v);
  if (!f) return;
  *a = f->assoc_start ? ms(now - f->assoc_start) : f->assoc_time_ms;
  *u = f->unassoc_start ? ms(now - f->unassoc_start) : f->unassoc_time_ms;
}

// ---- clear --------------------------------------------------------------------------------

void wlan_stats_vdev_clear_post(wal_vdev* vdev, uint32_t mask) {
  void* b = cmnos_thread_msg_buf_try_alloc(wlan_thread_get(WLAN_THREAD_RT), WLAN_THREAD_MSG_STATS_VDEV_CLEAR,
                                           sizeof(vdev_clear_msg));
  if (!b) {
    WLAN_MSG(MSG_LEGACY_ERROR, "link stats: no message for the clear %#x", mask);
    return;
  }
  const vdev_clear_msg m = {mask, vdev};
  // The buffer has to be filled between allocation and sending, as the thread may read it from the
  // send onwards.
  memcpy(b, &m, sizeof m);
  cmnos_thread_msg_buf_send(wlan_thread_get(WLAN_THREAD_RT));
}

// Handles the interface, peer and radio bits in that order. Local records are cleared at once,
// while WAL counters are cleared when the thread reaches the posted messages, so an event built
// right after this call can still show their old values.
void wlan_stats_ll_clear(uint32_t mask, wlan_vdev* v, const uint8_t* peer_mac) {
  wlan_stats_ctx* c = ctx();
  wlan_ll_iface* f = iface_of(c, v);
  if (!f || !v->wal) {
    WLAN_MSG(MSG_LEGACY_ERROR, "link stats: clear %#x without vdev", mask);
    return;
  }
  if (mask & CLR_IFACE) {
    // The bits rank: 0x10 clears everything and makes 0x20 irrelevant, and only when neither is
    // set are the remaining interface bits handed to the WAL as they came. A mask of 0xf0
    // therefore takes this first branch.
    if (mask & CLR_IFACE_ALL) {
      const uint64_t now = now_us(wal_vdev_get_pdev(v->wal));
      // Noted so that the state survives the clear: whichever period applies restarts at now, and
      // the other stays at 0.
      const bool assoc = f->assoc_start != 0;
      memset(f->iface_w, 0, sizeof f->iface_w);
      f->iface_w6 = f->word7 = 0;
      f->assoc_time_ms = f->unassoc_time_ms = 0;
      f->rtt_init_ms = f->rtt_resp_ms = 0;
      memset(f->table, 0, sizeof f->table);
      wlan_stats_vdev_clear_post(v->wal, WAL_CLR_BLOCKS);
      wlan_stats_vdev_clear_post(v->wal, WAL_CLR_AC);
      f->assoc_start = assoc ? (now ? now : 1) : 0;
      f->unassoc_start = assoc ? 0 : (now ? now : 1);
    } else if (mask & CLR_IFACE_COUNTERS) {
      memset(f->iface_w, 0, sizeof f->iface_w);
      wlan_stats_vdev_clear_post(v->wal, WAL_CLR_BLOCKS);
    } else {
      wlan_stats_vdev_clear_post(v->wal, mask & CLR_IFACE);
    }
    f->ps_word &= ~PS_REPORTED_MASK;
    f->iface_w0 = 0;
  }
  if (mask & CLR_PEER) {
    wlan_dev* d = v->dev;
    // Bit 9 without an address clears no single peer.
    if ((mask & CLR_PEER_ONE) && peer_mac) {
      wlan_peer* p = wlan_vdev_find_peer(v, peer_mac);
      if (p && p->wal)
        cmnos_thread_msg_send_by_any(wlan_thread_get(WLAN_THREAD_RT), WLAN_THREAD_MSG_STATS_PEER_CLEAR, 0, 0, p->wal,
                                     nullptr);
    }
    // Goes through the device's whole peer table, so peers of other vdevs are cleared as well.
    if (mask & CLR_PEER_ALL)
      for (uint32_t i = 0; d && i < wlan_peer_table_rows(d); ++i) {
        wlan_peer* p = wlan_peer_table_row(d, i);
        if (p && p->wal)
          cmnos_thread_msg_send_by_any(wlan_thread_get(WLAN_THREAD_RT), WLAN_THREAD_MSG_STATS_PEER_CLEAR, 0, 0,
                                       p->wal, nullptr);
      }
  }
  if (mask & CLR_RADIO) {
    wlan_dev* d = v->dev;
    for (uint32_t m = 0; d && m < d->mac_count && m < WAL_MAX_MACS; ++m) {
      wlan_ll_radio& r = c->radio[m];
      wal_pdev* p = d->wal_devs[m];
      if (mask & CLR_RADIO_ALL) {
        // Read before the close, which sets chan_start to 0.
        const bool open = r.chan_start != 0;
        const wlan_ll_chan_copy cur = r.cur;
        const uint64_t now = now_us(p);
        // The running stay is booked first and then wiped with the rest; the reopening takes new
        // reference readings, so time from before the clear cannot come back at the next close.
        wlan_stats_chan_close(p, m, now);
        r.radio_on_ms = r.scan_total_ms = 0;
        r.scan_start = 0;
        memset(r.scan_ms, 0, sizeof r.scan_ms);
        memset(r.scan_slot_start, 0, sizeof r.scan_slot_start);
        r.busy_acc = 0;
        radio_clear_counters(&r);
        if (open) wlan_stats_chan_open(p, m, &cur, now);
      }
      // Keeps on_ms and clears only the busy, third-counter and receive times.
      if (mask & CLR_RADIO_BUSY)
        for (wlan_ll_chan* n = r.head; n; n = n->next) n->cca_busy_ms = n->c3_ms = n->rx_ms = 0;
      if (mask & CLR_RADIO_W20) {
        r.reserved20 = 0;
        r.rx_counter = 0;
        radio_clear_counters(&r);
      }
      if (mask & CLR_RADIO_SCAN) {
        r.scan_total_ms = 0;
        // With the start at 0, the completion of a scan now under way is ignored instead of adding
        // time from before the clear.
        r.scan_start = 0;
        memset(r.scan_ms, 0, sizeof r.scan_ms);
        memset(r.scan_slot_start, 0, sizeof r.scan_slot_start);
      }
    }
  }
}

// ---- one peer value -----------------------------------------------------------------------

void wlan_stats_peer_value_event(uint32_t vdev_id, const uint8_t* mac, uint32_t kind) {
  wlan_dev* d = g_wlan_dev;
  wlan_vdev* v = d ? wlan_vdev_find_vdev(d, vdev_id) : nullptr;
  if (v && wlan_vdev_is_free(v)) v = nullptr;
  const wlan_peer* p = v && mac ? wlan_vdev_find_peer(v, mac) : nullptr;
  uint32_t value = 0, status = 1;
  // Kind 1 reads parameter 65 and kind 4 reads 68; the range check keeps other kinds from reaching
  // unrelated parameters.
  if (p && p->wal && kind >= 1 && kind <= 4 && wal_peer_get_param(p->wal, PEER_PARAM_FIRST + kind - 1, &value) == 0)
    status = 0;
  if (status) value = 0;
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, PEER_VALUE_BYTES);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "link stats: no event for the peer value");
    return;
  }
  // Eight zeroed bytes for a six-byte address, so that it can be read as a 32-bit and a 16-bit
  // word and a null address goes out as zeros.
  uint8_t m[8] = {};
  if (mac) memcpy(m, mac, 6);
  wmi_tlv_writer w = {ev->payload, PEER_VALUE_BYTES};
  w.tlv(WMITLV_TAG_PEER_VALUE, 24);
  w.u32(vdev_id);
  w.u32(wlan_get_le32(m));
  w.u32(wlan_get_le16(m + 4));
  w.u32(kind);
  // Turns the value into dBm: 40 is sent as -56. On failure the value is 0 and the word reads -96,
  // so the status has to be looked at first.
  w.u32(value - 96);
  w.u32(status);
  wmi_event_send_or_free(ev, WMI_STATS_PEER_VALUE_EVENTID, PEER_VALUE_BYTES);
}

// ---- big data -----------------------------------------------------------------------------

void wlan_send_big_data_to_host(wlan_vdev* v) {
  wlan_ll_iface* f = iface_of(ctx(), v);
  if (!f) return;
  // TLV header, vdev id and 21 words; growing the block in the context changes this length with
  // it.
  constexpr uint32_t len = WMITLV_HDR_LEN + 4 + 4 * WLAN_LL_BIG_DATA_WORDS;
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_4, len);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "WMI_VDEV_SEND_BIG_DATA_EVENTID Err mem alloc failed ");
    return;
  }
  wmi_tlv_writer w = {ev->payload, len};
  w.tlv(WMITLV_TAG_VDEV_BIG_DATA, len - WMITLV_HDR_LEN);
  w.u32(v->id);
  for (uint32_t x : f->big_data) w.u32(x);
  WLAN_MSG(MSG_LEGACY_HIGH, "wlan_send_big_data_to_host : VDEV EVT:WMI_VDEV_SEND_BIG_DATA_EVENTID vdevId=%d time=%d",
           v->id, (uint32_t)now_us(v->wal ? wal_vdev_get_pdev(v->wal) : nullptr));
  wmi_event_send_or_free(ev, WMI_VDEV_BIG_DATA_EVENTID, len);
}

// ---- peer reachability --------------------------------------------------------------------

namespace {
// Result 1 means that the peer acknowledged the probe and 0 that it did not; vdev and address come
// from the request kept in the context.
void reach_report(wlan_stats_ctx* c, uint32_t result) {
  constexpr uint32_t len = 20;
  wmi_event_buf* ev = wlan_stats_alloc_event(len);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "stats: no event for the reachability result");
    return;
  }
  wmi_tlv_writer w = {ev->payload, len};
  w.tlv(WMITLV_TAG_PEER_REACH, 16);
  w.u32(result);
  w.u32(c->reach_req.vdev_id);
  w.u32(c->reach_req.mac_lo);
  w.u32(0);
  wmi_event_send_or_free(ev, WMI_PEER_REACH_EVENTID, len);
}
}  // namespace

namespace {
// Static because the completion arrives after probe_send has returned. There is only one, matching
// the single request the context keeps.
WLAN_BSS wal_local_txcomp_ctx g_probe_done;

// Looked up afresh for each try instead of keeping a pointer, since the peer or its vdev may be
// gone by the time a completion arrives.
wlan_peer* probe_peer(wlan_dev* d, wlan_stats_ctx* c) {
  wlan_vdev* v = wlan_vdev_find_vdev(d, c->reach_req.vdev_id);
  if (!v || wlan_vdev_is_free(v)) return nullptr;
  uint8_t mac[8] = {};
  wlan_put_le32(mac, c->reach_req.mac_lo);
  wlan_put_le32(mac + 4, c->reach_req.mac_hi);
  return wlan_vdev_find_peer(v, mac);
}

// Sends the null data frame (access category 3); false when it could not be queued.
bool probe_send(wlan_dev* d, wlan_stats_ctx* c) {
  wlan_peer* p = probe_peer(d, c);
  if (!p) return false;
  g_probe_done = {wlan_stats_peer_probe_done, d};
  // The result says only that the frame was queued; whether it got through is reported later to
  // wlan_stats_peer_probe_done.
  return wlan_mgmt_local_send_nullfunc(p->vdev, p, 0, 0, 3, WAL_RATE_DEFAULT, &g_probe_done) == 0;
}

// A failed try: again while tries remain, else the peer is reported unreachable.
void probe_retry(wlan_dev* d, wlan_stats_ctx* c) {
  // The first send is counted too. With a maximum of 3, failures bring the count to 1 and 2, each
  // followed by a send, and the third ends the loop with a report. A try that cannot be queued
  // uses up its count in the same way.
  while (++c->reach_tries < c->reach_max)
    if (probe_send(d, c)) return;
  reach_report(c, 0);
}
}  // namespace

void wlan_stats_peer_probe_done(void* dev, uint32_t status) {
  wlan_dev* d = static_cast<wlan_dev*>(dev);
  wlan_stats_ctx* c = wlan_stats_get_ctx(d);
  if (!c) return;
  if (status == 0) {
    reach_report(c, 1);
    return;
  }
  probe_retry(d, c);
}

void wlan_stats_peer_probe_start(wlan_dev* d, wlan_stats_ctx* c) {
  if (!probe_peer(d, c)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "stats: reachability probe: no such peer on vdev %u", c->reach_req.vdev_id);
    reach_report(c, 0);
    return;
  }
  // Must be reset before sending, because the retries count on from here.
  c->reach_tries = 0;
  if (!probe_send(d, c)) probe_retry(d, c);
}

// ---- channel load ----------------------------------------------------------------------------

namespace {
// The vdev's sample record and its MAC, null without a link or a lower-MAC vdev.
wlan_chan_load* chan_load_of(wlan_vdev* v, wal_pdev** p) {
  wlan_stats_ctx* c = ctx();
  if (!c || !v || v->id >= WLAN_MAX_VDEVS || !v->link || !v->wal) return nullptr;
  *p = wal_vdev_get_pdev(v->wal);
  return *p ? &c->chan_load[v->id] : nullptr;
}
}  // namespace

void wlan_chan_load_sample_start(wlan_vdev* v) {
  wal_pdev* p = nullptr;
  wlan_chan_load* l = chan_load_of(v, &p);
  // A second start must not move the reference readings of a sample that is already running.
  if (!l || l->running) return;
  uint32_t rx = 0;
  l->start_us = now_us(p);
  read_counters(p, &l->c1, &l->c3, &rx);
  l->running = 1;
}

uint32_t wlan_chan_load_sample_elapsed(wlan_vdev* v) {
  wal_pdev* p = nullptr;
  wlan_chan_load* l = chan_load_of(v, &p);
  if (!l || !l->running) return 0;
  // Cut to 32 bits, so the result wraps after about 71 minutes.
  return (uint32_t)(now_us(p) - l->start_us);
}

void wlan_chan_load_sample_stop(wlan_vdev* v) {
  wal_pdev* p = nullptr;
  if (wlan_chan_load* l = chan_load_of(v, &p)) l->running = 0;
}

void wlan_chan_load_sample_update(wlan_vdev* v) {
  wal_pdev* p = nullptr;
  wlan_chan_load* l = chan_load_of(v, &p);
  if (!l || !l->running) return;
  // Has to be read before running is cleared, because the elapsed function returns 0 for a stopped
  // sample.
  const uint32_t elapsed = wlan_chan_load_sample_elapsed(v);
  // Cleared ahead of the checks, so a sample that gets dropped is over as well and a new one can
  // start.
  l->running = 0;
  if (!elapsed) {
    WLAN_MSG(MSG_LEGACY_MED, "chan load: vdev %u sample of 0 us dropped", v->id);
    return;
  }
  uint32_t c1 = 0, c3 = 0, rx = 0;
  read_counters(p, &c1, &c3, &rx);
  const uint32_t d1 = c1 - l->c1, d3 = c3 - l->c3;
  // Dropped because the unsigned subtraction below would otherwise turn into a huge load.
  if (d3 > d1) {
    WLAN_MSG(MSG_LEGACY_MED, "chan load: vdev %u counter 3 ran ahead (%u > %u), sample dropped", v->id, d3, d1);
    return;
  }
  // Busy microseconds as a percentage of the elapsed time: d1 = 60000000 and d3 = 12000000 give
  // 500000 - 100000 = 400000 us, which over 1000000 us is 40.
  const uint64_t load = (uint64_t)(d1 / MAC_CLOCK_PER_US - d3 / MAC_CLOCK_PER_US) * 100 / elapsed;
  if (load > 100) {
    WLAN_MSG(MSG_LEGACY_MED, "chan load: vdev %u load %u above 100, sample dropped", v->id, (uint32_t)load);
    return;
  }
  // The link's weight of the old average: a resource-manager link carries
  // none (its record has no such field), so the latest sample is the average.
  constexpr uint32_t w = 0;
  l->avg = (l->avg * w + (uint32_t)load * (10 - w)) / 10;
  // Called after the average is stored, so power save can read the new value; dropped samples do
  // not reach this point.
  wlan_ps_sta_chan_load_notice(v, 0);
}

int32_t wlan_chan_load_get_avg(wlan_vdev* v) {
  wal_pdev* p = nullptr;
  const wlan_chan_load* l = chan_load_of(v, &p);
  return l ? (int32_t)l->avg : -1;
}

// ---- management receive counters ---------------------------------------------------------

void wlan_stats_mgmt_rx_update(wlan_mgmt_rx_rec* r) {
  wlan_stats_ctx* c = ctx();
  if (!c || !r || !r->frame || r->len < WLAN_MGMT_RX_MIN_BYTES || (r->flags & (WLAN_MGMT_RX_F_DUP | WLAN_MGMT_RX_F_ERR)))
    return;
  wlan_vdev* v = r->vdev;
  wlan_ll_iface* f = iface_of(c, v);
  if (!f || !v->bss_peer) return;
  int32_t rssi = r->rssi;
  if (v->chan && v->wal && rssi != WLAN_STATS_RSSI_INVALID) {
    const uint32_t mode = v->chan->phy_mode <= 5 || v->chan->phy_mode == 7 ? 1 : 0;
    rssi = wal_pdev_rssi_to_dbm(wal_vdev_get_pdev(v->wal), rssi, mode, v->chan->mhz);
    // Written back for the caller, and before the frame type is tested, so the record is converted
    // for non-management frames too.
    r->rssi = rssi + 96;
  }
  const uint8_t fc = r->frame[0];
  // Bits 2 and 3 of the first frame-control byte hold the 802.11 frame type, which is 0 for
  // management.
  if (fc & 0x0c) return;  // not a management frame
  // A running average without a division of the sum: an eighth is taken off and an eighth of the
  // new value added. At a steady -56 dBm the added part is 40 / 8 = 5, and starting from 0 the
  // average climbs to 40, where it stays. The mask keeps the added part within 0 to 31.
  f->mgmt_rssi_avg = f->mgmt_rssi_avg - f->mgmt_rssi_avg / 8 + ((uint32_t)((rssi + 96) / 8) & 31);
  WLAN_MSG(MSG_LEGACY_LOW, "mgmt rx: subtype 0x%x rssi %d avg %u", fc, rssi, f->mgmt_rssi_avg);
  ++f->mgmt_count;
  // 0x80 is a beacon and 0xd0 an action frame; other management subtypes show only in mgmt_count.
  if (fc == 0x80) ++f->bcn_count;
  else if (fc == 0xd0) ++f->action_count;
}

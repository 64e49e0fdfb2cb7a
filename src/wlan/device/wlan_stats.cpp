// Firmware statistics: the host's request, the pass of 0x1d004 events that
// answers it, its periodic timer and the side events.
//
// Flow: the request (command 0x16001) is kept in the device's statistics
// context; a pass then calls the processor until every cursor is back at 0.
// Each processor call plans one event first: the pdev record, then vdev,
// peer, filter, vdev extension and second extension records, each kind
// walking its slots or rows from its cursor while the next record still
// fits in the 372-byte payload. A kind that no longer fits stays unfinished
// and closes the event for every later kind. The planned event is then
// allocated at its exact size and written; the event that finishes every
// requested kind, or that took the last free class-2 event, ends the pass
// (bit 0 of header word 48) and clears the cursors.
//
// The host names a vdev for the short vdev record and for the counter
// reset: an id outside the slots or on a free slot refuses the request.
// Records whose lower-MAC blocks cannot be read are left out and not
// counted, so the counts always match what the event carries.
#include "wlan/device/wlan_stats.h"

#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog_cfg.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_timer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/zn_wal_phy_dev_caps.h"
#include "wal/core/obj/zn_wal_phy_dev_param.h"
#include "whal/whal_main.h"
#include "whal/whal_reset.h"
#include "wlan/device/wlan_brssi_mon.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wal/core/wal_timer.h"
#include "wal/core/zn_wal_peer.h"
#include "wal/core/zn_wal_phy_dev_param.h"
#include "wal/core/zn_wal_vdev.h"

CMNOS_ASSERT_FILE("wlan_stats");

namespace {

enum : uint32_t {
  PDEV_POWER_ON = 2,
  DEV_FLAG_LAST_SLOT = 0x80,      // device flag byte: the walk includes the last vdev slot
  PERIODS = 5,
  TX_REC_WORDS = WAL_VDEV_TX_AC_COUNTERS,
  RX_REC_WORDS = WAL_VDEV_RX_AC_COUNTERS,
  ACS = 4,
  BLOCK4_WORDS = 98,
  PER_C_WORDS = 24,
  PER_D_WORDS = 21,
  PER_A_WORDS = 24,
  PER_B_WORDS = 21,
  RS_LAST_RX_RATE = 700,          // rate-statistics block: u16 last receive rate
  RS_COUNTERS3 = 708,             // u32[10]
  RS_WORD_1248 = 1248,
  RS_WORD_1256 = 1256,
  RS_WORD_1260 = 1260,
  RS_BYTES = 2512,
  RSSI_NONE = 0x80,
  CONV_NONE = 0xff,
  PARAM_PEER_SNR = 19,
  PEER_TX_RATE_MASK = 0xffffff,
  RESET_WORD_A = 40,              // block-4 words of the short vdev record (and the reset)
  RESET_WORD_B = 41,
  FREQ_5G = 3000,
  DIAG_PER_SUMMARY = 6675,
};

// What one event will carry.
struct plan {
  uint32_t size = WLAN_STATS_FIXED_BYTES;
  bool closed = false;                  // a kind did not fit: nothing more goes in
  int32_t pdev_mac = -1;
  uint8_t vdevs[WLAN_MAX_VDEVS];
  uint32_t n_vdevs = 0;
  bool short_vdev = false;
  uint16_t peers[WLAN_STATS_EVENT_MAX / WLAN_STATS_PEER_REC];
  bool peer_ext[WLAN_STATS_EVENT_MAX / WLAN_STATS_PEER_REC];
  uint32_t n_peers = 0, n_peer_ext = 0;
  uint8_t filters[WLAN_MAX_VDEVS];
  uint32_t n_filters = 0;
  uint8_t vdev_exts[WLAN_MAX_VDEVS];
  uint32_t n_vdev_exts = 0;
  uint16_t peer_ext2[WLAN_STATS_EVENT_MAX / WLAN_STATS_PEER_EXT2_REC];
  uint32_t n_peer_ext2 = 0;

  bool fits(uint32_t rec) const { return WLAN_STATS_EVENT_MAX - size > rec; }
  uint32_t bytes() const {
    return (pdev_mac >= 0 ? (uint32_t)WLAN_STATS_PDEV_REC : 0u) + n_vdevs * WLAN_STATS_VDEV_REC +
           (short_vdev ? (uint32_t)WLAN_STATS_VDEV_SHORT_REC : 0u) + n_peers * WLAN_STATS_PEER_REC +
           n_filters * WLAN_STATS_BCNFLT_REC + n_peer_ext * WLAN_STATS_PEER_EXT_REC;
  }
};

wlan_stats_ctx* ctx_of(wlan_dev* d) { return wlan_stats_get_ctx(d); }

uint32_t mac_count(const wlan_dev* d) { return d->mac_count; }

// The vdev slots every vdev kind visits.
uint32_t vdev_slots(const wlan_dev* d) {
  const uint32_t n = wlan_dev_vdev_slots(d);
  if (d->nan_concurrency & DEV_FLAG_LAST_SLOT) return n;
  return n ? n - 1 : 0;
}
wlan_vdev* slot_vdev(wlan_dev* d, uint32_t i) {
  wlan_vdev* v = i < WLAN_MAX_VDEVS ? d->vdevs[i] : nullptr;
  return v && !wlan_vdev_is_free(v) && v->wal ? v : nullptr;
}
uint32_t peer_rows(const wlan_dev* d) {
  const uint32_t n = wlan_peer_table_rows(d);
  return n < WLAN_MAX_PEER_ROWS ? n : WLAN_MAX_PEER_ROWS;
}
wlan_peer* report_peer(wlan_dev* d, uint32_t i) {
  static constexpr uint8_t zero[6] = {};
  wlan_peer* p = wlan_peer_table_row(d, i);
  if (!p || !memcmp(p->mac_addr, zero, 6) || p->type == WLAN_PEER_TYPE_HIDDEN) return nullptr;
  return p;
}
// The peer's PER blocks (and its rate-statistics block) can be read.
bool per_readable(const wlan_peer* p) { return p && p->wal && p->wal->stats; }

bool kind_pdev(const wlan_stats_ctx* c) { return c->pdev_period_ms || (c->req.stats_flags & WLAN_STATS_PDEV); }
bool kind_vdev(const wlan_stats_ctx* c) {
  return c->vdev_period_ms || (c->req.stats_flags & (WLAN_STATS_VDEV | WLAN_STATS_VDEV_SHORT));
}
bool kind_peer(const wlan_stats_ctx* c) { return c->peer_period_ms || (c->req.stats_flags & WLAN_STATS_PEER); }
bool kind_bcnflt(const wlan_stats_ctx* c) { return c->bcnflt_period_ms || (c->req.stats_flags & WLAN_STATS_BCNFLT); }
bool kind_vdev_ext(const wlan_stats_ctx* c) { return c->req.stats_flags & WLAN_STATS_VDEV_EXT; }
bool kind_peer_ext2(const wlan_stats_ctx* c) { return c->req.stats_flags & WLAN_STATS_PEER_EXT2; }
// The short vdev record takes the place of the vdev records.
bool short_vdev_mode(const wlan_stats_ctx* c) {
  return c->req.req_pdev && (c->req.stats_flags & WLAN_STATS_VDEV_SHORT);
}

void clear_cursors(wlan_stats_ctx* c) {
  c->pdev_cursor = c->vdev_cursor = c->peer_cursor = c->bcnflt_cursor = 0;
  c->vdev_list_count = c->vdev_ext_cursor = c->peer_ext_cursor = 0;
}
bool cursors_clear(const wlan_stats_ctx* c) {
  return !(c->pdev_cursor | c->vdev_cursor | c->peer_cursor | c->bcnflt_cursor | c->vdev_list_count |
           c->vdev_ext_cursor | c->peer_ext_cursor);
}

// Walks one kind from its cursor: a slot is taken only while its record
// fits; the room is tested before the slot is looked at.
template <typename Reportable, typename Take>
void walk(plan& pl, uint8_t& cursor, uint32_t count, uint32_t rec, Reportable reportable, Take take) {
  while (cursor < count) {
    if (!pl.fits(rec)) {
      pl.closed = true;
      return;
    }
    const uint32_t i = cursor;
    if (reportable(i)) pl.size += take(i);
    cursor = (uint8_t)(i + 1);
  }
}

// ---- signal values ------------------------------------------------------------------

uint32_t chan_mode_flag(const wlan_vdev_chan* ch) { return ch->phy_mode <= 5 || ch->phy_mode == 7 ? 1 : 0; }
bool chan_5g(const wlan_vdev* v) { return v->chan && v->chan->mhz >= FREQ_5G; }
// The cap of a reported SNR: 95, or 93 on a 5 GHz channel.
int32_t snr_limit(const wlan_vdev* v) { return chan_5g(v) ? WLAN_STATS_SNR_MAX_5G : WLAN_STATS_SNR_MAX; }
int32_t cap_snr_signed(const wlan_vdev* v, int32_t s) { return s > (int32_t)WLAN_STATS_SNR_MAX ? snr_limit(v) : s; }
uint32_t cap_snr_unsigned(const wlan_vdev* v, uint32_t s) {
  return s > WLAN_STATS_SNR_MAX ? (uint32_t)snr_limit(v) : s;
}
wal_pdev* vdev_pdev(const wlan_vdev* v) { return v->wal ? wal_vdev_get_pdev(v->wal) : nullptr; }
int32_t convert(const wlan_vdev* v, int32_t rssi) {
  return wal_pdev_rssi_to_dbm_if_cal(vdev_pdev(v), rssi, chan_mode_flag(v->chan), v->chan->mhz);
}

int32_t beacon_snr(wlan_vdev* v) {
  const int32_t avg = wal_vdev_get_avg_rssi(v->wal, 0);
  if (!v->bss_peer) return avg;
  const int32_t r = (int32_t)brssi_mon_get_bcn_rssi(v);
  int32_t s;
  if (v->chan) {
    if (r == RSSI_NONE) return avg;
    const int32_t c = convert(v, r);
    if (c == CONV_NONE) return avg;
    s = c + WLAN_STATS_RSSI_NF;
  } else {
    if (r == CONV_NONE) return avg;
    s = r;
  }
  wal_vdev_update_snr(v->wal, 0, (uint8_t)s);
  return s;
}

int32_t data_snr(wlan_vdev* v) {
  // "No data" reads as the cap itself.
  if (!wlan_stats_recent_data(v->wal)) return snr_limit(v);
  const int32_t a = wal_vdev_get_avg_rssi(v->wal, 1);
  if (!v->chan) return a;
  const int32_t c = convert(v, a);
  return c == CONV_NONE ? snr_limit(v) : c + (int32_t)WLAN_STATS_RSSI_NF;
}

uint32_t peer_snr(const wlan_peer* p) {
  uint32_t s = 0;
  if (p->wal) wal_peer_get_param(p->wal, PARAM_PEER_SNR, &s);
  return p->vdev ? cap_snr_unsigned(p->vdev, s) : s;
}

uint32_t rs_word(const wal_peer* w, uint32_t at) {
  return w && w->stats ? wlan_get_le32(static_cast<const uint8_t*>(w->stats) + at) : 0;
}
uint32_t rs_sum(const wal_peer* w, uint32_t at, uint32_t words) {
  uint32_t s = 0;
  for (uint32_t i = 0; i < words; ++i) s += rs_word(w, at + 4 * i);
  return s;
}

// Sum of words [from, to] of a PER block copy.
uint32_t sum_words(const uint32_t* b, uint32_t from, uint32_t to) {
  uint32_t s = 0;
  for (uint32_t i = from; i <= to; ++i) s += b[i];
  return s;
}
bool read_per_cd(const wal_peer* w, uint32_t (&c)[PER_C_WORDS], uint32_t (&d)[PER_D_WORDS]) {
  uint32_t n = 0;
  memset(c, 0, sizeof c);
  memset(d, 0, sizeof d);
  return wal_peer_get_per_stats_c(w, c, sizeof c, &n) && wal_peer_get_per_stats_d(w, d, sizeof d, &n);
}

// ---- records ----------------------------------------------------------------------

void put_pdev(wlan_dev* d, wmi_tlv_writer& w, uint32_t mac) {
  wal_pdev* p = mac < WAL_MAX_MACS ? d->wal_devs[mac] : nullptr;
  uint32_t c0 = 0, c1 = 0, c2 = 0, c3 = 0;
  if (p && p->power_state == PDEV_POWER_ON) wal_pdev_get_mib_cycle_counts(p, &c2, &c3, &c0, &c1, nullptr);
  // The PHY's noise floor of chain 0: no PHY service reports it in this build.
  w.u32(0);
  w.u32(c2);
  w.u32(c3);
  w.u32(c0);
  w.u32(c1);
  w.u32(0);  // the pdev word
  w.u32(0);  // the PHY's table value
  uint8_t stat[WLAN_STATS_PDEV_STAT_BYTES] = {};
  if (p) wal_pdev_get_stat(p, 7, stat);
  w.bytes(stat, sizeof stat);
}

void put_vdev(wlan_stats_ctx* c, wmi_tlv_writer& w, wlan_vdev* v) {
  uint32_t tx[WAL_VDEV_STATS_ACS][TX_REC_WORDS] = {}, rx[WAL_VDEV_STATS_ACS][RX_REC_WORDS] = {};
  uint32_t b4[BLOCK4_WORDS] = {};
  uint32_t n = 0;
  wal_vdev_get_tx_ac_stats(v->wal, tx, sizeof tx, &n);
  wal_vdev_get_rx_ac_stats(v->wal, rx, sizeof rx, &n);
  wal_vdev_get_stats_block4(v->wal, b4, sizeof b4, &n);
  const uint32_t start = w.off;
  w.u32(v->id);
  w.u32((uint32_t)cap_snr_signed(v, beacon_snr(v)));
  w.u32((uint32_t)cap_snr_signed(v, data_snr(v)));
  for (uint32_t ac = 0; ac < ACS; ++ac) w.u32(tx[ac][25]);
  uint32_t rx5 = 0;
  for (uint32_t ac = 0; ac < ACS; ++ac) rx5 += rx[ac][5];
  w.u32(rx5);
  for (uint32_t ac = 0; ac < ACS; ++ac) w.u32(tx[ac][27]);
  for (uint32_t ac = 0; ac < ACS; ++ac) {
    uint32_t t = tx[ac][26];
    if (c->tx_percent) t += t * c->tx_percent / 100;
    if (tx[ac][27]) {
      t += tx[ac][27] / 6;
      WLAN_MSG(MSG_LEGACY_LOW, "stats: tx figure %u: word 26 %u, word 27 %u", t, tx[ac][26], tx[ac][27]);
    }
    w.u32(t);
  }
  w.u32(b4[39]);
  w.u32(b4[38]);
  w.zeros(WLAN_STATS_VDEV_REC - (w.off - start));
}

void put_short_vdev(wmi_tlv_writer& w, wlan_vdev* v) {
  uint32_t b4[BLOCK4_WORDS] = {};
  uint32_t n = 0;
  wal_vdev_get_stats_block4(v->wal, b4, sizeof b4, &n);
  w.u32(v->id);
  w.u32(b4[RESET_WORD_A]);
  w.u32(b4[RESET_WORD_B]);
}

void put_peer(wmi_tlv_writer& w, const wlan_peer* p) {
  w.bytes(p, 8);  // the row's first 8 bytes: the MAC address and the association id
  w.u32(peer_snr(p));
  w.u32(p->wal ? p->wal->param_rate & PEER_TX_RATE_MASK : 0);
  const uint32_t rx = p->wal && p->wal->stats ? wlan_get_le16(static_cast<const uint8_t*>(p->wal->stats) + RS_LAST_RX_RATE) : 0;
  w.u32(rx * 100);
}

void put_peer_ext(wmi_tlv_writer& w, const wlan_peer* p) {
  uint32_t c[PER_C_WORDS], d[PER_D_WORDS];
  read_per_cd(p->wal, c, d);
  const uint32_t sum = (sum_words(c, 16, 23) + sum_words(d, 14, 20)) | 1u << 31;
  const uint32_t start = w.off;
  w.bytes(p, 8);
  w.zeros(20);
  w.u32(sum);
  w.zeros(WLAN_STATS_PEER_EXT_REC - (w.off - start));
  WLAN_MSG(MSG_LEGACY_LOW, "stats: peer row %u extended word %#x", p->row_index, sum);
}

int32_t data_rssi_chain(wlan_vdev* v, int8_t chain) {
  if (chain == -1) return -1;
  const int32_t c = convert(v, chain);
  if (c == CONV_NONE) return -1;
  return (int8_t)(c + WLAN_STATS_RSSI_NF);
}

void put_vdev_ext(wmi_tlv_writer& w, wlan_vdev* v) {
  w.tlv(WMITLV_TAG_VDEV_EXT_STATS, WLAN_STATS_VDEV_EXT_REC - WMITLV_HDR_LEN);
  int8_t b[2] = {-1, -1};
  wal_vdev_get_avg_rssi_hist(v->wal, 0, b, 1);
  w.u32(v->id);
  w.u32((uint32_t)(int32_t)b[0]);
  w.u32((uint32_t)(int32_t)b[1]);
  w.u32(0xff);
  w.u32(0xff);
  w.zeros(16);
  const bool active = v->state_flags & WLAN_VDEV_ST_UP;
  uint32_t r0 = 0, r1 = 0;
  if (active && v->chan) {
    if (wlan_stats_recent_data(v->wal)) {
      int8_t dr[2] = {-1, -1};
      wal_vdev_get_avg_rssi_hist(v->wal, 1, dr, 1);
      r0 = (uint32_t)data_rssi_chain(v, dr[0]);
      r1 = (uint32_t)data_rssi_chain(v, dr[1]);
    } else {
      r0 = r1 = 0xff;
    }
  }
  w.u32(r0);
  w.u32(r1);
  w.u32(0xff);
  w.u32(0xff);
  w.zeros(16);
  w.u32(active ? wlan_get_le32(v->mac_addr) : 0);
  w.u32(active ? wlan_get_le16(v->mac_addr + 4) : 0);
}

void put_peer_ext2(wmi_tlv_writer& w, const wlan_peer* p) {
  w.tlv(WMITLV_TAG_PEER_EXT2_STATS, WLAN_STATS_PEER_EXT2_REC - WMITLV_HDR_LEN);
  uint32_t c[PER_C_WORDS], d[PER_D_WORDS];
  read_per_cd(p->wal, c, d);
  w.bytes(p, 8);
  w.u32(rs_word(p->wal, RS_WORD_1256));
  w.u32(rs_word(p->wal, RS_WORD_1260));
  w.u32(rs_word(p->wal, RS_WORD_1248));
  w.u32(sum_words(c, 0, PER_C_WORDS - 1) + sum_words(d, 0, PER_D_WORDS - 1) + rs_sum(p->wal, RS_COUNTERS3, 10));
  w.zeros(16);
}

// ---- side events --------------------------------------------------------------------

void send_vdev_list(wlan_dev* d, wlan_stats_ctx* c) {
  const uint32_t slots = vdev_slots(d);
  uint32_t n = 0;
  for (uint32_t i = 0; i < slots; ++i) n += slot_vdev(d, i) != nullptr;
  const uint32_t len = 8 + WMITLV_HDR_LEN + 24 * n;
  wmi_event_buf* ev = wlan_stats_alloc_event(len);
  if (ev) {
    wmi_tlv_writer w = {ev->payload, len};
    w.tlv(WMITLV_TAG_VDEV_LIST, 4);
    w.u32(n);
    w.tlv(WMITLV_TAG_ARRAY_STRUC, 24 * n);
    c->vdev_list_count = 0;
    for (uint32_t i = 0; i < slots; ++i) {
      wlan_vdev* v = slot_vdev(d, i);
      if (!v) continue;
      w.tlv(WMITLV_TAG_VDEV_LIST_ENTRY, 20);
      w.u32(v->id);
      w.zeros(16);
      ++c->vdev_list_count;
    }
    c->vdev_list_count = 0;
    WLAN_MSG(MSG_LEGACY_MED, "stats: vdev list of %u vdevs", n);
    wmi_event_send_or_free(ev, WMI_VDEV_LIST_EVENTID, len);
  } else {
    WLAN_MSG(MSG_LEGACY_ERROR, "stats: no event buffer for the vdev list");
  }
  c->req.stats_flags &= WLAN_STATS_KEPT_AFTER_LIST;
}

void send_mib(wlan_dev* d) {
  // The MAC whose MIB shadow is sent: the device's first MAC.
  const uint32_t mac = 0;
  constexpr uint32_t len = WMITLV_HDR_LEN + 4 * WHAL_MIB_STATS;
  if (d->mac_count == 0) return;
  whalUpdateMibStats(&g_whal_mac_ctx[mac]);
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_STRICT, len);
  if (!ev) ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, len);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "stats: no event buffer for the MIB words");
    return;
  }
  wmi_tlv_writer w = {ev->payload, len};
  w.tlv(WMITLV_TAG_MIB_STATS, 4 * WHAL_MIB_STATS);
  for (uint32_t i = 0; i < WHAL_MIB_STATS; ++i) w.u32(g_whal_reset_shadow[mac].stats[i]);
  wmi_event_send_or_free(ev, WMI_MIB_STATS_EVENTID, len);
}

// The request's vdev, when it names an allocated slot.
wlan_vdev* req_vdev(wlan_dev* d, uint32_t id) {
  if (id >= WLAN_MAX_VDEVS || id >= d->vdev_count) return nullptr;
  return slot_vdev(d, id);
}

void reset_vdev_counters(wlan_dev* d, const wlan_stats_req& r) {
  wlan_vdev* v = req_vdev(d, r.vdev_id);
  if (!v) return;
  v->wal->stats_block4[RESET_WORD_A] = 0;
  v->wal->stats_block4[RESET_WORD_B] = 0;
}

// ---- the timer ------------------------------------------------------------------------

void rearm(wlan_stats_ctx* c) {
  cmnos_timer_disarm(&c->stats_timer);
  if (c->period_ms) cmnos_timer_arm(&c->stats_timer, (uint64_t)c->period_ms * 1000u, 0);
}

}  // namespace

// ---- context ------------------------------------------------------------------------------

wlan_stats_ctx* wlan_stats_get_ctx(wlan_dev* d) { return d ? d->stats_ctx : nullptr; }

void wlan_stats_init(wlan_dev* d) {
  A_ASSERT(d);
  auto* c = static_cast<wlan_stats_ctx*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(wlan_stats_ctx)));
  A_ASSERT(c);
  memset(c, 0, sizeof *c);
  c->dev = d;
  c->reach_max = WLAN_STATS_REACH_TRIES;
  cmnos_timer_setfn(&c->stats_timer, wlan_stats_tmr_fn, d);
  d->stats_ctx = c;
  wlan_stats_ll_init(d, c);
}

wmi_event_buf* wlan_stats_alloc_event(uint32_t size) { return _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_STRICT, size); }

// ---- request --------------------------------------------------------------------------------

void wlan_stats_wmi_request(wlan_dev* d, const wlan_stats_req* r, const wmitlv_array_entry* second) {
  wlan_stats_ctx* c = ctx_of(d);
  A_ASSERT(c);
  if (!r) return;
  const uint32_t f = r->stats_flags;
  // The bits that act on the request's vdev: the probe, and with a MAC the
  // counter reset and the short vdev record.
  const bool names_vdev = (f & WLAN_STATS_REACH) || (r->req_pdev && (f & (WLAN_STATS_VDEV_RESET | WLAN_STATS_VDEV_SHORT)));
  if (names_vdev && !req_vdev(d, r->vdev_id)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "stats: request %#x names vdev %u, which is no allocated slot: refused", f, r->vdev_id);
    return;
  }
  if (f & WLAN_STATS_REACH) {
    c->reach_req = *r;
    c->reach_req.stats_flags &= ~WLAN_STATS_REACH;
    c->reach_max = second && second->count ? wmitlv_array_word(second, 0) : WLAN_STATS_REACH_TRIES;
    if (c->reach_max > WLAN_STATS_REACH_TRIES_MAX) {
      WLAN_MSG(MSG_LEGACY_ERROR, "stats: %u probe tries asked for: %u taken", c->reach_max, WLAN_STATS_REACH_TRIES_MAX);
      c->reach_max = WLAN_STATS_REACH_TRIES_MAX;
    }
    c->reach_tries = 0;
    wlan_stats_peer_probe_start(d, c);
  }
  const uint32_t rest = f & ~WLAN_STATS_REACH;
  if (!rest && (f & WLAN_STATS_REACH)) return;
  c->req = *r;
  c->req.stats_flags = rest;
  clear_cursors(c);
  wlan_stats_run(d);
}

void wlan_stats_run(wlan_dev* d) {
  wlan_stats_ctx* c = ctx_of(d);
  A_ASSERT(c);
  // Every call either advances a cursor or ends the pass; the bound is a
  // guard against a broken invariant.
  for (uint32_t calls = 0; calls < 4 * (WLAN_MAX_PEER_ROWS + WLAN_MAX_VDEVS + WAL_MAX_MACS) + 4; ++calls) {
    wlan_stats_processor(d);
    if (cursors_clear(c)) return;
  }
  A_ASSERT_FAIL();
}

void wlan_stats_processor(wlan_dev* d) {
  wlan_stats_ctx* c = ctx_of(d);
  A_ASSERT(c);
  const uint32_t M = mac_count(d);
  const uint32_t req_pdev = c->req.req_pdev;
  // A pdev beyond the MACs ends the request.
  if (req_pdev > M) {
    WLAN_MSG(MSG_LEGACY_ERROR, "stats: pdev %u of the request is beyond the %u MACs", req_pdev, M);
    clear_cursors(c);
    return;
  }
  if ((c->req.stats_flags & WLAN_STATS_VDEV_RESET) && req_pdev) reset_vdev_counters(d, c->req);

  plan pl;
  bool pdev_only = false;
  // The pdev statistics.
  if (kind_pdev(c)) {
    if (req_pdev == 0) {
      if (c->pdev_cursor < M) {
        pl.pdev_mac = c->pdev_cursor++;
        pl.size += WLAN_STATS_PDEV_REC;
        pdev_only = c->pdev_cursor < M;
      }
    } else if (c->pdev_cursor == 0) {
      A_ASSERT(req_pdev <= WAL_MAX_MACS);
      pl.pdev_mac = (int32_t)req_pdev - 1;
      c->pdev_cursor = 1;
      pl.size += WLAN_STATS_PDEV_REC;
    }
  }
  const uint32_t slots = vdev_slots(d);
  const uint32_t rows = peer_rows(d);
  const bool ext = c->req.stats_flags & WLAN_STATS_PEER_EXT;
  // The vdev and peer statistics.
  if (!pdev_only) {
    if (kind_vdev(c) && !pl.closed) {
      if (short_vdev_mode(c)) {
        A_ASSERT(req_pdev <= WAL_MAX_MACS);
        if (c->vdev_cursor == 0) {
          if (pl.fits(WLAN_STATS_VDEV_SHORT_REC)) {
            c->vdev_cursor = 1;
            if (req_vdev(d, c->req.vdev_id)) {
              pl.short_vdev = true;
              pl.size += WLAN_STATS_VDEV_SHORT_REC;
            }
          } else {
            pl.closed = true;
          }
        }
      } else {
        walk(pl, c->vdev_cursor, slots, WLAN_STATS_VDEV_REC, [&](uint32_t i) { return slot_vdev(d, i) != nullptr; },
             [&](uint32_t i) {
               pl.vdevs[pl.n_vdevs++] = (uint8_t)i;
               return (uint32_t)WLAN_STATS_VDEV_REC;
             });
      }
    }
    if (kind_peer(c) && !pl.closed) {
      const uint32_t rec = ext ? WLAN_STATS_PEER_REC + WLAN_STATS_PEER_EXT_REC : WLAN_STATS_PEER_REC;
      walk(pl, c->peer_cursor, rows, rec, [&](uint32_t i) { return report_peer(d, i) != nullptr; },
           [&](uint32_t i) {
             const bool e = ext && per_readable(report_peer(d, i));
             pl.peer_ext[pl.n_peers] = e;
             pl.peers[pl.n_peers++] = (uint16_t)i;
             pl.n_peer_ext += e;
             return (uint32_t)(WLAN_STATS_PEER_REC + (e ? (uint32_t)WLAN_STATS_PEER_EXT_REC : 0u));
           });
    }
    if (kind_bcnflt(c) && !pl.closed)
      walk(pl, c->bcnflt_cursor, slots, WLAN_STATS_BCNFLT_REC, [&](uint32_t i) { return slot_vdev(d, i) != nullptr; },
           [&](uint32_t i) {
             pl.filters[pl.n_filters++] = (uint8_t)i;
             return (uint32_t)WLAN_STATS_BCNFLT_REC;
           });
    if (kind_vdev_ext(c) && !pl.closed)
      walk(pl, c->vdev_ext_cursor, slots, WLAN_STATS_VDEV_EXT_REC, [&](uint32_t i) { return slot_vdev(d, i) != nullptr; },
           [&](uint32_t i) {
             pl.vdev_exts[pl.n_vdev_exts++] = (uint8_t)i;
             return (uint32_t)WLAN_STATS_VDEV_EXT_REC;
           });
    if (kind_peer_ext2(c) && !pl.closed)
      walk(pl, c->peer_ext_cursor, rows, WLAN_STATS_PEER_EXT2_REC,
           [&](uint32_t i) { return per_readable(report_peer(d, i)); },
           [&](uint32_t i) {
             pl.peer_ext2[pl.n_peer_ext2++] = (uint16_t)i;
             return (uint32_t)WLAN_STATS_PEER_EXT2_REC;
           });
  }
  // Check the event's size.
  const uint32_t bytes = pl.bytes();
  A_ASSERT(pl.size == WLAN_STATS_FIXED_BYTES + bytes + WLAN_STATS_VDEV_EXT_REC * pl.n_vdev_exts +
                          WLAN_STATS_PEER_EXT2_REC * pl.n_peer_ext2);
  A_ASSERT(pl.size <= WLAN_STATS_EVENT_MAX);
  wmi_event_buf* ev = wlan_stats_alloc_event(pl.size);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "stats: no event buffer for %u bytes: the pass ends", pl.size);
    clear_cursors(c);
    return;
  }
  // The event's flags.
  uint32_t flags = 0;
  if (pl.pdev_mac >= 0) flags |= WLAN_STATS_PDEV;
  if (pl.n_vdevs) flags |= WLAN_STATS_VDEV;
  if (pl.short_vdev) flags |= WLAN_STATS_VDEV_SHORT;
  if (pl.n_peers) flags |= WLAN_STATS_PEER;
  if (pl.n_filters) flags |= WLAN_STATS_BCNFLT;
  if (pl.n_vdev_exts) flags |= WLAN_STATS_VDEV_EXT;
  if (pl.n_peer_ext2) flags |= WLAN_STATS_PEER_EXT2;
  // Whether every cursor is at its end.
  bool finished = true;
  if (kind_pdev(c)) finished &= c->pdev_cursor == (req_pdev ? 1u : M);
  if (kind_vdev(c)) finished &= c->vdev_cursor == (short_vdev_mode(c) ? 1u : slots);
  if (kind_peer(c)) finished &= c->peer_cursor == rows;
  if (kind_bcnflt(c)) finished &= c->bcnflt_cursor == slots;
  if (kind_vdev_ext(c)) finished &= c->vdev_ext_cursor == slots;
  if (kind_peer_ext2(c)) finished &= c->peer_ext_cursor == rows;
  const wmi_class_count& cls = g_wmi_svc_ctxt->cls[WMI_EVT_CLASS_LARGE_STRICT];
  const bool last_buffer = cls.in_use >= cls.quota;
  const bool last = finished || last_buffer;

  wmi_tlv_writer w = {ev->payload, pl.size};
  w.tlv(WMITLV_TAG_STATS_EVENT, WLAN_STATS_HDR_BYTES - WMITLV_HDR_LEN);
  w.u32(flags);
  w.u32(pl.pdev_mac >= 0 ? 1 : 0);
  w.u32(pl.n_vdevs);
  w.u32(pl.n_peers);
  w.u32(pl.n_filters);
  w.u32(0);
  w.u32(0);
  w.u32(req_pdev);
  w.u32(pl.short_vdev ? 1 : 0);
  w.u32(pl.n_peer_ext);
  w.u32(pl.n_peer_ext2);
  w.u32(WLAN_STATS_HDR_ALWAYS | (last ? (uint32_t)WLAN_STATS_HDR_LAST : 0u));
  w.zeros(12);
  w.tlv(WMITLV_TAG_ARRAY_BYTE, bytes);
  if (pl.pdev_mac >= 0) put_pdev(d, w, (uint32_t)pl.pdev_mac);
  for (uint32_t i = 0; i < pl.n_vdevs; ++i) put_vdev(c, w, slot_vdev(d, pl.vdevs[i]));
  if (pl.short_vdev) put_short_vdev(w, req_vdev(d, c->req.vdev_id));
  for (uint32_t i = 0; i < pl.n_peers; ++i) put_peer(w, report_peer(d, pl.peers[i]));
  for (uint32_t i = 0; i < pl.n_filters; ++i) w.zeros(WLAN_STATS_BCNFLT_REC);  // no filter table in use
  for (uint32_t i = 0; i < pl.n_peers; ++i)
    if (pl.peer_ext[i]) put_peer_ext(w, report_peer(d, pl.peers[i]));
  w.tlv(WMITLV_TAG_VDEV_EXT_COUNT, 4);
  w.u32(pl.n_vdev_exts);
  w.tlv(WMITLV_TAG_ARRAY_STRUC, WLAN_STATS_VDEV_EXT_REC * pl.n_vdev_exts);
  for (uint32_t i = 0; i < pl.n_vdev_exts; ++i) put_vdev_ext(w, slot_vdev(d, pl.vdev_exts[i]));
  w.tlv(WMITLV_TAG_ARRAY_STRUC, 0);
  w.tlv(WMITLV_TAG_ARRAY_STRUC, WLAN_STATS_PEER_EXT2_REC * pl.n_peer_ext2);
  for (uint32_t i = 0; i < pl.n_peer_ext2; ++i) put_peer_ext2(w, report_peer(d, pl.peer_ext2[i]));
  A_ASSERT(w.off == pl.size);

  if (last) {
    if (!finished)
      WLAN_MSG(MSG_LEGACY_ERROR, "stats: the class-2 events ran out: the pass ends with kinds unfinished");
    clear_cursors(c);
  }
  // Send the event, the vdev list and the MIB.
  wmi_event_send_or_free(ev, WMI_UPDATE_STATS_EVENTID, pl.size);
  if (c->vdev_list_period_ms || (c->req.stats_flags & WLAN_STATS_VDEV_LIST)) send_vdev_list(d, c);
  if (c->mib_event == 1) send_mib(d);
}

// ---- periods and timer --------------------------------------------------------------------

void wlan_stats_set_period(wlan_stats_ctx* c, uint32_t param, uint32_t value) {
  if (!c) return;
  switch (param) {
    case 30: c->pdev_period_ms = value; break;
    case 31: c->vdev_period_ms = value; break;
    case 32: c->peer_period_ms = value; break;
    case 33: c->bcnflt_period_ms = value; break;
    case 59: c->vdev_list_period_ms = value; break;
    case 58: c->mib_event = value != 0; return;
    case 213: c->tx_percent = value; return;
    default: return;
  }
  const uint32_t periods[PERIODS] = {c->pdev_period_ms, c->vdev_period_ms, c->peer_period_ms, c->bcnflt_period_ms,
                                     c->vdev_list_period_ms};
  uint32_t p = 0;
  for (uint32_t v : periods)
    if (v && (!p || v < p)) p = v;
  c->period_ms = p;
  rearm(c);
}

void wlan_stats_tmr_fn(cmnos_timer*, void* dev) {
  wlan_dev* d = static_cast<wlan_dev*>(dev);
  wlan_stats_ctx* c = ctx_of(d);
  A_ASSERT(c);
  clear_cursors(c);
  wlan_stats_run(d);
  if (c->period_ms) cmnos_timer_arm(&c->stats_timer, (uint64_t)c->period_ms * 1000u, 0);
}

uint32_t wlan_stats_recent_data(wal_vdev* v) {
  wal_peer* bss = v ? v->bss_peer : nullptr;
  if (!bss) return 0;
  const uint64_t per_ac = wal_peer_get_activity_timestamp_per_ac(bss, v, 1, 0xf);
  if (!per_ac) return 0;
  const uint64_t now = wal_pdev_get_global_count(wal_vdev_get_pdev(v));
  const uint64_t last = wal_peer_get_activity_timestamp(bss, v, 1);
  return now >= last && now - last <= WLAN_STATS_RECENT_US ? 1 : 0;
}

// ---- PER summary ----------------------------------------------------------------------------

void wlan_stats_per_summary_event(uint32_t vdev_index) {
  wlan_dev* d = g_wlan_dev;
  wlan_vdev* v = d ? req_vdev(d, vdev_index) : nullptr;
  if (!v) {
    WLAN_MSG(MSG_LEGACY_ERROR, "stats: PER summary of vdev %u: no such vdev", vdev_index);
    return;
  }
  enum : uint32_t { WORDS = 46, LEN = 4 * WORDS, BLOCK3_WORDS = 17, BLOCK5_RECS = 5, BLOCK5_REC_WORDS = 27 };
  uint32_t tx[WAL_VDEV_STATS_ACS][TX_REC_WORDS] = {}, rx[WAL_VDEV_STATS_ACS][RX_REC_WORDS] = {};
  uint32_t b3[BLOCK3_WORDS] = {}, b4[BLOCK4_WORDS] = {}, b5[BLOCK5_RECS * BLOCK5_REC_WORDS] = {};
  uint32_t n = 0;
  wal_vdev_get_tx_ac_stats(v->wal, tx, sizeof tx, &n);
  wal_vdev_get_rx_ac_stats(v->wal, rx, sizeof rx, &n);
  wal_vdev_get_stats_block3(v->wal, b3, sizeof b3, &n);
  wal_vdev_get_stats_block4(v->wal, b4, sizeof b4, &n);
  wal_vdev_copy_stats_block(v->wal, b5, sizeof b5, &n, 5);
  uint32_t o[WORDS] = {};
  o[0] = wmitlv_hdr(WMITLV_TAG_PER_SUMMARY_HDR, 8);
  o[1] = vdev_index;
  o[2] = 168;
  o[3] = wmitlv_hdr(WMITLV_TAG_PER_SUMMARY, 168);
  for (uint32_t ac = 0; ac < WAL_VDEV_STATS_ACS; ++ac) {
    o[5] += rx[ac][1];
    o[6] += rx[ac][4];
    o[7] += tx[ac][5];
    o[8] += tx[ac][1];
    o[9] += tx[ac][2];
    o[10] += tx[ac][4];
  }
  for (uint32_t i = 0; i < 14; ++i) o[11 + i] = b4[24 + i];
  for (uint32_t i = 0; i < 14; ++i) o[25 + i] = b3[3 + i];
  o[39] = (uint32_t)((int32_t)wal_vdev_get_avg_rssi(v->wal, 0) - (int32_t)WLAN_STATS_RSSI_NF);
  for (uint32_t r = 0; r < BLOCK5_RECS; ++r) {
    const uint32_t* rec = b5 + r * BLOCK5_REC_WORDS;
    o[40] += rec[22];
    o[41] += rec[1] + rec[2] + rec[3] + rec[4] + rec[15] + rec[16] + rec[17];
  }
  for (wal_peer* p = v->wal->peer_head; p; p = p->next) {
    const wlan_peer* up = static_cast<const wlan_peer*>(p->upper);
    if (!up || up->type == WLAN_PEER_TYPE_HIDDEN) continue;
    uint32_t a[PER_A_WORDS] = {}, b[PER_B_WORDS] = {}, c[PER_C_WORDS] = {}, dd[PER_D_WORDS] = {};
    if (!wal_peer_get_per_stats_a(p, a, sizeof a, &n) || !wal_peer_get_per_stats_c(p, c, sizeof c, &n) ||
        !wal_peer_get_per_stats_d(p, dd, sizeof dd, &n))
      continue;
    wal_peer_get_per_stats_b(p, b, sizeof b, &n);
    const uint32_t ab = sum_words(a, 0, PER_A_WORDS - 1) + sum_words(b, 0, PER_B_WORDS - 1);
    const uint32_t cd = sum_words(c, 0, 7) + sum_words(dd, 0, 6);
    o[11] += ab;
    o[21] += ab;
    o[25] += cd;
    o[35] += cd;
  }
  // The same words as diag log packet 6675: 16 zero bytes, then words 5 to 41.
  enum : uint32_t { LOG_HDR = 12, LOG_ZEROS = 16, LOG_FIRST = 5, LOG_LAST = 41 };
  uint8_t pkt[LOG_HDR + LOG_ZEROS + 4 * (LOG_LAST - LOG_FIRST + 1)] = {};
  for (uint32_t i = LOG_FIRST; i <= LOG_LAST; ++i) wlan_put_le32(pkt + LOG_HDR + LOG_ZEROS + 4 * (i - LOG_FIRST), o[i]);
  wdiag_log(DIAG_PER_SUMMARY, sizeof pkt, pkt);
  wmi_event_buf* ev = wlan_stats_alloc_event(LEN);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "stats: no event buffer for the PER summary of vdev %u", vdev_index);
    return;
  }
  wmi_tlv_writer w = {ev->payload, LEN};
  for (uint32_t x : o) w.u32(x);
  wmi_event_send_or_free(ev, WMI_PER_SUMMARY_EVENTID, LEN);
}

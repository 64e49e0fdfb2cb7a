// The low-power scan-result relay.
//
// Flow: relay mode (0x2b001) or an own scan (0x2b002, requester 49) puts the
// relay's frame client on the offload manager. Each beacon or probe
// response heard then becomes one record of the fields the mask in force
// selects, appended to a 1176-byte buffer of whole records. A full buffer,
// the end of a scan or a changed mask sends the buffer as message
// 0x102b001 (the channels scanned in front of the records); status codes go
// as 0x102b002. One results message is in flight at a time: until its
// completion the buffer waits.
//
// Commands, scan events, frames (the offload manager's walk) and the
// message completion all run on "WLAN RT": no locks.
#include "resmgr/scan/wlan_lpi.h"

#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "hostif/wmi/wmi_wire.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_time.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "resmgr/scan/wlan_extscan.h"
#include "resmgr/scan/wlan_scan_hdl.h"
#include "resmgr/scan/wlan_scan_sch.h"
#include "wal/core/zn_wal_phy_dev_caps.h"
#include "wal/core/zn_wal_vdev.h"
#include "wlan/conn/frm/wlan_frameparse.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_pdev.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/obj/wlan_vdev.h"

namespace {

enum : uint32_t {
  HDR_LEN = 24,
  FCS_LEN = 4,
  MIN_BODY = 35,            // frames whose length without the FCS is this or less are ignored
  BSSID_OFF = 16,
  TSF_OFF = 24,
  CAP_OFF = 34,
  // Relay mode: words 1 enable, 3 field mask.
  W_RELAY_ENABLE = 1, W_RELAY_MASK = 3,
  // LPI scan.
  W_SCAN_ID = 1, W_REQUESTER_ID = 2, W_VDEV_ID = 3, W_MASK = 4, W_PRIORITY = 5,
  W_DWELL_ACTIVE = 6, W_DWELL_PASSIVE = 7, W_MIN_REST = 8, W_MAX_REST = 9, W_REPEAT_PROBE = 10,
  W_PROBE_SPACING = 11, W_IDLE = 12, W_MAX_SCAN = 13, W_PROBE_DELAY = 14, W_FLAGS = 15, W_BURST = 16,
  W_NUM_CHAN = 17, W_NUM_BSSID = 18, W_NUM_SSID = 19, W_IE_LEN = 20, W_EXT_FLAGS = 21, W_NO_CHAN_LIST = 23,
  W_TLV_HDR = 0,  // the structure's own TLV header
  MAX_SSIDS = 16, MAX_BSSIDS = 4, MAX_IE = 512,
  SSID_REC = 36, BSSID_REC = 8,
  CTRL_KEPT = 0xfu | 0x20u | 0x40u | 0xe00u,
  DWELL_MODE_SHIFT = 21,
  // Stop: words 2 scan id, 3 requester id, 4 vdev id.
  W_STOP_SCAN_ID = 2, W_STOP_VDEV = 4,
  // Elements.
  EID_SSID = 0, EID_RATES = 1, EID_DS = 3, EID_TPC_REPORT = 35, EID_HT_CAP = 45, EID_RSN = 48, EID_EXT_RATES = 50,
  EID_HT_OP = 61, EID_EXT_CAP = 127, EID_VHT_CAP = 191, EID_VENDOR = 221,
  OUI_CCX = 0x18964000,     // 00 40 96 18 as a little-endian word
  OUI_WPA = 0x01f25000,     // 00 50 f2 01
  OUI_P2P = 0x099a6f50,     // 50 6f 9a 09
  OUI_WFA_19 = 0x199a6f50,  // 50 6f 9a 19
  CAP_PRIVACY = 0x10,
  AKM_RSN_PSK_SET = 0x142, AKM_WPA_PSK_SET = 0x1142, AKM_8021X_SET = 0xa9,
  CHAN_FLAGS_PASSIVE_DWELL = 0x11,
  // Fields of the mask.
  NFIELDS = 31,
};

constexpr uint32_t B = WMITLV_TAG_ARRAY_BYTE;
constexpr uint32_t S = WMITLV_TAG_ARRAY_UINT32;
constexpr uint32_t F = WMITLV_TAG_ARRAY_FIXED_STRUC;

WLAN_BSS lpi_ctx* g_lpi;

// Sizes of the fixed-size fields (bit 11 is 4 or 16 and sized apart).
constexpr uint8_t kFieldBytes[NFIELDS] = {8, 4, 36, 4, 4, 4, 4, 4, 8, 4, 4, 4, 4, 4, 4, 4,
                                          4, 4, 4, 4, 4, 4, 4, 4, 12, 0, 0, 0, 4, 4, 16};

wlan_scan_sch_ctxt* sch_of(const lpi_ctx* c) { return c && c->dev ? wlan_scan_get_ctx(c->dev) : nullptr; }

void handler_on(lpi_ctx* c) {
  if (c->handler_registered) return;
  if (wlan_scan_sch_ctxt* s = sch_of(c)) {
    (void)_wlan_scan_sch_register_event_handler(s, wlan_lpi_scan_event_handler, c);
    c->handler_registered = 1;
  }
}
void handler_off(lpi_ctx* c) {
  if (!c->handler_registered) return;
  if (wlan_scan_sch_ctxt* s = sch_of(c)) (void)_wlan_scan_sch_unregister_event_handler(s, wlan_lpi_scan_event_handler, c);
  c->handler_registered = 0;
}

uint32_t frame_client(void* ctx, wal_peer*, offldmgr_mgmt_buf* b) {
  return b ? wlan_lpi_frame_handler(static_cast<lpi_ctx*>(ctx), b->frame, b->len, b->rx_mhz, b->rssi) : 0;
}
void client_on(lpi_ctx* c) { (void)wlan_resmgr_register_nondata(WLAN_LPI_CLIENT, frame_client, c, WLAN_LPI_FRAME_MASK); }
void client_off() { wlan_resmgr_deregister_nondata(WLAN_LPI_CLIENT); }

void clear_results(lpi_ctx* c) {
  c->used = 0;
  c->nrec = 0;
}

void send_status(uint32_t status, uint32_t request_id) {
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, WLAN_LPI_STATUS_BYTES);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "lpi: no buffer for status %u of request %#x", status, request_id);
    return;
  }
  uint8_t* p = wmi_event_payload(ev);
  wlan_put_le32(p, wmitlv_hdr(WLAN_LPI_TAG_STATUS, WLAN_LPI_STATUS_BYTES - WMITLV_HDR_LEN));
  wlan_put_le32(p + 4, status);
  wlan_put_le32(p + 8, request_id);
  WLAN_MSG(MSG_LEGACY_MED, "lpi: status %u for request %#x", status, request_id);
  (void)wmi_event_send_or_free(ev, WLAN_LPI_STATUS_MSG, WLAN_LPI_STATUS_BYTES);
}

uint32_t own_request_id(const lpi_ctx* c) { return c->client_registered ? c->requester_id : WLAN_LPI_NO_REQUEST; }

// ---- record fields ----

// The ids the record's fields read, in slot order, and each id's slot.
constexpr uint8_t kIds[] = {EID_SSID, EID_RATES, EID_DS, EID_TPC_REPORT, EID_HT_CAP,
                            EID_RSN,  EID_EXT_RATES, EID_HT_OP, EID_EXT_CAP, EID_VHT_CAP};
constexpr uint32_t NIDS = sizeof kIds;
struct slot_table {
  int8_t v[256];
  constexpr slot_table() : v() {
    for (int8_t& x : v) x = -1;
    for (uint32_t i = 0; i < NIDS; ++i) v[kIds[i]] = (int8_t)i;
  }
};
constexpr slot_table kSlots{};

// The frame's elements, found in one walk (the first of each id and of
// each vendor type; a truncated element ends the walk).
struct frame_view {
  const uint8_t* f;
  uint32_t len;             // without the FCS
  uint8_t fc0;
  uint32_t rx_mhz;
  uint32_t rssi;
  enum : uint32_t { V_CCX, V_WPA, V_P2P, V_WFA19, NVENDOR };
  static int32_t slot_of(uint32_t id) { return kSlots.v[id & 0xff]; }
  const uint8_t* ids[NIDS] = {};
  const uint8_t* vendors[NVENDOR] = {};
  uint32_t freq = 0;
  int32_t bucket = -1;      // the extended scan's running bucket
  uint32_t chan_info[3] = {};
  bool chan_info_done = false;
  frame_view(const uint8_t* frame, uint32_t flen, uint32_t mhz, uint32_t r)
      : f(frame), len(flen), fc0(frame[0]), rx_mhz(mhz), rssi(r) {
    const uint8_t* p = frame + HDR_LEN + 12;
    const uint8_t* end = frame + flen;
    while (end - p >= 2 && end - p - 2 >= p[1]) {
      const uint8_t id = p[0];
      if (id == EID_VENDOR) {
        if (p[1] < 4) {
          p += 2 + p[1];
          continue;
        }
        const uint32_t oui = wlan_get_le32(p + 2);
        int32_t k = -1;
        if (oui == OUI_CCX) k = V_CCX;
        else if (oui == OUI_WPA) k = V_WPA;
        else if (oui == OUI_P2P) k = V_P2P;
        else if (oui == OUI_WFA_19) k = V_WFA19;
        if (k >= 0 && !vendors[k]) vendors[k] = p;
      } else {
        const int32_t k = slot_of(id);
        if (k >= 0 && !ids[k]) ids[k] = p;
      }
      p += 2 + p[1];
    }
  }
  const uint8_t* ie(uint32_t id) const {
    const int32_t k = slot_of(id);
    return k >= 0 ? ids[k] : nullptr;
  }
  const uint8_t* vendor(uint32_t k) const { return vendors[k]; }
};

uint32_t freq_of(const frame_view& fv) {
  const uint8_t* ds = fv.ie(EID_DS);
  if (!ds || ds[1] < 1 || ds[2] == 0) return fv.rx_mhz;
  const uint32_t ch = ds[2];
  if (fv.rx_mhz >= 4000) return 5000 + 5 * ch;
  return ch == 14 ? 2484 : 2407 + 5 * ch;
}

uint32_t best_rate(const uint8_t* ie) {
  uint32_t best = 0;
  if (ie)
    for (uint32_t i = 0; i < ie[1]; ++i)
      if ((ie[2 + i] & 0x7fu) > best) best = ie[2 + i] & 0x7fu;
  return best / 2;
}

uint32_t security_of(const frame_view& fv, uint16_t cap) {
  const uint8_t* rsn = fv.ie(EID_RSN);
  const uint8_t* wpa = fv.vendor(frame_view::V_WPA);
  if (!rsn && !wpa) return (cap & CAP_PRIVACY) ? 2u : 1u;
  static wlan_frmparse_rsn_set set;  // large; one frame at a time on "WLAN RT"
  uint32_t v = 0;
  if (rsn) {
    (void)wlan_frmparse_rsn_parse(rsn + 2, rsn[1], 1, &set);
    if (set.akm & AKM_RSN_PSK_SET) v |= 4;
    if (set.akm & AKM_8021X_SET) v |= 8;
  }
  if (wpa && wpa[1] >= 4) {
    (void)wlan_frmparse_rsn_parse(wpa + 6, wpa[1] - 4u, 0, &set);
    const bool psk = set.akm & AKM_WPA_PSK_SET, dot1x = set.akm & AKM_8021X_SET;
    if (psk) v |= 4;
    if (dot1x || !psk) v |= 8;
  }
  return v;
}

void streams_of(const frame_view& fv, uint32_t out[4]) {
  memset(out, 0, 16);
  const uint8_t* vie = fv.ie(EID_VHT_CAP);
  if (vie && vie[1] >= 12) {
    const uint16_t maps[2] = {(uint16_t)(vie[6] | vie[7] << 8), (uint16_t)(vie[10] | vie[11] << 8)};
    for (uint32_t k = 0; k < 2; ++k) {
      uint32_t n = 0, val = 0;
      for (uint32_t s = 0; s < 8; ++s) {
        const uint32_t m = maps[k] >> (2 * s) & 3u;
        if (m == 3) continue;
        n = s + 1;
        val = m;
      }
      out[2 * k] = n;
      out[2 * k + 1] = val;
    }
    return;
  }
  const uint8_t* hie = fv.ie(EID_HT_CAP);
  if (!hie || hie[1] < 26) return;
  // The highest index set in the 77-bit receive MCS bitmask.
  const uint8_t* mcs = hie + 2 + 3;
  uint32_t top = 0;
  for (int32_t i = 9; i >= 0; --i) {
    const uint32_t byte = i == 9 ? mcs[i] & 0x1fu : mcs[i];
    if (byte) {
      top = 8 * (uint32_t)i + 31 - (uint32_t)__builtin_clz(byte);
      break;
    }
  }
  out[1] = out[3] = top;
}

// The channel-information record of the BSS on `mhz`: word, then the two
// centre frequencies.
void chan_info_of(const frame_view& fv, uint32_t mhz, uint32_t out[3]) {
  wlan_frmparse_ht_op ht{};
  const uint8_t* hop = fv.ie(EID_HT_OP);
  const bool has_ht_op = hop && wlan_frmparse_ht_op_ie(hop, hop[1] + 2u, &ht) == 0 && ht.present;
  wlan_frmparse_chan_desc d{};
  d.primary_mhz = (uint16_t)mhz;
  uint32_t caps = 0;
  if (fv.ie(EID_HT_CAP)) caps |= WLAN_CHAN_INFO_HT;
  if (fv.ie(EID_VHT_CAP)) caps |= WLAN_CHAN_INFO_VHT;
  uint32_t word = wlan_frmparse_get_chan_info(caps, has_ht_op ? &ht : nullptr, nullptr, &d, 1);
  if (has_ht_op) {
    const uint32_t off = ht.info[0] & 3u;
    if (off == 3) word |= 3u << 24;
    else if (off == 1) word |= 1u << 24;
  }
  // Bits 28 and 29 follow bits 6 and 7 of the extended capabilities
  // element's length byte.
  if (const uint8_t* ec = fv.ie(EID_EXT_CAP)) word |= (uint32_t)(ec[1] >> 6 & 3u) << 28;
  out[0] = word;
  out[1] = d.centre_mhz;
  out[2] = d.centre2_mhz;
}

// The dwell time of the running scan on `mhz`.
uint32_t dwell_of(const lpi_ctx* c, uint32_t mhz) {
  wlan_scan_sch_ctxt* s = sch_of(c);
  if (!s || !s->running) return 0;
  const wlan_scan_req& r = s->running->req;
  const uint32_t flags = wlan_scan_get_chan_flags(s, mhz, nullptr);
  if ((r.flags & WLAN_SCAN_F_PASSIVE) || (flags & CHAN_FLAGS_PASSIVE_DWELL)) return r.dwell_passive;
  if (mhz > 2999) return r.dwell_active;
  return r.dwell_active_2g ? r.dwell_active_2g : r.dwell_active;
}

// The extended scan's running bucket, or -1.
int32_t running_bucket() {
  const extscan_ctx* x = xbk_ctx();
  if (!x || !x->scan_active || !x->running_mask) return -1;
  for (uint32_t i = 0; i < XBK_MAX_BUCKETS; ++i)
    if (x->running_mask >> i & 1u) return (int32_t)i;
  return -1;
}

// One field of the record: its bytes into `out` (16 at most); its size.
uint32_t field(const lpi_ctx* c, frame_view& fv, uint32_t bit, uint8_t* out) {
  uint32_t v = 0;  // the field's word (the fields of 4 bytes)
  const uint16_t cap = (uint16_t)(fv.f[CAP_OFF] | fv.f[CAP_OFF + 1] << 8);
  switch (bit) {
    case 0:
      memset(out, 0, 8);
      memcpy(out, fv.f + BSSID_OFF, 6);
      return 8;
    case 1: v = fv.fc0 == WLAN_FC0_PROBE_RESP; break;
    case 2: {
      const uint8_t* s = fv.ie(EID_SSID);
      const uint32_t n = s ? s[1] : 0;
      memset(out, 0, 36);
      wlan_put_le32(out, n);
      if (n) memcpy(out + 4, s + 2, n);
      return 36;
    }
    case 3: {
      wlan_pdev* p = c->dev ? c->dev->pdev[0] : nullptr;
      v = (uint32_t)wal_pdev_rssi_to_dbm(p ? p->wal : nullptr, (int32_t)fv.rssi, 0, fv.rx_mhz);
      break;
    }
    case 4: v = fv.freq; break;
    case 5: {
      const uint8_t* t = fv.ie(EID_TPC_REPORT);
      v = t && t[1] >= 1 ? (uint32_t)(int32_t)(int8_t)t[2] : 0;
      break;
    }
    case 6: {
      const uint8_t* e = fv.ie(EID_EXT_RATES);
      v = best_rate(e ? e : fv.ie(EID_RATES));
      break;
    }
    case 7: {
      const uint8_t* e = fv.ie(EID_EXT_CAP);
      v = e && e[1] > 8 ? (e[2 + 8] >> 6 & 1u) : 0;
      break;
    }
    case 8: memcpy(out, fv.f + TSF_OFF, 8); return 8;
    case 9: v = cmnos_get_time_ms(); break;
    case 10: v = 0; break;  // no peer state reaches the relay's client
    case 11: {
      const uint8_t* v = fv.vendor(frame_view::V_CCX);
      if (!v) {
        wlan_put_le32(out, 0);
        return 4;
      }
      memset(out, 0, 16);
      wlan_put_le32(out, 12);
      const uint32_t n = v[1] < 12 ? v[1] : 12u;
      memcpy(out + 4, v + 2, n);
      return 16;
    }
    case 12: v = fv.ie(EID_RSN) || fv.vendor(frame_view::V_WPA); break;
    case 13: {
      const uint8_t* s = fv.ie(EID_SSID);
      if (fv.vendor(frame_view::V_P2P) && s && s[1] >= 7 && memcmp(s + 2, "DIRECT-", 7) == 0) v = 2;
      else if (fv.vendor(frame_view::V_WFA19)) v = 3;
      else v = 1;
      break;
    }
    case 14: v = wlan_scan_get_chan_scan_type(sch_of(c), fv.freq, 0, nullptr) == WLAN_SCAN_TYPE_PASSIVE; break;
    case 15: v = dwell_of(c, fv.freq); break;
    case 16: case 17: case 18: {
      if (!fv.chan_info_done) {
        chan_info_of(fv, fv.freq, fv.chan_info);
        fv.chan_info_done = true;
      }
      v = bit == 18 ? fv.chan_info[0] : fv.chan_info[bit - 15];
      break;
    }
    case 19: v = fv.bucket >= 0; break;
    case 20: v = fv.bucket >= 0 ? xbk_ctx()->cycle_no : 0; break;
    case 21: break;
    case 22: case 23: {
      v = fv.bucket >= 0 ? (xbk_ctx()->buckets[fv.bucket].result_flags >> (bit - 22) & 1u) : 0;
      break;
    }
    case 24: memset(out, 0, 12); return 12;  // no per-chain values reach the relay's client
    case 28: v = cap; break;
    case 29: v = security_of(fv, cap); break;
    case 30: {
      uint32_t w[4];
      streams_of(fv, w);
      for (uint32_t i = 0; i < 4; ++i) wlan_put_le32(out + 4 * i, w[i]);
      return 16;
    }
    default: return 0;
  }
  wlan_put_le32(out, v);
  return 4;
}

// Bytes of one record of `mask` (bit 11 is 16 bytes with a CCX element, else 4).
uint32_t record_bytes(uint32_t mask, bool ccx) {
  // Every field is 4 bytes but these, which are this much longer.
  constexpr uint32_t kLonger = 1u << 0 | 1u << 2 | 1u << 8 | 1u << 24 | 1u << 30;
  uint32_t n = 4 * (uint32_t)__builtin_popcount(mask);
  if (mask & kLonger) {
    if (mask & 1u << 0) n += 4;
    if (mask & 1u << 2) n += 32;
    if (mask & 1u << 8) n += 4;
    if (mask & 1u << 24) n += 8;
    if (mask & 1u << 30) n += 12;
  }
  if (ccx && (mask & 1u << 11)) n += 12;
  return n;
}

// The first field of `mask` that passes the buffer's end when the record
// starts `at` bytes into it (for the log).
uint32_t overflow_field(uint32_t mask, bool ccx, uint32_t at) {
  for (uint32_t bit = 0; bit < NFIELDS; ++bit) {
    if (!(mask >> bit & 1u)) continue;
    at += bit == 11 ? (ccx ? 16u : 4u) : kFieldBytes[bit];
    if (at > WLAN_LPI_BUF_BYTES) return bit;
  }
  return NFIELDS;
}

uint32_t age_offset(uint32_t mask) {
  uint32_t off = 0;
  for (uint32_t b = 0; b < 9; ++b)
    if (mask >> b & 1u) off += kFieldBytes[b];
  return off;
}

const uint32_t lpi_desc[] = {
    WMITLV_ROW(WMI_LPI_RELAY_CMDID, WMITLV_STRUC(WMI_LPI_TAG_RELAY, WMI_LPI_RELAY_BYTES)),
    WMITLV_ROW(WMI_LPI_SCAN_CMDID, WMITLV_STRUC(WMI_LPI_TAG_SCAN, WMI_LPI_SCAN_BYTES), WMITLV_VAR(S, 4),
               WMITLV_VAR(F, SSID_REC), WMITLV_VAR(F, BSSID_REC), WMITLV_VAR(B, 1)),
    WMITLV_ROW(WMI_LPI_STOP_CMDID, WMITLV_STRUC(WMI_LPI_TAG_STOP, WMI_LPI_STOP_BYTES)),
};
const wmi_dispatch_entry lpi_rows[] = {
    {wlan_lpi_cmd_handler, WMI_LPI_RELAY_CMDID, 0},
    {wlan_lpi_cmd_handler, WMI_LPI_SCAN_CMDID, 0},
    {wlan_lpi_cmd_handler, WMI_LPI_STOP_CMDID, 0},
};

void relay_cmd(lpi_ctx* c, const wmitlv_array_entry* e) {
  const uint32_t enable = wmitlv_word(e, W_RELAY_ENABLE) ? 1u : 0u;
  const uint32_t mask = wmitlv_word(e, W_RELAY_MASK);
  WLAN_MSG(MSG_LEGACY_HIGH, "lpi: relay mode %u, mask %#x (own scan %u)", enable, mask, c->scan_active);
  if (c->scan_active || c->scan_requested) {
    // The own scan keeps its mask; its end applies these.
    c->relay_enabled = enable;
    c->relay_mask = mask;
    return;
  }
  if (enable) {
    if (!c->relay_enabled) {
      handler_on(c);
      c->relay_mask = c->lpi_field_mask = mask;
      client_on(c);
      c->relay_enabled = 1;
    } else if (mask != c->relay_mask) {
      _wlan_lpi_send_result(c);
      c->relay_mask = c->lpi_field_mask = mask;
    }
    return;
  }
  if (c->relay_enabled) {
    client_off();
    handler_off(c);
  }
  clear_results(c);
  c->relay_enabled = 0;
  c->relay_mask = c->lpi_field_mask = 0;
}

void scan_cmd(lpi_ctx* c, void* tlvs, const wmitlv_array_entry* e) {
  const uint32_t requester_id = wmitlv_word(e, W_REQUESTER_ID);
  const uint32_t vdev_id = wmitlv_word(e, W_VDEV_ID);
  const wmitlv_array_entry* ch = wmitlv_entry(tlvs, 1);
  const wmitlv_array_entry* ss = wmitlv_entry(tlvs, 2);
  const wmitlv_array_entry* bs = wmitlv_entry(tlvs, 3);
  const wmitlv_array_entry* ie = wmitlv_entry(tlvs, 4);
  const uint32_t ch_have = ch && ch->ptr ? ch->count : 0;
  const uint32_t ss_have = ss && ss->ptr ? ss->count : 0;
  const uint32_t bs_have = bs && bs->ptr ? bs->count : 0;
  const uint32_t ie_have = ie && ie->ptr ? ie->count : 0;
  uint32_t n_chan = wmitlv_word(e, W_NUM_CHAN), n_bssid = wmitlv_word(e, W_NUM_BSSID);
  uint32_t n_ssid = wmitlv_word(e, W_NUM_SSID), ie_len = wmitlv_word(e, W_IE_LEN);
  // Word 23 lies beyond the 88 bytes: read only when the host sent it.
  const uint32_t struc_len = wmitlv_hdr_len(wmitlv_word(e, W_TLV_HDR));
  const uint32_t no_list = struc_len >= 4 * W_NO_CHAN_LIST ? wmitlv_word(e, W_NO_CHAN_LIST) : 0;
  wlan_vdev* v = c->dev ? wlan_vdev_find_vdev(c->dev, vdev_id) : nullptr;
  uint32_t st = WLAN_LPI_ST_OK;
  if (!wlan_vdev_in_use(v) || v->type != WLAN_VDEV_TYPE_STA) st = WLAN_LPI_ST_NO_STA_VDEV;
  else if (c->scan_active || c->scan_requested) st = WLAN_LPI_ST_BUSY;
  else if (n_chan > WLAN_LPI_MAX_CHANNELS || (no_list == 1 && n_chan)) st = WLAN_LPI_ST_BAD_CHANNELS;
  else if (n_ssid > MAX_SSIDS || n_bssid > MAX_BSSIDS || ie_len > MAX_IE) st = WLAN_LPI_ST_START_FAILED;
  if (st != WLAN_LPI_ST_OK) {
    WLAN_MSG(MSG_LEGACY_ERROR, "lpi: scan of requester %#x on vdev %u refused: status %u", requester_id, vdev_id, st);
    WLAN_MSG(MSG_LEGACY_ERROR, "lpi: (%u channels, %u SSIDs, %u BSSIDs, %u element bytes)", n_chan, n_ssid, n_bssid,
             ie_len);
    send_status(st, requester_id);
    return;
  }
  // Counts beyond what the command carries are cut to its arrays.
  if (n_chan > ch_have) n_chan = ch_have;
  if (n_ssid > ss_have) n_ssid = ss_have;
  if (n_bssid > bs_have) n_bssid = bs_have;
  if (ie_len > ie_have) ie_len = ie_have;
  static wlan_scan_req req;  // 1280 bytes; commands run one at a time on "WLAN RT"
  memset(&req, 0, sizeof req);
  req.vdev_id = (uint16_t)vdev_id;
  req.dwell_active = (uint16_t)wmitlv_word(e, W_DWELL_ACTIVE);
  req.dwell_passive = (uint16_t)wmitlv_word(e, W_DWELL_PASSIVE);
  req.min_rest = (uint16_t)wmitlv_word(e, W_MIN_REST);
  req.max_rest = (uint16_t)wmitlv_word(e, W_MAX_REST);
  req.repeat_probe = (uint16_t)wmitlv_word(e, W_REPEAT_PROBE);
  req.probe_spacing = (uint16_t)wmitlv_word(e, W_PROBE_SPACING);
  req.idle_time = (uint16_t)wmitlv_word(e, W_IDLE);
  req.max_scan_time = (uint16_t)wmitlv_word(e, W_MAX_SCAN);
  req.probe_delay = (uint16_t)wmitlv_word(e, W_PROBE_DELAY);
  const uint32_t ctrl = wmitlv_word(e, W_FLAGS);
  req.flags = ctrl & CTRL_KEPT;
  const uint32_t dm = ctrl >> DWELL_MODE_SHIFT & 7u;
  req.dwell_mode = (uint8_t)(dm ? dm - 1 : 4);
  req.burst_duration = wmitlv_word(e, W_BURST);
  req.ext_flags = (uint8_t)(wmitlv_word(e, W_EXT_FLAGS) & 3u);
  req.num_chan = (uint16_t)n_chan;
  for (uint32_t i = 0; i < n_chan; ++i) req.chan_list[i] = wmitlv_array_word(ch, i);
  req.num_ssids = (uint8_t)n_ssid;
  for (uint32_t i = 0; i < n_ssid; ++i) {
    const uint8_t* rec = static_cast<const uint8_t*>(ss->ptr) + SSID_REC * i;
    uint32_t len = wlan_get_le32(rec);
    if (len > WLAN_SCAN_SSID_MAX_LEN) len = WLAN_SCAN_SSID_MAX_LEN;
    req.ssids[i].len = (uint8_t)len;
    memcpy(req.ssids[i].ssid, rec + 4, len);
  }
  req.num_bssids = (uint8_t)n_bssid;
  for (uint32_t i = 0; i < n_bssid; ++i) memcpy(req.bssids[i], static_cast<const uint8_t*>(bs->ptr) + BSSID_REC * i, 6);
  req.ie_len = (uint16_t)ie_len;
  req.ie = ie_len ? static_cast<const uint8_t*>(ie->ptr) : nullptr;
  c->scan_mask = wmitlv_word(e, W_MASK);
  c->requester_id = requester_id;
  c->vdev_id = vdev_id;
  c->scan_id = wmitlv_word(e, W_SCAN_ID);
  handler_on(c);
  wlan_scan_apply_vdev_spoof_cfg(&req, vdev_id);
  wlan_scan_sch_ctxt* s = sch_of(c);
  c->scan_requested = 1;
  const int r = s ? wlan_scan_sch_add(s, &req, WLAN_LPI_REQUESTER, requester_id, wmitlv_word(e, W_PRIORITY),
                                      &c->scan_id)
                  : -1;
  WLAN_MSG(MSG_LEGACY_HIGH, "lpi: scan %#x of requester %#x on vdev %u queued: %d", c->scan_id, requester_id, vdev_id,
           r);
  if (r != 0) {
    c->scan_requested = 0;
    if (!c->relay_enabled) handler_off(c);
    send_status(WLAN_LPI_ST_START_FAILED, requester_id);
  }
}

void stop_cmd(lpi_ctx* c, const wmitlv_array_entry* e) {
  const uint32_t scan_id = wmitlv_word(e, W_STOP_SCAN_ID), vdev_id = wmitlv_word(e, W_STOP_VDEV);
  WLAN_MSG(MSG_LEGACY_HIGH, "lpi: stop of scan %#x on vdev %u", scan_id, vdev_id);
  if (wlan_scan_sch_ctxt* s = sch_of(c))
    (void)wlan_scan_sch_rem(s, vdev_id, WLAN_LPI_REQUESTER, WLAN_SCAN_REM_SCAN_ID, scan_id);
}

// The end of an own scan (completed, or dequeued).
void own_scan_end(lpi_ctx* c, const wlan_scan_event* ev, bool completed) {
  const bool started = c->scan_active;
  if (!c->relay_enabled) handler_off(c);
  client_off();
  // Sent while the scan's state stands: the results carry its request id.
  if (completed || started) _wlan_lpi_send_result(c);
  c->client_registered = 0;
  if (c->relay_enabled) {
    c->lpi_field_mask = c->relay_mask;
    client_on(c);
  }
  if (ev->reason == WLAN_SCAN_REASON_TIMEDOUT) send_status(WLAN_LPI_ST_TIMED_OUT, c->requester_id);
  else if (ev->reason == 0 && completed) send_status(WLAN_LPI_ST_OK, c->requester_id);
  c->scan_active = 0;
  c->scan_requested = 0;
  if (completed) c->nchan = 0;
}

void append_chan(lpi_ctx* c, uint32_t mhz) {
  if (c->nchan < WLAN_LPI_MAX_CHANNELS) c->chans[c->nchan++] = mhz;
}

void own_scan_event(lpi_ctx* c, const wlan_scan_event* ev) {
  switch (ev->type) {
    case WLAN_SCAN_EVT_STARTED:
      if (!c->relay_enabled) client_on(c);
      else _wlan_lpi_send_result(c);
      c->scan_active = c->client_registered = 1;
      c->scan_requested = 0;
      c->nchan = 0;
      c->lpi_field_mask = c->scan_mask;
      break;
    case WLAN_SCAN_EVT_FOREIGN_CHANNEL: append_chan(c, ev->chan_freq); break;
    case WLAN_SCAN_EVT_COMPLETED: own_scan_end(c, ev, true); break;
    case WLAN_SCAN_EVT_DEQUEUED: own_scan_end(c, ev, false); break;
    case WLAN_SCAN_EVT_PREEMPTED:
    case WLAN_SCAN_EVT_SUSPENDED:
      client_off();
      c->client_registered = 0;
      break;
    case WLAN_SCAN_EVT_RESTARTED:
    case WLAN_SCAN_EVT_RESUMED:
      client_on(c);
      c->client_registered = 1;
      break;
    default: break;
  }
}

void other_scan_event(lpi_ctx* c, const wlan_scan_event* ev) {
  if (!c->relay_enabled) return;
  switch (ev->type) {
    case WLAN_SCAN_EVT_STARTED: c->nchan = 0; break;
    case WLAN_SCAN_EVT_FOREIGN_CHANNEL: append_chan(c, ev->chan_freq); break;
    case WLAN_SCAN_EVT_COMPLETED: {
      _wlan_lpi_send_result(c);
      uint32_t st = WLAN_LPI_ST_OK;
      if (ev->reason == WLAN_SCAN_REASON_TIMEDOUT) st = WLAN_LPI_ST_TIMED_OUT;
      else if (ev->requester == XBK_REQUESTER && xbk_cycle_ends_with(ev)) st = WLAN_LPI_ST_CYCLE_END;
      if (ev->reason == 0 || ev->reason == WLAN_SCAN_REASON_TIMEDOUT) send_status(st, WLAN_LPI_NO_REQUEST);
      c->nchan = 0;
      break;
    }
    default: break;
  }
}

}  // namespace

WLAN_DATA wmi_dispatch_table wlan_lpi_dispatch_table = wmi_dispatch_table_of(lpi_rows, WMI_DISPATCH_THREAD_RX, lpi_desc);

void* wlan_lpi_alloc(uint32_t size) {
  return cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, size);
}

lpi_ctx* wlan_lpi_init(wlan_dev* dev) {
  // The block survives a restart of the stack (arena blocks are not given back).
  if (!g_lpi) g_lpi = static_cast<lpi_ctx*>(wlan_lpi_alloc(sizeof(lpi_ctx)));
  if (!g_lpi) return nullptr;
  memset(g_lpi, 0, sizeof *g_lpi);
  g_lpi->dev = dev;
  return g_lpi;
}

lpi_ctx* wlan_lpi_get_ctx(void) { return g_lpi; }

void wlan_lpi_register(void) { _WMI_RegisterDispatchTable(&wlan_lpi_dispatch_table); }

void wlan_lpi_cmd_handler(void*, uint32_t cmd_id, void* tlvs, uint32_t) {
  lpi_ctx* c = g_lpi;
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (!c || !e) {
    WLAN_MSG(MSG_LEGACY_ERROR, "lpi: command %#x without its structure or context, ignored", cmd_id);
    return;
  }
  if (cmd_id == WMI_LPI_RELAY_CMDID) relay_cmd(c, e);
  else if (cmd_id == WMI_LPI_SCAN_CMDID) scan_cmd(c, tlvs, e);
  else if (cmd_id == WMI_LPI_STOP_CMDID) stop_cmd(c, e);
}

void wlan_lpi_scan_event_handler(wlan_scan_sch_ctxt*, wlan_scan_event* ev, void* arg, uint32_t) {
  auto* c = static_cast<lpi_ctx*>(arg);
  if (!c || !ev) return;
  if (ev->type == WLAN_SCAN_EVT_FOREIGN_CHANNEL) c->on_foreign = 1;
  else if (ev->type & (WLAN_SCAN_EVT_BSS_CHANNEL | WLAN_SCAN_EVT_FOREIGN_CHANNEL_EXIT | WLAN_SCAN_EVT_COMPLETED))
    c->on_foreign = 0;
  const bool own = ev->requester == WLAN_LPI_REQUESTER && (c->scan_active || c->scan_requested) &&
                   ev->scan_id == c->scan_id;
  WLAN_MSG(MSG_LEGACY_LOW, "lpi: scan %#x event %#x reason %u (own %u)", ev->scan_id, ev->type, ev->reason, own);
  if (!own) {
    other_scan_event(c, ev);
    return;
  }
  if (ev->reason == WLAN_SCAN_REASON_START_FAILED) send_status(WLAN_LPI_ST_START_FAILED, c->requester_id);
  own_scan_event(c, ev);
}

uint32_t wlan_lpi_frame_handler(lpi_ctx* c, const uint8_t* frame, uint32_t len, uint32_t rx_mhz, uint32_t rssi) {
  if (!c || !frame || len < FCS_LEN) return 0;
  const uint32_t taken = c->scan_active && c->client_registered ? 1u : 0u;
  if (running_bucket() >= 0 && !c->on_foreign) return taken;
  if (len - FCS_LEN <= MIN_BODY) return taken;
  const uint8_t fc0 = frame[0];
  if (fc0 != WLAN_FC0_BEACON && fc0 != WLAN_FC0_PROBE_RESP) return taken;
  if (c->lpi_field_mask & WLAN_LPI_F_BSSID)
    for (uint32_t i = 0; i < c->nrec; ++i)
      if (memcmp(c->buf + c->rec_off[i], frame + BSSID_OFF, 6) == 0) return taken;
  (void)wlan_lpi_append(c, frame, len, rx_mhz, rssi);
  return taken;
}

bool wlan_lpi_append(lpi_ctx* c, const uint8_t* frame, uint32_t len, uint32_t rx_mhz, uint32_t rssi) {
  if (!c || !frame || len <= FCS_LEN + MIN_BODY) return true;
  const uint32_t mask = c->lpi_field_mask & WLAN_LPI_F_VALID;
  frame_view fv(frame, len - FCS_LEN, rx_mhz, rssi);
  fv.freq = freq_of(fv);
  if (mask & 0xf80000u) fv.bucket = running_bucket();
  if (mask >> 2 & 1u) {
    const uint8_t* s = fv.ie(EID_SSID);
    if (s && s[1] > WLAN_SCAN_SSID_MAX_LEN) {
      WLAN_MSG(MSG_LEGACY_LOW, "lpi: SSID of %u bytes, no record", s[1]);
      return true;
    }
  }
  if (!mask || c->nrec >= WLAN_LPI_MAX_RECORDS) return true;
  const uint32_t start = c->used;
  const uint32_t fixed = 4 * c->nchan + 8;
  const bool ccx = fv.vendor(frame_view::V_CCX) != nullptr;
  const uint32_t bytes = record_bytes(mask, ccx);
  if (start + bytes + fixed > WLAN_LPI_BUF_BYTES) {
    // The buffer holds whole records only: this one is not recorded.
    WLAN_MSG(MSG_LEGACY_MED, "lpi: buffer full at field %u, %u records sent", overflow_field(mask, ccx, start + fixed),
             c->nrec);
    _wlan_lpi_send_result(c);
    return false;
  }
  for (uint32_t m = mask; m; m &= m - 1) c->used += field(c, fv, (uint32_t)__builtin_ctz(m), c->buf + c->used);
  c->rec_off[c->nrec++] = (uint16_t)start;
  const uint32_t rec = c->used - start;
  if (c->used + fixed + rec > WLAN_LPI_BUF_BYTES) _wlan_lpi_send_result(c);
  return true;
}

void _wlan_lpi_send_result(lpi_ctx* c) {
  if (!c || !c->nrec) return;
  if (c->msg_in_flight) {
    WLAN_MSG(MSG_LEGACY_MED, "lpi: results message in flight, %u records wait", c->nrec);
    return;
  }
  const uint32_t mask = c->lpi_field_mask & WLAN_LPI_F_VALID;
  if (mask & WLAN_LPI_F_AGE) {
    const uint32_t now = cmnos_get_time_ms(), off = age_offset(mask);
    for (uint32_t i = 0; i < c->nrec; ++i) {
      uint8_t* p = c->buf + c->rec_off[i] + off;
      wlan_put_le32(p, now - wlan_get_le32(p));
    }
  }
  const uint32_t data = 4 + 4 * c->nchan + c->used;
  const uint32_t total = 16 + 4 + data;
  wmi_event_buf* ev = nullptr;
  if (data > WLAN_LPI_BUF_BYTES || total > WLAN_LPI_MSG_BYTES) {
    WLAN_MSG(MSG_LEGACY_ERROR, "lpi: results of %u bytes too large, dropped", data);
  } else if (!(ev = _WMI_AllocEvent(WMI_EVT_CLASS0, total))) {
    WLAN_MSG(MSG_LEGACY_ERROR, "lpi: no buffer for %u records, dropped", c->nrec);
  } else {
    uint8_t* p = c->msg + 12;
    wlan_put_le32(p, wmitlv_hdr(WLAN_LPI_TAG_RESULTS, 12));
    wlan_put_le32(p + 4, own_request_id(c));
    wlan_put_le32(p + 8, c->lpi_field_mask);
    wlan_put_le32(p + 12, data);
    wlan_put_le32(p + 16, wmitlv_hdr(WMITLV_TAG_ARRAY_BYTE, data));
    wlan_put_le32(p + 20, c->nchan);
    for (uint32_t i = 0; i < c->nchan; ++i) wlan_put_le32(p + 24 + 4 * i, c->chans[i]);
    memcpy(p + 24 + 4 * c->nchan, c->buf, c->used);
    c->msg_in_flight = 1;
    wmi_event_set_class0(ev, p, [](void* arg) { wlan_lpi_msg_done(arg); }, c);
    WLAN_MSG(MSG_LEGACY_MED, "lpi: %u records (%u bytes) sent", c->nrec, data);
    (void)wmi_event_send_or_free(ev, WLAN_LPI_RESULTS_MSG, total);
  }
  clear_results(c);
}

void wlan_lpi_msg_done(void* arg) {
  if (auto* c = static_cast<lpi_ctx*>(arg)) c->msg_in_flight = 0;
}

void wlan_lpi_vdev_delete(wlan_vdev* vdev) {
  lpi_ctx* c = g_lpi;
  if (!c || !vdev || !(c->scan_active || c->scan_requested) || c->vdev_id != vdev->id) return;
  WLAN_MSG(MSG_LEGACY_HIGH, "lpi: vdev %u deleted, its scan %#x removed", vdev->id, c->scan_id);
  if (wlan_scan_sch_ctxt* s = sch_of(c))
    (void)wlan_scan_sch_rem(s, vdev->id, WLAN_LPI_REQUESTER, WLAN_SCAN_REM_SCAN_ID, c->scan_id);
}

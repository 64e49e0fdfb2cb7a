// The vdev's keepalive, the information elements the host hands over for
// frames the firmware builds itself, the host's RSSI monitor, and the
// reports the host asks for (TSF, coexistence state, packet-filter state,
// big-data statistics).
//
// Keepalive: the host sets a method and an interval (0x1c005, 0x1d006); an
// up station with a non-zero interval runs its keepalive timer, which up,
// down and stop arm and disarm; 0x1d007 reads the interval back (0x1d00b).
//
// Elements (0x5013): a single element is stored by id and band in the
// vdev's element table; id 256 carries a list whose non-vendor elements
// are stored and whose vendor elements become the vdev's host element
// blob. Every length the host gives is checked before anything is stored:
// word 3 must fit the bytes the command carries, each element must fit its
// slot of the table (or have the exact length the table wants), and a list
// is walked once to check that no element runs past its end. A command that
// fails a check is refused with a log and changes nothing.
//
// The command layer (wlan_vdev_cmd.cpp) has checked the vdev; everything
// here runs on "WLAN RT".
#include <string.h>

#include "coex/wal/wal_coex_api.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_vdev.h"
#include "wlan/conn/conn_api.h"
#include "wlan/conn/frm/wlan_framegen.h"
#include "wlan/device/wlan_brssi_mon.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/wlan_stats.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/device/wlan_vdev_keepalive_api.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wal/core/zn_wal_vdev.h"

namespace {
constexpr uint64_t US_PER_S = 1000000;
constexpr uint32_t KA_METHOD_INTERVAL_ONLY = 1;
constexpr uint32_t KA_METHOD_ARP_A = 2, KA_METHOD_ARP_B = 4;

constexpr uint32_t IE_ID_LIST = 256;
constexpr uint32_t IE_LIST_MAX = 512;
constexpr uint8_t IE_ID_VENDOR = 221;
constexpr uint8_t IE_EXT_FIRST_BYTE = 32;
constexpr uint32_t FRMGEN_HOST_IE = 16;

// Events and their TLV tags.
constexpr uint32_t EV_GET_KA = 0x1d00b, TAG_GET_KA = 0x38, LEN_GET_KA = 16;
constexpr uint32_t EV_TSF = 0x5005, TAG_TSF = 0x18b, LEN_TSF = 60;
constexpr uint32_t EV_PKT_FILTER = 0x5009, TAG_PKT_FILTER = 0x27a, LEN_PKT_FILTER = 40, LEN_PKT_FILTER_FEAT = 56;
constexpr uint32_t TAG_PKT_FILTER_ARRAY = 0x12, TAG_PKT_FILTER_FEAT = 0x2cb;
constexpr uint32_t EV_RSSI = 0x1d014, TAG_RSSI = 0x195, LEN_RSSI = 28;
constexpr uint32_t PKT_FILTER_VALUE = 4, PKT_FILTER_LIST = 0;  // the lower-MAC feature filter

// TSF actions.
constexpr uint32_t TSF_ACTION_READ = 4;

// RSSI monitor.
constexpr uint32_t RSSI_MON_LOW = 1u << 0, RSSI_MON_HIGH = 1u << 3;
constexpr int32_t RSSI_NOISE_FLOOR = 96;

// The coexistence state events, by kind 1 to 5.
struct coex_event {
  uint32_t id, tag, len;
};
constexpr coex_event coex_events[5] = {
    {0x500c, 0x30f, 36}, {0x500d, 0x310, 48}, {0x500e, 0x311, 16}, {0x500f, 0x312, 48}, {0x5010, 0x313, 60},
};

bool is_up_sta(const wlan_vdev* v) { return v->type == WLAN_VDEV_TYPE_STA && (v->state_flags & WLAN_VDEV_ST_UP); }

// An event buffer of class 3, else class 2 (null when neither has one).
wmi_event_buf* alloc_event(uint32_t len) {
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, len);
  return ev ? ev : _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_STRICT, len);
}


// ---- the element table -----------------------------------------------------------------

// Where element `id` of `band` lives: its length byte, its body and its
// capacity; false for an id the table does not keep.
struct ie_slot {
  uint8_t* len;
  uint8_t* body;
  uint32_t cap;
};
bool ie_slot_of(wlan_vdev_ies& t, uint32_t id, uint32_t band_index, ie_slot* out) {
  switch (id) {
    case 127: *out = {&t.len127, t.e127, WLAN_IE_CAP_127}; return true;
    case 59: *out = {&t.len59, t.e59, WLAN_IE_CAP_59}; return true;
    case 36: *out = {&t.len36, t.e36, WLAN_IE_CAP_36}; return true;
    case 33: *out = {&t.len33, t.e33, WLAN_IE_LEN_33}; return true;
    case 70: *out = {&t.len70, t.e70, WLAN_IE_LEN_70}; return true;
    case 45: *out = {&t.len45[band_index], t.e45[band_index], WLAN_IE_CAP_HT}; return true;
    case 191: *out = {&t.len191[band_index], t.e191[band_index], WLAN_IE_CAP_HT}; return true;
    case 244: *out = {&t.len244, t.e244, WLAN_IE_CAP_244}; return true;
    case 255: *out = {&t.len255, t.e255, WLAN_IE_CAP_255}; return true;
    default: return false;
  }
}

// What storing the element would do, without doing it.
int ie_check(uint32_t id, const uint8_t* body, uint32_t len, uint32_t band) {
  if ((id == 45 || id == 191) && band > WLAN_IE_BAND_5G) return WLAN_IE_REFUSED;
  switch (id) {
    case 127: return len <= WLAN_IE_CAP_127 ? WLAN_IE_STORED : WLAN_IE_REFUSED;
    case 59: return len <= WLAN_IE_CAP_59 ? WLAN_IE_STORED : WLAN_IE_REFUSED;
    case 36: return len <= WLAN_IE_CAP_36 ? WLAN_IE_STORED : WLAN_IE_REFUSED;
    case 33: return len == 0 || len == WLAN_IE_LEN_33 ? WLAN_IE_STORED : WLAN_IE_REFUSED;
    case 70: return len == 0 || len == WLAN_IE_LEN_70 ? WLAN_IE_STORED : WLAN_IE_REFUSED;
    case 45:
    case 191: return len <= WLAN_IE_CAP_HT ? WLAN_IE_STORED : WLAN_IE_REFUSED;
    case 244: return WLAN_IE_STORED;  // a longer one clears the stored element
    case 255:
      if (len > WLAN_IE_CAP_255) return WLAN_IE_REFUSED;
      return len && body[0] == IE_EXT_FIRST_BYTE ? WLAN_IE_STORED : WLAN_IE_IGNORED;
    default: return WLAN_IE_IGNORED;
  }
}

void ie_put(const ie_slot& s, const uint8_t* body, uint32_t len) {
  *s.len = (uint8_t)len;
  if (len) memcpy(s.body, body, len);
  memset(s.body + len, 0, s.cap - len);
}

// Whether the element list of `len` bytes is well formed: every element's
// header and body lie inside it.
bool ie_list_ok(const uint8_t* buf, uint32_t len) {
  uint32_t o = 0;
  while (o < len) {
    if (len - o < 2 || buf[o + 1] > len - o - 2) return false;
    o += 2u + buf[o + 1];
  }
  return true;
}

// Removes the element at `o` (of `n` bytes) from the list of *len bytes.
void ie_cut(uint8_t* buf, uint32_t* len, uint32_t o, uint32_t n) {
  memmove(buf + o, buf + o + n, *len - o - n);
  *len -= n;
}

// Vendor elements roaming keeps, by their first four body bytes.
constexpr uint8_t OUI_TSPEC[4] = {0x00, 0x50, 0xf2, 0x02};
constexpr uint8_t OUI_CCX[4] = {0x00, 0x40, 0x96, 0x03};
constexpr uint8_t OUI_MBO[4] = {0x50, 0x6f, 0x9a, 0x16};
constexpr uint8_t TSPEC_SUBTYPE = 2;
enum vendor_kind { VENDOR_OTHER, VENDOR_TSPEC, VENDOR_CCX, VENDOR_MBO };
vendor_kind vendor_kind_of(const uint8_t* body, uint32_t n) {
  if (n < 4) return VENDOR_OTHER;
  if (!memcmp(body, OUI_TSPEC, 4)) return n >= 5 && body[4] == TSPEC_SUBTYPE ? VENDOR_TSPEC : VENDOR_OTHER;
  if (!memcmp(body, OUI_CCX, 4)) return VENDOR_CCX;
  if (!memcmp(body, OUI_MBO, 4)) return VENDOR_MBO;
  return VENDOR_OTHER;
}
}  // namespace

int wlan_vdev_set_mandatory_ie_by_band(wlan_vdev* v, uint32_t id, const uint8_t* body, uint32_t len, uint32_t band) {
  const int rc = ie_check(id, body, len, band);
  if (rc == WLAN_IE_REFUSED) {
    WLAN_PRINTF(MSG_LEGACY_ERROR, "vdev %u: element %u of length %u (band %u) refused", v->id, id, len, band);
    return rc;
  }
  if (rc == WLAN_IE_IGNORED) {
    WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u: element %u not kept", v->id, id);
    return rc;
  }
  wlan_vdev_ies& t = v->ies;
  ie_slot s;
  if (id == 45 || id == 191) {
    for (uint32_t b = 0; b < 2; ++b) {
      if (band != WLAN_IE_BAND_BOTH && band != b + 1) continue;
      ie_slot_of(t, id, b, &s);
      ie_put(s, body, len);
    }
    return WLAN_IE_STORED;
  }
  ie_slot_of(t, id, 0, &s);
  ie_put(s, body, id == 244 && len > WLAN_IE_CAP_244 ? 0 : len);
  return WLAN_IE_STORED;
}

int wlan_vdev_set_mandatory_ie(wlan_vdev* v, uint32_t id, const uint8_t* body, uint32_t len) {
  return wlan_vdev_set_mandatory_ie_by_band(v, id, body, len, WLAN_IE_BAND_BOTH);
}

int wlan_vdev_extract_mandatory_ies(wlan_vdev* v, uint8_t* buf, uint32_t* len, uint32_t band) {
  // First pass: the list is well formed and every element fits its slot.
  if (!ie_list_ok(buf, *len)) return -1;
  for (uint32_t o = 0; o < *len; o += 2u + buf[o + 1])
    if (buf[o] != IE_ID_VENDOR && ie_check(buf[o], buf + o + 2, buf[o + 1], band) == WLAN_IE_REFUSED) return -1;
  // Second pass: store and cut out everything but the vendor elements.
  for (uint32_t o = 0; o < *len;) {
    const uint32_t n = 2u + buf[o + 1];
    if (buf[o] == IE_ID_VENDOR) {
      o += n;
      continue;
    }
    wlan_vdev_set_mandatory_ie_by_band(v, buf[o], buf + o + 2, buf[o + 1], band);
    ie_cut(buf, len, o, n);
  }
  return 0;
}

int wlan_vdev_extract_optional_vendor_ies(wlan_vdev* v, uint8_t* buf, uint32_t* len) {
  if (!ie_list_ok(buf, *len)) return -1;
  for (uint32_t o = 0; o < *len; o += 2u + buf[o + 1]) {
    if (buf[o] != IE_ID_VENDOR) continue;
    const uint32_t n = buf[o + 1];
    const vendor_kind k = vendor_kind_of(buf + o + 2, n);
    if ((k == VENDOR_CCX && n != WLAN_IE_VENDOR_CCX_LEN) || (k == VENDOR_MBO && n > WLAN_IE_VENDOR_MBO_MAX)) {
      WLAN_MSG(MSG_LEGACY_ERROR, "vdev %u: vendor element of length %u refused", v->id, n);
      return -1;
    }
  }
  wlan_vdev_ies& t = v->ies;
  for (uint32_t o = 0; o < *len;) {
    const uint32_t n = buf[o + 1];
    const vendor_kind k = buf[o] == IE_ID_VENDOR ? vendor_kind_of(buf + o + 2, n) : VENDOR_OTHER;
    switch (k) {
      case VENDOR_TSPEC:
        if (t.tspec_len + 2u + n <= WLAN_IE_VENDOR_TSPEC_BYTES) {
          memcpy(t.tspec + t.tspec_len, buf + o, 2u + n);
          t.tspec_len = (uint16_t)(t.tspec_len + 2u + n);
        }
        break;
      case VENDOR_CCX:
        memcpy(t.ccx, buf + o + 2, n);
        t.ccx_len = (uint8_t)n;
        break;
      case VENDOR_MBO:
        memcpy(t.mbo, buf + o + 2, n);
        t.mbo_len = (uint8_t)n;
        break;
      default:
        o += 2u + n;
        continue;
    }
    ie_cut(buf, len, o, 2u + n);
  }
  return 0;
}

// 0x5013: word 2 the element id, word 3 its length, word 5 the band; the
// element bytes follow in the byte array.
void wlan_vdev_dispatch_set_ie_cmd(wlan_vdev* v, void* tlvs, uint32_t) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  const wmitlv_array_entry* data = wmitlv_entry(tlvs, 1);
  if (!fx) return;
  const uint32_t id = wmitlv_word(fx, WMI_VDEV_SET_IE_W_IE_ID), len = wmitlv_word(fx, WMI_VDEV_SET_IE_W_IE_LEN);
  const uint32_t band = wmitlv_word(fx, WMI_VDEV_SET_IE_W_BAND);
  const uint32_t present = data && data->ptr ? data->count : 0;
  WLAN_PRINTF(MSG_LEGACY_HIGH, "vdev %u set IE: id %u length %u band %u (%u bytes)", v->id, id, len, band, present);
  if (len > present) {
    WLAN_MSG(MSG_LEGACY_ERROR, "vdev %u set IE: length %u beyond the %u bytes sent, refused", v->id, len, present);
    return;
  }
  const uint8_t* bytes = len ? static_cast<const uint8_t*>(data->ptr) : nullptr;
  if (id != IE_ID_LIST) {
    wlan_vdev_set_mandatory_ie_by_band(v, id, bytes, len, band);
    return;
  }
  if (len > IE_LIST_MAX) {
    WLAN_MSG(MSG_LEGACY_ERROR, "vdev %u set IE: list of %u bytes ignored", v->id, len);
    return;
  }
  uint8_t buf[IE_LIST_MAX];
  if (len) memcpy(buf, bytes, len);
  uint32_t rest = len;
  const int rc = wlan_vdev_extract_mandatory_ies(v, buf, &rest, band);
  if (rc != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "vdev %u set IE: malformed list of %u bytes refused", v->id, len);
    return;
  }
  if (wlan_frmgen_set_vdev_ie(v, FRMGEN_HOST_IE, buf, rest) != WLAN_FRMGEN_OK) {
    WLAN_MSG(MSG_LEGACY_ERROR, "vdev %u set IE: %u vendor bytes not stored", v->id, rest);
    return;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u set IE: list stored, %u vendor bytes left", v->id, rest);
}

// ---- keepalive ---------------------------------------------------------------------------

void wlan_vdev_ka_timer_setup(wlan_vdev* v) {
  if ((v->ka_timer.flags & CMNOS_TIMER_FLAG_PREPARED) && v->ka_timer.next != CMNOS_TIMER_NOT_ARMED) return;
  cmnos_timer_setfn(&v->ka_timer, wlan_vdev_sta_ka_timer_fn, v);
}

void wlan_vdev_ka_timer_stop(wlan_vdev* v) {
  if ((v->ka_timer.flags & CMNOS_TIMER_FLAG_PREPARED) && v->ka_timer.next != CMNOS_TIMER_NOT_ARMED)
    cmnos_timer_disarm(&v->ka_timer);
}

void wlan_vdev_ka_timer_rearm(wlan_vdev* v, const char* who) {
  wlan_vdev_ka_timer_stop(v);
  if (!is_up_sta(v) || !v->ka_interval) return;
  if (!(v->ka_timer.flags & CMNOS_TIMER_FLAG_PREPARED)) wlan_vdev_ka_timer_setup(v);
  cmnos_timer_arm(&v->ka_timer, (uint64_t)v->ka_interval * US_PER_S, 0);
  WLAN_PRINTF(MSG_LEGACY_HIGH, "KA: %s -> start timer vdev_id = %d keepalive_interval = 0x%x keepalive_method = 0x%x",
           who, v->id, v->ka_interval, v->ka_method);
}

// 0x1c005: word 3 the method, word 4 the interval; the address record
// (methods 2 and 4) carries two IPv4 addresses and a MAC address.
void wlan_vdev_dispatch_keepalive_cmd(wlan_vdev* v, void* tlvs, uint32_t) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  const wmitlv_array_entry* addr = wmitlv_struc(tlvs, 1);
  if (!fx) return;
  const uint32_t method = wmitlv_word(fx, WMI_VDEV_KEEPALIVE_W_METHOD);
  v->ka_method = (uint8_t)method;
  v->ka_interval = wmitlv_word(fx, WMI_VDEV_KEEPALIVE_W_INTERVAL);
  if ((method == KA_METHOD_ARP_A || method == KA_METHOD_ARP_B) && addr) {
    const uint8_t* a = static_cast<const uint8_t*>(addr->ptr);
    memcpy(v->ka_ipv4, a + 4, sizeof v->ka_ipv4);
    memcpy(v->ka_mac, a + 12, sizeof v->ka_mac);
  }
  wlan_vdev_ka_timer_rearm(v, "cmd handler()");
}

// 0x1d006: word 2 the interval (method 1).
void wlan_vdev_dispatch_set_keepalive_interval_cmd(wlan_vdev* v, void* tlvs, uint32_t) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  if (!fx) return;
  v->ka_interval = wmitlv_word(fx, WMI_VDEV_KA_INTERVAL_W_INTERVAL);
  v->ka_method = KA_METHOD_INTERVAL_ONLY;
  wlan_vdev_ka_timer_rearm(v, "set interval()");
}

// 0x1d007: answered with 0x1d00b {vdev id, interval}.
void wlan_vdev_dispatch_get_keepalive_cmd(wlan_vdev* v, void*, uint32_t) {
  wmi_event_buf* ev = alloc_event(LEN_GET_KA);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "vdev %u: no event for the keepalive interval", v->id);
    return;
  }
  wmi_tlv_writer w = {static_cast<uint8_t*>(wmi_event_payload(ev)), LEN_GET_KA};
  w.tlv(TAG_GET_KA, LEN_GET_KA - 4);
  w.u32(v->id);
  w.u32(v->ka_interval);
  w.u32(0);
  wmi_event_send_or_free(ev, EV_GET_KA, LEN_GET_KA);
}

// ---- reports -----------------------------------------------------------------------------

// 0x5012: word 2 the action; action 4 reads the TSF (0 while not up).
void wlan_vdev_tsf_tstamp_action(wlan_vdev* v, void* tlvs, uint32_t) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  if (!fx) return;
  const uint32_t action = wmitlv_word(fx, WMI_VDEV_TSF_TSTAMP_W_ACTION);
  const bool up = (v->state_flags & WLAN_VDEV_ST_UP) != 0;
  if (!up && action >= 1 && action < TSF_ACTION_READ) {
    WLAN_MSG(MSG_LEGACY_ERROR, "vdev %u TSF action %u refused: not up", v->id, action);
    return;
  }
  if (action != TSF_ACTION_READ) return;
  v->tsf_reported = up && v->wal ? wal_vdev_get_tsf64(v->wal) : 0;
  v->tsf_report_time = cmnos_get_time_us64();
  WLAN_PRINTF(MSG_LEGACY_HIGH, "vdev %u TSF %llx at %llu us", v->id, (unsigned long long)v->tsf_reported,
           (unsigned long long)v->tsf_report_time);
  wmi_event_buf* ev = alloc_event(LEN_TSF);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "vdev %u: no event for the TSF report", v->id);
    return;
  }
  wmi_tlv_writer w = {static_cast<uint8_t*>(wmi_event_payload(ev)), LEN_TSF};
  w.tlv(TAG_TSF, LEN_TSF - 4);
  w.u32(v->id);
  w.u32((uint32_t)v->tsf_reported);
  w.u32((uint32_t)(v->tsf_reported >> 32));
  w.u32((uint32_t)v->tsf_report_time);
  w.u32((uint32_t)(v->tsf_report_time >> 32));
  w.zeros(LEN_TSF - w.off);
  wmi_event_send_or_free(ev, EV_TSF, LEN_TSF);
}

// 0x5023: word 2 the kind (1 to 5); the coexistence module fills the record.
void wlan_vdev_dispatch_get_mwscoex_state_cmd(wlan_vdev* v, void* tlvs, uint32_t) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  if (!fx) return;
  const uint32_t kind = wmitlv_word(fx, WMI_VDEV_MWSCOEX_W_KIND);
  if (kind < 1 || kind > 5) return;
  const coex_event& c = coex_events[kind - 1];
  wmi_event_buf* ev = alloc_event(c.len);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "vdev %u: no event for coexistence state %u", v->id, kind);
    return;
  }
  uint8_t* p = static_cast<uint8_t*>(wmi_event_payload(ev));
  wmi_tlv_writer w = {p, c.len};
  w.tlv(c.tag, c.len - 4);
  w.u32(v->id);
  w.zeros(c.len - w.off);
  wal_mwscoex_get_state_info(kind, p + 8, c.len - 8);
  wmi_event_send_or_free(ev, c.id, c.len);
}

// 0x501d: the packet-filter state (0x5009), with the lower-MAC feature
// values when feature bits are set.
void wlan_vdev_dispatch_pkt_filter_cmd(wlan_vdev* v, void*, uint32_t) {
  const wal_vdev_cfg* cfg = v->wal ? wal_vdev_cfg_of(v->wal) : nullptr;
  const bool feat = cfg && cfg->features;
  const uint32_t len = feat ? LEN_PKT_FILTER_FEAT : LEN_PKT_FILTER;
  wlan_vdev_clear_packet_filter(v->id, PKT_FILTER_VALUE, PKT_FILTER_LIST);
  wmi_event_buf* ev = alloc_event(len);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "vdev %u: no event for the packet-filter state", v->id);
    return;
  }
  const uint32_t state = cfg ? cfg->filter_state : 0;
  wmi_tlv_writer w = {static_cast<uint8_t*>(wmi_event_payload(ev)), len};
  w.tlv(TAG_PKT_FILTER, LEN_PKT_FILTER - 4);
  w.u32(v->wal ? v->wal->vdev_id : v->id);
  w.zeros(12);
  w.u32(v->filter_words[0]);
  w.u32(v->filter_words[1]);
  w.u32(state);
  w.u32(state == 0 ? 1 : 0);
  w.u32(0);
  if (feat) {
    w.tlv(TAG_PKT_FILTER_ARRAY, 12);
    w.tlv(TAG_PKT_FILTER_FEAT, 8);
    w.u32(cfg->feat_a);
    w.u32(cfg->feat_b);
  }
  wmi_event_send_or_free(ev, EV_PKT_FILTER, len);
}

// 0x5029: the vdev's big-data statistics.
void wlan_vdev_dispatch_get_big_data(wlan_vdev* v, void*, uint32_t) {
  if (!v || wlan_vdev_is_free(v)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wlan_vdev_dispatch_get_big_data Err vdev || vdev not free ");
    return;
  }
  wlan_send_big_data_to_host(v);
}

// ---- RSSI monitor ------------------------------------------------------------------------

void wlan_vdev_rssi_monitor_cb(void* arg, uint32_t event, uint32_t rssi) {
  wlan_vdev* v = static_cast<wlan_vdev*>(arg);
  if (!v) return;
  WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u RSSI monitor: event %u beacon RSSI %u", v->id, event, rssi);
  wmi_event_buf* ev = alloc_event(LEN_RSSI);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "vdev %u: no event for the RSSI crossing", v->id);
    return;
  }
  uint8_t bss[6] = {0};
  if (const wlan_peer* bp = static_cast<const wlan_peer*>(v->bss_peer)) memcpy(bss, bp->mac_addr, 6);
  wmi_tlv_writer w = {static_cast<uint8_t*>(wmi_event_payload(ev)), LEN_RSSI};
  w.tlv(TAG_RSSI, LEN_RSSI - 4);
  w.u32(v->id);
  w.u32(0);
  w.u32(event == 1 ? 1 : 8);
  w.u32(rssi);
  w.u32(wlan_get_le32(bss));
  w.u32((uint32_t)bss[4] | (uint32_t)bss[5] << 8);
  wmi_event_send_or_free(ev, EV_RSSI, LEN_RSSI);
}

// The monitor's report of a host threshold: the crossing with the current beacon RSSI.
void wlan_vdev_rssi_monitor_notify(void* arg, const brssi_mon_event* ev) {
  if (!ev) return;
  wlan_vdev_rssi_monitor_cb(arg, ev->kind, brssi_mon_get_bcn_rssi(ev->vdev));
}

// 0x1d00f: word 3 flags (bit 0 low, bit 3 high), word 4 the low and word 7
// the high threshold (dBm).
void wlan_vdev_dispatch_rssi_monitor_cmd(wlan_vdev* v, void* tlvs, uint32_t) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  if (!fx) return;
  const uint32_t flags = wmitlv_word(fx, WMI_VDEV_RSSI_MON_W_FLAGS);
  const int32_t low = (int32_t)wmitlv_word(fx, WMI_VDEV_RSSI_MON_W_LOW);
  const int32_t high = (int32_t)wmitlv_word(fx, WMI_VDEV_RSSI_MON_W_HIGH);
  brssi_mon_remove_requester(BRSSI_MON_REQ_HOST, v, BRSSI_MON_FLAG_LOW | BRSSI_MON_FLAG_HIGH);
  WLAN_PRINTF(MSG_LEGACY_HIGH, "vdev %u RSSI monitor: flags %x low %d high %d", v->id, flags, low, high);
  if (!(flags & (RSSI_MON_LOW | RSSI_MON_HIGH))) return;
  brssi_mon_request r = {};
  r.flags = ((flags & RSSI_MON_LOW) ? BRSSI_MON_FLAG_LOW : 0u) | ((flags & RSSI_MON_HIGH) ? BRSSI_MON_FLAG_HIGH : 0u);
  // The host's words may be anything: the sum is taken as a u32 word.
  r.low = (uint32_t)low + (uint32_t)RSSI_NOISE_FLOOR;
  r.high = (uint32_t)high + (uint32_t)RSSI_NOISE_FLOOR;
  brssi_mon_add_requester(BRSSI_MON_REQ_HOST, v, &r, wlan_vdev_rssi_monitor_notify, v);
}

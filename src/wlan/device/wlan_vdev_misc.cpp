// Vdev helpers and the own BSS's beacons on a station.
//
// Own beacons: the offload manager offers every beacon of the station's BSS
// to client 1. The handler checks that it comes from the BSS peer, hands it
// to beacon processing and, while the connection code asked for a full parse
// (`beacon_parse_pending`), evaluates the host's vendor-OUI action rules on
// it, applies the power-save actions and checks the BSS against the host's
// rogue-AP list. The vendor elements are also checked for two rogue-AP
// patterns (first vendor element only) and for the OUI that switches the OUI
// check of the lower MAC off.
//
// Every length, OUI length and element length here comes from the air or
// from the host's rule table and is checked before a byte is compared: an
// element shorter than a rule's OUI (or OUI and data) does not match it, and
// an element shorter than 4 body bytes is no rogue-AP pattern.
#include "wlan/device/wlan_vdev_misc.h"

#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_assert.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "resmgr/scan/scan_api.h"
#include "wal/core/wal_modules.h"
#include "wal/core/wal_peer.h"
#include "wal/core/wal_vdev.h"
#include "wlan/conn/conn_api.h"
#include "wlan/device/interim.h"
#include "wlan/device/wlan_bmiss.h"
#include "wlan/device/wlan_dev.h"
#include "wlan/device/wlan_pdev.h"
#include "wlan/device/wlan_peer.h"
#include "wlan/device/wlan_vdev.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/offload_api.h"
#include "wlan/power/power_api.h"
#include "wlan/roam/roam_api.h"

CMNOS_ASSERT_FILE("wlan_vdev_misc");

WLAN_BSS wlan_vdev_misc_dev g_wlan_vdev_misc_dev;

const uint8_t wlan_vendor_oui_a[3] = {0x00, 0x10, 0x18};
const uint8_t wlan_vendor_oui_b[3] = {0x00, 0x0c, 0xe7};

namespace {
enum : uint32_t {
  IE_DS_PARAMS = 3, IE_HT_CAP = 45, IE_HT_OPERATION = 61, IE_VHT_CAP = 191, IE_VENDOR = 221,
  ADDR2_OFFSET = 10,
  MIN_BODY_BYTES = 5,
  ROGUE_PATTERN_BYTES = 6,
  ROGUE_MIN_BODY = ROGUE_PATTERN_BYTES - 2,
  WAL_PEER_F_NO_OWN_BEACON = 1u << 2,
  SCAN_KIND_REQUESTER = 2, SCAN_REQUESTER_16 = 16,
  WOW_STATE_ASLEEP = 1,
  PS_FLAG_ACTION_1 = 0x8, PS_FLAG_ACTION_3 = 0x800, PS_FLAG_ROGUE_AP = 0x8000,
  OWN_BEACON_NOT_CONSUMED = 0, OWN_BEACON_NO_CHANNEL = 1, OWN_BEACON_CONSUMED = 2,
  ROGUE_ENTRY_BYTES = 8,
  BAND_2G_BELOW_MHZ = 3000, BAND_5G_FROM_MHZ = 4901,
  LEVEL_LIMITS_NSS = 4, WLM_FLAG_ONE_STREAM = 1u << 6,
  OWN_BEACON_FRAME_MASK = 0x100,  // beacons
};
constexpr uint8_t ROGUE_IE1[ROGUE_PATTERN_BYTES] = {0xdd, 0x18, 0x00, 0x50, 0xf2, 0x02};
constexpr uint8_t ROGUE_IE2[ROGUE_PATTERN_BYTES] = {0xdd, 0x09, 0x00, 0x10, 0x18, 0x01};  // OUI A, type 1
constexpr uint8_t IGNORE_CHECK_OUI[3] = {0x3c, 0x78, 0x43};

bool mac_is_11b_rate(uint32_t kbps) { return kbps == 1000 || kbps == 2000 || kbps == 5500 || kbps == 11000; }

uint32_t mhz_to_chan(uint32_t mhz) {
  if (mhz == 2484) return 14;
  if (mhz >= 2412 && mhz < 2484) return (mhz - 2407) / 5;
  if (mhz >= 5000 && mhz < 5900) return (mhz - 5000) / 5;
  if (mhz >= 4900 && mhz < 5000) return (mhz - 4000) / 5;
  return 0;
}
uint32_t chan_to_mhz(uint32_t chan) {
  if (chan == 14) return 2484;
  if (chan >= 1 && chan < 14) return 2407 + 5 * chan;
  return chan ? 5000 + 5 * chan : 0;
}

// The channel number the beacon names: its DS Parameter Set, else its HT
// Operation primary channel, else the descriptor's frequency; 0 none.
uint32_t beacon_chan(const uint8_t* f, uint32_t len, uint32_t rx_mhz) {
  uint32_t ht_chan = 0;
  for (uint32_t at = WLAN_BCN_IE_OFFSET; at + 2 <= len;) {
    const uint32_t id = f[at], n = f[at + 1];
    if (at + 2 + n > len) break;
    if (id == IE_DS_PARAMS && n >= 1) return f[at + 2];
    if (id == IE_HT_OPERATION && n >= 1 && !ht_chan) ht_chan = f[at + 2];
    at += 2 + n;
  }
  return ht_chan ? ht_chan : mhz_to_chan(rx_mhz);
}

bool vdev_in_use(const wlan_vdev* v) { return v && !wlan_vdev_is_free(v); }
// The design's "active" and "up" flags of a vdev.
bool vdev_active(const wlan_vdev* v) { return vdev_in_use(v) && (v->state_flags & WLAN_VDEV_ST_UP); }
bool vdev_up(const wlan_vdev* v) { return vdev_in_use(v) && (v->state_flags & WLAN_VDEV_ST_STARTED); }

uint32_t slot_count(const wlan_dev* d) { return d->vdev_count < WLAN_MAX_VDEVS ? d->vdev_count : WLAN_MAX_VDEVS; }

// Whether the rule's OUI and data checks pass on the vendor element body.
bool oui_data_match(const wlan_oui_entry& r, const uint8_t* body, uint32_t blen) {
  const uint32_t oui_len = r.oui_len <= WLAN_OUI_MAX_OUI ? r.oui_len : (uint32_t)WLAN_OUI_MAX_OUI;
  const uint32_t data_len = r.data_len <= WLAN_OUI_MAX_DATA ? r.data_len : (uint32_t)WLAN_OUI_MAX_DATA;
  // The element must hold the OUI before it is compared.
  if (blen < oui_len || memcmp(body, r.oui, oui_len) != 0) return false;
  if (data_len == 0) return true;
  if (blen - oui_len < data_len) return false;
  const uint8_t* d = body + oui_len;
  for (uint32_t i = 0; i < data_len; ++i) {
    if (!(r.data_mask[i / 8] >> (7 - i % 8) & 1)) continue;
    if (d[i] != r.data[i]) {
      WLAN_MSG(MSG_LEGACY_LOW, "vendor OUI rule: data byte %u expected %02x found %02x", i, r.data[i], d[i]);
      return false;
    }
  }
  return true;
}

bool mac_match(const wlan_oui_entry& r, const uint8_t* addr2) {
  const uint32_t n = r.mac_len <= WLAN_OUI_MAX_MAC ? r.mac_len : (uint32_t)WLAN_OUI_MAX_MAC;
  for (uint32_t i = 0; i < n; ++i) {
    if (!(r.mac_mask >> (7 - i) & 1)) continue;
    if (addr2[i] != r.mac[i]) {
      WLAN_MSG(MSG_LEGACY_LOW, "vendor OUI rule: MAC byte %u expected %02x found %02x", i, r.mac[i], addr2[i]);
      return false;
    }
  }
  return true;
}

// The beacon's capability word: streams, HT and VHT from their elements,
// the band from the frequency.
uint32_t beacon_capability(const uint8_t* f, uint32_t len, uint32_t mhz) {
  wlan_frmparse_cap ht = {}, vht = {};
  for (uint32_t at = WLAN_BCN_IE_OFFSET; at + 2 <= len;) {
    const uint32_t id = f[at], n = f[at + 1];
    if (at + 2 + n > len) {
      WLAN_MSG(MSG_LEGACY_LOW, "beacon actions: element %u at %u runs past %u", id, at, len);
      break;
    }
    if (id == IE_HT_CAP && wlan_frmparse_ht_cap_ie(f + at + 2, n, &ht) != 0)
      WLAN_MSG(MSG_LEGACY_LOW, "beacon actions: HT capabilities of %u bytes not parsed", n, 0, 0);
    if (id == IE_VHT_CAP && wlan_frmparse_vht_cap_ie(f + at + 2, n, &vht) != 0)
      WLAN_MSG(MSG_LEGACY_LOW, "beacon actions: VHT capabilities of %u bytes not parsed", n, 0, 0);
    at += 2 + n;
  }
  uint32_t cap = 0;
  const uint32_t nss = wlan_frmparse_get_rx_nss(&ht, &vht);
  if (nss >= 1 && nss <= 4) cap |= 1u << (nss - 1);
  if (ht.parsed) cap |= WLAN_OUI_CAP_HT;
  if (vht.parsed) cap |= WLAN_OUI_CAP_VHT;
  if (mhz < BAND_2G_BELOW_MHZ) cap |= WLAN_OUI_CAP_2G;
  if (mhz >= BAND_5G_FROM_MHZ) cap |= WLAN_OUI_CAP_5G;
  return cap;
}
}  // namespace

wlan_vendor_oui_rule wlan_vendor_oui_rule_of(const wlan_oui_entry& e) {
  wlan_vendor_oui_rule r = {};
  r.actions = (uint16_t)(e.actions & WLAN_OUI_ACTIONS_ALL);
  if (e.oui_len || e.data_len) r.check_flags |= WLAN_OUI_CHECK_OUI_DATA;
  if (e.mac_len) r.check_flags |= WLAN_OUI_CHECK_MAC;
  if (e.cap_len) {
    r.capability = e.cap[0];
    if (r.capability & WLAN_OUI_CAP_HT) r.check_flags |= WLAN_OUI_CHECK_HT;
    if (r.capability & WLAN_OUI_CAP_VHT) r.check_flags |= WLAN_OUI_CHECK_VHT;
    if (r.capability & (WLAN_OUI_CAP_2G | WLAN_OUI_CAP_5G)) r.check_flags |= WLAN_OUI_CHECK_BAND;
  }
  return r;
}

// ---- action bits ---------------------------------------------------------------------------

uint32_t wlan_vdev_oui_actions(const wlan_oui_entry* rules, uint32_t count, uint32_t bdf_feature,
                               const uint8_t* f, uint32_t len, uint32_t mhz) {
  if (!rules || count == 0) {
    WLAN_MSG(MSG_LEGACY_LOW, "beacon actions: no vendor OUI rules");
    return 0;
  }
  if (!f || len < WLAN_BCN_IE_OFFSET || len - WLAN_BCN_IE_OFFSET < 2) return 0;
  if (count > WLAN_OUI_MAX_CAPACITY) count = WLAN_OUI_MAX_CAPACITY;
  const uint32_t bcap = beacon_capability(f, len, mhz);
  const uint8_t* addr2 = f + ADDR2_OFFSET;
  uint32_t result = 0;
  bool seen_a = false, seen_b = false;
  for (uint32_t at = WLAN_BCN_IE_OFFSET; at + 2 <= len && result != WLAN_OUI_ACTIONS_ALL;) {
    const uint32_t id = f[at], n = f[at + 1];
    if (at + 2 + n > len) {
      WLAN_MSG(MSG_LEGACY_LOW, "beacon actions: element %u at %u runs past %u", id, at, len);
      break;
    }
    const uint8_t* body = f + at + 2;
    at += 2 + n;
    if (id != IE_VENDOR) continue;
    uint32_t acc = result;
    for (uint32_t i = 0; i < count && acc != WLAN_OUI_ACTIONS_ALL; ++i) {
      const wlan_oui_entry& e = rules[i];
      const wlan_vendor_oui_rule r = wlan_vendor_oui_rule_of(e);
      if ((r.actions & ~acc) == 0) {
        WLAN_MSG(MSG_LEGACY_LOW, "beacon actions: rule %u adds nothing to %x", i, acc);
        continue;
      }
      if ((r.check_flags & WLAN_OUI_CHECK_OUI_DATA) && !oui_data_match(e, body, n)) continue;
      if ((r.check_flags & WLAN_OUI_CHECK_MAC) && !mac_match(e, addr2)) continue;
      uint32_t mask = 0;
      if (r.check_flags & WLAN_OUI_CHECK_HT) mask |= WLAN_OUI_CAP_HT;
      if (r.check_flags & WLAN_OUI_CHECK_VHT) mask |= WLAN_OUI_CAP_VHT;
      if (r.check_flags & WLAN_OUI_CHECK_BAND) mask |= WLAN_OUI_CAP_2G | WLAN_OUI_CAP_5G;
      if ((r.capability & mask) != (bcap & mask)) {
        WLAN_MSG(MSG_LEGACY_LOW, "beacon actions: rule %u capability %x, beacon %x", i, r.capability, bcap);
        continue;
      }
      const uint32_t rn = r.capability & WLAN_OUI_CAP_NSS, bn = bcap & WLAN_OUI_CAP_NSS;
      if ((rn & bn) || !bn || !rn) acc |= r.actions;
    }
    result |= acc;
    WLAN_MSG(MSG_LEGACY_LOW, "beacon actions: vendor element of %u bytes, actions %x", n, result);
    if (n >= 3 && !memcmp(body, wlan_vendor_oui_a, 3)) seen_a = true;
    if (n >= 3 && !memcmp(body, wlan_vendor_oui_b, 3)) seen_b = true;
  }
  if (!bdf_feature) result &= ~WLAN_OUI_ACTION_BDF;
  if (seen_a && seen_b) result &= ~1u;
  return result;
}

uint32_t wlan_get_action_for_beacon(wlan_vdev* v, const uint8_t* f, uint32_t len, uint32_t mhz) {
  A_ASSERT(v);
  const wlan_pdev_state& s = g_wlan_pdev_state;
  const uint32_t n = s.oui_used < s.oui_capacity ? s.oui_used : s.oui_capacity;
  return wlan_vdev_oui_actions(s.oui, n, g_wlan_vdev_misc_dev.bdf_feature_flag, f, len, mhz);
}

// ---- vendor elements of an own beacon ----------------------------------------------------

void _wlan_vdev_parsed_beacon_ie(wlan_vdev* v, const uint8_t* f, uint32_t len) {
  A_ASSERT(v && f);
  if (len < WLAN_BCN_IE_OFFSET) return;
  wlan_roam_vdev_beacon_ie_handler(v, f, len);
  wlan_vdev_misc& m = v->misc;
  bool first_vendor = true, oui_check_set = false;
  for (uint32_t at = WLAN_BCN_IE_OFFSET; at + 2 <= len && m.beacon_parse_pending;) {
    const uint32_t id = f[at], n = f[at + 1];
    if (at + 2 + n > len) {
      WLAN_MSG(MSG_LEGACY_LOW, "vdev %u beacon: element %u at %u runs past the frame", v->id, id, at);
      break;
    }
    const uint8_t* e = f + at;
    at += 2 + n;
    if (id != IE_VENDOR) continue;
    // The 6-byte patterns are compared only where the element holds them.
    if (first_vendor && n >= ROGUE_MIN_BODY) {
      if (!memcmp(e, ROGUE_IE1, ROGUE_PATTERN_BYTES)) {
        wlan_vdev_event ev = {WLAN_VDEV_EV_VENDOR_IE_A, 0, 0};
        WLAN_MSG(MSG_LEGACY_HIGH, "WLAN_VDEV_NOTIF_ROGUE_AP_IE1_DETECTED");
        wlan_vdev_deliver_notif(v, &ev);
      } else if (!memcmp(e, ROGUE_IE2, ROGUE_PATTERN_BYTES)) {
        wlan_vdev_event ev = {WLAN_VDEV_EV_VENDOR_IE_B, 0, 0};
        WLAN_MSG(MSG_LEGACY_HIGH, "WLAN_VDEV_NOTIF_ROGUE_AP_IE2_DETECTED ");
        wlan_vdev_deliver_notif(v, &ev);
      }
    }
    first_vendor = false;
    if (oui_check_set) continue;
    m.ignore_oui_check = 0;
    if (n > 2 && !memcmp(e + 2, IGNORE_CHECK_OUI, 3)) {
      m.ignore_oui_check = 1;
      oui_check_set = true;
      WLAN_PRINTF(MSG_LEGACY_HIGH, "set_ignore_check_for_OUI :: VENDOR SPECIFIC IE :%u, %u, %02x, %02x, %02x", e[0],
                  e[1], e[2], e[3], e[4]);
    }
  }
}

void wlan_vdev_misc_sta_up(wlan_vdev* v) {
  if (!v || !v->dev) return;
  _offldmgr_register_nondata_offload(WLAN_OFFLDMGR_CLIENT_OWN_BEACON, wlan_vdev_own_beacon_client, v->dev,
                                     OWN_BEACON_FRAME_MASK);
  v->misc.beacon_parse_pending = 1;
}

void wlan_vdev_beacon_parse_request(wlan_vdev* v) {
  if (v) v->misc.beacon_parse_pending = 1;
}

namespace {
// Whether the BSS peer's address is on the host's rogue-AP list.
bool bss_is_rogue(wlan_vdev* v) {
  const wlan_peer* bp = static_cast<const wlan_peer*>(v->bss_peer);
  const uint8_t* list = nullptr;
  const uint32_t count = wlan_ps_get_rogue_ap_list(v->dev, &list);
  bool rogue = false;
  if (bp && list) {
    uint8_t key[ROGUE_ENTRY_BYTES] = {};
    memcpy(key, bp->mac_addr, 6);
    for (uint32_t i = 0; i < count && !rogue; ++i) rogue = !memcmp(list + ROGUE_ENTRY_BYTES * i, key, sizeof key);
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "wlan_ps_check_if_rogue_ap_is_connected: RAP: is_rogeu_ap=%d, num_of_rap=%d", rogue,
           count);
  return rogue;
}
}  // namespace

int wlan_vdev_handle_own_beacon(wal_peer* wp, const wlan_rx_beacon* rx) {
  // 1.
  if (!wp || (wp->peer_flags & WAL_PEER_F_NO_OWN_BEACON) || !rx || !rx->frame) return OWN_BEACON_NOT_CONSUMED;
  const uint8_t* f = rx->frame;
  const uint32_t len = rx->len;
  if (len < WLAN_BCN_HDR_BYTES) return OWN_BEACON_NOT_CONSUMED;
  const uint32_t chan = beacon_chan(f, len, rx->rx_mhz);
  if (!chan) return OWN_BEACON_NO_CHANNEL;
  wlan_peer* p = static_cast<wlan_peer*>(wp->upper);
  if (!p || len - WLAN_BCN_HDR_BYTES < MIN_BODY_BYTES || memcmp(f + ADDR2_OFFSET, wp->mac_addr, 6) != 0)
    return OWN_BEACON_NOT_CONSUMED;
  wlan_vdev* v = p->vdev;
  if (!v || v->type != WLAN_VDEV_TYPE_STA) return OWN_BEACON_NOT_CONSUMED;
  // 2.
  v->misc.last_bcn_tstamp = rx->tstamp;
  wlan_beacon_process_ies(v, rx, rx->rssi);
  WLAN_MSG(MSG_LEGACY_LOW, "vdev %u own beacon: channel %u RSSI %u", v->id, chan, rx->rssi);
  // 3.
  int result = OWN_BEACON_NOT_CONSUMED;
  if (v->chan && chan == mhz_to_chan(v->chan->mhz) &&
      wlan_scan_sch_cur_req_match(wlan_scan_get_ctx(v->dev), SCAN_KIND_REQUESTER, SCAN_REQUESTER_16) &&
      wlan_wow_get_state(v->dev) != WOW_STATE_ASLEEP)
    result = OWN_BEACON_CONSUMED;
  // 4.
  const uint32_t body_len = len >= WLAN_FCS_BYTES ? len - WLAN_FCS_BYTES : 0;
  _wlan_vdev_parsed_beacon_ie(v, f, body_len);
  wlan_vdev_misc& m = v->misc;
  // 5.
  if (m.beacon_parse_pending) {
    wlan_beacon_update_listen_interval(v);
    if (mac_is_11b_rate(rx->rate_kbps)) wlan_bmiss_mark_11b_beacon(rx->rate_kbps, v);
    m.beacon_action_set = wlan_get_action_for_beacon(v, f, body_len, chan_to_mhz(chan));
    if (m.beacon_action_set & WLAN_OUI_ACTION_PS) {
      wlan_ps_sta_set_flag(v, PS_FLAG_ACTION_1, 1);
      wlan_ps_sta_reevaluate(v);
    }
    if (m.beacon_action_set & WLAN_OUI_ACTION_PS_800) wlan_ps_sta_set_flag(v, PS_FLAG_ACTION_3, 1);
  }
  // 6.
  if (m.beacon_parse_pending) {
    wlan_ps_sta_set_flag(v, PS_FLAG_ROGUE_AP, bss_is_rogue(v) ? 1 : 0);
    const wlan_peer* bp = static_cast<const wlan_peer*>(v->bss_peer);
    WLAN_MSG(MSG_LEGACY_HIGH, "wlan_vdev_handle_own_beacon: RAP: current AP bssid=0x%x 0x%x",
             bp ? wlan_get_le32(bp->mac_addr) : 0, bp ? wlan_get_le16(bp->mac_addr + 4) : 0);
    m.beacon_parse_pending = 0;
  }
  return result;
}

int wlan_vdev_own_beacon_client(void* ctx, const uint8_t* f, uint32_t len, uint32_t rx_mhz, uint32_t rssi) {
  wlan_dev* d = static_cast<wlan_dev*>(ctx);
  if (!d || !f || len < WLAN_BCN_HDR_BYTES) return OWN_BEACON_NOT_CONSUMED;
  wlan_peer* p = wlan_find_peer_by_mac(d, f + ADDR2_OFFSET);
  if (!p || !p->wal) return OWN_BEACON_NOT_CONSUMED;
  const wlan_rx_beacon rx = {f, len, 0, rx_mhz, 0, (uint8_t)rssi};
  return wlan_vdev_handle_own_beacon(p->wal, &rx);
}

// ---- lookups -----------------------------------------------------------------------------

wlan_vdev* wlan_pdev_find_sta_vdev(wlan_dev* d) {
  A_ASSERT(d);
  for (uint32_t i = 0; i < slot_count(d); ++i)
    if (vdev_in_use(d->vdevs[i]) && d->vdevs[i]->type == WLAN_VDEV_TYPE_STA) return d->vdevs[i];
  return nullptr;
}

wlan_vdev* wlan_vdev_find_vdev_by_type_subtype_possiblemacid(wlan_dev* d, uint8_t type, uint8_t subtype,
                                                             uint8_t mac_id) {
  A_ASSERT(d);
  wlan_vdev* last = nullptr;
  for (uint32_t i = 0; i < slot_count(d); ++i) {
    wlan_vdev* v = d->vdevs[i];
    if (!vdev_in_use(v) || v->type != type || v->subtype != subtype) continue;
    if (v->mac_id == mac_id) return v;
    last = v;
  }
  return last;
}

int wlan_vdev_is_sap_vdev_present(wlan_dev* d) {
  A_ASSERT(d);
  for (uint32_t i = 0; i < slot_count(d); ++i) {
    const wlan_vdev* v = d->vdevs[i];
    if (vdev_up(v) && v->type == WLAN_VDEV_TYPE_AP && v->subtype != WLAN_VDEV_SUBTYPE_P2P_GO) return 1;
  }
  return 0;
}

int wlan_vdev_is_p2p_vdev_present(wlan_dev* d) {
  A_ASSERT(d);
  for (uint32_t i = 0; i < slot_count(d); ++i) {
    const wlan_vdev* v = d->vdevs[i];
    if (vdev_up(v) && (v->subtype == WLAN_VDEV_SUBTYPE_P2P_CLI || v->subtype == WLAN_VDEV_SUBTYPE_P2P_GO)) return 1;
  }
  return 0;
}

uint32_t wlan_vdev_get_sta_channel(wlan_dev* d) {
  A_ASSERT(d);
  for (uint32_t i = 0; i < slot_count(d); ++i) {
    const wlan_vdev* v = d->vdevs[i];
    if (vdev_active(v) && v->type == WLAN_VDEV_TYPE_STA) return v->chan ? v->chan->mhz : 0;
  }
  return 0;
}

int wlan_pdev_is_concurrency_active(wlan_vdev* self) {
  if (!self || !self->dev) return 0;
  wlan_dev* d = self->dev;
  for (uint32_t i = 0; i < slot_count(d); ++i) {
    const wlan_vdev* v = d->vdevs[i];
    if (!vdev_up(v)) continue;
    if (!(v->type == WLAN_VDEV_TYPE_STA && v->subtype == WLAN_VDEV_SUBTYPE_NONE && v->id == self->id)) return 1;
  }
  return (d->nan_concurrency & 0x80) ? 1 : 0;
}

uint32_t wlan_vdev_get_time_to_next_tbtt(wlan_vdev* v, uint32_t interval) {
  // A beacon interval of 0 (from the host or an access point's beacon) has
  // no next TBTT.
  if (!v || !v->wal || interval == 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "time to next TBTT: vdev %u interval %u refused", v ? v->id : 0xff, interval);
    return 0;
  }
  const uint64_t tsf = wal_vdev_get_tsf64(v->wal);
  return interval - (uint32_t)(tsf % interval);
}

// ---- addresses -----------------------------------------------------------------------------

namespace {
bool all_zero(const uint8_t* a, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (a[i]) return false;
  return true;
}
}  // namespace

void wlan_vdev_set_ipv4_addr(wlan_vdev* v, const uint8_t* a) {
  if (vdev_active(v) && a) memcpy(v->misc.ipv4_addr, a, 4);
}
void wlan_vdev_set_ipv6_addr(wlan_vdev* v, const uint8_t* a) {
  if (vdev_active(v) && a) memcpy(v->misc.ipv6_addr, a, 16);
}
const uint8_t* wlan_vdev_get_ipv4_addr(wlan_vdev* v) {
  return vdev_active(v) && !all_zero(v->misc.ipv4_addr, 4) ? v->misc.ipv4_addr : nullptr;
}
const uint8_t* wlan_vdev_get_ipv6_addr(wlan_vdev* v) {
  return vdev_active(v) && !all_zero(v->misc.ipv6_addr, 16) ? v->misc.ipv6_addr : nullptr;
}

// ---- hardware-mode support -------------------------------------------------------------

uint32_t wlan_vdev_fill_vdev_mac_entry(wlan_dev* d, uint8_t* out, uint32_t room) {
  A_ASSERT(d && (out || room == 0));
  uint32_t n = 0;
  for (uint32_t i = 0; i < slot_count(d); ++i) {
    const wlan_vdev* v = d->vdevs[i];
    if (!vdev_up(v)) continue;
    A_ASSERT(n < room);
    uint8_t* e = out + WLAN_VDEV_MAC_ENTRY_BYTES * n++;
    wlan_put_le32(e, wmitlv_hdr(WMITLV_TAG_VDEV_MAC_ENTRY, WLAN_VDEV_MAC_ENTRY_BYTES - 4));
    wlan_put_le32(e + 4, (uint32_t)v->mac_id + 1);
    wlan_put_le32(e + 8, v->id);
    WLAN_MSG(MSG_LEGACY_HIGH, "vdev-to-MAC entry: vdev %u MAC %u", v->id, v->mac_id);
  }
  return n * WLAN_VDEV_MAC_ENTRY_BYTES;
}

// ---- DPD calibration time ----------------------------------------------------------------

uint32_t wlan_vdev_get_dpd_cal_extra_time(wlan_vdev* v) {
  A_ASSERT(v);
  if (v->type == WLAN_VDEV_TYPE_STA) return WLAN_DPD_EXTRA_US;
  if (v->type != WLAN_VDEV_TYPE_AP || !v->chan) return 0;
  const wlan_vdev* partners[2] = {v->misc.bcn_partner_a, v->misc.bcn_partner_b};
  for (const wlan_vdev* p : partners)
    if (p && p->chan && p->chan->mhz == v->chan->mhz) return WLAN_DPD_EXTRA_US;
  return 0;
}

uint32_t wlan_vdev_get_max_dpd_cal_time(wlan_vdev* v) {
  A_ASSERT(v && v->chan);
  return ((v->chan->flags & WLAN_CHAN_F_RADAR) ? WLAN_DPD_RADAR_US : WLAN_DPD_US) + wlan_vdev_get_dpd_cal_extra_time(v);
}

// ---- peer transmit-failure report --------------------------------------------------------

void wal_vdev_peer_tx_fail_cnt_thres_exceeded_event_handler(wal_peer* wp, const uint32_t* event) {
  A_ASSERT(event);
  if (!wp) return;
  const wal_vdev* wv = wal_peer_get_vdev(wp);
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, WMI_PEER_TX_FAIL_CNT_THR_LEN);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "peer transmit failures: no event buffer, the report is dropped");
    return;
  }
  uint8_t row[8] = {};
  if (const wlan_peer* p = static_cast<const wlan_peer*>(wp->upper)) memcpy(row, p, sizeof row);
  wmi_tlv_writer w = {static_cast<uint8_t*>(wmi_event_payload(ev)), WMI_PEER_TX_FAIL_CNT_THR_LEN};
  w.tlv(WMITLV_TAG_PEER_TX_FAIL_CNT_THR_EVENT, WMI_PEER_TX_FAIL_CNT_THR_LEN - 4);
  w.u32(wv ? wv->vdev_id : 0);
  w.u32(wlan_get_le32(row));
  w.u32(wlan_get_le32(row + 4));
  w.u32(0);
  w.u32(event[1]);
  wmi_event_send_or_free(ev, WMI_PEER_TX_FAIL_CNT_THR_EVENTID, WMI_PEER_TX_FAIL_CNT_THR_LEN);
}

void wlan_vdev_set_txfail_notifier(wlan_vdev* v, uint32_t on) {
  if (!v || !v->wal) return;
  wlan_vdev_misc& m = v->misc;
  if (on && !m.txfail_notif) {
    if (wal_register_data_event_notif(nullptr, v->wal, wal_vdev_peer_tx_fail_cnt_thres_exceeded_event_handler,
                                      WAL_PEER_DATA_EV_TX_FAIL_CNT) == 0)
      m.txfail_notif = 1;
    else
      WLAN_MSG(MSG_LEGACY_ERROR, "vdev %u: transmit-failure notifier not registered", v->id);
  } else if (!on && m.txfail_notif) {
    wal_unregister_data_event_notif(nullptr, v->wal, wal_vdev_peer_tx_fail_cnt_thres_exceeded_event_handler);
    m.txfail_notif = 0;
  }
}

// ---- latency hook -----------------------------------------------------------------------

void wlan_vdev_wlm_nss_handler(wlan_vdev* v, const wlan_wlm_level* rec) {
  if (!v || !rec || rec->level >= LEVEL_LIMITS_NSS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "vdev latency level: invalid record (level %u)", rec ? rec->level : 0xff);
    return;
  }
  const uint8_t nss = (rec->flags & WLM_FLAG_ONE_STREAM) ? 1 : 2;
  wlan_rc_set_max_nss(v, nss);
  WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u latency level %u: at most %u streams", v->id, rec->level, nss);
}

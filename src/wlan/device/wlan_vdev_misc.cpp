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
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "wlan/device/obj/wlan_vdev_misc.h"

#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/wlan_crc32.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "resmgr/resmgr.h"
#include "resmgr/resmgr_dbsmgr.h"
#include "resmgr/scan/scan_api.h"
#include "resmgr/scan/wlan_scan.h"
#include "wlan/conn/frm/wlan_frameparse.h"
#include "wal/core/obj/wal_concurrency.h"
#include "wal/core/wal_modules.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/wal_local_frame.h"
#include "wlan/conn/conn_api.h"
#include "wlan/conn/frm/wlan_framegen.h"
#include "wlan/device/wlan_bmiss.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/wlan_mgmt.h"
#include "wlan/device/obj/wlan_pdev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/offload_api.h"
#include "wlan/offload/beacon_filter.h"
#include "wlan/power/power_api.h"
#include "wlan/roam/roam_api.h"
#include "wlan/power/wal/wal_pm_req.h"
#include "wlan/device/wlan_vdev_misc_api.h"
#include "wlan/device/wlan_pdev_api.h"
#include "wal/core/wal_concurrency.h"
#include "wal/core/zn_wal_vdev.h"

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
  OWN_BEACON_NOT_CONSUMED = 0, OWN_BEACON_NO_CHANNEL = 1, OWN_BEACON_CONSUMED = 2,
  BAND_2G_BELOW_MHZ = 3000, BAND_5G_FROM_MHZ = 4901,
  LEVEL_LIMITS_NSS = 4, WLM_FLAG_ONE_STREAM = 1u << 6,
  OWN_BEACON_FRAME_MASK = 0x200,  // beacons
  IE_SSID = 0, BCN_CAP_OFFSET = 34, BCN_CAP_IBSS = 0x2,
  SSID_BEACON_PASS = 1, SSID_BEACON_WAKE = 2, WOW_EVT_SSID_BEACON = 22, WOW_REASON_SSID_BEACON = 26,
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
  wlan_frmparse_ht_cap ht = {};
  wlan_frmparse_vht_cap vht = {};
  for (uint32_t at = WLAN_BCN_IE_OFFSET; at + 2 <= len;) {
    const uint32_t id = f[at], n = f[at + 1];
    if (at + 2 + n > len) {
      WLAN_MSG(MSG_LEGACY_LOW, "beacon actions: element %u at %u runs past %u", id, at, len);
      break;
    }
    if (id == IE_HT_CAP && wlan_frmparse_ht_cap_ie(f + at, len - at, &ht) != WLAN_FRMPARSE_OK)
      WLAN_MSG(MSG_LEGACY_LOW, "beacon actions: HT capabilities of %u bytes not parsed", n, 0, 0);
    if (id == IE_VHT_CAP && wlan_frmparse_vht_cap_ie(f + at, len - at, &vht) != WLAN_FRMPARSE_OK)
      WLAN_MSG(MSG_LEGACY_LOW, "beacon actions: VHT capabilities of %u bytes not parsed", n, 0, 0);
    at += 2 + n;
  }
  uint32_t cap = 0;
  const uint32_t nss = wlan_frmparse_get_rx_nss(&ht, &vht);
  if (nss >= 1 && nss <= 4) cap |= 1u << (nss - 1);
  if (ht.present) cap |= WLAN_OUI_CAP_HT;
  if (vht.present) cap |= WLAN_OUI_CAP_VHT;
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
  // The offload manager's verdicts: a beacon the vdev took is consumed.
  _offldmgr_register_nondata_offload(
      WLAN_OFFLDMGR_CLIENT_OWN_BEACON,
      [](void* dev, wal_peer*, offldmgr_mgmt_buf* b) -> uint32_t {
        return wlan_vdev_own_beacon_client(dev, b->frame, b->len, b->rx_mhz, b->rssi) == OWN_BEACON_CONSUMED
                   ? OFFLDMGR_CONSUMED
                   : OFFLDMGR_NOT_MINE;
      },
      v->dev, OWN_BEACON_FRAME_MASK);
  // The host's beacon filter (a vdev without a filter record is not filtered).
  _offldmgr_register_nondata_offload(BEACON_FILTER_CLIENT, beacon_filter_handler, v->dev, BEACON_FILTER_FRAME_MASK);
  if (v->wal) {
    wal_vdev_unregister_event_handler(v->wal, wlan_vdev_sta_pm_event_handler, v);
    wal_vdev_unregister_event_handler(v->wal, wlan_vdev_sta_reconfig_event_handler, v);
    wal_vdev_register_event_handler(v->wal, wlan_vdev_sta_pm_event_handler, v, WAL_VDEV_EVT_STA_PM);
    wal_vdev_register_event_handler(v->wal, wlan_vdev_sta_reconfig_event_handler, v, WAL_VDEV_EVT_STA_RECONFIG);
  }
  v->misc.beacon_parse_pending = 1;
}

void wlan_vdev_misc_ibss_up(wlan_vdev* v) {
  if (!v) return;
  // A beacon of the IBSS's SSID that woke the host passes to it with the wake.
  _offldmgr_register_nondata_offload(
      WLAN_OFFLDMGR_CLIENT_SSID_BEACON,
      [](void* vdev, wal_peer*, offldmgr_mgmt_buf* b) -> uint32_t {
        return wlan_vdev_ssid_beacon_client(vdev, b->frame, b->len, b->rx_mhz, b->rssi) == SSID_BEACON_WAKE
                   ? OFFLDMGR_PASS_WAKE
                   : OFFLDMGR_NOT_MINE;
      },
      v, OWN_BEACON_FRAME_MASK);
}

int wlan_vdev_ssid_beacon_client(void* ctx, const uint8_t* f, uint32_t len, uint32_t rx_mhz, uint32_t rssi) {
  wlan_vdev* v = static_cast<wlan_vdev*>(ctx);
  if (!v || !f || len < WLAN_BCN_HDR_BYTES) return SSID_BEACON_PASS;
  wlan_peer* p = wlan_vdev_find_peer(v, f + ADDR2_OFFSET);
  const wlan_rx_beacon rx = {f, len, 0, rx_mhz, 0, (uint8_t)rssi};
  return wlan_vdev_check_ssid_beacon(v, p ? p->wal : nullptr, &rx);
}

void wlan_vdev_misc_create(wlan_vdev* v) {
  if (!v) return;
  // The scan scheduler's latency client: scan blocks and off-channel limits.
  wlan_wlm_register_client(v, _wlan_scan_wlm_notif_handler, v, WLAN_WLM_CLIENT_SCAN);
  wlan_wlm_register_client(v, wlan_vdev_wlm_nss_handler, v, WLAN_WLM_CLIENT_NSS);
}

void wlan_vdev_beacon_parse_request(wlan_vdev* v) {
  if (v) v->misc.beacon_parse_pending = 1;
}

int wlan_vdev_handle_own_beacon(wal_peer* wp, const wlan_rx_beacon* rx) {
  // Only a beacon of the BSS peer with a whole header.
  if (!wp || (wp->peer_flags & WAL_PEER_F_NO_OWN_BEACON) || !rx || !rx->frame) return OWN_BEACON_NOT_CONSUMED;
  const uint8_t* f = rx->frame;
  const uint32_t len = rx->len;
  if (len < WLAN_BCN_HDR_BYTES) return OWN_BEACON_NOT_CONSUMED;
  // The elements end before the frame check sequence.
  const uint32_t body_len = len >= WLAN_FCS_BYTES ? len - WLAN_FCS_BYTES : 0;
  const uint32_t chan = beacon_chan(f, body_len, rx->rx_mhz);
  if (!chan) return OWN_BEACON_NO_CHANNEL;
  wlan_peer* p = static_cast<wlan_peer*>(wp->upper);
  if (!p || len - WLAN_BCN_HDR_BYTES < MIN_BODY_BYTES || memcmp(f + ADDR2_OFFSET, wp->mac_addr, 6) != 0)
    return OWN_BEACON_NOT_CONSUMED;
  wlan_vdev* v = p->vdev;
  if (!v || v->type != WLAN_VDEV_TYPE_STA) return OWN_BEACON_NOT_CONSUMED;
  // Note the time and process the elements.
  v->misc.last_bcn_tstamp = rx->tstamp;
  wlan_beacon_process_ies(v, rx, rx->rssi);
  WLAN_MSG(MSG_LEGACY_LOW, "vdev %u own beacon: channel %u RSSI %u", v->id, chan, rx->rssi);
  // Whether the beacon is consumed here.
  int result = OWN_BEACON_NOT_CONSUMED;
  if (v->chan && chan == mhz_to_chan(v->chan->mhz) &&
      wlan_scan_sch_cur_req_match(wlan_scan_get_ctx(v->dev), SCAN_KIND_REQUESTER, SCAN_REQUESTER_16) &&
      wlan_wow_get_state(v->dev) != WOW_STATE_ASLEEP)
    result = OWN_BEACON_CONSUMED;
  // Parse the elements.
  _wlan_vdev_parsed_beacon_ie(v, f, body_len);
  wlan_vdev_misc& m = v->misc;
  // Listen interval, 11b rate and the beacon's action.
  if (m.beacon_parse_pending) {
    wlan_beacon_update_listen_interval(v);
    if (mac_is_11b_rate(rx->rate_kbps)) wlan_bmiss_mark_11b_beacon(rx->rate_kbps, v);
    m.beacon_action_set = wlan_get_action_for_beacon(v, f, body_len, chan_to_mhz(chan));
  }
  // The beacon's power-save actions and a rogue access point keep power save
  // off (disable reason 1 of the station's power save).
  if (m.beacon_parse_pending) {
    // The rogue-AP match first: it sets or clears the reason, the beacon's
    // actions may then set it again.
    const bool rogue = wlan_ps_check_if_rogue_ap_is_connected(v) != 0;
    const bool off = (m.beacon_action_set & (WLAN_OUI_ACTION_PS | WLAN_OUI_ACTION_PS_800)) != 0;
    if (off && !rogue) wlan_ps_sta_set_disable_reason(v, WLAN_PS_STA_DISABLE_BEACON, 0);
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

// ---- IBSS beacons --------------------------------------------------------------------------

int wlan_vdev_check_ssid_beacon(void* ctx, wal_peer* wp, const wlan_rx_beacon* rx) {
  wlan_vdev* v = static_cast<wlan_vdev*>(ctx);
  if (!v || !rx || !rx->frame) return SSID_BEACON_PASS;
  int result = SSID_BEACON_PASS;
  if (wp) {
    if (wlan_peer* p = static_cast<wlan_peer*>(wp->upper)) {
      p->last_bcn_us = cmnos_get_time_us64();
      p->last_rssi = rx->rssi;
      p->avg_rssi = p->avg_rssi ? p->avg_rssi + rx->rssi / 4u - (p->avg_rssi / 4u) % 64u : rx->rssi;
      if (v->rmc) wlan_rmc_peer_event(v->rmc, p);
    }
  } else if (rx->len >= WLAN_BCN_IE_OFFSET && (rx->frame[BCN_CAP_OFFSET] & BCN_CAP_IBSS)) {
    const uint8_t* e = wlan_frmparse_find_ie(rx->frame, WLAN_FC0_BEACON, rx->len, IE_SSID);
    const uint32_t n = e ? e[1] : 0;
    if (n != 0 && n == v->ssid_len && n <= sizeof v->ssid)
      result = memcmp(e + 2, v->ssid, n) == 0 ? SSID_BEACON_WAKE : SSID_BEACON_PASS;
    if (result == SSID_BEACON_WAKE) {
      if (wlan_wow_get_state(v->dev) == WOW_STATE_ASLEEP && _wow_is_evt_enabled(WOW_EVT_SSID_BEACON))
        _wow_wakeup_host(1, WOW_REASON_SSID_BEACON, v->id);
      else
        result = SSID_BEACON_PASS;
    }
  }
  WLAN_MSG(MSG_LEGACY_LOW, "vdev %u SSID beacon: peer %u result %d", v->id, wp ? 1 : 0, result);
  return result;
}

// ---- FILS discovery ----------------------------------------------------------------------

namespace {
bool fils_over(wlan_vdev* v) { return !v->wal || wal_vdev_get_tsf64(v->wal) >= v->misc.fils_end_tsf; }

void fils_send(wlan_vdev* v) {
  const wal_pdev* pdev = v->dev && v->mac_id < WAL_MAX_MACS ? v->dev->wal_devs[v->mac_id] : nullptr;
  if (!pdev || !v->chan || pdev->cur_chan.mhz != v->chan->mhz) return;
  wlan_buf_desc* b = wlan_frmgen_get_action_fils_discovery(v);
  if (!b) return;
  wlan_mgmt_local_send(v, static_cast<wlan_peer*>(v->bss_peer), WLAN_FILS_FRAME_TID, b, WAL_RATE_DEFAULT, nullptr);
}
}  // namespace

void wlan_vdev_fils_disc_start(wlan_vdev* v, uint32_t start) {
  if (!v) return;
  wlan_vdev_misc& m = v->misc;
  if (start) {
    if (m.fils_running) return;
    m.fils_short_ssid = wlan_crc32(0xffffffffu, v->ssid, v->ssid_len <= sizeof v->ssid ? v->ssid_len : 0);
    m.fils_interval = WLAN_FILS_INTERVAL_US;
    m.fils_end_tsf = (v->wal ? wal_vdev_get_tsf64(v->wal) : 0) + WLAN_FILS_DURATION_US;
    cmnos_timer_setfn(&m.fils_timer, wlan_vdev_fils_timer_fn, v);
    m.fils_running = 1;
    wlan_beacon_tx_offload_register_cb(v, wlan_vdev_fils_bcn_tx_cb, v);
    WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u FILS discovery on: short SSID %x", v->id, m.fils_short_ssid);
    return;
  }
  if (!m.fils_running) return;
  cmnos_timer_disarm(&m.fils_timer);
  wlan_beacon_tx_offload_unregister_cb(v, wlan_vdev_fils_bcn_tx_cb, v);
  m.fils_running = 0;
  cmnos_timer_done(&m.fils_timer);
  WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u FILS discovery off", v->id);
}

void wlan_vdev_fils_bcn_tx_cb(void*, uint32_t status, void* ctx) {
  wlan_vdev* v = static_cast<wlan_vdev*>(ctx);
  if (!v || !v->misc.fils_running || status < 1 || status > 3) return;
  if (fils_over(v)) {
    wlan_vdev_fils_disc_start(v, 0);
    return;
  }
  cmnos_timer_disarm(&v->misc.fils_timer);
  cmnos_timer_arm(&v->misc.fils_timer, v->misc.fils_interval, 1);
}

void wlan_vdev_fils_timer_fn(cmnos_timer*, void* ctx) {
  wlan_vdev* v = static_cast<wlan_vdev*>(ctx);
  if (!v || !v->misc.fils_running) return;
  if (fils_over(v)) {
    wlan_vdev_fils_disc_start(v, 0);
    return;
  }
  // A beacon interval of 0 has no next TBTT: nothing is timed from it.
  const uint32_t bi_us = v->chan ? (uint32_t)v->chan->bintval * 1024u : 0;
  if (bi_us == 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "vdev %u FILS discovery: beacon interval 0, no frame", v->id);
    cmnos_timer_disarm(&v->misc.fils_timer);
    return;
  }
  const uint32_t t = wlan_vdev_get_time_to_next_tbtt(v, bi_us);
  const uint32_t edge = v->misc.fils_interval - WLAN_FILS_GUARD_US;
  if (t <= edge) cmnos_timer_disarm(&v->misc.fils_timer);
  if (t >= edge) fils_send(v);
}



// ---- hardware-mode support -------------------------------------------------------------

uint32_t wlan_vdev_get_migrate_active_vdev_list(wlan_dev* d, uint32_t* target, uint32_t hw_mode) {
  A_ASSERT(d && target);
  uint32_t list_a = 0, list_b = 0, to = WLAN_MIGRATE_NO_TARGET;
  for (uint32_t i = 0; i < wlan_dev_vdev_slots(d); ++i) {
    const wlan_vdev* v = d->vdevs[i];
    if (!wlan_vdev_in_use(v)) continue;
    if (!wlan_vdev_in_use_started(v)) {
      if (v->mac_id != 0) list_b |= 1u << i;
      continue;
    }
    if (v->type >= WLAN_VDEV_TYPE_MONITOR) continue;
    const uint32_t band = v->chan && v->chan->mhz > 2999 ? 1 : 0;
    const uint32_t mac = resmgr_dbsmgr_band_to_mac(resmgr_get_ctxt(), band, hw_mode);
    if (mac == v->mac_id) continue;
    list_a |= 1u << i;
    A_ASSERT(to == WLAN_MIGRATE_NO_TARGET || to == mac);  // one move goes to one MAC
    to = mac;
  }
  if (to == WLAN_MIGRATE_NO_TARGET && list_b) to = 0;
  uint32_t result = list_a;
  if (to == 0 || (list_b && to == WLAN_MIGRATE_NO_TARGET)) result |= list_b;
  *target = to;
  WLAN_MSG(MSG_LEGACY_HIGH, "migration list: vdevs %x to MAC %u (mode %u)", result, to, hw_mode);
  return result;
}

void wlan_vdev_set_mac_addr(wlan_vdev* v, const uint8_t* addr) {
  A_ASSERT(v && addr && v->type == WLAN_VDEV_TYPE_NAN);
  memcpy(v->mac_addr, addr, 6);
  wal_pdev* pdev = v->dev && v->mac_id < WAL_MAX_MACS ? v->dev->wal_devs[v->mac_id] : nullptr;
  if (v->wal && pdev) {
    wal_pm_request(pdev, 2, 0, "wlan_vdev_set_mac_addr", __LINE__, 1);
    wal_vdev_set_mac_addr(v->wal, pdev, addr);
    wal_pm_request(pdev, 1, 0, "wlan_vdev_set_mac_addr", __LINE__, 1);
  }
  for (void* sp : v->self_peers)
    if (wlan_peer* p = static_cast<wlan_peer*>(sp)) memcpy(p->mac_addr, addr, 6);
}

void wlan_vdev_set_sta_staid(wlan_dev* d, uint32_t on) {
  wlan_vdev* v = wlan_pdev_find_sta_vdev(d);
  if (!v) return;
  const bool held = (v->flags4 & WLAN_VDEV_F4_STAID) != 0;
  WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u station ids: %u -> %u", v->id, held, on ? 1 : 0);
  for (uint32_t m = 0; m < d->mac_count && m < WAL_MAX_MACS && v->wal; ++m) {
    wal_pdev* pdev = d->wal_devs[m];
    if (!pdev) continue;
    if (on && !held) wal_vdev_staid_alloc(pdev, v->wal);
    if (!on && held) wal_vdev_staid_free(pdev, v->wal);
  }
  v->flags4 = on ? (uint16_t)(v->flags4 | WLAN_VDEV_F4_STAID) : (uint16_t)(v->flags4 & ~WLAN_VDEV_F4_STAID);
}

// ---- multi-channel power vote ------------------------------------------------------------

void wlan_vdev_update_multichan_vote(wlan_dev* d, uint32_t mac) {
  if (!d || mac >= WAL_MAX_MACS || !d->pdev[mac]) return;
  wlan_pdev* p = d->pdev[mac];
  if (!p->pm_req) p->pm_req = wlan_pm_arbiter_create_instance(p->pm_arbiter, WLAN_PM_REQ_MULTICHAN, mac);
  if (!p->pm_req) {
    WLAN_MSG(MSG_LEGACY_ERROR, "MAC %u multi-channel vote: no arbiter requester", mac);
    return;
  }
  uint32_t mhz = 0;
  bool multi = false;
  for (uint32_t i = 0; i < wlan_dev_vdev_slots(d) && !multi; ++i) {
    const wlan_vdev* v = d->vdevs[i];
    if (!v || wlan_vdev_is_free(v) || v->mac_id != mac || !(v->state_flags & WLAN_VDEV_ST_STARTED) || !v->chan)
      continue;
    if (mhz && v->chan->mhz != mhz) multi = true;
    if (!mhz) mhz = v->chan->mhz;
  }
  wlan_pm_arbiter_request(p->pm_arbiter, p->pm_req, multi ? WLAN_PM_HOLD_AWAKE : WLAN_PM_ALLOW_SLEEP);
}

void wlan_vdev_update_multichan_vote2(wlan_dev* d, uint32_t mac_a, uint32_t mac_b) {
  wlan_vdev_update_multichan_vote(d, mac_a);
  wlan_vdev_update_multichan_vote(d, mac_b);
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

uint32_t wlan_vdev_data_event_notif_ctrl(wlan_vdev* v, uint32_t mask, wlan_vdev_data_event_fn fn, uint32_t reg) {
  if (!v || !v->wal || !fn) return WAL_PEER_BAD_ARG;
  return reg ? wal_register_data_event_notif(nullptr, v->wal, fn, mask)
             : wal_unregister_data_event_notif(nullptr, v->wal, fn);
}

// ---- station vdev events -----------------------------------------------------------------

void wlan_vdev_sta_pm_event_handler(void*, wal_pdev_event* ev, void* arg) {
  wlan_vdev* v = static_cast<wlan_vdev*>(arg);
  if (!v || !ev) return;
  WLAN_MSG(MSG_LEGACY_HIGH, "%x %x %x", v->id, ev->type, ev->data[0]);
  const wlan_pdev* p = v->dev && v->mac_id < WAL_MAX_MACS ? v->dev->pdev[v->mac_id] : nullptr;
  if (p) wlan_pm_arbiter_request(p->pm_arbiter, v->sta_pm_req, ev->data[0] == 0 ? 1 : 0);
}

void wlan_vdev_sta_reconfig_event_handler(void*, wal_pdev_event* ev, void* arg) {
  wlan_vdev* v = static_cast<wlan_vdev*>(arg);
  if (!v || !ev || !v->wal) return;
  wal_channel ch = {};
  if (v->chan) {
    ch.mhz = v->chan->mhz;
    ch.band_center_freq1 = v->chan->band_center1;
    ch.band_center_freq2 = v->chan->band_center2;
    ch.phy_mode = v->chan->phy_mode;
    ch.flags = v->chan->flags;
  }
  wal_vdev_reconfig(v->wal, v->chan ? &ch : nullptr, 0, ev->data[0]);
  wlan_beacon_requester_update(v, 0, 1);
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

// Interim definitions of the beacon handling and element parsers of
// connection management that the own-beacon path reaches, until they land.
#include "os/wlan_data.h"
#include "wlan/conn/conn_api.h"
#include "wlan/conn/wlan_frmgen.h"

WLAN_BSS interim_conn_vmisc_state interim_conn_vmisc;

// Stands in for the station's beacon processing: counted, the RSSI kept.
void wlan_beacon_process_ies(wlan_vdev*, const wlan_rx_beacon*, uint32_t rssi) {
  ++interim_conn_vmisc.process_ies;
  interim_conn_vmisc.last_rssi = rssi;
}
// Stands in for the listen-interval re-evaluation: counted.
void wlan_beacon_update_listen_interval(wlan_vdev*) { ++interim_conn_vmisc.listen_interval; }

namespace {
constexpr uint32_t HT_CAP_BYTES = 26, HT_MCS_OFFSET = 3;
constexpr uint32_t VHT_CAP_BYTES = 12, VHT_RX_MAP_OFFSET = 4;
constexpr uint32_t MAX_NSS = 4;
}  // namespace

// Stands in for the HT Capabilities parser: streams from the receive MCS bitmask.
int wlan_frmparse_ht_cap_ie(const uint8_t* body, uint32_t len, wlan_frmparse_cap* out) {
  *out = {};
  if (!body || len < HT_CAP_BYTES) return -1;
  uint8_t n = 0;
  for (uint32_t i = 0; i < MAX_NSS; ++i)
    if (body[HT_MCS_OFFSET + i]) n = (uint8_t)(i + 1);
  *out = {1, n};
  return 0;
}
// Stands in for the VHT Capabilities parser: streams from the receive MCS map.
int wlan_frmparse_vht_cap_ie(const uint8_t* body, uint32_t len, wlan_frmparse_cap* out) {
  *out = {};
  if (!body || len < VHT_CAP_BYTES) return -1;
  const uint32_t map = (uint32_t)body[VHT_RX_MAP_OFFSET] | (uint32_t)body[VHT_RX_MAP_OFFSET + 1] << 8;
  uint8_t n = 0;
  for (uint32_t i = 0; i < MAX_NSS; ++i)
    if ((map >> (2 * i) & 3) != 3) n = (uint8_t)(i + 1);
  *out = {1, n};
  return 0;
}
// Stands in for the stream count: the larger of the two.
uint32_t wlan_frmparse_get_rx_nss(const wlan_frmparse_cap* ht, const wlan_frmparse_cap* vht) {
  const uint32_t a = ht && ht->parsed ? ht->nss : 0, b = vht && vht->parsed ? vht->nss : 0;
  const uint32_t n = a > b ? a : b;
  return n > MAX_NSS ? MAX_NSS : n;
}

namespace {
constexpr uint32_t MGMT_HDR = 24, BEACON_FIXED = 12, SUBTYPE_BEACON = 8, SUBTYPE_PROBE_RESP = 5;
constexpr uint8_t FC0_ACTION = 0xd0, CAT_PUBLIC = 4, ACT_FILS_DISCOVERY = 34;
constexpr uint32_t FILS_BYTES = MGMT_HDR + 2 + 2 + 8 + 2 + 4;
}  // namespace

// Stands in for the element search: beacons and probe responses only.
const uint8_t* wlan_frmparse_find_ie(const uint8_t* f, uint32_t subtype, uint32_t len, uint32_t id) {
  if (!f || (subtype != SUBTYPE_BEACON && subtype != SUBTYPE_PROBE_RESP)) return nullptr;
  for (uint32_t at = MGMT_HDR + BEACON_FIXED; at + 2 <= len;) {
    const uint32_t n = f[at + 1];
    if (at + 2 + n > len) return nullptr;
    if (f[at] == id) return f + at;
    at += 2 + n;
  }
  return nullptr;
}

// Stands in for the FILS discovery builder: header, category, action, frame
// control, timestamp (0, the hardware fills it), interval and short SSID.
uint32_t wlan_frmgen_get_action_fils_discovery(uint8_t* out, uint32_t room, const uint8_t* sa, uint32_t short_ssid,
                                               uint16_t bintval_tu) {
  if (!out || !sa || room < FILS_BYTES) return 0;
  for (uint32_t i = 0; i < FILS_BYTES; ++i) out[i] = 0;
  out[0] = FC0_ACTION;
  for (uint32_t i = 0; i < 6; ++i) {
    out[4 + i] = 0xff;
    out[10 + i] = sa[i];
    out[16 + i] = sa[i];
  }
  out[MGMT_HDR] = CAT_PUBLIC;
  out[MGMT_HDR + 1] = ACT_FILS_DISCOVERY;
  out[MGMT_HDR + 2] = 0x01;  // short SSID present
  uint8_t* p = out + MGMT_HDR + 4 + 8;
  p[0] = (uint8_t)bintval_tu;
  p[1] = (uint8_t)(bintval_tu >> 8);
  for (uint32_t i = 0; i < 4; ++i) p[2 + i] = (uint8_t)(short_ssid >> (8 * i));
  return FILS_BYTES;
}

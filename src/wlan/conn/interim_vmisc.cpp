// Interim definitions of the beacon handling and element parsers of
// connection management that the own-beacon path reaches, until they land.
#include "os/wlan_data.h"
#include "wlan/conn/conn_api.h"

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

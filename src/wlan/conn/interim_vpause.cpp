// Interim definition of the probe-request builder that the peer inactivity
// check uses, until the frame generator lands.
#include <string.h>

#include "wlan/conn/wlan_frmgen.h"

namespace {
constexpr uint32_t HDR_BYTES = 24;
constexpr uint8_t FC_PROBE_REQ = 0x40;
constexpr uint8_t IE_SSID = 0;
}  // namespace

// Stands in for the frame generator's probe request: the management header
// and an empty SSID element.
uint32_t wlan_frmgen_get_probe_req(uint8_t* out, uint32_t room, const uint8_t* da, const uint8_t* sa,
                                   const uint8_t* bssid) {
  if (!out || room < HDR_BYTES + 2) return 0;
  memset(out, 0, HDR_BYTES + 2);
  out[0] = FC_PROBE_REQ;
  memcpy(out + 4, da, 6);
  memcpy(out + 10, sa, 6);
  memcpy(out + 16, bssid, 6);
  out[HDR_BYTES] = IE_SSID;
  return HDR_BYTES + 2;
}

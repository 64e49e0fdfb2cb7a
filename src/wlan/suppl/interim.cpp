// Interim definitions of the supplicant's fast-roaming keys (FT and CCKM),
// until they land.
#include "wlan/suppl/suppl_auth.h"

// Stands in for the CCKM start: no CCKM session.
uint32_t _suppl_auth_init_cckm(suppl_ctx*, const void*, wlan_peer*) { return 255; }
// Stands in for the CCKM reassociation response: refused.
int suppl_cckm_resp(suppl_ctx*, const uint8_t*, uint32_t, const uint8_t*) { return -1; }
// Stands in for the CCKM request element: none.
const uint8_t* suppl_get_cckm_ie(suppl_ctx*, const uint8_t*, uint32_t* len) {
  if (len) *len = 0;
  return nullptr;
}

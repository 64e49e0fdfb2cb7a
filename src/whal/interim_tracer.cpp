// Interim definitions for the MAC debug dumps: the WMAC context's state,
// until the WMAC context lands.
#include "os/cmnos_assert.h"
#include "os/wlan_data.h"
#include "whal/interim.h"
#include "whal/whal_main.h"
#include "whal/whal_modules.h"

CMNOS_ASSERT_FILE("interim_tracer.cpp");

WLAN_DATA uint32_t interim_tracer_wmac_state[2] = {1, 1};

// Stands in for the WMAC power state word: the test-set value per MAC.
uint32_t whal_wmac_get_state(whal_mac_ctx* mac) {
  if (!mac || mac->mac_id >= WHAL_MAX_MACS) cmnos_assert(cmnos_assert_file_, "whal_wmac_get_state", __LINE__);
  return interim_tracer_wmac_state[mac->mac_id];
}

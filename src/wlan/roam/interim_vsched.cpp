// Interim definition of the roam event to the host, until roaming lands.
#include "os/wlan_data.h"
#include "wlan/roam/roam_api.h"

WLAN_BSS uint32_t interim_roam_events_to_host;
WLAN_BSS uint32_t interim_roam_last_reason;

// Stands in for the roam event: counted, its reason kept.
void _wlan_roam_event_to_host_with_notif_params(uint32_t, uint32_t reason, uint32_t, uint32_t) {
  ++interim_roam_events_to_host;
  interim_roam_last_reason = reason;
}

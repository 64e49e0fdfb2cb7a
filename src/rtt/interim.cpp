// Interim definitions of ranging, until it lands.
#include "rtt/rtt_api.h"

#include "os/wlan_data.h"

struct interim_rtt_ctxt {
  wlan_dev* dev;
};
WLAN_BSS interim_rtt_ctxt interim_rtt;

// Stands in for the ranging set-up: a context that holds the device.
void* wlan_rtt_enable(wlan_dev* dev) {
  interim_rtt.dev = dev;
  return &interim_rtt;
}

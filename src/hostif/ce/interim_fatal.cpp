// Interim definition of the copy-engine ring programming operation.
#include "hostif/ce/interim_fatal.h"

#include <string.h>

#include "hostif/ce/ce_api.h"
#include "os/wlan_data.h"

WLAN_BSS interim_ce_ring_state interim_ce_ring;

// Stands in for the ring programming: the description kept, counted.
void ce_ring_program(const uint32_t* ring_desc) {
  ++interim_ce_ring.programs;
  if (ring_desc) memcpy(interim_ce_ring.last, ring_desc, sizeof interim_ce_ring.last);
}

// Interim definitions of the supplicant offload, until it lands.
#include "wlan/suppl/suppl_api.h"

#include "os/cmnos_allocram.h"
#include "os/wlan_data.h"

struct interim_suppl_ctxt {
  wlan_dev* dev;
};
WLAN_BSS interim_suppl_ctxt interim_suppl;

// Stands in for the supplicant allocator: plain arena-3 blocks.
void* suppl_mem_alloc(uint32_t size) {
  return cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, size);
}
// Stands in for the supplicant: a handle that holds the device, no operations yet.
void* wlan_suppl_module_init(wlan_dev* dev) {
  interim_suppl.dev = dev;
  return &interim_suppl;
}

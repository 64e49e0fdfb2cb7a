// Module-id to pause-id map.
#include "os/module_id_map.h"

#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_intr.h"
#include "os/wlan_data.h"

// Gives a module a small pause id the first time it asks and returns the same id from then on. A
// lookup reads the module's slot without a lock, and an unassigned slot leads into the interrupt
// lock, where the next id is taken. module_id_map_init has to run first, since a lookup asserts
// while there is no map.
CMNOS_ASSERT_FILE("module_id_map");

namespace {
enum : uint32_t {
  MODULE_ID_MAP_LINE_BAD_MODULE = 38,
  MODULE_ID_MAP_LINE_FULL = 42,
  MODULE_ID_MAP_NEXT = 0,
  MODULE_ID_MAP_COUNT = 1,
  MODULE_ID_MAP_FIRST = 2,
};
}  // namespace

WLAN_BSS static uint8_t* module_id_map;

void module_id_map_init(void) {
  if (module_id_map) return;
  auto* m = (uint8_t*)cmnos_allocram_base(CMNOS_ARENA_GENERAL, MODULE_ID_MAP_BYTES);
  m[MODULE_ID_MAP_NEXT] = 0;
  m[MODULE_ID_MAP_COUNT] = MODULE_ID_MAP_MODULES;
  memset(m + MODULE_ID_MAP_FIRST, MODULE_ID_MAP_UNASSIGNED, MODULE_ID_MAP_MODULES);
  // Set last, once the map is filled in. A later call returns early, so ids already given survive.
  module_id_map = m;
}

uint32_t module_id_to_pause_id(uint32_t module_id) {
  A_ASSERT(module_id_map);
  A_ASSERT_LINE(module_id < module_id_map[MODULE_ID_MAP_COUNT], MODULE_ID_MAP_LINE_BAD_MODULE);
  uint8_t* slot = &module_id_map[MODULE_ID_MAP_FIRST + module_id];
  const uint8_t have = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
  if (have != MODULE_ID_MAP_UNASSIGNED) return have;
  // The first use assigns the id; modules pause from several threads, so
  // the assignment is made under the interrupt lock and looked at again there.
  cmnos_intr_lock();
  // Another thread may have filled the slot between the first read and the lock; without this
  // second look one module could use up two ids.
  uint8_t id = __atomic_load_n(slot, __ATOMIC_RELAXED);
  if (id == MODULE_ID_MAP_UNASSIGNED) {
    id = module_id_map[MODULE_ID_MAP_NEXT];
    A_ASSERT_LINE(id < MODULE_ID_MAP_MAX_PAUSE_IDS, MODULE_ID_MAP_LINE_FULL);
    module_id_map[MODULE_ID_MAP_NEXT] = (uint8_t)(id + 1);
    __atomic_store_n(slot, id, __ATOMIC_RELEASE);
  }
  cmnos_intr_restore();
  return id;
}

const uint8_t* module_id_map_get(void) { return module_id_map; }

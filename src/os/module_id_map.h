// Module-id to pause-id map.
//
// Every firmware module that pauses transmission gets a compact pause id
// (0 to 31) on first use, so that the pause requests of all modules fit one
// 32-bit mask. Ids are given during start-up and module initialisation and
// never taken back; the map takes no lock.
//
// Map layout (117 bytes from arena 3): byte 0 the next pause id to give,
// byte 1 the number of module ids (115), bytes 2-116 the pause id of module
// 0-114, 0xff while unassigned.
#pragma once
#include <stdint.h>

enum : uint32_t {
  MODULE_ID_MAP_MODULES = 115,
  MODULE_ID_MAP_BYTES = 2 + MODULE_ID_MAP_MODULES,
  MODULE_ID_MAP_MAX_PAUSE_IDS = 32,
  MODULE_ID_MAP_UNASSIGNED = 0xff,
};

// Creates the map unless it exists.
void module_id_map_init(void);
// The module's pause id, given on first use. Asserts for a module id of 115
// or more (line 38) and when a 33rd module asks (42).
uint32_t module_id_to_pause_id(uint32_t module_id);
// The map (null before module_id_map_init), for dumps and tests.
const uint8_t* module_id_map_get(void);

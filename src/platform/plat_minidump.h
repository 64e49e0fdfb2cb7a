// Minidump regions: the memory areas the platform's crash dump collects,
// registered with the minidump driver "/dev/wlanmd".
#pragma once
#include <stdint.h>

enum : uint32_t {
  PLAT_MD_MAX_REGIONS = 10,
  PLAT_MD_NAME_LEN = 16,
  PLAT_MD_TYPE_DEFAULT = 3,
  PLAT_MD_TYPE_MSA = 1,
};

// One region (the driver receives it in the wire form below).
struct plat_md_region {
  uintptr_t virt;
  uint64_t phys;
  uint32_t size;
  char name[PLAT_MD_NAME_LEN];
  uint32_t type;
};
// Wire form of operation 0x100: the count (u32), then one 40-byte entry per
// region: virtual address u64, physical address u64, size u32, name 16
// bytes, type u32 (little-endian; both addresses 64-bit on this machine).
enum : uint32_t {
  PLAT_MD_WIRE_ENTRY = 40,
  PLAT_MD_WIRE_OFF_VIRT = 0,
  PLAT_MD_WIRE_OFF_PHYS = 8,
  PLAT_MD_WIRE_OFF_SIZE = 16,
  PLAT_MD_WIRE_OFF_NAME = 20,
  PLAT_MD_WIRE_OFF_TYPE = 36,
  PLAT_MD_WIRE_MAX = 4 + 40 * 10,
};
static_assert(PLAT_MD_WIRE_OFF_TYPE + 4 == PLAT_MD_WIRE_ENTRY, "entry layout");
static_assert(PLAT_MD_WIRE_MAX == 4 + (uint32_t)PLAT_MD_WIRE_ENTRY * (uint32_t)PLAT_MD_MAX_REGIONS, "message size");
static_assert((uint32_t)PLAT_MD_WIRE_OFF_NAME + (uint32_t)PLAT_MD_NAME_LEN == (uint32_t)PLAT_MD_WIRE_OFF_TYPE, "entry layout");

extern plat_md_region plat_md_regions[PLAT_MD_MAX_REGIONS];
extern uint32_t plat_md_valid_entries;
extern int32_t plat_md_handle;
extern uint8_t plat_md_enabled;

// Clears the region table and opens the driver (start-up).
void platform_wlan_md_init(void);
// Switches the regions on (1) or off (0) through the driver.
void platform_wlan_md_config(uint8_t enable);
// Adds one region (null address or size: nothing); logs when the table is full.
void platform_wlan_md_add_region(uintptr_t addr, uint32_t size, const char* name, uint32_t type);
// Registers the image's writable data and the remote areas (after the remote region is ready).
void PLATFORM_WLAN_MD_add_regions(void);

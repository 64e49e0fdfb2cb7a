// The memory-region table and address conversion (see plat_mem_region.h).
// Lookups scan the ten entries in index order and take the first whose
// half-open range [base, base + size) holds the address.
#include "os/plat_mem_region.h"

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/wlan_data.h"

// Keeps the table of memory regions and translates between virtual and physical addresses by
// searching it. plat_mem_region_set and plat_mem_region_fill_wlan write the entries; the
// conversions, plat_mem_region_addr and the arena creation read them, so the table has to be
// filled before any of these run.
CMNOS_ASSERT_FILE("plat_mem_region");

namespace {
enum : uint32_t {
  PLAT_MEM_REGION_LINE_NO_PHYS = 56,   // source line of the virtual-to-physical assert
  PLAT_MEM_REGION_ATTR_SHIFT = 11,
};
enum : uint8_t { KIND_WLAN_MEM = 1, KIND_STATIC = 2, KIND_WINDOW = 0 };
constexpr uint32_t STATIC_ARENA_ATTR = 2;

// Internal memories by MAC count: index 4 to 7 of the table.
constexpr plat_mem_region_wlan_mem wlan_mem_one_mac[] = {{0x1C0000, 0xE00}, {0x1C2000, 0x1A00}, {0x1C3A00, 0xE00}};
// These four lie back to back and end at offset 0x1C4800. The list for one MAC ends there too but
// leaves a gap between 0x1C0E00 and 0x1C2000.
constexpr plat_mem_region_wlan_mem wlan_mem_two_macs[] = {
    {0x1C0000, 0xE00}, {0x1C0E00, 0x1A00}, {0x1C2800, 0x600}, {0x1C2E00, 0x1A00}};
}  // namespace

WLAN_PERSIST plat_mem_region g_plat_mem_region[PLAT_MEM_REGION_MAX];
WLAN_PERSIST plat_mem_region_wlan_mem g_plat_mem_region_wlan_mem[PLAT_MEM_REGION_WLAN_MEM_MAX];
WLAN_PERSIST uint32_t g_plat_mem_region_wlan_mem_count;

void cmnos_allocram_regions_init(void) {
  for (uint32_t i = 0; i < PLAT_MEM_REGION_MAX; ++i) {
    const plat_mem_region* r = &g_plat_mem_region[i];
    if ((r->flags & PLAT_MEM_REGION_NO_ARENA) || r->size == 0) continue;
    // The low bits carry the entry index and the attribute sits above them: entry 3 with attribute
    // 2 passes 0x1003.
    cmnos_allocram_init(r->virt_base, r->size, (r->arena_attr << PLAT_MEM_REGION_ATTR_SHIFT) | i);
  }
}

// Entries 4 to 7 lie inside the window of entry 8, so the index order decides the result. Window
// offset 0x1C0010 matches entry 4 first and gives 0x10001C0010, not an address based on the
// window's own physical base.
uint64_t convert_virt_to_phys(uintptr_t vaddr) {
  for (uint32_t i = 0; i < PLAT_MEM_REGION_MAX; ++i) {
    const plat_mem_region* r = &g_plat_mem_region[i];
    // One unsigned compare: an address below the base wraps past any size,
    // and an empty region contains nothing.
    if (vaddr - r->virt_base < r->size) return r->phys_base + (vaddr - r->virt_base);
  }
  A_ASSERT_LINE(false, PLAT_MEM_REGION_LINE_NO_PHYS);
  return 0;
}

// A miss is not fatal here, unlike in convert_virt_to_phys: the caller has to compare the result
// with PLAT_MEM_REGION_NO_VIRT.
uintptr_t convert_phys_to_virt(uint64_t paddr) {
  for (uint32_t i = 0; i < PLAT_MEM_REGION_MAX; ++i) {
    const plat_mem_region* r = &g_plat_mem_region[i];
    if (paddr - r->phys_base < r->size) return r->virt_base + (uintptr_t)(paddr - r->phys_base);
  }
  return PLAT_MEM_REGION_NO_VIRT;
}

uintptr_t plat_mem_region_addr(uint32_t index, uint32_t offset) {
  // The absolute index equals PLAT_MEM_REGION_MAX, so it must be tested before the range check,
  // which would turn it into 0.
  if (index == PLAT_MEM_REGION_ABSOLUTE) return offset;
  if (index >= PLAT_MEM_REGION_MAX) return 0;
  const plat_mem_region* r = &g_plat_mem_region[index];
  if (r->virt_base == 0 || r->size == 0 || offset >= r->size) return 0;
  return r->virt_base + offset;
}

void plat_mem_region_set(uint32_t index, uintptr_t virt_base, uint64_t phys_base, uint32_t size, uint8_t flags,
                         uint32_t arena_attr) {
  if (index >= PLAT_MEM_REGION_MAX) return;
  plat_mem_region* r = &g_plat_mem_region[index];
  r->virt_base = virt_base;
  r->phys_base = phys_base;
  r->size = size;
  r->flags = flags;
  r->arena_attr = arena_attr;
}

// Writes entries 3 to 8 and leaves 0 to 2 and 9 as they are. A num_macs of 0 is treated as 1, and
// anything above 2 as 2.
void plat_mem_region_fill_wlan(uintptr_t static_area, uint64_t static_phys, uintptr_t window, bool window_at_phys,
                               uint32_t num_macs) {
  plat_mem_region_set(PLAT_MEM_REGION_STATIC, static_area, static_phys, PLAT_MEM_REGION_STATIC_SIZE, KIND_STATIC,
                      STATIC_ARENA_ATTR);
  const plat_mem_region_wlan_mem* mem = num_macs >= 2 ? wlan_mem_two_macs : wlan_mem_one_mac;
  uint32_t n = num_macs >= 2 ? 4 : 3;
  for (uint32_t i = 0; i < PLAT_MEM_REGION_WLAN_MEM_MAX; ++i) {
    if (i < n) {
      plat_mem_region_set(PLAT_MEM_REGION_WLAN_MEM0 + i, window + mem[i].offset,
                          PLAT_MEM_REGION_WLAN_MEM_PHYS + mem[i].offset, mem[i].size, KIND_WLAN_MEM, 0);
      g_plat_mem_region_wlan_mem[i] = mem[i];
    } else {
      // With one MAC the fourth slot is cleared, so a table filled earlier for two MACs leaves no
      // stale entry 7 behind.
      plat_mem_region_set(PLAT_MEM_REGION_WLAN_MEM0 + i, 0, 0, 0, 0, 0);
      g_plat_mem_region_wlan_mem[i] = {0, 0};
    }
  }
  g_plat_mem_region_wlan_mem_count = n;
  // For an unmapped window the marker acts as an ordinary base, so window offset 0x10 converts to
  // 0xDEADD01D.
  plat_mem_region_set(PLAT_MEM_REGION_WINDOW, window,
                      window_at_phys ? PLAT_MEM_REGION_WINDOW_PHYS : PLAT_MEM_REGION_WINDOW_PHYS_UNMAPPED,
                      PLAT_MEM_REGION_WINDOW_SIZE, KIND_WINDOW, 0);
}

// The memory-region table and address conversion.
//
// Ten entries describe the memory the firmware reaches besides its own image:
// host areas handed over at bring-up (0 to 2), the static general-arena area
// (3), the WLAN internal memories inside the register window (4 to 7) and the
// register window itself (8). The table feeds the RAM arenas, the conversion
// between the firmware's virtual addresses and the 64-bit physical addresses
// that the hardware and the host use, and the host's diagnostic access. It
// lives in the platform's persistent area: a WLAN teardown keeps it.
#pragma once
#include <stdint.h>

#define PLAT_MEM_REGION_MAX 10
// Region index that means "the offset is an absolute address".
#define PLAT_MEM_REGION_ABSOLUTE 10
// Result of convert_phys_to_virt for an address outside every entry.
#define PLAT_MEM_REGION_NO_VIRT ((uintptr_t)0xDEADC0D1u)

enum : uint8_t {
  PLAT_MEM_REGION_NO_ARENA = 0x08,   // flags bit 3: no arena is made from this entry
};

enum : uint32_t {
  PLAT_MEM_REGION_HOST_TOP = 0,      // host area of 0x68000 bytes at the top of the remote region
  PLAT_MEM_REGION_HOST_MID = 1,      // middle part of the remote region
  PLAT_MEM_REGION_HOST_SECURE = 2,   // first 64 KiB of the remote region
  PLAT_MEM_REGION_STATIC = 3,        // the 0x280000-byte static area (general arena)
  PLAT_MEM_REGION_WLAN_MEM0 = 4,     // 4 to 7: WLAN internal memories in the register window
  PLAT_MEM_REGION_WINDOW = 8,        // the register window
};

// Physical addressing of the areas the table describes.
constexpr uint64_t PLAT_MEM_REGION_HOST_PHYS_BIT = 1ull << 36;          // host addresses carry bit 36
constexpr uint64_t PLAT_MEM_REGION_WLAN_MEM_PHYS = 0x1000000000ull;     // + window offset
constexpr uint64_t PLAT_MEM_REGION_WINDOW_PHYS = 0x18800000ull;         // the register window
constexpr uint64_t PLAT_MEM_REGION_WINDOW_PHYS_UNMAPPED = 0xDEADD00Dull;
constexpr uint32_t PLAT_MEM_REGION_WINDOW_SIZE = 0x800000;
constexpr uint32_t PLAT_MEM_REGION_STATIC_SIZE = 0x280000;
constexpr uint32_t PLAT_MEM_REGION_HOST_TOP_SIZE = 0x68000;
constexpr uint32_t PLAT_MEM_REGION_HOST_SECURE_SIZE = 0x10000;

struct plat_mem_region {
  uintptr_t virt_base;     // 0: entry empty
  uint64_t phys_base;
  uint32_t size;           // 0: entry empty
  uint8_t flags;           // PLAT_MEM_REGION_NO_ARENA, otherwise the kind (1, 2, 3)
  uint32_t arena_attr;     // arena attribute bits (given to the arena shifted left by 11)
};

// (window offset, size) of one WLAN internal memory.
struct plat_mem_region_wlan_mem {
  uint32_t offset;
  uint32_t size;
};
#define PLAT_MEM_REGION_WLAN_MEM_MAX 4

extern plat_mem_region g_plat_mem_region[PLAT_MEM_REGION_MAX];
// The internal memories as (offset, size) pairs for the calibration code:
// three with one MAC, four with two.
extern plat_mem_region_wlan_mem g_plat_mem_region_wlan_mem[PLAT_MEM_REGION_WLAN_MEM_MAX];
extern uint32_t g_plat_mem_region_wlan_mem_count;

// Creates RAM arena i over entry i for every entry, in index order, whose
// size is not 0 and whose flags lack bit 3.
void cmnos_allocram_regions_init(void);
// Physical address of a virtual address; a fatal assert when no entry holds it.
uint64_t convert_virt_to_phys(uintptr_t vaddr);
// Virtual address of a physical address; PLAT_MEM_REGION_NO_VIRT when no entry holds it.
uintptr_t convert_phys_to_virt(uint64_t paddr);
// Address of `offset` inside entry `index`: index 10 returns the offset itself;
// 0 for an empty entry, an offset at or past its size, or an index above 10.
uintptr_t plat_mem_region_addr(uint32_t index, uint32_t offset);

// Writes entry `index` (0..9; ignored otherwise).
void plat_mem_region_set(uint32_t index, uintptr_t virt_base, uint64_t phys_base, uint32_t size, uint8_t flags,
                         uint32_t arena_attr);
// Fills the static area (3), the internal memories (4 to 7) and the register
// window (8) for a hardware variant with `num_macs` MACs (1 or 2), and the
// (offset, size) list. `window_at_phys` says whether the window is mapped at
// its physical address (otherwise it gets the physical marker 0xDEADD00D).
void plat_mem_region_fill_wlan(uintptr_t static_area, uint64_t static_phys, uintptr_t window, bool window_at_phys,
                               uint32_t num_macs);

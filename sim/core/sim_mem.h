// Control side of the memory stand-in: named blocks of aligned memory with
// synthetic physical addresses, standing in for the areas the firmware's
// memory-region table describes (host areas, the static general-arena area).
// Used by tests, benchmarks and the wlan-sim app, never by firmware code.
#pragma once
#include <cstdint>

namespace sim {

struct MemBlock {
  uintptr_t virt = 0;   // 4096-byte aligned, zero-filled
  uint64_t phys = 0;
  uint32_t size = 0;
};

// First synthetic physical address handed out when no address is asked for.
constexpr uint64_t kMemPhysBase = 0x200000000ull;
// The firmware image's data sections (initialised and zero-initialised
// globals, among them the static area of the general arena) sit at fixed
// physical addresses below the blocks, each at most kImageSectionMax bytes:
// the translations below cover them too, as the device's memory map does.
constexpr uint64_t kImageDataPhys = 0x100000000ull;
constexpr uint64_t kImageBssPhys = 0x180000000ull;
constexpr uint64_t kImageSectionMax = 0x80000000ull;

// The block of this name: made on first use (size bytes; physical address
// `phys`, or a fresh synthetic one when 0), the same block on later calls
// (a later size or address is ignored). Blocks live until the process ends.
// A new block never overlaps another: one it would overlap that belongs to
// an earlier test (not asked for since mem_reset) is replaced (translations
// no longer see it); overlapping a block in use stops the process with both
// names.
MemBlock mem_block(const char* name, uint32_t size, uint64_t phys = 0);
// Between the tests of one test program (sim::reset does it): clears every
// block. The next mem_block of a name gets the cleared block when it fits
// the size and address asked for, else a new block under that name (which
// replaces the old one).
void mem_reset();
// Translations over all blocks; 0 when no block holds the address.
uint64_t mem_virt_to_phys(uintptr_t virt);
uintptr_t mem_phys_to_virt(uint64_t phys);
// The block that holds `phys` (false when none does), for callers that
// translate many addresses of the same few blocks.
bool mem_block_of_phys(uint64_t phys, MemBlock* out);

}  // namespace sim

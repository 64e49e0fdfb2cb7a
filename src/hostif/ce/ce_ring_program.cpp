// Copy-engine ring programming: the ten-word ring description the lower
// MAC's hardware glue hands over at the SoC attach, written to the
// copy-engine registers.
//
// Register mapping (the description's words onto the copy engines' global
// ring set-up):
//   word 0  the ring's address in firmware memory -> its physical address,
//           low word into the set-up address low register (0x24d060), bits
//           32 to 36 into the address high register (0x24d064);
//   word 1  the ring's size, bits 0 to 12 -> bits 0 to 12 of the length and
//           mode register (0x24d068);
//   word 3  the two mode bits -> bits 13 and 14 of the length and mode
//           register;
//   words 2 and 4 to 9, the control fields: the global set-up has no
//           register for them; they are not written.
// A firmware address is wider than the description's word: the word holds
// its low 32 bits, and the memory region whose range holds an address with
// those low bits gives the physical address; 0 (no ring) stays 0. Any other
// word no region holds is refused with a log and nothing is written. Each write goes
// through the copy engines' register guard (skipped while the core power
// domain refuses register access).
#include <stdint.h>

#include "hostif/ce/ce_api.h"
#include "hostif/ce/copy_engine.h"
#include "hostif/ce/copy_engine_hw.h"
#include "os/plat_mem_region.h"
#include "os/wlan_log.h"

namespace {
enum : uint32_t {
  RING_DESC_ADDR = 0,
  RING_DESC_SIZE = 1,
  RING_DESC_MODE = 3,
};

// The physical address of the firmware address whose low 32 bits are
// `word`; false when no memory region holds one.
bool ring_phys(uint32_t word, uint64_t* phys) {
  for (uint32_t i = 0; i < PLAT_MEM_REGION_MAX; ++i) {
    const plat_mem_region& r = g_plat_mem_region[i];
    if (!r.size) continue;
    const uintptr_t base = r.virt_base;
    // The addresses of the region with these low bits: at most two, as a
    // region is smaller than 4 GB.
    const uintptr_t high = base & ~(uintptr_t)0xffffffffu;
    const uintptr_t cands[2] = {high | word, (high + ((uintptr_t)1 << 16 << 16)) | word};
    for (const uintptr_t cand : cands) {
      if (cand - base < r.size) {
        *phys = r.phys_base + (cand - base);
        return true;
      }
    }
  }
  return false;
}
}  // namespace

void ce_ring_program(const uint32_t* ring_desc) {
  if (!ring_desc) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ce_ring_program: no ring description");
    return;
  }
  uint64_t phys = 0;
  if (ring_desc[RING_DESC_ADDR] && !ring_phys(ring_desc[RING_DESC_ADDR], &phys)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ce_ring_program: ring address 0x%x is in no memory region, not programmed",
             ring_desc[RING_DESC_ADDR]);
    return;
  }
  ce_reg_write(CE_GLOBAL_SETUP_ADDR_LOW, (uint32_t)phys);
  ce_reg_write(CE_GLOBAL_SETUP_ADDR_HIGH, (uint32_t)(phys >> 32) & CE_ADDR_HIGH_MASK);
  ce_reg_write(CE_GLOBAL_SETUP_LEN_MODE, (ring_desc[RING_DESC_SIZE] & CE_GLOBAL_SETUP_LEN_MASK) |
                                             (ring_desc[RING_DESC_MODE] & CE_GLOBAL_SETUP_MODE_MASK)
                                                 << CE_GLOBAL_SETUP_MODE_SHIFT);
  WLAN_MSG(MSG_LEGACY_MED, "ce_ring_program: ring 0x%x size %u mode %u", (uint32_t)phys,
           ring_desc[RING_DESC_SIZE] & CE_GLOBAL_SETUP_LEN_MASK, ring_desc[RING_DESC_MODE] & CE_GLOBAL_SETUP_MODE_MASK);
}

// PA predistortion table programming: an accepted training's table into
// the chain's table memory, and the index's small-signal gain, gain index,
// PA configuration and valid bit (in a memory-DPD run also the position's
// memory coefficients, shift and memory gain) into its control registers.
#pragma once
#include <stdint.h>

#include "halphy/cal/halphy_core_paprd.h"

// Programs table index curIdx of `chain` (operation-table entry 11): the
// computed table (memory-DPD run: the memory-DPD training's memoryless
// table) with gain word, gain index and PA configuration. Nothing while the
// bandwidth code reads 3 (also while register access is refused); a chain
// other than 0 and 1 gets no table and no index fields.
void halphy_paprd_device_WriteMemDpdCoeffs(halphy_phy_handle* phy, uint32_t chain, uint32_t gain, uint32_t gidx,
                                           uint32_t pacfg, uint32_t unused);
// The RF chip 0x4019 form: chain 0 only, no memory DPD.
void halphy_paprd_device_PopulateDpdLut(uint32_t phy_id, uint32_t chain, uint32_t gain, uint32_t gidx,
                                        uint32_t pacfg);

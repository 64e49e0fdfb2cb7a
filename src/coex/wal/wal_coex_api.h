// Coexistence set-up of the lower MAC at the SoC attach.
#pragma once
#include <stdint.h>

// The whole coexistence set-up of the SoC attach: contexts, timers, DSRs and
// low-power clients per MAC, then the mode change with the band mask (bit
// i: MAC i on 2.4 GHz, bit i + 4: on 5 GHz) and the hardware mode.
void wal_coex_soc_attach(uint32_t num_macs, uint32_t max_vdevs, uint32_t band_mask, uint32_t hw_mode);

// Fills the coexistence state record of kind 1 to 5 (the events 0x500c to
// 0x5010 after their vdev id): `len` bytes at `rec`.
void wal_mwscoex_get_state_info(uint32_t kind, uint8_t* rec, uint32_t len);

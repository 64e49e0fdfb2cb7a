// Copy-engine rings: installation of the copy-engine operation table.
#pragma once
#include <stdint.h>

// Fills the copy-engine operation table used by the HIF layer.
void ce_module_install(void);
// The ring programming operation of the table: writes a ten-word ring
// description (word 0 the ring's address, word 1 its 13-bit size, word 3 two
// mode bits, the others control fields) to the copy-engine registers.
void ce_ring_program(const uint32_t* ring_desc);

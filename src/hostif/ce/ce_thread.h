// The copy engines' part of the WLAN threads (os/wlan_thread.h).
//
// Each engine's owner flags are the interrupt-owner bits (4-7) of its pipe's
// flags word, so every thread that owns the engine gets a row for it and
// binds its interrupt line; the row runs the per-engine DSR (CE_engine_dsr,
// argument: the engine number).
#pragma once
#include <stdint.h>

// Fills the copy-engine slot and registers the owner-flags record with the
// thread layer. The WLAN start calls it before it creates the threads.
void ce_thread_register(void);

// Owner flags of a copy engine: bits 4-7 of its pipe's flags word (0 for an
// engine above 11 or before the pipe configuration is installed).
uint8_t ce_thread_owner_flags(uint32_t ce);

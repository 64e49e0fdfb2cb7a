// The host interface's part of the WLAN threads' hook table.
//
// The thread layer (os/wlan_thread.h) knows nothing of the host interface;
// the firmware's start fills these entries before it creates the threads:
//   - copy engines: each engine's owner flags (the interrupt-owner bits of
//     its pipe's flags word) and the per-engine DSR, so that every owning
//     thread gets a row for the engine and binds its interrupt line;
//   - "WLAN RT": thread message 27 (continue an HTC suspend), the packet-log
//     start and the HTC start (instance 0) before the event loop.
// The driver-mode entry is left to the caller.
#pragma once
#include <stdint.h>

#include "os/wlan_thread.h"

void hostif_thread_hooks_fill(wlan_thread_hooks* hooks);

// Owner flags of a copy engine: bits 4-7 of its pipe's flags word (0 for an
// engine above 11 or before the pipe configuration is installed).
uint8_t hostif_ce_owner_flags(uint32_t ce);
// "WLAN RT": starts HTC instance 0 when it exists (sends READY).
void hostif_htc_start(void);

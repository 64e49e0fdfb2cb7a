// The SoC object's host-interface state (wal_soc_dev_hw.cpp): its creation
// and the event-suppression query.
#pragma once
#include <stdint.h>

#include "wal/core/obj/wal_soc.h"

// Creates the SoC object's host-interface state (its event-suppression
// switch and host-not-draining flag, registered with the copy engines).
void wal_soc_init(void);
// Non-zero while events are suppressed: the switch is on and the host does not drain.
int wal_soc_events_suppressed(void);

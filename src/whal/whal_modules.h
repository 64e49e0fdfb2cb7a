// Operations of the MAC hardware abstraction's other modules that the
// attach paths call (beacon and TSF registers, receive and transmit state,
// reset, scheduler rings, power sequences, retention, WMAC recipes, debug
// dumps, tracer). Each module declares its own here until it has a header.
#pragma once
#include <stdint.h>

#include "whal/whal_beacon.h"
#include "whal/whal_mac_rri.h"
#include "whal/whal_reset.h"
#include "whal/whal_retention.h"
#include "whal/whal_wmac_recipes.h"

struct whal_mac_ctx;

// whalAttach's state set-up, in its order.
void whal_tx_state_init(void);
void whal_rtt_state_clear(void);
void whal_hwsch_state_clear(whal_mac_ctx* mac);

// The single-MAC register set-up of the WMAC recipes (the WMAC context
// itself: whal_wmac_recipes.h).
void whal_wmac_single_mac_setup(void);
// The power manager's state of a MAC and the power sequences' set-up.
#include "whal/whal_power_config_seq.h"

// The WMAC power state word of a MAC (2: off, 4: in reset).
uint32_t whal_wmac_get_state(whal_mac_ctx* mac);

// MAC debug dumps (crash callbacks) and the hardware tracer.
#include "whal/whal_debug.h"
#include "whal/whal_tracer.h"


// Interim definitions of rate control, until it lands.
#include "wal/datapath/ratectrl/interim.h"

#include <string.h>

#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "whal/whal_rate.h"

// ---- per-peer rate control ------------------------------------------------------------------
WLAN_DATA interim_rate_peer_state interim_rate_peer = {};

// Stands in for the group-cast node's refresh: counted.
void RATE_GroupCastUpdate(void*, void*, uint32_t) { ++interim_rate_peer.groupcast_updates; }


// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

#include "wlan/offload/offload_api.h"


// ---- the offload manager ----
#include "wlan/offload/offldmgr_api.h"


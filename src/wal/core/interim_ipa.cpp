// Interim SoC IP-accelerator offload flag, until the SoC object lands: a
// property of the SoC the stack runs on, so it lives in the persistent area
// and keeps its value across a restart of the WLAN stack; off by default,
// switched on by tests and wlan-sim before the stack starts.
#include "os/wlan_data.h"
#include "wal/core/interim.h"

WLAN_PERSIST uint32_t interim_wal_soc_ipa_offload;

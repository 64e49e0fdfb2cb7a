// Operations of the neighbouring low-power units that the power sequences
// and the WMAC recipes call: the register-retention engine and its lists,
// the retention tables, and the power-debug dumps.
#pragma once
#include "whal/whal_mac_rri.h"
#include "whal/whal_power_dbg.h"
#include "whal/whal_retention.h"

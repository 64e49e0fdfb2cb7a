// Lower-MAC side of power management: the calls the platform makes into it.
#pragma once
#include <stdint.h>

// Latency request of the power manager for `mode`.
void _wal_spm_update_latency(uint32_t mode);
// Battery-voltage level update.
void wal_spm_vbatt_update(uint32_t level);

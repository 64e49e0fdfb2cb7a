// Ranging as the lower MAC's attaches reach it.
#pragma once
#include <stdint.h>

// The SoC ranging context; the pdev's.
void* wal_rtt_soc_attach(void);
void* wal_rtt_pdev_attach(void* pdev);

// Functions of other lower-MAC modules that the pdev services call
// (interim_pdevsvc.cpp): the statistics collector's record.
#pragma once
#include <stdint.h>

struct wal_pdev;

// The 212-byte pdev statistics record of the statistics collector.
void wal_pdev_stats_collector_fill(wal_pdev* pdev, uint8_t* out212);

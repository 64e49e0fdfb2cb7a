// Functions of other lower-MAC modules that the pdev services call, with
// the state their interim definitions keep (interim_pdevsvc.cpp): the
// vdev's management-queue flush and the statistics collector's record.
#pragma once
#include <stdint.h>

struct wal_pdev;
struct wal_vdev;

void wal_pdev_flush_vdev_mgmt_tids(void* arg, wal_vdev* vdev);

struct interim_wal_pdevsvc_state {
  uint32_t mgmt_flushes;
};
extern interim_wal_pdevsvc_state interim_wal_pdevsvc;

// The 212-byte pdev statistics record of the statistics collector.
void wal_pdev_stats_collector_fill(wal_pdev* pdev, uint8_t* out212);

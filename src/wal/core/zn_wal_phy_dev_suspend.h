// The pdev suspend, resume and reset sequences (zn_wal_phy_dev_suspend.cpp),
// over the records of wal/core/obj/zn_wal_phy_dev_suspend.h.
#pragma once
#include <stdint.h>

#include "wal/core/obj/zn_wal_phy_dev_suspend.h"

// Suspends the pdev: pauses and drains its transmit path, stops reception,
// clears the receive filter and switches the baseband watchdog off. Returns
// 0 (also on an already suspended pdev, or 3 for a null pdev, logged).
uint32_t wal_pdev_suspend(wal_pdev* pdev, uint32_t resume_inline, uint32_t requester, uint32_t reason);
// Resumes a suspended pdev. A pdev that is not suspended (the host may ask
// for that) is refused with a log: 3; else 0.
uint32_t wal_pdev_resume(wal_pdev* pdev, uint32_t requester);
// Performs the claimed reset and clears reset_pending.
void wal_pdev_reset_execute(wal_pdev* pdev, uint32_t reason);
// True while the pdev is suspended.
bool wal_pdev_is_suspended(const wal_pdev* pdev);

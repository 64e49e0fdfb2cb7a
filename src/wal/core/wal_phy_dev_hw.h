// The pdev's hardware glue: the address-search engines (their registers in
// the MAC's map, whal/whal_regs.h), the beacon-miss statistics registers,
// the DCVS thresholds and the interrupt dispatch context of its MAC.
#pragma once
#include <stdint.h>

#include "wal/core/obj/wal_phy_dev.h"

enum : uint32_t {
  // DCVS clock control and thresholds (window offsets).
  WAL_DCVS_CLK_CTRL = 0x183808,
  WAL_DCVS_THRESH_MAC0 = 0x183c2c,
  WAL_DCVS_THRESH_MAC1 = 0x183c3c,
  WAL_DCVS_THRESHOLDS = 4,
};

// The DCVS thresholds last programmed per MAC, and whether they were.
struct wal_dcvs_thresh_rec {
  uint32_t thresh[WAL_DCVS_THRESHOLDS];
  uint32_t programmed;
};
extern wal_dcvs_thresh_rec g_wal_dcvs_thresh[WAL_SOC_MAX_PDEVS];

// The average beacon-miss statistics record of a pdev.
struct wal_bmiss_stats_rec {
  uint16_t sleep_timer;
  uint16_t step;
  uint16_t period;
  uint8_t flags;        // bit 0: the sleep-timer parameters are programmed
  uint8_t pad;
  uint16_t entry[8][2];
};

// The pdev's hook: does nothing.
void wal_pdev_noop_hook(wal_pdev* pdev);
// The address-search engines of the pdev's MAC from the SoC's table (step 17).
void wal_pdev_ast_attach(wal_pdev* pdev, const wal_ast_cfg* cfg);
// Address-search words A and B from the configuration.
uint32_t wal_ast_word_a(const wal_ast_cfg* cfg);
uint32_t wal_ast_word_b(const wal_ast_cfg* cfg);
// Beacon-miss statistics records and registers (step 23).
void wal_pdev_bcn_stats_attach(wal_pdev* pdev);
// DCVS clock-control and thresholds (step 24).
void wal_pdev_dcvs_thresholds_program(wal_pdev* pdev);
// The interrupt dispatch context (step 11).
void wal_pdev_intr_attach(wal_pdev* pdev);

int wal_pdev_intr_dispatch(void* pdev);
uint32_t wal_pdev_collect_pending_intr(wal_pdev* pdev);
// Gives the MAC layer's retention engine wait its way to the pdev's pending word.
void wal_pdev_retention_hooks_register(void);
uint32_t wal_soc_pm_wdog_intr_all(void);

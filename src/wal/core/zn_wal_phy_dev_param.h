// The pdev parameter setters and getter, the reset message and the PHY
// operation slots (zn_wal_phy_dev_param.cpp), over the records of
// wal/core/obj/zn_wal_phy_dev_param.h.
#pragma once
#include <stdint.h>

#include "wal/core/obj/zn_wal_phy_dev_param.h"

// Applies pdev parameter `id` (0 to 67) with `value`; ids above 67 and the
// ignored ids (2, 19, 27, 35, 41, 54) do nothing. A null pdev is refused
// (logged).
void wal_set_pdev_param(wal_pdev* pdev, uint32_t id, uint32_t value);
// The second parameter setter (ids 2, 5, 9, 13 to 16; others do nothing).
// Returns 0.
uint32_t wal_phy_dev_set_param(wal_pdev* pdev, uint32_t id, uint32_t value);
// Statistic `id` into *out: 0, or 3 for an id it does not serve (or a null
// pdev or output). Statistic 7 writes the 212-byte record, statistic 3 the
// channel's first word, the others one word.
uint32_t wal_pdev_get_stat(wal_pdev* pdev, uint32_t id, void* out);
// The handler of thread message 36 (the pdev is the fifth argument).
void wal_phy_dev_reset_msg_hdlr(void* arg, uint32_t sender, uint64_t reason, void* p1, void* pdev);
// PHY operation-table slots 31 and 34 (when present).
void wal_pdev_phy_op31(wal_pdev* pdev, int8_t value);
uintptr_t wal_pdev_phy_op34(wal_pdev* pdev, uint32_t a, uint32_t b, uint32_t c);
// Sets up the parameter fields and the reset block of a new pdev and
// registers the reset message (called by the pdev attach).
void wal_pdev_svc_attach(wal_pdev* pdev);

// Initial register value tables: the register units of the chip's tables,
// the chip family table that chooses them by RF chip and revision, and the
// writer that applies what a channel needs (halphy_reset_ProgIniTables in
// halphy_api.h is the reset step).
#pragma once
#include <stdint.h>

#include "halphy/halphy_api.h"

// One register unit. With `values` null, `addrs` is the row array, each row
// `columns` words {offset, [mask when masked], value column 0, 1, ...};
// otherwise `addrs` holds one offset per row and `values` is a matrix of
// `count` rows x `columns` words. A list of units ends with a unit whose
// `addrs` and `values` are both null.
struct halphy_ini_unit {
  const uint32_t* addrs;
  const uint32_t* values;
  uint32_t count;
  uint32_t columns;
  uint32_t addr_list;
  uint32_t masked;
  int8_t tag;
};
// Unit tags (0: always written).
enum : int8_t {
  HALPHY_INI_TAG_HALF = 72,
  HALPHY_INI_TAG_QUARTER = 81,
  HALPHY_INI_TAG_5G = 53,
  HALPHY_INI_TAG_2G = 50,
  HALPHY_INI_TAG_TABLE0 = 65,
  HALPHY_INI_TAG_TABLE1 = 66,
  HALPHY_INI_TAG_160 = 67,
};
enum : uint32_t {
  HALPHY_INI_FAMILIES = 5,
  HALPHY_INI_MAX_REVS = 5,
  HALPHY_INI_CHAIN_SELECTORS = 6,
  HALPHY_INI_PHY_GROUPS = 8,
  HALPHY_INI_EXTRA_GROUPS = 3,
  HALPHY_INI_OVERRIDE_TABLES = 6,
  HALPHY_INI_TXFE_ROWS = 10,
  HALPHY_INI_FREQ_COLUMNS = 7,
  HALPHY_INI_ALT_2G_ROWS = 21,
  HALPHY_INI_CHAINS = 4,
  HALPHY_INI_READ_BLOCKED = 0xdeadbeef,
};

// A row of the chip family table (the last one has chip id 0xffffffff).
struct halphy_ini_family {
  uint32_t chip_id;
  uint32_t family;
  uint32_t chains;
  uint32_t rev_count;
  uint32_t revs[HALPHY_INI_MAX_REVS];
};
// The three table sets of a family: common [rev], per-chain
// [c + (rev + R x (s - 1 + 6b + 12a)) x N], value [rev + R x (s - 7 + 2a)].
struct halphy_ini_sets {
  const halphy_ini_unit* const* common;
  const halphy_ini_unit* const* chain;
  const halphy_ini_unit* const* value;
};
// {offset, mask, value} rows of an override table (two per chain).
struct halphy_ini_mrow {
  uint32_t offset, mask, value;
};
// A transmit front-end override row: {offset, mask, value per frequency index}.
struct halphy_ini_txfe_row {
  uint32_t offset, mask, value[HALPHY_INI_FREQ_COLUMNS];
};
struct halphy_ini_pair {
  uint32_t offset, value;
};

// ---- the chip data (iniAg_tables.cpp) ----
extern const halphy_ini_family halphy_ini_family_table[HALPHY_INI_FAMILIES + 1];
extern const halphy_ini_sets halphy_ini_family_sets[HALPHY_INI_FAMILIES];
extern const halphy_ini_unit* const halphy_ini_phy_groups[HALPHY_INI_PHY_GROUPS][HALPHY_MAX_PHYS];
extern const halphy_ini_unit* const halphy_ini_phy_groups_4019[HALPHY_INI_PHY_GROUPS];
extern const halphy_ini_unit* const halphy_ini_extra_groups[HALPHY_INI_EXTRA_GROUPS][HALPHY_MAX_PHYS];
extern const halphy_ini_mrow halphy_ini_override_tables[HALPHY_INI_OVERRIDE_TABLES][2][2];
extern const halphy_ini_txfe_row halphy_ini_txfe_override[2][2][HALPHY_INI_TXFE_ROWS];       // [chain][band]
extern const halphy_ini_txfe_row halphy_ini_txfe_umc[2][2][HALPHY_INI_TXFE_ROWS];            // [chain][table]
extern const halphy_ini_pair halphy_ini_alt_2g[HALPHY_MAX_PHYS][HALPHY_INI_ALT_2G_ROWS];
// The per-chip front-end sets: 0x4001 revision 0x432x, other 0x4001, 0x4002, 0x4007.
extern const halphy_ini_unit* const halphy_ini_chip_txfe[4];

// ---- the selection and the applied state ----
struct halphy_ini_selection {
  const halphy_ini_unit* const* common;
  const halphy_ini_unit* const* chain;
  const halphy_ini_unit* const* value;
  uint32_t chains, rev_count;
  const uint32_t* revs;
  uint32_t rev_index;
  uint32_t chip_id, rev;
};
extern halphy_ini_selection halphy_ini_sel;
struct halphy_ini_phy_cache {
  uint8_t group0_written;
  uint8_t band, bw_col, hq;
  uint32_t masks[2];
};
struct halphy_ini_chain_cache {
  uint8_t valid;
  uint8_t band, alt, bw_col, hq;
  uint16_t freq;
  uint32_t freq_idx, hw_mode;
  uint16_t table_freq[2];
};
struct halphy_ini_state {
  halphy_ini_phy_cache phy[HALPHY_MAX_PHYS];
  halphy_ini_chain_cache chain[HALPHY_INI_CHAINS];
  uint8_t common_written;
  uint32_t applied_chains;
};
extern halphy_ini_state halphy_ini;

void halphy_ini_ApplyChannel(halphy_phy_handle* phy, const halphy_channel* chan, uint32_t phy_chains,
                             uint32_t chain_chains);
void halphy_ini_ForgetApplied(void);
void halphy_ini_WriteUnits(const halphy_ini_unit* units, uint32_t col, int8_t skip_tag);
void halphy_ini_ApplyOverrideTable(uint32_t index, uint32_t chain);
void halphy_ini_ApplyTxfeOverride(uint32_t chain, uint32_t freq_idx, uint32_t band);
void halphy_ini_RegWriteMasked(uint32_t mask, uint32_t old, uint32_t value, uint32_t offset, uintptr_t base);
void halphy_ini_Delay1us(void);
// The per-chip front-end set of the fitted chip (logged when there is none).
void halphy_ini_ApplyChipTxfe(uint32_t col);

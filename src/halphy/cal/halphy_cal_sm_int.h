// What the framework's files share among themselves: the PHY layer's
// registered queries behind their wrappers, the run-time method arrays, the
// module hook words and the phy-mode sets.
#pragma once
#include <stdint.h>

#include "halphy/cal/halphy_cal.h"

enum : uint32_t {
  HALPHY_CAL_MODES_5G = 0xc751,
  HALPHY_CAL_MODES_20 = 0x93f,
  HALPHY_CAL_MODES_40 = 0x12c0,
  HALPHY_CAL_HANDLE_FIRST_TYPES = 0x9620F,   // types whose run entry takes the phy handle
  HALPHY_CAL_PHY_MODE_NONE = 16,
};

// The six run-time method arrays and the hook word of each module type.
extern halphy_cal_run_fn halphy_cal_methods[6][HALPHY_CAL_MAX_TYPE];
extern halphy_cal_module_fn halphy_cal_module_hook[HALPHY_CAL_MAX_TYPE];
// Entry (sel0 x 2 + sel1) of module record `record`; null outside the records.
halphy_cal_module_fn halphy_cal_module_entry(uint32_t record, uint32_t sel0, uint32_t sel1);

// What every entry builder of a table reads from the PHY layer and what no
// builder changes: the phy's information and the board's calibration flags.
// A table's generation reads them once (halphy_cal_ReadGenInputs) and
// builds each entry on them (halphy_cal_GenEntry); genCalTable does both
// for one entry.
struct halphy_cal_gen_inputs {
  halphy_cal_phy_info info;
  uint32_t flags;
};
void halphy_cal_ReadGenInputs(const halphy_phy_handle* phy, halphy_cal_gen_inputs* in);
void halphy_cal_GenEntry(halphy_phy_handle* phy, uint32_t ctx, const halphy_cal_gen_inputs& in, uint32_t type,
                         calSmEntry* entry);

// The PHY layer's queries. Nothing registered (or a null handle): phy 0,
// no mode (16), no channel, no flags, both chains, no chip, no notice.
halphy_cal_phy_info halphy_cal_info(const halphy_phy_handle* phy);
halphy_phy_handle* halphy_cal_handle(uint32_t phy_id);
void halphy_cal_chain_masks(uint32_t phy_id, uint32_t* tx, uint32_t* rx);
uint32_t halphy_cal_board_flags(void);
uint32_t halphy_cal_modal_cfg_mode(uint32_t is2g);
uint8_t halphy_cal_board_byte(uint32_t offset);
uint32_t halphy_cal_rf_chip(void);
bool halphy_cal_ftm_notify_set(void);
void halphy_cal_ftm_notify(uint32_t action, uint16_t mhz, uint8_t phy_id);

// The device operations of the PHY layer (halphy_cal_dev_ops). Nothing
// registered: nothing done, no permission callback (-1), not group A, an
// empty RF-detector read-out.
void halphy_cal_set_phy_active(const halphy_phy_handle* phy, uint32_t on);
int32_t halphy_cal_permission(uint8_t type, const halphy_phy_handle* phy, uint32_t start);
bool halphy_cal_soc_group_a(void);
void halphy_cal_rf_bus_write(uint32_t reg, uint32_t value, uint32_t chain);
void halphy_cal_rfdet_op(uint32_t slot, uint32_t band, uint32_t chain);
bool halphy_cal_rfdet_readout(uint32_t* w0, uint32_t* w1, uint32_t* status, uint32_t band, uint32_t chain);
void halphy_cal_rfdet_apply(uint32_t band, uint32_t value, uint32_t restore, uint32_t chain);
void halphy_cal_rfdet_result(uint32_t slot, uint32_t chain);
void halphy_cal_rfdet_trim(uint8_t phy_id);
// Calibration type 21's run entry, the PHY layer's; 0 (failed) when none is registered.
uint32_t halphy_cal_pdadc_bias_run(void* in, void* out, uint32_t type);
// Module records 6 (TPC calibration) and 7 (memory DPD): the PHY layer's
// functions; 0 (a failed calibration) while none is registered.
uint32_t halphy_cal_tpc_module(halphy_phy_handle* phy);
uint32_t halphy_cal_module_ready(halphy_phy_handle* phy);
uint32_t halphy_cal_hw_version(void);
bool halphy_cal_mac_lp_rx_disabled(const halphy_phy_handle* phy);
bool halphy_cal_bkp_op0(uint16_t chain_mask, uint8_t bw_class, uint8_t is_5ghz, uint32_t flag9, uint32_t* result);
// Backup/restore slot 1 of the RF chip; 2 while the slot is empty.
enum : uint32_t { HALPHY_CAL_BKP_OP1_ABSENT = 2 };
uint32_t halphy_cal_bkp_op1(uint32_t a, uint32_t b);
uint32_t halphy_cal_efuse_cfg_byte(void);
// The RF chip variant; 0 while nothing is registered.
uint32_t halphy_cal_chip_variant(void);
void halphy_cal_loopback(uint32_t chain);
bool halphy_cal_support_op(uint32_t slot, void* a, void* b);

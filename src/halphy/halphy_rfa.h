// The RF companion chip as the PHY layer reaches it: the group pointers
// bound once at attach by RF chip id, and one thin wrapper per operation,
// so that no caller needs to know which chip is fitted. A wrapper reads its
// group pointer at call time, passes its arguments through and returns the
// slot's result, or a fixed value when the slot is empty.
#pragma once
#include <stdint.h>

#include "rfa/rfa_api.h"

struct halphy_channel;
struct halphy_phy_handle;

// The config group and the two per-chain channel words that
// halphy_rfa_SetChannel fills (chain 0, chain 1).
struct halphy_rfa_config_binding {
  const rf_chip_config_ops* ops;
  const halphy_channel* chan_word[2];
};
extern halphy_rfa_config_binding halphy_rfa_config;
extern const rf_chip_fe_ops* halphy_rfa_fe_ops;
extern const rf_chip_efuse_ops* halphy_rfa_efuse_ops;
extern const rf_chip_btcoex_ops* halphy_rfa_btcoex_ops;
extern const rf_chip_tpc_ops* halphy_rfa_tpc_ops;
extern const rf_chip_regseq_ops* halphy_rfa_regseq_ops;
extern const rf_chip_calsupport_ops* halphy_rfa_calsupport_ops;
extern const rf_chip_bkp_ops* halphy_rfa_bkp_ops;
extern const rf_chip_rfdet_ops* halphy_rfa_rfdet_ops;
extern const rf_chip_rxdco_ops* halphy_rfa_rxdco_ops;

// Binds every group to the fitted chip's tables (PHY attach).
void halphy_rfa_AttachOps(void);
void halphy_rfa_SelectConfigOps(void);
void halphy_rfa_SelectFrontEndOps(void);
void halphy_rfa_SelectBtcoexOps(void);
void halphy_rfa_SelectTpcOps(void);
void halphy_rfa_SelectRegSeqOps(void);
void halphy_rfa_SelectCalSupportOps(void);
void halphy_rfa_SelectBkpOps(void);
void halphy_rfa_SelectRfdetOps(void);
void halphy_rfa_SelectRxdcoOps(void);

// The pre-channel operation, then the channel tuning; the channel is
// recorded in the word of every chain of `chain_mask` once tuned.
void halphy_rfa_SetChannel(const halphy_channel* chan, uint32_t chain_mask, uint32_t primary_idx, uint32_t flag9);
uint32_t halphy_rfa_config_Op4(uint32_t mhz);                                                   // empty: 0
uintptr_t halphy_rfa_config_Op6(const halphy_channel* chan, uint32_t chain_mask, uint32_t on);  // empty: chan
uint32_t halphy_rfa_config_Op8(uint32_t board_byte);                                            // empty: argument
// Chains of `chain_mask` off (the second argument of the slot is always 0).
uint32_t halphy_rfa_config_Op10(uint32_t chain_mask);                                           // empty: argument
// Restores the saved RF register pair at wake (nothing when the slot is empty).
void halphy_rfa_config_Op9(void);
uint32_t halphy_rfa_config_Op12(uint32_t arg);                                                  // empty: argument
// Band and IEEE channel numbers of the channel's two segments.
uintptr_t halphy_rfa_config_Op13(const halphy_channel* chan, uint32_t* band, uint32_t* chan1, uint32_t* chan2);  // empty: chan
// The chain's temperature sensor code read through the RF chip.
uint32_t halphy_rfa_config_Op14(uint32_t chain_mask, uint32_t chain);                            // empty: 0
// The chip's key-guarded request pulse (nothing when the slot is empty).
void halphy_rfa_config_Op15(void);
// Reads `count` efuse words from `address` into `buffer`; 0xdeadc0de and
// the buffer untouched when the chip has no efuse read.
uint32_t halphy_rfa_efuse_Read(uint32_t address, uint32_t count, uint32_t* buffer);
uint32_t halphy_rfa_efuse_GetChipVariant(uint32_t arg);             // empty: 0
uint32_t halphy_rfa_efuse_GetCfgByte(uint32_t a, uint32_t b);       // empty: 0
uint32_t halphy_rfa_efuse_ReadByte(uint32_t address);               // empty: 0
uint32_t halphy_rfa_efuse_FindOtpCalSlot(uint32_t a, uint32_t b);   // empty: 0
// Writes `count` bytes to the efuse from `address` on, one by one through
// the chip's byte write; nothing without bytes, count or byte write.
void halphy_rfa_efuse_WriteBytes(uint32_t address, uint32_t count, const uint8_t* bytes);
// Runs register sequence `id` (empty: the id).
uint32_t halphy_rfa_regseq_Op0(uint32_t id);
// The calibration loopback bit from bit 0 of `on` (empty: the argument).
uint32_t halphy_rfa_SetCalLoopback(uint32_t on);
uint32_t halphy_rfa_bkp_Op1(uint32_t a, uint32_t b);                // empty: 2
// RF-detector slots 0 and 1 (branch, chain: enable, disable), 2 (chain:
// start) and 4 (the branch's code, not returned); nothing when empty.
void halphy_rfa_rfdet_Op(uint32_t slot, uint32_t branch, uint32_t chain);
// Slot 3, the status read: false (nothing written) when empty.
bool halphy_rfa_rfdet_Op3(uint32_t* done, uint32_t* comparator, uint32_t* code, uint32_t branch, uint32_t chain);
// Slot 5, the trial offset: 0, or the branch when empty.
uint32_t halphy_rfa_rfdet_Op5(uint32_t branch, uint32_t value, uint32_t apply, uint32_t chain);
// Slots 6 and 7, the configuration read-backs of selector 0 or 1: 0, or
// the selector (outputs untouched) when empty.
uint32_t halphy_rfa_rfdet_Op6(uint32_t selector, uint32_t* f1, uint32_t* f2, uint32_t* f3, uint32_t* f4, uint32_t* f5);
uint32_t halphy_rfa_rfdet_Op7(uint32_t selector, uint32_t* f1, uint32_t* f2, uint32_t* f3, uint32_t* f4, uint32_t* f5);
// The first argument is replaced by 0 for the slot and returned when it is empty.
uint32_t halphy_rfa_rxdco_Op0(uint32_t a, uint32_t b);
uint32_t halphy_rfa_rxdco_Op6(const void* rec, uint32_t b);         // empty: 0
uintptr_t halphy_rfa_rxdco_Op7(const void* rec, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e);
uintptr_t halphy_rfa_rxdco_Op8(const void* rec, uint32_t b);
uint32_t halphy_rfa_rxdco_Op10(uint32_t chain_mask, uint32_t mode);
uint32_t halphy_rfa_rxdco_Op11(uint32_t flag);
uint32_t halphy_rfa_rxdco_Op12(uint32_t table_flag, uint32_t chain_mask);
uintptr_t halphy_rfa_rxdco_Op13(const void* req, void* out);

// The PAPRD calibration run of one phy on its channel (DPD, type 13, or
// memory DPD, type 14): restore stored tables or train new ones through
// the PAPRD calibration state machine, then store the results; and the
// DPD calibration state machine, the framework's entry of type 13.
//
// The run sits below the chip PAPRD layer: the control-register steps and
// the phy lock come through the PAPRD core's chip record, the database
// store and restores and the other PHY-layer steps through the record the
// PHY layer registers with halphy_paprd_run_register_ops.
#pragma once
#include <stdint.h>

struct halphy_phy_handle;

// What the run needs of the PHY layer above it. Each wrapper below holds
// the null check: an empty slot does nothing (0 for the queries, 1 for
// the table restore).
struct halphy_paprd_run_ops {
  uint32_t (*restore_tables)(halphy_phy_handle* phy, uint32_t mask);
  void (*restore_enable)(halphy_phy_handle* phy);
  void (*memdpd_restore)(halphy_phy_handle* phy);
  void (*store_tables)(halphy_phy_handle* phy);
  void (*store_ctrl)(halphy_phy_handle* phy, uint32_t mask);
  // The chip's loopback sequence selection of the set-up step.
  void (*select_loopback_seq)(halphy_phy_handle* phy);
  // The RF chip's register-sequence operation 1 (save and override) or 2
  // (restore) around a run; empty on chips that have none.
  void (*rf_reg_seq)(uint32_t op);
  // The memory-DPD thread's busy byte (0: idle), and the hand-off of a
  // training to that thread.
  uint32_t (*mem_dpd_busy)(void);
  void (*mem_dpd_schedule)(void);
  // A BT-coexistence calibration-permission callback is installed.
  bool (*btc_registered)(void);
  // The memory-DPD stores of the chip layer into the records the request
  // names (memoryless table and coefficients; control data).
  void (*memdpd_store_tables)(uint32_t thread, uint32_t index);
  void (*memdpd_store_ctrl)(uint32_t phy_id, uint32_t thread, uint32_t chain, uint32_t index);
  // The memory-DPD capture buffer (HALPHY_MEM_PAPRD_DDR_SIZE bytes; null: none placed).
  const uint8_t* (*mem_capture)(void);
};
void halphy_paprd_run_register_ops(const halphy_paprd_run_ops* ops);

// The memory-DPD thread's busy byte through the registered record (0 idle
// or nothing registered).
uint32_t halphy_paprd_MemDpdBusy(void);
// The registered memory-DPD stores and capture buffer (empty: nothing
// stored, no capture).
void halphy_paprd_MemDpdStoreTables(uint32_t thread, uint32_t index);
void halphy_paprd_MemDpdStoreCtrl(uint32_t phy_id, uint32_t thread, uint32_t chain, uint32_t index);
const uint8_t* halphy_paprd_MemDpdCapture(void);

// The calibration entry (the caller holds the phy lock).
void halphy_paprd_RunCal(halphy_phy_handle* phy, uint32_t enable, uint32_t type);
// The set-up step of the state machine (PAPRD operation 10).
void halphy_paprd_SetupTraining(halphy_phy_handle* phy, uint32_t arg);
void halphy_paprd_AbortRun(halphy_phy_handle* phy);
// Next state after a completed memory-DPD slot: 4 or 6.
uint32_t halphy_paprd_FinishMemDpdRun(halphy_phy_handle* phy);
// 1 proceed, 0 refused by the platform.
uint32_t halphy_paprd_MemDpdTransientStateReq(uint32_t phy_id, bool start);

// `maxCalAttempts` of the phy (the DPD calibration state machine's
// flags dpdForceUseMaster and dpdDone are declared with the database that
// reads them).
uint32_t halphy_paprd_GetMaxCalAttempts(uint32_t phy_id);

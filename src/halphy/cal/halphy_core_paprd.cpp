// PA predistortion core: the per-phy records, the operation table and the
// bookkeeping of a training run.
#include "halphy/cal/halphy_core_paprd.h"

#include <string.h>

#include "os/wlan_data.h"

WLAN_BSS halphy_paprd_state halphy_paprd_states[HALPHY_PAPRD_PHYS];
WLAN_BSS halphy_paprd_params halphy_paprd_param_recs[HALPHY_PAPRD_PHYS];
WLAN_BSS halphy_paprd_params2 halphy_paprd_param2_recs[HALPHY_PAPRD_PHYS];
WLAN_BSS halphy_paprd_loopback_info halphy_paprd_loopback[HALPHY_PAPRD_CHAINS * HALPHY_PAPRD_POSITIONS];
WLAN_DATA uint8_t halphy_paprd_last_warm_idx = HALPHY_PAPRD_LAST_IDX_NONE;
WLAN_BSS uint32_t halphy_paprd_train_error;
WLAN_DATA halphy_paprd_ops_t halphy_paprd_ops = {};
WLAN_BSS halphy_paprd_ops_t* g_halphy_paprd_ops;
WLAN_BSS const halphy_paprd_chip_ops* g_halphy_paprd_chip_ops;

// The lower MAC writes the word from its completion while the calibration
// thread waits for the frame: both sides go through atomic accesses.
uint32_t halphy_paprd_GetTrainError(void) { return __atomic_load_n(&halphy_paprd_train_error, __ATOMIC_ACQUIRE); }
void halphy_paprd_SetTrainError(uint32_t value) { __atomic_store_n(&halphy_paprd_train_error, value, __ATOMIC_RELEASE); }

uint8_t halphy_paprd_PhyId(const halphy_phy_handle* phy) {
  if (!phy) return 0;
  uint8_t id = 0;
  memcpy(&id, phy, 1);  // the handle's first byte is its phy id
  return id < HALPHY_PAPRD_PHYS ? id : 0;
}
halphy_paprd_state* halphy_paprd_GetState(const halphy_phy_handle* phy) { return &halphy_paprd_states[halphy_paprd_PhyId(phy)]; }
halphy_paprd_state* halphy_paprd_GetStateById(uint32_t phy_id) {
  return &halphy_paprd_states[phy_id < HALPHY_PAPRD_PHYS ? phy_id : 0];
}
halphy_paprd_params* halphy_paprd_GetParams(const halphy_phy_handle* phy) {
  return &halphy_paprd_param_recs[halphy_paprd_PhyId(phy)];
}
halphy_paprd_params* halphy_paprd_GetParamsById(uint32_t phy_id) {
  return &halphy_paprd_param_recs[phy_id < HALPHY_PAPRD_PHYS ? phy_id : 0];
}
halphy_paprd_params2* halphy_paprd_GetParams2(const halphy_phy_handle* phy) {
  return &halphy_paprd_param2_recs[halphy_paprd_PhyId(phy)];
}
halphy_paprd_params2* halphy_paprd_GetParams2ById(uint32_t phy_id) {
  return &halphy_paprd_param2_recs[phy_id < HALPHY_PAPRD_PHYS ? phy_id : 0];
}

// ---- the chip layer's registered record ------------------------------------------------------

void halphy_paprd_register_chip_ops(const halphy_paprd_chip_ops* ops) { g_halphy_paprd_chip_ops = ops; }
namespace {
const halphy_paprd_chip_ops* chip() { return g_halphy_paprd_chip_ops; }
}  // namespace
void halphy_paprd_chip_lock(const halphy_phy_handle* phy) {
  if (chip() && chip()->lock_phy) chip()->lock_phy(halphy_paprd_PhyId(phy));
}
void halphy_paprd_chip_unlock(const halphy_phy_handle* phy) {
  if (chip() && chip()->unlock_phy) chip()->unlock_phy(halphy_paprd_PhyId(phy));
}
uint32_t halphy_paprd_chip_phy_mode_bits(halphy_phy_handle* phy) {
  return chip() && chip()->phy_mode_bits ? chip()->phy_mode_bits(phy) : 0;
}
uint32_t halphy_paprd_chip_board_flag(void) { return chip() && chip()->paprd_board_flag ? chip()->paprd_board_flag() : 0; }
uint32_t halphy_paprd_chip_CheckPaprdState(halphy_phy_handle* phy) {
  return chip() && chip()->CheckPaprdState ? chip()->CheckPaprdState(phy) : 2;
}
void halphy_paprd_chip_ResetPaprdCtrl(halphy_phy_handle* phy) {
  if (chip() && chip()->ResetPaprdCtrl) chip()->ResetPaprdCtrl(phy);
}
void halphy_paprd_chip_DisablePaprd(halphy_phy_handle* phy) {
  if (chip() && chip()->DisablePaprd) chip()->DisablePaprd(phy);
}
void halphy_paprd_chip_DumpCtrlRegs(halphy_phy_handle* phy) {
  if (chip() && chip()->DumpCtrlRegs) chip()->DumpCtrlRegs(phy);
}
uint8_t halphy_paprd_chip_GetTableIdx(halphy_phy_handle* phy, uint32_t chain) {
  return chip() && chip()->GetTableIdx ? chip()->GetTableIdx(phy, chain) : 0;
}
void halphy_paprd_chip_SetBbWatchdog(halphy_phy_handle* phy, uint32_t disable) {
  if (chip() && chip()->SetBbWatchdog) chip()->SetBbWatchdog(phy, disable);
}

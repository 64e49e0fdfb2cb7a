// Transmit power control operations of chip 0x4007 (one chain, the default
// family's TPC block): set-up and detector path of chain 0, the loop stop
// with the band's loop bit, the detector calibration with its own efuse,
// the 18-bit result form and its one programming word, the kick, and the
// detector gain sweep of the band/temperature step.
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "rfa/rfa_internal.h"
#include "rfa/rfa_reg.h"
#include "rfa/rfa_tpc.h"

const rfa_tpc_variant rfa_tpc_dorvana = {RFA_TPC_BLOCK, 0, 1, false, true};

namespace {

constexpr uint32_t T = RFA_TPC_BLOCK;

enum : uint32_t {
  kLoopKeep = ~0x78FDC701u,
  kLoopBandLow = 4000,   // the loop bit stays clear from here
  kLoopBandHigh = 5499,  // up to here
  kSweepMode = 3,        // the TPC mode that runs the gain sweep
  kSweepGains = 4,
  kBusDetIndex = 10,        // the RF bus word of the detector reading
  kBusReadData = 0x6C,      // the word the bus command leaves there
  kGainField = 0x3F0,       // +0xAC bits 4-9: detector gain
  kGainFinal = 0x1C00000,   // +0xAC bits 22-24: detector gain mode
  kGainFinalValue = 2u << 22,
};

WLAN_BSS uint32_t dorvana_tpc_mode;  // the mode of the last set-up

// One detector reading over the RF bus: the command, then its word.
uint32_t bus_read(uint32_t address) {
  rfa_tpc_bus_indirect(kBusDetIndex, address, 0);
  return rfa_reg_read(RF_BUS_CH0 + kBusReadData);
}

}  // namespace

void dorvana_rfa_tpc_device_Setup(uint32_t mode, uint32_t chain_mask) {
  dorvana_tpc_mode = mode;
  rfa_tpc_setup(rfa_tpc_dorvana, mode, chain_mask);
}
void dorvana_rfa_tpc_device_ConfigPdetPath(uint32_t mhz, uint32_t mode, uint32_t chain_mask, uint32_t flags) {
  rfa_tpc_config_path(rfa_tpc_dorvana, mhz, mode, chain_mask, flags);
}
void dorvana_rfa_tpc_device_StopLoop(void) {
  uint32_t mhz = 0, mode = 0;
  rfa_tpc_chan(nullptr, &mhz, &mode);
  rfa_reg_rmw(T + kTpcCtrl, kLoopKeep, mhz < kLoopBandLow || mhz > kLoopBandHigh ? 1 : 0);
}
void dorvana_rfa_tpc_device_EnableHwPdetCal(uint32_t mode) {
  rfa_tpc_hw_pdet_cal(mode, dorvana_rfa_efuse_device_ReadByte);
}
uint32_t dorvana_rfa_tpc_device_ReadPdetCalResult(uint32_t chain, uint32_t* result) {
  if (chain != 0) return 0;
  return rfa_tpc_read_result(T + kTpcResult0, 0x7FE07FE0, result);
}
void dorvana_rfa_tpc_device_ApplyPdetCalResult(uint32_t chain_mask, const uint32_t result[2]) {
  if (!result) {
    WLAN_MSG(MSG_LEGACY_ERROR, "rfa: tpc apply without results refused");
    return;
  }
  if (!(chain_mask & 1)) return;
  const uint32_t r0 = result[0], w = (r0 >> 5 & 0x1FF) | (r0 >> 11 & 0x7FC00) | 0x80200;
  rfa_reg_write(T + kTpcProgA4, w);
  WLAN_MSG(MSG_LEGACY_LOW, "rfa: tpc pdet result 0x%x -> A4 0x%x", r0, w);
}
void dorvana_rfa_tpc_device_KickTpc(void) {
  if (!whal_reg_access_allowed()) return;
  const uint32_t before = rfa_reg_read(T + kTpcTrigger);
  rfa_reg_write(T + kTpcTrigger, (before & 0x7038) | 0x100);
  if (rfa_tpc_debug())
    WLAN_MSG(MSG_LEGACY_LOW, "rfa: tpc kick 0x%x -> 0x%x", before, rfa_reg_read(T + kTpcTrigger));
}
// The gain sweep: in the sweep mode each gain index's PA setting is
// applied (chip TPC slot 21) and the detector read over the RF bus; the
// index of the largest reading becomes the detector gain. Then the final
// step: the gain mode and the trigger bit cleared.
void dorvana_rfa_tpc_device_ApplyBandTempCfg(halphy_phy_handle* phy, uint32_t) {
  if (dorvana_tpc_mode == kSweepMode) {
    uint32_t mhz = 0, mode = 0;
    rfa_tpc_chan(phy, &mhz, &mode);
    const uint32_t is2g = rfa_phy_mode_is_5g(mode) ? 0 : 1;
    uint32_t best = 0, best_reading = 0;
    for (uint32_t g = 0; g < kSweepGains; ++g) {
      uint8_t pa = 0;
      (void)rfa_tpc_dev_op21(phy, is2g, g, &pa);
      const uint32_t reading = bus_read(g) & 0x1FF;
      if (rfa_tpc_debug()) WLAN_MSG(MSG_LEGACY_LOW, "rfa: tpc sweep gain %u pa %u reading %u", g, pa, reading);
      if (reading > best_reading) best_reading = reading, best = g;
    }
    rfa_reg_rmw(T + kTpcGainAC, ~kGainField, best << 4);
  }
  rfa_reg_rmw(T + kTpcGainAC, ~kGainFinal, kGainFinalValue);
  rfa_reg_rmw(T + kTpcTrigger, ~0x100u, 0);
}
void dorvana_rfa_tpc_device_LogTpcStatus(uint32_t) {}

const rf_chip_tpc_ops rf_chip_tpc_ops_4007 = {
    dorvana_rfa_tpc_device_Setup,
    dorvana_rfa_tpc_device_ConfigPdetPath,
    dorvana_rfa_tpc_device_StopLoop,
    dorvana_rfa_tpc_device_EnableHwPdetCal,
    dorvana_rfa_tpc_device_ReadPdetCalResult,
    dorvana_rfa_tpc_device_ApplyPdetCalResult,
    dorvana_rfa_tpc_device_KickTpc,
    dorvana_rfa_tpc_device_ApplyBandTempCfg,
    halphy_rfa_tpc_device_GetTpcStatus,
    dorvana_rfa_tpc_device_LogTpcStatus,
};

// The factory test's PHY hooks: the test-signal generator, forced transmit
// and receive gains, and the TPC table and rate-power dumps into the
// factory test's report buffer.
#pragma once
#include <stdint.h>

#include "halphy/halphy_api.h"

// The factory test registers its report buffer with the PHY (kept, not
// copied; null clears it). Without one the dumps are skipped with a log.
struct halphy_ftm_ops {
  uint8_t* (*report_buf)(uint32_t* size);  // the buffer and its size in bytes
};
void halphy_ftm_register(const halphy_ftm_ops* ops);
extern const halphy_ftm_ops* g_halphy_ftm_ops;

enum : uint32_t {
  HALPHY_TCMD_DUMP_GLUT_WORDS = 92,
  HALPHY_TCMD_DUMP_PLUT_WORDS = 256,
  HALPHY_TCMD_DUMP_ALUT_WORDS = 64,
  HALPHY_TCMD_RATES = 124,
  HALPHY_TCMD_RX_GAINS_0 = 98,
  HALPHY_TCMD_RX_GAINS_1 = 101,
};

void halphy_tcmd_device_ClearTestMem(halphy_phy_handle* phy);
void halphy_tcmd_device_ProgTxGainRegs(halphy_phy_handle* phy, uint32_t chain_mask, uint32_t gain, uint32_t dac_gain,
                                       uint32_t keep_tpc);
void halphy_tcmd_device_DumpTpcRegs(halphy_phy_handle* phy, uint32_t which);
void halphy_tcmd_device_DumpRateTpc(halphy_phy_handle* phy);
void halphy_tcmd_device_PulsePhyRestart(halphy_phy_handle* phy);
void halphy_tcmd_device_PulsePhyEnable(halphy_phy_handle* phy);
void halphy_tcmd_device_PulseMacRxReset(halphy_phy_handle* phy);
void halphy_tcmd_device_Sleep250us(void);

// The chip PAPRD layer's training set-up: the parameter records from the
// board data, the arming of the per-chain control blocks, the training
// engine's configuration, levels and 25-step gain ladder, the loopback path
// and its RX gain, and the transmit gain of the chain and table index to be
// trained. Every operation but the channel exclusion and the loopback
// sequence is a slot of the PAPRD operation table, which
// halphy_paprd_device_BindTrainOps (kelvra_paprd.h) fills.
#pragma once
#include <stdint.h>

#include "halphy/cal/halphy_core_paprd.h"

struct halphy_phy_handle;

// The DAC gain the last training-gain choice made (both phys share it).
extern int16_t forced_dac_gain;

void halphy_paprd_device_InitParams(halphy_phy_handle* phy);
void halphy_paprd_device_SetupChains(halphy_phy_handle* phy, uint32_t p0, uint32_t p1);
// 1 when `chain` must not be trained on the phy's channel (factory-test
// mode and a board list naming the channel), else 0.
uint32_t halphy_paprd_device_IsChannelExcluded(uint32_t phy_id, uint32_t chain);
void halphy_paprd_device_ConfigTraining(halphy_phy_handle* phy);
void halphy_paprd_device_ConfigTrainingLevels(halphy_phy_handle* phy);
void halphy_paprd_device_LoadTrainingGainTable(halphy_phy_handle* phy);
void halphy_paprd_device_SetTrainingRxGain(halphy_phy_handle* phy);
void halphy_paprd_device_InitTrainingRegs(halphy_phy_handle* phy);
void halphy_paprd_device_SetTrainingPathEnable(halphy_phy_handle* phy, uint32_t flag);
void halphy_paprd_device_ConfigLoopbackFields(halphy_phy_handle* phy, uint32_t value);
void halphy_paprd_device_SelectLoopbackSeq(halphy_phy_handle* phy);
// The gain index (0-31) and PA configuration (0-7) of the current chain and
// table index; `tag` only names the caller in the diagnostic line.
void halphy_paprd_device_GetTxGainIdx(halphy_phy_handle* phy, uint32_t tag, uint32_t ignored, uint16_t* gainIdx,
                                      uint16_t* paCfg);
void halphy_paprd_device_SetTrainingTxGain(halphy_phy_handle* phy, uint32_t chain, uint32_t tableIdx);
void halphy_paprd_device_ForceTxGain(halphy_phy_handle* phy, uint8_t dacGain, uint32_t gainIdx, uint32_t tag,
                                     uint32_t chain);

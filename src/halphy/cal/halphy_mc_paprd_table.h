// PA predistortion table computation: one loopback capture of a training
// into the 64-entry predistortion table of the chain and table index being
// trained, with the measures that steer the next attempt (small-signal
// gain, loopback RX gain, memory-DPD training DAC gain).
//
// The operation-table entries (bin statistics, fit, small-signal gain and
// the whole computation) are declared beside the table in
// halphy_core_paprd.h; what else the computation offers is here.
#pragma once
#include <stdint.h>

#include "halphy/cal/halphy_core_paprd.h"

// Bin statistics of the capture words into the X, Y and theta curves and
// the valid flags (operation-table entry 14). `maxIdx` 0 on entry becomes
// the highest valid bin less one; on return it is that plus one, also kept
// as the state's maxIdx.
void halphy_paprd_ComputeBinStats(halphy_phy_handle* phy, const uint32_t* words1, const uint32_t* words2,
                                  const uint32_t* words3, uint32_t threshold, uint32_t* xOut, uint32_t* yOut,
                                  int32_t* thetaOut, uint8_t* validOut, int16_t* maxIdx);
// The AM/AM and AM/PM inversion into `tableOut` (entry 8); the small-signal
// gain into *gainOut. Result 1.
uint32_t halphy_paprd_FitTable(halphy_phy_handle* phy, uint32_t ignored, uint32_t* x, uint32_t* y, int32_t* theta,
                               uint8_t* valid, int16_t* phaseOut, int16_t maxIdx, uint8_t ampPct, uint8_t phasePct,
                               uint32_t* gainOut, uint32_t* tableOut);
// The same on RF chip 0x4019 (wider extrapolation, cut over the curve's span).
uint32_t halphy_paprd_FitTableWide(halphy_phy_handle* phy, uint32_t* x, uint32_t* y, int32_t* theta,
                                   uint8_t* valid, int16_t* phaseOut, int16_t maxIdx, uint8_t ampPct,
                                   uint8_t phasePct, uint32_t* gainOut, uint32_t* tableOut);
// The gain ratio at half the curve (entry 24); without a bin to work from
// the state's gainFail is set and *gainOut is left as it is. *out8 = 8.
void halphy_paprd_ComputeSmallSignalGain(halphy_phy_handle* phy, const uint32_t* x, const uint32_t* y,
                                         int16_t* maxIdx, uint32_t* gainOut, uint32_t* out8);
// The whole computation of a capture buffer (four arrays of 64 words, the
// first three holding the capture words) into table[curSlot][curChain]
// (entry 19). 1 computed; 0 when no bin above bin 1 is valid: the capture
// has no curve to fit, the table and *gainOut are left as they are, and the
// caller counts the capture as a failed attempt.
uint32_t halphy_paprd_ComputeTable(halphy_phy_handle* phy, uint32_t* buffer, uint32_t* gainOut);

// The loopback RX gain correction after a capture of `n` valid bins (with
// `force`, the raise after a failed capture). 0 when the PAPRD board flag
// is clear; else 1 when the gain of the index was changed.
uint32_t halphy_paprd_AdjustLoopbackRxGain(halphy_phy_handle* phy, uint8_t n, bool force);
// The memory-DPD training DAC gain from the compression between bin
// maxIdx / 4 and bin maxIdx (maxIdx before the final increment).
void halphy_paprd_AdaptDacGain(uint32_t phy_id, const uint32_t* x, const uint32_t* y, uint32_t maxIdx,
                               uint32_t firstTraining);
// round(160 log10(64 / x)) for x clamped to 32..64: the ratio x/64 in 1/8 dB.
uint8_t halphy_paprd_CompressionDb(uint32_t x);
// round(20 log10(45 / n)) (33 for n 0 and 1, n above 63 as 63): the RX gain
// step in dB that brings a capture of n valid bins to about 45.
int8_t halphy_paprd_RxGainStepDb(uint32_t n);
// Copies the 64 amplitudes and phases (sign-extended) into the debug arrays.
void halphy_paprd_DumpAmIqCurves(const uint32_t* amplitudes, const int16_t* phases);
extern uint32_t halphy_paprd_dbgAmCurve[HALPHY_PAPRD_TABLE_ENTRIES];
extern int32_t halphy_paprd_dbgPmCurve[HALPHY_PAPRD_TABLE_ENTRIES];

// Fills the computation's entries of the PAPRD operation table (bin
// statistics, fit, small-signal gain, the whole computation).
void halphy_paprd_table_bind(halphy_paprd_ops_t* ops);

// PA predistortion table computation: one loopback capture of a training
// into the 64-entry predistortion table of the chain and table index being
// trained, with the measures that steer the next attempt (small-signal
// gain, loopback RX gain, memory-DPD training DAC gain).
//
// The operation-table entries (bin statistics, fit, small-signal gain and
// the whole computation) and the loopback RX gain correction are declared
// with the PAPRD core (halphy_core_paprd.h); what else the computation
// offers is here. The whole computation (entry 19) returns 1 when it
// computed the table; 0 when no bin above bin 1 is valid: the capture has
// no curve to fit, the table and the gain word are left as they are, and
// the capture counts as a failed attempt.
#pragma once
#include <stdint.h>

#include "halphy/cal/halphy_core_paprd.h"

// The same on RF chip 0x4019 (wider extrapolation, cut over the curve's span).
uint32_t halphy_paprd_FitTableWide(halphy_phy_handle* phy, uint32_t* x, uint32_t* y, int32_t* theta,
                                   uint8_t* valid, int16_t* phaseOut, int16_t maxIdx, uint8_t ampPct,
                                   uint8_t phasePct, uint32_t* gainOut, uint32_t* tableOut);
// The memory-DPD training DAC gain from the compression between bin
// maxIdx / 4 and bin maxIdx (maxIdx before the final increment).
void halphy_paprd_AdaptDacGain(uint32_t phy_id, const uint32_t* x, const uint32_t* y, uint32_t maxIdx,
                               uint32_t firstTraining);
// round(160 log10(64 / x)) for x clamped to 32..64: the ratio x/64 in 1/8 dB.
uint8_t halphy_paprd_CompressionDb(uint32_t x);
// Copies the 64 amplitudes and phases (sign-extended) into the debug arrays.
void halphy_paprd_DumpAmIqCurves(const uint32_t* amplitudes, const int16_t* phases);
extern uint32_t halphy_paprd_dbgAmCurve[HALPHY_PAPRD_TABLE_ENTRIES];
extern int32_t halphy_paprd_dbgPmCurve[HALPHY_PAPRD_TABLE_ENTRIES];

// The PHY layer's debugging controls and small calibration entries of the
// chip: the host's PHY debug command (unit-test module 67), the PHY test
// memory in capture mode, the AGC history recorder, the power-detector
// (PDADC) bias and its calibration, the RF-detector trims, and the
// calibration modules that live in this layer.
#pragma once
#include <stdint.h>

#include "halphy/halphy_api.h"
#include "os/cmnos_timer.h"

enum : uint32_t {
  HALPHY_DEBUG_UT_MODULE = 67,         // the unit-test module of the debug command
  HALPHY_CAPTURE_MAX_ENTRIES = 512,    // test-memory entries of phy 0 (two words each)
  HALPHY_CAPTURE_PHY1_ENTRIES = 256,
  HALPHY_CAPTURE_PRINT_ALL = 0x80000001u,  // read flags: 512 entries, printed, nothing stored
  HALPHY_CAPTURE_FLAG_PRINT = 1u << 0,
  HALPHY_CAPTURE_FLAG_STORE = 1u << 1,
  HALPHY_AGC_HIST_ENTRIES = 40,        // two words each
  HALPHY_AGC_HIST_TEXT_MAX = 128,      // the event text of a dump line
};

// The debug flags (0 at start; only the debug command sets them).
extern uint32_t rxdco_dbg_log_flag;
extern uint32_t clpc_disable_flag;
extern uint32_t dpd_dbg_log_flag;

// The debug command's one-time state: the capture dump timer (set up once,
// with the handle of the first phy that asked), the AGC history's first use
// (global, not per phy) and phy 0's PAPRD debug values saved at the first
// DPD sub-command.
struct halphy_common_debug_state {
  cmnos_timer capture_timer;
  uint32_t capture_timer_set;
  uint32_t agc_hist_used;
  uint32_t paprd_saved;
  uint32_t saved_debug_dump;
  uint8_t saved_log_flags;
};
extern halphy_common_debug_state halphy_common_debug;

// The host's PHY debug command: `words[0]` is the sub-command, the count
// includes it. A phy id above 1, an undefined sub-command or a wrong word
// count is logged and changes nothing.
void halphy_common_device_DebugCmd(uint32_t count, const uint32_t* words, uint32_t phy_id);

// The PHY test memory in capture mode. The start sets the test start
// register's bit 1 and clears bit 27; the stop clears both.
void halphy_common_device_CaptureStart(halphy_phy_handle* phy);
void halphy_common_device_CaptureStop(halphy_phy_handle* phy);
void halphy_common_device_CaptureConfig(halphy_phy_handle* phy, uint32_t trigger);
// Reads the capture back once the memory is idle (up to 10 polls of the
// busy bit). Entries: flags >> 22 for flags of 0x400000 and more (at most
// HALPHY_CAPTURE_MAX_ENTRIES, the room of the factory test's 4096-byte
// report), else 512 on phy 0 and 256 on phy 1. With flags bit 1 and a
// non-null `out` each entry stores two words (out[2i], out[2i + 1]).
void halphy_common_device_CaptureRead(halphy_phy_handle* phy, uint32_t flags, uint32_t* out);
// The capture dump timer's callback: dumps phy 0's capture when idle.
void halphy_common_device_CaptureDumpCb(halphy_phy_handle* phy);

// The AGC history recorder: enable (on non-zero, after a clear) or disable,
// the clear of the test registers and the run bit, the clear of the history
// memories, and the decoded dump (flags bit 0 prints, bit 1 stores two words
// per entry into a non-null `out`, 80 words).
void halphy_common_device_AgcHistEnable(halphy_phy_handle* phy, uint32_t on);
void halphy_common_device_AgcHistClear(halphy_phy_handle* phy);
void halphy_common_device_ClearHistMem(halphy_phy_handle* phy);
void halphy_common_device_AgcHistDump(halphy_phy_handle* phy, uint32_t flags, uint32_t* out);
// The text of one decoded AGC history line (at most `cap` bytes with its
// terminator) from an entry's two words, as the dump prints it.
void halphy_common_device_AgcHistLine(uint32_t chain, uint32_t entry, uint32_t a, uint32_t b, char* line, uint32_t cap);

// The power detector: the bias of chain 0 or 1 (other chains: nothing), the
// detector clock (bit 27, active low; returns the previous bit, 1 while
// access is refused), the RF bus select, and the bias calibration of
// calibration type 21 with its per-band correction cache.
void halphy_common_device_SetPdadcBias(uint8_t bias, uint32_t chain);
uint32_t halphy_common_device_SetPdadcClkBit(uint32_t value);
void halphy_common_device_BusSelect(uint32_t value);
void halphy_common_device_PdadcBiasCal(halphy_phy_handle* phy, uint32_t flags);
// Calibration type 21's run entry: `in` is the framework's input record
// {handle, flags}; returns 1 in every case.
uint32_t halphy_common_device_PdadcBiasCalEntry(void* in, void* out, uint32_t type);
// The correction cache: index 0 for 2 GHz, 1 for 5 GHz; 0 = not measured.
extern int8_t halphy_common_pdadc_cache[2];

// The RF-detector trims of a phy and their defaults.
void halphy_common_device_SetRfdetTrimDefaults(void);

// Calibration type 19's module (module record 6): the TPC calibration on
// the phy's current channel; a null handle is logged and runs nothing.
// Returns 1.
uint32_t halphy_common_device_TpcCalModule(halphy_phy_handle* phy);
// The memory-DPD module record's function: the combined calibration's
// module answer (1).
uint32_t halphy_common_device_ModuleReady(void);

// The memory-DPD state machine's band check (the PAPRD enable of type 14).
uint32_t halphy_common_device_MemDpdEnabledForBand(halphy_phy_handle* phy);

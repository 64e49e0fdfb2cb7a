// Interim definitions of PHY calibration, until it lands: each does the
// least its callers rely on and records its call for the tests (interim.h).
#include "halphy/cal/interim.h"

#include <string.h>

#include "halphy/cal/halphy_cal.h"
#include "os/cmnos_plat_if.h"
#include "os/wlan_data.h"
#include "tovu.h"

// ---- Calibration context status

// Stands in for the PHY calibration context's status word (no calibration context yet).
uint32_t halphy_cal_status_word(void) { return 0; }

// ---- Calibration state machine, calling context and time to calibrate

WLAN_BSS uint32_t halphy_cal_calling_context;
WLAN_BSS interim_halphy_cal_chan_state interim_halphy_cal_chan;

// Stands in for the state machine: counted with the context it ran in.
void halphy_cal_sm_Run(halphy_phy_handle*, uint32_t ctx) {
  ++interim_halphy_cal_chan.runs;
  const uint32_t g = halphy_cal_calling_context;
  interim_halphy_cal_chan.last_ctx = g != HALPHY_CAL_CTX_NORMAL && g != HALPHY_CAL_CTX_IDLE ? g : ctx;
  if (interim_halphy_cal_chan.last_ctx == HALPHY_CAL_CTX_COLD_BOOT) ++interim_halphy_cal_chan.cold_boot_runs;
}
// Stands in for the calibration database's time query: the knob.
void combCalReqTimeToCal(const void* chan, uint32_t* out) {
  uint16_t mhz;
  memcpy(&mhz, chan, sizeof mhz);
  const interim_halphy_cal_chan_state& s = interim_halphy_cal_chan;
  if (s.due_us && (!s.due_mhz || s.due_mhz == mhz)) *out = s.due_us;
}

// ---- Cold-boot calibration

// Stands in for the cold-boot calibration: the state machine run in the
// cold-boot context, the context idle afterwards; it takes the knob's time.
void halphy_cal_ColdBootCal(halphy_phy_handle* phy) {
  if (interim_halphy_cal_pstat.cal_us) tovu_busywait(interim_halphy_cal_pstat.cal_us);
  halphy_cal_calling_context = HALPHY_CAL_CTX_COLD_BOOT;
  halphy_cal_sm_Run(phy, HALPHY_CAL_CTX_COLD_BOOT);
  halphy_cal_calling_context = HALPHY_CAL_CTX_IDLE;
}

// ---- Calibration database, timing record and range calibrations

WLAN_BSS interim_halphy_cal_pstat_state interim_halphy_cal_pstat;
WLAN_BSS halphy_caldb_t halphy_caldb;
WLAN_BSS uint32_t interim_halphy_cal_timing[HALPHY_CAL_TIMING_WORDS];

// Stands in for the calibration subsystem's timing record: a buffer of the interim's.
uint32_t* halphy_cal_timing_record(void) { return interim_halphy_cal_timing; }
// Stands in for the range calibrations: recorded.
void halphy_cal_ColdBootCalRange(uint32_t type, uint32_t sub_band, uint32_t flag) {
  interim_halphy_cal_pstat_state& s = interim_halphy_cal_pstat;
  if (s.range_calls < INTERIM_HALPHY_CAL_RANGE_CALLS) {
    s.range_args[s.range_calls][0] = type;
    s.range_args[s.range_calls][1] = sub_band;
    s.range_args[s.range_calls][2] = flag;
  }
  ++s.range_calls;
}
// Stands in for the database's completion: it restores the calibration
// files the host holds (the platform asks the host only for those) and
// records their sizes; nothing is measured yet to copy.
void halphy_caldb_CopyMissingEntries(void) {
  interim_halphy_cal_pstat_state& s = interim_halphy_cal_pstat;
  ++s.copy_missing_calls;
  for (uint32_t f = 0; f < INTERIM_HALPHY_CAL_FILES; ++f) {
    uint32_t size = 0;
    cmnos_plat_cal_file_fetch(f, &size);
    s.file_bytes[f] = size;
  }
}

// ---- PA predistortion

WLAN_BSS interim_halphy_cal_paprd_state interim_halphy_cal_paprd;

// Stands in for the PA-predistortion switch-off.
void halphy_paprd_device_DisablePaprd(halphy_phy_handle* phy) {
  ++interim_halphy_cal_paprd.paprd_disables;
  interim_halphy_cal_paprd.paprd_disable_phy = phy;
  interim_halphy_cal_paprd.paprd_disable_seq = ++interim_halphy_cal_paprd.seq;
}
// Stands in for the PA-predistortion band parameter.
void halphy_paprd_SetBandParam(uint32_t phy_index, uint32_t band, uint32_t value) {
  ++interim_halphy_cal_paprd.band_param_calls;
  interim_halphy_cal_paprd.band_param[0] = phy_index;
  interim_halphy_cal_paprd.band_param[1] = band;
  interim_halphy_cal_paprd.band_param[2] = value;
  interim_halphy_cal_paprd.band_param_seq = ++interim_halphy_cal_paprd.seq;
}

// ---- Attach-time calibration set-up

WLAN_BSS void* halphy_caldb_mem;

// Stands in for the calibration database memory: no host-shared region yet.
void* halphy_caldb_GetMemory(void) { return nullptr; }
// Stands in for the PA-predistortion attach: nothing to set up yet.
void halphy_paprd_Attach(void) {}
// Stands in for the PA-predistortion parameters: nothing to fill yet.
void halphy_paprd_device_InitParams(halphy_phy_handle*) {}

// ---- Calibration masks, temperature recalibration, result tables and DPD checks of the reset

// Stand in for the calibration database's diagnostic masks and the
// temperature recalibration check: nothing to build or check yet.
void halphy_caldb_PrepareBwCalMasks(halphy_phy_handle*) {}
void halphy_caldb_InitDpdValidMask(halphy_phy_handle*) {}
void halphy_caldb_CheckTempRecal(halphy_phy_handle*, uint32_t) {}
// Stands in for the release of a link channel's result table: nothing released yet.
void halphy_cal_RemapTable(uint8_t, uint16_t) {}
// Stands in for the memory-DPD retry check: no attempt due.
uint32_t halphy_caldb_MemDpdRetryCheck(halphy_phy_handle*) { return 1; }
// Stands in for the PA-predistortion band query: not enabled.
uint32_t halphy_paprd_IsEnabledForBand(uint32_t, uint32_t) { return 0; }

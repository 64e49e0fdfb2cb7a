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

// ---- Time to calibrate

WLAN_BSS interim_halphy_cal_chan_state interim_halphy_cal_chan;

// Stands in for the calibration scheduling's time query: the knob.
void combCalReqTimeToCal(const void* chan, uint32_t* out) {
  uint16_t mhz;
  memcpy(&mhz, chan, sizeof mhz);
  const interim_halphy_cal_chan_state& s = interim_halphy_cal_chan;
  if (s.due_us && (!s.due_mhz || s.due_mhz == mhz)) *out = s.due_us;
}

// ---- The calibrations the framework runs, and the database it asks

WLAN_BSS interim_halphy_cal_run_state interim_halphy_cal_runs;

namespace {
// Records a calibration's run; 1 (success) unless the knob fails its type.
uint32_t ran(uint32_t type, const void* first) {
  interim_halphy_cal_run_state& s = interim_halphy_cal_runs;
  if (s.count < INTERIM_HALPHY_CAL_RUN_LOG) {
    s.type[s.count] = (uint8_t)type;
    s.first[s.count] = first;
  }
  ++s.count;
  if (type < 32) ++s.per_type[type];
  if (s.busy_us && (!s.busy_mask || (type < 32 && (s.busy_mask >> type & 1)))) tovu_busywait(s.busy_us);
  return (s.fail_mask >> type & 1) ? 0 : 1;
}
}  // namespace

// Stands in for the RX DC-offset state machine (types 4, 11, 17, 18).
uint32_t rxdco_sm_run(void* req, void*, uint32_t type) { return ran(type, req); }
// Stands in for the combined calibration's handler (types 5 and 12).
uint32_t combCal_sm_run(void* req, void*, uint32_t type) { return ran(type, req); }
// Stands in for the DPD state machine's entry (type 13).
uint32_t halphy_cal_sm_dpd_Run(void* phy, void*, uint32_t type) { return ran(type, phy); }
// Stands in for the memory-DPD state machine's entry (type 14).
uint32_t halphy_cal_sm_mem_dpd_Run(void* phy, void*, uint32_t type) { return ran(type, phy); }
// Stands in for the PDADC bias calibration's entry (type 21).
uint32_t halphy_common_device_PdadcBiasCalEntry(void* in, void*, uint32_t type) { return ran(type, in); }
// Stand in for the module entries of the ADC (type 0), DAC (1), RF-chip
// calibration operation (2), RF detector (16), RF detector trim (9), TPC
// calibration on the channel (19) and memory-DPD (the last record).
uint32_t halphy_adc_CalEntry(halphy_phy_handle* phy) { return ran(0, phy); }
uint32_t halphy_dac_CalEntry(halphy_phy_handle* phy) { return ran(1, phy); }
uint32_t halphy_rfa_CalEntry(halphy_phy_handle* phy) { return ran(2, phy); }
uint32_t halphy_rfdet_CalEntry(halphy_phy_handle* phy) { return ran(16, phy); }
uint32_t halphy_rfdet_TrimEntry(halphy_phy_handle* phy) { return ran(9, phy); }
uint32_t halphy_common_device_TpcCalModule(halphy_phy_handle* phy) { return ran(19, phy); }
uint32_t halphy_common_device_ModuleReady(halphy_phy_handle*) { return 1; }
// Stands in for the PA-predistortion band enable: the knob (0: off).
uint32_t halphy_paprd_IsEnabledForBand(uint32_t, uint32_t type) {
  return type == 13 ? interim_halphy_cal_runs.dpd_enabled : type == 14 ? interim_halphy_cal_runs.mem_dpd_enabled : 0;
}
// Stands in for the database's entry selection: counted.
void halphy_caldb_SelectEntries(const halphy_phy_handle*, uint32_t type) {
  if (type < 32) interim_halphy_cal_runs.selects |= 1u << type;
}
// Stands in for the database's need status: the knob of the type.
void halphy_caldb_GetCalNeedStatus(const halphy_phy_handle*, uint32_t, uint8_t* status, uint32_t type) {
  *status = type < 32 ? interim_halphy_cal_runs.need[type] : 0;
}
// Stands in for the database's report to the host: the types reported.
void halphy_caldb_ReportCalDoneToHost(const halphy_phy_handle*, const calSmEntry* entry) {
  interim_halphy_cal_run_state& s = interim_halphy_cal_runs;
  if (s.reports < INTERIM_HALPHY_CAL_RUN_LOG) s.reported[s.reports] = entry->calType;
  ++s.reports;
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
// Stands in for the memory-DPD retry check: no attempt due.
uint32_t halphy_caldb_MemDpdRetryCheck(halphy_phy_handle*) { return 1; }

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
  interim_halphy_cal_chan.last_ctx = halphy_cal_calling_context != 0 ? halphy_cal_calling_context : ctx;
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
WLAN_BSS uint32_t interim_halphy_cal_timing[HALPHY_CAL_TIMING_WORDS];

// Stands in for the calibration subsystem's timing record: a buffer of the interim's.
uint32_t* halphy_cal_timing_record(void) { return interim_halphy_cal_timing; }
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

// Stands in for the PA-predistortion attach: nothing to set up yet.
void halphy_paprd_Attach(void) {}
// Stands in for the PA-predistortion parameters: nothing to fill yet.
void halphy_paprd_device_InitParams(halphy_phy_handle*) {}

// ---- What the database reads of the DPD, memory-DPD and PAPRD calibrations

// Stand in for the DPD and memory-DPD state machines' master and done flags.
WLAN_BSS uint8_t dpdForceUseMaster;
WLAN_BSS uint8_t forceUseMaster;
WLAN_BSS uint8_t dpdDone;
WLAN_BSS uint8_t memDpdDone;
// Stands in for the PHY debug command's combined-calibration log flag: off.
WLAN_BSS uint32_t combcal_dbg_log_flag;
WLAN_BSS interim_halphy_cal_mdpd_state interim_halphy_cal_mdpd;
// Stands in for the PAPRD platform check: the knob.
uint32_t halphy_paprd_IsMemDpdSuppressed(void) { return interim_halphy_cal_mdpd.suppressed; }
// Stands in for the PAPRD state's memory-DPD abort flag: the knob.
uint32_t halphy_paprd_GetMemDpdAbort(const halphy_phy_handle*) { return interim_halphy_cal_mdpd.abort; }
// Stands in for the PAPRD state's memory-DPD attempt limit: the knob.
uint32_t halphy_paprd_GetMemMaxAttempts(const halphy_phy_handle*) { return interim_halphy_cal_mdpd.max_attempts; }
// Stands in for the memory-DPD thread's busy byte: the knob (0: idle).
uint32_t halphy_mem_dpd_BusyFor(uint16_t mhz, uint32_t bw) {
  const interim_halphy_cal_mdpd_state& s = interim_halphy_cal_mdpd;
  return s.busy && s.busy_mhz == mhz && s.busy_bw == bw;
}

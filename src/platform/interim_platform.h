// Calls of the platform thread, platform_init and the host control service
// into parts that are not built yet; each is defined in interim_platform.cpp
// until its owner lands (the owner's header then declares it and these
// declarations go).
#pragma once
#include <stdint.h>

#include "platform/plat_bdf.h"
#include "platform/plat_diag_mem.h"
#include "platform/plat_minidump.h"
#include "platform/plat_modem.h"
#include "platform/plat_restart.h"
#include "platform/wlfw_svc_idl.h"
#include "xri.h"

// ---- WLAN-service server -------------------------------------------------------------
void wls_server_stop(void);

// ---- power management, PHY calibration ---------------------------------------------------
void _wal_spm_update_latency(uint32_t mode);
void wal_spm_vbatt_update(uint32_t level);
// Status word of the PHY calibration context (0 when there is none).
uint32_t halphy_cal_status_word(void);

// ---- RF companion chip -----------------------------------------------------------------
// The RF chip variant, chip id and revision word.
void halphy_rfa_GetChipInfo(uint32_t* variant, uint32_t* chip_id, uint32_t* revision);

// ---- SoC bring-up helpers --------------------------------------------------------------
// Opens the DCVS driver (its handle is used by the fast-DCVS trigger).
void platform_dcvs_open(void);

// Counters of the interim definitions above (tests read them).
struct interim_platform_counts {
  uint32_t wls_stop, latency, vbatt;
  uint32_t last_vbatt;
};
extern interim_platform_counts interim_platform_calls;

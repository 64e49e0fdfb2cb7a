// The SoC's hardware-mode switch and the activation of a MAC on its
// channel, and the SoC's event history ring that the switch and the vdev
// migration write (zn_wal_soc_dev_mode.cpp).
#pragma once
#include <stdint.h>

#include "wal/core/wal_channel_change.h"
#include "wal/core/obj/wal_soc.h"

enum : uint32_t {
  // Lower-MAC hardware modes the switch takes: one MAC, and two MACs side
  // by side with the PHY's RF modes 1 and 2. Modes 1, 4 and 5 are refused.
  WAL_SOC_HW_MODE_SINGLE = 0,
  WAL_SOC_HW_MODE_DBS = 2,
  WAL_SOC_HW_MODE_DBS_ALT = 3,
  WAL_SOC_HW_MODE_MAX = 5,
  // Requester of the switch's awake holds (the WAL's register accesses),
  // the data path's requester and reason of a mode switch, and the MAC
  // reset cause of its quiesce.
  WAL_SOC_MODE_PM_REQUESTER = 4,
  WAL_SOC_MODE_DP_REASON = 3,
  WAL_SOC_MODE_RESET_CAUSE = 24,
  WAL_SOC_MODE_TRACE = 0x89898008,
  // Kinds of the SoC's event history records.
  WAL_SOC_HIST_MODE_SWITCH = 9,
  WAL_SOC_HIST_MODE_DONE = 10,
  WAL_SOC_HIST_NONE = 0xffffffff,
  WAL_SOC_HIST_BYTE = 0xff,
};

// One 40-byte record of the SoC's event history (the ring the hardware-glue
// set-up makes in wal_soc::glue_buf). Pdevs are recorded by id (0xffffffff
// for none) and the caller by the low word of its return address, so that
// the record keeps its 40 bytes on any target.
struct wal_soc_hist_rec {
  uint32_t seq;       // running number (wal_soc::hist_count)
  uint32_t kind;
  uint32_t word2;
  uint32_t word3;
  uint32_t word4;
  uint32_t source;    // pdev id
  uint32_t target;    // pdev id
  uint32_t caller;
  uint32_t word8;
  uint32_t word9;
};
static_assert(sizeof(wal_soc_hist_rec) == 40, "an event history record is 40 bytes");

// Appends one record; nothing while the SoC or its ring is missing. Safe
// from any thread (the running number is taken atomically).
void wal_soc_hist_record(uint32_t kind, uint32_t word2, uint32_t word3, uint32_t word4, const wal_pdev* source,
                         const wal_pdev* target, uint32_t caller, uint32_t word8, uint32_t word9);
// The record `back` places before the newest (0: the newest); false when
// the ring holds fewer.
bool wal_soc_hist_get(uint32_t back, wal_soc_hist_rec* out);
// The low word of a return address, as the history records the caller.
inline uint32_t wal_soc_hist_caller(const void* ret) { return (uint32_t)(uintptr_t)ret; }

// Switches the lower MAC to `mode` (0, 2 or 3; others assert) with one
// channel request per MAC in `params` (indexed by MAC; the channel pointer
// of each used entry must be set). Switching to the mode in force only logs.
void wal_soc_switch_mode(uint32_t mode, const wal_channel_change_req* params);
// Brings MAC `mac` up on params[mac]'s channel with its chain masks;
// `reset_flag` 1 resumes the traffic the switch stopped.
void wal_soc_set_mac_active(const wal_channel_change_req* params, uint32_t mac, uint32_t reset_flag);
// Stops the MAC's traffic for the switch, resetting it on its current
// channel unless both the transmit abort and the receive suspend succeeded.
void wal_pdev_quiesce_for_mode_switch(wal_pdev* pdev);
// Resumes reception (delayed set-up when `flag` is 0) and transmission;
// the transmit resume's result goes to *result when given.
void wal_pdev_resume_after_mode_switch(wal_pdev* pdev, uint32_t flag, uint32_t* result);

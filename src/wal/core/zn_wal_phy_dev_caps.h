// Pdev helpers and the target capabilities (zn_wal_phy_dev_caps.cpp).
//
// The device initialisation's wal_soc_get_target_caps (wal_soc.h) is the
// target attach below: the first call attaches the MAC hardware abstraction
// (wal_target_attach), later calls rebuild the hardware-mode entries only.
// The record's hardware-mode entries are the builder's: a mode word, the
// mode's MAC bitmap (the chip table's MAC count as that many low bits) and
// two 80-byte MAC entries, whose fields in order are the device's PHY
// capability fields (receive LDPC, HT flag 13, receive STBC, transmit STBC,
// feature bits, HT flag 2, the 2.4 GHz and the 5 GHz chain masks, bands,
// bandwidth, capability value, supported modes, A-MPDU exponent, MPDU
// length, beamformee streams, sounding dimensions, the two antenna-pattern
// flags, the mode bits 28-31 and a last word the builder leaves 0).
#pragma once
#include <stdint.h>

#include "wal/core/obj/wal_soc.h"

struct wal_pdev;

enum : uint32_t {
  WAL_TARGET_CAP_WORD = 6,
  WAL_TARGET_HW_MODE_FILL_BYTES = 1008,   // six entry slots, zero-filled before the build
  WAL_TARGET_CLEAR_WORD_STRIDE = 16,      // the two words cleared after the entries
  WAL_PDEV_EVT_POWER_REQ = 0x200,         // payload {old state, new state}
  WAL_PDEV_EVT_POWER_DONE = 0x400,
  WAL_PDEV_EVT_PHY_NOTIFY = 0x200000,     // record word 1: the PHY's value
  WAL_POWER_STATE_SLEEP = 1,
  WAL_POWER_STATE_AWAKE = 2,
  WAL_POWER_STATE_NONE = 3,
  WAL_RX_FILTER_BITS21_22 = 0x600000,
  WAL_BDF_MAC_ADDR_OFFSET = 14,           // bytes 14 to 19 of the board data
};

// The board data's MAC address: *valid = 1 and the 6 bytes; *valid = 0
// (address untouched) when no board data passed its check.
void wal_soc_get_mac_addr(uint8_t* valid, uint8_t* addr);
// Attaches the MAC hardware abstraction and fills caps: 0, or -1 when the
// board data was refused (nothing built then).
int wal_target_attach(wal_target_caps* caps);
// Builds the hardware-mode entries from the PHY's chip parameter table; 0.
int wal_target_fill_hw_modes(wal_target_caps* caps);
// Requests power state 1 (sleep allowed), 2 (awake) or 3 (none yet): events
// 0x200 and 0x400 around the power module's request; nothing when that
// state is already requested. Other states are refused (logged).
void wal_phy_dev_set_power_state(wal_pdev* pdev, uint32_t state);
// The PHY notification relay: pdev event 0x200000 with the PHY's value.
void wal_pdev_register_phy_notify(wal_pdev* pdev);
void wal_pdev_recal_notify(void* pdev, uintptr_t ignored, uint32_t value);
// The five MAC cycle counters: counters 2, 3, 0, 1 and 4 into the non-null outputs.
uint32_t wal_pdev_get_mib_cycle_counts(wal_pdev* pdev, uint32_t* a, uint32_t* b, uint32_t* c, uint32_t* d,
                                       uint32_t* e);
// Flushes the management queues that the vdevs of every pdev have on
// `pdev`: TIDs 18 and 19 of a BSS peer there, TIDs 19, 21 and 22 of a self
// peer there.
void wal_pdev_flush_vdev_mgmt_queues(wal_pdev* pdev);
// Receive-filter bits 21 and 22 on the MAC's current filter.
void wal_pdev_rx_filter_set_bits21_22(wal_pdev* pdev);
void wal_pdev_rx_filter_clear_bits21_22(wal_pdev* pdev);
// RSSI to dBm through the board data (mode 3; 255 without RSSI calibration).
int32_t wal_pdev_rssi_to_dbm(wal_pdev* pdev, int32_t rssi, uint32_t a, uint32_t b);
uint8_t wal_pdev_rssi_to_dbm_ex(wal_pdev* pdev, int32_t rssi, uint32_t a, uint32_t b, uint32_t mode);
int32_t wal_pdev_rssi_to_dbm_if_cal(wal_pdev* pdev, int32_t rssi, uint32_t a, uint32_t b);

enum : uint32_t {
  WAL_EFUSE_KIND_RF = 0,
  WAL_EFUSE_KIND_PLATFORM = 1,
  WAL_EFUSE_NO_READER = 0xdeadc0de,
  WAL_PHY_CAL_SM_CTX_CAL7 = 7,
  WAL_PHY_TCMD_CODES = 9,              // dispatch codes 0 to 8
};
// Efuse words: kind 0 from the RF chip, kind 1 from the platform's reader
// (0xdeadc0de when it has none); other kinds read nothing and give 0.
uint32_t wal_efuse_read(uint32_t kind, uint32_t address, uint32_t* out, uint32_t count);
// A PA-predistortion band parameter of the pdev's PHY, under the PHY lock;
// value 0 first switches PA predistortion off. A pdev without a PHY is
// refused (logged).
void wal_pdev_phy_set_param_locked(wal_pdev* pdev, uint32_t band, uint32_t value);
// Runs the PHY's calibration state machine in calling context 7.
void wal_pdev_phy_run_cal7(wal_pdev* pdev);
// The factory-test PHY operations by code, under the PHY lock: 0 the
// transmit generator (low 16 bits of a, low bytes of b and c), 1 and 2 the
// capture start and stop, 3 the capture set-up with trigger a, 4 the
// capture read and 7 the AGC history dump with flags a into `out` (the
// factory test's 4096-byte report buffer; null stores nothing), 6 the AGC
// history enable with a, 5 the test waveform player from the request's bytes (`req`, `req_len`:
// op byte 1, flags 2, A 3, B 4, chain mask 8-9, count 10-11, the table from
// byte 12 for op 0), 8 the test configuration (low bytes of a to d); codes
// above 8 do nothing. Returns 0, or WAL_PHY_TCMD_EINVAL for a refused
// player request (an op above 2, a count above the phy's capacity, or a
// request too short for its fields or table).
enum : uint32_t { WAL_PHY_TCMD_EINVAL = 73 };
uint32_t wal_pdev_phy_tcmd_dispatch(wal_pdev* pdev, uint32_t code, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                    uint32_t e, const uint8_t* req = nullptr, uint32_t req_len = 0,
                                    uint32_t* out = nullptr);

// Fills the target-capability block; attaches the MAC hardware abstraction
// first (once per firmware start). 0, or -1 when the board data was refused.
int wal_soc_get_target_caps(wal_target_caps* caps);
// Copies up to `max` extra MAC addresses; returns how many.
uint32_t wal_soc_get_extra_mac_addrs(uint8_t (*out)[6], uint32_t max);
// Whether the board data enables the feature the device announces as service 43.
int wal_soc_bdf_feature_enabled(void);

// Knobs and records of the interim definitions of this folder (interim.cpp)
// that tests read or set; they go with the definitions when the lower-MAC
// coexistence layer lands.
#pragma once
#include <stdint.h>

#include "coex/wal/wal_coex_api.h"

// ---- Set-up

struct interim_wal_coex_counts {
  uint32_t attaches;
  uint32_t band_mask, hw_mode, max_vdevs;
};
extern interim_wal_coex_counts interim_wal_coex_calls;

// ---- Hardware-mode change

struct interim_wal_coex_mode_state {
  uint32_t mode_changes;
  uint32_t mode, band_mask;
};
extern interim_wal_coex_mode_state interim_wal_coex_mode;

// ---- Calls of the channel change

struct interim_wal_coex_chan_state {
  uint32_t notifies[2];           // wal_coex_mac_state_notify by value (0 after, 1 before)
  uint32_t tx_alt_updates, last_tx_alt;
  uint32_t mws_events, last_mws_event;
  uint32_t timer_arms;
};
extern interim_wal_coex_chan_state interim_wal_coex_chan;

// ---- Pdev parameter setters

// The values the four setters kept.
extern uint32_t interim_wal_coex_pdev_setter[WAL_COEX_PDEV_SETTERS];

// ---- State records of the vdev reports

// The state fillers write kind + 0xc0 into every byte of the record; calls counted.
extern uint32_t interim_wal_mwscoex_fills;

// ---- Calibration permission and factory-test channel notice

struct interim_wal_coex_cal_state {
  uint32_t cal_calls, last_start;
  uint32_t ftm_calls, ftm_action, ftm_mhz, ftm_mac;
};
extern interim_wal_coex_cal_state interim_wal_coex_cal;

// ---- PA-mute requests

struct interim_wal_coex_pa_state {
  uint32_t requests;              // run on "WLAN PA"
  uint32_t grant_configs;         // Tx_Grant_Config calls
  uint32_t refused_clients;       // requests of a client other than the PA test
  uint32_t last_mac, last_cmd, last_a, last_b, last_t;
};
extern interim_wal_coex_pa_state interim_wal_coex_pa;

// ---- what the device commands set

// The coexistence parameters by pdev (the record of a pdev is made on first
// use; null when all are taken) and the statistics command's value.
enum : uint32_t { INTERIM_WAL_COEX_PARAMS = 32, INTERIM_WAL_COEX_PDEVS = 2 };
struct interim_wal_coex_pdev_params {
  const wal_pdev* pdev;
  uint32_t value[INTERIM_WAL_COEX_PARAMS];
};
struct interim_wal_coex_params_state {
  interim_wal_coex_pdev_params pdev[INTERIM_WAL_COEX_PDEVS];
  uint32_t stats_value;
};
extern interim_wal_coex_params_state interim_wal_coex_params;
interim_wal_coex_pdev_params* interim_wal_coex_params_of(const wal_pdev* pdev);

// ---- the 5 GHz antenna-sharing manager

// The interim antenna grant's answer (0 grants).
extern int interim_wal_ant_share_answer;
// Withdrawals of pending antenna requests (wal_ant_share_5g_cancel).
extern uint32_t interim_wal_ant_share_cancels;
// The grant's time left the state query reports (ms); 0: no grant in force.
extern uint32_t interim_wal_ant_share_remaining_ms;

// Dynamic clock and voltage votes of a MAC: the level table of the two
// inputs the MAC power parameters set, clients pinning the highest vote, the
// time-division and software-DTIM levels, the periodic activity sampling, and
// the merge of both MACs' eight-word votes handed to the power-mode manager.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"

struct wal_pdev;

enum : uint32_t {
  WAL_WDCVS_LEVELS = 13,            // levels 0-12; 13 in the table: no change
  WAL_WDCVS_NO_CHANGE = 13,
  WAL_WDCVS_LEVEL_SW_DTIM = 11,
  WAL_WDCVS_LEVEL_TDM = 12,
  WAL_WDCVS_VOTE_WORDS = 8,
  WAL_WDCVS_CLIENT_SLOTS = 16,
  WAL_WDCVS_CLIENT_FREE = 115,
  WAL_WDCVS_VOTE_HISTORY = 8,       // history depth
  WAL_WDCVS_ACTIVITY_COUNTERS = 5,
  WAL_WDCVS_ACTIVITY_HISTORY = 100,
  WAL_WDCVS_SAMPLE_US = 50000,
  WAL_WDCVS_COUNTER_LIMIT = 65534,
  WAL_WDCVS_NO_SLOT = 255,
  // flags
  WAL_WDCVS_F_TIMER = 1u << 1,
  WAL_WDCVS_F_PINNED = 1u << 4,
  WAL_WDCVS_F_TDM = 1u << 7,
  // change flags of the merged vote
  WAL_WDCVS_CHG_W0 = 0x60,
  WAL_WDCVS_CHG_W1 = 0xA0,
  WAL_WDCVS_CHG_W23 = 0x100,
  WAL_WDCVS_CHG_W45 = 0x200,
  WAL_WDCVS_CHG_W67 = 0x400,
};

struct wal_wdcvs_client {
  uint32_t id;     // WAL_WDCVS_CLIENT_FREE when free
  uint8_t count;
};
struct wal_wdcvs_vote_rec {
  uint64_t time;
  uint32_t vote[WAL_WDCVS_VOTE_WORDS];
};
struct wal_wdcvs_activity_rec {
  uint64_t time;
  uint32_t delta[WAL_WDCVS_ACTIVITY_COUNTERS];
};

// Per-MAC record, hung on the WAL pdev (pdev->dcvs).
struct wal_wdcvs_ctx {
  wal_pdev* pdev;
  uint32_t mac_id;
  uint8_t flags;
  uint32_t period_ms;               // sampling period of timer mode
  uint32_t history_depth;
  uint32_t column, row;
  uint32_t level;
  uint32_t paused;
  wal_wdcvs_client clients[WAL_WDCVS_CLIENT_SLOTS];
  uint8_t total_clients;
  uint32_t cur_vote[WAL_WDCVS_VOTE_WORDS];
  wal_wdcvs_vote_rec vote_hist[WAL_WDCVS_VOTE_HISTORY];
  uint32_t vote_hist_next;
  uint32_t last_counters[WAL_WDCVS_ACTIVITY_COUNTERS];
  wal_wdcvs_activity_rec activity[WAL_WDCVS_ACTIVITY_HISTORY];
  uint32_t activity_next;
  uint32_t timer_armed;
  cmnos_timer timer;
};

// The power-mode manager's vote record: each MAC's words, their product of
// words 0 and 1, its level, and the merged vote last sent.
struct wal_wdcvs_mac_vote {
  uint32_t words[WAL_WDCVS_VOTE_WORDS];
  uint32_t w01;
  uint32_t level;
  uint32_t valid;
};
struct wal_wdcvs_merged {
  wal_wdcvs_mac_vote mac[2];
  uint32_t words[WAL_WDCVS_VOTE_WORDS];
  uint32_t w01;
  uint32_t changed;   // change flags of the last sent vote
  uint32_t sends;
};
extern wal_wdcvs_merged g_wal_wdcvs_merged;

// Makes the record of a MAC (its slot in the device's MAC list is taken) and
// starts the activity sampling.
wal_wdcvs_ctx* wal_wdcvs_pdev_attach(wal_pdev* pdev, uint32_t mac_id);
void wal_wdcvs_set_column(wal_pdev* pdev, uint32_t column);
void wal_wdcvs_set_row(wal_pdev* pdev, uint32_t row);
void wal_wdcvs_client_acquire(wal_pdev* pdev, uint32_t client);
void wal_wdcvs_client_release(wal_pdev* pdev, uint32_t client);
void _wal_wdcvs_tdm_notification(wal_pdev* pdev, uint32_t on);
void wal_wdcvs_sw_dtim_notify(wal_pdev* pdev, uint32_t dozing);
void wal_wdcvs_timer_enable(wal_pdev* pdev);
void wal_wdcvs_timer_disable(wal_pdev* pdev);
void wal_wdcvs_pause(wal_pdev* pdev, uint32_t awake);
// Restarts the activity sampling (the ring cleared unless `keep`).
void wal_wdcvs_sampling_restart(wal_pdev* pdev, uint32_t keep);
// The core power domain is up again: the activity monitor restarted and
// every MAC's last counter values zeroed.
void wal_wdcvs_css_up_reset(void);
uint32_t wal_wdcvs_mac_slot(uint32_t mac_id);

// Clients of the votes (client 19: a PHY-generated frame send; 6: two home channels).
enum : uint32_t { WAL_WDCVS_CLIENT_PHY_FRAME = 19 };

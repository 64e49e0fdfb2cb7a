// Pdev controls that reach the PHY or the MAC receive filter
// (zn_wal_phy_dev_chainmask.cpp): chain masks, spectral scan and its
// receive filter, the PHY's link-channel list and factory-test word, two
// configuration words, and the modem's flow-control and thermal indications.
#pragma once
#include <stdint.h>

struct wal_pdev;

enum : uint32_t {
  WAL_PDEV_EVT_CHAINMASK = 0x2000,       // payload: {transmit mask, receive mask} (2 bytes)
  WAL_PDEV_EVT_MODEM_IND = 0x10000000,   // payload: {monitor id, state}
  WAL_RX_FILTER_SPECTRAL = 1u << 15,     // receive-filter bit of spectral reception
  WAL_RX_FILTER_SPECTRAL_SCAN = 1u << 16,
  WAL_SPECTRAL_MODE_OFF = 1,             // wal_pdev_spectral_set_enable: spectral reception off
  WAL_SPECTRAL_ACTION_START = 1,         // scan action: start; spectral action: configure
  WAL_SPECTRAL_ACTION_STOP = 2,          // scan action: reset; spectral action: disable
  WAL_RC_CHAINMASK_BANDS = 3,
  WAL_MODEM_HISTORY = 10,
  WAL_MODEM_MONITOR_FLOW = 1,            // flow-control level with hysteresis
  WAL_MODEM_MONITOR_23 = 23,
  WAL_MODEM_MONITOR_25 = 25,
  WAL_MODEM_FLOW_ON_ABOVE = 89,          // monitor 1: a level above this turns it on
  WAL_MODEM_FLOW_OFF_AT_MOST = 80,       // a level of at most this turns it off
  WAL_CHAN_TX_POWER_MAX = 63,            // the PHY's largest channel power limit
};

// A chain-mask request (9 bytes).
struct wal_chainmask_req {
  uint8_t rx_chainmask;
  uint8_t tx_chainmask;
  uint8_t band_word[2];       // rate-control band word, low byte first
  uint8_t chain_cfg[2];
  uint8_t tpc_chain_value;
  uint8_t tpc_chain_override[2];
};
static_assert(sizeof(wal_chainmask_req) == 9, "the chain-mask request is 9 bytes");

// The MAC's transmit and receive chain masks (logged).
void wal_pdev_get_chainmasks(wal_pdev* pdev, uint32_t* tx, uint32_t* rx);
// Applies a request under a wake request: both masks nonzero re-program the
// PHY's chains through the channel change; exactly one zero changes nothing;
// otherwise the band word goes to rate control and pdev event 0x2000 follows.
void wal_pdev_apply_chainmasks_internal(wal_pdev* pdev, const wal_chainmask_req* req);
// The same transmit mask for the masks, band word and power chains.
void wal_pdev_apply_uniform_chainmask(wal_pdev* pdev, uint32_t tx_mask, uint32_t rx_mask);
// The chain-mask manager's request (a null pdev asserts).
void wal_pdev_apply_chmmgr_chainmasks(wal_pdev* pdev, const wal_chainmask_req* req);
// Rate control's chain masks of the pdev: wal_rc_set_pdev_chainmask (ratectrl_api.h).

// Mode 1 switches spectral reception off (bit 15 of the receive filter
// cleared), any other mode on.
void wal_pdev_spectral_set_enable(wal_pdev* pdev, uint32_t mode);
// wal_pdev_spectral_sync (wal_channel_change.h): on while the channel has
// flag bit 2 or 8, else off.
// Spectral scan under a wake request: spectral action 1 configures and 2
// disables (bit 16 of the receive filter follows); scan action 1 starts the
// scan when the control register allows it, 2 resets it.
void wal_spectral_scan_enable(wal_pdev* pdev, uint32_t scan_action, uint32_t spectral_action);
// The transmit power limit of the MAC's current channel, under a wake
// request: stored in the pdev, programmed into the PHY (at most 63) under
// its lock with the transmit power applied, and the MAC's per-rate power
// table recomputed.
void wal_pdev_set_chan_tx_power_limit(wal_pdev* pdev, uint32_t limit);
// Adds (add = 1) or removes a link channel (MHz) of the PHY.
void wal_pdev_phy_update_link_chan(wal_pdev* pdev, uint32_t channel, uint32_t add);
// The factory-test word of the pdev's PHY.
void wal_pdev_set_phy_tcmd_word(wal_pdev* pdev, uint32_t value);
void wal_pdev_set_cfg_word_a(wal_pdev* pdev, uint32_t value);
void wal_pdev_set_cfg_word_b(wal_pdev* pdev, uint32_t value);

// A modem indication (monitor id, level, command): kept in the history;
// monitors 1, 23 and 25 turn it into a state, and a changed state goes to
// every pdev as event 0x10000000. Unknown commands and monitors are ignored.
void wal_cfcm_ksock_msg_ind(uint32_t monitor, uint32_t level, uint32_t command);
struct wal_modem_ind_rec {
  uint8_t monitor;
  uint32_t level;
  uint8_t command;
};
struct wal_modem_ind_state {
  wal_modem_ind_rec history[WAL_MODEM_HISTORY];
  uint32_t next;
  uint32_t state_1, state_23, state_25;
};
extern wal_modem_ind_state g_wal_modem_ind;

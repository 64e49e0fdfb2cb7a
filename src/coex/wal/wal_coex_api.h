// Coexistence set-up of the lower MAC at the SoC attach.
#pragma once
#include <stdint.h>

// The whole coexistence set-up of the SoC attach: contexts, timers, DSRs and
// low-power clients per MAC, then the mode change with the band mask (bit
// i: MAC i on 2.4 GHz, bit i + 4: on 5 GHz) and the hardware mode.
void wal_coex_soc_attach(uint32_t num_macs, uint32_t max_vdevs, uint32_t band_mask, uint32_t hw_mode);

// Fills the coexistence state record of kind 1 to 5 (the events 0x500c to
// 0x5010 after their vdev id): `len` bytes at `rec`.
void wal_mwscoex_get_state_info(uint32_t kind, uint8_t* rec, uint32_t len);

// ---- what a channel change reads and tells -------------------------------------------------
struct wal_pdev;
struct cmnos_timer;
enum : uint32_t {
  WAL_COEX_BAND_2G = 0, WAL_COEX_BAND_5G = 1, WAL_COEX_BAND_NONE = 255,
  WAL_COEX_MAC_STATE_KIND = 2,        // wal_coex_mac_state_notify: one MAC's state for the BT scheduler
  WAL_COEX_SCHED_CODE_CHAN = 0x100,   // the scheduling context's code after a channel change
  WAL_MWSCOEX_EV_CHAN_CHANGE = 8,
};
// The fields of the main coexistence context a channel change uses.
struct wal_coex_main_ctx {
  uint8_t band_state[2];      // per MAC: WAL_COEX_BAND_*
  uint16_t cur_freq[2];       // per MAC: current primary frequency (MHz)
  uint32_t mode;              // the coexistence mode word
};
// One MAC's record of the scheduling context, and the context's timer.
struct wal_coex_sched_mac {
  wal_pdev* pdev;
  uint32_t code;
};
struct wal_coex_sched_ctx {
  wal_coex_sched_mac mac[2];
  cmnos_timer* timer;
};
// The contexts (null when coexistence is not set up).
extern wal_coex_main_ctx* wal_coex_ctxt;
extern wal_coex_sched_ctx* wal_coex_sched_ctxt;
void wal_coex_mac_state_notify(uint32_t kind, uint32_t value, uint32_t mac);
// Reconfigures coexistence for a hardware mode and its band mask (bit
// pdev id on 2.4 GHz, bit pdev id + 4 on 5 GHz).
void wal_coex_soc_mode_change(uint32_t mode, uint32_t band_mask);
void wal_coex_update_tx_alt_params(wal_pdev* pdev, uint32_t value);
void wal_mwscoex_event_notify(uint32_t event, uint32_t arg);
// Arms a coexistence timer as a one-shot with time 0 (it expires at once).
void wal_coex_timer_arm(cmnos_timer* timer);

// ---- the pdev parameters' coexistence setters -------------------------------------------
// Setter `which` (0 to 3: pdev parameters 63, 64, 66 and 67) with `value`.
enum : uint32_t { WAL_COEX_PDEV_SETTERS = 4 };
void wal_coex_pdev_setters(uint32_t which, uint32_t value);

// ---- what the PHY calibrations ask of coexistence ---------------------------------------------
// Installed in the PHY handle list by the SoC attach. The calibration
// permission: with `start` 1 asks to protect a calibration of `cal_type` on
// `chan` (0 refused), with any other `start` ends the protection (1).
struct halphy_channel;
uint32_t wal_coex_phy_cal_cb(uint8_t cal_type, const halphy_channel* chan, uint32_t start);
// The factory-test channel notice: the MAC's frequency and policy action 0 to 5.
void wal_coex_policy_ftm_set_chan(uint32_t action, uint16_t mhz, uint8_t mac_id);

// ---- the PA-mute arbiter's requests ------------------------------------------------------
// Thread message 64 to "WLAN PA": the sender's thread index, a sub-code (2 a
// PA-mute request) and the shared request area.
enum : uint32_t {
  WAL_COEX_PA_MSG = 64, WAL_COEX_PA_SUB_MUTE = 2, WAL_COEX_PA_CLIENT_TEST = 6,
  // What wal_coex_pa_mute_request tells its caller.
  WAL_COEX_PA_POSTED = 0,    // posted: wait at the coexistence barrier, which "WLAN PA" joins when done
  WAL_COEX_PA_DONE = 1,      // run at once on "WLAN PA": nothing to wait for
  WAL_COEX_PA_REFUSED = 2,   // no "WLAN PA" runs to take it: nothing to wait for
};
// A PA-mute request of `client` for MAC `mac` (the transmit path's PA test:
// (mac, 2, 1, 0, 0, 6) mutes, (mac, 2, 1, 1, 0, 6) restores).
uint32_t wal_coex_pa_mute_request(uint8_t mac, uint32_t cmd, uint8_t a, uint8_t b, uint32_t t, uint8_t client);
// Message 64's handler on "WLAN PA" (`sub` the sub-code, `msg` the shared area).
void wal_coex_pa_msg_handler(void* arg, uint32_t msg_id, uint64_t sub, void* msg, void* unused);
// The transmit grant configuration the PA-test client's request applies.
void Tx_Grant_Config(uint8_t mac, uint32_t cmd, uint8_t a, uint8_t b, uint32_t t);

// ---- what the device commands set -----------------------------------------------------------
// Coexistence parameters of the lower MAC (27: the MAC is suspended).
void wal_coex_set_param(wal_pdev* pdev, uint32_t param, uint32_t value);
// The value of the statistics coexistence command.
void wal_coex_set_stats_value(uint32_t value);

// ---- the 5 GHz antenna-sharing manager -----------------------------------------------------
// Registers a client of the manager; its id (above 0).
int wal_ant_share_5g_register_client(uint32_t type);
// The 5 GHz antenna grant: a grant (0 or above), -2 pending, -1 refused.
int wlan_ant_share_5g_request(int client, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e);
void wlan_ant_share_5g_release(int client, uint32_t a);
// Withdraws the client's pending request.
void wal_ant_share_5g_cancel(int client);
// The antenna state as the manager holds it for `client`: its present
// chain mask and the modem grant's time left in milliseconds
// (WAL_ANT_SHARE_NO_LIMIT_MS while no grant is in force or it has no limit).
enum : uint32_t { WAL_ANT_SHARE_NO_LIMIT_MS = 0x7ffffff };
void wlan_ant_share_5g_get_ant_state(int client, uint32_t* ant_state, uint32_t* remaining_ms);

// ---- the RF companion chip as the scheduler and scans ask for it ----------------------------
// Kind 0 always holds; kind 1 holds when the RF companion chip is the
// variant with chip id 0x4007; any other kind does not hold.
enum : uint32_t { WAL_COEX_RF_CHIP_ANY = 0, WAL_COEX_RF_CHIP_4007 = 1 };
bool wal_coex_is_rf_chip_kind(uint32_t kind);

// Software DTIM: a MAC whose station vdevs only need their DTIM beacons
// dozes between the beacons with the help of firmware timers, when the
// hardware's own DTIM sleep is not used.
//
// Two machines cooperate. The MAC machine (id 154, one per pdev) decides
// when the MAC may doze and wakes it; the vdev machine (id 153, one per
// station vdev) follows the vdev's beacon schedule and received traffic and
// tells the MAC machine when the vdev lets the MAC sleep (event 2) or needs
// it awake (event 4). The WMAC power state machine starts and stops it with
// thread message 59 (wal_pm_sw_dtim_control); the receive path's beacon
// indications come the same way. Both machines run on the pdev's thread.
//
//   message 59 kind 1 --> MAC 0 awake --ev 0--> 1 entering --validate--> 3 sleep doze
//                                       <--stop/wake--      <--doze timer: 2 between beacons
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"
#include "os/sm_engine.h"

struct wal_pdev;
struct wal_vdev;
struct pool_ctxt;

enum : uint32_t {
  WAL_SW_DTIM_VDEV_SM_ID = 153,
  WAL_SW_DTIM_MAC_SM_ID = 154,
  WAL_SW_DTIM_MSG = 59,
  // Kinds of message 59.
  WAL_SW_DTIM_MSG_STOP = 0,
  WAL_SW_DTIM_MSG_START = 1,
  WAL_SW_DTIM_MSG_BEACON = 2,
  // A received data frame (`value` its frame-control half-word), moved
  // from the power thread, where the receive notifier runs, to the pdev's.
  WAL_SW_DTIM_MSG_RX_DATA = 3,
};

// MAC machine states and events.
enum : uint32_t {
  WAL_SW_DTIM_MAC_AWAKE = 0,
  WAL_SW_DTIM_MAC_ENTERING = 1,
  WAL_SW_DTIM_MAC_BETWEEN_BEACONS = 2,
  WAL_SW_DTIM_MAC_SLEEP_DOZE = 3,
  WAL_SW_DTIM_MAC_STATES = 4,
  WAL_SW_DTIM_MAC_EV_START = 0,
  WAL_SW_DTIM_MAC_EV_WAKE_REQ = 1,
  WAL_SW_DTIM_MAC_EV_VDEV_DOZE_OK = 2,
  WAL_SW_DTIM_MAC_EV_DOZE = 3,
  WAL_SW_DTIM_MAC_EV_VDEV_NEEDS_MAC = 4,
  WAL_SW_DTIM_MAC_EV_VALIDATE = 5,
  WAL_SW_DTIM_MAC_EV_AWAKE = 6,
};

// Vdev machine states and events.
enum : uint32_t {
  WAL_SW_DTIM_VDEV_IDLE = 0,
  WAL_SW_DTIM_VDEV_LISTENING = 1,
  WAL_SW_DTIM_VDEV_RECEIVING = 2,
  WAL_SW_DTIM_VDEV_DOZEABLE = 3,
  WAL_SW_DTIM_VDEV_INACTIVE = 4,
  WAL_SW_DTIM_VDEV_STATES = 5,
  WAL_SW_DTIM_VDEV_EV_BEACON_DUE = 0,
  WAL_SW_DTIM_VDEV_EV_BEACON = 1,
  WAL_SW_DTIM_VDEV_EV_LISTEN_OVER = 2,
  WAL_SW_DTIM_VDEV_EV_DATA = 3,
  WAL_SW_DTIM_VDEV_EV_TRAFFIC_OVER = 4,
  WAL_SW_DTIM_VDEV_EV_HOLD_OVER = 5,
  WAL_SW_DTIM_VDEV_EV_SET_STATE = 6,
};

// Times (µs).
enum : uint32_t {
  WAL_SW_DTIM_STOP_US = 30000,
  WAL_SW_DTIM_RETRY_US = 5000,
  WAL_SW_DTIM_WAKE_LEAD_US = 12000,      // the MAC wakes this long before the TBTT
  WAL_SW_DTIM_MIN_DOZE_ENTER_US = 12000, // shortest doze entered from state 1
  WAL_SW_DTIM_MIN_DOZE_AGAIN_US = 4000,  // shortest doze entered from state 2
  WAL_SW_DTIM_WAKE_STAY_US = 8000,       // a wake request this close to the TBTT waits for it
  WAL_SW_DTIM_NEAR_TBTT_US = 5000,       // a vdev started this close to its TBTT idles until it
  WAL_SW_DTIM_LISTEN_US = 10000,
  WAL_SW_DTIM_TRAFFIC_US = 10000,
  WAL_SW_DTIM_HOLD_US = 20000,
};

// Bits of the MAC's pending software-DTIM operations (wal_pm_mac_ctxt::swdtim_pending).
enum : uint32_t {
  WAL_SW_DTIM_PEND_HW_DTIM_SAVE = 1u << 0,
  WAL_SW_DTIM_PEND_RX_RESUME = 1u << 1,
  WAL_SW_DTIM_PEND_MAC_RESET = 1u << 2,
  WAL_SW_DTIM_PEND_LP_NOTIFY = 1u << 3,
};

// The MAC record of a pdev.
struct wal_sw_dtim_wmac_ctx {
  wal_pdev* pdev;
  sm_instance sm_inst;
  uint32_t wake_requested;
  cmnos_timer retry_timer;
  cmnos_timer doze_timer;
  cmnos_timer stop_timer;
  uint64_t wake_time_us;  // planned wake (platform µs)
  uint32_t entry_blocked;
  // A stop request whose sender waits on the power barrier until the MAC
  // machine is awake again.
  uint32_t barrier_owed;
  uint32_t aborts;
  uint32_t dozes;
};

// The record of a station vdev.
struct wal_sw_dtim_vdev_ctx {
  wal_vdev* vdev;
  sm_instance sm_inst;
  cmnos_timer bcn_timer;
  cmnos_timer listen_timer;
  cmnos_timer traffic_timer;
  cmnos_timer hold_timer;
  uint32_t rx_notifier;  // the receive notifier is installed
};

// The module: both machines and the pool of vdev records.
struct wal_sw_dtim_module {
  sm_shared* mac_sm;
  sm_shared* vdev_sm;
  pool_ctxt* vdev_pool;
  uint32_t vdev_count;
};
extern wal_sw_dtim_module* g_wal_sw_dtim;

// Message 59 as posted: {pdev, kind, vdev, value}. For a beacon (kind 2)
// `vdev` is the WAL vdev and `value` non-zero when the DTIM beacon
// announced group traffic; for a stop (kind 0) `value` is 1 when the
// sender waits on the power barrier.
struct wal_sw_dtim_msg {
  wal_pdev* pdev;
  uint32_t kind;
  void* vdev;
  uint32_t value;
};

// The module (both machines, the vdev pool sized by the configuration's
// vdev limit, message 59); `cfg` is the attach configuration (word 0 the
// vdev limit). Returns the module.
void* wal_sw_dtim_module_init(const void* cfg);
// The pdev's MAC record with its three timers; null before the module.
void* wal_sw_dtim_pdev_attach(wal_pdev* pdev);
// The record of a station vdev (other vdevs get none) and its release.
void wal_sw_dtim_vdev_attach(wal_vdev* vdev);
void wal_sw_dtim_vdev_detach(wal_vdev* vdev);
// Installs (on) or removes the receive notifier (data event 0x40 on the
// power thread) of every up station vdev of the pdev.
void wal_sw_dtim_vdev_enable_rx(wal_pdev* pdev, uint32_t on);
// Handler of message 59.
void wal_sw_dtim_msg_handler(void* arg, void* buf, uint16_t len);
// Posts message 59 to the pdev's thread (handled at once when no WLAN
// thread runs).
void wal_sw_dtim_post(wal_pdev* pdev, uint32_t kind, void* vdev, uint32_t value);

wal_sw_dtim_wmac_ctx* wal_sw_dtim_wmac_of(const wal_pdev* pdev);
uint32_t wal_sw_dtim_mac_state(const wal_pdev* pdev);
uint32_t wal_sw_dtim_vdev_state(const wal_vdev* vdev);
void wal_sw_dtim_mac_dispatch(wal_sw_dtim_wmac_ctx* c, uint32_t event);
void wal_sw_dtim_vdev_dispatch(wal_sw_dtim_vdev_ctx* v, uint32_t event, uint32_t payload);
// The entry check of states 1 and 2 (arms the doze or the retry timer).
void wal_sw_dtim_wmac_validate_swdtim_entry(wal_sw_dtim_wmac_ctx* c);
// Entry of state 3 (the MAC machine's own row; `c` the MAC record).
void wal_sw_dtim_wmac_state_sleep_doze_entry(void* c);

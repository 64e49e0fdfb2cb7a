// Platform initialisation, the copy-engine pipe tables and the driver-mode
// switch.
#pragma once
#include "tovu.h"
#include <stdint.h>

#include "halphy/cal/halphy_board.h"
#include "platform/wlfw/wlfw_svc_idl.h"

// Interrupt owners of a pipe (or'ed into its flags word).
enum : uint32_t {
  PLAT_CE_OWNER_RT = 0x20,     // "WLAN RT"
  PLAT_CE_OWNER_BE = 0x10,     // "WLAN BE"
  PLAT_CE_OWNER_DEMUX = 0xF0,  // demultiplexing mode: no single owning thread
  PLAT_CE_HOST_FLAG = 0x08,    // taken from the host
  PLAT_CE_MT_NONE = 0,
  PLAT_CE_MT_BE = 1,
  PLAT_CE_MT_DEMUX = 9,
};

// Limits of the host's pipe configuration: ring sizes are 16-bit fields of
// the copy engine (at most 0x8000 entries once rounded to a power of two);
// a ring never fills its last entry, so a host-to-target ring needs 2
// entries to hold one posted buffer and a target-to-host ring 5 (8 once
// rounded up) to hold the four fragments of a send list; a host-to-target
// transfer must fit a posted host-message buffer (2176 usable bytes, less up
// to 63 bytes lost to the 64-byte alignment of its data pointer).
enum : uint32_t {
  PLAT_CE_MAX_ENTRIES = 0x8000,
  PLAT_CE_MIN_RX_ENTRIES = 2,
  PLAT_CE_MIN_TX_ENTRIES = 5,
  PLAT_CE_MAX_NBYTES = 0xFFFF,
  PLAT_CE_RX_BUF_MAX_NBYTES = 2176 - 63,
};

// Brings the platform up (once per bring-up for the parts that the restart
// indicator guards) and starts the firmware for the driver mode. Returns 0,
// or 1 when the clock and power bring-up failed.
int platform_init(uint8_t hw_debug);
// The mode switch (driver mode from the platform context).
void wlan_start_by_mode(void);
// What the platform registers with the OS layer (os/cmnos_plat_if.h): the
// platform state byte, its recursive mutex and the service signal.
uint8_t plat_state_read(void);
tovu_rmutex_t* plat_rmutex_get(void);
void plat_service_signal(uint32_t bits);
// Marks the pipes' interrupt owners from the service map and installs the pipe layer.
void wlan_svc_pipe_map_init(void);
// Writes one pipe entry and the engine's multi-thread flag (engine above 11: fatal).
void platform_set_one_ce_cfg(uint32_t engine, uint32_t direction, uint32_t entries, uint32_t max_bytes,
                             uint32_t flags, uint32_t mt_flag);
// Writes service-map row `index`; returns 0, or -1 (logged) for an index above 31.
int platform_set_one_svc_pipe_map(uint32_t index, uint32_t service, uint32_t direction, uint32_t pipe);
// The service-to-owner rule: sets the pipe's owner bits and multi-thread flag.
void platform_check_ce_dsr_thread_id_and_mt_flag(uint32_t service, uint32_t pipe);
// Writes the platform default pipe configuration, service map and ownership (start-up).
void platform_ce_cfg_set_defaults(void);
// Validates the host's WLAN configuration request as a whole; returns 0, or
// WLFW_ERR_INVALID_ARG (logged, nothing changed). Besides each entry's
// ranges, the map as a whole must be one the host interface can run: the
// control service in both directions, and no service on engine 6 (the
// memory-copy engine, whose values the platform forces).
uint32_t platform_wlan_cfg_validate(const wlfw_wlan_cfg_req_msg* req);
// Fills the tables from a validated WLAN configuration request.
void platform_wlan_cfg_apply(const wlfw_wlan_cfg_req_msg* req);
// Power-on-reset check after a failed clock and power bring-up.
void platform_por_check(void);

// The copy-engine timer callback (the platform's record for the copy engines,
// hostif/ce/ce_ops.h): sets the flag byte read by the WLAN core power-domain
// votes.
extern uint8_t plat_ce_timer_flag;
void platform_ce_timer_expired(void);
// The SMP2P notification of a copy-engine error (the same record): writes
// the copy-engine error value 1 to the "wlan" entry, whatever the engine's
// error status; a failed write is fatal.
void platform_ce_smp2p_notify(uint32_t ce_err_status);

// Feature flags of ccpm_update_flags built from the PHY layer's board
// information (halphy/cal/halphy_board.h).
uint32_t platform_ccpm_feature_flags(const halphy_board_info* info, uint32_t soc_id, uint32_t rf_chip_id);

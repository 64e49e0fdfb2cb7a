// The platform context and the platform-wide words.
//
// g_plat_ctxt is the one record of the platform thread and the host control
// service handlers; with the other platform words it lives in the platform's
// persistent area, so a restart of the WLAN stack keeps it. Only the fields
// in use so far are declared; the platform thread and the host control
// service add theirs.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "dal.h"
#include "os/cmnos_plat_if.h"
#include "platform/wlfw/wlfw_svc_idl.h"
#include "smp2p.h"
#include "tovu.h"
#include "xri.h"

struct ccpm_client;

// The host's capability request (0x34) as received; its TLV 0x13
// (kvns_core_disabled) is the connectivity-core-disabled flag.
typedef wlfw_host_cap_req_msg plat_host_cap;

// Host control service: one client record (connection handle null = free).
struct wlfw_client_rec {
  xri_client_handle conn_handle;    // the client handle given at connect; null when not connected
  wlfw_ind_register_req_msg reg;    // copy of the client's decoded registration request
  uint64_t fw_status;               // WLFW_FW_STATUS_* bits
  uint32_t disconnect_seq;          // when it disconnected (orders reuse of disconnected records)
};
enum : uint32_t {
  WLFW_CLIENT_MAX = 10,
  WLFW_HISTORY_MAX = 32,
  PLAT_LARGE_RESP_BYTES = 6192,
  PLAT_CE_COUNT = 12,
  PLAT_BDF_RECORDS = 4,
  PLAT_BDF_REC_REGDB = 2,    // the record of file type 4 (the regulatory download)
};
enum : uint64_t {
  WLFW_FW_STATUS_REGISTERED = 0x1,
  WLFW_FW_STATUS_FW_READY_SENT = 0x2,
  WLFW_FW_STATUS_EARLY_STATE = 0x4,
  WLFW_FW_STATUS_FW_MEM_READY_SENT = 0x8,
};
// Host control service: one history record.
struct wlfw_hist_rec {
  uint32_t msg_id;
  uint32_t kind;       // 0 request received, 1 request handled, 2 indication sent; state << 16
  uint64_t timestamp;  // hardware ticks (0 before the system timer is attached)
};
// Board-data download record (status 0 = complete and good, 0xFF = not
// complete): the record the layers below read (os/cmnos_plat_if.h).
using plat_bdf_record = cmnos_plat_download_rec;
// The pending segmented upload of request 0x42.
struct plat_data_upload {
  uint32_t upload_id;
  uintptr_t part_addr[2];
  uint32_t part_left[2];
  uint32_t expected_seq;
  void (*done_cb)(void);
};
// Shared body of the large responses (data upload, calibration upload, diagnostic read).
union plat_large_resp {
  uint8_t bytes[PLAT_LARGE_RESP_BYTES];
  uint64_t align;
  wlfw_data_upload_resp_msg data_upload;
  wlfw_cal_upload_resp_msg cal_upload;
  wlfw_athdiag_read_resp_msg athdiag_read;
};
static_assert(sizeof(wlfw_data_upload_resp_msg) <= PLAT_LARGE_RESP_BYTES, "upload response fits");
static_assert(sizeof(wlfw_cal_upload_resp_msg) <= PLAT_LARGE_RESP_BYTES, "calibration upload response fits");
static_assert(sizeof(wlfw_athdiag_read_resp_msg) <= PLAT_LARGE_RESP_BYTES, "diagnostic read response fits");

struct plat_ctxt {
  uint8_t restart_indicator;      // 0 on a cold start
  uint64_t feature_mask;
  uint8_t driver_mode;            // the host's driver mode (5: cold-boot calibration)
  uint32_t wlan_powered;          // 1 once WLAN power state 6 was obtained
  uint32_t batt_level;
  uint32_t soc_id;                // SoC identity from the chip-information device
  DalDeviceHandle* timer_handle;  // "SystemTimer"
  DalDeviceHandle* platform_info_handle;
  uint32_t platform_type;         // the platform-information words (0 when absent)
  uint32_t platform_version;
  DalDeviceHandle* gpio_handle;   // null when absent
  ccpm_client* plat_ccpm_handle;  // "PLATFORM_CLIENT"
  uint8_t hw_debug;
  uint32_t host_cap_valid;
  plat_host_cap host_cap;
  // Process start, the platform thread and the host control service.
  tovu_anysignal_t diag_signal;     // wakes the host diagnostic access path
  tovu_mutex_t plat_mutex;          // the platform's own bookkeeping
  tovu_rmutex_t plat_rmutex;        // the platform recursive mutex (platform_init)
  tovu_anysignal_t wake_signal;     // general platform signal
  uint8_t svc_state;                // host control service state
  uint32_t dl_bdf_received;         // the four download flags
  uint32_t dl_cal_report_received;
  uint32_t dl_first_boot;
  uint32_t dl_bdf_checksum_good;
  uint32_t bdf_valid;
  xri_csi_service_handle svc_handle;
  xri_csi_os_params svc_params;     // the service signal, mask bit 0
  tovu_anysignal_t svc_signal;      // the platform thread's event signal (PLAT_SIG_*)
  uint32_t signals_taken;
  uint32_t svc_instance;
  uint8_t mac_addr[6];
  uint64_t mcs_reg_value;
  plat_large_resp large_resp;
  wlfw_client_rec clients[WLFW_CLIENT_MAX];
  wlfw_hist_rec history[WLFW_HISTORY_MAX];
  uint32_t history_idx;
  uint32_t reg_count;
  uint32_t disconnect_seq;
  plat_bdf_record bdf_records[PLAT_BDF_RECORDS];
  void* cal_ptr[2];                 // cold-boot calibration buffers (driver mode 5)
  // Per-engine copy-engine interrupt ownership (owner bits, multi-thread flag).
  uint8_t ce_owner[PLAT_CE_COUNT];
  uint8_t ce_mt_flag[PLAT_CE_COUNT];
  // The capability response, built once and then kept.
  wlfw_cap_resp_msg cap_resp;
  plat_data_upload upload;
  uint8_t rejuv_ind_sent;           // restart indication sent and not yet acknowledged
};

extern plat_ctxt g_plat_ctxt;

// Platform state byte: 0 while platform_init runs, 1 once it finished, 2 while
// the WLAN stack is stopped or halted for a restart, 3 after the teardown, 4
// after a host shutdown that asks for it.
extern uint8_t plat_state;
// Base of the mapped 8 MiB register window and its "mapped" byte.
extern uintptr_t plat_reg_base;
extern uint8_t plat_reg_mapped;
// WLAN hardware version word (window offset 0x80000), read during bring-up.
extern uint32_t plat_hw_version;
// Number of MACs of the hardware variant (1 or 2), 0 until looked up.
extern uint8_t plat_hw_variant;
// The outbound SMP2P entry "wlan".
extern smp2p_context_type* plat_smp2p_handle;
// Restart-pending byte (1 while the restart path runs, 2 after the acknowledgement).
extern uint8_t plat_rejuv_pending;
// Optional platform call "kvns_core_init" (null when not resolved).
extern int (*plat_kvns_core_init)(void);

// Window base of the register-window functions of the clock manager.
static inline uintptr_t plat_hwio_base(void) { return plat_reg_base; }

// Signal bits of the platform thread's service signal.
enum : uint32_t {
  PLAT_SIG_XRI = 0x01,            // host control service requests
  PLAT_SIG_COLD_BOOT_DONE = CMNOS_PLAT_SIG_COLD_BOOT_DONE,  // end of the cold-boot calibration
  PLAT_SIG_CALL_STATE = 0x04,     // modem call-state notification
  PLAT_SIG_REJUVENATE = 0x08,     // the restart path
  PLAT_SIG_STOP = 0x10,           // stop: unregister the service, end the thread
  PLAT_SIG_ALL = 0x1F,
};

// Stack-guard word: preset 0xDEADDEAD, replaced at process start.
extern uint32_t plat_stack_guard;
// 1 when the processor architecture version (low byte, bit 0 cleared) exceeds 0x61.
extern uint8_t plat_arch_above_v61;
// The platform library and its optional calls (each null when absent).
extern void* plat_core_user_handle;
extern int (*plat_kvns_core_deinit)(void);
extern void (*plat_err_cb_enable)(void);
extern void (*plat_err_cb_disable)(void);
extern void* (*plat_mem_mmap_by_name)(const char* name, void* addr_hint, size_t size, uint32_t prot,
                                      uint32_t cache_attr);
extern int (*plat_mem_mprotect)(void* addr, size_t size, uint32_t prot);
// The DCVS driver handle, all-ones while not open.
enum : uint32_t { PLAT_DCVS_HANDLE_NONE = 0xFFFFFFFFu };
extern uint32_t plat_dcvs_handle;
// Host-interface bus type (9: the copy-engine interface), set by platform_init.
extern uint32_t plat_hif_bus_type;
// The remote memory is mapped (adds the early-state bit at registration).
extern uint32_t plat_msa_mapped;

// Progress words; each write is followed by a data-cache clean of its line.
extern uint32_t plat_start_stage;
extern uint32_t plat_init_stage;
extern uint32_t plat_mode_stage;
extern uint32_t plat_bdf_stage;
extern uint32_t plat_rejuv_stage;
extern uint32_t plat_stop_stage;
extern uint32_t plat_crash_stage;
// Writes a progress word and cleans its cache line.
void plat_set_stage(volatile uint32_t* word, uint32_t value);

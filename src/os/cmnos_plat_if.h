// What the OS layer and the layers above it need of the platform.
//
// The platform (process start, platform_init) sits above every other layer;
// it registers one operation record here with cmnos_plat_register before it
// starts the OS layer. Each operation is reached through one inline wrapper
// below that says what it gives while nothing is registered, so the OS layer
// and its tests run with only the parts they need.
#pragma once
#include <stdint.h>
#include "dal.h"
#include "tovu.h"

// Recovery flags of the platform context.
enum : uint32_t {
  CMNOS_PLAT_RECOVERY_ALLOWED = 0x1,   // a failure may take the restart path
  CMNOS_PLAT_RECOVERY_ASSERTS = 0x2,   // ordinary asserts take it too
};

// Bits of the platform thread's service signal that lower layers raise.
enum : uint32_t {
  CMNOS_PLAT_SIG_COLD_BOOT_DONE = 0x02,  // end of the cold-boot calibration
};

// The host's driver mode, as the platform keeps it.
enum plat_driver_mode : uint8_t {
  PLAT_DRIVER_MODE_MISSION = 0,
  PLAT_DRIVER_MODE_FTM = 1,
  PLAT_DRIVER_MODE_EPPING = 2,          // the endpoint-ping test service only
  PLAT_DRIVER_MODE_WALTEST = 3,
  PLAT_DRIVER_MODE_OFF = 4,
  PLAT_DRIVER_MODE_COLD_BOOT_CAL = 5,   // calibrate from cold, no vdev
  PLAT_DRIVER_MODE_MAX = 7,
  PLAT_DRIVER_MODE_INVALID = 8,         // what a mode above 7 is stored as
};

// One host download record (one per download file type), as the platform's
// download handler fills it: the data, the file type, the buffer's size, the
// length received, a spare byte and the validity marker (0xFF: nothing
// received).
struct cmnos_plat_download_rec {
  uintptr_t buf;
  uint32_t file_type;
  uint32_t capacity;
  uint32_t received;
  uint8_t spare;
  uint8_t status;
};
enum : uint32_t {
  CMNOS_PLAT_DOWNLOAD_NONE = 0xff,     // the validity marker of a record with nothing received
  CMNOS_PLAT_DOWNLOAD_REGDB = 4,       // the host's regulatory download (at most 20480 bytes)
  CMNOS_PLAT_MAC_ADDR_BYTES = 6,
};

struct cmnos_plat_ops {
  // The platform's recovery flags (CMNOS_PLAT_RECOVERY_*).
  uint32_t (*recovery_flags)(void);
  // The platform state byte (plat_state).
  uint8_t (*plat_state)(void);
  // The restart signal of the platform (plat_set_rejuvenate_signal).
  void (*set_rejuvenate_signal)(uint8_t subsystem, uint8_t cause, uint16_t line, const char* function_name);
  // The platform's recursive mutex (cmnos_mem_barrier).
  tovu_rmutex_t* (*plat_mutex)(void);
  // The platform's system timer device ("SystemTimer").
  DalDeviceHandle* (*timetick)(void);
  // Raises bits of the platform thread's service signal.
  void (*service_signal)(uint32_t bits);
  // The host's driver mode (plat_driver_mode).
  uint8_t (*driver_mode)(void);
  // The calibration-file fetch (platform_cal_file_fetch): asks the host for
  // calibration file `file_id` and waits for it; returns the calibration
  // buffer and stores the file's size (0 when the host holds no such file,
  // was not told, or the download failed).
  void* (*cal_file_fetch)(uint32_t file_id, uint32_t* size);
  // A platform transient power state (platform_transient_state_req): raise
  // (start 1) or drop (0) state `state` for MAC `mac` (255 all); its answer.
  uint32_t (*transient_state_req)(uint32_t state, uint32_t start, uint32_t mac);
  // The per-MAC clock and register bring-up before a MAC's lower-MAC attach
  // (plat_mac_clk_bringup).
  void (*mac_clk_bringup)(uint32_t mac);
  // Non-zero on the single-MAC variant of hardware version 0x4005xxxx
  // (platform_chip_4005_rev_check).
  uint32_t (*chip_4005_rev_check)(void);
  // The board-data image the host downloaded (platform_get_bdf_addr), null
  // while none passed its check; the CTL board-data segment and its size
  // (platform_get_ctl_bdf; size 0 when none was downloaded).
  void* (*bdf_addr)(void);
  void* (*ctl_bdf)(uint32_t* size);
  // Arms the platform's settle timer (plat_settle_timer) for `us`.
  void (*settle_timer_arm)(uint64_t us);
  // Sends an SMP2P state value to the application processor.
  void (*send_smp2p_to_apps)(uint32_t value);
  // The platform's feature word (the host's dynamic feature mask, low word).
  uint32_t (*feature_word)(void);
  // The SoC identity (sub-id) the platform read from the chip information.
  uint32_t (*soc_id)(void);
  // The platform's DMA copy (plat_dma_copy): `len` bytes from physical
  // address `src` to `dst` in mode `mode`, completion recorded in `ctx`
  // when given; 0 on success.
  uint32_t (*dma_copy)(uint64_t dst, uint64_t src, uint32_t len, uint32_t mode, void* ctx);
  // The platform context's mode byte (plat_get_mode): non-zero keeps the
  // retention register lists in place, without copies for the DMA.
  uint8_t (*mode)(void);
  // Sets (set 1) or clears (0) the always-on power manager's configuration
  // bit of `kind` (platform_mpm_aon_config_set).
  void (*mpm_aon_config_set)(uint32_t kind, uint32_t set);
  // The platform's efuse read (slot 1 of its efuse operations): `count`
  // words from `address` into `out`; its status word.
  uint32_t (*efuse_read)(uint32_t address, uint32_t* out, uint32_t count);
  // The MAC address the host gave (6 bytes, all zero when none).
  const uint8_t* (*mac_addr)(void);
  // The host download record of `file_type` (null: the platform keeps none).
  const cmnos_plat_download_rec* (*download_record)(uint32_t file_type);
  // Reads the WLAN SW_CTRL GPIO into *level (platform_read_sw_ctrl_gpio): 1
  // when read, 0 when the GPIO service is missing or a step fails.
  uint32_t (*read_sw_ctrl_gpio)(uint32_t* level);
  // Sends the PMIC status registers and the SW_CTRL GPIO as diag messages
  // (platform_log_pmic_status).
  void (*log_pmic_status)(void);
  // The host-shared records of the calibration: the CalDB-to-host record
  // and the cold-boot calibration profile record (null: none).
  uint8_t* (*cal_db_to_host)(void);
  uint8_t* (*cal_profile)(void);
  // A memory region the platform shares with the host
  // (platform_get_host_mem_region): its address, its size in *size; null
  // when the platform has no such region.
  void* (*host_mem_region)(uint32_t region, uint32_t* size);
  // The SoC variant predicates (platform_soc_is_variant_a to _d): 1 on
  // particular SoC and platform-id combinations.
  uint32_t (*soc_is_variant_a)(void);
  uint32_t (*soc_is_variant_b)(void);
  uint32_t (*soc_is_variant_c)(void);
  uint32_t (*soc_is_variant_d)(void);
  // The RF chip's efuse cache block (platform_get_rf_data_block): its
  // address in *addr (kept over a firmware restart), 1 when it was handed
  // out before (filled) and 0 the first time; *reads the platform's count of
  // the repeated hand-outs.
  uint32_t (*rf_data_block)(void** addr, uint32_t* reads);
  // The hardware-variant word of the clock and power bring-up.
  uint32_t (*hw_variant)(void);
  // The platform driver's wake request (platform_drv_wake_request), issued
  // when the core power domain comes up again.
  void (*drv_wake_request)(void);
  // The WLAN power rails' check (platform_check_wlan_rails_status).
  void (*check_wlan_rails)(void);
  // The clock and power manager's re-initialisation of its two
  // power-controller blocks after a core-domain power-up
  // (ccpm_pwr_ctrl_blocks_init: register window, flag).
  void (*pwr_ctrl_blocks_init)(uintptr_t window, uint32_t flag);
  // The platform's power debug register dump (platform_power_debug_dump).
  void (*power_debug_dump)(void);
};

// Registers the platform's operations (kept, not copied); null clears them.
// (The wrappers of each operation follow below.)
void cmnos_plat_register(const cmnos_plat_ops* ops);
extern const cmnos_plat_ops* g_cmnos_plat_ops;

// Nothing registered: recovery flags 0 (no restart path).
inline uint32_t cmnos_plat_recovery_flags(void) {
  const cmnos_plat_ops* o = g_cmnos_plat_ops;
  return o && o->recovery_flags ? o->recovery_flags() : 0;
}
// Nothing registered: state 0.
inline uint8_t cmnos_plat_state(void) {
  const cmnos_plat_ops* o = g_cmnos_plat_ops;
  return o && o->plat_state ? o->plat_state() : 0;
}
// Nothing registered: no restart is requested. Returns true when one was.
inline bool cmnos_plat_set_rejuvenate_signal(uint8_t subsystem, uint8_t cause, uint16_t line, const char* fn) {
  const cmnos_plat_ops* o = g_cmnos_plat_ops;
  if (!o || !o->set_rejuvenate_signal) return false;
  o->set_rejuvenate_signal(subsystem, cause, line, fn);
  return true;
}
// Nothing registered: null (the caller falls back to a fence).
inline tovu_rmutex_t* cmnos_plat_mutex(void) {
  const cmnos_plat_ops* o = g_cmnos_plat_ops;
  return o && o->plat_mutex ? o->plat_mutex() : nullptr;
}
// Nothing registered: null (every time read gives 0).
inline DalDeviceHandle* cmnos_plat_timetick(void) {
  const cmnos_plat_ops* o = g_cmnos_plat_ops;
  return o && o->timetick ? o->timetick() : nullptr;
}
// Nothing registered: nothing is raised.
inline void cmnos_plat_service_signal(uint32_t bits) {
  const cmnos_plat_ops* o = g_cmnos_plat_ops;
  if (o && o->service_signal) o->service_signal(bits);
}
// The one reader of the driver mode for every layer. Nothing registered:
// mission mode.
// Nothing registered: no block (*addr null), not filled before.
inline uint32_t platform_get_rf_data_block_if(void** addr, uint32_t* reads) {
  const cmnos_plat_ops* o = g_cmnos_plat_ops;
  *addr = nullptr;
  *reads = 0;
  return o && o->rf_data_block ? o->rf_data_block(addr, reads) : 0;
}
inline uint8_t plat_get_driver_mode(void) {
  const cmnos_plat_ops* o = g_cmnos_plat_ops;
  return o && o->driver_mode ? o->driver_mode() : (uint8_t)PLAT_DRIVER_MODE_MISSION;
}
// Nothing registered: no file (size 0, null buffer).
// Nothing registered: no region (null, size 0).
inline void* platform_get_host_mem_region(uint32_t region, uint32_t* size) {
  const cmnos_plat_ops* o = g_cmnos_plat_ops;
  *size = 0;
  return o && o->host_mem_region ? o->host_mem_region(region, size) : nullptr;
}
inline void* cmnos_plat_cal_file_fetch(uint32_t file_id, uint32_t* size) {
  const cmnos_plat_ops* o = g_cmnos_plat_ops;
  if (o && o->cal_file_fetch) return o->cal_file_fetch(file_id, size);
  if (size) *size = 0;
  return nullptr;
}
// Nothing registered: 1, as while transient states are off.
inline uint32_t platform_transient_state_req_if(uint32_t state, uint32_t start, uint32_t mac) {
  const cmnos_plat_ops* o = g_cmnos_plat_ops;
  return o && o->transient_state_req ? o->transient_state_req(state, start, mac) : 1;
}
// Nothing registered: no bring-up is needed.
inline void plat_mac_clk_bringup_if(uint32_t mac) {
  const cmnos_plat_ops* o = g_cmnos_plat_ops;
  if (o && o->mac_clk_bringup) o->mac_clk_bringup(mac);
}
// Nothing registered: hardware variant 0.
// Nothing registered: no request.
inline void platform_drv_wake_request_if(void) {
  const cmnos_plat_ops* o = g_cmnos_plat_ops;
  if (o && o->drv_wake_request) o->drv_wake_request();
}
// Nothing registered: no check, no re-initialisation, no dump.
inline void platform_check_wlan_rails_status_if(void) {
  const cmnos_plat_ops* o = g_cmnos_plat_ops;
  if (o && o->check_wlan_rails) o->check_wlan_rails();
}
inline void ccpm_pwr_ctrl_blocks_init_if(uintptr_t window, uint32_t flag) {
  const cmnos_plat_ops* o = g_cmnos_plat_ops;
  if (o && o->pwr_ctrl_blocks_init) o->pwr_ctrl_blocks_init(window, flag);
}
inline void platform_power_debug_dump_if(void) {
  const cmnos_plat_ops* o = g_cmnos_plat_ops;
  if (o && o->power_debug_dump) o->power_debug_dump();
}
inline uint32_t cmnos_plat_hw_variant(void) {
  const cmnos_plat_ops* o = g_cmnos_plat_ops;
  return o && o->hw_variant ? o->hw_variant() : 0;
}
// Nothing registered: none of the SoC variants.
inline uint32_t cmnos_plat_soc_is_variant_a(void) {
  const cmnos_plat_ops* o = g_cmnos_plat_ops;
  return o && o->soc_is_variant_a ? o->soc_is_variant_a() : 0;
}
inline uint32_t cmnos_plat_soc_is_variant_b(void) {
  const cmnos_plat_ops* o = g_cmnos_plat_ops;
  return o && o->soc_is_variant_b ? o->soc_is_variant_b() : 0;
}
inline uint32_t cmnos_plat_soc_is_variant_c(void) {
  const cmnos_plat_ops* o = g_cmnos_plat_ops;
  return o && o->soc_is_variant_c ? o->soc_is_variant_c() : 0;
}
inline uint32_t cmnos_plat_soc_is_variant_d(void) {
  const cmnos_plat_ops* o = g_cmnos_plat_ops;
  return o && o->soc_is_variant_d ? o->soc_is_variant_d() : 0;
}
// Nothing registered: not the single-MAC variant.
inline uint32_t platform_chip_4005_rev_check(void) {
  const cmnos_plat_ops* o = g_cmnos_plat_ops;
  return o && o->chip_4005_rev_check ? o->chip_4005_rev_check() : 0;
}
// Nothing registered: no board data.
inline void* platform_bdf_addr_if(void) {
  const cmnos_plat_ops* o = g_cmnos_plat_ops;
  return o && o->bdf_addr ? o->bdf_addr() : nullptr;
}
// Nothing registered: no CTL segment (size 0).
inline void* platform_ctl_bdf_if(uint32_t* size) {
  const cmnos_plat_ops* o = g_cmnos_plat_ops;
  if (o && o->ctl_bdf) return o->ctl_bdf(size);
  if (size) *size = 0;
  return nullptr;
}
// Nothing registered: no timer is armed.
inline void plat_settle_timer_arm_if(uint64_t us) {
  const cmnos_plat_ops* o = g_cmnos_plat_ops;
  if (o && o->settle_timer_arm) o->settle_timer_arm(us);
}
// Nothing registered: nothing is sent.
// Nothing registered: 0, no feature bit set.
inline uint32_t cmnos_plat_feature_word(void) {
  const cmnos_plat_ops* o = g_cmnos_plat_ops;
  return o && o->feature_word ? o->feature_word() : 0;
}
// Nothing registered: 0, no known SoC.
inline uint32_t cmnos_plat_soc_id(void) {
  const cmnos_plat_ops* o = g_cmnos_plat_ops;
  return o && o->soc_id ? o->soc_id() : 0;
}
// DMA copy modes and results.
enum : uint32_t {
  PLAT_DMA_MODE_WAIT = 2,        // the copy is complete when the call returns
  PLAT_DMA_OK = 0,
  PLAT_DMA_ERR_NO_ENGINE = 1,    // nothing registered
  PLAT_DMA_ERR_ARG = 2,          // a length or mode the engine does not take
  PLAT_DMA_ERR_ADDR = 3,         // an address no memory answers
};
// The completion record of a DMA copy.
struct plat_dma_done {
  uint32_t done;
  uint32_t status;
};
// The platform's DMA copy between two physical addresses, each given as
// its low and high words. Nothing registered: PLAT_DMA_ERR_NO_ENGINE.
inline uint32_t plat_dma_copy(uint32_t dst_lo, uint32_t dst_hi, uint32_t src_lo, uint32_t src_hi, uint32_t len,
                              uint32_t mode, void* ctx) {
  const cmnos_plat_ops* o = g_cmnos_plat_ops;
  if (!o || !o->dma_copy) return PLAT_DMA_ERR_NO_ENGINE;
  return o->dma_copy((uint64_t)dst_hi << 32 | dst_lo, (uint64_t)src_hi << 32 | src_lo, len, mode, ctx);
}
// Nothing registered: 0, copies are made.
inline uint8_t plat_get_mode(void) {
  const cmnos_plat_ops* o = g_cmnos_plat_ops;
  return o && o->mode ? o->mode() : 0;
}
inline void plat_send_smp2p_to_apps_if(uint32_t value) {
  const cmnos_plat_ops* o = g_cmnos_plat_ops;
  if (o && o->send_smp2p_to_apps) o->send_smp2p_to_apps(value);
}
// Nothing registered: the always-on power manager is left as it is.
inline void platform_mpm_aon_config_set_if(uint32_t kind, uint32_t set) {
  const cmnos_plat_ops* o = g_cmnos_plat_ops;
  if (o && o->mpm_aon_config_set) o->mpm_aon_config_set(kind, set);
}
// True when the platform has an efuse reader; false (nothing read) otherwise.
inline bool cmnos_plat_efuse_read(uint32_t address, uint32_t* out, uint32_t count, uint32_t* status) {
  const cmnos_plat_ops* o = g_cmnos_plat_ops;
  if (!o || !o->efuse_read) return false;
  *status = o->efuse_read(address, out, count);
  return true;
}

// The IP-accelerator halt hook the platform's shutdown step calls with copy
// engine 8 (the offload's memcpy pipe); installed by the offload, null while
// it is not set up.
extern void (*plat_ipa_ce_halt_hook)(uint32_t ce_id);

// ---- what the PHY layer reads of the platform ---------------------------------------------
// The host's MAC address into `out`. Nothing registered: all zero.
inline void cmnos_plat_mac_addr(uint8_t out[CMNOS_PLAT_MAC_ADDR_BYTES]) {
  const cmnos_plat_ops* o = g_cmnos_plat_ops;
  const uint8_t* a = o && o->mac_addr ? o->mac_addr() : nullptr;
  for (uint32_t i = 0; i < CMNOS_PLAT_MAC_ADDR_BYTES; ++i) out[i] = a ? a[i] : 0;
}
// Nothing registered: no record (null).
inline const cmnos_plat_download_rec* cmnos_plat_download_record(uint32_t file_type) {
  const cmnos_plat_ops* o = g_cmnos_plat_ops;
  return o && o->download_record ? o->download_record(file_type) : nullptr;
}
// Nothing registered: 0, as when the GPIO service is missing (*level untouched).
inline uint32_t cmnos_plat_read_sw_ctrl_gpio(uint32_t* level) {
  const cmnos_plat_ops* o = g_cmnos_plat_ops;
  return o && o->read_sw_ctrl_gpio ? o->read_sw_ctrl_gpio(level) : 0;
}
// Nothing registered: no record (null).
inline uint8_t* platform_get_cal_db_to_host(void) {
  const cmnos_plat_ops* o = g_cmnos_plat_ops;
  return o && o->cal_db_to_host ? o->cal_db_to_host() : nullptr;
}
inline uint8_t* platform_get_cal_profile(void) {
  const cmnos_plat_ops* o = g_cmnos_plat_ops;
  return o && o->cal_profile ? o->cal_profile() : nullptr;
}
// Nothing registered: nothing is logged.
inline void cmnos_plat_log_pmic_status(void) {
  const cmnos_plat_ops* o = g_cmnos_plat_ops;
  if (o && o->log_pmic_status) o->log_pmic_status();
}

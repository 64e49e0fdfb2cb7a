// Process start and the platform thread "xri_platform".
//
// The process entry fills the stack guard, names the process, runs the
// platform library's start-up and starts the platform thread, which sets the
// platform up once (platform handles, the optional platform calls, the
// pristine copy of the initialised data, the register window, the default
// pipe tables, crash callbacks, SMP2P, the host control service) and then
// serves five signal bits: 0 host control service requests, 1 the end of the
// cold-boot calibration, 2 modem call-state notifications, 3 the restart
// path, 4 stop. Before each step it writes the step number into its progress
// word, so that a crash dump shows how far it came.
#include "platform/plat_main.h"

#include <string.h>

#include "core_user.h"
#include "dal.h"
#include "err.h"
#include "err_version.h"
#include "hwio.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_intr.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_thread.h"
#include "os/plat_mem_region.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog_cfg.h"
#include "platform/ccpm/ccpm.h"
#include "platform/wls/wls.h"
#include "platform/plat_dma.h"
#include "platform/plat_minidump.h"
#include "platform/plat_modem.h"
#include "platform/plat_remote_mem.h"
#include "platform/plat_restart.h"
#include "platform/plat_wlan_ss.h"
#include "halphy/cal/halphy_cal.h"
#include "wlan/device/wlan_init.h"
#include "wlan/power/wal/wal_spm.h"
#include "platform/plat_bdf.h"
#include "platform/plat_ctxt.h"
#include "platform/plat_init.h"
#include "platform/plat_log.h"
#include "platform/plat_mac_clk.h"
#include "platform/plat_soc.h"
#include "platform/wlfw/wlfw_svc.h"
#include "prng.h"
#include "smp2p.h"
#include "tovu.h"
#include "tovu_mem.h"

CMNOS_ASSERT_FILE("plat_main");

// The lines the assert reasons report, named by the check.
enum : uint32_t {
  LINE_DATA_COPY = 125,          // initialised data larger than its pristine copy
  LINE_NO_PLAT_CLIENT = 157,     // no clock and power manager or no platform client
  LINE_NO_FULL_VOLTAGE = 165,    // the full voltage request refused
  LINE_NO_SMP2P = 278,           // SMP2P could not be set up
  LINE_XRI_THREAD = 4753,   // the platform's message thread could not be started
  LINE_REG_WINDOW_MAP = 3010,         // the register window could not be mapped by name
  LINE_REG_WINDOW_REGION = 3035,      // the register window's pool, region or mapping failed
  LINE_HOST_SVC_REGISTER = 2119,      // the host control service did not register
  LINE_START_VOLTAGE_RELEASE = 2135,  // the start's voltage request was not let go
};

namespace {

constexpr char k_process_name[] = "zsm/modem/wlan_pd";
constexpr uint32_t PLAT_STACK_GUARD_PRESET = 0xDEADD00Du;
constexpr uint32_t PLAT_WIN_PIN_TEST = 0x294444u;
constexpr uint32_t k_pin_patterns[] = {0x0C000000u, 0x03000000u, 0x00300000u, 0x000C0000u};
constexpr uint32_t PLAT_CCVS_PLAT_INDEX_ACTIVE = 1;
constexpr uint32_t PLAT_CCVS_PLAT_INDEX_IDLE = 2;

}  // namespace

// The image's note with the platform interface version (major 1, minor 0).
struct plat_interface_note {
  uint16_t major;
  uint16_t minor;
};
const plat_interface_note plat_interface_version = {1, 0};

// Stack block of the platform thread and the start-up's own words.
WLAN_PERSIST uint8_t plat_xri_stack[PLAT_XRI_STACK_BLOCK];
WLAN_PERSIST tovu_thread_t plat_xri_tid;
WLAN_PERSIST uint32_t plat_soc_id_cache;
WLAN_PERSIST uint8_t plat_soc_id_read;
// The pristine copy of the initialised data.
WLAN_PERSIST uint8_t plat_data_copy_buf[PLAT_DATA_COPY_MAX];
WLAN_PERSIST uint32_t plat_data_copy_len;

// ---- accessors -------------------------------------------------------------------

namespace {
uint8_t plat_driver_mode_read(void) { return g_plat_ctxt.driver_mode; }
DalDeviceHandle* plat_timetick_get(void) { return g_plat_ctxt.timer_handle; }

// The board data the lower MAC reads: the image of record 0 once its
// download completed with a good checksum, else none.
void* plat_bdf_good_addr(void) {
  const plat_bdf_record& r = g_plat_ctxt.bdf_records[0];
  return r.buf && r.received && r.status == PLAT_BDF_STATUS_GOOD ? platform_get_bdf_addr() : nullptr;
}

// The download record of a host file type: type 4 (regulatory) is record 2.
const cmnos_plat_download_rec* plat_download_record(uint32_t file_type) {
  return file_type == CMNOS_PLAT_DOWNLOAD_REGDB ? &g_plat_ctxt.bdf_records[PLAT_BDF_REC_REGDB] : nullptr;
}

// The cold-boot calibration profile record: behind the calibration
// database in the host's 1 MiB memory-request segment, once it is mapped.
constexpr uint32_t PLAT_CAL_PROFILE_AT = 0xA0000;
uint8_t* plat_cal_profile_record(void) {
  const plat_msa_area& a = g_plat_remote_mem.area[PLAT_MSA_AREA_SECURE];
  if (a.phys == 0 || a.size != PLAT_MEM_REQ_SEG_SIZE) return nullptr;
  const uintptr_t v = convert_phys_to_virt(a.phys);
  if (v == 0 || v == PLAT_MEM_REGION_NO_VIRT) return nullptr;
  return reinterpret_cast<uint8_t*>(v) + PLAT_CAL_PROFILE_AT;
}

// What the layers below see of the platform (os/cmnos_plat_if.h).
const cmnos_plat_ops plat_cmnos_ops = {
    plat_recovery_flags_read, plat_state_read,     plat_set_rejuvenate_signal, plat_rmutex_get,
    plat_timetick_get,        plat_service_signal, plat_driver_mode_read,      platform_cal_file_fetch,
    platform_transient_state_req, plat_mac_clk_bringup, platform_soc_is_family9, plat_bdf_good_addr,
    platform_get_ctl_bdf,     plat_settle_timer_arm, plat_send_smp2p_to_apps,
    [] { return (uint32_t)g_plat_ctxt.feature_mask; },
    [] { return g_plat_ctxt.soc_id; },
    plat_dma_copy_engine,
    // The retention lists always get DMA-reachable copies here.
    [] { return (uint8_t)0; },
    platform_mpm_aon_config_set,
    // No efuse reader: the lower MAC's platform efuse reads answer 0xdeadc0de.
    nullptr,
    [] { return static_cast<const uint8_t*>(g_plat_ctxt.mac_addr); },
    plat_download_record,
    platform_read_sw_ctrl_gpio,
    plat_pm_status_dump,
    [] { return static_cast<uint8_t*>(wlan_cal_export_buf); },
    plat_cal_profile_record,
    platform_get_host_mem_region_impl,
    platform_soc_is_variant_a,
    platform_soc_is_variant_b,
    platform_soc_is_variant_c,
    platform_soc_is_variant_d,
    [](void** addr, uint32_t* reads) {
      const uint32_t before = platform_get_rf_data_block(addr);
      *reads = plat_rf_data_block_calls;
      return before;
    },
    ccpm_get_hw_variant,
    platform_drv_wake_request,
    platform_check_wlan_rails_status,
    ccpm_pwr_ctrl_blocks_init,
    platform_power_debug_dump,
};
}  // namespace

void plat_ops_register(void) { cmnos_plat_register(&plat_cmnos_ops); }
uint8_t plat_get_restart_indicator(void) { return g_plat_ctxt.restart_indicator; }
bool plat_state_is_stopping_or_down(void) { return (plat_state | 1) == 3; }

void plat_set_cold_boot(void) {
  PLAT_LOG("==> %s:%d driver mode: %d\n", "plat_set_cold_boot", 52, plat_get_driver_mode());
  g_plat_ctxt.driver_mode = PLAT_DRIVER_MODE_COLD_BOOT_CAL;
}

// ---- the pristine copy ------------------------------------------------------------

// The initialised data of the image is one section here (the platform's own
// words live in the persistent section and are neither copied nor restored),
// so the copy is one stretch.
void wlan_copy_data(void) {
  uintptr_t start = (uintptr_t)__start_wlan_data, stop = (uintptr_t)__stop_wlan_data;
  uint32_t len = (start && stop > start) ? (uint32_t)(stop - start) : 0;
  A_ASSERT_LINE(len <= PLAT_DATA_COPY_MAX, LINE_DATA_COPY);
  if (len) memcpy(plat_data_copy_buf, __start_wlan_data, len);
  plat_data_copy_len = len;
}

const uint8_t* plat_data_copy(uint32_t* size) {
  if (size) *size = plat_data_copy_len;
  return plat_data_copy_buf;
}

// ---- register window ------------------------------------------------------------------

static void plat_mem_alloc(uint32_t cache_attr) {
  uintptr_t base;
  if (plat_mem_mmap_by_name && plat_mem_mprotect) {
    void* p = plat_mem_mmap_by_name("TORQ_HWIO_REGION", nullptr, PLAT_REG_WINDOW_SIZE, TOVU_PROT_RW, cache_attr);
    if (p == TOVU_MEM_MAP_FAILED) cmnos_assert(cmnos_assert_file_, "plat_mem_alloc", LINE_REG_WINDOW_MAP);
    base = (uintptr_t)p;
  } else {
    tovu_mem_pool_t pool;
    tovu_mem_region_t region;
    tovu_mem_region_attr_t attr;
    if (tovu_mem_pool_attach("DEFAULT_PHYSPOOL", &pool) != 0 ||
        tovu_mem_region_create(&region, PLAT_REG_WINDOW_SIZE, pool, cache_attr) != 0 ||
        tovu_mem_region_get_attr(region, &attr) != 0)
      cmnos_assert(cmnos_assert_file_, "plat_mem_alloc", LINE_REG_WINDOW_REGION);
    if (tovu_mapping_create(attr.virtual_addr, PLAT_REG_WINDOW_PHYS, PLAT_REG_WINDOW_SIZE, TOVU_PROT_RW, cache_attr) !=
        0)
      cmnos_assert(cmnos_assert_file_, "plat_mem_alloc", LINE_REG_WINDOW_REGION);
    base = attr.virtual_addr;
  }
  plat_reg_base = base;
  plat_reg_mapped = 1;
}

// ---- optional platform calls -------------------------------------------------------------

static void plat_resolve_core_user(void) {
  plat_core_user_handle = dlopen("CORE_USER.so", CORE_DL_NOW);
  if (!plat_core_user_handle) {
    PLAT_ERR("CORE_USER.so not found: optional platform calls absent");
    return;
  }
  plat_kvns_core_init = reinterpret_cast<int (*)(void)>(dlsym(plat_core_user_handle, "kvns_core_init"));
  plat_kvns_core_deinit = reinterpret_cast<int (*)(void)>(dlsym(plat_core_user_handle, "kvns_core_deinit"));
  plat_err_cb_enable = reinterpret_cast<void (*)(void)>(dlsym(plat_core_user_handle, "err_cb_enable"));
  plat_err_cb_disable = reinterpret_cast<void (*)(void)>(dlsym(plat_core_user_handle, "err_cb_disable"));
  plat_mem_mmap_by_name =
      reinterpret_cast<tovu_mem_mmap_by_name_fn>(dlsym(plat_core_user_handle, "tovu_mem_mmap_by_name"));
  plat_mem_mprotect = reinterpret_cast<tovu_mem_mprotect_fn>(dlsym(plat_core_user_handle, "tovu_mem_mprotect"));
}

// ---- WLAN stop ---------------------------------------------------------------------------

void platform_wlan_stop(void) {
  plat_set_stage(&plat_stop_stage, 1);
  plat_state = 2;
  _wal_spm_update_latency(1);
  plat_set_stage(&plat_stop_stage, 2);
  wls_stop();
  if (plat_rejuv_pending != 1) {
    // Unless the restart path has already detached them.
    plat_set_stage(&plat_stop_stage, 3);
    for (uint32_t line = 0; line < CMNOS_INTR_LINES; ++line) cmnos_isr_attach(line, 1, nullptr);
  }
  plat_set_stage(&plat_stop_stage, 4);
  ccpm_release_resource_events();
  plat_dbglog_shutdown();
  if (cmnos_thread_count()) cmnos_threads_destroy();
  plat_set_stage(&plat_stop_stage, 5);
  wlan_platform_deinit();
  plat_set_stage(&plat_stop_stage, 6);
  platform_call_state_cb_clear();
  plat_set_stage(&plat_stop_stage, 7);
}

// ---- the event loop ------------------------------------------------------------------------

// The power-pin test: each pattern written to the pin register must read back whole.
static uint32_t plat_power_pin_result(void) {
  uint32_t ok = 1;
  for (uint32_t pattern : k_pin_patterns) {
    hwio_write32(PLAT_WIN_PIN_TEST, pattern);
    if ((hwio_read32(PLAT_WIN_PIN_TEST) & pattern) != pattern) ok = 0;
  }
  return ok;
}

static void plat_cold_boot_cal_done(void) {
  wlfw_pin_connect_result_ind_msg ind = {};
  ind.pwr_pin_result_valid = 1;
  ind.pwr_pin_result = plat_power_pin_result();
  ind.rf_pin_result_valid = 1;
  ind.rf_pin_result = halphy_cal_status_word();
  wlfw_send_ind(WLFW_PIN_CONNECT_RESULT_IND, &ind, sizeof(ind));
  mcs_release_client();
  platform_wlan_stop();
  wlfw_send_fw_ready();
}

static void xri_platform_task(void) {
  for (;;) {
    plat_set_stage(&plat_start_stage, 13);
    ccpm_ccvs_plat_req(g_plat_ctxt.plat_ccpm_handle, PLAT_CCVS_PLAT_INDEX_IDLE, 2);
    plat_set_stage(&plat_start_stage, 14);
    tovu_anysignal_wait(&g_plat_ctxt.svc_signal, PLAT_SIG_ALL);
    plat_set_stage(&plat_start_stage, 15);
    ccpm_ccvs_plat_req(g_plat_ctxt.plat_ccpm_handle, PLAT_CCVS_PLAT_INDEX_ACTIVE, 2);
    g_plat_ctxt.signals_taken = tovu_anysignal_get(&g_plat_ctxt.svc_signal) & PLAT_SIG_ALL;
    plat_set_stage(&plat_start_stage, 16);
    if (g_plat_ctxt.signals_taken) {
      plat_set_stage(&plat_start_stage, 17);
      tovu_anysignal_clear(&g_plat_ctxt.svc_signal, PLAT_SIG_ALL);
    }
    plat_set_stage(&plat_start_stage, 18);
    uint32_t sigs = g_plat_ctxt.signals_taken;
    if (sigs & PLAT_SIG_XRI) {
      plat_set_stage(&plat_start_stage, 20);
      xri_csi_handle_event(g_plat_ctxt.svc_handle, &g_plat_ctxt.svc_params);
    }
    if (sigs & PLAT_SIG_COLD_BOOT_DONE) {
      plat_set_stage(&plat_start_stage, 21);
      plat_cold_boot_cal_done();
      plat_set_stage(&plat_start_stage, 22);
    }
    if (sigs & PLAT_SIG_CALL_STATE) {
      plat_set_stage(&plat_start_stage, 23);
      platform_call_state_notify_handle();
    }
    if (sigs & PLAT_SIG_REJUVENATE) {
      plat_set_stage(&plat_start_stage, 24);
      platform_rejuvenate_path();
    }
    if (sigs & PLAT_SIG_STOP) {
      plat_set_stage(&plat_start_stage, 29);
      wlfw_svc_unregister();
      plat_set_stage(&plat_start_stage, 30);
      return;
    }
  }
}

void platform_main_task(void) {
  // SoC identity, once per process.
  if (!plat_soc_id_read) {
    g_plat_ctxt.restart_indicator = 0;
    g_plat_ctxt.feature_mask = 1;
    DalDeviceHandle* chip = nullptr;
    if (DAL_DeviceAttach(DALDEVICEID_CHIPINFO, &chip) == DAL_SUCCESS && chip) {
      DalChipInfo_GetChipId(chip, &plat_soc_id_cache);
      DAL_DeviceDetach(chip);
    }
    plat_soc_id_read = 1;
  }
  g_plat_ctxt.soc_id = plat_soc_id_cache;

  // System timer.
  if (DAL_StringDeviceAttach("SystemTimer", &g_plat_ctxt.timer_handle) != DAL_SUCCESS) g_plat_ctxt.timer_handle = nullptr;
  plat_set_cold_boot();

  // Clock and power manager and the platform client.
  bool cold = plat_get_driver_mode() == PLAT_DRIVER_MODE_COLD_BOOT_CAL;
  if (ccpm_mgr_init(cold ? 1 : 0) != 0 ||
      !(g_plat_ctxt.plat_ccpm_handle = ccpm_get_client(CCPM_CLIENT_KIND_PLATFORM, "PLATFORM_CLIENT", 0))) {
    ccpm_mgr_deinit();
    A_ASSERT_LINE(0, LINE_NO_PLAT_CLIENT);
  }
  if (ccpm_ccvs_plat_req(g_plat_ctxt.plat_ccpm_handle, CCVS_FULL_REQ, 0) != 0) {
    ccpm_mgr_deinit();
    A_ASSERT_LINE(0, LINE_NO_FULL_VOLTAGE);
  }

  // Platform signals, semaphore and mutex.
  tovu_anysignal_init(&g_plat_ctxt.diag_signal);
  tovu_anysignal_init(&g_plat_ctxt.wake_signal);
  tovu_mutex_init(&g_plat_ctxt.plat_mutex);

  // Optional calls of the platform library.
  plat_resolve_core_user();

  // Pristine copy of the initialised data.
  wlan_copy_data();

  // Mark the cold boot and register the diag subsystem table.
  plat_set_cold_boot();
  diagpkt_tbl_reg(&wlan_diag_subsys_tbl);

  // Architecture version and the register window's cache attribute.
  uint32_t arch = 0;
  uint32_t cache_attr = TOVU_MEM_CACHE_UNCACHED;
  if (tovu_arch_version_get(&arch) == 0 && (arch & 0xFE) > 0x61) {
    plat_arch_above_v61 = 1;
    cache_attr = TOVU_MEM_CACHE_WB;
  }

  // Register window.
  plat_mem_alloc(cache_attr);

  // Image version records for the crash handler.
  err_set_image_version_info(wlfw_image_version_records(), wlfw_image_version_record_count());

  // Minidump.
  platform_wlan_md_init();

  // Platform information and GPIO devices.
  if (DAL_DeviceAttach(DALDEVICEID_PLATFORMINFO, &g_plat_ctxt.platform_info_handle) == DAL_SUCCESS &&
      g_plat_ctxt.platform_info_handle) {
    DalPlatformInfoPlatformInfoType info = {};
    if (DalPlatformInfo_GetPlatformInfo(g_plat_ctxt.platform_info_handle, &info) == DAL_SUCCESS) {
      g_plat_ctxt.platform_type = info.platform;
      g_plat_ctxt.platform_version = info.version;
    }
  } else {
    g_plat_ctxt.platform_info_handle = nullptr;
    g_plat_ctxt.platform_type = 0;
    g_plat_ctxt.platform_version = 0;
  }
  if (DAL_DeviceAttach(DALDEVICEID_TLMM, &g_plat_ctxt.gpio_handle) != DAL_SUCCESS) g_plat_ctxt.gpio_handle = nullptr;
  plat_dcvs_handle = PLAT_DCVS_HANDLE_NONE;

  // Default pipe tables.
  platform_ce_cfg_set_defaults();

  // Crash callback and SMP2P.
  err_crash_cb_register(wlan_platform_crash_cb);
  plat_ops_register();
  plat_restart_init();
  if (smp2p_user_init() != SMP2P_STATUS_SUCCESS ||
      smp2p_create(&plat_smp2p_handle, SMP2P_APPS, "wlan") != SMP2P_STATUS_SUCCESS)
    A_ASSERT_LINE(0, LINE_NO_SMP2P);

  // On a first start, the host capability: two clients.
  if (g_plat_ctxt.restart_indicator == 0) {
    g_plat_ctxt.host_cap.num_clients_valid = 1;
    g_plat_ctxt.host_cap.num_clients = 2;
  }
  plat_set_stage(&plat_start_stage, 1);

  // Pre-crash callbacks.
  if (err_crash_cb_reg_pre_STM(wlan_pre_stm_crash_cb_handler))
    PLAT_LOG("pre-STM crash callback registered");
  else
    PLAT_ERR("pre-STM crash callback registration failed");
  if (cmnos_misc_register_prestm_cb(platform_clk_check_prestm_handler, 0))
    PLAT_LOG("pre-crash slot 0 registered");
  else
    PLAT_ERR("pre-crash slot 0 registration failed");
  if (cmnos_misc_register_prestm_cb(platform_prestm_crash_handler, 2))
    PLAT_LOG("pre-crash slot 2 registered");
  else
    PLAT_ERR("pre-crash slot 2 registration failed");

  // Driver mode off, cold boot, and the start stages 2 and 3.
  g_plat_ctxt.driver_mode = PLAT_DRIVER_MODE_OFF;
  plat_set_cold_boot();
  plat_set_stage(&plat_start_stage, 2);
  plat_set_stage(&plat_start_stage, 3);

  // Service parameters and the board-data download records.
  g_plat_ctxt.svc_params.signal = &g_plat_ctxt.svc_signal;
  g_plat_ctxt.svc_params.sig = PLAT_SIG_XRI;
  tovu_anysignal_init(&g_plat_ctxt.svc_signal);
  plat_set_stage(&plat_start_stage, 4);
  plat_bdf_init();
  plat_set_stage(&plat_start_stage, 7);

  // The host control service.
  g_plat_ctxt.svc_instance = g_plat_ctxt.restart_indicator < 3 ? g_plat_ctxt.restart_indicator : 3;
  plat_set_stage(&plat_start_stage, 8);
  int rc = wlfw_svc_register();
  plat_set_stage(&plat_start_stage, 9);
  if (rc != 0) {
    plat_set_stage(&plat_start_stage, 10);
    cmnos_assert(cmnos_assert_file_, "xri_platform_task", LINE_HOST_SVC_REGISTER);
  }

  // Stage 12, let go of the voltage request, then run the platform task.
  plat_set_stage(&plat_start_stage, 12);
  if (ccpm_ccvs_plat_req(g_plat_ctxt.plat_ccpm_handle, CCVS_RELEASE_REQ, 0) != 0)
    cmnos_assert(cmnos_assert_file_, "xri_platform_task", LINE_START_VOLTAGE_RELEASE);

  xri_platform_task();
}

// ---- process entry ---------------------------------------------------------------------------

static void plat_xri_entry(void*) { platform_main_task(); }

static void bootstrap_xri_platform_handler(void) {
  (void)plat_interface_version;
  tovu_thread_attr_t attr;
  tovu_thread_attr_init(&attr);
  tovu_thread_attr_setname(&attr, "xri_platform");
  tovu_thread_attr_setpriority(&attr, PLAT_XRI_THREAD_PRIO);
  tovu_thread_attr_setstack(&attr, plat_xri_stack, PLAT_XRI_STACK_SIZE);
  A_ASSERT_LINE(tovu_thread_create(&plat_xri_tid, &attr, plat_xri_entry, nullptr) == TOVU_EOK, LINE_XRI_THREAD);
}

int plat_process_main(void) {
  uint32_t guard = PLAT_STACK_GUARD_PRESET;
  uint32_t random_word;
  if (PrngML_getdata(reinterpret_cast<uint8_t*>(&random_word), sizeof(random_word)) == PRNGML_ERROR_NONE)
    guard = random_word;
  else
    PLAT_ERR("main: PrngML_getdata failed");
  plat_stack_guard = guard;

  tovu_anysignal_t never;
  tovu_anysignal_init(&never);
  procinfo_tdi_client_init();
  procinfo_tdi_invoke_op(PROCINFO_TDI_HANDLE, PROCINFO_OP_SET_NAME, k_process_name, sizeof(k_process_name) - 1);
  coremain_main();
  bootstrap_xri_platform_handler();
  tovu_anysignal_wait(&never, 0x1);
  return 0;
}

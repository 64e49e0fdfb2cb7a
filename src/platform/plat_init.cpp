// Platform initialisation, the copy-engine pipe tables and the driver-mode
// switch.
//
// The host's driver-mode request runs platform_init: the clock and power
// bring-up, interrupts, the software timers and the RAM arenas once per
// bring-up, then the mode switch, which installs the host interface from the
// pipe configuration and the service-to-pipe map and starts the firmware of
// the mode (the WLAN stack, the endpoint-ping service, or nothing). The two
// tables are the pipe layer's own, worked on in place: the platform writes
// its defaults over the image's values at start-up and the host's WLAN
// configuration request replaces both. Each pipe's copy-engine interrupt
// belongs to the thread that its services name ("WLAN RT" or "WLAN BE"), or
// to none (demultiplexing mode).
#include "platform/cmc_xric.h"
#include "platform/wls/wls.h"
#include "platform/plat_init.h"

#include <string.h>

#include "hostif/ce/ce_api.h"
#include "hostif/ce/ce_ops.h"
#include "hostif/ce/copy_engine.h"
#include "hostif/htc/endpointping.h"
#include "hostif/ce/hif_api.h"
#include "hostif/ce/pipecfg_api.h"
#include "hwio.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_intr.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/cmnos_timer.h"
#include "os/plat_mem_region.h"
#include "os/wlan_data.h"
#include "platform/ccpm/ccpm.h"
#include "platform/plat_modem.h"
#include "platform/plat_restart.h"
#include "rfa/rfa_api.h"
#include "platform/plat_ctxt.h"
#include "platform/plat_log.h"
#include "platform/plat_regs.h"
#include "platform/plat_soc.h"
#include "wlan/device/wlan_init.h"
#include "wlan/device/wlan_wls.h"
#include "wlan/power/wal/wal_pm.h"
#include "whal/lputils.h"

CMNOS_ASSERT_FILE("plat_init");

// The lines the assert reasons report, named by the check.
enum : uint32_t {
  LINE_INIT_VOLTAGE_RELEASE = 1004,  // the initialisation's voltage request was not let go
};

WLAN_BSS uint8_t plat_ce_timer_flag;

static_assert(PLAT_CE_MIN_TX_ENTRIES == CE_SENDLIST_MAX + 1, "a target-to-host ring holds a whole send list");

namespace {

constexpr uint32_t PLAT_CE_MAX = PIPECFG_CE_COUNT - 1;
constexpr uint32_t PLAT_SVC_MAP_MAX = PIPECFG_SVC_MAP_ROWS - 1;
constexpr uint32_t PLAT_CE_ENGINE_DEMUX = 6;  // always in demultiplexing mode
constexpr uint32_t PLAT_CE_ENGINE_BE = 8;     // always belongs to "WLAN BE"
constexpr uint32_t PLAT_SVC_HTC_CTRL = 0x0001;  // HTC's control service (endpoint 0)
constexpr uint32_t PLAT_THREAD_MSG_COLD_BOOT_CAL = 43;
constexpr uint32_t PLAT_SMP2P_CE_ERROR = 1;  // the value written to SMP2P on a copy-engine error

// Registers and values of the bring-up.
constexpr uint32_t PLAT_WIN_BUS_CFG_BITS = 0x11530000u;
constexpr uint32_t PLAT_SHADOW_REGS = 24;
constexpr uint32_t PLAT_TRANSIENT_STATE_INIT = 4;
constexpr uint32_t PLAT_TRANSIENT_PRIO = 0xFF;
constexpr uint32_t PLAT_WLAN_PWR_ON = 6;
constexpr uint32_t PLAT_SOC_DCVS = 339;
constexpr uint32_t PLAT_SOC_NO_FLAG22 = 400;

// Platform default pipe configuration: engine, direction, entries, bytes,
// flags, multi-thread flag.
struct plat_ce_default {
  uint32_t dir, entries, nbytes, flags, mt;
};
constexpr plat_ce_default k_ce_defaults[PIPECFG_CE_COUNT] = {
    {PIPEDIR_OUT, 32, 2048, 0x20, 0},    {PIPEDIR_IN, 32, 2048, 0x10, 1},  {PIPEDIR_IN, 64, 2048, 0x20, 0},
    {PIPEDIR_OUT, 32, 2048, 0x20, 0},    {PIPEDIR_OUT, 256, 256, 0x18, 1}, {PIPEDIR_OUT, 1024, 64, 0x18, 1},
    {PIPEDIR_INOUT, 32, 16384, 0xF0, 9}, {PIPEDIR_UNUSED, 0, 0, 0x08, 0},  {PIPEDIR_IN, 32, 2048, 0x00, 0},
    {PIPEDIR_IN, 32, 2048, 0x10, 1},     {PIPEDIR_IN, 32, 2048, 0x10, 1},  {PIPEDIR_IN, 32, 2048, 0xF0, 9},
};

// Platform default service map (20 rows, the direction-2 row first).
constexpr service_to_pipe k_svc_map_defaults[] = {
    {0x0104, 2, 3}, {0x0104, 1, 2}, {0x0102, 2, 3}, {0x0102, 1, 2}, {0x0101, 2, 3}, {0x0101, 1, 2},
    {0x0103, 2, 3}, {0x0103, 1, 2}, {0x0100, 2, 3}, {0x0100, 1, 2}, {0x0001, 2, 0}, {0x0001, 1, 2},
    {0xFE00, 2, 0}, {0xFE00, 1, 2}, {0x0300, 2, 4}, {0x0300, 1, 1}, {0x0500, 2, 5}, {0x0301, 1, 9},
    {0x0302, 1, 10}, {0x0600, 1, 11},
};

constexpr uint8_t k_owner_defaults[PIPECFG_CE_COUNT] = {0x20, 0x10, 0x20, 0x20, 0x10, 0x10, 0, 0, 0, 0x10, 0x10, 0xF0};

// Owner bits of a service for wlan_svc_pipe_map_init (by group and index).
uint32_t svc_owner_bits(uint32_t service) {
  uint32_t group = service >> 8, index = service & 0xFF;
  if (group == 0 && index == 1) return PLAT_CE_OWNER_RT;
  if (group == 1 && index <= 4) return PLAT_CE_OWNER_RT;
  if (group == 3 && index <= 2) return PLAT_CE_OWNER_BE;
  if (group == 5 && index == 0) return PLAT_CE_OWNER_BE;
  if (group == 6 && index == 0) return PLAT_CE_OWNER_DEMUX;
  return 0;
}

// Rounds a ring size up to a power of two (0 stays 0).
uint32_t round_up_pow2(uint32_t v) {
  if (v == 0) return 0;
  uint64_t p = 1;
  while (p < v) p <<= 1;
  return p > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)p;
}

}  // namespace

void platform_ce_timer_expired(void) { plat_ce_timer_flag = 1; }

void platform_ce_smp2p_notify(uint32_t) { plat_send_smp2p_to_apps(PLAT_SMP2P_CE_ERROR); }

namespace {
// The copy engines' power-collapse callback, called by the WLAN core power
// domain's "CE save" and "CE restore" events.
WLAN_BSS int (*plat_ce_lowpower_cb)(uint32_t event, void* arg);
WLAN_BSS void* plat_ce_lowpower_arg;
constexpr uint32_t LINE_CE_ENGINE = 74;   // a copy-engine configuration for an engine past the last
constexpr uint32_t LINE_SVC_PIPE_MAP = 1253;   // a service-to-pipe entry that does not fit the map

uint32_t plat_ce_lowpower_event(uint32_t, uint32_t event_id, uint32_t) {
  return (uint32_t)plat_ce_lowpower_cb(event_id, plat_ce_lowpower_arg);
}

// Registers the engines' callback on events 0 (save) and 1 (restore) of the
// core domain's recipe module. The WLAN start sets the registry up first
// (wal_pm_init); engines installed without it (no WLAN start) are never
// saved.
void platform_ce_lowpower_register(int (*cb)(uint32_t event, void* arg), void* arg) {
  plat_ce_lowpower_cb = cb;
  plat_ce_lowpower_arg = arg;
  if (!g_lputils_domains) {
    PLAT_LOG("platform_ce_lowpower_register: no power-domain registry, the copy engines are not saved");
    return;
  }
  lputils_callback_register(LPUTILS_DOMAIN_CORE, LPUTILS_MODULE_CSS_RECIPE, LPUTILS_CSS_CE_SAVE,
                            plat_ce_lowpower_event, 0, "CE save");
  lputils_callback_register(LPUTILS_DOMAIN_CORE, LPUTILS_MODULE_CSS_RECIPE, LPUTILS_CSS_CE_RESTORE,
                            plat_ce_lowpower_event, 0, "CE restore");
}

// What the copy engines see of the platform: the copy-engine timer callback,
// the SMP2P notification of an engine error and the low-power registration.
// The platform's interrupt controller raises the engines' lines itself.
constexpr ce_plat_ops plat_ce_ops = {.smp2p_notify = platform_ce_smp2p_notify,
                                     .lowpower_register = platform_ce_lowpower_register,
                                     .ce_timer_expired = platform_ce_timer_expired};

// Installs HIF and sets up the copy engines' shared error line with it:
// the error handler attached to its multiplexer source and every engine's
// error enables set. Nothing else in the start sequence sets the line up,
// and an engine error would otherwise go unseen.
void plat_hif_install(void) {
  hif_module_install(plat_hif_bus_type);
  A_ASSERT(g_ce_ops.misc_irq_setup != nullptr);
  g_ce_ops.misc_irq_setup();
}
}  // namespace

void platform_set_one_ce_cfg(uint32_t engine, uint32_t direction, uint32_t entries, uint32_t max_bytes,
                             uint32_t flags, uint32_t mt_flag) {
  A_ASSERT_LINE(engine <= PLAT_CE_MAX, LINE_CE_ENGINE);
  CE_pipe_config* e = &pipecfg_target_ce_config[engine];
  e->pipenum = engine;
  e->pipedir = direction;
  e->nentries = entries;
  e->nbytes_max = max_bytes;
  e->flags = flags;
  e->reserved = 0;
  g_plat_ctxt.ce_mt_flag[engine] = (uint8_t)mt_flag;
}

int platform_set_one_svc_pipe_map(uint32_t index, uint32_t service, uint32_t direction, uint32_t pipe) {
  if (index > PLAT_SVC_MAP_MAX) {
    PLAT_ERR("svc pipe map index %u out of range", index);
    return -1;
  }
  pipecfg_target_service_to_ce_map[index] = {service, direction, pipe};
  return 0;
}

void platform_check_ce_dsr_thread_id_and_mt_flag(uint32_t service, uint32_t pipe) {
  if (pipe > PLAT_CE_MAX) return;
  uint32_t owner, mt;
  if (service == 0) return;
  if (service == 0x0001 || (service >= 0x0100 && service <= 0x0104) || service == 0xFE00) {
    owner = PLAT_CE_OWNER_RT;
    mt = PLAT_CE_MT_NONE;
  } else if ((service >= 0x0300 && service <= 0x0302) || service == 0x0500) {
    owner = PLAT_CE_OWNER_BE;
    mt = PLAT_CE_MT_BE;
  } else if (service == 0x0600) {
    owner = PLAT_CE_OWNER_DEMUX;
    mt = PLAT_CE_MT_DEMUX;
  } else {
    // No thread owns this service's interrupt; the pipe keeps what it has.
    PLAT_LOG("service 0x%x on pipe %u has no interrupt owner", service, pipe);
    return;
  }
  g_plat_ctxt.ce_owner[pipe] = (uint8_t)owner;
  g_plat_ctxt.ce_mt_flag[pipe] = (uint8_t)mt;
  pipecfg_target_ce_config[pipe].flags |= owner;
}

void platform_ce_cfg_set_defaults(void) {
  for (uint32_t e = 0; e < PIPECFG_CE_COUNT; ++e) {
    const plat_ce_default& d = k_ce_defaults[e];
    platform_set_one_ce_cfg(e, d.dir, d.entries, d.nbytes, d.flags, d.mt);
    g_plat_ctxt.ce_owner[e] = k_owner_defaults[e];
  }
  memset(pipecfg_target_service_to_ce_map, 0, sizeof(pipecfg_target_service_to_ce_map));
  uint32_t i = 0;
  for (const service_to_pipe& row : k_svc_map_defaults)
    platform_set_one_svc_pipe_map(i++, row.service_id, row.pipedir, row.pipenum);
}

uint32_t platform_wlan_cfg_validate(const wlfw_wlan_cfg_req_msg* req) {
  // The directions each pipe will have once the request is applied: cleared,
  // then the request's entries, then engine 6 forced to both directions.
  uint32_t dir[PIPECFG_CE_COUNT] = {};
  if (req->tgt_cfg_valid) {
    for (uint32_t i = 0; i < req->tgt_cfg_len; ++i) {
      const wlfw_ce_tgt_pipe_cfg& p = req->tgt_cfg[i];
      if (p.pipe_num > PLAT_CE_MAX) {
        PLAT_ERR("wlan cfg: pipe %u out of range", p.pipe_num);
        return WLFW_ERR_INVALID_ARG;
      }
      uint32_t min_entries = 0;
      if (p.pipe_dir & PIPEDIR_OUT) min_entries = PLAT_CE_MIN_RX_ENTRIES;
      if (p.pipe_dir & PIPEDIR_IN) min_entries = PLAT_CE_MIN_TX_ENTRIES;
      if (min_entries && (p.nentries < min_entries || round_up_pow2(p.nentries) > PLAT_CE_MAX_ENTRIES)) {
        PLAT_ERR("wlan cfg: pipe %u ring entries %u refused (direction %u needs %u)", p.pipe_num, p.nentries,
                 p.pipe_dir, min_entries);
        return WLFW_ERR_INVALID_ARG;
      }
      if (p.nbytes_max > PLAT_CE_MAX_NBYTES) {
        PLAT_ERR("wlan cfg: pipe %u max bytes %u refused", p.pipe_num, p.nbytes_max);
        return WLFW_ERR_INVALID_ARG;
      }
      // Engine 6 is forced to the platform's values below, whatever the host sends.
      if (p.pipe_num != PLAT_CE_ENGINE_DEMUX && (p.pipe_dir & PIPEDIR_OUT) &&
          p.nbytes_max > PLAT_CE_RX_BUF_MAX_NBYTES) {
        PLAT_ERR("wlan cfg: pipe %u max bytes %u exceed a receive buffer", p.pipe_num, p.nbytes_max);
        return WLFW_ERR_INVALID_ARG;
      }
      dir[p.pipe_num] = p.pipe_dir;
    }
  }
  dir[PLAT_CE_ENGINE_DEMUX] = PIPEDIR_INOUT;
  uint32_t ctrl_dirs = 0;
  if (req->svc_cfg_valid) {
    for (uint32_t i = 0; i < req->svc_cfg_len; ++i) {
      const wlfw_ce_svc_pipe_cfg& s = req->svc_cfg[i];
      if (s.pipe_num > PLAT_CE_MAX) {
        PLAT_ERR("wlan cfg: service 0x%x pipe %u out of range", s.service_id, s.pipe_num);
        return WLFW_ERR_INVALID_ARG;
      }
      if (s.pipe_dir == 0 || (s.pipe_dir & ~dir[s.pipe_num] & PIPEDIR_INOUT) != 0 || s.pipe_dir > PIPEDIR_INOUT) {
        PLAT_ERR("wlan cfg: service 0x%x direction %u not on pipe %u", s.service_id, s.pipe_dir, s.pipe_num);
        return WLFW_ERR_INVALID_ARG;
      }
      // Engine 6 serves the memory-copy service with the platform's forced
      // values (a transfer limit above a receive buffer): no HTC service.
      if (s.pipe_num == PLAT_CE_ENGINE_DEMUX) {
        PLAT_ERR("wlan cfg: service 0x%x on pipe %u, the memory-copy engine", s.service_id, s.pipe_num);
        return WLFW_ERR_INVALID_ARG;
      }
      if (s.service_id == PLAT_SVC_HTC_CTRL) ctrl_dirs |= s.pipe_dir;
    }
  }
  // The map replaces the whole table: without HTC's control service in both
  // directions no endpoint could ever be connected (and HTC's start would
  // find no pipe for endpoint 0).
  if (ctrl_dirs != PIPEDIR_INOUT) {
    PLAT_ERR("wlan cfg: service map without the control service 0x%x in both directions", PLAT_SVC_HTC_CTRL);
    return WLFW_ERR_INVALID_ARG;
  }
  // Shadow registers of the second form name window offsets: keep them inside the window.
  if (req->shadow_reg_v2_valid) {
    for (uint32_t i = 0; i < req->shadow_reg_v2_len; ++i) {
      if (req->shadow_reg_v2[i].addr >= HWIO_WINDOW_SIZE) {
        PLAT_ERR("wlan cfg: shadow register 0x%x outside the window", req->shadow_reg_v2[i].addr);
        return WLFW_ERR_INVALID_ARG;
      }
    }
  }
  return 0;
}

void platform_wlan_cfg_apply(const wlfw_wlan_cfg_req_msg* req) {
  memset(pipecfg_target_service_to_ce_map, 0, sizeof(pipecfg_target_service_to_ce_map));
  memset(g_plat_ctxt.ce_mt_flag, 0, sizeof(g_plat_ctxt.ce_mt_flag));
  memset(pipecfg_target_ce_config, 0, sizeof(pipecfg_target_ce_config));
  if (req->svc_cfg_valid) {
    for (uint32_t i = 0; i < req->svc_cfg_len; ++i) {
      const wlfw_ce_svc_pipe_cfg& s = req->svc_cfg[i];
      platform_check_ce_dsr_thread_id_and_mt_flag(s.service_id, s.pipe_num);
      A_ASSERT_LINE(platform_set_one_svc_pipe_map(i, s.service_id, s.pipe_dir, s.pipe_num) == 0, LINE_SVC_PIPE_MAP);
    }
  }
  if (req->tgt_cfg_valid) {
    for (uint32_t i = 0; i < req->tgt_cfg_len; ++i) {
      const wlfw_ce_tgt_pipe_cfg& p = req->tgt_cfg[i];
      platform_set_one_ce_cfg(p.pipe_num, p.pipe_dir, p.nentries, p.nbytes_max, p.flags | g_plat_ctxt.ce_owner[p.pipe_num],
                              g_plat_ctxt.ce_mt_flag[p.pipe_num]);
    }
  }
  g_plat_ctxt.ce_mt_flag[PLAT_CE_ENGINE_DEMUX] = PLAT_CE_MT_DEMUX;
  platform_set_one_ce_cfg(PLAT_CE_ENGINE_DEMUX, PIPEDIR_INOUT, 32, 16384, PLAT_CE_OWNER_DEMUX, PLAT_CE_MT_NONE);
  if ((req->shadow_reg_valid && req->shadow_reg_len) || (req->shadow_reg_v2_valid && req->shadow_reg_v2_len)) {
    hwio_abs_write32(PLAT_REG_SHADOW_CTRL, hwio_abs_read32(PLAT_REG_SHADOW_CTRL) | 0x2u);
    tovu_busywait(100);
    hwio_abs_write32(PLAT_REG_SHADOW_CTRL, hwio_abs_read32(PLAT_REG_SHADOW_CTRL) & ~0x2u);
    tovu_busywait(100);
    for (uint32_t i = 0; i < PLAT_SHADOW_REGS; ++i) {
      uint32_t v = hwio_read32(PLAT_WIN_SHADOW_BASE + 4 * i);
      if (v) PLAT_LOG("shadow reg %u = 0x%x", i, v);
    }
    platform_config_shadow_reg(req);
  }
}

void wlan_svc_pipe_map_init(void) {
  for (uint32_t i = 0; i < PIPECFG_SVC_MAP_ROWS; ++i) {
    const service_to_pipe& row = pipecfg_target_service_to_ce_map[i];
    if (row.pipenum > PLAT_CE_MAX) continue;
    pipecfg_target_ce_config[row.pipenum].flags |= svc_owner_bits(row.service_id);
  }
  pipecfg_target_ce_config[PLAT_CE_ENGINE_DEMUX].flags |= PLAT_CE_OWNER_DEMUX;
  pipecfg_target_ce_config[PLAT_CE_ENGINE_BE].flags |= PLAT_CE_OWNER_BE;
  pipecfg_module_install(plat_hif_bus_type);
  ce_plat_register(&plat_ce_ops);
  ce_module_install();
}

void wlan_start_by_mode(void) {
  wlan_svc_pipe_map_init();
  switch (plat_get_driver_mode()) {
    case 0:
    case 1:
    case 5:
      plat_hif_install();
      wlan_wls_register(&plat_wls_ops);
      wlan_main_part1();
      break;
    case 2:
      plat_hif_install();
      // The lower-MAC power management sits above the host interface, so the
      // platform runs it for the endpoint-ping service before its start.
      wal_pm_init();
      endpointping_main();
      break;
    default:
      PLAT_LOG("wlan_start_by_mode: driver mode %u starts nothing", plat_get_driver_mode());
      break;
  }
}

void platform_por_check(void) {
  PLAT_ERR("platform_init: clock and power bring-up failed, power-on-reset check");
  hwio_abs_write32(PLAT_REG_AON_CFG, hwio_abs_read32(PLAT_REG_AON_CFG) & ~0x1u);
  uint32_t v = hwio_abs_read32(PLAT_REG_AON_CFG);
  for (uint32_t i = 0; i < 10 && (v & 0x1u); ++i) {
    tovu_busywait(10);
    v = hwio_abs_read32(PLAT_REG_AON_CFG);
  }
  PLAT_ERR("platform_init: aon cfg 0x%x", v);
}

uint32_t platform_ccpm_feature_flags(const halphy_board_info* info, uint32_t soc_id, uint32_t rf_chip_id) {
  uint32_t f = 0;
  if (info->board_flags & (1u << 26)) f |= 1u << 11;
  if ((info->board_flags & (1u << 27)) || info->cfg_flag_byte) f |= 1u << 14;
  if (info->cap_byte & ((1u << 1) | (1u << 5))) f |= 1u << 12;
  if ((info->flag_byte & (1u << 3)) || (info->flag_byte & 0x7u) == 1) f |= 1u << 13;
  if (!(soc_id == PLAT_SOC_NO_FLAG22 || rf_chip_id == 0x4002 || rf_chip_id == 0x4007)) f |= 1u << 22;
  return f;
}

// The platform hooks of the OS layer that platform_init installs.
uint8_t plat_state_read(void) { return plat_state; }
tovu_rmutex_t* plat_rmutex_get(void) { return &g_plat_ctxt.plat_rmutex; }
void plat_service_signal(uint32_t bits) { tovu_anysignal_set(&g_plat_ctxt.svc_signal, bits); }

int platform_init(uint8_t hw_debug) {
  plat_set_stage(&plat_init_stage, 1);
  PLAT_LOG("==> %s:%d \n", "platform_init", 35);
  plat_set_stage(&plat_init_stage, 3);
  plat_state = 0;
  tovu_rmutex_init(&g_plat_ctxt.plat_rmutex);

  if (g_plat_ctxt.restart_indicator == 0) {
    PLAT_LOG("platform_init: hw_debug %u", hw_debug);
    if (!g_plat_ctxt.plat_ccpm_handle && plat_get_driver_mode() != PLAT_DRIVER_MODE_COLD_BOOT_CAL) {
      plat_set_stage(&plat_init_stage, 4);
      if (platform_ccpm_init() != 0) {
        platform_por_check();
        tovu_busywait(50);
        return 1;
      }
    }
    plat_set_stage(&plat_init_stage, 5);
    platform_transient_state_req(PLAT_TRANSIENT_STATE_INIT, 1, PLAT_TRANSIENT_PRIO);
    platform_auto_seq(hw_debug);
    plat_set_stage(&plat_init_stage, 6);
    PLAT_LOG("platform_init: interrupts and timers");
    cmnos_intr_init();
    cmnos_timer_init();
    plat_set_stage(&plat_init_stage, 7);
    plat_hif_bus_type = HIF_BUS_TYPE_CE;
    cmnos_allocram_regions_init();
    cmnos_timer_stats_init();
  }
  plat_set_stage(&plat_init_stage, 8);
  plat_set_stage(&plat_init_stage, 9);
  plat_set_stage(&plat_init_stage, 10);

  plat_thread_msg_handlers_register();
  plat_unit_tests_register();
  // The message-service client's operations, which the WMI service starts.
  cmc_xric_register();
  wls_register();
  wlan_start_by_mode();
  plat_set_stage(&plat_init_stage, 11);

  halphy_board_info info;
  halphy_board_info_get(&info);
  ccpm_update_flags(platform_ccpm_feature_flags(&info, g_plat_ctxt.soc_id, halphy_rfa_config_device_GetChipId()));
  if (ccpm_request_wlan_pwr(g_plat_ctxt.plat_ccpm_handle, PLAT_WLAN_PWR_ON, 0, nullptr) != 0) {
    PLAT_ERR("platform_init: WLAN power state %u refused", PLAT_WLAN_PWR_ON);
    ccpm_ccvs_plat_req(g_plat_ctxt.plat_ccpm_handle, CCVS_RELEASE_REQ, 0);
    ccpm_mgr_deinit();
    g_plat_ctxt.plat_ccpm_handle = nullptr;
  } else {
    if ((plat_get_driver_mode() == PLAT_DRIVER_MODE_FTM || plat_get_driver_mode() == PLAT_DRIVER_MODE_COLD_BOOT_CAL) &&
        !platform_kvns_core_disabled())
      mcs_start_client();
    hwio_write32(PLAT_WIN_BUS_CFG, hwio_read32(PLAT_WIN_BUS_CFG) | PLAT_WIN_BUS_CFG_BITS);
    PLAT_LOG("platform_init: bus cfg 0x%x", hwio_read32(PLAT_WIN_BUS_CFG));
  }

  plat_set_stage(&plat_init_stage, 12);
  platform_transient_state_req(PLAT_TRANSIENT_STATE_INIT, 0, PLAT_TRANSIENT_PRIO);

  const bool cold_boot_cal = plat_get_driver_mode() == PLAT_DRIVER_MODE_COLD_BOOT_CAL;
  if (!cold_boot_cal) {
    plat_set_stage(&plat_init_stage, 12);
    if (ccpm_ccvs_plat_req(g_plat_ctxt.plat_ccpm_handle, CCVS_RELEASE_REQ, 0) != 0)
      cmnos_assert(cmnos_assert_file_, "platform_ccpm_init_war", LINE_INIT_VOLTAGE_RELEASE);
    plat_set_stage(&plat_init_stage, 13);
  }

  if (g_plat_ctxt.soc_id == PLAT_SOC_DCVS && plat_dcvs_handle == PLAT_DCVS_HANDLE_NONE) platform_dcvs_open();
  // The platform is up before the cold-boot calibration is posted: its attach
  // on "WLAN RT" reads the state (the post orders the write before that read).
  plat_state = 1;

  if (cold_boot_cal) {
    plat_set_stage(&plat_init_stage, 13);
    PLAT_LOG("platform_init: cold-boot calibration");
    cmnos_thread_ctxt* rt = cmnos_thread_find_by_name("WLAN RT");
    if (rt)
      cmnos_thread_msg_send_by_any(rt, PLAT_THREAD_MSG_COLD_BOOT_CAL, (uint32_t)cmnos_thread_self_id(), 0, nullptr,
                                   nullptr);
    else
      PLAT_ERR("platform_init: no WLAN RT thread for the cold-boot calibration");
    plat_set_stage(&plat_init_stage, 14);
  }
  return 0;
}

// Cold-boot calibration set-up (driver mode 5): the host asks the firmware
// only to calibrate the radio from cold and return the results; no vdev is
// ever created.
//
//   message 43 on "WLAN RT"
//     -> minimal SoC attach (two pdevs; MAC 0 on 5180 MHz when the board
//        enables 5 GHz on PHY 0, else 2412 MHz)
//     -> PHY hardware mode 0, the 2.4 GHz list by calibration feature bits 25-26
//     -> five steps {5 GHz 80, 2.4 GHz 20, 2.4 GHz 40, 5 GHz 20, 5 GHz 40}:
//        per channel abort transmission, reset MAC 0 onto it, resume, and
//        calibrate unless the channel lies in a band the database fills
//        from its neighbours; the plan ends early past its time limit, and
//        the 5 GHz steps are skipped without 5 GHz on PHY 0
//     -> the database's valid bitmaps, the range fills of missing RX
//        DC-offset records from their nearest valid neighbours, the copy
//        of missing entries
//     -> the stored status for the host, the total time, a 200 ms sleep
//     -> bit 1 of the platform thread's signal (the hardware status
//        indication to the host)
//
// Elapsed times are (now - start) on the 32-bit microsecond counter, modulo
// 2^32, so a wrap of the counter during the plan is measured correctly.
#include "wal/core/wal_cold_boot_cal.h"

#include <string.h>

#include "halphy/cal/halphy_cal.h"
#include "halphy/halphy_api.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "plat_timer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "whal/whal_main.h"
#include "whal/whal_reset.h"
#include "wal/core/zn_wal_phy_dev_caps.h"
#include "wal/core/zn_wal_soc_dev.h"

CMNOS_ASSERT_FILE("wal_cold_boot_cal");

WLAN_DATA uint64_t g_wal_cbc_sleep_us = 200000;

namespace {

constexpr uint16_t LIST_END = 0xffff;
constexpr uint32_t BAND_5G = 1, PHY0 = 0, CAL_MAC = 0;
constexpr uint32_t DP_REASON = 2, RESUME_FLAG = 0, RESET_FLAGS = 2;
constexpr uint32_t INIT_PARAM_WORD = 2, INIT_BLOCK_BYTES = 24;
constexpr uint8_t INIT_CHAN_BYTE = 30, CAL_CHAN_BYTE = 10;
constexpr uint32_t FEATURE_LIST_SHIFT = 25, FEATURE_LIST_MASK = 3, FEATURE_SHORT_LIMIT = 1u << 1;
constexpr uint32_t CHAINMASK_SET_MARKER = 3;
// The timing record: a word per channel in plan order, a word per step, the total.
constexpr uint32_t TIMING_STEPS_AT = (uint32_t)HALPHY_CAL_TIMING_WORDS - (uint32_t)WAL_CBC_STEPS - 1;
constexpr uint32_t TIMING_TOTAL_AT = (uint32_t)HALPHY_CAL_TIMING_WORDS - 1;

// The channel lists, each ending with LIST_END.
constexpr uint16_t k2g20[4][7] = {
    {2412, 2422, 2437, 2452, 2462, 2484, LIST_END},
    {2412, 2422, 2437, 2452, 2472, 2484, LIST_END},
    {2412, 2422, 2437, 2462, 2472, 2484, LIST_END},
    {2412, 2422, 2437, 2447, 2462, 2484, LIST_END},
};
constexpr uint16_t k2g40[] = {2422, 2437, 2452, LIST_END};
constexpr uint16_t k5g20[] = {5180, 5240, 5300, 5520, 5580, 5640, 5700, 5765, 5825, 5890, LIST_END};
constexpr uint16_t k5g40[] = {5190, 5230, 5270, 5310, 5510, 5550, 5590, 5630, 5670, 5710, 5755, 5795, LIST_END};
constexpr uint16_t k5g80[] = {5210, 5290, 5530, 5610, 5690, 5775, LIST_END};

// The lists by class, their phy modes, and the step order over them.
enum : uint32_t { L_2G20, L_2G40, L_5G20, L_5G40, L_5G80, LISTS };
constexpr uint32_t kListMode[LISTS] = {11, 12, 8, 9, 10};
constexpr bool kList5g[LISTS] = {false, false, true, true, true};
constexpr uint32_t kStepOrder[WAL_CBC_STEPS] = {L_5G80, L_2G20, L_2G40, L_5G20, L_5G40};

// Channels whose centre lies where the database is filled from the
// neighbours: reset to, not calibrated.
bool calibrated(uint32_t centre) {
  return !((centre >= 2463 && centre <= 2484) || centre > 5849 || (centre >= 5250 && centre <= 5720));
}

uint32_t elapsed(uint32_t start) { return cmnos_get_time_us() - start; }

// The minimal attach configuration of the calibration (all other words 0).
WLAN_BSS uint8_t g_wal_cbc_ast_block[10];
void build_cfg(wal_attach_cfg* c) {
  memset(c, 0, sizeof *c);
  c->max_vdevs = 4;
  c->max_peers = 32;
  c->max_peer_keys = 128;
  c->max_tids = 128;
  c->max_event_handlers = 20;
  c->max_vdev_event_handlers = 4;
  c->max_data_notifiers = 4;
  const uint16_t table = 128;
  memcpy(g_wal_cbc_ast_block, &table, sizeof table);
  g_wal_cbc_ast_block[5] = 0x20;
  g_wal_cbc_ast_block[7] = 1;
  g_wal_cbc_ast_block[8] = 1;
  memcpy(&c->ast_cfg, g_wal_cbc_ast_block, sizeof g_wal_cbc_ast_block);
  c->ast_cfg.pad[0] = 7;
  c->ast_cfg.pad[1] = 7;
  c->word12 = 1;
  c->tx_desc_count = 1100;
  c->word21 = 10;
}

// The byte the design places after the phy mode (30 for the initial
// channels, 10 for the calibration channels) is the first byte of reg_info
// here: byte 12 holds the channel flags on this build, which stay 0.
void set_chan(wal_channel* ch, uint32_t mhz, uint32_t mode, uint8_t byte) {
  memset(ch, 0, sizeof *ch);
  ch->mhz = (uint16_t)mhz;
  ch->band_center_freq1 = (uint16_t)mhz;
  ch->phy_mode = mode;
  ch->reg_info[0] = byte;
}

WLAN_BSS wal_target_caps g_wal_cbc_caps;
WLAN_BSS wal_attach_cfg g_wal_cbc_cfg;

wal_soc* attach(void) {
  wal_attach_cfg& cfg = g_wal_cbc_cfg;
  build_cfg(&cfg);
  wal_soc_get_target_caps(&g_wal_cbc_caps);
  const bool five = halphy_bdf_IsBandEnabledForPhy(BAND_5G, PHY0);
  wal_channel chans[WAL_MAX_MACS];
  set_chan(&chans[0], five ? 5180 : 2412, five ? 0 : 1, INIT_CHAN_BYTE);
  set_chan(&chans[1], 2412, 1, INIT_CHAN_BYTE);
  wal_pdev_attach_param params[WAL_MAX_MACS] = {};
  for (uint32_t m = 0; m < WAL_MAX_MACS; ++m) {
    params[m].caller_rec[0] = cmnos_allocram_base(CMNOS_ARENA_GENERAL, INIT_BLOCK_BYTES);
    params[m].caller_word[0] = INIT_PARAM_WORD;
    params[m].chan = &chans[m];
    params[m].mac_addr = g_wal_cbc_caps.mac_addr;
  }
  wal_pdev** table = nullptr;
  const uint32_t r = wal_soc_attach(&table, params, &cfg);
  if (r != 0) WLAN_MSG(MSG_LEGACY_ERROR, "cold boot cal: SoC attach failed (%u)", r);
  A_ASSERT(g_wal_soc != nullptr && r == 0);
  return g_wal_soc;
}

// The lower MAC's attach takes its DMA memory from the arenas of the
// host's regions (0 and 1): a start whose host gave none (its memory not
// mapped as the remote region) cannot attach, and its plan is skipped.
bool host_arenas_made(void) {
  static constexpr uint32_t kArenas[] = {CMNOS_ARENA_SHARED, CMNOS_ARENA_LARGE};
  for (uint32_t a : kArenas) {
    const cmnos_allocram_arena* r = cmnos_allocram_get_arena(a);
    if (!r || !r->current) return false;
  }
  return true;
}

// Steps 2 and 3 on the attached SoC.
void run_plan(wal_pdev* pdev, uint32_t start, uint32_t* tr, const uint16_t* const* lists);

}  // namespace

void wal_cold_boot_cal_setup(void*, uint32_t, uint64_t, void*, void*) {
  CMNOS_ASSERT_THREAD_WHEN_RUN(WLAN_THREAD_RT);
  // The plan runs once per start of the stack: a second calibration
  // request (the host's, while the first plan runs or after it) would
  // attach a second SoC over the first and leak its memory.
  if (g_wal_soc) {
    WLAN_MSG(MSG_LEGACY_ERROR, "cold boot cal: the lower MAC is attached already, repeated calibration ignored");
    return;
  }
  uint32_t* tr = halphy_bdf_IsCalTimingEnabled() ? halphy_cal_timing_record() : nullptr;
  uint32_t start = cmnos_get_time_us();
  if (!host_arenas_made()) {
    WLAN_MSG(MSG_LEGACY_ERROR, "cold boot cal: no host memory regions, the lower MAC is not attached and no channel is calibrated");
  } else {
    // Attach and find the calibration MAC's pdev.
    attach();
    wal_pdev* pdev = g_wal_soc->pdev[CAL_MAC];
    A_ASSERT(pdev != nullptr);
    // Hardware mode, calibration features and the channel lists.
    halphy_SetHwMode(0);
    const uint32_t features = halphy_bdf_GetCalFeatureFlags(0);
    halphy_phy_state[PHY0].chainmask_changed = CHAINMASK_SET_MARKER;
    const uint16_t* lists[LISTS] = {k2g20[(features >> FEATURE_LIST_SHIFT) & FEATURE_LIST_MASK], k2g40, k5g20, k5g40,
                                    k5g80};
    WLAN_MSG(MSG_LEGACY_HIGH, "cold boot cal start");
    start = cmnos_get_time_us();
    run_plan(pdev, start, tr, lists);
  }
  // The database's valid bitmaps after the channel list, the range
  // fills from the nearest valid neighbours, the copy of missing entries.
  halphy_caldb_FillColdBootValidMasks();
  halphy_cal_ColdBootCalRange(1, 0, 1);
  halphy_cal_ColdBootCalRange(0, 0, 1);
  halphy_cal_ColdBootCalRange(1, 1, 0);
  for (uint32_t n = 0; n < 3; ++n) halphy_cal_ColdBootCalRange(0, n, 0);
  halphy_caldb_CopyMissingEntries();
  // Copy the stored calibration status to the host.
  halphy_caldb_CopyStoredStatusToHost();
  // Log and record the total time, then sleep.
  const uint32_t total = elapsed(start);
  WLAN_MSG(MSG_LEGACY_HIGH, "CBC:: Total time taken for CBC = %u us", total);
  if (tr) tr[TIMING_TOTAL_AT] = total;
  timer_sleep(g_wal_cbc_sleep_us, T_USEC, 1);
  cmnos_plat_service_signal(CMNOS_PLAT_SIG_COLD_BOOT_DONE);
}

namespace {
void run_plan(wal_pdev* pdev, uint32_t start, uint32_t* tr, const uint16_t* const* lists) {
  // Calibrate each step's channel list in order.
  const bool five = halphy_bdf_IsBandEnabledForPhy(BAND_5G, PHY0);
  uint32_t slot = 0;
  for (uint32_t s = 0; s < WAL_CBC_STEPS; ++s) {
    const uint32_t list = kStepOrder[s], mode = kListMode[list];
    WLAN_MSG(MSG_LEGACY_HIGH, "CBC:: phy mode %d cal duration so far %u us", mode, elapsed(start));
    uint8_t fb[2] = {};
    halphy_bdf_GetFeatureFlagBytes(&fb[0], &fb[1]);
    const uint32_t now = elapsed(start);
    if (fb[0] & FEATURE_SHORT_LIMIT) {
      if (now > WAL_CBC_LIMIT_SHORT_US) {
        WLAN_MSG(MSG_LEGACY_ERROR, "Cold Boot Cal, 4 second timeout: actual time taken = %d, coexFlags = %d", now,
                 fb[0]);
        break;
      }
    } else if (now > WAL_CBC_LIMIT_LONG_US) {
      WLAN_MSG(MSG_LEGACY_ERROR, "Cold Boot Cal, 8 second timeout: actual time taken = %d, coexFlags = %d", now, fb[0]);
      break;
    }
    if (kList5g[list] && !five) {
      WLAN_MSG(MSG_LEGACY_HIGH, "5G is not supported, hence skipping 5G Cold Boot Calibrations");
      continue;
    }
    const uint32_t step_start = cmnos_get_time_us();
    for (const uint16_t* f = lists[list]; *f != LIST_END; ++f, ++slot) {
      const uint32_t chan_start = cmnos_get_time_us();
      wal_channel ch;
      set_chan(&ch, *f, mode, CAL_CHAN_BYTE);
      WLAN_PRINTF(MSG_LEGACY_HIGH, "CBC:: pdev %d phy_mode %d mhz %d freq1 %d freq2 %d", (int)pdev->pdev_id,
                  (int)mode, (int)ch.mhz, (int)ch.band_center_freq1, (int)ch.band_center_freq2);
      tx_send_abort_tx(pdev, DP_REASON);
      halphy_cal_calling_context = HALPHY_CAL_CTX_NORMAL;
      whalReset(pdev->mac_ctx, &ch, 0, RESET_FLAGS, WAL_CBC_RESET_CAUSE);
      tx_send_resume_tx(pdev, RESUME_FLAG, DP_REASON);
      if (calibrated(ch.band_center_freq1)) halphy_cal_ColdBootCal(pdev->phy);
      if (tr && slot < TIMING_STEPS_AT) tr[slot] = elapsed(chan_start);
    }
    if (tr) tr[TIMING_STEPS_AT + s] = elapsed(step_start);
  }
}
}  // namespace

// Calibration framework: the sequences of the calling contexts and their
// overwrites, the method tables and module records, table generation and
// the executor.
//
// A pass turns the sequence of its context into a table, one entry per
// calibration type (the entry builders of halphy_cal_sm_gen_tables decide
// skip or run), and walks the table: each entry that runs is bracketed by
// the platform's transient-state request, by duration profiling in
// cold-boot mode, and by the factory test's channel notice; in cold-boot
// mode each entry is reported to the host's record afterwards.
#include <string.h>

#include <initializer_list>

#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_cal_sm_int.h"
#include "os/cmnos_plat_if.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"

namespace {
constexpr uint32_t E = HALPHY_CAL_SEQ_END;
constexpr uint32_t kRfChip4019 = 0x4019;
constexpr uint16_t k2484Mhz = 2484;
constexpr uint32_t kFlagAltSeq2g = 1u << 18, kFlagAltSeq5g = 1u << 19, kFlagAltVariant = 1u << 20;
constexpr uint32_t kNoTransientTypes = 0x1F041C0;   // 6, 7, 8, 14, 24 to 28
constexpr uint32_t kBoardCalProfileByte = 517;
constexpr uint32_t kTransientIds = 32;
constexpr uint32_t kMethodTables = 6;
constexpr uint32_t kModuleRecords = 8, kModuleEntries = 4;

// A sequence written out to its end marker; the rest of the 32 words is
// the end marker too.
struct seq_t {
  uint32_t w[HALPHY_CAL_SEQ_LEN];
};
constexpr seq_t seq(std::initializer_list<uint32_t> l) {
  seq_t s{};
  uint32_t i = 0;
  for (uint32_t v : l) s.w[i++] = v;
  for (; i < HALPHY_CAL_SEQ_LEN; ++i) s.w[i] = E;
  return s;
}
constexpr seq_t kSeqCtx0 = seq({0, 1, 4, 2, 3, 19, 16, 9, 17, 5, 4, 6, 7, 8, 9, 10, 4, 11, 12, 15});
constexpr seq_t kSeqMode5Ctx3 = seq({13, 4, 5});
// Index: variant flag x 4 + (context is 3) x 2 + (5 GHz mode).
constexpr seq_t kSeqMode5Alt[8] = {
    seq({0, 1, 2, 3, 19, 16, 9, 4}),        seq({0, 1, 2, 3, 19, 16, 9, 4}),        seq({}), seq({}),
    seq({0, 1, 2, 3, 19, 16, 9, 17, 5, 4}), seq({0, 1, 2, 3, 19, 16, 9, 17, 5, 4}), seq({}), seq({}),
};
constexpr seq_t kSeq4019[HALPHY_CAL_CONTEXTS] = {
    seq({1, 4, 19, 5}), seq({1, 19, 4, 5}), seq({1, 19, 4, 5}), seq({13, 4, 5}), seq({13}),
    seq({19, 4, 5, 13}), seq({4}),          seq({19, 4}),       seq({}),         seq({1, 19, 4}),
};
constexpr uint32_t calTransientStateIds[kTransientIds] = {9,  10, 12, 13, 11, 18, 32, 32, 32, 16, 19,
                                                          20, 21, 30, 32, 22, 15, 17, 29, 14, 32, 32,
                                                          32, 32, 32, 0,  0,  0,  0,  0,  0,  0};

// ---- run entries: the module trampoline and the step entries ----

uint32_t cal_module_trampoline(void* first, void*, uint32_t type) {
  const halphy_cal_module_fn hook = type < HALPHY_CAL_MAX_TYPE ? halphy_cal_module_hook[type] : nullptr;
  return hook ? hook(static_cast<halphy_phy_handle*>(first)) : 0;
}
uint32_t cal_step_nop(void*, void*, uint32_t) { return 1; }
uint32_t cal_module_returns_one(halphy_phy_handle*) { return 1; }

struct cal_method {
  halphy_cal_run_fn unused;
  halphy_cal_run_fn fn;
};
constexpr cal_method M(halphy_cal_run_fn f) { return {nullptr, f}; }
// Table 0: the run entry of each type ("ptrStandalone").
constexpr cal_method kRunMethods[HALPHY_CAL_MAX_TYPE] = {
    M(cal_module_trampoline), M(cal_module_trampoline), M(cal_module_trampoline), M(combCal_type3_hook),
    M(rxdco_sm_run),          M(combCal_sm_run),        M(nullptr),               M(nullptr),
    M(nullptr),               M(cal_module_trampoline), M(nullptr),               M(rxdco_sm_run),
    M(combCal_sm_run),        M(halphy_cal_sm_dpd_Run), M(halphy_cal_sm_mem_dpd_Run), M(nullptr),
    M(cal_module_trampoline), M(rxdco_sm_run),          M(rxdco_sm_run),          M(cal_module_trampoline),
    M(nullptr),               M(halphy_cal_pdadc_bias_run),
};
// Tables 1 to 5: the step and restore entries of the multi-step protocol;
// type 5 fills them, module types their second entry; nothing generated here
// selects them.
constexpr cal_method kStepMethods[HALPHY_CAL_MAX_TYPE] = {
    M(cal_step_nop), M(cal_step_nop), M(cal_step_nop), M(cal_step_nop), M(nullptr), M(cal_step_nop),
    M(nullptr),      M(nullptr),      M(nullptr),      M(cal_step_nop), M(nullptr), M(nullptr),
    M(nullptr),      M(cal_step_nop), M(cal_step_nop), M(nullptr),      M(cal_step_nop), M(nullptr),
    M(nullptr),      M(cal_step_nop), M(nullptr),      M(nullptr),
};
constexpr const cal_method* calTypeMethods[kMethodTables] = {kRunMethods, kStepMethods, kStepMethods,
                                                             kStepMethods, kStepMethods, kStepMethods};
// The module records (four entry points each; only entry 1 is selected).
struct cal_module_rec {
  halphy_cal_module_fn fn[kModuleEntries];
};
constexpr cal_module_rec R(halphy_cal_module_fn f) { return {{f, f, nullptr, nullptr}}; }
const cal_module_rec calModuleRecords[kModuleRecords] = {
    R(cal_module_returns_one),            // 0 DPD (type 13's run entry is called directly)
    R(halphy_adc_CalEntry),               // 1 ADC
    R(halphy_dac_CalEntry),               // 2 DAC
    R(halphy_rfa_CalEntry),               // 3 RF-chip calibration operation
    R(halphy_rfdet_CalEntry),             // 4 RF detector
    R(halphy_rfdet_TrimEntry),            // 5 RF detector trim
    R(halphy_cal_tpc_module),             // 6 TPC calibration on the channel
    R(halphy_cal_module_ready),           // 7 memory DPD
};

WLAN_BSS uint32_t halphy_cal_saved_ctx0[HALPHY_CAL_SEQ_LEN];
WLAN_BSS uint16_t halphy_cal_last_2484_freq;
WLAN_BSS uint32_t halphy_cal_last_status;

bool is_5g_mode(uint32_t mode) { return mode < 16 && (HALPHY_CAL_MODES_5G >> mode & 1); }
void copy_seq(uint32_t* dst, const uint32_t* src) { memcpy(dst, src, sizeof(uint32_t) * HALPHY_CAL_SEQ_LEN); }
}  // namespace

// The calibration context's status word that the platform reports with the
// pin status: the status of this start's last calibration table (8 every
// decision a success, 1 a calibration failed, 9 no table), 0 while none ran.
uint32_t halphy_cal_status_word(void) { return halphy_cal_last_status; }

WLAN_DATA uint32_t calCtxSequence[HALPHY_CAL_CONTEXTS][HALPHY_CAL_SEQ_LEN] = {
    {0, 1, 4, 2, 3, 19, 16, 9, 17, 5, 4, 6, 7, 8, 9, 10, 4, 11, 12, 15, E, E, E, E, E, E, E, E, E, E, E, E},
    {2, 3, 1, 0, 19, 16, 9, 17, 5, 4, 11, 12, 21, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E},
    {2, 1, 0, 19, 16, 9, 4, 5, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E},
    {13, 14, 4, 5, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E},
    {11, 12, 13, 14, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E},
    {2, 19, 16, 9, 4, 5, 13, 14, 21, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E},
    {2, 16, 4, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E},
    {19, 9, 4, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E},
    {2, 16, 18, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E},
    {0, 1, 19, 4, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E},
};
WLAN_BSS calSmEntry calSmTable[HALPHY_CAL_CONTEXTS][HALPHY_CAL_TABLE_LEN];
WLAN_BSS halphy_cal_run_fn halphy_cal_methods[6][HALPHY_CAL_MAX_TYPE];
WLAN_BSS halphy_cal_module_fn halphy_cal_module_hook[HALPHY_CAL_MAX_TYPE];

namespace {
// The second words of the six tables, laid out as the run-time arrays: every
// entry builder copies them in one block.
struct method_words {
  halphy_cal_run_fn fn[kMethodTables][HALPHY_CAL_MAX_TYPE];
};
constexpr method_words make_method_words() {
  method_words w{};
  for (uint32_t t = 0; t < kMethodTables; ++t)
    for (uint32_t i = 0; i < HALPHY_CAL_MAX_TYPE; ++i) w.fn[t][i] = calTypeMethods[t][i].fn;
  return w;
}
constexpr method_words kMethodWords = make_method_words();
}  // namespace

// The arrays are copied from constant tables and nothing else writes them,
// so after the first copy of a start (the teardown clears the arrays and
// the mark together) every builder's call finds them as it would leave them.
WLAN_BSS uint8_t halphy_cal_methods_copied;

void halphy_cal_InitMethodTables(void) {
  static_assert(sizeof kMethodWords.fn == sizeof halphy_cal_methods, "the run-time arrays' layout");
  if (halphy_cal_methods_copied) return;
  memcpy(halphy_cal_methods, kMethodWords.fn, sizeof halphy_cal_methods);
  halphy_cal_methods_copied = 1;
}

halphy_cal_module_fn halphy_cal_module_entry(uint32_t record, uint32_t sel0, uint32_t sel1) {
  const uint32_t e = sel0 * 2 + sel1;
  return record < kModuleRecords && e < kModuleEntries ? calModuleRecords[record].fn[e] : nullptr;
}

// ---- sequence overwrites -------------------------------------------------------------------------

void halphy_cal_ApplyMode5Seq(halphy_phy_handle* phy, uint32_t ctx) {
  if (plat_get_driver_mode() != PLAT_DRIVER_MODE_COLD_BOOT_CAL) return;
  copy_seq(calCtxSequence[HALPHY_CAL_CTX_NORMAL], kSeqCtx0.w);
  copy_seq(calCtxSequence[HALPHY_CAL_CTX_COLD_BOOT], kSeqMode5Ctx3.w);
  const halphy_cal_phy_info info = halphy_cal_info(phy);
  const bool five = is_5g_mode(info.phy_mode);
  const uint32_t flags = halphy_cal_board_flags();
  if (!(flags & (five ? kFlagAltSeq5g : kFlagAltSeq2g))) return;
  if (ctx != HALPHY_CAL_CTX_NORMAL && ctx != HALPHY_CAL_CTX_COLD_BOOT) return;
  const uint32_t idx = ((flags & kFlagAltVariant) ? 4u : 0u) + (ctx == HALPHY_CAL_CTX_COLD_BOOT ? 2u : 0u) + (five ? 1u : 0u);
  copy_seq(calCtxSequence[ctx], kSeqMode5Alt[idx].w);
}

void halphy_cal_SwapSeq2484(uint8_t phy_id) {
  if (plat_get_driver_mode() != PLAT_DRIVER_MODE_COLD_BOOT_CAL) return;
  const halphy_cal_phy_info info = halphy_cal_info(halphy_cal_handle(phy_id));
  const uint16_t f = info.band_center_freq1;
  if (f == k2484Mhz && halphy_cal_last_2484_freq != k2484Mhz) {
    copy_seq(halphy_cal_saved_ctx0, calCtxSequence[HALPHY_CAL_CTX_NORMAL]);
    copy_seq(calCtxSequence[HALPHY_CAL_CTX_NORMAL], calCtxSequence[HALPHY_CAL_CTX_2484]);
  } else if (f != k2484Mhz && halphy_cal_last_2484_freq == k2484Mhz) {
    copy_seq(calCtxSequence[HALPHY_CAL_CTX_2484], calCtxSequence[HALPHY_CAL_CTX_NORMAL]);
    copy_seq(calCtxSequence[HALPHY_CAL_CTX_NORMAL], halphy_cal_saved_ctx0);
  }
  halphy_cal_last_2484_freq = f;
}

// ---- the pass -------------------------------------------------------------------------------------

uint32_t halphy_cal_sm_Run(halphy_phy_handle* phy, uint32_t ctx) {
  // The database is bound at every pass; the host's record on first use.
  (void)halphy_caldb_GetMemory();
  if (!CalDBToHost) CalDBToHost = platform_get_cal_db_to_host();
  WLAN_MSG(MSG_LEGACY_MED, "CALDB Size %d", (uint32_t)HALPHY_CALDB_SIZE);
  if (ctx == HALPHY_CAL_CTX_IDLE) return HALPHY_CAL_STATUS_NO_TABLE;
  if (ctx == HALPHY_CAL_CTX_COLD_BOOT) halphy_cal_ApplyMode5Seq(phy, ctx);
  if (ctx == HALPHY_CAL_CTX_NORMAL) {
    halphy_cal_ApplyMode5Seq(phy, ctx);
    halphy_cal_SwapSeq2484(halphy_cal_info(phy).phy_id);
  }
  return generateCalSmTable(phy, ctx) ? halphy_cal_last_status : (uint32_t)HALPHY_CAL_STATUS_NO_TABLE;
}

calSmEntry* generateCalSmTable(halphy_phy_handle* phy, uint32_t ctx) {
  if (ctx >= HALPHY_CAL_CONTEXTS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "generateCalSmTable: calling context %u has no table", ctx);
    return nullptr;
  }
  uint32_t* s = calCtxSequence[ctx];
  if (halphy_cal_rf_chip() == kRfChip4019) copy_seq(s, kSeq4019[ctx].w);
  calSmEntry* table = calSmTable[ctx];
  if (halphy_cal_debug_flag)
    WLAN_MSG(MSG_LEGACY_HIGH, "CC::: generateCalSmTable=0x%x, callingContext=%d, curCalTypeIdx=%d",
             (uint32_t)(uintptr_t)table, ctx, 0);
  halphy_cal_gen_inputs in;
  halphy_cal_ReadGenInputs(phy, &in);
  uint32_t i = 0;
  // The last slot of the table keeps room for the end marker.
  for (; i + 1 < HALPHY_CAL_TABLE_LEN && s[i] != HALPHY_CAL_SEQ_END; ++i) {
    if (s[i] >= HALPHY_CAL_MAX_TYPE) {
      // Not a calibration type: marked invalid in the sequence and in the
      // table, where the executor stops.
      WLAN_MSG(MSG_LEGACY_ERROR, "generateCalSmTable: context %u entry %u holds type %u, marked invalid", ctx, i, s[i]);
      s[i] = HALPHY_CAL_SEQ_INVALID;
      table[i].calType = HALPHY_CAL_SEQ_INVALID;
      table[i].mode = 0;
      break;
    }
    table[0].curIdx = 0;
    halphy_cal_GenEntry(phy, ctx, in, s[i], &table[i]);
    if (s[i + 1] == HALPHY_CAL_SEQ_END) {
      table[i].lastIdx = (uint8_t)i;
      table[i].last = 1;
    }
  }
  if (i < HALPHY_CAL_TABLE_LEN && table[i].calType != HALPHY_CAL_SEQ_INVALID) table[i].calType = HALPHY_CAL_SEQ_END;
  halphy_cal_last_status = cal_SM_Main(phy, table);
  return table;
}

// ---- the executor ----------------------------------------------------------------------------------

namespace {
// The run entry of the entry's type with its first argument.
uint32_t standalone_run(halphy_phy_handle* phy, calSmEntry* e) {
  const uint32_t type = e->calType;
  const halphy_cal_run_fn fn = halphy_cal_methods[0][type];
  if (halphy_cal_debug_flag)
    WLAN_PRINTF(MSG_LEGACY_HIGH, "CC::: cal type idx=%d, ptrStandalone=%x, pIn=%x, pOut=%x ", type,
             (uint32_t)(uintptr_t)fn, (uint32_t)(uintptr_t)e->pIn, (uint32_t)(uintptr_t)e->pOut);
  if (!phy) return 0;
  if (!fn) return 4;
  void* first = (HALPHY_CAL_HANDLE_FIRST_TYPES >> type & 1) ? static_cast<void*>(phy) : e->pIn;
  return fn(first, e->pOut, type);
}

// The platform's transient-state request of one entry of phy `phy_id`.
void transient_state_req(uint8_t phy_id, uint32_t type, uint32_t start) {
  if (type >= kTransientIds || (kNoTransientTypes >> type & 1)) {
    WLAN_MSG(MSG_LEGACY_MED,
             "ColdBootPlatformTransientStateReq: Dummy place holder for calType %d, no need for transient state req",
             type);
    return;
  }
  // The platform's answer is not used: the calibration runs either way.
  (void)platform_transient_state_req_if(calTransientStateIds[type] & 0xFF, start, phy_id);
}
}  // namespace

uint32_t cal_SM_Main(halphy_phy_handle* phy, calSmEntry* table) {
  if (!table) return HALPHY_CAL_STATUS_NO_TABLE;
  if (halphy_cal_debug_flag)
    WLAN_PRINTF(MSG_LEGACY_HIGH, "cal_SM_Main: 0x%x, (pHandle=0x%x, smInput=0x%x, pCalSmTable=0x%x)", 0u,
             (uint32_t)(uintptr_t)phy, 0u, (uint32_t)(uintptr_t)table);
  const uint8_t drv = plat_get_driver_mode();
  const bool profile = halphy_cal_board_byte(kBoardCalProfileByte) != 0;
  // The handle's phy id is the same for every entry of the pass; the
  // channel the factory test is told of is read before each entry.
  const uint8_t phy_id = halphy_cal_info(phy).phy_id;
  uint32_t status = HALPHY_CAL_STATUS_OK;
  for (uint32_t i = 0; i < HALPHY_CAL_TABLE_LEN && table[i].calType < HALPHY_CAL_MAX_TYPE; ++i) {
    calSmEntry* e = &table[i];
    if (e->mode != 0 && e->standalone == 1) {
      const uint32_t type = e->calType;
      const bool ftm = drv == PLAT_DRIVER_MODE_FTM && halphy_cal_ftm_notify_set();
      const uint16_t mhz = ftm ? halphy_cal_info(phy).band_center_freq1 : 0;
      if (ftm) halphy_cal_ftm_notify(0, mhz, phy_id);
      transient_state_req(phy_id, type, 1);
      if (profile) ColdBootCalProfile(type, 1);
      const uint32_t r = standalone_run(phy, e);
      if (profile) ColdBootCalProfile(type, 0);
      transient_state_req(phy_id, type, 0);
      if (ftm) halphy_cal_ftm_notify(1, mhz, phy_id);
      status = r == 1 ? (uint32_t)HALPHY_CAL_STATUS_OK : (uint32_t)HALPHY_CAL_STATUS_FAILED;
    }
    if (drv == PLAT_DRIVER_MODE_COLD_BOOT_CAL &&
        (halphy_cal_calling_context == HALPHY_CAL_CTX_COLD_BOOT || halphy_cal_calling_context == HALPHY_CAL_CTX_NORMAL))
      halphy_caldb_ReportCalDoneToHost(phy, e);
  }
  return status;
}

void ColdBootPlatformTransientStateReq(halphy_phy_handle* phy, uint32_t type, uint32_t start) {
  transient_state_req(halphy_cal_info(phy).phy_id, type, start);
}

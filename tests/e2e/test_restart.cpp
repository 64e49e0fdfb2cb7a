// Restart of the WLAN stack in the same process: the restart request, the
// restart path and indication 0x39, the acknowledgement 0x3A with the
// teardown's restore of the pristine data, and the stack started again.
#include <atomic>
#include <cstring>
#include <map>

#include "bdf/bdf_image.h"
#include "core/sim_modem.h"
#include "core/sim_npa.h"
#include "core/sim_intr.h"
#include "core/sim_smp2p.h"
#include "core/sim_wlanmd.h"
#include "ctrl/ctrl_bdf.h"
#include "ctrl/ctrl_restart.h"
#include "e2e_fixture.h"
#include "hostif/ce/copy_engine.h"
#include "hostif/ce/pipecfg_api.h"
#include "hostif/htc/htc_api.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_wire.h"
#include "hw/sim_hw.h"
#include "hw/sim_rf.h"
#include "hwio.h"
#include "os/cmnos_intr.h"
#include "os/wlan_dbglog.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/plat_mem_region.h"
#include "os/wlan_thread.h"
#include "platform/plat_remote_mem.h"
#include "os/wlan_data.h"
#include "platform/plat_bdf.h"
#include "platform/plat_minidump.h"
#include "platform/plat_regs.h"
#include "platform/plat_restart.h"
#include "rfa/rfa_api.h"
#include "tests/support/rf_chip.h"
#include "whal/whal_mac_rri.h"

namespace e2e {
namespace {

// Runs `fn` on a platform thread of its own: a fatal call parks that thread
// (test mode), not the test.
void RunInThread(void (*fn)()) {
  static uint8_t stack[32768];
  tovu_thread_attr_t attr;
  tovu_thread_attr_init(&attr);
  tovu_thread_attr_setname(&attr, "failing");
  tovu_thread_attr_setstack(&attr, stack, sizeof(stack));
  tovu_thread_t tid;
  ASSERT_EQ(tovu_thread_create(&tid, &attr, [](void* f) { reinterpret_cast<void (*)()>(f)(); },
                               reinterpret_cast<void*>(fn)),
            TOVU_EOK);
  sim::wait_idle();
}

const char* const kNpaResources[] = {
    "/core/cpu/latency/usec", "/icb/arbiter", "/core/mca/clk", "/pmic/client/dvr_core",
    "/pmic/client/dvr_activity", "/pmic/client/dvr_pa", "/pmic/client/torq", "/icb/alc",
    "/core/cpu/busy", "/mcpm/stats", "/clk/kdss", "/pmic/xo/cap_fine_adj",
};

class Restart : public E2E {
 protected:
  // WLAN configuration and mission mode from firmware ready.
  void StartMission() {
    ASSERT_TRUE(Client().request(kWlanCfg, build_wlan_cfg(WlanCfgReq::typical())).success());
    ASSERT_TRUE(Client().request(kWlanMode, build_wlan_mode(0)).success());
    ASSERT_EQ(g_plat_ctxt.svc_state, 12);
    ASSERT_EQ(plat_state, 1);
  }
  // One restart: the request, its indication, the acknowledgement.
  void RestartOnce(const char* func, uint16_t line) {
    plat_set_rejuvenate_signal(2, 7, line, func);
    sim::wait_idle();
    auto ind = Client().take_indication(kRejuvenateInd);
    ASSERT_TRUE(ind.has_value());
    auto r = parse_rejuvenate_ind(*ind);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->cause, 7);
    EXPECT_EQ(r->subsystem, 2);
    EXPECT_EQ(r->line, line);
    EXPECT_EQ(plat_rejuv_stage, 6u);
    EXPECT_EQ(plat_state, 2);
    ASSERT_TRUE(Client().request(kRejuvenateAck, build_rejuvenate_ack()).success());
    EXPECT_EQ(plat_rejuv_stage, 9u);
    EXPECT_EQ(plat_state, 3);
    EXPECT_EQ(g_plat_ctxt.driver_mode, 4);
    EXPECT_EQ(g_plat_ctxt.svc_state, 10);
    EXPECT_EQ(plat_stop_stage, 107u);
    EXPECT_TRUE(Client().take_indication(kFwReadyInd).has_value());
  }
  // The initialised data equals its pristine copy.
  static void ExpectPristineData() {
    uint32_t len = 0;
    const uint8_t* copy = plat_data_copy(&len);
    ASSERT_EQ(len, (uint32_t)(__stop_wlan_data - __start_wlan_data));
    size_t first_diff = len;
    for (size_t i = 0; i < len && first_diff == len; ++i)
      if ((uint8_t)__start_wlan_data[i] != copy[i]) first_diff = i;
    EXPECT_EQ(first_diff, (size_t)len) << "initialised data differs at offset " << first_diff;
  }
  // The uninitialised data, byte for byte. Between the restore and the
  // moment a test can look, the platform thread's loop has run once (its
  // clock vote without a client opens the manager's log handle), so the
  // first restart's image is the reference of the later ones.
  static std::vector<uint8_t> BssImage() {
    return std::vector<uint8_t>(__start_wlan_bss, __stop_wlan_bss);
  }
  static size_t FirstDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
      if (a[i] != b[i]) return i;
    return a.size() == b.size() ? a.size() : std::min(a.size(), b.size());
  }
  // The WLAN start registered the copy engines' and HTC's parts of the
  // threads: "WLAN RT" serves exactly the engines its pipes give it, and
  // HTC's suspend message has its handler.
  static void ExpectStartRegisteredTheThreadSlots() {
    const wlan_thread_desc& rt = g_wlan_thread_desc[WLAN_THREAD_RT];
    uint32_t rows = 0;
    for (uint32_t ce = 0; ce < PIPECFG_CE_COUNT; ++ce) {
      const bool owned = (pipecfg_target_ce_config[ce].flags & WLAN_THREAD_CE_OWNER_RT) != 0;
      bool row = false;
      for (uint32_t i = 0; i < rt.real_dsr_count; ++i)
        row |= rt.real_dsr_table[i].sig_bit == WLAN_THREAD_CE_LINE_BASE + ce && rt.real_dsr_table[i].fn == CE_engine_dsr;
      EXPECT_EQ(owned, row) << "copy engine " << ce;
      rows += row;
    }
    EXPECT_GT(rows, 0u);
    EXPECT_EQ(g_cmnos_thread_msg_handlers[HTC_MSG_SUSPEND_CONTINUE].fn.dval, &_HTC_SuspendMsgHandler);
  }
  static std::map<std::string, int> NpaClients() {
    std::map<std::string, int> m;
    for (const char* r : kNpaResources) m[r] = sim::npa_client_count(r);
    return m;
  }
};

TEST_F(Restart, TwentyCyclesInOneProcess) {
  sim::modem_wfc_start();
  ASSERT_TRUE(Boot());
  ASSERT_TRUE(BringupToFwReady());
  ASSERT_NO_FATAL_FAILURE(StartMission());
  std::map<std::string, int> clients;
  std::vector<uint8_t> bss0;
  uint64_t dropped = sim::xri_dropped_indications();
  for (int cycle = 0; cycle < 20; ++cycle) {
    SCOPED_TRACE(testing::Message() << "cycle " << cycle);
    ASSERT_NO_FATAL_FAILURE(RestartOnce("cycle_func", (uint16_t)(100 + cycle)));
    ASSERT_NO_FATAL_FAILURE(ExpectPristineData());
    if (cycle == 0) {
      bss0 = BssImage();
      // Zero but for a few lazily opened log handles.
      size_t nonzero = 0;
      for (uint8_t b : bss0) nonzero += b != 0;
      EXPECT_LE(nonzero, 64u);
    } else {
      std::vector<uint8_t> now = BssImage();
      EXPECT_EQ(FirstDiff(now, bss0), bss0.size()) << "uninitialised data differs";
    }
    // The persistent area kept the bring-up: regions, board state, the service.
    EXPECT_NE(g_plat_mem_region[PLAT_MEM_REGION_STATIC].size, 0u);
    EXPECT_TRUE(sim::xri_service_registered(0x45, 0));
    ASSERT_NO_FATAL_FAILURE(StartMission());
    if (cycle == 0) clients = NpaClients();
    EXPECT_EQ(NpaClients(), clients);
    // One WFC connection at a time: the acknowledgement released the last one.
    EXPECT_EQ(sim::modem_wfc_clients(), 1);
    if (HasFailure()) break;
  }
  EXPECT_EQ(sim::xri_dropped_indications(), dropped);
  EXPECT_EQ(sim::modem_wfc_registrations(), 21);
  EXPECT_EQ(plat_rejuv_req_count, 20u);
  EXPECT_EQ(plat_rejuv_hist.count, 20u);
  // Ten records in a ring: the last one written was cycle 19 at index 9.
  EXPECT_EQ(plat_rejuv_hist.rec[9].line, 119);
  EXPECT_EQ(plat_rejuv_hist.rec[0].line, 110);
  EXPECT_STREQ(plat_rejuv_hist.rec[0].function_name, "cycle_func");
  EXPECT_TRUE(sim::fatal_records().empty());
}

TEST_F(Restart, FunctionNameOfMoreThan127CharactersIsNotSent) {
  ASSERT_TRUE(Boot());
  ASSERT_TRUE(BringupToFwReady());
  ASSERT_NO_FATAL_FAILURE(StartMission());
  std::string name(128, 'f');
  plat_set_rejuvenate_signal(1, 1, 5, name.c_str());
  sim::wait_idle();
  auto ind = Client().take_indication(kRejuvenateInd);
  ASSERT_TRUE(ind.has_value());
  auto r = parse_rejuvenate_ind(*ind);
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->function_name.has_value());
  EXPECT_EQ(r->line, 5);
  std::string ok(127, 'g');
  ASSERT_TRUE(Client().request(kRejuvenateAck, build_rejuvenate_ack()).success());
  ASSERT_NO_FATAL_FAILURE(StartMission());
  plat_set_rejuvenate_signal(1, 1, 6, ok.c_str());
  sim::wait_idle();
  ind = Client().take_indication(kRejuvenateInd);
  ASSERT_TRUE(ind.has_value());
  r = parse_rejuvenate_ind(*ind);
  ASSERT_TRUE(r.has_value() && r->function_name.has_value());
  EXPECT_EQ(*r->function_name, ok);
}

TEST_F(Restart, RequestWithoutRestartAllowedIsFatal) {
  ASSERT_TRUE(Boot());
  ASSERT_TRUE(BringupToFwReady());
  ASSERT_TRUE(Client().request(kFeatureMask, build_feature_mask(0)).success());
  ASSERT_NO_FATAL_FAILURE(RunInThread([] { plat_set_rejuvenate_signal(1, 1, 5, "f"); }));
  ASSERT_FALSE(sim::fatal_records().empty());
  EXPECT_EQ(plat_rejuv_hist.count, 0u);
}

// A WLAN thread that asserts with recovery allowed: the restart signal, the
// thread parked, the restart path, and the stack up again after the
// acknowledgement.
TEST_F(Restart, AssertOnWlanRtRestartsTheStack) {
  ASSERT_TRUE(Boot());
  ASSERT_TRUE(BringupToFwReady());
  ASSERT_NO_FATAL_FAILURE(StartMission());
  ASSERT_EQ(cmnos_thread_count(), 9u);
  platform_set_recovery_flags(CMNOS_PLAT_RECOVERY_ALLOWED | CMNOS_PLAT_RECOVERY_ASSERTS);
  constexpr uint32_t kTestMsg = 44;
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(
      kTestMsg, [](void*, uint32_t, uint64_t, void*, void*) { cmnos_assert("test", "rt_handler", 77); });
  cmnos_thread_ctxt* rt = cmnos_thread_find_by_name("WLAN RT");
  ASSERT_NE(rt, nullptr);
  cmnos_thread_msg_send_by_any(rt, kTestMsg, 0, 0, nullptr, nullptr);
  sim::wait_idle();
  EXPECT_TRUE(sim::fatal_records().empty());
  EXPECT_STREQ(cmnos_assert_reason(), "Asserted in test:rt_handler:77");
  auto ind = Client().take_indication(kRejuvenateInd);
  ASSERT_TRUE(ind.has_value());
  auto r = parse_rejuvenate_ind(*ind);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->line, 77);
  EXPECT_EQ(r->cause, 0);
  EXPECT_EQ(r->subsystem, 0);
  EXPECT_EQ(r->function_name.value_or(""), "rt_handler");
  EXPECT_EQ(plat_rejuv_stage, 6u);
  ASSERT_TRUE(Client().request(kRejuvenateAck, build_rejuvenate_ack()).success());
  // The teardown cleared the OS layer's recovery flag and crash reason with
  // the rest of the uninitialised data: the next failure can restart again.
  EXPECT_EQ(cmnos_assert_recovery_flag(), 0u);
  ASSERT_NO_FATAL_FAILURE(StartMission());
  EXPECT_EQ(cmnos_thread_count(), 9u);
  EXPECT_TRUE(sim::fatal_records().empty());
}

// The interrupt layer starts over with the stack: after each of three
// restarts the teardown has left it as at process start (no enable bit, the
// multiplexer mutex no longer registered), and the next start made its mutexes
// anew and left them free, with the enable mask of a first start (a line
// enabled before the restarts is not enabled any more).
TEST_F(Restart, InterruptLayerStartsOverWithEveryStart) {
  ASSERT_TRUE(Boot());
  ASSERT_TRUE(BringupToFwReady());
  ASSERT_NO_FATAL_FAILURE(StartMission());
  const uint64_t first_start_mask = cmnos_intr_sw_enable_mask();
  constexpr uint32_t kExtraLine = 5;  // not attached by cmnos_intr_init
  ASSERT_FALSE(first_start_mask & (1ull << kExtraLine));
  cmnos_intr_unmask_inum(kExtraLine);
  auto registered = [](const cmnos_rmutex_t* m) {
    const cmnos_rmutex_t* head = cmnos_rmutex_list_head();
    for (const cmnos_rmutex_t* r = head; r; r = r->next == head ? nullptr : r->next)
      if (r == m) return true;
    return false;
  };
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(testing::Message() << "restart " << cycle);
    ASSERT_NO_FATAL_FAILURE(RestartOnce("intr_cycle", (uint16_t)(200 + cycle)));
    EXPECT_EQ(cmnos_intr_sw_enable_mask(), 0u);
    EXPECT_FALSE(registered(&g_cmnos_intmux.mutex));
    ASSERT_NO_FATAL_FAILURE(StartMission());
    EXPECT_EQ(cmnos_intr_sw_enable_mask(), first_start_mask);
    EXPECT_TRUE(registered(&g_cmnos_intmux.mutex));
  }
  // Another thread takes both, nested (they are recursive mutexes again, not
  // zeroed memory), and releases them; the multiplexer source it enables
  // reaches the unmask register. A mutex left held or not made would keep it
  // from getting there.
  static std::atomic<bool> through{false};
  constexpr uint32_t kSource = 3;
  static uint8_t stack[16384];
  tovu_thread_attr_t attr;
  tovu_thread_attr_init(&attr);
  tovu_thread_attr_setname(&attr, "intr-user");
  tovu_thread_attr_setstack(&attr, stack, sizeof(stack));
  tovu_thread_t tid;
  ASSERT_EQ(tovu_thread_create(&tid, &attr,
                               [](void*) {
                                 cmnos_intr_lock();
                                 cmnos_intr_mask_inum(kExtraLine);
                                 cmnos_intr_restore();
                                 cmnos_rmutex_lock(&g_cmnos_intmux.mutex);
                                 cmnos_dsr_attach(cmnos_intmux_id(kSource), [](void*) { return 0; }, nullptr);
                                 cmnos_rmutex_unlock(&g_cmnos_intmux.mutex);
                                 through = true;
                               },
                               nullptr),
            TOVU_EOK);
  ASSERT_TRUE(sim::wait_idle(2000));
  EXPECT_TRUE(through.load());
  EXPECT_EQ(tovu_thread_join(tid, nullptr), TOVU_EOK);
  EXPECT_EQ(cmnos_intr_sw_enable_mask(), first_start_mask);
  EXPECT_EQ(g_cmnos_intmux.enabled & (1ull << kSource), 1ull << kSource);
  EXPECT_EQ(hwio_read32(CMNOS_INTMUX_UNMASK_LO) & (1u << kSource), 1u << kSource);
  EXPECT_EQ(tovu_rmutex_trylock(&g_cmnos_intmux.mutex.os), 0);
  tovu_rmutex_unlock(&g_cmnos_intmux.mutex.os);
  EXPECT_TRUE(sim::fatal_records().empty());
}

// What wlan-sim runs: boot with the default board file, restart, boot again.
TEST_F(Restart, ColdStartRestartAndStartAgainWithTheDefaultBoardFile) {
  halphy_test_phy_count = 0;  // the product's one phy, whose fix-ups settle on hardware mode 0
  ASSERT_TRUE(Boot());
  BringupResult r = ctrl_bringup_steps(Client(), BringupOptions());
  ASSERT_TRUE(r.ok) << r.failure;
  std::vector<uint8_t> board = host::bdf::default_image();
  ASSERT_EQ(board.size(), 26328u);
  ASSERT_EQ(board_file_xor(board), 0xFFFF);
  EXPECT_EQ(ctrl_cold_start(Client(), board), "");
  EXPECT_EQ(g_plat_ctxt.dl_bdf_checksum_good, 1u);
  EXPECT_EQ(ctrl_mission_start(Client()), "");
  EXPECT_EQ(g_plat_ctxt.svc_state, 12);
  ExpectStartRegisteredTheThreadSlots();
  plat_set_rejuvenate_signal(3, 1, 42, "wlan_sim");
  sim::wait_idle();
  ASSERT_TRUE(Client().take_indication(kRejuvenateInd).has_value());
  EXPECT_EQ(ctrl_restart_cycle(Client()), "");
  EXPECT_EQ(g_plat_ctxt.svc_state, 12);
  EXPECT_EQ(cmnos_thread_count(), 9u);
  // The teardown cleared the registrations with the rest of the
  // uninitialised data; the start made them again.
  ExpectStartRegisteredTheThreadSlots();
  // The board data survived the teardown, as the chip fix-ups of the first
  // start left it: hardware mode 0 alone (disable mask 0xE), checksum refreshed.
  host::bdf::Board fixed;
  fixed.hw_mode_disable = 0xE;
  board = host::bdf::build(fixed);
  EXPECT_EQ(0, memcmp(platform_get_bdf_addr(), board.data(), board.size()));
}

TEST_F(Restart, MinidumpRegionsAfterTheRemoteRegion) {
  ASSERT_TRUE(Boot());
  BringupOptions opt;
  opt.remote_region = true;
  BringupResult r = ctrl_bringup_steps(Client(), opt);
  ASSERT_TRUE(r.ok) << r.failure;
  auto regions = sim::wlanmd_regions();
  ASSERT_EQ(regions.size(), 4u);
  EXPECT_EQ(regions[0].name, "0_wlan_md_rw");
  EXPECT_EQ(regions[0].type, 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(regions[1 + i].name, std::to_string(i) + "_wlan_md_msa");
    EXPECT_EQ(regions[1 + i].type, 1u);
    EXPECT_EQ(regions[1 + i].size, g_plat_remote_mem.area[i].size);
  }
  // The feature mask's bit 4 switches the regions off, a mask without it on.
  ASSERT_TRUE(Client().request(kFeatureMask, build_feature_mask(0x11)).success());
  EXPECT_EQ(sim::wlanmd_enabled(), 0);
  ASSERT_TRUE(Client().request(kFeatureMask, build_feature_mask(0x1)).success());
  EXPECT_EQ(sim::wlanmd_enabled(), 1);
  EXPECT_EQ(plat_md_enabled, 1);
  // More than ten regions: the later ones are dropped.
  static uint8_t extra[16];
  for (int i = 0; i < 8; ++i) platform_wlan_md_add_region((uintptr_t)extra, sizeof(extra), "x", 3);
  EXPECT_EQ(plat_md_valid_entries, 10u);
  EXPECT_TRUE(sim::diag_contains("platform_wlan_md_valid_entries reached its max limit, skip add region"));
}

TEST_F(Restart, MinidumpDriverThatDoesNotOpen) {
  sim::wlanmd_set_open_ok(false);
  ASSERT_TRUE(Boot());
  EXPECT_TRUE(sim::diag_contains("platform_wlan_md_init : Error opening TDI client handle."));
  BringupOptions opt;
  opt.remote_region = true;
  ASSERT_TRUE(ctrl_bringup_steps(Client(), opt).ok);
  EXPECT_TRUE(sim::diag_contains("PLATFORM_WLAN_MD_add_regions : No entry added as TDI handle not intialized."));
  ASSERT_TRUE(Client().request(kFeatureMask, build_feature_mask(0x1)).success());
  EXPECT_TRUE(sim::diag_contains("platform_wlan_md_config : No open tdi handle for minidump"));
  EXPECT_EQ(sim::wlanmd_add_calls(), 0);
}

// The restart path detaches every interrupt line and turns the debug log
// off before the WLAN threads go; a driver-mode request before the
// acknowledgement is refused; the acknowledgement's teardown runs the WLAN
// subsystem's power-down sequence.
TEST_F(Restart, PathDetachesTheLinesStopsTheLogAndRefusesModesUntilTheAcknowledgement) {
  ASSERT_TRUE(Boot());
  // The remote-region path: its general area is arena 1, which the debug log's buffers need.
  BringupOptions opt;
  opt.remote_region = true;
  BringupResult r = ctrl_bringup_steps(Client(), opt);
  ASSERT_TRUE(r.ok) << r.failure;
  ASSERT_TRUE(Client().request(kCalReport, build_cal_report({})).success());
  ctrl_cold_boot_cal_wait();
  ASSERT_TRUE(Client().take_indication(kFwReadyInd).has_value());
  ASSERT_NO_FATAL_FAILURE(StartMission());
  std::vector<uint32_t> attached;
  for (uint32_t line = 0; line < CMNOS_INTR_LINES; ++line) {
    const uint32_t inum = cmnos_intr_line_inum(line);
    if (inum && sim::intr_registered(inum)) attached.push_back(inum);
  }
  ASSERT_FALSE(attached.empty());
  // The debug log as the WMI service starts it (the stack start here does not).
  wlan_log_init();
  wlan_log_set_host_enable(1);
  wlan_log_set_host_reporting(1);
  ASSERT_EQ(g_wlan_log.enabled, 1u);
  plat_set_rejuvenate_signal(2, 7, 60, "log_off");
  sim::wait_idle();
  ASSERT_TRUE(Client().take_indication(kRejuvenateInd).has_value());
  for (uint32_t inum : attached) EXPECT_FALSE(sim::intr_registered(inum)) << "interrupt " << inum;
  EXPECT_EQ(g_wlan_log.enabled, 0u);
  EXPECT_EQ(g_wlan_log.host_reporting, 0u);
  // Writers find the log off: nothing is handed to the destroyed "WLAN RT".
  // (more than 23 full buffers would otherwise be sent unasked)
  const uint32_t sends = g_wlan_log.sends;
  for (int i = 0; i < 4000; ++i) wlan_log_write(8, wlan_log_ctl(1, 7, 0));
  sim::wait_idle();
  EXPECT_EQ(g_wlan_log.sends, sends);
  // A mode request before the acknowledgement finds no threads and no locks: refused.
  const uint8_t state = g_plat_ctxt.svc_state;
  EXPECT_TRUE(Client().request(kWlanMode, build_wlan_mode(3)).failed_with(kErrInvalidState));
  EXPECT_TRUE(Client().request(kWlanMode, build_wlan_mode(0)).failed_with(kErrInvalidState));
  EXPECT_TRUE(sim::diag_contains("wlfw: driver mode 3 refused, a restart is pending"));
  EXPECT_EQ(g_plat_ctxt.svc_state, state);
  EXPECT_EQ(plat_state, 2);
  sim::hw::set_access_log(true);
  sim::hw::clear_log();
  ASSERT_TRUE(Client().request(kRejuvenateAck, build_rejuvenate_ack()).success());
  // The power-down sequence: sleep request, then the wake trigger.
  EXPECT_EQ(sim::hw::writes_to(sim::hw::win(PLAT_WIN_SR_CTL)), (std::vector<uint32_t>{1u, 2u}));
  EXPECT_TRUE(Client().take_indication(kFwReadyInd).has_value());
  ASSERT_NO_FATAL_FAILURE(StartMission());
  EXPECT_TRUE(sim::fatal_records().empty());
}

// A restart indication that reached no client (the host did not enable
// 0x39) leaves the acknowledgement refused: nobody was told.
TEST_F(Restart, IndicationThatReachedNoClientKeepsTheAcknowledgementClosed) {
  ASSERT_TRUE(Boot());
  ASSERT_TRUE(BringupToFwReady());
  ASSERT_NO_FATAL_FAILURE(StartMission());
  IndRegisterReq reg = IndRegisterReq::all(BringupOptions().client_id);
  reg.rejuvenate.reset();
  ASSERT_TRUE(Client().request(kIndRegister, build_ind_register(reg)).success());
  plat_set_rejuvenate_signal(2, 7, 61, "nobody_told");
  sim::wait_idle();
  EXPECT_FALSE(Client().take_indication(kRejuvenateInd).has_value());
  EXPECT_EQ(plat_rejuv_stage, 6u);
  EXPECT_TRUE(sim::diag_contains("platform_rejuvenate_path: restart indication reached no client"));
  EXPECT_EQ(g_plat_ctxt.rejuv_ind_sent, 0);
  EXPECT_TRUE(Client().request(kRejuvenateAck, build_rejuvenate_ack()).failed_with(kErrInvalidState));
  EXPECT_EQ(plat_rejuv_pending, 1);
  EXPECT_EQ(plat_state, 2);
}

// A MAC count kept by the platform beyond the MAC layer's contexts (a
// corrupted kept word) is bounded where the restart path walks the MACs:
// logged, the two contexts served, no read past them.
TEST_F(Restart, PathBoundsTheMacCountByTheMacContexts) {
  ASSERT_TRUE(Boot());
  ASSERT_TRUE(BringupToFwReady());
  ASSERT_NO_FATAL_FAILURE(StartMission());
  plat_hw_variant = 5;
  plat_set_rejuvenate_signal(2, 7, 62, "many_macs");
  sim::wait_idle();
  EXPECT_TRUE(Client().take_indication(kRejuvenateInd).has_value());
  EXPECT_TRUE(sim::diag_contains("platform_rejuvenate_path: 5 MACs kept, the MAC layer has 2"));
  EXPECT_EQ(0, sim::fatal_count());
}

// Unit-test module 45 of the WMI unit-test command dumps the restart history
// to diag, oldest first.
TEST_F(Restart, UnitTestModule45DumpsTheRestartHistory) {
  ASSERT_TRUE(Boot());
  ASSERT_TRUE(BringupToFwReady());
  ASSERT_NO_FATAL_FAILURE(StartMission());
  ASSERT_NO_FATAL_FAILURE(RestartOnce("first_func", 101));
  ASSERT_NO_FATAL_FAILURE(StartMission());
  ASSERT_NO_FATAL_FAILURE(RestartOnce("second_func", 102));
  ASSERT_NO_FATAL_FAILURE(StartMission());
  // The command as the WMI dispatcher hands it over: the fixed structure
  // (tag 327: vdev, module, argument count, token) and an empty word array.
  uint32_t fixed[5] = {327u << 16 | 16, 0, PLAT_UT_MODULE_REJUV_HISTORY, 0, 0};
  wmitlv_array_entry tlvs[2] = {{fixed, 1, 0}, {nullptr, 0, 0}};
  wlan_unit_test_cmd_handler(nullptr, WMI_UNIT_TEST_CMDID, tlvs, sizeof fixed);
  EXPECT_TRUE(sim::diag_contains("restart history: 2 requests, the last 2 follow"));
  EXPECT_TRUE(sim::diag_contains("restart history 0: subsystem 2 cause 7 line 101"));
  EXPECT_TRUE(sim::diag_contains(" in first_func"));
  EXPECT_TRUE(sim::diag_contains("restart history 1: subsystem 2 cause 7 line 102"));
}

int g_crash_cb_runs = 0;
TEST_F(Restart, CrashAndPreCrashCallbacks) {
  ASSERT_TRUE(Boot());
  ASSERT_TRUE(BringupToFwReady());
  ASSERT_NO_FATAL_FAILURE(StartMission());
  // The pre-crash handler runs the OS layer's slots: slot 2 tells the
  // application processor (SMP2P value 2).
  wlan_pre_stm_crash_cb_handler();
  auto v = sim::smp2p_values("wlan");
  ASSERT_FALSE(v.empty());
  EXPECT_EQ(v.back(), 2u);
  cmnos_misc_register_crash_cb([] { ++g_crash_cb_runs; });
  wlan_platform_crash_cb();
  EXPECT_EQ(g_crash_cb_runs, 1);
  EXPECT_EQ(plat_crash_cb_calls, 1u);
  EXPECT_EQ(plat_crash_stage & 0x7, 0x7u);
  EXPECT_EQ(plat_crash_stage & 0x3000, 0x3000u);
  EXPECT_TRUE(sim::diag_contains("wlan_platform_crash_cb: TORQ_AXI_M_CBCR"));
  EXPECT_FALSE(sim::smp2p_user_open());  // closed by the crash callback
  // Without WLAN power the callback stops after its register dump.
  g_crash_cb_runs = 0;
  g_plat_ctxt.wlan_powered = 0;
  wlan_platform_crash_cb();
  EXPECT_EQ(g_crash_cb_runs, 0);
  EXPECT_EQ(plat_crash_stage, 0x3001u);
}

// The retention lists are written at run time (the RF driver's patch here);
// the default restart brings their first words back with the rest of the
// initialised data.
TEST_F(Restart, RetentionListsHoldTheirInitialWordsAfterTheRestart) {
  ASSERT_TRUE(Boot());
  BringupResult r = ctrl_bringup_steps(Client(), BringupOptions());
  ASSERT_TRUE(r.ok) << r.failure;
  EXPECT_EQ(ctrl_cold_start(Client(), host::bdf::default_image()), "");
  EXPECT_EQ(ctrl_mission_start(Client()), "");
  const whal_rri_subtable& s = whal_mac_rri_func_table[7].subtables[0];
  const std::vector<uint32_t> initial(s.words, s.words + (s.header >> 16));
  whal_mac_rri_table_update_write_only_config(0x11, 0x22, 0x33);
  const std::vector<uint32_t> patched(s.words, s.words + (s.header >> 16));
  ASSERT_NE(initial, patched);
  plat_set_rejuvenate_signal(3, 1, 42, "wlan_sim");
  sim::wait_idle();
  ASSERT_TRUE(Client().take_indication(kRejuvenateInd).has_value());
  EXPECT_EQ(ctrl_restart_cycle(Client()), "");
  const whal_rri_subtable& t = whal_mac_rri_func_table[7].subtables[0];
  EXPECT_EQ(initial, std::vector<uint32_t>(t.words, t.words + (t.header >> 16)));
  EXPECT_TRUE(sim::fatal_records().empty());
}

// The RF chip's efuse array is read into the block the platform keeps over
// restarts at the cold start's calibration (the block's first hand-out) and
// again at the mission start (its first reuse). Restarts in driver mode 0
// keep the block from then on; a start in driver mode 1 reads it again.
// Each start sees efuse byte 7 changed in the chip: the driver's byte shows
// whether the array was read again.
TEST_F(Restart, RfEfuseReadAtBootKeptOverRestartsInMode0AndReadAgainInMode1) {
  namespace rf = sim::hw::rf;
  test_rf::set_chip(0x4001, 0x300);
  sim::hw::set_access_log(true);
  struct Undo {
    ~Undo() {
      sim::hw::set_access_log(false);
      test_rf::set_chip(0);
    }
  } undo;
  // Words of the array the firmware read since the last clear.
  auto words_read = [] {
    uint32_t n = 0;
    for (uint32_t b = 0; b < 512; ++b) n += sim::hw::read_count(sim::hw::win(0x280800 + 4 * b)) != 0;
    return n;
  };
  auto bump = [] {
    rf::set_efuse(7, (uint8_t)(rf::efuse(7) + 1));
    sim::hw::clear_log();
  };
  auto start = [this](uint32_t mode) -> std::string {
    if (!Client().request(kWlanCfg, build_wlan_cfg(WlanCfgReq::typical())).success()) return "WLAN_CFG";
    if (!Client().request(kWlanMode, build_wlan_mode(mode)).success()) return "WLAN_MODE";
    return "";
  };
  auto restart = [this, &start](uint32_t mode) -> std::string {
    plat_set_rejuvenate_signal(3, 1, 42, "wlan_sim");
    sim::wait_idle();
    if (!Client().take_indication(kRejuvenateInd)) return "REJUVENATE_IND";
    if (!Client().request(kRejuvenateAck, build_rejuvenate_ack()).success()) return "REJUVENATE_ACK";
    if (!Client().take_indication(kFwReadyInd)) return "FW_READY";
    return start(mode);
  };

  ASSERT_TRUE(Boot());
  BringupResult r = ctrl_bringup_steps(Client(), BringupOptions());
  ASSERT_TRUE(r.ok) << r.failure;
  EXPECT_EQ(ctrl_cold_start(Client(), host::bdf::default_image()), "");
  EXPECT_EQ(words_read(), 512u) << "the cold start reads the whole array";
  bump();
  ASSERT_EQ(start(0), "");
  EXPECT_EQ(words_read(), 512u) << "the mission start reads it again";
  EXPECT_EQ(halphy_rfa_efuse_device_ReadByte(7), rf::efuse(7));

  const struct {
    uint32_t mode;
    bool reread;
  } restarts[] = {{0, false}, {0, false}, {1, true}, {0, false}, {1, true}};
  for (size_t i = 0; i < std::size(restarts); ++i) {
    SCOPED_TRACE(testing::Message() << "restart " << i + 1 << " into driver mode " << restarts[i].mode);
    bump();
    ASSERT_EQ(restart(restarts[i].mode), "");
    EXPECT_EQ(g_plat_ctxt.driver_mode, restarts[i].mode);
    if (restarts[i].reread) {
      EXPECT_EQ(words_read(), 512u);
    } else {
      EXPECT_LT(words_read(), 512u) << "only the identity's few bytes";
      EXPECT_EQ(sim::hw::read_count(sim::hw::win(0x280800 + 4 * 7)), 0u);
    }
    EXPECT_EQ(halphy_rfa_efuse_device_ReadByte(7) == rf::efuse(7), restarts[i].reread);
  }
  EXPECT_TRUE(sim::diag_contains("Efuse Content Already Cached"));
  EXPECT_TRUE(sim::fatal_records().empty());
}

}  // namespace
}  // namespace e2e

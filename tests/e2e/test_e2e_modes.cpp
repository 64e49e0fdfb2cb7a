// The driver-mode request and the mode switch, the WLAN configuration
// tables, shutdown, and the small requests.
#include "core/sim_dcvs.h"
#include "e2e_fixture.h"
#include "os/cmnos_thread.h"
#include "hostif/htc/endpointping.h"
#include "hostif/ce/hif.h"
#include "hw/sim_hw.h"
#include "hostif/ce/pipecfg_api.h"
#include "os/cmnos_thread_msg.h"
#include "platform/plat_modem.h"
#include "platform/plat_soc.h"
#include "platform/wlfw/wlfw_svc.h"
#include "wal/core/wal_cold_boot_cal.h"

namespace e2e {
namespace {

class Modes : public E2E {
 protected:
  // Firmware ready, then the typical WLAN configuration (state 11). The
  // calibration start's stack is torn down by then, so that tests see only
  // what their own request starts.
  void ToWlanCfg(const WlanCfgReq& cfg = WlanCfgReq::typical()) {
    ASSERT_TRUE(BringupToFwReady());
    ASSERT_TRUE(Client().request(kWlanCfg, build_wlan_cfg(cfg)).success());
    ASSERT_EQ(g_plat_ctxt.svc_state, 11);
    // Forget the calibration start's installation, so that tests see their own.
    memset(&g_hif_ops, 0, sizeof(g_hif_ops));
    ASSERT_FALSE(stack_started());
    ASSERT_EQ(threads_listed(), 0u);
  }
  static bool hif_installed() { return g_hif_ops.send != nullptr; }
  // The WLAN stack start ran: "WLAN RT" handles the cold-boot calibration's
  // thread message (43), which only the stack start binds.
  static bool stack_started() {
    return g_cmnos_thread_msg_handlers[kColdBootCalMsg].fn.dval == &wal_cold_boot_cal_setup;
  }
  // The threads on the list cmnos_threads_create made.
  static uint32_t threads_listed() {
    uint32_t n = 0;
    for (const cmnos_thread_ctxt* t = cmnos_thread_list_head(); t; t = t->next) ++n;
    return n;
  }
  static constexpr uint32_t kColdBootCalMsg = 43;
};

TEST_F(Modes, ColdBootCalibrationStartsTheStackInModeFive) {
  ASSERT_TRUE(Boot());
  BringupResult r = ctrl_bringup_steps(Client(), BringupOptions());
  ASSERT_TRUE(r.ok) << r.failure;
  // The report starts the stack in mode 5 (without the platform vote); the
  // calibration on "WLAN RT" ends by raising the platform thread's bit 1:
  // pin status, the stack stopped and torn down, firmware ready.
  ASSERT_TRUE(Client().request(kCalReport, MsgWriter().tlv(0x01, ValueWriter().count(0, 5)).bytes()).success());
  ctrl_cold_boot_cal_wait();
  EXPECT_EQ(plat_hif_bus_type, 9u);
  EXPECT_EQ(plat_init_stage, 14u);  // the mode-5 branch, without the platform vote
  EXPECT_TRUE(sim::diag_contains("MCS client not started"));  // no MCS service in this test
  auto pin = Client().take_indication(kPinConnectResultInd);
  ASSERT_TRUE(pin.has_value());
  ASSERT_NE(find_tlv(pin->tlvs, 0x10), nullptr);
  EXPECT_EQ(find_tlv(pin->tlvs, 0x11), nullptr);
  EXPECT_NE(find_tlv(pin->tlvs, 0x12), nullptr);
  EXPECT_TRUE(Client().take_indication(kFwReadyInd).has_value());
  EXPECT_EQ(g_plat_ctxt.svc_state, 10);
  EXPECT_EQ(plat_stop_stage, 7u);
  EXPECT_EQ(plat_state, 3);  // torn down
  EXPECT_EQ(cmnos_thread_count(), 0u);
  EXPECT_TRUE(sim::diag_contains("MCS value 0, nothing to deregister"));
  EXPECT_EQ(plat_start_stage, 14u);
}

TEST_F(Modes, ModeZeroInstallsHifAndStartsTheStack) {
  ASSERT_TRUE(Boot());
  ASSERT_NO_FATAL_FAILURE(ToWlanCfg());
  ASSERT_TRUE(Client().request(kWlanMode, build_wlan_mode(0)).success());
  EXPECT_EQ(g_plat_ctxt.svc_state, 12);
  EXPECT_TRUE(hif_installed());
  // The stack started once: the nine WLAN threads and the calibration message.
  EXPECT_TRUE(stack_started());
  EXPECT_EQ(threads_listed(), (uint32_t)CMNOS_THREAD_COUNT);
  EXPECT_EQ(cmnos_thread_count(), (uint32_t)CMNOS_THREAD_COUNT);
  EXPECT_EQ(sim::fatal_count(), 0);
  EXPECT_EQ(g_ep_ping.htc, nullptr);
  EXPECT_TRUE(sim::diag_contains("WFC xri_client_get_service_instance() returns error"));
  EXPECT_NE(plat_wfc.notifier, nullptr);  // waits for the service
  EXPECT_EQ(plat_state, 1);
  EXPECT_EQ(plat_init_stage, 13u);
  // Mode 4 stops it again: state 13 for the check, then 10.
  ASSERT_TRUE(Client().request(kWlanMode, build_wlan_mode(4)).success());
  EXPECT_EQ(g_plat_ctxt.svc_state, 10);
  EXPECT_EQ(g_plat_ctxt.driver_mode, 4);
  EXPECT_EQ(plat_mode_stage, 16u);
  EXPECT_EQ(plat_wfc.notifier, nullptr);
  EXPECT_TRUE(sim::xri_service_registered(0x45, 0));
}

TEST_F(Modes, ModeTwoStartsOnlyTheEndpointPingService) {
  ASSERT_TRUE(Boot());
  ASSERT_NO_FATAL_FAILURE(ToWlanCfg());
  ASSERT_TRUE(Client().request(kWlanMode, build_wlan_mode(2)).success());
  EXPECT_TRUE(hif_installed());
  EXPECT_NE(g_ep_ping.htc, nullptr);  // the endpoint-ping service started
  EXPECT_FALSE(stack_started());       // on threads of its own, without the stack
  // The mode switch or'ed the owners of the mapped services into the pipes,
  // and engines 6 and 8 always get theirs.
  EXPECT_EQ(pipecfg_target_ce_config[6].flags & 0xF0, 0xF0u);
  EXPECT_EQ(pipecfg_target_ce_config[8].flags & 0x10, 0x10u);
  EXPECT_EQ(pipecfg_target_ce_config[3].flags & 0x20, 0x20u);  // WMI
  EXPECT_EQ(pipecfg_target_ce_config[4].flags & 0x10, 0x10u);  // HTT
}

struct PlatformOnlyMode {
  uint32_t mode;
};

class PlatformOnly : public Modes, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(PlatformOnly, RunsPlatformInitAndStartsNothing) {
  ASSERT_TRUE(Boot());
  ASSERT_NO_FATAL_FAILURE(ToWlanCfg());
  uint32_t mode = GetParam();
  Response r = Client().request(kWlanMode, build_wlan_mode(mode));
  if (mode == 7) {
    // Mode 7 is allowed only in state 9 (cold-boot calibration done).
    EXPECT_TRUE(r.failed_with(kErrInvalidState));
    return;
  }
  ASSERT_TRUE(r.success());
  EXPECT_EQ(g_plat_ctxt.svc_state, 12);
  EXPECT_FALSE(hif_installed());
  EXPECT_FALSE(stack_started());
  EXPECT_EQ(threads_listed(), 0u);
  EXPECT_EQ(g_ep_ping.htc, nullptr);
  EXPECT_EQ(plat_state, 1);
  // Shutdown without WLAN threads: no halt message, no barrier, the answer comes.
  Response s = Client().request(kShutdown, build_shutdown(0));
  EXPECT_TRUE(s.success());
  EXPECT_EQ(plat_state, 4);
  EXPECT_TRUE(sim::diag_contains("shutdown without WLAN threads"));
}

INSTANTIATE_TEST_SUITE_P(Modes367, PlatformOnly, ::testing::Values(3u, 6u, 7u));

TEST_F(Modes, PlatformModesBeforeTheCalibrationRegionsAreRefused) {
  ASSERT_TRUE(Boot());
  ASSERT_TRUE(Client().request(kIndRegister, build_ind_register(IndRegisterReq::all(9))).success());
  // Modes 3 and 6 pass the state table in any state, but platform_init needs
  // the memory regions that the calibration report fills.
  for (uint32_t mode : {3u, 6u}) {
    Response r = Client().request(kWlanMode, build_wlan_mode(mode));
    EXPECT_TRUE(r.failed_with(kErrInvalidState)) << mode;
    EXPECT_EQ(g_plat_ctxt.svc_state, 0);
    EXPECT_EQ(g_plat_ctxt.driver_mode, 5);
  }
  EXPECT_EQ(sim::fatal_count(), 0);
}

// A clock and power bring-up that fails (the XO never starts) answers the
// mode request with 0x77 and takes the service back to firmware ready.
TEST_F(Modes, FailedPlatformBringupAnswers0x77AndReturnsToFirmwareReady) {
  ASSERT_TRUE(Boot());
  ASSERT_NO_FATAL_FAILURE(ToWlanCfg());
  sim::hw::answer(sim::hw::Answer::WsiCmdDone, false);
  Response r = Client().request(kWlanMode, build_wlan_mode(0));
  EXPECT_TRUE(r.failed_with(kErrBringupFailed)) << describe_response(kWlanMode, r);
  EXPECT_EQ(g_plat_ctxt.svc_state, 10);
  EXPECT_FALSE(hif_installed());
  EXPECT_FALSE(stack_started());
  EXPECT_EQ(sim::fatal_count(), 0);
}

// SoC 339: platform_init opens the DCVS driver once per process.
TEST_F(Modes, Soc339OpensTheDcvsDriverOnce) {
  ASSERT_TRUE(Boot());
  ASSERT_NO_FATAL_FAILURE(ToWlanCfg());
  EXPECT_EQ(plat_dcvs_handle, PLAT_DCVS_HANDLE_NONE);  // not opened for the calibration's SoC
  g_plat_ctxt.soc_id = 339;
  ASSERT_TRUE(Client().request(kWlanMode, build_wlan_mode(0)).success());
  EXPECT_NE(plat_dcvs_handle, PLAT_DCVS_HANDLE_NONE);
  EXPECT_EQ(sim::dcvs_opens(), 1u);
  ASSERT_TRUE(Client().request(kWlanMode, build_wlan_mode(4)).success());
  ASSERT_TRUE(Client().request(kWlanCfg, build_wlan_cfg(WlanCfgReq::typical())).success());
  ASSERT_TRUE(Client().request(kWlanMode, build_wlan_mode(0)).success());
  EXPECT_EQ(sim::dcvs_opens(), 1u);
  platform_trigger_cpu_fast_dcvs();
  ASSERT_EQ(sim::dcvs_boosts().size(), 1u);
  EXPECT_EQ(sim::dcvs_boosts()[0].handle, plat_dcvs_handle);
}

TEST_F(Modes, ShutdownWithoutFlagKeepsThePlatformState) {
  ASSERT_TRUE(Boot());
  ASSERT_NO_FATAL_FAILURE(ToWlanCfg());
  ASSERT_TRUE(Client().request(kWlanMode, build_wlan_mode(3)).success());
  EXPECT_TRUE(Client().request(kShutdown, build_shutdown(std::nullopt)).success());
  EXPECT_EQ(plat_state, 1);
}

TEST_F(Modes, HostMapOwnsInterruptsByService) {
  ASSERT_TRUE(Boot());
  WlanCfgReq cfg = WlanCfgReq::typical();
  // Service 0x600 on pipe 11 puts it in demultiplexing mode; 0x300 gives pipe 1 to "WLAN BE".
  ASSERT_NO_FATAL_FAILURE(ToWlanCfg(cfg));
  EXPECT_EQ(pipecfg_target_ce_config[11].flags & 0xF0, 0xF0u);
  EXPECT_EQ(g_plat_ctxt.ce_mt_flag[11], 9);
  EXPECT_EQ(g_plat_ctxt.ce_owner[1], 0x10);
  EXPECT_EQ(g_plat_ctxt.ce_mt_flag[1], 1);
  EXPECT_EQ(g_plat_ctxt.ce_owner[2], 0x20);
  // Engine 6 is forced whatever the host sent.
  EXPECT_EQ(pipecfg_target_ce_config[6].pipedir, 3u);
  EXPECT_EQ(pipecfg_target_ce_config[6].nentries, 32u);
  EXPECT_EQ(pipecfg_target_ce_config[6].nbytes_max, 16384u);
  EXPECT_EQ(pipecfg_target_ce_config[6].flags, 0xF0u);
  EXPECT_EQ(g_plat_ctxt.ce_mt_flag[6], 0);
  EXPECT_EQ(pipecfg_target_service_to_ce_map[19].service_id, 0x600u);
  EXPECT_EQ(pipecfg_target_service_to_ce_map[20].service_id, 0u);
}

TEST_F(Modes, PlatformDefaultsBeforeAnyConfiguration) {
  ASSERT_TRUE(Boot());
  // Start-up wrote the platform defaults over the image's tables.
  EXPECT_EQ(pipecfg_target_ce_config[2].nentries, 64u);
  EXPECT_EQ(pipecfg_target_ce_config[6].nbytes_max, 16384u);
  EXPECT_EQ(pipecfg_target_ce_config[8].nentries, 32u);
  EXPECT_EQ(pipecfg_target_ce_config[11].flags, 0xF0u);
  EXPECT_EQ(g_plat_ctxt.ce_mt_flag[4], 1);
  EXPECT_EQ(g_plat_ctxt.ce_owner[11], 0xF0);
  EXPECT_EQ(pipecfg_target_service_to_ce_map[0].service_id, 0x104u);
  EXPECT_EQ(pipecfg_target_service_to_ce_map[19].pipenum, 11u);
}

TEST_F(Modes, ShadowRegistersPulseTheControlBit) {
  sim::hw::set_access_log(true);
  ASSERT_TRUE(Boot());
  WlanCfgReq cfg = WlanCfgReq::typical();
  cfg.shadow = std::vector<std::pair<uint16_t, uint16_t>>{{1, 0x100}};
  ASSERT_NO_FATAL_FAILURE(ToWlanCfg(cfg));
  EXPECT_EQ(g_plat_ctxt.svc_state, 11);
  std::vector<uint32_t> w = sim::hw::writes_to(0xA0144F00u);
  ASSERT_GE(w.size(), 2u);
  EXPECT_EQ(w[w.size() - 2] & 0x2, 0x2u);
  EXPECT_EQ(w.back() & 0x2, 0u);
}

// ---- small requests -------------------------------------------------------------------------

TEST_F(E2E, FeatureMaskReportsPreviousAndCurrent) {
  ASSERT_TRUE(Boot());
  WlfwClient& c = Client();
  Response r = c.request(kFeatureMask, build_feature_mask(0x11));
  ASSERT_TRUE(r.success());
  ValueReader prev(find_tlv(r.tlvs, 0x10)->value), cur(find_tlv(r.tlvs, 0x11)->value);
  EXPECT_EQ(prev.u64(), 1u);
  EXPECT_EQ(cur.u64(), 0x11u);
  EXPECT_EQ(g_plat_ctxt.feature_mask, 0x11u);
  // Without a mask: no masks in the answer, the mask stays.
  Response none = c.request(kFeatureMask, build_feature_mask(std::nullopt));
  ASSERT_TRUE(none.success());
  EXPECT_EQ(find_tlv(none.tlvs, 0x10), nullptr);
  EXPECT_EQ(g_plat_ctxt.feature_mask, 0x11u);
}

TEST_F(E2E, MacAddressAndBatteryVoltage) {
  ASSERT_TRUE(Boot());
  WlfwClient& c = Client();
  const uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  ASSERT_TRUE(c.request(kMacAddr, build_mac_addr(mac)).success());
  EXPECT_EQ(memcmp(g_plat_ctxt.mac_addr, mac, 6), 0);
  struct {
    uint64_t uv;
    uint32_t level;
  } cases[] = {{3700000, 0}, {3600001, 0}, {3600000, 1}, {3450000, 1}, {3449999, 2}};
  for (const auto& tc : cases) {
    ASSERT_TRUE(c.request(kVbatt, build_vbatt(tc.uv)).success());
    EXPECT_EQ(g_plat_ctxt.batt_level, tc.level) << tc.uv;
  }
}

TEST_F(E2E, SegmentedUploadChecksTheSequence) {
  ASSERT_TRUE(Boot());
  static uint8_t part0[7000], part1[100];
  for (size_t i = 0; i < sizeof(part0); ++i) part0[i] = (uint8_t)i;
  static int done = 0;
  wlfw_data_upload_set(7, (uintptr_t)part0, sizeof(part0), (uintptr_t)part1, sizeof(part1), [] { ++done; });
  WlfwClient& c = Client();
  Response wrong = c.request(kDataUpload, build_data_upload(1));
  EXPECT_TRUE(wrong.failed_with(kErrInvalidArg));
  EXPECT_TRUE(sim::diag_contains("upload sequence 1, expected 0"));
  std::vector<size_t> sizes;
  std::vector<uint8_t> ends;
  for (uint32_t seq = 0; seq < 3; ++seq) {
    Response r = c.request(kDataUpload, build_data_upload(seq));
    ASSERT_TRUE(r.success());
    ValueReader d(find_tlv(r.tlvs, 0x12)->value);
    sizes.push_back(d.count(6144));
    ends.push_back(find_tlv(r.tlvs, 0x13)->value.at(0));
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{6144, 7000 - 6144, 100}));
  EXPECT_EQ(ends, (std::vector<uint8_t>{0, 0, 1}));
  EXPECT_EQ(done, 1);
}

}  // namespace
}  // namespace e2e

#include "core/sim_dal.h"

namespace e2e {
namespace {

// Battery levels of the SoC families that use exact voltages (variant B) and
// the ranges of the 0x4069 family; the WLAN-powered word hands the level on.
TEST_F(E2E, BatteryLevelsOfTheVariantBFamily) {
  sim::dal_set_soc_id(441);
  ASSERT_TRUE(Boot());
  WlfwClient& c = Client();
  ASSERT_TRUE(ctrl_bringup_steps(c, BringupOptions()).ok);  // the capability query reads the hardware version
  ASSERT_EQ(plat_hw_version >> 16, 0x4067u);
  struct {
    uint64_t uv;
    uint32_t level;
  } cases[] = {{3200000, 7}, {3300000, 4}, {3000000, 2}, {3100000, 6}, {2850000, 5}, {3250000, 5}};
  for (const auto& tc : cases) {
    ASSERT_TRUE(c.request(kVbatt, build_vbatt(tc.uv)).success());
    EXPECT_EQ(g_plat_ctxt.batt_level, tc.level) << tc.uv;  // 3250000 leaves the level unchanged
  }
  // While WLAN is powered each level goes on to the lower MAC's power
  // manager, the last one 5; otherwise none does.
  std::string handed;
  for (const sim::DiagLine& l : sim::diag_lines())
    if (l.text.find("to the power manager") != std::string::npos) handed = l.text;
  EXPECT_EQ(handed, g_plat_ctxt.wlan_powered ? "wlfw: battery level 5 to the power manager" : "");
}

}  // namespace
}  // namespace e2e

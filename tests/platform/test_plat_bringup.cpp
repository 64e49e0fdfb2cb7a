// platform_ccpm_init, the WLAN subsystem power sequence, the automatic
// sequence and the transient power-state requests.
#include "ccpm_test_util.h"
#include "core/sim_dal.h"
#include "core/sim_dcvs.h"
#include "dcvs.h"
#include "platform/wlfw/wlfw_svc_idl.h"
#include "platform/ccpm/ccpm_i.h"
#include "rfa/rfa_api.h"
#include "whal/whal_api.h"
#include "wlan/power/wal/wal_spm.h"
#include "platform/plat_soc.h"
#include "platform/plat_wlan_ss.h"
#include "tests/support/rf_chip.h"

using namespace ccpm_test;
using sim::hw::Answer;
using sim::hw::win;

class PlatBringup : public PlatFixture {
 protected:
  void init_in_thread() {
    run_in_thread([this] {
      result = platform_ccpm_init();
      done = true;
    });
  }
  static std::vector<sim::NpaRequest> vectors(const char* name) {
    std::vector<sim::NpaRequest> out;
    for (auto& r : sim::npa_requests(name))
      if (r.kind == sim::NpaRequest::Vector) out.push_back(r);
    return out;
  }
  uint32_t result = 99;
  bool done = false;
};

TEST_F(PlatBringup, CcpmInitBringsTheSubsystemUp) {
  test_rf::set_chip(0x4001);
  init_in_thread();
  ASSERT_TRUE(done);
  EXPECT_EQ(0u, result);
  EXPECT_EQ(0, sim::fatal_count());
  EXPECT_NE(nullptr, g_plat_ctxt.plat_ccpm_handle);
  EXPECT_EQ(1u, g_plat_ctxt.wlan_powered);
  // SoC 417 (above 338): the second feature flags are 0x100000.
  EXPECT_EQ(3u, ccpm_ctxt.rail_mode);
  // Always-on domain: bits 2, 14 and 19 cleared, bit 0 set, then kinds 2 and 3.
  EXPECT_EQ(0x1u | 0x80000 | 0x100000, sim::hw::peek(0xA5650000u));
  EXPECT_EQ(0x1FFu, sim::hw::peek(win(0x1D6F10)));
  EXPECT_EQ(0x30u, sim::hw::peek(win(0x180250)));
  EXPECT_EQ(0x40670000u, plat_hw_version);
  EXPECT_EQ(1u, plat_hw_variant);
  EXPECT_EQ(0x80010000u, sim::hw::peek(win(0x294138)));   // RF chip 0x4001
  EXPECT_EQ(0x010006a7u, sim::hw::peek(win(0x2c1000)));   // channel 1 set up for this chip
  EXPECT_TRUE(log_has("ccpm_rf_xo_enable: Done!!!"));
  // Without bit 0 of the always-on register the AXI bridge was reset.
  EXPECT_EQ(4u, sim::hw::writes_to(0xA0144004u).front() & 4u);
  EXPECT_FALSE(sim::hw::writes_to(0xA0144000u).empty());
}

TEST_F(PlatBringup, RfChipsWithChannelOneOffAndTheColdBootFlags) {
  test_rf::set_chip(0x4007);
  sim::hw::poke(win(0x2c1000), 0xffffffffu);
  g_plat_ctxt.soc_id = 318;
  init_in_thread();
  ASSERT_TRUE(done);
  EXPECT_EQ(0u, result);
  EXPECT_EQ(0x01fffffeu, sim::hw::peek(win(0x2c1000)));
  EXPECT_TRUE(sim::hw::writes_to(win(0x294138)).empty());
  EXPECT_EQ(0x40000u, ccpm_ctxt.feat_flags);
  EXPECT_TRUE(log_has("ccpm_update_flags: 0x40000"));
}

TEST_F(PlatBringup, AonBitSetRunsThePowerSequenceWithReason4) {
  sim::hw::poke(0xA5650000u, 1);
  init_in_thread();
  ASSERT_TRUE(done);
  EXPECT_EQ(0u, result);
  EXPECT_EQ(0xFFu, plat_pwr_seq_stage);
  EXPECT_TRUE(sim::diag_contains("plat_wlan_ss_power_seq: reason 4"));
  EXPECT_TRUE(sim::hw::writes_to(0xA0144004u).empty() ||
              !(sim::hw::writes_to(0xA0144004u).front() & 4));   // no AXI bridge reset
}

TEST_F(PlatBringup, XoFailureWithdrawsTheVoteAndDeinitialises) {
  sim::hw::answer(Answer::WsiSync, false);
  init_in_thread();
  ASSERT_TRUE(done);
  EXPECT_EQ(1u, result);
  EXPECT_EQ(nullptr, g_plat_ctxt.plat_ccpm_handle);
  EXPECT_FALSE(ccpm_mgr_is_init());
  // The release reached the bus before the manager went.
  auto bus = vectors("/icb/arbiter");
  ASSERT_FALSE(bus.empty());
  for (size_t i = 0; i < bus.back().vector.size(); i += 6) EXPECT_EQ(0u, bus.back().vector[i + 3]);
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(PlatBringup, ReadySignatureTimeOutIsFatal) {
  sim::hw::answer(Answer::Signature, false);
  init_in_thread();
  EXPECT_FALSE(done);
  EXPECT_EQ("Asserted in plat_ccpm.cpp:platform_ccpm_init:852", assert_reason());
  EXPECT_TRUE(sim::diag_contains("plat_hw_ready_sig_wait: signature"));
  EXPECT_GE(sim::pmic_reads(), 6u);   // the power-management status was dumped
}

TEST_F(PlatBringup, PowerSequenceWaitsByReason) {
  // Reason 4: the core wait is bounded to 50000 polls.
  sim::hw::answer(Answer::WrapperUp, false);
  plat_wlan_ss_power_seq(4);
  EXPECT_EQ(50000u + 1, sim::hw::read_count(win(0x20008)));   // the polls and the logged value
  EXPECT_TRUE(sim::diag_contains("WLAN core did not come up"));
  // Reason 0: unbounded; the core answers after 70000 reads.
  sim::hw::clear_log();
  sim::hw::answer(Answer::WrapperUp, true, 70000);
  plat_wlan_ss_power_seq(0);
  EXPECT_EQ(70001u, sim::hw::read_count(win(0x20008)));
  EXPECT_EQ(0xFFu, plat_pwr_seq_stage);
}

TEST_F(PlatBringup, PowerSequenceRetentionAndSrRequestByReason) {
  const struct {
    uint32_t reason;
    uint8_t rejuv;
    bool clears, sr_request;
  } cases[] = {{0, 0, true, true}, {4, 0, false, true}, {2, 0, false, true}, {3, 0, false, false}, {0, 1, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    sim::hw::reset();
    plat_rejuv_pending = c.rejuv;
    sim::hw::poke(win(0x294068), 0xffffffffu);
    sim::hw::poke(win(0x294070), 0xffffffffu);
    plat_wlan_ss_power_seq(c.reason);
    EXPECT_EQ(c.clears ? 0x003fffffu : 0xffffffffu, sim::hw::peek(win(0x294068)));
    EXPECT_EQ(c.clears ? 0x003fffffu : 0xffffffffu, sim::hw::peek(win(0x294070)));
    EXPECT_EQ(c.sr_request, !sim::hw::writes_to(win(0x80120)).empty());
  }
  // The CSS domain off: no request.
  sim::hw::reset();
  sim::hw::answer(Answer::Gdsc, false);
  plat_wlan_ss_power_seq(0);
  EXPECT_TRUE(sim::hw::writes_to(win(0x80120)).empty());
}

TEST_F(PlatBringup, AutoSequenceRemembersTheCoreStateAndSetsDebugPads) {
  platform_auto_seq(1);
  EXPECT_EQ(1u, plat_auto_seq_core_up);
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(1u << 14, sim::hw::peek(win(0x1d301c + 4 * i)) & (1u << 14)) << i;
  EXPECT_EQ(539u, sim::hw::peek(win(0x2f082c)));
  EXPECT_EQ(0x12ab8fadu, sim::hw::peek(win(0x80100)));
  sim::hw::reset();
  sim::hw::answer(Answer::WrapperUp, false);
  platform_auto_seq(0);
  EXPECT_EQ(0u, plat_auto_seq_core_up);
  EXPECT_EQ(10000000u, sim::hw::read_count(win(0x20008)));
  EXPECT_EQ(0u, sim::hw::peek(win(0x1d301c)) & (1u << 14));
}

TEST_F(PlatBringup, TransientStatesAreMaskedOrSentToTheManager) {
  EXPECT_EQ(0u, platform_transient_state_req(5, 1, 0xFF));   // no power client yet
  ASSERT_EQ(0u, ccpm_mgr_init(0));
  g_plat_ctxt.plat_ccpm_handle = ccpm_get_client(1, "PLATFORM_CLIENT", 0);
  // Mask 0x2034FB00: state 9 (bit 8) and state 30 (bit 29) are never sent.
  EXPECT_EQ(1u, platform_transient_state_req(9, 1, 0xFF));
  EXPECT_EQ(1u, platform_transient_state_req(30, 1, 0xFF));
  EXPECT_TRUE(vectors("/mcpm/conc_mgr").empty());
  EXPECT_EQ(0x10005u, platform_transient_state_req(5, 1, 0xFF));
  auto cm = vectors("/mcpm/conc_mgr");
  ASSERT_EQ(1u, cm.size());
  EXPECT_EQ(5u, cm[0].vector[1]);   // scenario: the state
  EXPECT_EQ(1u, cm[0].vector[2]);   // start
  EXPECT_TRUE(sim::diag_contains("platform_transient_state_req : soc request transient_state:5 start:1 retry:0"));
  // The power-mode manager made without the platform's vote records: the
  // platform still votes itself.
  test_boot::arenas_setup();  // the manager takes its context from arena 3
  _wal_spm_init(1);
  EXPECT_EQ(0x10005u, platform_transient_state_req(5, 0, 0xFF));
  EXPECT_EQ(2u, vectors("/mcpm/conc_mgr").size());
}

TEST_F(PlatBringup, RailsCheckWithoutClientAndDcvsTrigger) {
  platform_check_wlan_rails_status();
  EXPECT_TRUE(sim::diag_contains("platform_check_wlan_rails_status: g_plat_ctxt.plat_ccpm_handle is  NULL\n"));
  plat_dcvs_handle = 0xFFFFFFFFu;
  platform_trigger_cpu_fast_dcvs();   // driver not open: nothing
  EXPECT_TRUE(sim::dcvs_boosts().empty());
  ASSERT_EQ(0, dcvs_client_open(&plat_dcvs_handle));
  platform_trigger_cpu_fast_dcvs();
  ASSERT_EQ(1u, sim::dcvs_boosts().size());
  EXPECT_EQ(1000u, sim::dcvs_boosts()[0].duration_ms);
  platform_drv_wake_request();  // the driver's same request, when the core domain is up again
  ASSERT_EQ(2u, sim::dcvs_boosts().size());
  EXPECT_EQ(1000u, sim::dcvs_boosts()[1].duration_ms);
  sim::dcvs_set_result(7);
  platform_trigger_cpu_fast_dcvs();
  EXPECT_TRUE(sim::diag_contains("platform_trigger_cpu_fast_dcvs: client handle 1, retcode 7"));
}

// The DCVS driver that does not open leaves the handle all-ones (the fast
// trigger then asks for nothing) and logs.
TEST_F(PlatBringup, DcvsDriverThatDoesNotOpenLeavesTheHandleUnset) {
  plat_dcvs_handle = PLAT_DCVS_HANDLE_NONE;
  sim::dcvs_set_open_result(-1);
  platform_dcvs_open();
  EXPECT_EQ(PLAT_DCVS_HANDLE_NONE, plat_dcvs_handle);
  EXPECT_TRUE(sim::diag_contains("platform_dcvs_open: DCVS client not opened"));
  platform_trigger_cpu_fast_dcvs();
  EXPECT_TRUE(sim::dcvs_boosts().empty());
  sim::dcvs_set_open_result(0);
  platform_dcvs_open();
  EXPECT_NE(PLAT_DCVS_HANDLE_NONE, plat_dcvs_handle);
}

// Shadow-register entries come from the host: out-of-range ids and lengths are refused.
TEST_F(PlatBringup, ShadowRegistersFromTheHostAreChecked) {
  static wlfw_wlan_cfg_req_msg req;
  req = {};
  req.shadow_reg_valid = 1;
  req.shadow_reg_len = 2;
  req.shadow_reg[0] = {3, 0x1234};
  req.shadow_reg[1] = {24, 0x5678};
  platform_config_shadow_reg(&req);
  EXPECT_EQ(0x1234u, sim::hw::peek(win(0x22000 + 3 * 4)));
  EXPECT_TRUE(sim::hw::writes_to(win(0x22000 + 24 * 4)).empty());
  EXPECT_TRUE(sim::diag_contains("shadow id 24 out of range"));
  req.shadow_reg_len = WLFW_SHADOW_MAX + 1;
  req.shadow_reg_v2_valid = 1;
  req.shadow_reg_v2_len = 30;
  for (uint32_t i = 0; i < 30; ++i) req.shadow_reg_v2[i].addr = 0x100 + i;
  sim::hw::clear_log();
  platform_config_shadow_reg(&req);
  EXPECT_TRUE(sim::diag_contains("shadow entries refused"));
  EXPECT_EQ(24u, sim::hw::writes().size());   // v2 entries up to the 24 registers
  EXPECT_EQ(0x100u + 23, sim::hw::peek(win(0x22000 + 23 * 4)));
}

TEST_F(PlatBringup, WsiCommandAndRfResetReportABusyInterface) {
  EXPECT_EQ(0, plat_wsi_cmd_send(0x402));
  EXPECT_EQ(0xC0DE0402u, sim::hw::peek(win(0x800f0)));
  sim::hw::answer(Answer::WsiCmdDone, false);
  sim::hw::clear_log();
  EXPECT_EQ(-1, plat_wsi_cmd_send(0x402));
  EXPECT_EQ(10u + 3, sim::hw::read_count(win(0x800e0)));   // 10 polls and three read-modify-writes of the issue bit
  plat_hw_reset_rfa_wl_reset();
  EXPECT_TRUE(sim::diag_contains("failed to assert reset"));
}

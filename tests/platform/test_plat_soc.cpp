// SoC and hardware identity tests, SMP2P, the SW_CTRL GPIO, the always-on
// configuration bits and the register poll.
#include "ccpm_test_util.h"
#include "core/sim_dal.h"
#include "core/sim_smp2p.h"
#include "platform/plat_soc.h"
#include "platform/plat_wlan_ss.h"

using namespace ccpm_test;

// Adds nothing to PlatFixture; TEST_F takes the suite name from the fixture type, so these tests
// need a type of their own.
class PlatSoc : public PlatFixture {};

// A non-zero low half does not stop a match: 0x40010003 still gives 2 and 0x40670001 gives 1. An
// unlisted version gives 0, which plat_init_num_macs treats as fatal.
TEST_F(PlatSoc, HardwareVariantTableGivesTheMacCount) {
  const struct {
    uint32_t version;
    uint32_t macs;
  } cases[] = {
      {0x40000000, 2}, {0x40010003, 2}, {0x40030000, 2}, {0x40050000, 2}, {0x40640000, 1}, {0x40060000, 2},
      {0x40070000, 1}, {0x40670001, 1}, {0x40090000, 2}, {0x400B0000, 2}, {0x400C0000, 1}, {0x400D0000, 1},
      {0x40680000, 1}, {0x400E0000, 1}, {0x40690000, 1},
      // not in the table: another family nibble, or a major that is not listed
      {0x30670000, 0}, {0x50000000, 0}, {0x40020000, 0}, {0x40650000, 0}, {0x4FFF0000, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.macs, plat_hw_variant_num_macs(c.version)) << std::hex << c.version;
}

TEST_F(PlatSoc, InvalidHardwareVariantIsFatal) {
  sim::hw::set_hw_version(0x40020000);
  // The assert does not return to its caller, so the call that must fail runs on its own thread
  // and the test body can go on to check the result.
  run_in_thread([] { plat_init_num_macs(); });
  EXPECT_EQ(1, sim::fatal_count());
  EXPECT_TRUE(sim::diag_contains("Invalid HW variant"));
  EXPECT_EQ("Asserted in plat_soc.cpp:plat_init_num_macs:358", assert_reason());

  // A listed variant stores the version and the MAC count.
  sim::hw::set_hw_version(0x40090000);
  // A listed version does not assert, so this call can run directly in the test body.
  EXPECT_EQ(2u, plat_init_num_macs());
  EXPECT_EQ(0x40090000u, plat_hw_version);
  EXPECT_EQ(2u, plat_hw_variant);
}

// Version and SoC id must both match. Version 0x4067 splits into tests 1, 3, 5 and 6 by SoC id,
// and SoC 417 with version 0x4068 matches none.
TEST_F(PlatSoc, FamilyTestsMatchVersionAndSocIdentity) {
  using Test = uint32_t (*)();
  const Test tests[9] = {platform_soc_is_family1,   platform_soc_is_family2,   platform_soc_is_variant_a,
                         platform_soc_is_family4,   platform_soc_is_variant_b, platform_soc_is_family6,
                         platform_soc_is_variant_c, platform_soc_is_family8,   platform_soc_is_family9};
  const struct {
    uint32_t hw;
    uint32_t soc;
    int only;  // the one test that holds (1-9), 0 for none
  } cases[] = {
      {0x40670000, 467, 1}, {0x400D1234, 472, 2}, {0x40670000, 417, 3}, {0x40690000, 518, 4},
      {0x40670000, 474, 5}, {0x40670000, 494, 6}, {0x40680000, 517, 7}, {0x400E0000, 578, 8},
      {0x40670000, 339, 0}, {0x40680000, 417, 0}, {0x40690000, 467, 0},
  };
  for (const auto& c : cases) {
    plat_hw_version = c.hw;
    g_plat_ctxt.soc_id = c.soc;
    // All nine tests run for each row, so two families that overlap would also fail here. The
    // index is t - 1 because the only column counts from 1.
    for (int t = 1; t <= 9; ++t) EXPECT_EQ(t == c.only ? 1u : 0u, tests[t - 1]()) << c.soc << " test " << t;
  }
  // Test 9: version 0x4005xxxx and the top three bits of 0xA0780130 equal 0b100.
  plat_hw_version = 0x40050000;
  // 0x80000000 >> 29 is 4 (0b100) and holds; 0xA0000000 >> 29 is 5 (0b101) and does not. soc_id is
  // still 467 from the last row.
  hwio_abs_write32(0xA0780130u, 0x80000000u);
  EXPECT_EQ(1u, platform_soc_is_family9());
  hwio_abs_write32(0xA0780130u, 0xA0000000u);
  EXPECT_EQ(0u, platform_soc_is_family9());
}

TEST_F(PlatSoc, Smp2pValuesReachTheEntryAndAFailedWriteIsFatal) {
  ASSERT_EQ(SMP2P_STATUS_SUCCESS, smp2p_user_init());
  // The send takes only a value, so the entry must first be created into the global
  // plat_smp2p_handle.
  ASSERT_EQ(SMP2P_STATUS_SUCCESS, smp2p_create(&plat_smp2p_handle, SMP2P_APPS, "wlan"));
  plat_send_smp2p_to_apps(2);
  plat_send_smp2p_to_apps(1);
  EXPECT_EQ((std::vector<uint32_t>{2, 1}), sim::smp2p_values("wlan"));
  sim::smp2p_fail(sim::Smp2pOp::Write, true);
  run_in_thread([] { plat_send_smp2p_to_apps(3); });
  EXPECT_EQ(1, sim::fatal_count());
  EXPECT_EQ("Asserted in plat_soc.cpp:plat_send_smp2p_to_apps:41", assert_reason());
}

TEST_F(PlatSoc, SwCtrlGpioReadsPin69AndReportsFailures) {
  uint32_t level = 0;
  sim::dal_set_gpio(69, 1);
  EXPECT_EQ(1u, platform_read_sw_ctrl_gpio(&level));
  EXPECT_EQ(1u, level);
  sim::dal_set_gpio(69, 0);
  EXPECT_EQ(1u, platform_read_sw_ctrl_gpio(&level)) << "a low pin is a good read too";
  EXPECT_EQ(0u, level);
  // 7 is a level no pin gives. The pin is still low, so a failed read that wrote its output would
  // leave 0 here.
  level = 7;
  sim::dal_gpio_fail(false, true);
  EXPECT_EQ(0u, platform_read_sw_ctrl_gpio(&level));
  EXPECT_EQ(7u, level);
  EXPECT_TRUE(sim::diag_contains("WLAN_SW_CTRL_GPIO read failure\n"));
  sim::dal_gpio_fail(true, false);
  EXPECT_EQ(0u, platform_read_sw_ctrl_gpio(&level));
  EXPECT_TRUE(sim::diag_contains("WLAN_SW_CTRL_GPIO get config failure\n"));
}

TEST_F(PlatSoc, AlwaysOnConfigKindsSetAndClearTheirBits) {
  // Bit 0 is set beforehand to show that each call changes only its own bit. Kinds 1, 2 and 3 are
  // bits 14, 19 and 20: 0x1 becomes 0x184001, then 0x104001 once kind 2 is cleared.
  hwio_abs_write32(0xA5650000u, 0x1);
  platform_mpm_aon_config_set(1, 1);
  platform_mpm_aon_config_set(2, 1);
  platform_mpm_aon_config_set(3, 1);
  EXPECT_EQ(0x1u | 0x4000 | 0x80000 | 0x100000, sim::hw::peek(0xA5650000u));
  platform_mpm_aon_config_set(2, 0);
  platform_mpm_aon_config_set(4, 1);  // logged and ignored
  EXPECT_EQ(0x1u | 0x4000 | 0x100000, sim::hw::peek(0xA5650000u));
  EXPECT_TRUE(sim::diag_contains("invalid kind 4"));
}

TEST_F(PlatSoc, RegisterPollIsBoundedByItsCountOrUnboundedWithCountZero) {
  sim::hw::answer(sim::hw::Answer::WrapperUp, false);
  EXPECT_EQ(-1, plat_reg_poll(0x20008, 8, 8, 10, 7));
  EXPECT_EQ(7u, sim::hw::read_count(sim::hw::win(0x20008)));
  // Without this the 7 reads of the bounded poll would be added to the count below.
  sim::hw::clear_log();
  sim::hw::answer(sim::hw::Answer::WrapperUp, true, 20000);
  EXPECT_EQ(0, plat_reg_poll(0x20008, 8, 8, 10, 0));
  // The first 20000 reads go unanswered and the next one ends the poll.
  EXPECT_EQ(20001u, sim::hw::read_count(sim::hw::win(0x20008)));
}

TEST_F(PlatSoc, KvnsCoreDisabledFlagIsReadFromTheHostCapabilityAndLogged) {
  EXPECT_EQ(0, platform_kvns_core_disabled());
  g_plat_ctxt.host_cap.kvns_core_disabled_valid = 1;
  g_plat_ctxt.host_cap.kvns_core_disabled = 1;
  EXPECT_EQ(1, platform_kvns_core_disabled());
  EXPECT_TRUE(sim::diag_contains("connectivity core services are off"));
}

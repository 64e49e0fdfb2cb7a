// Power-domain client registry: declaration, registration order and result
// of a notify, the undeclared event, and the asserts of misuse.
#include <gtest/gtest.h>

#include <vector>

#include "core/sim_core.h"
#include "os/cmnos_assert.h"
#include "os/os_test_util.h"
#include "whal/lputils.h"

namespace {

std::vector<uint32_t> g_calls;
uint32_t record(uint32_t domain, uint32_t event, uint32_t arg) {
  g_calls.push_back(domain << 16 | event << 8 | arg);
  return arg * 10;
}

constexpr lputils_event_decl kEvents[] = {{0, "a"}, {3, "b"}};

class LputilsClients : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::fatal_set_test_mode(true);
    os_test::arenas_setup();
    g_calls.clear();
    lputils_callback_util_init();
    lputils_callback_instance_init(2, 2, "LPUTILS_WMAC_RECIPES_ID", kEvents, 2);
  }
  static void expect_assert(std::function<void()> body, const char* reason) {
    os_test::run_in_thread(std::move(body));
    ASSERT_EQ(1, sim::fatal_count());
    EXPECT_STREQ(reason, cmnos_assert_reason());
  }
};

TEST_F(LputilsClients, InitLeavesEveryEntryVacant) {
  for (uint32_t d = 0; d < LPUTILS_NUM_DOMAINS; ++d) {
    EXPECT_EQ(d + 1, g_lputils_domains[d].domain_id);
    EXPECT_EQ(1u, g_lputils_domains[d].enabled);
    EXPECT_EQ(2u, g_lputils_domains[d].modules[1].module_id);
  }
  EXPECT_STREQ("UNUSED", g_lputils_domains[0].modules[0].name);
  const lputils_event_slot& e = g_lputils_domains[3].modules[1].events[7];
  EXPECT_EQ(255u, e.event_id);
  EXPECT_STREQ("Unused Client", e.clients[6].name);
  EXPECT_STREQ("LPUTILS_WMAC_RECIPES_ID", g_lputils_domains[1].modules[1].name);
}

TEST_F(LputilsClients, NotifyCallsClientsInOrderAndReturnsTheLastResult) {
  EXPECT_EQ(10u, lputils_notify_clients(2, 2, 7));  // no slot declares event 7
  EXPECT_EQ(0u, lputils_notify_clients(2, 2, 3));   // declared, nobody registered
  EXPECT_EQ(0u, lputils_callback_register(2, 2, 3, record, 1, "one"));
  EXPECT_EQ(1u, lputils_callback_register(2, 2, 3, record, 2, "two"));
  EXPECT_EQ(2u, lputils_callback_register(2, 2, 3, record, 3, "three"));
  EXPECT_EQ(0u, lputils_callback_register(2, 2, 0, record, 9, "other"));
  EXPECT_EQ(30u, lputils_notify_clients(2, 2, 3));
  EXPECT_EQ((std::vector<uint32_t>{0x20301, 0x20302, 0x20303}), g_calls);
  EXPECT_EQ(10u, lputils_notify_clients(1, 2, 3));  // MAC 0's module was never declared
}

// Each misuse in a process of its own (the first assert's reason is kept).
struct Misuse {
  uint32_t domain, module, event;
  const char* reason;
};
class LputilsMisuse : public LputilsClients, public ::testing::WithParamInterface<Misuse> {};

TEST_P(LputilsMisuse, RegisterAsserts) {
  const Misuse c = GetParam();
  expect_assert([&] { lputils_callback_register(c.domain, c.module, c.event, record, 0, "x"); }, c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LputilsMisuse,
    ::testing::Values(Misuse{0, 2, 0, "Asserted in lputils:lputils_get_power_domain_idx_from_id:51"},
                      Misuse{5, 2, 0, "Asserted in lputils:lputils_get_power_domain_idx_from_id:51"},
                      Misuse{2, 0, 0, "Asserted in lputils:lputils_callback_register:284"},
                      Misuse{2, 3, 0, "Asserted in lputils:lputils_callback_register:284"},
                      Misuse{2, 2, 5, "Asserted in lputils:lputils_callback_register:296"},
                      Misuse{2, 1, 0, "Asserted in lputils:lputils_callback_register:296"}));

TEST_F(LputilsClients, EighthClientOnOneEventAsserts) {
  for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(i, lputils_callback_register(2, 2, 0, record, i, "c"));
  expect_assert([] { lputils_callback_register(2, 2, 0, record, 7, "c"); },
                "Asserted in lputils:lputils_callback_register:303");
}

TEST_F(LputilsClients, RegisteringBeforeInitAsserts) {
  g_lputils_domains = nullptr;
  expect_assert([] { lputils_callback_register(3, 1, 0, record, 0, "c"); },
                "Asserted in lputils:lputils_callback_register:271");
}

}  // namespace

// Restart of the WLAN stack in the same process: the restart request, the
// restart path and indication 0x39, the acknowledgement 0x3A with the
// teardown's restore of the pristine data, and the stack started again.
#include <cstring>
#include <map>

#include "core/sim_npa.h"
#include "ctrl/ctrl_restart.h"
#include "e2e_fixture.h"
#include "os/cmnos_plat_if.h"
#include "os/plat_mem_region.h"
#include "os/wlan_data.h"
#include "platform/plat_restart.h"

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
  static std::map<std::string, int> NpaClients() {
    std::map<std::string, int> m;
    for (const char* r : kNpaResources) m[r] = sim::npa_client_count(r);
    return m;
  }
};

TEST_F(Restart, TwentyCyclesInOneProcess) {
  Boot();
  BringupToFwReady();
  StartMission();
  std::map<std::string, int> clients;
  std::vector<uint8_t> bss0;
  uint64_t dropped = sim::xri_dropped_indications();
  for (int cycle = 0; cycle < 20; ++cycle) {
    SCOPED_TRACE(testing::Message() << "cycle " << cycle);
    RestartOnce("cycle_func", (uint16_t)(100 + cycle));
    ExpectPristineData();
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
    if (HasFailure()) break;
  }
  EXPECT_EQ(sim::xri_dropped_indications(), dropped);
  EXPECT_EQ(plat_rejuv_req_count, 20u);
  EXPECT_EQ(plat_rejuv_hist.count, 20u);
  // Ten records in a ring: the last one written was cycle 19 at index 9.
  EXPECT_EQ(plat_rejuv_hist.rec[9].line, 119);
  EXPECT_EQ(plat_rejuv_hist.rec[0].line, 110);
  EXPECT_STREQ(plat_rejuv_hist.rec[0].function_name, "cycle_func");
  EXPECT_TRUE(sim::fatal_records().empty());
}

TEST_F(Restart, FunctionNameOfMoreThan127CharactersIsNotSent) {
  Boot();
  BringupToFwReady();
  StartMission();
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
  StartMission();
  plat_set_rejuvenate_signal(1, 1, 6, ok.c_str());
  sim::wait_idle();
  ind = Client().take_indication(kRejuvenateInd);
  ASSERT_TRUE(ind.has_value());
  r = parse_rejuvenate_ind(*ind);
  ASSERT_TRUE(r.has_value() && r->function_name.has_value());
  EXPECT_EQ(*r->function_name, ok);
}

TEST_F(Restart, RequestWithoutRestartAllowedIsFatal) {
  Boot();
  BringupToFwReady();
  ASSERT_TRUE(Client().request(kFeatureMask, build_feature_mask(0)).success());
  RunInThread([] { plat_set_rejuvenate_signal(1, 1, 5, "f"); });
  ASSERT_FALSE(sim::fatal_records().empty());
  EXPECT_EQ(plat_rejuv_hist.count, 0u);
}

TEST_F(Restart, AssertWithRecoveryAllowedTakesTheRestartPath) {
  Boot();
  BringupToFwReady();
  StartMission();
  platform_set_recovery_flags(CMNOS_PLAT_RECOVERY_ALLOWED | CMNOS_PLAT_RECOVERY_ASSERTS);
  EXPECT_EQ(g_cmnos_plat_hooks.set_rejuvenate_signal, &plat_set_rejuvenate_signal);
  // The restart signal as the assert path gives it (the caller outside a
  // WLAN thread then ends in the fatal call, which the test mode records).
  RunInThread([] { cmnos_assert_fn_line(1, 7, 321, "failing_func"); });
  ASSERT_EQ(plat_rejuv_pending, 2 - 1);
  EXPECT_EQ(sim::fatal_records().size(), 1u);  // the caller had no recovery point
  auto ind = Client().take_indication(kRejuvenateInd);
  ASSERT_TRUE(ind.has_value());
  auto r = parse_rejuvenate_ind(*ind);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->line, 321);
  EXPECT_EQ(r->cause, 7);
  EXPECT_EQ(r->subsystem, 1);
  EXPECT_EQ(r->function_name.value_or(""), "failing_func");
  ASSERT_TRUE(Client().request(kRejuvenateAck, build_rejuvenate_ack()).success());
  // The teardown cleared the OS layer's recovery flag with the rest of the
  // uninitialised data: the next failure can restart again.
  EXPECT_EQ(cmnos_assert_recovery_flag(), 0u);
  StartMission();
}

}  // namespace
}  // namespace e2e

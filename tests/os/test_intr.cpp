// Interrupts and DSR binding: the lines at the controller, delivery before,
// after and concurrently with binding, direct handlers, and the interrupt
// multiplexer.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "core/sim_intr.h"
#include "hw/sim_hw.h"
#include "hw/sim_intmux.h"
#include "os/cmnos_intr.h"
#include "os/wlan_thread.h"
#include "os/wlan_thread_irq.h"
#include "test_thread_util.h"

namespace {

namespace mux = sim::hw::intmux;

struct LineCase {
  uint32_t line;
  uint32_t inum;
  uint32_t trigger;
};
constexpr LineCase kAttached[] = {
    {0, 585, 4},  {1, 591, 4},  {2, 587, 4},  {3, 593, 4},  {8, 597, 4},  {9, 598, 4},  {10, 599, 4},
    {11, 600, 4}, {12, 601, 4}, {13, 602, 4}, {14, 603, 4}, {15, 604, 4}, {16, 605, 4}, {17, 606, 4},
    {18, 607, 4}, {19, 608, 4}, {20, 610, 4}, {24, 612, 4}, {25, 613, 4}, {26, 726, 1},
};

void boot_platform() {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  sim::fatal_set_test_mode(true);
  thread_test::os_boot();
  mux::install();
}

TEST(IntrInit, AttachesThePlatformLinesWithTheirNumbersAndTriggers) {
  boot_platform();
  EXPECT_EQ(0, cmnos_intr_init());
  for (const LineCase& c : kAttached) {
    SCOPED_TRACE(c.line);
    EXPECT_TRUE(sim::intr_registered(c.inum));
    EXPECT_EQ(c.trigger, sim::intr_trigger(c.inum));
  }
  // Lines 4-7 are not attached here; 22 is attached but absent at the controller.
  for (uint32_t inum : {586u, 592u, 588u, 594u}) EXPECT_FALSE(sim::intr_registered(inum));
  uint64_t want = 0;
  for (uint32_t l : {0, 1, 2, 3, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 22, 24, 25, 26}) want |= 1ull << l;
  EXPECT_EQ(want, cmnos_intr_sw_enable_mask());
  // Detach at shut-down.
  cmnos_isr_attach(2, 1, nullptr);
  EXPECT_FALSE(sim::intr_registered(587));
  // A multiplexer id is left alone.
  cmnos_isr_attach(cmnos_intmux_id(3), 1, nullptr);
  EXPECT_EQ(0, sim::fatal_count());
}

TEST(IntrInit, AMatchingSocCheckKeepsLine26DetachedAndIsReturned) {
  boot_platform();
  static const cmnos_intr_soc_check_fn checks[] = {[]() -> uint32_t { return 0; }, []() -> uint32_t { return 7; },
                                                   []() -> uint32_t { return 9; }};
  cmnos_intr_soc_checks_set(checks, 3);
  EXPECT_EQ(7, cmnos_intr_init());
  EXPECT_TRUE(sim::intr_registered(613));
  EXPECT_FALSE(sim::intr_registered(726));
}

TEST(IntrInit, AControllerThatCannotBeAttachedAsserts) {
  boot_platform();
  sim::intr_attach_fail(true);
  os_test::run_in_thread([] { cmnos_intr_infra_init(); });
  EXPECT_EQ(1, sim::fatal_count());
}

TEST(IntrInit, InvalidIdsAssert) {
  boot_platform();
  cmnos_intr_infra_init();
  os_test::run_in_thread([] { cmnos_intr_mask_inum(36); });
  os_test::run_in_thread([] { cmnos_isr_attach(0x100, 0, nullptr); });
  os_test::run_in_thread([] { cmnos_dsr_attach(0x123456, nullptr, nullptr); });
  os_test::run_in_thread([] { cmnos_dsr_attach(0x01010014u | (20u << 8), [](void*) { return 0; }, nullptr); });
  os_test::run_in_thread([] { cmnos_dsr_attach(cmnos_intmux_id(64), [](void*) { return 0; }, nullptr); });
  os_test::run_in_thread([] { cmnos_intr_restore(); });  // not taken
  os_test::run_in_thread([] { cmnos_thread_irq(36); });
  EXPECT_EQ(7, sim::fatal_count());
  // A multiplexer id without a handler is only logged.
  cmnos_dsr_attach(cmnos_intmux_id(4), nullptr, nullptr);
  EXPECT_EQ(7, sim::fatal_count());
  EXPECT_TRUE(sim::diag_contains("without handler"));
}

// ---- delivery and binding ------------------------------------------------------------

TEST(IntrBind, APendingLineIsRaisedAtBindAndAnInterruptDuringABindIsNeverLost) {
  // Interrupt context is any thread that is not a WLAN thread; the bind
  // targets a thread object of the test's own.
  static tovu_anysignal_t sig;
  static cmnos_thread_ctxt target;
  tovu_anysignal_init(&sig);
  target.index = 3;
  target.active_sig = &sig;
  constexpr uint32_t kLine = 19;
  auto* rec = const_cast<cmnos_intr_line_rec*>(cmnos_intr_line(kLine));

  // Before the bind: pending, nothing raised; the bind raises the bit at once.
  cmnos_thread_irq(kLine);
  EXPECT_EQ(1u, rec->pending);
  EXPECT_EQ(0u, tovu_anysignal_get(&sig));
  cmnos_thread_irq_bind(kLine, &target, 11);
  EXPECT_EQ(0u, rec->pending);
  EXPECT_EQ(1u << 11, tovu_anysignal_clear(&sig, ~0u));
  EXPECT_EQ(kLine, cmnos_intr_line_of(3, 11));
  // After the bind: raised directly.
  cmnos_thread_irq(kLine);
  EXPECT_EQ(1u << 11, tovu_anysignal_clear(&sig, ~0u));
  EXPECT_EQ(2u, cmnos_intr_count(kLine));

  // Interrupt and bind racing, from an unbound line each time: the bit is
  // raised exactly once, on the object of the binding, with its own bit.
  for (uint32_t i = 0; i < 3000; ++i) {
    rec->sig = nullptr;
    rec->pending = 0;
    const uint32_t bit = i % 31;
    std::atomic<int> go{0};
    std::thread irq([&] {
      go.fetch_add(1);
      while (go.load() < 2) {
      }
      cmnos_thread_irq(kLine);
    });
    go.fetch_add(1);
    while (go.load() < 2) {
    }
    cmnos_thread_irq_bind(kLine, &target, bit);
    irq.join();
    ASSERT_EQ(1u << bit, tovu_anysignal_clear(&sig, ~0u)) << "iteration " << i;
    ASSERT_EQ(0u, rec->pending) << "iteration " << i;
  }
}

TEST(IntrBind, ADirectHandlerRunsInInterruptContextAndTakesAPendingLine) {
  static std::vector<int32_t> ran;  // calling thread index per run
  static std::mutex m;
  auto handler = [](uint32_t line, uint32_t arg) {
    std::lock_guard<std::mutex> g(m);
    ran.push_back(cmnos_thread_self_id() * 100 + (int32_t)line + (int32_t)arg);
  };
  cmnos_thread_irq(23);  // line 23: absent at the controller, fired by hand
  cmnos_intr_direct_set(23, handler);
  EXPECT_EQ((std::vector<int32_t>{-100 + 23}), ran);
  EXPECT_EQ(0u, cmnos_intr_line(23)->pending);
  cmnos_thread_irq(23);
  EXPECT_EQ(2u, ran.size());
}

// Full start: test doubles registered into the lower MAC's and the copy
// engines' slots record the DSR runs.
struct DsrRun {
  uint32_t bit;
  int32_t thread;
  void* ctx;
};
std::mutex g_lock;
std::vector<DsrRun> g_runs;
void record(uint32_t bit, void* ctx) {
  std::lock_guard<std::mutex> g(g_lock);
  g_runs.push_back({bit, cmnos_thread_self_id(), ctx});
}
std::vector<DsrRun> take_runs() {
  std::lock_guard<std::mutex> g(g_lock);
  auto v = g_runs;
  g_runs.clear();
  return v;
}

class IntrThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    boot_platform();
    ASSERT_EQ(0, cmnos_intr_init());
  }
  // The threads, with what the test registered into their slots.
  void start() {
    cmnos_threads_create();
    ASSERT_TRUE(sim::wait_idle());
  }
};

TEST_F(IntrThreads, Line2FiredBeforeTac0BindsItIsServedOnceTac0Starts) {
  wlan_thread_dsr_register(WLAN_THREAD_SLOT_TX_COMPL_WORK, [](void* ctx) {
    record(0, ctx);
    return 0;
  }, nullptr);
  static int line2_ctx;
  cmnos_dsr_attach(2, nullptr, &line2_ctx);
  ASSERT_TRUE(sim::intr_fire(587));
  EXPECT_EQ(1u, cmnos_intr_line(2)->pending);
  start();
  auto runs = take_runs();
  ASSERT_EQ(1u, runs.size());
  EXPECT_EQ((int32_t)WLAN_THREAD_TAC0, runs[0].thread);
  EXPECT_EQ(&line2_ctx, runs[0].ctx);
  // Later interrupts on line 3 go to "WLAN TAC1" bit 2, not to TAC0.
  ASSERT_TRUE(sim::intr_fire(593));
  ASSERT_TRUE(sim::wait_idle());
  runs = take_runs();
  ASSERT_EQ(1u, runs.size());
  EXPECT_EQ((int32_t)WLAN_THREAD_TAC1, runs[0].thread);
  EXPECT_EQ(3u, cmnos_intr_line_of(WLAN_THREAD_TAC1, 2));
}

TEST_F(IntrThreads, DsrResultCodesDecideThePass) {
  // "WLAN TAC0": bit 0 (line 2) then the row of copy engine 1 (bit 9).
  static std::vector<int> script;
  static const wlan_thread_ce_ops ce_ops = {
      [](uint32_t ce) -> uint8_t { return ce == 1 ? (uint8_t)WLAN_THREAD_CE_OWNER_TAC : (uint8_t)0; }, nullptr};
  wlan_thread_ce_ops_register(&ce_ops);
  wlan_thread_dsr_register(WLAN_THREAD_SLOT_CE_ENGINE_DSR, [](void* ce) {
    record(8 + (uint32_t)(uintptr_t)ce, (void*)(uintptr_t)cmnos_thread_self()->served_bits);
    return 0;
  }, nullptr);
  wlan_thread_dsr_register(WLAN_THREAD_SLOT_TX_COMPL_WORK, [](void*) {
    record(0, (void*)(uintptr_t)cmnos_thread_self()->served_bits);
    int r = 0;
    if (!script.empty()) {
      r = script.front();
      script.erase(script.begin());
    }
    return r;
  }, nullptr);
  start();
  cmnos_thread_ctxt* tac0 = wlan_thread_get(WLAN_THREAD_TAC0);
  struct Case {
    int code;
    std::vector<std::pair<uint32_t, uint32_t>> runs;  // {bit, served bits when it ran}
  };
  const Case cases[] = {
      {0, {{0, 0}, {9, 1}}},
      {1, {{0, 0}, {9, 0}}},          // the pass ends; the next pass serves bit 9
      {3, {{0, 0}, {9, 0}}},
      {2, {{0, 0}, {9, 1}, {0, 0}}},  // again after the others, in the next pass
      {4, {{0, 0}, {0, 0}, {9, 1}}},  // kept pending, the pass ends, served from position 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    script = {c.code};
    // Both bits in one wait: raise them together on the thread's object.
    tovu_anysignal_set(tac0->active_sig, 1u << 0 | 1u << 9);
    ASSERT_TRUE(sim::wait_idle());
    std::vector<std::pair<uint32_t, uint32_t>> got;
    for (const DsrRun& r : take_runs()) got.push_back({r.bit, (uint32_t)(uintptr_t)r.ctx});
    EXPECT_EQ(c.runs, got);
  }
}

// ---- the interrupt multiplexer ------------------------------------------------------------

TEST_F(IntrThreads, MultiplexerSourcesRunTheirHandlersOnWlanRt) {
  start();
  static int arg3, arg35;
  auto h = [](void* arg) {
    record(arg == &arg3 ? 3 : 35, arg);
    return 0;
  };
  cmnos_dsr_attach(cmnos_intmux_id(3), h, &arg3);
  cmnos_dsr_attach(cmnos_intmux_id(35), h, &arg35);
  EXPECT_EQ(1ull << 3 | 1ull << 35, mux::enabled());
  EXPECT_EQ(&g_cmnos_intmux, g_wlan_thread_irq_ctxt[20]);
  ASSERT_TRUE(mux::raise(35));
  ASSERT_TRUE(mux::raise(3));
  ASSERT_TRUE(sim::wait_idle());
  auto runs = take_runs();
  ASSERT_EQ(2u, runs.size());
  for (const DsrRun& r : runs) EXPECT_EQ((int32_t)WLAN_THREAD_RT, r.thread);
  EXPECT_EQ(0u, mux::status());
  EXPECT_EQ(1ull << 3 | 1ull << 35, mux::enabled());  // unmasked again after the pass
  // Masking a source at the multiplexer keeps it from firing.
  cmnos_intr_mask_inum(cmnos_intmux_id(35));
  EXPECT_EQ(1ull << 3, mux::enabled());
  uint64_t fired = mux::fired();
  mux::raise(35);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(fired, mux::fired());
  EXPECT_TRUE(take_runs().empty());
  cmnos_intr_unmask_inum(cmnos_intmux_id(35));  // the held source fires now
  ASSERT_TRUE(sim::wait_idle());
  ASSERT_EQ(1u, take_runs().size());
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(IntrThreads, MultiplexerAcknowledgesSourcesWithoutHandlerAndSeesOnly40) {
  // Called here directly, outside the threads, with the sources masked.
  cmnos_dsr_attach(cmnos_intmux_id(45), [](void* a) {
    record(45, a);
    return 0;
  }, nullptr);
  cmnos_intr_mask_inum(cmnos_intmux_id(45));
  EXPECT_FALSE(mux::raise(45));  // the status holds sources 0-39 only
  mux::raise(5);                 // enabled nowhere, no handler
  mux::raise(39);
  EXPECT_EQ(1ull << 5 | 1ull << 39, mux::status());
  EXPECT_EQ(0, cmnos_intmux_handler(&g_cmnos_intmux));
  EXPECT_EQ(0u, mux::status());
  EXPECT_TRUE(take_runs().empty());
  // With a handler for 39 the DSR ends the pass (1).
  cmnos_dsr_attach(cmnos_intmux_id(39), [](void* a) {
    record(39, a);
    return 0;
  }, nullptr);
  ASSERT_TRUE(sim::wait_idle());  // nothing bound to line 20 yet: the interrupt stays pending
  mux::raise(39);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(1, cmnos_intmux_handler(&g_cmnos_intmux));
  EXPECT_EQ(1u, take_runs().size());
}

TEST(IntrLockMask, DirectHandlersOfLines4To7_21To23_27To31UnderTheDsrMutexAndNoDsr) {
  boot_platform();
  cmnos_threads_create();
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(0x00000000f8e000f0ull, cmnos_thread_lock_mask());
}

}  // namespace

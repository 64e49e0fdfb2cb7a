// The stand-ins' reset between the tests of one program: threads that still
// wait are retired, the clock, the fatal records and the memory blocks are
// as a fresh process has them.
#include <gtest/gtest.h>

#include <cstring>

#include "core/sim_core.h"
#include "core/sim_mem.h"
#include "tovu.h"

namespace {

tovu_anysignal_t g_never;  // nobody sets it: the thread waits for good

TEST(Reset, RetiresWaitingThreadsAndPutsClockFatalsAndMemoryBack) {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  sim::fatal_set_test_mode(true);
  sim::clock_advance_us(1000);
  tovu_anysignal_init(&g_never);
  tovu_thread_attr_t attr;
  tovu_thread_attr_init(&attr);
  tovu_thread_attr_setname(&attr, "waiter");
  tovu_thread_t tid;
  ASSERT_EQ(TOVU_EOK, tovu_thread_create(&tid, &attr, [](void*) { tovu_anysignal_wait(&g_never, 1); }, nullptr));
  ASSERT_TRUE(sim::wait_idle());
  ASSERT_EQ(1, sim::live_threads());
  const sim::MemBlock b = sim::mem_block("reset.block", 0x100);
  std::memset((void*)b.virt, 0x5a, b.size);

  EXPECT_TRUE(sim::reset());
  EXPECT_EQ(0, sim::live_threads());
  EXPECT_TRUE(sim::wait_idle(100));
  EXPECT_EQ(sim::ClockMode::Real, sim::clock_mode());
  EXPECT_EQ(0, sim::fatal_count());
  sim::clock_set_mode(sim::ClockMode::Virtual);
  EXPECT_EQ(0u, sim::clock_ticks());
  // The block comes back cleared where it fits; a larger one is a new block.
  const sim::MemBlock again = sim::mem_block("reset.block", 0x80);
  EXPECT_EQ(b.virt, again.virt);
  EXPECT_EQ(0x80u, again.size);
  EXPECT_EQ(0, ((const uint8_t*)again.virt)[0x7f]);
  sim::reset();
  const sim::MemBlock larger = sim::mem_block("reset.block", 0x2000);
  EXPECT_EQ(0x2000u, larger.size);
  EXPECT_EQ(larger.virt, sim::mem_phys_to_virt(larger.phys));
}

}  // namespace

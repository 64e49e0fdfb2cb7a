// Register bus and bring-up model of the hardware stand-in.
#include <gtest/gtest.h>

#include "hw/sim_ce.h"
#include "hw/sim_hw.h"
#include "hwio.h"

using namespace sim::hw;

TEST(HwBus, PlainMemoryWindowAliasAndLog) {
  set_access_log(true);
  EXPECT_EQ(0u, hwio_read32(0x123450));
  hwio_write32(0x123450, 0xabcd);
  EXPECT_EQ(0xabcdu, hwio_abs_read32(HWIO_FIXED_BASE + 0x123450));
  hwio_abs_write32(0xA0144000u, 7);
  EXPECT_EQ(7u, peek(0xA0144000u));
  EXPECT_EQ((std::vector<uint32_t>{0xabcd}), writes_to(win(0x123450)));
  EXPECT_EQ(2u, read_count(win(0x123450)));  // through either address
  // Offsets outside the 8 MiB window are refused.
  hwio_write32(0x800000, 1);
  EXPECT_EQ(0u, hwio_read32(0x800000));
  EXPECT_EQ(2u, window_faults().size());
  EXPECT_EQ(0u, peek(win(0x800000)));
  set_access_log(false);
}

TEST(HwBus, HooksTakePrecedenceInOrderAndUnhook) {
  int a = bus_hook(win(0x1000), 0x100, [](uint64_t, uint32_t v) { return v | 1; }, nullptr);
  int b = bus_hook(win(0x1010), 4, [](uint64_t, uint32_t v) { return v | 2; },
                   [](uint64_t, uint32_t old, uint32_t v) { return old + v; });
  hwio_write32(0x1010, 4);
  hwio_write32(0x1010, 4);
  EXPECT_EQ(8u, peek(win(0x1010)));
  EXPECT_EQ(10u, hwio_read32(0x1010));   // later hook wins
  EXPECT_EQ(1u, hwio_read32(0x1020));    // earlier hook elsewhere in its range
  bus_unhook(b);
  EXPECT_EQ(9u, hwio_read32(0x1010));
  bus_unhook(a);
  EXPECT_EQ(8u, hwio_read32(0x1010));
}

TEST(HwBus, AccessLogIsOffByDefaultAndKeepsTheLastWritesWhenOn) {
  EXPECT_FALSE(access_log());
  clear_log();
  hwio_write32(0x4000, 1);
  EXPECT_EQ(1u, hwio_read32(0x4000));
  EXPECT_TRUE(writes().empty());
  EXPECT_EQ(0u, read_count(win(0x4000)));

  set_access_log(true);
  for (uint32_t i = 0; i < kWriteLogMax + 10; ++i) hwio_write32(0x4000 + (i % 8) * 4, i);
  auto w = writes();
  ASSERT_EQ(kWriteLogMax, w.size());
  EXPECT_EQ(10u, w.front().value);
  EXPECT_EQ(win(0x4000 + 2 * 4), w.front().addr);
  EXPECT_EQ(kWriteLogMax + 9, w.back().value);
  hwio_read32(0x4004);
  EXPECT_EQ(1u, read_count(win(0x4004)));
  reset();  // clears the log and keeps it on
  EXPECT_TRUE(access_log());
  EXPECT_TRUE(writes().empty());
  EXPECT_EQ(0u, hwio_read32(0x4004));
}

TEST(HwBus, HooksReachOnlyTheirWordsAcrossPagesAndResetClearsMemory) {
  // One hook over the last word of a page and the first of the next.
  int calls = 0;
  int h = bus_hook(win(0x10ffc), 8, [&](uint64_t, uint32_t v) { ++calls; return v + 100; },
                   [&](uint64_t, uint32_t, uint32_t v) { ++calls; return v * 2; });
  hwio_write32(0x10ffc, 1);
  hwio_write32(0x11000, 2);
  hwio_write32(0x10ff8, 3);  // same page, outside the hook
  hwio_write32(0x11004, 4);
  EXPECT_EQ(2u, peek(win(0x10ffc)));
  EXPECT_EQ(104u, hwio_read32(0x11000));
  EXPECT_EQ(3u, hwio_read32(0x10ff8));
  EXPECT_EQ(4u, hwio_abs_read32(HWIO_FIXED_BASE + 0x11004));
  EXPECT_EQ(3, calls);
  bus_unhook(h);
  EXPECT_EQ(4u, hwio_read32(0x11000));
  EXPECT_EQ(3, calls);
  // Outside the window: sparse memory with its own hooks.
  bus_hook(0xA0000000u, 4, [](uint64_t, uint32_t v) { return v | 0x80; }, nullptr);
  hwio_abs_write32(0xA0000000u, 1);
  EXPECT_EQ(0x81u, hwio_abs_read32(0xA0000000u));
  reset();
  EXPECT_EQ(0u, hwio_read32(0x10ffc));
  EXPECT_EQ(0u, hwio_read32(0x11004));
  EXPECT_EQ(0u, hwio_abs_read32(0xA0000000u));
}

// A write-1-to-clear word clears what is written, a quiet word stores it;
// neither reaches the page's hook, both reach the log, and taking the mark
// off (or a reset) gives the word back to the hook.
TEST(HwBus, MarkedWordsBypassTheHooks) {
  int calls = 0;
  bus_hook(win(0x6000), 0x1000, nullptr, [&](uint64_t, uint32_t, uint32_t v) { ++calls; return v + 1; });
  const uint32_t status = 0x6010, index = 0x6020, other = 0x6030;
  bus_w1c(win(status), true);
  bus_quiet(win(index), true);
  poke(win(status), 0xf0);
  hwio_write32(status, 0x30);
  hwio_write32(index, 7);
  hwio_write32(other, 7);
  EXPECT_EQ(0xc0u, peek(win(status)));
  EXPECT_EQ(7u, peek(win(index)));
  EXPECT_EQ(8u, peek(win(other)));
  EXPECT_EQ(1, calls);
  set_access_log(true);
  clear_log();
  hwio_write32(status, 0x40);
  hwio_write32(index, 9);
  EXPECT_EQ(0x80u, peek(win(status)));
  EXPECT_EQ(9u, peek(win(index)));
  EXPECT_EQ(1, calls);
  EXPECT_EQ((std::vector<uint32_t>{0x40}), writes_to(win(status)));
  EXPECT_EQ((std::vector<uint32_t>{9}), writes_to(win(index)));
  set_access_log(false);
  bus_quiet(win(index), false);
  hwio_write32(index, 3);
  EXPECT_EQ(4u, peek(win(index)));
  EXPECT_EQ(2, calls);
  // A marked word on a page without hooks is no plain store either.
  bus_w1c(win(0x7000), true);
  poke(win(0x7000), 3);
  hwio_write32(0x7000, 1);
  EXPECT_EQ(2u, hwio_read32(0x7000));
  reset();
  poke(win(0x7000), 3);
  hwio_write32(0x7000, 1);
  EXPECT_EQ(1u, hwio_read32(0x7000));
}

// Each answer of the bring-up model: the register, the bits that carry it,
// the value the poll wants, and the set-up that asks for it.
struct AnswerCase {
  Answer answer;
  uint64_t addr;
  uint32_t mask;
  uint32_t want;
  std::function<void()> setup;
};

TEST(HwBringup, EveryAnswerCanBeSwitchedOffAndGivenLater) {
  const std::vector<AnswerCase> cases = {
      {Answer::WrapperUp, win(0x20008), 1u << 3, 1u << 3, [] {}},
      {Answer::WrapperDown, win(0x22068), 1u << 23, 1u << 23, [] { hwio_write32(0x22060, 1); }},
      {Answer::Signature, win(0x294088), ~0u, kSignature0, [] {}},
      {Answer::Signature, win(0x29408C), ~0u, kSignature1, [] {}},
      {Answer::PllLock, win(0x1d0000), 1u << 31, 1u << 31, [] { hwio_write32(0x1d0000, 7); }},
      {Answer::WsiCmdDone, win(0x800e0), 1u << 31, 0, [] {}},
      {Answer::WsiRecovery, win(0x800e0), 0x01ff0000, 0x01000000, [] {}},
      {Answer::WsiSync, win(0x800e4), 1u << 25, 1u << 25, [] {}},
      {Answer::AonBit0, 0xA5650000u, 1, 1, [] { hwio_abs_write32(0xA5650000u, 1); }},
      {Answer::SrAck26, win(0x80120), 1u << 26, 1u << 26, [] { hwio_write32(0x80120, 1u << 16); }},
      {Answer::SrAck27, win(0x80120), 1u << 27, 1u << 27, [] { hwio_write32(0x80120, 1u << 16); }},
      {Answer::RfactrlArb, win(0x2c0060), 1, 0, [] {}},
      {Answer::RfactrlArb, win(0x2c1060), 1, 0, [] {}},
      {Answer::Gdsc, win(0x1d70a4), 1u << 31, 1u << 31, [] {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.addr);
    reset();
    c.setup();
    EXPECT_EQ(c.want, hwio_abs_read32(c.addr) & c.mask);
    answer(c.answer, false);
    for (int i = 0; i < 3; ++i) EXPECT_NE(c.want, hwio_abs_read32(c.addr) & c.mask);
    answer(c.answer, true, 2);
    EXPECT_NE(c.want, hwio_abs_read32(c.addr) & c.mask);
    EXPECT_NE(c.want, hwio_abs_read32(c.addr) & c.mask);
    EXPECT_EQ(c.want, hwio_abs_read32(c.addr) & c.mask);
  }
}

TEST(HwBringup, SleepClearsCoreUpAndWakeRestoresIt) {
  EXPECT_TRUE(hwio_read32(0x20008) & 8);
  hwio_write32(0x22060, 1);
  EXPECT_FALSE(hwio_read32(0x20008) & 8);
  EXPECT_TRUE(hwio_read32(0x22068) & (1u << 23));
  hwio_write32(0x22060, 2);
  EXPECT_TRUE(hwio_read32(0x20008) & 8);
  EXPECT_FALSE(hwio_read32(0x22068) & (1u << 23));
}

// The core's copy engines do not keep their registers through a sleep: a
// halt requested before it (the restart path halts them all) is gone, and
// so are the ring registers, which the next start programs again.
TEST(HwBringup, SleepResetsTheCopyEngineRegisters) {
  sim::ce::install();
  const uint32_t ctrl = 0x240000 + 2 * 0x1000 + 0x20, sr_base = 0x240000 + 2 * 0x1000;
  hwio_write32(sr_base, 0x3f400);
  hwio_write32(ctrl, 1);
  EXPECT_EQ(0x9u, hwio_read32(ctrl));  // halt requested and halted
  hwio_write32(0x22060, 1);
  hwio_write32(0x22060, 2);
  EXPECT_EQ(0u, hwio_read32(ctrl));
  EXPECT_EQ(0u, hwio_read32(sr_base));
}

TEST(HwBringup, PllLocksOnTheConfiguredAttemptWithTheVariantsLockBit) {
  pll_lock_on_attempt(3);
  for (uint32_t attempt = 1; attempt <= 3; ++attempt) {
    hwio_write32(0x1d0000, 6);
    hwio_write32(0x1d0000, 7);
    uint32_t v = hwio_read32(0x1d0000);
    EXPECT_EQ(attempt == 3, (v >> 31) & 1) << attempt;
    hwio_write32(0x1d0000, 0);
  }
  EXPECT_EQ(3u, pll_enable_attempts());
  // Hardware major 7 reports lock in bit 16.
  reset();
  set_hw_version(hw_version_for_major(7));
  hwio_write32(0x1d0000, 7);
  EXPECT_EQ(1u << 16, hwio_read32(0x1d0000) & (1u << 31 | 1u << 16));
  EXPECT_EQ(0x40070000u, hwio_read32(0x80000));
}

// A fatal error with the stack up runs the platform's crash callback against
// the hardware models: the copy engines halted, the two coexistence units
// halted and their states read back, the save request acknowledged and
// completed (or not), each step marked in the progress mask, and what the
// crash dump needs written to the debug log and diag.
#include <cstring>
#include <functional>

#include "coex/whal/whal_coex.h"
#include "ctrl/ctrl_bdf.h"
#include "e2e_ping.h"
#include "err.h"
#include "hw/sim_hw.h"
#include "os/wlan_dbglog.h"
#include "platform/plat_regs.h"
#include "platform/plat_restart.h"
#include "tests/support/rf_chip.h"

namespace e2e {
namespace {

using sim::hw::Answer;
using sim::hw::win;

struct CrashCase {
  const char* name;
  std::function<void()> setup;  // the models' answers before the crash
  uint32_t coex_reads[2];
  uint32_t coex_state[2];
  uint32_t link;
  uint8_t cfg;                  // the configuration byte logged
  uint32_t sr_reads;            // reads of the completion bit (0: the acknowledgement never came)
  uint32_t sr_fail_count;
  uint32_t rf_chip = 0;         // the RF chip the model presents from the start
};

void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.name; }

// The debug-log records of one id in the buffer being filled: their arguments.
std::vector<std::vector<uint32_t>> log_records(uint32_t id) {
  std::vector<std::vector<uint32_t>> out;
  const wlan_log_buf& d = g_wlan_log.bufs[g_wlan_log.current];
  for (uint32_t i = WLAN_LOG_INITIAL_USED; i + 3 <= d.used;) {
    const uint32_t w2 = d.data[i + 2], n = (w2 >> 2) & 0xf;
    if ((w2 >> 16) * 8 == id) out.emplace_back(d.data + i + 3, d.data + i + 3 + n);
    i += 3 + n;
  }
  return out;
}

class Crash : public PingMode, public ::testing::WithParamInterface<CrashCase> {
 protected:
  // Driver mode 2 (the host interface up, its copy engines running) with the
  // debug log on, as the WMI service leaves it in mission mode.
  void ToMission() {
    ASSERT_TRUE(StartPingMode());
    ASSERT_EQ(plat_state, 1);
    ASSERT_EQ(g_plat_ctxt.wlan_powered, 1u);
    wlan_log_init();
    wlan_log_set_host_enable(1);
    ASSERT_EQ(g_wlan_log.enabled, 1u);
  }
  // A fatal error on a thread of its own, which the test mode then parks.
  static void CrashNow() {
    static const err_const_type desc = {1, "test_crash", "a test's fatal error"};
    static uint8_t stack[32768];
    tovu_thread_attr_t attr;
    tovu_thread_attr_init(&attr);
    tovu_thread_attr_setname(&attr, "crashing");
    tovu_thread_attr_setstack(&attr, stack, sizeof(stack));
    tovu_thread_t tid;
    ASSERT_EQ(tovu_thread_create(&tid, &attr, [](void*) { err_Fatal_internal0(&desc); }, nullptr), TOVU_EOK);
    ASSERT_TRUE(sim::wait_idle());
  }
};

TEST_P(Crash, CallbackHaltsTheHardwareAgainstTheModels) {
  const CrashCase& c = GetParam();
  test_rf::set_chip(c.rf_chip);
  ASSERT_NO_FATAL_FAILURE(ToMission());
  g_wal_coex_config.cfg_byte[0] = 0x11;
  g_wal_coex_config.cfg_byte[1] = 0x22;
  c.setup();
  // Bits the firmware must not write back: beyond the save request's sticky
  // bits, and above the link status's low 10 bits.
  const uint32_t sr_junk = 0xF1FDFFFDu;
  sim::hw::poke(win(PLAT_WIN_SR_REQ), sr_junk);
  sim::hw::poke(win(WHAL_COEX_INTF_LINK), 0xABCD0000u);
  sim::hw::set_access_log(true);
  sim::hw::clear_log();
  ASSERT_NO_FATAL_FAILURE(CrashNow());

  // Steps 1 to 6: every bit up to 0x200; the copy engines got their halt.
  EXPECT_EQ(plat_crash_stage & 0x3FF, 0x3FFu);
  bool halted = false;
  for (uint32_t e = 0; e < 12; ++e)
    for (uint32_t v : sim::hw::writes_to(win(0x240000 + 0x1000 * e + 0x20))) halted |= (v & 1) != 0;
  EXPECT_TRUE(halted);

  // Step 7: five writes of the control register, bits 27 to 31 written as 0
  // and the units' status bits kept as read; both halt pulses.
  auto ctrl = sim::hw::writes_to(win(WHAL_COEX_INTF_CTRL));
  ASSERT_EQ(ctrl.size(), 5u);
  const uint32_t control[5] = {0x10, 0x10, 0x11, 0x11, 0x13};
  for (size_t i = 0; i < ctrl.size(); ++i) {
    EXPECT_EQ(ctrl[i] >> 27, 0u) << i;
    EXPECT_EQ(ctrl[i] & 0x13, control[i]) << i;
    EXPECT_NE(ctrl[i] & WHAL_COEX_UNIT0_READY, 0u) << i;  // read back, kept
  }
  EXPECT_TRUE(sim::hw::coex_halt_requested(0));
  EXPECT_TRUE(sim::hw::coex_halt_requested(1));
  EXPECT_EQ(plat_crash_coex.reads[0], c.coex_reads[0]);
  EXPECT_EQ(plat_crash_coex.reads[1], c.coex_reads[1]);
  EXPECT_EQ(plat_crash_coex.state[0], c.coex_state[0]);
  EXPECT_EQ(plat_crash_coex.state[1], c.coex_state[1]);
  EXPECT_EQ(plat_crash_coex.link, c.link);
  auto coex = log_records(PLAT_DBGLOG_ID_CRASH_COEX);
  ASSERT_EQ(coex.size(), 1u);
  EXPECT_EQ(coex[0], (std::vector<uint32_t>{c.coex_reads[0], c.coex_state[0], c.coex_reads[1], c.coex_state[1],
                                            c.link, c.cfg}));
  char line[160];
  std::snprintf(line, sizeof line, "wlan_platform_crash_cb: coex halt reads %u/%u states %u/%u link 0x%x cfg 0x%x",
                c.coex_reads[0], c.coex_reads[1], c.coex_state[0], c.coex_state[1], c.link, c.cfg);
  EXPECT_TRUE(sim::diag_contains(line)) << line;
  EXPECT_NE(plat_crash_stage & 0x400, 0u);

  // Step 8: the save request keeps only its sticky bits and sets bit 16.
  auto sr = sim::hw::writes_to(win(PLAT_WIN_SR_REQ));
  ASSERT_FALSE(sr.empty());
  EXPECT_NE(sr.back() & (1u << 16), 0u);
  EXPECT_EQ(sr.back() & ~(0x0E020002u | (1u << 16)), 0u);
  EXPECT_EQ(sr.back() & 0x00020002u, sr_junk & 0x00020002u);
  if (c.sr_reads == 0) {
    // The acknowledgement never came: the poll's time-out is fatal, the callback ends there.
    EXPECT_NE(std::strstr(cmnos_assert_reason(), "lputils_hwio_poll_reg:427"), nullptr) << cmnos_assert_reason();
    EXPECT_EQ(sim::fatal_count(), 2);
    EXPECT_TRUE(sim::diag_contains("lputils_hwio_poll_reg: 0x80120 never read 0x4000000"));
    EXPECT_EQ(plat_crash_stage & 0x800, 0u);
    return;
  }
  EXPECT_EQ(plat_crash_sr.reads, c.sr_reads);
  EXPECT_EQ(plat_crash_sr_fail_count, c.sr_fail_count);
  auto srlog = log_records(PLAT_DBGLOG_ID_CRASH_SR);
  if (c.sr_reads < 10000) {
    EXPECT_TRUE(srlog.empty());
  } else {
    EXPECT_GT(plat_crash_sr.end_us, plat_crash_sr.start_us);
    ASSERT_EQ(srlog.size(), 1u);
    EXPECT_EQ(srlog[0][0], c.sr_fail_count);
    EXPECT_EQ(srlog[0][1], 10000u);
    EXPECT_TRUE(sim::diag_contains("wlan_platform_crash_cb: save request not completed"));
  }
  // Step 9.
  EXPECT_EQ(plat_crash_stage & 0x3800, 0x3800u);
  EXPECT_EQ(sim::fatal_count(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Models, Crash,
    ::testing::Values(
        CrashCase{"EveryAnswerAtOnce", [] {}, {1, 1}, {8, 8}, 0x3FF, 0x11, 1, 0},
        CrashCase{"SlowUnitAndAUnitThatNeverHaltsOnTheDorvanaChip",
                  [] {
                    sim::hw::coex_halt(0, true, 5);
                    sim::hw::coex_halt(1, false);
                    sim::hw::coex_unit(1, true, 5);
                  },
                  {6, 3000}, {8, 5}, 0x3FF, 0x22, 1, 0, 0x4007},
        CrashCase{"UnitThatIsNotReady",
                  [] {
                    sim::hw::coex_halt(1, false);
                    sim::hw::coex_unit(1, false, 3);
                  },
                  {1, 3000}, {8, 9}, 0x3FF, 0x11, 1, 0},
        CrashCase{"BrokenLinkCountsAsHalted",
                  [] {
                    sim::hw::coex_halt(0, false);
                    sim::hw::coex_halt(1, false);
                    sim::hw::coex_link(0x1FF);
                  },
                  {1, 1}, {8, 8}, 0x1FF, 0x11, 1, 0},
        CrashCase{"SaveRequestThatNeverCompletes", [] { sim::hw::answer(Answer::SrAck27, false); }, {1, 1}, {8, 8},
                  0x3FF, 0x11, 10000, 1},
        CrashCase{"FailureCounterWrapsFrom31To0",
                  [] {
                    sim::hw::answer(Answer::SrAck27, false);
                    plat_crash_sr_fail_count = 31;
                  },
                  {1, 1}, {8, 8}, 0x3FF, 0x11, 10000, 0},
        CrashCase{"SaveRequestNeverAcknowledged", [] { sim::hw::answer(Answer::SrAck26, false); }, {1, 1}, {8, 8},
                  0x3FF, 0x11, 0, 0}),
    [](const ::testing::TestParamInfo<CrashCase>& i) { return std::string(i.param.name); });

// The pre-crash clock check reads the power-management status pair until the
// clock counter field (bits 22-26 of the first register) moves, at most 10
// times; a counter that never moves is reported.
TEST_F(E2E, PreCrashClockCheckStopsWhenTheCounterMoves) {
  for (uint32_t moves_at : {3u, 0u}) {
    SCOPED_TRACE(moves_at);
    static uint32_t reads, at;
    reads = 0;
    at = moves_at;
    int id = sim::hw::bus_hook(win(PLAT_WIN_PMM_SR_LSB), 4,
                               [](uint64_t, uint32_t) { return (at && ++reads >= at) ? 1u << 22 : 0u; }, nullptr);
    sim::diag_clear();
    platform_clk_check_prestm_handler();
    sim::hw::bus_unhook(id);
    EXPECT_EQ(plat_clk_check.reads, moves_at ? moves_at : 10u);
    EXPECT_EQ(sim::diag_contains("Orisca Clock is gone"), moves_at == 0);
  }
}

}  // namespace
}  // namespace e2e

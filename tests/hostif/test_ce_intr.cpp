// Copy-engine halts, errors, crash dumps and the power-collapse save and
// restore, against the copy-engine model.
#include "ce/ce_host.h"
#include "ce_test_util.h"
#include "os/cmnos_assert.h"
#include "os/whal_reg_write.h"

using namespace ce_test;

namespace {

class CeIntr : public CeFixture {
 protected:
  host::ce::CeHost host;
  void SetUp() override {
    CeFixture::SetUp();
    // The power domain's register guard: registers are out of reach while
    // the model's domain is collapsed.
    static const whal_reg_pd_ops power_domain = {[] { return sim::ce::collapsed() ? 0 : 1; }};
    whal_reg_pd_register(&power_domain);
  }
  // Pipes 0 (host to target, "WLAN RT") and 2 (target to host, "WLAN RT"),
  // both opened by the host, 8 receive buffers on each side.
  void two_pipes() {
    run_on(WLAN_THREAD_RT, [&] {
      register_htc();
      HIF_CE_state* hif = HIF_get_context();
      ASSERT_EQ(0, HIF_pipe_setup(hif, 0, HIF_DIR_HOST_TO_TARGET));
      ASSERT_EQ(0, HIF_pipe_setup(hif, 2, HIF_DIR_TARGET_TO_HOST));
      for (int i = 0; i < 8; ++i) HIF_return_recv_buf(hif, 0, new_buf().desc);
    });
    host.open(0);
    host.open(2);
    host.post_rx(2, 8);
  }
  // n messages each way; returns how many arrived at each end.
  std::pair<size_t, size_t> traffic(uint32_t n, uint32_t seed) {
    for (uint32_t i = 0; i < n; ++i) {
      auto p = pattern(60 + i, seed + i);
      host.send(0, p.data(), (uint32_t)p.size());
    }
    run_on(WLAN_THREAD_RT, [&] {
      for (uint32_t i = 0; i < n; ++i) {
        TestBuf b = new_buf();
        auto p = pattern(30 + i, seed + i);
        std::memcpy(b.desc->data, p.data(), p.size());
        b.desc->length = (uint16_t)p.size();
        HIF_send(HIF_get_context(), 2, b.desc);
      }
    });
    size_t got = 0;
    for (uint32_t round = 0; round < 8 && got < n; ++round) {
      got += host.reap_rx(2).size();
      EXPECT_TRUE(sim::wait_idle());
    }
    size_t fw = 0;
    for (const Rx& r : rx_log()) fw += r.msgs.size();
    return {fw, got};
  }
  static uint32_t reg(uint32_t e, uint32_t off) { return sim::hw::peek(sim::hw::win(ce_reg(e, off))); }
};

TEST_F(CeIntr, HaltAndResumeAll) {
  two_pipes();
  EXPECT_EQ(0, CE_halt_resume_all(1));
  EXPECT_TRUE(reg(0, CE_CTRL) & CE_CTRL_HALTED);
  EXPECT_TRUE(reg(2, CE_CTRL) & CE_CTRL_HALTED);
  EXPECT_EQ(0, CE_halt_resume_all(0));
  EXPECT_FALSE(reg(0, CE_CTRL) & (CE_CTRL_HALTED | CE_CTRL_HALT));
  // An engine that never reports halted: -1 after ten seconds.
  sim::ce::set_halt_response(false);
  uint64_t t0 = sim::clock_ticks();
  EXPECT_EQ(-1, CE_halt_resume_all(1));
  EXPECT_GE(sim::ticks_to_us(sim::clock_ticks() - t0), 10000000u);
}

TEST_F(CeIntr, HaltPipe) {
  EXPECT_EQ(0, CE_halt_pipe(5));
  EXPECT_TRUE(sim::diag_contains("CE halt pipe:5 -> pipe not initialized"));
  two_pipes();
  EXPECT_EQ(0, CE_halt_pipe(0));
  EXPECT_TRUE(reg(0, CE_CTRL) & CE_CTRL_HALTED);
  sim::ce::set_halt_response(false);
  EXPECT_EQ(0, CE_halt_pipe(2));
  EXPECT_TRUE(sim::diag_contains("CE pipe:2 halt failed"));
}

// Save, collapse (registers lost), restore: the registers come back and the
// rings carry on across their wrap.
TEST_F(CeIntr, SaveRestoreRoundTrip) {
  two_pipes();
  auto [fw, got] = traffic(5, 1);
  ASSERT_EQ(5u, fw);
  ASSERT_EQ(5u, got);
  const uint32_t slots[] = {CE_SR_BA_LOW, CE_SR_BA_HIGH, CE_DR_BA_LOW, CE_DR_BA_HIGH, CE_SRC_CTRL, CE_IE,
                            CE_SRC_WM, CE_DST_WM, CE_SR_WR_IDX, CE_DR_WR_IDX, CE_HOST_IE};
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> before;
  for (uint32_t e : {0u, 2u})
    for (uint32_t off : slots) before[{e, off}] = reg(e, off);
  const uint32_t src_rd = reg(2, CE_SR_RD_IDX), dst_rd = reg(0, CE_DR_RD_IDX);

  int rc = -1;
  run_on(WLAN_THREAD_RT, [&] { rc = CE_lowpower_cb(CE_LOWPOWER_EVENT_SAVE, nullptr); });
  ASSERT_EQ(CE_LOWPOWER_DONE, rc);
  EXPECT_EQ(1, g_ce_globals_saved);
  sim::ce::set_collapsed(true);
  EXPECT_EQ(CE_REG_COLLAPSED_VALUE, ce_reg_read(ce_reg(0, CE_IE)));
  sim::ce::set_collapsed(false);
  ASSERT_EQ(0u, reg(2, CE_SR_BA_LOW));
  // The host reopens its side after the wake.
  host.open(0);
  host.open(2);
  run_on(WLAN_THREAD_RT, [&] { rc = CE_lowpower_cb(CE_LOWPOWER_EVENT_RESTORE, nullptr); });
  ASSERT_EQ(CE_LOWPOWER_DONE, rc);
  for (auto& [k, v] : before) EXPECT_EQ(v, reg(k.first, k.second)) << k.first << " 0x" << std::hex << k.second;
  EXPECT_EQ(src_rd, reg(2, CE_SR_RD_IDX));
  EXPECT_EQ(dst_rd, reg(0, CE_DR_RD_IDX));
  EXPECT_EQ(0u, CE_state_get(0)->active);
  // 40 more each way: both 32-entry rings wrap.
  auto [fw2, got2] = traffic(40, 100);
  EXPECT_EQ(45u, fw2);
  EXPECT_EQ(40u, got2);
}

// Each refusal returns 13 and leaves the engines running and unsaved.
TEST_F(CeIntr, SaveRefusals) {
  two_pipes();
  run_on(WLAN_THREAD_BE, [&] { ASSERT_EQ(0, HIF_pipe_setup(HIF_get_context(), 4, HIF_DIR_HOST_TO_TARGET)); });
  struct Case {
    const char* log;
    std::function<void()> arm, disarm;
  } cases[] = {
      {"MAC_TRC_REG_IDLE_SIGNAL abort", [] { sim::ce::set_mac_idle(false); }, [] { sim::ce::set_mac_idle(true); }},
      {"CE_WRAPPER_HOST_INTERRUPT_SUMMARY abort",
       [] { sim::hw::poke(sim::hw::win(CE_WRAPPER_HOST_INTERRUPT_SUMMARY), 0x1000); },
       [] { sim::hw::poke(sim::hw::win(CE_WRAPPER_HOST_INTERRUPT_SUMMARY), 0); }},
      {"host is using the CE 0x2", [] { sim::ce::host_set_ie(2, 0); }, [] { sim::ce::host_set_ie(2, 1); }},
      // A host-to-target engine the host also writes, active, with a message in flight.
      {"CE=0x4 : srri != src_wr_idx",
       [] {
         CE_state_get(4)->active = 1;
         sim::hw::poke(sim::hw::win(ce_reg(4, CE_SR_WR_IDX)), 1);
       },
       [] { sim::hw::poke(sim::hw::win(ce_reg(4, CE_SR_WR_IDX)), 0); }},
      {"CE=0x0 : target_is set",
       [] { sim::hw::poke(sim::hw::win(ce_reg(0, CE_IS)), 1); },
       [] { sim::hw::poke(sim::hw::win(ce_reg(0, CE_IS)), 0); }},
  };
  for (Case& c : cases) {
    sim::diag_clear();
    c.arm();
    int rc = -1;
    run_on(WLAN_THREAD_RT, [&] { rc = CE_lowpower_cb(CE_LOWPOWER_EVENT_SAVE, nullptr); });
    EXPECT_EQ(CE_LOWPOWER_SAVE_REFUSED, rc) << c.log;
    EXPECT_TRUE(sim::diag_contains(c.log)) << c.log;
    EXPECT_EQ(0, g_ce_globals_saved);
    for (uint32_t e : {0u, 2u, 4u}) {
      EXPECT_EQ(0u, CE_state_get(e)->saved);
      EXPECT_EQ(0u, reg(e, CE_CTRL) & CE_CTRL_HALT) << c.log;
    }
    c.disarm();
  }
  EXPECT_EQ(CE_LOWPOWER_UNKNOWN_EVENT, CE_lowpower_cb(7, nullptr));
}

TEST_F(CeIntr, RestoreOfAnEngineNeverSavedIsFatal) {
  two_pipes();
  run_plain([] { CE_lowpower_cb(CE_LOWPOWER_EVENT_RESTORE, nullptr); });
  ASSERT_EQ(1, sim::fatal_count());
  EXPECT_NE(nullptr, strstr(cmnos_assert_reason(), "_CE_CSS_restore_reg"));
}

// Engine errors on the shared line: a bus error snapshots the error
// registers and stops without telling the application processor.
TEST_F(CeIntr, BusErrorIsFatal) {
  static std::vector<uint32_t> smp2p;
  plat_ops().smp2p_notify = [](uint32_t v) { smp2p.push_back(v); };
  two_pipes();
  EXPECT_EQ(CMNOS_DSR_END_PASS, _CE_misc_handler(nullptr));  // no engine reports an error
  sim::hw::poke(sim::hw::win(0x18000c), 0xabc);
  sim::ce::inject_error(2, sim::ce::kErrBus);
  run_plain([] { _CE_misc_handler(nullptr); });
  ASSERT_EQ(1, sim::fatal_count());
  EXPECT_NE(nullptr, strstr(cmnos_assert_reason(), "AXI_ERROR_DETECTED")) << cmnos_assert_reason();
  EXPECT_EQ(0xabcu, g_ce_err_snapshot[0]);
  EXPECT_TRUE(smp2p.empty());
}

// Any other error tells the application processor, then stops.
TEST_F(CeIntr, OtherErrorTellsTheApplicationProcessor) {
  static std::vector<uint32_t> smp2p;
  plat_ops().smp2p_notify = [](uint32_t v) { smp2p.push_back(v); };
  two_pipes();
  // The misc line set-up enables the error bits: the model's error reaches
  // "WLAN RT" through the error line.
  CE_misc_irq_setup();
  EXPECT_EQ(CE_ERR_MASK, reg(0, CE_ERR_IE) & CE_ERR_MASK);
  sim::ce::inject_error(2, sim::ce::kErrOverflow);
  ASSERT_TRUE(sim::wait_idle());
  ASSERT_EQ(1, sim::fatal_count());
  EXPECT_NE(nullptr, strstr(cmnos_assert_reason(), "_CE_misc_handler")) << cmnos_assert_reason();
  ASSERT_EQ(1u, smp2p.size());
  EXPECT_EQ(sim::ce::kErrOverflow, smp2p[0] & CE_ERR_MASK);
}

TEST_F(CeIntr, CrashDump) {
  two_pipes();
  sim::hw::poke(sim::hw::win(0x20004), 0x1234);
  sim::hw::poke(sim::hw::win(ce_reg(3, 0x10)), 0x5678);
  sim::hw::poke(sim::hw::win(CE_WRAPPER_INDEX_DATA), 7);
  sim::hw::poke(sim::hw::win(CE_CRASH_WORD0), 0x99);
  CE_crash_cb();
  uint32_t v;
  std::memcpy(&v, g_ce_crash_buf1 + 4, 4);
  EXPECT_EQ(0x1234u, v);
  std::memcpy(&v, g_ce_crash_buf2 + 3 * 0x74 + 0x10, 4);
  EXPECT_EQ(0x5678u, v);
  EXPECT_EQ(7u, g_ce_debug_words[19]);
  EXPECT_EQ(0x99u, g_ce_crash_words[0]);
  // Collapsed: the first dump holds 0xdeadbeef words, the second is skipped.
  std::memset(g_ce_crash_buf2, 0, 4);
  sim::ce::set_collapsed(true);
  CE_crash_cb();
  std::memcpy(&v, g_ce_crash_buf1 + 4, 4);
  EXPECT_EQ(CE_REG_COLLAPSED_VALUE, v);
  std::memcpy(&v, g_ce_crash_buf2, 4);
  EXPECT_EQ(0u, v);
}

// reap_rx_each sees every message in place, in order, and posts the buffers
// again all at once: a second round of as many messages arrives in them.
TEST_F(CeIntr, ReapInPlacePostsTheBuffersAgain) {
  two_pipes();
  for (uint32_t round = 0; round < 2; ++round) {
    run_on(WLAN_THREAD_RT, [&] {
      for (uint32_t i = 0; i < 8; ++i) {
        TestBuf b = new_buf();
        auto p = pattern(20 + i, 100 * round + i);
        std::memcpy(b.desc->data, p.data(), p.size());
        b.desc->length = (uint16_t)p.size();
        HIF_send(HIF_get_context(), 2, b.desc);
      }
    });
    ASSERT_TRUE(sim::wait_idle());
    EXPECT_EQ(0u, sim::ce::host_rx_posted(2));
    uint32_t seen = 0;
    const uint32_t n = host.reap_rx_each(2, [&](const uint8_t* bytes, uint32_t len, uint32_t, bool err) {
      ASSERT_FALSE(err);
      ASSERT_NE(nullptr, bytes);
      const auto want = pattern(20 + seen, 100 * round + seen);
      EXPECT_EQ(want, std::vector<uint8_t>(bytes, bytes + len)) << "round " << round << " message " << seen;
      ++seen;
    });
    EXPECT_EQ(8u, n);
    EXPECT_EQ(8u, seen);
    EXPECT_EQ(8u, sim::ce::host_rx_posted(2)) << "buffers not posted again";
  }
}

}  // namespace

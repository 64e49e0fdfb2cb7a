// MAC fatal errors and hang recovery, the RF reset, the host suspend hook,
// the baseband watchdog and the hardware tracing arbiter, against the MAC
// model's error sources on an attached two-MAC SoC.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "hostif/ce/copy_engine_hw.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_err.h"
#include "hw/sim_mac_msdu.h"
#include "hw/sim_mac_sched.h"
#include "hw/sim_phy.h"
#include "hw/sim_rf.h"
#include "halphy/chip/kelvra_smrecorder.h"
#include "hw/sim_tracer.h"
#include "os/cmnos_thread_msg.h"
#include "os/plat_mem_region.h"
#include "wal/core/wal_bb_wdog.h"
#include "wal/core/zn_wal_phy_dev_stall.h"
#include "wal/core/wal_phy_dev_err_hw.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"
#include "wal_test_util.h"
#include "whal/whal_wmac_recipes.h"
#include "whal/whal_interrupt.h"
#include "whal/whal_recv.h"
#include "whal/whal_tracer.h"
#include "wal/core/wal_phy_dev_hw.h"

namespace {

namespace err = sim::hw::mac::err;

struct Event {
  void* pdev;
  uint32_t type;
  uint32_t word0;
};
std::mutex g_mu;
std::vector<Event> g_events;
void record(void* obj, wal_pdev_event* ev, void*) {
  std::lock_guard<std::mutex> g(g_mu);
  g_events.push_back({obj, ev->type, ev->data[0]});
}
std::vector<Event> take() {
  std::lock_guard<std::mutex> g(g_mu);
  std::vector<Event> out;
  out.swap(g_events);
  return out;
}

class WalFatal : public wal_test::WalFixture {
 protected:
  void SetUp() override {
    boot(wal_test::kTwoMacs);
    ASSERT_EQ(WAL_STATUS_OK, attach(wal_test::typical_cfg()));
    ASSERT_TRUE(test_boot::run_on(0, [&] {
      for (uint32_t m = 0; m < 2; ++m)
        wal_pdev_register_event_handler(table_[m], record, nullptr, (uint32_t)WAL_DEV_ERR_EVENT | WAL_PDEV_EVT_RESET_DONE);
    }));
    sim::clock_advance_us(5000000);  // past the first second, so that no capture time is 0
    take();
  }
  // Raises unit errors {unit, cause} on MAC `m` and runs its interrupt dispatch on "WLAN RT".
  void Raise(uint32_t m, std::vector<std::pair<uint32_t, uint32_t>> errs) {
    for (auto [unit, cause] : errs) ASSERT_TRUE(err::raise(m, unit, cause)) << unit;
    wal_pdev* p = table_[m];
    ASSERT_TRUE(test_boot::run_on(0, [p] { wal_pdev_intr_dispatch(p); }));
  }
  static void AdvanceMs(uint32_t ms) { sim::clock_advance_us(1000ull * ms); }
  uint32_t Resets(uint32_t m) const { return table_[m]->svc.reset_count[0] + table_[m]->svc.reset_count[2]; }
};

// The SoC's hardware glue: an MSDU bank and a PHY relay per MAC, the glue's
// copy-engine ring (word 29 the transmit context's ring, word 32 mode 3),
// the 128-entry history buffer, both RF-control error ids.
TEST_F(WalFatal, GlueSetUpAtTheSocAttach) {
  // Each MAC's bank: 12-byte entries, one per transmit descriptor (83 on
  // thread 0 and 1024 + 92 on thread 1 for the fixture's 1024 host
  // descriptors), its base one entry before the first entry.
  const uint64_t first = convert_virt_to_phys(g_wal_soc->tx_soc->msdu_bank_base + 12);
  for (uint32_t m = 0; m < 2; ++m) {
    const sim::hw::mac::MsduBank bank = sim::hw::mac::msdu_bank(m);
    EXPECT_LE(1u, bank.setups) << m;
    EXPECT_EQ(12u, bank.entry_bytes) << m;
    EXPECT_EQ(83u + 1024u + 92u, bank.count) << m;
    EXPECT_EQ(first - 12, bank.base) << m;
    EXPECT_EQ(0u, bank.flags) << m;
  }
  for (uint32_t m = 0; m < 2; ++m) {
    EXPECT_EQ(table_[m], halphy_phy_state[m].notify_arg[2]) << "PHY " << m << " relays to its pdev";
    EXPECT_EQ(&wal_pdev_recal_notify, halphy_phy_state[m].notify_fn[2]) << "PHY " << m;
    EXPECT_EQ(&whal_wmac_periodic_check_query, halphy_phy_state[m].notify_fn[4]) << "PHY " << m;
  }
  // The ring reached the copy engines' global ring set-up once, with mode 3.
  EXPECT_EQ(uint32_t{WAL_GLUE_RING_MODE},
            sim::hw::peek(sim::hw::win(CE_GLOBAL_SETUP_LEN_MODE)) >> CE_GLOBAL_SETUP_MODE_SHIFT);
  const auto lines = sim::diag_lines();
  EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(), [](const sim::DiagLine& l) {
              return l.text.find("ce_ring_program: ring") != std::string::npos;
            }));
  EXPECT_NE(nullptr, g_wal_soc->glue_buf.buf);
  EXPECT_EQ(128u, g_wal_soc->glue_buf.capacity);
  EXPECT_EQ(uint32_t{WAL_RFACTRL_ERR_ID_MAC0}, g_wal_soc->rfactrl_err_id[0]);
  EXPECT_EQ(uint32_t{WAL_RFACTRL_ERR_ID_MAC1}, g_wal_soc->rfactrl_err_id[1]);
  uint32_t id = WAL_RFACTRL_ERR_ID_MAC1;
  EXPECT_EQ(1, wal_rfactrl_err_hdlr(&id));
  EXPECT_TRUE(sim::diag_contains("RFACTRL:: CH1 RF_BUS_ERROR_STATUS")) << "RF-bus channel 1 handled";
  id = 0xff001426;
  EXPECT_EQ(1, wal_rfactrl_err_hdlr(&id)) << "an unknown id is logged";
  EXPECT_FALSE(sim::diag_contains("RFACTRL:: CH0 RF_BUS_ERROR_STATUS"));
}

// Each unit with handling is counted, its cause cleared and reported as
// event 0x20000 {bit}; two units of one interrupt go in bit order.
TEST_F(WalFatal, EachUnitIsCountedClearedAndReportedInBitOrder) {
  struct Case {
    const char* name;
    uint32_t unit, cause;
  };
  const Case cases[] = {{"CRYPTO", 0, 0x1}, {"TXDMA", 1, 0x2},  {"RXDMA", 2, 0x1},  {"TXPCU", 3, 0x1},
                        {"RXPCU", 4, 0x8000}, {"PDG", 5, 0x2}, {"UNIT8", 8, 0x4}, {"UNIT10", 10, 0x2},
                        {"TXOLE", 13, 0x1}, {"RXOLE", 14, 0x2}};
  for (const Case& c : cases) {
    sim::diag_clear();
    ASSERT_NO_FATAL_FAILURE(Raise(1, {{c.unit, c.cause}}));
    EXPECT_EQ(1u, g_wal_dev_err_stats[1].count[c.unit]) << c.name;
    EXPECT_EQ(0u, g_whal_intr_state[1].acc[c.unit][0]) << c.name << ": cause cleared";
    EXPECT_EQ(0u, g_whal_intr_state[1].seen) << c.name;
    const std::vector<Event> ev = take();
    ASSERT_EQ(1u, ev.size()) << c.name;
    EXPECT_EQ(table_[1], ev[0].pdev);
    EXPECT_EQ(WAL_DEV_ERR_EVENT, ev[0].type);
    EXPECT_EQ(1u << c.unit, ev[0].word0) << c.name;
    EXPECT_TRUE(sim::diag_contains(std::string(c.name) + " error pdev 1 cause 0x")) << c.name;
  }
  EXPECT_EQ(0u, g_wal_dev_err_stats[0].count[0]) << "MAC 0 saw nothing";
  ASSERT_NO_FATAL_FAILURE(Raise(0, {{4, 0x8000}, {3, 0x1}}));
  const std::vector<Event> ev = take();
  ASSERT_EQ(2u, ev.size());
  EXPECT_EQ(0x8u, ev[0].word0) << "the transmit PCU first";
  EXPECT_EQ(0x10u, ev[1].word0);
  // With the tracer configured (event tracing since the attach), a transmit
  // PCU or PDG cause word of 0x40 is reported but not counted; TXDMA causes
  // 0x4 and 0x100 check the scheduler for a hang.
  ASSERT_EQ(WHAL_TRACER_STATE_EVENT, whal_tracer_state);
  const uint32_t txpcu = g_wal_dev_err_stats[0].count[3], pdg = g_wal_dev_err_stats[0].count[5];
  ASSERT_NO_FATAL_FAILURE(Raise(0, {{3, 0x40}, {5, 0x40}}));
  EXPECT_EQ(txpcu, g_wal_dev_err_stats[0].count[3]);
  EXPECT_EQ(pdg, g_wal_dev_err_stats[0].count[5]);
  EXPECT_EQ(2u, take().size());
  for (uint32_t cause : {0x2u, 0x4u, 0x100u}) {
    sim::diag_clear();
    ASSERT_NO_FATAL_FAILURE(Raise(0, {{1, cause}}));
    EXPECT_EQ(cause != 0x2, sim::diag_contains("whal_hwsch_check_and_recover_hang: state")) << cause;
  }
  EXPECT_EQ(0, sim::fatal_count());
}

// A unit's capture is logged in full only when more than a second passed
// since its last full one; every error is still counted.
TEST_F(WalFatal, FullCapturesAtMostOnceASecond) {
  struct Step {
    uint32_t advance_ms;
    bool full;
  };
  const Step steps[] = {{0, true}, {500, false}, {500, false}, {1, true}, {1001, true}};
  struct Unit {
    uint32_t unit, cause;
    const char* full_line;
  };
  const Unit units[] = {{1, 0x2, "whal_debug tbus MAC 0"}, {4, 0x8000, "RXPCU_TRACER_LOG: mac(0)"}};
  for (const Unit& u : units) {
    uint32_t count = 0, last = 0;
    for (const Step& s : steps) {
      AdvanceMs(s.advance_ms);
      // Each raise starts on a whole millisecond, so that the few
      // microseconds of register waits before the capture records its time
      // cannot carry it into the next millisecond.
      sim::clock_advance_us((1000 - cmnos_get_time_us64() % 1000) % 1000);
      sim::diag_clear();
      const uint32_t raised = (uint32_t)cmnos_get_time_ms();  // the capture itself takes time
      ASSERT_NO_FATAL_FAILURE(Raise(0, {{u.unit, u.cause}}));
      EXPECT_EQ(++count, g_wal_dev_err_stats[0].count[u.unit]);
      // The steps' own captures and recovery resets take time as well: a
      // full capture is due once a second has passed since the last one.
      // (s.full is what the steps give when they take no time of their own.)
      const bool full = count == 1 || raised - last > 1000;
      if (full) last = raised;
      EXPECT_EQ(last, g_wal_dev_err_stats[0].last_capture_ms[u.unit]) << u.unit << " after " << s.advance_ms;
      EXPECT_EQ(full, sim::diag_contains(u.full_line)) << u.unit << " after " << s.advance_ms;
    }
    take();
  }
}

// Transmit-PCU watchdog: five recoveries by abort and resume within the
// window, the sixth resets the MAC and restarts the count; 30 ms after the
// last recovery a new window starts at 1. A failed abort and a stuck ring
// reset the MAC at once.
TEST_F(WalFatal, TxpcuWatchdogRecoversFiveTimesThenResets) {
  sim::hw::mac::sched::set_txpcu_state(0, 12);
  const txpcu_hang_stats& h = g_txpcu_hang_stats[0];
  // Each executed reset aborts the transmit path once itself, beside the
  // recoveries' own aborts.
  const auto* tx = static_cast<const wal_tx_pdev*>(table_[0]->tx_send);
  const uint32_t aborts = tx->abort_count;
  auto resets = [&] { return table_[0]->svc.reset_count[0]; };
  for (uint32_t i = 1; i <= 6; ++i) {
    AdvanceMs(4);
    ASSERT_NO_FATAL_FAILURE(Raise(0, {{3, WAL_TXPCU_WDOG_CAUSE}}));
    EXPECT_EQ(i <= 5 ? i : 0u, h.window_recoveries) << i;
  }
  EXPECT_EQ(aborts + 5 + resets(), tx->abort_count);
  EXPECT_EQ(1u, h.reset_requests);
  EXPECT_EQ(1u, table_[0]->svc.reset_count[0]) << "the request ran";
  EXPECT_EQ(0u, table_[0]->svc.reset_pending);
  AdvanceMs(30);
  ASSERT_NO_FATAL_FAILURE(Raise(0, {{3, WAL_TXPCU_WDOG_CAUSE}}));
  EXPECT_EQ(1u, h.window_recoveries) << "a new window";
  EXPECT_EQ(aborts + 6 + resets(), tx->abort_count);

  // A hung scheduler: the abort's idle wait fails.
  sim::hw::mac::sched::set_hang(0, true);
  AdvanceMs(1);
  ASSERT_NO_FATAL_FAILURE(Raise(0, {{3, WAL_TXPCU_WDOG_CAUSE}}));
  EXPECT_EQ(1u, h.abort_failures);
  EXPECT_EQ(2u, table_[0]->svc.reset_count[0]);
  // That reset ran while the failed recovery's abort still held transmit:
  // its own abort joined it and stopped nothing again.
  const uint32_t nested = 1;
  sim::hw::mac::sched::set_hang(0, false);

  sim::hw::mac::sched::set_txpcu_state(0, 21);
  ASSERT_NO_FATAL_FAILURE(Raise(0, {{3, WAL_TXPCU_WDOG_CAUSE}}));
  EXPECT_EQ(2u, h.reset_requests);
  EXPECT_EQ(3u, table_[0]->svc.reset_count[0]);
  EXPECT_EQ(aborts + 7 + resets() - nested, tx->abort_count) << "no recovery abort for a stuck ring";
  EXPECT_EQ(0, sim::fatal_count());
}

// Receive OLE at push attention: state 17 always resets the MAC (reason 2),
// state 6 only when bit 5 of the unit's trace is clear.
TEST_F(WalFatal, RxoleStuckAtPushAttentionResets) {
  struct Case {
    uint32_t state;
    int trace;  // -1: the register echoes its select (9)
    bool reset;
  };
  const Case cases[] = {{17, -1, true}, {0x31, -1, true}, {6, 0x20, false}, {6, -1, true}, {3, -1, false}};
  uint32_t resets = 0, events = g_whal_rx_cfg_shadow[1].rx_err_events;
  for (const Case& c : cases) {
    err::set_rxole_state(1, c.state);
    if (c.trace >= 0) err::set_rxole_trace(1, (uint32_t)c.trace);
    ASSERT_NO_FATAL_FAILURE(Raise(1, {{14, 0x1}}));
    if (c.reset) ++resets;
    if (c.reset && (c.state & 0x1f) == 6) ++events;
    EXPECT_EQ(resets, table_[1]->svc.reset_count[2]) << "state " << c.state;
    EXPECT_EQ(events, g_whal_rx_cfg_shadow[1].rx_err_events) << "state " << c.state;
    if (c.trace >= 0) err::set_rxole_trace(1, 9);
  }
  EXPECT_EQ(0u, table_[1]->svc.reset_pending);
}

// Request pulses the RF chip saw: writes of its request register with the
// request bit (17) set.
uint32_t rf_pulses() {
  uint32_t n = 0;
  for (uint32_t v : sim::hw::rf::writes_to(0x294200)) n += v >> 17 & 1;
  return n;
}

// The RF reset resets only the active MACs and the RF chip once; a pdev
// with resets disabled stops it before anything is touched.
TEST_F(WalFatal, RfResetSkipsAnInactiveMac) {
  table_[1]->word_one = 0;
  sim::hw::set_access_log(true);
  const uint32_t chip = rf_pulses();
  sim::diag_clear();
  ASSERT_TRUE(test_boot::run_on(0, [] { wal_soc_rf_reset(2); }));
  EXPECT_EQ(chip + 1, rf_pulses());
  EXPECT_EQ(1u, table_[0]->svc.reset_count[0]);
  EXPECT_EQ(0u, table_[1]->svc.reset_count[0]);
  EXPECT_EQ(0u, table_[0]->svc.reset_pending);
  EXPECT_TRUE(sim::diag_contains("pdev state: 0"));
  const std::vector<Event> ev = take();
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ(table_[0], ev[0].pdev);
  EXPECT_EQ(WAL_PDEV_EVT_RESET_DONE, ev[0].type);

  table_[1]->word_one = 1;
  table_[1]->svc.reset_disabled = 1;
  ASSERT_TRUE(test_boot::run_on(0, [] { wal_soc_rf_reset(2); }));
  EXPECT_TRUE(sim::diag_contains("pdev 1 reset abort in_progress 0"));
  EXPECT_TRUE(sim::diag_contains("MacAndRfReset recipe aborted"));
  EXPECT_EQ(chip + 1, rf_pulses());
  EXPECT_EQ(1u, table_[0]->svc.reset_count[0]);
  EXPECT_TRUE(take().empty());
}

// The host suspend hook: message 76 runs the SoC suspend hook and sends 77
// with the value; without a handler of 77 the value is only logged.
uint32_t g_hook_calls, g_done_value;
TEST_F(WalFatal, SuspendNotifyRunsTheHookAndSendsMessage77) {
  g_wal_soc->htt_tgt_rx_suspend_hook = [] { ++g_hook_calls; };
  ASSERT_TRUE(test_boot::run_on(1, [] { wal_soc_suspend_notify(7); }));
  EXPECT_EQ(1u, g_hook_calls);
  EXPECT_TRUE(sim::diag_contains("no handler of message 77, value 7"));
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(
      WAL_SOC_SUSPEND_DONE_MSG, [](void*, uint32_t, uint64_t v, void*, void*) { g_done_value = (uint32_t)v; });
  ASSERT_TRUE(test_boot::run_on(1, [] { wal_soc_suspend_notify(9); }));
  EXPECT_EQ(2u, g_hook_calls);
  EXPECT_EQ(9u, g_done_value);
}

// Baseband watchdog statuses: nothing to do, re-arm, or a MAC reset; an
// ordinary cause within 5 ms of the last action resets too.
TEST_F(WalFatal, WatchdogStatusesRearmOrReset) {
  enum Outcome { IGNORE, REARM, RESET };
  struct Case {
    uint32_t status0;
    uint32_t advance_ms;
    Outcome out;
  };
  const Case cases[] = {
      {0x4000409, 10, IGNORE}, {0, 10, IGNORE},       {10, 10, IGNORE},        {0x1300000a, 10, IGNORE},
      {0x1, 10, REARM},        {0x1, 3, RESET},       {0x1, 6, REARM},         {0x100, 10, RESET},
      {0x300, 10, REARM},      {0x2000, 10, RESET},   {0x402000, 10, REARM},   {0x200000a, 10, RESET},
      {0x13000d09, 10, RESET}, {0x2002009, 10, RESET},
  };
  wal_bb_wdog_pdev& w = g_wal_bb_wdog[0];
  uint32_t rearms = 0, resets = 0, ignored = 0;
  bool first = true;
  for (const Case& c : cases) {
    AdvanceMs(c.advance_ms);
    sim::hw::phy::set_wdog_status(c.status0, 0, 0, 0);
    wal_pdev* p = table_[0];
    ASSERT_TRUE(test_boot::run_on(0, [p] { wal_bb_wdog_dsr(p); }));
    if (c.out == IGNORE) ++ignored;
    if (c.out == REARM) ++rearms;
    if (c.out == RESET) ++resets;
    EXPECT_EQ(ignored, w.ignored) << std::hex << c.status0;
    EXPECT_EQ(rearms, w.rearms) << std::hex << c.status0;
    EXPECT_EQ(resets, w.resets) << std::hex << c.status0;
    EXPECT_EQ(resets, table_[0]->svc.reset_count[0]) << std::hex << c.status0;
    if (first) {
      EXPECT_TRUE(sim::hw::tracer::sw_events(0).empty()) << "an ignored status writes no tracer event";
      first = false;
    }
  }
  const auto events = sim::hw::tracer::sw_events(0);
  EXPECT_EQ(1, std::count_if(events.begin(), events.end(), [](uint32_t e) { return e == (0x70200000u | 5); }))
      << "software event 5 once";
  EXPECT_TRUE(sim::diag_contains("BBWDogCtrlReadBack: phyId 0"));
  // A MAC that is not awake is not looked at.
  sim::hw::mac::set_pmm_state(0, 2);
  sim::hw::phy::set_wdog_status(0x100, 0, 0, 0);
  ASSERT_TRUE(test_boot::run_on(0, [this] { wal_bb_wdog_dsr(table_[0]); }));
  EXPECT_EQ(resets, w.resets);
  EXPECT_EQ(0x100u, sim::hw::peek(sim::hw::win(sim::hw::phy::kBlock + sim::hw::phy::kWdogStatus[0])))
      << "status not read";
}

// A pdev with a stall monitor counts each watchdog event in it; while the
// monitor cools down a report of rising MAC error counters (reason 6) the
// event goes no further, after the cool-down it resets again.
TEST_F(WalFatal, WatchdogDefersToAStallReportOfMacErrors) {
  wal_pdev* p = table_[0];
  wal_pdev_stall_mon* m = nullptr;
  ASSERT_TRUE(test_boot::run_on(0, [&] { m = wal_pdev_stall_mon_create(p); }));
  ASSERT_NE(nullptr, m);
  wal_bb_wdog_pdev& w = g_wal_bb_wdog[0];
  const struct {
    uint32_t state;
    bool reset;
  } kCases[] = {{WAL_STALL_REASON_MAC_ERRORS, false}, {WAL_STALL_REASON_TICKS, true}, {0, true}};
  uint32_t events = 0, resets = w.resets;
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "monitor state " << c.state);
    m->state = c.state;
    sim::hw::phy::set_wdog_status(0x100, 0, 0, 0);
    ASSERT_TRUE(test_boot::run_on(0, [p] { wal_bb_wdog_dsr(p); }));
    EXPECT_EQ(++events, m->bb_wdog_events);
    if (c.reset) ++resets;
    EXPECT_EQ(resets, w.resets);
    EXPECT_EQ(1u, w.stall_deferred);
  }
}

// A PHY trace start programs and enables the recorder of the pdev's phy; the
// stop with a dump turns it off and copies its trace memory out.
TEST_F(WalFatal, PhyTraceStartAndStopRunTheStateRecorder) {
  wal_pdev* p = table_[0];
  ASSERT_NE(nullptr, p->hw_tracing);
  const wal_hw_trc_phy_params params = {0, {1, 0, 0}};
  uint32_t started = 0;
  ASSERT_TRUE(test_boot::run_on(0, [&] { started = wal_hw_tracing_phy_trc_start(p, &params); }));
  EXPECT_EQ(1u, started);
  EXPECT_EQ(0x01039fe1u, sim::hw::peek(sim::hw::win(sim::hw::phy::kBlock + 0x46380)));
  sim::hw::phy::set_recorder_word(0, 7, 0xabcd, 0x1234);
  sim::hw::phy::set_recorder_last_entry(9);
  ASSERT_TRUE(test_boot::run_on(0, [&] { wal_hw_tracing_phy_trc_stop(p, 1); }));
  EXPECT_EQ(0u, sim::hw::peek(sim::hw::win(sim::hw::phy::kBlock + 0x46380)) & 1);
  EXPECT_EQ(9u, halphy_smrecorder_status.phy[0].last_entry);
  EXPECT_EQ(0x1234u, halphy_smrecorder_trace_buf[0][14]);
  EXPECT_EQ(0xabcdu, halphy_smrecorder_trace_buf[0][15]);
}

// Tracing arbiter: a MAC configuration sent during a PHY trace is kept and
// applied only when the restore timer fires 1000 ms after the PHY trace
// ends; re-sending the active configuration changes nothing.
TEST_F(WalFatal, MacConfigurationDuringAPhyTraceWaitsForTheRestoreTimer) {
  wal_pdev* p = table_[0];
  wal_hw_tracing_state* t = p->hw_tracing;
  ASSERT_NE(nullptr, t);
  EXPECT_EQ(1u, t->rec.word0) << "default event tracing at attach";
  EXPECT_EQ(WAL_HW_TRC_TYPE_DEFAULT, t->rec.tracer_type);
  ASSERT_TRUE(test_boot::run_on(1, [p] { wal_hw_tracing_arbiter_wrapper(p, WAL_HW_TRC_REQ_MAC, 1); }));
  EXPECT_EQ(1u, t->phy_trc_active);
  EXPECT_EQ(0u, t->rec.word0) << "a PHY trace stops MAC tracing";
  static wal_hw_tracing_cfg capture{};
  capture.type = 0;
  capture.kind = 2;
  capture.capture.pairs[0] = {3, 0x55};
  static const wal_hw_trc_phy_params none{};
  ASSERT_TRUE(test_boot::run_on(0, [p] { wal_hw_tracing_arbiter(p, WAL_HW_TRC_REQ_MAC, 0, &capture, &none); }));
  EXPECT_EQ(0u, t->rec.word0) << "kept, not applied";
  EXPECT_EQ(2u, t->rec.word2);
  ASSERT_TRUE(test_boot::run_on(1, [p] { wal_hw_tracing_arbiter_wrapper(p, WAL_HW_TRC_REQ_DEFAULT, 1); }));
  EXPECT_EQ(0u, t->phy_trc_active);
  AdvanceMs(999);
  EXPECT_EQ(0u, t->rec.word0);
  AdvanceMs(1);
  EXPECT_EQ(1u, t->rec.word0) << "restored";
  EXPECT_EQ(2u, t->rec.word2);
  EXPECT_EQ(WHAL_TRACER_STATE_TBUS, whal_tracer_state);
  EXPECT_EQ(0x55u, t->rec.capture_cfg.pairs[0].value);

  sim::diag_clear();
  ASSERT_TRUE(test_boot::run_on(0, [p] { wal_hw_tracing_arbiter(p, WAL_HW_TRC_REQ_MAC, 0, &capture, &none); }));
  EXPECT_FALSE(sim::diag_contains("Is configuration default")) << "the active configuration again";
  capture.capture.pairs[0].value = 0x66;
  ASSERT_TRUE(test_boot::run_on(0, [p] { wal_hw_tracing_arbiter(p, WAL_HW_TRC_REQ_MAC, 0, &capture, &none); }));
  EXPECT_TRUE(sim::diag_contains("Is configuration default 0"));
  // An operation above 3 never reaches the message handler's assert.
  ASSERT_TRUE(test_boot::run_on(1, [p] { wal_hw_tracing_arbiter_wrapper(p, WAL_HW_TRC_REQ_MAC, 4); }));
  EXPECT_TRUE(sim::diag_contains("operation 4 above 3, refused"));
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace

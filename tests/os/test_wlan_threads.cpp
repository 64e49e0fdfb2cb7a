// The nine WLAN threads: DSR tables and their order, interrupt bindings,
// direct interrupt handlers, the set-up of "WLAN RT", "WLAN PA", "WLAN CXR"
// and "WLAN CXT", exit callbacks, and the full start and stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "core/sim_intr.h"
#include "core/sim_ksock.h"
#include "hw/sim_intmux.h"
#include "ipcr_sock.h"
#include "os/cmnos_intr.h"
#include "os/wlan_thread.h"
#include "os/wlan_thread_irq.h"
#include "test_thread_util.h"

namespace {

// ---- recording hooks -------------------------------------------------------------
struct Rec {
  std::string what;
  int32_t thread;
  uintptr_t arg;
};
std::mutex g_lock;
std::vector<Rec> g_recs;
// Notes who called as well: the thread id is -1 when the caller is no WLAN thread, which is how a
// test tells a direct handler from a DSR.
void rec(const char* what, uintptr_t arg = 0) {
  std::lock_guard<std::mutex> g(g_lock);
  g_recs.push_back({what, cmnos_thread_self_id(), arg});
}
// Removes the records of one name and keeps the rest in order, so a test can discard start-up
// traffic by calling it once, and a second call shows just newer records.
std::vector<Rec> take(const std::string& what) {
  std::lock_guard<std::mutex> g(g_lock);
  std::vector<Rec> out, keep;
  for (const Rec& r : g_recs) (r.what == what ? out : keep).push_back(r);
  g_recs = keep;
  return out;
}

// The name is pasted into the lambda body, so nothing is captured and the lambda converts to a
// plain function pointer; returning 0 asks for no further run of the row, unlike the 24 used by
// the receive test.
#define DSR(name) [](void* a) -> int { rec(name, (uintptr_t)a); return 0; }

// Copy engine owner flags of the tests' pipe configuration.
constexpr uint8_t kCeFlags[12] = {0x20, 0x10, 0x20, 0x10, 0x40, 0x00, 0xf0, 0x10, 0x10, 0x20, 0x40, 0x80};

uint8_t g_driver_mode = 0;
uint32_t g_pd_mask = 0;
cmnos_rmutex_t g_pd_mutex;
uint32_t g_pd_wake_count = 0;
uint32_t g_wake_status = 0;
timer_type g_pd_timer;

// ---- the owners above, as test doubles registered through the owners' calls ----------
wlan_thread_ce_ops g_ce_ops;
// Tests assign further members after boot() has registered these objects and before start(), so
// the objects must be the registered ones and live as long as the threads.
wlan_thread_pd_ops g_pd_ops;
wlan_thread_mac_irq_ops g_mac_ops;

void register_doubles() {
  // Indexes twelve entries without a range check; engine ce is served at signal bit ce + 8, as
  // engine 9 at bit 17.
  g_ce_ops.owner_flags = [](uint32_t ce) { return kCeFlags[ce]; };
  g_ce_ops.no_irq_direct = [](uint32_t line, uint32_t) { rec("ce6irq", line); };
  wlan_thread_ce_ops_register(&g_ce_ops);
  wlan_thread_dsr_register(WLAN_THREAD_SLOT_CE_ENGINE_DSR, DSR("ce"), nullptr);
  wlan_thread_dsr_register(WLAN_THREAD_SLOT_CE_ENGINE_DSR_NO_IRQ, DSR("ce6"), nullptr);

  wlan_thread_dsr_register(WLAN_THREAD_SLOT_TX_COMPL_STATUS, DSR("txstatus"), nullptr);
  wlan_thread_dsr_register(WLAN_THREAD_SLOT_MAC_INTR_DSR, DSR("macintr"), nullptr);
  wlan_thread_dsr_register(WLAN_THREAD_SLOT_MAC_LINE24_DSR, DSR("line24"), nullptr);
  wlan_thread_dsr_register(WLAN_THREAD_SLOT_RX_INTR_WORK, DSR("rx"), nullptr);
  wlan_thread_dsr_register(WLAN_THREAD_SLOT_TX_COMPL_WORK, DSR("txwork"), nullptr);
  wlan_thread_dsr_register(WLAN_THREAD_SLOT_MTU_BKOFF_DSR, DSR("mtu"), nullptr);
  wlan_thread_mac_irq_ops_register(&g_mac_ops);

  wlan_thread_dsr_register(WLAN_THREAD_SLOT_PD_AWAKE_TIMEOUT, DSR("cssawake"), nullptr);
  wlan_thread_dsr_register(WLAN_THREAD_SLOT_SR_WAKEUP_DSR, DSR("srdsr"), nullptr);
  g_pd_ops.pd_mutex = &g_pd_mutex;
  // The mask and the wake counter are handed over as pointers: the code under test changes them in
  // place, and the tests read the globals.
  g_pd_ops.pd_wake_mask = &g_pd_mask;
  g_pd_ops.pd_wake_mask_write = [](uint32_t m) { rec("maskwrite", m); };
  g_pd_ops.pd_wakeup = [](uint32_t b) { rec("wakeup", b); };
  // Packs three values into one record word, 20000, 200 and 4 becoming 20000 << 32 | 200 << 16 |
  // 4; this needs a 64-bit uintptr_t and the lower two below 65536.
  g_pd_ops.pd_values_set = [](uint32_t a, uint32_t b, uint32_t c) { rec("values", (uintptr_t)a << 32 | b << 16 | c); };
  g_pd_ops.pd_timer = &g_pd_timer;
  g_pd_ops.pd_awake_timer_prepare = [] { rec("awaketimer"); };
  g_pd_ops.pd_wake_status_read = [] { return g_wake_status; };
  g_pd_ops.pd_wake_irq_count = &g_pd_wake_count;
  g_pd_ops.pd_callback[0] = [](uint32_t c) { rec("pdcb0", c); };
  g_pd_ops.pd_callback[1] = [](uint32_t c) { rec("pdcb1", c); };
  g_pd_ops.pd_callback[2] = [](uint32_t c) { rec("pdcb2", c); };
  g_pd_ops.pd_callback[3] = [](uint32_t c) { rec("pdcb3", c); };
  wlan_thread_pd_ops_register(&g_pd_ops);

  wlan_thread_dsr_register(WLAN_THREAD_SLOT_WLS_DSR, DSR("wls"), nullptr);
  wlan_thread_callback_register(WLAN_THREAD_CB_PLAT_START, [] { rec("platstart"); });
  test_plat::registered().driver_mode = [] { return g_driver_mode; };
  wlan_thread_callback_register(WLAN_THREAD_CB_PKTLOG_START, [] { rec("pktlog"); });
  wlan_thread_callback_register(WLAN_THREAD_CB_HTC_START, [] { rec("htc"); });

  wlan_thread_callback_register(WLAN_THREAD_CB_COEX_SOCK_RX_INIT, [] { rec("rxinit"); });
  wlan_thread_callback_register(WLAN_THREAD_CB_COEX_SOCK_TX_INIT, [] { rec("txinit"); });
  wlan_thread_callback_register(WLAN_THREAD_CB_COEX_SOCK_RX_CLOSE, [] { rec("rxclose"); });
  wlan_thread_callback_register(WLAN_THREAD_CB_COEX_SOCK_TX_CLOSE, [] { rec("txclose"); });
  wlan_thread_callback_register(WLAN_THREAD_CB_PA_LINK_TIMERS_SETUP, [] { rec("patimers"); });
  wlan_thread_dsr_register(WLAN_THREAD_SLOT_PA_LINK_DSR1, DSR("pa1"), nullptr);
  wlan_thread_dsr_register(WLAN_THREAD_SLOT_PA_LINK_DSR3, DSR("pa3"), nullptr);
  // Does nothing; being registered is enough to make g_wlan_thread_pa_link.callback non-null,
  // which the driver test checks.
  wlan_thread_callback_register(WLAN_THREAD_CB_PA_LINK_CALLBACK, [] {});
}


std::atomic<int> g_pa_msgs{0};

// The OS layer up, every owner's double registered (the platform answering
// driver mode `driver_mode`), the recorders empty; a test registers its own
// double over one of them before start().
void boot(uint8_t driver_mode = 0) {
  g_driver_mode = driver_mode;
  {
    std::lock_guard<std::mutex> g(g_lock);
    g_recs.clear();
  }
  g_pd_mask = 0;
  g_pd_wake_count = 0;
  g_wake_status = 0;
  g_pa_msgs = 0;
  sim::clock_set_mode(sim::ClockMode::Virtual);
  sim::fatal_set_test_mode(true);
  thread_test::os_boot();
  // The interrupt controller model has to stand before cmnos_intr_init, and the mutex before the
  // operations that point to it are registered.
  sim::hw::intmux::install();
  cmnos_rmutex_init(&g_pd_mutex);
  // A failed ASSERT returns from boot() alone; the calling test goes on, without the doubles.
  ASSERT_EQ(0, cmnos_intr_init());
  register_doubles();
}

// Returns once the threads have done their set-up and wait, so tests may then look at tables,
// bindings and records without racing them.
void start() {
  cmnos_threads_create();
  ASSERT_TRUE(sim::wait_idle());
}

std::vector<uint32_t> bits_of(uint32_t index) {
  const wlan_thread_desc& d = g_wlan_thread_desc[index];
  std::vector<uint32_t> v;
  for (uint32_t i = 0; i < d.dsr_count; ++i) v.push_back(d.dsr_table[d.dsr_order[i]].sig_bit);
  return v;
}

// Bits whose rows point to their function directly (not through the wrapper).
std::vector<uint32_t> direct_bits(uint32_t index, cmnos_dsr_fn wrapper) {
  const wlan_thread_desc& d = g_wlan_thread_desc[index];
  std::vector<uint32_t> v;
  // Goes by table position, not by service order, so the result can be ordered differently from
  // bits_of; with a null wrapper it returns the rows that have a function at all.
  for (uint32_t i = 0; i < d.dsr_count; ++i)
    if (d.dsr_table[i].fn != wrapper) v.push_back(d.dsr_table[i].sig_bit);
  return v;
}

TEST(WlanThreadTables, EveryThreadServesItsBitsInItsOrder) {
  boot();
  start();
  using V = std::vector<uint32_t>;
  // Here 8, 10, 14 and 17 are the copy engines 0, 2, 6 and 9, so this list changes with kCeFlags;
  // the order is the point of the check, not just the set.
  EXPECT_EQ((V{29, 0, 2, 6, 7, 31, 21, 23, 8, 10, 14, 17, 20, 28, 30, 22, 27, 26}), bits_of(WLAN_THREAD_RT));
  EXPECT_EQ((V{29, 4, 5, 0, 2, 9, 11, 14, 15, 16, 28, 30, 27, 26}), bits_of(WLAN_THREAD_BE));
  EXPECT_EQ((V{29, 0, 6, 12, 14, 18, 28, 30, 27, 26}), bits_of(WLAN_THREAD_TAC0));
  EXPECT_EQ((V{29, 2, 7, 12, 14, 18, 28, 30, 27, 26}), bits_of(WLAN_THREAD_TAC1));
  EXPECT_EQ((V{29, 30, 27, 26}), bits_of(WLAN_THREAD_CXR));
  EXPECT_EQ((V{29, 28, 27, 26}), bits_of(WLAN_THREAD_CXT));
  EXPECT_EQ((V{29, 1, 3, 28, 27, 26}), bits_of(WLAN_THREAD_PA));
  EXPECT_EQ((V{29, 28, 30, 26, 27, 19}), bits_of(WLAN_THREAD_POWER));
  EXPECT_EQ((V{28, 26, 27}), bits_of(WLAN_THREAD_MEM_DPD0));
  // Wrapped rows and direct rows.
  EXPECT_EQ((V{26}), direct_bits(WLAN_THREAD_RT, wlan_thread_dsr_wrapper_RT));
  EXPECT_EQ((V{26}), direct_bits(WLAN_THREAD_BE, wlan_thread_dsr_wrapper_BE));
  EXPECT_EQ((V{26}), direct_bits(WLAN_THREAD_TAC1, wlan_thread_dsr_wrapper_TAC1));
  EXPECT_EQ((V{26, 27}), direct_bits(WLAN_THREAD_POWER, wlan_thread_dsr_wrapper_POWER));
  EXPECT_EQ((V{26, 27}), direct_bits(WLAN_THREAD_MEM_DPD0, wlan_thread_dsr_wrapper_MEM_DPD));
  EXPECT_EQ(4u, direct_bits(WLAN_THREAD_CXR, nullptr).size());
  EXPECT_EQ(6u, direct_bits(WLAN_THREAD_PA, nullptr).size());
  EXPECT_EQ(0, sim::fatal_count());
}

TEST(WlanThreadTables, BindingsFollowTheOwnerFlagsAndA0xf0PipeGetsRowsButNoBinding) {
  boot();
  start();
  struct Bind {
    uint32_t line, thread, bit;
  };
  const Bind binds[] = {{8, WLAN_THREAD_RT, 8},   {10, WLAN_THREAD_RT, 10}, {17, WLAN_THREAD_RT, 17},
                        {6, WLAN_THREAD_RT, 6},   {7, WLAN_THREAD_RT, 7},   {20, WLAN_THREAD_RT, 20},
                        {25, WLAN_THREAD_RT, 21}, {24, WLAN_THREAD_RT, 23}, {9, WLAN_THREAD_BE, 9},
                        {11, WLAN_THREAD_BE, 11}, {15, WLAN_THREAD_BE, 15}, {16, WLAN_THREAD_BE, 16},
                        {0, WLAN_THREAD_BE, 4},   {1, WLAN_THREAD_BE, 5},   {2, WLAN_THREAD_TAC0, 0},
                        {3, WLAN_THREAD_TAC1, 2}};
  for (const Bind& b : binds) {
    SCOPED_TRACE(b.line);
    // Checked from both ends: the thread's bit must lead to the line, and the line must point to
    // the signal object the thread waits on and to the same bit.
    EXPECT_EQ(b.line, cmnos_intr_line_of(b.thread, b.bit));
    EXPECT_EQ(wlan_thread_get(b.thread)->active_sig, cmnos_intr_line(b.line)->sig);
    EXPECT_EQ(b.bit, cmnos_intr_line(b.line)->bit);
  }
  // Copy engine 6 (0xf0): rows everywhere, no binding; "WLAN BE" takes line 14 directly.
  EXPECT_EQ(nullptr, cmnos_intr_line(14)->sig);
  EXPECT_NE(nullptr, cmnos_intr_line(14)->direct);
  ASSERT_TRUE(sim::intr_fire(603));
  ASSERT_TRUE(sim::wait_idle());
  auto r = take("ce6irq");
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(-1, r[0].thread);  // interrupt context
  // Engines owned by "WLAN TAC0" and "WLAN TAC1" have rows but no binding.
  EXPECT_EQ(nullptr, cmnos_intr_line(12)->sig);
  EXPECT_EQ(nullptr, cmnos_intr_line(18)->sig);
}

TEST(WlanThreadTables, AContextAttachedToLine10ReachesCopyEngine2sRow) {
  boot();
  start();
  static int ctx;
  // A null function changes just the argument: the row keeps its registered DSR, which later
  // reports &ctx.
  cmnos_dsr_attach(10, nullptr, &ctx);
  const wlan_thread_desc& rt = g_wlan_thread_desc[WLAN_THREAD_RT];
  for (uint32_t i = 0; i < rt.real_dsr_count; ++i) {
    const wlan_real_dsr_entry& e = rt.real_dsr_table[i];
    if (e.sig_bit == 10) {
      EXPECT_EQ(&ctx, e.arg);
    } else if (e.sig_bit == 8) {
      EXPECT_EQ((void*)(uintptr_t)0, e.arg);  // engine 0 keeps its own
    } else if (e.sig_bit == 12 || e.sig_bit == 17) {
      // An engine's row carries its number as argument unless a context is attached: bit 17 gives
      // 9, bit 12 gives 4.
      EXPECT_EQ((void*)(uintptr_t)(e.sig_bit - 8), e.arg);
    }
  }
  ASSERT_TRUE(sim::intr_fire(599));  // line 10
  ASSERT_TRUE(sim::wait_idle());
  auto r = take("ce");
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ((int32_t)WLAN_THREAD_RT, r[0].thread);
  EXPECT_EQ((uintptr_t)&ctx, r[0].arg);
}

TEST(WlanThreadTables, ReceiveWorkAsking24RunsTheRowAgainAfterTheOthers) {
  boot();
  // Two runs return 24 and the third 0, so one interrupt leads to three runs: left goes 2, 1, 0
  // and ends at -1.
  static int left = 2;
  wlan_thread_dsr_register(WLAN_THREAD_SLOT_RX_INTR_WORK, [](void* a) -> int {
    rec("rx", (uintptr_t)a);
    return left-- > 0 ? 24 : 0;
  }, nullptr);
  start();
  take("rx");
  ASSERT_TRUE(sim::intr_fire(585));  // line 0 -> "WLAN BE" bit 4
  ASSERT_TRUE(sim::wait_idle());
  auto r = take("rx");
  EXPECT_EQ(3u, r.size());
  for (const Rec& x : r) EXPECT_EQ((int32_t)WLAN_THREAD_BE, x.thread);
}

// ---- direct handlers ---------------------------------------------------------------------

TEST(WlanThreadIrq, Line6RaisesRtAlwaysAndTac0OnlyWhenTheMacReportsTheBackoff) {
  boot();
  static int reachable = 0;
  g_pd_ops.reg_access_allowed = [] { return reachable; };
  // Set after boot() and before start(). Pending is answered with 1 throughout, so access to the
  // registers alone decides whether the back-off is served.
  g_mac_ops.mtu_bkoff_pending = [](uint32_t) -> uint32_t { return 1; };
  g_mac_ops.mtu_bkoff_clear = [](uint32_t mac) { rec("clear", mac); };
  g_mac_ops.mtu_bkoff_record = [](uint32_t mac) { rec("record", mac); };
  start();
  cmnos_thread_irq(6);  // from outside the WLAN threads, as the controller calls it
  ASSERT_TRUE(sim::wait_idle());
  // With access denied the back-off is not cleared and its row does not run, but "WLAN RT" gets
  // its bit all the same.
  EXPECT_EQ(1u, take("macintr").size());
  EXPECT_TRUE(take("mtu").empty());
  EXPECT_TRUE(take("clear").empty());
  reachable = 1;
  cmnos_thread_irq(7);
  ASSERT_TRUE(sim::wait_idle());
  auto m = take("macintr");
  ASSERT_EQ(1u, m.size());
  EXPECT_EQ((int32_t)WLAN_THREAD_RT, m[0].thread);
  auto t = take("mtu");
  ASSERT_EQ(1u, t.size());
  EXPECT_EQ((int32_t)WLAN_THREAD_TAC1, t[0].thread);
  EXPECT_EQ(1u, take("clear")[0].arg);
  EXPECT_EQ(1u, take("record").size());
  EXPECT_EQ(1u, wlan_thread_irq_misc_count(6));
  EXPECT_EQ(1u, wlan_thread_irq_misc_count(7));
}

TEST(WlanThreadIrq, SrWakeupServesTheStatusAndMpmWakeupIsTakenOnce) {
  boot();
  static std::vector<uint32_t> global;
  wlan_thread_notify_register(0, 1u << 25, 0, [](void*, uint32_t ev, uint32_t, int32_t) { global.push_back(ev); },
                              nullptr);
  wlan_thread_notify_register(1, 1u << 25, 0, [](void*, uint32_t ev, uint32_t, int32_t) { global.push_back(ev); },
                              nullptr);
  start();
  // Takes away the 0x7ff written at start-up, so that element 0 below is the interrupt's own
  // write.
  take("maskwrite");
  // Gives 0x50a. Served bits leave the wake mask: 0x7ff & ~0x50a = 0x2f5 is expected both in the
  // shared mask and in the value written out.
  g_wake_status = 0x400 | 1u << 1 | 1u << 8 | 1u << 3;
  ASSERT_TRUE(sim::intr_fire(613));  // line 25
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ((std::vector<uint32_t>{0, 1}), global);
  EXPECT_EQ((std::vector<uint32_t>{613}), sim::abt_calls());
  EXPECT_EQ(4u, take("pdcb0")[0].arg);
  EXPECT_EQ(3u, take("pdcb3")[0].arg);
  EXPECT_TRUE(take("pdcb1").empty());
  EXPECT_EQ(1u, g_pd_wake_count);
  EXPECT_EQ(0x7ffu & ~g_wake_status, g_pd_mask);
  EXPECT_EQ(0x7ffu & ~g_wake_status, take("maskwrite")[0].arg);
  auto d = take("srdsr");
  ASSERT_EQ(1u, d.size());
  EXPECT_EQ((int32_t)WLAN_THREAD_RT, d[0].thread);

  // The handler runs within the call, so no idle wait is needed; it deregisters its vector, which
  // is why the second fire returns false and the count stays at 1.
  ASSERT_TRUE(sim::intr_fire(726));  // line 26
  EXPECT_EQ(1u, wlan_thread_irq_mpm_count());
  EXPECT_FALSE(sim::intr_registered(726));
  EXPECT_FALSE(sim::intr_fire(726));  // never arrives again
  EXPECT_EQ(1u, wlan_thread_irq_mpm_count());
  EXPECT_EQ(0, sim::fatal_count());
}

// ---- set-up, notification and exit ------------------------------------------------------------

TEST(WlanThreadSetup, RtSetsUpThePowerDomainAndStartsHtcUnlessInMode5) {
  boot(0);
  start();
  EXPECT_EQ((uintptr_t)20000 << 32 | 200 << 16 | 4, take("values")[0].arg);
  EXPECT_EQ(1u, take("awaketimer").size());
  EXPECT_EQ(0x7ffu, take("maskwrite")[0].arg);
  EXPECT_EQ(1u, take("platstart").size());
  EXPECT_EQ(1u, take("pktlog").size());
  EXPECT_EQ(1u, take("htc").size());
  auto rx = take("rxinit"), tx = take("txinit");
  ASSERT_EQ(1u, rx.size());
  ASSERT_EQ(1u, tx.size());
  EXPECT_EQ((int32_t)WLAN_THREAD_CXR, rx[0].thread);
  EXPECT_EQ((int32_t)WLAN_THREAD_CXT, tx[0].thread);
  // Bit 31 comes from the power domain's platform timer.
  timer_set_64(&g_pd_timer, 1000, 0, T_USEC);
  sim::clock_advance_us(1000);
  EXPECT_EQ(1u, take("cssawake").size());

  cmnos_threads_destroy();
  EXPECT_EQ(0, sim::live_threads());
  // The teardown asks for a wake-up with 0x7ff and leaves the mask at 3; the start-up write was
  // taken above, so element 0 is the teardown's.
  EXPECT_EQ(0x7ffu, take("wakeup")[0].arg);
  EXPECT_EQ(3u, take("maskwrite")[0].arg);
  EXPECT_EQ(3u, g_pd_mask);
  EXPECT_EQ(1u, take("rxclose").size());
  EXPECT_EQ(1u, take("txclose").size());
  EXPECT_EQ(0, sim::fatal_count());
}

TEST(WlanThreadSetup, DriverMode5LeavesHtcStopped) {
  boot(5);
  start();
  EXPECT_TRUE(take("htc").empty());
  EXPECT_EQ(1u, take("pktlog").size());
  EXPECT_EQ(9, sim::dog_clients());
}

TEST(WlanThreadSetup, RtAndBeNotifyIdleAndWokenAroundEachWait) {
  boot();
  static std::map<int32_t, int> idle, woken;
  static std::mutex m;
  // Both events share this client: 4 counts as idle, and 5, the other one registered, as woken.
  // The threads may call it concurrently, hence the lock.
  auto client = [](void*, uint32_t ev, uint32_t, int32_t t) {
    std::lock_guard<std::mutex> g(m);
    (ev == 4 ? idle : woken)[t]++;
  };
  uint32_t mask = 1u << WLAN_THREAD_RT | 1u << WLAN_THREAD_BE;
  wlan_thread_notify_register(4, 0, mask, client, nullptr);
  wlan_thread_notify_register(5, 0, mask, client, nullptr);
  start();
  int rt_idle = idle[WLAN_THREAD_RT], rt_woken = woken[WLAN_THREAD_RT], be_idle = idle[WLAN_THREAD_BE];
  // Idle is reported before a wait and woken after it, so a waiting thread is one idle ahead; the
  // signal then adds one of each, with "WLAN BE" untouched.
  EXPECT_EQ(rt_idle, rt_woken + 1);  // waiting now
  cmnos_thread_signal(wlan_thread_get(WLAN_THREAD_RT), 22);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(rt_woken + 1, woken[WLAN_THREAD_RT]);
  EXPECT_EQ(rt_idle + 1, idle[WLAN_THREAD_RT]);
  EXPECT_EQ(be_idle, idle[WLAN_THREAD_BE]);
  // Uses count(), since operator[] would insert the entry it is looking for.
  EXPECT_EQ(0, idle.count(WLAN_THREAD_TAC0));
}

// ---- "WLAN PA" --------------------------------------------------------------------------------

constexpr uint32_t kPaMsg = 26;  // an id without firmware handler

TEST(WlanThreadPa, WaitsOnTheDriversSignalAndMessagesPostedBeforeTheSwitchArrive) {
  boot();
  // Runs on "WLAN PA" after the rendezvous and before the switch: a sender
  // posts a message, raising bit 28 on the thread's own object.
  wlan_thread_callback_register(WLAN_THREAD_CB_PA_LINK_TIMERS_SETUP, [] {
    // The join makes sure that the message is queued and bit 28 raised before the set-up callback
    // returns, so the switch finds a pending bit to carry over.
    std::thread([] {
      cmnos_thread_msg_send_by_any(cmnos_thread_find_by_name("WLAN PA"), kPaMsg, 0, 0, nullptr, nullptr);
    }).join();
  });
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(kPaMsg, [](void*, uint32_t, uint64_t, void*, void*) {
    EXPECT_EQ((int32_t)WLAN_THREAD_PA, cmnos_thread_self_id());
    ++g_pa_msgs;
  });
  start();
  cmnos_thread_ctxt* pa = wlan_thread_get(WLAN_THREAD_PA);
  EXPECT_EQ(1, g_pa_msgs.load());
  EXPECT_EQ(sim::tdi_signal(g_wlan_thread_pa_driver), pa->active_sig);
  EXPECT_EQ(&pa->sig, pa->saved_sig);
  // Timer expiries hold their own pointer to the signal object and must be moved along, or they
  // would raise a bit nobody waits on.
  EXPECT_EQ(pa->active_sig, pa->expiry[0].sig_obj);
  EXPECT_NE(TOVU_TDI_HANDLE_INVALID, g_wlan_thread_pa_link.handle);
  EXPECT_EQ(WLAN_THREAD_PA_LINK_NONE, g_wlan_thread_pa_link.id);
  EXPECT_NE(nullptr, g_wlan_thread_pa_link.callback);
  EXPECT_EQ(1u, g_wlan_thread_pa_link.callback_count);
  // The driver raises the link bits on its object.
  tovu_anysignal_set(sim::tdi_signal(g_wlan_thread_pa_driver), 1u << 3);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(1u, take("pa3").size());
  // Software timers of timebase 0 fire on the driver's object too.
  static cmnos_timer timer;
  thread_test::run_on(WLAN_THREAD_PA, [] {
    cmnos_timer_setfn(&timer, [](cmnos_timer*, void*) { rec("patimer"); }, nullptr);
    cmnos_timer_arm(&timer, 3000, 0);
  });
  sim::clock_advance_us(3000);
  EXPECT_EQ(1u, take("patimer").size());

  cmnos_threads_destroy();
  EXPECT_EQ(0, sim::live_threads());
  // The exit closes the driver and puts the own object back, so the thread's context no longer
  // refers to the closed driver's object.
  EXPECT_EQ(1u, sim::tdi_closes(g_wlan_thread_pa_driver));
  EXPECT_FALSE(sim::tdi_is_open(g_wlan_thread_pa_driver));
  EXPECT_EQ(&pa->sig, pa->active_sig);
  EXPECT_EQ(nullptr, pa->saved_sig);
  EXPECT_EQ(nullptr, g_wlan_thread_pa_link.callback);
  EXPECT_EQ(0u, g_wlan_thread_pa_link.callback_count);
  EXPECT_EQ(0, sim::fatal_count());
}

TEST(WlanThreadPa, AFailedDriverOpenKeepsTheOwnSignalObject) {
  // Has to be set before start(), where "WLAN PA" opens the driver; without a handle the switch is
  // left out.
  sim::tdi_set_open_ok(g_wlan_thread_pa_driver, false);
  boot();
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(kPaMsg, [](void*, uint32_t, uint64_t, void*, void*) { ++g_pa_msgs; });
  start();
  cmnos_thread_ctxt* pa = wlan_thread_get(WLAN_THREAD_PA);
  EXPECT_EQ(&pa->sig, pa->active_sig);
  EXPECT_EQ(nullptr, pa->saved_sig);
  EXPECT_EQ(TOVU_TDI_HANDLE_INVALID, g_wlan_thread_pa_link.handle);
  EXPECT_EQ(nullptr, g_wlan_thread_pa_link.callback);
  EXPECT_TRUE(sim::diag_contains("PA-mute driver open failed"));
  thread_test::run_on(WLAN_THREAD_RT, [pa] { cmnos_thread_msg_send_by_any(pa, kPaMsg, 0, 0, nullptr, nullptr); });
  EXPECT_EQ(1, g_pa_msgs.load());
  cmnos_threads_destroy();
  EXPECT_EQ(0, sim::live_threads());
  EXPECT_EQ(0u, sim::tdi_closes(g_wlan_thread_pa_driver));
}

TEST(WlanThreadPa, TheSwitchCarriesBitsOverAndASecondSwitchAsserts) {
  sim::fatal_set_test_mode(true);
  static tovu_anysignal_t own, drv, other;
  static cmnos_thread_ctxt t;
  tovu_anysignal_init(&own);
  tovu_anysignal_init(&drv);
  tovu_anysignal_init(&other);
  t.active_sig = &own;
  tovu_anysignal_set(&own, 1u << 28 | 1u << 27);
  cmnos_copy_signal_ptr(&t, &drv);
  EXPECT_EQ(&drv, t.active_sig);
  EXPECT_EQ(&own, t.saved_sig);
  EXPECT_EQ(1u << 28 | 1u << 27, tovu_anysignal_get(&drv));
  EXPECT_EQ(0u, tovu_anysignal_get(&own));
  // saved_sig already holds the own object, which marks the switch as done; a second one would
  // overwrite it and asserts.
  os_test::run_in_thread([] { cmnos_copy_signal_ptr(&t, &other); });
  EXPECT_EQ(1, sim::fatal_count());
}

// The switch as "WLAN PA" makes it (object, then timers) against senders that
// keep raising their bit until the switch is done: a thread message, the stop
// bit and a timer expiry. A bit raised on the own object after the switch
// carried its bits over must follow to the driver's object: left behind, it
// would never wake the thread (a stranded stop bit hangs the teardown's join).
// Each round shifts the switch against the senders by a few spin steps.
TEST(WlanThreadPa, TheSwitchLosesNoBitOfConcurrentSenders) {
  // At most kRounds rounds or, past kMinRounds, kBudget of real time (a
  // loaded or instrumented build runs fewer rounds).
  constexpr int kRounds = 20000;
  constexpr int kMinRounds = 2000;
  constexpr auto kBudget = std::chrono::milliseconds(1000);
  constexpr int kStop = -2;
  constexpr uint32_t kBits[] = {CMNOS_SIG_BIT_MSG, CMNOS_SIG_BIT_EXIT, CMNOS_SIG_BIT_TIMER0};
  constexpr int kSenders = 3;
  constexpr uint32_t kAll = 1u << kBits[0] | 1u << kBits[1] | 1u << kBits[2];
  static tovu_anysignal_t own, drv;
  static cmnos_thread_ctxt t;
  tovu_anysignal_init(&own);
  tovu_anysignal_init(&drv);
  // The main thread publishes a round here, switched tells that its switch is through, and
  // finished counts the senders that have left it.
  std::atomic<int> round{-1};
  std::atomic<int> switched{-1};
  std::atomic<int> finished{0};
  auto spin = [](uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) asm volatile("" ::: "memory");
  };
  // Spins, so that all sides leave the wait together, and yields only when
  // the wait goes on (more threads than free cores).
  auto wait_until = [](auto done) {
    for (uint32_t i = 0; !done(); ++i)
      if (i > 4096) std::this_thread::yield();
  };
  std::vector<std::thread> senders;
  for (int k = 0; k < kSenders; ++k) {
    senders.emplace_back([&, k] {
      for (int r = 0;; ++r) {
        int now = -1;
        // The acquire pairs with the release store of round, so a sender sees the reset objects
        // before it raises a bit.
        wait_until([&] { return (now = round.load(std::memory_order_acquire)) == r || now == kStop; });
        if (now == kStop) return;
        bool last = false;
        do {
          // Read before the raise, not after: the last raise of a sender thus begins when the
          // switch is known to be done, and so all three bits must end up on the driver's object.
          last = switched.load(std::memory_order_acquire) == r;
          // Sender 2 goes through expiry[0], as a platform timer would, and so depends on
          // cmnos_init_timer_object and not on active_sig.
          if (k == 2)
            cmnos_timer_fire_signal((timer_cb_data_type)&t.expiry[0]);
          else
            cmnos_thread_signal(&t, kBits[k]);
        } while (!last);
        finished.fetch_add(1, std::memory_order_acq_rel);
      }
    });
  }
  int lost_rounds = 0;
  uint32_t left = 0;
  uint32_t missing = 0;
  int rounds = 0;
  const auto end = std::chrono::steady_clock::now() + kBudget;
  for (; rounds < kRounds && (rounds < kMinRounds || std::chrono::steady_clock::now() < end); ++rounds) {
    const int r = rounds;
    // The reset happens while the senders wait for the next round number; the release store of
    // round makes it visible, so finished can be cleared relaxed.
    tovu_anysignal_clear(&own, 0xffffffffu);
    tovu_anysignal_clear(&drv, 0xffffffffu);
    t.active_sig = &own;
    t.saved_sig = nullptr;
    t.expiry[0] = {kBits[2], &own};
    finished.store(0, std::memory_order_relaxed);
    round.store(r, std::memory_order_release);
    // Varies the delay over 0 to 511 steps: round 1 spins 37, round 14 spins 518 % 512 = 6.
    spin((uint32_t)(r * 37) % 512);
    cmnos_copy_signal_ptr(&t, &drv);
    cmnos_init_timer_object(&t);
    switched.store(r, std::memory_order_release);
    wait_until([&] { return finished.load(std::memory_order_acquire) == kSenders; });
    const uint32_t on_own = tovu_anysignal_get(&own);
    const uint32_t on_drv = tovu_anysignal_get(&drv);
    // A bit counts as lost if it stays on the own object or does not reach the driver's; left and
    // missing gather them over the rounds for the failure text.
    if (on_own || on_drv != kAll) {
      left |= on_own;
      missing |= kAll & ~on_drv;
      ++lost_rounds;
    }
  }
  round.store(kStop, std::memory_order_release);
  for (auto& s : senders) s.join();
  EXPECT_EQ(0, lost_rounds) << "of " << rounds << " rounds; bits left on the own object: 0x" << std::hex << left
                            << ", missing on the driver's object: 0x" << missing;
}

// ---- "WLAN CXR" and the coexistence socket ---------------------------------------------------------

int g_fd = -1;
int cxr_recv(void* buf, uint32_t len) { return krecv(g_fd, buf, len, 0); }
int cxr_open() {
  g_fd = ksocket(IPCR_AF, IPCR_SOCK_DGRAM, 0);
  g_wlan_thread_cxr_sock.open = g_fd >= 0;
  return g_fd >= 0 ? 0 : -1;
}

TEST(WlanThreadCxr, StopsWhileNoDatagramArrives) {
  boot();
  // Replaces the recording double with one that opens a simulated socket; functions and socket are
  // in place before link_on is set.
  wlan_thread_callback_register(WLAN_THREAD_CB_COEX_SOCK_RX_INIT, [] {
    g_wlan_thread_cxr_sock.recv = cxr_recv;
    g_wlan_thread_cxr_sock.open_fn = cxr_open;
    cxr_open();
    g_wlan_thread_cxr_sock.link_on = 1;
  });
  wlan_thread_callback_register(WLAN_THREAD_CB_COEX_SOCK_RX_CLOSE, [] {
    kclose(g_fd);
    g_wlan_thread_cxr_sock.open = 0;
  });
  static std::vector<std::vector<uint8_t>> at_rt;
  wlan_thread_msg_handler_register_var_len_buf(57, [](void*, void* b, uint16_t n) {
    at_rt.emplace_back((uint8_t*)b, (uint8_t*)b + n);
  });
  start();
  // The idle wait counts a blocked receive as idle, so the thread can be found inside it.
  EXPECT_TRUE(sim::ksock_receiver_waiting());
  std::vector<uint8_t> d(32, 7);
  sim::ksock_deliver(d);
  ASSERT_TRUE(sim::wait_idle());
  ASSERT_EQ(1u, at_rt.size());
  EXPECT_EQ(d, at_rt[0]);
  // Nothing arrives: the receive comes back after its bound and the bits
  // raised meanwhile are served (heartbeat requests here).
  uint64_t reports = sim::dog_reports();
  sim::dog_request_all();
  sim::clock_advance_us(sim::kKsockRecvBoundUs);
  // All nine threads report, "WLAN CXR" among them, which can do so just after its receive has
  // timed out.
  EXPECT_EQ(reports + 9, sim::dog_reports());
  EXPECT_LE(1u, sim::ksock_timeouts());
  // The stop, while the peer stays silent.
  std::atomic<bool> done{false};
  // The teardown joins "WLAN CXR", whose receive ends when virtual time moves; it therefore needs
  // a thread of its own while the test thread drives the clock.
  std::thread stopper([&] {
    cmnos_threads_destroy();
    done = true;
  });
  // Keep time moving until the stopper is through: it runs outside the WLAN
  // threads, so the idle wait does not wait for it, and on a loaded machine
  // it may reach "WLAN CXR" only after many receive bounds (bounded in real
  // time so that a hang fails the test instead of the run).
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done && std::chrono::steady_clock::now() < give_up) sim::clock_advance_us(sim::kKsockRecvBoundUs);
  if (!done) {
    ADD_FAILURE() << "cmnos_threads_destroy did not return";
    // Aborts because stopper is still joinable: leaving the scope would terminate anyway, and
    // joining would hang; the failure is recorded first.
    std::abort();
  }
  stopper.join();
  EXPECT_EQ(0, sim::live_threads());
  EXPECT_EQ(0, sim::ksock_open_count());
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace

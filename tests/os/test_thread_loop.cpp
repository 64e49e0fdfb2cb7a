// The event loop: service order, DSR result codes, polling while bits are
// pending, notification clients, the synchronous wait, the heartbeat and the
// assert recovery. The DSR rows of "WLAN TAC1" (29, 28, 30, 27, 26) are
// pointed at scripted test DSRs while the thread is idle.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "tests/support/plat_ops_double.h"
#include "core/sim_core.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_thread.h"
#include "test_thread_util.h"

CMNOS_ASSERT_FILE("test_thread_loop");

namespace {

using thread_test::run_on;

constexpr uint32_t kT = WLAN_THREAD_TAC1;

struct Call {
  uint32_t bit;
  uint32_t served;  // served bits of the pass when the DSR ran
  uint32_t wakes;   // post-wake notifications so far
  bool operator==(const Call& o) const { return bit == o.bit && served == o.served && wakes == o.wakes; }
};
std::mutex g_lock;
std::vector<Call> g_calls;
std::map<uint32_t, std::deque<int>> g_script;  // bit -> results to return
std::map<uint32_t, uint32_t> g_raise;           // bit -> bit to raise on self while running
uint32_t g_wakes;
uint32_t g_idles;

int test_dsr(void* arg) {
  uint32_t bit = (uint32_t)(uintptr_t)arg;
  cmnos_thread_ctxt* self = cmnos_thread_self();
  int r = 0;
  {
    std::lock_guard<std::mutex> g(g_lock);
    g_calls.push_back({bit, self->served_bits, g_wakes});
    auto& q = g_script[bit];
    if (!q.empty()) {
      r = q.front();
      q.pop_front();
    }
  }
  if (g_raise.count(bit)) cmnos_thread_signal(self, g_raise[bit]);
  return r;
}

class Loop : public thread_test::WlanThreads {
 protected:
  void SetUp() override {
    {
      std::lock_guard<std::mutex> g(g_lock);
      g_calls.clear();
      g_script.clear();
      g_raise.clear();
    }
    g_wakes = g_idles = 0;
    WlanThreads::SetUp();
    wlan_thread_notify_register(5, 0, 1u << kT, [](void*, uint32_t, uint32_t, int32_t) { ++g_wakes; }, nullptr);
    wlan_thread_notify_register(4, 0, 1u << kT, [](void*, uint32_t, uint32_t, int32_t) { ++g_idles; }, nullptr);
    t_ = wlan_thread_get(kT);
    cmnos_dsr_entry* table = g_wlan_thread_desc[kT].dsr_table;
    ASSERT_EQ(5u, g_wlan_thread_desc[kT].dsr_count);
    for (uint32_t i : {0u, 2u, 3u}) {  // bits 29, 30, 27
      table[i].fn = test_dsr;
      table[i].arg = (void*)(uintptr_t)table[i].sig_bit;
    }
  }
  void raise(uint32_t mask) {
    tovu_anysignal_set(t_->active_sig, mask);
    ASSERT_TRUE(sim::wait_idle());
  }
  std::vector<Call> take() {
    std::lock_guard<std::mutex> g(g_lock);
    auto v = g_calls;
    g_calls.clear();
    return v;
  }
  cmnos_thread_ctxt* t_ = nullptr;
};

constexpr uint32_t B29 = 1u << 29, B30 = 1u << 30, B27 = 1u << 27;

TEST_F(Loop, RaisedBitsAreServedInTheOrderOfTheTable) {
  uint32_t w = g_wakes;
  raise(B27 | B30 | B29);
  EXPECT_EQ((std::vector<Call>{{29, 0, w + 1}, {30, B29, w + 1}, {27, B29 | B30, w + 1}}), take());
  EXPECT_EQ(B27 | B30 | B29, t_->raised_bits);
  EXPECT_EQ(0u, t_->pending_bits);
  EXPECT_EQ(0u, tovu_anysignal_get(t_->active_sig));
  // Every run is timed into "DSR durations".
  EXPECT_NE(nullptr, cmnos_thread_dsr_stats());
  EXPECT_LT(0u, cmnos_thread_dsr_stats()->summaries[29].count);
}

TEST_F(Loop, ResultCodes) {
  struct Case {
    int result;
    std::vector<Call> calls;  // wakes given relative to the wake of the pass
  };
  // w: the single wake-up; passes after a result that keeps bits pending poll
  // without waiting, so no further wake-up is counted.
  const Case cases[] = {
      {0, {{29, 0, 0}, {30, B29, 0}}},
      {1, {{29, 0, 0}, {30, 0, 0}}},            // ends the pass, next pass polls
      {3, {{29, 0, 0}, {30, 0, 0}}},
      {2, {{29, 0, 0}, {30, B29, 0}, {29, 0, 0}}},  // run again after the others
      {4, {{29, 0, 0}, {29, 0, 0}, {30, B29, 0}}},  // kept pending, pass ends
      {-1, {{29, 0, 0}, {30, B29, 0}}},
      {7, {{29, 0, 0}, {30, B29, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    g_script[29] = {c.result};
    uint32_t w = g_wakes + 1;
    uint32_t idles = g_idles;
    raise(B29 | B30);
    std::vector<Call> want = c.calls;
    for (Call& x : want) x.wakes += w;
    EXPECT_EQ(want, take());
    EXPECT_EQ(w, g_wakes);
    EXPECT_EQ(idles + 1, g_idles);  // waited once more, at the end
  }
}

TEST_F(Loop, BitsRaisedWhileADsrRunsAreCollectedByTheNextPass) {
  g_raise[29] = 30;
  uint32_t w = g_wakes + 1;
  raise(B29);
  EXPECT_EQ((std::vector<Call>{{29, 0, w}, {30, 0, w + 1}}), take());
}

TEST_F(Loop, WrapperCallsTheDsrClientsOfItsBit) {
  static std::vector<std::vector<int32_t>> seen;
  static wlan_real_dsr_entry real[1] = {{[](void*) -> int {
                                           seen.push_back({-1});
                                           return 0;
                                         },
                                         nullptr, 29}};
  auto client = [](void* arg, uint32_t ev, uint32_t bit, int32_t thread) {
    seen.push_back({(int32_t)(uintptr_t)arg, (int32_t)ev, (int32_t)bit, thread});
  };
  wlan_thread_notify_register(2, B29, 1u << kT, client, (void*)1);
  wlan_thread_notify_register(2, 1u << 5, 1u << kT, client, (void*)2);  // other bit: not called
  wlan_thread_notify_register(3, B29, 1u << kT, client, (void*)3);
  g_wlan_thread_desc[kT].real_dsr_table = real;
  g_wlan_thread_desc[kT].real_dsr_count = 1;
  cmnos_dsr_entry* row = &g_wlan_thread_desc[kT].dsr_table[0];
  row->fn = wlan_thread_dsr_wrapper_TAC1;
  row->arg = (void*)(uintptr_t)0;
  raise(B29);
  EXPECT_EQ((std::vector<std::vector<int32_t>>{{1, 2, 29, 3}, {-1}, {3, 3, 29, 3}}), seen);
  // Events 0 and 1 have one process-wide list each, for bit 25.
  seen.clear();
  wlan_thread_notify_register(0, 1u << 25, 0, client, (void*)4);
  wlan_thread_notify_register(0, 1u << 3, 0, client, (void*)5);
  wlan_thread_notify_global(0);
  EXPECT_EQ((std::vector<std::vector<int32_t>>{{4, 0, 25, -1}}), seen);
}

TEST_F(Loop, HeartbeatRequestsAreAnsweredByEveryThread) {
  // Rows of bit 27 of TAC1 are scripted here; restore it.
  g_wlan_thread_desc[kT].dsr_table[3] = {27, cmnos_dog_hb_report, t_};
  uint64_t before = sim::dog_reports();
  sim::dog_request_all();
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(before + 9, sim::dog_reports());
}

TEST_F(Loop, SelectWaitsForAMaskBitOrTheTimeOut) {
  struct Out {
    int result = -1;
    uint32_t bit = 0, elapsed = 0;
  };
  auto start = [&](Out* o, uint32_t mask, uint32_t timeout) {
    run_on(kT, [o, mask, timeout] { o->result = cmnos_thread_select(mask, timeout, &o->bit, &o->elapsed); });
  };
  // No time-out: only a bit of the mask ends the wait; the lowest is taken.
  Out a;
  start(&a, (1u << 5) | (1u << 9), 0);
  EXPECT_EQ(-1, a.result);
  sim::clock_advance_us(50000);
  EXPECT_EQ(-1, a.result);
  raise((1u << 9) | (1u << 5));
  EXPECT_EQ(1, a.result);
  EXPECT_EQ(5u, a.bit);
  EXPECT_EQ(50u, a.elapsed);
  EXPECT_EQ(1u << 9, tovu_anysignal_get(t_->active_sig) & (1u << 9));  // not taken
  tovu_anysignal_clear(t_->active_sig, 1u << 9);

  // The time-out.
  Out b;
  start(&b, 1u << 5, 10);
  sim::clock_advance_us(9000);
  EXPECT_EQ(-1, b.result);
  sim::clock_advance_us(1000);
  EXPECT_EQ(0, b.result);
  EXPECT_EQ(10u, b.elapsed);

  // Bit 30 from another timer before the time-out keeps the wait going.
  Out c;
  start(&c, 1u << 5, 10);
  sim::clock_advance_us(4000);
  raise(B30);
  EXPECT_EQ(-1, c.result);
  sim::clock_advance_us(6000);
  EXPECT_EQ(0, c.result);
  EXPECT_EQ(10u, c.elapsed);

  // A mask bit together with bit 30 yields 1.
  Out d;
  start(&d, 1u << 5, 10);
  raise(B30 | (1u << 5));
  EXPECT_EQ(1, d.result);
  EXPECT_EQ(5u, d.bit);
  EXPECT_EQ(0, sim::fatal_count());
}

uint32_t g_flags;
int g_rejuvenations;

TEST_F(Loop, AssertWithRecoveryLeavesTheThreadServingOnlyItsStopBit) {
  g_flags = CMNOS_PLAT_RECOVERY_ALLOWED | CMNOS_PLAT_RECOVERY_ASSERTS;
  test_plat::registered().recovery_flags = [] { return g_flags; };
  test_plat::registered().set_rejuvenate_signal = [](uint8_t, uint8_t, uint16_t, const char*) { ++g_rejuvenations; };
  g_wlan_thread_desc[kT].dsr_table[0].fn = [](void*) -> int {
    A_ASSERT(false);
    return 0;
  };
  raise(B29);
  EXPECT_EQ(1, g_rejuvenations);
  EXPECT_EQ(0, sim::fatal_count());
  EXPECT_EQ(0, std::strncmp(cmnos_assert_reason(), "Asserted in test_thread_loop:", 29)) << cmnos_assert_reason();
  EXPECT_TRUE(sim::diag_contains("recovered from an assert"));
  EXPECT_EQ(0u, t_->recover_state);
  // Bits 29, 30 and 27 are no longer served.
  take();
  raise(B29 | B30 | B27);
  EXPECT_TRUE(take().empty());
  // The other threads go on; the stop still ends all nine.
  bool ran = false;
  run_on(WLAN_THREAD_RT, [&] { ran = true; });
  EXPECT_TRUE(ran);
  cmnos_threads_destroy();
  EXPECT_EQ(0, sim::live_threads());
}

TEST_F(Loop, AssertInADsrUnderTheDsrMutexGivesTheMutexBack) {
  g_flags = CMNOS_PLAT_RECOVERY_ALLOWED | CMNOS_PLAT_RECOVERY_ASSERTS;
  test_plat::registered().recovery_flags = [] { return g_flags; };
  cmnos_thread_lock_mask_v |= 1ull << (32 + 29);
  static bool held;
  held = false;
  g_wlan_thread_desc[kT].dsr_table[0].fn = [](void*) -> int {
    held = true;
    A_ASSERT(false);
    return 0;
  };
  raise(B29);
  EXPECT_TRUE(held);
  EXPECT_EQ(0, sim::fatal_count());
  EXPECT_TRUE(sim::diag_contains("recovered from an assert"));
  // Another thread takes the mutex at once.
  bool taken = false;
  run_on(WLAN_THREAD_RT, [&] {
    cmnos_thread_dsr_lock();
    cmnos_thread_dsr_unlock();
    taken = true;
  });
  ASSERT_TRUE(taken) << "the DSR mutex stayed taken";
  cmnos_thread_lock_mask_v &= ~(1ull << (32 + 29));
  cmnos_threads_destroy();
}

}  // namespace

// ---- the loop of "WLAN CXR" ------------------------------------------------------------

namespace cxr {
std::mutex lock;
std::deque<std::pair<int, std::vector<uint8_t>>> rx;  // (result, bytes) per receive
tovu_sem_t rx_sem;
int opens = 0;
bool open_ok = false;
std::vector<std::vector<uint8_t>> at_rt;

int recv(void* buf, uint32_t len) {
  tovu_sem_wait(&rx_sem);
  std::lock_guard<std::mutex> g(lock);
  auto [n, bytes] = rx.front();
  rx.pop_front();
  if (!bytes.empty()) std::memcpy(buf, bytes.data(), std::min<size_t>(len, bytes.size()));
  return n;
}
int open() {
  ++opens;
  if (!open_ok) return -1;
  g_wlan_thread_cxr_sock.open = 1;
  return 0;
}
void deliver(int n, std::vector<uint8_t> bytes) {
  {
    std::lock_guard<std::mutex> g(lock);
    rx.push_back({n, std::move(bytes)});
  }
  tovu_sem_post(&rx_sem);
  ASSERT_TRUE(sim::wait_idle());
}
}  // namespace cxr

TEST(CxrLoop, ForwardsDatagramsToRtAndReopensTheSocket) {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  sim::fatal_set_test_mode(true);
  thread_test::os_boot();
  test_plat::registered().plat_state = [] { return (uint8_t)3; };
  wlan_thread_msg_handler_register_var_len_buf(57, [](void*, void* buf, uint16_t len) {
    auto* b = static_cast<uint8_t*>(buf);
    cxr::at_rt.push_back(std::vector<uint8_t>(b, b + len));
  });
  tovu_sem_init(&cxr::rx_sem, 0);
  cmnos_threads_create();
  ASSERT_TRUE(sim::wait_idle());
  g_wlan_thread_cxr_sock.link_on = 1;
  g_wlan_thread_cxr_sock.open = 1;
  g_wlan_thread_cxr_sock.recv = cxr::recv;
  g_wlan_thread_cxr_sock.open_fn = cxr::open;
  // "WLAN CXR" entered its loop with the link off; its next wait is the socket.
  cmnos_thread_signal(wlan_thread_get(WLAN_THREAD_CXR), CMNOS_SIG_BIT_TIMER1);
  ASSERT_TRUE(sim::wait_idle());

  std::vector<uint8_t> dgram(32, 0x5a);
  dgram[0] = 0x11;
  cxr::deliver(32, dgram);
  ASSERT_EQ(1u, cxr::at_rt.size());
  EXPECT_EQ(dgram, cxr::at_rt[0]);
  // A first byte 0 and a short datagram are dropped.
  cxr::deliver(32, std::vector<uint8_t>(32, 0));
  cxr::deliver(5, std::vector<uint8_t>(5, 1));
  EXPECT_EQ(1u, cxr::at_rt.size());
  EXPECT_TRUE(sim::diag_contains("dropped datagram"));
  // Heartbeat requests are served between receives.
  uint64_t reports = sim::dog_reports();
  sim::dog_request_all();
  cxr::deliver(-(int)WLAN_THREAD_CXR_ERR_IGNORE, {});
  EXPECT_EQ(reports + 9, sim::dog_reports());
  // Error 0xff reopens: retries every 5000 us; at the fifth failure the
  // platform is stopping (state 3), so no assert.
  cxr::deliver(-(int)WLAN_THREAD_CXR_ERR_REOPEN, {});
  EXPECT_EQ(0u, g_wlan_thread_cxr_sock.open);
  for (int i = 1; i <= 5; ++i) {
    sim::clock_advance_us(5000);
    EXPECT_EQ(i, cxr::opens);
  }
  EXPECT_TRUE(sim::diag_contains("platform stopping 1"));
  EXPECT_EQ(0, sim::fatal_count());
  cxr::open_ok = true;
  sim::clock_advance_us(5000);
  EXPECT_EQ(1u, g_wlan_thread_cxr_sock.open);
  cxr::deliver(32, dgram);
  EXPECT_EQ(2u, cxr::at_rt.size());
  // The stop bit is served once the pending receive returns.
  tovu_thread_t cxr_tid = wlan_thread_get(WLAN_THREAD_CXR)->os_tid;
  for (cmnos_thread_ctxt* t = cmnos_thread_list_head(); t; t = t->next)
    if (t->os_tid != cxr_tid) cmnos_thread_signal(t, CMNOS_SIG_BIT_EXIT);
  cmnos_thread_signal(wlan_thread_get(WLAN_THREAD_CXR), CMNOS_SIG_BIT_EXIT);
  cxr::deliver(-(int)WLAN_THREAD_CXR_ERR_IGNORE, {});
  EXPECT_EQ(0, sim::live_threads());
}

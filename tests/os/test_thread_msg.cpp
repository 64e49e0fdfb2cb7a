// Thread messages: ring arithmetic and wrap markers on stand-alone rings of
// 601 and 993 slots (the sizes of the WLAN threads' rings), and delivery
// between the WLAN threads: both kinds between every pair with a
// cross-thread ring and to the sender itself, at most 2 per drain.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "core/sim_core.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_stats.h"
#include "os/cmnos_thread_msg.h"
#include "test_thread_util.h"

namespace {

using thread_test::run_on;
using thread_test::WlanThreads;

constexpr uint32_t kBufId = 60;
constexpr uint32_t kDvalId = 61;

struct Got {
  uint32_t id;
  int32_t thread;
  uint64_t val;
  void* p1;
  void* p2;
  std::vector<uint8_t> bytes;
};
std::mutex g_lock;
std::vector<Got> g_got;

void dval_handler(void*, uint32_t id, uint64_t val, void* p1, void* p2) {
  std::lock_guard<std::mutex> g(g_lock);
  g_got.push_back({id, cmnos_thread_self_id(), val, p1, p2, {}});
}
void buf_handler(void*, void* buf, uint16_t len) {
  std::lock_guard<std::mutex> g(g_lock);
  auto* b = static_cast<uint8_t*>(buf);
  g_got.push_back({kBufId, cmnos_thread_self_id(), 0, nullptr, nullptr, std::vector<uint8_t>(b, b + len)});
}

std::vector<Got> take() {
  std::lock_guard<std::mutex> g(g_lock);
  auto v = g_got;
  g_got.clear();
  return v;
}

// ---- stand-alone rings ----------------------------------------------------------

// A target object that only carries a ring (posted to from the test thread,
// which is never the target) and the handler table; drained by hand.
class Ring : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    os_test::arenas_setup();
    wlan_thread_msg_handler_register_var_len_buf(kBufId, buf_handler);
    wlan_thread_msg_handler_register_dval_dptr1_dptr2(kDvalId, dval_handler);
    std::memset(&t_, 0, sizeof t_);
    t_.handlers = g_cmnos_thread_msg_handlers;
    t_.handler_count = CMNOS_THREAD_MSG_ID_COUNT;
    t_.max_msgs_per_drain = 2;
    cmnos_thread_msg_ring_init(&t_.xring, GetParam() - 1);
    take();
  }

 public:
  cmnos_thread_msg_ring& ring() { return t_.xring; }

  void post_buf(uint32_t len, uint8_t fill) {
    void* b = cmnos_thread_msg_buf_alloc(&t_, kBufId, len);
    std::memset(b, fill, len);
    cmnos_thread_msg_buf_send(&t_);
  }
  void drain_all() {
    while (cmnos_thread_msg_queue_rx(&t_, &ring())) {
    }
  }
  // Moves both indexes to `at` through messages: posts and drains buffers
  // whose slot counts add up to it (the ring is empty afterwards).
  void advance_to(uint32_t at) {
    while (ring().write_idx != at) {
      uint32_t left = at - ring().write_idx;
      uint32_t slots = left > 40 ? 40 : left;  // header + payload
      post_buf((slots - 1) * 8, 0);
      drain_all();
    }
    take();
  }
  cmnos_thread_ctxt t_;
};

INSTANTIATE_TEST_SUITE_P(SlotCounts, Ring, ::testing::Values(601u, 993u));

TEST_P(Ring, FreeSlotsAreATrueModulo) {
  const uint32_t n = GetParam();
  EXPECT_EQ(n, ring().slot_count);
  EXPECT_EQ(n - 1, cmnos_thread_msg_ring_free(&ring()));
  EXPECT_EQ(n - 1, ring().low_water);
  advance_to(n - 3);
  // Committed and write index both at n - 3: empty again.
  EXPECT_EQ(n - 1, cmnos_thread_msg_ring_free(&ring()));
  post_buf(8, 1);  // 2 slots: write index n - 1
  EXPECT_EQ(n - 3, cmnos_thread_msg_ring_free(&ring()));
}

TEST_P(Ring, ThreeWordMessagesWrapSlotBySlot) {
  const uint32_t n = GetParam();
  advance_to(n - 2);
  int a = 0, b = 0;
  cmnos_thread_msg_send_by_any(&t_, kDvalId, 3, 0x1122334455667788ull, &a, &b);
  EXPECT_EQ(2u, ring().write_idx);  // slots n-2, n-1, 0, 1
  cmnos_thread_msg_send_by_any(&t_, kDvalId, 3, 7, &b, nullptr);
  EXPECT_EQ(0, cmnos_thread_msg_queue_rx(&t_, &ring()));
  auto got = take();
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ(0x1122334455667788ull, got[0].val);
  EXPECT_EQ(&a, got[0].p1);
  EXPECT_EQ(&b, got[0].p2);
  EXPECT_EQ(7u, got[1].val);
  EXPECT_EQ(ring().write_idx, ring().committed_read_idx);
}

TEST_P(Ring, BufferThatDoesNotFitAtTheEndStartsAtZeroAfterAWrapMarker) {
  const uint32_t n = GetParam();
  advance_to(n - 3);
  post_buf(24, 0xab);  // 4 slots do not fit in the 3 left
  EXPECT_EQ(0xff000000u, ring().slots[n - 3].word0);
  EXPECT_EQ(0xffffffffu, ring().slots[n - 3].word1);
  EXPECT_EQ(0x02000000u | kBufId, ring().slots[0].word0);
  EXPECT_EQ(24u, ring().slots[0].word1);
  EXPECT_EQ(4u, ring().write_idx);
  // The wrap marker counts as one message of the drain.
  EXPECT_EQ(0, cmnos_thread_msg_queue_rx(&t_, &ring()));
  auto got = take();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(std::vector<uint8_t>(24, 0xab), got[0].bytes);
  EXPECT_EQ(4u, ring().read_idx);
}

TEST_P(Ring, BufferThatFitsExactlyToTheEndLeavesTheReadIndexAtZero) {
  const uint32_t n = GetParam();
  advance_to(n - 3);
  post_buf(16, 5);  // header + 2 slots end exactly at the ring end
  EXPECT_EQ(0u, ring().write_idx);
  EXPECT_EQ(0, cmnos_thread_msg_queue_rx(&t_, &ring()));
  EXPECT_EQ(0u, ring().read_idx);
  EXPECT_EQ(0u, ring().committed_read_idx);
  EXPECT_EQ(1u, take().size());
}

// The committed read index is 0 and the tail is too short: the space before
// slot 0 is -1 slots, so the allocation fails instead of writing a wrap
// marker and overwriting unread slot 0.
TEST_P(Ring, NoWrapOverUnreadSlotZero) {
  const uint32_t n = GetParam();
  // Fill without draining until 3 slots remain at the end.
  uint32_t left = n - 1 - 2;
  while (left > 0) {
    uint32_t slots = left > 40 ? 40 : left;
    post_buf((slots - 1) * 8, 9);
    left -= slots;
  }
  ASSERT_EQ(n - 3, ring().write_idx);
  ASSERT_EQ(0u, ring().committed_read_idx);
  uint32_t header0 = ring().slots[0].word0;
  EXPECT_EQ(nullptr, cmnos_thread_msg_buf_try_alloc(&t_, kBufId, 24));
  EXPECT_EQ(header0, ring().slots[0].word0);
  EXPECT_EQ(n - 3, ring().write_idx);
  EXPECT_EQ(0u, ring().flags);
  // The tail still takes a message of 2 slots (one slot stays empty).
  post_buf(8, 1);
  EXPECT_EQ(n - 1, ring().write_idx);
  // The public call asserts on the full ring.
  os_test::run_in_thread([this] { cmnos_thread_msg_buf_alloc(&t_, kBufId, 8); });
  EXPECT_EQ(1, sim::fatal_count());
  EXPECT_NE(nullptr, std::strstr(cmnos_assert_reason(), "cmnos_thread_msg_buf_alloc"));
}

// Fills a fresh ring with buffer messages taking `slots` slots in all.
void fill_fresh(Ring* r, uint32_t slots) {
  while (slots > 0) {
    uint32_t n = slots > 40 ? 40 : slots;
    void* b = cmnos_thread_msg_buf_alloc(&r->t_, kBufId, (n - 1) * 8);
    std::memset(b, 0, (n - 1) * 8);
    cmnos_thread_msg_buf_send(&r->t_);
    slots -= n;
  }
}

TEST_P(Ring, ThreeWordPostFitsInFourFreeSlots) {
  fill_fresh(this, GetParam() - 1 - 4);
  ASSERT_EQ(4u, cmnos_thread_msg_ring_free(&ring()));
  EXPECT_EQ(1, cmnos_thread_msg_send_by_any(&t_, kDvalId, 0, 1, nullptr, nullptr));
  EXPECT_EQ(0u, cmnos_thread_msg_ring_free(&ring()));
  EXPECT_EQ(4u, ring().low_water);
  drain_all();
  EXPECT_EQ(1u, take().back().val);
}

// A writer that already holds the ring's lock posts through it (taken once
// more and given back once), and the lock is free again afterwards.
TEST_P(Ring, ThreeWordPostUnderTheWritersOwnLock) {
  os_test::run_in_thread([this] {
    cmnos_rmutex_lock(&ring().lock);
    cmnos_thread_msg_send_by_any(&t_, kDvalId, 0, 5, nullptr, nullptr);
    EXPECT_EQ(1u, ring().lock.os.depth);
    cmnos_rmutex_unlock(&ring().lock);
  });
  EXPECT_EQ(0u, ring().lock.os.state);
  drain_all();
  auto got = take();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(5u, got[0].val);
  post_buf(8, 1);  // and another writer takes it
  EXPECT_EQ(ring().write_idx, 6u);
}

TEST_P(Ring, ThreeWordPostAssertsWithThreeFreeSlots) {
  fill_fresh(this, GetParam() - 1 - 3);
  ASSERT_EQ(3u, cmnos_thread_msg_ring_free(&ring()));
  os_test::run_in_thread([this] { cmnos_thread_msg_send_by_any(&t_, kDvalId, 0, 1, nullptr, nullptr); });
  EXPECT_EQ(1, sim::fatal_count());
  EXPECT_NE(nullptr, std::strstr(cmnos_assert_reason(), "cmnos_thread_msg_send_by_any"));
  // Nothing was written and the ring is not left locked.
  EXPECT_EQ(3u, cmnos_thread_msg_ring_free(&ring()));
  post_buf(8, 2);
  EXPECT_EQ(1u, cmnos_thread_msg_ring_free(&ring()));
}

TEST_P(Ring, ZeroLengthBufferTakesOneSlotAndDrainHandlesTwoAtATime) {
  post_buf(0, 0);
  EXPECT_EQ(1u, ring().write_idx);
  post_buf(3, 7);
  post_buf(9, 8);
  EXPECT_EQ(1, cmnos_thread_msg_queue_rx(&t_, &ring()));
  auto got = take();
  ASSERT_EQ(2u, got.size());
  EXPECT_TRUE(got[0].bytes.empty());
  EXPECT_EQ(std::vector<uint8_t>(3, 7), got[1].bytes);
  EXPECT_EQ(0, cmnos_thread_msg_queue_rx(&t_, &ring()));
  got = take();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(std::vector<uint8_t>(9, 8), got[0].bytes);
  EXPECT_EQ(0, cmnos_thread_msg_queue_rx(&t_, &ring()));
}

TEST_P(Ring, SecondOpenAllocationAsserts) {
  os_test::run_in_thread([this] {
    cmnos_thread_msg_buf_alloc(&t_, kBufId, 8);
    cmnos_thread_msg_buf_alloc(&t_, kBufId, 8);
  });
  EXPECT_EQ(1, sim::fatal_count());
}

// The low-water mark follows buffer allocations too: the fewest free slots
// seen by any post.
TEST_P(Ring, LowWaterMarkIsTheFewestFreeSlotsSeenByABufferPost) {
  const uint32_t n = GetParam();
  post_buf(8, 1);  // 2 slots, n - 1 free before
  post_buf(8, 2);  // n - 3 free before
  EXPECT_EQ(n - 3, ring().low_water);
  drain_all();
  post_buf(8, 3);  // the ring is empty again: the mark stays
  EXPECT_EQ(n - 3, ring().low_water);
}

// A handler that runs a nested drain while it still reads its own buffer:
// only the outermost drain gives space back, so a post made meanwhile cannot
// take the slots of the buffer in use.
constexpr uint32_t kNestId = 63;
Ring* g_nest_ring;
bool g_nest_alloc_refused;
bool g_nest_buffer_intact;
void nest_handler(void*, void* buf, uint16_t len) {
  Ring* r = g_nest_ring;
  const std::vector<uint8_t> mine(static_cast<uint8_t*>(buf), static_cast<uint8_t*>(buf) + len);
  cmnos_thread_msg_queue_rx(&r->t_, &r->ring());  // nested: the two messages behind this one
  void* b = cmnos_thread_msg_buf_try_alloc(&r->t_, kBufId, len);
  g_nest_alloc_refused = b == nullptr;
  if (b) {
    std::memset(b, 0xCC, len);
    cmnos_thread_msg_buf_send(&r->t_);
  }
  g_nest_buffer_intact = std::vector<uint8_t>(static_cast<uint8_t*>(buf), static_cast<uint8_t*>(buf) + len) == mine;
}

TEST_P(Ring, NestedDrainGivesNoSpaceBackBeforeTheOuterDrainEnds) {
  const uint32_t n = GetParam();
  wlan_thread_msg_handler_register_var_len_buf(kNestId, nest_handler);
  g_nest_ring = this;
  // The outer message (10 slots), a short one (2 slots) and a filler up to a full ring.
  void* a = cmnos_thread_msg_buf_alloc(&t_, kNestId, 72);
  std::memset(a, 0xAA, 72);
  cmnos_thread_msg_buf_send(&t_);
  post_buf(8, 0xBB);
  post_buf((n - 1 - 12 - 1) * 8, 0);
  ASSERT_EQ(0u, cmnos_thread_msg_ring_free(&ring()));
  EXPECT_EQ(0, cmnos_thread_msg_queue_rx(&t_, &ring()));
  EXPECT_TRUE(g_nest_alloc_refused);
  EXPECT_TRUE(g_nest_buffer_intact);
  ASSERT_EQ(2u, take().size());  // both read by the nested drain
  EXPECT_EQ(ring().write_idx, ring().committed_read_idx);
  EXPECT_EQ(0u, ring().drain_depth);
  EXPECT_EQ(0, sim::fatal_count());
}

// ---- handler table -----------------------------------------------------------------

TEST(MsgHandlers, RegistrationRules) {
  sim::fatal_set_test_mode(true);
  auto other = [](void*, uint32_t, uint64_t, void*, void*) {};
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(84, dval_handler);
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(84, dval_handler);  // same again: accepted
  EXPECT_EQ(0, sim::fatal_count());
  // A module taking over an id clears it first.
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(84, nullptr);
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(84, other);
  EXPECT_EQ(0, sim::fatal_count());
  struct Case {
    std::function<void()> call;
  };
  const Case cases[] = {
      {[] { wlan_thread_msg_handler_register_dval_dptr1_dptr2(85, dval_handler); }},
      {[] { wlan_thread_msg_handler_register_dval_dptr1_dptr2(84, dval_handler); }},  // conflicting
      {[] { wlan_thread_msg_handler_register_var_len_buf(84, buf_handler); }},         // conflicting kind
  };
  int expected = 0;
  for (const Case& c : cases) {
    os_test::run_in_thread(c.call);
    EXPECT_EQ(++expected, sim::fatal_count());
  }
}

// ---- between the WLAN threads -----------------------------------------------------------

class WlanMsg : public WlanThreads {
 protected:
  void SetUp() override {
    WlanThreads::SetUp();
    wlan_thread_msg_handler_register_var_len_buf(kBufId, buf_handler);
    wlan_thread_msg_handler_register_dval_dptr1_dptr2(kDvalId, dval_handler);
    take();
  }
};

TEST_F(WlanMsg, BothKindsBetweenEveryPairWithACrossThreadRingAndToSelf) {
  for (uint32_t from = 0; from < CMNOS_THREAD_COUNT; ++from) {
    if (from == WLAN_THREAD_CXR) continue;  // runs no message handlers, so no test body
    for (uint32_t to = 0; to < CMNOS_THREAD_COUNT; ++to) {
      if (to == WLAN_THREAD_CXR) continue;
      SCOPED_TRACE(testing::Message() << from << " -> " << to);
      bool dval_ran_at_once = false;
      run_on(from, [&] {
        cmnos_thread_ctxt* target = wlan_thread_get(to);
        cmnos_thread_msg_send_by_any(target, kDvalId, from, (uint64_t)from << 32 | to, target, nullptr);
        // To itself the three-word handler runs before the call returns
        // (another target may run it meanwhile too, but on its own thread).
        {
          std::lock_guard<std::mutex> g(g_lock);
          for (const Got& x : g_got) dval_ran_at_once |= x.thread == (int32_t)from;
        }
        auto* b = static_cast<uint8_t*>(cmnos_thread_msg_buf_alloc(target, kBufId, 5));
        std::memcpy(b, "hello", 5);
        cmnos_thread_msg_buf_send(target);
      });
      EXPECT_EQ(from == to, dval_ran_at_once);
      auto got = take();
      ASSERT_EQ(2u, got.size());
      const Got& dv = got[0].id == kDvalId ? got[0] : got[1];
      const Got& bf = got[0].id == kDvalId ? got[1] : got[0];
      EXPECT_EQ(kDvalId, dv.id);
      EXPECT_EQ((uint64_t)from << 32 | to, dv.val);
      EXPECT_EQ((int32_t)to, dv.thread);
      EXPECT_EQ(wlan_thread_get(to), dv.p1);
      EXPECT_EQ((int32_t)to, bf.thread);
      EXPECT_EQ(std::vector<uint8_t>({'h', 'e', 'l', 'l', 'o'}), bf.bytes);
    }
  }
  EXPECT_EQ(0, sim::fatal_count()) << cmnos_assert_reason();
}

TEST_F(WlanMsg, BufferToSelfRunsBeforeSendReturnsWithoutOverwritingItsBuffer) {
  static std::vector<std::vector<uint8_t>> inner;
  // A buffer handler that sends another buffer to its own thread: the nested
  // drain runs the inner message while the outer buffer is still in use.
  static auto outer = [](void*, void* buf, uint16_t len) {
    cmnos_thread_ctxt* self = cmnos_thread_self();
    std::vector<uint8_t> before(static_cast<uint8_t*>(buf), static_cast<uint8_t*>(buf) + len);
    auto* b = static_cast<uint8_t*>(cmnos_thread_msg_buf_alloc(self, kBufId, 16));
    std::memset(b, 0x55, 16);
    cmnos_thread_msg_buf_send(self);
    inner.push_back(take().back().bytes);
    inner.push_back(std::vector<uint8_t>(static_cast<uint8_t*>(buf), static_cast<uint8_t*>(buf) + len) == before
                        ? std::vector<uint8_t>{1}
                        : std::vector<uint8_t>{0});
  };
  wlan_thread_msg_handler_register_var_len_buf(62, outer);
  size_t ran = 0;
  run_on(WLAN_THREAD_BE, [&] {
    cmnos_thread_ctxt* self = cmnos_thread_self();
    auto* b = static_cast<uint8_t*>(cmnos_thread_msg_buf_alloc(self, 62, 12));
    std::memset(b, 0x33, 12);
    cmnos_thread_msg_buf_send(self);
    ran = inner.size();
  });
  ASSERT_EQ(2u, ran);
  EXPECT_EQ(std::vector<uint8_t>(16, 0x55), inner[0]);
  EXPECT_EQ(std::vector<uint8_t>{1}, inner[1]);
  cmnos_thread_ctxt* be = wlan_thread_get(WLAN_THREAD_BE);
  EXPECT_EQ(be->own_ring.write_idx, be->own_ring.committed_read_idx);
  EXPECT_EQ(0u, be->own_ring.drain_depth);
}

TEST_F(WlanMsg, CrossThreadRingDrainsTwoPerRunAndRaisesBit28Again) {
  static tovu_sem_t gate;
  tovu_sem_init(&gate, 0);
  static std::vector<uint32_t> wakes_at;
  static uint32_t wakes = 0;
  wlan_thread_notify_register(5, 0, 1u << WLAN_THREAD_BE, [](void*, uint32_t, uint32_t, int32_t) { ++wakes; },
                              nullptr);
  static std::function<void()> blocker = [] {
    wakes_at.push_back(wakes);
    tovu_sem_wait(&gate);
  };
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(kDvalId, nullptr);
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(
      kDvalId, [](void*, uint32_t, uint64_t, void* p1, void*) {
        if (p1)
          (*static_cast<std::function<void()>*>(p1))();
        else
          wakes_at.push_back(wakes);
      });
  cmnos_thread_ctxt* be = wlan_thread_get(WLAN_THREAD_BE);
  cmnos_thread_msg_send_by_any(be, kDvalId, 0, 0, &blocker, nullptr);
  ASSERT_TRUE(sim::wait_idle());  // BE parked in the first message
  for (int i = 0; i < 4; ++i) cmnos_thread_msg_send_by_any(be, kDvalId, 0, 0, nullptr, nullptr);
  tovu_sem_post(&gate);
  ASSERT_TRUE(sim::wait_idle());
  ASSERT_EQ(5u, wakes_at.size());
  uint32_t w = wakes_at[0];
  EXPECT_EQ((std::vector<uint32_t>{w, w, w + 1, w + 1, w + 2}), wakes_at);
  EXPECT_EQ(be->xring.write_idx, be->xring.read_idx);
}

// The "thread messages" record: a post's key names the message, the target
// thread in bits 9-13 and the sender in bits 14-18; a read names only the
// target. The value holds the slot, bit 12 for a buffer and bit 13 for the
// cross-thread ring; a message run at once by its own thread records 0xfff.
TEST_F(WlanMsg, TraceKeysNameTargetThenSender) {
  const stats_rec* rec = cmnos_thread_msg_stats();
  ASSERT_NE(nullptr, rec);
  const uint32_t first = rec->write_idx;
  run_on(WLAN_THREAD_BE, [] {
    cmnos_thread_ctxt* tac0 = wlan_thread_get(WLAN_THREAD_TAC0);
    cmnos_thread_msg_send_by_any(tac0, kDvalId, WLAN_THREAD_BE, 0, nullptr, nullptr);
    cmnos_thread_msg_buf_alloc(tac0, kBufId, 4);
    cmnos_thread_msg_buf_send(tac0);
    cmnos_thread_msg_send_by_any(cmnos_thread_self(), kDvalId, WLAN_THREAD_BE, 0, nullptr, nullptr);
  });
  struct Entry {
    uint32_t key, value;
  };
  std::vector<Entry> got;
  for (uint32_t i = first; i != rec->write_idx; i = (i + 1) % rec->ring_size)
    if ((rec->keys[i] & 0xff) == kDvalId || (rec->keys[i] & 0xff) == kBufId)
      got.push_back({rec->keys[i], (uint32_t)rec->values[i]});
  const uint32_t be = WLAN_THREAD_BE, tac0 = WLAN_THREAD_TAC0;
  const uint32_t post_dval = kDvalId | 1u << 8 | tac0 << 9 | be << 14;
  const uint32_t post_buf = kBufId | 1u << 8 | tac0 << 9 | be << 14;
  const uint32_t self_run = kDvalId | 1u << 8 | be << 9 | be << 14;
  bool seen_dval = false, seen_buf = false, seen_self = false, seen_read = false;
  for (const Entry& e : got) {
    if (e.key == post_dval) seen_dval = (e.value & 0x3000) == 0x2000;
    if (e.key == post_buf) seen_buf = (e.value & 0x3000) == 0x3000;
    if (e.key == self_run) seen_self = e.value == 0xfff;
    if (e.key == (kDvalId | tac0 << 9)) seen_read = true;
  }
  EXPECT_TRUE(seen_dval);
  EXPECT_TRUE(seen_buf);
  EXPECT_TRUE(seen_self);
  EXPECT_TRUE(seen_read);
}

TEST_F(WlanMsg, CxrTakesNoThreadMessages) {
  cmnos_thread_ctxt* cxr = wlan_thread_get(WLAN_THREAD_CXR);
  EXPECT_EQ(1u, cxr->xring.slot_count);
  EXPECT_EQ(nullptr, cxr->handlers);
  os_test::run_in_thread([cxr] { cmnos_thread_msg_send_by_any(cxr, kDvalId, 0, 0, nullptr, nullptr); });
  EXPECT_EQ(1, sim::fatal_count());
}

TEST_F(WlanMsg, MessageWithoutHandlerAssertsWhenRun) {
  run_on(WLAN_THREAD_RT, [] { cmnos_thread_msg_send_by_any(cmnos_thread_self(), 26, 0, 0, nullptr, nullptr); });
  EXPECT_EQ(1, sim::fatal_count());
  EXPECT_NE(nullptr, std::strstr(cmnos_assert_reason(), "invoke_dval"));
}

}  // namespace

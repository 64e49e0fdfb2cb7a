// Network buffers: the classes carved by wlan_buf_init from the buffer table,
// host-message posting to HTC, MAC-ring posting (direct first, then through
// "WLAN BE"), the management reserve rules, recycling by kind (with the list
// counts, the per-use fields cleared before reuse and the whole-chain return
// done once) and the consistency asserts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "buf/buf_pool.h"
#include "buf/wlan_buf.h"
#include "core/sim_core.h"
#include "os/cmnos_assert.h"
#include "os/os_test_util.h"
#include "os/test_thread_util.h"
#include "os/wlan_fw_config.h"

namespace {

struct HtcPost {
  uint32_t ep;
  std::vector<wlan_buf_desc*> bufs;
};
std::vector<HtcPost> g_htc_posts;
uint32_t g_htc_count = 0xffffffff;
uint32_t g_htc_stamp;  // non-zero: HTC tags the blocks it takes
uint32_t g_htc_token;
htc_ctxt* const kHtc = reinterpret_cast<htc_ctxt*>(&g_htc_token);

void fake_return_buffers(htc_ctxt* h, uint32_t ep, wlan_buf_desc* chain) {
  EXPECT_EQ(kHtc, h);
  HtcPost p{ep, {}};
  for (wlan_buf_desc* d = chain; d; d = d->next) {
    p.bufs.push_back(d);
    if (g_htc_stamp) {
      wlan_buf_block_set_word0(d->block, g_htc_stamp);
      wlan_buf_block_set_endpoint(d->block, (uint8_t)(ep + 7));
    }
  }
  g_htc_posts.push_back(p);
}
void fake_recv_buf_count(htc_ctxt*, uint32_t n) { g_htc_count = n; }
const wlan_buf_htc_ops kHtcOps = {fake_return_buffers, fake_recv_buf_count};

struct RingPost {
  void* ring;
  uint32_t count;
};
std::mutex g_ring_lock;
std::vector<RingPost> g_ring_posts;
void fake_reque(void* ring, buf_pool_chain* c) {
  std::lock_guard<std::mutex> g(g_ring_lock);
  g_ring_posts.push_back({ring, c->count});
}
int g_ring0, g_ring1;

uint16_t* cfg_entry(uint32_t e) {
  return reinterpret_cast<uint16_t*>(wal_get_mac_core_config_param(WAL_MAC_CORE_CFG_BUF_BLOCK, 0)) + 4 * e;
}

// Binds the MAC interfaces the way the module initialisation does.
void bind_mac_rings(uint32_t types) {
  wlan_buf_set_mac_rx_ring(0, &g_ring0, fake_reque);
  buf_pool_set_dispatcher(BUF_POOL_INTF_MAC0, wlan_buf_mac_buffer_dispatcher, cfg_entry(WLAN_BUF_CFG_MAC0), 1);
  if (types > 1) {
    wlan_buf_set_mac_rx_ring(1, &g_ring1, fake_reque);
    buf_pool_set_dispatcher(BUF_POOL_INTF_MAC1, wlan_buf_mac_buffer_dispatcher, cfg_entry(WLAN_BUF_CFG_MAC1), 1);
  }
}

class WlanBuf : public ::testing::Test {
 public:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    os_test::arenas_setup();
    g_htc_posts.clear();
    g_htc_count = 0xffffffff;
    g_htc_stamp = 0;
    g_ring_posts.clear();
    wlan_fw_config_init();
    wlan_buf_htc_register(kHtc, &kHtcOps);
  }
  static wlan_buf_ctxt* ctx() { return g_wlan_buf_ctxt; }
  // The host-message buffers HTC holds, as a chain the caller may recycle.
  static wlan_buf_desc* htc_chain() {
    wlan_buf_desc* head = nullptr;
    wlan_buf_desc* tail = nullptr;
    for (auto& p : g_htc_posts)
      for (wlan_buf_desc* d : p.bufs) {
        d->owner_thread = WLAN_BUF_THREAD_NONE;  // recycled from the test thread
        d->next = nullptr;
        if (tail)
          tail->next = d;
        else
          head = d;
        tail = d;
      }
    g_htc_posts.clear();
    return head;
  }
};

TEST_F(WlanBuf, WithoutMacTypesOnlyHostManagementAndSmallBuffersExist) {
  wlan_buf_init(0);
  EXPECT_EQ(2u + 26u + 25u, ctx()->desc_count);
  EXPECT_EQ(2u, g_htc_count);
  // The two host-message buffers went to endpoint 0, prepared for receive.
  ASSERT_EQ(1u, g_htc_posts.size());
  EXPECT_EQ(0u, g_htc_posts[0].ep);
  ASSERT_EQ(2u, g_htc_posts[0].bufs.size());
  for (wlan_buf_desc* d : g_htc_posts[0].bufs) {
    uint8_t* b = d->block;
    EXPECT_EQ(WLAN_BUF_KIND_DATA, wlan_buf_block_kind(b));
    EXPECT_EQ(0xa0, b[26]);
    EXPECT_EQ(0x08, b[27]);
    EXPECT_EQ(b + 32, wlan_buf_block_data_ptr(b));
    EXPECT_EQ(b + 32, d->data);
    EXPECT_EQ(0, d->length);
    EXPECT_EQ(2176u, d->capacity);
    EXPECT_EQ(0x8800, d->flags);
    EXPECT_EQ(0x80, d->owner);
    EXPECT_EQ(BUF_POOL_FLAG_TAKEN, d->pool_flags);
    EXPECT_EQ(WLAN_BUF_THREAD_RT, d->owner_thread);
  }
  // Interface 0 was filled to 2 and then keeps a minimum of 1.
  buf_pool_intf* i0 = buf_pool_get_intf(0);
  EXPECT_EQ(2, i0->posted);
  EXPECT_EQ(1, i0->min);
  EXPECT_EQ(2, i0->max);
  EXPECT_EQ(0, g_buf_pool_ctxt->free_count);
  EXPECT_EQ(26, ctx()->mgmt_free);
  EXPECT_EQ(25, ctx()->small_free);
  EXPECT_EQ(25u, wlan_buf_get_available_buf_cnt(0));
  EXPECT_EQ(25u, wlan_buf_get_available_buf_cnt(1));
}

TEST_F(WlanBuf, MacTypesFillThePoolUntilTheirInterfacesAreBound) {
  for (uint32_t types : {1u, 2u}) {
    g_wlan_buf_ctxt = nullptr;
    g_buf_pool_ctxt = nullptr;
    g_htc_posts.clear();
    wlan_buf_init(types);
    EXPECT_EQ(53u + 13u * types, ctx()->desc_count);
    EXPECT_EQ((int)(13 * types), g_buf_pool_ctxt->free_count);
    EXPECT_EQ(0, buf_pool_get_intf(1)->posted);
    EXPECT_EQ(0, buf_pool_get_intf(2)->posted);
    EXPECT_NE(nullptr, ctx()->mac_area[types - 1]);
  }
}

TEST_F(WlanBuf, FirstMacChainGoesStraightIntoItsRing) {
  wlan_buf_init(2);
  bind_mac_rings(2);
  ASSERT_EQ(2u, g_ring_posts.size());
  EXPECT_EQ(&g_ring0, g_ring_posts[0].ring);
  EXPECT_EQ(13u, g_ring_posts[0].count);
  // The second type's 13 buffers are all free, but the reserves of the
  // interfaces (26) exceed them: interface 2 gets its unmet reserve only.
  EXPECT_EQ(&g_ring1, g_ring_posts[1].ring);
  EXPECT_EQ(12u, g_ring_posts[1].count);
  EXPECT_EQ(1, g_buf_pool_ctxt->free_count);
  EXPECT_EQ(12, cfg_entry(WLAN_BUF_CFG_MAC0)[1]);  // min 12 after the fill
  EXPECT_EQ(12, buf_pool_get_intf(1)->min);
}

TEST_F(WlanBuf, ManagementReserveIsKeptForReserveRequests) {
  cfg_entry(WLAN_BUF_CFG_MGMT)[0] = 4;
  cfg_entry(WLAN_BUF_CFG_MGMT)[3] = 2;  // reserve
  wlan_buf_init(0);
  wlan_buf_desc* a = wlan_buf_get_mgmt_buffer(0x1, 0);
  wlan_buf_desc* b = wlan_buf_get_mgmt_buffer(0x2000, 0);
  ASSERT_TRUE(a && b);
  // Two free, reserve two: refused although buffers are free.
  EXPECT_EQ(nullptr, wlan_buf_get_mgmt_buffer(0x1, 0));
  wlan_buf_desc* c = wlan_buf_get_mgmt_buffer(WLAN_BUF_REQ_RESERVE, 0);
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(1, ctx()->mgmt_reserve[0]);
  EXPECT_EQ(1, ctx()->mgmt_free);
  EXPECT_EQ(WLAN_BUF_REQ_RESERVE, wlan_buf_block_word0(c->block));
  EXPECT_EQ(c->block + 94, c->data);
  EXPECT_EQ(c->block + 94, wlan_buf_block_data_ptr(c->block));
  EXPECT_EQ(WLAN_BUF_THREAD_NONE, c->owner_thread);
  // Recycling gives the reserve and the buffers back, counted.
  a->next = b;
  b->next = c;
  wlan_buf_recycle_buffers(a);
  EXPECT_EQ(2, ctx()->mgmt_reserve[0]);
  EXPECT_EQ(4, ctx()->mgmt_free);
  EXPECT_EQ(0u, wlan_buf_block_word0(c->block));
  EXPECT_NE(nullptr, wlan_buf_get_mgmt_buffer(0x1, 0));
}

// A reserve request that finds the list empty takes no reserve.
TEST_F(WlanBuf, EmptyListKeepsTheReserve) {
  cfg_entry(WLAN_BUF_CFG_MGMT)[0] = 1;
  cfg_entry(WLAN_BUF_CFG_MGMT)[3] = 2;
  wlan_buf_init(0);
  wlan_buf_desc* a = wlan_buf_get_mgmt_buffer(WLAN_BUF_REQ_RESERVE, 0);
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(1, ctx()->mgmt_reserve[0]);
  for (int i = 0; i < 3; i++) EXPECT_EQ(nullptr, wlan_buf_get_mgmt_buffer(WLAN_BUF_REQ_RESERVE, 0));
  EXPECT_EQ(1, ctx()->mgmt_reserve[0]);
  wlan_buf_recycle_buffers(a);
  EXPECT_EQ(2, ctx()->mgmt_reserve[0]);
  EXPECT_EQ(1, ctx()->mgmt_free);
}

TEST_F(WlanBuf, SmallBuffersAreCountedOutAndBack) {
  wlan_buf_init(0);
  std::vector<wlan_buf_desc*> got;
  for (uint32_t f : {0x1u, 0x2u, 0x4u, 0x400u, 0x800u, 0x4000u}) {
    wlan_buf_desc* d = wlan_buf_get_mgmt_buffer(f, 1);
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(WLAN_BUF_KIND_SMALL, wlan_buf_block_kind(d->block));
    EXPECT_EQ(f, wlan_buf_block_word0(d->block));
    if (!got.empty()) got.back()->next = d;
    got.push_back(d);
  }
  EXPECT_EQ(19u, wlan_buf_get_available_buf_cnt(1));
  wlan_buf_recycle_buffers(got[0]);
  EXPECT_EQ(25u, wlan_buf_get_available_buf_cnt(1));
  // All 25 can be taken again, then the list is empty.
  for (int i = 0; i < 25; i++) ASSERT_NE(nullptr, wlan_buf_get_mgmt_buffer(0x1, 1));
  EXPECT_EQ(nullptr, wlan_buf_get_mgmt_buffer(0x1, 1));
  EXPECT_TRUE(sim::diag_contains("no small buffer"));
}

// Recycling by kind: the buffer in flight to the MAC (kind 4) clears the
// in-flight marker; a block whose request flags carry 0x8000000 is logged.
TEST_F(WlanBuf, RecycledMacInFlightBufferClearsTheMarkerAndTracedBuffersAreLogged) {
  wlan_buf_init(0);
  wlan_buf_desc* d = wlan_buf_get_mgmt_buffer(0x1, 1);
  ASSERT_NE(nullptr, d);
  wlan_buf_block_set_kind(d->block, WLAN_BUF_KIND_MAC_IN_FLIGHT);
  ctx()->mac_in_flight = d;
  wlan_buf_recycle_buffers(d);
  EXPECT_EQ(nullptr, ctx()->mac_in_flight);

  wlan_buf_desc* plain = wlan_buf_get_mgmt_buffer(0x1, 1);
  wlan_buf_desc* traced = wlan_buf_get_mgmt_buffer(0x1, 1);
  ASSERT_TRUE(plain && traced);
  wlan_buf_block_set_word0(traced->block, 0x1 | WLAN_BUF_REQ_TRACE);
  char traced_line[96], plain_line[96];
  std::snprintf(traced_line, sizeof traced_line, "wlan_buf_recycle_buffers: buffer 0x%x flags 0x8000001",
                (uint32_t)(uintptr_t)traced);
  std::snprintf(plain_line, sizeof plain_line, "wlan_buf_recycle_buffers: buffer 0x%x flags",
                (uint32_t)(uintptr_t)plain);
  plain->next = traced;
  wlan_buf_recycle_buffers(plain);
  EXPECT_TRUE(sim::diag_contains(traced_line));
  EXPECT_FALSE(sim::diag_contains(plain_line));
  // Both back in the small list; the one marked in flight went to no list.
  EXPECT_EQ(24u, wlan_buf_get_available_buf_cnt(1));
  EXPECT_EQ(0, sim::fatal_count());
}

// HTC uses up both host-message buffers and hands them back through
// recycling: they are posted again, and the tags HTC puts on them at that
// post survive (the per-use fields were cleared before the hand-back).
TEST_F(WlanBuf, RecycledHostMessagesArePostedAgainWithTheirNewTags) {
  wlan_buf_init(0);
  buf_pool_chain none;
  buf_pool_replenish(0, 2, &none);  // HTC reports both used
  wlan_buf_desc* chain = htc_chain();
  wlan_buf_block_set_endpoint(chain->next->block, 3);
  g_htc_stamp = 0xabc;
  wlan_buf_recycle_buffers(chain);
  ASSERT_EQ(1u, g_htc_posts.size());
  EXPECT_EQ(3u, g_htc_posts[0].ep);  // counted for the endpoint of the last block
  ASSERT_EQ(2u, g_htc_posts[0].bufs.size());
  for (wlan_buf_desc* d : g_htc_posts[0].bufs) {
    EXPECT_EQ(0xabcu, wlan_buf_block_word0(d->block));
    EXPECT_EQ(10, wlan_buf_block_endpoint(d->block));
  }
  EXPECT_EQ(0, buf_pool_get_intf(0)->outstanding);
  EXPECT_EQ(2, buf_pool_get_intf(0)->posted);
}

// A chain marked to go back whole returns once; the walk ends there.
TEST_F(WlanBuf, WholeChainReturnsOnce) {
  wlan_buf_init(0);
  buf_pool_chain none;
  buf_pool_replenish(0, 2, &none);
  wlan_buf_desc* chain = htc_chain();
  wlan_buf_block_set_kind(chain->block, WLAN_BUF_KIND_CHAIN_WHOLE);
  wlan_buf_block_set_kind(chain->next->block, WLAN_BUF_KIND_CHAIN_WHOLE);
  wlan_buf_recycle_buffers(chain);
  EXPECT_EQ(0, sim::fatal_count());
  // Back in the pool once, handed to interface 0 again and waiting for an
  // endpoint that wants buffers (none was counted for this kind).
  EXPECT_EQ(2u, ctx()->pending_count);
  EXPECT_EQ(2, buf_pool_get_intf(0)->posted);
  EXPECT_EQ(0, buf_pool_get_intf(0)->outstanding);
  EXPECT_EQ(0, g_buf_pool_ctxt->free_count);
  EXPECT_TRUE(g_htc_posts.empty());
}

TEST_F(WlanBuf, SingleTransmitBufferReturnsAlone) {
  wlan_buf_init(0);
  buf_pool_chain none;
  buf_pool_replenish(0, 2, &none);
  wlan_buf_desc* chain = htc_chain();
  wlan_buf_desc* second = chain->next;
  wlan_buf_block_set_kind(chain->block, WLAN_BUF_KIND_TX_SINGLE);
  wlan_buf_block_set_kind(second->block, WLAN_BUF_KIND_TX_SINGLE);
  wlan_buf_recycle_buffers(chain);
  EXPECT_EQ(0, sim::fatal_count());
  EXPECT_EQ(2u, ctx()->pending_count + (uint32_t)g_buf_pool_ctxt->free_count);
}

// The default spare entry {0, 0, 1, 0} keeps a minimum of 0 (lowering it
// would wrap); a spare interface with a minimum keeps its buffers cleared.
TEST_F(WlanBuf, SpareInterfaceKeepsItsBuffersCleared) {
  wlan_buf_init(1);
  uint16_t* e4 = cfg_entry(WLAN_BUF_CFG_SPARE);
  buf_pool_set_dispatcher(BUF_POOL_INTF_SPARE, wlan_buf_spare_dispatcher, e4, 0);
  EXPECT_EQ(0, e4[1]);
  EXPECT_EQ(0, buf_pool_get_intf(BUF_POOL_INTF_SPARE)->min);
  EXPECT_EQ(0u, buf_pool_get_intf(BUF_POOL_INTF_SPARE)->needy);
  EXPECT_EQ(nullptr, ctx()->spare_head);
  uint16_t e[4] = {2, 2, 2, 0};
  buf_pool_set_dispatcher(BUF_POOL_INTF_SPARE, wlan_buf_spare_dispatcher, e, 1);
  uint32_t n = 0;
  for (wlan_buf_desc* d = ctx()->spare_head; d; d = d->link, n++) {
    EXPECT_EQ(BUF_POOL_INTF_SPARE | BUF_POOL_OWNER_VALID, d->owner);
    EXPECT_EQ(0, d->length);
    EXPECT_EQ(nullptr, d->next);
  }
  EXPECT_EQ(2u, n);
}

TEST_F(WlanBuf, BeforeInitNoBufferIsAvailable) { EXPECT_EQ(0u, wlan_buf_get_available_buf_cnt(0)); }

wlan_buf_desc* mac_buf(uint32_t i) { return &g_wlan_buf_ctxt->descs[i]; }
// The n-th buffer that MAC type 0's ring holds.
wlan_buf_desc* ring0_buf(uint32_t n) {
  for (uint32_t i = 0; i < g_wlan_buf_ctxt->desc_count; i++)
    if (mac_buf(i)->owner == (BUF_POOL_INTF_MAC0 | BUF_POOL_OWNER_VALID) && n-- == 0) return mac_buf(i);
  return nullptr;
}

// ---- through "WLAN BE" ---------------------------------------------------------

struct BeMsg {
  int32_t thread;
  wlan_buf_rx_ring_msg msg;
};
std::vector<BeMsg> g_be_msgs;
void rx_ring_msg(void*, void* buf, uint16_t len) {
  ASSERT_EQ(sizeof(wlan_buf_rx_ring_msg), len);
  BeMsg m{cmnos_thread_self_id(), {}};
  memcpy(&m.msg, buf, sizeof(m.msg));
  std::lock_guard<std::mutex> g(g_ring_lock);
  g_be_msgs.push_back(m);
}

class WlanBufBe : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    g_htc_posts.clear();
    g_htc_count = 0xffffffff;
    g_htc_stamp = 0;
    {
      std::lock_guard<std::mutex> g(g_ring_lock);
      g_ring_posts.clear();
    }
    thread_test::os_boot();
    wlan_thread_msg_handler_register_var_len_buf(WLAN_BUF_MSG_RX_RING, rx_ring_msg);
    cmnos_threads_create();
    ASSERT_TRUE(sim::wait_idle());
    wlan_buf_htc_register(kHtc, &kHtcOps);
    wlan_buf_init(1);
    bind_mac_rings(1);
  }
};

TEST_F(WlanBufBe, LaterChainsGoToTheRingThroughWlanBe) {
  ASSERT_EQ(1u, g_ring_posts.size());
  buf_pool_chain c{};
  // Requeue two of the posted buffers as a receive chain, and one alone.
  wlan_buf_desc* a = ring0_buf(0);
  wlan_buf_desc* b = ring0_buf(1);
  wlan_buf_desc* e = ring0_buf(5);
  ASSERT_TRUE(a && b && e);
  a->link = b;
  b->link = nullptr;
  c = {a, b, 2};
  wlan_buf_rx_chain_free(&c);
  EXPECT_EQ(nullptr, c.head);
  EXPECT_EQ(0u, c.count);
  wlan_buf_rxbuf_requeue(e);
  ASSERT_TRUE(sim::wait_idle());
  ASSERT_EQ(2u, g_be_msgs.size());
  EXPECT_EQ((int32_t)WLAN_THREAD_BE, g_be_msgs[0].thread);
  EXPECT_EQ(&g_ring0, g_be_msgs[0].msg.ring);
  EXPECT_EQ(a, g_be_msgs[0].msg.head);
  EXPECT_EQ(b, g_be_msgs[0].msg.tail);
  EXPECT_EQ(2u, g_be_msgs[0].msg.count);
  EXPECT_EQ(e, g_be_msgs[1].msg.head);
  EXPECT_EQ(1u, g_be_msgs[1].msg.count);
  EXPECT_EQ(2u, g_wlan_buf_ctxt->be_msg_index);
  EXPECT_EQ(e, g_wlan_buf_ctxt->be_msgs[1].head);
  EXPECT_EQ(1u, g_ring_posts.size());  // no second direct post
}

TEST_F(WlanBufBe, RecyclingAnotherThreadsBufferAsserts) {
  static wlan_buf_desc* d;
  d = wlan_buf_get_mgmt_buffer(0x1, 0);  // owned by no thread (taken outside them)
  thread_test::run_on(WLAN_THREAD_RT, [] { wlan_buf_recycle_buffers(d); });
  EXPECT_STREQ("Asserted in wlan_buf:wlan_buf_recycle_buffers:675", cmnos_assert_reason());
  EXPECT_EQ(d, g_wlan_buf_ctxt->bad_owner_desc);
}

TEST_F(WlanBufBe, OwnerThreadIsTheCaller) {
  static wlan_buf_desc* d;
  thread_test::run_on(WLAN_THREAD_BE, [] { d = wlan_buf_get_mgmt_buffer(0x1, 1); });
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(WLAN_BUF_THREAD_BE, d->owner_thread);
  thread_test::run_on(WLAN_THREAD_BE, [] { wlan_buf_recycle_buffers(d); });
  EXPECT_EQ(0, sim::fatal_count());
  EXPECT_EQ(25u, wlan_buf_get_available_buf_cnt(0));
}

// ---- fatal cases, one per process ------------------------------------------------

struct FatalCase {
  const char* name;
  std::function<void()> body;
  const char* reason;
};
void PrintTo(const FatalCase& c, std::ostream* os) { *os << c.name; }

class WlanBufFatal : public WlanBuf, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(WlanBufFatal, Asserts) {
  static std::function<void()> body;
  body = GetParam().body;
  os_test::run_in_thread([] { body(); });
  EXPECT_STREQ(GetParam().reason, cmnos_assert_reason());
}

const FatalCase kFatalCases[] = {
    {"ThreeMacTypes", [] { wlan_buf_init(3); }, "Asserted in wlan_buf:wlan_buf_init:158"},
    {"ManagementFlags",
     [] {
       wlan_buf_init(0);
       wlan_buf_get_mgmt_buffer(0x2, 0);
     },
     "Asserted in wlan_buf:wlan_buf_get_mgmt_buffer:917"},
    {"SmallFlags",
     [] {
       wlan_buf_init(0);
       wlan_buf_get_mgmt_buffer(0x10000, 1);
     },
     "Asserted in wlan_buf:wlan_buf_get_mgmt_buffer:885"},
    {"ReserveRequestWithoutReserve",
     [] {
       wlan_buf_init(0);
       wlan_buf_get_mgmt_buffer(WLAN_BUF_REQ_RESERVE, 0);
     },
     "Asserted in wlan_buf:wlan_buf_get_mgmt_buffer:902"},
    {"UnknownKind",
     [] {
       wlan_buf_init(0);
       wlan_buf_desc* d = wlan_buf_get_mgmt_buffer(0x1, 0);
       wlan_buf_block_set_kind(d->block, 7);
       wlan_buf_recycle_buffers(d);
     },
     "Asserted in wlan_buf:wlan_buf_recycle_buffers:758"},
    {"AvailableCountOfClassTwo", [] { wlan_buf_get_available_buf_cnt(2); },
     "Asserted in wlan_buf:wlan_buf_get_available_buf_cnt:1134"},
    {"ReturnOfNothing",
     [] {
       wlan_buf_init(0);
       wlan_buf_return_tx_buffers(nullptr, 0);
     },
     "Asserted in wlan_buf:wlan_buf_return_tx_buffers:786"},
    {"ReturnOfMixedOwners",
     [] {
       wlan_buf_init(1);
       mac_buf(0)->owner = 0x81;
       mac_buf(1)->owner = 0x82;
       mac_buf(0)->next = mac_buf(1);
       wlan_buf_return_tx_buffers(mac_buf(0), 0);
     },
     "Asserted in wlan_buf:wlan_buf_return_tx_buffers:799"},
    {"RxChainWithoutHead",
     [] {
       wlan_buf_init(1);
       buf_pool_chain c{nullptr, nullptr, 1};
       wlan_buf_rx_chain_free(&c);
     },
     "Asserted in wlan_buf:wlan_buf_rx_chain_free:943"},
    {"RxChainOfNoBuffers",
     [] {
       wlan_buf_init(1);
       buf_pool_chain c{mac_buf(0), mac_buf(0), 0};
       wlan_buf_rxbfchain_requeue(&c);
     },
     "Asserted in wlan_buf:wlan_buf_rxbfchain_requeue:1053"},
    {"RxChainOfAHostBuffer",
     [] {
       wlan_buf_init(1);
       wlan_buf_desc* d = mac_buf(13);  // the first host-message buffer
       d->owner = 0x80;
       buf_pool_chain c{d, d, 1};
       wlan_buf_rxbfchain_requeue(&c);
     },
     "Asserted in wlan_buf:wlan_buf_rxbfchain_requeue:1057"},
    {"RxChainLengthDiffersFromCount",
     [] {
       wlan_buf_init(1);
       mac_buf(0)->owner = mac_buf(1)->owner = 0x81;
       mac_buf(0)->link = mac_buf(1);
       mac_buf(1)->link = nullptr;
       buf_pool_chain c{mac_buf(0), mac_buf(1), 3};
       wlan_buf_rxbfchain_requeue(&c);
     },
     "Asserted in wlan_buf:wlan_buf_rxbfchain_requeue:1068"},
    {"RxBufferNull", [] { wlan_buf_rxbuf_requeue(nullptr); }, "Asserted in wlan_buf:wlan_buf_rxbuf_requeue:1093"},
    {"RingPostWithoutWlanBe",
     [] {
       wlan_buf_init(1);
       bind_mac_rings(1);
       wlan_buf_rxbuf_requeue(ring0_buf(0));
     },
     "Asserted in wlan_buf:wlan_mt_buf_send_msg_to_be:981"},
};

INSTANTIATE_TEST_SUITE_P(Cases, WlanBufFatal, ::testing::ValuesIn(kFatalCases),
                         [](const ::testing::TestParamInfo<FatalCase>& i) { return std::string(i.param.name); });

}  // namespace

// A receive buffer's header bytes 20-95 carry the received frame's metadata:
// the kind and the data pointer every block keeps lie before them.
TEST(WlanBufHeader, ReceiveMetadataBytesLeaveKindAndDataPointer) {
  alignas(8) uint8_t block[WLAN_BUF_LARGE_BLOCK_BYTES] = {};
  wlan_buf_block_set_kind(block, WLAN_BUF_KIND_MAC_IN_FLIGHT);
  wlan_buf_block_set_data_ptr(block, block + 96);
  memset(block + 20, 0xee, 96 - 20);
  EXPECT_EQ(WLAN_BUF_KIND_MAC_IN_FLIGHT, wlan_buf_block_kind(block));
  EXPECT_EQ(block + 96, wlan_buf_block_data_ptr(block));
}

// Pdev and vdev event handlers and their delivery: the thread each handler
// runs on, the payload each event carries, registration and removal
// (also from inside a handler), the pool's limit, and the drain chain
// that turns the last vdev's "no frames pending" into pdev event 0x4000.
#include <mutex>
#include <string>
#include <vector>

#include "wal/core/interim.h"
#include "wal/core/wal_modules.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/datapath/rx/wal_rx_ring.h"
#include "wal/datapath/datarx/data_rx.h"
#include "wal_test_util.h"
#include "wal/core/zn_wal_phy_dev.h"
#include "wal/core/zn_wal_soc_dev.h"

namespace {

struct Call {
  int32_t thread;
  void* obj;
  wal_pdev_event ev;
  void* arg;
};
std::mutex g_mu;
std::vector<Call> g_calls;

void record(void* obj, wal_pdev_event* ev, void* arg) {
  std::lock_guard<std::mutex> g(g_mu);
  g_calls.push_back({cmnos_thread_self_id(), obj, *ev, arg});
}
void record2(void* obj, wal_pdev_event* ev, void* arg) { record(obj, ev, arg); }

std::vector<Call> take() {
  std::lock_guard<std::mutex> g(g_mu);
  std::vector<Call> out;
  out.swap(g_calls);
  return out;
}

class WalEvents : public wal_test::WalFixture {
 protected:
  void SetUp() override {
    boot(wal_test::kTwoMacs);
    ASSERT_EQ(WAL_STATUS_OK, attach(wal_test::typical_cfg()));
    take();
    for (uint32_t i = 0; i < 2; ++i) {
      vdev_[i] = {};
      vdev_[i].vdev_id = i;
      vdev_[i].pdev = table_[0];
      wal_event_list_init(&vdev_[i].events);
      zn_wal_vdev_notif_init(&vdev_[i]);
    }
    vdev_[0].next_on_pdev = &vdev_[1];
  }
  // A record whose payload words count up from 0x11223300.
  static wal_pdev_event filled() {
    wal_pdev_event ev{};
    for (uint32_t i = 0; i < 19; ++i) ev.data[i] = 0x11223300 + i;
    return ev;
  }
  wal_vdev vdev_[2];
};

TEST_F(WalEvents, PdevDeliveryChoosesTheThreadAndCarriesThePayload) {
  const struct {
    uint32_t pdev, from, mask, bit, thread, payload;
  } cases[] = {
      {0, 3, 0x2, 0x2, 0, 4},                   // the 0x20009806 events: control thread
      {0, 0, 0x80000008, 0x8, 1, 8},            // bit 31: "WLAN BE" whoever registered
      {0, 0, 0x40000100, 0x100, 2, 8},          // bit 30: the pdev's pause thread
      {1, 0, 0x40000100, 0x100, 3, 8},
      {0, 3, 0x200, 0x200, 3, 8},               // otherwise the registering thread
      {0, 2, 0x1000, 0x1000, 0, 68},
      {1, 2, 0x40000, 0x40000, 2, 1},
      {0, 2, 0x2000, 0x2000, 2, 2},
      {0, 3, 0x4000000, 0x4000000, 3, 8},
      {0, 2, 0x200000, 0x200000, 2, WAL_PDEV_EVENT_RECORD},  // the raiser's record
  };
  for (const auto& c : cases) {
    wal_pdev* p = table_[c.pdev];
    ASSERT_TRUE(test_boot::run_on(c.from, [&] { EXPECT_EQ(0u, wal_pdev_register_event_handler(p, record, &vdev_[1], c.mask)); }));
    ASSERT_TRUE(test_boot::run_on(0, [&] {
      wal_pdev_event ev = filled();
      zn_wal_phy_dev_deliver_event(p, &ev, c.bit);
    }));
    auto calls = take();
    ASSERT_EQ(1u, calls.size()) << std::hex << c.bit;
    const Call& k = calls[0];
    EXPECT_EQ((int32_t)c.thread, k.thread) << std::hex << c.bit;
    EXPECT_EQ(p, k.obj);
    EXPECT_EQ(&vdev_[1], k.arg);
    EXPECT_EQ(c.bit, k.ev.type);
    // The payload bytes arrive, the rest of the rebuilt record is zero.
    const wal_pdev_event src = filled();
    const uint8_t* got = reinterpret_cast<const uint8_t*>(&k.ev);
    const uint8_t* want = reinterpret_cast<const uint8_t*>(&src);
    const uint32_t last = c.payload == WAL_PDEV_EVENT_RECORD ? WAL_PDEV_EVENT_RECORD : 4 + c.payload;
    for (uint32_t b = 4; b < WAL_EVENT_RECORD_BYTES; ++b)
      EXPECT_EQ(b < last ? want[b] : 0, got[b]) << "bit 0x" << std::hex << c.bit << " byte " << std::dec << b;
    ASSERT_TRUE(test_boot::run_on(0, [&] { EXPECT_EQ(0u, wal_pdev_unregister_event_handler(p, record, &vdev_[1])); }));
  }
  // The message body: object, bit, payload, handler, argument, packed (the
  // handler right after a one-byte payload).
  EXPECT_EQ(sizeof(void*) + 4 + 1 + 2 * sizeof(void*), wal_event_msg_bytes(wal_pdev_event_payload_bytes(0x40000)));
  EXPECT_EQ(wal_event_msg_bytes(0), wal_event_msg_bytes(wal_pdev_event_payload_bytes(0x8000)));
}

TEST_F(WalEvents, VdevDeliveryTakesThePayloadFromTheFifthWord) {
  const struct {
    uint32_t from, mask, bit, thread, payload;
  } cases[] = {
      {2, 0x100, 0x100, 2, 4},
      {2, 0x80000100, 0x100, 1, 4},
      {3, 0x40, 0x40, 3, 0},
      {2, 0x200000, 0x200000, 2, 2},
      {3, 0x4000000, 0x4000000, 3, WAL_VDEV_EVENT_RECORD},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(test_boot::run_on(c.from, [&] { EXPECT_EQ(0u, wal_vdev_register_event_handler(&vdev_[0], record, nullptr, c.mask)); }));
    ASSERT_TRUE(test_boot::run_on(0, [&] {
      wal_pdev_event ev = filled();
      zn_wal_vdev_deliver_event(&vdev_[0], &ev, c.bit);
    }));
    auto calls = take();
    ASSERT_EQ(1u, calls.size()) << std::hex << c.bit;
    EXPECT_EQ((int32_t)c.thread, calls[0].thread) << std::hex << c.bit;
    const wal_pdev_event src = filled();
    if (c.payload == WAL_VDEV_EVENT_RECORD) {
      EXPECT_EQ(0, memcmp(&src.data, &calls[0].ev.data, WAL_VDEV_EVENT_RECORD - 4));
      EXPECT_EQ(0u, calls[0].ev.data[6]);
    } else {
      EXPECT_EQ(0, memcmp(&src.data[3], &calls[0].ev.data[3], c.payload)) << std::hex << c.bit;
      EXPECT_EQ(0u, calls[0].ev.data[0]) << "words 1 to 3 are not carried";
    }
    ASSERT_TRUE(test_boot::run_on(0, [&] { EXPECT_EQ(0u, wal_vdev_unregister_event_handler(&vdev_[0], record, nullptr)); }));
  }
  // 0x800000 reaches only the handlers registered from the thread the record names.
  ASSERT_TRUE(test_boot::run_on(2, [&] { wal_vdev_register_event_handler(&vdev_[0], record, nullptr, 0x800000); }));
  ASSERT_TRUE(test_boot::run_on(3, [&] { wal_vdev_register_event_handler(&vdev_[0], record2, nullptr, 0x800000); }));
  ASSERT_TRUE(test_boot::run_on(0, [&] {
    wal_pdev_event ev{};
    ev.data[2] = 3;
    zn_wal_vdev_deliver_event(&vdev_[0], &ev, 0x800000);
  }));
  auto calls = take();
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(3, calls[0].thread);
}

TEST_F(WalEvents, RegistrationUpdatesRemovalAndThePoolLimit) {
  wal_pdev* p = table_[0];
  ASSERT_TRUE(test_boot::run_on(2, [&] {
    EXPECT_EQ(0u, wal_pdev_register_event_handler(p, record, nullptr, 0x100));
    EXPECT_EQ(0u, wal_pdev_register_event_handler(p, record, nullptr, 0x400));
  }));
  wal_pdev_event_handler* r = wal_event_handler_find(p, record, nullptr, 0);
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(0x400u, r->mask);
  EXPECT_EQ(2u, r->thread);
  uint32_t n = 0;
  for (wal_pdev_event_handler* h = p->events.head; h; h = h->next) n += h->fn == record;
  EXPECT_EQ(1u, n);
  EXPECT_NE(0u, p->events.mask & 0x400);
  // A bit nobody asked for sends nothing.
  ASSERT_TRUE(test_boot::run_on(0, [&] {
    wal_pdev_event ev{};
    zn_wal_phy_dev_deliver_event(p, &ev, 0x100);
  }));
  EXPECT_TRUE(take().empty());
  ASSERT_TRUE(test_boot::run_on(0, [&] {
    EXPECT_EQ(0u, wal_pdev_unregister_event_handler(p, record, nullptr));
    EXPECT_EQ(WAL_STATUS_BAD_ARG, wal_pdev_unregister_event_handler(p, record, nullptr));
    EXPECT_EQ(WAL_STATUS_NO_MEMORY, wal_vdev_unregister_event_handler(&vdev_[0], record, nullptr));
    // The pool: max_event_handlers records, some taken by the attach.
    uint32_t made = 0;
    static int args[16];
    while (wal_pdev_register_event_handler(p, record, &args[made], 0x1) == 0) ++made;
    EXPECT_GT(made, 0u);
    EXPECT_LT(made, 16u);
    EXPECT_EQ(WAL_STATUS_NO_MEMORY, wal_pdev_register_event_handler(p, record2, nullptr, 0x1));
  }));
}

// A handler that runs on the delivering thread (its message runs at once)
// and removes itself: marked during the walk, freed when it ends.
void remove_self(void* obj, wal_pdev_event* ev, void* arg) {
  record(obj, ev, arg);
  auto* p = static_cast<wal_pdev*>(obj);
  EXPECT_EQ(0u, wal_pdev_unregister_event_handler(p, remove_self, arg));
  wal_pdev_event_handler* r = wal_event_handler_find(p, remove_self, arg, 0);
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(1u, r->remove_pending);
}

TEST_F(WalEvents, AHandlerRemovedDuringDeliveryIsFreedWhenTheWalkEnds) {
  wal_pdev* p = table_[0];
  ASSERT_TRUE(test_boot::run_on(0, [&] {
    EXPECT_EQ(0u, wal_pdev_register_event_handler(p, remove_self, nullptr, 0x200));
    EXPECT_EQ(0u, wal_pdev_register_event_handler(p, record, nullptr, 0x200));
    wal_pdev_event ev{};
    zn_wal_phy_dev_deliver_event(p, &ev, 0x200);
    EXPECT_EQ(nullptr, wal_event_handler_find(p, remove_self, nullptr, 0));
    zn_wal_phy_dev_deliver_event(p, &ev, 0x200);
  }));
  auto calls = take();
  ASSERT_EQ(3u, calls.size()) << "both handlers once, then only the one left";
}

// From outside the WLAN threads (a test or a fuzz target drives the
// device) nothing would drain the event messages: the handlers get the
// same rebuilt event at once, on the caller's thread; a handler that
// removes itself there is freed when the walk ends.
TEST_F(WalEvents, WithoutAWlanThreadTheHandlersRunInPlace) {
  wal_pdev* p = table_[0];
  ASSERT_TRUE(test_boot::run_on(2, [&] {
    EXPECT_EQ(0u, wal_pdev_register_event_handler(p, record, &vdev_[1], 0x2000));
    EXPECT_EQ(0u, wal_pdev_register_event_handler(p, remove_self, nullptr, 0x2000));
    EXPECT_EQ(0u, wal_vdev_register_event_handler(&vdev_[0], record2, nullptr, 0x100));
  }));
  wal_pdev_event ev = filled();
  zn_wal_phy_dev_deliver_event(p, &ev, 0x2000);
  auto calls = take();
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ(-1, calls[0].thread) << "the caller's own thread";
  EXPECT_EQ(&vdev_[1], calls[0].arg);
  EXPECT_EQ(0x2000u, calls[0].ev.type);
  EXPECT_EQ(0x3300u, calls[0].ev.data[0]) << "two payload bytes, the rest zero";
  EXPECT_EQ(0u, calls[0].ev.data[1]);
  EXPECT_EQ(nullptr, wal_event_handler_find(p, remove_self, nullptr, 0));
  ev = filled();
  zn_wal_vdev_deliver_event(&vdev_[0], &ev, 0x100);
  calls = take();
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(0x11223303u, calls[0].ev.data[3]);
  EXPECT_EQ(0u, calls[0].ev.data[0]) << "words 1 to 3 are not carried";
}

TEST_F(WalEvents, TheLastVdevWithoutPendingFramesRaisesPdevDrained) {
  wal_pdev* p = table_[0];
  p->vdev_head = &vdev_[0];
  ASSERT_TRUE(test_boot::run_on(0, [&] { wal_pdev_register_event_handler(p, record, nullptr, WAL_PDEV_EVT_TX_DRAINED); }));
  for (wal_vdev& v : vdev_) EXPECT_NE(nullptr, wal_event_handler_find(&v, wal_pdev_tx_drain_relay, nullptr, 1));
  for (wal_vdev& v : vdev_)
    EXPECT_NE(nullptr, wal_data_event_notif_find(&v, nullptr, wal_vdev_tx_drain_notify)) << "each vdev's drain notifier";
  // A peer of vdev 1 with one frame pending on TID 0 (the transmit path's
  // count): nothing; with none: the relay raises 0x4000 on the pdev.
  static wal_peer peer;
  static wal_peer_tid tid;
  peer = {};
  tid = {};
  cmnos_rmutex_init(&peer.lock);
  peer.vdev = &vdev_[1];
  peer.pdev = p;
  peer.active_head = &tid;
  tid.peer = &peer;
  tid.cnt8 = 1;
  vdev_[1].peer_head = vdev_[1].peer_tail = &peer;
  const uint32_t rec[2] = {4, 0};
  ASSERT_TRUE(test_boot::run_on(0, [&] { wal_vdev_tx_drain_notify(&peer, rec); }));
  EXPECT_TRUE(take().empty());
  tid.cnt8 = 0;
  ASSERT_TRUE(test_boot::run_on(0, [&] { wal_vdev_tx_drain_notify(&peer, rec); }));
  auto calls = take();
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(WAL_PDEV_EVT_TX_DRAINED, calls[0].ev.type);
  EXPECT_EQ(p, calls[0].obj);
  // The last handler wanting 0x4000 goes: so do the relays.
  ASSERT_TRUE(test_boot::run_on(0, [&] { wal_pdev_unregister_event_handler(p, record, nullptr); }));
  for (wal_vdev& v : vdev_) EXPECT_EQ(nullptr, wal_event_handler_find(&v, wal_pdev_tx_drain_relay, nullptr, 1));
  // A vdev attached while the pdev wants 0x4000 gets the relay at once.
  ASSERT_TRUE(test_boot::run_on(0, [&] { wal_pdev_register_event_handler(p, record, nullptr, WAL_PDEV_EVT_TX_DRAINED); }));
  static wal_vdev late;
  late = {};
  late.pdev = p;
  wal_event_list_init(&late.events);
  zn_wal_vdev_notif_init(&late);
  ASSERT_TRUE(test_boot::run_on(0, [&] { wal_vdev_attach_notify(&late); }));
  EXPECT_NE(nullptr, wal_event_handler_find(&late, wal_pdev_tx_drain_relay, nullptr, 1));
}

}  // namespace

namespace {

// The receive path's handler goes on every pdev for peer and address-search
// events, delivered on "WLAN BE".
TEST_F(WalEvents, TheReceivePathRegistersOnEveryPdev) {
  static int arg;
  ASSERT_TRUE(test_boot::run_on(0, [] { EXPECT_EQ(0u, wal_soc_register_data_rx_handler(&arg)); }));
  for (uint32_t i = 0; i < 2; ++i) {
    wal_pdev_event_handler* r = wal_event_handler_find(table_[i], data_rx_pdev_event, &arg, 0);
    ASSERT_NE(nullptr, r) << i;
    EXPECT_EQ(0x8000001eu, r->mask);
  }
}

}  // namespace

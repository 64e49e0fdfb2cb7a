// The offload manager: the frame-type mask, the management verdict walk
// with its fallback and forward-all rules, client registration, the WMI and
// HTT hook walks and the two event stores.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "sim/core/sim_core.h"
#include "tests/support/fw_boot.h"
#include "tests/support/wow_cmds.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "rtt/interim.h"
#include "wlan/offload/interim.h"
#include "wlan/offload/offldmgr_api.h"

namespace {

struct Seen {
  std::vector<uint32_t> calls;  // client ids in call order
  uint32_t verdict[OFFLDMGR_NONDATA_CLIENTS] = {};
};
Seen g_seen;

template <uint32_t Id>
uint32_t client(void*, wal_peer*, offldmgr_mgmt_buf*) {
  g_seen.calls.push_back(Id);
  return g_seen.verdict[Id];
}

std::vector<uint8_t> Mgmt(uint8_t fc0, std::vector<uint8_t> body = {}) {
  std::vector<uint8_t> f(24 + body.size(), 0);
  f[0] = fc0;
  for (size_t i = 0; i < body.size(); ++i) f[24 + i] = body[i];
  return f;
}

class OffldMgr : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    ASSERT_TRUE(test_boot::os_boot());
    _offldmgr_init(nullptr);
    (void)_wow_pdev_init(g_wlan_dev);
    c = offldmgr_get_ctx();
    ASSERT_NE(nullptr, c);
    g_seen = {};
  }
  void TearDown() override { g_wlan_dev = nullptr; }
  uint32_t Rx(std::vector<uint8_t> f, wal_peer* peer = nullptr) {
    offldmgr_mgmt_buf b = {f.data(), (uint32_t)f.size(), 2412, 40, 0, 0};
    return _offldmgr_non_data_handler(peer, reinterpret_cast<wal_pdev*>(&pdev_word), &b, 0, 0);
  }
  offldmgr_ctx* c = nullptr;
  uint64_t pdev_word = 0;
};

// The mask of each frame kind, and the receive-status bits that override it
// (tested in the order phy error, flag bit 0, beamforming capture).
TEST_F(OffldMgr, FrameTypeMaskFollowsTheFrameAndItsReceiveStatus) {
  const struct {
    uint8_t fc0;
    uint32_t rx_flags;
    uint8_t status67;
    uint32_t mask;
  } cases[] = {
      {0x80, 0, 0, 0x201},     // beacon
      {0x50, 0, 0, 0x101},     // probe response
      {0x40, 0, 0, 0x81},      // probe request
      {0x10, 0, 0, 0x11},      // association response
      {0x30, 0, 0, 0x41},      // reassociation response
      {0xa0, 0, 0, 0x801},     // disassociation
      {0xb0, 0, 0, 0x1001},    // authentication
      {0xc0, 0, 0, 0x2001},    // deauthentication
      {0xd0, 0, 0, 0x4001},    // action
      {0x00, 0, 0, 0x1},       // association request: bit 0 only
      {0x20, 0, 0, 0x1},       // reassociation request
      {0xe0, 0, 0, 0x1},       // subtype 14
      {0x08, 0, 0, 0x2},       // data
      {0x84, 0, 0, 0x8004},    // block-ack request
      {0x94, 0, 0, 0x4},       // another control frame
      {0x80, 2, 0, 1u << 30},  // phy-error report
      {0x80, 1, 0, 1u << 31},
      {0x80, 3, 0, 1u << 30},  // phy error first
      {0x80, 0, 0x20, 1u << 29},
      {0x80, 1, 0x20, 1u << 31},
  };
  for (const auto& k : cases) {
    std::vector<uint8_t> f = Mgmt(k.fc0);
    offldmgr_mgmt_buf b = {f.data(), (uint32_t)f.size(), 2412, 40, k.rx_flags, k.status67};
    EXPECT_EQ(k.mask, _offldmgr_frame_type_mask(&b)) << std::hex << (int)k.fc0 << " " << k.rx_flags;
  }
}

// Every client whose mask matches is called in id order and the verdicts
// are OR-ed; the fallback client 33 runs only when all of them said 0.
TEST_F(OffldMgr, VerdictWalkOrsTheClientsAndFallsBackOnlyOnZero) {
  ASSERT_EQ(0, _offldmgr_register_nondata_offload(4, client<4>, nullptr, 0x200));
  ASSERT_EQ(0, _offldmgr_register_nondata_offload(2, client<2>, nullptr, 0x300));
  ASSERT_EQ(0, _offldmgr_register_nondata_offload(7, client<7>, nullptr, 0x80));  // probe requests only
  ASSERT_EQ(0, _offldmgr_register_nondata_offload(33, client<33>, nullptr, 0xFFFFFF));
  const struct {
    uint32_t v2, v4, v33;
    uint32_t result;
    std::vector<uint32_t> calls;
  } cases[] = {
      {1, 2, 1, 3, {2, 4}},     // consumed and passed: the frame still goes to the host
      {1, 0, 2, 1, {2, 4}},     // consumed
      {0, 4, 1, 4, {2, 4}},     // pass and wake
      {0, 0, 2, 2, {2, 4, 33}}, // nobody: the fallback decides
      {0, 0, 0, 0, {2, 4, 33}},
  };
  for (const auto& k : cases) {
    g_seen.calls.clear();
    g_seen.verdict[2] = k.v2;
    g_seen.verdict[4] = k.v4;
    g_seen.verdict[33] = k.v33;
    EXPECT_EQ(k.result, Rx(Mgmt(0x80))) << k.v2 << k.v4;
    EXPECT_EQ(k.calls, g_seen.calls) << k.v2 << k.v4;
  }
  EXPECT_EQ(1u, c->mgmt_consumed);  // only the lone 1
  EXPECT_EQ(2u, c->nondata[2].consumed);
  EXPECT_EQ(1u, c->nondata[4].passed);
}

// Public action frames of fine timing measurement skip the walk: ranging's
// receive handler takes them.
TEST_F(OffldMgr, FtmActionFramesSkipTheClients) {
  ASSERT_EQ(0, _offldmgr_register_nondata_offload(11, client<11>, nullptr, 0x4000));
  const uint32_t before = interim_rtt_ftm_frames;
  for (uint8_t action : {32, 33}) EXPECT_EQ(1u, Rx(Mgmt(0xd0, {4, action})));
  EXPECT_TRUE(g_seen.calls.empty());
  EXPECT_EQ(2u, interim_rtt_ftm_frames - before);
  EXPECT_EQ(0u, Rx(Mgmt(0xd0, {4, 34})));  // another public action
  EXPECT_EQ(std::vector<uint32_t>{11}, g_seen.calls);
}

// A repeat with the same handler and context adds a reference; the entry
// goes with the last one. Another owner of a taken id is refused.
TEST_F(OffldMgr, RegistrationIsReferenceCounted) {
  int owner = 0, other = 0;
  ASSERT_EQ(0, _offldmgr_register_nondata_offload(3, client<3>, &owner, 0x200));
  ASSERT_EQ(0, _offldmgr_register_nondata_offload(3, client<3>, &owner, 0x100));
  EXPECT_EQ(0x100u, c->nondata[3].frame_mask);  // the mask is replaced
  EXPECT_EQ(2u, c->nondata[3].refs);
  EXPECT_EQ(-1, _offldmgr_register_nondata_offload(3, client<3>, &other, 0x100));
  EXPECT_EQ(-1, _offldmgr_register_nondata_offload(3, client<4>, &owner, 0x100));
  EXPECT_EQ(&owner, c->nondata[3].ctx);
  _offldmgr_deregister_nondata_offload(3);
  (void)Rx(Mgmt(0x50));  // one reference left: still called
  EXPECT_EQ(std::vector<uint32_t>{3}, g_seen.calls);
  _offldmgr_deregister_nondata_offload(3);
  EXPECT_EQ(nullptr, c->nondata[3].handler);
  g_seen.calls.clear();
  (void)Rx(Mgmt(0x50));
  EXPECT_TRUE(g_seen.calls.empty());
}

TEST_F(OffldMgr, ClientIdsOutOfRangeAssert) {
  ASSERT_TRUE(test_boot::run_in_thread([] { (void)_offldmgr_register_nondata_offload(34, client<0>, nullptr, 1); },
                                       "reg34"));
  EXPECT_EQ(1, sim::fatal_count());
  ASSERT_TRUE(test_boot::run_in_thread([] { (void)_offldmgr_register_wmi_offload(3, nullptr, nullptr); }, "wmi3"));
  EXPECT_EQ(2, sim::fatal_count());
  ASSERT_TRUE(test_boot::run_in_thread([] { _offldmgr_deregister_wmi_htt_common(2, 1); }, "htt2"));
  EXPECT_EQ(3, sim::fatal_count());
  ASSERT_TRUE(test_boot::run_in_thread(
      [] {
        const offldmgr_data_client_cfg cfg = {1, 0, 0, 0, 0, 1};
        (void)_offldmgr_register_data_offload(1, 21, nullptr, nullptr, nullptr, &cfg);
      },
      "data21"));
  EXPECT_EQ(4, sim::fatal_count());
  ASSERT_TRUE(test_boot::run_in_thread([] { _offldmgr_deregister_data_offload(21, 0); }, "dereg21"));
  EXPECT_EQ(5, sim::fatal_count());
  ASSERT_TRUE(test_boot::run_in_thread(
      [] {
        static std::vector<uint8_t> f = Mgmt(0x80);
        static offldmgr_mgmt_buf b = {f.data(), (uint32_t)f.size(), 2412, 40, 0, 0};
        (void)_offldmgr_non_data_handler(nullptr, nullptr, &b, 0, 0);  // no receiving pdev
      },
      "nopdev"));
  EXPECT_EQ(6, sim::fatal_count());
}

uint32_t data_client(void*, uint32_t, uint32_t, uint32_t, uint8_t*, uint32_t, offldmgr_classify_rec*) { return 0; }
uint32_t data_client2(void*, uint32_t, uint32_t, uint32_t, uint8_t*, uint32_t, offldmgr_classify_rec*) { return 0; }
std::vector<std::pair<uint32_t, void*>> g_notified;
void notify_hook(offldmgr_notify_rec* r) { g_notified.emplace_back(r->event, r->ptr); }

// A data slot takes each registration's handler and settings, keeps the
// largest minimum length and one bit per vdev; it is wiped with its last vdev.
TEST_F(OffldMgr, DataSlotsCollectVdevsAndKeepTheLargestMinimumLength) {
  int ctx_a = 0, ctx_b = 0;
  const offldmgr_data_client_cfg on0 = {0x8, 1, 1, 88, 0, 1}, on3 = {0x200, 2, 0, 32, 3, 6};
  ASSERT_EQ(0, _offldmgr_register_data_offload(2, 12, data_client, &ctx_a, notify_hook, &on0));
  ASSERT_EQ(0, _offldmgr_register_data_offload(1, 12, data_client2, &ctx_b, nullptr, &on3));
  const offldmgr_data_client& e = c->data[12];
  EXPECT_EQ(reinterpret_cast<void*>(data_client2), reinterpret_cast<void*>(e.handler)) << "the last registration's";
  EXPECT_EQ(&ctx_b, e.ctx);
  EXPECT_EQ(nullptr, e.notify);
  EXPECT_EQ(1u, e.kind);
  EXPECT_EQ(0x200u, e.frame_mask);
  EXPECT_EQ(2u, e.trunc_mode);
  EXPECT_EQ(0u, e.awake);
  EXPECT_EQ(6u, e.cast_mask);
  EXPECT_EQ(88u, e.min_len) << "the minimum length only grows";
  EXPECT_EQ(0x9u, e.vdev_bitmap);
  _offldmgr_deregister_data_offload(12, 0);
  EXPECT_EQ(0x8u, c->data[12].vdev_bitmap);
  EXPECT_NE(nullptr, c->data[12].handler);
  _offldmgr_deregister_data_offload(12, 3);
  EXPECT_EQ(nullptr, c->data[12].handler);
  EXPECT_EQ(0u, c->data[12].min_len);
  // A vdev id that names no bit is refused.
  const offldmgr_data_client_cfg far = {0x8, 0, 0, 0, 40, 1};
  EXPECT_EQ(-1, _offldmgr_register_data_offload(1, 5, data_client, nullptr, nullptr, &far));
  EXPECT_EQ(nullptr, c->data[5].handler);
}

// The notify hooks hear the host's suspend and resume (a suspend restarts
// the pass-up count) and each vdev going up or down.
TEST_F(OffldMgr, NotifyHooksHearHostAndVdevEvents) {
  g_notified.clear();
  const offldmgr_data_client_cfg cfg = {0x4, 0, 1, 0, 0, 1};
  ASSERT_EQ(0, _offldmgr_register_data_offload(1, 3, data_client, nullptr, notify_hook, &cfg));
  ASSERT_EQ(0, _offldmgr_register_data_offload(1, 4, data_client, nullptr, nullptr, &cfg));
  c->pass_up = 40;
  _offldmgr_notify_data_clients(2);
  EXPECT_EQ(40u, c->pass_up);
  _offldmgr_notify_data_clients(1);
  EXPECT_EQ(0u, c->pass_up);
  wlan_vdev v = {};
  v.id = 2;
  _offldmgr_vdev_state_notify(&v, 3);  // no lower-MAC vdev: the filters are refused, the hooks still hear it
  _offldmgr_vdev_state_notify(&v, 4);
  _offldmgr_vdev_state_notify(&v, 9);  // not a vdev event: nobody hears it
  const std::vector<std::pair<uint32_t, void*>> want = {{2, nullptr}, {1, nullptr}, {3, &v}, {4, &v}};
  EXPECT_EQ(want, g_notified);
}

// Forward-all on the transmitter's vdev (bit 0 of its forwarding word)
// turns a consumed frame into pass-and-wake; with the data path asleep the
// host is woken with reason 57.
TEST_F(OffldMgr, ForwardAllPassesConsumedFramesAndWakesTheSleepingHost) {
  auto wv = std::make_unique<wal_vdev>();
  std::memset(wv.get(), 0, sizeof *wv);
  auto peer = std::make_unique<wal_peer>();
  std::memset(peer.get(), 0, sizeof *peer);
  peer->vdev = wv.get();
  auto dev = std::make_unique<wlan_dev>();
  std::memset(dev.get(), 0, sizeof *dev);
  g_wlan_dev = dev.get();
  // The host suspends and wakes over its own commands (the wake-up
  // indication sends the wake-up event).
  wlan_buf_init(0);
  ASSERT_TRUE(wow_cmds::WmiUp());
  ASSERT_EQ(0, _offldmgr_register_nondata_offload(1, client<1>, nullptr, 0x200));
  g_seen.verdict[1] = 1;
  const struct {
    uint32_t word;
    uint8_t asleep;
    uint32_t result, wakes;
  } cases[] = {{0, 0, 1, 0}, {2, 1, 1, 0}, {1, 0, 4, 0}, {3, 1, 4, 1}, {1, 2, 4, 0}};
  for (const auto& k : cases) {
    wv->param_u32[WAL_VDEV_P32_51] = k.word;
    wow_cmds::HostTo(k.asleep);
    const uint32_t before = wow_cmds::Wakes();
    EXPECT_EQ(k.result, Rx(Mgmt(0x80), peer.get())) << k.word << " " << (int)k.asleep;
    EXPECT_EQ(k.wakes, wow_cmds::Wakes() - before) << k.word << " " << (int)k.asleep;
    if (k.wakes) {
      EXPECT_EQ(57u, wow_cmds::WakeReason());
    }
  }
  wow_cmds::Resume();
}

int g_hook_verdict[3];
std::vector<uint32_t> g_hooks_seen;
template <uint32_t Id>
int wmi_hook(uint32_t, wmi_event_buf*, uint32_t) {
  g_hooks_seen.push_back(Id);
  return g_hook_verdict[Id];
}
template <uint32_t Id>
int htt_hook(uint8_t*, uint32_t, uint32_t) {
  g_hooks_seen.push_back(Id);
  return g_hook_verdict[Id];
}

// The WMI hooks in order: the first 24 holds (4), the first 28 absorbs (1,
// counted); otherwise the event is sent (0). HTT hooks run until one says 28.
TEST_F(OffldMgr, EventHooksHoldAbsorbOrSend) {
  ASSERT_EQ(0, _offldmgr_register_wmi_offload(0, wmi_hook<0>, nullptr));
  ASSERT_EQ(0, _offldmgr_register_wmi_offload(2, wmi_hook<2>, nullptr));
  const struct {
    int v0, v2, result;
    std::vector<uint32_t> seen;
  } cases[] = {{0, 0, 0, {0, 2}}, {24, 28, 4, {0}}, {0, 28, 1, {0, 2}}, {28, 24, 1, {0}}, {5, 24, 4, {0, 2}}};
  for (const auto& k : cases) {
    g_hooks_seen.clear();
    g_hook_verdict[0] = k.v0;
    g_hook_verdict[2] = k.v2;
    EXPECT_EQ(k.result, _offldmgr_wmi_hooks_dispatch(0x7001, nullptr, 8)) << k.v0 << " " << k.v2;
    EXPECT_EQ(k.seen, g_hooks_seen);
  }
  EXPECT_EQ(2u, c->wmi_absorbed);
  _offldmgr_deregister_wmi_offload(0);
  _offldmgr_deregister_wmi_offload(2);
  EXPECT_EQ(0, _offldmgr_wmi_hooks_dispatch(0x7001, nullptr, 8));

  ASSERT_EQ(0, _offldmgr_register_htt_offload(0, htt_hook<0>, nullptr));
  ASSERT_EQ(0, _offldmgr_register_htt_offload(1, htt_hook<1>, nullptr));
  EXPECT_EQ(2u, c->htt_hooks[1].state);
  g_hooks_seen.clear();
  g_hook_verdict[0] = 28;
  uint8_t msg[4] = {};
  EXPECT_EQ(28, _offldmgr_htt_hooks_dispatch(msg, 4, 0));
  EXPECT_EQ(std::vector<uint32_t>{0}, g_hooks_seen);
  g_hook_verdict[0] = 0;
  g_hook_verdict[1] = 0;
  EXPECT_EQ(0, _offldmgr_htt_hooks_dispatch(msg, 4, 0));
}

std::vector<std::vector<uint8_t>> g_flushed;
std::vector<uint8_t> g_tags;

// The HTT store takes length + 11 bytes of its 4000-byte heap, answers 2
// once 15 bytes or fewer remain and 3 when a message does not fit; the
// flush delivers in order and empties it.
TEST_F(OffldMgr, HttStoreKeepsMessagesInOrderWithinItsHeap) {
  std::vector<uint8_t> m(389);
  for (uint32_t i = 0; i < 9; ++i) {
    m[0] = (uint8_t)i;
    ASSERT_EQ(0, _offldmgr_htt_evt_store(m.data(), (uint32_t)m.size(), (uint8_t)(i + 1))) << i;  // 9 * 400 = 3600
  }
  std::vector<uint8_t> last(4000 - 3600 - 11 - 15);  // leaves exactly 15
  last[0] = 9;
  EXPECT_EQ(2, _offldmgr_htt_evt_store(last.data(), (uint32_t)last.size(), 10));
  EXPECT_EQ(3, _offldmgr_htt_evt_store(m.data(), 5, 11));  // 16 bytes do not fit
  EXPECT_EQ(2, _offldmgr_htt_evt_store(m.data(), 4, 11)) << "exactly the 15 bytes left";
  g_flushed.clear();
  g_tags.clear();
  _offldmgr_htt_evt_flush([](const uint8_t* msg, uint32_t len, uint8_t tag) {
    g_flushed.emplace_back(msg, msg + len);
    g_tags.push_back(tag);
  });
  ASSERT_EQ(11u, g_flushed.size());
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(i, g_flushed[i][0]);
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), g_tags);
  const std::vector<uint8_t> big(3000);
  EXPECT_EQ(0, _offldmgr_htt_evt_store(big.data(), (uint32_t)big.size(), 1));  // the heap is whole again
}

std::vector<uint32_t> g_wmi_ids;

// The WMI store fills its 240-byte heap and then answers 3; the flush hands
// the held events back in order.
TEST_F(OffldMgr, WmiStoreFailsWhenItsHeapIsFull) {
  uint32_t stored = 0;
  int r = 0;
  for (uint32_t id = 0x1000; (r = _offldmgr_wmi_evt_store(id, reinterpret_cast<wmi_event_buf*>(id), 8)) == 0; ++id)
    ++stored;
  EXPECT_EQ(3, r);
  EXPECT_GE(stored, 1u);
  EXPECT_LE(stored * 16, 240u);
  g_wmi_ids.clear();
  _offldmgr_wmi_evt_flush([](uint32_t id, wmi_event_buf* ev, uint32_t len) {
    EXPECT_EQ(reinterpret_cast<wmi_event_buf*>(id), ev);
    EXPECT_EQ(8u, len);
    g_wmi_ids.push_back(id);
  });
  ASSERT_EQ(stored, g_wmi_ids.size());
  for (uint32_t i = 0; i < stored; ++i) EXPECT_EQ(0x1000 + i, g_wmi_ids[i]);
  EXPECT_EQ(0, _offldmgr_wmi_evt_store(1, nullptr, 0));
}

// A management message whose size disagrees with the frame length it
// carries, or that is shorter than its header, is dropped before any client
// sees it.
TEST_F(OffldMgr, MalformedManagementMessagesAreDropped) {
  ASSERT_EQ(0, _offldmgr_register_nondata_offload(5, client<5>, nullptr, 0xFFFFFF));
  g_seen.verdict[5] = 1;
  const std::vector<uint8_t> f = Mgmt(0x80);
  offldmgr_mgmt_rx_msg h = {reinterpret_cast<wal_pdev*>(&pdev_word), (uint32_t)f.size(), 2412, 40};
  const struct {
    const char* name;
    uint32_t said, len;
  } cases[] = {
      {"ShorterThanItsHeader", (uint32_t)f.size(), (uint32_t)sizeof h - 1},
      {"SaysMoreThanItHolds", (uint32_t)f.size() + 1, (uint32_t)(sizeof h + f.size())},
      {"SaysLessThanItHolds", (uint32_t)f.size() - 1, (uint32_t)(sizeof h + f.size())},
  };
  for (const auto& k : cases) {
    std::vector<uint8_t> msg(sizeof h + f.size());
    h.len = k.said;
    std::memcpy(msg.data(), &h, sizeof h);
    std::memcpy(msg.data() + sizeof h, f.data(), f.size());
    _offldmgr_mgmt_rx_msg_handler(nullptr, msg.data(), (uint16_t)k.len);
    EXPECT_TRUE(g_seen.calls.empty()) << k.name;
  }
  h.pdev = nullptr;
  h.len = (uint32_t)f.size();
  std::vector<uint8_t> msg(sizeof h + f.size());
  std::memcpy(msg.data(), &h, sizeof h);
  _offldmgr_mgmt_rx_msg_handler(nullptr, msg.data(), (uint16_t)msg.size());
  EXPECT_TRUE(g_seen.calls.empty()) << "no pdev";
}

}  // namespace

namespace {
using Bytes = std::vector<uint8_t>;
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
const Bytes kDstUni = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55}, kSrc = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0xee},
            kBcast = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, kMcast = {0x01, 0x00, 0x5e, 0x00, 0x00, 0xfb},
            kA3 = {0x02, 0x33, 0x33, 0x33, 0x33, 0x33}, kA4 = {0x02, 0x44, 0x44, 0x44, 0x44, 0x44};
Bytes Eth(const Bytes& dst, uint16_t type) { return Cat({dst, kSrc, {(uint8_t)(type >> 8), (uint8_t)type}}); }
Bytes Snap(uint16_t type) { return {0xaa, 0xaa, 0x03, 0x00, 0x00, 0x00, (uint8_t)(type >> 8), (uint8_t)type}; }
// An IPv4 header (20 bytes) with protocol `proto` to `dst0`.x.x.x.
Bytes Ipv4(uint8_t proto, uint8_t dst0 = 10) {
  Bytes h(20, 0);
  h[0] = 0x45;
  h[9] = proto;
  h[12] = 10, h[15] = 1;
  h[16] = dst0, h[19] = 2;
  return h;
}
Bytes Ipv6(uint8_t next, uint8_t dst0 = 0xfe) {
  Bytes h(40, 0);
  h[0] = 0x60;
  h[6] = next;
  h[8] = 0xfe;
  h[24] = dst0;
  return h;
}
Bytes Tcp(uint16_t sp, uint16_t dp, uint8_t data_off) {
  Bytes h(20, 0);
  h[0] = (uint8_t)(sp >> 8), h[1] = (uint8_t)sp, h[2] = (uint8_t)(dp >> 8), h[3] = (uint8_t)dp;
  h[12] = (uint8_t)(data_off << 4);
  return h;
}
Bytes Udp(uint16_t sp, uint16_t dp) { return {(uint8_t)(sp >> 8), (uint8_t)sp, (uint8_t)(dp >> 8), (uint8_t)dp, 0, 8, 0, 0}; }
// An 802.11 data header with the To-DS/From-DS bits `ds` (subtype 0 or QoS 8).
Bytes Wlan(uint8_t ds, bool qos = false, bool prot = false) {
  Bytes h = Cat({{(uint8_t)(qos ? 0x88 : 0x08), (uint8_t)(ds | (prot ? 0x40 : 0)), 0, 0}, kDstUni, kSrc, kA3, {0, 0}});
  if (ds == 3) h = Cat({h, kA4});
  if (qos) h = Cat({h, {0, 0}});
  return h;
}
}  // namespace

// The classifier's result bit and what it records, per link format, cast,
// network and transport header, and where parsing stops.
TEST(OffldMgrClassify, ResultBitsAndRecordFollowTheHeaders) {
  const struct {
    const char* what;
    Bytes frame;
    uint32_t fmt, bit;
    uint8_t cast;
    uint16_t ethertype;
    uint32_t payload_off;
  } cases[] = {
      {"ARP, broadcast", Cat({Eth(kBcast, 0x0806), Bytes(28, 0)}), 2, 4, 4, 0x0806, 0},
      {"802.3 length 1535 with SNAP", Cat({Eth(kDstUni, 1535), Snap(0x0806), Bytes(28, 0)}), 2, 4, 1, 0x0806, 0},
      {"1536 is an ethertype", Cat({Eth(kDstUni, 1536), Snap(0x0806), Bytes(28, 0)}), 2, 1, 1, 0x0600, 0},
      {"EAPOL", Cat({Eth(kDstUni, 0x888e), Bytes(8, 0)}), 2, 8, 1, 0x888e, 0},
      {"TCP, data offset 5", Cat({Eth(kDstUni, 0x0800), Ipv4(6), Tcp(1234, 80, 5), Bytes(4, 0)}), 2, 256, 1, 0x0800,
       14 + 20 + 20},
      {"TCP, data offset 8", Cat({Eth(kDstUni, 0x0800), Ipv4(6), Tcp(1234, 80, 8), Bytes(12, 0)}), 2, 256, 1, 0x0800,
       14 + 20 + 32},
      {"UDP, multicast", Cat({Eth(kMcast, 0x0800), Ipv4(17, 224), Udp(5353, 5353)}), 2, 512, 2, 0x0800, 14 + 20 + 8},
      {"ICMP", Cat({Eth(kDstUni, 0x0800), Ipv4(1), Bytes(8, 0)}), 2, 64, 1, 0x0800, 0},
      {"IPv4, IGMP", Cat({Eth(kDstUni, 0x0800), Ipv4(2)}), 2, 16, 1, 0x0800, 0},
      {"IPv4 cut short", Cat({Eth(kDstUni, 0x0800), Bytes(19, 0x45)}), 2, 16, 1, 0x0800, 0},
      {"IPv6, ICMPv6", Cat({Eth(kDstUni, 0x86dd), Ipv6(58, 0xff), {135, 0, 0, 0}}), 2, 128, 1, 0x86dd, 0},
      {"IPv6, hop-by-hop", Cat({Eth(kDstUni, 0x86dd), Ipv6(0)}), 2, 32, 1, 0x86dd, 0},
      {"ethertype 0x0842", Cat({Eth(kBcast, 0x0842), Bytes(102, 0xff)}), 2, 1024, 4, 0x0842, 0},
      {"ethertype 0x890D", Cat({Eth(kDstUni, 0x890d), Bytes(10, 0)}), 2, 4096, 1, 0x890d, 0},
      {"unknown ethertype", Cat({Eth(kDstUni, 0x88cc), Bytes(10, 0)}), 2, 1, 1, 0x88cc, 0},
      {"Ethernet cut short", Bytes(13, 0), 2, 1, 0, 0, 0},
      {"802.11 From-DS, UDP", Cat({Wlan(2), Snap(0x0800), Ipv4(17), Udp(68, 67)}), 1, 512, 1, 0x0800, 24 + 8 + 28},
      {"802.11 four addresses, EAPOL", Cat({Wlan(3), Snap(0x888e), Bytes(4, 0)}), 1, 8, 1, 0x888e, 0},
      {"802.11 without RFC 1042", Cat({Wlan(1), {0xaa, 0xaa, 0x03, 0x00, 0x00, 0xf8, 0x08, 0x00}, Ipv4(6)}), 1, 1, 1,
       0, 0},
      {"format 3 refused", Cat({Eth(kDstUni, 0x0806), Bytes(28, 0)}), 3, 1, 0, 0, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    offldmgr_classify_rec r;
    std::memset(&r, 0x5c, sizeof r);
    EXPECT_EQ(k.bit, _offldmgr_classify_frame(0, nullptr, k.frame.data(), (uint32_t)k.frame.size(), &r, k.fmt));
    EXPECT_EQ(k.cast, r.cast);
    EXPECT_EQ(k.ethertype, r.ethertype);
    EXPECT_EQ(k.payload_off, r.payload_off);
  }
}

// The addresses by the To-DS/From-DS bits, ports in host order, the IP
// multicast flag, and the 802.11 header of input format 0 (padded QoS
// header, then the key's security header).
TEST(OffldMgrClassify, AddressesPortsAndHeaderLengths) {
  offldmgr_classify_rec r;
  Bytes f = Cat({Wlan(3), Snap(0x0800), Ipv4(6), Tcp(0x1234, 0x0050, 5)});
  ASSERT_EQ(256u, _offldmgr_classify_frame(0, nullptr, f.data(), (uint32_t)f.size(), &r, 1));
  EXPECT_EQ(kA3, Bytes(r.dst, r.dst + 6));
  EXPECT_EQ(kA4, Bytes(r.src, r.src + 6));
  EXPECT_EQ(kDstUni, Bytes(r.ra, r.ra + 6));
  EXPECT_EQ(kSrc, Bytes(r.ta, r.ta + 6));
  EXPECT_EQ(30u + 8, r.link_len);
  EXPECT_EQ(3u, r.link_flags >> 2 & 3);
  EXPECT_EQ(0x1234u, r.src_port);
  EXPECT_EQ(0x0050u, r.dst_port);
  EXPECT_EQ(0u, r.net_flags & 2);
  f = Cat({Wlan(1), Snap(0x86dd), Ipv6(17, 0xff), Udp(546, 547)});
  ASSERT_EQ(512u, _offldmgr_classify_frame(0, nullptr, f.data(), (uint32_t)f.size(), &r, 1));
  EXPECT_EQ(kA3, Bytes(r.dst, r.dst + 6)) << "To-DS: the destination is address 3";
  EXPECT_EQ(kSrc, Bytes(r.src, r.src + 6));
  EXPECT_EQ(2u, r.net_flags & 2) << "IPv6 ff00::/8";
  // Format 0: a QoS header of 26 bytes is padded to 28; a protected frame
  // from a known peer carries an 8-byte security header after it.
  wal_peer peer = {};
  f = Cat({Wlan(2, true, true), {0, 0}, Bytes(8, 0), Snap(0x888e), Bytes(4, 0)});
  ASSERT_EQ(8u, _offldmgr_classify_frame(0, &peer, f.data(), (uint32_t)f.size(), &r, 0));
  EXPECT_EQ(28u + 8 + 8, r.link_len);
  f = Cat({Wlan(2, true), {0, 0}, Snap(0x888e), Bytes(4, 0)});
  ASSERT_EQ(8u, _offldmgr_classify_frame(0, nullptr, f.data(), (uint32_t)f.size(), &r, 0));
  EXPECT_EQ(28u + 8, r.link_len);
}

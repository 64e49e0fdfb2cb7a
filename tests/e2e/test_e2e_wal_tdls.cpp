// The lower-MAC TDLS glue on a booted firmware: a station made by the host
// over WMI gets its TDLS context from the SoC's pool (the test makes a pool
// of two before the create); its parameters mirror into the vdev flag
// word; messages 42 reach the pdev's control thread; a PTI waits for its
// answer with the next dialog token. The TDLS module's peer context is the
// test's (its owner is the upper MAC's TDLS module).
#include <cstring>
#include <vector>

#include "e2e_wmi_fixture.h"
#include "os/cmnos_thread_msg.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/wal_tdls.h"
#include "wal/core/obj/wal_vdev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_vdev.h"
#include "wal/core/wal_timer.h"

namespace e2e {
namespace {

using namespace wmi_host;

constexpr uint8_t kStaMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x20};
constexpr uint8_t kApMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x10};

struct Msg {
  std::vector<uint8_t> bytes;
  int32_t thread;
};
std::vector<Msg> g_msgs;
void on_msg(void*, void* buf, uint16_t len) {
  const auto* b = static_cast<const uint8_t*>(buf);
  g_msgs.push_back({std::vector<uint8_t>(b, b + len), cmnos_thread_self_id()});
}
std::vector<uint32_t> g_tokens;
int g_send_rc = 0;
int send_pti(wal_peer*, uint8_t token) {
  g_tokens.push_back(token);
  return g_send_rc;
}
uint32_t g_expiries = 0;
void pti_timer_fn(cmnos_timer*, void*) { ++g_expiries; }

class WalTdls : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    g_msgs.clear();
    g_tokens.clear();
    g_send_rc = 0;
    g_expiries = 0;
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    wmi = std::make_unique<host::wmi::WmiBringup>(Client());
    ASSERT_EQ("", wmi->boot());
    (void)wmi->take_events();
    RunOn(WLAN_THREAD_RT, [] { g_wal_soc->tdls = wal_tdls_psoc_init(2, 8); });
    wlan_thread_msg_handler_register_var_len_buf(WAL_TDLS_MSG, nullptr);
    wlan_thread_msg_handler_register_var_len_buf(WAL_TDLS_MSG, on_msg);
    (void)Cmd(build_vdev_create(0, kVdevSta, 0, kStaMac));
    wv = vdev(0)->wal;
    ASSERT_NE(nullptr, wv);
  }
  uint32_t Set(uint32_t param, uint32_t value) {
    uint32_t rc = 99;
    RunOn(WLAN_THREAD_RT, [&] { rc = wal_tdls_set_vdev_state(wv, param, value); });
    return rc;
  }
  // The station's BSS peer made a TDLS peer with the test's context.
  wal_peer* TdlsPeer() {
    (void)Cmd(build_peer_create(0, kApMac, 0));
    wlan_peer* row = wlan_vdev_find_peer(vdev(0), kApMac);
    if (!row || !row->wal) return nullptr;
    wal_peer* p = row->wal;
    p->peer_flags |= WAL_PEER_F_23;
    ctx = {};
    ctx.state = WAL_TDLS_PEER_ACTIVE;
    ctx.send_pti = send_pti;
    ctx.peer = p;
    RunOn(WLAN_THREAD_RT, [this] { wal_timer_init(&ctx.pti_timer, pti_timer_fn, nullptr); });
    p->tdls = &ctx;
    return p;
  }
  wal_vdev* wv = nullptr;
  wal_tdls_peer_ctx ctx{};
};

TEST_F(WalTdls, StationContextAndParametersInTheFlagWord) {
  ASSERT_NE(nullptr, wv->tdls);
  EXPECT_EQ(wv, wv->tdls->vdev);
  const uint32_t tdls_bits = WAL_VDEV_F_TDLS | WAL_VDEV_F_TDLS_OPT0 | WAL_VDEV_F_TDLS_OPT1 | WAL_VDEV_F_TDLS_OPT2 |
                             WAL_VDEV_F_TDLS_STATE;
  EXPECT_EQ(0u, wv->flags & tdls_bits);

  EXPECT_EQ(0u, Set(WAL_TDLS_PARAM_ENABLE, 1));
  EXPECT_EQ(WAL_VDEV_F_TDLS, wv->flags & tdls_bits);
  wv->flags |= WAL_VDEV_F_TDLS_STATE;
  EXPECT_EQ(0u, Set(WAL_TDLS_PARAM_ENABLE, 1));  // unchanged: no flag moves
  EXPECT_EQ(WAL_VDEV_F_TDLS | WAL_VDEV_F_TDLS_STATE, wv->flags & tdls_bits);
  EXPECT_EQ(0u, Set(WAL_TDLS_PARAM_OPTIONS, 2));
  EXPECT_TRUE(wv->flags & WAL_VDEV_F_TDLS_OPT1);
  EXPECT_EQ(0u, Set(WAL_TDLS_PARAM_OPTIONS, 5));  // bits 0 and 2
  EXPECT_EQ(WAL_VDEV_F_TDLS_OPT0 | WAL_VDEV_F_TDLS_OPT2,
            wv->flags & (WAL_VDEV_F_TDLS_OPT0 | WAL_VDEV_F_TDLS_OPT1 | WAL_VDEV_F_TDLS_OPT2));
  struct Case {
    uint32_t param, value, rc;
  } cases[] = {
      {WAL_TDLS_PARAM_ENABLE, 2, 3},
      {WAL_TDLS_PARAM_MODULE, 77, 0},
      {WAL_TDLS_PARAM_PTI_TIMEOUT, WAL_TDLS_PTI_TIMEOUT_MAX_S, 0},
      {WAL_TDLS_PARAM_PTI_TIMEOUT, WAL_TDLS_PTI_TIMEOUT_MAX_S + 1, 3},  // would wrap the timer
      {WAL_TDLS_PARAM_PTI_TIMEOUT, 0xffffffffu, 3},
      {4, 1, 3},
  };
  const uint32_t flags_before = wv->flags;
  for (const Case& c : cases) EXPECT_EQ(c.rc, Set(c.param, c.value)) << c.param << " " << c.value;
  EXPECT_EQ(flags_before, wv->flags) << "refusals, the module word and the timeout move no flag";
  uint32_t v[5] = {9, 9, 9, 9, 9};
  RunOn(WLAN_THREAD_RT, [&] {
    for (uint32_t i = 0; i < 5; ++i) wal_tdls_get_vdev_param(wv, i, &v[i]);
  });
  EXPECT_EQ(1u, v[0]);
  EXPECT_EQ(77u, v[1]);
  EXPECT_EQ(5u, v[2]);
  EXPECT_EQ(WAL_TDLS_PTI_TIMEOUT_MAX_S, v[3]);
  EXPECT_EQ(9u, v[4]);  // unknown: left unwritten

  EXPECT_EQ(0u, Set(WAL_TDLS_PARAM_ENABLE, 0));
  EXPECT_EQ(0u, wv->flags & tdls_bits);

  // An access point has no context; the pool of two is empty after two
  // more stations.
  const uint8_t ap[6] = {0x02, 0x03, 0x7f, 0, 0, 0x30}, s2[6] = {0x02, 0x03, 0x7f, 0, 0, 0x31},
                s3[6] = {0x02, 0x03, 0x7f, 0, 0, 0x32};
  (void)Cmd(build_vdev_create(1, kVdevAp, 0, ap));
  (void)Cmd(build_vdev_create(2, kVdevSta, 0, s2));
  ASSERT_NE(nullptr, vdev(1)->wal);
  EXPECT_EQ(nullptr, vdev(1)->wal->tdls);
  EXPECT_NE(nullptr, vdev(2)->wal->tdls);
  (void)Cmd(build_vdev_delete(2));
  (void)Cmd(build_vdev_create(2, kVdevSta, 0, s3));  // the freed context comes back
  EXPECT_NE(nullptr, vdev(2)->wal->tdls);
  ExpectClean();
}

TEST_F(WalTdls, Message42ReachesTheControlThread) {
  wal_peer* p = TdlsPeer();
  ASSERT_NE(nullptr, p);
  RunOn(WLAN_THREAD_RT, [&] {
    wal_tdls_post_vdev_msg(p, 0x1234);
    wal_tdls_post_peer_msg(&ctx);  // not waiting for a PTI answer: nothing
    ctx.state |= WAL_TDLS_PEER_PTI_WAIT;
    wal_tdls_post_peer_msg(&ctx);
    wal_tdls_post_peer_traffic_msg(wv);
  });
  ASSERT_EQ(3u, g_msgs.size());
  const uint32_t ctrl = p->pdev->ctrl_thread;
  for (const Msg& m : g_msgs) EXPECT_EQ((int32_t)ctrl, m.thread);
  wal_tdls_msg_vdev a;
  ASSERT_EQ(sizeof a, g_msgs[0].bytes.size());
  std::memcpy(&a, g_msgs[0].bytes.data(), sizeof a);
  EXPECT_EQ(WAL_TDLS_MSG_VDEV, a.type);
  EXPECT_EQ(p, a.peer);
  EXPECT_EQ(0x1234u, a.value);
  wal_tdls_msg_peer b;
  ASSERT_EQ(sizeof b, g_msgs[1].bytes.size());
  std::memcpy(&b, g_msgs[1].bytes.data(), sizeof b);
  EXPECT_EQ(WAL_TDLS_MSG_PEER, b.type);
  EXPECT_EQ(WAL_TDLS_MSG_PEER_VALUE, b.value);
  wal_tdls_msg_traffic c;
  ASSERT_EQ(sizeof c, g_msgs[2].bytes.size());
  std::memcpy(&c, g_msgs[2].bytes.data(), sizeof c);
  EXPECT_EQ(WAL_TDLS_MSG_PEER_TRAFFIC, c.type);
  EXPECT_EQ(wv, c.vdev);
  ExpectClean();
}

TEST_F(WalTdls, PtiWaitsForItsAnswerWithTheNextToken) {
  wal_peer* p = TdlsPeer();
  ASSERT_NE(nullptr, p);
  ASSERT_EQ(0u, Set(WAL_TDLS_PARAM_PTI_TIMEOUT, 2));
  ctx.state |= 0xff << WAL_TDLS_PEER_TOKEN_SHIFT;  // the token wraps to 0
  RunOn(WLAN_THREAD_RT, [p] { wal_tdls_peer_send_pti(p); });
  EXPECT_EQ(std::vector<uint32_t>{0}, g_tokens);
  EXPECT_TRUE(ctx.state & WAL_TDLS_PEER_PTI_WAIT);
  RunOn(WLAN_THREAD_RT, [p] { wal_tdls_peer_send_pti(p); });  // refused, no new token
  EXPECT_EQ(1u, g_tokens.size());
  EXPECT_EQ(0u, (ctx.state & WAL_TDLS_PEER_TOKEN_MASK) >> WAL_TDLS_PEER_TOKEN_SHIFT);

  // Frames that do not answer: a data frame with status bit 4, records and
  // action bodies too short for the bytes judged, another action code.
  uint8_t data[24] = {64};
  data[WAL_TDLS_RX_DATA_STATUS_BYTE] = WAL_TDLS_RX_STATUS_BIT;
  uint8_t act_kind[4];
  const uint32_t k = WAL_TDLS_RX_ACTION;
  std::memcpy(act_kind, &k, 4);
  const uint8_t short_body[2] = {12, 0}, other[4] = {12, 0, 5, 0}, answer[4] = {12, 0, 9, 3};
  const wal_tdls_rx_info refused[] = {
      {data, sizeof data, nullptr, 0},
      {data, WAL_TDLS_RX_DATA_STATUS_BYTE, nullptr, 0},  // no status byte
      {act_kind, 4, short_body, sizeof short_body},
      {act_kind, 4, nullptr, 0},
      {act_kind, 4, other, sizeof other},
      {act_kind, 2, answer, sizeof answer},
  };
  for (const wal_tdls_rx_info& i : refused) {
    int rc = 0;
    RunOn(WLAN_THREAD_RT, [&] { rc = wal_tdls_peer_pti_resp_check(p, &i); });
    EXPECT_EQ(-1, rc);
  }
  EXPECT_TRUE(ctx.state & WAL_TDLS_PEER_PTI_WAIT);
  int rc = -2;
  const wal_tdls_rx_info ok{act_kind, 4, answer, sizeof answer};
  RunOn(WLAN_THREAD_RT, [&] { rc = wal_tdls_peer_pti_resp_check(p, &ok); });
  EXPECT_EQ(0, rc);
  EXPECT_FALSE(ctx.state & WAL_TDLS_PEER_PTI_WAIT);

  // The next PTI takes token 1; unanswered, its timer runs out after 2 s;
  // a data frame without the status bit then answers it.
  RunOn(WLAN_THREAD_RT, [p] { wal_tdls_peer_send_pti(p); });
  EXPECT_EQ((std::vector<uint32_t>{0, 1}), g_tokens);
  sim::clock_advance_us(1999000);
  wmi->pump();
  EXPECT_EQ(0u, g_expiries);
  sim::clock_advance_us(1000);
  wmi->pump();
  EXPECT_EQ(1u, g_expiries);
  data[WAL_TDLS_RX_DATA_STATUS_BYTE] = 0;
  const wal_tdls_rx_info d{data, sizeof data, nullptr, 0};
  RunOn(WLAN_THREAD_RT, [&] { rc = wal_tdls_peer_pti_resp_check(p, &d); });
  EXPECT_EQ(0, rc);
  // A failed send keeps the token it took and waits for nothing.
  g_send_rc = 1;
  RunOn(WLAN_THREAD_RT, [p] { wal_tdls_peer_send_pti(p); });
  EXPECT_EQ((std::vector<uint32_t>{0, 1, 2}), g_tokens);
  EXPECT_FALSE(ctx.state & WAL_TDLS_PEER_PTI_WAIT);
  // Not a TDLS peer: no context.
  p->peer_flags &= ~WAL_PEER_F_23;
  EXPECT_EQ(nullptr, wal_tdls_get_peer_ctxt(p));
  p->tdls = nullptr;
  ExpectClean();
}

// Which received frame ends a PTI wait, row by row from a running wait: a
// data frame (kind 64) without status bit 4 in byte 21; a null frame (kind
// 0x40000000) with bit 0 of the word after the kind clear or bit 4 of byte
// 7 clear; an action frame (kind 0x2000000) with action code 9 or 4. The
// others leave the wait running with -1.
TEST_F(WalTdls, ThePtiAnswerByFrameKind) {
  wal_peer* p = TdlsPeer();
  ASSERT_NE(nullptr, p);
  struct Row {
    const char* what;
    uint32_t kind;
    uint8_t b4, b7, b21;
    int8_t action;  // -1: no action body
    int rc;
  };
  const Row rows[] = {
      {"data, status bit 4 set", 64, 0, 0, 0x10, -1, -1},
      {"data, status bit 4 clear", 64, 0, 0, 0xef, -1, 0},
      {"null, bit 0 and bit 4 set", 0x40000000, 0x01, 0x10, 0, -1, -1},
      {"null, all but the two set", 0x40000000, 0xff, 0xff, 0, -1, -1},
      {"null, bit 0 clear", 0x40000000, 0xfe, 0x10, 0, -1, 0},
      {"null, bit 4 of byte 7 clear", 0x40000000, 0x01, 0xef, 0, -1, 0},
      {"action 3", 0x2000000, 0, 0, 0, 3, -1},
      {"action 4", 0x2000000, 0, 0, 0, 4, 0},
      {"action 5", 0x2000000, 0, 0, 0, 5, -1},
      {"action 8", 0x2000000, 0, 0, 0, 8, -1},
      {"action 9", 0x2000000, 0, 0, 0, 9, 0},
      {"action 10", 0x2000000, 0, 0, 0, 10, -1},
      {"another kind", 65, 0, 0, 0, -1, -1},
      {"kind 64 in another byte", 64u << 8, 0, 0, 0, -1, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ctx.state = WAL_TDLS_PEER_ACTIVE | WAL_TDLS_PEER_PTI_WAIT | (0x5a << WAL_TDLS_PEER_TOKEN_SHIFT);
    uint8_t rec[24] = {};
    std::memcpy(rec, &r.kind, 4);
    rec[4] = r.b4;
    rec[7] = r.b7;
    rec[21] = r.b21;
    const uint8_t body[4] = {12, 0, (uint8_t)r.action, 7};
    const wal_tdls_rx_info info{rec, sizeof rec, r.action >= 0 ? body : nullptr, r.action >= 0 ? 4u : 0u};
    int rc = -2;
    RunOn(WLAN_THREAD_RT, [&] { rc = wal_tdls_peer_pti_resp_check(p, &info); });
    EXPECT_EQ(r.rc, rc);
    EXPECT_EQ(r.rc == 0 ? 0u : (uint32_t)WAL_TDLS_PEER_PTI_WAIT, ctx.state & WAL_TDLS_PEER_PTI_WAIT);
    EXPECT_EQ(0x5au, (ctx.state & WAL_TDLS_PEER_TOKEN_MASK) >> WAL_TDLS_PEER_TOKEN_SHIFT) << "the token stays";
    EXPECT_TRUE(ctx.state & WAL_TDLS_PEER_ACTIVE);
  }
  // No wait running: -1 even for an answer.
  ctx.state = WAL_TDLS_PEER_ACTIVE;
  uint8_t rec[24] = {64};
  const wal_tdls_rx_info info{rec, sizeof rec, nullptr, 0};
  int rc = -2;
  RunOn(WLAN_THREAD_RT, [&] { rc = wal_tdls_peer_pti_resp_check(p, &info); });
  EXPECT_EQ(-1, rc);
  EXPECT_EQ((uint32_t)WAL_TDLS_PEER_ACTIVE, ctx.state);
  p->tdls = nullptr;
  ExpectClean();
}

}  // namespace
}  // namespace e2e

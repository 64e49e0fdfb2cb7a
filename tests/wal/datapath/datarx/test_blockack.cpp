// Block-ack agreements on the real threads: both machines as tables of
// (state, event) -> (state, frame sent), ADDBA requests of every size with
// the policy bit, responses with status and sizes up to 1023, DELBAs,
// compressed and basic BARs, short frames, the pending request of an
// unauthorised peer, the transmit status of our frames, host commands and
// the unit-test command. The frames are built here as 802.11 gives them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "core/sim_core.h"
#include "os/cmnos_thread.h"
#include "tests/support/fw_boot.h"
#include "tests/wal/wal_test_util.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_connection_pause.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "wal/datapath/datarx/blockack.h"
#include "wal/datapath/datarx/data_rx.h"
#include "wal/core/zn_wal_connection_pause.h"
#include "wal/core/zn_wal_peer.h"
#include "wal/core/zn_wal_vdev.h"

namespace {

struct Sent {
  uint32_t action, token;
  uint16_t p[3];
};
std::vector<Sent> g_sent;
uint32_t g_send_ok = 1;
uint32_t record_send(void*, uint32_t, uint32_t action, uint32_t token, const uint16_t* p, const wal_ba_tx_compl*) {
  Sent s{action, token, {p[0], p[1], action == 0 ? p[2] : (uint16_t)0}};
  g_sent.push_back(s);
  return g_send_ok;
}

// 802.11 frames of a peer (little-endian fields).
std::vector<uint8_t> header(uint8_t fc0, bool prot = false) {
  std::vector<uint8_t> f(24, 0);
  f[0] = fc0;
  f[1] = prot ? 0x40 : 0;
  const uint8_t ta[6] = {0x02, 0, 0, 0, 0, 0x21};
  std::memcpy(&f[10], ta, 6);
  return f;
}
void put16(std::vector<uint8_t>& f, uint16_t v) {
  f.push_back((uint8_t)v);
  f.push_back((uint8_t)(v >> 8));
}
std::vector<uint8_t> addba_req(uint8_t token, uint16_t ps, uint16_t ssn) {
  auto f = header(0xd0);
  f.push_back(3);
  f.push_back(0);
  f.push_back(token);
  put16(f, ps);
  put16(f, 0);
  put16(f, (uint16_t)(ssn << 4));
  return f;
}
std::vector<uint8_t> addba_rsp(uint16_t status, uint16_t ps) {
  auto f = header(0xd0);
  f.push_back(3);
  f.push_back(1);
  f.push_back(1);
  put16(f, status);
  put16(f, ps);
  put16(f, 0);
  return f;
}
std::vector<uint8_t> delba(uint16_t ps, uint16_t reason) {
  auto f = header(0xd0);
  f.push_back(3);
  f.push_back(2);
  put16(f, ps);
  put16(f, reason);
  return f;
}
std::vector<uint8_t> bar(uint16_t ctl, uint16_t ssn) {
  std::vector<uint8_t> f(16, 0);
  f[0] = 0x84;
  put16(f, ctl);
  put16(f, (uint16_t)(ssn << 4));
  return f;
}

class BlockAck : public wal_test::WalFixture {
 protected:
  void SetUp() override {
    g_sent.clear();
    g_send_ok = 1;
    boot(wal_test::kOneMac);
    ASSERT_EQ(WAL_STATUS_OK, attach(wal_test::typical_cfg()));
    wal_ba_register_frame_send(record_send);
    on_be([] { data_rx_module_init(); });
    const uint8_t vmac[6] = {0x02, 0, 0, 0, 1, 1};
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
      EXPECT_EQ(0, wal_vdev_attach(table_[0], &vdev_, vmac, WAL_VDEV_TYPE_AP, 1, 0, 0));
    }));
    ASSERT_TRUE(sim::wait_idle());
    ASSERT_NE(nullptr, vdev_);
    vdev_->flags |= WAL_VDEV_F_UP;
    const uint8_t pmac[6] = {0x02, 0, 0, 0, 0, 0x21};
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
      EXPECT_EQ(0, wal_peer_alloc(vdev_, &peer_, pmac, nullptr, nullptr, WAL_PEER_TYPE_4, nullptr));
    }));
    ASSERT_TRUE(sim::wait_idle());
    ASSERT_NE(nullptr, peer_);
    ctx_ = wal_ba_peer_ctxt_of(peer_);
    ASSERT_NE(nullptr, ctx_) << "the vdev's peer-created event gives the peer a context";
    // Authorised, QoS and high-throughput capable.
    peer_->peer_flags = (peer_->peer_flags & ~WAL_PEER_F_AUTH_STATE) | 2u << 8;
    peer_->param_word |= 1u << 31;
    peer_->addr_flags |= 0x180;
    for (uint32_t tid : {1u, 5u}) {
      on_be([&] {
        wal_peer_tid* t = nullptr;
        if (!wal_peer_get_tid_ctxt(peer_, tid)) {
          EXPECT_EQ(0, zn_wal_peer_alloc_tid(peer_, tid, &t, 0));
        }
      });
    }
  }
  void TearDown() override { wal_ba_register_frame_send(nullptr); }
  void on_be(std::function<void()> fn) {
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, fn));
    ASSERT_TRUE(sim::wait_idle());
  }
  void rx(const std::vector<uint8_t>& frame, uint32_t ts = 0) {
    uint32_t rec[WAL_PEER_DATA_EV_RECORD_WORDS] = {};
    rec[0] = WAL_BA_PEER_EV_RX;
    rec[1] = (uint32_t)frame.size();
    rec[3] = ts;
    if (!frame.empty()) std::memcpy(reinterpret_cast<uint8_t*>(rec) + WAL_BA_RX_FRAME_OFFSET, frame.data(), frame.size());
    on_be([&] { wal_ba_peer_data_event(peer_, rec); });
  }
  void tx_done(const std::vector<uint8_t>& frame, uint32_t status) {
    on_be([&] { wal_ba_action_tx_done(nullptr, peer_, frame.data(), (uint32_t)frame.size(), status); });
  }
  void tx_ev(uint32_t tid, uint8_t event, uint8_t arg0 = 0, uint8_t arg1 = 0, uint16_t arg2 = 0) {
    const wal_ba_event e = {arg0, arg1, arg2, event, 0};
    on_be([&] { wal_ba_tx_sm(peer_, tid, &e); });
  }
  void rx_ev(uint32_t tid, uint8_t event, uint8_t arg0 = 0, uint8_t arg1 = 0, uint16_t arg2 = 0) {
    const wal_ba_event e = {arg0, arg1, arg2, event, 0};
    on_be([&] { wal_ba_rx_sm(peer_, tid, &e); });
  }
  uint32_t txs(uint32_t tid) { return wal_ba_tx_state(peer_, tid); }
  uint32_t rxs(uint32_t tid) { return wal_ba_rx_state(peer_, tid); }
  // Originator up to the request (state 2): start, block, request sent.
  void to_requested(uint32_t tid) {
    tx_ev(tid, WAL_BA_TX_EV_START);
    ASSERT_EQ(2u, txs(tid));
  }
  void to_established(uint32_t tid) {
    to_requested(tid);
    rx(addba_rsp(0, (uint16_t)(tid << 2 | 64 << 6 | 2)));
    ASSERT_EQ(4u, txs(tid));
  }
  wal_peer_tid* tid_ctx(uint32_t tid) { return wal_peer_get_tid_ctxt(peer_, tid); }
  wal_vdev* vdev_ = nullptr;
  wal_peer* peer_ = nullptr;
  wal_ba_peer_ctxt* ctx_ = nullptr;
};

// The originator machine: from a state reached through its own events, one
// event, the state it settles in and the frame it hands to the sender.
TEST_F(BlockAck, OriginatorTable) {
  enum From { kIdle, kRequested, kEstablished, kRefused };
  struct Row {
    const char* what;
    From from;
    uint8_t event, arg0;
    uint32_t to;
    int sent;  // action sent, -1 none
  } rows[] = {
      {"start: blocked, then the request", kIdle, WAL_BA_TX_EV_START, 0, 2, 0},
      {"a response while idle", kIdle, WAL_BA_TX_EV_RSP_OK, 64, 0, -1},
      {"request delivered: waits for the response", kRequested, WAL_BA_TX_EV_SENT, 1, 2, -1},
      {"response accepted", kRequested, WAL_BA_TX_EV_RSP_OK, 64, 4, -1},
      {"peer refused", kRequested, WAL_BA_TX_EV_RSP_FAILED, 1, 3, -1},
      {"no response in time: one attempt", kRequested, WAL_BA_TX_EV_RSP_FAILED, 0, 0, -1},
      {"request not delivered", kRequested, WAL_BA_TX_EV_REQ_FAILED, 0, 0, -1},
      {"a second start while requested", kRequested, WAL_BA_TX_EV_START, 0, 2, -1},
      {"refused ignores a start", kRefused, WAL_BA_TX_EV_START, 0, 3, -1},
      {"local DELBA: sent, state kept", kEstablished, WAL_BA_TX_EV_DELBA, 1, 4, 2},
      {"peer's DELBA: blocked, flushed, idle", kEstablished, WAL_BA_TX_EV_DELBA, 0, 0, -1},
      {"our DELBA delivered: torn down", kEstablished, WAL_BA_TX_EV_SENT, 2, 0, -1},
      {"start while established", kEstablished, WAL_BA_TX_EV_START, 0, 4, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const uint32_t tid = 5;
    on_be([&] {
      wal_ba_clear_tid_state(peer_, tid);
      wal_ba_tx_rec_delete(peer_, tid);
      wal_connection_block_disable(peer_, WAL_BA_PAUSE_MODULE, 1u << tid, nullptr, nullptr);
    });
    ctx_->tx_attempts = 0;
    if (r.from == kRequested) to_requested(tid);
    if (r.from == kEstablished) to_established(tid);
    if (r.from == kRefused) {
      to_requested(tid);
      rx(addba_rsp(37, (uint16_t)(tid << 2 | 64 << 6)));
      ASSERT_EQ(3u, txs(tid));
    }
    g_sent.clear();
    tx_ev(tid, r.event, r.arg0, 0, 7);
    EXPECT_EQ(r.to, txs(tid));
    if (r.sent < 0) {
      EXPECT_TRUE(g_sent.empty());
    } else {
      ASSERT_EQ(1u, g_sent.size());
      EXPECT_EQ((uint32_t)r.sent, g_sent[0].action);
    }
  }
}

// The request and the window the response sets; the peer's DELBA ends it.
TEST_F(BlockAck, AgreementAsOriginator) {
  const uint32_t tid = 5;
  tid_ctx(tid)->win_start = 300;
  to_requested(tid);
  ASSERT_EQ(1u, g_sent.size());
  EXPECT_EQ(0u, g_sent[0].action);
  EXPECT_EQ(1u, g_sent[0].token);
  // TID << 2 | buffer size 64 << 6 | policy 2 | A-MSDU 1; SSN << 4; time-out 0.
  EXPECT_EQ(5u << 2 | 64u << 6 | 2 | 1, g_sent[0].p[0]);
  EXPECT_EQ(300u << 4, g_sent[0].p[1]);
  EXPECT_EQ(0u, g_sent[0].p[2]);
  EXPECT_EQ(WAL_PAUSE_ST_BLOCKED, wal_tid_pause_state(tid_ctx(tid)));
  rx(addba_rsp(0, (uint16_t)(tid << 2 | 64 << 6 | 2)));
  EXPECT_EQ(4u, txs(tid));
  EXPECT_EQ(64u, tid_ctx(tid)->win_size);
  EXPECT_EQ(300u, tid_ctx(tid)->win_start);
  EXPECT_NE(WAL_PAUSE_ST_BLOCKED, wal_tid_pause_state(tid_ctx(tid))) << "unblocked once established";
  rx(delba((uint16_t)(tid << 12), 1));
  EXPECT_EQ(0u, txs(tid));
  EXPECT_NE(WAL_PAUSE_ST_BLOCKED, wal_tid_pause_state(tid_ctx(tid)));
}

// A response's buffer size is its whole 10-bit field; the window is at most 64.
TEST_F(BlockAck, ResponseSizesAndStatus) {
  struct Row {
    uint16_t status, size;
    uint32_t state, win;
  } rows[] = {{0, 2, 4, 2}, {0, 32, 4, 32}, {0, 64, 4, 64}, {0, 255, 4, 64}, {0, 256, 4, 64},
              {0, 1023, 4, 64}, {0, 1, 3, 0}, {0, 0, 3, 0}, {37, 64, 3, 0}, {1, 1023, 3, 0}};
  const uint32_t tid = 1;
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << "status " << r.status << " size " << r.size);
    on_be([&] {
      wal_ba_clear_tid_state(peer_, tid);
      wal_connection_block_disable(peer_, WAL_BA_PAUSE_MODULE, 1u << tid, nullptr, nullptr);
    });
    to_requested(tid);
    rx(addba_rsp(r.status, (uint16_t)(tid << 2 | r.size << 6 | 2)));
    EXPECT_EQ(r.state, txs(tid));
    if (r.state == 4) {
      EXPECT_EQ(r.win, tid_ctx(tid)->win_size);
    }
  }
}

// Unanswered requests are counted: past three the TID is refused until the
// retry timer (1 s) returns it to idle.
TEST_F(BlockAck, AttemptsAndRetryTimer) {
  const uint32_t tid = 1;
  for (int i = 0; i < 3; ++i) {
    to_requested(tid);
    tx_done(addba_req(1, (uint16_t)(tid << 2 | 64 << 6 | 3), 0), 0);
    EXPECT_EQ(2u, txs(tid));
    sim::clock_advance_us(100 * 1000);  // the response time-out
    ASSERT_TRUE(sim::wait_idle());
    EXPECT_EQ(i < 2 ? 0u : 3u, txs(tid)) << "attempt " << i;
  }
  tx_ev(tid, WAL_BA_TX_EV_START);
  EXPECT_EQ(3u, txs(tid));
  sim::clock_advance_us(1000 * 1000);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(0u, txs(tid));
  EXPECT_EQ(0u, ctx_->tx_attempts);
  // A late response finds the TID idle and is ignored.
  rx(addba_rsp(0, (uint16_t)(tid << 2 | 64 << 6)));
  EXPECT_EQ(0u, txs(tid));
}

// A request the sender cannot queue backs the SoC off for 2 s, or until an
// action frame arrives.
TEST_F(BlockAck, UnqueuedRequestBacksOff) {
  g_send_ok = 0;
  tx_ev(1, WAL_BA_TX_EV_START);
  EXPECT_EQ(0u, txs(1));
  EXPECT_EQ(0u, g_wal_ba.ba_ready);
  g_send_ok = 1;
  g_sent.clear();
  tx_ev(5, WAL_BA_TX_EV_START);
  EXPECT_EQ(0u, txs(5));
  EXPECT_TRUE(g_sent.empty());
  EXPECT_EQ(1u, g_wal_ba.ba_ready_armed);
  sim::clock_advance_us(2000 * 1000);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(1u, g_wal_ba.ba_ready);
  to_requested(5);
}

// The recipient machine as a table.
TEST_F(BlockAck, RecipientTable) {
  enum From { kIdle, kResponded, kEstablished };
  struct Row {
    const char* what;
    From from;
    uint8_t event, arg0;
    uint16_t arg2;
    uint32_t to;
    int sent;             // action, -1 none
    uint16_t reason;      // of a DELBA
  } rows[] = {
      {"request answered", kIdle, WAL_BA_RX_EV_ADDBA, 10, 0, 1, 1, 0},
      {"delivery while idle", kIdle, WAL_BA_RX_EV_SENT, 1, 0, 0, -1, 0},
      {"response delivered", kResponded, WAL_BA_RX_EV_SENT, 1, 0, 2, -1, 0},
      {"response lost", kResponded, WAL_BA_RX_EV_RSP_FAILED, 1, 0, 0, 2, 37},
      {"local DELBA while responded: reason 37", kResponded, WAL_BA_RX_EV_DELBA, 1, 5, 0, 2, 37},
      {"peer's DELBA while responded", kResponded, WAL_BA_RX_EV_DELBA, 0, 5, 0, -1, 0},
      {"a new request while responded", kResponded, WAL_BA_RX_EV_ADDBA, 8, 0, 1, 1, 0},
      {"local DELBA while established: its reason", kEstablished, WAL_BA_RX_EV_DELBA, 1, 5, 2, 2, 5},
      {"peer's DELBA while established", kEstablished, WAL_BA_RX_EV_DELBA, 0, 5, 0, -1, 0},
      {"our DELBA delivered", kEstablished, WAL_BA_RX_EV_SENT, 2, 0, 0, -1, 0},
      {"a new request replaces the agreement", kEstablished, WAL_BA_RX_EV_ADDBA, 8, 0, 1, 1, 0},
  };
  const uint32_t tid = 3;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    if (rxs(tid) != 0) rx_ev(tid, WAL_BA_RX_EV_DELBA, 0);
    ASSERT_EQ(0u, rxs(tid));
    if (r.from != kIdle) rx_ev(tid, WAL_BA_RX_EV_ADDBA, 16, 9, 100);
    if (r.from == kEstablished) rx_ev(tid, WAL_BA_RX_EV_SENT, 1);
    g_sent.clear();
    rx_ev(tid, r.event, r.arg0, 9, r.arg2);
    EXPECT_EQ(r.to, rxs(tid));
    if (r.sent < 0) {
      EXPECT_TRUE(g_sent.empty());
      continue;
    }
    ASSERT_EQ(1u, g_sent.size());
    EXPECT_EQ((uint32_t)r.sent, g_sent[0].action);
    if (r.sent == 2) {
      EXPECT_EQ((uint16_t)(tid << 12), g_sent[0].p[0]) << "sent as recipient";
      EXPECT_EQ(r.reason, g_sent[0].p[1]);
    }
  }
}

// ADDBA requests of sizes 1-127 (and 128, read with 7 bits as 0), with and
// without the policy bit: the response's size, status and token.
TEST_F(BlockAck, RequestSizes) {
  struct Row {
    uint16_t size;
    uint32_t answered;
  } rows[] = {{1, 1}, {10, 10}, {63, 63}, {64, 64}, {65, 64}, {100, 64}, {127, 64}, {128, 64}, {0, 64}};
  const uint32_t tid = 6;
  for (bool policy : {false, true})
    for (const Row& r : rows) {
      SCOPED_TRACE(::testing::Message() << "size " << r.size << " policy " << policy);
      if (rxs(tid)) rx_ev(tid, WAL_BA_RX_EV_DELBA, 0);
      g_sent.clear();
      const uint32_t before = peer_->pdev->rx_ba_agreements;
      rx(addba_req(42, (uint16_t)(tid << 2 | r.size << 6 | (policy ? 2 : 0)), 1000));
      ASSERT_EQ(1u, g_sent.size());
      EXPECT_EQ(1u, g_sent[0].action);
      EXPECT_EQ(42u, g_sent[0].token);
      // Channel 2412: no A-MSDU bit in responses on 2.4 GHz.
      EXPECT_EQ(tid << 2 | r.answered << 6 | 2, g_sent[0].p[0]);
      EXPECT_EQ(0u, g_sent[0].p[1]);
      EXPECT_EQ(1u, rxs(tid));
      EXPECT_EQ(before + 1, peer_->pdev->rx_ba_agreements) << "the receive window is set up";
    }
  // High-throughput without QoS, policy bit set: declined with 37, no window.
  rx_ev(tid, WAL_BA_RX_EV_DELBA, 0);
  peer_->param_word &= ~(1u << 31);
  g_sent.clear();
  rx(addba_req(7, (uint16_t)(tid << 2 | 16 << 6 | 2), 0));
  ASSERT_EQ(1u, g_sent.size());
  EXPECT_EQ(37u, g_sent[0].p[1]);
  EXPECT_EQ(0u, rxs(tid));
  // The pdev's agreement limit: declined with 37.
  peer_->param_word |= 1u << 31;
  const uint32_t limit = peer_->pdev->rx_ba_limit;
  peer_->pdev->rx_ba_limit = peer_->pdev->rx_ba_agreements;
  g_sent.clear();
  rx(addba_req(7, (uint16_t)(tid << 2 | 16 << 6 | 2), 0));
  ASSERT_EQ(1u, g_sent.size());
  EXPECT_EQ(37u, g_sent[0].p[1]);
  EXPECT_EQ(0u, rxs(tid));
  peer_->pdev->rx_ba_limit = limit;
}

// Receive buffer limits (messages 69 and 70 set them) and the host's status.
TEST_F(BlockAck, ResponseLimitsAndHostStatus) {
  const uint32_t tid = 2;
  ctx_->rx_buf_limit = 1;
  rx(addba_req(1, (uint16_t)(tid << 2 | 32 << 6 | 2), 0));
  ASSERT_EQ(1u, g_sent.size());
  EXPECT_EQ(tid << 2 | 1u << 6 | 2, g_sent[0].p[0]);
  EXPECT_EQ(37u, g_sent[0].p[1]);
  rx_ev(tid, WAL_BA_RX_EV_DELBA, 0);
  ctx_->rx_buf_limit = 8;
  g_sent.clear();
  rx(addba_req(1, (uint16_t)(tid << 2 | 32 << 6 | 2), 0));
  ASSERT_EQ(1u, g_sent.size());
  EXPECT_EQ(tid << 2 | 8u << 6 | 2, g_sent[0].p[0]);
  rx_ev(tid, WAL_BA_RX_EV_DELBA, 0);
  ctx_->rx_buf_limit = 0;
  // Host command 3 sets the status, 0 resets it; both come from "WLAN RT".
  const wal_ba_host_cmd set = {peer_, 3, 0, 0, 0, 44};
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { wal_ba_handle_host_cmd(&set); }));
  ASSERT_TRUE(sim::wait_idle());
  g_sent.clear();
  rx(addba_req(1, (uint16_t)(tid << 2 | 32 << 6 | 2), 0));
  ASSERT_EQ(1u, g_sent.size());
  EXPECT_EQ(44u, g_sent[0].p[1]);
  rx_ev(tid, WAL_BA_RX_EV_DELBA, 0);
  const wal_ba_host_cmd clear = {peer_, 0, 0, 0, 0, 0};
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { wal_ba_handle_host_cmd(&clear); }));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(0u, ctx_->rsp_status);
  EXPECT_TRUE(ctx_->flags & WAL_BA_F_HOST_MANAGED);
  // Host-managed: the enqueue's start does nothing; command 1 starts.
  on_be([&] { wal_ba_tx_try_start(peer_, 5); });
  EXPECT_EQ(0u, txs(5));
  const wal_ba_host_cmd add = {peer_, 1, 5, 0, 0, 0};
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { wal_ba_handle_host_cmd(&add); }));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(2u, txs(5));
  // Host DELBA as recipient and a TID out of range.
  rx(addba_req(1, (uint16_t)(tid << 2 | 32 << 6 | 2), 0));
  rx_ev(tid, WAL_BA_RX_EV_SENT, 1);
  ASSERT_EQ(2u, rxs(tid));
  g_sent.clear();
  const wal_ba_host_cmd del = {peer_, 2, (uint8_t)tid, 3, 0, 0};
  const wal_ba_host_cmd bad = {peer_, 2, 16, 3, 0, 0};
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
    wal_ba_handle_host_cmd(&del);
    wal_ba_handle_host_cmd(&bad);
  }));
  ASSERT_TRUE(sim::wait_idle());
  ASSERT_EQ(1u, g_sent.size());
  EXPECT_EQ(2u, g_sent[0].action);
  EXPECT_EQ((uint16_t)(tid << 12), g_sent[0].p[0]);
  EXPECT_EQ(3u, g_sent[0].p[1]);
}

// A request from a peer not yet authorised is answered at authorisation.
TEST_F(BlockAck, PendingRequestReplayed) {
  peer_->peer_flags &= ~WAL_PEER_F_AUTH_STATE;
  rx(addba_req(9, (uint16_t)(4u << 2 | 20 << 6 | 2), 50));
  EXPECT_TRUE(g_sent.empty());
  EXPECT_TRUE(ctx_->flags & WAL_BA_F_PENDING);
  peer_->peer_flags |= 2u << 8;
  uint32_t rec[WAL_PEER_DATA_EV_RECORD_WORDS] = {WAL_BA_PEER_EV_AUTH};
  on_be([&] { wal_ba_peer_data_event(peer_, rec); });
  ASSERT_EQ(1u, g_sent.size());
  EXPECT_EQ(9u, g_sent[0].token);
  EXPECT_EQ(4u << 2 | 20u << 6 | 2, g_sent[0].p[0]);
  EXPECT_FALSE(ctx_->flags & WAL_BA_F_PENDING);
  EXPECT_EQ(1u, rxs(4));
}

// Transmit status of our frames becomes each machine's events.
TEST_F(BlockAck, TransmitStatus) {
  const uint32_t tid = 3;
  rx(addba_req(1, (uint16_t)(tid << 2 | 16 << 6 | 2), 0));
  ASSERT_EQ(1u, rxs(tid));
  tx_done(addba_rsp(0, (uint16_t)(tid << 2 | 16 << 6 | 2)), 1);
  EXPECT_EQ(0u, rxs(tid)) << "response not delivered: torn down";
  rx(addba_req(1, (uint16_t)(tid << 2 | 16 << 6 | 2), 0));
  tx_done(addba_rsp(0, (uint16_t)(tid << 2 | 16 << 6 | 2)), 0);
  EXPECT_EQ(2u, rxs(tid));
  tx_done(delba((uint16_t)(tid << 12), 37), 1);
  EXPECT_EQ(2u, rxs(tid)) << "an undelivered DELBA gives no event";
  tx_done(delba((uint16_t)(tid << 12), 37), 0);
  EXPECT_EQ(0u, rxs(tid));
  to_requested(5);
  tx_done(addba_req(1, (uint16_t)(5u << 2 | 64 << 6 | 3), 0), 1);
  EXPECT_EQ(0u, txs(5)) << "request not delivered";
}

// Short frames and fields: logged, counted, ignored. A protected frame from
// a peer without protected management frames is ignored too.
TEST_F(BlockAck, ShortAndMismatchedFramesIgnored) {
  const uint32_t tid = 3;
  const std::vector<std::vector<uint8_t>> full = {addba_req(1, (uint16_t)(tid << 2 | 16 << 6 | 2), 0),
                                                   addba_rsp(0, (uint16_t)(tid << 2 | 16 << 6)),
                                                   delba((uint16_t)(tid << 12 | 0x800), 1), bar(4 | tid << 12, 5)};
  for (const auto& f : full)
    for (size_t n = 0; n < f.size(); ++n) {
      SCOPED_TRACE(::testing::Message() << "frame " << (int)f[0] << " cut to " << n);
      rx(std::vector<uint8_t>(f.begin(), f.begin() + (long)n));
    }
  EXPECT_TRUE(g_sent.empty());
  EXPECT_EQ(0u, rxs(tid));
  EXPECT_EQ(0u, peer_->rx_bar_count);
  EXPECT_LT(0u, g_wal_ba.short_frames);
  auto prot = addba_req(1, (uint16_t)(tid << 2 | 16 << 6 | 2), 0);
  prot[1] = 0x40;
  rx(prot);
  EXPECT_TRUE(g_sent.empty());
}

// BARs: only compressed ones with a new SSN count and reach data receive's
// window (message 78); sixteen in a row from a peer reset the MAC only when
// the peer is authorised.
TEST_F(BlockAck, BlockAckRequests) {
  data_rx_peer* rp = nullptr;
  on_be([&] { rp = static_cast<data_rx_peer*>(peer_->data_rx); });
  rx(bar(0 | 2u << 12, 100));  // basic
  EXPECT_EQ(0u, peer_->rx_bar_count);
  rx(bar(4 | 2u << 12, 100), 0x123456);
  EXPECT_EQ(1u, peer_->rx_bar_count);
  EXPECT_EQ(100u, peer_->rx_bar_last_ssn);
  EXPECT_EQ(0x23456u, peer_->rx_bar_first_time);
  rx(bar(4 | 2u << 12, 100));
  EXPECT_EQ(1u, peer_->rx_bar_count) << "the same SSN again";
  const uint32_t drops = g_wal_ba.bar_msg_drops;
  for (uint32_t i = 2; i <= 15; ++i) rx(bar(4 | 2u << 12, (uint16_t)(100 + i)));
  EXPECT_EQ(15u, peer_->rx_bar_count);
  EXPECT_EQ(drops, g_wal_ba.bar_msg_drops);
  peer_->peer_flags &= ~WAL_PEER_F_AUTH_STATE;
  rx(bar(4 | 2u << 12, 200));
  EXPECT_EQ(0u, peer_->rx_bar_count);
  EXPECT_TRUE(sim::diag_contains("BAR storm from unauthorised peer"));
  peer_->peer_flags |= 2u << 8;
  for (uint32_t i = 1; i <= 16; ++i) rx(bar(4 | 2u << 12, (uint16_t)(300 + i)));
  EXPECT_EQ(0u, peer_->rx_bar_count);
  EXPECT_TRUE(sim::diag_contains("pdev reset"));
  (void)rp;
}

// Each BAR reaches data receive's window as message 78 {peer, SSN, TID}:
// at the window start (d = 0), behind it (ignored) or beyond it.
TEST_F(BlockAck, BarMovesTheReceiveWindow) {
  peer_->addr_flags |= WAL_PEER_ADDR_AUTHORIZED;
  auto* rp = static_cast<data_rx_peer*>(peer_->data_rx);
  ASSERT_NE(nullptr, rp);
  rp->win_size[2] = 64;
  rp->win_start[2] = 499;  // the next expected frame is 500
  struct Row {
    const char* what;
    uint16_t ssn;
    uint32_t start_after;
  } rows[] = {{"d = 0", 500, 499}, {"behind", 300, 499}, {"beyond", 700, 699}, {"far ahead", 2000, 1999}, {"more than 2046 ahead is behind", 10, 1999}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    rx(bar(4 | 2u << 12, r.ssn));
    EXPECT_EQ(r.start_after, rp->win_start[2]);
  }
  EXPECT_EQ(0u, g_wal_ba.bar_msg_drops);
}

// Message 68 starts a probe agreement on the vdev's BSS peer, which ends at
// once when the TID carries no traffic; message 69 renegotiates receive
// agreements under a limit; deleting the peer ends its recipient agreements.
TEST_F(BlockAck, ProbeLimitAndPeerDelete) {
  wal_peer* const bss = vdev_->bss_peer;
  vdev_->bss_peer = peer_;
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { wal_ba_post_probe(vdev_); }));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(0u, ctx_->probe_tid);
  EXPECT_EQ(2u, txs(0));
  ASSERT_EQ(1u, g_sent.size());
  EXPECT_EQ(0u, g_sent[0].action);
  g_sent.clear();
  rx(addba_rsp(0, (uint16_t)(0u << 2 | 64 << 6 | 2)));
  EXPECT_EQ(1u, vdev_->ba_probe_done);
  ASSERT_EQ(1u, g_sent.size()) << "the idle probe agreement ends at once";
  EXPECT_EQ(2u, g_sent[0].action);
  EXPECT_EQ(0x800u, g_sent[0].p[0]);
  EXPECT_EQ(37u, g_sent[0].p[1]);
  vdev_->bss_peer = bss;

  const uint32_t tid = 3;
  rx(addba_req(1, (uint16_t)(tid << 2 | 16 << 6 | 2), 0));
  rx_ev(tid, WAL_BA_RX_EV_SENT, 1);
  ASSERT_EQ(2u, rxs(tid));
  g_sent.clear();
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { wal_ba_post_rx_limit(peer_, 4); }));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(4u, ctx_->rx_buf_limit);
  ASSERT_EQ(1u, g_sent.size());
  EXPECT_EQ((uint16_t)(tid << 12), g_sent[0].p[0]);
  EXPECT_EQ(39u, g_sent[0].p[1]);

  const uint32_t active = peer_->pdev->rx_ba_agreements;
  ASSERT_GT(active, 0u);
  on_be([&] { wal_ba_peer_delete(peer_); });
  EXPECT_EQ(nullptr, peer_->ba_ctxt);
  EXPECT_EQ(active - 1, peer_->pdev->rx_ba_agreements) << "the established agreement was torn down";
  // Without a context every entry point does nothing.
  rx(addba_req(1, (uint16_t)(tid << 2 | 16 << 6 | 2), 0));
  on_be([&] { wal_ba_tx_try_start(peer_, 1); });
  EXPECT_EQ(1u, g_sent.size());
}

// Unit-test module 0xc: command 1 allows the A-MSDU bit on 2.4 GHz.
TEST_F(BlockAck, UnitTestAmsdu2g) {
  const uint32_t on = 1;
  wal_ba_unit_test(1, 1, &on);
  EXPECT_EQ(1u, ba_amsdu_2g);
  rx(addba_req(1, (uint16_t)(3u << 2 | 16 << 6 | 2), 0));
  ASSERT_EQ(1u, g_sent.size());
  EXPECT_EQ(3u << 2 | 16u << 6 | 2 | 1, g_sent[0].p[0]);
  wal_ba_unit_test(7, 0, nullptr);
  EXPECT_TRUE(sim::diag_contains("unit test command 7 unknown"));
  const uint32_t off = 0;
  wal_ba_unit_test(1, 1, &off);
  EXPECT_EQ(0u, ba_amsdu_2g);
}

}  // namespace

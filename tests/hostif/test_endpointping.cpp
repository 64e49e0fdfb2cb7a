// Endpoint-ping service over HTC and the HIF test double: the commands,
// delayed echoes, bursts and the refusals of bad host input.
#include "tests/support/fw_boot.h"
#include "hostif/htc/endpointping.h"
#include "hostif/htc_test_util.h"
#include "dal.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_time.h"

using namespace htc_test;

namespace {

// Host-side CRC-16/XMODEM, bitwise.
uint16_t crc_x(const uint8_t* p, size_t n) {
  uint16_t c = 0;
  for (size_t i = 0; i < n; i++) {
    c ^= (uint16_t)(p[i] << 8);
    for (int b = 0; b < 8; b++) c = (c & 0x8000) ? (uint16_t)((c << 1) ^ 0x1021) : (uint16_t)(c << 1);
  }
  return c;
}

struct Ping {
  uint8_t dest = 0;
  uint16_t cmd = EP_PING_CMD_ECHO;
  uint8_t flags = 0;
  uint16_t count = 0, size = 0, bflags = 0;
  int payload_len = -1;  // default: the payload's size
  int crc = -1;          // default: the payload's CRC
};

Bytes ping(const Ping& p, const Bytes& payload) {
  Bytes m(66 + payload.size(), 0);
  m[8] = p.dest;
  m[40] = (uint8_t)p.cmd;
  m[41] = (uint8_t)(p.cmd >> 8);
  m[42] = p.flags;
  m[44] = (uint8_t)p.count;
  m[45] = (uint8_t)(p.count >> 8);
  m[46] = (uint8_t)p.size;
  m[47] = (uint8_t)(p.size >> 8);
  m[48] = (uint8_t)p.bflags;
  m[50] = 0x12;
  m[51] = 0x34;
  uint16_t pl = p.payload_len >= 0 ? (uint16_t)p.payload_len : (uint16_t)payload.size();
  m[60] = (uint8_t)pl;
  m[61] = (uint8_t)(pl >> 8);
  uint16_t c = p.crc >= 0 ? (uint16_t)p.crc : crc_x(payload.data(), payload.size());
  m[62] = (uint8_t)c;
  m[63] = (uint8_t)(c >> 8);
  std::copy(payload.begin(), payload.end(), m.begin() + 66);
  return m;
}

uint32_t u32(const Bytes& b, size_t off) { return b[off] | b[off + 1] << 8 | b[off + 2] << 16 | (uint32_t)b[off + 3] << 24; }
uint16_t u16(const Bytes& b, size_t off) { return (uint16_t)(b[off] | b[off + 1] << 8); }

class PingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    os_test::arenas_setup(0x200000);
    ASSERT_EQ(DAL_SUCCESS, test_boot::system_timer_attach());
    cmnos_timer_init();
    g_fake = &hif;
    default_map(hif);
    htc_hif_attach(&kFakeOps);
    endpointping_setup();
    htc = g_ep_ping.htc;
    _HTC_PipeReady(htc);
    complete();
  }
  void TearDown() override { g_fake = nullptr; }

  // Connects services 0..n-1 (4 receive buffers each) and completes setup.
  void connect_all(uint32_t n = EP_PING_SERVICES) {
    const uint16_t ids[] = {0x101, 0x102, 0x103, 0x104, 0x100, 0x300};
    for (uint32_t i = 0; i < n; i++) {
      host_frame(0, frame(0, 0, connect_msg(ids[i], 4 << 8)));
      ASSERT_EQ(0, hif.sent.back().bytes[8 + 4]) << "connect " << i;
      ep[i] = hif.sent.back().bytes[8 + 5];
      complete();
    }
    host_frame(0, frame(0, 0, setup_complete_msg()));
    complete();
  }

  void host_frame(uint32_t pipe, const Bytes& f) {
    ASSERT_FALSE(hif.posted[pipe].empty());
    wlan_buf_desc* d = hif.posted[pipe].front();
    hif.posted[pipe].pop_front();
    memcpy(d->data, f.data(), f.size());
    d->length = (uint16_t)f.size();
    HifLayerRecvCallback(pipe, 0, d, htc, 1);
  }
  // A ping message from the host on service index `svc`.
  void host_ping(uint32_t svc, const Ping& p, const Bytes& payload = {}) {
    host_frame(svc == 5 ? 4 : 3, frame(ep[svc], 0, ping(p, payload)));
  }
  void complete() {
    std::vector<Sent> s;
    s.swap(hif.sent);
    for (auto& x : s) HifLayerSendDoneCallback(x.chain, htc, 1);
  }
  // Statistics of a service as the firmware reports them (command 3).
  std::pair<uint32_t, uint32_t> stats(uint32_t svc) {
    host_ping(svc, {.dest = (uint8_t)svc, .cmd = EP_PING_CMD_STATS});
    EXPECT_FALSE(hif.sent.empty());
    if (hif.sent.empty()) return {0, 0};
    const Bytes m = hif.sent.back().bytes;
    complete();
    return {u32(m, 8 + 52), u32(m, 8 + 56)};
  }
  size_t posted3() { return hif.posted[3].size(); }

  FakeHif hif;
  htc_handle_t htc = nullptr;
  uint8_t ep[EP_PING_SERVICES] = {};
};

TEST_F(PingTest, EchoGoesBackOnTheDestinationService) {
  connect_all();
  size_t before = posted3();
  host_ping(0, {.dest = 4}, Bytes(30, 0x11));
  ASSERT_EQ(1u, hif.sent.size());
  const Bytes& m = hif.sent[0].bytes;
  EXPECT_EQ(ep[4], m[0]);
  EXPECT_EQ(4, m[8 + 9]);   // sent on service 4
  EXPECT_EQ(0, m[8 + 10]);  // received on service 0
  EXPECT_EQ(66u + 30, u16(m, 2) - (m[1] & 2 ? m[4] : 0));
  EXPECT_EQ(before - 1, posted3());
  complete();  // the buffer goes back to receive
  EXPECT_EQ(before, posted3());
  EXPECT_EQ(0u, g_ep_ping.echo_outstanding);
  EXPECT_EQ(1u, g_ep_ping.echo_completed);
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(PingTest, StatisticsResetAndCrcErrors) {
  connect_all();
  host_ping(1, {.dest = 1});
  complete();
  host_ping(1, {.dest = 1, .cmd = 9});  // unknown command: only counted
  EXPECT_EQ(std::make_pair(2u, 0u), stats(1));
  Bytes pay(100);
  for (size_t i = 0; i < pay.size(); i++) pay[i] = (uint8_t)(i * 7);
  host_ping(1, {.dest = 1, .cmd = EP_PING_CMD_CHECK_CRC, .flags = EP_PING_FLAG_CRC}, pay);  // good
  host_ping(1, {.dest = 1, .cmd = EP_PING_CMD_CHECK_CRC, .flags = EP_PING_FLAG_CRC, .crc = 0x1234}, pay);  // bad
  // A payload length beyond the bytes received: the CRC covers what arrived.
  host_ping(1, {.dest = 1, .cmd = EP_PING_CMD_CHECK_CRC, .flags = EP_PING_FLAG_CRC, .payload_len = 1400,
                .crc = crc_x(pay.data(), pay.size())},
            pay);
  host_ping(1, {.dest = 1, .cmd = EP_PING_CMD_CHECK_CRC, .crc = 0x1234}, pay);  // no CRC flag: not checked
  EXPECT_EQ(std::make_pair(6u, 1u), stats(1));
  host_ping(1, {.dest = 1, .cmd = EP_PING_CMD_RESET});
  EXPECT_EQ(std::make_pair(0u, 0u), stats(1));
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(PingTest, NonPingMessagesGoBackUncounted) {
  connect_all();
  size_t before = posted3();
  host_frame(3, frame(ep[0], 0, Bytes(40, 0)));  // shorter than the ping header
  Bytes m = ping({.dest = 0}, {});
  m[8] = 0x80;
  host_frame(3, frame(ep[0], 0, m));
  m[8] = 9;
  host_frame(3, frame(ep[0], 0, m));
  for (const Sent& x : hif.sent) EXPECT_EQ(0, x.bytes[0]);  // credit reports only
  complete();
  EXPECT_EQ(before, posted3());
  EXPECT_EQ(0u, g_ep_ping.s[0].rx);
  EXPECT_EQ(std::make_pair(0u, 0u), stats(0));
}

// Bad host input the service refuses (logged), with no echo, burst or stop.
TEST_F(PingTest, BadHostInputIsRefused) {
  connect_all(5);  // service 5 (0x300) never connects
  struct Case {
    const char* what;
    Ping p;
  };
  const Case cases[] = {
      {"destination index 6", {.dest = 6}},
      {"destination 8 with stats", {.dest = 8, .cmd = EP_PING_CMD_STATS}},
      {"destination not connected", {.dest = 5}},
      {"burst to an unconnected service", {.dest = 5, .cmd = EP_PING_CMD_BURST, .count = 1, .size = 100}},
      {"burst size 0", {.dest = 0, .cmd = EP_PING_CMD_BURST, .count = 1, .size = 0}},
      {"burst size 66", {.dest = 0, .cmd = EP_PING_CMD_BURST, .count = 1, .size = 66}},
      {"burst count 0", {.dest = 0, .cmd = EP_PING_CMD_BURST, .count = 0, .size = 100}},
      {"burst above the maximum message", {.dest = 0, .cmd = EP_PING_CMD_BURST, .count = 1, .size = 5000}},
  };
  size_t before = posted3();
  for (const Case& c : cases) {
    uint32_t refused = g_ep_ping.bad_input;
    host_ping(0, c.p);
    for (const Sent& x : hif.sent) EXPECT_EQ(0, x.bytes[0]) << c.what;  // credit reports only
    complete();
    EXPECT_EQ(refused + 1, g_ep_ping.bad_input) << c.what;
    EXPECT_EQ(before, posted3()) << c.what;
    EXPECT_FALSE(g_ep_ping.ep[ep[0]].burst_active) << c.what;
  }
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(PingTest, DelayedEchoes) {
  connect_all();
  // 100 bytes in all: a busy wait, then sent at once.
  host_ping(0, {.dest = 0, .flags = EP_PING_FLAG_DELAY}, Bytes(34));
  EXPECT_EQ(1u, hif.sent.size());
  complete();
  // 600 bytes: queued, sent by the timer after 2000 us.
  host_ping(0, {.dest = 0, .flags = EP_PING_FLAG_DELAY}, Bytes(534));
  host_ping(0, {.dest = 0}, Bytes(4));  // queued behind it
  EXPECT_TRUE(hif.sent.empty());
  EXPECT_TRUE(g_ep_ping.q_active);
  // The send-queue timer is armed for 2000 us (run here directly: the
  // process-wide timebase outside the WLAN threads does not fire).
  EXPECT_EQ(cmnos_timetick_raw() + cmnos_us_to_ticks(2000), g_ep_ping.q_timer.expiry);
  cmnos_timer_disarm(&g_ep_ping.q_timer);
  MsgSchedTimerCallback(&g_ep_ping.q_timer, nullptr);
  ASSERT_EQ(2u, hif.sent.size());
  EXPECT_EQ(600u, hif.sent[0].bytes.size() - 8 - (hif.sent[0].bytes[1] & 2 ? hif.sent[0].bytes[4] : 0));
  EXPECT_FALSE(g_ep_ping.q_active);
  complete();
  EXPECT_EQ(0u, g_ep_ping.echo_outstanding);
}

TEST_F(PingTest, BurstSendsUpTo32MessagesPerPass) {
  connect_all();
  host_ping(0, {.dest = 0, .cmd = EP_PING_CMD_BURST, .count = 40, .size = 100, .bflags = EP_PING_BURST_CRC});
  ASSERT_EQ(32u, hif.sent.size());
  for (size_t i = 0; i < hif.sent.size(); i++) {
    const Bytes& m = hif.sent[i].bytes;
    EXPECT_EQ(ep[0], m[0]);
    size_t tl = (m[1] & 2) ? m[4] : 0;
    ASSERT_EQ(100u, u16(m, 2) - tl);
    const uint8_t* h = &m[8];
    EXPECT_EQ(0, h[9]);
    EXPECT_EQ(0, h[11]);
    EXPECT_EQ(0xAA, h[12]);
    EXPECT_EQ(0xEC, h[15]);
    EXPECT_EQ(0x12, h[32]);
    EXPECT_EQ(i, u32(m, 8 + 36));
    EXPECT_EQ(34, u16(m, 8 + 60));
    EXPECT_EQ(crc_x(h + 66, 34), u16(m, 8 + 62));
    EXPECT_EQ(crc_x(h + 11, 53), u16(m, 8 + 64));
    EXPECT_EQ(0, h[66]);
    EXPECT_EQ(33, h[66 + 33]);
  }
  EXPECT_EQ(96u - 32, g_ep_ping.pool_count);
  complete();  // completions on the burst's own endpoint start new passes
  ASSERT_GE(hif.sent.size(), 32u);
  EXPECT_EQ(0u, hif.sent.size() % 32);
  EXPECT_EQ(32u, u32(hif.sent[0].bytes, 8 + 36));
  // A second command 5 stops it.
  host_ping(0, {.dest = 0, .cmd = EP_PING_CMD_BURST, .count = 40, .size = 100});
  EXPECT_FALSE(g_ep_ping.ep[ep[0]].burst_active);
  complete();
  EXPECT_TRUE(hif.sent.empty());
  EXPECT_EQ(96u, g_ep_ping.pool_count);
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(PingTest, BurstToAnotherServiceIsResumedByTheWatchdog) {
  connect_all();
  host_ping(0, {.dest = 4, .cmd = EP_PING_CMD_BURST, .count = 2, .size = 200});
  ASSERT_EQ(2u, hif.sent.size());
  EXPECT_EQ(ep[4], hif.sent[0].bytes[0]);
  complete();  // completions on the target endpoint: no burst of its own
  EXPECT_TRUE(hif.sent.empty());
  sim::clock_advance_us(100000);
  ep_ping_burst_watchdog(&g_ep_ping.wd_timer, nullptr);
  EXPECT_EQ(2u, hif.sent.size());
  complete();
  EXPECT_EQ(0, sim::fatal_count());
}

// Each burst is limited by its own buffers in flight: a burst started while
// another endpoint's has 32 out still sends its messages.
TEST_F(PingTest, BurstsOfTwoEndpointsDoNotThrottleEachOther) {
  EXPECT_EQ(1, g_ep_ping_hif_installed);
  connect_all();
  host_ping(0, {.dest = 0, .cmd = EP_PING_CMD_BURST, .count = 32, .size = 100});
  ASSERT_EQ(32u, hif.sent.size());
  EXPECT_EQ(32u, g_ep_ping.ep[ep[0]].inflight);
  host_ping(1, {.dest = 1, .cmd = EP_PING_CMD_BURST, .count = 8, .size = 100});
  size_t on_ep1 = 0;
  for (const Sent& x : hif.sent) on_ep1 += x.bytes[0] == ep[1];
  EXPECT_EQ(8u, on_ep1);
  EXPECT_EQ(8u, g_ep_ping.ep[ep[1]].inflight);
  EXPECT_EQ(96u - 40, g_ep_ping.pool_count);
  // Both stop; their buffers come back to the pool and out of flight.
  host_ping(0, {.dest = 0, .cmd = EP_PING_CMD_BURST, .count = 1, .size = 100});
  host_ping(1, {.dest = 1, .cmd = EP_PING_CMD_BURST, .count = 1, .size = 100});
  complete();
  EXPECT_EQ(0u, g_ep_ping.ep[ep[0]].inflight);
  EXPECT_EQ(0u, g_ep_ping.ep[ep[1]].inflight);
  EXPECT_EQ(96u, g_ep_ping.pool_count);
  EXPECT_EQ(0, sim::fatal_count());
}

// A burst to a service the host gave no target-to-host pipe: HTC completes
// each message at once, inside the burst's send. That completion does not
// start the next pass from there (which would never end); the pass ends and
// the buffers are back in the pool.
TEST(PingNoSendPipe, BurstCompletedAtOnceDoesNotRepeatItself) {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  sim::fatal_set_test_mode(true);
  os_test::arenas_setup(0x200000);
  ASSERT_EQ(DAL_SUCCESS, test_boot::system_timer_attach());
  cmnos_timer_init();
  FakeHif hif;
  g_fake = &hif;
  default_map(hif);
  hif.map.erase({0x102, 1});
  htc_hif_attach(&kFakeOps);
  endpointping_setup();
  htc_handle_t htc = g_ep_ping.htc;
  _HTC_PipeReady(htc);
  auto complete = [&] {
    std::vector<Sent> s;
    s.swap(hif.sent);
    for (auto& x : s) HifLayerSendDoneCallback(x.chain, htc, 1);
  };
  auto host_frame = [&](uint32_t pipe, const Bytes& f) {
    wlan_buf_desc* d = hif.posted[pipe].front();
    hif.posted[pipe].pop_front();
    memcpy(d->data, f.data(), f.size());
    d->length = (uint16_t)f.size();
    HifLayerRecvCallback(pipe, 0, d, htc, 1);
    complete();
  };
  complete();
  uint8_t ep[2] = {};
  for (uint32_t i = 0; i < 2; i++) {  // 0x101 and 0x102
    host_frame(0, frame(0, 0, connect_msg((uint16_t)(0x101 + i), 4 << 8)));
    ep[i] = g_ep_ping.s[i].ep;
  }
  host_frame(0, frame(0, 0, setup_complete_msg()));
  // Service 1 (0x102) bursts to itself: every completion is its own.
  host_frame(3, frame(ep[1], 0, ping({.dest = 1, .cmd = EP_PING_CMD_BURST, .count = 8, .size = 100}, {})));
  EXPECT_TRUE(g_ep_ping.ep[ep[1]].burst_active);
  EXPECT_EQ(8u, g_ep_ping.ep[ep[1]].sent);
  for (const Sent& x : hif.sent) EXPECT_EQ(0, x.bytes[0]);  // nothing on the ping endpoints
  EXPECT_EQ(96u, g_ep_ping.pool_count);
  EXPECT_EQ(0u, g_ep_ping.ep[ep[1]].inflight);
  EXPECT_EQ(0, sim::fatal_count());
  g_fake = nullptr;
}

TEST(PingCrc, TableMatchesTheBitwiseForm) {
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(0x31C3, ep_ping_crc16(check, sizeof check, 0));  // CRC-16/XMODEM check value
  EXPECT_EQ(crc_x(check, 5), ep_ping_crc16(check, 5, 0));
}

}  // namespace

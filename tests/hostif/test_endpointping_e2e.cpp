// The endpoint-ping service of driver mode 2 end to end: set up on "WLAN RT"
// over the real HIF and copy-engine model, driven by the host ends of HTC
// and of the ping protocol. Every command has its effect: 1, 3 and 6 echo,
// 2 resets, 4 counts CRC errors (seen through 3), 5 starts and stops
// bursts; delayed echoes wait for the send-queue timer.
#include <mutex>

#include "ce/ce_host.h"
#include "ce_test_util.h"
#include "hostif/htc/endpointping.h"
#include "htc/ep_ping_host.h"
#include "htc/htc_host.h"

using namespace ce_test;
using namespace host::htc;

namespace {

class PingE2E : public CeFixture {
 protected:
  void SetUp() override {
    CeFixture::SetUp();
    for (uint32_t p : {0u, 1u, 2u, 3u, 4u}) ce.open(p);
    ce.post_rx(1, 32);
    ce.post_rx(2, 32);
    run_on(WLAN_THREAD_RT, [] {
      endpointping_setup();
      _HTC_PipeReady(g_ep_ping.htc);
    });
    host.set_tx_pipe(0x0001, 0);
    for (uint16_t s : {0x100, 0x101, 0x102, 0x103, 0x104}) host.set_tx_pipe(s, 3);
    host.set_tx_pipe(0x300, 4);
    ASSERT_TRUE(host.wait_ready());
    const uint16_t ids[] = {0x101, 0x102, 0x103, 0x104, 0x100, 0x300};
    for (uint32_t i = 0; i < 6; i++) {
      auto r = host.connect(ids[i], 4 << 8);
      ASSERT_TRUE(r && r->status == 0) << i;
      ep[i] = r->endpoint;
      ASSERT_EQ(1536, r->max_msg);
    }
    ASSERT_TRUE(host.setup_complete());
  }
  void TearDown() override {
    if (HasFailure())
      for (const auto& e : host.errors) std::fprintf(stderr, "  host: %s\n", e.c_str());
  }

  void pump() {
    for (int round = 0; round < 3; round++) {
      ASSERT_TRUE(sim::wait_idle());
      for (uint32_t p : {1u, 2u})
        for (auto& m : ce.reap_rx(p)) host.on_frame(p, m.bytes.data(), m.bytes.size());
      for (uint32_t p : {0u, 3u, 4u}) ce.reap_tx(p);
      // A send that found its ring full sleeps one timer tick: let it retry.
      sim::clock_advance_us(1);
    }
  }

  bool send(uint32_t svc, PingHdr h, const Bytes& payload = {}, bool crc = false) {
    bool ok = host.send(ep[svc], ping_encode(h, payload, crc));
    pump();
    return ok;
  }
  std::optional<RxMessage> take(uint32_t svc) { return host.take(ep[svc]); }
  // Counts of a service as command 3 reports them.
  std::pair<uint32_t, uint32_t> stats(uint32_t svc) {
    PingHdr h;
    h.dest_svc = (uint8_t)svc;
    h.cmd = kPingStats;
    EXPECT_TRUE(send(svc, h));
    auto m = take(svc);
    EXPECT_TRUE(m.has_value());
    if (!m) return {~0u, ~0u};
    auto d = ping_decode(m->payload);
    return {d->stat_rx, d->stat_err};
  }

  host::ce::CeHost ce;
  HtcHost host{[this](uint32_t pipe, const Bytes& f) { return ce.send(pipe, f.data(), (uint32_t)f.size()); },
               [this] { pump(); }};
  uint8_t ep[6] = {};
};

TEST_F(PingE2E, EchoStatisticsResetAndCrcErrors) {
  PingHdr h;
  h.dest_svc = 4;
  h.cmd = kPingEcho;
  ASSERT_TRUE(send(0, h, Bytes(100, 0x3c)));
  auto m = take(4);  // echoed on service 4 (0x100)
  ASSERT_TRUE(m);
  auto d = ping_decode(m->payload);
  ASSERT_TRUE(d);
  EXPECT_EQ(4, d->sent_svc);
  EXPECT_EQ(0, d->recv_svc);
  EXPECT_EQ(Bytes(100, 0x3c), Bytes(m->payload.begin() + 66, m->payload.end()));

  // Two CRC checks on service 1, one of them wrong; then the statistics.
  Bytes pay(300);
  for (size_t i = 0; i < pay.size(); i++) pay[i] = (uint8_t)(i ^ 0x55);
  PingHdr c;
  c.dest_svc = 1;
  c.cmd = kPingCheckCrc;
  ASSERT_TRUE(send(1, c, pay, true));
  c.flags = 1;
  c.payload_crc = 0xbeef;
  ASSERT_TRUE(send(1, c, pay, false));
  EXPECT_EQ(std::make_pair(2u, 1u), stats(1));
  PingHdr r;
  r.dest_svc = 1;
  r.cmd = kPingReset;
  ASSERT_TRUE(send(1, r));
  EXPECT_EQ(std::make_pair(0u, 0u), stats(1));
  EXPECT_TRUE(host.errors.empty());
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(PingE2E, DelayedEchoWaitsForTheQueueTimer) {
  PingHdr h;
  h.dest_svc = 2;
  h.cmd = kPingEcho;
  h.flags = 2;  // delay = total length (600 bytes)
  ASSERT_TRUE(send(2, h, Bytes(534, 1)));
  EXPECT_FALSE(take(2));
  sim::clock_advance_us(2000);
  pump();
  auto m = take(2);
  ASSERT_TRUE(m);
  EXPECT_EQ(600u, m->payload.size());
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(PingE2E, BurstsStartAndStop) {
  PingHdr b;
  b.dest_svc = 0;
  b.cmd = kPingBurst;
  b.burst_count = 40;
  b.burst_size = 100;
  b.burst_flags = 1;  // payload CRC
  b.burst_bytes = 0x4321;
  ASSERT_TRUE(send(0, b));
  size_t got = host.received(ep[0]).size();
  EXPECT_GE(got, 32u);
  uint32_t seq = 0;
  for (const RxMessage& m : host.received(ep[0])) {
    ASSERT_EQ(100u, m.payload.size());
    auto d = ping_decode(m.payload);
    EXPECT_EQ(0, std::memcmp(d->magic, kPingMagic, 4));
    EXPECT_EQ(0x4321, d->cfg_bytes_out);
    EXPECT_EQ(seq++, d->seq);
    EXPECT_EQ(34, d->payload_len);
    EXPECT_EQ(crc16_xmodem(m.payload.data() + 66, 34), d->payload_crc);
    EXPECT_EQ(ping_hdr_crc(m.payload), d->hdr_crc);
  }
  // Command 6 stops the burst and is echoed.
  PingHdr s;
  s.dest_svc = 0;
  s.cmd = kPingStopEcho;
  ASSERT_TRUE(send(0, s));
  pump();
  size_t after_stop = host.received(ep[0]).size();
  bool echoed = false;
  for (const RxMessage& m : host.received(ep[0])) echoed |= ping_decode(m.payload)->cmd == kPingStopEcho;
  EXPECT_TRUE(echoed);
  sim::clock_advance_us(300000);  // the watchdog finds nothing to resume
  pump();
  EXPECT_EQ(after_stop, host.received(ep[0]).size());
  EXPECT_EQ(96u, g_ep_ping.pool_count);
  EXPECT_TRUE(host.errors.empty());
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace

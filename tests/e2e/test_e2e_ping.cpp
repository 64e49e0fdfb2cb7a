// Driver mode 2 end to end: the firmware started by its process entry runs
// the endpoint-ping service, and the host drives every command through the
// real path (copy-engine model, interrupt controller, the WLAN threads'
// copy-engine DSRs, HIF, HTC, the ping service).
#include "e2e_ping.h"
#include "hostif/htc/endpointping.h"
#include "hostif/htc/htc_api.h"
#include "hostif/htc/pktlog.h"
#include "os/cmnos_thread_msg.h"
#include "os/cmnos_intr.h"
#include "os/cmnos_thread.h"

namespace e2e {
namespace {

using namespace host::htc;

class Ping : public PingMode {
 protected:
  // The counts of a service as command 3 reports them.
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
};

TEST_F(Ping, HandshakeRunsOnTheThreadsOfThePipes) {
  ASSERT_TRUE(StartPingMode());
  // HTC was started by "WLAN RT" and the pipes' interrupts went through the
  // controller to the bound threads: control and ping pipes 0, 2, 3 on
  // "WLAN RT", the 0x300 pipes 1 and 4 on "WLAN BE".
  ASSERT_NE(htc_get_handle(0), nullptr);
  EXPECT_EQ(htc_get_handle(0), g_ep_ping.htc);
  for (uint32_t ce : {0u, 2u, 3u}) EXPECT_EQ(cmnos_intr_line_of(WLAN_THREAD_RT, 8 + ce), 8 + ce) << ce;
  // CONNECT and SETUP COMPLETE came in on pipe 0, READY and the responses left on pipe 2.
  for (uint32_t ce : {0u, 2u}) EXPECT_GT(cmnos_intr_count(8 + ce), 0u) << ce;
  for (uint32_t ce : {1u, 4u}) EXPECT_EQ(cmnos_intr_line_of(WLAN_THREAD_BE, 8 + ce), 8 + ce) << ce;
  // "WLAN RT" registered HTC's suspend message and started the packet log.
  EXPECT_EQ(g_cmnos_thread_msg_handlers[HTC_MSG_SUSPEND_CONTINUE].fn.dval, &_HTC_SuspendMsgHandler);
  EXPECT_NE(g_pktlog_ctxt, nullptr);
  EXPECT_EQ(g_ep_ping.s[0].ep, ep[0]);
  EXPECT_EQ(g_ep_ping.s[5].ep, ep[5]);
  EXPECT_TRUE(htc.errors.empty());
  EXPECT_EQ(sim::fatal_count(), 0);
}

TEST_F(Ping, EveryCommandThroughTheFirmware) {
  ASSERT_TRUE(StartPingMode());
  // 1: echo on another service's endpoint.
  PingHdr e;
  e.dest_svc = 4;
  e.cmd = kPingEcho;
  ASSERT_TRUE(send(0, e, Bytes(100, 0x3c)));
  auto m = take(4);
  ASSERT_TRUE(m);
  auto d = ping_decode(m->payload);
  ASSERT_TRUE(d);
  EXPECT_EQ(4, d->sent_svc);
  EXPECT_EQ(0, d->recv_svc);
  EXPECT_EQ(Bytes(100, 0x3c), Bytes(m->payload.begin() + kPingHdrLen, m->payload.end()));

  // 4: two CRC checks on service 1, one of them wrong; 3 reports them.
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
  // 2: reset.
  PingHdr r;
  r.dest_svc = 1;
  r.cmd = kPingReset;
  ASSERT_TRUE(send(1, r));
  EXPECT_EQ(std::make_pair(0u, 0u), stats(1));

  // 5: a burst of 40 asked, 32 per pass, then 5 again stops it.
  PingHdr b;
  b.dest_svc = 2;
  b.cmd = kPingBurst;
  b.burst_count = 40;
  b.burst_size = 100;
  b.burst_flags = 1;
  b.burst_bytes = 0x1234;
  ASSERT_TRUE(send(2, b));
  ASSERT_GE(htc.received(ep[2]).size(), 32u);
  uint32_t seq = 0;
  for (const RxMessage& msg : htc.received(ep[2])) {
    ASSERT_EQ(100u, msg.payload.size());
    auto h = ping_decode(msg.payload);
    EXPECT_EQ(0, std::memcmp(h->magic, kPingMagic, 4));
    EXPECT_EQ(0x1234, h->cfg_bytes_out);
    EXPECT_EQ(seq++, h->seq);
    EXPECT_EQ(34, h->payload_len);
    EXPECT_EQ(crc16_xmodem(msg.payload.data() + kPingHdrLen, 34), h->payload_crc);
    EXPECT_EQ(ping_hdr_crc(msg.payload), h->hdr_crc);
  }
  EXPECT_EQ(1, g_ep_ping.ep[ep[2]].burst_active);
  ASSERT_TRUE(send(2, b));
  EXPECT_EQ(0, g_ep_ping.ep[ep[2]].burst_active);
  // 6: a new burst stopped by command 6, which is echoed.
  ASSERT_TRUE(send(2, b));
  EXPECT_EQ(1, g_ep_ping.ep[ep[2]].burst_active);
  htc.received(ep[2]).clear();
  PingHdr s6;
  s6.dest_svc = 2;
  s6.cmd = kPingStopEcho;
  ASSERT_TRUE(send(2, s6));
  EXPECT_EQ(0, g_ep_ping.ep[ep[2]].burst_active);
  bool stop_echoed = false;
  for (const RxMessage& msg : htc.received(ep[2])) stop_echoed |= ping_decode(msg.payload)->cmd == kPingStopEcho;
  EXPECT_TRUE(stop_echoed);
  pump();
  const size_t after_stop = htc.received(ep[2]).size();
  sim::clock_advance_us(300000);  // the watchdog finds nothing to resume
  pump();
  EXPECT_EQ(after_stop, htc.received(ep[2]).size());
  EXPECT_EQ(96u, g_ep_ping.pool_count);

  // The 0x300 service, whose pipes belong to "WLAN BE", echoes to itself.
  PingHdr be;
  be.dest_svc = 5;
  be.cmd = kPingEcho;
  ASSERT_TRUE(send(5, be, Bytes(64, 0xa5)));
  auto bm = take(5);
  ASSERT_TRUE(bm);
  EXPECT_EQ(5, ping_decode(bm->payload)->recv_svc);

  // Every echo completed and its buffers went back to receive.
  EXPECT_EQ(0u, g_ep_ping.echo_outstanding);
  EXPECT_GE(g_ep_ping.echo_completed, 4u);
  EXPECT_EQ(0u, g_ep_ping.bad_input);
  EXPECT_TRUE(htc.errors.empty());
  EXPECT_EQ(sim::fatal_count(), 0);
}

TEST_F(Ping, DelayedEchoAndCreditsKeepFlowing) {
  ASSERT_TRUE(StartPingMode());
  // A 600-byte echo with the delay flag waits for the send-queue timer.
  PingHdr h;
  h.dest_svc = 3;
  h.cmd = kPingEcho;
  h.flags = 2;
  ASSERT_TRUE(send(3, h, Bytes(534, 1)));
  EXPECT_FALSE(take(3));
  sim::clock_advance_us(2000);
  pump();
  auto m = take(3);
  ASSERT_TRUE(m);
  EXPECT_EQ(600u, m->payload.size());
  // More echoes than the 4 credits the host started with: the firmware
  // returns credits in trailers as the buffers come back.
  PingHdr e;
  e.dest_svc = 0;
  e.cmd = kPingEcho;
  for (int i = 0; i < 12; i++) {
    ASSERT_TRUE(send(0, e, Bytes(20 + i, (uint8_t)i))) << i << " credits " << htc.credits(ep[0]);
    auto r = take(0);
    ASSERT_TRUE(r) << i;
    EXPECT_EQ((size_t)(kPingHdrLen + 20 + i), r->payload.size());
  }
  EXPECT_TRUE(htc.errors.empty());
  EXPECT_EQ(sim::fatal_count(), 0);
}

}  // namespace
}  // namespace e2e

// HTC over a HIF test double: handshake, receive checks, credits and
// trailers, sequence numbers and suspend.
#include "hostif/htc_test_util.h"

using namespace htc_test;

namespace {

Svc* svc_of(htc_service* s) { return reinterpret_cast<Svc*>(s); }

class HtcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    os_test::arenas_setup();
    g_fake = &hif;
    default_map(hif);
    htc_hif_attach(&kFakeOps);
    ctx = _HTC_InitEx(0, [](void* a) { static_cast<HtcTest*>(a)->setup_calls++; }, 2048, this);
  }

  void TearDown() override { g_fake = nullptr; }

  Svc& add_service(uint16_t id, uint16_t max = 1500) {
    auto s = std::make_unique<Svc>();
    s->rec.service_id = id;
    s->rec.max_msg_len = max;
    s->rec.ctx = s.get();
    s->rec.recv_ctx = [](htc_service* r, uint32_t ep, wlan_buf_desc* b) {
      svc_of(r)->rx.push_back({ep, flatten(b)});
      svc_of(r)->rx_bufs.push_back(b);
    };
    s->rec.send_done_ctx = [](htc_service* r, uint32_t, wlan_buf_desc* c) {
      for (; c; c = c->next) svc_of(r)->done.push_back(c);
    };
    s->rec.connect = [](htc_service* r, uint32_t, const uint8_t*, uint32_t, uint8_t*, uint32_t*) -> uint32_t {
      return svc_of(r)->connect_status;
    };
    _HTC_RegisterService(ctx, &s->rec);
    svcs.push_back(std::move(s));
    return *svcs.back();
  }

  // Gives `n` receive buffers to HTC before it starts and starts it.
  void start(uint32_t n = 8) {
    for (uint32_t i = 0; i < n; i++) _HTC_PipeReturnBuffers(ctx, 0, bufs.make());
    _HTC_PipeReady(ctx);
  }

  // Delivers a host frame on `pipe` in a buffer HTC posted there.
  void host_send(uint32_t pipe, const Bytes& f, int32_t received = -1) {
    ASSERT_FALSE(hif.posted[pipe].empty()) << "no receive buffer on pipe " << pipe;
    wlan_buf_desc* d = hif.posted[pipe].front();
    hif.posted[pipe].pop_front();
    memcpy(d->data, f.data(), f.size());
    d->length = (uint16_t)(received >= 0 ? received : (int32_t)f.size());
    HifLayerRecvCallback(pipe, 0, d, ctx, 1);
  }

  // Completes every send so far, in order.
  void complete_all() {
    std::vector<Sent> s;
    s.swap(hif.sent);
    for (auto& x : s) HifLayerSendDoneCallback(x.chain, ctx, 1);
    done_sends.insert(done_sends.end(), s.begin(), s.end());
  }

  // Connects a service and returns the response bytes (after the HTC header).
  Bytes connect(uint16_t svc, uint16_t flags, const Bytes& meta = {}, int meta_len = -1) {
    size_t before = hif.sent.size();
    host_send(0, frame(0, 0, connect_msg(svc, flags, meta, meta_len)));
    if (hif.sent.size() == before) return {};
    Bytes r = hif.sent.back().bytes;
    complete_all();
    return Bytes(r.begin() + HTC_HDR_LEN, r.end());
  }

  void setup_complete(uint8_t flags = 0) {
    host_send(0, frame(0, 0, setup_complete_msg(flags)));
    complete_all();
  }

  // Sends a payload of `len` bytes on `ep` from a fresh buffer.
  wlan_buf_desc* target_send(uint32_t ep, uint32_t len, uint32_t capacity = WLAN_BUF_LARGE_CAPACITY) {
    wlan_buf_desc* d = bufs.make(capacity);
    memset(d->data, 0x5a, len);
    d->length = (uint16_t)len;
    _CompleteHTCMsg(ctx, ep, d);
    return d;
  }

  FakeHif hif;
  BufArena bufs;
  htc_handle_t ctx = nullptr;
  std::vector<std::unique_ptr<Svc>> svcs;
  std::vector<Sent> done_sends;
  int setup_calls = 0;
};

uint16_t u16(const Bytes& b, size_t off) { return (uint16_t)(b[off] | b[off + 1] << 8); }

TEST_F(HtcTest, ReadyAndHandshake) {
  Svc& wmi = add_service(0x100, 2040);
  start(8);
  ASSERT_EQ(1u, hif.sent.size());
  const Bytes& r = hif.sent[0].bytes;
  EXPECT_EQ(2u, hif.sent[0].pipe);
  ASSERT_EQ(HTC_HDR_LEN + HTC_READY_LEN, r.size());
  EXPECT_EQ(0, r[0]);
  EXPECT_EQ(12, u16(r, 2));
  EXPECT_EQ(HTC_MSG_READY_ID, u16(r, 8));
  EXPECT_EQ(8, u16(r, 10));         // buffers pooled so far
  EXPECT_EQ(2048 + 8, u16(r, 12));  // credit size
  EXPECT_EQ(22, r[14]);
  EXPECT_EQ(1, r[16]);
  EXPECT_EQ(1u, hif.posted[0].size());  // the control receive buffer
  complete_all();

  Bytes rsp = connect(0x100, 2 << 8);
  ASSERT_EQ(HTC_CONNECT_RSP_LEN, rsp.size());
  EXPECT_EQ(HTC_MSG_CONNECT_SERVICE_RESPONSE_ID, u16(rsp, 0));
  EXPECT_EQ(0x100, u16(rsp, 2));
  EXPECT_EQ(HTC_SERVICE_SUCCESS, rsp[4]);
  EXPECT_EQ(1, rsp[5]);
  EXPECT_EQ(2040, u16(rsp, 6));
  EXPECT_TRUE(wmi.rec.flags & HTC_SERVICE_CONNECTED);

  setup_complete();
  EXPECT_EQ(1, setup_calls);
  EXPECT_EQ(2u, hif.posted[3].size());  // the two buffers endpoint 1 asked for
  host_send(3, frame(1, 0, {1, 2, 3}));
  ASSERT_EQ(1u, wmi.rx.size());
  EXPECT_EQ(1u, wmi.rx[0].first);
  EXPECT_EQ((Bytes{1, 2, 3}), wmi.rx[0].second);
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(HtcTest, ConnectRefusals) {
  add_service(0x100);
  Svc& refusing = add_service(0x101);
  refusing.connect_status = 9;
  start(6);
  complete_all();
  // Unknown service: status 1, no endpoint.
  Bytes r = connect(0x777, 0);
  EXPECT_EQ(HTC_SERVICE_NOT_FOUND, r[4]);
  EXPECT_EQ(0, r[5]);
  // The connect callback's refusal is the status.
  r = connect(0x101, 0);
  EXPECT_EQ(9, r[4]);
  // Buffer requests beyond the free list (5 left after the control buffer): status 4, no endpoint.
  r = connect(0x100, 6 << 8);
  EXPECT_EQ(HTC_SERVICE_NO_RECV_BUFFERS, r[4]);
  EXPECT_EQ(0, r[5]);
  r = connect(0x100, 3 << 8);
  EXPECT_EQ(HTC_SERVICE_SUCCESS, r[4]);
  EXPECT_EQ(1, r[5]);
  r = connect(0x100, 3 << 8);  // 3 + 3 > 5
  EXPECT_EQ(HTC_SERVICE_NO_RECV_BUFFERS, r[4]);
  // The receive pipe's ring: 32 entries hold 31 buffers, one is the control buffer's pipe... pipe 3 here.
  hif.entries = 4;
  r = connect(0x100, 2 << 8);  // 2 + 3 promised on pipe 3 > 3 free entries
  EXPECT_EQ(HTC_SERVICE_NO_RECV_BUFFERS, r[4]);
  // Metadata length above the message: dropped, no response.
  EXPECT_TRUE(connect(0x100, 0, {1, 2}, 20).empty());
  // Shorter than 8 bytes: dropped.
  size_t before = hif.sent.size();
  host_send(0, frame(0, 0, {2, 0, 0, 1}));
  EXPECT_EQ(before, hif.sent.size());
  setup_complete();
  EXPECT_EQ(3u, hif.posted[3].size());
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(HtcTest, TwentySecondConnectionGetsStatus3) {
  add_service(0x100);
  start(2);
  complete_all();
  for (int i = 1; i <= 21; i++) ASSERT_EQ(i, connect(0x100, 0)[5]);
  Bytes r = connect(0x100, 0);
  EXPECT_EQ(HTC_SERVICE_NO_RESOURCES, r[4]);
}

TEST_F(HtcTest, RefillAndSetupDoneCallbacks) {
  Svc& a = add_service(0x100);
  Svc& b = add_service(0x101);
  a.rec.refill = [](uint32_t) { g_fake->serviced += 100; };
  a.rec.setup_done = [](uint32_t) { g_fake->woken += 10; };
  start(4);
  complete_all();
  connect(0x100, 0);  // asks for none: refill is called
  connect(0x101, 0);  // asks for none, no refill: nothing is called
  setup_complete();
  EXPECT_EQ(100, hif.serviced);
  EXPECT_EQ(10, hif.woken);
  (void)b;
  EXPECT_EQ(0, sim::fatal_count());
}

// Every host frame that must not be delivered: dropped, its buffer posted again.
TEST_F(HtcTest, ReceiveProtocolErrorsAreDropped) {
  Svc& wmi = add_service(0x100, 100);
  Svc& pktlog = add_service(0x600, 1024);
  Svc& htt = add_service(0x300, 100);
  static htc_service mute{};  // a receive pipe, but no receive callback
  mute.service_id = 0x102;
  mute.max_msg_len = 100;
  _HTC_RegisterService(ctx, &mute);
  start(12);
  complete_all();
  connect(0x100, 3 << 8);  // ep 1, pipe 3
  connect(0x600, 0);       // ep 2, send only
  connect(0x300, 3 << 8);  // ep 3, pipe 4
  connect(0x102, 0);       // ep 4, pipe 3
  setup_complete();
  struct Case {
    const char* what;
    uint32_t pipe;
    Bytes f;
    int32_t received;
  };
  const Case cases[] = {
      {"shorter than the header", 3, frame(1, 0, {}), 5},
      {"header length above the bytes received", 3, frame(1, 0, Bytes(10, 1), 60), -1},
      {"length above the service maximum", 3, frame(1, 0, Bytes(101, 1)), -1},
      {"endpoint above 21", 3, frame(22, 0, {1}), -1},
      {"endpoint 0xff", 3, frame(0xff, 0, {1}), -1},
      {"endpoint with no service", 3, frame(9, 0, {1}), -1},
      {"send-only service", 3, frame(2, 0, {1}), -1},
      {"another service's pipe", 3, frame(3, 0, {1}), -1},
      {"service without a receive callback", 3, frame(4, 0, {1}), -1},
  };
  for (const Case& c : cases) {
    size_t posted = hif.posted[c.pipe].size();
    host_send(c.pipe, c.f, c.received);
    EXPECT_EQ(posted, hif.posted[c.pipe].size()) << c.what;
  }
  EXPECT_TRUE(wmi.rx.empty());
  EXPECT_TRUE(pktlog.rx.empty());
  EXPECT_TRUE(htt.rx.empty());
  // A good frame still passes.
  host_send(3, frame(1, 0, Bytes(100, 7)));
  EXPECT_EQ(1u, wmi.rx.size());
  EXPECT_EQ(0, sim::fatal_count());
}

class HtcRunning : public HtcTest {
 protected:
  void SetUp() override {
    HtcTest::SetUp();
    wmi = &add_service(0x100, 2040);
    htt = &add_service(0x300, 2040);
    start(16);
    complete_all();
    connect(0x100, 4 << 8);  // ep 1
    connect(0x300, 4 << 8);  // ep 2
    setup_complete();
    done_sends.clear();
  }

  // The host sends `n` messages on WMI; the service keeps them.
  void host_wmi(uint32_t n, uint8_t flags = 0) {
    for (uint32_t i = 0; i < n; i++) host_send(3, frame(1, flags, {1, 2, 3, 4}));
  }
  // The service gives the buffers back.
  void wmi_return(uint32_t n) {
    for (uint32_t i = 0; i < n; i++) {
      wlan_buf_desc* d = wmi->rx_bufs.front();
      wmi->rx_bufs.erase(wmi->rx_bufs.begin());
      d->data -= HTC_HDR_LEN;
      _HTC_PipeReturnBuffers(ctx, 1, d);
    }
  }
  // The credit entries of the trailer of a sent message: {ep, credits}.
  static std::vector<std::pair<int, int>> trailer(const Bytes& m) {
    std::vector<std::pair<int, int>> out;
    if (!(m[1] & HTC_FLAG_RECV_TRAILER)) return out;
    size_t tl = m[4];
    size_t start = m.size() - tl;
    EXPECT_EQ(HTC_RECORD_CREDITS, m[start]);
    for (size_t i = start + 4; i < m.size(); i += 4) out.push_back({m[i], m[i + 1]});
    EXPECT_EQ(tl - 4, m[start + 1]);
    return out;
  }

  Svc* wmi = nullptr;
  Svc* htt = nullptr;
};

TEST_F(HtcRunning, ReturnedBuffersRideOnTheNextMessage) {
  host_wmi(3);
  wmi_return(3);
  EXPECT_TRUE(hif.sent.empty());  // below the threshold of 4, not asked
  target_send(2, 40);             // an HTT message carries WMI's credits
  ASSERT_EQ(1u, hif.sent.size());
  EXPECT_EQ(1u, hif.sent[0].pipe);
  auto t = trailer(hif.sent[0].bytes);
  ASSERT_EQ(1u, t.size());
  EXPECT_EQ(1, t[0].first);
  EXPECT_EQ(3, t[0].second);
  EXPECT_EQ(40 + 8, u16(hif.sent[0].bytes, 2));
  EXPECT_EQ(1, htc_recv_history(0)->type);
  // Completion strips the header and trailer room stays with the buffer.
  complete_all();
  ASSERT_EQ(1u, htt->done.size());
  // Nothing left to report: the next message has no trailer.
  target_send(2, 40);
  EXPECT_TRUE(trailer(hif.sent.back().bytes).empty());
}

TEST_F(HtcRunning, SevenBytesOfRoomGoWithoutTrailer) {
  host_wmi(1);
  wmi_return(1);
  target_send(2, 100, WLAN_BUF_LARGE_DATA_OFFSET + 100 + 7);
  EXPECT_TRUE(trailer(hif.sent.back().bytes).empty());
  target_send(2, 100, WLAN_BUF_LARGE_DATA_OFFSET + 100 + 8);
  auto t = trailer(hif.sent.back().bytes);
  ASSERT_EQ(1u, t.size());
  EXPECT_EQ(1, t[0].second);
}

TEST_F(HtcRunning, CreditReportsWhenAskedOrAtTheThreshold) {
  host_wmi(3);
  wmi_return(3);
  EXPECT_TRUE(hif.sent.empty());  // 3 credits, not asked: they wait
  host_wmi(1, HTC_FLAG_NEED_CREDIT_UPDATE);
  EXPECT_EQ(0, htc_recv_history(1)->type);
  ASSERT_EQ(1u, hif.sent.size());  // asked: a separate credit report on endpoint 0
  const Bytes& m = hif.sent[0].bytes;
  EXPECT_EQ(0, m[0]);
  EXPECT_EQ(HTC_RECORD_HDR_LEN + HTC_CREDIT_ENTRY_LEN, m.size() - HTC_HDR_LEN);
  auto t = trailer(m);
  ASSERT_EQ(1u, t.size());
  EXPECT_EQ(1, t[0].first);
  EXPECT_EQ(3, t[0].second);
  complete_all();
  EXPECT_EQ(2, htc_recv_history(0)->type);
  // Not asked, but the credits reach the threshold of 4.
  wmi_return(1);
  ASSERT_TRUE(hif.sent.empty());
  host_wmi(3);
  wmi_return(3);
  ASSERT_EQ(1u, hif.sent.size());
  t = trailer(hif.sent[0].bytes);
  ASSERT_EQ(1u, t.size());
  EXPECT_EQ(4, t[0].second);
  complete_all();
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(HtcRunning, CreditsAbove255AreKeptForTheNextReport) {
  // 300 buffers come back to endpoint 1 (the pipe's ring is the double's).
  ctx->ep[1].report_threshold = 0;
  for (int i = 0; i < 300; i++) _HTC_PipeReturnBuffers(ctx, 1, bufs.make());
  target_send(2, 10);
  auto t = trailer(hif.sent.back().bytes);
  ASSERT_EQ(1u, t.size());
  EXPECT_EQ(255, t[0].second);
  target_send(2, 10);
  t = trailer(hif.sent.back().bytes);
  ASSERT_EQ(1u, t.size());
  EXPECT_EQ(45, t[0].second);
  target_send(2, 10);
  EXPECT_TRUE(trailer(hif.sent.back().bytes).empty());
}

TEST_F(HtcRunning, SequenceNumbersWrapPerSendClass) {
  // Endpoint 2 (HTT) sends on pipe 1, endpoint 1 on pipe 2: both class 9 in
  // the default flags, so they share a counter; the control endpoint too.
  uint32_t first = ctx->class9_seq;
  for (uint32_t i = 0; i < 70; i++) target_send(2, 4);
  for (uint32_t i = 0; i < 70; i++) EXPECT_EQ((first + i) % 64, hif.sent[i].bytes[5]) << i;
  complete_all();
  EXPECT_EQ(0u, ctx->class9_outstanding);
}

TEST(HtcClass, PipeFlagsSelectTheSendClass) {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  sim::fatal_set_test_mode(true);
  os_test::arenas_setup();
  FakeHif hif;
  g_fake = &hif;
  default_map(hif);
  hif.flags[1] = 0x20;  // HTT's send pipe: class 0
  htc_hif_attach(&kFakeOps);
  htc_handle_t ctx = _HTC_Init(0, nullptr, 2048);
  static htc_service htt{};
  htt.service_id = 0x300;
  htt.max_msg_len = 100;
  htt.recv = [](uint32_t, wlan_buf_desc*) {};
  _HTC_RegisterService(ctx, &htt);
  BufArena bufs;
  _HTC_PipeReturnBuffers(ctx, 0, bufs.make());
  _HTC_PipeReady(ctx);
  wlan_buf_desc* d = hif.posted[0].front();
  Bytes f = frame(0, 0, connect_msg(0x300, 0));
  memcpy(d->data, f.data(), f.size());
  d->length = (uint16_t)f.size();
  HifLayerRecvCallback(0, 0, d, ctx, 1);
  EXPECT_EQ(0u, ctx->ep[1].send_class);
  for (int i = 0; i < 65; i++) {
    wlan_buf_desc* m = bufs.make();
    m->length = 1;
    _CompleteHTCMsg(ctx, 1, m);
    EXPECT_EQ(i % 64, hif.sent.back().bytes[5]);
  }
  EXPECT_EQ(65u, ctx->cls[0].outstanding);
  g_fake = nullptr;
}

TEST_F(HtcRunning, SuspendedEventsCompleteLocallyWhileCreditReportsGo) {
  _HTC_SuspendSend(ctx, 1, 0, 0);  // nothing outstanding: SUSPEND COMPLETE at once
  EXPECT_EQ(HTC_SUSPEND_COMPLETE_SENT, ctx->suspend_state);
  ASSERT_EQ(1u, hif.sent.size());
  EXPECT_EQ(HTC_MSG_SEND_SUSPEND_COMPLETE, u16(hif.sent[0].bytes, 8));
  // A WMI event in state 2 completes without reaching the host.
  target_send(1, 20);
  EXPECT_EQ(1u, hif.sent.size());
  EXPECT_EQ(1u, wmi->done.size());
  // A credit report still goes out.
  host_wmi(4, HTC_FLAG_NEED_CREDIT_UPDATE);
  wmi_return(4);
  ASSERT_EQ(2u, hif.sent.size());
  EXPECT_EQ(0, hif.sent[1].bytes[0]);
  // SUSPEND COMPLETE completes while the report is still out: suspended
  // once the report completes too.
  complete_all();
  EXPECT_EQ(HTC_SUSPENDED, ctx->suspend_state);
  EXPECT_EQ(1, hif.suspended);
  _HTC_SuspendSend(ctx, 0, 0, 0);
  EXPECT_EQ(HTC_SUSPEND_ACTIVE, ctx->suspend_state);
  EXPECT_EQ(0, sim::fatal_count());
}

// A suspend marked as leaving the host awake loses nothing: a message while
// SUSPEND COMPLETE is in flight goes out and the link suspends after it; a
// message on the suspended link resumes it and goes out; the resume that
// follows finds the link back. The next suspend, unmarked, completes
// messages unsent again.
TEST_F(HtcRunning, HostAwakeSuspendSendsAndResumesTheLink) {
  ASSERT_EQ(ctx, htc_get_handle(0));
  htc_suspend_host_awake_next();
  hif_suspend_op(1, 0, 0);
  ASSERT_EQ(HTC_SUSPEND_COMPLETE_SENT, ctx->suspend_state);
  target_send(1, 20);
  ASSERT_EQ(2u, hif.sent.size()) << "SUSPEND COMPLETE, then the event";
  EXPECT_EQ(1, hif.sent[1].bytes[0]);
  EXPECT_TRUE(wmi->done.empty());
  complete_all();
  EXPECT_EQ(HTC_SUSPENDED, ctx->suspend_state);
  EXPECT_EQ(1, hif.suspended);

  target_send(1, 20);
  ASSERT_EQ(1u, hif.sent.size()) << "the event on the suspended link";
  EXPECT_EQ(1, hif.sent[0].bytes[0]);
  EXPECT_EQ(HTC_SUSPEND_ACTIVE, ctx->suspend_state);
  complete_all();
  hif_suspend_op(0, 0, 0);
  EXPECT_EQ(HTC_SUSPEND_ACTIVE, ctx->suspend_state);

  hif_suspend_op(1, 0, 0);
  complete_all();
  ASSERT_EQ(HTC_SUSPENDED, ctx->suspend_state);
  const size_t sent = hif.sent.size(), done = wmi->done.size();
  target_send(1, 20);
  EXPECT_EQ(sent, hif.sent.size()) << "host asleep: completed unsent";
  EXPECT_EQ(done + 1, wmi->done.size());
  EXPECT_EQ(HTC_SUSPENDED, ctx->suspend_state);
  hif_suspend_op(0, 0, 0);
  EXPECT_EQ(HTC_SUSPEND_ACTIVE, ctx->suspend_state);
  EXPECT_EQ(0, sim::fatal_count());
}

// A resume that meets a host-awake suspend still under way is refused, and
// the suspend keeps its mark: the first message afterwards brings the link
// back instead of being lost.
TEST_F(HtcRunning, ResumeDuringAHostAwakeSuspendKeepsItsMark) {
  htc_suspend_host_awake_next();
  hif_suspend_op(1, 0, 0);
  hif_suspend_op(0, 0, 0);
  EXPECT_EQ(HTC_SUSPEND_COMPLETE_SENT, ctx->suspend_state);
  complete_all();
  ASSERT_EQ(HTC_SUSPENDED, ctx->suspend_state);
  target_send(1, 20);
  EXPECT_EQ(1u, hif.sent.size());
  EXPECT_TRUE(wmi->done.empty());
  EXPECT_EQ(HTC_SUSPEND_ACTIVE, ctx->suspend_state);
}

TEST_F(HtcRunning, SuspendDrainsOutstandingSendsFirst) {
  target_send(1, 20);
  _HTC_SuspendSend(ctx, 1, 1, 1);  // no HIF notify, wake through HIF
  EXPECT_EQ(HTC_SUSPEND_DRAINING, ctx->suspend_state);
  EXPECT_EQ(1u, hif.sent.size());
  complete_all();  // the last send completes: continue (no WLAN threads: at once)
  EXPECT_EQ(HTC_SUSPEND_COMPLETE_SENT, ctx->suspend_state);
  ASSERT_EQ(1u, hif.sent.size());
  EXPECT_EQ(HTC_MSG_SEND_SUSPEND_COMPLETE, u16(hif.sent[0].bytes, 8));
  complete_all();
  EXPECT_EQ(HTC_SUSPENDED, ctx->suspend_state);
  EXPECT_EQ(0, hif.suspended);  // option bit 1
  _HTC_WakeUp(ctx);
  EXPECT_EQ(1, hif.woken);     // option bit 2: the HIF wake operation
  _HTC_SuspendSend(ctx, 0, 0, 0);
  EXPECT_EQ(2, hif.woken);
  EXPECT_EQ(HTC_SUSPEND_ACTIVE, ctx->suspend_state);
}

TEST_F(HtcRunning, ResumeWhenNotSuspendedIsRefused) {
  _HTC_SuspendSend(ctx, 0, 0, 0);
  EXPECT_EQ(HTC_SUSPEND_ACTIVE, ctx->suspend_state);
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(HtcRunning, PausedEndpointQueuesUntilResumed) {
  _HTC_PauseRecv(ctx, 1);
  host_wmi(2);
  EXPECT_TRUE(wmi->rx.empty());
  _HTCPipeDequeuePausedRecv(ctx, 1);
  EXPECT_EQ(2u, wmi->rx.size());
}

TEST_F(HtcRunning, UnexpectedControlMessagesAreDropped) {
  // Endpoint 0 has no receive buffer after setup; give it one.
  _HTC_PipeReturnBuffers(ctx, 0, bufs.make());
  complete_all();
  size_t before = hif.sent.size();
  host_send(0, frame(0, 0, setup_complete_msg()));  // second SETUP COMPLETE
  EXPECT_EQ(before, hif.sent.size());
  complete_all();
  host_send(0, frame(0, 0, le16(HTC_MSG_WAKEUP)));
  complete_all();
  host_send(0, frame(0, 0, {}));  // empty control message
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace

namespace {

TEST_F(HtcRunning, AnEmptyReturnedBufferIsPostedAgain) {
  size_t before = hif.posted[3].size();
  wlan_buf_desc* d = hif.posted[3].front();
  hif.posted[3].pop_front();
  d->length = 0;
  HifLayerRecvCallback(3, 0, d, ctx, 1);
  EXPECT_EQ(before, hif.posted[3].size());
  EXPECT_EQ(2048, hif.posted[3].back()->length);
  EXPECT_TRUE(wmi->rx.empty());
}

// A batch of frames for two endpoints on one pipe reaches each service in
// order, a plain receive callback once per buffer.
TEST_F(HtcTest, MixedBatchIsDeliveredPerEndpoint) {
  static std::vector<std::pair<uint32_t, uint32_t>> got;  // {endpoint, batch size}
  got.clear();
  static htc_service batch{};
  batch.service_id = 0x101;
  batch.max_msg_len = 100;
  batch.batch_recv = [](uint32_t ep, wlan_buf_desc**, uint32_t n) { got.push_back({ep, n}); };
  static htc_service plain{};
  plain.service_id = 0x102;
  plain.max_msg_len = 100;
  plain.recv = [](uint32_t ep, wlan_buf_desc*) { got.push_back({ep, 1}); };
  _HTC_RegisterService(ctx, &batch);
  _HTC_RegisterService(ctx, &plain);
  start(12);
  complete_all();
  connect(0x101, 5 << 8);  // ep 1
  connect(0x102, 5 << 8);  // ep 2
  setup_complete();
  // One HIF batch: ep 1, ep 1, ep 2, ep 2, ep 1.
  const uint8_t eps[] = {1, 1, 2, 2, 1};
  wlan_buf_desc* head = nullptr;
  wlan_buf_desc* tail = nullptr;
  for (uint8_t e : eps) {
    wlan_buf_desc* d = hif.posted[3].front();
    hif.posted[3].pop_front();
    Bytes f = frame(e, 0, {e});
    memcpy(d->data, f.data(), f.size());
    d->length = (uint16_t)f.size();
    d->next = nullptr;
    (tail ? tail->next : head) = d;
    tail = d;
  }
  HifLayerRecvCallback(3, 0, head, ctx, 1);
  const std::vector<std::pair<uint32_t, uint32_t>> want = {{1, 2}, {2, 1}, {2, 1}, {1, 1}};
  EXPECT_EQ(want, got);
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace

namespace {

// A host that reads none of its CONNECT responses: the four control buffers
// hold READY and three responses, and the next CONNECT is dropped (logged)
// instead of stopping the firmware. Once the host takes them, connects work.
TEST_F(HtcTest, ConnectWithEveryControlBufferHeldIsDropped) {
  add_service(0x100);
  start(8);
  for (int i = 0; i < 3; i++) host_send(0, frame(0, 0, connect_msg(0x100, 0)));
  ASSERT_EQ(1u + 3, hif.sent.size());
  host_send(0, frame(0, 0, connect_msg(0x100, 0)));
  EXPECT_EQ(1u + 3, hif.sent.size());
  EXPECT_EQ(1u, hif.posted[0].size());  // the request buffer is posted again
  EXPECT_EQ(0, sim::fatal_count());
  complete_all();
  Bytes r = connect(0x100, 0);
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(HTC_SERVICE_SUCCESS, r[4]);
  EXPECT_EQ(4, r[5]);  // endpoints 1 to 3 went to the answered requests
}

// Host maps HTC cannot run: without both control pipes HTC does not start;
// a service on a pipe HIF refused is refused at connect. All logged, none fatal.
TEST_F(HtcTest, PipesThatCannotBeSetUpAreRefused) {
  struct Case {
    const char* what;
    std::function<void(FakeHif&)> edit;
    bool starts;
  };
  const Case cases[] = {
      {"control service not mapped",
       [](FakeHif& f) {
         f.map.erase({0x0001, 1});
         f.map.erase({0x0001, 2});
       },
       false},
      {"control send pipe only", [](FakeHif& f) { f.map.erase({0x0001, 2}); }, false},
      {"control receive pipe refused", [](FakeHif& f) { f.failing_setups.insert({0, 2}); }, false},
      {"control send pipe refused", [](FakeHif& f) { f.failing_setups.insert({2, 1}); }, false},
      {"HTT receive pipe refused", [](FakeHif& f) { f.failing_setups.insert({4, 2}); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHif fresh;
    g_fake = &fresh;
    default_map(fresh);
    c.edit(fresh);
    htc_handle_t h = _HTC_Init(0, nullptr, 2048);
    static htc_service htt, wmi;
    htt = {};
    htt.service_id = 0x300;
    htt.max_msg_len = 100;
    htt.recv = [](uint32_t, wlan_buf_desc*) {};
    wmi = htt;
    wmi.service_id = 0x100;
    _HTC_RegisterService(h, &htt);
    _HTC_RegisterService(h, &wmi);
    for (int i = 0; i < 4; i++) _HTC_PipeReturnBuffers(h, 0, bufs.make());
    _HTC_PipeReady(h);
    EXPECT_EQ(c.starts ? 1u : 0u, fresh.sent.size());
    EXPECT_EQ(c.starts ? 1u : 0u, fresh.posted[0].size());
    if (c.starts) {
      for (auto [svc, status] : {std::pair<uint16_t, uint8_t>{0x300, HTC_SERVICE_NO_PIPE}, {0x100, HTC_SERVICE_SUCCESS}}) {
        wlan_buf_desc* d = fresh.posted[0].front();
        fresh.posted[0].pop_front();
        Bytes f = frame(0, 0, connect_msg(svc, 0));
        memcpy(d->data, f.data(), f.size());
        d->length = (uint16_t)f.size();
        HifLayerRecvCallback(0, 0, d, h, 1);
        EXPECT_EQ(status, fresh.sent.back().bytes[8 + 4]) << std::hex << svc;
      }
    }
    EXPECT_EQ(0, sim::fatal_count());
  }
  g_fake = &hif;
}

// A service the host's map gives no target-to-host pipe: its messages are
// completed unsent (logged), and take none of the credits waiting for the host.
TEST_F(HtcTest, MessageForAnEndpointWithoutSendPipeCompletesUnsent) {
  hif.map.erase({0x101, 1});
  Svc& wmi = add_service(0x100);
  Svc& rx_only = add_service(0x101);
  start(8);
  complete_all();
  connect(0x100, 2 << 8);  // ep 1
  connect(0x101, 2 << 8);  // ep 2
  setup_complete();
  host_send(3, frame(1, 0, {1}));
  wlan_buf_desc* b = wmi.rx_bufs.front();
  b->data -= HTC_HDR_LEN;
  _HTC_PipeReturnBuffers(ctx, 1, b);  // one credit for endpoint 1, waiting
  ASSERT_TRUE(hif.sent.empty());
  wlan_buf_desc* m = target_send(2, 30);
  EXPECT_TRUE(hif.sent.empty());
  ASSERT_EQ(1u, rx_only.done.size());
  EXPECT_EQ(m, rx_only.done[0]);
  EXPECT_EQ(30u, m->length);  // handed back as it was given
  target_send(1, 10);
  ASSERT_EQ(1u, hif.sent.size());
  EXPECT_EQ(HTC_FLAG_RECV_TRAILER, hif.sent[0].bytes[1] & HTC_FLAG_RECV_TRAILER);
  EXPECT_EQ(0, sim::fatal_count());
}

// The host asked for credits but none are due, and nothing is in flight: the
// suspend drains nothing and goes on to SUSPEND COMPLETE at once.
TEST_F(HtcRunning, SuspendDrainingForARequestedReportWithNothingInFlightFinishes) {
  host_wmi(1, HTC_FLAG_NEED_CREDIT_UPDATE);  // the service keeps the buffer: nothing to report
  ASSERT_TRUE(hif.sent.empty());
  ASSERT_NE(0u, ctx->report_requested_mask);
  _HTC_SuspendSend(ctx, 1, 0, 0);
  EXPECT_EQ(HTC_SUSPEND_COMPLETE_SENT, ctx->suspend_state);
  ASSERT_EQ(1u, hif.sent.size());
  EXPECT_EQ(HTC_MSG_SEND_SUSPEND_COMPLETE, u16(hif.sent[0].bytes, 8));
  complete_all();
  EXPECT_EQ(HTC_SUSPENDED, ctx->suspend_state);
}

// Buffers given back while suspended keep their credits: the event completed
// locally meanwhile takes neither them nor a sequence number, and the first
// message after the resume carries them to the host.
TEST_F(HtcRunning, CreditsOfBuffersReturnedWhileSuspendedSurvive) {
  host_wmi(2);
  _HTC_SuspendSend(ctx, 1, 0, 0);
  complete_all();
  ASSERT_EQ(HTC_SUSPENDED, ctx->suspend_state);
  wmi_return(2);  // below the threshold, not asked: the credits wait
  ASSERT_TRUE(hif.sent.empty());
  const uint32_t seq = ctx->class9_seq;
  target_send(1, 20);  // completes locally
  EXPECT_TRUE(hif.sent.empty());
  EXPECT_EQ(seq, ctx->class9_seq);
  _HTC_SuspendSend(ctx, 0, 0, 0);
  target_send(1, 20);
  ASSERT_EQ(1u, hif.sent.size());
  EXPECT_EQ(seq % 64, hif.sent[0].bytes[5]);
  auto t = trailer(hif.sent[0].bytes);
  ASSERT_EQ(1u, t.size());
  EXPECT_EQ(std::make_pair(1, 2), t[0]);
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace

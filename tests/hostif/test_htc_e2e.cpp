// HTC end to end: the firmware's HTC over the real HIF and copy-engine model,
// driven by the host end of HTC (host/htc) over the host end of the pipes
// (host/ce): the full handshake, credit flow under load, suspend and resume
// with queued messages, and the host protocol errors.
#include <mutex>

#include "ce/ce_host.h"
#include "ce_test_util.h"
#include "hostif/htc/htc_api.h"
#include "hostif/htc/htc_wire.h"
#include "hostif/htc/pktlog.h"
#include "htc/htc_host.h"

using namespace ce_test;
using host::htc::Bytes;
using host::htc::HtcHost;

namespace {

// A firmware service that keeps what it receives until the test gives it back.
struct KeepSvc {
  htc_service rec{};
  std::mutex m;
  std::vector<std::pair<uint32_t, wlan_buf_desc*>> held;
  std::vector<Bytes> got;
  std::vector<wlan_buf_desc*> done;
};
KeepSvc* g_wmi;
KeepSvc* g_htt;

class HtcE2E : public CeFixture {
 protected:
  void SetUp() override {
    CeFixture::SetUp();
    g_setup_done = 0;
    g_wmi = &wmi;
    g_htt = &htt;
    // The "WLAN RT" thread entry registers HTC's suspend continuation.
    wlan_thread_msg_handler_register_dval_dptr1_dptr2(HTC_MSG_SUSPEND_CONTINUE, _HTC_SuspendMsgHandler);
    for (KeepSvc* s : {&wmi, &htt}) {
      s->rec.service_id = s == &wmi ? 0x100 : 0x300;
      s->rec.max_msg_len = 1500;
      s->rec.ctx = s;
      s->rec.recv_ctx = [](htc_service* r, uint32_t ep, wlan_buf_desc* b) {
        auto* k = static_cast<KeepSvc*>(r->ctx);
        std::lock_guard<std::mutex> g(k->m);
        k->got.emplace_back(b->data, b->data + b->length);
        k->held.push_back({ep, b});
      };
      s->rec.send_done_ctx = [](htc_service* r, uint32_t, wlan_buf_desc* c) {
        auto* k = static_cast<KeepSvc*>(r->ctx);
        std::lock_guard<std::mutex> g(k->m);
        for (; c; c = c->next) k->done.push_back(c);
      };
    }
    for (uint32_t p : {0u, 1u, 2u, 3u, 4u}) ce.open(p);
    ce.post_rx(1, 16);
    ce.post_rx(2, 16);
    run_on(WLAN_THREAD_RT, [this] {
      htc_module_install();
      htc_hif_attach_default();
      ctx = _HTC_Init(0, [] { g_setup_done++; }, 2048);
      _HTC_RegisterService(ctx, &wmi.rec);
      _HTC_RegisterService(ctx, &htt.rec);
      register_more();
      for (int i = 0; i < 16; i++) _HTC_PipeReturnBuffers(ctx, 0, new_buf().desc);
      _HTC_PipeReady(ctx);
    });
    host.set_tx_pipe(0x0001, 0);
    host.set_tx_pipe(0x100, 3);
    host.set_tx_pipe(0x300, 4);
  }

  void TearDown() override {
    if (HasFailure())
      for (const auto& e : host.errors) std::fprintf(stderr, "  host: %s\n", e.c_str());
  }
  // Services of a test's own, registered on "WLAN RT" before HTC starts.
  virtual void register_more() {}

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

  // Handshake: READY, WMI and HTT with 4 receive buffers each, SETUP COMPLETE.
  void handshake() {
    ASSERT_TRUE(host.wait_ready());
    auto r = host.connect(0x100, 4 << 8);
    ASSERT_TRUE(r && r->status == 0);
    r = host.connect(0x300, 4 << 8);
    ASSERT_TRUE(r && r->status == 0);
    ASSERT_TRUE(host.setup_complete());
    wmi_ep = host.endpoint_of(0x100);
    htt_ep = host.endpoint_of(0x300);
  }

  // The firmware service gives `n` held buffers back (on the thread of its pipe).
  void give_back(KeepSvc& s, size_t n) {
    uint32_t thread = &s == &wmi ? WLAN_THREAD_RT : WLAN_THREAD_BE;
    run_on(thread, [&] {
      std::lock_guard<std::mutex> g(s.m);
      for (size_t i = 0; i < n && !s.held.empty(); i++) {
        auto [ep, b] = s.held.front();
        s.held.erase(s.held.begin());
        b->data -= 8;
        _HTC_PipeReturnBuffers(ctx, ep, b);
      }
    });
    pump();
  }

  // The firmware sends `len` bytes on an endpoint (on the given thread).
  void target_send(uint32_t ep, uint32_t len, uint32_t thread = WLAN_THREAD_RT) {
    run_on(thread, [&] {
      wlan_buf_desc* d = new_buf().desc;
      memset(d->data, 0x77, len);
      d->length = (uint16_t)len;
      _CompleteHTCMsg(ctx, ep, d);
    });
  }

  host::ce::CeHost ce;
  HtcHost host{[this](uint32_t pipe, const Bytes& f) { return ce.send(pipe, f.data(), (uint32_t)f.size()); },
               [this] { pump(); }};
  KeepSvc wmi, htt;
  htc_handle_t ctx = nullptr;
  uint8_t wmi_ep = 0, htt_ep = 0;
  static inline int g_setup_done = 0;
};

TEST_F(HtcE2E, FullHandshake) {
  ASSERT_TRUE(host.wait_ready());
  EXPECT_EQ(16, host.ready()->credit_count);
  EXPECT_EQ(2048 + 8, host.ready()->credit_size);
  EXPECT_EQ(22, host.ready()->max_endpoints);
  EXPECT_EQ(1, host.ready()->version);
  auto none = host.connect(0x777, 0);
  ASSERT_TRUE(none);
  EXPECT_EQ(1, none->status);
  auto big = host.connect(0x100, 200 << 8);  // more buffers than exist
  ASSERT_TRUE(big);
  EXPECT_EQ(4, big->status);
  auto r = host.connect(0x100, 4 << 8);
  ASSERT_TRUE(r);
  EXPECT_EQ(0, r->status);
  EXPECT_EQ(1, r->endpoint);
  EXPECT_EQ(1500, r->max_msg);
  ASSERT_TRUE(host.setup_complete());
  EXPECT_EQ(1, g_setup_done);
  EXPECT_EQ(4, host.credits(1));
  ASSERT_TRUE(host.send(1, {9, 8, 7}));
  pump();
  ASSERT_EQ(1u, wmi.got.size());
  EXPECT_EQ((Bytes{9, 8, 7}), wmi.got[0]);
  EXPECT_TRUE(host.errors.empty());
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(HtcE2E, CreditFlowUnderLoad) {
  handshake();
  // The host spends its 4 credits; the service withholds the buffers.
  for (int i = 0; i < 4; i++) ASSERT_TRUE(host.send(wmi_ep, Bytes(64, (uint8_t)i), i == 3 ? 1 : 0));
  EXPECT_FALSE(host.send(wmi_ep, Bytes(64, 9)));
  pump();
  EXPECT_EQ(4u, wmi.got.size());
  EXPECT_EQ(0, host.credits(wmi_ep));
  // Buffers come back: credits return (a report, since the host asked).
  give_back(wmi, 1);
  EXPECT_EQ(1, host.credits(wmi_ep));
  give_back(wmi, 2);
  // Not asked any more, below the threshold: the credits ride on the next
  // target-to-host message, here an HTT message.
  EXPECT_EQ(1, host.credits(wmi_ep));
  target_send(htt_ep, 100, WLAN_THREAD_BE);
  pump();
  EXPECT_EQ(3, host.credits(wmi_ep));
  ASSERT_EQ(1u, host.received(htt_ep).size());
  // Sustained load: 40 more messages, the service returning each batch.
  uint32_t sent = 0;
  for (int round = 0; round < 20 && sent < 40; round++) {
    while (sent < 40 && host.send(wmi_ep, Bytes(32, (uint8_t)sent), HTC_FLAG_NEED_CREDIT_UPDATE)) sent++;
    pump();
    give_back(wmi, 8);
  }
  EXPECT_EQ(40u, sent);
  EXPECT_EQ(44u, wmi.got.size());
  for (uint32_t i = 0; i < 40; i++) EXPECT_EQ(Bytes(32, (uint8_t)i), wmi.got[4 + i]) << i;
  EXPECT_TRUE(host.errors.empty());
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(HtcE2E, SequenceNumbersCountPerSendClass) {
  handshake();
  // WMI's pipe 2 (flags 0x20) is class 0, HTT's pipe 1 (0x10) class 1.
  for (int i = 0; i < 70; i++) {
    target_send(wmi_ep, 8);
    if (i % 10 == 9) pump();
  }
  for (int i = 0; i < 3; i++) target_send(htt_ep, 8, WLAN_THREAD_BE);
  pump();
  const auto& s2 = host.seqs[2];
  ASSERT_GE(s2.size(), 70u);
  for (size_t i = 1; i < s2.size(); i++) EXPECT_EQ((s2[i - 1] + 1) % 64, s2[i]) << i;
  EXPECT_EQ((std::vector<uint8_t>{0, 1, 2}), host.seqs[1]);
}

TEST_F(HtcE2E, SuspendAndResumeWithQueuedMessages) {
  handshake();
  // Messages on their way when the suspend starts: HTC drains them first.
  for (int i = 0; i < 3; i++) target_send(wmi_ep, 40);
  run_on(WLAN_THREAD_RT, [this] { _HTC_SuspendSend(ctx, 1, 0, 0); });
  pump();
  EXPECT_EQ(1u, host.suspend_completes);
  EXPECT_EQ(3u, host.received(wmi_ep).size());
  EXPECT_EQ(HTC_SUSPENDED, ctx->suspend_state);
  // While suspended, events complete without reaching the host.
  target_send(wmi_ep, 40);
  pump();
  EXPECT_EQ(3u, host.received(wmi_ep).size());
  EXPECT_EQ(4u, wmi.done.size());
  run_on(WLAN_THREAD_RT, [this] { _HTC_WakeUp(ctx); });
  pump();
  EXPECT_EQ(1u, host.wakeups);
  run_on(WLAN_THREAD_RT, [this] { _HTC_SuspendSend(ctx, 0, 0, 0); });
  target_send(wmi_ep, 40);
  pump();
  EXPECT_EQ(4u, host.received(wmi_ep).size());
  EXPECT_TRUE(host.errors.empty());
  EXPECT_EQ(0, sim::fatal_count());
}

// Every frame the host gets wrong is dropped; its buffer is posted again and
// the firmware keeps going.
TEST_F(HtcE2E, HostProtocolErrors) {
  handshake();
  auto raw = [](uint8_t ep, uint16_t len, size_t actual) {
    Bytes f = {ep, 0, (uint8_t)len, (uint8_t)(len >> 8), 0, 0, 0, 0};
    f.resize(8 + actual, 0x5a);
    return f;
  };
  struct Case {
    const char* what;
    uint32_t pipe;
    Bytes f;
  };
  const Case cases[] = {
      {"shorter than the header", 3, Bytes{1, 0, 0}},
      {"length above the bytes sent", 3, raw(1, 900, 10)},
      {"length above the service maximum", 3, raw(1, 1600, 1600)},
      {"endpoint 22", 3, raw(22, 4, 4)},
      {"endpoint without a service", 3, raw(9, 4, 4)},
      {"HTT endpoint on the WMI pipe", 3, raw(2, 4, 4)},
      {"control message after setup on the WMI pipe", 3, raw(0, 4, 4)},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(host.send_raw(c.pipe, c.f)) << c.what;
    pump();
    EXPECT_TRUE(wmi.got.empty()) << c.what;
    EXPECT_TRUE(htt.got.empty()) << c.what;
  }
  // The WMI pipe still has its four buffers: four good messages arrive.
  for (int i = 0; i < 4; i++) ASSERT_TRUE(host.send(wmi_ep, {1, 2, 3}));
  pump();
  EXPECT_EQ(4u, wmi.got.size());
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace

namespace {

// Every message on endpoint 0's pipe (the control pipe 2, whose interrupt
// "WLAN RT" takes) leaves from "WLAN RT", also the credit report that HTT's
// buffers given back on "WLAN BE" make due: "WLAN BE" hands it over.
TEST_F(HtcE2E, CreditReportsOfAnotherThreadLeaveFromTheControlThread) {
  static const htc_hif_ops* base;
  static std::mutex m;
  static std::vector<std::pair<uint32_t, int32_t>> sends;  // {pipe, thread}
  base = htc_hif_get();
  static htc_hif_ops rec;
  rec = *base;
  rec.send = [](void* hif, uint32_t pipe, wlan_buf_desc* b) {
    {
      std::lock_guard<std::mutex> g(m);
      sends.push_back({pipe, cmnos_thread_self_id()});
    }
    return base->send(hif, pipe, b);
  };
  htc_hif_attach(&rec);
  handshake();
  for (int i = 0; i < 4; i++) ASSERT_TRUE(host.send(htt_ep, Bytes(16, (uint8_t)i)));
  pump();
  ASSERT_EQ(4u, htt.got.size());
  ASSERT_EQ(0, host.credits(htt_ep));
  give_back(htt, 4);  // on "WLAN BE": the threshold of 4 is reached
  EXPECT_EQ(4, host.credits(htt_ep));
  EXPECT_EQ(1u, host.credit_reports);
  uint32_t on_pipe2 = 0;
  for (auto [pipe, thread] : sends) {
    if (pipe != 2) continue;
    ++on_pipe2;
    EXPECT_EQ(WLAN_THREAD_RT, (uint32_t)thread);
  }
  EXPECT_GT(on_pipe2, 0u);
  EXPECT_TRUE(host.errors.empty());
  EXPECT_EQ(0, sim::fatal_count());
}

// Buffers the services give back during a suspend keep their credits: the
// host counts them once the first message after the resume brings them, and
// the message completed locally meanwhile leaves no gap in the sequence.
TEST_F(HtcE2E, CreditsReturnedDuringASuspendReachTheHost) {
  handshake();
  for (int i = 0; i < 2; i++) ASSERT_TRUE(host.send(wmi_ep, Bytes(8, (uint8_t)i)));
  pump();
  ASSERT_EQ(2, host.credits(wmi_ep));
  run_on(WLAN_THREAD_RT, [this] { _HTC_SuspendSend(ctx, 1, 0, 0); });
  pump();
  ASSERT_EQ(HTC_SUSPENDED, ctx->suspend_state);
  give_back(wmi, 2);    // below the threshold and not asked for: no report
  target_send(wmi_ep, 40);  // completed without reaching the host
  pump();
  EXPECT_EQ(2, host.credits(wmi_ep));
  EXPECT_TRUE(host.received(wmi_ep).empty());
  run_on(WLAN_THREAD_RT, [this] { _HTC_SuspendSend(ctx, 0, 0, 0); });
  target_send(wmi_ep, 40);
  pump();
  ASSERT_EQ(1u, host.received(wmi_ep).size());
  EXPECT_EQ(4, host.credits(wmi_ep));
  EXPECT_TRUE(host.errors.empty());
  EXPECT_EQ(0, sim::fatal_count());
}

// The packet log on its demultiplexing pipe 11, whose interrupt no thread
// takes: two threads log in turn. When the 30-buffer pool runs dry on the
// second, the completions of the first thread's sends, queued for it, are
// taken too, and nothing is dropped.
class HtcPktlogE2E : public HtcE2E {
 protected:
  void SetUp() override {
    HtcE2E::SetUp();
    sim::ce::set_irq_handler([](uint32_t id) {
      if (id != sim::ce::line_of(11)) IrqRouter::get().raise_line(id);
    });
    plat_ops().engine_signal = [](cmnos_thread_ctxt* t, uint32_t e) {
      if (e != 11) IrqRouter::get().raise_on(t->index, e);
    };
  }
  void register_more() override { pktlog_init(); }
  // One packet-log message of `n` payload bytes through the lower MAC's operations.
  static bool log(uint16_t n) {
    uint8_t* b = nullptr;
    if (_pktlog_getbuf(g_pktlog_handle, &b, 10, n) != n || !b) return false;
    memset(b, 0x6c, n);
    return _pktlog_sendbuf(g_pktlog_handle, 1, &b, 10, &n, 0x800, 1, 0) == 0;
  }
};

TEST_F(HtcPktlogE2E, ThePoolTakesTheCompletionsOfEveryLoggingThread) {
  ASSERT_NE(nullptr, g_pktlog_ctxt);
  ce.open(11);
  ASSERT_TRUE(host.wait_ready());
  auto r = host.connect(0x600, 0);
  ASSERT_TRUE(r && r->status == 0);
  ASSERT_TRUE(host.setup_complete());
  ASSERT_NE(0u, g_pktlog_ctxt->endpoint);
  run_on(WLAN_THREAD_TAC0, [] {
    for (int i = 0; i < 20; i++) ASSERT_TRUE(log(100)) << i;
  });
  ce.post_rx(11, 20);  // the host takes the 20: their completions wait on the engine
  ASSERT_TRUE(sim::wait_idle());
  // The second thread's sends stay in flight (the host has no buffer left):
  // after 10 the pool has only the first thread's completed buffers.
  run_on(WLAN_THREAD_TAC1, [] {
    for (int i = 0; i < 15; i++) ASSERT_TRUE(log(100)) << i;
  });
  EXPECT_EQ(0u, g_pktlog_handle->drops[9]);
  ce.post_rx(11, 20);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(35u, ce.reap_rx(11).size());
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace

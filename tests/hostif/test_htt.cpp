// The HTT target service over the real HTC layer, with the test double of
// HIF below it: the host end (host/htt) builds H2T messages that arrive in
// the buffers HTT posted, and parses the T2H messages off the send pipe.
// The lower MAC's transmit ingress is the real one on a minimal SoC (no
// peers: every host frame is discarded and completes through the pending
// lists when the delivery timer runs, 2 ms after the discard, on the
// virtual clock); host input runs on "WLAN BE", where HIF hands it over.
#include <algorithm>
#include <cstring>
#include <set>

#include "hostif/ce/hif.h"
#include "hostif/htt/htt_api.h"
#include "hostif/wmi/wmi_ops.h"
#include "hostif/wmi/wmi_svc.h"
#include "htc_test_util.h"
#include "htt/htt_host.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_timer.h"
#include "os/plat_mem_region.h"
#include "os/wlan_fw_config.h"
#include "tests/support/wal_test_soc.h"
#include "wal/core/interim.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/wal_soc_dp.h"
#include "wal/datapath/datarx/data_rx.h"
#include "os/cmnos_thread.h"
#include "tests/support/fw_boot.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/zn_wal_tx_de.h"

using namespace htc_test;
namespace hh = htt_host;

namespace {

constexpr uint32_t kH2tPipe = 4, kT2hPipe = 1, kHttEp = 1;

class Htt : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    os_test::arenas_setup();
    wlan_fw_config_init();
    (void)test_boot::system_timer_attach();
    cmnos_timer_init();
    cmnos_timer_stats_init();
    g_fake = &hif;
    default_map(hif);
    hif.max_len[kH2tPipe] = 256;
    for (auto& [svc, pipe] : extra_services) hif.map[{svc, 1}] = pipe;
    for (auto& [svc, pipe] : extra_h2t) hif.map[{svc, 1}] = 1, hif.map[{svc, 2}] = pipe;
    htc_hif_attach(&kFakeOps);
    htc_module_install();
    ctx = _HTC_Init(0, nullptr, 2048);
    _WMI_Init(nullptr);
    htt_tgt_hif_svc_init();
    ASSERT_NE(nullptr, wal_test_soc::attach(macs));
    htt_rx_monitor_mode = monitor;
    // The transmit contexts first: HTT installs its completion handlers in them.
    ASSERT_TRUE(wal_test_soc::attach_tx());
    mac_core_init_htt_tgt_ctrl_data_init(0);
    vdev_ = wal_test_soc::add_vdev(0);
    for (int i = 0; i < 16; i++) _HTC_PipeReturnBuffers(ctx, 0, bufs.make());
    _HTC_PipeReady(ctx);
    complete();
    host_send(0, frame(0, 0, connect_msg(0x300, 0)));
    for (auto& [svc, pipe] : extra_services) host_send(0, frame(0, 0, connect_msg((uint16_t)svc, 0)));
    for (auto& [svc, pipe] : extra_h2t) host_send(0, frame(0, 0, connect_msg((uint16_t)svc, 0)));
    complete();
    host_send(0, frame(0, 0, setup_complete_msg(0)));
    complete();
    hif.sent.clear();
    wlan_thread_msg_handler_register_dval_dptr1_dptr2(test_boot::kRunMsgId, test_boot::run_handler);
    // The MACs' events reach their handlers' threads as messages.
    wlan_thread_msg_handler_register_var_len_buf(WAL_EVENT_MSG_PDEV, wal_pdev_event_msg_hdlr);
    cmnos_threads_create();
    ASSERT_TRUE(sim::wait_idle());
  }
  void TearDown() override {
    wmi_offldmgr_register(nullptr);
    g_fake = nullptr;
  }

  // Runs host input on "WLAN BE", where an assert parks the thread and
  // shows as a fatal record instead of stopping the test.
  void guarded(std::function<void()> body) {
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, std::move(body)));
    ASSERT_EQ(0, sim::fatal_count()) << cmnos_assert_reason();
  }
  // Host frames the transmit ingress took (each one discarded: no peer).
  uint32_t taken() const { return vdev_->tx_de->lookup_discards + vdev_->tx_de->no_route_discards; }
  // Runs the delivery timer of the discarded frames.
  static void deliver() { sim::clock_advance_us(2000); }
  void host_send(uint32_t pipe, const Bytes& f) {
    ASSERT_FALSE(hif.posted[pipe].empty());
    wlan_buf_desc* d = hif.posted[pipe].front();
    hif.posted[pipe].pop_front();
    ASSERT_LE(f.size(), d->length);
    memcpy(d->data, f.data(), f.size());
    d->length = (uint16_t)f.size();
    HifLayerRecvCallback(pipe, 0, d, ctx, 1);
  }
  // Several HTT messages in one receive batch of HIF.
  void h2t_batch(const std::vector<Bytes>& msgs) {
    wlan_buf_desc* head = nullptr;
    wlan_buf_desc** tail = &head;
    for (const Bytes& m : msgs) {
      ASSERT_FALSE(hif.posted[kH2tPipe].empty());
      wlan_buf_desc* d = hif.posted[kH2tPipe].front();
      hif.posted[kH2tPipe].pop_front();
      Bytes f = frame(kHttEp, 0, m);
      memcpy(d->data, f.data(), f.size());
      d->length = (uint16_t)f.size();
      *tail = d;
      tail = &d->next;
    }
    guarded([&] { HifLayerRecvCallback(kH2tPipe, 0, head, ctx, 1); });
  }
  void h2t(const Bytes& m) { h2t_batch({m}); }
  // The service's spare H2T buffers: as many on the list as it counts, each
  // once, none of them posted to HIF.
  void expect_spares_free() {
    std::set<const wlan_buf_desc*> seen;
    for (const wlan_buf_desc* b = g_htt_tgt_ctxt->free_list; b && seen.size() <= g_htt_tgt_ctxt->free_count; b = b->next)
      ASSERT_TRUE(seen.insert(b).second) << "a spare listed twice";
    EXPECT_EQ(g_htt_tgt_ctxt->free_count, seen.size());
    for (const auto& [pipe, q] : hif.posted)
      for (const wlan_buf_desc* d : q) EXPECT_EQ(0u, seen.count(d)) << "a spare also posted on pipe " << pipe;
  }
  void complete() {
    auto sent = std::move(hif.sent);
    hif.sent.clear();
    for (auto& s : sent) hif.send_done(s.chain, hif.htc, 1);
  }
  // T2H messages sent so far on `pipe` (HTC header and trailer removed); the
  // sends stay pending until complete().
  std::vector<Bytes> t2h(uint32_t pipe = kT2hPipe) {
    std::vector<Bytes> out;
    for (auto& s : hif.sent) {
      if (s.pipe != pipe) continue;
      const uint32_t len = s.bytes[2] | s.bytes[3] << 8;
      const uint32_t trailer = (s.bytes[1] & 2) ? s.bytes[4] : 0;
      out.emplace_back(s.bytes.begin() + 8, s.bytes.begin() + 8 + len - trailer);
    }
    return out;
  }
  hh::TxDesc tx(uint16_t id, Bytes frame_bytes = {1, 2, 3, 4}) {
    hh::TxDesc d;
    d.msdu_id = id;
    d.frame_len = 1500;
    d.frame = std::move(frame_bytes);
    return d;
  }
  static Bytes tx_msg(const hh::TxDesc& d) { return hh::with_tx_tail(hh::build_tx(d)); }

  uint32_t macs = 1;
  bool monitor = false;
  std::vector<std::pair<uint32_t, uint32_t>> extra_services;  // target-to-host pipe only
  std::vector<std::pair<uint32_t, uint32_t>> extra_h2t;       // with this host-to-target pipe
  FakeHif hif;
  BufArena bufs;
  htc_handle_t ctx = nullptr;
  wal_vdev* vdev_ = nullptr;
};

TEST_F(Htt, PostsBuffersThatHoldWhatTheyAreLabelledAndAnswersTheVersion) {
  ASSERT_EQ(255u, hif.posted[kH2tPipe].size());  // configuration parameter 12
  for (wlan_buf_desc* d : hif.posted[kH2tPipe]) {
    EXPECT_EQ(0u, (uintptr_t)d->data % 64);      // HIF's alignment moves nothing
    EXPECT_LE(d->length, d->capacity);           // never labelled larger than it holds
    EXPECT_GE(d->length, 256u);                  // the pipe's largest transfer fits
  }
  h2t(hh::build_version_req());
  auto m = t2h();
  ASSERT_EQ(1u, m.size());
  auto v = hh::parse_version(m[0]);
  ASSERT_TRUE(v);
  EXPECT_EQ(3, v->major);
  EXPECT_EQ(0x7b, v->minor);
  EXPECT_EQ(0x37b00u, hh::get32(m[0].data()));
  EXPECT_EQ(255u, hif.posted[kH2tPipe].size());  // the buffer was swapped, the pipe keeps its count
}

TEST_F(Htt, RefusesMalformedMessagesAndReturnsTheirBuffers) {
  auto tx_with = [&](auto change) {
    hh::TxDesc d = tx(7);
    change(d);
    return tx_msg(d);
  };
  auto cut = [](Bytes b, size_t n) {
    b.resize(n);
    return b;
  };
  // Where each refusal is counted: the dispatch's count of messages
  // without a handler, the service's count of refused messages, or the
  // transmit input's own.
  enum Counter { kDropped, kRefused, kTxRefused };
  const struct {
    const char* what;
    Bytes msg;
    Counter counter;
  } cases[] = {
      {"empty message", {}, kDropped},
      {"type above 36", {37, 0, 0, 0}, kDropped},
      {"type without handler", {7, 0, 0, 0}, kDropped},
      {"type 14, below the flow-steering configuration", {14, 0, 0, 0}, kDropped},
      {"type 16, above it", {16, 0, 0, 0}, kDropped},
      {"type 36, the last", {36, 0, 0, 0}, kDropped},
      {"transmit of 8 bytes", Bytes{1, 0, 0, 0, 0, 0, 0, 0}, kRefused},
      {"transmit of 9 bytes", Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0}, kTxRefused},
      {"sync of 3 bytes", {4, 1, 0}, kRefused},
      {"sync of 5 bytes", {4, 1, 0, 0, 0}, kRefused},
      {"aggregation of 3 bytes", {5, 1, 0}, kRefused},
      {"aggregation of 5 bytes", {5, 1, 0, 0, 0}, kRefused},
      {"statistics of 19 bytes", cut(hh::build_stats_req(1, 0, 1), 19), kRefused},
      {"statistics of 21 bytes", cut(hh::build_stats_req(1, 0, 1), 21), kRefused},
      {"ring configuration of 44 bytes", cut(hh::build_ring_cfg({}), 44), kRefused},
      {"ring configuration of 49 bytes", cut(hh::build_ring_cfg({}), 49), kRefused},
      {"transmit of 19 bytes", hh::with_tx_tail(cut(hh::build_tx(tx(7, {})), 19)), kTxRefused},
      {"extension shorter than 52", hh::with_tx_tail(cut(tx_with([](hh::TxDesc& d) { d.ext = true, d.frame.clear(); }), 51)),
       kTxRefused},
      {"frame length 0", tx_with([](hh::TxDesc& d) { d.frame_len = 0; }), kTxRefused},
      {"packet type 3", tx_with([](hh::TxDesc& d) { d.pkt_type = 3; }), kTxRefused},
      {"packet type 5", tx_with([](hh::TxDesc& d) { d.pkt_type = 5; }), kTxRefused},
      {"packet type 7", tx_with([](hh::TxDesc& d) { d.pkt_type = 7; }), kTxRefused},
      {"unknown vdev", tx_with([](hh::TxDesc& d) { d.vdev_id = 9; }), kTxRefused},
      {"MSDU id beyond the bitmap", tx_with([](hh::TxDesc& d) { d.msdu_id = 5000; }), kTxRefused},
      {"MSDU id 3600, the bitmap's first outside", tx_with([](hh::TxDesc& d) { d.msdu_id = 3600; }), kTxRefused},
      {"MSDU id 8191, the last tracked", tx_with([](hh::TxDesc& d) { d.msdu_id = 8191; }), kTxRefused},
  };
  wal_soc_dp()->options |= WAL_SOC_OPT_MSDU_IDS_8K;  // ids tracked to 8192, bitmap of 3600
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes& msg = c.msg;
    const uint32_t before[] = {g_htt_tgt_ctxt->dropped, g_htt_tgt_ctxt->refused, htt_tgt_tx_get_stats()->refused};
    const uint32_t valid = htt_tgt_tx_get_stats()->valid;
    h2t(msg);
    EXPECT_TRUE(t2h().empty());
    EXPECT_EQ(255u, hif.posted[kH2tPipe].size());
    const uint32_t after[] = {g_htt_tgt_ctxt->dropped, g_htt_tgt_ctxt->refused, htt_tgt_tx_get_stats()->refused};
    for (int k = kDropped; k <= kTxRefused; ++k) EXPECT_EQ(before[k] + (k == c.counter ? 1 : 0), after[k]) << k;
    EXPECT_EQ(valid, htt_tgt_tx_get_stats()->valid);
    EXPECT_EQ(0u, htt_tgt_tx_get_stats()->in_flight);
  }
  EXPECT_EQ(0u, taken());
  EXPECT_EQ(0u, htt_tgt_tx_get_stats()->in_flight);
}

TEST_F(Htt, TrailerMustLieInsideTheBuffer) {
  hh::TxDesc d = tx(3);
  d.trailer = true;
  // Option bit 3 clear: the trailer lies in the 8 bytes past the message.
  h2t(tx_msg(d));
  EXPECT_EQ(1u, taken());
  // Option bit 3 set: the message is the whole buffer, a trailer would lie past it.
  wal_soc_dp()->options |= WAL_SOC_OPT_HTT_TX_LONG;
  d.msdu_id = 4;
  h2t(hh::build_tx(d));
  EXPECT_EQ(1u, taken());
  EXPECT_EQ(1u, htt_tgt_tx_get_stats()->refused);
  d.trailer = false;
  h2t(hh::build_tx(d));
  EXPECT_EQ(2u, taken());
}

// The vdev has no peer: each frame is a lookup failure, reported under
// completion kind 4 (subkind 5), all three in one completion message.
TEST_F(Htt, BatchOfTransmitsCompletesInOneMessage) {
  const uint32_t seq = wal_soc_dp()->tx_seq;
    h2t_batch({tx_msg(tx(10, {9, 9})), tx_msg(tx(11, {})), tx_msg(tx(12, Bytes(30, 1))), hh::build_version_req()});
  EXPECT_EQ(seq + 1, wal_soc_dp()->tx_seq) << "one end of the batch";
  EXPECT_NO_FATAL_FAILURE(expect_spares_free());
  EXPECT_EQ(3u, taken());
  EXPECT_EQ(3u, taken());
  auto m = t2h();
  ASSERT_EQ(1u, m.size());
  EXPECT_TRUE(hh::parse_version(m[0]));
  deliver();
  m = t2h();
  ASSERT_EQ(2u, m.size());
  auto c = hh::parse_tx_compl(m[1]);
  ASSERT_TRUE(c);
  EXPECT_EQ(7, c->type);
  EXPECT_EQ(5, c->subkind);
  EXPECT_EQ(0, c->status);
  EXPECT_EQ((std::vector<uint16_t>{10, 11, 12}), c->ids);
  EXPECT_EQ(12u, m[1].size());                 // header, three ids, one 0xffff
  EXPECT_EQ(0xffff, hh::get16(&m[1][10]));
  EXPECT_EQ(0u, htt_tgt_tx_get_stats()->in_flight);
  complete();
  // The ids are free again.
  const uint32_t seq2 = wal_soc_dp()->tx_seq;
  h2t(tx_msg(tx(10)));
  EXPECT_EQ(4u, taken());
  EXPECT_EQ(seq2 + 1, wal_soc_dp()->tx_seq) << "a lone transmit ends its batch too";
  complete();
  h2t(hh::build_version_req());
  EXPECT_EQ(seq2 + 1, wal_soc_dp()->tx_seq) << "no batch without a transmit";
  EXPECT_NO_FATAL_FAILURE(expect_spares_free());
}

TEST_F(Htt, ReusedMsduIdIsRefusedWhileInFlight) {
    h2t(tx_msg(tx(5)));
  h2t(tx_msg(tx(5)));
  EXPECT_EQ(1u, taken());
  EXPECT_EQ(1u, htt_tgt_tx_get_stats()->refused);
  EXPECT_TRUE(sim::diag_contains("HTT tx: message refused, reason 6 (5, 0)")) << "refused as reused, id 5";
  deliver();
  EXPECT_EQ(0u, htt_tgt_tx_get_stats()->in_flight);
  h2t(tx_msg(tx(5)));
  EXPECT_EQ(2u, taken());
}

// Ids below the tracking limit (3000, or 8192 with option bit 0) are
// marked while in flight, so a second message with the id is refused until
// the completion; ids at the limit and above are not tracked and may be
// reused. The shortest messages (20 bytes, 52 with the extension) are taken.
TEST_F(Htt, MsduIdsAreTrackedBelowTheLimit) {
  const struct {
    bool ids_8k;
    uint16_t id;
    bool ext;
    uint32_t taken_twice;  // frames taken of the two messages with the id
  } cases[] = {{false, 0, false, 1},    {false, 2999, true, 1}, {false, 3000, false, 2}, {false, 3001, true, 2},
               {true, 2999, false, 1},  {true, 3000, false, 1}, {true, 3599, true, 1},   {true, 8192, false, 2},
               {true, 8193, true, 2}};
  uint32_t before = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + (c.ids_8k ? " with 8K ids" : ""));
    if (c.ids_8k)
      wal_soc_dp()->options |= WAL_SOC_OPT_MSDU_IDS_8K;
    else
      wal_soc_dp()->options &= ~WAL_SOC_OPT_MSDU_IDS_8K;
    hh::TxDesc d = tx(c.id, {});
    d.ext = c.ext;
    const Bytes m = tx_msg(d);
    ASSERT_EQ(c.ext ? 52u + 8 : 20u + 8, m.size());
    const uint32_t refused = htt_tgt_tx_get_stats()->refused, valid = htt_tgt_tx_get_stats()->valid;
    h2t(m);
    h2t(m);
    EXPECT_EQ(before + c.taken_twice, taken());
    EXPECT_EQ(valid + c.taken_twice, htt_tgt_tx_get_stats()->valid);
    EXPECT_EQ(refused + 2 - c.taken_twice, htt_tgt_tx_get_stats()->refused);
    EXPECT_EQ(c.taken_twice, htt_tgt_tx_get_stats()->in_flight);
    before = taken();
    deliver();
    complete();
    EXPECT_EQ(0u, htt_tgt_tx_get_stats()->in_flight);
  }
}

// A message handed in directly (the IP accelerator's path, with its own
// offset) counts in flight as one from HTC does: HTT's completion of it
// brings the count back to 0 instead of finding nothing to subtract.
TEST_F(Htt, DirectTransmitInputCountsInFlightForItsCompletion) {
    static Bytes m;
  m = tx_msg(tx(6));
  guarded([] {
    htt_tgt_tx_input(m.data(), (uint32_t)m.size(), 0);
    htt_tgt_tx_input(nullptr, 0, 0);  // the end of the batch: not a message
  });
  EXPECT_EQ(1u, taken());
  EXPECT_EQ(1u, htt_tgt_tx_get_stats()->in_flight);
  deliver();
  EXPECT_EQ(0u, htt_tgt_tx_get_stats()->in_flight);
  auto c = t2h();
  ASSERT_EQ(1u, c.size());
  auto compl_msg = hh::parse_tx_compl(c[0]);
  ASSERT_TRUE(compl_msg);
  EXPECT_EQ((std::vector<uint16_t>{6}), compl_msg->ids);
}

TEST_F(Htt, SyncHoldsLaterMessagesUntilTheTransmitsInFlightComplete) {
    h2t(tx_msg(tx(1)));
  h2t_batch({hh::build_sync(1), hh::build_version_req()});
  EXPECT_EQ(1, g_htt_tgt_ctxt->hold);
  h2t(hh::build_version_req());
  EXPECT_TRUE(t2h().empty());  // both version requests are held
  deliver();
  auto m = t2h();
  ASSERT_EQ(3u, m.size());     // the completion, then the held requests in order
  EXPECT_TRUE(hh::parse_tx_compl(m[0]));
  EXPECT_TRUE(hh::parse_version(m[1]));
  EXPECT_TRUE(hh::parse_version(m[2]));
  EXPECT_EQ(0, g_htt_tgt_ctxt->hold);
  EXPECT_EQ(1, g_htt_tgt_ctxt->tgt_sync);
  EXPECT_EQ(255u, hif.posted[kH2tPipe].size());
  // Numbers 0 and 129 to 255 are not ahead: no hold.
  for (uint8_t n : {1, 130, 255}) {
    h2t(hh::build_sync(n));
    EXPECT_EQ(0, g_htt_tgt_ctxt->hold) << (int)n;
  }
}

// A sync number holds when (number - target number - 1), as a signed byte,
// is not negative: 1 to 128 ahead hold, 0 and 129 to 255 ahead do not. A
// hold ends when the transmits in flight complete, and the target is then
// at the host's number.
TEST_F(Htt, SyncNumbersAheadByOneTo128Hold) {
  const struct {
    uint8_t ahead;
    bool holds;
  } cases[] = {{0, false}, {1, true}, {2, true}, {127, true}, {128, true}, {129, false}, {130, false}, {255, false}};
  uint16_t id = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "ahead by " << (int)c.ahead);
    const uint8_t target = g_htt_tgt_ctxt->tgt_sync;
    const uint8_t n = (uint8_t)(target + c.ahead);
    h2t(tx_msg(tx(id++)));
    ASSERT_EQ(1u, htt_tgt_tx_get_stats()->in_flight);
    h2t(hh::build_sync(n));
    EXPECT_EQ(n, g_htt_tgt_ctxt->req_sync);
    EXPECT_EQ(c.holds ? 1 : 0, g_htt_tgt_ctxt->hold);
    const size_t before = t2h().size();
    h2t(hh::build_version_req());
    EXPECT_EQ(before + (c.holds ? 0 : 1), t2h().size()) << "the version request";
    deliver();
    EXPECT_EQ(0, g_htt_tgt_ctxt->hold);
    EXPECT_EQ(c.holds ? n : target, g_htt_tgt_ctxt->tgt_sync);
    EXPECT_EQ(before + 2, t2h().size()) << "the completion and the version reply";
    complete();
  }
  EXPECT_EQ(255u, hif.posted[kH2tPipe].size());
}

TEST_F(Htt, InspectionHookKeepsAMessageThatIsFreedAfterTheOlderOnes) {
  static const wmi_offldmgr_ops offload = {nullptr, [](uint8_t* m, uint32_t, uint32_t) { return m[0] == 0 ? 28 : 0; }};
  wmi_offldmgr_register(&offload);
  htt_tgt_hif_svc_t2h_filter_enable(1, 0);
  const int32_t empty = htt_tgt_hif_svc_max_buf_sz();
  const uint8_t mac[6] = {2, 2, 3, 4, 5, 6};
  htt_tgt_rx_event_peer_id_add(1, 0, mac);
  htt_tgt_rx_event_peer_id_add(2, 0, mac);
  h2t(hh::build_version_req());
  auto m = t2h();
  ASSERT_EQ(2u, m.size());     // the two peer maps; the version reply was kept
  EXPECT_TRUE(htt_tgt_peer_map_hist_get(0) && htt_tgt_peer_map_hist_get(0)->peer_id == 2);
  // Each peer-map record keeps the inspection mask, the hook and whether
  // the hook kept the message (it keeps only type 0).
  for (uint32_t i = 0; i < 2; ++i) {
    const htt_tgt_peer_map_rec* r = htt_tgt_peer_map_hist_get(i);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(1u, r->mask) << i;
    EXPECT_EQ((uintptr_t)g_htt_tgt_t2h_inspect_hook, r->hook) << i;
    EXPECT_NE(0u, r->hook) << i;
    EXPECT_EQ(0u, r->consumed) << i;
    EXPECT_EQ(0u, r->ep) << i;
  }
  EXPECT_EQ(2, g_htt_tgt_ctxt->ep[0].outstanding);
  EXPECT_LT(htt_tgt_hif_svc_max_buf_sz(), empty);
  complete();
  EXPECT_EQ(0, g_htt_tgt_ctxt->ep[0].outstanding);
  EXPECT_EQ(0, g_htt_tgt_ctxt->ep[0].blk_count);
  EXPECT_EQ(empty, htt_tgt_hif_svc_max_buf_sz());
}

TEST_F(Htt, FullHeapDropsTheVersionReplyAndEndsAStatisticsUpload) {
  // Peer maps the host does not drain fill endpoint 0's heap.
  const uint8_t mac[6] = {};
  int32_t before;
  do {
    before = htt_tgt_hif_svc_max_buf_sz();
    htt_tgt_rx_event_peer_id_add(1, 0, mac);
  } while (htt_tgt_hif_svc_max_buf_sz() < before);
  const size_t sent = t2h().size();
  h2t(hh::build_version_req());  // no block after the retries: logged, counted, dropped
  EXPECT_EQ(1u, g_htt_tgt_ctxt->ver_dropped);
  // Less than 256 bytes left: the room is negative and the upload ends.
  ASSERT_LT(htt_tgt_hif_svc_max_buf_sz(), 256);
  h2t(hh::build_stats_req(1, 0, 5));
  EXPECT_EQ(sent, t2h().size());
  complete();
  h2t(hh::build_version_req());
  EXPECT_EQ(1u, t2h().size());
}

TEST_F(Htt, AggregationLimitsAndFlowPoolMessages) {
  (void)wal_test_soc::add_vdev(3);
  // And the vdev of the table's last id: every vdev takes the second limit.
  const uint32_t last = wal_soc_dp()->vdev_table_size - 1;
  wal_vdev* const last_vdev = last == 3 ? wal_soc_get_vdev_by_id(3) : wal_test_soc::add_vdev(last);
  ASSERT_NE(nullptr, last_vdev);
  const struct {
    uint8_t a, b;
    uint32_t limit;
    uint8_t vdev_limit;
  } cases[] = {{100, 0, 64, 0}, {1, 0, 1, 0}, {0, 0, 1, 0}, {2, 0, 2, 0}, {63, 0, 63, 0}, {64, 0, 64, 0},
               {65, 0, 64, 0}, {20, 9, 20, 9}, {0, 0, 20, 9}, {0, 1, 20, 1}, {0, 31, 20, 31}};
  for (const auto& c : cases) {
    h2t(hh::build_aggr_cfg(c.a, c.b));
    EXPECT_EQ(c.limit, htt_tx_max_ampdu) << (int)c.a;
    // B goes into both limit bytes of the vdev.
    EXPECT_EQ(c.vdev_limit, wal_vdev_get_ampdu_limit(wal_soc_get_vdev_by_id(3), 0)) << (int)c.b;
    EXPECT_EQ(c.vdev_limit, wal_vdev_get_ampdu_limit(wal_soc_get_vdev_by_id(3), 1)) << (int)c.b;
    EXPECT_EQ(c.vdev_limit, wal_vdev_get_ampdu_limit(last_vdev, 0)) << (int)c.b;
    EXPECT_EQ(c.vdev_limit, wal_vdev_get_ampdu_limit(last_vdev, 1)) << (int)c.b;
  }
  uint8_t* recs = nullptr;
  wal_pdev* pdev = wal_soc_get_pdev_handle(0);
  // The transmit set-up gave the MAC's transmit path the host's offload delivery.
  EXPECT_EQ(&htt_tgt_tx_offload_deliver, static_cast<const wal_tx_pdev*>(pdev->tx_send)->offload_deliver);
  ASSERT_EQ(0u, htt_tgt_tx_flow_map_buf_req(pdev, &recs, 0));
  htt_tgt_tx_flow_map_ind(pdev, recs, 0);
  ASSERT_EQ(2u, htt_tgt_tx_flow_map_buf_req(pdev, &recs, 2));
  memset(recs, 0x7e, 40);
  htt_tgt_tx_flow_map_ind(pdev, recs, 2);
  ASSERT_EQ(1u, htt_tgt_tx_flow_unmap_buf_req(pdev, &recs, 1));
  htt_tgt_tx_flow_unmap_ind(pdev, recs, 1);
  auto m = t2h();
  // A map holds at most 255 records (its count byte).
  for (const auto& [asked, granted] : {std::pair<uint32_t, uint32_t>{255, 255}, {256, 255}, {254, 254}}) {
    ASSERT_EQ(granted, htt_tgt_tx_flow_map_buf_req(pdev, &recs, asked)) << asked;
    htt_tgt_tx_flow_map_ind(pdev, recs, 0);
  }
  // The completion ids per message: (maximum message length - 28) / 2, 255 at most.
  EXPECT_EQ(std::min<uint32_t>(255, (g_htt_tgt_ctxt->max_msg_len - 28) / 2), htt_tgt_tx_get_stats()->max_ids);
  ASSERT_EQ(3u, m.size());
  EXPECT_EQ(4u, m[0].size());  // a map with no records is the header alone
  auto two = hh::parse_flow_pool(m[1]);
  ASSERT_TRUE(two && two->map);
  EXPECT_EQ(2u, two->records.size());
  EXPECT_EQ(16u, m[2].size());
  EXPECT_FALSE(hh::parse_flow_pool(m[2])->map);
}

TEST_F(Htt, CompletionGrantStaysWithinOneMessage) {
  wal_pdev* pdev = wal_soc_get_pdev_handle(0);
  uint16_t* ids = nullptr;
  EXPECT_EQ(255u, htt_tgt_tx_compl_buf_req(pdev, &ids, 1000));  // the header's count field
  htt_tgt_hif_svc_msg_free((uint8_t*)ids - 4 - HTT_T2H_RESERVE);
  // With 12-byte records per id: as many as 4 + 2 (n + 1) + 12 n bytes hold.
  wal_soc_tx_compl_records rec{};
  rec.mode = 2;
  wal_soc_dp()->compl_rec = &rec;
  const uint32_t n = htt_tgt_tx_compl_buf_req(pdev, &ids, 1000);
  EXPECT_EQ((htt_tgt_hif_svc_max_payload() - 6) / 14, n);
  EXPECT_LE(4 + 2 * (n + 1) + 12 * n, htt_tgt_hif_svc_max_payload());
  htt_tgt_hif_svc_msg_free((uint8_t*)ids - 4 - HTT_T2H_RESERVE);
  wal_soc_dp()->compl_rec = nullptr;
}

// A completion of each kind, straight from the lower MAC: kinds 0, 1, 2
// and 4 are type 7 with sub-kinds 0, 1, 2 and 5, kind 3 type 13 sub-kind
// 6; the status (0 to 15) and count go into the header, an odd count is
// padded with 0xffff. Records follow the ids only for kinds 0 to 2 in
// record mode 2 or 3 with the kind's pending flag: record i of the kind at
// table position 3i + kind, each returned to the lower MAC, the kind's
// count and flag cleared. Ids from 3000 are not tracked (option bit 0
// clear), so only the in-flight count stands for the transmits.
uint8_t g_compl_recs[9][12];
uint32_t g_compl_released;
TEST_F(Htt, CompletionHeaderAndRecordsOfEachKind) {
  wal_pdev* pdev = wal_soc_get_pdev_handle(0);
  wal_soc_dp()->options &= ~WAL_SOC_OPT_MSDU_IDS_8K;
  const struct {
    uint32_t kind, status, n, mode;
    uint8_t pending[3];
    uint8_t type, subkind;
    bool records;
  } cases[] = {
      {0, 0, 1, 0, {1, 1, 1}, 7, 0, false},  {1, 15, 2, 1, {1, 1, 1}, 7, 1, false},
      {2, 7, 3, 2, {0, 0, 1}, 7, 2, true},   {0, 9, 2, 3, {1, 0, 0}, 7, 0, true},
      {1, 4, 1, 2, {1, 0, 1}, 7, 1, false},  {3, 1, 4, 2, {1, 1, 1}, 13, 6, false},
      {4, 14, 5, 3, {1, 1, 1}, 7, 5, false},
  };
  uint8_t* table[9];
  for (const auto& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " status " + std::to_string(c.status));
    wal_soc_tx_compl_records rec{};
    rec.mode = c.mode;
    memcpy(rec.pending, c.pending, 3);
    for (uint32_t k = 0; k < 3; ++k) rec.count[k] = c.pending[k] ? c.n : 0;
    for (uint32_t i = 0; i < 9; ++i) {
      memset(g_compl_recs[i], (int)(0x40 + i), 12);
      table[i] = g_compl_recs[i];
    }
    rec.table = table;
    rec.table_entries = 9;
    rec.release = [](uint8_t*) { ++g_compl_released; };
    g_compl_released = 0;
    wal_soc_dp()->compl_rec = c.mode ? &rec : nullptr;
    // n transmits in flight.
    const_cast<htt_tgt_tx_stats*>(htt_tgt_tx_get_stats())->in_flight = c.n;
    const uint32_t seq = wal_soc_dp()->tx_seq;
    guarded([&] {
      uint16_t* ids = nullptr;
      ASSERT_EQ(c.n, htt_tgt_tx_compl_buf_req(pdev, &ids, c.n));
      for (uint32_t i = 0; i < c.n; ++i) ids[i] = (uint16_t)(3000 + 10 * c.kind + i);
      htt_tgt_tx_compl_ind(pdev, ids, c.n, c.status, c.kind);
    });
    wal_soc_dp()->compl_rec = nullptr;
    EXPECT_EQ(seq + 1, wal_soc_dp()->tx_seq);
    EXPECT_EQ(0u, htt_tgt_tx_get_stats()->in_flight);
    auto m = t2h();
    ASSERT_EQ(1u, m.size());
    auto p = hh::parse_tx_compl(m[0]);
    ASSERT_TRUE(p);
    EXPECT_EQ(c.type, p->type);
    EXPECT_EQ(c.subkind, p->subkind);
    EXPECT_EQ(c.status, p->status);
    ASSERT_EQ(c.n, p->ids.size());
    for (uint32_t i = 0; i < c.n; ++i) EXPECT_EQ(3000 + 10 * c.kind + i, p->ids[i]) << i;
    const uint32_t ids_bytes = 2 * (c.n + (c.n & 1));
    if (c.n & 1) {
      EXPECT_EQ(0xffff, hh::get16(&m[0][4 + 2 * c.n]));
    }
    EXPECT_EQ(4 + ids_bytes + (c.records ? 12 * c.n : 0), m[0].size());
    EXPECT_EQ(c.records ? c.n : 0u, g_compl_released);
    if (c.records) {
      ASSERT_EQ(c.n, p->records.size());
      for (uint32_t i = 0; i < c.n; ++i) EXPECT_EQ(Bytes(12, (uint8_t)(0x40 + 3 * i + c.kind)), p->records[i]) << i;
      EXPECT_EQ(0u, rec.count[c.kind]);
      EXPECT_EQ(0u, rec.pending[c.kind]);
      for (uint32_t i = 0; i < c.n; ++i) EXPECT_EQ(nullptr, table[3 * i + c.kind]) << i;
    } else if (c.kind < 3) {
      EXPECT_EQ(c.pending[c.kind], rec.pending[c.kind]) << "a completion without records leaves the flag";
    }
    complete();
  }
}

class HttTwoPipes : public Htt {
 protected:
  HttTwoPipes() {
    extra_h2t = {{0x301, 5}, {0x302, 6}};
    hif.max_len[5] = 256;
    hif.max_len[6] = 4096;  // more than any buffer holds: no buffers there
  }
};

TEST_F(HttTwoPipes, TwoHostToTargetPipesShareTheBuffersAndKeepTheSpare) {
  EXPECT_EQ(85u, hif.posted[kH2tPipe].size());  // 255 shared by three pipes
  EXPECT_EQ(85u, hif.posted[5].size());
  EXPECT_EQ(0u, hif.posted[6].size());
  for (wlan_buf_desc* d : hif.posted[5]) EXPECT_LE(256u, d->length);
  EXPECT_EQ(1u, g_htt_tgt_ctxt->refill_short);  // the 4096-byte pipe
  // The swap keeps the pipe's count.
  h2t(hh::build_version_req());
  EXPECT_EQ(85u, hif.posted[kH2tPipe].size());
}

// The lower MAC's statistics: type 1 has 700 bytes in chunks of at most 300
// bytes per message; type 3 has a reset; type 2 has no producer.
uint32_t g_type1_left;
uint32_t g_reset3;
const htt_tgt_stats_ops kStatsOps = [] {
  htt_tgt_stats_ops o{};
  o.producers[1] = {[](void*, uint8_t* out, uint32_t room, uint32_t* more) -> uint32_t {
                      uint32_t n = std::min({room, g_type1_left, 300u});
                      memset(out, 0xab, n);
                      g_type1_left -= n;
                      *more = g_type1_left != 0;
                      return n;
                    },
                    nullptr, 64};
  o.reset[2] = [] { ++g_reset3; };
  return o;
}();

TEST_F(Htt, StatisticsUploadContinuesOnEachSendCompletion) {
  htt_tgt_stats_register(&kStatsOps);
  g_type1_left = 700;
  h2t(hh::build_stats_req(1u << 2, 0, 0x1122334455667788ull, 0x00ff0000u));  // top byte not 0xff: ignored
  EXPECT_TRUE(t2h().empty());
  h2t(hh::build_stats_req((1u << 1) | (1u << 2), 0, 0x1122334455667788ull));
  std::vector<hh::StatsSection> type1;
  for (int round = 0; round < 5 && !t2h().empty(); ++round) {
    auto m = t2h();
    ASSERT_EQ(1u, m.size());
    auto s = hh::parse_stats(m[0]);
    ASSERT_TRUE(s);
    // The request during the upload replaced the cookie of the messages after the first.
    EXPECT_EQ(round == 0 ? 0x1122334455667788ull : 0x99ull, s->cookie);
    for (auto& sec : s->sections) {
      if (sec.type == 2) {
        EXPECT_EQ(3, sec.status);
      }
      if (sec.type == 1) type1.push_back(sec);
    }
    if (round == 0) {
      // A request while the upload runs only replaces what it serves next.
      h2t(hh::build_stats_req(1u << 1, 0, 0x99));
      EXPECT_EQ(1u, t2h().size());
    }
    complete();
  }
  ASSERT_EQ(3u, type1.size());
  EXPECT_EQ(1, type1[0].status);
  EXPECT_EQ(1, type1[1].status);
  EXPECT_EQ(0, type1[2].status);
  EXPECT_EQ(100u, type1[2].data.size());
  h2t(hh::build_stats_req(0, 3, 1));  // mask 0: reset type 3, nothing sent
  EXPECT_EQ(1u, g_reset3);
  EXPECT_TRUE(t2h().empty());
}

// One message serving five types in type order: type 0 complete with 5
// bytes padded to 8 with zeros, type 4 whose producer fails (status 2),
// type 7 larger than any room (the miss status 2: it leaves the mask),
// type 9 without a producer (3) and type 15 complete with the bytes its
// argument gives; mask bits 16 and above are no types. Then the resets of
// types 1 to 16 each reach the function of type - 1, and 0 and 17 none.
uint8_t g_stats_arg = 0x5c;
uint32_t g_resets[16];
const htt_tgt_stats_ops kStatsSectionOps = [] {
  htt_tgt_stats_ops o{};
  o.producers[0] = {[](void*, uint8_t* out, uint32_t, uint32_t* more) -> uint32_t {
                      for (uint8_t i = 0; i < 5; ++i) out[i] = (uint8_t)(0x11 + i);
                      *more = 0;
                      return 5;
                    },
                    nullptr, 0};
  o.producers[4] = {[](void*, uint8_t*, uint32_t, uint32_t*) -> uint32_t { return 0; }, nullptr, 0};
  o.producers[7] = {[](void*, uint8_t* out, uint32_t, uint32_t*) -> uint32_t {
                      out[0] = 0xee;
                      return 1;
                    },
                    nullptr, 0x7fffffff};
  o.producers[15] = {[](void* arg, uint8_t* out, uint32_t, uint32_t* more) -> uint32_t {
                       memset(out, *static_cast<uint8_t*>(arg), 8);
                       *more = 0;
                       return 8;
                     },
                     &g_stats_arg, 0};
  o.producers[11] = {[](void*, uint8_t* out, uint32_t, uint32_t* more) -> uint32_t {
                       memset(out, 0x0b, 4);
                       *more = 0;
                       return 4;
                     },
                     nullptr, 8};
  o.reset[0] = [] { ++g_resets[0]; };
  o.reset[1] = [] { ++g_resets[1]; };
  o.reset[14] = [] { ++g_resets[14]; };
  o.reset[15] = [] { ++g_resets[15]; };
  return o;
}();

TEST_F(Htt, StatisticsSectionsCarryEachTypesStatusAndTheResetsTheirType) {
  htt_tgt_stats_register(&kStatsSectionOps);
  const uint32_t mask = 1u << 0 | 1u << 4 | 1u << 7 | 1u << 9 | 1u << 15 | 1u << 16 | 1u << 23;
  h2t(hh::build_stats_req(mask, 0, 0x0102030405060708ull));
  auto m = t2h();
  ASSERT_EQ(1u, m.size());
  auto st = hh::parse_stats(m[0]);
  ASSERT_TRUE(st);
  EXPECT_EQ(0x0102030405060708ull, st->cookie);
  const struct {
    uint8_t type, status;
    Bytes data;
  } want[] = {{0, 0, {0x11, 0x12, 0x13, 0x14, 0x15}}, {4, 2, {}}, {7, 2, {}}, {9, 3, {}}, {15, 0, Bytes(8, 0x5c)}};
  ASSERT_EQ(std::size(want), st->sections.size());
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE("type " + std::to_string(want[i].type));
    EXPECT_EQ(want[i].type, st->sections[i].type);
    EXPECT_EQ(want[i].status, st->sections[i].status);
    EXPECT_EQ(want[i].data, st->sections[i].data);
  }
  // The header, then 4 + 8, four empty sections and 4 + 8; the pad is zero.
  ASSERT_EQ(12u + 12 + 4 * 3 + 12, m[0].size());
  EXPECT_EQ((Bytes{0, 0, 0}), Bytes(m[0].begin() + 21, m[0].begin() + 24));
  complete();
  EXPECT_TRUE(t2h().empty()) << "every type left the mask";

  // The configuration word's top byte must be 0xff, whatever the rest holds.
  for (uint32_t cfg : {0xfe000000u, 0x7fffffffu, 0xffffffffu, 0xff000000u}) {
    SCOPED_TRACE(cfg);
    h2t(hh::build_stats_req(1u << 9, 0, cfg, cfg));
    auto r = t2h();
    if (cfg >> 24 != 0xff) {
      EXPECT_TRUE(r.empty());
      continue;
    }
    ASSERT_EQ(1u, r.size());
    auto one = hh::parse_stats(r[0]);
    ASSERT_TRUE(one);
    EXPECT_EQ(cfg, one->cookie);
    ASSERT_EQ(1u, one->sections.size());
    EXPECT_EQ(9, one->sections[0].type);
    EXPECT_EQ(3, one->sections[0].status);
    complete();
  }

  const struct {
    uint32_t type;
    int reset_index;  // -1: none
  } resets[] = {{0, -1}, {1, 0}, {2, 1}, {15, 14}, {16, 15}, {17, -1}};
  for (const auto& r : resets) {
    SCOPED_TRACE("reset " + std::to_string(r.type));
    uint32_t before[16];
    memcpy(before, g_resets, sizeof before);
    h2t(hh::build_stats_req(0, r.type, 1));
    EXPECT_TRUE(t2h().empty());
    for (int i = 0; i < 16; ++i) EXPECT_EQ(before[i] + (i == r.reset_index ? 1u : 0u), g_resets[i]) << i;
  }
  htt_tgt_stats_register(nullptr);
}

// A type larger than any room waits (status 1) only while a requested type
// fits the message (type 11, 8 bytes at most); alone it is dropped (status
// 2) at once, so the upload ends instead of sending it as waiting forever.
TEST_F(Htt, StatisticsTypeThatNeverFitsWaitsOnlyBesideOneThatFits) {
  htt_tgt_stats_register(&kStatsSectionOps);
  const struct {
    uint32_t mask;
    std::vector<std::vector<std::pair<uint8_t, uint8_t>>> messages;  // per message: (type, status)
  } cases[] = {
      {1u << 7, {{{7, 2}}}},
      {1u << 7 | 1u << 9, {{{7, 2}, {9, 3}}}},
      {1u << 7 | 1u << 11, {{{7, 1}, {11, 0}}, {{7, 2}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("mask " + std::to_string(c.mask));
    h2t(hh::build_stats_req(c.mask, 0, c.mask));
    for (size_t i = 0; i < c.messages.size(); ++i) {
      auto m = t2h();
      ASSERT_EQ(1u, m.size()) << "message " << i;
      auto st = hh::parse_stats(m[0]);
      ASSERT_TRUE(st);
      std::vector<std::pair<uint8_t, uint8_t>> got;
      for (const auto& sec : st->sections) got.emplace_back(sec.type, sec.status);
      EXPECT_EQ(c.messages[i], got) << "message " << i;
      complete();
    }
    EXPECT_TRUE(t2h().empty()) << "the upload has ended";
  }
  htt_tgt_stats_register(nullptr);
}

// A type whose largest size is exactly the room left is served (and what
// an earlier type wrote is no longer room); one byte more waits (status 1) while the smallest largest size requested still
// fits the room, and is dropped (status 2) once none does. The room is the
// one the first producer was given for the same two types.
uint32_t g_room_seen;
htt_tgt_stats_ops g_room_ops;
TEST_F(Htt, StatisticsTypeOfExactlyTheRoomIsServed) {
  const auto probe = [](void*, uint8_t* out, uint32_t room, uint32_t* more) -> uint32_t {
    if (!g_room_seen) g_room_seen = room;
    memset(out, 0x3c, 4);
    *more = 0;
    return 4;
  };
  g_room_ops = {};
  g_room_ops.producers[3] = {probe, nullptr, 0};
  g_room_ops.producers[5] = {probe, nullptr, 0};
  htt_tgt_stats_register(&g_room_ops);
  g_room_seen = 0;
  const uint32_t mask = 1u << 3 | 1u << 5;
  h2t(hh::build_stats_req(mask, 0, 1));
  ASSERT_EQ(1u, t2h().size());
  complete();
  const uint32_t room = g_room_seen;
  ASSERT_GT(room, 8u);
  const struct {
    uint32_t max3, max5;
    std::vector<std::vector<std::pair<uint8_t, uint8_t>>> messages;  // per message: (type, status)
  } cases[] = {
      {room, 0, {{{3, 0}, {5, 0}}}},
      {room + 1, room, {{{3, 1}, {5, 0}}, {{3, 0}}}},
      {room + 1, room + 1, {{{3, 2}, {5, 2}}}},
      {0, room, {{{3, 0}, {5, 1}}, {{5, 0}}}},  // type 3's four bytes leave less than the room
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "largest sizes " << c.max3 << ", " << c.max5 << " in a room of " << room);
    g_room_ops.producers[3].max_size = c.max3;
    g_room_ops.producers[5].max_size = c.max5;
    h2t(hh::build_stats_req(mask, 0, 2));
    for (size_t i = 0; i < c.messages.size(); ++i) {
      auto m = t2h();
      ASSERT_EQ(1u, m.size()) << "message " << i;
      auto st = hh::parse_stats(m[0]);
      ASSERT_TRUE(st);
      std::vector<std::pair<uint8_t, uint8_t>> got;
      for (const auto& sec : st->sections) got.emplace_back(sec.type, sec.status);
      EXPECT_EQ(c.messages[i], got) << "message " << i;
      complete();
    }
    EXPECT_TRUE(t2h().empty()) << "the upload has ended";
  }
  htt_tgt_stats_register(nullptr);
}

TEST_F(Htt, PeerMessagesAndSecurityIndication) {
  const uint8_t mac[6] = {2, 3, 0x7f, 1, 2, 3};
  const data_rx_event add{3, 42, 2, {2, 3, 0x7f, 1, 2, 3}, 0, 0, 0, 0, {}};
  guarded([&] { data_rx_get_block()->event_cb(nullptr, 42, &add); });
  data_rx_event sec{2, 42, 2, {}, 1, 7, 0x11, 0x22, {}};
  for (int i = 0; i < 16; ++i) sec.key[i] = (uint8_t)i;
  guarded([&] { data_rx_get_block()->event_cb(nullptr, 42, &sec); });
  const data_rx_event del{4, 42, 2, {}, 0, 0, 0, 0, {}};
  guarded([&] { data_rx_get_block()->event_cb(nullptr, 42, &del); });
  auto m = t2h();
  ASSERT_EQ(3u, m.size());
  auto map = hh::parse_peer_map(m[0]);
  ASSERT_TRUE(map && map->map);
  EXPECT_EQ(42, map->peer_id);
  EXPECT_EQ(2, map->vdev_id);
  EXPECT_EQ(0, memcmp(mac, map->mac, 6));
  auto s = hh::parse_sec_ind(m[1]);
  ASSERT_TRUE(s);
  EXPECT_EQ(7, s->sec_type);
  EXPECT_TRUE(s->unicast);
  EXPECT_EQ(0x11u, s->v1);
  EXPECT_EQ(15, s->key[15]);
  auto unmap = hh::parse_peer_map(m[2]);
  ASSERT_TRUE(unmap && !unmap->map);
  EXPECT_EQ(4u, m[2].size());
  EXPECT_EQ(0xffffffffu, htt_tgt_peer_map_hist_get(0)->mac_hi);
  EXPECT_EQ(0x7f010203u, htt_tgt_peer_map_hist_get(1)->mac_hi);
  // The history's records: 1 map, 2 unmap, endpoint 0, the message's vdev and peer id.
  const htt_tgt_peer_map_rec* u = htt_tgt_peer_map_hist_get(0);
  const htt_tgt_peer_map_rec* a = htt_tgt_peer_map_hist_get(1);
  EXPECT_EQ(2u, u->kind);
  EXPECT_EQ(1u, a->kind);
  EXPECT_EQ(0, u->ep);
  EXPECT_EQ(0, a->ep);
  EXPECT_EQ(2, a->vdev_id);
  EXPECT_EQ(42, a->peer_id);
  EXPECT_EQ(42, u->peer_id);
  EXPECT_EQ(0, a->consumed);
  EXPECT_EQ(nullptr, htt_tgt_peer_map_hist_get(2)) << "two records only";
}

// The security indication: its type (0 to 127), unicast flag (0 or 1),
// the event's peer id and two values in place, the key only with type 7;
// a type of 128 or a flag of 2 sends nothing. Other event kinds (1, 5)
// send nothing either.
TEST_F(Htt, SecurityIndicationWithinItsFieldsAndOtherEventKinds) {
  const struct {
    uint32_t kind;
    uint16_t peer;
    uint8_t unicast, sec_type;
    bool sent, key;
  } cases[] = {{2, 0xffff, 0, 127, true, false}, {2, 1, 1, 0, true, false},  {2, 77, 1, 7, true, true},
               {2, 78, 0, 6, true, false},       {2, 79, 1, 8, true, false}, {2, 80, 1, 128, false, false},
               {2, 81, 2, 7, false, false},      {1, 82, 1, 7, false, false}, {5, 83, 1, 7, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " peer " + std::to_string(c.peer));
    data_rx_event ev{c.kind, 0, 0, {}, c.unicast, c.sec_type, 0x1000u + c.peer, 0x2000u + c.peer, {}};
    for (int i = 0; i < 16; ++i) ev.key[i] = (uint8_t)(0xa0 + i);
    guarded([&] { data_rx_get_block()->event_cb(nullptr, c.peer, &ev); });
    auto m = t2h();
    if (!c.sent) {
      EXPECT_TRUE(m.empty());
      continue;
    }
    ASSERT_EQ(1u, m.size());
    EXPECT_EQ(28u, m[0].size());
    auto si = hh::parse_sec_ind(m[0]);
    ASSERT_TRUE(si);
    EXPECT_EQ(c.sec_type, si->sec_type);
    EXPECT_EQ(c.unicast != 0, si->unicast);
    EXPECT_EQ(c.peer, si->peer_id);
    EXPECT_EQ(0x1000u + c.peer, si->v1);
    EXPECT_EQ(0x2000u + c.peer, si->v2);
    Bytes key(16, 0);
    if (c.key)
      for (int i = 0; i < 16; ++i) key[i] = (uint8_t)(0xa0 + i);
    EXPECT_EQ(key, si->key);
    complete();
  }
}

// A transmitted frame handed back to the host (type 37): a 24-byte header
// of the descriptor's and the completion status's fields, each given its
// own value here, then the frame.
TEST_F(Htt, TransmittedFrameMessageCarriesEachField) {
  wal_tx_deliver_desc d{};
  d.word1 = 0x11223344;
  d.word3 = 0x55667788;
  d.rate = 0xc5;                 // bits 6-7: 3, bits 0-3: 5, bits 0-2: 5
  d.value16 = 0x1fe;             // 0xff once shifted
  d.f2[0] = 2, d.f2[1] = 1;
  d.f1[0] = 1, d.f1[1] = 0, d.f1[2] = 1;
  d.word19 = 0xfff7abcd;         // low 19 bits 0x7abcd
  d.value6 = 0x2a;
  const uint8_t st[4] = {0x1b, 0x9c, 0x01, 0x15};
  const uint8_t frame[3] = {0xde, 0xad, 0xbe};
  guarded([&] { htt_tgt_tx_offload_deliver(&d, frame, sizeof frame, st); });
  auto m = t2h();
  ASSERT_EQ(1u, m.size());
  ASSERT_EQ(27u, m[0].size());
  EXPECT_EQ((Bytes{37, 0, 0, 0}), Bytes(m[0].begin(), m[0].begin() + 4));
  const auto w = [&](int i) { return hh::get32(&m[0][4 * i]); };
  EXPECT_EQ(0x11223344u, w(1));
  EXPECT_EQ(3u | 5u << 2 | 5u << 6 | 0xffu << 9 | 2u << 17 | 1u << 19 | 1u << 21 | 0u << 22 | 1u << 23 | 0x15u << 26, w(2));
  EXPECT_EQ(0x55667788u, w(3));
  EXPECT_EQ(0x1bu | 0x9cu << 5 | 0x7abcdu << 13, w(4));
  EXPECT_EQ(3u | 1u << 3 | 3u << 4 | 0x2au << 20, w(5));
  EXPECT_EQ((Bytes{0xde, 0xad, 0xbe}), Bytes(m[0].begin() + 24, m[0].end()));
  complete();
  EXPECT_EQ(0, g_htt_tgt_ctxt->ep[0].blk_count);
}

// The peer-map history keeps the last 192 maps and unmaps, the oldest
// overwritten first.
// The T2H messages that other modules build (receive events, roaming and
// wake-on-WLAN kept while the host slept) go back to the service's heap
// when their send completes, type by type.
TEST_F(Htt, MessagesOfOtherModulesAreFreedWhenSent) {
  const int32_t empty = htt_tgt_hif_svc_max_buf_sz();
  for (uint8_t type : {1, 2, 3, 4, 5, 6, 7, 10, 11, 16, 17, 21, 37}) {
    SCOPED_TRACE(testing::Message() << "type " << (int)type);
    uint8_t* block = htt_tgt_hif_svc_msg_alloc(HTT_T2H_RESERVE + 8, 0);
    ASSERT_NE(nullptr, block);
    uint8_t* m = htt_tgt_blk_msg(block);
    memset(m, 0, 8);
    m[0] = type;
    m[1] = 0x5a;
    guarded([&] { htt_tgt_hif_svc_msg_to_host(block, m, 8, 0); });
    auto sent = t2h();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(type, sent[0][0]);
    EXPECT_EQ(0x5a, sent[0][1]);
    EXPECT_EQ(1, g_htt_tgt_ctxt->ep[0].outstanding);
    complete();
    EXPECT_EQ(0, g_htt_tgt_ctxt->ep[0].outstanding);
    EXPECT_EQ(0, g_htt_tgt_ctxt->ep[0].blk_count);
    EXPECT_EQ(empty, htt_tgt_hif_svc_max_buf_sz());
  }
}

TEST_F(Htt, PeerMapHistoryKeepsTheLast192) {
  const uint8_t mac[6] = {2, 3, 0x7f, 0x11, 0x22, 0x33};
  for (uint32_t i = 0; i < 193; ++i) {
    htt_tgt_rx_event_peer_id_add(i, i % 7, mac);
    complete();
  }
  ASSERT_NE(nullptr, htt_tgt_peer_map_hist_get(0));
  EXPECT_EQ(192, htt_tgt_peer_map_hist_get(0)->peer_id);
  EXPECT_EQ(192u % 7, htt_tgt_peer_map_hist_get(0)->vdev_id);
  EXPECT_EQ(0x7f112233u, htt_tgt_peer_map_hist_get(0)->mac_hi);
  ASSERT_NE(nullptr, htt_tgt_peer_map_hist_get(191));
  EXPECT_EQ(1, htt_tgt_peer_map_hist_get(191)->peer_id) << "the first record was overwritten";
  EXPECT_EQ(nullptr, htt_tgt_peer_map_hist_get(192));
  htt_tgt_rx_event_peer_id_del(5, 1);
  complete();
  EXPECT_EQ(2u, htt_tgt_peer_map_hist_get(0)->kind);
  EXPECT_EQ(5, htt_tgt_peer_map_hist_get(0)->peer_id);
  EXPECT_EQ(2, htt_tgt_peer_map_hist_get(191)->peer_id);
}

struct Msdus {
  std::vector<wal_rx_msdu> m;
  explicit Msdus(uint32_t n, uint32_t cls = 1) : m(n) {
    for (uint32_t i = 0; i < n; ++i) {
      m[i].paddr_lo = 0x1000 * (i + 1);
      m[i].paddr_hi = 1;
      m[i].status = cls << WAL_RX_MSDU_CLASS_SHIFT | (100 + i) << WAL_RX_MSDU_LEN_SHIFT;
      m[i].next = i + 1 < n ? &m[i + 1] : nullptr;
    }
  }
};

TEST_F(Htt, ReceiveIndicationCarriesOneRecordPerMsdu) {
  Msdus batch(4);
  batch.m[2].status = 0;  // class 0 goes back to the lower MAC
  wal_rx_msdu* kept = nullptr;
  guarded([&] { data_rx_get_block()->deliver_cb(0, 7, 1, 3, &batch.m[0], 4, &kept, 1); });
  auto m = t2h();
  ASSERT_EQ(1u, m.size());
  EXPECT_EQ(44u, m[0].size());
  auto r = hh::parse_rx_ind(m[0]);
  ASSERT_TRUE(r);
  EXPECT_EQ(7, r->peer_id);
  EXPECT_EQ(3, r->tid);
  ASSERT_EQ(3u, r->msdus.size());
  EXPECT_EQ(0x100001000ull, r->msdus[0].paddr);
  EXPECT_EQ(103, r->msdus[2].len);
  // Class 0 went back to the lower MAC, which has no remote ring here.
  EXPECT_TRUE(sim::diag_contains("wal_rx_msdu_free: MSDU of no remote ring refused"));
  EXPECT_EQ(WAL_RX_POISON, batch.m[0].paddr_lo);  // a second use is caught
}

// MSDUs of class 2 go to the registered offload: opened once with the MSDUs
// left at the first of them, each handed with its index and address, then
// short-closed (fewer handed than announced: the class-1 MSDU went to the
// host) and closed with the count handed. Without a handle the first
// class-2 MSDU is kept for the caller.
struct OffloadLog {
  std::vector<uint32_t> opens, closes, short_closes;
  std::vector<std::pair<uint32_t, uint32_t>> msdus;  // (index, address low)
  bool refuse = false;
};
OffloadLog g_offload;
const htt_tgt_rx_offload_ops kRecordingOffload = {
    [](uint32_t left) -> void* {
      g_offload.opens.push_back(left);
      return g_offload.refuse ? nullptr : &g_offload;
    },
    [](void*, uint32_t handed) { g_offload.short_closes.push_back(handed); },
    [](void*, uint32_t index, uint32_t lo, uint32_t, uint32_t, uint32_t, uint8_t) {
      g_offload.msdus.push_back({index, lo});
    },
    [](void*, uint32_t handed) { g_offload.closes.push_back(handed); },
    nullptr,
};

TEST_F(Htt, OffloadClassMsdusGoToTheOffloadAndTheRestToTheHost) {
  htt_tgt_rx_offload_register(&kRecordingOffload);
  g_offload = OffloadLog();
  Msdus batch(5, 2);
  batch.m[1].status = 1u << WAL_RX_MSDU_CLASS_SHIFT | 101u << WAL_RX_MSDU_LEN_SHIFT;  // class 1: the host's
  guarded([&] { data_rx_get_block()->deliver_cb(0, 7, 1, 3, &batch.m[0], 5, nullptr, 1); });
  EXPECT_EQ((std::vector<uint32_t>{5}), g_offload.opens);
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{0, 0x1000}, {1, 0x3000}, {2, 0x4000}, {3, 0x5000}}),
            g_offload.msdus);
  EXPECT_EQ((std::vector<uint32_t>{4}), g_offload.short_closes);
  EXPECT_EQ((std::vector<uint32_t>{4}), g_offload.closes);
  auto m = t2h();
  ASSERT_EQ(1u, m.size());
  auto r = hh::parse_rx_ind(m[0]);
  ASSERT_TRUE(r);
  ASSERT_EQ(1u, r->msdus.size());
  EXPECT_EQ(0x100002000ull, r->msdus[0].paddr);

  // The offload gives no handle: the first class-2 MSDU is kept, none handed.
  g_offload = OffloadLog();
  g_offload.refuse = true;
  Msdus refused(3, 2);
  wal_rx_msdu* kept = nullptr;
  guarded([&] { data_rx_get_block()->deliver_cb(0, 7, 1, 3, &refused.m[0], 3, &kept, 1); });
  EXPECT_EQ((std::vector<uint32_t>{3}), g_offload.opens);
  EXPECT_TRUE(g_offload.msdus.empty());
  EXPECT_TRUE(g_offload.closes.empty());
  EXPECT_EQ(&refused.m[0], kept);
  // Every MSDU of the offload's class handed: no short close.
  g_offload = OffloadLog();
  Msdus all(2, 2);
  guarded([&] { data_rx_get_block()->deliver_cb(0, 7, 1, 3, &all.m[0], 2, nullptr, 1); });
  EXPECT_TRUE(g_offload.short_closes.empty());
  EXPECT_EQ((std::vector<uint32_t>{2}), g_offload.closes);
  htt_tgt_rx_offload_register(nullptr);
}

class HttFlows : public Htt {
 protected:
  HttFlows() { extra_services = {{0x301, 9}, {0x302, 10}}; }
};

TEST_F(HttFlows, FlowPipesFlushAtTheThresholdAndASecondConfigurationKeepsThem) {
  h2t(hh::build_rfs_cfg(true, 4));
  Msdus steered(6);
  for (auto& x : steered.m) x.flags = WAL_RX_MSDU_STEER, x.selector = 1;  // flow 2
  guarded([&] { data_rx_get_block()->deliver_cb(0, 7, 1, 0, &steered.m[0], 6, nullptr, 1); });
  auto m = t2h(10);
  ASSERT_EQ(1u, m.size());  // 4 flushed, 2 pending
  auto r = hh::parse_rx_ind(m[0]);
  ASSERT_TRUE(r);
  ASSERT_EQ(4u, r->msdus.size());
  EXPECT_EQ(2 << 6 | 0, r->flow_byte);
  // A second configuration changes only the threshold: the 2 pending stay.
  h2t(hh::build_rfs_cfg(true, 3));
  Msdus one(1);
  one.m[0].flags = WAL_RX_MSDU_STEER, one.m[0].selector = 1;
  guarded([&] { data_rx_get_block()->deliver_cb(0, 7, 1, 0, &one.m[0], 1, nullptr, 1); });
  m = t2h(10);
  ASSERT_EQ(2u, m.size());
  r = hh::parse_rx_ind(m[1]);
  ASSERT_TRUE(r);
  EXPECT_EQ(3u, r->msdus.size());
  EXPECT_EQ(2 << 6 | 1, r->flow_byte);  // the flow's next sequence number
  complete();                           // the order check passes
  // An unmap flushes what is pending first, and goes on every endpoint.
  Msdus plain(2);
  guarded([&] { data_rx_get_block()->deliver_cb(0, 7, 1, 0, &plain.m[0], 2, nullptr, 1); });
  guarded([] { htt_tgt_rx_event_peer_id_del(7, 1); });
  auto e0 = t2h(kT2hPipe);
  ASSERT_EQ(2u, e0.size());
  auto first = hh::parse_rx_ind(e0[0]);
  ASSERT_TRUE(first);
  EXPECT_EQ(2u, first->msdus.size());
  EXPECT_TRUE(hh::parse_peer_map(e0[1]));
  EXPECT_EQ(1u, t2h(9).size());
  EXPECT_EQ(1u, t2h(10).size());
  complete();
  EXPECT_EQ(0, sim::fatal_count());
}

class HttFlowsTwoMacs : public HttFlows {
 protected:
  HttFlowsTwoMacs() { macs = 2; }
  // Delivers n MSDUs of peer 7 on a MAC, steered by `selector` (-1: flow 0),
  // buffer addresses tagged by `hi`.
  void deliver(uint32_t mac, uint32_t n, int selector, uint32_t hi) {
    Msdus b(n);
    for (auto& x : b.m) {
      x.paddr_hi = hi;
      if (selector >= 0) x.flags = WAL_RX_MSDU_STEER, x.selector = (uint32_t)selector;
    }
    guarded([&] { data_rx_get_block()->deliver_cb(mac, 7, 1, 0, &b.m[0], n, nullptr, 1); });
  }
  static std::vector<uint32_t> his(const Bytes& msg) {
    std::vector<uint32_t> out;
    auto r = hh::parse_rx_ind(msg);
    if (r)
      for (auto& x : r->msdus) out.push_back((uint32_t)(x.paddr >> 32));
    return out;
  }
};

// While none of a MAC's flushed indications is waiting for HTC, a delivery
// first sends what that MAC left pending; the MSDUs of the delivery itself
// still collect. Each MAC keeps its own count of indications in flight.
// The flush threshold: t MSDUs of a flow in one delivery go in one message;
// t - 1 stay pending until the flush timer runs. (This pipe's
// messages hold 31 records, so 32 is not seen here.)
TEST_F(HttFlows, ThresholdsAndTheFlushTimer) {
  auto deliver_steered = [&](uint32_t n) {
    Msdus ms(n);
    for (auto& x : ms.m) x.flags = WAL_RX_MSDU_STEER, x.selector = 1;
    guarded([&] { data_rx_get_block()->deliver_cb(0, 7, 1, 0, &ms.m[0], n, nullptr, 1); });
  };
  uint32_t seq = 0;
  for (uint8_t t : {8, 9, 31, 30, 2}) {
    SCOPED_TRACE(testing::Message() << "threshold " << (int)t);
    h2t(hh::build_rfs_cfg(true, t));
    complete();
    deliver_steered(t);
    auto m = t2h(10);
    ASSERT_EQ(1u, m.size());
    auto r = hh::parse_rx_ind(m[0]);
    ASSERT_TRUE(r);
    EXPECT_EQ(t, r->msdus.size());
    EXPECT_EQ(2u << 6 | seq++, r->flow_byte);
    complete();
    deliver_steered(t - 1u);
    EXPECT_TRUE(t2h(10).empty()) << "one below the threshold";
    sim::clock_advance_us(30000);  // the virtual clock past the flush timer
    ASSERT_TRUE(sim::wait_idle());
    m = t2h(10);
    ASSERT_EQ(1u, m.size()) << "the timer flushed";
    r = hh::parse_rx_ind(m[0]);
    ASSERT_TRUE(r);
    EXPECT_EQ(t - 1u, r->msdus.size());
    EXPECT_EQ(2u << 6 | seq++, r->flow_byte);
    complete();
  }
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(HttFlowsTwoMacs, PendingMsdusGoAtOnceWhenTheMacHasNoIndicationInFlight) {
  h2t(hh::build_rfs_cfg(true, 4));
  deliver(0, 2, 1, 0xa);  // flow 2; nothing in flight, nothing pending before
  EXPECT_TRUE(t2h(10).empty());
  deliver(0, 1, 1, 0xb);  // the 2 pending go first, this one stays
  auto f2 = t2h(10);
  ASSERT_EQ(1u, f2.size());
  EXPECT_EQ((std::vector<uint32_t>{0xa, 0xa}), his(f2[0]));
  EXPECT_EQ(2 << 6 | 0, hh::parse_rx_ind(f2[0])->flow_byte);
  // MAC 1: MAC 0's indication in flight does not hold its MSDUs back.
  deliver(1, 1, -1, 0xc);
  EXPECT_TRUE(t2h(kT2hPipe).empty());
  deliver(1, 1, -1, 0xd);
  auto f0 = t2h(kT2hPipe);
  ASSERT_EQ(1u, f0.size());
  EXPECT_EQ((std::vector<uint32_t>{0xc}), his(f0[0]));
  deliver(1, 1, -1, 0x11);  // MAC 1's own indication is in flight now: this one waits
  EXPECT_EQ(1u, t2h(kT2hPipe).size());
  // MAC 0 has one in flight: its pending MSDUs wait.
  deliver(0, 1, 1, 0xe);
  EXPECT_EQ(1u, t2h(10).size());
  complete();  // both MACs' indications reported sent
  deliver(0, 1, -1, 0xf);
  f2 = t2h(10);
  ASSERT_EQ(1u, f2.size());
  EXPECT_EQ((std::vector<uint32_t>{0xb, 0xe}), his(f2[0]));
  EXPECT_EQ(2 << 6 | 1, hh::parse_rx_ind(f2[0])->flow_byte);
  EXPECT_TRUE(t2h(kT2hPipe).empty());  // MAC 1's pending MSDU is not MAC 0's to send
  EXPECT_TRUE(t2h(9).empty());
  deliver(1, 1, 0, 0x10);  // flow 1 of MAC 1: its pending flow-0 MSDUs go
  f0 = t2h(kT2hPipe);
  ASSERT_EQ(1u, f0.size());
  EXPECT_EQ((std::vector<uint32_t>{0xd, 0x11}), his(f0[0]));
  EXPECT_EQ(0 << 6 | 1, hh::parse_rx_ind(f0[0])->flow_byte);
  complete();
  EXPECT_EQ(0, sim::fatal_count());
}

class HttMonitor : public Htt {
 protected:
  HttMonitor() { monitor = true; }
};

// Monitor mode: every buffer of the batch not yet handed on is indicated as
// it is (no classes, no drop bits, nothing returned), in one message.
TEST_F(HttMonitor, EveryBufferNotHandedOnIsIndicatedInOneMessage) {
  Msdus b(5);
  b.m[1].status &= WAL_RX_MSDU_LEN_MASK;                           // class 0
  b.m[2].flags = WAL_RX_MSDU_DROP_BITS;                            // drop bits
  b.m[3].paddr_lo = b.m[3].paddr_hi = WAL_RX_POISON;               // already handed on
  b.m[4].status = (b.m[4].status & WAL_RX_MSDU_LEN_MASK) | 2u << WAL_RX_MSDU_CLASS_SHIFT | WAL_RX_MSDU_MARK;
  wal_rx_msdu* kept = nullptr;
  guarded([&] { data_rx_get_block()->deliver_cb(0, 9, 2, 5, &b.m[0], 5, &kept, 1); });
  auto m = t2h();
  ASSERT_EQ(1u, m.size());
  EXPECT_EQ(8u + 4 * 12, m[0].size());
  auto r = hh::parse_rx_ind(m[0]);
  ASSERT_TRUE(r);
  EXPECT_EQ(9, r->peer_id);
  EXPECT_EQ(2, r->vdev_id);
  EXPECT_EQ(5, r->tid);
  EXPECT_FALSE(r->frag);
  EXPECT_EQ(0, r->flow_byte);
  ASSERT_EQ(4u, r->msdus.size());
  const uint32_t idx[4] = {0, 1, 2, 4};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(0x100000000ull | 0x1000 * (idx[i] + 1), r->msdus[i].paddr) << i;
    EXPECT_EQ(100 + idx[i], r->msdus[i].len) << i;
    EXPECT_EQ(WAL_RX_POISON, b.m[idx[i]].paddr_lo) << i;
  }
  EXPECT_EQ(WAL_RX_MSDU_DROP_BITS, r->msdus[2].flags);
  EXPECT_FALSE(r->msdus[2].marked);
  EXPECT_TRUE(r->msdus[3].marked);
  EXPECT_FALSE(sim::diag_contains("wal_rx_msdu_free"));  // nothing went back to the lower MAC
  EXPECT_EQ(nullptr, kept);
  // The same buffers again: all handed on, nothing to send.
  guarded([&] { data_rx_get_block()->deliver_cb(0, 9, 2, 5, &b.m[0], 5, nullptr, 1); });
  EXPECT_EQ(1u, t2h().size());
  complete();
}

TEST_F(HttMonitor, OtherDeliveryKindsAndShortChainsAreFatal) {
  struct Case {
    uint32_t chain, count, mode;
  };
  const Case cases[] = {{1, 1, 2}, {1, 1, 0}, {2, 3, 1}};
  int fatals = 0;
  for (const Case& c : cases) {
    Msdus b(c.chain);
    os_test::run_in_thread([&] { data_rx_get_block()->deliver_cb(0, 9, 2, 5, &b.m[0], c.count, nullptr, c.mode); });
    ASSERT_EQ(++fatals, sim::fatal_count()) << c.chain << " " << c.count << " " << c.mode;
    EXPECT_STREQ("monitor_htt_tgt_rx_ll", cmnos_assert_func());
  }
  EXPECT_TRUE(t2h().empty());
}

// The memory-copy engine as a test double: copies at once and completes.
bool g_idx_copy_fails;
int fake_memcpy(uint64_t dst, uint64_t src, uint32_t len, uint32_t flags, HIF_CE_memcpy_record* rec) {
  if ((flags & HIF_MEMCPY_FLAG_WAIT) && len == 4 && g_idx_copy_fails) return -1;
  memcpy((void*)convert_phys_to_virt(dst), (const void*)convert_phys_to_virt(src), len);
  if (rec) {
    rec->done = 1;
    if (rec->fn) rec->fn(rec->arg, 0, rec);
  }
  return 0;
}

class HttRing : public Htt {
 protected:
  void SetUp() override {
    Htt::SetUp();
    g_hif_ops.memcpy_setup = [] {};
    g_hif_ops.memcpy = fake_memcpy;
    ring = (uint64_t*)A_ALLOCRAM(kLen * 8);
    idx = (uint32_t*)A_ALLOCRAM(64);
    for (uint32_t i = 0; i < kLen; ++i) ring[i] = 0x80000000ull + 0x800 * i;
    *idx = 0;
  }
  Bytes cfg(uint16_t len = kLen, uint16_t init = 0) {
    hh::RingCfg c;
    c.idx_addr = convert_virt_to_phys((uintptr_t)idx);
    c.ring_addr = convert_virt_to_phys((uintptr_t)ring);
    c.ring_len = len;
    c.buf_size = 2048;
    c.enables = 0x3ff;
    c.init_idx = init;
    return hh::build_ring_cfg(c);
  }
  uint32_t refill(uint32_t want, std::vector<uint64_t>* got_addrs = nullptr) {
    std::vector<uint64_t> out(want);
    uint32_t got = 0;
    guarded([&] { htt_tgt_rx_host_buff_refill_req(nullptr, out.data(), want, &got, nullptr); });
    if (got_addrs)
      for (uint32_t i = 0; i < got; ++i) got_addrs->push_back(out[i]);
    return got;
  }
  // Moves the clock on and lets "WLAN BE" run the timers that fell due.
  static void advance(uint32_t us) {
    sim::clock_advance_us(us);
    ASSERT_TRUE(sim::wait_idle());
  }
  static constexpr uint32_t kLen = 1024;
  uint64_t* ring = nullptr;
  uint32_t* idx = nullptr;
};

TEST_F(HttRing, ConfigurationIsCheckedAndTheShadowRingFillsFromTheHostRing) {
  for (uint16_t bad : {1000, 1}) {
    h2t(cfg(bad));
    EXPECT_FALSE(htt_tgt_rx_ring_state_get().configured) << bad;
  }
  Bytes two_rings = cfg();
  two_rings[1] = 2;
  h2t(two_rings);
  EXPECT_FALSE(htt_tgt_rx_ring_state_get().configured);
  *idx = 300;
  ring[5] = 0;  // a zero address is skipped
  h2t(cfg());
  auto s = htt_tgt_rx_ring_state_get();
  ASSERT_TRUE(s.configured);
  EXPECT_EQ(512u, s.shadow_size);
  EXPECT_EQ(300u, s.filled);
  // After the first copy the remote ring of the one MAC is set up (this
  // SoC has no receive side: the set-up is refused).
  EXPECT_TRUE(sim::diag_contains("wal_rx_ring_setup: ring 2 refused: no receive side"));
  h2t(cfg());                                  // a second configuration is refused
  EXPECT_EQ(300u, htt_tgt_rx_ring_state_get().filled);
  std::vector<uint64_t> addrs;
  EXPECT_EQ(199u, refill(200, &addrs));        // 200 slots, one of them zero
  EXPECT_EQ(0x80000000ull, addrs[0]);
  EXPECT_EQ(0x80000000ull + 0x800 * 6, addrs[5]);
  // A write index above the ring length is refused and the old one kept.
  *idx = kLen + 1;
  refill(1);
  EXPECT_EQ(300u, htt_tgt_rx_ring_state_get().host_wr);
  EXPECT_EQ(1u, htt_tgt_rx_ring_state_get().idx_refused);
  // An index copy that does not complete keeps the old index too.
  g_idx_copy_fails = true;
  *idx = 400;
  refill(1);
  EXPECT_EQ(300u, htt_tgt_rx_ring_state_get().host_wr);
  g_idx_copy_fails = false;
  refill(1);
  EXPECT_EQ(400u, htt_tgt_rx_ring_state_get().host_wr);
}

// Each refusal of the ring configuration counts once and configures
// nothing: a ring length that is not a power of two of at least 2 (0, 1,
// 3, 1000), an initial write index above the length, a ring count other
// than 1, no memory-copy engine. At the limits the ring is taken: an
// initial index equal to the length, a host write index equal to it.
TEST_F(HttRing, RefusalsAroundTheLimitsConfigureNothing) {
  const struct {
    const char* what;
    uint16_t len, init;
    uint8_t rings;
    bool no_copy;
  } cases[] = {{"length 0", 0, 0, 1, false},           {"length 1", 1, 0, 1, false},
               {"length 3", 3, 0, 1, false},           {"length 1000", 1000, 0, 1, false},
               {"index above the length", kLen, kLen + 1, 1, false},
               {"no rings", kLen, 0, 0, false},        {"two rings", kLen, 0, 2, false},
               {"no copy engine", kLen, 0, 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes m = cfg(c.len, c.init);
    m[1] = c.rings;
    g_hif_ops.memcpy = c.no_copy ? nullptr : fake_memcpy;
    const uint32_t refused = g_htt_tgt_ctxt->refused;
    h2t(m);
    EXPECT_EQ(refused + 1, g_htt_tgt_ctxt->refused);
    EXPECT_FALSE(htt_tgt_rx_ring_state_get().configured);
  }
  g_hif_ops.memcpy = fake_memcpy;
  *idx = kLen;
  const uint32_t refused = g_htt_tgt_ctxt->refused;
  h2t(cfg(kLen, kLen));
  EXPECT_EQ(refused, g_htt_tgt_ctxt->refused);
  const auto st = htt_tgt_rx_ring_state_get();
  ASSERT_TRUE(st.configured);
  EXPECT_EQ(kLen / 2, st.shadow_size);
  EXPECT_EQ(kLen, st.host_wr);
  EXPECT_EQ(0u, st.idx_refused);
}

// The shortest ring, two entries, has a shadow ring of one.
TEST_F(HttRing, TheShortestRingHasAShadowOfOne) {
  *idx = 1;
  h2t(cfg(2, 1));
  const auto st = htt_tgt_rx_ring_state_get();
  ASSERT_TRUE(st.configured);
  EXPECT_EQ(1u, st.shadow_size);
  EXPECT_EQ(1u, st.host_wr);
  EXPECT_EQ(1u, st.filled);
}

// What a refill takes: nothing when none is wanted or while a MAC is in
// data-stall mode 3 (buffers held back); else at most what the shadow ring
// holds, every non-zero address counted as handed to the rings, the taken
// slots free again. An empty shadow ring gives nothing.
TEST_F(HttRing, RefillTakesAtMostTheShadowRingsEntries) {
  *idx = 40;
  ring[7] = 0;  // a slot without an address: taken, not handed on
  h2t(cfg());
  ASSERT_EQ(40u, htt_tgt_rx_ring_state_get().filled);
  const uint32_t handed = wal_soc_dp()->host_buf_count;
  EXPECT_EQ(0u, refill(0));
  EXPECT_EQ(40u, htt_tgt_rx_ring_state_get().filled);
  wal_pdev* pdev = wal_soc_get_pdev_handle(0);
  pdev->data_stall.mode = WAL_DATA_STALL_MODE_NO_REFILL;
  EXPECT_EQ(0u, refill(5));
  EXPECT_EQ(40u, htt_tgt_rx_ring_state_get().filled);
  pdev->data_stall.mode = WAL_DATA_STALL_MODE_FCS;  // another mode holds nothing back
  std::vector<uint64_t> addrs;
  EXPECT_EQ(1u, refill(1, &addrs));
  EXPECT_EQ((std::vector<uint64_t>{0x80000000ull}), addrs);
  pdev->data_stall.mode = 0;
  EXPECT_EQ(38u, refill(100, &addrs));
  ASSERT_EQ(39u, addrs.size());
  EXPECT_EQ(0x80000000ull + 0x800 * 8, addrs[7]);
  EXPECT_EQ(0x80000000ull + 0x800 * 39, addrs.back());
  EXPECT_EQ(handed + 39, wal_soc_dp()->host_buf_count);
  const auto st = htt_tgt_rx_ring_state_get();
  EXPECT_EQ(0u, st.filled);
  EXPECT_EQ(512u, st.free_slots);
  EXPECT_EQ(0u, refill(1));
}

// The copy decisions in the SoC's debug ring, each with the indices and
// counts before the step it records: a copy started (2), a copy finished
// (1), nothing new on the host (4, count all ones). With nothing new and
// more than 127 slots free the refill timer runs 2000 us later; with 127
// free it is not armed.
TEST_F(HttRing, CopyDecisionsAreRecordedAndTheIdleTimerArmsAbove127FreeSlots) {
  wal_soc_dp_state* soc = wal_soc_dp();
  struct Rec {
    uint16_t kind, shadow_rd, shadow_wr, host_rd, host_wr, free_slots, filled;
    uint32_t count;
    bool operator==(const Rec&) const = default;
  };
  uint32_t seen = soc->rx_ring_dbg_next;
  const auto recs = [&] {
    std::vector<Rec> out;
    for (; seen < soc->rx_ring_dbg_next; ++seen) {
      const wal_soc_rx_ring_dbg& d = soc->rx_ring_dbg[seen % 32];
      out.push_back({d.kind, d.shadow_rd, d.shadow_wr, d.host_rd, d.host_wr, d.free_slots, d.filled, d.count});
    }
    return out;
  };
  constexpr uint32_t kNone = 0xffffffffu;
  *idx = 384;
  h2t(cfg());
  EXPECT_EQ((std::vector<Rec>{{2, 0, 0, 0, 384, 512, 0, 384},
                              {1, 0, 384, 384, 384, 128, 384, 384},
                              {4, 0, 384, 384, 384, 128, 384, kNone}}),
            recs());
  // 128 free: the timer reads the host index again 2000 us later (on the
  // timer's own clock, so not to the microsecond).
  advance(1900);
  EXPECT_TRUE(recs().empty());
  advance(200);
  EXPECT_EQ((std::vector<Rec>{{4, 0, 384, 384, 384, 128, 384, kNone}}), recs());
  // What the host posts meanwhile is copied when the timer runs; a zero
  // address in it is counted where the copy put it.
  ring[400] = 0;
  *idx = 512;
  advance(2000);
  EXPECT_EQ((std::vector<Rec>{{2, 0, 384, 384, 512, 128, 384, 128},
                              {1, 0, 0, 512, 512, 0, 512, 128},
                              {4, 0, 0, 512, 512, 0, 512, kNone}}),
            recs());
  EXPECT_EQ(512u, htt_tgt_rx_ring_state_get().filled);
  EXPECT_EQ(1u, htt_tgt_rx_ring_state_get().skipped_zero);
  // 127 slots given back: nothing new, and no timer.
  EXPECT_EQ(127u, refill(127));
  EXPECT_EQ((std::vector<Rec>{{4, 127, 0, 512, 512, 127, 385, kNone}}), recs());
  advance(4000);
  EXPECT_TRUE(recs().empty());
  // One more: 128 free, the timer runs again.
  EXPECT_EQ(1u, refill(1));
  EXPECT_EQ(1u, recs().size());
  advance(2000);
  EXPECT_EQ((std::vector<Rec>{{4, 128, 0, 512, 512, 128, 384, kNone}}), recs());
}

// The MACs' power events: a MAC about to enter state 1 or 3 (event 0x200)
// stops the refill timer only once every MAC is; copying itself goes on
// while one is about to sleep. A MAC back in state 2 (event 0x400) copies
// what the host posted at once.
class HttRingTwoMacs : public HttRing {
 protected:
  HttRingTwoMacs() { macs = 2; }
  void power(uint32_t mac, uint32_t event, uint32_t old_state, uint32_t new_state) {
    wal_pdev_event ev{};
    ev.type = event;
    ev.data[0] = old_state;
    ev.data[1] = new_state;
    guarded([&] { zn_wal_phy_dev_deliver_event(wal_soc_get_pdev_handle(mac), &ev, event); });
    ASSERT_TRUE(sim::wait_idle());
  }
};

TEST_F(HttRingTwoMacs, PowerEventsStopTheIdleTimerOnlyWhenEveryMacIsAboutToSleep) {
  *idx = 100;
  h2t(cfg());
  ASSERT_EQ(100u, htt_tgt_rx_ring_state_get().filled);
  wal_soc_dp_state* soc = wal_soc_dp();
  // Whether the refill timer ran: with nothing new on the host each run
  // writes one debug record and arms the timer again.
  const auto timer_ran = [&] {
    const uint32_t before = soc->rx_ring_dbg_next;
    advance(2000);
    return soc->rx_ring_dbg_next == before + 1 && soc->rx_ring_dbg[before % 32].kind == 4;
  };
  ASSERT_TRUE(timer_ran());
  power(0, 0x200, 2, 3);  // MAC 0 about to sleep; MAC 1 awake
  EXPECT_TRUE(timer_ran());
  // While MAC 0 is about to sleep a request still copies: 128 new entries.
  *idx = 228;
  EXPECT_EQ(5u, refill(5));
  EXPECT_EQ(95u + 128u, htt_tgt_rx_ring_state_get().filled);
  EXPECT_TRUE(timer_ran());
  const uint32_t before = soc->rx_ring_dbg_next;
  power(1, 0x200, 2, 2);  // a state other than 1 or 3: ignored
  power(1, 0x400, 3, 1);  // after a change to a state other than 2: ignored
  EXPECT_EQ(before, soc->rx_ring_dbg_next);
  EXPECT_TRUE(timer_ran());
  power(1, 0x200, 2, 1);  // now both: the timer stops
  EXPECT_FALSE(timer_ran());
  EXPECT_FALSE(timer_ran());
  // MAC 1 awake again: the index is read and the 136 new entries copied.
  *idx = 364;
  power(1, 0x400, 1, 2);
  EXPECT_EQ(364u, htt_tgt_rx_ring_state_get().host_wr);
  EXPECT_EQ(95u + 128u + 136u, htt_tgt_rx_ring_state_get().filled);
  EXPECT_TRUE(timer_ran());
  // MAC 1's wake cleared its own mark only: MAC 0 telling again that it is
  // about to sleep does not stop the timer while MAC 1 is awake.
  power(0, 0x200, 2, 3);
  EXPECT_TRUE(timer_ran());
  EXPECT_TRUE(timer_ran());
}

}  // namespace

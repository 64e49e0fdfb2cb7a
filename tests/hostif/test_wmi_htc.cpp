// WMI over the real HTC layer, with a test double of HIF below it: the host
// side builds HTC frames with WMI commands and reads the events off the
// send pipe.
#include "htc_test_util.h"
#include "hostif/wmi/wmi_ops.h"
#include "os/cmnos_assert.h"
#include "tests/support/fw_boot.h"
#include "host/wmi/wmi_host.h"

using namespace htc_test;

namespace {

Bytes w32(std::initializer_list<uint32_t> words) {
  Bytes b;
  for (uint32_t v : words)
    for (int i = 0; i < 4; ++i) b.push_back((uint8_t)(v >> (8 * i)));
  return b;
}
uint32_t rd(const Bytes& b, size_t off) { return b[off] | b[off + 1] << 8 | b[off + 2] << 16 | (uint32_t)b[off + 3] << 24; }

class WmiOverHtc : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    os_test::arenas_setup();
    g_fake = &hif;
    default_map(hif);
    htc_hif_attach(&kFakeOps);
    htc_module_install();
    ctx = _HTC_Init(0, nullptr, 2048);
    _WMI_Init(nullptr);
    for (int i = 0; i < 16; i++) _HTC_PipeReturnBuffers(ctx, 0, bufs.make());
    _HTC_PipeReady(ctx);
    complete();
    if (connect_at_start) connect_wmi();
    hif.sent.clear();
  }
  void connect_wmi() {
    host_send(0, frame(0, 0, connect_msg(0x100, 8 << 8)));
    complete();
    host_send(0, frame(0, 0, setup_complete_msg(0)));
    complete();
  }
  void TearDown() override { g_fake = nullptr; }

  void host_send(uint32_t pipe, const Bytes& f) {
    ASSERT_FALSE(hif.posted[pipe].empty());
    wlan_buf_desc* d = hif.posted[pipe].front();
    hif.posted[pipe].pop_front();
    memcpy(d->data, f.data(), f.size());
    d->length = (uint16_t)f.size();
    HifLayerRecvCallback(pipe, 0, d, ctx, 1);
  }
  void wmi_cmd(const Bytes& msg) { host_send(3, frame(1, 0, msg)); }
  // WMI events sent so far (HTC header and trailer removed), then completes them.
  std::vector<Bytes> events() {
    std::vector<Bytes> out;
    for (auto& s : hif.sent) {
      if (s.bytes[0] != 1) continue;
      const uint16_t len = s.bytes[2] | s.bytes[3] << 8;
      const uint8_t trailer = (s.bytes[1] & HTC_FLAG_RECV_TRAILER) ? s.bytes[4] : 0;
      out.emplace_back(s.bytes.begin() + HTC_HDR_LEN, s.bytes.begin() + HTC_HDR_LEN + len - trailer);
    }
    return out;
  }
  void complete() {
    std::vector<Sent> s;
    s.swap(hif.sent);
    for (auto& x : s) HifLayerSendDoneCallback(x.chain, ctx, 1);
  }

  FakeHif hif;
  BufArena bufs;
  htc_handle_t ctx = nullptr;
  bool connect_at_start = true;
};

// HTC is up, the host has not connected service 0x100 yet.
class WmiBeforeConnect : public WmiOverHtc {
 protected:
  WmiBeforeConnect() { connect_at_start = false; }
};

}  // namespace

TEST_F(WmiOverHtc, EchoRoundTripAndBufferBackToHtc) {
  ASSERT_EQ(1u, g_wmi_svc_ctxt->endpoint);
  const size_t posted = hif.posted[3].size();
  wmi_cmd(wmi_host::build_echo(0xcafef00d));
  auto ev = events();
  ASSERT_EQ(1u, ev.size());
  const wmi_host::Event pe = wmi_host::parse_event(ev[0].data(), ev[0].size());
  EXPECT_TRUE(pe.ok);
  EXPECT_EQ("WMI ECHO: value 0xcafef00d", wmi_host::describe(pe));
  EXPECT_EQ(0x1d001u, rd(ev[0], 0));
  EXPECT_EQ(54u << 16 | 4, rd(ev[0], 4));
  EXPECT_EQ(0xcafef00du, rd(ev[0], 8));
  EXPECT_EQ(posted, hif.posted[3].size());  // the command buffer was posted again
  complete();
  EXPECT_EQ(0u, g_wmi_svc_ctxt->outstanding);
}

TEST_F(WmiOverHtc, ServiceReadyOnTheWire) {
  static wmi_dev_info dev{};
  dev.band_cap = 3;
  dev.max_ss[1] = 2;
  dev.hw_mode_count = 2;
  dev.hw_mode_summary[0] = 0xa, dev.hw_mode_summary[1] = 0xb;
  static const wmi_dev_ops device = {.dev_info = [](void*) -> const wmi_dev_info* { return &dev; }};
  wmi_dev_register(&device);
  uint32_t bitmap[32] = {};
  bitmap[1] = 0x5;
  _wmi_service_ready_event(bitmap);
  auto ev = events();
  ASSERT_EQ(1u, ev.size());
  const Bytes& e = ev[0];
  ASSERT_EQ(4u + 332 + 8, e.size());
  EXPECT_EQ(0x1u, rd(e, 0));
  EXPECT_EQ(32u << 16 | 128, rd(e, 4));
  EXPECT_EQ(0x331e06a8u, rd(e, 8));
  EXPECT_EQ(3u, rd(e, 4 + 4 * 8));
  EXPECT_EQ(2u, rd(e, 4 + 4 * 10));
  EXPECT_EQ(2u, rd(e, 4 + 4 * 29));
  EXPECT_EQ(33u << 16 | 56, rd(e, 4 + 132));
  EXPECT_EQ(16u << 16 | 128, rd(e, 4 + 192));
  EXPECT_EQ(0x5u, rd(e, 4 + 196 + 4));
  EXPECT_EQ(18u << 16, rd(e, 4 + 324));
  EXPECT_EQ(16u << 16 | 8, rd(e, 4 + 328));
  EXPECT_EQ(0xbu, rd(e, 4 + 336));
  // The host end's parser reads the same.
  const auto sr = wmi_host::parse_service_ready(wmi_host::parse_event(e.data(), e.size()));
  ASSERT_TRUE(sr.has_value());
  EXPECT_EQ("VTR_ML", sr->name);
  EXPECT_EQ(2u, sr->max_ss);
  EXPECT_EQ((std::vector<uint32_t>{0xa, 0xb}), sr->hw_mode_words);
  EXPECT_EQ(0x5u, sr->service_bitmap[1]);
  EXPECT_EQ("WMI SERVICE_READY: fw 0x331e06a8 VTR_ML band 3 max-ss 2 hw-modes 2 mem-req 0",
            wmi_host::describe(wmi_host::parse_event(e.data(), e.size())));
}

TEST_F(WmiOverHtc, ReadyAndFirmwareStatusThroughTheHostParser) {
  static wmi_dev_info dev{};
  dev.extra_mac_count = 1;
  dev.extra_macs[0][0] = 0x02;
  dev.host_peers = 7;
  static const wmi_dev_ops device = {.dev_info = [](void*) -> const wmi_dev_info* { return &dev; }};
  wmi_dev_register(&device);
  const uint8_t mac[6] = {2, 3, 0x7f, 1, 2, 3};
  _wmi_ready_event(mac, nullptr, 0, nullptr);
  const uint32_t rec[5] = {1, 2, 3, 4, 5};
  _wmi_fw_status_event(6, rec);
  auto ev = events();
  ASSERT_EQ(2u, ev.size());
  const auto r = wmi_host::parse_ready(wmi_host::parse_event(ev[0].data(), ev[0].size()));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(0x7f, r->mac[2]);
  EXPECT_EQ(7u, r->host_peers);
  ASSERT_EQ(1u, r->extra_macs.size());
  const auto fs = wmi_host::parse_event(ev[1].data(), ev[1].size());
  EXPECT_TRUE(fs.ok);
  EXPECT_EQ("WMI FW_STATUS: status 6 +record", wmi_host::describe(fs));
  ASSERT_EQ(2u, fs.tlvs.size());
  const auto recs = wmi_host::parse_struc_array(fs.tlvs[1]);
  ASSERT_EQ(1u, recs.size());
  EXPECT_EQ(681u, recs[0].tag);
  EXPECT_EQ(5u, recs[0].word(4));
}

TEST_F(WmiOverHtc, EventClassExhaustionAndRecovery) {
  // Echo replies take the 20 small buffers, then the 19 large ones; with
  // none completed the 40th goes unanswered.
  for (uint32_t i = 0; i < 40; ++i) wmi_cmd(w32({0x1d001, 149u << 16 | 4, i}));
  EXPECT_EQ(39u, events().size());
  EXPECT_EQ(0u, g_wmi_svc_ctxt->free_large);
  EXPECT_TRUE(sim::diag_contains("unanswered"));
  complete();
  wmi_cmd(w32({0x1d001, 149u << 16 | 4, 99}));
  auto ev = events();
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ(99u, rd(ev[0], 8));
}

TEST_F(WmiOverHtc, SuppressedWhileTheHostDoesNotDrain) {
  static int not_draining = 1;
  static const wmi_wal_ops lower_mac = {.events_suppressed = [] { return not_draining; }};
  wmi_wal_register(&lower_mac);
  wmi_cmd(w32({0x1d001, 149u << 16 | 4, 1}));
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(0u, g_wmi_svc_ctxt->outstanding);
  not_draining = 0;
  wmi_cmd(w32({0x1d001, 149u << 16 | 4, 2}));
  EXPECT_EQ(1u, events().size());
}

// Until the host connects service 0x100 the WMI endpoint is 0, HTC's control
// endpoint: an event then (a small one and one of 328 bytes) is completed
// unsent with a log, and nothing goes out on endpoint 0. After the connect,
// events flow on the WMI endpoint.
TEST_F(WmiBeforeConnect, EventsBeforeTheConnectAreCompletedUnsent) {
  ASSERT_EQ(0u, g_wmi_svc_ctxt->endpoint);
  hif.sent.clear();
  sim::diag_clear();
  int small = -9, large = -9;
  ASSERT_TRUE(test_boot::run_in_thread(
      [&] {
        small = _wmi_fw_status_event(3, nullptr);
        large = _wmi_service_ready_event(nullptr);
        complete();
      },
      "wmi_early"));
  EXPECT_EQ(0, sim::fatal_count()) << cmnos_assert_reason();
  EXPECT_EQ(0, small);
  EXPECT_EQ(0, large);
  EXPECT_TRUE(hif.sent.empty());
  EXPECT_TRUE(sim::diag_contains("before the host connected WMI"));
  EXPECT_EQ(0u, g_wmi_svc_ctxt->outstanding);
  EXPECT_EQ(19u, g_wmi_svc_ctxt->free_large);
  EXPECT_EQ(0u, g_wmi_svc_ctxt->cls[WMI_EVT_CLASS_SMALL].in_use);

  connect_wmi();
  hif.sent.clear();
  ASSERT_EQ(1u, g_wmi_svc_ctxt->endpoint);
  wmi_cmd(wmi_host::build_echo(0x5a));
  auto ev = events();
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ(0x5au, rd(ev[0], 8));
}

// WMI end to end: the firmware's WMI service on the real HTC, HIF and copy
// engines (with the copy-engine model), driven by the host ends of the pipes
// (host/ce), of HTC (host/htc) and of WMI (host/wmi): the start-up events as
// the host parses them, the echo round trip, event-buffer exhaustion while the
// host does not drain and the recovery when it does, and the suppression of
// events while the copy engine sees the host not draining.
#include <mutex>

#include "ce/ce_host.h"
#include "ce_test_util.h"
#include "hostif/ce/copy_engine.h"
#include "hostif/htc/htc_api.h"
#include "hostif/wmi/wmi_ops.h"
#include "htc/htc_host.h"
#include "wmi/wmi_host.h"

using namespace ce_test;
using host::htc::Bytes;
using host::htc::HtcHost;

namespace {

constexpr uint16_t kFillerService = 0x103;  // another service on the WMI pipes

// The lower MAC's suppression switch and host-not-draining flag.
volatile uint8_t g_suppress_switch;
volatile uint8_t g_not_draining;
wmi_dev_info g_dev;

// A service that keeps count of what the firmware sent on it.
struct FillerSvc {
  htc_service rec{};
  std::mutex m;
  std::vector<wlan_buf_desc*> done;
};

class WmiE2e : public CeFixture {
 protected:
  void SetUp() override {
    CeFixture::SetUp();
    // The WMI command pipe gets a deeper ring than the platform's 32 entries,
    // so that the host holds enough credits to outlast every event buffer
    // without a credit report (those ride on the pipe it does not drain).
    pipecfg_target_ce_config[3].nentries = 128;
    g_suppress_switch = 0;
    g_not_draining = 0;
    // The lower MAC's records with the copy engines and WMI, and the
    // device's view.
    static const ce_wal_ops ce_lower_mac = {&g_suppress_switch, &g_not_draining};
    ce_wal_register(&ce_lower_mac);
    static const wmi_wal_ops wmi_lower_mac = {.events_suppressed = [] {
      return (int)(g_suppress_switch && g_not_draining);
    }};
    wmi_wal_register(&wmi_lower_mac);
    static const wmi_dev_ops device = {.dev_info = [](void*) -> const wmi_dev_info* { return &g_dev; }};
    wmi_dev_register(&device);

    filler.rec.service_id = kFillerService;
    filler.rec.max_msg_len = 1500;
    filler.rec.ctx = &filler;
    filler.rec.recv_ctx = [](htc_service*, uint32_t, wlan_buf_desc*) {};
    filler.rec.send_done_ctx = [](htc_service* r, uint32_t, wlan_buf_desc* c) {
      auto* f = static_cast<FillerSvc*>(r->ctx);
      std::lock_guard<std::mutex> g(f->m);
      for (; c; c = c->next) f->done.push_back(c);
    };

    for (uint32_t p : {0u, 1u, 2u, 3u, 4u}) ce.open(p);
    ce.post_rx(1, 4);
    ce.post_rx(2, kHostRxBufs);
    run_on(WLAN_THREAD_RT, [this] {
      htc_module_install();
      htc_hif_attach_default();
      ctx = _HTC_Init(0, nullptr, 2048);
      _WMI_Init(nullptr);
      _HTC_RegisterService(ctx, &filler.rec);
      for (int i = 0; i < 96; i++) _HTC_PipeReturnBuffers(ctx, 0, new_buf().desc);
      _HTC_PipeReady(ctx);
    });
    host.set_tx_pipe(0x0001, 0);
    host.set_tx_pipe(0x100, 3);
    host.set_tx_pipe(kFillerService, 3);
    ASSERT_TRUE(host.wait_ready());
    auto r = host.connect(0x100, 64 << 8);
    ASSERT_TRUE(r && r->status == 0);
    r = host.connect(kFillerService, 1 << 8);
    ASSERT_TRUE(r && r->status == 0);
    ASSERT_TRUE(host.setup_complete());
    wmi_ep = host.endpoint_of(0x100);
    filler_ep = host.endpoint_of(kFillerService);
    ASSERT_EQ(1, wmi_ep);
  }

  void TearDown() override {
    ce_wal_register(nullptr);
    if (HasFailure())
      for (const auto& e : host.errors) std::fprintf(stderr, "  host: %s\n", e.c_str());
  }

  // Lets the firmware run; the host reaps its receive pipes unless it is
  // not draining the WMI pipe.
  void pump() {
    for (int round = 0; round < 3; round++) {
      ASSERT_TRUE(sim::wait_idle());
      for (uint32_t p : {1u, 2u}) {
        if (p == 2 && !draining) continue;
        for (auto& m : ce.reap_rx(p)) host.on_frame(p, m.bytes.data(), m.bytes.size());
      }
      for (uint32_t p : {0u, 3u, 4u}) ce.reap_tx(p);
      sim::clock_advance_us(1);
    }
  }

  // WMI events the host has received since the last call (debug-log events,
  // which the log's flush may send at any time, left out).
  std::vector<wmi_host::Event> events() {
    std::vector<wmi_host::Event> out;
    while (auto m = host.take(wmi_ep)) {
      wmi_host::Event e = wmi_host::parse_event(m->payload.data(), m->payload.size());
      EXPECT_TRUE(e.ok) << wmi_host::describe(e);
      if (e.id != wmi_host::WMI_DEBUG_MESG_EVENTID) out.push_back(std::move(e));
    }
    return out;
  }

  static uint32_t le32(const std::vector<uint8_t>& v, size_t off) {
    return v[off] | v[off + 1] << 8 | v[off + 2] << 16 | (uint32_t)v[off + 3] << 24;
  }

  static constexpr uint32_t kHostRxBufs = 4;
  host::ce::CeHost ce;
  HtcHost host{[this](uint32_t pipe, const Bytes& f) { return ce.send(pipe, f.data(), (uint32_t)f.size()); },
               [this] { pump(); }};
  FillerSvc filler;
  htc_handle_t ctx = nullptr;
  uint8_t wmi_ep = 0, filler_ep = 0;
  bool draining = true;
};

// The start-up sequence after HTC set-up (service available, service ready,
// extended service ready in the device's 512-byte buffer), then ready, as the
// host parses them off the wire.
TEST_F(WmiE2e, StartupEventsThroughTheHostParser) {
  g_dev.band_cap = 3;
  g_dev.target_cap_word9 = 0x99;
  g_dev.max_ss[0] = 1, g_dev.max_ss[1] = 2;
  g_dev.caps[0] = 0xc0, g_dev.caps[1] = 0xc1, g_dev.caps[2] = 0xc2;
  g_dev.has_mem_req = 1;
  for (uint32_t i = 0; i < WMI_HOST_MEM_REQ_LEN; i++) g_dev.mem_req[i] = (uint8_t)(0x40 + i);
  for (uint32_t i = 0; i < WMI_HAL_REG_CAPS_LEN; i++) g_dev.hal_reg_caps[i] = (uint8_t)(0x80 + i);
  g_dev.hw_mode_count = 2;
  g_dev.hw_mode_summary[0] = 0xa, g_dev.hw_mode_summary[1] = 0xb;
  g_dev.reg_info[0] = 0x11, g_dev.reg_info[4] = 0x55;
  g_dev.mac_core_cfg0 = 0x77;
  g_dev.ext_caps[0] = 0xe0, g_dev.ext_caps[1] = 0xe1;
  g_dev.hw_modes[0].present = 1;
  g_dev.hw_modes[0].phy_map = 1;
  for (uint32_t i = 0; i < WMI_MAC_PHY_CAPS_BYTES; i++) g_dev.hw_modes[0].mac_phy_caps[0][i] = (uint8_t)i;
  g_dev.mac_count = 1;
  for (uint32_t i = 0; i < WMI_REG_CAPS_EXT_WORDS; i++) g_dev.mac_reg_caps[0][i] = 0x100 + i;
  g_dev.mac_extra[0][0] = 5, g_dev.mac_extra[0][1] = 6, g_dev.mac_extra[0][2] = 7, g_dev.mac_extra[0][3] = 1;
  g_dev.board_byte_4490 = 0x42;
  g_dev.extra_mac_count = 2;
  g_dev.extra_macs[0][5] = 0xa1;
  g_dev.extra_macs[1][5] = 0xa2;
  g_dev.host_peers = 7;
  g_dev.self_peers = 3;

  // The device's extended service-ready buffer, in firmware memory.
  auto* ext_buf = static_cast<uint8_t*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, 512));
  const uint8_t mac[6] = {0x02, 0x03, 0x7f, 0x10, 0x20, 0x30};
  uint8_t version[24];
  for (int i = 0; i < 24; i++) version[i] = (uint8_t)(0xd0 + i);
  run_on(WLAN_THREAD_RT, [&] {
    const uint8_t avail[16] = {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80};
    const uint32_t upper[4] = {0x1, 0x2, 0x3, 0x80000000};
    uint32_t bitmap[32] = {};
    bitmap[0] = 0x3, bitmap[31] = 0x80000000;
    EXPECT_EQ(0, _wmi_service_available_event(avail, upper));
    EXPECT_EQ(0, _wmi_service_ready_event(bitmap));
    EXPECT_EQ(0, _wmi_service_ready_ext_event(ext_buf, 512));
    _wmi_ready_event(mac, nullptr, 0, version);
  });
  pump();
  auto ev = events();
  ASSERT_EQ(4u, ev.size());

  // Service available: services 128 to 255, then the words of 256 and up.
  const wmi_host::Event& sa = ev[0];
  EXPECT_EQ(wmi_host::WMI_SERVICE_AVAILABLE_EVENTID, sa.id);
  ASSERT_EQ(2u, sa.tlvs.size());
  EXPECT_EQ(559u, sa.tlvs[0].tag);
  ASSERT_EQ(20u, sa.tlvs[0].value.size());
  EXPECT_EQ(128u, sa.tlvs[0].word(0));
  EXPECT_EQ(0x1u, sa.tlvs[0].word(1));
  EXPECT_EQ(0x80000000u, sa.tlvs[0].word(4));
  EXPECT_EQ(16u, sa.tlvs[1].tag);
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 0x80000000}),
            (std::vector<uint32_t>{sa.tlvs[1].word(0), sa.tlvs[1].word(1), sa.tlvs[1].word(2), sa.tlvs[1].word(3)}));

  // Service ready: 328 bytes, 20 for the memory request, 4 + 4k for k = 2.
  const wmi_host::Event& sr = ev[1];
  EXPECT_EQ(wmi_host::WMI_SERVICE_READY_EVENTID, sr.id);
  const auto s = wmi_host::parse_service_ready(sr);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(0x331e06a8u, s->fw_version);
  EXPECT_EQ("VTR_ML", s->name);
  EXPECT_EQ(3u, s->band_cap);
  EXPECT_EQ(2u, s->max_ss);
  EXPECT_TRUE(s->mem_req);
  EXPECT_EQ(2u, s->hw_modes);
  EXPECT_EQ((std::vector<uint32_t>{0xa, 0xb}), s->hw_mode_words);
  ASSERT_EQ(32u, s->service_bitmap.size());
  EXPECT_EQ(0x3u, s->service_bitmap[0]);
  EXPECT_EQ(0x80000000u, s->service_bitmap[31]);
  const wmi_host::Tlv& f = sr.tlvs[0];
  ASSERT_EQ(128u, f.value.size());
  // Value word i is structure word i + 1.
  const std::pair<int, uint32_t> words[] = {{1, 0x01000000}, {2, 1296}, {8, 0x99},  {10, 0xc0}, {11, 0xc1},
                                            {12, 0xc2},      {13, 63},   {14, 63},   {15, 0},    {17, 512},
                                            {19, 68},        {20, 0},    {21, 0x11}, {25, 0x55}, {27, 189},
                                            {28, 2},         {30, 0},    {31, 0x77}};
  for (auto [w, v] : words) EXPECT_EQ(v, f.word(w)) << "structure word " << w + 1;
  ASSERT_EQ(5u, sr.tlvs.size());
  EXPECT_EQ(33u, sr.tlvs[1].tag);
  EXPECT_EQ(std::vector<uint8_t>(g_dev.hal_reg_caps, g_dev.hal_reg_caps + WMI_HAL_REG_CAPS_LEN), sr.tlvs[1].value);
  EXPECT_EQ(18u, sr.tlvs[3].tag);
  const auto mem = wmi_host::parse_struc_array(sr.tlvs[3]);
  ASSERT_EQ(1u, mem.size());
  EXPECT_EQ(34u, mem[0].tag);
  EXPECT_EQ(std::vector<uint8_t>(g_dev.mem_req, g_dev.mem_req + WMI_HOST_MEM_REQ_LEN), mem[0].value);

  // Extended service ready: one mode with one PHY record, one MAC, one
  // extra record: 136 + 16 + 240 + 44 + 20 = 456 bytes.
  const wmi_host::Event& ext = ev[2];
  EXPECT_EQ(wmi_host::WMI_SERVICE_READY_EXT_EVENTID, ext.id);
  const uint32_t tags[] = {428, 530, 18, 18, 532, 18, 18, 18, 18, 700, 18};
  ASSERT_EQ(std::size(tags), ext.tlvs.size());
  size_t total = 0;
  for (size_t i = 0; i < ext.tlvs.size(); i++) {
    EXPECT_EQ(tags[i], ext.tlvs[i].tag) << i;
    total += 4 + ext.tlvs[i].value.size();
  }
  EXPECT_EQ(456u, total);
  EXPECT_EQ(76u, ext.tlvs[0].value.size());
  EXPECT_EQ(0xe0u, ext.tlvs[0].word(0));
  EXPECT_EQ(0xe1u, ext.tlvs[0].word(1));
  EXPECT_EQ(16u, ext.tlvs[0].word(16));
  EXPECT_EQ(1u, ext.tlvs[1].word(0));
  const auto modes = wmi_host::parse_struc_array(ext.tlvs[2]);
  ASSERT_EQ(1u, modes.size());
  EXPECT_EQ(529u, modes[0].tag);
  EXPECT_EQ((std::vector<uint32_t>{0, 1, 0}), (std::vector<uint32_t>{modes[0].word(0), modes[0].word(1), modes[0].word(2)}));
  const auto phy = wmi_host::parse_struc_array(ext.tlvs[3]);
  ASSERT_EQ(1u, phy.size());
  EXPECT_EQ(528u, phy[0].tag);
  ASSERT_EQ(236u, phy[0].value.size());
  EXPECT_EQ(std::vector<uint8_t>(g_dev.hw_modes[0].mac_phy_caps[0] + 4, g_dev.hw_modes[0].mac_phy_caps[0] + 240),
            phy[0].value);
  EXPECT_EQ(1u, ext.tlvs[4].word(0));
  const auto reg = wmi_host::parse_struc_array(ext.tlvs[5]);
  ASSERT_EQ(1u, reg.size());
  EXPECT_EQ(531u, reg[0].tag);
  EXPECT_EQ(0u, reg[0].word(0));
  for (uint32_t i = 0; i < WMI_REG_CAPS_EXT_WORDS; i++) EXPECT_EQ(0x100 + i, reg[0].word(1 + i));
  EXPECT_TRUE(ext.tlvs[6].value.empty());
  EXPECT_TRUE(ext.tlvs[7].value.empty());
  const auto extra = wmi_host::parse_struc_array(ext.tlvs[8]);
  ASSERT_EQ(1u, extra.size());
  EXPECT_EQ(656u, extra[0].tag);
  EXPECT_EQ((std::vector<uint32_t>{1, 5, 6, 7}),
            (std::vector<uint32_t>{extra[0].word(0), extra[0].word(1), extra[0].word(2), extra[0].word(3)}));
  EXPECT_EQ(0x42u, ext.tlvs[9].word(0));
  EXPECT_TRUE(ext.tlvs[10].value.empty());
  EXPECT_EQ("WMI SERVICE_READY_EXT: hw-modes 1, 11 TLVs", wmi_host::describe(ext));

  // Ready: 80 bytes and 8 per extra MAC address.
  const wmi_host::Event& rd = ev[3];
  const auto r = wmi_host::parse_ready(rd);
  ASSERT_TRUE(r.has_value());
  size_t rlen = 0;
  for (const auto& t : rd.tlvs) rlen += 4 + t.value.size();
  EXPECT_EQ(96u, rlen);
  EXPECT_EQ(0, memcmp(mac, r->mac, 6));
  EXPECT_EQ(0u, r->status);
  EXPECT_EQ(7u, r->host_peers);
  EXPECT_EQ(3u, r->self_peers);
  ASSERT_EQ(2u, r->extra_macs.size());
  EXPECT_EQ(0xa1, r->extra_macs[0][5]);
  EXPECT_EQ(0xa2, r->extra_macs[1][5]);
  EXPECT_EQ(2u, rd.tlvs[0].word(10));
  for (int w = 0; w < 6; w++) EXPECT_EQ(le32(std::vector<uint8_t>(version, version + 24), 4 * w), rd.tlvs[0].word(w));

  EXPECT_EQ(0u, g_wmi_svc_ctxt->outstanding);
  EXPECT_TRUE(host.errors.empty());
  EXPECT_EQ(0, sim::fatal_count());
}

// The echo command comes back with its value; a command whose structure
// has the wrong tag is refused by the TLV check and answered by nothing.
TEST_F(WmiE2e, EchoRoundTrip) {
  for (uint32_t v : {0u, 0x12345678u, 0xffffffffu}) {
    ASSERT_TRUE(host.send(wmi_ep, wmi_host::build_echo(v))) << v;
    pump();
    auto ev = events();
    ASSERT_EQ(1u, ev.size()) << v;
    EXPECT_EQ(wmi_host::WMI_ECHO_EVENTID, ev[0].id);
    ASSERT_EQ(1u, ev[0].tlvs.size());
    EXPECT_EQ(54u, ev[0].tlvs[0].tag);
    ASSERT_EQ(4u, ev[0].tlvs[0].value.size());
    EXPECT_EQ(v, ev[0].tlvs[0].word(0));
  }
  sim::diag_clear();
  ASSERT_TRUE(
      host.send(wmi_ep, wmi_host::build_cmd(wmi_host::WMI_ECHO_CMDID, wmi_host::TlvWriter().struc(150, {5}).bytes())));
  pump();
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(sim::diag_contains("TLV check failed"));
  ASSERT_TRUE(host.send(wmi_ep, wmi_host::build_echo(6)));
  pump();
  auto ev = events();
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ(6u, ev[0].tlvs[0].word(0));
  EXPECT_EQ(0u, g_wmi_svc_ctxt->outstanding);
  EXPECT_TRUE(host.errors.empty());
  EXPECT_EQ(0, sim::fatal_count());
}

// While the host reaps nothing, echo replies take the 20 small and then the
// 19 large event buffers (after the host's few posted buffers took theirs);
// the next echo goes unanswered with a log. When the host drains, every
// held reply arrives in order and echoes are answered again.
TEST_F(WmiE2e, EventClassExhaustionAndRecovery) {
  events();
  draining = false;
  sim::diag_clear();
  uint32_t sent = 0;
  for (; sent < 60 && !sim::diag_contains("unanswered"); sent++) {
    ASSERT_TRUE(host.send(wmi_ep, wmi_host::build_echo(sent))) << sent;
    pump();
  }
  ASSERT_TRUE(sim::diag_contains("unanswered"));
  const uint32_t answered = sent - 1;
  EXPECT_EQ(39u + kHostRxBufs, answered);
  EXPECT_EQ(39u, g_wmi_svc_ctxt->outstanding);
  EXPECT_EQ(0u, g_wmi_svc_ctxt->free_large);
  EXPECT_EQ(20u, g_wmi_svc_ctxt->cls[WMI_EVT_CLASS_SMALL].in_use);

  draining = true;
  std::vector<uint32_t> values;
  for (int round = 0; round < 40 && values.size() < answered; round++) {
    pump();
    for (const auto& e : events()) values.push_back(e.tlvs.empty() ? ~0u : e.tlvs[0].word(0));
  }
  ASSERT_EQ(answered, values.size());
  for (uint32_t i = 0; i < answered; i++) EXPECT_EQ(i, values[i]);
  EXPECT_EQ(0u, g_wmi_svc_ctxt->outstanding);
  EXPECT_EQ(19u, g_wmi_svc_ctxt->free_large);

  ASSERT_TRUE(host.send(wmi_ep, wmi_host::build_echo(0x99)));
  pump();
  auto ev = events();
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ(0x99u, ev[0].tlvs[0].word(0));
  EXPECT_TRUE(host.errors.empty());
  EXPECT_EQ(0, sim::fatal_count());
}

// The copy engine raises the not-draining flag when the WMI send pipe fills
// (other traffic on it while the host reaps nothing); with the lower MAC's
// switch on, events are then completed at once without reaching the host.
// The host's next command clears the flag, and events flow again.
TEST_F(WmiE2e, SuppressedWhileTheHostDoesNotDrain) {
  events();
  g_suppress_switch = 1;
  draining = false;
  uint32_t fills = 0;
  for (; fills < 100 && !g_not_draining; fills++)
    run_on(WLAN_THREAD_RT, [&] {
      wlan_buf_desc* d = new_buf().desc;
      memset(d->data, 0x5c, 16);
      d->length = 16;
      _CompleteHTCMsg(ctx, filler_ep, d);
    });
  ASSERT_TRUE(g_not_draining) << fills;
  // The host's posted buffers take the first messages; then the 64-entry
  // send ring fills until 4 entries are free.
  EXPECT_EQ(kHostRxBufs + 59, fills);

  int st = -9;
  uint8_t slot = 0;
  run_on(WLAN_THREAD_RT, [&] {
    slot = g_wmi_hist.evt_idx;  // the history entry the event takes
    st = _wmi_fw_status_event(3, nullptr);
  });
  ASSERT_EQ(0, st);
  EXPECT_EQ(0u, g_wmi_svc_ctxt->outstanding);  // completed at once
  EXPECT_EQ(0u, g_wmi_svc_ctxt->cls[WMI_EVT_CLASS_SMALL].in_use);
  EXPECT_EQ(wmi_host::WMI_FW_STATUS_EVENTID, g_wmi_hist.evt[slot].id);
  EXPECT_EQ(0u, g_wmi_hist.evt[slot].end_time);  // completed at once

  // The host drains: the filler messages arrive, the suppressed event never.
  draining = true;
  for (int round = 0; round < 10; round++) pump();
  EXPECT_EQ(fills, host.received(filler_ep).size());
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(g_not_draining);  // only a receive clears it

  // The echo's arrival clears the flag before its reply is sent.
  ASSERT_TRUE(host.send(wmi_ep, wmi_host::build_echo(7)));
  pump();
  EXPECT_FALSE(g_not_draining);
  run_on(WLAN_THREAD_RT, [&] { _wmi_fw_status_event(4, nullptr); });
  pump();
  auto ev = events();
  ASSERT_EQ(2u, ev.size());
  EXPECT_EQ(wmi_host::WMI_ECHO_EVENTID, ev[0].id);
  EXPECT_EQ(7u, ev[0].tlvs[0].word(0));
  EXPECT_EQ(wmi_host::WMI_FW_STATUS_EVENTID, ev[1].id);
  EXPECT_EQ(4u, ev[1].tlvs[0].word(0));
  EXPECT_EQ(0u, g_wmi_svc_ctxt->outstanding);
  EXPECT_EQ(fills, filler.done.size());
  EXPECT_TRUE(host.errors.empty());
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace

// WMI after the host's driver-mode request, as the host sees it: the
// firmware booted by its process entry, brought up over the remote-region
// path, given the typical WLAN configuration and driver mode 0 (or 1). The
// WLAN start registers the device's WMI view and the platform keeps the
// driver mode; the WMI service must report both, and WMI init answers
// with ready.
//
// The WLAN start installs the service map and starts HTC and WMI; nothing
// yet hands HTC its receive buffers and announces the pipes, and the
// threads do not yet serve the copy engines: the test does those two steps
// on "WLAN RT" and, in place of the engines' interrupt rows, runs the
// engines' handler there each time it lets the firmware run. The host ends
// of the copy engines, HTC and WMI then read what the firmware sends.
#include <functional>

#include "ce/ce_host.h"
#include "e2e_fixture.h"
#include "hostif/ce/copy_engine.h"
#include "hostif/ce/pipecfg_api.h"
#include "hostif/htc/htc_api.h"
#include "hostif/wmi/wmi_svc.h"
#include "htc/htc_host.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_dbglog.h"
#include "wlan/device/wlan_dev.h"
#include "wmi/wmi_host.h"

namespace e2e {
namespace {

constexpr uint32_t kRunMsg = 84;                  // runs a test body on "WLAN RT"
constexpr uint32_t kRtEngines[] = {0, 2, 3};      // control and WMI pipes of the typical configuration
constexpr uint32_t kRxBufs = 48;                  // HTC's receive buffers
constexpr uint32_t kBandsBoth = 3;                // the device view: 5 GHz (bit 0) and 2.4 GHz (bit 1)

class MissionWmi : public E2E, public ::testing::WithParamInterface<uint32_t> {
 protected:
  void SetUp() override {
    E2E::SetUp();
    host::ce::connect_target_interrupts();
    host::ce::make_remote_region();
  }
  void TearDown() override {
    if (HasFailure())
      for (const auto& e : htc.errors) std::fprintf(stderr, "  host htc: %s\n", e.c_str());
    E2E::TearDown();
  }

  // Runs `body` on "WLAN RT" and waits until the firmware is idle.
  static void run_on_rt(std::function<void()> body) {
    static std::function<void()> pending;
    pending = std::move(body);
    wlan_thread_msg_handler_register_dval_dptr1_dptr2(
        kRunMsg, [](void*, uint32_t, uint64_t, void* p1, void*) { (*static_cast<std::function<void()>*>(p1))(); });
    cmnos_thread_ctxt* rt = cmnos_thread_find_by_name("WLAN RT");
    ASSERT_NE(rt, nullptr);
    cmnos_thread_msg_send_by_any(rt, kRunMsg, 0, 0, &pending, nullptr);
    ASSERT_TRUE(sim::wait_idle());
  }

  // Lets the firmware run and hands what it sent to the host end.
  void pump() {
    for (int round = 0; round < 3; round++) {
      run_on_rt([] {
        for (uint32_t e : kRtEngines) _CE_per_engine_handler(e, nullptr);
      });
      for (auto& m : ce.reap_rx(2)) htc.on_frame(2, m.bytes.data(), m.bytes.size());
      for (uint32_t p : {0u, 3u}) ce.reap_tx(p);
      sim::clock_advance_us(1);
    }
  }

  // Boot, bring-up, WLAN configuration and the driver mode; then HTC's
  // receive buffers and ready, and the host's connection of WMI.
  void StartWithWmi(uint32_t mode) {
    ASSERT_TRUE(Boot());
    BringupOptions opt;
    opt.remote_region = true;
    BringupResult br = ctrl_bringup_steps(Client(), opt);
    ASSERT_TRUE(br.ok) << br.failure;
    ASSERT_TRUE(Client().request(kCalReport, MsgWriter().tlv(0x01, ValueWriter().count(0, 5)).bytes()).success());
    ASSERT_TRUE(sim::wait_idle());
    ASSERT_TRUE(Client().request(kWlanCfg, build_wlan_cfg(WlanCfgReq::typical())).success());
    ASSERT_TRUE(Client().request(kWlanMode, build_wlan_mode(mode)).success());
    ASSERT_EQ(g_plat_ctxt.svc_state, 12);
    ASSERT_EQ(cmnos_thread_count(), 9u);

    for (uint32_t p : {0u, 2u, 3u}) ce.open(p);
    ce.post_rx(2, 32);
    htc.set_tx_pipe(0x0001, 0);
    htc.set_tx_pipe(0x100, 3);
    run_on_rt([] {
      htc_handle_t h = htc_get_handle(0);
      ASSERT_NE(h, nullptr);
      for (uint32_t i = 0; i < kRxBufs; i++) _HTC_PipeReturnBuffers(h, 0, rx_buf());
      _HTC_PipeReady(h);
    });
    ASSERT_TRUE(htc.wait_ready());
    auto r = htc.connect(0x100, 16 << 8);
    ASSERT_TRUE(r && r->status == 0);
    ASSERT_TRUE(htc.setup_complete());
    wmi_ep = r->endpoint;
  }

  // A receive buffer for HTC: the descriptor in the general arena, the
  // block in the memory the host handed over.
  static wlan_buf_desc* rx_buf() {
    auto* d = static_cast<wlan_buf_desc*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(wlan_buf_desc)));
    auto* block = static_cast<uint8_t*>(cmnos_allocram_base(CMNOS_ARENA_LARGE, WLAN_BUF_LARGE_BLOCK_BYTES));
    *d = {};
    d->block = block;
    d->data = block + WLAN_BUF_LARGE_DATA_OFFSET;
    d->capacity = WLAN_BUF_LARGE_CAPACITY;
    return d;
  }

  // WMI events the host received, debug-log events left out.
  std::vector<wmi_host::Event> events() {
    std::vector<wmi_host::Event> out;
    while (auto m = htc.take(wmi_ep)) {
      wmi_host::Event e = wmi_host::parse_event(m->payload.data(), m->payload.size());
      EXPECT_TRUE(e.ok) << wmi_host::describe(e);
      if (e.id != 0x1d011) out.push_back(std::move(e));
    }
    return out;
  }

  host::ce::CeHost ce;
  host::htc::HtcHost htc{[this](uint32_t pipe, const host::htc::Bytes& f) {
                           return ce.send(pipe, f.data(), (uint32_t)f.size());
                         },
                         [this] { pump(); }};
  uint8_t wmi_ep = 0;
};

// Service ready carries the capabilities of the view the WLAN start
// registered; the service start saw the real driver mode (mode 1 rebuilds the
// debug log), and after the ready event the log reports to the host (any mode
// but the cold-boot calibration). An echo shows the command path as well.
TEST_P(MissionWmi, ReportsTheRegisteredDeviceViewAndTheDriverMode) {
  const uint32_t mode = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartWithWmi(mode));
  EXPECT_EQ(mode, plat_get_driver_mode());
  EXPECT_EQ(mode == PLAT_DRIVER_MODE_FTM, sim::diag_contains("WMI: driver mode 1, debug log rebuilt"));
  EXPECT_EQ(0u, g_wlan_log.host_reporting);

  // The four start-up events of the set-up completion; service ready
  // carries the view the device context registered (two spatial streams,
  // two hardware modes, the service bits of the stack start).
  pump();
  auto ev = events();
  const wmi_host::Event* sr_ev = nullptr;
  for (const auto& e : ev)
    if (e.id == 0x1) sr_ev = &e;
  ASSERT_NE(sr_ev, nullptr);
  const auto sr = wmi_host::parse_service_ready(*sr_ev);
  ASSERT_TRUE(sr.has_value()) << wmi_host::describe(*sr_ev);
  EXPECT_EQ(kBandsBoth, sr->band_cap);
  EXPECT_EQ(2u, sr->max_ss);
  EXPECT_EQ(2u, sr->hw_modes);
  EXPECT_EQ(g_wlan_dev->hw_mode_count, sr->hw_modes);
  EXPECT_EQ("VTR_ML", sr->name);
  ASSERT_FALSE(sr->service_bitmap.empty());
  EXPECT_EQ(g_wlan_dev->svc_low[0], sr->service_bitmap[0]);
  EXPECT_EQ(0u, g_wlan_log.host_reporting);

  run_on_rt([&] { _wmi_ready_event(nullptr, nullptr, 0, nullptr); });
  pump();
  ev = events();
  ASSERT_EQ(1u, ev.size());
  const auto rd = wmi_host::parse_ready(ev[0]);
  ASSERT_TRUE(rd.has_value()) << wmi_host::describe(ev[0]);
  EXPECT_EQ(0u, rd->status);
  EXPECT_EQ(1u, g_wlan_log.host_reporting);

  ASSERT_TRUE(htc.send(wmi_ep, wmi_host::build_echo(0x5a5a)));
  pump();
  ev = events();
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ(0x1d001u, ev[0].id);
  EXPECT_EQ(0x5a5au, ev[0].tlvs[0].word(0));
  EXPECT_TRUE(htc.errors.empty());
  EXPECT_EQ(0, sim::fatal_count());
}

// WMI init (0x1) with the resource configuration `cfg` (by byte offset,
// word 0 being the TLV header); the fixed part carries the ABI version.
std::vector<uint8_t> build_init(const std::vector<std::pair<uint32_t, uint32_t>>& cfg) {
  std::vector<uint32_t> words(328 / 4 - 1);
  for (auto [off, v] : cfg) words[off / 4 - 1] = v;
  return wmi_host::build_cmd(
      0x1, wmi_host::TlvWriter().struc(74, {0x1000000, 0x510, 0, 0, 0, 0, 0}).struc(75, words).bytes());
}

// A configuration outside the bounds (17 vdevs) gets a ready event with a
// failure status before the device attaches anything, followed by the
// calibration data event (1144 bytes, class 0); a second init is refused
// with its own status and no second calibration event.
TEST_P(MissionWmi, InitRefusesABadConfigurationAndASecondInit) {
  ASSERT_NO_FATAL_FAILURE(StartWithWmi(GetParam()));
  pump();
  (void)events();  // the start-up events

  ASSERT_TRUE(htc.send(wmi_ep, build_init({{0x04, 17}, {0x114, 1}})));
  pump();
  auto ev = events();
  ASSERT_EQ(2u, ev.size());
  const auto rd = wmi_host::parse_ready(ev[0]);
  ASSERT_TRUE(rd.has_value()) << wmi_host::describe(ev[0]);
  EXPECT_EQ(2u, rd->status);  // the vdev count
  EXPECT_EQ(0x401fu, ev[1].id);
  EXPECT_EQ(nullptr, g_wlan_dev->vdevs[0]);
  EXPECT_EQ(0u, g_wlan_dev->vdev_count);

  ASSERT_TRUE(htc.send(wmi_ep, build_init({{0x04, 2}})));
  pump();
  ev = events();
  ASSERT_EQ(1u, ev.size());
  const auto again = wmi_host::parse_ready(ev[0]);
  ASSERT_TRUE(again.has_value()) << wmi_host::describe(ev[0]);
  EXPECT_EQ(7u, again->status);  // repeated
  EXPECT_EQ(nullptr, g_wlan_dev->vdevs[0]);
  EXPECT_TRUE(htc.errors.empty());
  EXPECT_EQ(0, sim::fatal_count());
}

// A configuration within the bounds: the device initialisation runs and the
// ready event reports success with the derived counts.
TEST_P(MissionWmi, InitWithinTheBoundsIsReady) {
  ASSERT_NO_FATAL_FAILURE(StartWithWmi(GetParam()));
  pump();
  (void)events();  // the start-up events

  ASSERT_TRUE(htc.send(wmi_ep, build_init({{0x04, 2}, {0x08, 8}})));
  pump();
  auto ev = events();
  ASSERT_EQ(2u, ev.size());
  const auto rd = wmi_host::parse_ready(ev[0]);
  ASSERT_TRUE(rd.has_value()) << wmi_host::describe(ev[0]);
  EXPECT_EQ(0u, rd->status);
  EXPECT_EQ(8u, rd->host_peers);
  EXPECT_EQ(3u * g_wlan_dev->mac_count, rd->self_peers);  // one per vdev and MAC
  EXPECT_EQ(0x401fu, ev[1].id);
  EXPECT_EQ(3u, g_wlan_dev->vdev_count);
  EXPECT_NE(nullptr, g_wlan_dev->vdevs[2]);
  EXPECT_TRUE(htc.errors.empty());
  EXPECT_EQ(0, sim::fatal_count());
}

INSTANTIATE_TEST_SUITE_P(Modes, MissionWmi, ::testing::Values(PLAT_DRIVER_MODE_MISSION, PLAT_DRIVER_MODE_FTM),
                         [](const ::testing::TestParamInfo<uint32_t>& i) {
                           return i.param == PLAT_DRIVER_MODE_MISSION ? std::string("Mission") : std::string("Ftm");
                         });

}  // namespace
}  // namespace e2e

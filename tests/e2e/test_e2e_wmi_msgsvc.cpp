// The WMI side of the message-service exchanges through the host's mode-0
// bring-up: WMI init starts the WLAN-service server's threads (mode 0, not
// mode 1) and the module initialisation makes the sensor-report relay; the
// host's command 0x34001 reaches the relay's clients, the relay's event
// 0x34001 goes to the sensor service's client and never to the host; the
// interval-statistics commands answer with event 0x1d008 on HTC.
#include <string>
#include <vector>

#include "core/sim_sensor.h"
#include "core/sim_xri.h"
#include "e2e_fixture.h"
#include "msgsvc_fixture.h"
#include "platform/cmc_xric.h"
#include "platform/wls/wls.h"
#include "wal/core/interim.h"
#include "wlan/device/perf_stats.h"
#include "wlan/device/wlan_mawc.h"
#include "wmi/wmi_bringup.h"

namespace e2e {
namespace {

using host::wmi::WmiBringup;
using wmi_host::InitCmd;
using wmi_host::TlvWriter;

std::vector<uint32_t> g_reports;
void report_cb(uint32_t, uint32_t report, void*) { g_reports.push_back(report); }

class WmiMsgSvc : public MsgSvc {
 protected:
  void SetUp() override {
    E2E::SetUp();
    WmiBringup::prepare();
    g_reports.clear();
  }
  void TearDown() override {
    if (HasFailure() && wmi)
      for (const auto& e : wmi->errors()) std::fprintf(stderr, "  host: %s\n", e.c_str());
    sim::sensor_svc_stop();
    E2E::TearDown();
  }
  void StartToReady(uint32_t mode) {
    ASSERT_TRUE(Boot());
    wmi = std::make_unique<WmiBringup>(Client(), [this](const std::string& l) { lines.push_back(l); });
    host::wmi::BringupOptions opt;
    opt.driver_mode = mode;
    ASSERT_EQ("", wmi->to_fw_ready(opt));
    ASSERT_EQ("", wmi->mode_request(mode));
    ASSERT_EQ("", wmi->connect(opt));
    ASSERT_EQ("", wmi->init(InitCmd::typical()));
    (void)wmi->take_events();
  }
  // Sends a command and lets the firmware run until HTC's credit is back
  // (the credit report of a command that no event answers comes later);
  // the events of the command.
  std::vector<wmi_host::Event> Send(uint32_t id, const TlvWriter& t) {
    EXPECT_TRUE(wmi->send(wmi_host::build_cmd(id, t.bytes())));
    for (int i = 0; i < 50 && wmi->htc().credits(1) <= 0; i++) {
      sim::clock_advance_us(1000);
      wmi->pump();
    }
    std::vector<wmi_host::Event> out;
    for (auto& e : wmi->take_events())
      if (e.id != wmi_host::WMI_DEBUG_MESG_EVENTID) out.push_back(e);
    return out;
  }
  std::unique_ptr<WmiBringup> wmi;
};

// Mode 0: the server's threads run after ready (service 0x39), the relay
// exists; the host's 0x34001 reports reach its client once per new value;
// the relay's start event goes to the 0x129 client and not to HTC.
TEST_F(WmiMsgSvc, SensorReportsFromTheHostAndTheServerThreads) {
  sim::sensor_svc_start();
  ASSERT_NO_FATAL_FAILURE(StartToReady(0));
  EXPECT_TRUE(sim::xri_wait_service(0x39, 0, 5000));
  ASSERT_NE(nullptr, g_wls);
  EXPECT_EQ(1, g_wls->threads_started);
  ASSERT_NE(nullptr, g_wlan_mawc_ctx);
  EXPECT_EQ(CMC_STATE_CONNECTED, g_cmc_xric->state);

  run_on_rt([] { ASSERT_EQ(0, wlan_mawc_register_client(1, report_cb, nullptr)); });
  EXPECT_EQ(CMC_STATE_ENABLED, g_cmc_xric->state);
  for (uint32_t v : {3u, 3u, 1u}) EXPECT_TRUE(Send(0x34001, TlvWriter().struc(0x1ad, {v, 0})).empty());
  EXPECT_EQ((std::vector<uint32_t>{3, 1}), g_reports);
  EXPECT_TRUE(wmi->errors().empty());
  EXPECT_EQ(0, sim::fatal_count());
}

// Mode 1 starts no server threads and no message-service client.
TEST_F(WmiMsgSvc, FactoryTestModeStartsNeitherServerNorClient) {
  sim::sensor_svc_start();
  ASSERT_NO_FATAL_FAILURE(StartToReady(1));
  EXPECT_FALSE(sim::xri_service_registered(0x39, 0));
  EXPECT_TRUE(g_wls == nullptr || !g_wls->threads_started);
  EXPECT_EQ(0, sim::sensor_svc_clients());
  EXPECT_EQ(0, sim::fatal_count());
}

// Interval statistics over HTC: with two records enabled on the firmware's
// side, a report command answers with event 0x1d008 as the host's
// descriptor has it.
TEST_F(WmiMsgSvc, IntervalStatisticsOverHtc) {
  ASSERT_NO_FATAL_FAILURE(StartToReady(0));
  perf_stats_records[2].w[0] = perf_stats_records[7].w[0] = 1;
  auto ev = Send(0x10003, TlvWriter().struc(0x3e2, {}));
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ(wmi_host::WMI_PERF_STATS_EVENTID, ev[0].id);
  EXPECT_TRUE(ev[0].ok) << ev[0].error;
  EXPECT_EQ(2u, ev[0].tlvs[0].word(6));
  EXPECT_TRUE(wmi->errors().empty());
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace
}  // namespace e2e

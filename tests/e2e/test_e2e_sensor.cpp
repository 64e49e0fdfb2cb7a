// The sensor-report relay and the message-service client of service 0x129
// against the scripted sensor service: enable and disable through requests
// 0x2, 0x20 and 0x3, indication 5 back as command 0x34001 to the relay's
// clients, the relay's five-second stop, and the service going away.
#include <string>
#include <vector>

#include "core/sim_sensor.h"
#include "hostif/wmi/wmi_svc.h"
#include "msgsvc_fixture.h"
#include "platform/cmc_xric.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/wlan_mawc.h"

namespace e2e {
namespace {

struct Seen {
  std::vector<std::pair<uint32_t, uint32_t>> calls;  // (client id, report)
};
Seen g_seen;
void seen_cb(uint32_t id, uint32_t report, void*) { g_seen.calls.push_back({id, report}); }

class Sensor : public MsgSvc {
 protected:
  void SetUp() override {
    MsgSvc::SetUp();
    g_seen = Seen();
  }
  void TearDown() override {
    sim::sensor_svc_stop();
    MsgSvc::TearDown();
  }
  // The relay as the module initialisation makes it for a device of `vdevs` vdevs.
  void StartRelay(uint32_t vdevs = 1) {
    run_on_rt([vdevs] {
      static wlan_dev dev;
      dev = {};
      dev.vdev_count = vdevs;
      ASSERT_EQ(0, wlan_mawc_init(&dev));
    });
  }
  static void Register(uint32_t id) {
    run_on_rt([id] { ASSERT_EQ(0, wlan_mawc_register_client(id, seen_cb, nullptr)); });
  }
  static void Deregister(uint32_t id) {
    run_on_rt([id] { ASSERT_EQ(0, wlan_mawc_deregister_client(id, seen_cb, nullptr)); });
  }
  static std::vector<uint16_t> RequestIds() {
    std::vector<uint16_t> ids;
    for (const auto& r : sim::sensor_svc_take_requests()) ids.push_back(r.msg_id);
    return ids;
  }
  // Enable events the client saw (1 start, 0 stop), in order, since the last call.
  static std::vector<int> SensorEvents() {
    std::vector<int> out;
    for (const auto& l : sim::diag_lines()) {
      if (l.text.find("cmc_xric: sensor event 1") != std::string::npos) out.push_back(1);
      if (l.text.find("cmc_xric: sensor event 0") != std::string::npos) out.push_back(0);
    }
    sim::diag_clear();
    return out;
  }
  static void Advance(uint64_t us) {
    sim::clock_advance_us(us);
    ASSERT_TRUE(sim::wait_idle());
  }
};

// Enable: request 0x2 without TLV 0x10, then the confirmation 0x20 carrying
// the value of the enable response and TLV 0x04 = 1; a report of code 3
// reaches the client as 1; the last client leaving stops reports 5 s later
// with request 0x3 carrying the kept value.
TEST_F(Sensor, EnablesReportsAndDisablesThroughTheService) {
  sim::sensor_svc_start();
  ASSERT_NO_FATAL_FAILURE(StartMission());
  ASSERT_NE(g_cmc_xric, nullptr);
  EXPECT_EQ(CMC_STATE_CONNECTED, g_cmc_xric->state);
  EXPECT_EQ(1, sim::sensor_svc_clients());
  ASSERT_NO_FATAL_FAILURE(StartRelay());
  sim::sensor_svc_set_answer(0x2, 0, 9);

  Register(7);
  auto reqs = sim::sensor_svc_take_requests();
  ASSERT_EQ(2u, reqs.size());
  EXPECT_EQ(0x2, reqs[0].msg_id);
  EXPECT_EQ(0x20, reqs[1].msg_id);
  EXPECT_EQ(9, reqs[1].value);
  EXPECT_EQ(1u, reqs[1].word4);
  EXPECT_EQ(CMC_STATE_ENABLED, g_cmc_xric->state);
  EXPECT_EQ(1u, g_wlan_mawc_ctx->started);

  // Every code and the value it becomes (0 gives 0, 1 and 3 give 1, 6 and
  // 7 give 2, 5 and 8 give 3), in an order in which each report is new to
  // the relay; codes 2, 4 and above 8 send nothing, and a report without
  // the flag (or with another flag) is ignored.
  const std::vector<std::pair<uint32_t, uint32_t>> map = {{1, 1}, {6, 2}, {5, 3}, {0, 0},
                                                          {3, 1}, {7, 2}, {8, 3}, {0, 0}};
  for (auto [code, value] : map) {
    g_seen = Seen();
    ASSERT_EQ(1, sim::sensor_svc_send_report(code));
    ASSERT_TRUE(sim::wait_idle());
    ASSERT_EQ(1u, g_seen.calls.size()) << "code " << code;
    EXPECT_EQ(value, g_seen.calls[0].second) << "code " << code;
  }
  g_seen = Seen();
  // (one at a time: the client holds five records)
  for (uint32_t ignored : {2u, 4u, 9u, 0x80000001u}) {
    sim::sensor_svc_send_report(ignored);
    ASSERT_TRUE(sim::wait_idle());
  }
  sim::sensor_svc_send_report(6, false);
  sim::sensor_svc_send_report(6, true, 2);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_TRUE(g_seen.calls.empty());
  EXPECT_EQ(1, sim::sensor_svc_send_status(1, 2, 3));
  ASSERT_TRUE(sim::wait_idle());

  Deregister(7);
  Advance(4999000);
  EXPECT_TRUE(RequestIds().empty());
  Advance(1000);
  reqs = sim::sensor_svc_take_requests();
  ASSERT_EQ(1u, reqs.size());
  EXPECT_EQ(0x3, reqs[0].msg_id);
  EXPECT_EQ(9, reqs[0].value);  // kept from the enable response, not the confirmation's
  EXPECT_EQ(CMC_STATE_CONNECTED, g_cmc_xric->state);
  EXPECT_EQ(0u, g_wlan_mawc_ctx->started);

  // A second enable keeps the value of its own response (11), whatever the
  // confirmation answers (77), and the disable carries it.
  sim::sensor_svc_set_answer(0x2, 0, 11);
  sim::sensor_svc_set_answer(0x20, 0, 77);
  sim::sensor_svc_set_answer(0x3, 0, 5);
  Register(7);
  reqs = sim::sensor_svc_take_requests();
  ASSERT_EQ(2u, reqs.size());
  EXPECT_EQ(0x2, reqs[0].msg_id);
  EXPECT_EQ(0x20, reqs[1].msg_id);
  EXPECT_EQ(11, reqs[1].value);
  Deregister(7);
  Advance(5000000);
  reqs = sim::sensor_svc_take_requests();
  ASSERT_EQ(1u, reqs.size());
  EXPECT_EQ(0x3, reqs[0].msg_id);
  EXPECT_EQ(11, reqs[0].value);
  EXPECT_EQ(CMC_STATE_CONNECTED, g_cmc_xric->state);
  EXPECT_EQ(0, sim::fatal_count());
}

// The relay's clients: one start event for the first client, none for the
// second; a client registering within the 5 s after the last left cancels
// the stop; the same report twice reaches the clients once; a client
// registering after a report gets it at once; kind 2 without clients sends
// nothing.
TEST_F(Sensor, RelayStartsOnceStopsLateAndDeliversNewReports) {
  sim::sensor_svc_start();
  ASSERT_NO_FATAL_FAILURE(StartMission());
  ASSERT_NO_FATAL_FAILURE(StartRelay());
  sim::diag_clear();
  Register(1);
  Register(2);
  EXPECT_EQ(std::vector<int>{1}, SensorEvents());

  for (int i = 0; i < 2; i++) sim::sensor_svc_send_report(1);
  ASSERT_TRUE(sim::wait_idle());
  const std::vector<std::pair<uint32_t, uint32_t>> both = {{1, 1}, {2, 1}};
  EXPECT_EQ(both, g_seen.calls);
  g_seen = Seen();
  Register(3);
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{3, 1}}), g_seen.calls);
  run_on_rt([] { EXPECT_NE(0, wlan_mawc_register_client(3, seen_cb, nullptr)); });  // the same three values

  for (uint32_t id : {1u, 2u, 3u}) Deregister(id);
  run_on_rt([] { EXPECT_NE(0, wlan_mawc_deregister_client(3, seen_cb, nullptr)); });
  Advance(3000000);
  Register(4);  // cancels the stop
  Advance(3000000);
  EXPECT_TRUE(SensorEvents().empty());
  Deregister(4);
  Advance(5000000);
  EXPECT_EQ(std::vector<int>{0}, SensorEvents());
  EXPECT_EQ(0u, g_wlan_mawc_ctx->last_report);

  // Kind 2 (restart) with nobody registered: no event.
  run_on_rt([] { cmc_xric_inject_cmd(WLAN_CMC_FLAG_RESTART, 0); });
  EXPECT_TRUE(SensorEvents().empty());
  EXPECT_EQ(0, sim::fatal_count());
}

// The service goes away while enabled: the client resets, watches for the
// service again and tells the relay to restart (kind 2), which asks for
// reports again and hands its clients 0; when the service is back the
// client connects again.
TEST_F(Sensor, ServiceGoneResetsAndReconnects) {
  sim::sensor_svc_start();
  ASSERT_NO_FATAL_FAILURE(StartMission());
  ASSERT_NO_FATAL_FAILURE(StartRelay());
  Register(5);
  sim::sensor_svc_send_report(3);
  ASSERT_TRUE(sim::wait_idle());
  ASSERT_EQ(CMC_STATE_ENABLED, g_cmc_xric->state);
  sim::diag_clear();
  g_seen = Seen();

  sim::sensor_svc_stop();
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(CMC_STATE_NONE, g_cmc_xric->state);
  EXPECT_EQ(0, g_cmc_xric->reset_requested);
  EXPECT_EQ(std::vector<int>{1}, SensorEvents());
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{5, 0}}), g_seen.calls);

  sim::sensor_svc_start();
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(CMC_STATE_CONNECTED, g_cmc_xric->state);
  EXPECT_EQ(1, sim::sensor_svc_clients());
  EXPECT_EQ(0, sim::fatal_count());
}

// A refused enable tells the relay the host stopped (kind 1): its started
// state clears, so the next first registration asks again.
TEST_F(Sensor, RefusedEnableClearsTheStartedState) {
  sim::sensor_svc_start();
  ASSERT_NO_FATAL_FAILURE(StartMission());
  ASSERT_NO_FATAL_FAILURE(StartRelay());
  sim::sensor_svc_set_answer(0x2, 1, 0);
  Register(1);
  EXPECT_EQ(std::vector<uint16_t>{0x2}, RequestIds());
  EXPECT_EQ(CMC_STATE_CONNECTED, g_cmc_xric->state);
  EXPECT_EQ(0u, g_wlan_mawc_ctx->started);
  EXPECT_EQ(0, sim::fatal_count());
}

// A callback before any event was sent through the client (an indication
// right after the service came up) still reaches a WLAN thread; a relay
// whose enable event finds no buffer keeps its started state and tries
// again at the next first registration.
TEST_F(Sensor, EarlyIndicationAndMissingEventBuffer) {
  sim::sensor_svc_start();
  ASSERT_NO_FATAL_FAILURE(StartMission());
  ASSERT_NO_FATAL_FAILURE(StartRelay());
  ASSERT_EQ(nullptr, g_cmc_xric->thread);
  ASSERT_EQ(1, sim::sensor_svc_send_report(1));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(1u, g_wlan_mawc_ctx->last_report);

  // Every class-3 buffer taken: the start event cannot be sent.
  std::vector<wmi_event_buf*> held;
  run_on_rt([&] {
    while (wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, 8)) held.push_back(ev);
  });
  sim::diag_clear();
  Register(1);
  EXPECT_EQ(0u, g_wlan_mawc_ctx->started);
  EXPECT_TRUE(RequestIds().empty());
  EXPECT_TRUE(sim::diag_contains("no event buffer for sensor enable"));
  run_on_rt([&] {
    for (auto* ev : held) _WMI_FreeEvent(ev);
  });
  Deregister(1);
  Advance(5000000);
  Register(1);
  EXPECT_EQ(1u, g_wlan_mawc_ctx->started);
  EXPECT_EQ((std::vector<uint16_t>{0x2, 0x20}), RequestIds());
  EXPECT_EQ(0, sim::fatal_count());
}

// An indication that does not decode is logged and its record goes back
// to the free list; the next report still gets through.
TEST_F(Sensor, IndicationThatDoesNotDecodeGivesItsRecordBack) {
  sim::sensor_svc_start();
  ASSERT_NO_FATAL_FAILURE(StartMission());
  ASSERT_NO_FATAL_FAILURE(StartRelay());
  const auto free_records = [] {
    uint32_t n = 0;
    for (const cmc_xric_rec* r = g_cmc_xric->free_list.head; r && n < 1000; r = r->next) ++n;
    return n;
  };
  ASSERT_TRUE(sim::wait_idle());
  const uint32_t before = free_records();
  ASSERT_GT(before, 0u);
  sim::diag_clear();
  for (int i = 0; i < 3; ++i) sim::sensor_svc_send_encoded(0x5, {0xff, 0xff, 0xff, 0xff, 0xff});
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_TRUE(sim::diag_contains("cmc_xric: indication 0x5 of 5 bytes does not decode"));
  EXPECT_EQ(before, free_records());
  EXPECT_EQ(0u, g_wlan_mawc_ctx->last_report);
  ASSERT_EQ(1, sim::sensor_svc_send_report(1));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(1u, g_wlan_mawc_ctx->last_report);
  EXPECT_EQ(before, free_records());
  EXPECT_EQ(0, sim::fatal_count());
}

// The unit-test modules: 61 injects a report command into the relay, 62
// arms the client's test timer, whose expiry injects (2) an indication 5 or
// (4) the service-gone error; an error word that is none of the message
// service's errors (-7 to 0) is refused.
TEST_F(Sensor, UnitTestModulesInjectReportsAndErrors) {
  sim::sensor_svc_start();
  ASSERT_NO_FATAL_FAILURE(StartMission());
  ASSERT_NO_FATAL_FAILURE(StartRelay());
  Register(9);
  auto unit_test = [](uint32_t module, std::vector<uint32_t> args) {
    std::vector<uint8_t> m;
    auto put = [&m](uint32_t v) {
      for (int i = 0; i < 4; ++i) m.push_back((uint8_t)(v >> (8 * i)));
    };
    put(WMI_UNIT_TEST_CMDID);
    put(wmitlv_hdr(WMITLV_TAG_UNIT_TEST_CMD, 16));
    put(0), put(module), put((uint32_t)args.size()), put(0);
    put(wmitlv_hdr(WMITLV_TAG_ARRAY_UINT32, 4 * (uint32_t)args.size()));
    for (uint32_t a : args) put(a);
    run_on_rt([&m] { _WMI_wls_cmd_input(m.data(), (uint32_t)m.size()); });
  };
  unit_test(61, {1, 4});
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{9, 4}}), g_seen.calls);
  g_seen = Seen();
  unit_test(62, {2, 6});
  Advance(1000);
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{9, 2}}), g_seen.calls);
  // (1) a command: flag 0 maps its value as a report code (8 gives 3, 4 is
  // ignored, 1 gives 1); each report differs from the one before it.
  for (const auto& [flag, value, seen] : std::vector<std::tuple<uint32_t, uint32_t, int>>{{0, 8, 3}, {0, 4, -1}, {0, 1, 1}}) {
    g_seen = Seen();
    unit_test(62, {1, flag, value});
    Advance(1000);
    if (seen < 0)
      EXPECT_TRUE(g_seen.calls.empty()) << flag << " " << value;
    else
      EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{9, (uint32_t)seen}}), g_seen.calls) << flag << " " << value;
  }
  // The error resets the client; the service is still up, so it connects
  // again, and the relay's restart enables reports anew and hands out 0.
  g_seen = Seen();
  sim::sensor_svc_take_requests();
  unit_test(62, {4, (uint32_t)-2});
  Advance(1000);
  EXPECT_EQ((std::vector<uint16_t>{0x2, 0x20}), RequestIds());
  EXPECT_EQ(CMC_STATE_ENABLED, g_cmc_xric->state);
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{9, 0}}), g_seen.calls);
  g_seen = Seen();
  for (uint32_t bad : {0x00ea0500u, (uint32_t)-8, 1u}) {
    unit_test(62, {4, bad});
    Advance(1000);
    EXPECT_TRUE(sim::diag_contains("cmc_xric: unit test error " + std::to_string((int32_t)bad) +
                                   " is no service error, refused"))
        << bad;
  }
  EXPECT_TRUE(RequestIds().empty()) << "no reset";
  EXPECT_EQ(CMC_STATE_ENABLED, g_cmc_xric->state);
  EXPECT_TRUE(g_seen.calls.empty());
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace
}  // namespace e2e

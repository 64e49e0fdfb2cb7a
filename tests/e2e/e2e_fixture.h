// Fixture of the end-to-end tests: boots the firmware process image on a
// thread of its own under the virtual clock and talks to it through the
// host-side model.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "capture/air_pcap.h"
#include "core/sim_core.h"
#include "core/sim_platform.h"
#include "core/sim_xri.h"
#include "ctrl/ctrl_bdf.h"
#include "ctrl/ctrl_bringup.h"
#include "ctrl/wlfw_client.h"
#include "e2e_data_steps.h"
#include "halphy/halphy_api.h"
#include "os/cmnos_assert.h"
#include "platform/plat_ctxt.h"
#include "platform/plat_main.h"
#include "tovu.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wlan/power/wal/wal_wmac_pm.h"

namespace e2e {

// Holds of requester 4 (the lower MAC's own register work and the SoC's
// fast wake) on MAC m not yet released; 0 without the MAC's power context.
inline int32_t pm_wal_client_held(uint32_t m) {
  wal_pdev* p = g_wal_soc && m < WAL_SOC_MAX_PDEVS ? g_wal_soc->pdev[m] : nullptr;
  wal_pm_mac_ctxt* pm = wal_pm_mac_ctxt_of(p);
  if (!pm) return 0;
  const wal_pm_requester* r = wal_pm_get_requester_from_id(pm, WAL_PM_ARB_REQ_ID_WAL_CLIENT);
  return (int32_t)(r->acquire_cnt - r->release_cnt);
}

using namespace host::ctrl;

// Checks inside the fixture's helpers. A helper returns its first failed
// check to the test, which asserts on it (ASSERT_TRUE(Boot())) and so stops
// there instead of carrying on after a failed step.
#define E2E_REQUIRE(cond, ...)                                                                              \
  do {                                                                                                      \
    if (!(cond))                                                                                            \
      return ::testing::AssertionFailure() << __FILE__ << ":" << __LINE__ << ": " #cond " " __VA_ARGS__;  \
  } while (0)
#define E2E_REQUIRE_EQ(a, b)                                                                                   \
  do {                                                                                                         \
    const auto e2e_a_ = (a);                                                                                   \
    const auto e2e_b_ = (b);                                                                                   \
    if (!(e2e_a_ == e2e_b_))                                                                                   \
      return ::testing::AssertionFailure() << __FILE__ << ":" << __LINE__ << ": " #a " is " << +e2e_a_         \
                                           << ", expected " << +e2e_b_;                                        \
  } while (0)

class E2E : public ::testing::Test {
 protected:
  void SetUp() override {
    steps::process_mode();
  }

  void TearDown() override {
    WriteAir();
    if (!HasFailure()) return;
    for (const auto& l : lines) std::fprintf(stderr, "  %s\n", l.c_str());
    for (const auto& f : sim::fatal_records())
      std::fprintf(stderr, "  fatal: %s:%u %s\n", f.file.c_str(), f.line, f.fmt.c_str());
    std::fprintf(stderr, "  crash reason: %s\n", cmnos_assert_reason());
  }

  // On request (WLAN_E2E_AIR names a folder), every frame on the MACs'
  // air during the test, both directions in time order, goes to
  // <folder>/<suite>.<test>.pcap (radiotap), for an independent decoder; a
  // test with nothing on the air writes no file.
  static void WriteAir() {
    const char* dir = std::getenv("WLAN_E2E_AIR");
    if (!dir || !*dir) return;
    namespace sched = sim::hw::mac::sched;
    // The MAC model's air log is bounded: a test that outran it has no
    // complete capture to write.
    if (const uint64_t lost = sched::dropped_ppdus(0) + sched::dropped_ppdus(1)) {
      ADD_FAILURE() << "the air log dropped " << lost << " PPDUs: no complete air capture";
      return;
    }
    const std::vector<sched::Ppdu> all = wlan_capture::in_air_order(sched::ppdus(0), sched::ppdus(1));
    bool any = false;
    for (const auto& pp : all) any = any || !pp.mpdus.empty() || pp.from_peer;
    if (!any) return;
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(t->test_suite_name()) + "." + t->name();
    for (char& c : name)
      if (c == '/') c = '_';
    wlan_capture::AirPcapWriter w;
    const std::string path = std::string(dir) + "/" + name + ".pcap";
    if (!w.open(path)) {
      ADD_FAILURE() << "cannot create the air capture " << path;
      return;
    }
    w.ppdus(all);
    if (!w.close()) ADD_FAILURE() << "writing the air capture " << path << " failed";
  }

  // Starts the firmware's process entry and waits until its service is up.
  [[nodiscard]] ::testing::AssertionResult Boot() {
    const std::string e = steps::start_firmware();
    E2E_REQUIRE(e.empty(), << e);
    return ::testing::AssertionSuccess();
  }

  // A connected client that prints into `lines`.
  WlfwClient& Client() {
    if (!client_) {
      client_ = std::make_unique<WlfwClient>([this](const std::string& l) { lines.push_back(l); });
      EXPECT_TRUE(client_->connect(0));
    }
    return *client_;
  }

  // Raises a bit of the platform thread's signal (as its other senders do) and waits until idle.
  static void RaisePlatformSignal(uint32_t bits) {
    tovu_anysignal_set(&g_plat_ctxt.svc_signal, bits);
    sim::wait_idle();
  }

  // Bring-up to firmware ready (state 10): the memory path, the capability
  // query, the calibration report (which starts the cold-boot calibration in
  // driver mode 5; its end on "WLAN RT" stops the stack and announces
  // firmware ready).
  // A board file given is downloaded before the report.
  [[nodiscard]] ::testing::AssertionResult BringupToFwReady(const Bytes* board = nullptr) {
    BringupResult r = ctrl_bringup_steps(Client(), BringupOptions());
    E2E_REQUIRE(r.ok, << r.failure);
    if (board) E2E_REQUIRE(download_bdf(Client(), 0, *board).success());
    Bytes report = MsgWriter().tlv(0x01, ValueWriter().count(0, 5)).bytes();
    E2E_REQUIRE(Client().request(kCalReport, report).success());
    ctrl_cold_boot_cal_wait();
    E2E_REQUIRE_EQ(g_plat_ctxt.svc_state, 10);
    E2E_REQUIRE(Client().take_indication(kFwReadyInd).has_value());
    return ::testing::AssertionSuccess();
  }

  std::vector<std::string> lines;
  std::unique_ptr<WlfwClient> client_;
};

}  // namespace e2e

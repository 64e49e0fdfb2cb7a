// The fixture of the end-to-end tests that drive the firmware over WMI:
// the host's WMI model brought up to a started firmware, a body run on a
// WLAN thread, and the check that the host saw nothing wrong.
#pragma once
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "hw/sim_hw.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host.h"

namespace e2e {

class E2EWmi : public E2E {
 public:
  static constexpr uint32_t kRunMsg = 44;  // runs a body on a WLAN thread (no firmware handler has the id)

  void TearDown() override {
    if (HasFailure() && wmi)
      for (const auto& e : wmi->errors()) std::fprintf(stderr, "  host: %s\n", e.c_str());
    E2E::TearDown();
  }

  // WMI over the client up to firmware ready and started with `opt`, the
  // events of the bring-up taken. The caller has booted the firmware.
  [[nodiscard]] ::testing::AssertionResult StartWmi(const host::wmi::BringupOptions& opt) {
    wmi = std::make_unique<host::wmi::WmiBringup>(Client());
    const std::string ready = wmi->to_fw_ready(opt);
    E2E_REQUIRE(ready.empty(), << ready);
    const std::string started = wmi->start(opt);
    E2E_REQUIRE(started.empty(), << started);
    (void)wmi->take_events();
    return ::testing::AssertionSuccess();
  }

  static wlan_vdev* vdev(uint32_t id) { return g_wlan_dev->vdevs[id]; }

  // The firmware booted on the two-MAC hardware version and WMI brought up
  // with the host model's defaults, the events of the bring-up taken.
  void BootTwoMacsWithWmi() {
    sim::hw::set_hw_version(0x40010000);
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    wmi = std::make_unique<host::wmi::WmiBringup>(Client());
    ASSERT_EQ("", wmi->boot());
    (void)wmi->take_events();
  }

  // One command sent and pumped; the events it brought. A vdev start or
  // restart is waited on until its response comes, as a host does: the
  // scheduler answers when it gives the vdev its channel.
  std::vector<wmi_host::Event> Cmd(const std::vector<uint8_t>& cmd) {
    EXPECT_TRUE(wmi->send(cmd));
    wmi->pump();
    std::vector<wmi_host::Event> ev = wmi->take_events();
    if (IsStart(cmd)) WaitStartResp(ev);
    return ev;
  }
  // Whether `cmd` is a vdev start or restart (the id in the header word's low 24 bits).
  static bool IsStart(const std::vector<uint8_t>& cmd) {
    if (cmd.size() < 4) return false;
    const uint32_t id = cmd[0] | (uint32_t)cmd[1] << 8 | (uint32_t)cmd[2] << 16;
    return id == wmi_host::WMI_VDEV_START_REQUEST_CMDID || id == wmi_host::WMI_VDEV_RESTART_REQUEST_CMDID;
  }
  // Adds the start response to `ev` when it is not there yet and comes
  // within the host's wait (a refused or deferred start may bring none).
  void WaitStartResp(std::vector<wmi_host::Event>& ev) {
    for (const auto& e : ev)
      if (e.id == wmi_host::WMI_VDEV_START_RESP_EVENTID) return;
    if (auto e = wmi->wait_event(wmi_host::WMI_VDEV_START_RESP_EVENTID, 0, kStartWaitUs)) {
      for (auto& o : wmi->take_events()) ev.push_back(std::move(o));
      ev.push_back(std::move(*e));
    }
  }
  // How long a host waits for a start response: past the longest stretch
  // the scheduler may be serving (a station's background period).
  static constexpr uint32_t kStartWaitUs = 1600000;

  // Runs `body` on WLAN thread `idx` and waits until the firmware is idle.
  static void RunOn(uint32_t idx, std::function<void()> body) {
    static std::function<void()> pending;
    pending = std::move(body);
    wlan_thread_msg_handler_register_dval_dptr1_dptr2(
        kRunMsg, [](void*, uint32_t, uint64_t, void* p1, void*) { (*static_cast<std::function<void()>*>(p1))(); });
    cmnos_thread_msg_send_by_any(wlan_thread_get(idx), kRunMsg, 0, 0, &pending, nullptr);
    ASSERT_TRUE(sim::wait_idle());
  }

  void ExpectClean() {
    EXPECT_TRUE(wmi->errors().empty());
    EXPECT_FALSE(wmi->stalled());
    EXPECT_EQ(0, sim::fatal_count());
  }

  std::unique_ptr<host::wmi::WmiBringup> wmi;
};

}  // namespace e2e

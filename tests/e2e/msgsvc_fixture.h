// The firmware in driver mode 0 with WMI started (the remote-region path),
// for the exchanges of the message service: the sensor service's client and
// relay, the WLAN and location services. Bodies that must run on "WLAN RT"
// go through run_on_rt.
#pragma once
#include <functional>

#include "ce/ce_host.h"
#include "e2e_fixture.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"

namespace e2e {

class MsgSvc : public E2E {
 protected:
  static constexpr uint32_t kRunMsg = 44;

  void SetUp() override {
    E2E::SetUp();
    host::ce::connect_target_interrupts();
    host::ce::make_remote_region();
  }

  // Boot, bring-up over the remote region, the WLAN configuration and driver mode 0.
  void StartMission() {
    ASSERT_TRUE(Boot());
    BringupOptions opt;
    opt.remote_region = true;
    BringupResult br = ctrl_bringup_steps(Client(), opt);
    ASSERT_TRUE(br.ok) << br.failure;
    ASSERT_TRUE(Client().request(kCalReport, MsgWriter().tlv(0x01, ValueWriter().count(0, 5)).bytes()).success());
    ctrl_cold_boot_cal_wait();
    ASSERT_TRUE(sim::wait_idle());
    ASSERT_TRUE(Client().request(kWlanCfg, build_wlan_cfg(WlanCfgReq::typical())).success());
    ASSERT_TRUE(Client().request(kWlanMode, build_wlan_mode(0)).success());
    ASSERT_TRUE(sim::wait_idle());
  }

  // Posts `*body` to "WLAN RT" without waiting (the caller keeps it alive).
  static void post_on_rt(std::function<void()>* body) {
    wlan_thread_msg_handler_register_dval_dptr1_dptr2(
        kRunMsg, [](void*, uint32_t, uint64_t, void* p1, void*) { (*static_cast<std::function<void()>*>(p1))(); });
    cmnos_thread_ctxt* rt = cmnos_thread_find_by_name("WLAN RT");
    ASSERT_NE(rt, nullptr);
    cmnos_thread_msg_send_by_any(rt, kRunMsg, 0, 0, body, nullptr);
  }
  // Runs `body` on "WLAN RT" and waits until the firmware is idle.
  static void run_on_rt(std::function<void()> body) {
    static std::function<void()> pending;
    pending = std::move(body);
    ASSERT_NO_FATAL_FAILURE(post_on_rt(&pending));
    ASSERT_TRUE(sim::wait_idle());
  }
};

}  // namespace e2e

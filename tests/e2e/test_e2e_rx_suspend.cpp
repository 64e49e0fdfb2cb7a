// Receive suspend and resume on the running firmware: once the host's ring
// configuration has given ring 2 its buffers, receive of MAC 0 runs; a
// suspend from "WLAN RT" stops the PCU and the rings, and the resume from
// "WLAN RT" hands the drain to "WLAN BE" (message 49 and the pdev barrier)
// before the rings and the PCU start again. A receive engine that never
// reports stopped leaves receive half stopped until the resume.
#include <cstring>

#include "e2e_fixture.h"
#include "e2e_vdev.h"
#include "hostif/htt/htt_api.h"
#include "htt/htt_host.h"
#include "hw/sim_mac_recv.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/datapath/rx/zn_wal_rx.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

namespace hh = htt_host;
using host::wmi::WmiBringup;
constexpr uint32_t kRunMsg = 84;  // runs a test body on a WLAN thread

class RxSuspendE2E : public E2E {
 protected:
  void SetUp() override {
    E2E::SetUp();
    WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    wmi = std::make_unique<WmiBringup>(Client(), [this](const std::string& l) { lines.push_back(l); });
    host::wmi::BringupOptions opt;
    opt.services = {{0x300, 4, 0x8}};
    ASSERT_EQ("", wmi->boot(opt));
    ep = wmi->endpoint_of(0x300);
    ASSERT_NE(0xff, ep);
    create_vdev_over_wmi(*wmi, ep, 0, wmi_host::kVdevAp);
    // The host's receive ring: 256 buffers, 200 posted.
    constexpr uint32_t kLen = 256;
    auto& ce = wmi->ce();
    const uint64_t ring = ce.alloc(kLen * 8), idx = ce.alloc(64);
    ASSERT_TRUE(ring && idx);
    for (uint32_t i = 0; i < kLen; ++i) {
      const uint64_t a = 0x40000000ull + 0x1000ull * i;
      memcpy(ce.virt(ring) + 8 * i, &a, 8);
    }
    const uint32_t posted = 200;
    memcpy(ce.virt(idx), &posted, 4);
    hh::RingCfg c;
    c.idx_addr = idx;
    c.ring_addr = ring;
    c.ring_len = kLen;
    c.buf_size = 2048;
    c.enables = 0x3ff;
    ASSERT_TRUE(wmi->htc().send(ep, hh::build_ring_cfg(c)));
    for (int i = 0; i < 4; ++i) {
      wmi->pump();
      while (wmi->htc().take(ep)) {
      }
    }
    pdev = g_wal_soc->pdev[0];
  }
  void TearDown() override {
    if (HasFailure() && wmi)
      for (const auto& e : wmi->errors()) std::fprintf(stderr, "  host: %s\n", e.c_str());
    E2E::TearDown();
  }
  static void run_on(const char* thread, std::function<void()> body) {
    static std::function<void()> pending;
    pending = std::move(body);
    wlan_thread_msg_handler_register_dval_dptr1_dptr2(
        kRunMsg, [](void*, uint32_t, uint64_t, void* p1, void*) { (*static_cast<std::function<void()>*>(p1))(); });
    cmnos_thread_ctxt* t = cmnos_thread_find_by_name(thread);
    ASSERT_NE(t, nullptr);
    cmnos_thread_msg_send_by_any(t, kRunMsg, 0, 0, &pending, nullptr);
    ASSERT_TRUE(sim::wait_idle());
  }
  static bool running() {
    const sim::hw::mac::RxRingView v = sim::hw::mac::ring_view(0, 0);
    return v.group_enabled && v.pcu_running;
  }
  std::unique_ptr<WmiBringup> wmi;
  uint8_t ep = 0xff;
  wal_pdev* pdev = nullptr;
};

TEST_F(RxSuspendE2E, SuspendAndResumeFromTheControlThread) {
  ASSERT_TRUE(wal_rx_hw_ready(pdev->rx_ctxt));  // the bring-up and the host ring started receive
  ASSERT_TRUE(running());
  uint32_t r = 0;
  run_on("WLAN RT", [&] { r = rx_suspend(pdev, 3, 0); });
  EXPECT_EQ(1u, r);
  EXPECT_FALSE(sim::hw::mac::ring_view(0, 0).group_enabled);
  EXPECT_FALSE(sim::hw::mac::ring_view(0, 0).pcu_running);
  run_on("WLAN RT", [&] { rx_resume(pdev, 3, 0); });
  EXPECT_TRUE(running());

  // The engine never reports stopped: receive stays half stopped, and the
  // resume (from any requester) starts it again.
  sim::hw::mac::set_rx_stop_answer(0, sim::hw::mac::RxStopAnswer::kNever);
  run_on("WLAN RT", [&] { r = rx_suspend(pdev, 3, 0); });
  EXPECT_EQ(4u, r);
  sim::hw::mac::set_rx_stop_answer(0, sim::hw::mac::RxStopAnswer::kNormal);
  run_on("WLAN RT", [&] { rx_resume(pdev, 9, 0); });
  EXPECT_TRUE(running());
  EXPECT_TRUE(wmi->errors().empty());
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace
}  // namespace e2e

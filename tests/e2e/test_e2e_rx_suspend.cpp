// Receive suspend and resume on the running firmware: once the host's ring
// configuration has given ring 2 its buffers, receive of MAC 0 runs; a
// suspend from "WLAN RT" stops the PCU and the rings, and the resume from
// "WLAN RT" hands the drain to "WLAN BE" (message 49 and the pdev barrier)
// before the rings and the PCU start again. A receive engine that never
// reports stopped leaves receive half stopped until the resume.
#include <cstring>

#include "e2e_data_path.h"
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

class RxSuspendE2E : public DataPathE2E {
 protected:
  // An access point's vdev and the host's receive ring: 256 buffers, 200 posted.
  void Prepare() override {
    CreateVdev(wmi_host::kVdevAp);
    HostRxRing(256, 200, false);
    pdev = g_wal_soc->pdev[0];
  }
  static bool running() {
    const sim::hw::mac::RxRingView v = sim::hw::mac::ring_view(0, 0);
    return v.group_enabled && v.pcu_running;
  }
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

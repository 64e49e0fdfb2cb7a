// A vdev created as the host creates it, for the e2e tests that drive the
// host data path.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "e2e_data_steps.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wmi/wmi_bringup.h"
#include "core/sim_core.h"
#include "wmi/wmi_host.h"
#include "wmi/wmi_host_mgmt.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {

// Creates vdev `id` with a WMI vdev create: its lower-MAC record is what the
// data path looks up. What the create sends on HTT endpoint `htt_ep` is
// taken away.
inline void create_vdev_over_wmi(host::wmi::WmiBringup& wmi, uint8_t htt_ep, uint32_t id, uint32_t host_type) {
  ASSERT_EQ("", steps::create_vdev(wmi, htt_ep, id, host_type));
}

// The host installs a pairwise CCMP key (16 bytes) of `index` with receive
// counter `rsc` for peer `mac` of vdev 0 and waits for its completion
// (status 0) and for the firmware to settle.
inline void install_pairwise_ccmp(host::wmi::WmiBringup& wmi, const uint8_t* mac, uint64_t rsc, uint32_t index) {
  wmi_host::InstallKey k;
  k.vdev = 0;
  std::memcpy(k.mac, mac, 6);
  k.key_index = index;
  k.key_flags = 0;  // pairwise
  k.cipher = 3;     // CCMP, 16-byte key
  k.rsc = rsc;
  k.key = std::vector<uint8_t>(16, 0x33);
  ASSERT_TRUE(wmi.send(wmi_host::build_install_key(k)));
  const auto ev = wmi.wait_event(wmi_host::WMI_VDEV_INSTALL_KEY_COMPLETE_EVENTID);
  ASSERT_TRUE(ev);
  const auto done = wmi_host::parse_install_key_complete(*ev);
  ASSERT_TRUE(done);
  EXPECT_EQ(0u, done->status);
  ASSERT_TRUE(sim::wait_idle());
}

}  // namespace e2e

// A vdev created as the host creates it, for the e2e tests that drive the
// host data path.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "wal/core/obj/wal_soc_dev.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {

// Creates vdev `id` with a WMI vdev create: its lower-MAC record is what the
// data path looks up. What the create sends on HTT endpoint `htt_ep` is
// taken away.
inline void create_vdev_over_wmi(host::wmi::WmiBringup& wmi, uint8_t htt_ep, uint32_t id, uint32_t host_type) {
  const uint8_t mac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, (uint8_t)(0x10 + id)};
  ASSERT_TRUE(wmi.send(wmi_host::build_vdev_create(id, host_type, 0, mac)));
  for (int i = 0; i < 4; ++i) {
    wmi.pump();
    while (wmi.htc().take(htt_ep)) {
    }
  }
  (void)wmi.take_events();
  ASSERT_NE(nullptr, wal_soc_get_vdev_by_id(id));
}

}  // namespace e2e

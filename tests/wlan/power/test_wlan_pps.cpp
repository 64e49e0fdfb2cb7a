// The VHT partial association id of a station's and an access point's frames.
#include <gtest/gtest.h>

#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/power/wlan_pps.h"

namespace {

// BSSID ...:12:34 gives the BSSID form 0x68 and, with association id 5, the
// association form (5 + (0x37 << 5)) mod 512 = 0xe5; b4's top bit is the
// BSSID form's low bit, and the association form wraps at 512.
TEST(PartialAid, BssidAndAssociationForms) {
  struct Case {
    const char* what;
    uint8_t type;
    uint8_t b4, b5;
    uint32_t aid, direction;
    uint16_t want;
  };
  const Case cases[] = {
      {"station, to its access point", WLAN_VDEV_TYPE_STA, 0x12, 0x34, 5, 1, 0x68},
      {"station, association form", WLAN_VDEV_TYPE_STA, 0x12, 0x34, 5, 0, 0xe5},
      {"access point, to a station", WLAN_VDEV_TYPE_AP, 0x12, 0x34, 5, 1, 0xe5},
      {"access point, BSSID form", WLAN_VDEV_TYPE_AP, 0x12, 0x34, 5, 0, 0x68},
      {"b4 top bit", WLAN_VDEV_TYPE_STA, 0x80, 0xff, 0, 1, 0x1ff},
      {"association form wraps", WLAN_VDEV_TYPE_AP, 0, 0xf0, 511, 1, 0x1df},
      {"IBSS", WLAN_VDEV_TYPE_IBSS, 0x12, 0x34, 5, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    wlan_vdev v{};
    v.type = c.type;
    const uint8_t bssid[6] = {0x02, 0, 0, 0, c.b4, c.b5};
    EXPECT_EQ(c.want, wlan_pps_compute_partial_aid(&v, bssid, c.aid, c.direction));
  }
}

}  // namespace

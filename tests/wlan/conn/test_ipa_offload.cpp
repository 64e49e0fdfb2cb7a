// The IP-accelerator offload configuration: WMI 0x2e001 through the
// dispatcher, the filters through the offload manager's record, parameter
// 43 on the lower-MAC vdev, and the receive path's filter callback.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "hostif/htt/ipa/wdi_ipa.h"
#include "hostif/wmi_test_util.h"
#include "wal/core/obj/wal_vdev.h"
#include "wlan/conn/conn_api.h"
#include "wlan/conn/wlan_ipa_offload_config.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"

using namespace wmi_test;

namespace {

using Filter = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>;  // vdev, value, field, operation
std::vector<Filter> g_adds;
std::vector<std::pair<uint32_t, uint32_t>> g_clears;  // vdev, value
int AddFilter(uint32_t vdev, uint32_t value, uint32_t field, uint32_t op) {
  g_adds.emplace_back(vdev, value, field, op);
  return 0;
}
void ClearFilter(uint32_t vdev, uint32_t value) { g_clears.emplace_back(vdev, value); }
wlan_conn_offld_ops Ops() {
  wlan_conn_offld_ops o;
  o.add_vdev_packet_filter = AddFilter;
  o.clear_vdev_packet_filter = ClearFilter;
  return o;
}
const wlan_conn_offld_ops kOps = Ops();

class IpaOffload : public WmiTest {
 protected:
  void SetUp() override {
    WmiTest::SetUp();
    dev_ = {};
    for (uint32_t i = 0; i < 2; ++i) {
      wal_[i] = {};
      vdev_[i] = {};
      vdev_[i].id = (uint8_t)i;
      vdev_[i].wal = &wal_[i];
      dev_.vdevs[i] = &vdev_[i];
    }
    dev_.vdev_count = 2;
    g_wlan_dev = &dev_;
    wlan_conn_offld_register(&kOps);
    wlan_ipa_offload_register();
    g_adds.clear();
    g_clears.clear();
  }
  void TearDown() override {
    wlan_conn_offld_register(nullptr);
    g_wlan_dev = nullptr;
    EXPECT_EQ(0, sim::fatal_count());
  }
  static void Send(uint32_t type, uint32_t vdev, uint32_t enable) {
    Bytes m = cmd(0x2e001);
    m.tlv(0x1f6, 12).u32(type).u32(vdev).u32(enable);
    CmdBuf b(m.b);
    WMI_DispatchCmd(1, &b.d);
  }
  uint32_t Param43(uint32_t i) const { return wal_[i].param_byte43 & 1; }
  wlan_dev dev_;
  wlan_vdev vdev_[2];
  wal_vdev wal_[2];
};

// Enable then disable of the access-point offload on vdev 0.
TEST_F(IpaOffload, AccessPointOffloadEnableThenDisable) {
  EXPECT_EQ(255u, wlan_ipa_offload_get_vdev_id_ap());
  Send(0, 0, 1);
  EXPECT_EQ(0u, wlan_ipa_offload_get_vdev_id_ap());
  EXPECT_EQ(1u, dev_.ipa_ofld.enabled[0]);
  const std::vector<Filter> want = {{0, 3, 11, 2}, {0, 39, 11, 2}, {0, 9, 11, 2}};
  EXPECT_EQ(want, g_adds);
  EXPECT_EQ(1u, Param43(0));
  Send(0, 0, 0);
  EXPECT_EQ(255u, wlan_ipa_offload_get_vdev_id_ap());
  EXPECT_EQ(0u, dev_.ipa_ofld.enabled[0]);
  const std::vector<std::pair<uint32_t, uint32_t>> cleared = {{0, 3}, {0, 39}, {0, 9}};
  EXPECT_EQ(cleared, g_clears);
  EXPECT_EQ(0u, Param43(0));
}

// Another offload type takes the other vdev id; the receive path's
// callback works on the access-point vdev only and keeps the bitmap.
TEST_F(IpaOffload, OtherTypeAndTheReceivePathCallback) {
  Send(1, 1, 1);
  EXPECT_EQ(1u, dev_.ipa_ofld.other_vdev);
  EXPECT_EQ(255u, wlan_ipa_offload_get_vdev_id_ap());
  EXPECT_EQ(1u, Param43(1));
  g_adds.clear();
  wlan_ipa_offload_set_filters(0, 0);   // no access-point vdev: nothing
  EXPECT_TRUE(g_clears.empty());
  Send(0, 0, 1);
  g_adds.clear();
  wlan_ipa_offload_set_filters(0, 0);
  EXPECT_EQ(3u, g_clears.size());
  for (auto& c : g_clears) EXPECT_EQ(0u, c.first);
  EXPECT_EQ(0x3u, dev_.ipa_ofld.enabled[0]);
  wlan_ipa_offload_set_filters(1, 0);
  EXPECT_EQ(3u, g_adds.size());
  Send(1, 1, 0);
  EXPECT_EQ(255u, dev_.ipa_ofld.other_vdev);
  EXPECT_EQ(0u, wlan_ipa_offload_get_vdev_id_ap());
}

// Refused: a vdev id above 127, a repeated enable, a disable of a vdev not
// enabled; none changes the record or adds a filter. Vdev 127 is taken.
TEST_F(IpaOffload, BadVdevRepeatedEnableAndStrayDisableAreRefused) {
  Send(0, 128, 1);
  Send(0, 5, 0);
  EXPECT_TRUE(g_adds.empty());
  EXPECT_TRUE(g_clears.empty());
  EXPECT_EQ(255u, wlan_ipa_offload_get_vdev_id_ap());
  Send(0, 0, 1);
  g_adds.clear();
  Send(1, 0, 1);
  EXPECT_TRUE(g_adds.empty());
  EXPECT_EQ(255u, dev_.ipa_ofld.other_vdev);
  Send(1, 127, 1);
  EXPECT_EQ(0x80u, dev_.ipa_ofld.enabled[15]);
  EXPECT_EQ(127u, dev_.ipa_ofld.other_vdev);
}

}  // namespace

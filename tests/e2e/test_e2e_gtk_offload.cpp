// The GTK rekey offload's command as the host sends it over WMI: enabled
// for a station, its status asked and decoded by the host model, disabled;
// the command runs on "WLAN BE".
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "e2e_wmi_fixture.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/wlan_gtk_offload.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_gtk.h"
#include "wmi/wmi_host_vdev.h"

using namespace e2e;
using namespace wmi_host;

namespace {

constexpr uint32_t kSta = 0;
constexpr uint8_t kMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x50};

class GtkOffloadE2E : public E2EWmi {
 public:
  // The options are filled before StartWmi because it takes them as its argument, and the vdev is
  // created last, over the WMI link that StartWmi brings up.
  void SetUp() override {
    E2E::SetUp();
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    opt.init.cfg.set(kCfgVdevs, 2);
    opt.init.cfg.set(kCfgGtkOffloads, 2);
    ASSERT_TRUE(StartWmi(opt));
    Cmd(build_vdev_create(kSta, kVdevSta, 0, kMac));
  }
  // Keeps just the events that parse_gtk_status accepts, in arrival order, so an empty result
  // means that no status came, even if other events did.
  std::vector<GtkStatus> Statuses(const std::vector<Event>& ev) {
    std::vector<GtkStatus> out;
    for (const Event& e : ev)
      if (auto s = parse_gtk_status(e)) out.push_back(*s);
    return out;
  }
};

TEST_F(GtkOffloadE2E, HostEnablesAsksAndDisablesOverWmi) {
  GtkOffloadCmd c;
  c.vdev_id = kSta;
  c.op = kGtkStatus;
  EXPECT_TRUE(Statuses(Cmd(build_gtk_offload(c))).empty()) << "no context yet";
  c.op = kGtkEnable;
  // All eight bytes differ, so a swap of the two 32-bit halves or of bytes within them would fail
  // the comparison with the reported counter below.
  c.replay = 0x0102030405060708ull;
  EXPECT_TRUE(Statuses(Cmd(build_gtk_offload(c))).empty());
  EXPECT_TRUE(wlan_gtk_offload_is_enabled(kSta));
  c.op = kGtkStatus;
  auto st = Statuses(Cmd(build_gtk_offload(c)));
  ASSERT_EQ(1u, st.size());
  EXPECT_EQ(kSta, st[0].vdev_id);
  EXPECT_EQ(0x0102030405060708ull, st[0].replay);
  // Only the op changes; the command still carries the vdev and replay value set for the enable.
  c.op = kGtkDisable;
  Cmd(build_gtk_offload(c));
  EXPECT_FALSE(wlan_gtk_offload_is_enabled(kSta));
  ExpectClean();
}

}  // namespace

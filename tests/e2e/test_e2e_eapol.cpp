// The transmit debug unit-test module 0x44 from the host: the device layer
// registers it, and one data-stall command sets the mode of both pdevs and
// the receive context's copy.
#include <memory>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "hw/sim_hw.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/datapath/rx/zn_wal_rx.h"
#include "wal/datapath/tx/zn_wal_tx_de.h"
#include "wmi/wmi_bringup.h"

namespace e2e {
namespace {

using host::wmi::WmiBringup;
using namespace wmi_host;

class TxDebugWmi : public E2E {
 protected:
  void SetUp() override {
    E2E::SetUp();
    sim::hw::set_hw_version(0x40010000);  // a two-MAC hardware version
    WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    wmi = std::make_unique<WmiBringup>(Client(), [this](const std::string& l) { lines.push_back(l); });
    ASSERT_EQ("", wmi->boot());
    (void)wmi->take_events();
  }
  void Send(const std::vector<uint32_t>& args) {
    constexpr uint32_t kModule = 0x44;
    ASSERT_TRUE(wmi->send(build_unit_test(0, kModule, 1, args)));
    wmi->pump();
  }
  std::unique_ptr<WmiBringup> wmi;
  std::vector<std::string> lines;
};

TEST_F(TxDebugWmi, DataStallModeAndTraceFromTheHost) {
  ASSERT_GE(g_wal_soc->num_macs, 2u);
  struct Row {
    std::vector<uint32_t> args;
    uint32_t mode;   // both pdevs and both receive contexts afterwards
  } rows[] = {
      {{6, 4, 1}, 4},   // every receive record reads as an FCS error
      {{6, 4, 0}, 0},
      {{6, 5, 7}, 5},   // MPDU lengths drop 8 bytes
      {{6, 9, 1}, 5},   // a mode above 6 does nothing
      {{6, 3, 0}, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.args[1]);
    Send(r.args);
    for (uint32_t mac = 0; mac < 2; ++mac) {
      EXPECT_EQ(r.mode, g_wal_soc->pdev[mac]->data_stall.mode);
      EXPECT_EQ(r.mode, wal_rx_ctxt_of(g_wal_soc->pdev[mac])->data_stall_mode);
    }
  }
  Send({7, 1});
  EXPECT_EQ(1, g_wal_tx_de_trace);
  Send({7, 0});
  EXPECT_EQ(0, g_wal_tx_de_trace);
  Send({1, 2, 3, 4});   // four arguments: refused
  EXPECT_TRUE(sim::diag_contains("provide correct arguments"));
}

}  // namespace
}  // namespace e2e

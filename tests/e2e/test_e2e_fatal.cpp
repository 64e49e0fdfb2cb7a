// MAC fatal errors under the booted firmware: an error bit raised in the MAC
// model reaches the pdev's handlers as event 0x20000, its recovery ends in an
// executed MAC reset (event 0x8000), and the firmware still answers the
// host; the RF-control error interrupts reach their PHY's handler.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "e2e_wmi_fixture.h"
#include "hw/sim_hw.h"
#include "hw/sim_intmux.h"
#include "hw/sim_mac_err.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/wal_phy_dev_err_hw.h"
#include "wal/core/obj/wal_soc_dev.h"

namespace e2e {
namespace {

using host::wmi::WmiBringup;
namespace err = sim::hw::mac::err;

constexpr uint32_t kTwoMacVersion = 0x40010000;

struct Seen {
  uint32_t type, word0;
};
std::mutex g_mu;
std::vector<Seen> g_seen;
void on_event(void*, wal_pdev_event* ev, void*) {
  std::lock_guard<std::mutex> g(g_mu);
  g_seen.push_back({ev->type, ev->data[0]});
}

class FatalE2E : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    WmiBringup::prepare();
    sim::hw::set_hw_version(kTwoMacVersion);
    ASSERT_TRUE(Boot());
    ASSERT_TRUE(StartWmi(host::wmi::BringupOptions{}));
    ASSERT_NE(nullptr, g_wal_soc);
  }
};

TEST_F(FatalE2E, AnErrorBitEndsInAnExecutedResetAndTheFirmwareAnswers) {
  wal_pdev* p = g_wal_soc->pdev[0];
  RunOn(0, [p] {
    wal_pdev_register_event_handler(p, on_event, nullptr, (uint32_t)WAL_DEV_ERR_EVENT | WAL_PDEV_EVT_RESET_DONE);
  });
  err::set_rxole_state(0, WAL_RXOLE_STUCK_PUSH_ATTN);
  ASSERT_TRUE(err::raise(0, 14, 0x1));
  ASSERT_TRUE(sim::wait_idle());
  {
    std::lock_guard<std::mutex> g(g_mu);
    ASSERT_EQ(2u, g_seen.size());
    EXPECT_EQ(WAL_PDEV_EVT_RESET_DONE, g_seen[0].type) << "the reset ran inside the recovery";
    EXPECT_EQ(WAL_DEV_ERR_EVENT, g_seen[1].type);
    EXPECT_EQ(0x4000u, g_seen[1].word0);
  }
  EXPECT_EQ(1u, g_wal_dev_err_stats[0].count[14]);
  EXPECT_EQ(1u, p->svc.reset_count[WAL_RESET_REASON_RX]);
  EXPECT_EQ(0u, p->svc.reset_pending);

  ASSERT_TRUE(wmi->send(wmi_host::build_echo(0x5a5a)));
  auto echo = wmi->wait_event(wmi_host::WMI_ECHO_EVENTID);
  ASSERT_TRUE(echo.has_value());
  EXPECT_EQ(0x5a5au, echo->tlvs[0].word(0));

  // Multiplexer sources 36 and 37: the RF-control bus errors of MAC 0 and 1.
  // Each reaches the PHY's handler of its RF-bus channel, which logs the
  // channel's state.
  auto handled = [](uint32_t ch) {
    const std::string head = "RFACTRL:: CH" + std::to_string(ch) + " RF_BUS_ERROR_STATUS";
    const auto lines = sim::diag_lines();
    return std::count_if(lines.begin(), lines.end(), [&](const sim::DiagLine& l) { return l.text.rfind(head, 0) == 0; });
  };
  const auto e0 = handled(0), e1 = handled(1);
  ASSERT_TRUE(sim::hw::intmux::raise(36));
  ASSERT_TRUE(sim::hw::intmux::raise(37));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(e0 + 1, handled(0));
  EXPECT_EQ(e1 + 1, handled(1));
  // The glue set-up of the WMI init cleared the always-on kind-3 bit.
  EXPECT_TRUE(sim::diag_contains("platform_mpm_aon_config_set: kind 3 set 0"));
  ExpectClean();
}

}  // namespace
}  // namespace e2e

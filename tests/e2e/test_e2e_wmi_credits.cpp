// HTC credits of the WMI endpoint over many commands that no event answers:
// each command's buffer goes back to HTC, whose credit report (asked for
// with the host's last credit) must reach the host every time. A report's
// completion counts down the reports in flight of the endpoint it was made
// for; were it counted against the control endpoint, the fourth report would
// find three in flight for ever and the host would stall without credits.
#include "e2e_fixture.h"
#include "hostif/htc/htc_api.h"
#include "wmi/wmi_bringup.h"

namespace e2e {
namespace {

using host::wmi::WmiBringup;

class WmiCredits : public E2E {};

TEST_F(WmiCredits, UnansweredCommandsKeepTheirCreditsComing) {
  WmiBringup::prepare();
  ASSERT_TRUE(Boot());
  WmiBringup wmi(Client(), {});
  ASSERT_EQ("", wmi.boot());
  constexpr int kCommands = 40;
  for (int i = 0; i < kCommands; i++)
    ASSERT_TRUE(wmi.send(wmi_host::build_cmd(wmi_host::WMI_PDEV_PKTLOG_ENABLE_CMDID, wmi_host::TlvWriter().bytes())))
        << "no credit for command " << i;
  wmi.pump();
  htc_handle_t h = htc_get_handle(0);
  ASSERT_NE(h, nullptr);
  const htc_endpoint& e = h->ep[wmi.wmi_endpoint()];
  EXPECT_EQ(e.reports_in_flight, 0);
  EXPECT_EQ(h->extra_buf_count, 0);
  EXPECT_EQ(h->state & HTC_STATE_CREDIT_REPORT_PENDING, 0u);
}

}  // namespace
}  // namespace e2e

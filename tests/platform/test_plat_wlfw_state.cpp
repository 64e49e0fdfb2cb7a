// The bring-up state table of the host control service, message by message,
// with the variants of a restart (indicator non-zero) and the download flags
// that the cold-boot calibration's end needs.
#include <gtest/gtest.h>

#include "platform/plat_ctxt.h"
#include "platform/wlfw/wlfw_svc.h"

namespace {

struct StateCase {
  const char* what;
  uint16_t msg;
  uint32_t arg;
  uint8_t state;
  uint8_t restart_indicator;
  bool ok;
  uint8_t next;
};

void PrintTo(const StateCase& c, std::ostream* os) { *os << c.what; }

class WlfwState : public ::testing::TestWithParam<StateCase> {};

TEST_P(WlfwState, AllowsAndMovesAsTheTableSays) {
  const StateCase& c = GetParam();
  g_plat_ctxt = {};
  g_plat_ctxt.svc_state = c.state;
  g_plat_ctxt.restart_indicator = c.restart_indicator;
  uint8_t next = 0xEE;
  EXPECT_EQ(c.ok, wlfw_state_allows(c.msg, c.arg, &next));
  if (c.ok) {
    EXPECT_EQ(c.next, next);
  }
  EXPECT_EQ(c.state, g_plat_ctxt.svc_state);  // the check itself changes nothing
}

INSTANTIATE_TEST_SUITE_P(
    Table, WlfwState,
    ::testing::Values(
        // The capability query: from state 2 on a cold start, from state 6 after a restart.
        StateCase{"CapColdFromRegionReady", WLFW_CAP_REQ, 0, 2, 0, true, 7},
        StateCase{"CapColdFromMemoryReady", WLFW_CAP_REQ, 0, 6, 0, true, 7},
        StateCase{"CapColdLaterKeepsTheState", WLFW_CAP_REQ, 0, 10, 0, true, 10},
        StateCase{"CapColdTooEarly", WLFW_CAP_REQ, 0, 1, 0, false, 0},
        StateCase{"CapRestartFromRegionReady", WLFW_CAP_REQ, 0, 2, 1, false, 0},
        StateCase{"CapRestartFromState5", WLFW_CAP_REQ, 0, 5, 2, false, 0},
        StateCase{"CapRestartFromMemoryReady", WLFW_CAP_REQ, 0, 6, 1, true, 7},
        StateCase{"CapRestartLaterKeepsTheState", WLFW_CAP_REQ, 0, 9, 1, true, 9},
        // Indication 0x3E: state 12 after a restart, state 10 otherwise; no move.
        StateCase{"CalDoneColdInState10", WLFW_CAL_DONE_IND, 0, 10, 0, true, 10},
        StateCase{"CalDoneColdInState12", WLFW_CAL_DONE_IND, 0, 12, 0, false, 0},
        StateCase{"CalDoneRestartInState12", WLFW_CAL_DONE_IND, 0, 12, 1, true, 12},
        StateCase{"CalDoneRestartInState10", WLFW_CAL_DONE_IND, 0, 10, 1, false, 0},
        // Firmware memory ready goes out only in state 5.
        StateCase{"FwMemReadyInState5", WLFW_FW_MEM_READY_IND, 0, 5, 0, true, 6},
        StateCase{"FwMemReadyInState4", WLFW_FW_MEM_READY_IND, 0, 4, 0, false, 0},
        StateCase{"FwMemReadyInState6", WLFW_FW_MEM_READY_IND, 0, 6, 0, false, 0},
        // Request 0x3C: states 7 and 8 to 8.
        StateCase{"M3InState7", WLFW_M3_INFO_REQ, 0, 7, 0, true, 8},
        StateCase{"M3InState8", WLFW_M3_INFO_REQ, 0, 8, 1, true, 8},
        StateCase{"M3InState6", WLFW_M3_INFO_REQ, 0, 6, 0, false, 0},
        StateCase{"M3InState9", WLFW_M3_INFO_REQ, 0, 9, 0, false, 0},
        // Driver modes.
        StateCase{"Mode0AfterConfiguration", WLFW_WLAN_MODE_REQ, 0, 11, 0, true, 12},
        StateCase{"Mode3InAnyState", WLFW_WLAN_MODE_REQ, 3, 0, 0, true, 12},
        StateCase{"Mode4WhileOn", WLFW_WLAN_MODE_REQ, 4, 12, 0, true, 13},
        StateCase{"Mode7AfterCalibration", WLFW_WLAN_MODE_REQ, 7, 9, 0, true, 12}),
    [](const ::testing::TestParamInfo<StateCase>& i) { return std::string(i.param.what); });

// The end of the cold-boot calibration (0x38) needs state 8 and all three of
// the board-data-received, first-boot and checksum-good flags.
TEST(WlfwStateFlags, ColdBootCalibrationDoneNeedsEveryDownloadFlag) {
  for (int missing = -1; missing < 3; ++missing) {
    SCOPED_TRACE(missing);
    g_plat_ctxt = {};
    g_plat_ctxt.svc_state = 8;
    g_plat_ctxt.dl_bdf_received = missing != 0;
    g_plat_ctxt.dl_first_boot = missing != 1;
    g_plat_ctxt.dl_bdf_checksum_good = missing != 2;
    uint8_t next = 0;
    EXPECT_EQ(missing < 0, wlfw_state_allows(WLFW_COLD_BOOT_CAL_DONE_IND, 0, &next));
    if (missing < 0) {
      EXPECT_EQ(9, next);
    }
  }
  // 0x3C and 0x25 set the flags they own when their move is made.
  g_plat_ctxt = {};
  wlfw_state_commit(WLFW_M3_INFO_REQ, 8);
  EXPECT_EQ(1u, g_plat_ctxt.dl_first_boot);
  wlfw_state_commit(WLFW_BDF_DOWNLOAD_REQ, 8);
  EXPECT_EQ(1u, g_plat_ctxt.dl_bdf_received);
  EXPECT_EQ(8, g_plat_ctxt.svc_state);
}

}  // namespace

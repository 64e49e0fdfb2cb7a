// Pdev parameters and statistics (zn_wal_phy_dev_param.cpp) and the
// asynchronous reset request (zn_wal_phy_dev_obj.cpp).
#pragma once
#include <stdint.h>

struct wal_pdev;

enum : uint32_t {
  WAL_PDEV_PARAM_MAX = 67,          // wal_set_pdev_param ids 0 to 67
  WAL_PHY_DEV_PARAM_MAX = 16,       // wal_phy_dev_set_param ids 2 to 16
  WAL_PDEV_RESET_MSG = 36,          // thread message of a reset request
  WAL_PDEV_RESET_RF = 10,           // reason 10: a whole RF reset, never claimed
  WAL_PDEV_RESET_DISABLED = 4,      // results of the request and of the claim
  WAL_PDEV_RESET_BUSY = 5,
  WAL_PDEV_RESET_TRACE = 0x89898045,
  WAL_PDEV_STAT_CHAN = 3,
  WAL_PDEV_STAT_RECORD = 7,         // the 212-byte statistics record
  WAL_PDEV_STAT_RECORD_BYTES = 212,
  // state_bits bits the parameters own.
  WAL_PDEV_STATE_RX_OPTION = 1u << 1,   // phy-dev parameter 9
  WAL_PDEV_STATE_PARAM26 = 1u << 2,
  WAL_PDEV_STATE_RESETTING = 1u << 4,   // parameter 28, around its reset
  WAL_PDEV_STATE_PARAM40 = 1u << 6,
};

// Asks for an asynchronous MAC reset for `reason` (a bit number 0 to 31):
// 0 posted to the pdev's control thread (thread message 36), 4 resets
// disabled, 5 a reset already pending or running; 3 for a null pdev or a
// reason above 31 (logged).
uint32_t wal_pdev_reset_request(wal_pdev* pdev, uint32_t reason);
uint32_t wal_pdev_reset_request_0(wal_pdev* pdev);

// Globals the parameters set, read by other modules.
extern uint32_t g_wal_pdev_param31;      // parameter 31 (1 to 16)
extern uint32_t g_wal_pdev_param37;      // parameters 37, 38
extern uint32_t g_wal_pdev_param38;

// The PHY layer's board-data record (halphy_board.h).
#include "halphy/cal/halphy_board.h"

#include "os/wlan_data.h"

WLAN_BSS const halphy_board_ops* g_halphy_board_ops;

void halphy_board_register(const halphy_board_ops* ops) { g_halphy_board_ops = ops; }

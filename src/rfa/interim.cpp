// Interim definitions of the RF companion chip's calibration-side tables,
// until they land: each does the least its callers rely on.
#include "rfa/rfa_api.h"

// Stand in for the calibration-side tables: every slot empty.
const rf_chip_btcoex_ops rf_chip_btcoex_ops_default{}, rf_chip_btcoex_ops_4007{}, rf_chip_btcoex_ops_4019{};
const rf_chip_tpc_ops rf_chip_tpc_ops_default{}, rf_chip_tpc_ops_4007{}, rf_chip_tpc_ops_4019{};

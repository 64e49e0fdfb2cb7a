// Interim definitions of the RF companion chip's calibration-side tables,
// until they land: each does the least its callers rely on.
#include "rfa/rfa_api.h"

// Stand in for the calibration-side tables: every slot empty.
const rf_chip_regseq_ops rf_chip_regseq_ops_default{}, rf_chip_regseq_ops_4007{}, rf_chip_regseq_ops_4019{};
const rf_chip_calsupport_ops rf_chip_calsupport_ops_default{}, rf_chip_calsupport_ops_4007{},
    rf_chip_calsupport_ops_4019{};
const rf_chip_rfdet_ops rf_chip_rfdet_ops_default{}, rf_chip_rfdet_ops_4007{}, rf_chip_rfdet_ops_4019{};

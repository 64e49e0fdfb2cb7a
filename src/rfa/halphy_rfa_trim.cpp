// RF chip process bin: the bin byte that the bin classification writes and
// the PAPRD training and the 0x4007 channel set-up read, and the trim
// tables of the three variants (rf_chip_bkp_ops: slot 0 the bin trims,
// slot 1 the bin).
#include "os/wlan_data.h"
#include "rfa/rfa_internal.h"

namespace {
enum : uint8_t { BIN_INITIAL = 2 };
WLAN_DATA uint8_t halphy_rfa_trim_bin = BIN_INITIAL;

uint32_t halphy_rfa_trim_device_GetBin(uint32_t, uint32_t) { return halphy_rfa_trim_bin; }
uint32_t pember_apply_bin_trims(uint16_t, uint8_t, uint8_t, uint32_t) { return 1; }
}  // namespace

WLAN_BSS const rfa_up_ops* g_rfa_up_ops;
void halphy_rfa_up_register(const rfa_up_ops* ops) { g_rfa_up_ops = ops; }

// The bin classification and converter trims (slot 0) of the default
// family and 0x4007 are built with the trims.
const rf_chip_bkp_ops rf_chip_bkp_ops_default = {nullptr, halphy_rfa_trim_device_GetBin};
const rf_chip_bkp_ops rf_chip_bkp_ops_4007 = {nullptr, halphy_rfa_trim_device_GetBin};
const rf_chip_bkp_ops rf_chip_bkp_ops_4019 = {pember_apply_bin_trims, halphy_rfa_trim_device_GetBin};

// Interim definition of the RF chip's efuse read, until the RF companion
// chip drivers land.
#include "rfa/rfa_api.h"

// Stands in for the RF chip's efuse read: the driver has none yet.
uint32_t halphy_rfa_efuse_Read(uint32_t, uint32_t*, uint32_t) { return 0xdeadc0deu; }

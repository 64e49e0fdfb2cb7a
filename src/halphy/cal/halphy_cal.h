// PHY calibration: the calls the platform makes into it.
#pragma once
#include <stdint.h>

// Status word of the PHY calibration context (0 when there is none).
uint32_t halphy_cal_status_word(void);

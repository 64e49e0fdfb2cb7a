// Register access of the power-management IC (PMIC) through the platform's
// device interface.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { PM_ERR_FLAG_SUCCESS = 0, PM_ERR_FLAG_BUS_ERR = 1 };

// Reads one register byte of the PMIC slave `slave_id` at `addr`. Returns
// PM_ERR_FLAG_SUCCESS, or PM_ERR_FLAG_BUS_ERR (value untouched).
int pm_comm_tdi_reg_read(uint32_t slave_id, uint16_t addr, uint8_t* value);

#ifdef __cplusplus
}
#endif

// Device access (DAL) of the platform: devices attached by name or id, and
// the system timer device ("SystemTimer") that reads the tick counter.
#pragma once
#include <stdint.h>
#include "plat_timer.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { DAL_SUCCESS = 0, DAL_ERROR = -1 };

typedef struct DalDeviceHandle DalDeviceHandle;

// Attaches a device by name; known names: "SystemTimer". Returns DAL_SUCCESS or DAL_ERROR.
int DAL_StringDeviceAttach(const char* name, DalDeviceHandle** handle);
int DAL_DeviceDetach(DalDeviceHandle* handle);

// System timer device operations.
int DalTimetick_Enable(DalDeviceHandle* h, int enable);
int DalTimetick_GetTimetick64(DalDeviceHandle* h, uint64_t* ticks);
// Converts `value` in `unit` to ticks, and ticks to `unit`.
int DalTimetick_CvtToTimetick64(DalDeviceHandle* h, uint64_t value, timer_unit_type unit, uint64_t* ticks);
int DalTimetick_CvtFromTimetick64(DalDeviceHandle* h, uint64_t ticks, timer_unit_type unit, uint64_t* value);

#ifdef __cplusplus
}
#endif

// Device access (DAL) of the platform: devices attached by name or id: the
// system timer device ("SystemTimer") that reads the tick counter, and by id
// the chip-information device (SoC identity), the platform-information
// device and the GPIO device.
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
// Reads the tick counter (inline: the counter is a device register).
static inline __attribute__((always_inline)) int DalTimetick_GetTimetick64(DalDeviceHandle* h, uint64_t* ticks) {
  if (!h || !ticks) return DAL_ERROR;
  *ticks = timetick_get_ticks();
  return DAL_SUCCESS;
}
// The same when the read needs no call: DAL_SUCCESS with the count, or
// DAL_ERROR (nothing read) when it must go through DalTimetick_GetTimetick64.
static inline __attribute__((always_inline)) int DalTimetick_GetTimetick64_NoCall(DalDeviceHandle* h, uint64_t* ticks) {
  if (!h || !ticks) return DAL_ERROR;
  return timetick_get_ticks_nocall(ticks) ? DAL_SUCCESS : DAL_ERROR;
}
// Converts `value` in `unit` to ticks, and ticks to `unit`.
int DalTimetick_CvtToTimetick64(DalDeviceHandle* h, uint64_t value, timer_unit_type unit, uint64_t* ticks);
// (Inline: a 64-bit product and a division by a constant for a count whose
// product with the unit's divisor fits; the wider case is out of line.)
int DalTimetick_CvtFromTimetick64_Wide(uint64_t ticks, uint64_t den, uint64_t* value);
static inline __attribute__((always_inline)) int DalTimetick_CvtFromTimetick64(DalDeviceHandle* h, uint64_t ticks,
                                                                              timer_unit_type unit, uint64_t* value) {
  if (!h || !value) return DAL_ERROR;
  uint64_t den;
  switch (unit) {
    case T_USEC: den = 1000000u; break;
    case T_MSEC: den = 1000u; break;
    case T_SEC: den = 1u; break;
    default: *value = ticks; return DAL_SUCCESS;
  }
  if (__builtin_expect(ticks > UINT64_MAX / den, 0)) return DalTimetick_CvtFromTimetick64_Wide(ticks, den, value);
  *value = ticks * den / TIMER_TICKS_PER_SEC;
  return DAL_SUCCESS;
}

// Devices attached by id.
typedef uint32_t DALDEVICEID;
enum {
  DALDEVICEID_CHIPINFO = 0x0200006F,
  DALDEVICEID_PLATFORMINFO = 0x02000139,
  DALDEVICEID_TLMM = 0x02000020,
};
// Attaches a device by id. Returns DAL_SUCCESS, or DAL_ERROR when the device is absent.
int DAL_DeviceAttach(DALDEVICEID id, DalDeviceHandle** handle);

// Chip information: the SoC identity number.
int DalChipInfo_GetChipId(DalDeviceHandle* h, uint32_t* soc_id);

// Platform information: platform type and version.
typedef struct {
  uint32_t platform;
  uint32_t version;
} DalPlatformInfoPlatformInfoType;
int DalPlatformInfo_GetPlatformInfo(DalDeviceHandle* h, DalPlatformInfoPlatformInfoType* info);

// GPIO pins: the configuration of a pin number, then its input level through it.
typedef uint32_t DALGpioSignalType;
typedef uint32_t DALGpioValueType;
int DalTlmm_GetPinConfig(DalDeviceHandle* h, uint32_t pin, DALGpioSignalType* config);
int DalTlmm_GpioIn(DalDeviceHandle* h, DALGpioSignalType config, DALGpioValueType* value);

#ifdef __cplusplus
}
#endif

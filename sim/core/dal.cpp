// Device access by name: the system timer device ("SystemTimer"), which reads
// the stand-in's clock (clock.cpp).
#include <cstring>
#include "dal_internal.h"
#include "core/sim_core.h"

namespace {
DalDeviceHandle g_system_timer = {0, "SystemTimer", nullptr};
}

extern "C" int DAL_StringDeviceAttach(const char* name, DalDeviceHandle** handle) {
  if (!name || !handle) return DAL_ERROR;
  if (std::strcmp(name, "SystemTimer") == 0) {
    *handle = &g_system_timer;
    return DAL_SUCCESS;
  }
  *handle = nullptr;
  return DAL_ERROR;
}

extern "C" int DalTimetick_Enable(DalDeviceHandle* h, int) { return h ? DAL_SUCCESS : DAL_ERROR; }

static uint64_t unit_den(timer_unit_type unit) {
  switch (unit) {
    case T_USEC: return 1000000u;
    case T_MSEC: return 1000u;
    case T_SEC: return 1u;
    default: return 0;
  }
}

extern "C" int DalTimetick_CvtToTimetick64(DalDeviceHandle* h, uint64_t value, timer_unit_type unit, uint64_t* ticks) {
  if (!h || !ticks) return DAL_ERROR;
  uint64_t den = unit_den(unit);
  *ticks = den ? (uint64_t)((unsigned __int128)value * TIMER_TICKS_PER_SEC / den) : value;
  return DAL_SUCCESS;
}

// The conversion of a count whose product with the divisor does not fit in
// 64 bits (dal.h has the rest inline).
extern "C" int DalTimetick_CvtFromTimetick64_Wide(uint64_t ticks, uint64_t den, uint64_t* value) {
  *value = (uint64_t)((unsigned __int128)ticks * den / TIMER_TICKS_PER_SEC);
  return DAL_SUCCESS;
}

// Detach is the same for every device of the stand-in: handles are static.
extern "C" int DAL_DeviceDetach(DalDeviceHandle* h) { return h ? DAL_SUCCESS : DAL_ERROR; }

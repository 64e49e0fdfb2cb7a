// Inside of the device-access stand-in: what a DAL handle is. Each device
// model of the stand-in (sim/core/dal*.cpp) makes handles of this shape.
#pragma once
#include <cstdint>
#include "dal.h"

struct DalDeviceHandle {
  uint32_t device_id;   // DAL device id, 0 for devices attached by name
  const char* name;     // device name, or null
  void* ctx;            // the device model's own state
};

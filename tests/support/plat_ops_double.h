// A stand-in for the platform's operation record (os/cmnos_plat_if.h) for
// tests, benchmarks and fuzz targets that run the layers below the platform
// without it. The record is the test's own: a test sets the operations it
// needs and registers it through the same call the platform uses.
#pragma once
#include "os/cmnos_plat_if.h"

namespace test_plat {
inline cmnos_plat_ops ops;
inline DalDeviceHandle* timetick;

// The record, registered; a test fills in what it needs.
inline cmnos_plat_ops& registered() {
  cmnos_plat_register(&ops);
  return ops;
}
// Where the test attaches "SystemTimer": the record's timetick reads it.
inline DalDeviceHandle** timetick_slot() {
  registered().timetick = [] { return timetick; };
  return &timetick;
}
}  // namespace test_plat

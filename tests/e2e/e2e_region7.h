// Region 7 (the calibration database) shared with the host: a copy of the
// platform's operations whose host memory region 7 is a host buffer of the
// database's size (the stand-in platform maps none in the remote-region
// flow), so that the records the firmware stores outlive the stack and the
// host reads them through its own layout. Register it after the boot and
// before the bring-up that maps the regions; unregister at tear-down.
#pragma once

#include <stdint.h>

#include <vector>

#include "caldb/caldb_region.h"
#include "os/cmnos_plat_if.h"

namespace e2e {

inline std::vector<uint8_t> g_region7;
inline cmnos_plat_ops g_ops_with_region7;

inline void ShareRegion7() {
  g_region7.assign(host::caldb::kFileBytes, 0);
  g_ops_with_region7 = *g_cmnos_plat_ops;
  g_ops_with_region7.host_mem_region = [](uint32_t r, uint32_t* size) -> void* {
    *size = 0;
    if (r != 7) return nullptr;
    *size = (uint32_t)g_region7.size();
    return g_region7.data();
  };
  cmnos_plat_register(&g_ops_with_region7);
}

inline void UnshareRegion7() { cmnos_plat_register(nullptr); }

}  // namespace e2e

// HIF layer over the copy engines: installation of its operation table.
#pragma once

#include <stdint.h>

// Bus types the platform can hand the host interface; only the copy engines
// are built.
enum : uint32_t {
  HIF_BUS_TYPE_CE = 9,
};

// Fills the HIF operation table; `bus_type` is the platform's bus type and
// must be HIF_BUS_TYPE_CE.
void hif_module_install(uint32_t bus_type);

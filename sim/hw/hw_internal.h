// Inside of the hardware stand-in, shared by the bus and its device models.
#pragma once
#include <mutex>

namespace sim::hw::detail {
// The bus lock; hooks run under it and may peek and poke.
std::recursive_mutex& lock();
// Installs the bring-up model's hooks (called by the bus at first use and on reset).
void bringup_install();
}  // namespace sim::hw::detail

// What every RF chip test starts from: the register-access guard a test
// refuses access with (refused while g_blocked is set; each fixture clears
// it and registers kGuard), and the register window's words read and set
// behind the drivers' backs.
#pragma once
#include <stdint.h>

#include "hw/sim_hw.h"
#include "hw/sim_rf.h"
#include "os/whal_reg_write.h"

namespace hw = sim::hw;
namespace rf = sim::hw::rf;

namespace rfa_test {

inline int g_blocked;
inline int allowed() { return !g_blocked; }
inline constexpr whal_reg_pd_ops kGuard = {allowed};

inline uint32_t win(uint32_t off) { return hw::peek(hw::win(off)); }
inline void put(uint32_t off, uint32_t v) { hw::poke(hw::win(off), v); }

}  // namespace rfa_test

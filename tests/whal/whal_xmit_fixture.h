// Shared set-up of the transmit-side tests: the OS layer booted on the
// virtual clock, the RAM arenas of the scheduler rings (5 for MAC 0, 7 for
// MAC 1), each MAC handle with the word-copy flag, a status ring of
// `kStatusSize` entries, and helpers for the MAC block's registers and for
// a fatal assert's reason.
#pragma once
#include "whal_fixture.h"
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "core/sim_core.h"
#include "core/sim_mem.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_sched.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/os_test_util.h"
#include "os/plat_mem_region.h"
#include "os/whal_reg_write.h"
#include "whal/whal_hwsch.h"
#include "whal/whal_main.h"
#include "whal/whal_reset.h"
#include "whal/whal_xmit.h"

namespace whal_xmit_test {

inline int g_refused;
inline int allow_unless_refused() { return !g_refused; }
inline const whal_reg_pd_ops kGuard = {allow_unless_refused};

class XmitTest : public ::testing::Test {
 protected:
  static constexpr uint8_t kStatusSize = 3;
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    ASSERT_TRUE(test_boot::os_boot());
    whal_test::phy_both_chains();
    for (uint32_t arena : {5u, 7u}) {
      const std::string name = "xmit.arena" + std::to_string(arena);
      sim::MemBlock b = sim::mem_block(name.c_str(), 0x10000);
      plat_mem_region_set(arena, b.virt, b.phys, b.size, 1, 0);
    }
    cmnos_allocram_regions_init();
    g_refused = 0;
    whal_reg_pd_register(&kGuard);
    whal_reg_nowait = 1;
    whal_tx_state_init();
    // The reset shadow's IFS values of a 5-GHz full-rate channel as the
    // queues read them: slot count - 1, SIFS 16, SIFS + slot, SIFS + 2
    // slots, acknowledge time-out, slot 9, band timing word, rate shift.
    for (whal_reset_shadow& sh : g_whal_reset_shadow) {
      const uint32_t ifs[WHAL_IFS_WORDS] = {8, 16, 25, 34, 64, 9, 0, 0};
      memcpy(sh.ifs, ifs, sizeof ifs);
    }
    for (whal_mac_ctx& c : g_whal_mac_ctx) {
      c.flags = WHAL_FLAG_DESC_COPY;
      whal_hwsch_state_clear(&c);
      status_mem_[c.mac_id] = cmnos_allocram_base(CMNOS_ARENA_SHARED, kStatusSize * WHAL_HWSCH_STATUS_ENTRY_BYTES);
      whal_hwsch_setup_status_ring(&c, status_mem_[c.mac_id], kStatusSize);
    }
  }
  void TearDown() override {
    whal_reg_nowait = 0;
    whal_reg_pd_register(nullptr);
  }
  static whal_mac_ctx* m(uint32_t id = 0) { return &g_whal_mac_ctx[id]; }
  static uint32_t reg(uint32_t off, uint32_t id = 0) { return sim::hw::peek(sim::hw::win(sim::hw::mac::kBlock[id] + off)); }
  static void set_reg(uint32_t off, uint32_t v, uint32_t id = 0) {
    sim::hw::poke(sim::hw::win(sim::hw::mac::kBlock[id] + off), v);
  }
  static whal_hwsch_ring& ring(uint32_t r, uint32_t id = 0) { return g_whal_hwsch_ring[id][r]; }
  // Runs `body` on a thread of its own and says whether it asserted, the
  // assert's "function:line" containing `what`.
  static bool fatal(std::function<void()> body, const char* what) {
    const int before = sim::fatal_count();
    os_test::run_in_thread(std::move(body));
    const std::string site = std::string(cmnos_assert_func()) + ":" + std::to_string(cmnos_assert_line());
    return sim::fatal_count() == before + 1 && site.find(what) != std::string::npos;
  }
  void* status_mem_[2] = {};
};

}  // namespace whal_xmit_test

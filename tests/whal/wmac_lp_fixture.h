// A small fixture for the MAC power sequences and the WMAC recipes: both
// MAC handles on their register blocks, the power-domain registry with the
// MAC modules declared, the low-power records at their defaults and the
// power-management model at its reset state, with the write log on.
#pragma once
#include <string.h>

#include <vector>

#include "hw/sim_hw.h"
#include "hw/sim_pmm.h"
#include "hw/sim_rri.h"
#include "whal/lputils.h"
#include "whal/whal_mac_rri.h"
#include "whal/whal_main.h"
#include "whal/whal_power_config_seq.h"
#include "whal/whal_retention.h"
#include "whal/whal_wmac_recipes.h"
#include "whal_fixture.h"

namespace whal_test {

class WmacLp : public WhalTest {
 protected:
  static constexpr uint32_t kBlock[2] = {0x200000, 0x220000};
  void SetUp() override {
    WhalTest::SetUp();
    if (HasFatalFailure()) return;
    sim::hw::reset();
    sim::hw::set_access_log(true);
    whal_reg_nowait = 1;
    whal_hw_version = 0x40670000;
    for (uint32_t id = 0; id < 2; ++id) {
      g_whal_mac_ctx[id].mac_id = (uint8_t)id;
      g_whal_mac_ctx[id].mac_regs = wlan_hwio_base + kBlock[id];
    }
    lputils_callback_util_init();
    whal_power_seq_state_clear();
    whal_power_config_defaults();
    // The retention tables restore directly here: the engine's run waits on
    // the WLAN threads, which this fixture does not start.
    memcpy(kept_desc_, whal_retention_desc, sizeof kept_desc_);
    for (auto& d : whal_retention_desc) d.flags &= (uint8_t)~WHAL_RETENTION_F_ENGINE;
    whal_retention_state_clear();
    whal_retention_module_init();
    for (uint32_t id = 0; id < 2; ++id) {
      whal_wmac_pdev_attach(m(id));
      whal_mac_rri_pdev_attach(m(id));
      _whal_retention_mac_attach(m(id));
    }
    sim::hw::clear_log();
  }
  void TearDown() override {
    memcpy(whal_retention_desc, kept_desc_, sizeof kept_desc_);
    whal_retention_state_clear();
    whal_reg_pd_register(nullptr);
    whal_reg_nowait = 0;
    sim::hw::set_access_log(false);
  }
  whal_retention_table_desc kept_desc_[WHAL_RETENTION_TABLES];
  static whal_mac_ctx* m(uint32_t id) { return &g_whal_mac_ctx[id]; }
  static whal_wmac_mac_ctxt* c(uint32_t id) { return &g_whal_wmac_mac_ctxt[id]; }
  static uint32_t mreg(uint32_t id, uint32_t off) { return sim::hw::peek(sim::hw::win(kBlock[id] + off)); }
  static void mset(uint32_t id, uint32_t off, uint32_t v) { sim::hw::poke(sim::hw::win(kBlock[id] + off), v); }
  static void mset64(uint32_t id, uint32_t lo, uint64_t v) {
    mset(id, lo, (uint32_t)v);
    mset(id, lo + 4, (uint32_t)(v >> 32));
  }
  static uint32_t wreg(uint32_t off) { return sim::hw::peek(sim::hw::win(off)); }
  static void wset(uint32_t off, uint32_t v) { sim::hw::poke(sim::hw::win(off), v); }
  // The restore value the retention lists hold for MAC register `off` (the
  // word after its address in the MAC's sub-table of entry 11), and a way to
  // set it, so that a test can see the power sequences refresh it.
  static uint32_t* restore_value(uint32_t id, uint32_t off) {
    const whal_rri_subtable& s = whal_mac_rri_func_table[11].subtables[id];
    for (uint32_t i = 0; i + 1 < whal_rri_subtable_words(&s); ++i)
      if ((s.words[i] & WHAL_RRI_ADDR_MASK) == kBlock[id] + off) return &s.words[i + 1];
    return nullptr;
  }
  // Software runs of MAC `id`'s retention engine so far.
  static size_t software_runs(uint32_t id) {
    size_t n = 0;
    for (const auto& r : sim::hw::rri::runs(id)) n += r.software;
    return n;
  }
  // Event ids of the MAC's recorder, oldest first (the ring has not wrapped).
  static std::vector<uint32_t> events(uint32_t id) {
    std::vector<uint32_t> out;
    const whal_wmac_recorder& r = g_whal_wmac_recorder[id];
    for (uint32_t i = 0; i < r.write_idx; ++i) out.push_back(r.entries[i].event_id);
    return out;
  }
};

}  // namespace whal_test

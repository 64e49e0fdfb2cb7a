// Shared set-up of the lower-MAC tests: the OS layer and the nine WLAN
// threads as the WLAN start leaves them (with the lower MAC's thread
// registrations), the MAC hardware abstraction attached on a hardware
// version with one or two MACs, and a typical attach configuration.
#pragma once
#include "halphy/halphy_api.h"
#include <gtest/gtest.h>

#include "tests/support/board_image.h"
#include "core/sim_core.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac.h"
#include "os/cmnos_intr.h"
#include "os/cmnos_thread.h"
#include "os/plat_mem_region.h"
#include "tests/support/fw_boot.h"
#include "tests/support/wal_boot.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "whal/whal_main.h"
#include "wal/core/wal_soc_dev_hw.h"
#include "wal/core/zn_wal_soc_dev.h"
#include "wlan/power/wal/wal_wmac_pm.h"

namespace wal_test {

constexpr uint32_t kOneMac = 0x40640000, kTwoMacs = 0x40010000;
constexpr uint32_t kWlanMemBytes = 0x1a00;

// The configuration the benchmarks and fuzz targets start from too.
inline wal_attach_cfg typical_cfg() { return wal_boot::typical_cfg(); }

class WalFixture : public ::testing::Test {
 protected:
  void boot(uint32_t version) {
    test_board::reset();  // whatever an earlier test of the process edited
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    ASSERT_TRUE(test_boot::os_boot());
    // The MACs' internal memories that hold their command rings and command
    // memory (arenas 5 and 7, the sizes of a two-MAC part).
    for (uint32_t arena : {5u, 7u}) {
      const std::string name = "wal.arena" + std::to_string(arena);
      sim::MemBlock b = sim::mem_block(name.c_str(), kWlanMemBytes);
      plat_mem_region_set(arena, b.virt, b.phys, b.size, 1, 0);
    }
    cmnos_allocram_regions_init();
    cmnos_intr_infra_init();
    // The MACs' transmit-done lines, as the platform's interrupt set-up
    // registers them: the completion work runs when the MAC model consumes.
    for (uint32_t line : {2u, 3u}) cmnos_isr_attach(line, 0, nullptr);
    wal_soc_init();
    cmnos_threads_create();
    ASSERT_TRUE(sim::wait_idle());
    wal_pm_init();  // the lower MAC's power management, as the WLAN start runs it
    sim::hw::set_hw_version(version);
    halphy_test_phy_count = 2;  // both phys: a two-MAC version keeps two MACs
    uint8_t mac[6];
    ASSERT_NE(WHAL_ATTACH_BAD_BOARD, whalAttach(test_board::data(), mac));
  }
  // Attaches on "WLAN RT" with initial channels chans[i] (MHz).
  uint32_t attach(const wal_attach_cfg& cfg, uint32_t chan0 = 2412, uint32_t chan1 = 5220) {
    cfg_ = cfg;
    chans_[0].mhz = (uint16_t)chan0;
    chans_[1].mhz = (uint16_t)chan1;
    for (uint32_t i = 0; i < 2; ++i) params_[i] = {{0, 0}, &chans_[i], addr_, {nullptr, nullptr}};
    uint32_t r = 0xffff;
    EXPECT_TRUE(test_boot::run_on(0, [&] { r = wal_soc_attach(&table_, params_, &cfg_); }));
    return r;
  }
  wal_attach_cfg cfg_{};
  wal_channel chans_[2] = {};
  wal_pdev_attach_param params_[2] = {};
  uint8_t addr_[6] = {0x02, 0x03, 0x7f, 0xaa, 0xbb, 0xcc};
  wal_pdev** table_ = nullptr;
};

// Holds of requester 4 of the MAC of `pdev` not yet released (0 without a
// power context).
inline int32_t pm_wal_client_held(const wal_pdev* pdev) {
  wal_pm_mac_ctxt* pm = wal_pm_mac_ctxt_of(pdev);
  if (!pm) return 0;
  const wal_pm_requester* r = wal_pm_get_requester_from_id(pm, WAL_PM_ARB_REQ_ID_WAL_CLIENT);
  return (int32_t)(r->acquire_cnt - r->release_cnt);
}

// The multicast filter registers of MAC `mac` as the MAC holds them
// (high word, low word), and a mark the firmware never programs that a test
// writes first to see whether a step programmed the filter.
constexpr uint32_t kMcastFilterLo = 0x12020, kMcastFilterHi = 0x12024;
constexpr uint64_t kMcastAll = ~0ull, kMcastMark = 0x5a5a5a5a5a5a5a5aull;
inline uint64_t mcast_filter(uint32_t mac = 0) {
  const uint32_t b = sim::hw::mac::kBlock[mac & 1];
  return (uint64_t)sim::hw::peek(sim::hw::win(b + kMcastFilterHi)) << 32 | sim::hw::peek(sim::hw::win(b + kMcastFilterLo));
}
inline void mark_mcast_filter(uint32_t mac = 0) {
  const uint32_t b = sim::hw::mac::kBlock[mac & 1];
  sim::hw::poke(sim::hw::win(b + kMcastFilterLo), (uint32_t)kMcastMark);
  sim::hw::poke(sim::hw::win(b + kMcastFilterHi), (uint32_t)(kMcastMark >> 32));
}

}  // namespace wal_test

// Fuzz target of the beacon configuration and the beacon timing: arbitrary
// beacon configurations (interval, DTIM period, TBTT offset, beacon time
// offset, the other words) of the host or a beacon through
// wal_beacon_vdev_set_beacon_config on two access points, an IBSS and a
// station, in each of the pdev's beacon modes, then the beacon alert and
// the TBTT helpers. The lower MAC is attached on the fuzzer's thread,
// without the WLAN threads, so the pdev events of the alert (0x800, 0x1000)
// reach their handler in place.
// Input:
//   byte 0   bits 0-1 the vdev (0 and 1 access points, 2 IBSS, 3 station),
//            bits 2-3 the pdev's beacon mode (0 staggered, 1 burst, 2 spaced)
//   byte 1   what runs after the configuration: bit 0 the alert, bit 1 the
//            vdev's next TBTT, bit 2 its TSF plus an offset, bit 3 a refire,
//            bits 4-7 the virtual time moved on first, in 8-ms steps
//   bytes 2-65  the sixteen configuration words (little-endian; missing
//            bytes read 0)
//   bytes 66-69 the offset of the TSF helper
// No input may end in an assert or a sanitizer finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_fatal.h"
#include "tests/support/wal_boot.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/wal_swba.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/zn_wal_vdev.h"

namespace {

constexpr uint32_t kVdevs = 4;
constexpr uint32_t kTypes[kVdevs] = {WAL_VDEV_TYPE_AP, WAL_VDEV_TYPE_AP, WAL_VDEV_TYPE_IBSS, WAL_VDEV_TYPE_STA};
constexpr uint8_t kModes[4] = {0, WAL_PDEV_BEACON_MODE_BURST, WAL_PDEV_BEACON_MODE_SPACED, 0};

wal_pdev** g_table;
wal_vdev* g_vdev[kVdevs];
uint32_t g_events;

void on_event(void*, wal_pdev_event*, void*) { ++g_events; }

void boot() {
  // One MAC, with its internal memory for the transmit attach's command rings.
  if (!wal_boot::os({.tag = "fuzz_swba", .hw_version = wal_boot::kOneMac, .mac_memory = true, .threads = false}))
    std::abort();
  wal_attach_cfg cfg = wal_boot::typical_cfg();
  cfg.max_vdevs = kVdevs;
  cfg.max_tids = 60;
  static const uint8_t addr[6] = {0x02, 0x03, 0x7f, 0x01, 0x02, 0x05};
  g_table = wal_boot::attach(cfg, addr, false, 1, {5180, 0});
  if (!g_table) std::abort();
  wal_pdev* p = g_table[0];
  wal_swba_init(p);
  if (wal_pdev_register_event_handler(p, on_event, nullptr, (uint32_t)WAL_PDEV_EVT_SWBA | WAL_PDEV_EVT_SWBA_SET) != 0)
    std::abort();
  for (uint32_t i = 0; i < kVdevs; ++i) {
    uint8_t a[6] = {0x02, 0, 0, 0, 0, (uint8_t)(0x10 + i)};
    if (wal_vdev_attach(p, &g_vdev[i], a, kTypes[i], i, 0, 1) != 0 || !g_vdev[i]) std::abort();
    wal_vdev_start(g_vdev[i], a, 0);
    wal_vdev_up(g_vdev[i]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  wal_vdev* v = g_vdev[data[0] & 3];
  wal_pdev* p = g_table[0];
  p->beacon_mode = kModes[data[0] >> 2 & 3];
  const uint32_t what = data[1];
  wal_beacon_config cfg{};
  const size_t n = size - 2 < sizeof cfg ? size - 2 : sizeof cfg;
  memcpy(&cfg, data + 2, n);
  uint32_t offset = 0;
  if (size >= 2 + sizeof cfg + 4) memcpy(&offset, data + 2 + sizeof cfg, 4);
  if (what >> 4) sim::clock_advance_us((uint64_t)(what >> 4) * 8000);
  wal_beacon_vdev_set_beacon_config(v, &cfg);
  if (what & 1) wal_swba_intr_callback(p);
  if (what & 2) (void)wal_vdev_calc_next_tbtt(v);
  if (what & 4) (void)wal_vdev_get_tsf_plus_offset(v, offset);
  if (what & 8) wal_vdev_swba_refire(v);
  return 0;
}

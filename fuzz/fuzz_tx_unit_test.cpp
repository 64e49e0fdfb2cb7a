// Fuzz target of the transmit debug commands (unit-test module 0x44): any
// argument count (0 to 5) and values, any vdev id, through wal_tx_unit_test
// on "WLAN RT" as the unit-test dispatch runs it, with an access-point and a
// station vdev (its BSS peer with a TID) that the input may mark up. Input:
//   byte 0   bits 0-2 the argument count, bit 3 the access point is up
//   byte 1   the vdev id
//   then up to five little-endian 32-bit arguments (missing bytes are 0).
// After each input the data-stall mode is cleared, so that one input's mode
// does not hold the next one's filters. No input may end in an assert or a
// sanitizer finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_history.h"
#include "core/sim_core.h"
#include "tests/support/wal_boot.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/core/zn_wal_peer.h"
#include "wal/core/zn_wal_vdev.h"

namespace {
wal_pdev** g_table;
wal_vdev* g_vdev[2];
wal_peer* g_bss;

void boot() {
  if (!wal_boot::os({.tag = "fuzz", .hw_version = wal_boot::kOneMac, .mac_memory = true, .threads = true}))
    std::abort();
  wal_attach_cfg cfg = wal_boot::typical_cfg();
  cfg.max_vdevs = 2;
  cfg.max_peers = 8;
  cfg.max_tids = 40;
  const uint8_t own[6] = {0x02, 0x03, 0x7f, 0x01, 0x02, 0x04};
  g_table = wal_boot::attach(cfg, own, true, 1, {5180, 0});
  if (!g_table) std::abort();
  wal_boot::run_and_wait(WLAN_THREAD_RT, [] {
    const uint8_t ap[6] = {0x02, 0x12, 0, 0, 0, 0x01}, sta[6] = {0x02, 0x12, 0, 0, 1, 0x01};
    const uint8_t bss[6] = {0x02, 0x12, 0, 0, 1, 0x09};
    if (wal_vdev_attach(g_table[0], &g_vdev[0], ap, WAL_VDEV_TYPE_AP, 0, 0, 0) != 0 ||
        wal_vdev_attach(g_table[0], &g_vdev[1], sta, WAL_VDEV_TYPE_STA, 1, 0, 0) != 0 ||
        wal_peer_alloc(g_vdev[1], &g_bss, bss, nullptr, nullptr, WAL_PEER_TYPE_BSS, nullptr) != 0)
      std::abort();
  });
  g_vdev[1]->bss_peer = g_bss;
  wal_boot::run_and_wait(WLAN_THREAD_BE, [] {
    wal_peer_tid* t = nullptr;
    if (zn_wal_peer_alloc_tid(g_bss, 0, &t, 0) != 0) std::abort();
  });
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  fuzz_history::start("fuzz_tx_unit_test", LLVMFuzzerTestOneInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_history::record(data, size);
  if (size < 2) return 0;
  uint32_t args[5] = {};
  const uint32_t argc = data[0] & 7;
  memcpy(args, data + 2, size - 2 < sizeof args ? size - 2 : sizeof args);
  if (data[0] & 8) g_vdev[0]->flags |= WAL_VDEV_F_UP;
  else g_vdev[0]->flags &= ~WAL_VDEV_F_UP;
  const uint32_t vdev = data[1];
  wal_boot::run_and_wait(WLAN_THREAD_RT, [&] { wal_tx_unit_test(argc > 5 ? 5 : argc, args, vdev); });
  wal_boot::run_and_wait(WLAN_THREAD_RT, [] {
    const uint32_t off[3] = {6, 0, 0};
    wal_tx_unit_test(3, off, 1);
  });
  if (!sim::wait_idle()) std::abort();
  return 0;
}

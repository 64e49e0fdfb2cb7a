// Boot of the lower MAC for the benchmarks and fuzz targets that drive it
// without the platform and the device layer above it:
//   os()             the OS layer (fw_boot.h's os_boot) in virtual time, the
//                    MAC's internal memory when asked, the interrupt
//                    controller, the lower MAC's thread registrations, the
//                    nine WLAN threads when asked, the hardware version and
//                    the MAC hardware abstraction's attach;
//   attach()         the lower MAC's attach, one pdev per MAC, on "WLAN RT"
//                    or in place on the caller's thread;
//   ap_with_station() an access point's vdev record on a pdev with its BSS
//                    peer and one station;
//   run_and_wait()   a body inside a WLAN thread, waited for.
// Nothing here depends on GoogleTest or Google Benchmark: each step returns
// whether it worked and the caller decides (a benchmark skips, a fuzz target
// aborts). The records the attach keeps pointers to are statics here.
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "tests/support/board_image.h"
#include "core/sim_core.h"
#include "core/sim_mem.h"
#include "halphy/halphy_api.h"
#include "hw/sim_hw.h"
#include "halphy/halphy_api.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_intr.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/plat_mem_region.h"
#include "tests/support/fw_boot.h"
#include "tovu.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "whal/whal_main.h"
#include "wal/core/wal_soc_dev_hw.h"
#include "wal/core/zn_wal_peer.h"
#include "wal/core/zn_wal_soc_dev.h"

namespace wal_boot {

// Hardware versions with one MAC and with two.
constexpr uint32_t kOneMac = 0x40640000, kTwoMacs = 0x40010000;
// The MAC's internal memory (arena 5) that holds its command rings and
// command memory.
constexpr uint32_t kMacMemArena = 5, kMacMemBytes = 0x1a00;

// The attach configuration the callers start from and change where their
// path needs more (or less); the transmit attach takes 36 of the transmit
// descriptors per MAC.
inline wal_attach_cfg typical_cfg() {
  wal_attach_cfg c{};
  c.max_vdevs = 3;
  c.max_peers = 11;
  c.max_peer_keys = 11;
  c.max_tids = 20;
  c.max_event_handlers = 16;
  c.max_vdev_event_handlers = 24;
  c.max_data_notifiers = 55;
  c.ast_cfg.table_size = 64;
  c.ast_cfg.overflow_count = 4;
  c.ast_cfg.short_hash = 1;
  c.cce_cfg = 15;
  c.tx_desc_count = 1024;  // as the device gives it; the budget needs at least 880
  return c;
}

struct options {
  const char* tag = "wal";       // names the memory blocks ("<tag>.static", "<tag>.arena5" ...)
  uint32_t hw_version = kTwoMacs;
  bool mac_memory = false;       // arena 5, which the transmit attach's command rings need
  bool threads = true;           // the nine WLAN threads; without them everything runs in place
  bool whal_attach = true;       // false: the caller's device start attaches the MAC hardware abstraction
  uint8_t phys = 2;              // the test-only PHY count: both phys, so that two-MAC versions keep two MACs
};

// Brings up what the lower MAC's attach needs (see the top of the file).
// False when the system timer could not be attached or the MAC hardware
// abstraction refused the board.
inline bool os(const options& o) {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  // Arena 1 holds the peer keys the hardware reads, arena 0 the transmit
  // status rings.
  bool ok = test_boot::os_boot({.tag = o.tag, .host_mid_bytes = 0x100000});
  if (o.mac_memory) {
    sim::MemBlock mem = sim::mem_block((std::string(o.tag) + ".arena5").c_str(), kMacMemBytes);
    plat_mem_region_set(kMacMemArena, mem.virt, mem.phys, mem.size, 1, 0);
    cmnos_allocram_regions_init();
  }
  cmnos_intr_infra_init();  // the attach binds the MAC's interrupt lines
  // The MACs' transmit-done lines, as the platform's interrupt set-up
  // registers them: the completion work runs when the MAC model consumes.
  for (uint32_t line : {2u, 3u}) cmnos_isr_attach(line, 0, nullptr);
  wal_soc_init();
  if (o.threads) cmnos_threads_create();
  sim::hw::set_hw_version(o.hw_version);
  halphy_test_phy_count = o.phys;
  uint8_t mac[6];
  return (!o.whal_attach || whalAttach(test_board::data(), mac) != WHAL_ATTACH_BAD_BOARD) && ok;
}

// Runs `body` inside WLAN thread `idx` and waits until it has run.
inline void run_and_wait(uint32_t idx, std::function<void()> body) {
  static tovu_sem_t done;
  static bool made = false;
  static std::function<void()> pending;
  if (!made) made = (tovu_sem_init(&done, 0), true);
  pending = [b = std::move(body)] {
    b();
    tovu_sem_post(&done);
  };
  cmnos_thread_msg_send_by_any(wlan_thread_get(idx), test_boot::kRunMsgId, 0x1f, 0, &pending, nullptr);
  tovu_sem_wait(&done);
}

// Attaches the lower MAC with `cfg`: pdev m (m < macs, at most two) on
// channel mhz[m] with address `addr`, on "WLAN RT" when `on_rt`, else on the
// caller's thread. The pdev table, or nullptr when the attach failed.
inline wal_pdev** attach(const wal_attach_cfg& cfg, const uint8_t* addr, bool on_rt, uint32_t macs = 2,
                         const uint16_t (&mhz)[2] = {2412, 5220}) {
  static wal_attach_cfg kept;
  static wal_channel chans[WAL_MAX_MACS];
  static wal_pdev_attach_param params[WAL_MAX_MACS];
  static wal_pdev** table;
  kept = cfg;
  table = nullptr;
  for (uint32_t m = 0; m < WAL_MAX_MACS; ++m) {
    chans[m] = {};
    params[m] = {};
    if (m >= macs || m >= 2) continue;
    chans[m].mhz = mhz[m];
    params[m] = {{0, 0}, &chans[m], addr, {nullptr, nullptr}};
  }
  static uint32_t status;
  const auto run = [] { status = wal_soc_attach(&table, params, &kept); };
  if (on_rt)
    run_and_wait(WLAN_THREAD_RT, run);
  else
    run();
  return status == 0 ? table : nullptr;
}

// An access point's vdev record on `pdev` (address `ap`) with its BSS peer
// and the station `sta` (type 4), made on the calling thread. False when a
// peer was not made.
inline bool ap_with_station(wal_pdev* pdev, wal_vdev* vdev, const uint8_t* ap, const uint8_t* sta, wal_peer** bss,
                            wal_peer** station) {
  *vdev = {};
  vdev->pdev = pdev;
  vdev->type = WAL_VDEV_TYPE_AP;
  vdev->qprop_mode = 1;
  vdev->qprop_saved = 3;
  memcpy(vdev->mac_addr, ap, 6);
  wal_event_list_init(&vdev->events);
  return wal_peer_alloc(vdev, bss, ap, nullptr, nullptr, WAL_PEER_TYPE_BSS, nullptr) == 0 &&
         wal_peer_alloc(vdev, station, sta, nullptr, nullptr, WAL_PEER_TYPE_4, nullptr) == 0;
}

}  // namespace wal_boot

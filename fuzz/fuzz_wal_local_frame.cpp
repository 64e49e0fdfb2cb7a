// Fuzz target of the lower MAC's local-frame sends and of the channel check:
// arbitrary frames of arbitrary lengths through wal_local_frame_send,
// wal_local_data_frame_send_with_rate and wal_mgmt_frame_send_with_rate on
// an access point's station, and arbitrary 20-byte channel records through
// wal_channel_change_check (and, when it accepts them, wal_channel_change).
// The lower MAC is attached for real with the WLAN threads: each send runs
// on the thread its kind belongs to ("WLAN RT" for local and management
// frames, "WLAN BE" for data), as the firmware's own senders do (the local
// descriptors are taken by thread), and the input ends when every thread is
// idle again.
// Input:
//   byte 0   bits 0-1 the entry (0 local, 1 data, 2 management, 3 channel),
//            bits 2-7 the TID selector
//   byte 1   the length given with the frame (the bytes that follow are the
//            frame; the length may claim more or fewer of them)
//   byte 2   the tx_flags / local-descriptor selector
//   rest     the frame or, for the channel entry, the channel record
// No input may end in an assert or a sanitizer finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/sim_core.h"
#include "fuzz/fuzz_fatal.h"
#include "fuzz/fuzz_history.h"
#include "hw/sim_hw.h"
#include "os/cmnos_intr.h"
#include "os/cmnos_timer.h"
#include "tests/support/wal_boot.h"
#include "wal/core/wal_channel_change.h"
#include "wal/core/wal_local_frame.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "whal/whal_main.h"

namespace {

wal_pdev** g_table;
wal_vdev g_vdev;
wal_peer* g_bss;
wal_peer* g_sta;
uint8_t g_ap[6] = {0x02, 0x03, 0x7f, 0x01, 0x02, 0x03};
uint8_t g_mac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x20};

void host_done(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}

void boot() {
  // One MAC, with its internal memory for the transmit attach's command rings.
  if (!wal_boot::os({.tag = "fuzz", .hw_version = wal_boot::kOneMac, .mac_memory = true})) std::abort();
  wal_attach_cfg cfg = wal_boot::typical_cfg();
  cfg.max_vdevs = 2;
  cfg.max_tids = 60;
  g_table = wal_boot::attach(cfg, g_ap, true, 1, {5180, 0});
  if (!g_table) std::abort();
  wal_pdev_set_mgmt_txcomp_handlers(g_table[0], host_done, nullptr);
  bool made = false;
  wal_boot::run_and_wait(WLAN_THREAD_RT, [&] {
    made = wal_boot::ap_with_station(g_table[0], &g_vdev, g_ap, g_mac, &g_bss, &g_sta);
  });
  if (!made || !sim::wait_idle()) std::abort();
}

constexpr uint32_t kLocalTids[] = {17, 18, 19, 20, 21, 22};
constexpr uint32_t kDataTids[] = {0, 3, 5, 7, 15, 16, 23};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  fuzz_history::start("fuzz_wal_local_frame", LLVMFuzzerTestOneInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_history::record(data, size);
  if (size < 3) return 0;
  const uint32_t entry = data[0] & 3, sel = data[0] >> 2, len = data[1], flags_sel = data[2];
  const uint8_t* body = data + 3;
  const size_t n = size - 3;
  if (entry == 3) {
    wal_channel c{};
    memcpy(&c, body, n < sizeof c ? n : sizeof c);
    wal_boot::run_and_wait(WLAN_THREAD_RT, [&] {
      if (wal_channel_change_check(g_table[0], &c) == WAL_STATUS_OK) {
        wal_channel_change_req req{};
        req.channel = &c;
        req.chain_update = flags_sel & 1;
        req.tx_chainmask = req.rx_chainmask = (uint16_t)((flags_sel >> 1 & 3) | 1);
        req.tpc_chain_value = flags_sel >> 3 & 3;
        wal_channel_change(g_table[0], &req, (uint16_t)(flags_sel >> 5 & 3));
      }
    });
    if (!sim::wait_idle()) std::abort();
    return 0;
  }
  // The frame lives in a block of its own that the completion leaves alone
  // (flag word bit 27); the length given may exceed the bytes copied, but
  // never the block.
  static uint8_t block[WLAN_BUF_MGMT_BLOCK_BYTES];
  memset(block, 0, sizeof block);
  wlan_buf_desc b{};
  b.block = block;
  b.data = block + WLAN_BUF_MGMT_DATA_OFFSET;
  const size_t room = sizeof block - WLAN_BUF_MGMT_DATA_OFFSET;
  memcpy(b.data, body, n < room ? n : room);
  b.length = (uint16_t)(len < n ? len : n);
  b.owner_thread = (flags_sel & 0x80) ? WLAN_BUF_THREAD_NONE : WLAN_BUF_THREAD_RT;
  wal_tx_desc_set(&b, WAL_TX_DESC_KEEP);
  wal_peer* peer = (flags_sel & 0x40) ? g_bss : g_sta;
  const uint32_t tx_flags = (flags_sel & 0xf) << 24 | (flags_sel & 0x30) >> 2;
  wal_boot::run_and_wait(entry == 1 ? WLAN_THREAD_BE : WLAN_THREAD_RT, [&] {
    switch (entry) {
      case 0:
        wal_local_frame_send(g_table[0], peer, kLocalTids[sel % 6], &b, flags_sel & 1, {}, tx_flags);
        break;
      case 1:
        wal_local_data_frame_send_with_rate(g_table[0], peer, kDataTids[sel % 7], &b, flags_sel & 0xf, {},
                                            WAL_RATE_DEFAULT, tx_flags);
        break;
      default:
        wal_mgmt_frame_send_with_rate(g_table[0], peer, kLocalTids[sel % 6], (uint16_t)sel, b.data,
                                      (flags_sel & 2) ? 0x1000 : 0, b.length, {}, 0x43, 1,
                                      (flags_sel & 2) ? nullptr : &b, flags_sel & 1);
        break;
    }
  });
  // The completions (to the buffer's owner thread) are done before the block is reused.
  if (!sim::wait_idle()) std::abort();
  return 0;
}

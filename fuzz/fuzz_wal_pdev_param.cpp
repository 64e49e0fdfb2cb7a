// Fuzz target of the lower MAC's two pdev parameter setters with any id and
// value, and of the statistic reader: the lower MAC attached for real on
// two MACs through the shared boot (tests/support/wal_boot.h), without the
// WLAN threads, so that parameters that request a reset run it in place. A
// reset left disabled by parameter 22 is part of the state the next input
// finds.
// Input, repeated in 9-byte records:
//   byte 0      bit 0 the MAC, bit 1 the setter (0 wal_set_pdev_param,
//               1 wal_phy_dev_set_param), bit 2 a statistic read instead,
//               bit 3 then a transmit sub-sequence start on that MAC's BE
//               queue (the assist evaluation meets what parameter 18 wrote)
//   bytes 1-4   the id (little-endian)
//   bytes 5-8   the value
// No input may end in an assert or a sanitizer finding.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_fatal.h"
#include "tests/support/wal_boot.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_phy_dev_param.h"
#include "wal/datapath/ratectrl/wal_rc.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"
#include "wal/datapath/tx/zn_wal_tx_seq.h"
#include "wal/core/zn_wal_phy_dev_param.h"

namespace {

wal_pdev** g_table;
const uint8_t g_addr[6] = {0x02, 0x03, 0x7f, 0x01, 0x02, 0x03};

void boot() {
  if (!wal_boot::os({.tag = "fuzz", .hw_version = wal_boot::kTwoMacs, .mac_memory = true, .threads = false}))
    std::abort();
  g_table = wal_boot::attach(wal_boot::typical_cfg(), g_addr, false);
  if (!g_table || !g_table[0] || !g_table[1]) std::abort();
  // No PHY is attached here: give rate control the two transmit chains the
  // PHY would report, through its pdev setter (the sub-sequence start needs
  // a transmit chain).
  for (uint32_t m = 0; m < 2; ++m) wal_rc_set_pdev_chainmask(g_table[m], 0x3, 0x0303);
}

// A BE TID of a plain peer record per MAC, for the sub-sequence start.
struct seq_user {
  wal_vdev vdev;
  wal_peer peer;
  wal_peer_tid tid;
};
seq_user g_user[2];

void start_sub_sequence(uint32_t mac) {
  wal_pdev* pdev = g_table[mac];
  auto* ctx = static_cast<wal_tx_pdev*>(pdev->tx_send);
  seq_user& u = g_user[mac];
  if (!u.peer.pdev) {
    u.vdev.pdev = pdev;
    u.peer.pdev = pdev;
    u.peer.vdev = &u.vdev;
    u.peer.ppn_lo = 1;
    cmnos_rmutex_init(&u.peer.lock);
    u.tid.peer = &u.peer;
    u.tid.tid_word = 1u << 5;  // TID 0 on class 1 (BE)
    cmnos_rmutex_init(&u.tid.lock);
    tx_send_tid_init(&u.tid);
  }
  tx_sched_cmd cmd{};
  cmd.byte_limit = TX_SCHED_CMD_BYTE_LIMIT;
  cmd.ppdu_limit = 10;
  cmd.send_n_count = TX_SCHED_SEND_N_NONE;
  cmd.n_users = 1;
  tx_send_seq* seq = tx_send_seq_alloc(ctx, &u.tid, &cmd);
  seq->user[0].tid = &u.tid;
  wal_txq* q = &ctx->hwq[ctx->logical_to_hw[1]];
  tx_send_seq_start_sub_sequence(pdev, &seq->sub[0], q, 0);
  tx_send_seq_end_sub_sequence(&seq->sub[0], 1);
  seq->user[0].tid = nullptr;
  tx_send_seq_free(ctx, seq);
}

uint32_t word(const uint8_t* p) {
  uint32_t w;
  memcpy(&w, p, sizeof w);
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kRecord = 9;
  for (size_t off = 0; off + kRecord <= size; off += kRecord) {
    const uint8_t sel = data[off];
    const uint32_t id = word(data + off + 1), value = word(data + off + 5);
    wal_pdev* pdev = g_table[sel & 1];
    if (sel & 4) {
      uint8_t out[WAL_PDEV_STAT_RECORD_BYTES];
      (void)wal_pdev_get_stat(pdev, id, out);
    } else if (sel & 2) {
      (void)wal_phy_dev_set_param(pdev, id, value);
    } else {
      wal_set_pdev_param(pdev, id, value);
    }
    if (sel & 8) start_sub_sequence(sel & 1);
  }
  return 0;
}

// Fuzz target of block ack: any BAR or action-frame bytes received from one
// authorised peer, the transmit status of any frame bytes, and raw events of
// both machines between them, on "WLAN BE". No input may end in an assert
// or a sanitizer finding; the peer's context is made afresh per input and
// every agreement record must be back in its pool after the peer's delete.
//
// Input, a series of steps (at most 64):
//   byte 0      low 2 bits: 0 a received frame, 1 the transmit status of a
//               frame (byte 1 bit 7: not delivered), 2 an originator event,
//               3 a recipient event; bit 2 advance the clock 150 ms first
//   frames:     byte 1 the length (low 7 bits), then that many bytes
//   events:     byte 1 TID, bytes 2-7 the event record
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/sim_core.h"
#include "fuzz/fuzz_fatal.h"
#include "fuzz/fuzz_history.h"
#include "os/cmnos_thread_msg.h"
#include "tests/support/wal_boot.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_connection_pause.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "wal/datapath/datarx/blockack.h"
#include "wal/datapath/datarx/data_rx.h"
#include "wal/core/zn_wal_connection_pause.h"
#include "wal/core/zn_wal_peer.h"
#include "wal/core/zn_wal_vdev.h"

namespace {

constexpr uint32_t kMaxSteps = 64;
wal_vdev* g_vdev;
wal_peer* g_peer;

void fail(const char* what) {
  std::fprintf(stderr, "fuzz_ba_event: %s\n", what);
  std::abort();
}

void on_be(std::function<void()> body) {
  wal_boot::run_and_wait(WLAN_THREAD_BE, std::move(body));
  if (!sim::wait_idle()) fail("not idle");
  fuzz_fatal_check("fuzz_ba_event");
}

uint32_t sender(void*, uint32_t, uint32_t, uint32_t, const uint16_t*, const wal_ba_tx_compl*) { return 1; }

void boot() {
  sim::fatal_set_test_mode(true);
  if (!wal_boot::os({.tag = "fuzzba", .hw_version = wal_boot::kOneMac, .mac_memory = true, .threads = true}))
    fail("boot");
  const uint8_t own[6] = {0x02, 0x03, 0x7f, 0x01, 0x02, 0x03};
  wal_pdev** table = wal_boot::attach(wal_boot::typical_cfg(), own, true, 1, {2412, 0});
  if (!table) fail("attach");
  wal_ba_register_frame_send(sender);
  on_be([] { data_rx_module_init(); });
  const uint8_t vmac[6] = {0x02, 0, 0, 0, 1, 1};
  const uint8_t pmac[6] = {0x02, 0, 0, 0, 0, 0x21};
  wal_boot::run_and_wait(WLAN_THREAD_RT, [&] {
    if (wal_vdev_attach(table[0], &g_vdev, vmac, WAL_VDEV_TYPE_AP, 1, 0, 0) != 0) fail("vdev");
    g_vdev->flags |= WAL_VDEV_F_UP;
    if (wal_peer_alloc(g_vdev, &g_peer, pmac, nullptr, nullptr, WAL_PEER_TYPE_4, nullptr) != 0) fail("peer");
  });
  if (!sim::wait_idle() || !g_peer->ba_ctxt) fail("no block-ack context");
  g_peer->peer_flags = (g_peer->peer_flags & ~WAL_PEER_F_AUTH_STATE) | 2u << 8;
  g_peer->param_word |= 1u << 31;
  g_peer->addr_flags |= 0x180 | WAL_PEER_ADDR_AUTHORIZED;
  on_be([] {
    for (uint32_t tid = 1; tid < 8; ++tid) {
      wal_peer_tid* t = nullptr;
      if (!wal_peer_get_tid_ctxt(g_peer, tid)) zn_wal_peer_alloc_tid(g_peer, tid, &t, 0);
    }
  });
}

struct Reader {
  const uint8_t* p;
  size_t n;
  bool more() const { return n > 0; }
  uint8_t u8() {
    if (!n) return 0;
    --n;
    return *p++;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  fuzz_history::start("fuzz_ba_event", LLVMFuzzerTestOneInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_history::record(data, size);
  Reader r{data, size};
  for (uint32_t i = 0; i < kMaxSteps && r.more(); ++i) {
    const uint8_t ctl = r.u8();
    if (ctl & 4) {
      sim::clock_advance_us(150000);
      if (!sim::wait_idle()) fail("not idle");
      fuzz_fatal_check("fuzz_ba_event");
    }
    const uint32_t kind = ctl & 3;
    if (kind <= 1) {
      const uint8_t b1 = r.u8();
      const uint32_t len = b1 & 0x7f;
      uint8_t frame[128] = {};
      for (uint32_t k = 0; k < len; ++k) frame[k] = r.u8();
      if (kind == 0) {
        uint32_t rec[WAL_PEER_DATA_EV_RECORD_WORDS] = {WAL_BA_PEER_EV_RX, len};
        std::memcpy(reinterpret_cast<uint8_t*>(rec) + WAL_BA_RX_FRAME_OFFSET, frame,
                    len < sizeof rec - WAL_BA_RX_FRAME_OFFSET ? len : sizeof rec - WAL_BA_RX_FRAME_OFFSET);
        on_be([&] { wal_ba_event_peer_rx(g_peer, rec); });
      } else {
        on_be([&] { wal_ba_action_tx_done(nullptr, g_peer, frame, len, b1 >> 7); });
      }
      continue;
    }
    const uint32_t tid = r.u8();
    wal_ba_event e = {};
    e.arg0 = r.u8();
    e.arg1 = r.u8();
    e.arg2 = (uint16_t)(r.u8() | r.u8() << 8);
    e.event = r.u8() & 7;
    r.u8();
    on_be([&] {
      if (kind == 2)
        wal_ba_tx_sm(g_peer, tid, &e);
      else
        wal_ba_rx_sm(g_peer, tid, &e);
    });
  }
  // A fresh context for the next input; nothing of the old one stays.
  on_be([] {
    wal_ba_peer_delete(g_peer);
    wal_connection_block_disable(g_peer, WAL_BA_PAUSE_MODULE, 0xffff, nullptr, nullptr);
  });
  on_be([] {
    wal_ba_event_vdev_peer_add(g_peer);
    g_peer->rx_bar_count = 0;
    g_peer->rx_bar_last_ssn = 0;
  });
  if (!g_peer->ba_ctxt) fail("context not given back");
  g_wal_ba.ba_ready = 1;
  return 0;
}

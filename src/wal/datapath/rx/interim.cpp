// Interim definitions of the lower-MAC receive rings, until the receive data path lands.
#include "wal/datapath/rx/interim.h"

#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "os/wlan_thread.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/datapath/rx/data_rx_api.h"
#include "wal/datapath/rx/wal_rx_ring.h"
#include "wal/datapath/rx/zn_wal_rx.h"

CMNOS_ASSERT_FILE("wal_rx_interim");

// Stands in for the lower MAC's handler lists: one list for all pdevs,
// sorted by id; an entry with the same id and handler is kept once. Buffers
// delivered later go to the IP-accelerator receive path (interim.cpp).
namespace {
struct interim_rx_handler {
  uint32_t id;
  wal_rx_msdu_handler_fn fn;
  void* ctx;
};
WLAN_BSS interim_rx_handler interim_rx_handlers[WAL_RX_MSDU_HANDLERS_MAX];
WLAN_BSS uint32_t interim_rx_handler_count;
}  // namespace
void wal_rx_register_msdu_handler(uint32_t id, wal_rx_msdu_handler_fn fn, void* ctx, wal_rx_buf_deliver_fn* deliver) {
  if (deliver) *deliver = interim_wal_rx_ipa_deliver;
  for (uint32_t i = 0; i < interim_rx_handler_count; ++i)
    if (interim_rx_handlers[i].id == id && interim_rx_handlers[i].fn == fn) return;
  A_ASSERT(interim_rx_handler_count < WAL_RX_MSDU_HANDLERS_MAX);
  uint32_t at = interim_rx_handler_count;
  while (at > 0 && interim_rx_handlers[at - 1].id > id) {
    interim_rx_handlers[at] = interim_rx_handlers[at - 1];
    --at;
  }
  interim_rx_handlers[at] = {id, fn, ctx};
  ++interim_rx_handler_count;
}
wal_rx_msdu_handler_fn interim_wal_rx_handler(uint32_t id, void** ctx) {
  for (uint32_t i = 0; i < interim_rx_handler_count; ++i)
    if (interim_rx_handlers[i].id == id) {
      if (ctx) *ctx = interim_rx_handlers[i].ctx;
      return interim_rx_handlers[i].fn;
    }
  return nullptr;
}

// ---- receive-handler lists and the receive path of an IP-accelerator vdev -------------------
// Interim receive-handler lists and the receive path of an IP-accelerator
// vdev, until the lower-MAC receive path lands.
//
// The host data path that takes over a vdev's traffic (the IP-accelerator
// offload) registers receive MSDU handler 4, which supplies buffers from the
// accelerator's buffer ring, and the receive-indication operations, which
// write indications into the accelerator's ring. This receive path is the one
// that calls them: the HTT in-order receive indication delivers through its
// own host path and never does. Frames arrive here (from the tests and
// wlan-sim, standing in for the MAC) on "WLAN BE", the receive thread.

namespace {
constexpr uint32_t INTERIM_RX_IPA_HELD = 64;
}  // namespace

WLAN_BSS interim_wal_rx_ipa_state interim_wal_rx_ipa;
WLAN_DATA uint32_t interim_wal_rx_buf_offset_words = 2;
WLAN_BSS static const wal_rx_ind_ops* interim_rx_ind_ops;

// The buffers handler 4 delivered into `incoming`: kept, oldest first.
void interim_wal_rx_ipa_deliver(void*, uint32_t count) {
  interim_wal_rx_ipa_state& s = interim_wal_rx_ipa;
  constexpr uint32_t cap = sizeof s.bufs / sizeof s.bufs[0];
  if (count > sizeof s.incoming / sizeof s.incoming[0]) count = sizeof s.incoming / sizeof s.incoming[0];
  for (uint32_t i = 0; i < count && s.count < cap; ++i) s.bufs[(s.head + s.count++) % cap] = s.incoming[i];
  s.delivered += count;
}

uint32_t wal_rx_buf_offset_words(void) { return interim_wal_rx_buf_offset_words; }

void wal_rx_register_ind_ops(const wal_rx_ind_ops* ops) { interim_rx_ind_ops = ops; }

uint32_t interim_wal_rx_ipa_refill(void) {
  interim_wal_rx_ipa_state& s = interim_wal_rx_ipa;
  void* ctx = nullptr;
  const wal_rx_msdu_handler_fn fn = interim_wal_rx_handler(WAL_RX_MSDU_HANDLER_BUFS, &ctx);
  if (!fn || s.count >= INTERIM_RX_IPA_HELD) return 0;
  uint32_t got = 0;
  ++s.asked;
  fn(ctx, s.incoming, INTERIM_RX_IPA_HELD - s.count, &got, nullptr);
  return got;
}

uint32_t interim_wal_rx_ipa_receive(uint8_t vdev_id, const uint16_t* lens, uint32_t n, uint8_t flags) {
  interim_wal_rx_ipa_state& s = interim_wal_rx_ipa;
  constexpr uint32_t cap = sizeof s.bufs / sizeof s.bufs[0];
  const wal_rx_ind_ops* ops = interim_rx_ind_ops;
  if (!ops || !lens || n == 0) return 0;
  if (ops->is_suspended && ops->is_suspended()) {
    s.suspended += n;
    return 0;
  }
  uint32_t take = n < s.count ? n : s.count;
  s.no_buffer += n - take;
  uint32_t done = 0;
  if (take) {
    void* area = ops->alloc(take);
    if (!area) {
      s.no_space += take;
    } else {
      for (uint32_t i = 0; i < take; ++i) {
        if (lens[i] == 0) continue;  // nothing received: the buffer stays held
        const uint64_t b = s.bufs[s.head];
        s.head = (s.head + 1) % cap;
        --s.count;
        ops->fill(area, done++, (uint32_t)b, (uint32_t)(b >> 32), lens[i], vdev_id, flags);
      }
      if (done < take && ops->adjust) ops->adjust(area, done);
      if (done) ops->commit(area, done);
    }
  }
  s.indicated += done;
  interim_wal_rx_ipa_refill();
  return done;
}



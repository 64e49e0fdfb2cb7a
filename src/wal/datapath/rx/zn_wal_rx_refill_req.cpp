// The refill request of a pdev's remote receive ring (ring 2).
//
// The ring's buffers belong to remote owners (the host, the IP accelerator,
// the reorder and offload pools) and are known only by physical address.
// Whenever entries have been consumed the providers are asked, in
// ascending order of id, to fill the free entries: a provider writes
// buffers at once, or accepts entries that it delivers later through the
// ring's refill completion. One request never wraps the ring; what is left
// over, or what no provider could give, is asked for again from the ring's
// refill timer. Nothing is asked while the pdev or its receive is
// suspended; a request that meets a suspended receive marks itself pending
// and the drain after the resume asks again.
//
// The buffer addresses come from the remote owner: a provider that claims
// more than it was asked for is a broken invariant, but a buffer whose
// address does not carry the owner's tag (the high 16 bits of the high
// address word, learnt at the ring's first refill) is refused, logged and
// left out, and receive runs on with the buffers that do.
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/zn_wal_phy_dev_suspend.h"
#include "wal/datapath/rx/zn_wal_rx.h"

CMNOS_ASSERT_FILE("zn_wal_rx");

namespace {
enum : uint32_t {
  RX_TAG_SHIFT = 16,
  RX_REFILL_DEBUG_ENTRIES = 600,
  // ring history events
  RX_HIST_REFILL_SUSPENDED = 28,
  RX_HIST_REFILL_ASKED = 5,
  RX_HIST_REFILL_WRITTEN = 6,
};

}  // namespace

// The entries handed out {entry index, low address word}, for post-mortems.
WLAN_BSS wal_rx_refill_debug_rec wal_rx_refill_debug[RX_REFILL_DEBUG_ENTRIES];
WLAN_BSS uint32_t wal_rx_refill_debug_idx;
// The owner's tag, learnt at the ring's first refill, and the buffers refused.
WLAN_BSS uint32_t wal_rx_remote_tag;
WLAN_BSS uint32_t wal_rx_remote_tag_refused;
// The retry period of a request that could not be served (timer units).
WLAN_DATA uint64_t wal_rx_refill_retry = WAL_RX_REFILL_RETRY;

uint32_t rx_ring_req_refill(wal_rx_ring* ring) {
  A_ASSERT(ring && ring->ring_num == WAL_RX_RING_REMOTE);
  wal_rx_ctxt* rx = ring->owner;
  wal_rx_ring_refill* refill = &rx->refill[ring->ring_num];
  cmnos_timer_disarm(&refill->timer);
  if (ring->free <= 0) return 0;
  if (rx->pdev && (rx->pdev->state_bits & WAL_PDEV_STATE_SUSPENDED)) return 0;
  cmnos_rmutex_lock(&rx->lock);
  if (rx->state & WAL_RX_STATE_SUSPENDED) {
    // The drain after the resume asks again.
    rx->drain_state |= WAL_RX_DRAIN_REFILL_PENDING;
    WLAN_MSG(MSG_LEGACY_HIGH, "remote ring refill aborted due to RX suspend with %d free slots", ring->free);
    wal_rx_ring_hist_record(rx, ring->ring_num, RX_HIST_REFILL_SUSPENDED, ring->fw_index, ring->read_index,
                            (uint32_t)(int32_t)ring->free, 0);
    cmnos_rmutex_unlock(&rx->lock);
    return 0;
  }
  rx->drain_state &= (uint8_t)~WAL_RX_DRAIN_REFILL_PENDING;
  cmnos_rmutex_unlock(&rx->lock);
  A_ASSERT(!(ring->free > ring->size && refill->held > ring->free));
  // Buffers a discard could not put back go first, as their providers'.
  const bool first = ring->flags & WAL_RX_RING_F_AWAIT_REFILL;
  if (refill->back_count && !first) rx_ring_take_back(ring);
  if (ring->free <= refill->held) {
    // Every free entry is still referenced by a record not yet delivered.
    cmnos_timer_arm(&refill->timer, wal_rx_refill_retry, 0);
    return 0;
  }
  const uint32_t mask = (uint32_t)ring->size - 1;
  const uint32_t wanted = (uint32_t)(ring->free - refill->held);
  uint32_t start = first ? 0 : (ring->fw_index + 1u) & mask;
  uint32_t count = wanted < ring->size - start ? wanted : ring->size - start;
  const bool cut = count < wanted;
  uint32_t written = 0;
  bool tag_known = !first, given_up = false;
  for (wal_rx_refill_provider* p = refill->providers; p && count > 0; p = p->next) {
    uint32_t accepted = 0;
    // The entries it fills hold its buffers unless it names their owner.
    if (ring->entry_src) memset(ring->entry_src + start, (int)p->id, count);
    refill->in_request = 1;
    written = p->fn(p->arg, &ring->entries[start], count, &accepted, ring);
    refill->in_request = 0;
    if (written > count || accepted > count) cmnos_assert(cmnos_assert_file_, "rx_ring_req_refill", __LINE__);
    if (!written && !accepted) {
      // Nothing accepted: nothing can have been delivered either.
      A_ASSERT(refill->early == 0);
      continue;
    }
    if (accepted > written) {
      if (!refill->pending) refill->pend_start = (uint16_t)(written ? start + written : start);
      refill->pending = (uint16_t)(refill->pending + (accepted - written));
    }
    wal_rx_ring_hist_record(rx, ring->ring_num, RX_HIST_REFILL_ASKED, written, count, start, p->id);
    if (written) {
      if (!rx->driver_mode) {
        // A buffer whose address does not carry the owner's tag is not
        // handed to the MAC: its entry is zeroed and the rest close up.
        uint32_t kept = 0;
        for (uint32_t i = 0; i < written; ++i) {
          const uint64_t a = wal_rx_ring_entry_get(ring, start + i);
          const uint32_t tag = (uint32_t)(a >> 32) >> RX_TAG_SHIFT;
          if (!tag_known) {
            wal_rx_remote_tag = tag;
            tag_known = true;
          }
          if (a == 0 || tag != wal_rx_remote_tag) {
            ++wal_rx_remote_tag_refused;
            WLAN_MSG(MSG_LEGACY_ERROR, "rx_ring_req_refill: buffer %x:%x without tag %x refused", (uint32_t)(a >> 32),
                     (uint32_t)a, wal_rx_remote_tag);
            continue;
          }
          wal_rx_ring_entry_put(ring, start + kept, a);
          if (ring->entry_src) ring->entry_src[start + kept] = ring->entry_src[start + i];
          wal_rx_refill_debug[wal_rx_refill_debug_idx] = {(uint16_t)(start + kept), (uint32_t)a};
          wal_rx_refill_debug_idx = (wal_rx_refill_debug_idx + 1) % RX_REFILL_DEBUG_ENTRIES;
          ++kept;
        }
        for (uint32_t i = kept; i < written; ++i) wal_rx_ring_entry_put(ring, start + i, 0);
        written = kept;
      }
      ring->free = (int16_t)(ring->free - (int32_t)written);
      start = (start + written) & mask;
      ring->fw_index = (uint16_t)((start - 1) & mask);
      count -= written;
      wal_rx_ring_hist_record(rx, ring->ring_num, RX_HIST_REFILL_WRITTEN, written, ring->fw_index,
                              (uint32_t)(int32_t)ring->free, p->id);
      rx_ring_set_fw_indx(rx->pdev, ring, refill);
    } else {
      ring->free = (int16_t)(ring->free - (int32_t)accepted);
      start = (start + accepted) & mask;
      ring->fw_index = (uint16_t)((start - 1) & mask);
      count -= accepted;
    }
    if (refill->early) {
      const uint32_t early = refill->early;
      const int16_t free_before = ring->free;
      refill->early = 0;
      rx_ring_refill_settle(ring, early);
      // Entries given up by the delivery are free again: the next
      // provider starts after what the ring now holds, and the timer asks
      // for them again.
      start = (ring->fw_index + 1u) & mask;
      if (count > ring->size - start) count = ring->size - start;
      given_up = given_up || ring->free > free_before;
    }
  }
  if ((count > 0 || cut || given_up) && refill->pending == 0)
    cmnos_timer_arm(&refill->timer, wal_rx_refill_retry, 0);
  return written;
}

// Receive rings of a pdev: set-up and programming, refill, the firmware
// index, popping the buffers of a received MSDU and returning them.
//
// Ring flow. The status ring (0) is made at the receive attach with one
// 576-byte status buffer per entry, each paired for life with the MSDU
// record of the same index; every entry holds its buffer, so its firmware
// index stands at size - 1. The local ring (1) is set up by the device
// initialisation and filled with network buffers of the receive pool, first
// directly and afterwards through thread message 0. The remote ring (2) is
// set up when the host's ring configuration has filled HTT's shadow ring;
// its buffers come from the registered providers, asked in ascending order
// of id, and are known only by physical address. Records that wait for
// delivery keep their buffers while the providers refill the entries they
// freed, so a discard may find ring 2 full: the buffer then waits, as its
// provider's, for the next refill request, which puts it back before asking
// the providers. Once rings 0, 1 and 2 are all programmed the indices are
// reset and written, the rings enabled and the receive PCU started
// (`hw_ready`).
//
// Every ring index write happens under the receive lock and only while
// receive is neither suspended nor half stopped by a failed suspend, with a
// memory barrier first, so that the entry stores reach memory before the MAC
// sees the index. The host supplies ring 2's sizes and component layout:
// a layout or a size the firmware cannot honour is refused (logged, no ring)
// and receive runs on without it.
#include "wal/datapath/rx/zn_wal_rx.h"

#include <string.h>

#include "buf/wlan_buf.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/plat_mem_region.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "tovu.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "whal/whal_recv.h"

CMNOS_ASSERT_FILE("zn_wal_rx");

namespace {
constexpr uint8_t rx_comp_list_status[] = {0, 1, 4, 2, 3, 5, 6, 7, 8, WAL_RX_COMP_END};
constexpr uint8_t rx_comp_list_local[] = {0, WAL_RX_COMP_FRAME, WAL_RX_COMP_END};
constexpr uint32_t RX_SELECT_MONITOR = 0x3f;
constexpr uint32_t RX_SELECT_RING0 = 0x3f, RX_SELECT_RING1 = 0x33, RX_SELECT_RING2 = 0x0c;
constexpr uint32_t RX_SELECT_MASK = 0xff, RX_THRESH_SHIFT = 8, RX_THRESH_MASK = 0xff, RX_SELECT_SWAP = 1u << 16;
constexpr uint32_t RX_RING_SIZE_MAX = 0x4000;   // entries; `free` is a signed 16-bit count
constexpr uint32_t RX_COMP_LIST_MAX = 32;       // a list longer than this without its end is refused
constexpr uint32_t RX_DEBUG_RETURNS = 2048;
}  // namespace

WLAN_BSS uint8_t wal_rx_remote_ring_mode;
// The default component list of rings 0 and 1; a set-up with its own list
// replaces the ring's entry.
WLAN_DATA const uint8_t* wal_rx_comp_lists[WAL_RX_RINGS] = {rx_comp_list_status, rx_comp_list_local, nullptr,
                                                             nullptr};
// Remote-ring returns {record index, first address word}, for post-mortems.
struct wal_rx_return_rec {
  uint32_t record;
  uint32_t addr;
};
WLAN_BSS wal_rx_return_rec wal_rx_debug_returns[RX_DEBUG_RETURNS];
WLAN_BSS uint32_t wal_rx_debug_return_idx;

wal_rx_ctxt* wal_rx_ctxt_of(const wal_pdev* pdev) { return pdev ? pdev->rx_ctxt : nullptr; }

void wal_rx_set_data_stall_mode(wal_pdev* pdev, uint32_t mode) {
  if (wal_rx_ctxt* rx = wal_rx_ctxt_of(pdev)) rx->data_stall_mode = (uint8_t)mode;
}

wal_pdev* wal_rx_msdu_pdev(const wal_rx_msdu* msdu) {
  const uint32_t id = (msdu->status & WAL_RX_MSDU_PDEV_MASK) >> WAL_RX_MSDU_PDEV_SHIFT;
  if (!g_wal_soc || id >= g_wal_soc->num_macs) return nullptr;
  return g_wal_soc->pdev[id];
}

namespace {
uint32_t ring_mask(const wal_rx_ring* ring) { return (uint32_t)ring->size - 1; }
wal_rx_ring_refill* refill_of(wal_rx_ring* ring) { return &ring->owner->refill[ring->ring_num]; }

// The refill timer: a request, and for a ring that awaited its first
// buffers and got some, its programming (deferred while receive is suspended).
void refill_timer_cb(cmnos_timer*, void* arg) {
  auto* ring = (wal_rx_ring*)arg;
  const int32_t free_before = ring->free;
  rx_ring_req_refill(ring);
  if (!(ring->flags & WAL_RX_RING_F_AWAIT_REFILL) || ring->free == free_before) return;
  ring->flags &= ~WAL_RX_RING_F_AWAIT_REFILL;
  wal_rx_ctxt* rx = ring->owner;
  cmnos_rmutex_lock(&rx->lock);
  const bool suspended = rx->state & WAL_RX_STATE_SUSPENDED;
  if (suspended) ring->flags |= WAL_RX_RING_F_DEFERRED;
  cmnos_rmutex_unlock(&rx->lock);
  if (!suspended) rx_ring_program_ring_components(rx->pdev, ring->ring_num);
}

// A component list ended within RX_COMP_LIST_MAX entries.
bool comp_list_ended(const uint8_t* list) {
  for (uint32_t i = 0; i < RX_COMP_LIST_MAX; ++i)
    if (list[i] == WAL_RX_COMP_END) return true;
  return false;
}
// Offsets laid out from the list itself need the frame (9), when listed,
// to be its last entry.
bool comp_list_frame_last(const uint8_t* list) {
  for (uint32_t i = 0; list[i] != WAL_RX_COMP_END; ++i)
    if (list[i] == WAL_RX_COMP_FRAME) return list[i + 1] == WAL_RX_COMP_END;
  return true;
}
// Offsets given with the list: every listed component lies inside the
// buffer (the frame starts inside it).
bool comp_offsets_fit(const uint8_t* list, const uint16_t* offs, uint32_t buf_size) {
  for (uint32_t i = 0; list[i] != WAL_RX_COMP_END; ++i) {
    const uint8_t c = list[i];
    if (c > WAL_RX_COMP_FRAME) continue;
    const uint32_t end = 4u * offs[c] + (c == WAL_RX_COMP_FRAME ? 1u : wal_rx_comp_size[c]);
    if (end > buf_size) return false;
  }
  return true;
}

// Word offsets of the listed components, from the status offset on.
void fill_comp_offsets(const uint8_t* list, uint32_t start_words, uint16_t* offs) {
  uint32_t run = start_words;
  for (uint32_t i = 0; list[i] != WAL_RX_COMP_END; ++i) {
    const uint8_t c = list[i];
    if (c > WAL_RX_COMP_FRAME) continue;
    offs[c] = (uint16_t)run;
    if (c == WAL_RX_COMP_FRAME) break;
    run += wal_rx_comp_size[c] / 4;
  }
}

uint32_t header_size_of(const uint8_t* list) {
  uint32_t sum = 0;
  for (uint32_t i = 0; list[i] != WAL_RX_COMP_END; ++i)
    if (list[i] < WAL_RX_COMP_FRAME) sum += wal_rx_comp_size[list[i]];
  return sum;
}

uint32_t ring_threshold(uint32_t ring_num, uint32_t size) {
  const uint32_t quarter = size / 4;
  if (ring_num == WAL_RX_RING_STATUS && size <= 256) return (size - 16 - (quarter < 16 ? quarter : 16)) & RX_THRESH_MASK;
  return quarter & RX_THRESH_MASK;
}

// Stores a remote buffer of `provider` at the next firmware slot.
void remote_store(wal_rx_ring* ring, uint64_t addr, uint8_t provider) {
  A_ASSERT(ring->free > 0);
  ring->fw_index = (uint16_t)((ring->fw_index + 1) & ring_mask(ring));
  wal_rx_ring_entry_put(ring, ring->fw_index, addr);
  if (ring->entry_src) ring->entry_src[ring->fw_index] = provider;
  --ring->free;
}

// A discarded remote buffer goes back into the ring, or, when every entry
// already holds a buffer (providers refilled the entries records held
// while those records waited for delivery), waits as its provider's for the
// next refill request. Returns whether it went into the ring.
bool remote_give_back(wal_rx_ctxt* rx, wal_rx_ring* ring, uint64_t addr, uint8_t provider) {
  if (ring->free > 0) {
    remote_store(ring, addr, provider);
    return true;
  }
  wal_rx_ring_refill* refill = refill_of(ring);
  ++rx->counters.remote_no_slot;
  if (refill->back_count < WAL_RX_BACK_MAX) {
    refill->back_src[refill->back_count] = provider;
    refill->back_addr[refill->back_count++] = addr;
    WLAN_MSG(MSG_LEGACY_MED, "rx_ring_amsdu_discard: remote ring full, buffer of provider %u waits (%u waiting)",
             provider, refill->back_count, 0);
    return false;
  }
  ++rx->counters.remote_back_lost;
  WLAN_MSG(MSG_LEGACY_ERROR, "rx_ring_amsdu_discard: remote ring and waiting list full, buffer %x:%x of provider %u lost",
           (uint32_t)(addr >> 32), (uint32_t)addr, provider);
  return false;
}

// The buffer address of remote-ring entry `index`, taken out of the ring.
uint64_t wal_rx_ring_buf_addr(wal_rx_ring* ring, uint32_t index) {
  const uint32_t at = index & ring_mask(ring);
  const uint64_t addr = wal_rx_ring_entry_get(ring, at);
  A_ASSERT(addr != 0);
  wal_rx_ring_entry_put(ring, at, 0);
  return addr;
}
}  // namespace

wal_rx_ring* wal_rx_ring_setup(wal_pdev* pdev, uint32_t ring_num, uint32_t buf_size, uint32_t status_offset_words,
                               const uint8_t* comp_list, const uint16_t* comp_offsets, uint32_t highest_index) {
  wal_rx_ctxt* rx = wal_rx_ctxt_of(pdev);
  if (!rx || ring_num >= WAL_RX_RINGS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_rx_ring_setup: ring %u refused: no receive side", ring_num, 0, 0);
    return nullptr;
  }
  wal_rx_ring* ring = &rx->rings[ring_num];
  // Ring 2's values come from the host's ring configuration: what the MAC
  // cannot take is refused here, before anything changes.
  const bool host = ring_num == WAL_RX_RING_REMOTE;
  const uint8_t* list = comp_list ? comp_list : wal_rx_comp_lists[ring_num];
  const char* refusal = nullptr;
  if (!list)
    refusal = "no component list";
  else if (!comp_list_ended(list))
    refusal = "component list without its end";
  else if (!comp_offsets && !comp_list_frame_last(list))
    refusal = "frame component not last";
  else if (comp_offsets && !comp_offsets_fit(list, comp_offsets, buf_size))
    refusal = "component outside the buffer";
  else if (highest_index >= RX_RING_SIZE_MAX)
    refusal = "ring too large";
  else if (buf_size == 0 || buf_size > 0xffff || status_offset_words > 0x3fff)
    refusal = "buffer size or status offset out of range";
  else if (ring->flags & WAL_RX_RING_F_PROGRAMMED)
    refusal = "ring already programmed";
  if (refusal) {
    WLAN_PRINTF(MSG_LEGACY_ERROR, "wal_rx_ring_setup: pdev %u ring %u refused: %s", pdev->pdev_id, ring_num,
                refusal);
    A_ASSERT(host);  // the firmware's own set-ups never ask for these
    return nullptr;
  }
  uint32_t size = 2;
  while (size <= highest_index) size <<= 1;
  // The entry array is read by the MAC: arena 1, or the general arena on a
  // platform that gave no large-data arena.
  uint64_t* entries = nullptr;
  const cmnos_allocram_arena* large = cmnos_allocram_get_arena(CMNOS_ARENA_LARGE);
  if (large && large->current)
    entries = (uint64_t*)cmnos_allocram_base(CMNOS_ARENA_LARGE | CMNOS_ALLOCRAM_NO_ASSERT, size * 8);
  else
    entries = (uint64_t*)cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, size * 8);
  // Ring 2 keeps which provider's buffer each entry holds, so that a frame
  // received into it goes back to its owner.
  uint8_t* src = nullptr;
  if (entries && host) src = (uint8_t*)cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, size);
  uint16_t* offs = (uint16_t*)comp_offsets;
  if (entries && !comp_offsets) {
    offs = (uint16_t*)cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT,
                                          WAL_RX_COMPONENTS * sizeof(uint16_t));
    if (offs) {
      memset(offs, 0, WAL_RX_COMPONENTS * sizeof(uint16_t));
      fill_comp_offsets(list, status_offset_words, offs);
    }
  }
  if (!entries || !offs || (host && !src)) {
    WLAN_PRINTF(MSG_LEGACY_ERROR, "wal_rx_ring_setup: pdev %u ring %u: no memory for %u entries", pdev->pdev_id,
                ring_num, size);
    A_ASSERT(host);
    return nullptr;
  }
  memset(entries, 0, size * 8);
  if (src) memset(src, 0, size);
  ring->entry_src = src;
  ring->owner = rx;
  ring->ring_num = (uint8_t)ring_num;
  ring->entries = entries;
  ring->size = (uint16_t)size;
  ring->free = (int16_t)size;
  ring->fw_index = 0;
  ring->buf_size = (uint16_t)buf_size;
  cmnos_timer_setfn(&rx->refill[ring_num].timer, refill_timer_cb, ring);
  ring->status_offset = (uint16_t)(status_offset_words * 4);
  wal_rx_comp_lists[ring_num] = list;
  ring->comp_list = list;
  ring->comp_offsets = offs;
  static constexpr uint32_t selects[WAL_RX_RINGS] = {RX_SELECT_RING0, RX_SELECT_RING1, RX_SELECT_RING2, 0};
  ring->select = selects[ring_num] | ring_threshold(ring_num, size) << RX_THRESH_SHIFT;
  ring->header_size = (uint16_t)header_size_of(list);
  if (host) {
    // The first refill runs from the ring's timer, not inside this call:
    // the host path sets the ring up from the completion of its own
    // buffer copy, and its provider starts the next copy.
    ring->flags |= WAL_RX_RING_F_AWAIT_REFILL;
    if (rx->refill[ring_num].providers) cmnos_timer_arm(&rx->refill[ring_num].timer, 0, 0);
  }
  cmnos_rmutex_lock(&rx->lock);
  if (rx->state & WAL_RX_STATE_SUSPENDED) {
    WLAN_MSG(MSG_LEGACY_HIGH, "wal_rx_ring_setup: pdev %u ring %u deferred, receive suspended", pdev->pdev_id,
             ring_num);
    ring->flags |= WAL_RX_RING_F_DEFERRED;
    cmnos_rmutex_unlock(&rx->lock);
    return ring;
  }
  cmnos_rmutex_unlock(&rx->lock);
  if (!(ring->flags & WAL_RX_RING_F_AWAIT_REFILL)) rx_ring_program_ring_components(pdev, ring_num);
  return ring;
}

void rx_init_status_ring(wal_pdev* pdev, uint32_t count) {
  wal_rx_ctxt* rx = wal_rx_ctxt_of(pdev);
  wal_rx_ring* ring = wal_rx_ring_setup(pdev, WAL_RX_RING_STATUS, WAL_RX_STATUS_BUF_BYTES, 0, nullptr, nullptr,
                                        count ? count - 1 : 0);
  const uint32_t n = ring->size;
  auto* recs = (wal_rx_msdu*)cmnos_allocram_base(CMNOS_ARENA_GENERAL, n * sizeof(wal_rx_msdu));
  auto* raw = (uint8_t*)cmnos_allocram_base(CMNOS_ARENA_SHARED, n * WAL_RX_STATUS_BUF_BYTES + WAL_RX_STATUS_BUF_ALIGN);
  auto* bufs = (uint8_t*)(((uintptr_t)raw + WAL_RX_STATUS_BUF_ALIGN - 1) & ~(uintptr_t)(WAL_RX_STATUS_BUF_ALIGN - 1));
  A_ASSERT(((uintptr_t)bufs & (WAL_RX_STATUS_BUF_ALIGN - 1)) == 0);
  memset(recs, 0, n * sizeof(wal_rx_msdu));
  memset(bufs, 0, n * WAL_RX_STATUS_BUF_BYTES);
  tovu_mem_dcache_clean((uintptr_t)bufs, n * WAL_RX_STATUS_BUF_BYTES);
  rx->records = recs;
  rx->free_head = nullptr;
  rx->free_tail = &rx->free_head;
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t* b = bufs + i * WAL_RX_STATUS_BUF_BYTES;
    wal_rx_ring_entry_put(ring, i, convert_virt_to_phys((uintptr_t)b));
    wal_rx_msdu* m = &recs[i];
    m->status_buf = b;
    m->rx_desc = b;
    m->paddr_lo = m->paddr_hi = WAL_RX_POISON;
    m->status = (pdev->pdev_id << WAL_RX_MSDU_PDEV_SHIFT) & WAL_RX_MSDU_PDEV_MASK;
    *rx->free_tail = m;
    rx->free_tail = &m->next;
  }
  ring->fw_index = (uint16_t)(n - 1);
  ring->free = 0;
  rx_ring_set_fw_indx(pdev, ring, &rx->refill[WAL_RX_RING_STATUS]);
}

void rx_ring_program_ring_components(wal_pdev* pdev, uint32_t ring_num) {
  wal_rx_ctxt* rx = wal_rx_ctxt_of(pdev);
  wal_rx_ring* ring = &rx->rings[ring_num];
  A_ASSERT(!(ring->flags & WAL_RX_RING_F_PROGRAMMED));
  if (!(ring_num == WAL_RX_RING_LOCAL && wal_rx_remote_ring_mode)) {
    whal_mac_ctx* mac = pdev->mac_ctx;
    // Monitor mode asked for before the rings started widens ring 2 now.
    if (ring_num == WAL_RX_MONITOR_RING && pdev->rx_monitor_mode)
      whalSetRxRingComponents(mac, ring_num, RX_SELECT_MONITOR, wal_rx_monitor_comp_list);
    else
      whalSetRxRingComponents(mac, ring_num, ring->select & RX_SELECT_MASK, ring->comp_list);
    whalProgRxRing(mac, ring_num, ring->entries, ring->size, ring->buf_size / 4, ring->comp_offsets,
                   (uint8_t)((ring->select >> RX_THRESH_SHIFT) & RX_THRESH_MASK));
    if (ring->select & RX_SELECT_SWAP) whalProgRxComponentSwap(mac, ring_num, ring->comp_list);
    A_ASSERT(!(ring_num == WAL_RX_RING_REMOTE && (ring->flags & WAL_RX_RING_F_AWAIT_REFILL)));
    whalEnableRxRing(mac, ring_num);
  }
  ring->flags |= WAL_RX_RING_F_PROGRAMMED;
  rx_ring_setup_hw(rx);
}

void rx_ring_setup_hw(wal_rx_ctxt* rx) {
  wal_pdev* pdev = rx->pdev;
  cmnos_rmutex_lock(&rx->lock);
  bool all = true;
  for (uint32_t r = 0; r <= WAL_RX_RING_REMOTE; ++r) all = all && (rx->rings[r].flags & WAL_RX_RING_F_PROGRAMMED);
  if (all)
    rx->ready_word |= WAL_RX_HW_READY;
  else
    rx->ready_word &= ~WAL_RX_HW_READY;
  if (!all || (rx->state & WAL_RX_STATE_SUSPENDED)) {
    cmnos_rmutex_unlock(&rx->lock);
    return;
  }
  for (uint32_t r = 0; r <= WAL_RX_RING_REMOTE; ++r) {
    wal_rx_ring* ring = &rx->rings[r];
    A_ASSERT(!(ring->flags & WAL_RX_RING_F_DEFERRED));
    whalSetRxRingHwIndx(pdev->mac_ctx, r, 0);
    rx_ring_set_fw_indx(pdev, ring, &rx->refill[r]);
  }
  whalSetRxRingsEnable(pdev->mac_ctx, 1);
  whalStartRxPcu(pdev->mac_ctx, pdev->mac_active == 1);
  cmnos_rmutex_unlock(&rx->lock);
}

void rx_ring_set_fw_indx(wal_pdev* pdev, wal_rx_ring* ring, wal_rx_ring_refill* refill) {
  A_ASSERT(pdev && ring && refill);
  if (refill->pending) return;
  if (ring->flags & WAL_RX_RING_F_PROGRAMMED) A_ASSERT(ring->fw_index < ring->size);
  wal_rx_ctxt* rx = ring->owner;
  cmnos_rmutex_lock(&rx->lock);
  if (!(rx->state & (WAL_RX_STATE_SUSPENDED | WAL_RX_STATE_SUSPEND_FAILED))) {
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    whalSetRxRingFwIndx(pdev->mac_ctx, ring->ring_num, ring->fw_index);
  }
  cmnos_rmutex_unlock(&rx->lock);
}

void wal_rx_ring_reque_buffers(void* ring_handle, buf_pool_chain* list) {
  auto* ring = (wal_rx_ring*)ring_handle;
  A_ASSERT(ring && ring->owner && list);
  wal_rx_ctxt* rx = ring->owner;
  wal_pdev* pdev = rx->pdev;
  const uint32_t count = list->count;
  A_ASSERT((int32_t)count <= ring->free);
  uint32_t i = 0;
  for (wlan_buf_desc* d = list->head; d && i < count; d = d->link, ++i) {
    A_ASSERT((int32_t)i < ring->free);
    d->next = nullptr;
    uint8_t* data = d->block + WAL_RX_LOCAL_DATA_OFFSET;
    d->data = data;
    d->length = ring->buf_size;
    wlan_buf_block_set_data_ptr(d->block, data);
    d->block[WAL_RX_LOCAL_HDR_BYTE94] = 0;
    wlan_put_le32(data + ring->status_offset, 0);
    wal_rx_ring_entry_put(ring, ring->fw_index, convert_virt_to_phys((uintptr_t)data));
    ring->fw_index = (uint16_t)((ring->fw_index + 1) & ring_mask(ring));
  }
  A_ASSERT(i == count);
  if (count) {
    if (ring->posted_head)
      ring->posted_tail->link = list->head;
    else
      ring->posted_head = list->head;
    ring->posted_tail = list->tail;
    ring->posted_tail->link = nullptr;
  }
  list->head = list->tail = nullptr;
  list->count = 0;
  ring->free = (int16_t)(ring->free - (int32_t)count);
  if (ring->ring_num == WAL_RX_RING_LOCAL) {
    pdev->rx_counters.bufs_posted_local += count;
    if (rx->driver_mode != PLAT_DRIVER_MODE_FTM)
      A_ASSERT(pdev->rx_counters.bufs_popped + (uint32_t)(ring->size - ring->free) ==
               pdev->rx_counters.bufs_posted_local);
  }
  rx_ring_set_fw_indx(pdev, ring, refill_of(ring));
  if (ring->flags & WAL_RX_RING_F_AWAIT_REFILL) {
    ring->flags &= ~WAL_RX_RING_F_AWAIT_REFILL;
    rx_ring_program_ring_components(pdev, ring->ring_num);
  }
}

void wal_rx_ring_reque_msg_hdlr(void*, void* buf, uint16_t len) {
  A_ASSERT(buf);
  A_ASSERT(len == sizeof(wlan_buf_rx_ring_msg));
  wlan_buf_rx_ring_msg msg;
  memcpy(&msg, buf, sizeof msg);
  buf_pool_chain list = {msg.head, msg.tail, (uint16_t)msg.count};
  wal_rx_ring_reque_buffers(msg.ring, &list);
}

namespace {
// The `count` entries a provider delivered from the start of the accepted
// run: an entry it left without a buffer (an address of 0, as a remote
// owner's ring may give) is not handed to the MAC. The delivered buffers
// close up and so do the entries stored after the run, none of which the
// MAC has seen yet (the firmware index is not written while entries are
// pending); the entries given up are free again.
void refill_take_delivered(wal_rx_ring* ring, wal_rx_ring_refill* refill, uint32_t count) {
  const uint32_t mask = ring_mask(ring);
  const uint32_t start = refill->pend_start;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t from = (start + i) & mask;
    const uint64_t a = wal_rx_ring_entry_get(ring, from);
    if (!a) continue;
    const uint32_t to = (start + kept++) & mask;
    wal_rx_ring_entry_put(ring, to, a);
    if (ring->entry_src) ring->entry_src[to] = ring->entry_src[from];
  }
  refill->pend_start = (uint16_t)((start + kept) & mask);
  const uint32_t gone = count - kept;
  if (!gone) return;
  ++ring->owner->counters.empty_refill;
  WLAN_MSG(MSG_LEGACY_ERROR, "rx_ring_refill_comp_cb: %u delivered entries without a buffer refused", gone, 0, 0);
  const uint32_t end = (start + count) & mask;
  const uint32_t after = (ring->fw_index + 1u - end) & mask;
  for (uint32_t i = 0; i < after; ++i) {
    const uint32_t from = (end + i) & mask, to = (start + kept + i) & mask;
    wal_rx_ring_entry_put(ring, to, wal_rx_ring_entry_get(ring, from));
    if (ring->entry_src) ring->entry_src[to] = ring->entry_src[from];
  }
  for (uint32_t i = 0; i < gone; ++i) wal_rx_ring_entry_put(ring, (start + kept + after + i) & mask, 0);
  ring->fw_index = (uint16_t)((ring->fw_index - gone) & mask);
  ring->free = (int16_t)(ring->free + (int32_t)gone);
}
}  // namespace

void rx_ring_refill_settle(wal_rx_ring* ring, uint32_t count) {
  wal_rx_ring_refill* refill = refill_of(ring);
  A_ASSERT(count <= refill->pending);
  refill_take_delivered(ring, refill, count);
  refill->pending = (uint16_t)(refill->pending - count);
  wal_pdev* pdev = ring->owner->pdev;
  rx_ring_set_fw_indx(pdev, ring, refill);
  if (ring->flags & WAL_RX_RING_F_AWAIT_REFILL) {
    ring->flags &= ~WAL_RX_RING_F_AWAIT_REFILL;
    rx_ring_program_ring_components(pdev, ring->ring_num);
  }
}

void rx_ring_refill_comp_cb(void* ring_handle, uint32_t count) {
  auto* ring = (wal_rx_ring*)ring_handle;
  A_ASSERT(ring && ring->ring_num == WAL_RX_RING_REMOTE);
  if (!count) return;
  wal_rx_ring_refill* refill = refill_of(ring);
  if (refill->in_request) {
    // Inside the provider's own call: its entries are not counted as
    // pending yet; the request settles them when the call returns.
    refill->early = (uint16_t)(refill->early + count);
    return;
  }
  cmnos_timer_disarm(&refill->timer);
  rx_ring_refill_settle(ring, count);
  if (ring->free) rx_ring_req_refill(ring);
}

// Moves the MSDU's buffers from the ring's posted list into the record and
// trims them to the frame. 0 when the buffers add up, -1 otherwise (the
// buffers moved stay with the record, for the caller to discard).
int32_t rx_ring_msdu_pop(wal_rx_ctxt* rx, wal_rx_ring* ring, wal_rx_msdu* msdu, wlan_buf_desc** out,
                         uint32_t msdu_len) {
  A_ASSERT(msdu->bufs_held == 0);
  const uint32_t b = (wal_rx_status_word(msdu, WAL_RX_SW_BUF_COUNTS) >> (8 * ring->ring_num)) & 0xff;
  const uint32_t n = b + 1;
  const uint32_t total = ring->status_offset + ring->header_size + msdu_len;
  if (b == 0 && ring->posted_head) {
    // The common MSDU of one buffer.
    wlan_buf_desc* d = ring->posted_head;
    ring->posted_head = d->link;
    if (!ring->posted_head) ring->posted_tail = nullptr;
    d->link = nullptr;
    d->next = nullptr;
    if (msdu->buf_head)
      msdu->buf_tail->next = d;
    else
      msdu->buf_head = d;
    msdu->buf_tail = d;
    msdu->bufs_held = 1;
    int32_t rc = -1;
    if (total <= ring->buf_size) {
      const uint32_t cut = (uint32_t)ring->status_offset + ring->header_size;
      A_ASSERT(total <= d->length);
      d->length = (uint16_t)(total - cut);
      d->data += cut;
      msdu->status = (msdu->status & ~WAL_RX_MSDU_LEN_MASK) | ((msdu_len << WAL_RX_MSDU_LEN_SHIFT) & WAL_RX_MSDU_LEN_MASK);
      rc = 0;
    }
    if (out) *out = d;
    ++ring->free;
    ++ring->read_index;
    ++rx->pdev->rx_counters.bufs_popped;
    return rc;
  }
  uint32_t remaining = total;
  uint32_t moved = 0;
  wlan_buf_desc* prev = nullptr;
  wlan_buf_desc* last = nullptr;
  while (moved < n && ring->posted_head) {
    wlan_buf_desc* d = ring->posted_head;
    ring->posted_head = d->link;
    if (!ring->posted_head) ring->posted_tail = nullptr;
    d->link = nullptr;
    d->next = nullptr;
    if (msdu->buf_head)
      msdu->buf_tail->next = d;
    else
      msdu->buf_head = d;
    msdu->buf_tail = d;
    prev = last;
    last = d;
    ++moved;
    if (remaining > ring->buf_size) remaining -= ring->buf_size;
  }
  msdu->bufs_held = (uint16_t)moved;
  int32_t rc = -1;
  if (moved == n && remaining <= ring->buf_size && (total <= ring->buf_size || b != 0)) {
    const uint32_t cut = (uint32_t)ring->status_offset + ring->header_size;
    A_ASSERT(remaining <= last->length);
    last->length = (uint16_t)remaining;
    wlan_buf_desc* head = msdu->buf_head;
    A_ASSERT(head->length >= cut);
    head->length = (uint16_t)(head->length - cut);
    head->data += cut;
    msdu->status = (msdu->status & ~WAL_RX_MSDU_LEN_MASK) | ((msdu_len << WAL_RX_MSDU_LEN_SHIFT) & WAL_RX_MSDU_LEN_MASK);
    rc = 0;
  }
  if (out) *out = (moved == n && prev) ? prev : last;
  ring->free = (int16_t)(ring->free + (int32_t)moved);
  ring->read_index = (uint16_t)(ring->read_index + moved);
  rx->pdev->rx_counters.bufs_popped += moved;
  return rc;
}

int32_t rx_ring_amsdu_pop(wal_rx_ctxt* rx, wal_rx_ring* ring, wal_rx_msdu* first, wal_rx_msdu* end,
                          uint32_t* out_count) {
  constexpr uint32_t W0_B15 = 1u << 15, W12_MASK = 0x3fu << 8, W15_MASK = 0xffu << 19, W15_B14 = 1u << 14;
  constexpr uint32_t W9_BAD = 3u << 25;
  uint32_t bad = 0, total = 0, failed = 0;
  int32_t last = 0;
  for (wal_rx_msdu* m = first; m && m != end; m = m->next) {
    if (m->flags & WAL_RX_MSDU_F2_DISCARDED) bad = 1;
    if (m->status & WAL_RX_MSDU_F_ERROR) {
      const uint32_t w0 = wal_rx_status_word(m, 0), w12 = wal_rx_status_word(m, 12), w15 = wal_rx_status_word(m, 15);
      if ((w0 & W0_B15) && (w12 & W12_MASK) && !(w15 & W15_MASK)) {
        bad = 1;
        A_ASSERT(w15 & W15_B14);
      } else if ((wal_rx_status_word(m, 9) & W9_BAD) == W9_BAD) {
        bad = 1;
      }
    }
    last = rx_ring_msdu_pop(rx, ring, m, nullptr, wal_rx_status_word(m, WAL_RX_SW_MSDU_LEN) & WAL_RX_SW_MSDU_LEN_MASK);
    total += m->bufs_held;
    // A failed record does not stop the walk: the ring's buffers are
    // taken in order, so every record of the MPDU takes its own.
    if (last != 0) failed = 1;
  }
  if (out_count) *out_count = total;
  return (bad || failed) ? -1 : 0;
}

void rx_ring_msdu_discard(wal_rx_ctxt* rx, wal_rx_ring* ring, wal_rx_msdu* msdu) {
  A_ASSERT(rx && ring && msdu);
  buf_pool_chain list = {msdu->buf_head, msdu->buf_tail, msdu->bufs_held};
  for (wlan_buf_desc* d = msdu->buf_head; d; d = d->next) d->link = d->next;
  msdu->buf_head = msdu->buf_tail = nullptr;
  const uint32_t count = msdu->bufs_held;
  wal_rx_ring_reque_buffers(ring, &list);
  rx->pdev->rx_counters.bufs_discarded += count;
  msdu->bufs_held = 0;
}

uint32_t rx_ring_amsdu_discard(wal_rx_ctxt* rx, wal_rx_ring* ring, wal_rx_msdu* first, wal_rx_msdu* end) {
  constexpr uint32_t W9_KIND_SHIFT = 25, W9_KIND_MASK = 3, W9_KIND_FIRST = 2;
  uint32_t total = 0;
  if (ring->ring_num == WAL_RX_RING_LOCAL) {
    for (wal_rx_msdu* m = first; m && m != end; m = m->next) {
      if (!m->bufs_held) continue;
      m->flags |= WAL_RX_MSDU_F2_DISCARDED;
      total += m->bufs_held;
      rx_ring_msdu_discard(rx, ring, m);
    }
    return total;
  }
  if (ring->ring_num != WAL_RX_RING_REMOTE) return 0;
  uint32_t stored = 0;
  for (wal_rx_msdu* m = first; m && m != end; m = m->next) {
    if (m->paddr_lo == WAL_RX_POISON || m->paddr_hi == WAL_RX_POISON) continue;
    if (rx->driver_mode == PLAT_DRIVER_MODE_FTM) continue;
    if ((m->status & WAL_RX_MSDU_F_ERROR) && (m->status & WAL_RX_MSDU_DROP_MASK)) continue;
    if (((wal_rx_status_word(m, 9) >> W9_KIND_SHIFT) & W9_KIND_MASK) == W9_KIND_FIRST &&
        !(m->flags & WAL_RX_MSDU_F2_HANDED) && (m->status & WAL_RX_MSDU_DROP_MASK))
      m->flags |= WAL_RX_MSDU_F2_DISCARDED;
    if (wal_rx_remote_ring_mode) {
      for (uint32_t j = 0; j < m->bufs_held; ++j) {
        const uint8_t owner = ring->entry_src ? ring->entry_src[(m->paddr_lo + j) & ring_mask(ring)] : m->provider;
        stored += remote_give_back(rx, ring, wal_rx_ring_buf_addr(ring, m->paddr_lo + j), owner);
      }
      m->bufs_held = 0;
      m->status &= ~WAL_RX_MSDU_LEN_MASK;
    } else {
      stored += remote_give_back(rx, ring, (uint64_t)m->paddr_hi << 32 | m->paddr_lo, m->provider);
    }
    ++total;
    ++rx->pdev->rx_counters.remote_returned;
    wal_rx_debug_returns[wal_rx_debug_return_idx] = {(uint32_t)(m - rx->records), m->paddr_lo};
    wal_rx_debug_return_idx = (wal_rx_debug_return_idx + 1) % RX_DEBUG_RETURNS;
    m->paddr_lo = m->paddr_hi = WAL_RX_POISON;
  }
  // The entries given back are published; a call that gave none back (the
  // host took every buffer) leaves the MAC's register alone.
  if (stored) rx_ring_set_fw_indx(rx->pdev, ring, refill_of(ring));
  rx->amsdu_flag &= (uint8_t)~0x80u;
  return total;
}

uint32_t rx_ring_take_back(wal_rx_ring* ring) {
  wal_rx_ring_refill* refill = refill_of(ring);
  uint32_t n = 0;
  while (n < refill->back_count && ring->free > (int32_t)refill->held) {
    remote_store(ring, refill->back_addr[n], refill->back_src[n]);
    ++n;
  }
  if (!n) return 0;
  const uint32_t left = refill->back_count - n;
  memmove(refill->back_addr, refill->back_addr + n, left * sizeof refill->back_addr[0]);
  memmove(refill->back_src, refill->back_src + n, left);
  refill->back_count = (uint16_t)left;
  rx_ring_set_fw_indx(ring->owner->pdev, ring, refill);
  return n;
}

void wal_rx_msdu_free_to_ring(wal_rx_msdu* msdu, uint32_t select) {
  wal_pdev* pdev = msdu ? wal_rx_msdu_pdev(msdu) : nullptr;
  wal_rx_ctxt* rx = wal_rx_ctxt_of(pdev);
  A_ASSERT(rx);
  rx_ring_amsdu_discard(rx, &rx->rings[select ? WAL_RX_RING_LOCAL : WAL_RX_RING_REMOTE], msdu, msdu->chain_end);
}

void wal_rx_msdu_free(wal_rx_msdu* msdu) {
  wal_pdev* pdev = msdu ? wal_rx_msdu_pdev(msdu) : nullptr;
  wal_rx_ctxt* rx = wal_rx_ctxt_of(pdev);
  if (!rx || !rx->rings[WAL_RX_RING_REMOTE].entries || !msdu->status_buf) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_rx_msdu_free: MSDU of no remote ring refused", 0, 0, 0);
    return;
  }
  rx_ring_amsdu_discard(rx, &rx->rings[WAL_RX_RING_REMOTE], msdu, msdu->next);
}

void wal_rx_ring_reset_indices(wal_pdev* pdev) {
  wal_rx_ctxt* rx = wal_rx_ctxt_of(pdev);
  A_ASSERT(rx);
  wal_rx_ring* ring = &rx->rings[WAL_RX_RING_STATUS];
  rx->free_head = nullptr;
  rx->free_tail = &rx->free_head;
  for (uint32_t i = 0; i < ring->size && rx->records; ++i) {
    wal_rx_msdu* m = &rx->records[i];
    m->status &= ~WAL_RX_MSDU_STATE_MASK;
    m->chain_end = nullptr;
    m->paddr_lo = m->paddr_hi = WAL_RX_POISON;
    m->next = nullptr;
    *rx->free_tail = m;
    rx->free_tail = &m->next;
  }
  ring->fw_index = (uint16_t)(ring->size - 1);
  ring->free = 0;
  rx_ring_set_fw_indx(pdev, ring, &rx->refill[WAL_RX_RING_STATUS]);
  for (uint32_t r = 0; r <= WAL_RX_RING_REMOTE; ++r) {
    rx->rings[r].read_index = 0;
    whalSetRxRingHwIndx(pdev->mac_ctx, r, 0);
  }
}

uint32_t wal_rx_ring_dump_indices(wal_pdev* pdev) {
  wal_rx_ctxt* rx = wal_rx_ctxt_of(pdev);
  if (!rx) return WAL_RX_RING_REMOTE;
  wal_rx_ring* ring = &rx->rings[WAL_RX_RING_REMOTE];
  if (!(ring->flags & WAL_RX_RING_F_PROGRAMMED)) return ring->ring_num;
  cmnos_rmutex_lock(&rx->lock);
  const bool running = !(rx->state & (WAL_RX_STATE_SUSPENDED | WAL_RX_STATE_SUSPEND_FAILED));
  cmnos_rmutex_unlock(&rx->lock);
  if (!running) return ring->ring_num;
  whal_mac_ctx* mac = pdev->mac_ctx;
  (void)whalGetRxRingHwIndx(mac, WAL_RX_RING_STATUS);
  (void)whalGetRxRingFwIndx(mac, WAL_RX_RING_STATUS);
  (void)whalGetRxRingFetchIndx(mac, WAL_RX_RING_STATUS);
  const uint32_t hw = whalGetRxRingHwIndx(mac, WAL_RX_RING_REMOTE);
  const uint32_t fw = whalGetRxRingFwIndx(mac, WAL_RX_RING_REMOTE);
  const uint32_t fetch = whalGetRxRingFetchIndx(mac, WAL_RX_RING_REMOTE);
  wal_pdev_rx_counters& c = pdev->rx_counters;
  if (hw == fw && hw == c.stall_hw_index && fw == c.stall_fw_index) {
    ++c.stall_count;
    WLAN_PRINTF(MSG_LEGACY_ERROR, "wal_rx_ring_dump_indices: remote ring stalled hw %u fw %u fetch %u count %u", hw, fw,
                fetch, c.stall_count);
  } else {
    c.stall_count = 0;
  }
  c.stall_hw_index = (uint16_t)hw;
  c.stall_fw_index = (uint16_t)fw;
  return ring->ring_num;
}

namespace {
// Inserts {fn, arg, id} into one pdev's provider list (ascending ids; the
// same id and function again is kept once).
void provider_insert(wal_rx_ctxt* rx, uint32_t id, wal_rx_msdu_handler_fn fn, void* arg) {
  wal_rx_refill_provider** at = &rx->refill[WAL_RX_RING_REMOTE].providers;
  while (*at && (*at)->id < id) at = &(*at)->next;
  for (wal_rx_refill_provider* q = *at; q && q->id == id; q = q->next)
    if (q->fn == fn) return;
  auto* node = (wal_rx_refill_provider*)cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(wal_rx_refill_provider));
  *node = {*at, fn, arg, id};
  *at = node;
}
// Registrations so far: a pdev whose receive side attaches later takes them too.
struct wal_rx_provider_reg {
  uint32_t id;
  wal_rx_msdu_handler_fn fn;
  void* arg;
};
constexpr uint32_t RX_PROVIDER_REGS = 8;
WLAN_BSS wal_rx_provider_reg wal_rx_provider_regs[RX_PROVIDER_REGS];
WLAN_BSS uint32_t wal_rx_provider_reg_count;
}  // namespace

void wal_rx_register_refill_provider(uint32_t id, wal_rx_msdu_handler_fn fn, void* arg,
                                     wal_rx_buf_deliver_fn* deliver) {
  if (deliver) *deliver = rx_ring_refill_comp_cb;
  bool known = false;
  for (uint32_t i = 0; i < wal_rx_provider_reg_count; ++i)
    known = known || (wal_rx_provider_regs[i].id == id && wal_rx_provider_regs[i].fn == fn);
  if (!known) {
    A_ASSERT(wal_rx_provider_reg_count < RX_PROVIDER_REGS);
    wal_rx_provider_regs[wal_rx_provider_reg_count++] = {id, fn, arg};
  }
  const uint32_t n = g_wal_soc ? g_wal_soc->num_macs : 0;
  for (uint32_t p = 0; p < n; ++p)
    if (wal_rx_ctxt* rx = wal_rx_ctxt_of(g_wal_soc->pdev[p])) provider_insert(rx, id, fn, arg);
}

void rx_ring_join_providers(wal_rx_ctxt* rx) {
  for (uint32_t i = 0; i < wal_rx_provider_reg_count; ++i)
    provider_insert(rx, wal_rx_provider_regs[i].id, wal_rx_provider_regs[i].fn, wal_rx_provider_regs[i].arg);
}

void wal_rx_ring_set_entry_owner(void* ring_handle, const uint64_t* entry, uint32_t owner) {
  auto* ring = (wal_rx_ring*)ring_handle;
  if (!ring || !ring->entry_src || entry < ring->entries) return;
  const uintptr_t at = (uintptr_t)(entry - ring->entries);
  if (at < ring->size) ring->entry_src[at] = (uint8_t)owner;
}

// The frame's word offset in a remote-ring buffer: where the MAC writes the
// frame component of the first pdev's remote ring.
uint32_t wal_rx_buf_offset_words(void) {
  const uint32_t n = g_wal_soc ? g_wal_soc->num_macs : 0;
  for (uint32_t p = 0; p < n; ++p) {
    const wal_rx_ctxt* rx = wal_rx_ctxt_of(g_wal_soc->pdev[p]);
    const wal_rx_ring* ring = rx ? &rx->rings[WAL_RX_RING_REMOTE] : nullptr;
    if (ring && ring->entries && ring->comp_offsets) return ring->comp_offsets[WAL_RX_COMP_FRAME];
  }
  return 0;
}

uint32_t wal_rx_buf_bytes(void) {
  const uint32_t n = g_wal_soc ? g_wal_soc->num_macs : 0;
  for (uint32_t p = 0; p < n; ++p) {
    const wal_rx_ctxt* rx = wal_rx_ctxt_of(g_wal_soc->pdev[p]);
    const wal_rx_ring* ring = rx ? &rx->rings[WAL_RX_RING_REMOTE] : nullptr;
    if (ring && ring->entries) return ring->buf_size;
  }
  return 0;
}

// The host data path's receive-indication operations (the IP accelerator's).
WLAN_BSS static const wal_rx_ind_ops* wal_rx_ind_ops_reg;
void wal_rx_register_ind_ops(const wal_rx_ind_ops* ops) { wal_rx_ind_ops_reg = ops; }
const wal_rx_ind_ops* wal_rx_get_ind_ops(void) { return wal_rx_ind_ops_reg; }

// ---- receive history and the receive packet log ---------------------------------------
// Eight small rings per pdev, written on every ring operation, reaped
// record, status snapshot and pass, read back only from a crash dump. A
// record may be torn by a concurrent writer (a debug aid: no lock). The
// return addresses of a ring event are the recorder's caller (the caller's
// caller and the frame three up are not read: this build keeps no frame
// chain to walk safely, so they stay 0 unless the caller gives its value).
WLAN_BSS const wal_rx_pkt_info_ops* g_wal_rx_pkt_info_ops;
WLAN_BSS uint32_t g_wal_rx_plog_dropped;   // records without aggregation space, or reserved without a pointer

namespace {
struct hist_size {
  uint8_t entries;
  uint8_t bytes;
};
constexpr hist_size kHistSizes[WAL_RX_HIST_ARRAYS] = {{16, 52}, {16, 52}, {32, 52}, {32, 48},
                                                       {16, 68}, {8, 32},  {32, 24}, {64, 20}};
constexpr uint32_t kHistRings = 3, kStatusCounters = 12;
constexpr uint32_t kPlogFlagsClassMask = 7u << 20;

// The SoC's history event counter, which the transmit histories count too
// (from their own threads).
uint32_t hist_seq(void) { return g_wal_soc ? __atomic_fetch_add(&g_wal_soc->hist_seq, 1u, __ATOMIC_RELAXED) : 0; }

// The next record of an array, its index advanced; null without history.
uint8_t* hist_next(wal_rx_ctxt* rx, uint32_t which) {
  auto* h = rx ? static_cast<wal_rx_hist*>(rx->hist) : nullptr;
  if (!h || which >= WAL_RX_HIST_ARRAYS) return nullptr;
  wal_rx_hist_array& a = h->arr[which];
  if (!a.recs || !a.size) return nullptr;
  if (a.index >= a.size) a.index = 0;
  uint8_t* r = a.recs + (uint32_t)(a.index & (a.size - 1)) * a.rec_bytes;
  ++a.index;
  if (a.index >= a.size) a.index = 0;
  return r;
}

bool hist_array_alloc(wal_rx_hist_array* a, uint8_t entries, uint8_t bytes) {
  a->recs = (uint8_t*)cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, (uint32_t)entries * bytes);
  if (!a->recs) return false;
  memset(a->recs, 0, (uint32_t)entries * bytes);
  a->index = 0;
  a->size = entries;
  a->rec_bytes = bytes;
  return true;
}

uint32_t status_word(const uint8_t* st, uint32_t word) { return wlan_get_le32(st + 4 * word); }
uint32_t bits(uint32_t v, uint32_t lo, uint32_t n) { return (v >> lo) & ((1u << n) - 1); }
}  // namespace

void wal_rx_hist_attach(wal_rx_ctxt* rx) {
  if (!rx || rx->hist) return;
  auto* h = (wal_rx_hist*)cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, sizeof(wal_rx_hist));
  if (!h) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_rx_hist_attach: no room for the receive history");
    return;
  }
  memset(h, 0, sizeof *h);
  for (uint32_t i = 0; i < WAL_RX_HIST_ARRAYS; ++i)
    if (!hist_array_alloc(&h->arr[i], kHistSizes[i].entries, kHistSizes[i].bytes))
      WLAN_MSG(MSG_LEGACY_ERROR, "wal_rx_hist_attach: history array %u not allocated", i);
  rx->hist = h;
}

void wal_rx_hist_rfs_alloc(wal_pdev* pdev) {
  wal_rx_ctxt* rx = wal_rx_ctxt_of(pdev);
  auto* h = rx ? static_cast<wal_rx_hist*>(rx->hist) : nullptr;
  if (!h) return;
  for (wal_rx_hist_array& a : h->rfs)
    if (!a.recs) hist_array_alloc(&a, WAL_RX_HIST_RFS_ENTRIES, WAL_RX_HIST_RFS_BYTES);
}

const uint8_t* wal_rx_hist_entry(const wal_rx_ctxt* rx, uint32_t which, uint32_t n) {
  const auto* h = rx ? static_cast<const wal_rx_hist*>(rx->hist) : nullptr;
  if (!h || which >= WAL_RX_HIST_ARRAYS) return nullptr;
  const wal_rx_hist_array& a = h->arr[which];
  return a.recs && n < a.size ? a.recs + n * a.rec_bytes : nullptr;
}

__attribute__((noinline)) void wal_rx_ring_hist_record(wal_rx_ctxt* rx, uint32_t ring, uint32_t event, uint32_t a,
                                                       uint32_t b, uint32_t c, uint32_t caller) {
  if (!rx || ring >= kHistRings) return;
  uint8_t* p = hist_next(rx, WAL_RX_HIST_RING0 + ring);
  if (!p) return;
  const wal_rx_ring& rg = rx->rings[ring];
  const wal_rx_ring_refill& rf = rx->refill[ring];
  wal_rx_hist_ring_rec r{};
  r.seq = hist_seq();
  r.state = rx->state;
  r.event = event;
  r.ring = (uint8_t)ring;
  r.flags = rg.flags;
  r.hw_index = rg.hw_index;
  r.fw_index = rg.fw_index;
  r.read_index = rg.size ? (uint16_t)(rg.read_index & (rg.size - 1)) : 0;
  r.free = rg.free;
  r.held_at_start = rf.held_at_start;
  r.held = rf.held;
  r.pending = rf.pending;
  r.value[0] = a;
  r.value[1] = b;
  r.value[2] = c;
  r.caller_value = caller;
  r.caller = (uint32_t)(uintptr_t)__builtin_return_address(0);
  memcpy(p, &r, sizeof r);
}

void wal_rx_hist_record_reap(wal_rx_ctxt* rx, uint32_t value, uint32_t value2, const wal_rx_msdu* msdu, uint32_t a,
                             uint32_t b, uint32_t c) {
  uint8_t* p = hist_next(rx, WAL_RX_HIST_REAP);
  if (!p) return;
  wal_rx_hist_reap_rec r{};
  r.seq = hist_seq();
  r.state = rx->state;
  r.value = value;
  r.value2_hi = (uint8_t)(value2 >> 16);
  r.value2_lo = (uint8_t)value2;
  if (msdu) {
    r.remote_addr_hi = msdu->paddr_hi;
    r.buf_head = (uint32_t)(uintptr_t)msdu->buf_head;
    r.buf_tail = (uint32_t)(uintptr_t)msdu->buf_tail;
    r.flags_hi = (uint16_t)(msdu->status >> 16);
    r.flags_lo = (uint16_t)msdu->status;
  }
  r.more[0] = a;
  r.more[1] = b;
  r.more[2] = c;
  memcpy(p, &r, sizeof r);
}

void wal_rx_hist_record_ring_status(wal_pdev* pdev, wal_rx_ctxt* rx, uint32_t a, uint32_t b) {
  uint8_t* p = hist_next(rx, WAL_RX_HIST_RING_STATUS);
  if (!p) return;
  wal_rx_hist_status_rec r{};
  r.seq = hist_seq();
  r.state = rx->state;
  r.value[0] = (uint16_t)a;
  r.value[1] = (uint16_t)b;
  if (pdev)
    for (uint32_t i = 0; i < kStatusCounters; ++i) r.counters[i] = pdev->data_rx_counters[i];
  memcpy(p, &r, sizeof r);
}

void wal_rx_register_pkt_info_ops(const wal_rx_pkt_info_ops* ops) { g_wal_rx_pkt_info_ops = ops; }

void wal_rx_send_plog_rxbuff(const wal_rx_msdu* msdu, uint32_t flags, uint32_t pdev_id) {
  if (!msdu) return;
  const wal_rx_pkt_info_ops* ops = g_wal_rx_pkt_info_ops;
  uint8_t* out = nullptr;
  if (!ops || !ops->reserve || !ops->reserve(&out, WAL_RX_PLOG_TYPE, WAL_RX_PLOG_BYTES)) return;
  // A reservation that came back without its address: the record is
  // dropped (the packet log is best effort) rather than stopping the MAC.
  if (!out) {
    ++g_wal_rx_plog_dropped;
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_rx_send_plog_rxbuff: packet-info reservation without a buffer, record dropped");
    return;
  }
  const uint8_t* st = msdu->status_buf;
  A_ASSERT(st);
  uint32_t w[3] = {};
  const uint32_t s3 = status_word(st, 3), s5 = status_word(st, 5), s6 = status_word(st, 6);
  const uint32_t s15 = status_word(st, 15), s25 = status_word(st, 25);
  w[0] = status_word(st, 0);
  w[1] = bits(s6, 0, 14) | bits(s3, 14, 1) << 15 | bits(s3, 16, 12) << 16 | bits(s5, 28, 4) << 28;
  w[2] = bits(s15, 14, 1) | bits(s15, 15, 1) << 1 | bits(s15, 30, 1) << 2 | bits(s25, 13, 3) << 3 |
         bits(s25, 28, 4) << 6 | bits(s25, 16, 12) << 10 | ((msdu->status & kPlogFlagsClassMask) ? 0u : 1u << 22);
  // Bits 24-31: byte 1 of the record's second flag word, which this build's
  // record folds into its one flag byte (so 0).
  for (uint32_t i = 0; i < 3; ++i) wlan_put_le32(out + 4 * i, w[i]);
  memcpy(out + 12, st + 292, 24);
  if (ops->record) ops->record(out, WAL_RX_PLOG_TYPE, WAL_RX_PLOG_BYTES, flags, status_word(st, 54), pdev_id);
}

WLAN_BSS uint32_t g_wal_rx_status_log;
WLAN_BSS uint32_t g_wal_rx_plog_switch;

void wal_rx_set_status_log(uint32_t armed) { __atomic_store_n(&g_wal_rx_status_log, armed ? 1u : 0u, __ATOMIC_RELAXED); }

void wal_rx_log_status(const wal_rx_ctxt* rx, const wal_rx_msdu* msdu, uint32_t attn) {
  constexpr uint32_t kSkipBits = WAL_RX_ATTN_PEER_TIMEOUT | WAL_RX_ATTN_OVERFLOW | WAL_RX_ATTN_MSDU_LEN_ERR |
                                 WAL_RX_ATTN_MPDU_LEN_ERR | WAL_RX_ATTN_TKIP_MIC_ERR | WAL_RX_ATTN_DECRYPT_ERR |
                                 WAL_RX_ATTN_FCS_ERR;
  constexpr uint32_t kPlogFlags = 0x1008, kPpduErr1Ignored = 0x3ffu << 14;
  if (!rx || !msdu || !msdu->status_buf) return;
  const uint8_t* st = msdu->status_buf;
  const bool ppdu_clean =
      !status_word(st, WAL_RX_SW_PPDU_ERR0) && !(status_word(st, WAL_RX_SW_PPDU_ERR1) & ~kPpduErr1Ignored);
  if ((attn & kSkipBits) && ppdu_clean) return;
  const uint32_t pdev_id = rx->pdev ? rx->pdev->pdev_id : 0;
  if (g_wal_rx_plog_switch) {
    wal_rx_send_plog_rxbuff(msdu, kPlogFlags, pdev_id);
    return;
  }
  const wal_rx_pkt_info_ops* ops = g_wal_rx_pkt_info_ops;
  uint8_t* out = nullptr;
  if (!ops || !ops->reserve || !ops->reserve(&out, WAL_RX_STATUS_LOG_TYPE, WAL_RX_STATUS_BUF_BYTES)) return;
  if (!out) {
    ++g_wal_rx_plog_dropped;
    return;
  }
  memcpy(out, st, WAL_RX_STATUS_BUF_BYTES);
  if (ops->record) ops->record(out, WAL_RX_STATUS_LOG_TYPE, WAL_RX_STATUS_BUF_BYTES, 0, 0, pdev_id);
}

void wal_rx_process_all(wal_pdev* pdev) {
  if (!pdev) return;
  while (rx_process_recv_status(pdev)) {
  }
}

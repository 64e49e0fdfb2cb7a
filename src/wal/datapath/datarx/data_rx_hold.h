// Hold records of the receive reorder (data_rx_reorder.cpp) as the receive
// path builds them: the layout of a hold record's info word, the record
// free lists of the data-receive block, and the store of an MPDU into an
// element that needs nothing unusual, inlined into the MPDU handler.
#pragma once

#include <stdint.h>
#include <string.h>

#include "os/wlan_bits.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/datapath/datarx/data_rx.h"

namespace data_rx_hold {

constexpr uint32_t SW3_SEQ_SHIFT = 16;
constexpr uint32_t SW_KEY = 12, SW_STATUS7 = 7, SW_STATUS8 = 8, SW_STATUS15 = 15;
// Bits of a hold record's info word.
constexpr uint32_t INFO_LEN_SHIFT = 3, INFO_LEN_MASK = 0xfff;
constexpr uint32_t INFO_BUFS_SHIFT = 15, INFO_CLASS_SHIFT = 19, INFO_PDEV_SHIFT = 22;
constexpr uint32_t INFO_S8 = 1u << 25, INFO_MARK = 1u << 26, INFO_S15 = 1u << 27;
constexpr uint32_t S8_BITS = (1u << 12) | (1u << 13);
constexpr uint32_t S15_BIT = 1u << 15;

// The block's free lists of the three reorder pools (data_rx_block::record_cache).
constexpr uint32_t CACHE_MAX = 64;
enum : uint32_t { CACHE_ELEM, CACHE_MPDU, CACHE_MSDU };

// Bits set in a 64-bit word (the target's compiler has no instruction for it).
inline uint32_t bits_set(uint64_t v) {
  v = v - ((v >> 1) & 0x5555555555555555ull);
  v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
  v = (v + (v >> 4)) & 0x0f0f0f0f0f0f0f0full;
  return (uint32_t)((v * 0x0101010101010101ull) >> 56);
}

// The info word of the hold record of MSDU record `m`: its length, buffer
// count, class, pdev and mark bits from the record's flag word (each field
// moves by one shift: the masks below are the fields' places), and the two
// bits of status words 8 and 15.
static_assert(INFO_LEN_SHIFT == WAL_RX_MSDU_LEN_SHIFT + 1 && INFO_BUFS_SHIFT == 16 - 1 &&
                  INFO_CLASS_SHIFT == WAL_RX_MSDU_CLASS_SHIFT - 1 && INFO_PDEV_SHIFT == WAL_RX_MSDU_PDEV_SHIFT - 3 &&
                  INFO_MARK == WAL_RX_MSDU_MARK >> 1,
              "the hold record's fields sit one shift from the flag word's");
constexpr uint32_t INFO_UP1 = INFO_LEN_MASK << INFO_LEN_SHIFT;
constexpr uint32_t INFO_DOWN1 = 0xfu << INFO_BUFS_SHIFT | 7u << INFO_CLASS_SHIFT | INFO_MARK;
constexpr uint32_t INFO_DOWN3 = 3u << INFO_PDEV_SHIFT;
inline uint32_t info_of(const wal_rx_msdu* m) {
  const uint32_t st = m->status;
  const uint8_t* sb = m->status_buf;
  return ((st << 1) & INFO_UP1) | ((st >> 1) & INFO_DOWN1) | ((st >> 3) & INFO_DOWN3) |
         ((wlan_get_le32(sb + 4 * SW_STATUS8) & S8_BITS) ? INFO_S8 : 0) |
         ((wlan_get_le32(sb + 4 * SW_STATUS15) & S15_BIT) ? INFO_S15 : 0);
}
// The flag word of the receive-ring record a hold record goes out as: the
// same fields moved back (the other bits of the info word stay behind).
inline uint32_t status_of(uint32_t info) {
  return ((info >> 1) & (INFO_UP1 >> 1)) | ((info << 1) & (INFO_DOWN1 << 1)) | ((info << 3) & (INFO_DOWN3 << 3));
}

// Fills hold record `h` from MSDU record `m` and takes the buffers off `m`.
inline void hold_fill(data_rx_reorder_msdu* h, wal_rx_msdu* m) {
  h->next = nullptr;
  h->info = info_of(m);
  h->msdu_flags = m->flags;
  h->provider = m->provider;
  h->status7 = wlan_get_le32(m->status_buf + 4 * SW_STATUS7);
  h->buf0 = m->paddr_lo;
  h->buf1 = m->paddr_hi;
  m->paddr_lo = m->paddr_hi = WAL_RX_POISON;
  m->flags |= WAL_RX_MSDU_F2_HANDED;
}

// Takes a record off a free list known to hold one.
inline void* cache_pop(data_rx_record_cache* c) {
  void* p = c->head;
  memcpy(&c->head, p, sizeof c->head);
  --c->count;
  return p;
}

// Fills an MPDU record from its first MSDU (the PN of an encrypted
// element's MPDU, checked as it leaves; the key id) and links it into the
// element behind the MPDUs of the lower slots: behind the last one when every
// held slot is lower (the usual case of frames arriving ahead of a hole).
// `held` is the element's bitmap before the store, `h` one above its highest
// held slot (0 when none).
inline __attribute__((always_inline)) void hold_link_mpdu(data_rx_reorder_elem* e, data_rx_reorder_mpdu* mp,
                                                          wal_rx_msdu* first, uint32_t slot, uint64_t held,
                                                          uint32_t h) {
  if (e->flags & DATA_RX_ELEM_F_ENCRYPTED)
    mp->pn = data_rx_pn_of(first);
  else
    memset(&mp->pn, 0, sizeof mp->pn);
  mp->msdus = nullptr;
  mp->key_id = (uint8_t)wal_rx_status_word(first, SW_KEY);
  data_rx_reorder_mpdu** at = &e->mpdus;
  if (e->mpdus_last && slot >= h) {
    at = &e->mpdus_last->next;
  } else {
    uint32_t below = bits_set(held & ((1ull << slot) - 1));
    while (below--) at = &(*at)->next;
  }
  mp->next = *at;
  *at = mp;
  if (!mp->next) e->mpdus_last = mp;
}

}  // namespace data_rx_hold

// data_rx_reorder_tid_store for the receive path: an MPDU inside the window
// into an element `e` that exists, at a free slot, while the block's free
// lists hold its MPDU record and all its hold records. Anything else (no
// element, a duplicate, records to take from the pools or to free up, a
// broken invariant) is left to data_rx_reorder_tid_store before anything
// changed, which does the same in full.
inline __attribute__((always_inline)) uint32_t data_rx_reorder_tid_store_held(data_rx_peer* rp, data_rx_reorder_elem* e, uint32_t tid,
                                               wal_rx_msdu* first, uint32_t* msdu_count) {
  using namespace data_rx_hold;
  const uint32_t s = (wal_rx_status_word(first, WAL_RX_SW_MPDU_START) >> SW3_SEQ_SHIFT) & DATA_RX_SEQ_MASK;
  const uint32_t diff = (s - rp->win_start[tid]) & DATA_RX_SEQ_MASK;
  const uint32_t slot = diff ? diff - 1 : 0;
  data_rx_block* const block = data_rx_get_block();
  // The SoC holds the reorder pools: data receive runs only while it is attached.
  wal_soc* const soc = g_wal_soc;
  if (!e || !block || !(slot < rp->win_size[tid] && slot < 64) || ((e->bitmap >> slot) & 1))
    return data_rx_reorder_tid_store(rp, e, tid, first, msdu_count, 1);
  data_rx_record_cache* const mc = &block->record_cache[CACHE_MPDU];
  data_rx_record_cache* const hc = &block->record_cache[CACHE_MSDU];
  wal_rx_msdu* const end = first->chain_end;
  if (end == first) return data_rx_reorder_tid_store(rp, e, tid, first, msdu_count, 1);
  // MSDU records of the MPDU (one in the usual case).
  uint32_t n = 1;
  if (first->next != end)
    for (wal_rx_msdu* m = first->next; m && m != end; m = m->next) ++n;
  if (mc->pool != soc->rx_reorder_pool32 || !mc->head || hc->pool != soc->rx_reorder_pool24 || hc->count < n)
    return data_rx_reorder_tid_store(rp, e, tid, first, msdu_count, 1);
  const uint64_t bit = 1ull << slot;
  auto* mp = static_cast<data_rx_reorder_mpdu*>(cache_pop(mc));
  ++soc->rx_reorder_stats[DRX_SOC_MPDU_ALLOC];
  const uint64_t held = e->bitmap;
  const uint32_t h = held ? 64u - (uint32_t)__builtin_clzll(held) : 0;
  hold_link_mpdu(e, mp, first, slot, held, h);
  data_rx_reorder_msdu** tail = &mp->msdus;
  for (wal_rx_msdu* m = first; m && m != end; m = m->next) {
    auto* hr = static_cast<data_rx_reorder_msdu*>(cache_pop(hc));
    ++soc->rx_reorder_stats[DRX_SOC_MSDU_ALLOC];
    hold_fill(hr, m);
    *tail = hr;
    tail = &hr->next;
  }
  if (msdu_count) *msdu_count += n;
  e->bitmap = held | bit;
  if (slot > h) data_rx_ac_count(rp->vdev, data_rx_tid_to_ac(tid), DRX_AC_HOLES, slot - h);
  return DATA_RX_STORE_OK;
}

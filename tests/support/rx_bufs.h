// Receive buffers for the receive-ring tests, fuzz target and benchmark:
// network buffers with large blocks in DMA memory, chained through `link`
// as the buffer layer hands them to a ring, and a refill provider of the
// host ring's buffer addresses.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "buf/wlan_buf.h"
#include "os/cmnos_allocram.h"

namespace rx_bufs {

using Keep = std::vector<std::unique_ptr<wlan_buf_desc>>;

// `n` buffers of 2112 usable bytes, chained; `keep` owns their descriptors.
inline buf_pool_chain make(uint32_t n, Keep& keep) {
  buf_pool_chain c{nullptr, nullptr, (uint16_t)n};
  for (uint32_t i = 0; i < n; ++i) {
    keep.emplace_back(new wlan_buf_desc{});
    wlan_buf_desc* d = keep.back().get();
    d->block = (uint8_t*)cmnos_allocram_base(CMNOS_ARENA_SHARED, WLAN_BUF_LARGE_BLOCK_BYTES);
    d->capacity = 2112;
    if (c.tail)
      c.tail->link = d;
    else
      c.head = d;
    c.tail = d;
  }
  return c;
}

// A refill provider: hands out the address in `*arg` (a uint64_t) and the
// ones 0x800 after it, as many as asked.
inline uint32_t provide(void* arg, uint64_t* dest, uint32_t wanted, uint32_t* accepted, void*) {
  auto* next = static_cast<uint64_t*>(arg);
  for (uint32_t i = 0; i < wanted; ++i) {
    std::memcpy(&dest[i], next, sizeof *next);
    *next += 0x800;
  }
  *accepted = wanted;
  return wanted;
}

}  // namespace rx_bufs

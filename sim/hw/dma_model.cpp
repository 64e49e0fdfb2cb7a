// DMA engine model (see sim_dma.h and hwdma.h).
#include <cstring>

#include "core/sim_mem.h"
#include "hw/hw_internal.h"
#include "hw/sim_dma.h"
#include "hw/sim_hw.h"
#include "hwdma.h"

namespace sim::hw::dma {
namespace {
struct Model {
  uint64_t copies = 0, bytes = 0;
  uint32_t fail = 0;
};
Model& model() {
  static auto* m = new Model();
  return *m;
}
// The bytes behind [phys, phys + n), or null when no memory holds all of them.
uint8_t* at(uint64_t phys, uint32_t n) {
  if (phys >= kWlanMemPhys && phys - kWlanMemPhys <= kWindowSize && n <= kWindowSize - (phys - kWlanMemPhys))
    return reinterpret_cast<uint8_t*>(detail::window_words) + (phys - kWlanMemPhys);
  sim::MemBlock b;
  if (!sim::mem_block_of_phys(phys, &b) || n > b.size - (phys - b.phys)) return nullptr;
  return reinterpret_cast<uint8_t*>(b.virt + (uintptr_t)(phys - b.phys));
}
}  // namespace

uint64_t copies() {
  std::lock_guard<detail::BusLock> g(detail::lock());
  return model().copies;
}
uint64_t bytes() {
  std::lock_guard<detail::BusLock> g(detail::lock());
  return model().bytes;
}
void fail_next(uint32_t status) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  model().fail = status;
}
void reset() {
  std::lock_guard<detail::BusLock> g(detail::lock());
  model() = Model();
}

}  // namespace sim::hw::dma

extern "C" uint32_t hwdma_copy(uint64_t dst, uint64_t src, uint32_t len) {
  using namespace sim::hw;
  std::lock_guard<detail::BusLock> g(detail::lock());
  dma::Model& m = dma::model();
  if (m.fail) {
    const uint32_t s = m.fail;
    m.fail = 0;
    return s;
  }
  uint8_t* d = dma::at(dst, len);
  const uint8_t* s = dma::at(src, len);
  if (!d || !s) return 1;
  std::memmove(d, s, len);
  detail::unhooked_writes.fetch_add(1, std::memory_order_relaxed);
  ++m.copies;
  m.bytes += len;
  return 0;
}

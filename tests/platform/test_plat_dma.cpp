// The platform's DMA copy: DMA memory to and from the WLAN internal memories
// of the register window, through the operation record; refused modes,
// lengths and addresses copy nothing.
#include <gtest/gtest.h>

#include <cstring>

#include "core/sim_core.h"
#include "core/sim_mem.h"
#include "hw/sim_dma.h"
#include "hw/sim_hw.h"
#include "os/cmnos_plat_if.h"
#include "platform/plat_dma.h"
#include "platform/plat_main.h"

namespace {

namespace hw = sim::hw;
constexpr uint32_t kInternal = 0x1C2000;

TEST(PlatDma, CopiesBetweenDmaMemoryAndInternalMemory) {
  plat_ops_register();
  sim::MemBlock b = sim::mem_block("dma.host", 4096);
  auto* w = reinterpret_cast<uint32_t*>(b.virt);
  for (uint32_t i = 0; i < 16; ++i) w[i] = 0xA0000000u + i;
  const uint64_t internal = hw::dma::kWlanMemPhys + kInternal;
  plat_dma_done done{};
  ASSERT_EQ(PLAT_DMA_OK, plat_dma_copy((uint32_t)internal, (uint32_t)(internal >> 32), (uint32_t)b.phys,
                                       (uint32_t)(b.phys >> 32), 64, PLAT_DMA_MODE_WAIT, &done));
  EXPECT_EQ(1u, done.done);
  EXPECT_EQ(PLAT_DMA_OK, done.status);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(0xA0000000u + i, hw::peek(hw::win(kInternal + 4 * i)));
  hw::poke(hw::win(kInternal + 0x100), 0x5A5A5A5A);
  EXPECT_EQ(PLAT_DMA_OK, plat_dma_copy_engine(b.phys + 512, internal + 0x100, 4, PLAT_DMA_MODE_WAIT, nullptr));
  EXPECT_EQ(0x5A5A5A5Au, w[128]);
  EXPECT_EQ(2u, hw::dma::copies());
}

TEST(PlatDma, RefusesWhatTheEngineCannotDo) {
  sim::MemBlock b = sim::mem_block("dma.host", 4096);
  const uint64_t internal = hw::dma::kWlanMemPhys + kInternal;
  const struct {
    uint64_t dst, src;
    uint32_t len, mode, result;
  } cases[] = {
      {internal, b.phys, 64, 1, PLAT_DMA_ERR_ARG},                    // another mode
      {internal, b.phys, 0, PLAT_DMA_MODE_WAIT, PLAT_DMA_ERR_ARG},    // nothing to copy
      {internal, b.phys, 6, PLAT_DMA_MODE_WAIT, PLAT_DMA_ERR_ARG},    // not whole words
      {internal, b.phys, 8192, PLAT_DMA_MODE_WAIT, PLAT_DMA_ERR_ADDR},  // past the block's end
      {hw::dma::kWlanMemPhys + 0x7FFFFC, b.phys, 8, PLAT_DMA_MODE_WAIT, PLAT_DMA_ERR_ADDR},  // past the window
      {0x7000000000ull, b.phys, 8, PLAT_DMA_MODE_WAIT, PLAT_DMA_ERR_ADDR},  // no memory at all
  };
  for (const auto& c : cases) {
    plat_dma_done done{};
    EXPECT_EQ(c.result, plat_dma_copy_engine(c.dst, c.src, c.len, c.mode, &done)) << c.len << " " << c.mode;
    EXPECT_EQ(c.result, done.status);
  }
  EXPECT_EQ(0u, hw::dma::copies());
  cmnos_plat_register(nullptr);
  EXPECT_EQ(PLAT_DMA_ERR_NO_ENGINE, plat_dma_copy(0, 0x10, 0, 0, 4, PLAT_DMA_MODE_WAIT, nullptr));
}

}  // namespace

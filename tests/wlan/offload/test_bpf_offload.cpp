// The byte-code filter offload of one vdev: chunked program load, memory
// write, read-out and the filter run, with every stated length bounded by
// the memory and by the bytes the command really carried.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "offload/bpf_asm.h"
#include "wlan/offload/bpf_offload.h"

using namespace host_bpf;

namespace {

constexpr uint32_t kMem = 1024;

struct BpfVdev : ::testing::Test {
  std::vector<uint8_t> mem = std::vector<uint8_t>(kMem, 0xEE);
  wlan_bpf_vdev_ctx ctx;
  void SetUp() override { wlan_bpf_vdev_ctx_init(&ctx, 1, mem.data(), kMem); }
};

// A frame of len bytes with type 0x0806 (ARP) or 0x0800.
std::vector<uint8_t> frame(bool arp, uint32_t len = 60) {
  std::vector<uint8_t> f(len, 0);
  f[12] = 0x08, f[13] = arp ? 0x06 : 0x00, f[14] = 0x45;
  return f;
}

}  // namespace

// A program sent in three chunks runs only once the last chunk is in.
TEST_F(BpfVdev, ThreeChunkLoad) {
  // ARP falls through to the zero bytes behind the compare (opcode 0:
  // pass); anything else jumps one past the 30-byte program (drop).
  const std::vector<uint8_t> prog = Asm().op(LDH, 0, 12).jcmp(JNE, 0x0806, "drop").raw(std::vector<uint8_t>(23, 0)).finish();
  ASSERT_EQ(prog.size(), 30u);
  const std::vector<uint8_t> arp = frame(true), ip = frame(false);
  EXPECT_FALSE(wlan_bpf_is_runnable(&ctx));
  ASSERT_EQ(wlan_bpf_load_program(&ctx, 7, 30, 0, 10, prog.data(), 10, 1000), WLAN_BPF_OK);
  EXPECT_FALSE(wlan_bpf_is_runnable(&ctx));
  EXPECT_EQ(wlan_bpf_apply_filter(&ctx, ip.data(), 60, 1000), (uint32_t)WLAN_BPF_VERDICT_NONE);
  ASSERT_EQ(wlan_bpf_load_program(&ctx, 7, 30, 10, 10, prog.data() + 10, 10, 1000), WLAN_BPF_OK);
  EXPECT_FALSE(wlan_bpf_is_runnable(&ctx));
  ASSERT_EQ(wlan_bpf_load_program(&ctx, 7, 30, 20, 10, prog.data() + 20, 10, 1000), WLAN_BPF_OK);
  EXPECT_TRUE(wlan_bpf_is_runnable(&ctx));
  EXPECT_EQ(ctx.prog_len, 30u);
  EXPECT_EQ(0, std::memcmp(mem.data(), prog.data(), 30));
  EXPECT_EQ(mem[30], 0xEE);  // nothing written behind the program
  EXPECT_EQ(wlan_bpf_apply_filter(&ctx, arp.data(), 60, 2000), (uint32_t)WLAN_BPF_VERDICT_PASS);
  EXPECT_EQ(wlan_bpf_apply_filter(&ctx, ip.data(), 60, 2000), (uint32_t)WLAN_BPF_VERDICT_DROP);
  EXPECT_EQ(ctx.examined, 2u);
  EXPECT_EQ(ctx.dropped, 1u);
  // A new load stops the old program until it completes.
  ASSERT_EQ(wlan_bpf_load_program(&ctx, 8, 30, 0, 10, prog.data(), 10, 3000), WLAN_BPF_OK);
  EXPECT_FALSE(wlan_bpf_is_runnable(&ctx));
}

// Chunks that are refused leave the memory and the load as they were.
TEST_F(BpfVdev, LoadRefusals) {
  std::vector<uint8_t> buf(kMem + 8, 0x11);
  ASSERT_EQ(wlan_bpf_load_program(&ctx, 1, 100, 0, 40, buf.data(), 40, 0), WLAN_BPF_OK);
  const struct {
    const char* name;
    uint32_t total, offset, chunk, array;
    int status;
  } rows[] = {
      {"chunk of 0 bytes", 100, 40, 0, 0, WLAN_BPF_ERR_LENGTH},
      {"chunk above the total", 100, 0, 101, 101, WLAN_BPF_ERR_LENGTH},
      {"offset + chunk above the total", 100, 40, 61, 61, WLAN_BPF_ERR_LENGTH},
      {"offset + chunk wraps 32 bits", 100, 0xFFFFFFF0u, 0x20, 0x20, WLAN_BPF_ERR_LENGTH},
      {"total above the memory", kMem + 1, 0, 8, 8, WLAN_BPF_ERR_LENGTH},
      {"chunk longer than its array", 100, 40, 20, 19, WLAN_BPF_ERR_NO_DATA},
      {"chunk past the running load", 100, 50, 10, 10, WLAN_BPF_ERR_ORDER},
      {"chunk before the running load", 100, 20, 10, 10, WLAN_BPF_ERR_ORDER},
      {"total above the program", 101, 40, 10, 10, WLAN_BPF_ERR_ORDER},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(wlan_bpf_load_program(&ctx, 1, row.total, row.offset, row.chunk, buf.data(), row.array, 0), row.status)
        << row.name;
    EXPECT_EQ(ctx.loaded, 40u) << row.name;
  }
  EXPECT_EQ(mem[40], 0xEE);
  // The chunk that fits the memory exactly ends the load.
  EXPECT_EQ(wlan_bpf_load_program(&ctx, 1, 100, 40, 60, buf.data(), 60, 0), WLAN_BPF_OK);
  EXPECT_TRUE(wlan_bpf_is_runnable(&ctx));
  // A continuation with no load running.
  EXPECT_EQ(wlan_bpf_load_program(&ctx, 1, 100, 100, 1, buf.data(), 1, 0), WLAN_BPF_ERR_LENGTH);
  EXPECT_EQ(wlan_bpf_load_program(&ctx, 1, 100, 99, 1, buf.data(), 1, 0), WLAN_BPF_ERR_ORDER);
  // A whole-memory program loads.
  EXPECT_EQ(wlan_bpf_load_program(&ctx, 2, kMem, 0, kMem, buf.data(), kMem, 0), WLAN_BPF_OK);
  // Without memory nothing is applied.
  wlan_bpf_vdev_ctx none;
  wlan_bpf_vdev_ctx_init(&none, 2, nullptr, kMem);
  EXPECT_EQ(wlan_bpf_load_program(&none, 1, 10, 0, 10, buf.data(), 10, 0), WLAN_BPF_ERR_NO_CTX);
}

// Memory writes: only while disabled, bounded by the memory and the array.
TEST_F(BpfVdev, WriteMemory) {
  std::vector<uint8_t> buf(kMem, 0x22);
  EXPECT_EQ(wlan_bpf_write_memory(&ctx, 4, 0, 4, buf.data(), 4, 0), WLAN_BPF_ERR_ENABLED);
  ctx.enabled = 0;
  const struct {
    const char* name;
    uint32_t offset, length, array;
    int status;
  } rows[] = {
      {"length 0", 0, 0, 0, WLAN_BPF_ERR_LENGTH},
      {"length above the memory", 0, kMem + 1, kMem + 1, WLAN_BPF_ERR_LENGTH},
      {"offset + length above the memory", kMem - 3, 4, 4, WLAN_BPF_ERR_LENGTH},
      {"offset + length wraps", 0xFFFFFFFFu, 2, 2, WLAN_BPF_ERR_LENGTH},
      {"length above the array", 0, 8, 7, WLAN_BPF_ERR_NO_DATA},
      {"last word", kMem - 4, 4, 4, WLAN_BPF_OK},
      {"whole memory", 0, kMem, kMem, WLAN_BPF_OK},
  };
  for (const auto& row : rows) {
    std::fill(mem.begin(), mem.end(), 0xEE);
    EXPECT_EQ(wlan_bpf_write_memory(&ctx, 16, row.offset, row.length, buf.data(), row.array, 500), row.status)
        << row.name;
    const size_t written = (size_t)std::count(mem.begin(), mem.end(), 0x22);
    EXPECT_EQ(written, row.status == WLAN_BPF_OK ? row.length : 0u) << row.name;
  }
  EXPECT_EQ(ctx.prog_len, 16u);
  EXPECT_EQ(ctx.install_ms, 500u);
}

// A read-out of 700 bytes comes in chunks of 300, 300 and 100.
TEST_F(BpfVdev, ReadOutChunks) {
  for (uint32_t i = 0; i < kMem; ++i) mem[i] = (uint8_t)i;
  ASSERT_EQ(wlan_bpf_readout_start(&ctx, 10, 700), WLAN_BPF_OK);
  EXPECT_EQ(wlan_bpf_readout_start(&ctx, 0, 4), WLAN_BPF_ERR_BUSY);
  const struct {
    uint32_t offset, length, more;
  } want[] = {{10, 300, 1}, {310, 300, 1}, {610, 100, 0}};
  wlan_bpf_readout_chunk c;
  for (const auto& w : want) {
    ASSERT_TRUE(wlan_bpf_readout_next(&ctx, &c));
    EXPECT_EQ(c.vdev_id, 1u);
    EXPECT_EQ(c.offset, w.offset);
    EXPECT_EQ(c.length, w.length);
    EXPECT_EQ(c.more, w.more);
    EXPECT_EQ(c.data[0], (uint8_t)w.offset);
  }
  EXPECT_FALSE(wlan_bpf_readout_next(&ctx, &c));
  EXPECT_EQ(ctx.ro_running, 0u);
  // Exactly 300 bytes: one chunk, nothing follows.
  ASSERT_EQ(wlan_bpf_readout_start(&ctx, 0, 300), WLAN_BPF_OK);
  ASSERT_TRUE(wlan_bpf_readout_next(&ctx, &c));
  EXPECT_EQ(c.length, 300u);
  EXPECT_EQ(c.more, 0u);
  EXPECT_FALSE(wlan_bpf_readout_next(&ctx, &c));
  // Ranges outside the memory send nothing and end the read-out.
  const struct {
    uint32_t offset, length;
  } bad[] = {{kMem, 1}, {0, kMem + 1}, {kMem - 4, 5}, {0xFFFFFF00u, 0x200}, {4, 0xFFFFFFFFu}};
  for (const auto& b : bad) {
    ASSERT_EQ(wlan_bpf_readout_start(&ctx, b.offset, b.length), WLAN_BPF_OK);
    EXPECT_FALSE(wlan_bpf_readout_next(&ctx, &c)) << b.offset << " " << b.length;
    EXPECT_EQ(ctx.ro_running, 0u);
  }
  // The last byte of the memory can be read.
  ASSERT_EQ(wlan_bpf_readout_start(&ctx, kMem - 1, 1), WLAN_BPF_OK);
  ASSERT_TRUE(wlan_bpf_readout_next(&ctx, &c));
  EXPECT_EQ(c.length, 1u);
}

// The filter does not run while a read-out is running; its age counts
// whole seconds since the install.
TEST_F(BpfVdev, FilterRunConditions) {
  // Drops when the age (m[15]) is at least 3 seconds.
  const std::vector<uint8_t> prog = Asm().op(EXT, 0, ext_ldm(15)).jcmp(JGT, 2, "drop").finish();
  ASSERT_EQ(wlan_bpf_load_program(&ctx, 1, (uint32_t)prog.size(), 0, (uint32_t)prog.size(), prog.data(),
                                  (uint32_t)prog.size(), 10000),
            WLAN_BPF_OK);
  const std::vector<uint8_t> f = frame(false);
  EXPECT_EQ(wlan_bpf_apply_filter(&ctx, f.data(), 60, 12999), (uint32_t)WLAN_BPF_VERDICT_PASS);
  EXPECT_EQ(wlan_bpf_apply_filter(&ctx, f.data(), 60, 13000), (uint32_t)WLAN_BPF_VERDICT_DROP);
  ASSERT_EQ(wlan_bpf_readout_start(&ctx, 0, 8), WLAN_BPF_OK);
  EXPECT_EQ(wlan_bpf_apply_filter(&ctx, f.data(), 60, 13000), (uint32_t)WLAN_BPF_VERDICT_NONE);
  EXPECT_EQ(ctx.examined, 2u);
  EXPECT_EQ(wlan_bpf_apply_filter(&ctx, nullptr, 60, 13000), (uint32_t)WLAN_BPF_VERDICT_NONE);
}

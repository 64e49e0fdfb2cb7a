// Host diagnostic memory access (0x30 read, 0x31 write) through the
// host-side model: the checks in their order and the permitted ranges.
#include <cstring>

#include "ctrl/ctrl_diag.h"
#include "e2e_fixture.h"
#include "hwio.h"
#include "os/cmnos_thread.h"
#include "os/plat_mem_region.h"
#include "platform/plat_diag_mem.h"

namespace e2e {
namespace {

class DiagMem : public E2E {
 protected:
  void SetUp() override {
    E2E::SetUp();
    ASSERT_TRUE(Boot());
    ASSERT_TRUE(BringupToFwReady());
    ASSERT_NE(g_plat_mem_region[PLAT_MEM_REGION_STATIC].size, 0u);
  }
  Response Read(uint32_t off, uint32_t type, uint32_t len) {
    return Client().request(kDiagRead, build_diag_read(off, type, len));
  }
};

struct Refusal {
  const char* name;
  uint32_t offset, type, length;
  uint16_t error;
};

TEST_F(DiagMem, ReadRefusalsInTheirOrder) {
  const uint32_t kStatic = PLAT_MEM_REGION_STATIC;
  const uint32_t kEnd = PLAT_MEM_REGION_STATIC_SIZE;
  const Refusal cases[] = {
      {"longer than a segment", 0, kStatic, 6148, 0x13},
      {"longer and misaligned: length first", 2, kStatic, 6148, 0x13},
      {"zero length", 0, kStatic, 0, 0x11},
      {"zero length and misaligned: length first", 2, kStatic, 0, 0x11},
      {"misaligned offset", 2, kStatic, 4, 0x01},
      {"empty region", 0, 9, 4, 0x30},
      {"offset past the region", kEnd, kStatic, 4, 0x30},
      {"runs one word past the region", kEnd - 12, kStatic, 16, 0x30},
      {"memory type above 10", 0, 11, 4, 0x30},
      {"absolute address outside every region", 0x1000, kDiagMemAbsolute, 4, 0x30},
      {"absolute access that wraps past 2^32", 0xFFFFFFFCu, kDiagMemAbsolute, 8, 0x30},
      {"statistics type has no permitted range", 0, PLAT_ZULDIAG_MEM_TYPE_STATS, 40, 0x30},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    Response r = Read(c.offset, c.type, c.length);
    EXPECT_TRUE(r.failed_with(c.error)) << "result " << r.result << " error 0x" << std::hex << r.error;
    EXPECT_FALSE(parse_diag_read(r).has_value());
  }
  EXPECT_EQ(plat_zuldiag_acc.status, PLAT_ZULDIAG_REFUSED);
}

TEST_F(DiagMem, ReadsInsideARegion) {
  uint8_t* area = reinterpret_cast<uint8_t*>(g_plat_mem_region[PLAT_MEM_REGION_STATIC].virt_base);
  const uint32_t end = PLAT_MEM_REGION_STATIC_SIZE;
  for (uint32_t i = 0; i < 6144; ++i) area[end - 6144 + i] = (uint8_t)(i * 5 + 3);
  // A full segment that ends exactly at the end of the region.
  auto data = parse_diag_read(Read(end - 6144, PLAT_MEM_REGION_STATIC, 6144));
  ASSERT_TRUE(data.has_value());
  ASSERT_EQ(data->size(), 6144u);
  EXPECT_EQ(0, memcmp(data->data(), area + end - 6144, 6144));
  EXPECT_EQ(plat_zuldiag_acc.status, PLAT_ZULDIAG_DONE);
  // A length that is not a multiple of 4 transfers whole words only.
  data = parse_diag_read(Read(end - 8, PLAT_MEM_REGION_STATIC, 6));
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->size(), 4u);
  // The register window reads through the register primitives.
  hwio_write32(0x1000, 0xA5A55A5Au);
  data = parse_diag_read(Read(0x1000, PLAT_MEM_REGION_WINDOW, 4));
  ASSERT_TRUE(data.has_value());
  ASSERT_EQ(data->size(), 4u);
  uint32_t w;
  memcpy(&w, data->data(), 4);
  EXPECT_EQ(w, 0xA5A55A5Au);
}

TEST_F(DiagMem, WritesAreRefused) {
  uint8_t* area = reinterpret_cast<uint8_t*>(g_plat_mem_region[PLAT_MEM_REGION_STATIC].virt_base);
  memset(area, 0x11, 16);
  const struct {
    const char* name;
    uint32_t offset, type, length;
    uint16_t error;
  } cases[] = {
      {"inside a region (all ranges are read-only)", 0, PLAT_MEM_REGION_STATIC, 16, 0x30},
      {"misaligned", 2, PLAT_MEM_REGION_STATIC, 16, 0x01},
      {"more than a segment does not decode", 0, PLAT_MEM_REGION_STATIC, 6148, 0x30},
      {"register window", 0x1000, PLAT_MEM_REGION_WINDOW, 4, 0x30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Response r = Client().request(kDiagWrite, build_diag_write(c.offset, c.type, Bytes(c.length, 0xEE)));
    EXPECT_TRUE(r.failed_with(c.error)) << "error 0x" << std::hex << r.error;
  }
  EXPECT_EQ(area[0], 0x11);
  EXPECT_EQ(area[15], 0x11);
}

// With the WLAN threads running the copy is done on "WLAN RT" (thread
// message 45) while the platform thread waits for it.
TEST_F(DiagMem, ReadsThroughWlanRtWhileTheStackRuns) {
  ASSERT_TRUE(Client().request(kWlanCfg, build_wlan_cfg(WlanCfgReq::typical())).success());
  ASSERT_TRUE(Client().request(kWlanMode, build_wlan_mode(0)).success());
  ASSERT_EQ(plat_state, 1);
  ASSERT_NE(cmnos_thread_find_by_name("WLAN RT"), nullptr);
  uint8_t* area = reinterpret_cast<uint8_t*>(g_plat_mem_region[PLAT_MEM_REGION_STATIC].virt_base);
  for (int i = 0; i < 64; ++i) area[0x1000 + i] = (uint8_t)(0xC0 + i);
  for (int round = 0; round < 3; ++round) {
    auto data = parse_diag_read(Read(0x1000, PLAT_MEM_REGION_STATIC, 64));
    ASSERT_TRUE(data.has_value());
    ASSERT_EQ(data->size(), 64u);
    EXPECT_EQ(0, memcmp(data->data(), area + 0x1000, 64));
  }
  EXPECT_EQ(plat_zuldiag_exec_stage, 2u);
  EXPECT_EQ(tovu_anysignal_get(&g_plat_ctxt.diag_signal) & 1u, 0u);
}

TEST(DiagMemCheck, RangesComeFromTheRegionTableOnFirstUse) {
  static uint8_t mem[64];
  plat_mem_region_set(5, (uintptr_t)mem, 0x5000, sizeof(mem), 1, 0);
  EXPECT_EQ(plat_zuldiag_check_security(1, 5, 0, 64), 1u);
  EXPECT_EQ(plat_zuldiag_check_security(1, 5, 60, 4), 1u);
  EXPECT_EQ(plat_zuldiag_check_security(1, 5, 60, 8), 0u);
  EXPECT_EQ(plat_zuldiag_check_security(0, 5, 0, 4), 0u);
  EXPECT_EQ(plat_zuldiag_checks_active, 1u);
  EXPECT_EQ(plat_zuldiag_ranges[0].start, (uintptr_t)mem);
  EXPECT_EQ(plat_zuldiag_ranges[0].end, (uintptr_t)mem + 64);
  // Built once: a region filled later has no range.
  static uint8_t later[64];
  plat_mem_region_set(6, (uintptr_t)later, 0x6000, sizeof(later), 1, 0);
  EXPECT_EQ(plat_zuldiag_check_security(1, 6, 0, 4), 0u);
}

}  // namespace
}  // namespace e2e

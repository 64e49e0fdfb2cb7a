// Fuzz target of the calibration database: any contents of region 7 (the
// host shares and gives back the record) through the entry selection, the
// need and done status, the RX DC-offset and DPD accessors, the temperature
// recalibration, the scheduler time, the memory-DPD retry check, the host
// report and the cold-boot range fills, on any channel, chain masks,
// calling context and driver mode; the combined records through the
// restores of the correction tables.
// Input:
//   bytes 0-15   {u16 primary, u16 centre 1, u16 centre 2, u8 phy mode,
//                u8 calling context, u8 driver mode, u8 tx mask, u8 rx mask,
//                u8 hardware mode, u32 board calibration flags}
//   bytes 16-19  the two chains' temperatures (i16 each)
//   bytes 20-83  the first 64 header bytes of the record
//   bytes 84-    patches {u32 offset (modulo the record size), u32 word}
// Writes of the firmware must stay inside the record, which ASan checks.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_os_boot.h"
#include "halphy/cal/cal_utility_comb_device.h"
#include "halphy/cal/halphy_cal.h"
#include "halphy/halphy_api.h"
#include "host/caldb/caldb_region.h"
#include "tests/support/plat_ops_double.h"

namespace {
constexpr size_t kHeader = 84, kPatch = 8;
std::vector<uint8_t> g_db;
uint8_t g_host[host::caldb::kToHostBytes];
uint8_t g_board[5000];
halphy_phy_handle g_handles[2];
struct {
  halphy_caldb_phy_info info;
  uint32_t tx, rx, flags;
  uint16_t temps[2];
  uint8_t driver_mode;
} g;

const halphy_caldb_ops kOps = {
    [](const halphy_phy_handle* phy, halphy_caldb_phy_info* out) {
      *out = g.info;
      out->phy_id = phy->phy_id;
    },
    [](uint32_t, uint32_t* tx, uint32_t* rx) {
      *tx = g.tx;
      *rx = g.rx;
    },
    [] { return g.flags; },
    [](halphy_phy_handle*, uint16_t out[2]) {
      out[0] = g.temps[0];
      out[1] = g.temps[1];
    },
    [] { return static_cast<const uint8_t*>(g_board); },
    [] { return (uint32_t)0x4001; },
    [](uint32_t id) { return id < 2 ? &g_handles[id] : nullptr; },
};
uint16_t u16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_os::boot_once("fuzz_caldb_region");
  g_db.assign(host::caldb::kFileBytes, 0);
  test_plat::registered().host_mem_region = [](uint32_t r, uint32_t* size) -> void* {
    if (r != 7) return nullptr;
    *size = (uint32_t)g_db.size();
    return g_db.data();
  };
  test_plat::registered().driver_mode = [] { return g.driver_mode; };
  halphy_caldb_register_ops(&kOps);
  g_handles[1].phy_id = 1;
  g_board[496] = 0x1f;
  g_board[4188] = g_board[4216] = g_board[4344] = g_board[4374] = 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  std::memset(g_db.data(), 0, g_db.size());
  std::memset(g_host, 0, sizeof g_host);
  g.info = {};
  g.info.freq1 = u16(data + 2);
  g.info.freq2 = u16(data + 4);
  g.info.phy_mode = data[6];
  halphy_cal_calling_context = data[7] & 15;
  g.driver_mode = data[8];
  g.tx = data[9];
  g.rx = data[10];
  g.info.hw_mode = data[11] & 3;
  g.info.fcs_table = data[11] >> 2 & 1;
  g.flags = u32(data + 12);
  g.temps[0] = u16(data + 16);
  g.temps[1] = u16(data + 18);
  std::memcpy(g_db.data(), data + 20, 64);
  for (size_t at = kHeader; at + kPatch <= size; at += kPatch) {
    const uint32_t off = u32(data + at) % (uint32_t)(g_db.size() - 3);
    std::memcpy(g_db.data() + off, data + at + 4, 4);
  }
  halphy_caldb_ResetState();
  halphy_caldb = halphy_caldb_GetMemory();
  CalDBToHost = g_host;
  const uint32_t phy = data[11] >> 3 & 1;
  halphy_phy_handle* h = &g_handles[phy];
  halphy_caldb_CheckTempRecal(h, 0);
  halphy_caldb_CheckTempRecal(h, 1);
  const uint8_t ok[3] = {1, 0, 1};
  for (uint32_t type : {4u, 5u, 13u, 14u, 18u}) {
    halphy_caldb_SelectEntries(h, type);
    uint8_t need = 0;
    halphy_caldb_GetCalNeedStatus(h, 3, &need, type);
    uint16_t v = 0;
    halphy_caldb_GetRxdcoEntryVal(phy, 3, &v);
    (void)halphy_caldb_CheckRxdcoEntries(phy, 3, type);
    halphy_caldb_SetRxdcoEntryVal(h, 3, v);
    for (uint32_t c = 0; c < 2; ++c) {
      uint8_t* p = nullptr;
      halphy_caldb_GetMemDpdEntryPtrSel4(phy, g.info.fcs_table, c, &p);
      halphy_caldb_GetDpdEntryPtrSel2(phy, g.info.fcs_table, c, &p);
      halphy_caldb_IncDpdAttempts(phy, c, type);
      halphy_caldb_SetMemDpdEntryFlag(phy, c, data[0] & 7);
      (void)halphy_caldb_GetDpdEntryByte13(phy, c, type);
      uint8_t *a, *b, *t;
      halphy_caldb_GetCombCalStartAddrs(phy, c, data[1] & 1, &a, &b, &t);
      if (type == 5) {
        // The combined records as the host gave them back, restored into
        // the correction tables in every form.
        combCal_iq_record iq{};
        iq.phy_id = (uint8_t)phy;
        iq.chain = (uint8_t)c;
        iq.fcs_table = (uint8_t)(data[1] >> 1 & 1);
        iq.chan_flag9 = (uint8_t)(data[1] >> 2 & 1);
        iq.restore = 1;
        for (uint32_t form = 0; form < 4; ++form) {
          iq.direction = form & 1;
          iq.single_tap = (uint8_t)(form >> 1);
          combCal_write_iq_corr(&iq);
        }
        combCal_txlo_record lo{};
        lo.phy_id = (uint8_t)phy;
        lo.chain = (uint8_t)c;
        lo.fcs_table = iq.fcs_table;
        lo.chan_flag9 = iq.chan_flag9;
        lo.restore = 1;
        for (uint8_t mode = 0; mode < 2; ++mode) {
          lo.txlo_mode = mode;
          combCal_write_txlo_corr(&lo);
        }
      }
    }
    halphy_caldb_SetCalDoneStatus(phy, 3, ok, type);
    halphy_caldb_LatchCurEntries(phy, 3, type);
    calSmEntry e{};
    e.calType = (uint8_t)type;
    e.mode = 1;
    halphy_caldb_ReportCalDoneToHost(h, &e);
  }
  halphy_channel ch{u16(data), g.info.freq1, g.info.freq2, g.info.phy_mode, 0, 0, 0};
  uint32_t t = 0;
  (void)combCalReqTimeToCal(&ch, &t);
  (void)halphy_caldb_MemDpdRetryCheck(h);
  halphy_caldb_FillColdBootValidMasks();
  for (uint32_t bw = 0; bw < 3; ++bw) {
    halphy_cal_ColdBootCalRange(1, bw, 0);
    halphy_cal_ColdBootCalRange(0, bw, bw == 0);
  }
  halphy_caldb_CopyStoredStatusToHost();
  halphy_caldb_PrepareBwCalMasks(h);
  halphy_caldb_InitDpdValidMask(h);
  halphy_caldb = nullptr;
  CalDBToHost = nullptr;
  return 0;
}

// Fuzz target of the calibrations that restore from region 7: any contents
// of the shared record (the DC-offset records of the channel's rfsub, the
// ADC status words and stored values, and patches anywhere) through the
// DC-offset handler's selection and need status, its restore (the
// hardware read-back compared with the record) and take-over (the record's
// ranges and tables written to the chip) and the ADC restore, on any
// channel, chain mask, mode, calling context and driver mode.
// Input:
//   bytes 0-7    {u16 MHz, u8 phy mode, u8 chain mask, u8 DC-offset mode
//                (0, 1, 2 or 7 by bits 0-1), u8 calling context, u8 driver
//                mode, u8 flags (bit 0 latch first, bit 1 board byte 39)}
//   bytes 8-     patches {u32 offset (modulo the record size), u32 word}
// The firmware's register writes must stay in the PHY block and the RF
// windows (window offsets 0x280000 to 0x3FFFFF); its database writes inside
// the record, which ASan checks.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_os_boot.h"
#include "halphy/cal/cal_utility_rxdco_device.h"
#include "halphy/cal/halphy_cal.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_bdf.h"
#include "host/caldb/caldb_region.h"
#include "hw/sim_hw.h"
#include "tests/support/plat_ops_double.h"
#include "tests/support/rf_chip.h"

namespace {
constexpr size_t kHeader = 8, kPatch = 8;
constexpr uint32_t kRegsLow = 0x280000, kRegsEnd = 0x400000;
std::vector<uint8_t> g_db, g_board;
uint8_t g_mode;
uint16_t u16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_os::boot_once("fuzz_rxdco_restore");
  g_db.assign(host::caldb::kFileBytes, 0);
  test_plat::registered().host_mem_region = [](uint32_t r, uint32_t* size) -> void* {
    if (r != 7) return nullptr;
    *size = (uint32_t)g_db.size();
    return g_db.data();
  };
  test_plat::registered().driver_mode = [] { return g_mode; };
  test_rf::set_chip(0x4001, 0x200);
  halphy_attach();
  g_board.assign(HALPHY_BOARD_DATA_BYTES, 0);
  halphy_bdf_ctx.board_data = g_board.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  std::memset(g_db.data(), 0, g_db.size());
  for (size_t at = kHeader; at + kPatch <= size; at += kPatch) {
    const uint32_t off = u32(data + at) % (uint32_t)(g_db.size() - 3);
    std::memcpy(g_db.data() + off, data + at + 4, 4);
  }
  g_board[39] = data[7] >> 1 & 1;
  g_mode = data[6] & 7;
  halphy_phy_state_t& st = halphy_phy_state[0];
  st.tx_chainmask = st.rx_chainmask = data[3] & 3 ? data[3] & 3 : 3;
  st.cur_chan = {};
  st.cur_chan.mhz = st.cur_chan.band_center_freq1 = u16(data);
  st.cur_chan.phy_mode = data[2] & 15;
  halphy_caldb_ResetState();
  halphy_caldb = halphy_caldb_GetMemory();
  halphy_phy_handle* p = &halphy_phy_list.phys[0];
  sim::hw::set_access_log(true);
  sim::hw::clear_log();
  // The ADC restore (a record whose status words say both selects hold
  // weights; otherwise the ADC would calibrate, which is not the target).
  const host::caldb::region db{g_db.data()};
  if (db.adc_status(0) == 1 && db.adc_status(1) == 1) run_adc_cal(p);
  static const uint16_t kModes[4] = {0, 1, 2, 7};
  rxdco_cal_req r{};
  r.chain_mask = data[3] & 3;
  r.phy = p;
  r.phy_index = 0;
  r.is2g = st.cur_chan.mhz < 3000 ? 1 : 0;
  r.bw_class = data[2] >> 4 & 3;
  r.fcs_table = 0;
  r.mode16 = kModes[data[4] & 3];
  r.mode = r.mode16;
  rxdco_cal_out out{};
  // The engine of the stand-in finishes at once with mid-scale codes: a
  // needed calibration measures and ends; the restore paths are the target.
  halphy_cal_calling_context = data[5] % 12;
  halphy_caldb_SelectEntries(p, r.mode16 == 1 ? 18 : 4);
  if (data[7] & 1) halphy_caldb_LatchCurEntries(0, 3, r.mode16 == 1 ? 18 : 4);
  (void)rxdco_sm_run(&r, &out, r.mode16 == 1 ? 18 : 4);
  // Take-over and restore with the record's data, directly.
  for (uint32_t c = 0; c < 2; ++c)
    if (uint8_t* e = halphy_caldb_CurEntry(0, 0, c, 4, 0)) std::memcpy(&r.chain[c], e + RXDCO_REC_DATA, sizeof r.chain[c]);
  for (uint8_t op : {RXDCO_OP_READ_BACK, RXDCO_OP_WRITE, RXDCO_OP_OUT_ON, RXDCO_OP_RESTORE, RXDCO_OP_OUT_OFF}) {
    r.op = op;
    (void)rxdco_cal_dispatch(&r, &out);
  }
  for (const sim::hw::Write& w : sim::hw::writes())
    if (w.addr < sim::hw::win(kRegsLow) || w.addr >= sim::hw::win(kRegsEnd))
      fuzz_os::fail("fuzz_rxdco_restore", "a register write outside the PHY and RF registers");
  sim::hw::set_access_log(false);
  halphy_cal_calling_context = HALPHY_CAL_CTX_IDLE;
  halphy_caldb = nullptr;
  return 0;
}

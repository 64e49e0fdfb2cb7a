// Fuzz target of the board-data transmit power: any channel, CTL group,
// SAR state, host SAR rows, board CTL and SAR sections and transmit power
// request through the transmit power setting (the limit evaluation), then
// the power of every rate with every chain mask, the per-chain SAR limits
// and the host's rate-power query.
// Input:
//   bytes 0-11   the channel {u16 MHz, u16 centre 1, u16 centre 2, u8 phy
//                mode, u8 regulatory power, u8 antenna gain, u8 flags},
//                u8 CTL group byte, u8 transmit power flags
//   bytes 12-23  SAR: version, flags, enabled and index of chains 0 and 1,
//                host rows of chains 0 and 1 (3 bytes each; the last one is
//                also the forced power value)
//   bytes 24-47  six rate-power query words (u32 each)
//   bytes 48-    the board's CTL section (12264), then its SAR block (17552 on)
// With bit 1 of the transmit power flags set, bytes 48 on are instead the
// board's TPC sections (4440 on: pier lists, GLUT and detector records, OTP
// piers and offsets, gain steps, ALUT constants, GTX mask, entry counts),
// with the per-phy CLPC byte and flags and the modal CLPC defaults taken
// from the channel bytes, run through the per-channel TPC set-up on both
// phys and both segments and through the table builders of one detector
// record per band (byte 19 picks the 2.4 GHz record, byte 20 the 5 GHz one).
// The firmware runs on the fuzzer's thread: a fatal error ends the process.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "halphy/chip/kelvra_bdf.h"
#include "halphy/device/comDev_bdf.h"
#include "halphy/halphy_bdf.h"
#include "halphy/halphy_bdf_tpc.h"
#include "halphy/halphy_tpc.h"
#include "hw/sim_hw.h"
#include "tests/support/fw_boot.h"

namespace {
constexpr size_t kHeader = 48;
constexpr uint32_t kCtl = 12264, kCtlBytes = 2708, kSar = 17554, kSarBytes = 19160 - 17554;
constexpr uint32_t kTpc = 4440, kTpcBytes = 10240 - 4440;
constexpr uint32_t kPhySection = 1040, kPhySectionBytes = 144, kModal2g = 1824, kModal5g = 2080;
std::vector<uint8_t> g_board;
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// The board's TPC sections through the per-channel set-up and the builders.
void tables(const uint8_t* data, size_t size) {
  memcpy(&g_board[kTpc], data + kHeader, size - kHeader < kTpcBytes ? size - kHeader : kTpcBytes);
  halphy_tpc_ForgetAllChannelTables();  // a new board image
  for (uint32_t p = 0; p < 2; ++p) {
    g_board[kPhySection + kPhySectionBytes * p + 10] = data[9];
    g_board[kPhySection + kPhySectionBytes * p + 64] = data[10];
  }
  // The modal CLPC defaults and temperature window, and the board flags.
  for (uint32_t i = 0; i < 24; ++i) g_board[kModal2g + 53 + i] = g_board[kModal5g + 53 + i] = data[12 + (i % 12)];
  g_board[36] = data[13];
  g_board[37] = data[14];
  g_board[39] = data[15];
  g_board[493] = data[16];
  halphy_channel ch{};
  ch.mhz = (uint16_t)(data[0] | data[1] << 8);
  ch.band_center_freq1 = (uint16_t)(data[2] | data[3] << 8);
  ch.band_center_freq2 = (uint16_t)(data[4] | data[5] << 8);
  ch.phy_mode = data[6] & 15;
  for (uint32_t p = 0; p < 2; ++p) {
    halphy_phy_handle* phy = &halphy_phy_list.phys[p];
    halphy_phy_state[p].cur_chan = ch;
    halphy_phy_state[p].fcs_table = data[7] & 1;
    halphy_tpc_device_SetChannelTpc(phy, &ch, (uint32_t)(data[8] & 8) << 16, 1);
    halphy_tpc_device_GlutUpdate(phy, &ch, 0, nullptr, nullptr, 1);
    halphy_tpc_device_GetOnePointTpcOffset(phy, &ch, 0, 0, 0, data[8] & 3, 1);
    halphy_tpc_StopTimers(phy);
  }
  // One detector record of each band through the builders, picked by the
  // input (the records are alike to the builders; building every one of
  // them each input would only repeat the work).
  const uint32_t recs[2] = {5016, 7448}, n[2] = {14, 32};
  for (uint32_t b = 0; b < 2; ++b) {
    const uint8_t* rec = &g_board[recs[b] + HALPHY_TPC_REC_BYTES * (data[19 + b] % n[b])];
    for (uint32_t c = 0; c < 2; ++c) {
      uint8_t t[HALPHY_TPC_PLUT_BYTES];
      halphy_tpc_device_BuildPdadcPowerTable(rec, t, c, 0, (int8_t)data[17], data[18] & 7);
      int16_t values[HALPHY_TPC_ALUT_BINS];
      uint8_t indices[HALPHY_TPC_ALUT_BINS];
      halphy_tpc_device_BuildALUT(&halphy_phy_list.phys[0], rec, values, indices, 0, b == 0, c);
      (void)halphy_tpc_device_GetOtpPowerOffset(rec, b == 0, c);
    }
  }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  if (!test_boot::os_boot()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  halphy_attach();
  g_board.assign(HALPHY_BOARD_DATA_BYTES, 0);
  const size_t ctl = size - kHeader < kCtlBytes ? size - kHeader : kCtlBytes;
  memcpy(&g_board[kCtl], data + kHeader, ctl);
  if (size > kHeader + kCtlBytes) {
    const size_t n = size - kHeader - kCtlBytes < kSarBytes ? size - kHeader - kCtlBytes : kSarBytes;
    memcpy(&g_board[kSar], data + kHeader + kCtlBytes, n);
  }
  if (data[11] & 2) {
    g_board.assign(HALPHY_BOARD_DATA_BYTES, 0);
    halphy_bdf_ctx.board_data = g_board.data();
    sim::hw::set_hw_version(0x40010000);
    tables(data, size);
    return 0;
  }
  g_board[17552] = data[12] & 3;
  g_board[17553] = data[13];
  halphy_bdf_ctx.board_data = g_board.data();
  g_halphy_bdf_ops = &halphy_bdf_ops;
  sim::hw::set_hw_version(data[13] & 0x80 ? 0x40050000 : 0x40010000);
  halphy_phy_handle* phy = &halphy_phy_list.phys[0];
  halphy_channel ch{};
  ch.mhz = (uint16_t)(data[0] | data[1] << 8);
  ch.band_center_freq1 = (uint16_t)(data[2] | data[3] << 8);
  ch.band_center_freq2 = (uint16_t)(data[4] | data[5] << 8);
  ch.phy_mode = data[6] & 15;
  ch.max_power = data[7];
  ch.max_antenna_gain = data[8];
  ch.flags = data[9];
  halphy_phy_state[phy->phy_id & 1].cur_chan = ch;
  halphy_bdf_ctx.ctl_group_5g = halphy_bdf_ctx.ctl_group_2g = data[10];
  for (uint32_t c = 0; c < 2; ++c) {
    halphy_bdf_sar_enabled[c] = data[14 + 2 * c] & 1;
    halphy_bdf_sar_index[c] = data[15 + 2 * c];
    halphy_bdf_SetHostSarLimits(data + 18 + 3 * c, c);
  }
  halphy_bdf_sar_v1_evaluated = 0;
  uint16_t out = 0;
  halphy_bdf_device_SetTransmitPower(phy, &ch, data[7], &out, data[11] & 5, data[23], 0, 1);
  for (uint32_t r = 0; r < HALPHY_BDF_RATES + 2; ++r)
    for (uint32_t m = 0; m < 16; ++m) {
      const uint32_t flags = m | (uint32_t)(data[11] & 0xe0) | (uint32_t)(data[11] & 0x18) << 10;
      (void)halphy_bdf_GetRateTPC(phy, nullptr, r, flags, r & 1 ? 10 : 0);
    }
  for (uint32_t c = 0; c < 3; ++c) {
    (void)halphyBdfComponentGetPerChainPrioSarLimit(data[6] & 1, c, &ch, 0);
    halphyBdfComponentSetChainSarReg(phy, c, data[6] & 1, &ch);
    for (uint32_t g = 0; g < 5; ++g) (void)halphyBdfComponentGetSar1RowLimit(g, c + 1, data[6] & 1);
  }
  halphyBdfComponentApplySarLimits(phy, data[6] & 1);
  const uint8_t* q = data + 24;
  (void)halphy_bdf_GetRatePower(le32(q), le32(q + 4), le32(q + 8), le32(q + 12), le32(q + 16), le32(q + 20));
  return 0;
}

// Fuzz target of the board's spur section and front-end bytes with any
// channel, and of the noise-immunity commands, poll period and listen
// threshold the host sets through the device parameters.
// Input:
//   bytes 0-6    the channel {u16 MHz, u16 centre 1, u8 phy mode (0-15),
//                u8 flags}, then bits 0-1 the bandwidth class register,
//                bits 2-3 the spur shift, bits 4-5 the OFDM exponent,
//                bit 6 driver mode 5, bit 7 RF chip variant 8
//   bytes 7-24   the board's antenna-switch byte (489) and bytes 499-515
//   bytes 25-176 the spur section (board offset 1444, 152 bytes)
//   bytes 177-   noise-immunity steps of 4 bytes {op, value, counts}: op % 6
//                picks a host level command, a CCK level command, the poll
//                period, the listen threshold, a reset or a measurement
// The firmware runs on the fuzzer's thread: a fatal error ends the process.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "halphy/chip/kelvra_spurMit.h"
#include "halphy/halphy_ani.h"
#include "halphy/halphy_bdf.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac_reset.h"
#include "tests/support/fw_boot.h"
#include "tests/support/plat_ops_double.h"
#include "tests/support/rf_chip.h"

namespace {
constexpr size_t kChan = 7, kFrontEnd = 18, kSection = 152, kHeader = kChan + kFrontEnd + kSection;
constexpr uint32_t kSpurSection = 1444, kPhyBlock = 0x300000;
std::vector<uint8_t> g_board;
uint8_t g_mode;
void poke(uint32_t off, uint32_t v) { sim::hw::poke(sim::hw::win(kPhyBlock + off), v); }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  if (!test_boot::os_boot()) std::abort();
  test_plat::registered().driver_mode = [] { return g_mode; };
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  test_rf::set_identity({.chip_id = 0x4001, .variant = data[6] >> 7 ? 8u : 0u});
  g_mode = data[6] >> 6 & 1 ? 5 : 0;
  halphy_attach();
  g_board.assign(HALPHY_BOARD_DATA_BYTES, 0);
  g_board[489] = data[kChan];
  memcpy(&g_board[499], data + kChan + 1, kFrontEnd - 1);
  memcpy(&g_board[kSpurSection], data + kChan + kFrontEnd, kSection);
  halphy_bdf_ctx.board_data = g_board.data();
  halphy_channel ch{};
  ch.mhz = (uint16_t)(data[0] | data[1] << 8);
  ch.band_center_freq1 = (uint16_t)(data[2] | data[3] << 8);
  ch.phy_mode = data[4] & 15;
  ch.flags = data[5];
  poke(0x46300, data[6] & 3);
  poke(0x46304, (data[6] >> 2 & 3u) << 5);
  poke(0x46310, data[6] >> 4 & 3);
  halphy_phy_handle* h = &halphy_phy_list.phys[0];
  halphy_phy_state[0].spur_ctrl = data[5] & 1;
  halphy_spurMit_device_SetSpurMitigationOfdm_Cck(h, &ch, 1);
  halphy_spurMit_device_SetSpurMitigationOfdm_Cck(h, &ch, 0);

  halphy_ani_Enable(h, 1);
  for (size_t i = kHeader; i + 4 <= size; i += 4) {
    const uint8_t op = data[i] % 6, v = data[i + 1];
    const uint16_t w = (uint16_t)(data[i + 2] | data[i + 3] << 8);
    switch (op) {
      case 0: halphy_ani_device_Control(h, v); break;
      case 1: halphy_ani_device_SetImmunityLevel(h, v); break;
      case 2: halphy_ani_SetPollPeriod(h, w); break;
      case 3: halphy_ani_SetListenThreshold(h, w); break;
      case 4: halphy_ani_device_AniReset(h, v & 1, &ch, w); break;
      default:
        sim::clock_advance_us(1000ull * v);
        sim::hw::mac::set_phy_err_counts(0, (uint32_t)w << 8, w);
        halphy_ani_Process(h);
        break;
    }
  }
  halphy_bdf_ctx.board_data = nullptr;
  return 0;
}

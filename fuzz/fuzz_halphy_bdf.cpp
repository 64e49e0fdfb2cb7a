// Fuzz target of the board data: any board image through the bring-up (its
// checksum fixed by the harness, so that the image reaches the
// initialisation), then the board values of channels and the factory-test
// edits with any index and row.
// Input:
//   byte 0       bits 0-1 the RF chip (0x4001, 0x4002, 0x4007, 0x4019),
//                bits 2-4 its efuse variant
//   bytes 1-12   four channel records {u16 MHz, u8 phy mode, u8 flags}
//                used for the override list, the channel check and RSSI
//   bytes 13-20  two factory-test edits {is2g, index, row, value}
//   bytes 21-    copied over the builder's default image from offset 0
// The firmware runs on the fuzzer's thread: a fatal error ends the process.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "halphy/halphy_bdf.h"
#include "host/bdf/bdf_image.h"
#include "tests/support/fw_boot.h"
#include "tests/support/rf_chip.h"

namespace {
constexpr uint32_t kChips[4] = {0x4001, 0x4002, 0x4007, 0x4019};
constexpr size_t kHeader = 21;
std::vector<uint8_t> g_img;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  if (!test_boot::os_boot()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  test_rf::set_identity({.chip_id = kChips[data[0] & 3], .variant = (uint32_t)(data[0] >> 2 & 7)});
  g_img = host::bdf::default_image();
  const size_t n = size - kHeader < g_img.size() ? size - kHeader : g_img.size();
  memcpy(g_img.data(), data + kHeader, n);
  host::bdf::refresh_checksum(g_img);
  halphy_attach();
  uint8_t mac[6], reg_flag;
  halphy_bdf_reg_tables tables;
  if (!halphy_bdf_BringUp(g_img.data(), mac, &reg_flag, &tables)) return 0;
  halphy_phy_handle* h = &halphy_phy_list.phys[0];
  for (uint32_t i = 0; i < 4; ++i) {
    const uint8_t* c = data + 1 + 4 * i;
    halphy_channel& ch = halphy_phy_state[0].cur_chan;
    ch = {};
    ch.mhz = ch.band_center_freq1 = (uint16_t)(c[0] | c[1] << 8);
    ch.phy_mode = c[2];
    ch.flags = c[3];
    halphy_bdf_ApplyRegOverrides(h, 0, &ch);
    halphy_bdf_ApplyRegOverrides(h, 1, &ch);
    (void)halphy_bdf_IsChannelSupported(ch.mhz, 0);
    (void)halphy_bdf_RssiToDbm(h, (int8_t)c[3], ch.phy_mode, ch.mhz, c[2]);
    (void)halphyGtxIsEnable(c[3] & 1, 0);
    (void)halphy_bdf_CallOp59(h);
  }
  uint32_t rec[10];
  halphy_bdf_GetHalRegCapabilities(h, rec);
  for (uint32_t i = 0; i < 2; ++i) {
    const uint8_t* e = data + 13 + 4 * i;
    (void)halphy_bdf_SetOtpCalEntry(e[0] & 1, e[1], e[2], e[3]);
    (void)halphy_bdf_ClearOtpCalRow(e[0] & 1, e[1], e[2]);
    (void)halphy_bdf_SetFreqPierEntry(e[0] & 1, e[1], e[3], e[2] & 1);
    halphy_bdf_ClearFreqPierList(e[0] & 1, e[1], e[2] & 1);
    (void)halphy_bdf_SetFreqList32Entry(e[0] & 1, e[1], e[3], e[2]);
    halphy_bdf_ClearFreqList32(e[0] & 1, e[1], e[2]);
    (void)halphy_bdf_SetSarIndex(e[0] >> 1 & 1, e[1], e[2]);
  }
  halphy_bdf_UpdateChecksum();
  return 0;
}

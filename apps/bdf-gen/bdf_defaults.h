// The default board-data file of wlan-sim: 26328 bytes, little-endian, whose
// 16-bit words XOR to 0xFFFF (the firmware's checksum rule for board data).
//
// Layout (offsets in bytes; every value a documented default):
//   0x0000 u16  checksum word: chosen so that all words XOR to 0xFFFF
//   0x0002 u16  template version                 1
//   0x0004 u32  file length                      26328
//   0x0008 u32  board flags                      0
//   0x000C u8   capability byte                  0x02 (bit 1: MCS capability)
//   0x000D u8   flag byte                        0
//   0x000E u8   number of MACs                   2
//   0x000F u8   reserved                         0
//   0x0010 u8[6] MAC address                     02:03:7F:00:00:01
//   0x0016 u16  regulatory domain                0x0000 (world)
//   0x0018 u8[14] 2.4 GHz target power, 0.5 dBm  34 (17 dBm) per channel 1..14
//   0x0026 u8[25] 5 GHz target power, 0.5 dBm    30 (15 dBm) per channel group
//   0x003F ...   zero up to the end
#pragma once
#include <cstdint>
#include <vector>

namespace bdf_gen {

constexpr uint32_t kBoardFileSize = 26328;
constexpr uint16_t kChecksum = 0xFFFF;

inline std::vector<uint8_t> default_board_file() {
  std::vector<uint8_t> f(kBoardFileSize, 0);
  auto put16 = [&](size_t off, uint16_t v) {
    f[off] = (uint8_t)v;
    f[off + 1] = (uint8_t)(v >> 8);
  };
  auto put32 = [&](size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[off + i] = (uint8_t)(v >> (8 * i));
  };
  put16(0x02, 1);
  put32(0x04, kBoardFileSize);
  put32(0x08, 0);
  f[0x0C] = 0x02;
  f[0x0D] = 0;
  f[0x0E] = 2;
  const uint8_t mac[6] = {0x02, 0x03, 0x7F, 0x00, 0x00, 0x01};
  for (int i = 0; i < 6; ++i) f[0x10 + i] = mac[i];
  put16(0x16, 0);
  for (int i = 0; i < 14; ++i) f[0x18 + i] = 34;
  for (int i = 0; i < 25; ++i) f[0x26 + i] = 30;
  uint16_t x = 0;
  for (size_t i = 2; i < f.size(); i += 2) x ^= (uint16_t)(f[i] | (f[i + 1] << 8));
  put16(0x00, (uint16_t)(x ^ kChecksum));
  return f;
}

}  // namespace bdf_gen

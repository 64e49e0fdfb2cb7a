// Channel/frequency conversion tables and CRC-32 check values.
#include <gtest/gtest.h>

#include <cstring>

#include "os/wlan_chan_freq.h"
#include "os/wlan_crc32.h"

namespace {

struct ChanFreq {
  int32_t chan;
  uint32_t freq;
};

TEST(ChannelConversion, ChannelToFrequencyEveryBand) {
  const ChanFreq rows[] = {
      {1, 2412},  {6, 2437},  {13, 2472},  {14, 2484},  {0, 2407},  {-1, 2402},  // 2.4 GHz
      {15, 2512}, {16, 2532}, {26, 2732},                                       // 20 MHz numbering
      {27, 5135}, {36, 5180}, {100, 5500}, {165, 5825}, {196, 5980},            // 5 GHz
  };
  for (const auto& r : rows) EXPECT_EQ(wlan_chan_to_freq(r.chan), (int32_t)r.freq) << "channel " << r.chan;
}

TEST(ChannelConversion, FrequencyToChannelEveryBand) {
  const ChanFreq rows[] = {
      // 2.4 GHz; below the base the signed formula truncates toward zero.
      {1, 2412}, {13, 2472}, {14, 2484}, {0, 2407}, {-1, 2402}, {0, 2403}, {-481, 0},
      // Above 2484 up to 2999: 20 MHz steps from 2512.
      {15, 2512}, {16, 2532}, {15, 2500}, {14, 2490}, {14, 2485}, {39, 2999},
      // 3000 to 4900 use the same 20 MHz formula.
      {39, 3000}, {134, 4900},
      // 4.9 GHz half-megahertz numbering (2 and 7 stand for x.5).
      {5, 4942}, {10, 4945}, {15, 4947}, {50, 4965}, {2, 4941}, {98, 4989},
      // 4901 to 5000 outside the half-channel range: 5 MHz steps from 4000.
      {180, 4901}, {188, 4940}, {198, 4990}, {200, 5000},
      // 5 GHz.
      {0, 5001}, {36, 5180}, {165, 5825},
  };
  for (const auto& r : rows) EXPECT_EQ(wlan_freq_to_chan(r.freq), r.chan) << "frequency " << r.freq;
  EXPECT_EQ(wlan_freq_to_chan(0xffffffffu), 858992459);
}

TEST(ChannelConversion, U16FormUsesLowBitsOnly) {
  EXPECT_EQ(wlan_freq_to_chan_u16(0x10000u + 2412), 1);
  EXPECT_EQ(wlan_freq_to_chan_u16(0xabcd0000u + 5180), 36);
}

TEST(ChannelConversion, RoundTripOverTheChannelRanges) {
  for (int32_t c = 1; c <= 26; ++c) EXPECT_EQ(wlan_freq_to_chan((uint32_t)wlan_chan_to_freq(c)), c);
  for (int32_t c = 201; c <= 255; ++c) EXPECT_EQ(wlan_freq_to_chan((uint32_t)wlan_chan_to_freq(c)), c);
}

// Independent bitwise reference: one bit per step, no table.
uint32_t crc32_bitwise(const uint8_t* p, size_t n) {
  uint32_t c = 0xffffffffu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return ~c;
}

TEST(Crc32, StandardCheckValues) {
  struct {
    const char* text;
    uint32_t crc;
  } rows[] = {
      {"123456789", 0xcbf43926u},
      {"a", 0xe8b7be43u},
      {"abc", 0x352441c2u},
      {"The quick brown fox jumps over the lazy dog", 0x414fa339u},
  };
  for (const auto& r : rows)
    EXPECT_EQ(wlan_crc32(0xffffffffu, reinterpret_cast<const uint8_t*>(r.text), (uint32_t)std::strlen(r.text)), r.crc)
        << r.text;
}

TEST(Crc32, EmptyInputReturnsComplementOfStart) {
  EXPECT_EQ(wlan_crc32(0xffffffffu, nullptr, 0), 0u);
  EXPECT_EQ(wlan_crc32(0x12345678u, nullptr, 0), ~0x12345678u);
}

TEST(Crc32, MatchesBitwiseReferenceOnAllByteValues) {
  uint8_t buf[512];
  for (size_t i = 0; i < sizeof buf; ++i) buf[i] = (uint8_t)(i * 7 + (i >> 8));
  for (size_t n : {1u, 2u, 3u, 255u, 256u, 511u, 512u}) EXPECT_EQ(wlan_crc32(0xffffffffu, buf, (uint32_t)n), crc32_bitwise(buf, n));
}

TEST(Crc32, ChainsWhenTheCallerPassesTheComplementBack) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>("123456789");
  const uint32_t first = wlan_crc32(0xffffffffu, p, 4);
  EXPECT_EQ(wlan_crc32(~first, p + 4, 5), 0xcbf43926u);
}

}  // namespace

// The MAC model's air log: bounded, it keeps the latest PPDUs in order and
// counts the ones it let go, so that a long run nobody reads stays flat.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hw/sim_hw.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_sched.h"

namespace {

namespace sched = sim::hw::mac::sched;

uint32_t tag_of(const sched::Ppdu& pp) {
  return pp.data.size() < 28 ? 0xffffffffu
                             : (uint32_t)pp.data[24] | pp.data[25] << 8 | pp.data[26] << 16 | (uint32_t)pp.data[27] << 24;
}

TEST(MacAirLog, KeepsTheLatestPpdusInOrderAndCountsTheRest) {
  sim::hw::reset();
  sim::hw::mac::install();
  // Far more frames than a capture between two reads ever holds.
  constexpr uint32_t kSent = 40000;
  std::vector<uint8_t> f(28, 0);
  f[0] = 0x80;  // a beacon: 24 header bytes, then the frame's number
  for (uint32_t i = 0; i < kSent; ++i) {
    for (int b = 0; b < 4; ++b) f[24 + b] = (uint8_t)(i >> (8 * b));
    sched::air_send(0, f);
  }
  const std::vector<sched::Ppdu> log = sched::ppdus(0);
  ASSERT_FALSE(log.empty());
  EXPECT_LE(log.size(), 16384u);
  EXPECT_GE(log.size(), 8192u);
  EXPECT_EQ(kSent, log.size() + sched::dropped_ppdus(0));
  // The newest frames, none missing between them.
  for (size_t k = 0; k < log.size(); ++k) ASSERT_EQ(kSent - log.size() + k, tag_of(log[k])) << k;
  EXPECT_EQ(0u, sched::dropped_ppdus(1));
  // Emptied by its reader, it fills again from there.
  sched::clear_ppdus(0);
  sched::air_send(0, f);
  EXPECT_EQ(1u, sched::ppdus(0).size());
}

}  // namespace

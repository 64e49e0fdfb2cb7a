// The firmware's log macros: a word message of up to four arguments reads
// back as the same text as the printf-style line of the same format, and
// neither is recorded below the enabled level.
#include <gtest/gtest.h>

#include <string>

#include "core/sim_core.h"
#include "os/wlan_log.h"

namespace {

std::string last_text() {
  auto lines = sim::diag_lines();
  return lines.empty() ? std::string("<none>") : lines.back().text;
}

TEST(WlanLog, WordMessagesReadAsTheirPrintfLines) {
  sim::diag_clear();
  const uint32_t c = 1, st = 0, rfsub = 6, bw = 2, mask = 3;
  const int32_t neg = -7;
  WLAN_MSG(MSG_LEGACY_MED, "chain %d status %d rfsub %d bw %d", c, st, rfsub, bw);
  EXPECT_EQ("chain 1 status 0 rfsub 6 bw 2", last_text());
  WLAN_PRINTF(MSG_LEGACY_MED, "chain %d status %d rfsub %d bw %d", c, st, rfsub, bw);
  EXPECT_EQ("chain 1 status 0 rfsub 6 bw 2", last_text());
  WLAN_MSG(MSG_LEGACY_HIGH, "mask 0x%x %d %u %d", mask, neg, 0xffffffffu, (uint32_t)-1);
  EXPECT_EQ("mask 0x3 -7 4294967295 -1", last_text());
  WLAN_MSG(MSG_LEGACY_MED, "no arguments");
  EXPECT_EQ("no arguments", last_text());
  EXPECT_EQ(4u, sim::diag_lines().size());

  const uint32_t level = sim::diag_level();
  sim::diag_set_level(MSG_LEGACY_HIGH);
  WLAN_MSG(MSG_LEGACY_MED, "filtered %d %d %d %d", 1, 2, 3, 4);
  sim::diag_set_level(level);
  EXPECT_EQ(4u, sim::diag_lines().size());
  EXPECT_FALSE(sim::diag_contains("filtered"));
}

}  // namespace

// The diag stand-in: messages are recorded (descriptor, arguments, tick
// count) into a fixed ring and made into text only by the readers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/sim_core.h"
#include "msg.h"

namespace {

std::string last_text() {
  auto lines = sim::diag_lines();
  return lines.empty() ? std::string("<none>") : lines.back().text;
}

TEST(Diag, WordAndPrintfMessagesReadBackAsText) {
  sim::diag_clear();
  struct Case {
    std::function<void()> send;
    const char* text;
  };
  const int neg = -5;
  const long long big = 0x123456789abLL;
  const Case cases[] = {
      {[] { MSG(MSG_SSID_WLAN, MSG_LEGACY_HIGH, "plain 100%% text"); }, "plain 100% text"},
      {[] { MSG_3(MSG_SSID_WLAN, MSG_LEGACY_ERROR, "x=%x u=%u d=%d", 0xbeef, 7, -3); }, "x=beef u=7 d=-3"},
      {[] { MSG_2(MSG_SSID_WLAN, MSG_LEGACY_HIGH, "wide %#010x %5u|", 0x1f, 42); }, "wide 0x0000001f    42|"},
      // A word message has no strings; a 64-bit conversion takes two words, low first.
      {[] { MSG_3(MSG_SSID_WLAN, MSG_LEGACY_HIGH, "%s %llx", 1, 0x89abcdef, 0x1234); }, "(str) 123489abcdef"},
      {[] {
         static const msg_const_type c = {{1, MSG_SSID_WLAN, MSG_LEGACY_MED}, "var %u %u %u %u %u", __FILE__};
         msg_v2_send_var(&c, 5, 1, 2, 3, 4, 5);
       },
       "var 1 2 3 4 5"},
      {[=] { MSG_SPRINTF(MSG_SSID_WLAN, MSG_LEGACY_HIGH, "%d %lld %lu %c %s", neg, big, 9ul, 'k', "lit"); },
       "-5 1250999896491 9 k lit"},
      {[] { MSG_SPRINTF(MSG_SSID_WLAN, MSG_LEGACY_HIGH, "[%*d] [%-4s] [%.2s] [%s]", 4, 7, "ab", "xyz", (char*)nullptr); },
       "[   7] [ab  ] [xy] [(null)]"},
      {[] { MSG_SPRINTF(MSG_SSID_WLAN, MSG_LEGACY_HIGH, "%hu %hhx %zu %p", 70000, 0x1ff, (size_t)3, (void*)0x10); },
       "4464 ff 3 0x10"},
      {[] { MSG_SPRINTF(MSG_SSID_WLAN, MSG_LEGACY_HIGH, "%.3f %g", 1.5, 0.25); }, "1.500 0.25"},
  };
  for (const Case& c : cases) {
    c.send();
    EXPECT_EQ(c.text, last_text());
  }
  EXPECT_EQ(std::size(cases), sim::diag_lines().size());
  EXPECT_TRUE(sim::diag_contains("u=7 d=-3"));
  EXPECT_FALSE(sim::diag_contains("never sent"));
}

TEST(Diag, StringArgumentsAreCopiedAtTheCallAndCutAtTheRecordsRoom) {
  sim::diag_clear();
  char name[32];
  std::snprintf(name, sizeof name, "thread %d", 3);
  MSG_SPRINTF(MSG_SSID_WLAN, MSG_LEGACY_HIGH, "%s: %s stopped", name, "WLAN RT");
  std::memset(name, 'X', sizeof name - 1);  // the sender's buffer is gone
  name[sizeof name - 1] = 0;
  EXPECT_EQ("thread 3: WLAN RT stopped", last_text());

  // All strings of one message share 256 bytes: a 300-character string is
  // cut at 255 and the string after it reads empty.
  std::string long_arg(300, 'a');
  MSG_SPRINTF(MSG_SSID_WLAN, MSG_LEGACY_HIGH, "<%s|%s>", long_arg.c_str(), "after");
  EXPECT_EQ("<" + std::string(255, 'a') + "|>", last_text());

  // More arguments than a record holds: the text is made at once.
  MSG_SPRINTF(MSG_SSID_WLAN, MSG_LEGACY_HIGH, "%u %u %u %u %u %u %u %u %u %u %u %u %u %s", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
              11, 12, 13, name + 28);
  EXPECT_EQ("1 2 3 4 5 6 7 8 9 10 11 12 13 XXX", last_text());
}

TEST(Diag, MessagesBelowTheLevelAreNotRecorded) {
  sim::diag_clear();
  EXPECT_EQ((uint32_t)MSG_LEGACY_MED, sim::diag_level());
  const uint64_t before = sim::diag_recorded();
  MSG_1(MSG_SSID_WLAN, MSG_LEGACY_LOW, "low %u", 1);
  MSG_SPRINTF(MSG_SSID_WLAN, MSG_LEGACY_LOW, "low %s", "sprintf");
  EXPECT_EQ(before, sim::diag_recorded());
  EXPECT_EQ(0, msg_status(MSG_SSID_WLAN, MSG_LEGACY_LOW));
  EXPECT_EQ(1, msg_status(MSG_SSID_WLAN, MSG_LEGACY_MED));

  sim::diag_set_level(MSG_LEGACY_LOW);
  MSG_1(MSG_SSID_WLAN, MSG_LEGACY_LOW, "low %u", 2);
  EXPECT_EQ("low 2", last_text());
  sim::diag_set_level(MSG_LEGACY_ERROR);
  MSG(MSG_SSID_WLAN, MSG_LEGACY_HIGH, "high");
  MSG(MSG_SSID_WLAN, MSG_LEGACY_FATAL, "fatal");
  auto lines = sim::diag_lines();
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("fatal", lines[1].text);
  EXPECT_EQ((uint32_t)MSG_LEGACY_FATAL, lines[1].ss_mask);
  EXPECT_EQ(MSG_SSID_WLAN, lines[1].ss_id);
  sim::diag_set_level(sim::kDiagDefaultLevel);
}

TEST(Diag, TheRingKeepsTheLastMessagesWithTheirTickCount) {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  sim::clock_advance_us(1000);
  for (uint32_t i = 0; i < 5000; ++i) MSG_1(MSG_SSID_WLAN, MSG_LEGACY_HIGH, "n %u", i);
  auto lines = sim::diag_lines();
  ASSERT_EQ(4096u, lines.size());
  EXPECT_EQ("n 904", lines.front().text);
  EXPECT_EQ("n 4999", lines.back().text);
  EXPECT_EQ(sim::us_to_ticks(1000), lines.back().ticks);
  sim::diag_clear();
  sim::clock_advance_us(10);
  MSG(MSG_SSID_WLAN, MSG_LEGACY_HIGH, "after clear");
  lines = sim::diag_lines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(sim::us_to_ticks(1010), lines[0].ticks);
}

TEST(Diag, ConcurrentSendersAndReadersSeeOnlyWholeRecords) {
  sim::diag_clear();
  constexpr uint32_t kThreads = 8, kEach = 500;
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!stop) {
      for (const auto& l : sim::diag_lines()) {
        unsigned t, n, t2, n2;
        char s[16];
        if (std::sscanf(l.text.c_str(), "t%u n%u %15s t%u n%u", &t, &n, s, &t2, &n2) != 5 || t != t2 || n != n2 ||
            std::strcmp(s, "str") != 0)
          ++torn;
      }
    }
  });
  std::vector<std::thread> senders;
  for (uint32_t t = 0; t < kThreads; ++t)
    senders.emplace_back([t] {
      for (uint32_t n = 0; n < kEach; ++n)
        MSG_SPRINTF(MSG_SSID_WLAN, MSG_LEGACY_HIGH, "t%u n%u %s t%u n%u", t, n, "str", t, n);
    });
  for (auto& s : senders) s.join();
  stop = true;
  reader.join();
  EXPECT_EQ(0, torn.load());
  auto lines = sim::diag_lines();
  ASSERT_EQ(kThreads * kEach, lines.size());
  std::vector<uint32_t> next(kThreads, 0);  // each sender's messages in its order
  for (const auto& l : lines) {
    unsigned t, n;
    ASSERT_EQ(2, std::sscanf(l.text.c_str(), "t%u n%u", &t, &n));
    ASSERT_LT(t, kThreads);
    EXPECT_EQ(next[t]++, n);
  }
}

}  // namespace

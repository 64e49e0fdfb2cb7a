// Recorders of the platform stand-in keep only their last entries, so that
// a process that runs for ever (thousands of restarts) stays bounded.
#include <gtest/gtest.h>

#include <string>

#include "ULogFront.h"
#include "core/sim_npa.h"
#include "core/sim_ulog.h"
#include "npa.h"

namespace {

TEST(Recorders, NpaKeepsTheLastRequestsPerResourceAndRefusesDestroyedClients) {
  npa_client_handle c = npa_create_sync_client_ex("/test/res", "rec", NPA_CLIENT_REQUIRED, 0, nullptr);
  ASSERT_NE(nullptr, c);
  for (uint32_t v = 0; v < 200; ++v) npa_issue_scalar_request(c, v);
  auto reqs = sim::npa_requests("/test/res");
  ASSERT_EQ(128u, reqs.size());
  EXPECT_EQ(72u, reqs.front().value);
  EXPECT_EQ(199u, reqs.back().value);
  EXPECT_EQ("rec", reqs.back().client);
  npa_destroy_client(c);
  npa_issue_scalar_request(c, 500);  // refused: not recorded
  reqs = sim::npa_requests("/test/res");
  EXPECT_EQ(sim::NpaRequest::Destroy, reqs.back().kind);
  EXPECT_EQ(0, sim::npa_client_count("/test/res"));
  // Many short-lived clients: each destroyed one leaves the count.
  for (int i = 0; i < 100; ++i) npa_destroy_client(npa_create_sync_client_ex("/test/res", "short", 0, 0, nullptr));
  npa_client_handle live = npa_create_sync_client_ex("/test/res", "live", 0, 0, nullptr);
  EXPECT_EQ(1, sim::npa_client_count("/test/res"));
  npa_issue_scalar_request(live, 7);
  EXPECT_EQ(7u, sim::npa_requests("/test/res").back().value);
}

TEST(Recorders, UlogIsARingOfTheLastRecords) {
  ULogHandle h = nullptr;
  ASSERT_EQ(ULOG_SUCCESS, ULogCore_LogCreate(&h, "ring test", 512, ULOG_MEMORY_LOCAL, ULOG_LOCK_OS, ULOG_INTERFACE_REALTIME));
  EXPECT_EQ(512u, sim::ulog_buffer_size("ring test"));
  for (int i = 0; i < 3000; ++i) ULogFront_RealTimePrintf(h, 1, "line %d of %Lu", i, 3000ull);
  auto lines = sim::ulog_lines("ring test");
  ASSERT_EQ(2048u, lines.size());
  EXPECT_EQ("line 952 of 3000", lines.front());
  EXPECT_EQ("line 2999 of 3000", lines.back());
  EXPECT_EQ(1, sim::ulog_count("ring test", "line 2999 "));
  EXPECT_FALSE(sim::ulog_contains("ring test", "line 951 "));
  ULogFront_RealTimeString(h, std::string(300, 'z').c_str());  // cut at 255 characters
  EXPECT_EQ(std::string(255, 'z'), sim::ulog_lines("ring test").back());
  sim::ulog_clear();
  EXPECT_TRUE(sim::ulog_lines("ring test").empty());
  ULogFront_RealTimeString(h, "after");
  EXPECT_EQ(std::vector<std::string>{"after"}, sim::ulog_lines("ring test"));
}

}  // namespace

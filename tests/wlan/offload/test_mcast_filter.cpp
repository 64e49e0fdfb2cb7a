// The multicast address filter: the hooks of the first and last address,
// per-address filter values, the hash-filter switch at 24 addresses, the
// list command bounded by its array, and the match of received frames.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "wlan/offload/wlan_mcast_filter_offload.h"

namespace {

// What the table asked of the offload manager and the MAC, as text.
std::vector<std::string> g_calls;

std::string mac_str(const uint8_t* a) {
  char b[18];
  std::snprintf(b, sizeof b, "%02x:%02x:%02x:%02x:%02x:%02x", a[0], a[1], a[2], a[3], a[4], a[5]);
  return b;
}

const wlan_mcast_filter_ops kOps = {
    [](uint8_t v) { g_calls.push_back("register " + std::to_string(v)); },
    [](uint8_t v) { g_calls.push_back("deregister " + std::to_string(v)); },
    [](uint8_t v, uint8_t value, const uint8_t* addr) {
      g_calls.push_back("add " + std::to_string(v) + " " + std::to_string(value) + (addr ? " " + mac_str(addr) : ""));
    },
    [](uint8_t v, uint8_t value) { g_calls.push_back("clear " + std::to_string(v) + " " + std::to_string(value)); },
    [](uint8_t v, uint32_t on) { g_calls.push_back("hash " + std::to_string(v) + " " + std::to_string(on)); },
};

struct McastFilter : ::testing::Test {
  wlan_mcast_filter_entry entries[32];
  wlan_mcast_filter_table t;
  void SetUp() override {
    g_calls.clear();
    wlan_mcast_filter_register_ops(&kOps);
    wlan_mcast_filter_table_init(&t, entries, 32);
  }
  void TearDown() override { wlan_mcast_filter_register_ops(nullptr); }
};

std::vector<uint8_t> group(uint8_t n) { return {0x01, 0x00, 0x5e, 0x00, 0x01, n}; }

// An Ethernet II IPv4 frame to dst (MAC) and dst_ip.
std::vector<uint8_t> ipv4(const std::vector<uint8_t>& dst, std::vector<uint8_t> dst_ip) {
  std::vector<uint8_t> f(60, 0);
  std::copy(dst.begin(), dst.end(), f.begin());
  f[6] = 0x02, f[11] = 0x09;
  f[12] = 0x08, f[13] = 0x00, f[14] = 0x45;
  std::copy(dst_ip.begin(), dst_ip.end(), f.begin() + 30);
  return f;
}

}  // namespace

// The first address hooks the vdev and switches the hash filter on; each
// address takes the next free filter value from 14; the last delete unhooks.
TEST_F(McastFilter, FirstAndLastAddress) {
  ASSERT_EQ(wlan_mcast_filter_add(&t, 1, group(1).data()), 0);
  ASSERT_EQ(wlan_mcast_filter_add(&t, 1, group(2).data()), 0);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"register 1", "add 1 13", "add 1 14 01:00:5e:00:01:01", "hash 1 1",
                                               "add 1 15 01:00:5e:00:01:02"}));
  // The same address again, and an unknown delete: nothing.
  g_calls.clear();
  EXPECT_EQ(wlan_mcast_filter_add(&t, 1, group(2).data()), -1);
  EXPECT_EQ(wlan_mcast_filter_del(&t, 1, group(3).data()), -1);
  EXPECT_EQ(wlan_mcast_filter_del(&t, 2, group(1).data()), -1);  // another vdev's
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(wlan_mcast_filter_vdev_count(&t, 1), 2u);
  // A freed value is reused by the next address.
  ASSERT_EQ(wlan_mcast_filter_del(&t, 1, group(1).data()), 0);
  ASSERT_EQ(wlan_mcast_filter_add(&t, 1, group(4).data()), 0);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"clear 1 14", "add 1 14 01:00:5e:00:01:04"}));
  g_calls.clear();
  wlan_mcast_filter_vdev_reset(&t, 1);
  // Table order: the reused first entry holds 14.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"clear 1 14", "clear 1 15", "clear 1 13", "hash 1 0", "deregister 1"}));
  EXPECT_EQ(wlan_mcast_filter_vdev_count(&t, 1), 0u);
}

// The 24th address switches the hash filter off without a filter of its
// own; deleting one of 24 switches it back on.
TEST_F(McastFilter, HashSwitchAt24) {
  for (uint8_t i = 1; i <= 23; ++i) ASSERT_EQ(wlan_mcast_filter_add(&t, 0, group(i).data()), 0);
  EXPECT_EQ(g_calls.back(), "add 0 36 01:00:5e:00:01:17");  // the 23rd takes the last value
  g_calls.clear();
  ASSERT_EQ(wlan_mcast_filter_add(&t, 0, group(24).data()), 0);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"hash 0 0"}));
  g_calls.clear();
  ASSERT_EQ(wlan_mcast_filter_add(&t, 0, group(25).data()), 0);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"hash 0 0"}));
  g_calls.clear();
  ASSERT_EQ(wlan_mcast_filter_del(&t, 0, group(25).data()), 0);  // 24 left: still off
  EXPECT_TRUE(g_calls.empty());
  ASSERT_EQ(wlan_mcast_filter_del(&t, 0, group(24).data()), 0);  // 23 left
  EXPECT_EQ(g_calls, (std::vector<std::string>{"hash 0 1"}));
  // Other vdevs count on their own.
  g_calls.clear();
  ASSERT_EQ(wlan_mcast_filter_add(&t, 3, group(1).data()), 0);
  EXPECT_EQ(g_calls[2], "add 3 14 01:00:5e:00:01:01");
}

// The list command: operations 1 to 4, its count bounded by the records
// the array really holds.
TEST_F(McastFilter, ListCommand) {
  std::vector<uint8_t> list(3 * 8, 0);
  for (uint8_t i = 0; i < 3; ++i) std::memcpy(&list[i * 8], group(i + 1).data(), 6);
  EXPECT_EQ(wlan_mcast_filter_apply_list(&t, 1, 4, 3, list.data(), 24), 3);
  EXPECT_EQ(wlan_mcast_filter_vdev_count(&t, 1), 3u);
  // A count above the array's records changes nothing.
  EXPECT_EQ(wlan_mcast_filter_apply_list(&t, 1, 3, 4, list.data(), 24), -1);
  EXPECT_EQ(wlan_mcast_filter_apply_list(&t, 1, 4, 3, list.data(), 23), -1);
  EXPECT_EQ(wlan_mcast_filter_apply_list(&t, 1, 4, 0xFFFFFFFFu, list.data(), 24), -1);
  EXPECT_EQ(wlan_mcast_filter_apply_list(&t, 1, 2, 1, nullptr, 0), -1);
  EXPECT_EQ(wlan_mcast_filter_vdev_count(&t, 1), 3u);
  EXPECT_EQ(wlan_mcast_filter_apply_list(&t, 1, 3, 1, list.data(), 24), 1);  // delete the first
  EXPECT_EQ(wlan_mcast_filter_vdev_count(&t, 1), 2u);
  EXPECT_EQ(wlan_mcast_filter_apply_list(&t, 1, 2, 1, list.data(), 24), 1);  // replace by the first
  EXPECT_EQ(wlan_mcast_filter_vdev_count(&t, 1), 1u);
  EXPECT_EQ(wlan_mcast_filter_apply_list(&t, 1, 5, 3, list.data(), 24), 0);  // unknown: nothing
  EXPECT_EQ(wlan_mcast_filter_vdev_count(&t, 1), 1u);
  EXPECT_EQ(wlan_mcast_filter_apply_list(&t, 1, 1, 99, nullptr, 0), 0);  // delete all needs no list
  EXPECT_EQ(wlan_mcast_filter_vdev_count(&t, 1), 0u);
}

// The match: joined groups, other groups, unicast frames carrying IP
// multicast when the vdev asks for it.
TEST_F(McastFilter, Match) {
  const std::vector<uint8_t> joined = {0x01, 0x00, 0x5e, 0x01, 0x01, 0x02};  // 239.129.1.2
  const std::vector<uint8_t> me = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
  std::vector<uint8_t> f = ipv4(joined, {239, 129, 1, 2});
  EXPECT_EQ(wlan_vdev_mcast_match(&t, 1, f.data(), 60, false), (uint32_t)WLAN_MCAST_MATCH_NA);  // no addresses
  ASSERT_EQ(wlan_mcast_filter_add(&t, 1, joined.data()), 0);
  const struct {
    const char* name;
    std::vector<uint8_t> frame;
    bool unicast_match;
    uint32_t expected;
  } rows[] = {
      {"joined group", ipv4(joined, {239, 129, 1, 2}), false, WLAN_MCAST_MATCH_JOINED},
      {"other group", ipv4(group(9), {239, 0, 1, 9}), false, WLAN_MCAST_MATCH_NOT_JOINED},
      {"unicast, flag clear", ipv4(me, {239, 129, 1, 2}), false, WLAN_MCAST_MATCH_NA},
      {"unicast 239.129.1.2", ipv4(me, {239, 129, 1, 2}), true, WLAN_MCAST_MATCH_JOINED},
      {"unicast 239.1.1.2 (same MAC)", ipv4(me, {239, 1, 1, 2}), true, WLAN_MCAST_MATCH_JOINED},
      {"unicast 239.129.1.3", ipv4(me, {239, 129, 1, 3}), true, WLAN_MCAST_MATCH_NOT_JOINED},
      {"unicast to a unicast IP", ipv4(me, {10, 0, 0, 1}), true, WLAN_MCAST_MATCH_NA},
      {"short frame", std::vector<uint8_t>(joined.begin(), joined.end()), false, WLAN_MCAST_MATCH_NA},
  };
  for (const auto& row : rows)
    EXPECT_EQ(wlan_vdev_mcast_match(&t, 1, row.frame.data(), (uint32_t)row.frame.size(), row.unicast_match),
              row.expected)
        << row.name;
  EXPECT_EQ(wlan_vdev_mcast_match(&t, 2, f.data(), 60, false), (uint32_t)WLAN_MCAST_MATCH_NA);  // other vdev
  // IPv6: 33:33 and the last four bytes of the destination.
  ASSERT_EQ(wlan_mcast_filter_add(&t, 1, std::vector<uint8_t>{0x33, 0x33, 0x00, 0x00, 0x00, 0xfb}.data()), 0);
  std::vector<uint8_t> v6(80, 0);
  std::memcpy(v6.data(), me.data(), 6);
  v6[12] = 0x86, v6[13] = 0xdd, v6[14] = 0x60;
  v6[38] = 0xff, v6[39] = 0x02, v6[53] = 0xfb;  // ff02::fb
  EXPECT_EQ(wlan_vdev_mcast_match(&t, 1, v6.data(), 80, true), (uint32_t)WLAN_MCAST_MATCH_JOINED);
  v6[53] = 0xfc;
  EXPECT_EQ(wlan_vdev_mcast_match(&t, 1, v6.data(), 80, true), (uint32_t)WLAN_MCAST_MATCH_NOT_JOINED);
  EXPECT_EQ(wlan_vdev_mcast_match(&t, 1, v6.data(), 53, true), (uint32_t)WLAN_MCAST_MATCH_NA);  // address cut
}

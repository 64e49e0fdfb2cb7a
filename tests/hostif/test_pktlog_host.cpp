// Host end of the packet log: the message and packet-info record parsers
// take what the bytes hold and refuse lengths and counts that disagree.
#include <gtest/gtest.h>

#include "host/wmi/wmi_host_pktlog.h"

namespace {

void put16(std::vector<uint8_t>& b, size_t off, uint16_t v) {
  b[off] = (uint8_t)v;
  b[off + 1] = (uint8_t)(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[off + i] = (uint8_t)(v >> (8 * i));
}
// A type-10 message holding records of the given payload lengths; the
// header's size and record count as given (defaults: what it holds).
std::vector<uint8_t> message(const std::vector<uint16_t>& lens, int size = -1, int count = -1) {
  std::vector<uint8_t> payload;
  for (uint16_t l : lens) {
    std::vector<uint8_t> r(16 + l, 0xab);
    put16(r, 0, 0x1000);
    put16(r, 2, 7);
    r[4] = 10;
    r[5] = 0xfd;   // MAC id 1, reserved bits set
    put16(r, 6, l);
    put32(r, 8, 0x11223344);
    put32(r, 12, 3);
    payload.insert(payload.end(), r.begin(), r.end());
  }
  std::vector<uint8_t> m(16, 0);
  put16(m, 0, 0x800);
  m[4] = 10;
  put16(m, 6, (uint16_t)(size < 0 ? payload.size() : (size_t)size));
  put32(m, 12, 1u | (uint32_t)(count < 0 ? lens.size() : (size_t)count) << 16);
  m.insert(m.end(), payload.begin(), payload.end());
  return m;
}

TEST(PktlogHost, RecordsAndTheirRefusals) {
  const auto m = wmi_host::parse_pktlog_msg(message({8, 68}));
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(10, m->log_type);
  EXPECT_EQ(0x800, m->flags);
  const auto recs = wmi_host::parse_pkt_info_records(*m);
  ASSERT_TRUE(recs.has_value());
  ASSERT_EQ(2u, recs->size());
  EXPECT_EQ(1, (*recs)[0].mac_id);
  EXPECT_EQ(0x1000, (*recs)[0].flags);
  EXPECT_EQ(68u, (*recs)[1].payload.size());
  EXPECT_EQ(3u, (*recs)[1].tag);

  EXPECT_FALSE(wmi_host::parse_pktlog_msg(message({8}, 30)).has_value()) << "size beyond the bytes";
  EXPECT_FALSE(wmi_host::parse_pktlog_msg(std::vector<uint8_t>(15, 0)).has_value()) << "short header";
  EXPECT_FALSE(wmi_host::parse_pkt_info_records(*wmi_host::parse_pktlog_msg(message({8}, -1, 2)))) << "count";
  auto bad = message({8});
  put16(bad, 16 + 6, 12);  // a record longer than the message
  EXPECT_FALSE(wmi_host::parse_pkt_info_records(*wmi_host::parse_pktlog_msg(bad)));
  put16(bad, 16 + 6, 6);   // not a multiple of 4
  EXPECT_FALSE(wmi_host::parse_pkt_info_records(*wmi_host::parse_pktlog_msg(bad)));
}

}  // namespace

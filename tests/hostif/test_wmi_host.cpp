// Host end of WMI (command builders, event parser) and the pcapng capture writer.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "host/capture/pcapng_capture.h"
#include "host/wmi/wmi_host.h"

namespace {
uint32_t rd(const std::vector<uint8_t>& b, size_t off) {
  return b[off] | b[off + 1] << 8 | b[off + 2] << 16 | (uint32_t)b[off + 3] << 24;
}
}  // namespace

TEST(WmiHost, BuildersFollowTheWireFormat) {
  auto echo = wmi_host::build_echo(0x11223344);
  ASSERT_EQ(12u, echo.size());
  EXPECT_EQ(0x1d001u, rd(echo, 0));
  EXPECT_EQ(149u << 16 | 4, rd(echo, 4));
  // Ids beyond 24 bits go as an extended id.
  auto ext = wmi_host::build_cmd(0x1234567, {});
  ASSERT_EQ(8u, ext.size());
  EXPECT_EQ(0u, rd(ext, 0));
  EXPECT_EQ(0x1234567u, rd(ext, 4));
  // Arrays: tag 17 pads to a word, tag 18 elements carry their own headers.
  auto t = wmi_host::TlvWriter().array_bytes({1, 2, 3}).array_struc(900, {{5}, {6, 7}}).bytes();
  EXPECT_EQ(17u << 16 | 3, rd(t, 0));
  EXPECT_EQ(18u << 16 | 20, rd(t, 8));
  EXPECT_EQ(900u << 16 | 4, rd(t, 12));
  EXPECT_EQ(900u << 16 | 8, rd(t, 20));
  auto ut = wmi_host::build_unit_test(1, 5, 9, {10, 11});
  EXPECT_EQ(2u, rd(ut, 16));  // header, TLV header, vdev, module, then the argument count
}

TEST(WmiHost, ParserFlagsMalformedEvents) {
  // Event 0x4001 on route 1, an empty tag-16 array, then two stray bytes.
  std::vector<uint8_t> m = {0x01, 0x40, 0x00, 0x01, 0x00, 0x00, 0x10, 0x00, 1, 2};
  auto e = wmi_host::parse_event(m.data(), m.size());
  EXPECT_EQ(0x4001u, e.id);
  EXPECT_EQ(1u, e.route);
  EXPECT_FALSE(e.ok);
  EXPECT_NE(std::string::npos, wmi_host::describe(e).find("malformed"));
}

TEST(Capture, PcapngBlocksAndPseudoHeader) {
  const std::string path = testing::TempDir() + "wmi_capture_test.pcapng";
  {
    wlan_capture::PcapngWriter w;
    ASSERT_TRUE(w.open(path));
    const uint8_t msg[] = {1, 0, 4, 0, 0, 0, 0, 0, 0xaa, 0xbb, 0xcc, 0xdd, 0xee};
    w.record(3, wlan_capture::Direction::HostToTarget, msg, sizeof msg, 0x100000002ull);
    w.record(2, wlan_capture::Direction::TargetToHost, msg, 8, 5);
    EXPECT_EQ(2u, w.packets());
  }
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_GE(b.size(), 48u);
  EXPECT_EQ(0x0a0d0d0au, rd(b, 0));
  EXPECT_EQ(0x1a2b3c4du, rd(b, 8));
  EXPECT_EQ(1u, rd(b, 28));                 // interface block
  EXPECT_EQ(147u, rd(b, 36) & 0xffff);      // LINKTYPE_USER0
  size_t epb = 48;
  EXPECT_EQ(6u, rd(b, epb));
  const uint32_t cap = rd(b, epb + 20);
  EXPECT_EQ(8u + 13, cap);
  EXPECT_EQ(1u, rd(b, epb + 12));           // timestamp high
  EXPECT_EQ(2u, rd(b, epb + 16));
  const size_t pkt = epb + 28;
  EXPECT_EQ(1, b[pkt]);                     // pseudo-header version
  EXPECT_EQ(3, b[pkt + 1]);                 // pipe
  EXPECT_EQ(0, b[pkt + 2]);                 // host to target
  EXPECT_EQ(1, b[pkt + 3]);                 // endpoint from the HTC header
  EXPECT_EQ(13u, rd(b, pkt + 4));
  EXPECT_EQ(0xaa, b[pkt + 16]);
  const size_t next = epb + rd(b, epb + 4);
  EXPECT_EQ(6u, rd(b, next));
  EXPECT_EQ(1, b[next + 28 + 2]);           // target to host
  std::remove(path.c_str());
}

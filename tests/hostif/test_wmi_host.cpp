// Host end of WMI (command builders, event parser) and the pcapng capture writer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "host/capture/pcapng_capture.h"
#include "host/wmi/wmi_host.h"
#include "host/wmi/wmi_init.h"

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
  // Arrays: tag 17 pads to a word and declares the padded length (the
  // firmware steps to the next TLV by it); tag 18 elements carry their own headers.
  auto t = wmi_host::TlvWriter().array_bytes({1, 2, 3}).array_struc(900, {{5}, {6, 7}}).bytes();
  EXPECT_EQ(17u << 16 | 4, rd(t, 0));
  EXPECT_EQ(18u << 16 | 20, rd(t, 8));
  EXPECT_EQ(900u << 16 | 4, rd(t, 12));
  EXPECT_EQ(900u << 16 | 8, rd(t, 20));
  auto ut = wmi_host::build_unit_test(1, 5, 9, {10, 11});
  EXPECT_EQ(2u, rd(ut, 16));  // header, TLV header, vdev, module, then the argument count
}

// WMI init: the fixed part with the ABI version and the chunk count, the
// resource configuration word by offset (offset 0 is its header), the
// memory chunks, then the hardware mode and the band-to-MAC entries only
// when asked for.
TEST(WmiHost, InitCommandLayout) {
  wmi_host::InitCmd c = wmi_host::InitCmd::typical();
  EXPECT_TRUE(c.cfg.set(wmi_host::kCfgOptions, 0x21));
  EXPECT_FALSE(c.cfg.set(0, 1));       // the header
  EXPECT_FALSE(c.cfg.set(0x116, 1));   // not a word
  EXPECT_FALSE(c.cfg.set(328, 1));     // past the structure
  c.chunks = {{7, 0x123456789a, 0x1000}};
  auto m = wmi_host::build_init(c);
  ASSERT_EQ(4u + 32 + 328 + 4 + 20, m.size());
  EXPECT_EQ(0x1u, rd(m, 0));
  EXPECT_EQ(74u << 16 | 28, rd(m, 4));
  EXPECT_EQ(0x1000000u, rd(m, 8));
  EXPECT_EQ(0x510u, rd(m, 12));
  EXPECT_EQ(0x5f525456u, rd(m, 16));  // "VTR_"
  EXPECT_EQ(0x4c4du, rd(m, 20));      // "ML"
  EXPECT_EQ(1u, rd(m, 32));           // one chunk
  const size_t cfg = 36;
  EXPECT_EQ(75u << 16 | 324, rd(m, cfg));
  EXPECT_EQ(2u, rd(m, cfg + wmi_host::kCfgVdevs));
  EXPECT_EQ(8u, rd(m, cfg + wmi_host::kCfgPeers));
  EXPECT_EQ(0x21u, rd(m, cfg + wmi_host::kCfgOptions));
  const size_t ch = cfg + 328;
  EXPECT_EQ(18u << 16 | 20, rd(m, ch));
  EXPECT_EQ(wmi_host::kTagHostMemChunk << 16 | 16, rd(m, ch + 4));
  EXPECT_EQ(7u, rd(m, ch + 8));
  EXPECT_EQ(0x3456789au, rd(m, ch + 12));
  EXPECT_EQ(0x1000u, rd(m, ch + 16));
  EXPECT_EQ(0x12u, rd(m, ch + 20));

  c.chunks.clear();
  c.hw_mode = 1;
  c.band_to_mac = {{1, 5180, 5825}, {2, 2412, 2484}};
  m = wmi_host::build_init(c);
  const size_t hw = cfg + 328 + 4;
  ASSERT_EQ(hw + 16 + 4 + 32, m.size());
  EXPECT_EQ(18u << 16, rd(m, hw - 4));  // no chunks: an empty array
  EXPECT_EQ(515u << 16 | 12, rd(m, hw));
  EXPECT_EQ(1u, rd(m, hw + 8));         // the mode: the structure's third word
  EXPECT_EQ(2u, rd(m, hw + 12));
  EXPECT_EQ(18u << 16 | 32, rd(m, hw + 16));
  EXPECT_EQ(2u, rd(m, hw + 20 + 16 + 4));
  EXPECT_EQ(2484u, rd(m, hw + 20 + 16 + 12));

  // Another revision of the host sends its own length of the configuration.
  wmi_host::InitCmd older;
  older.cfg = wmi_host::ResourceConfig(100);
  EXPECT_FALSE(older.cfg.set(0x114, 1));
  EXPECT_EQ(75u << 16 | 96, rd(wmi_host::build_init(older), cfg));
}

TEST(WmiHost, ParserFlagsMalformedEvents) {
  // Event 0x4001 on route 1, an empty tag-16 array, then two stray bytes.
  std::vector<uint8_t> m = {0x01, 0x40, 0x00, 0x01, 0x00, 0x00, 0x10, 0x00, 1, 2};
  auto e = wmi_host::parse_event(m.data(), m.size());
  EXPECT_EQ(wmi_host::WMI_PDEV_PARAM_REPORT_EVENTID, e.id);
  EXPECT_EQ(1u, e.route);
  EXPECT_FALSE(e.ok);
  EXPECT_NE(std::string::npos, wmi_host::describe(e).find("malformed"));
}

// The host checks every event against its descriptor, as a host driver
// does: structure lengths, element sizes, counts a structure announces
// against the arrays that carry them, and the header's route bits.
TEST(WmiHost, EventsAreCheckedAgainstTheHostDescriptor) {
  using wmi_host::TlvWriter;
  const auto ev = [](uint32_t hdr, const TlvWriter& w) {
    std::vector<uint8_t> m;
    for (int i = 0; i < 4; ++i) m.push_back((uint8_t)(hdr >> (8 * i)));
    m.insert(m.end(), w.bytes().begin(), w.bytes().end());
    return m;
  };
  std::vector<uint32_t> ready(18), sr(32), regcaps(14), bitmap(32);
  ready[10] = 2;  // two extra MAC addresses announced
  sr[28] = 2;     // two hardware modes announced
  const std::vector<uint8_t> odd_bytes = {0x11, 0xd0, 0x01, 0x00, 0x03, 0x00, 0x11, 0x00, 1, 2, 3};
  struct Case {
    const char* what;
    std::vector<uint8_t> msg;
    const char* error;  // null: accepted
  } cases[] = {
      {"echo", ev(0x1d001, TlvWriter().struc(54, {7})), nullptr},
      {"echo structure too long", ev(0x1d001, TlvWriter().struc(54, {7, 8})), "structure of 8 bytes, not 4"},
      {"echo with another tag", ev(0x1d001, TlvWriter().struc(55, {7})), "tag 55, not 54"},
      {"a TLV beyond the descriptor", ev(0x1d001, TlvWriter().struc(54, {7}).array_u32({1})), "beyond the descriptor"},
      {"route code 01", ev(0x101d001, TlvWriter().struc(54, {7})), "route code 01"},
      {"header bits 26-31", ev(0x401d001, TlvWriter().struc(54, {7})), "bits 26-31"},
      {"ready carrying fewer MACs than announced", ev(0x2, TlvWriter().struc(35, ready).array_fixed({{1, 2}})),
       "extra MAC addresses: 2 announced, 1 carried"},
      {"service ready with fewer mode words",
       ev(0x1, TlvWriter().struc(32, sr).struc(33, regcaps).array_u32(bitmap).array_struc(34, {}).array_u32({9})),
       "hardware modes: 2 announced, 1 carried"},
      {"service available without its word array", ev(0x3, TlvWriter().struc(559, {128, 0, 0, 0, 0})), "TLV 1 missing"},
      {"status record of the wrong size", ev(0x1d013, TlvWriter().struc(400, {6}).array_struc(681, {{1, 2, 3, 4}})),
       "element 0 of 16 bytes"},
      {"status record with another status", ev(0x1d013, TlvWriter().struc(400, {3}).array_struc(681, {{1, 2, 3, 4, 5}})),
       "a status record with status 3"},
      {"byte array not padded", odd_bytes, "not padded to a word"},
      {"calibration data shorter than announced",
       ev(0x401f, TlvWriter().struc(0x318, {1128, 0}).array_bytes(std::vector<uint8_t>(1124))),
       "calibration bytes: 1128 announced, 1124 carried"},
      {"second extended service ready of 64 bytes", ev(0x4022, TlvWriter().struc(820, std::vector<uint32_t>(16))),
       "structure of 64 bytes, not 68"},
      {"an event the host has no descriptor of", ev(0x9005, TlvWriter().struc(300, {1})), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const wmi_host::Event e = wmi_host::parse_event(c.msg.data(), c.msg.size());
    if (!c.error) {
      EXPECT_TRUE(e.ok) << e.error;
      continue;
    }
    EXPECT_FALSE(e.ok);
    EXPECT_NE(std::string::npos, e.error.find(c.error)) << e.error;
  }
  // The parsers read only what the host accepts: a service-ready event whose
  // second TLV is not the regulatory record is not one.
  sr[28] = 0;
  auto good = ev(0x1, TlvWriter().struc(32, sr).struc(33, regcaps).array_u32(bitmap).array_struc(34, {}));
  EXPECT_TRUE(wmi_host::parse_service_ready(wmi_host::parse_event(good.data(), good.size())).has_value());
  auto bad = ev(0x1, TlvWriter().struc(32, sr).struc(34, regcaps).array_u32(bitmap).array_struc(34, {}));
  EXPECT_FALSE(wmi_host::parse_service_ready(wmi_host::parse_event(bad.data(), bad.size())).has_value());
}

TEST(Capture, PcapngBlocksAndPseudoHeader) {
  const std::string path = testing::TempDir() + "wmi_capture_test." + std::to_string(getpid()) + ".pcapng";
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

// The HTC capture of the host's copy-engine end: a driver-mode-2 exchange
// recorded to pcapng, then read back with a reader written here from the
// pcapng block layout (not the writer's code): section header, one USER0
// interface, one enhanced packet block per HTC message with the 8-byte
// pseudo-header (version, pipe, direction, endpoint, length).
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "capture/air_pcap.h"
#include "capture/pcapng_capture.h"
#include "e2e_ping.h"

namespace e2e {
namespace {

using namespace host::htc;

struct Packet {
  uint8_t version, pipe, dir, endpoint;
  uint32_t len;
  Bytes bytes;
};

uint32_t le32(const Bytes& b, size_t o) { return b[o] | b[o + 1] << 8 | b[o + 2] << 16 | (uint32_t)b[o + 3] << 24; }
uint16_t le16(const Bytes& b, size_t o) { return (uint16_t)(b[o] | b[o + 1] << 8); }

// Parses the whole file; an empty optional (and a failure) when it is not well formed.
std::optional<std::vector<Packet>> read_pcapng(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<Packet> out;
  size_t off = 0;
  bool shb = false, idb = false;
  while (off < b.size()) {
    if (off + 12 > b.size()) return std::nullopt;
    const uint32_t type = le32(b, off), len = le32(b, off + 4);
    if (len < 12 || len % 4 || off + len > b.size() || le32(b, off + len - 4) != len) {
      ADD_FAILURE() << "bad block length " << len << " at " << off;
      return std::nullopt;
    }
    if (type == 0x0a0d0d0a) {
      EXPECT_EQ(0x1a2b3c4du, le32(b, off + 8));
      EXPECT_EQ(1, le16(b, off + 12));
      shb = true;
    } else if (type == 1) {
      EXPECT_TRUE(shb);
      EXPECT_EQ(147, le16(b, off + 8));  // LINKTYPE_USER0
      idb = true;
    } else if (type == 6) {
      EXPECT_TRUE(idb);
      EXPECT_EQ(0u, le32(b, off + 8));  // interface 0
      const uint32_t cap = le32(b, off + 20), orig = le32(b, off + 24);
      EXPECT_EQ(cap, orig);
      if (cap < 8 || 28 + cap > len - 4) {
        ADD_FAILURE() << "packet of " << cap << " bytes in a block of " << len;
        return std::nullopt;
      }
      const size_t d = off + 28;
      Packet p{b[d], b[d + 1], b[d + 2], b[d + 3], le32(b, d + 4), Bytes(b.begin() + d + 8, b.begin() + d + cap)};
      EXPECT_EQ(p.len, p.bytes.size());
      out.push_back(std::move(p));
    }
    off += len;
  }
  if (!shb || !idb) return std::nullopt;
  return out;
}

class Capture : public PingMode {};

TEST_F(Capture, RecordsEveryHtcMessageInBothDirections) {
  const std::string path = ::testing::TempDir() + "wlan_capture_test." + std::to_string(getpid()) + ".pcapng";
  wlan_capture::PcapngWriter w;
  ASSERT_TRUE(w.open(path));
  ASSERT_TRUE(StartPingMode([&] {
    ce.set_capture([&](uint32_t pipe, wlan_capture::Direction dir, const uint8_t* d, size_t n) {
      w.record((uint8_t)pipe, dir, d, n, sim::ticks_to_us(sim::clock_ticks()));
    });
  }));
  PingHdr e;
  e.dest_svc = 0;
  e.cmd = kPingEcho;
  ASSERT_TRUE(send(0, e, Bytes(40, 0x77)));
  ASSERT_TRUE(take(0));
  const uint64_t written = w.packets();
  w.close();

  auto pk = read_pcapng(path);
  ASSERT_TRUE(pk.has_value());
  ASSERT_EQ(written, pk->size());
  uint32_t h2t = 0, t2h = 0;
  bool ready = false, connect = false, echo_out = false, echo_back = false;
  for (const Packet& p : *pk) {
    EXPECT_EQ(1, p.version);
    ASSERT_GE(p.bytes.size(), 8u);
    EXPECT_EQ(p.bytes[0], p.endpoint);
    // The HTC header's length covers the rest of the message.
    EXPECT_EQ(p.bytes.size() - 8, le16(p.bytes, 2));
    if (p.dir == 0) {
      ++h2t;
      EXPECT_TRUE(p.pipe == 0 || p.pipe == 3 || p.pipe == 4) << (int)p.pipe;
      if (p.endpoint == 0 && le16(p.bytes, 8) == 2) connect = true;
      if (p.endpoint == ep[0]) echo_out = true;
    } else {
      ASSERT_EQ(1, p.dir);
      ++t2h;
      EXPECT_TRUE(p.pipe == 1 || p.pipe == 2 || p.pipe == 11) << (int)p.pipe;
      if (p.endpoint == 0 && le16(p.bytes, 8) == 1) ready = true;
      if (p.endpoint == ep[0]) echo_back = true;
    }
  }
  // 6 CONNECTs, SETUP COMPLETE and the ping out; READY, 6 responses and the echo back.
  EXPECT_EQ(8u, h2t);
  EXPECT_GE(t2h, 8u);
  EXPECT_TRUE(ready && connect && echo_out && echo_back);
  std::remove(path.c_str());
}

// The air capture's radiotap header, read with the radiotap layout (fields
// in present-bit order, each aligned to its size from the header's start):
// the present word and where each field lands for a transmitted HT A-MPDU
// subframe, a received VHT frame with its signal, and a received DSSS frame
// with a bad FCS.
TEST(AirCapture, RadiotapFieldsSitAtTheirAlignmentInBitOrder) {
  namespace sched = sim::hw::mac::sched;
  const Bytes qos = {0x88, 0x01, 0, 0, 0x02, 0, 0, 0, 0, 1, 0x02, 0, 0, 0, 0, 2, 0x02, 0, 0, 0, 0, 3, 0x10, 0, 0, 0};
  sched::Radio ht;
  ht.tsf = 0x0102030405060708ull;
  ht.freq_mhz = 5180;
  ht.transmitted = true;
  ht.format = sched::PhyFormat::kHt;
  ht.mcs = 7;
  ht.nss = 2;
  ht.bw_mhz = 40;
  ht.short_gi = true;
  ht.ampdu_ref = 0x11223344;
  sched::Radio vht;
  vht.format = sched::PhyFormat::kVht;
  vht.mcs = 9;
  vht.nss = 2;
  vht.bw_mhz = 80;
  vht.rssi = 40;
  sched::Radio dsss;
  dsss.freq_mhz = 2412;
  dsss.format = sched::PhyFormat::kDsss;
  dsss.rate_500k = 22;
  dsss.short_preamble = true;
  dsss.fcs_error = true;
  const struct {
    const char* what;
    sched::Radio r;
    uint32_t present, len;
    std::vector<std::pair<size_t, uint32_t>> bytes;  // offset, byte
  } cases[] = {
      // TSFT 8, Flags 16, Channel 18 (5180, 5 GHz | OFDM), TX flags 22,
      // MCS 24 (all known, 40 MHz | short GI, index 15), A-MPDU 28 (last).
      {"HT A-MPDU subframe", ht, 0x0018800b, 36,
       {{8, 0x08}, {15, 0x01}, {16, 0}, {18, 5180 & 0xff}, {19, 5180 >> 8}, {20, 0x40}, {21, 0x01}, {22, 0},
        {24, 0x7f}, {25, 0x05}, {26, 15}, {28, 0x44}, {31, 0x11}, {32, 0x0c}, {33, 0}}},
      // TSFT, Flags 16, dB antenna signal 17, VHT 18 (STBC, GI and
      // bandwidth known; 80 MHz; MCS 9 with 2 streams).
      {"received VHT", vht, 0x00201003, 30, {{17, 40}, {18, 0x45}, {19, 0}, {20, 0}, {21, 4}, {22, 0x92}, {23, 0}}},
      // Flags short preamble | bad FCS, Rate 17 (11 Mb/s), Channel 18 (2412,
      // 2 GHz | CCK).
      {"received DSSS with a bad FCS", dsss, 0x0000000f, 22,
       {{16, 0x42}, {17, 22}, {18, 2412 & 0xff}, {19, 2412 >> 8}, {20, 0xa0}, {21, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes h = wlan_capture::radiotap(c.r, qos, true);
    ASSERT_EQ(c.len, h.size());
    EXPECT_EQ(0, h[0]);
    EXPECT_EQ(c.len, le16(h, 2));
    EXPECT_EQ(c.present, le32(h, 4));
    for (const auto& [at, v] : c.bytes) EXPECT_EQ(v, h[at]) << "byte " << at;
  }
}

}  // namespace
}  // namespace e2e

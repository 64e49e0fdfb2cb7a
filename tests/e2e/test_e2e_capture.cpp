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

}  // namespace
}  // namespace e2e

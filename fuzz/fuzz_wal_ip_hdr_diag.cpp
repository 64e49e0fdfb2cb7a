// Fuzz target of diag log packet 6674 (wal_pkt_ip_hdr_diag_log): an IP
// header of a host or air frame with any bytes and any length, the header
// copied into a buffer of exactly that length so that a read past it is a
// sanitizer finding. Refused headers (IPv4 below 20 bytes, IPv6 below 40)
// must send nothing; accepted ones send one 57-byte packet.
//
// Input:
//   byte 0      bits 0-1 the ethertype (0x0800, 0x86dd, 0x0806, bytes 1-2)
//   bytes 1-2   the ethertype when bits 0-1 are 3 (big-endian)
//   byte 3      the MAC id
//   bytes 4-5   the frequency in MHz (little-endian)
//   then        the header bytes
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/sim_core.h"
#include "core/sim_diagpkt.h"
#include "fuzz/fuzz_os_boot.h"
#include "tests/support/fw_boot.h"
#include "wal/core/obj/wal_pdev_stats.h"
#include "wal/core/wal_pdev_stats.h"

namespace {
[[noreturn]] void fail(const char* what) { fuzz_os::fail("fuzz_wal_ip_hdr_diag", what); }}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_os::boot_once("fuzz_wal_ip_hdr_diag");
  constexpr size_t kHead = 6;
  if (size < kHead) return 0;
  constexpr uint16_t kTypes[3] = {0x0800, 0x86dd, 0x0806};
  const uint16_t type = (data[0] & 3) == 3 ? (uint16_t)(data[1] << 8 | data[2]) : kTypes[data[0] & 3];
  const uint32_t mhz = (uint32_t)(data[4] | data[5] << 8);
  const std::vector<uint8_t> hdr(data + kHead, data + size);
  const uint32_t len = (uint32_t)hdr.size();
  // The count of packets sent and the last one: the kept history is not
  // copied per input.
  const uint64_t before = sim::diag_log_packets_sent();
  const uint32_t r = wal_pkt_ip_hdr_diag_log(len ? hdr.data() : nullptr, len, type, data[3], mhz);
  const uint64_t sent = sim::diag_log_packets_sent() - before;
  const bool short_hdr = (type == 0x0800 && len < 20) || (type == 0x86dd && len < 40);
  if (short_hdr != (r != 0)) fail("a header refused or accepted against its length");
  if (r != 0 && sent != 0) fail("a refused header sent a packet");
  if (r == 0 && sent == 1 && sim::diag_log_packet_last()->bytes.size() != 57) fail("a packet of the wrong size");
  return 0;
}

// Host end of WMI init (0x1): the command a host driver sends once, after
// the start-up events, to turn the started firmware into a working device.
//
// TLVs in order:
//   1. fixed part (tag 74): the host's ABI version (version word, second
//      version word, four namespace words) and the number of host memory
//      chunks that follow;
//   2. resource configuration (tag 75, 324 bytes after its header): one
//      32-bit word per offset, offset 0 being the TLV header; the firmware
//      keeps each and derives its counts from them (set by offset, below);
//   3. host memory chunks: an array of structures {request id, address low,
//      size, address high};
//   4. hardware mode (tag 515): {0, the mode index the host asks for, the
//      number of band-to-MAC entries}, only when a mode or band-to-MAC
//      entries are given;
//   5. band-to-MAC entries: an array of structures {pdev id (1 or 2), start
//      frequency, end frequency in MHz}.
// Written from the protocol, independent of the firmware's own headers.
// Header-only, like wmi_host.h.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "wmi/wmi_host.h"

namespace wmi_host {

// Offsets of the resource configuration's words (offset 0 is the TLV header).
enum ResCfgOffset : uint32_t {
  kCfgVdevs = 0x04,               // host vdev count (the firmware adds one of its own unless option bit 0)
  kCfgPeers = 0x08,               // host peer count
  kCfgKeysPerPeer = 0x14,         // per-peer count: times (peer rows + vdevs)
  kCfgTidsPerPeer = 0x18,         // per-peer count: plus 2 x vdevs x MACs
  kCfgAstSkid = 0x1c,             // address search overflow entries (probe window of an allocation)
  kCfgModeWord = 0x38,            // 0 sets a device flag; its low byte is kept after initialisation
  kCfgScanLimit = 0x3c,           // scan-scheduler limit
  kCfgBmissVdevs = 0x40,          // beacon-miss offload vdev count
  kCfgRoamLimitA = 0x44,
  kCfgRoamLimitB = 0x48,
  kCfgTableCount = 0x5c,          // table size: the power of two above 2 x (this + peer rows), at most 1024
  kCfgGtkOffloads = 0x70,         // group-key offload count
  kCfgTdlsCountA = 0x7c,
  kCfgTdlsCountB = 0x80,
  kCfgBeaconOffloadVdevs = 0x84,  // sizes the beacon-template pools
  kCfgSlots = 0x88,               // sizes a table of slot entries
  kCfgKeepAliveSlots = 0x90,      // at most 6 (more are lowered to 6)
  kCfgTdlsLimitA = 0x98,
  kCfgTdlsLimitB = 0x9c,
  kCfgFeatureFlags = 0xb0,
  kCfgFilterProgramBytes = 0xd0,  // byte-code filter program size
  kCfgFlag0 = 0xd8,               // non-zero sets device flag 0
  kCfgPacketFilters = 0xf8,
  kCfgPerVdevPools = 0xfc,        // 0: the vdev count
  kCfgOptions = 0x114,            // bit 0 no firmware vdev of its own, bit 5 a device flag
  kCfgLimitedCount = 0x128,       // at most 2, 0 counts as 1
};
constexpr uint32_t kResCfgBytes = 328;  // with its TLV header
constexpr uint32_t kCfgOptionNoExtraVdev = 0x1;

// The resource configuration, word by byte offset. `bytes` (with the
// header, a multiple of 4) is this host's revision of the structure: the
// firmware's own 328 unless a test plays an older (shorter) or newer
// (longer) host.
class ResourceConfig {
 public:
  explicit ResourceConfig(uint32_t bytes = kResCfgBytes) : w_(bytes >= 8 ? bytes / 4 - 1 : 1, 0) {}
  // Sets the word at `offset` (a multiple of 4 inside the structure, past
  // its header); false outside.
  bool set(uint32_t offset, uint32_t value) {
    if (offset < 4 || offset % 4 || offset / 4 > w_.size()) return false;
    w_[offset / 4 - 1] = value;
    return true;
  }
  uint32_t get(uint32_t offset) const {
    return offset >= 4 && offset % 4 == 0 && offset / 4 <= w_.size() ? w_[offset / 4 - 1] : 0;
  }
  uint32_t bytes() const { return 4 + 4 * (uint32_t)w_.size(); }
  const std::vector<uint32_t>& words() const { return w_; }

 private:
  std::vector<uint32_t> w_;  // value words: word i is offset 4 * (i + 1)
};

struct HostMemChunk {
  uint32_t req_id = 0;
  uint64_t addr = 0;
  uint32_t size = 0;
};

struct BandToMac {
  uint32_t pdev_id = 1;    // 1 or 2
  uint32_t start_mhz = 0;
  uint32_t end_mhz = 0;
};

// The ABI version this host speaks: 0x1000000, 0x510, namespace "VTR_ML".
constexpr uint32_t kAbiVersion0 = 0x1000000;
constexpr uint32_t kAbiVersion1 = 0x510;
constexpr const char* kAbiNamespace = "VTR_ML";

struct InitCmd {
  uint32_t abi0 = kAbiVersion0, abi1 = kAbiVersion1;
  std::string abi_namespace = kAbiNamespace;   // at most 16 bytes
  ResourceConfig cfg;
  std::vector<HostMemChunk> chunks;
  std::optional<uint32_t> hw_mode;              // unset: the firmware's default mode
  std::vector<BandToMac> band_to_mac;

  // What a host driver asks for on a small device: two vdevs of its own,
  // eight peers, keys and TIDs per peer, one keep-alive slot.
  static InitCmd typical() {
    InitCmd c;
    c.cfg.set(kCfgVdevs, 2);
    c.cfg.set(kCfgPeers, 8);
    c.cfg.set(kCfgKeysPerPeer, 2);
    c.cfg.set(kCfgTidsPerPeer, 8);
    c.cfg.set(kCfgAstSkid, 16);
    c.cfg.set(kCfgKeepAliveSlots, 1);
    c.cfg.set(kCfgBeaconOffloadVdevs, 1);  // the firmware builds one access point's beacons
    return c;
  }
};

// Element tags of the two structure arrays: the protocol checks only their
// element sizes, so the host's own numbers serve.
constexpr uint32_t kTagInitCmd = 74, kTagResourceConfig = 75, kTagHostMemChunk = 36, kTagInitHwMode = 515,
                   kTagBandToMac = 516;

inline std::vector<uint8_t> build_init(const InitCmd& c) {
  std::vector<uint32_t> fixed = {c.abi0, c.abi1, 0, 0, 0, 0, (uint32_t)c.chunks.size()};
  for (size_t i = 0; i < c.abi_namespace.size() && i < 16; ++i)
    fixed[2 + i / 4] |= (uint32_t)(uint8_t)c.abi_namespace[i] << (8 * (i % 4));
  std::vector<std::vector<uint32_t>> chunks;
  for (const auto& m : c.chunks) chunks.push_back({m.req_id, (uint32_t)m.addr, m.size, (uint32_t)(m.addr >> 32)});
  TlvWriter w;
  w.struc(kTagInitCmd, fixed).struc(kTagResourceConfig, c.cfg.words()).array_struc(kTagHostMemChunk, chunks);
  if (c.hw_mode || !c.band_to_mac.empty()) {
    std::vector<std::vector<uint32_t>> b2m;
    for (const auto& b : c.band_to_mac) b2m.push_back({b.pdev_id, b.start_mhz, b.end_mhz});
    w.struc(kTagInitHwMode, {0, c.hw_mode.value_or(0), (uint32_t)b2m.size()}).array_struc(kTagBandToMac, b2m);
  }
  return build_cmd(WMI_INIT_CMDID, w.bytes());
}

}  // namespace wmi_host

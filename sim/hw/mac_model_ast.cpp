// MAC model, address search: the lookup of sim_mac_ast.h. It reads the
// registers and the entry array as the engine would, each time it is asked;
// it keeps no state of its own, so install() has nothing to hook.
#include <cstring>

#include "core/sim_mem.h"
#include "hw/hw_internal.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_ast.h"

namespace sim::hw::mac::ast {
namespace {

// Finds the entry for a MAC address by reading registers and memory afresh on each call.
// home_slot() hashes address, type and flag into a starting slot, and lookup() walks the array
// from there until an entry matches. A match gives the entry's index and, when the key record it
// points to can be read, the addresses, cipher and filter bits held there.
constexpr uint32_t kArrayLo = 0x120c0, kArrayHi = 0x1222c, kSize = 0x120c4, kWordA = 0x120c8, kWordB = 0x120cc;
constexpr uint32_t kSizeBits = 0x1fff, kHiBits = 0x1f;
constexpr uint32_t kEntryBytes = 12, kKeyBytes = 152;
constexpr uint32_t kValid = 1u << 31, kSecondary = 1u << 18;
constexpr uint64_t kWlanMemPhys = 0x1000000000ull;
constexpr uint32_t kWindowBytes = 0x800000;

uint32_t rd(uint32_t mac, uint32_t off) { return detail::window_peek(kBlock[mac] + off); }

// Null if the n bytes would run past their memory block or the window, so lookup() can test the
// pointer instead of the range.
const uint8_t* at(uint64_t phys, uint32_t n) {
  sim::MemBlock b;
  if (sim::mem_block_of_phys(phys, &b)) {
    if (phys - b.phys + n > b.size) return nullptr;
    return reinterpret_cast<const uint8_t*>(b.virt + (uintptr_t)(phys - b.phys));
  }
  if (phys >= kWlanMemPhys && phys - kWlanMemPhys + n <= kWindowBytes)
    return reinterpret_cast<const uint8_t*>(detail::window_words) + (phys - kWlanMemPhys);
  return nullptr;
}
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

}  // namespace

uint32_t home_slot(uint32_t mac, const uint8_t addr[6], uint32_t type, uint32_t flag) {
  const uint32_t b = rd(mac, kWordB);
  const uint32_t seed = b & 0xffff, rot = b >> 16 & 0xf;
  const bool short_hash = b >> 21 & 1;
  const uint32_t size = rd(mac, kSize) & kSizeBits;
  // With a short hash, seed 0 and no rotation, last octets 01 02, type 1 and flag 1 give 0x40230;
  // folding gives 0x0234, then 0x0236, and a size of 128 leaves slot 54.
  uint32_t h = (uint32_t)(addr[4] | addr[5] << 8) << 9 | (type & 3) << 5 | (flag & 1) << 4;
  if (!short_hash) h += le32(addr);
  h += h >> 16;
  h = (h ^ seed) & 0xffff;
  h ^= h >> 8;
  if (rot) h = (h >> rot | h << (16 - rot)) & 0xffff;
  // The mask keeps all slots reachable only when size is a power of two.
  return size ? h & (size - 1) : 0;
}

Lookup lookup(uint32_t mac, const uint8_t addr[6], uint32_t type, uint32_t flag) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  Lookup r;
  const uint64_t array = rd(mac, kArrayLo) | (uint64_t)(rd(mac, kArrayHi) & kHiBits) << 32;
  const uint32_t size = rd(mac, kSize) & kSizeBits, overflow = rd(mac, kWordA) & 0xff;
  if (!size) return r;
  const uint32_t home = home_slot(mac, addr, type, flag);
  // The walk doesn't wrap: size 128, overflow 16 and home 127 visit 127 to 143.
  for (uint32_t i = home; i <= home + overflow && i < size + overflow; ++i) {
    const uint8_t* e = at(array + (uint64_t)i * kEntryBytes, kEntryBytes);
    if (!e) return r;
    const uint32_t w0 = le32(e), w1 = le32(e + 4), w2 = le32(e + 8);
    // A hole doesn't end the walk, as a match may lie behind it.
    if (!(w1 & kValid)) continue;
    if (w0 != le32(addr) || (w1 & 0xffff) != (uint32_t)(addr[4] | addr[5] << 8)) continue;
    // type is compared unmasked, so a value above 3 never matches.
    if ((w1 >> 16 & 3) != type || ((w1 & kSecondary) != 0) != (flag != 0)) continue;
    r.found = true;
    r.index = i;
    r.key_phys = w2 | (uint64_t)(w1 >> 22 & 0x1f) << 32;
    if (const uint8_t* k = r.key_phys ? at(r.key_phys, kKeyBytes) : nullptr) {
      r.key_readable = true;
      std::memcpy(r.addr[0], k + 4, 6);
      std::memcpy(r.addr[1], k + 10, 6);
      std::memcpy(r.addr[2], k + 60, 6);
      r.cipher = le32(k) >> 16 & 0xf;
      r.filter = le32(k) & 0xffff;
    }
    return r;
  }
  return r;
}

}  // namespace sim::hw::mac::ast

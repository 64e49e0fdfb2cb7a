// Control side of the MAC model's address search (mac_model_ast.cpp): used
// by tests and the wlan-sim app, never by firmware code.
//
// The lookup the receive and transmit engines do, from what the firmware
// programmed per MAC (block offsets): the entry array at +0x120C0 (bits
// 0-31 of its physical address) and +0x1222C (bits 32-36), its size at
// +0x120C4 (13 bits), word A at +0x120C8 (overflow count bits 0-7) and word
// B at +0x120CC (seed bits 0-15, rotation bits 16-19, short-hash flag bit
// 21: MAC bytes 0-3 are left out of the hash). The engine hashes the
// address with its type and secondary flag, probes from the home slot over
// the overflow count, honours only entries with bit 31 set and follows word
// 2 and bits 22-26 to the 152-byte software peer key, whose addresses,
// cipher field and filter bits it reports.
#pragma once
#include <cstdint>

namespace sim::hw::mac::ast {

struct Lookup {
  bool found = false;
  uint32_t index = 0xffff;
  uint64_t key_phys = 0;
  bool key_readable = false;   // the key's 152 bytes are in memory the model reaches
  uint8_t addr[3][6] = {};     // the key's address slots 0-2
  uint32_t cipher = 0;         // word 0 bits 16-19
  uint32_t filter = 0;         // word 0 bits 0-15
};

// What MAC `mac` finds for `addr` with entry type `type` and secondary flag `flag`.
Lookup lookup(uint32_t mac, const uint8_t addr[6], uint32_t type = 0, uint32_t flag = 0);
// The home slot the engine computes for (addr, type, flag) from the programmed words.
uint32_t home_slot(uint32_t mac, const uint8_t addr[6], uint32_t type = 0, uint32_t flag = 0);

}  // namespace sim::hw::mac::ast

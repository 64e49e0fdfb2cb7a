// Control side of the MAC model's error sources (mac_model_err.cpp): used
// by tests and the wlan-sim app, never by firmware code.
//
// A MAC unit reports an error through its secondary of the MAC's interrupt
// register file: unit n (0 to 5, 8, 10, 13, 14) is secondary n, and its
// cause word is the secondary's status bits (the firmware's error bits of
// it: 0x7, 0x3ee, 0x7b, 0xd7, 0x28000, 0xd7, 8: 0x7, 10: 0x3, 13: 0x3,
// 14: 0x3). The receive OLE's state register (+0x1B058) is plain; its trace
// register (+0x1B040) echoes its debug select (+0x1B044) unless a test sets
// the value read while the select is 9.
#pragma once
#include <cstdint>

namespace sim::hw::mac::err {

constexpr uint32_t kRxoleState = 0x1b058;
constexpr uint32_t kRxoleSelect = 0x1b044;
constexpr uint32_t kRxoleTrace = 0x1b040;

// Sets the cause bits `cause` of unit `unit` on MAC `mac` at once (the line
// fires when they are enabled). False for a unit without error source or a
// cause with bits outside the unit's error bits.
bool raise(uint32_t mac, uint32_t unit, uint32_t cause);
// The receive OLE's state word of MAC `mac`.
void set_rxole_state(uint32_t mac, uint32_t state);
// The value the receive OLE's trace register gives while its select is 9.
void set_rxole_trace(uint32_t mac, uint32_t value);

}  // namespace sim::hw::mac::err

// Control side of the interrupt multiplexer model: used by tests and the
// other hardware models, never by firmware code.
//
// The multiplexer gathers up to 64 sources of the WLAN hardware onto one
// interrupt line (line 20, platform interrupt 610). Its registers at window
// offsets 0x2f00b0..0x2f00cc:
//   0x2f00b0 / 0x2f00b4  unmask, sources 0-31 / 32-63 (write 1 bits; reads the enabled set)
//   0x2f00b8 / 0x2f00bc  mask (write 1 bits; reads the enabled set)
//   0x2f00c0 / 0x2f00c4  status clear (write 1 bits; reads 0)
//   0x2f00c8 / 0x2f00cc  status, sources 0-31 / 32-39 in the low 8 bits
// The status holds 40 sources; a raised source above 39 is not recorded.
// The line is level-like: the interrupt fires when a source is raised while
// enabled, and again when a source whose status is still set is unmasked.
#pragma once
#include <cstdint>

namespace sim::hw::intmux {

constexpr uint32_t kBase = 0x2f00b0;
constexpr uint32_t kUnmaskLo = 0x2f00b0, kUnmaskHi = 0x2f00b4;
constexpr uint32_t kMaskLo = 0x2f00b8, kMaskHi = 0x2f00bc;
constexpr uint32_t kClearLo = 0x2f00c0, kClearHi = 0x2f00c4;
constexpr uint32_t kStatusLo = 0x2f00c8, kStatusHi = 0x2f00cc;
constexpr uint32_t kSources = 40;
constexpr uint32_t kIntrNum = 610;

// Installs the model's bus hooks (again after sim::hw::reset()); clears its state.
void install();
// Sets a source's status bit (sources 0-39) and fires the line when the
// source is enabled. Returns false for a source above 39.
bool raise(uint32_t source);
uint64_t status();
uint64_t enabled();
// Interrupts the model fired on the line.
uint64_t fired();

}  // namespace sim::hw::intmux

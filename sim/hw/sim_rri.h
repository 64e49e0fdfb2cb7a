// Control side of the register retention (RRI) engine model: used by tests,
// the wlan-sim app and the other hardware models, never by firmware code.
//
// Each MAC's engine (MAC block offsets):
//   +0x17000..+0x18FFF  RRI memory, 8 KB (the save area and the loaded lists)
//   +0x1D000            go: a write that sets bit 0 (from clear) starts a run
//   +0x1D004            start address of the list
//   +0x1D014            mode: bit 2 set is a software run, clear an
//                       interrupt-driven one, which ends raising secondary 11
//                       bit 0 of the MAC (logical interrupt 0x40000000)
//   +0x1D018            status: 0 busy, 4 done, anything else an error
// A run walks instruction words until the end word 0xFF000000: opcode 0x00
// writes its operand to the address, 0x10 writes (current & keep) | value,
// 0x91 copies the word at the address to the address in its operand, 0xA0
// does nothing; each takes its operands as its Part gives them.
// Addressing rule of the model: an address below 8192 (0x2000) is a byte
// offset into the MAC's RRI memory, anything else a window offset. A start
// address below 8192 is such an offset; a larger one is a staging address
// masked to 21 bits, which is the window offset of the staging memory
// (the WLAN internal memories lie from window 0x1C0000 up). RRI memory words
// are read and written directly; register words go over the bus, so the
// other models see them (and the access log lists them).
// A run is done at once, inside the write that starts it.
#pragma once
#include <cstdint>
#include <vector>

namespace sim::hw::rri {

constexpr uint32_t kMem = 0x17000, kMemBytes = 0x2000;
constexpr uint32_t kGo = 0x1D000, kStart = 0x1D004, kMode = 0x1D014, kStatus = 0x1D018;
constexpr uint32_t kModeSoftware = 1u << 2;
constexpr uint32_t kStatusBusy = 0, kStatusDone = 4;
// Error statuses of the model.
constexpr uint32_t kErrOpcode = 0x11;   // an unknown opcode
constexpr uint32_t kErrRunaway = 0x12;  // no end word before the end of the memory
constexpr uint32_t kEndWord = 0xFF000000u;
constexpr uint32_t kDoneSecondary = 11, kDoneBit = 0;
// The power manager's list-start registers (window offsets), per MAC.
constexpr uint32_t kPmmKind4Start[2] = {0x2F0860, 0x2F0868};
constexpr uint32_t kPmmRestoreStart[2] = {0x2F0864, 0x2F086C};
// run_list's answer when the power manager holds no start for the list.
constexpr uint32_t kNoList = 0xFE;

// Installs the model's hooks (again after sim::hw::reset(), which does it).
void install();

// Runs the list at `start` (the rule above) on MAC `mac` at once, as the
// power manager does: the status register gets the result, no interrupt is
// raised. Returns the status.
uint32_t run(uint32_t mac, uint32_t start);
// The power manager's runs: kind 4 runs the list whose start the firmware
// wrote to 0x2F0860 (MAC 1: 0x2F0868), kind 2 the restore list of 0x2F0864
// (0x2F086C). kNoList when that register holds 0 (or for another kind).
uint32_t run_list(uint32_t mac, uint32_t kind);

// Runs started by the go bit stay busy (status 0, no interrupt) while held.
void hold(uint32_t mac, bool on);
// The next `count` runs started by the go bit end with `status` without
// executing anything (their interrupt is still raised).
void fail_next(uint32_t mac, uint32_t status, uint32_t count = 1);

struct Run {
  uint32_t start;     // as written to +0x1D004
  uint32_t words;     // instruction words executed (the end word not counted)
  uint32_t status;
  bool software;      // +0x1D014 bit 2 at the start
};
// Runs of MAC `mac` (go bit and run/run_list alike), oldest first.
std::vector<Run> runs(uint32_t mac);

}  // namespace sim::hw::rri

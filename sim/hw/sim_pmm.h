// Control side of the power-management module (PMM) model: used by tests
// and the wlan-sim app, never by firmware code.
//
// One PMM per MAC (window offsets for MAC 0 / MAC 1):
//   control 0x2F0804 / 0x2F0834, status 0x2F0814 / 0x2F0844 (the state in
//   bits 0 to 14), configuration 0x2F0828 / 0x2F0858.
// States and moves, each taken when the firmware writes the request:
//   1 (awake) -> 32 (off) on control bit 2; at that move the kind-4 retention
//     list runs first when configuration bit 5 is set, then the MAC block and
//     the MAC's PHY block lose their contents (every word is scrambled), except
//     RRI memory (MAC +0x17000 to +0x18FFF), the RRI engine's registers
//     (MAC +0x1D000 to +0x1D0FF) and the timer block (beacon timers, next
//     TBTTs, TSF counters: MAC +0x1F7D0 to +0x1F893), which keep power; the interrupt register
//     file (MAC +0x11000 to +0x11213) comes back zero, its reset value, except
//     its enables (primary +0x11030, +0x11034, the secondaries' +0x11038 to
//     +0x1105C, +0x11068, +0x1106C, +0x110C4, +0x111EC, +0x111F4, +0x111FC,
//     +0x11210), which keep power.
//   32 -> 1024 (restore running) on control bits 3 and 4 together; the
//     restore list runs when configuration bit 6 is set; 1024 -> 1 once
//     configuration bit 7 reads clear.
//   A timed sleep (control bit 11 set when the sleep was requested) can wake
//     itself into 2048 (timed_wake), running the restore list first when
//     configuration bit 6 is set: the H2S grant bit (window 0x2000C bit 6
//     for MAC 0, bit 7 for MAC 1) is raised, and a write of that bit to
//     0x20014 acknowledges (clears) it; 2048 -> 1 on control bit 3.
// Request bits 2, 3 and 4 that the PMM took read 0 (the stored word keeps
// what was written) until the firmware writes them again, so that a
// read-modify-write of another bit does not repeat a request; a request in a
// state that does not take it stays visible and does nothing.
// Control bits 28 (idle) and 29 (stopped) read 1 while configuration bit 8
// is set and bit 9 clear, unless a test withholds them; bit 28 also reads 1
// while the receive side is idle (sim_mac_recv.h).
// The wake time (high 0x2F088C / 0x2F0894, low 0x2F0890 / 0x2F0898) is in
// microseconds of the MAC's TSF; the one-byte lead (0x2F0884 / 0x2F0888)
// counts units of 32 microseconds before it. The wake-up control
// (0x2F0878 / 0x2F087C) is plain memory (bit 0 enable, bits 1-10 value).
// The sleep handshakes read complete (0x800DC's done bits 0 and 1, 0x2F0104
// and 0x2F0108 read 0) unless a test withholds them.
// A test can hold any state: the PMM then reads it and takes no request.
#pragma once
#include <cstdint>

namespace sim::hw::pmm {

constexpr uint32_t kCtrl[2] = {0x2f0804, 0x2f0834};
constexpr uint32_t kStatus[2] = {0x2f0814, 0x2f0844};
constexpr uint32_t kConfig[2] = {0x2f0828, 0x2f0858};
constexpr uint32_t kGrant = 0x2000c, kGrantAck = 0x20014;
constexpr uint32_t kGrantBit[2] = {0x40, 0x80};
constexpr uint32_t kLeadUnitUs = 32;
// Retention list kinds the PMM runs.
constexpr uint32_t kListSave = 4, kListRestore = 2;

// Installs the hooks (the MAC model's install calls it).
void install();
// The state of MAC `mac`; set_state moves it (the PMM keeps reacting),
// hold_state pins it until release().
uint32_t state(uint32_t mac);
void set_state(uint32_t mac, uint32_t state);
void hold_state(uint32_t mac, uint32_t state);
void release(uint32_t mac);
// A timed sleep in state 32 wakes itself into 2048 and raises the grant;
// false (nothing done) when the MAC is not in a timed sleep.
bool timed_wake(uint32_t mac);
// The programmed wake time and the lead in microseconds.
uint64_t wake_time(uint32_t mac);
uint32_t wake_lead_us(uint32_t mac);
// Withholds control bit 28 (idle) or bit 29 (stopped) of the stop sequence.
void withhold_idle(uint32_t mac, bool withhold);
void withhold_stopped(uint32_t mac, bool withhold);
// Withholds every sleep handshake answer.
void withhold_handshakes(bool withhold);
// Switches the scramble at state 32 off or on (on by default).
void set_scramble(bool on);
// The word at MAC block offset `offset` as it was when the last move into
// state 32 scrambled the block (0 before any scramble).
uint32_t before_scramble(uint32_t mac, uint32_t offset);
// Moves into state 32 and times the list runs were asked, per MAC.
uint64_t sleeps(uint32_t mac);
uint64_t list_runs(uint32_t mac, uint32_t kind);

}  // namespace sim::hw::pmm

// Control side of the MAC model, first layer: used by tests and the wlan-sim
// app, never by firmware code.
//
// The two MAC register blocks (window offsets 0x200000 and 0x220000) are
// plain memory except for each MAC's interrupt register file (block offsets
// 0x11000 to 0x11214): the primary status reads bit n while secondary n has
// a source whose enable bit is set; secondary status registers (and the
// receive and transmit interrupt pairs) are write-one-to-clear. The model
// holds the MAC's interrupt line (line 6 for MAC 0, interrupt 588; line 7
// for MAC 1, interrupt 594) while primary status AND primary enable is
// non-zero, and fires it through the handler set with set_irq_handler each
// time that condition becomes true. The power manager's status words
// (0x2F0814, 0x2F0844) belong to the power-management model (sim_pmm.h). An
// address of the RF companion chip's window can be made to answer
// 0xdeaddead for its next k reads.
#pragma once
#include <cstdint>
#include <functional>

namespace sim::hw::mac {

constexpr uint32_t kBlock[2] = {0x200000, 0x220000};
constexpr uint32_t kIntrNum[2] = {588, 594};
constexpr uint32_t kSecondaries = 15;     // 0 to 14, no 12
constexpr uint32_t kSecondary4b = 15;     // secondary 4's second word
constexpr uint32_t kRxPair = 16;          // the receive interrupt status
constexpr uint32_t kTxPair = 17;          // the transmit interrupt acknowledge
constexpr uint32_t kPmmStatus[2] = {0x2f0814, 0x2f0844};
// The power-status register: the power-manager clock of PHY 0 (bit 3, held
// by bit 2) and of PHY 1 (bit 11, held by bit 10). The model starts with
// both clocks on and not held; a test pokes the bits to turn them off.
constexpr uint32_t kPowerStatus = 0x80168;
constexpr uint32_t kPowerStatusPhyClocks = 1u << 3 | 1u << 11;

// Installs the model's hooks (again after sim::hw::reset(), which does it).
void install();
// The receive part's hooks (sim_mac_recv.h), installed by install().
void install_recv();
// Sets bit `bit` of secondary `n` (0 to 14, kSecondary4b, kRxPair,
// kTxPair) of MAC `mac`; the line fires when the bit is enabled. False for
// a secondary that does not exist.
bool raise(uint32_t mac, uint32_t n, uint32_t bit);
// The status word of secondary `n` (as above).
uint32_t status(uint32_t mac, uint32_t n);
// Interrupts the model fired for MAC `mac`.
uint64_t fired(uint32_t mac);
// Where the model's interrupts go (sim::intr_fire_async in the end-to-end
// set-up); none by default, so nothing fires.
void set_irq_handler(std::function<void(uint32_t intr)> fn);
// Fires interrupt `intr` through the handler set with set_irq_handler (the
// second-layer models' own lines; counted in fired_lines).
void fire_line(uint32_t intr);
// Whether a handler is set with set_irq_handler.
bool irq_handler_set();
uint64_t fired_lines(uint32_t intr);
// The power manager's state of MAC `mac` (the status word's low 15 bits;
// the power-management model of sim_pmm.h keeps it).
void set_pmm_state(uint32_t mac, uint32_t state);
// The next `reads` reads of window offset `offset` (inside the RF window)
// answer 0xdeaddead; returns the reads of it so far.
void rf_busy(uint32_t offset, uint32_t reads);
uint64_t rf_reads(uint32_t offset);

}  // namespace sim::hw::mac

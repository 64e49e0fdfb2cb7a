// Control side of the hardware stand-in: used by tests, benchmarks and the
// wlan-sim app, never by firmware code.
//
// The register bus is plain memory (every word reads 0 until written) over a
// 32-bit address space. The WLAN register window sits at kWindowBase, so a
// window offset and kWindowBase + offset name the same register. Device
// models hook address ranges to react to reads and writes; the bring-up and
// coexistence-interface models below are installed by default. An access to a
// window page that no model hooks is a plain load or store (with the access
// log off).
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

namespace sim::hw {

constexpr uint64_t kWindowBase = 0xA9900000u;
constexpr uint64_t kWindowSize = 0x800000u;
constexpr uint64_t win(uint32_t offset) { return kWindowBase + offset; }

// ---- register bus ------------------------------------------------------------
// A read hook returns the value the firmware reads, given the stored word.
using ReadHook = std::function<uint32_t(uint64_t addr, uint32_t stored)>;
// A write hook returns the word to store, given the old word and the value written.
using WriteHook = std::function<uint32_t(uint64_t addr, uint32_t old, uint32_t value)>;

// Hooks [base, base + size); either hook may be empty. Later hooks take
// precedence over earlier ones. Returns an id for bus_unhook.
int bus_hook(uint64_t base, uint64_t size, ReadHook on_read, WriteHook on_write);
void bus_unhook(int id);

// Write-1-to-clear status words (a device model's interrupt status): a
// write clears the bits it sets and sets none, atomically, without the bus
// lock, and reaches no hook. The model sets bits with detail::window_or.
// Cleared by reset(); a model that must see or drop such writes for a while
// (a collapsed power domain) takes its words off meanwhile.
void bus_w1c(uint64_t addr, bool on);
// Quiet words: while marked, a write to the word is a plain store that
// reaches no hook (the access log still records it). For a register whose
// writes a model needs to see only in some states (an index it reads when
// it needs it): the model takes the mark off, under the bus lock, before it
// reads the word; a write that raced with that reaches the hooks after all,
// with the value already stored as the old word. Cleared by reset().
void bus_quiet(uint64_t addr, bool on);

// Raw access without hooks or bookkeeping (test set-up and checks).
uint32_t peek(uint64_t addr);
void poke(uint64_t addr, uint32_t value);

// The access log: every firmware write in order (the last kWriteLogMax) and
// the number of reads of each word. Off by default: a test that reads it
// switches it on first (the switch survives reset()).
constexpr size_t kWriteLogMax = 65536;
void set_access_log(bool on);
bool access_log();
struct Write {
  uint64_t addr;
  uint32_t value;
};
std::vector<Write> writes();
std::vector<uint32_t> writes_to(uint64_t addr);
uint64_t read_count(uint64_t addr);
void clear_log();
// Window offsets at or beyond 8 MiB that the firmware touched (each is refused:
// reads give 0, writes are dropped).
std::vector<uint32_t> window_faults();

// Back to the state at process start: memory cleared, hooks removed, the log
// cleared (its switch kept), the bring-up and coexistence models reinstalled
// with every answer on.
void reset();

// ---- bring-up model ----------------------------------------------------------
// The values the bring-up code polls for. Each answer can be switched off (the
// poll then never sees its value) or given only after a number of reads of
// its register.
enum class Answer {
  WrapperUp,     // 0x20008 bit 3: the WLAN core is out of reset (while not asleep)
  WrapperDown,   // 0x22068 bit 23: the core reached sleep after a sleep request
  Signature,     // 0x294088 / 0x29408C read their ready values
  PllLock,       // PLL mode register (0x1d0000) lock bit once enabled
  WsiCmdDone,    // 0x800e0 bit 31 (command in progress) reads clear
  WsiSync,       // 0x800e4 bit 25 (synchronisation state) reads set
  WsiRecovery,   // 0x800e0 bits 16-24 read 0x100 (interface idle)
  AonBit0,       // 0xA5650000 bit 0 reads back as written
  SrAck26,       // 0x80120 bit 26 follows a request (bit 16)
  SrAck27,       // 0x80120 bit 27 follows a request (bit 16)
  RfactrlArb,    // RFACTRL arbiter status bit 0 (0x2c0060, 0x2c1060) reads clear
  Gdsc,          // power-domain status bit 31 (0x1d7098, 0x1d70a4, 0x1d70c8) when switched on
  Count
};
// on = false: never answer. after_reads: reads of the register that still
// miss the answer before it is given.
void answer(Answer a, bool on, uint64_t after_reads = 0);
// The PLL locks on the given enable attempt (1 = the first; 0 = never).
void pll_lock_on_attempt(uint32_t attempt);
uint32_t pll_enable_attempts();

// Ready values of the two signature registers.
constexpr uint32_t kSignature0 = 0x5A5A0001u;
constexpr uint32_t kSignature1 = 0xA5A50002u;

// ---- coexistence-interface model ---------------------------------------------
// Two units behind window offset 0x260E18 (see coex_model.cpp): each reports
// ready with state 0 until told otherwise, and halts after the firmware's
// halt pulse. The link status at 0x260E1C reads 0x3FF in its low 10 bits.
void coex_unit(uint32_t unit, bool ready, uint32_t state);
// on = false: the unit never halts. after_reads: reads of 0x260E18 after the
// halt pulse that still show it running.
void coex_halt(uint32_t unit, bool on, uint64_t after_reads = 0);
void coex_link(uint32_t low10);
// Whether the firmware sent the unit's halt pulse.
bool coex_halt_requested(uint32_t unit);

// Hardware version word at window offset 0x80000 (default 0x40670000).
void set_hw_version(uint32_t version);
// A version word for the given major (bits 16-27) with family 4.
constexpr uint32_t hw_version_for_major(uint32_t major, uint32_t minor = 0) {
  return 0x40000000u | (major & 0xfffu) << 16 | (minor & 0xffffu);
}

}  // namespace sim::hw

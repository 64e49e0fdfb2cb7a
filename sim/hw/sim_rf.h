// The RF companion chip as the hardware stand-in models it (window offsets
// 0x280000 up to, not including, 0x2C0000): used by tests, benchmarks and
// the wlan-sim app, never by firmware code.
//
// The model answers the registers whose behaviour the firmware relies on:
//   identity    chip id 0x28102C / 0x28F02C and revision 0x281010 /
//               0x28F010, set by set_identity (0 at power-on)
//   efuse       byte n in the low 8 bits of 0x280800 + 4n (512 bytes); a
//               firmware write changes a byte only inside the programming
//               sequence (enables 0x280034 and 0x280000 both 1, complement
//               0x28000C holding 0xFFFFFFFF minus the byte), and then only
//               sets bits (a one-time-programmable array): a verify after
//               programming a 0 over a 1 reads the old bit
//   temperature the fitted variant's per-chain sensors: status bit 15
//               (ready) after a number of status reads since the reading
//               began (the first read that finds status mode 3 written), or
//               never; the code in status bits 1-8
//   XO settle   0x281028 / 0x28F028, plain words set by set_xo_settle
//   requests    the key-guarded request registers 0x294200 (key 0x294208,
//               bit 17) and, on chip 0x4019, 0x294024 (key 0x294020, bit 9;
//               a plain register on the other chips): a write counts
//               only right after the key; the bit reads back as requested
//               after a number of reads, or never
//   detector    with set_rf_detector, a chain's RF detector status (0x2A001C,
//               0x2A801C; 0x4007: 0x2A1AC8): done after a start, and per
//               branch the applied trial offset as the code and the
//               comparator set while it is at or above the branch's threshold
//   busy        while set, every read of the window gives 0xDEADDEAD and
//               every write is dropped
//   TPC cal     the calibration request bits 16-17 of 0x2A6080 / 0x2A2080
//               read back set for a number of reads after the firmware sets
//               them, then clear (or never)
// It hooks only those words: every other word of the window is plain
// memory, and words another model answers (0x294088/0x29408C,
// 0x2A612C/0x2A216C) stay with that model. The write log and access count
// below are the bus's access log restricted to the window (switch it on
// with set_access_log first).
#pragma once
#include <cstdint>
#include <vector>

#include "hw/sim_hw.h"

namespace sim::hw::rf {

constexpr uint32_t kWindowStart = 0x280000, kWindowEnd = 0x2C0000;
constexpr uint32_t kEfuseBytes = 512;
// The key the request registers want before each write.
constexpr uint32_t kUnlockKey = 0x5AFE0017u;

// The chip's identity registers (the same id and revision behind both readers).
void set_identity(uint32_t chip_id, uint32_t rev);
// Efuse bytes as the factory left them (no programming sequence needed).
void set_efuse(uint32_t n, uint8_t value);
void set_efuse(uint32_t first, const std::vector<uint8_t>& bytes);
uint8_t efuse(uint32_t n);
// Bytes the firmware programmed (successful or not) since the last reset.
uint32_t efuse_programmed();

// Temperature sensor of a chain: its code, and the status reads after the
// start pulse that still see it busy (-1: never ready).
void set_temp_sensor(uint32_t chain, uint8_t code, int32_t ready_after_reads = 0);
// The RF detector of a chain and branch: its comparator flips at the 7-bit
// threshold (-1: not modelled, the status is plain memory).
void set_rf_detector(uint32_t chain, uint32_t branch, int32_t threshold);
// The crystal settle register (both readers).
void set_xo_settle(uint32_t value);
// Reads of a request register after an accepted write that still show the
// old acknowledge bit (-1: never acknowledged).
void set_request_ack(int32_t after_reads);
// While busy, the window reads 0xDEADDEAD and drops writes.
void set_busy(bool on);

// TPC calibration request (bits 16-17 of 0x2A6080 / 0x2A2080): the reads
// after the firmware sets them that still see them set (-1: never clear),
// and the requests seen since the last reset.
void set_tpc_cal_busy_reads(int32_t reads);
uint32_t tpc_cal_requests();

// The firmware's reads and writes of the window since the last reset or
// clear_log (the bus's access log: on only while set_access_log is).
uint64_t accesses();
struct Write {
  uint32_t offset;
  uint32_t value;
};
// Its writes, in order.
std::vector<Write> writes();
std::vector<uint32_t> writes_to(uint32_t offset);
void clear_log();

// Installs the model on a fresh bus (sim::hw::reset calls it).
void install();
void tpc_install();

}  // namespace sim::hw::rf

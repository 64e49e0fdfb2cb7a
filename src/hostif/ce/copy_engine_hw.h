// Copy-engine hardware interface: the register block of each engine, the
// global copy-engine registers, and the two ring descriptor formats shared
// with the hardware.
//
// Each of the 12 engines has a 4 KB register block in the WLAN register
// window. A source ring carries firmware-to-host transfers (16-byte
// descriptors the firmware fills); a destination ring carries host-to-firmware
// transfers into empty buffers the firmware posts (32-byte descriptors whose
// byte count the hardware writes when it has filled the buffer). Descriptors
// are little-endian words, read and written only through the helpers below.
#pragma once
#include <stdint.h>
#include <string.h>

#include "os/wlan_bits.h"

enum : uint32_t {
  CE_COUNT = 12,
  CE_REG_BLOCK_BASE = 0x240000,
  CE_REG_BLOCK_STRIDE = 0x1000,
  CE_IRQ_LINE_BASE = 8,  // engine e raises interrupt line 8 + e
};

// Register offsets inside an engine's block.
enum : uint32_t {
  CE_SR_BA_LOW = 0x00,
  CE_SR_BA_HIGH = 0x04,   // address bits 32..36 in bits 0..4
  CE_SR_SIZE = 0x08,      // bits 0..15 entries; bits 16..31 ring index written by a restore
  CE_DR_BA_LOW = 0x0c,
  CE_DR_BA_HIGH = 0x10,   // bits 0..4 address bits 32..36; bits 5 and 6 kept
  CE_DR_SIZE = 0x14,
  CE_SRC_CTRL = 0x18,     // bits 0..15 largest transfer; bits 16..19 kept
  CE_DST_CTRL = 0x1c,     // two 2-bit fields
  CE_CTRL = 0x20,
  CE_IE = 0x24,
  CE_IS = 0x28,
  CE_HOST_IE = 0x2c,
  CE_HOST_IS = 0x30,
  CE_ERR_IE = 0x34,
  CE_ERR_IS = 0x38,
  CE_SR_WR_IDX = 0x3c,
  CE_DR_WR_IDX = 0x40,
  CE_SR_RD_IDX = 0x44,    // written by the hardware, low 16 bits
  CE_DR_RD_IDX = 0x48,
  CE_SRC_WM = 0x4c,       // high mark bits 16..31, low mark bits 0..15
  CE_DST_WM = 0x50,
  CE_REG_0x54 = 0x54,
  CE_REG_0x6c = 0x6c,
  CE_REG_BLOCK_DUMP_END = 0x74,
};

// Register fields.
enum : uint32_t {
  CE_CTRL_HALT = 0x1,
  CE_CTRL_SR_PROG = 0x2,
  CE_CTRL_DR_PROG = 0x4,
  CE_CTRL_HALTED = 0x8,
  CE_CTRL_KEEP_MASK = 0xe,
  CE_IS_COPY_COMPLETE = 0x1,
  CE_IS_WM_MASK = 0x1e,
  CE_IS_WM_SHIFT = 1,
  CE_IS_CLEAR_ALL = 31,
  CE_IE_COPY_COMPLETE = 0x1,
  CE_IE_WM_MASK = 0x1e,
  CE_ERR_MASK = 0x7e0,     // bits 5..10
  CE_ERR_BUS = 1u << 9,
  CE_RING_SIZE_MASK = 0xffff,
  CE_RING_IDX_SHIFT = 16,
  CE_ADDR_HIGH_MASK = 0x1f,
  CE_DR_BA_HIGH_BIT5 = 1u << 5,
  CE_DR_BA_HIGH_KEEP = 0x60,
  CE_SRC_CTRL_MAX_MASK = 0xffff,
  CE_SRC_CTRL_KEEP = 0xf0000,
  CE_WM_HIGH_SHIFT = 16,
  CE_WM_LOW_MASK = 0xffff,
  CE_RD_IDX_MASK = 0xffff,
};

// Global copy-engine registers (window offsets).
enum : uint32_t {
  CE_WRAPPER_HOST_INTERRUPT_SUMMARY = 0x24c000,  // bits 12..23: host interrupts pending
  CE_WRAPPER_HOST_SUMMARY_MASK = 0x00fff000,
  CE_WRAPPER_INDEX_SEL = 0x24d008,                 // crash dump: debug word selector
  CE_WRAPPER_INDEX_DATA = 0x24d040,                // crash dump: selected debug word
  CE_WRAPPER_ERR_0 = 0x24d028,
  CE_WRAPPER_ERR_1 = 0x24d02c,
  CE_GLOBAL_IRQ_ENABLE = 0x24d034,                 // written 0xffff at the first engine set-up
  CE_GLOBAL_IRQ_ENABLE_ALL = 0xffff,
  CE_WRAPPER_STATUS = 0x24d044,
  // The global copy-engine set-up (operation 25): address low, address
  // high bits, and (13-bit length | 2-bit mode << 13).
  CE_GLOBAL_SETUP_ADDR_LOW = 0x24d060,
  CE_GLOBAL_SETUP_ADDR_HIGH = 0x24d064,
  CE_GLOBAL_SETUP_LEN_MODE = 0x24d068,
  CE_GLOBAL_SETUP_LEN_MASK = 0x1fff,
  CE_GLOBAL_SETUP_MODE_SHIFT = 13,
  CE_GLOBAL_SETUP_MODE_MASK = 0x3,
  // Host wake: writing bit 0 raises the host wake signal, which the host
  // lowers when it takes the wake.
  CE_WRAPPER_HOST_WAKE = 0x24d070,
  CE_WRAPPER_HOST_WAKE_RAISE = 0x1,
  CE_MAC_TRC_REG_IDLE = 0x2500a4,                  // bit 0: MAC tracer idle
  CE_CRASH_WORD0 = 0x80120,
  CE_CRASH_WORD1 = 0x1d3008,
};

// Value a register read gives while the power domain is collapsed.
constexpr uint32_t CE_REG_COLLAPSED_VALUE = 0xdeadbeef;

constexpr uint32_t ce_reg(uint32_t engine, uint32_t offset) {
  return CE_REG_BLOCK_BASE + engine * CE_REG_BLOCK_STRIDE + offset;
}

// The shared error line: a source of the interrupt multiplexer (line 20).
// Multiplexer ids: bits 0..7 source, 8..15 the multiplexer's line, 24..31
// non-zero.
enum : uint32_t {
  CE_MISC_INTMUX_SOURCE = 3,
  CE_MISC_IRQ_ID = 0x01000000u | (20u << 8) | CE_MISC_INTMUX_SOURCE,
};

// ---- descriptors -------------------------------------------------------------

enum : uint32_t {
  CE_SRC_DESC_BYTES = 16,
  CE_DST_DESC_BYTES = 32,
  CE_DESC_RING_ALIGN = 8,
  CE_SRC_W1_BYTE_SWAP = 1u << 8,
  CE_SRC_W1_GATHER = 1u << 31,
  CE_XFER_ID_LO_BITS = 2,         // transfer id bits 0 and 1 in word 1, bits 2..17 in word 2
};
// Source descriptor word 1: address bits 32..36, transfer id bits 0 and 1.
constexpr wlan_field32 CE_SRC_W1_ADDR_HI = {0, 5};
constexpr wlan_field32 CE_SRC_W1_XFER_ID_LO = {28, CE_XFER_ID_LO_BITS};
// Source descriptor word 2: byte count, transfer id bits 2..17.
constexpr wlan_field32 CE_SRC_W2_NBYTES = {0, 16};
constexpr wlan_field32 CE_SRC_W2_XFER_ID_HI = {16, 16};
// The 18-bit transfer id, split over the two words.
constexpr wlan_field32 CE_XFER_ID_LO = {0, CE_XFER_ID_LO_BITS};
constexpr wlan_field32 CE_XFER_ID_HI = {CE_XFER_ID_LO_BITS, 16};
// Destination descriptor words 1 and 2.
constexpr wlan_field32 CE_DST_W1_ADDR_HI = {0, 5};
constexpr wlan_field32 CE_DST_W2_NBYTES = {0, 16};
// A physical address: words 0 and 1 carry its low and high halves.
constexpr wlan_field64 CE_DESC_ADDR_HI = {32, 32};

// Fields of one source descriptor.
struct ce_src_desc {
  uint64_t addr;         // 37-bit physical address
  uint32_t nbytes;       // 16 bits
  uint32_t transfer_id;  // 18 bits
  uint8_t byte_swap;
  uint8_t gather;        // more fragments follow in the next descriptor
};

// Word offsets of the hardware formats.
enum : uint32_t { CE_DESC_W0 = 0, CE_DESC_W1 = 4, CE_DESC_W2 = 8, CE_DESC_W3 = 12 };
static_assert(CE_DESC_W3 + 4 == CE_SRC_DESC_BYTES, "source descriptor is four words");
static_assert(CE_DST_DESC_BYTES == 8 * 4, "destination descriptor is eight words");

// Writes words 0 to 2 of a source descriptor (word 3 is not written).
inline void ce_src_desc_encode(uint8_t* d, const ce_src_desc& f) {
  const uint32_t addr_hi = (uint32_t)CE_DESC_ADDR_HI.get(f.addr);
  uint32_t w1 = CE_SRC_W1_ADDR_HI.make(addr_hi) | CE_SRC_W1_XFER_ID_LO.make(CE_XFER_ID_LO.get(f.transfer_id));
  if (f.byte_swap) w1 |= CE_SRC_W1_BYTE_SWAP;
  if (f.gather) w1 |= CE_SRC_W1_GATHER;
  const uint32_t w2 = CE_SRC_W2_NBYTES.make(f.nbytes) | CE_SRC_W2_XFER_ID_HI.make(CE_XFER_ID_HI.get(f.transfer_id));
  wlan_put_le32(d + CE_DESC_W0, (uint32_t)f.addr);
  wlan_put_le32(d + CE_DESC_W1, w1);
  wlan_put_le32(d + CE_DESC_W2, w2);
}

inline ce_src_desc ce_src_desc_decode(const uint8_t* d) {
  uint32_t w0 = wlan_get_le32(d + CE_DESC_W0), w1 = wlan_get_le32(d + CE_DESC_W1), w2 = wlan_get_le32(d + CE_DESC_W2);
  ce_src_desc f;
  f.addr = CE_DESC_ADDR_HI.make(CE_SRC_W1_ADDR_HI.get(w1)) | w0;
  f.nbytes = CE_SRC_W2_NBYTES.get(w2);
  f.transfer_id = CE_XFER_ID_LO.make(CE_SRC_W1_XFER_ID_LO.get(w1)) | CE_XFER_ID_HI.make(CE_SRC_W2_XFER_ID_HI.get(w2));
  f.byte_swap = (w1 & CE_SRC_W1_BYTE_SWAP) != 0;
  f.gather = (w1 & CE_SRC_W1_GATHER) != 0;
  return f;
}

// Posts a destination descriptor: address, byte count cleared.
inline void ce_dst_desc_post(uint8_t* d, uint64_t addr) {
  wlan_put_le32(d + CE_DESC_W0, (uint32_t)addr);
  wlan_put_le32(d + CE_DESC_W1, CE_DST_W1_ADDR_HI.make((uint32_t)CE_DESC_ADDR_HI.get(addr)));
  wlan_put_le32(d + CE_DESC_W2, 0);
}
inline uint32_t ce_dst_desc_nbytes(const uint8_t* d) { return CE_DST_W2_NBYTES.get(wlan_get_le32(d + CE_DESC_W2)); }

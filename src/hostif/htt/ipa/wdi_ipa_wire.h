// IP-accelerator offload on HTT: the host-to-target configuration (type 8)
// and operation request (type 9), the target-to-host operation response and
// indication (type 20), their payloads, and the entries the firmware writes
// into the accelerator's rings in host memory. Little-endian throughout.
#pragma once
#include <stdint.h>

constexpr uint8_t HTT_H2T_MSG_TYPE_IPA_CFG = 8;
constexpr uint8_t HTT_H2T_MSG_TYPE_IPA_OP_REQ = 9;
constexpr uint8_t HTT_T2H_MSG_TYPE_IPA_OP_RESPONSE = 20;

// Configuration message: exactly 88 bytes.
constexpr uint32_t WDI_IPA_CFG_BYTES = 88;
constexpr uint32_t WDI_IPA_CFG_OFF_TX_INIT_IDX = 2;      // u16
constexpr uint32_t WDI_IPA_CFG_OFF_TX_RING_BASE = 4;     // u64
constexpr uint32_t WDI_IPA_CFG_OFF_TX_RING_ENTRIES = 12; // u16, 8-byte entries
constexpr uint32_t WDI_IPA_CFG_OFF_TX_DOORBELL = 16;     // u64
constexpr uint32_t WDI_IPA_CFG_OFF_RX_IND_BASE = 32;     // u64, 16-byte entries
constexpr uint32_t WDI_IPA_CFG_OFF_RX_RING_SIZE = 40;    // u32, both receive rings
constexpr uint32_t WDI_IPA_CFG_OFF_RX_IND_DOORBELL = 52; // u64
constexpr uint32_t WDI_IPA_CFG_OFF_RX_BUF_BASE = 60;     // u64, 8-byte buffer addresses
constexpr uint32_t WDI_IPA_CFG_OFF_RX_PROD_IDX = 80;     // u64
static_assert(WDI_IPA_CFG_OFF_RX_PROD_IDX + 8 == WDI_IPA_CFG_BYTES, "the configuration ends with the producer index");

// Operation request: byte 0 type, bytes 2-3 operation; its length by code.
constexpr uint32_t WDI_IPA_OP_OFF_CODE = 2;
constexpr uint32_t WDI_IPA_OP_BYTES = 4;                 // operations 0-4
constexpr uint32_t WDI_IPA_OP_SHARING_BYTES = 8;         // operation 5: byte 4 reset
constexpr uint32_t WDI_IPA_OP_QUOTA_BYTES = 16;          // operation 6: byte 4 enable, bytes 8-15 quota
constexpr uint32_t WDI_IPA_OP_OFF_ARG = 4;
constexpr uint32_t WDI_IPA_OP_OFF_QUOTA = 8;

enum : uint32_t {
  WDI_IPA_OP_TX_SUSPEND = 0,
  WDI_IPA_OP_TX_RESUME = 1,
  WDI_IPA_OP_RX_SUSPEND = 2,
  WDI_IPA_OP_RX_RESUME = 3,
  WDI_IPA_OP_DBG_STATS = 4,
  WDI_IPA_OP_SHARING_STATS = 5,
  WDI_IPA_OP_SET_QUOTA = 6,
  WDI_IPA_OP_IND_QUOTA = 7,   // indication only
};

// Response: byte 0 type 20, byte 1 0, bytes 2-3 operation, 4-7 payload length.
constexpr uint32_t WDI_IPA_RSP_HDR_BYTES = 8;
constexpr uint32_t WDI_IPA_RSP_OFF_OP = 2;
constexpr uint32_t WDI_IPA_RSP_OFF_LEN = 4;
constexpr uint32_t WDI_IPA_RSP_EMPTY_BYTES = 32;
constexpr uint32_t WDI_IPA_DBG_STATS_BYTES = 92;
constexpr uint32_t WDI_IPA_SHARING_STATS_BYTES = 64;
constexpr uint32_t WDI_IPA_QUOTA_RSP_BYTES = 12;
constexpr uint32_t WDI_IPA_QUOTA_IND_BYTES = 8;

// Receive indication entry.
constexpr uint32_t WDI_IPA_RX_IND_BYTES = 16;
constexpr uint32_t WDI_IPA_RX_IND_OFF_ADDR = 0;   // u64
constexpr uint32_t WDI_IPA_RX_IND_OFF_LEN = 8;    // u16
constexpr uint32_t WDI_IPA_RX_IND_OFF_VDEV = 10;
constexpr uint32_t WDI_IPA_RX_IND_OFF_FLAGS = 11;
// Transmit completion and receive buffer ring entries: 64-bit bus addresses.
constexpr uint32_t WDI_IPA_ADDR_ENTRY_BYTES = 8;

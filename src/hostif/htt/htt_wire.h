// HTT wire formats: the host-to-target (H2T) and target-to-host (T2H)
// messages of the data-path protocol on HTC services 0x300-0x302. Every
// message starts with a little-endian word whose low byte is its type; the
// fields below are read and written only through the named descriptors.
#pragma once
#include <stdint.h>

#include "os/wlan_bits.h"

// ---- message types -----------------------------------------------------------
constexpr uint8_t HTT_H2T_MSG_TYPE_VERSION_REQ = 0;
constexpr uint8_t HTT_H2T_MSG_TYPE_TX_FRM = 1;
constexpr uint8_t HTT_H2T_MSG_TYPE_RX_RING_CFG = 2;
constexpr uint8_t HTT_H2T_MSG_TYPE_STATS_REQ = 3;
constexpr uint8_t HTT_H2T_MSG_TYPE_SYNC = 4;
constexpr uint8_t HTT_H2T_MSG_TYPE_AGGR_CFG = 5;
constexpr uint8_t HTT_H2T_MSG_TYPE_IGNORED = 6;
constexpr uint8_t HTT_H2T_MSG_TYPE_RFS_CFG = 15;
constexpr uint8_t HTT_H2T_MSG_TYPES = 37;            // types 0 to 36

constexpr uint8_t HTT_T2H_MSG_TYPE_VERSION_CONF = 0;
constexpr uint8_t HTT_T2H_MSG_TYPE_PEER_MAP = 3;
constexpr uint8_t HTT_T2H_MSG_TYPE_PEER_UNMAP = 4;
constexpr uint8_t HTT_T2H_MSG_TYPE_TX_COMPL_IND = 7;
constexpr uint8_t HTT_T2H_MSG_TYPE_STATS_CONF = 9;
constexpr uint8_t HTT_T2H_MSG_TYPE_SEC_IND = 11;
constexpr uint8_t HTT_T2H_MSG_TYPE_TX_INSPECT_IND = 13;
constexpr uint8_t HTT_T2H_MSG_TYPE_RX_IN_ORD_IND = 18;
constexpr uint8_t HTT_T2H_MSG_TYPE_FLOW_POOL_MAP = 24;
constexpr uint8_t HTT_T2H_MSG_TYPE_FLOW_POOL_UNMAP = 25;
constexpr uint8_t HTT_T2H_MSG_TYPE_TX_OFFLOAD_DELIVER = 37;
constexpr uint8_t HTT_T2H_MSG_TYPES = 58;

// ---- version (T2H 0): one word -------------------------------------------------
constexpr uint32_t HTT_VERSION_CONF_WORD = 0x37b00;
constexpr uint32_t HTT_VERSION_CONF_BYTES = 4;

// ---- sync (H2T 4): one word, sync number in byte 1 -------------------------------
constexpr uint32_t HTT_SYNC_MSG_BYTES = 4;
constexpr wlan_field32 HTT_SYNC_NUM = {8, 8};

// ---- transmit (H2T 1) --------------------------------------------------------------
constexpr uint32_t HTT_TX_DESC_BYTES = 20;
constexpr uint32_t HTT_TX_EXT_BYTES = 32;
constexpr uint32_t HTT_TX_DESC_EXT_BYTES = HTT_TX_DESC_BYTES + HTT_TX_EXT_BYTES;
constexpr uint32_t HTT_TX_LONG_EXTRA = 8;         // bytes more per message while SoC option bit 3 is clear
constexpr uint32_t HTT_TX_OFF_FRAME_LEN = 4;
constexpr uint32_t HTT_TX_OFF_MSDU_ID = 6;
constexpr uint32_t HTT_TX_OFF_BUF_ADDR = 8;
constexpr uint32_t HTT_TX_OFF_WORD = 12;
constexpr uint32_t HTT_TX_OFF_VALUE16 = 16;
constexpr uint32_t HTT_TX_OFF_EXT_MASK = 20;
constexpr uint32_t HTT_TX_OFF_EXT_B25 = 25;
constexpr uint32_t HTT_TX_OFF_EXT_B26 = 26;
constexpr uint32_t HTT_TX_OFF_EXT_B27 = 27;
constexpr uint32_t HTT_TX_OFF_EXT_B29 = 29;
constexpr uint32_t HTT_TX_TID_MAX = 16;           // a larger TID field means none
constexpr uint32_t HTT_TX_PKT_TYPE_FATAL = 3;
constexpr wlan_field32 HTT_TX_W0_TYPE = {0, 8};
constexpr wlan_field32 HTT_TX_W0_FLAG100 = {10, 1};
constexpr wlan_field32 HTT_TX_W0_TRAILER = {12, 1};
constexpr wlan_field32 HTT_TX_W0_PKT_TYPE = {13, 3};
constexpr wlan_field32 HTT_TX_W0_VDEV = {16, 6};
constexpr wlan_field32 HTT_TX_W0_TID = {22, 5};
constexpr wlan_field32 HTT_TX_W0_FLAG80 = {27, 1};
constexpr wlan_field32 HTT_TX_W0_EXT = {28, 1};
constexpr wlan_field32 HTT_TX_W0_VAL2 = {29, 2};
// Transmit flags handed to the lower MAC.
constexpr wlan_field32 HTT_TXF_PKT = {0, 4};
constexpr wlan_field32 HTT_TXF_TID_VALID = {4, 1};
constexpr wlan_field32 HTT_TXF_VAL2 = {5, 2};
constexpr wlan_field32 HTT_TXF_FLAG80 = {7, 1};
constexpr wlan_field32 HTT_TXF_FLAG100 = {8, 1};
// Extension: valid-field mask bits and the fields they validate.
constexpr uint32_t HTT_TX_EXT_M_VAL12 = 1u << 1;
constexpr uint32_t HTT_TX_EXT_M_VAL4 = 1u << 2;
constexpr uint32_t HTT_TX_EXT_M_B27_0 = 1u << 3;
constexpr uint32_t HTT_TX_EXT_M_B27_1_4 = 1u << 4;
constexpr uint32_t HTT_TX_EXT_M_VAL6 = 1u << 7;
constexpr uint32_t HTT_TX_EXT_MASK_KEPT =
    HTT_TX_EXT_M_VAL12 | HTT_TX_EXT_M_VAL4 | HTT_TX_EXT_M_B27_0 | HTT_TX_EXT_M_B27_1_4 | HTT_TX_EXT_M_VAL6;
constexpr uint32_t HTT_TX_META_PRESENT = 1u << 28;
constexpr wlan_field32 HTT_TX_META_VAL12 = {16, 12};
constexpr wlan_field32 HTT_TX_META_VAL4 = {28, 4};
constexpr wlan_field32 HTT_TX_META_B27_0 = {0, 1};
constexpr wlan_field32 HTT_TX_META_B27_1_4 = {1, 4};
constexpr wlan_field32 HTT_TX_META_VAL6 = {16, 6};

// ---- transmit completion (T2H 7 and 13) --------------------------------------------
constexpr uint32_t HTT_TX_COMPL_HDR_BYTES = 4;
constexpr uint32_t HTT_TX_COMPL_MAX_IDS = 255;
constexpr uint32_t HTT_TX_COMPL_PAD_ID = 0xffff;
constexpr uint32_t HTT_TX_COMPL_REC_BYTES = 12;
constexpr uint32_t HTT_TX_COMPL_STATUS_MAX = 15;
constexpr wlan_field32 HTT_TX_COMPL_TYPE = {0, 8};
constexpr wlan_field32 HTT_TX_COMPL_SUBKIND = {8, 3};
constexpr wlan_field32 HTT_TX_COMPL_STATUS = {11, 4};
constexpr wlan_field32 HTT_TX_COMPL_COUNT = {16, 8};
constexpr wlan_field32 HTT_TX_COMPL_RECORDS = {29, 1};

// ---- aggregation (H2T 5): one word ---------------------------------------------------
constexpr uint32_t HTT_AGGR_CFG_BYTES = 4;
constexpr uint32_t HTT_TX_MAX_AMPDU_DEFAULT = 64;
constexpr wlan_field32 HTT_AGGR_AMPDU = {8, 8};
constexpr wlan_field32 HTT_AGGR_B = {16, 5};

// ---- flow pools (T2H 24, 25) -----------------------------------------------------------
constexpr uint32_t HTT_FLOW_MAP_REC_BYTES = 20;
constexpr uint32_t HTT_FLOW_UNMAP_REC_BYTES = 12;
constexpr uint32_t HTT_FLOW_UNMAP_MSG_BYTES = 16;
constexpr wlan_field32 HTT_FLOW_MAP_TYPE = {0, 8};
constexpr wlan_field32 HTT_FLOW_MAP_COUNT = {8, 8};

// ---- transmitted frame delivered to the host (T2H 37) --------------------------------
constexpr uint32_t HTT_TX_DELIVER_HDR_BYTES = 24;

// ---- receive ring configuration (H2T 2): twelve words ---------------------------------
constexpr uint32_t HTT_RX_RING_CFG_BYTES = 48;
constexpr uint32_t HTT_RX_RING_CFG_OFF_IDX_LO = 4;
constexpr uint32_t HTT_RX_RING_CFG_OFF_RING_LO = 12;
constexpr uint32_t HTT_RX_RING_CFG_OFF_W5 = 20;
constexpr uint32_t HTT_RX_RING_CFG_OFF_W6 = 24;
constexpr uint32_t HTT_RX_RING_CFG_OFF_OFFSETS = 28;   // words 7 to 11
constexpr wlan_field32 HTT_RX_RING_CFG_NUM_RINGS = {8, 8};
constexpr wlan_field32 HTT_RX_RING_CFG_LEN = {0, 16};
constexpr wlan_field32 HTT_RX_RING_CFG_BUF_SIZE = {16, 16};
constexpr wlan_field32 HTT_RX_RING_CFG_ENABLES = {0, 10};
constexpr wlan_field32 HTT_RX_RING_CFG_COMPONENTS = {10, 6};
constexpr wlan_field32 HTT_RX_RING_CFG_INIT_IDX = {16, 16};

// ---- statistics (H2T 3, T2H 9) -----------------------------------------------------
constexpr uint32_t HTT_STATS_REQ_BYTES = 20;
constexpr uint32_t HTT_STATS_TYPES = 16;
constexpr uint32_t HTT_STATS_CONF_HDR_BYTES = 12;
constexpr uint32_t HTT_STATS_CFG_ACCEPT = 0xff;
constexpr uint32_t HTT_STATS_STATUS_COMPLETE = 0;
constexpr uint32_t HTT_STATS_STATUS_PARTIAL = 1;
constexpr uint32_t HTT_STATS_STATUS_ERROR = 2;
constexpr uint32_t HTT_STATS_STATUS_INVALID = 3;
constexpr wlan_field32 HTT_STATS_REQ_MASK = {8, 24};
constexpr wlan_field32 HTT_STATS_REQ_RESET = {8, 24};
constexpr wlan_field32 HTT_STATS_REQ_CFG_TOP = {24, 8};
constexpr wlan_field32 HTT_STATS_SEC_TYPE = {0, 5};
constexpr wlan_field32 HTT_STATS_SEC_STATUS = {5, 2};
constexpr wlan_field32 HTT_STATS_SEC_LEN = {16, 16};

// ---- receive indication (T2H 18) ----------------------------------------------------
constexpr uint32_t HTT_RX_IND_HDR_BYTES = 8;
constexpr uint32_t HTT_RX_IND_REC_BYTES = 12;
constexpr uint32_t HTT_RX_IND_MARKER_FLOW = 0xc0;
constexpr wlan_field32 HTT_RX_IND_TYPE = {0, 8};
constexpr wlan_field32 HTT_RX_IND_TID = {8, 5};
constexpr wlan_field32 HTT_RX_IND_FRAG = {14, 1};
constexpr wlan_field32 HTT_RX_IND_PKTINFO = {15, 1};
constexpr wlan_field32 HTT_RX_IND_PEER = {16, 16};
constexpr wlan_field32 HTT_RX_IND_VDEV = {0, 8};
constexpr wlan_field32 HTT_RX_IND_FLOW_BYTE = {8, 8};
constexpr wlan_field32 HTT_RX_IND_SEQ = {8, 6};
constexpr wlan_field32 HTT_RX_IND_FLOW = {14, 2};
constexpr wlan_field32 HTT_RX_IND_COUNT = {16, 16};
constexpr wlan_field32 HTT_RX_REC_LEN = {0, 14};
constexpr wlan_field32 HTT_RX_REC_FLAGS = {16, 8};
constexpr wlan_field32 HTT_RX_REC_MARK = {30, 1};

// ---- peer map, unmap, security indication (T2H 3, 4, 11) -----------------------------
constexpr uint32_t HTT_PEER_MAP_BYTES = 12;
constexpr uint32_t HTT_PEER_UNMAP_BYTES = 4;
constexpr uint32_t HTT_SEC_IND_BYTES = 28;
constexpr uint32_t HTT_SEC_TYPE_KEYED = 7;
constexpr wlan_field32 HTT_SEC_IND_TYPE = {8, 7};
constexpr wlan_field32 HTT_SEC_IND_UNICAST = {15, 1};
constexpr wlan_field32 HTT_SEC_IND_PEER = {16, 16};

// ---- receive flow steering (H2T 15) ---------------------------------------------------
constexpr uint32_t HTT_RFS_CFG_MIN_BYTES = 4;
constexpr uint32_t HTT_RFS_THRESHOLD_MAX = 32;
constexpr wlan_field32 HTT_RFS_CFG_ENABLE = {8, 1};
constexpr wlan_field32 HTT_RFS_CFG_THRESHOLD = {16, 8};

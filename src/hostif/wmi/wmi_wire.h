// WMI wire formats: the command and event headers, the TLV header, the tags
// and the fixed structures of the commands and events the host-interface
// layer builds or reads.
//
// Everything here is little-endian on the wire and is read and written only
// through the byte helpers of os/wlan_bits.h, never by casting a pointer onto
// a buffer.
//
//   command:  [header word: id (bits 0-23), bits 24-31 ignored]
//             [extended id word when id == 0] [TLV] [TLV] ...
//   event:    [header word: id (bits 0-23), route code (bits 24-25)] [TLV] ...
//   TLV:      [tag (bits 16-31) | length (bits 0-15)] [length bytes]
//
// Tags 16 to 31 are arrays (16 words, 17 bytes, 18 structures that begin with
// their own TLV header, 19 fixed-size structures without headers); tags from
// 32 up name one structure whose first member is its own TLV header.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "os/wlan_bits.h"

constexpr uint32_t WMI_HDR_LEN = 4;
constexpr uint32_t WMI_CMD_ID_MASK = 0xffffff;
constexpr uint32_t WMI_EVT_ROUTE_SHIFT = 24;
constexpr uint32_t WMI_EVT_ROUTE_MASK = 0x3;
constexpr uint32_t WMI_EXT_ID_CMD = 0;          // header id 0: the real id is the next word
constexpr uint32_t WMI_GROUP_SHIFT = 12;
constexpr uint32_t WMITLV_HDR_LEN = 4;
constexpr wlan_field32 WMITLV_TAG = {16, 16};
constexpr wlan_field32 WMITLV_LEN = {0, 16};
constexpr uint32_t HTC_HDR_ROOM = 8;            // room for the HTC header in front of a WMI message


// Array tags and the structure tags of the commands and events of this
// header: every tag a descriptor row or an event builder names is here.
enum : uint32_t {
  WMITLV_TAG_ARRAY_UINT32 = 16,
  WMITLV_TAG_ARRAY_BYTE = 17,
  WMITLV_TAG_ARRAY_STRUC = 18,
  WMITLV_TAG_ARRAY_FIXED_STRUC = 19,
  WMITLV_TAG_FIRST_ARRAY = 16,
  WMITLV_TAG_LAST_ARRAY = 31,

  WMITLV_TAG_SERVICE_READY_EVENT = 32,
  WMITLV_TAG_HAL_REG_CAPABILITIES = 33,
  WMITLV_TAG_WLAN_HOST_MEM_REQ = 34,
  WMITLV_TAG_READY_EVENT = 35,
  WMITLV_TAG_PDEV_PARAM_REPORT = 37,
  WMITLV_TAG_CHAN_INFO_EVENT = 38,
  WMITLV_TAG_PEER_STA_KICKOUT_EVENT = 43,
  WMITLV_TAG_VDEV_BITMAP_EVENT = 45,
  WMITLV_TAG_ECHO_EVENT = 54,
  WMITLV_TAG_INIT_CMD = 74,
  WMITLV_TAG_RESOURCE_CONFIG = 75,
  WMITLV_TAG_START_SCAN_CMD = 77,
  WMITLV_TAG_STOP_SCAN_CMD = 78,
  WMITLV_TAG_SCAN_CHAN_LIST_CMD = 79,
  WMITLV_TAG_SCAN_PRIO_TBL_CMD = 0x400,
  WMITLV_TAG_SCAN_PROB_REQ_OUI_CMD = 0x401,
  WMITLV_TAG_SCAN_ADAPTIVE_DWELL_CMD = 0x402,
  WMITLV_TAG_SCAN_DBS_SCAN_CMD = 0x403,
  WMITLV_TAG_CHANNEL = 80,               // the 28-byte channel of a vdev start
  WMITLV_TAG_VDEV_CREATE_CMD = 86,
  WMITLV_TAG_VDEV_DELETE_CMD = 87,
  WMITLV_TAG_VDEV_START_CMD = 88,        // 0x5003 and 0x5004
  WMITLV_TAG_VDEV_STOP_CMD = 92,
  WMITLV_TAG_VDEV_UP_CMD = 93,
  WMITLV_TAG_VDEV_DOWN_CMD = 94,
  WMITLV_TAG_VDEV_SET_PARAM_CMD = 95,
  WMITLV_TAG_VDEV_INSTALL_KEY_CMD = 96,
  WMITLV_TAG_VDEV_START_RESP_EVENT = 40,
  WMITLV_TAG_VDEV_STOPPED_EVENT = 41,
  WMITLV_TAG_VDEV_DELETE_RESP_EVENT = 450,
  WMITLV_TAG_VDEV_WAL_FLAGS = 0x2ca,     // the flag record of 0x501c
  // The other vdev commands' fixed structures, in command-id order.
  WMITLV_TAG_VDEV_BEACON_RX_CMD = 0x2e0,
  WMITLV_TAG_VDEV_WMMAC_ADDTS_CMD = 0x2e1,
  WMITLV_TAG_VDEV_WMMAC_DELTS_CMD = 0x2e2,
  WMITLV_TAG_VDEV_WMM_PARAMS_CMD = 0x2e3,
  WMITLV_TAG_VDEV_500E_CMD = 0x2e4,
  WMITLV_TAG_VDEV_TSF_TSTAMP_CMD = 0x2e5,
  WMITLV_TAG_VDEV_SET_IE_CMD = 0x2e6,
  WMITLV_TAG_VDEV_RC_PARAM_CMD = 0x2e7,
  WMITLV_TAG_VDEV_DSCP_MAP_CMD = 0x2e8,
  WMITLV_TAG_VDEV_QUIET_CMD = 0x2e9,
  WMITLV_TAG_VDEV_AGGR_SIZE_CMD = 0x2ea,
  WMITLV_TAG_VDEV_CRYPTO_TEST_CMD = 0x2eb,
  WMITLV_TAG_VDEV_MAC_ADDR_CMD = 0x2ec,
  WMITLV_TAG_VDEV_WAL_FLAGS_CMD = 0x2ed,
  WMITLV_TAG_VDEV_PKT_FILTER_CMD = 0x2ee,
  WMITLV_TAG_VDEV_LIMIT_OFFCHAN_CMD = 0x2ef,
  WMITLV_TAG_VDEV_AC_LIMIT_CMD = 0x2f0,
  WMITLV_TAG_VDEV_MWSCOEX_CMD = 0x2f1,
  WMITLV_TAG_VDEV_BIG_DATA_CMD = 0x2f2,
  WMITLV_TAG_VDEV_SPECTRAL_CFG_CMD = 0x2f3,
  WMITLV_TAG_VDEV_SPECTRAL_EN_CMD = 0x2f4,
  WMITLV_TAG_VDEV_STATS_REQ_CMD = 0x2f5,
  WMITLV_TAG_VDEV_KEEPALIVE_CMD = 0x2f6,
  WMITLV_TAG_VDEV_KEEPALIVE_ADDR = 0x2f7,
  WMITLV_TAG_VDEV_KA_INTERVAL_CMD = 0x2f8,
  WMITLV_TAG_VDEV_GET_KA_CMD = 0x2f9,
  WMITLV_TAG_VDEV_RSSI_MON_CMD = 0x2fa,
  WMITLV_TAG_VDEV_SCAN_FILTER_CMD = 0x2fb,
  WMITLV_TAG_HOST_SWBA_EVENT = 67,
  // Management frames and keys (group 0x7, 0x5003, 0x5007, 0x5011).
  WMITLV_TAG_INSTALL_KEY_COMPLETE_EVENT = 0x2a,
  WMITLV_TAG_MGMT_BEACON_TX_CMD = 0x1a4,
  WMITLV_TAG_MGMT_BCN_BY_REF_CMD = 0x1a5,
  WMITLV_TAG_MGMT_TX_SEND_CMD = 0x1a6,
  WMITLV_TAG_MGMT_TX_COMPL_EVENT = 0x1a7,
  WMITLV_TAG_MGMT_7004_CMD = 0x1a8,
  WMITLV_TAG_MGMT_TX_BUNDLE_EVENT = 0x228,
  WMITLV_TAG_CRYPTO_TEST_RESP_EVENT = 0x24a,
  WMITLV_TAG_MGMT_TX_HOST_CMD = 0x281,
  WMITLV_TAG_MGMT_TX_IMMEDIATE_EVENT = 0x282,
  WMITLV_TAG_MGMT_TX_PARAMS = 0x283,
  WMITLV_TAG_MGMT_TX_RECORD = 0x329,
  WMITLV_TAG_TIM_INFO = 68,
  WMITLV_TAG_P2P_NOA_INFO = 69,
  WMITLV_TAG_ECHO_CMD = 149,
  WMITLV_TAG_RECOVERY_TEST_CMD = 152,
  WMITLV_TAG_BA_CMD = 160,               // 0x8001; 0x8002 to 0x8006 take 161 to 165 in id order
  WMITLV_TAG_ADDBA_CLEAR_RESP_CMD = 160,
  WMITLV_TAG_ADDBA_SEND_CMD = 161,
  WMITLV_TAG_ADDBA_STATUS_CMD = 162,
  WMITLV_TAG_DELBA_SEND_CMD = 163,
  WMITLV_TAG_ADDBA_SET_RESP_CMD = 164,
  WMITLV_TAG_SEND_SINGLEAMSDU_CMD = 165,
  WMITLV_TAG_DBGLOG_CFG_CMD = 190,
  WMITLV_TAG_PKTLOG_ENABLE_CMD = 201,
  WMITLV_TAG_PKTLOG_DISABLE_CMD = 202,
  WMITLV_TAG_PDEV_VALUE_EVENT = 230,
  WMITLV_TAG_UNIT_TEST_CMD = 327,
  WMITLV_TAG_PERF_STATS_EVENT = 0x40,
  WMITLV_TAG_PERF_STATS_ENTRY = 0x41,
  WMITLV_TAG_PERF_STATS_START_CMD = 0x3e0,
  WMITLV_TAG_PERF_STATS_INTERVAL_CMD = 0x3e1,
  WMITLV_TAG_PERF_STATS_REPORT_CMD = 0x3e2,
  WMITLV_TAG_PERF_STATS_ENABLE_CMD = 0x3e3,
  WMITLV_TAG_MAWC_SENSOR_REPORT_CMD = 0x1ad,
  WMITLV_TAG_MAWC_ENABLE_SENSOR_EVENT = 0x1ae,
  WMITLV_TAG_INIT_HW_MODE = 515,
  WMITLV_TAG_FW_STATUS_EVENT = 400,
  WMITLV_TAG_SERVICE_READY_EXT_EVENT = 428,
  WMITLV_TAG_PEER_PS_STATE_EVENT = 472,
  WMITLV_TAG_VDEV_VALUE = 588,
  WMITLV_TAG_VDEV_VALUES_EVENT = 589,
  WMITLV_TAG_HW_MODE_CAPABILITIES = 529,
  WMITLV_TAG_SOC_MAC_PHY_HW_MODE_CAPS = 530,
  WMITLV_TAG_MAC_PHY_CAPABILITIES = 528,
  WMITLV_TAG_HAL_REG_CAPABILITIES_EXT = 531,
  WMITLV_TAG_SOC_HAL_REG_CAPABILITIES = 532,
  WMITLV_TAG_SERVICE_AVAILABLE_EVENT = 559,
  WMITLV_TAG_MAC_EXTRA_CAPS = 656,
  WMITLV_TAG_FW_STATUS_RECORD = 681,
  WMITLV_TAG_BOARD_BYTE = 700,
  WMITLV_TAG_SERVICE_READY_EXT2_EVENT = 820,
};

// Command ids. 0x1d003 (WMI_DBGLOG_CFG_CMDID) is declared with its handler
// by the debug log (os/wlan_dbglog_cfg.h), which sits below this layer.
enum : uint32_t {
  WMI_INIT_CMDID = 0x1,
  WMI_START_SCAN_CMDID = 0x3001,
  WMI_STOP_SCAN_CMDID = 0x3002,
  WMI_SCAN_CHAN_LIST_CMDID = 0x3003,
  WMI_SCAN_SCH_PRIO_TBL_CMDID = 0x3004,
  WMI_SCAN_PROB_REQ_OUI_CMDID = 0x3006,
  WMI_SCAN_ADAPTIVE_DWELL_CMDID = 0x3007,
  WMI_SCAN_DBS_SCAN_CMDID = 0x3008,
  WMI_PDEV_PKTLOG_ENABLE_CMDID = 0x4004,
  WMI_PDEV_PKTLOG_DISABLE_CMDID = 0x4005,
  WMI_VDEV_CREATE_CMDID = 0x5001,
  WMI_VDEV_DELETE_CMDID = 0x5002,
  WMI_VDEV_START_REQUEST_CMDID = 0x5003,
  WMI_VDEV_RESTART_REQUEST_CMDID = 0x5004,
  WMI_VDEV_UP_CMDID = 0x5005,
  WMI_VDEV_STOP_CMDID = 0x5006,
  WMI_VDEV_DOWN_CMDID = 0x5007,
  WMI_VDEV_SET_PARAM_CMDID = 0x5008,
  WMI_VDEV_INSTALL_KEY_CMDID = 0x5009,
  WMI_VDEV_BEACON_RX_CMDID = 0x500a,
  WMI_VDEV_WMMAC_ADDTS_CMDID = 0x500b,
  WMI_VDEV_WMMAC_DELTS_CMDID = 0x500c,
  WMI_VDEV_SET_WMM_PARAMS_CMDID = 0x500d,
  WMI_VDEV_500E_CMDID = 0x500e,
  WMI_VDEV_TSF_TSTAMP_ACTION_CMDID = 0x5012,
  WMI_VDEV_SET_IE_CMDID = 0x5013,
  WMI_VDEV_RC_PARAM_CMDID = 0x5014,
  WMI_VDEV_SET_DSCP_TID_MAP_CMDID = 0x5016,
  WMI_VDEV_SET_QUIET_CMDID = 0x5018,
  WMI_VDEV_SET_CUSTOM_AGGR_SIZE_CMDID = 0x5019,
  WMI_VDEV_ENCRYPT_DECRYPT_DATA_CMDID = 0x501a,
  WMI_VDEV_ADD_MAC_ADDR_CMDID = 0x501b,
  WMI_VDEV_WAL_FLAGS_CMDID = 0x501c,
  WMI_VDEV_PKT_FILTER_CMDID = 0x501d,
  WMI_VDEV_LIMIT_OFFCHAN_CMDID = 0x501f,
  WMI_VDEV_AC_LIMIT_CMDID = 0x5020,
  WMI_VDEV_GET_MWSCOEX_STATE_CMDID = 0x5023,
  WMI_VDEV_GET_BIG_DATA_CMDID = 0x5029,
  WMI_VDEV_SPECTRAL_SCAN_CONFIGURE_CMDID = 0x15001,
  WMI_VDEV_SPECTRAL_SCAN_ENABLE_CMDID = 0x15002,
  WMI_VDEV_REQUEST_STATS_CMDID = 0x16003,
  WMI_VDEV_KEEPALIVE_CMDID = 0x1c005,
  WMI_VDEV_SET_KEEPALIVE_INTERVAL_CMDID = 0x1d006,
  WMI_VDEV_GET_KEEPALIVE_CMDID = 0x1d007,
  WMI_VDEV_RSSI_MONITOR_CMDID = 0x1d00f,
  WMI_VDEV_SCAN_CHAN_FILTER_CMDID = 0x1d013,
  WMI_MGMT_BEACON_TX_CMDID = 0x7001,
  WMI_MGMT_BCN_BY_REF_CMDID = 0x7002,
  WMI_MGMT_7004_CMDID = 0x7004,
  WMI_MGMT_TX_SEND_CMDID = 0x7006,
  WMI_MGMT_RX_CMDID = 0x7008,
  WMI_MGMT_TX_HOST_CMDID = 0x7008,           // the host management frame (the intercept slot's name is the code's)
  WMI_MGMT_TX_IMMEDIATE_CMDID = 0x7009,
  WMI_ADDBA_CLEAR_RESP_CMDID = 0x8001,
  WMI_ADDBA_SEND_CMDID = 0x8002,
  WMI_ADDBA_STATUS_CMDID = 0x8003,
  WMI_DELBA_SEND_CMDID = 0x8004,
  WMI_ADDBA_SET_RESP_CMDID = 0x8005,
  WMI_SEND_SINGLEAMSDU_CMDID = 0x8006,
  WMI_STA_KEEPALIVE_INTERCEPT_CMDID = 0xf001,
  WMI_PERF_STATS_START_CMDID = 0x10001,
  WMI_PERF_STATS_INTERVAL_CMDID = 0x10002,
  WMI_PERF_STATS_REPORT_CMDID = 0x10003,
  WMI_PERF_STATS_ENABLE_CMDID = 0x10004,
  WMI_ECHO_CMDID = 0x1d001,
  WMI_PDEV_UTF_CMDID = 0x1d002,
  WMI_FORCE_FW_HANG_CMDID = 0x1d008,
  WMI_UNIT_TEST_CMDID = 0x1f003,
  WMI_ROAM_BSS_LOAD_CMDID = 0x27005,
  WMI_MAWC_SENSOR_REPORT_CMDID = 0x34001,
};

// Commands of feature modules whose tables the device initialisation
// registers: the coexistence group 0x29 and the ANQP offload's configuration.
enum : uint32_t {
  WMI_COEX_NOP_CMDID = 0x29001,
  WMI_COEX_REPORT_AVOID_FREQ_CMDID = 0x29002,
  WMI_COEX_CONFIG_CMDID = 0x29003,
  WMI_COEX_AVOID_FREQ_ENABLE_CMDID = 0x29004,
  WMI_COEX_SAR_LIMITS_CMDID = 0x29006,
  WMI_COEX_GET_SAR_LIMITS_CMDID = 0x29007,
  WMI_RESMGR_DYN_SCH_ENABLE_CMDID = 0x21001,
  WMI_RESMGR_SET_CHAN_TIME_QUOTA_CMDID = 0x21002,
  WMI_RESMGR_SET_CHAN_LATENCY_CMDID = 0x21003,
  WMITLV_TAG_RESMGR_DYN_SCH_ENABLE_CMD = 0x3f0,
  WMITLV_TAG_RESMGR_SET_CHAN_TIME_QUOTA_CMD = 0x3f1,
  WMITLV_TAG_RESMGR_SET_CHAN_LATENCY_CMD = 0x3f2,
  WMI_RESMGR_DYN_SCH_ENABLE_LEN = 12,    // {hdr, enable, pdev id}
  WMI_RESMGR_DYN_SCH_W_ENABLE = 1,
  WMI_RESMGR_DYN_SCH_W_PDEV_ID = 2,
  WMI_RESMGR_CHAN_LIST_LEN = 8,          // {hdr, number of channels}, then the array
  WMI_RESMGR_CHAN_LIST_W_COUNT = 1,
  WMI_RESMGR_CHAN_ENTRY_LEN = 8,         // {u32 channel MHz, u32 value}
  WMI_ANQP_OFFLOAD_CONFIG_CMDID = 0x18003,
  // The network-list offload (group 0x18): its configuration and the
  // motion-aided intervals.
  WMI_NLO_CONFIG_CMDID = 0x18001,
  WMI_NLO_MAWC_CMDID = 0x18004,
  WMITLV_TAG_NLO_CONFIG_CMD = 144,
  WMITLV_TAG_NLO_NETWORK = 145,
  WMITLV_TAG_NLO_UNUSED_STRUC = 453,
  WMITLV_TAG_NLO_REL_RSSI = 606,
  WMITLV_TAG_NLO_MAWC_CMD = 432,
  WMITLV_TAG_NLO_EVENT = 191,
  WMI_NLO_CONFIG_FIXED_SIZE = 128,   // its TLV header included
  WMI_NLO_NETWORK_SIZE = 76,
  WMI_NLO_PRED_SIZE = 20,
  WMI_NLO_UNUSED_STRUC_SIZE = 32,
  WMI_NLO_OUI_SIZE = 8,
  WMI_NLO_REL_RSSI_SIZE = 12,
  WMI_NLO_BAND_RSSI_SIZE = 12,
  WMI_NLO_MAWC_SIZE = 24,
  WMI_NLO_EVENT_SIZE = 8,
  // Extended scan (group 0x2c).
  WMI_EXTSCAN_START_CMDID = 0x2c001,
  WMI_EXTSCAN_STOP_CMDID = 0x2c002,
  WMI_EXTSCAN_CHANGE_CONFIG_CMDID = 0x2c003,
  WMI_EXTSCAN_BSSID_HOTLIST_CMDID = 0x2c004,
  WMI_EXTSCAN_GET_CACHED_CMDID = 0x2c005,
  WMI_EXTSCAN_GET_CHANGE_CMDID = 0x2c006,
  WMI_EXTSCAN_IGNORED_CMDID = 0x2c007,
  WMI_EXTSCAN_GET_CAPS_CMDID = 0x2c008,
  WMI_EXTSCAN_SSID_HOTLIST_CMDID = 0x2c009,
  WMI_EXTSCAN_MOTION_CMDID = 0x2c00a,
  WMITLV_TAG_EXTSCAN_START_CMD = 303,
  WMITLV_TAG_EXTSCAN_STOP_CMD = 304,
  WMITLV_TAG_EXTSCAN_CHANGE_CONFIG_CMD = 305,
  WMITLV_TAG_EXTSCAN_BSSID_HOTLIST_CMD = 307,
  WMITLV_TAG_EXTSCAN_GET_CACHED_CMD = 308,
  WMITLV_TAG_EXTSCAN_GET_CHANGE_CMD = 309,
  WMITLV_TAG_EXTSCAN_IGNORED_CMD = 310,
  WMITLV_TAG_EXTSCAN_GET_CAPS_CMD = 311,
  WMITLV_TAG_EXTSCAN_SSID_HOTLIST_CMD = 392,
  WMITLV_TAG_EXTSCAN_MOTION_CMD = 433,
  WMITLV_TAG_EXTSCAN_OPERATION_EVENT = 312,
  WMITLV_TAG_EXTSCAN_STATUS_EVENT = 313,
  WMITLV_TAG_EXTSCAN_BSS_DESC = 315,
  WMITLV_TAG_EXTSCAN_SIGHTING = 316,
  WMITLV_TAG_EXTSCAN_CACHED_EVENT = 317,
  WMITLV_TAG_EXTSCAN_CHANGE_EVENT = 318,
  WMITLV_TAG_EXTSCAN_CHANGE_ENTRY = 319,
  WMITLV_TAG_EXTSCAN_BSSID_HOTLIST_EVENT = 320,
  WMITLV_TAG_EXTSCAN_CAPS_EVENT = 321,
  WMITLV_TAG_EXTSCAN_CAPS_CACHE = 322,
  WMITLV_TAG_EXTSCAN_CAPS_CHANGE = 323,
  WMITLV_TAG_EXTSCAN_CAPS_HOTLIST = 324,
  WMITLV_TAG_EXTSCAN_SSID_HOTLIST_EVENT = 393,
  WMITLV_TAG_ANQP_OFFLOAD_CONFIG_CMD = 0x186,
  WMI_ANQP_OFFLOAD_CONFIG_CMD_SIZE = 352,   // its TLV header included
};

// Event ids.
enum : uint32_t {
  WMI_SERVICE_READY_EVENTID = 0x1,
  WMI_READY_EVENTID = 0x2,
  WMI_SERVICE_AVAILABLE_EVENTID = 0x3,
  WMI_PDEV_PARAM_REPORT_EVENTID = 0x4001,
  WMI_CHAN_INFO_EVENTID = 0x4002,
  WMI_NLO_MATCH_EVENTID = 0x18001,
  WMI_NLO_SCAN_COMPLETE_EVENTID = 0x18002,
  WMI_EXTSCAN_STATUS_EVENTID = 0x2c001,
  WMI_EXTSCAN_OPERATION_EVENTID = 0x2c002,
  WMI_EXTSCAN_CACHED_RESULTS_EVENTID = 0x2c004,
  WMI_EXTSCAN_CHANGE_EVENTID = 0x2c005,
  WMI_EXTSCAN_BSSID_HOTLIST_EVENTID = 0x2c006,
  WMI_EXTSCAN_CAPS_EVENTID = 0x2c007,
  WMI_EXTSCAN_SSID_HOTLIST_EVENTID = 0x2c008,
  WMI_PDEV_VALUE_EVENTID = 0x4005,
  WMI_SERVICE_READY_EXT_EVENTID = 0x4009,
  WMI_SERVICE_READY_EXT2_EVENTID = 0x4022,
  WMI_VDEV_START_RESP_EVENTID = 0x5001,
  WMI_VDEV_SIMPLE_EVENTID_5002 = 0x5002,
  WMI_VDEV_STOPPED_EVENTID = 0x5002,
  WMI_VDEV_DELETE_RESP_EVENTID = 0x5006,
  WMI_VDEV_INSTALL_KEY_COMPLETE_EVENTID = 0x5003,
  WMI_VDEV_ENCRYPT_DECRYPT_DATA_RESP_EVENTID = 0x5007,
  WMI_LOCAL_MGMT_TX_COMPL_EVENTID = 0x5011,
  WMI_MGMT_TX_COMPL_EVENTID = 0x7006,
  WMI_MGMT_TX_BUNDLE_COMPL_EVENTID = 0x7007,
  WMI_MGMT_TX_IMMEDIATE_COMPL_EVENTID = 0x7009,
  WMI_PEER_STA_KICKOUT_EVENTID = 0x6001,
  WMI_PEER_STA_PS_STATECHG_EVENTID = 0x600a,
  WMI_HOST_SWBA_EVENTID = 0x7002,
  WMI_VDEV_BITMAP_EVENTID = 0x7003,
  WMI_VDEV_VALUES_EVENTID = 0x7008,
  WMI_FORWARDED_EVENTID = 0x13001,
  WMI_ECHO_EVENTID = 0x1d001,
  WMI_PERF_STATS_EVENTID = 0x1d008,
  WMI_DEBUG_MESG_EVENTID = 0x1d011,
  WMI_FW_STATUS_EVENTID = 0x1d013,
  WMI_MAWC_ENABLE_SENSOR_EVENTID = 0x34001,
};

// Roam host synchronisation: after a roam the firmware hands the new
// connection to the host in 0xb003, whole or, when the frames are too large,
// after two 0xb004 events that carry the frames.
enum : uint32_t {
  WMI_ROAM_SYNCH_EVENTID = 0xb003,
  WMI_ROAM_SYNCH_FRAME_EVENTID = 0xb004,
  WMITLV_TAG_ROAM_SYNCH_EVENT = 0x14c,        // 13 words
  WMITLV_TAG_ROAM_SYNCH_FRAME_EVENT = 0x2b0,  // 6 words
  WMITLV_TAG_ROAM_KEY_MATERIAL = 0x15e,       // KCK 16, KEK 16, replay counter 8
  WMITLV_TAG_ROAM_FILS_SYNCH = 0x2a0,         // 420 bytes
  WMITLV_TAG_ROAM_KEY_MATERIAL_EXT = 0x316,   // 112 bytes
  WMITLV_TAG_ROAM_PMK_CACHE_SYNCH = 0x371,    // 84 bytes
  WMI_ROAM_SYNCH_FIXED_LEN = 52,
  WMI_ROAM_SYNCH_FRAME_FIXED_LEN = 24,
  WMI_ROAM_SYNCH_CHAN_LEN = 24,
  WMI_ROAM_SYNCH_KEY_LEN = 40,
  WMI_ROAM_SYNCH_FILS_LEN = 420,
  WMI_ROAM_SYNCH_KEY_EXT_LEN = 112,
  WMI_ROAM_SYNCH_PMK_LEN = 84,
  WMI_ROAM_SYNCH_HW_MODE_LEN = 20,            // the transition record's header structure
};

// TLV header word.
constexpr uint32_t wmitlv_hdr(uint32_t tag, uint32_t len) { return WMITLV_TAG.make(tag) | WMITLV_LEN.make(len); }
constexpr uint32_t wmitlv_hdr_tag(uint32_t h) { return WMITLV_TAG.get(h); }
constexpr uint32_t wmitlv_hdr_len(uint32_t h) { return WMITLV_LEN.get(h); }
constexpr bool wmitlv_tag_is_array(uint32_t tag) { return tag >= WMITLV_TAG_FIRST_ARRAY && tag <= WMITLV_TAG_LAST_ARRAY; }

// Event header word: id bits 0-23, route code (bits 24-25 of the event id) in byte 3.
constexpr uint32_t wmi_evt_hdr(uint32_t id) {
  return (id & WMI_CMD_ID_MASK) | (((id >> WMI_EVT_ROUTE_SHIFT) & WMI_EVT_ROUTE_MASK) << WMI_EVT_ROUTE_SHIFT);
}

// Sizes of the fixed structures (TLV header included) and of the events
// built from them.
constexpr uint32_t WMI_ECHO_CMD_SIZE = 8;            // {hdr, value}
constexpr uint32_t WMI_ECHO_EVENT_SIZE = 8;          // {hdr, value}
constexpr uint32_t WMI_RECOVERY_TEST_CMD_SIZE = 12;  // {hdr, mode, delay_ms}
constexpr uint32_t WMI_UNIT_TEST_CMD_SIZE = 20;      // {hdr, vdev id, module id, argument count, diag token}
constexpr uint32_t WMI_BA_CMD_SIZE = 16;             // {hdr, vdev id, mac 0-3, mac 4-5}, then per-command words
constexpr uint32_t WMI_BA_CMD_MAX_SIZE = 28;         // 0x8004: three more words
constexpr uint32_t WMI_DBGLOG_CFG_CMD_SIZE = 12;
constexpr uint32_t WMI_MAWC_SENSOR_REPORT_CMD_SIZE = 12;   // {hdr, report value, message kind}
constexpr uint32_t WMI_MAWC_ENABLE_SENSOR_EVENT_SIZE = 8;  // {hdr, 1 start / 0 stop}
constexpr uint32_t WMI_PKTLOG_ENABLE_CMD_SIZE = 16;  // {hdr, pdev id, event-type bitmap, mode}
constexpr uint32_t WMI_PKTLOG_DISABLE_CMD_SIZE = 8;  // {hdr, pdev id}     // {hdr, type, value}
constexpr uint32_t WMI_SERVICE_READY_FIXED_LEN = 128;
constexpr uint32_t WMI_HAL_REG_CAPS_LEN = 56;
constexpr uint32_t WMI_SERVICE_BITMAP_LEN = 128;     // services 0-127, four per word
constexpr uint32_t WMI_HOST_MEM_REQ_LEN = 16;
constexpr uint32_t WMI_HW_MODES_MAX = 6;
constexpr uint32_t WMI_SERVICE_READY_BASE = 328;
constexpr uint32_t WMI_READY_FIXED_LEN = 72;
constexpr uint32_t WMI_READY_BASE = 80;
constexpr uint32_t WMI_READY_MAX_EXTRA_MACS = 36;
constexpr uint32_t WMI_SERVICE_AVAILABLE_LEN = 44;
constexpr uint32_t WMI_SERVICE_EXT_FIRST = 128;
constexpr uint32_t WMI_SERVICE_EXT2_FIRST = 256;
constexpr uint32_t WMI_SERVICE_READY_EXT2_LEN = 72;
constexpr uint32_t WMI_PDEV_PARAM_REPORT_LEN = 108;
constexpr uint32_t WMI_FW_STATUS_LEN = 8;
constexpr uint32_t WMI_FW_STATUS_RECORD_LEN = 36;
constexpr uint32_t WMI_FW_STATUS_RECORD_WORDS = 5;
constexpr uint32_t WMI_MAC_PHY_CAPS_BYTES = 240;
constexpr uint32_t WMI_REG_CAPS_EXT_WORDS = 9;
constexpr uint32_t WMI_SERVICE_READY_EXT_BASE = 136;
constexpr uint32_t WMI_CHAN_INFO_LEN = 92;
constexpr uint32_t WMI_PDEV_VALUE_LEN = 24;
constexpr uint32_t WMI_PEER_KICKOUT_LEN = 20;
constexpr uint32_t WMI_PEER_PS_STATE_LEN = 32;
constexpr uint32_t WMI_VDEV_SIMPLE_LEN = 8;
constexpr uint32_t WMI_VDEV_START_RESP_LEN = 52;
constexpr uint32_t WMI_CHANNEL_LEN = 28;
constexpr uint32_t WMI_SWBA_FIXED_LEN = 16;
// Management frames and keys.
constexpr uint32_t WMI_MGMT_TX_SEND_FIXED_LEN = 28;      // 0x7006: {hdr, vdev, mac lo, mac hi, 2 words, frame length}
constexpr uint32_t WMI_MGMT_BEACON_TX_FIXED_LEN = 20;    // 0x7001: {hdr, vdev, 2 words, frame length}
constexpr uint32_t WMI_MGMT_BCN_BY_REF_LEN = 24;         // 0x7002: {hdr, vdev, addr lo, addr hi, length, value}
constexpr uint32_t WMI_MGMT_7004_LEN = 8;
constexpr uint32_t WMI_MGMT_TX_HOST_FIXED_LEN = 36;      // 0x7008/0x7009: {hdr, 8 words}
constexpr uint32_t WMI_MGMT_TX_PARAMS_LEN = 12;          // {hdr, parameters word, reserved}
constexpr uint32_t WMI_INSTALL_KEY_FIXED_LEN = 104;
constexpr uint32_t WMI_CRYPTO_TEST_FIXED_LEN = 108;
constexpr uint32_t WMI_INSTALL_KEY_COMPLETE_LEN = 28;
constexpr uint32_t WMI_CRYPTO_TEST_RESP_FIXED_LEN = 16;
constexpr uint32_t WMI_MGMT_TX_COMPL_LEN = 44;
constexpr uint32_t WMI_MGMT_TX_IMMEDIATE_LEN = 20;
constexpr uint32_t WMI_MGMT_TX_RECORD_LEN = 64;
constexpr uint32_t WMI_SWBA_TIM_LEN = 44;
constexpr uint32_t WMI_SWBA_NOA_LEN = 96;
constexpr uint32_t WMI_VDEV_BITMAP_EVENT_LEN = 76;
constexpr uint32_t WMI_VDEV_VALUE_REC_LEN = 20;

// The fixed structures the handlers read, as word indexes (word 0 is the
// TLV header).
enum : uint32_t {
  WMI_ECHO_W_VALUE = 1,
  WMI_RECOVERY_TEST_W_MODE = 1,
  WMI_RECOVERY_TEST_W_DELAY_MS = 2,
  WMI_UNIT_TEST_W_VDEV_ID = 1,
  WMI_UNIT_TEST_W_MODULE_ID = 2,
  WMI_UNIT_TEST_W_ARG_COUNT = 3,
  WMI_UNIT_TEST_W_DIAG_TOKEN = 4,
  // The block-ack commands: {vdev id, peer MAC}, then a TID (0x8002,
  // 0x8006), a TID and two values (0x8004) or one value (0x8005).
  WMI_BA_W_VDEV_ID = 1,
  WMI_BA_W_MAC_LO = 2,
  WMI_BA_W_MAC_HI = 3,
  WMI_BA_W_TID = 4,
  WMI_BA_W_VALUE = 4,
  WMI_BA_W_VALUE0 = 5,
  WMI_BA_W_VALUE1 = 6,
  WMI_MAWC_SENSOR_REPORT_W_VALUE = 1,
  WMI_MAWC_SENSOR_REPORT_W_KIND = 2,
  // The performance statistics: 0x10001 {enable}, 0x10003 {record, value}.
  WMI_PERF_STATS_START_W_ENABLE = 1,
  WMI_PERF_STATS_W_RECORD = 1,
  WMI_PERF_STATS_W_VALUE = 2,
  // WMI init: the fixed structure's ABI version and the hardware mode TLV.
  WMI_INIT_W_ABI_VERSION_0 = 1,
  WMI_INIT_W_ABI_VERSION_1 = 2,
  WMI_INIT_HW_MODE_W_MODE = 2,
  // Management: 0x7001 host beacon, 0x7002 beacon by reference, 0x7006 send.
  WMI_MGMT_W_VDEV_ID = 1,
  WMI_MGMT_BEACON_TX_W_FRAME_LEN = 4,
  WMI_MGMT_BCN_BY_REF_W_ADDR_LO = 2,
  WMI_MGMT_BCN_BY_REF_W_ADDR_HI = 3,
  WMI_MGMT_BCN_BY_REF_W_LEN = 4,
  WMI_MGMT_BCN_BY_REF_W_VALUE = 5,
  WMI_MGMT_TX_SEND_W_MAC_LO = 2,
  WMI_MGMT_TX_SEND_W_MAC_HI = 3,
  WMI_MGMT_TX_SEND_W_FRAME_LEN = 6,
  // 0x7008 and 0x7009 (frames the host keeps).
  WMI_MGMT_TX_HOST_W_DESC_ID = 2,
  WMI_MGMT_TX_HOST_W_CHAN_MHZ = 3,
  WMI_MGMT_TX_HOST_W_ADDR_LO = 4,
  WMI_MGMT_TX_HOST_W_ADDR_HI = 5,
  WMI_MGMT_TX_HOST_W_FRAME_LEN = 6,
  WMI_MGMT_TX_HOST_W_CARRIED_LEN = 7,
  WMI_MGMT_TX_HOST_W_TX_PARAMS_VALID = 8,
};

// The vdev commands' fixed structures as word indexes (word 0 is the TLV
// header, word 1 the vdev id of every one).
enum : uint32_t {
  WMI_VDEV_W_VDEV_ID = 1,
  WMI_VDEV_CREATE_W_TYPE = 2,
  WMI_VDEV_CREATE_W_SUBTYPE = 3,
  WMI_VDEV_CREATE_W_MAC_LO = 4,        // address bytes 0-3
  WMI_VDEV_CREATE_W_MAC_HI = 5,        // bytes 4 and 5
  WMI_VDEV_START_W_REQUESTOR_ID = 2,   // 0x5003 and 0x5004
  WMI_VDEV_START_W_BCN_INTVAL = 3,
  WMI_VDEV_START_W_FLAGS = 5,
  WMI_VDEV_START_W_SSID_LEN = 6,
  WMI_VDEV_START_W_SSID = 7,           // 32 bytes, words 7-14
  WMI_VDEV_START_W_HW_ACK_DISABLED = 18,
  WMI_VDEV_START_W_PREF_RX_STREAMS = 19,
  WMI_VDEV_START_W_PREF_TX_STREAMS = 20,
  WMI_VDEV_UP_W_AID = 2,
  WMI_VDEV_UP_W_BSSID_LO = 3,
  WMI_VDEV_UP_W_BSSID_HI = 4,
  WMI_VDEV_SET_PARAM_W_PARAM_ID = 2,
  WMI_VDEV_SET_PARAM_W_VALUE = 3,
  WMI_VDEV_WMMAC_W_AC = 2,             // 0x500b and 0x500c
  WMI_VDEV_WMMAC_ADDTS_W_VALUE_A = 3,
  WMI_VDEV_WMMAC_ADDTS_W_VALUE_B = 4,
  WMI_VDEV_WMM_PARAMS_W_AC0 = 2,       // per category a record of WMI_VDEV_WMM_AC_WORDS words
  WMI_VDEV_WMM_AC_WORDS = 7,           // {hdr, CW min, CW max, AIFS, TXOP, ACM, no-ack}
  WMI_VDEV_WMM_AC_W_CWMIN = 1,         // words of one category's record
  WMI_VDEV_WMM_AC_W_CWMAX = 2,
  WMI_VDEV_WMM_AC_W_AIFS = 3,
  WMI_VDEV_WMM_AC_W_TXOP = 4,
  WMI_VDEV_WMM_AC_W_ACM = 5,
  WMI_VDEV_WMM_AC_W_NO_ACK = 6,
  WMI_VDEV_TSF_TSTAMP_W_ACTION = 2,
  WMI_VDEV_SET_IE_W_IE_ID = 2,
  WMI_VDEV_SET_IE_W_IE_LEN = 3,
  WMI_VDEV_SET_IE_W_BAND = 5,
  WMI_VDEV_RC_PARAM_W_TYPE = 2,
  WMI_VDEV_RC_PARAM_W_MASK = 3,
  WMI_VDEV_QUIET_W_DURATION = 2,       // the three times in TU
  WMI_VDEV_QUIET_W_PERIOD = 3,
  WMI_VDEV_QUIET_W_OFFSET = 4,
  WMI_VDEV_QUIET_W_ENABLE = 5,         // low byte
  WMI_VDEV_AGGR_SIZE_W_TX = 2,
  WMI_VDEV_AGGR_SIZE_W_RX = 3,
  WMI_VDEV_AGGR_SIZE_W_FLAGS = 4,
  WMI_VDEV_MAC_ADDR_W_OPERATION = 2,   // 0x501b: non-zero set, 0 restore
  WMI_VDEV_MAC_ADDR_W_MAC_LO = 3,
  WMI_VDEV_MAC_ADDR_W_MAC_HI = 4,
  WMI_VDEV_MAC_ADDR_W_CHAN_MHZ = 5,
  WMI_VDEV_WAL_FLAGS_W_OPERATION = 2,  // 0x501c: 1 set, 0 clear
  WMI_VDEV_WAL_FLAGS_REC_W_BITS = 1,   // the flag record that follows
  WMI_VDEV_WAL_FLAGS_REC_W_VALUE_A = 2,
  WMI_VDEV_WAL_FLAGS_REC_W_VALUE_B = 3,
  WMI_VDEV_WAL_FLAGS_REC_W_VALUE_C = 4,
  WMI_VDEV_LIMIT_OFFCHAN_W_FLAGS = 2,
  WMI_VDEV_LIMIT_OFFCHAN_W_MAX_OFFCHAN = 3,
  WMI_VDEV_LIMIT_OFFCHAN_W_REST_TIME = 4,
  WMI_VDEV_AC_LIMIT_W_AC = 2,          // low byte
  WMI_VDEV_AC_LIMIT_W_DIRECTION = 3,
  WMI_VDEV_AC_LIMIT_W_VALUE = 4,
  WMI_VDEV_MWSCOEX_W_KIND = 2,
  WMI_VDEV_SPECTRAL_CFG_W_PARAMS = 2,  // 0x15001: the parameters from word 2 on
  WMI_VDEV_SPECTRAL_EN_W_TRIGGER = 2,  // 0x15002
  WMI_VDEV_SPECTRAL_EN_W_ENABLE = 3,
  WMI_VDEV_KEEPALIVE_W_METHOD = 3,     // 0x1c005
  WMI_VDEV_KEEPALIVE_W_INTERVAL = 4,
  WMI_VDEV_KA_INTERVAL_W_INTERVAL = 2, // 0x1d006
  WMI_VDEV_RSSI_MON_W_FLAGS = 3,
  WMI_VDEV_RSSI_MON_W_LOW = 4,         // dBm
  WMI_VDEV_RSSI_MON_W_HIGH = 7,
  WMI_VDEV_SCAN_FILTER_W_SET = 2,
};
// The channel structure of a vdev start and of the pdev channel command.
enum : uint32_t {
  WMI_CHANNEL_W_MHZ = 1,
  WMI_CHANNEL_W_BAND_CENTER1 = 2,
  WMI_CHANNEL_W_BAND_CENTER2 = 3,
  WMI_CHANNEL_W_INFO = 4,
  WMI_CHANNEL_W_REG_INFO_1 = 5,
  WMI_CHANNEL_W_REG_INFO_2 = 6,
};


// The service-ready fixed structure as word indexes (word 0 is its TLV header).
enum : uint32_t {
  WMI_SR_W_FW_VERSION = 1,
  WMI_SR_W_VERSION_A = 2,
  WMI_SR_W_VERSION_B = 3,
  WMI_SR_W_NAME = 4,          // 16 bytes, words 4-7
  WMI_SR_W_BAND_CAP = 8,
  WMI_SR_W_TARGET_CAP9 = 9,
  WMI_SR_W_MAX_SS = 10,
  WMI_SR_W_CAPS = 11,         // words 11-13
  WMI_SR_W_63A = 14,
  WMI_SR_W_63B = 15,
  WMI_SR_W_512 = 18,
  WMI_SR_W_MEM_REQ = 19,
  WMI_SR_W_68 = 20,
  WMI_SR_W_REGINFO = 22,      // words 22-26
  WMI_SR_W_189 = 28,
  WMI_SR_W_HW_MODES = 29,
  WMI_SR_W_DEV_WORD = 31,
  WMI_SR_W_MAC_CORE_CFG = 32,
  WMI_SR_FW_VERSION_A = 0x01000000,
  WMI_SR_FW_VERSION_B = 1296,
  WMI_SR_VALUE_63 = 63,
  WMI_SR_VALUE_512 = 512,
  WMI_SR_VALUE_68 = 68,
  WMI_SR_VALUE_189 = 189,
  WMI_SR_REGINFO_VALUES = 5,
};
inline constexpr char WMI_SR_FW_NAME[] = "VTR_ML";

// The ready fixed structure as word indexes.
enum : uint32_t {
  WMI_RDY_W_VERSION = 1,      // 24 bytes, words 1-6
  WMI_RDY_W_MAC = 7,          // words 7-8
  WMI_RDY_W_STATUS = 9,
  WMI_RDY_W_EXTRA_MACS = 11,
  WMI_RDY_W_HOST_PEERS = 12,
  WMI_RDY_W_SELF_PEERS = 13,
  WMI_RDY_VERSION_BYTES = 24,
};

// The TLV array: the checker's output, one entry per declared TLV.
struct wmitlv_array_entry {
  void* ptr;         // a structure's TLV header, an array's first element, null when absent or empty
  uint32_t count;    // elements (1 for a structure, 0 when it carries nothing beyond its header)
  uint32_t padded;   // 1 when the checker changed the TLV's bytes
};
static_assert(offsetof(wmitlv_array_entry, count) == sizeof(void*), "pointer, count, padded");
static_assert(sizeof(wmitlv_array_entry) == sizeof(void*) + 8, "pointer, count, padded");

// ---- device-wide (pdev) commands and events, and the thermal commands ----------------
// Command ids of the device table and of the thermal table.
enum : uint32_t {
  WMI_PDEV_SET_REGDOMAIN_CMDID = 0x4001,
  WMI_PDEV_SET_CHANNEL_CMDID = 0x4002,
  WMI_PDEV_SET_PARAM_CMDID = 0x4003,
  WMI_PDEV_4006_CMDID = 0x4006,
  WMI_PDEV_SET_DSCP_TID_MAP_CMDID = 0x4009,
  WMI_PDEV_SET_QUIET_MODE_CMDID = 0x400a,
  WMI_PDEV_400B_CMDID = 0x400b,
  WMI_PDEV_GET_MAC_ID_CMDID = 0x400c,
  WMI_PDEV_SET_BASE_MACADDR_CMDID = 0x400d,
  WMI_PDEV_RESET_4015_CMDID = 0x4015,
  WMI_PDEV_RESET_4016_CMDID = 0x4016,
  WMI_PDEV_FIPS_CMDID = 0x4017,
  WMI_PDEV_GET_CHAIN_VALUES_CMDID = 0x401a,
  WMI_PDEV_GET_STATUS_CMDID = 0x401b,
  WMI_PDEV_SET_PCL_CMDID = 0x401d,
  WMI_PDEV_SET_HW_MODE_CMDID = 0x401e,
  WMI_PDEV_SET_MAC_CONFIG_CMDID = 0x401f,
  WMI_PDEV_SET_ANTENNA_MODE_CMDID = 0x4020,
  WMI_PDEV_POWER_DEBUG_CMDID = 0x4022,
  WMI_PDEV_GET_COUNTERS_CMDID = 0x4026,
  WMI_PDEV_UPDATE_PMK_CACHE_CMDID = 0x402e,
  WMI_PMF_OFFLOAD_SET_SA_QUERY_CMDID = 0x35001,
  WMI_PDEV_SET_IE_BLOB_CMDID = 0x402f,
  WMI_PDEV_CONFIG_VENDOR_OUI_ACTION_CMDID = 0x4031,
  WMI_PDEV_SET_RAP_CONFIG_CMDID = 0x4037,
  WMI_PDEV_SUSPEND_CMDID = 0x11001,
  WMI_PDEV_RESUME_CMDID = 0x11002,
  WMI_REQUEST_STATS_CMDID = 0x16001,
  WMI_STATS_16004_CMDID = 0x16004,
  WMI_STATS_COEX_VALUE_CMDID = 0x16005,
  WMI_STATS_16006_CMDID = 0x16006,
  WMI_DEBUG_LOG_FLUSH_CMDID = 0x16008,
  WMI_STATS_1600B_CMDID = 0x1600b,
  WMI_THERMAL_SET_TEMP_WINDOW_CMDID = 0x1d00a,
  WMI_PDEV_TIMER_CMDID = 0x1d00b,
  WMI_PDEV_RX_HASH_CMDID = 0x1d010,
  WMI_PDEV_HOST_TIME_BASE_CMDID = 0x1d014,
  WMI_THERMAL_MITIGATION_CMDID = 0x1d017,
  WMI_PDEV_GET_RATE_POWER_CMDID = 0x1d019,
  WMI_PDEV_CONN_1D01A_CMDID = 0x1d01a,
  WMI_PDEV_GET_ANI_LEVEL_CMDID = 0x1d01d,
  WMI_VDEV_GET_BCN_RECEPTION_STATS_CMDID = 0x5022,
};
// Event ids.
enum : uint32_t {
  WMI_PDEV_FIPS_EVENTID = 0x400a,
  WMI_PDEV_STATUS_EVENTID = 0x400e,
  WMI_PDEV_CHAIN_VALUES_EVENTID = 0x400f,
  WMI_PDEV_HW_MODE_RESP_EVENTID = 0x4010,
  WMI_PDEV_MAC_CONFIG_RESP_EVENTID = 0x4012,
  WMI_PDEV_COUNTERS_EVENTID = 0x4014,
  WMI_VDEV_BCN_RECEPTION_STATS_EVENTID = 0x500b,
  WMI_PDEV_RESUME_EVENTID = 0x11001,
  WMI_THERMAL_TEMPERATURE_EVENTID = 0x1d00c,
  WMI_PDEV_TIMER_EVENTID = 0x1d00e,
  WMI_PDEV_RATE_POWER_EVENTID = 0x1d01d,
  WMI_PDEV_ANI_LEVEL_EVENTID = 0x1d020,
};
// Tags of the commands' fixed structures (one per command, in id order) and
// of the events and their array elements.
enum : uint32_t {
  WMITLV_TAG_PDEV_REGDOMAIN_CMD = 0x380,
  WMITLV_TAG_PDEV_CHANNEL_CMD = 0x381,
  WMITLV_TAG_PDEV_SET_PARAM_CMD = 0x382,
  WMITLV_TAG_PDEV_ID_CMD = 0x383,        // commands that carry only a pdev id
  WMITLV_TAG_PDEV_DSCP_MAP_CMD = 0x384,
  WMITLV_TAG_PDEV_QUIET_CMD = 0x385,
  WMITLV_TAG_PDEV_BASE_MAC_CMD = 0x386,
  WMITLV_TAG_PDEV_FIPS_CMD = 0x387,
  WMITLV_TAG_PDEV_PCL_CMD = 0x388,
  WMITLV_TAG_PDEV_HW_MODE_CMD = 0x389,
  WMITLV_TAG_PDEV_MAC_CONFIG_CMD = 0x38a,
  WMITLV_TAG_PDEV_ANTENNA_MODE_CMD = 0x38b,
  WMITLV_TAG_PDEV_POWER_DEBUG_CMD = 0x20f,
  WMITLV_TAG_PDEV_CONN_CMD = 0x38d,      // 0x402e, 0x402f and 0x1d01a
  WMITLV_TAG_PMF_OFFLOAD_SET_SA_QUERY_CMD = 0x3a3,  // 0x35001, 16 bytes
  WMITLV_TAG_PDEV_VENDOR_OUI_CMD = 0x38e,
  WMITLV_TAG_PDEV_RAP_CMD = 0x38f,
  WMITLV_TAG_PDEV_SUSPEND_CMD = 0x390,
  WMITLV_TAG_PDEV_RESUME_CMD = 0x391,
  WMITLV_TAG_STATS_CMD = 0x392,          // group 0x16
  WMITLV_TAG_THERMAL_WINDOW_CMD = 0x393,
  WMITLV_TAG_PDEV_TIMER_CMD = 0x394,
  WMITLV_TAG_PDEV_RX_HASH_CMD = 0x395,
  WMITLV_TAG_PDEV_TIME_BASE_CMD = 0x396,
  WMITLV_TAG_THERMAL_MITIGATION_CMD = 0x397,
  WMITLV_TAG_THERMAL_LEVEL = 0x398,      // elements of 0x1d017's second TLV
  WMITLV_TAG_PDEV_RATE_POWER_CMD = 0x399,
  WMITLV_TAG_PDEV_ANI_CMD = 0x39a,
  WMITLV_TAG_VDEV_BCN_STATS_CMD = 0x39b,

  WMITLV_TAG_THERMAL_TEMP_EVENT = 0xf5,
  WMITLV_TAG_PDEV_TIMER_EVENT = 0x112,
  WMITLV_TAG_PDEV_RESUME_EVENT = 0x167,
  WMITLV_TAG_VDEV_MAC_MAP = 0x19c,
  WMITLV_TAG_PDEV_CHAIN_VALUES_EVENT = 0x1db,
  WMITLV_TAG_PDEV_STATUS_EVENT = 0x1dc,
  WMITLV_TAG_PDEV_FIPS_EVENT = 0x1e0,
  WMITLV_TAG_CHAIN_VALUE_A = 0x1eb,
  WMITLV_TAG_CHAIN_VALUE_B = 0x1ec,
  WMITLV_TAG_CHAIN_VALUE_C = 0x1ed,
  WMITLV_TAG_PDEV_HW_MODE_RESP_EVENT = 0x206,
  WMITLV_TAG_PDEV_MAC_CONFIG_RESP_EVENT = 0x209,
  WMITLV_TAG_PDEV_COUNTERS_EVENT = 0x237,
  WMITLV_TAG_PDEV_RATE_POWER_EVENT = 0x2e6,
  WMITLV_TAG_VDEV_BCN_STATS_EVENT = 0x305,
  WMITLV_TAG_ANI_LEVEL = 0x34d,
  WMITLV_TAG_PDEV_ANI_EVENT = 0x34e,
};
// Sizes of the commands' fixed structures (TLV header included).
constexpr uint32_t WMI_PDEV_REGDOMAIN_CMD_SIZE = 20;    // {hdr, pdev id, domain, CTL 2.4 GHz, CTL 5 GHz}
constexpr uint32_t WMI_PDEV_CHANNEL_CMD_SIZE = 28;      // {hdr, MHz, centre 1, centre 2, flags, reg info 1, 2}
constexpr uint32_t WMI_PDEV_SET_PARAM_CMD_SIZE = 16;    // {hdr, pdev id, parameter id, value}
constexpr uint32_t WMI_PDEV_ID_CMD_SIZE = 8;            // {hdr, pdev id}
constexpr uint32_t WMI_PDEV_QUIET_CMD_SIZE = 24;        // {hdr, pdev id, period, duration, next start, enabled}
constexpr uint32_t WMI_PDEV_BASE_MAC_CMD_SIZE = 16;     // {hdr, pdev id, address bytes 0-3, 4-5}
constexpr uint32_t WMI_FIPS_KEY_BYTES = 32;
constexpr uint32_t WMI_PDEV_FIPS_CMD_SIZE = 52;         // {hdr, pdev id, mode, key length, key[32], data length}
constexpr uint32_t WMI_PDEV_PCL_CMD_SIZE = 12;          // {hdr, pdev id, channels}, then {MHz, group} pairs
constexpr uint32_t WMI_PDEV_PCL_ENTRY_SIZE = 8;
constexpr uint32_t WMI_PDEV_HW_MODE_CMD_SIZE = 12;      // {hdr, pdev id, mode index}
constexpr uint32_t WMI_PDEV_MAC_CONFIG_CMD_SIZE = 16;   // {hdr, pdev id, scan config, firmware mode config}
constexpr uint32_t WMI_PDEV_ANTENNA_MODE_CMD_SIZE = 12; // {hdr, pdev id, value}
constexpr uint32_t WMI_PDEV_POWER_DEBUG_CMD_SIZE = 16;  // {hdr, two words not read, argument count}, then the u32 arguments
constexpr uint32_t WMI_PDEV_CONN_CMD_SIZE = 12;         // {hdr, id, value}, then bytes
constexpr uint32_t WMI_PDEV_VENDOR_OUI_CMD_SIZE = 16;   // {hdr, action id, capacity, records}
constexpr uint32_t WMI_PDEV_VENDOR_OUI_REC_SIZE = 20;   // {offset, OUI length, data length, MAC length, capability length}
constexpr uint32_t WMI_PDEV_RAP_CMD_SIZE = 16;          // {hdr, pdev id, type, detection}, then 12-byte entries
constexpr uint32_t WMI_PDEV_RAP_ENTRY_SIZE = 12;
constexpr uint32_t WMI_PDEV_SUSPEND_CMD_SIZE = 12;      // {hdr, pdev id, option}
constexpr uint32_t WMI_PDEV_RESUME_CMD_SIZE = 8;        // {hdr, pdev id}
constexpr uint32_t WMI_STATS_CMD_SIZE = 16;             // {hdr, value or stats id, vdev id, argument}
constexpr uint32_t WMI_STATS_REQUEST_CMD_SIZE = 24;     // {hdr, kinds, vdev id, peer MAC (two words), pdev}
constexpr uint32_t WMI_THERMAL_WINDOW_CMD_SIZE = 16;    // {hdr, lower, upper, enable}
constexpr uint32_t WMI_PDEV_TIMER_CMD_SIZE = 8;         // {hdr, seconds}
// {hdr, then the MAC's 64-byte receive hash configuration: four control
// words, first select word, Toeplitz key[10], second select word}
constexpr uint32_t WMI_RX_HASH_CFG_WORDS = 16;
constexpr uint32_t WMI_PDEV_RX_HASH_CMD_SIZE = 4 + 4 * WMI_RX_HASH_CFG_WORDS;
constexpr uint32_t WMI_PDEV_TIME_BASE_CMD_SIZE = 16;    // {hdr, flag, base low, base high}
constexpr uint32_t WMI_THERMAL_MITIGATION_CMD_SIZE = 16; // {hdr, pdev id, enable, period ms}
constexpr uint32_t WMI_THERMAL_LEVEL_SIZE = 20;         // {hdr, low mark, high mark, off percentage, priority}
constexpr uint32_t WMI_PDEV_RATE_POWER_CMD_SIZE = 28;   // {hdr, mode, mcs, streams, ctl mode, bandwidth, reserved}
constexpr uint32_t WMI_PDEV_ANI_CMD_SIZE = 12;          // {hdr, pdev id, channels}, then the MHz words
constexpr uint32_t WMI_VDEV_BCN_STATS_CMD_SIZE = 8;     // {hdr, vdev id}
// The pdev and thermal commands' fixed structures as word indexes (word 0
// is the TLV header; most carry the pdev id in word 1).
enum : uint32_t {
  WMI_PDEV_W_PDEV_ID = 1,
  WMI_PDEV_REGDOMAIN_W_DOMAIN = 2,
  WMI_PDEV_REGDOMAIN_W_CTL_2G = 3,
  WMI_PDEV_REGDOMAIN_W_CTL_5G = 4,
  WMI_PDEV_SET_PARAM_W_PARAM_ID = 2,
  WMI_PDEV_SET_PARAM_W_VALUE = 3,
  WMI_PDEV_QUIET_W_PERIOD = 2,
  WMI_PDEV_QUIET_W_DURATION = 3,
  WMI_PDEV_QUIET_W_NEXT_START = 4,
  WMI_PDEV_QUIET_W_ENABLED = 5,
  WMI_PDEV_BASE_MAC_W_MAC_LO = 2,
  WMI_PDEV_BASE_MAC_W_MAC_HI = 3,
  WMI_PDEV_FIPS_W_MODE = 2,
  WMI_PDEV_FIPS_W_KEY_LEN = 3,
  WMI_PDEV_FIPS_W_KEY = 4,             // WMI_FIPS_KEY_BYTES bytes
  WMI_PDEV_FIPS_W_DATA_LEN = WMI_PDEV_FIPS_W_KEY + WMI_FIPS_KEY_BYTES / 4,
  WMI_PDEV_PCL_W_CHANNELS = 2,
  WMI_PDEV_HW_MODE_W_INDEX = 2,
  WMI_PDEV_MAC_CONFIG_W_SCAN_CFG = 2,
  WMI_PDEV_MAC_CONFIG_W_FW_MODE_CFG = 3,
  WMI_PDEV_ANTENNA_MODE_W_VALUE = 2,
  WMI_PDEV_POWER_DEBUG_W_COUNT = 3,
  WMI_PDEV_VENDOR_OUI_W_ACTION_ID = 1,
  WMI_PDEV_VENDOR_OUI_W_CAPACITY = 2,
  WMI_PDEV_VENDOR_OUI_W_RECORDS = 3,
  WMI_PDEV_RAP_W_TYPE = 2,
  WMI_PDEV_RAP_W_DETECTION = 3,
  WMI_PDEV_SUSPEND_W_OPTION = 2,
  WMI_STATS_W_VALUE = 1,               // the statistics commands: value or stats id, vdev id
  WMI_STATS_W_VDEV_ID = 2,
  WMI_STATS_W_ARG = 3,
  WMI_STATS_WORDS = 4,                 // the structure, header included
  WMI_THERMAL_WINDOW_W_LOWER = 1,
  WMI_THERMAL_WINDOW_W_UPPER = 2,
  WMI_THERMAL_WINDOW_W_ENABLE = 3,
  WMI_THERMAL_MITIGATION_W_PDEV_ID = 1,
  WMI_THERMAL_MITIGATION_W_ENABLE = 2,
  WMI_THERMAL_MITIGATION_W_PERIOD_MS = 3,
  WMI_PDEV_TIMER_W_SECONDS = 1,
  WMI_PDEV_RX_HASH_W_CFG = 1,          // WMI_RX_HASH_CFG_WORDS words
  WMI_PDEV_TIME_BASE_W_FLAG = 1,
  WMI_PDEV_TIME_BASE_W_BASE_LO = 2,
  WMI_PDEV_TIME_BASE_W_BASE_HI = 3,
  WMI_PDEV_RATE_POWER_W_MODE = 1,
  WMI_PDEV_RATE_POWER_W_MCS = 2,
  WMI_PDEV_RATE_POWER_W_STREAMS = 3,
  WMI_PDEV_RATE_POWER_W_CTL_MODE = 4,
  WMI_PDEV_RATE_POWER_W_BANDWIDTH = 5,
  WMI_PDEV_RATE_POWER_W_RESERVED = 6,
  WMI_VDEV_BCN_STATS_W_VDEV_ID = 1,
};
// Sizes of the events (payload bytes).
constexpr uint32_t WMI_PDEV_FIPS_EVENT_FIXED = 20;
constexpr uint32_t WMI_FIPS_MAX_DATA = 2032;
constexpr uint32_t WMI_PDEV_STATUS_EVENT_LEN = 20;
constexpr uint32_t WMI_PDEV_CHAIN_VALUES_EVENT_LEN = 320;
constexpr uint32_t WMI_PDEV_HW_MODE_RESP_FIXED = 20;
constexpr uint32_t WMI_VDEV_MAC_MAP_LEN = 12;
constexpr uint32_t WMI_PDEV_MAC_CONFIG_RESP_LEN = 12;
constexpr uint32_t WMI_PDEV_COUNTERS_FIXED = 32;
constexpr uint32_t WMI_PDEV_COUNTERS_PER_MAC = 40;
// The beacon reception statistics event: one fixed TLV of 44 bytes (vdev
// id, beacon count, beacons received, eight bitmap words) and its header;
// nothing follows it (trailing bytes would read as a TLV of their own).
constexpr uint32_t WMI_VDEV_BCN_STATS_TLV_LEN = 44;
constexpr uint32_t WMI_VDEV_BCN_STATS_EVENT_LEN = WMITLV_HDR_LEN + WMI_VDEV_BCN_STATS_TLV_LEN;
constexpr uint32_t WMI_PDEV_RESUME_EVENT_LEN = 8;
constexpr uint32_t WMI_THERMAL_TEMP_EVENT_LEN = 8;
constexpr uint32_t WMI_PDEV_TIMER_EVENT_LEN = 8;
constexpr uint32_t WMI_PDEV_RATE_POWER_EVENT_LEN = 12;
constexpr uint32_t WMI_PDEV_ANI_EVENT_FIXED = 8;
constexpr uint32_t WMI_ANI_LEVEL_LEN = 12;
constexpr uint32_t WMI_ANI_MAX_CHANNELS = 30;

// ---- peer commands and events (group 0x6) ----------------------------------------------
enum : uint32_t {
  WMI_PEER_CREATE_CMDID = 0x6001,
  WMI_PEER_DELETE_CMDID = 0x6002,
  WMI_PEER_FLUSH_TIDS_CMDID = 0x6003,
  WMI_PEER_SET_PARAM_CMDID = 0x6004,
  WMI_PEER_ASSOC_CMDID = 0x6005,
  WMI_PEER_ADD_WDS_ENTRY_CMDID = 0x6006,
  WMI_PEER_REMOVE_WDS_ENTRY_CMDID = 0x6007,
  WMI_PEER_MCAST_GROUP_CMDID = 0x6008,
  WMI_PEER_INFO_REQ_CMDID = 0x6009,
  WMI_PEER_VALUE_REQ_CMDID = 0x600a,
  WMI_PEER_600B_CMDID = 0x600b,
  WMI_PEER_UPDATE_WDS_ENTRY_CMDID = 0x600c,
  WMI_PEER_INTERNAL_CREATE_CMDID = 0x600d,
  WMI_PEER_UNMAP_RESPONSE_CMDID = 0x601d,
  WMI_PEER_INFO_EVENTID = 0x6002,
  WMI_PEER_VALUE_EVENTID = 0x6004,
  WMI_PEER_ASSOC_CONF_EVENTID = 0x6006,
  WMI_PEER_DELETE_RESP_EVENTID = 0x6007,
};
// Tags of the peer commands' fixed structures and of the peer events.
enum : uint32_t {
  WMITLV_TAG_PEER_ASSOC_CMD = 0x65,
  WMITLV_TAG_VHT_RATE_SET = 0x66,
  WMITLV_TAG_PEER_INFO_EVENT = 0xf7,
  WMITLV_TAG_PEER_INFO = 0xf8,
  WMITLV_TAG_PEER_VALUE_EVENT = 0x107,
  WMITLV_TAG_PEER_ASSOC_CONF_EVENT = 0x1b2,
  WMITLV_TAG_PEER_DELETE_RESP_EVENT = 0x1c3,
  // The other commands' fixed structures, in command-id order.
  WMITLV_TAG_PEER_CREATE_CMD = 0x300,
  WMITLV_TAG_PEER_DELETE_CMD = 0x301,
  WMITLV_TAG_PEER_FLUSH_TIDS_CMD = 0x302,
  WMITLV_TAG_PEER_SET_PARAM_CMD = 0x303,
  WMITLV_TAG_PEER_ADD_WDS_CMD = 0x304,
  WMITLV_TAG_PEER_REMOVE_WDS_CMD = 0x305,
  WMITLV_TAG_PEER_MCAST_GROUP_CMD = 0x306,
  WMITLV_TAG_PEER_INFO_REQ_CMD = 0x307,
  WMITLV_TAG_PEER_VALUE_REQ_CMD = 0x308,
  WMITLV_TAG_PEER_600B_CMD = 0x309,
  WMITLV_TAG_PEER_UPDATE_WDS_CMD = 0x30a,
  WMITLV_TAG_PEER_INTERNAL_CREATE_CMD = 0x30b,
  WMITLV_TAG_PEER_UNMAP_RESPONSE_CMD = 0x30c,
};
// Sizes (TLV header included).
constexpr uint32_t WMI_PEER_CREATE_CMD_SIZE = 20;        // {hdr, vdev, mac 0-3, mac 4-5, type}
constexpr uint32_t WMI_PEER_DELETE_CMD_SIZE = 16;        // {hdr, vdev, mac 0-3, mac 4-5}
constexpr uint32_t WMI_PEER_FLUSH_TIDS_CMD_SIZE = 20;    // {..., TID mask}
constexpr uint32_t WMI_PEER_SET_PARAM_CMD_SIZE = 24;     // {..., parameter id, value}
constexpr uint32_t WMI_PEER_ASSOC_CMD_SIZE = 88;         // {hdr, words 1 to 21}
constexpr uint32_t WMI_VHT_RATE_SET_SIZE = 24;           // value at byte 16, byte at byte 20
constexpr uint32_t WMI_PEER_ADD_WDS_CMD_SIZE = 28;       // {hdr, addr (2), peer mac (2), flags, vdev}
constexpr uint32_t WMI_PEER_REMOVE_WDS_CMD_SIZE = 16;    // {hdr, addr (2), vdev}
constexpr uint32_t WMI_PEER_MCAST_GROUP_CMD_SIZE = 32;   // {hdr, flags, mac (2), group (4 words)}
constexpr uint32_t WMI_PEER_INFO_REQ_CMD_SIZE = 16;      // {hdr, mac (2), vdev}
constexpr uint32_t WMI_PEER_VALUE_REQ_CMD_SIZE = 20;     // {hdr, mac (2), vdev given, vdev}
constexpr uint32_t WMI_PEER_600B_CMD_SIZE = 8;
constexpr uint32_t WMI_PEER_UNMAP_RESPONSE_CMD_SIZE = 8; // {hdr, count}, then the indices (tag 16)
constexpr uint32_t WMI_PEER_DELETE_RESP_LEN = 16;
constexpr uint32_t WMI_PEER_ASSOC_CONF_LEN = 20;
constexpr uint32_t WMI_PEER_VALUE_EVENT_LEN = 24;
constexpr uint32_t WMI_PEER_INFO_FIXED_LEN = 16;         // {hdr, n, 1, vdev}
constexpr uint32_t WMI_PEER_INFO_REC_LEN = 24;           // {hdr, mac (2), rate, value, counter}
constexpr uint32_t WMI_PEER_INFO_MAX_RECS = 32;
// The peer commands' fixed structures as word indexes (word 0 is the TLV
// header; a MAC address takes two words, bytes 0-3 and then 4-5).
enum : uint32_t {
  WMI_PEER_W_VDEV_ID = 1,              // create, delete, flush, set parameter
  WMI_PEER_W_MAC = 2,
  WMI_PEER_CREATE_W_TYPE = 4,
  WMI_PEER_FLUSH_TIDS_W_TID_MASK = 4,
  WMI_PEER_SET_PARAM_W_PARAM_ID = 4,
  WMI_PEER_SET_PARAM_W_VALUE = 5,
  WMI_PEER_ASSOC_W_MAC = 1,
  WMI_PEER_ASSOC_W_VDEV_ID = 3,
  WMI_PEER_ASSOC_W_AID = 5,
  WMI_PEER_ASSOC_W_FLAGS = 6,
  WMI_PEER_ASSOC_W_CAPABILITY = 7,
  WMI_PEER_ASSOC_W_LISTEN_INTERVAL = 8,
  WMI_PEER_ASSOC_W_HT_CAPS = 9,
  WMI_PEER_ASSOC_W_MAX_AMPDU_LEN = 10,
  WMI_PEER_ASSOC_W_MPDU_DENSITY = 11,
  WMI_PEER_ASSOC_W_NSS = 13,
  WMI_PEER_ASSOC_W_VHT_CAPS = 14,
  WMI_PEER_ASSOC_W_PHY_MODE = 15,
  WMI_PEER_ASSOC_W_NUM_LEGACY_RATES = 18,
  WMI_PEER_ASSOC_W_NUM_HT_RATES = 19,
  WMI_PEER_ASSOC_W_RX_STREAMS = 20,
  WMI_PEER_WDS_W_ADDR = 1,             // add, update and remove
  WMI_PEER_WDS_W_PEER_MAC = 3,
  WMI_PEER_WDS_W_FLAGS = 5,
  WMI_PEER_WDS_W_VDEV_ID = 6,
  WMI_PEER_REMOVE_WDS_W_VDEV_ID = 3,
  WMI_PEER_MCAST_GROUP_W_FLAGS = 1,
  WMI_PEER_MCAST_GROUP_W_MAC = 2,
  WMI_PEER_MCAST_GROUP_W_GROUP = 4,    // 16 bytes, words 4-7
  WMI_PEER_INFO_REQ_W_MAC = 1,
  WMI_PEER_INFO_REQ_W_VDEV_ID = 3,
  WMI_PEER_VALUE_REQ_W_MAC = 1,
  WMI_PEER_VALUE_REQ_W_VDEV_GIVEN = 3,
  WMI_PEER_VALUE_REQ_W_VDEV_ID = 4,
};

// ---- regulatory group (0x3a) ----------------------------------------------------------
enum : uint32_t {
  WMI_REGDB_SET_CURRENT_COUNTRY_CMDID = 0x3a001,
  WMI_REGDB_SET_INIT_COUNTRY_CMDID = 0x3a004,
  WMI_REGDB_REG_RULES_EVENTID = 0x3a001,
  WMITLV_TAG_REGDB_SET_CURRENT_COUNTRY_CMD = 0x262,
  WMITLV_TAG_REGDB_SET_INIT_COUNTRY_CMD = 0x263,
  WMITLV_TAG_REGDB_REG_RULES_EVENT = 0x261,
  WMITLV_TAG_REGDB_REG_RULE = 0x260,
  WMI_REGDB_CURRENT_COUNTRY_CMD_SIZE = 12,   // {hdr, pdev id, country}
  WMI_REGDB_INIT_COUNTRY_CMD_SIZE = 16,      // {hdr, pdev id, code type, value}
  WMI_REGDB_W_PDEV_ID = 1,
  WMI_REGDB_W_COUNTRY = 2,
  WMI_REGDB_W_CODE_TYPE = 2,
  WMI_REGDB_W_VALUE = 3,
  WMI_REGDB_REG_RULES_FIXED_BYTES = 64,      // fixed structure (56 + header) and the array header
  WMI_REGDB_REG_RULE_BYTES = 16,             // one rule record with its header
};

// ---- radar and phy-error filter commands (group 0xa) ---------------------------------
enum : uint32_t {
  WMI_DFS_ENABLE_CMDID = 0xa001,
  WMI_DFS_DISABLE_CMDID = 0xa002,
  WMI_DFS_PHYERR_FILTER_ENA_CMDID = 0xa003,
  WMI_DFS_PHYERR_FILTER_DIS_CMDID = 0xa004,
};

// ---- IP-accelerator offload configuration ---------------------------------------------
enum : uint32_t {
  WMI_IPA_OFFLOAD_ENABLE_DISABLE_CMDID = 0x2e001,
  WMITLV_TAG_IPA_OFFLOAD_ENABLE_DISABLE_CMD = 0x1f6,
  WMI_IPA_OFFLOAD_CMD_SIZE = 16,   // {hdr, offload type, vdev id, enable}
  WMI_IPA_OFFLOAD_W_TYPE = 1,
  WMI_IPA_OFFLOAD_W_VDEV_ID = 2,
  WMI_IPA_OFFLOAD_W_ENABLE = 3,
};

// ---- beacon and probe-response templates of the beacon offload ----------------------
enum : uint32_t {
  WMI_BCN_TMPL_CMDID = 0x7003,
  WMI_PRB_TMPL_CMDID = 0x7007,
  WMI_BCN_OFFLOAD_CTRL_CMDID = 0x700b,
  WMI_P2P_GO_SET_BEACON_IE_CMDID = 0xd003,
  WMI_OFFLOAD_BCN_TX_STATUS_EVENTID = 0x7004,
  WMI_OFFLOAD_PROB_RESP_TX_STATUS_EVENTID = 0x7005,
};
enum : uint32_t {
  WMITLV_TAG_P2P_GO_SET_BEACON_IE_CMD = 0x5a,
  WMITLV_TAG_BCN_TMPL_CMD = 0x67,
  WMITLV_TAG_PRB_TMPL_CMD = 0x68,
  WMITLV_TAG_BCN_PRB_INFO = 0x69,
  WMITLV_TAG_OFFLOAD_BCN_TX_STATUS_EVENT = 0xde,
  WMITLV_TAG_OFFLOAD_PRB_RSP_TX_STATUS_EVENT = 0x10f,
  WMITLV_TAG_BCN_OFFLOAD_CTRL_CMD = 0x2b4,
};
// Fixed structures (their TLV header included) and their words.
constexpr uint32_t WMI_BCN_TMPL_CMD_SIZE = 56, WMI_PRB_TMPL_CMD_SIZE = 12, WMI_BCN_PRB_INFO_SIZE = 12,
                   WMI_BCN_OFFLOAD_CTRL_CMD_SIZE = 12, WMI_P2P_GO_SET_BEACON_IE_CMD_SIZE = 12,
                   WMI_BCN_TMPL_ELEM_A_SIZE = 36, WMI_BCN_TMPL_ELEM_B_SIZE = 24;
enum : uint32_t {
  WMI_BCN_TMPL_W_VDEV_ID = 1, WMI_BCN_TMPL_W_TIM_OFFSET = 2, WMI_BCN_TMPL_W_LEN = 3, WMI_BCN_TMPL_W_CSA_OFFSET = 4,
  WMI_BCN_TMPL_W_ECSA_OFFSET = 5,
  WMI_PRB_TMPL_W_VDEV_ID = 1, WMI_PRB_TMPL_W_LEN = 2,
  WMI_BCN_OFFLOAD_CTRL_W_VDEV_ID = 1, WMI_BCN_OFFLOAD_CTRL_W_OP = 2,
  WMI_P2P_GO_BCN_IE_W_VDEV_ID = 1, WMI_P2P_GO_BCN_IE_W_LEN = 2,
  // The transmit-status events: vdev id and the lower MAC's completion status.
  WMI_OFFLOAD_TX_STATUS_EVENT_LEN = 12,
};

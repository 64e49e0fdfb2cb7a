// Host control service (service 0x45): message ids, error codes and the
// decoded form of every request, response and indication.
//
// The message service encodes and decodes these structures with the service
// description below (wlfw_svc_get_service_object); the wire layout of each
// message is a stream of TLVs (xri.h). Per TLV a structure holds, in order:
// a `_valid` byte for an optional TLV, a `_len` count for an array [<=n],
// then the value; strings keep their terminator. Integer widths are the
// wire widths except the response header, whose two 16-bit wire values are
// held in 32-bit fields.
#pragma once
#include <stdint.h>

#include "xri.h"

// Defines the data contract for the control exchange between the host and the WLAN firmware,
// covering start-up, configuration, file transfer, memory setup and diagnostics. A request is
// filled in, encoded through the service description, and answered by a structure that begins with
// the common result header; indications come unasked and carry no such header. Optional values sit
// behind a presence byte, while mandatory ones have none, so a sender has to fill them in. The
// structures hold state for a single message, and their field order and widths must stay in step
// with the service description.
enum : uint32_t {
  WLFW_SERVICE_ID = 0x45,
  WLFW_IDL_VERSION = 1,
  WLFW_IDL_MINOR_VERSION = 1,
  // Leaves 44 bytes beyond the largest data block (6188 - 6144) for the other values of a message
  // and its TLV framing. A new TLV in a message that carries data has to fit in that margin, or
  // this limit must grow with it.
  WLFW_MAX_MSG_LEN = 6188,
};

// Message ids.
enum : uint16_t {
  // Requests and indications draw from one number space, so a number names a single message.
  // Responses have no ids of their own in this list.
  WLFW_IND_REGISTER_REQ = 0x20,
  WLFW_FW_READY_IND = 0x21,
  WLFW_WLAN_MODE_REQ = 0x22,
  WLFW_WLAN_CFG_REQ = 0x23,
  WLFW_CAP_REQ = 0x24,
  WLFW_BDF_DOWNLOAD_REQ = 0x25,
  WLFW_CAL_REPORT_REQ = 0x26,
  WLFW_CAL_DOWNLOAD_REQ = 0x27,
  WLFW_CAL_DOWNLOAD_IND = 0x28,
  WLFW_CAL_UPLOAD_REQ = 0x29,
  WLFW_CAL_UPLOAD_IND = 0x2A,
  WLFW_MSA_READY_IND = 0x2B,
  WLFW_PIN_CONNECT_RESULT_IND = 0x2C,
  WLFW_MSA_INFO_REQ = 0x2D,
  WLFW_MSA_READY_REQ = 0x2E,
  WLFW_INI_REQ = 0x2F,
  WLFW_ATHDIAG_READ_REQ = 0x30,
  WLFW_ATHDIAG_WRITE_REQ = 0x31,
  WLFW_VBATT_REQ = 0x32,
  WLFW_MAC_ADDR_REQ = 0x33,
  WLFW_HOST_CAP_REQ = 0x34,
  WLFW_REQUEST_MEM_IND = 0x35,
  WLFW_RESPOND_MEM_REQ = 0x36,
  WLFW_FW_MEM_READY_IND = 0x37,
  WLFW_COLD_BOOT_CAL_DONE_IND = 0x38,
  WLFW_REJUVENATE_IND = 0x39,
  WLFW_REJUVENATE_ACK_REQ = 0x3A,
  WLFW_DYNAMIC_FEATURE_MASK_REQ = 0x3B,
  WLFW_M3_INFO_REQ = 0x3C,
  WLFW_XO_CAL_IND = 0x3D,
  WLFW_CAL_DONE_IND = 0x3E,
  WLFW_QDSS_TRACE_REQ_MEM_IND = 0x3F,
  WLFW_QDSS_TRACE_MEM_INFO_REQ = 0x40,
  WLFW_QDSS_TRACE_SAVE_IND = 0x41,
  WLFW_DATA_UPLOAD_REQ = 0x42,
  WLFW_SHUTDOWN_REQ = 0x43,
  WLFW_ANTENNA_SWITCH_REQ = 0x44,
  WLFW_ANTENNA_GRANT_REQ = 0x45,
  WLFW_QDSS_TRACE_FREE_IND = 0x46,
  WLFW_EXIT_POWER_SAVE_REQ = 0x47,
  WLFW_WFC_CALL_STATUS_REQ = 0x48,
  WLFW_WFC_CALL_TWT_CONFIG_REQ = 0x49,
  WLFW_QDSS_TRACE_CONFIG_REQ = 0x4A,
  WLFW_RESPOND_GET_INFO_IND = 0x4B,
  WLFW_GET_INFO_REQ = 0x4C,
  WLFW_M3_DUMP_UPLOAD_IND = 0x4D,
  WLFW_M3_DUMP_UPLOAD_DONE_REQ = 0x4E,
  WLFW_POWER_SAVE_REQ = 0x4F,
  WLFW_WLAN_HW_INIT_CFG_REQ = 0x50,
  WLFW_WFC_CALL_TWT_CONFIG_IND = 0x51,
  WLFW_FW_INIT_DONE_IND = 0x52,
  WLFW_SOC_WAKE_REQ = 0x53,
};

// Response results and error codes.
enum : uint32_t {
  // Results and error codes are separate number spaces that overlap: 1 is WLFW_RESULT_FAILURE in
  // the result field but WLFW_ERR_CHECKSUM in the error field. Compare each constant only with its
  // own field.
  WLFW_RESULT_SUCCESS = 0,
  WLFW_RESULT_FAILURE = 1,
  WLFW_ERR_NONE = 0,
  WLFW_ERR_CHECKSUM = 0x01,
  WLFW_ERR_SIZE_SHORT = 0x11,
  WLFW_ERR_SIZE_LONG = 0x13,
  WLFW_ERR_INVALID_ARG = 0x30,
  WLFW_ERR_ZERO_SIZE = 0x32,
  WLFW_ERR_REGION_TOO_SMALL = 0x44,
  WLFW_ERR_INVALID_STATE = 0x5A,
  WLFW_ERR_BRINGUP_FAILED = 0x77,
};

enum : uint32_t {
  // The array limits here count elements, not bytes; the two coincide for byte arrays such as the
  // data block. String limits leave out the terminator, which the structures add as + 1. Changing
  // a limit resizes the structures that use it, so the service description must change too.
  WLFW_DATA_MAX = 6144,
  WLFW_PIPE_CFG_MAX = 12,
  WLFW_SVC_MAP_MAX = 24,
  WLFW_SHADOW_MAX = 24,
  WLFW_SHADOW_V2_MAX = 36,
  WLFW_SHADOW_V3_MAX = 12,
  WLFW_HOST_VERSION_MAX = 16,
  WLFW_BUILD_TIME_MAX = 32,
  WLFW_BUILD_ID_MAX = 128,
  WLFW_CAL_FILES_MAX = 5,
  WLFW_MSA_PARTS_MAX = 2,
  WLFW_MEM_SEG_MAX = 32,
  WLFW_FUNC_NAME_MAX = 128,
  WLFW_HOST_CAP_WORDS_MAX = 32,
  WLFW_HOST_CAP_NAME_MAX = 64,
  WLFW_TWT_CFG_MAX = 256,
};

struct wlfw_response_type {
  // Response structures place this header first and without a presence byte, so the outcome can be
  // read at the same offset whatever the message.
  uint32_t result;
  uint32_t error;
};

// ---- 0x20 indication registration ------------------------------------------
struct wlfw_ind_register_req_msg {
  // A presence byte of 0 leaves the setting out of the message, whereas presence 1 with value 0
  // sends an explicit zero. Setting only the value therefore has no effect on what is sent.
  uint8_t fw_ready_enable_valid;
  uint8_t fw_ready_enable;  // 0x10
  uint8_t cal_download_enable_valid;
  uint8_t cal_download_enable;  // 0x11
  uint8_t cal_upload_enable_valid;
  uint8_t cal_upload_enable;  // 0x12
  uint8_t msa_ready_enable_valid;
  uint8_t msa_ready_enable;  // 0x13
  uint8_t pin_connect_result_enable_valid;
  uint8_t pin_connect_result_enable;  // 0x14
  uint8_t client_id_valid;
  uint32_t client_id;  // 0x15
  uint8_t request_mem_enable_valid;
  uint8_t request_mem_enable;  // 0x16
  uint8_t fw_mem_ready_enable_valid;
  uint8_t fw_mem_ready_enable;  // 0x17
  uint8_t cold_boot_cal_done_enable_valid;
  uint8_t cold_boot_cal_done_enable;  // 0x18
  uint8_t rejuvenate_enable_valid;
  // Four bytes wide, unlike the one-byte enables around it; narrowing it would change the wire
  // format.
  uint32_t rejuvenate_enable;  // 0x19
  uint8_t xo_cal_enable_valid;
  uint8_t xo_cal_enable;  // 0x1A (indication 0x3D)
  uint8_t cal_done_enable_valid;
  uint8_t cal_done_enable;  // 0x1B (indication 0x3E)
  // A field called tlv_NN carries just its TLV type in hexadecimal. That type is local to the
  // message, so tlv_20 below is unrelated to message id 0x20.
  uint8_t tlv_1c_valid;
  uint8_t tlv_1c;
  uint8_t qdss_trace_save_enable_valid;
  uint8_t qdss_trace_save_enable;  // 0x1D (indication 0x41)
  uint8_t tlv_1e_valid;
  uint8_t tlv_1e;
  uint8_t tlv_1f_valid;
  uint8_t tlv_1f;
  uint8_t tlv_20_valid;
  uint8_t tlv_20;
  uint8_t tlv_21_valid;
  uint8_t tlv_21;
  uint8_t tlv_22_valid;
  uint8_t tlv_22;
};
struct wlfw_ind_register_resp_msg {
  wlfw_response_type resp;
  uint8_t fw_status_valid;
  uint64_t fw_status;  // 0x10
};

// ---- 0x22 driver mode ----------------------------------------------------------
struct wlfw_wlan_mode_req_msg {
  // A mandatory TLV, hence no presence byte. In these messages the mandatory values are numbered
  // below 0x10 and the optional ones from 0x10 up.
  uint32_t mode;  // 0x01
  uint8_t hw_debug_valid;
  uint8_t hw_debug;  // 0x10
};

// ---- 0x23 WLAN configuration ------------------------------------------------------
struct wlfw_ce_tgt_pipe_cfg {
  uint32_t pipe_num;
  uint32_t pipe_dir;
  uint32_t nentries;
  uint32_t nbytes_max;
  uint32_t flags;
};
// The direction comes before the pipe number here, the reverse of wlfw_ce_tgt_pipe_cfg. Both are
// uint32_t, so a positional initializer copied from the other type would swap them without a
// compiler error.
struct wlfw_ce_svc_pipe_cfg {
  uint32_t service_id;
  uint32_t pipe_dir;
  uint32_t pipe_num;
};
// Two 16-bit values, four bytes per entry. TLV 0x16 of the configuration request reuses this type
// with a lower limit, 12 entries instead of 24.
struct wlfw_shadow_reg_cfg {
  uint16_t id;
  uint16_t offset;
};
struct wlfw_shadow_reg_v2_cfg {
  uint32_t addr;
};
struct wlfw_wlan_cfg_pair {
  uint32_t a;
  uint32_t b;
};
struct wlfw_wlan_cfg_req_msg {
  uint8_t host_version_valid;
  char host_version[WLFW_HOST_VERSION_MAX + 1];  // 0x10
  uint8_t tgt_cfg_valid;
  // Counts entries, not bytes: three pipes give 3, although they occupy 60 bytes. Counts above the
  // array limit would run past the array.
  uint32_t tgt_cfg_len;
  wlfw_ce_tgt_pipe_cfg tgt_cfg[WLFW_PIPE_CFG_MAX];  // 0x11
  uint8_t svc_cfg_valid;
  uint32_t svc_cfg_len;
  wlfw_ce_svc_pipe_cfg svc_cfg[WLFW_SVC_MAP_MAX];  // 0x12
  uint8_t shadow_reg_valid;
  uint32_t shadow_reg_len;
  wlfw_shadow_reg_cfg shadow_reg[WLFW_SHADOW_MAX];  // 0x13
  uint8_t shadow_reg_v2_valid;
  uint32_t shadow_reg_v2_len;
  wlfw_shadow_reg_v2_cfg shadow_reg_v2[WLFW_SHADOW_V2_MAX];  // 0x14
  uint8_t tlv_15_valid;
  wlfw_wlan_cfg_pair tlv_15;
  uint8_t tlv_16_valid;
  uint32_t tlv_16_len;
  wlfw_shadow_reg_cfg tlv_16[WLFW_SHADOW_V3_MAX];
};

// ---- 0x24 capability ------------------------------------------------------------
struct wlfw_rf_chip_info {
  uint32_t chip_id;
  uint32_t chip_family;
};
// Travels as one TLV, so a single presence byte in the capability response covers both the number
// and the string.
struct wlfw_fw_version_info {
  uint32_t fw_version;
  char fw_build_timestamp[WLFW_BUILD_TIME_MAX + 1];
};
struct wlfw_cap_resp_msg {
  wlfw_response_type resp;
  uint8_t chip_info_valid;
  wlfw_rf_chip_info chip_info;  // 0x10
  uint8_t board_id_valid;
  uint32_t board_id;  // 0x11
  uint8_t soc_id_valid;
  uint32_t soc_id;  // 0x12
  uint8_t fw_version_info_valid;
  wlfw_fw_version_info fw_version_info;  // 0x13
  uint8_t fw_build_id_valid;
  char fw_build_id[WLFW_BUILD_ID_MAX + 1];  // 0x14
  uint8_t tlv_15_valid;
  uint8_t tlv_15;
  uint8_t tlv_16_valid;
  uint32_t tlv_16;
  uint8_t tlv_17_valid;
  uint32_t tlv_17;
  uint8_t tlv_18_valid;
  uint32_t tlv_18;
  uint8_t tlv_19_valid;
  uint32_t tlv_19;
  uint8_t tlv_1a_valid;
  // The only 64-bit value among the optional numbers of this response; reading it through a 32-bit
  // variable would drop the upper half.
  uint64_t tlv_1a;
  uint8_t rf_chip_value_valid;
  uint32_t rf_chip_value;  // 0x1B
};

// ---- 0x25 board-data download / 0x27 calibration download ---------------------------
struct wlfw_bdf_download_req_msg {
  // Despite its name this is not a presence byte but the value of mandatory TLV 0x01. It has to be
  // set on its own, separately from the _valid bytes below.
  uint8_t valid;  // 0x01
  uint8_t file_id_valid;
  uint32_t file_id;  // 0x10
  uint8_t total_size_valid;
  uint32_t total_size;  // 0x11
  uint8_t seg_id_valid;
  uint32_t seg_id;  // 0x12
  uint8_t data_valid;
  // Bytes in this segment alone, while total_size is a separate value. A 15000-byte file needs
  // three messages, with lengths 6144, 6144 and 2712.
  uint32_t data_len;
  uint8_t data[WLFW_DATA_MAX];  // 0x13
  uint8_t end_valid;
  uint8_t end;  // 0x14
  uint8_t bdf_type_valid;
  uint8_t bdf_type;  // 0x15
};
struct wlfw_bdf_download_resp_msg {
  wlfw_response_type resp;
  uint8_t tlv_10_valid;
  uint64_t tlv_10;
};
struct wlfw_cal_report_req_msg {
  // The list is mandatory and has no presence byte, so an empty list is expressed by a count of 0.
  // At most five words fit.
  uint32_t meta_data_len;
  uint32_t meta_data[WLFW_CAL_FILES_MAX];  // 0x01
  uint8_t xo_cal_data_valid;
  uint8_t xo_cal_data;  // 0x10
  uint8_t tlv_11_valid;
  uint8_t tlv_11;
};
// Follows the board-data request field by field up to end, but the last TLV, 0x15, is four bytes
// here and one byte there. The two structures are therefore not interchangeable.
struct wlfw_cal_download_req_msg {
  uint8_t valid;  // 0x01
  uint8_t file_id_valid;
  uint32_t file_id;
  uint8_t total_size_valid;
  uint32_t total_size;
  uint8_t seg_id_valid;
  uint32_t seg_id;
  uint8_t data_valid;
  uint32_t data_len;
  uint8_t data[WLFW_DATA_MAX];
  uint8_t end_valid;
  uint8_t end;
  uint8_t tlv_15_valid;
  uint32_t tlv_15;
};
// Asks for one segment of one file; a larger file takes a request per segment, and the response
// carries both numbers again as optional values.
struct wlfw_cal_upload_req_msg {
  uint32_t file_id;  // 0x01
  uint32_t seg_id;   // 0x02
};
// Shows how tight WLFW_MAX_MSG_LEN is. With a full data block the other values take 4 + 4 + 4 + 4
// + 1 + 4 = 21 bytes on the wire, counting the header as two 16-bit values. Of the 44 spare bytes
// that leaves 23 for the framing of seven TLVs and the data count.
struct wlfw_cal_upload_resp_msg {
  wlfw_response_type resp;
  uint8_t file_id_valid;
  uint32_t file_id;
  uint8_t total_size_valid;
  uint32_t total_size;
  uint8_t seg_id_valid;
  uint32_t seg_id;
  uint8_t data_valid;
  uint32_t data_len;
  uint8_t data[WLFW_DATA_MAX];
  uint8_t end_valid;
  uint8_t end;
  uint8_t tlv_15_valid;
  uint32_t tlv_15;
};

// ---- 0x2D / 0x2E remote region ------------------------------------------------------
struct wlfw_memory_region_info {
  // An entry has 13 bytes of values but normally occupies 16 in memory, because the 64-bit address
  // forces trailing padding. Copying the structure as raw bytes would not produce the wire form.
  uint64_t region_addr;
  uint32_t size;
  uint8_t secure_flag;
};
struct wlfw_msa_info_req_msg {
  uint64_t msa_addr;  // 0x01
  uint32_t size;      // 0x02
};
struct wlfw_msa_info_resp_msg {
  wlfw_response_type resp;
  // Number of parts in use, at most two. Entries beyond it hold nothing meaningful.
  uint32_t mem_region_info_len;
  wlfw_memory_region_info mem_region_info[WLFW_MSA_PARTS_MAX];  // 0x03
};

// ---- 0x2F firmware log enable, 0x30/0x31 diagnostic access -------------------------------
struct wlfw_ini_req_msg {
  uint8_t enablefwlog_valid;
  uint8_t enablefwlog;  // 0x10
};
struct wlfw_athdiag_read_req_msg {
  uint32_t offset;    // 0x01
  uint32_t mem_type;  // 0x02
  // A plain value, the number of bytes to read, and not the count of an array. The response can
  // return at most WLFW_DATA_MAX bytes, so a longer range has to be read in pieces.
  uint32_t data_len;  // 0x03
};
struct wlfw_athdiag_read_resp_msg {
  wlfw_response_type resp;
  uint8_t data_valid;
  uint32_t data_len;
  uint8_t data[WLFW_DATA_MAX];  // 0x10
};
struct wlfw_athdiag_write_req_msg {
  uint32_t offset;    // 0x01
  uint32_t mem_type;  // 0x02
  // Here the same name is the element count that goes with data, both belonging to TLV 0x03. It is
  // not sent as a number of its own as in the read request.
  uint32_t data_len;
  uint8_t data[WLFW_DATA_MAX];  // 0x03
};

// ---- 0x32 battery voltage, 0x33 MAC address ------------------------------------------------
struct wlfw_vbatt_req_msg {
  // In microvolts, so 3.8 V is 3800000. The value would fit in 32 bits, but the wire field is
  // eight bytes.
  uint64_t voltage_uv;  // 0x01
};
struct wlfw_mac_addr_req_msg {
  uint8_t mac_addr_valid;
  // A fixed-size array with no count: when present, the full six bytes are sent.
  uint8_t mac_addr[6];  // 0x10
};

// ---- 0x34 host capability ------------------------------------------------------------------
struct wlfw_host_ddr_range {
  uint64_t start;
  uint64_t size;
};
struct wlfw_host_cap_req_msg {
  uint8_t num_clients_valid;
  uint32_t num_clients;  // 0x10 (preset 2 at a cold start)
  uint8_t tlv_11_valid;
  uint32_t tlv_11;
  uint8_t tlv_12_valid;
  // Counts 32-bit words, so the maximum of 32 stands for 128 bytes.
  uint32_t tlv_12_len;
  uint32_t tlv_12[WLFW_HOST_CAP_WORDS_MAX];
  uint8_t kvns_core_disabled_valid;
  uint8_t kvns_core_disabled;  // 0x13 connectivity-core-disabled flag
  uint8_t tlv_14_valid;
  uint8_t tlv_14;
  uint8_t tlv_15_valid;
  uint8_t tlv_15;
  uint8_t tlv_16_valid;
  uint8_t tlv_16;
  uint8_t tlv_17_valid;
  uint8_t tlv_17;
  uint8_t tlv_18_valid;
  uint8_t tlv_18;
  uint8_t tlv_19_valid;
  uint8_t tlv_19;
  uint8_t tlv_1a_valid;
  uint8_t tlv_1a;
  uint8_t tlv_1b_valid;
  uint32_t tlv_1b;
  uint8_t tlv_1c_valid;
  uint8_t tlv_1c;
  uint8_t tlv_1d_valid;
  uint16_t tlv_1d;
  uint8_t tlv_1e_valid;
  char tlv_1e[WLFW_HOST_CAP_NAME_MAX + 1];
  uint8_t ddr_range_valid;
  // Fixed at three entries under one presence byte and without a count. An unused entry is still
  // part of the message, so it needs a defined value such as zero.
  wlfw_host_ddr_range ddr_range[3];  // 0x1F
  uint8_t tlv_20_valid;
  uint32_t tlv_20;
};

// ---- 0x35 memory request, 0x36 memory response ---------------------------------------------------
struct wlfw_mem_cfg_s {
  uint64_t offset;
  uint32_t size;
  uint8_t secure_flag;
};
struct wlfw_mem_seg_s {
  uint32_t size;
  uint32_t type;
  // A count nested inside an array element: each segment has its own, separate from the message's
  // mem_seg_len. Both need checking against their limits when the lists are walked.
  uint32_t mem_cfg_len;
  wlfw_mem_cfg_s mem_cfg[WLFW_MSA_PARTS_MAX];
};
struct wlfw_request_mem_ind_msg {
  uint32_t mem_seg_len;
  wlfw_mem_seg_s mem_seg[WLFW_MEM_SEG_MAX];  // 0x01
};
// Shared by the memory response and the trace messages, so a change here alters several messages
// at once. The values take 17 bytes on the wire, while the structure normally occupies 24 in
// memory because of padding.
struct wlfw_mem_seg_resp_s {
  uint64_t addr;
  uint32_t size;
  uint32_t type;
  uint8_t restore;
};
struct wlfw_respond_mem_req_msg {
  // The entries repeat size and type from the request indication and add an address, but have no
  // room for its secure flag or its nested ranges.
  uint32_t mem_seg_len;
  wlfw_mem_seg_resp_s mem_seg[WLFW_MEM_SEG_MAX];  // 0x01
};

// ---- 0x3B feature mask, 0x3C ---------------------------------------------------------------------
struct wlfw_dynamic_feature_mask_req_msg {
  uint8_t mask_valid;
  uint64_t mask;  // 0x10
};
struct wlfw_dynamic_feature_mask_resp_msg {
  // The old and new masks have separate presence bytes, so either can be missing; test each one
  // before comparing them.
  wlfw_response_type resp;
  uint8_t prev_mask_valid;
  uint64_t prev_mask;  // 0x10
  uint8_t curr_mask_valid;
  uint64_t curr_mask;  // 0x11
};
struct wlfw_m3_info_req_msg {
  uint64_t addr;  // 0x01
  uint32_t size;  // 0x02
};

// ---- 0x40 and 0x46 segment lists ---------------------------------------------------------------------
struct wlfw_mem_seg_list {
  // Same members in the same order as the 0x40 request below, under other names.
  uint32_t seg_len;
  wlfw_mem_seg_resp_s seg[WLFW_MEM_SEG_MAX];
};
struct wlfw_qdss_trace_mem_info_req_msg {
  uint32_t mem_seg_len;
  wlfw_mem_seg_resp_s mem_seg[WLFW_MEM_SEG_MAX];  // 0x01
};

// ---- 0x42 segmented data upload, 0x43 shutdown ---------------------------------------------------------
struct wlfw_data_upload_req_msg {
  // Selects only the segment. Which upload it belongs to comes back in the response as upload_id,
  // beside the segment number.
  uint32_t seg_id;  // 0x01 sequence number
};
struct wlfw_data_upload_resp_msg {
  wlfw_response_type resp;
  uint8_t upload_id_valid;
  uint32_t upload_id;  // 0x10
  uint8_t seg_id_valid;
  uint32_t seg_id;  // 0x11
  uint8_t data_valid;
  // Length of this segment only; end is a separate optional flag, so its presence byte must be
  // tested before its value.
  uint32_t data_len;
  uint8_t data[WLFW_DATA_MAX];  // 0x12
  uint8_t end_valid;
  uint8_t end;  // 0x13
};
struct wlfw_shutdown_req_msg {
  uint8_t shutdown_valid;
  uint8_t shutdown;  // 0x10
};

// ---- requests the firmware does not handle (0x44 .. 0x53) -------------------------------------------------
struct wlfw_antenna_switch_req_msg {
  uint8_t tlv_10_valid;
  uint32_t tlv_10;
  uint8_t tlv_11_valid;
  uint32_t tlv_11;
  uint8_t tlv_12_valid;
  uint32_t tlv_12_len;
  uint8_t tlv_12[WLFW_DATA_MAX];
  uint8_t tlv_13_valid;
  uint8_t tlv_13;
};
struct wlfw_antenna_grant_req_msg {
  uint8_t tlv_10_valid;
  uint32_t tlv_10;
  uint8_t tlv_11_valid;
  uint64_t tlv_11;
  uint8_t tlv_12_valid;
  uint32_t tlv_12;
};
// Has no result header, so it cannot stand in for a whole response; wlfw_exit_power_save_resp_msg
// holds the same optional value behind the header.
struct wlfw_u64_opt_msg {  // 0x47 response body, 0x48 request
  uint8_t tlv_10_valid;
  uint64_t tlv_10;
};
struct wlfw_exit_power_save_resp_msg {
  wlfw_response_type resp;
  uint8_t tlv_10_valid;
  uint64_t tlv_10;
};
struct wlfw_wfc_call_twt_config_req_msg {
  // Up to and including 256 bytes, a count that would not fit in a uint8_t.
  uint32_t tlv_01_len;
  uint8_t tlv_01[WLFW_TWT_CFG_MAX];
  uint8_t tlv_10_valid;
  uint8_t tlv_10;
  uint8_t tlv_11_valid;
  uint8_t tlv_11;
  uint8_t tlv_12_valid;
  uint8_t tlv_12;
  uint8_t tlv_13_valid;
  uint64_t tlv_13;
  uint8_t tlv_14_valid;
  uint16_t tlv_14;
  uint8_t tlv_15_valid;
  uint32_t tlv_15;
};
struct wlfw_qdss_trace_config_req_msg {
  uint8_t tlv_01;
  // The bytes are mandatory, so there is no presence byte; a count of 0 is the only way to express
  // an empty block.
  uint32_t tlv_02_len;
  uint8_t tlv_02[WLFW_DATA_MAX];
};
struct wlfw_get_info_resp_msg {
  wlfw_response_type resp;
  uint8_t tlv_10_valid;
  uint64_t tlv_10;
  uint8_t tlv_11_valid;
  uint32_t tlv_11;
};
// Both words are mandatory and of the same type, so swapping them goes unnoticed by the compiler.
struct wlfw_u32_pair_req_msg {  // 0x4E
  uint32_t tlv_01;
  uint32_t tlv_02;
};
struct wlfw_u32_opt_req_msg {  // 0x4F
  uint8_t tlv_10_valid;
  uint32_t tlv_10;
};
struct wlfw_u32_req_msg {  // 0x53
  uint32_t tlv_01;
};

// ---- responses with the header alone, requests and indications without TLVs ----------------------------------
struct wlfw_generic_resp_msg {
  wlfw_response_type resp;
};
// The member is no TLV and nothing of it is sent. It gives the type a real object of one byte in C
// as well as C++, so a message without content can still be passed by pointer and size.
struct wlfw_empty_msg {
  uint8_t placeholder;
};

// ---- indications --------------------------------------------------------------------------------------------
struct wlfw_cal_download_ind_msg {  // 0x28
  // Indications start directly with their own TLVs. Code that expects a result header at offset 0
  // would misread this id as a result.
  uint32_t cal_id;  // 0x01
  uint8_t total_size_valid;
  uint32_t total_size;  // 0x10
  uint8_t tlv_11_valid;
  uint32_t tlv_11;
};
struct wlfw_cal_upload_ind_msg {  // 0x2A
  uint32_t tlv_01;
  uint32_t tlv_02;
  uint8_t tlv_10_valid;
  uint32_t tlv_10;
};
struct wlfw_msa_ready_ind_msg {  // 0x2B
  uint8_t tlv_10_valid;
  uint32_t tlv_10;
  uint8_t tlv_11_valid;
  uint16_t tlv_11;
};
// The three results are independent optional values; a missing one is not the same as a result of
// 0.
struct wlfw_pin_connect_result_ind_msg {  // 0x2C
  uint8_t pwr_pin_result_valid;
  uint32_t pwr_pin_result;  // 0x10
  uint8_t phy_io_pin_result_valid;
  uint32_t phy_io_pin_result;  // 0x11
  uint8_t rf_pin_result_valid;
  uint32_t rf_pin_result;  // 0x12
};
struct wlfw_rejuvenate_ind_msg {  // 0x39
  uint8_t cause_for_rejuvenation_valid;
  uint8_t cause_for_rejuvenation;  // 0x10
  uint8_t requesting_sub_system_valid;
  uint8_t requesting_sub_system;  // 0x11
  uint8_t line_number_valid;
  // Sixteen bits wide, so it can express lines up to 65535.
  uint16_t line_number;  // 0x12
  uint8_t function_name_valid;
  char function_name[WLFW_FUNC_NAME_MAX + 1];  // 0x13
};
struct wlfw_xo_cal_ind_msg {  // 0x3D
  // Mandatory here, whereas the calibration report request has a field of the same name as
  // optional TLV 0x10 with a presence byte.
  uint8_t xo_cal_data;  // 0x01
};
struct wlfw_qdss_trace_save_ind_msg {  // 0x41
  uint32_t tlv_01;
  uint32_t tlv_02;
  uint8_t tlv_10_valid;
  uint32_t tlv_10_len;
  wlfw_mem_seg_resp_s tlv_10[WLFW_MEM_SEG_MAX];
  uint8_t tlv_11_valid;
  // Sixteen characters plus the terminator. This bound is written in place rather than taken from
  // the limits above, so it must be changed here and in the service description together.
  char tlv_11[16 + 1];
};
// Unlike the save indication, this has no mandatory values, so the message can arrive with no
// segment list; check the presence byte before using the count.
struct wlfw_qdss_trace_free_ind_msg {  // 0x46
  uint8_t tlv_10_valid;
  uint32_t tlv_10_len;
  wlfw_mem_seg_resp_s tlv_10[WLFW_MEM_SEG_MAX];
};
struct wlfw_respond_get_info_ind_msg {  // 0x4B
  // The block can fill the whole 6144 bytes, and it is mandatory. The three values after it are
  // optional and have their own presence bytes.
  uint32_t tlv_01_len;
  uint8_t tlv_01[WLFW_DATA_MAX];
  uint8_t tlv_10_valid;
  uint8_t tlv_10;
  uint8_t tlv_11_valid;
  uint8_t tlv_11;
  uint8_t tlv_12_valid;
  uint32_t tlv_12;
};
struct wlfw_m3_dump_upload_ind_msg {  // 0x4D
  // A 32-bit value followed by 64-bit ones, so compilers normally insert four bytes of padding
  // that are not part of the message.
  uint32_t tlv_01;
  uint64_t tlv_02;
  uint64_t tlv_03;
};
struct wlfw_wfc_call_twt_config_ind_msg {  // 0x51
  uint8_t tlv_10_valid;
  uint64_t tlv_10;
  // The four values from here to TLV 0x14 are 16 bits wide, between a 64-bit and an 8-bit one;
  // giving them all one width would break decoding.
  uint8_t tlv_11_valid;
  uint16_t tlv_11;
  uint8_t tlv_12_valid;
  uint16_t tlv_12;
  uint8_t tlv_13_valid;
  uint16_t tlv_13;
  uint8_t tlv_14_valid;
  uint16_t tlv_14;
  uint8_t tlv_15_valid;
  uint8_t tlv_15;
};

// The service description of the host control service.
xri_idl_service_object_type wlfw_svc_get_service_object(void);

// The TLV descriptors of the WMI commands: one row per command that a
// dispatch table registers, and those of the init, scan and vdev-parameter
// commands whose owners register them later.
// A command registered without a row would be refused by the checker, so
// every module that registers commands adds their rows here.
#include "hostif/wmi/wmi_tlv.h"

namespace {
constexpr uint32_t S = WMITLV_TAG_ARRAY_UINT32;
constexpr uint32_t B = WMITLV_TAG_ARRAY_BYTE;
constexpr uint32_t T = WMITLV_TAG_ARRAY_STRUC;
constexpr uint32_t F = WMITLV_TAG_ARRAY_FIXED_STRUC;
}  // namespace

const uint32_t wmitlv_desc[] = {
    // 0x1 init: resource configuration, host memory chunks, hardware mode, ...
    wmitlv_d_head(WMI_INIT_CMDID, 6), WMITLV_STRUC(74, 32), WMITLV_STRUC(75, 328), WMITLV_VAR(T, 20),
    WMITLV_STRUC(515, 16), WMITLV_VAR(T, 16), WMITLV_VAR(T, 8),
    // 0x3001 scan start.
    wmitlv_d_head(WMI_START_SCAN_CMDID, 10), WMITLV_STRUC(77, 168), WMITLV_VAR(S, 4), WMITLV_VAR(F, 36),
    WMITLV_VAR(F, 8), WMITLV_VAR(B, 1), WMITLV_VAR(T, 8), WMITLV_VAR(B, 1), WMITLV_VAR(F, 8), WMITLV_VAR(F, 12),
    WMITLV_VAR(S, 4),
    // 0x5009 vdev parameter.
    wmitlv_d_head(WMI_VDEV_SET_PARAM_CMDID, 2), WMITLV_STRUC(96, 104), WMITLV_VAR(B, 1),
    // Packet log start and stop.
    wmitlv_d_head(WMI_PDEV_PKTLOG_ENABLE_CMDID, 1), WMITLV_STRUC(WMITLV_TAG_PKTLOG_ENABLE_CMD, WMI_PKTLOG_ENABLE_CMD_SIZE),
    wmitlv_d_head(WMI_PDEV_PKTLOG_DISABLE_CMDID, 1),
    WMITLV_STRUC(WMITLV_TAG_PKTLOG_DISABLE_CMD, WMI_PKTLOG_DISABLE_CMD_SIZE),
    // Block-ack group 0x8: {hdr, vdev id, mac 0-3, mac 4-5} and the per-command words.
    wmitlv_d_head(WMI_ADDBA_CLEAR_RESP_CMDID, 1), WMITLV_STRUC(WMITLV_TAG_BA_CMD, 16),
    wmitlv_d_head(WMI_ADDBA_SEND_CMDID, 1), WMITLV_STRUC(WMITLV_TAG_BA_CMD + 1, 20),
    wmitlv_d_head(WMI_DELBA_SEND_CMDID, 1), WMITLV_STRUC(WMITLV_TAG_BA_CMD + 3, 28),
    wmitlv_d_head(WMI_ADDBA_SET_RESP_CMDID, 1), WMITLV_STRUC(WMITLV_TAG_BA_CMD + 4, 20),
    wmitlv_d_head(WMI_SEND_SINGLEAMSDU_CMDID, 1), WMITLV_STRUC(WMITLV_TAG_BA_CMD + 5, 20),
    // Miscellaneous group 0x1d.
    wmitlv_d_head(WMI_ECHO_CMDID, 1), WMITLV_STRUC(WMITLV_TAG_ECHO_CMD, WMI_ECHO_CMD_SIZE),
    wmitlv_d_head(WMI_PDEV_UTF_CMDID, 1), WMITLV_VAR(B, 1),
    wmitlv_d_head(0x1d003, 2), WMITLV_STRUC(WMITLV_TAG_DBGLOG_CFG_CMD, WMI_DBGLOG_CFG_CMD_SIZE), WMITLV_FIXED(S, 4, 16),
    wmitlv_d_head(WMI_FORCE_FW_HANG_CMDID, 1), WMITLV_STRUC(WMITLV_TAG_RECOVERY_TEST_CMD, WMI_RECOVERY_TEST_CMD_SIZE),
    // 0x1f003 unit test: fixed part and the argument words.
    wmitlv_d_head(WMI_UNIT_TEST_CMDID, 2), WMITLV_STRUC(WMITLV_TAG_UNIT_TEST_CMD, WMI_UNIT_TEST_CMD_SIZE),
    WMITLV_VAR(S, 4),
    // 0x27005 roaming BSS-load request: the roaming module gives its TLVs;
    // until then the command passes with an empty TLV array.
    wmitlv_d_head(WMI_ROAM_BSS_LOAD_CMDID, 0),
};

const uint32_t wmitlv_desc_words = sizeof(wmitlv_desc) / sizeof(wmitlv_desc[0]);

// The shared TLV descriptor rows: those of the commands whose dispatch
// tables the host-interface layer does not register itself (init, scan
// start, vdev parameter, factory test). Their owners' tables take them over
// when they land, each beside its own table (wmi_svc.h, "Adding a command").
#include "hostif/wmi/wmi_tlv.h"

namespace {
constexpr uint32_t S = WMITLV_TAG_ARRAY_UINT32;
constexpr uint32_t B = WMITLV_TAG_ARRAY_BYTE;
constexpr uint32_t T = WMITLV_TAG_ARRAY_STRUC;
constexpr uint32_t F = WMITLV_TAG_ARRAY_FIXED_STRUC;
}  // namespace

const uint32_t wmitlv_desc[] = {
    // 0x1 init: fixed part, resource configuration, host memory chunks, hardware mode, ...
    WMITLV_ROW(WMI_INIT_CMDID, WMITLV_STRUC(WMITLV_TAG_INIT_CMD, 32), WMITLV_STRUC(WMITLV_TAG_RESOURCE_CONFIG, 328),
               WMITLV_VAR(T, 20), WMITLV_STRUC(WMITLV_TAG_INIT_HW_MODE, 16), WMITLV_VAR(T, 16), WMITLV_VAR(T, 8)),
    // 0x3001 scan start.
    WMITLV_ROW(WMI_START_SCAN_CMDID, WMITLV_STRUC(WMITLV_TAG_START_SCAN_CMD, 168), WMITLV_VAR(S, 4), WMITLV_VAR(F, 36),
               WMITLV_VAR(F, 8), WMITLV_VAR(B, 1), WMITLV_VAR(T, 8), WMITLV_VAR(B, 1), WMITLV_VAR(F, 8),
               WMITLV_VAR(F, 12), WMITLV_VAR(S, 4)),
    // 0x5009 vdev parameter.
    WMITLV_ROW(WMI_VDEV_SET_PARAM_CMDID, WMITLV_STRUC(WMITLV_TAG_VDEV_SET_PARAM_CMD, 104), WMITLV_VAR(B, 1)),
    // 0x1d002 factory test (its payload reaches the handler unchecked).
    WMITLV_ROW(WMI_PDEV_UTF_CMDID, WMITLV_VAR(B, 1)),
};

const uint32_t wmitlv_desc_words = sizeof(wmitlv_desc) / sizeof(wmitlv_desc[0]);

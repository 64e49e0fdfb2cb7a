// Interim definitions of the low-power scan relay, until it lands.
#include "resmgr/scan/interim.h"

#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_timer.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "resmgr/scan/scan_api.h"
#include "resmgr/scan/wlan_scan_hdl.h"
#include "resmgr/scan/wlan_scan_mgr.h"
#include "resmgr/scan/wlan_scan_sm.h"
#include "wal/core/obj/zn_wal_phy_dev_param.h"
#include "wal/core/zn_wal_phy_dev_param.h"
#include "wlan/device/obj/wlan_dev.h"


// Stands in for the relay's allocator: plain arena-3 blocks.
void* wlan_lpi_alloc(uint32_t size) {
  return cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, size);
}

// ---- the low-power scan relay's commands ----

WLAN_BSS interim_lpscan_knobs interim_lpscan;

namespace {
constexpr uint32_t WLS_ROUTE = 0x01000000;
constexpr uint32_t TAG_SCAN_CTRL = 0x128, TAG_MEASURE = 0x129;
constexpr uint32_t MEASURE_BYTES = 88;  // header and 21 words

constexpr uint32_t interim_lpi_desc[] = {
    WMITLV_ROW(0x2b001, WMITLV_STRUC(TAG_SCAN_CTRL, 16)),
    WMITLV_ROW(0x2b002, WMITLV_STRUC(TAG_MEASURE, MEASURE_BYTES), WMITLV_VAR(WMITLV_TAG_ARRAY_UINT32, 4),
               WMITLV_VAR(WMITLV_TAG_ARRAY_FIXED_STRUC, 36), WMITLV_VAR(WMITLV_TAG_ARRAY_FIXED_STRUC, 36),
               WMITLV_VAR(WMITLV_TAG_ARRAY_BYTE, 1)),
};

// Class-0 room for long results: 12 bytes in front of the payload.
alignas(4) WLAN_BSS uint8_t interim_lpi_buf[12 + INTERIM_LPSCAN_RESULTS_MAX];
void interim_lpi_release(void*) {}

// A pooled event, or the relay's own buffer (class 0) beyond 372 bytes,
// routed to the WLAN-service server.
void send_routed(uint32_t id, const uint8_t* payload, uint32_t len) {
  if (len > WMI_EVT_LARGE_MAX_PAYLOAD) {
    if (len > INTERIM_LPSCAN_RESULTS_MAX) return;
    wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS0, len);
    if (!ev) return;
    memcpy(interim_lpi_buf + 12, payload, len);
    wmi_event_set_class0(ev, interim_lpi_buf + 12, interim_lpi_release, nullptr);
    wmi_event_send_or_free(ev, id | WLS_ROUTE, len);
    return;
  }
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, len);
  if (!ev) return;
  memcpy(wmi_event_payload(ev), payload, len);
  wmi_event_send_or_free(ev, id | WLS_ROUTE, len);
}

// Stands in for the relay's scan-report control.
void interim_scan_ctrl_cmd(void*, uint32_t, void* tlvs, uint32_t) {
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (!e) return;
  interim_lpscan.scan_ctrl_cmds++;
  interim_lpscan.scan_ctrl_enable = wmitlv_word(e, 1);
  interim_lpscan.scan_ctrl_value = wmitlv_word(e, 2);
}

// Stands in for the relay's measurement job: records it and answers as
// scripted.
void interim_measure_cmd(void*, uint32_t, void* tlvs, uint32_t) {
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (!e) return;
  interim_lpscan_knobs& k = interim_lpscan;
  k.measure_cmds++;
  for (uint32_t i = 0; i < 22; ++i) k.measure_words[i] = wmitlv_word(e, i);
  const wmitlv_array_entry* ch = wmitlv_entry(tlvs, 1);
  const wmitlv_array_entry* ss = wmitlv_entry(tlvs, 2);
  k.measure_channels = ch ? ch->count : 0;
  k.measure_ssids = ss ? ss->count : 0;
  const uint32_t job = wmitlv_word(e, 2);
  if (k.results_len >= 8 && k.results_len <= sizeof k.results) {
    uint8_t buf[sizeof k.results];
    memcpy(buf, k.results, k.results_len);
    wlan_put_le32(buf + 4, job);
    send_routed(0x2b001, buf, k.results_len);
  }
  if (k.send_status) {
    uint8_t st[8];
    wlan_put_le32(st, k.status);
    wlan_put_le32(st + 4, job);
    send_routed(0x2b002, st, sizeof st);
  }
}

const wmi_dispatch_entry interim_lpi_rows[] = {{interim_scan_ctrl_cmd, 0x2b001, 0}, {interim_measure_cmd, 0x2b002, 0}};
}  // namespace

// Stands in for the relay's command table.
WLAN_DATA wmi_dispatch_table wlan_lpi_dispatch_table =
    wmi_dispatch_table_of(interim_lpi_rows, WMI_DISPATCH_THREAD_RX, interim_lpi_desc);


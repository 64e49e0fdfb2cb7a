// Firmware-wide WMI events: service ready, extended and second extended
// service ready, service available, ready, the pdev parameter report, the
// firmware status, the debug-log event, the forwarded event and the
// thread-message path (message 62) by which other threads have "WLAN RT"
// send an event for them.
//
// The device's capabilities come from the wmi_dev_info view the device layer
// registers (wmi_ops.h; all zero while none is registered). Layouts are wire
// formats, written through the TLV writer (wmi_tlv_io.h). Every builder
// returns a send status, never its event: by the time the send returns, the
// event may be back in its pool. A refused event goes back to its class.
#include <string.h>

#include "hostif/wmi/wmi_ops.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"

CMNOS_ASSERT_FILE("wmi_fw_events");

namespace {

enum : uint32_t {
  WMI_FW_STATUS_WITH_RECORD = 6,
  WMI_EXT_FIXED_LEN = 76,
  WMI_EXT_WORD_16 = 17,
  WMI_EXT_MODES_CONSIDERED = 2,       // hardware modes 0 and 1
  WMI_EXT_NONE = 0xffffffff,
  WMI_SR_OWN_BUF_BYTES = (uint32_t)WMI_EVT_BUF_HDR_ROOM + WMI_SERVICE_READY_BASE + 20 + 4 + 4 * WMI_HW_MODES_MAX,
};

WLAN_BSS wmi_dev_info wmi_dev_none;
// Service ready beyond 372 payload bytes (six hardware modes and a memory
// request) is built here and sent as a class-0 event.
WLAN_BSS uint32_t wmi_sr_own_words[(WMI_SR_OWN_BUF_BYTES + 3) / 4];
WLAN_BSS wlan_log_release_cb wmi_dbglog_release;

const wmi_dev_info* dev(void) {
  const wmi_dev_info* d = wmi_dev_info_of(wmi_get_device());
  return d ? d : &wmi_dev_none;
}

inline uint32_t mac_lo(const uint8_t* m) { return wlan_get_le32(m); }
inline uint32_t mac_hi(const uint8_t* m) { return wlan_get_le16(m + 4); }

void wmi_release_nothing(void* arg) {}

void wmi_dbglog_release_tramp(void* arg) {
  if (wmi_dbglog_release) wmi_dbglog_release(static_cast<wlan_log_buf*>(arg));
}

uint32_t wmi_ext_mapped_id(uint32_t mode) {
  switch (mode) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 2;
    case 3: return 0;
    case 5: return 5;
    default: return WMI_EXT_NONE;
  }
}

}  // namespace

int _wmi_service_ready_event(const uint32_t* service_bitmap) {
  const wmi_dev_info* d = dev();
  const uint32_t k = d->hw_mode_count > WMI_HW_MODES_MAX ? WMI_HW_MODES_MAX : d->hw_mode_count;
  const uint32_t len = WMI_SERVICE_READY_BASE + (d->has_mem_req ? 20 : 0) + (k ? 4 + 4 * k : 0);
  wmi_event_buf* ev;
  uint8_t* p;
  if (len <= WMI_EVT_LARGE_MAX_PAYLOAD) {
    ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_4, len);
    A_ASSERT(ev);
    p = ev->payload;
  } else {
    ev = _WMI_AllocEvent(WMI_EVT_CLASS0, len);
    A_ASSERT(ev);
    memset(wmi_sr_own_words, 0, sizeof(wmi_sr_own_words));
    p = (uint8_t*)wmi_sr_own_words + WMI_EVT_BUF_HDR_ROOM;
    wmi_event_set_class0(ev, p, wmi_release_nothing, nullptr);
  }
  wmi_tlv_writer w = {p, len};
  w.tlv(WMITLV_TAG_SERVICE_READY_EVENT, WMI_SERVICE_READY_FIXED_LEN);
  w.word_at(0, WMI_SR_W_FW_VERSION, WLAN_LOG_FW_BUILD_VERSION);
  w.word_at(0, WMI_SR_W_VERSION_A, WMI_SR_FW_VERSION_A);
  w.word_at(0, WMI_SR_W_VERSION_B, WMI_SR_FW_VERSION_B);
  memcpy(p + 4 * WMI_SR_W_NAME, WMI_SR_FW_NAME, sizeof(WMI_SR_FW_NAME) - 1);
  w.word_at(0, WMI_SR_W_BAND_CAP, d->band_cap & 0xff);
  w.word_at(0, WMI_SR_W_TARGET_CAP9, d->target_cap_word9);
  w.word_at(0, WMI_SR_W_MAX_SS, d->max_ss[0] > d->max_ss[1] ? d->max_ss[0] : d->max_ss[1]);
  for (uint32_t i = 0; i < 3; ++i) w.word_at(0, WMI_SR_W_CAPS + i, d->caps[i]);
  w.word_at(0, WMI_SR_W_63A, WMI_SR_VALUE_63);
  w.word_at(0, WMI_SR_W_63B, WMI_SR_VALUE_63);
  w.word_at(0, WMI_SR_W_512, WMI_SR_VALUE_512);
  w.word_at(0, WMI_SR_W_MEM_REQ, d->has_mem_req ? 1 : 0);
  w.word_at(0, WMI_SR_W_68, WMI_SR_VALUE_68);
  for (uint32_t i = 0; i < WMI_SR_REGINFO_VALUES; ++i) w.word_at(0, WMI_SR_W_REGINFO + i, d->reg_info[i]);
  WLAN_LOG("WMI service ready: reg info %x %x %x %x %x", d->reg_info[0],
           d->reg_info[1], d->reg_info[2], d->reg_info[3], d->reg_info[4]);
  w.word_at(0, WMI_SR_W_189, WMI_SR_VALUE_189);
  w.word_at(0, WMI_SR_W_HW_MODES, k);
  w.word_at(0, WMI_SR_W_DEV_WORD, d->dev_word31);
  w.word_at(0, WMI_SR_W_MAC_CORE_CFG, d->mac_core_cfg0);
  w.seek(4 + WMI_SERVICE_READY_FIXED_LEN);
  w.tlv(WMITLV_TAG_HAL_REG_CAPABILITIES, WMI_HAL_REG_CAPS_LEN);
  w.bytes(d->hal_reg_caps, WMI_HAL_REG_CAPS_LEN);
  w.tlv(WMITLV_TAG_ARRAY_UINT32, WMI_SERVICE_BITMAP_LEN);
  for (uint32_t i = 0; i < WMI_SERVICE_BITMAP_LEN / 4; ++i) w.u32(service_bitmap ? service_bitmap[i] : 0);
  w.tlv(WMITLV_TAG_ARRAY_STRUC, d->has_mem_req ? 4 + WMI_HOST_MEM_REQ_LEN : 0);
  if (d->has_mem_req) {
    w.tlv(WMITLV_TAG_WLAN_HOST_MEM_REQ, WMI_HOST_MEM_REQ_LEN);
    w.bytes(d->mem_req, WMI_HOST_MEM_REQ_LEN);
  }
  if (k) {
    w.tlv(WMITLV_TAG_ARRAY_UINT32, 4 * k);
    for (uint32_t i = 0; i < k; ++i) w.u32(d->hw_mode_summary[i]);
  }
  A_ASSERT(w.off == len);
  return wmi_event_send_or_free(ev, WMI_SERVICE_READY_EVENTID, len);
}

int _wmi_service_ready_ext_event(uint8_t* buf, uint32_t buf_size) {
  const wmi_dev_info* d = dev();
  uint32_t h = 0, p = 0, c = 0;
  for (uint32_t m = 0; m < WMI_EXT_MODES_CONSIDERED; ++m) {
    if (!d->hw_modes[m].present) continue;
    h++;
    for (uint32_t mac = 0; mac < 2; ++mac)
      if (d->hw_modes[m].phy_map & (1u << mac)) p++;
  }
  const uint32_t n = d->mac_count;
  A_ASSERT(n <= 2);
  for (uint32_t mac = 0; mac < n; ++mac)
    if (d->mac_extra[mac][3]) c++;
  const uint32_t len = WMI_SERVICE_READY_EXT_BASE + 16 * h + 240 * p + 44 * n + 20 * c;
  if (!buf || buf_size < WMI_EVT_BUF_HDR_ROOM || len > buf_size - WMI_EVT_BUF_HDR_ROOM) {
    WLAN_MSG(MSG_LEGACY_ERROR, "WMI extended service ready: %u bytes do not fit a %u-byte buffer", len,
             buf_size);
    return -1;
  }
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS0, len);
  A_ASSERT(ev);
  // The caller's buffer: only the words named below are written (the fixed
  // structure's others stay as its owner keeps them, zero from its arena).
  uint8_t* pl = buf + WMI_EVT_BUF_HDR_ROOM;
  wmi_event_set_class0(ev, pl, wmi_release_nothing, nullptr);
  wmi_tlv_writer w = {pl, len};
  w.tlv(WMITLV_TAG_SERVICE_READY_EXT_EVENT, WMI_EXT_FIXED_LEN);
  w.word_at(0, 1, d->ext_caps[0]);
  w.word_at(0, 2, d->ext_caps[1]);
  w.word_at(0, WMI_EXT_WORD_16, 16);
  w.seek(4 + WMI_EXT_FIXED_LEN);
  w.tlv(WMITLV_TAG_SOC_MAC_PHY_HW_MODE_CAPS, 8);
  w.u32(h);
  w.u32(0);
  w.tlv(WMITLV_TAG_ARRAY_STRUC, 16 * h);
  for (uint32_t m = 0; m < WMI_EXT_MODES_CONSIDERED; ++m) {
    if (!d->hw_modes[m].present) continue;
    w.tlv(WMITLV_TAG_HW_MODE_CAPABILITIES, 12);
    w.u32(m);
    w.u32(d->hw_modes[m].phy_map);
    w.u32(wmi_ext_mapped_id(m));
  }
  w.tlv(WMITLV_TAG_ARRAY_STRUC, 240 * p);
  for (uint32_t m = 0; m < WMI_EXT_MODES_CONSIDERED; ++m) {
    if (!d->hw_modes[m].present) continue;
    for (uint32_t mac = 0; mac < 2; ++mac) {
      if (!(d->hw_modes[m].phy_map & (1u << mac))) continue;
      const uint32_t at = w.off;
      w.bytes(d->hw_modes[m].mac_phy_caps[mac], WMI_MAC_PHY_CAPS_BYTES);
      wlan_put_le32(pl + at, wmitlv_hdr(WMITLV_TAG_MAC_PHY_CAPABILITIES, WMI_MAC_PHY_CAPS_BYTES - 4));
    }
  }
  w.tlv(WMITLV_TAG_SOC_HAL_REG_CAPABILITIES, 4);
  w.u32(n);
  w.tlv(WMITLV_TAG_ARRAY_STRUC, 44 * n);
  for (uint32_t mac = 0; mac < n; ++mac) {
    w.tlv(WMITLV_TAG_HAL_REG_CAPABILITIES_EXT, 40);
    w.u32(mac);
    for (uint32_t i = 0; i < WMI_REG_CAPS_EXT_WORDS; ++i) w.u32(d->mac_reg_caps[mac][i]);
  }
  w.tlv(WMITLV_TAG_ARRAY_STRUC, 0);
  w.tlv(WMITLV_TAG_ARRAY_STRUC, 0);
  w.tlv(WMITLV_TAG_ARRAY_STRUC, 20 * c);
  for (uint32_t mac = 0; mac < n; ++mac) {
    if (!d->mac_extra[mac][3]) continue;
    w.tlv(WMITLV_TAG_MAC_EXTRA_CAPS, 16);
    w.u32(mac + 1);
    for (uint32_t i = 0; i < 3; ++i) w.u32(d->mac_extra[mac][i]);
  }
  w.tlv(WMITLV_TAG_BOARD_BYTE, 4);
  w.u32(d->board_byte_4490);
  w.tlv(WMITLV_TAG_ARRAY_STRUC, 0);
  A_ASSERT(w.off == len);
  return wmi_event_send_or_free(ev, WMI_SERVICE_READY_EXT_EVENTID, len);
}

int wmi_service_ready_ext2_event(void) {
  const wmi_dev_info* d = dev();
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_4, WMI_SERVICE_READY_EXT2_LEN);
  A_ASSERT(ev);
  wmi_tlv_writer w = {ev->payload, WMI_SERVICE_READY_EXT2_LEN};
  w.tlv(WMITLV_TAG_SERVICE_READY_EXT2_EVENT, WMI_SERVICE_READY_EXT2_LEN - 4);
  if (d->board_ext2_valid) memcpy(ev->payload + 4, d->board_ext2, 4);
  return wmi_event_send_or_free(ev, WMI_SERVICE_READY_EXT2_EVENTID, WMI_SERVICE_READY_EXT2_LEN);
}

int _wmi_service_available_event(const uint8_t* bitmap128, const uint32_t* words4) {
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_4, WMI_SERVICE_AVAILABLE_LEN);
  A_ASSERT(ev);
  wmi_tlv_writer w = {ev->payload, WMI_SERVICE_AVAILABLE_LEN};
  w.tlv(WMITLV_TAG_SERVICE_AVAILABLE_EVENT, 20);
  w.u32(WMI_SERVICE_EXT_FIRST);
  if (bitmap128)
    w.bytes(bitmap128, 16);
  else
    w.zeros(16);
  w.tlv(WMITLV_TAG_ARRAY_UINT32, 16);
  for (uint32_t i = 0; i < 4; ++i) w.u32(words4 ? words4[i] : 0);
  return wmi_event_send_or_free(ev, WMI_SERVICE_AVAILABLE_EVENTID, WMI_SERVICE_AVAILABLE_LEN);
}

int _wmi_ready_event(const uint8_t* mac, void* unused, uint32_t status, const uint8_t* version24) {
  const wmi_dev_info* d = dev();
  uint32_t m = d->extra_mac_count;
  if (m > WMI_READY_MAX_EXTRA_MACS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "WMI ready: %u extra MAC addresses, only %u reported", m,
             WMI_READY_MAX_EXTRA_MACS);
    m = WMI_READY_MAX_EXTRA_MACS;
  }
  const uint32_t len = WMI_READY_BASE + 8 * m;
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_4, len);
  A_ASSERT(ev);
  uint8_t* p = ev->payload;
  wmi_tlv_writer w = {p, len};
  w.tlv(WMITLV_TAG_READY_EVENT, WMI_READY_FIXED_LEN);
  if (version24) memcpy(p + 4 * WMI_RDY_W_VERSION, version24, WMI_RDY_VERSION_BYTES);
  const uint8_t* a = mac ? mac : d->mac_addr;
  w.word_at(0, WMI_RDY_W_MAC, mac_lo(a));
  w.word_at(0, WMI_RDY_W_MAC + 1, mac_hi(a));
  w.word_at(0, WMI_RDY_W_STATUS, status);
  w.word_at(0, WMI_RDY_W_EXTRA_MACS, m);
  w.word_at(0, WMI_RDY_W_HOST_PEERS, d->host_peers);
  w.word_at(0, WMI_RDY_W_SELF_PEERS, d->self_peers);
  w.seek(4 + WMI_READY_FIXED_LEN);
  w.tlv(WMITLV_TAG_ARRAY_FIXED_STRUC, 8 * m);
  for (uint32_t i = 0; i < m; ++i) {
    w.u32(mac_lo(d->extra_macs[i]));
    w.u32(mac_hi(d->extra_macs[i]));
  }
  const int r = wmi_event_send_or_free(ev, WMI_READY_EVENTID, len);
  // The debug log reports to the host from now on, except in the cold-boot
  // calibration.
  if (plat_get_driver_mode() != PLAT_DRIVER_MODE_COLD_BOOT_CAL) wlan_log_set_host_reporting(1);
  wlan_thread_msg_handler_register_var_len_buf(WMI_MSG_SEND_EVT, _wmi_send_evt_msg_hdlr);
  return r;
}

int wmi_pdev_param_report_event(void* device, uint32_t pdev_id) {
  if (pdev_id > 2) {
    WLAN_MSG(MSG_LEGACY_ERROR, "WMI pdev report: pdev id %u names no MAC, nothing sent", pdev_id);
    return WMI_EVT_INVALID;
  }
  const wmi_dev_info* d = dev();
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_4, WMI_PDEV_PARAM_REPORT_LEN);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "WMI pdev report: no event buffer");
    return WMI_EVT_NO_BUFFER;
  }
  const uint32_t mac = pdev_id == 0 ? 0 : pdev_id - 1;
  wmi_tlv_writer w = {ev->payload, WMI_PDEV_PARAM_REPORT_LEN};
  w.tlv(WMITLV_TAG_PDEV_PARAM_REPORT, WMI_PDEV_PARAM_REPORT_LEN - 4);
  w.word_at(0, 1, d->pdev_word);
  w.word_at(0, 2, d->pdev_mac_half[mac]);
  w.word_at(0, 3, d->pdev_mac_word[mac]);
  w.word_at(0, 25, pdev_id);
  return wmi_event_send_or_free(ev, WMI_PDEV_PARAM_REPORT_EVENTID, WMI_PDEV_PARAM_REPORT_LEN);
}

int _wmi_fw_status_event(uint32_t status, const uint32_t* record) {
  const bool with_record = status == WMI_FW_STATUS_WITH_RECORD && record;
  const uint32_t len = with_record ? WMI_FW_STATUS_RECORD_LEN : WMI_FW_STATUS_LEN;
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_STRICT, len);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "WMI fw status %u: no event buffer", status);
    return WMI_EVT_NO_BUFFER;
  }
  wmi_tlv_writer w = {ev->payload, len};
  w.tlv(WMITLV_TAG_FW_STATUS_EVENT, 4);
  w.u32(status);
  if (with_record) {
    w.tlv(WMITLV_TAG_ARRAY_STRUC, 24);
    w.tlv(WMITLV_TAG_FW_STATUS_RECORD, 20);
    for (uint32_t i = 0; i < WMI_FW_STATUS_RECORD_WORDS; ++i) w.u32(record[i]);
    WLAN_LOG("WMI fw status record %x %x %x %x %x", record[0], record[1], record[2],
             record[3], record[4]);
  }
  return wmi_event_send_or_free(ev, WMI_FW_STATUS_EVENTID, len);
}

uint32_t wlan_fw_notify_event_send(uint32_t type, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4) {
  constexpr uint32_t kNoBuffer = 2;
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_STRICT, WMI_PDEV_VALUE_LEN);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "WMI fw notify type %u: no event buffer", type);
    return kNoBuffer;
  }
  wmi_tlv_writer w = {ev->payload, WMI_PDEV_VALUE_LEN};
  w.tlv(WMITLV_TAG_PDEV_VALUE_EVENT, WMI_PDEV_VALUE_LEN - 4);
  const uint32_t words[] = {type, a1, a2, a3, a4};
  for (uint32_t v : words) w.u32(v);
  wmi_event_send_or_free(ev, WMI_PDEV_VALUE_EVENTID, WMI_PDEV_VALUE_LEN);
  return 0;
}

void _wmi_dbglog_send_event(wlan_log_release_cb release, wlan_log_buf* buf, uint32_t bytes, uint32_t word) {
  if (!buf || !buf->data) return;
  if (bytes > WLAN_LOG_BUF_BYTES) bytes = WLAN_LOG_BUF_BYTES;
  const uint32_t front = buf->hdr_words * 4;
  const uint32_t n = bytes > front ? bytes - front : 0;
  wlan_put_le32(&buf->data[3], wmitlv_hdr(WMITLV_TAG_ARRAY_BYTE, (n + 7) & 0xfffcu));
  wlan_put_le32(&buf->data[4], word);
  const uint32_t len = (n + 11) & ~3u;
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS0, len);
  if (!ev) {
    if (release) release(buf);
    return;
  }
  wmi_dbglog_release = release;
  wmi_event_set_class0(ev, (uint8_t*)&buf->data[3], wmi_dbglog_release_tramp, buf);
  wmi_event_send_or_free(ev, WMI_DEBUG_MESG_EVENTID, len);
}

int wmi_forward_event(wmi_event_buf* ev, uint32_t len) {
  if (!ev) return 0;
  return _WMI_SendEvent(ev, WMI_FORWARDED_EVENTID, len, WMI_ROUTE_ORDINARY);
}

void _wmi_send_evt_msg_hdlr(void* arg, void* msg, uint16_t len) {
  A_ASSERT(cmnos_thread_self_id() == (int32_t)WLAN_THREAD_RT);
  A_ASSERT(msg && len >= sizeof(wmi_send_evt_msg));
  wmi_send_evt_msg h;
  memcpy(&h, msg, sizeof(h));
  A_ASSERT(h.cls >= WMI_EVT_CLASS_SMALL && h.cls <= WMI_EVT_CLASS_LARGE_4);
  A_ASSERT(h.len <= len - sizeof(h));
  wmi_event_buf* ev = _WMI_AllocEvent(h.cls, h.len);
  if (!ev) {
    if (wmi_dev_keep_unsent_event(h.id, (const uint8_t*)msg + sizeof(h), h.len))
      WLAN_MSG(MSG_LEGACY_MED, "WMI: no event buffer for event %#x (%u bytes), kept by its owner", h.id, h.len);
    else
      WLAN_MSG(MSG_LEGACY_ERROR, "WMI: no event buffer for event %#x (%u bytes), dropped", h.id, h.len);
    return;
  }
  WLAN_MSG(MSG_LEGACY_LOW, "WMI: event %#x (%u bytes) for another thread", h.id, h.len);
  memcpy(ev->payload, (const uint8_t*)msg + sizeof(h), h.len);
  wmi_event_send_or_free(ev, h.id, h.len);
}

void _wmi_directbuf_event_sent(void* buf) {
  A_ASSERT(buf);
  wmi_dev_mgmt_rx_complete_from_host(buf);
}

// WMI init (0x1): the host's resource configuration is checked, copied and
// its derived values computed; the device initialisation runs; the ready
// event carries its status and the firmware's ABI version; the cold-boot
// calibration data follows as event 0x401f.
//
// Every count the host sends that sizes a slot table, a peer table or a
// pool is bounded before use: a configuration outside the bounds gets a
// ready event with a failure status before anything is attached. A second
// init is refused (the initialisation would re-install handlers into
// occupied slots).
#include <string.h>

#include "hostif/htt/htt_api.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "wlan/device/wlan_dev.h"
#include "wlan/device/wlan_init.h"
#include "wlan/device/wlan_init_cfg.h"

CMNOS_ASSERT_FILE("wlan_init_cmd");

namespace {
constexpr uint32_t WLAN_ABI_VERSION_0 = 0x1000000;
constexpr uint32_t WLAN_ABI_VERSION_1 = 0x510;
constexpr char WLAN_ABI_NAMESPACE[] = "VTR_ML";
constexpr uint32_t WLAN_CAL_EVT_LEN = 1144;
constexpr uint32_t WLAN_CAL_DATA_LEN = 1128;
constexpr uint32_t WLAN_CAL_EXPORT_BYTES = 1500;
constexpr uint32_t WMITLV_TAG_COLD_BOOT_CAL_DATA = 0x318;
constexpr uint32_t WMI_PDEV_COLD_BOOT_CAL_DATA_EVENTID = 0x401f;

// TLV positions of the init command's descriptor row.
enum : uint32_t { INIT_TLV_FIXED = 0, INIT_TLV_RES_CFG = 1, INIT_TLV_HW_MODE = 3, INIT_TLV_B2M = 4 };

// The event's own buffer: HTC and WMI header room, then the payload. The
// copy engine reads it, so it comes from memory the host reaches (arena 1
// when the platform made it, as the extended service-ready buffer does).
constexpr uint32_t WLAN_CAL_EVT_BUF_BYTES = WMI_EVT_BUF_HDR_ROOM + WLAN_CAL_EVT_LEN;
WLAN_BSS uint8_t* wlan_cal_evt_buf;
uint8_t* cal_evt_buf() {
  if (!wlan_cal_evt_buf)
    wlan_cal_evt_buf =
        (uint8_t*)cmnos_allocram_base(CMNOS_ARENA_LARGE | CMNOS_ALLOCRAM_NO_ASSERT, WLAN_CAL_EVT_BUF_BYTES);
  if (!wlan_cal_evt_buf)
    wlan_cal_evt_buf =
        (uint8_t*)cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, WLAN_CAL_EVT_BUF_BYTES);
  return wlan_cal_evt_buf;
}
void wlan_cal_evt_release(void*) {}
}  // namespace

// The calibration database's export buffer (1500 bytes; filled by the
// calibration when it lands).
WLAN_BSS uint8_t wlan_cal_export_buf[WLAN_CAL_EXPORT_BYTES];

int wlan_cold_boot_cal_data_event(void) {
  WLAN_LOG("CalDBToHost bufSize:%d MaxSize:%d *bufptr:%u", WLAN_CAL_DATA_LEN, WLAN_CAL_EXPORT_BYTES,
           (uint32_t)(uintptr_t)wlan_cal_export_buf);
  // 1144 bytes do not fit a pooled buffer (372 at most): the event goes as
  // a class-0 event from its own buffer.
  uint8_t* buf = cal_evt_buf();
  wmi_event_buf* ev = buf ? _WMI_AllocEvent(WMI_EVT_CLASS0, WLAN_CAL_EVT_LEN) : nullptr;
  int status = 0;
  if (!ev) {
    status = 3;
  } else {
    uint8_t* p = buf + WMI_EVT_BUF_HDR_ROOM;
    wmi_event_set_class0(ev, p, wlan_cal_evt_release, nullptr);
    wmi_tlv_writer w = {p, WLAN_CAL_EVT_LEN};
    w.tlv(WMITLV_TAG_COLD_BOOT_CAL_DATA, 8);
    w.u32(WLAN_CAL_DATA_LEN);
    w.u32(0);
    w.tlv(WMITLV_TAG_ARRAY_BYTE, WLAN_CAL_DATA_LEN);
    w.bytes(wlan_cal_export_buf, WLAN_CAL_DATA_LEN);
    wmi_event_send_or_free(ev, WMI_PDEV_COLD_BOOT_CAL_DATA_EVENTID, WLAN_CAL_EVT_LEN);
  }
  WLAN_LOG("wlan_cold_boot_cal_data_event() status=%d (0: success)", status);
  return status;
}

int wlandev_ready(wlan_dev* d, int32_t hw_mode, const uint32_t (*b2m)[3], uint32_t b2m_count) {
  // 2. The vdev module and the lower MAC.
  if (wlan_vdev_module_init(d, hw_mode, b2m, b2m_count) != 0) return WLAN_INIT_NO_MEMORY;
  // 3. The BSS module: one entry per vdev.
  d->bss_pool = pool_init_proxy_base(WLAN_INIT_ENTRY_BYTES, d->vdev_count, 0x109);
  if (!d->bss_pool) cmnos_assert("wlan_bss", "wlan_bss_module_init", __LINE__);
  // 4. Rate control.
  const int rc = RATE_PdevInit(d);
  if (rc != 0) return rc;
  // 5. The HTT paths.
  mac_core_init_htt_tgt_ctrl_data_init(0);
  // 7. The module initialisation sequence.
  if (wlan_dev_module_init(d) != 0) return WLAN_INIT_NO_MEMORY;
  // 13. Per MAC: initialised.
  for (uint32_t m = 0; m < d->mac_count; ++m) d->pdev[m]->initialised = 1;
  // 14.
  d->byte_100 = 100;
  d->byte_40 = 40;
  return 0;
}

void dispatch_wlan_init_cmd(void*, uint32_t, void* tlvs, uint32_t) {
  wlan_dev* d = g_wlan_dev;
  if (!d) return;
  uint8_t version[24] = {};
  wlan_put_le32(version, WLAN_ABI_VERSION_0);
  wlan_put_le32(version + 4, WLAN_ABI_VERSION_1);
  memcpy(version + 8, WLAN_ABI_NAMESPACE, sizeof WLAN_ABI_NAMESPACE - 1);

  uint32_t status;
  bool first = false;
  if (d->init_done) {
    WLAN_MSG(MSG_LEGACY_ERROR, "WMI init: a second init is refused");
    status = WLAN_INIT_REPEATED;
  } else {
    wlan_init_request req;
    status = wlan_init_parse(tlvs, d, &req);
    first = true;
    d->init_done = 1;
    if (status == 0) {
      wlan_init_apply(d, &req);
      const uint32_t (*b2m)[3] = req.b2m_count ? req.b2m : nullptr;
      status = (uint32_t)wlandev_ready(d, req.hw_mode, b2m, req.b2m_count);
      d->host_mode_low = (uint8_t)d->cfg.mode_byte;
    } else {
      WLAN_MSG(MSG_LEGACY_ERROR, "WMI init: resource configuration refused (%u)", status);
    }
    // The host's version against ours, field by field.
    const wmitlv_array_entry* fx = wmitlv_struc(tlvs, INIT_TLV_FIXED);
    if (fx && (wmitlv_word(fx, 1) != WLAN_ABI_VERSION_0 || wmitlv_word(fx, 2) != WLAN_ABI_VERSION_1))
      WLAN_MSG(MSG_LEGACY_HIGH, "WMI init: host ABI %x.%x differs", wmitlv_word(fx, 1), wmitlv_word(fx, 2));
  }
  d->host_peers = d->cfg.host_peers;
  wlan_dev_wmi_info_update(d);
  _wmi_ready_event(d->mac_addr, nullptr, status, version);
  if (first) wlan_cold_boot_cal_data_event();
}

// The device's register dump (device unit test 18; the OEM request 5 of
// 0x27005 calls it too): while every MAC is held awake, selected PHY and
// RF registers are read into a dump area and sent to the host in event
// 0x27007 segments of 347 data bytes, the last one carrying the rest.
//
// Segment layout (class 2, 25 + k bytes): TLV 0x34f of 8 bytes {k + 9, 0},
// a byte array of k + 9 bytes: 1, 0, 4, 0, 5, 0, 0, 0, more-follows, then
// the k dump bytes. An empty dump, or one above the area's 1041 bytes, is
// logged and not sent.
#include <string.h>

#include "halphy/halphy_api.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/whal_reg_write.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_pdev.h"
#include "wlan/power/wal/wal_pm_req.h"
#include "wlan/device/wlan_pdev_api.h"

namespace {
constexpr uint32_t EV_REG_DUMP = 0x27007, TAG_REG_DUMP = 0x34f, TAG_BYTES = 0x11;
constexpr uint32_t SEG_HDR = 25, SEG_INNER = 9;
constexpr uint8_t SEG_WORDS[8] = {1, 0, 4, 0, 5, 0, 0, 0};
// What the dump reads: per PHY the words of its first 0x100 bytes, then the
// RF companion chip's first 16 registers.
constexpr uint32_t PHY_BYTES = 0x100;
constexpr uint32_t RF_BASE = WHAL_REG_RF_WINDOW_START, RF_REGS = 16;

alignas(4) WLAN_BSS uint8_t g_reg_dump_area[WLAN_PDEV_REG_DUMP_MAX];

void hold_all(wlan_dev* d, uint32_t hold) {
  for (uint32_t m = 0; d && m < d->mac_count && m < WAL_MAX_MACS; ++m)
    if (d->pdev[m] && d->pdev[m]->wal) wal_pm_request(d->pdev[m]->wal, hold ? WAL_PM_REQ_HOLD : WAL_PM_REQ_RELEASE, WAL_PM_ARB_REQ_ID_WAL_CLIENT, "wlan_oem_phy_reg_dump_cmd", __LINE__, 1);
}

uint32_t read_into(uint8_t* area, uint32_t at, uint32_t offset) {
  const uint32_t v = whal_reg_access_allowed() ? whal_reg_read_offset(offset) : 0;
  wlan_put_le32(area + at, v);
  return at + 4;
}
}  // namespace

int wlan_pdev_reg_dump_send(const uint8_t* dump, uint32_t len) {
  if (!len || len > WLAN_PDEV_REG_DUMP_MAX) {
    WLAN_MSG(MSG_LEGACY_ERROR, "REG DUMP: %u bytes not sent", len);
    return -1;
  }
  for (uint32_t off = 0; off < len;) {
    const uint32_t k = len - off > WLAN_PDEV_REG_DUMP_SEG ? WLAN_PDEV_REG_DUMP_SEG : len - off;
    const bool more = off + k < len;
    wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_STRICT, SEG_HDR + k);
    if (!ev) {
      WLAN_MSG(MSG_LEGACY_ERROR, "REG DUMP: no event for the segment at %u", off);
      return -1;
    }
    wmi_tlv_writer w = {static_cast<uint8_t*>(wmi_event_payload(ev)), SEG_HDR + k};
    w.tlv(TAG_REG_DUMP, 8);
    w.u32(k + SEG_INNER);
    w.u32(0);
    w.tlv(TAG_BYTES, k + SEG_INNER);
    w.bytes(SEG_WORDS, sizeof SEG_WORDS);
    const uint8_t m = more ? 1 : 0;
    w.bytes(&m, 1);
    w.bytes(dump + off, k);
    wmi_event_send_or_free(ev, EV_REG_DUMP, SEG_HDR + k);
    off += k;
  }
  return 0;
}

int wlan_pdev_reg_dump(wlan_dev* d) {
  hold_all(d, 1);
  uint32_t at = 0;
  WLAN_MSG(MSG_LEGACY_HIGH, "REG DUMP: Started Selective PHY REGs store to buffer: 0x%08x",
           (uint32_t)(uintptr_t)g_reg_dump_area);
  for (uint32_t p = 0; p < halphy_phy_list.phy_count && p < HALPHY_MAX_PHYS; ++p) {
    // Phy 0's registers are not read while it is unreachable or held in
    // reset: its words carry the refused-read pattern instead.
    if (p == 0 && (!halphy_debug_device_IsPhy0Accessible() || halphy_debug_device_GetPhyHoldBit())) {
      const uint32_t n = (WLAN_PDEV_REG_DUMP_MAX - at) / 4 < PHY_BYTES / 4 ? (WLAN_PDEV_REG_DUMP_MAX - at) / 4 : PHY_BYTES / 4;
      if (n) halphy_debug_device_FillWords(reinterpret_cast<uint32_t*>(g_reg_dump_area + at), WHAL_REG_BLOCKED_READ, n);
      at += 4 * n;
      continue;
    }
    for (uint32_t o = 0; o < PHY_BYTES && at + 4 <= WLAN_PDEV_REG_DUMP_MAX; o += 4)
      at = read_into(g_reg_dump_area, at, halphy_phy_list.phys[p].phy_regs + o);
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "REG DUMP: Started Selective PHYA REGs store to buffer: 0x%08x",
           (uint32_t)(uintptr_t)(g_reg_dump_area + at));
  for (uint32_t r = 0; r < RF_REGS && at + 4 <= WLAN_PDEV_REG_DUMP_MAX; ++r)
    at = read_into(g_reg_dump_area, at, RF_BASE + 4 * r);
  const int rc = wlan_pdev_reg_dump_send(g_reg_dump_area, at);
  hold_all(d, 0);
  return rc;
}

// The power-save module context and the rogue-AP list.
//
// The list keeps up to 20 BSSIDs in arrival order, each as eight bytes (the
// address and two padding bytes). Adding to a full list drops the oldest
// entry, so the list always holds the newest 20. The host's configuration
// command replaces the whole list; a command with more entries than fit keeps
// its last 20, as adding them one by one would.
#include "wlan/power/wlan_powersave.h"
#include "wlan/power/wlan_powersave_sta.h"

#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_allocram.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/offldmgr_api.h"
#include "wal/datapath/rx/zn_wal_rx.h"
#include "wlan/power/wal/wal_powersave_sta.h"

namespace {
WLAN_BSS wlan_ps_module* g_wlan_ps_module;
// What the offload manager asks of power save.
constexpr offldmgr_power_ops kPowerOps = {wlan_ps_sta_wow_reset};

uint32_t rd32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
// The station's BSSID as a list entry: six bytes, two zero bytes.
bool bssid_key(const wlan_vdev* v, uint8_t* key) {
  memset(key, 0, WLAN_PS_ROGUE_AP_ENTRY_BYTES);
  const wlan_peer* bp = static_cast<const wlan_peer*>(v->bss_peer);
  if (!bp) return false;
  memcpy(key, bp->mac_addr, 6);
  return true;
}
void set_host_mode_bit(wlan_ps_sta_instance* in, uint32_t bit, bool on) {
  in->host_mode = on ? in->host_mode | bit : in->host_mode & ~bit;
}
}  // namespace

wlan_ps_module* wlan_ps_get_module(void) { return g_wlan_ps_module; }

void* wlan_ps_sta_module_init(wlan_dev* dev, uint32_t vdevs) {
  wlan_ps_module* m = static_cast<wlan_ps_module*>(
      cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, sizeof(wlan_ps_module)));
  if (!m) {
    WLAN_MSG(MSG_LEGACY_ERROR, "power save: no room for the module of %u vdevs", vdevs);
    return nullptr;
  }
  memset(m, 0, sizeof(*m));
  m->dev = dev;
  m->rap_enabled = 1;
  g_wlan_ps_module = m;
  offldmgr_power_register(&kPowerOps);
  // No engine without its instances and machine: the configuration is refused.
  if (vdevs && wlan_ps_sta_pool_init(m, vdevs) != 0) {
    g_wlan_ps_module = nullptr;
    return nullptr;
  }
  // The receive path hands the station records' filters every frame of a
  // station's peers; what they keep comes back as message 6.
  wal_rx_register_ps_sta_filter(wal_ps_sta_rx_mpdu);
  // The lower MAC's null-data sender (slot 6 of each device's hook table).
  for (uint32_t mac = 0; dev && mac < dev->mac_count && mac < WAL_MAX_MACS; ++mac)
    if (wal_pdev_set_send_null_hook(dev->wal_devs[mac], wlan_ps_sta_send_null_hook, m) != 0)
      WLAN_MSG(MSG_LEGACY_ERROR, "power save: mac %u has no lower-MAC device for the null-data hook", mac);
  return m;
}

void wlan_ps_add_rogue_ap_by_bssid(wlan_ps_module* m, uint32_t lo, uint32_t hi) {
  if (!m) return;
  if (m->rap_count >= WLAN_PS_ROGUE_AP_MAX) {
    memmove(m->rap_list[0], m->rap_list[1], (WLAN_PS_ROGUE_AP_MAX - 1) * WLAN_PS_ROGUE_AP_ENTRY_BYTES);
    m->rap_count = WLAN_PS_ROGUE_AP_MAX - 1;
  }
  uint8_t* e = m->rap_list[m->rap_count++];
  memcpy(e, &lo, 4);
  memcpy(e + 4, &hi, 4);
  WLAN_MSG(MSG_LEGACY_HIGH, "RAP: total rap=%d, rap bssid=0x%x 0x%x", m->rap_count, lo, hi);
}

void wlan_ps_wmi_pdev_set_rap_config(wlan_ps_module* m, uint32_t enabled, const uint8_t* entries, uint32_t count) {
  if (!m) return;
  if (!entries) count = 0;
  m->rap_count = 0;
  uint32_t first = 0;
  if (count > WLAN_PS_ROGUE_AP_MAX) {
    WLAN_MSG(MSG_LEGACY_ERROR, "RAP: %u entries given, the list keeps the last %u", count, WLAN_PS_ROGUE_AP_MAX);
    first = count - WLAN_PS_ROGUE_AP_MAX;
  }
  for (uint32_t i = first; i < count; ++i) {
    const uint8_t* e = entries + (size_t)i * WLAN_PS_RAP_WIRE_ENTRY_BYTES;
    wlan_ps_add_rogue_ap_by_bssid(m, rd32(e + 4), rd32(e + 8));
  }
  m->rap_enabled = enabled;
  WLAN_MSG(MSG_LEGACY_HIGH, "RAP: is_enabled=%d, num_of_rap=%d", enabled, m->rap_count);
}

void wlan_ps_set_fake_rap_detection(wlan_ps_module* m, uint32_t value) {
  if (!m) return;
  m->flags = (value & 1) ? m->flags | WLAN_PS_FLAG_FAKE_RAP_DETECTION : m->flags & ~WLAN_PS_FLAG_FAKE_RAP_DETECTION;
  WLAN_MSG(MSG_LEGACY_HIGH, "RAP: fake_rap_detection=%d", value & 1);
}

void wlan_ps_set_force_rap_info_event(wlan_ps_module* m, uint32_t value) {
  if (!m) return;
  m->flags =
      (value & 1) ? m->flags | WLAN_PS_FLAG_FORCE_RAP_INFO_EVENT : m->flags & ~WLAN_PS_FLAG_FORCE_RAP_INFO_EVENT;
  WLAN_MSG(MSG_LEGACY_HIGH, "RAP: force_rap_info_event=%d", value & 1);
}

uint32_t wlan_ps_check_if_rogue_ap_is_connected(wlan_vdev* v) {
  wlan_ps_sta_instance* in = wlan_ps_sta_get_instance(v);
  const wlan_ps_module* m = g_wlan_ps_module;
  if (!in || !m) return 0;
  uint8_t key[WLAN_PS_ROGUE_AP_ENTRY_BYTES];
  uint32_t rogue = 0;
  if (bssid_key(v, key))
    for (uint32_t i = 0; i < m->rap_count && !rogue; ++i) rogue = memcmp(m->rap_list[i], key, sizeof key) == 0;
  WLAN_MSG(MSG_LEGACY_HIGH, "RAP: is_rogeu_ap=%d, num_of_rap=%d", rogue, m->rap_count);
  set_host_mode_bit(in, WLAN_PS_STA_HM_ROGUE_AP, rogue != 0);
  wlan_ps_sta_set_disable_reason(v, WLAN_PS_STA_DISABLE_BEACON, rogue ? 0 : 1);
  return rogue;
}

void wlan_ps_set_rogue_ap_connected(wlan_vdev* v) {
  wlan_ps_sta_instance* in = wlan_ps_sta_get_instance(v);
  if (!in) return;
  set_host_mode_bit(in, WLAN_PS_STA_HM_ROGUE_AP, true);
  wlan_ps_sta_set_disable_reason(v, WLAN_PS_STA_DISABLE_BEACON, 0);
}

void wlan_ps_set_ap_kpower_capable(wlan_vdev* v, uint32_t capable) {
  wlan_ps_sta_instance* in = wlan_ps_sta_get_instance(v);
  if (!in) return;
  set_host_mode_bit(in, WLAN_PS_STA_HM_AP_KPOWER, capable != 0);
  const wlan_ps_module* m = g_wlan_ps_module;
  if (m && !m->rap_enabled) wlan_ps_sta_set_disable_reason(v, WLAN_PS_STA_DISABLE_BEACON, capable ? 0 : 1);
}

void wlan_ps_send_rap_info_event(const uint8_t* bssid) {
  constexpr uint32_t len = WMI_PDEV_RAP_INFO_EVENT_LEN + 4;
  wmi_event_buf* ev = _WMI_AllocEvent(3, len);
  if (!ev) ev = _WMI_AllocEvent(2, len);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "RAP: no event buffer for the rogue-AP information");
    return;
  }
  uint8_t key[WLAN_PS_ROGUE_AP_ENTRY_BYTES] = {};
  memcpy(key, bssid, 6);
  wmi_tlv_writer w = {ev->payload, len};
  w.tlv(WMITLV_TAG_STRUC_wmi_pdev_rap_info_event_fixed_param, WMI_PDEV_RAP_INFO_EVENT_LEN);
  w.u32(0);
  w.u32(1);
  w.u32(rd32(key));
  w.u32(rd32(key + 4));
  wmi_event_send_or_free(ev, WMI_PDEV_RAP_INFO_EVENTID, len);
}

uint32_t wlan_ps_get_rogue_ap_list(wlan_dev*, const uint8_t** entries) {
  const wlan_ps_module* m = g_wlan_ps_module;
  *entries = m ? &m->rap_list[0][0] : nullptr;
  return m ? m->rap_count : 0;
}

// The device record: its global pointer and the WMI services it announces.
// Its initialisation is wlan_dev.cpp.
#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"

WLAN_BSS wlan_dev* g_wlan_dev;

void wlan_pdev_register_wmi_service(wlan_dev* dev, uint32_t s) {
  if (s > WLAN_MAX_SERVICE) {
    cmnos_assert("wlan_dev", "wlan_pdev_register_wmi_service", __LINE__);
    return;
  }
  if (s < 128)
    dev->svc_low[s / 4] |= 1u << (s % 4);
  else if (s < 256)
    dev->svc_ext[(s - 128) / 32] |= 1u << ((s - 128) % 32);
  else
    dev->svc_ext2[(s - 256) / 32] |= 1u << ((s - 256) % 32);
}

bool wlan_pdev_wmi_service_set(const wlan_dev* dev, uint32_t s) {
  if (s > WLAN_MAX_SERVICE) return false;
  if (s < 128) return dev->svc_low[s / 4] >> (s % 4) & 1;
  if (s < 256) return dev->svc_ext[(s - 128) / 32] >> ((s - 128) % 32) & 1;
  return dev->svc_ext2[(s - 256) / 32] >> ((s - 256) % 32) & 1;
}

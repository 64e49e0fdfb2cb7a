// Thermal manager: the temperature window the host watches (event 0x1d00c)
// and per-MAC duty-cycle mitigation that pauses and releases the peers of
// the MAC's active vdevs.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"
#include "wal/core/obj/wal_soc.h"

struct wlan_dev;
struct wlan_pdev;
struct wlan_vdev;
struct wlan_vdev_event;

enum : uint32_t {
  WLAN_THERMAL_CLIENT_HOST = 0,
  WLAN_THERMAL_CLIENT_CFCM_1 = 1,    // flow-control sub-type 1
  WLAN_THERMAL_CLIENT_CFCM_23 = 2,
  WLAN_THERMAL_CLIENT_CFCM_25 = 3,
  WLAN_THERMAL_CLIENT_FC2 = 4,       // the second flow-control event
  WLAN_THERMAL_CLIENTS = 5,
  WLAN_THERMAL_DEFAULT_PERIOD = 100,
  WLAN_THERMAL_DEFAULT_OFF = 50,
  WLAN_THERMAL_TWO_HOME_PERIOD = 50,
  WLAN_THERMAL_SYNC_US = 5000000,
  WLAN_THERMAL_MODULE_ID = 42,       // pause module, traffic-monitor client, scheduling requester
  WLAN_THERMAL_TID_MASK = 0xffff,
  WLAN_THERMAL_TEMP_MAX = 255,
  WLAN_THERMAL_LOG_EVERY = 10,
  WLAN_THERMAL_EV_FLOW_CTRL = 0x10000000,
  WLAN_THERMAL_EV_FLOW_CTRL2 = 0x20000000,
  WLAN_THERMAL_EV_POWER_SAVE = 0x200,
  WLAN_THERMAL_HOLD_PS = 0x1,
  WLAN_THERMAL_HOLD_XPUT = 0x2,
  WLAN_THERMAL_PM_REQUESTER = 33,
};
enum : uint8_t {
  WLAN_THERMAL_ST_IDLE = 0, WLAN_THERMAL_ST_ON = 1, WLAN_THERMAL_ST_OFF = 2, WLAN_THERMAL_ST_HELD = 3,
};

// The thermal state of one MAC.
struct wlan_thermal_pdev {
  wlan_pdev* pdev;
  uint32_t mac;
  uint32_t active;
  uint32_t applied_period, applied_off, applied_offset;
  uint32_t host_period, host_off;
  cmnos_timer dc_timer;
  cmnos_timer sync_timer;
  uint32_t paused;
  uint8_t state;
  uint8_t clients;
  uint32_t period, off, offset;      // computed
  uint32_t hold;
  uint32_t ready;                    // set up by the per-MAC init
  void* pm_req;                      // the MAC's arbiter requester (id 33)
};
// The device's thermal context.
struct wlan_thermal_ctx {
  uint8_t enabled;
  int16_t lower;
  int16_t upper;
  int16_t last;
  uint32_t readings;
  uint32_t events;                   // 0x1d00c events sent
  wlan_thermal_pdev mac[WAL_MAX_MACS];
};
extern wlan_thermal_ctx* g_wlan_thermal_ctx;

// The device part (stack start): the context, the temperature hook, the
// services and the thermal table.
void wlan_thermal_init(wlan_dev* dev);
// The per-MAC part (module initialisation): handlers, timers, defaults.
void wlan_thermal_pdev_init(wlan_pdev* pdev);

void wlan_thermal_mgmt_wmi_cmd(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);
void wlan_thermal_get_temp_cmd(void);
// 0 served, -1 refused (logged; nothing changes).
int wlan_thermal_handle_mitigation_cmd(uint32_t pdev_id, uint32_t enable, uint32_t period, uint32_t off_percent,
                                       uint32_t client);
void wlan_thermal_temp_update(int32_t temperature);
int wlan_thermal_send_temp_event(int32_t temperature);
void wlan_thermal_vdev_evt_handler(wlan_vdev* vdev, wlan_vdev_event* ev, void* mac_ctx);
void wlan_thermal_pause_unpause(wlan_thermal_pdev* t, uint32_t pause);
void wlan_thermal_periodical_sync_to_bcn(cmnos_timer* timer, void* mac_ctx);
void wlan_thermal_adapt_to_soc_xput(void* arg, uint32_t red_id, uint32_t rx_status, uint32_t rx_xput,
                                    uint32_t tx_status, uint32_t tx_xput);

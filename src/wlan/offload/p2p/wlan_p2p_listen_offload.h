// P2P listen offload: the device stays discoverable for the host. It listens
// on one channel for a duration every period, a given number of times (0:
// without end), answers P2P probe requests that match it from the host's
// probe-response template, and wakes a sleeping host for P2P public action
// frames and at the end. One listen offload runs at a time; every end is
// reported with event 0xd003.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"

struct wlan_dev;
struct wlan_vdev;
struct wal_peer;
struct offldmgr_mgmt_buf;
struct wmi_dispatch_table;

enum : uint32_t {
  WMI_P2P_LISTEN_OFFLOAD_START_CMDID = 0xd00a,
  WMI_P2P_LISTEN_OFFLOAD_STOP_CMDID = 0xd00b,
  WMI_P2P_LISTEN_OFFLOAD_STOPPED_EVENTID = 0xd003,
  WMITLV_TAG_P2P_LO_START_CMD = 0x222,
  WMI_P2P_LO_START_CMD_SIZE = 36,
  WMITLV_TAG_P2P_LO_STOP_CMD = 0x223,
  WMI_P2P_LO_STOP_CMD_SIZE = 8,
  WMITLV_TAG_P2P_LO_STOPPED_EVENT = 0x224,
  WMI_P2P_LO_STOPPED_EVENT_BYTES = 12,
  P2P_LO_TMPL_MAX = 512,
  P2P_LO_DEV_TYPES_MAX = 80,
  P2P_LO_DEV_TYPE_BYTES = 8,
  P2P_LO_OFFLD_CLIENT = 25,
  P2P_LO_FRAME_MASK = 0x4080,         // probe requests and action frames
  P2P_LO_SCAN_REQUESTER = 66,
  P2P_LO_SCAN_PRIORITY = 2,
  P2P_LO_WAKE_REASON = 44,
  P2P_LO_TID_PROBE_RSP = 19,
  P2P_LO_FRAME_MAX = 768,
};
// The listen's state, and the reasons of event 0xd003.
enum : uint32_t { P2P_LO_ST_STOPPED = 0, P2P_LO_ST_IDLE = 1, P2P_LO_ST_LISTENING = 2, P2P_LO_ST_FINISHED = 3 };
enum : uint32_t {
  P2P_LO_REASON_COUNT_REACHED = 0, P2P_LO_REASON_HOST_STOP = 1, P2P_LO_REASON_INVALID = 2, P2P_LO_REASON_REFUSED = 3,
};

struct wlan_p2p_lo_ctx {
  uint32_t in_use;
  wlan_dev* dev;
  uint32_t vdev_id;
  uint32_t state;
  uint32_t channel;                    // MHz
  uint32_t period, duration, count;    // ms, ms, listens (0 without end)
  uint32_t tmpl_len;
  uint8_t tmpl[P2P_LO_TMPL_MAX];
  uint32_t listens, responses, ctrl_flags;
  uint32_t dev_types_len;
  uint8_t dev_types[P2P_LO_DEV_TYPES_MAX];  // the first is the primary type
  uint32_t scan_id;
  uint32_t flags;                      // bit 0 a listen scan is queued
  cmnos_timer timer;
  uint32_t asleep_override;            // bit 1 set: bit 0 is the host-asleep flag
};
enum : uint32_t { P2P_LO_F_SCAN_PENDING = 0x1 };

void wlan_p2p_lo_init(wlan_dev* dev);
extern wmi_dispatch_table wlan_p2p_lo_dispatch_table;
void wlan_p2p_lo_wmi_handler(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);
wlan_p2p_lo_ctx* wlan_p2p_lo_get_ctx(void);  // null while none runs
void wlan_p2p_lo_vdev_stop(uint32_t vdev_id);
// The vdev's delete: a listen on it stops with reason 3.
void wlan_p2p_lo_vdev_delete(uint32_t vdev_id);
// Offload client 25.
uint32_t wlan_p2p_lo_vdev_generate_probe_rsp(void* ctx, wal_peer* peer, offldmgr_mgmt_buf* buf);
void wlan_p2p_lo_timer_cb(cmnos_timer* timer, void* arg);

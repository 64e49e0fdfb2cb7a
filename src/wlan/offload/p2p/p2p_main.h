// P2P: the per-vdev context of P2P vdevs, its hooks into the lower MAC and
// the beacon path, the P2P WMI commands, the registry of P2P event listeners
// and the module initialisation. The group owner's schedule is p2p_go_ps.h.
#pragma once
#include <stdint.h>

#include "wlan/offload/p2p/p2p_go_ps.h"
#include "wlan/offload/p2p/p2p_schedules.h"

struct wlan_dev;
struct wlan_vdev;
struct pool_ctxt;
struct wmi_dispatch_table;
struct wlan_vdev_event;

enum : uint32_t {
  P2P_CTX_POOL_NODES = 3,           // at most three P2P vdevs at a time
  P2P_MAX_LISTENERS = 4,
  P2P_IE_MATCH_DEFAULT = 0x506F9A09,  // Wi-Fi Alliance OUI 50-6F-9A, type 9
  P2P_NOA_ATTR_ID_DEFAULT = 12,
  P2P_MAX_VDEVS = 32,
  WMI_P2P_SET_VENDOR_IE_DATA_CMDID = 0xd005,
  WMI_P2P_SET_OPPPS_PARAM_CMDID = 0xd009,
  WMI_P2P_GO_SET_NOA_CMDID = 0x1f002,
  WMITLV_TAG_P2P_SET_VENDOR_IE_CMD = 129,
  WMI_P2P_SET_VENDOR_IE_CMD_SIZE = 12,
  WMITLV_TAG_P2P_SET_OPPPS_CMD = 214,
  WMI_P2P_SET_OPPPS_CMD_SIZE = 12,
  WMITLV_TAG_P2P_SET_NOA_CMD = 215,
  WMI_P2P_SET_NOA_CMD_SIZE = 16,
  WMITLV_TAG_P2P_NOA_DESCRIPTOR = 18,  // the array's tag (structures)
  WMI_P2P_NOA_DESCRIPTOR_SIZE = 20,
  // WAL pdev events the contexts take.
  P2P_WAL_EVT_PS_CHANGING = 0x200,
  P2P_WAL_EVT_PS_CHANGED = 0x400,
  P2P_WAL_EVT_SWBA = 0x800,
  P2P_WAL_EVT_TSF_OFFSET = 0x1000,
  // Vdev notifications of a migration between MACs.
  P2P_VDEV_NOTIF_MIGRATE_BEGIN = 18,
  P2P_VDEV_NOTIF_MIGRATED = 19,
};

// P2P event types to the listeners.
enum : uint32_t {
  P2P_EVT_GO_PRESENT = 1, P2P_EVT_GO_ABSENT = 2, P2P_EVT_GO_DOZE_EXIT = 4, P2P_EVT_GO_DOZE_ENTER = 8,
  P2P_EVT_SHORTEST_PRESENCE = 16,
};
struct p2p_event {
  uint32_t type;
  uint32_t value;
};
typedef void (*p2p_event_handler_fn)(wlan_vdev* vdev, const p2p_event* ev, void* arg);
struct p2p_listener {
  p2p_event_handler_fn handler;
  void* arg;
};

struct p2p_vdev_ctx {
  wlan_vdev* vdev;
  // The client's view of its GO (client contexts).
  uint32_t cli_flags;
  uint32_t cli_marker;
  wlan_vdev* sched_vdev;
  p2p_go_ps_ctx go_ps;
  uint32_t tsf_offset;
  uint32_t next_go_wake;
  p2p_listener listeners[P2P_MAX_LISTENERS];
  uint8_t listener_count;
  uint32_t go_marker;
  uint8_t last_noa_index;
  uint8_t cts_bitmap;         // bit n: slot n holds a channel-time-sharing absence
  uint8_t host_periodic_bitmap;  // bit n: slot n holds a host descriptor of count above 1
  ocs_ch_req* extra_home_req;
  void* pdev_reg;             // the WAL pdev the handler is registered on
  uint32_t bcn_cb_reg;        // the beacon completion callback is registered
  // The client's schedule of its GO's absences.
  p2p_noa_attr noa_attr;
  p2p_cli_schedule cli_sched;
  uint8_t cli_pause_kind;     // P2P_CLI_PAUSE_*
  uint8_t cli_mac_asleep;     // the client's MAC went to sleep (power-state events)
  uint8_t cli_frames_reg;     // management client 5 registered for this context
};

// What the P2P contexts need of the device's sequences above them: the
// vdev pause of pause module 27 and a client's software beacon-miss
// detection. The device registers it at start-up.
typedef void (*p2p_vdev_pause_cb)(wlan_vdev* vdev, void* arg, uint32_t status);
struct p2p_dev_ops {
  // `wlan_vdev_pause` and `wlan_vdev_unpause`.
  uint32_t (*pause)(wlan_vdev* vdev, uint32_t timeout, uint32_t module, p2p_vdev_pause_cb cb, void* arg) = nullptr;
  uint32_t (*unpause)(wlan_vdev* vdev, uint32_t module, p2p_vdev_pause_cb cb, void* arg) = nullptr;
  // `wlan_swbmiss_enable` (enable 1) or `wlan_swbmiss_disable` of the vdev.
  void (*swbmiss)(wlan_vdev* vdev, uint32_t enable, uint32_t module) = nullptr;
};
void p2p_dev_register(const p2p_dev_ops* ops);

struct p2p_module {
  wlan_dev* dev;
  pool_ctxt* ctx_pool;
  sm_shared* go_sm;
  uint32_t ie_match;          // the P2P element's OUI-and-type word (big-endian)
  uint8_t noa_attr_id;
  const p2p_dev_ops* dev_ops;
  p2p_vdev_ctx* by_vdev[P2P_MAX_VDEVS];
};
p2p_module* p2p_get_module(void);

// Module initialisation: the WMI table, the pool, the defaults, the machine.
void p2p_init(wlan_dev* dev);
extern wmi_dispatch_table p2p_wmi_dispatch_table;
void p2p_wmi_cmd_handler(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);

// Contexts: made when a P2P vdev comes up, removed at its stop or free.
void p2p_dev_init(wlan_vdev* vdev);
void p2p_vdev_deinit(wlan_vdev* vdev);
p2p_vdev_ctx* p2p_get_vdev_ctx(const wlan_vdev* vdev);
void p2p_pdev_evt_handler(void* obj, struct wal_pdev_event* ev, void* arg);
void p2p_vdev_evt_handler(wlan_vdev* vdev, wlan_vdev_event* ev, void* ctx);

// Listeners.
void p2p_register_event_handler(p2p_vdev_ctx* ctx, p2p_event_handler_fn handler, void* arg);
void p2p_deliver_event(wlan_vdev* vdev, const p2p_event* ev);
// The GO's diag log record (code 0x1a0f): state 1 entering DOZE, 0 leaving.
void p2p_go_ps_log_go_state(wlan_vdev* vdev, uint32_t state, uint32_t time);
// The pause of pause module 27 through the device (0 without its ops).
uint32_t p2p_vdev_pause(wlan_vdev* vdev, uint32_t timeout, p2p_vdev_pause_cb cb, void* arg);
uint32_t p2p_vdev_unpause(wlan_vdev* vdev);
void p2p_vdev_swbmiss(wlan_vdev* vdev, uint32_t enable, uint32_t module);

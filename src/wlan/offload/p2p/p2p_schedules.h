// P2P client: its group owner's absences.
//
// A P2P client must not send to its group owner while the GO is absent. The
// GO's Notice-of-Absence attribute, read from its beacons, probe responses
// and NoA action frames (`p2p_parse_noa`), becomes a presence schedule of at
// most four entries; at each change the client's traffic to the GO is paused
// or resumed (pause module 27), beacon-miss detection is switched off over
// long absences, the aggregate length is kept within the GO's presence
// windows and the P2P event listeners hear of it.
//
// Times are local microseconds unless called TSF.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"

struct wlan_vdev;
struct wal_peer;
struct offldmgr_mgmt_buf;
struct p2p_vdev_ctx;

enum : uint32_t {
  P2P_CLI_ENTRIES = 4,
  P2P_CLI_MAX_STEPS = 64,
  P2P_CLI_KIND_ONE_SHOT = 0,
  P2P_CLI_KIND_CTWINDOW = 1,
  P2P_CLI_KIND_PERIODIC = 2,
  P2P_CLI_F_ENABLED = 0x1,          // p2p_vdev_ctx cli_flags
  P2P_CLI_F_NOA_KNOWN = 0x2,
  P2P_CLI_S_CHANGING = 0x01,        // p2p_cli_schedule flags
  P2P_CLI_S_TIMER_ARMED = 0x04,
  P2P_CLI_S_BMISS_OFF = 0x08,
  P2P_CLI_S_WAKE_PROVIDER = 0x10,
  P2P_CLI_PAUSE_NONE = 0, P2P_CLI_PAUSE_VDEV = 1, P2P_CLI_PAUSE_PEER = 2,
  P2P_CLI_MGMT_CLIENT = 5,
  P2P_CLI_BMISS_MODULE = 4,
  P2P_CLI_PRESENT_WAKE_US = 100000,
  P2P_CLI_AGGR_MAX_US = 4000,
  P2P_CLI_AGGR_FULL_PRESENCE_US = 10000,
  P2P_CLI_CTWINDOW_MIN = 10,
  P2P_NOA_ATTR_DESCS = 4,
  P2P_CLI_WAKE_CLIENT = 1, P2P_CLI_WAKE_MODE = 2,
};

struct p2p_noa_attr_desc {
  uint8_t count;
  uint32_t duration;
  uint32_t interval;
  uint32_t start;                    // GO TSF
};
// The last accepted NoA attribute of the GO.
struct p2p_noa_attr {
  uint8_t id;
  uint16_t len;
  uint8_t index;
  uint8_t ctwindow;                  // bit 0 opportunistic power save, bits 1-7 CTWindow (TU)
  p2p_noa_attr_desc desc[P2P_NOA_ATTR_DESCS];
  uint8_t num_desc;
};

struct p2p_cli_entry {
  uint32_t go_awake;                 // always 0
  uint8_t kind;
  uint8_t count;                     // 255 continuous
  uint32_t duration;
  uint32_t interval;
  uint32_t start;                    // local us
};
struct p2p_cli_result {
  uint32_t event_time;
  uint32_t absent;
  uint32_t expired;
  uint32_t evaluated;
};
struct p2p_cli_order {
  uint8_t kind;
  uint8_t entry;
};
struct p2p_cli_schedule {
  cmnos_timer timer;
  p2p_cli_entry entries[P2P_CLI_ENTRIES];
  p2p_cli_result results[P2P_CLI_ENTRIES];
  p2p_cli_order order[P2P_CLI_ENTRIES];
  uint16_t count;
  uint32_t next_change;
  uint32_t eval_time;
  uint32_t go_state;                 // 1 present, 0 absent
  uint8_t flags;
  wlan_vdev* vdev;
  void* wake_key;                    // the lower-MAC vdev the provider is registered for
};

// Management-frame client 5: reads the GO's attribute; always 0 (the frame
// goes on to the other clients and the host).
uint32_t p2p_parse_noa(void* ctx, wal_peer* peer, offldmgr_mgmt_buf* buf);
// The same on a bare frame (header and body) of the client vdev.
void p2p_cli_rx_frame(wlan_vdev* vdev, const uint8_t* frame, uint32_t len);
// Whether descriptor `d` of the attribute is one the schedule can take.
bool p2p_is_valid_noa_desc(const p2p_noa_attr_desc* d);

void p2p_cli_init(p2p_vdev_ctx* ctx);
void p2p_cli_deinit(p2p_vdev_ctx* ctx);
void p2p_cli_build_schedule(p2p_vdev_ctx* ctx);
void p2p_cli_schedule_stop(p2p_cli_schedule* s);
void p2p_calc_schedules(p2p_cli_schedule* s, uint32_t now);
// Whether the GO is absent at `t`; fills the results.
bool p2p_find_next_event(p2p_cli_schedule* s, uint32_t t);
void p2p_notify_GO_state_change(p2p_cli_schedule* s, uint32_t present, uint32_t check);
void p2p_cli_go_present(p2p_cli_schedule* s);
void p2p_cli_timeout(cmnos_timer* timer, void* arg);
// The next-wake provider: the time to the GO's next wake for the client
// whose lower-MAC vdev is `key` (0 when bit 20 or 23 of the flag word of
// the peer `ctx` is set, or while the GO is not known present).
int32_t p2p_cli_next_wake(void* key, void* ctx);
// The client MAC's power-state events (0x200 changing, 0x400 changed).
void p2p_cli_power_event(p2p_vdev_ctx* ctx, uint32_t type, uint32_t state);

// The resource manager's root: the per-device context that owns the
// sub-managers, the per-MAC lookup of their instances, the notification
// list through which interested modules hear that a MAC's schedule, its
// quotas or the hardware mode changed, the per-channel scheduling
// parameters (air-time quota, latency) and the host's commands that set
// them (WMI 0x21001 to 0x21003).
#pragma once
#include <stdint.h>

struct wal_pdev;
struct wlan_dev;
struct resmgr_ocm_ctxt;
struct resmgr_vcm_ctxt;
struct sm_shared;

// A notification: the event code, then its words.
enum : uint32_t {
  RESMGR_NOTIF_SCHEDULE = 1,      // a MAC's schedule was recomputed; w1 the MAC (WAL pdev)
  RESMGR_NOTIF_QUOTA = 2,         // a MAC's quotas and latencies were recomputed; w1 the MAC
  RESMGR_NOTIF_HW_MODE_CHMGR = 3, // the channel manager switched the hardware mode
  RESMGR_NOTIF_HW_MODE_DBS = 4,   // the hardware-mode manager switched it
};
struct resmgr_notif_event {
  uint32_t event;
  uintptr_t w1;      // MAC (WAL pdev) for 1 and 2; the new hardware-mode index for 3 and 4
  uint32_t w2;       // the old hardware-mode index for 3 and 4
  uint32_t w3;
  uint8_t mac_mask;  // 3 and 4: bit mask of the MAC ids the new mode uses
};
typedef void (*resmgr_notif_fn)(void* arg, const resmgr_notif_event* ev);
struct resmgr_notif_node {
  resmgr_notif_node* next;
  resmgr_notif_fn fn;
  void* arg;
};

enum : uint32_t { RESMGR_NUM_MACS = 2, RESMGR_NOTIF_NODES = 10, RESMGR_PM_OWNER = 255 };
struct resmgr_ctxt {
  uint32_t count;                 // always 2
  resmgr_ocm_ctxt* ocm;
  resmgr_vcm_ctxt* vcm;
  void* dbsmgr;
  void* chainmask_mgr;
  sm_shared* chan_mgr_sm;          // CHAN_MGR_SM, shared by the MACs' channel managers
  void* concurrency_mgr;
  wlan_dev* dev;
  resmgr_notif_node* notif_pool;  // free nodes
  resmgr_notif_node* notif_head;
  resmgr_notif_node** notif_tail;
  void* pm_requester[RESMGR_NUM_MACS];  // requester 6 in each MAC's power-management arbiter
};

// Status codes of the registration.
enum : int { RESMGR_OK = 0, RESMGR_E_NO_RESOURCE = 2, RESMGR_E_ALREADY = 11 };

// Channel-parameter kinds.
enum : uint32_t {
  RESMGR_CH_PARAM_QUOTA = 0,
  RESMGR_CH_PARAM_QUOTA_MARK = 1,    // set: marks only; get: the allocator's quota time (us)
  RESMGR_CH_PARAM_LATENCY = 2,
  RESMGR_CH_PARAM_LATENCY_MARK = 3,  // set: marks only; get: the allocator's latency (ms)
  RESMGR_CH_PARAM_QUOTA_OVERRIDE = 4,
};
enum : uint32_t { RESMGR_QUOTA_MIN = 20, RESMGR_QUOTA_MAX = 100, RESMGR_CH_PARAM_MAX = 2 };
// A channel-parameter entry: the channel (low 16 bits) and its value.
struct resmgr_ch_param {
  uint32_t chan;
  uint32_t value;
};

// The resource manager of `dev`, made once at module initialisation.
resmgr_ctxt* resmgr_init(wlan_dev* dev, uint32_t max_vdevs);
// The context resmgr_init made (null before).
resmgr_ctxt* resmgr_get_ctxt(void);
// The per-MAC instance whose MAC is `mac`: mode 0 the dynamic scheduler,
// mode 1 the virtual-channel manager instance; none when no index matches.
enum : uint32_t { RESMGR_INST_DYN_SCH = 0, RESMGR_INST_VCM = 1 };
void* resmgr_get_mac_instance(resmgr_ctxt* resmgr, wal_pdev* mac, uint32_t mode);
// The WAL pdev of MAC index `mac_id` (null when the device has none).
wal_pdev* resmgr_mac_of(resmgr_ctxt* resmgr, uint32_t mac_id);

// 0 added at the tail; 11 already on the list; 2 no free node.
int resmgr_register_notif_handler(resmgr_ctxt* resmgr, resmgr_notif_fn fn, void* arg);
// Removes the node of (fn, arg) (a missing one is only logged).
void resmgr_unregister_notif_handler(resmgr_ctxt* resmgr, resmgr_notif_fn fn, void* arg);
resmgr_notif_node* resmgr_find_cb_node(resmgr_notif_node* head, resmgr_notif_fn fn, void* arg);
// Calls every handler from `head` on; a handler may remove its own node.
void resmgr_notify_handlers(resmgr_notif_node* head, const resmgr_notif_event* ev);

// Sets a parameter of each entry's channel on `mac`: all or nothing.
void resmgr_set_ch_param(resmgr_ctxt* resmgr, wal_pdev* mac, const resmgr_ch_param* entries, uint32_t kind,
                         uint32_t count);
// Writes one entry per home channel of `mac` (out holds 2); their number.
uint32_t resmgr_get_ch_param(resmgr_ctxt* resmgr, wal_pdev* mac, resmgr_ch_param* out, uint32_t kind);
// Number of chains of the MAC that serves `band` (0 2.4 GHz, 1 5 GHz).
uint32_t resmgr_get_num_chains_for_band(resmgr_ctxt* resmgr, uint32_t band);

// The resource manager's event trace: debug-log record 48 (module 7) and a
// diag message, each of {code, owner << 16 | sequence, value}; the owner is
// a MAC id (0xff none), the sequence a global 16-bit count.
enum : uint32_t {
  RESMGR_TRACE_DBGLOG_ID = 48,
  RESMGR_TRACE_DBGLOG_MODULE = 7,
  RESMGR_TRACE_OWNER_NONE = 0xff,
  RESMGR_TRACE_LINK_CREATE = 0x83838017,
  RESMGR_TRACE_LINK_DELETE = 0x83838018,
  RESMGR_TRACE_VC_INIT = 0x83838019,
  RESMGR_TRACE_VC_ATTACH = 0x8383801a,
  RESMGR_TRACE_VC_DETACH = 0x8383801b,
  RESMGR_TRACE_VC_ARBITRATED = 0x8383801c,
  RESMGR_TRACE_VC_DETACHED = 0x8383801d,
  RESMGR_TRACE_VC_ARBITRATED_PARAMS = 0x8383801e,
};
void resmgr_trace(uint32_t code, uint32_t owner, uint32_t value);
// The next sequence number the trace will write.
uint16_t resmgr_trace_seq(void);

// Registers the host's resource-manager commands (0x21001 to 0x21003).
void resmgr_wmi_register(void);
void dispatch_wlan_resmgr_cmds(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);

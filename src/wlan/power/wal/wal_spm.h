// Steady and transient power modes (SPM): the one WLAN power vote to the
// platform's clock and power manager.
//
// A steady level follows what the MACs do and whether the core power
// domain is up; transient scenarios wrap the platform's power-up and
// power-down work; the per-MAC latency class, mode index, time and
// low-power option merge into one latency request. Vote records (22 words)
// are sent only with the fields that changed, the sleep record while the
// core is down, and every record sent enters a 100-entry history.
#pragma once
#include <stdint.h>

#include "os/cmnos_allocram.h"

struct wal_pdev;

enum : uint32_t {
  WAL_SPM_REC_WORDS = 22,
  WAL_SPM_HISTORY = 100,
  WAL_SPM_MACS = 2,
  WAL_SPM_LEVELS = 16,
  WAL_SPM_DEFAULT_WORDS = 8,
  WAL_SPM_REFUSED = 0x10000,
  WAL_SPM_SEND_FLAG = 0x800000,
  WAL_SPM_REQ_STEADY = 1,
  WAL_SPM_REQ_TRANSIENT_START = 3,
  WAL_SPM_REQ_TRANSIENT_STOP = 5,
  // Operations of the platform's latency request.
  WAL_SPM_PWR_DOWN = 3,
  WAL_SPM_PWR_UP = 4,
  WAL_SPM_PWR_LATENCY = 5,
  // The pdev event of a steady-state change and the thread message of a platform event.
  WAL_SPM_PDEV_EVENT = 0x20000000,
  WAL_SPM_MSG_PLATFORM_EVENT = 83,
};

// Record words (ccpm_steady_state_update's form).
enum : uint32_t {
  WAL_SPM_W_FLAGS = 0,
  WAL_SPM_W_MPPS = 1,
  WAL_SPM_W_CPP = 2,
  WAL_SPM_W_PRODUCT = 3,
  WAL_SPM_W_DDR_AB = 4,
  WAL_SPM_W_WLAN_DDR_IB = 9,
  WAL_SPM_W_TYPE = 10,
  WAL_SPM_W_PREV = 11,
  WAL_SPM_W_NEW = 12,
  WAL_SPM_W_MODE2 = 13,
  WAL_SPM_W_MODE1 = 14,
  WAL_SPM_W_RESULT = 15,
  WAL_SPM_W_REQ_PTR = 16,
  WAL_SPM_W_CYCLES_LO = 18,
  WAL_SPM_W_CYCLES_HI = 19,
};

struct wal_spm_rec {
  uint32_t w[WAL_SPM_REC_WORDS];
};
struct wal_spm_mac_rec {
  uint32_t latency_class;
  uint32_t lp_option;
  uint64_t time;
};
struct wal_spm_hist_entry {
  wal_spm_rec rec;
  uint64_t cycles;
};

struct wal_spm_ctxt {
  uint32_t mac_count;
  uint8_t core_down;
  void* client;
  wal_spm_mac_rec mac[WAL_SPM_MACS];
  uint32_t latency_vote;
  uint32_t kind;
  uint64_t time;
  uint32_t change_flags;
  uint8_t steady[WAL_SPM_MACS];
  uint8_t steady_level;
  uint8_t transient;
  wal_spm_rec mac_vote[WAL_SPM_MACS];
  uint32_t mac_clock_level[WAL_SPM_MACS];
  wal_spm_rec active;
  wal_spm_rec sleep;
  wal_spm_hist_entry hist[WAL_SPM_HISTORY];
  uint32_t hist_idx;
  uint32_t default_mode;
  uint32_t mac_mode[WAL_SPM_MACS];
  uint32_t vbatt_mv;
  uint32_t cycle_profiling;
  cmnos_rmutex_t lock;
};
extern wal_spm_ctxt* g_wal_spm_ctxt;

// The platform's clock and power manager as the SPM reaches it, registered
// by the platform before the SoC attach. `inout` of the latency request is
// the current latency vote, updated by the platform.
struct wal_spm_plat_ops {
  void* (*client)(void);
  void (*default_words)(uint32_t out[WAL_SPM_DEFAULT_WORDS]);
  uint32_t (*request_wlan_pwr)(void* client, uint32_t mode, uint32_t request, uint32_t* inout);
  uint32_t (*steady_state_update)(void* client, uint32_t type, uint32_t* record);
  void (*set_event_hook)(void (*hook)(uint32_t word));
  // Whether the platform's transient power states go through the SPM's
  // single transient scenario (wal_spm_transient_state_req).
  bool takes_transient;
};
void wal_spm_plat_ops_register(const wal_spm_plat_ops* ops);
extern const wal_spm_plat_ops* g_wal_spm_plat_ops;

// Creates the context (a second creation asserts), installs the platform's
// event hook and sends the initial request.
void _wal_spm_init(uint32_t num_macs);
void _wal_spm_update_latency(uint32_t value);
// Transient request {leading word, request word, request pointer, start, scenario}
// -> the result the platform leaves in record word 15; 0x10000 when refused.
struct wal_spm_transient_req {
  uint32_t lead;
  uint32_t word;
  uint32_t* ptr;
  uint8_t start;
  uint8_t scenario;
};
uint32_t _wal_spm_transient_state_req(const wal_spm_transient_req* req);
// The platform's transient request (state, start, duration, priority): the
// answer the platform reads, upper half 1 accepted; a refusal of the SPM
// is handed back as 0 (never as an accepted answer). False while no SPM
// context exists or the platform's vote records are not registered (the
// platform votes itself).
bool wal_spm_transient_state_req(uint32_t state, uint32_t start, uint32_t duration, uint32_t priority,
                                 uint32_t* answer);
void _wal_spm_css_notify(uint32_t down, uint32_t host_suspended);
// The steady level of MAC `mac_id` by state event (3 and 13 assert).
void _wal_spm_steady_state_notify(uint32_t mac_id, uint32_t event);
void wal_spm_vbatt_update(uint32_t millivolts);
void wal_spm_deliver_event(uint32_t word);
void wal_spm_notify_pdevs(uint32_t state);
void wal_spm_apply(wal_spm_ctxt* ctx);
// The clock and voltage votes' merged eight words (with the product of the
// first two and their change flags) into the active record, then applied.
void wal_spm_apply_vote(const uint32_t vote[8], uint32_t w01, uint32_t changed);

// The per-MAC merge of the power bookkeeping: each field given (has_*)
// is stored for the MAC and merged over the MACs; a change sends the
// latency request. 0, or the platform's error.
struct wal_spm_mac_update {
  uint32_t has_latency, latency;
  uint32_t has_mode, mode;
  uint32_t has_time;
  uint64_t time;
  uint32_t has_kind, kind;
};
uint32_t wal_spm_mac_merge(uint32_t mac_slot, const wal_spm_mac_update* u);
// The platform codes and mode words of a steady level (0 to 15).
uint32_t wal_spm_level_platform_code(uint32_t level);
uint32_t wal_spm_level_mode1(uint32_t level);

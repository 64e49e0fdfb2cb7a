// Inside of the clock and power manager: the manager context, physical
// resources with their request lists, virtual resources, logging and the
// manager's own allocator.
#pragma once
#include <stdint.h>

#include "ULogFront.h"
#include "npa.h"
#include "os/wlan_log.h"
#include "platform/ccpm/ccpm.h"
#include "tovu.h"

// ---- key-value vote arrays --------------------------------------------------------
// Items {u32 key, u32 value size in bytes, value}; keys are four-character
// codes read as big-endian words.
enum : uint32_t {
  CCPM_KEY_MAS = 0x4d415300,
  CCPM_KEY_SLAV = 0x534c4156,
  CCPM_KEY_ABW = 0x41425700,
  CCPM_KEY_IBW = 0x49425700,
  CCPM_KEY_LAT = 0x4c415400,
  CCPM_KEY_FAL = 0x46414c00,
  CCPM_KEY_IDLE = 0x49444c45,
  CCPM_KEY_MPPS = 0x4d505053,
  CCPM_KEY_CPP = 0x43505000,
  CCPM_KEY_ZCLK = 0x5a434c4b,
  CCPM_KEY_STAT = 0x53544154,
  CCPM_KEY_TECH = 0x54454348,
  CCPM_KEY_RFBW = 0x52464257,
  CCPM_KEY_UL = 0x554c0000,
  CCPM_KEY_DL = 0x444c0000,
};
constexpr uint32_t CCPM_KV_ITEM_BYTES = 12;  // key, size 4, 32-bit value

void ccpm_kv_put(uint8_t* arr, uint32_t index, uint32_t key, uint32_t value);
// Reads item `index` of an array of 12-byte items; false past the end.
bool ccpm_kv_get(const uint8_t* arr, uint32_t size, uint32_t index, uint32_t* key, uint32_t* value);

// ---- physical resources -------------------------------------------------------------
constexpr uint32_t CCPM_NUM_RES_DESC = 17;
constexpr uint32_t CCPM_MAX_RES_ID = 20;
constexpr uint8_t CCPM_RES_NONE = 21;   // empty physical-resource slot of a virtual resource

enum : uint32_t {
  CCPM_RES_SCALAR = 0,
  CCPM_RES_BUS_ARB = 1,
  CCPM_RES_MCA = 3,
  CCPM_RES_TYPE4 = 4,
  CCPM_RES_WLAN_CLK = 6,
  CCPM_RES_ALC = 7,
  CCPM_RES_DBG_CLK = 8,
};

// Resource ids.
enum : uint32_t {
  CCPM_RID_BUS_ARB = 1,
  CCPM_RID_ANT_SWITCH = 2,
  CCPM_RID_CPU_LATENCY = 3,
  CCPM_RID_DVR_CORE = 4,
  CCPM_RID_SOC_5 = 5,
  CCPM_RID_DVR_PA = 6,
  CCPM_RID_DVR_PA_2 = 7,
  CCPM_RID_TORQ = 8,
  CCPM_RID_ACTIVITY = 9,
  CCPM_RID_ANT_SWITCH_2 = 10,
  CCPM_RID_MCA = 11,
  CCPM_RID_ORISCA_CLK = 12,
  CCPM_RID_ALC = 13,
  CCPM_RID_CPU_BUSY = 14,
  CCPM_RID_CPU_TCM = 15,
  CCPM_RID_KDSS = 16,
  CCPM_RID_MCPM_STATS = 17,
  CCPM_RID_CONC_MGR = 18,
  CCPM_RID_THERMAL = 20,
};

// Type word: id in bits 0-7, type in 8-15, then flags (attribute bit n is bit 16 + n).
enum : uint32_t {
  CCPM_RES_F_CREATE = 1u << 16,
  CCPM_RES_ATTR_FIRE_FORGET = 1u << 18,   // attribute bit 2
  CCPM_RES_ATTR_ISSUE_SAME = 1u << 20,    // attribute bit 4
  CCPM_RES_ATTR_ALWAYS = 1u << 21,        // attribute bit 5
  CCPM_RES_F_VECTOR = 1u << 22,           // holds vector requests
};
#define CCPM_RES_ID(t) ((t) & 0xffu)
#define CCPM_RES_TYPE(t) (((t) >> 8) & 0xffu)

struct ccpm_res_desc {
  const char* name;
  uint32_t type;
  uint32_t client_type;
  uint32_t vec_bytes;
  const uint32_t* dflt_kv;     // bus: the route list {master, slave} pairs
  uint32_t dflt_kv_count;
  void* extra;
};
// The type word of a descriptor: its vector flag is set by a vote on any
// thread while other votes read the word (relaxed atomics).
inline uint32_t ccpm_desc_type(const ccpm_res_desc* d) { return __atomic_load_n(&d->type, __ATOMIC_RELAXED); }

extern ccpm_res_desc ccpm_res_desc_tbl[CCPM_NUM_RES_DESC];

struct ccpm_req_node {
  uint32_t requester;
  uint32_t value;
  uint8_t* vec;
  uint32_t vec_size;
  ccpm_req_node* next;
};

struct ccpm_resource;
struct ccpm_res_ops {
  void (*init)(ccpm_resource* r);
  void (*pre_aggregate)(ccpm_resource* r);
  uint32_t (*scalar_request)(ccpm_resource* r, uint32_t requester, uint32_t value);
  uint32_t (*vector_request)(ccpm_resource* r, uint32_t requester, const void* vec, uint32_t size);
  void (*apply)(ccpm_resource* r, uint32_t value);
  void (*handle_vector)(ccpm_resource* r);
  void (*destroy)(ccpm_resource* r);
  void (*event_destroy)(ccpm_resource* r);
};

struct ccpm_resource {
  ccpm_res_desc* desc;
  uint32_t state;
  npa_client_handle client;
  ccpm_req_node* reqs;
  void* type_state;          // bus pairs, MCA keys; the NPA event of a scalar resource
  ccpm_mgr_ctxt* ctxt;
  ccpm_resource* next;
  const ccpm_res_ops* ops;
};

// Bus arbitration: one record per master/slave pair of the route list.
struct ccpm_bus_pair {
  uint32_t master, slave;
  uint32_t npa_index;        // slot in the NPA vector, 65535 when none
  uint64_t ab, ib;           // aggregated (new) values
  uint32_t lat;
  uint64_t cur_ab, cur_ib;   // last issued
  uint32_t cur_lat;
};
constexpr uint32_t CCPM_BUS_MAX_PAIRS = 3;
struct ccpm_bus_state {
  uint32_t num_pairs;
  ccpm_bus_pair pairs[CCPM_BUS_MAX_PAIRS];
};

// MCA keys and their aggregation rules.
enum : uint32_t { CCPM_AGGR_SUM = 1u << 0, CCPM_AGGR_MAX = 1u << 1, CCPM_AGGR_MIN = 1u << 2, CCPM_AGGR_TABLE = 1u << 3 };
constexpr uint32_t CCPM_MCA_KEYS = 3;
struct ccpm_mca_key {
  uint32_t key;
  const char* name;
  uint32_t rule;
  uint32_t value;
  uint32_t last;
  uint8_t updated;
  uint8_t issued;
};
struct ccpm_mca_state {
  ccpm_mca_key keys[CCPM_MCA_KEYS];
};

struct ccpm_alc_state {
  uint32_t idle;
  uint32_t fal;
};

// ---- virtual resources --------------------------------------------------------------
constexpr uint32_t CCPM_NUM_VRES = 13;
enum : uint32_t {
  CCPM_VRES_LATENCY = 0,
  CCPM_VRES_ORI_CLK = 1,
  CCPM_VRES_PMIC = 2,
  CCPM_VRES_WLAN_MODE = 3,
  CCPM_VRES_ICB_ALC = 4,
  CCPM_VRES_CPU_BUSY = 5,
  CCPM_VRES_CPU_TCM = 6,
  CCPM_VRES_CCVS_MAC0 = 7,
  CCPM_VRES_CCVS_MAC0_HW = 9,
  CCPM_VRES_CCVS_ZD_ORISCA = 11,
  CCPM_VRES_CCVS_ZD_DDR = 13,
  CCPM_VRES_MCPM_STATS = 14,
  CCPM_VRES_CONC_MGR = 15,
};
// Operation flags of the virtual-resource type word (id in bits 0-5).
constexpr uint32_t CCPM_VRES_UPD_MIN = 1u << 8;
constexpr uint32_t CCPM_VRES_UPD_MODE = 1u << 9;
constexpr uint32_t CCPM_VRES_UPD_ALC = 1u << 10;
constexpr uint32_t CCPM_VRES_UPD_PMIC = 1u << 11;
constexpr uint32_t CCPM_VRES_RES_SIMPLE = 1u << 12;
constexpr uint32_t CCPM_VRES_RES_VECTOR = 1u << 13;
constexpr uint32_t CCPM_VRES_RES_PMIC = 1u << 14;
struct ccpm_state_params;
struct ccpm_vres {
  const char* name;
  uint32_t type;
  bool (*updater)(ccpm_vres* v, uint32_t vote, const ccpm_state_params* s);
  uint32_t (*resolver)(ccpm_vres* v);
  uint8_t phys[3];
  uint32_t vote;
  const uint8_t* array;      // vector votes
  uint32_t array_size;
  ccpm_mgr_ctxt* ctxt;
};

// State parameters (14 words) of a power-mode request.
struct ccpm_state_params {
  uint32_t tech;
  uint32_t mode;
  uint32_t band;
  uint32_t bandwidth;
  uint32_t chain_mask;
  uint32_t ul_rate;
  uint32_t dl_rate;
  uint32_t rsvd7;
  uint64_t wakeup_time;
  uint32_t vbatt;
  uint32_t fal_tolerance;
  uint32_t idle_time;
  uint32_t flags;
};
static_assert(sizeof(ccpm_state_params) == 56, "14 words");

// ---- manager context ------------------------------------------------------------------
struct ccpm_ccvs_vals {
  uint32_t mpps, cpp;
  uint32_t zd_ddr_ab, zd_ddr_ib, zd_wlan_ab, zd_wlan_ib, wlan_ddr_ab, wlan_ddr_ib;
};

struct ccpm_mgr_ctxt {
  uint8_t initialised;
  uint32_t flags;
  ccpm_resource* res_list;
  uint32_t num_res;
  ccpm_vres* vres_list[CCPM_NUM_VRES];
  uint32_t num_vres;
  ULogHandle log;
  ULogHandle dbg_log;
  int16_t log_level;
  int32_t alloc_count;
  char* scratch;
  // vote state
  tovu_mutex_t plat_mutex;
  uint32_t ccvs_level[4];
  uint32_t spm_mode;
  ccpm_spm_req_params spm_params;
  uint8_t spm_sleep;
  uint32_t vbatt;
  uint32_t plat_mode;    // P
  uint32_t aux_mode;     // second mode word
  uint32_t rail_mode;    // third mode word (W)
  uint32_t rail_mode2;   // fourth mode word (A)
  uint32_t feat_flags;   // holds 0x40000
  uint8_t rail_skip;     // bit 0: no core vote, bit 2: no second PA vote
  uint32_t pmic_votes[CCPM_MAX_RES_ID + 1];
  uint32_t pmic_mask;
  uint8_t wlan_mode_kv[60];
  uint8_t alc_kv[24];
  ccpm_ccvs_req ccvs_req[2];     // stored per client kind
  ccpm_ccvs_vals ccvs_applied;   // last applied combination
  tovu_mutex_t ccvs_mutex;
  uint8_t mutexes_live;
  uint8_t xo_fail;
  uint8_t* ccvs_kv[4];           // MCA array, then the three bus routes
  uint32_t hw_variant;           // clock bring-up's hardware variant
  uint8_t velor;
  void (*cm_evt_cb)(uint32_t value);
};

extern ccpm_mgr_ctxt ccpm_ctxt;
// NPA clients that de-init keeps for the next init, by resource id.
extern npa_client_handle ccpm_kept_clients[CCPM_MAX_RES_ID + 1];

// ---- logging (the manager's ULogs only) ------------------------------------------------
// A message of level L is written while L >= log level - 1: with the level 2
// of an initialised manager, verbose (level 0) messages are off and the
// others on. CCPM_LOG writes at level 1 to "CCPM User LOG"; the one-line vote
// summaries go to "CCPM User DEBUG LOG".
enum : int16_t { CCPM_LOG_VERBOSE = 0, CCPM_LOG_INFO = 1, CCPM_LOG_ERR = 2 };
// The manager's log; outside init/de-init (no context) the log of that name.
ULogHandle ccpm_log_get(void);
#define CCPM_LOG(fmt_, ...)                                                                        \
  do {                                                                                             \
    ULogHandle ccpm_log_h_ = ccpm_log_get();                                                       \
    if (CCPM_LOG_INFO >= ccpm_ctxt.log_level - 1)                                                  \
      WLAN_ULOG(ccpm_log_h_, fmt_ __VA_OPT__(, ) __VA_ARGS__);                                     \
  } while (0)

// ---- allocator (the manager's own block pool; counted in alloc_count) -------------------
void* ccpm_os_malloc(uint32_t size);
void ccpm_os_free(void* p);

// ---- resource layer -------------------------------------------------------------------
ccpm_resource* ccpm_get_resource_from_list(ccpm_mgr_ctxt* ctxt, uint32_t id);
// Lookup without the log line.
ccpm_resource* ccpm_find_res(ccpm_mgr_ctxt* ctxt, uint32_t id);
uint32_t ccpm_resources_request(ccpm_resource* r, uint32_t requester, uint32_t value);
uint32_t ccpm_resources_vector_request(ccpm_resource* r, uint32_t requester, const void* vec, uint32_t size);
void ccpm_apply_resources(ccpm_mgr_ctxt* ctxt, uint32_t mask);
bool ccpm_res_is_vector(const ccpm_resource* r);
extern const ccpm_res_ops ccpm_ops_bus, ccpm_ops_mca, ccpm_ops_alc;

// ---- votes ------------------------------------------------------------------------------
void pm_create_vres(ccpm_mgr_ctxt* ctxt);
void pm_free_vres(ccpm_mgr_ctxt* ctxt);
ccpm_vres* ccpm_get_vres(ccpm_mgr_ctxt* ctxt, uint32_t id);
void ccpm_handle_vres_opmode(ccpm_client* client, const ccpm_state_params* s, uint32_t vres_mask);
void ccpm_attach_clients(ccpm_mgr_ctxt* ctxt);
void ccpm_detach_clients(void);
uint32_t ccpm_rate_bucket_ul(uint32_t v);
uint32_t ccpm_rate_bucket_dl(uint32_t v);
// Lookup of the power-mode table; returns the tuple id or -1.
int ccpm_find_tuple(const ccpm_state_params* s);

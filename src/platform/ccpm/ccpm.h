// Clock and power manager (ccpm): what the platform and the power-mode code
// call. Callers state what the WLAN needs (an operating mode, or a CCVS level
// of processor, bus and memory bandwidth); the manager maps that onto virtual
// resources, aggregates them into requests on the platform's power resources
// and applies the requests.
#pragma once
#include <stdint.h>

// Return codes.
enum : uint32_t {
  CCPM_SUCCESS = 0,
  CCPM_INVALID_REQ = 1,
  CCPM_WRONG_PLAT_CLIENT = 6,
  CCPM_MISSING_ARG = 12,
  CCPM_NOT_INIT = 13,
};

// Operating modes (9 is the internal sleep mode).
enum : uint32_t {
  CCPM_MODE_DISABLED = 0,
  CCPM_MODE_HI_PERF = 1,
  CCPM_MODE_LOW_PERF = 2,
  CCPM_MODE_SCAN = 3,
  CCPM_MODE_IMPS = 4,
  CCPM_MODE_HW_DTIM = 5,
  CCPM_MODE_PLATFORM_INIT = 6,
  CCPM_MODE_PLATFORM_INIT_CLK = 7,
  CCPM_MODE_AUX = 8,
  CCPM_MODE_SLEEP = 9,
};

// Requests.
enum : uint32_t {
  CCPM_REQ_INIT = 0,
  CCPM_REQ_START = 1,
  CCPM_REQ_STOP = 2,
  CCPM_REQ_GOTO_SLEEP = 3,
  CCPM_REQ_WAKE_UP = 4,
  CCPM_REQ_UPDATE = 5,
};

// CCVS requests.
enum : uint32_t { CCVS_REQ_NONE = 0, CCVS_FULL_REQ = 1, CCVS_RELEASE_REQ = 2 };

// Client kinds and ids of ccpm_get_client.
enum : uint32_t { CCPM_CLIENT_KIND_SPM = 0, CCPM_CLIENT_KIND_PLATFORM = 1 };

// Feature flags of ccpm_update_flags.
enum : uint32_t {
  CCPM_FLAG_PLAT_MODE1 = 1u << 11,
  CCPM_FLAG_PLAT_MODE2 = 1u << 12,
  CCPM_FLAG_PLAT_MODE3 = 1u << 13,
  CCPM_FLAG_AUX_MODE = 1u << 14,
  CCPM_FLAG_SET_40000 = 1u << 18,
  CCPM_FLAG_RAIL_MODE2 = 1u << 19,
  CCPM_FLAG_RAIL_MODE3 = 1u << 20,
  CCPM_FLAG_CLR_40000 = 1u << 22,
};

// SPM request flags.
enum : uint32_t {
  CCPM_SPM_FLAG_FAL_VALID = 1u << 15,
  CCPM_SPM_FLAG_IDLE_VALID = 1u << 16,
  CCPM_SPM_FLAG_SLEEP_MODE9 = 1u << 17,
};

struct ccpm_mgr_ctxt;

struct ccpm_client {
  const char* name;
  uint32_t kind;
  uint32_t index;
  ccpm_mgr_ctxt* ctxt;   // set by ccpm_mgr_init, cleared by ccpm_mgr_deinit
};

// Request parameters of the power-mode code (12 words).
struct ccpm_spm_req_params {
  uint32_t band;
  uint32_t bandwidth;
  uint32_t chain_mask;
  uint32_t rsvd3;
  uint64_t wakeup_time;
  uint64_t dtim_period;
  uint32_t rsvd8;
  uint32_t fal_tolerance;
  uint32_t idle_time;
  uint32_t flags;
};
static_assert(sizeof(ccpm_spm_req_params) == 48, "12 words");

// CCVS request block (22 words).
struct ccpm_ccvs_req {
  uint32_t update_mask;
  uint32_t mpps;
  uint32_t cpp;
  uint32_t mpps_cpp;
  uint32_t zd_ddr_ab, zd_ddr_ib;      // processor to DDR
  uint32_t zd_wlan_ab, zd_wlan_ib;    // processor to WLAN
  uint32_t wlan_ddr_ab, wlan_ddr_ib;  // WLAN to DDR
  // concurrency-manager fields
  uint32_t cm_type;
  uint32_t cm_scenario;
  uint32_t cm_update_scenario;
  uint32_t cm_priority;
  uint32_t cm_fc_time;
  uint32_t cm_req_info;
  uint32_t cm_duration;
  uint32_t rsvd17;
  uint64_t cm_start_time;
  uint32_t rsvd20, rsvd21;
};
static_assert(sizeof(ccpm_ccvs_req) == 88, "22 words");

// CCVS update-mask bits.
enum : uint32_t {
  CCPM_CCVS_UPD_MCA = 0x20,
  CCPM_CCVS_UPD_MPPS = 0x40,
  CCPM_CCVS_UPD_CPP = 0x80,
  CCPM_CCVS_UPD_ZD_DDR = 0x100,
  CCPM_CCVS_UPD_ZD_WLAN = 0x200,
  CCPM_CCVS_UPD_WLAN_DDR = 0x400,
  CCPM_CCVS_UPD_ALL = 0x7e0,
  CCPM_CCVS_UPD_CONC_MGR = 0x800000,
};

// ---- manager (resources and requests) ------------------------------------------
// Creates the manager (flags: 1 in driver mode 5). Returns 0; 0 at once when
// already initialised.
uint32_t ccpm_mgr_init(uint32_t flags);
// Removes the manager. Returns 0 (13 when it was not initialised).
uint32_t ccpm_mgr_deinit(void);
// Destroys the NPA events of the resources that have a client.
void ccpm_release_resource_events(void);
void ccpm_npa_check_ldo_status(ccpm_mgr_ctxt* ctxt);
// Whether the manager is initialised.
int ccpm_mgr_is_init(void);
// Whether the manager can take transient power-state requests (the
// concurrency-manager resource has its client).
int ccpm_transient_state_supported(void);

// ---- clients and votes ------------------------------------------------------------
// "PLATFORM_CLIENT" for id 1, "SPM" for id 0, null otherwise.
ccpm_client* ccpm_get_client(uint32_t id, const char* name, uint32_t arg);
uint32_t ccpm_update_flags(uint32_t flags);
uint32_t ccpm_set_vbatt_level(uint32_t level);
uint32_t ccpm_request_wlan_pwr(ccpm_client* client, uint32_t mode, uint32_t request, const ccpm_spm_req_params* params);
uint32_t ccpm_ccvs_plat_req(ccpm_client* client, uint32_t request, uint32_t plat_index);
// CCVS update of a client: request is one of CCVS_REQ_*.
uint32_t ccpm_client_ccvs_update(ccpm_client* client, uint32_t request, const ccpm_ccvs_req* req);
// A steady or transient vote record of the power-mode code (22 words, the
// layout of ccpm_ccvs_req; word 10 the request type: 1 steady, 3 transient
// start, 5 transient stop). The answer goes to word 15: for a transient
// request 0x10000 | scenario when accepted, else the error; for a steady
// one the result. Returns the result code.
enum : uint32_t { CCPM_SPM_REC_WORDS = 22, CCPM_SPM_REC_TYPE = 10, CCPM_SPM_REC_SCENARIO = 11, CCPM_SPM_REC_RESULT = 15 };
uint32_t ccpm_steady_state_update(ccpm_client* client, uint32_t request, uint32_t* record);
// Stores the callback of the concurrency-manager events.
void ccpm_register_cm_event_cb(void (*cb)(uint32_t value));

// ---- clock bring-up, restore and recipes -------------------------------------------
// The bring-up reaches the WLAN block through the platform's fixed mapping
// (HWIO_FIXED_BASE); the restore, the recipe and the RFACTRL bus take the
// base of the mapped register window and go through the window primitives.
uint32_t ccpm_pfal_orisca_clk_init(ccpm_mgr_ctxt* ctxt);
void ccpm_clk_restore(uintptr_t base, uint32_t mode);
void ccpm_auto_seq_config(uintptr_t base);
void ccpm_rfactrl_bus_config(uintptr_t base, uint32_t ch1_off);
// Re-initialises the two power-controller blocks (window offsets 0x2C0000
// and 0x2C1000) after a core-domain power-up; with `flag` 1 the second
// block's first word is only masked.
void ccpm_pwr_ctrl_blocks_init(uintptr_t base, uint32_t flag);
// The hardware variant the clock bring-up found (0 before it ran).
uint32_t ccpm_get_hw_variant(void);

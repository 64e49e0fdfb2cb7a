// Clock and power manager: the manager context, its creation and removal,
// the physical resources with their request lists, and the application of
// requests to the platform's power resources (NPA).
//
// Requests flow bottom-up: a virtual resource (ccpm_vote.cpp) stores its
// vote as the request of one requester on a physical resource; applying a
// mask of physical resources first pre-aggregates the vector resources (bus
// arbitration, MCA, ALC: ccpm_aggr.cpp) and then, in id order, issues each
// resource's result to its NPA client. Clients are made when the platform
// reports the resource available; until then a resource's requests are kept
// but not issued.
#include <string.h>

#include <type_traits>

#include "os/cmnos_assert.h"
#include "os/wlan_data.h"
#include "platform/ccpm/ccpm_i.h"

CMNOS_ASSERT_FILE("ccpm_mgr.cpp");

WLAN_BSS ccpm_mgr_ctxt ccpm_ctxt;
// De-init keeps some clients (and with them their votes) for the next init;
// they belong to the persistent area so a WLAN teardown does not orphan them.
WLAN_PERSIST npa_client_handle ccpm_kept_clients[CCPM_MAX_RES_ID + 1];

#define RES(id, type) ((id) | (type) << 8)
static const uint32_t ccpm_bus_routes[] = {0x103, 0x202, 0x102, 0x204, 0x102, 0x202};

WLAN_DATA ccpm_res_desc ccpm_res_desc_tbl[CCPM_NUM_RES_DESC] = {
    {"/core/cpu/latency/usec", RES(3, CCPM_RES_SCALAR) | CCPM_RES_F_CREATE, 1, 0, nullptr, 0, nullptr},
    {"/icb/arbiter", RES(1, CCPM_RES_BUS_ARB) | CCPM_RES_F_CREATE, 0x1000, 180, ccpm_bus_routes, 3, nullptr},
    {"/core/mca/clk", RES(11, CCPM_RES_MCA) | CCPM_RES_F_CREATE, 0x1000, 36, nullptr, 0, nullptr},
    {"orisca_clk", RES(12, CCPM_RES_WLAN_CLK) | CCPM_RES_F_CREATE, 0, 0, nullptr, 0, nullptr},
    {"/pmic/client/dvr_core", RES(4, CCPM_RES_SCALAR) | CCPM_RES_F_CREATE, 1, 0, nullptr, 0, nullptr},
    {"/pmic/client/dvr_activity", RES(9, CCPM_RES_SCALAR) | CCPM_RES_F_CREATE, 1, 0, nullptr, 0, nullptr},
    {"/pmic/client/dvr_ant_switch", RES(2, CCPM_RES_SCALAR) | CCPM_RES_F_CREATE, 1, 0, nullptr, 0, nullptr},
    {"/pmic/client/dvr_ant_switch_2", RES(10, CCPM_RES_SCALAR) | CCPM_RES_F_CREATE, 1, 0, nullptr, 0, nullptr},
    {"/pmic/client/dvr_pa", RES(6, CCPM_RES_SCALAR) | CCPM_RES_F_CREATE, 1, 0, nullptr, 0, nullptr},
    {"/pmic/client/dvr_pa_2", RES(7, CCPM_RES_SCALAR) | CCPM_RES_F_CREATE, 1, 0, nullptr, 0, nullptr},
    {"/pmic/client/torq", RES(8, CCPM_RES_SCALAR) | CCPM_RES_F_CREATE, 1, 0, nullptr, 0, nullptr},
    {"/icb/alc", RES(13, CCPM_RES_ALC) | CCPM_RES_F_CREATE, 0x400, 24, nullptr, 0, nullptr},
    {"/core/cpu/busy", RES(14, CCPM_RES_SCALAR) | CCPM_RES_F_CREATE, 1, 0, nullptr, 0, nullptr},
    {"/core/cpu/tcm", RES(15, CCPM_RES_SCALAR), 1, 0, nullptr, 0, nullptr},
    {"/mcpm/stats", RES(17, CCPM_RES_SCALAR) | CCPM_RES_F_CREATE, 1, 0, nullptr, 0, nullptr},
    {"/mcpm/conc_mgr", RES(18, CCPM_RES_SCALAR) | CCPM_RES_F_CREATE, 0x31, 0, nullptr, 0, nullptr},
    {"/clk/kdss", RES(16, CCPM_RES_DBG_CLK) | CCPM_RES_F_CREATE, 1, 0, nullptr, 0, nullptr},
};

// ---- the manager's block pool ------------------------------------------------------
namespace {
constexpr uint32_t kBlockBytes = 256;
constexpr uint32_t kBlocks = 160;
constexpr uint32_t LINE_EVT_NO_VALUE = 242;   // a resource event without its value word
constexpr uint32_t LINE_ALLOCS_LEFT = 323;   // blocks still allocated when the manager is torn down
struct ccpm_pool {
  uint8_t used[kBlocks];
  alignas(8) uint8_t mem[kBlocks][kBlockBytes];
};
}  // namespace
WLAN_BSS static ccpm_pool ccpm_os_pool;
static_assert(std::is_trivially_copyable_v<ccpm_mgr_ctxt> && std::is_trivially_copyable_v<ccpm_pool> &&
                  std::is_trivially_copyable_v<ccpm_res_desc>,
              "firmware globals are plain data");

// Returns a zeroed block of at least `size` bytes, or null when size is 0,
// above one block, or the pool is exhausted.
void* ccpm_os_malloc(uint32_t size) {
  if (size == 0 || size > kBlockBytes) return nullptr;
  for (uint32_t i = 0; i < kBlocks; ++i) {
    if (!ccpm_os_pool.used[i]) {
      ccpm_os_pool.used[i] = 1;
      memset(ccpm_os_pool.mem[i], 0, kBlockBytes);
      ++ccpm_ctxt.alloc_count;
      return ccpm_os_pool.mem[i];
    }
  }
  CCPM_LOG("ccpm_os_malloc: out of memory, size %d", size);
  return nullptr;
}

// Frees a block; a pointer that is not a live block of the pool is a broken invariant.
void ccpm_os_free(void* p) {
  if (!p) return;
  uintptr_t off = (uintptr_t)p - (uintptr_t)ccpm_os_pool.mem;
  A_ASSERT(off < sizeof(ccpm_os_pool.mem) && off % kBlockBytes == 0);
  uint32_t i = (uint32_t)(off / kBlockBytes);
  A_ASSERT(ccpm_os_pool.used[i]);
  ccpm_os_pool.used[i] = 0;
  --ccpm_ctxt.alloc_count;
}

// ---- key-value arrays ----------------------------------------------------------------
void ccpm_kv_put(uint8_t* arr, uint32_t index, uint32_t key, uint32_t value) {
  uint32_t item[3] = {key, 4, value};
  memcpy(arr + index * CCPM_KV_ITEM_BYTES, item, sizeof item);
}

bool ccpm_kv_get(const uint8_t* arr, uint32_t size, uint32_t index, uint32_t* key, uint32_t* value) {
  if (!arr || (uint64_t)(index + 1) * CCPM_KV_ITEM_BYTES > size) return false;
  uint32_t item[3];
  memcpy(item, arr + index * CCPM_KV_ITEM_BYTES, sizeof item);
  *key = item[0];
  *value = item[2];
  return true;
}

// ---- resource lookup and requests ------------------------------------------------------
ccpm_resource* ccpm_find_res(ccpm_mgr_ctxt* ctxt, uint32_t id) {
  for (ccpm_resource* r = ctxt->res_list; r; r = r->next)
    if (CCPM_RES_ID(ccpm_desc_type(r->desc)) == id) return r;
  return nullptr;
}

ccpm_resource* ccpm_get_resource_from_list(ccpm_mgr_ctxt* ctxt, uint32_t id) {
  ccpm_resource* r = ctxt ? ccpm_find_res(ctxt, id) : nullptr;
  if (r)
    CCPM_LOG("ccpm_get_resource_from_list success id: %d, name: %s", id, r->desc->name);
  else
    CCPM_LOG("ccpm_get_resource_from_list failed id: %d", id);
  return r;
}

bool ccpm_res_is_vector(const ccpm_resource* r) {
  uint32_t t = CCPM_RES_TYPE(ccpm_desc_type(r->desc));
  return t == CCPM_RES_BUS_ARB || t == CCPM_RES_MCA || t == CCPM_RES_ALC || (ccpm_desc_type(r->desc) & CCPM_RES_F_VECTOR);
}

static ccpm_req_node* ccpm_req_node_get(ccpm_resource* r, uint32_t requester) {
  for (ccpm_req_node* n = r->reqs; n; n = n->next)
    if (n->requester == requester) return n;
  auto* n = (ccpm_req_node*)ccpm_os_malloc(sizeof(ccpm_req_node));
  if (!n) return nullptr;
  n->requester = requester;
  n->next = r->reqs;
  r->reqs = n;
  return n;
}

// Records the requester's scalar value (newest requester first). Returns 0, or 1
// without a resource or when no node could be allocated.
uint32_t ccpm_resources_request(ccpm_resource* r, uint32_t requester, uint32_t value) {
  if (!r) return CCPM_INVALID_REQ;
  ccpm_req_node* n = ccpm_req_node_get(r, requester);
  if (!n) return CCPM_INVALID_REQ;
  n->value = value;
  return CCPM_SUCCESS;
}

// Copies the requester's vector into its node. Returns 0, or 1 for a missing
// resource or vector, or a vector that does not fit one block.
uint32_t ccpm_resources_vector_request(ccpm_resource* r, uint32_t requester, const void* vec, uint32_t size) {
  if (!r || !vec || !size) return CCPM_INVALID_REQ;
  ccpm_req_node* n = ccpm_req_node_get(r, requester);
  if (!n) return CCPM_INVALID_REQ;
  if (n->vec && n->vec_size < size) {
    ccpm_os_free(n->vec);
    n->vec = nullptr;
  }
  if (!n->vec) n->vec = (uint8_t*)ccpm_os_malloc(size);
  if (!n->vec) return CCPM_INVALID_REQ;
  memcpy(n->vec, vec, size);
  n->vec_size = size;
  __atomic_fetch_or(&r->desc->type, (uint32_t)CCPM_RES_F_VECTOR, __ATOMIC_RELAXED);
  return CCPM_SUCCESS;
}

static void ccpm_resolve_resources(ccpm_mgr_ctxt* ctxt, uint32_t mask) {
  for (ccpm_resource* r = ctxt->res_list; r; r = r->next)
    if ((mask >> CCPM_RES_ID(ccpm_desc_type(r->desc)) & 1) && r->ops->pre_aggregate) r->ops->pre_aggregate(r);
}

void ccpm_apply_resources(ccpm_mgr_ctxt* ctxt, uint32_t mask) {
  if (!ctxt) return;
  ccpm_resolve_resources(ctxt, mask);
  for (uint32_t id = 0; id <= CCPM_MAX_RES_ID; ++id) {
    if (!(mask >> id & 1)) continue;
    ccpm_resource* r = ccpm_find_res(ctxt, id);
    if (!r || !(ccpm_desc_type(r->desc) & CCPM_RES_F_CREATE)) continue;
    if (ccpm_res_is_vector(r)) {
      if (r->ops->handle_vector) r->ops->handle_vector(r);
    } else if (r->ops->apply && r->reqs) {
      r->ops->apply(r, r->reqs->value);
    }
  }
}

// ---- scalar resources --------------------------------------------------------------------
static void ccpm_cm_evt_cb(void* context, unsigned int event_type, void* data, unsigned int size) {
  A_ASSERT_LINE(data && size >= sizeof(uint32_t), LINE_EVT_NO_VALUE);
  uint32_t value;
  memcpy(&value, data, sizeof value);
  auto* ctxt = (ccpm_mgr_ctxt*)context;
  CCPM_LOG("ccpm_cm_evt_cb: event %d value 0x%x", event_type, value);
  if (ctxt && ctxt->cm_evt_cb) ctxt->cm_evt_cb(value);
}

static void ccpm_os_npa_res_ready_cb(void* context, unsigned int, void*, unsigned int) {
  auto* r = (ccpm_resource*)context;
  uint32_t id = CCPM_RES_ID(ccpm_desc_type(r->desc));
  if (ccpm_kept_clients[id]) {
    r->client = ccpm_kept_clients[id];
    ccpm_kept_clients[id] = nullptr;
  } else {
    r->client = npa_create_sync_client_ex(r->desc->name, "ccpm", r->desc->client_type, 0, nullptr);
  }
  if (!r->client) {
    CCPM_LOG("ccpm_os_npa_res_ready_cb: no client for %s", r->desc->name);
    return;
  }
  CCPM_LOG("ccpm_os_npa_res_ready_cb: client created for %s", r->desc->name);
  if (id == CCPM_RID_CONC_MGR && !r->type_state)
    r->type_state = npa_create_custom_event(r->desc->name, "ccpm_cm_evt", 0, nullptr, ccpm_cm_evt_cb, r->ctxt);
}

static void ccpm_os_init_npa_resource(ccpm_resource* r) {
  npa_resource_available_cb(r->desc->name, ccpm_os_npa_res_ready_cb, r);
}

static void ccpm_os_issue(ccpm_resource* r, uint32_t value) {
  if (ccpm_desc_type(r->desc) & CCPM_RES_ATTR_FIRE_FORGET) npa_set_request_attribute(r->client, NPA_REQUEST_FIRE_AND_FORGET);
  npa_issue_scalar_request(r->client, value);
}

static void ccpm_os_handle_npa_resource(ccpm_resource* r, uint32_t value) {
  if (!r->client) return;
  uint32_t t = ccpm_desc_type(r->desc);
  if (t & CCPM_RES_ATTR_ALWAYS) {
    ccpm_os_issue(r, value);
  } else if (value == r->state && !(t & CCPM_RES_ATTR_ISSUE_SAME)) {
    return;
  } else if (value == 0 && !(t & CCPM_RES_ATTR_ISSUE_SAME)) {
    npa_complete_request(r->client);
  } else {
    ccpm_os_issue(r, value);
  }
  r->state = value;
}

// A scalar resource that received a vector request (the concurrency manager)
// issues the newest requester's vector as it is.
static void ccpm_os_handle_npa_vector(ccpm_resource* r) {
  if (!r->client || !r->reqs || !r->reqs->vec) return;
  npa_issue_vector_request(r->client, r->reqs->vec_size / 4, (const npa_resource_state*)r->reqs->vec);
}

static void ccpm_os_handle_kdss_npa_resource(ccpm_resource* r, uint32_t value) {
  if (!r->client) return;
  npa_issue_scalar_request(r->client, value);
  npa_complete_request(r->client);
  r->state = value;
}

static void ccpm_os_handle_generic_clk_resource(ccpm_resource* r, uint32_t value) {
  CCPM_LOG("ccpm_os_handle_generic_clk_resource: %d", value);
  if (value == 1) ccpm_pfal_orisca_clk_init(r->ctxt);
  r->state = value;
}

static void ccpm_event_destroy(ccpm_resource* r) {
  if (!r->type_state) return;
  uint32_t id = CCPM_RES_ID(ccpm_desc_type(r->desc));
  if (id == CCPM_RID_CONC_MGR) {
    npa_destroy_custom_event((npa_event_handle)r->type_state);
    CCPM_LOG("ccpm_event_destroy event destroyed for %s", r->desc->name);
  } else if (id == CCPM_RID_THERMAL) {
    npa_destroy_event_handle((npa_event_handle)r->type_state);
    CCPM_LOG("ccpm_thermal_event_destroy t_event destroyed for %s", r->desc->name);
  }
  r->type_state = nullptr;
}

static void ccpm_os_destroy_npa_resource(ccpm_resource* r) {
  ccpm_event_destroy(r);
  if (!r->client) return;
  uint32_t id = CCPM_RES_ID(ccpm_desc_type(r->desc));
  if (id == CCPM_RID_DVR_PA) {
    ccpm_kept_clients[id] = r->client;
  } else if (id == CCPM_RID_TORQ && r->ctxt->hw_variant == 6) {
    npa_issue_scalar_request(r->client, 1);
    ccpm_kept_clients[id] = r->client;
  } else {
    npa_complete_request(r->client);
    npa_destroy_client(r->client);
  }
  r->client = nullptr;
}

static const ccpm_res_ops ccpm_ops_scalar = {ccpm_os_init_npa_resource, nullptr, ccpm_resources_request,
                                             ccpm_resources_vector_request, ccpm_os_handle_npa_resource,
                                             ccpm_os_handle_npa_vector, ccpm_os_destroy_npa_resource, ccpm_event_destroy};
static const ccpm_res_ops ccpm_ops_type4 = {nullptr, nullptr, ccpm_resources_request, nullptr, nullptr, nullptr, nullptr, nullptr};
static const ccpm_res_ops ccpm_ops_wlan_clk = {nullptr, nullptr, ccpm_resources_request, nullptr,
                                               ccpm_os_handle_generic_clk_resource, nullptr, nullptr, nullptr};
static const ccpm_res_ops ccpm_ops_dbg_clk = {ccpm_os_init_npa_resource, nullptr, ccpm_resources_request, nullptr,
                                              ccpm_os_handle_kdss_npa_resource, nullptr, ccpm_os_destroy_npa_resource, nullptr};

static const ccpm_res_ops* ccpm_ops_for_type(uint32_t type) {
  switch (type) {
    case CCPM_RES_SCALAR: return &ccpm_ops_scalar;
    case CCPM_RES_BUS_ARB: return &ccpm_ops_bus;
    case CCPM_RES_MCA: return &ccpm_ops_mca;
    case CCPM_RES_TYPE4: return &ccpm_ops_type4;
    case CCPM_RES_WLAN_CLK: return &ccpm_ops_wlan_clk;
    case CCPM_RES_ALC: return &ccpm_ops_alc;
    case CCPM_RES_DBG_CLK: return &ccpm_ops_dbg_clk;
    default: return nullptr;
  }
}

static void ccpm_create_resource_ext(ccpm_mgr_ctxt* ctxt, ccpm_res_desc* d) {
  const ccpm_res_ops* ops = ccpm_ops_for_type(CCPM_RES_TYPE(d->type));
  if (!ops || ccpm_find_res(ctxt, CCPM_RES_ID(d->type))) {
    CCPM_LOG("ccpm_creat_resource_ext failed %s", d->name);
    return;
  }
  auto* r = (ccpm_resource*)ccpm_os_malloc(sizeof(ccpm_resource));
  if (!r) return;
  r->desc = d;
  r->ctxt = ctxt;
  r->ops = ops;
  r->next = ctxt->res_list;
  ctxt->res_list = r;
  ++ctxt->num_res;
}

// ---- creation and removal ----------------------------------------------------------------
int ccpm_mgr_is_init(void) { return ccpm_ctxt.initialised; }

int ccpm_transient_state_supported(void) {
  ccpm_resource* r = ccpm_ctxt.initialised ? ccpm_find_res(&ccpm_ctxt, CCPM_RID_CONC_MGR) : nullptr;
  return r && r->client;
}

WLAN_BSS static ULogHandle ccpm_log_outside;

ULogHandle ccpm_log_get(void) {
  if (ccpm_ctxt.log) return ccpm_ctxt.log;
  if (!ccpm_log_outside &&
      ULogCore_LogCreate(&ccpm_log_outside, "CCPM User LOG", 4096, ULOG_MEMORY_LOCAL, ULOG_LOCK_OS,
                         ULOG_INTERFACE_REALTIME) != ULOG_SUCCESS)
    ccpm_log_outside = nullptr;
  return ccpm_log_outside;
}

static void ccpm_log_create(ULogHandle* h, const char* name, uint32_t size) {
  if (ULogCore_LogCreate(h, name, size, ULOG_MEMORY_LOCAL, ULOG_LOCK_OS, ULOG_INTERFACE_REALTIME) == ULOG_SUCCESS)
    ULogCore_HeaderSet(*h, "Content-Type: text/tagged-log-1.0;");
  else
    *h = nullptr;
}

uint32_t ccpm_mgr_init(uint32_t flags) {
  ccpm_mgr_ctxt* ctxt = &ccpm_ctxt;
  if (ctxt->initialised) return CCPM_SUCCESS;
  // The flag lives in the context: clear first, then mark it initialised.
  memset(ctxt, 0, sizeof *ctxt);
  ctxt->initialised = 1;
  ctxt->flags = flags;
  ccpm_log_create(&ctxt->log, "CCPM User LOG", 4096);
  ccpm_log_create(&ctxt->dbg_log, "CCPM User DEBUG LOG", 1024);
  ctxt->scratch = (char*)ccpm_os_malloc(250);
  ctxt->log_level = 2;
  CCPM_LOG("ccpm_mgr_init flags=0x%x", flags);
  ctxt->res_list = nullptr;
  ctxt->num_res = 0;
  ctxt->num_vres = 0;
  tovu_mutex_init(&ctxt->plat_mutex);
  tovu_mutex_lock(&ctxt->plat_mutex);
  memset(ctxt->ccvs_level, 0, sizeof ctxt->ccvs_level);
  tovu_mutex_unlock(&ctxt->plat_mutex);
  for (uint32_t i = 0; i < CCPM_NUM_RES_DESC; ++i)
    if (ccpm_res_desc_tbl[i].type & CCPM_RES_F_CREATE) ccpm_create_resource_ext(ctxt, &ccpm_res_desc_tbl[i]);
  for (ccpm_resource* r = ctxt->res_list; r; r = r->next)
    if (r->ops->init) r->ops->init(r);
  pm_create_vres(ctxt);
  ctxt->spm_mode = 0;
  memset(&ctxt->spm_params, 0, sizeof ctxt->spm_params);
  ctxt->spm_sleep = 0;
  tovu_mutex_init(&ctxt->ccvs_mutex);
  ctxt->mutexes_live = 1;
  ctxt->ccvs_kv[0] = (uint8_t*)ccpm_os_malloc(3 * CCPM_KV_ITEM_BYTES);
  for (int i = 1; i < 4; ++i) ctxt->ccvs_kv[i] = (uint8_t*)ccpm_os_malloc(5 * CCPM_KV_ITEM_BYTES);
  ccpm_attach_clients(ctxt);
  return CCPM_SUCCESS;
}

uint32_t ccpm_mgr_deinit(void) {
  ccpm_mgr_ctxt* ctxt = &ccpm_ctxt;
  if (!ctxt->initialised) return CCPM_SUCCESS;
  for (int i = 0; i < 4; ++i) {
    ccpm_os_free(ctxt->ccvs_kv[i]);
    ctxt->ccvs_kv[i] = nullptr;
  }
  tovu_mutex_destroy(&ctxt->ccvs_mutex);
  ccpm_detach_clients();
  ccpm_os_free(ctxt->scratch);
  ctxt->scratch = nullptr;
  pm_free_vres(ctxt);
  ccpm_resource* r = ctxt->res_list;
  while (r) {
    ccpm_resource* next = r->next;
    if (r->ops->destroy) r->ops->destroy(r);
    for (ccpm_req_node* n = r->reqs; n;) {
      ccpm_req_node* nn = n->next;
      ccpm_os_free(n->vec);
      ccpm_os_free(n);
      n = nn;
    }
    __atomic_fetch_and(&r->desc->type, ~(uint32_t)CCPM_RES_F_VECTOR, __ATOMIC_RELAXED);
    ccpm_os_free(r);
    r = next;
  }
  ctxt->res_list = nullptr;
  A_ASSERT_LINE(ctxt->alloc_count == 0, LINE_ALLOCS_LEFT);
  tovu_mutex_destroy(&ctxt->plat_mutex);
  memset(ctxt, 0, sizeof *ctxt);
  return CCPM_SUCCESS;
}

void ccpm_release_resource_events(void) {
  for (ccpm_resource* r = ccpm_ctxt.res_list; r; r = r->next)
    if (r->client && r->ops->event_destroy) r->ops->event_destroy(r);
}

void ccpm_npa_check_ldo_status(ccpm_mgr_ctxt* ctxt) {
  static const struct {
    uint32_t id;
    const char* null_msg;
    const char* false_msg;
  } checks[] = {
      {CCPM_RID_DVR_CORE, "ccpm_npa_check_ldo_status: NULL resource PM_RESOURCE_PMIC_DVR_CORE_R",
       "ccpm_npa_check_ldo_status: PM_RESOURCE_PMIC_DVR_CORE_R status is FALSE query_result.data.value %d"},
      {CCPM_RID_DVR_PA, "ccpm_npa_check_ldo_status: NULL resource PM_RESOURCE_PMIC_DVR_PA_R",
       "ccpm_npa_check_ldo_status: PM_RESOURCE_PMIC_DVR_PA_R status is FALSE query_result.data.value %d"},
  };
  for (const auto& c : checks) {
    ccpm_resource* r = ccpm_get_resource_from_list(ctxt, c.id);
    if (!r || !r->client) {
      CCPM_LOG(c.null_msg);
      continue;
    }
    npa_query_type q = {};
    if (npa_query_by_name(r->desc->name, 20480, &q) == NPA_QUERY_SUCCESS && q.data.value == 0)
      CCPM_LOG(c.false_msg, q.data.value);
  }
}

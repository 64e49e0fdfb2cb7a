// Vector resources of the clock and power manager: bus arbitration, MCA and
// ALC. Each aggregates the vote arrays of all its requesters (pre-aggregate)
// and issues the result as one NPA vector request (handle vector).
//
// Bus arbitration: per master/slave pair, average bandwidths add (64-bit),
// the largest instantaneous bandwidth wins and the smallest non-zero latency
// wins; only a change of some pair issues a vector.
// MCA: MPPS, CPP and ZD_CLK, each by its rule (all maximum here); only keys
// whose value changed since the last issue are sent.
// ALC: the idle time and FAL tolerance of the vote arrays.
#include <string.h>

#include "os/cmnos_assert.h"
#include "platform/ccpm/ccpm_i.h"
#include "platform/plat_soc.h"

// Folds the key/value votes of the requesters into per-resource state and hands the outcome to NPA
// clients as word vectors. All three resources follow one path: init registers for the NPA
// resource, the ready callback obtains r->client, the aggregate step writes its results into
// r->type_state, and the handle step reads them back and issues the request. Aggregation therefore
// has to run before handling, and both steps return early while type_state is null. A client can
// outlive a reset through ccpm_kept_clients, whereas type_state is freed at each reset.
CMNOS_ASSERT_FILE("ccpm_aggr.cpp");

// The lines the assert reasons report, named by the check.
enum : uint32_t {
  LINE_NO_CLIENT = 285,          // a resource without its bus client after taking it
  LINE_ARB_NO_CLIENT = 552,      // a bus arbitration update without the client
  LINE_CB_NO_CLIENT = 827,       // a client callback without the client
};

// Ownership moves to the caller: the slot is emptied as the client is handed out, so the slot and
// a resource never hold the same client through this function. With an empty slot a new
// synchronous client is created; the ready callbacks check the result for null.
static npa_client_handle ccpm_take_client(ccpm_resource* r) {
  uint32_t id = CCPM_RES_ID(ccpm_desc_type(r->desc));
  npa_client_handle c = ccpm_kept_clients[id];
  if (c) {
    ccpm_kept_clients[id] = nullptr;
    return c;
  }
  return npa_create_sync_client_ex(r->desc->name, "ccpm", r->desc->client_type, 0, nullptr);
}

// The bus and MCA clients stay with the platform over a de-init and are
// reused by the next init.
static void ccpm_keep_client(ccpm_resource* r) {
  // Without the null test, a reset of a resource that never got its client would overwrite a
  // client already kept in the slot.
  if (r->client) ccpm_kept_clients[CCPM_RES_ID(ccpm_desc_type(r->desc))] = r->client;
  r->client = nullptr;
}

// ---- bus arbitration --------------------------------------------------------------------
static void ccpm_pfal_bus_res_ready_cb(void* context, unsigned int, void*, unsigned int) {
  auto* r = (ccpm_resource*)context;
  auto* st = (ccpm_bus_state*)r->type_state;
  // The pair table is built once; if the callback runs again with the state in place, the pairs
  // and their last sent figures survive.
  if (!st) {
    st = (ccpm_bus_state*)ccpm_os_malloc(sizeof(ccpm_bus_state));
    if (!st) return;
    // dflt_kv is read as master, slave, master, slave, so dflt_kv_count counts pairs, not words.
    // The clamp also keeps num_pairs within the vector that ccpm_pfal_handle_bus_arb_resource
    // sizes by the same constant.
    uint32_t n = r->desc->dflt_kv_count < CCPM_BUS_MAX_PAIRS ? r->desc->dflt_kv_count : CCPM_BUS_MAX_PAIRS;
    for (uint32_t i = 0; i < n; ++i) {
      st->pairs[i].master = r->desc->dflt_kv[2 * i];
      st->pairs[i].slave = r->desc->dflt_kv[2 * i + 1];
      st->pairs[i].npa_index = i;
    }
    st->num_pairs = n;
    r->type_state = st;
  }
  r->client = ccpm_take_client(r);
  A_ASSERT_LINE(r->client, LINE_NO_CLIENT);
}

static void ccpm_pfal_init_bus_arb_resource(ccpm_resource* r) {
  npa_resource_available_cb(r->desc->name, ccpm_pfal_bus_res_ready_cb, r);
}

static void ccpm_pfal_bus_arb_pre_aggregate(ccpm_resource* r) {
  auto* st = (ccpm_bus_state*)r->type_state;
  if (!st) return;
  // The totals are rebuilt from nothing on each pass, so a vote that has gone or shrunk lowers the
  // result. Latency 0 means that no requester has set a limit.
  for (uint32_t i = 0; i < st->num_pairs; ++i) {
    st->pairs[i].ab = 0;
    st->pairs[i].ib = 0;
    st->pairs[i].lat = 0;
  }
  // A vote array is a sequence in which master and slave select a pair and the following bandwidth
  // and latency keys apply to it. Two requesters voting average 100 and 50, peak 200 and 300,
  // latency 0 and 40 on one pair give 150, 300 and 40.
  for (ccpm_req_node* n = r->reqs; n; n = n->next) {
    if (!n->vec || n->vec_size < CCPM_KV_ITEM_BYTES) continue;
    uint32_t mas = 0;
    ccpm_bus_pair* pair = nullptr;
    uint32_t key, val;
    for (uint32_t i = 0; ccpm_kv_get(n->vec, n->vec_size, i, &key, &val); ++i) {
      switch (key) {
        case CCPM_KEY_MAS:
          mas = val;
          // A new master drops the selected pair, so bandwidth keys that arrive before the next
          // slave key are ignored instead of being added to the previous pair.
          pair = nullptr;
          break;
        case CCPM_KEY_SLAV:
          pair = nullptr;
          for (uint32_t p = 0; p < st->num_pairs; ++p)
            if (st->pairs[p].master == mas && st->pairs[p].slave == val) pair = &st->pairs[p];
          break;
        case CCPM_KEY_ABW:
          if (pair) pair->ab += val;
          break;
        case CCPM_KEY_IBW:
          if (pair && val > pair->ib) pair->ib = val;
          break;
        case CCPM_KEY_LAT:
          if (pair && val && (!pair->lat || val < pair->lat)) pair->lat = val;
          break;
        default:
          break;
      }
    }
  }
}

static void ccpm_pfal_issue_bus_arb_update(ccpm_resource* r, const uint32_t* vec, uint32_t words) {
  A_ASSERT_LINE(r->client, LINE_ARB_NO_CLIENT);
  // The attribute is set again ahead of each request, so it must stay before the issue call.
  if (ccpm_desc_type(r->desc) & CCPM_RES_ATTR_FIRE_FORGET) npa_set_request_attribute(r->client, NPA_REQUEST_FIRE_AND_FORGET);
  npa_issue_vector_request(r->client, words, vec);
}

// One slot holds a header word, the instantaneous bandwidth as low and high word, the average
// bandwidth as low and high word, and the latency.
constexpr uint32_t kBusSlotWords = 6;

static void ccpm_pfal_handle_bus_arb_resource(ccpm_resource* r) {
  auto* st = (ccpm_bus_state*)r->type_state;
  if (!st) return;
  uint32_t vec[CCPM_BUS_MAX_PAIRS * kBusSlotWords] = {};
  uint32_t update_cnt = 0;
  for (uint32_t i = 0; i < st->num_pairs; ++i) {
    ccpm_bus_pair& p = st->pairs[i];
    // The comparison is against the figures of the last issued vector, yet one changed pair is
    // enough to send all of them: with four pairs the request is 24 words long.
    if (p.ab != p.cur_ab || p.ib != p.cur_ib || p.lat != p.cur_lat) {
      ++update_cnt;
      CCPM_LOG("+ccpm_pfal_bus_arb_update mas=0x%x, slv=0x%x, update_cnt: %d", p.master, p.slave, update_cnt);
    }
    if (p.npa_index >= CCPM_BUS_MAX_PAIRS) continue;
    uint32_t* s = &vec[p.npa_index * kBusSlotWords];
    // The shift by 20 multiplies by 1048576 before the split into two words: an instantaneous vote
    // of 100 becomes 0x6400000 in the low word and 0 in the high word.
    uint64_t ib = p.ib << 20, ab = p.ab << 20;
    s[0] = 0x10004;
    s[1] = (uint32_t)ib;
    s[2] = (uint32_t)(ib >> 32);
    s[3] = (uint32_t)ab;
    s[4] = (uint32_t)(ab >> 32);
    s[5] = p.lat;
  }
  if (!update_cnt) return;
  ccpm_pfal_issue_bus_arb_update(r, vec, st->num_pairs * kBusSlotWords);
  // The sent figures become the baseline of the next comparison, so voting the same totals again
  // issues nothing.
  for (uint32_t i = 0; i < st->num_pairs; ++i) {
    st->pairs[i].cur_ab = st->pairs[i].ab;
    st->pairs[i].cur_ib = st->pairs[i].ib;
    st->pairs[i].cur_lat = st->pairs[i].lat;
  }
}

static void ccpm_pfal_reset_bus_arb_resource(ccpm_resource* r) {
  ccpm_os_free(r->type_state);
  r->type_state = nullptr;
  ccpm_keep_client(r);
}

const ccpm_res_ops ccpm_ops_bus = {ccpm_pfal_init_bus_arb_resource, ccpm_pfal_bus_arb_pre_aggregate, nullptr,
                                   ccpm_resources_vector_request, nullptr, ccpm_pfal_handle_bus_arb_resource,
                                   ccpm_pfal_reset_bus_arb_resource, nullptr};

// ---- MCA --------------------------------------------------------------------------------
static void ccpm_mca_res_ready_cb(void* context, unsigned int, void*, unsigned int) {
  auto* r = (ccpm_resource*)context;
  r->client = ccpm_take_client(r);
  A_ASSERT_LINE(r->client, LINE_CB_NO_CLIENT);
}

static void ccpm_mca_init_resource(ccpm_resource* r) {
  auto* st = (ccpm_mca_state*)ccpm_os_malloc(sizeof(ccpm_mca_state));
  // Without state the callback is not registered either, so the resource stays without a client
  // and the later steps do nothing.
  if (!st) return;
  // The sent value starts at 0 as well, so a first result of 0 counts as already issued.
  st->keys[0] = {CCPM_KEY_MPPS, "MPPS", CCPM_AGGR_MAX, 0, 0, 0, 0};
  st->keys[1] = {CCPM_KEY_CPP, "CPP", CCPM_AGGR_MAX, 0, 0, 0, 0};
  st->keys[2] = {CCPM_KEY_ZCLK, "ZD_CLK", CCPM_AGGR_MAX, 0, 0, 0, 0};
  r->type_state = st;
  npa_resource_available_cb(r->desc->name, ccpm_mca_res_ready_cb, r);
}

static void ccpm_mca_aggregate(ccpm_resource* r) {
  auto* st = (ccpm_mca_state*)r->type_state;
  if (!st) return;
  for (ccpm_mca_key& k : st->keys) {
    // A minimum starts at the largest value so that the first vote replaces it; the other rules
    // start at 0.
    k.value = (k.rule & CCPM_AGGR_MIN) ? 0xffffffffu : 0;
    k.updated = 0;
  }
  for (ccpm_req_node* n = r->reqs; n; n = n->next) {
    uint32_t key, val;
    for (uint32_t i = 0; ccpm_kv_get(n->vec, n->vec_size, i, &key, &val); ++i) {
      ccpm_mca_key* k = nullptr;
      for (ccpm_mca_key& c : st->keys)
        if (c.key == key) k = &c;
      if (!k) {
        // An unknown key ends the whole pass, not just this vote array; what was merged before it
        // stays in the state.
        CCPM_LOG("Can't find key:(0x%x)", key);
        return;
      }
      if (k->rule & CCPM_AGGR_MAX) {
        if (val > k->value) k->value = val;
      } else if (k->rule & CCPM_AGGR_MIN) {
        if (val < k->value) k->value = val;
      } else if (k->rule & CCPM_AGGR_SUM) {
        k->value += val;
      } else if (k->rule & CCPM_AGGR_TABLE) {
        k->value = val;  // no lookup table is configured: the value itself
      } else {
        CCPM_LOG("Can't find aggregate function. key: %s", k->name);
        continue;
      }
      k->updated = 1;
    }
  }
}

static void ccpm_mca_issue_update(ccpm_resource* r) {
  auto* st = (ccpm_mca_state*)r->type_state;
  if (!st || platform_kvns_core_disabled()) return;
  if (!r->client) {
    CCPM_LOG("ccpm_mca_issue_update client is NULL");
    return;
  }
  uint32_t vec[CCPM_MCA_KEYS * 3];
  uint32_t n = 0;
  for (ccpm_mca_key& k : st->keys) {
    // A key that nobody voted in this pass is left out, and so is one whose result is unchanged.
    // If MPPS stays at 200 while CPP goes from 5 to 8, the vector holds the three words for CPP
    // alone.
    if (!k.updated || k.value == k.last) continue;
    CCPM_LOG("ccpm_mca_update_key:%s, val:0x%x", k.name, k.value);
    vec[n * 3] = k.key;
    // Each entry is key, value length in bytes, value, hence three words per key.
    vec[n * 3 + 1] = 4;
    vec[n * 3 + 2] = k.value;
    k.last = k.value;
    ++n;
  }
  if (n) npa_issue_vector_request(r->client, n * 3, vec);
}

static void ccpm_mca_handle_resource(ccpm_resource* r) { ccpm_mca_issue_update(r); }

static void ccpm_mca_reset_keys(ccpm_resource* r) {
  ccpm_os_free(r->type_state);
  r->type_state = nullptr;
  ccpm_keep_client(r);
}

const ccpm_res_ops ccpm_ops_mca = {ccpm_mca_init_resource, ccpm_mca_aggregate, nullptr, ccpm_resources_vector_request,
                                   nullptr, ccpm_mca_handle_resource, ccpm_mca_reset_keys, nullptr};

// ---- ALC --------------------------------------------------------------------------------
static void ccpm_alc_res_ready_cb(void* context, unsigned int, void*, unsigned int) {
  auto* r = (ccpm_resource*)context;
  r->client = ccpm_take_client(r);
  if (!r->client) CCPM_LOG("ccpm_alc_res_ready_cb: no client for %s", r->desc->name);
}

static void ccpm_init_alc_resource(ccpm_resource* r) {
  r->type_state = ccpm_os_malloc(sizeof(ccpm_alc_state));
  npa_resource_available_cb(r->desc->name, ccpm_alc_res_ready_cb, r);
}

// The last array that carries a key decides its value. Nothing is cleared first, so a key missing
// from all arrays keeps its earlier value.
static void ccpm_alc_aggregate(ccpm_resource* r) {
  auto* st = (ccpm_alc_state*)r->type_state;
  if (!st) return;
  for (ccpm_req_node* n = r->reqs; n; n = n->next) {
    uint32_t key, val;
    for (uint32_t i = 0; ccpm_kv_get(n->vec, n->vec_size, i, &key, &val); ++i) {
      if (key == CCPM_KEY_IDLE) st->idle = val;
      if (key == CCPM_KEY_FAL) st->fal = val;
    }
  }
}

static void ccpm_handle_alc_resource(ccpm_resource* r) {
  auto* st = (ccpm_alc_state*)r->type_state;
  if (!st || !r->client) return;
  // Both values go out on each call, with no comparison against what was sent before.
  uint32_t vec[6] = {CCPM_KEY_IDLE, 4, st->idle, CCPM_KEY_FAL, 4, st->fal};
  npa_issue_vector_request(r->client, 6, vec);
}

static void ccpm_destroy_alc_resource(ccpm_resource* r) {
  // Unlike the bus and MCA clients, this one is destroyed at reset, so the next init has to create
  // another.
  if (r->client) npa_destroy_client(r->client);
  r->client = nullptr;
  ccpm_os_free(r->type_state);
  r->type_state = nullptr;
}

const ccpm_res_ops ccpm_ops_alc = {ccpm_init_alc_resource, ccpm_alc_aggregate, nullptr, ccpm_resources_vector_request,
                                   nullptr, ccpm_handle_alc_resource, ccpm_destroy_alc_resource, nullptr};

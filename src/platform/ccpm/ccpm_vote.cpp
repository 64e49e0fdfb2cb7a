// Clock and power manager votes: the two clients ("PLATFORM_CLIENT" and
// "SPM"), the power-mode table that maps an operating mode onto votes of the
// virtual resources, the updaters and resolvers that turn those votes into
// requests on the physical resources, the PMIC rail rules, and the CCVS
// votes (processor clock and bus bandwidth) combined over the clients.
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/wlan_data.h"
#include "platform/ccpm/ccpm_i.h"
#include "platform/plat_ctxt.h"
#include "platform/plat_soc.h"

// Turns client requests into votes on virtual resources and then into requests on physical ones. A
// power-mode request picks a row of kTuples, runs the updater of the selected virtual resources
// and, where a vote changed, the resolver, which returns a mask of the physical resources it
// reached. CCVS requests skip the updaters: they are combined over two client slots, compared with
// the last combination and sent as key/value messages. Both paths end by handing their mask to
// ccpm_apply_resources. The shared state lives in the manager context, so clients must be attached
// and the virtual resources created before votes can have an effect.
CMNOS_ASSERT_FILE("ccpm_vote.cpp");
// Handed to A_ASSERT_LINE as a fixed number, so the reported line does not move when the code
// above the assertion changes.
constexpr uint32_t LINE_PLAT_REQ_NO_CLIENT = 161;   // a platform voltage request without its client

WLAN_DATA ccpm_client ccpm_clients[2] = {
    {"PLATFORM_CLIENT", CCPM_CLIENT_KIND_PLATFORM, 0, nullptr},
    {"SPM", CCPM_CLIENT_KIND_SPM, 1, nullptr},
};

// The ids run opposite to the array order: id 1 is the platform client in slot 0 and id 0 is the
// SPM client in slot 1. Any other id gives null.
ccpm_client* ccpm_get_client(uint32_t id, const char*, uint32_t) {
  if (id == 1) return &ccpm_clients[0];
  if (id == 0) return &ccpm_clients[1];
  return nullptr;
}

// The vote entry points check client->ctxt and refuse a client whose pointer is null, so this call
// is what opens the two clients for voting and ccpm_detach_clients is what closes them.
void ccpm_attach_clients(ccpm_mgr_ctxt* ctxt) {
  for (ccpm_client& c : ccpm_clients) c.ctxt = ctxt;
}

void ccpm_detach_clients(void) {
  for (ccpm_client& c : ccpm_clients) c.ctxt = nullptr;
}

void ccpm_register_cm_event_cb(void (*cb)(uint32_t value)) { ccpm_ctxt.cm_evt_cb = cb; }

// ---- names in the vote summaries (each with its trailing blank) ---------------------------
static const char* const kModeNames[] = {"DISABLED ", "HI_PERF ", "LOW_PERF ", "SCAN ", "IMPS ",
                                         "HW_DTIM ", "PLATFORM_INIT ", "PLATFORM_INIT_CLK ", "AUX "};
static const char* const kReqNames[] = {"REQ_INIT ", "REQ_START ", "REQ_STOP ", "REQ_GOTO_SLEEP ", "REQ_WAKE_UP ", "REQ_UPDATE "};
static const char* const kBandNames[] = {"900MHZ ", "2.4G ", "5G ", "60G "};
static const char* const kBwNames[] = {"BW_5MHz ", "BW_10MHz ", "BW_20MHz ", "BW_40MHz ", "BW_80MHz ", "BW_160MHz "};
static const char* const kCcvsNames[] = {"CCVS_REQ_NONE ", "CCVS_FULL_REQ ", "CCVS_RELEASE_REQ "};
template <size_t N>
static const char* name_of(const char* const (&names)[N], uint32_t i) {
  // The array reference keeps the length N, so an index past the table gives a printable name
  // instead of a read beyond its end. Raw request and parameter values can therefore be passed in.
  return i < N ? names[i] : "UNKNOWN ";
}

// ---- power-mode table ----------------------------------------------------------------------
namespace {
// One row of the table. The first four words are the key compared by ccpm_find_tuple, and the rest
// are the votes and array values that ccpm_handle_vres_opmode hands out. The rows are filled by
// position, so a new field must keep this order in them.
struct ccpm_tuple {
  uint32_t mode, match_bw, match_ul, match_dl;
  uint32_t latency, fal, idle, cpu_busy, tcm, pmic, stats;
};
// The row numbers matter, because kModeTuple refers to rows by index: inserting or moving a row
// means updating that array too. As an example, row 8 serves mode 1 with bandwidth 3 and gives
// latency 1, fal 500, idle 10000, cpu_busy 1, tcm 0, pmic 1 and stats 1. The pmic column is the
// vote V that the PMIC rules start from and takes the values 0, 1 and 2.
constexpr ccpm_tuple kTuples[] = {
    {6, 0, 0, 0, 2, 500, 10000, 1, 0, 1, 1},     {7, 0, 0, 0, 2, 500, 10000, 1, 0, 1, 1},
    {9, 0, 0, 0, 0, 12500, 10000, 0, 0, 2, 0},   {8, 0, 0, 0, 9200, 12500, 10000, 0, 0, 2, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},           {4, 2, 0, 0, 200, 500, 10000, 1, 0, 1, 1},
    {5, 2, 0, 0, 2, 12500, 10000, 0, 0, 1, 1},   {3, 2, 0, 0, 5, 500, 10000, 1, 0, 1, 1},
    {1, 3, 0, 0, 1, 500, 10000, 1, 0, 1, 1},     {2, 4, 0, 0, 200, 500, 10000, 1, 0, 1, 1},
};
// Tuple by operating mode when no row matches all words.
constexpr int kModeTuple[] = {4, 8, 9, 7, 5, 6, 0, 1, 3, 2};
// STAT value of the wlan_mode vote by operating mode.
constexpr uint32_t kModeStat[] = {0, 2, 2, 2, 1, 6, 2, 2, 6, 6};
// Lies outside the possible bucket indexes, so callers can tell a rate beyond the last limit from
// a real bucket.
constexpr uint32_t kBucketInvalid = 0xffffffffu;
}  // namespace

// An exact match on mode, bandwidth and both rates wins; otherwise the mode alone decides. Mode 1
// with bandwidth 2 matches no row, so kModeTuple[1] gives row 8, the same row that bandwidth 3
// finds directly. A mode of 10 or more without a row gives -1, which the caller must check before
// indexing kTuples.
int ccpm_find_tuple(const ccpm_state_params* s) {
  for (size_t i = 0; i < sizeof kTuples / sizeof kTuples[0]; ++i) {
    const ccpm_tuple& t = kTuples[i];
    if (t.mode == s->mode && t.match_bw == s->bandwidth && t.match_ul == s->ul_rate && t.match_dl == s->dl_rate)
      return (int)i;
  }
  if (s->mode < sizeof kModeTuple / sizeof kModeTuple[0]) return kModeTuple[s->mode];
  return -1;
}

// The bucket is the index of the first limit strictly above the rate, so a limit itself belongs to
// the next bucket: 499 gives 0, 500 gives 1 and 74999 gives 6. From 75000 on the result is
// kBucketInvalid. The limits must stay in ascending order for the first hit to be the right one.
uint32_t ccpm_rate_bucket_ul(uint32_t v) {
  static const uint32_t limits[] = {500, 1000, 5000, 10000, 25000, 50000, 75000};
  for (uint32_t i = 0; i < sizeof limits / sizeof limits[0]; ++i)
    if (v < limits[i]) return i;
  return kBucketInvalid;
}

// Works like ccpm_rate_bucket_ul, but with its own limits, so the two indexes are not comparable:
// a rate of 500 is bucket 2 here and bucket 1 there.
uint32_t ccpm_rate_bucket_dl(uint32_t v) {
  static const uint32_t limits[] = {100, 500, 1000, 5000, 10000, 25000, 50000, 75000, 90000};
  for (uint32_t i = 0; i < sizeof limits / sizeof limits[0]; ++i)
    if (v < limits[i]) return i;
  return kBucketInvalid;
}

// ---- updaters --------------------------------------------------------------------------------
static bool ccpm_vres_min_updater(ccpm_vres* v, uint32_t vote, const ccpm_state_params*) {
  // An unchanged vote returns false, and the caller then leaves out the resolver, so the physical
  // resources see no repeated request. No minimum is computed: the new vote simply replaces the
  // old one.
  if (vote == v->vote) {
    CCPM_LOG("ccpm_vres_simple_updater:Vres update of %s not required", v->name);
    return false;
  }
  v->vote = vote;
  CCPM_LOG("ccpm_vres_min_updater:Vres state of %s updated  ", v->name);
  return true;
}

static bool ccpm_vres_mode_updater(ccpm_vres* v, uint32_t vote, const ccpm_state_params* s) {
  ccpm_mgr_ctxt* ctxt = v->ctxt;
  // The message is built in a local array first so that it can be compared with the last one kept
  // in the context. The comparison covers the encoded bytes, which means the items must keep their
  // positions from call to call.
  uint8_t arr[sizeof ctxt->wlan_mode_kv];
  uint32_t ul = ccpm_rate_bucket_ul(s->ul_rate), dl = ccpm_rate_bucket_dl(s->dl_rate);
  ccpm_kv_put(arr, 0, CCPM_KEY_STAT, s->mode < 10 ? kModeStat[s->mode] : 0);
  ccpm_kv_put(arr, 1, CCPM_KEY_TECH, s->tech);
  ccpm_kv_put(arr, 2, CCPM_KEY_RFBW, s->bandwidth);
  // kBucketInvalid must not travel in the message, so a rate beyond the table is sent as 0.
  ccpm_kv_put(arr, 3, CCPM_KEY_UL, ul == kBucketInvalid ? 0 : ul);
  ccpm_kv_put(arr, 4, CCPM_KEY_DL, dl == kBucketInvalid ? 0 : dl);
  v->vote = vote;
  // The change test looks at the message and not at the vote, because the vote for this resource
  // is the constant 1. The comparison has to come before the copy, or it would find two equal
  // arrays.
  bool changed = memcmp(arr, ctxt->wlan_mode_kv, sizeof arr) != 0;
  memcpy(ctxt->wlan_mode_kv, arr, sizeof arr);
  v->array = ctxt->wlan_mode_kv;
  v->array_size = sizeof ctxt->wlan_mode_kv;
  return changed;
}

// The ALC array itself is filled by the power-mode request before the call.
static bool ccpm_vres_alc_updater(ccpm_vres* v, uint32_t vote, const ccpm_state_params*) {
  // There is no comparison here, so the resolver runs on each request that selects this resource,
  // even when idle time and tolerance are the same as before.
  v->vote = vote;
  v->array = v->ctxt->alc_kv;
  v->array_size = sizeof v->ctxt->alc_kv;
  return true;
}

// PMIC sub-votes of vote V for the state parameters (see the rules of each rail).
static bool ccpm_vres_pmic_updater(ccpm_vres* v, uint32_t V, const ccpm_state_params* s) {
  ccpm_mgr_ctxt* c = v->ctxt;
  // Starts at zero and is indexed by physical resource id. Rails left out of the mask keep a 0
  // here, which makes the memcmp at the end depend only on votes that were really placed.
  uint32_t votes[CCPM_MAX_RES_ID + 1] = {};
  uint32_t mask = 0;
  const uint32_t W = c->rail_mode, P = c->plat_mode, A = c->rail_mode2, B = s->vbatt;
  const uint32_t mode = s->mode, band = s->band, chains = s->chain_mask;
  // Records the value together with the mask bit. The bit is needed because 0 is a real vote: the
  // resolver requests a rail voted 0, but leaves alone one that was not put at all.
  auto put = [&](uint32_t id, uint32_t val) {
    votes[id] = val;
    mask |= 1u << id;
  };

  // Vote 0 switches the value to 0; otherwise a rail mode above 1 selects 2 and a lower one
  // selects 1. For example, V=1, W=0, B=1, P=0 in mode 1, with rail_skip 0 and aux_mode not 5,
  // gives core and TORQ 1, DVR_PA 5, both antenna and SOC_5 votes 1, and DVR_PA_2 5.
  uint32_t core = V == 0 ? 0 : (W > 1 ? 2 : 1);
  if (!(c->rail_skip & 1)) put(CCPM_RID_DVR_CORE, core);
  put(CCPM_RID_TORQ, core);

  uint32_t pa = 0;
  // The battery level matters only for V=1. With W up to 1, levels 2, 1 and anything else give 1,
  // 5 and 2. With a higher W the two named platform checks pass the level through as the vote,
  // while other platforms translate 2, 1 and anything else into 2, 3 and 4.
  if (V == 1 && W <= 1) {
    pa = B == 2 ? 1 : B == 1 ? 5 : 2;
  } else if (V == 1) {
    if (platform_soc_is_variant_b() || platform_soc_is_family4())
      pa = B;
    else
      pa = B == 2 ? 2 : B == 1 ? 3 : 4;
  } else if (V == 2) {
    pa = W <= 1 ? 1 : (platform_soc_is_variant_b() ? 5 : 2);
  }
  put(CCPM_RID_DVR_PA, pa);

  uint32_t ant = 0;
  // The alternative antenna vote depends on the rail mode: 4 while W is 0, and 2 once it is set.
  // The value 1 is used whenever the platform mode does not call for the alternative.
  uint32_t ant_hi = W ? 2 : 4;
  if (mode >= 1 && mode <= 7) {
    ant = P == 0 ? 1 : ant_hi;
  } else if (mode == 8 || mode == 9) {
    // In modes 8 and 9 the platform mode decides, partly together with band and chains. P=3 takes
    // the alternative only on band 2, and P=2 only on band 1 with a chain mask above 1. A mask of
    // 3 qualifies and a mask of 1 does not. P=0 stays at 1, and the other platform modes take the
    // alternative without further conditions.
    bool hi = (P != 0 && P != 2 && P != 3) || (P == 3 && band == 2) || (P == 2 && band == 1 && chains > 1);
    ant = hi ? ant_hi : 1;
  }
  put(CCPM_RID_ANT_SWITCH, ant);

  // Bit 2 of rail_skip removes this rail from the mask entirely, just as bit 0 does for DVR_CORE.
  // Skipping is different from voting 0, since the resolver then sends no request for the rail.
  if (!(c->rail_skip & 4)) {
    uint32_t pa2;
    if (V == 0) {
      // The order of the tests matters: vote 0 comes before the aux_mode case, so the rail goes to
      // 0 regardless of that mode. After it, aux_mode 5 overrides the battery and SoC rules below.
      pa2 = 0;
    } else if (c->aux_mode == 5) {
      pa2 = W <= 1 ? 2 : (V == 2 ? 2 : 4);
    } else if (V == 1) {
      pa2 = W <= 1 ? (B == 0 ? 2 : B == 2 ? 1 : 5) : (B == 0 ? 4 : B == 2 ? 2 : 3);
    } else {
      pa2 = W > 1 ? (g_plat_ctxt.soc_id == 400 ? 2 : 1) : 3;
    }
    put(CCPM_RID_DVR_PA_2, pa2);
  }

  // The rail mode decides which extra rails take part. W=2 adds ACTIVITY and, unless rail_mode2 is
  // 2, the second antenna switch; W=3 adds neither these nor SOC_5; other values add SOC_5 alone.
  if (W == 2) {
    // This vote does not rise with V: 2 maps to 1, 1 maps to 2 and anything else to 0.
    put(CCPM_RID_ACTIVITY, V == 2 ? 1 : V == 1 ? 2 : 0);
    if (A != 2) {
      uint32_t ant2 = 0;
      if (mode >= 1 && mode <= 5)
        ant2 = (P == 0 || P == 3) ? 1 : 2;
      else if (mode == 6 || mode == 7)
        ant2 = P ? 2 : 1;
      else if (mode == 8 || mode == 9)
        ant2 = P == 1 ? 2 : ((P == 2 || P == 4) && band == 1) ? (chains > 1 ? 2 : 1) : 1;
      put(CCPM_RID_ANT_SWITCH_2, ant2);
    }
  } else if (W != 3) {
    put(CCPM_RID_SOC_5, V == 1 ? 1 : 0);
  }

  v->vote = V;
  // The mask is compared as well as the votes, because a rail that joins or leaves the set with
  // the value 0 changes nothing in the array. Both are stored afterwards, since the resolver reads
  // them from the context and takes nothing from v->vote.
  bool changed = mask != c->pmic_mask || memcmp(votes, c->pmic_votes, sizeof votes) != 0;
  memcpy(c->pmic_votes, votes, sizeof votes);
  c->pmic_mask = mask;
  return changed;
}

// ---- resolvers -------------------------------------------------------------------------------
static uint32_t ccpm_vres_simple_resolve(ccpm_vres* v) {
  // Gathers a bit for each physical resource whose request succeeded. The request alone does not
  // finish the job: the mask goes back to ccpm_handle_vres_opmode, which applies the resources
  // together at the end.
  uint32_t mask = 0;
  for (uint8_t id : v->phys) {
    if (id == CCPM_RES_NONE) continue;
    ccpm_resource* r = ccpm_find_res(v->ctxt, id);
    if (!r) continue;
    // A scalar vote cannot be handed to a resource that takes arrays, so such a pairing is logged
    // and passed over while the remaining ones still get their vote.
    if (ccpm_res_is_vector(r)) {
      CCPM_LOG("ccpm_vres_simple_resolve UNEXPECTED name:%s, tech:%x", r->desc->name, v->vote);
      continue;
    }
    if (ccpm_resources_request(r, v->type & 0x3f, v->vote) == CCPM_SUCCESS) mask |= 1u << id;
  }
  return mask;
}

static uint32_t ccpm_vres_vector_resolve(ccpm_vres* v) {
  uint32_t mask = 0;
  for (uint8_t id : v->phys) {
    if (id == CCPM_RES_NONE) continue;
    ccpm_resource* r = ccpm_find_res(v->ctxt, id);
    // Sends the array that the updater left in v->array, so the updater must have run first. A
    // resource that cannot be found or whose request fails adds no bit to the mask.
    if (r && ccpm_resources_vector_request(r, v->type & 0x3f, v->array, v->array_size) == CCPM_SUCCESS)
      mask |= 1u << id;
  }
  return mask;
}

static uint32_t ccpm_vres_pmic_resolve(ccpm_vres* v) {
  ccpm_mgr_ctxt* c = v->ctxt;
  uint32_t mask = 0;
  for (uint32_t id = 0; id <= CCPM_MAX_RES_ID; ++id) {
    // Walks the mask built by ccpm_vres_pmic_updater in place of v->phys, because the set of rails
    // changes with the rail modes and cannot be fixed in kVres.
    if (!(c->pmic_mask >> id & 1)) continue;
    ccpm_resource* r = ccpm_find_res(c, id);
    if (!r) continue;  // no such rail on this platform (id 5)
    if (ccpm_resources_request(r, v->type & 0x3f, c->pmic_votes[id]) == CCPM_SUCCESS) mask |= 1u << id;
  }
  return mask;
}

// ---- virtual resources -------------------------------------------------------------------------
namespace {
// In type, the low six bits are the resource id and further flags select updater and resolver. In
// phys_mask, bit n stands for physical resource n, so 1u << 12 | 1u << 16 links ori_clk to
// resources 12 and 16.
struct ccpm_vres_def {
  const char* name;
  uint32_t type;
  uint32_t phys_mask;
};
// The four ccvs entries have neither updater nor resolver, since the CCVS code sends its messages
// itself; they must still exist because ccpm_get_vres is asked for them before a message goes out.
// The entry order is also the order in which votes are updated and resolved.
constexpr ccpm_vres_def kVres[CCPM_NUM_VRES] = {
    {"pmic", CCPM_VRES_PMIC | CCPM_VRES_UPD_PMIC | CCPM_VRES_RES_PMIC, 0},
    {"latency", CCPM_VRES_LATENCY | CCPM_VRES_UPD_MIN | CCPM_VRES_RES_SIMPLE, 1u << 3},
    {"ori_clk", CCPM_VRES_ORI_CLK | CCPM_VRES_UPD_MIN | CCPM_VRES_RES_SIMPLE, 1u << 12 | 1u << 16},
    {"wlan_mode", CCPM_VRES_WLAN_MODE | CCPM_VRES_UPD_MODE | CCPM_VRES_RES_VECTOR, 1u << 11},
    {"icb_alc", CCPM_VRES_ICB_ALC | CCPM_VRES_UPD_ALC | CCPM_VRES_RES_VECTOR, 1u << 13},
    {"cpu_busy", CCPM_VRES_CPU_BUSY | CCPM_VRES_UPD_MIN | CCPM_VRES_RES_SIMPLE, 1u << 14},
    {"cpu_tcm", CCPM_VRES_CPU_TCM | CCPM_VRES_UPD_MIN | CCPM_VRES_RES_SIMPLE, 1u << 15},
    {"ccvs_mac0", CCPM_VRES_CCVS_MAC0, 0},
    {"ccvs_mac0_hw", CCPM_VRES_CCVS_MAC0_HW, 0},
    {"ccvs_mac0_zd_orisca", CCPM_VRES_CCVS_ZD_ORISCA, 0},
    {"ccvs_mac0_zd_ddr", CCPM_VRES_CCVS_ZD_DDR, 0},
    {"mcpm_stats", CCPM_VRES_MCPM_STATS | CCPM_VRES_UPD_MIN | CCPM_VRES_RES_SIMPLE, 1u << 17},
    {"conc_mgr", CCPM_VRES_CONC_MGR | CCPM_VRES_UPD_MIN | CCPM_VRES_RES_SIMPLE, 1u << 18},
};
}  // namespace

void pm_create_vres(ccpm_mgr_ctxt* ctxt) {
  ctxt->num_vres = 0;
  for (const ccpm_vres_def& d : kVres) {
    auto* v = (ccpm_vres*)ccpm_os_malloc(sizeof(ccpm_vres));
    // A failed allocation drops just this resource. The list stays dense because num_vres advances
    // only on success, so the loops over it need no null check.
    if (!v) continue;
    v->name = d.name;
    v->type = d.type;
    if (d.type & CCPM_VRES_UPD_MIN) v->updater = ccpm_vres_min_updater;
    if (d.type & CCPM_VRES_UPD_MODE) v->updater = ccpm_vres_mode_updater;
    if (d.type & CCPM_VRES_UPD_ALC) v->updater = ccpm_vres_alc_updater;
    if (d.type & CCPM_VRES_UPD_PMIC) v->updater = ccpm_vres_pmic_updater;
    if (d.type & CCPM_VRES_RES_SIMPLE) v->resolver = ccpm_vres_simple_resolve;
    if (d.type & CCPM_VRES_RES_VECTOR) v->resolver = ccpm_vres_vector_resolve;
    if (d.type & CCPM_VRES_RES_PMIC) v->resolver = ccpm_vres_pmic_resolve;
    uint32_t slot = 0;
    // Unpacks the mask into the three slots of phys in ascending id order and fills the rest with
    // CCPM_RES_NONE. An entry with more than three bits would lose its highest ids.
    for (uint32_t id = 0; id <= CCPM_MAX_RES_ID; ++id)
      if ((d.phys_mask >> id & 1) && slot < 3) v->phys[slot++] = (uint8_t)id;
    while (slot < 3) v->phys[slot++] = CCPM_RES_NONE;
    v->ctxt = ctxt;
    ctxt->vres_list[ctxt->num_vres++] = v;
  }
}

void pm_free_vres(ccpm_mgr_ctxt* ctxt) {
  for (uint32_t i = 0; i < ctxt->num_vres; ++i) {
    ccpm_os_free(ctxt->vres_list[i]);
    ctxt->vres_list[i] = nullptr;
  }
  ctxt->num_vres = 0;
  // The remembered messages and votes are cleared with the resources. Otherwise the first request
  // after a new pm_create_vres could compare equal to the old contents, and its resolver would be
  // skipped.
  memset(ctxt->wlan_mode_kv, 0, sizeof ctxt->wlan_mode_kv);
  memset(ctxt->alc_kv, 0, sizeof ctxt->alc_kv);
  memset(ctxt->pmic_votes, 0, sizeof ctxt->pmic_votes);
  ctxt->pmic_mask = 0;
}

// A linear search by the six id bits. It returns null for an id whose allocation failed, so
// callers have to check.
ccpm_vres* ccpm_get_vres(ccpm_mgr_ctxt* ctxt, uint32_t id) {
  for (uint32_t i = 0; i < ctxt->num_vres; ++i)
    if ((ctxt->vres_list[i]->type & 0x3f) == id) return ctxt->vres_list[i];
  return nullptr;
}

// ---- power-mode request ------------------------------------------------------------------------
void ccpm_handle_vres_opmode(ccpm_client* client, const ccpm_state_params* s, uint32_t vres_mask) {
  if (!s || !client || !client->ctxt) {
    CCPM_LOG("ccpm_handle_vres_opmode: Mode is NULL/num of requests is incorrect");
    return;
  }
  ccpm_mgr_ctxt* ctxt = client->ctxt;
  CCPM_LOG("ccpm_handle_vres_opmode: client %d, mode %d, band %d, chain_mask %d", s->tech, s->mode, s->band,
           s->chain_mask);
  int ti = ccpm_find_tuple(s);
  if (ti < 0) {
    CCPM_LOG("ccpm_handle_vres_opmode: No matching records in look up table");
    return;
  }
  const ccpm_tuple& t = kTuples[ti];
  // Collects the results of the resolvers, so that a physical resource reached by several virtual
  // ones is named once in the final ccpm_apply_resources call.
  uint32_t phys_mask = 0;
  for (uint32_t i = 0; i < ctxt->num_vres; ++i) {
    ccpm_vres* v = ctxt->vres_list[i];
    uint32_t id = v->type & 0x3f;
    // Bits of vres_mask are virtual resource ids, not list positions. A resource left out keeps
    // its previous vote and makes no new request.
    if (!(vres_mask >> id & 1)) {
      CCPM_LOG("ccpm_handle_vres_opmode: update and resolve function not called for %s ", v->name);
      continue;
    }
    if (!v->updater) continue;
    uint32_t vote;
    switch (id) {
      case CCPM_VRES_LATENCY: vote = t.latency; break;
      case CCPM_VRES_ORI_CLK:
      case CCPM_VRES_WLAN_MODE:
      case CCPM_VRES_ICB_ALC: vote = 1; break;
      case CCPM_VRES_PMIC: vote = t.pmic; break;
      case CCPM_VRES_CPU_BUSY: vote = t.cpu_busy; break;
      case CCPM_VRES_CPU_TCM: vote = t.tcm; break;
      case CCPM_VRES_MCPM_STATS: vote = t.stats; break;
      default:
        // An id without a case above ends the whole request before ccpm_apply_resources, so a mask
        // must not select a resource that has an updater but no case, such as CONC_MGR.
        CCPM_LOG("ccpm_handle_vres_opmode: New vote returned from vres layer is invalid vres_id: %d ", id);
        return;
    }
    // Must happen before the updater call, which only points v->array at this buffer. A client
    // value is used when its own flag is set; otherwise the row supplies the default, so idle time
    // and tolerance can come from different sources.
    if (id == CCPM_VRES_ICB_ALC) {
      ccpm_kv_put(ctxt->alc_kv, 0, CCPM_KEY_IDLE, (s->flags & CCPM_SPM_FLAG_IDLE_VALID) ? s->idle_time : t.idle);
      ccpm_kv_put(ctxt->alc_kv, 1, CCPM_KEY_FAL, (s->flags & CCPM_SPM_FLAG_FAL_VALID) ? s->fal_tolerance : t.fal);
    }
    if (v->updater(v, vote, s) && v->resolver) phys_mask |= v->resolver(v);
  }
  CCPM_LOG("ccpm_handle_vres_opmode: physical resource mask 0x%x", phys_mask);
  ccpm_apply_resources(ctxt, phys_mask);
}

static uint32_t ccpm_client_platform_update(ccpm_client* client, uint32_t mode, uint32_t request) {
  if (request > CCPM_REQ_UPDATE) return CCPM_INVALID_REQ;
  ccpm_state_params s = {};
  uint32_t mask;
  // Stop and sleep requests ignore the caller's mode and vote as CCPM_MODE_SLEEP.
  if (request == CCPM_REQ_STOP || request == CCPM_REQ_GOTO_SLEEP) {
    s.mode = CCPM_MODE_SLEEP;
    mask = 5;
  } else {
    s.mode = mode;
    // Selects which virtual resources the vote touches: mode 0 only id 0, the clock init mode only
    // id 1, and the others ids 0 and 2 (5 is binary 101). The rest keep the votes placed earlier.
    mask = mode == 0 ? 1 : mode == CCPM_MODE_PLATFORM_INIT_CLK ? 2 : 5;
  }
  s.vbatt = client->ctxt->vbatt;
  ccpm_handle_vres_opmode(client, &s, mask);
  return CCPM_SUCCESS;
}

static uint32_t ccpm_client_wlan_update(ccpm_client* client, uint32_t mode, uint32_t request,
                                        const ccpm_spm_req_params* p) {
  ccpm_mgr_ctxt* c = client->ctxt;
  if (request > CCPM_REQ_UPDATE) return CCPM_INVALID_REQ;
  // Comes after the range check, so a rejected request leaves the remembered SPM state as it was.
  // The sleep mark is then set again only by a sleep request.
  c->spm_sleep = 0;
  switch (request) {
    case CCPM_REQ_STOP:
      c->spm_mode = CCPM_MODE_SLEEP;
      // A stop forgets the parameters, so the vote below goes out with band, bandwidth, chain mask
      // and flags at 0, and the idle time and tolerance come from the table row.
      memset(&c->spm_params, 0, sizeof c->spm_params);
      break;
    case CCPM_REQ_GOTO_SLEEP:
      c->spm_sleep = 1;
      c->spm_mode = (p->flags & CCPM_SPM_FLAG_SLEEP_MODE9) ? CCPM_MODE_SLEEP : CCPM_MODE_AUX;
      c->spm_params = *p;
      break;
    default:
      c->spm_mode = mode;
      c->spm_params = *p;
      break;
  }
  // Built from the remembered state rather than from p, because a stop clears that state. The
  // rates and tech are not filled in and stay 0, which agrees with the zero rate columns of
  // kTuples.
  ccpm_state_params s = {};
  s.mode = c->spm_mode;
  s.band = c->spm_params.band;
  s.bandwidth = c->spm_params.bandwidth;
  s.chain_mask = c->spm_params.chain_mask;
  s.wakeup_time = c->spm_params.wakeup_time;
  s.vbatt = c->vbatt;
  s.fal_tolerance = c->spm_params.fal_tolerance;
  s.idle_time = c->spm_params.idle_time;
  s.flags = c->spm_params.flags;
  if (c->spm_sleep)
    CCPM_LOG("ccpm_client_wlan_update: spm->ccpm: enter sleep");
  else
    CCPM_LOG("ccpm_client_wlan_update: spm->ccpm: op: %d, band: %d, chain_mask: %d, dtim_period: 0x%x", s.mode, s.band,
             s.chain_mask, (uint32_t)c->spm_params.dtim_period);
  // Selects virtual resource ids 0, 2, 4, 5 and 14; the platform client's masks overlap with this
  // one in ids 0 and 2.
  ccpm_handle_vres_opmode(client, &s, 0x4035);
  return CCPM_SUCCESS;
}

uint32_t ccpm_request_wlan_pwr(ccpm_client* client, uint32_t mode, uint32_t request, const ccpm_spm_req_params* params) {
  if (!client || !client->ctxt) return CCPM_MISSING_ARG;
  ccpm_mgr_ctxt* c = client->ctxt;
  // The range checks are what allow kModeNames and kReqNames to be indexed directly. They guard
  // only the summary: a request that fails them is still passed on, and the update functions
  // reject a bad request code themselves.
  if (mode <= CCPM_MODE_AUX && request <= CCPM_REQ_UPDATE && c->scratch && c->mutexes_live) {
    // The shared scratch buffer under its mutex (ccpm_client_ccvs_update).
    tovu_mutex_lock(&c->ccvs_mutex);
    ccpm_spm_req_params z = {};
    // The SPM null check comes later, and the platform client may pass no parameters, so zeros
    // stand in for the summary.
    const ccpm_spm_req_params* p = params ? params : &z;
    snprintf(c->scratch, 250,
             "%s client voted: %s%sbw: %sband: %schain mask: %u, wakeup time: %" PRIu64 ", dtim period: %" PRIu64
             ", flags: 0x%x",
             client->name, kModeNames[mode], kReqNames[request], name_of(kBwNames, p->bandwidth),
             name_of(kBandNames, p->band), p->chain_mask, p->wakeup_time, p->dtim_period, p->flags);
    if (c->dbg_log) ULogFront_RealTimeString(c->dbg_log, c->scratch);
    tovu_mutex_unlock(&c->ccvs_mutex);
  }
  if (client->kind == CCPM_CLIENT_KIND_PLATFORM) {
    uint32_t rc = ccpm_client_platform_update(client, mode, request);
    // ccpm_handle_vres_opmode returns nothing, so a platform vote reports the context's xo_fail in
    // place of plain success. Errors found earlier are returned unchanged.
    return rc == CCPM_SUCCESS ? c->xo_fail : rc;
  }
  if (client->kind == CCPM_CLIENT_KIND_SPM) {
    if (!params) {
      CCPM_LOG("ccpm_request_wlan_pwr: param is NULL");
      return CCPM_MISSING_ARG;
    }
    return ccpm_client_wlan_update(client, mode, request, params);
  }
  return CCPM_INVALID_REQ;
}

// Only records modes; no vote is placed here, so the new values show up in the rails with the next
// PMIC update.
uint32_t ccpm_update_flags(uint32_t flags) {
  ccpm_mgr_ctxt* c = &ccpm_ctxt;
  CCPM_LOG("ccpm_update_flags: 0x%x", flags);
  // A value of 0 resets plat_mode alone; rail and aux modes have no reset in this function. When
  // several platform bits are set, MODE1 wins, MODE2 with MODE3 gives 4, and a single bit gives
  // its own number. Flags without platform bits keep the current mode.
  if (flags == 0) c->plat_mode = 0;
  if (flags & CCPM_FLAG_PLAT_MODE1)
    c->plat_mode = 1;
  else if (flags & CCPM_FLAG_PLAT_MODE2)
    c->plat_mode = (flags & CCPM_FLAG_PLAT_MODE3) ? 4 : 2;
  else if (flags & CCPM_FLAG_PLAT_MODE3)
    c->plat_mode = 3;
  if (flags & CCPM_FLAG_AUX_MODE) c->aux_mode = 5;
  if (flags & CCPM_FLAG_CLR_40000) c->feat_flags &= ~0x40000u;
  // Runs after the clear, so the bit ends up set when both flags are given.
  if (flags & CCPM_FLAG_SET_40000) c->feat_flags |= 0x40000u;
  if (flags & CCPM_FLAG_RAIL_MODE2) c->rail_mode = 2;
  // Tested after RAIL_MODE2, so this mode wins when both bits are set, and it is the one that also
  // changes rail_mode2.
  if (flags & CCPM_FLAG_RAIL_MODE3) {
    c->rail_mode = 3;
    c->rail_mode2 = 3;
  }
  return CCPM_SUCCESS;
}

uint32_t ccpm_set_vbatt_level(uint32_t level) {
  // Takes effect with the next vote, when the client update copies it into the state parameters.
  ccpm_ctxt.vbatt = level;
  return CCPM_SUCCESS;
}

// ---- CCVS ---------------------------------------------------------------------------------------
namespace {
// CCVS levels: MPPS, CPP, processor-DDR ab/ib, processor-WLAN ab/ib, WLAN-DDR ab/ib.
constexpr ccpm_ccvs_vals kCcvsLevels[8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},
    {250, 2250, 738, 5160, 50, 200, 800, 2800},
    {}, {}, {}, {}, {},
    {125, 2250, 158, 1700, 50, 200, 100, 700},
};
constexpr uint32_t kBusLatency = 450;
// Describes one bus route: which flag triggers it, which of the ccvs_kv buffers carries it, and
// its two endpoints. The log formats must keep two integer places, since they are filled with ab
// and ib.
struct ccpm_route {
  uint32_t vres_id;
  uint32_t kv_index;
  uint32_t flag;
  uint32_t master, slave;
  const char* update_fmt;
  const char* no_update;
  const char* no_vres;
};
// ccpm_client_ccvs_update_func picks these by index and pairs them with values by hand: 0 takes
// wlan_ddr, 1 zd_wlan and 2 zd_ddr. Reordering the rows would send bandwidth to the wrong route.
// Buffer 0 is not used here because it holds the clock message.
const ccpm_route kRoutes[] = {
    {CCPM_VRES_CCVS_MAC0_HW, 1, CCPM_CCVS_UPD_WLAN_DDR, 0x103, 0x202,
     "ccpm_client_ccvs_update_hw_kv: update wlan ab: %d, ib: %d", "ccpm_client_ccvs_update_hw_kv: no update",
     "ccpm_client_ccvs_update_hw_kv: failed to find ccvs mac0 vres"},
    {CCPM_VRES_CCVS_ZD_ORISCA, 2, CCPM_CCVS_UPD_ZD_WLAN, 0x102, 0x204,
     "ccpm_client_ccvs_update_zd_orisca_kv: update zd_to_wlan ab: %d, ib: %d",
     "ccpm_client_ccvs_update_zd_orisca_kv: no update",
     "ccpm_client_ccvs_update_zd_orisca_kv: failed to find ccvs mac0 vres"},
    {CCPM_VRES_CCVS_ZD_DDR, 3, CCPM_CCVS_UPD_ZD_DDR, 0x102, 0x202,
     "ccpm_client_ccvs_update_zd_ddr_kv: update zd_to_ddr ab: %d, ib: %d",
     "ccpm_client_ccvs_update_zd_ddr_kv: no update", "ccpm_client_ccvs_update_zd_ddr_kv: failed to find ccvs mac0 vres"},
};

ccpm_ccvs_vals vals_of(const ccpm_ccvs_req& r) {
  // The braces fill the result by position, so this order must follow the field order of
  // ccpm_ccvs_vals, as the rows of kCcvsLevels do.
  return {r.mpps, r.cpp, r.zd_ddr_ab, r.zd_ddr_ib, r.zd_wlan_ab, r.zd_wlan_ib, r.wlan_ddr_ab, r.wlan_ddr_ib};
}
uint32_t max_u32(uint32_t a, uint32_t b) { return a > b ? a : b; }
}  // namespace

static uint32_t ccpm_ccvs_vote_route(ccpm_mgr_ctxt* c, const ccpm_route& rt, uint32_t ab, uint32_t ib, uint32_t flags) {
  // Returning 0 for an unchanged route keeps it out of the physical mask. When several routes
  // change, they share the bus arbiter's single mask bit and differ in the virtual resource id
  // sent with the message.
  if (!(flags & rt.flag)) {
    CCPM_LOG(rt.no_update);
    return 0;
  }
  ccpm_vres* v = ccpm_get_vres(c, rt.vres_id);
  uint8_t* kv = c->ccvs_kv[rt.kv_index];
  if (!v || !kv) {
    CCPM_LOG(rt.no_vres);
    return 0;
  }
  CCPM_LOG(rt.update_fmt, ab, ib);
  ccpm_kv_put(kv, 0, CCPM_KEY_MAS, rt.master);
  ccpm_kv_put(kv, 1, CCPM_KEY_SLAV, rt.slave);
  ccpm_kv_put(kv, 2, CCPM_KEY_IBW, ib);
  ccpm_kv_put(kv, 3, CCPM_KEY_ABW, ab);
  // A released route (no bandwidth) withdraws its latency vote too.
  ccpm_kv_put(kv, 4, CCPM_KEY_LAT, (ab || ib) ? kBusLatency : 0);
  ccpm_resource* r = ccpm_find_res(c, CCPM_RID_BUS_ARB);
  if (!r || ccpm_resources_vector_request(r, rt.vres_id, kv, 5 * CCPM_KV_ITEM_BYTES) != CCPM_SUCCESS) return 0;
  return 1u << CCPM_RID_BUS_ARB;
}

static uint32_t ccpm_client_ccvs_update_func(ccpm_mgr_ctxt* c, uint32_t kind, uint32_t request, const ccpm_ccvs_req* req) {
  uint32_t phys_mask = 0;
  // Held from storing the request until ccvs_applied is replaced, so two voting threads cannot
  // combine or compare half-updated values. It is released before ccpm_apply_resources.
  tovu_mutex_lock(&c->ccvs_mutex);
  ccpm_ccvs_req& st = c->ccvs_req[kind & 1];
  // The concurrency manager form is exclusive: with this bit set only the cm_ fields are stored
  // and sent, and the bandwidth values in the same request are ignored.
  if (req->update_mask & CCPM_CCVS_UPD_CONC_MGR) {
    st.cm_type = req->cm_type;
    st.cm_scenario = req->cm_scenario;
    st.cm_update_scenario = req->cm_update_scenario;
    st.cm_priority = req->cm_priority;
    st.cm_fc_time = req->cm_fc_time;
    st.cm_req_info = req->cm_req_info;
    st.cm_duration = req->cm_duration;
    st.cm_start_time = req->cm_start_time;
    CCPM_LOG("ccpm_client_ccvs_update_func: req conc_mgr type %d scenario %d update scenario %d priority %d FC time %d "
             "request info struct addr 0x%x duration %d start timestamp %ld",
             st.cm_type, st.cm_scenario, st.cm_update_scenario, st.cm_priority, st.cm_fc_time, st.cm_req_info,
             st.cm_duration, (long)st.cm_start_time);
    uint32_t words[10];
    // Sends ten consecutive words starting at cm_type, so the order and layout of the fields from
    // there on are part of the message.
    memcpy(words, &st.cm_type, sizeof words);
    ccpm_resource* r = ccpm_find_res(c, CCPM_RID_CONC_MGR);
    if (r && ccpm_resources_vector_request(r, CCPM_VRES_CONC_MGR, words, sizeof words) == CCPM_SUCCESS)
      phys_mask |= 1u << CCPM_RID_CONC_MGR;
  } else {
    // A release replaces the client's values by zeros and then runs through the same combination
    // as a vote, so the other client's share remains in force.
    ccpm_ccvs_req vals = request == CCVS_RELEASE_REQ ? ccpm_ccvs_req{} : *req;
    st.mpps = vals.mpps;
    st.cpp = vals.cpp;
    st.mpps_cpp = vals.mpps_cpp;
    st.zd_ddr_ab = vals.zd_ddr_ab;
    st.zd_ddr_ib = vals.zd_ddr_ib;
    st.zd_wlan_ab = vals.zd_wlan_ab;
    st.zd_wlan_ib = vals.zd_wlan_ib;
    st.wlan_ddr_ab = vals.wlan_ddr_ab;
    st.wlan_ddr_ib = vals.wlan_ddr_ib;
    // Combine the two client kinds; a release takes part as a zero vote.
    ccpm_ccvs_vals a = vals_of(c->ccvs_req[0]), b = vals_of(c->ccvs_req[1]), n;
    // Average bandwidths add up, peak values and cpp take the larger one, and mpps adds up to a
    // limit of 250. With level 1 in one slot and level 7 in the other, mpps is 250 + 125 cut to
    // 250, cpp 2250, zd_ddr_ab 738 + 158 = 896 and zd_ddr_ib 5160.
    uint32_t mpps = a.mpps + b.mpps;
    n.mpps = mpps > 250 ? 250 : mpps;
    n.cpp = max_u32(a.cpp, b.cpp);
    n.zd_ddr_ab = a.zd_ddr_ab + b.zd_ddr_ab;
    n.zd_ddr_ib = max_u32(a.zd_ddr_ib, b.zd_ddr_ib);
    n.zd_wlan_ab = a.zd_wlan_ab + b.zd_wlan_ab;
    n.zd_wlan_ib = max_u32(a.zd_wlan_ib, b.zd_wlan_ib);
    n.wlan_ddr_ab = a.wlan_ddr_ab + b.wlan_ddr_ab;
    n.wlan_ddr_ib = max_u32(a.wlan_ddr_ib, b.wlan_ddr_ib);
    const ccpm_ccvs_vals& o = c->ccvs_applied;
    uint32_t flags = 0;
    // Compares combined values, not the client's own, so a vote hidden by the other client sends
    // nothing. If level 7 is withdrawn next to level 1, mpps and cpp stay at 250 and 2250 and no
    // clock message goes out, while zd_ddr_ab falls from 896 to 738 and its route is sent.
    if (n.mpps != o.mpps) flags |= CCPM_CCVS_UPD_MCA | CCPM_CCVS_UPD_MPPS;
    if (n.cpp != o.cpp) flags |= CCPM_CCVS_UPD_MCA | CCPM_CCVS_UPD_CPP;
    if (n.zd_ddr_ab != o.zd_ddr_ab || n.zd_ddr_ib != o.zd_ddr_ib) flags |= CCPM_CCVS_UPD_ZD_DDR;
    if (n.zd_wlan_ab != o.zd_wlan_ab || n.zd_wlan_ib != o.zd_wlan_ib) flags |= CCPM_CCVS_UPD_ZD_WLAN;
    if (n.wlan_ddr_ab != o.wlan_ddr_ab || n.wlan_ddr_ib != o.wlan_ddr_ib) flags |= CCPM_CCVS_UPD_WLAN_DDR;
    if (flags & CCPM_CCVS_UPD_MCA) {
      ccpm_vres* v = ccpm_get_vres(c, CCPM_VRES_CCVS_MAC0);
      ccpm_resource* r = ccpm_find_res(c, CCPM_RID_MCA);
      uint8_t* kv = c->ccvs_kv[0];
      if (v && r && kv) {
        ccpm_kv_put(kv, 0, CCPM_KEY_MPPS, n.mpps);
        ccpm_kv_put(kv, 1, CCPM_KEY_CPP, n.cpp);
        // The product is sent beside its factors: 250 * 2250 = 562500 for level 1.
        ccpm_kv_put(kv, 2, CCPM_KEY_ZCLK, n.mpps * n.cpp);
        if (ccpm_resources_vector_request(r, CCPM_VRES_CCVS_MAC0, kv, 3 * CCPM_KV_ITEM_BYTES) == CCPM_SUCCESS)
          phys_mask |= 1u << CCPM_RID_MCA;
      } else {
        CCPM_LOG("ccpm_client_ccvs_update_mca_kv: failed to find ccvs mac0 vres");
      }
    }
    phys_mask |= ccpm_ccvs_vote_route(c, kRoutes[0], n.wlan_ddr_ab, n.wlan_ddr_ib, flags);
    phys_mask |= ccpm_ccvs_vote_route(c, kRoutes[1], n.zd_wlan_ab, n.zd_wlan_ib, flags);
    phys_mask |= ccpm_ccvs_vote_route(c, kRoutes[2], n.zd_ddr_ab, n.zd_ddr_ib, flags);
    CCPM_LOG("ccpm_client_ccvs_update_func: wcvs->ccvs: zd_mpps: %d, zd_cpp: %d, zd_ddr[ab: %d, ib: %d], zd_wlan[ab: "
             "%d, ib: %d], wlan_ddr[ab: %d, ib: %d]",
             n.mpps, n.cpp, n.zd_ddr_ab, n.zd_ddr_ib, n.zd_wlan_ab, n.zd_wlan_ib, n.wlan_ddr_ab, n.wlan_ddr_ib);
    c->ccvs_applied = n;
  }
  tovu_mutex_unlock(&c->ccvs_mutex);
  ccpm_apply_resources(c, phys_mask);
  return CCPM_SUCCESS;
}

uint32_t ccpm_client_ccvs_update(ccpm_client* client, uint32_t request, const ccpm_ccvs_req* req) {
  if (!client || !req || !client->ctxt) return CCPM_MISSING_ARG;
  ccpm_mgr_ctxt* c = client->ctxt;
  // The scratch buffer is the manager's, shared by every voting thread:
  // formatted and logged under the CCVS mutex (the platform's vote holds
  // only the platform mutex, the other votes none).
  if (c->scratch && c->dbg_log && c->mutexes_live) {
    tovu_mutex_lock(&c->ccvs_mutex);
    // Output is cut at 250 bytes including the terminator, so the scratch buffer must be at least
    // that large.
    snprintf(c->scratch, 250,
             "%s CCVS client voted: %supdate_info: 0x%x, zd_mpps: %u, zd_cpp: %u, zd_ddr[ab: %u, ib: %u], zd_wlan[ab: "
             "%u, ib: %u], wlan_ddr[ab: %u, ib: %u]",
             client->name, name_of(kCcvsNames, request), req->update_mask, req->mpps, req->cpp, req->zd_ddr_ab,
             req->zd_ddr_ib, req->zd_wlan_ab, req->zd_wlan_ib, req->wlan_ddr_ab, req->wlan_ddr_ib);
    ULogFront_RealTimeString(c->dbg_log, c->scratch);
    // Released here because ccpm_client_ccvs_update_func takes the same mutex itself.
    tovu_mutex_unlock(&c->ccvs_mutex);
  }
  return ccpm_client_ccvs_update_func(c, client->kind, request, req);
}

uint32_t ccpm_ccvs_plat_req(ccpm_client* client, uint32_t request, uint32_t plat_index) {
  ccpm_mgr_ctxt* c = &ccpm_ctxt;
  if (!c->initialised) {
    CCPM_LOG("CCPM not initialized");
    return CCPM_NOT_INIT;
  }
  A_ASSERT_LINE(client, LINE_PLAT_REQ_NO_CLIENT);
  // The index selects an entry of ccvs_level, so the check has to come before the first access.
  if (plat_index > 3) {
    CCPM_LOG("ccpm_ccvs_plat_req from wrong platform client");
    return CCPM_WRONG_PLAT_CLIENT;
  }
  if (request > CCVS_RELEASE_REQ) return CCPM_INVALID_REQ;
  // Keeps the level change and the vote made from it together. The CCVS mutex is taken inside this
  // one, so code holding the CCVS mutex must not ask for the platform mutex.
  tovu_mutex_lock(&c->plat_mutex);
  if (request == CCVS_RELEASE_REQ) {
    c->ccvs_level[plat_index] = 0;
  } else if (request == CCVS_FULL_REQ) {
    if (plat_index == 0) {
      // In this driver mode a concurrency manager message goes out first, as a separate request,
      // because the update function handles either that form or bandwidth values, not both in one
      // call.
      if (plat_get_driver_mode() == PLAT_DRIVER_MODE_COLD_BOOT_CAL) {
        ccpm_ccvs_req cm = {};
        cm.update_mask = CCPM_CCVS_UPD_CONC_MGR;
        cm.cm_type = 0;
        cm.cm_scenario = 11;
        cm.cm_fc_time = 15;
        ccpm_client_ccvs_update(client, request, &cm);
      }
      // Index 0 votes level 1 and the other indexes vote the lower level 7. A request that is
      // neither full nor release leaves the stored level alone and votes it again.
      c->ccvs_level[plat_index] = 1;
    } else {
      c->ccvs_level[plat_index] = 7;
    }
  }
  const ccpm_ccvs_vals& l = kCcvsLevels[c->ccvs_level[plat_index]];
  ccpm_ccvs_req r = {};
  r.update_mask = CCPM_CCVS_UPD_ALL;
  r.mpps = l.mpps;
  r.cpp = l.cpp;
  r.mpps_cpp = l.mpps * l.cpp;
  r.zd_ddr_ab = l.zd_ddr_ab;
  r.zd_ddr_ib = l.zd_ddr_ib;
  r.zd_wlan_ab = l.zd_wlan_ab;
  r.zd_wlan_ib = l.zd_wlan_ib;
  r.wlan_ddr_ab = l.wlan_ddr_ab;
  r.wlan_ddr_ib = l.wlan_ddr_ib;
  uint32_t rc = ccpm_client_ccvs_update(client, request, &r);
  tovu_mutex_unlock(&c->plat_mutex);
  return rc;
}

uint32_t ccpm_steady_state_update(ccpm_client* client, uint32_t request, uint32_t* record) {
  if (!client || !record || !client->ctxt) return CCPM_MISSING_ARG;
  static_assert(sizeof(ccpm_ccvs_req) == CCPM_SPM_REC_WORDS * sizeof(uint32_t), "the record is a CCVS request");
  ccpm_ccvs_req req;
  // Copied rather than cast, so the changes for the transient form below stay out of the caller's
  // record. Only the result word is written back.
  memcpy(&req, record, sizeof req);
  const uint32_t type = record[CCPM_SPM_REC_TYPE];
  const bool transient = type == 3 || type == 5;
  if (transient) {
    // The concurrency manager's form: start (3) or stop (5) of a scenario.
    req.update_mask = CCPM_CCVS_UPD_CONC_MGR;
    // Type 3 sets cm_update_scenario to 1 and type 5 sets it to 0; together with the replaced
    // update_mask this forces the concurrency manager branch whatever the record asked for.
    req.cm_type = 1;
    req.cm_update_scenario = type == 3;
  }
  const uint32_t rc = ccpm_client_ccvs_update(client, request, &req);
  // The record gets a richer answer than the return value: a successful transient request with
  // scenario 11 stores 0x0001000b. Otherwise, including failures, the plain return code is stored.
  record[CCPM_SPM_REC_RESULT] = transient && rc == CCPM_SUCCESS ? (0x00010000u | (record[CCPM_SPM_REC_SCENARIO] & 0xffff)) : rc;
  CCPM_LOG("ccpm_steady_state_update: type %u result 0x%x", type, record[CCPM_SPM_REC_RESULT]);
  return rc;
}

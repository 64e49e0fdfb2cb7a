// The WLAN latency manager.
//
// The host's request (WMI 0x3c001) is stored in the vdev's record and put in
// force only while the vdev is active, its MAC has no other active vdev and
// the host is awake; otherwise the vdev runs at level 0 and the request
// waits for the next evaluation (vdev up, host wake, a new command). Every
// change of the latency in force goes to the vdev's clients, in the order
// they registered. Levels above 3 are refused: the clients index their own
// tables by level.
#include "wlan/offload/wlan_latency_manager.h"

#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_assert.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"

namespace {
constexpr uint32_t WMI_WLM_CONFIG_CMDID = 0x3c001;
constexpr uint32_t WMITLV_TAG_WLM_CONFIG_CMD = 0x2aa;
constexpr uint32_t WMI_WLM_CONFIG_CMD_SIZE = 32;
enum : uint32_t { W_VDEV = 1, W_LEVEL = 2, W_VALUE1 = 3, W_VALUE2 = 4, W_FLAGS = 5 };

WLAN_BSS wlan_wlm_module* g_wlan_wlm;

wlan_vdev* vdev_of(uint32_t id) {
  wlan_dev* d = g_wlan_wlm ? g_wlan_wlm->dev : nullptr;
  if (!d || id >= d->vdev_count || id >= WLAN_MAX_VDEVS) return nullptr;
  wlan_vdev* v = d->vdevs[id];
  return v && !wlan_vdev_is_free(v) ? v : nullptr;
}
bool active(const wlan_vdev* v) { return v->state_flags & WLAN_VDEV_ST_UP; }
wlan_wlm_level info_of_request(const wlan_wlm_vdev_rec* r) {
  return {r->req_level, r->req_value1, r->req_value2, r->req_flags};
}
void free_clients(wlan_wlm_vdev_rec* r) {
  for (wlan_wlm_client* c = r->clients_head; c;) {
    wlan_wlm_client* n = c->next;
    _pool_free(r->module->client_pool, c);
    c = n;
  }
  r->clients_head = r->clients_tail = nullptr;
}
void remove_client(wlan_wlm_vdev_rec* r, uint32_t id) {
  wlan_wlm_client* prev = nullptr;
  for (wlan_wlm_client* c = r->clients_head; c; prev = c, c = c->next) {
    if (c->id != id) continue;
    (prev ? prev->next : r->clients_head) = c->next;
    if (r->clients_tail == c) r->clients_tail = prev;
    _pool_free(r->module->client_pool, c);
    return;
  }
}

constexpr uint32_t wlan_wlm_wmi_desc[] = {
    WMITLV_ROW(WMI_WLM_CONFIG_CMDID, WMITLV_STRUC(WMITLV_TAG_WLM_CONFIG_CMD, WMI_WLM_CONFIG_CMD_SIZE)),
};
constexpr wmi_dispatch_entry wlan_wlm_wmi_rows[] = {{wlan_wlm_wmi_config, WMI_WLM_CONFIG_CMDID, 0}};
}  // namespace

WLAN_DATA wmi_dispatch_table wlan_wlm_dispatch_table =
    wmi_dispatch_table_of(wlan_wlm_wmi_rows, WMI_DISPATCH_THREAD_RX, wlan_wlm_wmi_desc);

wlan_wlm_module* wlan_wlm_get_module(void) { return g_wlan_wlm; }

wlan_wlm_module* _wlan_wlm_pdev_init(wlan_dev* dev, pool_ctxt* records, pool_ctxt* clients) {
  if (!dev || !records || !clients) return nullptr;
  static WLAN_BSS wlan_wlm_module module;
  module = {};
  module.dev = dev;
  module.rec_pool = records;
  module.client_pool = clients;
  g_wlan_wlm = &module;
  return g_wlan_wlm;
}

wlan_wlm_vdev_rec* wlan_wlm_find_rec(uint32_t vdev_id) {
  for (wlan_wlm_vdev_rec* r = g_wlan_wlm ? g_wlan_wlm->head : nullptr; r; r = r->next)
    if (r->vdev_id == vdev_id) return r;
  return nullptr;
}

wlan_wlm_vdev_rec* wlan_wlm_vdev_create(wlan_wlm_module* m, uint32_t vdev_id) {
  if (!m) return nullptr;
  if (wlan_wlm_vdev_rec* r = wlan_wlm_find_rec(vdev_id)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wlm: vdev %u has a record already", vdev_id);
    return r;
  }
  wlan_wlm_vdev_rec* r = static_cast<wlan_wlm_vdev_rec*>(_pool_alloc(m->rec_pool));
  if (!r) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wlm: no record left for vdev %u", vdev_id);
    return nullptr;
  }
  memset(r, 0, sizeof(*r));
  r->vdev_id = vdev_id;
  r->module = m;
  (m->tail ? m->tail->next : m->head) = r;
  m->tail = r;
  return r;
}

void wlan_wlm_vdev_delete(wlan_wlm_module* m, uint32_t vdev_id) {
  if (!m) return;
  wlan_wlm_vdev_rec* prev = nullptr;
  for (wlan_wlm_vdev_rec* r = m->head; r; prev = r, r = r->next) {
    if (r->vdev_id != vdev_id) continue;
    free_clients(r);
    (prev ? prev->next : m->head) = r->next;
    if (m->tail == r) m->tail = prev;
    _pool_free(m->rec_pool, r);
    return;
  }
}

int wlan_wlm_register_client(wlan_vdev* v, wlan_wlm_client_fn fn, wlan_vdev* arg, uint32_t client_id) {
  wlan_wlm_vdev_rec* r = v ? wlan_wlm_find_rec(v->id) : nullptr;
  if (!r) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wlm: client %u for a vdev without a record", client_id);
    return WLAN_WLM_STATUS_NO_RECORD;
  }
  remove_client(r, client_id);
  wlan_wlm_client* c = static_cast<wlan_wlm_client*>(_pool_alloc(r->module->client_pool));
  if (!c) cmnos_assert("wlan_latency_manager", "wlan_wlm_register_client", __LINE__);
  *c = {nullptr, fn, arg, client_id};
  (r->clients_tail ? r->clients_tail->next : r->clients_head) = c;
  r->clients_tail = c;
  // A request already stored reaches the new client at once.
  wlan_wlm_level info{};
  if (r->req_level && wlan_wlm_apply(v, &info) && fn) fn(v, &info);
  return WLAN_WLM_STATUS_OK;
}

int wlan_wlm_deregister_client(wlan_vdev* v, uint32_t client_id) {
  wlan_wlm_vdev_rec* r = v ? wlan_wlm_find_rec(v->id) : nullptr;
  if (!r) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wlm: client %u removed from a vdev without a record", client_id);
    return WLAN_WLM_STATUS_NO_RECORD;
  }
  remove_client(r, client_id);
  return WLAN_WLM_STATUS_OK;
}

uint32_t wlan_wlm_get_vdev_param(uint32_t vdev_id, wlan_dev*, uint32_t* out, uint32_t which) {
  const wlan_wlm_vdev_rec* r = wlan_wlm_find_rec(vdev_id);
  if (!out || !r) return WLAN_WLM_STATUS_NO_RECORD;
  *out = which == 1 ? r->cur_flags : r->cur_level;
  return WLAN_WLM_STATUS_OK;
}
uint32_t wlan_wlm_get_vdev_flags(uint32_t vdev_id, wlan_dev* dev, uint32_t* out) {
  return wlan_wlm_get_vdev_param(vdev_id, dev, out, 1);
}

uint32_t wlan_wlm_apply(wlan_vdev* v, wlan_wlm_level* out) {
  wlan_wlm_vdev_rec* r = v ? wlan_wlm_find_rec(v->id) : nullptr;
  if (!r || !active(v) || wlan_vdev_get_active_vdev_count_per_mac(v->mac_id) > 1 || (g_wlan_wlm && g_wlan_wlm->wow == 1)) {
    WLAN_MSG(MSG_LEGACY_MED, "wlm: vdev %u latency not put in force", v ? v->id : 0xff);
    return 0;
  }
  const uint32_t old = r->cur_level;
  r->cur_level = r->req_level;
  r->cur_value1 = r->req_value1;
  r->cur_value2 = r->req_value2;
  r->cur_flags = r->req_flags;
  if (r->cur_level != old) r->prev_level = old;
  if (out) *out = info_of_request(r);
  return 1;
}

void wlan_wlm_notify_clients(wlan_wlm_vdev_rec* r, wlan_vdev* v, const wlan_wlm_level* info) {
  for (wlan_wlm_client* c = r->clients_head; c; c = c->next)
    if (c->fn) c->fn(v, info);
}

void wlan_wlm_evaluate(wlan_vdev* v) {
  wlan_wlm_vdev_rec* r = v ? wlan_wlm_find_rec(v->id) : nullptr;
  if (!r) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wlm: evaluation of a vdev without a record");
    return;
  }
  if (r->cur_level == r->req_level && r->cur_flags == r->req_flags && r->cur_value1 == r->req_value1 &&
      r->cur_value2 == r->req_value2) {
    WLAN_MSG(MSG_LEGACY_LOW, "wlm: vdev %u latency unchanged (level %u)", v->id, r->cur_level);
    return;
  }
  wlan_wlm_level info{};
  if (!wlan_wlm_apply(v, &info)) return;
  wlan_wlm_notify_clients(r, v, &info);
}

void wlan_wlm_reset(wlan_vdev* v) {
  wlan_wlm_vdev_rec* r = v ? wlan_wlm_find_rec(v->id) : nullptr;
  if (!r || !r->cur_level) {
    WLAN_MSG(MSG_LEGACY_LOW, "wlm: vdev %u nothing to reset", v ? v->id : 0xff);
    return;
  }
  r->prev_level = r->cur_level;
  r->cur_level = r->cur_flags = 0;
  r->cur_value1 = r->cur_value2 = 0;
  const wlan_wlm_level zero{};
  wlan_wlm_notify_clients(r, v, &zero);
}

void wlan_wlm_vdev_notify(wlan_vdev* v, wlan_vdev_event* ev, void*) {
  if (!v || !ev) return;
  if (!wlan_wlm_find_rec(v->id)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wlm: notification %u for vdev %u without a record", ev->code, v->id);
    return;
  }
  switch (ev->code) {
    case WLAN_VDEV_EV_UP: wlan_wlm_evaluate(v); break;
    case WLAN_VDEV_EV_DOWN:
    case WLAN_VDEV_EV_STOP: wlan_wlm_reset(v); break;
    default: break;
  }
}

void wlan_wlm_set_wow_state(wlan_dev*, uint32_t state) {
  if (!g_wlan_wlm) return;
  g_wlan_wlm->wow = state == 1;
  for (wlan_wlm_vdev_rec* r = g_wlan_wlm->head; r; r = r->next) {
    wlan_vdev* v = vdev_of(r->vdev_id);
    if (!r->req_level || !v) continue;
    if (state == 1) wlan_wlm_reset(v);
    else wlan_wlm_evaluate(v);
  }
}

void wlan_wlm_wmi_config(void*, uint32_t, void* tlvs, uint32_t) {
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (!e) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wlm: config without its structure, ignored");
    return;
  }
  const uint32_t id = wmitlv_word(e, W_VDEV), level = wmitlv_word(e, W_LEVEL);
  wlan_vdev* v = vdev_of(id);
  wlan_wlm_vdev_rec* r = v ? wlan_wlm_find_rec(id) : nullptr;
  if (!r) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wlm: config for vdev %u without a record, ignored", id);
    return;
  }
  if (level > WLAN_WLM_LEVEL_MAX) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wlm: vdev %u level %u above %u refused", id, level, WLAN_WLM_LEVEL_MAX);
    return;
  }
  r->req_level = level;
  r->req_value1 = (uint16_t)wmitlv_word(e, W_VALUE1);
  r->req_value2 = (uint16_t)wmitlv_word(e, W_VALUE2);
  r->req_flags = wmitlv_word(e, W_FLAGS);
  WLAN_MSG(MSG_LEGACY_HIGH, "wlm: vdev %u requests level %u flags %x", id, level, r->req_flags);
  wlan_wlm_evaluate(v);
  wlan_vdev_register_notif_handler(v, wlan_wlm_vdev_notify, nullptr);
}

// WLAN-service and location-service server: the request handlers, the
// client table, the stored reports and the sending of indications.
//
// The WLAN client reports its identity (0x39 request 0x20) and its
// connection state (0x21). A state-0 report is kept in slot 0, a state-2 or
// 7 report in slot 1; each becomes a report indication for the location
// clients. The location service itself is offered only while the latest
// state-0 report carries both of its non-zero values: such a report starts
// it, a state-0 report with either value zero stops it. Location clients
// read the info record (0x20) and the stored reports (0x21), subscribe to
// report and result indications (0x23), run measurement jobs (0x22,
// wls_jobs.cpp) and pass data blocks to the firmware (0x27). Every value a
// client sent is checked before use; a refusal is answered with its status.
#include <string.h>

#include "os/wlan_bits.h"
#include "os/wlan_chan_freq.h"
#include "platform/plat_log.h"
#include "platform/wls/wls.h"
#include "platform/wls/wls_mem.h"

namespace {

constexpr char WLS_VERSION[] = "wls_ver_1.0";
constexpr uint32_t WLS_WLANSVC_TABLE = 35;  // ids 0 to 0x22
constexpr uint32_t WLS_LOCSVC_TABLE = 40;   // ids 0 to 0x27
constexpr uint32_t WLS_STATUS_DONE = 0, WLS_STATUS_REFUSED = 1, WLS_STATUS_FAILED = 2;
// Subscription answers have their own refusal value: 2 means refused there, while 1 means refused
// in the data-block answers.
constexpr uint32_t WLS_SUB_REFUSED = 2;
// A data block fits one bridge slot with the command and TLV headers.
constexpr uint32_t WLS_DATA_SLOT_MAX = WLS_SLOT_BYTES - WMI_HDR_LEN - 4;

// Holds a mutex for the enclosing scope, so the early exits below, such as the break in the slot
// search of wls_evt_2b003, release it too.
struct lock_guard {
  explicit lock_guard(tovu_mutex_t* m) : m_(m) { tovu_mutex_lock(m_); }
  ~lock_guard() { tovu_mutex_unlock(m_); }
  tovu_mutex_t* m_;
};

// Turns the message service's send result into a callback result. Handlers with work left after
// the answer test this value and give up when the answer did not go out.
int respond(xri_req_handle req, uint16_t id, void* msg, uint32_t len) {
  const xri_csi_error rc = xri_csi_send_resp(req, id, msg, len);
  if (rc != XRI_CSI_NO_ERR) {
    PLAT_ERR("wls: response 0x%x not sent (%d)", id, (int)rc);
    return XRI_CSI_CB_UNSUPPORTED_ERR;
  }
  return XRI_CSI_CB_NO_ERR;
}

// Views the slot's stored bytes as the start of an indication. Use it for header fields only: the
// entry list lives in c->kept and is added by new_report_ind.
wls_report_ind_msg* hdr_of(wls_report_slot* s) { return reinterpret_cast<wls_report_ind_msg*>(s->hdr); }

// A new report indication: the slot's header, `token` when given, and the kept list.
wls_report_ind_msg* new_report_ind(wls_ctx* c, wls_report_slot* s, bool with_token, uint32_t token) {
  auto* ind = static_cast<wls_report_ind_msg*>(wls_mem_alloc(sizeof(wls_report_ind_msg)));
  if (!ind) {
    PLAT_ERR("wls: no buffer for a report indication");
    return nullptr;
  }
  {
    // The lock covers just the copy, so the header comes from a single report. An unwritten slot
    // leaves the header zero, as the allocator delivered it.
    lock_guard g(&s->lock);
    if (s->present) memcpy(ind, s->hdr, WLS_REPORT_HDR_BYTES);
  }
  // Replaces the sequence number stored in the slot's header, so that a client that asked for a
  // report gets its own request token back.
  if (with_token) {
    ind->token_valid = 1;
    ind->token = token;
  }
  // There is one kept list for all slots, so a scan indication carries the entries of the last
  // WLAN report that had some.
  if (c->kept_len) {
    ind->entries_valid = 1;
    ind->entries_len = c->kept_len;
    memcpy(ind->entries, c->kept, c->kept_len * sizeof(wls_report_entry));
  }
  return ind;
}

// Bounded copy of a NUL-terminated field into a string of the info record.
void copy_text(char* dst, const uint8_t* src, uint32_t n) {
  // A field with no NUL in its n bytes is taken whole, so dst needs room for n + 1 bytes.
  const size_t len = strnlen(reinterpret_cast<const char*>(src), n);
  memcpy(dst, src, len);
  dst[len] = 0;
}

// ---- WLAN service -------------------------------------------------------------------

int wls_wlansvc_identity(wls_ctx* c, xri_req_handle req, const wls_identity_req_msg* m) {
  wls_get_info_resp_msg& i = c->info;
  // The record is rebuilt from zero, so nothing of an earlier identity survives. It is kept in
  // c->info for wls_locsvc_get_info to hand out later.
  i = {};
  i.version_valid = 1;
  memcpy(i.version, WLS_VERSION, sizeof WLS_VERSION);
  i.s11_valid = 1;
  // The source fields cross over here: s3 fills s11 and s2 fills s12.
  copy_text(i.s11, m->s3, WLS_IDENT_BYTES);
  i.s12_valid = 1;
  copy_text(i.s12, m->s2, WLS_IDENT_BYTES);
  i.id_valid = 1;
  i.id = m->id;
  i.s14_valid = 1;
  copy_text(i.s14, m->s4, WLS_IDENT_BYTES);
  i.s15_valid = 1;
  copy_text(i.s15, m->s5, WLS_IDENT_BYTES);
  i.no_identity_valid = 1;
  i.no_identity = 0;
  c->has_identity = 1;
  PLAT_LOG("wls: identity %u", m->id);
  wls_resp_msg r = {};
  return respond(req, WLS_IDENTITY_REQ, &r, sizeof r);
}

// Stores the report under the slot's lock, answers the request, and only then signals the location
// thread or pushes the indication. If the answer fails, the report stays stored but nothing
// further happens.
int wls_wlansvc_report(wls_ctx* c, xri_req_handle req, const wls_report_req_msg* m) {
  // A report without a connection state counts as state 0 with key 0. State 7 goes to slot 1,
  // while state 3 is turned away before anything is stored and without a response message.
  const uint32_t state = m->conn_state_valid ? m->conn_state.state : 0;
  uint32_t slot;
  if (state == 0)
    slot = 0;
  else if (state == 2 || state == 7)
    slot = 1;
  else {
    PLAT_ERR("wls: report of state %u ignored", state);
    return XRI_CSI_CB_UNSUPPORTED_ERR;
  }
  const uint8_t key = m->conn_state_valid ? m->conn_state.key : 0;
  wls_report_slot* s = &c->slots[slot];
  {
    lock_guard g(&s->lock);
    memset(s->hdr, 0, sizeof s->hdr);
    wls_report_ind_msg* h = hdr_of(s);
    h->source_valid = 1;
    h->source = WLS_SOURCE_WLAN;
    h->token_valid = 1;
    // Server-wide sequence number, starting at 1. It stays in the stored header: wls_send_ind_all
    // puts each subscriber's report_token in its place, and wls_locsvc_get_report the request's
    // token.
    h->token = c->seq++;
    h->t12_valid = 1;
    // The two values cross over: t2 goes to t12 and t1 to t13.
    h->t12 = m->t2;
    h->t13_valid = 1;
    h->t13 = m->t1;
    h->value_a_valid = 1;
    h->value_a = m->conn_info_valid ? m->conn_info.value_a : 0;
    h->kind_valid = 1;
    h->kind = 0;
    h->key_valid = 1;
    h->key = key;
    h->slot_valid = 1;
    h->slot = slot;
    // Marked valid even without connection info; the fields then go out as zeros from the memset
    // above.
    h->wlan_bss_valid = 1;
    if (m->conn_info_valid) {
      const wls_conn_info& ci = m->conn_info;
      memcpy(h->wlan_bss.bssid, ci.bssid, 6);
      // An oversized length is cut to WLS_SSID_MAX, and the copy below uses the cut length, so it
      // stays within the field.
      h->wlan_bss.ssid_len = ci.ssid_len <= WLS_SSID_MAX ? ci.ssid_len : WLS_SSID_MAX;
      memcpy(h->wlan_bss.ssid, ci.ssid, h->wlan_bss.ssid_len);
      h->wlan_bss.value_c = ci.value_c;
      // value_b is a signed byte widened with its sign: 0xC8 is -56 and becomes 0xFFFFFFC8.
      h->wlan_bss.value_d = (uint32_t)(int32_t)(int8_t)ci.value_b;
    }
    h->chans_valid = 1;
    if (m->conn_info_valid) memcpy(h->chans.country, m->conn_info.country, WLS_COUNTRY_MAX);
    h->chans.country[WLS_COUNTRY_MAX] = 0;
    h->chans.country[strnlen(h->chans.country, WLS_COUNTRY_MAX)] = 0;
    if (m->chans_valid) {
      // Channels beyond WLS_CHAN_FREQS_MAX are dropped. The rest are stored as frequencies in the
      // order received.
      const uint32_t n = m->chans_len < WLS_CHAN_FREQS_MAX ? m->chans_len : WLS_CHAN_FREQS_MAX;
      for (uint32_t i = 0; i < n; ++i) h->chans.freq[i] = (uint16_t)wlan_chan_to_freq(m->chans[i]);
      h->chans.freq_len = n;
    }
    if (state == 0) c->key = key;
    // A report without entries leaves the earlier list in place, and later indications keep
    // carrying it. A valid list of length zero empties it.
    if (m->entries_valid) {
      c->kept_len = m->entries_len <= WLS_REPORT_ENTRIES_MAX ? m->entries_len : WLS_REPORT_ENTRIES_MAX;
      memcpy(c->kept, m->entries, c->kept_len * sizeof(wls_report_entry));
    }
    s->present = 1;
    // Remembered for wls_locsvc_get_report, which falls back to the latest written slot when a
    // request names none.
    c->last_slot = (int32_t)slot;
  }
  wls_resp_msg r = {};
  const int rc = respond(req, WLS_REPORT_REQ, &r, sizeof r);
  if (rc != XRI_CSI_CB_NO_ERR) return rc;

  const bool both = m->t1 && m->t2;
  if (c->loc_registered) {
    // Returns before the push below, so subscribers get no indication for the report that stops
    // the service. Reports of state 2 or 7 neither stop nor start it.
    if (state == 0 && !both) {
      PLAT_LOG("wls: state-0 report without its values, location service stops");
      tovu_anysignal_set(&c->loc_ctl, WLS_LOC_STOP);
      return XRI_CSI_CB_NO_ERR;
    }
    wls_report_ind_msg* ind = new_report_ind(c, s, false, 0);
    if (!ind) return XRI_CSI_CB_NO_ERR;
    // The slot number goes along so that each client's filter can be applied. One buffer serves
    // all clients and is released here.
    wls_send_ind_all(WLS_REPORT_PUSH_IND, ind, sizeof *ind, slot);
    wls_mem_free(ind);
  } else if (state == 0 && both) {
    PLAT_LOG("wls: state-0 report, location service starts");
    // No indication is built, as no location client can be registered yet. Clients that connect
    // later can fetch the stored report by request.
    tovu_anysignal_set(&c->loc_ctl, WLS_LOC_START);
  }
  return XRI_CSI_CB_NO_ERR;
}

// ---- location service ---------------------------------------------------------------

int wls_locsvc_get_info(wls_ctx* c, xri_req_handle req) {
  wls_get_info_resp_msg r = {};
  if (c->has_identity) {
    r = c->info;
  } else {
    // Before the first identity report the answer carries just this flag, set to 1; the stored
    // record has it at 0.
    r.no_identity_valid = 1;
    r.no_identity = 1;
  }
  r.resp = {};
  return respond(req, WLS_GET_INFO_REQ, &r, sizeof r);
}

// Answers first with the request's token, then sends the reports as separate indications to this
// client alone. Its subscription mask and filter play no part.
int wls_locsvc_get_report(wls_ctx* c, wls_client_entry* e, xri_req_handle req, const wls_get_report_req_msg* m) {
  wls_token_resp_msg r = {};
  r.token_valid = 1;
  r.token = m->token;
  const int rc = respond(req, WLS_GET_REPORT_REQ, &r, sizeof r);
  if (rc != XRI_CSI_CB_NO_ERR) return rc;
  const int32_t sel = m->selector_valid ? (int32_t)m->selector : -1;
  // The answer has already gone out, so a bad selector is logged and simply yields no indication.
  if (sel > 2) {
    PLAT_ERR("wls: report selector %d", sel);
    return XRI_CSI_CB_NO_ERR;
  }
  // Selector 0 or 1 names one slot, and 2 sends slot 0 and then slot 1 as two indications. Without
  // a selector the latest written slot is used, which is -1 until a first report arrives.
  int32_t order[2] = {sel, -1};
  uint32_t n = 1;
  if (sel == 2) order[0] = 0, order[1] = 1, n = 2;
  if (sel < 0) order[0] = c->last_slot;
  for (uint32_t i = 0; i < n; ++i) {
    if (order[i] < 0) {
      PLAT_LOG("wls: no report written yet");
      continue;
    }
    wls_report_ind_msg* ind = new_report_ind(c, &c->slots[order[i]], true, m->token);
    if (!ind) return XRI_CSI_CB_NO_ERR;
    wls_send_ind(e, WLS_REPORT_IND, ind, sizeof *ind);
    wls_mem_free(ind);
  }
  return XRI_CSI_CB_NO_ERR;
}

int wls_locsvc_subscribe(wls_ctx* c, wls_client_entry* e, xri_req_handle req, const wls_subscribe_req_msg* m) {
  wls_subscribe_resp_msg r = {};
  r.status_valid = 1;
  r.token_valid = 1;
  r.token = m->token;
  r.status = WLS_STATUS_DONE;
  const uint64_t known = WLS_MASK_REPORTS | WLS_MASK_RESULTS;
  // All checks come before the first write to the entry, so a refused request changes nothing. One
  // unknown mask bit refuses the whole request, and the results bit needs a scan value even when
  // switching off.
  if (!m->enable_valid || !m->mask_valid || (m->mask & ~known) || (m->filter_valid && m->filter > WLS_FILTER_BOTH) ||
      ((m->mask & WLS_MASK_RESULTS) && !m->scan_value_valid)) {
    PLAT_ERR("wls: subscription refused (mask 0x%llx)", (unsigned long long)m->mask);
    r.status = WLS_SUB_REFUSED;
    return respond(req, WLS_SUBSCRIBE_REQ, &r, sizeof r);
  }
  // The filter belongs to the client, not to one subscription: it is taken over on enable and
  // disable alike, and an absent one keeps the earlier choice.
  if (m->filter_valid) e->filter = m->filter;
  if (m->enable) {
    // Bits add up over several requests, and each kind keeps its own token. Subscribing to results
    // after reports leaves report_token as it was.
    e->mask |= m->mask;
    if (m->mask & WLS_MASK_RESULTS) e->results_token = m->token;
    if (m->mask & WLS_MASK_REPORTS) e->report_token = m->token;
  } else {
    e->mask &= ~m->mask;
    if (m->mask & WLS_MASK_RESULTS) e->results_token = 0;
    if (m->mask & WLS_MASK_REPORTS) e->report_token = 0;
  }
  // Only a change to the results subscription sends a command to the firmware; the reports are
  // produced by this server.
  if (m->mask & WLS_MASK_RESULTS) {
    e->scan_value = m->enable ? m->scan_value : 0;
    // Offset 0 is left for wls_send_cmd, which writes the command id there. The TLV header follows
    // at 4 and its 12 bytes of values at 8, 12 and 16.
    alignas(4) uint8_t cmd[WMI_HDR_LEN + 16];
    wlan_put_le32(cmd + 4, wmitlv_hdr(WLS_TAG_SCAN_REPORT_CTRL, 12));
    wlan_put_le32(cmd + 8, m->enable ? 1 : 0);
    wlan_put_le32(cmd + 12, e->scan_value);
    wlan_put_le32(cmd + 16, 0xffffffff);
    // The length leaves out the command header, which wls_send_cmd adds: 4 bytes of TLV header
    // plus 12 of values make 16.
    if (wls_send_cmd(cmd, 16, WLS_CMD_SCAN_REPORT_CTRL) != 0) PLAT_ERR("wls: scan-report control not sent");
  }
  return respond(req, WLS_SUBSCRIBE_REQ, &r, sizeof r);
}

int wls_locsvc_data(wls_ctx*, xri_req_handle req, const wls_data_req_msg* m) {
  wls_status_resp_msg r = {};
  r.status_valid = 1;
  // The length means something only when data_valid is set, so that is tested first. The slot
  // limit is the 2400-byte slot less the command header and the 4-byte TLV header.
  if (!m->data_valid || m->data_len > WLS_DATA_MAX || m->data_len > WLS_DATA_SLOT_MAX) {
    PLAT_ERR("wls: data block of %u bytes refused", m->data_valid ? m->data_len : 0);
    r.status = WLS_STATUS_REFUSED;
    return respond(req, WLS_DATA_REQ, &r, sizeof r);
  }
  auto* cmd = static_cast<uint8_t*>(wls_mem_alloc(WMI_HDR_LEN + 4 + m->data_len));
  if (!cmd) {
    r.status = WLS_STATUS_FAILED;
    return respond(req, WLS_DATA_REQ, &r, sizeof r);
  }
  wlan_put_le32(cmd + 4, wmitlv_hdr(WLS_TAG_DATA, m->data_len));
  memcpy(cmd + 8, m->data, m->data_len);
  r.status = wls_send_cmd(cmd, 4 + m->data_len, WLS_CMD_DATA) == 0 ? WLS_STATUS_DONE : WLS_STATUS_FAILED;
  // The bridge copies the command into its queue slot before returning, so the buffer can go back
  // at once, whether or not the send worked.
  wls_mem_free(cmd);
  return respond(req, WLS_DATA_REQ, &r, sizeof r);
}

}  // namespace

// ---- connections and dispatch -------------------------------------------------------

void wls_server_init(wls_ctx* c) {
  for (auto& s : c->slots) tovu_mutex_init(&s.lock);
  tovu_mutex_init(&c->scan.lock);
  for (auto& e : c->clients) {
    tovu_mutex_init(&e.send_lock);
    e.filter = WLS_FILTER_NONE;
  }
  c->seq = 1;
  c->key = -1;
  // -1 means that no report has been written yet; wls_locsvc_get_report tests for it before using
  // the value as an index.
  c->last_slot = -1;
}

int wls_wlansvc_connect(xri_client_handle h, void*, void** conn) {
  if (!g_wls) return XRI_CSI_CB_CONN_REFUSED;
  // There is one record for the WLAN client, so a new connection takes it over and its request
  // count starts again at zero.
  g_wls->wlan_client = {h, 0};
  *conn = &g_wls->wlan_client;
  return XRI_CSI_CB_NO_ERR;
}

void wls_wlansvc_disconnect(void* conn, void*) {
  const auto* w = static_cast<const wls_wlan_client*>(conn);
  PLAT_LOG("wls: WLAN client gone after %u requests", w ? w->requests : 0);
}

int wls_wlansvc_req_cb(void* conn, xri_req_handle req, unsigned int msg_id, void* m, unsigned int, void*) {
  wls_ctx* c = g_wls;
  // Every request counts in its client's record, served or not.
  if (c && conn) static_cast<wls_wlan_client*>(conn)->requests++;
  if (!c || msg_id >= WLS_WLANSVC_TABLE || !m || (msg_id != WLS_IDENTITY_REQ && msg_id != WLS_REPORT_REQ)) {
    PLAT_ERR("wls: WLAN-service request 0x%x not served", msg_id);
    return XRI_CSI_CB_UNSUPPORTED_ERR;
  }
  if (msg_id == WLS_IDENTITY_REQ) return wls_wlansvc_identity(c, req, static_cast<wls_identity_req_msg*>(m));
  return wls_wlansvc_report(c, req, static_cast<wls_report_req_msg*>(m));
}

int wls_client_connect(xri_client_handle h, void*, void** conn) {
  wls_ctx* c = g_wls;
  if (!c) return XRI_CSI_CB_CONN_REFUSED;
  // Takes the first unconnected entry and resets what its last user subscribed to. The entry's
  // address becomes the connection pointer that later requests and the disconnect hand back;
  // entries sit in the context and never move.
  for (auto& e : c->clients) {
    if (e.connected) continue;
    e.handle = h;
    e.connected = 1;
    e.mask = 0;
    e.filter = WLS_FILTER_NONE;
    e.results_token = e.report_token = e.scan_value = 0;
    c->client_count++;
    *conn = &e;
    return XRI_CSI_CB_NO_ERR;
  }
  PLAT_ERR("wls: a fifth location client is refused");
  return XRI_CSI_CB_CONN_REFUSED;
}

void wls_client_disconnect(void* conn, void*) {
  wls_ctx* c = g_wls;
  auto* e = static_cast<wls_client_entry*>(conn);
  // An entry already cleared, for example by wls_clients_reset, is left alone, so client_count is
  // not lowered twice for one client.
  if (!c || !e || !e->connected) return;
  e->handle = nullptr;
  e->connected = 0;
  e->mask = 0;
  e->filter = WLS_FILTER_NONE;
  if (c->client_count) c->client_count--;
  // A job whose client is gone reports to nobody.
  for (auto& j : c->jobs)
    if (j.client == e) j.client = nullptr;
}

// The location thread calls this after unregistering the service. The send locks are left as they
// are, since wls_server_init sets them up and the entries are used again.
void wls_clients_reset(wls_ctx* c) {
  for (auto& e : c->clients) {
    e.handle = nullptr;
    e.connected = 0;
    e.mask = 0;
    e.filter = WLS_FILTER_NONE;
  }
  c->client_count = 0;
}

int wls_locsvc_req_cb(void* conn, xri_req_handle req, unsigned int msg_id, void* m, unsigned int, void*) {
  wls_ctx* c = g_wls;
  auto* e = static_cast<wls_client_entry*>(conn);
  // The connection pointer is the client entry set in wls_client_connect, so a request without one
  // cannot be served.
  if (!c || !e || msg_id >= WLS_LOCSVC_TABLE) {
    PLAT_ERR("wls: location request 0x%x not served", msg_id);
    return XRI_CSI_CB_UNSUPPORTED_ERR;
  }
  switch (msg_id) {
    case WLS_GET_INFO_REQ:
      // The only request served without a message body. The others break out to the common refusal
      // below when m is null.
      return wls_locsvc_get_info(c, req);
    case WLS_GET_REPORT_REQ:
      if (m) return wls_locsvc_get_report(c, e, req, static_cast<wls_get_report_req_msg*>(m));
      break;
    case WLS_MEASURE_REQ:
      if (m) return wls_locsvc_measure(e, req, static_cast<wls_measure_req_msg*>(m));
      break;
    case WLS_SUBSCRIBE_REQ:
      if (m) return wls_locsvc_subscribe(c, e, req, static_cast<wls_subscribe_req_msg*>(m));
      break;
    case WLS_DATA_REQ:
      if (m) return wls_locsvc_data(c, req, static_cast<wls_data_req_msg*>(m));
      break;
    default:
      break;
  }
  PLAT_ERR("wls: location request 0x%x not served", msg_id);
  return XRI_CSI_CB_UNSUPPORTED_ERR;
}

// ---- indications ----------------------------------------------------------------------

int wls_send_ind(wls_client_entry* e, uint32_t ind_id, void* msg, uint32_t len) {
  if (!e || !e->handle) {
    PLAT_ERR("wls: indication 0x%x to an entry without a handle", ind_id);
    return XRI_CSI_INVALID_HANDLE;
  }
  xri_csi_error rc;
  {
    // One lock per client, so sends to the same client take turns while those to different clients
    // do not wait for each other.
    lock_guard g(&e->send_lock);
    rc = xri_csi_send_ind(e->handle, ind_id, msg, len);
  }
  if (rc != XRI_CSI_NO_ERR) PLAT_ERR("wls: indication 0x%x not sent (%d)", ind_id, (int)rc);
  return rc;
}

// Sends one message to each connected client that wants it, rewriting its token field in place
// before each send. The caller keeps ownership of msg and must expect it to be changed. slot
// matters for report pushes only.
void wls_send_ind_all(uint32_t ind_id, void* msg, uint32_t len, uint32_t slot) {
  wls_ctx* c = g_wls;
  if (!c || !c->client_count) return;
  for (auto& e : c->clients) {
    if (!e.connected) continue;
    if (!e.handle) {
      PLAT_ERR("wls: connected entry without a handle");
      break;
    }
    if (ind_id == WLS_REPORT_PUSH_IND) {
      // The filter is compared with the slot number: a client with filter 1 gets reports of slot
      // 1, and WLS_FILTER_BOTH lets either through.
      if (!(e.mask & WLS_MASK_REPORTS) || (e.filter != WLS_FILTER_BOTH && e.filter != slot)) continue;
      auto* ind = static_cast<wls_report_ind_msg*>(msg);
      ind->token_valid = 1;
      ind->token = e.report_token;
    } else if (ind_id == WLS_RESULTS_IND) {
      if (!(e.mask & WLS_MASK_RESULTS)) continue;
      auto* ind = static_cast<wls_results_ind_msg*>(msg);
      ind->job_id_valid = 1;
      // Subscribers see the token of their own subscription in the job id field.
      ind->job_id = e.results_token;
    } else if (ind_id != WLS_DATA_IND) {
      continue;
    }
    wls_send_ind(&e, ind_id, msg, len);
  }
}

// ---- events ---------------------------------------------------------------------------

void wls_evt_2b003(void*, const uint8_t* p, uint32_t len) {
  wls_ctx* c = g_wls;
  // The fixed offsets below add up with a 32-byte SSID field: it starts at 16, so the next values
  // lie at 48, 52 and 56 and the event takes 60 bytes.
  constexpr uint32_t need = 4 + 8 + 4 + WLS_SSID_MAX + 4 + 4 + 4;
  if (!c || len < need) {
    PLAT_ERR("wls: scan report of %u bytes dropped", len);
    return;
  }
  const uint32_t ssid_len = wlan_get_le32(p + 12);
  const int32_t key = (int32_t)wlan_get_le32(p + 56);
  // The length is the event's own claim, so it is checked against the field before it sizes the
  // copy below.
  if (ssid_len > WLS_SSID_MAX) {
    PLAT_ERR("wls: scan report SSID of %u bytes refused", ssid_len);
    return;
  }
  int32_t slot = -1;
  // Looks for the stored report with the event's key, lowest slot first; a negative key skips the
  // search. Stored keys come from a single byte, so a key above 255 finds nothing.
  for (uint32_t i = 0; key >= 0 && i < WLS_SLOTS; ++i) {
    lock_guard g(&c->slots[i].lock);
    // The present test matters for key 0, which the zeroed header of an unwritten slot would
    // otherwise match.
    if (c->slots[i].present && hdr_of(&c->slots[i])->key == (uint32_t)key) {
      slot = (int32_t)i;
      break;
    }
  }
  if (slot < 0) {
    PLAT_ERR("wls: scan report for key %d has no report", key);
    return;
  }
  {
    lock_guard g(&c->scan.lock);
    // The scan report has a slot of its own, so the WLAN reports in slots 0 and 1 stay readable.
    // Clearing it drops the previous scan's fields.
    memset(c->scan.hdr, 0, sizeof c->scan.hdr);
    wls_report_ind_msg* h = hdr_of(&c->scan);
    h->source_valid = 1;
    h->source = WLS_SOURCE_SCAN;
    h->token_valid = 1;
    h->kind_valid = 1;
    h->kind = 1;
    h->scan_bss_valid = 1;
    wls_bss_info& b = h->scan_bss;
    // The address is spread over two words: four bytes in the first and the last two in the low
    // half of the second.
    wlan_put_le32(b.bssid, wlan_get_le32(p + 4));
    const uint32_t w2 = wlan_get_le32(p + 8);
    b.bssid[4] = (uint8_t)w2;
    b.bssid[5] = (uint8_t)(w2 >> 8);
    b.ssid_len = ssid_len;
    memcpy(b.ssid, p + 16, ssid_len);
    b.value_c = wlan_get_le32(p + 48);
    b.value_d = wlan_get_le32(p + 52);
    c->scan.present = 1;
  }
  wls_report_ind_msg* ind = new_report_ind(c, &c->scan, false, 0);
  if (!ind) return;
  // Sent under the slot of the matching WLAN report, so a client that filters on one slot gets the
  // scan reports belonging to it.
  wls_send_ind_all(WLS_REPORT_PUSH_IND, ind, sizeof *ind, (uint32_t)slot);
  wls_mem_free(ind);
}

void wls_evt_27004(void*, const uint8_t* p, uint32_t len) {
  // A payload without its first word carries no data: dropped.
  if (len < 4 || len - 4 > WLS_DATA_MAX) {
    PLAT_ERR("wls: data event of %u bytes dropped", len);
    return;
  }
  auto* ind = static_cast<wls_data_ind_msg*>(wls_mem_alloc(sizeof(wls_data_ind_msg)));
  if (!ind) {
    PLAT_ERR("wls: no buffer for a data indication");
    return;
  }
  ind->data_valid = 1;
  // The first word is left out: an event of 100 bytes delivers 96, and one of exactly 4 goes out
  // as an empty block.
  ind->data_len = len - 4;
  memcpy(ind->data, p + 4, len - 4);
  wls_send_ind_all(WLS_DATA_IND, ind, sizeof *ind, 0);
  wls_mem_free(ind);
}

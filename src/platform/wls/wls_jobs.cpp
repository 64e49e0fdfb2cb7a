// Location measurement jobs.
//
// A location client asks for a job with request 0x22: the server answers
// with the job id, checks the request, builds WMI command 0x2b002 for the
// firmware's low-power scan and arms the job timer. The firmware reports the
// BSSs it measured in events 0x2b001, gathered into the job's result buffer
// (indication 0x25), and the job's state in events 0x2b002; refusals and
// failures go out as indication 0x26 with their reason. Results and status
// go to the client that asked for the job (the spare job -1 reports to every
// client that subscribed to its results). One job at a time is the current
// timed job; the timer's expiry aborts it.
#include <string.h>

#include "os/wlan_bits.h"
#include "platform/plat_log.h"
#include "platform/wls/wls.h"
#include "platform/wls/wls_mem.h"

namespace {

constexpr uint32_t WLS_PERIOD_MIN_S = 10;
constexpr uint32_t WLS_PERIOD_MAX_S = 20;
constexpr uint32_t WLS_DWELL_MODE0 = 110;
constexpr uint32_t WLS_DWELL_OTHER = 40;
constexpr uint32_t WLS_NO_CHANNEL_COUNT = 256;
constexpr uint32_t WLS_MEAS_WORDS = 21;
constexpr uint32_t WLS_SSID_REC_BYTES = 4 + WLS_SSID_MAX;
constexpr uint32_t WLS_JOB_MARK = 0x5000;
constexpr uint32_t WLS_RESULTS_MARKER = 0xffffffff;
constexpr uint32_t WLS_BLOCK_MAX = 12;
// A BSS record up to its block: w1-w3, the SSID block, w5-w13, w14.
constexpr uint32_t WLS_REC_HEAD = 12 + WLS_SSID_REC_BYTES + 9 * 4 + 4;
constexpr uint32_t WLS_REC_TAIL = 21 * 4;

enum : int { WLS_JOB_OK = 0, WLS_JOB_IN_USE = 2, WLS_JOB_NOT_OPEN = 2, WLS_JOB_NO_MEM = 3, WLS_JOB_PARSE = 4 };

struct lock_guard {
  explicit lock_guard(tovu_mutex_t* m) : m_(m) { tovu_mutex_lock(m_); }
  ~lock_guard() { tovu_mutex_unlock(m_); }
  tovu_mutex_t* m_;
};

uint32_t current_job(wls_ctx* c) {
  lock_guard g(&c->job_lock);
  return c->current_job;
}
void set_current_job(wls_ctx* c, uint32_t id) {
  lock_guard g(&c->job_lock);
  c->current_job = id;
}

void status_ind(wls_client_entry* e, uint32_t job_id, uint32_t reason) {
  PLAT_LOG("wls: job %d status reason %u", (int32_t)job_id, reason);
  if (!e || !e->connected) return;
  wls_job_status_ind_msg ind = {};
  ind.reason_valid = 1;
  ind.reason = reason;
  ind.job_id_valid = 1;
  ind.job_id = job_id;
  wls_send_ind(e, WLS_JOB_STATUS_IND, &ind, sizeof ind);
}

uint32_t t15_code(uint32_t v) { return v == 3 ? 1 : (v == 1 || v == 2) ? 2 : 0; }

void stop_timer(wls_ctx* c) {
  if (c->timer_defined) timer_stop(&c->job_timer);
}

}  // namespace

wls_job* wls_job_get(uint32_t id) {
  wls_ctx* c = g_wls;
  if (!c) return nullptr;
  return id == WLS_JOB_SPARE ? &c->spare : &c->jobs[id % WLS_JOBS];
}

int wls_job_open(uint32_t id, uint8_t mode, uint8_t value) {
  wls_job* j = wls_job_get(id);
  if (!j || j->in_use) return WLS_JOB_IN_USE;
  *j = {};
  j->id = id;
  j->in_use = 1;
  j->mode = mode;
  j->value = value;
  return WLS_JOB_OK;
}

int wls_job_alloc_results(uint32_t id) {
  wls_job* j = wls_job_get(id);
  if (!j || !j->in_use || j->id != id) return WLS_JOB_NOT_OPEN;
  if (j->results) return WLS_JOB_OK;
  auto* r = static_cast<wls_results_ind_msg*>(wls_mem_alloc(sizeof(wls_results_ind_msg)));
  if (!r) {
    PLAT_ERR("wls: no result buffer for job %d", (int32_t)id);
    return WLS_JOB_NO_MEM;
  }
  r->job_id_valid = r->entries_valid = r->final_flag_valid = r->mode_valid = 1;
  r->aux8_valid = r->aux24_valid = r->value_valid = 1;
  j->results = r;
  return WLS_JOB_OK;
}

void wls_job_release(uint32_t id) {
  wls_job* j = wls_job_get(id);
  if (!j) return;
  wls_mem_free(j->results);
  *j = {};
}

int wls_job_report(uint32_t id, uint8_t final_flag, uint8_t completion) {
  wls_ctx* c = g_wls;
  wls_job* j = wls_job_get(id);
  if (!c || !j) return WLS_JOB_NOT_OPEN;
  const int rc = wls_job_alloc_results(id);
  if (rc != WLS_JOB_OK) return rc;
  wls_results_ind_msg* r = j->results;
  r->job_id = id;
  r->final_flag = final_flag;
  r->completion_valid = 1;
  r->completion = completion;
  r->mode = j->mode;
  r->value = j->value;
  const uint8_t mode = j->mode, value = j->value;
  wls_client_entry* client = j->client;
  if (id == WLS_JOB_SPARE)
    wls_send_ind_all(WLS_RESULTS_IND, r, sizeof *r, 0);
  else if (client && client->connected)
    wls_send_ind(client, WLS_RESULTS_IND, r, sizeof *r);
  wls_job_release(id);
  if (final_flag && current_job(c) == id) {
    stop_timer(c);
    set_current_job(c, WLS_NO_JOB);
  }
  if (!final_flag || id == WLS_JOB_SPARE) {
    wls_job_open(id, mode, value);
    j->client = client;
  }
  return WLS_JOB_OK;
}

void wls_job_abort(uint32_t id, uint32_t reason) {
  wls_ctx* c = g_wls;
  wls_job* j = wls_job_get(id);
  if (!c || !j) return;
  wls_client_entry* client = j->client;
  wls_job_release(id);
  if (current_job(c) == id) {
    stop_timer(c);
    set_current_job(c, WLS_NO_JOB);
  }
  status_ind(client, id, reason);
}

void wls_jobs_reset(wls_ctx* c) {
  for (auto& j : c->jobs) {
    wls_mem_free(j.results);
    j = {};
  }
  wls_mem_free(c->spare.results);
  c->spare = {};
  set_current_job(c, WLS_NO_JOB);
  wls_job_open(WLS_JOB_SPARE, 0, 0);
}

void wls_jobs_release_all(wls_ctx* c) {
  const uint32_t cur = current_job(c);
  if (cur != WLS_NO_JOB) wls_job_release(cur);
  wls_job_release(WLS_JOB_SPARE);
  set_current_job(c, WLS_NO_JOB);
}

// ---- request 0x22 ---------------------------------------------------------------------

int wls_locsvc_measure(wls_client_entry* e, xri_req_handle req, const wls_measure_req_msg* m) {
  wls_ctx* c = g_wls;
  if (!c) return XRI_CSI_CB_INTERNAL_ERR;
  const uint32_t nch = m->chans_valid ? m->chans.freq_len : 0;
  if (nch > WLS_CHAN_FREQS_MAX) {
    PLAT_ERR("wls: measure request with %u channels", nch);
    return XRI_CSI_CB_UNSUPPORTED_ERR;
  }
  wls_token_resp_msg r = {};
  r.token_valid = 1;
  r.token = m->job_id;
  if (xri_csi_send_resp(req, WLS_MEASURE_REQ, &r, sizeof r) != XRI_CSI_NO_ERR) return XRI_CSI_CB_UNSUPPORTED_ERR;
  const uint32_t nssid = m->ssids_valid ? m->ssids_len : 0;
  if (!e || !e->connected) return XRI_CSI_CB_NO_ERR;

  const uint32_t mode = m->mode_valid ? m->mode : (m->selector ? 2 : 0);
  const uint8_t mode_lo = (uint8_t)mode;
  const uint32_t period_s = m->period_s < WLS_PERIOD_MIN_S ? WLS_PERIOD_MIN_S : m->period_s;
  const uint32_t dwell = m->dwell_ms ? m->dwell_ms : mode_lo == 0 ? WLS_DWELL_MODE0 : WLS_DWELL_OTHER;
  const uint32_t id = m->job_id;

  if (current_job(c) != WLS_NO_JOB) return status_ind(e, id, WLS_REASON_BUSY), XRI_CSI_CB_NO_ERR;
  if (id == WLS_JOB_SPARE || nssid > WLS_MEAS_SSIDS_MAX || period_s > WLS_PERIOD_MAX_S)
    return status_ind(e, id, WLS_REASON_INVALID), XRI_CSI_CB_NO_ERR;
  wls_job* j = wls_job_get(id);
  if (j->in_use) {
    PLAT_ERR("wls: job %u in use", id);
    return XRI_CSI_CB_NO_ERR;
  }
  // In 64 bits: a host dwell time times up to 58 channels does not wrap.
  if ((uint64_t)dwell * (nch ? nch : WLS_NO_CHANNEL_COUNT) >= (uint64_t)period_s * 1000)
    return status_ind(e, id, WLS_REASON_INVALID), XRI_CSI_CB_NO_ERR;
  const uint32_t t15 = m->t15_valid && m->t15 <= 3 ? m->t15 : 0;

  const uint32_t len = 104 + 4 * nch + WLS_SSID_REC_BYTES * nssid;
  auto* cmd = static_cast<uint8_t*>(wls_mem_alloc(WMI_HDR_LEN + len));
  if (!cmd) return status_ind(e, id, WLS_REASON_BUSY), XRI_CSI_CB_NO_ERR;
  bool bad = c->key < 0;
  for (uint32_t i = 0; i < nssid; ++i) bad |= m->ssids[i].ssid_len > WLS_SSID_MAX;
  if (bad) {
    wls_mem_free(cmd);
    return status_ind(e, id, WLS_REASON_INVALID), XRI_CSI_CB_NO_ERR;
  }
  uint8_t* p = cmd + WMI_HDR_LEN;
  const uint32_t flags = (mode_lo == 2 ? 46u : mode_lo == 0 ? 1u : 110u) | (((m->t14_valid ? m->t14 : 0) & 7u) << 21);
  const uint32_t w[WLS_MEAS_WORDS] = {id | WLS_JOB_MARK, id, (uint32_t)c->key, 0xffffffff, 1, dwell, 110, 50, 100,
                                      dwell / 2, 0, 25, period_s * 1000, 0, flags, 0, nch, 0, nssid, 0, t15_code(t15)};
  wlan_put_le32(p, wmitlv_hdr(WLS_TAG_MEASURE, 4 * WLS_MEAS_WORDS));
  p += 4;
  for (uint32_t v : w) wlan_put_le32(p, v), p += 4;
  wlan_put_le32(p, wmitlv_hdr(WLS_TAG_CHANNELS, 4 * nch));
  p += 4;
  for (uint32_t i = 0; i < nch; ++i) wlan_put_le32(p, m->chans.freq[i]), p += 4;
  wlan_put_le32(p, wmitlv_hdr(WLS_TAG_SSIDS, WLS_SSID_REC_BYTES * nssid));
  p += 4;
  for (uint32_t i = 0; i < nssid; ++i) {
    wlan_put_le32(p, m->ssids[i].ssid_len);
    memcpy(p + 4, m->ssids[i].ssid, m->ssids[i].ssid_len);
    p += WLS_SSID_REC_BYTES;
  }
  wlan_put_le32(p, wmitlv_hdr(WLS_TAG_SSIDS, 0));
  wlan_put_le32(p + 4, wmitlv_hdr(WLS_TAG_EMPTY_11, 0));

  if (wls_job_open(id, mode_lo, (uint8_t)t15) != WLS_JOB_OK) {
    wls_mem_free(cmd);
    return status_ind(e, id, WLS_REASON_BUSY), XRI_CSI_CB_NO_ERR;
  }
  j->client = e;
  set_current_job(c, id);
  const int sent = wls_send_cmd(cmd, len, WLS_CMD_MEASURE);
  wls_mem_free(cmd);
  if (sent != 0) {
    wls_job_abort(id, WLS_REASON_BUSY);
    return XRI_CSI_CB_NO_ERR;
  }
  if (c->timer_defined) timer_set_64(&c->job_timer, WLS_JOB_TIMER_US, 0, T_USEC);
  PLAT_LOG("wls: job %u started (%u channels, dwell %u, period %u s)", id, nch, dwell, period_s);
  return XRI_CSI_CB_NO_ERR;
}

// ---- events 0x2b001 and 0x2b002 ---------------------------------------------------------

int wls_job_parse_results(const uint8_t* p, uint32_t len) {
  if (len < 20) return WLS_JOB_PARSE;
  const uint32_t id = wlan_get_le32(p + 4), marker = wlan_get_le32(p + 8), l = wlan_get_le32(p + 12);
  const uint32_t tlv = wlan_get_le32(p + 16);
  if (marker != WLS_RESULTS_MARKER || wmitlv_hdr_len(tlv) != l || (uint64_t)l + 20 != len) {
    PLAT_ERR("wls: results of %u bytes malformed", len);
    return WLS_JOB_PARSE;
  }
  wls_job* j = wls_job_get(id);
  if (!j || !j->in_use || j->id != id) {
    PLAT_ERR("wls: results for job %d not open", (int32_t)id);
    return WLS_JOB_NOT_OPEN;
  }
  int rc = wls_job_alloc_results(id);
  if (rc != WLS_JOB_OK) return rc;
  wls_results_ind_msg* r = j->results;
  uint32_t off = 20;
  if (len - off < 4) return WLS_JOB_PARSE;
  const uint32_t nch = wlan_get_le32(p + off);
  off += 4;
  if (nch > WLS_CHAN_FREQS_MAX || (uint64_t)nch * 4 > len - off) return WLS_JOB_PARSE;
  for (uint32_t i = 0; i < nch; ++i, off += 4) {
    if (r->chans.freq_len >= WLS_CHAN_FREQS_MAX) continue;
    r->chans_valid = 1;
    r->chans.freq[r->chans.freq_len++] = (uint16_t)wlan_get_le32(p + off);
  }
  bool full = false;
  rc = WLS_JOB_OK;
  while (off < len) {
    if (r->entries_len >= WLS_JOB_ENTRIES_CAP) {
      full = true;
      break;
    }
    if (len - off < WLS_REC_HEAD) {
      rc = WLS_JOB_PARSE;
      break;
    }
    const uint8_t* b = p + off;
    auto word = [b](uint32_t n) { return wlan_get_le32(b + 4 * (n - 1)); };  // w1..w3
    const uint32_t ssid_len = wlan_get_le32(b + 12);
    const uint8_t* rest = b + 16 + WLS_SSID_MAX;  // w5 onward
    auto wr = [rest](uint32_t n) { return wlan_get_le32(rest + 4 * (n - 5)); };  // w5..w14
    const uint32_t blk = wr(14);
    if (ssid_len > WLS_SSID_MAX || blk > WLS_BLOCK_MAX) {
      rc = WLS_JOB_PARSE;
      break;
    }
    if (len - off - WLS_REC_HEAD < blk + WLS_REC_TAIL) {
      rc = WLS_JOB_PARSE;
      break;
    }
    const uint8_t* cw = b + WLS_REC_HEAD + blk;
    auto cv = [cw](uint32_t n) { return wlan_get_le32(cw + 4 * (n - 1)); };
    PLAT_LOG("wls: BSS w3 %u c1 %u c2 %u c12 %u", word(3), cv(1), cv(2), cv(12));
    wls_meas_entry& m = r->entries[r->entries_len];
    m = {};
    wlan_put_le32(m.bss.bssid, word(1));
    m.bss.bssid[4] = (uint8_t)word(2);
    m.bss.bssid[5] = (uint8_t)(word(2) >> 8);
    m.bss.ssid_len = ssid_len;
    memcpy(m.bss.ssid, b + 16, ssid_len);
    m.bss.value_c = wr(6);
    m.bss.value_d = wr(5);
    m.u8a = (uint8_t)wr(13);
    m.u64a = 63 | ((uint64_t)(cv(7) & 0xff000000u) << 32);
    m.u32a = wr(7);
    m.u32b = wr(8);
    m.u64b = wr(10) | ((uint64_t)wr(11) << 32);
    m.u32c = wr(12);
    m.u8b = (uint8_t)wr(9);
    m.u8c = blk ? 1 : 0;
    memcpy(m.block, b + WLS_REC_HEAD, blk);
    m.u8d = cv(3) == 0 ? 1 : 0;
    m.w5[0] = cv(4), m.w5[1] = cv(5), m.w5[2] = cv(6), m.w5[3] = cv(7) & 0xffffff;
    for (uint32_t i = 0; i < 4; ++i) m.b4[i] = (uint8_t)cv(8 + i);
    wls_meas_aux8& a8 = r->aux8[r->aux8_len++];
    a8.a = (uint16_t)cv(13);
    for (uint32_t i = 0; i < 5; ++i) a8.b[i] = (uint8_t)cv(14 + i);
    wls_meas_aux24& a24 = r->aux24[r->aux24_len++];
    a24 = {cv(19), {cv(20), cv(21), 0, 0, 0}};
    r->entries_len++;
    j->bss_count++;
    off += WLS_REC_HEAD + blk + WLS_REC_TAIL;
  }
  if (rc != WLS_JOB_OK) PLAT_ERR("wls: results of job %d cut short", (int32_t)id);
  if (full || j->bss_count > WLS_JOB_REPORT_AFTER) wls_job_report(id, 0, 0);
  return rc;
}

void wls_evt_2b001(void*, const uint8_t* payload, uint32_t len) { wls_job_parse_results(payload, len); }

void wls_evt_2b002(void*, const uint8_t* p, uint32_t len) {
  if (len < 8) {
    PLAT_ERR("wls: job status of %u bytes dropped", len);
    return;
  }
  // The relay frames {status, job id} in a TLV of 8 bytes (12 in all).
  const uint32_t off = len >= 12 ? 4 : 0;
  const uint32_t status = wlan_get_le32(p + off), id = wlan_get_le32(p + off + 4);
  switch (status) {
    case 0: wls_job_report(id, 1, 0); break;
    case 7: wls_job_report(id, 1, 1); break;
    case 1: case 4: wls_job_abort(id, WLS_REASON_FW_FAIL); break;
    case 2: case 3: wls_job_abort(id, WLS_REASON_INVALID); break;
    case 5: wls_job_abort(id, WLS_REASON_FW_5); break;
    case 6: wls_job_abort(id, WLS_REASON_BUSY); break;
    default: PLAT_ERR("wls: job %d status %u", (int32_t)id, status); break;
  }
}

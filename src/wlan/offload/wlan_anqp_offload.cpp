// The ANQP network-discovery offload.
//
// Client 18 of the offload manager looks at beacons and probe responses: a
// Roaming Consortium identifier the host stored is reported at once; an
// access point with interworking and the ANQP advertisement protocol
// becomes a candidate and is queried (one GAS session at a time). Its
// answer's roaming consortium, NAI realm and 3GPP lists are matched against
// the stored credentials. Every length read from the air is bounded by the
// element or the frame that carries it.
#include "wlan/offload/wlan_anqp_offload.h"

#include <string.h>

#include "buf/wlan_buf.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "hostif/wmi/wmi_wire.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_time.h"
#include "os/wlan_bits.h"
#include "os/wlan_chan_freq.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/offload_api.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"

CMNOS_ASSERT_FILE("wlan_anqp_offload");

namespace {

enum : uint32_t {
  SLOT_DISABLE = 0xFFFFFFFFu,
  CFG_W_SLOT = 1,
  CFG_REALM = 12,
  CFG_OI = 268,
  CFG_PLMN = 348,
  EVT_ID = 0x18004,
  EVT_TAG = 0x187,
  EVT_FIXED_LEN = 88,
  TAG_BYTES = 0x11,

  HDR_LEN = 24,
  ADDR1 = 4,
  ADDR2 = 10,
  ADDR3 = 16,
  FCS_LEN = 4,
  FC0_BEACON = 0x80,
  FC0_PROBE_RESP = 0x50,
  FC0_ACTION = 0xD0,
  FC_TYPE_MASK = 0x0C,
  BCN_TSF = 24,
  BCN_INTERVAL = 32,
  BCN_CAP = 34,
  BCN_ELEMENTS = 36,
  ACTION_MIN = 27,
  CAT_PUBLIC = 4,
  GAS_INIT_RESP = 11,
  GAS_COMEBACK_RESP = 13,
  GAS_INIT_RESP_MIN = 34,      // longer than this
  GAS_COMEBACK_RESP_MIN = 35,
  FRAME_MIN = 24,
  FRAME_MAX = 1524,

  EID_SSID = 0,
  EID_DS = 3,
  EID_HT_OP = 61,
  EID_INTERWORKING = 107,
  EID_ADV_PROTO = 108,
  EID_RC = 111,
  ANQP_RC = 261,
  ANQP_NAI = 263,
  ANQP_3GPP = 264,
};

// Offsets in the report record.
enum : uint32_t {
  R_VDEV = 8,
  R_TSF = 12,
  R_SSID_LEN = 16,
  R_SSID = 20,
  R_BSSID_LO = 52,
  R_BSSID_HI = 56,
  R_MHZ = 60,
  R_RSSI = 64,
  R_BINTVAL = 76,
  R_CAP = 80,
  R_BODY_LEN = 84,
  R_ELEM_LEN = 88,
  R_ARRAY = 92,
  R_BODY = 96,
};

WLAN_BSS wlan_anqp_ctx* g_anqp;

uint32_t now_ms() { return cmnos_get_time_ms(); }
// Whether deadline `t` is reached within a wrap-around `window`.
// Whether deadline `t` has come, compared over the wrap of the millisecond
// counter (a deadline lies at most 72 hours ahead).
bool reached(uint32_t t) { return (int32_t)(now_ms() - t) >= 0; }

const uint8_t* find_elem(const uint8_t* ie, uint32_t n, uint8_t id) {
  uint32_t off = 0;
  while (n - off >= 2) {
    const uint32_t len = ie[off + 1];
    if (len > n - off - 2) return nullptr;
    if (ie[off] == id) return ie + off;
    off += 2 + len;
  }
  return nullptr;
}

bool list_has(const wlan_anqp_bss_entry* l, const uint8_t* bssid) {
  for (uint32_t i = 0; i < WLAN_ANQP_LIST; ++i)
    if (l[i].in_use && memcmp(l[i].bssid, bssid, 6) == 0) return true;
  return false;
}
void list_add(wlan_anqp_bss_entry* l, const uint8_t* bssid) {
  if (list_has(l, bssid)) return;
  for (uint32_t i = 0; i < WLAN_ANQP_LIST; ++i)
    if (!l[i].in_use) {
      l[i].in_use = 1;
      memcpy(l[i].bssid, bssid, 6);
      l[i].expiry = now_ms() + WLAN_ANQP_LIST_EXPIRY_MS;
      return;
    }
  WLAN_MSG(MSG_LEGACY_HIGH, "ANQP offload: list full, entry dropped");
}
void list_expire(wlan_anqp_bss_entry* l) {
  for (uint32_t i = 0; i < WLAN_ANQP_LIST; ++i)
    if (l[i].in_use && reached(l[i].expiry)) l[i].in_use = 0;
}

wlan_anqp_candidate* cand_of(wlan_anqp_ctx* c, const uint8_t* bssid) {
  for (wlan_anqp_candidate& k : c->cand)
    if (k.in_use && memcmp(k.bssid, bssid, 6) == 0) return &k;
  return nullptr;
}
void cand_add(wlan_anqp_ctx* c, uint32_t mhz, const uint8_t* bssid) {
  if (cand_of(c, bssid)) return;
  for (wlan_anqp_candidate& k : c->cand)
    if (!k.in_use) {
      k.in_use = 1;
      k.mhz = mhz;
      memcpy(k.bssid, bssid, 6);
      k.expiry = now_ms() + WLAN_ANQP_CAND_EXPIRY_MS;
      return;
    }
}

// Ends the session of `bssid` (any session when null): its candidate and
// the pending record are freed.
void end_session(wlan_anqp_ctx* c, const uint8_t* bssid) {
  if (bssid && (!c->session.in_progress || memcmp(c->session.bssid, bssid, 6) != 0)) return;
  if (wlan_anqp_candidate* k = cand_of(c, c->session.bssid)) k->in_use = 0;
  memset(&c->session, 0, sizeof c->session);
  c->pending_in_use = 0;
}

void reset_state(wlan_anqp_ctx* c) {
  memset(c->done, 0, sizeof c->done);
  memset(c->failed, 0, sizeof c->failed);
  memset(&c->session, 0, sizeof c->session);
  memset(c->cand, 0, sizeof c->cand);
  c->report_in_flight = 0;
  c->pending_in_use = 0;
  c->wake_report_pending = 0;
}

wlan_vdev* vdev_at(const wlan_anqp_ctx* c, uint32_t index) {
  wlan_dev* d = c->dev;
  if (!d || index >= d->vdev_count || index >= WLAN_MAX_VDEVS) return nullptr;
  wlan_vdev* v = d->vdevs[index];
  return wlan_vdev_in_use(v) ? v : nullptr;
}
// The first up vdev with address `mac`, or -1.
int up_vdev_of(const wlan_anqp_ctx* c, const uint8_t* mac) {
  for (uint32_t i = 0; c->dev && i < c->dev->vdev_count && i < WLAN_MAX_VDEVS; ++i) {
    const wlan_vdev* v = vdev_at(c, i);
    if (v && (v->state_flags & WLAN_VDEV_ST_UP) && memcmp(v->mac_addr, mac, 6) == 0) return (int)i;
  }
  return -1;
}
bool addressed_to_vdev(const wlan_anqp_ctx* c, const uint8_t* mac) {
  for (uint32_t i = 0; c->dev && i < c->dev->vdev_count && i < WLAN_MAX_VDEVS; ++i) {
    const wlan_vdev* v = vdev_at(c, i);
    if (v && memcmp(v->mac_addr, mac, 6) == 0) return true;
  }
  return false;
}

// ---- frames sent -----------------------------------------------------------------

void send_gas(wlan_anqp_ctx* c) {
  wlan_anqp_session& s = c->session;
  wlan_vdev* v = vdev_at(c, s.vdev_index);
  if (!v) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ANQP offload: no vdev %u for the GAS request", s.vdev_index);
    return;
  }
  const uint32_t len = s.state == WLAN_ANQP_SESSION_COMEBACK ? WLAN_ANQP_GAS_COMEBACK_LEN : WLAN_ANQP_GAS_INIT_LEN;
  wlan_buf_desc* b = wlan_buf_get_mgmt_buffer(WLAN_BUF_REQ_MGMT_VALID & ~WLAN_BUF_REQ_RESERVE, 0);
  if (!b) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ANQP offload: no buffer for the GAS request");
    return;
  }
  if (b->capacity < len) {
    wlan_buf_recycle_buffers(b);
    return;
  }
  uint8_t* f = b->data;
  memset(f, 0, len);
  f[0] = FC0_ACTION;
  memcpy(f + ADDR1, s.bssid, 6);
  memcpy(f + ADDR2, v->mac_addr, 6);
  memcpy(f + ADDR3, s.bssid, 6);
  wlan_put_le16(f + 22, (uint16_t)(v->mgmt_seq << 4));
  uint8_t* p = f + HDR_LEN;
  p[0] = CAT_PUBLIC;
  p[2] = (uint8_t)s.dialog_token;
  if (s.state == WLAN_ANQP_SESSION_COMEBACK) {
    p[1] = 12;
  } else {
    static const uint8_t kQuery[] = {0x6c, 0x02, 0x00, 0x00, 0x0a, 0x00, 0x00, 0x01, 0x06, 0x00,
                                     0x05, 0x01, 0x07, 0x01, 0x08, 0x01};
    p[1] = 10;
    memcpy(p + 3, kQuery, sizeof kQuery);
  }
  b->length = (uint16_t)len;
  if (wlan_conn_local_send(v, nullptr, WLAN_ANQP_TX_TID, b, 0, nullptr) != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ANQP offload: GAS request not sent");
    wlan_buf_recycle_buffers(b);
  }
}

void session_next(wlan_anqp_ctx* c) {
  wlan_anqp_session& s = c->session;
  s.sent = 1;
  s.dialog_token = c->next_token++ & 0xff;
  s.deadline = now_ms() + WLAN_ANQP_SESSION_MS;
  if (s.state == WLAN_ANQP_SESSION_COMEBACK) s.deadline += s.comeback_delay;
  send_gas(c);
}

// ---- reports ---------------------------------------------------------------------

void fill_record(uint8_t* r, uint32_t vdev_index, const uint8_t* f, uint32_t len, const offldmgr_mgmt_buf* buf) {
  memset(r, 0, WLAN_ANQP_REC_FIXED);
  const uint8_t* ie = f + BCN_ELEMENTS;
  const uint32_t n = len > BCN_ELEMENTS ? len - BCN_ELEMENTS : 0;
  wlan_put_le32(r + R_VDEV, vdev_index);
  wlan_put_le32(r + R_TSF, len >= BCN_TSF + 4 ? wlan_get_le32(f + BCN_TSF) : 0);
  if (const uint8_t* ssid = find_elem(ie, n, EID_SSID)) {
    const uint32_t sl = ssid[1] > 32 ? 32 : ssid[1];
    wlan_put_le32(r + R_SSID_LEN, sl);
    memcpy(r + R_SSID, ssid + 2, sl);
  }
  memcpy(r + R_BSSID_LO, f + ADDR3, 4);
  memcpy(r + R_BSSID_HI, f + ADDR3 + 4, 2);
  uint32_t mhz = buf->rx_mhz;
  const uint8_t* ds = find_elem(ie, n, EID_DS);
  const uint8_t* ht = find_elem(ie, n, EID_HT_OP);
  if (ds && ds[1] >= 1) {
    mhz = (uint32_t)wlan_chan_to_freq(ds[2]);
  } else if (ht && ht[1] >= 22) {
    mhz = (uint32_t)wlan_chan_to_freq(ht[2]);
  }
  wlan_put_le32(r + R_MHZ, mhz);
  wlan_put_le32(r + R_RSSI, buf->rssi);
  if (len >= BCN_ELEMENTS) {
    wlan_put_le32(r + R_BINTVAL, wlan_get_le16(f + BCN_INTERVAL));
    wlan_put_le32(r + R_CAP, wlan_get_le16(f + BCN_CAP));
  }
  const uint32_t body = len - HDR_LEN;
  wlan_put_le32(r + R_BODY_LEN, body);
  memcpy(r + R_BODY, f + HDR_LEN, body);
}

uint32_t event_len(const uint8_t* r) {
  const uint32_t arr = (wlan_get_le32(r + R_BODY_LEN) + wlan_get_le32(r + R_ELEM_LEN) + 3u) & ~3u;
  return WLAN_ANQP_REC_FIXED + arr;
}

// Sends `rep` as event 0x18004 (its buffer used in place); false when not sent.
bool send_report(wlan_anqp_ctx* c, wlan_anqp_report* rep) {
  uint8_t* r = rep->rec;
  const uint32_t len = event_len(r);
  wlan_put_le32(r, EVT_TAG << 16 | EVT_FIXED_LEN);
  wlan_put_le32(r + R_ARRAY, TAG_BYTES << 16 | (len - WLAN_ANQP_REC_FIXED));
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS0, len);
  if (!ev) return false;
  c->report_in_flight = 1;
  wmi_event_set_class0(ev, r, wmi_anqp_report_complete, c);
  const int rc = wmi_event_send_or_free(ev, EVT_ID, len);
  if (rc != 0 && rc != WMI_SEND_HELD) {
    c->report_in_flight = 0;
    return false;
  }
  return true;
}

// A match of the working record (`rep`) for `bssid`: reported to an awake
// host, or the host woken. The verdict.
uint32_t report_or_wake(wlan_anqp_ctx* c, wlan_anqp_report* rep, const uint8_t* bssid) {
  if (wlan_wow_get_state(c->dev) != 1) {
    if (!send_report(c, rep)) WLAN_MSG(MSG_LEGACY_ERROR, "ANQP offload: report not sent");
    end_session(c, bssid);
    return OFFLDMGR_CONSUMED;
  }
  if (!_wow_is_evt_enabled(WLAN_ANQP_WAKE_EVENT)) return OFFLDMGR_CONSUMED;
  _wow_wakeup_host(0, WLAN_ANQP_WAKE_REASON, wlan_get_le32(rep->rec + R_VDEV));
  c->wake_report_pending = 1;
  if (rep != &c->wake) memcpy(c->wake.rec, rep->rec, sizeof c->wake.rec);
  return OFFLDMGR_PASS;
}

// ---- matching ANQP answers -------------------------------------------------------

// The Roaming Consortium element: each identifier it lists.
bool match_rc_elem(const wlan_anqp_ctx* c, const uint8_t* e) {
  const uint32_t n = e[1];
  if (n < 2) return false;
  const uint8_t* p = e + 2;
  const uint32_t l1 = p[1] & 0x0f, l2 = p[1] >> 4;
  if (2 + l1 + l2 > n) return false;
  const uint32_t l3 = n - 2 - l1 - l2;
  const uint8_t* oi = p + 2;
  if (l1 >= 1 && l1 <= WLAN_ANQP_OI_LEN && wlan_anqp_match(c, WLAN_ANQP_MATCH_OI, oi, l1) >= 0) return true;
  if (p[1] <= 95 && l2 >= 1 && wlan_anqp_match(c, WLAN_ANQP_MATCH_OI, oi + l1, l2) >= 0) return true;
  return l3 >= 1 && l3 <= WLAN_ANQP_OI_LEN && wlan_anqp_match(c, WLAN_ANQP_MATCH_OI, oi + l1 + l2, l3) >= 0;
}

bool match_rc_list(const wlan_anqp_ctx* c, const uint8_t* p, uint32_t n) {
  for (uint32_t off = 0; off < n;) {
    const uint32_t l = p[off];
    if (l > n - off - 1) return false;
    if (l >= 1 && l <= WLAN_ANQP_OI_LEN && wlan_anqp_match(c, WLAN_ANQP_MATCH_OI, p + off + 1, l) >= 0) return true;
    off += 1 + l;
  }
  return false;
}

bool match_realm_string(const wlan_anqp_ctx* c, const uint8_t* s, uint32_t n) {
  uint32_t start = 0;
  for (uint32_t i = 0; i <= n; ++i)
    if (i == n || s[i] == ';') {
      const uint32_t l = i - start;
      if (l >= 1 && l <= WLAN_ANQP_REALM_LEN && wlan_anqp_match(c, WLAN_ANQP_MATCH_REALM, s + start, l) >= 0)
        return true;
      start = i + 1;
    }
  return false;
}

// NAI realm list: u16 count, then {u16 length, encoding, realm length, realm, ...}.
bool match_nai_list(const wlan_anqp_ctx* c, const uint8_t* p, uint32_t n) {
  if (n < 2) return false;
  const uint32_t count = wlan_get_le16(p);
  uint32_t off = 2;
  for (uint32_t k = 0; k < count && n - off >= 2; ++k) {
    const uint32_t el = wlan_get_le16(p + off);
    if (el > n - off - 2) return false;
    const uint8_t* e = p + off + 2;
    if (el >= 2 && e[1] <= el - 2 && match_realm_string(c, e + 2, e[1])) return true;
    off += 2 + el;
  }
  return false;
}

// 3GPP cellular network: version 0, header length, then blocks {id, length,
// PLMN count, PLMNs}; a count must fit its block and a block the answer.
bool match_3gpp(const wlan_anqp_ctx* c, const uint8_t* p, uint32_t n) {
  if (n < 2 || p[0] != 0) return false;
  const uint32_t end = 2u + p[1] < n ? 2u + p[1] : n;
  uint32_t off = 2;
  while (end - off >= 3 && off < end) {
    const uint32_t blen = p[off + 1];
    if (3 + blen > end - off) {
      WLAN_MSG(MSG_LEGACY_ERROR, "ANQP offload: 3GPP block of %u bytes runs past the answer", blen);
      return false;
    }
    if (p[off] == 0) {
      const uint32_t count = p[off + 2];
      if (3 * count > blen) {
        WLAN_MSG(MSG_LEGACY_ERROR, "ANQP offload: 3GPP block of %u bytes with %u PLMNs refused", blen, count);
        return false;
      }
      for (uint32_t i = 0; i < count; ++i)
        if (wlan_anqp_match(c, WLAN_ANQP_MATCH_PLMN, p + off + 3 + 3 * i, 3) >= 0) return true;
    }
    off += 3 + blen;
  }
  return false;
}

// Finds ANQP element `id` in the query response: its payload and length.
const uint8_t* anqp_elem(const uint8_t* q, uint32_t n, uint32_t id, uint32_t* len, const uint8_t** whole) {
  for (uint32_t off = 0; n - off >= 4 && off < n;) {
    const uint32_t l = wlan_get_le16(q + off + 2);
    if (l > n - off - 4) return nullptr;
    if (wlan_get_le16(q + off) == id) {
      *len = l;
      *whole = q + off;
      return q + off + 4;
    }
    off += 4 + l;
  }
  return nullptr;
}

// A GAS response body (`b`, `n` bytes from the category on).
uint32_t rx_gas(wlan_anqp_ctx* c, const uint8_t* f, const uint8_t* b, uint32_t n) {
  const bool comeback = b[1] == GAS_COMEBACK_RESP;
  const uint8_t* bssid = f + ADDR3;
  const uint32_t status = wlan_get_le16(b + 3);
  uint32_t off;
  uint32_t delay;
  if (comeback) {
    const uint32_t frag = b[5];
    delay = wlan_get_le16(b + 6);
    if (frag != 0 || delay != 0) {
      list_add(c->failed, bssid);
      end_session(c, bssid);
      return OFFLDMGR_NOT_MINE;
    }
    off = 8;
  } else {
    delay = wlan_get_le16(b + 5);
    off = 7;
  }
  // The Advertisement Protocol element: ANQP.
  if (n - off < 4 || b[off] != EID_ADV_PROTO || b[off + 1] < 2 || b[off + 1] > n - off - 2 || b[off + 3] != 0)
    return OFFLDMGR_CONSUMED;
  if (status != 0) {
    list_add(c->failed, bssid);
    end_session(c, bssid);
    return OFFLDMGR_CONSUMED;
  }
  if (!comeback && delay != 0) {
    if (c->session.in_progress && memcmp(c->session.bssid, bssid, 6) == 0) {
      c->session.state = WLAN_ANQP_SESSION_COMEBACK;
      c->session.comeback_delay = delay;
      session_next(c);
    }
    return OFFLDMGR_CONSUMED;
  }
  off += 2 + b[off + 1];
  if (n - off < 2) return comeback ? OFFLDMGR_NOT_MINE : OFFLDMGR_CONSUMED;
  uint32_t qlen = wlan_get_le16(b + off);
  off += 2;
  if (qlen > n - off) qlen = n - off;
  const uint8_t* q = b + off;
  uint32_t elen = 0;
  const uint8_t* whole = nullptr;
  bool hit = false;
  if (const uint8_t* p = anqp_elem(q, qlen, ANQP_RC, &elen, &whole)) hit = match_rc_list(c, p, elen);
  if (!hit)
    if (const uint8_t* p = anqp_elem(q, qlen, ANQP_NAI, &elen, &whole)) hit = match_nai_list(c, p, elen);
  if (!hit)
    if (const uint8_t* p = anqp_elem(q, qlen, ANQP_3GPP, &elen, &whole)) hit = match_3gpp(c, p, elen);
  if (!hit) return comeback ? OFFLDMGR_NOT_MINE : OFFLDMGR_CONSUMED;

  uint32_t verdict = OFFLDMGR_CONSUMED;
  uint8_t* r = c->pending.rec;
  const bool ours = c->pending_in_use && memcmp(r + R_BSSID_LO, bssid, 4) == 0 &&
                    memcmp(r + R_BSSID_HI, bssid + 4, 2) == 0;
  const uint32_t body = wlan_get_le32(r + R_BODY_LEN);
  const bool fits = ours && body + 4 + elen <= WLAN_ANQP_BODY_MAX;
  if (fits) {
    memcpy(r + R_BODY + body, whole, 4 + elen);
    wlan_put_le32(r + R_ELEM_LEN, 4 + elen);
  }
  if (wlan_wow_get_state(c->dev) != 1) {
    if (fits && !send_report(c, &c->pending)) WLAN_MSG(MSG_LEGACY_ERROR, "ANQP offload: report not sent");
  } else if (ours) {
    verdict = report_or_wake(c, &c->pending, bssid);
  }
  list_add(c->done, bssid);
  end_session(c, bssid);
  return verdict;
}

// A beacon or probe response.
uint32_t rx_bss(wlan_anqp_ctx* c, const uint8_t* f, uint32_t len, const offldmgr_mgmt_buf* buf) {
  const uint8_t* bssid = f + ADDR3;
  if (list_has(c->done, bssid) || list_has(c->failed, bssid)) return OFFLDMGR_CONSUMED;
  if (c->report_in_flight) {
    WLAN_MSG(MSG_LEGACY_LOW, "ANQP offload: report in flight, frame dropped");
    return OFFLDMGR_CONSUMED;
  }
  if (len < FRAME_MIN || len > FRAME_MAX) return OFFLDMGR_CONSUMED;
  const int vi = up_vdev_of(c, f + ADDR1);
  const uint32_t vdev_index = vi < 0 ? 0 : (uint32_t)vi;
  const uint8_t* ie = f + BCN_ELEMENTS;
  const uint32_t n = len > BCN_ELEMENTS ? len - BCN_ELEMENTS : 0;
  const uint8_t* rc = find_elem(ie, n, EID_RC);
  if (rc && match_rc_elem(c, rc)) {
    fill_record(c->work.rec, vdev_index, f, len, buf);
    list_add(c->done, bssid);
    return report_or_wake(c, &c->work, bssid);
  }
  if (!find_elem(ie, n, EID_INTERWORKING) || !find_elem(ie, n, EID_ADV_PROTO)) return OFFLDMGR_CONSUMED;
  fill_record(c->work.rec, vdev_index, f, len, buf);
  const uint32_t mhz = wlan_get_le32(c->work.rec + R_MHZ);
  cand_add(c, mhz, bssid);
  if (!c->session.in_progress) {
    if (c->pending_in_use) return OFFLDMGR_CONSUMED;
    memcpy(c->session.bssid, bssid, 6);
    c->session.in_progress = 1;
    memcpy(c->pending.rec, c->work.rec, sizeof c->pending.rec);
    c->pending_in_use = 1;
    c->session.vdev_index = vdev_index;
    c->session.mhz = mhz;
    c->session.state = WLAN_ANQP_SESSION_INITIAL;
    session_next(c);
  } else if (memcmp(c->session.bssid, bssid, 6) == 0) {
    session_next(c);
  }
  return OFFLDMGR_CONSUMED;
}

void start(wlan_anqp_ctx* c) {
  if (!c->running)
    (void)_offldmgr_register_nondata_offload(WLAN_ANQP_CLIENT, wlan_anqp_mgmt_handler, c, WLAN_ANQP_FRAME_MASK);
  c->running = 1;
  reset_state(c);
  (void)cmnos_timer_disarm(&c->timer);
  cmnos_timer_arm(&c->timer, WLAN_ANQP_TIMER_US, 0);
}

void stop(wlan_anqp_ctx* c) {
  reset_state(c);
  (void)cmnos_timer_disarm(&c->timer);
  if (c->running) _offldmgr_deregister_nondata_offload(WLAN_ANQP_CLIENT);
  c->running = 0;
}

bool any_nonzero(const uint8_t* p, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (p[i]) return true;
  return false;
}

void set_credentials(wlan_anqp_ctx* c, uint32_t slot_id, const uint8_t* s) {
  wlan_anqp_cred* slot = nullptr;
  for (wlan_anqp_cred& k : c->cred)
    if (k.in_use && k.slot_id == slot_id) slot = &k;
  for (uint32_t i = 0; i < WLAN_ANQP_SLOTS && !slot; ++i)
    if (!c->cred[i].in_use) slot = &c->cred[i];
  if (!slot) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ANQP offload: no free slot for id %u", slot_id);
    return;
  }
  uint32_t content = 0;
  if (any_nonzero(s + CFG_OI, WLAN_ANQP_OIS * WLAN_ANQP_OI_LEN)) content |= WLAN_ANQP_HAS_OI;
  if (s[CFG_REALM]) content |= WLAN_ANQP_HAS_REALM;
  if (any_nonzero(s + CFG_PLMN, 3)) content |= WLAN_ANQP_HAS_PLMN;
  if (!content) {
    slot->in_use = 0;
    return;
  }
  memset(slot, 0, sizeof *slot);
  slot->slot_id = slot_id;
  slot->in_use = 1;
  slot->content = content;
  if (content & WLAN_ANQP_HAS_OI) memcpy(slot->oi, s + CFG_OI, sizeof slot->oi);
  if (content & WLAN_ANQP_HAS_REALM) memcpy(slot->realm, s + CFG_REALM, sizeof slot->realm);
  if (content & WLAN_ANQP_HAS_PLMN) memcpy(slot->plmn, s + CFG_PLMN, 3);
}

}  // namespace

wlan_anqp_ctx* wlan_anqp_get_ctx(void) { return g_anqp; }

int wlan_anqp_offload_init(wlan_dev* dev) {
  g_anqp = nullptr;
  auto* c = static_cast<wlan_anqp_ctx*>(
      cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, sizeof(wlan_anqp_ctx)));
  if (!c) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ANQP offload: no room for its context");
    return -1;
  }
  memset(c, 0, sizeof *c);
  c->dev = dev;
  cmnos_timer_setfn(&c->timer, wlan_anqp_timer_cb, c);
  g_anqp = c;
  return 0;
}

int wlan_anqp_match(const wlan_anqp_ctx* c, uint32_t kind, const uint8_t* data, uint32_t len) {
  if (!c || !data || !len) return -1;
  for (uint32_t i = 0; i < WLAN_ANQP_SLOTS; ++i) {
    const wlan_anqp_cred& k = c->cred[i];
    if (!k.in_use) continue;
    if (kind == WLAN_ANQP_MATCH_OI && (k.content & WLAN_ANQP_HAS_OI) && len <= WLAN_ANQP_OI_LEN) {
      for (uint32_t j = 0; j < WLAN_ANQP_OIS; ++j)
        if (memcmp(k.oi[j], data, len) == 0) return (int)i;
    } else if (kind == WLAN_ANQP_MATCH_REALM && (k.content & WLAN_ANQP_HAS_REALM) && len <= WLAN_ANQP_REALM_LEN) {
      if (memcmp(k.realm, data, len) == 0) return (int)i;
    } else if (kind == WLAN_ANQP_MATCH_PLMN && (k.content & WLAN_ANQP_HAS_PLMN) && len <= 3) {
      if (memcmp(k.plmn, data, len) == 0) return (int)i;
    }
  }
  return -1;
}

void wlan_anqp_offload_wmi_handler(void*, uint32_t cmd_id, void* tlvs, uint32_t) {
  CMNOS_ASSERT_THREAD_WHEN_RUN(WLAN_THREAD_RT);
  wlan_anqp_ctx* c = g_anqp;
  const wmitlv_array_entry* fixed = wmitlv_struc(tlvs, 0);
  if (!c || !fixed || cmd_id != WMI_ANQP_OFFLOAD_CONFIG_CMDID) return;
  const uint8_t* s = static_cast<const uint8_t*>(fixed->ptr);
  const uint32_t slot_id = wmitlv_word(fixed, CFG_W_SLOT);
  start(c);
  if (slot_id == SLOT_DISABLE) {
    for (wlan_anqp_cred& k : c->cred) k.in_use = 0;
    stop(c);
    WLAN_MSG(MSG_LEGACY_HIGH, "ANQP offload: stopped");
    return;
  }
  set_credentials(c, slot_id, s);
  WLAN_MSG(MSG_LEGACY_HIGH, "ANQP offload: slot id %u configured", slot_id);
}

uint32_t wlan_anqp_mgmt_handler(void* ctx, wal_peer*, offldmgr_mgmt_buf* buf) {
  auto* c = static_cast<wlan_anqp_ctx*>(ctx);
  if (!c || !buf || !buf->frame || buf->len < HDR_LEN + FCS_LEN) return OFFLDMGR_NOT_MINE;
  const uint8_t* f = buf->frame;
  const uint32_t len = buf->len - FCS_LEN;
  if (f[0] & FC_TYPE_MASK) return OFFLDMGR_CONSUMED;  // not a management frame
  if (f[0] == FC0_BEACON || f[0] == FC0_PROBE_RESP) return rx_bss(c, f, len, buf);
  if (f[0] != FC0_ACTION) return OFFLDMGR_NOT_MINE;
  if (len < ACTION_MIN || f[HDR_LEN] != CAT_PUBLIC) return OFFLDMGR_CONSUMED;
  const uint8_t act = f[HDR_LEN + 1];
  if ((act == GAS_INIT_RESP && len > GAS_INIT_RESP_MIN) || (act == GAS_COMEBACK_RESP && len > GAS_COMEBACK_RESP_MIN)) {
    if (!addressed_to_vdev(c, f + ADDR1)) return OFFLDMGR_CONSUMED;
    return rx_gas(c, f, f + HDR_LEN, len - HDR_LEN);
  }
  return OFFLDMGR_CONSUMED;
}

void wmi_anqp_report_complete(void* arg) {
  auto* c = static_cast<wlan_anqp_ctx*>(arg);
  if (!c) return;
  if (c->report_in_flight != 1) WLAN_MSG(MSG_LEGACY_ERROR, "ANQP offload: report completed while none was in flight");
  c->report_in_flight = 0;
}

void wlan_anqp_timer_cb(cmnos_timer*, void* arg) {
  auto* c = static_cast<wlan_anqp_ctx*>(arg);
  if (!c || !c->running) return;
  for (wlan_anqp_candidate& k : c->cand)
    if (k.in_use && reached(k.expiry) &&
        !(c->session.in_progress && memcmp(c->session.bssid, k.bssid, 6) == 0))
      k.in_use = 0;
  if (!c->session.in_progress) {
    for (wlan_anqp_candidate& k : c->cand)
      if (k.in_use) {
        memcpy(c->session.bssid, k.bssid, 6);
        c->session.in_progress = 1;
        c->session.state = WLAN_ANQP_SESSION_INITIAL;
        c->session.mhz = k.mhz;
        session_next(c);
        break;
      }
  } else if (c->session.sent && reached(c->session.deadline)) {
    WLAN_MSG(MSG_LEGACY_HIGH, "ANQP offload: GAS session timed out");
    end_session(c, nullptr);
  }
  list_expire(c->failed);
  list_expire(c->done);
  (void)cmnos_timer_disarm(&c->timer);
  cmnos_timer_arm(&c->timer, WLAN_ANQP_TIMER_US, 0);
}

namespace {
// 0x18003: one fixed structure (slot id, realm, roaming-consortium ids, PLMN).
constexpr uint32_t wlan_anqp_offload_wmi_desc[] = {
    WMITLV_ROW(WMI_ANQP_OFFLOAD_CONFIG_CMDID,
               WMITLV_STRUC(WMITLV_TAG_ANQP_OFFLOAD_CONFIG_CMD, WMI_ANQP_OFFLOAD_CONFIG_CMD_SIZE)),
};
constexpr wmi_dispatch_entry wlan_anqp_offload_wmi_rows[] = {
    {wlan_anqp_offload_wmi_handler, WMI_ANQP_OFFLOAD_CONFIG_CMDID, 0}};
}  // namespace

WLAN_DATA wmi_dispatch_table wlan_anqp_offload_dispatch_table =
    wmi_dispatch_table_of(wlan_anqp_offload_wmi_rows, WMI_DISPATCH_THREAD_RX, wlan_anqp_offload_wmi_desc);

// The MLME's internal WMI sequences.
//
// After a roam the firmware brings the vdev and peer objects into the state
// the host's own commands would have produced: peer created, vdev started on
// the new channel, WMM and parameters set, peer associated, vdev up (the
// update sequence); a roam undone tears it down again (the delete sequence).
// Each step builds a command in the form the device's handlers take after
// TLV parsing (a table of TLV entries, then the parameters) and posts it to
// the thread of the vdev's MAC. A step whose command has a completion event
// waits for it: the offload manager offers every WMI event to the hook
// below, which swallows the completion (unless the host itself waits for
// it) and kicks the runner.
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "hostif/wmi/wmi_wire.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/conn/wlan_mlme_msg.h"
#include "wlan/conn/wlan_mlme_phymode.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"

CMNOS_ASSERT_FILE("wlan_mlme_seq");

WLAN_BSS wlan_mlme_seq_trace g_wlan_mlme_seq_trace;
// The context whose sessions the event hook looks through (the one device's).
WLAN_BSS static wlan_mlme_ctx* g_seq_ctx;

namespace {

enum : uint32_t {
  TABLE_ENTRIES = 4,  // every command's TLV table; entries it does not carry stay empty
  // Vdev start.
  START_FIXED = 120, CHANNEL_BYTES = 28, START_REQUESTOR = 5, START_DTIM = 1,
  START_F_HIDDEN = 0x1, START_F_LDPC = 0x8,
  HT_CAP_LDPC = 0x1, VHT_CAP_RX_LDPC = 0x10,
  // WMM: the vdev id, then per category {hdr, CW min, CW max, AIFS, TXOP, ACM, no-ack}.
  WMM_FIXED = 120, ACS = 4,
  // Vdev parameters the update sends.
  VDEV_PARAM_BF = 45, VDEV_PARAM_BCN_VALUE = 13, VDEV_PARAM_SYNC_MODE = 71, VDEV_PARAM_MOD_DTIM = 122,
  VDEV_PARAM_MOD_DTIM_LI = 123, VDEV_PARAM_DYN_DTIM = 124, VDEV_PARAM_QOS_BIT = 26,
  SET_PARAM_BYTES = 16,
  PDEV_PARAM_PMF = 34,
  // Peer assoc.
  ASSOC_FIXED = WMI_PEER_ASSOC_CMD_SIZE, LEGACY_MAX = 12, HT_MAX = 16, VHT_RATES_BYTES = WMI_VHT_RATE_SET_SIZE,
  ROAM_PARAM_PEER_FLAG31 = 29,
  PF_AUTH_ROAM = 0x80000001, PF_QOS = 0x2, PF_SPECTRUM = 0x800, PF_HT = 0x1002, PF_HT_BW40 = 0x2000,
  PF_HT_STBC = 0x8000, PF_HT_LDPC = 0x10000, PF_SMPS_STATIC = 0x200000, PF_SMPS_DYN = 0x20000,
  PF_SMPS_OFF = 0x40000, PF_VHT = 0x2001002, PF_VHT_LDPC = 0x10000, PF_VHT_BW160 = 0x40000000,
  PF_VHT_BW80 = 0x4000000, PF_WPA = 0x14, PF_RSN = 0x4, PF_PMF = 0x8000000, PF_BIT31 = 0x80000000,
  PHYMODE_NONE = 16,
  // Delete sequence.
  FLUSH_ALL_BUT_17 = 0xfffdffffu,
  // VHT capability bits of beamforming.
  VHT_SU_BFER = 1u << 11, VHT_SU_BFEE = 1u << 12, VHT_MU_BFER = 1u << 19, VHT_MU_BFEE = 1u << 20,
};

void trace(const wlan_mlme_session* s, uint32_t cmd_id, uint32_t result) {
  wlan_mlme_seq_trace& t = g_wlan_mlme_seq_trace;
  wlan_mlme_seq_trace_ent& e = t.ent[t.next % WLAN_MLME_SEQ_TRACE_ENTRIES];
  e = {s->index, s->seq_step, (uint16_t)s->seq_kind, cmd_id, s->vdev ? s->vdev->id : 0xffu, result};
  t.next = (t.next + 1) % WLAN_MLME_SEQ_TRACE_ENTRIES;
}

// A command in the making: its payload holds the TLV table, then the body.
struct cmd_buf {
  uint8_t* payload = nullptr;
  uint8_t* body = nullptr;
  wmitlv_array_entry tab[TABLE_ENTRIES] = {};
};

// The commands run where the device runs the host's vdev and peer commands
// and sends its WMI events ("WLAN RT"), so that the handlers, the hook and
// the step timer share one thread.
bool cmd_begin(cmd_buf& c, const wlan_mlme_session*, uint32_t cmd_id, uint32_t body_len) {
  const uint32_t table = TABLE_ENTRIES * sizeof(wmitlv_array_entry);
  c.payload = static_cast<uint8_t*>(wlan_mlme_wmi_cmd_alloc(cmd_id, table + body_len, WLAN_THREAD_RT));
  if (!c.payload) return false;
  c.body = c.payload + table;
  return true;
}
void cmd_send(cmd_buf& c, uint32_t cmd_id) {
  memcpy(c.payload, c.tab, sizeof c.tab);
  wlan_mlme_wmi_cmd_send(cmd_id, c.payload);
}

// A fixed structure of `len` bytes (header included) at `at` of the body, entry `i`.
wmi_tlv_writer cmd_struc(cmd_buf& c, uint32_t i, uint32_t at, uint32_t tag, uint32_t len) {
  c.tab[i] = {c.body + at, 1, 0};
  wmi_tlv_writer w = {c.body + at, len};
  w.tlv(tag, len - 4);
  return w;
}

uint32_t mac_lo(const uint8_t* m) { return wlan_get_le32(m); }
uint32_t mac_hi(const uint8_t* m) { return wlan_get_le16(m + 4); }

// A vdev command of the vdev id and up to three words.
void send_vdev_words(wlan_mlme_session* s, uint32_t cmd_id, uint32_t tag, uint32_t n, uint32_t a, uint32_t b = 0,
                     uint32_t d = 0) {
  cmd_buf c;
  const uint32_t len = 8 + 4 * n;
  if (!cmd_begin(c, s, cmd_id, len)) return;
  wmi_tlv_writer w = cmd_struc(c, 0, 0, tag, len);
  w.u32(s->vdev->id);
  const uint32_t v[3] = {a, b, d};
  for (uint32_t i = 0; i < n; ++i) w.u32(v[i]);
  cmd_send(c, cmd_id);
}
void send_vdev_param(wlan_mlme_session* s, uint32_t param, uint32_t value) {
  send_vdev_words(s, WMI_VDEV_SET_PARAM_CMDID, WMITLV_TAG_VDEV_SET_PARAM_CMD, 2, param, value);
}
// A peer command of the vdev id, the session's peer and an optional word.
void send_peer_words(wlan_mlme_session* s, uint32_t cmd_id, uint32_t tag, uint32_t len, uint32_t extra) {
  cmd_buf c;
  if (!cmd_begin(c, s, cmd_id, len)) return;
  wmi_tlv_writer w = cmd_struc(c, 0, 0, tag, len);
  w.u32(s->vdev->id);
  w.u32(mac_lo(s->peer_addr));
  w.u32(mac_hi(s->peer_addr));
  if (len > 16) w.u32(extra);
  cmd_send(c, cmd_id);
}

bool both_ht(const wlan_mlme_session* s) { return s->ht_cap.present && s->neg_ht.present; }
bool both_vht(const wlan_mlme_session* s) { return s->vht_cap.present && s->neg_vht.present; }

// Streams of an MCS map (2 bits per stream, 3 = not supported), at most 2.
uint32_t map_streams(uint16_t map) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < 2; ++i)
    if (((map >> (2 * i)) & 3) != 3) n = i + 1;
  return n;
}
// Streams of an HT MCS set (a bitmap byte per stream), at most 2.
uint32_t mcs_streams(const uint8_t* set) { return set[1] ? 2 : set[0] ? 1 : 0; }

// The device's receive streams over the capabilities the BSS also has,
// bounded by the BSS's transmit streams; 1 at least.
uint32_t pref_streams(const wlan_mlme_session* s) {
  uint32_t own = 1, bss = 1;
  if (both_vht(s)) {
    own = map_streams(s->neg_vht.rx_mcs_map);
    bss = map_streams(s->vht_cap.tx_mcs_map);
  } else if (both_ht(s)) {
    own = mcs_streams(s->neg_ht.mcs_set);
    bss = mcs_streams(s->ht_cap.mcs_set);
  }
  const uint32_t n = own < bss ? own : bss;
  return n ? n : 1;
}

// ---- the update steps' builders -------------------------------------------------------

// The session's peer: one row per address. None yet: the create makes the
// BSS peer. The roam's temporary peer of the address on this vdev (made for
// the authentication, on the candidate's MAC): the create takes that row
// over as the BSS peer, and no second one is made. The vdev's BSS peer of
// the address already: the connection keeps it, nothing is sent. Any other
// row of the address (another vdev's peer, one being torn down) is not the
// session's to take: the set-up ends (status 9) instead of sharing it.
uint32_t build_peer_create(wlan_mlme_session* s) {
  wlan_vdev* v = s->vdev;
  wlan_peer* p = v->dev ? wlan_find_peer_by_mac(v->dev, s->peer_addr) : nullptr;
  const bool live = p && p->ref_count && !(p->delete_flags & WLAN_PEER_DEL_DELETED);
  if (p && live && p->vdev == v && p == v->bss_peer && p->type == WLAN_PEER_TYPE_BSS) {
    WLAN_MSG(MSG_LEGACY_MED, "mlme: vdev %u keeps its BSS peer row %u for the session", v->id, p->row_index);
    return 0;
  }
  if (p && !(live && p->vdev == v && p->type == WLAN_PEER_TYPE_INTERNAL)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mlme: vdev %u session set-up ends: peer row %u of the address is vdev %u's (type %#x)",
             v->id, p->row_index, p->vdev ? p->vdev->id : 0xffu, p->type);
    wlan_mlme_host_seq_abort(s);
    return 0;
  }
  if (p) WLAN_MSG(MSG_LEGACY_MED, "mlme: vdev %u takes over the temporary peer row %u", v->id, p->row_index);
  send_peer_words(s, WMI_PEER_CREATE_CMDID, WMITLV_TAG_PEER_CREATE_CMD, WMI_PEER_CREATE_CMD_SIZE, 1);
  s->internal_peer = 1;
  return 0;
}

uint32_t build_vdev_start(wlan_mlme_session* s) {
  cmd_buf c;
  if (!cmd_begin(c, s, WMI_VDEV_START_REQUEST_CMDID, START_FIXED + CHANNEL_BYTES)) return 0;
  wmi_tlv_writer w = cmd_struc(c, 0, 0, WMITLV_TAG_VDEV_START_CMD, START_FIXED);
  const uint32_t ssid_len = s->ssid.len < 32 ? s->ssid.len : 32;
  uint32_t flags = ssid_len ? 0 : (uint32_t)START_F_HIDDEN;
  if (s->neg_vht.present ? (s->neg_vht.cap_info & VHT_CAP_RX_LDPC) : (s->neg_ht.cap_info & HT_CAP_LDPC))
    flags |= START_F_LDPC;
  w.word_at(0, WMI_VDEV_W_VDEV_ID, s->vdev->id);
  w.word_at(0, WMI_VDEV_START_W_REQUESTOR_ID, START_REQUESTOR);
  w.word_at(0, WMI_VDEV_START_W_BCN_INTVAL, s->beacon_interval);
  w.word_at(0, WMI_VDEV_START_W_BCN_INTVAL + 1, START_DTIM);
  w.word_at(0, WMI_VDEV_START_W_FLAGS, flags);
  w.word_at(0, WMI_VDEV_START_W_SSID_LEN, ssid_len);
  memcpy(c.body + 4 * WMI_VDEV_START_W_SSID, s->ssid.ssid, ssid_len);
  const uint32_t streams = pref_streams(s);
  w.word_at(0, WMI_VDEV_START_W_PREF_RX_STREAMS, streams);
  w.word_at(0, WMI_VDEV_START_W_PREF_TX_STREAMS, streams);
  wmi_tlv_writer ch = cmd_struc(c, 1, START_FIXED, WMITLV_TAG_CHANNEL, CHANNEL_BYTES);
  ch.u32(s->chan.mhz);
  ch.u32(s->chan.center1);
  ch.u32(s->chan.center2);
  ch.u32(s->chan.phy_mode);
  ch.u32((uint32_t)(uint8_t)s->chan.reg_word[0] << 16);
  ch.u32(((uint32_t)(uint8_t)s->chan.reg_word[1] << 7) & 0x7f00);
  cmd_send(c, WMI_VDEV_START_REQUEST_CMDID);
  return 0;
}

uint32_t build_wmm(wlan_mlme_session* s) {
  if (!(wlan_mlme_session_caps(s) & WLAN_MLME_CAP_WMM)) return 0;
  cmd_buf c;
  if (!cmd_begin(c, s, WMI_VDEV_SET_WMM_PARAMS_CMDID, WMM_FIXED)) return 0;
  wmi_tlv_writer w = cmd_struc(c, 0, 0, WMITLV_TAG_VDEV_WMM_PARAMS_CMD, WMM_FIXED);
  w.u32(s->vdev->id);
  for (uint32_t ac = 0; ac < ACS; ++ac) {
    const wlan_mlme_wmm_ac& a = s->wmm_ac[ac];
    w.tlv(WMITLV_TAG_VDEV_WMM_PARAMS_CMD, 4 * (WMI_VDEV_WMM_AC_WORDS - 1));
    w.u32((1u << (a.ecw_min & 0x7f & 31)) - 1);
    w.u32((1u << (a.ecw_max & 0x7f & 31)) - 1);
    w.u32(a.aifsn);
    w.u32(a.txop_limit);
    w.u32(a.acm);
    w.u32(0);
  }
  cmd_send(c, WMI_VDEV_SET_WMM_PARAMS_CMDID);
  return 0;
}

uint32_t bf_roles(const wlan_mlme_session* s) {
  if (!both_vht(s)) return 0;
  const uint32_t bss = s->vht_cap.cap_info, own = s->neg_vht.cap_info;
  const uint32_t mu = (bss & VHT_MU_BFER) && (own & VHT_MU_BFEE) ? 1 : 0;
  const uint32_t su = (bss & VHT_SU_BFER) && (own & VHT_SU_BFEE) ? 1 : 0;
  const uint32_t su_er = (bss & VHT_SU_BFEE) && (own & VHT_SU_BFER) ? 1 : 0;
  const uint32_t mu_er = (bss & VHT_MU_BFEE) && (own & VHT_MU_BFER) ? 1 : 0;
  return (mu | su) + 2 * mu + 4 * su_er + 8 * mu_er;
}
uint32_t build_bf(wlan_mlme_session* s) {
  send_vdev_param(s, VDEV_PARAM_BF, bf_roles(s));
  return 0;
}

// The phymode peer assoc announces; a session without one derives it again.
uint32_t assoc_phymode(wlan_mlme_session* s) {
  if (s->chan.phy_mode == PHYMODE_NONE) {
    const uint8_t ofdm = s->rates.count > 4 || s->rates.ext_count ? 1 : 0;
    wlan_frmparse_vht_op op = s->vht_op;
    const wlan_mlme_bss_phymode_in in = {s->chan.mhz, ofdm, s->rates.cck, &s->neg_ht, &s->neg_vht, &s->ht_cap,
                                         &s->vht_cap, &s->ht_op, &op, 0};
    wlan_mlme_chan out = s->chan;
    if (wlan_mlme_get_bss_phymode(&in, &out) != PHYMODE_NONE) s->chan = out;
    if (s->chan.phy_mode == PHYMODE_NONE) {
      s->chan.center1 = s->chan.mhz;
      s->chan.center2 = 0;
      s->chan.phy_mode = s->chan.mhz > 4900 ? 0 : ofdm ? 1 : 2;
    }
  }
  s->chwidth = (uint8_t)wlan_mlme_phymode_to_chwidth(s->chan.phy_mode);
  return s->chan.phy_mode;
}

uint32_t assoc_flags(const wlan_mlme_session* s) {
  uint32_t f = 0;
  const uint32_t caps = wlan_mlme_session_caps(s);
  if (wlan_conn_roam_get_param(s->vdev->roam_ctx, ROAM_PARAM_PEER_FLAG31)) f |= PF_AUTH_ROAM;
  if (caps & (WLAN_MLME_CAP_QOS_RSP | WLAN_MLME_CAP_WMM)) f |= PF_QOS;
  f |= s->bss_cap & PF_SPECTRUM;
  if (both_ht(s)) {
    const uint32_t ht = s->ht_cap.cap_info;
    f |= PF_HT;
    if (s->chwidth) f |= PF_HT_BW40;
    if (ht & 0x380) f |= PF_HT_STBC;
    if (ht & 0x1) f |= PF_HT_LDPC;
    const uint32_t smps = (ht >> 2) & 3;
    f |= smps == 3 ? PF_SMPS_STATIC : smps == 1 ? PF_SMPS_DYN : smps == 0 ? PF_SMPS_OFF : 0u;
  }
  if (both_vht(s)) {
    f |= PF_VHT;
    if (s->vht_cap.cap_info & 0x10) f |= PF_VHT_LDPC;
    if (s->chwidth == WLAN_MLME_CHW_160 || s->chwidth == WLAN_MLME_CHW_80P80) f |= PF_VHT_BW160;
    else if (s->chwidth == WLAN_MLME_CHW_80) f |= PF_VHT_BW80;
  }
  if (!(f & PF_BIT31)) {
    if (s->rsn_alt.kind == WLAN_RSN_KIND_WPA || s->rsn_cur.kind == WLAN_RSN_KIND_WPA) f |= PF_WPA;
    if (s->rsn_cur.kind == WLAN_RSN_KIND_RSN) f |= PF_RSN;
  }
  if (s->pmf_cfg >= 128 && (s->rsn_cur.caps & WLAN_RSN_CAP_MFPC)) f |= PF_PMF;
  return f;
}

// The BSS's legacy rates, each once (without bit 7), at most 12.
uint32_t legacy_rates(const wlan_mlme_session* s, uint8_t* out) {
  uint32_t n = 0;
  auto add = [&](uint8_t r) {
    for (uint32_t i = 0; i < n; ++i)
      if ((out[i] & 0x7f) == (r & 0x7f)) return;
    if (n < LEGACY_MAX) out[n++] = r;
  };
  for (uint32_t i = 0; i < s->rates.count && i < sizeof s->rates.rates; ++i) add(s->rates.rates[i]);
  for (uint32_t i = 0; i < s->rates.ext_count && i < sizeof s->rates.ext_rates; ++i) add(s->rates.ext_rates[i]);
  return n;
}
// The MCS indexes both sides have, at most 16; 0-7 when none is common.
uint32_t ht_rates(const wlan_mlme_session* s, uint8_t* out, uint32_t* nss) {
  uint32_t n = 0;
  *nss = 1;
  for (uint32_t i = 0; i < 128 && n < HT_MAX; ++i) {
    const uint8_t bit = (uint8_t)(1u << (i & 7));
    if ((s->ht_cap.mcs_set[i / 8] & bit) && (s->neg_ht.mcs_set[i / 8] & bit)) {
      out[n++] = (uint8_t)i;
      if (i >= 8) *nss = 2;
    }
  }
  if (!n)
    for (; n < 8; ++n) out[n] = (uint8_t)n;
  return n;
}
// One stream field (2 bits at `shift`) of the own map lowered to the peer's.
uint16_t lower_field(uint16_t own, uint16_t peer, uint32_t shift) {
  const uint32_t o = (own >> shift) & 3, p = (peer >> shift) & 3;
  const uint32_t v = (o == 3 || p == 3) ? 3 : (o < p ? o : p);
  return (uint16_t)((own & ~(3u << shift)) | v << shift);
}
uint16_t lower_map(uint16_t own, uint16_t peer) { return lower_field(lower_field(own, peer, 0), peer, 2); }

uint32_t build_peer_assoc(wlan_mlme_session* s) {
  const uint32_t phymode = assoc_phymode(s);
  uint8_t legacy[LEGACY_MAX], ht[HT_MAX];
  uint32_t nss = 1;
  const uint32_t n_legacy = legacy_rates(s, legacy);
  const uint32_t n_ht = both_ht(s) ? ht_rates(s, ht, &nss) : 0;
  const uint32_t legacy_room = (n_legacy + 3) & ~3u, ht_room = (n_ht + 3) & ~3u;
  cmd_buf c;
  if (!cmd_begin(c, s, WMI_PEER_ASSOC_CMDID, ASSOC_FIXED + legacy_room + ht_room + VHT_RATES_BYTES)) return 0;
  // The rates arrays and the VHT rate set follow the fixed parameters.
  uint8_t* lr = c.body + ASSOC_FIXED;
  uint8_t* hr = lr + legacy_room;
  memcpy(lr, legacy, n_legacy);
  if (n_ht) memcpy(hr, ht, n_ht);
  c.tab[1] = {n_legacy ? lr : nullptr, n_legacy, 0};
  c.tab[2] = {n_ht ? hr : nullptr, n_ht, 0};
  if (both_vht(s)) {
    const wlan_frmparse_vht_cap &b = s->vht_cap, &o = s->neg_vht;
    const uint16_t rx_map = lower_map(o.rx_mcs_map, b.tx_mcs_map), tx_map = lower_map(o.tx_mcs_map, b.rx_mcs_map);
    wmi_tlv_writer v = cmd_struc(c, 3, ASSOC_FIXED + legacy_room + ht_room, WMITLV_TAG_VHT_RATE_SET, VHT_RATES_BYTES);
    v.u32(b.tx_highest < o.rx_highest ? b.tx_highest : o.rx_highest);
    v.u32(rx_map);
    v.u32(b.rx_highest < o.tx_highest ? b.rx_highest : o.tx_highest);
    v.u32(tx_map);
    nss = ((rx_map >> 2) & 3) < 3 ? 2 : 1;
  }
  const uint32_t flags = assoc_flags(s);
  const uint32_t exp = both_vht(s) ? (s->vht_cap.cap_info >> 23) & 7 : s->ht_cap.ampdu_params & 3;
  static constexpr uint8_t kDensity[8] = {0, 1, 1, 1, 2, 4, 8, 16};
  wmi_tlv_writer w = cmd_struc(c, 0, 0, WMITLV_TAG_PEER_ASSOC_CMD, ASSOC_FIXED);
  w.word_at(0, WMI_PEER_ASSOC_W_MAC, mac_lo(s->peer_addr));
  w.word_at(0, WMI_PEER_ASSOC_W_MAC + 1, mac_hi(s->peer_addr));
  w.word_at(0, WMI_PEER_ASSOC_W_VDEV_ID, s->vdev->id);
  w.word_at(0, WMI_PEER_ASSOC_W_VDEV_ID + 1, 1);  // a new association
  w.word_at(0, WMI_PEER_ASSOC_W_AID, s->aid);
  w.word_at(0, WMI_PEER_ASSOC_W_FLAGS, flags);
  w.word_at(0, WMI_PEER_ASSOC_W_CAPABILITY, s->bss_cap);
  w.word_at(0, WMI_PEER_ASSOC_W_LISTEN_INTERVAL, s->listen_interval);
  w.word_at(0, WMI_PEER_ASSOC_W_HT_CAPS, s->ht_cap.present ? s->ht_cap.cap_info : 0);
  w.word_at(0, WMI_PEER_ASSOC_W_MAX_AMPDU_LEN, (1u << (13 + exp)) - 1);
  w.word_at(0, WMI_PEER_ASSOC_W_MPDU_DENSITY, kDensity[(s->ht_cap.ampdu_params >> 2) & 7]);
  w.word_at(0, WMI_PEER_ASSOC_W_NSS, nss);
  w.word_at(0, WMI_PEER_ASSOC_W_VHT_CAPS, s->vht_cap.present ? s->vht_cap.cap_info : 0);
  w.word_at(0, WMI_PEER_ASSOC_W_PHY_MODE, phymode);
  w.word_at(0, WMI_PEER_ASSOC_W_NUM_LEGACY_RATES, n_legacy);
  w.word_at(0, WMI_PEER_ASSOC_W_NUM_HT_RATES, n_ht);
  cmd_send(c, WMI_PEER_ASSOC_CMDID);
  return 0;
}

uint32_t build_pdev_pmf(wlan_mlme_session* s) {
  if (!(s->rsn_cur.caps & WLAN_RSN_CAP_MFPC) || !(s->pmf_cfg & WLAN_RSN_CAP_MFPC)) return 0;
  WLAN_MSG(MSG_LEGACY_MED, "MLME_PDEV_SET_PARAM_CMD pdev_id=%d param_id=0x%x value=0x%x", 0, PDEV_PARAM_PMF, 1);
  cmd_buf c;
  if (!cmd_begin(c, s, WMI_PDEV_SET_PARAM_CMDID, WMI_PDEV_SET_PARAM_CMD_SIZE)) return 0;
  wmi_tlv_writer w = cmd_struc(c, 0, 0, WMITLV_TAG_PDEV_SET_PARAM_CMD, WMI_PDEV_SET_PARAM_CMD_SIZE);
  w.u32(0);
  w.u32(PDEV_PARAM_PMF);
  w.u32(1);
  cmd_send(c, WMI_PDEV_SET_PARAM_CMDID);
  return 0;
}

uint32_t build_bcn_value(wlan_mlme_session* s) { return send_vdev_param(s, VDEV_PARAM_BCN_VALUE, 1), 0; }
uint32_t build_sync_mode(wlan_mlme_session* s) { return send_vdev_param(s, VDEV_PARAM_SYNC_MODE, 2), 0; }
uint32_t build_mod_dtim(wlan_mlme_session* s) { return send_vdev_param(s, VDEV_PARAM_MOD_DTIM, s->dtim[0]), 0; }
uint32_t build_mod_dtim_li(wlan_mlme_session* s) { return send_vdev_param(s, VDEV_PARAM_MOD_DTIM_LI, s->dtim[1]), 0; }
uint32_t build_dyn_dtim(wlan_mlme_session* s) { return send_vdev_param(s, VDEV_PARAM_DYN_DTIM, s->dtim[2]), 0; }
uint32_t build_qos_bit(wlan_mlme_session* s) {
  const uint32_t v = s->qos_info.present && (s->qos_info.value & 0x2) ? (s->qos_info.value & 1) : 0;
  return send_vdev_param(s, VDEV_PARAM_QOS_BIT, v), 0;
}
uint32_t build_vdev_up(wlan_mlme_session* s) {
  send_vdev_words(s, WMI_VDEV_UP_CMDID, WMITLV_TAG_VDEV_UP_CMD, 3, s->aid, mac_lo(s->bssid), mac_hi(s->bssid));
  return 0;
}

// ---- the delete steps' builders -------------------------------------------------------

uint32_t build_vdev_stop(wlan_mlme_session* s) {
  return send_vdev_words(s, WMI_VDEV_STOP_CMDID, WMITLV_TAG_VDEV_STOP_CMD, 0, 0), 0;
}
uint32_t build_tid_flush(wlan_mlme_session* s) {
  send_peer_words(s, WMI_PEER_FLUSH_TIDS_CMDID, WMITLV_TAG_PEER_FLUSH_TIDS_CMD, WMI_PEER_FLUSH_TIDS_CMD_SIZE,
                  FLUSH_ALL_BUT_17);
  return 0;
}
uint32_t build_peer_delete(wlan_mlme_session* s) {
  send_peer_words(s, WMI_PEER_DELETE_CMDID, WMITLV_TAG_PEER_DELETE_CMD, WMI_PEER_DELETE_CMD_SIZE, 0);
  return 0;
}
uint32_t build_vdev_down(wlan_mlme_session* s) {
  return send_vdev_words(s, WMI_VDEV_DOWN_CMDID, WMITLV_TAG_VDEV_DOWN_CMD, 0, 0), 0;
}

// ---- completions ----------------------------------------------------------------------

uint32_t complete_vdev(wlan_mlme_session* s, uint32_t, const uint8_t* buf, uint32_t len) {
  if (!buf || len < 8) return 0;
  return wlan_get_le32(buf + 4) == s->vdev->id ? (uint32_t)WLAN_MLME_SEQ_EVENT_MATCH : 0;
}
uint32_t complete_peer(wlan_mlme_session* s, uint32_t, const uint8_t* buf, uint32_t len) {
  if (!buf || len < 16) return 0;
  return wlan_get_le32(buf + 4) == s->vdev->id && wlan_get_le32(buf + 8) == mac_lo(s->peer_addr) &&
                 (wlan_get_le32(buf + 12) & 0xffff) == mac_hi(s->peer_addr)
             ? (uint32_t)WLAN_MLME_SEQ_EVENT_MATCH
             : 0;
}

void update_done(wlan_mlme_session* s, uint32_t status, int32_t) {
  const wlan_mlme_seq_cb cb = s->update_cb;
  void* arg = s->update_arg;
  s->update_cb = nullptr;
  s->update_arg = nullptr;
  wlan_conn_deregister_wmi_offload(WLAN_CONN_WMI_HOOK_MLME);
  s->seq_flags &= ~(uint32_t)WLAN_MLME_SEQ_F_FILTER;
  s->internal_setup = 1;
  if (cb) cb(arg, status);
}
void delete_done(wlan_mlme_session* s, uint32_t status, int32_t) {
  const wlan_mlme_seq_cb cb = s->delete_cb;
  void* arg = s->delete_arg;
  s->delete_cb = nullptr;
  s->delete_arg = nullptr;
  wlan_conn_deregister_wmi_offload(WLAN_CONN_WMI_HOOK_MLME);
  wlan_mlme_session_free(s);
  if (cb) cb(arg, status);
}

uint32_t event_hook(uint32_t event_id, const uint8_t* buf, uint32_t len) {
  return wlan_mlme_host_seq_event_filter(event_id, buf, len);
}

void begin(wlan_mlme_session* s, uint32_t kind) {
  A_ASSERT(s->seq_kind == WLAN_MLME_SEQ_KIND_NONE);
  const bool update = kind == WLAN_MLME_SEQ_KIND_UPDATE;
  const uint32_t registered = s->seq_flags & WLAN_MLME_SEQ_F_FILTER;
  g_seq_ctx = s->ctx;
  s->seq_step = -1;
  s->seq_flags = 0;
  s->seq_owner = s;
  s->seq_kind = kind;
  s->seq_count = update ? WLAN_MLME_SEQ_UPDATE_STEPS : WLAN_MLME_SEQ_DELETE_STEPS;
  s->seq_table = update ? wlan_mlme_update_steps : wlan_mlme_delete_steps;
  s->seq_done = update ? update_done : delete_done;
  if (!registered) wlan_conn_register_wmi_offload(WLAN_CONN_WMI_HOOK_MLME, event_hook);
  s->seq_flags |= WLAN_MLME_SEQ_F_FILTER;
  WLAN_MSG(MSG_LEGACY_MED, "mlme: vdev %u: sequence of kind %u begins", s->vdev->id, kind);
  wlan_mlme_host_seq_kick(s);
}

}  // namespace

const wlan_mlme_host_seq_step wlan_mlme_update_steps[WLAN_MLME_SEQ_UPDATE_STEPS] = {
    {WMI_PEER_CREATE_CMDID, 0, build_peer_create, nullptr},
    {WMI_VDEV_START_REQUEST_CMDID, WMI_VDEV_START_RESP_EVENTID, build_vdev_start, complete_vdev},
    {WMI_VDEV_SET_WMM_PARAMS_CMDID, 0, build_wmm, nullptr},
    {WMI_VDEV_SET_PARAM_CMDID, 0, build_bf, nullptr},
    {WMI_PEER_ASSOC_CMDID, WMI_PEER_ASSOC_CONF_EVENTID, build_peer_assoc, complete_peer},
    {WMI_PDEV_SET_PARAM_CMDID, 0, build_pdev_pmf, nullptr},
    {WMI_VDEV_SET_PARAM_CMDID, 0, build_bcn_value, nullptr},
    {WMI_VDEV_SET_PARAM_CMDID, 0, build_sync_mode, nullptr},
    {WMI_VDEV_SET_PARAM_CMDID, 0, build_mod_dtim, nullptr},
    {WMI_VDEV_SET_PARAM_CMDID, 0, build_mod_dtim_li, nullptr},
    {WMI_VDEV_SET_PARAM_CMDID, 0, build_dyn_dtim, nullptr},
    {WMI_VDEV_SET_PARAM_CMDID, 0, build_qos_bit, nullptr},
    {WMI_VDEV_UP_CMDID, 0, build_vdev_up, nullptr},
};
const wlan_mlme_host_seq_step wlan_mlme_delete_steps[WLAN_MLME_SEQ_DELETE_STEPS] = {
    {WMI_VDEV_STOP_CMDID, WMI_VDEV_STOPPED_EVENTID, build_vdev_stop, complete_vdev},
    {WMI_PEER_FLUSH_TIDS_CMDID, 0, build_tid_flush, nullptr},
    {WMI_PEER_DELETE_CMDID, WMI_PEER_DELETE_RESP_EVENTID, build_peer_delete, complete_peer},
    {WMI_VDEV_DOWN_CMDID, 0, build_vdev_down, nullptr},
};

void _wlan_mlme_update_session_host_seq(wlan_mlme_session* s) { begin(s, WLAN_MLME_SEQ_KIND_UPDATE); }
void _wlan_mlme_del_session_host_seq(wlan_mlme_session* s) { begin(s, WLAN_MLME_SEQ_KIND_DELETE); }

void wlan_mlme_host_seq_kick(wlan_mlme_session* s) {
  if (s->seq_flags & WLAN_MLME_SEQ_F_ACTIVE) return;
  wlan_mlme_timer_stop(&s->seq_timer);
  cmnos_timer_arm(&s->seq_timer, 0, 0);
}

void wlan_mlme_seq_step_timeout(cmnos_timer*, void* arg) {
  auto* s = static_cast<wlan_mlme_session*>(arg);
  if (!s || (s->seq_flags & WLAN_MLME_SEQ_F_ACTIVE)) return;
  wlan_mlme_host_seq_run(s);
}

void wlan_mlme_host_seq_run(wlan_mlme_session* s) {
  if (s->seq_kind == WLAN_MLME_SEQ_KIND_NONE) return;
  s->seq_flags |= WLAN_MLME_SEQ_F_ACTIVE;
  if (!(s->seq_flags & WLAN_MLME_SEQ_F_ABORT)) {
    ++s->seq_step;
    while ((uint32_t)s->seq_step < s->seq_count) {
      const wlan_mlme_host_seq_step& row = s->seq_table[s->seq_step];
      bool finished = false;
      if (row.build) {
        s->seq_flags &= ~(uint32_t)WLAN_MLME_SEQ_F_COMPLETED;
        const uint32_t r = row.build(s);
        trace(s, row.cmd_id, r);
        finished = r == WLAN_MLME_SEQ_STEP_DONE || (s->seq_flags & WLAN_MLME_SEQ_F_COMPLETED);
      }
      if (!finished && row.complete) {  // wait for the completion event
        s->seq_flags &= ~(uint32_t)WLAN_MLME_SEQ_F_ACTIVE;
        return;
      }
      if (s->seq_flags & WLAN_MLME_SEQ_F_ABORT) break;
      ++s->seq_step;
    }
    if (!(s->seq_flags & WLAN_MLME_SEQ_F_ABORT)) {
      s->seq_flags &= ~(uint32_t)WLAN_MLME_SEQ_F_ACTIVE;
      wlan_mlme_wmi_request_complete(s, WLAN_MLME_SEQ_STATUS_OK, s->seq_step);
      return;
    }
  }
  s->seq_flags &= ~(uint32_t)WLAN_MLME_SEQ_F_ACTIVE;
  wlan_mlme_wmi_request_complete(s, WLAN_MLME_SEQ_STATUS_ABORTED, s->seq_step);
}

uint32_t wlan_mlme_host_seq_event(wlan_mlme_session* s, uint32_t event_id, const uint8_t* buf, uint32_t len) {
  if (s->seq_kind == WLAN_MLME_SEQ_KIND_NONE || s->seq_step < 0 || (uint32_t)s->seq_step >= s->seq_count) return 0;
  const wlan_mlme_host_seq_step& row = s->seq_table[s->seq_step];
  if (row.event_id != event_id || !row.complete) return 0;
  return row.complete(s, event_id, buf, len);
}

uint32_t wlan_mlme_host_seq_event_filter(uint32_t event_id, const uint8_t* buf, uint32_t len) {
  wlan_mlme_ctx* ctx = g_seq_ctx;
  if (!ctx || !ctx->sessions) return 0;
  uint32_t consumed = 0;
  for (uint32_t i = 0; i < ctx->session_count; ++i) {
    wlan_mlme_session* s = &ctx->sessions[i];
    if (!s->in_use || !s->vdev) continue;
    if (wlan_mlme_host_seq_event(s, event_id, buf, len) != WLAN_MLME_SEQ_EVENT_MATCH) continue;
    s->seq_flags |= WLAN_MLME_SEQ_F_COMPLETED;
    wlan_vdev* v = s->vdev;
    wlan_mlme_host_seq_kick(s);
    if (v->pending_resp == event_id) {
      // The host waits for this event itself: it goes through, once.
      v->pending_resp = 0;
      continue;
    }
    consumed = WLAN_MLME_SEQ_EVENT_CONSUMED;
  }
  return consumed;
}

void wlan_mlme_host_seq_abort(wlan_mlme_session* s) {
  if (!s || s->seq_kind == WLAN_MLME_SEQ_KIND_NONE) return;
  wlan_conn_deregister_wmi_offload(WLAN_CONN_WMI_HOOK_MLME);
  s->seq_flags &= ~(uint32_t)WLAN_MLME_SEQ_F_FILTER;
  s->seq_flags |= WLAN_MLME_SEQ_F_ABORT;
  WLAN_MSG(MSG_LEGACY_MED, "mlme: vdev %u: sequence of kind %u aborted at step %d", s->vdev->id, s->seq_kind,
           s->seq_step);
  if (!(s->seq_flags & WLAN_MLME_SEQ_F_ACTIVE)) {
    wlan_mlme_timer_stop(&s->seq_timer);
    wlan_mlme_host_seq_run(s);
  }
}

void wlan_mlme_wmi_request_complete(wlan_mlme_session* s, uint32_t status, int32_t step) {
  A_ASSERT(s->seq_kind != WLAN_MLME_SEQ_KIND_NONE);
  auto* done = s->seq_done;
  wlan_mlme_session* owner = s->seq_owner;
  WLAN_MSG(MSG_LEGACY_MED, "mlme: vdev %u: sequence of kind %u ends with status %u at step %d", s->vdev->id,
           s->seq_kind, status, step);
  s->seq_kind = WLAN_MLME_SEQ_KIND_NONE;
  s->seq_owner = nullptr;
  s->seq_done = nullptr;
  if (done) done(owner, status, step);
}

void wlan_mlme_post_internal_peer_delete(wlan_mlme_session* s) {
  if (s && s->vdev) build_peer_delete(s);
}

// Fuzz target of the frame parser: any frame and length through every
// search, the payload and status fields, every element parser at every
// element the walk finds, the stream and PHY-mode queries, the RSN and
// WPA parsers and the vdev's own capabilities from stored bodies. The input is copied into a buffer of exactly its size, so
// AddressSanitizer reports any read past it.
// Input: byte 0 the frame type to search as, bytes 1- the frame.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "wlan/conn/frm/wlan_frameparse.h"
#include "wlan/device/obj/wlan_vdev.h"

namespace {
struct Parsed {
  wlan_frmparse_ht_cap ht;
  wlan_frmparse_vht_cap vht;
  wlan_frmparse_ht_op hto;
  wlan_frmparse_vht_op vho;
};

uint32_t each_ie(const uint8_t* ie, void* ctx, int32_t remaining, uint32_t) {
  auto* p = static_cast<Parsed*>(ctx);
  const uint32_t avail = (uint32_t)remaining;
  wlan_frmparse_rates rs;
  wlan_frmparse_ssid ss;
  wlan_frmparse_bss_load bl;
  wlan_frmparse_one_byte ob, qi;
  wlan_frmparse_edca ed;
  wlan_frmparse_mde md;
  wlan_frmparse_rsnxe rx;
  wlan_frmparse_ext_cap ec;
  wlan_frmparse_timeout to;
  wlan_frmparse_tspec ts;
  wlan_frmparse_rsn_set rsn;
  uint8_t ch;
  wlan_frmparse_ht_cap_ie(ie, avail, &p->ht);
  wlan_frmparse_vht_cap_ie(ie, avail, &p->vht);
  wlan_frmparse_ht_op_ie(ie, avail, &p->hto);
  wlan_frmparse_vht_op_ie(ie, avail, &p->vho);
  wlan_frmparse_rates_ie(ie, avail, &rs);
  wlan_frmparse_ext_rates_ie(ie, avail, &rs);
  wlan_frmparse_ssid_ie(ie, avail, &ss);
  wlan_frmparse_bss_load_ie(ie, avail, &bl);
  wlan_frmparse_ds_param_ie(ie, avail, &ch);
  wlan_frmparse_qos_cap_ie(ie, avail, &ob);
  wlan_frmparse_edca_ie(ie, avail, &qi, &ed);
  wlan_frmparse_one_byte_ie(ie, avail, &ob);
  wlan_frmparse_mde_ie(ie, avail, &md);
  wlan_frmparse_rsnxe_ie(ie, avail, &rx);
  wlan_frmparse_ext_cap_ie(ie, avail, &ec);
  wlan_frmparse_timeout_ie(ie, avail, &to);
  wlan_frmparse_tspec_ie(ie, avail, &ts);
  wlan_frmparse_rsn_ie_copy(ie, avail, &rsn);
  if (ie[1] >= 4) {
    wlan_frmparse_wpa_ie_copy(ie + 6, ie[1] - 4u, &rsn);
    uint8_t flag;
    wlan_frmparse_find_oce_attr(ie + 2, ie[1], 101, &flag);
  }
  wlan_frmparse_find_attr(ie + 2, ie[1], ie[0]);
  return 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint32_t type = data[0];
  std::vector<uint8_t> frame(data + 1, data + size);
  const uint8_t* f = frame.empty() ? nullptr : frame.data();
  const uint32_t len = (uint32_t)frame.size();
  for (uint32_t id : {0u, 3u, 45u, 196u, 221u, 255u, type}) wlan_frmparse_find_ie(f, type & 0xf0, len, id);
  wlan_frmparse_find_vendor_ie(f, type & 0xf0, len, WLAN_MBO_OCE_OUI_TYPE);
  wlan_frmparse_find_ext_ie(f, type & 0xf0, len, type);
  const uint8_t* payload;
  uint32_t plen;
  wlan_frmparse_get_mgmt_payload(nullptr, f, len, &payload, &plen);
  wlan_frmparse_get_status_or_reason(nullptr, f, type & 0xf0, len, 9);
  wlan_frmparse_get_status_or_reason(nullptr, f, type & 0xf0, len, 7);
  Parsed p = {};
  if (f) wlan_frmparse_walk_ies(f, (int32_t)len, each_ie, &p);
  wlan_frmparse_get_rx_nss(&p.ht, &p.vht);
  wlan_frmparse_get_tx_nss(&p.ht, &p.vht);
  wlan_frmparse_chan_desc d = {(uint16_t)(type & 1 ? 5180 : 2437), 0, 0, 0};
  wlan_frmparse_get_chan_info(type, &p.hto, &p.vho, &d, 1);
  const wlan_frmparse_chan c = {d.primary_mhz, d.centre_mhz, d.phy_mode};
  wlan_get_opclass(&c);
  wlan_frmparse_rsn_set rsn;
  wlan_frmparse_rsn_parse(f, len, type & 1, &rsn);
  // The vdev's own capabilities from stored bodies out of the input (the
  // host sets them): byte 0 of the frame as the stored length, whatever it
  // is, the bytes after it as the body.
  static wlan_vdev v;
  memset(&v.ies, 0, sizeof v.ies);
  if (len) {
    const uint32_t n = len - 1 < (uint32_t)WLAN_IE_CAP_HT ? len - 1 : (uint32_t)WLAN_IE_CAP_HT;
    v.ies.len45[1] = v.ies.len191[1] = frame[0];
    memcpy(v.ies.e45[1], f + 1, n);
    memcpy(v.ies.e191[1], f + 1, n);
  }
  wlan_frmparse_get_ht_caps(&v, type & 1, &p.ht);
  wlan_frmparse_get_vht_caps(&v, type & 1, &p.vht);
  return 0;
}

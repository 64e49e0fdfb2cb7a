// The host's PMK-cache command (WMI 0x402e) and blob command (WMI 0x402f).
//
// 0x402e carries 148-byte records in the cache's host format: each adds an
// entry (and tells roaming, whose hand-off may be waiting for it) or
// deletes one; deleting the entry that holds the remembered SAE PMK forgets
// that PMK too. Operation 1 flushes the cache. 0x402f stores the blob the
// next connection sends (4 head bytes, then up to 508 payload bytes). The
// supplicant is reached only through its context table.
#include <string.h>

#include "hostif/wmi/wmi_tlv_io.h"
#include "os/wlan_log.h"
#include "wlan/conn/conn_api.h"
#include "wlan/conn/suppl_if.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"

namespace {
enum : uint32_t {
  // 0x402e fixed part {TLV header, operation, vdev id, entry count}.
  PMK_CMD_W_OP = 1, PMK_CMD_W_VDEV = 2, PMK_CMD_W_COUNT = 3, PMK_CMD_FIXED_BYTES = 16, PMK_CMD_OP_FLUSH = 1,
  // 0x402f fixed part {TLV header, unused, vdev id, blob length, value}.
  BLOB_CMD_W_VDEV = 2, BLOB_CMD_W_LEN = 3, BLOB_CMD_W_VALUE = 4, BLOB_CMD_FIXED_BYTES = 20, BLOB_HEAD = 4,
  SPMK_BYTES = 32,
};

// The fixed part's length as the host sent it (header included).
uint32_t fixed_len(const wmitlv_array_entry* e) {
  return e && e->ptr ? wmitlv_hdr_len(wlan_get_le32(static_cast<const uint8_t*>(e->ptr))) + WMITLV_HDR_LEN : 0;
}

suppl_op_fn ctx_op(uint32_t slot) {
  wlan_dev* d = g_wlan_dev;
  return d && d->suppl_ops[2] ? d->suppl_ops[2][slot] : nullptr;
}
uint32_t pmk_rec_op(uint32_t slot, suppl_pmk_cache_req* r) {
  suppl_op_fn f = ctx_op(slot);
  return f ? reinterpret_cast<suppl_pmk_rec_fn>(f)(r) : 0;
}

// A delete of the entry holding the remembered SAE PMK forgets it.
void clear_spmk_if_deleted(uint32_t vdev_id, const suppl_pmk_cache_req* rec) {
  wlan_vdev* v = g_wlan_dev ? wlan_vdev_find_vdev(g_wlan_dev, vdev_id) : nullptr;
  if (!v || !v->mlme) return;
  suppl_pmk_cache_req q = {};
  memcpy(q.b + SUPPL_PMK_REC_BSSID_LO, rec->b + SUPPL_PMK_REC_BSSID_LO, 8);
  q.b[SUPPL_PMK_REC_LOOKUP] = SUPPL_PMK_LOOKUP_BSSID;
  if (pmk_rec_op(SUPPL_CTX_PMK_LOOKUP, &q)) {
    // The lookup gives the entry's PMK in the clear.
    wlan_mlme_cfg& c = v->mlme->cfg;
    if (memcmp(q.b + SUPPL_PMK_REC_PMK, c.spmk, SPMK_BYTES) == 0) {
      WLAN_MSG(MSG_LEGACY_HIGH, "WPA3_SPMK: Clear SPMK");
      memset(c.spmk, 0, sizeof c.spmk);
      c.flags &= (uint16_t)~WLAN_MLME_CFG_SPMK;
    }
  }
  memset(&q, 0, sizeof q);
}
}  // namespace

void wlan_mlme_update_pmk_cache_cmd(void* tlvs, uint32_t) {
  const wmitlv_array_entry* e = tlvs ? wmitlv_struc(tlvs, 0) : nullptr;
  if (!e || fixed_len(e) < PMK_CMD_FIXED_BYTES) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pmk cache cmd: fixed part of %u bytes refused", fixed_len(e));
    return;
  }
  const uint32_t op = wmitlv_word(e, PMK_CMD_W_OP), vdev_id = wmitlv_word(e, PMK_CMD_W_VDEV);
  const uint32_t count = wmitlv_word(e, PMK_CMD_W_COUNT);
  WLAN_MSG(MSG_LEGACY_HIGH, "pmk cache cmd: op %u count %u vdev %u", op, count, vdev_id);
  if (op == PMK_CMD_OP_FLUSH) {
    if (suppl_op_fn f = ctx_op(SUPPL_CTX_PMK_FLUSH)) reinterpret_cast<suppl_pmk_flush_fn>(f)();
    return;
  }
  const wmitlv_array_entry* arr = wmitlv_entry(tlvs, 1);
  if (!count || !arr || !arr->ptr) return;
  // The records must lie inside the byte array the host sent.
  if (count > arr->count / SUPPL_PMK_REC_BYTES) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pmk cache cmd: %u records in %u bytes refused", count, arr->count);
    return;
  }
  const uint8_t* recs = static_cast<const uint8_t*>(arr->ptr);
  for (uint32_t i = 0; i < count; ++i) {
    suppl_pmk_cache_req r;
    memcpy(r.b, recs + i * SUPPL_PMK_REC_BYTES, SUPPL_PMK_REC_BYTES);
    const uint32_t flags = wlan_get_le32(r.b + SUPPL_PMK_REC_OP);
    if (flags & SUPPL_PMK_OP_ADD) {
      pmk_rec_op(SUPPL_CTX_PMK_ADD, &r);
      wlan_conn_roam_pmk_cache_updated(vdev_id, wlan_get_le32(r.b + SUPPL_PMK_REC_BSSID_LO),
                                       wlan_get_le32(r.b + SUPPL_PMK_REC_BSSID_HI));
    } else if (flags & SUPPL_PMK_OP_DEL) {
      clear_spmk_if_deleted(vdev_id, &r);
      pmk_rec_op(SUPPL_CTX_PMK_DEL, &r);
    }
    memset(&r, 0, sizeof r);
  }
}

void wlan_mlme_set_ie_blob_cmd(void* tlvs, uint32_t) {
  const wmitlv_array_entry* e = tlvs ? wmitlv_struc(tlvs, 0) : nullptr;
  if (!e || fixed_len(e) < BLOB_CMD_FIXED_BYTES) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ie blob cmd: fixed part of %u bytes refused", fixed_len(e));
    return;
  }
  const uint32_t vdev_id = wmitlv_word(e, BLOB_CMD_W_VDEV), len = wmitlv_word(e, BLOB_CMD_W_LEN);
  wlan_vdev* v = g_wlan_dev ? wlan_vdev_find_vdev(g_wlan_dev, vdev_id) : nullptr;
  if (!v) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ie blob cmd: no vdev %u", vdev_id);
    return;
  }
  if (!v->mlme) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ie blob cmd: vdev %u has no MLME context", vdev_id);
    return;
  }
  wlan_mlme_cfg& c = v->mlme->cfg;
  c.blob_value = wmitlv_word(e, BLOB_CMD_W_VALUE);
  if (len > WLAN_DEV_BLOB_BYTES || len < BLOB_HEAD) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ie blob cmd: blob length %u refused", len);
    return;
  }
  const wmitlv_array_entry* arr = wmitlv_entry(tlvs, 1);
  // The blob must lie inside the byte array the host sent.
  if (!arr || !arr->ptr || arr->count < len) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ie blob cmd: blob of %u bytes in %u sent", len, arr ? arr->count : 0u);
    return;
  }
  c.blob_len = len - BLOB_HEAD;
  WLAN_MSG(MSG_LEGACY_HIGH, "ie blob cmd: vdev %u blob %u bytes", vdev_id, c.blob_len);
  const uint8_t* b = static_cast<const uint8_t*>(arr->ptr);
  memcpy(c.blob_head, b, BLOB_HEAD);
  if (!c.blob_len) {
    WLAN_MSG(MSG_LEGACY_HIGH, "ie blob cmd: empty blob");
    return;
  }
  c.blob_buf = wlan_dev_blob_buf();
  memcpy(c.blob_buf, b + BLOB_HEAD, c.blob_len);
  WLAN_MSG(MSG_LEGACY_MED, "ie blob cmd: head %02x %02x %02x %02x", b[0], b[1], b[2], b[3]);
}

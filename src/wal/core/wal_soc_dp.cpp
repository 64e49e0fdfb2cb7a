// The SoC object's data-path words (see wal_soc_dp.h). They live beside the
// SoC record rather than in it: the host data path reads them from its
// first message on, before the SoC attach has run.
#include "wal/core/wal_soc_dp.h"

#include <string.h>

#include "os/wlan_data.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/wal_local_frame.h"

WLAN_BSS wal_soc_dp_state wal_soc_dp_words;
// A property of the SoC the stack runs on: kept in the persistent area, so
// that it holds across a restart of the WLAN stack.
WLAN_PERSIST uint32_t wal_soc_ipa_offload_enable;

// The words; the vdev table size follows the SoC's vdev table (at most
// WAL_SOC_VDEV_TABLE ids) and the offload flag the SoC's setting.
wal_soc_dp_state* wal_soc_dp(void) {
  const uint32_t ids = g_wal_soc && g_wal_soc->vdev_by_id ? g_wal_soc->cfg.max_vdevs : 0;
  // Written only when they change: every thread asks, and the words are
  // settled once the SoC is attached.
  const uint32_t size = ids < WAL_SOC_VDEV_TABLE ? ids : (uint32_t)WAL_SOC_VDEV_TABLE;
  if (wal_soc_dp_words.vdev_table_size != size) wal_soc_dp_words.vdev_table_size = size;
  if (wal_soc_dp_words.ipa_offload != wal_soc_ipa_offload_enable)
    wal_soc_dp_words.ipa_offload = wal_soc_ipa_offload_enable;
  return &wal_soc_dp_words;
}

// The MACs of the SoC's attach.
uint32_t wal_soc_get_pdev_count(void) { return g_wal_soc ? g_wal_soc->num_macs : 0; }
uint32_t wal_pdev_get_mac_id(const wal_pdev* pdev) { return pdev ? pdev->pdev_id : 0; }

// The two per-vdev A-MPDU aggregation limit bytes of the vdev record.
void wal_vdev_set_ampdu_limits(wal_vdev* vdev, uint8_t limit) {
  if (!vdev) return;
  vdev->ampdu_limit[0] = limit;
  vdev->ampdu_limit[1] = limit;
}
uint8_t wal_vdev_get_ampdu_limit(const wal_vdev* vdev, uint32_t which) {
  return vdev && which < 2 ? vdev->ampdu_limit[which] : 0;
}

// ---- the per-MSDU records of management completions ------------------------------------
// The mode is the SoC's record mode (0 while the SoC keeps no records).
uint32_t wal_mgmt_record_mode(wal_pdev*) {
  const wal_soc_tx_compl_records* r = wal_soc_dp()->compl_rec;
  return r ? r->mode : 0;
}

// Stores the value in the record state and gives the current record: the
// TLV header (tag 0x329, length 60) and the value, the rest zero; null
// while the SoC keeps no records.
const uint8_t* wal_mgmt_current_record(wal_pdev*, uint32_t value) {
  wal_soc_tx_compl_records* r = wal_soc_dp()->compl_rec;
  if (!r) return nullptr;
  r->mgmt_value = value;
  memset(r->mgmt_record, 0, sizeof r->mgmt_record);
  const uint32_t hdr = 0x329u << 16 | (WAL_SOC_MGMT_RECORD_BYTES - 4);
  memcpy(r->mgmt_record, &hdr, sizeof hdr);
  memcpy(r->mgmt_record + 4, &value, sizeof value);
  return r->mgmt_record;
}

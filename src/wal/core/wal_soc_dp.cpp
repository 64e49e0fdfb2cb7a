// The SoC object's data-path words (see wal_soc_dp.h). They live beside the
// SoC record rather than in it: the host data path reads them from its
// first message on, before the SoC attach has run.
#include "wal/core/wal_soc_dp.h"

#include "os/wlan_data.h"
#include "wal/core/interim.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc.h"

WLAN_BSS wal_soc_dp_state wal_soc_dp_words;

// The words; the vdev table size follows the SoC's vdev table (at most
// WAL_SOC_VDEV_TABLE ids) and the offload flag the SoC's setting
// (interim.h: nothing built sets it yet).
wal_soc_dp_state* wal_soc_dp(void) {
  const uint32_t ids = g_wal_soc && g_wal_soc->vdev_by_id ? g_wal_soc->cfg.max_vdevs : 0;
  // Written only when they change: every thread asks, and the words are
  // settled once the SoC is attached.
  const uint32_t size = ids < WAL_SOC_VDEV_TABLE ? ids : (uint32_t)WAL_SOC_VDEV_TABLE;
  if (wal_soc_dp_words.vdev_table_size != size) wal_soc_dp_words.vdev_table_size = size;
  if (wal_soc_dp_words.ipa_offload != interim_wal_soc_ipa_offload)
    wal_soc_dp_words.ipa_offload = interim_wal_soc_ipa_offload;
  return &wal_soc_dp_words;
}

// The MACs of the SoC's attach.
uint32_t wal_soc_get_pdev_count(void) { return g_wal_soc ? g_wal_soc->num_macs : 0; }
uint32_t wal_pdev_get_mac_id(const wal_pdev* pdev) { return pdev ? pdev->pdev_id : 0; }

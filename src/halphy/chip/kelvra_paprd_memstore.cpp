// The memory-DPD stores of the completion on the memory-DPD thread: the
// trained index's memoryless table, coefficient block and control data
// into the database records that the request record names.
#include <stdint.h>

#include "halphy/cal/halphy_core_paprd.h"
#include "halphy/cal/halphy_mem_paprd.h"
#include "halphy/chip/kelvra_paprd_store.h"
#include "os/cmnos_assert.h"
#include "os/wlan_log.h"

CMNOS_ASSERT_FILE("kelvra_paprd_memstore");

void halphy_paprd_device_memdpdStoreTables(uint32_t thread, uint32_t index) {
  if (thread >= HALPHY_MEM_PAPRD_THREADS) return;
  const halphy_mem_dpd_request& r = halphy_mem_dpd_req[thread];
  halphy_paprd_device_memdpdStoreTablesInto(r.coefBlocks, r.dpdStart, thread, index);
}

void halphy_paprd_device_memdpdStoreControlData(uint32_t phy_id, uint32_t thread, uint32_t chain, uint32_t index) {
  if (thread >= HALPHY_MEM_PAPRD_THREADS) return;
  const halphy_mem_dpd_request& r = halphy_mem_dpd_req[thread];
  const halphy_mem_dpd_train_ctx& m = dpdmemtrain_[thread];
  const halphy_paprd_params* p = halphy_paprd_GetParamsById(phy_id & 1);
  // The band's scaling and NMSE limit.
  const uint32_t band = halphy_paprd_GetBandFromFreq(r.freq);
  const uint32_t c = chain & 1;
  const int8_t scaling = !p ? 0 : band == HALPHY_PAPRD_BAND_2G ? p->memPostDpdScaling2g[c] : p->memPostDpdScaling5g[c];
  const int8_t limit = !p ? 0 : band != HALPHY_PAPRD_BAND_2G ? p->nmseLimit5g : p->nmseLimit2g;
  const halphy_paprd_memdpd_ctrl rec =
      halphy_paprd_device_MakeMemCtrl((uint32_t)m.n_shifter, (uint32_t)m.nmsex10, scaling, limit, r.gainA & 0xFF,
                                      r.gainB & 0xFF);
  // Log the control data.
  WLAN_PRINTF(MSG_LEGACY_HIGH, " memdpdStoreControlData (%d %d) sm_sig_gain_memless %d sm_sig_gain_mem %d n_shifter %d",
              c, index, rec.sm_sig_gain_memless, rec.sm_sig_gain_mem, (int32_t)(int8_t)m.n_shifter);
  // Every record pointer must be there.
  if (!r.coefBlocks || !r.dpdStart || !r.dpdCtrlStart || !r.blockA || !r.blockB) {
    WLAN_MSG(MSG_LEGACY_ERROR, "halphy_paprd_device_memdpdStoreControlData: record pointer missing, chain %d index %d",
             c, index);
    A_ASSERT(0);
    return;
  }
  // Log the entry's valid bit.
  const uint8_t* e = r.memEntry[c == 1 ? 1 : 0];
  WLAN_MSG(MSG_LEGACY_HIGH, " memdpdStoreControlData (%d %d) valid_bit %d", c, index, e ? e[PAPRD_DB_VALID] : 0);
  // The record of the position; blockB points at the control data records.
  halphy_paprd_memdpd_ctrl_put(r.blockB + PAPRD_MEMDB_CTRL_BYTES * (index & 3), rec);
}

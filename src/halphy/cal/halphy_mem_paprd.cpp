// Memory DPD: the training context, the configuration and the work areas.
#include "halphy/cal/halphy_mem_paprd.h"

#include <string.h>

#include "halphy/cal/halphy_core_paprd.h"
#include "halphy/cal/halphy_mem_paprd_int.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"

// Single instance, not one per thread like the contexts below: an accepted
// halphy_mem_paprd_SetConfig call overwrites it whichever phy, chain or index it was made for.
WLAN_BSS halphy_mem_paprd_config memDpdConfig_;
WLAN_BSS halphy_mem_dpd_train_ctx dpdmemtrain_[HALPHY_MEM_PAPRD_THREADS];
WLAN_BSS halphy_mem_paprd_aux memDpdAux_[HALPHY_MEM_PAPRD_THREADS];
WLAN_BSS halphy_mem_paprd_matrix memDpdMatrix_;

namespace {

// Entries per chain and per table index in the parameter record.
constexpr uint32_t kParamChains = 2, kParamIndexes = 3;
constexpr int32_t kPostDpdScalingBase = 512;

}  // namespace

// Clears the training results but keeps what identifies the run (memcap, frequency, bandwidth,
// band, chain, table index), the NMSE limits and both memory entries. A new field that must
// survive a reset has to be copied back here, or it becomes 0.
void mem_paprd_ctx_reset(halphy_mem_dpd_train_ctx* c) {
  const halphy_mem_dpd_train_ctx keep = *c;
  memset(c, 0, sizeof(*c));
  c->memcap = keep.memcap;
  c->freq = keep.freq;
  c->wideBw = keep.wideBw;
  c->band = keep.band;
  c->chain = keep.chain;
  c->tableIdx = keep.tableIdx;
  c->nmseLimit2g = keep.nmseLimit2g;
  c->nmseLimit5g = keep.nmseLimit5g;
  c->memEntry[0] = keep.memEntry[0];
  c->memEntry[1] = keep.memEntry[1];
}

void halphy_mem_paprd_SetConfig(uint32_t phy_id, uint32_t bandCode, uint32_t chain, uint32_t index) {
  if (bandCode > 1) return;  // keeps the previous configuration
  const halphy_paprd_params* p = halphy_paprd_GetParamsById(phy_id);
  // Bounds the subscripts used below; a refusal is logged and leaves the configuration untouched.
  if (!p || chain >= kParamChains || index >= kParamIndexes) {
    WLAN_ERR("halphy_mem_paprd_SetConfig: phy %u chain %u index %u refused", phy_id, chain, index);
    return;
  }
  halphy_mem_paprd_config& c = memDpdConfig_;
  const bool g2 = bandCode == 0;
  // Tap spacing is looked up by table index, the other settings by chain.
  c.mem_tap_spacing = g2 ? p->memTapSpacing2g[index] : p->memTapSpacing5g[index];
  c.memKernelMask = g2 ? p->memKernelMask2g[chain] : p->memKernelMask5g[chain];
  c.rxIQMask = g2 ? p->memRxIqMask2g[chain] : p->memRxIqMask5g[chain];
  // The record holds an offset from the base: 0 gives 512, 16 gives 528.
  c.postDpdScaling = kPostDpdScalingBase + (g2 ? p->memPostDpdScaling2g[chain] : p->memPostDpdScaling5g[chain]);
  c.enable_self_eql = g2 ? p->memSelfEql2g[chain] : p->memSelfEql5g[chain];
  WLAN_LOG("mem dpd config: tap spacing %d kernel mask 0x%x rxiq mask 0x%x post scaling %d self eql %u",
           c.mem_tap_spacing, c.memKernelMask, c.rxIQMask, c.postDpdScaling, c.enable_self_eql);
}

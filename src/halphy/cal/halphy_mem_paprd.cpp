// Memory DPD: the training context, the configuration and the work areas.
#include "halphy/cal/halphy_mem_paprd.h"

#include "os/wlan_data.h"

WLAN_BSS halphy_mem_paprd_config memDpdConfig_;
WLAN_BSS halphy_mem_dpd_train_ctx dpdmemtrain_[HALPHY_MEM_PAPRD_THREADS];
WLAN_BSS halphy_mem_paprd_aux memDpdAux_[HALPHY_MEM_PAPRD_THREADS];
WLAN_BSS halphy_mem_paprd_matrix memDpdMatrix_;

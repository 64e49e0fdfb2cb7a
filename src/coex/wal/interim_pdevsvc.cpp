// Interim coexistence setters of the pdev parameters, until coexistence
// lands: the values are kept.
#include "coex/wal/interim_pdevsvc.h"
#include "coex/wal/wal_coex_api.h"
#include "os/wlan_data.h"

WLAN_BSS uint32_t interim_wal_coex_pdev_setter[WAL_COEX_PDEV_SETTERS];

// Stands in for the four coexistence setters: kept.
void wal_coex_pdev_setters(uint32_t which, uint32_t value) {
  if (which < WAL_COEX_PDEV_SETTERS) interim_wal_coex_pdev_setter[which] = value;
}

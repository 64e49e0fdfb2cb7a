// The steady/transient power-mode manager's registration (wal_spm.h).
#include "wlan/power/wal/wal_spm.h"

#include "os/wlan_data.h"

WLAN_BSS const wal_spm_transient_ops* g_wal_spm_transient_ops;

void wal_spm_transient_register(const wal_spm_transient_ops* ops) { g_wal_spm_transient_ops = ops; }

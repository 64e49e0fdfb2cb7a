// The WAL core's registration of its operations for the libraries below it
// (wal_core_ops.h).
#include "wal/core/obj/wal_core_ops.h"

#include "os/wlan_data.h"

WLAN_BSS const wal_core_ops* g_wal_core_ops;

void wal_core_register_ops(const wal_core_ops* ops) { g_wal_core_ops = ops; }

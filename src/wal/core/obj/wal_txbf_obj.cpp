// The registration of the beamforming CV lookup (wal_txbf.h) for the
// transmit path; the CVs themselves are the receive path's (zn_wal_txbf.cpp).
#include "os/wlan_data.h"
#include "wal/core/obj/wal_txbf.h"

WLAN_BSS const wal_txbf_cv_ops* g_wal_txbf_cv_ops;

void wal_txbf_register_cv_ops(const wal_txbf_cv_ops* ops) { g_wal_txbf_cv_ops = ops; }

// Interim definitions of the software-DTIM vdev record, until the
// lower-MAC power save lands (wal_css.h).
#include "wlan/power/wal/wal_css.h"

// Stand in for the vdev's software-DTIM record: none kept.
void wal_sw_dtim_vdev_attach(wal_vdev*) {}
void wal_sw_dtim_vdev_detach(wal_vdev*) {}

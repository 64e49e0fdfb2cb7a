// Interim definitions of the PHY state recorder that the MAC power sequences
// call, until the power-management state machine lands.
#include "wlan/power/wal/interim.h"
#include "wlan/power/wal/wal_pm.h"

#include "os/wlan_data.h"

WLAN_BSS interim_wal_smrecorder_counts interim_wal_smrecorder;

// Stands in for the recorder's control: the last operation per MAC kept.
void wal_pm_smrecorder_control(uint32_t mac_id, uint32_t op) {
  ++interim_wal_smrecorder.controls;
  interim_wal_smrecorder.last_op[mac_id & 1] = op;
}
// Stands in for the recorder's dump: counted.
void wal_pm_smrecorder_dump(uint32_t) { ++interim_wal_smrecorder.dumps; }

// Interim definitions of connection management, until it lands.
#include "wlan/conn/interim.h"

#include "wlan/device/obj/wlan_vdev.h"

#include <string.h>

#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wlan/conn/conn_api.h"
#include "wlan/conn/wlan_mlme_assoc_req.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/zn_wal_ast.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "wal/datapath/datarx/data_rx.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wal/core/zn_wal_peer.h"


// ---- the MLME exchange: its timers and received frames ----


// ---- the connection module's device commands ----

WLAN_BSS interim_conn_fwd_state interim_conn_fwd;
// Stand in for the connection module's commands: counted.
void wlan_mlme_pdev_cmd(uint32_t, void*, uint32_t) { ++interim_conn_fwd.mlme; }


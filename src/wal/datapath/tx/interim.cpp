// Interim definitions of the lower-MAC transmit data path: the calls that
// the built transmit path makes but whose bodies no part gives (the
// queue status words of a channel change, the shared setting of pdev
// parameter 61, the send handlers the per-MAC attach binds).
#include "wal/datapath/tx/interim.h"

#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_intr.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/cmnos_time.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_fw_config.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/zn_wal_connection_pause.h"
#include "wal/datapath/tx/tx_sched.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/datapath/tx/zn_wal_tx_dm.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"
#include "wal/datapath/tx/zn_wal_tx_de.h"
#include "whal/whal_hwsch.h"
#include "whal/whal_xmit.h"

CMNOS_ASSERT_FILE("wal_tx_interim");

// ---- transmit control of a channel change ----------------------------------------------------
// Stands in for the queue records of the transmit context: none yet.
void tx_send_get_queue_status_words(const wal_pdev*, uint32_t out[4]) {
  for (uint32_t i = 0; i < 4; ++i) out[i] = 0;
}

// ---- the transmit context's buffer free ------------------------------------------------
// Stands in for the buffer free of the transmit context: a host-message
// buffer goes back to its HTC endpoint as a receive buffer, a management or
// small buffer to its list.
void tx_send_buf_free(wal_pdev*, wlan_buf_desc* b) {
  if (!b) return;
  const uint8_t kind = wlan_buf_block_kind(b->block);
  if (kind == WLAN_BUF_KIND_MGMT || kind == WLAN_BUF_KIND_SMALL) {
    wlan_buf_recycle_buffers(b);
  } else {
    b->data = b->block + WLAN_BUF_LARGE_DATA_OFFSET;
    b->length = WLAN_BUF_LARGE_CAPACITY;
    b->next = nullptr;
    wlan_buf_htc_return_buffers(wlan_buf_block_endpoint(b->block), b);
  }
}

// ---- transmit settings of the pdev parameters -----------------------------------------------
// Stands in for the transmit-path setter of pdev parameter 61: the value is recorded.
WLAN_BSS interim_wal_tx_pdevsvc_state interim_wal_tx_pdevsvc;

void wal_tx_set_shared_cfg(uint32_t value) { interim_wal_tx_pdevsvc.shared_cfg = value; }

// ---- transmit send of the per-MAC transmit attach -------------------------------------------
// Interim definitions of the transmit data path that the per-MAC transmit
// attach calls and no built part gives a body for: the queue set-up takes the
// MAC's hardware queue and its command ring, and the handlers the attach
// binds count their calls.

WLAN_BSS interim_wal_tx_send_counts interim_wal_tx_send;

uint32_t tx_send_hwsch_intr_hdlr(wal_pdev*) {
  ++interim_wal_tx_send.hwsch_intrs;
  return 0;
}

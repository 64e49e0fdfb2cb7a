// Interim definitions of the lower-MAC receive rings, until the receive data path lands.
#include "wal/datapath/rx/interim.h"

#include "os/cmnos_assert.h"
#include "os/wlan_data.h"
#include "wal/datapath/rx/wal_rx_ring.h"

WLAN_BSS uint32_t interim_wal_rx_ring_posted;

// Stands in for the receive-ring post: the ring keeps the buffers (no receive hardware yet).
void wal_rx_ring_reque_buffers(void* ring, buf_pool_chain* chain) {
  if (chain) interim_wal_rx_ring_posted += chain->count;
}

// ---- the data-receive module (data_rx_api.h) -----------------------------------
WLAN_BSS interim_data_rx_state interim_data_rx;

// Stands in for the data-receive module: keeps what is registered.
void data_rx_module_init(void) { interim_data_rx.created = 1; }
static void interim_data_rx_check(void) {
  if (!interim_data_rx.created) cmnos_assert("data_rx", "data_rx_register", __LINE__);
}
void data_rx_register_deliver_cb(data_rx_deliver_fn fn) { interim_data_rx.deliver = fn; }
void data_rx_register_event_cb(data_rx_event_fn fn) {
  interim_data_rx_check();
  interim_data_rx.event = fn;
}
void data_rx_register_frag_ind_cb(data_rx_frag_ind_fn fn) {
  interim_data_rx_check();
  interim_data_rx.frag_ind = fn;
}
void data_rx_register_ppdu_rcvd_cb(data_rx_ppdu_rcvd_fn fn) {
  interim_data_rx_check();
  interim_data_rx.ppdu_rcvd = fn;
}
// Stands in for the MSDU return: counted.
void wal_rx_msdu_free(wal_rx_msdu*) { ++interim_data_rx.msdus_freed; }
// Stands in for the receive-handler list: the host-buffer source is kept.
void wal_rx_register_msdu_handler(uint32_t id, wal_rx_buf_source_fn fn, void* ctx, void** deliver) {
  if (id == WAL_RX_HANDLER_HOST_BUFS) {
    interim_data_rx.buf_source = fn;
    interim_data_rx.buf_source_ctx = ctx;
  }
  if (deliver) *deliver = nullptr;
}
// Stands in for the receive-ring set-up: counted.
void wal_rx_ring_setup(wal_pdev*, uint32_t, uint32_t, uint32_t, const uint8_t*, const uint16_t*, uint32_t) {
  ++interim_data_rx.ring_setups;
}

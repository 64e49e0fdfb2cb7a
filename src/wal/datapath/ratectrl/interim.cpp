// Interim definitions of rate control, until it lands.
#include "wal/datapath/ratectrl/interim.h"

#include <string.h>

#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "whal/whal_rate.h"

// ---- per-peer rate control ------------------------------------------------------------------
WLAN_DATA interim_rate_peer_state interim_rate_peer = {};

// Stands in for the group-cast node's refresh: counted.
void RATE_GroupCastUpdate(void*, void*, uint32_t) { ++interim_rate_peer.groupcast_updates; }

// ---- rate query of a transmit sequence -----------------------------------------------------
WLAN_BSS interim_wal_rc_query_state interim_wal_rc_query;
namespace {
constexpr uint8_t kDefaultRix = 4, kTries = 4, kChainMaskOne = 1;
}
// Stands in for the rate query: one 20 MHz series at the knob's rate.
uint32_t wal_rc_query_rate_info(wal_pdev*, tx_send_rate_rec* rate, const void** table_slot, wal_peer_tid*, uint32_t,
                                uint32_t* result_flags, uint32_t stream_budget) {
  interim_wal_rc_query_state& q = interim_wal_rc_query;
  ++q.queries;
  q.last_stream_budget = stream_budget;
  const uint8_t rix = q.rix ? q.rix : kDefaultRix;
  rate->rate_rix[0][0] = rix;
  rate->nss[0][0] = q.nss ? q.nss : 1;
  rate->chain_mask[0][0] = (uint8_t)((kChainMaskOne << rate->nss[0][0]) - 1);  // one chain per stream
  rate->tries[0][0] = kTries;
  rate->bw_mask[0] = 1;
  rate->max_bw[0] = 0;
  rate->n_series = 1;
  rate->bw_class = q.bw_class;
  rate->max_rix = rix;
  rate->flags |= q.flags;
  if (table_slot) *table_slot = nullptr;
  if (result_flags) *result_flags = 0;
  return rix;
}
// Stands in for the sequence bandwidth: the class the query put in the record.
uint32_t wal_rc_query_seq_bandwidth(wal_pdev*, const tx_send_rate_rec* rate) {
  ++interim_wal_rc_query.bw_queries;
  return rate->bw_class;
}

// The concurrency manager: a small summary of what runs at the same time
// (vdev counts, a scan, NAN, ranging and peers' chain needs per band, the
// coexistence bit), handlers told when it changes, and the policy question
// whether a vdev's channel request on a band may share NAN's discovery
// channel (the low-frequency case).
#pragma once
#include <stdint.h>

#include "resmgr/resmgr.h"

// Input event codes and the handler events they raise.
enum : uint32_t {
  RESMGR_CONC_EV_COEX = 4,
  RESMGR_CONC_EV_VDEV = 8,
  RESMGR_CONC_EV_SCAN = 9,
  RESMGR_CONC_EV_RANGING = 22,
  RESMGR_CONC_EV_CHAIN_NEED = 38,
  RESMGR_CONC_EV_NAN = 46,
};
enum : uint32_t {
  RESMGR_CONC_HDLR_VDEV = 0, RESMGR_CONC_HDLR_COEX = 1, RESMGR_CONC_HDLR_SCAN = 2, RESMGR_CONC_HDLR_NAN = 3,
  RESMGR_CONC_HDLR_RANGING = 4, RESMGR_CONC_HDLR_CHAIN_NEED = 5, RESMGR_CONC_HDLR_OTHER = 6,
};
// State bits.
enum : uint32_t {
  RESMGR_CONC_ST_SCAN = 1u << 0,
  RESMGR_CONC_ST_COEX = 1u << 8,
  RESMGR_CONC_ST_NAN0 = 1u << 16,
  RESMGR_CONC_ST_NAN1 = 1u << 17,
  RESMGR_CONC_ST_RANGING_2G = 1u << 24,
  RESMGR_CONC_ST_RANGING_5G = 1u << 25,
};
enum : uint8_t { RESMGR_CONC_NEED_2G = 1u << 0, RESMGR_CONC_NEED_5G = 1u << 1, RESMGR_CONC_NEED_OTHER = 1u << 2 };
// Answers of the low-frequency rule.
enum : uint32_t { RESMGR_CONC_LOWFREQ_NO = 0, RESMGR_CONC_LOWFREQ_YES = 1, RESMGR_CONC_LOWFREQ_DISC_CHAN = 3 };

// An input event: the code, four bytes (byte 4 on: the value bytes), the
// channel of events 22 and 38 (MHz), and the word at offset 8 (event 22: bit
// 0 ranging on; event 38: its byte 9, bits 8 and 9 of the word).
struct resmgr_concurrency_event {
  uint32_t code;
  uint8_t bytes[4];
  uint32_t mhz;
  uint32_t word;
};

enum : uint32_t { RESMGR_CONC_HANDLER_NODES = 4 };
struct resmgr_concurrency_mgr_ctxt {
  uint32_t state;
  uint8_t chain_need;
  uint8_t counted_vdevs;     // vdevs of the counted kind
  uint8_t vdevs;
  wlan_dev* dev;
  resmgr_ctxt* resmgr;
  resmgr_notif_node nodes[RESMGR_CONC_HANDLER_NODES];
  resmgr_notif_node* free_nodes;
  resmgr_notif_node* head;
  resmgr_notif_node** tail;
};

// Made by the resource manager's init (null when no memory).
resmgr_concurrency_mgr_ctxt* resmgr_concurrency_mgr_init(resmgr_ctxt* resmgr, wlan_dev* dev);
// Applies the event and calls every handler with its handler event (in
// resmgr_notif_event.event; w1 the input code).
void resmgr_concurrency_mgr_notify_event(resmgr_ctxt* resmgr, const resmgr_concurrency_event* ev);
// Appends (fn, arg) unless already there or no node is free (both logged):
// 0, 11 already, 2 no node or no manager.
int resmgr_concurrency_mgr_register_handler(resmgr_ctxt* resmgr, resmgr_notif_fn fn, void* arg);
void resmgr_concurrency_mgr_unregister_handler(resmgr_ctxt* resmgr, resmgr_notif_fn fn, void* arg);
// May a vdev's channel request on `band` (0 2.4 GHz, 1 5 GHz) be the
// low-frequency case: 0 no, 1 yes, 3 yes and the vdev's home channel is
// NAN's discovery channel of the band.
uint32_t resmgr_concurrency_mgr_is_low_freq_vdev_chreq_apply(resmgr_ctxt* resmgr, uint32_t band);

// Keepalive and peer inactivity (wlan_vdev_keepalive.cpp).
//
// Two mechanisms keep links alive and find dead peers: a one-second timer
// per MAC walks the device's peer table (at most 100 rows a run) and counts
// the silent seconds of the peers of access points, type-0 vdevs and NAN data
// vdevs, probes them and finally reports them gone (the host's kick-out
// event, or a notice to the NAN data path); and a per-vdev keepalive timer
// of a station sends a keepalive frame (null data, ARP or an ethernet
// loopback frame) when its link has been idle for the configured interval.
// Everything runs in "WLAN RT".
#pragma once
#include <stdint.h>

#include "wal/core/wal_local_frame.h"

struct cmnos_timer;
struct wlan_dev;
struct wlan_pdev;
struct wlan_peer;
struct wlan_vdev;
struct wlan_vdev_event;
struct wal_pdev_event;

enum : uint32_t {
  WLAN_KA_PEER_TIMER_US = 1000000,     // the peer walk's period
  WLAN_KA_ROWS_PER_RUN = 100,
  WLAN_KA_INACT_MAX = 0x7ffe,          // largest accepted inact_start, inact_probe, inact_kick
  WLAN_KA_DIAG_PEER = 6672,            // log codes and the diag event
  WLAN_KA_DIAG_PEER_BYTES = 27,
  WLAN_KA_DIAG_STA = 6673,
  WLAN_KA_DIAG_STA_BYTES = 30,
  WLAN_KA_DIAG_EVENT = 3200,
  WLAN_KA_DIAG_EVENT_BYTES = 6,
  WLAN_KA_PDEV_EVENT = 0x200,
  WLAN_KA_RETRY_LIMIT = 2,             // more failed sends than this set ka_failed
  WLAN_KA_LOOPBACK_BYTES = 74,         // ethernet header and 60 payload bytes
  WLAN_KA_ETHERTYPE_LOOPBACK = 0x9000,
};
// Keepalive methods.
enum : uint8_t { WLAN_KA_NULL_DATA = 1, WLAN_KA_ARP_A = 2, WLAN_KA_LOOPBACK = 3, WLAN_KA_ARP_B = 4 };
// Peer counter sentinels.
enum : int16_t { WLAN_KA_INACT_GIVEN_UP = -1, WLAN_KA_INACT_REPORTED = -2 };
enum : uint16_t { WLAN_KA_NDP_NOTIFIED = 0xffff, WLAN_KA_NDP_LIMIT_MASK = 0x7ff, WLAN_KA_NDP_COUNT_SHIFT = 11 };
enum : uint16_t { WLAN_KA_FAILED = 0x40 };

// What the keepalive keeps per vdev (`wlan_vdev::ka`); the method, interval,
// timer and addresses are fields of the vdev (ka_method, ka_interval,
// ka_timer, ka_ipv4, ka_mac).
struct wlan_vdev_ka_state {
  uint8_t psbuf_max_age;               // s, frames buffered for a sleeping station (0 off)
  uint32_t peer_probe_interval;        // ms of silence after which a type-0 peer is probed
  uint8_t inact_notified;              // at most one inactivity notice per timer run
  uint8_t ka_retries;
  uint32_t ka_idle_ms;
  uint16_t ka_flags;                   // WLAN_KA_FAILED
  uint8_t pdev_evt_registered;
  uint32_t sent;                       // keepalives handed to the transmit path
  wal_local_txcomp_ctx done;           // the keepalive's completion record
};

// What the peer walk did (for the diagnostics and the tests).
struct wlan_ka_walk_stats {
  uint32_t runs;
  uint32_t first_row, rows;            // the last run's first row and rows walked
  uint32_t probes, nulls, kickouts, ndp_notices, flushes;
};


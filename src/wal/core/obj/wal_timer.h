// Small services of the lower MAC (wal_timer.cpp): a timer wrapper over the
// OS software timers, the MAC's global counter as a time source, the pdev
// temperature timer, the station peers' null-frame statistics with the
// kickout decision while the host sleeps, and the RAM arena 1 allocation.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"
#include "wal/core/obj/wal_pdev_cfg.h"

struct wal_pdev;
struct wal_vdev;
struct wal_peer;
struct wal_pdev_event;

// An OS software timer and a flag half-word that the initialisation clears.
struct wal_timer {
  cmnos_timer timer;
  uint16_t flags;
};

// The pdev temperature timer's period and the power events that stop and
// restart it (the timer: wal/core/wal_timer.h).
enum : uint32_t { WAL_TEMP_PERIOD_US = 1000000, WAL_PDEV_EVT_POWER_DOWN = 0x200, WAL_PDEV_EVT_POWER_UP = 0x400 };

// Null-frame statistics and the kickout (peer data event 0x10000, reason 23).
enum : uint32_t {
  WAL_NULL_COUNT_MAX = 0xfffe,
  WAL_KICKOUT_REASON_NULL_PER = 23,
  WAL_KICKOUT_MIN_MS = 70000,
  WAL_KICKOUT_MIN_PER = 80,
  WAL_KICKOUT_MIN_RATE = 80,
  WAL_SEQ12_WRAP_FROM = 4094,
  WAL_SEQ12_WRAP_TO = 256,
};
// The peer's kickout data event (zn_wal_peer_notif.cpp).
void wal_peer_deliver_kickout_event(wal_peer* peer, uint32_t* record);

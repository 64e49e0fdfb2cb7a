// The lower MAC's watches for an access point's enhanced green AP: the first
// frame of an awake station, every station asleep (and its end), and one
// lower-MAC event. Each armed watch that fires posts thread message 65 to
// the green-AP thread (the MAC's upper thread).
#pragma once

#include <stdint.h>

struct wal_vdev;

enum : uint32_t {
  WAL_EGAP_EV_AWAKE_FRAME = 1u << 2,
  WAL_EGAP_EV_LMAC = 1u << 4,
  WAL_EGAP_EV_ALL_ASLEEP = 1u << 5,        // reported
  WAL_EGAP_EV_ALL_ASLEEP_WATCH = 1u << 6,
};
enum : uint32_t {
  WAL_EGAP_MSG = 65,
  WAL_EGAP_MSG_AWAKE_FRAME = 0,
  WAL_EGAP_MSG_SLEEP_COUNT = 1,
  WAL_EGAP_MSG_LMAC_EVENT = 4,
  WAL_EGAP_PAYLOAD_BYTES = 72,
  WAL_EGAP_PROXIES_PER_MAC = 3,
  WAL_EGAP_LMAC_EVENT = 0x100000,
  WAL_EGAP_SLEEP_COUNT_MARK = 0x80000000u,
};

struct wal_egap_proxy {
  wal_vdev* vdev;
  void* pool;  // the MAC's records
  uint32_t events;
  uint16_t target;    // stations that must sleep
  uint16_t sleeping;  // stations asleep now
};
// Message 65 as it reaches the green-AP thread (80 bytes).
struct wal_egap_msg {
  uint32_t type;
  wal_vdev* vdev;
  uint8_t payload[WAL_EGAP_PAYLOAD_BYTES];
};

// A record for the vdev unless its MAC has three in use (then none).
void wal_egap_proxy_attach(wal_vdev* vdev);
void wal_egap_proxy_detach(wal_vdev* vdev);
wal_egap_proxy* wal_egap_proxy_of(const wal_vdev* vdev);
// Arm, disarm, ask (1 when any of `bits` is armed); the record must exist.
void _wal_egap_enable_event(wal_vdev* vdev, uint32_t bits);
void _wal_egap_disable_event(wal_vdev* vdev, uint32_t bits);
uint32_t _wal_egap_is_event_enabled(wal_vdev* vdev, uint32_t bits);
void wal_egap_proxy_set_target(wal_vdev* vdev, uint32_t count);
// Posts message 65; `payload` (72 bytes, or none) is not copied for type 4.
// A full message ring drops it with a log. 0 sent, -1 dropped.
int wal_egap_send_msg(uint32_t type, wal_vdev* vdev, const void* payload);
// A received frame of a station of the vdev: `record` the receive event
// record (`len` bytes, the 802.11 frame control at `fc`).
void wal_egap_rx_hook(wal_vdev* vdev, const void* record, uint32_t len, uint16_t fc);
// The vdev's count of sleeping stations changed.
void wal_egap_proxy_sleep_count(wal_vdev* vdev, uint32_t count);
// A lower-MAC event of the vdev.
void wal_egap_event_handler(wal_vdev* vdev, uint32_t event);
// The same as the pdev event handler the green AP registers (argument: the
// WAL vdev) while it watches for the lower-MAC event.
struct wal_pdev_event;
void wal_egap_pdev_event_handler(void* wal_pdev, wal_pdev_event* event, void* vdev);

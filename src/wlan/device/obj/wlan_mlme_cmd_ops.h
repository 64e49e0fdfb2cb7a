// The device's own WMI command handlers as the MLME's internal commands
// reach them: the device registers the record from its init; the MLME's
// executor calls each handler through the wrapper below, which says what
// happens while nothing is registered. The record is kept, not copied.
#pragma once
#include <stdint.h>

struct wlan_mlme_cmd_ops {
  // A vdev command (0x5003, 0x5005-0x5009, 0x500d) run as the host's
  // dispatcher runs it: the parsed TLV table, the handler's second argument.
  void (*vdev_cmd)(uint32_t cmd_id, void* tlvs, uint32_t arg) = nullptr;
  // A peer command (0x6001-0x6005, 0x601d).
  void (*peer_cmd)(uint32_t cmd_id, void* tlvs, uint32_t arg) = nullptr;
  // The pdev parameter command (0x4003) and the GTK offload (0x19001).
  void (*pdev_cmd)(uint32_t cmd_id, void* tlvs, uint32_t arg) = nullptr;
};
void wlan_mlme_cmd_register(const wlan_mlme_cmd_ops* ops);
extern const wlan_mlme_cmd_ops* g_wlan_mlme_cmd_ops;

// Nothing registered: the command is not run (false), the caller logs it.
inline bool wlan_mlme_cmd_vdev(uint32_t cmd_id, void* tlvs, uint32_t arg) {
  const wlan_mlme_cmd_ops* o = g_wlan_mlme_cmd_ops;
  if (!o || !o->vdev_cmd) return false;
  o->vdev_cmd(cmd_id, tlvs, arg);
  return true;
}
inline bool wlan_mlme_cmd_peer(uint32_t cmd_id, void* tlvs, uint32_t arg) {
  const wlan_mlme_cmd_ops* o = g_wlan_mlme_cmd_ops;
  if (!o || !o->peer_cmd) return false;
  o->peer_cmd(cmd_id, tlvs, arg);
  return true;
}
inline bool wlan_mlme_cmd_pdev(uint32_t cmd_id, void* tlvs, uint32_t arg) {
  const wlan_mlme_cmd_ops* o = g_wlan_mlme_cmd_ops;
  if (!o || !o->pdev_cmd) return false;
  o->pdev_cmd(cmd_id, tlvs, arg);
  return true;
}

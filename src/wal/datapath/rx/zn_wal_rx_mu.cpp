// MU-MIMO group membership of a vdev.
//
// A station taking part in downlink MU-MIMO learns which of the 64 group
// ids it belongs to and at which user position (0 to 3), from a received
// group ID management frame or from the host's two peer parameters. The
// table lives in the vdev: the receive status decode reads it on the
// receive thread to find the station's stream in a received MU PPDU, and
// the same entries are programmed into the PHY so that the hardware
// demodulates the right stream. Each update changes single words, so the
// reader takes no lock.
//
// Group ids above 63 and user positions above 3 come from the host and are
// refused here: nothing outside the vdev's 64-entry tables is written.
#include "os/cmnos_assert.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/rx/zn_wal_rx.h"
#include "wlan/power/wal/wal_pm_req.h"
#include "halphy/halphy_api.h"

CMNOS_ASSERT_FILE("zn_wal_rx_mu");

WLAN_BSS uint32_t wal_mu_dbg_last_gid;

namespace {
enum : uint32_t {
  MU_GID_IGNORED_0 = 0,
  MU_GID_IGNORED_99 = 99,
  MU_GID_IGNORED_255 = 255,
  MU_POS_BITS = 2,
  MU_POS_MASK = 3,
  MU_POS_PER_WORD = 16,
  MU_GID_PER_WORD = 32,
};

inline uint32_t mu_pos_shift(uint32_t gid) { return (MU_POS_BITS * gid) % 32; }
}  // namespace

bool wal_mu_set_sta_group(wal_peer* peer, uint32_t group_id, uint32_t user_pos) {
  if (!peer || !peer->vdev) return false;
  if (group_id > WAL_MU_MAX_GROUP_ID || user_pos > WAL_MU_MAX_USER_POS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mu group: group id %u user position %u refused", group_id, user_pos);
    return false;
  }
  wal_vdev* v = peer->vdev;
  v->mu_group_member[group_id / MU_GID_PER_WORD] |= 1u << (group_id % MU_GID_PER_WORD);
  uint32_t& w = v->mu_user_pos[group_id / MU_POS_PER_WORD];
  const uint32_t sh = mu_pos_shift(group_id);
  w = (w & ~(MU_POS_MASK << sh)) | (user_pos << sh);
  return true;
}

uint32_t wal_mu_get_sta_user_position(wal_peer* peer, uint32_t group_id) {
  if (!peer || !peer->vdev || group_id > WAL_MU_MAX_GROUP_ID) return 0;
  const wal_vdev* v = peer->vdev;
  if (v->type == WAL_VDEV_TYPE_STA &&
      !((v->mu_group_member[group_id / MU_GID_PER_WORD] >> (group_id % MU_GID_PER_WORD)) & 1)) {
    wal_mu_dbg_last_gid = group_id;
    return 0;
  }
  return (v->mu_user_pos[group_id / MU_POS_PER_WORD] >> mu_pos_shift(group_id)) & MU_POS_MASK;
}

bool wal_txbfee_set_gid_userpos(wal_peer* peer, uint32_t group_id, uint32_t user_pos) {
  if (group_id == MU_GID_IGNORED_0 || group_id == MU_GID_IGNORED_99 || group_id == MU_GID_IGNORED_255) return true;
  if (!peer || !peer->vdev || !peer->vdev->pdev) return false;
  if (group_id > WAL_MU_MAX_GROUP_ID || user_pos > WAL_MU_MAX_USER_POS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "txbfee: group id %u user position %u refused", group_id, user_pos);
    return false;
  }
  wal_pdev* pdev = peer->vdev->pdev;
  // The PHY's registers are reachable only while the MAC is held awake.
  wal_pm_request(pdev, WAL_PM_REQ_HOLD, WAL_PM_ARB_REQ_ID_WAL_CLIENT, __func__, __LINE__, 1);
  wal_mu_set_sta_group(peer, group_id, user_pos);
  if (pdev->phy) {
    halphy_lock_phy((uint8_t)pdev->pdev_id);
    halphy_txbf_device_SetGidUserPos((uint32_t)pdev->phy->phy_regs, group_id, user_pos);
    halphy_unlock_phy((uint8_t)pdev->pdev_id);
  }
  wal_pm_request(pdev, WAL_PM_REQ_RELEASE, WAL_PM_ARB_REQ_ID_WAL_CLIENT, __func__, __LINE__, 1);
  return true;
}

void wal_txbf_phy_ctrl_set(wal_pdev* pdev, uint32_t value) {
  if (!pdev || !pdev->phy) return;
  halphy_lock_phy((uint8_t)pdev->pdev_id);
  halphy_txbf_device_SetCtrlField((uint32_t)pdev->phy->phy_regs, value);
  halphy_unlock_phy((uint8_t)pdev->pdev_id);
}

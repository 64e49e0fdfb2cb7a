// Pool statistics: the records and the command registration hook.
#include "os/pool_mgr_stats.h"

#include <string.h>

#include "os/wlan_data.h"
#include "os/wlan_log.h"

WLAN_BSS pool_mgr_stats_rec g_pool_mgr_stats[POOL_MGR_STATS_RECORDS];
WLAN_BSS const pool_mgr_stats_ops* g_pool_mgr_stats_ops;

void pool_mgr_stats_register(const pool_mgr_stats_ops* ops) { g_pool_mgr_stats_ops = ops; }

namespace {
// Nothing registered: no commands (logged).
inline void register_wmi_cmds(void) {
  const pool_mgr_stats_ops* o = g_pool_mgr_stats_ops;
  if (o && o->register_wmi_cmds) {
    o->register_wmi_cmds();
    return;
  }
  WLAN_MSG(MSG_LEGACY_MED, "pool_mgr_stats_init: no pool-statistics commands registered");
}
}  // namespace

void pool_mgr_stats_init(void) {
  memset(g_pool_mgr_stats, 0, sizeof g_pool_mgr_stats);
  register_wmi_cmds();
}

// Pool statistics (pool_mgr_stats.cpp): 39 records the pool manager keeps
// for the host's pool-statistics queries, and the hook through which the
// host interface above registers those WMI commands. The OS layer does not
// name the WMI layer: the owner of the commands registers its operation
// here from its own initialisation, and pool_mgr_stats_init calls it.
#pragma once
#include <stdint.h>

enum : uint32_t { POOL_MGR_STATS_RECORDS = 39 };

// One pool's record (this firmware's layout): the pool, its allocations,
// releases and refused allocations, and the most records in use at once.
struct pool_mgr_stats_rec {
  uintptr_t pool;
  uint32_t allocs;
  uint32_t frees;
  uint32_t failures;
  uint32_t peak;
};
extern pool_mgr_stats_rec g_pool_mgr_stats[POOL_MGR_STATS_RECORDS];

// What the pool statistics need of the layer above: the registration of
// the pool-statistics WMI commands.
struct pool_mgr_stats_ops {
  void (*register_wmi_cmds)(void);
};
// Registers the owner's operations (kept, not copied); null clears them.
void pool_mgr_stats_register(const pool_mgr_stats_ops* ops);

// Clears the 39 records and registers the pool-statistics WMI commands
// through the registered operation (logged when nobody registered one).
void pool_mgr_stats_init(void);

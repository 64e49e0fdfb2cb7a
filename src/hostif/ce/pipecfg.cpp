// Pipe configuration and service-to-pipe association.
//
// A pipe is one copy engine used in one or both directions. The 12-entry
// pipe configuration says, per pipe, its direction, ring size, largest
// transfer and flags; the service map (at most 32 rows, ended by service id
// 0) names the pipe of each HTC service per direction. The platform writes
// its defaults or the host's tables over the image's initial tables; applying
// the map pushes one association per row onto a list that lookups walk
// newest first, so a later association of a service and direction hides an
// earlier one.
#include "hostif/ce/pipecfg_api.h"

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/wlan_data.h"
#include "hostif/ce/hif_api.h"

CMNOS_ASSERT_FILE("pipecfg");

namespace {
enum : uint32_t { PIPECFG_ASSOC_BLOCK = 10, PIPECFG_MAX_PIPE = PIPECFG_CE_COUNT - 1 };

struct pipe_assoc_node {
  pipe_assoc_node* next;
  uint32_t service_id;
  int32_t pipe;
  uint32_t pipedir;
};
}  // namespace

WLAN_BSS pipecfg_ops g_pipecfg_ops;

// The image's pipe configuration and service-to-pipe map. The tables in use
// start as copies of them; the platform writes its defaults over those at
// start-up and the host's WLAN configuration replaces both, while these stay
// as they are for "use defaults".
#define PIPECFG_DEFAULT_CE_CONFIG                                                                          \
  {{0, PIPEDIR_OUT, 32, 2048, 0, 0},   {1, PIPEDIR_IN, 32, 2048, 0, 0},  {2, PIPEDIR_IN, 32, 2048, 0, 0},  \
   {3, PIPEDIR_OUT, 32, 2048, 0, 0},   {4, PIPEDIR_OUT, 256, 256, 8, 0}, {5, PIPEDIR_OUT, 1024, 64, 8, 0}, \
   {6, PIPEDIR_INOUT, 32, 4096, 0, 0}, {7, PIPEDIR_UNUSED, 0, 0, 0, 0},  {8, PIPEDIR_IN, 16, 2048, 0, 0},  \
   {9, 0, 0, 0, 0, 0},                 {10, 0, 0, 0, 0, 0},              {11, 0, 0, 0, 0, 0}}
#define PIPECFG_DEFAULT_SVC_MAP                                                                                 \
  {{0x104, 2, 3},  {0x104, 1, 2},  {0x102, 2, 3}, {0x102, 1, 2}, {0x101, 2, 3}, {0x101, 1, 2},  {0x103, 2, 3},  \
   {0x103, 1, 2},  {0x100, 2, 3},  {0x100, 1, 2}, {0x001, 2, 0}, {0x001, 1, 2}, {0xfe00, 2, 0}, {0xfe00, 1, 2}, \
   {0x300, 2, 4},  {0x300, 1, 1},  {0x500, 2, 5}, {0x301, 1, 9}, {0x302, 1, 10}, {0x600, 1, 11}}
constexpr CE_pipe_config pipecfg_default_ce_config[PIPECFG_CE_COUNT] = PIPECFG_DEFAULT_CE_CONFIG;
constexpr service_to_pipe pipecfg_default_service_to_ce_map[PIPECFG_SVC_MAP_ROWS] = PIPECFG_DEFAULT_SVC_MAP;
WLAN_DATA CE_pipe_config pipecfg_target_ce_config[PIPECFG_CE_COUNT] = PIPECFG_DEFAULT_CE_CONFIG;
WLAN_DATA service_to_pipe pipecfg_target_service_to_ce_map[PIPECFG_SVC_MAP_ROWS] = PIPECFG_DEFAULT_SVC_MAP;

WLAN_DATA const CE_pipe_config* g_pipecfg_ce_config = pipecfg_target_ce_config;
WLAN_DATA const service_to_pipe* g_pipecfg_svc_map = pipecfg_target_service_to_ce_map;
WLAN_BSS static pipe_assoc_node* pipecfg_assoc_head;
WLAN_BSS static pipe_assoc_node* pipecfg_assoc_free;

static void pipecfg_use_defaults(void) {
  g_pipecfg_ce_config = pipecfg_default_ce_config;
  g_pipecfg_svc_map = pipecfg_default_service_to_ce_map;
}

static void pipecfg_apply_service_map(void) {
  for (uint32_t i = 0; i < PIPECFG_SVC_MAP_ROWS; ++i) {
    const service_to_pipe& row = g_pipecfg_svc_map[i];
    if (row.service_id == 0) break;
    _pipe_service_assoc(row.service_id, (int32_t)row.pipenum, row.pipedir);
  }
}

const CE_pipe_config* _CE_pipe_config(uint32_t pipe, uint32_t dir) {
  A_ASSERT(pipe <= PIPECFG_MAX_PIPE);
  const CE_pipe_config* e = &g_pipecfg_ce_config[pipe];
  // The asked direction must be one the pipe has (engine 7's "none" has neither).
  A_ASSERT(dir != 0 && (dir & ~e->pipedir & PIPEDIR_INOUT) == 0 && (dir & ~PIPEDIR_INOUT) == 0);
  return e;
}

uint32_t _CE_pipe_max_msg_length(uint32_t pipe, uint32_t dir) { return _CE_pipe_config(pipe, dir)->nbytes_max; }

void _pipe_service_assoc(uint32_t service, int32_t pipe, uint32_t dir) {
  A_ASSERT(pipe >= 0);
  if (!pipecfg_assoc_free) {
    auto* block = static_cast<pipe_assoc_node*>(A_ALLOCRAM(PIPECFG_ASSOC_BLOCK * sizeof(pipe_assoc_node)));
    for (uint32_t i = 0; i < PIPECFG_ASSOC_BLOCK; ++i) {
      block[i].next = pipecfg_assoc_free;
      pipecfg_assoc_free = &block[i];
    }
  }
  pipe_assoc_node* n = pipecfg_assoc_free;
  pipecfg_assoc_free = n->next;
  n->service_id = service;
  n->pipe = pipe;
  n->pipedir = dir;
  n->next = pipecfg_assoc_head;
  pipecfg_assoc_head = n;
}

int32_t pipecfg_pipe_lookup(uint32_t service, uint32_t dir) {
  for (const pipe_assoc_node* n = pipecfg_assoc_head; n; n = n->next)
    if (n->service_id == service && (n->pipedir & dir)) return n->pipe;
  return -1;
}

static void _CE_pipe_default_get(void) { A_ASSERT_FAIL(); }

void pipecfg_module_install(uint32_t bus_type) {
  A_ASSERT(bus_type == HIF_BUS_TYPE_CE);
  g_pipecfg_ops.use_defaults = pipecfg_use_defaults;
  g_pipecfg_ops.apply_service_map = pipecfg_apply_service_map;
  g_pipecfg_ops.pipe_config = _CE_pipe_config;
  g_pipecfg_ops.max_msg_length = _CE_pipe_max_msg_length;
  g_pipecfg_ops.service_assoc = _pipe_service_assoc;
  g_pipecfg_ops.pipe_lookup = pipecfg_pipe_lookup;
  g_pipecfg_ops.pipe_default_get = _CE_pipe_default_get;
}

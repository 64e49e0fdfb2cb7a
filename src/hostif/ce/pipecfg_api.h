// Pipe configuration and service-to-pipe association: the two tables that
// the platform fills in place and the pipe layer reads.
#pragma once
#include <stdint.h>

enum : uint32_t {
  PIPECFG_CE_COUNT = 12,
  PIPECFG_SVC_MAP_ROWS = 32,
  PIPEDIR_NONE = 0,
  PIPEDIR_IN = 1,     // target to host
  PIPEDIR_OUT = 2,    // host to target
  PIPEDIR_INOUT = 3,
  PIPEDIR_UNUSED = 4, // an engine the firmware uses in neither direction
};

// One pipe entry (six 32-bit words).
struct CE_pipe_config {
  uint32_t pipenum;
  uint32_t pipedir;
  uint32_t nentries;
  uint32_t nbytes_max;
  uint32_t flags;
  uint32_t reserved;
};
static_assert(sizeof(CE_pipe_config) == 24, "six words");

// One service-map row; service id 0 ends the map.
struct service_to_pipe {
  uint32_t service_id;
  uint32_t pipedir;
  uint32_t pipenum;
};
static_assert(sizeof(service_to_pipe) == 12, "three words");

// The tables the platform and the host's WLAN configuration write (initial
// values: the image's defaults). The image's defaults themselves are kept
// apart, unwritten, for the "use defaults" operation.
extern CE_pipe_config pipecfg_target_ce_config[PIPECFG_CE_COUNT];
extern service_to_pipe pipecfg_target_service_to_ce_map[PIPECFG_SVC_MAP_ROWS];

// Fills the pipe-configuration operation table; `bus_type` is the
// platform's bus type and must be HIF_BUS_TYPE_CE (hif_api.h).
void pipecfg_module_install(uint32_t bus_type);

// ---- the pipe-configuration operation table ------------------------------------
// Broken invariants: a pipe above 11 or a direction the pipe does not have
// (_CE_pipe_config, _CE_pipe_max_msg_length), a negative pipe
// (_pipe_service_assoc), and calling _CE_pipe_default_get.
struct pipecfg_ops {
  void (*use_defaults)(void);                                           // 0
  void (*apply_service_map)(void);                                      // 1
  const CE_pipe_config* (*pipe_config)(uint32_t pipe, uint32_t dir);    // 2
  uint32_t (*max_msg_length)(uint32_t pipe, uint32_t dir);              // 3
  void (*service_assoc)(uint32_t service, int32_t pipe, uint32_t dir);  // 4
  int32_t (*pipe_lookup)(uint32_t service, uint32_t dir);               // 5: -1 when none
  void (*pipe_default_get)(void);                                       // 6
};
extern pipecfg_ops g_pipecfg_ops;

// The tables in use: the written tables above, or after "use defaults" the
// image's defaults.
extern const CE_pipe_config* g_pipecfg_ce_config;
extern const service_to_pipe* g_pipecfg_svc_map;

const CE_pipe_config* _CE_pipe_config(uint32_t pipe, uint32_t dir);
uint32_t _CE_pipe_max_msg_length(uint32_t pipe, uint32_t dir);
void _pipe_service_assoc(uint32_t service, int32_t pipe, uint32_t dir);
int32_t pipecfg_pipe_lookup(uint32_t service, uint32_t dir);

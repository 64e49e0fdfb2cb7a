// Interim definitions of the host interface that the platform calls, until
// the endpoint-ping layer lands; the pipe tables' initial values.
#include "hostif/endpointping.h"
#include "hostif/hif_api.h"
#include "hostif/pipecfg_api.h"
#include "os/wlan_data.h"

// The pipe layer's initial tables (the image's values).
WLAN_DATA CE_pipe_config pipecfg_target_ce_config[PIPECFG_CE_COUNT] = {
    {0, PIPEDIR_OUT, 32, 2048, 0, 0},   {1, PIPEDIR_IN, 32, 2048, 0, 0},  {2, PIPEDIR_IN, 32, 2048, 0, 0},
    {3, PIPEDIR_OUT, 32, 2048, 0, 0},   {4, PIPEDIR_OUT, 256, 256, 8, 0}, {5, PIPEDIR_OUT, 1024, 64, 8, 0},
    {6, PIPEDIR_INOUT, 32, 4096, 0, 0}, {7, PIPEDIR_UNUSED, 0, 0, 0, 0},  {8, PIPEDIR_IN, 16, 2048, 0, 0},
    {9, 0, 0, 0, 0, 0},                 {10, 0, 0, 0, 0, 0},              {11, 0, 0, 0, 0, 0},
};
WLAN_DATA service_to_pipe pipecfg_target_service_to_ce_map[PIPECFG_SVC_MAP_ROWS] = {
    {0x104, 2, 3}, {0x104, 1, 2}, {0x102, 2, 3}, {0x102, 1, 2}, {0x101, 2, 3}, {0x101, 1, 2}, {0x103, 2, 3},
    {0x103, 1, 2}, {0x100, 2, 3}, {0x100, 1, 2}, {0x001, 2, 0}, {0x001, 1, 2}, {0xfe00, 2, 0}, {0xfe00, 1, 2},
    {0x300, 2, 4}, {0x300, 1, 1}, {0x500, 2, 5}, {0x301, 1, 9}, {0x302, 1, 10}, {0x600, 1, 11},
};

WLAN_BSS uint32_t interim_endpointping_calls;

// Stands in for the endpoint-ping test service start of driver mode 2.
void endpointping_main(void) { ++interim_endpointping_calls; }

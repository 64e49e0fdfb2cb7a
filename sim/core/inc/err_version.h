// Image version records of the crash handler.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One record, kept by reference.
typedef struct {
  const char* image_name;
  const char* version;
} err_image_version_type;
// Hands the image's version records to the crash handler. Returns 0, or -1 for a null table.
int err_set_image_version_info(const err_image_version_type* info, uint32_t count);

#ifdef __cplusplus
}
#endif

// Random source of the platform.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum { PRNGML_ERROR_NONE = 0, PRNGML_ERROR_FAILED = 1, PRNGML_ERROR_INVALID_PARAM = 2 } PrngML_Result_Type;

// Fills `len` bytes with random data.
PrngML_Result_Type PrngML_getdata(uint8_t* buf, uint16_t len);

#ifdef __cplusplus
}
#endif

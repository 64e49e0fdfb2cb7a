// Must not compile: a structure of 512 bytes does not fit the 9 bits a
// descriptor word gives its size, and the row macros refuse it at compile
// time (tests/hostif/CMakeLists.txt runs the compiler on this file and
// expects the descriptor's own message).
#include "hostif/wmi/wmi_tlv.h"

extern const uint32_t wmi_oversized_rows[];
const uint32_t wmi_oversized_rows[] = {WMITLV_ROW(0x9001, WMITLV_STRUC(300, 511)), WMITLV_ROW(0x9002, WMITLV_STRUC(300, 512))};

// The LLVMFuzzerInitialize of the fuzz targets that read times: it sets TZ
// to a fixed zone before the first input, so that a finding reproduces on any
// machine, and before LocalZone() loads it. LORVEX_FUZZ_TZ picks another
// zone for a run. A target may choose its own default by defining
// LORVEX_FUZZ_DEFAULT_TZ before including this header.
#pragma once

#include <cstdlib>

#ifndef LORVEX_FUZZ_DEFAULT_TZ
#define LORVEX_FUZZ_DEFAULT_TZ "Europe/Berlin"
#endif

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  const char* tz = std::getenv("LORVEX_FUZZ_TZ");
  setenv("TZ", tz != nullptr ? tz : LORVEX_FUZZ_DEFAULT_TZ, 1);
  return 0;
}

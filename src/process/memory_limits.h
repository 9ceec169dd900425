// SPDX-License-Identifier: GPL-3.0-or-later
// The process's own memory: how much of it is resident, and a cap on its address space.
#pragma once

#include <cstdint>

namespace drova {

// The bytes of the process that are in memory now; -1 where the system does not say.
int64_t residentBytes();

// Caps the process's address space at what it has now plus `allowanceBytes`, so that an
// allocation far past the memory limit fails before the watchdog could see it. Nothing where
// the system has no such cap, under AddressSanitizer (whose shadow memory needs the room), or
// where the cap would be above the hard limit.
void limitAddressSpace(int64_t allowanceBytes);

} // namespace drova

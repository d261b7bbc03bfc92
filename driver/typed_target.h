// Whether the start-up's target is the one the user typed.
#ifndef BINIT_DRIVER_TYPED_TARGET_H
#define BINIT_DRIVER_TYPED_TARGET_H

// 1 when __argv[1], which the start-up converted into the ANSI code page,
// is the first argument as typed. Always 1 where that code page is UTF-8.
// Elsewhere a character the code page cannot hold becomes '?' or a
// look-alike (best fit: Łodz becomes Lodz), and __argv[1] then names a
// pattern or another folder: returns 0 then, and also when the typed
// command line cannot be had or converted.
int IsTargetAsTyped();

#endif  // BINIT_DRIVER_TYPED_TARGET_H

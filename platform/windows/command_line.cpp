// Windows start-up settings. This folder may hold only what the MinGW-w64
// runtime needs to start the tool as Windows would; the Win32 surface
// itself is Windows' own.

extern "C" {
// The target is looked up as a pattern by the tool itself, so the runtime
// must hand the command line over as typed: no expansion of * and ?,
// whatever the toolchain's default.
int _dowildcard = 0;
}

// Preloaded into the tool by the end-to-end benchmarks only, to show what
// the syncs cost: every fsync, fdatasync and syncfs succeeds at once without
// writing anything, and sync does nothing. Never part of the tool.
//
// No libc header is included: they declare some of these noexcept.

extern "C" int fsync(int) { return 0; }
extern "C" int fdatasync(int) { return 0; }
extern "C" int syncfs(int) { return 0; }
extern "C" void sync() {}

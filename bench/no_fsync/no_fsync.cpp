// Preloaded into the tool by the end-to-end benchmark only, to show what the
// one required sync per archive costs: every fsync and fdatasync succeeds
// at once without writing anything. Never part of the tool.
extern "C" int fsync(int) { return 0; }
extern "C" int fdatasync(int) { return 0; }

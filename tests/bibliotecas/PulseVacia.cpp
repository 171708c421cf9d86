// A shared library that answers to libpulse's name (its soname is libpulse.so.0) and holds none of
// its functions, as a broken or foreign install would. A process that has it open before the
// sound layer's first use is handed it for libpulse, so the sound layer's test can see what a
// program without a usable libpulse does.
extern "C" int zentu_pulse_vacia() { return 0; }

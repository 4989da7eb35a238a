// The command-line tests make and read pictures exactly as the engine tests do.
#include "tests/engine/support/fixtures.cpp"

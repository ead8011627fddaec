/*
 * Passes the arguments to DoneMain and exits with its status.
 */
#include "cmd/lorvex-done/done.h"

int main(int argc, char** argv) { return lorvex::companion::DoneMain(argc, argv); }

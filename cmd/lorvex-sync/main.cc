/*
 * Hands the command line to the sync code and returns its status.
 */
#include "cmd/lorvex-sync/sync.h"

int main(int argc, char** argv) { return lorvex::sync::Main(argc, argv); }

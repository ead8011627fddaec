/*
 * Passes the arguments to Main, whose result becomes the exit status.
 */
#include "cmd/lorvex-cli/cli.h"

int main(int argc, char** argv) { return lorvex::cli::Main(argc, argv); }

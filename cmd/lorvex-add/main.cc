#include "cmd/lorvex-add/add.h"

int main(int argc, char** argv) { return lorvex::companion::AddMain(argc, argv); }

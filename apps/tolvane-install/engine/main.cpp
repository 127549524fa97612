/*
 * Hands the command line to engine::main and returns its exit code.
 */
#include "engine.h"

int main(int argc, char** argv) {
    return engine::main(argc, argv);
}

/*
 * Hands control to wizard::main and returns its result as exit status.
 */
#include "entry.h"

int main() {
    return wizard::main();
}

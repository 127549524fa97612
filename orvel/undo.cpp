/*
 * Creates undo stacks with plain new and frees them with delete.
 */
#include "undo.h"

namespace orvel {

Undo_Stack* undo_stack_new() {
    return new Undo_Stack{};
}

void undo_free(Undo_Stack* stack) {
    delete stack;
}

}  // namespace orvel

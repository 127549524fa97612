// A text input's undo history (kept in its widget state; the store frees it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvel {

enum class Edit_Kind : uint8_t { None = 0, Type = 1, Back = 2, Del = 3, Other = 4 };

struct Undo_Entry {
    std::string text;
    int64_t cursor = 0;
    int64_t anchor = 0;
};

struct Undo_Stack {
    std::vector<Undo_Entry> undo;
    std::vector<Undo_Entry> redo;
    Edit_Kind last_kind = Edit_Kind::None;
};

Undo_Stack* undo_stack_new();
// Nothing for null.
void undo_free(Undo_Stack* stack);

}  // namespace orvel

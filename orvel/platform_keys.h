// The physical-key map from SDL scancodes, and SDL's modifier bits as a Modifier_Set.
#pragma once

#include <cstdint>
#include <optional>

#include "input.h"

namespace orvel {

// Scancodes name key positions, so the map does not depend on the keyboard layout.
// Empty for every scancode the framework has no key for.
std::optional<Key> sdl_scancode_to_key(int scancode);

// From SDL's key-event `mod` field (SDL_Keymod): either side of a modifier counts.
Modifier_Set modifiers_from_sdl(uint16_t mod);

}  // namespace orvel

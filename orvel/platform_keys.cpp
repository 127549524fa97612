/*
 * Translates SDL key codes and modifier bits into the framework's own types. A table built at
 * compile time holds one byte per scancode, and the lookup checks the range and the empty marker
 * before it casts that byte to a Key. Modifiers need no table, just a mask for each pair.
 */
#include "platform_keys.h"

#include <array>

namespace orvel {

namespace {

// Indexed by scancode; 0xFF marks "no key". Built from the USB HID usage numbers SDL uses.
constexpr uint8_t no_key = 0xFF;
constexpr int table_size = 159;  // up to and including RETURN2 (158)

constexpr std::array<uint8_t, table_size> make_table() {
    std::array<uint8_t, table_size> t{};
    // A zero left in a gap would read as the Key whose value is 0, so every entry is marked empty
    // before the known ones are filled in.
    for (auto& v : t) v = no_key;
    // Scancodes 4 to 29 are A to Z, so C (i = 2) lands at 6. This and the digit and F-key loops
    // need the matching Key values to be consecutive.
    for (int i = 0; i < 26; ++i) t[size_t(4 + i)] = uint8_t(size_t(Key::A) + size_t(i));
    for (int i = 0; i < 9; ++i) t[size_t(30 + i)] = uint8_t(size_t(Key::N1) + size_t(i));
    // Zero follows nine in scancode order, so it sits outside the loop.
    t[39] = uint8_t(Key::N0);
    t[40] = uint8_t(Key::Enter);
    t[88] = uint8_t(Key::Enter);   // keypad Enter
    t[158] = uint8_t(Key::Enter);  // RETURN2
    t[41] = uint8_t(Key::Escape);
    t[42] = uint8_t(Key::Backspace);
    t[43] = uint8_t(Key::Tab);
    t[44] = uint8_t(Key::Space);
    t[45] = uint8_t(Key::Minus);
    t[46] = uint8_t(Key::Equals);
    t[47] = uint8_t(Key::Left_Bracket);
    t[48] = uint8_t(Key::Right_Bracket);
    t[49] = uint8_t(Key::Backslash);
    t[51] = uint8_t(Key::Semicolon);
    t[52] = uint8_t(Key::Apostrophe);
    t[53] = uint8_t(Key::Grave);
    t[54] = uint8_t(Key::Comma);
    t[55] = uint8_t(Key::Period);
    t[56] = uint8_t(Key::Slash);
    for (int i = 0; i < 12; ++i) t[size_t(58 + i)] = uint8_t(size_t(Key::F1) + size_t(i));
    t[74] = uint8_t(Key::Home);
    t[75] = uint8_t(Key::Page_Up);
    t[76] = uint8_t(Key::Delete);
    t[77] = uint8_t(Key::End);
    t[78] = uint8_t(Key::Page_Down);
    t[79] = uint8_t(Key::Right);
    t[80] = uint8_t(Key::Left);
    t[81] = uint8_t(Key::Down);
    t[82] = uint8_t(Key::Up);
    return t;
}

constexpr auto scancode_table = make_table();

}  // namespace

std::optional<Key> sdl_scancode_to_key(int scancode) {
    // Checked while still signed: a negative value cast to size_t would index far outside the
    // table.
    if (scancode < 0 || scancode >= table_size) return std::nullopt;
    uint8_t v = scancode_table[size_t(scancode)];
    if (v == no_key) return std::nullopt;
    return Key(v);
}

Modifier_Set modifiers_from_sdl(uint16_t mod) {
    Modifier_Set m;
    // Each mask joins the left and right bits: 0x0042, right Shift with left Ctrl, yields Shift
    // and Ctrl. Lock keys match no mask.
    if (mod & 0x0003) m.add(Modifier::Shift);
    if (mod & 0x00C0) m.add(Modifier::Ctrl);
    if (mod & 0x0300) m.add(Modifier::Alt);
    if (mod & 0x0C00) m.add(Modifier::Super);
    return m;
}

}  // namespace orvel

// Arabic joining type and Indic syllabic and positional categories of every code point
// (DerivedJoiningType, IndicSyllabicCategory, IndicPositionalCategory, Unicode 17.0.0).
#pragma once

#include <cstdint>

#include "shape/cp_range.h"

namespace shape {

// DerivedJoiningType, not ArabicShaping: the latter leaves out most transparent marks (the harakat
// among them), which would read as None and break the joining chain.
enum class Joining_Type : std::uint8_t { None, U, R, L, D, T, C };

enum class Indic_Syllabic_Category : std::uint8_t {
    Other,
    Bindu,
    Visarga,
    Avagraha,
    Nukta,
    Virama,
    Pure_Killer,
    Invisible_Stacker,
    Vowel_Independent,
    Vowel_Dependent,
    Vowel,
    Consonant_Placeholder,
    Consonant,
    Consonant_Dead,
    Consonant_With_Stacker,
    Consonant_Prefixed,
    Consonant_Preceding_Repha,
    Consonant_Initial_Postfixed,
    Consonant_Succeeding_Repha,
    Consonant_Subjoined,
    Consonant_Medial,
    Consonant_Final,
    Consonant_Head_Letter,
    Modifying_Letter,
    Tone_Letter,
    Tone_Mark,
    Gemination_Mark,
    Cantillation_Mark,
    Register_Shifter,
    Syllable_Modifier,
    Consonant_Killer,
    Non_Joiner,
    Joiner,
    Number_Joiner,
    Number,
    Brahmi_Joining_Number,
    Symbol,
    Consonant_Catalan_Conjoiner,
    Consonant_Final_Letter
    // Reordering_Killer (17.0.0) has no value here: its code points read as Other.
};

enum class Indic_Positional_Category : std::uint8_t {
    NA,
    Right,
    Left,
    Visual_Order_Left,
    Left_And_Right,
    Top,
    Bottom,
    Top_And_Bottom,
    Top_And_Right,
    Top_And_Left,
    Top_And_Left_And_Right,
    Bottom_And_Right,
    Bottom_And_Left,
    Top_And_Bottom_And_Right,
    Top_And_Bottom_And_Left,
    Overstruck
};

// None, Other and NA for code points in no range.
Joining_Type lookup_joining(std::int32_t cp);
Indic_Syllabic_Category lookup_isc(std::int32_t cp);
Indic_Positional_Category lookup_ipc(std::int32_t cp);

}  // namespace shape

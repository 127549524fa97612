#include "pieces.h"

#include <string>

namespace wizard {

std::vector<std::string_view> labels_of(const std::vector<Choice>& choices) {
    std::vector<std::string_view> out;
    out.reserve(choices.size());
    for (const Choice& c : choices) out.push_back(c.label);
    return out;
}

// clang-format off
Msg oc_full(std::string_view t) { return Set_Fullname{std::string(t)}; }
Msg oc_user(std::string_view t) { return Set_Username{std::string(t)}; }
Msg oc_pass(std::string_view t) { return Set_Password{std::string(t)}; }
Msg oc_pass2(std::string_view t) { return Set_Password2{std::string(t)}; }
Msg oc_host(std::string_view t) { return Set_Hostname{std::string(t)}; }
Msg oc_lpw(std::string_view t) { return Set_LuksPw{std::string(t)}; }
Msg oc_lpw2(std::string_view t) { return Set_LuksPw2{std::string(t)}; }
Msg oc_loc(std::string_view t) { return Pick_Locale{std::string(t)}; }
Msg oc_km(std::string_view t) { return Pick_Keymap{std::string(t)}; }
Msg oc_tz(std::string_view t) { return Pick_Timezone{std::string(t)}; }
// clang-format on

}  // namespace wizard

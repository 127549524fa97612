// The small pieces the wizard's pages are built from.
#pragma once

#include <string_view>
#include <vector>

#include "model.h"

namespace wizard {

// A table's labels, in table order: what a select shows and reports.
std::vector<std::string_view> labels_of(const std::vector<Choice>& choices);

// A field's new text as the message for it.
Msg oc_full(std::string_view text);
Msg oc_user(std::string_view text);
Msg oc_pass(std::string_view text);
Msg oc_pass2(std::string_view text);
Msg oc_host(std::string_view text);
Msg oc_lpw(std::string_view text);
Msg oc_lpw2(std::string_view text);
Msg oc_loc(std::string_view text);
Msg oc_km(std::string_view text);
Msg oc_tz(std::string_view text);

}  // namespace wizard

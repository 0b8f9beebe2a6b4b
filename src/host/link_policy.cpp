/*
 * Judges a navigation from plain facts, without calling WebKit; the first rule that matches
 * decides.
 */
#include "host/link_policy.h"

#include <array>
#include <string>

namespace qv {

namespace {

bool opens_externally(std::string_view uri) {
    auto colon = uri.find(':');
    if (colon == std::string_view::npos) return false;
    std::string scheme;
    // Schemes ignore case: `HTTPS:` counts as `https`.
    for (char c : uri.substr(0, colon)) scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    static constexpr std::array<std::string_view, 4> kExternal{"http", "https", "mailto", "tel"};
    for (auto external : kExternal)
        if (scheme == external) return true;
    return false;
}

}  // namespace

LinkDecision decide_navigation(const NavigationFacts& facts) {
    if (facts.link_click && facts.ctrl_or_shift) return LinkDecision::Refuse;
    if (!facts.new_window) return LinkDecision::Follow;
    // Button 0 lets in links activated without a mouse; a middle click (2) or a `window.open` call
    // is refused, even for an `https` address.
    bool left_click = facts.link_click && facts.mouse_button <= 1;
    return left_click && opens_externally(facts.uri) ? LinkDecision::OpenExternally : LinkDecision::Refuse;
}

}  // namespace qv

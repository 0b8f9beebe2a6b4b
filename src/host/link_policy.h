#pragma once
// Which navigations a page may make: `_blank` links to the web, mail and
// telephone go to the system's default program; pages open no windows of
// their own; a Ctrl- or Shift-click on a link does nothing.
#include <string_view>

namespace qv {

enum class LinkDecision { Follow, OpenExternally, Refuse };

struct NavigationFacts {
    bool new_window = false;  // the page asked for another window (target `_blank`, window.open)
    bool link_click = false;  // started by activating a link
    unsigned mouse_button = 0;  // 0 when not started by a mouse button, 1 for the left one
    bool ctrl_or_shift = false;
    std::string_view uri;
};

LinkDecision decide_navigation(const NavigationFacts& facts);

}  // namespace qv

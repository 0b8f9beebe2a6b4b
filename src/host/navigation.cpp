/*
 * Gathers the facts of a navigation from WebKit's `decide-policy` signal, has `decide_navigation`
 * judge them and carries out the verdict: leave it to WebKit, hand the address to
 * `open_externally`, or drop it.
 */
#include "host/navigation.h"

#include "host/external_opener.h"
#include "host/link_policy.h"

namespace qv {

namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    // Response decisions are of another class, without a navigation action, so the cast below
    // would not hold for them.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    NavigationFacts facts;
    facts.new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    facts.link_click = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    facts.mouse_button = webkit_navigation_action_get_mouse_button(action);
    facts.ctrl_or_shift = (webkit_navigation_action_get_modifiers(action) & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
    facts.uri = uri ? uri : "";

    switch (decide_navigation(facts)) {
        case LinkDecision::Follow:
            // FALSE passes the decision on to WebKit's default handling, which lets the navigation
            // proceed.
            return FALSE;
        case LinkDecision::OpenExternally:
            open_externally(std::string(facts.uri));
            break;
        case LinkDecision::Refuse:
            break;
    }
    // Reached for external addresses too, so the view does not open them as well.
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

}  // namespace

void follow_navigation_policy(WebKitWebView* view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

}  // namespace qv

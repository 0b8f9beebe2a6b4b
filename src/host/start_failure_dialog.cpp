/*
 * Builds a parentless GTK error box, runs it in a nested main loop and destroys it before
 * returning.
 */
#include "host/start_failure_dialog.h"

#include <gtk/gtk.h>

#include "host/app_identity.h"

namespace qv {

void show_start_failure(const std::string& message, const std::string& cause, int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) return;
    // Both texts go through "%s", so a percent sign in them is not read as a format.
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", message.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", cause.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), app::kName);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

}  // namespace qv

#include "platform/notify.h"

#include "records/unicode_text.h"

#include <libnotify/notify.h>

#include <cstring>
#include <mutex>

namespace vy::platform {
namespace {

std::mutex notify_mutex;

// A service that does not say it reads markup shows the body as given; one that does (or that cannot be
// asked) gets it escaped. The title is plain text to every service and goes as it is.
bool service_reads_body_markup() {
    GList* caps = notify_get_server_caps();
    if (caps == nullptr) return true;
    bool markup = false;
    for (GList* c = caps; c != nullptr; c = c->next) {
        if (std::strcmp(static_cast<const char*>(c->data), "body-markup") == 0) markup = true;
    }
    g_list_free_full(caps, g_free);
    return markup;
}

}  // namespace

std::string escape_markup_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

Result<void> show_notification(const Notification& n) {
    std::lock_guard lock(notify_mutex);
    const std::string app_name = text::from_utf8_lossy(n.app_name);
    if (!notify_is_initted()) {
        if (!notify_init(app_name.c_str())) return Error("the notification library could not start");
    } else {
        notify_set_app_name(app_name.c_str());
    }
    // D-Bus carries valid UTF-8 only.
    const std::string title = text::from_utf8_lossy(n.title);
    std::string body = text::from_utf8_lossy(n.body);
    if (service_reads_body_markup()) body = escape_markup_text(body);

    NotifyNotification* note = notify_notification_new(title.c_str(), body.c_str(), nullptr);
    if (!n.identity.empty()) {
        const std::string identity = text::from_utf8_lossy(n.identity);
        notify_notification_set_hint(note, "desktop-entry", g_variant_new_string(identity.c_str()));
    }
    GError* error = nullptr;
    const gboolean shown = notify_notification_show(note, &error);
    g_object_unref(note);
    if (!shown) {
        Error e(error != nullptr ? error->message : "the notification service did not answer");
        if (error != nullptr) g_error_free(error);
        return e;
    }
    return ok();
}

}  // namespace vy::platform

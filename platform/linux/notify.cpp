#include "platform/notify.h"

#include "records/unicode_text.h"

#include <gio/gio.h>

#include <cstring>

namespace vy::platform {
namespace {

constexpr const char* service_name = "org.freedesktop.Notifications";
constexpr const char* service_path = "/org/freedesktop/Notifications";

// One call to the notification service, given up after `notification_answer_limit`. Null on failure,
// with `no_answer` telling a service that never answered from one that refused or is absent. The bus may
// start the service for the call (many desktops start theirs on the first request); the limit covers that
// start too.
GVariant* call_service(GDBusConnection* bus, const char* method, GVariant* parameters, const GVariantType* reply,
                       bool& no_answer) {
    GError* error = nullptr;
    GVariant* answer = g_dbus_connection_call_sync(
        bus, service_name, service_path, service_name, method, parameters, reply, G_DBUS_CALL_FLAGS_NONE,
        static_cast<gint>(notification_answer_limit.count()), nullptr, &error);
    if (answer == nullptr) {
        no_answer = error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
        if (error != nullptr) g_error_free(error);
    }
    return answer;
}

// A service that does not say it reads markup shows the body as given; one that does gets it escaped.
bool reads_body_markup(GVariant* capabilities) {
    GVariantIter* names = nullptr;
    const gchar* name = nullptr;
    bool markup = false;
    g_variant_get(capabilities, "(as)", &names);
    while (g_variant_iter_next(names, "&s", &name)) markup = markup || std::strcmp(name, "body-markup") == 0;
    g_variant_iter_free(names);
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

NotifyOutcome show_notification(const Notification& n) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) return NotifyOutcome::refused;
    bool no_answer = false;
    GVariant* capabilities = call_service(bus, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"), no_answer);
    if (capabilities == nullptr) {
        g_object_unref(bus);
        return no_answer ? NotifyOutcome::no_answer : NotifyOutcome::refused;
    }
    const bool markup = reads_body_markup(capabilities);
    g_variant_unref(capabilities);

    // D-Bus carries valid UTF-8 only.
    const std::string app_name = text::from_utf8_lossy(n.app_name);
    const std::string title = text::from_utf8_lossy(n.title);
    std::string body = text::from_utf8_lossy(n.body);
    if (markup) body = escape_markup_text(body);
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    if (!n.identity.empty()) {
        const std::string identity = text::from_utf8_lossy(n.identity);
        g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(identity.c_str()));
    }
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariant* parameters =
        g_variant_new("(susssasa{sv}i)", app_name.c_str(), 0u, "", title.c_str(), body.c_str(), &actions, &hints, -1);
    GVariant* id = call_service(bus, "Notify", parameters, G_VARIANT_TYPE("(u)"), no_answer);
    g_object_unref(bus);
    if (id == nullptr) return no_answer ? NotifyOutcome::no_answer : NotifyOutcome::refused;
    g_variant_unref(id);
    return NotifyOutcome::shown;
}

}  // namespace vy::platform

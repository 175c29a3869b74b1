#pragma once
// Desktop notifications through the session's notification service.

#include <chrono>
#include <string>
#include <string_view>

namespace vy::platform {

struct Notification {
    std::string_view app_name;       // the sender's name the service shows
    std::string_view title;
    std::string_view body;
    std::string_view identity;       // the sender's registered identity; empty for none
};

// A service answers at once when it works; one that has not answered by then is taken for hung.
inline constexpr std::chrono::milliseconds notification_answer_limit{5000};

enum class NotifyOutcome {
    shown,
    refused,    // the service said no, or there is none on the bus
    no_answer,  // the service took the request and did not answer in time
};

// Shows the notification: one request to the service, given up after `notification_answer_limit`.
// Title and body are plain text: neither is ever read as markup.
NotifyOutcome show_notification(const Notification& n);

// Text for a service that reads markup in the body: "&", "<" and ">" written as entities.
std::string escape_markup_text(std::string_view text);

}  // namespace vy::platform

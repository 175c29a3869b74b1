#pragma once
// Desktop notifications through the session's notification service.

#include "records/error.h"

#include <string>
#include <string_view>

namespace vy::platform {

struct Notification {
    std::string_view app_name;       // the sender's name the service shows
    std::string_view title;
    std::string_view body;
    std::string_view identity;       // the sender's registered identity; empty for none
};

// Shows the notification; an error when no notification service answers or it refuses.
// Title and body are plain text: neither is ever read as markup.
Result<void> show_notification(const Notification& n);

// Text for a service that reads markup in the body: "&", "<" and ">" written as entities.
std::string escape_markup_text(std::string_view text);

}  // namespace vy::platform

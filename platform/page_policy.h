#pragma once
// What the shell serves to the page and what the page may reach: the embedded files under our own origin,
// with the security policy on HTML; navigation that stays on our origin; links handed to the system.

#include "platform/embedded_files.h"

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vy::platform {

inline constexpr std::string_view page_scheme = "vy";
inline constexpr std::string_view page_origin = "vy://localhost";

struct PageResponse {
    int status = 200;
    std::string content_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// `policy(nonce)` gives the content security policy of an HTML file served with that style nonce; the
// placeholder in the file's text is replaced by the same nonce.
struct PagePolicy {
    std::function<std::string(std::string_view nonce)> policy;
    std::string nonce_placeholder;
};

// Serves one request path of our origin ("/" is "/index.html"); 404 for a path not in the table.
PageResponse serve_page_file(EmbeddedTable files, std::string_view path, const PagePolicy& policy,
                             std::string_view nonce);
std::string content_type_for(std::string_view path);
// A fresh random nonce (base64 of 16 random bytes).
std::string fresh_nonce();

// True for an address of our own page origin.
bool is_page_uri(std::string_view uri);

enum class Navigation { allow, open_externally, ignore };
// Main-frame and frame navigation stays on our origin; http, https, mailto and tel go to the system's
// handler unless they hold a control character, a line separator, a bidirectional or zero-width character, or
// (http and https) a user name before the host; everything else (file drops, other schemes) is ignored.
Navigation decide_navigation(std::string_view uri);
// The link opener's scope.
bool is_external_link(std::string_view uri);

}  // namespace vy::platform

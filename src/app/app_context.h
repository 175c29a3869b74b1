#pragma once
// The launcher's compiled-in description of itself for the desktop shell: identity, the window, the page's
// security policy and the embedded files. Constant; built once at start.

#include "platform/embedded_files.h"
#include "platform/shell.h"

#include <string>
#include <string_view>

namespace vy {

struct AppContext {
    std::string product_name;  // also the window title
    std::string version;
    std::string identifier;
    platform::WindowSpec window;
    platform::PagePolicy page_policy;
    platform::EmbeddedTable files;
    // Carried for the release process only: nothing in the launcher calls the shell's updater.
    std::string updater_endpoint;
    std::string updater_public_key;
};

// The style nonce placeholder of the page's root file.
inline constexpr std::string_view style_nonce_placeholder = "__VY_STYLE_NONCE__";

// The page's content security policy with a fresh style nonce.
std::string content_security_policy(std::string_view nonce);

AppContext generated_context(platform::EmbeddedTable files);

}  // namespace vy

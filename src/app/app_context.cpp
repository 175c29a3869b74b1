#include "src/app/app_context.h"

#include "src/core/endpoints.h"

#include "src/core/build_defaults.h"

namespace vy {

std::string content_security_policy(std::string_view nonce) {
    // The page loads its own files only and reaches the network through the back end's commands alone;
    // pictures of the service's data come from its own origins.
    std::string policy = "default-src 'self'; img-src 'self' data: ";
    policy += VY_IMAGE_ORIGINS;
    policy += "; font-src 'self'; style-src 'self' 'unsafe-inline' 'nonce-";
    policy += nonce;
    policy += "'; script-src 'self'; connect-src 'self'";
    return policy;
}

AppContext generated_context(platform::EmbeddedTable files) {
    AppContext c;
    c.product_name = "Vy Cindrel";
    c.version = launcher_version;
    c.identifier = app_identifier;
    c.window.label = "main";
    c.window.title = "Vy Cindrel";
    c.window.width = 1200;
    c.window.height = 740;
    c.window.min_width = 1100;
    c.window.min_height = 700;
    c.window.decorated = false;
    c.window.maximizable = false;
    c.page_policy.policy = [](std::string_view nonce) { return content_security_policy(nonce); };
    c.page_policy.nonce_placeholder = std::string(style_nonce_placeholder);
    c.files = files;
    c.updater_endpoint = VY_UPDATER_ENDPOINT;
    c.updater_public_key = VY_UPDATER_PUBLIC_KEY;
    return c;
}

}  // namespace vy

#include "src/core/endpoints.h"

#include "platform/folders.h"

#include "src/core/build_defaults.h"

namespace vy {

const Endpoints& builtin_endpoints() {
    // Initialisation of a local static runs once even when several threads make the first call
    // together.
    static const Endpoints endpoints = [] {
        // A std::string rather than a bare literal, since two character pointers cannot be added.
        const std::string https = "https://";
        Endpoints e;
        e.default_install_dir = platform::default_install_folder().string();
        e.default_manifest_url = https + VY_CDN_HOST + "/manifest.json";
        e.launcher_release_url = https + VY_CDN_HOST + "/launcher/launcher.json";
        e.manifest_mirror_urls = {https + VY_SITE_MIRROR_HOST + "/cdn/manifest.json"};
        e.default_site_base = https + VY_SITE_DOMAIN;
        // Reads default_site_base, so it must come after the line that sets it.
        e.api_base_candidates = {e.default_site_base, https + VY_SITE_MIRROR_HOST};
        e.game_server_host = VY_GAME_SERVER_HOST;
        e.trusted_hosts = {VY_CODE_HOST,     VY_CODE_DOWNLOAD_HOST, VY_SITE_DOMAIN,
                           VY_SITE_MIRROR_HOST, VY_CDN_HOST,        VY_SECOND_DOMAIN,
                           VY_MAKER_GAME_HOST, VY_MAKER_CDN_HOST,   VY_MAKER_FILES_HOST};
        // The closing slash ends the host name, so a longer host that merely begins with the same
        // text does not match the prefix.
        e.retired_manifest_prefixes = {https + VY_CODE_HOST + "/", https + VY_CODE_DOWNLOAD_HOST + "/"};
        e.retired_site_bases = {https + VY_MAKER_GAME_HOST, https + VY_SECOND_DOMAIN};
        e.retired_manifest_url = https + VY_MAKER_FILES_HOST + "/manifest.json";
        e.retired_server_hosts = {VY_RETIRED_SERVER_PRIVATE_IP, VY_RETIRED_SERVER_PUBLIC_IP, VY_MAKER_GAME_HOST,
                                  std::string("game.") + VY_SECOND_DOMAIN};
        e.manifest_public_key = VY_MANIFEST_PUBLIC_KEY;
        return e;
    }();
    return endpoints;
}

}  // namespace vy

#pragma once
// The hosts, bases and keys a build talks to. The built-in record comes from build settings; tests make
// their own record pointing at local servers with their own keys.

#include <string>
#include <vector>

namespace vy {

struct Endpoints {
    std::string default_install_dir;   // host rules: an absolute folder of this system
    std::string default_manifest_url;  // "https://" + CDN host + "/manifest.json"
    // Tried in order when the default manifest location fails; a custom location has no fallback.
    std::vector<std::string> manifest_mirror_urls;  // "https://" + site mirror host + "/cdn/manifest.json"
    // The signed description of the newest launcher; its signature lies at the same address + ".sig".
    std::string launcher_release_url;  // "https://" + CDN host + "/launcher/launcher.json"
    std::string default_site_base;     // "https://" + site domain, no trailing slash
    // The bases the API base watcher keeps the configuration on, in order of preference: the site base, then
    // its mirror; no trailing slash.
    std::vector<std::string> api_base_candidates;
    std::string game_server_host;
    std::vector<std::string> trusted_hosts;  // compared byte for byte

    // Values stored by older launchers that loading rewrites.
    std::vector<std::string> retired_manifest_prefixes;  // manifests on the code-hosting site
    std::string retired_manifest_marker = "/vy-client/";
    std::vector<std::string> retired_site_bases;
    std::string retired_manifest_url;
    std::vector<std::string> retired_server_hosts;

    std::string manifest_public_key;  // Ed25519 public key of the signed manifests, base64
    // A PEM file of authorities the HTTP client trusts besides the system's; empty in the built-in record.
    std::string extra_ca_file;
    // Where the keyring keeps this build's secrets: empty in the built-in record (the launcher's own entries);
    // a build against other services (the demo) names one, so its session and saved passwords never meet a
    // real launcher's of the same user.
    std::string keyring_namespace;
};

// The record of this build.
const Endpoints& builtin_endpoints();

// The launcher's fixed identity.
inline constexpr const char* launcher_version = "0.15.11";
inline constexpr const char* user_agent = "VyLauncher/0.15.11";
inline constexpr const char* app_identifier = "uk.tarnwick.vylauncher";
inline constexpr const char* live_client_id = "110";

}  // namespace vy

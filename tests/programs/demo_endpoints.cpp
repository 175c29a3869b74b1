// The endpoints of the demo launcher: the site, CDN, manifest key and authority of the local services
// (tests/programs/local_services.cpp), read from the endpoints file they write on start. The folder is
// $VY_DEMO_SERVICES when set, else the build tree's demo folder. Linked into the demo executables in place
// of the built-in record; everything else is the launcher's own, but for the keyring, where the demo's
// secrets lie apart from a real launcher's.

#include "platform/folders.h"
#include "src/core/endpoints.h"
#include "src/core/log.h"
#include "tests/fixtures/test_endpoints.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vy {
namespace {

constexpr std::size_t endpoints_file_limit = 64 * 1024;

std::filesystem::path services_folder() {
    if (const char* env = std::getenv("VY_DEMO_SERVICES"); env != nullptr && *env != '\0') return env;
    return VY_DEMO_SERVICES_DIR;
}

// The demo has nothing to talk to without the services: it says so and ends.
[[noreturn]] void give_up(const std::string& why) {
    const std::string message = "demo launcher: " + why + " (start vy_local_services first)";
    log_line(message);
    std::fputs((message + "\n").c_str(), stderr);
    std::fflush(nullptr);
    std::_Exit(2);
}

Endpoints read_services(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) give_up("no endpoints file at " + file.string());
    std::string text;
    text.resize(endpoints_file_limit + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > endpoints_file_limit) give_up(file.string() + " is too large");
    const auto j = nlohmann::json::parse(text, nullptr, false);
    const auto field = [&](const char* key) {
        if (!j.is_object() || !j.contains(key) || !j[key].is_string()) give_up(file.string() + " has no " + key);
        return j[key].get<std::string>();
    };

    Endpoints e = testing::test_endpoints(file.parent_path());
    e.default_install_dir = platform::default_install_folder().string();
    e.default_site_base = field("site");
    e.api_base_candidates = {e.default_site_base};
    e.default_manifest_url = field("manifest_url");
    e.manifest_mirror_urls = {};
    e.launcher_release_url = field("launcher_release_url");
    e.manifest_public_key = field("manifest_public_key");
    e.extra_ca_file = field("ca_file");
    e.trusted_hosts.push_back("127.0.0.1");
    e.keyring_namespace = "demo";
    return e;
}

}  // namespace

const Endpoints& builtin_endpoints() {
    static const Endpoints endpoints = read_services(services_folder() / "services.json");
    return endpoints;
}

}  // namespace vy

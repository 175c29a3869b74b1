// vy_local_services: the site and the CDN of the game service on this machine, for the demo launcher and the
// end-to-end tests. It is the stateful test site and the test CDN of tests/fixtures behind real TLS, with the
// site content of demo_site_content.cpp on the pages the views read.
//
// Usage: vy_local_services [--state DIR] [--approve] [--layout cas|path] [--game PROGRAM] [--secrets FILE]
//                          [--drip-ms N] [--hold-last-file] [--newer-launcher VERSION] [--launcher-breaks-off]
//                          [--odd-accounts] [--only-odd-accounts]
//   --state DIR     where it keeps its certificate authority, its manifest signing key, the ports of its last
//                   run and the endpoints file; default: the demo launcher's folder in the build tree
//   --approve       approves every sign-in as soon as it begins (else type the printed code and press Enter)
//   --layout L      how the CDN names the client's files: "cas" (by digest, the default) or "path" (flat)
//   --game PROGRAM  the client's program, served as system/Vy.exe; default: the test build's game stub
//   --secrets FILE  appends every token, pass, ticket and password it sees or hands out, one a line: what an
//                   end-to-end test checks the launcher never left in the clear
//   --drip-ms N     the pause between the 8 KiB pieces of the slow files (default 50): a player's install
//                   that a person, or a test's pointer, can watch and cancel needs some seconds
//   --hold-last-file
//                   the last slow file sends its first piece to each request and holds the rest until SIGUSR2,
//                   so an install that a test pauses or cancels cannot end however slowly the test goes; the
//                   services say "held file holds" once the first request for it holds, and "held file let
//                   go" once it goes on
//   --newer-launcher VERSION
//                   on SIGUSR1 the CDN offers launcher VERSION, signed, whose program it never serves: a
//                   running launcher's check finds it while its own start-up update (which would apply a
//                   release at once) found none, and an update to it fails at the download; each later
//                   SIGUSR1 withdraws it (the CDN again describes the running version) or offers it again,
//                   in turn
//   --launcher-breaks-off
//                   the newer launcher's program is served, but its body breaks off after the first 8 KiB
//   --odd-accounts  the overview and the cabinet also list an account whose login and characters are
//                   records, and a character of the profile's account whose name is one
//   --only-odd-accounts
//                   as --odd-accounts, but the profile owns only the account of the wrong type; the game
//                   still knows "game_login", as an account of no profile
//
// On start it prints "vy-services: site URL", "vy-services: cdn URL" and, once both listen,
// "vy-services: ready FILE", FILE being DIR/services.json, written whole (through a rename) with:
//   {"site": "https://localhost:P", "cdn": "https://127.0.0.1:Q", "site_port": P, "cdn_port": Q,
//    "manifest_url", "launcher_release_url", "manifest_public_key" (base64 Ed25519), "ca_file" (PEM),
//    "game_login", "game_password" (a game account of the profile), "pid"}
// A test waits for that line (or for the file with its own child's pid). Each request is logged as one line
// "request METHOD PATH STATUS"; each sign-in as "sign-in code CODE ..."; each bug report as "report files
// NAME:SIZE ...", and the report the site took is kept whole under DIR/reports (see keep_report). It keeps the ports of
// its last run when they are free. Each client-integrity report is one line "integrity report ok files N" when
// the site took it (the device's signature, the nonce and every file checked against the published manifest),
// else "integrity report refused: WHY". The newer launcher, once offered, is one line "launcher VERSION
// offered". SIGINT or SIGTERM ends it and removes services.json.

#include "manifest/hashing.h"
#include "src/launch/client_language.h"
#include "src/core/endpoints.h"
#include "tests/fixtures/signing_key.h"
#include "tests/fixtures/test_cdn.h"
#include "tests/fixtures/test_certificates.h"
#include "tests/fixtures/test_site.h"
#include "tests/programs/demo_site_content.h"

#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using vy::testing::RecordedRequest;
using vy::testing::Reply;

struct Options {
    fs::path state = VY_DEMO_SERVICES_DIR;
    bool approve = false;
    std::string layout = "cas";
    fs::path game = VY_GAME_STUB;
    std::optional<fs::path> secrets;
    int drip_ms = 50;
    bool hold_last_file = false;
    std::optional<std::string> newer_launcher;
    bool launcher_breaks_off = false;
    bool odd_accounts = false;
    bool only_odd_accounts = false;
};

[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "vy_local_services: " << problem
              << "\nusage: vy_local_services [--state DIR] [--approve] [--layout cas|path] [--game PROGRAM]"
                 " [--secrets FILE] [--drip-ms N] [--hold-last-file] [--newer-launcher VERSION]"
                 " [--launcher-breaks-off] [--odd-accounts] [--only-odd-accounts]\n";
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--state") {
            o.state = value();
        } else if (arg == "--approve") {
            o.approve = true;
        } else if (arg == "--layout") {
            o.layout = value();
            if (o.layout != "cas" && o.layout != "path") usage("the layout is \"cas\" or \"path\"");
        } else if (arg == "--game") {
            o.game = value();
        } else if (arg == "--secrets") {
            o.secrets = fs::path(value());
        } else if (arg == "--drip-ms") {
            const std::string text = value();
            if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
                usage("--drip-ms takes a number of milliseconds up to 99999");
            o.drip_ms = std::stoi(text);
        } else if (arg == "--hold-last-file") {
            o.hold_last_file = true;
        } else if (arg == "--newer-launcher") {
            const std::string version = value();
            if (version.empty() || version.size() > 32 || version.find_first_not_of("0123456789.") != std::string::npos)
                usage("--newer-launcher takes a version of digits and dots");
            o.newer_launcher = version;
        } else if (arg == "--launcher-breaks-off") {
            o.launcher_breaks_off = true;
        } else if (arg == "--odd-accounts") {
            o.odd_accounts = true;
        } else if (arg == "--only-odd-accounts") {
            o.odd_accounts = true;
            o.only_odd_accounts = true;
        } else {
            usage("unknown argument " + arg);
        }
    }
    return o;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Written beside, then renamed: a reader never sees half a file.
void write_whole(const fs::path& path, const std::string& bytes,
                 fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
    const fs::path temp = path.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << bytes;
        if (!out.flush()) throw std::runtime_error("cannot write " + temp.string());
    }
    fs::permissions(temp, mode);
    fs::rename(temp, path);
}

// A bug report the site took, kept as it arrived: "{ticket}.json" with the text parts and the list of files
// (name, type, size, and the name under which its bytes are kept beside it, "{ticket}-{k}").
void keep_report(const fs::path& folder, const RecordedRequest& request, const Reply& reply) {
    const Json answer = Json::parse(reply.body, nullptr, false);
    if (!answer.is_object() || !answer.contains("data")) return;
    const std::string ticket = std::to_string(answer["data"].value("ticketId", 0LL));
    fs::create_directories(folder);
    Json fields = Json::object(), files = Json::array();
    for (const auto& part : request.parts) {
        if (part.name != "files") {
            fields[part.name] = part.data;
            continue;
        }
        const std::string kept = ticket + "-" + std::to_string(files.size());
        write_whole(folder / kept, part.data);
        files.push_back(
            {{"name", part.filename}, {"type", part.content_type}, {"size", part.data.size()}, {"kept", kept}});
    }
    write_whole(folder / (ticket + ".json"), Json{{"fields", fields}, {"files", files}}.dump(2) + "\n");
}

// The manifest key of this state folder: made once, kept owner-only.
vy::testing::SigningKey signing_key(const fs::path& state) {
    const fs::path file = state / "manifest-signing.seed";
    std::array<std::uint8_t, 32> seed{};
    if (fs::exists(file)) {
        const std::string bytes = read_file(file);
        if (bytes.size() != seed.size()) throw std::runtime_error(file.string() + " is not a 32-byte seed");
        std::copy(bytes.begin(), bytes.end(), seed.begin());
        return vy::testing::SigningKey(seed);
    }
    vy::testing::SigningKey fresh;
    write_whole(file, std::string(fresh.seed().begin(), fresh.seed().end()));
    return fresh;
}

// `bytes` random bytes in hex: the game account's password.
std::string random_hex(std::size_t bytes) {
    std::vector<unsigned char> noise(bytes);
    if (RAND_bytes(noise.data(), static_cast<int>(noise.size())) != 1) throw std::runtime_error("no random bytes");
    std::string out;
    char two[3];
    for (unsigned char b : noise) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

std::pair<int, int> last_ports(const fs::path& state) {
    std::ifstream in(state / "last-ports");
    int site = 0, cdn = 0;
    if (!(in >> site >> cdn)) return {0, 0};
    return {site, cdn};
}

// Prints whole lines from any thread.
class Console {
public:
    void line(const std::string& text) {
        std::lock_guard lock(mutex_);
        std::fputs((text + "\n").c_str(), stdout);
        std::fflush(stdout);
    }

private:
    std::mutex mutex_;
};

// Collects the secret values of request and reply bodies into a file, each once.
class SecretLedger {
public:
    explicit SecretLedger(std::optional<fs::path> file) : file_(std::move(file)) {}

    void note(const std::string& body) {
        if (!file_) return;
        const Json j = Json::parse(body, nullptr, false);
        if (j.is_discarded()) return;
        std::lock_guard lock(mutex_);
        walk(j, false);
    }

private:
    static bool secret_key(const std::string& key) {
        static const std::set<std::string> keys = {"secret",   "token",   "session", "access",     "pass",
                                                   "password", "tickets", "ticket",  "device_sig", "sig"};
        return keys.contains(key);
    }
    void walk(const Json& j, bool secret) {
        if (j.is_string()) {
            const std::string value = j.get<std::string>();
            if (secret && value.size() >= 6 && seen_.insert(value).second)
                std::ofstream(*file_, std::ios::app) << value << "\n";
        } else if (j.is_object()) {
            for (const auto& [key, item] : j.items()) walk(item, secret || secret_key(key));
        } else if (j.is_array()) {
            for (const auto& item : j) walk(item, secret);
        }
    }

    std::optional<fs::path> file_;
    std::mutex mutex_;
    std::set<std::string> seen_;
};

// Paces the held slow file: a request's first piece goes at once, each later one a drip's pause after the
// one before once the test has let the file go, never before. `holds` is told when a request first waits.
class HeldDrip final : public vy::testing::DripPace {
public:
    HeldDrip(std::chrono::milliseconds pause, std::function<void()> holds) : pause_(pause), holds_(std::move(holds)) {}

    void let_go() {
        {
            std::lock_guard lock(mutex_);
            let_go_ = true;
        }
        gone_.notify_all();
    }

    void await_piece(bool first) override {
        if (first) return;
        {
            std::unique_lock lock(mutex_);
            if (!let_go_ && !told_) {
                told_ = true;
                holds_();
            }
            gone_.wait(lock, [this] { return let_go_; });
        }
        std::this_thread::sleep_for(pause_);
    }
    void sent(std::size_t, bool) override {}

private:
    const std::chrono::milliseconds pause_;
    const std::function<void()> holds_;
    std::mutex mutex_;
    std::condition_variable gone_;
    bool let_go_ = false;
    bool told_ = false;
};

// The client: its program, its settings file, the language file and an English pack, the performance
// payload and the ReShade layer the settings page switches, some data, and a dozen files that come slowly, so
// that an update can be seen, paused and cancelled.
void fill_client(vy::testing::TestCdn& cdn, const Options& o, const std::shared_ptr<HeldDrip>& held) {
    using vy::testing::CdnFileOptions;
    CdnFileOptions english;
    english.file_class = "optional";
    english.group = "lang-en";
    // The launcher writes the player's settings into these after the install: they are seeded once.
    CdnFileOptions seeded;
    seeded.file_class = "seed-once";
    // The launcher switches these itself (the DLL on or parked as ".off") and brings them back when changed.
    CdnFileOptions owned;
    owned.file_class = "launcher-owned";
    cdn.set_layout(vy::layout_of_text(o.layout));
    cdn.add_file("system/Vy.exe", read_file(o.game))
        .add_file("system/vy.ini", "[Auth]\r\nCmdLineLogin=false\r\n", seeded)
        .add_file("system/Localization.ini",
                  vy::scramble_localization(std::string(vy::localization_header_size, 'H'),
                                            "[LanguageSet]\n7=russia\n[Main]\nLanguage=2\nRussia_Code=ru\n"),
                  seeded)
        .add_file("system/SysString-eu.dat", std::string(40'000, 'e'), english)
        .add_file("_launcher/perf/vy.ini.std", "[Auth]\r\nCmdLineLogin=false\r\n[Video]\r\nPerformance=0\r\n")
        .add_file("_launcher/perf/vy.ini.perf", "[Auth]\r\nCmdLineLogin=false\r\n[Video]\r\nPerformance=1\r\n")
        .add_file("system/d3d9.dll", "ReShade layer of the local client\n", owned)
        .add_file("system/ReShade.ini", "[GENERAL]\nPerformanceMode=1\n", owned)
        .add_file("system/ReShadePreset.ini",
                  "Techniques=rj_sharpen@rj_sharpen.fx\n[rj_sharpen.fx]\nsharp_strength=2.000000\n", seeded)
        .add_file("data/readme.txt", "Vellmora local client\n")
        .add_file("data/world.dat", std::string(200'000, 'w'), CdnFileOptions::zstd());
    // Files are taken one after another and a pause holds before the next: a dozen slow ones give an
    // install of a few seconds that can be seen, paused and cancelled.
    std::vector<std::string> slow;
    for (int n = 1; n <= 12; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "data/pack-%02d.pak", n);
        std::string bytes(32 * 1024, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(((i + 1) * (n + 7) * 2654435761u) >> 13);
        cdn.add_file(name, std::move(bytes));
        slow.emplace_back(name);
    }
    cdn.publish();
    for (const std::string& name : slow)
        cdn.set_fault(name, vy::testing::FileFault::drip(8 * 1024, std::chrono::milliseconds(o.drip_ms)));
    if (held) cdn.set_fault(slow.back(), vy::testing::FileFault::drip(8 * 1024, held));
    // No newer launcher: the start-up self-update finds its own version.
    cdn.publish_launcher_release(vy::launcher_version, "no newer launcher");
}

// Where the newer launcher's program would be, and how many bytes it is said to have.
constexpr const char* withheld_launcher_path = "/launcher/withheld.exe";
constexpr std::size_t breaking_launcher_size = 64 * 1024;

// A newer launcher described and signed, its program never served whole: the launcher offers it, and an
// update to it ends at the download instead of replacing the program under test.
void offer_newer_launcher(vy::testing::TestCdn& cdn, const vy::testing::SigningKey& key, const std::string& version,
                          bool breaks_off) {
    const std::string body = Json{
        {"version", version},
        {"exe_url", cdn.url(withheld_launcher_path)},
        {"sha256", std::string(64, '0')},
        {"size", breaks_off ? breaking_launcher_size
                            : 1}}.dump();
    cdn.serve_launcher_json(body, key.sign_base64(body));
}

// The program of that launcher, whose body breaks off after its first 8 KiB.
void serve_breaking_launcher(vy::testing::TestCdn& cdn) {
    cdn.server().on("GET", withheld_launcher_path, [](const RecordedRequest& request) {
        return vy::testing::serve_bytes(std::string(breaking_launcher_size, 'L'), request)
            .with_fault(Reply::Fault::drop_mid_body, 8 * 1024);
    });
}

// Accounts of the wrong type beside the good ones: an account whose login and characters are records, and a
// character of `login` whose name is one, between its two named characters.
void add_odd_accounts(vy::testing::TestSite& site, const std::string& login) {
    site.add_account_row(R"({"login":{"ru":"x"},"characters":{"ru":"x"}})");
    const auto character = [](Json name, int level) {
        return Json{{"name", std::move(name)},
                    {"level", level},
                    {"className", "Sentinel"},
                    {"online", false},
                    {"noble", false}};
    };
    site.set_characters(login,
                        Json{character("Ardent", 78), character({{"ru", "x"}}, 70), character("Brisk", 61)}.dump());
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    // Signals are taken by sigwait below; every thread started from here on inherits the mask.
    sigset_t taken;
    sigemptyset(&taken);
    sigaddset(&taken, SIGINT);
    sigaddset(&taken, SIGTERM);
    sigaddset(&taken, SIGUSR1);
    sigaddset(&taken, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &taken, nullptr);

    Console console;
    const fs::path endpoints_file = o.state / "services.json";
    try {
        fs::create_directories(o.state);
        fs::permissions(o.state, fs::perms::owner_all);
        fs::remove(endpoints_file);
        const auto certificates = vy::testing::TestCertificates::load_or_create(o.state / "authority");
        const auto key = signing_key(o.state);
        SecretLedger ledger(o.secrets);

        const auto [site_port, cdn_port] = last_ports(o.state);
        std::unique_ptr<vy::testing::TestSite> site;
        try {
            site = std::make_unique<vy::testing::TestSite>(certificates, site_port);
        } catch (const std::runtime_error&) { site = std::make_unique<vy::testing::TestSite>(certificates, 0); }
        std::unique_ptr<vy::testing::TestCdn> cdn;
        try {
            cdn = std::make_unique<vy::testing::TestCdn>(key, &site->server(), cdn_port);
        } catch (const std::runtime_error&) { cdn = std::make_unique<vy::testing::TestCdn>(key, &site->server(), 0); }
        std::ofstream(o.state / "last-ports") << site->server().port() << " " << cdn->server().port() << "\n";

        const std::string login = "hero";
        const std::string password = "pw-" + random_hex(12);
        site->add_game_account(login, password, !o.only_odd_accounts);
        vy::testing::add_demo_site_content(*site, login);
        if (o.odd_accounts) add_odd_accounts(*site, login);
        const auto held = o.hold_last_file ? std::make_shared<HeldDrip>(std::chrono::milliseconds(o.drip_ms),
                                                                        [&console] { console.line("held file holds"); })
                                           : nullptr;
        fill_client(*cdn, o, held);
        if (o.launcher_breaks_off) serve_breaking_launcher(*cdn);
        site->know_manifest(cdn->manifest());
        site->on_integrity_line([&console](const std::string& line) { console.line(line); });

        const auto log_request = [&](const RecordedRequest& request, const Reply& reply) {
            console.line("request " + request.method + " " + request.path + " " + std::to_string(reply.status));
            ledger.note(request.body);
            ledger.note(reply.body);
        };
        cdn->server().observe(log_request);
        vy::testing::TestSite* site_ptr = site.get();
        site->server().observe([&, site_ptr, approve = o.approve](const RecordedRequest& request, const Reply& reply) {
            log_request(request, reply);
            if (request.path == "/api/launcher/report") {
                std::string files;
                for (const auto& part : request.parts)
                    if (part.name == "files") files += " " + part.filename + ":" + std::to_string(part.data.size());
                console.line("report files" + files);
                if (reply.status == 200) keep_report(o.state / "reports", request, reply);
            }
            if (request.path != "/api/launcher/auth/start" || reply.status != 200) return;
            const Json begun = Json::parse(reply.body, nullptr, false);
            if (begun.is_discarded() || !begun.contains("data")) return;
            const std::string code = begun["data"].value("code", "");
            if (approve) {
                site_ptr->approve(code);
                console.line("sign-in code " + code + " approved");
            } else {
                console.line("sign-in code " + code + ": type it here and press Enter to approve");
            }
        });

        const std::string public_key = vy::testing::base64_encode(
            std::string(reinterpret_cast<const char*>(key.public_key().data()), key.public_key().size()));
        const Json endpoints = {{"site", site->base()},
                                {"cdn", cdn->server().base_url()},
                                {"site_port", site->server().port()},
                                {"cdn_port", cdn->server().port()},
                                {"manifest_url", cdn->manifest_url()},
                                {"launcher_release_url", cdn->launcher_json_url()},
                                {"manifest_public_key", public_key},
                                {"ca_file", fs::absolute(certificates.ca_file).string()},
                                {"game_login", login},
                                {"game_password", password},
                                {"pid", static_cast<long>(::getpid())}};
        write_whole(endpoints_file, endpoints.dump(2) + "\n");
        console.line("vy-services: site " + site->base());
        console.line("vy-services: cdn " + cdn->server().base_url());
        console.line("vy-services: game account " + login);
        console.line("vy-services: ready " + fs::absolute(endpoints_file).string());

        // Codes typed on the terminal approve their sign-ins; a closed input only ends this reader.
        std::thread([&console, site_ptr] {
            std::string line;
            while (std::getline(std::cin, line)) {
                const auto first = line.find_first_not_of(" \t\r");
                if (first == std::string::npos) continue;
                const std::string code = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
                try {
                    site_ptr->approve(code);
                    console.line("sign-in code " + code + " approved");
                } catch (const std::out_of_range&) { console.line("sign-in code " + code + " is unknown"); }
            }
        }).detach();

        bool offered = false;
        for (int signal = 0; sigwait(&taken, &signal) == 0 && (signal == SIGUSR1 || signal == SIGUSR2);) {
            if (signal == SIGUSR2 && held) {
                held->let_go();
                console.line("held file let go");
            } else if (signal == SIGUSR1 && o.newer_launcher) {
                offered = !offered;
                if (offered) {
                    offer_newer_launcher(*cdn, key, *o.newer_launcher, o.launcher_breaks_off);
                    console.line("launcher " + *o.newer_launcher + " offered");
                } else {
                    cdn->publish_launcher_release(vy::launcher_version, "no newer launcher");
                    console.line("launcher " + *o.newer_launcher + " withdrawn");
                }
            }
        }
        console.line("vy-services: stopping");
        std::error_code ignored;
        fs::remove(endpoints_file, ignored);
        // The code reader may still block in a read of stdin, holding that stream's lock: flushing every
        // stream would wait for it, so only the two outputs are flushed, and the process ends without
        // unwinding under the reader.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(0);
    } catch (const std::exception& e) {
        std::cerr << "vy_local_services: " << e.what() << "\n";
        return 1;
    }
}

// The real launcher window under a private X server and a window manager: the page is styled as the
// tokens say, its home and updates views look as Chromium draws them, and real pointer input through
// xdotool switches the language, drags the window, minimizes and restores it and closes it to the tray.

#include "tests/fixtures/child_process.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/xvfb.h"
#include "tests/shell/installed_copy.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace vy {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

// Mean difference per colour channel (0..255) and the share of pixels that differ clearly.
struct PictureDifference {
    double mean = 255;
    double changed_share = 1;
};

std::optional<PictureDifference> compare_pictures(const fs::path& a, const fs::path& b) {
    cairo_surface_t* sa = cairo_image_surface_create_from_png(a.c_str());
    cairo_surface_t* sb = cairo_image_surface_create_from_png(b.c_str());
    std::optional<PictureDifference> result;
    if (cairo_surface_status(sa) == CAIRO_STATUS_SUCCESS && cairo_surface_status(sb) == CAIRO_STATUS_SUCCESS &&
        cairo_image_surface_get_width(sa) == cairo_image_surface_get_width(sb) &&
        cairo_image_surface_get_height(sa) == cairo_image_surface_get_height(sb)) {
        cairo_surface_flush(sa);
        cairo_surface_flush(sb);
        const int w = cairo_image_surface_get_width(sa), h = cairo_image_surface_get_height(sa);
        const int stride_a = cairo_image_surface_get_stride(sa), stride_b = cairo_image_surface_get_stride(sb);
        const unsigned char* pa = cairo_image_surface_get_data(sa);
        const unsigned char* pb = cairo_image_surface_get_data(sb);
        double sum = 0;
        long changed = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                int most = 0;
                for (int c = 0; c < 3; ++c) {
                    const int d = std::abs(int(pa[y * stride_a + x * 4 + c]) - int(pb[y * stride_b + x * 4 + c]));
                    sum += d;
                    most = std::max(most, d);
                }
                if (most > 48) ++changed;
            }
        }
        result = PictureDifference{sum / (3.0 * w * h), double(changed) / (double(w) * h)};
    }
    cairo_surface_destroy(sa);
    cairo_surface_destroy(sb);
    return result;
}

class LauncherLook : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xvfb_.display()) GTEST_SKIP() << "Xvfb is not installed: the real window cannot be tested here";
        if (!VY_FRONT_END_BUILT) GTEST_SKIP() << "the front end is not built (frontend/dist is missing)";
        for (const char* tool : {"/usr/bin/xdotool", "/usr/bin/openbox"}) {
            if (!fs::exists(tool)) GTEST_SKIP() << tool << " is missing: scripts/setup installs it";
        }
        fs::create_directories(dir_ / "local" / "Vy Cindrel");
        fs::create_directories(dir_ / "out");
        fs::create_directories(dir_ / "run");
        fs::create_directories(output_);
        wm_.emplace(std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"}, display_env(), mkdir("wm"));
    }

    std::map<std::string, std::string> display_env() const { return {{"DISPLAY", *xvfb_.display()}}; }

    fs::path mkdir(const std::string& name) {
        const fs::path p = dir_ / name;
        fs::create_directories(p);
        return p;
    }

    // Runs one tool to its end and gives its standard output.
    std::string run_tool(std::vector<std::string> argv) {
        testing::ChildProcess tool(std::move(argv), display_env(), mkdir("tool" + std::to_string(++tools_)));
        return tool.wait(60s).out;
    }

    std::string xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"/usr/bin/xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_tool(argv);
    }

    // The launcher's window: the visible one named like the product.
    std::string window_id() {
        std::istringstream ids(xdotool({"search", "--onlyvisible", "--name", "^Vy Cindrel$"}));
        std::string id, last;
        while (ids >> id) {
            if (geometry(id).width >= 1000) last = id;
        }
        return last;
    }

    Geometry geometry(const std::string& id) {
        Geometry g;
        std::istringstream lines(xdotool({"getwindowgeometry", "--shell", id}));
        std::string line;
        while (std::getline(lines, line)) {
            const auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            const int v = std::atoi(line.c_str() + eq + 1);
            const std::string k = line.substr(0, eq);
            if (k == "X") g.x = v;
            if (k == "Y") g.y = v;
            if (k == "WIDTH") g.width = v;
            if (k == "HEIGHT") g.height = v;
        }
        return g;
    }

    void click(const Geometry& g, const nlohmann::json& point) {
        const int x = g.x + point[0].get<int>(), y = g.y + point[1].get<int>();
        xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
    }

    // Waits for the driver's report of that name; empty when it does not come in time.
    std::string wait_report(const std::string& name, std::chrono::seconds limit = 40s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        const std::string prefix = "VY-TEST: " + name + "=";
        while (std::chrono::steady_clock::now() < deadline) {
            std::istringstream in(testing::file_contents(dir_ / "child.out").value_or(""));
            std::string line;
            while (std::getline(in, line)) {
                if (line.starts_with(prefix)) return line.substr(prefix.size());
            }
            std::this_thread::sleep_for(50ms);
        }
        return "";
    }

    void keep_screenshot(const std::string& name) {
        fs::copy_file(dir_ / "out" / "window.png", output_ / name, fs::copy_options::overwrite_existing);
    }

    testing::Xvfb xvfb_;
    testing::TempDir dir_{"vy_look"};
    fs::path output_ = fs::path(VY_TEST_OUTPUT_DIR) / "look";
    std::optional<testing::ChildProcess> wm_;
    int tools_ = 0;
};

}  // namespace

TEST_F(LauncherLook, StyledAsChromiumDrawsItAndDrivenByThePointer) {
    const auto installed = testing::install_copy(dir_ / "local", VY_LAUNCHER_BINARY);
    testing::ChildProcess launcher({installed.string()},
                                   {{"DISPLAY", *xvfb_.display()},
                                    {"HOME", (dir_ / "home").string()},
                                    {"LOCALAPPDATA", (dir_ / "local").string()},
                                    {"APPDATA", (dir_ / "roaming").string()},
                                    {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
                                    {"VY_SHELL_TEST_SCRIPT", VY_LOOK_DRIVER},
                                    {"VY_SHELL_TEST_OUTPUT", (dir_ / "out").string()},
                                    {"NO_AT_BRIDGE", "1"}},
                                   dir_.path(), {"DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY"});

    // The stylesheet's rules are loaded and the computed look is the tokens'.
    const std::string look_text = wait_report("look", 60s);
    ASSERT_FALSE(look_text.empty()) << testing::file_contents(dir_ / "child.out").value_or("") << "\n"
                                    << testing::file_contents(dir_ / "child.err").value_or("");
    const auto look = nlohmann::json::parse(look_text);
    EXPECT_GT(look["rules"].get<int>(), 200) << look_text;
    EXPECT_EQ(look["ink"], "rgb(237, 242, 248)");
    EXPECT_EQ(look["bg"], "rgb(7, 13, 24)");
    EXPECT_EQ(look["titlebar"], "rgb(5, 9, 19)");
    EXPECT_EQ(look["accent"], "#a9d8ff");
    EXPECT_TRUE(look["font"].get<std::string>().starts_with("\"Alegreya Variable\"")) << look["font"];
    EXPECT_EQ(look["fontLoaded"], true);
    // The start-up title: busy while the offline check runs, the error colour once it has failed.
    const auto status_title = look["statusTitle"].get<std::string>();
    EXPECT_TRUE(status_title == "rgb(191, 227, 255)" || status_title == "rgb(255, 141, 126)") << status_title;

    // Home and updates as the window draws them, then as Chromium draws the same page and answers.
    ASSERT_EQ(wait_report("shot"), "\"home\"");
    keep_screenshot("home-window.png");
    const auto answers = wait_report("answers");
    const auto lang = nlohmann::json::parse(wait_report("lang"));
    const std::string updates = [&] {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            std::istringstream in(testing::file_contents(dir_ / "child.out").value_or(""));
            std::string line;
            int shots = 0;
            while (std::getline(in, line)) shots += line.starts_with("VY-TEST: shot=") ? 1 : 0;
            if (shots >= 2) return std::string("updates");
            std::this_thread::sleep_for(50ms);
        }
        return std::string();
    }();
    ASSERT_EQ(updates, "updates");
    keep_screenshot("updates-window.png");

    // Pointer input on the real window.
    const auto points = nlohmann::json::parse(wait_report("points"));
    const std::string id = window_id();
    ASSERT_FALSE(id.empty());
    const Geometry start = geometry(id);
    EXPECT_EQ(start.width, 1200);
    EXPECT_EQ(start.height, 740);

    click(start, points["flag"]);
    const auto flag = wait_report("flag_clicked");
    EXPECT_NE(flag, "") << "the flag click was not seen";
    const Geometry after_flag = geometry(id);
    EXPECT_EQ(after_flag.x, start.x) << "a click on a flag moved the window";
    EXPECT_EQ(after_flag.y, start.y) << "a click on a flag moved the window";

    const int sx = start.x + points["spacer"][0].get<int>(), sy = start.y + points["spacer"][1].get<int>();
    xdotool({"mousemove", "--sync", std::to_string(sx), std::to_string(sy), "mousedown", "1", "sleep", "0.3", "mousemove",
             "--sync", std::to_string(sx - 20), std::to_string(sy + 15), "sleep", "0.2", "mousemove", "--sync",
             std::to_string(sx - 40), std::to_string(sy + 30), "sleep", "0.3", "mouseup", "1", "sleep", "0.5"});
    const Geometry dragged = geometry(id);
    EXPECT_NEAR(dragged.x - start.x, -40, 6) << "the header drag did not move the window";
    EXPECT_NEAR(dragged.y - start.y, 30, 6) << "the header drag did not move the window";

    click(dragged, points["minimize"]);
    EXPECT_EQ(wait_report("ambient_minimized"), "\"paused\"");
    xdotool({"windowactivate", "--sync", id});
    EXPECT_EQ(wait_report("ambient_restored"), "\"run\"");

    const Geometry restored = geometry(window_id());
    click(restored, points["close"]);
    EXPECT_EQ(wait_report("visible_after_close"), "false");
    EXPECT_EQ(wait_report("visible_after_tray"), "true");
    EXPECT_EQ(wait_report("lang_kept"), flag) << "the page lost its state behind the tray";
    EXPECT_EQ(wait_report("driver_error", 1s), "");
    ASSERT_EQ(wait_report("done"), "true");
    const auto run = launcher.wait(30s);
    EXPECT_EQ(run.exit_code, 0) << run.err;

    // Chromium's picture of the same views with the same answers and language.
    const fs::path answers_file = dir_ / "answers.json";
    std::ofstream(answers_file) << answers;
    const fs::path chromium_dir = output_ / "chromium";
    run_tool({"/usr/bin/env", "node", VY_WINDOW_REFERENCE, answers_file.string(),
              lang.is_string() ? lang.get<std::string>() : "", chromium_dir.string()});
    for (const std::string view : {"home", "updates"}) {
        SCOPED_TRACE(view);
        const auto diff = compare_pictures(output_ / (view + "-window.png"), chromium_dir / (view + ".png"));
        ASSERT_TRUE(diff.has_value()) << "the two screenshots could not be compared";
        // Font rasterisers and the scene's animation frame differ; layout, colours and text may not.
        EXPECT_LT(diff->mean, 5.0) << "mean channel difference " << diff->mean;
        EXPECT_LT(diff->changed_share, 0.04) << "share of clearly different pixels " << diff->changed_share;
        std::cout << view << ": mean " << diff->mean << ", changed " << diff->changed_share << "\n";
    }
}

}  // namespace vy

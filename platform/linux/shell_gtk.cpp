// The desktop shell on GTK 3 with a WebKitGTK view and an AppIndicator tray.

#include "platform/shell.h"

#include "platform/linux/file_dialog_filter.h"
#include "platform/linux/page_bridge_script.h"
#include "platform/opener.h"
#include "records/json_writer.h"
#include "records/strict_json.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <system_error>
#include <thread>

namespace vy::platform {
namespace {

// Runs `f` on the GTK main thread: at once when called from the running loop, else queued to it. A queued
// function never runs on the calling thread, also while the loop is not running (before it starts, after
// it ended), when glib's own "invoke" would run it right there.
template <class F>
void on_main_thread(F&& f) {
    // True just on the thread that is running the default main context at this moment, so GTK
    // callbacks get their work done at once and in order.
    if (g_main_context_is_owner(nullptr)) {
        f();
        return;
    }
    // The idle source owns this copy and its destroy callback deletes it, also when the source is
    // removed without having run. `std::function` needs a copyable callable, so captured owners
    // must be shared, not unique.
    auto* heap = new std::function<void()>(std::forward<F>(f));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// One pending answer to the page; answered once, on the main thread.
class PageReply {
public:
    // WebKit lends both objects for the length of the signal callback. An answer often comes much
    // later, so each gets a reference of its own, given back in the destructor.
    PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
    ~PageReply() {
        webkit_script_message_reply_unref(reply_);
        g_object_unref(context_);
    }
    PageReply(const PageReply&) = delete;
    PageReply& operator=(const PageReply&) = delete;

    // `value_json`: the result; `error_json`: a JSON string with the error text.
    void send(bool ok, const std::string& json) {
        // `json` is pasted in unescaped and must be valid JSON already: send(true, "null") gives
        // {"ok":true,"value":null}. The page's script parses this text and resolves or throws
        // accordingly. Plain text has to go through `reject`, which quotes it.
        const std::string envelope =
            ok ? "{\"ok\":true,\"value\":" + json + "}" : "{\"ok\":false,\"error\":" + json + "}";
        JSCValue* v = jsc_value_new_string(context_, envelope.c_str());
        webkit_script_message_reply_return_value(reply_, v);
        g_object_unref(v);
    }
    void resolve(const std::string& json) { send(true, json); }
    void reject(std::string_view text) { send(false, json::quote(text)); }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

using ReplyPtr = std::shared_ptr<PageReply>;

// The tray icon. Where no indicator host runs, the indicator library draws an icon of the older tray
// protocol (XEmbed) itself, and on a desktop with a session bus that icon takes a middle click to nobody:
// the library's own release handler measures the icon as if it were a widget, which GTK refuses with a
// critical warning on standard error, and so never finds the click on it. The icon it makes here has that
// handler replaced by one that takes the middle click to the indicator's "secondary activate" item, as an
// indicator host does.
struct TrayIndicator {
    AppIndicator parent;
};
struct TrayIndicatorClass {
    AppIndicatorClass parent_class;
};
// The macro makes `tray_indicator_get_type` and `tray_indicator_parent_class`, both used below,
// and expects the class and instance init functions under exactly the names they have here.
G_DEFINE_TYPE(TrayIndicator, tray_indicator, APP_INDICATOR_TYPE)

gboolean on_tray_icon_release(GtkStatusIcon*, GdkEventButton* event, gpointer indicator) {
    // FALSE lets other handlers see the click; TRUE ends its handling.
    if (event->button != 2) return FALSE;
    GtkWidget* target = app_indicator_get_secondary_activate_target(APP_INDICATOR(indicator));
    if (target == nullptr || !gtk_widget_is_sensitive(target)) return FALSE;
    gtk_menu_item_activate(GTK_MENU_ITEM(target));
    return TRUE;
}

GtkStatusIcon* tray_indicator_fallback(AppIndicator* indicator) {
    // The library still makes the icon; only its click handler is exchanged afterwards. Calling
    // through the parent class is needed, as the own class slot points back to this function.
    GtkStatusIcon* icon = APP_INDICATOR_CLASS(tray_indicator_parent_class)->fallback(indicator);
    if (icon == nullptr) return icon;
    // The library's release handlers on the icon are the ones given the indicator as their data.
    g_signal_handlers_disconnect_matched(icon, static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
                                         g_signal_lookup("button-release-event", GTK_TYPE_STATUS_ICON), 0, nullptr,
                                         nullptr, indicator);
    g_signal_connect(icon, "button-release-event", G_CALLBACK(on_tray_icon_release), indicator);
    return icon;
}

void tray_indicator_class_init(TrayIndicatorClass* klass) {
    // Replaces the method for this subclass alone, so the indicator has to be created with this
    // type for the icon to be changed.
    APP_INDICATOR_CLASS(klass)->fallback = tray_indicator_fallback;
}
void tray_indicator_init(TrayIndicator*) {}

// The page listens to a handful of events by short names: a name or a number of names beyond these is
// refused, so the page cannot make the shell keep whatever it sends.
constexpr std::size_t event_name_limit = 128;
constexpr std::size_t listened_event_limit = 64;

// The window, the page view and the tray, with the handlers called for what happens in them. Page
// messages come in through `on_message`; answers and events go out through `PageReply` and
// `dispatch_to_page`. The members have no lock: GTK calls the static callbacks on the main thread,
// and `emit`, `request_exit`, `show_main` and `hide_main` move their work there. Queued functions
// hold `this`, and `handlers_` is a reference, so both must outlive them.
class GtkShell final : public Shell {
public:
    GtkShell(ShellConfig config, ShellHandlers& handlers) : config_(std::move(config)), handlers_(handlers) {}

    ~GtkShell() override {
        // Null when `build` failed before it reached the tray.
        if (indicator_) g_object_unref(indicator_);
    }

    Result<void> build();

    int run() override {
        // Taken from here on, start-up included: one that arrives early waits for the loop.
        const guint term = g_unix_signal_add(SIGTERM, on_end_signal, this);
        const guint interrupt = g_unix_signal_add(SIGINT, on_end_signal, this);
        // A false answer skips the page, the loop and `on_exit`, and `run` returns 101. The page
        // is loaded after this call, so its first messages meet handlers that are ready.
        const bool ready = handlers_.on_ready();
        if (ready) {
            webkit_web_view_load_uri(view_, (std::string(page_origin) + "/index.html").c_str());
            gtk_main();
            handlers_.on_exit();
        }
        // Both sources carry `this` and stay installed until removed here.
        g_source_remove(term);
        g_source_remove(interrupt);
        return ready ? exit_code_ : 101;
    }

    void emit(std::string_view event, std::string payload_json) override {
        on_main_thread([this, event = std::string(event), payload = std::move(payload_json)] {
            // The test runs on the main thread, where `listened_` is changed. An event nobody
            // listens to at that moment is dropped, not stored for a later listener.
            if (listened_.contains(event)) dispatch_to_page(event, payload);
        });
    }

    void request_exit(int code) override {
        on_main_thread([this, code] {
            // The first request decides: a later one changes neither the exit code nor calls the
            // handler or the quit again.
            if (exiting_) return;
            exiting_ = true;
            handlers_.on_exit_requested(code);
            exit_code_ = code;
            gtk_main_quit();
        });
    }

    void show_main() override {
        on_main_thread([this] {
            gtk_window_deiconify(GTK_WINDOW(window_));
            gtk_widget_show_all(window_);
            gtk_window_present(GTK_WINDOW(window_));
        });
    }

    void hide_main() override {
        on_main_thread([this] { gtk_widget_hide(window_); });
    }

    bool main_visible() const override { return gtk_widget_get_visible(window_); }

private:
    void dispatch_to_page(const std::string& event, const std::string& payload) {
        // The first half of the `&&` covers a document in which the bridge script has not defined
        // the function. The event name is quoted as a string, while the payload is placed as an
        // expression and so must be valid JSON.
        const std::string script =
            "window.__VY_SHELL_DISPATCH__ && window.__VY_SHELL_DISPATCH__(" + json::quote(event) + "," + payload + ");";
        webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }

    void handle_message(const nlohmann::json& m, const ReplyPtr& reply);
    void handle_window(const std::string& op, const ReplyPtr& reply);
    void handle_dialog(const nlohmann::json& options, const ReplyPtr& reply);
    void handle_test(const nlohmann::json& m, const ReplyPtr& reply);
    void build_tray();

    static void on_scheme(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_end_signal(gpointer self);
    static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);

    ShellConfig config_;
    ShellHandlers& handlers_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    AppIndicator* indicator_ = nullptr;
    // Made once per shell, so it stays the same over page reloads. It must exist before `build`
    // writes it into the injected script, and `on_message` compares against the same value.
    const std::string bridge_key_ = fresh_nonce();
    // The events the page listens to, each with its count of listens; only names with a count are kept.
    std::map<std::string, int> listened_;
    int exit_code_ = 0;
    bool exiting_ = false;
    // Starting from zero, the first real size counts as a change.
    int last_width_ = 0, last_height_ = 0;
    // Links from the page's opener and from followed links alike; the ones no browser took go to the log.
    LinkOpener opener_{[handlers = &handlers_](const std::string& url, const Error& why) {
        on_main_thread([handlers, url, why = why.display()] { handlers->on_link_not_opened(url, why); });
    }};
    // The latest mouse press on the view. The page's request to drag arrives as a message after
    // the GTK event is gone, yet GTK needs that event's button, position and time to begin the
    // move.
    struct Press {
        guint button = 0;
        gint x_root = 0, y_root = 0;
        guint32 time = 0;
        bool valid = false;
    } last_press_;
};

void GtkShell::on_scheme(WebKitURISchemeRequest* request, gpointer self_ptr) {
    auto* self = static_cast<GtkShell*>(self_ptr);
    const char* path = webkit_uri_scheme_request_get_path(request);
    // Each request gets its own nonce, and the same value goes into the page text and its policy
    // header. A missing path is treated as "/", which serves the index page.
    PageResponse r = serve_page_file(self->config_.files, path ? path : "/", self->config_.page_policy, fresh_nonce());
    // A missing file is reported as a failed load, so the text body prepared for the 404 is not
    // sent.
    if (r.status == 404) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // Copies the body. WebKit may read the stream after this function has returned and `r` is
    // gone.
    GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), nullptr);
    // The header list replaces whatever content type was set before it, and with nosniff a file without
    // one is not taken as a stylesheet or script: the type goes into the list itself.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", r.content_type.c_str());
    for (const auto& [name, value] : r.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_response_set_content_type(response, r.content_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The request keeps the references it needs; these give back the ones made here.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

gboolean GtkShell::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* raw_reply,
                              gpointer self_ptr) {
    auto* self = static_cast<GtkShell*>(self_ptr);
    // The reply's WebKit objects are released on the main thread whichever thread drops the last copy.
    auto reply = ReplyPtr(new PageReply(raw_reply, jsc_value_get_context(value)),
                          [](PageReply* p) { on_main_thread([p] { delete p; }); });
    // Only our own page in the main window may talk to the back end: its bridge alone knows the key.
    const char* uri = webkit_web_view_get_uri(self->view_);
    // The address is the view's current one, so a message is refused while the view shows anything
    // but our page. The type test matters because the conversion below would turn any value into
    // some text.
    if (uri == nullptr || !is_page_uri(uri) || !jsc_value_is_string(value)) {
        reply->reject("запрос отклонён");
        return TRUE;
    }
    char* raw = jsc_value_to_string(value);
    std::string_view text(raw);
    const bool keyed = text.starts_with(self->bridge_key_);
    // `text` looks into `raw`, which therefore is freed after the parse. For a message without the
    // key nothing is cut off, the parse is skipped, and the null value fails the object test
    // below.
    text.remove_prefix(keyed ? self->bridge_key_.size() : 0);
    // Serialising the arguments again recurses over them: a message nested deeper than the dispatcher reads
    // (one level more for the message itself) is refused before that.
    const bool too_deep = keyed && json::nests_deeper_than(text, json::max_nesting_depth + 1);
    const auto message = keyed && !too_deep ? nlohmann::json::parse(text, nullptr, false) : nlohmann::json();
    g_free(raw);
    // The parse was told not to throw: malformed text yields a discarded value, which is no object
    // and ends here as well.
    if (!message.is_object() || !message.contains("kind") || !message["kind"].is_string()) {
        reply->reject("запрос отклонён");
        return TRUE;
    }
    try {
        // Handlers that answer later keep a copy of `reply`; the others have answered by the time
        // this returns.
        self->handle_message(message, reply);
    } catch (const std::exception&) {
        // A field of the wrong kind from the page: refused, never the end of the process.
        reply->reject("запрос отклонён");
    }
    return TRUE;
}

void GtkShell::handle_message(const nlohmann::json& m, const ReplyPtr& reply) {
    const std::string kind = m["kind"].get<std::string>();
    // A missing field and one that isn't a string both read as empty, which the event name and
    // link checks below then refuse.
    auto text_of = [&](const char* key) {
        const auto it = m.find(key);
        return it != m.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    if (kind == "invoke") {
        const auto args = m.find("args");
        // The arguments go on as JSON text, "{}" when absent. The answer callback may be called on
        // any thread; it holds the reply alive and moves the sending to the main thread.
        handlers_.on_invoke(text_of("cmd"), args != m.end() ? args->dump() : "{}", [reply](bool ok, std::string json) {
            on_main_thread([reply, ok, json = std::move(json)] { reply->send(ok, json); });
        });
    } else if (kind == "listen") {
        const std::string event = text_of("event");
        // The length is counted in bytes, so a name of 128 bytes still passes and one of 129 does
        // not.
        if (event.empty() || event.size() > event_name_limit) {
            reply->reject("имя события не разрешено: " + excerpt(event));
        } else if (!listened_.contains(event) && listened_.size() >= listened_event_limit) {
            // Only new names meet the limit: with 64 names kept a 65th is refused, while another
            // listen to a kept one just raises its count.
            reply->reject("слишком много событий для подписки");
        } else {
            // A new name starts from zero, so its first listen makes the count 1.
            ++listened_[event];
            reply->resolve("null");
        }
    } else if (kind == "unlisten") {
        // Listening twice and unlistening once leaves the name with count 1; the next unlisten
        // brings it to 0 and removes it. An unknown name changes nothing and is answered as done.
        if (const auto it = listened_.find(text_of("event")); it != listened_.end() && --it->second <= 0)
            listened_.erase(it);
        reply->resolve("null");
    } else if (kind == "window") {
        handle_window(text_of("op"), reply);
    } else if (kind == "dialog") {
        handle_dialog(m.value("options", nlohmann::json::object()), reply);
    } else if (kind == "open_url") {
        const std::string url = text_of("url");
        if (!is_external_link(url)) {
            reply->reject("адрес не разрешён: " + excerpt(url));
        } else {
            // A fallback opener may take seconds to report: the window goes on meanwhile.
            opener_.open(url, [reply](const Result<void>& opened) {
                // Just the error's text crosses to the main thread, with an empty text standing
                // for success.
                on_main_thread([reply, why = opened ? std::string() : opened.error().display()] {
                    if (why.empty())
                        reply->resolve("null");
                    else
                        reply->reject(why);
                });
            });
        }
    } else if (kind == "notify") {
        handlers_.on_notify(text_of("title"), text_of("body"), [reply](bool shown) {
            on_main_thread([reply, shown] { reply->resolve(shown ? "true" : "false"); });
        });
    } else if (kind == "test" && config_.test_script) {
        // Reached only with a test script configured; otherwise the kind falls through to the
        // refusal below.
        handle_test(m, reply);
    } else {
        reply->reject("запрос отклонён");
    }
}

void GtkShell::handle_window(const std::string& op, const ReplyPtr& reply) {
    if (op == "minimize") {
        gtk_window_iconify(GTK_WINDOW(window_));
    } else if (op == "close") {
        // A true answer means the handler has dealt with the close and the shell goes on running.
        // On false the program ends with code 0, as when the window manager closes the window.
        if (!handlers_.on_close_requested()) request_exit(0);
    } else if (op == "startDragging") {
        // With no press recorded there is nothing to drag by, and the request is still answered.
        if (last_press_.valid) {
            gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(last_press_.button), last_press_.x_root,
                                       last_press_.y_root, last_press_.time);
        }
    } else if (op == "isMinimized") {
        // The GDK window is null until the widget is realized, and this then reads as not
        // minimized.
        GdkWindow* w = gtk_widget_get_window(window_);
        const bool iconified = w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_ICONIFIED);
        reply->resolve(iconified ? "true" : "false");
        return;
    } else {
        reply->reject("запрос отклонён");
        return;
    }
    reply->resolve("null");
}

void GtkShell::handle_dialog(const nlohmann::json& options, const ReplyPtr& reply) {
    // `value` throws when the field is there but not a boolean; `on_message` catches that and
    // refuses the message. Both are read before the dialog exists, so nothing is left behind.
    const bool directory = options.value("directory", false);
    const bool multiple = options.value("multiple", false);
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        nullptr, GTK_WINDOW(window_), directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
        nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    if (auto it = options.find("defaultPath"); it != options.end() && it->is_string()) {
        gtk_file_chooser_set_current_folder(chooser, it->get<std::string>().c_str());
    }
    if (auto it = options.find("filters"); it != options.end() && it->is_array()) {
        for (const auto& f : *it) {
            // Entries of the wrong shape are passed over, and a filter without a usable name gets
            // an empty one.
            if (!f.is_object()) continue;
            const auto name = f.find("name");
            const auto listed = f.find("extensions");
            std::vector<std::string> extensions;
            if (listed != f.end() && listed->is_array()) {
                for (const auto& ext : *listed) {
                    if (ext.is_string()) extensions.push_back(ext.get<std::string>());
                }
            }
            gtk_file_chooser_add_filter(
                chooser,
                dialog_filter(name != f.end() && name->is_string() ? name->get<std::string>() : "", extensions));
        }
    }
    struct Pending {
        ReplyPtr reply;
        bool multiple;
    };
    // Lives on the heap because this function returns before the user has chosen. The response
    // handler takes it over and deletes it.
    auto* pending = new Pending{reply, multiple};
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                         std::unique_ptr<Pending> p(static_cast<Pending*>(data));
                         // What the page gets depends on `multiple`: picking /a/x.png gives
                         // "/a/x.png" without it and ["/a/x.png"] with it. Any response but accept
                         // leaves null.
                         nlohmann::json result = nullptr;
                         if (response == GTK_RESPONSE_ACCEPT) {
                             GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                             nlohmann::json list = nlohmann::json::array();
                             for (GSList* i = files; i != nullptr; i = i->next) {
                                 // The JSON value copies the name, so it can be freed right away.
                                 // The list call after the loop frees the nodes alone.
                                 list.push_back(static_cast<char*>(i->data));
                                 g_free(i->data);
                             }
                             g_slist_free(files);
                             if (p->multiple)
                                 result = list;
                             else if (!list.empty())
                                 result = list[0];
                         }
                         p->reply->resolve(result.dump());
                         // Gives back the reference from creating the dialog, which kept it alive
                         // while it was open.
                         g_object_unref(d);
                     }),
                     pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkShell::handle_test(const nlohmann::json& m, const ReplyPtr& reply) {
    const std::string op = m.value("op", std::string());
    if (op == "report") {
        std::printf("VY-TEST: %s\n", m.value("text", std::string()).c_str());
        // Standard output is buffered in blocks when it goes to a pipe, and the reader would
        // otherwise wait for the line.
        std::fflush(stdout);
    } else if (op == "tray") {
        handlers_.on_tray_item(m.value("id", std::string()));
    } else if (op == "visible") {
        reply->resolve(main_visible() ? "true" : "false");
        return;
    } else if (op == "emit") {
        emit(m.value("event", std::string()), m.value("payload", nlohmann::json()).dump());
    } else if (op == "screenshot" && config_.test_output) {
        // Answered once the picture is on disk, so that whatever the driver asks next sees this picture.
        struct Shot {
            std::string path;
            ReplyPtr reply;
        };
        // The snapshot is made asynchronously: the callback takes over the heap-made `Shot`, which
        // keeps the path and the reply until then. That is why this branch returns without
        // answering.
        webkit_web_view_get_snapshot(
            view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Shot> shot(static_cast<Shot*>(data));
                cairo_surface_t* surface =
                    webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                if (surface) {
                    cairo_surface_write_to_png(surface, shot->path.c_str());
                    cairo_surface_destroy(surface);
                }
                shot->reply->resolve("null");
            },
            new Shot{(*config_.test_output / "window.png").string(), reply});
        return;
    }
    reply->resolve("null");
}

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer self_ptr) {
    // Other kinds, such as decisions on a response, are left to WebKit's own handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A null address becomes an empty text, which gets the verdict to ignore, so `uri` is not null
    // where it is opened below.
    const Navigation verdict = decide_navigation(uri ? uri : "");
    // A new window is not allowed even for our own address; such a request ends at the ignore
    // below, and the page stays in this one view.
    if (verdict == Navigation::allow && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // Without the user's own click or key press the link is dropped, so a script can't send the
    // browser somewhere by navigating.
    if (verdict == Navigation::open_externally && webkit_navigation_action_is_user_gesture(action)) {
        static_cast<GtkShell*>(self_ptr)->opener_.open(uri);
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean GtkShell::on_delete(GtkWidget*, GdkEvent*, gpointer self_ptr) {
    auto* self = static_cast<GtkShell*>(self_ptr);
    // Both ways return TRUE, which stops GTK from destroying the window: `window_` and `view_`
    // stay valid while the loop winds down.
    if (self->handlers_.on_close_requested()) return TRUE;
    self->request_exit(0);
    return TRUE;
}

gboolean GtkShell::on_end_signal(gpointer self_ptr) {
    // GLib calls this from the main loop, not from inside the signal handler, so ordinary code is
    // allowed here.
    static_cast<GtkShell*>(self_ptr)->handlers_.on_end_signal();
    // Keeps the source for further signals, and for `run`, which removes it by its id.
    return G_SOURCE_CONTINUE;
}

gboolean GtkShell::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self_ptr) {
    auto* self = static_cast<GtkShell*>(self_ptr);
    // The second press of a double click also arrives as an event of a different type, which isn't
    // recorded.
    if (event->type == GDK_BUTTON_PRESS) {
        self->last_press_ = {event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                             event->time, true};
    }
    // The event must travel on to the page, whose mouse handler is what asks for the drag.
    return FALSE;
}

gboolean GtkShell::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self_ptr) {
    auto* self = static_cast<GtkShell*>(self_ptr);
    // This event also comes when the window just moves. A move at 800x600 tells the page nothing;
    // a change to 801x600 sends one event.
    if (event->width != self->last_width_ || event->height != self->last_height_) {
        self->last_width_ = event->width;
        self->last_height_ = event->height;
        if (self->listened_.contains("vy://window-resized")) self->dispatch_to_page("vy://window-resized", "null");
    }
    return FALSE;
}

gboolean GtkShell::on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self_ptr) {
    auto* self = static_cast<GtkShell*>(self_ptr);
    // The window is not maximizable: a maximize from the window manager is undone.
    if (!self->config_.window.maximizable && (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED)) {
        gtk_window_unmaximize(GTK_WINDOW(widget));
    }
    return FALSE;
}

// Builds the menu first and then the indicator that shows it. The order of `tray_items` matters:
// the first one is also what a middle click activates.
void GtkShell::build_tray() {
    GtkWidget* menu = gtk_menu_new();
    GtkWidget* first_item = nullptr;
    for (const TrayItem& item : config_.tray_items) {
        GtkWidget* w = gtk_menu_item_new_with_label(item.text.c_str());
        // The item carries its own copy of the id, freed together with it, and the activate
        // handler reads it back from there.
        g_object_set_data_full(G_OBJECT(w), "vy-id", g_strdup(item.id.c_str()), g_free);
        g_signal_connect(w, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer self) {
                             static_cast<GtkShell*>(self)->handlers_.on_tray_item(
                                 static_cast<const char*>(g_object_get_data(G_OBJECT(mi), "vy-id")));
                         }),
                         this);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
        if (!first_item) first_item = w;
    }
    gtk_widget_show_all(menu);
    // Created by type, since the library's own constructor would make a plain indicator without
    // the replaced fallback.
    indicator_ = APP_INDICATOR(g_object_new(tray_indicator_get_type(), "id", config_.app_id.c_str(), "category",
                                            "ApplicationStatus", "icon-name", "applications-games", nullptr));
    // A new indicator is passive, and hosts normally hide it until it is set active.
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    app_indicator_set_menu(indicator_, GTK_MENU(menu));
    // The indicator protocol reports no left click; its "secondary activate" (middle click) restores the
    // window, on an indicator host and on an older tray alike.
    if (first_item) app_indicator_set_secondary_activate_target(indicator_, first_item);
}

// Sets up the window, then the web context and the scripts, then the view made from them, and the
// tray last. The view takes its context and content manager at construction, so both have to be
// complete objects before it. No page is loaded here; `run` does that once the handlers are ready.
Result<void> GtkShell::build() {
    const WindowSpec& spec = config_.window;
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), spec.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), spec.width, spec.height);
    GdkGeometry hints{};
    hints.min_width = spec.min_width;
    hints.min_height = spec.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_decorated(GTK_WINDOW(window_), spec.decorated);
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    gtk_window_set_role(GTK_WINDOW(window_), spec.label.c_str());

    // The context takes its own reference, so the one made here is given back right after. The
    // same holds below for the context, the content manager and the scripts.
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", config_.data_dir.c_str(), "base-cache-directory", config_.cache_dir.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // Has to be registered before the page is loaded, as every page file is served by this
    // callback.
    webkit_web_context_register_uri_scheme(context, std::string(page_scheme).c_str(), on_scheme, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Makes the page a secure context, like one served over https; browser features limited to
    // such contexts would be missing otherwise.
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(page_scheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(page_scheme).c_str());

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The name "vy" occurs three times and must agree: here, in the signal's detail on the next
    // line, and as `messageHandlers.vy` in the page script.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "vy", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::vy", G_CALLBACK(on_message), this);
    // Turns the script's function expression into a call. Quoting makes the key a string literal,
    // giving text of the form ((key) => {...})("...");
    const std::string bridge_source = std::string(page_bridge_script) + "(" + json::quote(bridge_key_) + ");";
    WebKitUserScript* bridge = webkit_user_script_new(bridge_source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, bridge);
    webkit_user_script_unref(bridge);
    if (config_.test_script) {
        gchar* source = nullptr;
        if (!g_file_get_contents(config_.test_script->c_str(), &source, nullptr, nullptr)) {
            return Error("test script unreadable: " + config_.test_script->string());
        }
        // A test driver posts raw messages of its own, so it is handed the key.
        const std::string keyed_source = "const __VY_BRIDGE_KEY__ = " + json::quote(bridge_key_) + ";\n" + source;
        // Runs at document end, when the bridge, injected at document start, is in place and the
        // document has been parsed.
        WebKitUserScript* test = webkit_user_script_new(keyed_source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, test);
        webkit_user_script_unref(test);
        g_free(source);
    }

    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    g_object_unref(context);
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);

    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    // Connected on the view, not the window, because the view fills the window and receives the
    // presses.
    g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
    build_tray();
    return ok();
}

}  // namespace

void forget_inspector_switches() {
    // WebKit takes the address of a remote inspector from these variables, so they must go before
    // the first web context is made. The change applies to the whole process and belongs before
    // threads that may read the environment.
    for (const char* name : {"WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER"}) ::unsetenv(name);
}

Result<std::unique_ptr<Shell>> make_shell(ShellConfig config, ShellHandlers& handlers) {
    // This form reports a missing display instead of ending the process, so the caller can show
    // the error. It has to succeed before `build` creates any widget.
    if (!gtk_init_check(nullptr, nullptr)) return Error("no display: the window cannot be opened");
    auto shell = std::make_unique<GtkShell>(std::move(config), handlers);
    if (auto built = shell->build(); !built) return std::move(built).error();
    return std::unique_ptr<Shell>(std::move(shell));
}

}  // namespace vy::platform

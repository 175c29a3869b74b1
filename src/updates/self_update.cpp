#include "src/updates/self_update.h"

#include "src/core/own_temporaries.h"

#include "manifest/hashing.h"
#include "platform/file_ops.h"
#include "platform/folder_access.h"
#include "platform/process.h"
#include "platform/self_replace.h"
#include "records/command_results.h"
#include "records/http_status.h"
#include "records/unicode_text.h"
#include "src/core/app_handle.h"
#include "src/core/blocking_task.h"
#include "src/core/config_store.h"
#include "src/core/endpoints.h"
#include "src/core/error_context.h"
#include "src/core/try_permit.h"
#include "src/net/http_client.h"
#include "src/updates/signed_fetch.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <semaphore>
#include <utility>

namespace vy {
namespace {

constexpr const char* release_not_fetched = "запрос launcher.json";
constexpr const char* release_http_error = "launcher.json: HTTP";
constexpr const char* release_not_read = "чтение launcher.json";
constexpr const char* signature_not_fetched = "запрос подписи launcher.json";
constexpr const char* signature_http_error = "launcher.json.sig: HTTP";
constexpr const char* signature_not_read = "чтение подписи";
constexpr const char* signature_invalid = "подпись launcher.json неверна: ";
constexpr const char* release_not_json = "launcher.json: неверный JSON";
constexpr const char* untrusted_source = "недоверенный источник обновления: ";
constexpr const char* bad_digest_text = "launcher.json: некорректный sha256";
constexpr const char* no_program_path = "определение пути текущего exe";
constexpr const char* no_program_folder = "у текущего exe нет родительской папки";
constexpr const char* download_http_error = "обновление: HTTP";
constexpr const char* download_broke_off = "обрыв загрузки обновления";
constexpr const char* hashing_failed = "хеширование скачанного обновления";
constexpr const char* digest_mismatch =
    "контрольная сумма обновления не совпала — обновление отменено, текущая версия не тронута";
constexpr const char* far_too_long =
    "загрузка обновления намного больше заявленного размера — обновление отменено, текущая версия не тронута";
constexpr const char* replace_failed = "замена исполняемого файла";
constexpr const char* restart_failed = "перезапуск лаунчера: ";

bool is_error_status(int status) { return status >= 400 && status <= 599; }

// The release description and its signature are a few hundred bytes; nothing longer is kept.
constexpr std::uint64_t release_file_limit = 1024 * 1024;

std::uint64_t version_piece(std::string_view piece) {
    const std::string trimmed = text::trim_white_space(piece);
    std::string_view digits = trimmed;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return 0;
    return value;
}

// A request of the update that the server refused is told by its status, one that got no reply or whose reply
// could not be had as the update server's silence, whichever request met it; any other failure as it came.
Error as_told_by_the_server(Error failure) {
    if (failure.http_status() != 0) return std::move(failure).with_kind(ErrorKind::update_refused);
    const ErrorKind kind = failure.kind();
    if (kind != ErrorKind::no_reply && kind != ErrorKind::reply_unread) return failure;
    return std::move(failure).with_kind(ErrorKind::update_unreachable);
}

// The one rule for where the program comes from: the description's address and every redirect on the way.
Error untrusted_update_source(std::string_view url) {
    return Error(untrusted_source + std::string(url)).with_kind(ErrorKind::update_invalid);
}

Error unwritable(Error failure) { return std::move(failure).with_kind(ErrorKind::update_unwritable); }
Error folder_unwritable(Error failure) { return std::move(failure).with_kind(ErrorKind::update_folder_unwritable); }

// The end of a download that failed before its hash was taken: nothing half-written stays, and the page
// sees the operation end.
Error abandon_download(Error failure, const platform::Folder& folder, platform::StreamFile& file, std::string_view temp,
                       const ProgressState& state, const ProgressSink& sink) {
    // Only the file this download wrote: whatever bears its name by now is not its to remove.
    if (file.is_open()) (void)folder.discard(file, temp);
    (void)file.close();
    sink(progress_snapshot(state, false, true));
    return failure;
}

}  // namespace

std::uint64_t launcher_download_cap(std::uint64_t size) {
    if (size == 0) return launcher_download_cap_without_size;
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    if (size > (most - launcher_download_slack) / 2) return most;
    return 2 * size + launcher_download_slack;
}

VersionTriple parse_version(std::string_view version) {
    const std::string whole = text::trim_white_space(version);
    std::uint64_t pieces[3] = {0, 0, 0};
    std::string_view rest = whole;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t dot = rest.find('.');
        pieces[i] = version_piece(rest.substr(0, dot));
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    return VersionTriple{pieces[0], pieces[1], pieces[2]};
}

bool compare_versions(std::string_view a, std::string_view b) { return parse_version(a) > parse_version(b); }

Result<std::optional<LauncherRelease>> check_launcher_release(const HttpClient& client, const Endpoints& endpoints,
                                                              const Clock& clock, std::chrono::milliseconds limit) {
    const std::string& url = endpoints.launcher_release_url;
    SignedFetch fetch;
    fetch.body = {url, release_file_limit, release_not_fetched, release_http_error, release_not_read};
    fetch.signature = {signature_url_of(url), release_file_limit, signature_not_fetched, signature_http_error,
                       signature_not_read};
    fetch.highest_refused_status = 599;
    fetch.whole_limit = limit;
    fetch.signature_refused = [](std::string reason) {
        return Error(signature_invalid + reason).with_kind(ErrorKind::update_unsigned);
    };
    auto body = fetch_signed(client, clock, fetch, endpoints.manifest_public_key);
    if (!body) return as_told_by_the_server(std::move(body).error());

    const auto invalid = [](Error failure) { return std::move(failure).with_kind(ErrorKind::update_invalid); };
    auto release = deserialize_launcher_release(*body);
    if (!release) return invalid(std::move(release).error().wrap(release_not_json));
    if (!is_trusted_url(release->exe_url, endpoints)) return untrusted_update_source(release->exe_url);
    // The digest is compared with the download's as written: upper case, which could never match, is refused
    // here as the game manifest refuses it, before anything is downloaded.
    if (!is_sha256_hex(release->sha256)) return invalid(Error(bad_digest_text));
    if (!compare_versions(release->version, launcher_version)) return std::optional<LauncherRelease>();
    return std::optional<LauncherRelease>(std::move(*release));
}

Result<std::optional<LauncherRelease>> check_launcher_release(const Services& services,
                                                              std::chrono::milliseconds limit) {
    return check_launcher_release(services.http_client, services.endpoints, *services.clock, limit);
}

std::string exe_stem_or_default(const std::filesystem::path& program) {
    if (!program.has_filename()) return temp_stem_fallback;
    return text::from_utf8_lossy(program.stem().string());
}

TickerTask self_update_ticker(std::shared_ptr<ProgressState> state, ProgressSink sink) {
    return progress_ticker(std::move(sink), std::move(state), nullptr, FirstReport::after_interval,
                           self_update_interval);
}

Result<DownloadedUpdate> download_launcher_update(const HttpClient& client, const Endpoints& endpoints,
                                                  const LauncherRelease& release,
                                                  const platform::Folder& folder, std::string_view temp,
                                                  const ProgressSink& sink, std::shared_ptr<Clock> clock) {
    const Clock& time = *clock;
    auto state = std::make_shared<ProgressState>("download", release.size, 1, std::move(clock));
    set_current(*state, self_update_current_text);
    TickerTask ticker = self_update_ticker(state, sink);

    const std::string url = cache_bust_url(release.exe_url, time.wall_now());
    std::optional<Error> failure;
    platform::StreamFile file;
    HttpStreamHandler handler;
    handler.on_head = [&](const HttpResponseHead& head) {
        // A redirect that is the final reply is one the client would not follow: it leads off the trusted hosts.
        if (head.status >= 300 && head.status <= 399) {
            failure = untrusted_update_source(head.header("location").value_or(""));
            return false;
        }
        if (is_error_status(head.status)) {
            failure =
                as_told_by_the_server(refused_status(download_http_error, static_cast<std::uint16_t>(head.status)));
            return false;
        }
        auto created = path_context(folder.open_temporary(temp, false), ContextKind::create, folder.joined(temp));
        if (!created) {
            failure = unwritable(std::move(created).error());
            return false;
        }
        file = std::move(*created);
        return true;
    };
    handler.on_chunk = [&](std::string_view chunk) {
        if (auto written = file.write(chunk); !written) {
            failure = unwritable(std::move(written).error());
            return false;
        }
        const std::uint64_t processed = state->processed.fetch_add(chunk.size()) + chunk.size();
        // The digest judges the program; the size only keeps a server from sending without end.
        if (processed > launcher_download_cap(release.size)) {
            failure = Error(far_too_long).with_kind(ErrorKind::update_mismatch);
            return false;
        }
        return true;
    };

    HttpRequest request = HttpRequest::get(url);
    request.total_timeout(launcher_download_limit).idle_read_timeout(launcher_download_idle_limit);
    request.redirects_only_where([&endpoints](std::string_view hop) { return is_trusted_url(hop, endpoints); });
    auto streamed = client.stream(request, handler);
    if (!streamed) {
        // A refusal of our own (status, file) stands over the transfer's text.
        if (!failure) {
            failure = as_told_by_the_server(std::move(streamed).error().wrap(context_text(ContextKind::download, url)));
        }
    } else if (!failure && streamed->end == HttpStreamOutcome::End::failed) {
        Error broke_off =
            streamed->body_error ? streamed->body_error->wrap(download_broke_off) : Error(download_broke_off);
        failure = std::move(broke_off).with_kind(ErrorKind::update_broke_off);
    }
    if (!failure) {
        if (auto flushed = file.flush(); !flushed) failure = unwritable(std::move(flushed).error());
    }
    ticker.stop();

    if (failure) return abandon_download(std::move(*failure), folder, file, temp, *state, sink);

    // The digest is taken of the open file, the one that will be placed: the name may have been swapped since.
    auto digest = run_blocking([&]() -> Result<std::string> {
        if (auto rewound = file.rewind_for_reading(); !rewound) return std::move(rewound).error();
        return sha256_stream(file);
    });
    if (!digest) return std::move(digest).error();
    if (!*digest) {
        return abandon_download(unwritable(std::move(*digest).error().wrap(hashing_failed)), folder, file, temp, *state,
                                sink);
    }
    if (**digest != release.sha256) {
        return abandon_download(Error(digest_mismatch).with_kind(ErrorKind::update_mismatch), folder, file, temp,
                                *state, sink);
    }
    return DownloadedUpdate{std::move(state), std::move(file)};
}

Result<void> self_replace_task(const platform::Folder& folder, platform::StreamFile& file, std::string_view temp,
                               std::string_view program) {
    // The placing takes the new program whole to the disk before it takes the old one's name.
    return platform::replace_program_file(folder, file, temp, program);
}

Result<void> apply_launcher_update(const Services& services, AppHandle& app, const ProgramLocator& locate) {
    // One launcher update at a time: a second would write the same temporary file under the first.
    static std::binary_semaphore running{1};
    const TryPermit permit(running);
    if (!permit.held()) return Error(self_update_busy_text);

    auto release = check_launcher_release(services);
    if (!release) return std::move(release).error();
    if (!*release) return Error(update_unavailable_text).with_kind(ErrorKind::update_unavailable);

    const ProgressSink sink = progress_sink(app);

    auto program = locate();
    if (!program) return std::move(program).error().wrap(no_program_path);
    const std::filesystem::path folder_path = program->parent_path();
    if (folder_path.empty() || !program->has_filename()) return Error(no_program_folder);
    const std::string program_name = program->filename().native();
    const std::string temp = self_update_temp(exe_stem_or_default(*program));

    // Proves that the folder can be written before anything is downloaded. The folder is held from here on:
    // the temporary, its mode and its rename are all reached beneath it, never through a link.
    auto folder = platform::Folder::open(folder_path);
    {
        auto probe = folder ? folder->open_temporary(temp, false) : Result<platform::StreamFile>(folder.error());
        const Result<void> writable = probe ? folder->discard(*probe, temp) : Result<void>(probe.error());
        if (!writable) {
            return folder_unwritable(Error("нет прав на запись в папку лаунчера (" + folder_path.string() +
                                        "). Переместите лаунчер в обычную папку (Загрузки, Рабочий стол, папка игры) "
                                        "и обновите снова. Причина: " +
                                        writable.error().display(),
                                    writable.error()));
        }
    }

    auto downloaded = download_launcher_update(services.http_client, services.endpoints, **release, *folder, temp,
                                               sink, services.clock);
    if (!downloaded) return std::move(downloaded).error();

    auto replaced = run_blocking([&] { return self_replace_task(*folder, downloaded->file, temp, program_name); });
    if (!replaced) return std::move(replaced).error();
    if (!*replaced) return unwritable(std::move(*replaced).error().wrap(replace_failed));
    (void)downloaded->file.close();
    sink(progress_snapshot(*downloaded->progress, false, true));

    if (auto restarted = app.restart(*program); !restarted) {
        return Error(restart_failed + restarted.error().display(), restarted.error());
    }
    return ok();
}

Result<std::optional<SelfUpdateInfo>> check_self_update(const Services& services) {
    auto release = check_launcher_release(services);
    if (!release) return std::move(release).error();
    if (!*release) return std::optional<SelfUpdateInfo>();
    return std::optional<SelfUpdateInfo>(SelfUpdateInfo{(*release)->version, launcher_version});
}

Result<void> apply_self_update(const Services& services, AppHandle& app) {
    return apply_launcher_update(services, app, [] { return platform::current_executable_path(); });
}

}  // namespace vy

#include "src/updates/download_file.h"

#include "manifest/entry_filters.h"
#include "manifest/hashing.h"
#include "manifest/launcher_names.h"
#include "manifest/safe_path.h"
#include "platform/file_ops.h"
#include "platform/file_stream.h"
#include "records/http_status.h"
#include "src/core/error_context.h"

#include <zstd.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <system_error>

namespace vy {
namespace {

namespace fs = std::filesystem;

// A run flushes the folders of all its files once, before it answers: its removals too.
constexpr auto in_batch = platform::Flush::with_batch;

// The first byte offset of "bytes START-END/TOTAL", or none.
std::optional<std::uint64_t> content_range_start(const HttpResponseHead& head) {
    auto value = head.header("content-range");
    if (!value) return std::nullopt;
    std::string_view text = *value;
    if (!text.starts_with("bytes ")) return std::nullopt;
    text.remove_prefix(6);
    std::uint64_t start = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), start);
    if (ec != std::errc() || end == text.data() + text.size() || *end != '-') return std::nullopt;
    return start;
}

// Bytes of the file counted as done, or counted back: the run's progress and the worker's share of its
// queue move together.
void count_brought(const FileJob& job, std::uint64_t bytes) {
    job.progress.processed += bytes;
    if (job.progress.queue) job.progress.queue->brought(job.worker, bytes);
}
void count_taken_back(const FileJob& job, std::uint64_t bytes) {
    job.progress.processed -= bytes;
    if (job.progress.queue) job.progress.queue->taken_back(job.worker, bytes);
}

// The causes the player reads are said in both languages, as the disk's are: the page shows them as they come.
Error mismatch_after_download(const std::string& path) {
    return Error(path + ": контрольная сумма не совпала после загрузки / checksum mismatch after download");
}

Error found_nowhere(const std::string& path) {
    return Error(path + ": не найден ни в одном источнике / not found in any source");
}

// The most bytes a body may bring. Without `csize` a zstd body's length is unknown, and a small or
// incompressible file packs larger than itself: the bound is what zstd can produce for `size`.
std::uint64_t body_limit(const FileEntry& entry, std::uint64_t expected) {
    if (is_zstd_entry(entry) && !entry.csize) return std::max<std::uint64_t>(expected, ZSTD_compressBound(entry.size));
    return expected;
}

// The longest one transfer of `bytes` may take, so that a server that sends a byte now and then, just inside
// the idle limit, still comes to an end: ten minutes, and the bytes at 32 KiB/s.
std::chrono::milliseconds transfer_limit(std::uint64_t bytes) {
    constexpr std::uint64_t slowest_rate = 32 * 1024;  // bytes per second
    constexpr std::uint64_t most_seconds = std::uint64_t{1} << 40;
    const std::uint64_t seconds = std::min(bytes / slowest_rate, most_seconds);
    return std::chrono::minutes(10) + std::chrono::seconds(static_cast<std::int64_t>(seconds));
}

// One file's transfer state across its requests.
class Transfer {
public:
    Transfer(const FileJob& job, const FileEntry& entry, std::string temp, std::uint64_t expected)
        : job_(job),
          entry_(entry),
          temp_(std::move(temp)),
          expected_(expected),
          limit_(body_limit(entry, expected)),
          resumable_(job.resumable.contains(path_key(entry.path))) {}

    enum class Outcome { body_complete, cancelled };

    // The temporary the body went to, still open after body_complete: what is hashed and placed.
    platform::StreamFile& file() { return file_; }
    // A temporary that never got a byte goes with a failed or cancelled run: nothing is left to resume.
    void drop_if_empty() {
        if (!file_.is_open()) return;
        if (auto length = file_.length(); length && *length == 0) (void)job_.folder.discard(file_, temp_, in_batch);
    }

    // Resumes what is on disk and fetches the rest.
    Result<Outcome> run(const std::vector<std::string>& urls) {
        // The temporary is looked up once and held to the end: a partial the launcher noted as its own (a
        // regular file with one name) is resumed, anything else at its name goes and the file starts empty.
        auto opened = path_context(job_.folder.open_temporary(temp_, resumable_), ContextKind::create,
                                   job_.folder.path_of(temp_));
        if (!opened) return std::move(opened).error();
        file_ = std::move(*opened);
        auto length = file_.length();
        if (!length) return written_failure(std::move(length).error());
        have_ = *length;
        // Longer than the file: none of it can be right.
        if (have_ > expected_) {
            if (auto emptied = file_.truncate(0); !emptied) return written_failure(std::move(emptied).error());
            have_ = 0;
        }
        if (have_ > 0) {
            count_brought(job_, have_);
            job_.progress.resumed += have_;
            if (have_ == expected_) return Outcome::body_complete;
        }
        if (urls.empty()) return found_nowhere(entry_.path);
        for (std::size_t i = 0; i < urls.size(); ++i) {
            const bool last = i + 1 == urls.size();
            bool restarted = false;
            for (;;) {
                auto attempt = request(urls[i]);
                if (!attempt) return std::move(attempt).error();
                const int status = attempt->head.status;
                if (status == 0 && job_.control.cancelled.load()) return Outcome::cancelled;
                if (attempt->restart_from_zero && !restarted) {
                    // 416, or a 206 that does not continue our file: the whole file again, same source.
                    if (auto emptied = file_.truncate(0); !emptied) return written_failure(std::move(emptied).error());
                    drop_resumed();
                    restarted = true;
                    continue;
                }
                if (attempt->taken) return finish_body(*attempt);
                if (status == 404 && !last) break;
                return Error(entry_.path + ": HTTP " + status_with_reason(static_cast<std::uint16_t>(status)));
            }
        }
        return found_nowhere(entry_.path);  // not reached: the last URL decides
    }

private:
    struct Attempt {
        HttpResponseHead head;
        HttpStreamOutcome::End end = HttpStreamOutcome::End::complete;
        std::optional<Error> body_error;
        bool taken = false;              // a 2xx whose body went to the temporary
        bool restart_from_zero = false;  // drop what we have and ask again without a range
    };

    Result<Attempt> request(const std::string& url) {
        HttpRequest req = HttpRequest::get(url)
                              .connect_limit(job_.options.connect_timeout)
                              .idle_read_timeout(job_.options.idle_timeout)
                              .total_timeout(transfer_limit(expected_ - std::min(have_, expected_)));
        if (have_ > 0) req.from_offset(have_);

        Attempt attempt;
        failure_.reset();
        cancelled_ = false;
        oversize_ = false;
        received_ = 0;

        HttpStreamHandler handler;
        handler.on_head = [&](const HttpResponseHead& head) { return take_head(head, attempt); };
        handler.on_chunk = [&](std::string_view chunk) { return take_chunk(chunk); };
        handler.should_stop = [&] { return job_.control.cancelled.load(); };

        auto sent = job_.client.stream(req, handler);
        if (!sent) {
            if (job_.control.cancelled.load()) return attempt;  // status 0: ended by the cancellation
            return std::move(sent).error().wrap(context_text(ContextKind::download, entry_.path));
        }
        attempt.head = sent->head;
        attempt.end = sent->end;
        attempt.body_error = std::move(sent->body_error);
        if (sent->end == HttpStreamOutcome::End::stopped && !attempt.taken) attempt.head.status = 0;
        if (failure_) return std::move(*failure_);
        return attempt;
    }

    // The resumed part goes; nothing of this run's transfers has been written to the file yet.
    void drop_resumed() {
        count_taken_back(job_, have_);
        job_.progress.resumed -= have_;
        have_ = 0;
    }

    // One reply's head: whether its body is taken, appended to what is on disk or from the start.
    bool take_head(const HttpResponseHead& head, Attempt& attempt) {
        const int status = head.status;
        if (have_ > 0 && status == 416) {
            attempt.restart_from_zero = true;
            return false;
        }
        if (status < 200 || status > 299) return false;
        const bool append = status == 206 && have_ > 0 && content_range_start(head) == have_;
        if (status == 206 && have_ > 0 && !append) {
            attempt.restart_from_zero = true;
            return false;
        }
        if (!append && have_ > 0) drop_resumed();  // the server sends the whole file
        auto placed = append ? file_.seek(have_) : file_.truncate(0);
        if (!placed) {
            failure_ = written_failure(std::move(placed).error());
            return false;
        }
        attempt.taken = true;
        return true;
    }

    // One arriving piece of the body.
    bool take_chunk(std::string_view chunk) {
        if (job_.control.cancelled.load()) {
            cancelled_ = true;
            return false;
        }
        if (have_ + received_ + chunk.size() > limit_) {
            // More than the manifest promises: never let it fill the disk.
            oversize_ = true;
            return false;
        }
        if (auto w = file_.write(chunk); !w) {
            failure_ = written_failure(std::move(w).error());
            return false;
        }
        received_ += chunk.size();
        count_brought(job_, chunk.size());
        return true;
    }

    Result<Outcome> finish_body(Attempt& attempt) {
        using End = HttpStreamOutcome::End;
        if (cancelled_ || (attempt.end == End::stopped && !oversize_)) {
            (void)file_.flush();
            return Outcome::cancelled;
        }
        if (oversize_) {
            (void)job_.folder.discard(file_, temp_, in_batch);
            file_ = platform::StreamFile();
            return mismatch_after_download(entry_.path);
        }
        if (attempt.end == End::failed) {
            Error cause = attempt.body_error ? std::move(*attempt.body_error) : Error("the body broke off");
            // The page says it in its own words: the launcher's alone is Russian.
            return std::move(cause).wrap("обрыв загрузки").with_kind(ErrorKind::download_broke_off);
        }
        if (auto f = file_.flush(); !f) return written_failure(std::move(f).error());
        return Outcome::body_complete;
    }

    // A write to the temporary that failed (a full disk, most often), with its path.
    Error written_failure(Error cause) const {
        return with_context(std::move(cause), context_text(ContextKind::write, job_.folder.path_of(temp_)));
    }

    const FileJob& job_;
    const FileEntry& entry_;
    const std::string temp_;
    const std::uint64_t expected_;
    const std::uint64_t limit_;
    const bool resumable_;
    std::uint64_t have_ = 0;

    // Per request.
    platform::StreamFile file_;
    std::optional<Error> failure_;
    bool cancelled_ = false;
    bool oversize_ = false;
    std::uint64_t received_ = 0;
};

// The final placement; a link out of the folder in its way is refused in the player's words.
Error place_error(const std::string& path, Error cause) {
    if (is_link_out_of_game_folder(cause)) return cause;
    return replace_error(path, cause);
}

// The file about to be placed, as it is open: runnable when it is the launch program before its new name
// exists, so no road (a resume, a repair, a restart, a power cut) can find the program placed but not runnable.
// The placing itself takes the file whole to the disk before the name.
Result<void> ready_to_place(const FileJob& job, const FileEntry& entry, platform::StreamFile& finished,
                            std::string_view name) {
    if (job.program.names(entry.path)) {
        if (auto runnable = finished.make_runnable(); !runnable)
            return with_context(std::move(runnable).error(),
                                context_text(ContextKind::write, job.folder.path_of(name)));
    }
    return ok();
}

// `finished` (open at `name`) ready and put in place of the entry's file.
Result<void> place_finished(const FileJob& job, const FileEntry& entry, platform::StreamFile& finished,
                            std::string_view name) {
    if (auto ready = ready_to_place(job, entry, finished, name); !ready) return ready;
    // The run flushes the folders of all its files once, before it answers.
    if (auto r = job.folder.place_in_batch(finished, name, entry.path); !r)
        return place_error(entry.path, std::move(r).error());
    return ok();
}

// Checks the complete download, as the file open since it was written, then places that file
// unless a preserved copy exists.
Result<void> check_and_place(const FileJob& job, const FileEntry& entry, const std::string& temp,
                             platform::StreamFile& downloaded) {
    const GameFolder& folder = job.folder;
    const bool keep_existing = is_preserved(entry) && folder.info(entry.path, true);
    if (is_zstd_entry(entry)) {
        const std::string unpack_temp = launcher_names::unpack_temp(entry.path);
        auto unpacked =
            unpack_zstd_task(job.zstd, folder, downloaded, unpack_temp, entry.path, entry.sha256, entry.size);
        if (!unpacked) return std::move(unpacked).error();
        if (!*unpacked) {
            (void)folder.discard(downloaded, temp, in_batch);
            return Error(entry.path + ": контрольная сумма не совпала после распаковки / checksum mismatch after unpacking");
        }
        platform::StreamFile& file = **unpacked;
        if (!keep_existing) {
            if (auto placed = place_finished(job, entry, file, unpack_temp); !placed) {
                (void)folder.discard(file, unpack_temp, in_batch);
                return placed;
            }
        } else {
            (void)folder.discard(file, unpack_temp, in_batch);
        }
        (void)folder.discard(downloaded, temp, in_batch);
        ++job.progress.files_done;
        return ok();
    }

    auto digest = [&]() -> Result<std::string> {
        if (auto rewound = downloaded.rewind_for_reading(); !rewound) return std::move(rewound).error();
        return sha256_stream(downloaded);
    }();
    if (!digest) return with_context(std::move(digest).error(), context_text(ContextKind::hash, entry.path));
    if (*digest != entry.sha256) {
        (void)folder.discard(downloaded, temp, in_batch);
        return mismatch_after_download(entry.path);
    }
    if (keep_existing) {
        (void)folder.discard(downloaded, temp, in_batch);
        ++job.progress.files_done;
        return ok();
    }
    if (auto placed = place_finished(job, entry, downloaded, temp); !placed) return placed;
    ++job.progress.files_done;
    return ok();
}

}  // namespace

Result<void> download_file(const FileJob& job, const FileEntry& entry) {
    const auto urls = file_urls(job.bases, job.layout, entry);
    const bool zstd = is_zstd_entry(entry);
    const std::uint64_t expected = download_size(entry);

    const auto normal = normal_relative_path(entry.path);
    if (!normal || normal->empty()) return Error("небезопасный путь в манифесте: " + entry.path);
    const std::string temp_name = launcher_names::download_temp(entry.path, zstd);
    // Each file is reached beneath the game folder: a link out of it on the way is refused at the open.
    const auto slash = normal->rfind('/');
    if (slash != std::string::npos) {
        const std::string parent = normal->substr(0, slash);
        if (auto made = job.folder.create_folders(parent); !made) {
            if (is_link_out_of_game_folder(made.error())) return link_out_of_game_folder(entry.path);
            return path_context(std::move(made), ContextKind::create, job.folder.path_of(parent));
        }
    }
    // Whatever lies at the temporaries' names (a link out included) is the launcher's to remove when it opens
    // them, never followed.
    set_current(job.progress, entry.path);

    Transfer transfer(job, entry, temp_name, expected);
    auto body = transfer.run(urls);
    if (!body) {
        transfer.drop_if_empty();
        if (is_link_out_of_game_folder(body.error())) return link_out_of_game_folder(entry.path);
        return std::move(body).error();
    }
    if (*body == Transfer::Outcome::cancelled) {
        transfer.drop_if_empty();
        return ok();
    }
    return check_and_place(job, entry, temp_name, transfer.file());
}

bool is_zstd_entry(const FileEntry& entry) { return entry.comp == FileCompression::zstd; }

std::vector<std::string> file_urls(const std::vector<std::string>& bases, ManifestLayout layout,
                                   const FileEntry& entry) {
    if (bases.empty()) return {};
    const std::string suffix = is_zstd_entry(entry) ? ".zst" : "";
    switch (layout) {
        case ManifestLayout::cas: return {bases.front() + entry.sha256 + suffix};
        case ManifestLayout::cas_sharded: {
            const std::string shard = entry.sha256.empty() ? "" : entry.sha256.substr(0, 1);
            return {bases.front() + shard + "/" + entry.sha256 + suffix};
        }
        case ManifestLayout::cas_multi: {
            std::vector<std::string> urls;
            urls.reserve(bases.size());
            for (const auto& base : bases) urls.push_back(base + entry.sha256 + suffix);
            return urls;
        }
        case ManifestLayout::path: break;
    }
    return {bases.front() + entry.path + suffix};
}

Error replace_error(std::string_view path, const Error& os_error) {
    // Denied access, or a file that the running game holds open.
    const int code = os_error.os_code();
    if (code == EACCES || code == EPERM || code == ETXTBSY || code == EBUSY)
        return Error(std::string(path) +
                     ": файл занят — закройте игру и повторите обновление / file is in use — close the game and "
                     "update again");
    return with_context(os_error, context_text(ContextKind::replace, path));
}

}  // namespace vy

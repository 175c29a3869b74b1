/*
 * Turns the two progress records into JSON objects for the page, members in declaration order, and
 * serves as the overloads compact_json calls for them. A member added to either struct stays
 * unwritten until it gets a field call here.
 */
#include "records/event_payloads.h"

namespace vy {

void write_json(json::Writer& w, const DownloadProgress& p) {
    w.begin_object()
        .field("phase", p.phase)
        .field("processed", p.processed)
        .field("total", p.total)
        .field("files_done", p.files_done)
        .field("files_total", p.files_total)
        .field("speed_bps", p.speed_bps)
        .field("eta_secs", p.eta_secs)
        .field("current", p.current)
        .field("paused", p.paused)
        .field("done", p.done)
        .end_object();
}

void write_json(json::Writer& w, const EnvProgress& p) {
    w.begin_object()
        .field("step", p.step)
        .field("processed", p.processed)
        .field("total", p.total)
        .field("message", p.message)
        .end_object();
}

}  // namespace vy

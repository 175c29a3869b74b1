#include "src/identity/device_status.h"

#include "records/command_results.h"
#include "records/site_payloads.h"
#include "src/identity/access_token.h"
#include "src/identity/device.h"
#include "src/identity/session.h"
#include "src/identity/signed_text.h"
#include "src/net/site_request.h"

namespace vy {

Result<DeviceStatus> device_status(SessionParts parts) {
    auto info = device_info(device_key_location(parts.configuration));
    if (!info) return std::move(info).error();

    DeviceStatus status{info->key_class, info->platform, false, std::nullopt, std::nullopt, std::nullopt};
    const std::optional<StoredSession> session = parts.session.session.copy();
    status.bound = session && session_device_id(session->token);
    if (session) {
        status.session_kept = std::string(secret_place_name(session->place));
    } else if (parts.services.credentials &&
               session_removal_pending(*parts.services.credentials, parts.session.session_path)) {
        // Signed out, but the keyring still keeps the old session: no start takes it, and this asks again.
        status.session_kept = std::string(session_left_place);
    }
    if (status.bound) {
        // Without a token the site's record is left out, whatever the reason.
        if (auto token = current_access_token(parts, {})) {
            const SiteLink site = site_link(parts.services, parts.configuration);
            HttpRequest request = site.get("/device");
            request.bearer(*token);
            if (auto remote = read_envelope<RemoteDevice>(site, request)) {
                status.ek_vendor = remote->ek_vendor;
                if (remote->attested_at) status.hw_class = remote->hw_class;
            }
        }
    }
    return status;
}

}  // namespace vy

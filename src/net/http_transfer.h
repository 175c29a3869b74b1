#pragma once
// The HTTP client's transfer engine: one request and its redirect hops through libcurl, with the shared DNS
// and TLS-session cache, the idle handles kept for their connections, the time limits and the caller's stop
// request. The client (src/net/http_client.h) is its only user.

#include "records/error.h"
#include "src/net/http_client.h"

#include <memory>

namespace vy::http {

class TransferEngine;

std::shared_ptr<TransferEngine> make_transfer_engine(HttpClientSettings settings);
const HttpClientSettings& engine_settings(const TransferEngine& engine);
// Sends the request and hands the reply to `handler` as it arrives (see HttpClient::stream).
Result<HttpStreamOutcome> run_transfer(TransferEngine& engine, const HttpRequest& request,
                                       const HttpStreamHandler& handler);

}  // namespace vy::http

/*
 * Routes each request by host and path: calls go to the bridge through dispatch_, other paths to
 * the embedded files. A call's answer comes back through a Responder that holds the page's respond
 * callback, and answer_call picks its way to the page: in the body, or for large byte answers
 * through shared memory under a token. The responder also holds a pointer to the server, which
 * must therefore live until its calls are answered.
 */
#include "shell/page_server.hpp"

#include <fmt/format.h>

#include <memory>

#include "base/log.hpp"
#include "shell/asset_lookup.hpp"
#include "shell/page_answer.hpp"
#include "bridge/policy/permission_table.hpp"

namespace orlavo::shell {

namespace {

PageResponse plain_response(int status, std::string_view text) {
  PageResponse response;
  response.status = status;
  response.content_type = "text/plain";
  response.body.assign(text.begin(), text.end());
  return response;
}

bridge::CallArguments call_arguments(PageRequest& request) {
  // A prefix match, so parameters after the type do not matter. The body is moved out here and
  // must not be read from the request afterwards.
  if (request.content_type.starts_with("application/octet-stream")) {
    return bridge::PayloadArguments{std::move(request.body)};
  }
  // Empty text would not be valid JSON, so a call without a body gets default arguments.
  if (request.body.empty()) {
    return bridge::JsonArguments{};
  }
  return bridge::JsonArguments{std::string(request.body.begin(), request.body.end())};
}

}  // namespace

std::string origin_of(std::string_view address) {
  const auto scheme_end = address.find("://");
  if (scheme_end == std::string_view::npos) {
    return {};
  }
  const auto host_end = address.find_first_of("/?#", scheme_end + 3);
  return std::string(address.substr(0, host_end));
}

PageServer::PageServer(std::span<const EmbeddedAsset> assets, std::string origin, std::string window_label,
                       Dispatch dispatch, ShareBytes share_bytes)
    : assets_(assets),
      origin_(std::move(origin)),
      window_label_(std::move(window_label)),
      dispatch_(std::move(dispatch)),
      share_bytes_(std::move(share_bytes)) {}

void PageServer::serve(PageRequest request, RespondToPage respond) {
  if (request.host != kPageHost) {
    respond(plain_response(404, "Not found"));
    return;
  }
  if (request.path.starts_with(kInvokePathPrefix)) {
    serve_call(std::move(request), std::move(respond));
    return;
  }
  serve_file(request, std::move(respond));
}

void PageServer::serve_call(PageRequest request, RespondToPage respond) {
  if (request.method != "POST") {
    respond(plain_response(405, "Calls are made with POST"));
    return;
  }
  // Read before the origin check, because a refusal needs the name too.
  std::string name = decode_percent_escapes(std::string_view(request.path).substr(kInvokePathPrefix.size()));
  const std::string page_origin = origin_of(request.page_address);
  // An address without "://" has an empty origin and is refused as well.
  if (page_origin != origin_) {
    respond(page_response_for(bridge::rejection_answer(bridge::acl_refusal(name))));
    return;
  }
  bridge::Call call{.name = std::move(name),
                    .arguments = call_arguments(request),
                    .window_label = window_label_,
                    .origin = page_origin,
                    .responder = bridge::Responder([this, respond = std::move(respond)](bridge::Answer answer) mutable {
                      // This moves `respond` out of the closure, so the responder serves for a
                      // single answer.
                      answer_call(std::move(answer), std::move(respond));
                    })};
  dispatch_(std::move(call));
}

void PageServer::answer_call(bridge::Answer answer, RespondToPage respond) {
  // Exactly 1 MiB still travels in the body; one byte more takes the shared path.
  if (answer.form != bridge::AnswerForm::Bytes || answer.byte_span().size() <= kSharedBytesThreshold ||
      !share_bytes_) {
    respond(page_response_for(std::move(answer)));
    return;
  }
  // fetch_add answers the previous value, so the first token is shared-1, and answers on different
  // threads never get the same one.
  std::string token = fmt::format("shared-{}", next_token_.fetch_add(1));
  // The view and the block pointer are used after the answer has moved into `kept`, which relies
  // on the move handing over the storage instead of copying it.
  const std::span<const std::uint8_t> view = answer.byte_span();
  const bridge::ByteBlock* block = answer.block.get();
  orlavo::log(orlavo::LogLevel::Debug, kPageServerLogTarget,
             fmt::format("Sharing {} bytes with the page as {}", view.size(), token));
  // Kept alive until the platform is done with the bytes, and let go as soon
  // as they have arrived; sent in the body if the shared path is not available.
  auto kept = std::make_shared<bridge::Answer>(std::move(answer));
  // The arguments avoid `kept`, since the callback takes it over in the same expression and the
  // order of evaluation is not fixed.
  share_bytes_(token, view, block,
               [token, kept = std::move(kept), respond = std::move(respond)](bool arrived) mutable {
                 if (arrived) {
                   // The length must be read before the reset lets the answer go.
                   const std::size_t length = kept->byte_span().size();
                   kept.reset();
                   respond(shared_bytes_response(token, length));
                 } else {
                   respond(page_response_for(std::move(*kept)));
                 }
               });
}

void PageServer::serve_file(const PageRequest& request, RespondToPage respond) const {
  auto asset = serve_asset(assets_, request.path);
  if (!asset) {
    respond(plain_response(500, asset.error().message));
    return;
  }
  PageResponse response;
  response.content_type = std::move(asset->content_type);
  response.body = std::move(asset->bytes);
  respond(std::move(response));
}

}  // namespace orlavo::shell

#pragma once
// Answers every request of the web view to the page's origin: POST
// /__invoke/<name> becomes a call of the bridge, everything else is a file of
// the embedded page.

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "bridge/call.hpp"
#include "shell/asset_table.hpp"
#include "shell/platform.hpp"

namespace orlavo::shell {

inline constexpr std::string_view kInvokePathPrefix = "/__invoke/";
inline constexpr std::string_view kPageHost = "localhost";
inline constexpr std::string_view kPageServerLogTarget = "orlavo::shell::page";

class PageServer {
 public:
  using Dispatch = std::function<void(bridge::Call)>;
  // Platform::share_bytes_with_page, or a stand-in.
  using ShareBytes = std::function<void(std::string token, std::span<const std::uint8_t> bytes,
                                        const bridge::ByteBlock* block, std::move_only_function<void(bool)> done)>;

  // `origin` is the page's own ("orlavo://localhost"); calls from pages of any
  // other origin are refused before they reach the bridge.
  PageServer(std::span<const EmbeddedAsset> assets, std::string origin, std::string window_label, Dispatch dispatch,
             ShareBytes share_bytes);

  void serve(PageRequest request, RespondToPage respond);

 private:
  void serve_call(PageRequest request, RespondToPage respond);
  void serve_file(const PageRequest& request, RespondToPage respond) const;
  void answer_call(bridge::Answer answer, RespondToPage respond);

  std::span<const EmbeddedAsset> assets_;
  std::string origin_;
  std::string window_label_;
  Dispatch dispatch_;
  ShareBytes share_bytes_;
  std::atomic<std::uint64_t> next_token_{1};
};

// "scheme://host" of an address, or empty when it has no "://".
std::string origin_of(std::string_view address);

}  // namespace orlavo::shell

/*
 * Answers every save request with the same general failure, leaving its arguments unread.
 */
#include "bleed/save_prepared_image.hpp"

namespace orlavo::bleed {

Result<SaveResult> save_prepared_image(std::string_view, std::string_view, PreparedImage) {
  return std::unexpected(general_failure("writer not built yet"));
}

}  // namespace orlavo::bleed

#pragma once
// The fronts of a sheet's save: the source alone (repeated in every slot) or
// the deck's pictures in order, each made with the request's size, bleed,
// fit and fill.

#include <vector>

#include "base/failure.hpp"
#include "bleed/compose/bleed_job.hpp"
#include "bleed/compose/sheet_job.hpp"
#include "bridge/bleed_arguments.hpp"
#include "bridge/sheet_arguments.hpp"

namespace orlavo::bridge {

// Whether the sheet repeats the source in every slot (no deck).
inline bool repeats_source(const SheetArguments& sheet) { return sheet.pictures.empty(); }

// Every picture of the deck read and planned as its print (before anything is
// chosen or written): kind img "The picture NAME cannot be read: WHY" for the
// first that is not a readable picture or makes no print.
Result<void> check_deck_pictures(const BleedArguments& request, const SheetArguments& sheet);

// The fronts in order. `progress` is told of the first print's rows; its stop
// ends the making of any of them.
Result<std::vector<bleed::SheetPicture>> build_sheet_fronts(const BleedArguments& request,
                                                            const SheetArguments& sheet,
                                                            bleed::BleedJob::SaveProgress progress);

}  // namespace orlavo::bridge

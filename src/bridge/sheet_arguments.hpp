#pragma once
// The sheet keys of the bleed commands: several prints of the picture laid
// out on a sheet of paper instead of one print. All optional; without
// `sheet` the command makes its one print.
//   `sheet`  a sheet's name as orlavo-batch takes it ("a4", "a3", "letter",
//            "legal", "tabloid", "sra3", "12x18", "13x19");
//   `cut`    "single" (the trims touch; when absent) or "double" (each print
//            keeps its bleed);
//   `cutter` "none" (when absent), "3-mark" or "4-mark": registration marks
//            for a cutting machine instead of the cut marks;
//   `back`   the path of the picture printed behind every print;
//   `flip`   "long" (when absent) or "short": the edge the printer turns the
//            sheet over for the back;
//   `pictures` the deck: the paths of the pictures laid in order, one a
//            slot, over as many sheets as they need (at least one; each
//            planned with the request's size, bleed, fit and fill). Without
//            it the source is repeated in every slot of one sheet.
// The sheet's cut marks follow `cropMarks` (the print itself has none).

#include <optional>
#include <string>
#include <vector>

#include "bleed/compose/sheet_job.hpp"
#include "bleed/compose/sheet_plan.hpp"
#include "bridge/argument_reader.hpp"

namespace orlavo::bridge {

struct SheetArguments {
  bleed::SheetRequest request;
  std::optional<std::string> back;
  bleed::BackRequest back_request;
  std::vector<std::string> pictures;  // empty: the source repeated
};

// Nothing when `sheet` is absent or null; `marks` is the request's crop marks.
Decoded<std::optional<SheetArguments>> read_sheet_arguments(const ArgumentReader& arguments, bool marks);

}  // namespace orlavo::bridge

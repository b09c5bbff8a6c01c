// The save dialog's type and name kept in step: a type chosen puts its
// extension on the name, a known extension typed picks its type, a name
// accepted without one takes the chosen type's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/save_type.hpp"

namespace orlavo::shell {
namespace {

// A save dialog's filters: every type first, then one a type.
const std::vector<FileDialogFilter> kFilters = {
    {"Save To", {"png", "apng", "jpg", "jpeg", "tif", "tiff", "pdf"}},
    {"PNG image", {"png", "apng"}},
    {"JPEG image", {"jpg", "jpeg"}},
    {"TIFF image", {"tif", "tiff"}},
    {"PDF document", {"pdf"}},
};

TEST(SaveType, AKnownExtensionTypedPicksItsOwnType) {
  struct Case {
    const char* name;
    std::optional<std::size_t> type;
  };
  for (const Case c : {Case{"photo-bleed.png", 1}, Case{"photo.JPEG", 2}, Case{"a.b.TiF", 3}, Case{"x.pdf", 4},
                       Case{"photo", std::nullopt}, Case{"photo.", std::nullopt}, Case{".png", std::nullopt},
                       Case{"photo.webp", std::nullopt}, Case{"/some.dir/photo", std::nullopt},
                       Case{"/photos/print.tiff", 3}}) {
    EXPECT_EQ(type_of_name(c.name, kFilters), c.type) << c.name;
  }
  // Only the first filter has it: the first.
  const std::vector<FileDialogFilter> only_all = {{"Save To", {"png", "qoi"}}, {"PNG image", {"png"}}};
  EXPECT_EQ(type_of_name("a.qoi", only_all), 0u);
}

TEST(SaveType, ATypeChosenPutsItsExtensionOnTheName) {
  struct Case {
    const char* name;
    std::size_t chosen;
    const char* expected;
  };
  for (const Case c : {
           Case{"photo-bleed.png", 2, "photo-bleed.jpg"},  // a known type's extension is replaced
           Case{"photo-bleed.jpeg", 2, "photo-bleed.jpeg"},  // the type already takes it
           Case{"photo-bleed.PNG", 1, "photo-bleed.PNG"},
           Case{"photo-bleed.jpg", 0, "photo-bleed.jpg"},  // every type: any known extension stays
           Case{"photo", 3, "photo.tif"},                  // none: added
           Case{"my.holiday", 4, "my.holiday.pdf"},        // not a type's: kept, the type's added
           Case{"", 2, ""},                                // nothing typed: nothing made up
       }) {
    EXPECT_EQ(name_for_type(c.name, kFilters, c.chosen), c.expected) << c.name << " as " << c.chosen;
  }
  EXPECT_EQ(name_for_type("photo.png", kFilters, 9), "photo.png");
}

TEST(SaveType, ANameAcceptedWithoutAKnownExtensionTakesTheChosenTypes) {
  struct Case {
    const char* path;
    std::size_t chosen;
    const char* expected;
  };
  for (const Case c : {
           Case{"/out/print", 2, "/out/print.jpg"},
           Case{"/out/print", 0, "/out/print.png"},         // every type: the first's
           Case{"/out/print.tif", 2, "/out/print.tif"},     // typed: the extension picks the type
           Case{"/out.d/print", 4, "/out.d/print.pdf"},     // a dot in a folder is no extension
           Case{"/out/print.draft", 1, "/out/print.draft.png"},
           Case{"/out/", 1, "/out/"},
       }) {
    EXPECT_EQ(path_with_type(c.path, kFilters, c.chosen), c.expected) << c.path << " as " << c.chosen;
  }
}

}  // namespace
}  // namespace orlavo::shell

// What the program carries about itself: the About window's contents and the
// licence text, the same file the package installs.

#include "shell/application_context.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#ifndef ORLAVO_SOURCE_DIR
#error "ORLAVO_SOURCE_DIR must name the source tree"
#endif

namespace orlavo::shell {
namespace {

std::string packaged_licence() {
  std::ifstream file(std::string(ORLAVO_SOURCE_DIR) + "/packaging/LICENSE", std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(ApplicationContext, TheAboutWindowCarriesTheVersionTheSiteTheLicenceAndTheLibraries) {
  const auto context = build_application_context();
  ASSERT_TRUE(context) << context.error().message;
  const AboutInfo& about = context->main_window.about;
  EXPECT_EQ(about.program_name, "Orlavo");
  EXPECT_EQ(about.version, context->package.version);
  EXPECT_EQ(about.website, "https://orlavo.app/content/orlavo/index.html");
  EXPECT_NE(about.copyright.find("GPL-3.0-or-later"), std::string::npos);

  // The licence text is the packaged file, carried in the program.
  const std::string licence = packaged_licence();
  ASSERT_FALSE(licence.empty());
  EXPECT_EQ(about.licence, licence);
  EXPECT_NE(licence.find("SPDX-License-Identifier: GPL-3.0-or-later"), std::string::npos);
  EXPECT_NE(licence.find("either version 3 of the License, or (at your option) any later"), std::string::npos);
  // The full text at the root of the source is the GPL, version 3.
  std::ifstream gpl(std::string(ORLAVO_SOURCE_DIR) + "/LICENSE");
  std::string first_line;
  std::getline(gpl, first_line);
  EXPECT_EQ(first_line, "                    GNU GENERAL PUBLIC LICENSE");

  // Every library named in the About window is named in the licence text too.
  std::size_t named = 0;
  for (const auto& [heading, lines] : about.credits) {
    for (const std::string& line : lines) {
      const std::string library = line.substr(0, line.find(" ("));
      const std::string first_word = library.substr(0, library.find(' '));
      EXPECT_NE(licence.find(first_word), std::string::npos) << line;
      ++named;
    }
  }
  EXPECT_GE(named, 20u);
}

}  // namespace
}  // namespace orlavo::shell

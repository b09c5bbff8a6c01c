#pragma once
// Reading written PDF files back without our own code: qpdf checks the
// structure and hands out objects, poppler's pdfinfo, pdfimages and pdftoppm
// read the boxes, the document information, the images and the rendered page.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "support/png_reading.hpp"
#include "support/temp_dir.hpp"

namespace orlavo::test {

struct ToolRun {
  int exit_code = -1;
  std::string out;  // standard output and standard error together
};

// The argument as one word for the shell.
inline std::string shell_word(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

inline ToolRun run_tool(const std::vector<std::string>& words) {
  std::string command;
  for (const std::string& word : words) {
    command += shell_word(word) + " ";
  }
  command += "2>&1";
  ToolRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return run;
  }
  std::array<char, 4096> chunk{};
  while (const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), pipe)) {
    run.out.append(chunk.data(), got);
  }
  const int status = ::pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// qpdf's structural check, and whether every stream decodes.
inline void expect_qpdf_check_passes(const std::string& pdf) {
  const ToolRun check = run_tool({"qpdf", "--check", pdf});
  EXPECT_EQ(check.exit_code, 0) << check.out;
  EXPECT_NE(check.out.find("No syntax or stream encoding errors found"), std::string::npos) << check.out;
}

using Box = std::array<double, 4>;  // left, bottom, right, top in points

// The page boxes pdfinfo -box reads, by name ("MediaBox", "TrimBox", ...).
inline std::optional<Box> pdf_box(const std::string& pdf, const std::string& name) {
  const ToolRun info = run_tool({"pdfinfo", "-box", pdf});
  const std::regex line(name + R"(:\s+(-?[0-9.]+)\s+(-?[0-9.]+)\s+(-?[0-9.]+)\s+(-?[0-9.]+))");
  std::smatch match;
  if (info.exit_code != 0 || !std::regex_search(info.out, match, line)) {
    return std::nullopt;
  }
  return Box{std::stod(match[1]), std::stod(match[2]), std::stod(match[3]), std::stod(match[4])};
}

inline void expect_box_near(const std::string& pdf, const std::string& name, const Box& expected) {
  const auto box = pdf_box(pdf, name);
  ASSERT_TRUE(box) << name << ": " << run_tool({"pdfinfo", "-box", pdf}).out;
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR((*box)[i], expected[i], 0.01) << name << " [" << i << "]";
  }
}

// One line of pdfinfo's document information ("Title", "Producer", ...), or nothing.
inline std::optional<std::string> pdf_info_field(const std::string& pdf, const std::string& field) {
  const ToolRun info = run_tool({"pdfinfo", "-isodates", pdf});
  std::istringstream lines(info.out);
  for (std::string text; std::getline(lines, text);) {
    if (text.rfind(field + ":", 0) == 0) {
      const auto value = text.find_first_not_of(' ', field.size() + 1);
      return value == std::string::npos ? std::string() : text.substr(value);
    }
  }
  return std::nullopt;
}

// The rows of pdfimages -list: page, num, type, width, height, color, comp,
// bpc, enc, interp, object, ID, x-ppi, y-ppi, size, ratio.
inline std::vector<std::vector<std::string>> pdf_image_list(const std::string& pdf) {
  const ToolRun list = run_tool({"pdfimages", "-list", pdf});
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(list.out);
  std::string text;
  std::getline(lines, text);  // heading
  std::getline(lines, text);  // rule
  while (std::getline(lines, text)) {
    std::istringstream words(text);
    std::vector<std::string> row;
    for (std::string word; words >> word;) {
      row.push_back(word);
    }
    if (!row.empty()) {
      rows.push_back(row);
    }
  }
  return rows;
}

// The number of the ICCBased stream that the page's image /Im0 names, or nothing.
inline std::optional<std::string> pdf_image_icc_object(const std::string& pdf) {
  const ToolRun pages = run_tool({"qpdf", "--show-pages", "--with-images", pdf});
  std::smatch image;
  if (!std::regex_search(pages.out, image, std::regex(R"(/Im0: (\d+) 0 R)"))) {
    return std::nullopt;
  }
  const ToolRun object = run_tool({"qpdf", "--show-object=" + image[1].str(), pdf});
  std::smatch profile;
  if (!std::regex_search(object.out, profile, std::regex(R"(/ICCBased (\d+) 0 R)"))) {
    return std::nullopt;
  }
  return profile[1].str();
}

// That stream's dictionary as qpdf shows it, and its data as qpdf decodes it.
inline std::string pdf_object_text(const std::string& pdf, const std::string& object) {
  return run_tool({"qpdf", "--show-object=" + object, pdf}).out;
}

inline std::vector<unsigned char> pdf_stream_data(const std::string& pdf, const std::string& object,
                                                  const TempDir& scratch) {
  const std::string out = scratch.file("stream-" + object);
  const ToolRun run = run_tool({"sh", "-c", "qpdf --show-object=" + object + " --filtered-stream-data " +
                                                shell_word(pdf) + " > " + shell_word(out)});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  return read_file_bytes(out);
}

// The first page rendered by pdftoppm at `dpi` (gray or RGB), read with libpng.
inline std::optional<DecodedPng> render_pdf_page(const std::string& pdf, std::uint32_t dpi, bool gray,
                                                 const TempDir& scratch) {
  const std::string stem = scratch.file("rendered");
  std::vector<std::string> words{"pdftoppm", "-r", std::to_string(dpi), "-png", "-singlefile"};
  if (gray) {
    words.push_back("-gray");
  }
  words.push_back(pdf);
  words.push_back(stem);
  const ToolRun render = run_tool(words);
  if (render.exit_code != 0) {
    ADD_FAILURE() << render.out;
    return std::nullopt;
  }
  return decode_png_with_libpng(read_file_bytes(stem + ".png"));
}

// The largest difference between two runs of samples of the same length.
inline int largest_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  int largest = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    largest = std::max(largest, std::abs(int{a[i]} - int{b[i]}));
  }
  return largest;
}

}  // namespace orlavo::test

// Many task commands in flight at once through the dispatcher: every call gets
// exactly one answer, the same one a lone call gets, and the memory the burst
// used is given back afterwards.

#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/command_table.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/policy/web_settings.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace orlavo::bridge {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Task commands never open a dialog nor reach a facility.
class NoDialogs final : public FileDialogs {
 public:
  // Fails the test but still returns a cancellation, so the command can finish and the test goes
  // on to report.
  std::optional<std::string> choose_file_to_open(const OpenDialog&) override {
    ADD_FAILURE() << "a task command opened a dialog";
    return std::nullopt;
  }
  std::optional<std::string> choose_file_to_save(const SaveDialog&) override {
    ADD_FAILURE() << "a task command opened a dialog";
    return std::nullopt;
  }
};

// Any use is recorded as a failure, yet the request is answered so that the call behind it does
// not stay open.
class NoFacilities final : public WindowFacilities {
 public:
  void run(std::string_view operation, const nlohmann::json&, FacilityAnswer answer) override {
    ADD_FAILURE() << "facility " << operation;
    answer(nlohmann::json(nullptr));
  }
  void open_address(const std::string&, FacilityAnswer answer) override {
    ADD_FAILURE() << "open address";
    answer(nlohmann::json(nullptr));
  }
  void open_file(const std::string&, FacilityAnswer answer) override {
    ADD_FAILURE() << "open file";
    answer(nlohmann::json(nullptr));
  }
};

// Resident memory of this process, from /proc/self/statm.
std::size_t resident_bytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) {
    // Zero stands for a figure that could not be read.
    return 0;
  }
  unsigned long size_pages = 0;
  unsigned long resident_pages = 0;
  const int read = std::fscanf(statm, "%lu %lu", &size_pages, &resident_pages);
  std::fclose(statm);
  if (read != 2) {
    return 0;
  }
  // The second field of statm counts resident pages, so 2560 pages of 4096 bytes make 10 MiB.
  return static_cast<std::size_t>(resident_pages) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

std::size_t trimmed_resident_bytes() {
  // Hands free heap memory back to the system first, so the figure is closer to what is really
  // still held.
  malloc_trim(0);
  return resident_bytes();
}

// Bytes the program holds from malloc, in every arena and in mapped blocks:
// unlike the resident figure, free memory the allocator keeps does not count.
std::size_t heap_in_use_bytes() {
  // mallinfo2 reports in size_t, so the sums do not wrap at 2 GiB as the int fields of the older
  // mallinfo can.
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

double mebibytes(std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// The highest resident figure seen while the burst runs.
class PeakSampler {
 public:
  // Sampling begins as soon as the object exists. The thread uses stop_ and peak_, which are
  // declared before thread_ and so are ready when it starts.
  PeakSampler() : thread_([this] {
      while (!stop_.load()) {
        const std::size_t now = resident_bytes();
        std::size_t seen = peak_.load();
        // A failed exchange loads the current peak into `seen`, and the loop ends once the stored
        // value is at least `now`. The peak can only rise.
        while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
        }
        // A peak that comes and goes between two samples is not seen, so the figure is a lower
        // bound.
        std::this_thread::sleep_for(2ms);
      }
    }) {}
  // The thread must be joined before the atomics it reads are destroyed, also when a test leaves
  // early.
  ~PeakSampler() { stop(); }
  PeakSampler(const PeakSampler&) = delete;
  PeakSampler& operator=(const PeakSampler&) = delete;

  // May be called again: the second call, such as the one from the destructor, finds nothing to
  // join and returns the same peak.
  std::size_t stop() {
    stop_.store(true);
    if (thread_.joinable()) {
      thread_.join();
    }
    return peak_.load();
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> peak_{0};
  std::thread thread_;
};

// Comparing `bytes` is enough for pixels because the dispatcher in this test is given no blocks to
// write into.
bool same_answer(const Answer& a, const Answer& b) { return a.form == b.form && a.json == b.json && a.bytes == b.bytes; }

// Gives pixels as a size only, to keep failure messages readable.
std::string describe(const Answer& answer) {
  return answer.form == AnswerForm::Bytes ? std::to_string(answer.bytes.size()) + " bytes" : answer.json;
}

struct Request {
  std::string command;
  std::string arguments;
};

// Sources of every common format, large and small, and some that fail.
std::vector<std::string> make_sources(const test::TempDir& dir) {
  // The large photo must stay first, since the truncated PNG below is cut from sources.front().
  std::vector<std::string> sources = {
      test::write_photo_png(dir.file("large photo.png"), 1600, 1200),
      test::write_photo_png(dir.file("small photo.png"), 64, 48),
      test::fixture("png_interlaced.png"),
      test::fixture("png_rgb16.png"),
      test::fixture("jpeg_rgb.jpg"),
      test::fixture("jpeg_cmyk.jpg"),
      test::fixture("webp_lossless.webp"),
      test::fixture("webp_alpha.webp"),
      test::fixture("tiff_rgb8_zip.tif"),
      test::fixture("tiff_rgba16_planes.tif"),
      test::fixture("bmp_rgb24.bmp"),
      test::fixture("gif_rows.gif"),
      dir.file("missing.png"),
  };
  const auto large = test::read_file_bytes(sources.front());
  // Half of the file keeps a valid start but loses the rest of the pixel data, so the failure
  // comes during decoding and not at the signature.
  test::write_file_bytes(dir.file("truncated.png"), {large.begin(), large.begin() + static_cast<long>(large.size() / 2)});
  sources.push_back(dir.file("truncated.png"));
  const auto webp = test::read_file_bytes(test::fixture("webp_lossless.webp"));
  test::write_file_bytes(dir.file("truncated.webp"), {webp.begin(), webp.begin() + static_cast<long>(webp.size() / 2)});
  sources.push_back(dir.file("truncated.webp"));
  // A little-endian TIFF signature followed by two of the four bytes of the directory offset, so
  // the file looks like a TIFF but ends inside its header.
  test::write_file_bytes(dir.file("not an image.tif"), {'I', 'I', '*', 0, 'n', 'o'});
  sources.push_back(dir.file("not an image.tif"));
  return sources;
}

std::vector<Request> requests_for(const std::vector<std::string>& sources) {
  std::vector<Request> requests;
  // Four requests for each source, in a fixed order that the test relies on: request c of source s
  // is at index s * 4 + c. The 16 sources give 64 requests.
  for (const std::string& source : sources) {
    const nlohmann::json path{{"path", source}};
    const nlohmann::json bleed{{"path", source}, {"printWidthInches", 4}, {"printHeightInches", 3}, {"bleedSizeInches", 0.125}};
    requests.push_back({"get_image_dimensions", path.dump()});
    requests.push_back({"load_image_preview_bytes", path.dump()});
    requests.push_back({"load_image_with_bleed_image_details", bleed.dump()});
    requests.push_back({"load_image_with_bleed_bytes", bleed.dump()});
  }
  return requests;
}

// What one call gets on its own, straight from the command's body.
Answer lone_answer(const Request& request, FileDialogs& dialogs) {
  // Runs the command on the calling thread without a dispatcher, so the result does not depend on
  // other calls.
  const Command* command = find_command(request.command);
  EXPECT_NE(command, nullptr) << request.command;
  const CallArguments arguments = JsonArguments{request.arguments};
  return command->body(ArgumentReader(request.command, arguments), dialogs);
}

TEST(Load, TwoHundredTaskCommandsInFlightAnswerOnceAsAloneAndGiveTheirMemoryBack) {
  constexpr std::size_t kCalls = 200;
  test::TempDir dir;
  const std::vector<std::string> sources = make_sources(dir);
  const std::vector<Request> requests = requests_for(sources);
  NoDialogs dialogs;
  NoFacilities facilities;

  std::vector<Answer> expected;
  for (const Request& request : requests) {
    expected.push_back(lone_answer(request, dialogs));
  }
  // The broken sources really fail, so the burst mixes failures in.
  for (std::size_t s = 0; s < sources.size(); ++s) {
    const bool missing = sources[s] == dir.file("missing.png");
    const bool broken = missing || sources[s].starts_with(dir.file("truncated")) || sources[s] == dir.file("not an image.tif");
    const Answer& preview = expected[s * 4 + 1];
    EXPECT_EQ(preview.form, broken ? AnswerForm::CommandError : AnswerForm::Bytes) << sources[s] << " " << describe(preview);
    for (std::size_t c = 0; missing && c < 4; ++c) {
      EXPECT_EQ(expected[s * 4 + c].json, R"x({"kind":"io","message":"No such file or directory (os error 2)"})x");
    }
  }

  struct Outcome {
    std::atomic<int> answers{0};
    std::atomic<bool> same{false};
    std::string got;  // written only when it differs, by the one answering thread
  };
  const auto outcomes = std::make_unique<Outcome[]>(kCalls);

  const std::size_t baseline = trimmed_resident_bytes();
  const std::size_t heap_before = heap_in_use_bytes();
  PeakSampler sampler;
  {
    Dispatcher dispatcher(dialogs, facilities);
    for (std::size_t i = 0; i < kCalls; ++i) {
      const std::size_t which = i % requests.size();
      Outcome& outcome = outcomes[i];
      const Answer& wanted = expected[which];
      dispatcher.dispatch(Call{.name = requests[which].command,
                               .arguments = JsonArguments{requests[which].arguments},
                               .window_label = "main",
                               .origin = std::string(bridge::kPageOrigin),
                               .responder = Responder([&outcome, &wanted](Answer answer) {
                                 const bool same = same_answer(answer, wanted);
                                 if (!same) {
                                   outcome.got = describe(answer);
                                 }
                                 outcome.same.store(same);
                                 outcome.answers.fetch_add(1);
                               })});
    }
  }  // the dispatcher finishes every call before it goes
  const std::size_t peak = sampler.stop();
  const std::size_t after = trimmed_resident_bytes();
  const std::size_t heap_after = heap_in_use_bytes();

  for (std::size_t i = 0; i < kCalls; ++i) {
    const std::size_t which = i % requests.size();
    EXPECT_EQ(outcomes[i].answers.load(), 1) << "call " << i << " " << requests[which].command;
    EXPECT_TRUE(outcomes[i].same.load()) << "call " << i << " " << requests[which].command << " "
                                         << requests[which].arguments << "\n  alone: " << describe(expected[which])
                                         << "\n  in the burst: " << outcomes[i].got;
  }

  std::cout << "resident memory: baseline " << mebibytes(baseline) << " MiB, peak " << mebibytes(peak)
            << " MiB, after " << mebibytes(after) << " MiB; heap in use before " << mebibytes(heap_before)
            << " MiB, after " << mebibytes(heap_after) << " MiB\n";
  RecordProperty("baseline_resident_bytes", std::to_string(baseline));
  RecordProperty("peak_resident_bytes", std::to_string(peak));
  RecordProperty("after_resident_bytes", std::to_string(after));
  RecordProperty("heap_in_use_before_bytes", std::to_string(heap_before));
  RecordProperty("heap_in_use_after_bytes", std::to_string(heap_after));
#if defined(__SANITIZE_ADDRESS__)
  std::cout << "memory not checked: AddressSanitizer keeps freed memory in quarantine\n";
#else
  // The resident size after the burst is reported above, not checked: what
  // the allocator keeps of its per-thread arenas follows how many workers
  // ran at once, which follows the machine's cores and load. What the
  // commands themselves keep is the heap in use: a single preview of the
  // large photo left behind would be 7 MiB.
  EXPECT_LE(heap_after, heap_before + (std::size_t{4} << 20));
#endif
}

}  // namespace
}  // namespace orlavo::bridge

#pragma once
// What orlavo-batch needs to be one task of many in a cluster engine: its
// share of a list, the class of a failure as its exit code (for the engine's
// retry policy), and a record beside each output saying from which source and
// choices it was made, so that a task run again skips what it made before.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.hpp"

namespace orlavo::batch {

// Exit codes by class, as --help and the man page list them.
inline constexpr int kExitUsage = 2;         // the command line itself is wrong
inline constexpr int kExitBadInput = 65;     // the picture or the size asked for: never retry
inline constexpr int kExitInternal = 70;     // a fault of the program
inline constexpr int kExitTransientIo = 74;  // reading or writing files: retry
inline constexpr int kExitResource = 75;     // memory ran out or a limit was met: retry with more

// The class of one file's failure (its kind and message) as its exit code.
int exit_class(std::string_view kind, std::string_view message);
// The batch's exit code from its files' classes: the one an engine should act
// on first (internal, then resource, then transient I/O, then bad input); 0
// for none.
int worst_exit_class(const std::vector<int>& classes);

// "K/N" (K below N) or "N": the shard asked for.
struct Shard {
  std::optional<std::uint32_t> index;
  std::uint32_t count = 1;
};
std::optional<Shard> parse_shard(std::string_view text);
// The task's index from the engine's own variable: SLURM_ARRAY_TASK_ID,
// JOB_COMPLETION_INDEX (Kubernetes Indexed Jobs), AWS_BATCH_JOB_ARRAY_INDEX,
// the first that is set; its name and value, or nothing.
struct EngineIndex {
  std::string variable;
  std::string value;
};
std::optional<EngineIndex> engine_index();
// A whole number of 0 or more, as written.
std::optional<std::uint32_t> parse_index(std::string_view text);
// The names whose place in the list (from 0) leaves `index` over by `count`.
std::vector<std::string> shard_of(const std::vector<std::string>& names, std::uint32_t index, std::uint32_t count);

// The record of an output: the source's size and content digest, the choices
// that shape the output, the output's size. Kept beside the output as
// ".NAME.orlavo" in its folder.
std::string record_path(const std::string& output);
// The record's text for a source and output as they are now; nothing when
// either cannot be read.
std::optional<std::string> make_record(const std::string& source, const std::string& output, std::string_view choices);
// Writes the record atomically (a temporary file renamed over it).
bool write_record(const std::string& source, const std::string& output, std::string_view choices);
// Whether the output is whole and was made from this source with these choices.
bool record_matches(const std::string& source, const std::string& output, std::string_view choices);

// Removes the hidden temporary files (".NAME.XXXXXX") that a run killed while
// writing the output left beside it; how many.
std::size_t remove_left_temporaries(const std::string& output);

// The options of a command line that shape the outputs, in a fixed order:
// everything but the sources, the output folder, the list and the options of
// how the work is run (threads, jobs, memory, shard, report, overwrite).
std::string output_choices(int argc, const char* const* argv);

}  // namespace orlavo::batch

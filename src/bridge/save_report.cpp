/*
 * Holds one report per thread: a ScopedSaveReport fills it, current_save_report() reads it, and
 * the destructor resets it to empty, not to an earlier report.
 */
#include "bridge/save_report.hpp"

#include <utility>

namespace orlavo::bridge {

namespace {

thread_local SaveReport current_report;

}  // namespace

const SaveReport& current_save_report() { return current_report; }

ScopedSaveReport::ScopedSaveReport(SaveReport report) { current_report = std::move(report); }

ScopedSaveReport::~ScopedSaveReport() { current_report = {}; }

}  // namespace orlavo::bridge

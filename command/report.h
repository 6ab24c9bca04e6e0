// The audit record of a run (--report FILE): one JSON line for every input
// found, appended as each is done, so that the record of earlier runs is
// never lost; and the summary line of a batch.
#pragma once

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "command/job.h"

namespace dcafft::command {

class Report {
 public:
  // Opens path for appending (created when missing) and reads the outputs
  // its earlier lines recorded.  False with errno set when it cannot be.
  bool Open(const std::string& path);
  // The outputs the latest earlier line for input recorded as written or
  // checked; null when there is none.
  const std::vector<OutputFile>* EarlierOutputs(const std::string& input) const;
  void Write(const Job& job);
  // Closes the file; false with errno set when anything written failed.
  bool Close();
  bool open() const { return file_ != nullptr; }

 private:
  std::FILE* file_ = nullptr;
  std::mutex lock_;
  std::map<std::string, std::vector<OutputFile>> earlier_;
};

// "dcafft: 12 converted, 1 skipped as existing, 3 failed": the counts that
// are not zero, in the order of Outcome.
std::string SummaryLine(const std::vector<size_t>& counts);

}  // namespace dcafft::command

/*
 * Keeps a file of JSON lines, one record per job, and reads the records of earlier runs back from
 * it. Open loads the old lines into earlier_ and then opens the same file for appending, so it has
 * to come before Write and EarlierOutputs. Write may run on several threads, as lock_ guards the
 * file, and a write that failed shows in the result of Close. SummaryLine stands apart and only
 * puts a run's counts into words.
 */
#include "command/report.h"

#include <dcafft/convert.h>

#include <cerrno>
#include <cmath>
#include <iterator>
#include <nlohmann/json.hpp>

#include "system/file_names.h"

using Json = nlohmann::ordered_json;

namespace dcafft::command {
namespace {

// An input's key among earlier lines: its exact bytes.
std::string KeyOf(const std::string& path) { return host::IsUtf8(path) ? "t:" + path : "b:" + host::Base64(path); }

// Gives the same key as the overload above gives for the original name, so the b: and t: marks
// must stay alike in both. pathBytes goes first, because path then holds only a display form. An
// empty key stands for a line without a path.
std::string KeyOf(const Json& line) {
  const auto bytes = line.find("pathBytes");
  if (bytes != line.end() && bytes->is_string()) return "b:" + bytes->get<std::string>();
  const auto path = line.find("path");
  return path != line.end() && path->is_string() ? "t:" + path->get<std::string>() : "";
}

Json OrNull(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

}  // namespace

const char* OutcomeName(Outcome outcome) {
  // In the order of Outcome, whose value is the index: a new outcome needs its name at the same
  // place.
  static const char* const kNames[] = {"pending", "converted", "skipped-existing", "not-final-form-text",
                                       "duplicate", "special-file", "failed"};
  return kNames[static_cast<int>(outcome)];
}

const char* StatusName(Outcome outcome) {
  switch (outcome) {
    case Outcome::kConverted: return "converted";
    case Outcome::kFailed: return "failed";
    default: return "skipped";
  }
}

bool Report::Open(const std::string& path) {
  if (std::FILE* earlier = std::fopen(path.c_str(), "rb")) {
    std::string line;
    int last = '\n';
    for (int c; (c = std::getc(earlier)) != EOF; last = c) {
      if (c != '\n') {
        line += static_cast<char>(c);
        continue;
      }
      // A line cut short by a run that was killed is not a record.
      const Json j = Json::parse(line, nullptr, false);
      line.clear();
      if (!j.is_object() || !j.contains("outputs") || !j["outputs"].is_array()) continue;
      const std::string outcome = j.value("outcome", "");
      std::vector<OutputFile> outputs;
      if (outcome == "converted" || outcome == "skipped-existing") {
        for (const Json& o : j["outputs"]) {
          if (!o.is_object() || !o.contains("path") || !o["path"].is_string()) continue;
          OutputFile file;
          file.path = o["path"].get<std::string>();
          if (o.contains("size") && o["size"].is_number_unsigned()) file.size = o["size"].get<uint64_t>();
          if (o.contains("sha256") && o["sha256"].is_string()) file.sha256 = o["sha256"].get<std::string>();
          outputs.push_back(std::move(file));
        }
      }
      // The last line about an input wins. A failed one stores an empty list, which EarlierOutputs
      // reports as null, so an older success no longer counts.
      earlier_[KeyOf(j)] = std::move(outputs);
    }
    std::fclose(earlier);
    file_ = std::fopen(path.c_str(), "ab");
    // Our first line must not continue a line a killed run left unfinished.
    if (file_ != nullptr && last != '\n') std::fputc('\n', file_);
  } else {
    file_ = std::fopen(path.c_str(), "ab");
  }
  return file_ != nullptr;
}

const std::vector<OutputFile>* Report::EarlierOutputs(const std::string& input) const {
  const auto at = earlier_.find(KeyOf(input));
  return at == earlier_.end() || at->second.empty() ? nullptr : &at->second;
}

void Report::Write(const Job& job) {
  const Input& in = job.input;
  Json j;
  j["path"] = host::Utf8Display(in.path);
  // The display text may differ from a name that is not UTF-8, so the exact bytes go along for
  // KeyOf to find the input in a later run.
  if (!host::IsUtf8(in.path)) j["pathBytes"] = host::Base64(in.path);
  j["outcome"] = OutcomeName(job.outcome);
  j["status"] = StatusName(job.outcome);
  j["reason"] = OrNull(job.reason);
  const char* verdict = in.verdict >= 0 ? dcafft_verdict_name(in.verdict) : nullptr;
  j["verdict"] = verdict != nullptr ? Json(verdict) : Json(nullptr);
  // Kept to two decimals: 0.987 is written as 0.99.
  j["confidence"] = verdict != nullptr ? Json(std::round(in.confidence * 100) / 100) : Json(nullptr);
  j["codepage"] = OrNull(job.codepage);
  j["declaredCodePage"] = job.declaredCodePage != 0 ? Json(job.declaredCodePage) : Json(nullptr);
  // Without a known identity the bytes read serve as the size. With neither it is null, so that
  // unknown and 0 stay apart.
  const bool sized = in.identity.known || job.bytesIn > 0;
  const Json size = sized ? Json(in.identity.known ? in.identity.size : job.bytesIn) : Json(nullptr);
  j["size"] = size;
  j["bytesIn"] = size;
  j["mtime"] = in.identity.known ? Json(Rfc3339(in.identity.mtimeSeconds, in.identity.mtimeNanoseconds)) : Json(nullptr);
  j["sha256"] = OrNull(job.sha256);
  Json outputs = Json::array();
  for (const OutputFile& file : job.outputs)
    outputs.push_back({{"path", host::Utf8Display(file.path)}, {"size", file.size}, {"sha256", OrNull(file.sha256)}});
  if (!job.outputs.empty()) j["output"] = host::Utf8Display(job.outputs.front().path);
  else if (job.outcome == Outcome::kConverted && job.target.empty()) j["output"] = "-";
  else j["output"] = nullptr;
  j["outputs"] = std::move(outputs);
  j["bytesOut"] = job.bytesOut;
  if (job.fullName) j["fullName"] = true;
  if (!in.duplicateOf.empty()) j["duplicateOf"] = host::Utf8Display(in.duplicateOf);
  j["seconds"] = std::round(job.seconds * 1e6) / 1e6;
  j["tool"] = std::string("dcafft ") + dcafft_version();
  j["time"] = Rfc3339Now();
  // The replace handler turns bytes that are not UTF-8 into U+FFFD, where the default one would
  // throw.
  const std::string line = j.dump(-1, ' ', false, Json::error_handler_t::replace);
  // Only the writing is locked, so threads build their records side by side. The flush hands over
  // each finished record at once, so a run that is stopped keeps it.
  std::lock_guard<std::mutex> guard(lock_);
  std::fprintf(file_, "%s\n", line.c_str());
  std::fflush(file_);
}

bool Report::Close() {
  if (file_ == nullptr) return true;
  const bool failed = std::ferror(file_) != 0;
  const int error = errno;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (failed) errno = error;
  return !failed && closed;
}

std::string SummaryLine(const std::vector<size_t>& counts) {
  // Each outcome's words for one and for more, in the order of Outcome.
  static const char* const kWords[][2] = {{"pending", "pending"},
                                          {"converted", "converted"},
                                          {"skipped as existing", "skipped as existing"},
                                          {"not Final-Form Text", "not Final-Form Text"},
                                          {"duplicate", "duplicates"},
                                          {"special file", "special files"},
                                          {"failed", "failed"}};
  static_assert(std::size(kWords) == kOutcomes);
  std::string line;
  // Starts at 1 to leave out pending. 12 converted and 1 duplicate give "12 converted, 1
  // duplicate"; with 2 the comparison yields index 1, the plural.
  for (size_t i = 1; i < kOutcomes; ++i) {
    if (counts[i] == 0) continue;
    line += (line.empty() ? "" : ", ") + std::to_string(counts[i]) + " " + kWords[i][counts[i] > 1];
  }
  return "dcafft: " + (line.empty() ? std::string("0 files") : line);
}

}  // namespace dcafft::command

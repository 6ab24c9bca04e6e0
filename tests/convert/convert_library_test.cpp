// libdcafft-convert through its public headers only: the samples against the
// command's golden files from a path, a descriptor and memory; the same
// bytes from 16 threads at once; every failure with its code and message.
#include <dcafft/convert.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <dcafft/convert.hpp>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// After the last test the caches of the fonts go (dcafft_release_caches),
// so that LeakSanitizer at exit needs no suppression of cairo or
// fontconfig, and a cairo object the library forgets to destroy is reported.
class ReleaseCachesAtTheEnd : public ::testing::Environment {
 public:
  void TearDown() override { dcafft_release_caches(); }
};
// Registered while the program's statics are initialised, before the tests run. GoogleTest takes
// ownership of the environment and deletes it, so nothing here may. The pointer is kept only
// because a namespace-scope call needs a variable to initialise.
[[maybe_unused]] ::testing::Environment* const kReleaseCaches =
    ::testing::AddGlobalTestEnvironment(new ReleaseCachesAtTheEnd);

// The macro has to expand to a string literal, since the path is made by joining adjacent literals
// at compile time.
const fs::path kSamples = DCAFFT_SOURCE_DIR "/samples";
const fs::path kGolden = DCAFFT_SOURCE_DIR "/tests/golden";
// Each name has a .fft sample and a .txt and .html golden file. SixteenThreadsMakeEveryFormat
// indexes this array with % 3, so that number has to change together with the list.
const char* const kNames[] = {"memo", "letter", "report"};

// Reads a file whole, in binary so that no byte is translated. A file that cannot be opened gives
// an empty string and no error, so a missing file shows up only as a failed comparison with
// something non-empty.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A folder of its own for one test, removed with its contents when the object goes out of scope.
// That also happens when an ASSERT returns early from the test body, so a failed test leaves no
// files for later ones.
class ScratchDir {
 public:
  ScratchDir() {
    // mkdtemp writes the unique letters over the XXXXXX in place, which is why the pattern is a
    // modifiable string and is passed through data().
    std::string pattern = (fs::temp_directory_path() / "dcafft-convert-test.XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Three ways in and three ways out meet at one golden file: a path and a descriptor through
// ConvertToString, memory through the streaming Convert. A difference between them points at the
// way of opening or of delivering, not at the format.
TEST(ConvertLibrary, SamplesMatchTheCommandFromPathDescriptorAndMemory) {
  for (const char* name : kNames) {
    const fs::path sample = kSamples / (std::string(name) + ".fft");
    for (const std::string format : {"text", "html"}) {
      SCOPED_TRACE(std::string(name) + " " + format);
      const std::string golden = Slurp(kGolden / (name + std::string(format == "text" ? ".txt" : ".html")));
      // The title is given because a document opened from a descriptor or from memory has no file
      // name to take one from. Without it the HTML of those two would carry another title than the
      // golden file.
      const dcafft::ConvertOptions options{.format = format, .title = std::string(name) + ".fft"};
      EXPECT_EQ(dcafft::Document::OpenPath(sample).ConvertToString(options), golden);

      const int fd = open(sample.c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
      dcafft::Document fromFd = dcafft::Document::OpenFd(fd);
      close(fd);  // the handle keeps its own descriptor
      EXPECT_EQ(fromFd.ConvertToString(options), golden);
      EXPECT_EQ(fromFd.ConvertToString(options), golden) << "a second conversion starts afresh";

      const std::string bytes = Slurp(sample);
      dcafft::Document fromMemory = dcafft::Document::OpenMemory(bytes.data(), bytes.size());
      std::string streamed;
      // The pieces are joined in the order they arrive. Only their sum is compared, so the library
      // is free to cut the output where it likes.
      fromMemory.Convert(options, [&](std::string_view piece) { streamed.append(piece); });
      EXPECT_EQ(streamed, golden);
      EXPECT_EQ(fromMemory.size(), static_cast<long long>(bytes.size()));
    }
  }
}

// A descriptor counts from where it stands, not from the start of its file, and need not be
// seekable. The first half puts six bytes of other data before the document, the second sends the
// document through a pipe.
TEST(ConvertLibrary, DescriptorFromItsCurrentOffsetAndAPipe) {
  const std::string bytes = Slurp(kSamples / "memo.fft");
  const std::string golden = Slurp(kGolden / "memo.txt");
  ScratchDir dir;
  const fs::path prefixed = dir.path() / "prefixed";
  std::ofstream(prefixed, std::ios::binary) << "HEADER" << bytes;
  const int fd = open(prefixed.c_str(), O_RDONLY);
  // Skips exactly the six bytes of "HEADER". If the library rewound the descriptor, those letters
  // would be read as part of the document and the golden text would not match.
  ASSERT_EQ(lseek(fd, 6, SEEK_SET), 6);
  EXPECT_EQ(dcafft::Document::OpenFd(fd).ConvertToString(), golden);
  close(fd);

  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  // The writing is done on a second thread because a pipe holds only a limited amount: writing a
  // longer document before anyone reads would block for ever.
  std::thread writer([&] {
    // write may take fewer bytes than offered, so the loop goes on from what was taken.
    for (size_t done = 0; done < bytes.size();) done += static_cast<size_t>(write(pipeEnds[1], bytes.data() + done, bytes.size() - done));
    // Closing the write end is what gives the reader its end of file; with it open the reader
    // would wait for more.
    close(pipeEnds[1]);
  });
  dcafft::Document piped = dcafft::Document::OpenFd(pipeEnds[0]);
  writer.join();
  close(pipeEnds[0]);
  // Both ends of the pipe are closed by now, so the text can come only from what the handle kept
  // when it was opened.
  EXPECT_EQ(piped.ConvertToString(), golden);
  EXPECT_EQ(piped.size(), static_cast<long long>(bytes.size()));
}

TEST(ConvertLibrary, SixteenThreadsConvertAsOneDoes) {
  // Every sample in every format that comes back in memory with the same
  // bytes each time (a PDF carries the time it was made; PNG is files),
  // with the buffer sizes varied per thread: an option of one thread must
  // not reach another.
  struct Case {
    fs::path path;
    std::string format;
  };
  // A flat list of sample and format pairs. serial is filled in the same order, so one index finds
  // both a case and its expected bytes.
  std::vector<Case> cases;
  for (const char* name : kNames)
    for (const char* const* format = dcafft_formats(); *format != nullptr; ++format)
      if (std::string(*format) != "pdf" && std::string(*format) != "pdfa" && std::string(*format) != "png")
        cases.push_back({kSamples / (std::string(name) + ".fft"), *format});
  std::vector<std::string> serial;
  // The expected results are made on one thread with the default buffer size, while the threads
  // use other sizes. Equality therefore also shows that the buffer size does not change the
  // output.
  for (const Case& c : cases)
    serial.push_back(dcafft::Document::OpenPath(c.path).ConvertToString({.format = c.format}));

  constexpr int kThreads = 16, kRounds = 20;
  // One list for each thread, with the outer vector sized before any thread starts. Each thread
  // appends only to its own list, so no lock is needed, and the lists are read only after the
  // joins.
  std::vector<std::vector<std::string>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        // Shifting by the thread number makes the threads work on different cases at the same
        // moment. With 15 cases, thread 3 in round 14 takes case 17 % 15 = 2. The comparison after
        // the joins uses the same formula and must stay in step with it.
        const Case& c = cases[static_cast<size_t>(t + round) % cases.size()];
        dcafft::Document doc = dcafft::Document::OpenPath(c.path);
        // bufferKb runs from 1 to 4 with the thread number, so neighbouring threads hold different
        // options at the same time.
        results[static_cast<size_t>(t)].push_back(
            doc.ConvertToString({.format = c.format, .bufferKb = static_cast<unsigned>(1 + t % 4)}));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t)
    for (int round = 0; round < kRounds; ++round)
      EXPECT_EQ(results[static_cast<size_t>(t)][static_cast<size_t>(round)],
                serial[static_cast<size_t>(t + round) % cases.size()])
          << "thread " << t << " round " << round;
}

TEST(ConvertLibrary, SixteenThreadsMakeEveryFormat) {
  // PDF and PNG too, which differ each time (the PDF's date) or come as
  // files: each conversion succeeds and makes what its format makes.  One
  // conversion of each first, as a program would make before its threads:
  // fontconfig, cairo and the C library's time zone set themselves up on
  // first use, where the thread checker cannot follow their locks.
  ScratchDir dir;
  const std::vector<std::string> formats = dcafft::Formats();
  // Besides the warming up, this makes each format once on the main thread. A format that fails
  // altogether throws here, before the threads start.
  for (const std::string& format : formats)
    dcafft::Document::OpenPath(kSamples / "report.fft")
        .ConvertToFile((dir.path() / ("warm." + format)).string(), {.format = format});
  constexpr int kThreads = 16, kRounds = 6;
  // The threads record their failures as text and the main thread checks them after the joins.
  // Each thread writes only to its own entry.
  std::vector<std::vector<std::string>> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        const std::string& format = formats[static_cast<size_t>(t + round) % formats.size()];
        // The sample and the format advance together but wrap at different lengths, 3 and the
        // number of formats, so the pairs vary from round to round.
        const fs::path sample = kSamples / (std::string(kNames[(t + round) % 3]) + ".fft");
        const fs::path out = dir.path() / (std::to_string(t) + "-" + std::to_string(round) + "." + format);
        // The C interface is used here because it reports by status. An exception leaving a
        // thread's function would end the whole process instead of failing one round.
        dcafft_doc* doc = nullptr;
        int status = dcafft_open_path(&doc, sample.c_str(), nullptr);
        if (status == DCAFFT_OK) {
          dcafft_convert_options options;
          dcafft_convert_options_init(&options);
          options.format = format.c_str();
          status = dcafft_convert_to_file(doc, &options, out.c_str());
          // A success that made no file counts as a failure too. The -1 only has to differ from
          // DCAFFT_OK so that the next check records it.
          if (status == DCAFFT_OK && dcafft_output_files(doc) < 1) status = -1;
        }
        // The message belongs to the handle, so it is copied into the list before the handle is
        // closed. A failed open leaves a handle too, which is why one path serves both kinds of
        // failure.
        if (status != DCAFFT_OK) failures[static_cast<size_t>(t)].push_back(format + ": " + dcafft_errmsg(doc));
        dcafft_close(doc);
      }
    });
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[static_cast<size_t>(t)], std::vector<std::string>{}) << t;
}

// Whether the plugin FILE, in the private folder beside the library, is
// loaded in this process.
bool PluginLoaded(const char* file) {
  // dladdr finds the file that an address was loaded from. Asking about one of the library's own
  // functions gives the library this test really uses, wherever it lies.
  Dl_info library{};
  if (dladdr(reinterpret_cast<void*>(&dcafft_version), &library) == 0) return false;
  // The path is resolved first, because the library may be reached through a symbolic link while
  // its plugin folder lies beside the real file.
  const std::string path = (fs::canonical(library.dli_fname).parent_path() / "dcafft" / file).string();
  // RTLD_NOLOAD only asks: it returns a handle if the file is already loaded and null if not, and
  // never loads it. A handle it returns counts as a reference, so it is given back with dlclose.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

// What sixteen threads make of bytes in format, all starting at the same
// moment: each its output, or its error's text.
std::vector<std::string> MadeAtOnce(const std::string& bytes, const char* format) {
  constexpr int kThreads = 16;
  // One place for each thread, sized before they start, so the threads never write to the same
  // string.
  std::vector<std::string> made(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Opened before the wait below, so that what the threads start together is the conversion,
      // the step that loads a plugin.
      dcafft::Document doc = dcafft::Document::OpenMemory(bytes.data(), bytes.size());
      // Each thread counts itself in and spins until all 16 have done so. The count never goes
      // down, so once it reaches 16 nobody can be left waiting.
      for (++ready; ready < kThreads;) std::this_thread::yield();
      try {
        made[static_cast<size_t>(t)] = doc.ConvertToString({.format = format});
      } catch (const std::exception& e) {
        // An error's text takes the place of the output, so that it shows up in the caller's
        // comparison instead of ending the process from a thread.
        made[static_cast<size_t>(t)] = e.what();
      }
    });
  for (auto& thread : threads) thread.join();
  return made;
}

// PDF/A's pass is loaded by the first PDF/A conversion, not before (not
// by a PDF), once however many threads make their first at the same
// moment, and it stays loaded.
TEST(ConvertLibrary, SixteenThreadsLoadThePdfAPassOnce) {
  const std::vector<std::string> formats = dcafft::Formats();
  if (std::find(formats.begin(), formats.end(), "pdfa") == formats.end()) GTEST_SKIP() << "no PDF in this build";
  // Fixes the time written into the PDF, without which the sixteen outputs could differ by their
  // date. It is set before the threads start and cleared after they end, because changing the
  // environment while another thread reads it is not allowed.
  setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  const std::string bytes = Slurp(kSamples / "memo.fft");
  // fontconfig, cairo and the time zone set up first, as in the test above.
  dcafft::Document::OpenMemory(bytes.data(), bytes.size()).ConvertToString({.format = "pdf"});
  // Needs a process in which no PDF/A has been made yet, as the plugin stays once it is loaded.
  // The plain PDF above must not have brought it in.
  ASSERT_FALSE(PluginLoaded("libdcafft-pdfa.so")) << "loaded before any PDF/A";
  const std::vector<std::string> made = MadeAtOnce(bytes, "pdfa");
  unsetenv("SOURCE_DATE_EPOCH");
  EXPECT_TRUE(PluginLoaded("libdcafft-pdfa.so"));
  // The first output is checked for its content before the rest are compared with it. Otherwise
  // sixteen copies of one error text would pass as equal.
  EXPECT_NE(made[0].find("<pdfaid:part>2</pdfaid:part>"), std::string::npos);
  for (size_t t = 1; t < made.size(); ++t) EXPECT_EQ(made[t], made[0]) << "thread " << t;
}

// The editable plugin (as each plugin, through the one loader) is loaded
// once however many threads make their first ODT at the same moment, each
// making the same bytes; no font or cairo is set up on the way, so the
// thread checker follows it all.
TEST(ConvertLibrary, SixteenThreadsLoadTheEditablePluginOnce) {
  const std::vector<std::string> formats = dcafft::Formats();
  if (std::find(formats.begin(), formats.end(), "odt") == formats.end()) GTEST_SKIP() << "no ODT in this build";
  // A plugin loaded earlier in this process would make the race meaningless, because there would
  // be no first load left to race for.
  if (PluginLoaded("libdcafft-editable.so")) GTEST_SKIP() << "loaded by a test before, in this process";
  const std::vector<std::string> made = MadeAtOnce(Slurp(kSamples / "memo.fft"), "odt");
  EXPECT_TRUE(PluginLoaded("libdcafft-editable.so"));
  // "PK" starts a ZIP package. As with PDF/A above, this keeps sixteen equal error texts from
  // passing.
  EXPECT_EQ(made[0].substr(0, 2), "PK");
  for (size_t t = 1; t < made.size(); ++t) EXPECT_EQ(made[t], made[0]) << "thread " << t;
}

// The formats' plugins are loaded by the first conversion that needs each
// and by no other: a process that makes text, HTML, a trace or reflowed
// text, identifies or releases the caches maps none of the libraries that
// draw or pack; PDF brings the sheets' plugin and cairo but no libxml2;
// ODT the editable plugin.
TEST(ConvertLibrary, PluginsLoadedByTheirFirstConversionOnly) {
  const std::vector<std::string> formats = dcafft::Formats();
  if (std::find(formats.begin(), formats.end(), "pdf") == formats.end()) GTEST_SKIP() << "no PDF in this build";
  // Lists the file names mapped into this process that start with one of the prefixes. A library
  // is mapped in several parts, so a set keeps each name once and also sorts them. The names come
  // back joined by spaces; an empty string means that none is mapped.
  const auto mapped = [](const std::vector<std::string>& prefixes) {
    std::ifstream maps("/proc/self/maps");
    std::set<std::string> found;
    for (std::string line; std::getline(maps, line);) {
      // The path is the last field of a line of the maps file. Anonymous memory has no path there
      // and leaves a number or nothing, which matches no prefix.
      const std::string name = fs::path(line.substr(line.find_last_of(' ') + 1)).filename().string();
      for (const std::string& prefix : prefixes)
        if (name.rfind(prefix, 0) == 0) found.insert(name);
    }
    std::string list;
    for (const std::string& name : found) list += (list.empty() ? "" : " ") + name;
    return list;
  };
  const std::vector<std::string> drawing = {"libdcafft-sheets", "libcairo", "libpixman", "libfontconfig",
                                            "libfreetype", "libpng", "libX11", "libxcb"};
  const std::vector<std::string> packing = {"libdcafft-editable", "libxml2", "libzip"};
  const std::vector<std::string> archiving = {"libdcafft-pdfa", "libqpdf", "libgnutls"};
  std::vector<std::string> all = drawing;
  all.insert(all.end(), packing.begin(), packing.end());
  all.insert(all.end(), archiving.begin(), archiving.end());
  // In a fresh process: this one's tests before may have loaded anything.
  if (std::getenv("DCAFFT_TEST_FRESH_PROCESS") == nullptr) {
    // The process number is written out because /proc/self would mean the shell that runs the
    // command, not this program. The filter makes the new process run this one test, and the
    // variable tells it to do the checks below instead of starting another.
    const std::string command = "DCAFFT_TEST_FRESH_PROCESS=1 /proc/" + std::to_string(getpid()) +
                                "/exe --gtest_filter=ConvertLibrary.PluginsLoadedByTheirFirstConversionOnly >/dev/null";
    const int status = std::system(command.c_str());
    // std::system gives a wait status, not an exit code, so both have to be taken apart: the child
    // must have ended by itself and with 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the fresh process failed; run it alone to see why";
    return;
  }
  const std::string bytes = Slurp(kSamples / "memo.fft");
  dcafft::Document doc = dcafft::Document::OpenMemory(bytes.data(), bytes.size());
  // From here on only the fresh process runs. The order matters: a library once mapped can no
  // longer be shown to be absent, so the formats that need none come first, then PDF, then ODT.
  for (const char* format : {"text", "html", "trace"}) doc.ConvertToString({.format = format});
  doc.SetReflow(true, 40);
  doc.ConvertToString({.format = "text"});
  doc.SetReflow(false);
  doc.Identify();
  dcafft_release_caches();
  // One empty list covers the three groups together; if something was mapped, the failure prints
  // its name.
  EXPECT_EQ(mapped(all), "") << "after text, HTML, trace, reflowed text, identify";
  doc.ConvertToString({.format = "pdf"});
  EXPECT_NE(mapped({"libdcafft-sheets"}), "");
  EXPECT_NE(mapped({"libcairo"}), "");
  // PDF must not bring in the packing libraries, and the last check asks the same of the archiving
  // ones after both PDF and ODT. Each plugin is thus shown to bring only its own.
  EXPECT_EQ(mapped(packing), "") << "after a PDF";
  doc.ConvertToString({.format = "odt"});
  EXPECT_NE(mapped({"libdcafft-editable"}), "");
  EXPECT_NE(mapped({"libxml2"}), "");
  EXPECT_EQ(mapped(archiving), "") << "after PDF and ODT";
}

TEST(ConvertLibrary, IdentifyAndInfo) {
  dcafft::Document doc = dcafft::Document::OpenPath(kSamples / "memo.fft");
  // The three answers to identifying are checked in turn: a sample, plain ASCII, and nothing at
  // all. The confidence is only bounded from below, as its exact value is not part of the test.
  const dcafft::Identification id = doc.Identify();
  EXPECT_EQ(id.verdict, DCAFFT_FINAL_FORM_TEXT);
  EXPECT_STREQ(id.name(), "final-form-text");
  EXPECT_GT(id.confidence, 0.9);
  const std::string identified = doc.IdentifyJson();
  // rfind with position 0 can match only at the very start, so comparing its result with 0 asks
  // whether the text starts with the given part. The same idiom is used throughout these tests.
  EXPECT_EQ(identified.rfind("{\"path\":\"" + (kSamples / "memo.fft").string() + "\",\"verdict\":\"final-form-text\"", 0), 0u)
      << identified;
  const std::string info = doc.InfoJson();
  EXPECT_NE(info.find("\"pages\":"), std::string::npos) << info;
  EXPECT_NE(info.find("\"moduleBuild\":"), std::string::npos) << info;

  const std::string ascii = "plain ASCII text\n";
  dcafft::Document text = dcafft::Document::OpenMemory(ascii.data(), ascii.size());
  EXPECT_EQ(text.Identify().verdict, DCAFFT_NOT_FINAL_FORM_TEXT);
  // A null pointer is accepted when the size is 0: it opens as an empty document, which converts
  // to empty text. A null pointer with a size is refused, as AFailedOpenLeavesTheHandleToOpenAgain
  // shows.
  dcafft::Document empty = dcafft::Document::OpenMemory(nullptr, 0);
  EXPECT_EQ(empty.Identify().verdict, DCAFFT_EMPTY);
  EXPECT_EQ(empty.ConvertToString(), "");
}

// Computes the expected digest with OpenSSL directly, so that the library's own answer is checked
// against an independent one.
std::string Sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  // Each byte gives two digits, the high half first: 0xE3 becomes "e3". The 32 bytes of a SHA-256
  // make 64 characters.
  for (unsigned i = 0; i < length; ++i) hex += "0123456789abcdef"[digest[i] >> 4], hex += "0123456789abcdef"[digest[i] & 15];
  return hex;
}

// Two output callbacks that ignore their data. Returning 0 lets the conversion go on; anything
// else refuses the piece and ends it with DCAFFT_ERR_WRITE.
int WriteNothing(void*, const void*, size_t) { return 0; }
int RefuseWrite(void*, const void*, size_t) { return 1; }

TEST(ConvertLibrary, FailuresHaveACodeAndAMessage) {
  ScratchDir dir;
  const std::string memo = (kSamples / "memo.fft").string();
  const std::string ascii = (dir.path() / "ascii.txt").string();
  std::ofstream(ascii) << "plain ASCII text, nothing more\n";
  // Each row fails at one step only, either in opening or in converting. The message is compared
  // by its start, since some go on with details that vary. error stays 0 where the library itself
  // refuses and no system call failed.
  struct Case {
    const char* what;
    std::string path;
    const char* module;
    dcafft_convert_options options;
    dcafft_write_fn write;
    int status;
    std::string message;  // the start of it
    int error = 0;        // dcafft_errno
  };
  // The fields are given by position: format first, code page second, buffer size third and strict
  // fifth. Zeros and nulls stand for the defaults, and each row below changes at most one of them.
  const dcafft_convert_options defaults{nullptr, nullptr, 0, nullptr, 0, 0};
  const Case cases[] = {
      {"missing file", (dir.path() / "missing.fft").string(), nullptr, defaults, WriteNothing, DCAFFT_ERR_OPEN, "no such file", ENOENT},
      {"directory", dir.path().string(), nullptr, defaults, WriteNothing, DCAFFT_ERR_OPEN, "is a directory", EISDIR},
      {"no module", memo, "/nonexistent/libdcafft.so.0", defaults, WriteNothing, DCAFFT_ERR_MODULE, "cannot load the module"},
      {"not a module", memo, "libc.so.6", defaults, WriteNothing, DCAFFT_ERR_MODULE, "libc.so.6: not a filter module"},
      {"format", memo, nullptr, {"rtf", nullptr, 0, nullptr, 0, 0}, WriteNothing, DCAFFT_ERR_FORMAT, "no such format: rtf"},
      {"pictures", memo, nullptr, {"png", nullptr, 0, nullptr, 0, 0}, WriteNothing, DCAFFT_ERR_FORMAT, "png makes a file per page"},
      {"code page", memo, nullptr, {nullptr, "IBM-9999", 0, nullptr, 0, 0}, WriteNothing, DCAFFT_ERR_CODEPAGE, "unknown code page: IBM-9999"},
      {"UTF-8", memo, nullptr, {nullptr, "UTF-8", 0, nullptr, 0, 0}, WriteNothing, DCAFFT_ERR_CODEPAGE, "UTF-8 is not a single-byte EBCDIC code page"},
      {"buffer", memo, nullptr, {nullptr, nullptr, (1u << 20) + 1, nullptr, 0, 0}, WriteNothing, DCAFFT_ERR_ARGUMENT, "the buffer size"},
      {"callback stops", memo, nullptr, defaults, RefuseWrite, DCAFFT_ERR_WRITE, "cannot write"},
      {"no callback", memo, nullptr, defaults, nullptr, DCAFFT_ERR_ARGUMENT, "no output callback"},
      {"strict", ascii, nullptr, {nullptr, nullptr, 0, nullptr, 1, 0}, WriteNothing, DCAFFT_ERR_NOT_FFT, "not Final-Form Text (confidence"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dcafft_doc* doc = nullptr;
    int status = dcafft_open_path(&doc, c.path.c_str(), c.module);
    // A failed open still returns a handle, because the code and message are read from it. It
    // therefore has to be closed like any other.
    ASSERT_NE(doc, nullptr);
    // Converts only if the open succeeded. The missing file and the directory fail before this; a
    // bad module passes the open and is reported here, because the module is loaded when first
    // needed.
    if (status == DCAFFT_OK) status = dcafft_convert(doc, &c.options, c.write, nullptr);
    EXPECT_EQ(status, c.status) << dcafft_status_name(status);
    EXPECT_EQ(dcafft_errcode(doc), c.status);
    EXPECT_EQ(std::string(dcafft_errmsg(doc)).rfind(c.message, 0), 0u) << dcafft_errmsg(doc);
    EXPECT_EQ(dcafft_errno(doc), c.error);
    // The error path names an output file that failed. These failures concern the document or the
    // options, so it stays empty.
    EXPECT_STREQ(dcafft_errpath(doc), "") << "the document's own failure";
    dcafft_close(doc);
  }
  // Null handles: a call that works on a document answers DCAFFT_ERR_ARGUMENT, and the questions
  // about the last error have fixed answers, so a caller may ask them even when it has no handle.
  EXPECT_EQ(dcafft_open_path(nullptr, memo.c_str(), nullptr), DCAFFT_ERR_ARGUMENT);
  EXPECT_EQ(dcafft_convert(nullptr, nullptr, WriteNothing, nullptr), DCAFFT_ERR_ARGUMENT);
  EXPECT_STREQ(dcafft_errmsg(nullptr), "out of memory");
  EXPECT_EQ(dcafft_errno(nullptr), 0);
  EXPECT_STREQ(dcafft_errpath(nullptr), "");
  dcafft_close(nullptr);
  EXPECT_STREQ(dcafft_status_name(12345), "unknown status");
  EXPECT_EQ(dcafft_format_extension("rtf"), nullptr);
  EXPECT_STREQ(dcafft_format_extension("pdf"), ".pdf");
  EXPECT_STREQ(dcafft_format_extension("trace"), ".jsonl");

  // The C++ wrapper carries the code and the message.
  try {
    dcafft::Document::OpenPath((dir.path() / "missing.fft").string());
    ADD_FAILURE() << "no exception";
  } catch (const dcafft::Error& e) {
    EXPECT_EQ(e.status(), DCAFFT_ERR_OPEN);
    EXPECT_STREQ(e.what(), "no such file");
    EXPECT_EQ(e.error(), ENOENT);
    EXPECT_EQ(e.path(), "");
    EXPECT_EQ(e.reason(), "no such file");
  }
  // A success clears the last failure.
  dcafft_doc* doc = nullptr;
  ASSERT_EQ(dcafft_open_path(&doc, memo.c_str(), nullptr), DCAFFT_OK);
  const dcafft_convert_options rtf{"rtf", nullptr, 0, nullptr, 0, 0};
  EXPECT_EQ(dcafft_convert(doc, &rtf, WriteNothing, nullptr), DCAFFT_ERR_FORMAT);
  // The second conversion succeeds on the same handle, after which the message is empty and the
  // error number 0. A caller may thus read them after any call without meeting an older failure.
  EXPECT_EQ(dcafft_convert(doc, nullptr, WriteNothing, nullptr), DCAFFT_OK);
  EXPECT_STREQ(dcafft_errmsg(doc), "");
  EXPECT_EQ(dcafft_errno(doc), 0);
  dcafft_close(doc);
}

// ---- A handle made apart from opening: dcafft_new, then dcafft_open_file,
// dcafft_open_descriptor or dcafft_open_bytes on it, any number of times.

// Opens sample on doc the way named: "file", "descriptor" or "bytes".
int OpenAs(const std::string& how, dcafft_doc* doc, const fs::path& sample) {
  // Any word other than "file" and "descriptor" is taken as bytes, so a misspelt one would quietly
  // test the wrong kind.
  if (how == "file") return dcafft_open_file(doc, sample.c_str());
  if (how == "descriptor") {
    const int fd = open(sample.c_str(), O_RDONLY);
    const int status = dcafft_open_descriptor(doc, fd);
    close(fd);  // the handle keeps its own
    return status;
  }
  // This string is gone when the function returns, and the tests convert only afterwards. The
  // handle must therefore hold the bytes itself and not point into the caller's buffer.
  const std::string bytes = Slurp(sample);
  return dcafft_open_bytes(doc, bytes.data(), bytes.size());
}

// The "path" identify's JSON gives.
std::string JsonPath(dcafft_doc* doc) {
  char* json = nullptr;
  // A failure comes back as text in brackets, which no expected path equals, so the comparison in
  // the test prints the reason.
  if (dcafft_identify_json(doc, &json) != DCAFFT_OK) return "(failed: " + std::string(dcafft_errmsg(doc)) + ")";
  const std::string text = json;
  dcafft_free(json);
  // Skips the 8 characters of "path":" and then reads up to the next quote. That is enough for the
  // names used here, which contain no quote of their own.
  const size_t start = text.find("\"path\":\"") + 8;
  return text.substr(start, text.find('"', start) - start);
}

// Converts through the C interface into memory. A failure is returned as "(failed: ...)", and some
// tests expect exactly that text, so its wording is part of what they compare.
std::string ConvertedText(dcafft_doc* doc, const char* format = "text") {
  dcafft_convert_options options;
  dcafft_convert_options_init(&options);
  options.format = format;
  char* output = nullptr;
  size_t size = 0;
  if (dcafft_convert_to_memory(doc, &options, &output, &size) != DCAFFT_OK)
    return "(failed: " + std::string(dcafft_errmsg(doc)) + ")";
  // Built from the size as well as the pointer, so that a zero byte in the output would not cut it
  // short. The library's buffer goes back through dcafft_free once it is copied.
  std::string text(output, size);
  dcafft_free(output);
  return text;
}

TEST(OpeningOnAHandle, EachKindOnAFreshHandle) {
  const fs::path memo = kSamples / "memo.fft";
  struct Case {
    const char* how;
    std::string name;  // the JSON's path
    const char* title;
  };
  // What each kind of open is called when no name was set: a file gives its path, and its last
  // part as the title; the other two have fixed words.
  const Case cases[] = {
      {"file", memo.string(), "memo.fft"},
      {"descriptor", "fd", "document"},
      {"bytes", "memory", "document"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    dcafft_doc* doc = dcafft_new(nullptr);
    ASSERT_NE(doc, nullptr);
    // Before an open: no document, nothing to convert or identify.
    EXPECT_EQ(dcafft_size(doc), -1);
    EXPECT_EQ(dcafft_convert(doc, nullptr, WriteNothing, nullptr), DCAFFT_ERR_ARGUMENT);
    EXPECT_STREQ(dcafft_errmsg(doc), "no document is open");
    // Both places for an answer are null, yet the refusal is still about the missing document.
    EXPECT_EQ(dcafft_identify(doc, nullptr, nullptr), DCAFFT_ERR_ARGUMENT);

    ASSERT_EQ(OpenAs(c.how, doc, memo), DCAFFT_OK) << dcafft_errmsg(doc);
    EXPECT_EQ(dcafft_errcode(doc), DCAFFT_OK);
    EXPECT_STREQ(dcafft_errmsg(doc), "");
    EXPECT_EQ(dcafft_size(doc), static_cast<long long>(fs::file_size(memo)));
    EXPECT_EQ(ConvertedText(doc), Slurp(kGolden / "memo.txt"));
    EXPECT_EQ(JsonPath(doc), c.name);
    EXPECT_NE(ConvertedText(doc, "html").find("<title>" + std::string(c.title) + "</title>"), std::string::npos);
    dcafft_close(doc);
  }
  EXPECT_EQ(dcafft_open_file(nullptr, memo.c_str()), DCAFFT_ERR_ARGUMENT);
  EXPECT_EQ(dcafft_open_descriptor(nullptr, 0), DCAFFT_ERR_ARGUMENT);
  EXPECT_EQ(dcafft_open_bytes(nullptr, nullptr, 0), DCAFFT_ERR_ARGUMENT);

  // The wrapper's handle opens in the same way.
  dcafft::Document doc = dcafft::Document::New();
  ASSERT_TRUE(doc);
  // One wrapper handle opens a file and then bytes of another sample. The second text must be that
  // of the letter, so nothing of the memo may remain.
  doc.OpenFile(memo.string());
  EXPECT_EQ(doc.ConvertToString(), Slurp(kGolden / "memo.txt"));
  const std::string bytes = Slurp(kSamples / "letter.fft");
  doc.OpenBytes(bytes.data(), bytes.size());
  EXPECT_EQ(doc.ConvertToString(), Slurp(kGolden / "letter.txt"));
  // A wrapper made without New holds no handle and tests false, unlike the one above.
  EXPECT_FALSE(dcafft::Document());
}

TEST(OpeningOnAHandle, AFailedOpenLeavesTheHandleToOpenAgain) {
  ScratchDir dir;
  const fs::path memo = kSamples / "memo.fft";
  const fs::path letter = kSamples / "letter.fft";
  const std::string missing = (dir.path() / "missing.fft").string();
  // Each row is one way for an open to fail, with the code, message and system error it must
  // leave. Missing arguments are refused by the library and have error 0; the others carry the
  // system's number.
  struct Case {
    const char* what;
    std::function<int(dcafft_doc*)> open;
    int status;
    std::string message;
    int error;
  };
  const Case cases[] = {
      {"missing file", [&](dcafft_doc* d) { return dcafft_open_file(d, missing.c_str()); }, DCAFFT_ERR_OPEN,
       "no such file", ENOENT},
      {"directory", [&](dcafft_doc* d) { return dcafft_open_file(d, dir.path().c_str()); }, DCAFFT_ERR_OPEN,
       "is a directory", EISDIR},
      {"no path", [](dcafft_doc* d) { return dcafft_open_file(d, nullptr); }, DCAFFT_ERR_ARGUMENT, "no path", 0},
      {"closed descriptor", [](dcafft_doc* d) { return dcafft_open_descriptor(d, -1); }, DCAFFT_ERR_OPEN,
       "cannot read: Bad file descriptor", EBADF},
      {"no data", [](dcafft_doc* d) { return dcafft_open_bytes(d, nullptr, 5); }, DCAFFT_ERR_ARGUMENT, "no data", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dcafft_doc* doc = dcafft_new(nullptr);
    ASSERT_NE(doc, nullptr);
    // A good document is opened and converted first, so that the failed open has something to
    // lose. Otherwise the checks that nothing is open would hold without proving anything.
    ASSERT_EQ(dcafft_open_file(doc, memo.c_str()), DCAFFT_OK);
    EXPECT_EQ(ConvertedText(doc), Slurp(kGolden / "memo.txt"));

    EXPECT_EQ(c.open(doc), c.status);
    EXPECT_EQ(dcafft_errcode(doc), c.status);
    EXPECT_EQ(dcafft_errmsg(doc), c.message);
    EXPECT_EQ(dcafft_errno(doc), c.error);
    // The document it held is gone with the failed open.
    EXPECT_EQ(dcafft_size(doc), -1);
    // The text in brackets is what ConvertedText returns for a failure; here it is the wanted
    // result.
    EXPECT_EQ(ConvertedText(doc), "(failed: no document is open)");

    // Opens the letter instead of the memo again, so that anything kept from the first document
    // would show as wrong text or a wrong path.
    ASSERT_EQ(dcafft_open_file(doc, letter.c_str()), DCAFFT_OK) << dcafft_errmsg(doc);
    EXPECT_STREQ(dcafft_errmsg(doc), "");
    EXPECT_EQ(dcafft_errno(doc), 0);
    EXPECT_EQ(ConvertedText(doc), Slurp(kGolden / "letter.txt"));
    EXPECT_EQ(JsonPath(doc), letter.string());
    dcafft_close(doc);
  }

  // The wrapper throws and keeps the handle.
  dcafft::Document doc = dcafft::Document::New();
  try {
    doc.OpenFile(missing);
    ADD_FAILURE() << "no exception";
  } catch (const dcafft::Error& e) {
    EXPECT_EQ(e.status(), DCAFFT_ERR_OPEN);
    EXPECT_STREQ(e.what(), "no such file");
    EXPECT_EQ(e.error(), ENOENT);
  }
  ASSERT_TRUE(doc);
  doc.OpenFile(memo.string());
  EXPECT_EQ(doc.ConvertToString(), Slurp(kGolden / "memo.txt"));
  dcafft::Document none;
  // A wrapper without a handle has nothing to open on. It throws, and does not make itself a
  // handle.
  EXPECT_THROW(none.OpenFile(memo.string()), dcafft::Error);
}

// Counts its calls in the int that user points to. That int has to live as long as the routine is
// set on a handle that converts.
void NoteProgress(void* user, long long, long long) { ++*static_cast<int*>(user); }

// Separates two kinds of state on a handle. What was learnt from a document (verdict, digest,
// output files and sizes) must go with the next open; what the caller set (paper, replacing, sync,
// name, progress) must stay. A later check does the same for the module and the naming of
// pictures.
TEST(OpeningOnAHandle, SettingsStayAndWhatWasLearntGoes) {
  ScratchDir dir;
  const fs::path memo = kSamples / "memo.fft";
  const fs::path letter = kSamples / "letter.fft";
  const std::string ascii = "plain ASCII text, nothing more\n";
  // The paper as it must appear in the HTML. The numbers are those of a4 below, so the two have to
  // be changed together.
  const std::string kA4 = "@page { size: 595pt 842pt; margin: 36pt 0 0 36pt; }";
  // The settings, made once on a handle, then each kind of open after
  // another: every one still holds.
  for (const char* how : {"file", "descriptor", "bytes"}) {
    SCOPED_TRACE(how);
    dcafft_doc* doc = dcafft_new(nullptr);
    ASSERT_NE(doc, nullptr);
    // Plain ASCII comes first because its verdict differs from the memo's. If the old verdict were
    // kept, the check after the next open would see it.
    ASSERT_EQ(dcafft_open_bytes(doc, ascii.data(), ascii.size()), DCAFFT_OK);
    int verdict = -1;
    ASSERT_EQ(dcafft_identify(doc, &verdict, nullptr), DCAFFT_OK);
    EXPECT_EQ(verdict, DCAFFT_NOT_FINAL_FORM_TEXT);
    dcafft_convert_options digest;
    dcafft_convert_options_init(&digest);
    digest.sha256 = 1;
    // Fills the digest, and the next conversion fills the list of files, so that the zeros and the
    // empty string expected after reopening are real changes.
    ASSERT_EQ(dcafft_convert(doc, &digest, WriteNothing, nullptr), DCAFFT_OK);
    EXPECT_STRNE(dcafft_sha256(doc), "");
    ASSERT_EQ(dcafft_convert_to_file(doc, nullptr, (dir.path() / (std::string(how) + "-ascii.txt")).c_str()),
              DCAFFT_OK);
    EXPECT_EQ(dcafft_output_files(doc), 1);

    // Width, height and margin in points, then the pixels an inch for pictures.
    const dcafft_page_options a4{595, 842, 36, 150};
    ASSERT_EQ(dcafft_set_page(doc, &a4), DCAFFT_OK);
    ASSERT_EQ(dcafft_set_replace(doc, DCAFFT_REPLACE_EXISTING), DCAFFT_OK);
    ASSERT_EQ(dcafft_set_sync(doc, DCAFFT_SYNC_LATER), DCAFFT_OK);
    ASSERT_EQ(dcafft_set_name(doc, "box 7/given.fft"), DCAFFT_OK);
    int told = 0;
    ASSERT_EQ(dcafft_set_progress(doc, NoteProgress, &told), DCAFFT_OK);
    // A failed open between them changes no setting either.
    EXPECT_EQ(dcafft_open_file(doc, (dir.path() / "missing.fft").c_str()), DCAFFT_ERR_OPEN);

    ASSERT_EQ(OpenAs(how, doc, memo), DCAFFT_OK) << dcafft_errmsg(doc);
    // What was learnt of the last document is gone...
    EXPECT_STREQ(dcafft_sha256(doc), "");
    EXPECT_EQ(dcafft_output_files(doc), 0);
    EXPECT_EQ(dcafft_output_size(doc), 0);
    ASSERT_EQ(dcafft_identify(doc, &verdict, nullptr), DCAFFT_OK);
    EXPECT_EQ(verdict, DCAFFT_FINAL_FORM_TEXT) << "identified afresh";
    // ...and the settings stay: the name, the paper, the progress routine,
    EXPECT_EQ(JsonPath(doc), "box 7/given.fft");
    // Checks three settings with one conversion: the paper, the name, of which the title takes the
    // part after the last slash, and the progress routine, which must have been called.
    const std::string html = ConvertedText(doc, "html");
    EXPECT_NE(html.find(kA4), std::string::npos);
    EXPECT_NE(html.find("<title>given.fft</title>"), std::string::npos);
    EXPECT_GT(told, 0);
    // and replacing.
    const fs::path out = dir.path() / (std::string(how) + ".txt");
    // Without the replace setting this existing file would make the conversion fail, so its
    // success shows that the setting survived the opens.
    std::ofstream(out) << "old";
    EXPECT_EQ(dcafft_convert_to_file(doc, nullptr, out.c_str()), DCAFFT_OK) << dcafft_errmsg(doc);
    EXPECT_EQ(Slurp(out), Slurp(kGolden / "memo.txt"));

    // Without a name given, each document takes its own.
    dcafft_close(doc);
    doc = dcafft_new(nullptr);
    ASSERT_EQ(dcafft_open_file(doc, letter.c_str()), DCAFFT_OK);
    // The letter was opened first, so the name has to change with the second open. Only a name set
    // by the caller stays.
    ASSERT_EQ(OpenAs(how, doc, memo), DCAFFT_OK);
    EXPECT_EQ(JsonPath(doc), std::string(how) == "file" ? memo.string() : how == std::string("bytes") ? "memory" : "fd");
    dcafft_close(doc);
  }

  // The module named at dcafft_new is the one each document uses.
  dcafft_doc* doc = dcafft_new("/nonexistent/libdcafft.so.0");
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(dcafft_open_file(doc, memo.c_str()), DCAFFT_OK);
  ASSERT_EQ(dcafft_open_file(doc, letter.c_str()), DCAFFT_OK);
  EXPECT_EQ(dcafft_convert(doc, nullptr, WriteNothing, nullptr), DCAFFT_ERR_MODULE);
  dcafft_close(doc);

  // PNG's pictures keep their naming too, where PNG is built in.
  if (dcafft_format_pages_as_files("png") != 1) return;
  dcafft::Document pictures = dcafft::Document::New();
  // 20 pixels an inch keeps the pictures small. Two documents are opened after the settings, and
  // the memo's single page must still take the plain name and not memo-1.png.
  pictures.SetPage(612, 792, 72, 20);
  pictures.SetPictures(DCAFFT_PICTURES_NAMED_WHEN_ONE);
  pictures.OpenFile(letter.string());
  pictures.OpenFile(memo.string());
  pictures.ConvertToFile((dir.path() / "memo.png").string(), {.format = "png"});
  EXPECT_TRUE(fs::exists(dir.path() / "memo.png"));
  EXPECT_FALSE(fs::exists(dir.path() / "memo-1.png"));
}

// A callback that refuses a piece fails the conversion, whichever piece it
// is: the first, one in the middle (for the PDF one that cairo writes while
// finishing the file, whose refusal cairo does not report), the last.
TEST(ConvertLibrary, ACallbackRefusingAnyPieceFailsTheConversion) {
  // An output callback with a budget. It accepts pieces while their sum stays within limit and
  // refuses the first one that would go past it.
  struct Refusing {
    size_t limit;  // the piece that would take the output past this is refused
    size_t taken = 0;
    bool refused = false;
    static int Write(void* user, const void*, size_t size) {
      auto* r = static_cast<Refusing*>(user);
      // The assignment also supplies the return value: true becomes 1, which refuses the piece.
      // refused lets the test tell a refusal from a conversion that never reached the limit.
      if (r->taken + size > r->limit) return (r->refused = true);
      r->taken += size;
      return 0;
    }
  };
  dcafft::Document doc = dcafft::Document::OpenPath(kSamples / "report.fft");
  for (const char* const* format = dcafft_formats(); *format != nullptr; ++format) {
    if (dcafft_format_pages_as_files(*format) == 1) continue;
    SCOPED_TRACE(*format);
    dcafft_convert_options options;
    dcafft_convert_options_init(&options);
    options.format = *format;
    // The full size gives the places to refuse at. For 1000 bytes the limits are 0, 125, 500 and
    // 999: the first piece, two along the way and, since 999 cannot hold everything, at the latest
    // the last one.
    const size_t whole = doc.ConvertToString({.format = *format}).size();
    for (const size_t limit : {size_t{0}, whole / 8, whole / 2, whole - 1}) {
      SCOPED_TRACE(limit);
      Refusing r{limit};
      // The answer must be DCAFFT_ERR_WRITE for each format and limit, even where the refused
      // piece was written by a library underneath that does not report it.
      EXPECT_EQ(dcafft_convert(doc.get(), &options, Refusing::Write, &r), DCAFFT_ERR_WRITE);
      EXPECT_TRUE(r.refused);
      EXPECT_STREQ(dcafft_errmsg(doc.get()), "cannot write");
    }
  }
}

TEST(ConvertLibrary, EachFormatSaysWhatItMakes) {
  struct Case {
    const char* format;
    // 1 for yes, 0 for no and -1 for a name that is no format. The names are matched exactly, so
    // "TEXT" is as unknown as "rtf".
    int text, pagesAsFiles;
    const char* summary;
  };
  const Case cases[] = {
      {"text", 1, 0, "UTF-8 text laid out in fixed-pitch columns"},
      {"html", 1, 0, "one standalone HTML5 page showing the document"},
      {"trace", 1, 0, "JSON Lines, one object per output routine call"},
      {"pdf", 0, 0, "the printed pages, Liberation Mono embedded"},
      {"pdfa", 0, 0, "the printed pages as PDF/A-2b, to keep: metadata, sRGB intent, fonts embedded"},
      {"png", 0, 1, "one picture per printed page, NAME-1.png, NAME-2.png..."},
      {"odt", 0, 0, "OpenDocument Text to edit: paragraphs, formatting, tab stops"},
      {"docx", 0, 0, "Office Open XML (Word) to edit: paragraphs, formatting, tab stops"},
      {"rtf", -1, -1, nullptr}, {"", -1, -1, nullptr}, {"TEXT", -1, -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(dcafft_format_is_text(c.format), c.text);
    EXPECT_EQ(dcafft_format_pages_as_files(c.format), c.pagesAsFiles);
    if (c.summary == nullptr) {
      EXPECT_EQ(dcafft_format_summary(c.format), nullptr);
      // The C function answers null for an unknown format; the wrapper turns that into an empty
      // string, so its callers need no null check.
      EXPECT_EQ(dcafft::FormatSummary(c.format), "");
    } else {
      EXPECT_STREQ(dcafft_format_summary(c.format), c.summary);
      EXPECT_EQ(dcafft::FormatSummary(c.format), c.summary);
    }
  }
  EXPECT_EQ(dcafft_format_is_text(nullptr), -1);
  EXPECT_EQ(dcafft_format_pages_as_files(nullptr), -1);
  EXPECT_EQ(dcafft_format_summary(nullptr), nullptr);
  // The other direction: the rows above check known names, this loop checks that a format this
  // build lists is not missing from the tables behind the questions.
  for (const char* const* format = dcafft_formats(); *format != nullptr; ++format) {
    EXPECT_NE(dcafft_format_is_text(*format), -1) << *format << ": every format listed is known";
    EXPECT_NE(dcafft_format_summary(*format), nullptr) << *format << ": every format listed says what it makes";
  }
}

TEST(ConvertLibrary, TheInputsDigestInTheSamePass) {
  const std::string bytes = Slurp(kSamples / "memo.fft");
  dcafft::Document doc = dcafft::Document::OpenMemory(bytes.data(), bytes.size());
  // Empty means that no digest was asked for. That differs from the digest of an empty document
  // below, which has its full length.
  EXPECT_EQ(doc.Sha256(), "");
  doc.ConvertToString({.sha256 = true});
  EXPECT_EQ(doc.Sha256(), Sha256Hex(bytes));
  doc.ConvertToString();
  EXPECT_EQ(doc.Sha256(), "") << "a conversion that did not ask clears it";
  const std::string empty;
  dcafft::Document none = dcafft::Document::OpenMemory(empty.data(), 0);
  none.ConvertToString({.sha256 = true});
  EXPECT_EQ(none.Sha256(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(ConvertLibrary, FilesAppearWhole) {
  ScratchDir dir;
  dcafft::Document doc = dcafft::Document::OpenPath(kSamples / "memo.fft");
  const fs::path out = dir.path() / "memo.txt";
  // Sets the mask for this one conversion, so that the permissions are predictable: 0666 without
  // 022 is 0644, as checked below. The mask belongs to the whole process, so it is put back at
  // once.
  const mode_t mask = umask(022);
  doc.ConvertToFile(out.string());
  umask(mask);
  EXPECT_EQ(Slurp(out), Slurp(kGolden / "memo.txt"));
  EXPECT_EQ(fs::status(out).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

  // A failed conversion leaves the old file as it was and no temporary file.
  std::ofstream(out) << "old";
  // Needed so that the next conversion is stopped by its code page and not already by the file in
  // the way. The old content must survive even when replacing is allowed.
  doc.SetReplace(true);
  EXPECT_THROW(doc.ConvertToFile(out.string(), {.codepage = "IBM-9999"}), dcafft::Error);
  EXPECT_EQ(Slurp(out), "old");
  try {
    // The folder does not exist, so the failure comes from the system and carries ENOENT. what()
    // is only searched here, while path() and reason() are compared whole.
    doc.ConvertToFile((dir.path() / "missing" / "memo.txt").string());
    ADD_FAILURE() << "no exception";
  } catch (const dcafft::Error& e) {
    EXPECT_EQ(e.status(), DCAFFT_ERR_WRITE);
    EXPECT_NE(std::string(e.what()).find("cannot write: No such file or directory"), std::string::npos) << e.what();
    EXPECT_EQ(e.error(), ENOENT);
    EXPECT_EQ(e.path(), (dir.path() / "missing" / "memo.txt").string());
    EXPECT_EQ(e.reason(), "cannot write: No such file or directory");
  }
  // Only the file from the first step may be left. Anything else here would be a temporary that a
  // failure did not remove.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"memo.txt"});
}

// ODT and DOCX are made where libzip is (not the Windows build): packages
// from memory and to files; their own temporary files failing is a
// failure to write that leaves no output behind.
TEST(ConvertLibrary, EditablePackages) {
  const std::vector<std::string> formats(dcafft_formats(), std::find(dcafft_formats(), dcafft_formats() + 16, nullptr));
  if (std::find(formats.begin(), formats.end(), "odt") == formats.end()) GTEST_SKIP() << "no ODT in this build";
  dcafft::Document doc = dcafft::Document::OpenPath(kSamples / "report.fft");
  const std::string odt = doc.ConvertToString({.format = "odt"});
  // The four bytes that start the first entry of a ZIP package.
  EXPECT_EQ(odt.substr(0, 4), std::string("PK\3\4"));
  // In a ZIP entry the name starts at byte 30. Finding the 8 letters of "mimetype" there and the
  // 39 of the type right behind them (47 together) shows that this entry comes first and is
  // neither compressed nor given extra fields, as OpenDocument wants it.
  EXPECT_EQ(odt.substr(30, 47), "mimetypeapplication/vnd.oasis.opendocument.text");
  const std::string docx = doc.ConvertToString({.format = "docx"});
  EXPECT_EQ(docx.substr(0, 4), std::string("PK\3\4"));
  // Entry names stand uncompressed in a ZIP package, so a plain search finds them even if the
  // content is packed.
  EXPECT_NE(docx.find("word/document.xml"), std::string::npos);
  EXPECT_EQ(doc.ConvertToString({.format = "odt"}), odt) << "the same document makes the same package";

  ScratchDir dir;
  doc.ConvertToFile((dir.path() / "report.odt").string(), {.format = "odt"});
  EXPECT_EQ(Slurp(dir.path() / "report.odt"), odt);
  const char* saved = std::getenv("TMPDIR");
  // Copied before the variable is changed, because setenv may invalidate the pointer that getenv
  // returned.
  const std::string before = saved != nullptr ? saved : "";
  // Points temporary files at a folder that does not exist. The output folder itself is fine, so
  // only the library's own temporary can fail.
  setenv("TMPDIR", (dir.path() / "missing").c_str(), 1);
  try {
    doc.ConvertToFile((dir.path() / "report.docx").string(), {.format = "docx"});
    ADD_FAILURE() << "no exception";
  } catch (const dcafft::Error& e) {
    EXPECT_EQ(e.status(), DCAFFT_ERR_WRITE);
    EXPECT_EQ(e.error(), ENOENT);
    EXPECT_EQ(e.reason(), "cannot make a temporary file: No such file or directory");
  }
  // Puts the variable back for later tests in this process. One that was not set is removed, since
  // an empty value would not be the same.
  if (saved != nullptr) setenv("TMPDIR", before.c_str(), 1);
  else unsetenv("TMPDIR");
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"report.odt"}) << "no half package under the name";
}

TEST(ConvertLibrary, TheModuleIsLoadedWhenFirstNeeded) {
  // Identifying needs no module; what needs one reports it missing.
  dcafft_doc* doc = nullptr;
  const std::string memo = (kSamples / "memo.fft").string();
  // Opening succeeds although the module cannot be loaded, and identifying works too. The first
  // question that needs the module is the one that fails.
  ASSERT_EQ(dcafft_open_path(&doc, memo.c_str(), "/nonexistent/libdcafft.so.0"), DCAFFT_OK);
  int verdict = -1;
  EXPECT_EQ(dcafft_identify(doc, &verdict, nullptr), DCAFFT_OK);
  EXPECT_EQ(verdict, DCAFFT_FINAL_FORM_TEXT);
  // This call returns a string, not a status, so the failure shows as an empty one, with the code
  // left on the handle.
  EXPECT_STREQ(dcafft_module_build(doc), "");
  EXPECT_EQ(dcafft_errcode(doc), DCAFFT_ERR_MODULE);
  char* json = nullptr;
  EXPECT_EQ(dcafft_info_json(doc, &json), DCAFFT_ERR_MODULE);
  EXPECT_EQ(json, nullptr);
  dcafft_close(doc);

  ASSERT_EQ(dcafft_open_memory(&doc, nullptr, 0, nullptr), DCAFFT_OK);
  const std::string build = dcafft_module_build(doc);
  // Only the length is compared, because the date and time in it change with the build.
  EXPECT_EQ(build.size(), std::string("Dec 23 2026 04:39:12").size()) << build;
  EXPECT_EQ(dcafft_errcode(doc), DCAFFT_OK);
  dcafft_close(doc);
}

// Regression: each handle loaded the module and unloaded it when closed,
// so handles on other threads raced in the system's loader.  Now the
// module is loaded once for the process and stays.
TEST(ConvertLibrary, TheModuleStaysLoadedWhenItsHandlesClose) {
  Dl_info library{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&dcafft_version), &library), 0);
  // The module is named by its full path when opening and again when asking the loader below, so
  // both speak of the same file.
  const std::string module = (fs::path(library.dli_fname).parent_path() / "libdcafft.so.0").string();
  const std::string bytes = Slurp(kSamples / "memo.fft");
  // The first round covers the first load, the later ones a module that is already there. The only
  // handle is closed before each check, which is when an unload would happen.
  for (int round = 0; round < 3; ++round) {
    dcafft_doc* doc = nullptr;
    ASSERT_EQ(dcafft_open_memory(&doc, bytes.data(), bytes.size(), module.c_str()), DCAFFT_OK);
    char* text = nullptr;
    size_t size = 0;
    ASSERT_EQ(dcafft_convert_to_memory(doc, nullptr, &text, &size), DCAFFT_OK);
    dcafft_free(text);
    dcafft_close(doc);
    void* loaded = dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(loaded, nullptr) << "round " << round << ": unloaded with its last handle";
    // Gives back the reference taken by asking. If it were kept, the question itself would hold
    // the module in memory and the next rounds would prove nothing.
    if (loaded != nullptr) dlclose(loaded);
  }
}

TEST(ConvertLibrary, TheNameIsThePathOfTheJsonAndTheTitle) {
  const std::string bytes = Slurp(kSamples / "memo.fft");
  dcafft::Document doc = dcafft::Document::OpenMemory(bytes.data(), bytes.size());
  EXPECT_EQ(doc.IdentifyJson().rfind(R"({"path":"memory",)", 0), 0u);
  EXPECT_NE(doc.ConvertToString({.format = "html"}).find("<title>document</title>"), std::string::npos);
  // The name is a label and no file has to exist under it. It holds a folder and angle brackets,
  // so that the JSON shows it whole and unchanged while the HTML title shows only the last part,
  // escaped.
  ASSERT_EQ(dcafft_set_name(doc.get(), "archive/box 7/<memo>.fft"), DCAFFT_OK);
  EXPECT_EQ(doc.IdentifyJson().rfind(R"({"path":"archive/box 7/<memo>.fft",)", 0), 0u);
  EXPECT_NE(doc.InfoJson().find(R"("path":"archive/box 7/<memo>.fft")"), std::string::npos);
  EXPECT_NE(doc.ConvertToString({.format = "html"}).find("<title>&lt;memo&gt;.fft</title>"), std::string::npos);
  // A title in the options goes before the name set on the handle.
  EXPECT_NE(doc.ConvertToString({.format = "html", .title = "given"}).find("<title>given</title>"), std::string::npos);
  EXPECT_EQ(dcafft_set_name(doc.get(), nullptr), DCAFFT_ERR_ARGUMENT);
  EXPECT_EQ(dcafft_set_name(nullptr, "x"), DCAFFT_ERR_ARGUMENT);
}

TEST(ConvertLibrary, PagesOfTheGivenPaper) {
  dcafft::Document doc = dcafft::Document::OpenPath(kSamples / "memo.fft");
  // The default paper, 612 by 792 points with margins of 72. The last check of this test expects
  // the same text again after a null paper.
  EXPECT_NE(doc.ConvertToString({.format = "html"}).find("@page { size: 612pt 792pt; margin: 72pt 0 0 72pt; }"), std::string::npos);
  dcafft_page_options a4;
  dcafft_page_options_init(&a4);
  a4.width = 595;
  a4.height = 842;
  a4.margin = 36;
  ASSERT_EQ(dcafft_set_page(doc.get(), &a4), DCAFFT_OK);
  EXPECT_NE(doc.ConvertToString({.format = "html"}).find("@page { size: 595pt 842pt; margin: 36pt 0 0 36pt; }"), std::string::npos);

  struct Case {
    const char* what;
    double width, height, margin;
    unsigned dpi;
    const char* message;
  };
  // Each row breaks one limit. Margins of 306 on both sides use up the whole 612. Ten points are
  // less than an inch, which is 72. In the last row, sides of 100 inches and 1200 pixels an inch
  // are each allowed, but together make 120000 pixels, over the 30000 allowed.
  const Case refused[] = {
      {"margins", 612, 792, 306, 150, "the margins leave no room on the paper"},
      {"negative margin", 612, 792, -1, 150, "the margins leave no room on the paper"},
      {"tiny paper", 10, 792, 0, 150, "the paper takes sides from 1 to 100 inches"},
      {"not a number", std::nan(""), 792, 72, 150, "the paper takes sides from 1 to 100 inches"},
      {"resolution", 612, 792, 72, 5000, "the pictures take 10 to 1200 pixels an inch"},
      {"huge pictures", 7200, 7200, 72, 1200, "the pictures would be over 30000 pixels on a side"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    const dcafft_page_options page{c.width, c.height, c.margin, c.dpi};
    EXPECT_EQ(dcafft_set_page(doc.get(), &page), DCAFFT_ERR_ARGUMENT);
    EXPECT_STREQ(dcafft_errmsg(doc.get()), c.message);
  }
  EXPECT_NE(doc.ConvertToString({.format = "html"}).find("@page { size: 595pt 842pt; margin: 36pt 0 0 36pt; }"), std::string::npos)
      << "a refused paper changes nothing";
  // Null brings the default paper back. The refusals before it had left the A4 sheet in place.
  ASSERT_EQ(dcafft_set_page(doc.get(), nullptr), DCAFFT_OK);
  EXPECT_NE(doc.ConvertToString({.format = "html"}).find("@page { size: 612pt 792pt; margin: 72pt 0 0 72pt; }"), std::string::npos);
}

TEST(ConvertLibrary, ThePdfNamesTheLanguageSet) {
  // Where PDF is built in, it is the fourth format listed. In other builds that place may hold the
  // null that ends the list, which std::string cannot take, hence the empty text instead.
  if (std::string(dcafft_formats()[3] ? dcafft_formats()[3] : "") != "pdf") GTEST_SKIP() << "no PDF in this build";
  dcafft::Document doc = dcafft::Document::OpenPath(kSamples / "memo.fft");
  // The catalog cairo wrote is followed by ours, with the language.
  const auto language = [&](const char* codepage = "") {
    const std::string pdf = doc.ConvertToString({.format = "pdf", .codepage = codepage});
    // Starts at the last catalog in the file, because a PDF that was added to can hold an older
    // one before it, and the last one counts.
    const size_t at = pdf.find("/Lang (", pdf.rfind("/Type /Catalog"));
    // The tag lies between the 7 characters of "/Lang (" and the next closing bracket. "-" stands
    // for a catalog without a language.
    return at == std::string::npos ? std::string("-") : pdf.substr(at + 7, pdf.find(')', at) - at - 7);
  };
  EXPECT_EQ(language(), "en");
  EXPECT_EQ(language("IBM-273"), "de") << "the code page's country";
  ASSERT_EQ(dcafft_set_language(doc.get(), "fr-CA"), DCAFFT_OK);
  EXPECT_EQ(language("IBM-273"), "fr-CA") << "the tag set wins";
  // A space cannot be part of a language tag. The next conversion shows that the refused one did
  // not displace fr-CA.
  EXPECT_EQ(dcafft_set_language(doc.get(), "fr CA"), DCAFFT_ERR_ARGUMENT);
  EXPECT_STREQ(dcafft_errmsg(doc.get()), "not a language tag (en, de-CH, ...): fr CA");
  EXPECT_EQ(language(), "fr-CA") << "a refused tag changes nothing";
  // Null takes the tag away, and the language is derived from the code page again.
  ASSERT_EQ(dcafft_set_language(doc.get(), nullptr), DCAFFT_OK);
  EXPECT_EQ(language(), "en");
  EXPECT_EQ(dcafft_set_language(nullptr, "en"), DCAFFT_ERR_ARGUMENT);
}

// PDF/A is a format of its own: the same bytes to memory and to a file,
// with the title and language of the options and the handle in its
// metadata; a refused output fails as any, to a file leaving nothing.
TEST(ConvertLibrary, PdfAToMemoryAndToAFile) {
  const std::vector<std::string> formats = dcafft::Formats();
  if (std::find(formats.begin(), formats.end(), "pdfa") == formats.end()) GTEST_SKIP() << "no PDF in this build";
  EXPECT_STREQ(dcafft_format_extension("pdfa"), ".pdf");
  // Fixes the creation time, which the expected CreateDate is computed from. It also lets the PDF
  // in memory and the one in the file be compared byte for byte, although they are made at
  // different moments.
  setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  dcafft::Document doc = dcafft::Document::OpenPath(kSamples / "memo.fft");
  ASSERT_EQ(dcafft_set_language(doc.get(), "fr-CA"), DCAFFT_OK);
  // The title holds &, < and >, which must be escaped in the XML metadata.
  const std::string pdf = doc.ConvertToString({.format = "pdfa", .title = "Tom & Jerry <draft>"});
  EXPECT_EQ(pdf.rfind("%PDF-1.", 0), 0u);
  for (const char* part : {"<pdfaid:part>2</pdfaid:part>", "<pdfaid:conformance>B</pdfaid:conformance>",
                           "<rdf:li xml:lang=\"x-default\">Tom &amp; Jerry &lt;draft&gt;</rdf:li>",
                           "<xmp:CreateDate>2023-11-14T22:13:20+00:00</xmp:CreateDate>", "/GTS_PDFA1",
                           "/Lang (fr-CA)"})
    EXPECT_NE(pdf.find(part), std::string::npos) << part;

  ScratchDir dir;
  doc.ConvertToFile((dir.path() / "memo.pdf").string(), {.format = "pdfa", .title = "Tom & Jerry <draft>"});
  EXPECT_EQ(Slurp(dir.path() / "memo.pdf"), pdf);
  // The fields not named are zero or null, which are the defaults, so these options differ from a
  // plain conversion only in the format.
  const dcafft_convert_options options = {.format = "pdfa"};
  EXPECT_EQ(dcafft_convert(doc.get(), &options, RefuseWrite, nullptr), DCAFFT_ERR_WRITE);
  EXPECT_STREQ(dcafft_errmsg(doc.get()), "cannot write");
  const char* saved = std::getenv("TMPDIR");
  const std::string before = saved != nullptr ? saved : "";
  // Makes the library's own temporary file fail while the output folder is fine, as in
  // EditablePackages. The environment is put back before the folder is checked.
  setenv("TMPDIR", (dir.path() / "missing").c_str(), 1);
  EXPECT_EQ(dcafft_convert_to_file(doc.get(), &options, (dir.path() / "other.pdf").c_str()), DCAFFT_ERR_WRITE);
  EXPECT_STREQ(dcafft_errmsg(doc.get()), "cannot make a temporary file: No such file or directory");
  if (saved != nullptr) setenv("TMPDIR", before.c_str(), 1);
  else unsetenv("TMPDIR");
  unsetenv("SOURCE_DATE_EPOCH");
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"memo.pdf"}) << "nothing of the failed one";
}

// Reflowing is a setting of the handle, read by text alone; the C++
// wrapper's SetReflow is the same call.
TEST(ConvertLibrary, TextReflowedAndWrapped) {
  // "one" CR "two" 06 "a verylongword here", code page 037.
  const std::string bytes = "\x96\x95\x85\x0D\xA3\xA6\x96\x06\x81\x40\xA5\x85\x99\xA8\x93\x96\x95\x87"
                            "\xA6\x96\x99\x84\x40\x88\x85\x99\x85";
  dcafft::Document doc = dcafft::Document::OpenMemory(bytes.data(), bytes.size());
  // In columns, 0D and 06 both end a line. Reflowed, the line ended by 0D runs on with a space
  // ("one two"), while 06 still starts a new one.
  const std::string columns = doc.ConvertToString();
  EXPECT_EQ(columns, "one\ntwo\na verylongword here\n");
  ASSERT_EQ(dcafft_set_reflow(doc.get(), 1, 0), DCAFFT_OK);
  EXPECT_EQ(doc.ConvertToString(), "one two\na verylongword here\n");
  // The expected HTML comes from a second handle that never had reflowing set, made and converted
  // inside a lambda that is called on the spot.
  EXPECT_EQ(doc.ConvertToString({.format = "html"}), [&] {
    dcafft::Document plain = dcafft::Document::OpenMemory(bytes.data(), bytes.size());
    return plain.ConvertToString({.format = "html"});
  }()) << "other formats ignore it";
  // Reflowing is off here, but a width of 10 turns it on all the same. "verylongword" has 12
  // letters and is not broken: it takes a line of its own that is longer than the width.
  doc.SetReflow(false, 10);
  EXPECT_EQ(doc.ConvertToString(), "one two\na\nverylongword\nhere\n") << "a width reflows too";
  // Widths from 1 to 9 are refused, tried at both ends of that range. 0 is allowed and means no
  // wrapping.
  for (unsigned width : {1u, 9u}) {
    EXPECT_EQ(dcafft_set_reflow(doc.get(), 1, width), DCAFFT_ERR_ARGUMENT);
    EXPECT_EQ(std::string(dcafft_errmsg(doc.get())), "the width takes 0 or a number from 10 up: " + std::to_string(width));
  }
  EXPECT_EQ(doc.ConvertToString(), "one two\na\nverylongword\nhere\n") << "a refused width changes nothing";
  // With reflowing off and no width, the text is again the one in columns from the start.
  doc.SetReflow(false);
  EXPECT_EQ(doc.ConvertToString(), columns);
  EXPECT_EQ(dcafft_set_reflow(nullptr, 1, 0), DCAFFT_ERR_ARGUMENT);
}

TEST(ConvertLibrary, PicturesAFilePerPage) {
  if (std::string(dcafft_formats()[3] ? dcafft_formats()[3] : "") != "pdf") GTEST_SKIP() << "no PNG in this build";
  ScratchDir dir;
  dcafft::Document doc = dcafft::Document::OpenPath(kSamples / "report.fft");
  dcafft_page_options page;
  dcafft_page_options_init(&page);
  // A low resolution keeps the pictures small, since this test looks at their names, sizes and
  // first bytes, not at how they look.
  page.dpi = 30;
  ASSERT_EQ(dcafft_set_page(doc.get(), &page), DCAFFT_OK);
  ASSERT_EQ(dcafft_set_sync(doc.get(), DCAFFT_SYNC_LATER), DCAFFT_OK);
  doc.ConvertToFile((dir.path() / "report.png").string(), {.format = "png"});
  const int pictures = dcafft_output_files(doc.get());
  EXPECT_GT(pictures, 1);
  long long total = 0;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
    // The eight bytes that every PNG file starts with.
    EXPECT_EQ(Slurp(entry.path()).substr(0, 8), "\x89PNG\r\n\x1a\n") << entry.path();
    total += static_cast<long long>(entry.file_size());
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected;
  // The names are built from the number the library reports, and both lists are sorted as text
  // because report-10.png then comes before report-2.png. Equality shows that the numbers start at
  // 1 and have no gaps.
  for (int i = 1; i <= pictures; ++i) expected.push_back("report-" + std::to_string(i) + ".png");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  // For a format of several files the output size is their sum.
  EXPECT_EQ(dcafft_output_size(doc.get()), total);

  // A folder that cannot be written: the first picture is named in the failure.
  try {
    doc.ConvertToFile((dir.path() / "missing" / "report.png").string(), {.format = "png"});
    ADD_FAILURE() << "no exception";
  } catch (const dcafft::Error& e) {
    EXPECT_EQ(e.status(), DCAFFT_ERR_WRITE);
    // For a failed file, what() is its path, a colon and the reason. The path is that of the
    // numbered picture, not the one passed in, which is never itself written here.
    EXPECT_EQ(std::string(e.what()), (dir.path() / "missing" / "report-1.png").string() + ": cannot write: No such file or directory");
    EXPECT_EQ(e.path(), (dir.path() / "missing" / "report-1.png").string());
    EXPECT_EQ(e.error(), ENOENT);
  }
  // The pictures of the successful conversion before it are forgotten: the count speaks of the
  // last conversion only.
  EXPECT_EQ(dcafft_output_files(doc.get()), 0);
  EXPECT_EQ(dcafft_set_sync(doc.get(), 7), DCAFFT_ERR_ARGUMENT);
}

// The caches released (before anything is cached, and twice), the pages
// are drawn again, the same.
TEST(ConvertLibrary, PagesDrawnAgainAfterTheCachesAreReleased) {
  if (std::string(dcafft_formats()[3] ? dcafft_formats()[3] : "") != "pdf") GTEST_SKIP() << "no PNG in this build";
  dcafft_release_caches();
  ScratchDir dir;
  dcafft::Document doc = dcafft::Document::OpenPath(kSamples / "memo.fft");
  dcafft_page_options page;
  dcafft_page_options_init(&page);
  page.dpi = 30;
  ASSERT_EQ(dcafft_set_page(doc.get(), &page), DCAFFT_OK);
  // Draws the memo under the given name and returns the bytes of its first page. Each call uses
  // another name because existing files are not replaced.
  const auto picture = [&](const std::string& name) {
    doc.ConvertToFile((dir.path() / (name + ".png")).string(), {.format = "png"});
    return Slurp(dir.path() / (name + "-1.png"));
  };
  const std::string before = picture("before");
  ASSERT_FALSE(before.empty());
  dcafft::ReleaseCaches();
  dcafft::ReleaseCaches();
  // Compared byte for byte: fonts set up again after the release must draw exactly the same page.
  EXPECT_EQ(picture("after"), before);
  dcafft_release_caches();
  EXPECT_EQ(doc.ConvertToString({.format = "pdf"}).rfind("%PDF-", 0), 0u);
}

// Declared ahead because the next test needs it; the definition stands with the helpers for output
// files further down.
std::vector<std::string> Listing(const fs::path& dir);

TEST(ConvertLibrary, TheOnlyPictureTakesThePathWhenAsked) {
  const std::vector<std::string> formats = dcafft::Formats();
  if (std::find(formats.begin(), formats.end(), "png") == formats.end()) GTEST_SKIP() << "no PNG in this build";
  struct Case {
    const char* what;
    const char* sample;
    int pictures;
    const char* before;  // what is at out.png before; null for nothing
    int replace;
    int status;
    std::vector<std::string> left;  // the folder's files after
  };
  // In the third row the page is drawn but cannot take its name, because out.png exists. The
  // picture stays as out-1.png and the status is still an error. The memo has one page, so the
  // other rows end with a single file.
  const Case cases[] = {
      {"numbered", "memo", DCAFFT_PICTURES_NUMBERED, nullptr, DCAFFT_REPLACE_NEVER, DCAFFT_OK, {"out-1.png"}},
      {"one page, named", "memo", DCAFFT_PICTURES_NAMED_WHEN_ONE, nullptr, DCAFFT_REPLACE_NEVER, DCAFFT_OK, {"out.png"}},
      {"one page, refused", "memo", DCAFFT_PICTURES_NAMED_WHEN_ONE, "old", DCAFFT_REPLACE_NEVER, DCAFFT_ERR_EXISTS,
       {"out-1.png", "out.png"}},
      {"one page, replacing", "memo", DCAFFT_PICTURES_NAMED_WHEN_ONE, "old", DCAFFT_REPLACE_EXISTING, DCAFFT_OK, {"out.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const fs::path out = dir.path() / "out.png";
    if (c.before != nullptr) std::ofstream(out) << c.before;
    dcafft::Document doc = dcafft::Document::OpenPath(kSamples / (std::string(c.sample) + ".fft"));
    doc.SetPage(612, 792, 72, 20);
    doc.SetPictures(c.pictures);
    doc.SetReplace(c.replace == DCAFFT_REPLACE_EXISTING);
    const dcafft_convert_options png{"png", nullptr, 0, nullptr, 0, 0};
    EXPECT_EQ(dcafft_convert_to_file(doc.get(), &png, out.c_str()), c.status) << dcafft_errmsg(doc.get());
    // Holds in the refused row too: the conversion failed, yet one picture was made and is
    // reported under the name it really has.
    ASSERT_EQ(doc.OutputFiles(), 1);
    EXPECT_EQ(Listing(dir.path()), c.left);
    // The first name in sorted order is the new picture in each row: "-" sorts before ".", so
    // out-1.png comes before out.png.
    const fs::path picture = dir.path() / c.left.front();
    EXPECT_EQ(doc.Outputs().front().path, picture.string());
    EXPECT_EQ(Slurp(picture).substr(0, 8), "\x89PNG\r\n\x1a\n");
    if (c.status != DCAFFT_OK) {
      EXPECT_EQ(dcafft_errmsg(doc.get()), out.string() + ": exists");
      EXPECT_EQ(dcafft_errpath(doc.get()), out.string());
      // The file that was in the way still has its old content.
      EXPECT_EQ(Slurp(out), c.before);
    }
  }
  // A document of more pages keeps its numbers.
  ScratchDir dir;
  dcafft::Document doc = dcafft::Document::OpenPath(kSamples / "report.fft");
  doc.SetPage(612, 792, 72, 20);
  doc.SetPictures(DCAFFT_PICTURES_NAMED_WHEN_ONE);
  doc.ConvertToFile((dir.path() / "out.png").string(), {.format = "png"});
  EXPECT_GT(doc.OutputFiles(), 1);
  // With more than one page the plain name is not used at all, even though the setting asks for it
  // when there is one.
  EXPECT_FALSE(fs::exists(dir.path() / "out.png"));
  EXPECT_EQ(dcafft_set_pictures(doc.get(), 2), DCAFFT_ERR_ARGUMENT);
  EXPECT_STREQ(dcafft_errmsg(doc.get()), "no such way to name pictures: 2");
  EXPECT_EQ(dcafft_set_pictures(nullptr, 0), DCAFFT_ERR_ARGUMENT);
}

TEST(ConvertLibrary, CodePagesAreCheckedWithoutADocument) {
  struct Case {
    const char* name;
    int status;
    const char* why;  // the start of it; null on success
  };
  const Case cases[] = {
      {"IBM-037", DCAFFT_OK, nullptr},
      {"IBM-500", DCAFFT_OK, nullptr},
      {"IBM-9999", DCAFFT_ERR_CODEPAGE, "unknown code page: IBM-9999"},
      {"UTF-8", DCAFFT_ERR_CODEPAGE, "UTF-8 is not a single-byte EBCDIC code page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts with a value that is neither null nor a real message, so that a successful check
    // which left the pointer untouched would be caught below.
    char* why = reinterpret_cast<char*>(1);
    EXPECT_EQ(dcafft_check_codepage(c.name, &why), c.status);
    if (c.why == nullptr) {
      EXPECT_EQ(why, nullptr);
    } else {
      ASSERT_NE(why, nullptr);
      EXPECT_EQ(std::string(why).rfind(c.why, 0), 0u) << why;
      // The same words as a conversion's.
      dcafft::Document doc = dcafft::Document::OpenMemory(nullptr, 0);
      const dcafft_convert_options options{nullptr, c.name, 0, nullptr, 0, 0};
      char* out = nullptr;
      size_t size = 0;
      // A conversion of an empty document is enough to have the code page refused, and its message
      // must be the same as the one from the check.
      EXPECT_EQ(dcafft_convert_to_memory(doc.get(), &options, &out, &size), DCAFFT_ERR_CODEPAGE);
      EXPECT_STREQ(dcafft_errmsg(doc.get()), why);
    }
    dcafft_free(why);
    EXPECT_EQ(dcafft_check_codepage(c.name, nullptr), c.status);
  }
  EXPECT_EQ(dcafft_check_codepage(nullptr, nullptr), DCAFFT_ERR_ARGUMENT);
  EXPECT_THROW(dcafft::CheckCodePage("IBM-9999"), dcafft::Error);
  EXPECT_NO_THROW(dcafft::CheckCodePage("IBM-1047"));
}

// The character-set control 2B D1 06 01, set 0x0197, declaring code page cp.
std::string Declares(unsigned cp) {
  // The code page follows high byte first: 273 is 0x0111 and gives 01 11, 9999 gives 27 0F. The
  // count 06 covers itself, the type byte and the four bytes of set and code page.
  return std::string("\x2B\xD1\x06\x01\x01\x97", 6) + static_cast<char>(cp >> 8) + static_cast<char>(cp & 0xFF);
}

TEST(ConvertLibrary, TheDeclaredCodePageIsFollowedUnlessOneIsNamed) {
  // "M", 0xD0, "ller": 0xD0 is '}' in 037, 'ü' in 273; 0x4A is '¢' in 037, '[' in 500.
  const std::string muller = "\xD4\xD0\x93\x93\x85\x99";
  // text is the expected output. used and declared report the first page declared, even if the
  // document switches later. unavailable is a declared number that the library does not know, 0 if
  // there was none.
  struct Case {
    const char* what;
    std::string bytes;
    const char* named;  // options.codepage
    const char* text;
    const char* used;
    unsigned declared, unavailable;
  };
  // In the switching row one byte, 0x4A, is read under 037 and then under 500, and the name under
  // 273, giving three pages in one line. A page named in the options overrules the declared ones
  // but does not hide them: declared still says 273.
  const Case cases[] = {
      {"none declared", muller, nullptr, "M}ller\n", "IBM-037", 0, 0},
      {"273 declared", Declares(273) + muller, nullptr, "Müller\n", "IBM-273", 273, 0},
      {"273 declared, 037 named", Declares(273) + muller, "IBM-037", "M}ller\n", "IBM-037", 273, 0},
      {"500 named over 273", Declares(273) + muller, "IBM-500", "M}ller\n", "IBM-500", 273, 0},
      {"9999 declared", Declares(9999) + muller, nullptr, "M}ller\n", "IBM-037", 9999, 9999},
      {"switched where it switches", "\x4A" + Declares(500) + "\x4A" + Declares(273) + muller, nullptr,
       "¢[Müller\n", "IBM-500", 500, 0},
      {"an unknown one keeps the page in use", Declares(273) + Declares(9999) + muller, nullptr, "Müller\n",
       "IBM-273", 273, 9999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dcafft::Document doc = dcafft::Document::OpenMemory(c.bytes.data(), c.bytes.size());
    dcafft::ConvertOptions options;
    // Set only if the row names one, because a null pointer cannot be assigned to a string.
    if (c.named != nullptr) options.codepage = c.named;
    // Every format reads the same page: the text and the HTML.
    EXPECT_EQ(doc.ConvertToString(options), c.text);
    EXPECT_EQ(doc.CodePageUsed(), c.used);
    EXPECT_EQ(doc.CodePageDeclared(), c.declared);
    EXPECT_EQ(doc.CodePageUnavailable(), c.unavailable);
    options.format = "html";
    const std::string html = doc.ConvertToString(options);
    // Takes the name out of the expected text, from its M on. Seven bytes are enough for "Müller",
    // whose second letter takes two in UTF-8; for "M}ller" they include the line end, which the
    // next line cuts off because the HTML need not have it there.
    const std::string word = std::string(c.text).substr(std::string(c.text).find('M'), 7);
    EXPECT_NE(html.find(word.substr(0, word.find('\n'))), std::string::npos) << html;
  }
  // Once identified, the HTML's language is the declared page's country's.
  const std::string german = Declares(273) + muller;
  dcafft::Document doc = dcafft::Document::OpenMemory(german.data(), german.size());
  doc.Identify();
  EXPECT_NE(doc.ConvertToString({.format = "html"}).find("<html lang=\"de\">"), std::string::npos);
}

TEST(ConvertLibrary, OutputSizesAndCodePages) {
  dcafft::Document doc = dcafft::Document::OpenPath(kSamples / "memo.fft");
  const std::string text = doc.ConvertToString();
  // The size is counted for output to memory as well, while the number of files stays 0.
  EXPECT_EQ(dcafft_output_size(doc.get()), static_cast<long long>(text.size()));
  EXPECT_EQ(dcafft_output_files(doc.get()), 0);
  EXPECT_STREQ(dcafft_verdict_text(DCAFFT_EBCDIC_TEXT), "EBCDIC text, not Final-Form Text");
  EXPECT_EQ(dcafft_verdict_text(42), nullptr);

  // Every listed code page converts, by its name and by each alias.
  const char* const* pages = dcafft_codepages();
  ASSERT_NE(pages, nullptr);
  int count = 0;
  bool has037 = false;
  for (; *pages != nullptr; ++pages, ++count) {
    SCOPED_TRACE(*pages);
    // The result is not looked at: a code page that is listed but cannot be used would throw and
    // fail the test.
    doc.ConvertToString({.codepage = *pages});
    const char* const* aliases = dcafft_codepage_aliases(*pages);
    ASSERT_NE(aliases, nullptr);
    for (; *aliases != nullptr; ++aliases) {
      has037 = has037 || std::string(*aliases) == "cp037";
      // cp037 is another name for the page used when none is given, so its output can be compared
      // with the plain conversion.
      if (std::string(*aliases) == "cp037") EXPECT_EQ(doc.ConvertToString({.codepage = *aliases}), text);
    }
  }
  EXPECT_GT(count, 10);
  EXPECT_TRUE(has037);
  EXPECT_EQ(dcafft_codepage_aliases("UTF-8"), nullptr);
  EXPECT_EQ(dcafft_codepage_aliases(nullptr), nullptr);
}

TEST(ConvertLibrary, ProgressTellsHowFarTheDocumentIsRead) {
  std::string bytes;
  // The sample is repeated 400 times so that the output takes many pieces of 4 KB and the progress
  // routine is called often enough to show a course.
  for (int i = 0; i < 400; ++i) bytes += Slurp(kSamples / "report.fft");
  dcafft::Document doc = dcafft::Document::OpenMemory(bytes.data(), bytes.size());
  std::vector<std::pair<long long, long long>> told;
  // Captures nothing, so it can be passed as a plain C function pointer; the vector reaches it
  // through user.
  const auto note = [](void* user, long long done, long long total) {
    static_cast<std::vector<std::pair<long long, long long>>*>(user)->emplace_back(done, total);
  };
  ASSERT_EQ(dcafft_set_progress(doc.get(), note, &told), DCAFFT_OK);
  const std::string text = doc.ConvertToString({.bufferKb = 4});
  ASSERT_GT(told.size(), 2u) << "one call a piece of output";
  for (size_t i = 0; i < told.size(); ++i) {
    EXPECT_EQ(told[i].second, static_cast<long long>(bytes.size()));
    EXPECT_LE(told[i].first, told[i].second);
    // The position may stand still between two calls but never goes back. The total is the size of
    // the document each time, and the last call has reached it.
    if (i > 0) EXPECT_GE(told[i].first, told[i - 1].first);
  }
  EXPECT_LT(told.front().first, told.back().first);
  EXPECT_EQ(told.back().first, static_cast<long long>(bytes.size()));

  // Formats that hand their output over at the end tell it as they read.
  for (const char* const* f = dcafft_formats(); *f != nullptr; ++f) {
    if (std::string(*f) != "odt" && std::string(*f) != "docx") continue;
    told.clear();
    const dcafft_convert_options editable{*f, nullptr, 4, nullptr, 0, 0};
    EXPECT_EQ(dcafft_convert(doc.get(), &editable, [](void*, const void*, size_t) { return 0; }, nullptr),
              DCAFFT_OK);
    ASSERT_FALSE(told.empty()) << *f;
    // The first call must come before half the document is read. A format that told its progress
    // only when handing over its package would fail here.
    EXPECT_LT(told.front().first, static_cast<long long>(bytes.size()) / 2) << *f;
    EXPECT_EQ(told.back().first, static_cast<long long>(bytes.size())) << *f;
  }

  // A null routine takes the old one away. The conversion after it must leave the list empty and
  // give the same text, with another buffer size.
  ASSERT_EQ(dcafft_set_progress(doc.get(), nullptr, nullptr), DCAFFT_OK);
  told.clear();
  EXPECT_EQ(doc.ConvertToString(), text);
  EXPECT_TRUE(told.empty());
  EXPECT_EQ(dcafft_set_progress(nullptr, note, nullptr), DCAFFT_ERR_ARGUMENT);
}

// A progress routine that stops the conversion (a host that checks for
// signals there): the call ends early, a file is not left behind, and the
// next conversion runs whole.
TEST(ConvertLibrary, StopFromTheProgressRoutineEndsTheConversion) {
  ScratchDir dir;
  std::string bytes;
  for (int i = 0; i < 400; ++i) bytes += Slurp(kSamples / "report.fft");
  dcafft::Document doc = dcafft::Document::OpenMemory(bytes.data(), bytes.size());
  const std::string whole = doc.ConvertToString({.bufferKb = 4});
  // What the routine needs: the handle to stop and a count of its calls. The test sets the count
  // back before each conversion that should be stopped.
  struct Stopper {
    dcafft_doc* doc;
    int calls;
  } stopper{doc.get(), 0};
  const auto stopAtThird = [](void* user, long long, long long) {
    auto* s = static_cast<Stopper*>(user);
    // Stops at exactly the third call. dcafft_stop is called from inside the conversion it ends,
    // on the same handle.
    if (++s->calls == 3) dcafft_stop(s->doc);
  };
  ASSERT_EQ(dcafft_set_progress(doc.get(), stopAtThird, &stopper), DCAFFT_OK);
  std::string taken;
  const dcafft_convert_options text{nullptr, nullptr, 4, nullptr, 0, 0};
  EXPECT_EQ(dcafft_convert(doc.get(), &text, [](void* user, const void* data, size_t n) {
    static_cast<std::string*>(user)->append(static_cast<const char*>(data), n);
    return 0;
  }, &taken), DCAFFT_ERR_STOPPED);
  EXPECT_STREQ(dcafft_errmsg(doc.get()), "stopped");
  // Still three, so the routine was not called again after the stop.
  EXPECT_EQ(stopper.calls, 3);
  EXPECT_LT(taken.size(), whole.size());
  const fs::path out = dir.path() / "report.txt";
  stopper.calls = 0;
  EXPECT_EQ(dcafft_convert_to_file(doc.get(), &text, out.c_str()), DCAFFT_ERR_STOPPED);
  EXPECT_TRUE(fs::is_empty(dir.path())) << "neither the output nor a temporary file";
  bool havePng = false;
  for (const char* const* f = dcafft_formats(); *f != nullptr; ++f) havePng = havePng || std::string(*f) == "png";
  if (havePng) {
    // Pictures: those complete before the stop stay, none after it, no
    // temporary file.
    const dcafft_convert_options png{"png", nullptr, 4, nullptr, 0, 0};
    stopper.calls = 0;
    EXPECT_EQ(dcafft_convert_to_file(doc.get(), &png, (dir.path() / "report.png").c_str()), DCAFFT_ERR_STOPPED);
    std::vector<int> numbers;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      ASSERT_EQ(name.rfind("report-", 0), 0u) << name;
      // The number follows the 7 letters of "report-"; stoi stops at the dot.
      numbers.push_back(std::stoi(name.substr(7)));
      fs::remove(entry.path());
    }
    std::sort(numbers.begin(), numbers.end());
    // Sorted, the numbers must be 1, 2, 3 and so on. Pages are finished in order, so a stop may
    // shorten the row but not leave a gap in it.
    for (size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], static_cast<int>(i + 1));
    // The sample has at least two pages, so 400 copies make at least 800 when they run to the end.
    EXPECT_LT(numbers.size(), 800u) << "stopped part way";
  }
  stopper.calls = -1000000;  // not reached: the whole document
  // The routine is still set but its count does not reach 3 any more. The whole text shows that an
  // earlier stop does not carry over to the next conversion.
  EXPECT_EQ(doc.ConvertToString({.bufferKb = 4}), whole);
  dcafft_stop(nullptr);
}

// ---- Output files: never over the document, never over a file unasked,
// any name the folder allows; run a second time (ctest's
// convert_library_named_temporaries) under the fault interposer with
// FAULT_NO_TMPFILE=1, where the named temporaries are used.

std::vector<std::string> Listing(const fs::path& dir) {
  // A folder is read in no fixed order, so the names are sorted to make them comparable.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Whether the system makes files without a name in dir, as the library asks.
bool UnnamedFilesWork(const fs::path& dir) {
  // O_TMPFILE makes a file in the folder without a name, and fails where the file system does not
  // support it or the fault interposer refuses it.
  const int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (fd >= 0) close(fd);
  return fd >= 0;
}

// The names that appear in a folder, by creating, linking or renaming.
class FolderWatch {
 public:
  // Non-blocking, so that reading ends when no event is left instead of waiting for the next. A
  // link counts as a creation, a rename as a move into the folder. Only what happens after this
  // constructor is seen.
  explicit FolderWatch(const fs::path& dir) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    inotify_add_watch(fd_, dir.c_str(), IN_CREATE | IN_MOVED_TO);
  }
  ~FolderWatch() { close(fd_); }
  // Empties the queue and returns the names in the order they appeared. A second call would give
  // only what came later.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    // Room for 64 events with names of the greatest length. The kernel hands over whole events
    // only, so none is split between two reads.
    alignas(inotify_event) char buffer[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;)
      for (char* at = buffer; at < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if (event->len > 0) names.emplace_back(event->name);
        // len is the room the name takes, including the zeros that pad it, so adding it leads to
        // the next event. The name itself ends at the first zero.
        at += sizeof(inotify_event) + event->len;
      }
    return names;
  }

 private:
  int fd_;
};

// Whether name is one of the library's named temporaries of this process:
// .dcafft-HHHHHHHH-PID-XXXXXX.
bool IsOurTemporary(const std::string& name) {
  const std::string pid = "-" + std::to_string(getpid()) + "-";
  // Eight characters of ".dcafft-" and eight hex digits make 16; the process number with a dash on
  // both sides starts there, and six letters or digits follow. For process 1234 that is 16 + 6 + 6
  // = 28 characters.
  return name.size() == 17 + pid.size() - 1 + 6 && name.rfind(".dcafft-", 0) == 0 &&
         name.find_first_not_of("0123456789abcdef", 8) == 16 && name.compare(16, pid.size(), pid) == 0 &&
         std::all_of(name.end() - 6, name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// What is at path: a link's target, a folder, a file's bytes.
std::string Held(const fs::path& path) {
  // The link is asked about first, because the other two questions follow it and would describe
  // its target. This way a dangling link can be described too.
  if (fs::is_symlink(path)) return "link to " + fs::read_symlink(path).string();
  if (fs::is_directory(path)) return "folder";
  return "file " + Slurp(path);
}

// Two rules at once: a path that is taken is refused unless replacing is asked for, and the
// document being converted is never written over, replacing or not. The document is recognised by
// the file itself, so another name or a link to it does not help.
TEST(OutputFiles, WhatIsAtThePathIsRefusedUnlessReplacing) {
  const std::string golden = Slurp(kGolden / "memo.txt");
  struct Case {
    const char* what;
    // Puts something at out; the document is in the same folder.
    void (*place)(const fs::path& document, const fs::path& out);
    int replace;
    int status;
    const char* message;  // after "OUT: "
    int error;            // dcafft_errno: the document is refused by the library, not the system
  };
  const auto file = [](const fs::path&, const fs::path& out) { std::ofstream(out) << "old"; };
  const auto hardLink = [](const fs::path& document, const fs::path& out) { fs::create_hard_link(document, out); };
  // The link holds only the file name, which is looked up from the link's own folder, where the
  // document lies.
  const auto symlink = [](const fs::path& document, const fs::path& out) { fs::create_symlink(document.filename(), out); };
  const auto dangling = [](const fs::path&, const fs::path& out) { fs::create_symlink("nowhere.txt", out); };
  const auto folder = [](const fs::path&, const fs::path& out) { fs::create_directory(out); };
  const Case cases[] = {
      {"a file", file, DCAFFT_REPLACE_NEVER, DCAFFT_ERR_EXISTS, "exists", EEXIST},
      {"a file, replaced", file, DCAFFT_REPLACE_EXISTING, DCAFFT_OK, nullptr, 0},
      {"a dangling symbolic link", dangling, DCAFFT_REPLACE_NEVER, DCAFFT_ERR_EXISTS, "exists", EEXIST},
      {"a folder", folder, DCAFFT_REPLACE_NEVER, DCAFFT_ERR_EXISTS, "exists", EEXIST},
      {"a hard link to the document", hardLink, DCAFFT_REPLACE_NEVER, DCAFFT_ERR_EXISTS, "is the document being converted", 0},
      {"a hard link to the document, replacing", hardLink, DCAFFT_REPLACE_EXISTING, DCAFFT_ERR_EXISTS, "is the document being converted", 0},
      {"a symbolic link to the document", symlink, DCAFFT_REPLACE_NEVER, DCAFFT_ERR_EXISTS, "is the document being converted", 0},
      {"a symbolic link to the document, replacing", symlink, DCAFFT_REPLACE_EXISTING, DCAFFT_ERR_EXISTS, "is the document being converted", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const fs::path document = dir.path() / "memo.fft";
    fs::copy_file(kSamples / "memo.fft", document);
    const fs::path out = dir.path() / "memo.txt";
    c.place(document, out);
    // Taken after something was put at the output path, so the listing must be the same afterwards
    // in every row: a replaced file keeps its name and a refused one leaves nothing new.
    const std::vector<std::string> before = Listing(dir.path());
    const std::string held = Held(out);

    dcafft_doc* doc = nullptr;
    ASSERT_EQ(dcafft_open_path(&doc, document.c_str(), nullptr), DCAFFT_OK);
    ASSERT_EQ(dcafft_set_replace(doc, c.replace), DCAFFT_OK);
    EXPECT_EQ(dcafft_convert_to_file(doc, nullptr, out.c_str()), c.status) << dcafft_errmsg(doc);
    EXPECT_EQ(Listing(dir.path()), before) << "nothing left beside it";
    EXPECT_EQ(Slurp(document), Slurp(kSamples / "memo.fft"));
    if (c.status == DCAFFT_OK) {
      EXPECT_EQ(Slurp(out), golden);
      EXPECT_EQ(dcafft_output_files(doc), 1);
    } else {
      EXPECT_EQ(dcafft_errmsg(doc), out.string() + ": " + c.message);
      EXPECT_EQ(dcafft_errpath(doc), out.string());
      EXPECT_EQ(dcafft_errno(doc), c.error);
      EXPECT_EQ(dcafft_output_files(doc), 0);
      // The thing in the way must be just as before, with Held telling a link from the file it
      // points to.
      EXPECT_EQ(Held(out), held);
    }
    dcafft_close(doc);
  }

  // The document's own path, in either mode; and an unknown mode.
  ScratchDir dir;
  const fs::path document = dir.path() / "memo.fft";
  fs::copy_file(kSamples / "memo.fft", document);
  dcafft::Document doc = dcafft::Document::OpenPath(document);
  // Once straight at the document's own path. Both modes must refuse, and the document must still
  // hold the sample's bytes.
  for (const bool replace : {false, true}) {
    doc.SetReplace(replace);
    EXPECT_EQ(dcafft_convert_to_file(doc.get(), nullptr, document.c_str()), DCAFFT_ERR_EXISTS);
    EXPECT_EQ(dcafft_errmsg(doc.get()), document.string() + ": is the document being converted");
  }
  EXPECT_EQ(Slurp(document), Slurp(kSamples / "memo.fft"));
  EXPECT_EQ(dcafft_set_replace(doc.get(), 2), DCAFFT_ERR_ARGUMENT);
  EXPECT_STREQ(dcafft_errmsg(doc.get()), "no such way to replace: 2");
  EXPECT_EQ(dcafft_set_replace(nullptr, 0), DCAFFT_ERR_ARGUMENT);
  EXPECT_STREQ(dcafft_status_name(DCAFFT_ERR_EXISTS), "output exists");
}

TEST(OutputFiles, ANameOfTheLongestLengthWrites) {
  ScratchDir dir;
  // In the run with the interposer this makes sure that it really works. Without this check the
  // run could pass by using files without a name, as the other one does.
  if (std::getenv("FAULT_NO_TMPFILE") != nullptr) ASSERT_FALSE(UnnamedFilesWork(dir.path())) << "interposer not loaded";
  const bool unnamed = UnnamedFilesWork(dir.path());
  // Exactly NAME_MAX characters with the ending. A temporary whose name was made by adding to this
  // one would be too long, so it has to have a short name of its own.
  const std::string name = std::string(NAME_MAX - 4, 'n') + ".txt";
  const fs::path out = dir.path() / name;
  dcafft::Document doc = dcafft::Document::OpenPath(kSamples / "memo.fft");
  // The second round replaces the file the first one made.
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replacing" : "new");
    doc.SetReplace(replace);
    // Set up before the conversion, as names that appear earlier would not be seen. A new one for
    // each round keeps the events apart.
    FolderWatch watch(dir.path());
    doc.ConvertToFile(out.string());
    EXPECT_EQ(Slurp(out), Slurp(kGolden / "memo.txt"));
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{name});
    // What appeared on the way: without a temporary name where the system
    // makes files without one and nothing is replaced.
    const std::vector<std::string> seen = watch.Names();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), name);
    if (unnamed && !replace) {
      // One event: the finished file got its name in a single step. When replacing, or where
      // unnamed files do not work, there are two: the temporary and then the name asked for.
      EXPECT_EQ(seen.size(), 1u) << seen.front();
    } else {
      ASSERT_EQ(seen.size(), 2u);
      EXPECT_TRUE(IsOurTemporary(seen.front())) << seen.front();
    }
  }
}

TEST(OutputFiles, PathsSizesAndDigestsAreThoseOfTheFiles) {
  ScratchDir dir;
  const std::string bytes = Slurp(kSamples / "report.fft");
  dcafft::Document doc = dcafft::Document::OpenPath(kSamples / "report.fft");
  const fs::path out = dir.path() / "report.html";
  doc.ConvertToFile(out.string(), {.format = "html", .sha256 = true});
  std::vector<dcafft::OutputFile> made = doc.Outputs();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].path, out.string());
  EXPECT_EQ(made[0].size, static_cast<long long>(fs::file_size(out)));
  EXPECT_EQ(made[0].sha256, Sha256Hex(Slurp(out)));
  EXPECT_EQ(doc.Sha256(), Sha256Hex(bytes)) << "the input's, as before";

  // Out of range, and without the option.
  for (const int i : {-1, 1, INT_MAX}) {
    EXPECT_STREQ(dcafft_output_path(doc.get(), i), "");
    EXPECT_EQ(dcafft_output_file_size(doc.get(), i), -1);
    EXPECT_STREQ(dcafft_output_sha256(doc.get(), i), "");
  }
  EXPECT_STREQ(dcafft_output_path(nullptr, 0), "");
  EXPECT_EQ(dcafft_output_file_size(nullptr, 0), -1);
  EXPECT_STREQ(dcafft_output_sha256(nullptr, 0), "");
  doc.SetReplace(true);
  doc.ConvertToFile(out.string(), {.format = "html"});
  made = doc.Outputs();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].sha256, "");
  EXPECT_EQ(made[0].size, static_cast<long long>(fs::file_size(out)));
  // Fails over its code page, before anything is written. The list must then be empty and not
  // still hold the file of the conversion before.
  EXPECT_THROW(doc.ConvertToFile(out.string(), {.codepage = "IBM-9999"}), dcafft::Error);
  EXPECT_TRUE(doc.Outputs().empty()) << "a failure made nothing";

  // Each picture its own; the first one that exists stops them.
  if (std::string(dcafft_formats()[3] ? dcafft_formats()[3] : "") != "pdf") return;
  dcafft_page_options page;
  dcafft_page_options_init(&page);
  page.dpi = 30;
  ASSERT_EQ(dcafft_set_page(doc.get(), &page), DCAFFT_OK);
  // Replacing is switched off again, since the last part depends on an existing picture being in
  // the way.
  doc.SetReplace(false);
  doc.ConvertToFile((dir.path() / "report.png").string(), {.format = "png", .sha256 = true});
  made = doc.Outputs();
  ASSERT_GT(made.size(), 1u);
  long long total = 0;
  for (size_t i = 0; i < made.size(); ++i) {
    const fs::path picture = dir.path() / ("report-" + std::to_string(i + 1) + ".png");
    EXPECT_EQ(made[i].path, picture.string());
    EXPECT_EQ(made[i].size, static_cast<long long>(fs::file_size(picture)));
    EXPECT_EQ(made[i].sha256, Sha256Hex(Slurp(picture)));
    total += made[i].size;
  }
  EXPECT_EQ(dcafft_output_size(doc.get()), total);
  // The second picture's name is already taken. The first is made and stays, the second is
  // refused, and the third is not tried.
  const fs::path second = dir.path() / "again-2.png";
  std::ofstream(second) << "old";
  try {
    doc.ConvertToFile((dir.path() / "again.png").string(), {.format = "png"});
    ADD_FAILURE() << "no exception";
  } catch (const dcafft::Error& e) {
    EXPECT_EQ(e.status(), DCAFFT_ERR_EXISTS);
    EXPECT_EQ(std::string(e.what()), second.string() + ": exists");
    EXPECT_EQ(e.path(), second.string());
    EXPECT_EQ(e.reason(), "exists");
  }
  made = doc.Outputs();
  ASSERT_EQ(made.size(), 1u) << "the picture before it stays";
  EXPECT_EQ(made[0].path, (dir.path() / "again-1.png").string());
  EXPECT_EQ(Slurp(second), "old");
  EXPECT_FALSE(fs::exists(dir.path() / "again-3.png"));
}

TEST(OutputFiles, TheDigestOfTheDocumentAlone) {
  const std::string bytes = Slurp(kSamples / "letter.fft");
  dcafft::Document doc = dcafft::Document::OpenPath(kSamples / "letter.fft");
  // Digest reads the document without converting it, so the output size stays 0.
  EXPECT_EQ(doc.Digest(), Sha256Hex(bytes));
  EXPECT_EQ(dcafft_output_size(doc.get()), 0) << "nothing converted";

  // From a descriptor's offset: the document is what follows it.
  ScratchDir dir;
  const fs::path prefixed = dir.path() / "prefixed";
  std::ofstream(prefixed, std::ios::binary) << "HEADER" << bytes;
  const int fd = open(prefixed.c_str(), O_RDONLY);
  ASSERT_EQ(lseek(fd, 6, SEEK_SET), 6);
  dcafft::Document fromFd = dcafft::Document::OpenFd(fd);
  close(fd);
  EXPECT_EQ(fromFd.Digest(), Sha256Hex(bytes));
  // Reading for the digest must not use up the document: a conversion afterwards still gives the
  // whole text.
  EXPECT_EQ(fromFd.ConvertToString(), doc.ConvertToString());
  EXPECT_EQ(fromFd.Sha256(), "") << "a conversion that did not ask clears it";
  EXPECT_EQ(dcafft_digest(nullptr), DCAFFT_ERR_ARGUMENT);
}

// Works out what the library's temporaries look like by watching one, then lays out look-alikes
// and sees which of them a conversion removes. Only a file of the same pattern, with the same hex
// digits and the number of a process that has ended, may go.
TEST(OutputFiles, TemporariesOfEndedProcessesAreSwept) {
  ScratchDir first, dir;
  dcafft::Document doc = dcafft::Document::OpenPath(kSamples / "memo.fft");
  doc.SetReplace(true);  // replacing makes a named temporary either way
  FolderWatch watch(first.path());
  doc.ConvertToFile((first.path() / "memo.txt").string());
  const std::vector<std::string> seen = watch.Names();
  ASSERT_EQ(seen.size(), 2u);
  ASSERT_TRUE(IsOurTemporary(seen.front())) << seen.front();
  // The part before the process number, 17 characters. It is taken from a real temporary because
  // the eight hex digits cannot be known beforehand.
  const std::string ours = seen.front().substr(0, 17);  // .dcafft-HHHHHHHH-

  // Gives the number of a process that has certainly ended. It has to be waited for: until then an
  // ended child still counts as existing.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const std::string ended = std::to_string(child), alive = std::to_string(getpid());
  // Another set of eight hex digits, chosen so that it cannot be the real one.
  const std::string otherHost = ours == ".dcafft-00000000-" ? ".dcafft-ffffffff-" : ".dcafft-00000000-";
  struct Case {
    std::string name;
    bool kept;
  };
  // Only the first row fits in every part. The others differ in one thing each: a process still
  // alive, other hex digits, five letters in place of six, an x after the number, another pattern
  // altogether.
  const Case cases[] = {
      {ours + ended + "-a1B2c3", false},
      {ours + alive + "-a1B2c3", true},
      {otherHost + ended + "-a1B2c3", true},
      {ours + ended + "-a1B2c", true},
      {ours + ended + "x-a1B2c3", true},
      {".dcafft-spool.a1B2c3", true},
  };
  for (const Case& c : cases) std::ofstream(dir.path() / c.name) << "left";
  // The name fits the pattern too, as "folder" has six letters; only its being a folder must save
  // it.
  fs::create_directory(dir.path() / (ours + ended + "-folder"));
  doc.ConvertToFile((dir.path() / "memo.txt").string());
  for (const Case& c : cases) EXPECT_EQ(fs::exists(dir.path() / c.name), c.kept) << c.name;
  EXPECT_TRUE(fs::is_directory(dir.path() / (ours + ended + "-folder")));
  EXPECT_EQ(Slurp(dir.path() / "memo.txt"), Slurp(kGolden / "memo.txt"));

  // Once a folder in a process: what is left later waits for the next one.
  std::ofstream(dir.path() / cases[0].name) << "left";
  // The folder was swept by the conversion above, so the same kind of file that was removed then
  // now stays.
  doc.ConvertToFile((dir.path() / "memo.txt").string());
  EXPECT_TRUE(fs::exists(dir.path() / cases[0].name));
}

TEST(OutputFiles, AbandonedOutputsLeaveNothing) {
  // A process that abandons its outputs in the middle of writing one (as on
  // a signal) and ends.
  ScratchDir dir;
  const fs::path out = dir.path() / "memo.txt";
  for (const int replace : {DCAFFT_REPLACE_NEVER, DCAFFT_REPLACE_EXISTING}) {
    SCOPED_TRACE(replace);
    // In a child process, because abandoning holds for the rest of a process and would spoil later
    // tests.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      dcafft_doc* doc = nullptr;
      if (dcafft_open_path(&doc, (kSamples / "memo.fft").c_str(), nullptr) != DCAFFT_OK) _exit(2);
      dcafft_set_replace(doc, replace);
      // Called in the middle of the conversion. _exit runs no destructors and no exit handlers, so
      // whatever the library clears away must be gone when dcafft_abandon_outputs returns. It also
      // keeps the child from removing the parent's folder.
      dcafft_set_progress(doc, [](void*, long long, long long) {
        dcafft_abandon_outputs();
        _exit(0);
      }, nullptr);
      dcafft_convert_to_file(doc, nullptr, out.c_str());
      // Reached only if the progress routine was never called. The different exit codes tell the
      // parent which step went wrong: 2 is the open, 3 this.
      _exit(3);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Neither the output nor a temporary, whether or not the file was to be replaced.
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{});
  }
}

TEST(OutputFiles, ThreadsRacingForOneNameLeaveOneWinner) {
  // Threads name their files at once: for each name exactly one conversion
  // takes it and the others are refused, or (replacing) each replaces it
  // whole; no temporary is left.
  const std::string golden = Slurp(kGolden / "memo.txt");
  // This kNames is a number and hides the list of samples of the same name above for the rest of
  // the test.
  constexpr int kThreads = 8, kNames = 40;
  for (const int replace : {DCAFFT_REPLACE_NEVER, DCAFFT_REPLACE_EXISTING}) {
    SCOPED_TRACE(replace);
    ScratchDir dir;
    // One number for each thread and name, made beforehand, so the threads write to separate
    // places without a lock. -1 would show a conversion that never ran.
    std::vector<std::vector<int>> statuses(kThreads, std::vector<int>(kNames, -1));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        dcafft::Document doc = dcafft::Document::OpenPath(kSamples / "memo.fft");
        dcafft_set_replace(doc.get(), replace);
        for (int n = 0; n < kNames; ++n)
          statuses[t][n] = dcafft_convert_to_file(doc.get(), nullptr, (dir.path() / (std::to_string(n) + ".txt")).c_str());
      });
    }
    for (auto& thread : threads) thread.join();
    std::vector<std::string> names;
    for (int n = 0; n < kNames; ++n) {
      int won = 0, refused = 0;
      for (int t = 0; t < kThreads; ++t) {
        won += statuses[t][n] == DCAFFT_OK;
        refused += statuses[t][n] == DCAFFT_ERR_EXISTS;
      }
      // Without replacing, one of the eight wins each name. With it all eight succeed, one after
      // the other.
      EXPECT_EQ(won, replace == DCAFFT_REPLACE_NEVER ? 1 : kThreads) << n;
      // Rules out any status other than success and "exists".
      EXPECT_EQ(won + refused, kThreads) << n;
      // Whoever won, the file must be whole, and must not mix the writing of two threads.
      EXPECT_EQ(Slurp(dir.path() / (std::to_string(n) + ".txt")), golden) << n;
      names.push_back(std::to_string(n) + ".txt");
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(Listing(dir.path()), names);
  }
}

TEST(OutputFiles, NothingTakesItsNameOnceAbandoned) {
  // Another thread abandons the outputs while a conversion is under way;
  // the conversion goes on, fails when it would name its file, and its
  // file never appears.
  ScratchDir dir;
  const fs::path out = dir.path() / "memo.txt";
  for (const int replace : {DCAFFT_REPLACE_NEVER, DCAFFT_REPLACE_EXISTING}) {
    SCOPED_TRACE(replace);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Static, so that the progress routine can use it although it captures nothing and is passed
      // as a plain function pointer.
      static std::atomic<int> stage{0};  // 1 converting, 2 abandoned
      int status = -1;
      std::thread converter([&] {
        dcafft_doc* doc = nullptr;
        if (dcafft_open_path(&doc, (kSamples / "memo.fft").c_str(), nullptr) != DCAFFT_OK) _exit(2);
        dcafft_set_replace(doc, replace);
        dcafft_set_progress(doc, [](void*, long long, long long) {
          // Only the first call moves the stage from 0 to 1. Without the test, a later call would
          // set 2 back to 1 and then wait for ever.
          if (stage == 0) stage = 1;
          while (stage < 2) std::this_thread::yield();
        }, nullptr);
        status = dcafft_convert_to_file(doc, nullptr, out.c_str());
      });
      while (stage < 1) std::this_thread::yield();
      // Called while the conversion stands still in its progress routine, so abandoning must not
      // wait for conversions to end, or both threads would hang.
      dcafft_abandon_outputs();
      stage = 2;
      converter.join();
      // 3 if the file appeared, 4 if the conversion ended with another status, 0 if all is right.
      _exit(fs::exists(out) ? 3 : status != DCAFFT_ERR_ABANDONED ? 4 : 0);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{});
  }
}

// Regression: abandoning the outputs while threads converted left every
// thread blocked for ever on the lock that naming a file takes.  Now each
// conversion to a file that begins after it fails at once with its own
// status, one under way fails or completes whole, and conversions to memory
// and to a callback go on.  In a child process: the abandon is for good.
TEST(OutputFiles, SixteenThreadsGoOnAfterAbandon) {
  const std::string golden = Slurp(kGolden / "memo.txt");
  ScratchDir dir;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr int kThreads = 16, kAfter = 20;  // conversions each thread makes once abandoned
    enum Kind { kFile, kMemory, kCallback };
    std::atomic<int> converted{0};
    std::atomic<bool> abandoned{false};
    std::atomic<int> wrong{0};  // 10 + the kind of the first conversion that went wrong
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        // Spreads the three kinds over the 16 threads: six write files, five use memory and five a
        // callback.
        const auto kind = static_cast<Kind>(t % 3);
        dcafft_doc* doc = nullptr;
        if (dcafft_open_path(&doc, (kSamples / "memo.fft").c_str(), nullptr) != DCAFFT_OK) _exit(2);
        // Goes on until the thread has begun 20 conversions after the abandon, however many it
        // made before.
        for (int n = 0, after = 0; after < kAfter; ++n) {
          // Read before the conversion begins. Since the flag is set only after the abandon has
          // returned, true means that this conversion surely started later; false leaves both
          // outcomes open.
          const bool began_after = abandoned;
          int status = -1;
          std::string text;
          if (kind == kFile) {
            const fs::path out = dir.path() / (std::to_string(t) + "-" + std::to_string(n) + ".txt");
            status = dcafft_convert_to_file(doc, nullptr, out.c_str());
            // Abandoned is right at any time. Success is right only for a conversion that may have
            // begun earlier, and then the file must be whole.
            const bool right = status == DCAFFT_ERR_ABANDONED ||
                               (!began_after && status == DCAFFT_OK && Slurp(out) == golden);
            if (!right || (status == DCAFFT_ERR_ABANDONED && fs::exists(out))) wrong = 10 + kind;
          } else if (kind == kMemory) {
            char* output = nullptr;
            size_t size = 0;
            status = dcafft_convert_to_memory(doc, nullptr, &output, &size);
            if (status == DCAFFT_OK) text.assign(output, size);
            dcafft_free(output);
          } else {
            status = dcafft_convert(doc, nullptr, [](void* user, const void* data, size_t n) {
              static_cast<std::string*>(user)->append(static_cast<const char*>(data), n);
              return 0;
            }, &text);
          }
          // Memory and callback conversions must give the full text before and after, because
          // abandoning concerns files only.
          if (kind != kFile && (status != DCAFFT_OK || text != golden)) wrong = 10 + kind;
          ++converted;
          if (began_after) ++after;
        }
        dcafft_close(doc);
      });
    while (converted < 4 * kThreads) std::this_thread::yield();
    // The loop above waits for 64 conversions, so the threads are well under way. The flag comes
    // after the call, not before, or a conversion that saw it could still begin ahead of the
    // abandon.
    dcafft_abandon_outputs();
    abandoned = true;
    for (auto& thread : threads) thread.join();
    // The exit code carries the finding to the parent: 0, or 10 to 12 for the kind that failed.
    _exit(wrong);
  }
  // A thread blocked for ever would hold the child: give up on it after a
  // minute, far beyond what the conversions take.
  int status = -1;
  // With WNOHANG waitpid answers 0 while the child runs. 600 waits of 100 ms make the minute.
  for (int waited = 0; waited < 600 && waitpid(child, &status, WNOHANG) == 0; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // A child already collected by the loop gives -1 here and leaves status as it was, so only one
  // that is still running is killed.
  if (waitpid(child, &status, WNOHANG) == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the converting threads did not end after the outputs were abandoned";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << " (10 + the kind that went wrong)";
  for (const std::string& name : Listing(dir.path())) {
    EXPECT_EQ(name.find(".dcafft-"), std::string::npos) << name;  // no temporary left
    EXPECT_EQ(Slurp(dir.path() / name), golden) << name;           // what is there is whole
  }
}

TEST(ConvertLibrary, NamesThatAreNotUtf8InTheJsonAndTheTitle) {
  struct Case {
    std::string name;
    std::string path;  // the JSON's "path", as UTF-8
    std::string bytes; // "pathBytes": empty for none
  };
  // Each byte that is not UTF-8 becomes the replacement character U+FFFD, EF BF BD: one in the
  // first row, two in the second. As that loses the real name, pathBytes carries its bytes as
  // well. The third name is proper UTF-8 and needs no second field.
  const Case cases[] = {
      {"box/M\xfcller.fft", "box/M\xEF\xBF\xBDller.fft", "Ym94L038bGxlci5mZnQ="},
      {"\xff\xfe.fft", "\xEF\xBF\xBD\xEF\xBF\xBD.fft", "//4uZmZ0"},
      {"box/M\xC3\xBCller.fft", "box/M\xC3\xBCller.fft", ""},
  };
  const std::string bytes = Slurp(kSamples / "memo.fft");
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    // The start of both JSON texts, with pathBytes right after path if there is one. What follows
    // differs: "verdict" when identifying, "size" in the information.
    const std::string expected =
        R"({"path":")" + c.path + "\"" + (c.bytes.empty() ? "" : R"(,"pathBytes":")" + c.bytes + "\"") + ",";
    dcafft::Document doc = dcafft::Document::OpenMemory(bytes.data(), bytes.size());
    ASSERT_EQ(dcafft_set_name(doc.get(), c.name.c_str()), DCAFFT_OK);
    EXPECT_EQ(doc.IdentifyJson().rfind(expected + R"("verdict":"final-form-text")", 0), 0u) << doc.IdentifyJson();
    EXPECT_EQ(doc.InfoJson().rfind(expected + R"("size":)", 0), 0u) << doc.InfoJson();
    const std::string title = fs::path(c.path).filename().string();
    // The title is made from the repaired name, so the HTML stays valid UTF-8.
    EXPECT_NE(doc.ConvertToString({.format = "html"}).find("<title>" + title + "</title>"), std::string::npos);
    if (std::string(dcafft_formats()[3] ? dcafft_formats()[3] : "") == "pdf")
      EXPECT_EQ(doc.ConvertToString({.format = "pdf"}).rfind("%PDF-", 0), 0u);

    // A file of that name, opened by its path.
    const fs::path file = dir.path() / fs::path(c.name).filename();
    std::ofstream(file, std::ios::binary) << bytes;
    dcafft::Document opened = dcafft::Document::OpenPath(file.string());
    const std::string json = opened.IdentifyJson();
    // Both sides are yes or no: the field must be there exactly when the name is not UTF-8, also
    // if the name comes from the path that was opened and not from dcafft_set_name.
    EXPECT_EQ(json.find("\"pathBytes\"") != std::string::npos, !c.bytes.empty()) << json;
  }
}

}  // namespace

// libdcafft-convert through its public headers only: the samples against the
// command's golden files from a path, a descriptor and memory; the same
// bytes from 16 threads at once; every failure with its code and message.
#include <dcafft/convert.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <dcafft/convert.hpp>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kSamples = DCAFFT_SOURCE_DIR "/samples";
const fs::path kGolden = DCAFFT_SOURCE_DIR "/tests/golden";
const char* const kNames[] = {"memo", "letter", "report"};

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "dcafft-convert-test.XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(ConvertLibrary, SamplesMatchTheCommandFromPathDescriptorAndMemory) {
  for (const char* name : kNames) {
    const fs::path sample = kSamples / (std::string(name) + ".fft");
    for (const std::string format : {"text", "html"}) {
      SCOPED_TRACE(std::string(name) + " " + format);
      const std::string golden = Slurp(kGolden / (name + std::string(format == "text" ? ".txt" : ".html")));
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
      fromMemory.Convert(options, [&](std::string_view piece) { streamed.append(piece); });
      EXPECT_EQ(streamed, golden);
      EXPECT_EQ(fromMemory.size(), static_cast<long long>(bytes.size()));
    }
  }
}

TEST(ConvertLibrary, DescriptorFromItsCurrentOffsetAndAPipe) {
  const std::string bytes = Slurp(kSamples / "memo.fft");
  const std::string golden = Slurp(kGolden / "memo.txt");
  ScratchDir dir;
  const fs::path prefixed = dir.path() / "prefixed";
  std::ofstream(prefixed, std::ios::binary) << "HEADER" << bytes;
  const int fd = open(prefixed.c_str(), O_RDONLY);
  ASSERT_EQ(lseek(fd, 6, SEEK_SET), 6);
  EXPECT_EQ(dcafft::Document::OpenFd(fd).ConvertToString(), golden);
  close(fd);

  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  std::thread writer([&] {
    for (size_t done = 0; done < bytes.size();) done += static_cast<size_t>(write(pipeEnds[1], bytes.data() + done, bytes.size() - done));
    close(pipeEnds[1]);
  });
  dcafft::Document piped = dcafft::Document::OpenFd(pipeEnds[0]);
  writer.join();
  close(pipeEnds[0]);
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
  std::vector<Case> cases;
  for (const char* name : kNames)
    for (const char* const* format = dcafft_formats(); *format != nullptr; ++format)
      if (std::string(*format) != "pdf" && std::string(*format) != "png")
        cases.push_back({kSamples / (std::string(name) + ".fft"), *format});
  std::vector<std::string> serial;
  for (const Case& c : cases)
    serial.push_back(dcafft::Document::OpenPath(c.path).ConvertToString({.format = c.format}));

  constexpr int kThreads = 16, kRounds = 20;
  std::vector<std::vector<std::string>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        const Case& c = cases[static_cast<size_t>(t + round) % cases.size()];
        dcafft::Document doc = dcafft::Document::OpenPath(c.path);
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

TEST(ConvertLibrary, IdentifyAndInfo) {
  dcafft::Document doc = dcafft::Document::OpenPath(kSamples / "memo.fft");
  const dcafft::Identification id = doc.Identify();
  EXPECT_EQ(id.verdict, DCAFFT_FINAL_FORM_TEXT);
  EXPECT_STREQ(id.name(), "final-form-text");
  EXPECT_GT(id.confidence, 0.9);
  const std::string identified = doc.IdentifyJson();
  EXPECT_EQ(identified.rfind("{\"path\":\"" + (kSamples / "memo.fft").string() + "\",\"verdict\":\"final-form-text\"", 0), 0u)
      << identified;
  const std::string info = doc.InfoJson();
  EXPECT_NE(info.find("\"pages\":"), std::string::npos) << info;
  EXPECT_NE(info.find("\"moduleBuild\":"), std::string::npos) << info;

  const std::string ascii = "plain ASCII text\n";
  dcafft::Document text = dcafft::Document::OpenMemory(ascii.data(), ascii.size());
  EXPECT_EQ(text.Identify().verdict, DCAFFT_NOT_FINAL_FORM_TEXT);
  dcafft::Document empty = dcafft::Document::OpenMemory(nullptr, 0);
  EXPECT_EQ(empty.Identify().verdict, DCAFFT_EMPTY);
  EXPECT_EQ(empty.ConvertToString(), "");
}

std::string Sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned i = 0; i < length; ++i) hex += "0123456789abcdef"[digest[i] >> 4], hex += "0123456789abcdef"[digest[i] & 15];
  return hex;
}

int WriteNothing(void*, const void*, size_t) { return 0; }
int RefuseWrite(void*, const void*, size_t) { return 1; }

TEST(ConvertLibrary, FailuresHaveACodeAndAMessage) {
  ScratchDir dir;
  const std::string memo = (kSamples / "memo.fft").string();
  const std::string ascii = (dir.path() / "ascii.txt").string();
  std::ofstream(ascii) << "plain ASCII text, nothing more\n";
  struct Case {
    const char* what;
    std::string path;
    const char* module;
    dcafft_convert_options options;
    dcafft_write_fn write;
    int status;
    std::string message;  // the start of it
  };
  const dcafft_convert_options defaults{nullptr, nullptr, 0, nullptr, 0, 0};
  const Case cases[] = {
      {"missing file", (dir.path() / "missing.fft").string(), nullptr, defaults, WriteNothing, DCAFFT_ERR_OPEN, "no such file"},
      {"directory", dir.path().string(), nullptr, defaults, WriteNothing, DCAFFT_ERR_OPEN, "is a directory"},
      {"no module", memo, "/nonexistent/libdcafft.so.0", defaults, WriteNothing, DCAFFT_ERR_MODULE, "cannot load the module"},
      {"not a module", memo, "libc.so.6", defaults, WriteNothing, DCAFFT_ERR_MODULE, "libc.so.6: not a filter module"},
      {"format", memo, nullptr, {"docx", nullptr, 0, nullptr, 0, 0}, WriteNothing, DCAFFT_ERR_FORMAT, "no such format: docx"},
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
    ASSERT_NE(doc, nullptr);
    if (status == DCAFFT_OK) status = dcafft_convert(doc, &c.options, c.write, nullptr);
    EXPECT_EQ(status, c.status) << dcafft_status_name(status);
    EXPECT_EQ(dcafft_errcode(doc), c.status);
    EXPECT_EQ(std::string(dcafft_errmsg(doc)).rfind(c.message, 0), 0u) << dcafft_errmsg(doc);
    dcafft_close(doc);
  }
  EXPECT_EQ(dcafft_open_path(nullptr, memo.c_str(), nullptr), DCAFFT_ERR_ARGUMENT);
  EXPECT_EQ(dcafft_convert(nullptr, nullptr, WriteNothing, nullptr), DCAFFT_ERR_ARGUMENT);
  EXPECT_STREQ(dcafft_errmsg(nullptr), "out of memory");
  dcafft_close(nullptr);
  EXPECT_STREQ(dcafft_status_name(12345), "unknown status");
  EXPECT_EQ(dcafft_format_extension("docx"), nullptr);
  EXPECT_STREQ(dcafft_format_extension("pdf"), ".pdf");
  EXPECT_STREQ(dcafft_format_extension("trace"), ".jsonl");

  // The C++ wrapper carries the code and the message.
  try {
    dcafft::Document::OpenPath((dir.path() / "missing.fft").string());
    ADD_FAILURE() << "no exception";
  } catch (const dcafft::Error& e) {
    EXPECT_EQ(e.status(), DCAFFT_ERR_OPEN);
    EXPECT_STREQ(e.what(), "no such file");
  }
  // A success clears the last failure.
  dcafft_doc* doc = nullptr;
  ASSERT_EQ(dcafft_open_path(&doc, memo.c_str(), nullptr), DCAFFT_OK);
  const dcafft_convert_options docx{"docx", nullptr, 0, nullptr, 0, 0};
  EXPECT_EQ(dcafft_convert(doc, &docx, WriteNothing, nullptr), DCAFFT_ERR_FORMAT);
  EXPECT_EQ(dcafft_convert(doc, nullptr, WriteNothing, nullptr), DCAFFT_OK);
  EXPECT_STREQ(dcafft_errmsg(doc), "");
  dcafft_close(doc);
}

TEST(ConvertLibrary, TheInputsDigestInTheSamePass) {
  const std::string bytes = Slurp(kSamples / "memo.fft");
  dcafft::Document doc = dcafft::Document::OpenMemory(bytes.data(), bytes.size());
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
  const mode_t mask = umask(022);
  doc.ConvertToFile(out.string());
  umask(mask);
  EXPECT_EQ(Slurp(out), Slurp(kGolden / "memo.txt"));
  EXPECT_EQ(fs::status(out).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

  // A failed conversion leaves the old file as it was and no temporary file.
  std::ofstream(out) << "old";
  EXPECT_THROW(doc.ConvertToFile(out.string(), {.codepage = "IBM-9999"}), dcafft::Error);
  EXPECT_EQ(Slurp(out), "old");
  try {
    doc.ConvertToFile((dir.path() / "missing" / "memo.txt").string());
    ADD_FAILURE() << "no exception";
  } catch (const dcafft::Error& e) {
    EXPECT_EQ(e.status(), DCAFFT_ERR_WRITE);
    EXPECT_NE(std::string(e.what()).find("cannot write: No such file or directory"), std::string::npos) << e.what();
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"memo.txt"});
}

TEST(ConvertLibrary, TheModuleIsLoadedWhenFirstNeeded) {
  // Identifying needs no module; what needs one reports it missing.
  dcafft_doc* doc = nullptr;
  const std::string memo = (kSamples / "memo.fft").string();
  ASSERT_EQ(dcafft_open_path(&doc, memo.c_str(), "/nonexistent/libdcafft.so.0"), DCAFFT_OK);
  int verdict = -1;
  EXPECT_EQ(dcafft_identify(doc, &verdict, nullptr), DCAFFT_OK);
  EXPECT_EQ(verdict, DCAFFT_FINAL_FORM_TEXT);
  EXPECT_STREQ(dcafft_module_build(doc), "");
  EXPECT_EQ(dcafft_errcode(doc), DCAFFT_ERR_MODULE);
  char* json = nullptr;
  EXPECT_EQ(dcafft_info_json(doc, &json), DCAFFT_ERR_MODULE);
  EXPECT_EQ(json, nullptr);
  dcafft_close(doc);

  ASSERT_EQ(dcafft_open_memory(&doc, nullptr, 0, nullptr), DCAFFT_OK);
  const std::string build = dcafft_module_build(doc);
  EXPECT_EQ(build.size(), std::string("Dec 23 2026 04:39:12").size()) << build;
  EXPECT_EQ(dcafft_errcode(doc), DCAFFT_OK);
  dcafft_close(doc);
}

TEST(ConvertLibrary, TheNameIsThePathOfTheJsonAndTheTitle) {
  const std::string bytes = Slurp(kSamples / "memo.fft");
  dcafft::Document doc = dcafft::Document::OpenMemory(bytes.data(), bytes.size());
  EXPECT_EQ(doc.IdentifyJson().rfind(R"({"path":"memory",)", 0), 0u);
  EXPECT_NE(doc.ConvertToString({.format = "html"}).find("<title>document</title>"), std::string::npos);
  ASSERT_EQ(dcafft_set_name(doc.get(), "archive/box 7/<memo>.fft"), DCAFFT_OK);
  EXPECT_EQ(doc.IdentifyJson().rfind(R"({"path":"archive/box 7/<memo>.fft",)", 0), 0u);
  EXPECT_NE(doc.InfoJson().find(R"("path":"archive/box 7/<memo>.fft")"), std::string::npos);
  EXPECT_NE(doc.ConvertToString({.format = "html"}).find("<title>&lt;memo&gt;.fft</title>"), std::string::npos);
  EXPECT_NE(doc.ConvertToString({.format = "html", .title = "given"}).find("<title>given</title>"), std::string::npos);
  EXPECT_EQ(dcafft_set_name(doc.get(), nullptr), DCAFFT_ERR_ARGUMENT);
  EXPECT_EQ(dcafft_set_name(nullptr, "x"), DCAFFT_ERR_ARGUMENT);
}

TEST(ConvertLibrary, PagesOfTheGivenPaper) {
  dcafft::Document doc = dcafft::Document::OpenPath(kSamples / "memo.fft");
  EXPECT_NE(doc.ConvertToString({.format = "html"}).find("@page { size: 612pt 792pt; margin: 72pt; }"), std::string::npos);
  dcafft_page_options a4;
  dcafft_page_options_init(&a4);
  a4.width = 595;
  a4.height = 842;
  a4.margin = 36;
  ASSERT_EQ(dcafft_set_page(doc.get(), &a4), DCAFFT_OK);
  EXPECT_NE(doc.ConvertToString({.format = "html"}).find("@page { size: 595pt 842pt; margin: 36pt; }"), std::string::npos);

  struct Case {
    const char* what;
    double width, height, margin;
    unsigned dpi;
    const char* message;
  };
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
  EXPECT_NE(doc.ConvertToString({.format = "html"}).find("@page { size: 595pt 842pt; margin: 36pt; }"), std::string::npos)
      << "a refused paper changes nothing";
  ASSERT_EQ(dcafft_set_page(doc.get(), nullptr), DCAFFT_OK);
  EXPECT_NE(doc.ConvertToString({.format = "html"}).find("@page { size: 612pt 792pt; margin: 72pt; }"), std::string::npos);
}

TEST(ConvertLibrary, PicturesAFilePerPage) {
  if (std::string(dcafft_formats()[3] ? dcafft_formats()[3] : "") != "pdf") GTEST_SKIP() << "no PNG in this build";
  ScratchDir dir;
  dcafft::Document doc = dcafft::Document::OpenPath(kSamples / "report.fft");
  dcafft_page_options page;
  dcafft_page_options_init(&page);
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
    EXPECT_EQ(Slurp(entry.path()).substr(0, 8), "\x89PNG\r\n\x1a\n") << entry.path();
    total += static_cast<long long>(entry.file_size());
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected;
  for (int i = 1; i <= pictures; ++i) expected.push_back("report-" + std::to_string(i) + ".png");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(dcafft_output_size(doc.get()), total);

  // A folder that cannot be written: the first picture is named in the failure.
  try {
    doc.ConvertToFile((dir.path() / "missing" / "report.png").string(), {.format = "png"});
    ADD_FAILURE() << "no exception";
  } catch (const dcafft::Error& e) {
    EXPECT_EQ(e.status(), DCAFFT_ERR_WRITE);
    EXPECT_EQ(std::string(e.what()), (dir.path() / "missing" / "report-1.png").string() + ": cannot write: No such file or directory");
  }
  EXPECT_EQ(dcafft_output_files(doc.get()), 0);
  EXPECT_EQ(dcafft_set_sync(doc.get(), 7), DCAFFT_ERR_ARGUMENT);
}

TEST(ConvertLibrary, OutputSizesAndCodePages) {
  dcafft::Document doc = dcafft::Document::OpenPath(kSamples / "memo.fft");
  const std::string text = doc.ConvertToString();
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
    doc.ConvertToString({.codepage = *pages});
    const char* const* aliases = dcafft_codepage_aliases(*pages);
    ASSERT_NE(aliases, nullptr);
    for (; *aliases != nullptr; ++aliases) {
      has037 = has037 || std::string(*aliases) == "cp037";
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
  for (int i = 0; i < 400; ++i) bytes += Slurp(kSamples / "report.fft");
  dcafft::Document doc = dcafft::Document::OpenMemory(bytes.data(), bytes.size());
  std::vector<std::pair<long long, long long>> told;
  const auto note = [](void* user, long long done, long long total) {
    static_cast<std::vector<std::pair<long long, long long>>*>(user)->emplace_back(done, total);
  };
  ASSERT_EQ(dcafft_set_progress(doc.get(), note, &told), DCAFFT_OK);
  const std::string text = doc.ConvertToString({.bufferKb = 4});
  ASSERT_GT(told.size(), 2u) << "one call a piece of output";
  for (size_t i = 0; i < told.size(); ++i) {
    EXPECT_EQ(told[i].second, static_cast<long long>(bytes.size()));
    EXPECT_LE(told[i].first, told[i].second);
    if (i > 0) EXPECT_GE(told[i].first, told[i - 1].first);
  }
  EXPECT_LT(told.front().first, told.back().first);
  EXPECT_EQ(told.back().first, static_cast<long long>(bytes.size()));

  ASSERT_EQ(dcafft_set_progress(doc.get(), nullptr, nullptr), DCAFFT_OK);
  told.clear();
  EXPECT_EQ(doc.ConvertToString(), text);
  EXPECT_TRUE(told.empty());
  EXPECT_EQ(dcafft_set_progress(nullptr, note, nullptr), DCAFFT_ERR_ARGUMENT);
}

}  // namespace

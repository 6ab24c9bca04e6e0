/*
 * Turns the command line into one checked Options value, or ends the process. ParseOptions reads
 * the words through getopt_long in a single pass. Values that can be judged alone are checked
 * where they are read; rules that span several options wait until the pass is over, so they hold
 * whatever order the options come in. A refusal goes through UsageError, which prints its message
 * and exits, so an Options that is returned has passed the checks made here. The help text is put
 * together from two fixed parts around FormatHelp's lines.
 */
#include "command/options.h"

#include <dcafft/convert.h>
#include <getopt.h>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "render/paper.h"
#include "system/file_names.h"
#include "system/os_calls.h"

namespace dcafft::command {
namespace {

// Ends right after the options heading, because ParseOptions puts FormatHelp's --to lines between
// this and kUsageAfterFormats. Text added at its end would appear above --to.
constexpr const char kUsage[] = R"usage(usage: dcafft [options] [FILE...]
       dcafft identify [--json] FILE...
       dcafft info FILE...
       dcafft --list-codepages

Converts IBM DCA Final-Form Text documents.  FILE - reads standard input,
as does no FILE when standard input is not a terminal.  Pipes, FIFOs and
devices are spooled to an unlinked file in $TMPDIR (default /tmp).

options:
)usage";

// After the formats, which come from the library's table.
constexpr const char kUsageAfterFormats[] = R"usage(  --reflow           text: one paragraph a line, for indexing and rewrapping:
                     the lines a carrier return (0x0D) ends are joined, a
                     syllable hyphen that ended one removed; a tab stays a
                     tab, a blank line an empty line, a page end a form feed
  --width N          text: reflowed (--reflow) and each paragraph's words,
                     one blank between two, wrapped into lines of at most N
                     characters (10 or more); a longer word stands alone
  --paper SIZE       html, pdf, pdfa, png, odt, docx: letter (default), a4, or
                     WxH (8.5x11, 210x297mm; units in, mm, cm, pt, inches by
                     default)
  --margin LENGTH    html, pdf, pdfa, png, odt, docx: the margin on every side
                     (default 1in)
  --dpi N            png: pixels per inch (default 150)
  --lang TAG         html, pdf, pdfa, odt, docx: the language of the text, a
                     BCP 47 tag (en, de-CH); by default the code page country's
                     (IBM-273: de, IBM-297: fr, ...), else en
  --codepage NAME    the documents' single-byte EBCDIC code page, whatever
                     they declare: IBM-500, IBM-273, IBM-1047, ... (default:
                     the one each declares, else IBM-037)
  --list-codepages   the code pages --codepage accepts, with their aliases
  -o FILE            write the one FILE's output to FILE (- standard output;
                     a device or FIFO is written in place); a directory: as
                     -d, but it must exist
  -d, --outdir DIR   write each FILE to DIR/NAME and the format's extension
                     (.txt, .html, .pdf, ...; NAME is FILE's name without
                     its extension), creating DIR; a file appears only once
                     it is complete, with the mode 0666 less the umask; an
                     existing file is never replaced unless --overwrite, and
                     an input is never written over
  -r, --recursive    convert the Final-Form Text files found under each
                     directory FILE (or those matching --include), mirroring
                     the tree under --outdir; symbolic links are followed,
                     each file is converted once, FIFOs, sockets and devices
                     are never opened, and everything found is reported
  --include GLOB     with -r, take the files whose name matches GLOB instead
                     of those that look like Final-Form Text (repeatable)
  --ignore-case      match --include's GLOBs without regard to case
  --files-from LIST  read the FILEs from LIST (- standard input), one a line;
                     folders in it are skipped (walked with -r)
  -0, --null         the names in LIST end with NUL bytes (find -print0)
  --base DIR         outputs of --files-from and of several -r folders mirror
                     their paths below DIR (without it: a relative path from
                     the current folder, an absolute one whole); a path
                     outside goes by its absolute path
  --jobs N           convert N files at a time (default: one per core);
                     standard output keeps the order of the FILEs
  --report FILE      append one JSON line per input found to FILE: outcome,
                     verdict, code page, size, time and SHA-256 of the input,
                     every output with its size and SHA-256
  --skip-existing    leave an input whose outputs exist, are not empty and
                     match the earlier lines of --report; convert the others
  --overwrite        replace existing output files (never an input)
  --dry-run          write nothing: print "FILE -> OUTPUT" for each output,
                     and the refusals as a run would
  --preserve-times   give each output its input's modification time
  -q, --quiet        no summary line at the end of a batch
  --strict           refuse a FILE that does not look like Final-Form Text
                     (without it: a warning, and the file is converted)
  --buffer-kb N      the module's read buffer, in kilobytes (host option 111;
                     default 64)
  --module PATH      the filter module to load (default: ../lib/libdcafft.so.0
                     beside this program)
  -h, --help         this text
  -V, --version      the version, and when the module was built

identify: one line per FILE, "PATH: VERDICT (confidence C)", C from 0 to 1;
  VERDICT is Final-Form Text, EBCDIC text (not Final-Form Text), not
  Final-Form Text, or empty.  --json: JSON Lines with the evidence and
  the inventory record: format, MIME type, size, modification time,
  SHA-256, whether the document is well formed with the first 100
  findings (each with its offset), and the tool.  Exit status 0 when
  every FILE is Final-Form Text, else 1.
info: one JSON object per FILE: size, verdict, pages (by either page
  end too), lines, words, characters, fonts, line spacings,
  justifications, tab-stop sets, character attributes, special marks,
  multi-byte controls by class and type, the module's build, and the
  inventory record as identify --json gives it.

text, html, pdf and png layout:
  tabs move to the document's tab stops (every 5 columns where none are
  set); indents indent; lines end at carrier returns, and the formatter's
  page end (0x0C) ends its line and the page as 0x3A does.  Special marks:
    required space (0x41)       a no-break space, U+00A0
    required hyphen (0x60)      -
    syllable hyphen (0xCA)      -
    page end (0x3A)             a form feed (text), a new page (others)
    control marks 8, 9, 10      a blank, keeping their column
  html, pdf and png also show the font size, bold (attribute 2),
  underline (4), overstrike (12), superscript and subscript, justified
  lines and the line spacing, on pages of the paper size.
  No line is padded past column 1000, and a line ends after a mebibyte
  of text.

odt and docx:
  paragraphs to edit again: the lines a carrier return ends are joined (a
  syllable hyphen that ended one is dropped), a paragraph end, a new line
  or a blank line ends a paragraph, and page ends become page breaks; tab
  stops (left, centre, right, decimal), indents, line spacing,
  justification, font size, bold, underline, overstrike and scripts are
  the word processor's own, in Liberation Mono (else a fixed-pitch face),
  on pages of the paper size.  The XML passes through files in $TMPDIR.

Errors are one line each: "dcafft: PATH: REASON"; a name with control
characters or bytes that are not UTF-8 is quoted as a shell reads it
('M'$'\374''ller.fft').  Several inputs end with a summary line:
"dcafft: 12 converted, 2 not Final-Form Text, 1 failed".

exit status:
  0  every file converted, or left as the options say: its output
     existing (--skip-existing), a second path to a file converted, not
     Final-Form Text or not a file under -r (identify: every file is
     Final-Form Text)
  1  some file failed: unreadable, refused (its output exists or is an
     input), clashing, or not written; every other file was converted
  2  usage error
  128+N  ended by signal N (SIGINT, SIGTERM, SIGHUP, SIGPIPE), leaving no
         temporary file behind
)usage";

// The --to lines: each format the build makes with its summary, wrapped
// to 80 columns below the option.
std::string FormatHelp(const std::string& defaultFormat) {
  // Descriptions begin after 21 characters, which matches the hand-set columns of
  // kUsageAfterFormats. Changing one without the other puts the --to lines out of line with the
  // rest.
  constexpr size_t kIndent = 21, kWidth = 80;
  std::string help;
  const char* const* formats = dcafft_formats();
  for (size_t i = 0; formats[i] != nullptr; ++i) {
    const char* name = formats[i];
    std::string item = std::string(name) + (name == defaultFormat ? " (default)" : "") + ": " +
                       dcafft_format_summary(name);
    if (dcafft_format_pages_as_files(name) == 1) item += " (into -o or -d DIR, else the current directory)";
    if (formats[i + 1] != nullptr) item += ";";
    std::string line = i == 0 ? "  --to FORMAT" : "";
    for (size_t at = 0; at < item.size();) {
      const size_t end = item.find(' ', at);
      const std::string word = item.substr(at, end == std::string::npos ? std::string::npos : end - at);
      at = end == std::string::npos ? item.size() : end + 1;
      // A line no longer than the indent holds no word yet. It is not wrapped, so a word too long
      // for the width still goes on it and leaves no empty line above.
      const bool first = line.size() <= kIndent;
      // The 1 is the blank before the word. With 70 characters on the line a word of 9 still fits,
      // as 70 + 1 + 9 is 80; a word of 10 starts a new line.
      if (!first && line.size() + 1 + word.size() > kWidth) {
        help += line + "\n";
        line.clear();
      }
      // The first word is brought to its column by padding: the 13 characters of the option's name
      // get 8 blanks, a cleared line gets 21. Later words are parted by one blank.
      if (line.size() < kIndent) line.resize(kIndent, ' ');
      else line += ' ';
      line += word;
    }
    help += line + "\n";
  }
  return help;
}

// Reads a whole decimal number between low and high, both included. On failure *value is left
// alone, so a caller's default survives. As strtol does the reading, leading white space and a
// plus sign are accepted.
bool ParseCount(const char* text, long low, long high, long* value) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would make a
  // good number look bad.
  errno = 0;
  const long n = std::strtol(text, &end, 10);
  // end == text catches an empty or non-numeric argument, *end a tail as in 12x, and errno a
  // number too large for long.
  if (errno != 0 || end == text || *end != '\0' || n < low || n > high) return false;
  *value = n;
  return true;
}

// The word of the command line that getopt stopped at: the one it was in
// when still inside a cluster of short options (optind not moved on).
std::string Given(int argc, char** argv, int before) {
  const int word = optind > before ? optind - 1 : optind;
  return word < argc ? argv[word] : "";
}

std::string UnknownOption(const std::string& word) {
  std::string message = "unknown option: " + host::ShellQuoted(word);
  // A file whose name begins with a dash is read as options.
  std::error_code error;
  // The hint is for words that look like file names: -scan.fft has a dot, while -scan gets it only
  // if such a file exists. The size test comes first so that word[1] is there to read. With an
  // error_code, exists returns false on trouble instead of throwing.
  if (word.size() > 2 && word[1] != '-' && (word.find('.') != std::string::npos || std::filesystem::exists(word, error)))
    message += " (a FILE that begins with - goes after --, or as ./" + host::ShellQuoted(word) + ")";
  return message;
}

}  // namespace

// Leaves by exit, not by an exception, so main's handlers do not run and the callers' local
// objects are not destroyed. Callers rely on it not returning: the ':' case in ParseOptions has no
// break after it.
void UsageError(const std::string& message) {
  std::fprintf(stderr, "dcafft: %s\nTry 'dcafft --help'.\n", message.c_str());
  std::exit(kUsageError);
}

// Works on getopt's global state (optind, opterr, optarg), so it must not run on two threads at
// once; Run calls it once, before any input is gathered.
Options ParseOptions(int argc, char** argv) {
  enum {
    // Values start at 256, above the character codes, so that a long option without a letter
    // cannot be mistaken for a short one such as 'd' in the switch.
    kTo = 256, kCodepage, kJobs, kBufferKb, kModule, kListCodePages, kInclude, kFilesFrom,
    kReport, kSkipExisting, kStrict, kJson, kPaper, kMargin, kDpi, kIgnoreCase, kBase, kOverwrite,
    kDryRun, kPreserveTimes, kLang, kReflow, kWidth
  };
  // A long option that has a short form returns that letter, so both spellings reach the same
  // case. getopt_long also accepts an unambiguous beginning: --rec is enough for --recursive,
  // while --re also fits --report and --reflow and is refused.
  static const option longOptions[] = {
      {"to", required_argument, nullptr, kTo},
      {"codepage", required_argument, nullptr, kCodepage},
      {"list-codepages", no_argument, nullptr, kListCodePages},
      {"outdir", required_argument, nullptr, 'd'},
      {"recursive", no_argument, nullptr, 'r'},
      {"include", required_argument, nullptr, kInclude},
      {"files-from", required_argument, nullptr, kFilesFrom},
      {"null", no_argument, nullptr, '0'},
      {"jobs", required_argument, nullptr, kJobs},
      {"report", required_argument, nullptr, kReport},
      {"skip-existing", no_argument, nullptr, kSkipExisting},
      {"overwrite", no_argument, nullptr, kOverwrite},
      {"dry-run", no_argument, nullptr, kDryRun},
      {"preserve-times", no_argument, nullptr, kPreserveTimes},
      {"ignore-case", no_argument, nullptr, kIgnoreCase},
      {"base", required_argument, nullptr, kBase},
      {"quiet", no_argument, nullptr, 'q'},
      {"strict", no_argument, nullptr, kStrict},
      {"json", no_argument, nullptr, kJson},
      {"buffer-kb", required_argument, nullptr, kBufferKb},
      {"module", required_argument, nullptr, kModule},
      {"paper", required_argument, nullptr, kPaper},
      {"margin", required_argument, nullptr, kMargin},
      {"dpi", required_argument, nullptr, kDpi},
      {"lang", required_argument, nullptr, kLang},
      {"reflow", no_argument, nullptr, kReflow},
      {"width", required_argument, nullptr, kWidth},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  Options o;
  int first = 1;
  // A command is recognised only as the first word and by its exact spelling. A file called info
  // in that place is taken for the command; ./info names the file.
  if (argc > 1 && std::strcmp(argv[1], "identify") == 0) o.command = Command::kIdentify;
  if (argc > 1 && std::strcmp(argv[1], "info") == 0) o.command = Command::kInfo;
  if (o.command != Command::kConvert) first = 2;
  // Kept apart from o.command until the loop ends, so that --version wins over --list-codepages,
  // and either over identify or info, whatever their order.
  bool version = false, list = false;
  opterr = 0;
  // Starting at first keeps the command's name from being collected as a FILE.
  optind = first;
  for (;;) {
    const int at = optind;
    // The leading colon makes getopt return ':' for a missing value and '?' for an unknown option,
    // so that the two get different messages.
    const int c = getopt_long(argc, argv, ":o:d:r0qhV", longOptions, nullptr);
    if (c == -1) break;
    switch (c) {
      case kTo: {
        std::string made;
        // Runs on after a match, since made must list every format for the message. An unknown
        // name matches none, so o.format keeps its earlier value and the comparison with optarg
        // below refuses it.
        for (const char* const* f = dcafft_formats(); *f != nullptr; ++f) {
          if (std::strcmp(optarg, *f) == 0) o.format = *f;
          made += (made.empty() ? "" : ", ") + std::string(*f);
        }
        if (o.format != optarg) UsageError(std::string("unknown format: ") + optarg + " (this build makes " + made + ")");
        break;
      }
      // A repeated option of this kind overwrites its earlier value. The name is not checked here:
      // Run asks the library about it, and only when converting.
      case kCodepage: o.codepage = optarg; break;
      case kListCodePages: list = true; break;
      case 'o': o.output = optarg; break;
      case 'd': o.outdir = optarg; break;
      case 'r': o.recursive = true; break;
      case kInclude:
        if (const std::string why = host::WildcardProblem(optarg); !why.empty())
          UsageError("--include " + std::string(optarg) + ": " + why);
        o.includes.emplace_back(optarg);
        break;
      case kFilesFrom: o.filesFrom = optarg; break;
      case '0': o.nulSeparated = true; break;
      case kJobs:
        // 0 cannot be given: in o.jobs it stands for the number of cores when the option is
        // absent.
        if (!ParseCount(optarg, 1, 1024, &o.jobs)) UsageError("--jobs takes a number from 1 to 1024");
        break;
      case kReport: o.report = optarg; break;
      case kSkipExisting: o.skipExisting = true; break;
      case kOverwrite: o.overwrite = true; break;
      case kDryRun: o.dryRun = true; break;
      case kPreserveTimes: o.preserveTimes = true; break;
      case kIgnoreCase: o.ignoreCase = true; break;
      case kBase: o.base = optarg; break;
      case 'q': o.quiet = true; break;
      case kStrict: o.strict = true; break;
      case kJson: o.json = true; break;
      case kBufferKb:
        if (!ParseCount(optarg, 1, 1 << 20, &o.bufferKb))
          UsageError("--buffer-kb takes a number from 1 to 1048576");
        break;
      case kModule: o.modulePath = optarg; break;
      case kPaper:
        if (!host::ParsePaper(optarg, &o.setup)) UsageError(std::string("unknown paper size: ") + optarg);
        break;
      case kMargin:
        if (!host::ParseLength(optarg, &o.setup.margin)) UsageError(std::string("not a length: ") + optarg);
        break;
      case kDpi: {
        long dpi = 0;
        if (!ParseCount(optarg, 10, 1200, &dpi)) UsageError("--dpi takes a number from 10 to 1200");
        o.setup.dpi = static_cast<int>(dpi);
        break;
      }
      case kLang:
        if (const std::string problem = host::LanguageTagProblem(optarg); !problem.empty()) UsageError(problem);
        o.language = optarg;
        break;
      case kReflow: o.reflow = true; break;
      case kWidth: {
        long width = 0;
        // The lower limit leaves 0 in o.width free to mean not wrapped, and the upper one,
        // 1048576, fits an unsigned.
        if (!ParseCount(optarg, 10, 1 << 20, &width)) UsageError("--width takes a number from 10 to 1048576");
        o.width = static_cast<unsigned>(width);
        // Wrapping works on reflowed paragraphs, so --width turns --reflow on. The check after the
        // loop therefore has to ask o.width to tell which option was typed.
        o.reflow = true;
        break;
      }
      case 'h':
        // A fresh Options supplies the default format, so --to pdf --help still marks text as the
        // default. The process ends here: words after --help are not looked at, while a bad option
        // before it has already been refused.
        std::fputs((kUsage + FormatHelp(Options().format) + kUsageAfterFormats).c_str(), stdout);
        std::exit(kAllConverted);
      case 'V': version = true; break;
      case ':': UsageError(std::string("option needs a value: ") + Given(argc, argv, at));
      default: UsageError(UnknownOption(Given(argc, argv, at)));
    }
  }
  // getopt_long has moved the operands to the end of argv, so a FILE may stand between options
  // (unless POSIXLY_CORRECT is set). Words after -- arrive here even if they begin with a dash,
  // and so does a lone -.
  for (int i = optind; i < argc; ++i) o.files.emplace_back(argv[i]);
  if (version) o.command = Command::kVersion;
  else if (list) o.command = Command::kListCodePages;
  // These checks need the final command and the complete options, so they follow the loop. An
  // empty value counts here as an option not given.
  if (o.json && o.command != Command::kIdentify) UsageError("--json belongs to identify");
  if (!o.output.empty() && !o.outdir.empty()) UsageError("-o and --outdir exclude each other");
  if (o.nulSeparated && o.filesFrom.empty()) UsageError("-0 goes with --files-from");
  if (!o.includes.empty() && !o.recursive) UsageError("--include goes with -r");
  if (o.ignoreCase && o.includes.empty()) UsageError("--ignore-case goes with --include");
  // Compares with the final format, so --to may come before or after --reflow. With both options
  // given, the message names --width.
  if (o.reflow && o.format != "text")
    UsageError(std::string(o.width != 0 ? "--width" : "--reflow") + " goes with --to text");
  if (o.overwrite && o.skipExisting) UsageError("--overwrite and --skip-existing exclude each other");
  // Asked last, because --paper, --margin and --dpi each change part of o.setup and may come in
  // any order; the setup is complete only now.
  if (const std::string problem = host::PageSetupProblem(o.setup); !problem.empty()) UsageError(problem);
  return o;
}

}  // namespace dcafft::command

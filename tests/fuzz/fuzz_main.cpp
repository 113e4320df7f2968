// fuzz_parsers: feeds mutated setup-information documents and command lines
// to the installer's parsers for a fixed time and checks what they give.
//
//   fuzz_parsers --corpus DIR --work DIR [--seconds N] [--seed S] [--hang-seconds N]
//   fuzz_parsers --corpus DIR --work DIR --seed S --iteration N
//   fuzz_parsers --work DIR --replay FILE.xml|FILE.cmdline
//
// Every iteration's inputs follow from the seed and the iteration number
// alone. Before an input is fed it is written to the work folder
// (current-input.xml or current-input.cmdline) and deleted after, so a crash
// that ends the process leaves it behind. A failed check saves the input as
// failure-SEED-ITERATION.*, a hang or a fault as hang-or-crash-SEED-ITERATION.*.
// Exit code 0: no failure; 1: a check failed; 2: bad arguments; 3: a hang or
// a fault ended the run.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "tests/support/fake_shift_converter.h"
#include "tests/fuzz/command_line_target.h"
#include "tests/fuzz/generated_seeds.h"
#include "tests/fuzz/mutator.h"
#include "tests/fuzz/watchdog.h"
#include "tests/fuzz/xml_target.h"

namespace {

using avfuzz::HostName;

constexpr size_t MAX_XML_BYTES = 256 * 1024;
constexpr size_t MAX_COMMAND_LINE_BYTES = 8 * 1024;
constexpr size_t MAX_SAVED_FAILURES = 20;

struct Options {
  std::wstring strCorpus;
  std::wstring strWork;
  std::wstring strReplay;
  unsigned long long nSeed = 1;
  long long nIteration = -1;  // only this iteration, when not negative
  DWORD dwSeconds = 25;
  DWORD dwHangSeconds = 5;
};

// A host path ("/a/b") as Wine names it; Windows paths stay as they are.
std::wstring WindowsPath(const wchar_t* path) {
  std::wstring result = path;
  if (!result.empty() && result[0] == L'/') {
    for (wchar_t& c : result) c = (c == L'/') ? L'\\' : c;
    result = L"Z:" + result;
  }
  while (result.size() > 3 && result.back() == L'\\') result.pop_back();
  return result;
}

bool ParseOptions(int argc, wchar_t** argv, Options* options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::wstring name = argv[i];
    const wchar_t* value = argv[i + 1];
    if (name == L"--corpus") {
      options->strCorpus = WindowsPath(value);
    } else if (name == L"--work") {
      options->strWork = WindowsPath(value);
    } else if (name == L"--replay") {
      options->strReplay = WindowsPath(value);
    } else if (name == L"--seed") {
      options->nSeed = std::wcstoull(value, nullptr, 10);
    } else if (name == L"--iteration") {
      options->nIteration = std::wcstoll(value, nullptr, 10);
    } else if (name == L"--seconds") {
      options->dwSeconds = std::wcstoul(value, nullptr, 10);
    } else if (name == L"--hang-seconds") {
      options->dwHangSeconds = std::wcstoul(value, nullptr, 10);
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && !options->strWork.empty() && (!options->strCorpus.empty() || !options->strReplay.empty());
}

bool ReadBytes(const std::wstring& path, std::string* bytes) {
  const av::ScopedFileHandle file(
      ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return false;
  bytes->clear();
  char buffer[65536];
  DWORD read = 0;
  while (::ReadFile(file.Get(), buffer, sizeof(buffer), &read, nullptr) && read > 0) bytes->append(buffer, read);
  return true;
}

bool WriteBytes(const std::wstring& path, const std::string& bytes) {
  const av::ScopedFileHandle file(
      ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr));
  DWORD written = 0;
  return file && ::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

// Every file of `folder`, in name order.
std::vector<std::string> ReadFolder(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> files;
  for (const std::wstring& name : names) {
    std::string bytes;
    if (ReadBytes(folder + L"\\" + name, &bytes)) files.push_back(bytes);
  }
  return files;
}

// The two kinds of input, each with its seeds and its checks.
enum class Kind { kXml, kCommandLine };

const wchar_t* Extension(Kind kind) { return kind == Kind::kXml ? L".xml" : L".cmdline"; }

class Run {
 public:
  explicit Run(const Options& options)
      : options_(options),
        watchdog_(options.dwHangSeconds * 1000),
        xml_(InputFile(Kind::kXml)) {}

  // Feeds one input; false when a check failed (the input is then saved).
  bool Feed(Kind kind, const std::string& bytes, unsigned long long iteration, avfuzz::Random* random) {
    const std::wstring input = InputFile(kind);
    const std::wstring label = std::to_wstring(options_.nSeed) + L"-" + std::to_wstring(iteration) + Extension(kind);
    const std::string where = std::string(kind == Kind::kXml ? "document" : "command line") + ", seed " +
                              std::to_string(options_.nSeed) + ", iteration " + std::to_string(iteration);
    if (!WriteBytes(input, bytes)) {
      std::printf("cannot write %s\n", HostName(input).c_str());
      std::exit(2);
    }
    watchdog_.Begin(input, options_.strWork + L"\\hang-or-crash-" + label, where);
    std::string failure;
    if (kind == Kind::kXml) {
      failure = xml_.Check(bytes, random);
    } else {
      failure = avfuzz::CheckCommandLine(avfuzz::CommandLineFromUtf8(bytes));
      if (failure.empty()) failure = avfuzz::CheckCommandLine(avfuzz::CommandLineFromUtf16(bytes));
    }
    watchdog_.End();
    if (failure.empty()) {
      ::DeleteFileW(input.c_str());
      return true;
    }
    const std::wstring saved = options_.strWork + L"\\failure-" + label;
    const bool kept = ++failures_ <= static_cast<int>(MAX_SAVED_FAILURES) &&
                      ::MoveFileExW(input.c_str(), saved.c_str(), MOVEFILE_REPLACE_EXISTING);
    const std::string place = kept ? "saved to " + HostName(saved) : std::string("not saved (too many failures)");
    std::printf("FAILURE (%s): %s\n  input %s\n  again: --seed %llu --iteration %llu\n", where.c_str(),
                failure.c_str(), place.c_str(), options_.nSeed, iteration);
    std::fflush(stdout);
    ::DeleteFileW(input.c_str());
    return false;
  }

  int Failures() const { return failures_; }
  const avfuzz::XmlCoverage& Coverage() const { return xml_.Coverage(); }

 private:
  std::wstring InputFile(Kind kind) const { return options_.strWork + L"\\current-input" + Extension(kind); }

  const Options& options_;
  // Wine lacks the stateful code pages; the fake lets their decoding run.
  avtest::ScopedFakeShiftConverter fake_converter_;
  avfuzz::Watchdog watchdog_;
  avfuzz::XmlTarget xml_;
  int failures_ = 0;
};

int Replay(const Options& options) {
  std::string bytes;
  if (!ReadBytes(options.strReplay, &bytes)) {
    std::printf("cannot read %s\n", HostName(options.strReplay).c_str());
    return 2;
  }
  const std::wstring& path = options.strReplay;
  const bool is_xml = path.size() >= 4 && _wcsicmp(path.c_str() + path.size() - 4, L".xml") == 0;
  const Kind kind = is_xml ? Kind::kXml : Kind::kCommandLine;
  Run run(options);
  // The random runs of the decoder check differ from the failed run's: try many.
  bool passed = true;
  for (unsigned long long attempt = 0; attempt < 64 && passed; ++attempt) {
    avfuzz::Random random(options.nSeed + attempt);
    passed = run.Feed(kind, bytes, attempt, &random);
  }
  std::printf("replay of %s: %s\n", HostName(options.strReplay).c_str(), passed ? "passed" : "FAILED");
  return passed ? 0 : 1;
}

// The first iterations feed each seed as it is; later ones a mutant of one.
std::string InputOfIteration(const std::vector<std::string>& seeds, unsigned long long iteration,
                             avfuzz::Random* random, size_t max_size) {
  if (iteration < seeds.size()) return seeds[iteration];
  return avfuzz::Mutate(seeds[random->Below(seeds.size())], seeds, random, max_size);
}

int Fuzz(const Options& options) {
  std::vector<std::string> xml_seeds = ReadFolder(options.strCorpus + L"\\xml");
  std::vector<std::string> command_seeds = ReadFolder(options.strCorpus + L"\\cmdline");
  if (xml_seeds.empty() || command_seeds.empty()) {
    std::printf("no seeds in %s\\xml or \\cmdline\n", HostName(options.strCorpus).c_str());
    return 2;
  }
  const size_t committed_xml = xml_seeds.size(), committed_commands = command_seeds.size();
  for (std::string& seed : avfuzz::GeneratedXmlSeeds()) xml_seeds.push_back(std::move(seed));
  for (std::string& seed : avfuzz::GeneratedCommandLineSeeds()) command_seeds.push_back(std::move(seed));
  std::printf("fuzz_parsers: seed %llu, %lu s, %zu+%zu document seeds, %zu+%zu command-line seeds\n",
              options.nSeed, options.dwSeconds, committed_xml, xml_seeds.size() - committed_xml, committed_commands,
              command_seeds.size() - committed_commands);
  std::fflush(stdout);

  Run run(options);
  const ULONGLONG end = ::GetTickCount64() + options.dwSeconds * 1000ull;
  const bool one = options.nIteration >= 0;
  unsigned long long iteration = one ? options.nIteration : 0;
  for (; one ? iteration == static_cast<unsigned long long>(options.nIteration) : ::GetTickCount64() < end;
       ++iteration) {
    avfuzz::Random xml_random = avfuzz::RandomForIteration(options.nSeed, iteration, 0);
    run.Feed(Kind::kXml, InputOfIteration(xml_seeds, iteration, &xml_random, MAX_XML_BYTES), iteration,
             &xml_random);
    avfuzz::Random line_random = avfuzz::RandomForIteration(options.nSeed, iteration, 1);
    run.Feed(Kind::kCommandLine, InputOfIteration(command_seeds, iteration, &line_random, MAX_COMMAND_LINE_BYTES),
             iteration, &line_random);
  }
  const avfuzz::XmlCoverage& coverage = run.Coverage();
  const unsigned long long fed = one ? 1 : iteration;
  std::printf("fuzz_parsers: %llu iterations (a document and a command line each), %d failed\n"
              "  documents: %llu decoded in runs, %llu well-formed, %llu setup information, %llu entries,\n"
              "  %llu with -K and -X, %llu that a refresh would write\n",
              fed, run.Failures(), coverage.nDecoderRuns, coverage.nRead, coverage.nLoaded, coverage.nEntries,
              coverage.nMatching, coverage.nToWrite);
  return run.Failures() == 0 ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::printf("usage: fuzz_parsers --corpus DIR --work DIR [--seconds N] [--seed S] [--hang-seconds N]\n"
                "       fuzz_parsers --corpus DIR --work DIR --seed S --iteration N\n"
                "       fuzz_parsers --work DIR --replay FILE.xml|FILE.cmdline\n");
    return 2;
  }
  ::CreateDirectoryW(options.strWork.c_str(), nullptr);
  return options.strReplay.empty() ? Fuzz(options) : Replay(options);
}

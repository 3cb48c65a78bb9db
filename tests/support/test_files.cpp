/*
 * Locates the sample and pair folders, reads and writes test files, and runs the built programs
 * for tests. samplesDir feeds sampleFiles and pairsDir, and all three give nothing rather than
 * throw when the folder is absent. TempDir and ScopedPsinPath are scope-bound: the first removes
 * its folder on destruction, and the second restores TRACE_PSIN_PATH on destruction. runProgram
 * sends the child's standard error to a file in a TempDir and reads standard output from a pipe,
 * so only one stream has to be drained. On Windows it starts the child directly, retries lost
 * starts and turns CR LF into LF; elsewhere it goes through the shell with popen.
 */
#include "tests/support/test_files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "runtime/psin_path.h"

namespace testsupport {

namespace fs = std::filesystem;

std::optional<fs::path> samplesDir() {
  // The environment variable, when set, overrides the configured folder.
  const char* fromEnvironment = std::getenv("TRACE_SAMPLES_DIR");
  // An empty variable counts as unset and falls back to the configured folder.
  const fs::path dir = (fromEnvironment != nullptr && *fromEnvironment != '\0')
                           ? fs::path(fromEnvironment)
                           : fs::path(TRACE_SAMPLES_DIR);
  std::error_code ec;
  // The error_code overload turns a missing or unreadable path into nullopt instead of an
  // exception.
  if (fs::is_directory(dir, ec)) return dir;
  return std::nullopt;
}

std::vector<fs::path> sampleFiles() {
  std::vector<fs::path> files;
  const auto dir = samplesDir();
  if (!dir) return files;
  // The walk is recursive, so samples in subfolders are found too.
  for (const auto& entry : fs::recursive_directory_iterator(*dir)) {
    if (!entry.is_regular_file()) continue;
    std::string ext = entry.path().extension().string();
    // Going through unsigned char keeps tolower defined for bytes above 127; lowering the case
    // lets ".SOR" match as well.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (ext == ".sor") files.push_back(entry.path());
  }
  // Directory iteration order depends on the file system, so sorting gives every run the same
  // order.
  std::sort(files.begin(), files.end());
  return files;
}

std::optional<fs::path> pairsDir() {
  const auto samples = samplesDir();
  if (!samples) return std::nullopt;
  // Example: "/data/sor/" stays "/data/sor/" after normalising and has no file name, so it becomes
  // "/data/sor"; its parent gives "/data/pairs".
  fs::path folder = samples->lexically_normal();
  if (!folder.has_filename()) folder = folder.parent_path();  // a trailing separator
  std::error_code ec;
  const fs::path dir = fs::absolute(folder.parent_path() / "pairs", ec);
  // A failed absolute() sets ec, and that also returns nullopt.
  if (ec || !fs::is_directory(dir, ec)) return std::nullopt;
  return dir;
}

std::vector<std::pair<std::string, std::string>> sharedPairs() {
  return {{"ELMMIL0001_1550.sor", "MILELM0001_1550.sor"},
          {"KANLAN150_1550.sor", "LANKAN150_1550.sor"}};
}

// Only joins the path; it does not check that the file exists.
fs::path testDataPath(const std::string& name) {
  return fs::path(TRACE_TEST_DATA_DIR) / name;
}

std::vector<std::uint8_t> readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  // istreambuf_iterator copies every byte without skipping whitespace, and binary mode keeps CR
  // bytes on Windows.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream failed through the write, so this single check covers both
  // opening and writing.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string readText(const fs::path& path) {
  const auto bytes = readBytes(path);
  return {bytes.begin(), bytes.end()};
}

// Tries random nine-digit names because create_directory returns false when the name already
// exists. It gives up after 100 collisions or failures.
TempDir::TempDir() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate =
        fs::temp_directory_path() / ("tracetools-test-" + std::to_string(random() % 1000000000));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // Owner rights are added back to the folder first, so a test that took them away does not stop
  // its removal. Errors are swallowed so the destructor cannot throw.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

namespace {

void setPsinVariable(const std::optional<std::string>& value) {
#ifdef _WIN32
  // An empty value removes the variable on Windows, which reads the same.
  const std::wstring wide =
      value ? fs::path(std::u8string(value->begin(), value->end())).wstring() : std::wstring();
  // The UTF-8 value is widened through a u8string path, so non-ASCII folders keep their
  // characters.
  _wputenv_s(L"TRACE_PSIN_PATH", wide.c_str());
#else
  if (value) {
    ::setenv(runtime::psinPathVariable, value->c_str(), 1);
  } else {
    ::unsetenv(runtime::psinPathVariable);
  }
#endif
}

}  // namespace

ScopedPsinPath::ScopedPsinPath(const fs::path& path) {
  // The old value is copied before setenv, which may invalidate the pointer. An unset variable
  // leaves previous_ empty, and the destructor then unsets it again.
  if (const char* old = std::getenv(runtime::psinPathVariable)) previous_ = old;
  setPsinVariable(path.string());
}

ScopedPsinPath::~ScopedPsinPath() {
  setPsinVariable(previous_);
}

#ifdef _WIN32
namespace {

// One argument as CommandLineToArgvW splits it back: quoted, with the
// backslashes before a quote doubled.
std::wstring quotedArgument(const std::wstring& arg) {
  std::wstring q = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    q.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    q += c;
  }
  q.append(2 * backslashes, L'\\');
  return q + L"\"";
}

std::wstring wide(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}

// One start of the program, directly (no shell), with standard input empty.
// `started` is false when the process could not be created at all.
ProgramRun runOnce(const std::wstring& commandLine, const fs::path& workDir,
                   const fs::path& inputFile, bool& started) {
  ProgramRun run;
  started = false;
  // Inheritable handles, so the child receives the pipe's write end and the files.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return run;
  // Only the write end stays inheritable, so the read end exists only in this process.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  // No input file means the NUL device, which reads as empty.
  const std::wstring inputName = inputFile.empty() ? L"NUL" : inputFile.wstring();
  HANDLE nul = CreateFileW(inputName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul;
  startup.hStdOutput = writeEnd;
  // errorDir lives until readText at the end, so the standard error file is still there to read.
  const TempDir errorDir;
  const fs::path errorFile = errorDir / "stderr";
  HANDLE errors = CreateFileW(errorFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                              CREATE_ALWAYS, 0, nullptr);
  startup.hStdError = errors;
  PROCESS_INFORMATION process{};
  const std::wstring folder = workDir.empty() ? std::wstring() : workDir.wstring();
  // CreateProcessW may write into its command line buffer, so it gets a modifiable copy.
  std::wstring mutableLine = commandLine;
  started = CreateProcessW(nullptr, mutableLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                           folder.empty() ? nullptr : folder.c_str(), &startup, &process) != 0;
  // Taken at once, before the CloseHandle calls can change the last error.
  const DWORD startError = started ? 0 : GetLastError();
  // Closing the parent's write end lets ReadFile report the end of the pipe once the child exits.
  // Without it, the loop below would never end.
  CloseHandle(writeEnd);
  CloseHandle(nul);
  CloseHandle(errors);
  if (started) {
    std::array<char, 4096> buffer{};
    DWORD n = 0;
    // ReadFile fails or reads 0 bytes when the child's end closes, which ends the loop.
    while (ReadFile(readEnd, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr) &&
           n > 0) {
      run.output.append(buffer.data(), n);
    }
    // Waiting only after draining the pipe means the child cannot block on a full pipe while the
    // parent waits.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    // run.status stays -1 when the exit code cannot be read.
    if (GetExitCodeProcess(process.hProcess, &code)) run.status = static_cast<int>(code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  CloseHandle(readEnd);
  run.errors = started ? readText(errorFile)
                       : "process not started, error " + std::to_string(startError) + "\n";
  return run;
}

// Our programs end with statuses 0 to 6 and always print something first; a
// child that could not start, or that ended as -1 with nothing printed, was
// lost by the emulator (seen once in a fresh Wine prefix) and runs again.
bool lostByTheEmulator(const ProgramRun& run, bool started) {
  return !started || (run.status == -1 && run.output.empty());
}

// CR LF line ends are read back as LF, as the same output reads on Linux.
void readBackLineEnds(ProgramRun& run) {
  std::string text;
  std::size_t crLf = 0;
  for (std::size_t i = 0; i < run.output.size(); ++i) {
    // Only a CR directly before an LF is dropped; a lone CR stays.
    if (run.output[i] == '\r' && i + 1 < run.output.size() && run.output[i + 1] == '\n') {
      ++crLf;
      continue;
    }
    text += run.output[i];
  }
  run.output = std::move(text);
  // True when every LF had a CR before it. Example: "a\r\nb\n" counts 1 CR LF against 2 LFs, so
  // false. Output with no LF at all gives 0 == 0, so true.
  run.crLfLineEnds =
      crLf == static_cast<std::size_t>(std::count(run.output.begin(), run.output.end(), '\n'));
  // Erasing the CR leaves at on the LF, so the search goes on past it.
  for (std::size_t at = 0; (at = run.errors.find("\r\n", at)) != std::string::npos;) {
    run.errors.erase(at, 1);
  }
}

}  // namespace

ProgramRun runProgram(const std::string& exe, const std::vector<std::string>& args,
                      const fs::path& workDir, const fs::path& inputFile) {
  // The executable is quoted too, so paths with spaces start the right program.
  std::wstring commandLine = quotedArgument(wide(exe));
  for (const auto& a : args) commandLine += L" " + quotedArgument(wide(a));
  constexpr int attempts = 3;
  ProgramRun run;
  // After three lost attempts, the last result is returned as it is.
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    bool started = false;
    run = runOnce(commandLine, workDir, inputFile, started);
    if (!lostByTheEmulator(run, started)) break;
    std::fprintf(stderr, "runProgram: attempt %d of %s lost (status %d): %s", attempt,
                 exe.c_str(), run.status, run.errors.c_str());
  }
  // Only the run that is kept has its line ends read back.
  readBackLineEnds(run);
  return run;
}
#else
namespace {

// Wraps the text in single quotes and turns each ' into '\'' (close, escaped quote, reopen).
// Example: it's becomes 'it'\''s'.
std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (const char c : s) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

}  // namespace

ProgramRun runProgram(const std::string& exe, const std::vector<std::string>& args,
                      const fs::path& workDir, const fs::path& inputFile) {
  std::string command;
  if (!workDir.empty()) {
    // The cd runs in the child shell, so this process keeps its own working folder.
    command.append("cd ").append(shellQuote(workDir.string())).append(" && ");
  }
  command += shellQuote(exe);
  for (const auto& a : args) command.append(" ").append(shellQuote(a));
  const TempDir errorDir;
  const fs::path errorFile = errorDir / "stderr";
  const std::string input = inputFile.empty() ? "/dev/null" : shellQuote(inputFile.string());
  // Standard error goes to a file, so the pipe carries standard output alone.
  command.append(" <").append(input).append(" 2>").append(shellQuote(errorFile.string()));
  ProgramRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  // When popen fails, the result has status -1 and empty output and errors.
  if (pipe == nullptr) return run;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    run.output.append(buffer.data(), n);
  const int raw = ::pclose(pipe);
  // A child ended by a signal reports -1. The status is the shell's, so a command that cannot be
  // found shows the shell's own code.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::error_code ec;
  // A missing error file leaves errors empty.
  if (fs::exists(errorFile, ec)) run.errors = readText(errorFile);
  return run;
}
#endif

}  // namespace testsupport

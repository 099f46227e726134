// telvane-package-builder: turns a folder of client files into the download-server layout the
// installer reads (7z archives, manifest, download configuration).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/PackageSignature.h"
#include "tools/package_builder/PackageBuilder.h"

namespace {

// Takes the stream as a parameter because asked-for help goes to stdout with exit code 0, while a
// wrong command line prints the same text to stderr and ends with 2.
void Usage(std::FILE* out) {
  std::fprintf(
      out,
      "usage: telvane-package-builder --source DIR --output DIR --base-url URL\n"
      "         [--package-path PATH] [--manifest-name NAME] [--threads N] [--chunked]\n"
      "         [--pipeline-workers N] [--compression lzma2|lzma1|ppmd|bzip2|deflate|copy] "
      "[--level 0-9]\n"
      "         [--signing-key PEM --package-version N [--valid-days D]] [--no-skip-current]\n"
      "\n"
      "  Writes one 7z archive per file of DIR below OUTPUT/PATH/files/, the manifest\n"
      "  OUTPUT/PATH/NAME (default package/manifest.xml) and the download configuration\n"
      "  OUTPUT/data/setupconfig/setupdownload.config. URL is where OUTPUT/PATH is served,\n"
      "  e.g. https://127.0.0.1:18443/package/. Defaults: 4 threads, chunks off, lzma2, 6.\n"
      "  --pipeline-workers N (N > 0) turns on the pipelined install with N extraction workers.\n"
      "  --no-skip-current leaves \"skipcurrentfiles\" out of the configuration, so installed\n"
      "  files that already match are downloaded again.\n"
      "  --signing-key PEM (an ECDSA P-256 private key) signs the package: a SHA-256 per file in\n"
      "  the manifest and NAME.sig beside it, with package version N (required, from 1; raise\n"
      "  it with every release) valid for D days (default 30, at most 365).\n");
}

// Accepts a whole decimal number and writes value on success only, so a caller's variable keeps
// its old content when the text is refused.
bool ParseInt(const std::string& text, int& value) {
  char* end = nullptr;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  // strtol leaves end at the first character it can't use, so "12x" stops at 'x' and is refused.
  // Empty text needs its own test: end would already point at the terminator and the result would
  // pass as 0.
  if (text.empty() || *end != '\0' || parsed < -2147483647L || parsed > 2147483647L) return false;
  value = static_cast<int>(parsed);
  return true;
}

}  // namespace

// Exit codes: 0 for success or help, 1 when the build fails, 2 for a bad command line. Options may
// come in any order, and a repeated one overwrites the earlier value.
int main(int argc, char** argv) {
  telvane::PackageBuilderOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Guards the reads of argv[i + 1] below. An option that needs a value but stands last matches
    // no branch and is reported as unexpected.
    const bool hasValue = i + 1 < argc;
    int number = 0;
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    } else if (arg == "--source" && hasValue) {
      options.source = argv[++i];
    } else if (arg == "--output" && hasValue) {
      options.output = argv[++i];
    } else if (arg == "--base-url" && hasValue) {
      options.baseUrl = argv[++i];
    } else if (arg == "--package-path" && hasValue) {
      options.packagePath = argv[++i];
    } else if (arg == "--manifest-name" && hasValue) {
      options.manifestName = argv[++i];
    } else if (arg == "--threads" && hasValue && ParseInt(argv[i + 1], number)) {
      // The number is parsed in the condition, before the argument is consumed. With "--threads
      // four" the branch isn't taken, the chain runs on to its final else, and the message names
      // the option rather than the bad value.
      options.threadCount = number;
      ++i;
    } else if (arg == "--pipeline-workers" && hasValue && ParseInt(argv[i + 1], number) &&
               number > 0) {
      options.pipelineWorkers = number;
      ++i;
    } else if (arg == "--signing-key" && hasValue) {
      options.signingKey = argv[++i];
    } else if (arg == "--package-version" && hasValue && ParseInt(argv[i + 1], number) &&
               number > 0) {
      options.packageVersion = static_cast<std::uint64_t>(number);
      ++i;
    } else if (arg == "--valid-days" && hasValue && ParseInt(argv[i + 1], number) && number > 0 &&
               number <= telvane::PackageSignature::kMaxValidDays) {
      // Days become seconds in 64-bit arithmetic: 30 days give 30 * 24 * 3600 = 2592000. The
      // condition has already held the number between 1 and kMaxValidDays.
      options.validSeconds = static_cast<std::int64_t>(number) * 24 * 3600;
      ++i;
    } else if (arg == "--no-skip-current") {
      options.skipCurrentFiles = false;
    } else if (arg == "--chunked") {
      options.chunked = true;
    } else if (arg == "--compression" && hasValue) {
      options.compression = argv[++i];
    } else if (arg == "--level" && hasValue && ParseInt(argv[i + 1], number) && number >= 0 &&
               number <= 9) {
      options.level = number;
      ++i;
    } else {
      std::fprintf(stderr, "telvane-package-builder: unexpected argument '%s'\n", arg.c_str());
      Usage(stderr);
      return 2;
    }
  }
  // Checked after the loop because the three required options can stand anywhere on the line. An
  // empty value counts as missing.
  if (options.source.empty() || options.output.empty() || options.baseUrl.empty()) {
    Usage(stderr);
    return 2;
  }

  telvane::PackageBuilder builder(options);
  telvane::PackageBuilderResult result;
  std::string error;
  const bool ok = builder.Build(result, error);
  // Notes are printed before the result is looked at, so those gathered by a failed build are
  // shown too, ahead of its error.
  for (const std::string& note : result.notes) std::printf("%s\n", note.c_str());
  if (!ok) {
    std::fprintf(stderr, "telvane-package-builder: %s\n", error.c_str());
    return 1;
  }
  std::printf("Packed %zu files (%llu bytes, %llu bytes compressed).\n", result.files,
              static_cast<unsigned long long>(result.sourceBytes),
              static_cast<unsigned long long>(result.archiveBytes));
  std::printf("Manifest: %s\nDownload configuration: %s\n", result.manifestPath.c_str(),
              result.configPath.c_str());
  // An empty signature path means there is no signature to report, so the line is left out.
  if (!result.signaturePath.empty()) std::printf("Signature: %s\n", result.signaturePath.c_str());
  return 0;
}

// telvane-extract-verify-bench: extraction and MD5 of one package, by whichever build runs it.
// The same program is built for Linux and for Windows, so scripts/bench-windows.sh can time both
// builds on identical files in one run (the Windows one under Wine).
//
//   make <folder> [--files N] [--file-mib N] [--large-mib N] [--level N]
//       writes client-like files to <folder>/client and publishes them to <folder>/www
//   run <folder> [--rounds N] [--label NAME]
//       extracts every archive of <folder>/www into <folder>/out-<label>, then digests every
//       extracted file; prints the best round's figures on standard error as one "result" line
//       (standard output carries the extractor's own progress lines)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bench/ClientLikeContent.h"
#include "engine/Extract7z.h"
#include "engine/FileMd5Hex.h"
#include "platform/Md5.h"
#include "tools/package_builder/PackageBuilder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The defaults make 16 files of 4 MiB and one of 64 MiB, 128 MiB in all. Both commands share this
// struct, and each ignores the fields it has no use for.
struct Settings {
  int files = 16;
  int file_mib = 4;
  int large_mib = 64;
  int level = 5;
  int rounds = 3;
  std::string label = "run";
};

// Reads name and value pairs from argv[3] on, after the command and the folder. A name without a
// value, an unknown name or a bad number gives false; options read before that have already
// changed the settings.
bool ParseOptions(int argc, char** argv, Settings& settings) {
  for (int i = 3; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    if (option == "--label") {
      settings.label = value;
      continue;
    }
    char* end = nullptr;
    const long number = std::strtol(value.c_str(), &end, 10);
    // An empty value leaves end at its start, and "12x" leaves it at the x, so both are refused. A
    // number too big for long comes back as the largest or smallest long, which the range check
    // refuses without a look at errno.
    if (end == value.c_str() || *end != '\0' || number < 0 || number > 4096) return false;
    if (option == "--files") {
      settings.files = static_cast<int>(number);
    } else if (option == "--file-mib") {
      settings.file_mib = static_cast<int>(number);
    } else if (option == "--large-mib") {
      settings.large_mib = static_cast<int>(number);
    } else if (option == "--level") {
      settings.level = static_cast<int>(number);
    } else if (option == "--rounds" && number > 0) {
      // Zero rounds never get here but fall to the refusal below, because Run has no figures
      // without at least one round.
      settings.rounds = static_cast<int>(number);
    } else {
      return false;
    }
  }
  return true;
}

int Make(const fs::path& folder, const Settings& settings) {
  const fs::path client = folder / "client";
  const fs::path www = folder / "www";
  std::error_code error;
  // Both folders are emptied first, so that files of an earlier make with other counts or sizes do
  // not end up among the new ones.
  fs::remove_all(client, error);
  fs::remove_all(www, error);
  fs::create_directories(client / "data", error);
  fs::create_directories(www, error);
  // The 64-bit type makes the size products below 64-bit too: the largest value allowed, 4096 MiB,
  // is 4294967296 bytes, more than a 32-bit int holds.
  constexpr std::int64_t kMiB = 1 << 20;
  bool written = true;
  for (int i = 0; i < settings.files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "pack_%02d.bin", i);
    // The &= does not short-circuit, so the remaining files are still attempted after a failure,
    // and one failure is enough to stop before the package is built.
    written &= telvane::bench::MakeClientLikeFile(client / "data" / name, settings.file_mib * kMiB,
                                                  1000 + static_cast<std::uint64_t>(i));
  }
  if (settings.large_mib > 0) {
    written &= telvane::bench::MakeClientLikeFile(client / "TelvaneClient.bin",
                                                  settings.large_mib * kMiB, 7);
  }
  if (!written) {
    std::fprintf(stderr, "cannot write the client files under %s\n", client.string().c_str());
    return 1;
  }
  telvane::PackageBuilderOptions options;
  options.source = client.string();
  options.output = www.string();
  options.baseUrl = "http://127.0.0.1/package/";  // never served: only the archives are used
  options.level = settings.level;
  telvane::PackageBuilderResult built;
  std::string reason;
  if (!telvane::PackageBuilder(options).Build(built, reason)) {
    std::fprintf(stderr, "the package builder failed: %s\n", reason.c_str());
    return 1;
  }
  std::printf("Made %zu archives (%.1f MiB compressed, %.1f MiB of files) under %s\n", built.files,
              static_cast<double>(built.archiveBytes) / kMiB,
              static_cast<double>(built.sourceBytes) / kMiB, www.string().c_str());
  return 0;
}

std::int32_t IgnoreProgress(const wchar_t*, std::int32_t) {
  return 0;
}

// An error ends the walk and leaves the files found so far; a missing root gives an empty list,
// which Run takes as a sign that make has not run. The sort matters because directory order is
// unspecified, while the combined digest depends on the order of its lines.
std::vector<fs::path> RegularFilesBelow(const fs::path& root) {
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_regular_file()) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The best extraction and the best digest time are kept separately and may come from different
// rounds: extractions of 2.0, 1.8 and 1.9 s with digests of 0.5, 0.6 and 0.4 s report 1.8 and 0.4.
// The digest and file count printed are those of the last round. Any failure returns before the
// result line is printed.
int Run(const fs::path& folder, const Settings& settings) {
  const fs::path archivesRoot = folder / "www" / "package" / "files";
  const std::vector<fs::path> archives = RegularFilesBelow(archivesRoot);
  if (archives.empty()) {
    std::fprintf(stderr, "no archives under %s (run \"make\" first)\n",
                 archivesRoot.string().c_str());
    return 1;
  }
  const fs::path out = folder / ("out-" + settings.label);
  double bestExtract = 0;
  double bestDigest = 0;
  std::string combined;
  std::size_t fileCount = 0;
  for (int round = 0; round < settings.rounds; ++round) {
    std::error_code error;
    // Removing the last round's output stays outside the timed part, and each round then writes
    // into a new tree.
    fs::remove_all(out, error);
    const Clock::time_point extractStart = Clock::now();
    for (const fs::path& archive : archives) {
      // Keeps the layout below archivesRoot: an archive in www/package/files/data is extracted
      // into out-<label>/data.
      const fs::path target = out / fs::relative(archive.parent_path(), archivesRoot);
      fs::create_directories(target, error);
      if (telvane::Extract7z(archive.wstring(), target.wstring(), IgnoreProgress) != 0) {
        std::fprintf(stderr, "extraction failed: %s\n", archive.string().c_str());
        return 1;
      }
    }
    const double extractSeconds = Seconds(extractStart);
    // One digest over every file's relative path and digest: equal figures from both builds
    // mean they extracted the same bytes to the same places.
    const Clock::time_point digestStart = Clock::now();
    telvane::Md5 all;
    const std::vector<fs::path> files = RegularFilesBelow(out);
    for (const fs::path& file : files) {
      const std::string digest = telvane::FileMd5Hex(file.string());
      if (digest.empty()) {
        std::fprintf(stderr, "cannot digest %s\n", file.string().c_str());
        return 1;
      }
      // generic_string writes forward slashes on Windows too; with native separators the two
      // builds would hash different text for the same tree.
      const std::string line = fs::relative(file, out).generic_string() + " " + digest + "\n";
      all.Update(line.data(), line.size());
    }
    const double digestSeconds = Seconds(digestStart);
    // The first round is taken as it is, since no time could be below the initial 0.
    if (round == 0 || extractSeconds < bestExtract) bestExtract = extractSeconds;
    if (round == 0 || digestSeconds < bestDigest) bestDigest = digestSeconds;
    combined = all.HexDigest();
    fileCount = files.size();
  }
  // Pushes out buffered progress lines first, so that the result line follows them when both
  // streams go to the same place.
  std::fflush(stdout);
  std::fprintf(stderr, "result label=%s extract_s=%.3f md5_s=%.3f files=%zu digest=%s\n",
               settings.label.c_str(), bestExtract, bestDigest, fileCount, combined.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  const std::string command = argc > 1 ? argv[1] : "";
  // The argc test comes first, so ParseOptions and the folder below can rely on argv[2]. Wrong
  // usage exits with 2, a failed command with 1.
  if (argc < 3 || (command != "make" && command != "run") || !ParseOptions(argc, argv, settings)) {
    std::fprintf(stderr,
                 "usage: %s make <folder> [--files N] [--file-mib N] [--large-mib N] [--level N]\n"
                 "       %s run <folder> [--rounds N] [--label NAME]\n",
                 argv[0], argv[0]);
    return 2;
  }
  const fs::path folder = argv[2];
  return command == "make" ? Make(folder, settings) : Run(folder, settings);
}

/*
 * Helpers for whole runs of the program: they build data files and the matching typed answers,
 * start the program with those answers piped in, and feed named pipes. A test usually passes the
 * same files and options to AnswersFor and to the reference Renumber, joins the script into one
 * text and hands it to RunProgram. The positions noted in the script let a test cut the input at a
 * chosen question. ProgramFor and PipeWriter serve runs as another user and runs that read a pipe.
 */
#include "tests/faults/fault_test_util.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <system_error>

#include "tests/support/child_text.h"

namespace fs = std::filesystem;

PipedRunResult RunProgram(const fs::path& dir, const std::string& answers,
                          const std::vector<std::string>& wrapper_args,
                          std::chrono::milliseconds timeout) {
  PipedRunOptions options;
  options.working_dir = dir.string();
  options.input = answers;
  options.timeout = timeout;
  if (wrapper_args.empty()) {
    options.program = TALVIXOR_BINARY;
  } else {
    // The program's path goes last, after the wrapper's own arguments, as in "--as", "134217728",
    // program.
    options.program = FAULT_WRAPPER;
    options.args = wrapper_args;
    options.args.push_back(TALVIXOR_BINARY);
  }
  return RunPiped(options);
}

// On failure the first field is empty and the second holds the reason; on success it is the other
// way round.
ProgramCopy ProgramFor(const TempDir& dir, uid_t uid, gid_t gid) {
  const fs::path copy = dir.path / "talvixor";
  std::error_code ec;
  fs::copy_file(TALVIXOR_BINARY, copy, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::permissions(dir.path, fs::perms(0755), ec);
  if (!ec) fs::permissions(copy, fs::perms(0755), ec);
  if (ec) return {"", "the program cannot be copied to " + copy.string() + ": " + ec.message()};
  // The folders above dir must let the user through too: asked as that user.
  const std::optional<std::string> refused = TextFromChild([&] {
    // The order matters: after setuid gives up root, the groups could no longer be changed.
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(2);
    return std::string(access(copy.c_str(), X_OK) == 0 ? "" : strerror(errno));
  });
  if (!refused) return {"", "cannot switch to the user " + std::to_string(uid)};
  if (!refused->empty()) {
    return {"", "the user " + std::to_string(uid) + " cannot start " + copy.string() + ": " +
                    *refused};
  }
  return {copy.string(), ""};
}

// Keeps the first k answers, each with its line end; a k beyond the last answer gives them all.
std::string Joined(const std::vector<std::string>& lines, size_t k) {
  std::string text;
  for (size_t i = 0; i < k && i < lines.size(); ++i) text += lines[i] + "\n";
  return text;
}
std::string Joined(const std::vector<std::string>& lines) { return Joined(lines, lines.size()); }

// The answers must stand in the order the program asks. Each output name found in existing takes
// an extra "y", which shifts all later positions. For one file with two IDs and nothing existing,
// highest_at is 5 and kept_at holds 12.
Script AnswersFor(const std::vector<DataFile>& files, const std::string& print,
                  const Options& o, const std::set<std::string>& existing) {
  Script s;
  auto& a = s.lines;
  auto output = [&](const std::string& name) {
    a.push_back(name);
    if (existing.count(name)) a.push_back("y");
  };
  a.push_back("");  // the pause under the banner
  a.push_back(files.size() == 2 ? "Y" : "N");
  a.push_back(files[0].name);
  output(files[0].target);
  output(print);
  if (files.size() == 2) {
    a.push_back(files[1].name);
    output(files[1].target);
  }
  // An input of at least this many answers has named every file.
  s.highest_at = a.size();
  a.push_back(std::to_string(o.highest));
  for (const DataFile& f : files) {
    a.push_back("");  // the pause before the layout questions
    a.push_back(std::to_string(f.layout.ids));
    a.push_back(std::to_string(f.layout.start1));
    a.push_back(std::to_string(f.layout.end1));
    if (f.layout.ids == 2) {
      a.push_back(std::to_string(f.layout.start2));
      a.push_back(std::to_string(f.layout.end2));
    }
    s.kept_at.push_back(a.size());
    a.push_back(std::to_string(f.layout.kept));
  }
  if (files.size() == 2) a.push_back(std::to_string(o.list_source));
  if (!o.remove_isolates) {
    a.push_back("2");
    return s;
  }
  a.push_back("1");
  a.push_back(std::to_string(o.min_links));
  a.push_back(std::to_string(o.max_links));
  a.push_back("");  // the pause after the limits
  a.push_back(files.size() == 2 ? std::to_string(o.link_file) : "y");
  return s;
}

std::string Words(Dice& dice, size_t length) {
  // The - 1 keeps the terminating NUL out of the draw.
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz =.-0123456789";
  std::string s;
  for (size_t i = 0; i < length; ++i) s += kChars[dice.Below(sizeof kChars - 1)];
  return s;
}

std::string LinkLine(int a, int b, const std::string& rest) {
  return Int(a, 5) + " " + Int(b, 5) + rest + "\r\n";
}

std::vector<int> GappedIds(int count, int step, int first) {
  std::vector<int> ids;
  for (int i = 0; i < count; ++i) ids.push_back(first + i * step);
  return ids;
}

// The fixed seed makes a run repeatable. IDs are 3, 10, 17 and so on, so up to 286 distinct ones
// (the last is 1998) stay within highest.
BigRun MakeBigRun(int lines, int distinct_ids) {
  Dice dice(11);
  BigRun run;
  run.options.highest = 2000;
  std::string data;
  std::vector<int> ids = GappedIds(distinct_ids, 7, 3);
  for (int i = 0; i < lines; ++i) {
    data += LinkLine(ids[dice.Below(ids.size())], ids[dice.Below(ids.size())],
                     " " + Words(dice, 25));
  }
  run.files = {{"data.dat", "data.new", Layout{}, data}};
  run.expected = Renumber(run.files, run.options);
  return run;
}

PipeWriter::PipeWriter(const fs::path& pipe, std::string bytes, size_t times)
    : thread_([this, pipe, bytes = std::move(bytes), times] {
        int fd = -1;
        // A non-blocking open fails at once while there is no reader, so the loop can notice
        // stop_; a blocking open could hang the destructor's join.
        while (!stop_ && (fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
          if (errno != ENXIO) return;  // ENXIO: no reader yet
          usleep(1000);
        }
        if (fd < 0) return;
        // Blocking again, so that a full pipe makes write wait instead of failing.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        for (size_t done = 0; done < bytes.size() * times;) {
          // done counts over all repeats, so a short write resumes inside the block: with 10 bytes
          // and done at 14, the next write starts at byte 4.
          const size_t at = done % std::max<size_t>(bytes.size(), 1);
          const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
          if (n <= 0) break;  // the reader went away
          done += static_cast<size_t>(n);
        }
        close(fd);
      }) {}

PipeWriter::~PipeWriter() {
  // This ends only the wait for a reader; a write under way runs on until all is written or write
  // fails.
  stop_ = true;
  thread_.join();
}

// Runs the penwick-cli binary and captures what it prints.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pw::testing {

// exit_code stays -1 when the spawn itself fails.
struct CliResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Binary mode keeps the bytes exactly as the child wrote them.
inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// `input` is fed to standard input.
inline CliResult RunCli(const std::vector<std::string>& args, const std::string& input = {},
                        const std::vector<std::string>& env = {}) {
  // mkdtemp rewrites the XXXXXX in place, giving each call a fresh directory for its three files.
  char dir_template[] = "/tmp/penwick-cli-XXXXXX";
  std::string dir = mkdtemp(dir_template);
  std::string in_path = dir + "/in", out_path = dir + "/out", err_path = dir + "/err";
  {
    // The block closes the stream, so the input is flushed before the child opens it.
    std::ofstream(in_path, std::ios::binary) << input;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, descriptors 0, 1 and 2 are opened on these files.
  posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> argv_s = {PENWICK_CLI_PATH};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The child gets only this environment: HOME and the config directory point into the temporary
  // directory, and LC_ALL is fixed; the caller's entries follow.
  std::vector<std::string> env_s = {"HOME=" + dir, "XDG_CONFIG_HOME=" + dir + "/config", "LC_ALL=C.UTF-8"};
  env_s.insert(env_s.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);
  CliResult r;
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal reports 128 plus its number, so SIGKILL (9) gives 137.
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  // Read only after waitpid, when the child has finished writing.
  r.out = ReadWhole(out_path);
  r.err = ReadWhole(err_path);
  std::remove(in_path.c_str());
  std::remove(out_path.c_str());
  std::remove(err_path.c_str());
  // rmdir removes the config directory only if the child created it and left it empty.
  rmdir((dir + "/config").c_str());
  rmdir(dir.c_str());
  return r;
}

}  // namespace pw::testing

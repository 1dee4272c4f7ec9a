/*
 * Starts a program with its output redirected into a caller's directory, then waits for it and
 * hands back what it left there. Construction spawns the child, finish() reaps it and reads the
 * files, and the destructor kills a child that was never finished. The state between them is pid_:
 * above 0 while a child is still to be reaped, -1 otherwise.
 */
#pragma once
// A command-line tool run as a script runs it: input from /dev/null, its output and errors
// kept in files, its exit status (128 + the signal for one killed by a signal).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace vardelo::testing {

struct ToolRun {
  // Stays -1 when the tool could not be started or waited for.
  int status = -1;
  std::string out, err;
};

class ToolProcess {
 public:
  // env: variables set for the tool over this process's environment.
  ToolProcess(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
              const std::vector<std::pair<std::string, std::string>>& env = {})
      : dir_(dir) {
    std::vector<std::string> argStore{program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      bool replaced = false;
      // The "=" in the prefix keeps a variable named HOME from also dropping HOMEDIR=x.
      for (const auto& [name, value] : env) replaced = replaced || entry.rfind(name + "=", 0) == 0;
      if (!replaced) envStore.push_back(entry);
    }
    for (const auto& [name, value] : env) envStore.push_back(name + "=" + value);
    // These arrays point into argStore and envStore, so both stores must be complete before this
    // and outlive the spawn.
    std::vector<char*> argv, envp;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Runs that share a directory share these files, and each start empties them: finish() one run
    // before starting the next.
    posix_spawn_file_actions_addopen(&actions, 1, (dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // No PATH search is made, so program has to be a path.
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_GT(pid_, 0) << "cannot start " << program;
  }
  // Covers a test that returns early on a failed ASSERT: neither a running child nor a zombie is
  // left.
  ~ToolProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }

  ToolRun finish() {
    ToolRun run;
    int raw = 0;
    if (pid_ > 0 && waitpid(pid_, &raw, 0) == pid_)
      run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
    // Once reaped, the number may go to another process, so the destructor must not signal it.
    pid_ = -1;
    run.out = slurp(dir_ + "/out");
    run.err = slurp(dir_ + "/err");
    return run;
  }

 private:
  // A file that cannot be opened reads as empty text.
  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string dir_;
  pid_t pid_ = -1;
};

inline ToolRun runTool(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                       const std::vector<std::pair<std::string, std::string>>& env = {}) {
  return ToolProcess(program, args, dir, env).finish();
}

}  // namespace vardelo::testing

/*
 * Runs child programs from an argument vector, using posix_spawn on POSIX and CreateProcessW on
 * Windows. run_process resolves args[0] with find_program and sends the child's output and error
 * streams into pipes. It reads them until the child ends or the time limit passes, then kills the
 * child's process group or job, so helpers it started end too. run_checked turns a non-zero status
 * into ProcessFailed. start_detached returns a DetachedProcess holding the pid, plus process and
 * job handles on Windows. Its running and stop use reaped_ to record that the program has ended,
 * which makes later calls do nothing.
 */
#include "platform/process.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace vellora::platform {

namespace {

// Whole seconds print as integers and other limits as decimals, e.g. 5000 ms gives "5" and 1500 ms
// gives "1.5".
std::string limit_text(std::chrono::milliseconds limit) {
  auto ms = limit.count();
  std::ostringstream s;
  if (ms % 1000 == 0)
    s << ms / 1000;
  else
    s << static_cast<double>(ms) / 1000.0;
  return s.str();
}

std::string timeout_text(const std::vector<std::string>& args, std::chrono::milliseconds limit) {
  return "Command '" + command_text(args) + "' timed out after " + limit_text(limit) + " seconds";
}

}  // namespace

// Joins arguments with single spaces and wraps any argument that is empty or holds a space, tab or
// quote in double quotes. Quotes inside are kept as they are, so the result is for reading, e.g.
// {"echo", "a b", ""} gives echo "a b" "".
std::string command_text(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) {
    if (!out.empty()) out += ' ';
    bool plain = !a.empty() && a.find_first_of(" \t\"'") == std::string::npos;
    out += plain ? a : "\"" + a + "\"";
  }
  return out;
}

ProcessResult run_checked(const std::vector<std::string>& args, const ProcessOptions& opts) {
  ProcessResult r = run_process(args, opts);
  if (r.exit_code != 0) {
    std::string msg = "Command '" + command_text(args) + "' returned non-zero exit status " +
                      std::to_string(r.exit_code) + ".";
    // The child's error output is preferred, with its standard output as fallback when that is
    // empty; trailing newlines and spaces are trimmed before it is appended. The whole result
    // still travels inside the exception.
    std::string detail = r.err.empty() ? r.out : r.err;
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r' || detail.back() == ' '))
      detail.pop_back();
    if (!detail.empty()) msg += " " + detail;
    throw ProcessFailed(msg, std::move(r));
  }
  return r;
}

#ifndef _WIN32

// A name with a slash is a path and is returned only when executable. Otherwise each PATH entry is
// tried in order, with an empty entry meaning the current folder, and the first executable
// non-directory wins. An empty path means not found.
std::filesystem::path find_program(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? std::filesystem::path(name) : "";
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // start may reach dirs.size(), so a trailing colon yields one last empty entry, e.g. "/bin:"
  // tries /bin and then ".".
  while (start <= dirs.size()) {
    size_t colon = dirs.find(':', start);
    std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (dir.empty()) dir = ".";
    std::filesystem::path candidate = std::filesystem::path(dir) / name;
    std::error_code ec;
    // access alone accepts searchable directories, hence the is_directory check; if that check
    // fails it answers false, so the entry is accepted.
    if (access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate, ec)) return candidate;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return {};
}

namespace {

// Owns one descriptor and closes it when destroyed. close_fd may be called early and leaves fd at
// -1, which the reading loop treats as a finished stream.
struct Fd {
  int fd = -1;
  ~Fd() { close_fd(); }
  void close_fd() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Copies this process's environment but drops each entry whose name, the text before the first
// '=', is overridden. The overrides are then appended in their given order, with names compared
// case-sensitively.
std::vector<std::string> child_environment(const ProcessOptions& opts) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    std::string key = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [k, v] : opts.env)
      if (k == key) replaced = true;
    if (!replaced) env.push_back(entry);
  }
  for (const auto& [k, v] : opts.env) env.push_back(k + "=" + v);
  return env;
}

// Reads what is available; false once the pipe reached its end (or failed).
bool drain(Fd& pipe, std::string& sink) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(pipe.fd, buf, sizeof buf);
    if (n > 0) {
      sink.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // On a non-blocking pipe EAGAIN means empty for now but still open. A zero read, meaning every
    // writer closed, or any other error closes our end, so later polls skip it.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    pipe.close_fd();
    return false;
  }
}

// A normal exit gives its status and death by a signal gives 128 plus the signal number (SIGKILL,
// 9, gives 137). Anything else gives -1.
int status_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Starts the program in a process group of its own (so everything it starts can be stopped with it),
// with the signals a shell would leave at their defaults; `actions` says where its streams go and is
// destroyed here. Throws ProcessNotFound.
pid_t spawn_in_own_group(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const ProcessOptions& opts, posix_spawn_file_actions_t& actions) {
  // Queued after the caller's stream redirections, so the child changes folder after those have
  // run.
  if (!opts.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, opts.cwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGHUP);
  // The empty mask keeps the child from inheriting signals blocked in this thread. The defaults
  // undo signals ignored here, because ignored dispositions survive exec.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Group 0 means a new group whose id is the child's pid, which is why callers signal -pid.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> env = child_environment(opts);
  std::vector<char*> envp, argv;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // argv needs mutable char pointers, so the arguments are copied; env and arg_copy must outlive
  // posix_spawn because envp and argv point into them.
  std::vector<std::string> arg_copy = args;
  for (auto& a : arg_copy) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  // Both objects are destroyed whether or not the spawn succeeded, so callers must not destroy
  // actions again.
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number instead of setting errno.
  if (rc != 0) throw ProcessNotFound(std::string(std::strerror(rc)) + ": '" + args[0] + "'");
  return pid;
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& args, const ProcessOptions& opts) {
  if (args.empty()) throw std::invalid_argument("empty command line");
  // Resolving first raises ProcessNotFound with a plain message before any pipe is created.
  std::filesystem::path program = find_program(args[0]);
  if (program.empty()) throw ProcessNotFound("No such file or directory: '" + args[0] + "'");

  int out_pipe[2], err_pipe[2];
  // O_CLOEXEC keeps these ends out of the child. The dup2 actions give it its own copies on 1 and
  // 2, which do not close on exec.
  if (pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  // Each end is owned at once, so a later throw closes it.
  Fd out_r{out_pipe[0]}, out_w{out_pipe[1]};
  if (pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  Fd err_r{err_pipe[0]}, err_w{err_pipe[1]};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_w.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_w.fd, 2);
  pid_t pid = spawn_in_own_group(program, args, opts, actions);
  // Our write ends must be closed, or the read ends would never report end of file after the child
  // exits.
  out_w.close_fd();
  err_w.close_fd();
  // Non-blocking reads let drain return on a momentarily empty pipe instead of stalling the
  // deadline check.
  fcntl(out_r.fd, F_SETFL, O_NONBLOCK);
  fcntl(err_r.fd, F_SETFL, O_NONBLOCK);

  ProcessResult result;
  using clock = std::chrono::steady_clock;
  // Zero or negative means no limit; the deadline is computed anyway but only read when limited.
  const bool limited = opts.timeout.count() > 0;
  const auto deadline = clock::now() + opts.timeout;
  for (;;) {
    // Has the child ended? Look without reaping, so its group id stays ours until the group is stopped.
    siginfo_t info{};
    // With WNOHANG, waitid returns 0 and leaves si_pid at 0 while the child still runs, so si_pid
    // equal to pid is the exit test.
    info.si_pid = 0;
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
    // On timeout the whole group is killed and the child reaped, retrying on EINTR, before
    // throwing. Output gathered so far is dropped with the result.
    if (limited && clock::now() >= deadline) {
      ::kill(-pid, SIGKILL);
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      throw ProcessTimeout(timeout_text(args, opts.timeout));
    }
    pollfd fds[2];
    nfds_t n = 0;
    // Only pipes still open are polled, and n counts them.
    if (out_r.fd >= 0) fds[n++] = {out_r.fd, POLLIN, 0};
    if (err_r.fd >= 0) fds[n++] = {err_r.fd, POLLIN, 0};
    // Waits at most 50 ms so the exit and deadline checks rerun often. Near the deadline the wait
    // shrinks to the time left, floored at 0, e.g. 30 ms left gives 30 and an overdue deadline
    // gives 0.
    int wait_ms = 50;
    if (limited) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
      wait_ms = static_cast<int>(std::max<long long>(0, std::min<long long>(wait_ms, left)));
    }
    if (n > 0) {
      // Either pipe may have woken the poll, so both are drained; errors and timeouts just loop
      // again.
      if (poll(fds, n, wait_ms) > 0) {
        if (out_r.fd >= 0) drain(out_r, result.out);
        if (err_r.fd >= 0) drain(err_r, result.err);
      }
    } else {
      // With both pipes closed there is nothing to read, so the loop sleeps at most 10 ms between
      // exit checks.
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(wait_ms, 10)));
    }
  }
  // Helpers the child left behind in its group go with it; then read what remains and reap.
  ::kill(-pid, SIGKILL);
  // Collects what the child wrote between the last poll and its exit.
  if (out_r.fd >= 0) drain(out_r, result.out);
  if (err_r.fd >= 0) drain(err_r, result.err);
  int status = 0;
  // This is the reap that frees the pid; until now WNOWAIT kept the child unreaped, so -pid still
  // named its group.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_code = status_code(status);
  return result;
}

// The source is left with pid -1 and not reaped, so its running and stop do nothing.
DetachedProcess::DetachedProcess(DetachedProcess&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)), reaped_(std::exchange(o.reaped_, false)) {}
// A program this object held before is neither stopped nor reaped by the assignment.
DetachedProcess& DetachedProcess::operator=(DetachedProcess&& o) noexcept {
  if (this != &o) {
    pid_ = std::exchange(o.pid_, -1);
    reaped_ = std::exchange(o.reaped_, false);
  }
  return *this;
}
// Destruction neither ends nor waits for the program.
DetachedProcess::~DetachedProcess() = default;

bool DetachedProcess::running() {
  if (pid_ <= 0 || reaped_) return false;
  int status = 0;
  // A result of 0 means still running. Any other result, the pid when it ended or -1 when it
  // cannot be waited for, marks it reaped, so later calls answer false without asking again.
  pid_t r = waitpid(static_cast<pid_t>(pid_), &status, WNOHANG);
  if (r == 0) return true;
  reaped_ = true;  // ended (r == pid) or not ours to wait for any more
  return false;
}

void DetachedProcess::stop(std::chrono::milliseconds grace) {
  // An empty, moved-from or already reaped handle returns at once, so repeated calls are harmless.
  if (pid_ <= 0 || reaped_) return;
  ::kill(-static_cast<pid_t>(pid_), SIGTERM);
  // Polls every 20 ms until the program ends or grace runs out; running reaps it if it ended,
  // which the check below relies on.
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Whatever is left of the group goes now, helpers the program started included.
  ::kill(-static_cast<pid_t>(pid_), SIGKILL);
  // Only waits when running has not already reaped the program; the wait is for the program just
  // sent SIGKILL.
  if (!reaped_) {
    int status = 0;
    while (waitpid(static_cast<pid_t>(pid_), &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
}

DetachedProcess start_detached(const std::vector<std::string>& args, const ProcessOptions& opts) {
  if (args.empty()) throw std::invalid_argument("empty command line");
  std::filesystem::path program = find_program(args[0]);
  if (program.empty()) throw ProcessNotFound("No such file or directory: '" + args[0] + "'");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // All three standard streams go to the null device and every descriptor from 3 up is closed in
  // the child, so it holds none of the caller's pipes.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = spawn_in_own_group(program, args, opts, actions);
  DetachedProcess p;
  // Only pid_ is set; process_ and job_ stay null on POSIX, and opts.timeout is not read.
  p.pid_ = pid;
  return p;
}

#else  // _WIN32

namespace {

// Converts UTF-8 in two passes: the first call measures and the second fills. Empty input returns
// at once.
std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// Quoting by the rules CommandLineToArgvW reads back.
std::wstring quote_arg(const std::wstring& a) {
  if (!a.empty() && a.find_first_of(L" \t\"") == std::wstring::npos) return a;
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (wchar_t ch : a) {
    if (ch == L'\\') {
      ++slashes;
    } else if (ch == L'"') {
      out.append(slashes * 2 + 1, L'\\');
      slashes = 0;
    } else {
      slashes = 0;
    }
    out += ch;
  }
  out.append(slashes, L'\\');
  return out + L"\"";
}

// Closes the handle when destroyed; reset accepts null and INVALID_HANDLE_VALUE and leaves h null.
struct Handle {
  HANDLE h = nullptr;
  ~Handle() { reset(); }
  void reset() {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = nullptr;
  }
};

// Blocks until the write ends close or reading fails. Each pipe has its own thread, so a full pipe
// cannot stall the child while the other is read.
void read_all(HANDLE h, std::string* sink) {
  char buf[65536];
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) sink->append(buf, n);
}

}  // namespace

// SearchPathW adds an extension only when the name has none, so "git" tries git.exe, git.com,
// git.bat and then git as given.
std::filesystem::path find_program(const std::string& name) {
  std::wstring w = widen(name);
  wchar_t found[MAX_PATH];
  for (const wchar_t* ext : {L".exe", L".com", L".bat", L""}) {
    if (SearchPathW(nullptr, w.c_str(), *ext ? ext : nullptr, MAX_PATH, found, nullptr) > 0)
      return std::filesystem::path(found);
  }
  return {};
}

ProcessResult run_process(const std::vector<std::string>& args, const ProcessOptions& opts) {
  if (args.empty()) throw std::invalid_argument("empty command line");
  std::filesystem::path program = find_program(args[0]);
  if (program.empty()) throw ProcessNotFound("No such file or directory: '" + args[0] + "'");
  // The command line starts with the resolved full path, quoted the same way, so a null
  // application name runs exactly that file.
  std::wstring cmd = quote_arg(program.wstring());
  for (size_t i = 1; i < args.size(); ++i) cmd += L" " + quote_arg(widen(args[i]));

  // The pipes are created inheritable; the read ends are then made non-inheritable, so only the
  // write ends reach the child.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  Handle out_r, out_w, err_r, err_w;
  if (!CreatePipe(&out_r.h, &out_w.h, &sa, 0) || !CreatePipe(&err_r.h, &err_w.h, &sa, 0))
    throw std::runtime_error("CreatePipe failed");
  SetHandleInformation(out_r.h, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_r.h, HANDLE_FLAG_INHERIT, 0);

  // A job object plays the part of the process group: closing or terminating it ends every process in it.
  Handle job;
  job.h = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // When the last handle to the job closes, here as job leaves scope, any process still in it
  // ends.
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job.h, JobObjectExtendedLimitInformation, &limits, sizeof limits);

  // Environment block: the inherited variables with the overrides applied.
  std::wstring env_block;
  // Without overrides the block stays empty, null is passed, and the child inherits the
  // environment unchanged.
  if (!opts.env.empty()) {
    wchar_t* base = GetEnvironmentStringsW();
    for (const wchar_t* p = base; *p; p += wcslen(p) + 1) {
      std::wstring entry = p;
      // The '=' search starts at 1 because some inherited names begin with '=', such as the
      // per-drive folder entries; names compare case-insensitively.
      std::wstring key = entry.substr(0, entry.find(L'=', 1));
      bool replaced = false;
      for (const auto& [k, v] : opts.env)
        if (_wcsicmp(widen(k).c_str(), key.c_str()) == 0) replaced = true;
      if (!replaced) env_block += entry + L'\0';
    }
    FreeEnvironmentStringsW(base);
    for (const auto& [k, v] : opts.env) env_block += widen(k) + L"=" + widen(v) + L'\0';
    // An extra null after the last entry's own terminator ends the block.
    env_block += L'\0';
  }

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nullptr;
  si.hStdOutput = out_w.h;
  si.hStdError = err_w.h;
  PROCESS_INFORMATION pi{};
  std::wstring cwd = opts.cwd.wstring();
  // CREATE_SUSPENDED lets the process join the job before it can start anything, and handle
  // inheritance is on so the pipe write ends reach it.
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE,
                      CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT,
                      env_block.empty() ? nullptr : env_block.data(), cwd.empty() ? nullptr : cwd.c_str(), &si, &pi))
    throw ProcessNotFound("cannot start '" + args[0] + "' (error " + std::to_string(GetLastError()) + ")");
  Handle process, thread;
  process.h = pi.hProcess;
  thread.h = pi.hThread;
  AssignProcessToJobObject(job.h, process.h);
  ResumeThread(thread.h);
  // Closing our write copies lets the readers see end of file once every process holding them has
  // ended.
  out_w.reset();
  err_w.reset();

  ProcessResult result;
  // result.out and result.err are written only by these threads until they are joined.
  std::thread out_reader(read_all, out_r.h, &result.out);
  std::thread err_reader(read_all, err_r.h, &result.err);
  // The limit is in milliseconds; zero or negative waits without limit.
  DWORD wait = opts.timeout.count() > 0 ? static_cast<DWORD>(opts.timeout.count()) : INFINITE;
  bool timed_out = WaitForSingleObject(process.h, wait) == WAIT_TIMEOUT;
  // Terminated whether or not the limit passed, which ends helpers the child left and closes their
  // pipe ends so the readers finish.
  TerminateJobObject(job.h, 1);
  out_reader.join();
  err_reader.join();
  // Thrown only after both joins, since destroying a joinable std::thread calls std::terminate.
  if (timed_out) throw ProcessTimeout(timeout_text(args, opts.timeout));
  DWORD code = 0;
  GetExitCodeProcess(process.h, &code);
  result.exit_code = static_cast<int>(code);
  return result;
}


DetachedProcess::DetachedProcess(DetachedProcess&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)), reaped_(std::exchange(o.reaped_, false)),
      process_(std::exchange(o.process_, nullptr)), job_(std::exchange(o.job_, nullptr)) {}
// Swapping hands this object's old handles to the source, whose destructor then closes them.
DetachedProcess& DetachedProcess::operator=(DetachedProcess&& o) noexcept {
  if (this != &o) {
    std::swap(pid_, o.pid_);
    std::swap(reaped_, o.reaped_);
    std::swap(process_, o.process_);
    std::swap(job_, o.job_);
  }
  return *this;
}
DetachedProcess::~DetachedProcess() {
  // Closing the handles leaves the program running (the job has no kill-on-close limit).
  if (process_) CloseHandle(static_cast<HANDLE>(process_));
  if (job_) CloseHandle(static_cast<HANDLE>(job_));
}

// A zero-timeout wait: WAIT_TIMEOUT means still running, and any other answer marks the program
// ended.
bool DetachedProcess::running() {
  if (!process_ || reaped_) return false;
  if (WaitForSingleObject(static_cast<HANDLE>(process_), 0) == WAIT_TIMEOUT) return true;
  reaped_ = true;
  return false;
}

// grace is not read here: the job is terminated at once and the wait for the process is capped at
// 5 seconds.
void DetachedProcess::stop(std::chrono::milliseconds) {
  if (!process_ || reaped_) return;
  TerminateJobObject(static_cast<HANDLE>(job_), 1);
  WaitForSingleObject(static_cast<HANDLE>(process_), 5000);
  reaped_ = true;
}

DetachedProcess start_detached(const std::vector<std::string>& args, const ProcessOptions& opts) {
  if (args.empty()) throw std::invalid_argument("empty command line");
  std::filesystem::path program = find_program(args[0]);
  if (program.empty()) throw ProcessNotFound("No such file or directory: '" + args[0] + "'");
  std::wstring cmd = quote_arg(program.wstring());
  for (size_t i = 1; i < args.size(); ++i) cmd += L" " + quote_arg(widen(args[i]));
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring cwd = opts.cwd.wstring();
  // No handle inherited; no console window; a group of its own.
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE,
                      CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | DETACHED_PROCESS, nullptr,
                      cwd.empty() ? nullptr : cwd.c_str(), &si, &pi)) {
    if (job) CloseHandle(job);
    throw ProcessNotFound("cannot start '" + args[0] + "' (error " + std::to_string(GetLastError()) + ")");
  }
  // The program joins the job while still suspended, so processes it starts belong to the job too.
  if (job) AssignProcessToJobObject(job, pi.hProcess);
  ResumeThread(pi.hThread);
  // The thread handle is closed once the thread is resumed; the process handle stays for running
  // and stop.
  CloseHandle(pi.hThread);
  DetachedProcess p;
  p.pid_ = static_cast<long>(pi.dwProcessId);
  p.process_ = pi.hProcess;
  p.job_ = job;
  return p;
}

#endif

}  // namespace vellora::platform

/*
 * Runs the calculator binary once per call and gathers its output, error text and exit status into
 * an Outcome. The input is written in full before the fork; the child redirects its descriptors,
 * applies the options and replaces itself through execv. The parent reads the capture files only
 * after the wait, when the child has finished writing them.
 */
#include "run_program.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Files rather than pipes: no risk of a deadlock on large inputs or outputs.
class Temp_file {
public:
    Temp_file()
    {
        char tmpl[] = "/tmp/calculator-test-XXXXXX";
        fd_ = mkstemp(tmpl);
        if (fd_ < 0) throw std::runtime_error{"mkstemp failed"};
        path_ = tmpl;
    }
    ~Temp_file()
    {
        close(fd_);
        unlink(path_.c_str());
    }
    Temp_file(const Temp_file&) = delete;
    Temp_file& operator=(const Temp_file&) = delete;

    int fd() const { return fd_; }
    std::string contents() const
    {
        std::ifstream in{path_, std::ios::binary};
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Written through a separate open file, so fd() still reads from the start.
    void write_all(const std::string& data) const
    {
        std::ofstream{path_, std::ios::binary} << data;
    }

private:
    int fd_;
    std::string path_;
};

} // namespace

Outcome run_calculator(const std::string& input, const Run_options& options)
{
    Temp_file in, out, err;
    in.write_all(input);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error{"fork failed"};
    if (pid == 0) {
        dup2(in.fd(), 0);
        if (options.stdout_path.empty()) {
            dup2(out.fd(), 1);
        } else {
            int fd = open(options.stdout_path.c_str(), O_WRONLY);
            if (fd < 0) _exit(125);
            dup2(fd, 1);
        }
        // Must follow the set-up of descriptor 1: merging duplicates whatever that now is, so both
        // streams share one offset and their writes stay in order.
        dup2(options.merge_streams ? 1 : err.fd(), 2);
        if (options.address_space != 0) {
            rlimit limit{options.address_space, options.address_space};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
        }
        if (!options.locale.empty() && setenv("LC_ALL", options.locale.c_str(), 1) != 0) _exit(126);
        std::vector<char*> argv{const_cast<char*>(CALCULATOR)};
        for (const std::string& a : options.arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(CALCULATOR, argv.data());
        // Reached only if execv fails; _exit runs no destructors, so the child leaves the
        // temporary files for the parent to read and unlink.
        _exit(127);
    }

    int raw = 0;
    waitpid(pid, &raw, 0);
    // A child killed by signal 9 gives 137.
    int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    // The child's standard input shares this descriptor's offset, so the position shows how far it
    // read.
    return Outcome{out.contents(), err.contents(), status, ::lseek(in.fd(), 0, SEEK_CUR)};
}

// Shell and system utilities used by every service: program runners, process
// calls, module loading, /proc writers, file helpers, word-list helpers,
// logging and the crash reporter.  All effects go through the platform seam
// (sys.h), so the same calls work live and in simulation.
//
// Programs are run from an argument vector and never pass through a shell.
// A line that must run through the shell (a pipeline, a trailing "&") is
// built with sh_quote() around every value that does not come from the
// program itself, so that no store value can change what the shell does.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "sys.h"

// ---------------------------------------------------------------- runners
// Runs the vector and waits; returns the exit status (0 on success).
int _evalpid(
    const std::vector<std::string>& argv, const char* path = nullptr, int timeout = 0, int* ppid = nullptr);
// With ppid set, the program is launched without waiting and *ppid receives
// its pid.  `path`, when set, receives standard output and error (">file"
// truncates, ">>file" appends, a plain name truncates).  timeout: seconds.

// Launches a daemon from a vector without waiting, logs the command line, and
// returns 0 (or -1 when it could not be started).
int _log_evalpid(
    const std::vector<std::string>& argv, const char* path = nullptr, int timeout = 0, int* ppid = nullptr);

// Word forms: eval_va("ifconfig", ifname, "up").
int eval_argv(const std::vector<std::string>& argv);
int eval_argv_silence(const std::vector<std::string>& argv);
int log_eval_argv(const std::vector<std::string>& argv);

template <typename... W>
int eval_va(const W&... words) {
    return eval_argv({std::string(words)...});
}
template <typename... W>
int eval_va_silence(const W&... words) {
    return eval_argv_silence({std::string(words)...});
}
template <typename... W>
int log_eval_va(const W&... words) {
    return log_eval_argv({std::string(words)...});
}

// One shell line, waited for.  The format's conversions must be filled only
// with sh_quote()d values or values the program made itself.
int sysprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int kx_system(const std::string& command);
// A word quoted for /bin/sh: 'it'\''s' form; "" becomes ''.
std::string sh_quote(const std::string& word);

// ---------------------------------------------------------------- processes
pid_t pidof(const std::string& name);           // > 0, or -1
int killall(const std::string& name, int sig);  // 0 if any signalled, else -1
// The process a pid file names: its text (line end removed) in *text when
// given, and true with *pid when that is a decimal above 1; false when the
// file is missing or holds anything else.
bool pidfile_pid(const std::string& path, pid_t* pid, std::string* text = nullptr);
// Whether pid is a running process called name.
bool pid_is(pid_t pid, const std::string& name);

// ---------------------------------------------------------------- modules
// Each blank-separated name: loaded with "insmod" / "modprobe" semantics, a
// name that does not exist is passed over.  Names must be plain module names
// (letters, digits, "_", "-"): anything else is refused and logged.
void insmod(const std::string& names);
void rmmod(const std::string& names);
bool valid_module_name(const std::string& name);
// The kernel has the module loaded (/proc/modules; "-" and "_" alike).
bool module_loaded(const std::string& name);

// ---------------------------------------------------------------- /proc
int writeproc(const std::string& path, const std::string& value);
int writeprocsys(const std::string& path, const std::string& value);     // below /proc/sys/
int writeprocsysnet(const std::string& path, const std::string& value);  // below /proc/sys/net/
int writevaproc(const std::string& value, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// ---------------------------------------------------------------- files
bool f_exists(const std::string& path);
// Writes the text into the file (created 0644, truncated); 0 on success.
int buf_to_file(const std::string& path, const std::string& text);
// Writes the text whole (sys_write_file_atomic); a failure is logged under
// the tag as "cannot write PATH: CAUSE".  0, or -1 with errno as the write
// left it.
int write_file_logged(const char* tag, const std::string& path, const std::string& text, mode_t mode = 0644);

// ---------------------------------------------------------------- text
// Walks the words of a list.  Usage:
//   std::string word; const char* next;
//   foreach_word(list, word, next) { ... }
// or, step by step, with the classic pair:
//   for (const char* next = foreach_first(list, &word, " ");
//        !word.empty(); next = foreach_last(next, &word, " "))
// The separators default to blanks; runs of separators count as one.
const char* foreach_first(const std::string& list, std::string* word, const char* separators = " \t\n");
const char* foreach_last(const char* cursor, std::string* word, const char* separators = " \t\n");
// The cursor points into the list, so the list must outlive the walk: a
// temporary (a store read, a literal) would leave it dangling.
const char* foreach_first(std::string&& list, std::string* word, const char* separators = " \t\n") = delete;
#define foreach_word(list, word, next) \
    for ((next) = foreach_first((list), &(word)); !(word).empty(); (next) = foreach_last((next), &(word)))
std::vector<std::string> split_words(const std::string& list, const char* separators = " \t\n");
// The fields of one list entry split at every separator, empty fields kept:
// "br1>RSTP>>" gives "br1", "RSTP", "", "".  An empty entry has one empty
// field.
std::vector<std::string> split_fields(const std::string& entry, char separator = '>');
// Field n (from 0) of an entry whose fields are separated by any of ">",
// "<", ":" and ","; false when the entry has fewer fields.
// Every separator ends a field, so empty fields count: field 1 of "a>>b" is
// "" and field 2 is "b"; "a>" has the fields "a" and "".  An empty entry has
// no fields.  On false, *field is emptied.
bool getentrybyidx(std::string* field, const std::string& entry, int n);
// The same with the separator set given by the caller.
bool getentrybyidx_d(std::string* field, const std::string& entry, int n, const char* separators);
// Appends word to a blank-separated list.
void strspcattach(std::string* list, const std::string& word);
bool endswith(const std::string& text, const std::string& suffix);
bool startswith(const std::string& text, const std::string& prefix);
// Strips a trailing "\n" or "\r\n" (all of them).
void chomp(std::string* text);
// The text made fit for one log line: control bytes and bytes outside
// ASCII shown as \ooo, cut to `max` bytes ("..." marks the cut).  For
// values that are refused and named in the log.
std::string log_safe(const std::string& text, size_t max = 64);
// A value that may stand in one line of a generated file: no CR, LF or NUL.
// Refuse (and log the key) rather than strip.
bool is_one_line(const std::string& value);
// A word the kernel takes as a name or a module parameter value ("westwood",
// "minstrel_ht"): 1 to max of [a-z0-9_-], not beginning with "-".
bool valid_kernel_word(const std::string& word, size_t max = 63);
// Only hex digits, at least one.
bool valid_hex(const std::string& text);
// A decimal number (a "-" only when min < 0) from min to max.
bool valid_decimal(const std::string& text, long min, long max);
// The same, giving the number in *value (unchanged on false).
bool decimal_value(const std::string& text, long min, long max, long* value);
// printf into a std::string.
std::string kx_sprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string kx_vsprintf(const char* fmt, va_list ap);
// snprintf into a caller's buffer: never writes more than size bytes and
// always ends the text; returns what snprintf returns.
int kx_snprintf(char* buf, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// malloc that logs a failed allocation (the caller still tests for null).
void* kx_malloc(size_t size);

// ---------------------------------------------------------------- logging
// Informational system-log line under the tag (a trailing newline is
// dropped).
void kx_loginfo(const char* tag, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Debug trace line.  Live: written to the system log when level is at most
// the store's "service_debug" setting (0 when unset); the setting is read
// when the invocation opens the store, so the lines before that wait, and
// an invocation that never opens it writes none.  Simulation: every line is
// recorded.
void kx_debug(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// "<tag> : daemon successfully started" / "... error while starting daemon".
void kx_logstart(const char* tag, int status);

// ---------------------------------------------------------------- crash reporter
// Installs handlers for the fatal signals; a crash appends a report (the
// service name, the signal, the faulting address, a backtrace) to
// /tmp/crash.log and the system log, then dies of the same signal.
void airbag_init(int argc, char** argv);
// Records the text (the service name) that a report names.
void airbag_setpostinfo(const char* text);

// quellora-runner: starts a composition executable and drives it with the commands given
// on the command line, in order. See runner/README.md.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/ZemRunnerChannel.h"
#include "runner/ZemRunner.h"

namespace {

// Written to stdout even after a bad option, while the error lines go to stderr. The limit 86400
// and the default of 30 are plain text here, so a change to `longestWait` or to the default in
// `main` has to be repeated in this text.
void usage(const char *program)
{
    printf("Usage: %s [--pause] [--continue-if-runner-dies] [--timeout SECONDS] [--arg ARGUMENT]...\n"
           "       EXECUTABLE [COMMAND]...\n"
           "--timeout: seconds for start-up and each request (above 0, at most 86400; default 30).\n"
           "Commands, run in order (the composition is stopped after the last one):\n"
           "  ports                        print the published ports as JSON\n"
           "  set NAME VALUE               set a published input\n"
           "  fire NAMES                   fire an event into the published inputs named\n"
           "                               (comma-separated; \"-\" for none), wait until it finishes\n"
           "  get NAME [SERIALIZATION]     print a published output (summary, text, interprocess;\n"
           "                               or 0, 1, 2)\n"
           "  get-input NAME [SERIALIZATION] print a published input\n"
           "  set-port PORT VALUE          set any input port by identifier\n"
           "  subscribe PORT               ask for the port's data in telemetry (\"*\" for all)\n"
           "  pause, unpause               pause or unpause the composition\n"
           "  telemetry SECONDS            print telemetry (kind, then body) for that long (0 to 86400)\n"
           "  wait SECONDS                 do nothing for that long (0 to 86400)\n"
           "  pid                          print the composition's process id\n"
           "  stop                         stop the composition and wait for it to end\n",
           program);
}

// The longest wait a command or a request may be given, in seconds (a day).
constexpr double longestWait = 86400;

// A serialization by name or number (0 to 2); false for any other text.
bool parseSerialization(const char *text, int &serialization)
{
    struct Name {
        const char *name;
        int value;
    };
    static const Name names[] = {{"summary", 0}, {"text", 1}, {"interprocess", 2}};
    for (const Name &name : names)
        if (strcmp(text, name.name) == 0) {
            serialization = name.value;
            return true;
        }
    // strtol stops at the first character it can't use, so "2x" leaves `end` on the "x" and is
    // refused; `*text` refuses the empty text, and errno a number too large for a long. On false
    // `serialization` is untouched, which lets a caller preset its default.
    char *end = nullptr;
    errno = 0;
    long value = strtol(text, &end, 10);
    if (*text && *end == '\0' && errno == 0 && value >= 0 && value <= 2) {
        serialization = static_cast<int>(value);
        return true;
    }
    return false;
}

// Whether `text` is a whole number, whatever its size.
bool isWholeNumber(const char *text)
{
    // Digits are checked without converting them, so a number of any length can't overflow. One
    // sign may lead: "-5" counts, while "-" alone doesn't.
    if (*text == '-' || *text == '+')
        ++text;
    if (!*text)
        return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9')
            return false;
    return true;
}

// A number of seconds from `least` (above it when not `leastIncluded`) to `longestWait`:
// finite, so that every wait ends.
bool parseSeconds(const char *text, double &seconds, double least, bool leastIncluded)
{
    char *end = nullptr;
    // `seconds` is overwritten even when the text is then refused, so callers must not use it
    // after false. strtod also reads "inf" and "nan", which is why the result is tested for being
    // finite.
    seconds = strtod(text, &end);
    return *text && *end == '\0' && std::isfinite(seconds) && (leastIncluded ? seconds >= least : seconds > least) &&
           seconds <= longestWait;
}

// Splits at each comma and keeps empty pieces: "a,,b" gives "a", "" and "b", and an empty text
// gives one empty name. Only "-" gives an empty list.
std::vector<std::string> splitNames(const char *text)
{
    std::vector<std::string> names;
    if (strcmp(text, "-") == 0)
        return names;
    std::string all = text;
    size_t start = 0;
    for (;;) {
        size_t comma = all.find(',', start);
        // For "a,bc" the first turn takes 1 character from 0, then `start` is 2 and the rest,
        // "bc", is taken. After a trailing comma `start` equals the length, which substr allows
        // and answers with an empty text.
        names.push_back(all.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return names;
        start = comma + 1;
    }
}

// Takes ownership of `text` and frees it; null prints as "null". The flush lets a program reading
// through a pipe see each answer while later commands still run.
void printText(char *text)
{
    printf("%s\n", text ? text : "null");
    fflush(stdout);
    free(text);
}

}  // namespace

int main(int argc, char **argv)
{
    // All zero to begin with: a timeout of 0 selects the default, and null `telemetryKinds` asks
    // for every kind, which "fire" and "telemetry" rely on.
    ZemRunnerOptions options{};
    std::vector<const char *> extra;
    int i = 1;
    // Options end at the first argument without a leading "--", which becomes the executable;
    // whatever follows it is read as commands. An option that lacks its value fails the `i + 1 <
    // argc` test and ends in the last branch.
    for (; i < argc && strncmp(argv[i], "--", 2) == 0; ++i) {
        const char *option = argv[i];
        if (strcmp(option, "--help") == 0) {
            usage(argv[0]);
            return 0;
        } else if (strcmp(option, "--pause") == 0) {
            options.paused = true;
        } else if (strcmp(option, "--continue-if-runner-dies") == 0) {
            options.continueIfRunnerDies = true;
        } else if (strcmp(option, "--timeout") == 0 && i + 1 < argc) {
            if (!parseSeconds(argv[i + 1], options.timeoutSeconds, 0, false)) {
                fprintf(stderr, "%s: --timeout takes a number of seconds above 0 and at most %g, not '%s'\n",
                        argv[0], longestWait, argv[i + 1]);
                return 2;
            }
            ++i;
        } else if (strcmp(option, "--arg") == 0 && i + 1 < argc) {
            // The next argument is taken whatever it looks like, so a value may itself start with
            // "--". The pointers are into argv and need no copy.
            extra.push_back(argv[++i]);
        } else {
            fprintf(stderr, "%s: unknown option or missing value: %s\n", argv[0], option);
            usage(argv[0]);
            return 2;
        }
    }
    if (i >= argc) {
        usage(argv[0]);
        return 2;
    }
    const char *executable = argv[i++];
    // Taken only after the loop, since push_back may move the vector's storage.
    options.extraArguments = extra.data();
    options.extraArgumentCount = static_cast<int>(extra.size());
    // "fire" passes its own time limit when it waits for the event to finish, so the default for 0
    // is repeated here.
    double timeout = options.timeoutSeconds > 0 ? options.timeoutSeconds : 30;

    ZemRunner *runner = ZemRunner_start(executable, &options);
    if (!runner) {
        fprintf(stderr, "%s: the composition could not be started\n", argv[0]);
        return 1;
    }

    // The exit code: 0 for success, 1 when a command or the composition failed, 2 for wrong usage.
    // Any value but 0 ends the command loop.
    int result = 0;
    bool stopped = false;
    // Call it while `i` stands just past the command's name and before taking any argument: the
    // message finds the name at `argv[i - 1]`. With argc 6 and `i` 5, "set" needs 2, and 7 > 6
    // refuses it.
    auto need = [&](int count) {
        if (i + count > argc) {
            fprintf(stderr, "%s: the command '%s' needs %d more argument(s)\n", argv[0], argv[i - 1], count);
            result = 2;
            return false;
        }
        return true;
    };
    auto fail = [&](const char *command) {
        fprintf(stderr, "%s: the command '%s' failed\n", argv[0], command);
        result = 1;
    };
    while (i < argc && result == 0 && !stopped) {
        const char *command = argv[i++];
        if (strcmp(command, "ports") == 0) {
            char *ports = ZemRunner_getPublishedPorts(runner);
            if (!ports)
                fail(command);
            printText(ports);
        } else if (strcmp(command, "set") == 0) {
            // This break leaves the command loop, not just the branch, so the composition is still
            // stopped below.
            if (!need(2))
                break;
            if (!ZemRunner_setPublishedInputPortValue(runner, argv[i], argv[i + 1]))
                fail(command);
            i += 2;
        } else if (strcmp(command, "set-port") == 0) {
            if (!need(2))
                break;
            if (!ZemRunner_setInputPortValue(runner, argv[i], argv[i + 1]))
                fail(command);
            i += 2;
        } else if (strcmp(command, "fire") == 0) {
            if (!need(1))
                break;
            std::vector<std::string> names = splitNames(argv[i++]);
            // These point into the strings of `names`, which must stay unchanged until the call
            // returns.
            std::vector<const char *> pointers;
            for (auto &name : names)
                pointers.push_back(name.c_str());
            // The wait starts only once the fire was accepted. Telemetry of other kinds that
            // arrives before the event finishes is dropped, so a later "telemetry" command won't
            // print it.
            if (!ZemRunner_firePublishedInputPortEvent(runner, pointers.data(),
                                                       static_cast<unsigned>(pointers.size())) ||
                !ZemRunner_waitForTelemetry(runner, ZEM_RUNNER_TELEMETRY_EVENT_FINISHED, timeout, nullptr))
                fail(command);
        } else if (strcmp(command, "get") == 0 || strcmp(command, "get-input") == 0) {
            if (!need(1))
                break;
            const char *name = argv[i++];
            int serialization = 1;
            // The serialization is optional: in "get out pid", "pid" doesn't parse and stays as
            // the next command, and "out" is printed as text. A number such as 3 is reported here
            // instead of being run as a command.
            if (i < argc && parseSerialization(argv[i], serialization)) {
                ++i;
            } else if (i < argc && isWholeNumber(argv[i])) {
                fprintf(stderr, "%s: the serialization of '%s' is 0, 1 or 2 (summary, text, interprocess), not '%s'\n",
                        argv[0], command, argv[i]);
                result = 2;
                break;
            }
            printText(strcmp(command, "get") == 0 ? ZemRunner_getPublishedOutputPortValue(runner, name, serialization)
                                                  : ZemRunner_getPublishedInputPortValue(runner, name, serialization));
        } else if (strcmp(command, "subscribe") == 0) {
            if (!need(1))
                break;
            if (!ZemRunner_subscribePortData(runner, argv[i++], true))
                fail(command);
        } else if (strcmp(command, "pause") == 0 || strcmp(command, "unpause") == 0) {
            if (!(strcmp(command, "pause") == 0 ? ZemRunner_pause(runner) : ZemRunner_unpause(runner)))
                fail(command);
        } else if (strcmp(command, "telemetry") == 0 || strcmp(command, "wait") == 0) {
            double seconds = 0;
            if (!need(1))
                break;
            if (!parseSeconds(argv[i], seconds, 0, true)) {
                fprintf(stderr, "%s: the command '%s' takes a number of seconds from 0 to %g, not '%s'\n", argv[0],
                        command, longestWait, argv[i]);
                result = 2;
                break;
            }
            ++i;
            if (strcmp(command, "wait") == 0) {
                std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
                continue;
            }
            // The deadline is fixed once and the time left is worked out anew for each message, so
            // steady traffic can't prolong the command: of 5 seconds, a message after 2 leaves 3.
            // With 0 nothing is received.
            auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
            for (;;) {
                double left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
                char *kind = nullptr, *body = nullptr;
                if (left <= 0 || !ZemRunner_receiveTelemetry(runner, left, &kind, &body))
                    break;
                printf("%s %s\n", kind, body);
                fflush(stdout);
                free(kind);
                free(body);
            }
        } else if (strcmp(command, "pid") == 0) {
            printf("%d\n", (int)ZemRunner_getPid(runner));
            fflush(stdout);
        } else if (strcmp(command, "stop") == 0) {
            // Only ends the loop; the stop itself happens below, as it does after the last
            // command. Commands after "stop" are not run.
            stopped = true;
        } else {
            fprintf(stderr, "%s: unknown command '%s'\n", argv[0], command);
            result = 2;
        }
    }

    // ZemRunner_stop promises a status only when it answers true, hence a start value that can't
    // pass for success.
    int status = -1;
    // Every way out of the loop comes through here. The stop precedes the free because only it
    // hands back the exit status.
    bool ended = ZemRunner_stop(runner, &status);
    ZemRunner_free(runner);
    if (!ended || status != 0) {
        fprintf(stderr, "%s: the composition ended with status %d\n", argv[0], status);
        // An earlier code is kept: wrong usage still exits with 2 when the composition also ends
        // badly.
        if (result == 0)
            result = 1;
    }
    return result;
}

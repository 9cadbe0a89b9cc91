// For the tools whose one argument names what they write (make_bullet_sheet, make_icons): the
// command line's checks and their exit statuses, in one place.
#ifndef TOOLS_OUTPUT_ARGUMENT_H
#define TOOLS_OUTPUT_ARGUMENT_H

#include <cstdio>
#include <cstring>

constexpr int EXIT_WRITE_FAILED = 1; // process exit code
constexpr int EXIT_BAD_USAGE = 2;    // process exit code

// The output argument, or null with `*status` set to what main() returns now: 0 after printing
// the usage on stdout for -h or --help, EXIT_BAD_USAGE after printing it on stderr for any
// other command line than one argument. An argument starting with '-' is a mistyped option,
// not a file we should create.
inline const char *OutputArgument(int argc, char **argv, void (*print_usage)(std::FILE *),
                                  int *status) {
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        print_usage(stdout);
        *status = 0;
        return nullptr;
    }
    if (argc != 2 || argv[1][0] == '\0' || argv[1][0] == '-') {
        print_usage(stderr);
        *status = EXIT_BAD_USAGE;
        return nullptr;
    }
    return argv[1];
}

#endif // TOOLS_OUTPUT_ARGUMENT_H
